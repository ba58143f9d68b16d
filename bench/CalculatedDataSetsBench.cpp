/*
 * Times a calculation over 20 recorded runs of 100,000 rows, beside a plain loop that computes 2x
 * + 1 over the same rows. Both sides read one column, built on first use and only read afterwards.
 * The calculation side creates a new calculation measurement in each pass, takes it through its
 * preparation steps and then runs the event loop until its sets are full. The plain side reads,
 * computes and writes on the calling thread alone, so the gap between the two is the cost of the
 * machinery around the arithmetic.
 */
#include "BenchCheck.h"
#include "BenchRepository.h"
#include "BenchRuns.h"
#include "LineExpression.h"

#include "base/core/ZExperimentUIDManager.h"
#include "calculator/expressions/ICalculationExpression.h"
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/analysis/ZCalculationThread.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/core/ZDataPoint2D.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/ZDataSet.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <vector>

namespace {

constexpr unsigned kRuns = 20;
constexpr unsigned kRows = 100000;

ExperimentUID NextID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }

// A sensor-like column with 20 recorded runs of 10^5 rows, made once for the whole run.
struct Runs {
    TestMeasurement *column = nullptr; // the repository's
    std::vector<ZDataSet *> sets;
};

// The initializer of the static runs once, on the first call, so whichever benchmark comes first
// pays for the setup, outside its timed loop. The repository has to be started before anything
// asks for its instance.
const Runs &RecordedRuns() {
    static const Runs runs = [] {
        StartBenchRepository("CalculatedDataSetsBench");
        Runs made;
        made.column = new BenchMeasurement(NextID(), ZData::DataSourceType::SensorMeasurement);
        ZDataRepository::Instance()->_AddDataSource(made.column);
        for (unsigned n = 1; n <= kRuns; ++n) {
            auto *set = new ZDataSet(NextID(), n, ZData::DataParameter::DataGroup::Enum(1), false,
                                     ZData::IndependentVariableType::Index, ZDataRepository::CreateIndexDataStorage(),
                                     ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers,
                                                                              kRows, 1e-9, true, false),
                                     made.column);
            QVector<ZDataValue> xs, ys;
            for (unsigned i = 0; i < kRows; ++i) {
                xs << ZDataValue(double(i));
                // The run number shifts the whole curve: row 500 of run 2 holds 2.5.
                ys << ZDataValue(n + i * 1e-3);
            }
            set->_ModifyDataRangeAtIndex(0, xs, ys, true, true);
            made.column->AddDataSetToList(set);
            made.sets.push_back(set);
        }
        return made;
    }();
    return runs;
}

// A set counts as unfinished while its second collection flag is up or it is short of rows. An
// empty list gives false, so the wait relies on the sets being there once
// PrepareDataSetsForComputation has returned.
bool Computing(const ZCalculationMeasurement &calc) {
    QList<ExperimentUID> ids;
    calc.GetDataSetIDList(ids, ZData::DataSetFilter::All);
    for (const ExperimentUID &id : std::as_const(ids))
        if (calc.GetDataSet(id)->GetSecondCollectionFlag() || calc.GetDataSet(id)->GetDataSize() < kRows)
            return true;
    return false;
}

// Identify, prepare, bundles, threads and writes for 20 runs from scratch, until every set is full.
void BM_CalculatedDataSets20Runs(benchmark::State &state) {
    const Runs &runs = RecordedRuns();
    // Lives outside the loop because the calculation is handed only its address; each pass takes
    // that address back before deleting the calculation.
    LineExpression expression(runs.column->GetDataSourceID());
    for (auto _ : state) {
        auto *calc = dynamic_cast<ZCalculationMeasurement *>(
            ZDataRepository::Instance()->CreateCalculationMeasurement(QStringLiteral("Bench")));
        calc->SetCalculationExpression(&expression, false, false);
        calc->AnalyzeExpressionDependencies();
        // The order matters: the dependencies come from the expression set above, and the sets to
        // compute are identified before they are prepared.
        calc->IdentifyOldDataSetsToCompute(false);
        calc->PrepareDataSetsForComputation(false, true);
        while (Computing(*calc)) {
            // The results need this thread's event loop to reach the sets; sleeping alone would
            // wait for ever. The short sleep leaves the processor to the calculation threads.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(100);
        }
        // Clearing up is left out of the time. It removes the pass's calculation, so that the next
        // one starts from nothing.
        state.PauseTiming();
        calc->SetCalculationExpression(nullptr, false, false);
        delete calc;
        ZDataRepository::Instance()->DoGarbageCollection();
        state.ResumeTiming();
    }
    // Each pass counts 20 * 100,000 = 2,000,000 rows, the same on both sides, so the rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kRuns * kRows);
}
// Wall time, because the main thread's CPU time would miss the work done on other threads.
BENCHMARK(BM_CalculatedDataSets20Runs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));

// The same values written by a plain loop, one range write per run.
void BM_PlainLoop20Runs(benchmark::State &state) {
    const Runs &runs = RecordedRuns();
    for (auto _ : state) {
        // Holds all 20 results until the pass ends, so freeing them falls within the timed part.
        std::vector<std::unique_ptr<ZDataSet>> targets;
        for (const ZDataSet *source : runs.sets) {
            auto target = std::make_unique<ZDataSet>(
                source->GetDataSetID(), source->GetDataGroupNumber(), ZData::DataParameter::DataGroup::Enum(1), true,
                ZData::IndependentVariableType::Index, ZDataRepository::CreateIndexDataStorage(),
                ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, 0, 1e-9, true, false),
                nullptr);
            QVector<ZDataValue> xs, ys;
            xs.reserve(kRows);
            ys.reserve(kRows);
            for (unsigned i = 0; i < kRows; ++i) {
                ZDataValue x;
                // Reads row by row, as an expression is evaluated. Row 500 of run 2 holds 2.5 and
                // gives 2 * 2.5 + 1 = 6.
                source->GetDataAtIndex(i, x);
                xs << ZDataValue(double(i));
                ys << ZDataValue(2.0 * x.GetNumber() + 1.0);
            }
            // One write for the whole run, so the cost of a write is spread over 100,000 rows.
            target->_ModifyDataRangeAtIndex(0, xs, ys, true, true);
            targets.push_back(std::move(target));
        }
        benchmark::DoNotOptimize(targets.back()->GetDataSize());
    }
    state.SetItemsProcessed(state.iterations() * kRuns * kRows);
}
BENCHMARK(BM_PlainLoop20Runs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));

} // namespace
