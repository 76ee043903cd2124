#pragma once
// RClientDataSet: the suite's client dataset on a provider of the application server.
//
// SQL and CommandText are one setting seen two ways: SQL holds the command text's lines without
// their line ends, and the command text is those lines each followed by CR LF. Setting either
// changes the other, through this class or through the base class.
//
// Company and RMainTable are settings that the stored designs carry: the server finds the table
// from the command text and serves only the session's companies, so neither changes what is
// sent. RAuditFields on makes the dataset stamp ACT_USUA (the login user code), ACT_HORA (now)
// and ACT_ESTA ("A" on a new row, "M" when a row as the server holds it enters edit) itself,
// before the dataset's own handlers run; off (the suite's stored value) leaves the stamps to the
// record rules.
//
// Details: the datasets that the record rules reopen for this one's current row. Inserting into a
// detail first posts a row of its master that is still being inserted or edited (as leaving the
// row would), so a child is never made under a parent the server has not seen; a refused post
// stops the insert. The base form asks about a detail's pending changes before its master moves.
//
// Links: what the record rules read for this dataset's rows, declared once with the datasets
// so that the fetches go together (the rules still make each of them, in their order):
//   - a detail's parameters taken from fields of this one's current row (AddDetalle);
//   - a lookup read once per field of a row that holds a code (AddBusqueda);
//   - a parameter that holds the current company (SetParametroEmpresa).
// A fetch of a dataset with details or lookups carries theirs nested (FetchFrom): each detail's
// for the first row (and so on down the chain), each lookup's for every row; the server answers
// them from the rows it reads, in the same request, and the session keeps them for the rules'
// own fetches (rbatchingsession.h). A dataset with an AfterApplyUpdates handler (rules that
// read its details again once an apply is through) sends its details' fetches for the current
// row with the apply.
//
// Reabrir: the reopen of a dataset that follows its master's row or another setting, with the
// parameters its handler sets. Open already on the rows a fetch with those parameters would give
// (HoldsCurrentFetch: same provider, command text and parameters, nothing pending, posted or
// applied since), its master neither fetched anew nor moved since (a move to the row it stands
// on counts: the record rules read a detail again for every row moved to), it keeps its rows and
// asks the server nothing; the cursor then goes to the first row as an open puts it, and
// AfterScroll follows as after an open with rows, so what follows this row follows it too.
// Otherwise it closes its details, then itself (with the close's events and questions; a close
// refused keeps the parameters its rows came with), takes the parameters and opens. A reread wanted
// whatever the parameters (after an apply, a refresh asked by the user, a company change) closes
// and opens instead.
#include "platform/core/stringlist.h"
#include "platform/data/clientdataset.h"
#include <functional>
#include <vector>

class RClientDataSet : public TClientDataSet {
public:
    explicit RClientDataSet(TComponent* owner = nullptr);

    int Company() const { return company_; }
    void SetCompany(int v) { company_ = v; }
    const UnicodeString& RMainTable() const { return mainTable_; }
    void SetRMainTable(const UnicodeString& v) { mainTable_ = v; }
    bool RAuditFields() const { return auditFields_; }
    void SetRAuditFields(bool v) { auditFields_ = v; }

    // A parameter of a detail or a lookup and the field of this dataset's row it takes.
    struct Vinculo {
        UnicodeString Parametro;
        UnicodeString Campo;
    };
    // Makes `detalle` follow this dataset's current row (see above), its parameters taken from
    // the fields of `vinculos`. Not owned; each dataset has one master at most.
    void AddDetalle(RClientDataSet* detalle, std::vector<Vinculo> vinculos = {});
    const std::vector<RClientDataSet*>& Detalles() const { return detalles_; }
    RClientDataSet* Maestro() const { return maestro_; }
    // How this dataset follows its master (as AddDetalle was given them); empty without one.
    std::vector<Vinculo> VinculosConMaestro() const;
    // `busqueda` is read for each of `campos` of a row that holds a value, its parameter
    // `parametro` taking that value. Not owned.
    void AddBusqueda(RClientDataSet* busqueda, const UnicodeString& parametro,
                     std::vector<UnicodeString> campos);
    // The dataset whose rows this one follows as a detail or a lookup; null for none.
    RClientDataSet* Sigue() const { return sigue_; }
    // The parameter that holds the current company code; empty for none.
    void SetParametroEmpresa(const UnicodeString& nombre) { parametroEmpresa_ = nombre; }
    const UnicodeString& ParametroEmpresa() const { return parametroEmpresa_; }

    // Which rows of an answer the nested fetches follow: the first, every row
    // (TodasLasFilas), and also the row whose field Campo holds Valor when Campo is set; the
    // rows of the levels below: their first, or every row (AbajoTodas).
    struct Anidar {
        bool TodasLasFilas = false;
        UnicodeString Campo;
        Variant Valor;
        bool AbajoTodas = false;
        bool Detalles = true;
        bool Busquedas = true;
    };
    // The fetch this dataset sends for company `empresa` (its company parameter holding it),
    // with what follows its rows nested as `como` says, down the chain. Raises as FetchRequest.
    RecordsRequest PeticionAnidada(std::int16_t empresa, const Anidar& como) const;
    // This action is about to open this dataset with `commandText` and its parameters as they
    // stand (Prever), or to walk the row whose field `campo` holds `valor` (every row when
    // `campo` is empty) and every row of its details under it (PreverRecorrido): the fetches
    // wait to go with the action's next request (rbatchingsession.h). Nothing happens without a
    // batching session.
    void Prever(const UnicodeString& commandText);
    void PreverRecorrido(const UnicodeString& campo = {}, const Variant& valor = {});

    // See above. `fijarParametros` sets the parameters (it may run twice). True when the rows
    // were kept, false when they were fetched.
    bool Reabrir(const std::function<void()>& fijarParametros);
    // Whether Reabrir would keep the rows it holds.
    bool FilasVigentes() const;

    // The command text's lines, as the command text is now.
    const TStringList& SQL() const;
    void SetSQL(const TStringList& lines);

    // Shows a refused row (the client dataset's fields answer for it while OnReconcileError
    // runs), the server's current values and the server's message through the reconcile dialog
    // service (reconciledialog.h) and sets Action to what the user chooses: skip, cancel, correct
    // (with the values the user typed), refresh or merge. A correction that a field does not take
    // is shown to the user, who is asked again. Called from OnReconcileError only.
    void RumboReconcileError(TClientDataSet* DataSet, EReconcileError* E, TUpdateKind UpdateKind,
                             TReconcileAction& Action);

protected:
    DataPacket InternalFetch() override;
    DataPacket FetchFrom(IAppServer& server, const RecordsRequest& request) override;
    std::vector<RecordsRequest> FetchesAfterApply() const override;
    void DoBeforeScroll() override;
    void DoBeforeInsert() override;
    void DoOnNewRecord() override;
    void DoAfterEdit() override;

private:
    void StampAudit(const char16_t* operation);

    int company_ = 0;
    UnicodeString mainTable_;
    bool auditFields_ = false;
    mutable TStringList sql_;
    mutable UnicodeString sqlOf_; // the command text sql_ was split from
    std::vector<RClientDataSet*> detalles_;
    std::vector<std::vector<Vinculo>> vinculos_; // of each detail
    struct Busqueda {
        RClientDataSet* DataSet;
        UnicodeString Parametro;
        std::vector<UnicodeString> Campos;
    };
    std::vector<Busqueda> busquedas_;
    RClientDataSet* maestro_ = nullptr;
    RClientDataSet* sigue_ = nullptr;
    UnicodeString parametroEmpresa_;
    std::uint64_t movimientos_ = 0; // moves, inserts and deletes so far (each BeforeScroll)
    // The master's fetch and moves when this one last fetched.
    std::uint64_t maestroFetch_ = 0;
    std::uint64_t maestroMovimientos_ = 0;
};
