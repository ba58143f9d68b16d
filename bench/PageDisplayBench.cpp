// The Analyze Light page's display at 1024 x 768: after each new 3,648-pixel spectrum of its
// recording run has replaced the last one (simulator, interface, repository, bundle), the whole
// view (legend, axes, grid and curve) rendered into an image, beside a raw QPainter::drawPolyline
// of the same points into an image of the same size. Offscreen; the goal is at least 100 renders/s
// and within 3x of the raw drawing.
#include "BenchCheck.h"

#include "app/controller/SpectrometerController.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/pages/SpectrometerView.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/module/ZModuleInstance.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/ZDataSet.h"
#include "hardware/core/IQuorv.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OOInterface.h"

#include "SpectrumRoadSupport.h"
#include "support/AppServiceSteps.h"
#include "support/SimulatedSpectrometerBus.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

constexpr int kPixels = 3648;
constexpr int kWidth = 1024, kHeight = 768;

// The running application's services, a simulated 3,648-pixel spectrometer plugged, a controller
// recording a run on the Analyze Light page and the page's view with its graph. Built once and
// ended at exit before the application (SpectrumRoad::Kept).
struct Road : SpectrumRoad::Services {
    Road() : Services(kPixels, "PageDisplayBench") {
        view = std::make_unique<SpectrometerView>(nullptr, 0, 3, false);
        view->resize(kWidth, kHeight);
        view->SetupDisplay({QRectF(0, 0, 1, 1)}, 0, 3, SpectrometerTypes::IntensityMeasurement, 0, 40.0, 1);
        view->show();
        graph = view->GetMainGraph();
        ZDataMeasurement *intensity = Measurement(SpectrometerController::StandardMeasurement::SpectrumIntensity);
        graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
        graph->SetChangingMeasurements(true);
        view->SetContentDataTokens(0, ZDataRepository::Instance()->GetWavelengthDataToken(),
                                   intensity->GetDataToken().ToGeneralToken());
        graph->SetChangingMeasurements(false);
        graph->GetXAxis()->SetUnitMinimumAndMaximumValues(340, 1000);
        graph->GetYAxis()->SetUnitMinimumAndMaximumValues(-1, 101);
        controller->SlotPageTabSelected(0, 3);
        curve = CurveOf(graph, Record(intensity));
        AwaitFirstSpectrum(curve, kPixels);
    }

    bool Next(QImage &image) { return SpectrumRoad::Next(spectrometer, curve, view->GetScene(), kPixels, image, name); }
    QVector<QPointF> Points() const { return SpectrumRoad::Points(curve, *graph->GetXAxis(), *graph->GetYAxis()); }

    std::unique_ptr<SpectrometerView> view;  // its scene holds the graph
    SpectrometerLineGraph *graph = nullptr;
    ZTwoDimensionDataRender *curve = nullptr;
};

Road &TheRoad() { return SpectrumRoad::Kept<Road>("PageDisplayBench"); }

void BM_PageDisplaySpectrumReplaced(benchmark::State &state) {
    SpectrumRoad::TimeRoad(state, TheRoad(), QSize(kWidth, kHeight), kPixels, "renders/s");
}

void BM_RawPolyline(benchmark::State &state) {
    SpectrumRoad::TimeRawPolyline(state, TheRoad().Points(), QSize(kWidth, kHeight), "renders/s");
}

}  // namespace

BENCHMARK(BM_PageDisplaySpectrumReplaced)->Iterations(BenchIterations(100))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPolyline)->Iterations(BenchIterations(100))->Unit(benchmark::kMillisecond);
