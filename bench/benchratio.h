#pragma once
// How every benchmark here ends: the ratio of a run to its baseline measured in the same run, one
// line each, "ratio <name> <r>x (goal <g>x) ok" (or OVER GOAL; UNDER GOAL for a floor).
#include <benchmark/benchmark.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zbench {

// A ratio's goal: at most Limit, or at least Limit when AtLeast.
struct Goal {
    double Limit = 1.0;
    bool AtLeast = false;
};

// Prints the ratio's line; returns whether it meets the goal.
bool PrintRatio(const std::string& name, double ratio, Goal goal);

// The console report, keeping the real time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // By the run's full name ("BM_X", "BM_X/iterations:3"): the median over its repetitions
    // (--benchmark_repetitions); empty when it did not run.
    std::optional<double> PerIteration(const std::string& run) const;
    // Prints the line of measured / baseline; nothing when either did not run.
    void PrintRatio(const std::string& name, const std::string& measured,
                    const std::string& baseline, Goal goal) const;

private:
    std::map<std::string, std::vector<double>> perIteration_;
};

} // namespace zbench
