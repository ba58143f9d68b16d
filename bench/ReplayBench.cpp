/*
 * Times two operations on ZDataSet, moving the replay time of many runs and starting to keep a
 * preview's data, and sets each beside similar work on plain vectors. Times supplies the ascending
 * time columns for all four benchmarks, and ReplayTimes the query times for both replay ones, so
 * each pair works on equal numbers. Setup comes before the timed loop or inside paused timing. A
 * set gets its caches by move and must have its data before it is replayed or kept.
 */
#include "BenchCheck.h"
#include "BenchStaging.h"
#include "../tests/data/measurements/FakeReplayControl.h"

#include "data/measurements/IDataReplayControl.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZIntervalCache.h"
#include "hardware/sensors/IDataStreamProvider.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace {

const int kSets = BenchPick(50, 3);
const unsigned kPoints = BenchPick(1000000u, 10000u);
// With 1,000,000 points a run spans about 1000 time units, with 10,000 about 10.
constexpr double kStep = 0.001;

// Each time is computed from its index instead of by repeated addition, so rounding errors do not
// build up. The result ascends, which the binary searches of the reference benchmarks require.
std::vector<double> Times(unsigned count, double offset) {
    std::vector<double> times(count);
    for (unsigned i = 0; i < count; ++i)
        times[i] = offset + i * kStep;
    return times;
}

// A recorded time-based run: times in a numeric cache, values computed.
std::unique_ptr<ZDataSet> RecordedSet(const std::vector<double> &times) {
    auto independent = std::make_unique<ZDataCache>(false);
    independent->Initialize(static_cast<unsigned>(times.size()));
    independent->AddRawDataRange(times.data(), times.data() + times.size(), static_cast<int>(times.size()), 1, 0);
    auto dependent = std::make_unique<ZIntervalCache>(1.0);
    std::vector<double> values(times.size(), 0.0);
    dependent->AddRawDataRange(values.data(), values.data() + values.size(), static_cast<int>(values.size()), 1, 0);
    return std::make_unique<ZDataSet>(ExperimentUID(0x77777777, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u,
                                      ZData::DataParameter::DataGroup::Enum(12), false,
                                      ZData::IndependentVariableType::Time, std::move(independent),
                                      std::move(dependent), nullptr);
}

// Random replay times over the runs' span and a little beyond, both ways.
std::vector<double> ReplayTimes() {
    // The fixed seed gives the same sequence on each call, so both replay benchmarks jump through
    // the same times.
    std::mt19937 random(11);
    // For 1,000,000 points the range is -1 to 1001: a time below 0 leaves no point visible, and
    // one past the last point shows the whole run.
    std::uniform_real_distribution<double> time(-1.0, kPoints * kStep + 1.0);
    std::vector<double> times(4096);
    for (double &t : times)
        t = time(random);
    return times;
}

// Replay-time updates of 50 followed runs of 10^6 points, each update moving every run's visible end.
void BM_ReplayTimeUpdates(benchmark::State &state) {
    PrepareStaging();
    // Declared before the sets, so it is destroyed after them: they were handed its address.
    FakeReplayControl control;
    std::vector<std::unique_ptr<ZDataSet>> sets;
    for (int s = 0; s < kSets; ++s) {
        // Run s starts s * 0.0001 later. Run 10 is thus one whole step behind run 0, and the
        // visible ends differ between runs.
        sets.push_back(RecordedSet(Times(kPoints, s * 0.0001)));
        sets.back()->StartDataReplay(&control);
    }
    const std::vector<double> times = ReplayTimes();
    std::size_t k = 0;
    for (auto _ : state)
        control.GotoTime(times[k++ % times.size()]);
    // One item is one replay-time update across all sets, not one set's search; divide by the
    // "sets" counter for the cost per run.
    state.SetItemsProcessed(state.iterations());
    state.counters["sets"] = kSets;
}
BENCHMARK(BM_ReplayTimeUpdates)->Unit(benchmark::kMicrosecond);

// The same searches on plain vectors: the visible end of each run by std::upper_bound.
void BM_ReplayTimeUpdatesReference(benchmark::State &state) {
    std::vector<std::vector<double>> runs;
    for (int s = 0; s < kSets; ++s)
        runs.push_back(Times(kPoints, s * 0.0001));
    std::vector<std::size_t> sizes(kSets, kPoints);
    const std::vector<double> times = ReplayTimes();
    std::size_t k = 0;
    for (auto _ : state) {
        const double t = times[k++ % times.size()];
        // The index of the first time above t + 1e-9 equals the number of visible points. For t =
        // 0.0025, run 0 has 0, 0.001 and 0.002 visible, so 3. The 1e-9 keeps a point at t itself
        // from being lost to rounding.
        for (int s = 0; s < kSets; ++s)
            sizes[s] = static_cast<std::size_t>(std::upper_bound(runs[s].begin(), runs[s].end(), t + 1e-9) -
                                                runs[s].begin());
        benchmark::DoNotOptimize(sizes.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplayTimeUpdatesReference)->Unit(benchmark::kMicrosecond);

// Keeping a 10^6-point preview from its middle on: StartKeepingAllData re-bases, deletes the
// first half and converts the rest under one write lock, which its call time bounds.
void BM_StartKeepingAllData(benchmark::State &state) {
    PrepareStaging();
    const std::vector<double> times = Times(kPoints, 0.0);
    // Time and value alternate, the layout the cast to ZPointEx<double> below relies on: point 3
    // is 0.003 followed by 3.0.
    std::vector<double> points(2 * kPoints);
    for (unsigned i = 0; i < kPoints; ++i) {
        points[2 * i] = times[i];
        points[2 * i + 1] = double(i);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto independent = std::make_unique<ZDataCache>(false);
        independent->Initialize(kPoints);
        auto dependent = std::make_unique<ZDataCache>(false);
        dependent->Initialize(kPoints);
        ZDataSet set(ExperimentUID(0x78787878, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u,
                     ZData::DataParameter::DataGroup::Enum(12), false, ZData::IndependentVariableType::Time,
                     std::move(independent), std::move(dependent), nullptr);
        set.SetPreviewFlag(true);
        // The count is in points, half the number of doubles in the buffer.
        Quorv::ZNewDataEventArgs args(reinterpret_cast<ZPointEx<double> *>(points.data()), kPoints);
        Quorv::IDataStreamProvider provider;
        set.OnNewData(provider, args);
        state.ResumeTiming();
        // With 1,000,000 points the keep starts at 500, so 500,000 points should remain, which the
        // untimed check below confirms.
        set.StartKeepingAllData(kPoints * kStep / 2, 0.0);
        state.PauseTiming();
        if (set.GetDataSizeFullAccess() != kPoints / 2)
            state.SkipWithError("the keep did not take place");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_StartKeepingAllData)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

// The same work on plain vectors: shift the times, erase the first half, clear a flag per value.
void BM_StartKeepingAllDataReference(benchmark::State &state) {
    const std::vector<double> times = Times(kPoints, 0.0);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<double> xs = times;
        std::vector<double> ys(kPoints);
        std::vector<unsigned> flags(kPoints, 0x401u);
        state.ResumeTiming();
        const double offset = -(kPoints * kStep / 2);
        for (double &x : xs)
            x += offset;
        // After the shift by -500 the middle point lies at about 0. The -1e-9 bound still finds it
        // if rounding left it slightly negative, so first is 500,000.
        const std::size_t first =
            static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), -1e-9) - xs.begin());
        // The three vectors are cut by the same count, so index i still means the same point in
        // each.
        xs.erase(xs.begin(), xs.begin() + first);
        ys.erase(ys.begin(), ys.begin() + first);
        flags.erase(flags.begin(), flags.begin() + first);
        // Clears one bit and leaves the others: 0x401 becomes 0x001.
        for (unsigned &f : flags)
            f &= ~0x400u;
        benchmark::DoNotOptimize(xs.data());
        benchmark::DoNotOptimize(flags.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_StartKeepingAllDataReference)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

} // namespace
