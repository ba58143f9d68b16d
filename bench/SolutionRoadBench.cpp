// The solution road's pace: a simulated 3,840-pixel spectrometer calibrated dark and reference on
// the Analyze Solution page, a sample with an absorption band at 520 nm recorded, each spectrum
// through the interface, the calibration arithmetic, the repository and the page graph's
// Savitzky-Golay smoothing (span 29) to a repainted 1000 x 600 image, one spectrum per iteration;
// beside it the same arithmetic (-log10 of the clipped, stray-light corrected transmittance) and
// the same smoothing of the same pixels in a plain loop. Offscreen; the goal is at least 50
// spectra/s through the page.
#include "app/controller/SpectrometerController.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/core/ZDataRepository.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/ZDataSet.h"
#include "hardware/interfaces/OOInterface.h"

#include "SpectrumRoadSupport.h"
#include "support/SimulatedSpectrometerBus.h"
#include "support/SpectrumGraphDoubles.h"
#include "support/StagingEnvironment.h"

#include <QAction>
#include <QGraphicsScene>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kPixels = 3840;
constexpr int kWidth = 1000, kHeight = 600;
constexpr int kSpan = 29;

// The band over faint fringes: the transmittance stays below 1 everywhere, so that every read's
// ripple reaches the curve (a clipped transmittance would leave it unchanged).
double SampleTransmittance(double nm) {
    const double d = (nm - 520.0) / 25.0;
    return std::pow(10.0, -(1.5 * std::exp(-0.5 * d * d) + 0.06 * (1.0 + std::cos(2.0 * M_PI * nm / 1.6)) + 0.05));
}

// The application's services, the simulated spectrometer with its lamp and the sample, calibrated
// on the Analyze Solution page, recording a solution run drawn by the page's graph. Built once and
// ended at exit before the application (SpectrumRoad::Kept).
struct Road : SpectrumRoad::Services {
    Road() : Services(kPixels, "SolutionRoadBench") {
        Calibrate(SpectrumRoad::Lamp, SampleTransmittance);
        ZDataMeasurement *absorbance = Measurement(SpectrometerController::StandardMeasurement::SpectrumAbsorbance);
        page.Show(ZDataRepository::Instance()->GetWavelengthDataToken(), absorbance);
        page.graph->GetXAxis()->SetUnitMinimumAndMaximumValues(340, 1000);
        page.graph->GetYAxis()->SetUnitMinimumAndMaximumValues(-0.1, 4.2);
        ZDataSet *set = Record(absorbance);
        page.display.mSelected = set->GetDataSetID();
        curve = CurveOf(page.graph, set);
        if (curve->GetDataSmoothingSpan() != kSpan)
            qFatal("SolutionRoadBench: the curve is not smoothed");
        AwaitFirstSpectrum(curve, kPixels);
    }

    bool Next(QImage &image) { return SpectrumRoad::Next(spectrometer, curve, page.scene.get(), kPixels, image, name); }
    QVector<QPointF> Points() const {
        return SpectrumRoad::Points(curve, *page.graph->GetXAxis(), *page.graph->GetYAxis());
    }

    SpectrumRoad::PageGraph page{1, 0, QSize(kWidth, kHeight), -0.1, 4.2, kSpan};
    ZTwoDimensionDataRender *curve = nullptr;
};

Road &TheRoad() { return SpectrumRoad::Kept<Road>("SolutionRoadBench"); }

// The reference: the dark, the blank and a sample of the same lamp and band as counts per pixel,
// the sample changed a little each time as the simulator's reads are; the absorbance and its
// smoothing in a plain loop.
void BM_ArithmeticAndSmoothingAlone(benchmark::State &state) {
    const SpectrumRoad::SolutionPixels pixels(kPixels, SampleTransmittance);
    std::vector<double> a(kPixels), smoothed(kPixels);
    const std::vector<double> weights = SpectrumRoad::SavitzkyGolayWeights(kSpan / 2);
    const int h = kSpan / 2;
    int read = 0;
    for (auto _ : state) {
        pixels.Absorbance(++read, a);
        for (int i = 0; i < kPixels; ++i) {
            if (i < h || i >= kPixels - h) {
                smoothed[size_t(i)] = a[size_t(i)];
                continue;
            }
            double s = 0;
            for (int k = -h; k <= h; ++k)
                s += weights[size_t(k + h)] * a[size_t(i + k)];
            smoothed[size_t(i)] = s;
        }
        benchmark::DoNotOptimize(smoothed.data());
        benchmark::ClobberMemory();
    }
    state.counters["spectra/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SolutionRoadSpectrumToPage(benchmark::State &state) {
    SpectrumRoad::TimeRoad(state, TheRoad(), QSize(kWidth, kHeight), kPixels, "spectra/s");
}

} // namespace

BENCHMARK(BM_SolutionRoadSpectrumToPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArithmeticAndSmoothingAlone)->Unit(benchmark::kMillisecond);
