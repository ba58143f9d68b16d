#pragma once

// What the spectrum benchmarks share: the application's services with a simulated spectrometer,
// kept to the end of the run and ended before the application (BenchTeardown); and once a
// recording run's curve stands on a graph, telling a new spectrum from the last one, waiting for
// it and drawing it, and the curve's points.

#include "BenchCoreApplication.h"

#include "app/controller/SpectrometerController.h"
#include "app/shell/SpectrometerApp.h"
#include "base/module/ZModuleInstance.h"
#include "data/bundles/IDataBundle2D.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"
#include "hardware/core/IQuorv.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OOInterface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QVector>

#include "support/AppServiceSteps.h"
#include "support/SimulatedSpectrometerBus.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>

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
    Services(int pixels, const char *name) {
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

    std::unique_ptr<StagingEnvironment> environment;
    std::unique_ptr<SimulatedSpectrometerBus> bus;
    std::unique_ptr<SpectrometerController> controller;
    OOInterface *spectrometer = nullptr;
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

// One more spectrum through the whole road: read from the device, delivered to the repository,
// taken into the curve's bundle and drawn whole into the image. The spectrum reaches the bundle
// through the hardware's and the repository's hand-overs to the GUI thread, so the loop turns
// until the curve's values have changed. False when none arrived within 20 s.
inline bool Next(OOInterface *spectrometer, ZTwoDimensionDataRender *curve, QGraphicsScene *scene, unsigned pixels,
                 QImage &image, const char *name) {
    const QVector<double> before = Signature(curve, pixels);
    if (!spectrometer->AcquireOnce())
        qFatal("%s: the spectrometer failed a read", name);
    // Turned without sleeping, so that the figure is the road's and not a timer's.
    QElapsedTimer clock;
    clock.start();
    while (Signature(curve, pixels) == before) {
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

} // namespace SpectrumRoad
