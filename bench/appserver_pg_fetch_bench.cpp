// One provider fetch (one company's 20 detail rows) from zorvan-appserver serve over loopback
// HTTP, on PostgreSQL, against the same prepared statement run through libpq directly on the same
// database in the same run. The last line prints HTTP time / libpq time (goal: within 2x).
// The database: the instance ZV_TEST_PG_URI names, or a throwaway cluster of its own. Below it,
// the bare loopback round trip of the same sizes (measured in the same run) splits what HTTP adds
// into the network's part and the server's and the desktop's own work. The HTTP and the libpq
// fetches are timed in turns (see Alternating), so that their ratio holds on a machine whose load
// changes from second to second; the round trip runs back to back, the least the hop can cost.
#include "appserver/e2e/e2esupport.h"
#include "appserver/tests/testdb.h"
#include "bench/benchratio.h"
#include "bench/nethops.h"
#include "client/remoteserver.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>

namespace {

const char* const kDirectSelect =
    "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, FEC_CONV, TIP_DIAS, DIA_PERI FROM NM_GODTR "
    "WHERE (COD_EMPR = $1) ORDER BY COD_EMPR, FEC_CONV";

struct Fixture {
    zve2e::BenchInstance instance;
    zsrvtest::DemoServer demo{zsrvtest::StoreKind::Postgres, 3, 20};
    zve2e::ServerProcess server{demo.Uri};
    zclient::RemoteServerObject remote{server.Url()};
    std::shared_ptr<IAppServer> session = remote.Login(u"ana", demo.AnaPassword);
    PGconn* direct = PQconnectdb(ustr::ToUtf8(demo.Uri).c_str());

    ~Fixture() { PQfinish(direct); }
};

Fixture& F() {
    static Fixture f;
    return f;
}

// One fetch over HTTP; false when it did not give the 20 rows.
bool FetchHttp() {
    DataPacket p = zsrvtest::Detail(*F().session, 2);
    benchmark::DoNotOptimize(p);
    return p.Rows.size() == 20;
}

// The same statement through libpq on its own connection, its values read as the server reads
// them; false when it did not give the 20 rows.
bool FetchLibpq() {
    PGconn* c = F().direct;
    static const bool prepared = [c] {
        const Oid types[] = {21}; // smallint, as the server binds it
        PGresult* r = PQprepare(c, "detail", kDirectSelect, 1, types);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    }();
    if (!prepared)
        return false;
    const char* values[] = {"2"};
    PGresult* r = PQexecPrepared(c, "detail", 1, values, nullptr, nullptr, 0);
    const int rows = PQntuples(r);
    for (int i = 0; i < rows; ++i)
        for (int k = 0; k < 7; ++k) {
            benchmark::DoNotOptimize(PQgetvalue(r, i, k));
            benchmark::DoNotOptimize(PQgetlength(r, i, k));
        }
    PQclear(r);
    return rows == 20;
}

// Each iteration runs the other measure too, untimed, so that both figures come from the same
// moments of a shared machine: run one after the other, they often met different loads and their
// ratio moved by half of itself from one run to the next. Each returns false when it failed.
template <class Timed, class Other>
void Alternating(benchmark::State& state, Timed timed, Other other) {
    for (auto _ : state) {
        if (!other()) {
            state.SkipWithError("the measure run beside this one failed");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool ok = timed();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            state.SkipWithError("a fetch failed or did not give the 20 rows");
            break;
        }
    }
}

void BM_Fetch_Http(benchmark::State& state) {
    Alternating(state, FetchHttp, FetchLibpq);
}

// The same fetch from the server object in this process: what the network adds is the difference.
void BM_Fetch_InProcess(benchmark::State& state) {
    static auto s = F().demo.Ana();
    for (auto _ : state) {
        DataPacket p = zsrvtest::Detail(*s, 2);
        if (p.Rows.size() != 20)
            state.SkipWithError("expected 20 rows");
        benchmark::DoNotOptimize(p);
    }
}

void BM_Fetch_Libpq(benchmark::State& state) {
    if (PQstatus(F().direct) != CONNECTION_OK) {
        state.SkipWithError("no direct connection");
        return;
    }
    Alternating(state, FetchLibpq, FetchHttp);
}

// A round trip of the fetch's own sizes (its request and its answer of 20 rows, as the server
// writes them) with nothing at either end but the bytes: the floor of what the hop can cost.
constexpr std::size_t kRequestBytes = 440, kAnswerBytes = 1825;

void BM_Fetch_LoopbackRoundTrip(benchmark::State& state) {
    zbench::LoopbackPeer peer(kRequestBytes, kAnswerBytes);
    for (auto _ : state)
        if (!peer.RoundTrip()) {
            state.SkipWithError("the loopback connection failed");
            break;
        }
}

BENCHMARK(BM_Fetch_Http)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fetch_InProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fetch_Libpq)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fetch_LoopbackRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    zbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nProvider fetch over loopback HTTP / same statement through libpq, same run\n");
    reporter.PrintRatio("Fetch", "BM_Fetch_Http/manual_time", "BM_Fetch_Libpq/manual_time", {2.0});
    const auto http = reporter.PerIteration("BM_Fetch_Http/manual_time");
    const auto libpq = reporter.PerIteration("BM_Fetch_Libpq/manual_time");
    const auto hop = reporter.PerIteration("BM_Fetch_LoopbackRoundTrip");
    if (http && libpq && hop)
        std::printf("(HTTP adds %.1f us to libpq: %.1f us the bare loopback round trip of the same "
                    "sizes, %.1f us the server's and the desktop's own work)\n",
                    (*http - *libpq) * 1e6, *hop * 1e6, (*http - *libpq - *hop) * 1e6);
    benchmark::Shutdown();
    return 0;
}
