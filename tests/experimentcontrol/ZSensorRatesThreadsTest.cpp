#include "experimentcontrol/ZExperimentControl.h"

#include "ExperimentControlTestSupport.h"

#include "support/FakeSensorHardware.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using Seam = ZExperimentControlTestSeam;
using SettingsSeam = ZExperimentSettingsTestSeam;

namespace {

// A hardware layer that reports sample-rate changes from a thread of its own, as its polling
// thread does when it polls without timers.
class ReportingHardware : public FakeQuorvBase {
public:
    ~ReportingHardware() override { StopReporting(); }
    void StartReporting() {
        mReporter = std::thread([this] {
            // A bounded burst, paced so that the controller's thread keeps up.
            for (int n = 0; n < 4000 && !mStop.load(); ++n) {
                Quorv::SensorEventArgs args(mSensors.at(n % mSensors.size()));
                if (n % 2 == 0)
                    SensorSampleRateChanged.Raise(*this, args);
                else
                    SensorMaxSampleRateChanged.Raise(*this, args);
                mReports.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    void StopReporting() {
        mStop = true;
        if (mReporter.joinable())
            mReporter.join();
    }
    std::atomic<int> mReports{0};

private:
    std::atomic<bool> mStop{false};
    std::thread mReporter;
};

// Notes the thread of every sensor-rate event a settings set raises.
class ThreadNotes : public ZEventHandlerHost {
public:
    void Subscribe(ExperimentControls::IExperimentSettings &settings) {
        settings.SensorsChangedEvent.AddDelegate(
            ZTwoArgDelegate<ThreadNotes, ThreadNotes, ExperimentControls::IExperimentSettings &,
                            const ExperimentControls::ZExperimentSettingsEventArgs &>(this, &ThreadNotes::OnRate));
    }
    void OnRate(ExperimentControls::IExperimentSettings &, const ExperimentControls::ZExperimentSettingsEventArgs &) {
        mThreads.append(QThread::currentThread());
    }
    QList<QThread *> mThreads;
};

} // namespace

// The layer's sample-rate reports from its own thread reach the settings sets on the controller's
// thread only, while that thread steps and sets rates and makes and deletes sets.
TEST(ZSensorRatesThreadsTest, ReportsArriveOnTheControllersThread) {
    Namespaces::ZNumberedObjectID::Reset();
    ReportingHardware hardware;
    std::vector<std::unique_ptr<FakeHardwareSensor>> sensors;
    for (int i = 0; i < 3; ++i) {
        auto sensor = std::make_unique<FakeHardwareSensor>();
        sensor->mEUID = ExperimentUID(0x5e520000u + unsigned(i), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
        hardware.mSensors.append(sensor.get());
        sensors.push_back(std::move(sensor));
    }
    hardware.Install();
    FakeRunControlBase runControl;
    runControl.Install();
    ZExperimentControl *control = ZExperimentControl::Instance();
    control->Startup();
    hardware.StartReporting();

    ThreadNotes notes;
    for (int cycle = 0; cycle < 200 || (hardware.mReports.load() < 4000 && cycle < 100000); ++cycle) {
        const unsigned id = 1 + unsigned(cycle % 3);
        ZExperimentSettings *settings = Seam::AddCurrentSettings(*control, id); // replaces and deletes
        for (const auto &sensor : sensors)
            SettingsSeam::AddEntry(*settings, sensor.get());
        settings->UpdateValidCommonSamplingRates();
        notes.Subscribe(*settings);
        SamplingRate rate(cycle % 2 ? 10.0 : 20.0, ZData::UnitType::Hertz);
        control->SetSamplingRate(rate, &notes);
        control->IncreaseSamplingRate(rate);
        settings->IncreaseCommonSamplingRate();
        QCoreApplication::processEvents();
    }
    QElapsedTimer clock;
    clock.start();
    while (notes.mThreads.size() < 50 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GE(notes.mThreads.size(), 50);

    control->Shutdown();
    hardware.StopReporting();
    QCoreApplication::processEvents(); // what was still posted finds no controller
    EXPECT_GT(hardware.mReports.load(), 0);
    for (QThread *thread : std::as_const(notes.mThreads))
        ASSERT_EQ(thread, QThread::currentThread());
    Namespaces::ZNumberedObjectID::Reset();
}
