#include "experimentcontrol/ZTriggerManager.h"

#include "ExperimentControlTestSupport.h"
#include "experimentcontrol/ZSoftTrigger.h"
#include "experimentcontrol/ZTriggerInTheBox.h"
#include "support/FakeSensorHardware.h"

#include "base/support/EventLoopHelpers.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "support/PollUntil.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace ExperimentControls::State;
using Seam = ZExperimentControlTestSeam;
using Behavior = ExperimentControls::TriggerBehavior::Enum;

namespace {

constexpr unsigned SettingsID = 3;

class SourceBundle : public ZData::IDataBundle {
public:
    explicit SourceBundle(ZData::IDataSource *source)
        : mSource(source) {}
    ExperimentUID GetBundleID() const override { return ExperimentUID(0xB1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10); }
    int GetBundleType() const override { return 1; }
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return input == 1 ? mSource : nullptr;
    }
    ZData::IDataSource *mSource;
};

// Notes every change back to idle and the thread it ran on.
class IdleLog : public ZEventHandlerHost {
public:
    void Subscribe(ExperimentControls::IExperimentControl &control) {
        control.StateChangedEvent.AddDelegate(
            ZTwoArgDelegate<IdleLog, IdleLog, ExperimentControls::IExperimentControl &,
                            const ExperimentControls::ZExperimentControlEventArgs &>(this,
                                                                                     &IdleLog::OnChanged));
    }
    void OnChanged(ExperimentControls::IExperimentControl &,
                   const ExperimentControls::ZExperimentControlEventArgs &args) {
        if (args.GetNewState() == Idle) {
            ++mStops;
            mOnGuiThread = mOnGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        }
    }
    int mStops = 0;
    bool mOnGuiThread = true;
};

// A started controller with a current settings set and a trigger on a hardware-bound measurement
// that the repository holds.
class ZTriggerThreadsTest : public StartedControllerTest {
protected:
    void SetUp() override {
        StartedControllerTest::SetUp();
        Seam::AddCurrentSettings(*mControl, SettingsID)->SetRecordingMode(ZData::RecordingMode::Manual);
        ASSERT_TRUE(mMeasurement.ConnectToMeasurement(&mRig.mMeasurement));
        mRepository.Add(mMeasurement);
        mIdle.Subscribe(*mControl);
    }
    void TearDown() override {
        ZTriggerManager::ReleaseTriggers();
        StartedControllerTest::TearDown();
    }
    ZTriggerManager *MakeOneShot(ExperimentControls::State::Enum state) {
        Seam::SetState(*mControl, state);
        Seam::SetActiveSettingsID(*mControl, SettingsID);
        mHardware.mSampling = true;
        Conditions::ICondition *trigger = nullptr;
        mControl->CreateTrigger(trigger, Behavior::Scope);
        auto *manager = static_cast<ZTriggerManager *>(trigger);
        EXPECT_EQ(manager->SetSwitchingDataSource(&mBundle, 1), ExperimentControls::Error::Ok);
        manager->SetActive(true);
        manager->SetOneShot(true);
        manager->SetBehavior(ZData::TriggerMode::Rising);
        return manager;
    }

    FakeRepository mRepository;
    FakeSensorRig mRig;
    ZSensorMeasurement mMeasurement{ExperimentUID(0x74, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)};
    SourceBundle mBundle{&mMeasurement};
    IdleLog mIdle;
};

} // namespace

// The run's data arrive on another thread while the GUI thread changes behaviour and threshold;
// the trigger's event and the one-shot stop reach the GUI thread, which stops once.
TEST_F(ZTriggerThreadsTest, SoftTriggerFedOnAWorker) {
    ZTriggerManager *manager = MakeOneShot(Recording);
    ASSERT_EQ(manager->ImplementTrigger(), 1);
    ZSoftTrigger *soft = manager->GetSoftTrigger();
    std::atomic<bool> stop{false};
    std::atomic<int> fired{0};
    std::thread feeder([&] {
        // A sine around 0: it crosses every level the GUI thread picks, both ways.
        for (int i = 0; !stop.load() || i < 2000; ++i) {
            if (soft->Test(ZDataValue(std::sin(i * 0.05)))) {
                soft->Trigger(i * 0.01);
                fired.fetch_add(1);
            }
            if (i > 200000)
                break;
        }
    });
    const ZData::TriggerMode::Enum modes[] = {ZData::TriggerMode::Rising, ZData::TriggerMode::Falling,
                                              ZData::TriggerMode::Enum(4), ZData::TriggerMode::Enum(5)};
    for (int round = 0; round < 400; ++round) {
        manager->SetValueThreshold(ZPhysicalQuantity((round % 7) * 0.1 - 0.3, ZData::UnitType::Unitless));
        manager->SetBehavior(modes[round % 4]);
    }
    stop = true;
    feeder.join();
    EXPECT_GT(fired.load(), 0);
    EXPECT_EQ(mControl->GetState(), Recording) << "the stop waits for the event loop";
    EXPECT_TRUE(ProcessEventsUntil([&] { return mControl->GetState() == Idle; }, GenerousWaitMs));
    QCoreApplication::sendPostedEvents(); // the feeder is joined: all it posted is queued, and runs now
    EXPECT_EQ(mIdle.mStops, 1);
    EXPECT_TRUE(mIdle.mOnGuiThread);
}

// The hardware layer reports ended bursts from its polling thread while the GUI thread implements
// the hard trigger again and again (each time it copies the manager's settings).
TEST_F(ZTriggerThreadsTest, HardTriggerClonedWhileTheHardwarePolls) {
    ZTriggerManager *manager = MakeOneShot(Monitoring);
    ASSERT_EQ(manager->ImplementTrigger(), 2);
    std::atomic<bool> stop{false};
    std::atomic<int> raised{0};
    std::thread poller([&] {
        // At least a few reports, however soon the GUI thread is done.
        for (int i = 0; (!stop.load() || i < 200) && i < 100000; ++i) {
            mHardware.BurstStopped.Raise(0);
            raised.fetch_add(1);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 300; ++round) {
        manager->SetValueThreshold(ZPhysicalQuantity(round * 0.01, ZData::UnitType::Unitless));
        ZTriggerManager::ApplyTriggers(0);
    }
    EXPECT_EQ(ZTriggerManager::GetHardTriggerRefCount(), 1);
    stop = true;
    poller.join();
    EXPECT_GE(raised.load(), 200);
    EXPECT_EQ(mControl->GetState(), Monitoring) << "the reports wait for the GUI thread's event loop";
    EXPECT_TRUE(ProcessEventsUntil([&] { return mControl->GetState() == Idle; }, GenerousWaitMs));
    QCoreApplication::sendPostedEvents(); // the reports still queued (the poller is joined) find the controller idle

    EXPECT_EQ(mIdle.mStops, 1);
    EXPECT_TRUE(mIdle.mOnGuiThread);
    EXPECT_EQ(ZTriggerManager::GetHardTrigger(), nullptr) << "the way back to idle resets the triggers";
}
