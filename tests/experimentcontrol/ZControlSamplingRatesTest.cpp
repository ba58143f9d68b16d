/*
 * Checks how the controller sets, reports and steps sensor sampling rates, with fake sensors below
 * it and the real repository beside it. A request names a sensor, a measurement ID or all sensors;
 * it raises a changing event that can cancel it, writes the period in seconds to the sensor and
 * then raises a changed event. The tests read the outcome from three places: the returned error,
 * the logged event lines and the fake sensor's mSamplePeriod. The list of rates a sensor can take
 * is compared with a Python model that prints indexes into the settings' rate table. The fixture
 * must have the repository running before it announces the measurements, or requests by ID could
 * not find their sensors.
 */
#include "experimentcontrol/ZExperimentControl.h"

#include "ExperimentControlTestSupport.h"
#include "RateModel.h"

#include "base/PythonRunner.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataRepository.h"
#include "support/FakeSensorHardware.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using Seam = ZExperimentControlTestSeam;
using State = ExperimentControls::State::Enum;
using Error = ExperimentControls::Error::Enum;
namespace Unit = ZData::UnitType;

namespace {

SamplingRate Rate(double value, ZData::UnitType::Enum unit) {
    return SamplingRate(value, unit);
}

// Exact in both unit and number, with no conversion: 20 Hz and 0.05 s count as different. The
// tests use this to see in which unit the controller hands a rate back.
bool SameRate(const SamplingRate &a, const SamplingRate &b) {
    return a.GetUnits() == b.GetUnits() && a.GetNumber() == b.GetNumber();
}

// A sensor that refuses what the real sensors refuse: NaN and periods not above zero.
class RefusingSensor : public FakeHardwareSensor {
public:
    // Here true reports a refusal. The stored period is then left as it was, since the base method
    // that sets it is not reached.
    bool SetSamplePeriod(double seconds) override {
        // Written as a negation so that NaN, which compares false with everything, is refused
        // along with zero and negative periods.
        if (!(seconds > 0))
            return true;
        return FakeHardwareSensor::SetSamplePeriod(seconds);
    }
};

// Writes the controller's rate events; optionally cancels, or calls the controller again.
class RateEventLog : public ZEventHandlerHost {
public:
    using Args = ExperimentControls::ZSamplingRateEventArgs;
    // Keeps the controller's address for the nested call in OnChanging, so the controller must
    // outlive the events it sends here.
    void Subscribe(ZExperimentControl &control) {
        mControl = &control;
        using Delegate =
            ZTwoArgDelegate<RateEventLog, RateEventLog, ExperimentControls::IExperimentControl &, Args &>;
        control.SamplingRateChangingEvent.AddDelegate(Delegate(this, &RateEventLog::OnChanging));
        control.SamplingRateChangedEvent.AddDelegate(Delegate(this, &RateEventLog::OnChanged));
    }
    // The line is logged before anything else, so a cancelled request still leaves its "changing"
    // line.
    void OnChanging(ExperimentControls::IExperimentControl &, Args &args) {
        mLines << QStringLiteral("changing %1 ref %2 rate %3").arg(args.GetSensor().ToString(),
                                                                  args.GetReferenceRate().ToDebugString(),
                                                                  args.GetRate().ToDebugString());
        // Asks for another rate while the outer request is still waiting for this handler to
        // return. The answer is stored and checked once the outer call is done.
        if (mNested) {
            SamplingRate again = Rate(1, Unit::Hertz);
            mNestedResult = mControl->SetSamplingRate(mNested, again, true, nullptr);
        }
        args.SetCancel(mCancel);
    }
    void OnChanged(ExperimentControls::IExperimentControl &, Args &args) {
        mLines << QStringLiteral("changed %1 ref %2 rate %3").arg(args.GetSensor().ToString(),
                                                                 args.GetReferenceRate().ToDebugString(),
                                                                 args.GetRate().ToDebugString());
    }
    QStringList mLines;
    bool mCancel = false;
    // Null means no nested request; otherwise it points to a sensor owned by the fixture.
    Quorv::ISensor *mNested = nullptr;
    // Starts as Ok, which is not the expected answer, so a nested call that never ran would be
    // noticed.
    Error mNestedResult = Error::Ok;
    ZExperimentControl *mControl = nullptr;
};

// A started controller over a fake hardware layer and the real repository, which makes a sensor
// measurement for each measurement the layer announces.
class ZControlSamplingRatesTest : public StartedControllerTest {
protected:
    // The order matters: staging directories, then the repository, then the sensors. Each sensor
    // is in the hardware list before its measurement is announced.
    void SetUp() override {
        StartedControllerTest::SetUp();
        ASSERT_TRUE(mStaging.isValid());
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ZData::StartRepository();
        for (int i = 0; i < 2; ++i) {
            // Each rig is allocated on its own because the hardware list keeps pointers into it;
            // those would dangle if the rigs lay in the vector itself and it grew.
            FakeSensorRig &rig = *mRigs.emplace_back(std::make_unique<FakeSensorRig>());
            rig.mSensor.mEUID = ExperimentUID(0x5e510000u + unsigned(i), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
            rig.mMeasurement.mEUID = ExperimentUID(0x3ea60000u + unsigned(i), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
            // The sensors start at 0.1 s and 0.2 s.
            rig.mSensor.mSamplePeriod = 0.1 * (i + 1);
            mHardware.mSensors.append(&rig.mSensor);
            Quorv::MeasurementAddedEventArgs args(&rig.mMeasurement, false);
            mHardware.MeasurementAdded.Raise(mHardware, args);
        }
        // This sensor is not added to the hardware list and no measurement is announced for it, so
        // the tests reach it only by passing its address.
        mRefusing.mEUID = ExperimentUID(0x5e51ffffu, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
        mRefusing.mSamplePeriod = 0.5;
    }
    // Takes things down in reverse: the repository stops before the base fixture finishes.
    void TearDown() override {
        ZData::StopRepository();
        StartedControllerTest::TearDown();
    }
    // Being a member, the directory is removed only when the fixture is destroyed, after TearDown
    // has stopped the repository.
    QTemporaryDir mStaging;
    std::vector<std::unique_ptr<FakeSensorRig>> mRigs;
    RefusingSensor mRefusing;
    RateEventLog mEvents;
};

} // namespace

TEST_F(ZControlSamplingRatesTest, OneSensorAndEverySensor) {
    mEvents.Subscribe(*mControl);
    FakeHardwareSensor &first = mRigs[0]->mSensor;
    SamplingRate rate = Rate(20, Unit::Hertz);
    EXPECT_EQ(mControl->SetSamplingRate(&first, rate, true, this), Error::Ok);
    // 20 Hz becomes a period of 1 / 20 = 0.05 s.
    EXPECT_EQ(first.mSamplePeriod, 0.05);
    // The changing event carries the rate as requested, in hertz, with a null reference. The
    // changed event carries the period in seconds, as both reference and rate.
    EXPECT_EQ(mEvents.mLines,
              (QStringList{"changing " + first.mEUID.ToString() + " ref " + SamplingRate::Null.ToDebugString() +
                               " rate " + Rate(20, Unit::Hertz).ToDebugString(),
                           "changed " + first.mEUID.ToString() + " ref " + Rate(0.05, Unit::Seconds).ToDebugString() +
                               " rate " + Rate(0.05, Unit::Seconds).ToDebugString()}));
    SamplingRate last;
    mControl->GetLastSamplingRate(ExperimentUID(), last);
    EXPECT_TRUE(SameRate(last, Rate(0.05, Unit::Seconds)));
    // The other sensor is still at 0.2 s, so 0.05 s is the shorter of the two periods.
    EXPECT_TRUE(SameRate(mControl->GetFastestSamplingRate(), Rate(0.05, Unit::Seconds)));

    // Without apply only the events go; the sensor keeps its period.
    mEvents.mLines.clear();
    rate = Rate(1, Unit::Hertz);
    EXPECT_EQ(mControl->SetSamplingRate(&first, rate, false, nullptr), Error::Ok);
    EXPECT_EQ(first.mSamplePeriod, 0.05);
    // Nothing was written to the sensor, so the changed event still shows the requested 1 Hz and
    // not a period in seconds.
    EXPECT_TRUE(mEvents.mLines.last().endsWith(Rate(1, Unit::Hertz).ToDebugString()));

    // All sensors: two of each event; then the last rate is the stored one, the sensor forgotten.
    mEvents.mLines.clear();
    rate = Rate(5, Unit::Hertz);
    EXPECT_EQ(mControl->SetSamplingRate(rate, this), Error::Ok);
    EXPECT_EQ(mEvents.mLines.size(), 4);
    EXPECT_EQ(mRigs[1]->mSensor.mSamplePeriod, 0.2);
    // Changes the sensor behind the controller's back. The last rate must still read 0.2 s, which
    // proves that it comes from the stored value and not from the sensor.
    mRigs[1]->mSensor.mSamplePeriod = 7.0;
    mControl->GetLastSamplingRate(ExperimentUID(), last);
    EXPECT_TRUE(SameRate(last, Rate(0.2, Unit::Seconds)));

    // By sensor measurement.
    rate = Rate(2, Unit::Seconds);
    // The measurement's ID leads to its sensor. A rate given in seconds is already a period, so 2
    // s is written as it stands.
    EXPECT_EQ(mControl->SetSamplingRate(mRigs[1]->mMeasurement.mEUID, rate, this), Error::Ok);
    EXPECT_EQ(mRigs[1]->mSensor.mSamplePeriod, 2.0);
    EXPECT_TRUE(SameRate(mControl->GetSamplingRate(mRigs[1]->mMeasurement.mEUID), Rate(2, Unit::Seconds)));
    // An ID that belongs to no measurement reads as the fastest rate and not as an error.
    EXPECT_TRUE(SameRate(mControl->GetSamplingRate(ExperimentUID(0x77, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)),
                         SamplingRate::Fastest));
}

// Refused and ignored requests: the answer, whether a changed event came, and the period after.
TEST_F(ZControlSamplingRatesTest, BadInput) {
    mEvents.Subscribe(*mControl);
    FakeHardwareSensor &first = mRigs[0]->mSensor;
    const ExperimentUID timeMeasurement = ZData::Repository()->GetTimeDataToken().GetDataSourceID();
    // Guards the "time measurement" row: with a null ID it would test something other than a real
    // measurement that has no sensor.
    ASSERT_FALSE(timeMeasurement.IsNull());
    enum Form { PerSensor, ById, All };
    // The form picks the overload, which then uses either sensor or id and leaves the other
    // unread. State, cancel and nested are set before the call; result, changed and period are
    // checked after it.
    struct Case {
        const char *name;
        Form form;
        Quorv::ISensor *sensor;
        ExperimentUID id;
        SamplingRate rate;
        State state;
        bool cancel;
        bool nested;
        Error result;
        bool changed;
        double period;
    };
    const ExperimentUID unknown(0x99, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    const double NaN = std::nan("");
    // The same obstacle gives different answers by overload. A veto is Ignored for a sensor but
    // HardwareError by ID, and recording is Ignored for a sensor but NotSupported by ID. Where the
    // request goes through, the period is the inverse of the rate: 2 Hz gives 0.5 s and 4 Hz gives
    // 0.25 s.
    const Case cases[] = {
        {"unknown ID", ById, nullptr, unknown, Rate(2, Unit::Hertz), State::Idle, false, false, Error::NotSupported, false, 0.1},
        {"time measurement", ById, nullptr, timeMeasurement, Rate(2, Unit::Hertz), State::Idle, false, false, Error::NotSupported, false, 0.1},
        {"ID while recording", ById, nullptr, mRigs[0]->mMeasurement.mEUID, Rate(2, Unit::Hertz), State::Recording, false, false, Error::NotSupported, false, 0.1},
        {"vetoed", PerSensor, &first, {}, Rate(2, Unit::Hertz), State::Idle, true, false, Error::Ignored, false, 0.1},
        {"vetoed by ID", ById, nullptr, mRigs[0]->mMeasurement.mEUID, Rate(2, Unit::Hertz), State::Idle, true, false, Error::HardwareError, false, 0.1},
        {"nested", PerSensor, &first, {}, Rate(2, Unit::Hertz), State::Idle, false, true, Error::Ok, true, 0.5},
        {"recording", PerSensor, &first, {}, Rate(2, Unit::Hertz), State::Recording, false, false, Error::Ignored, false, 0.1},
        {"waiting, all", All, nullptr, {}, Rate(2, Unit::Hertz), State::Waiting, false, false, Error::Ignored, false, 0.1},
        {"playback", PerSensor, &first, {}, Rate(2, Unit::Hertz), State::Playback, false, false, Error::Ignored, false, 0.1},
        {"NaN", PerSensor, &first, {}, Rate(NaN, Unit::Hertz), State::Idle, false, false, Error::InvalidParameterValue, false, 0.1},
        {"infinite, all", All, nullptr, {}, Rate(HUGE_VAL, Unit::Seconds), State::Idle, false, false, Error::InvalidParameterValue, false, 0.1},
        {"no rate unit, by ID", ById, nullptr, mRigs[0]->mMeasurement.mEUID, Rate(3, Unit::None), State::Idle, false, false, Error::InvalidParameterValue, false, 0.1},
        {"refused period", PerSensor, &mRefusing, {}, Rate(0, Unit::Seconds), State::Idle, false, false, Error::Ok, true, 0.1},
        {"monitoring", PerSensor, &first, {}, Rate(4, Unit::Hertz), State::Monitoring, false, false, Error::Ok, true, 0.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one sensor, log and controller, so each starts again from 0.1 s and an
        // empty log.
        first.mSamplePeriod = 0.1;
        mEvents.mLines.clear();
        mEvents.mCancel = c.cancel;
        mEvents.mNested = c.nested ? &first : nullptr;
        Seam::SetState(*mControl, c.state);
        SamplingRate rate = c.rate;
        Error result = Error::Ok;
        switch (c.form) {
        case PerSensor:
            result = mControl->SetSamplingRate(c.sensor, rate, true, nullptr);
            break;
        case ById:
            result = mControl->SetSamplingRate(c.id, rate, this);
            break;
        case All:
            result = mControl->SetSamplingRate(rate, this);
            break;
        }
        EXPECT_EQ(result, c.result);
        // "changing" does not contain "changed", so the filter counts the second event alone.
        EXPECT_EQ(mEvents.mLines.filter(QStringLiteral("changed")).size(), c.changed ? 1 : 0);
        // The inner request is turned away while the outer one completes, as its single changed
        // event and 0.5 s period show.
        if (c.nested) {
            EXPECT_EQ(mEvents.mNestedResult, Error::NotSupported);
        }
        // For the refusing sensor the period to check is its own, which must stay at 0.5 s; the
        // row's period column is not used.
        if (c.sensor == &mRefusing) {
            EXPECT_EQ(mRefusing.mSamplePeriod, 0.5);
        } else {
            EXPECT_EQ(first.mSamplePeriod, c.period);
        }
    }
    // The last row leaves the controller monitoring, so state, veto and nesting are put back
    // before the closing checks.
    Seam::SetState(*mControl, State::Idle);
    mEvents.mCancel = false;
    mEvents.mNested = nullptr;
    // After all that a plain change works.
    SamplingRate rate = Rate(10, Unit::Hertz);
    EXPECT_EQ(mControl->SetSamplingRate(&first, rate, true, nullptr), Error::Ok);
    EXPECT_EQ(first.mSamplePeriod, 0.1);
    rate = Rate(0, Unit::Seconds);
    // Called directly, the inner setter reports the sensor's refusal as HardwareError, while
    // SetSamplingRate answered Ok for the same sensor and rate in the table above.
    EXPECT_EQ(mControl->InternalSetSamplingRate(&mRefusing, rate), Error::HardwareError);
    rate = Rate(4, Unit::Hertz);
    EXPECT_EQ(mControl->InternalSetSamplingRate(&first, rate), Error::Ok);
    // The caller's rate stays in hertz, although the sensor was given seconds.
    EXPECT_TRUE(SameRate(rate, Rate(4, Unit::Hertz)));
    EXPECT_TRUE(mControl->GetAllSamplingRates(nullptr).isEmpty());
}

// The rates a sensor can take, against the model, for several fastest periods.
TEST_F(ZControlSamplingRatesTest, AllSamplingRatesAgreeWithModel) {
    // The last two values sit at and beyond the 3600 s limit: 3600 still allows a rate of exactly
    // one hour, and 7200 allows none, so the list must be empty.
    const QList<double> fastest = {1e-9, 0.01, 1.0, 3600.0, 7200.0};
    QStringList arguments;
    // Seventeen significant digits bring each double through text unchanged, so the model compares
    // with exactly the value the sensor is given.
    for (double period : fastest)
        arguments << QString::number(period, 'g', 17);
    QByteArray out;
    // The loop added to the model prints one line for each argument, holding the indexes of the
    // table rows whose period lies between the sensor's fastest period and 3600 s, both included.
    // Exact fractions keep rounding from deciding the border cases.
    ASSERT_TRUE(RunPython(QString::fromUtf8(sRateModel) +
                              QStringLiteral("import sys\n"
                                             "for a in sys.argv[1:]:\n"
                                             "    f = Fraction(float(a))\n"
                                             "    print(' '.join(str(i) for i in range(N) if 3600 >= P[i] >= f))\n"),
                          &out, arguments))
        << out.toStdString();
    const QList<QByteArray> lines = out.split('\n');
    const QVector<SamplingRate> &table = *ZExperimentSettings::GetSamplingRates();
    FakeHardwareSensor &sensor = mRigs[0]->mSensor;
    for (int n = 0; n < fastest.size(); ++n) {
        SCOPED_TRACE(fastest[n]);
        sensor.mFastestSamplePeriod = fastest[n];
        QVector<SamplingRate> expected;
        // When no rate fits, the line is empty and split() returns one empty string, which must
        // not be read as index 0.
        for (const QByteArray &index : lines.value(n).split(' '))
            if (!index.isEmpty())
                expected << table.at(index.toInt());
        const QVector<SamplingRate> rates = mControl->GetAllSamplingRates(&sensor);
        // Stops here if the sizes differ, since the loop below uses one index for both lists.
        ASSERT_EQ(rates.size(), expected.size());
        for (int i = 0; i < rates.size(); ++i)
            EXPECT_TRUE(SameRate(rates[i], expected[i]));
    }
    sensor.mFastestSamplePeriod = 0.01;
    EXPECT_TRUE(SameRate(mControl->GetAllSamplingRates(&sensor).first(), Rate(1, Unit::Hours)));
}

TEST_F(ZControlSamplingRatesTest, SteppingTheCommonRate) {
    SamplingRate rate = Rate(20, Unit::Hertz);
    // Without current settings there is no list of common rates to step through.
    EXPECT_EQ(mControl->IncreaseSamplingRate(rate), Error::ItemDoesNotExist);
    ZExperimentSettings *settings = Seam::AddCurrentSettings(*mControl, 1);
    // Must run before the list is read, as it fills the valid rates from the connected sensors.
    settings->UpdateValidCommonSamplingRates(); // two sensors: fastest period 0.001 s
    const QVector<SamplingRate> &valid = settings->GetValidCommonSamplingRates();
    ASSERT_FALSE(valid.isEmpty());
    EXPECT_EQ(mControl->IncreaseSamplingRate(rate), Error::Ok);
    // One step up from 20 Hz is the next row, 25 Hz, and one step down returns to 20 Hz. The
    // result is written back into the caller's variable.
    EXPECT_TRUE(SameRate(rate, Rate(25, Unit::Hertz)));
    EXPECT_EQ(mControl->DecreaseSamplingRate(rate), Error::Ok);
    EXPECT_TRUE(SameRate(rate, Rate(20, Unit::Hertz)));
    // At either end no step: Ignored, the rate as it was (the first row "steps" to itself).
    rate = valid.first();
    EXPECT_EQ(mControl->DecreaseSamplingRate(rate), Error::Ignored);
    EXPECT_TRUE(SameRate(rate, valid.first()));
    // The list runs from the slowest rate to the fastest, so increasing stops at its last row and
    // decreasing at its first.
    rate = valid.last();
    EXPECT_EQ(mControl->IncreaseSamplingRate(rate), Error::Ignored);
    EXPECT_TRUE(SameRate(rate, valid.last()));
    EXPECT_TRUE(mControl->GetDisableCommonSamplingRateForSingleSensor());
}
