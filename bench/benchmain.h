// The body of an engine benchmark program's main: the component runtime up with the dataset class
// registered, the benchmarks' data made and the benchmarks registered by `prepare`, then the run shown by
// `Reporter` (a TResultReporter) and its summary printed.
#pragma once

#include "engine/filedataset.h"
#include "platform/runtime/runtime.h"

#include <benchmark/benchmark.h>

namespace velmo::bench {

template <class Reporter, class Prepare>
int RunBenchmarks(int argc, char** argv, Prepare prepare) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RuntimeInitialize();
    RegisterFileDataSetClass();
    prepare();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    RuntimeUninitialize();
    return 0;
}

} // namespace velmo::bench
