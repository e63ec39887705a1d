// A console reporter that also keeps each benchmark's figure per size, for the summary a benchmark program
// prints after its run (each set against its baseline and its goal).
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace velmo::bench {

struct TResult {
    double micros = 0; // real time per iteration
    std::map<std::string, double> counters;

    // Counter `name`, 0 when the benchmark did not set it.
    double Counter(const std::string& name) const {
        const auto it = counters.find(name);
        return it == counters.end() ? 0.0 : it->second;
    }
};

// The "min" statistic a benchmark registers (ComputeStatistics("min", Min)) for the summary to use.
inline double Min(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// A benchmark function with its name, for RegisterAtSizes.
struct TBenchmark {
    const char* name;
    void (*fn)(benchmark::State&);
};

// Registers each benchmark at each size (its argument), timed in real time in microseconds, with the
// "min" statistic the summary uses.
inline void RegisterAtSizes(std::initializer_list<TBenchmark> benchmarks, std::initializer_list<std::int64_t> sizes) {
    for (const TBenchmark& e : benchmarks) {
        auto* b = benchmark::RegisterBenchmark(e.name, e.fn)->UseRealTime()->Unit(benchmark::kMicrosecond);
        for (const std::int64_t n : sizes)
            b->Arg(n);
        b->ComputeStatistics("min", Min);
    }
}

class TResultReporter : public benchmark::ConsoleReporter {
public:
    // Shows the runs as the console reporter does and keeps them. With --benchmark_repetitions the fastest
    // repetition stands for the size (the plain runs come first and it replaces them): on a shared machine
    // the other figures mostly measure the neighbours.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool best = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !best)) continue;
            TResult r;
            r.micros = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
            for (const auto& [name, counter] : run.counters)
                r.counters[name] = counter.value;
            const std::string& args = run.run_name.args;
            results_[run.run_name.function_name][std::stoll(args.substr(0, args.find('/')))] = r;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The figure of benchmark `name` (its function name) at size `n`, or nullptr when it did not run.
    const TResult* Find(const std::string& name, std::int64_t n) const {
        const auto it = results_.find(name);
        if (it == results_.end()) return nullptr;
        const auto jt = it->second.find(n);
        return jt == it->second.end() ? nullptr : &jt->second;
    }

private:
    std::map<std::string, std::map<std::int64_t, TResult>> results_;
};

} // namespace velmo::bench
