/*
 * Checks how trigger managers choose between a software trigger, a shared hardware trigger and
 * none, and how they negotiate settings, get released and restored, and follow run events. Tests
 * put the controller into a state through the test seam, create managers through the controller,
 * give them a switching source, and then call ImplementTrigger or raise events by hand. The hard
 * trigger, its user count and the set of registered managers are reached through static functions
 * of ZTriggerManager, so managers of one case affect the next until ReleaseTriggers is called.
 */
#include "experimentcontrol/ZTriggerManager.h"

#include "ExperimentControlTestSupport.h"
#include "experimentcontrol/ZSoftTrigger.h"
#include "experimentcontrol/ZTriggerInTheBox.h"
#include "support/FakeSensorHardware.h"

#include "data/bundles/ZFrameControl.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/measurements/ZSensorMeasurement.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace ExperimentControls::State;
using Seam = ZExperimentControlTestSeam;
using Behavior = ExperimentControls::TriggerBehavior::Enum;
using Error = ExperimentControls::Error::Enum;

namespace {

// Enter takes this as the default active ID, so triggers made on the current settings belong to
// the active set. Passing another ID, such as SettingsID + 1 (8), breaks that match.
constexpr unsigned SettingsID = 7;

// A bundle whose input 1 reads the source it is given; enough for a trigger's switching source.
class SourceBundle : public ZData::IDataBundle {
public:
    explicit SourceBundle(ZData::IDataSource *source = nullptr)
        : mSource(source) {}
    // The ID is the same for every instance, so the fixture's bundles can be told apart only by
    // address.
    ExperimentUID GetBundleID() const override { return ExperimentUID(0xB0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10); }
    int GetBundleType() const override { return 1; }
    // Inputs other than 1 give null, so a switching source must be set with input 1, as Make does.
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return input == 1 ? mSource : nullptr;
    }
    // Borrowed, not owned: the source has to outlive the bundle.
    ZData::IDataSource *mSource;
};

namespace Source {
enum Enum { None, Calculation, Unbound, Bound };
}

// Both parts are in seconds. The length rules tested below compare the total, so Lengths(1, 3) and
// Lengths(2, 2) both count as 4 s.
Conditions::ConditionBuffers Lengths(double pre, double post) {
    return {ZDuration(pre, ZData::UnitType::Seconds), ZDuration(post, ZData::UnitType::Seconds)};
}

// A started controller with a current settings set (ID 7, manual recording) and one switching
// source of each kind: a calculation, an unbound and a hardware-bound sensor measurement, the
// sensor measurements held by the repository, where a trigger looks them up. A trigger takes
// only a sensor measurement while it is bound: the unbound one loses its hardware afterwards.
class ZTriggerManagerTest : public StartedControllerTest {
protected:
    // The base SetUp runs first because the settings are added to mControl. A failed ASSERT_TRUE
    // here makes GoogleTest skip the test body, so no test runs with a bound source that is not
    // really bound.
    void SetUp() override {
        StartedControllerTest::SetUp();
        mSettings = Seam::AddCurrentSettings(*mControl, SettingsID);
        mSettings->SetRecordingMode(ZData::RecordingMode::Manual);
        ASSERT_TRUE(mBoundMeasurement.ConnectToMeasurement(&mRig.mMeasurement));
        mRepository.Add(mBoundMeasurement);
        mRepository.Add(mUnbound);
    }
    // Triggers go first, while the controller and the fixture's bundles and measurements still
    // exist; the base class takes its own part down afterwards.
    void TearDown() override {
        ZTriggerManager::ReleaseTriggers();
        StartedControllerTest::TearDown();
    }
    // The ID is written after the state, so the ID asked for is the one that stands when the call
    // returns. Call it before Make and ImplementTrigger, which work with the state they find.
    void Enter(ExperimentControls::State::Enum state, unsigned active = SettingsID) {
        Seam::SetState(*mControl, state);
        Seam::SetActiveSettingsID(*mControl, active);
    }
    // Null for None tells Make to leave the manager without a switching source.
    ZData::IDataBundle *BundleOf(Source::Enum source) {
        switch (source) {
        case Source::None:
            return nullptr;
        case Source::Calculation:
            return &mCalculationBundle;
        case Source::Unbound:
            return &mUnboundBundle;
        case Source::Bound:
            return &mBoundBundle;
        }
        // Reached only by a value outside the enumerators; it gives every path a return value.
        return nullptr;
    }
    // Creates the manager through the controller, as a client would, so that it is registered and
    // ReleaseTriggers can clear it; callers need not delete it. The checks are EXPECT and not
    // ASSERT because GoogleTest's ASSERT macros need a function returning void.
    ZTriggerManager *Make(Behavior behavior, Source::Enum source = Source::None) {
        Conditions::ICondition *trigger = nullptr;
        EXPECT_EQ(mControl->CreateTrigger(trigger, behavior), Error::Ok);
        auto *manager = dynamic_cast<ZTriggerManager *>(trigger);
        if (source == Source::Unbound) {
            // Taken while bound and idle, so that nothing is implemented on it before it loses
            // its hardware.
            const ExperimentControls::State::Enum state = mControl->GetState();
            Seam::SetState(*mControl, Idle);
            // Uses a rig of its own, so the disconnect below does not touch the hardware behind
            // mBoundMeasurement. Each call connects again, which lets several table rows ask for
            // an unbound source.
            EXPECT_TRUE(mUnbound.ConnectToMeasurement(&mUnboundRig.mMeasurement));
            EXPECT_EQ(manager->SetSwitchingDataSource(&mUnboundBundle, 1), Error::Ok);
            mUnbound.DisconnectFromMeasurement();
            // Back in the caller's state, the manager now holds a source that was accepted but has
            // no hardware any more, which is the case the Unbound rows need.
            Seam::SetState(*mControl, state);
        } else if (ZData::IDataBundle *bundle = BundleOf(source)) {
            EXPECT_EQ(manager->SetSwitchingDataSource(bundle, 1), Error::Ok);
        }
        return manager;
    }

    // Set by SetUp from the seam and only borrowed here.
    ZExperimentSettings *mSettings = nullptr;
    FakeRepository mRepository;
    // Members are destroyed in reverse order, so the rigs must stay declared before the
    // measurements connected to them, and the measurements before the bundles pointing at them.
    FakeSensorRig mRig;
    FakeSensorRig mUnboundRig;
    TestSource mCalculation{ExperimentUID(0x71, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), ZData::DataSourceType::Calculation};
    ZSensorMeasurement mUnbound{ExperimentUID(0x72, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)};
    ZSensorMeasurement mBoundMeasurement{ExperimentUID(0x73, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)};
    SourceBundle mCalculationBundle{&mCalculation};
    SourceBundle mUnboundBundle{&mUnbound};
    SourceBundle mBoundBundle{&mBoundMeasurement};
};

} // namespace

// The results pair with what exists afterwards: 1 means a software trigger, 2 a use of the hard
// trigger, 0 neither, and 3 that the manager is not applicable. Each row checks the result
// together with these side effects.
TEST_F(ZTriggerManagerTest, ImplementTriggerTable) {
    struct Case {
        ExperimentControls::State::Enum state;
        // Scope managers created before the one under test, in the same settings set.
        int otherScopeTriggers;
        Source::Enum source;
        Behavior behavior;
        int result;
        bool soft;
        // Expected user count of the hard trigger afterwards; above 0 also means that the hard
        // trigger must exist.
        int hardUsers;
    };
    // The source decides within a state. In Monitoring, a lone manager gets 2 with a bound sensor,
    // 1 with a calculation, and 0 with an unbound sensor or none. Yet the unbound sensor gives 1
    // in Waiting, where the test is done in software. A second scope trigger turns Idle from 0 to
    // 1 and Monitoring from 2 to 1.
    const Case cases[] = {
        {Idle, 0, Source::Bound, Behavior::Scope, 0, false, 0},
        {Idle, 1, Source::Bound, Behavior::Scope, 1, true, 0},
        // A behaviour-1 manager beside one scope trigger: one scope trigger only.
        {Idle, 1, Source::Bound, Behavior::Unframed, 0, false, 0},
        {Waiting, 0, Source::Unbound, Behavior::Scope, 1, true, 0},
        {Recording, 0, Source::Calculation, Behavior::Scope, 1, true, 0},
        {Recording, 0, Source::Bound, Behavior::Unframed, 1, true, 0},
        {Recording, 0, Source::None, Behavior::Scope, 0, false, 0},
        {Playback, 0, Source::Bound, Behavior::Scope, 1, true, 0},
        {Monitoring, 0, Source::Bound, Behavior::Scope, 2, false, 1},
        {Monitoring, 0, Source::Bound, Behavior::Unframed, 2, false, 1},
        {Monitoring, 0, Source::Calculation, Behavior::Scope, 1, true, 0},
        {Monitoring, 0, Source::Unbound, Behavior::Scope, 0, false, 0},
        {Monitoring, 0, Source::None, Behavior::Scope, 0, false, 0},
        // Two scope triggers of one set in Monitoring both test in software.
        {Monitoring, 1, Source::Bound, Behavior::Scope, 1, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << int(c.state) << ", others " << c.otherScopeTriggers
                                        << ", source " << int(c.source) << ", behaviour " << int(c.behavior));
        Enter(c.state);
        // These get no switching source, so a row varies only in how many scope triggers share the
        // set.
        for (int i = 0; i < c.otherScopeTriggers; ++i)
            Make(Behavior::Scope);
        ZTriggerManager *manager = Make(c.behavior, c.source);
        EXPECT_EQ(manager->ImplementTrigger(), c.result);
        EXPECT_EQ(manager->GetSoftTrigger() != nullptr, c.soft);
        EXPECT_EQ(ZTriggerManager::GetHardTriggerRefCount(), c.hardUsers);
        EXPECT_EQ(ZTriggerManager::GetHardTrigger() != nullptr, c.hardUsers > 0);
        // Without this, managers would pile up: the second row expects one other scope trigger,
        // but would also find the one left by the first row.
        ZTriggerManager::ReleaseTriggers();
        EXPECT_EQ(ZTriggerManager::GetHardTrigger(), nullptr);
    }

    // Settings that are not the active ones, and a released manager: not applicable.
    Enter(Recording, SettingsID + 1);
    // The active ID is 8 while the manager belongs to set 7, so even a bound source in Recording
    // gives 3.
    EXPECT_EQ(Make(Behavior::Scope, Source::Bound)->ImplementTrigger(), 3);
    Enter(Recording);
    // Released with true, the manager is kept for a later restore, so the pointer may still be
    // used on the next lines.
    ZTriggerManager *released = Make(Behavior::Scope, Source::Bound);
    ASSERT_EQ(mControl->ReleaseTrigger(released, true), Error::Ok);
    EXPECT_EQ(released->ImplementTrigger(), 3);

    // A behaviour-1 trigger while a continuous recording runs frames nothing.
    mSettings->SetRecordingMode(ZData::RecordingMode::Continuous);
    ZTriggerManager *unframed = Make(Behavior::Unframed, Source::Bound);
    // The table has the same state, source and behaviour with result 1; the difference is the
    // recording mode, which SetUp made Manual.
    EXPECT_EQ(unframed->ImplementTrigger(), 3);
    EXPECT_EQ(unframed->GetSoftTrigger(), nullptr);
    EXPECT_EQ(unframed->GetFrameControl(unframed->GetCurrentRun()), nullptr);
}

// Follows the user count through 1, 1, 2, 1 and 0: it counts managers, not calls to
// ImplementTrigger.
TEST_F(ZTriggerManagerTest, HardTriggerIsCountedOncePerManager) {
    Enter(Monitoring);
    ZTriggerManager *first = Make(Behavior::Scope, Source::Bound);
    EXPECT_EQ(first->ImplementTrigger(), 2);
    ZTriggerInTheBox *hard = ZTriggerManager::GetHardTrigger();
    ASSERT_NE(hard, nullptr);
    // The shared trigger is tied to the hardware measurement behind the source, which is what lets
    // a second manager on that measurement join it.
    EXPECT_EQ(hard->GetSourceMeasurement(), &mRig.mMeasurement);
    // Implementing again, as every state change does, adds no user.
    ZTriggerManager::ApplyTriggers(0);
    ZTriggerManager::ApplyTriggers(0);
    EXPECT_EQ(ZTriggerManager::GetHardTriggerRefCount(), 1);

    // A second manager on the same measurement shares it.
    ZTriggerManager *second = Make(Behavior::Unframed, Source::Bound);
    EXPECT_EQ(second->ImplementTrigger(), 2);
    EXPECT_EQ(ZTriggerManager::GetHardTrigger(), hard);
    EXPECT_EQ(ZTriggerManager::GetHardTriggerRefCount(), 2);

    // The last user takes it with it.
    delete first;
    EXPECT_EQ(ZTriggerManager::GetHardTrigger(), hard);
    EXPECT_EQ(ZTriggerManager::GetHardTriggerRefCount(), 1);
    // Reset gives up the manager's use without destroying the manager, so both ways of leaving are
    // covered: deletion above, reset here.
    second->Reset();
    EXPECT_EQ(ZTriggerManager::GetHardTrigger(), nullptr);
    EXPECT_EQ(ZTriggerManager::GetHardTriggerRefCount(), 0);
}

// Some setters depend on the other managers and on whether a hard trigger exists. Refusals come as
// Ignored when the situation forbids a change and as InvalidParameterValue when the value itself
// is broken.
TEST_F(ZTriggerManagerTest, Negotiation) {
    Enter(Idle, 0);
    // Alone, a behaviour-1 manager may change its behaviour; beside another it may not.
    ZTriggerManager *unframed = Make(Behavior::Unframed);
    EXPECT_EQ(unframed->SetBehavior(ZData::TriggerMode::Rising), Error::Ok);
    ZTriggerManager *scope = Make(Behavior::Scope);
    EXPECT_EQ(unframed->SetBehavior(ZData::TriggerMode::Falling), Error::Ignored);
    EXPECT_EQ(unframed->GetBehavior(), ZData::TriggerMode::Rising);
    EXPECT_EQ(scope->SetBehavior(ZData::TriggerMode::Falling), Error::Ok);
    // Only a scope trigger switches on; while one is active, the frame mode is its own.
    EXPECT_EQ(unframed->SetActive(true), Error::Ignored);
    EXPECT_EQ(scope->SetFrameMode(ZData::FrameMode::CompleteFrame), Error::Ok);
    EXPECT_EQ(scope->SetActive(true), Error::Ok);
    EXPECT_EQ(scope->SetFrameMode(ZData::FrameMode::AsDataIsAvailable), Error::Ignored);
    EXPECT_EQ(scope->GetFrameMode(), ZData::FrameMode::CompleteFrame);

    struct LengthCase {
        const char *name;
        double pre, post;
        int result;
    };
    // Without a hard trigger any total above 0 goes; 0 does not; broken lengths never.
    const LengthCase withoutHard[] = {
        {"total 0", 0, 0, Error::Ignored},
        {"total 0.5", 0.25, 0.25, Error::Ok},
        {"negative", -1, 5, Error::InvalidParameterValue},
        {"not finite", 1, std::numeric_limits<double>::infinity(), Error::InvalidParameterValue},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 1, Error::InvalidParameterValue}};
    // The cases run in order on one manager, so the broken ones are compared with the 0.25 + 0.25
    // accepted before them. The negative case has a total of 4, above 0, and is still refused:
    // each part must be valid, not just the sum.
    for (const LengthCase &c : withoutHard) {
        SCOPED_TRACE(c.name);
        const Conditions::ConditionBuffers before = scope->GetDataLength();
        EXPECT_EQ(scope->SetDataLength(Lengths(c.pre, c.post)), c.result);
        if (c.result != Error::Ok)
            EXPECT_TRUE(scope->GetDataLength() == before);
    }

    // With a hard trigger: the holder of the longest total changes freely, the others only upwards.
    ZTriggerManager::ReleaseTriggers();
    Enter(Monitoring);
    ZTriggerManager *holder = Make(Behavior::Scope, Source::Bound);
    // From here on a hard trigger exists, and the stricter length rule applies to every manager,
    // including the one below that has no source and was never implemented.
    ASSERT_EQ(holder->ImplementTrigger(), 2);
    ZTriggerManager *other = Make(Behavior::Unframed);
    // Sets the longest total to 1 + 3 = 4. The other manager is then refused 1 + 1 = 2 and 2 + 2 =
    // 4, since an equal total is not longer, and is allowed 2 + 3 = 5.
    EXPECT_EQ(holder->SetDataLength(Lengths(1, 3)), Error::Ok);
    const LengthCase withHard[] = {{"shorter", 1, 1, Error::Ignored},
                                   {"equal total", 2, 2, Error::Ignored},
                                   {"longer", 2, 3, Error::Ok}};
    for (const LengthCase &c : withHard) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(other->SetDataLength(Lengths(c.pre, c.post)), c.result);
    }
    // The other holds the longest total now; the former holder may not shorten below it.
    EXPECT_EQ(holder->SetDataLength(Lengths(1, 1)), Error::Ignored);
    // As holder with 5, this manager may drop to 1, which makes the total of 4 the longest again
    // and hands the free choice back to the first manager.
    EXPECT_EQ(other->SetDataLength(Lengths(0, 1)), Error::Ok);
    // Equal totals: the earlier manager holds.
    EXPECT_EQ(holder->SetDataLength(Lengths(2, 2)), Error::Ok);
    EXPECT_EQ(other->SetDataLength(Lengths(1, 3)), Error::Ignored);
    // Allowed although it shortens 4 to 1, because the tie at 4 was never granted to the other
    // manager.
    EXPECT_EQ(holder->SetDataLength(Lengths(0.5, 0.5)), Error::Ok);

    // Rates without a finite positive period never reach the sensors.
    const SamplingRate broken[] = {
        SamplingRate(0.0, ZData::UnitType::Seconds), SamplingRate(-1.0, ZData::UnitType::Seconds),
        SamplingRate(std::numeric_limits<double>::quiet_NaN(), ZData::UnitType::Seconds)};
    for (const SamplingRate &rate : broken) {
        // Read anew for each rate, so the check shows that a refused rate leaves the old one in
        // place.
        const SamplingRate before = holder->GetSamplingRate();
        EXPECT_EQ(holder->SetSamplingRate(rate), Error::InvalidParameterValue);
        EXPECT_EQ(holder->GetSamplingRate(), before);
    }
    EXPECT_EQ(holder->SetValueOffset(ZPhysicalQuantity(1.0, ZData::UnitType::Unitless)), Error::NotSupported);
}

// Walks one manager through release with recycling, restore and final release, and checks that
// wrong calls in between are refused without disturbing it.
TEST_F(ZTriggerManagerTest, ReleaseAndRestore) {
    Enter(Recording);
    ZTriggerManager *manager = Make(Behavior::Scope, Source::Bound);
    manager->SetActive(true);
    manager->SetBehavior(ZData::TriggerMode::Rising);
    ASSERT_EQ(manager->ImplementTrigger(), 1);

    EXPECT_EQ(mControl->ReleaseTrigger(nullptr, true), Error::InvalidParameterValue);
    EXPECT_EQ(mControl->RestoreTrigger(manager), Error::TriggerDoesNotExist) << "not released";
    ASSERT_EQ(mControl->ReleaseTrigger(manager, true), Error::Ok);
    EXPECT_EQ(mControl->ReleaseTrigger(manager, true), Error::InvalidParameterValue) << "released twice";
    EXPECT_TRUE(manager->IsReleased());
    EXPECT_EQ(manager->GetSoftTrigger(), nullptr);
    // A released manager is no longer listed for its settings set, and the setters tried below
    // answer Ignored until it is restored.
    EXPECT_TRUE(mControl->GetTriggers(SettingsID).isEmpty());
    EXPECT_EQ(manager->SetOneShot(true), Error::Ignored);
    EXPECT_EQ(manager->SetValueThreshold(ZPhysicalQuantity(3.0, ZData::UnitType::Unitless)), Error::Ignored);

    // Restored, it implements itself again and tests as before.
    EXPECT_EQ(mControl->RestoreTrigger(manager), Error::Ok);
    EXPECT_FALSE(manager->IsReleased());
    ASSERT_NE(manager->GetSoftTrigger(), nullptr);
    // The tester matches the Rising behaviour set before the release, so the behaviour survived
    // it.
    EXPECT_EQ(manager->GetSoftTrigger()->GetTesterName(), QStringLiteral("ValueRisesAboveTest"));
    EXPECT_EQ(manager->SetValueThreshold(ZPhysicalQuantity(2.0, ZData::UnitType::Unitless)), Error::Ok);
    ZSoftTrigger *soft = manager->GetSoftTrigger();
    // The threshold is now 2.0, since the 3.0 given while released was ignored. So 1.0 fails and
    // the 3.0 that follows passes.
    EXPECT_FALSE(soft->Test(ZDataValue(1.0)));
    EXPECT_TRUE(soft->Test(ZDataValue(3.0)));
    EXPECT_EQ(mControl->GetTriggers(SettingsID), QList<ZTriggerManager *>{manager});
    // The manager's static function and the controller report a trigger that is not released with
    // different codes, so both are checked.
    EXPECT_EQ(ZTriggerManager::RestoreTrigger(manager), Error::ItemDoesNotExist);
    EXPECT_EQ(mControl->RestoreTrigger(manager), Error::TriggerDoesNotExist);

    // Released without recycling: gone.
    EXPECT_EQ(mControl->ReleaseTrigger(manager, false), Error::Ok);
    // The manager pointer must not be used after this.
    EXPECT_EQ(ZTriggerManager::GetRegisteredCount(), 0);
}

TEST_F(ZTriggerManagerTest, DestroyingLeavesNoHandlers) {
    // The counts are taken before the manager exists, so handlers that other objects have
    // registered do not matter; only the difference does.
    const int changing = mSettings->SamplingRateChangingEvent.GetDelegateCount();
    const int changed = mSettings->SamplingRateChangedEvent.GetDelegateCount();
    const int created = mControl->RunCreatedEvent.GetDelegateCount();
    const int deleted = mControl->RunDeletedEvent.GetDelegateCount();
    const int current = mControl->CurrentRunChangedEvent.GetDelegateCount();
    ZTriggerManager *manager = Make(Behavior::Scope);
    EXPECT_EQ(mSettings->SamplingRateChangingEvent.GetDelegateCount(), changing + 1);
    EXPECT_EQ(mSettings->SamplingRateChangedEvent.GetDelegateCount(), changed + 1);
    EXPECT_EQ(mControl->RunCreatedEvent.GetDelegateCount(), created + 1);
    EXPECT_EQ(mControl->ReleaseTrigger(manager, false), Error::Ok);
    // A handler left behind would be called on a destroyed manager at the next event, so each
    // count must return to its starting value.
    EXPECT_EQ(mSettings->SamplingRateChangingEvent.GetDelegateCount(), changing);
    EXPECT_EQ(mSettings->SamplingRateChangedEvent.GetDelegateCount(), changed);
    EXPECT_EQ(mControl->RunCreatedEvent.GetDelegateCount(), created);
    EXPECT_EQ(mControl->RunDeletedEvent.GetDelegateCount(), deleted);
    EXPECT_EQ(mControl->CurrentRunChangedEvent.GetDelegateCount(), current);
}

// Raises the run events directly, without recording anything, to show that frame controls are kept
// per run.
TEST_F(ZTriggerManagerTest, DeletingARunRemovesOnlyItsFrameControl) {
    ZTriggerManager *manager = Make(Behavior::Scope);
    const ExperimentControls::ZRunEventArgs run5(5), run6(6);
    mControl->RunCreatedEvent.Raise(*mControl, run5);
    mControl->RunCreatedEvent.Raise(*mControl, run6);
    EXPECT_EQ(manager->GetFrameControlRuns(), (QList<unsigned>{5, 6}));
    // The run created last becomes the current one.
    EXPECT_EQ(manager->GetCurrentRun(), 6u);
    mControl->RunDeletedEvent.Raise(*mControl, run5);
    EXPECT_EQ(manager->GetFrameControlRuns(), QList<unsigned>{6});
    const ExperimentControls::ZRunEventArgs back(5);
    mControl->CurrentRunChangedEvent.Raise(*mControl, back);
    // The current run follows the event, even to a run whose frame control was removed above.
    EXPECT_EQ(manager->GetCurrentRun(), 5u);
}

TEST_F(ZTriggerManagerTest, OneShotStopsFromTheEventLoop) {
    mHardware.mSampling = true;
    Enter(Recording);
    ZTriggerManager *manager = Make(Behavior::Scope, Source::Bound);
    manager->SetActive(true);
    manager->SetOneShot(true);
    manager->SetBehavior(ZData::TriggerMode::Rising);
    ASSERT_EQ(manager->ImplementTrigger(), 1);
    ZSoftTrigger *soft = manager->GetSoftTrigger();
    // The software trigger works on the frame control of the manager's current run, not on one of
    // its own.
    ASSERT_EQ(soft->GetFrameControl(), manager->GetFrameControl(manager->GetCurrentRun()));

    int idleEvents = 0;
    StateEventLog states;
    // Subscribed only after the setup, so the log holds just the state changes that follow the
    // firing.
    states.Subscribe(*mControl);
    soft->Trigger(1.5);
    // Not inside the notification that fired.
    EXPECT_EQ(mControl->GetState(), Recording);
    EXPECT_FALSE(soft->Test(ZDataValue(5.0))) << "one-shot: nothing passes after the first";
    // Runs the stop that firing left pending. Until then the state stays Recording, so the code
    // that fired can finish before its trigger is reset.
    QCoreApplication::processEvents();
    EXPECT_EQ(mControl->GetState(), Idle);
    for (const QString &line : std::as_const(states.mLines))
        if (line.contains(QLatin1String("changed")))
            ++idleEvents;
    // Exactly one change is expected: a second would mean that the one-shot stopped the controller
    // twice.
    EXPECT_EQ(idleEvents, 1);
    // The way back to idle reset the trigger.
    EXPECT_EQ(manager->GetSoftTrigger(), nullptr);
}
