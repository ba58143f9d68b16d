// The hardware trigger passes each setting on to the hardware layer's trigger state, as a
// call-recording stand-in of it sees them, and as the hardware layer's own trigger state keeps them.
#include "experimentcontrol/ZTriggerInTheBox.h"

#include "ExperimentControlTestSupport.h"
#include "experimentcontrol/ZTriggerManager.h"
#include "support/FakeSensorHardware.h"

#include "base/PythonRunner.h"
#include "data/bundles/InputTestSupport.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "hardware/core/OrvekTriggerState.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ExperimentControls::State;
using Seam = ZExperimentControlTestSeam;
using Error = ExperimentControls::Error::Enum;

namespace {

// Writes each call; refuses the first sizes it is given as often as asked.
class RecordingFrameMode : public FakeFrameMode {
public:
    bool SetMode(ZData::TriggerMode::Enum mode) override {
        // The enum is written as its number, so expected calls read like "SetMode(4)".
        mCalls << QStringLiteral("SetMode(%1)").arg(int(mode));
        return mAcceptMode;
    }
    bool SetSource(Quorv::IMeasurement *source) override {
        mCalls << (source ? QStringLiteral("SetSource(measurement)") : QStringLiteral("SetSource(null)"));
        return true;
    }
    bool SetOneShot(bool oneShot) override {
        mCalls << QStringLiteral("SetOneShot(%1)").arg(oneShot);
        return true;
    }
    bool SetLevel(double level) override {
        // Seventeen significant digits tell any two doubles apart, while a whole number stays
        // short: 50 is written as "50". A level such as 35.6 would show its rounding tail, so
        // mLevels keeps the number itself for comparing.
        mCalls << QStringLiteral("SetLevel(%1)").arg(level, 0, 'g', 17);
        mLevels << level;
        return mAcceptLevel;
    }
    bool SetTriggerSize(double pre, double post) override {
        mCalls << QStringLiteral("SetTriggerSize(%1,%2)").arg(pre).arg(post);
        // The counter drops on every call, accepted or not. With 1 the first call is refused and
        // the second accepted; with 2 both are refused. It goes below zero once the refusals are
        // used up, so a test has to set it again before each round.
        return mRefusedSizes-- <= 0;
    }
    QStringList mCalls;
    QVector<double> mLevels;
    bool mAcceptMode = true;
    bool mAcceptLevel = true;
    int mRefusedSizes = 0;
};

// A bundle with one source, found at input 1; any other input gives null. It only points to the
// source, which has to outlive it.
class SourceBundle : public ZData::IDataBundle {
public:
    explicit SourceBundle(ZData::IDataSource *source)
        : mSource(source) {}
    ExperimentUID GetBundleID() const override { return ExperimentUID(0xB2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10); }
    int GetBundleType() const override { return 1; }
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return input == 1 ? mSource : nullptr;
    }
    ZData::IDataSource *mSource;
};

class ZTriggerInTheBoxTest : public StartedControllerTest {
protected:
    void SetUp() override {
        StartedControllerTest::SetUp();
        mHardware.mTriggerState = &mState;
        // The measurement works in Fahrenheit, so a threshold given in Celsius has to be converted
        // before it reaches the trigger state.
        mRig.mMeasurement.mBaseUnit = InputTest::Fahrenheit;
        ASSERT_TRUE(mMeasurement.ConnectToMeasurement(&mRig.mMeasurement));
        mRepository.Add(mMeasurement); // where a trigger looks its source up
    }
    void TearDown() override {
        ZTriggerManager::ReleaseTriggers();
        StartedControllerTest::TearDown();
    }

    InputTest::TemperatureUnits mUnits;
    FakeRepository mRepository;
    RecordingFrameMode mState;
    FakeSensorRig mRig;
    // Members are destroyed in reverse order, so the bundle goes before the measurement it points
    // to, and the measurement before the rig it is connected to. Keep this order when adding
    // members.
    ZSensorMeasurement mMeasurement{ExperimentUID(0x75, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)};
    SourceBundle mBundle{&mMeasurement};
};

} // namespace

TEST_F(ZTriggerInTheBoxTest, SettingsReachTheHardwareOneByOne) {
    {
        // Without a manager there is nothing to copy: the constructor sends no call, and the list
        // below starts with the first setting.
        ZTriggerInTheBox hard(nullptr);
        // Inactive: the hardware frames at once (Immediate) whatever the behaviour.
        EXPECT_EQ(hard.SetBehavior(ZData::TriggerMode::Enum(4)), Error::Ok);
        EXPECT_EQ(hard.SetActive(true), Error::Ok);
        EXPECT_EQ(hard.SetOneShot(true), Error::Ok);
        EXPECT_EQ(hard.SetActive(false), Error::Ok);
        // Behaviour 4 is set while inactive, so the hardware gets mode 1 and the trigger remembers
        // the 4. Activating sends the 4, and deactivating goes back to 1.
        EXPECT_EQ(mState.mCalls, (QStringList{"SetMode(1)", "SetMode(4)", "SetOneShot(1)", "SetMode(1)"}));
        mState.mCalls.clear();

        // The frame mode goes to the bundles only.
        hard.SetFrameMode(ZData::FrameMode::AsDataIsAvailable);
        // The hardware trigger does not report the mode it was just given: the getter still says
        // Off.
        EXPECT_EQ(hard.GetFrameMode(), ZData::FrameMode::Off);

        // A refused mode or level is an invalid condition.
        mState.mAcceptMode = false;
        // The trigger is inactive, so what the hardware refuses here is mode 1, not 2; the refusal
        // still comes back to the caller.
        EXPECT_EQ(hard.SetBehavior(ZData::TriggerMode::Enum(2)), Error::InvalidCondition);
        mState.mAcceptMode = true;
        mState.mAcceptLevel = false;
        EXPECT_EQ(hard.SetValueThreshold(ZPhysicalQuantity(1.0, ZData::UnitType::Unitless)),
                  Error::InvalidCondition);
        mState.mAcceptLevel = true;
        // Cleared as the last step inside the block, so the check after it sees only what the
        // destructor sends.
        mState.mCalls.clear();
    }
    // Gone: no trigger, no source.
    EXPECT_EQ(mState.mCalls, (QStringList{"SetMode(0)", "SetSource(null)"}));
}

TEST_F(ZTriggerInTheBoxTest, LevelInTheMeasurementsUnitAndSizesInSeconds) {
    ZTriggerInTheBox hard(nullptr);
    ASSERT_EQ(hard.SetSwitchingDataSource(&mBundle, 1), Error::Ok);
    // value(0) gives an empty string for an empty list, so a missing call fails the check instead
    // of ending the run.
    EXPECT_EQ(mState.mCalls.value(0), QStringLiteral("SetSource(measurement)"));
    EXPECT_EQ(hard.GetSourceMeasurement(), &mRig.mMeasurement);

    // 2 °C for a measurement that works in °F.
    QByteArray out;
    // Python works out the expected level apart from the code under test: 2 * 9 / 5 + 32 is 35.6.
    // Its repr has enough digits to read back the same double.
    ASSERT_TRUE(RunPython(QStringLiteral("print(repr(2 * 9 / 5 + 32))"), &out));
    // Emptied so that the size check counts only the level sent by the next call.
    mState.mLevels.clear();
    ASSERT_EQ(hard.SetValueThreshold(ZPhysicalQuantity(2.0, InputTest::Celsius)), Error::Ok);
    ASSERT_EQ(mState.mLevels.size(), 1);
    EXPECT_DOUBLE_EQ(mState.mLevels[0], out.trimmed().toDouble());

    struct Case {
        int refusals;
        int result;
        QStringList calls;
    };
    // The lengths go out in seconds first: 250 ms becomes 0.25 and 2 s stays 2. If that is
    // refused, the plain numbers 250 and 2 are tried. When the second try is accepted the result
    // is still InvalidParameterValue; when it is refused too, it is InvalidCondition.
    const Case cases[] = {
        {0, Error::Ok, {"SetTriggerSize(0.25,2)"}},
        {1, Error::InvalidParameterValue, {"SetTriggerSize(0.25,2)", "SetTriggerSize(250,2)"}},
        {2, Error::InvalidCondition, {"SetTriggerSize(0.25,2)", "SetTriggerSize(250,2)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusals);
        mState.mCalls.clear();
        // Set for every case, as the calls of the case before have counted it down.
        mState.mRefusedSizes = c.refusals;
        EXPECT_EQ(hard.SetDataLength({ZDuration(250.0, ZData::UnitType::Milliseconds),
                                      ZDuration(2.0, ZData::UnitType::Seconds)}),
                  c.result);
        EXPECT_EQ(mState.mCalls, c.calls);
        // The manager keeps the lengths, not the hard trigger.
        EXPECT_EQ(hard.GetDataLength(), Conditions::ConditionBuffers());
    }
}

TEST_F(ZTriggerInTheBoxTest, MadeFromAManagerWhileMonitoring) {
    Seam::AddCurrentSettings(*mControl, 2)->SetRecordingMode(ZData::RecordingMode::Manual);
    Seam::SetState(*mControl, Monitoring);
    // The settings set added above is made the active one, under the same ID 2, before the trigger
    // is created.
    Seam::SetActiveSettingsID(*mControl, 2);
    Conditions::ICondition *condition = nullptr;
    ASSERT_EQ(mControl->CreateTrigger(condition, ExperimentControls::TriggerBehavior::Scope), Error::Ok);
    auto *manager = static_cast<ZTriggerManager *>(condition);
    ASSERT_EQ(manager->SetSwitchingDataSource(&mBundle, 1), Error::Ok);
    manager->SetBehavior(ZData::TriggerMode::Enum(2));
    manager->SetValueThreshold(ZPhysicalQuantity(50.0, InputTest::Fahrenheit));
    manager->SetOneShot(true);
    manager->SetActive(true);
    // Sampling is switched on only after the manager is set up, so the stop and start seen below
    // belong to the clone alone.
    mHardware.mSampling = true;
    mCalls.clear();
    // There are two logs: mCalls holds the stops and starts of sampling, mState.mCalls the trigger
    // settings. Both are emptied so that they show only the constructor's work.
    mState.mCalls.clear();
    {
        ZTriggerInTheBox hard(manager);
        // Sampling stops for the settings and starts again; the settings go one by one (lengths
        // never set hold no number).
        EXPECT_EQ(mCalls.value(0), QStringLiteral("StopSampling(0,1)"));
        EXPECT_EQ(mCalls.last(), QStringLiteral("StartSampling(1)"));
        // The threshold of 50 °F is passed as 50 because the measurement already works in
        // Fahrenheit. The mode comes last, and as the manager is active it is the real 2 and not
        // the 1 of an inactive trigger.
        EXPECT_EQ(mState.mCalls, (QStringList{"SetOneShot(1)", "SetLevel(50)", "SetTriggerSize(nan,nan)",
                                              "SetSource(measurement)", "SetMode(2)"}));
        EXPECT_TRUE(hard.GetActive());
        EXPECT_TRUE(hard.WasSampling());
    }
}

namespace {

// The hardware layer's own trigger state, with a measurement of its own in °F behind the bundle,
// on a sensor of its own: the repository's sensor measurement reads it.
class ZTriggerInTheBoxStateTest : public StartedControllerTest {
protected:
    void SetUp() override {
        StartedControllerTest::SetUp();
        mHardware.mTriggerState = &mState;
        // The unit is set before anything connects to the measurement; it is what turns 2 °C into
        // a level of 35.6 later on.
        mOrvek.SetCalibrationUnitType(InputTest::Fahrenheit);
        mOrvek.SetSensor(&mSensor);
        ASSERT_TRUE(mMeasurement.ConnectToMeasurement(&mOrvek));
        mRepository.Add(mMeasurement);
    }
    void TearDown() override {
        ZTriggerManager::ReleaseTriggers();
        StartedControllerTest::TearDown();
    }
    // Puts the whole trigger state into one line of text, so a single comparison also catches a
    // setting that changed when it should not have. Any source other than mOrvek reads as "none".
    QString Settings() const {
        return QStringLiteral("mode %1 source %2 oneshot %3 level %4 sizes %5 %6")
            .arg(int(mState.GetMode()))
            .arg(mState.GetSource() == &mOrvek ? QStringLiteral("orvek") : QStringLiteral("none"))
            .arg(mState.IsOneShot())
            .arg(mState.GetLevel())
            .arg(mState.GetPreTriggerSize())
            .arg(mState.GetPostTriggerSize());
    }

    InputTest::TemperatureUnits mUnits;
    FakeRepository mRepository;
    OrvekTriggerState mState;
    OrvekSensor mSensor;
    OrvekMeasurement mOrvek;
    ZSensorMeasurement mMeasurement{ExperimentUID(0x76, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)};
    // The bundle points to mMeasurement, which is connected to mOrvek, so each is declared after
    // what it uses and destroyed before it.
    SourceBundle mBundle{&mMeasurement};
};

} // namespace

TEST_F(ZTriggerInTheBoxStateTest, TheHardwareStateKeepsWhatItIsGiven) {
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("print(repr(2 * 9 / 5 + 32))"), &out));
    const double fahrenheit = out.trimmed().toDouble();
    {
        ZTriggerInTheBox hard(nullptr);
        EXPECT_EQ(hard.SetSwitchingDataSource(&mBundle, 1), Error::Ok);
        EXPECT_EQ(hard.SetBehavior(ZData::TriggerMode::Enum(2)), Error::Ok);
        // The 2 is remembered but not passed on: the state gets mode 1 until SetActive(true) below
        // sends the 2.
        EXPECT_EQ(int(mState.GetMode()), 1) << "inactive: framed at once";
        EXPECT_EQ(hard.SetActive(true), Error::Ok);
        EXPECT_EQ(hard.SetOneShot(true), Error::Ok);
        EXPECT_EQ(hard.SetValueThreshold(ZPhysicalQuantity(2.0, InputTest::Celsius)), Error::Ok);
        EXPECT_DOUBLE_EQ(mState.GetLevel(), fahrenheit);
        EXPECT_EQ(hard.SetDataLength({ZDuration(250.0, ZData::UnitType::Milliseconds),
                                      ZDuration(2.0, ZData::UnitType::Seconds)}),
                  Error::Ok);
        // Every value given so far shows up here: 2 °C as 35.6, 250 ms as 0.25 and 2 s as 2.
        EXPECT_EQ(Settings(), QStringLiteral("mode 2 source orvek oneshot 1 level 35.6 sizes 0.25 2"));

        // What the state refuses leaves it as it was: a negative size (in seconds or plain), a
        // length without a number, a level that is no number.
        struct Case {
            const char *name;
            std::function<int()> change;
        };
        // Each change is refused by the real state. A negative length fails in seconds and again
        // as a plain number, which gives InvalidCondition, as with two refusals in the recording
        // test. In the case without a length the second one is valid, so a state that took only
        // half of the pair would show.
        const Case cases[] = {
            {"negative size",
             [&] {
                 return hard.SetDataLength({ZDuration(-1.0, ZData::UnitType::Seconds),
                                            ZDuration(2.0, ZData::UnitType::Seconds)});
             }},
            {"no length", [&] { return hard.SetDataLength({ZDuration(), ZDuration(1.0, ZData::UnitType::Seconds)}); }},
            {"no level", [&] { return hard.SetValueThreshold(ZPhysicalQuantity()); }},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.change(), Error::InvalidCondition);
            // The same text as before the loop: no case may leave a trace for the next one.
            EXPECT_EQ(Settings(), QStringLiteral("mode 2 source orvek oneshot 1 level 35.6 sizes 0.25 2"));
        }

        // While the hardware samples, each setting restarts it as one run.
        mHardware.mSampling = true;
        // Emptied so that exactly one stop and one start are counted for the one setting that
        // follows.
        mCalls.clear();
        EXPECT_EQ(hard.SetActive(false), Error::Ok);
        EXPECT_EQ(mCalls, QStringList({"StopSampling(0,0)", "StartSampling(0)"}));
        EXPECT_EQ(int(mState.GetMode()), 1);
        // The restart has to be finished when the call returns, not left open for the next
        // setting.
        EXPECT_FALSE(mState.IsRestarting());
        mHardware.mSampling = false;
    }
    // Gone: no trigger and no source left in the hardware layer.
    EXPECT_EQ(Settings(), QStringLiteral("mode 0 source none oneshot 1 level 35.6 sizes 0.25 2"));
}

TEST_F(ZTriggerInTheBoxStateTest, ClonedFromAManagerWhileMonitoring) {
    Seam::AddCurrentSettings(*mControl, 2);
    Seam::SetState(*mControl, Monitoring);
    Seam::SetActiveSettingsID(*mControl, 2);
    Conditions::ICondition *condition = nullptr;
    ASSERT_EQ(mControl->CreateTrigger(condition, ExperimentControls::TriggerBehavior::Scope), Error::Ok);
    auto *manager = static_cast<ZTriggerManager *>(condition);
    ASSERT_EQ(manager->SetSwitchingDataSource(&mBundle, 1), Error::Ok);
    manager->SetBehavior(ZData::TriggerMode::Enum(3));
    manager->SetValueThreshold(ZPhysicalQuantity(2.0, InputTest::Celsius));
    // The two lengths come in different units on purpose: 0.5 s stays 0.5 and 1500 ms has to
    // arrive as 1.5.
    manager->SetDataLength(
        {ZDuration(0.5, ZData::UnitType::Seconds), ZDuration(1500.0, ZData::UnitType::Milliseconds)});
    manager->SetOneShot(true);
    manager->SetActive(true);
    mHardware.mSampling = true;
    mCalls.clear();
    ZTriggerInTheBox hard(manager);
    // One stop for the whole update (the state's own restarts find sampling stopped) and one start.
    EXPECT_EQ(mCalls, QStringList({"StopSampling(0,1)", "StartSampling(1)"}));
    // The clone's settings as the real state holds them: the manager was active, so mode 3 is
    // passed on, and 2 °C has become 35.6.
    EXPECT_EQ(Settings(), QStringLiteral("mode 3 source orvek oneshot 1 level 35.6 sizes 0.5 1.5"));
    EXPECT_FALSE(mState.IsRestarting());
}
