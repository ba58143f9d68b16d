#include "experimentcontrol/ZExperimentControl.h"

#include "ExperimentControlTestSupport.h"

#include "support/FakeSensorHardware.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using Seam = ZExperimentControlTestSeam;

namespace {

// A hardware layer whose sensors come, go, return and are switched on and off on a thread of its
// own, as its polling thread reports them. The sensor list itself stays as it is.
class SensorEventHardware : public FakeQuorvBase {
public:
    ~SensorEventHardware() override { Stop(); }
    void Start() {
        mThread = std::thread([this] {
            for (int n = 0; n < 3000 && !mStop.load(); ++n) {
                Quorv::SensorEventArgs args(mSensors.at(n % mSensors.size()));
                switch (n % 6) {
                case 0:
                    SensorAdded.Raise(*this, args);
                    break;
                case 1:
                    SensorTurnedOn.Raise(*this, args);
                    break;
                case 2:
                    SensorRemoved.Raise(*this, args);
                    break;
                case 3:
                    SensorRestored.Raise(*this, args);
                    break;
                case 4:
                    SensorConnected.Raise(*this, args);
                    break;
                default:
                    SensorTurnedOff.Raise(*this, args);
                    break;
                }
                mRaised.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    void Stop() {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
    }
    std::atomic<int> mRaised{0};

private:
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// Notes the thread of every sensor event a set raises.
class ThreadNotes : public ZEventHandlerHost {
public:
    void Subscribe(ExperimentControls::IExperimentSettings &settings) {
        settings.SensorsChangedEvent.AddDelegate(
            ZTwoArgDelegate<ThreadNotes, ThreadNotes, ExperimentControls::IExperimentSettings &,
                            const ExperimentControls::ZExperimentSettingsEventArgs &>(this, &ThreadNotes::On));
    }
    void On(ExperimentControls::IExperimentSettings &, const ExperimentControls::ZExperimentSettingsEventArgs &) {
        mThreads.append(QThread::currentThread());
    }
    QList<QThread *> mThreads;
};

} // namespace

// Sensor events of the layer's thread reach the settings sets on the controller's thread only,
// while that thread makes, switches and deletes sets and applies rates while monitoring.
TEST(ZSettingsSetsThreadsTest, SensorEventsReachTheSetsOnTheControllersThread) {
    Namespaces::ZNumberedObjectID::Reset();
    SensorEventHardware hardware;
    std::vector<std::unique_ptr<FakeHardwareSensor>> sensors;
    for (int i = 0; i < 3; ++i) {
        auto sensor = std::make_unique<FakeHardwareSensor>();
        sensor->mEUID = ExperimentUID(0x5e750000u + unsigned(i), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
        hardware.mSensors.append(sensor.get());
        sensors.push_back(std::move(sensor));
    }
    hardware.Install();
    FakeRunControlBase runControl;
    runControl.Install();
    ZExperimentControl *control = ZExperimentControl::Instance();
    control->Startup();
    hardware.Start();

    ThreadNotes notes;
    for (int cycle = 0; cycle < 200 || (hardware.mRaised.load() < 3000 && cycle < 100000); ++cycle) {
        const unsigned id = 1 + unsigned(cycle % 4);
        if (!control->GetSettings(id))
            notes.Subscribe(*control->CreateSettings(id, cycle % 2 == 0));
        control->SetCurrentSettings(id);
        if (cycle % 3 == 0) {
            Seam::SetState(*control, ExperimentControls::State::Monitoring);
            SamplingRate rate(cycle % 2 ? 10.0 : 20.0, ZData::UnitType::Hertz);
            control->SetSamplingRate(rate, &notes);
            Seam::SetState(*control, ExperimentControls::State::Idle);
        }
        if (cycle % 7 == 0)
            control->DeleteSettings(1 + unsigned((cycle / 7) % 4), cycle % 2 == 0);
        QCoreApplication::processEvents();
    }
    QElapsedTimer clock;
    clock.start();
    while (notes.mThreads.size() < 100 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GE(notes.mThreads.size(), 100);

    control->Shutdown();
    hardware.Stop();
    QCoreApplication::processEvents(); // what was still posted finds no controller
    for (QThread *thread : std::as_const(notes.mThreads))
        ASSERT_EQ(thread, QThread::currentThread());
    Namespaces::ZNumberedObjectID::Reset();
}
