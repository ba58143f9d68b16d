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
const double kCoefficients[4] = {339.52, 0.3712, -1.625e-05, -2.5e-10};

using SpectrumRoad::WaitFor;

double Lamp(double nm) {
    const double d = (nm - 620.0) / 160.0;
    return 250.0 + 1250.0 * std::exp(-d * d);
}
double SampleTransmittance(double nm) {
    const double d = (nm - 520.0) / 25.0;
    return std::pow(10.0, -(0.5 * std::exp(-0.5 * d * d) + 0.02 * (1.0 + std::cos(2.0 * M_PI * nm / 1.6))));
}

// The application's services, the simulated spectrometer calibrated with the blank, the sample
// in, a time run recording the band mean at 520 nm, drawn against time by a Time page graph.
// Built once and ended at exit before the application (SpectrumRoad::Kept).
struct Road : SpectrumRoad::Services {
    Road() : Services(kPixels, "TimeRoadBench") {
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
            qFatal("TimeRoadBench: the calibration failed");
        bus->Change(0, [](SpectrometerSimulator::Device &d) { d.optics.sampleIn = true; });
        // What choosing a solution analysed at 520 nm gives the interface.
        spectrometer->SetTimeAcquisitionWavelength(520.0);
        spectrometer->SetTimeAcquisitionBandwidth(1.0);
        spectrometer->SetTimeAcquisitionSmoothingSpan(kSpan);
        controller->SlotPageTabSelected(3, 0);

        display.mPage = 3;
        display.mTab = 0;
        scene = std::make_unique<QGraphicsScene>(0, 0, kWidth, kHeight);
        graph = new SpectrometerLineGraph(nullptr, &display, &display, true, false, -0.1, 4.2, false, 0);
        scene->addItem(graph);
        graph->resize(kWidth, kHeight);
        graph->SetHidden(false);
        ZDataRepository *repository = ZDataRepository::Instance();
        const ExperimentUID id =
            controller->GetStandardMeasurementID(SpectrometerController::StandardMeasurement::WavelengthAbsorbance);
        absorbance = dynamic_cast<ZDataMeasurement *>(repository->GetDataSource(id));
        graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
        graph->SetAutoScaleOnDataChange(true);
        graph->SetChangingMeasurements(true);
        graph->SetMeasurementPair(repository->GetTimeDataToken(), absorbance->GetDataToken().ToGeneralToken());
        graph->SetChangingMeasurements(false);

        controller->GetRecordAction()->setChecked(true);
        const unsigned run = controller->GetCurrentRunNumber();
        if (!WaitFor([&] { return absorbance->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run) != nullptr; }))
            qFatal("TimeRoadBench: no time run was recorded");
        set = absorbance->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run);
        display.mSelected = set->GetDataSetID();
        if (!WaitFor([&] { return graph->GetRendererForDataSet(set->GetDataSetID()) != nullptr; }))
            qFatal("TimeRoadBench: the graph drew no curve for the run");
        curve = graph->GetRendererForDataSet(set->GetDataSetID());
    }

    unsigned Points() const {
        ZData::IDataBundle2D *bundle = curve->GetDataBundle();
        return bundle ? bundle->GetAlignedDataSize() : 0;
    }
    // One more spectrum: read, its band mean stored and taken into the curve, the graph repainted.
    bool Next(QImage &image) {
        const unsigned before = Points();
        if (!spectrometer->AcquireOnce())
            qFatal("TimeRoadBench: the spectrometer failed a read");
        QElapsedTimer clock;
        clock.start();
        while (Points() <= before) {
            if (clock.elapsed() > 20000)
                return false;
            OrvekHardware::Instance()->PollForData();
            QCoreApplication::processEvents();
            QThread::yieldCurrentThread();
        }
        curve->BeginGetNextDataPoint();
        const QRectF area(0, 0, image.width(), image.height());
        int passes = 0;
        do {
            image.fill(Qt::white);
            QPainter painter(&image);
            scene->render(&painter, area, area);
        } while (!curve->IsDrawingComplete() && ++passes < 20);
        return true;
    }

    SelectedRunDisplay display;
    std::unique_ptr<QGraphicsScene> scene; // the graph's; goes before the display it reads
    SpectrometerLineGraph *graph = nullptr;
    ZDataMeasurement *absorbance = nullptr;
    ZDataSet *set = nullptr;
    ZTwoDimensionDataRender *curve = nullptr;
};

Road &TheRoad() { return SpectrumRoad::Kept<Road>("TimeRoadBench"); }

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

// The reference: the absorbance of every pixel as the interface computes it, then the mean of the
// smoothed absorbance over the band's pixels around 520 nm, in a plain loop.
void BM_BandMeanAlone(benchmark::State &state) {
    std::vector<double> dark(kPixels), reference(kPixels), sample(kPixels), a(kPixels);
    int centre = 0;
    double best = 1e9;
    for (int i = 0; i < kPixels; ++i) {
        double nm = 0, power = 1;
        for (double c : kCoefficients) {
            nm += c * power;
            power *= i;
        }
        if (std::abs(nm - 520.0) < best) {
            best = std::abs(nm - 520.0);
            centre = i;
        }
        dark[size_t(i)] = 900.0 / 327.67;
        reference[size_t(i)] = (900.0 + 10.0 * Lamp(nm)) / 327.67;
        sample[size_t(i)] = (900.0 + 10.0 * Lamp(nm) * SampleTransmittance(nm)) / 327.67;
    }
    const std::vector<double> weights = SavitzkyGolayWeights(kSpan / 2);
    const int h = kSpan / 2, band = 1;
    int read = 0;
    double sum = 0;
    for (auto _ : state) {
        const double ripple = (3 * ++read % 7) / 327.67;
        for (int i = 0; i < kPixels; ++i) {
            double r = reference[size_t(i)] - dark[size_t(i)];
            if (r == 0)
                r = 1;
            const double t = std::clamp(((sample[size_t(i)] + ripple - dark[size_t(i)]) / r - 0.5) * 1.03 + 0.5, 0.001, 1.0);
            a[size_t(i)] = -std::log10(t);
        }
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
