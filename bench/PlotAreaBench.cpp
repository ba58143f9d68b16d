// The spectrum graph's plot area beside the library's plain one, in the same run:
// - a wheel step on the Y axis of a graph showing 200 solution runs, which also stores the shown
//   run's ranges (the run found among the curves, the ranges handed to the controller), against
//   the same step on a plain ZPlotArea holding the same 200 curves;
// - the render set's data range over 50 spectra of 3,648 points with an overlay of points, once
//   the curves' statistics are in, against std::minmax_element over the same values.
#include "BenchCheck.h"
#include "SpectrumGraphFakes.h"
#include "BenchApplication.h"
#include "BenchRepository.h"
#include "BenchRuns.h"

#include "app/controller/SpectrometerController.h"
#include "app/document/SpectrometerNameSpaceFactory.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerRenderSet.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/foundation/ZUndoStack.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/graph/ZRenderSetAggregator.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/core/IExperimentControl.h"
#include "base/locale/ZResourceManager.h"
#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZDataRepository.h"
#include "experimentcontrol/ZExperimentControl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int kRuns = BenchPick(200, 20);
constexpr int kRunPoints = 500;
constexpr int kSpectra = 50;
constexpr int kPixels = 3648;

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("plot area bench"); }
};

double X(int i, int points) { return 339.0 + i * (1021.0 - 339.0) / (points - 1); }
double Y(int spectrum, int i) { return 0.05 * spectrum + double((i * 7919LL + spectrum * 31LL) % 997) / 997.0; }

// A bundle of one run over wavelength, aligned before it is handed to a curve.
ZDataBundle2D *AlignedPair(ZData::IDataBundleOwner *owner, const ZDataToken &token, unsigned points) {
    const ZDataToken wavelength = ZDataRepository::Instance()->GetWavelengthDataToken();
    ZDataBundle2D *pair = NewBenchPair(owner);
    pair->ConnectInputToData(1, token);
    pair->ConnectInputToData(0, ZDataToken(wavelength.GetDataSourceID(), token.GetDataSetID(),
                                           ZData::DataSourceType::Wavelength, ZData::UnitType::None));
    for (int round = 0; round < 100000 && pair->GetAlignedDataSize() < points; ++round) {
        QCoreApplication::processEvents();
        while (!pair->IsAlignmentComplete())
            pair->AlignData();
    }
    return pair;
}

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

int CurveCount(ZPlotArea *plot) {
    int count = 0;
    for (ZRenderSet *set : plot->GetRenderSets())
        count += set->GetCurrentRenderers().size();
    return count;
}

// The services as the program starts them, with a controller the plot area stores ranges in; made
// once StartBenchGuiThread has made the program's application object and the GUI thread's queue.
struct Services {
    Services() {
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
        ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), false);
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "%s\n", qPrintable(text));
        });
        ZModuleInstance::SetModuleName(QStringLiteral("Prismalytica"));
        ZResourceManager::sInstance.LoadLanguageResources(QStringLiteral("Prismalytica"));
        PrepareStaging();
        SpectrometerNameSpaceFactory::CreateInstance();
        SpectrometerNameSpaceFactory::Instance()->InitializeNamespaceNames();
        RunBenchRepository();
        ZExperimentControl::Instance()->Startup();
        ZUndoStack::InitInstance(true);
        mController = std::make_unique<SpectrometerController>();
        mController->CreateRunParameters();
        SpectrometerApp::Instance()->SetController(mController.get());
    }
    ~Services() { SpectrometerApp::Instance()->SetController(nullptr); }
    std::unique_ptr<SpectrometerController> mController;
};

// Kept to the end of the run (BenchTeardown), as are the rigs, which go first: their curves read
// the repository.
Services &TheServices() {
    static Services *services = [] {
        // The controller is reached through the program's own application object.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        StartBenchGuiThread("PlotAreaBench", [](int &argc, char **argv) {
            std::unique_ptr<QCoreApplication> app = std::make_unique<SpectrometerApp>(argc, argv);
            return app;
        });
        return BenchTeardown::Keep(std::make_unique<Services>());
    }();
    return *services;
}

// 200 solution runs of one measurement, each a run of the experiment with its own number.
struct WheelRig {
    Owner owner;
    QuietLegend legend;
    FixedPageInfo info{1, 0};
    QGraphicsScene scene;
    SpectrometerLineGraph *graph = nullptr; // the scene's
    ZPlotArea *plain = nullptr;             // the scene's
    ZLinearAxis *plainY = nullptr;
    bool ready = false;
};

WheelRig &TheWheelRig() {
    Services &services = TheServices();
    static WheelRig *rig = nullptr;
    if (rig)
        return *rig;
    rig = BenchTeardown::Keep(std::make_unique<WheelRig>());
    const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    auto *column = new BenchMeasurement(id, ZData::DataSourceType::SensorMeasurement);
    ZDataRepository::Instance()->_AddDataSource(column);
    ZDataParameterManager *parameters = ZDataParameterManager::Instance();
    const ExperimentUID runType = services.mController->GetRunParameterID(SpectrometerController::SpecRunType);
    QVector<ZDataToken> tokens;
    unsigned firstRun = 0;
    for (int r = 0; r < kRuns; ++r) {
        const unsigned run = ExperimentControls::ExperimentControl()->CreateEmptyRun();
        if (r == 0)
            firstRun = run;
        QVariant solution(int(SpectrometerController::SolutionRun));
        parameters->SetRunParameterValue(run, runType, solution);
        const ExperimentUID group = parameters->GetUniqueRunGroupID(run);
        auto *set = new ZDataSet(group, run, ZData::DataParameter::DataGroup::Enum(1), false,
                                 ZData::IndependentVariableType::Wavelength, BenchCache(kRunPoints),
                                 BenchCache(kRunPoints), column);
        column->AddDataSetToList(set);
        QVector<ZDataValue> x(kRunPoints), y(kRunPoints);
        for (int i = 0; i < kRunPoints; ++i) {
            x[i] = ZDataValue(X(i, kRunPoints));
            y[i] = ZDataValue(Y(r, i));
        }
        set->AppendDataRange(x, y);
        tokens << ZDataToken(id, group, ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
    }

    // The spectrum graph: the measurement on its Y axis, every run shown as the legend shows it.
    rig->graph = new SpectrometerLineGraph(nullptr, &rig->legend, &rig->info, true, false, -0.1, 4.2, false, 0);
    rig->scene.addItem(rig->graph);
    rig->graph->resize(1000, 600);
    rig->graph->SetHidden(false);
    rig->graph->SetChangingMeasurements(true);
    rig->graph->SetMeasurementPair(ZDataRepository::Instance()->GetWavelengthDataToken(), tokens[0].ToGeneralToken());
    rig->graph->SetChangingMeasurements(false);
    for (const ZDataToken &token : std::as_const(tokens))
        rig->graph->SetDataSetVisible(id, token.GetDataSetID(), true);
    // The first run selected, as a click in the run legend does: its curves are the active ones.
    rig->graph->SelectRun(firstRun, tokens[0].GetDataSetID());

    // The library's plot area with a curve for each of the same runs.
    rig->plain = new ZPlotArea();
    rig->scene.addItem(rig->plain);
    rig->plain->setPos(0, 700);
    rig->plain->resize(1000, 600);
    ZRenderSet *plainSet = nullptr;
    rig->plain->RequestCreateDependentAxis(ZDataToken(), rig->plain->DetermineAxisPlacement(0),
                                           &rig->plainY, &plainSet);
    if (!plainSet || !rig->plainY)
        return *rig;
    rig->plainY->SetUnitMinimumAndMaximumValues(-0.1, 4.2);
    for (const ZDataToken &token : std::as_const(tokens))
        plainSet->CreateDataRenderer(rig->plain->GetDataArea(), AlignedPair(&rig->owner, token, kRunPoints),
                                     rig->plain->GetIndependentAxis(), rig->plainY, rig->plain, true, true);
    QCoreApplication::processEvents();
    ZUndoStack::Instance()->GetMainStack()->clear();
    rig->ready = CurveCount(rig->graph->GetPlotArea()) == kRuns && CurveCount(rig->plain) == kRuns &&
                 rig->graph->GetPlotArea()->GetCurrentRunNumber() != 0;
    return *rig;
}

// One wheel step on an axis, in and out in turn so the range stays where it was.
void WheelStep(QGraphicsScene &scene, ZLinearAxis *axis, int step) {
    QGraphicsSceneWheelEvent event(QEvent::GraphicsSceneWheel);
    event.setDelta(step % 2 ? -120 : 120);
    event.setOrientation(Qt::Vertical);
    event.setPos(axis->boundingRect().center());
    scene.sendEvent(axis, &event);
}

void BM_WheelOnSpectrumGraphYAxis(benchmark::State &state) {
    WheelRig &rig = TheWheelRig();
    if (!rig.ready) {
        state.SkipWithError("the spectrum graph did not get its 200 runs");
        return;
    }
    ZLinearAxis *y = rig.graph->GetYAxis();
    SpectrometerPlotArea *plot = rig.graph->GetPlotArea();
    const unsigned run = plot->GetCurrentRunNumber();
    const ExperimentUID key = y->GetDataToken().GetDataSourceID();
    int step = 0;
    for (auto _ : state)
        WheelStep(rig.scene, y, step++);
    // The step stored the shown run's ranges: what the controller holds is what the axis shows.
    double a = 0, b = 0, c = 0, d = 0;
    if (!TheServices().mController->GetGraphAxisScales(run, key, a, b, c, d) || c != y->GetUnitMinimum() ||
        d != y->GetUnitMaximum())
        state.SkipWithError("the wheel step did not store the run's ranges");
}

void BM_WheelOnPlainPlotAreaYAxis(benchmark::State &state) {
    WheelRig &rig = TheWheelRig();
    if (!rig.ready) {
        state.SkipWithError("the plain plot area did not get its 200 curves");
        return;
    }
    const double before = rig.plainY->GetUnitMaximum() - rig.plainY->GetUnitMinimum();
    int step = 0;
    for (auto _ : state)
        WheelStep(rig.scene, rig.plainY, step++);
    if (rig.plainY->GetUnitMaximum() - rig.plainY->GetUnitMinimum() == before && step % 2)
        state.SkipWithError("the wheel did not reach the plain axis");
}

// 50 spectra with their statistics in, and the unknown-concentration points over them.
struct RangeRig {
    Owner owner;
    QuietLegend legend;
    FixedPageInfo info{1, 0};
    QGraphicsScene scene;
    SpectrometerLineGraph *graph = nullptr; // the scene's
    std::vector<std::vector<double>> xs, ys;
    bool ready = false;
};

RangeRig &TheRangeRig() {
    TheServices();
    static RangeRig *rig = nullptr;
    if (rig)
        return *rig;
    rig = BenchTeardown::Keep(std::make_unique<RangeRig>());
    rig->graph = new SpectrometerLineGraph(nullptr, &rig->legend, &rig->info, true, false, -0.1, 4.2, false, 0);
    rig->scene.addItem(rig->graph);
    rig->graph->resize(1000, 600);
    rig->graph->SetHidden(false);
    SpectrometerPlotArea *plot = rig->graph->GetPlotArea();
    ZDataToken first;
    for (int s = 0; s < kSpectra; ++s) {
        ZDataSet *set = nullptr;
        const ZDataToken token = AddBenchRun(ZData::IndependentVariableType::Wavelength, kPixels, set);
        if (s == 0)
            first = token;
        QVector<ZDataValue> x(kPixels), y(kPixels);
        rig->xs.emplace_back(kPixels);
        rig->ys.emplace_back(kPixels);
        for (int i = 0; i < kPixels; ++i) {
            rig->xs.back()[size_t(i)] = X(i, kPixels);
            rig->ys.back()[size_t(i)] = Y(s, i);
            x[i] = ZDataValue(X(i, kPixels));
            y[i] = ZDataValue(Y(s, i));
        }
        set->AppendDataRange(x, y);
        if (!plot->GetRenderSetAt(0)->CreateDataRenderer(plot->GetDataArea(), AlignedPair(&rig->owner, token, kPixels),
                                                         plot->GetIndependentAxis(),
                                                         plot->GetDependentAxis(ZAxisUsage::NearSide, 0), plot, false,
                                                         true))
            return *rig;
    }
    // The points: the first spectrum's values against themselves, 3,648 of them.
    plot->ShowUnknownConcentrationPoints(1, first, first);
    rig->graph->RequestScaleToFitData();
    rig->ready = AwaitStatistics(plot->GetRenderSetAggregator()) && plot->GetOverlay();
    return *rig;
}

void BM_RenderSetDataRangeWithOverlay(benchmark::State &state) {
    RangeRig &rig = TheRangeRig();
    if (!rig.ready) {
        state.SkipWithError("the graph did not get its statistics or its overlay");
        return;
    }
    auto *set = dynamic_cast<SpectrometerRenderSet *>(rig.graph->GetPlotArea()->GetRenderSetAt(0));
    ZPointEx<double> low, high;
    bool dependent = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(set->GetDataUnitMinimumsAndMaximums(low, high, dependent));
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
    }
    if (!dependent || !(low.x <= 339.0 && high.x >= 1021.0))
        state.SkipWithError("the range did not cover the spectra");
    state.SetItemsProcessed(state.iterations() * kSpectra * kPixels);
}

void BM_MinMaxElementOfTheSpectra(benchmark::State &state) {
    RangeRig &rig = TheRangeRig();
    for (auto _ : state) {
        double low[2], high[2];
        SpectraExtremes(rig.xs, rig.ys, low, high);
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
    }
    state.SetItemsProcessed(state.iterations() * kSpectra * kPixels);
}

} // namespace

BENCHMARK(BM_WheelOnSpectrumGraphYAxis)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WheelOnPlainPlotAreaYAxis)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderSetDataRangeWithOverlay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MinMaxElementOfTheSpectra)->Unit(benchmark::kMicrosecond);
