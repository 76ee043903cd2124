/*
 * Turns benchmark timings into verdict lines, and points the process at a throwaway configuration
 * folder before main starts. ReportRuns files the real seconds per iteration under the run's full
 * name while the console table prints. PerIteration reduces a name's samples to their median, and
 * the reporter's PrintRatio divides two medians and passes the result to the free function. Ratios
 * must therefore be asked for after the benchmarks have run.
 */
#include "bench/benchratio.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace zbench {
namespace {

// The databases a benchmark makes get their history's key and witness in a configuration folder
// of the run's own (set before main, for the benchmark and the servers it starts), never the
// user's.
struct ConfigHome {
    ConfigHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zvbench-XXXXXX").string();
        // mkdtemp writes the real name over the Xs in tmpl. If it fails, path stays empty, the
        // environment is left alone and the destructor removes nothing.
        if (::mkdtemp(tmpl.data())) {
            path = tmpl;
            ::setenv("XDG_CONFIG_HOME", path.c_str(), 1);
        }
    }
    ~ConfigHome() {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    std::string path;
};
const ConfigHome kConfigHome;

} // namespace

bool PrintRatio(const std::string& name, double ratio, Goal goal) {
    // Compares the unrounded ratio: 1.504 against a ceiling of 1.5 prints 1.50x and still OVER
    // GOAL.
    const bool met = goal.AtLeast ? ratio >= goal.Limit : ratio <= goal.Limit;
    std::printf("ratio %s %.2fx (goal %s%.1fx) %s\n", name.c_str(), ratio,
                goal.AtLeast ? "at least " : "", goal.Limit,
                met            ? "ok"
                : goal.AtLeast ? "UNDER GOAL"
                               : "OVER GOAL");
    return met;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    // Aggregate rows such as the mean are skipped, so only measured repetitions become samples.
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
    // Sorts a copy: 2, 9, 4 give 4, and 2, 9, 4, 6 give (4 + 6) / 2 = 5.
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void RatioReporter::PrintRatio(const std::string& name, const std::string& measured,
                               const std::string& baseline, Goal goal) const {
    const std::optional<double> m = PerIteration(measured), b = PerIteration(baseline);
    if (m && b)
        zbench::PrintRatio(name, *m / *b, goal);
}

} // namespace zbench
