#pragma once
// Test support for the frame: the login globals of a demo database's user, and a screen on the
// base form whose master dataset is the parameter table, reached only through the form's
// connection as the module's datasets are.
#include "appserver/tests/testdb.h"
#include "framework/frmformamaestro.h"
#include "framework/loginglobals.h"
#include "framework/rclientdataset.h"
#include "framework/rdcomconnection.h"
#include "platform/data/datasource.h"
#include <string>
#include <vector>

inline void LoginGlobalsFor(const zsrvtest::DemoServer& demo, const UnicodeString& user,
                            const UnicodeString& password, const UnicodeString& company = u"") {
    ResetLoginGlobals();
    gStProtocolo = u"local";
    gStAliasCnx = demo.Uri;
    gStParUsu = user;
    gStParPas = password;
    gStParEmp = company;
}

class MasterScreen : public TfrmFormaMaestro {
public:
    explicit MasterScreen(TComponent* owner) : TfrmFormaMaestro(owner) {
        SetName(u"FrmPrueba");
        Master = new RClientDataSet(this);
        Master->SetName(u"QryMaestro");
        Master->SetProviderName(u"DtsPNmGotra");
        Master->SetSQL(TStringList{u"SELECT *", u"  FROM NM_GOTRA"});
        Master->SetRemoteServerGetter(DCOMCnction->AppServerGetter());
    }
    void FormCreate(TObject* Sender) override {
        calls.push_back("FormCreate");
        dtsFrm->SetDataSet(Master);
        TfrmFormaMaestro::FormCreate(Sender);
    }
    void cmbEmpresaChange(TObject* Sender) override {
        calls.push_back("cmbEmpresaChange");
        TfrmFormaMaestro::cmbEmpresaChange(Sender);
    }
    RClientDataSet* Master;
    std::vector<std::string> calls;
};
