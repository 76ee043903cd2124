// An office that outgrows one serve process: the same desktops (one session, connection and
// thread each, every one on a company of its own, fetching its detail rows and applying a
// one-row change every four fetches) for --load_seconds=N (10) against one process, and then
// through HAProxy on loopback in front of three processes on the same PostgreSQL (the README's
// deployment). Prints each run's requests per second, p99 and errors (there must be none) and
// the ratio of three processes to one, measured in the same run.
#include "appserver/e2e/e2esupport.h"
#include "appserver/e2e/loadrun.h"
#include "appserver/tests/testdb.h"
#include "bench/benchratio.h"
#include "bench/loadbench.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

int gSeconds = 10;
int gDesktops = 64;
// What serve takes by default: twice the cores, 8 to 32.
const int gThreads = std::clamp(2 * static_cast<int>(std::thread::hardware_concurrency()), 8, 32);

struct Cluster {
    Cluster() {
        own = std::make_unique<zve2e::PgCluster>();
        ::setenv("ZV_TEST_PG_URI", own->Uri().c_str(), 1);
    }
    std::unique_ptr<zve2e::PgCluster> own;
};

// Every desktop comes from 127.0.0.1 here: the limits per address are an office's, not this.
const std::vector<std::string> kArgs = {"--max-connections-per-address",
                                        "2000",
                                        "--max-requests-per-address",
                                        "2000",
                                        "--trusted-proxy",
                                        "127.0.0.1"};

struct Fixture {
    Cluster cluster;
    zsrvtest::DemoServer demo{zsrvtest::StoreKind::Postgres, 400, 20};
};

Fixture& F() {
    static Fixture f;
    return f;
}

zve2e::LoadResult gOne, gOneBehind, gThree;

zve2e::LoadResult Run(benchmark::State& state, const std::string& url) {
    zve2e::LoadOptions o;
    o.Url = url;
    o.User = u"ana";
    o.Password = F().demo.AnaPassword;
    o.Clients = gDesktops;
    o.Duration = std::chrono::seconds(gSeconds);
    return RunLoadBenchmark(state, o);
}

void BM_OneProcess(benchmark::State& state) {
    zve2e::ServerProcess server(F().demo.Uri, kArgs);
    gOne = Run(state, server.Url());
}

// `n` processes behind HAProxy.
zve2e::LoadResult RunBehind(benchmark::State& state, int n) {
    std::vector<std::unique_ptr<zve2e::ServerProcess>> servers;
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < n; ++i) {
        // The loops (and database connections) of one process shared among them.
        std::vector<std::string> args = kArgs;
        args.insert(args.end(), {"--threads", std::to_string(std::max(2, gThreads / n))});
        servers.push_back(std::make_unique<zve2e::ServerProcess>(F().demo.Uri, args));
        ports.push_back(servers.back()->Port());
    }
    zve2e::LoadBalancer proxy(ports);
    return Run(state, proxy.Url());
}

void BM_OneProcessBehindHaproxy(benchmark::State& state) {
    gOneBehind = RunBehind(state, 1);
}

void BM_ThreeProcessesBehindHaproxy(benchmark::State& state) {
    gThree = RunBehind(state, 3);
}

BENCHMARK(BM_OneProcess)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_OneProcessBehindHaproxy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ThreeProcessesBehindHaproxy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--load_seconds=", 15) == 0)
            gSeconds = std::max(1, std::atoi(argv[i] + 15));
        if (std::strncmp(argv[i], "--desktops=", 11) == 0)
            gDesktops = std::clamp(std::atoi(argv[i] + 11), 1, 400);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (gOne.Seconds > 0 && gOneBehind.Seconds > 0 && gThree.Seconds > 0) {
        std::printf("\n%d desktops: one process %.0f requests/s, p99 %.0f us, %lld errors; one "
                    "behind HAProxy %.0f requests/s, p99 %.0f us, %lld errors; three behind "
                    "HAProxy %.0f requests/s, p99 %.0f us, %lld errors\n",
                    gDesktops, gOne.PerSecond(), gOne.P99Us, static_cast<long long>(gOne.Errors),
                    gOneBehind.PerSecond(), gOneBehind.P99Us,
                    static_cast<long long>(gOneBehind.Errors), gThree.PerSecond(), gThree.P99Us,
                    static_cast<long long>(gThree.Errors));
        // On one machine the processes share its processors with the database and HAProxy, so
        // three cannot serve more than one: the goals are that the hop costs at most half and
        // spreading over three little more than the noise.
        zbench::PrintRatio("three processes behind HAProxy vs one, requests/s",
                           gThree.PerSecond() / gOne.PerSecond(), {0.5, true});
        zbench::PrintRatio("three processes behind HAProxy vs one behind it, requests/s",
                           gThree.PerSecond() / gOneBehind.PerSecond(), {0.8, true});
    }
    benchmark::Shutdown();
    return 0;
}
