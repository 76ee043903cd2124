// Faults under a working client: the server killed in the middle of an apply, the database gone
// away and back. The client always gets a clear error, keeps its change log and applies again.
#include "appserver/e2e/e2esupport.h"
#include "appserver/store/demodata.h"
#include "appserver/tests/storeparam.h"
#include "client/remoteserver.h"
#include "platform/data/clientdataset.h"
#include <thread>

using namespace zsrvtest;
using namespace zve2e;

namespace {

// Waits up to `limit` for `done`; false when it never came.
template <class F> bool Eventually(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of zero. A call to `done` is not interrupted, so a slow one can stretch the wait past
    // the limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Returns the text of a std::exception thrown by `f`, or an empty string when `f` returns
// normally. The kill test runs it inside a std::thread, where an escaping exception would
// terminate the whole test program.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST(ServerKilled, InTheMiddleOfALargeApplyTheDatabaseKeepsNoneAndTheClientAppliesAgain) {
    ZV_REQUIRE_STORE(StoreKind::Postgres);
    DemoServer demo(StoreKind::Postgres, 1, 2);
    // Both processes serve the same database: `a` is killed during the apply, and `b` later takes
    // the same change log.
    ServerProcess a(demo.Uri), b(demo.Uri);
    zclient::RemoteServerObject toA(a.Url());
    TClientDataSet subdetail;
    subdetail.SetProviderName(u"DtsPNmGostr");
    subdetail.SetCommandText(kGostrText);
    const TDateTime conv = dt::EncodeDate(2024, 1, 1);
    subdetail.Params()
        .CreateParam(TFieldType::ftSmallint, u"COD_EMPR", TParamType::ptInput)
        ->SetAsSmallInt(1);
    subdetail.Params()
        .CreateParam(TFieldType::ftDateTime, u"FEC_CONV", TParamType::ptInput)
        ->SetValue(Variant(conv));
    subdetail.SetRemoteServer(toA.Login(u"ana", demo.AnaPassword));
    subdetail.Open();
    const int rows = 4000;
    for (int i = 0; i < rows; ++i) {
        subdetail.Append();
        subdetail.FieldByName(u"COD_EMPR")->SetAsInteger(1);
        subdetail.FieldByName(u"FEC_CONV")->SetAsDateTime(conv);
        // Only this field differs between the rows: it runs from 3000 to 6999.
        subdetail.FieldByName(u"ANO_PARA")->SetAsInteger(3000 + i);
        subdetail.FieldByName(u"FEC_INIC")->SetAsDateTime(conv);
        subdetail.Post();
    }
    ASSERT_EQ(subdetail.ChangeCount(), rows);
    const std::int64_t before = demo.Count("SELECT COUNT(*) FROM NM_GOSTR");

    // The client thread writes `error` and uses `subdetail` without a lock, so this thread must
    // touch neither until the join.
    std::string error;
    std::thread client([&] { error = ErrorOf([&] { subdetail.ApplyUpdates(0); }); });
    // The server's apply has written rows of its transaction: kill it there.
    auto watcher = demo.Connect();
    // PostgreSQL gives a transaction its backend_xid at its first write, so one that has only read
    // does not match. That also leaves out this query, whose own text contains both LIKE patterns.
    auto writing = watcher->Prepare(
        "SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = $1 AND "
        "backend_xid IS NOT NULL AND (query LIKE '%NM_GOSTR%' OR query LIKE '%zv_row%')");
    const bool caught = Eventually(
        [&] {
            writing->Bind(0, Variant(ustr::FromUtf8(demo.Db.Schema())));
            writing->Step();
            bool on = writing->Column(0, zsrv::ColKind::Integer).AsInteger() > 0;
            writing->Reset();
            return on;
        },
        std::chrono::seconds(20));
    // Kill and join come before the assertion on `caught`: a fatal assertion returns from the
    // test, and destroying a thread that is still joinable would terminate the program.
    a.Kill();
    client.join();
    ASSERT_TRUE(caught) << "the apply was never seen writing";

    EXPECT_NE(error.find("No se pudo conectar con el servidor de aplicaciones"), std::string::npos)
        << error;
    EXPECT_NE(error.find("No se sabe si el servidor guardó los cambios"), std::string::npos)
        << error;
    EXPECT_EQ(subdetail.ChangeCount(), rows);
    // All or none: none, once the database has ended the dead server's transaction.
    EXPECT_TRUE(Eventually(
        [&] {
            // Here the filter on query text is gone, so any open writing transaction under this
            // application name keeps the wait going. Counting earlier would prove little, since
            // other connections cannot see uncommitted rows.
            auto st = watcher->Prepare("SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                       "application_name = $1 AND backend_xid IS NOT NULL");
            st->Bind(0, Variant(ustr::FromUtf8(demo.Db.Schema())));
            st->Step();
            return st->Column(0, zsrv::ColKind::Integer).AsInteger() == 0;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(demo.Count("SELECT COUNT(*) FROM NM_GOSTR"), before);

    zclient::RemoteServerObject toB(b.Url());
    // The session on `a` died with its process, so the dataset gets a new login on `b` and keeps
    // its pending changes.
    subdetail.SetRemoteServer(toB.Login(u"ana", demo.AnaPassword));
    EXPECT_EQ(subdetail.ApplyUpdates(0), 0);
    EXPECT_EQ(subdetail.ChangeCount(), 0);
    // The exact total shows that each of the 4000 rows went in once, with nothing left from the
    // first attempt.
    EXPECT_EQ(demo.Count("SELECT COUNT(*) FROM NM_GOSTR"), before + rows);
}

TEST(DatabaseStopped, WhileAClientWorksGivesAClearErrorKeepsTheChangesAndAppliesWhenBack) {
    ZV_REQUIRE_STORE(StoreKind::Postgres);
    // This test stops the whole database, so it runs on a cluster of its own.
    PgCluster cluster;
    const UnicodeString uri = ustr::FromUtf8(cluster.Uri());
    const UnicodeString password = ustr::FromUtf8(RandomPassword());
    zsrv::DemoOptions o;
    o.Companies = 1;
    o.DetailRowsPerCompany = 3;
    o.Cost = zsrv::PasswordCost::Minimal();
    o.Users.push_back({u"Ana", u"ANA", u"A", password, {}});
    zsrv::CreateDemoDatabase(uri, o);
    ServerProcess server(uri);
    zclient::RemoteServerObject remote(server.Url());
    auto session = remote.Login(u"ana", password);
    TClientDataSet detail;
    detail.SetProviderName(u"DtsPNmGodtr");
    detail.SetCommandText(kGodtrText);
    detail.Params()
        .CreateParam(TFieldType::ftSmallint, u"COD_EMPR", TParamType::ptInput)
        ->SetAsSmallInt(1);
    detail.SetRemoteServer(session);
    detail.Open();
    // The edit is made on the last row, which is the one the final check reads back through
    // `Rows.back()`.
    detail.Last();
    detail.Edit();
    detail.FieldByName(u"DIA_PERI")->SetAsInteger(7);
    detail.Post();

    // Only the database goes down; the server process stays up, so both the apply and the read
    // must fail with an error about the database.
    cluster.Down();
    const std::string applyError = ErrorOf([&] { detail.ApplyUpdates(0); });
    const std::string fetchError = ErrorOf([&] { Detail(*session, 1); });
    for (const std::string& e : {applyError, fetchError})
        EXPECT_NE(e.find("base de datos"), std::string::npos) << "not clear: '" << e << "'";
    EXPECT_EQ(applyError.find("secret"), std::string::npos);
    EXPECT_EQ(detail.ChangeCount(), 1);
    EXPECT_EQ(detail.FieldByName(u"DIA_PERI")->AsInteger(), 7);

    cluster.Up();
    // The same session is used without a new login, so it has to survive the time the database was
    // away.
    EXPECT_EQ(detail.ApplyUpdates(0), 0);
    EXPECT_EQ(detail.ChangeCount(), 0);
    DataPacket stored = Detail(*session, 1);
    EXPECT_EQ(stored.Rows.back()[6].AsInteger(), 7);
}

} // namespace
