// The connections of a server process: shared by all its sessions, never more than the pool's
// size, and a caller that finds none free told the server is busy after a short wait.
#include "appserver/store/connectionpool.h"
#include "appserver/tests/storeparam.h"
#include <thread>

using namespace zsrvtest;
using namespace std::chrono_literals;

namespace {

using Pool = EachStore;

TEST_P(Pool, ManyMoreSessionsThanConnectionsAreAllServed) {
    DemoServer demo(Kind(), 2, 3);
    const std::string countSql =
        "SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = '" + demo.Db.Schema() + "'";
    const auto before = Kind() == StoreKind::Postgres ? demo.Count(countSql) : 0;
    auto pool =
        std::make_shared<zsrv::ConnectionPool>(demo.Store, zsrv::ConnectionPoolOptions{2, 30s});
    ZNmGotraDmr server(pool);
    std::vector<std::shared_ptr<IAppServer>> sessions;
    for (int i = 0; i < 40; ++i)
        sessions.push_back(
            server.Login(i % 2 ? u"ana" : u"luis", i % 2 ? demo.AnaPassword : demo.LuisPassword));
    // From several threads at once, each session a few calls.
    std::vector<std::thread> threads;
    std::atomic<int> served{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = static_cast<std::size_t>(t); i < sessions.size(); i += 4)
                if (Detail(*sessions[i], 1).Rows.size() == 3u)
                    ++served;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(served, 40);
    EXPECT_LE(pool->OpenCount(), 2);
    if (Kind() == StoreKind::Postgres) {
        // What the database itself sees of this pool, beside what was there before.
        EXPECT_LE(demo.Count(countSql), before + 2);
    }
}

TEST_P(Pool, CallerThatFindsNoFreeConnectionIsToldTheServerIsBusy) {
    DemoServer demo(Kind(), 2, 3);
    auto pool =
        std::make_shared<zsrv::ConnectionPool>(demo.Store, zsrv::ConnectionPoolOptions{2, 50ms});
    ZNmGotraDmr server(pool);
    auto luis = server.Login(u"luis", demo.LuisPassword);
    auto a = pool->Connect();
    auto b = pool->Connect();
    try {
        Detail(*luis, 1);
        ADD_FAILURE() << "served without a connection";
    } catch (const EServerError& e) {
        EXPECT_EQ(e.Message(), u"Servidor ocupado, intente de nuevo.");
    }
    // A transaction left open by a lease is undone when it goes back.
    a->BeginWrite();
    zsrv::ExecuteBound(*a, "DELETE FROM NM_GOSTR", {});
    a.reset();
    EXPECT_EQ(Detail(*luis, 1).Rows.size(), 3u);
    EXPECT_GT(demo.Count("SELECT COUNT(*) FROM NM_GOSTR"), 0);
}

// More distinct texts than the plans and prepared statements a process keeps: each still answers
// as the database does, and the texts used all along stay served.
TEST_P(Pool, DistinctTextsBeyondTheCachesAreEachAnsweredRight) {
    DemoServer demo(Kind(), 2, 12);
    auto pool =
        std::make_shared<zsrv::ConnectionPool>(demo.Store, zsrv::ConnectionPoolOptions{1, 30s});
    ZNmGotraDmr server(pool);
    auto luis = server.Login(u"luis", demo.LuisPassword);
    std::string in;
    for (int k = 1; k <= 1100; ++k) {
        in += (k > 1 ? ", " : "") + std::to_string(k % 40);
        const std::string where = "COD_EMPR = 1 AND DIA_PERI IN (" + in + ")";
        const auto rows = luis->AS_GetRecords(
            u"DtsPNmGodtr", ustr::FromUtf8("SELECT * FROM NM_GODTR WHERE " + where), {});
        if (k % 100 == 0 || k < 45) {
            ASSERT_EQ(static_cast<std::int64_t>(rows.Rows.size()),
                      demo.Count("SELECT COUNT(*) FROM NM_GODTR WHERE " + where))
                << k;
        }
        ASSERT_EQ(Detail(*luis, 1).Rows.size(), 12u) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, Pool, Stores(), StoreOnlyName);

} // namespace
