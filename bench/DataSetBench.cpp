/*
 * Measures how long a data set takes to accept blocks of points while other threads read from it.
 * The main thread raises a provider's NewData event, to which the set is connected, and the
 * readers query the same set in a loop until a shared flag stops them. They report through
 * atomics, which are read once the threads have been joined. The readers must end before the set
 * is disconnected and destroyed, since they use it by reference.
 */
#include "BenchCheck.h"
#include "BenchStaging.h"

#include "data/core/ZDataValue.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"
#include "hardware/sensors/IDataStreamProvider.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBlock = 1000;
// The set is emptied after this many blocks, so that a long run does not fill the disk.
constexpr int kBlocksPerRun = 2000;

// Raises the maximum without a lock. A failed exchange reloads seen: with value 70 and seen 50, if
// another thread has just stored 90, seen becomes 90 and the loop ends without lowering it.
void RaiseMax(std::atomic<long long> &most, long long value) {
    long long seen = most.load();
    while (value > seen && !most.compare_exchange_weak(seen, value)) {
    }
}

std::unique_ptr<ZDataSet> NewSet() {
    auto independent = std::make_unique<ZDataCache>(false);
    independent->Initialize(kBlock);
    auto dependent = std::make_unique<ZDataCache>(false);
    dependent->Initialize(kBlock);
    return std::make_unique<ZDataSet>(ExperimentUID(0x66666666, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u,
                                      ZData::DataParameter::DataGroup::Enum(12), false,
                                      ZData::IndependentVariableType::Time, std::move(independent),
                                      std::move(dependent), nullptr);
}

// Device data arriving through the data stream in blocks of 1,000 points, as the hardware layer's
// polling thread delivers it, while state.range(0) worker threads read the set. Only the delivery
// is timed. Counters: the longest delivery (which holds the write lock for nearly all of its time)
// and the longest a reader waited for the set's size.
void BM_AppendThroughDataStream(benchmark::State &state) {
    PrepareStaging();
    const int readerCount = static_cast<int>(state.range(0));
    std::unique_ptr<ZDataSet> set = NewSet();
    Quorv::IDataStreamProvider provider;
    set->ConnectToProvider(&provider);

    std::atomic<bool> stop{false};
    std::atomic<long long> longestWaitNs{0};
    std::atomic<long long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < readerCount; ++r) {
        readers.emplace_back([&, r] {
            // A fixed seed per reader gives each its own sequence, repeated from run to run.
            std::mt19937 random(static_cast<unsigned>(r) + 1);
            QVector<ZDataValue> values;
            while (!stop.load(std::memory_order_relaxed)) {
                const auto start = Clock::now();
                // Only this call is timed as the wait; the reads below are load on the set.
                const unsigned size = set->GetDataSize();
                RaiseMax(longestWaitNs,
                         std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
                // The set is empty before the first block and after a clear, and random() % size
                // needs a size above zero.
                if (size == 0)
                    continue;
                ZDataValue value;
                set->GetDataAtIndex(random() % size, value);
                unsigned count = 100;
                set->GetDataRangeAtIndex(random() % size, count, values);
                // Uses the writer's spacing of 0.001 per point, so the value looked for matches a
                // point of the size just read.
                set->GetIndexOfNearestIndependentValue(ZDataValue((random() % size) * 0.001), false, false);
                reads.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }

    std::vector<ZPointEx<double>> points(kBlock);
    long long next = 0;
    int blocks = 0;
    Clock::duration longestAppend{};
    for (auto _ : state) {
        // Clears after 2,000,000 points, outside the timed part, and restarts next so that the
        // times again rise from 0.
        if (blocks == kBlocksPerRun) {
            set->ClearAllData();
            next = 0;
            blocks = 0;
        }
        for (int k = 0; k < kBlock; ++k, ++next)
            points[static_cast<std::size_t>(k)] = ZPointEx<double>(next * 0.001, static_cast<double>(next));
        Quorv::ZNewDataEventArgs args(points.data(), kBlock);
        const auto start = Clock::now();
        provider.NewData.Raise(provider, args);
        const Clock::duration elapsed = Clock::now() - start;
        longestAppend = std::max(longestAppend, elapsed);
        // The benchmark uses manual time, so filling the points and clearing the set do not count.
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        ++blocks;
    }
    stop = true;
    // Joining comes before the disconnect and the counters, so no reader still uses the set or
    // changes a total.
    for (std::thread &reader : readers)
        reader.join();
    set->DisconnectFromProvider();

    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["longest_append_us"] = std::chrono::duration<double, std::micro>(longestAppend).count();
    state.counters["longest_reader_wait_us"] = longestWaitNs.load() / 1000.0;
    state.counters["reads"] = static_cast<double>(reads.load());
}

} // namespace

// With 0 readers the delivery is measured undisturbed, and the reader counters stay 0.
BENCHMARK(BM_AppendThroughDataStream)
    ->Arg(0)
    ->Arg(4)
    ->Iterations(BenchIterations(20000))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
