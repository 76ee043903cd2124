// The change history seen from outside: `zorvan-appserver verify` after a history row was
// changed, removed or added with the database's own tool, and the client's address as the
// network endpoint saw it.
#include "appserver/e2e/e2esupport.h"
#include "appserver/tests/storeparam.h"
#include "client/remoteserver.h"

using namespace zsrvtest;
using namespace zve2e;

namespace {

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs `sql` on the database with sqlite3 or psql, as an administrator would.
void BehindTheServersBack(const TestDatabase& db, const std::string& sql) {
    const std::string uri = ustr::ToUtf8(db.Uri());
    if (db.Kind() == StoreKind::Sqlite)
        RunCommand("sqlite3 " + Quote(uri.substr(7)) + " " + Quote(sql));
    else
        RunCommand(PgBinDir() + "/psql -q -X -v ON_ERROR_STOP=1 " + Quote(uri) + " -c " +
                   Quote(sql) + " >/dev/null");
}

struct Verified {
    int Exit;
    std::string Said;
};

Verified Verify(const UnicodeString& uri) {
    const std::string command =
        BinDir() + "/zorvan-appserver verify --database " + Quote(ustr::ToUtf8(uri)) + " 2>&1";
    CommandOutcome o = RunToEnd(command);
    return {o.Exit, std::move(o.Output)};
}

struct Tampering {
    std::string Label;
    std::string Sql; // %N: a row in the middle of company 1's chain, %L: its last one
    bool Middle;     // names the middle row (else the last)
    const char* Says;
};

class VerifyHistory : public ::testing::TestWithParam<std::tuple<StoreKind, Tampering>> {};

TEST_P(VerifyHistory, NamesTheFirstRowThatDoesNotMatch) {
    const auto& [kind, c] = GetParam();
    ZV_REQUIRE_STORE(kind);
    DemoServer demo(kind, 2, 2);
    {
        auto ana = demo.Ana();
        DataPacket detail = Detail(*ana, 1);
        Delta d = EmptyDelta(detail);
        d.Rows.push_back(ModifyRow(detail, 0, {{u"ACT_USUA", Variant(UnicodeString(u"ANA"))}}));
        ASSERT_EQ(ana->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
    }
    Verified clean = Verify(demo.Uri);
    EXPECT_EQ(clean.Exit, 0) << clean.Said;
    EXPECT_NE(clean.Said.find("íntegro"), std::string::npos) << clean.Said;

    const std::int64_t last = demo.Count("SELECT MAX(NUM_HIST) FROM GN_HISTO WHERE NUM_CADE = 1");
    const std::int64_t middle = last / 2;
    std::string sql = c.Sql;
    for (auto [mark, value] : {std::pair{"%N", middle}, std::pair{"%L", last}})
        for (auto at = sql.find(mark); at != std::string::npos; at = sql.find(mark))
            sql.replace(at, 2, std::to_string(value));
    BehindTheServersBack(demo.Db, sql);

    Verified v = Verify(demo.Uri);
    EXPECT_EQ(v.Exit, 1) << v.Said;
    const std::int64_t named = c.Middle ? middle : last;
    EXPECT_NE(v.Said.find("número " + std::to_string(named) + " de la empresa 1"),
              std::string::npos)
        << v.Said;
    EXPECT_NE(v.Said.find(c.Says), std::string::npos) << v.Said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyHistory,
    ::testing::Combine(
        Stores(),
        ::testing::Values(
            Tampering{"value_changed",
                      "UPDATE GN_HISTO SET COD_USUA = 'LUIS' WHERE NUM_CADE = 1 AND NUM_HIST = %N",
                      true, "no coincide"},
            Tampering{
                "time_changed",
                "UPDATE GN_HISTO SET FEC_HIST = '2020-01-01 00:00:00.000' WHERE NUM_CADE = 1 AND "
                "NUM_HIST = %N",
                true, "no coincide"},
            Tampering{"row_removed", "DELETE FROM GN_HISTO WHERE NUM_CADE = 1 AND NUM_HIST = %N",
                      true, "Falta"},
            Tampering{"last_row_removed",
                      "DELETE FROM GN_HISTO WHERE NUM_CADE = 1 AND NUM_HIST = %L", false,
                      "fue eliminado"})),
    StoreCaseName<Tampering>);

TEST(VerifyHistory_, DatabaseWithoutHistoryIsSaidPlainly) {
    Verified v =
        Verify(u"sqlite:" + ustr::FromUtf8(SourceDir() + "/appserver/tests/fixtures/schema_v2.db"));
    EXPECT_EQ(v.Exit, 1) << v.Said;
    EXPECT_NE(v.Said.find("no tiene historial"), std::string::npos) << v.Said;
}

TEST(HistoryOverTheNetwork, KeepsTheAddressTheRequestCameFrom) {
    DemoServer demo(2, 2);
    ServerProcess server(demo.Uri);
    zclient::RemoteServerObject remote(server.Url());
    auto ana = remote.Login(u"ana", demo.AnaPassword);
    DataPacket detail = Detail(*ana, 2);
    Delta d = EmptyDelta(detail);
    d.Rows.push_back(ModifyRow(detail, 0, {{u"ACT_USUA", Variant(UnicodeString(u"ANA"))}}));
    ASSERT_EQ(ana->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0).ErrorCount, 0);
    auto c = demo.Connect();
    auto st = c->Prepare(
        "SELECT COD_USUA, DIR_CLIE FROM GN_HISTO WHERE NUM_CADE = 2 ORDER BY NUM_HIST DESC");
    ASSERT_TRUE(st->Step());
    EXPECT_EQ(st->Column(0, zsrv::ColKind::FixedChar).AsString(), u"ANA");
    EXPECT_EQ(st->Column(1, zsrv::ColKind::VarChar).AsString(), u"127.0.0.1");
}

} // namespace
