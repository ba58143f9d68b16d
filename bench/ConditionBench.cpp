// A start condition testing a run that grows in blocks of 1,000 values (IsAbove, never met): the
// condition's own test bundle and tester adapter, beside the same growth with std::find_if making
// the same comparison over each block.
#include "BenchCheck.h"
#include "BenchRepository.h"
#include "BenchRuns.h"

#include "experimentcontrol/ZStartStopCondition.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>

namespace {

// Both benchmarks time the growth of a fresh run, block by block, through the same AppendBlock, so
// the cost of appending is in both results. In one, a start condition is attached to the run's
// data source and tests what arrives; in the other, a search scans each block after it is
// appended. Creating the run, setting up the condition and checking its outcome happen while
// timing is paused.
constexpr int kBlock = 1000;
// Far above the generated values, which are remainders of 977 and so at most 976.
constexpr double kLevel = 1e9;

// Overwrites the caller's buffers, which must hold kBlock entries. Row 1500 gets time 1.5 and
// value 523 (1500 - 977).
void AppendBlock(ZDataSet *set, unsigned from, QVector<ZDataValue> &times, QVector<ZDataValue> &values) {
    for (int i = 0; i < kBlock; ++i) {
        const unsigned row = from + unsigned(i);
        times[i] = ZDataValue(row / 1000.0);
        values[i] = ZDataValue(double(row % 977));
    }
    set->AppendDataRange(times, values);
}

void BM_StartConditionTesting(benchmark::State &state) {
    StartBenchRepository("ConditionBench");
    const unsigned rows = unsigned(state.range(0));
    QVector<ZDataValue> times(kBlock), values(kBlock);
    for (auto _ : state) {
        state.PauseTiming();
        ZDataSet *set = nullptr;
        const ZDataToken token = AddBenchRun(ZData::IndependentVariableType::Time, rows, set);
        ZStartStopCondition condition;
        condition.SetDataSource(token.GetDataSourceID());
        condition.SetBehavior(ZData::TriggerMode::Enum(4));
        condition.SetValueThreshold(ZPhysicalQuantity(kLevel, ZData::UnitType::Unitless));
        condition.SetActive(true);
        condition.StartTesting();
        // Without a bundle the appends would run untested and the timing would mean nothing.
        if (!condition.GetTestBundle()) {
            state.SkipWithError("no test bundle");
            return;
        }
        state.ResumeTiming();
        // The row count must be a multiple of kBlock: 100,000 gives 100 appends, but 1,500 would
        // append 2,000 rows.
        for (unsigned from = 0; from < rows; from += kBlock)
            AppendBlock(set, from, times, values);
        state.PauseTiming();
        // A condition that had stopped early would leave later blocks untested.
        if (!condition.IsTesting()) {
            state.SkipWithError("the condition fired");
            return;
        }
        // One row at the level proves the values reached the tester all along.
        QVector<ZDataValue> lastTime{ZDataValue(rows / 1000.0)}, lastValue{ZDataValue(kLevel)};
        // The extra row comes one time step after the last one, and its value equals the threshold
        // exactly, so the check also needs equality to count as met.
        set->AppendDataRange(lastTime, lastValue);
        if (condition.IsTesting()) {
            state.SkipWithError("the condition never saw the data");
            return;
        }
        condition.StopTesting();
        // Pending events are handled while timing is paused, not in a later timed stretch.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FindIfReference(benchmark::State &state) {
    StartBenchRepository("ConditionBench");
    const unsigned rows = unsigned(state.range(0));
    QVector<ZDataValue> times(kBlock), values(kBlock);
    long long met = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ZDataSet *set = nullptr;
        AddBenchRun(ZData::IndependentVariableType::Time, rows, set);
        state.ResumeTiming();
        for (unsigned from = 0; from < rows; from += kBlock) {
            AppendBlock(set, from, times, values);
            // With no match the search visits all 1,000 values; >= matches the condition's
            // inclusive threshold.
            const auto found = std::find_if(values.cbegin(), values.cend(), [](const ZDataValue &value) {
                return value.GetNumber() >= kLevel;
            });
            met += found != values.cend();
        }
    }
    // Using the count keeps the compiler from removing the searches.
    benchmark::DoNotOptimize(met);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// The argument is the number of rows; the fixed iteration count replaces the library's own choice
// by elapsed time.
BENCHMARK(BM_StartConditionTesting)->Arg(100000)->Arg(1000000)->Iterations(BenchIterations(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindIfReference)->Arg(100000)->Arg(1000000)->Iterations(BenchIterations(3))->Unit(benchmark::kMillisecond);
