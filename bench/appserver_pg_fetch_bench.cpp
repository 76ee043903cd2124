// One provider fetch (one company's 20 detail rows) from zorvan-appserver serve over loopback
// HTTP, on PostgreSQL, against the same prepared statement run through libpq directly on the same
// database in the same run. The last line prints HTTP time / libpq time (goal: within 1.5x).
// The database: the instance ZV_TEST_PG_URI names, or a throwaway cluster of its own.
#include "appserver/e2e/e2esupport.h"
#include "appserver/rpc/remoteserver.h"
#include "appserver/tests/testdb.h"
#include "bench/benchratio.h"
#include <benchmark/benchmark.h>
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
    zrpc::RemoteServerObject remote{server.Url()};
    std::shared_ptr<IAppServer> session = remote.Login(u"ana", demo.AnaPassword);
    PGconn* direct = PQconnectdb(ustr::ToUtf8(demo.Uri).c_str());

    ~Fixture() { PQfinish(direct); }
};

Fixture& F() {
    static Fixture f;
    return f;
}

void BM_Fetch_Http(benchmark::State& state) {
    auto& s = *F().session;
    for (auto _ : state) {
        DataPacket p = zsrvtest::Detail(s, 2);
        if (p.Rows.size() != 20)
            state.SkipWithError("expected 20 rows");
        benchmark::DoNotOptimize(p);
    }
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
    PGconn* c = F().direct;
    if (PQstatus(c) != CONNECTION_OK) {
        state.SkipWithError("no direct connection");
        return;
    }
    const Oid types[] = {21}; // smallint, as the server binds it
    PQclear(PQprepare(c, "detail", kDirectSelect, 1, types));
    const char* values[] = {"2"};
    for (auto _ : state) {
        PGresult* r = PQexecPrepared(c, "detail", 1, values, nullptr, nullptr, 0);
        const int rows = PQntuples(r);
        for (int i = 0; i < rows; ++i)
            for (int k = 0; k < 7; ++k) {
                benchmark::DoNotOptimize(PQgetvalue(r, i, k));
                benchmark::DoNotOptimize(PQgetlength(r, i, k));
            }
        PQclear(r);
        if (rows != 20)
            state.SkipWithError("expected 20 rows");
    }
}

BENCHMARK(BM_Fetch_Http)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fetch_InProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fetch_Libpq)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    zbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nProvider fetch over loopback HTTP / same statement through libpq, same run\n");
    reporter.PrintRatio("Fetch", "BM_Fetch_Http", "BM_Fetch_Libpq", {1.5});
    benchmark::Shutdown();
    return 0;
}
