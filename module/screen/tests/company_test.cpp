// What the screen shows belongs to the company in the company box: the master's rows, the
// company's name, the notice of a company without parameters and the payroll classes offered,
// through the screen's widgets on the real server object, with the database read afterwards.
#include "appserver/store/demodata.h"
#include "appserver/store/store.h"
#include "framework/znavegador.h"
#include "framework/zorvandbgrid.h"
#include "framework/zpfield.h"
#include "framework/zscmbcodigo.h"
#include "framework/zsdbqbe.h"
#include "module/screen/tests/screentest.h"
#include "platform/data/clientdataset.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/menus.h"
#include "platform/ui/panel.h"
#include <QAction>
#include <QPushButton>
#include <QToolButton>

using namespace zsrvtest;

namespace {

const std::int16_t kOnlyCompany3 = 9; // a payroll class that only company 3 has

class CompanyOfTheRow : public Screen {
protected:
    void SetUp() override {
        Screen::SetUp();
        auto c = demo->Connect();
        c->BeginWrite();
        zsrv::ExecuteBound(*c,
                           "INSERT INTO NM_TNOMI (COD_EMPR, COD_TNOM, NOM_TNOM) VALUES (3, 9, "
                           "'Contratistas')",
                           {});
        c->Commit();
    }
    Variant MasterField(const char16_t* name) const { return Master()->FieldByName(name)->Value(); }
    // Company 3 as a company set up from scratch: no parameter, detail or year-range row.
    void CompanyThreeHasNoParameters() {
        auto c = demo->Connect();
        c->BeginWrite();
        for (const char* table : {"NM_GOSTR", "NM_GODTR", "NM_GOTRA"})
            zsrv::ExecuteBound(*c, std::string("DELETE FROM ") + table + " WHERE COD_EMPR = 3", {});
        c->Commit();
    }
    // A click on the master grid's row of `company`.
    void ClickMasterRow(int company) {
        auto* grid = W<TZorvanDBgrid>("DBGFrm");
        int row = -1;
        for (int r = 1; r <= Master()->RecordCount() && row < 0; ++r) {
            TRecordView view = Master()->ViewRecord(r, false);
            if (Master()->FieldByName(u"COD_EMPR")->AsInteger() == company)
                row = r - 1;
        }
        ASSERT_GE(row, 0) << "no row of company " << company;
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QApplication::processEvents();
    }
    // Accepts the payroll class `code` in the lookup of `button`; returns the classes listed.
    std::vector<int> LookUpClass(const char* button, int code) {
        std::vector<int> listed;
        WhenModal([&listed, code](QWidget* w) {
            auto* c = dynamic_cast<TClientDataSet*>(
                dynamic_cast<TComponent*>(w)->FindComponent(u"CdsTmp"));
            ASSERT_NE(c, nullptr);
            for (c->First(); !c->Eof(); c->Next())
                listed.push_back(c->FieldByName(u"COD_TNOM")->AsInteger());
            const bool found = c->Locate(u"COD_TNOM", Variant(code), 0);
            QTest::mouseClick(w->findChild<QPushButton*>(found ? QStringLiteral("BitBtnAceptar")
                                                               : QStringLiteral("BitBtn2")),
                              Qt::LeftButton);
        });
        QTest::mouseClick(W<TZPField>(button), Qt::LeftButton);
        QApplication::processEvents();
        return listed;
    }
    bool NoticeShown() const { return !W<TPanel>("PnlSinRegistro")->isHidden(); }
};

TEST_F(CompanyOfTheRow, MovingToAnotherCompanysRowMakesItCurrentAndItsClassesAreOffered) {
    Show();
    ASSERT_EQ(Application().Tag(), 2);
    EXPECT_EQ(MasterField(u"DtfNmbEmpresa").AsString(), zsrv::DemoCompanyName(2));
    ClickMasterRow(3);
    EXPECT_EQ(MasterField(u"COD_EMPR").AsInteger(), 3);
    EXPECT_EQ(Application().Tag(), 3);
    EXPECT_EQ(gStCodiEmpr, u"3");
    EXPECT_EQ(form->cmbEmpresa->Code(), u"3");
    EXPECT_EQ(form->cmbEmpresa->Text(), zsrv::DemoCompanyName(3));
    EXPECT_EQ(MasterField(u"DtfNmbEmpresa").AsString(), zsrv::DemoCompanyName(3));
    EXPECT_EQ(Detail()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    EXPECT_FALSE(NoticeShown());

    // The class chosen for company 3's row is one of company 3's, and only that row changes.
    const std::vector<int> listed = LookUpClass("ZPFCOD_TNOM", kOnlyCompany3);
    EXPECT_EQ(listed, (std::vector<int>{1, 2, 3, 4, 5, kOnlyCompany3}));
    EXPECT_EQ(MasterField(u"DtfNmbTNomi1").AsString(), u"Contratistas");
    Click("ZNvgdrFrm", TNavigateBtn::nbPost);
    EXPECT_EQ(ServerMaster(3, u"COD_TNO1").AsInteger(), kOnlyCompany3);
    EXPECT_EQ(ServerMaster(2, u"COD_TNO1").AsInteger(), 1);
    EXPECT_TRUE(dialogs.shown.empty()) << ustr::ToUtf8(dialogs.shown.front());

    // The navigator moves the company as the grid does.
    Click("ZNvgdrFrm", TNavigateBtn::nbPrior);
    EXPECT_EQ(Application().Tag(), 2);
    EXPECT_EQ(form->cmbEmpresa->Code(), u"2");
    EXPECT_EQ(MasterField(u"DtfNmbTNomi1").AsString(), u"Nómina Quincenal");
}

// A query opens the master again: it stays on the current company's row while the query keeps it,
// and otherwise the row it opens on gives the company.
TEST_F(CompanyOfTheRow, AQueryKeepsTheCompanyWhoseRowItKeeps) {
    Show();
    ASSERT_EQ(Application().Tag(), 2);
    form->QuitarFiltro1->Action()->trigger();
    QApplication::processEvents();
    EXPECT_EQ(Application().Tag(), 2);
    EXPECT_EQ(MasterField(u"COD_EMPR").AsInteger(), 2);
    EXPECT_EQ(Detail()->FieldByName(u"COD_EMPR")->AsInteger(), 2);

    form->DBQbe1->Zquery(u" WHERE COD_EMPR = 3");
    EXPECT_EQ(MasterField(u"COD_EMPR").AsInteger(), 3);
    EXPECT_EQ(Application().Tag(), 3);
    EXPECT_EQ(form->cmbEmpresa->Code(), u"3");
    EXPECT_TRUE(dialogs.shown.empty()) << ustr::ToUtf8(dialogs.shown.front());
}

TEST_F(CompanyOfTheRow, TheCompanyNameIsTheNewCompanysAsSoonAsItIsChosen) {
    EXPECT_EQ(MasterField(u"DtfNmbEmpresa").AsString(), zsrv::DemoCompanyName(2));
    Show();
    ChooseCompanyInTheBox(3);
    ASSERT_EQ(Application().Tag(), 3);
    EXPECT_EQ(MasterField(u"COD_EMPR").AsInteger(), 3);
    EXPECT_EQ(MasterField(u"DtfNmbEmpresa").AsString(), zsrv::DemoCompanyName(3));
    ChooseCompanyInTheBox(1);
    EXPECT_EQ(MasterField(u"DtfNmbEmpresa").AsString(), zsrv::DemoCompanyName(1));
}

TEST_F(CompanyOfTheRow, ACompanyWithoutParametersSaysSoAndItsNewRowCreatesThem) {
    CompanyThreeHasNoParameters();
    ShowDetail();
    ChooseCompanyInTheBox(3);
    ASSERT_EQ(Application().Tag(), 3);
    // Nothing of another company on the screen: the new row of company 3, with its defaults.
    EXPECT_EQ(Master()->State(), TDataSetState::dsInsert);
    EXPECT_EQ(MasterField(u"COD_EMPR").AsInteger(), 3);
    EXPECT_EQ(MasterField(u"NUM_CONF").AsInteger(), 0);
    EXPECT_EQ(MasterField(u"FEC_MINI").AsDateTime(), dt::Date());
    EXPECT_EQ(W<TDBEdit>("DBEdit2")->Text(), u"");
    EXPECT_TRUE(Detail()->IsEmpty());
    ASSERT_TRUE(NoticeShown());
    EXPECT_EQ(W<TPanel>("PnlSinRegistro")->Caption(),
              u"La empresa 3 - " + zsrv::DemoCompanyName(3) +
                  u" no tiene parámetros todavía: se muestran los valores iniciales; complételos y "
                  u"grábelos para crearlos.");
    EXPECT_FALSE(form->HayCambiosPendientes());

    // Cancelling drops the new row: the row the master stands on again gives the company.
    Click("ZNvgdrFrm", TNavigateBtn::nbCancel);
    EXPECT_EQ(Master()->State(), TDataSetState::dsBrowse);
    EXPECT_NE(MasterField(u"COD_EMPR").AsInteger(), 3);
    EXPECT_EQ(Application().Tag(), MasterField(u"COD_EMPR").AsInteger());
    EXPECT_EQ(form->cmbEmpresa->Code(), MasterField(u"COD_EMPR").AsString());
    EXPECT_FALSE(NoticeShown());

    // Moving to another company's row leaves the untouched row behind without a question, also
    // to the row the master stood on before it.
    for (int company : {2, 1}) {
        ChooseCompanyInTheBox(3);
        ASSERT_TRUE(NoticeShown());
        ClickMasterRow(company);
        EXPECT_EQ(Application().Tag(), company);
        EXPECT_EQ(MasterField(u"COD_EMPR").AsInteger(), company);
        EXPECT_EQ(Master()->State(), TDataSetState::dsBrowse);
        EXPECT_FALSE(NoticeShown());
    }
    EXPECT_TRUE(dialogs.shown.empty()) << ustr::ToUtf8(dialogs.shown.front());
    EXPECT_TRUE(ServerMaster(3, u"COD_EMPR").IsEmpty());

    // Back to company 3: a class of its own and a configuration number create its row.
    ChooseCompanyInTheBox(3);
    ASSERT_TRUE(NoticeShown());
    EXPECT_EQ(LookUpClass("ZPField3", kOnlyCompany3).back(), kOnlyCompany3);
    auto* conf = W<TDBEdit>("DBEdit3");
    conf->setFocus();
    conf->selectAll();
    QTest::keyClicks(conf, QStringLiteral("7"));
    Click("ZNvgdrFrm", TNavigateBtn::nbPost);
    EXPECT_TRUE(dialogs.shown.empty()) << ustr::ToUtf8(dialogs.shown.front());
    EXPECT_EQ(ServerMaster(3, u"NUM_CONF").AsInteger(), 7);
    EXPECT_EQ(ServerMaster(3, u"COD_TADM").AsInteger(), kOnlyCompany3);
    EXPECT_EQ(ServerMaster(2, u"COD_TADM").AsInteger(), 4);
    EXPECT_EQ(ServerMaster(1, u"NUM_CONF").AsInteger(), 2);
    EXPECT_EQ(Master()->State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(NoticeShown());
}

// The listing walks the master's rows; afterwards the screen is back on the company's new row.
TEST_F(CompanyOfTheRow, PrintingACompanyWithoutParametersLeavesItsNewRowOnTheScreen) {
    CompanyThreeHasNoParameters();
    Show();
    ChooseCompanyInTheBox(3);
    ASSERT_TRUE(NoticeShown());
    QTest::mouseClick(form->spbPreview, Qt::LeftButton);
    QApplication::processEvents();
    QWidget* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("ReportPreview") && w->isVisible())
            preview = w;
    ASSERT_NE(preview, nullptr);
    preview->close();
    EXPECT_EQ(Application().Tag(), 3);
    EXPECT_EQ(form->cmbEmpresa->Code(), u"3");
    EXPECT_EQ(Master()->State(), TDataSetState::dsInsert);
    EXPECT_EQ(MasterField(u"COD_EMPR").AsInteger(), 3);
    EXPECT_TRUE(NoticeShown());
    EXPECT_TRUE(dialogs.shown.empty()) << ustr::ToUtf8(dialogs.shown.front());
}

TEST_F(CompanyOfTheRow, DeletingTheCompanysRowLeavesItsNewRowNotAnotherCompanys) {
    auto c = demo->Connect();
    c->BeginWrite();
    for (const char* table : {"NM_GOSTR", "NM_GODTR"})
        zsrv::ExecuteBound(*c, std::string("DELETE FROM ") + table + " WHERE COD_EMPR = 2", {});
    c->Commit();
    Show();
    ChooseCompanyInTheBox(1);
    ChooseCompanyInTheBox(2);
    ASSERT_TRUE(Detail()->IsEmpty());
    dialogs.answer = mrYes;
    Click("ZNvgdrFrm", TNavigateBtn::nbDelete);
    EXPECT_TRUE(ServerMaster(2, u"COD_EMPR").IsEmpty());
    EXPECT_EQ(Application().Tag(), 2);
    EXPECT_EQ(Master()->State(), TDataSetState::dsInsert);
    EXPECT_EQ(MasterField(u"COD_EMPR").AsInteger(), 2);
    EXPECT_TRUE(NoticeShown());
    EXPECT_EQ(ServerMaster(1, u"NUM_CONF").AsInteger(), 2);
}

} // namespace
