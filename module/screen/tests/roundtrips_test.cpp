// How often the screen asks the server for a user's action, counted on the session: the values it
// shows stay those the server holds.
#include "framework/rclientdataset.h"
#include "framework/rdcomconnection.h"
#include "framework/tests/countingserver.h"
#include "framework/znavegador.h"
#include "framework/zscmbcodigo.h"
#include "module/data/listing.h"
#include "module/screen/tests/screentest.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/tests/guiapp.h"
#include <QPushButton>
#include <QToolButton>

using namespace zsrvtest;

namespace {

class RoundTrips : public Screen {
protected:
    void SetUp() override {
        Screen::SetUp();
        counting = std::make_shared<CountingServer>(form->DCOMCnction->AppServer());
        form->DCOMCnction->Attach(counting);
    }
    std::shared_ptr<CountingServer> counting;
};

// A company change, from the company box or by a move to the next master row (one row per
// company: its detail goes with what follows the company): at most `most` requests, and the
// screen shows what the server holds for company 3.
struct CompanyWayCase {
    const char* name;
    const char* widget; // where the Down key goes
    int most;
};

class CompanyWay : public RoundTrips, public ::testing::WithParamInterface<CompanyWayCase> {};

TEST_P(CompanyWay, AsksAtMostSoManyTimesAndShowsWhatTheServerHolds) {
    Show();
    QWidget* w = W(GetParam().widget);
    ASSERT_NE(w, nullptr);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.shown.empty());
    ASSERT_EQ(Application().Tag(), 3);
    EXPECT_LE(counting->Requests(), GetParam().most);

    auto other = demo->Ana();
    TDataSet* master = form->dtsFrm->DataSet();
    EXPECT_EQ(master->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    const DataPacket names = other->AS_GetRecords(
        u"DtsPNmTNomi",
        u"SELECT NOM_TNOM\r\n  FROM NM_TNOMI\r\n WHERE COD_EMPR = :E AND COD_TNOM = :C\r\n",
        {{u"E", TFieldType::ftSmallint, TParamType::ptUnknown, Variant(std::int16_t{3})},
         {u"C", TFieldType::ftSmallint, TParamType::ptUnknown,
          Variant(static_cast<std::int16_t>(master->FieldByName(u"COD_TNO1")->AsInteger()))}});
    ASSERT_EQ(names.Rows.size(), 1u);
    EXPECT_EQ(master->FieldByName(u"DtfNmbTNomi1")->AsString(), names.Rows[0][0].AsString());

    const DataPacket detail = zsrvtest::Detail(*other, 3);
    ASSERT_FALSE(detail.Rows.empty());
    EXPECT_EQ(Detail()->RecordCount(), static_cast<int>(detail.Rows.size()));
    EXPECT_EQ(Detail()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    const TDateTime conv = Detail()->FieldByName(u"FEC_CONV")->AsDateTime();
    EXPECT_EQ(Subdetail()->RecordCount(),
              static_cast<int>(zsrvtest::Subdetail(*other, 3, conv).Rows.size()));
    EXPECT_EQ(Subdetail()->FieldByName(u"FEC_CONV")->AsDateTime(), conv);
    auto* empresa = dynamic_cast<TDataSet*>(InDataModule(u"QryGnEmpre"));
    ASSERT_NE(empresa, nullptr);
    EXPECT_EQ(empresa->FieldByName(u"COD_EMPR")->AsInteger(), 3);
}

INSTANTIATE_TEST_SUITE_P(Ways, CompanyWay,
                         ::testing::Values(CompanyWayCase{"CompanyBox", "cmbEmpresa", 1},
                                           CompanyWayCase{"MasterMove", "DBGFrm", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The other actions of a clerk, one request each, whatever their datasets' texts say: the
// fetches go together because the datasets declare what follows their rows, not because
// anything lists the texts.
class OneRequest : public RoundTrips {
protected:
    // The next action starts from nothing asked.
    void Between() {
        QApplication::processEvents();
        counting->Forget();
    }
    void ExpectSubdetailAsTheServerHoldsIt() {
        const int company = Detail()->FieldByName(u"COD_EMPR")->AsInteger();
        const TDateTime conv = Detail()->FieldByName(u"FEC_CONV")->AsDateTime();
        ASSERT_TRUE(Subdetail()->Active());
        EXPECT_EQ(Subdetail()->RecordCount(),
                  static_cast<int>(zsrvtest::Subdetail(*demo->Ana(), company, conv).Rows.size()));
        if (!Subdetail()->IsEmpty()) {
            EXPECT_EQ(Subdetail()->FieldByName(u"FEC_CONV")->AsDateTime(), conv);
        }
    }
};

TEST_F(OneRequest, MovingTheDetailReadsItsYearRangesInOne) {
    ShowDetail();
    Between();
    W("DBGDetalle")->setFocus();
    QTest::keyClick(W("DBGDetalle"), Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(Detail()->RecNo(), 2);
    EXPECT_EQ(counting->Requests(), 1);
    ExpectSubdetailAsTheServerHoldsIt();
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(OneRequest, TheLookupReadsItsFieldsAndItsClassesInOne) {
    Show();
    Between();
    int listed = -1;
    WhenModal([&listed](QWidget* w) {
        auto* c =
            dynamic_cast<TClientDataSet*>(dynamic_cast<TComponent*>(w)->FindComponent(u"CdsTmp"));
        listed = c ? c->RecordCount() : -1;
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("BitBtn2")), Qt::LeftButton);
    });
    QTest::mouseClick(W("ZPField2"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(counting->Requests(), 1);
    EXPECT_GT(listed, 0); // the classes of company 2, listed as the dialog showed
}

TEST_F(OneRequest, SavingAConventionDateAppliesAndReadsItsYearRangesAgainInOne) {
    ShowDetail();
    ToDaysOfPeriodRow();
    const TDateTime conv = Detail()->FieldByName(u"FEC_CONV")->AsDateTime();
    const int days = Detail()->FieldByName(u"DIA_PERI")->AsInteger() == 23 ? 24 : 23;
    TypeIntoCell(W<TDBGrid>("DBGDetalle"), "DIA_PERI", QString::number(days));
    Between();
    Click("ZNavegador1", TNavigateBtn::nbPost);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(counting->Requests(), 1);
    EXPECT_EQ(ServerDays(conv), Variant(static_cast<std::int16_t>(days)));
    EXPECT_EQ(Detail()->State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(form->HayCambiosPendientes());
    ExpectSubdetailAsTheServerHoldsIt();
}

// The listing over links of each length, each request taking that long on the listing's clock:
// over a slow one the listing shows its progress, and lets the window paint, between its reads.
// What it prints is still read in one request.
class ListingOverALink : public OneRequest, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override {
        if (auto* listing = dynamic_cast<TListingReport*>(InDataModule(u"frxRNmGotra")))
            listing->Report().SetClock({});
        counting->OnRequest = nullptr;
        OneRequest::TearDown();
    }
    std::int64_t now = 0;
};

TEST_P(ListingOverALink, ReadsWhatItPrintsInOne) {
    Show();
    auto* listing = dynamic_cast<TListingReport*>(InDataModule(u"frxRNmGotra"));
    ASSERT_NE(listing, nullptr);
    listing->Report().SetClock([this] { return now; });
    counting->OnRequest = [this, ms = GetParam()] { now += ms; };
    Between();
    const QWidgetList before = QApplication::topLevelWidgets();
    QTest::mouseClick(W("spbPreview"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(counting->Requests(), 1);
    EXPECT_FALSE(listing->Report().Prepared().Pages.empty());
    int previews = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!before.contains(top) && top->isVisible()) {
            ++previews;
            top->close();
        }
    EXPECT_EQ(previews, 1);
}

INSTANTIATE_TEST_SUITE_P(RoundTrip, ListingOverALink, ::testing::Values(0, 40, 100),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

// Other texts for the detail and the year ranges (columns named, conditions the other way
// round): the move to the next company still reads them in one request, with their rows.
TEST_F(OneRequest, ADatasetsNewCommandTextStillGoesInOneRequest) {
    Show();
    auto* detail = dynamic_cast<RClientDataSet*>(InDataModule(u"QryNmGodtr"));
    auto* ranges = dynamic_cast<RClientDataSet*>(InDataModule(u"QryNmGostr"));
    ASSERT_NE(detail, nullptr);
    ASSERT_NE(ranges, nullptr);
    detail->SetSQL(
        {u"SELECT *", u"  FROM NM_GODTR", u" WHERE COD_EMPR = :COD_EMPR", u" ORDER BY FEC_CONV"});
    ranges->SetSQL(
        {u"SELECT *", u"  FROM NM_GOSTR", u" WHERE FEC_CONV = :FEC_CONV AND COD_EMPR = :COD_EMPR"});
    Between();
    W("DBGFrm")->setFocus();
    QTest::keyClick(W("DBGFrm"), Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.shown.empty());
    ASSERT_EQ(Application().Tag(), 3);
    EXPECT_EQ(counting->Requests(), 1);
    EXPECT_EQ(Detail()->FieldByName(u"COD_EMPR")->AsInteger(), 3);
    EXPECT_EQ(Detail()->RecordCount(),
              static_cast<int>(zsrvtest::Detail(*demo->Ana(), 3).Rows.size()));
    ExpectSubdetailAsTheServerHoldsIt();
}

// A new master row for the company shown, which has its row already: it is refused before it is
// made, with nothing asked of the server. The master stays on the company's row, whose detail and
// year ranges stay as read, and nothing reached the database.
TEST_F(RoundTrips, ASecondMasterRowOfTheCompanyIsRefusedWithNothingAsked) {
    Show();
    TDataSet* master = form->dtsFrm->DataSet();
    ASSERT_EQ(master->FieldByName(u"COD_EMPR")->AsInteger(), 2);
    const std::int64_t masterRows = demo->Count("SELECT COUNT(*) FROM NM_GOTRA");
    counting->Forget();
    QToolButton* insert = W<TZNavegador>("ZNvgdrFrm")->Button(TNavigateBtn::nbInsert);
    ASSERT_TRUE(insert->isEnabled());
    QTest::mouseClick(insert, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(dialogs.shown, std::vector<UnicodeString>{u"La empresa 2 ya tiene parámetros"});
    EXPECT_EQ(counting->Requests(), 0);
    EXPECT_EQ(master->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(master->FieldByName(u"COD_EMPR")->AsInteger(), 2);
    EXPECT_EQ(Application().Tag(), 2);

    auto other = demo->Ana();
    const DataPacket detail = zsrvtest::Detail(*other, 2);
    EXPECT_EQ(Detail()->RecordCount(), static_cast<int>(detail.Rows.size()));
    EXPECT_EQ(Detail()->RecNo(), 1);
    EXPECT_EQ(
        Detail()->FieldByName(u"FEC_CONV")->AsDateTime(),
        detail.Rows[0][static_cast<std::size_t>(FieldIndex(detail, u"FEC_CONV"))].AsDateTime());
    const TDateTime conv = Detail()->FieldByName(u"FEC_CONV")->AsDateTime();
    EXPECT_EQ(Subdetail()->RecordCount(),
              static_cast<int>(zsrvtest::Subdetail(*other, 2, conv).Rows.size()));
    EXPECT_EQ(Subdetail()->FieldByName(u"FEC_CONV")->AsDateTime(), conv);
    EXPECT_EQ(demo->Count("SELECT COUNT(*) FROM NM_GOTRA"), masterRows);
    EXPECT_FALSE(form->HayCambiosPendientes());
}

} // namespace
