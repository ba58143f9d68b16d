// The hardware layer's events raised on a thread of its own while the GUI thread records, monitors,
// plays back and stops: every handler runs on the controller's thread, none after Shutdown, and none
// reaches an object the layer deleted after raising.
#include "RecordingTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using namespace ExperimentControls::State;
using Seam = ZExperimentControlTestSeam;

namespace {

// Notes the thread of every call the controller's handlers make into the layer.
class ThreadedHardware : public FakeQuorvBase {
public:
    // The thread must be joined here, while the events it raises still exist in the base class.
    // Destroying a std::thread that is still joinable would also end the program.
    ~ThreadedHardware() override { StopRaising(); }
    // Errors 2 and 3, sensor disconnects, removals and restorations, interface disconnects.
    void StartRaising(Quorv::ISensor *sensor, Quorv::IInterface *interface) {
        // The thread keeps the bare pointers, so the sensor and the interface must outlive it.
        // Call this once per object: mStop is never set back, and assigning to a thread that is
        // still joinable ends the program.
        mRaiser = std::thread([this, sensor, interface] {
            int step = 0;
            while (!mStop.load()) {
                // Goes round six kinds of event, with a removal followed by a restoration of the
                // same sensor. Each argument object lives in its own case block and is gone right
                // after Raise returns, so a handler that runs later on another thread cannot rely
                // on it.
                switch (step++ % 6) {
                case 0: {
                    Quorv::ErrorEventArgs args(Quorv::ErrorCode::DataReadError);
                    HardwareError.Raise(*this, args);
                    break;
                }
                case 1: {
                    Quorv::ErrorEventArgs args(Quorv::ErrorCode::DataOverflowError);
                    HardwareError.Raise(*this, args);
                    break;
                }
                case 2: {
                    Quorv::SensorEventArgs args(sensor);
                    SensorDisconnected.Raise(*this, args);
                    break;
                }
                case 3: {
                    Quorv::SensorEventArgs args(sensor);
                    SensorRemoved.Raise(*this, args);
                    break;
                }
                case 4: {
                    Quorv::SensorEventArgs args(sensor);
                    SensorRestored.Raise(*this, args);
                    break;
                }
                case 5: {
                    Quorv::InterfaceEventArgs args(interface);
                    InterfaceDisconnected.Raise(*this, args);
                    break;
                }
                }
                // Counted after Raise has returned, so the number stands for events fully handed
                // over.
                mRaised.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200)); // the pace of the events raised
            }
        });
    }
    void StopRaising() {
        // The flag is set before joining, or the loop would never end. The joinable check allows a
        // second call, as when the test stops the thread and the destructor runs later.
        mStop = true;
        if (mRaiser.joinable())
            mRaiser.join();
    }
    qint32 StartSampling(bool restart) override {
        Note();
        return FakeQuorvBase::StartSampling(restart);
    }
    bool StopSampling(bool notify, bool restart) override {
        Note();
        return FakeQuorvBase::StopSampling(notify, restart);
    }
    // Noted like the others, although it only reads: a handler asking for the state from the wrong
    // thread is a failure too. Being const, it is the reason the noting members are mutable.
    bool IsSampling() const override {
        Note();
        return mSampling;
    }
    void SetExperimentIdle(bool idle) override {
        Note();
        FakeQuorvBase::SetExperimentIdle(idle);
    }
    QList<QThread *> Threads() const {
        // Copies the list under the lock, because a call from another thread may be adding to it
        // at that moment.
        std::scoped_lock lock(mMutex);
        return mThreads;
    }
    std::atomic<int> mRaised{0};

private:
    void Note() const {
        std::scoped_lock lock(mMutex);
        // Each thread is listed once however often it calls, so the test can compare with a list
        // of one.
        if (!mThreads.contains(QThread::currentThread()))
            mThreads.append(QThread::currentThread());
    }
    mutable std::mutex mMutex;
    mutable QList<QThread *> mThreads;
    std::atomic<bool> mStop{false};
    std::thread mRaiser;
};

// The run control, noting the thread of each call.
class ThreadNotingRunControl : public RunSetsRunControl {
public:
    void DeleteDataRun(ZData::DataParameter::DataGroup::Enum group, unsigned run, bool keep,
                       ZData::DeleteRunReason::Enum reason) override {
        mThreads.insert(QThread::currentThread());
        RunSetsRunControl::DeleteDataRun(group, run, keep, reason);
    }
    bool DoesRunDataSetExist(ZData::DataParameter::DataGroup::Enum group, unsigned run) const override {
        mThreads.insert(QThread::currentThread());
        return RunSetsRunControl::DoesRunDataSetExist(group, run);
    }
    void RecoverDataRun(const ExperimentUID &id) override {
        mThreads.insert(QThread::currentThread());
        RunSetsRunControl::RecoverDataRun(id);
    }
    // Collects threads from the deletion, existence and recovery calls overridden above. It is
    // mutable because the existence check is const.
    mutable QSet<QThread *> mThreads;
};

} // namespace

TEST(ZRecordingThreadsTest, HardwareEventsFromTheLayersThreadRunOnTheControllersThread) {
    Namespaces::ZNumberedObjectID::Reset();
    ThreadedHardware hardware;
    FakeHardwareSensor sensor;
    FakeHardwareInterface box;
    hardware.mSensors = {&sensor};
    hardware.Install();
    ThreadNotingRunControl runControl;
    // A run without data sets gives the removal handler something to delete, so the run control is
    // called as well as the hardware. The next test shows that deletion by itself.
    runControl.mRunsWithoutSets = {2};
    runControl.mRunHasData = true;
    LoggingReplayControl replay(runControl.mCalls);
    runControl.mReplayControl = &replay;
    runControl.Install();
    ZExperimentControl *control = ZExperimentControl::Instance();
    control->Startup();
    Seam::AddCurrentSettings(*control, 1);
    // Raising begins once the controller is up and has settings, and goes on through all the
    // cycles, including those that shut the controller down.
    hardware.StartRaising(&sensor, &box);

    for (int cycle = 0; cycle < 40; ++cycle) {
        Namespaces::ZNumberedObjectID run;
        control->StartRecording(run);
        // Events from the other thread are handled on this one when it processes its queue, so
        // doing it here lets them arrive in the middle of a recording.
        QCoreApplication::processEvents();
        control->StopActivity();
        control->StartMonitoring();
        QCoreApplication::processEvents();
        control->StopActivity();
        if (control->PlaybackStart())
            QCoreApplication::processEvents();
        control->PlaybackStop();
        // True in cycles 9, 19, 29 and 39, so the controller is replaced four times while events
        // keep coming. The new one needs its settings added again.
        if (cycle % 10 == 9) {
            control->Shutdown(); // what was posted for it must never reach the next controller
            control = ZExperimentControl::Instance();
            control->Startup();
            Seam::AddCurrentSettings(*control, 1);
        }
        QCoreApplication::processEvents();
    }
    // The layer's events do reach the controller.
    const int raised = hardware.mRaised.load();
    QElapsedTimer clock;
    clock.start();
    // Twelve more events are two full rounds of the six kinds. The limit of 5 s keeps a stalled
    // thread from hanging the test.
    while (hardware.mRaised.load() < raised + 12 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    // The controller is shut down before the raising stops, so events are also raised with no
    // controller there to take them.
    control->Shutdown();
    // Stopping explicitly matters: the sensor and the interface were declared after the hardware
    // and are destroyed first, before its destructor could join the thread that uses them.
    hardware.StopRaising();
    QCoreApplication::processEvents(); // whatever was still posted finds no controller
    EXPECT_EQ(ExperimentControls::ExperimentControl(), nullptr);

    EXPECT_GT(hardware.mRaised.load(), 12);
    // The exact comparison proves two things: the handlers never called from the raising thread,
    // and calls were made at all, since an empty list would fail too.
    EXPECT_EQ(hardware.Threads(), QList<QThread *>{QThread::currentThread()});
    EXPECT_EQ(runControl.mThreads, QSet<QThread *>{QThread::currentThread()});
    Namespaces::ZNumberedObjectID::Reset();
}

TEST(ZRecordingThreadsTest, ASensorDeletedBeforeItsEventArrivesIsNeverReached) {
    Namespaces::ZNumberedObjectID::Reset();
    FakeQuorvBase hardware;
    hardware.Install();
    RunSetsRunControl runControl;
    runControl.Install();
    ZExperimentControl *control = ZExperimentControl::Instance();
    control->Startup();
    // Creates run 1, which the next line marks as having no data sets, so the removal has a run to
    // delete.
    Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Run);
    runControl.mRunsWithoutSets = {1};

    auto sensor = std::make_unique<FakeHardwareSensor>();
    // The ID is copied now because the sensor no longer exists when the result is checked.
    const ExperimentUID id = sensor->mEUID;
    // Raising from another thread makes the controller queue its handlers instead of running them
    // at once, which opens the gap in which the sensor is deleted.
    std::thread raiser([&hardware, &sensor] {
        for (auto *event : {&hardware.SensorRemoved, &hardware.SensorRestored, &hardware.SensorDisconnected,
                            &hardware.SensorSampleRateChanged, &hardware.SensorMaxSampleRateChanged}) {
            Quorv::SensorEventArgs args(sensor.get());
            event->Raise(hardware, args);
        }
    });
    // Joining ensures that all five events have been raised from a living sensor, and that the
    // reference captured by the thread is no longer in use when the sensor is deleted.
    raiser.join();
    sensor.reset(); // the layer deleted it; its events are still on their way
    QCoreApplication::processEvents();
    // The removal and restoration were handled by the sensor's ID alone.
    EXPECT_EQ(Seam::RemovedRecord(*control, id), "none");
    // Shows that the removal was really handled and not just dropped: run 1 was deleted, with the
    // keep argument set to 1.
    EXPECT_TRUE(runControl.mCalls.contains("DeleteDataRun(1,1,1,5)"));
    control->Shutdown();
    Namespaces::ZNumberedObjectID::Reset();
}
