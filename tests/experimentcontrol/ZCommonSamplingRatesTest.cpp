/*
 * Checks how an experiment's common sampling rate is chosen, stepped, clamped and handed to
 * sensors, against fake hardware. The list operations run first as plain functions over the 60-row
 * rate table, compared with a separate Python model and with a few worked steps. The fixture tests
 * then add fake sensors, change the controller's state through a test seam and read back the rate
 * a settings object holds. Small listener classes turn the events into lines of text, so that a
 * test can compare which events came, how often and in what order. Rates are compared by number
 * and unit, so a result in an equivalent unit counts as a failure.
 */
#include "experimentcontrol/ZExperimentSettings.h"

#include "ExperimentControlTestSupport.h"

#include "RateModel.h"
#include "base/PythonRunner.h"
#include "base/MessageCapture.h"
#include "support/FakeSensorHardware.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Seam = ZExperimentControlTestSeam;
using State = ExperimentControls::State::Enum;
namespace Unit = ZData::UnitType;

namespace {

// NaN and infinity stand for sensor periods that cannot be used and for rates that must be
// refused.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

SamplingRate Rate(double value, ZData::UnitType::Enum unit) {
    return SamplingRate(value, unit);
}

// Exact: same number and unit.
::testing::AssertionResult SameRate(const SamplingRate &actual, const SamplingRate &expected) {
    // No unit conversion takes place: 1 Hz and 1 s last equally long but do not match. A NaN does
    // not match even itself, so callers with NaN input need their own test for it.
    if (actual.GetUnits() == expected.GetUnits() && actual.GetNumber() == expected.GetNumber())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.ToDebugString().toStdString() << " is not "
                                         << expected.ToDebugString().toStdString();
}

using ListOperation = bool (*)(const QVector<SamplingRate> &, SamplingRate &);

// The six list operations by the names the model script prints them under.
struct NamedOperation {
    const char *name;
    // Takes the table and changes the rate in place; the result tells whether there was an answer.
    ListOperation operation;
};
// The order must be that of the answers list in the script below, because the test finds an
// operation's answer by its index here. The names serve only the failure messages.
const NamedOperation sOperations[] = {
    {"ceiling", &ZExperimentSettings::CeilingSamplingRate},
    {"floor", &ZExperimentSettings::FloorSamplingRate},
    {"next", &ZExperimentSettings::GetNextSamplingRate},
    {"previous", &ZExperimentSettings::GetPreviousSamplingRate},
    {"increase", &ZExperimentSettings::TryIncreaseSamplingRate},
    {"decrease", &ZExperimentSettings::TryDecreaseSamplingRate},
};

// Draws 10000 rates in the seven table units (on rows in any unit, between rows, beyond both ends,
// NaN) and prints, per rate, the input and each operation's answer.
const char *sListMain = R"PY(
rnd = random.Random(47)
print(len(TABLE))
for n in range(10000):
    kind = n % 5
    unit = rnd.choice(UNITS)
    if kind == 0:
        v, u = rnd.choice(TABLE)
        if rnd.random() < 0.3:
            value, unit = v, u
        else:
            value = in_unit(period(v, u), unit)
    elif kind == 1:
        i = rnd.randrange(1, N)
        value = in_unit(Fraction((float(P[i - 1]) * float(P[i])) ** 0.5), unit)
    elif kind == 2:
        value = in_unit(Fraction(rnd.uniform(86400.5, 1e6)), unit)
    elif kind == 3:
        value = in_unit(Fraction(rnd.uniform(1e-12, 9.9e-10)), unit)
    else:
        value = float('nan') if rnd.random() < 0.5 else in_unit(Fraction(10 ** rnd.uniform(-9.5, 5.5)), unit)
    x = period(value, unit)
    answers = []
    if x is None:
        answers = [None] * 6
    else:
        answers = [ceiling(x), floor(x, unit), next_rate(x), previous_rate(x), increase(x), decrease(x, unit)]
    out = [repr(value), str(unit)]
    for a in answers:
        out += ['-', '-'] if a is None else [repr(float(a[0])), str(a[1])]
    print(' '.join(out))
)PY";

double ParseNumber(const QByteArray &text) {
    // Python prints a NaN as "nan", which is mapped here by hand; the other numbers come from repr
    // and so read back to the same double.
    return text == "nan" ? NaN : text.toDouble();
}

} // namespace

// The table and every list operation against the independent model, over 10000 rates.
TEST(ZCommonSamplingRates, ListOperationsAgreeWithModel) {
    // The table runs from the slowest rate to the fastest. Rows 16 and 17 are the seam where it
    // changes from periods (2 s) to frequencies (1 Hz), and SameRate would notice a row written in
    // the other form.
    const QVector<SamplingRate> table = *ZExperimentSettings::GetSamplingRates();
    ASSERT_EQ(table.size(), 60);
    EXPECT_TRUE(SameRate(table.first(), Rate(24, Unit::Hours)));
    EXPECT_TRUE(SameRate(table.at(16), Rate(2, Unit::Seconds)));
    EXPECT_TRUE(SameRate(table.at(17), Rate(1, Unit::Hertz)));
    EXPECT_TRUE(SameRate(table.last(), Rate(1, Unit::GigaHertz)));

    QByteArray out;
    // The model has to come first: the main part uses TABLE, UNITS, period and the six model
    // functions without defining them.
    ASSERT_TRUE(RunPython(QString::fromUtf8(sRateModel) + QString::fromUtf8(sListMain), &out)) << out.toStdString();
    QList<QByteArray> lines = out.trimmed().split('\n');
    // The script prints its table length before the rates. Taking that line off leaves exactly one
    // line per drawn rate.
    ASSERT_EQ(lines.takeFirst().toInt(), 60);
    ASSERT_EQ(lines.size(), 10000);
    int failures = 0;
    for (const QByteArray &line : std::as_const(lines)) {
        const QList<QByteArray> fields = line.split(' ');
        // Two fields for the input and two for each of six answers, so 2 + 6 * 2 = 14. Operation
        // 3, "previous", has its number in field 8 and its unit in field 9.
        ASSERT_EQ(fields.size(), 14);
        const SamplingRate input(ParseNumber(fields[0]), ZData::UnitType::Enum(fields[1].toInt()));
        for (int op = 0; op < 6; ++op) {
            // Each operation gets a fresh copy, since it writes its answer over the rate.
            SamplingRate rate = input;
            const bool ok = sOperations[op].operation(table, rate);
            // The script prints "-" for both fields when the model has no answer, which is the
            // case for all six operations on a NaN.
            const bool expectedOk = fields[2 + 2 * op] != "-";
            // With an answer, number and unit must be those of the model. Without one, the rate
            // must come back unchanged; a NaN input is let through there because it would not
            // compare equal to itself.
            const bool agrees = ok == expectedOk &&
                                (ok ? SameRate(rate, Rate(ParseNumber(fields[2 + 2 * op]),
                                                          ZData::UnitType::Enum(fields[3 + 2 * op].toInt())))
                                    : SameRate(rate, input) || std::isnan(input.GetNumber()));
            // Failures are counted to the end but only the first ten are reported, so that one
            // broken operation does not flood the log. The count goes up only on disagreement, as
            // && skips the increment otherwise.
            if (!agrees && ++failures <= 10)
                ADD_FAILURE() << sOperations[op].name << " of " << line.toStdString() << " gave " << ok << " "
                              << rate.ToDebugString().toStdString();
        }
    }
    EXPECT_EQ(failures, 0);
}

// The worked steps: try-increase and try-decrease over the whole table.
TEST(ZCommonSamplingRates, WorkedSteps) {
    struct Case {
        const char *name;
        bool increase;
        SamplingRate rate;
        bool ok;
        SamplingRate result;
    };
    // Up means faster, that is a shorter period, so 30 s goes down to 1 min and the unit changes
    // with the row. A rate beyond an end of the table moves to that end (30 h up gives 24 h), and
    // one between rows goes to its neighbour: 3 Hz gives 5 Hz up and 2 Hz down. At the end itself
    // the step is refused.
    const Case cases[] = {
        {"500 Hz up", true, Rate(500, Unit::Hertz), true, Rate(1, Unit::KiloHertz)},
        {"1 GHz up", true, Rate(1, Unit::GigaHertz), false, Rate(1, Unit::GigaHertz)},
        {"slower than 24 h up", true, Rate(30, Unit::Hours), true, Rate(24, Unit::Hours)},
        {"24 h down", false, Rate(24, Unit::Hours), false, Rate(24, Unit::Hours)},
        {"2 Hz down", false, Rate(2, Unit::Hertz), true, Rate(1, Unit::Hertz)},
        {"30 s down", false, Rate(30, Unit::Seconds), true, Rate(1, Unit::Minutes)},
        {"faster than 1 GHz down", false, Rate(2, Unit::GigaHertz), true, Rate(1, Unit::GigaHertz)},
        {"3 Hz up", true, Rate(3, Unit::Hertz), true, Rate(5, Unit::Hertz)},
        {"3 Hz down", false, Rate(3, Unit::Hertz), true, Rate(2, Unit::Hertz)},
    };
    const QVector<SamplingRate> table = *ZExperimentSettings::GetSamplingRates();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SamplingRate rate = c.rate;
        EXPECT_EQ(c.increase ? ZExperimentSettings::TryIncreaseSamplingRate(table, rate)
                             : ZExperimentSettings::TryDecreaseSamplingRate(table, rate),
                  c.ok);
        // Checked after a refused step too: the two refused cases expect the rate they started
        // with.
        EXPECT_TRUE(SameRate(rate, c.result));
    }
    // A list of one or none has no pairs; the first row steps "back" to itself.
    SamplingRate rate = Rate(5, Unit::Hertz);
    // Refused even though the rate equals the list's single row.
    EXPECT_FALSE(ZExperimentSettings::CeilingSamplingRate({Rate(5, Unit::Hertz)}, rate));
    EXPECT_FALSE(ZExperimentSettings::TryIncreaseSamplingRate({}, rate));
    rate = table.first();
    // Reports success although the rate stays put, unlike the decrease of 24 h in the cases above,
    // which is refused.
    EXPECT_TRUE(ZExperimentSettings::GetPreviousSamplingRate(table, rate));
    EXPECT_TRUE(SameRate(rate, table.first()));
}

namespace {

// Adds fake sensors to the started controller's hardware and keeps them alive for the test.
class ZCommonSamplingRatesTest : public StartedControllerTest {
protected:
    // Periods are in seconds. The hardware list gets a bare pointer while mSensors owns the
    // object; the returned reference stays good as more sensors are added, because the vector
    // moves the pointers and not the sensors. Names and IDs come from the count before the
    // insertion, so the first sensor is S0.
    FakeHardwareSensor &AddSensor(double defaultPeriod, double fastest, double slowest) {
        auto sensor = std::make_unique<FakeHardwareSensor>();
        sensor->mEUID = ExperimentUID(0x5e5e0000u + unsigned(mSensors.size()), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
        sensor->mName = QStringLiteral("S%1").arg(mSensors.size());
        sensor->mDefaultSamplePeriod = defaultPeriod;
        sensor->mFastestSamplePeriod = fastest;
        sensor->mSlowestSamplePeriod = slowest;
        mHardware.mSensors.append(sensor.get());
        mSensors.push_back(std::move(sensor));
        return *mSensors.back();
    }
    std::vector<std::unique_ptr<FakeHardwareSensor>> mSensors;
};

// Logs one word per event of a settings object, in the order of arrival, for tests to compare as a
// list.
class SettingsEventCounter : public ZEventHandlerHost {
public:
    using Args = const ExperimentControls::ZExperimentSettingsEventArgs &;
    void Subscribe(ExperimentControls::IExperimentSettings &settings) {
        using Delegate = ZTwoArgDelegate<SettingsEventCounter, SettingsEventCounter,
                                         ExperimentControls::IExperimentSettings &, Args>;
        settings.CommonSamplingRateChangedEvent.AddDelegate(Delegate(this, &SettingsEventCounter::OnCommon));
        settings.RecordingModeChangedEvent.AddDelegate(Delegate(this, &SettingsEventCounter::OnMode));
        settings.RemoteRecordingChangedEvent.AddDelegate(Delegate(this, &SettingsEventCounter::OnRemote));
        settings.SensorsChangedEvent.AddDelegate(Delegate(this, &SettingsEventCounter::OnSensorRate));
    }
    // The ID from the arguments goes into the text, so a test sees which settings the event names:
    // "common 1" for settings 1.
    void OnCommon(ExperimentControls::IExperimentSettings &, Args args) { mLog << QStringLiteral("common %1").arg(args.GetSettingsID()); }
    void OnMode(ExperimentControls::IExperimentSettings &, Args) { mLog << QStringLiteral("mode"); }
    void OnRemote(ExperimentControls::IExperimentSettings &, Args) { mLog << QStringLiteral("remote"); }
    void OnSensorRate(ExperimentControls::IExperimentSettings &, Args) { mLog << QStringLiteral("sensor rate"); }
    QStringList mLog;
};

} // namespace

TEST_F(ZCommonSamplingRatesTest, DefaultFastestAndSlowestCommonRates) {
    const QVector<SamplingRate> &table = *ZExperimentSettings::GetSamplingRates();
    // Nothing connected.
    EXPECT_TRUE(SameRate(ZExperimentSettings::GetDefaultCommonSamplingRate(), Rate(20, Unit::Hertz)));
    EXPECT_TRUE(SameRate(ZExperimentSettings::getFastestCommonSamplingRate(), table.last()));
    EXPECT_TRUE(SameRate(ZExperimentSettings::getSlowestCommonSamplingRate(), table.first()));
    ZExperimentSettings *settings = Seam::AddCurrentSettings(*mControl, 1);
    settings->UpdateValidCommonSamplingRates();
    EXPECT_EQ(settings->GetValidCommonSamplingRates().size(), 60);

    // Sensors whose periods are no usable number take no part (as written NaN or 0 made the
    // default the fastest possible rate).
    AddSensor(NaN, Inf, NaN);
    AddSensor(0.0, -1.0, -5.0);
    EXPECT_TRUE(SameRate(ZExperimentSettings::GetDefaultCommonSamplingRate(), Rate(20, Unit::Hertz)));
    EXPECT_TRUE(SameRate(ZExperimentSettings::getFastestCommonSamplingRate(), table.last()));
    EXPECT_TRUE(SameRate(ZExperimentSettings::getSlowestCommonSamplingRate(), table.first()));

    // One second becomes 1 Hz; the slowest default wins; slowest period 0 is no limit.
    FakeHardwareSensor &one = AddSensor(1.0, 0.01, 0.0);
    EXPECT_TRUE(SameRate(ZExperimentSettings::GetDefaultCommonSamplingRate(), Rate(1, Unit::Hertz)));
    AddSensor(0.05, 0.001, 600.0);
    EXPECT_TRUE(SameRate(ZExperimentSettings::GetDefaultCommonSamplingRate(), Rate(1, Unit::Hertz)));
    // The fastest common rate is one that both sensors can manage: of the fastest periods 0.01 s
    // and 0.001 s the longer counts. For the slowest rate the 0 drops out and 600 s is left.
    EXPECT_TRUE(SameRate(ZExperimentSettings::getFastestCommonSamplingRate(), Rate(0.01, Unit::Seconds)));
    EXPECT_TRUE(SameRate(ZExperimentSettings::getSlowestCommonSamplingRate(), Rate(600, Unit::Seconds)));
    settings->UpdateValidCommonSamplingRates();
    const QVector<SamplingRate> &valid = settings->GetValidCommonSamplingRates();
    ASSERT_FALSE(valid.isEmpty());
    // The valid rates are table rows and carry the table's units: the 600 s limit appears as 10
    // min and the 0.01 s limit as 100 Hz.
    EXPECT_TRUE(SameRate(valid.first(), Rate(10, Unit::Minutes)));
    EXPECT_TRUE(SameRate(valid.last(), Rate(100, Unit::Hertz)));

    // A sensor that is off takes no part.
    one.mOn = false;
    // With the first sensor off, its 0.01 s no longer holds the rate back and the second sensor's
    // 0.001 s becomes the limit.
    EXPECT_TRUE(SameRate(ZExperimentSettings::getFastestCommonSamplingRate(), Rate(0.001, Unit::Seconds)));

    // Start-up gives the default settings the sensors' default.
    mControl->Shutdown();
    mControl = ZExperimentControl::Instance();
    mControl->Startup();
    EXPECT_TRUE(SameRate(ZExperimentSettings::GetDefaultSettings()->GetCommonSamplingRate(), Rate(1, Unit::Hertz)));
}

TEST_F(ZCommonSamplingRatesTest, AdjustCommonSamplingRate) {
    ZExperimentSettings *settings = Seam::AddCurrentSettings(*mControl, 1);
    SettingsEventCounter events;
    events.Subscribe(*settings);
    RangeEventLog ranges;
    ranges.Subscribe(*mControl);

    // Nobody enabled and on: nothing changes, nothing is raised.
    FakeHardwareSensor &a = AddSensor(0.5, 0.01, 0.0);
    a.mOn = false;
    settings->AdjustCommonSamplingRate(CommonRateAdjustmentReason::SensorAdded, &a);
    EXPECT_TRUE(events.mLog.isEmpty());
    EXPECT_TRUE(ranges.mLines.isEmpty());

    // One sensor, the rate outside its range: its default; inside: kept.
    a.mOn = true;
    // The rate in force, 20 Hz, is a period of 0.05 s, shorter than the 0.1 s the sensor can do,
    // so the adjustment falls back to its default of 0.5 s.
    a.mFastestSamplePeriod = 0.1; // 20 Hz is too fast
    settings->AdjustCommonSamplingRate(CommonRateAdjustmentReason::SensorAdded, &a);
    EXPECT_TRUE(SameRate(settings->GetCommonSamplingRate(), Rate(0.5, Unit::Seconds)));
    EXPECT_EQ(events.mLog, QStringList{QStringLiteral("common 1")});
    ASSERT_EQ(ranges.mLines.size(), 1);
    // The slow end is the table's 24 h because a slowest period of 0 sets no limit; the fast end
    // is the sensor's own 0.1 s.
    EXPECT_EQ(ranges.mLines.first(), Rate(24, Unit::Hours).ToString() + " .. " + Rate(0.1, Unit::Seconds).ToString());
    // Without a sensor, or one with no usable default: clamped to the limits.
    settings->SetCommonSamplingRate(Rate(1, Unit::KiloHertz));
    settings->AdjustCommonSamplingRate(CommonRateAdjustmentReason::SensorAdded, nullptr);
    EXPECT_TRUE(SameRate(settings->GetCommonSamplingRate(), Rate(0.1, Unit::Seconds)));

    // Two sensors: an added sensor that cannot go as fast lowers the rate, one with a slowest
    // period raises it; reason 1 keeps it.
    FakeHardwareSensor &b = AddSensor(0.2, 0.25, 2.0);
    settings->SetCommonSamplingRate(Rate(10, Unit::Hertz));
    settings->AdjustCommonSamplingRate(CommonRateAdjustmentReason::SensorAdded, &b);
    // 10 Hz is 0.1 s, which suits the first sensor but not this one; the longer of the two fastest
    // periods, 0.25 s, is taken.
    EXPECT_TRUE(SameRate(settings->GetCommonSamplingRate(), Rate(0.25, Unit::Seconds)));
    settings->SetCommonSamplingRate(Rate(1, Unit::Minutes));
    settings->AdjustCommonSamplingRate(CommonRateAdjustmentReason::SensorTurnedOff, &b);
    EXPECT_TRUE(SameRate(settings->GetCommonSamplingRate(), Rate(2, Unit::Seconds)));
    settings->SetCommonSamplingRate(Rate(1, Unit::Minutes));
    settings->AdjustCommonSamplingRate(CommonRateAdjustmentReason::SensorRemovedOrRestored, &b);
    // One minute stays although it is beyond the 2 s limit that the step before enforced: this
    // reason does not clamp.
    EXPECT_TRUE(SameRate(settings->GetCommonSamplingRate(), Rate(1, Unit::Minutes)));

    // Reason 2: the entry's rate, clamped; without an entry the collection stays as it was.
    settings->AdjustCommonSamplingRate(CommonRateAdjustmentReason::ActiveSensorCleared, &b);
    EXPECT_TRUE(SameRate(settings->GetCommonSamplingRate(), Rate(1, Unit::Minutes)));
    EXPECT_TRUE(settings->GetSensorSettings().isEmpty());
    ZSensorSettings *entry = ZExperimentSettingsTestSeam::AddEntry(*settings, &b);
    // The entry asks for 0.001 s, and the adjustment brings that to 0.25 s, the fastest that both
    // sensors can do.
    entry->SetSamplingRate(Rate(1, Unit::KiloHertz), false);
    settings->AdjustCommonSamplingRate(CommonRateAdjustmentReason::ActiveSensorCleared, &b);
    EXPECT_TRUE(SameRate(settings->GetCommonSamplingRate(), Rate(0.25, Unit::Seconds)));
}

TEST_F(ZCommonSamplingRatesTest, WhenTheRateMayChange) {
    // The order matters: the set added last is the current one, and the idle checks below expect
    // that to be settings 1.
    ZExperimentSettings *other = Seam::AddCurrentSettings(*mControl, 2);
    ZExperimentSettings *settings = Seam::AddCurrentSettings(*mControl, 1);
    settings->UpdateValidCommonSamplingRates();
    other->UpdateValidCommonSamplingRates();
    EXPECT_TRUE(settings->CanChangeSamplingRate());
    EXPECT_FALSE(other->CanChangeSamplingRate()); // idle: only the current settings
    EXPECT_TRUE(settings->CanChangeHardwareSamplingRate());
    EXPECT_TRUE(settings->CanIncreaseCommonSamplingRate());
    settings->IncreaseCommonSamplingRate();
    // From 20 Hz one step up is 25 Hz; the first step down returns to 20 Hz and the second reaches
    // 10 Hz, where the cases below begin.
    EXPECT_TRUE(SameRate(settings->GetCommonSamplingRate(), Rate(25, Unit::Hertz)));
    settings->DecreaseCommonSamplingRate();
    settings->DecreaseCommonSamplingRate();
    EXPECT_TRUE(SameRate(settings->GetCommonSamplingRate(), Rate(10, Unit::Hertz)));

    struct Case {
        State state;
        unsigned active;
        bool change, hardware, steps;
    };
    // The three answers differ when settings 2 are the active ones. While those monitor, settings
    // 1 may change their rate but not the hardware's; while those record, CanChangeSamplingRate
    // says no and yet stepping the rate still works.
    const Case cases[] = {
        {State::Waiting, 1, false, false, false},   {State::Recording, 1, false, false, false},
        {State::Playback, 1, false, false, false},  {State::Monitoring, 1, true, true, true},
        {State::Monitoring, 2, true, false, true},  {State::Recording, 2, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.state) << " active " << c.active);
        Seam::SetState(*mControl, c.state);
        Seam::SetActiveSettingsID(*mControl, c.active);
        EXPECT_EQ(settings->CanChangeSamplingRate(), c.change);
        EXPECT_EQ(settings->CanChangeHardwareSamplingRate(), c.hardware);
        const SamplingRate before = settings->GetCommonSamplingRate();
        settings->IncreaseCommonSamplingRate();
        EXPECT_EQ(!SameRate(settings->GetCommonSamplingRate(), before), c.steps);
        // Puts the rate back so that each case steps from the same row.
        settings->SetCommonSamplingRate(before);
    }
    Seam::SetState(*mControl, State::Idle);
    Seam::SetActiveSettingsID(*mControl, 0);

    // Using the common rate: not with one sensor on when that is disabled, nor with one entry.
    FakeHardwareSensor &a = AddSensor(0.1, 0.001, 0.0);
    // With one sensor on, the common rate is ruled out until the flag is cleared. A single sensor
    // entry then rules it out again, even with the flag off.
    EXPECT_FALSE(settings->GetCanUseCommonSamplingRate());
    mControl->SetDisableCommonSamplingRateForSingleSensor(false);
    EXPECT_TRUE(settings->GetCanUseCommonSamplingRate());
    ZExperimentSettingsTestSeam::AddEntry(*settings, &a);
    EXPECT_FALSE(settings->GetCanUseCommonSamplingRate());
    SettingsEventCounter events;
    events.Subscribe(*settings);
    // A refused switch must leave no trace: no event, and the text still shows the old value.
    settings->_SetUseCommonSamplingRate(true);
    EXPECT_TRUE(events.mLog.isEmpty());
    EXPECT_EQ(settings->toString().contains(QStringLiteral("UseCommon = 0")), true);

    // Target sensor: only a known sensor that is on.
    settings->SetTargetSensor(ExperimentUID(0x1234, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
    EXPECT_TRUE(settings->GetTargetSensor().IsNull());
    {
        MessageCapture capture;
        settings->SetTargetSensor(a.mEUID);
        EXPECT_TRUE(capture.Texts().contains(QStringLiteral("SetTargetSensor : S0")));
    }
    EXPECT_EQ(settings->GetTargetSensor(), a.mEUID);
}

TEST_F(ZCommonSamplingRatesTest, RecordingModeRemoteRecordingAndRefusedRates) {
    FakeFrameMode frames;
    mHardware.mTriggerState = &frames;
    ZExperimentSettings *settings = Seam::AddCurrentSettings(*mControl, 1);
    SettingsEventCounter events;
    events.Subscribe(*settings);
    settings->SetRecordingMode(ZData::RecordingMode::FastMonitor);
    settings->SetRecordingMode(ZData::RecordingMode::FastMonitor);
    settings->SetRecordingMode(ZData::RecordingMode::Continuous);
    // Three calls reach the hardware as two: the repeated FastMonitor is dropped, and Continuous
    // switches the burst mode off.
    EXPECT_EQ(frames.mBurstModes, (QList<bool>{true, false}));
    settings->SetRemoteRecording(false);
    settings->SetRemoteRecording(false);
    // A repeated recording mode raises no second event, while setting remote recording to the
    // value it already has does raise one.
    EXPECT_EQ(events.mLog, (QStringList{"mode", "mode", "remote", "remote"}));
    EXPECT_EQ(settings->GetRecordingMode(), ZData::RecordingMode::Continuous);

    // Refused: nothing stored, no event. Zero is stored.
    events.mLog.clear();
    // Numbers that are not finite, units that cannot carry a rate, and a default-constructed rate.
    const SamplingRate refused[] = {Rate(NaN, Unit::Hertz), Rate(Inf, Unit::Seconds), Rate(-Inf, Unit::Hertz),
                                    Rate(5, ZData::UnitType::Enum(0x300)), Rate(5, Unit::None), SamplingRate()};
    for (const SamplingRate &rate : refused) {
        SCOPED_TRACE(rate.ToDebugString().toStdString());
        EXPECT_FALSE(settings->SetCommonSamplingRate(rate));
        EXPECT_TRUE(SameRate(settings->GetCommonSamplingRate(), Rate(20, Unit::Hertz)));
    }
    EXPECT_TRUE(events.mLog.isEmpty());
    EXPECT_TRUE(settings->SetCommonSamplingRate(Rate(0, Unit::Seconds)));
    EXPECT_EQ(events.mLog, QStringList{QStringLiteral("common 1")});
    // The frames object lives on this test's stack, so the hardware must drop its pointer before
    // the fixture is torn down. The test uses EXPECT throughout, so a failed check does not skip
    // this line.
    mHardware.mTriggerState = nullptr;
}

// A sensor that takes periods in steps of a quarter second only.
class SteppedSensor : public FakeHardwareSensor {
public:
    // Rounds up to the next quarter second, so 0.1 s becomes ceil(0.4) * 0.25 = 0.25 s. It reports
    // success although the period taken is not the one asked for, so a caller has to read the
    // period back.
    bool SetSamplePeriod(double seconds) override {
        mSamplePeriod = std::ceil(seconds / 0.25) * 0.25;
        return true;
    }
};

// Every rate event of a set, as text; may ask for a rate again from inside one.
class RateEventLog : public ZEventHandlerHost {
public:
    void Subscribe(ZExperimentSettings &settings) {
        mSettings = &settings;
        settings.SamplingRateChangedEvent.AddDelegate(
            ZTwoArgDelegate<RateEventLog, RateEventLog, ExperimentControls::IExperimentControl &,
                            Conditions::ZSensorSamplingRateEventArgs &>(this, &RateEventLog::OnRate));
        settings.SensorsChangedEvent.AddDelegate(
            ZTwoArgDelegate<RateEventLog, RateEventLog, ExperimentControls::IExperimentSettings &,
                            const ExperimentControls::ZExperimentSettingsEventArgs &>(this, &RateEventLog::OnSensors));
    }
    // A null sensor in the arguments means the event speaks for all sensors. The rate is turned
    // into seconds first, so that the text does not depend on its unit.
    void OnRate(ExperimentControls::IExperimentControl &, Conditions::ZSensorSamplingRateEventArgs &args) {
        SamplingRate rate = args.GetSecondRate();
        rate.ConvertTo(Unit::Seconds);
        mLines << QStringLiteral("rate %1 %2").arg(args.GetSensor().IsNull() ? "all" : "one").arg(rate.GetNumber());
        // The flag stays set, so a nested request that went through and raised this event would
        // land here again without end.
        if (mAgain) {
            SamplingRate again = Rate(1, Unit::Seconds);
            mAgainResult = mSettings->SetSamplingRate(mSensors, again);
        }
    }
    void OnSensors(ExperimentControls::IExperimentSettings &, const ExperimentControls::ZExperimentSettingsEventArgs &) {
        mLines << QStringLiteral("sensors");
    }
    QStringList mLines;
    ZExperimentSettings *mSettings = nullptr;
    Quorv::SensorCollection mSensors;
    bool mAgain = false;
    // Starts as true, so a test that expects false also proves that the nested request was made.
    bool mAgainResult = true;
};

// Periods reach a sampling hardware layer between a stop and a start, each sensor's followed by
// the repository's notice of the period asked of it; the rate goes on as the period the sensor
// took, and the set announces it once for all sensors.
TEST_F(ZCommonSamplingRatesTest, SetSamplingRateGivesEachSensorItsPeriod) {
    struct Case {
        State state;
        bool sampling;
        QStringList calls;
    };
    // Idle hardware is neither stopped nor started, nor is the repository notified. The monitoring
    // case has one notice per sensor, both with the 0.1 s asked for, though the second sensor
    // takes 0.25 s.
    const Case cases[] = {
        {State::Idle, false, {}},
        {State::Monitoring, true,
         {"StopSampling(0,0)", "NotifyMonitorRunSampleRateChanged(0.1)", "NotifyMonitorRunSampleRateChanged(0.1)",
          "StartSampling(0)"}},
    };
    unsigned id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.state));
        ++id;
        FakeHardwareSensor &a = AddSensor(1.0, 0.001, 100.0);
        auto stepped = std::make_unique<SteppedSensor>();
        SteppedSensor &b = *stepped;
        b.mEUID = ExperimentUID(0x5e5f0000u + unsigned(mSensors.size()), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
        b.mFastestSamplePeriod = 0.001;
        b.mSlowestSamplePeriod = 100.0;
        mHardware.mSensors.append(&b);
        mSensors.push_back(std::move(stepped));
        ZExperimentSettings *settings = Seam::AddCurrentSettings(*mControl, id);
        ZExperimentSettingsTestSeam::AddEntry(*settings, &a);
        ZExperimentSettingsTestSeam::AddEntry(*settings, &b);
        Seam::SetState(*mControl, c.state);
        Seam::SetActiveSettingsID(*mControl, id);
        mHardware.mSampling = c.sampling;
        RateEventLog events;
        events.Subscribe(*settings);
        // The sensors for the nested request, the same two as in the outer one.
        events.mSensors = {&a, &b};
        events.mAgain = true; // asked again from inside its own event: nothing happens
        // Drops the calls made while setting up, so that the logs hold only what SetSamplingRate
        // causes.
        mCalls.clear();
        mRunControl.mCalls.clear();

        SamplingRate rate = Rate(10, Unit::Hertz);
        ASSERT_TRUE(settings->SetSamplingRate(Quorv::SensorCollection{&a, &b}, rate));
        EXPECT_EQ(a.mSamplePeriod, 0.1);
        EXPECT_EQ(b.mSamplePeriod, 0.25);
        // The rate is passed by reference and comes back changed: 10 Hz went in, and 0.25 s from
        // the stepped sensor, last in the collection, comes out.
        EXPECT_TRUE(SameRate(rate, Rate(0.25, Unit::Seconds))) << "the period the last sensor took";
        EXPECT_EQ(events.mLines, (QStringList{"rate all 0.25", "sensors"}));
        EXPECT_FALSE(events.mAgainResult);
        // Hardware and repository calls sit in two separate logs with no common order, so the
        // merged list is sorted and compared by content. The order of stop and start is checked on
        // its own below.
        QStringList calls = mCalls.filter(QStringLiteral("Sampling("));
        calls += mRunControl.mCalls.filter(QStringLiteral("Notify"));
        calls.sort();
        QStringList expected = c.calls;
        expected.sort();
        EXPECT_EQ(calls, expected);
        if (c.sampling) {
            // Stopped before the first period and started after the last.
            EXPECT_EQ(mCalls.first(), QStringLiteral("StopSampling(0,0)"));
            EXPECT_EQ(mCalls.last(), QStringLiteral("StartSampling(0)"));
        }
        // The entry keeps the period the sensor took, not the 10 Hz requested.
        EXPECT_TRUE(SameRate(settings->GetSensorSettings().value(b.mEUID)->GetSamplingRate(), Rate(0.25, Unit::Seconds)));
        // Takes this case's sensors off the hardware so that the next case sees just its own two.
        // The fixture still owns them, and the settings entries made for them outlive the loop
        // pass.
        mHardware.mSensors.clear();
    }
}
