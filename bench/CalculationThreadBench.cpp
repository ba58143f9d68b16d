#include "BenchCoreApplication.h"
#include "BenchStaging.h"
#include "base/ThreadCpuTime.h"

#include "calculator/expressions/ICalculationExpression.h"
#include "calculator/language/ColumnBundle.h"
#include "data/analysis/ICalculationThreadOwner.h"
#include "data/analysis/ZCalculationThread.h"
#include "data/core/ZDataPoint2D.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

constexpr unsigned kRows = 1000000;
constexpr unsigned kChunk = 500000;

// Each pass builds and frees some 50 MB in blocks of 12 MB (the points, the write's copies), on
// two threads in the threaded pass. The allocator is kept from handing those pages back after
// each pass, so that both sides run on a grown heap, as a running application does, rather than
// on whatever pages the kernel hands out on this machine at that moment.
const bool kHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    return true;
}();

void Environment() {
    StartQueueApplication("CalculationThreadBench");
    PrepareStaging();
}

// y = 2x + 1 over the bundle's only input, as the row evaluation of an expression answers it.
class LineExpression : public ZCalculationSupport::ICalculationExpression {
public:
    bool IsClassifiedAsAnEquation() override { return true; }
    int OnEvaluate(ZDataValue, ZDataValue &) override { return 2; }
    int OnEvaluate(const ExperimentUID &, unsigned int row, ZData::IDataBundlenD *bundle, bool,
                   ZDataPoint2D &point) override {
        ZDataValue x;
        if (!bundle || bundle->GetDataFromInput(0, row, x) != ZData::DataError::NoError)
            return 4;
        point.x = x;
        point.y = ZDataValue(2.0 * x.GetNumber() + 1.0);
        return 0;
    }
};

// Counts the GUI thread's time in writing (the owner is told right after each write).
class Owner : public ICalculationThreadOwner {
public:
    bool OnWorkOrderCompleted(ZDataSet *, unsigned int, unsigned int) override {
        ++mOrders;
        return false;
    }
    int mOrders = 0;
};

std::unique_ptr<ZDataSet> NewSet() {
    auto independent = std::make_unique<ZDataCache>(true);
    independent->Initialize(kChunk);
    auto dependent = std::make_unique<ZDataCache>(true);
    dependent->Initialize(kChunk);
    return std::make_unique<ZDataSet>(ExperimentUID(0x77777777, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u,
                                      ZData::DataParameter::DataGroup::Enum(1), false,
                                      ZData::IndependentVariableType::Index, std::move(independent),
                                      std::move(dependent), nullptr);
}

const std::vector<double> &Column() {
    static const std::vector<double> column = [] {
        std::vector<double> values(kRows);
        for (unsigned i = 0; i < kRows; ++i)
            values[i] = i * 1e-3;
        return values;
    }();
    return column;
}

// The two orders through a calculation thread into target, written back on this thread; the GUI
// thread's seconds in turns that wrote are added to guiSeconds. The caller stops the thread.
void TwoOrders(ZCalculationThread &thread, ColumnBundle &bundle, LineExpression &expression, ZDataSet &target,
               Owner &owner, double &guiSeconds) {
    thread.OnNewWorkOrder(ZData::DataValueChangeAction::Appended, 0, kChunk - 1, false, false);
    thread.StartWorkerThread(&expression, &bundle, &target);
    thread.OnNewWorkOrder(ZData::DataValueChangeAction::Appended, kChunk, kRows - 1, false, false);
    // The GUI thread sleeps until something is posted to it, as an application's loop does; the
    // timer only bounds the wait. Polling on a short sleep counted the poll's own wake-ups as the
    // calculation's CPU time. A turn's CPU time leaves its wait out.
    QTimer wake;
    wake.start(10);
    while (target.GetDataSize() < kRows) {
        const int before = owner.mOrders;
        const double start = ThreadCpuMilliseconds();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (owner.mOrders != before) // a write happened in this turn
            guiSeconds += (ThreadCpuMilliseconds() - start) * 1e-3;
    }
}

// 10^6 rows as two appended orders of 500,000 through the calculation thread, written back on
// this (the GUI) thread. Counter: the GUI thread's CPU time in turns that wrote, as a share of the
// wall time.
// One untimed pass first, here and in the reference: both measure a process whose heap and page
// cache have done this once, as a running application's have. Timed alone, a first pass is mostly
// the kernel handing out fresh pages, and the library's trial runs would spare only the quicker side.
void BM_CalculationThreadTwoOrders(benchmark::State &state) {
    Environment();
    ColumnBundle bundle;
    bundle.AddColumn(&Column());
    LineExpression expression;
    double guiSeconds = 0;
    double wallSeconds = 0;
    {
        std::unique_ptr<ZDataSet> target = NewSet();
        Owner owner;
        ZCalculationThread thread(QStringLiteral("bench"), false, &owner);
        double ignored = 0;
        TwoOrders(thread, bundle, expression, *target, owner, ignored);
        thread.StopWorkerThread(false);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<ZDataSet> target = NewSet();
        Owner owner;
        state.ResumeTiming();
        QElapsedTimer wall;
        wall.start();
        ZCalculationThread thread(QStringLiteral("bench"), false, &owner);
        TwoOrders(thread, bundle, expression, *target, owner, guiSeconds);
        wallSeconds += wall.nsecsElapsed() * 1e-9;
        benchmark::DoNotOptimize(target->GetDataSize());
        state.PauseTiming();
        thread.StopWorkerThread(false); // the idle loop would otherwise sleep its 250 ms out
        target.reset();
        state.ResumeTiming();
    }
    state.counters["gui_share"] = wallSeconds > 0 ? guiSeconds / wallSeconds : 0;
    state.SetItemsProcessed(state.iterations() * kRows);
}
// CPU time of the whole process, so that the worker thread counts beside the GUI thread.
BENCHMARK(BM_CalculationThreadTwoOrders)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same evaluation in a plain loop on one thread, one range write per 500,000 rows.
void PlainTwoWrites(ColumnBundle &bundle, LineExpression &expression, ZDataSet &target) {
    for (unsigned start = 0; start < kRows; start += kChunk) {
        QVector<ZDataValue> xs, ys;
        for (unsigned row = start; row < start + kChunk; ++row) {
            ZDataPoint2D point;
            if (expression.OnEvaluate(ExperimentUID(), row, &bundle, false, point) == 0) {
                xs.append(point.x);
                ys.append(point.y);
            }
        }
        target._ModifyDataRangeAtIndex(start, xs, ys, true, true);
    }
}

// One untimed pass first, as above: on a loaded machine the library's trial runs may be all the
// runs there are, and then the one timed pass was this process's first.
void BM_PlainLoopTwoWrites(benchmark::State &state) {
    Environment();
    ColumnBundle bundle;
    bundle.AddColumn(&Column());
    LineExpression expression;
    PlainTwoWrites(bundle, expression, *NewSet());
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<ZDataSet> target = NewSet();
        state.ResumeTiming();
        PlainTwoWrites(bundle, expression, *target);
        benchmark::DoNotOptimize(target->GetDataSize());
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainLoopTwoWrites)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace
