#include "BenchTeardown.h"

#include <benchmark/benchmark.h>

// The library's own main, then the end of what the benchmarks kept while every static of the
// process still stands (BenchTeardown).
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BenchTeardown::EndAll();
    return 0;
}
