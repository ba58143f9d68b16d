// The time road's pace: a simulated 3,840-pixel spectrometer calibrated dark and reference, a
// sample with an absorption band at 520 nm, a time run on the Time page of 10,000 spectra, each
// read through the interface's calibration arithmetic and smoothed band mean at 520 nm (1.0 nm,
// Savitzky-Golay span 29), the repository and the Time graph's curve to a repainted 1000 x 600
// image, one point per iteration; beside it the same arithmetic and the band mean of the smoothed
// absorbance in a plain loop. Offscreen. The goal: a point costs the GUI thread less than half the
// period of the fastest rate the page offers (10 Hz: 50 ms), reported as "GUI share at 10 Hz".
#include "BenchCheck.h"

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
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kPixels = 3840;
constexpr int kWidth = 1000, kHeight = 600;
constexpr int kSpan = 29;
constexpr int kSpectra = 10000;
constexpr double kFastestHertz = 10.0;

double SampleTransmittance(double nm) {
    const double d = (nm - 520.0) / 25.0;
    return std::pow(10.0, -(0.5 * std::exp(-0.5 * d * d) + 0.02 * (1.0 + std::cos(2.0 * M_PI * nm / 1.6))));
}

// The application's services, the simulated spectrometer calibrated with the blank, the sample
// in, a time run recording the band mean at 520 nm, drawn against time by a Time page graph.
// Built once and ended at exit before the application (SpectrumRoad::Kept).
struct Road : SpectrumRoad::Services {
    Road() : Services(kPixels, "TimeRoadBench") {
        Calibrate(SpectrumRoad::Lamp, SampleTransmittance);
        // What choosing a solution analysed at 520 nm gives the interface.
        spectrometer->SetTimeAcquisitionWavelength(520.0);
        spectrometer->SetTimeAcquisitionBandwidth(1.0);
        spectrometer->SetTimeAcquisitionSmoothingSpan(kSpan);
        controller->SlotPageTabSelected(3, 0);
        ZDataMeasurement *absorbance = Measurement(SpectrometerController::StandardMeasurement::WavelengthAbsorbance);
        page.graph->SetAutoScaleOnDataChange(true);
        page.Show(ZDataRepository::Instance()->GetTimeDataToken(), absorbance);
        set = Record(absorbance);
        page.display.mSelected = set->GetDataSetID();
        curve = CurveOf(page.graph, set);
    }

    unsigned Points() const {
        ZData::IDataBundle2D *bundle = curve->GetDataBundle();
        return bundle ? bundle->GetAlignedDataSize() : 0;
    }
    // One more spectrum: read, its band mean stored and taken into the curve, the graph repainted.
    bool Next(QImage &image) {
        const unsigned before = Points();
        return SpectrumRoad::NextRead(spectrometer, curve, page.scene.get(), image, name,
                                      [&] { return Points() > before; });
    }

    SpectrumRoad::PageGraph page{3, 0, QSize(kWidth, kHeight), -0.1, 4.2, 0};
    ZDataSet *set = nullptr;
    ZTwoDimensionDataRender *curve = nullptr;
};

Road &TheRoad() { return SpectrumRoad::Kept<Road>("TimeRoadBench"); }

// The reference: the absorbance of every pixel as the interface computes it, then the mean of the
// smoothed absorbance over the band's pixels around 520 nm, in a plain loop.
void BM_BandMeanAlone(benchmark::State &state) {
    const SpectrumRoad::SolutionPixels pixels(kPixels, SampleTransmittance);
    std::vector<double> a(kPixels);
    int centre = 0;
    double best = 1e9;
    for (int i = 0; i < kPixels; ++i) {
        if (std::abs(pixels.nm[size_t(i)] - 520.0) < best) {
            best = std::abs(pixels.nm[size_t(i)] - 520.0);
            centre = i;
        }
    }
    const std::vector<double> weights = SpectrumRoad::SavitzkyGolayWeights(kSpan / 2);
    const int h = kSpan / 2, band = 1;
    int read = 0;
    double sum = 0;
    for (auto _ : state) {
        pixels.Absorbance(++read, a);
        double mean = 0;
        for (int i = centre - band; i <= centre + band; ++i) {
            double s = 0;
            for (int k = -h; k <= h; ++k)
                s += weights[size_t(k + h)] * a[size_t(i + k)];
            mean += s;
        }
        sum += mean / (2 * band + 1);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["points/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TimeRoadPointToPage(benchmark::State &state) {
    Road &road = TheRoad();
    QImage image(QSize(kWidth, kHeight), QImage::Format_ARGB32_Premultiplied);
    if (!road.Next(image)) {
        state.SkipWithError("no point reached the curve");
        return;
    }
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        if (!road.Next(image)) {
            state.SkipWithError("no new point reached the curve");
            break;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    const double perPoint = clock.nsecsElapsed() / 1e9 / std::max<double>(1, double(state.iterations()));
    state.counters["points"] = double(road.Points());
    state.counters["points/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["GUI share at 10 Hz"] = perPoint * kFastestHertz;
}

} // namespace

BENCHMARK(BM_TimeRoadPointToPage)->Iterations(BenchIterations(kSpectra))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandMeanAlone)->Iterations(BenchIterations(kSpectra))->Unit(benchmark::kMillisecond);
