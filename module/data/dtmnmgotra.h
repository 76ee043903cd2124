#pragma once
// TDtmNmGotra (unit DNmGotra): the module's data module. It holds the client datasets of the
// seniority-bonus parameters (master NM_GOTRA, detail NM_GODTR, subdetail NM_GOSTR), the two
// read-only lookups (payroll-class name, current company), their data sources, the listing's
// components, and the record rules as handlers of the datasets' events.
//
// Components are owned by the data module and created in this order, each findable by name:
// QryNmGotra, QryNmTNomi, QryNmGodtr, DtsNmGotra, DtsNmGodtr, QryNmGostr, DtsNmGostr, QryGnEmpre,
// frxRNmGotra, frxDBQryGnEmpre, frxDBQryNmGotra, frxDBQryNmGodtr, frxDBQryNmGostr, frxPDFExport1,
// frxDesigner1. Fields belong to their datasets (the members below point at them).
//
// Every dataset asks for its server at each fetch and apply, through the connection handed in
// with SetConnection (the main form hands in its DCOMCnction as it is created), so the data
// module can be created before the main form and its connection exist. The rules read the current
// company from the application object's Tag and the user code through the reader handed in with
// SetUserCode (the main form hands in its CodiUsua) each time; they keep nothing. A new master row
// takes the current company; a new detail or subdetail row takes its parent row's. They catch no
// error: a refusal is an Exception with the user's message, and a server failure while a child
// dataset reopens reaches the operation that caused it, leaving the child closed.
#include "framework/rclientdataset.h"
#include "platform/core/datamodule.h"
#include "platform/data/datasource.h"
#include <functional>
#include <map>
#include <memory>

class RDCOMConnection;
class TServidorVigente;
struct TParametrosVigentes;
class TListingReport;
class TListingDataSet;
class TListingPdfExport;
class TListingDesigner;

class TDtmNmGotra : public TDataModule {
public:
    explicit TDtmNmGotra(TComponent* owner);

    // The connection every dataset uses; none (the default, or null) raises "No hay conexión"
    // at the first fetch. Not owned: once it is freed the datasets raise the same.
    void SetConnection(const RDCOMConnection* connection);
    // The server of that connection, for the module's other datasets (the lookup's). Raises
    // EServerError "No hay conexión con el servidor de aplicaciones." without one.
    std::shared_ptr<IAppServer> Server() const;

    // ---- The parameters as they stood at a moment
    // From now on the master, detail and subdetail read `filas` (the master: the current
    // company's row only) and are read-only; the payroll-class names, the company and the rest
    // read from the server as before. The three datasets are closed: the caller opens the master
    // again.
    void MostrarVigentes(TDateTime instante, const TParametrosVigentes& filas);
    // Back to the server's rows, which may be changed again; the three datasets are closed.
    void MostrarActuales();
    // The moment shown, or null when the rows are the server's.
    const TServidorVigente* Vigente() const { return vigente_.get(); }

    // How the rules and the listing read the user code, afresh at each use; none (the default,
    // or empty) reads the login global gStCodiUsua.
    void SetUserCode(std::function<UnicodeString()> read);
    UnicodeString UserCode() const;

    // ---- Master: parameter row of each company
    RClientDataSet* QryNmGotra;
    TStringField* QryNmGotraACT_USUA;
    TDateTimeField* QryNmGotraACT_HORA;
    TStringField* QryNmGotraACT_ESTA;
    TSmallintField* QryNmGotraCOD_EMPR;
    TDateTimeField* QryNmGotraFEC_MINI;
    TSmallintField* QryNmGotraCOD_TNO1;
    TSmallintField* QryNmGotraCOD_TNO2;
    TSmallintField* QryNmGotraCOD_TNO3;
    TSmallintField* QryNmGotraCOD_TADM;
    TSmallintField* QryNmGotraNUM_CONF;
    TStringField* QryNmGotraDtfNmbTNomi1;
    TStringField* QryNmGotraDtfNmbTNomi2;
    TStringField* QryNmGotraDtfNmbTNomi3;
    TStringField* QryNmGotraDtfNmbTNomiAdmin;
    TStringField* QryNmGotraDtfNmbEmpresa;

    // ---- Payroll-class name
    RClientDataSet* QryNmTNomi;
    TStringField* QryNmTNomiNOM_TNOM;

    // ---- Detail: convention dates of a company
    RClientDataSet* QryNmGodtr;
    TStringField* QryNmGodtrACT_USUA;
    TDateTimeField* QryNmGodtrACT_HORA;
    TStringField* QryNmGodtrACT_ESTA;
    TSmallintField* QryNmGodtrCOD_EMPR;
    TDateTimeField* QryNmGodtrFEC_CONV;
    TStringField* QryNmGodtrTIP_DIAS;
    TSmallintField* QryNmGodtrDIA_PERI;

    TDataSource* DtsNmGotra;
    TDataSource* DtsNmGodtr;

    // ---- Subdetail: year ranges of a convention date
    RClientDataSet* QryNmGostr;
    TStringField* QryNmGostrACT_USUA;
    TDateTimeField* QryNmGostrACT_HORA;
    TStringField* QryNmGostrACT_ESTA;
    TSmallintField* QryNmGostrCOD_EMPR;
    TDateTimeField* QryNmGostrFEC_CONV;
    TSmallintField* QryNmGostrANO_PARA;
    TDateTimeField* QryNmGostrFEC_INIC;
    TDateTimeField* QryNmGostrFEC_FINA;

    TDataSource* DtsNmGostr;

    // ---- Current company
    RClientDataSet* QryGnEmpre;
    TSmallintField* QryGnEmpreCOD_EMPR;
    TStringField* QryGnEmpreINI_EMPR;
    TStringField* QryGnEmpreNOM_EMPR;
    TBlobField* QryGnEmpreBMP_REPO;
    TFloatField* QryGnEmpreNIT_EMPR;
    TSmallintField* QryGnEmprePAI_EMPR;

    // ---- The listing's components (data/listing.h)
    TListingReport* frxRNmGotra;
    TListingDataSet* frxDBQryGnEmpre;
    TListingDataSet* frxDBQryNmGotra;
    TListingDataSet* frxDBQryNmGodtr;
    TListingDataSet* frxDBQryNmGostr;
    TListingPdfExport* frxPDFExport1;
    TListingDesigner* frxDesigner1;
    // The listing's variables: the login user code and the program name.
    void frxRNmGotraGetValue(const UnicodeString& VarName, Variant& Value);

    // ---- Master rules
    void QryNmGotraNewRecord(TDataSet* DataSet);
    void QryNmGotraAfterEdit(TDataSet* DataSet);
    void QryNmGotraAfterScroll(TDataSet* DataSet);
    void QryNmGotraBeforeDelete(TDataSet* DataSet);
    void QryNmGotraCalcFields(TDataSet* DataSet);
    void QryNmGotraReconcileError(TClientDataSet* DataSet, EReconcileError* E,
                                  TUpdateKind UpdateKind, TReconcileAction& Action);

    // ---- Detail and subdetail rules
    void QryNmGodtrNewRecord(TDataSet* DataSet);
    void QryNmGodtrAfterEdit(TDataSet* DataSet);
    void QryNmGodtrTIP_DIASChange(TField* Sender);
    void QryNmGodtrDIA_PERIValidate(TField* Sender);
    void QryNmGodtrBeforePost(TDataSet* DataSet);
    void QryNmGodtrAfterScroll(TDataSet* DataSet);
    void QryNmGodtrBeforeDelete(TDataSet* DataSet);
    void QryNmGodtrAfterApplyUpdates(TClientDataSet* Sender, Variant& OwnerData);
    void QryNmGodtrReconcileError(TClientDataSet* DataSet, EReconcileError* E,
                                  TUpdateKind UpdateKind, TReconcileAction& Action);
    void QryNmGostrNewRecord(TDataSet* DataSet);
    void QryNmGostrAfterEdit(TDataSet* DataSet);
    // A start after the end is refused; an overlap with another range of the convention date, or
    // a range outside its year, is asked about ("¿Grabar de todos modos?"): No keeps it in edit.
    void QryNmGostrBeforePost(TDataSet* DataSet);

    // The rules' audit stamp on the current row of `ds`, any dataset with the fields ACT_USUA,
    // ACT_HORA and ACT_ESTA: "A" for a row being inserted, "M" for an edit of a row as read (a
    // row whose change the server has not taken keeps its stamp), as the rules above stamp.
    void SellarAuditoria(TDataSet* ds) const;

private:
    void OpenDetailOfMaster();
    // `reread`: read it again even when it holds the rows of that detail row already.
    void OpenSubdetailOfDetail(bool reread);
    // The name of a payroll class under a company: asked of the server through QryNmTNomi the
    // first time, then taken from what that answer said while the company and the master's rows
    // (the fetch they came from) stay the same. A failed fetch keeps nothing.
    UnicodeString ClassName(std::int16_t company, std::int16_t code);

    // The three datasets closed (details first) and read-only or not.
    void CerrarParametros(bool soloLectura);

    TAppServerGetter server_;
    std::shared_ptr<TServidorVigente> vigente_;
    std::function<UnicodeString()> userCode_;
    struct ClassNames {
        std::int16_t Company = 0;
        std::uint64_t MasterFetch = 0;
        std::map<std::int16_t, UnicodeString> ByCode;
    } classNames_;
};

extern TDtmNmGotra* DtmNmGotra;
