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
const double kCoefficients[4] = {339.52, 0.3712, -1.625e-05, -2.5e-10};

using SpectrumRoad::WaitFor;

double Lamp(double nm) {
    const double d = (nm - 620.0) / 160.0;
    return 250.0 + 1250.0 * std::exp(-d * d);
}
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
        bus->Change(0, [](SpectrometerSimulator::Device &d) {
            d.optics.lamp = Lamp;
            d.optics.sample = SampleTransmittance;
            d.optics.dark = 900.0;
            d.optics.sampleIn = false;
        });
        controller->SlotPageTabSelected(1, 0);
        controller->CalibrateCurrentTab(false);
        controller->CalibrateCurrentTab(true);
        if (!controller->GetCalibrationFlag(2))
            qFatal("SolutionRoadBench: the calibration failed");
        bus->Change(0, [](SpectrometerSimulator::Device &d) { d.optics.sampleIn = true; });

        display.mPage = 1;
        display.mTab = 0;
        scene = std::make_unique<QGraphicsScene>(0, 0, kWidth, kHeight);
        graph = new SpectrometerLineGraph(nullptr, &display, &display, true, false, -0.1, 4.2, false, kSpan);
        scene->addItem(graph);
        graph->resize(kWidth, kHeight);
        graph->SetHidden(false);
        ZDataRepository *repository = ZDataRepository::Instance();
        const ExperimentUID id =
            controller->GetStandardMeasurementID(SpectrometerController::StandardMeasurement::SpectrumAbsorbance);
        absorbance = dynamic_cast<ZDataMeasurement *>(repository->GetDataSource(id));
        graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
        graph->SetChangingMeasurements(true);
        graph->SetMeasurementPair(repository->GetWavelengthDataToken(), absorbance->GetDataToken().ToGeneralToken());
        graph->SetChangingMeasurements(false);
        graph->GetXAxis()->SetUnitMinimumAndMaximumValues(340, 1000);
        graph->GetYAxis()->SetUnitMinimumAndMaximumValues(-0.1, 4.2);

        controller->GetRecordAction()->setChecked(true);
        const unsigned run = controller->GetCurrentRunNumber();
        if (!WaitFor([&] { return absorbance->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run) != nullptr; }))
            qFatal("SolutionRoadBench: no run was recorded");
        ZDataSet *set = absorbance->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run);
        display.mSelected = set->GetDataSetID();
        if (!WaitFor([&] { return graph->GetRendererForDataSet(set->GetDataSetID()) != nullptr; }))
            qFatal("SolutionRoadBench: the graph drew no curve for the run");
        curve = graph->GetRendererForDataSet(set->GetDataSetID());
        if (curve->GetDataSmoothingSpan() != kSpan)
            qFatal("SolutionRoadBench: the curve is not smoothed");
        if (!WaitFor([this] { return SpectrumRoad::Signature(curve, kPixels).size() > kPixels / 2; }))
            qFatal("SolutionRoadBench: the first spectrum did not reach the curve");
    }

    bool Next(QImage &image) {
        return SpectrumRoad::Next(spectrometer, curve, scene.get(), kPixels, image, "SolutionRoadBench");
    }
    QVector<QPointF> Points() const { return SpectrumRoad::Points(curve, *graph->GetXAxis(), *graph->GetYAxis()); }

    SelectedRunDisplay display;
    std::unique_ptr<QGraphicsScene> scene; // the graph's; goes before the display it reads
    SpectrometerLineGraph *graph = nullptr;
    ZDataMeasurement *absorbance = nullptr;
    ZTwoDimensionDataRender *curve = nullptr;
};

Road &TheRoad() { return SpectrumRoad::Kept<Road>("SolutionRoadBench"); }

// The Savitzky-Golay weights of a centred window of 2h + 1 points for a polynomial of degree 4:
// the first row of (J^T J)^-1 J^T, solved by Gaussian elimination on the 5 x 5 normal equations.
std::vector<double> SavitzkyGolayWeights(int h) {
    constexpr int n = 5;
    double m[n][n + 1] = {};
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            for (int k = -h; k <= h; ++k)
                m[r][c] += std::pow(double(k), r + c);
    std::vector<double> weights(size_t(2 * h + 1));
    for (int k = -h; k <= h; ++k) {
        double a[n][n + 1];
        for (int r = 0; r < n; ++r) {
            std::copy(m[r], m[r] + n, a[r]);
            a[r][n] = std::pow(double(k), r);
        }
        for (int p = 0; p < n; ++p) {
            int best = p;
            for (int r = p + 1; r < n; ++r)
                if (std::abs(a[r][p]) > std::abs(a[best][p]))
                    best = r;
            std::swap(a[p], a[best]);
            for (int r = 0; r < n; ++r)
                if (r != p) {
                    const double f = a[r][p] / a[p][p];
                    for (int c = p; c <= n; ++c)
                        a[r][c] -= f * a[p][c];
                }
        }
        weights[size_t(k + h)] = a[0][n] / a[0][0];
    }
    return weights;
}

// The reference: the dark, the blank and a sample of the same lamp and band as counts per pixel,
// the sample changed a little each time as the simulator's reads are; the absorbance and its
// smoothing in a plain loop.
void BM_ArithmeticAndSmoothingAlone(benchmark::State &state) {
    std::vector<double> dark(kPixels), reference(kPixels), sample(kPixels), a(kPixels), smoothed(kPixels);
    for (int i = 0; i < kPixels; ++i) {
        double nm = 0, power = 1;
        for (double c : kCoefficients) {
            nm += c * power;
            power *= i;
        }
        dark[size_t(i)] = 900.0 / 327.67;
        reference[size_t(i)] = (900.0 + 10.0 * Lamp(nm)) / 327.67;
        sample[size_t(i)] = (900.0 + 10.0 * Lamp(nm) * SampleTransmittance(nm)) / 327.67;
    }
    const std::vector<double> weights = SavitzkyGolayWeights(kSpan / 2);
    const int h = kSpan / 2;
    int read = 0;
    for (auto _ : state) {
        const double ripple = (3 * ++read % 7) / 327.67;
        for (int i = 0; i < kPixels; ++i) {
            double r = reference[size_t(i)] - dark[size_t(i)];
            if (r == 0)
                r = 1;
            const double t = std::clamp(((sample[size_t(i)] + ripple - dark[size_t(i)]) / r - 0.5) * 1.03 + 0.5, 0.001, 1.0);
            a[size_t(i)] = -std::log10(t);
        }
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
