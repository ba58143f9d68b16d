/*
 * Measures how fast blocks of 1,000 numbers go into a ZDataCache, as single values and as
 * interleaved pairs, with a plain vector as the yardstick, and what nearest-value searches between
 * the appends cost. The cache benchmarks call PrepareStaging before they create a cache. Each
 * iteration fills a new, empty container and releases it while the timer is paused, so the figures
 * cover filling and searching alone. Items processed are appended values; searches are not counted
 * among them.
 */
#include "BenchCheck.h"
#include "BenchStaging.h"

#include "data/core/ZDataValue.h"
#include "data/storage/ZDataCache.h"

#include <benchmark/benchmark.h>

#include <QVector>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kBlock = 1000;

// Overwrites the block in place, so it must already hold kBlock values. first is the index of its
// first value in the whole run: 1000 gives 1.000 to 1.999, and successive blocks form one rising
// series.
void FillBlock(QVector<ZDataValue> &block, int64_t first) {
    for (int i = 0; i < kBlock; ++i)
        block[i] = ZDataValue(static_cast<double>(first + i) * 0.001);
}

// A run recorded block by block into a numeric cache, as the polling thread appends device data.
void BM_AppendBlocksToDataCache(benchmark::State &state) {
    PrepareStaging();
    const int64_t total = state.range(0);
    QVector<ZDataValue> block(kBlock);
    for (auto _ : state) {
        auto cache = std::make_unique<ZDataCache>(false);
        cache->Initialize(kBlock);
        // The run advances in whole blocks, so total must be a multiple of kBlock; otherwise more
        // values are appended than SetItemsProcessed reports.
        for (int64_t n = 0; n < total; n += kBlock) {
            FillBlock(block, n);
            if (cache->AddDataRange(block) != ZData::DataError::NoError) {
                state.SkipWithError("append failed");
                break;
            }
        }
        benchmark::DoNotOptimize(cache->GetDataSize());
        state.PauseTiming();
        cache.reset(); // deleting the file is not part of recording
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * total);
}

// The same values as (time, value) pairs straight from a device buffer.
void BM_AppendRawPairsToDataCache(benchmark::State &state) {
    PrepareStaging();
    const int64_t total = state.range(0);
    // Time and value alternate: for n = 1000 and i = 2, element 4 is the time 1.002 and element 5
    // the value 1002.
    std::vector<double> pairs(2 * kBlock);
    for (auto _ : state) {
        auto cache = std::make_unique<ZDataCache>(false);
        cache->Initialize(kBlock);
        for (int64_t n = 0; n < total; n += kBlock) {
            for (int i = 0; i < kBlock; ++i) {
                pairs[2 * i] = static_cast<double>(n + i) * 0.001;
                pairs[2 * i + 1] = static_cast<double>(n + i);
            }
            // The start pointer skips the first time, so the values lie at offsets 1, 3 and so on
            // up to 1999, and the end pointer is one past the last of them.
            if (cache->AddRawDataRange(pairs.data() + 1, pairs.data() + pairs.size(), kBlock, 2, 0) !=
                ZData::DataError::NoError) {
                state.SkipWithError("append failed");
                break;
            }
        }
        benchmark::DoNotOptimize(cache->GetDataSize());
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * total);
}

// The yardstick: the same blocks appended to a plain vector of doubles, growing by itself.
void BM_AppendBlocksToVector(benchmark::State &state) {
    const int64_t total = state.range(0);
    std::vector<double> block(kBlock);
    for (auto _ : state) {
        // Nothing is reserved, so the timing includes the reallocations and copies as the vector
        // grows.
        std::vector<double> values;
        for (int64_t n = 0; n < total; n += kBlock) {
            for (int i = 0; i < kBlock; ++i)
                block[i] = static_cast<double>(n + i) * 0.001;
            values.insert(values.end(), block.begin(), block.end());
        }
        benchmark::DoNotOptimize(values.data());
        state.PauseTiming();
        // Frees the storage while the timer is paused; left to the destructor, this would fall
        // into timed code after ResumeTiming.
        values = std::vector<double>();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * total);
}

// Blocks appended while a worker looks up the nearest recorded time after every block, as a live
// graph or table does. rejudge makes every block forget the sort order, for comparison.
void AppendAndSearch(benchmark::State &state, bool rejudge) {
    PrepareStaging();
    const int64_t total = state.range(0);
    QVector<ZDataValue> block(kBlock);
    // The fixed seed gives the variants with and without rejudging the same sequence of searches.
    std::mt19937 random(1);
    for (auto _ : state) {
        auto cache = std::make_unique<ZDataCache>(false);
        cache->Initialize(kBlock);
        unsigned found = 0;
        for (int64_t n = 0; n < total; n += kBlock) {
            FillBlock(block, n);
            cache->AddDataRange(block);
            if (rejudge)
                cache->ModifyDataAtIndex(0, ZDataValue(0.0)); // the same value: only the judgement goes
            for (int s = 0; s < 10; ++s) {
                // Picks one of the n + kBlock values recorded so far, a divisor that is never
                // zero, and aims slightly above it: index 1234 gives 1.2344, whose nearest
                // recorded value is 1.234. An exact match is thus never asked for.
                const double wanted = static_cast<double>(random() % (n + kBlock)) * 0.001 + 0.0004;
                found += cache->GetNearestIndexOfAnyData(ZDataValue(wanted), false, true) !=
                         IDataStorage::sNoIndex;
            }
        }
        benchmark::DoNotOptimize(found);
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * total);
}

void BM_AppendAndNearestSearch(benchmark::State &state) {
    AppendAndSearch(state, false);
}

void BM_AppendAndNearestSearchRejudgingEachBlock(benchmark::State &state) {
    AppendAndSearch(state, true);
}

} // namespace

BENCHMARK(BM_AppendBlocksToDataCache)->Arg(BenchPick(50000000, 100000))->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));
BENCHMARK(BM_AppendRawPairsToDataCache)->Arg(BenchPick(50000000, 100000))->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));
BENCHMARK(BM_AppendBlocksToVector)->Arg(BenchPick(50000000, 100000))->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));
// An upper bound of 1,000,000 gives the sizes 10,000, 100,000 and 1,000,000, which show how the
// cost grows with the recorded length; a bound of 10,000 leaves that one size.
BENCHMARK(BM_AppendAndNearestSearch)
    ->RangeMultiplier(10)
    ->Range(10000, BenchPick(1000000, 10000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendAndNearestSearchRejudgingEachBlock)
    ->RangeMultiplier(10)
    ->Range(10000, BenchPick(1000000, 10000))
    ->Unit(benchmark::kMillisecond);
