/*
 * Measures what it costs to carry a change in recorded data through to a calculated set, and how
 * much of that falls on the GUI thread. One column, one recorded run and one calculation over it
 * are set up on first use and shared. Two benchmarks recompute the whole run, once through the
 * calculation's dispatch and once with a bare calculation thread on the same bundle. Two more feed
 * a live run from a second thread, with and without a calculation reading it. In each pair the
 * second is the reference, and the difference is what the extra layer costs. In all four the
 * calling thread plays the GUI thread and must keep processing events.
 */
#include "BenchCheck.h"
#include "BenchRepository.h"
#include "BenchRuns.h"
#include "LineExpression.h"
#include "base/ThreadCpuTime.h"

#include "base/core/ZExperimentUIDManager.h"
#include "calculator/expressions/ICalculationExpression.h"
#include "data/analysis/ICalculationThreadOwner.h"
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/analysis/ZCalculationThread.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/ZDataPoint2D.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const unsigned kRows = BenchPick(1000000u, 20000u);
// Half the run, so that two orders cover it exactly; kRows must stay even.
const unsigned kChunk = kRows / 2;

ExperimentUID NextID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }

// CPU time of the calling thread: what the GUI thread spends, sleeps left out.
double ThreadSeconds() { return ThreadCpuMilliseconds() / 1e3; }

// With rows above 0 the set is filled with the row index and i * 1e-3 before the column gets it.
// With 0 it joins the column empty, ready for a feeder thread to write into.
ZDataSet *NewRun(TestMeasurement *column, unsigned number, unsigned rows) {
    auto *set = new ZDataSet(NextID(), number, ZData::DataParameter::DataGroup::Enum(1), false,
                             ZData::IndependentVariableType::Index, ZDataRepository::CreateIndexDataStorage(),
                             ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, rows, 1e-9,
                                                                      true, false),
                             column);
    if (rows > 0) {
        QVector<ZDataValue> xs, ys;
        xs.reserve(int(rows));
        ys.reserve(int(rows));
        for (unsigned i = 0; i < rows; ++i) {
            xs << ZDataValue(double(i));
            ys << ZDataValue(i * 1e-3);
        }
        set->_ModifyDataRangeAtIndex(0, xs, ys, true, true);
    }
    column->AddDataSetToList(set);
    return set;
}

// True while a set of the calculation is being filled or a thread still has work or writes.
bool Computing(const ZCalculationMeasurement &calc) {
    QList<ExperimentUID> ids;
    calc.GetDataSetIDList(ids, ZData::DataSetFilter::All);
    for (const ExperimentUID &id : std::as_const(ids)) {
        const ZDataSet *set = calc.GetDataSet(id);
        // Either flag marks a set that is still expected to grow.
        if (set->GetSecondCollectionFlag() || set->GetFirstCollectionFlag())
            return true;
    }
    // The flags alone are not enough: a thread may have computed rows that still wait in its
    // outbox for the GUI thread to write. An entry may have no thread, hence the null test.
    for (const auto &info : calc.GetCalculationProcessingInfo())
        if (info.thread && (info.thread->IsLoopRunning() || info.thread->GetOutboxSize() > 0))
            return true;
    return false;
}

// A sensor-like column with one recorded run of 10^6 rows and a calculation computed over it,
// made once for the whole run.
struct Recorded {
    TestMeasurement *column = nullptr;     // the repository's
    ZCalculationMeasurement *calc = nullptr; // the repository's
    // Owned here, as the calculation gets only the raw pointer. Moving the struct out of the
    // initializer leaves the expression at the same address, so that pointer stays good.
    std::unique_ptr<LineExpression> expression;
    // One ID serves for both sides: the calculated set and its bundle are looked up by the ID of
    // the recorded run.
    ExperimentUID run;
};

// Returns only when the calculated set is full, so the benchmarks start from a finished
// calculation and never time the first computation.
Recorded &RecordedRun() {
    static Recorded recorded = [] {
        StartBenchRepository("CalculationDispatchBench");
        Recorded made;
        made.column = new BenchMeasurement(NextID(), ZData::DataSourceType::SensorMeasurement);
        ZDataRepository::Instance()->_AddDataSource(made.column);
        made.run = NewRun(made.column, 1, kRows)->GetDataSetID();
        made.expression = std::make_unique<LineExpression>(made.column->GetDataSourceID());
        made.calc = dynamic_cast<ZCalculationMeasurement *>(
            ZDataRepository::Instance()->CreateCalculationMeasurement(QStringLiteral("Dispatch")));
        ZDataRepository::Instance()->AddDataSource(made.calc);
        // No separate call starts the computation; the wait below relies on this one to set it
        // off.
        made.calc->SetCalculationExpression(made.expression.get(), true, false);
        // Computing is also false before the calculated set exists, so the wait asks for the set
        // and its full row count as well.
        while (Computing(*made.calc) || !made.calc->GetDataSet(made.run) ||
               made.calc->GetDataSet(made.run)->GetDataSize() < kRows) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(200);
        }
        return made;
    }();
    return recorded;
}

// A unit change of the dependency: the dispatch turns it into orders over every row, the thread
// computes them and the GUI thread writes them back. Counter gui_ms: the GUI thread's CPU time.
void BM_UnitChangeRecomputes(benchmark::State &state) {
    Recorded &recorded = RecordedRun();
    ZCalculationMeasurement *calc = recorded.calc;
    double guiSeconds = 0;
    for (auto _ : state) {
        const double guiStart = ThreadSeconds();
        ZDataSet *set = calc->GetDataSet(recorded.run);
        ZData::IDataBundlenD *bundle = calc->GetDataBundle(recorded.run);
        // The last row is inclusive: a run of 1,000,000 aligned rows gives 0 to 999,999. The
        // subtraction needs a bundle that is not empty, which RecordedRun has seen to.
        ZData::ZBundleDataChangedEventArgs args(0, bundle->GetAlignedDataSize() - 1, 0, 0,
                                               ZData::BundleDataChangeAction::UnitChanged,
                                               ZData::DataValueChangeAction::Undefined, false);
        // Called directly instead of changing a unit in the column, so the measurement begins at
        // the dispatch itself.
        calc->HandleDataSetDataChanged(set, false, args);
        // Events are processed once before the first check, and the check covers the outbox too,
        // so the pass ends only after the last write.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(50);
        } while (Computing(*calc));
        guiSeconds += ThreadSeconds() - guiStart;
        benchmark::DoNotOptimize(set->GetDataSize());
        // The rows are rewritten in place, so the size must not change. This checks the number of
        // rows, not their values.
        if (set->GetDataSize() != kRows)
            state.SkipWithError("the recomputed set lost rows");
    }
    // Mean per pass: 0.06 s of CPU time over 3 passes shows as 20 ms.
    state.counters["gui_ms"] = benchmark::Counter(guiSeconds * 1e3 / double(state.iterations()));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_UnitChangeRecomputes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));

// The thread needs an owner to report to. Nothing is done with the report, as the benchmark asks
// the thread itself whether it has finished.
class Owner : public ICalculationThreadOwner {
public:
    bool OnWorkOrderCompleted(ZDataSet *, unsigned int, unsigned int) override { return false; }
};

// The reference: the calculation thread alone, on the same bundle's rows, two orders of 500,000
// modified rows into a set that already holds them.
void BM_ThreadAloneSameRows(benchmark::State &state) {
    Recorded &recorded = RecordedRun();
    // Borrowed from the calculation, so both benchmarks read their input through the same bundle.
    ZData::IDataBundlenD *bundle = recorded.calc->GetDataBundle(recorded.run);
    const ZDataSet *computed = recorded.calc->GetDataSet(recorded.run);
    auto independent = std::make_unique<ZDataCache>(true);
    independent->Initialize(kChunk);
    auto dependent = std::make_unique<ZDataCache>(true);
    dependent->Initialize(kChunk);
    // A set of its own with no parent, so the writes leave the shared calculated set alone.
    ZDataSet target(NextID(), 1u, ZData::DataParameter::DataGroup::Enum(1), false,
                    ZData::IndependentVariableType::Index, std::move(independent), std::move(dependent), nullptr);
    {
        // The orders below modify rows, so the rows must be there first. They are copied from the
        // computed set, outside the timed loop.
        QVector<ZDataValue> xs, ys;
        for (unsigned i = 0; i < kRows; ++i) {
            ZDataValue y;
            computed->GetDataAtIndex(i, y);
            xs << ZDataValue(double(i));
            ys << y;
        }
        target._ModifyDataRangeAtIndex(0, xs, ys, true, true);
    }
    Owner owner;
    double guiSeconds = 0;
    for (auto _ : state) {
        const double guiStart = ThreadSeconds();
        // A new thread object for each pass, so starting the worker is part of the time.
        ZCalculationThread thread(QStringLiteral("bench"), false, &owner);
        // One order is queued before the worker starts and the other after, so the second reaches
        // a thread that has been started. Both ends are inclusive: with 1,000,000 rows they are 0
        // to 499,999 and 500,000 to 999,999.
        thread.OnNewWorkOrder(ZData::DataValueChangeAction::Modified, 0, kChunk - 1, false, false);
        thread.StartWorkerThread(recorded.expression.get(), bundle, &target);
        thread.OnNewWorkOrder(ZData::DataValueChangeAction::Modified, kChunk, kRows - 1, false, false);
        // An empty outbox is part of the condition because computed rows count only once this
        // thread has written them.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(50);
        } while (thread.IsLoopRunning() || thread.GetOutboxSize() > 0);
        guiSeconds += ThreadSeconds() - guiStart;
        state.PauseTiming();
        // Stopping is kept out of the wall time; it has to come before the next pass reuses the
        // target and the bundle.
        thread.StopWorkerThread(false);
        state.ResumeTiming();
    }
    state.counters["gui_ms"] = benchmark::Counter(guiSeconds * 1e3 / double(state.iterations()));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ThreadAloneSameRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(3));

// A run recorded live: 100-row blocks arrive on another thread at 100 Hz for 10 s. Counters: the
// lag from a block's arrival to its rows in the calculated set (p50, p99, ms) and the GUI thread's
// CPU time per block (µs).
void BM_LiveRunLag(benchmark::State &state) {
    Recorded &recorded = RecordedRun();
    constexpr unsigned kBlock = 100;
    const unsigned kBlocks = BenchPick(1000u, 20u); // 10 s at 100 Hz
    std::vector<double> lags;
    double guiSeconds = 0;
    for (auto _ : state) {
        // Static, so that a repeated call goes on counting. The recorded run has number 1, and the
        // first live run gets 2.
        static unsigned number = 1;
        ZDataSet *input = NewRun(recorded.column, ++number, 0);
        const ExperimentUID run = input->GetDataSetID();
        ZCalculationMeasurement *calc = recorded.calc;
        // The calculation is told of the run before the feeder starts, so that it is already
        // collecting when the first block arrives.
        calc->StartCollectingData(run, ZData::DataParameter::DataGroup::Enum(1), number,
                                  ZData::RecordingMode::Continuous, 0.0, false, 0.0, true);
        input->SetFirstCollectionFlag(true);
        using Clock = std::chrono::steady_clock;
        // Sized in full beforehand: the feeder fills one element while this thread reads others,
        // and a growing vector would move them underneath it.
        std::vector<Clock::time_point> arrived(kBlocks);
        // Publishes the arrival times. The release store after arrived[b] is written pairs with
        // the acquire load below, so this thread reads a time only once it is complete.
        std::atomic<unsigned> blocks{0};
        std::thread feeder([&] {
            const Clock::time_point start = Clock::now();
            for (unsigned b = 0; b < kBlocks; ++b) {
                // Each block has a fixed due time counted from the start, block 5 at 50 ms, so a
                // slow write does not push back all the later ones.
                std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * b));
                QVector<ZDataValue> xs, ys;
                for (unsigned i = b * kBlock; i < (b + 1) * kBlock; ++i) {
                    xs << ZDataValue(double(i));
                    ys << ZDataValue(std::sin(i * 1e-3));
                }
                input->_ModifyDataRangeAtIndex(b * kBlock, xs, ys, false, true);
                // Taken after the write has returned, so the lag leaves out the time the write
                // itself took on this thread.
                arrived[b] = Clock::now();
                blocks.store(b + 1, std::memory_order_release);
            }
        });
        // The GUI thread sleeps until something is posted to it, as an application's loop does;
        // the timer only bounds the wait. Polling on a fixed short sleep measured the poll itself.
        QTimer wake;
        wake.start(10);
        const double guiStart = ThreadSeconds();
        unsigned seen = 0;
        while (seen < kBlocks) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // Looked up anew on each turn, because the calculated set may not exist yet; until
            // then it counts as 0 rows.
            const ZDataSet *set = calc->GetDataSet(run);
            const unsigned rows = set ? set->GetDataSize() : 0;
            const unsigned fed = blocks.load(std::memory_order_acquire);
            // Read after fed, so that now is never earlier than the arrival of a block counted in
            // it and no lag comes out negative.
            const Clock::time_point now = Clock::now();
            // One turn can complete several blocks, which then share the same now. With 1 block
            // seen, 4 fed and 350 rows, the second and third are recorded and the fourth waits for
            // row 400.
            while (seen < fed && rows >= (seen + 1) * kBlock)
                lags.push_back(std::chrono::duration<double, std::milli>(now - arrived[seen++]).count());
        }
        guiSeconds += ThreadSeconds() - guiStart;
        wake.stop();
        // All blocks have been fed by now, so this waits only for the thread to end. It must come
        // before the locals the feeder captured by reference go out of scope.
        feeder.join();
        state.PauseTiming();
        input->SetFirstCollectionFlag(false);
        calc->StopCollectingData(1.0e9);
        // Waits until the calculation is idle, so that leftover work does not run into a later
        // pass or benchmark.
        while (Computing(*calc)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(200);
        }
        state.ResumeTiming();
    }
    std::sort(lags.begin(), lags.end());
    // Needs the lags sorted and rounds the position down: with 1000 lags p50 is element 499 and
    // p99 element 989. With no lags it gives 0.
    const auto percentile = [&](double p) { return lags.empty() ? 0.0 : lags[size_t(p * double(lags.size() - 1))]; };
    state.counters["lag_p50_ms"] = percentile(0.50);
    state.counters["lag_p99_ms"] = percentile(0.99);
    state.counters["gui_us_per_block"] = guiSeconds * 1e6 / double(state.iterations() * kBlocks);
    state.SetItemsProcessed(state.iterations() * kBlocks * kBlock);
}
// One pass is enough, as the full 1000 blocks already take about 10 s and give 1000 lags.
BENCHMARK(BM_LiveRunLag)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The reference for the GUI thread's time per block: the same blocks, fed the same way into a run
// no calculation reads, with the same waiting loop. What BM_LiveRunLag spends above this is the
// calculation's own work on the GUI thread.
void BM_LiveRunWithoutCalculation(benchmark::State &state) {
    constexpr unsigned kBlock = 100;
    const unsigned kBlocks = BenchPick(1000u, 20u);
    RecordedRun(); // the same repository, started once
    // A separate column, as a run added to the shared one would belong to the calculation's input.
    static TestMeasurement *column = [] {
        auto *made = new BenchMeasurement(NextID(), ZData::DataSourceType::SensorMeasurement);
        ZDataRepository::Instance()->_AddDataSource(made); // the repository's
        return made;
    }();
    double guiSeconds = 0;
    for (auto _ : state) {
        static unsigned number = 0;
        ZDataSet *input = NewRun(column, ++number, 0);
        input->SetFirstCollectionFlag(true);
        using Clock = std::chrono::steady_clock;
        std::atomic<unsigned> blocks{0};
        std::thread feeder([&] {
            const Clock::time_point start = Clock::now();
            for (unsigned b = 0; b < kBlocks; ++b) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * b));
                QVector<ZDataValue> xs, ys;
                for (unsigned i = b * kBlock; i < (b + 1) * kBlock; ++i) {
                    xs << ZDataValue(double(i));
                    ys << ZDataValue(std::sin(i * 1e-3));
                }
                // No arrival time is kept here, because only the GUI thread's CPU time is
                // compared, not the lag.
                input->_ModifyDataRangeAtIndex(b * kBlock, xs, ys, false, true);
                blocks.store(b + 1, std::memory_order_release);
            }
        });
        QTimer wake;
        wake.start(10);
        const double guiStart = ThreadSeconds();
        // Ends when the feeder has counted its last block and the set holds every row, 100,000 for
        // 1000 blocks.
        while (blocks.load(std::memory_order_acquire) < kBlocks || input->GetDataSize() < kBlocks * kBlock)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        guiSeconds += ThreadSeconds() - guiStart;
        wake.stop();
        feeder.join();
        input->SetFirstCollectionFlag(false);
    }
    // Worked out as in BM_LiveRunLag, so the two counters can be subtracted.
    state.counters["gui_us_per_block"] = guiSeconds * 1e6 / double(state.iterations() * kBlocks);
    state.SetItemsProcessed(state.iterations() * kBlocks * kBlock);
}
BENCHMARK(BM_LiveRunWithoutCalculation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
