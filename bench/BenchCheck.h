#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// ./bench.sh --check sets PRISM_BENCH_CHECK=1 to see every benchmark work, not to measure it: each
// then runs the same code on its smallest case and as few times as it can. A full run keeps its sizes.
inline bool BenchCheck() {
    static const bool check = [] {
        const char *value = std::getenv("PRISM_BENCH_CHECK");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return check;
}

// The full run's value, or the check's.
template <typename T> T BenchPick(T full, T check) { return BenchCheck() ? check : full; }

// A fixed iteration count (which ignores --benchmark_min_time) that the check brings down to one.
inline benchmark::IterationCount BenchIterations(benchmark::IterationCount full) { return BenchCheck() ? 1 : full; }

// The argument sizes of a full run, or only the smallest in the check: ->Apply(BenchSizes<100, 10000>).
template <int64_t... Sizes> void BenchSizes(benchmark::internal::Benchmark *b) {
    if (BenchCheck()) {
        b->Arg(std::min({Sizes...}));
        return;
    }
    (b->Arg(Sizes), ...);
}

// The argument sizes of a full run, or in the check the one given first:
// ->Apply(BenchCheckOr<2000, 20000, 100000>) runs 2000 in the check, 20000 and 100000 in full.
template <int64_t Check, int64_t... Sizes> void BenchCheckOr(benchmark::internal::Benchmark *b) {
    if (BenchCheck()) {
        b->Arg(Check);
        return;
    }
    (b->Arg(Sizes), ...);
}
