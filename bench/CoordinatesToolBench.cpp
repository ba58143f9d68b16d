// The coordinates tool on the paths whose speed the user feels. (a) Finding the point of a
// spectrum nearest a wavelength, on 3,648 points (a spectrometer's detector) and 1,000,000 points,
// beside a reference that reads every x through IDataRead and searches with std::lower_bound.
// (b) A monitor tool following a time run that grows in 1,000-point blocks to 1,000,000 points,
// beside a reference doing the same appends and deliveries and reading the newest point through
// IDataRead.
#include "BenchCheck.h"
#include "BenchApplication.h"
#include "BenchRepository.h"
#include "BenchRuns.h"

#include "app/graphtools/SpecCoordinatesTool.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsScene>

#include <algorithm>
#include <map>
#include <memory>

namespace {

constexpr int kBlock = 1000;
constexpr int kBlocks = 1000;

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("coordinates tool bench"); }
};

// Counts the bundle's data announcements, which end a delivery.
class Announcements : public ZEventHandlerHost {
public:
    void Watch(ZData::IDataBundle &bundle) {
        bundle.BundleDataChanged.AddDelegate(
            ZTwoArgDelegate<Announcements, Announcements, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>(
                this, &Announcements::On));
    }
    void Forget(ZData::IDataBundle &bundle) {
        bundle.BundleDataChanged.RemoveDelegate(
            ZTwoArgDelegate<Announcements, Announcements, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>(
                this, &Announcements::On));
    }
    long long mCount = 0;

private:
    void On(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &) { ++mCount; }
};

// An offscreen application, the GUI thread as message-queue thread and a running repository.
void Environment() {
    StartOffscreenQueueApplication("CoordinatesToolBench");
    RunBenchRepository();
}

// Delivered and aligned: the posted hand-overs run and the bundle aligns until it announced the
// change and holds the rows.
bool Deliver(ZDataBundle2D &pair, Announcements &announcements, long long before, unsigned rows) {
    for (int round = 0; round < 100000; ++round) {
        QCoreApplication::processEvents();
        while (!pair.IsAlignmentComplete())
            pair.AlignData();
        if (announcements.mCount > before && pair.IsAlignmentComplete() && pair.GetAlignedDataSize() >= rows)
            return true;
    }
    return false;
}

// ---- (a) the point nearest a wavelength ----

struct Spectrum {
    ZDataSet *set = nullptr;
    Owner owner;
    std::unique_ptr<ZDataBundle2D> pair;
    Announcements announcements;
    int points = 0;
};

// Made once per size and kept to the end of the run: the bundles' statistics threads (one may
// still be reading a million points) end before the queue they answer to.
Spectrum &TheSpectrum(int points) {
    static std::map<int, Spectrum *> made;
    Spectrum *&s = made[points];
    if (s)
        return *s;
    Environment();
    s = BenchTeardown::Keep(std::make_unique<Spectrum>());
    s->points = points;
    const ZDataToken token = AddBenchRun(ZData::IndependentVariableType::Wavelength, points, s->set);
    QVector<ZDataValue> xs(points), ys(points);
    for (int i = 0; i < points; ++i) {
        xs[i] = ZDataValue(175.0 + 865.0 * i / points);
        ys[i] = ZDataValue(900.0 + (i * 7919) % 61);
    }
    s->set->AppendDataRange(xs, ys);
    s->pair = std::make_unique<ZDataBundle2D>(&s->owner);
    s->announcements.Watch(*s->pair);
    s->pair->ConnectInputToData(1, token);
    const ZDataToken wavelength = ZDataRepository::Instance()->GetWavelengthDataToken();
    s->pair->ConnectInputToData(0, ZDataToken(wavelength.GetDataSourceID(), token.GetDataSetID(),
                                             ZData::DataSourceType::Wavelength, ZData::UnitType::None));
    Deliver(*s->pair, s->announcements, -1, unsigned(points));
    return *s;
}

// Wavelengths spread over the run's range, the same in both benchmarks.
double Wavelength(long long i) { return 175.0 + double((i * 7919) % 865000) / 1000.0; }

void BM_NearestWavelengthByTool(benchmark::State &state) {
    Spectrum &s = TheSpectrum(int(state.range(0)));
    if (s.pair->GetAlignedDataSize() != unsigned(s.points)) {
        state.SkipWithError("the bundle did not align the run");
        return;
    }
    long long i = 0;
    for (auto _ : state) {
        const int index = SpecCoordinatesTool::FindIndexNearestWavelength(s.pair.get(), 0, s.points - 1, Wavelength(i++));
        benchmark::DoNotOptimize(index);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestWavelengthByTool)->Arg(3648)->Arg(1000000);

// Every x through the wavelength input's IDataRead, then std::lower_bound and the nearer neighbour.
void BM_NearestWavelengthReadEveryX(benchmark::State &state) {
    Spectrum &s = TheSpectrum(int(state.range(0)));
    ZData::IDataInfo *info = s.pair->GetInputDataInfo(0);
    ZData::IDataRead *read = info ? info->GetDataRead() : nullptr;
    if (!read || read->GetDataSize() != unsigned(s.points)) {
        state.SkipWithError("no x to read");
        return;
    }
    std::vector<double> xs;
    QVector<ZDataValue> values;
    long long i = 0;
    for (auto _ : state) {
        unsigned count = unsigned(s.points);
        read->GetDataRangeAtIndex(0, count, values);
        xs.resize(count);
        for (unsigned k = 0; k < count; ++k)
            xs[k] = values[int(k)].GetNumber();
        const double w = Wavelength(i++);
        auto it = std::lower_bound(xs.begin(), xs.end(), w);
        int index = int(it - xs.begin());
        if (index == int(count))
            index = int(count) - 1;
        else if (index > 0 && !(xs[size_t(index)] - w <= w - xs[size_t(index) - 1]))
            --index;
        benchmark::DoNotOptimize(index);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestWavelengthReadEveryX)->Arg(3648)->Arg(1000000);

// ---- (b) a monitor tool following a growing time run ----

struct Growing {
    std::unique_ptr<Owner> owner = std::make_unique<Owner>();  // outlives the bundle, which the scene ends
    ZDataSet *set = nullptr;
    ZDataToken token;
    ZDataBundle2D *pair = nullptr;  // the renderer's
    Announcements announcements;
    QGraphicsScene scene;
    ZPlotArea *plot = nullptr;      // the scene's
    ZTwoDimensionDataRender *renderer = nullptr;
};

// A plot area with one run on a curve, as a page's graph shows a time run.
std::unique_ptr<Growing> MakeGrowing() {
    Environment();
    auto g = std::make_unique<Growing>();
    g->token = AddBenchRun(ZData::IndependentVariableType::Time, kBlock * kBlocks, g->set);
    g->plot = new ZPlotArea();
    g->scene.addItem(g->plot);
    g->plot->resize(800, 500);
    ZLinearAxis *axis = g->plot->CreateLinearAxis(false);
    g->plot->AddVerticalAxis(axis, g->plot->DetermineAxisPlacement(0));
    auto *renderSet = new ZRenderSet(g->plot);
    renderSet->SetDependentAxis(axis);
    g->plot->AddRenderSet(renderSet);
    g->plot->LayoutAxesAndDataArea();
    g->pair = NewBenchPair(g->owner.get());
    if (!g->pair)
        return g;
    g->announcements.Watch(*g->pair);
    g->pair->ConnectInputToData(1, g->token);
    const ZDataToken time = ZDataRepository::Instance()->GetTimeDataToken();
    g->pair->ConnectInputToData(0, ZDataToken(time.GetDataSourceID(), g->token.GetDataSetID(),
                                             ZData::DataSourceType::Time, ZData::UnitType::None));
    g->renderer = renderSet->CreateDataRenderer(g->plot->GetDataArea(), g->pair, g->plot->GetIndependentAxis(), axis,
                                                g->plot, false, true);
    return g;
}

void AppendBlock(Growing &g, int block) {
    QVector<ZDataValue> xs(kBlock), ys(kBlock);
    for (int i = 0; i < kBlock; ++i) {
        const int row = block * kBlock + i;
        xs[i] = ZDataValue(row * 0.1);
        ys[i] = ZDataValue(0.5 + (row * 7919) % 61 / 100.0);
    }
    g.set->AppendDataRange(xs, ys);
}

void BM_MonitorToolFollowsTimeRun(benchmark::State &state) {
    std::unique_ptr<Growing> g = MakeGrowing();
    if (!g->renderer) {
        state.SkipWithError("no curve");
        return;
    }
    AppendBlock(*g, 0);
    Deliver(*g->pair, g->announcements, -1, kBlock);
    auto *monitor = new SpecCoordinatesTool(g->plot->GetDataArea(), g->plot, nullptr, 0);
    monitor->SetWavelengthEditorShown(true, 3);
    monitor->MakeMonitorTool();
    monitor->SetMonitorToolVisible(true);
    if (!monitor->SetWavelength(g->token.GetDataSourceID(), g->token.GetDataSetID(), false, QString(), 0)) {
        state.SkipWithError("the monitor was not placed");
        return;
    }
    int block = 1;
    for (auto _ : state) {
        const long long before = g->announcements.mCount;
        AppendBlock(*g, block);
        Deliver(*g->pair, g->announcements, before, unsigned((block + 1) * kBlock));
        ++block;
    }
    if (monitor->GetDataIndex() != int(g->pair->GetAlignedDataSize()) - 1)
        state.SkipWithError("the monitor is not on the newest point");
    state.counters["points"] = double(g->pair->GetAlignedDataSize());
    state.SetItemsProcessed(state.iterations() * kBlock);
    delete monitor;
}
BENCHMARK(BM_MonitorToolFollowsTimeRun)->Iterations(BenchIterations(kBlocks - 1))->Unit(benchmark::kMicrosecond);

void BM_NewestPointThroughDataRead(benchmark::State &state) {
    std::unique_ptr<Growing> g = MakeGrowing();
    if (!g->renderer) {
        state.SkipWithError("no curve");
        return;
    }
    AppendBlock(*g, 0);
    Deliver(*g->pair, g->announcements, -1, kBlock);
    ZData::IDataRead *read = g->set->GetDataRead();
    int block = 1;
    double newest = 0;
    for (auto _ : state) {
        const long long before = g->announcements.mCount;
        AppendBlock(*g, block);
        Deliver(*g->pair, g->announcements, before, unsigned((block + 1) * kBlock));
        ZDataValue value;
        read->GetDataAtIndex(read->GetDataSize() - 1, value);
        newest = value.GetNumber();
        benchmark::DoNotOptimize(newest);
        ++block;
    }
    state.counters["points"] = double(read->GetDataSize());
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_NewestPointThroughDataRead)->Iterations(BenchIterations(kBlocks - 1))->Unit(benchmark::kMicrosecond);

} // namespace
