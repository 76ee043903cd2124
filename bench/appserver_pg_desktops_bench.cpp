// Many desktops on one zorvan-appserver serve, on a PostgreSQL of the benchmark's own with the
// default max_connections (100): 16 desktops and then 400 (one session, connection and thread
// each, every one on a company of its own), each fetching its detail rows and applying a one-row
// change every four fetches, for --load_seconds=N (10). Prints each run's requests per second,
// p99 and errors (there must be none), the ratio of 400 to 16 (at least half the rate), the
// connections the database sees and the server's peak memory.
#include "appserver/e2e/e2esupport.h"
#include "appserver/e2e/loadrun.h"
#include "appserver/tests/testdb.h"
#include "bench/benchratio.h"
#include "bench/loadbench.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

int gSeconds = 10;
constexpr int kMany = 400, kFew = 16;

// The cluster first, so that the demo database is made on it.
struct Cluster {
    Cluster() {
        ::setenv("ZV_PG_MAX_CONNECTIONS", "100", 1);
        own = std::make_unique<zve2e::PgCluster>();
        ::setenv("ZV_TEST_PG_URI", own->Uri().c_str(), 1);
    }
    std::unique_ptr<zve2e::PgCluster> own;
};

struct Fixture {
    Cluster cluster;
    zsrvtest::DemoServer demo{zsrvtest::StoreKind::Postgres, kMany, 20};
    // Every desktop comes from 127.0.0.1 here: the limits per address are an office's, not this.
    zve2e::ServerProcess server{
        demo.Uri, {"--max-connections-per-address", "2000", "--max-requests-per-address", "2000"}};
};

Fixture& F() {
    static Fixture f;
    return f;
}

zve2e::LoadResult gFew, gMany;

std::string Status(const char* key) {
    std::ifstream in("/proc/" + std::to_string(F().server.Pid()) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return line.substr(std::strlen(key));
    return "?";
}

void BM_Desktops(benchmark::State& state) {
    zve2e::LoadOptions o;
    o.Url = F().server.Url();
    o.User = u"ana";
    o.Password = F().demo.AnaPassword;
    o.Clients = static_cast<int>(state.range(0));
    o.Duration = std::chrono::seconds(gSeconds);
    (o.Clients == kMany ? gMany : gFew) = RunLoadBenchmark(state, o);
}

BENCHMARK(BM_Desktops)
    ->Arg(kFew)
    ->Arg(kMany)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--load_seconds=", 15) == 0)
            gSeconds = std::max(1, std::atoi(argv[i] + 15));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (gFew.Seconds > 0 && gMany.Seconds > 0) {
        auto c = F().demo.Connect();
        auto max = c->Prepare("SHOW max_connections");
        max->Step();
        const std::string limit = ustr::ToUtf8(max->Column(0, zsrv::ColKind::VarChar).AsString());
        std::printf("\n%d desktops: %.0f requests/s, p99 %.0f us, %lld errors; %d desktops: %.0f "
                    "requests/s, p99 %.0f us, %lld errors (PostgreSQL max_connections %s)\n",
                    kMany, gMany.PerSecond(), gMany.P99Us, static_cast<long long>(gMany.Errors),
                    kFew, gFew.PerSecond(), gFew.P99Us, static_cast<long long>(gFew.Errors),
                    limit.c_str());
        auto open = c->Prepare("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = '" +
                               F().demo.Db.Schema() + "'");
        open->Step();
        std::printf("Server's peak memory:%s; connections on the demo database now: %lld (this "
                    "benchmark's own included)\n",
                    Status("VmHWM:").c_str(),
                    static_cast<long long>(open->Column(0, zsrv::ColKind::Integer).AsInt64()));
        zbench::PrintRatio("400 desktops vs 16, requests/s", gMany.PerSecond() / gFew.PerSecond(),
                           {0.5, true});
    }
    benchmark::Shutdown();
    return 0;
}
