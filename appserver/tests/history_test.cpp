// The change history: what each applied row writes, that refused and rolled-back change sets
// write nothing, that it is read only and per company, that its chain holds under writers at
// once, and that an older database gets its history started once, from its rows.
#include "appserver/clientaddress.h"
#include "appserver/commatext.h"
#include "appserver/history.h"
#include "appserver/historykey.h"
#include "appserver/store/demodata.h"
#include "appserver/store/schema.h"
#include "appserver/tests/storeparam.h"
#include "appserver/witness.h"
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace zsrvtest;

namespace {

// One GN_HISTO row with its comma texts already split. Changes runs in triples of column name,
// value before and value after. A value carries a leading "=", and an empty item means there was
// none, so a created row gives ACT_USUA, "", "=ANA". Key holds only values, with the same "=" and
// no column names.
struct HistRow {
    std::int64_t Number;
    TDateTime When;
    Variant User, Address, Table, Company;
    std::vector<UnicodeString> Key, Changes;
    UnicodeString Operation;
};

// The rows of company 1's chain after number `after`.
std::vector<HistRow> HistoryAfter(DemoServer& demo, std::int64_t after) {
    auto c = demo.Connect();
    // The order by NUM_HIST lets the tests address rows by position: index 0 is the first row
    // written after the given number.
    auto st = c->Prepare("SELECT NUM_HIST, FEC_HIST, COD_USUA, DIR_CLIE, NOM_TABL, COD_EMPR, "
                         "LLA_REGI, OPE_HIST, CAM_HIST FROM GN_HISTO WHERE NUM_CADE = 1 AND "
                         "NUM_HIST > " +
                         std::to_string(after) + " ORDER BY NUM_HIST");
    std::vector<HistRow> out;
    while (st->Step()) {
        using K = zsrv::ColKind;
        // These initialisers follow the member order of HistRow, not the column order of the
        // query: the changes (column 8) come before the operation (column 7). Adding or moving a
        // member means reordering this list too.
        HistRow r{st->Column(0, K::Integer).AsInt64(),
                  st->Column(1, K::DateTime).AsDateTime(),
                  st->Column(2, K::FixedChar),
                  st->Column(3, K::VarChar),
                  st->Column(4, K::VarChar),
                  st->Column(5, K::SmallInt),
                  zsrv::SplitCommaText(st->Column(6, K::VarChar).AsString()),
                  zsrv::SplitCommaText(st->Column(8, K::VarChar).AsString()),
                  st->Column(7, K::FixedChar).AsString()};
        out.push_back(std::move(r));
    }
    return out;
}

// The number of the last row of a company's chain.
std::int64_t LastNumber(DemoServer& demo, int company = 1) {
    // COALESCE turns the NULL that MAX gives for an empty chain into 0, so the result can be used
    // as a starting point whether or not the chain has rows.
    return demo.Count("SELECT COALESCE(MAX(NUM_HIST), 0) FROM GN_HISTO WHERE NUM_CADE = " +
                      std::to_string(company));
}

void ExpectIntact(DemoServer& demo) {
    auto c = demo.Connect();
    zsrv::HistoryCheck check = VerifyWithKey(*c);
    EXPECT_TRUE(check.Intact()) << Said(check);
}

// Gives each test a fresh two-company database and a clock that the test sets by assigning now_.
class History : public EachStore {
protected:
    void SetUp() override {
        EachStore::SetUp();
        // A skip raised in the base SetUp returns only from that function, so without this check
        // the body would go on to build a server for a store that is not there.
        if (IsSkipped())
            return;
        demo_ = std::make_unique<DemoServer>(Kind(), 2, 4);
        // The lambda reads now_ at each call, so a later assignment takes effect at once. It
        // captures the fixture, which owns the server and so outlives its use of the clock. The
        // reference cast throws if the server object is of another class.
        dynamic_cast<ZNmGotraDmr&>(*demo_->Server).SetClock([this] { return now_; });
    }
    std::unique_ptr<DemoServer> demo_;
    // Past the demo rows' initial history, which has the system's time.
    TDateTime now_ = dt::EncodeDateTime(2031, 3, 31, 18, 0, 0, 0);
};

// Sends an insert and a modification in one change set and a delete in a second, then compares the
// three history rows in full, including the time and client address of each set.
TEST_P(History, AppliedRowsSayWhenWhoFromWhereAndWhatChanged) {
    auto ana = demo_->Ana();
    // The demo rows already have history of their own; counting from the last number leaves it
    // out.
    const std::int64_t start = LastNumber(*demo_);
    DataPacket detail = Detail(*ana, 1);
    const TDateTime conv = dt::EncodeDate(2030, 1, 1);
    // Column 6 is DIA_PERI. Its value is kept here as the "before" side expected in the second
    // history row.
    const Variant oldDays = detail.Rows[1][6];
    Delta d = EmptyDelta(detail);
    d.Rows.push_back(InsertRow(detail,
                               {{u"ACT_USUA", T(u"ANA")},
                                {u"ACT_ESTA", T(u"A")},
                                {u"COD_EMPR", S(1)},
                                {u"FEC_CONV", Variant(conv)},
                                {u"TIP_DIAS", T(u"F")}},
                               1));
    d.Rows.push_back(ModifyRow(detail, 1, {{u"DIA_PERI", S(10)}}, 2));
    {
        // The address applies only inside this block. The delete further down runs outside it,
        // which is why its history row is expected to have a null address.
        const zsrv::ClientAddressScope from("192.0.2.7");
        ASSERT_EQ(ana->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
    }
    // Both rows of the first change set must carry this time. The clock is then moved on, so a row
    // stamped with the wrong set's time would show.
    const TDateTime first = now_;
    now_ = dt::EncodeDateTime(2031, 4, 2, 9, 15, 30, 250);
    DataPacket after = Detail(*ana, 1);
    Delta del = EmptyDelta(after);
    // The new row's position in the refetched packet is not assumed: it is found by its date in
    // column 4, and the assertion below makes sure exactly one row matched.
    for (std::size_t i = 0; i < after.Rows.size(); ++i)
        if (after.Rows[i][4].AsDateTime() == conv)
            del.Rows.push_back(DeleteRow(after, i, 3));
    ASSERT_EQ(del.Rows.size(), 1u);
    ASSERT_EQ(ana->AS_ApplyUpdates(u"DtsPNmGodtr", del, 0).ErrorCount, 0);

    const auto rows = HistoryAfter(*demo_, start);
    ASSERT_EQ(rows.size(), 3u);
    // The key of the inserted row, company 1 and its FEC_CONV date. The delete must give the same
    // key, so that both entries can be tied to one row.
    const std::vector<UnicodeString> key = {u"=1", u"=2030-01-01 00:00:00.000"};
    // created: every value written, nothing before
    EXPECT_EQ(rows[0].Operation, u"A");
    EXPECT_EQ(rows[0].When, first);
    EXPECT_EQ(rows[0].User.AsString(), u"ANA");
    EXPECT_EQ(rows[0].Address.AsString(), u"192.0.2.7");
    EXPECT_EQ(rows[0].Table.AsString(), u"NM_GODTR");
    EXPECT_EQ(rows[0].Company.AsInteger(), 1);
    EXPECT_EQ(rows[0].Key, key);
    EXPECT_EQ(rows[0].Changes,
              (std::vector<UnicodeString>{u"ACT_USUA", u"", u"=ANA", u"ACT_ESTA", u"", u"=A",
                                          u"COD_EMPR", u"", u"=1", u"FEC_CONV", u"",
                                          u"=2030-01-01 00:00:00.000", u"TIP_DIAS", u"", u"=F"}));
    // modified: only the changed column, from what it was to what it is
    EXPECT_EQ(rows[1].Operation, u"M");
    EXPECT_EQ(rows[1].When, first);
    // The date of this demo row is not a constant of the test, so the expected text is made with
    // HistoryValueText from the packet fetched before the change.
    EXPECT_EQ(rows[1].Key,
              (std::vector<UnicodeString>{
                  u"=1", zsrv::HistoryValueText(detail.Rows[1][4], zsrv::ColKind::DateTime)}));
    EXPECT_EQ(rows[1].Changes,
              (std::vector<UnicodeString>{
                  u"DIA_PERI", zsrv::HistoryValueText(oldDays, zsrv::ColKind::SmallInt), u"=10"}));
    // deleted: every value it had, nothing after; no address in process
    EXPECT_EQ(rows[2].Operation, u"E");
    EXPECT_EQ(rows[2].When, now_);
    // A missing address is stored as null, not as an empty text.
    EXPECT_TRUE(rows[2].Address.IsNull());
    EXPECT_EQ(rows[2].Key, key);
    // The mirror of the insert: the same five columns in the same order, with the value in the
    // second place of each triple and the third place empty.
    EXPECT_EQ(rows[2].Changes, (std::vector<UnicodeString>{u"ACT_USUA", u"=ANA", u"", u"ACT_ESTA",
                                                           u"=A", u"", u"COD_EMPR", u"=1", u"",
                                                           u"FEC_CONV", u"=2030-01-01 00:00:00.000",
                                                           u"", u"TIP_DIAS", u"=F", u""}));
    ExpectIntact(*demo_);
}

// The first edit is stamped 2031-03-31 18:00; the clock then reads 2031-03-01. The second entry
// must repeat the first one's time instead of taking the earlier one.
TEST_P(History, TimesNeverGoBackEvenWhenTheClockDoes) {
    auto ana = demo_->Ana();
    const std::int64_t start = LastNumber(*demo_);
    for (int days : {11, 12}) {
        // Fetched again in each round, because the second edit needs the value the first one left
        // as its original; with the old packet it would be refused as stale.
        DataPacket detail = Detail(*ana, 1);
        Delta d = EmptyDelta(detail);
        d.Rows.push_back(ModifyRow(detail, 1, {{u"DIA_PERI", S(days)}}));
        ASSERT_EQ(ana->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
        now_ = dt::EncodeDateTime(2031, 3, 1, 0, 0, 0, 0); // the clock put back a month
    }
    const auto rows = HistoryAfter(*demo_, start);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].When, rows[0].When);
}

// The chain cut back behind a running server's back, its head moved to match: the server's next
// change to that company finds the head behind the one it left, and refuses it.
TEST_P(History, ARunningServerRefusesACompanyWhoseChainWasCutBehindItsBack) {
    auto ana = demo_->Ana();
    for (int days : {11, 12}) {
        for (int company : {1, 2}) {
            DataPacket detail = Detail(*ana, company);
            Delta d = EmptyDelta(detail);
            d.Rows.push_back(ModifyRow(detail, 0, {{u"DIA_PERI", S(days)}}));
            ASSERT_EQ(ana->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
        }
    }
    const std::int64_t last = LastNumber(*demo_);
    {
        auto c = demo_->Connect();
        c->BeginWrite();
        c->Execute("DELETE FROM GN_HISTO WHERE NUM_CADE = 1 AND NUM_HIST = " +
                   std::to_string(last));
        c->Execute("UPDATE GN_HISTC SET NUM_HIST = " + std::to_string(last - 1) +
                   ", HAS_HIST = (SELECT HAS_HIST FROM GN_HISTO WHERE NUM_CADE = 1 AND NUM_HIST "
                   "= " +
                   std::to_string(last - 1) + ") WHERE NUM_CADE = 1");
        c->Commit();
    }
    for (int company : {1, 2}) {
        DataPacket detail = Detail(*ana, company);
        Delta d = EmptyDelta(detail);
        d.Rows.push_back(ModifyRow(detail, 0, {{u"DIA_PERI", S(13)}}));
        if (company == 1) {
            try {
                ana->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0);
                ADD_FAILURE() << "the change was taken";
            } catch (const EServerError& e) {
                EXPECT_EQ(e.Message().rfind(u"El historial de cambios de la empresa 1 no coincide "
                                            u"con su testigo: su cadena llega al registro número " +
                                                ustr::IntToStr(last - 1),
                                            0),
                          0u)
                    << ustr::ToUtf8(e.Message());
            }
            EXPECT_EQ(LastNumber(*demo_), last - 1);
        } else {
            EXPECT_EQ(ana->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, History, Stores(), StoreOnlyName);

// The key: made owner-only beside the witnesses; a server does not start without it, with
// another database's key, or with a key others may read.
TEST(HistoryKey, AServerStartsOnlyWithTheDatabasesOwnOwnerOnlyKey) {
    DemoServer demo(StoreKind::Sqlite, 1, 1);
    const std::string file = zsrv::DefaultHistoryKeyFile();
    EXPECT_EQ(file, TestConfigHome() + "/zorvan/historial.clave");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto refuses = [&](const std::string& keyFile, const char* says) {
        try {
            ZNmGotraDmr server(demo.Store, {keyFile, {}, {}, {}});
            ADD_FAILURE() << "started with " << keyFile;
        } catch (const EServerError& e) {
            EXPECT_NE(ustr::ToUtf8(e.Message()).find(says), std::string::npos)
                << ustr::ToUtf8(e.Message());
        }
    };
    TempDir elsewhere;
    refuses(elsewhere.Path() + "/historial.clave", "Falta la clave del historial");
    zsrv::ReadOrMakeHistoryKey(elsewhere.Path() + "/otra.clave");
    refuses(elsewhere.Path() + "/otra.clave", "no es la de esta base de datos");
    ::chmod(file.c_str(), 0640);
    refuses(file, "la pueden leer otros usuarios");
    ::chmod(file.c_str(), 0600);
    ZNmGotraDmr server(demo.Store);
}

// While there are changes the witness sees each company's head within its interval, not only at
// the stop.
TEST(HistoryWitness, SeesTheHeadsWhileThereAreChanges) {
    DemoServer demo(StoreKind::Sqlite, 2, 2);
    zsrv::HistoryGuardOptions o;
    o.WitnessEvery = std::chrono::milliseconds(20);
    std::mutex m;
    std::condition_variable witnessed;
    int writes = 0;
    o.Witnessed = [&] {
        std::lock_guard lock(m);
        ++writes;
        witnessed.notify_all();
    };
    ZNmGotraDmr server(demo.Store, o);
    auto ana = server.Login(u"ana", demo.AnaPassword);
    DataPacket detail = Detail(*ana, 2);
    Delta d = EmptyDelta(detail);
    d.Rows.push_back(ModifyRow(detail, 0, {{u"DIA_PERI", S(17)}}));
    ASSERT_EQ(ana->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
    const std::int64_t head = LastNumber(demo, 2);
    // Each write of the flusher is looked at once it is done; the bound only ends a test that
    // fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::int64_t seen = 0;
    std::unique_lock lock(m);
    for (int looked = 0; seen != head;) {
        if (!witnessed.wait_until(lock, deadline, [&] { return writes > looked; }))
            break;
        looked = writes;
        lock.unlock();
        const auto heads = zsrv::ReadWitness(server.History().WitnessFile());
        auto at = heads.find(2);
        seen = at == heads.end() ? 0 : at->second.Number;
        lock.lock();
    }
    lock.unlock();
    EXPECT_EQ(seen, head);
}

struct RefusalCase {
    std::string Label;
    int BadRows; // stale modifications after one good one (0: the bad one alone)
    bool WithGoodRow;
    std::int32_t MaxErrors;
    std::size_t Written; // history rows the change set leaves
};

// Runs each refusal case on each store. A case holds the shape of the change set and the error
// limit, and Written is the number of history rows that must remain.
class HistoryOfRefusals : public ::testing::TestWithParam<std::tuple<StoreKind, RefusalCase>> {};

TEST_P(HistoryOfRefusals, OnlyRowsOfAKeptChangeSetLeaveHistory) {
    const auto& [kind, c] = GetParam();
    ZV_REQUIRE_STORE(kind);
    DemoServer demo(kind, 2, 4);
    auto ana = demo.Ana();
    const std::int64_t start = LastNumber(demo);
    DataPacket detail = Detail(*ana, 1);
    Delta d = EmptyDelta(detail);
    // The good row goes first, so it has already been applied when a bad one is refused. An undone
    // set must therefore take back a history row and not merely avoid writing one.
    if (c.WithGoodRow)
        d.Rows.push_back(ModifyRow(detail, 1, {{u"DIA_PERI", S(10)}}, 1));
    // The bad rows start at index 2, clear of the good row at index 1: two of them use rows 2 and
    // 3, so each refusal stems from its own stale original.
    for (int k = 0; k < c.BadRows; ++k) {
        // An original that is not what the database holds: someone else changed the row.
        DeltaRow bad =
            ModifyRow(detail, 2 + static_cast<std::size_t>(k), {{u"ACT_USUA", T(u"ANA")}}, 2 + k);
        // Only the original value is falsified; the new value is a plausible one. The row is
        // refused because the stored row does not match OTRO.
        bad.OldValues[0] = T(u"OTRO");
        d.Rows.push_back(std::move(bad));
    }
    ApplyResult r = ana->AS_ApplyUpdates(u"DtsPNmGodtr", d, c.MaxErrors);
    // Refused rows are counted even when the whole set is undone: two bad rows against a limit of
    // 1 still report 2.
    EXPECT_EQ(r.ErrorCount, c.BadRows);
    const auto rows = HistoryAfter(demo, start);
    ASSERT_EQ(rows.size(), c.Written);
    // Written is 0 or 1, and only with 1 is there a row to look at. It must be the good row's
    // entry, the one that changed DIA_PERI.
    if (c.Written) {
        EXPECT_EQ(rows[0].Changes[0], u"DIA_PERI");
    }
    ExpectIntact(demo);
}

// A set is kept as long as its refusals do not exceed MaxErrors. With a limit of 0 one refusal
// undoes it, with 1 two refusals do, and with 2 two refusals still leave the good row and its one
// history entry. A limit of -1 keeps the set as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryOfRefusals,
    ::testing::Combine(Stores(),
                       ::testing::Values(RefusalCase{"one_refused_row", 1, false, 0, 0},
                                         RefusalCase{"first_refusal_undoes_the_set", 1, true, 0, 0},
                                         RefusalCase{"refusals_past_the_limit", 2, true, 1, 0},
                                         RefusalCase{"refusal_within_the_limit", 1, true, -1, 1},
                                         RefusalCase{"refusals_up_to_the_limit", 2, true, 2, 1})),
    StoreCaseName<RefusalCase>);

using HistoryRights = EachStore;

// Ana's session covers both companies and Luis's only company 1, so comparing their packets shows
// the filter at work. The second half tries to change the history, and to read it through other
// providers.
TEST_P(HistoryRights, ReadOnlyThroughItsProviderAndOnlyOfTheSessionsCompanies) {
    DemoServer demo(Kind(), 2, 2);
    auto ana = demo.Ana(), luis = demo.Luis();
    DataPacket all = ana->AS_GetRecords(u"DtsPGnHisto", u"", {});
    DataPacket own = luis->AS_GetRecords(u"DtsPGnHisto", u"", {});
    const int company = FieldIndex(all, u"COD_EMPR");
    // Without this an empty packet would pass both the size comparison and the loop below.
    ASSERT_FALSE(own.Rows.empty());
    EXPECT_LT(own.Rows.size(), all.Rows.size());
    for (const auto& row : own.Rows)
        EXPECT_EQ(row[static_cast<std::size_t>(company)].AsInteger(), 1);
    // Newest first: by time, and within a company's chain by number.
    const auto when = static_cast<std::size_t>(FieldIndex(all, u"FEC_HIST")),
               chain = static_cast<std::size_t>(FieldIndex(all, u"NUM_CADE")),
               number = static_cast<std::size_t>(FieldIndex(all, u"NUM_HIST"));
    // Maps each chain to the number last seen in it while the packet is walked from newest to
    // oldest.
    std::map<std::int64_t, std::int64_t> lastOfChain;
    for (std::size_t i = 0; i < all.Rows.size(); ++i) {
        const auto& row = all.Rows[i];
        // Equal times are allowed, since several entries may carry the same time.
        if (i) {
            EXPECT_LE(row[when].AsDateTime(), all.Rows[i - 1][when].AsDateTime());
        }
        // For the first row of a chain try_emplace stores its number and there is nothing to
        // compare. For later rows exchange stores the new number and returns the one before, so
        // numbers 9, 8, 7 pass as 8 < 9 and 7 < 8, while a repeated number fails.
        auto [at, first] = lastOfChain.try_emplace(row[chain].AsInt64(), row[number].AsInt64());
        if (!first) {
            EXPECT_LT(row[number].AsInt64(), std::exchange(at->second, row[number].AsInt64()));
        }
    }
    // Both chains must have turned up, or the ordering check would have covered one company only.
    EXPECT_EQ(lastOfChain.size(), 2u);
    // Another company's history, asked for by name, comes back empty.
    DataPacket other =
        luis->AS_GetRecords(u"DtsPGnHisto", u"SELECT * FROM GN_HISTO WHERE COD_EMPR = :COD_EMPR",
                            {Param(u"COD_EMPR", S(2))});
    // The request is not refused: it succeeds with no rows, although company 2 does have history.
    EXPECT_TRUE(other.Rows.empty());

    // Taken before the forbidden calls, and compared after them to show that none of them added or
    // removed an entry.
    const std::int64_t before = demo.Count("SELECT COUNT(*) FROM GN_HISTO");
    Delta d = EmptyDelta(all);
    d.Rows.push_back(DeleteRow(all, 0));
    EXPECT_THROW(ana->AS_ApplyUpdates(u"DtsPGnHisto", d, 0), EServerError);
    // Providers that accept a query text must not become a way round the history's own provider,
    // even for Ana, who sees both companies.
    for (const char16_t* provider : {u"DtsPTemporal", u"DtsPNmGodtr"})
        EXPECT_THROW(ana->AS_GetRecords(provider, u"SELECT * FROM GN_HISTO", {}), EServerError);
    EXPECT_EQ(demo.Count("SELECT COUNT(*) FROM GN_HISTO"), before);
    ExpectIntact(demo);
}

// Writers at once on one database, two on each company: each company's chain numbered without
// gaps, and intact, also to a verification made while they write.
TEST_P(HistoryRights, WritersAtOnceKeepTheirCompanysChain) {
    DemoServer demo(Kind(), 2, 4);
    const std::int64_t start[] = {LastNumber(demo, 1), LastNumber(demo, 2)};
    constexpr int kWriters = 4, kEdits = 8;
    std::vector<std::thread> writers;
    std::atomic<int> refused{0};
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            auto s = demo.Ana();
            for (int k = 0; k < kEdits; ++k) {
                DataPacket detail = Detail(*s, 1 + w % 2);
                Delta d = EmptyDelta(detail);
                d.Rows.push_back(ModifyRow(
                    detail, static_cast<std::size_t>(w / 2),
                    {{u"ACT_USUA", Variant(u"W" + ustr::IntToStr(w) + u"E" + ustr::IntToStr(k))}}));
                try {
                    refused += s->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount;
                } catch (const EServerError&) {
                    ++refused;
                }
            }
        });
    // A verification while they write finds the chains whole each time.
    std::atomic<bool> writing{true};
    std::vector<std::string> alarms;
    std::thread verifier([&] {
        auto c = demo.Connect();
        while (writing) {
            zsrv::HistoryCheck check = VerifyWithKey(*c);
            if (!check.Intact())
                alarms.push_back(Said(check));
        }
    });
    for (auto& t : writers)
        t.join();
    writing = false;
    verifier.join();
    EXPECT_TRUE(alarms.empty()) << alarms.front();
    EXPECT_EQ(refused.load(), 0);
    for (int company : {1, 2}) {
        EXPECT_EQ(LastNumber(demo, company) - start[company - 1], kWriters / 2 * kEdits);
        EXPECT_EQ(
            demo.Count("SELECT COUNT(*) FROM GN_HISTO WHERE NUM_CADE = " + std::to_string(company)),
            LastNumber(demo, company));
    }
    ExpectIntact(demo);
}

// One change set that touches two companies writes on both chains, each row on its company's.
TEST_P(HistoryRights, AChangeSetOfTwoCompaniesWritesOnEachChain) {
    DemoServer demo(Kind(), 2, 2);
    auto ana = demo.Ana();
    const std::int64_t start[] = {LastNumber(demo, 1), LastNumber(demo, 2)};
    DataPacket master = ana->AS_GetRecords(u"DtsPNmGotra", kGotraText, {});
    ASSERT_EQ(master.Rows.size(), 2u);
    Delta d = EmptyDelta(master);
    // One row for each company, sent in the same delta, so a single transaction has to extend two
    // chains.
    for (std::size_t i = 0; i < 2; ++i)
        d.Rows.push_back(ModifyRow(master, i, {{u"ACT_USUA", T(u"DOS")}}, static_cast<int>(i) + 1));
    ASSERT_EQ(ana->AS_ApplyUpdates(u"DtsPNmGotra", d, 0).ErrorCount, 0);
    // Asking for both NUM_CADE and COD_EMPR catches swapped entries: each chain would have grown
    // by one, but this count would be 0.
    for (int company : {1, 2})
        EXPECT_EQ(
            demo.Count("SELECT COUNT(*) FROM GN_HISTO WHERE NUM_CADE = " + std::to_string(company) +
                       " AND COD_EMPR = " + std::to_string(company) + " AND NUM_HIST > " +
                       std::to_string(start[company - 1])),
            1);
    ExpectIntact(demo);
}

INSTANTIATE_TEST_SUITE_P(Stores, HistoryRights, Stores(), StoreOnlyName);

using HistoryUpgrade = EachStore;

// A database made before the history existed (the SQLite one is a file kept from then; the
// PostgreSQL one is built as that version built it) gets its history at the first start, from
// the rows it holds, once.
TEST_P(HistoryUpgrade, OlderDatabaseStartsItsHistoryFromItsRowsOnce) {
    TestDatabase db(Kind());
    zsrv::StoreOptions create;
    create.Create = true;
    if (Kind() == StoreKind::Sqlite) {
        std::filesystem::copy_file(ZV_SOURCE_DIR "/appserver/tests/fixtures/schema_v2.db",
                                   ustr::ToUtf8(db.Uri().substr(7)));
    } else {
        auto c = zsrv::OpenStore(db.Uri(), create)->Connect();
        c->BeginWrite();
        zsrv::MigrateSchema(*c, 2);
        zsrv::DemoOptions o;
        o.Companies = 2;
        o.Cost = zsrv::PasswordCost::Minimal();
        o.Users.push_back({u"ana", u"ANA", u"A", ustr::FromUtf8(RandomPassword()), {}});
        zsrv::FillDemoData(*c, o);
        c->Commit();
    }
    auto store = zsrv::OpenStore(db.Uri());
    auto count = [&](const std::string& sql) {
        auto c = store->Connect();
        auto st = c->Prepare(sql);
        st->Step();
        return st->Column(0, zsrv::ColKind::Integer).AsInt64();
    };
    {
        auto c = store->Connect();
        ASSERT_EQ(zsrv::ReadSchemaVersion(*c), 2);
        EXPECT_FALSE(c->TableExists("GN_HISTO"));
    }
    const std::int64_t rows =
        count("SELECT COUNT(*) FROM NM_GOTRA") + count("SELECT COUNT(*) FROM NM_GODTR") +
        count("SELECT COUNT(*) FROM NM_GOSTR") + count("SELECT COUNT(*) FROM GN_NOTAS");
    ASSERT_GT(rows, 0);
    // Two servers starting at once on it: one brings it up to date, the other waits for that and
    // finds nothing left to do; a later start changes nothing either.
    std::atomic<int> refused{0};
    std::vector<std::thread> starts;
    for (int k = 0; k < 2; ++k)
        starts.emplace_back([&] {
            try {
                ZNmGotraDmr server(store);
            } catch (const std::exception&) {
                ++refused;
            }
        });
    for (auto& t : starts)
        t.join();
    EXPECT_EQ(refused.load(), 0);
    for (int start = 0; start < 2; ++start) {
        if (start)
            ZNmGotraDmr again(store);
        EXPECT_EQ(count("SELECT COUNT(*) FROM GN_HISTO WHERE OPE_HIST = 'I'"), rows);
        EXPECT_EQ(count("SELECT COUNT(*) FROM GN_HISTO"), rows);
    }
    auto c = store->Connect();
    EXPECT_EQ(zsrv::ReadSchemaVersion(*c), zsrv::kSchemaVersion);
    EXPECT_TRUE(VerifyWithKey(*c).Intact());
    // The initial entry of a row holds its values as they were.
    auto st = c->Prepare("SELECT CAM_HIST FROM GN_HISTO WHERE NOM_TABL = 'NM_GOTRA' AND "
                         "COD_EMPR = 2");
    ASSERT_TRUE(st->Step());
    const auto changes = zsrv::SplitCommaText(st->Column(0, zsrv::ColKind::VarChar).AsString());
    auto at = std::find(changes.begin(), changes.end(), u"FEC_MINI");
    ASSERT_NE(at, changes.end());
    EXPECT_EQ(at[2], u"=2000-01-01 00:00:00.000");
}

INSTANTIATE_TEST_SUITE_P(Stores, HistoryUpgrade, Stores(), StoreOnlyName);

// A database of schema 4, its history one chain for all companies: on SQLite a file kept from
// then (3 companies, initial history only); on PostgreSQL built as that version built it, with
// that file's history rows. `tamper` runs on it before the test opens it.
std::shared_ptr<zsrv::IStore> OneChainDatabase(const TestDatabase& db, const std::string& tamper) {
    const std::string fixture = ZV_SOURCE_DIR "/appserver/tests/fixtures/schema_v4.db";
    if (db.Kind() == StoreKind::Sqlite) {
        std::filesystem::copy_file(fixture, ustr::ToUtf8(db.Uri().substr(7)));
    } else {
        zsrv::StoreOptions create;
        create.Create = true;
        auto c = zsrv::OpenStore(db.Uri(), create)->Connect();
        auto old = zsrv::OpenStore(u"sqlite:" + ustr::FromUtf8(fixture))->Connect();
        c->BeginWrite();
        // Migrates only to version 2; the tables that version 4 has besides are created by hand
        // below, because the current definition of GN_HISTO already has a chain column.
        zsrv::MigrateSchema(*c, 2);
        zsrv::DemoOptions o;
        o.Companies = 3;
        o.Cost = zsrv::PasswordCost::Minimal();
        o.Users.push_back({u"ana", u"ANA", u"A", ustr::FromUtf8(RandomPassword()), {}});
        zsrv::FillDemoData(*c, o);
        // A copy, so the changes below do not touch the shared table definition. Erasing the first
        // column moves the others down by one, so the key and the company column have to be set
        // again: the key becomes the new column 0 alone, one numbering for all companies.
        zsrv::TableDef histo = zsrv::TableNamed("GN_HISTO");
        histo.Columns.erase(histo.Columns.begin()); // no NUM_CADE
        histo.Key = {0};
        histo.CompanyColumn = histo.Find(std::string_view("COD_EMPR"));
        c->Execute(zsrv::CreateTableSql(*c, histo));
        for (const char* t : {"GN_HISTC", "GN_USEST"})
            c->Execute(zsrv::CreateTableSql(*c, zsrv::TableNamed(t)));
        // The cast gives both pointers the same type, which the braced list needs. GN_HISTC is
        // copied along with the history rows.
        for (const zsrv::TableDef* t :
             {static_cast<const zsrv::TableDef*>(&histo), &zsrv::TableNamed("GN_HISTC")}) {
            std::string cols, marks;
            std::vector<zsrv::ColKind> kinds;
            // Names the columns in both statements, so the copy does not depend on their physical
            // order in either database. Placeholders count from 1, while Bind further down counts
            // from 0.
            for (std::size_t i = 0; i < t->Columns.size(); ++i) {
                cols += (i ? ", " : "") + t->Columns[i].Name;
                marks += (i ? ", " : "") + c->Dialect().Placeholder(static_cast<int>(i) + 1);
                kinds.push_back(t->Columns[i].Kind);
            }
            auto from = old->Prepare("SELECT " + cols + " FROM " + t->Name);
            auto to =
                c->Prepare("INSERT INTO " + t->Name + " (" + cols + ") VALUES (" + marks + ")");
            while (from->Step()) {
                PacketRow row;
                from->ReadRow(kinds.data(), static_cast<int>(kinds.size()), row);
                for (std::size_t i = 0; i < row.size(); ++i)
                    to->Bind(static_cast<int>(i), row[i]);
                // Stepping to the end carries out the insert, and Reset makes the prepared
                // statement ready for the next row.
                while (to->Step()) {
                }
                to->Reset();
            }
        }
        // The migration left the version at 2. Without this the server would run the steps from
        // there on tables that already exist.
        c->Execute("UPDATE GN_VERSI SET NUM_VERS = 4");
        c->Commit();
    }
    auto store = zsrv::OpenStore(db.Uri());
    // Runs as plain SQL in its own transaction, past the server, so the change leaves no history
    // entry.
    if (!tamper.empty()) {
        auto c = store->Connect();
        c->BeginWrite();
        c->Execute(tamper);
        c->Commit();
    }
    return store;
}

// Meant for aggregate queries, which give one row even on an empty table; that is why the result
// of Step is not checked.
std::int64_t Count(zsrv::IStoreConnection& c, const std::string& sql) {
    auto st = c.Prepare(sql);
    st->Step();
    return st->Column(0, zsrv::ColKind::Integer).AsInt64();
}

// What the history tells, in its order, of one company: table, key, operation and changes.
std::vector<std::string> Told(zsrv::IStoreConnection& c, const std::string& where,
                              const std::string& order) {
    // Leaves out the number, which the new chaining changes, so texts taken before and after the
    // upgrade can be compared directly. The order is a parameter because the caller decides what
    // the rows follow.
    auto st = c.Prepare("SELECT NOM_TABL, LLA_REGI, OPE_HIST, CAM_HIST FROM GN_HISTO WHERE " +
                        where + " ORDER BY " + order);
    std::vector<std::string> out;
    while (st->Step()) {
        std::string r;
        for (int i = 0; i < 4; ++i)
            r += ustr::ToUtf8(st->Column(i, zsrv::ColKind::VarChar).AsString()) + "|";
        out.push_back(std::move(r));
    }
    return out;
}

// The one chain of an older schema is checked, then its rows are chained per company, in the
// same order, once; a chain broken behind the server's back stops the upgrade, changing nothing.
TEST_P(HistoryUpgrade, OneChainOfAnOlderSchemaIsCheckedThenChainedPerCompany) {
    TestDatabase db(Kind());
    auto store = OneChainDatabase(db, "");
    std::vector<std::string> before[3];
    std::int64_t rows = 0;
    {
        auto c = store->Connect();
        ASSERT_EQ(zsrv::ReadSchemaVersion(*c), 4);
        EXPECT_TRUE(zsrv::VerifyHistory(*c).Intact());
        for (int company = 1; company <= 3; ++company) {
            before[company - 1] = Told(*c, "COD_EMPR = " + std::to_string(company), "NUM_HIST");
            rows += static_cast<std::int64_t>(before[company - 1].size());
        }
        ASSERT_GT(before[2].size(), 0u);
    }
    for (int start = 0; start < 2; ++start)
        ZNmGotraDmr server(store);
    auto c = store->Connect();
    EXPECT_EQ(zsrv::ReadSchemaVersion(*c), zsrv::kSchemaVersion);
    zsrv::HistoryCheck check = VerifyWithKey(*c);
    EXPECT_TRUE(check.Intact()) << Said(check);
    EXPECT_EQ(check.Rows, rows);
    // Keyed now: the hash anyone can compute, or another key, does not verify them.
    for (const zsrv::HistoryKey& other : {zsrv::HistoryKey{std::vector<unsigned char>(32, 1)}}) {
        zsrv::VerifyOptions o;
        o.Key = &other;
        EXPECT_FALSE(zsrv::VerifyHistory(*c, o).Intact());
    }
    for (int company = 1; company <= 3; ++company) {
        const std::string chain = "NUM_CADE = " + std::to_string(company);
        EXPECT_EQ(Told(*c, chain, "NUM_HIST"), before[company - 1]) << company;
        EXPECT_EQ(Count(*c, "SELECT MIN(NUM_HIST) FROM GN_HISTO WHERE " + chain), 1);
        EXPECT_EQ(Count(*c, "SELECT MAX(NUM_HIST) FROM GN_HISTO WHERE " + chain),
                  static_cast<std::int64_t>(before[company - 1].size()));
    }
    // The next change goes on at the end of its company's chain.
    c->BeginWrite();
    zsrv::HistoryEntry e;
    e.Table = &zsrv::TableNamed("NM_GOTRA");
    e.Company = S(2);
    e.Key = {S(2)};
    zsrv::WriteHistory(*c, {e}, zsrv::ChangeOrigin{}, TestHistoryKey());
    c->Commit();
    EXPECT_EQ(Count(*c, "SELECT MAX(NUM_HIST) FROM GN_HISTO WHERE NUM_CADE = 2"),
              static_cast<std::int64_t>(before[1].size()) + 1);
    // (the table row is as it was: the entry above changed nothing, so replaying it agrees)
    check = VerifyWithKey(*c);
    EXPECT_TRUE(check.Intact()) << Said(check);
}

TEST_P(HistoryUpgrade, ABrokenChainStopsTheUpgradeAndChangesNothing) {
    TestDatabase db(Kind());
    auto store = OneChainDatabase(db, "UPDATE GN_HISTO SET COD_USUA = 'LUIS' WHERE NUM_HIST = 40");
    const std::int64_t rows = Count(*store->Connect(), "SELECT COUNT(*) FROM GN_HISTO");
    try {
        ZNmGotraDmr server(store);
        ADD_FAILURE() << "the server started on a broken chain";
    } catch (const std::exception& e) {
        const std::string said = e.what();
        EXPECT_NE(said.find("No se puede actualizar el historial"), std::string::npos) << said;
        EXPECT_NE(said.find("número 40 no coincide"), std::string::npos) << said;
    }
    auto c = store->Connect();
    EXPECT_EQ(zsrv::ReadSchemaVersion(*c), 4);
    EXPECT_EQ(Count(*c, "SELECT COUNT(*) FROM GN_HISTO"), rows);
    EXPECT_EQ(Count(*c, "SELECT COUNT(*) FROM GN_HISTO WHERE COD_USUA = 'LUIS'"), 1);
    zsrv::HistoryCheck check = zsrv::VerifyHistory(*c);
    ASSERT_FALSE(check.Intact());
    EXPECT_EQ(check.Findings[0].Row, 40);
}

} // namespace
