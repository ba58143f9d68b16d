// The controller following spectrometers that come and go while the hardware layer polls on its
// own thread: a test thread plugs and unplugs three simulated devices of types 12, 20 and 27 100
// times while the GUI thread selects pages and calibrates. Every handler runs on the GUI thread,
// and the interface the controller keeps is always one the layer still lists.
#include "app/controller/SpectrometerController.h"
#include "app/shell/SpectrometerApp.h"

#include "base/MessageCapture.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/ZNumberedObjectID.h"
#include "hardware/core/IQuorv.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/IInterface.h"
#include "hardware/interfaces/OOInterface.h"
#include "support/AppServiceSteps.h"
#include "support/SimulatedSpectrometerBus.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include "base/support/EventLoopHelpers.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using Controller = SpectrometerController;

bool Listed(Quorv::IInterface *interface) {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    return hardware && hardware->GetInterfaces().contains(interface);
}

TEST(SpectrometerControllerThreadsTest, DevicesComeAndGoWhileTheGuiSelectsAndCalibrates) {
    MessageCapture quiet;
    StagingEnvironment environment(QStringLiteral("Prismalytica"));
    Namespaces::ZNumberedObjectID::Reset();
    OOInterface::SetCalibrationSettleTime(0);
    OOInterface::SetLampSettleTime(0);
    Controller::SetLampSettleTime(0);
    auto bus = std::make_unique<SimulatedSpectrometerBus>(std::vector<SimulatedSpectrometerBus::Model>{
        {0x1022, true, false}, {0x0020, false, false}, {0x8866, false, false}});
    const QString resources = ZModuleInstance::GetCommonResourcePath();
    ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
    SpectrometerApp *app = SpectrometerApp::Instance();
    // The layer polls on its own thread here, not on the GUI thread's timers as in the program.
    SpectrometerApp::sStepHook = [](const QString &step) {
        return step != QLatin1String("OrvekHardware::Start") && RunServiceStep(step);
    };
    app->Initialize();
    SpectrometerApp::sStepHook = nullptr;
    // The controller subscribes to the layer's events before the idle thread can raise them: the
    // events are one thread's at a time.
    OrvekHardware::Create(false);
    {
        Controller controller;
        OrvekHardware::Start(false);
        app->SetController(&controller);
        controller.InitializeExperiment();
        QThread *gui = QThread::currentThread();
        std::atomic<int> offThread{0}, connected{0}, disconnected{0}, calibrated{0};
        const auto onGui = [&] {
            if (QThread::currentThread() != gui)
                ++offThread;
        };
        QObject::connect(&controller, &Controller::SignalSpectrometerConnected, &controller,
                         [&] { onGui(); ++connected; }, Qt::DirectConnection);
        QObject::connect(&controller, &Controller::SignalSpectrometerDisconnected, &controller,
                         [&](bool) { onGui(); ++disconnected; }, Qt::DirectConnection);
        QObject::connect(&controller, &Controller::SignalSpectrometerCalibrated, &controller,
                         [&](SpectrometerTypes::TabType::Enum, bool, bool) { onGui(); ++calibrated; },
                         Qt::DirectConnection);
        QObject::connect(&controller, &Controller::SignalMeasurementTypeFound, &controller,
                         [&](SpectrometerTypes::MeasurementType, const ExperimentUID &) { onGui(); },
                         Qt::DirectConnection);

        // Devices change from a thread of their own, each change followed by a connection poll
        // that races the layer's own.
        std::atomic<bool> done{false};
        std::thread plugger([&] {
            for (int i = 0; i < 100; ++i) {
                bus->SetPlugged(size_t(i % 3), (i / 3) % 2 == 1);
                SimulatedSpectrometerBus::Poll();
                // Paces the plugging so the GUI thread acts between changes: not a wait for a result.
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            done = true;
        });
        int step = 0;
        QElapsedTimer clock;
        clock.start();
        while (!done.load() && clock.elapsed() < 120000) {
            QCoreApplication::processEvents();
            const int page = step % 4;
            controller.SlotPageTabSelected(page, page == 0 ? 3 : step % 3);
            if (step % 7 == 0 && controller.GetConnectedInterface())
                controller.SlotCalibrateSpectrometer(SpectrometerTypes::TabType::AbsorbanceTransmittanceTab, step % 2);
            ++step;
        }
        plugger.join();
        ASSERT_TRUE(done.load());

        // All back: the controller settles on a device the layer lists.
        for (size_t i = 0; i < 3; ++i)
            bus->SetPlugged(i, true);
        SimulatedSpectrometerBus::Poll();
        ProcessEventsUntil([&controller] { return controller.GetConnectedInterface() != nullptr; });
        ASSERT_NE(controller.GetConnectedInterface(), nullptr);
        EXPECT_TRUE(Listed(controller.GetConnectedInterface()));
        EXPECT_EQ(offThread.load(), 0);
        EXPECT_GT(connected.load(), 0);
        EXPECT_GT(disconnected.load(), 0);
        app->SetController(nullptr);
    }
    SpectrometerApp::sStepHook = RunServiceStep;
    app->Shutdown();
    SpectrometerApp::sStepHook = nullptr;
    bus.reset();
    Namespaces::ZNumberedObjectID::Reset();
    ZModuleInstance::SetCommonResourcePath(resources);
    Controller::SetLampSettleTime(1000);
}

}  // namespace
