#pragma once

// What the comparing benchmarks share: interleaved repetitions by default, and a console reporter
// that keeps the best time of each benchmark for ratios printed after the table.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Interleaved repetitions, so a burst of other load hits both sides of a comparison alike; flags
// given by the caller come later and win. False when a flag is not understood.
inline bool initializeInterleaved(int argc, char** argv) {
    std::vector<char*> args{argv[0]};
    std::string repetitions = "--benchmark_repetitions=6";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

class BestTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // The best of the repetitions: the machine's other load only ever adds time.
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const double t = run.GetAdjustedRealTime();
            // Found by the function's name, and with its argument ("AppendMessage/1000") too.
            keep(run.run_name.function_name, t);
            if (!run.run_name.args.empty()) keep(run.run_name.function_name + "/" + run.run_name.args, t);
        }
    }
    // The best adjusted time of one benchmark (per iteration, in its time unit), when it ran.
    std::optional<double> best(const std::string& name) const {
        const auto it = times_.find(name);
        if (it == times_.end() || it->second <= 0) return std::nullopt;
        return it->second;
    }

private:
    void keep(const std::string& name, double t) {
        auto [it, inserted] = times_.emplace(name, t);
        if (!inserted && t < it->second) it->second = t;
    }
    std::map<std::string, double> times_;
};

}  // namespace bench

namespace bench {

// Adds one figure to the run's summary (scripts/bench.sh collects them into bench-summary.json): a
// JSON line in the file that QVT_BENCH_FIGURES names; nothing when it names none. `ratio` is the
// comparison's ratio where the figure is one (ours to the reference, higher is better).
inline void recordFigure(const std::string& name, double value, const std::string& unit,
                         std::optional<double> ratio = std::nullopt) {
    const char* path = std::getenv("QVT_BENCH_FIGURES");
    if (!path || !*path) return;
    std::FILE* out = std::fopen(path, "a");
    if (!out) return;
    const auto number = [](double v) {
        char text[64];
        if (!std::isfinite(v)) return std::string("null");
        std::snprintf(text, sizeof text, "%.6g", v);
        return std::string(text);
    };
    std::fprintf(out, "{\"name\":\"%s\",\"value\":%s,\"unit\":\"%s\",\"ratio\":%s}\n", name.c_str(),
                 number(value).c_str(), unit.c_str(), ratio ? number(*ratio).c_str() : "null");
    std::fclose(out);
}

// A figure with a goal: the summary shows the goal ({"atMost": …} or {"atLeast": …}) beside it and
// whether it was met.
inline void recordGoalFigure(const std::string& name, double value, const std::string& unit, const char* bound,
                             double limit, bool met) {
    const char* path = std::getenv("QVT_BENCH_FIGURES");
    if (!path || !*path) return;
    std::FILE* out = std::fopen(path, "a");
    if (!out) return;
    char text[64] = "null";
    if (std::isfinite(value)) std::snprintf(text, sizeof text, "%.6g", value);
    std::fprintf(out, "{\"name\":\"%s\",\"value\":%s,\"unit\":\"%s\",\"ratio\":null,\"goal\":{\"%s\":%.6g},\"met\":%s}\n",
                 name.c_str(), text, unit.c_str(), bound, limit, met ? "true" : "false");
    std::fclose(out);
}

// A figure with the most it may be.
inline void recordGoal(const std::string& name, double value, const std::string& unit, double atMost) {
    recordGoalFigure(name, value, unit, "atMost", atMost, std::isfinite(value) && value <= atMost);
}

// A figure with the least it must be.
inline void recordGoalAtLeast(const std::string& name, double value, const std::string& unit, double atLeast) {
    recordGoalFigure(name, value, unit, "atLeast", atLeast, std::isfinite(value) && value >= atLeast);
}

}  // namespace bench
