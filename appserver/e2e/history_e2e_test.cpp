// The change history seen from outside: `zorvan-appserver verify` and the server after the
// history or the tables were changed with the database's own tool, a database restored from a
// backup with its witness kept, and the client's address as the network endpoint saw it.
#include "appserver/e2e/e2esupport.h"
#include "appserver/store/store.h"
#include "appserver/tests/storeparam.h"
#include "client/remoteserver.h"
#include <mutex>

using namespace zsrvtest;
using namespace zve2e;

namespace {

// Makes one shell word of `s`. A single quote cannot be escaped inside single quotes, so each one
// closes the word, adds an escaped quote and opens it again: a'b becomes 'a'\''b'. The SQL here
// needs this for literals such as 'LUIS'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs `sql` on the database with sqlite3 or psql, as an administrator would.
void BehindTheServersBack(const TestDatabase& db, const std::string& sql) {
    // For SQLite the seven characters of "sqlite:" are cut off, which leaves the file's path.
    // RunCommand raises when the tool fails, so a statement that was refused cannot pass for a
    // change that verify overlooked.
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

Verified Verify(const UnicodeString& uri, const std::string& more = {}) {
    const std::string command = BinDir() + "/zorvan-appserver verify --database " +
                                Quote(ustr::ToUtf8(uri)) + " " + more + " 2>&1";
    CommandOutcome o = RunToEnd(command);
    return {o.Exit, std::move(o.Output)};
}

// Placeholders of a tampering's SQL and of what verify says: rows of company 1's chain.
struct ChainRows {
    std::int64_t Last, Middle;
};

std::string Fill(std::string text, const ChainRows& r) {
    const std::pair<const char*, std::int64_t> marks[] = {{"%N", r.Middle},   {"%O", r.Middle + 1},
                                                          {"%L", r.Last},     {"%M", r.Last - 1},
                                                          {"%K", r.Last - 2}, {"%A", r.Last + 1}};
    for (auto [mark, value] : marks)
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, 2, std::to_string(value));
    return text;
}

struct Tampering {
    std::string Label;
    std::string Sql;  // %N: a row in the middle of company 1's chain (%O the next), %L its last
                      // (%M, %K the two before it), %A one past it
    std::string Says; // what verify says, with the same marks
    // After the SQL, company 1's chain is hashed anew as someone without the key would: with the
    // unkeyed hash anyone can compute, or with a key of their own.
    enum { No, Unkeyed, OtherKey } Recompute = No;
};

// One change set on `company`'s parameter row through `s`; "" when it was taken, else why not.
std::string ChangeCompany(IAppServer& s, int company, int conf) {
    DataPacket master = s.AS_GetRecords(u"DtsPNmGotra", kGotraText, {});
    const int code = FieldIndex(master, u"COD_EMPR");
    for (std::size_t i = 0; i < master.Rows.size(); ++i) {
        if (master.Rows[i][static_cast<std::size_t>(code)].AsInteger() != company)
            continue;
        Delta d = EmptyDelta(master);
        d.Rows.push_back(
            ModifyRow(master, i, {{u"NUM_CONF", Variant(static_cast<std::int16_t>(conf))}}));
        try {
            const ApplyResult r = s.AS_ApplyUpdates(u"DtsPNmGotra", d, 0);
            return r.ErrorCount ? ustr::ToUtf8(r.Refused[0].Message) : std::string();
        } catch (const EServerError& e) {
            return ustr::ToUtf8(e.Message());
        }
    }
    return "no parameter row";
}

class TamperedHistory : public ::testing::TestWithParam<std::tuple<StoreKind, Tampering>> {};

// What someone who can write the database but cannot read the history's key does to it: verify
// names the company and the row, a server started on it refuses changes to that company (and
// only to it) and says so in its log, until the break is recorded; then both accept it again.
TEST_P(TamperedHistory, ShowsToVerifyAndStopsTheServerWritingThatCompany) {
    const auto& [kind, c] = GetParam();
    ZV_REQUIRE_STORE(kind);
    DemoServer demo(kind, 2, 2);
    {
        auto ana = demo.Ana();
        ASSERT_EQ(ChangeCompany(*ana, 1, 3), "");
        ASSERT_EQ(ChangeCompany(*ana, 1, 4), "");
    }
    demo.Server.reset(); // a stop: the witness sees the heads
    Verified clean = Verify(demo.Uri);
    EXPECT_EQ(clean.Exit, 0) << clean.Said;
    EXPECT_NE(clean.Said.find("íntegro"), std::string::npos) << clean.Said;

    ChainRows rows;
    rows.Last = demo.Count("SELECT MAX(NUM_HIST) FROM GN_HISTO WHERE NUM_CADE = 1");
    rows.Middle = rows.Last / 2;
    ASSERT_GE(rows.Middle, 2);
    if (!c.Sql.empty())
        BehindTheServersBack(demo.Db, Fill(c.Sql, rows));
    if (c.Recompute != Tampering::No) {
        zsrv::HistoryKey theirs;
        if (c.Recompute == Tampering::OtherKey)
            theirs.Bytes.assign(32, 0x5a);
        auto conn = demo.Connect();
        conn->BeginWrite();
        zsrv::RehashChain(*conn, 1, theirs);
        conn->Commit();
    }

    Verified v = Verify(demo.Uri);
    EXPECT_EQ(v.Exit, 1) << v.Said;
    EXPECT_NE(v.Said.find(Fill(c.Says, rows)), std::string::npos) << v.Said;
    EXPECT_EQ(v.Said.find("empresa 2"), std::string::npos) << v.Said;

    std::vector<std::string> log;
    std::mutex logged;
    zsrv::HistoryGuardOptions ho;
    ho.Log = [&](const std::string& line) {
        std::lock_guard lock(logged);
        log.push_back(line);
    };
    ZNmGotraDmr server(zsrv::OpenStore(demo.Uri), ho);
    auto ana = server.Login(u"ana", demo.AnaPassword);
    const std::string refused = ChangeCompany(*ana, 1, 5);
    const std::string says = "El historial de cambios de la empresa 1 no coincide con su testigo: ";
    EXPECT_EQ(refused.rfind(says, 0), 0u) << refused;
    EXPECT_EQ(ChangeCompany(*ana, 2, 5), "");
    {
        std::lock_guard lock(logged);
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.back().find(says), std::string::npos) << log.back();
    }

    // The break recorded, the same server takes the company's changes again.
    Verified repaired = Verify(demo.Uri, "--repair-from-witness");
    EXPECT_EQ(repaired.Exit, 0) << repaired.Said;
    EXPECT_NE(repaired.Said.find("Registrado en el historial de la empresa 1"), std::string::npos)
        << repaired.Said;
    EXPECT_EQ(ChangeCompany(*ana, 1, 6), "");
    Verified after = Verify(demo.Uri);
    EXPECT_EQ(after.Exit, 0) << after.Said;
}

const std::string kHistoCols = "NUM_CADE, NUM_HIST, FEC_HIST, COD_USUA, DIR_CLIE, NOM_TABL, "
                               "COD_EMPR, LLA_REGI, OPE_HIST, CAM_HIST, HAS_HIST";
const std::string kMoveHeadTo = "UPDATE GN_HISTC SET NUM_HIST = %A, HAS_HIST = (SELECT HAS_HIST "
                                "FROM GN_HISTO WHERE NUM_CADE = 1 AND NUM_HIST = %A) WHERE "
                                "NUM_CADE = 1";

INSTANTIATE_TEST_SUITE_P(
    Cases, TamperedHistory,
    ::testing::Combine(
        Stores(),
        ::testing::Values(
            Tampering{"value_changed",
                      "UPDATE GN_HISTO SET COD_USUA = 'LUIS' WHERE NUM_CADE = 1 AND NUM_HIST = %N",
                      "número %N de la empresa 1 no coincide con su huella"},
            Tampering{
                "time_changed",
                "UPDATE GN_HISTO SET FEC_HIST = '2020-01-01 00:00:00.000' WHERE NUM_CADE = 1 AND "
                "NUM_HIST = %N",
                "número %N de la empresa 1 no coincide con su huella"},
            Tampering{"row_removed", "DELETE FROM GN_HISTO WHERE NUM_CADE = 1 AND NUM_HIST = %N",
                      "Falta el registro de historial número %N de la empresa 1"},
            Tampering{"last_row_removed",
                      "DELETE FROM GN_HISTO WHERE NUM_CADE = 1 AND NUM_HIST = %L",
                      "número %L de la empresa 1 (el último): fue eliminado"},
            Tampering{"last_rows_removed_and_the_head_moved_back",
                      "DELETE FROM GN_HISTO WHERE NUM_CADE = 1 AND NUM_HIST >= %M; UPDATE "
                      "GN_HISTC SET NUM_HIST = %K, HAS_HIST = (SELECT HAS_HIST FROM GN_HISTO "
                      "WHERE NUM_CADE = 1 AND NUM_HIST = %K), FEC_HIST = (SELECT FEC_HIST FROM "
                      "GN_HISTO WHERE NUM_CADE = 1 AND NUM_HIST = %K) WHERE NUM_CADE = 1",
                      "Faltan 2 cambios de la empresa 1: el testigo vio su historial hasta el "
                      "registro número %L"},
            Tampering{"chain_removed_with_its_head",
                      "DELETE FROM GN_HISTO WHERE NUM_CADE = 1; DELETE FROM GN_HISTC WHERE "
                      "NUM_CADE = 1",
                      "Falta el historial de la empresa 1: el testigo vio su cadena hasta el "
                      "registro número %L"},
            Tampering{"changed_and_recomputed_without_the_key",
                      "UPDATE GN_HISTO SET CAM_HIST = 'NUM_CONF,=1,=9' WHERE NUM_CADE = 1 AND "
                      "NUM_HIST = %L",
                      "número 1 de la empresa 1 no coincide con su huella", Tampering::Unkeyed},
            Tampering{"changed_and_recomputed_with_another_key",
                      "UPDATE GN_HISTO SET CAM_HIST = 'NUM_CONF,=1,=9' WHERE NUM_CADE = 1 AND "
                      "NUM_HIST = %L",
                      "número 1 de la empresa 1 no coincide con su huella", Tampering::OtherKey},
            Tampering{"parameter_row_changed_without_history",
                      "UPDATE NM_GOTRA SET NUM_CONF = 77 WHERE COD_EMPR = 1",
                      "La fila de NM_GOTRA con llave (1) de la empresa 1 no coincide con su "
                      "último registro de historial (número %L): NUM_CONF vale 77 y el historial "
                      "dice 4"},
            Tampering{"row_added_without_history",
                      "INSERT INTO NM_GODTR (ACT_USUA, ACT_ESTA, COD_EMPR, FEC_CONV, TIP_DIAS) "
                      "VALUES ('OTRO', 'A', 1, '2031-01-01 00:00:00.000', 'F')",
                      "La fila de NM_GODTR con llave (1, 2031-01-01 00:00:00.000) de la empresa 1 "
                      "no tiene historial"},
            Tampering{"rows_reordered",
                      "UPDATE GN_HISTO SET NUM_HIST = -1 WHERE NUM_CADE = 1 AND NUM_HIST = %N; "
                      "UPDATE GN_HISTO SET NUM_HIST = %N WHERE NUM_CADE = 1 AND NUM_HIST = %O; "
                      "UPDATE GN_HISTO SET NUM_HIST = %O WHERE NUM_CADE = 1 AND NUM_HIST = -1",
                      "número %N de la empresa 1 no coincide con su huella"},
            Tampering{"row_duplicated",
                      "INSERT INTO GN_HISTO (" + kHistoCols +
                          ") SELECT NUM_CADE, %A, FEC_HIST, "
                          "COD_USUA, DIR_CLIE, NOM_TABL, COD_EMPR, LLA_REGI, OPE_HIST, CAM_HIST, "
                          "HAS_HIST FROM GN_HISTO WHERE NUM_CADE = 1 AND NUM_HIST = %L; " +
                          kMoveHeadTo,
                      "número %A de la empresa 1 no coincide con su huella"},
            Tampering{"row_forged",
                      "INSERT INTO GN_HISTO (" + kHistoCols +
                          ") VALUES (1, %A, "
                          "'2031-01-01 00:00:00.000', 'ANA', NULL, 'NM_GOTRA', 1, '=1', 'M', "
                          "'NUM_CONF,=4,=8', '" +
                          std::string(64, '0') + "'); " + kMoveHeadTo,
                      "número %A de la empresa 1 no coincide con su huella"})),
    StoreCaseName<Tampering>);

// The database restored to last night's backup, its witness kept: verify says how many changes
// since the backup each company lacks; once that is recorded the office goes on.
TEST(RestoredFromBackup, VerifySaysHowManyChangesEachCompanyLacks) {
    DemoServer demo(StoreKind::Sqlite, 3, 2);
    const std::string file = ustr::ToUtf8(demo.Uri.substr(7));
    const std::string backup = file + ".copia";
    {
        auto ana = demo.Ana();
        ASSERT_EQ(ChangeCompany(*ana, 1, 1), "");
        RunCommand("sqlite3 " + Quote(file) + " " + Quote(".backup " + backup));
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(ChangeCompany(*ana, 1, 10 + k), "");
        for (int k = 0; k < 2; ++k)
            ASSERT_EQ(ChangeCompany(*ana, 2, 20 + k), "");
    }
    demo.Server.reset();
    RunCommand("sqlite3 " + Quote(file) + " " + Quote(".restore " + backup));

    Verified v = Verify(demo.Uri);
    EXPECT_EQ(v.Exit, 1) << v.Said;
    EXPECT_NE(v.Said.find("Faltan 3 cambios de la empresa 1"), std::string::npos) << v.Said;
    EXPECT_NE(v.Said.find("Faltan 2 cambios de la empresa 2"), std::string::npos) << v.Said;
    EXPECT_NE(v.Said.find("empresa 1: 3; empresa 2: 2."), std::string::npos) << v.Said;
    EXPECT_EQ(v.Said.find("empresa 3"), std::string::npos) << v.Said;

    EXPECT_EQ(Verify(demo.Uri, "--repair-from-witness").Exit, 0);
    Verified after = Verify(demo.Uri);
    EXPECT_EQ(after.Exit, 0) << after.Said;
    EXPECT_EQ(demo.Count("SELECT COUNT(*) FROM GN_HISTO WHERE OPE_HIST = 'R' AND CAM_HIST LIKE "
                         "'%Faltan%' AND NUM_CADE IN (1, 2)"),
              2);
    ZNmGotraDmr server(zsrv::OpenStore(demo.Uri));
    auto ana = server.Login(u"ana", demo.AnaPassword);
    EXPECT_EQ(ChangeCompany(*ana, 1, 30), "");
}

// A serve process started on a chain cut back behind its back says so in its log, and the
// desktop that changes that company is told why its change was refused.
TEST(TamperedHistoryOverTheNetwork, TheDesktopAndTheLogAreTold) {
    DemoServer demo(2, 2);
    {
        auto ana = demo.Ana();
        ASSERT_EQ(ChangeCompany(*ana, 1, 3), "");
    }
    demo.Server.reset();
    const std::int64_t last = demo.Count("SELECT MAX(NUM_HIST) FROM GN_HISTO WHERE NUM_CADE = 1");
    BehindTheServersBack(demo.Db, Fill("DELETE FROM GN_HISTO WHERE NUM_CADE = 1 AND NUM_HIST = %L; "
                                       "UPDATE GN_HISTC SET NUM_HIST = %M, HAS_HIST = (SELECT "
                                       "HAS_HIST FROM GN_HISTO WHERE NUM_CADE = 1 AND NUM_HIST = "
                                       "%M) WHERE NUM_CADE = 1",
                                       {last, 0}));
    ServerProcess server(demo.Uri);
    zclient::RemoteServerObject remote(server.Url());
    auto ana = remote.Login(u"ana", demo.AnaPassword);
    const std::string says = "El historial de cambios de la empresa 1 no coincide con su testigo: "
                             "Falta 1 cambio de la empresa 1";
    const std::string refused = ChangeCompany(*ana, 1, 5);
    EXPECT_EQ(refused.rfind(says, 0), 0u) << refused;
    EXPECT_NE(server.Log().find(says), std::string::npos) << server.Log();
    EXPECT_EQ(ChangeCompany(*ana, 2, 5), "");
}

// Exit code 1 also covers a database with no history at all, so the message is what tells this
// from tampering.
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
