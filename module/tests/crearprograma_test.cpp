// Unload after a partial load, and the main form's close at unload, in process.
#include "appserver/tests/testdb.h"
#include "framework/dtmgnlibre.h"
#include "framework/loginglobals.h"
#include "module/crearprograma.h"
#include "module/data/dtmnmgotra.h"
#include "module/lookup/captura.h"
#include "module/reports/rptnmgotra.h"
#include "module/screen/frmnmgotra.h"
#include "platform/core/application.h"
#include "platform/core/exceptions.h"
#include "platform/ui/tests/guiapp.h"
#include <gtest/gtest.h>

namespace {

// Records the names of the objects an unload frees, in the order they go, for the tests to compare
// with what was loaded.
class Unload : public ::testing::Test {
protected:
    // The main form logs in at start-up: a demo database to log in to.
    static void SetUpTestSuite() { demo_ = new zsrvtest::DemoServer(2, 1); }
    static void TearDownTestSuite() {
        delete demo_;
        demo_ = nullptr;
    }
    static LoginValues Login() {
        return {u"local", demo_->Uri, u"", u"ANA", demo_->AnaPassword, u"1", u"", u""};
    }
    static zsrvtest::DemoServer* demo_;
    void SetUp() override {
        GuiApp();
        ResetLoginGlobals();
        Application().SetLifecycleHook([this](TLifecycleEvent e, const UnicodeString& name) {
            if (e == TLifecycleEvent::Destroyed)
                destroyed.push_back(name);
        });
    }
    void TearDown() override {
        // Often a second unload after the test's own, so LiberarPrograma has to accept that
        // nothing is loaded; it also clears up after a test that stopped early.
        LiberarPrograma();
        // The hook captures this fixture and Application() outlives it: left in place, a later
        // event would write to a destroyed vector.
        Application().SetLifecycleHook(nullptr);
    }
    std::vector<UnicodeString> destroyed;
};
zsrvtest::DemoServer* Unload::demo_ = nullptr;

TEST_F(Unload, FreesOnlyWhatAnInterruptedLoadCreated) {
    // as a load whose main form start-up failed leaves things: the two data modules exist
    Application().CreateForm(DtmGnLibre);
    Application().CreateForm(DtmNmGotra);
    EXPECT_EQ(ResizeTarget(), nullptr);
    LiberarPrograma();
    // The reverse of the order in which they were created above.
    EXPECT_EQ(destroyed, (std::vector<UnicodeString>{u"DtmNmGotra", u"DtmGnLibre"}));
    EXPECT_EQ(DtmGnLibre, nullptr);
    EXPECT_EQ(DtmNmGotra, nullptr);
    EXPECT_EQ(Application().ComponentCount(), 0);
}

TEST_F(Unload, ClosesTheMainFormAndFreesItWhateverTheCloseDecided) {
    CrearPrograma(Login());
    ASSERT_EQ(ResizeTarget(), FrmNmGotra);
    int closes = 0;
    FrmNmGotra->OnClose = [&](TObject*, TCloseAction& action) {
        ++closes;
        // caNone refuses the close; the unload must free the form all the same, having asked once.
        action = TCloseAction::caNone;
    };
    LiberarPrograma();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(FrmNmGotra, nullptr);
    EXPECT_EQ(ResizeTarget(), nullptr);
    EXPECT_EQ(destroyed, (std::vector<UnicodeString>{u"Captura", u"RptNmGotra", u"FrmNmGotra",
                                                     u"DtmNmGotra", u"DtmGnLibre"}));
}

TEST_F(Unload, AnErrorWhileClosingStillFreesEverythingAndReachesTheCaller) {
    CrearPrograma(Login());
    FrmNmGotra->OnClose = [](TObject*, TCloseAction&) { throw Exception(u"al cerrar"); };
    // The error may come out only after the rest is freed: the counts below expect the same five
    // objects as the test before.
    EXPECT_THROW(LiberarPrograma(), Exception);
    EXPECT_EQ(destroyed.size(), 5u);
    EXPECT_EQ(Application().ComponentCount(), 0);
}

TEST(MainForm, CodiUsuaReadsTheGlobalAtEachCall) {
    GuiApp();
    // Built directly and not by CreateForm, so the start-up that CreateForm runs after
    // construction is left out.
    TFrmNmGotra form(nullptr);
    gStCodiUsua = u"ADMIN";
    EXPECT_EQ(form.CodiUsua(), u"ADMIN");
    // Changed after the form was built, so a copy taken at construction would fail the next check.
    gStCodiUsua = u"OTRO";
    EXPECT_EQ(form.CodiUsua(), u"OTRO");
    ResetLoginGlobals();
}

} // namespace
