// The spectrum graph's autoscale on a line graph showing 50 spectra of 3,648 points (a
// spectrometer's detector), beside std::minmax_element over the same x and y values in the same
// run. Two forms: the autoscale alone once the render sets' statistics are in (what a click on the
// button costs), and fresh statistics for every curve followed by the autoscale (what it costs
// after the data changed).
#include "SpectrumGraphFakes.h"
#include "BenchApplication.h"
#include "BenchRepository.h"
#include "BenchRuns.h"

#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"

#include "gui/foundation/ZUndoStack.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/graph/ZRenderSetAggregator.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZDataRepository.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kSpectra = 50;
constexpr int kPixels = 3648;

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("autoscale bench"); }
};

// The spectra's values, kept for the reference.
double X(int i) { return 339.0 + i * (1021.0 - 339.0) / (kPixels - 1); }
double Y(int spectrum, int i) { return 0.05 * spectrum + double((i * 7919LL + spectrum * 31LL) % 997) / 997.0; }

struct Rig {
    Owner owner;
    QuietLegend legend;
    FixedPageInfo info{0, 3};
    QGraphicsScene scene;
    SpectrometerLineGraph *graph = nullptr; // the scene's
    std::vector<std::vector<double>> xs, ys;
    bool ready = false;
};

// Turns the event loop until the aggregator has every statistic back; false after 60 s.
bool AwaitStatistics(ZRenderSetAggregator *aggregator) {
    QElapsedTimer timer;
    timer.start();
    while (aggregator->GetOutstandingStatistics() > 0) {
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

Rig &TheRig() {
    static Rig *rig = nullptr; // kept to the end of the run (BenchTeardown)
    if (rig)
        return *rig;
    StartOffscreenQueueApplication("AutoScaleBench");
    // The undo stack reports every step in debug text; only failures are of interest here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    RunBenchRepository();
    ZUndoStack::InitInstance(true);
    rig = BenchTeardown::Keep(std::make_unique<Rig>());
    rig->graph = new SpectrometerLineGraph(nullptr, &rig->legend, &rig->info, true, false, -0.1, 4.2, false, 0);
    rig->scene.addItem(rig->graph);
    rig->graph->resize(1000, 600);
    rig->graph->SetHidden(false);
    SpectrometerPlotArea *plot = rig->graph->GetPlotArea();
    const ZDataToken wavelength = ZDataRepository::Instance()->GetWavelengthDataToken();
    for (int s = 0; s < kSpectra; ++s) {
        ZDataSet *set = nullptr;
        const ZDataToken token = AddBenchRun(ZData::IndependentVariableType::Wavelength, kPixels, set);
        QVector<ZDataValue> x(kPixels), y(kPixels);
        rig->xs.emplace_back(kPixels);
        rig->ys.emplace_back(kPixels);
        for (int i = 0; i < kPixels; ++i) {
            rig->xs.back()[size_t(i)] = X(i);
            rig->ys.back()[size_t(i)] = Y(s, i);
            x[i] = ZDataValue(X(i));
            y[i] = ZDataValue(Y(s, i));
        }
        set->AppendDataRange(x, y);
        ZDataBundle2D *pair = NewBenchPair(&rig->owner); // the renderer's from here on
        pair->ConnectInputToData(1, token);
        pair->ConnectInputToData(0, ZDataToken(wavelength.GetDataSourceID(), token.GetDataSetID(),
                                               ZData::DataSourceType::Wavelength, ZData::UnitType::None));
        for (int round = 0; round < 100000 && pair->GetAlignedDataSize() < unsigned(kPixels); ++round) {
            QCoreApplication::processEvents();
            while (!pair->IsAlignmentComplete())
                pair->AlignData();
        }
        if (!plot->GetRenderSetAt(0)->CreateDataRenderer(plot->GetDataArea(), pair, plot->GetIndependentAxis(),
                                                         plot->GetDependentAxis(ZAxisUsage::NearSide, 0), plot, false,
                                                         true))
            return *rig;
    }
    rig->graph->RequestScaleToFitData();
    rig->ready = AwaitStatistics(plot->GetRenderSetAggregator());
    // The first autoscale lays the curves out on the new scales; the runs measure the later ones.
    rig->graph->AutoScale();
    ZUndoStack::Instance()->GetMainStack()->clear();
    return *rig;
}

bool Check(benchmark::State &state, Rig &rig) {
    if (!rig.ready)
        state.SkipWithError("the graph did not get its curves' statistics");
    return rig.ready;
}

// The button: statistics in, one autoscale (one undo macro) per iteration.
void BM_AutoScale(benchmark::State &state) {
    Rig &rig = TheRig();
    if (!Check(state, rig))
        return;
    ZLinearAxis *x = rig.graph->GetXAxis();
    for (auto _ : state) {
        rig.graph->AutoScale();
        benchmark::DoNotOptimize(x->GetUnitMaximum());
        state.PauseTiming();
        ZUndoStack::Instance()->GetMainStack()->clear(); // the stack would grow by one step per run
        state.ResumeTiming();
    }
    if (!(x->GetUnitMinimum() <= 339.0 && x->GetUnitMaximum() >= 1021.0))
        state.SkipWithError("the autoscale did not cover the spectra");
    state.SetItemsProcessed(state.iterations() * kSpectra * kPixels);
}

// After a change of data: every curve's statistics again, then the autoscale.
void BM_AutoScaleFreshStatistics(benchmark::State &state) {
    Rig &rig = TheRig();
    if (!Check(state, rig))
        return;
    ZRenderSetAggregator *aggregator = rig.graph->GetPlotArea()->GetRenderSetAggregator();
    for (auto _ : state) {
        rig.graph->RequestScaleToFitData();
        if (!AwaitStatistics(aggregator)) {
            state.SkipWithError("statistics did not come back");
            break;
        }
        rig.graph->AutoScale();
        state.PauseTiming();
        ZUndoStack::Instance()->GetMainStack()->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSpectra * kPixels);
}

// The reference: the same values' extremes by std::minmax_element.
void BM_MinMaxElement(benchmark::State &state) {
    Rig &rig = TheRig();
    for (auto _ : state) {
        double low[2], high[2];
        SpectraExtremes(rig.xs, rig.ys, low, high);
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
    }
    state.SetItemsProcessed(state.iterations() * kSpectra * kPixels);
}

} // namespace

BENCHMARK(BM_AutoScale)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AutoScaleFreshStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinMaxElement)->Unit(benchmark::kMicrosecond);
