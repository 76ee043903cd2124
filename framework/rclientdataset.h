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

    // Makes `detalle` follow this dataset's current row (see above). Not owned; each dataset has
    // one master at most.
    void AddDetalle(RClientDataSet* detalle);
    const std::vector<RClientDataSet*>& Detalles() const { return detalles_; }
    RClientDataSet* Maestro() const { return maestro_; }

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
    RClientDataSet* maestro_ = nullptr;
    std::uint64_t movimientos_ = 0; // moves, inserts and deletes so far (each BeforeScroll)
    // The master's fetch and moves when this one last fetched.
    std::uint64_t maestroFetch_ = 0;
    std::uint64_t maestroMovimientos_ = 0;
};
