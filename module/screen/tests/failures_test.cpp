// When something goes wrong the screen still tells the truth: what it shows as saved is what the
// database holds, what the clerk typed is saved, visibly pending or dropped by the clerk's own
// answer, and everything shown belongs to the company in the box. Through the screen's widgets on
// the real server object, on both stores where the store matters, with the database read after.
#include "appserver/store/demodata.h"
#include "framework/rdcomconnection.h"
#include "framework/tests/recordingreconciledialog.h"
#include "framework/znavegador.h"
#include "framework/zorvandbgrid.h"
#include "framework/zscmbcodigo.h"
#include "module/screen/tests/screentest.h"
#include "platform/report/preview.h"
#include "platform/report/report.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/speedbutton.h"
#include <QToolButton>

using namespace zsrvtest;

namespace {

TDateTime Jan1(int year) {
    return dt::EncodeDate(year, 1, 1);
}

class Failures : public Screen {
protected:
    std::int64_t Count(const std::string& sql) const { return demo->Count(sql); }
    // A convention date of its own for `company`, saved by another session.
    void AddConventionDate(int company, TDateTime conv) {
        auto other = demo->Ana();
        const DataPacket detail = zsrvtest::Detail(*other, company);
        Delta d = EmptyDelta(detail);
        d.Rows.push_back(InsertRow(detail, {{u"ACT_USUA", Variant(UnicodeString(u"ANA"))},
                                            {u"ACT_HORA", Variant(conv)},
                                            {u"ACT_ESTA", Variant(UnicodeString(u"A"))},
                                            {u"COD_EMPR", Variant(std::int16_t(company))},
                                            {u"FEC_CONV", Variant(conv)},
                                            {u"TIP_DIAS", Variant(UnicodeString(u"F"))}}));
        ASSERT_EQ(other->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
    }
};

// The same screen on a demo database of either store.
class OnBothStores : public Failures {
protected:
    void SetUp() override {} // each test starts on its store
    // The index of a field among those the reconcile dialog shows (calculated ones left out).
    int ReconcileIndex(TDataSet* ds, const char16_t* name) const {
        int i = 0;
        for (int k = 0; k < ds->FieldCount(); ++k) {
            if (ds->Fields(k)->Calculated())
                continue;
            if (ds->Fields(k)->FieldName() == name)
                return i;
            ++i;
        }
        return -1;
    }
};

// ---- another desktop saved first, and the reconcile dialog was answered

struct ReconcileCase {
    const char* name;
    TReconcileAction action;
    int shownAfter;  // DIA_PERI on the screen after the answer
    bool pending;    // the row still to be saved
    int savedAtLast; // DIA_PERI in the database after the clerk's next save
};

class ReconcileAnswered
    : public OnBothStores,
      public ::testing::WithParamInterface<std::tuple<StoreKind, ReconcileCase>> {};

TEST_P(ReconcileAnswered, LeavesTheServersRowPlusWhatTheClerkKeptAndTheNextSaveGoesThrough) {
    const auto& [kind, c] = GetParam();
    ZV_REQUIRE_STORE(kind);
    OpenOn(kind);
    RecordingReconcileDialog reconcile;
    ShowDetail();
    const TDateTime conv = Jan1(2023); // "D", 15 days
    DetailTo(conv);
    OtherDesktopSetsDays(conv, 16);
    ReconcileAnswer answer{c.action, {}};
    if (c.action == TReconcileAction::raCorrect)
        answer.Corrections.push_back({ReconcileIndex(Detail(), u"DIA_PERI"), u"29"});
    reconcile.Answers.push_back(answer);
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("27"));
    Click("ZNavegador1", TNavigateBtn::nbPost);
    ASSERT_EQ(reconcile.Requests.size(), 1u);
    EXPECT_EQ(Detail()->FieldByName(u"FEC_CONV")->AsDateTime(), conv);
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), c.shownAfter);
    EXPECT_EQ(form->HayCambiosPendientes(), c.pending);
    EXPECT_EQ(ServerDays(conv).AsInteger(), 16);

    // The clerk saves once more: the answer's values go through, or, after dropping the change,
    // a new edit of the row does; nothing is refused again.
    dialogs.shown.clear();
    if (c.pending) {
        EXPECT_EQ(Detail()->State(), TDataSetState::dsEdit);
        EXPECT_TRUE(W<TZNavegador>("ZNavegador1")->Button(TNavigateBtn::nbPost)->isEnabled());
        Click("ZNavegador1", TNavigateBtn::nbPost);
    } else {
        EXPECT_EQ(Detail()->State(), TDataSetState::dsBrowse);
        TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QString::number(c.savedAtLast));
        Click("ZNavegador1", TNavigateBtn::nbPost);
    }
    EXPECT_TRUE(dialogs.shown.empty()) << U8(dialogs.shown.front());
    EXPECT_EQ(reconcile.Requests.size(), 1u);
    EXPECT_EQ(ServerDays(conv).AsInteger(), c.savedAtLast);
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), c.savedAtLast);
    EXPECT_FALSE(form->HayCambiosPendientes());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReconcileAnswered,
    ::testing::Combine(
        ::testing::ValuesIn(kAllStores),
        ::testing::Values(ReconcileCase{"Skip", TReconcileAction::raSkip, 27, true, 27},
                          ReconcileCase{"Merge", TReconcileAction::raMerge, 27, true, 27},
                          ReconcileCase{"Correct", TReconcileAction::raCorrect, 29, true, 29},
                          ReconcileCase{"Cancel", TReconcileAction::raCancel, 16, false, 28},
                          ReconcileCase{"Refresh", TReconcileAction::raRefresh, 16, false, 28})),
    [](const auto& info) {
        return StoreName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

// ---- the server went away during a save

class ServerAway : public OnBothStores, public ::testing::WithParamInterface<StoreKind> {};

TEST_P(ServerAway, AChangeNotTakenStaysPendingAndNamedAndALaterSaveSendsIt) {
    ZV_REQUIRE_STORE(GetParam());
    OpenOn(GetParam());
    auto outage = std::make_shared<Outage>(form->DCOMCnction->AppServer());
    form->DCOMCnction->Attach(outage);
    ShowDetail();
    const TDateTime first = Jan1(2023), second = Jan1(2021); // both "D"
    const QString firstText = ToQString(dt::DateTimeToStr(first));
    const QString secondText = ToQString(dt::DateTimeToStr(second));
    TZNavegador* nav = W<TZNavegador>("ZNavegador1");
    DetailTo(first);
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("44"));
    outage->down = true;
    Click("ZNavegador1", TNavigateBtn::nbPost);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const QString said = ToQString(dialogs.shown[0]);
    EXPECT_TRUE(said.contains(QStringLiteral("No se pudo conectar"))) << said.toStdString();
    EXPECT_TRUE(said.contains(firstText)) << said.toStdString();
    // Visibly pending, not saved-looking: in edit with the value typed, ✓ and ✗ enabled.
    EXPECT_EQ(Detail()->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 44);
    EXPECT_TRUE(nav->Button(TNavigateBtn::nbPost)->isEnabled());
    EXPECT_TRUE(nav->Button(TNavigateBtn::nbCancel)->isEnabled());
    EXPECT_TRUE(form->HayCambiosPendientes());
    EXPECT_EQ(ServerDays(first).AsInteger(), 15);

    // On another row ✓ still sends it; while the server is away the message names that row only.
    DetailTo(second);
    EXPECT_TRUE(nav->Button(TNavigateBtn::nbPost)->isEnabled());
    dialogs.shown.clear();
    Click("ZNavegador1", TNavigateBtn::nbPost);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(ToQString(dialogs.shown[0]).contains(firstText)) << U8(dialogs.shown[0]);
    EXPECT_FALSE(ToQString(dialogs.shown[0]).contains(secondText)) << U8(dialogs.shown[0]);

    // Back: the next save, of another row, sends both and says nothing.
    outage->down = false;
    DetailTo(second);
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("31"));
    dialogs.shown.clear();
    Click("ZNavegador1", TNavigateBtn::nbPost);
    EXPECT_TRUE(dialogs.shown.empty()) << U8(dialogs.shown.front());
    EXPECT_EQ(ServerDays(first).AsInteger(), 44);
    EXPECT_EQ(ServerDays(second).AsInteger(), 31);
    EXPECT_FALSE(form->HayCambiosPendientes());
    EXPECT_FALSE(nav->Button(TNavigateBtn::nbPost)->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerAway, ::testing::ValuesIn(kAllStores),
                         [](const auto& info) { return StoreName(info.param); });

// ---- the untouched new row of a company without parameters

struct WayOut {
    const char* name;
    bool keyboard; // Tab into the master grid, then Ctrl+Tab; else ✗ on the main navigator
};

class LeavingTheNewRow : public Failures, public ::testing::WithParamInterface<WayOut> {};

TEST_P(LeavingTheNewRow, LeavesTheBoxTheMasterTheDetailAndTheSubdetailOnOneCompany) {
    {
        auto c = demo->Connect();
        c->BeginWrite();
        for (const char* table : {"NM_GOSTR", "NM_GODTR", "NM_GOTRA"})
            zsrv::ExecuteBound(*c, std::string("DELETE FROM ") + table + " WHERE COD_EMPR = 3", {});
        c->Commit();
    }
    Show();
    ChooseCompanyInTheBox(3);
    ASSERT_EQ(Master()->State(), TDataSetState::dsInsert);
    ASSERT_EQ(Master()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    if (GetParam().keyboard) {
        auto* grid = W<TZorvanDBgrid>("DBGFrm");
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
    } else {
        Click("ZNvgdrFrm", TNavigateBtn::nbCancel);
    }
    QApplication::processEvents();
    QApplication::processEvents();
    const std::intptr_t shown = Application().Tag();
    EXPECT_EQ(form->cmbEmpresa->Code(), ustr::IntToStr(shown));
    ASSERT_TRUE(Master()->Active());
    EXPECT_EQ(Master()->FieldByName(u"COD_EMPR")->AsInteger(), shown);
    ASSERT_TRUE(Detail()->Active());
    const DataPacket stored = zsrvtest::Detail(*demo->Ana(), static_cast<int>(shown));
    EXPECT_EQ(Detail()->RecordCount(), static_cast<int>(stored.Rows.size()));
    for (int r = 1; r <= Detail()->RecordCount(); ++r) {
        TRecordView view = Detail()->ViewRecord(r, false);
        EXPECT_EQ(Detail()->FieldByName(u"COD_EMPR")->AsInteger(), shown) << r;
    }
    if (Subdetail()->Active() && !Subdetail()->IsEmpty()) {
        EXPECT_EQ(Subdetail()->FieldByName(u"COD_EMPR")->AsInteger(), shown);
    }

    // A save lands on that company.
    W<TPageControl>("PctNmGotra")->SetActivePageIndex(1);
    QApplication::processEvents();
    ASSERT_TRUE(Detail()->Locate(u"FEC_CONV", Variant(Jan1(2023)), 0));
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("21"));
    Click("ZNavegador1", TNavigateBtn::nbPost);
    const DataPacket after = zsrvtest::Detail(*demo->Ana(), static_cast<int>(shown));
    bool saved = false;
    for (const auto& row : after.Rows)
        saved = saved ||
                (row[static_cast<std::size_t>(FieldIndex(after, u"FEC_CONV"))].AsDateTime() ==
                     Jan1(2023) &&
                 row[static_cast<std::size_t>(FieldIndex(after, u"DIA_PERI"))].AsInteger() == 21);
    EXPECT_TRUE(saved);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM NM_GODTR WHERE COD_EMPR = 3"), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, LeavingTheNewRow,
                         ::testing::Values(WayOut{"Cancel", false}, WayOut{"Keyboard", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the listing

// The preview of company 3 prints company 3's row, dates and ranges, nothing of another company.
TEST_F(Failures, TheListingPrintsOnlyTheCurrentCompany) {
    const TDateTime onlyOne = dt::EncodeDate(2011, 3, 1);
    AddConventionDate(1, onlyOne);
    Show();
    ChooseCompanyInTheBox(3);
    ASSERT_EQ(Application().Tag(), 3);
    // Shown once the click returns (a look from the event loop during the click could come while
    // the listing is still built).
    QTest::mouseClick(form->spbPreview, Qt::LeftButton);
    zrep::ReportPreview* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<zrep::ReportPreview*>(w); p && p->isVisible())
            preview = p;
    ASSERT_NE(preview, nullptr) << (dialogs.shown.empty() ? "" : U8(dialogs.shown.back()));
    QString text;
    for (int p = 0; p < preview->Rep().Prepared().PageCount(); ++p)
        text += preview->Rep().Prepared().PageText(p);
    preview->close();
    EXPECT_TRUE(text.contains(ToQString(zsrv::DemoCompanyName(3))));
    EXPECT_TRUE(text.contains(QStringLiteral("Número de Registros de Detalle: 1")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(ToQString(dt::DateTimeToStr(onlyOne)))) << "company 1's date";
    // 2023's convention date and the start of its first year range, once.
    EXPECT_EQ(text.count(ToQString(dt::DateTimeToStr(Jan1(2023)))), 2) << text.toStdString();
    // The screen is where it was.
    EXPECT_EQ(Application().Tag(), 3);
    EXPECT_EQ(Master()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    EXPECT_EQ(Detail()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
}

// ---- a second row of parameters

TEST_F(Failures, CtrlNInTheMasterGridOfACompanyWithParametersSaysSoAndMakesNoRow) {
    Show();
    const int rows = Master()->RecordCount();
    auto* grid = W<TZorvanDBgrid>("DBGFrm");
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_N, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_EQ(dialogs.shown, std::vector<UnicodeString>{u"La empresa 2 ya tiene parámetros"});
    EXPECT_EQ(Master()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Master()->RecordCount(), rows);
    EXPECT_EQ(Master()->FieldByName(u"COD_EMPR")->AsInteger(), 2);
    EXPECT_FALSE(form->HayCambiosPendientes());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM NM_GOTRA"), 3);
}

} // namespace
