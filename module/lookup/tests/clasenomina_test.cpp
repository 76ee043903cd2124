// The screen's payroll-class buttons as the module runs them: the lookup query built for the
// current company at every click, and the chosen class written into the master row through the
// module's own connection (the main form's), with its calculated name following.
#include "framework/dtmgnlibre.h"
#include "framework/loginglobals.h"
#include "framework/rdcomconnection.h"
#include "framework/zpfield.h"
#include "module/data/dtmnmgotra.h"
#include "module/lookup/captura.h"
#include "module/lookup/tests/lookuptest.h"
#include "module/screen/frmnmgotra.h"
#include "platform/ui/button.h"
#include <QTest>

namespace {

class PayrollClassButtons : public LookupSuite {
protected:
    void SetUp() override {
        LookupSuite::SetUp();
        gStCodiUsua = u"ANA";
        DtmGnLibre = new TDtmGnLibre(nullptr);
        DtmNmGotra = new TDtmNmGotra(nullptr);
        FrmNmGotra = new TFrmNmGotra(nullptr);
        DtmNmGotra->SetConnection(FrmNmGotra->DCOMCnction); // as its FormCreate hands it in
        FrmNmGotra->DCOMCnction->Attach(demo->session);
        Captura = new TCaptura(nullptr);
        DtmNmGotra->QryNmGotra->Open();
        ASSERT_TRUE(DtmNmGotra->QryNmGotra->Locate(u"COD_EMPR", Variant(1), 0));
    }
    void TearDown() override {
        delete Captura;
        Captura = nullptr;
        delete FrmNmGotra;
        FrmNmGotra = nullptr;
        delete DtmNmGotra;
        DtmNmGotra = nullptr;
        delete DtmGnLibre;
        DtmGnLibre = nullptr;
        ResetLoginGlobals();
        Application().SetTag(0);
        LookupSuite::TearDown();
    }

    // Clicks b and accepts the class `code` (cancels for 0); returns the codes the dialog listed.
    static std::vector<int> ClickAndChoose(TZPField* b, int code) {
        std::vector<int> listed;
        WhenModalNamed(QStringLiteral("Captura"), [&listed, code](QWidget*) {
            TClientDataSet* c = Captura->CdsTmp;
            for (c->First(); !c->Eof(); c->Next())
                listed.push_back(c->FieldByName(u"COD_TNOM")->AsInteger());
            if (code == 0 || !c->Locate(u"COD_TNOM", Variant(code), 0)) {
                QTest::mouseClick(Captura->BitBtn2, Qt::LeftButton);
                return;
            }
            QTest::mouseClick(Captura->BitBtnAceptar, Qt::LeftButton);
        });
        b->Click();
        return listed;
    }
};

struct ButtonCase {
    const char* name;
    TZPField* TFrmNmGotra::*button;
    const char16_t* codeField;
    const char16_t* nameField;
};
void PrintTo(const ButtonCase& c, std::ostream* os) {
    *os << c.name;
}

class EachPayrollClassButton : public PayrollClassButtons,
                               public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(EachPayrollClassButton, WritesTheChosenClassIntoItsFieldOfTheEditedRow) {
    const ButtonCase& c = GetParam();
    TZPField* b = FrmNmGotra->*c.button;
    RClientDataSet* master = DtmNmGotra->QryNmGotra;
    master->Edit();
    EXPECT_EQ(ClickAndChoose(b, 7).size(), static_cast<std::size_t>(LookupDemo::kClasses));
    EXPECT_EQ(master->FieldByName(c.codeField)->AsInteger(), 7);
    EXPECT_EQ(master->FieldByName(c.nameField)->AsString(), u"NOVEDADES Planta");
    EXPECT_EQ(b->Valores(), (TStringList{u"7"}));
    EXPECT_TRUE(dialogs.shown.empty()) << U8(dialogs.shown.front());
    master->Cancel();

    // Browsing: the row opens for edit with the class, as typing it would; nothing is saved yet.
    ClickAndChoose(b, 8);
    EXPECT_EQ(b->Valores(), (TStringList{u"8"}));
    EXPECT_EQ(master->State(), TDataSetState::dsEdit);
    EXPECT_EQ(master->FieldByName(c.codeField)->AsInteger(), 8);
    EXPECT_EQ(master->FieldByName(c.nameField)->AsString(), u"nocturnos");
    EXPECT_EQ(master->ChangeCount(), 0);
    master->Cancel();
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, EachPayrollClassButton,
    ::testing::Values(
        ButtonCase{"ZPFCOD_TNOM", &TFrmNmGotra::ZPFCOD_TNOM, u"COD_TNO1", u"DtfNmbTNomi1"},
        ButtonCase{"ZPField1", &TFrmNmGotra::ZPField1, u"COD_TNO2", u"DtfNmbTNomi2"},
        ButtonCase{"ZPField2", &TFrmNmGotra::ZPField2, u"COD_TNO3", u"DtfNmbTNomi3"},
        ButtonCase{"ZPField3", &TFrmNmGotra::ZPField3, u"COD_TADM", u"DtfNmbTNomiAdmin"}),
    [](const auto& info) { return std::string(info.param.name); });

// The classes listed are those of the company of the row that receives the class.
TEST_F(PayrollClassButtons, EachClickListsTheClassesOfTheReceivingRowsCompany) {
    TZPField* b = FrmNmGotra->ZPFCOD_TNOM;
    ClickAndChoose(b, 0);
    EXPECT_EQ(b->SQL(), (TStringList{u"SELECT COD_TNOM, NOM_TNOM", u"  FROM NM_TNOMI",
                                     u" WHERE COD_EMPR = 1"}));
    ASSERT_TRUE(DtmNmGotra->QryNmGotra->Locate(u"COD_EMPR", Variant(2), 0));
    ASSERT_EQ(Application().Tag(), 1);
    const std::vector<int> listed = ClickAndChoose(b, 0);
    EXPECT_EQ(b->SQL(), (TStringList{u"SELECT COD_TNOM, NOM_TNOM", u"  FROM NM_TNOMI",
                                     u" WHERE COD_EMPR = 2"}));
    EXPECT_EQ(listed, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(PayrollClassButtons, WithoutTheMainFormsConnectionTheClickShowsWhyAndNoDialog) {
    FrmNmGotra->DCOMCnction->Disconnect();
    FrmNmGotra->ZPFCOD_TNOM->Click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].find(u"servidor de aplicaciones"), UnicodeString::npos)
        << U8(dialogs.shown[0]);
    EXPECT_FALSE(Captura->isVisible());
    EXPECT_FALSE(Captura->CdsTmp->Active());
}

} // namespace
