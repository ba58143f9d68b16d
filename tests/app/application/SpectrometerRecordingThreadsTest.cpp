// Recording while the simulated spectrometer delivers spectra from its sampling thread: Record and
// Stop again and again on the light and time pages, then an unplug in the middle of a run. Every
// controller signal comes on the GUI thread.
#include "app/controller/SpectrometerController.h"
#include "app/shell/SpectrometerApp.h"

#include "base/MessageCapture.h"
#include "base/core/IExperimentControl.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/IRepositoryRunControl.h"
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

#include <QAction>
#include <QCoreApplication>
#include "base/support/EventLoopHelpers.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace {

using Controller = SpectrometerController;

// Runs events and polls the device until `done` holds.
bool WaitFor(const std::function<bool()> &done) {
    return ProcessEventsUntil([&done] {
        OrvekHardware::Instance()->PollForData();
        return done();
    });
}

bool HasData(unsigned run) {
    return ZData::RepositoryRunControl()->DoesRunDataExistInAnySet(ZData::DataParameter::DataGroup::Enum(1), run);
}

TEST(SpectrometerRecordingThreadsTest, RecordAndStopWhileTheDeviceSamples) {
    MessageCapture quiet;
    StagingEnvironment environment(QStringLiteral("Prismalytica"));
    Namespaces::ZNumberedObjectID::Reset();
    OOInterface::SetCalibrationSettleTime(0);
    OOInterface::SetLampSettleTime(0);
    Controller::SetLampSettleTime(0);
    auto bus = std::make_unique<SimulatedSpectrometerBus>(std::vector<SimulatedSpectrometerBus::Model>{{0x1022, true, false}});
    const QString resources = ZModuleInstance::GetCommonResourcePath();
    ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
    SpectrometerApp *app = SpectrometerApp::Instance();
    SpectrometerApp::sStepHook = RunServiceStep;
    app->Initialize();
    SpectrometerApp::sStepHook = nullptr;
    {
        Controller controller;
        app->SetController(&controller);
        controller.InitializeExperiment();
        QThread *gui = QThread::currentThread();
        std::atomic<int> offThread{0}, started{0}, stopped{0}, disconnected{0};
        const auto onGui = [&] {
            if (QThread::currentThread() != gui)
                ++offThread;
        };
        QObject::connect(&controller, &Controller::SignalRecordingStarted, &controller,
                         [&](ZData::ZRunNumber) { onGui(); ++started; }, Qt::DirectConnection);
        QObject::connect(&controller, &Controller::SignalRecordingStopped, &controller,
                         [&](ZData::ZRunNumber) { onGui(); ++stopped; }, Qt::DirectConnection);
        QObject::connect(&controller, &Controller::SignalRecordRequested, &controller, onGui, Qt::DirectConnection);
        QObject::connect(&controller, &Controller::SignalSpectrometerDisconnected, &controller,
                         [&](bool) { onGui(); ++disconnected; }, Qt::DirectConnection);
        QObject::connect(&controller, &Controller::SignalSpectrometerConnected, &controller, onGui,
                         Qt::DirectConnection);
        SimulatedSpectrometerBus::Poll();
        ASSERT_TRUE(WaitFor([&] { return controller.GetConnectedInterface() != nullptr; }));
        QAction *record = controller.GetRecordAction();

        constexpr int Cycles = 50;
        for (int cycle = 0; cycle < Cycles; ++cycle) {
            SCOPED_TRACE(cycle);
            controller.SlotPageTabSelected(cycle % 2 ? 3 : 0, cycle % 2 ? 1 : 3);
            record->setChecked(true);
            ASSERT_TRUE(record->isChecked());
            const unsigned run = controller.GetCurrentRunNumber();
            ASSERT_TRUE(WaitFor([run] { return HasData(run); }));
            record->setChecked(false);
            ASSERT_EQ(int(ExperimentControls::ExperimentControl()->GetState()), 0);
        }
        EXPECT_EQ(started.load(), Cycles);
        EXPECT_EQ(stopped.load(), Cycles);

        // Unplugged in the middle of a run: the posted disconnection stops the activity and
        // releases Record; the run keeps what it took, back with the device.
        controller.SlotPageTabSelected(0, 3);
        record->setChecked(true);
        const unsigned run = controller.GetCurrentRunNumber();
        ASSERT_TRUE(WaitFor([run] { return HasData(run); }));
        bus->SetPlugged(0, false);
        SimulatedSpectrometerBus::Poll();
        EXPECT_TRUE(WaitFor([&] { return !record->isChecked() && disconnected.load() > 0; }));
        EXPECT_EQ(int(ExperimentControls::ExperimentControl()->GetState()), 0);
        EXPECT_EQ(stopped.load(), Cycles + 1);
        // The runs of a sensor that went are set aside until it comes back: the run is there again.
        bus->SetPlugged(0, true);
        SimulatedSpectrometerBus::Poll();
        EXPECT_TRUE(WaitFor([run] { return HasData(run); }));
        EXPECT_TRUE(ExperimentControls::ExperimentControl()->GetRunIDs().contains(run));
        EXPECT_EQ(offThread.load(), 0);

        if (Quorv::IQuorv *hardware = Quorv::Hardware())
            hardware->StopSampling(false, false);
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
