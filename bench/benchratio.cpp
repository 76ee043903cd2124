#include "bench/benchratio.h"
#include <cstdio>

namespace zbench {

bool PrintRatio(const std::string& name, double ratio, Goal goal) {
    const bool met = goal.AtLeast ? ratio >= goal.Limit : ratio <= goal.Limit;
    std::printf("ratio %s %.2fx (goal %s%.1fx) %s\n", name.c_str(), ratio,
                goal.AtLeast ? "at least " : "", goal.Limit,
                met ? "ok" : goal.AtLeast ? "UNDER GOAL" : "OVER GOAL");
    return met;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& r : runs)
        if (r.iterations > 0)
            perIteration_[r.benchmark_name()] =
                r.real_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
}

std::optional<double> RatioReporter::PerIteration(const std::string& run) const {
    const auto it = perIteration_.find(run);
    if (it == perIteration_.end())
        return std::nullopt;
    return it->second;
}

void RatioReporter::PrintRatio(const std::string& name, const std::string& measured,
                               const std::string& baseline, Goal goal) const {
    const std::optional<double> m = PerIteration(measured), b = PerIteration(baseline);
    if (m && b)
        zbench::PrintRatio(name, *m / *b, goal);
}

} // namespace zbench
