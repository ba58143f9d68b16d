#pragma once

// What the spectrum benchmarks share: the application's services with a simulated spectrometer,
// kept to the end of the run and ended before the application (BenchTeardown); and once a
// recording run's curve stands on a graph, telling a new spectrum from the last one, waiting for
// it and drawing it, and the curve's points.

#include "BenchCoreApplication.h"

#include "app/controller/SpectrometerController.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/shell/SpectrometerApp.h"
#include "base/module/ZModuleInstance.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/ZDataSet.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"
#include "hardware/core/IQuorv.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OOInterface.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QVector>

#include "support/AppServiceSteps.h"
#include "support/SimulatedSpectrometerBus.h"
#include "support/SpectrumGraphDoubles.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace SpectrumRoad {

// Turns the event loop and the hardware's data poll until done, for 20 s at most.
inline bool WaitFor(const std::function<bool()> &done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000) {
        QCoreApplication::processEvents();
        OrvekHardware::Instance()->PollForData();
        QThread::msleep(1);
    }
    return done();
}

// A few of the curve's values on the peak's flank, where every read of the simulator differs
// from the one before; empty while the bundle holds no whole spectrum of the given size.
inline QVector<double> Signature(ZTwoDimensionDataRender *curve, unsigned pixels) {
    QVector<double> values;
    ZData::IDataBundle2D *bundle = curve->GetDataBundle();
    const unsigned size = bundle ? bundle->GetAlignedDataSize() : 0;
    if (size <= pixels / 2)
        return values;
    for (unsigned i : {1600u, 1700u, 1800u}) {
        ZDataValue wx, wy;
        if (bundle->GetDataPoint(i, wx, wy) == ZData::DataError::NoError)
            values << wy.GetNumber();
    }
    values.resize(int(size)); // the size counts as well; the rest stays zero
    return values;
}

// The start-up steps as the application tests run them, but for the GUI thread's queue, which
// StartBenchGuiThread made.
inline bool RoadServiceStep(const QString &step) {
    return step != QLatin1String("AdoptGuiThread") && RunServiceStep(step);
}

// The application object, offscreen unless a platform is named, with the GUI thread's queue and
// the teardown (BenchTeardown), made once.
inline void StartRoadApplication(const char *name) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    StartBenchGuiThread(name, [](int &argc, char **argv) {
        std::unique_ptr<QCoreApplication> app = std::make_unique<SpectrometerApp>(argc, argv);
        return app;
    });
}

// The running application's services with one simulated spectrometer of the given size plugged
// (a Gaussian peak over a baseline, moving a little with every read) and a controller connected
// to it. The destructor ends them in the order the application tests do, after the road's own
// members (its graphs, which hand their bundles back while the repository runs): the sampling,
// the controller, the services, then the bus and the staging folders.
struct Services {
    Services(int pixels, const char *name) : name(name) {
        environment = std::make_unique<StagingEnvironment>(QStringLiteral("Prismalytica"));
        OOInterface::SetCalibrationSettleTime(0);
        OOInterface::SetLampSettleTime(0);
        SpectrometerController::SetLampSettleTime(0);
        bus = std::make_unique<SimulatedSpectrometerBus>(
            std::vector<SimulatedSpectrometerBus::Model>{{0x1022, false, false}});
        bus->Change(0, [pixels](SpectrometerSimulator::Device &d) {
            d.pixels = pixels;
            d.counts = [](int pixel, int, int read) {
                const double x = (pixel - 1500.0 - read % 7) / 200.0;
                return int(1500 + 20000 * std::exp(-0.5 * x * x));
            };
        });
        ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
        SpectrometerApp::sStepHook = RoadServiceStep;
        SpectrometerApp::Instance()->Initialize();
        SpectrometerApp::sStepHook = nullptr;
        controller = std::make_unique<SpectrometerController>();
        SpectrometerApp::Instance()->SetController(controller.get());
        controller->InitializeExperiment();
        SimulatedSpectrometerBus::Poll();
        if (!WaitFor([this] { return controller->GetConnectedInterface() != nullptr; }))
            qFatal("%s: the simulated spectrometer did not connect", name);
        spectrometer = dynamic_cast<OOInterface *>(controller->GetConnectedInterface());
    }
    Services(const Services &) = delete;
    Services &operator=(const Services &) = delete;
    virtual ~Services() {
        if (Quorv::IQuorv *hardware = Quorv::Hardware())
            hardware->StopSampling(false, false);
        SpectrometerApp::Instance()->SetController(nullptr);
        controller.reset();
        SpectrometerApp::Instance()->Shutdown();
        bus.reset();
        environment.reset();
    }

    // One of the controller's standard measurements in the repository.
    ZDataMeasurement *Measurement(SpectrometerController::StandardMeasurement which) const {
        const ExperimentUID id = controller->GetStandardMeasurementID(which);
        return dynamic_cast<ZDataMeasurement *>(ZDataRepository::Instance()->GetDataSource(id));
    }

    // The lamp and the sample in the simulator's light path; dark and reference calibrated with
    // the sample out on the Analyze Solution page, then the sample put in.
    void Calibrate(double (*lamp)(double nm), double (*sample)(double nm)) {
        bus->Change(0, [lamp, sample](SpectrometerSimulator::Device &d) {
            d.optics.lamp = lamp;
            d.optics.sample = sample;
            d.optics.dark = 900.0;
            d.optics.sampleIn = false;
        });
        controller->SlotPageTabSelected(1, 0);
        controller->CalibrateCurrentTab(false);
        controller->CalibrateCurrentTab(true);
        if (!controller->GetCalibrationFlag(2))
            qFatal("%s: the calibration failed", name);
        bus->Change(0, [](SpectrometerSimulator::Device &d) { d.optics.sampleIn = true; });
    }

    // Record pressed: the run the measurement records, once it exists.
    ZDataSet *Record(ZDataMeasurement *measurement) {
        controller->GetRecordAction()->setChecked(true);
        const unsigned run = controller->GetCurrentRunNumber();
        const auto recorded = [measurement, run] {
            return measurement->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run);
        };
        if (!WaitFor([&] { return recorded() != nullptr; }))
            qFatal("%s: no run was recorded", name);
        return recorded();
    }

    // The graph's curve of the run, once the graph has made it.
    ZTwoDimensionDataRender *CurveOf(SpectrometerLineGraph *graph, ZDataSet *set) const {
        if (!WaitFor([&] { return graph->GetRendererForDataSet(set->GetDataSetID()) != nullptr; }))
            qFatal("%s: the graph drew no curve for the run", name);
        return graph->GetRendererForDataSet(set->GetDataSetID());
    }

    // The curve exists before its first spectrum has reached it.
    void AwaitFirstSpectrum(ZTwoDimensionDataRender *curve, unsigned pixels) const {
        if (!WaitFor([&] { return Signature(curve, pixels).size() > int(pixels / 2); }))
            qFatal("%s: the first spectrum did not reach the curve", name);
    }

    const char *name;
    std::unique_ptr<StagingEnvironment> environment;
    std::unique_ptr<SimulatedSpectrometerBus> bus;
    std::unique_ptr<SpectrometerController> controller;
    OOInterface *spectrometer = nullptr;
};

// A page's main graph alone in a scene of the given size, showing a measurement pair, as the
// page's display builds it; `display` stands in for the page and its selected run.
struct PageGraph {
    PageGraph(int page, int tab, QSize size, double yMinimum, double yMaximum, int span) {
        display.mPage = page;
        display.mTab = tab;
        scene = std::make_unique<QGraphicsScene>(0, 0, size.width(), size.height());
        graph = new SpectrometerLineGraph(nullptr, &display, &display, true, false, yMinimum, yMaximum, false, span);
        scene->addItem(graph);
        graph->resize(size);
        graph->SetHidden(false);
    }
    void Show(const ZDataToken &x, ZDataMeasurement *y) {
        graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
        graph->SetChangingMeasurements(true);
        graph->SetMeasurementPair(x, y->GetDataToken().ToGeneralToken());
        graph->SetChangingMeasurements(false);
    }

    SelectedRunDisplay display;
    std::unique_ptr<QGraphicsScene> scene; // goes before the display its graph reads
    SpectrometerLineGraph *graph = nullptr; // the scene's
};

// The benchmark's road, made once on first use with the application and kept to the end of the
// run; the teardown ends it before the queue and the application go.
template <class Road> Road &Kept(const char *name) {
    static Road *road = [name] {
        StartRoadApplication(name);
        return BenchTeardown::Keep(std::make_unique<Road>());
    }();
    return *road;
}

// One more read through the whole road: read from the device, delivered to the repository, taken
// into the curve's bundle once `arrived` answers true, and drawn whole into the image. The read
// reaches the bundle through the hardware's and the repository's hand-overs to the GUI thread, so
// the loop turns until then, without sleeping, so that the figure is the road's and not a
// timer's. False when nothing arrived within 20 s.
template <class Arrived>
bool NextRead(OOInterface *spectrometer, ZTwoDimensionDataRender *curve, QGraphicsScene *scene, QImage &image,
              const char *name, Arrived arrived) {
    if (!spectrometer->AcquireOnce())
        qFatal("%s: the spectrometer failed a read", name);
    QElapsedTimer clock;
    clock.start();
    while (!arrived()) {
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

// One more spectrum through the road: it has arrived when the curve's values have changed.
inline bool Next(OOInterface *spectrometer, ZTwoDimensionDataRender *curve, QGraphicsScene *scene, unsigned pixels,
                 QImage &image, const char *name) {
    const QVector<double> before = Signature(curve, pixels);
    return NextRead(spectrometer, curve, scene, image, name,
                    [&] { return Signature(curve, pixels) != before; });
}

// The curve's points as the bundle holds them, mapped through the graph's axes.
inline QVector<QPointF> Points(ZTwoDimensionDataRender *curve, const ZLinearAxis &x, const ZLinearAxis &y) {
    QVector<QPointF> points;
    ZData::IDataBundle2D *bundle = curve->GetDataBundle();
    for (unsigned i = 0; bundle && i < bundle->GetAlignedDataSize(); ++i) {
        ZDataValue wx, wy;
        if (bundle->GetDataPoint(i, wx, wy) == ZData::DataError::NoError)
            points << QPointF(x.ValueToPixel(wx.GetNumber()), y.ValueToPixel(wy.GetNumber()));
    }
    return points;
}

// One new spectrum through the road per iteration, into an image of the road's size; `Road`
// answers Next(QImage&) and Points(). The rate counter is named as the benchmark reports it.
template <class Road>
void TimeRoad(benchmark::State &state, Road &road, QSize size, unsigned pixels, const char *rate) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (!road.Next(image) || road.Points().size() < int(pixels / 2)) {
        state.SkipWithError("the curve holds too few points");
        return;
    }
    for (auto _ : state) {
        if (!road.Next(image)) {
            state.SkipWithError("no new spectrum reached the curve");
            break;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["points"] = double(road.Points().size());
    state.counters[rate] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The reference: the same points drawn by a plain polyline with the curve's pen width.
inline void TimeRawPolyline(benchmark::State &state, const QVector<QPointF> &points, QSize size, const char *rate) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Qt::blue, 3, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        painter.drawPolyline(points.constData(), points.size());
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["points"] = double(points.size());
    state.counters[rate] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The lamp of the solution roads' simulated spectrometer.
inline double Lamp(double nm) {
    const double d = (nm - 620.0) / 160.0;
    return 250.0 + 1250.0 * std::exp(-d * d);
}

// The solution roads' reference: per pixel of the simulated detector its wavelength, the dark, the
// blank and the sample as counts, and the absorbance the interface computes from them.
struct SolutionPixels {
    SolutionPixels(int pixels, double (*sample)(double nm)) {
        static const double coefficients[4] = {339.52, 0.3712, -1.625e-05, -2.5e-10};
        for (int i = 0; i < pixels; ++i) {
            double w = 0, power = 1;
            for (double c : coefficients) {
                w += c * power;
                power *= i;
            }
            nm.push_back(w);
            dark.push_back(900.0 / 327.67);
            reference.push_back((900.0 + 10.0 * Lamp(w)) / 327.67);
            this->sample.push_back((900.0 + 10.0 * Lamp(w) * sample(w)) / 327.67);
        }
    }
    // -log10 of the clipped, stray-light corrected transmittance of read number `read`, whose
    // sample differs a little from the last as the simulator's reads do.
    void Absorbance(int read, std::vector<double> &a) const {
        const double ripple = (3 * read % 7) / 327.67;
        for (size_t i = 0; i < nm.size(); ++i) {
            double r = reference[i] - dark[i];
            if (r == 0)
                r = 1;
            const double t = std::clamp(((sample[i] + ripple - dark[i]) / r - 0.5) * 1.03 + 0.5, 0.001, 1.0);
            a[i] = -std::log10(t);
        }
    }
    std::vector<double> nm, dark, reference, sample;
};

// The Savitzky-Golay weights of a centred window of 2h + 1 points for a polynomial of degree 4:
// the first row of (J^T J)^-1 J^T, solved by Gaussian elimination on the 5 x 5 normal equations.
inline std::vector<double> SavitzkyGolayWeights(int h) {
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

} // namespace SpectrumRoad
