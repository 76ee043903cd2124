// The data module inside the module as it runs: its datasets reach the server through the main
// form's connection and stamp the user code that the main form's CodiUsua gives at that moment.
#include "framework/loginglobals.h"
#include "module/data/tests/dmtestsupport.h"
#include "module/screen/frmnmgotra.h"
#include "platform/ui/tests/guiapp.h"

namespace {

class ThroughTheMainForm : public DataModuleTest {
protected:
    ThroughTheMainForm() {
        GuiApp();
        FrmNmGotra = new TFrmNmGotra(nullptr);
        dm->SetConnection(FrmNmGotra->DCOMCnction); // as its FormCreate hands it in
    }
    ~ThroughTheMainForm() override {
        delete FrmNmGotra;
        FrmNmGotra = nullptr;
    }
};

TEST_F(ThroughTheMainForm, DatasetsUseItsConnectionAskedAtEachCall) {
    // Created before the connection exists, as at load.
    EXPECT_THROW(dm->QryNmGotra->Open(), EServerError);
    FrmNmGotra->DCOMCnction->Connect({u"local", demo.Uri, u"", u"ana", demo.AnaPassword});
    OpenMasterAt(1);
    EXPECT_EQ(dm->QryNmGodtr->RecordCount(), 6);

    gStCodiUsua = u"ROSA";
    EXPECT_EQ(FrmNmGotra->CodiUsua(), u"ROSA");
    dm->QryNmGotra->Edit();
    EXPECT_EQ(dm->QryNmGotraACT_USUA->AsString(), u"ROSA");
    dm->QryNmGotra->Post();
    ASSERT_EQ(dm->QryNmGotra->ApplyUpdates(0), 0);
    EXPECT_EQ(ValueOf(ServerMaster(), u"COD_EMPR", Variant(I16(1)), u"ACT_USUA").AsString(),
              u"ROSA");

    FrmNmGotra->DCOMCnction->Disconnect();
    // The names of the row moved to are those already read; its detail is asked for.
    EXPECT_THROW(dm->QryNmGotra->Locate(u"COD_EMPR", Variant(I16(2)), 0), EServerError);
    EXPECT_FALSE(dm->QryNmGodtr->Active());
}

// The connection handed in is the form's: once the form has gone, a fetch says there is no
// connection instead of reaching what was freed.
TEST_F(ThroughTheMainForm, AConnectionFreedWithItsFormIsNotUsed) {
    FrmNmGotra->DCOMCnction->Connect({u"local", demo.Uri, u"", u"ana", demo.AnaPassword});
    delete FrmNmGotra;
    FrmNmGotra = nullptr;
    try {
        dm->QryNmGotra->Open();
        FAIL() << "opened without a connection";
    } catch (const EServerError& e) {
        EXPECT_EQ(e.Message(), u"No hay conexión con el servidor de aplicaciones.");
    }
}

} // namespace
