// The logs of several datasets applied together (TClientDataSet::ApplyUpdatesTogether): one
// transaction on the server for the master, detail and subdetail rows, all or nothing, in
// process and over HTTP, on both stores; the database and the history checked after each.
#include "appserver/commatext.h"
#include "appserver/rpc/tests/loopbackserver.h"
#include "appserver/store/store.h"
#include "appserver/tests/storeparam.h"
#include "client/remoteserver.h"
#include "platform/data/clientdataset.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/data/tests/forwardingserver.h"
#include <gtest/gtest.h>
#include <set>

using namespace zsrvtest;

namespace {

// One combination to run the tests under: which store holds the data, and whether the session is
// reached over HTTP or in process.
struct Way {
    StoreKind Store;
    bool Http;
};

// Serves both as the test name's suffix and in failure messages. Test names take letters, digits
// and underscores, so the parts are joined with "_".
std::string NameOf(const Way& w) {
    return StoreName(w.Store) + (w.Http ? "_http" : "_local");
}
std::string WayName(const ::testing::TestParamInfo<Way>& info) {
    return NameOf(info.param);
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Way;
// without it a failure would print the raw bytes.
void PrintTo(const Way& w, std::ostream* os) {
    *os << NameOf(w);
}

// One history row of company 1: its table, time, user, operation.
struct Hist {
    std::string Table;
    double When;
    std::string User;
    std::string Operation;
};

// Gives each test a demo server of its own and three open datasets on one session: master, detail
// and year ranges. Tests change the datasets, apply them, and then read the database directly, so
// that what the client believes is checked against what was stored.
class ApplyTogether : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override {
        ZV_REQUIRE_STORE(GetParam().Store);
        demo_ = std::make_unique<DemoServer>(GetParam().Store, 2, 2);
        // The endpoint wraps the same server object that the in-process way uses, so the checks
        // through demo_ see the same data either way.
        if (GetParam().Http) {
            zrpc::RpcServerOptions o;
            o.Threads = 1;
            endpoint_ = std::make_unique<zrpc::test::LoopbackServer>(*demo_->Server, o);
            remote_ = std::make_unique<zclient::RemoteServerObject>(endpoint_->Url());
            session_ = remote_->Login(u"ana", demo_->AnaPassword);
        } else {
            session_ = demo_->Ana();
        }
        master_.SetProviderName(u"DtsPNmGotra");
        master_.SetCommandText(kGotraText);
        detail_.SetProviderName(u"DtsPNmGodtr");
        detail_.SetCommandText(kGodtrText);
        detail_.Params().CreateParam(TFieldType::ftSmallint, u"COD_EMPR", TParamType::ptInput);
        detail_.ParamByName(u"COD_EMPR")->SetAsSmallInt(1);
        years_.SetProviderName(u"DtsPNmGostr");
        years_.SetCommandText(kGostrText);
        years_.Params().CreateParam(TFieldType::ftSmallint, u"COD_EMPR", TParamType::ptInput);
        years_.Params().CreateParam(TFieldType::ftDateTime, u"FEC_CONV", TParamType::ptInput);
        // The years are fetched for the convention date that Edit adds later, so its new ranges
        // belong to this dataset's company and date.
        years_.ParamByName(u"COD_EMPR")->SetAsSmallInt(1);
        years_.ParamByName(u"FEC_CONV")->SetAsDateTime(kConv);
        for (TClientDataSet* ds : {&master_, &detail_, &years_}) {
            ds->SetRemoteServer(session_);
            ds->Open();
        }
        // Taken after everything is open, as the baseline: tests look at the history rows numbered
        // above it.
        start_ = Last();
    }

    // Gives 0 when the history has no rows, since MAX alone would be null.
    std::int64_t Last() const {
        return demo_->Count("SELECT COALESCE(MAX(NUM_HIST), 0) FROM GN_HISTO WHERE NUM_CADE = 1");
    }
    // Reads through a connection of its own, ordered by number, so the vector follows the order of
    // writing. Trailing blanks are trimmed so that plain comparisons such as "ANA" hold.
    std::vector<Hist> HistoryAfter(std::int64_t after) const {
        auto c = demo_->Connect();
        auto st = c->Prepare("SELECT NOM_TABL, FEC_HIST, COD_USUA, OPE_HIST FROM GN_HISTO WHERE "
                             "NUM_CADE = 1 AND NUM_HIST > " +
                             std::to_string(after) + " ORDER BY NUM_HIST");
        std::vector<Hist> out;
        using K = zsrv::ColKind;
        while (st->Step())
            out.push_back({ustr::ToUtf8(ustr::TrimRight(st->Column(0, K::VarChar).AsString())),
                           st->Column(1, K::DateTime).AsDateTime().Val,
                           ustr::ToUtf8(ustr::TrimRight(st->Column(2, K::FixedChar).AsString())),
                           ustr::ToUtf8(st->Column(3, K::FixedChar).AsString())});
        return out;
    }
    void ExpectIntact() const {
        auto c = demo_->Connect();
        zsrv::HistoryCheck check = VerifyWithKey(*c);
        EXPECT_TRUE(check.Intact()) << Said(check);
    }

    // On company 1: the master's NUM_CONF changed, a new convention date and two year ranges
    // under it (the ranges need the date: the order of the sets matters), the second range
    // running from `secondFrom`.
    void Edit(TDateTime secondFrom) {
        master_.First();
        // A failed ASSERT leaves this helper but not the test that called it, so the test would go
        // on with the edit missing.
        ASSERT_EQ(master_.FieldByName(u"COD_EMPR")->AsInteger(), 1);
        master_.Edit();
        master_.FieldByName(u"NUM_CONF")->SetAsInteger(7);
        master_.Post();
        detail_.Append();
        Stamp(detail_);
        detail_.FieldByName(u"COD_EMPR")->SetAsInteger(1);
        detail_.FieldByName(u"FEC_CONV")->SetAsDateTime(kConv);
        detail_.FieldByName(u"TIP_DIAS")->SetAsString(u"F");
        detail_.Post();
        // With 1 July 2030 as `secondFrom` the ranges meet without overlapping: January to June,
        // July to December. With 1 February 2031 the second starts after its own end, 31 December
        // 2030.
        const std::pair<TDateTime, TDateTime> ranges[] = {
            {kConv, dt::EncodeDate(2030, 6, 30)}, {secondFrom, dt::EncodeDate(2030, 12, 31)}};
        for (const auto& [from, to] : ranges) {
            years_.Append();
            Stamp(years_);
            years_.FieldByName(u"COD_EMPR")->SetAsInteger(1);
            years_.FieldByName(u"FEC_CONV")->SetAsDateTime(kConv);
            years_.FieldByName(u"ANO_PARA")->SetAsInteger(2030);
            years_.FieldByName(u"FEC_INIC")->SetAsDateTime(from);
            years_.FieldByName(u"FEC_FINA")->SetAsDateTime(to);
            years_.Post();
        }
    }
    // Fixed values, so the rows are the same on each run. ACT_ESTA goes in as "A", which lets a
    // test tell it from the "S" that the database puts there.
    static void Stamp(TClientDataSet& ds) {
        ds.FieldByName(u"ACT_USUA")->SetAsString(u"ANA");
        ds.FieldByName(u"ACT_HORA")->SetAsDateTime(dt::EncodeDateTime(2030, 1, 2, 9, 0, 0, 0));
        ds.FieldByName(u"ACT_ESTA")->SetAsString(u"A");
    }
    // Asks the database, not the dataset. Edit writes 7, so 7 here means that the master's change
    // was kept.
    std::int64_t Conf() const {
        return demo_->Count("SELECT NUM_CONF FROM NM_GOTRA WHERE COD_EMPR = 1");
    }
    // Counts company 1's rows dated 2030 or later, the ones Edit adds. The date is spelled by
    // store because SQLite has no TIMESTAMP literal.
    std::int64_t Rows(const std::string& table) const {
        return demo_->Count(
            "SELECT COUNT(*) FROM " + table + " WHERE COD_EMPR = 1 AND FEC_CONV >= " +
            (GetParam().Store == StoreKind::Sqlite ? "'2030-01-01'" : "TIMESTAMP '2030-01-01'"));
    }

    const TDateTime kConv = dt::EncodeDate(2030, 1, 1);
    // Members are destroyed from last to first: the datasets and the session go before the remote
    // object, the endpoint and the server they depend on. Keep this order.
    std::unique_ptr<DemoServer> demo_;
    std::unique_ptr<zrpc::test::LoopbackServer> endpoint_;
    std::unique_ptr<zclient::RemoteServerObject> remote_;
    std::shared_ptr<IAppServer> session_;
    TClientDataSet master_, detail_, years_;
    std::int64_t start_ = 0;
};

TEST_P(ApplyTogether, KeepsEveryRowInOneChangeSetOfTheUser) {
    Edit(dt::EncodeDate(2030, 7, 1));
    std::vector<std::string> fired;
    // The handlers hold `fired` by reference and stay attached for the later call too, so the
    // vector must live as long as the test uses the datasets.
    for (TClientDataSet* ds : {&master_, &detail_, &years_}) {
        ds->BeforeApplyUpdates = [&](TClientDataSet* s, Variant&) {
            fired.push_back("before " + ustr::ToUtf8(s->ProviderName()));
        };
        ds->AfterApplyUpdates = [&](TClientDataSet* s, Variant&) {
            fired.push_back("after " + ustr::ToUtf8(s->ProviderName()) +
                            (s->ChangeCount() == 0 ? " empty" : " pending"));
        };
    }
    const TApplyTogetherResult r =
        TClientDataSet::ApplyUpdatesTogether({&master_, &detail_, &years_});
    EXPECT_TRUE(r.Committed);
    EXPECT_EQ(r.RefusedIn, nullptr);
    // All the "before" events come ahead of the first "after", and each log is already empty when
    // its "after" runs.
    EXPECT_EQ(fired,
              (std::vector<std::string>{"before DtsPNmGotra", "before DtsPNmGodtr",
                                        "before DtsPNmGostr", "after DtsPNmGotra empty",
                                        "after DtsPNmGodtr empty", "after DtsPNmGostr empty"}));
    EXPECT_EQ(Conf(), 7);
    EXPECT_EQ(Rows("NM_GODTR"), 1);
    EXPECT_EQ(Rows("NM_GOSTR"), 2);
    const std::vector<Hist> h = HistoryAfter(start_);
    ASSERT_EQ(h.size(), 4u);
    // The history follows the order of the datasets in the call: one changed master row, one added
    // date, two added ranges.
    const std::vector<std::string> tables = {"NM_GOTRA", "NM_GODTR", "NM_GOSTR", "NM_GOSTR"};
    const std::vector<std::string> ops = {"M", "A", "A", "A"};
    for (std::size_t i = 0; i < h.size(); ++i) {
        EXPECT_EQ(h[i].Table, tables[i]) << i;
        EXPECT_EQ(h[i].Operation, ops[i]) << i;
        EXPECT_EQ(h[i].User, "ANA") << i;
        EXPECT_EQ(h[i].When, h[0].When) << i; // one change set, one moment
    }
    ExpectIntact();
    // Nothing left to send: a second call sends nothing and writes nothing.
    EXPECT_TRUE(TClientDataSet::ApplyUpdatesTogether({&master_, &detail_, &years_}).Committed);
    // The 4 rows are those of the first call: 1 master, 1 detail and 2 years.
    EXPECT_EQ(Last(), start_ + 4);
}

// The database marks every convention date it is sent (StoreMarksDetails): once applied, the new
// one holds the mark in the dataset as in the database, and its next change finds it.
TEST_P(ApplyTogether, TheRowsComeBackAsTheDatabaseHoldsThem) {
    demo_->StoreMarksDetails();
    Edit(dt::EncodeDate(2030, 7, 1));
    ASSERT_TRUE(TClientDataSet::ApplyUpdatesTogether({&master_, &detail_, &years_}).Committed);
    ASSERT_TRUE(detail_.Locate(u"FEC_CONV", Variant(kConv), 0));
    // Stamp put "A" in this field, so "S" can only have come back from the server.
    EXPECT_EQ(detail_.FieldByName(u"ACT_ESTA")->AsString(), u"S");
    // Read anew through another session. Each row the dataset holds must equal a stored row in
    // every field, not just in the marked one.
    const DataPacket stored = Detail(*demo_->Ana(), 1);
    for (const PacketRow& row : detail_.Data().Rows)
        EXPECT_NE(std::find(stored.Rows.begin(), stored.Rows.end(), row), stored.Rows.end());
    detail_.Edit();
    detail_.FieldByName(u"TIP_DIAS")->SetAsString(u"D");
    detail_.FieldByName(u"DIA_PERI")->SetAsInteger(15);
    detail_.Post();
    EXPECT_TRUE(TClientDataSet::ApplyUpdatesTogether({&master_, &detail_, &years_}).Committed);
    EXPECT_EQ(detail_.ChangeCount(), 0);
}

TEST_P(ApplyTogether, OneRefusedRowKeepsNothingAndNamesTheRow) {
    // The second range starts after it ends: the server refuses that row, the last one sent.
    Edit(dt::EncodeDate(2031, 2, 1));
    const TApplyTogetherResult r =
        TClientDataSet::ApplyUpdatesTogether({&master_, &detail_, &years_});
    EXPECT_FALSE(r.Committed);
    EXPECT_EQ(r.RefusedIn, &years_);
    EXPECT_EQ(r.Refused.Kind, TUpdateKind::ukInsert);
    EXPECT_NE(ustr::ToUtf8(r.Refused.Message).find("posterior"), std::string::npos)
        << ustr::ToUtf8(r.Refused.Message);
    // The refused log is still whole, so it can be compared with the answer: entry 1 is the second
    // range, and its Id must be the one reported.
    const Delta sent = years_.GetDelta();
    ASSERT_EQ(sent.Rows.size(), 2u);
    EXPECT_EQ(r.Refused.Id, sent.Rows[1].Id);
    // Nothing written, nothing in the history, every change still pending.
    EXPECT_NE(Conf(), 7);
    EXPECT_EQ(Rows("NM_GODTR"), 0);
    EXPECT_EQ(Rows("NM_GOSTR"), 0);
    EXPECT_EQ(Last(), start_);
    ExpectIntact();
    // The counts are those that Edit left, also for the two datasets whose rows were not the
    // refused ones.
    EXPECT_EQ(master_.ChangeCount(), 1);
    EXPECT_EQ(detail_.ChangeCount(), 1);
    EXPECT_EQ(years_.ChangeCount(), 2);

    // Mended on screen, the same logs go through.
    years_.Last();
    // The cursor is on the second range, added last. Its new start, 1 July 2030, comes before its
    // end and right after the first range.
    years_.Edit();
    years_.FieldByName(u"FEC_INIC")->SetAsDateTime(dt::EncodeDate(2030, 7, 1));
    years_.Post();
    EXPECT_TRUE(TClientDataSet::ApplyUpdatesTogether({&master_, &detail_, &years_}).Committed);
    EXPECT_EQ(Rows("NM_GOSTR"), 2);
    // The mended row was still a pending insert, so it adds one history row and not two: again 1 +
    // 1 + 2 = 4.
    EXPECT_EQ(Last(), start_ + 4);
    ExpectIntact();
}

TEST_P(ApplyTogether, ARowOfACompanyWithoutRightsRefusesTheWhole) {
    // Luis may open company 1 only: a master row of company 2 is refused, and the edit of
    // company 1 that goes first with it is not kept.
    session_ = GetParam().Http ? remote_->Login(u"luis", demo_->LuisPassword) : demo_->Luis();
    TClientDataSet other;
    other.SetProviderName(u"DtsPNmGotra");
    other.SetCommandText(kGotraText);
    other.SetRemoteServer(session_);
    other.Open();
    // Luis's fetch brings a single row, so the row of company 2 has to be made by hand.
    ASSERT_EQ(other.RecordCount(), 1);
    // A copy of his own row with the company code changed to 2, so that the other fields hold
    // plausible values.
    DataPacket rows = other.Data();
    rows.Rows[0][static_cast<std::size_t>(FieldIndex(rows, u"COD_EMPR"))] =
        Variant(static_cast<std::int16_t>(2));
    TClientDataSet foreign;
    foreign.SetProviderName(u"DtsPNmGotra");
    foreign.SetRemoteServer(session_);
    // The dataset gets the fields and no rows; the row appended next is then a pending insert.
    foreign.SetData(DataPacket{rows.Fields, {}});
    foreign.Append();
    for (std::size_t i = 0; i < rows.Fields.size(); ++i)
        foreign.FieldByName(rows.Fields[i].Name)->SetValue(rows.Rows[0][i]);
    foreign.Post();
    other.Edit();
    other.FieldByName(u"NUM_CONF")->SetAsInteger(7);
    other.Post();
    // The permitted edit goes first, so finding its value absent from the database shows that the
    // refusal undid it as well.
    const TApplyTogetherResult r = TClientDataSet::ApplyUpdatesTogether({&other, &foreign});
    EXPECT_FALSE(r.Committed);
    EXPECT_EQ(r.RefusedIn, &foreign);
    EXPECT_NE(Conf(), 7);
    EXPECT_EQ(Last(), start_);
    EXPECT_EQ(other.ChangeCount(), 1);
}

// Each test above runs four times, once for each pairing of the two stores with the two ways of
// reaching the server.
INSTANTIATE_TEST_SUITE_P(Ways, ApplyTogether,
                         ::testing::Values(Way{StoreKind::Sqlite, false},
                                           Way{StoreKind::Sqlite, true},
                                           Way{StoreKind::Postgres, false},
                                           Way{StoreKind::Postgres, true}),
                         WayName);

TEST(ApplyTogetherShape, ASessionThatCannotSaysSoAndTheLogsStay) {
    DemoServer demo(StoreKind::Sqlite, 1, 1);
    // A session of the interface's own default: it applies one provider at a time only.
    struct OneAtATime : ForwardingServer {
        using ForwardingServer::ForwardingServer;
        // Naming IAppServer calls the interface's own version directly, past whatever
        // ForwardingServer does with the call.
        std::vector<ApplyResult> AS_ApplyUpdatesAll(const std::vector<ProviderDelta>& d) override {
            return IAppServer::AS_ApplyUpdatesAll(d);
        }
    };
    auto s = std::make_shared<OneAtATime>(demo.Ana());
    TClientDataSet ds;
    ds.SetProviderName(u"DtsPNmGotra");
    ds.SetCommandText(kGotraText);
    ds.SetRemoteServer(s);
    ds.Open();
    ds.Edit();
    ds.FieldByName(u"NUM_CONF")->SetAsInteger(7);
    ds.Post();
    // The call must fail openly instead of falling back to separate transactions, and the pending
    // change must survive it.
    EXPECT_THROW(TClientDataSet::ApplyUpdatesTogether({&ds}), EServerError);
    EXPECT_EQ(ds.ChangeCount(), 1);
}

} // namespace
