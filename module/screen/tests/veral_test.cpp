// "Ver al…": the screen as the parameters stood at a moment, rebuilt from the change history,
// read-only under its banner, and back to today's rows. Through the widgets on the server
// object, on both stores, with the database and the history read after.
#include "appserver/serverobject.h"
#include "framework/rdcomconnection.h"
#include "framework/tests/countingserver.h"
#include "framework/znavegador.h"
#include "framework/zorvandbgrid.h"
#include "framework/zpfield.h"
#include "module/screen/tests/screentest.h"
#include "platform/ui/dbedit.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/tests/guiapp.h"
#include <QDateTimeEdit>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>

using namespace zsrvtest;

namespace {

// A row as the screen or the server holds it: its fields' texts in order.
using Fila = std::vector<UnicodeString>;

std::vector<Fila> Filas(TDataSet* ds, std::initializer_list<const char16_t*> campos) {
    std::vector<Fila> out;
    if (!ds->Active())
        return out;
    for (int r = 1; r <= ds->RecordCount(); ++r) {
        TRecordView view = ds->ViewRecord(r, false);
        Fila& f = out.emplace_back();
        for (const char16_t* c : campos)
            f.push_back(ds->FieldByName(c)->AsString());
    }
    return out;
}

std::vector<Fila> Filas(const DataPacket& p, std::initializer_list<const char16_t*> campos) {
    std::vector<Fila> out;
    for (const PacketRow& row : p.Rows) {
        Fila& f = out.emplace_back();
        for (const char16_t* c : campos) {
            const Variant& v = row[static_cast<std::size_t>(FieldIndex(p, c))];
            f.push_back(v.IsNullOrEmpty()           ? UnicodeString()
                        : v.Type() == VarType::Date ? dt::DateTimeToStr(v.AsDateTime())
                                                    : v.AsString());
        }
    }
    return out;
}

constexpr std::initializer_list<const char16_t*> kDetalle = {u"FEC_CONV", u"TIP_DIAS", u"DIA_PERI"};
constexpr std::initializer_list<const char16_t*> kAnos = {u"ANO_PARA", u"FEC_INIC", u"FEC_FINA"};

// Another desktop deletes a company's parameters: year ranges, convention dates, master row.
void DeleteParametersOf(IAppServer& s, int company) {
    const DataPacket detail = zsrvtest::Detail(s, company);
    for (const PacketRow& row : detail.Rows) {
        const DataPacket ranges =
            Subdetail(s, company,
                      row[static_cast<std::size_t>(FieldIndex(detail, u"FEC_CONV"))].AsDateTime());
        Delta d = EmptyDelta(ranges);
        for (std::size_t r = 0; r < ranges.Rows.size(); ++r)
            d.Rows.push_back(DeleteRow(ranges, r, static_cast<int>(r + 1)));
        ASSERT_EQ(s.AS_ApplyUpdates(u"DtsPNmGostr", d, 0).ErrorCount, 0);
    }
    Delta d = EmptyDelta(detail);
    for (std::size_t r = 0; r < detail.Rows.size(); ++r)
        d.Rows.push_back(DeleteRow(detail, r, static_cast<int>(r + 1)));
    ASSERT_EQ(s.AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
    const DataPacket master = s.AS_GetRecords(u"DtsPNmGotra", kGotraText, {});
    Delta m = EmptyDelta(master);
    for (std::size_t r = 0; r < master.Rows.size(); ++r)
        if (master.Rows[r][static_cast<std::size_t>(FieldIndex(master, u"COD_EMPR"))].AsInteger() ==
            company)
            m.Rows.push_back(DeleteRow(master, r));
    ASSERT_EQ(m.Rows.size(), 1u);
    ASSERT_EQ(s.AS_ApplyUpdates(u"DtsPNmGotra", m, 0).ErrorCount, 0);
}

class AsOf : public Screen, public ::testing::WithParamInterface<StoreKind> {
protected:
    void SetUp() override {
        ZV_REQUIRE_STORE(GetParam());
        OpenOn(GetParam());
    }
    // "Ver al…" in the Archivo menu, the moment typed into its dialog, "Aceptar".
    void SeeAt(const QDateTime& moment) {
        auto* menu = dynamic_cast<TMenuItem*>(form->FindComponent(u"VerAl1"));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->Caption(), u"Ve&r al…");
        ASSERT_TRUE(Screen::SeeAt(moment));
    }
    bool BannerShown() const { return W<QWidget>("PnlVigentes")->isVisible(); }
    QString Banner() const { return W<QLabel>("LblVigentes")->text(); }
    // The grid, the navigators and the edits offer no change anywhere.
    void ExpectNothingEditable() {
        for (const char* nav : {"ZNvgdrFrm", "ZNavegador1", "ZNavegador2"})
            for (TNavigateBtn b :
                 {TNavigateBtn::nbInsert, TNavigateBtn::nbDelete, TNavigateBtn::nbEdit,
                  TNavigateBtn::nbPost, TNavigateBtn::nbCancel})
                EXPECT_FALSE(W<TZNavegador>(nav)->Button(b)->isEnabled())
                    << nav << " " << TDBNavigator::ButtonName(b).toStdString();
        for (const char* grid : {"DBGFrm", "DBGDetalle", "DBGSubDetalle"})
            EXPECT_EQ(W<TDBGrid>(grid)->editTriggers(), QAbstractItemView::NoEditTriggers) << grid;
        for (const char* edit : {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit5", "DBEdit7", "DBEdit9"})
            EXPECT_TRUE(W<QLineEdit>(edit)->isReadOnly()) << edit;
        EXPECT_FALSE(W<QWidget>("ZsFecha1")->isEnabled());
        EXPECT_FALSE(W<QWidget>("DBQbe1")->isEnabled());
        // Keys that would insert, in the grid and through the navigator, change nothing.
        const int rows = Detail()->RecordCount();
        W<TDBGrid>("DBGDetalle")->setFocus();
        QTest::keyClick(W<TDBGrid>("DBGDetalle"), Qt::Key_Insert);
        QTest::keyClick(W<TDBGrid>("DBGDetalle"), Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(W<TDBGrid>("DBGDetalle"), Qt::Key_F2);
        QApplication::processEvents();
        EXPECT_EQ(Detail()->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(Detail()->RecordCount(), rows);
        EXPECT_EQ(Editor(W<TDBGrid>("DBGDetalle")), nullptr);
    }
    // The history of company 2's parameter tables after `instante`: table and operation.
    std::vector<std::pair<UnicodeString, UnicodeString>> HistoryAfter(TDateTime instante) {
        const DataPacket h = demo->Ana()->AS_GetRecords(
            u"DtsPGnHisto", u"SELECT * FROM GN_HISTO ORDER BY FEC_HIST, NUM_CADE, NUM_HIST", {});
        std::vector<std::pair<UnicodeString, UnicodeString>> out;
        for (const PacketRow& row : h.Rows) {
            const UnicodeString table = row[FieldIndex(h, u"NOM_TABL")].AsString();
            if (row[FieldIndex(h, u"FEC_HIST")].AsDateTime() > instante &&
                table.starts_with(u"NM_GO"))
                out.emplace_back(table, row[FieldIndex(h, u"OPE_HIST")].AsString());
        }
        return out;
    }
};

TEST_P(AsOf, ShowsTheRowsOfThenReadOnlyAndTodayBringsBackTheLiveOnes) {
    ShowDetail();
    // The moment: after the history began (now), before every change below, which the server's
    // clock dates an hour after it (a chain's times never go back, so the screen's saves follow).
    QDateTime moment = QDateTime::currentDateTime().addSecs(120);
    moment.setTime(QTime(moment.time().hour(), moment.time().minute()));
    const TDateTime then =
        dt::EncodeDateTime(moment.date().year(), moment.date().month(), moment.date().day(),
                           moment.time().hour(), moment.time().minute(), 0, 0);
    const TDateTime later(then.Val + 1.0 / 24);
    dynamic_cast<ZNmGotraDmr&>(*demo->Server).SetClock([later] { return later; });

    auto ana = demo->Ana();
    const TDateTime gone = dt::EncodeDate(2021, 1, 1), first = dt::EncodeDate(2024, 1, 1);
    const auto detailThen = Filas(zsrvtest::Detail(*ana, 2), kDetalle);
    const auto rangesThen = Filas(zsrvtest::Subdetail(*ana, 2, first), kAnos);
    const UnicodeString numConfThen = Master()->FieldByName(u"NUM_CONF")->AsString();
    ASSERT_EQ(detailThen.size(), 4u);

    // Another desktop deletes a convention date's year ranges; the clerk, the convention date.
    const DataPacket goneRanges = zsrvtest::Subdetail(*ana, 2, gone);
    Delta ranges = EmptyDelta(goneRanges);
    for (std::size_t r = 0; r < goneRanges.Rows.size(); ++r)
        ranges.Rows.push_back(DeleteRow(goneRanges, r, static_cast<int>(r + 1)));
    ASSERT_EQ(ana->AS_ApplyUpdates(u"DtsPNmGostr", ranges, 0).ErrorCount, 0);
    ChooseCompanyInTheBox(1);
    ChooseCompanyInTheBox(2); // read again
    if (W<TZNavegador>("ZNavegador1")->Button(TNavigateBtn::nbFirst)->isEnabled())
        Click("ZNavegador1", TNavigateBtn::nbFirst);
    for (int i = 0; i < 4 && Detail()->FieldByName(u"FEC_CONV")->AsDateTime() != gone; ++i)
        Click("ZNavegador1", TNavigateBtn::nbNext);
    ASSERT_EQ(Detail()->FieldByName(u"FEC_CONV")->AsDateTime(), gone);
    ASSERT_TRUE(Subdetail()->IsEmpty());
    dialogs.answer = mrYes; // "¿Eliminar el registro?"
    Click("ZNavegador1", TNavigateBtn::nbDelete);
    dialogs.answer = mrOk;
    dialogs.shown.clear();

    // And changes the master row and a year range, and adds a convention date.
    TypeIntoCell(W<TDBGrid>("DBGFrm"), "NUM_CONF", QStringLiteral("77"));
    Click("ZNvgdrFrm", TNavigateBtn::nbPost);
    ASSERT_TRUE(Detail()->Locate(u"FEC_CONV", Variant(first), 0));
    TypeIntoCell(W<TDBGrid>("DBGSubDetalle"), "FEC_FINA", QStringLiteral("29/06/2024"));
    Click("ZNavegador2", TNavigateBtn::nbPost);
    Click("ZNavegador1", TNavigateBtn::nbInsert);
    Click("ZNavegador1", TNavigateBtn::nbPost);
    ASSERT_TRUE(dialogs.shown.empty()) << ustr::ToUtf8(dialogs.shown.front());
    const auto detailNow = Filas(zsrvtest::Detail(*ana, 2), kDetalle);
    const auto rangesNow = Filas(zsrvtest::Subdetail(*ana, 2, first), kAnos);
    ASSERT_EQ(detailNow.size(), 4u);
    ASSERT_NE(detailNow, detailThen);
    ASSERT_NE(rangesNow, rangesThen);
    const std::vector<std::pair<UnicodeString, UnicodeString>> changes = {
        {u"NM_GOSTR", u"E"}, {u"NM_GOSTR", u"E"}, {u"NM_GODTR", u"E"},
        {u"NM_GOTRA", u"M"}, {u"NM_GOSTR", u"M"}, {u"NM_GODTR", u"A"}};
    ASSERT_EQ(HistoryAfter(then), changes);

    // As of the moment: the rows as they were, under the banner, nothing editable.
    W<TPageControl>("PctNmGotra")->SetActivePageIndex(0);
    SeeAt(moment);
    ASSERT_TRUE(dialogs.shown.empty()) << ustr::ToUtf8(dialogs.shown.front());
    ASSERT_TRUE(BannerShown());
    EXPECT_EQ(Banner(), QStringLiteral("Vigentes al ") + moment.toString("dd/MM/yyyy HH:mm"));
    EXPECT_EQ(Master()->RecordCount(), 1);
    EXPECT_EQ(Master()->FieldByName(u"COD_EMPR")->AsInteger(), 2);
    EXPECT_EQ(Master()->FieldByName(u"NUM_CONF")->AsString(), numConfThen);
    EXPECT_EQ(Filas(Detail(), kDetalle), detailThen);
    ASSERT_TRUE(Detail()->Locate(u"FEC_CONV", Variant(first), 0));
    EXPECT_EQ(Filas(Subdetail(), kAnos), rangesThen);
    ShowDetail();
    // The picture in the documentation (scripts/screenshot.sh).
    if (const char* shot = std::getenv("ZV_ASOF_SHOT"))
        form->grab().save(QString::fromUtf8(shot));
    ExpectNothingEditable();
    // Nor is a value of the history put back.
    W<QWidget>("DBGFrm")->setFocus();
    QTest::keyClick(W<QWidget>("DBGFrm"), Qt::Key_H, Qt::ControlModifier);
    QApplication::processEvents();
    QDialog* history = nullptr;
    for (QDialog* h : form->findChildren<QDialog*>(QStringLiteral("FrmHistorial")))
        if (h->isVisible())
            history = h;
    ASSERT_NE(history, nullptr);
    history->findChild<QTableWidget*>(QStringLiteral("TblHistorial"))->selectRow(0); // NUM_CONF
    auto* restore = history->findChild<QPushButton*>(QStringLiteral("BtnRestaurar"));
    ASSERT_TRUE(restore->isEnabled());
    QTest::mouseClick(restore, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].find(u"solo lectura"), UnicodeString::npos)
        << ustr::ToUtf8(dialogs.shown[0]);
    dialogs.shown.clear();
    history->close();
    EXPECT_EQ(Master()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Master()->FieldByName(u"NUM_CONF")->AsString(), numConfThen);
    // The navigators still move, and the year ranges follow their convention date: the one
    // deleted since has its own.
    if (W<TZNavegador>("ZNavegador1")->Button(TNavigateBtn::nbFirst)->isEnabled())
        Click("ZNavegador1", TNavigateBtn::nbFirst);
    for (int i = 0; i < 4 && Detail()->FieldByName(u"FEC_CONV")->AsDateTime() != gone; ++i)
        Click("ZNavegador1", TNavigateBtn::nbNext);
    ASSERT_EQ(Detail()->FieldByName(u"FEC_CONV")->AsDateTime(), gone);
    EXPECT_EQ(Filas(Subdetail(), kAnos), Filas(goneRanges, kAnos));
    // Nothing was written meanwhile.
    EXPECT_EQ(HistoryAfter(then), changes);
    EXPECT_EQ(Filas(zsrvtest::Detail(*ana, 2), kDetalle), detailNow);

    // Back to today: the live rows, read again, and editable.
    QTest::mouseClick(W<QPushButton>("BtnVolverHoy"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(BannerShown());
    EXPECT_EQ(Master()->FieldByName(u"NUM_CONF")->AsInteger(), 77);
    EXPECT_GT(Master()->RecordCount(), 1); // every company's row, as the live screen shows
    EXPECT_EQ(Filas(Detail(), kDetalle), detailNow);
    ASSERT_TRUE(Detail()->Locate(u"FEC_CONV", Variant(first), 0));
    EXPECT_EQ(Filas(Subdetail(), kAnos), rangesNow);
    EXPECT_TRUE(W<TZNavegador>("ZNavegador1")->Button(TNavigateBtn::nbInsert)->isEnabled());
    EXPECT_NE(W<TDBGrid>("DBGDetalle")->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(W<QWidget>("DBQbe1")->isEnabled());
    EXPECT_TRUE(dialogs.shown.empty()) << ustr::ToUtf8(dialogs.shown.front());
}

TEST_P(AsOf, AsksAboutPendingEditsFirstKeepsTheMomentAcrossCompaniesAndListsAndLooksUpWhatIsShown) {
    ShowDetail();
    // Company 3's parameters are deleted by another desktop an hour from now (the server's
    // clock); the moment shown is an hour after that.
    QDateTime soon = QDateTime::currentDateTime().addSecs(120);
    soon.setTime(QTime(soon.time().hour(), soon.time().minute()));
    const QDateTime moment = soon.addSecs(2 * 3600);
    const TDateTime later(dt::EncodeDateTime(soon.date().year(), soon.date().month(),
                                             soon.date().day(), soon.time().hour(),
                                             soon.time().minute(), 0, 0)
                              .Val +
                          1.0 / 24);
    dynamic_cast<ZNmGotraDmr&>(*demo->Server).SetClock([later] { return later; });
    auto ana = demo->Ana();
    DeleteParametersOf(*ana, 3);

    // A moment before the history began is said, and the screen stays as it is.
    SeeAt(QDateTime(QDate(2001, 1, 1), QTime(0, 0)));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].find(u"El historial de cambios comienza el"), UnicodeString::npos)
        << ustr::ToUtf8(dialogs.shown[0]);
    EXPECT_FALSE(BannerShown());
    EXPECT_FALSE(Detail()->ReadOnly());
    EXPECT_GT(Master()->RecordCount(), 1);
    dialogs.shown.clear();

    // A change typed and not saved: Cancelar keeps it as it is, Sí saves it first.
    ToDaysOfPeriodRow();
    const TDateTime conv = Detail()->FieldByName(u"FEC_CONV")->AsDateTime();
    const int before = ServerDays(conv).AsInteger();
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QStringLiteral("41"));
    ASSERT_EQ(Detail()->State(), TDataSetState::dsEdit);
    dialogs.answer = mrCancel;
    SeeAt(moment);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back(), u"¿Desea guardar los cambios?");
    EXPECT_FALSE(BannerShown());
    EXPECT_EQ(Detail()->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 41);
    EXPECT_EQ(ServerDays(conv).AsInteger(), before);
    dialogs.answer = mrYes;
    dialogs.shown.clear();
    SeeAt(moment);
    ASSERT_EQ(dialogs.shown.size(), 1u) << ustr::ToUtf8(dialogs.shown.back());
    EXPECT_EQ(ServerDays(conv).AsInteger(), 41);
    ASSERT_TRUE(BannerShown());
    ASSERT_TRUE(Detail()->Locate(u"FEC_CONV", Variant(conv), 0));
    EXPECT_EQ(Detail()->FieldByName(u"DIA_PERI")->AsInteger(), 41); // saved before the moment
    dialogs.answer = mrOk;
    dialogs.shown.clear();

    // Another company keeps the moment: one that had no parameters then shows none (and gets
    // no new row), one that had shows its own.
    ChooseCompanyInTheBox(3);
    ASSERT_TRUE(BannerShown());
    EXPECT_EQ(Banner(), QStringLiteral("Vigentes al ") + moment.toString("dd/MM/yyyy HH:mm"));
    EXPECT_EQ(Application().Tag(), 3);
    EXPECT_TRUE(Master()->Active());
    EXPECT_EQ(Master()->RecordCount(), 0);
    EXPECT_EQ(Master()->State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(W<QWidget>("PnlSinRegistro")->isVisible());
    EXPECT_TRUE(W<QLabel>("LblVigentesSinDatos")->text().contains(QStringLiteral("no tenía")));
    ChooseCompanyInTheBox(1);
    ASSERT_TRUE(BannerShown());
    EXPECT_EQ(Master()->RecordCount(), 1);
    EXPECT_EQ(Master()->FieldByName(u"COD_EMPR")->AsInteger(), 1);
    EXPECT_EQ(Filas(Detail(), kDetalle), Filas(zsrvtest::Detail(*ana, 1), kDetalle));
    EXPECT_TRUE(dialogs.shown.empty()) << ustr::ToUtf8(dialogs.shown.front());

    // The listing is the moment's.
    QTest::mouseClick(W<QToolButton>("spbPreview"), Qt::LeftButton);
    QApplication::processEvents();
    QWidget* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("ReportPreview") && w->isVisible())
            preview = w;
    ASSERT_NE(preview, nullptr) << (dialogs.shown.empty() ? std::string()
                                                          : ustr::ToUtf8(dialogs.shown.back()));
    EXPECT_EQ(preview->findChild<QDateTimeEdit*>(QStringLiteral("edtVigentes"))->dateTime(),
              moment);
    preview->close();
    QApplication::processEvents();

    // The lookup shows the classes; what is chosen is not written.
    W<TPageControl>("PctNmGotra")->SetActivePageIndex(0);
    const Variant clase = Master()->FieldByName(u"COD_TNO1")->Value();
    int rows = -1;
    WhenModal(
        [&](QWidget* lookup) {
            if (lookup->objectName() != QStringLiteral("Captura")) {
                lookup->close();
                return;
            }
            rows =
                FindControl<TDBGrid>(lookup, QStringLiteral("DBGrid1"))->DataSet()->RecordCount();
            QTest::mouseClick(lookup->findChild<QPushButton*>(QStringLiteral("BitBtnAceptar")),
                              Qt::LeftButton);
        },
        120000);
    QTest::mouseClick(W<QWidget>("ZPFCOD_TNOM"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(Master()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Master()->FieldByName(u"COD_TNO1")->Value(), clase);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].find(u"solo lectura"), UnicodeString::npos)
        << ustr::ToUtf8(dialogs.shown[0]);
    EXPECT_FALSE(form->HayCambiosPendientes());

    // Nor is anything copied from another company into the moment shown.
    dialogs.shown.clear();
    const auto company1 = Filas(zsrvtest::Detail(*ana, 1), kDetalle);
    dynamic_cast<TMenuItem*>(form->FindComponent(u"CopiarParametros1"))->Click();
    QApplication::processEvents();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].find(u"vuelva a hoy"), UnicodeString::npos)
        << ustr::ToUtf8(dialogs.shown[0]);
    for (QDialog* d : form->findChildren<QDialog*>(QStringLiteral("FrmCopiaParametros")))
        EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(Filas(zsrvtest::Detail(*ana, 1), kDetalle), company1);
}

// How often each step asks the server.
TEST_P(AsOf, SeeingAMomentAsksTwiceAnotherCompanyOrTodayOnce) {
    auto counting = std::make_shared<CountingServer>(form->DCOMCnction->AppServer());
    form->DCOMCnction->Attach(counting);
    ShowDetail();
    QDateTime moment = QDateTime::currentDateTime().addSecs(120);
    moment.setTime(QTime(moment.time().hour(), moment.time().minute()));
    counting->Forget();
    SeeAt(moment);
    ASSERT_TRUE(BannerShown());
    const int seeing = counting->Requests();
    counting->Forget();
    ChooseCompanyInTheBox(1);
    const int company = counting->Requests();
    counting->Forget();
    QTest::mouseClick(W<QPushButton>("BtnVolverHoy"), Qt::LeftButton);
    QApplication::processEvents();
    const int today = counting->Requests();
    EXPECT_TRUE(dialogs.shown.empty()) << ustr::ToUtf8(dialogs.shown.front());
    // The history, then the names of the classes its rows hold (they depend on it); a company
    // change reads its own rows as always, the rows of the moment asking nothing.
    EXPECT_LE(seeing, 2);
    EXPECT_LE(company, 1);
    EXPECT_LE(today, 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, AsOf, ::testing::ValuesIn(kAllStores),
                         [](const auto& info) { return StoreName(info.param); });

} // namespace
