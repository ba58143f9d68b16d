// The main road's pace: spectra of 3,648 pixels from the simulated spectrometer through the
// interface, the repository and the graph's bundle to a repainted 1000 x 600 image of the Analyze
// Light page's graph while a run records, one spectrum per iteration, beside a raw
// QPainter::drawPolyline of the same points into an image of the same size. Offscreen; the goal
// is at least 100 spectra/s and within 3x of the raw drawing.
#include "app/controller/SpectrometerController.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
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
#include "support/SpectrumGraphDoubles.h"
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
constexpr int kWidth = 1000, kHeight = 600;

// The running application's services, a simulated 3,648-pixel spectrometer plugged, a controller
// recording a run on the Analyze Light page and the page's graph in a scene. Built once and ended at
// exit before the application (SpectrumRoad::Kept).
struct Road : SpectrumRoad::Services {
    Road() : Services(kPixels, "MainRoadBench") {
        ZDataMeasurement *intensity = Measurement(SpectrometerController::StandardMeasurement::SpectrumIntensity);
        page.Show(ZDataRepository::Instance()->GetWavelengthDataToken(), intensity);
        page.graph->GetXAxis()->SetUnitMinimumAndMaximumValues(340, 1000);
        page.graph->GetYAxis()->SetUnitMinimumAndMaximumValues(-1, 101);
        controller->SlotPageTabSelected(0, 3);
        ZDataSet *set = Record(intensity);
        page.display.mSelected = set->GetDataSetID();
        curve = CurveOf(page.graph, set);
        AwaitFirstSpectrum(curve, kPixels);
    }

    bool Next(QImage &image) { return SpectrumRoad::Next(spectrometer, curve, page.scene.get(), kPixels, image, name); }
    QVector<QPointF> Points() const {
        return SpectrumRoad::Points(curve, *page.graph->GetXAxis(), *page.graph->GetYAxis());
    }

    // The Analyze Light page display: light page, its own tab.
    SpectrumRoad::PageGraph page{0, 3, QSize(kWidth, kHeight), -1.0, 101.0, 0};
    ZTwoDimensionDataRender *curve = nullptr;
};

Road &TheRoad() { return SpectrumRoad::Kept<Road>("MainRoadBench"); }

void BM_MainRoadSpectrumToGraph(benchmark::State &state) {
    SpectrumRoad::TimeRoad(state, TheRoad(), QSize(kWidth, kHeight), kPixels, "spectra/s");
}

void BM_RawPolyline(benchmark::State &state) {
    SpectrumRoad::TimeRawPolyline(state, TheRoad().Points(), QSize(kWidth, kHeight), "spectra/s");
}

}  // namespace

BENCHMARK(BM_MainRoadSpectrumToGraph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPolyline)->Unit(benchmark::kMillisecond);
