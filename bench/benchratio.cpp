/*
 * Turns benchmark timings into one verdict line per ratio. RatioReporter gathers the time per
 * iteration as runs are reported, so its ratios exist only after RunSpecifiedBenchmarks has been
 * given it; each side is reduced to a median, and the quotient goes to the free PrintRatio, which
 * judges it.
 */
#include "bench/benchratio.h"
#include <algorithm>
#include <cstdio>

namespace zbench {

bool PrintRatio(const std::string& name, double ratio, Goal goal) {
    // Judged before rounding: with a limit of 3.0, a ratio of 3.004 prints as 3.00x and still
    // misses.
    const bool met = goal.AtLeast ? ratio >= goal.Limit : ratio <= goal.Limit;
    std::printf("ratio %s %.2fx (goal %s%.1fx) %s\n", name.c_str(), ratio,
                goal.AtLeast ? "at least " : "", goal.Limit,
                met            ? "ok"
                : goal.AtLeast ? "UNDER GOAL"
                               : "OVER GOAL");
    return met;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& r : runs)
        if (r.run_type == Run::RT_Iteration && r.iterations > 0)
            perIteration_[r.benchmark_name()].push_back(r.real_accumulated_time /
                                                        static_cast<double>(r.iterations));
    ConsoleReporter::ReportRuns(runs);
}

std::optional<double> RatioReporter::PerIteration(const std::string& run) const {
    const auto it = perIteration_.find(run);
    if (it == perIteration_.end() || it->second.empty())
        return std::nullopt;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // Sorted {1, 2, 4, 9} gives (2 + 4) / 2 = 3; {1, 2, 9} gives 2.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void RatioReporter::PrintRatio(const std::string& name, const std::string& measured,
                               const std::string& baseline, Goal goal) const {
    const std::optional<double> m = PerIteration(measured), b = PerIteration(baseline);
    if (m && b)
        zbench::PrintRatio(name, *m / *b, goal);
}

} // namespace zbench
