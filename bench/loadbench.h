#pragma once
// The load benchmarks' one run: desktops as the options say, for the benchmark's iterations, its
// figures as counters and on the output, a failed request as the benchmark's error.
#include "appserver/e2e/loadrun.h"
#include <benchmark/benchmark.h>
#include <cstdio>

inline zve2e::LoadResult RunLoadBenchmark(benchmark::State& state, const zve2e::LoadOptions& o) {
    zve2e::LoadResult r;
    for (auto _ : state)
        r = zve2e::RunLoad(o);
    state.counters["req_per_s"] = r.PerSecond();
    state.counters["p50_us"] = r.P50Us;
    state.counters["p99_us"] = r.P99Us;
    state.counters["errors"] = static_cast<double>(r.Errors);
    std::printf("%s\n", zve2e::Describe(o, r).c_str());
    if (r.Errors)
        state.SkipWithError(("requests failed: " + r.FirstError).c_str());
    return r;
}
