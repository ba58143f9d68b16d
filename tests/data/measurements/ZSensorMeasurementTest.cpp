/*
 * Runs a sensor measurement against fake hardware, from binding through recording to saving and
 * opening. A test connects mSensor to the rig's measurement, starts a run, and calls Deliver,
 * which raises the hardware's new-data event; the points then arrive in the run's set until the
 * collection is stopped. Changing the rig's fields changes what the hardware reports, and what the
 * measurement takes over is checked against that. A Python script reads the saved XML as an
 * independent check.
 */
#include "data/measurements/ZSensorMeasurement.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/storage/ZDataSet.h"
#include "support/FakeSensorHardware.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>
#include <vector>

namespace {

using Mode = ZData::RecordingMode::Enum;
constexpr auto kRun = ZData::DataParameter::DataGroup::Enum(1);
// The loops below reuse this run ID, so each pass deletes its set at the end and the next one
// starts with none.
const ExperimentUID kRunId(0x71, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
const ExperimentUID kSourceId(0x3ea5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);

// The rig is declared before the measurement, so the measurement is destroyed first, while the
// hardware it is bound to still exists.
class ZSensorMeasurementTest : public StartedRepositoryTest {
protected:
    // Delivers points (t, 10 t) from first in steps of the interval, as the polling thread would.
    void Deliver(double first, int count, double step = 0.1) {
        // Deliver(0.0, 3) raises the points (0, 0), (0.1, 1) and (0.2, 2) in one event. The event
        // arguments only point into this vector, so it has to live until the raise returns.
        std::vector<ZPointEx<double>> points;
        for (int i = 0; i < count; ++i)
            points.emplace_back(first + i * step, 10.0 * (first + i * step));
        Quorv::ZNewDataEventArgs args(points.data(), count);
        mRig.mMeasurement.RaiseNewData(args);
    }
    // Null before the run is started and again after its set is deleted, which the tests use to
    // tell whether a start made a set.
    ZDataSet *Run() const { return mSensor.GetDataSet(kRunId); }

    FakeSensorRig mRig;
    ZSensorMeasurement mSensor{kSourceId};
};

// Records the connection and name events of a sensor measurement.
class ConnectionEvents : public ZEventHandlerHost {
public:
    // The delegates are bound to this object's address, so it must stay in place while the sensor
    // raises events.
    explicit ConnectionEvents(ZSensorMeasurement &sensor) {
        using Delegate = ZTwoArgDelegate<ConnectionEvents, ConnectionEvents, ZData::ISensorMeasurement &,
                                         ZData::ZSensorMeasurementEventArgs &>;
        sensor.MeasurementConnectedEvent.AddDelegate(Delegate(this, &ConnectionEvents::OnConnected));
        sensor.MeasurementDisconnectedEvent.AddDelegate(Delegate(this, &ConnectionEvents::OnDisconnected));
    }
    // Holds the events in the order they came. A test clears it before the call it wants to
    // observe.
    QStringList mSeen;

private:
    void OnConnected(ZData::ISensorMeasurement &, ZData::ZSensorMeasurementEventArgs &) { mSeen << "connected"; }
    void OnDisconnected(ZData::ISensorMeasurement &, ZData::ZSensorMeasurementEventArgs &) { mSeen << "disconnected"; }
};

// Makes one comparable line out of an element. The attribute map comes in no fixed order, so the
// pairs are sorted before they are joined.
QString Attributes(const QDomElement &element) {
    QStringList out;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        out << map.item(i).nodeName() + "=" + map.item(i).nodeValue();
    out.sort();
    return out.join(' ');
}

} // namespace

TEST_F(ZSensorMeasurementTest, BindingTakesTheHardwareDescription) {
    mRig.mMeasurement.mBaseUnit = ZData::UnitType::None;
    mRig.mMeasurement.mUsesColor = true;
    mRig.mMeasurement.mColor = ZColor(0xff2040);
    // The digit count is a whole number, and 3.9 is cut to 3, not rounded to 4.
    mRig.mMeasurement.mDigits = 3.9;
    mRig.mMeasurement.mOutputFormatMode = 7; // not a mode numbers show in: fixed decimals
    ASSERT_TRUE(mSensor.ConnectToMeasurement(&mRig.mMeasurement));
    // A second connection is refused while the first one holds, even to the same hardware.
    EXPECT_FALSE(mSensor.ConnectToMeasurement(&mRig.mMeasurement));
    // The rig reports no base unit, so there is no unit to show.
    EXPECT_FALSE(mSensor.GetShowUnits());
    EXPECT_EQ(mSensor.GetLongName(), "Temperature");
    EXPECT_EQ(mSensor.GetMeasurementName(), "Temperature");
    EXPECT_EQ(mSensor.GetShortName(), "Temp");
    EXPECT_EQ(mSensor.GetSymbolName(), "T");
    EXPECT_EQ(mSensor.GetDataSourceNameQualifier(), "CH 1");
    EXPECT_EQ(int(mSensor.GetGenericMeasurementType()), 7);
    EXPECT_EQ(mSensor.GetDefaultUnit(), mRig.mMeasurement.mDefaultUnit); // unit format -1: the datasheet's
    EXPECT_EQ(mSensor.GetMaximumTypicalValue(), 100.0);
    EXPECT_EQ(mSensor.GetDefaultAccuracy(), 0.5);
    EXPECT_TRUE(mSensor.GetUsePreferredColor());
    EXPECT_EQ(mSensor.GetPreferredColor(), ZColor(0xff2040));
    EXPECT_EQ(mSensor.GetNumberFormatter().GetDisplayDigitsCount(), 3);
    EXPECT_EQ(mSensor.GetNumberFormatter().GetNumericOutputFormatMode(), NumericOutputFormatMode::FixedDecimals);

    // Names given before (by a document) stay; a virtual one keeps its own and shows no qualifier.
    ZSensorMeasurement opened(kSourceId);
    // A name set before the connection is kept, while the names still empty are filled from the
    // hardware: the short name becomes Temp.
    opened.SetLongName("Probe A");
    ASSERT_TRUE(opened.ConnectToMeasurement(&mRig.mMeasurement));
    EXPECT_EQ(opened.GetLongName(), "Probe A");
    EXPECT_EQ(opened.GetShortName(), "Temp");
    // The second ID names the real measurement that this virtual one stands on; the first is its
    // own.
    ZSensorMeasurement virtualOne(ExperimentUID(0x99, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), kSourceId);
    // Hiding the hardware measurement does not hide the virtual one bound to it.
    mRig.mMeasurement.mVisible = false;
    ASSERT_TRUE(virtualOne.ConnectToMeasurement(&mRig.mMeasurement));
    EXPECT_TRUE(virtualOne.IsVisible());
    EXPECT_TRUE(virtualOne.GetDataSourceNameQualifier().isEmpty());
    EXPECT_TRUE(virtualOne.GetLongName().isEmpty());

    // What was copied at the connection, such as the long name, outlives it. What is asked of the
    // hardware at each call, such as the resolution, falls back to a default.
    mSensor.DisconnectFromMeasurement();
    EXPECT_EQ(mSensor.GetMeasurement(), nullptr);
    EXPECT_EQ(mSensor.GetResolution(), ZData::MaxMeasurementResolution);
    EXPECT_EQ(int(mSensor.GetIndependentVariableType()), 0);
    EXPECT_EQ(mSensor.GetLongName(), "Temperature");
    // Without hardware the default range is not written, so the caller's 1 and 2 stay. After the
    // new connection the same call gives the hardware's -40 to 135.
    ZDataValue low(1.0), high(2.0);
    mSensor.GetDefaultDataRange(low, high);
    EXPECT_EQ(high.GetNumber(), 2.0);
    EXPECT_TRUE(mSensor.ConnectToMeasurement(&mRig.mMeasurement));
    mSensor.GetDefaultDataRange(low, high);
    EXPECT_EQ(low.GetNumber(), -40.0);
    EXPECT_EQ(high.GetNumber(), 135.0);
}

TEST_F(ZSensorMeasurementTest, SensorStateDecidesCollectionTimerAndConnection) {
    ASSERT_TRUE(mSensor.ConnectToMeasurement(&mRig.mMeasurement));
    ConnectionEvents events(mSensor);
    struct Case {
        // Each case after the first spoils exactly one of the four conditions, which shows that
        // any one of them is enough to prevent collection.
        const char *name;
        bool connected, on, active, delivery;
        bool canCollect;
    } cases[] = {
        {"all well", true, true, true, true, true},         {"disconnected", false, true, true, true, false},
        {"off", true, false, true, true, false},            {"inactive", true, true, false, true, false},
        {"delivery suspended", true, true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mRig.mSensor.mConnected = c.connected;
        mRig.mSensor.mOn = c.on;
        mRig.mMeasurement.mActive = c.active;
        mRig.mMeasurement.mDelivery = c.delivery;
        EXPECT_EQ(mSensor.CanCollectData(), c.canCollect);
        // A start that cannot collect makes no set, so a caller has to expect a null set
        // afterwards.
        mSensor.StartCollectingData(kRunId, kRun, 1, Mode::Continuous, 0.0, false, 0.0, true);
        EXPECT_EQ(Run() != nullptr, c.canCollect);
        // Stopping and deleting run in each case, so they must also cope with a run that never
        // started.
        mSensor.StopCollectingData(ZData::MaxTimeValue);
        mSensor.DeleteDataSet(kRunId, false, ZData::DeleteRunReason::Enum(0));
        // Cleared here so that the comparison sees just what CheckConnection raises.
        events.mSeen.clear();
        mSensor.CheckConnection();
        // Only the connected flag decides which event is raised: a sensor that is off or inactive
        // still reports connected.
        EXPECT_EQ(events.mSeen, QStringList{c.connected ? "connected" : "disconnected"});
    }

    struct Timer {
        int sensorId;
        bool photogate;
        // The first is the return value and follows the photogate setting; the second is what the
        // call writes into its argument and follows the sensor ID. They differ for 21000 without a
        // photogate.
        bool answer, isTimerSensor;
    } timers[] = {{21000, false, false, true}, {21000, true, true, true}, {1000, true, true, false}, {1000, false, false, false}};
    for (const Timer &t : timers) {
        mRig.mSensor.mID = t.sensorId;
        mRig.mSensor.mPhotogateTimer = t.photogate;
        // Starting from the opposite value proves that the call writes the flag in both
        // directions.
        bool flag = !t.isTimerSensor;
        EXPECT_EQ(mSensor.IsTimerBased(flag), t.answer) << t.sensorId << t.photogate;
        EXPECT_EQ(flag, t.isTimerSensor) << t.sensorId << t.photogate;
        // A photogate timer has no regular sampling, so its times cannot be stored as an interval.
        EXPECT_EQ(mSensor.CanUseIntervalStorage(), !t.photogate);
    }
}

TEST_F(ZSensorMeasurementTest, QualifiedNamesAndMatching) {
    ASSERT_TRUE(mSensor.ConnectToMeasurement(&mRig.mMeasurement));
    EXPECT_EQ(mSensor.GetQualifiedLongName(), "Temperature");
    mSensor.SetShowDataSourceNameQualifier(true);
    EXPECT_EQ(mSensor.GetQualifiedLongName(), "Temperature CH 1");
    EXPECT_EQ(mSensor.GetQualifiedShortName(), "Temp CH 1");
    EXPECT_TRUE(mSensor.MatchesLongName("Temperature CH 1"));
    // Matching goes by the name as shown. Once the qualifier is on, the bare name no longer
    // matches.
    EXPECT_FALSE(mSensor.MatchesLongName("Temperature"));
    // The channel qualifier is shown, the symbol qualifier is not: the plain symbol matches.
    EXPECT_TRUE(mSensor.MatchesSymbolName("T"));
    // The symbol has its own switch, so turning on the channel qualifier for the names leaves the
    // symbol alone until this call.
    mSensor.SetShowSymbolQualifierName(true);
    EXPECT_EQ(mSensor.GetQualifiedSymbolName(), "T CH 1");
    EXPECT_TRUE(mSensor.MatchesSymbolName("T CH 1"));
    // Here the caller asks for the channel qualifier through the mask.
    EXPECT_EQ(mSensor.GetQualifiedName(ZData::NamingConventionID::SymbolName, ZData::NamingQualifierMask::ChannelQualifier),
              "T CH 1");
    // An interface qualifier always applies to the long name.
    mSensor.SetShowDataSourceNameQualifier(false);
    mRig.mInterface.mQualifiedName = "B";
    EXPECT_EQ(mSensor.GetQualifiedLongName(), "Temperature B");
    // The interface qualifier goes to the long name without being switched on, but the short name
    // stays plain.
    EXPECT_EQ(mSensor.GetQualifiedShortName(), "Temp");
}

TEST_F(ZSensorMeasurementTest, HardwareColourAndDigitChanges) {
    ASSERT_TRUE(mSensor.ConnectToMeasurement(&mRig.mMeasurement));
    // The arguments say that the hardware went from having no preferred colour to having one, and
    // this first colour is taken over.
    Quorv::MeasurementPreferredColorChangedEventArgs colour(&mRig.mMeasurement, false, true, ZColor(0), ZColor(0x123456));
    mRig.mMeasurement.PreferredColorChanged.Raise(mRig.mMeasurement, colour);
    EXPECT_EQ(mSensor.GetPreferredColor(), ZColor(0x123456));
    Quorv::MeasurementPreferredColorChangedEventArgs again(&mRig.mMeasurement, true, true, ZColor(0x123456),
                                                           ZColor(0x654321));
    mRig.mMeasurement.PreferredColorChanged.Raise(mRig.mMeasurement, again);
    EXPECT_EQ(mSensor.GetPreferredColor(), ZColor(0x123456)); // already uses one

    Quorv::MeasurementNumFmtDigitsCountChangedEventArgs four(&mRig.mMeasurement, 1, 4);
    mRig.mMeasurement.NumFmtDigitsCountChanged.Raise(mRig.mMeasurement, four);
    EXPECT_EQ(mSensor.GetNumberFormatter().GetDisplayDigitsCount(), 4);
    // This is a copy; the digits change only once it is set back. Setting a different count also
    // marks the digits as the user's, and from then on the hardware's count is ignored: 5 arrives
    // and 1 stays.
    ZNumberFormatter user = mSensor.GetNumberFormatter();
    user.SetDisplayDigitsCount(1);
    mSensor.SetNumberFormatter(user);
    EXPECT_TRUE(mSensor.GetUserChangedDigitsCount());
    Quorv::MeasurementNumFmtDigitsCountChangedEventArgs five(&mRig.mMeasurement, 1, 5);
    mRig.mMeasurement.NumFmtDigitsCountChanged.Raise(mRig.mMeasurement, five);
    EXPECT_EQ(mSensor.GetNumberFormatter().GetDisplayDigitsCount(), 1);

    mSensor.DisconnectFromMeasurement();
    // Disconnecting must leave no delegate on the hardware's events, since one left behind would
    // be called for a measurement that may be gone.
    EXPECT_EQ(mRig.mMeasurement.PreferredColorChanged.GetDelegateCount(), 0);
    EXPECT_EQ(mRig.mMeasurement.NumFmtDigitsCountChanged.GetDelegateCount(), 0);
}

// Only the user-defined custom measurement takes a generic type and units, and its calibration
// keeps them.
TEST_F(ZSensorMeasurementTest, OnlyTheUserDefinedMeasurementTakesTypeAndUnits) {
    ASSERT_TRUE(mSensor.ConnectToMeasurement(&mRig.mMeasurement));
    // The ordinary sensor goes first because the custom pass changes the type to 3, and the first
    // pass expects the hardware's 7 untouched.
    for (bool custom : {false, true}) {
        SCOPED_TRACE(custom);
        // The two numbers count together: sensor 20165 and measurement 5 make the user-defined
        // measurement.
        mRig.mSensor.mID = custom ? 20165 : 1000;
        mRig.mMeasurement.mID = custom ? 5 : 1;
        // The list gathers over both passes, so it is emptied for each.
        mRig.mMeasurement.mCalibrationCalls.clear();
        EXPECT_EQ(mSensor.CanSetGenericType(), custom);
        mSensor.SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Custom, "furlongs", false);
        mSensor.SetCustomGenericMeasurementTypeString("Distance");
        mSensor.SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(3), ZData::UnitType::Enum(0x301),
                                          true, false);
        if (custom) {
            // The calls arrive in this order. The first setter sends the type and then the unit,
            // the second sends the type again with its new name, and the third sends type 3 with
            // an empty name and then unit 769, which is 0x301.
            EXPECT_EQ(mRig.mMeasurement.mCalibrationCalls,
                      QStringList({"type 1000 ''", "custom unit 'furlongs'", "type 1000 'Distance'", "type 3 ''",
                                   "unit 769"}));
            EXPECT_EQ(mSensor.GetBaseUnit(), ZData::UnitType::Enum(0x301));
        } else {
            // For an ordinary sensor the setters do nothing: the calibration hears nothing and the
            // type stays 7.
            EXPECT_TRUE(mRig.mMeasurement.mCalibrationCalls.isEmpty());
            EXPECT_EQ(int(mSensor.GetGenericMeasurementType()), 7);
        }
    }
}

// A fake sensor through each recording mode: sets, stop time, previews, keeping and resuming.
TEST_F(ZSensorMeasurementTest, RecordingModes) {
    ASSERT_TRUE(mSensor.ConnectToMeasurement(&mRig.mMeasurement));
    struct Case {
        const char *name;
        Mode mode;
        // Zero here means no stop time. MaxTimeValue does count as one, so the measurement then
        // expects a stop although no delivered point reaches it.
        double stopTime;
        double interval;
        // Whether the set keeps its times as a regular interval. That needs a positive interval
        // and a mode other than manual; zero, NaN and negative intervals fall back to separate
        // times.
        bool preview, expectsStop, intervalStorage;
        // With a stop at 1.25 the points from 0 to 1.2 are kept, which makes 13.
        unsigned points; // of 30 delivered from 0 in steps of 0.1
    } cases[] = {
        {"continuous", Mode::Continuous, 0.0, 0.1, false, false, true, 30},
        {"continuous to 1.25", Mode::Continuous, 1.25, 0.1, false, true, true, 13},
        {"manual", Mode::Manual, ZData::MaxTimeValue, 0.1, true, true, false, 30},
        {"fast monitor", Mode::FastMonitor, ZData::MaxTimeValue, 0.1, false, true, true, 30},
        {"pre-start", Mode::PreStart, ZData::MaxTimeValue, 0.1, true, true, true, 30},
        {"no usable interval", Mode::Continuous, 0.0, 0.0, false, false, false, 30},
        {"NaN interval", Mode::Continuous, 0.0, std::nan(""), false, false, false, 30},
        {"negative interval", Mode::Continuous, 0.0, -0.1, false, false, false, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The interval must be in place before the start, since the new set's storage is chosen
        // from it.
        mRig.mMeasurement.mInterval = c.interval;
        mSensor.StartCollectingData(kRunId, kRun, 3, c.mode, 0.0, false, c.stopTime, true);
        ZDataSet *set = Run();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetDataGroupNumber(), 3u);
        EXPECT_EQ(set->GetPreviewFlag(), c.preview);
        EXPECT_EQ(mSensor.IsExpectingStopTime(), c.expectsStop);
        EXPECT_EQ(set->IndependentDataHasRegularInterval(), c.intervalStorage);
        // The delivered times run from 0 to 2.9, so the stop time of 1.25 falls inside them.
        Deliver(0.0, 30);
        EXPECT_EQ(set->GetDataSizeFullAccess(), c.points);
        mSensor.StopCollectingData(ZData::MaxTimeValue);
        Deliver(3.0, 5); // after the stop: reaches nobody
        EXPECT_EQ(mSensor.GetCurrentDataSet(), nullptr);
        // After the stop the measurement has neither a set nor a mode, though the finished set
        // stays in the measurement and can still be read.
        EXPECT_EQ(mSensor.GetRecordingMode(), Mode::None);
        EXPECT_EQ(set->GetDataSizeFullAccess(), c.preview ? 0u : c.points); // previews are dropped at the stop
        mSensor.DeleteDataSet(kRunId, false, ZData::DeleteRunReason::Enum(0));
    }
    ZDataValue value;
    // Keeping a value needs a manual recording under way; with none it is refused.
    EXPECT_EQ(mSensor.KeepCurrentDataValue(0, value), ZData::DataError::InvalidOperation);
}

TEST_F(ZSensorMeasurementTest, KeepingStartsAtTheNearestSampleTime) {
    ASSERT_TRUE(mSensor.ConnectToMeasurement(&mRig.mMeasurement));
    struct Case {
        // The offset is the start rounded to a whole number of intervals, with its sign turned.
        // 3.27 / 0.1 is nearest to 33, so the offset is -3.3. Halves go away from zero: 3.25 gives
        // 3.3 and -0.25 gives -0.3. With no usable interval the start is taken as it is, -3.27.
        double start, interval, offset;
    } cases[] = {{3.27, 0.1, -3.3}, {3.25, 0.1, -3.3}, {-0.26, 0.1, 0.3}, {-0.25, 0.1, 0.3}, {3.27, 0.0, -3.27},
                 {3.27, std::nan(""), -3.27}, {3.27, -0.1, -3.27}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        mRig.mMeasurement.mInterval = c.interval;
        mSensor.StartCollectingData(kRunId, kRun, 1, Mode::PreStart, 0.0, false, ZData::MaxTimeValue, true);
        // Sixty points from -1.0 to 4.9 cover each start time in the cases, the negative ones
        // included.
        Deliver(-1.0, 60, 0.01 * 10);
        mSensor.StartKeepingData(c.start, 0.0, Mode::PreStart, ZData::MaxTimeValue);
        EXPECT_NEAR(Run()->GetTimeZeroOffset(), c.offset, 1e-9);
        // Keeping turns the preview into real data, so the stop that follows does not drop it.
        EXPECT_FALSE(Run()->GetPreviewFlag());
        mSensor.StopCollectingData(ZData::MaxTimeValue);
        mSensor.DeleteDataSet(kRunId, false, ZData::DeleteRunReason::Enum(0));
    }
}

TEST_F(ZSensorMeasurementTest, ResumingStoppingDuringReplayAndManualSamples) {
    ASSERT_TRUE(mSensor.ConnectToMeasurement(&mRig.mMeasurement));
    mSensor.StartCollectingData(kRunId, kRun, 1, Mode::Continuous, 0.0, false, 0.0, true);
    mSensor.StopCollectingData(ZData::MaxTimeValue);
    mSensor.ResumeCollectingData(kRunId, Mode::Continuous); // empty: no new segment
    EXPECT_EQ(Run()->GetNumberOfSegments(), 1);
    Deliver(0.0, 10);
    mSensor.StopCollectingData(ZData::MaxTimeValue);
    // The run now holds ten points, so resuming opens a second segment instead of joining on to
    // the first.
    mSensor.ResumeCollectingData(kRunId, Mode::Continuous);
    EXPECT_EQ(Run()->GetNumberOfSegments(), 2);
    Deliver(5.0, 10);
    // The size counts both segments, ten points each.
    EXPECT_EQ(Run()->GetDataSize(), 20u);

    // A replay keeps the collection as it is.
    mSensor.StartDataReplay(kRunId, nullptr);
    // During a replay the stop is ignored, so the set and the mode stay as they were. The
    // collection has to be stopped again once the replay has ended.
    mSensor.StopCollectingData(1.0);
    EXPECT_EQ(mSensor.GetCurrentDataSet(), Run());
    EXPECT_EQ(mSensor.GetRecordingMode(), Mode::Continuous);
    mSensor.StopDataReplay();
    mSensor.StopCollectingData(ZData::MaxTimeValue);

    const ExperimentUID manualRun(0x72, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    mSensor.StartCollectingData(manualRun, kRun, 2, Mode::Manual, 0.0, false, ZData::MaxTimeValue, true);
    // In manual mode delivered points are not part of the kept data. These three leave nothing
    // behind, and the one value kept below is the whole set.
    Deliver(0.0, 3);
    ZDataValue sample(1.0);
    EXPECT_EQ(mSensor.KeepCurrentDataValue(0, sample), ZData::DataError::NoError);
    mSensor.StopCollectingData(ZData::MaxTimeValue);
    EXPECT_EQ(mSensor.GetDataSet(manualRun)->GetDataSize(), 1u);
    // The mode went with the stop, so keeping is refused again although the run's set still
    // exists.
    EXPECT_EQ(mSensor.KeepCurrentDataValue(0, sample), ZData::DataError::InvalidOperation);
    mSensor.StartCollectingRemoteData(manualRun, kRun, 2, Mode::Manual);
    mSensor.StopCollectinRemoteData();
}

TEST_F(ZSensorMeasurementTest, SampleRateOfTheRunFromItsParameters) {
    ASSERT_TRUE(mSensor.ConnectToMeasurement(&mRig.mMeasurement));
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    ASSERT_NE(manager, nullptr);
    manager->CreateRunParameterSet(kRunId);
    // The rates of a run are kept in a map from the sensor's ID to its rate. The second entry
    // belongs to another sensor and must not be picked up.
    QVariant rates = QVariantMap{{mRig.mSensor.mEUID.ToString(), 0.02}, {QStringLiteral("{other}"), 5.0}};
    ASSERT_EQ(manager->_SetRunParameterValue(kRunId, ZData::DataParameter::SampleRates, rates, true), 0);
    // The rate is already stored, but the measurement answers 0 for a run in which it has no set.
    EXPECT_EQ(mSensor.GetSampleRate(kRunId), 0.0); // no set of that run yet
    mSensor.StartCollectingData(kRunId, kRun, 1, Mode::Continuous, 0.0, false, 0.0, true);
    mSensor.StopCollectingData(ZData::MaxTimeValue);
    EXPECT_EQ(mSensor.GetSampleRate(kRunId), 0.02);
    // A rate that is zero, negative, NaN or not a number at all is answered with 0, so callers
    // have just one value to test for.
    for (const QVariant &unusable : {QVariant(0.0), QVariant(-0.02), QVariant(std::nan("")), QVariant("x")}) {
        QVariant damaged = QVariantMap{{mRig.mSensor.mEUID.ToString(), unusable}};
        ASSERT_EQ(manager->_SetRunParameterValue(kRunId, ZData::DataParameter::SampleRates, damaged, true), 0);
        EXPECT_EQ(mSensor.GetSampleRate(kRunId), 0.0) << unusable.toString().toStdString();
    }
    // The usable rates are put back so that the zeros below can come only from the photogate timer
    // and the changed ID.
    ASSERT_EQ(manager->_SetRunParameterValue(kRunId, ZData::DataParameter::SampleRates, rates, true), 0);
    mRig.mSensor.mPhotogateTimer = true;
    EXPECT_EQ(mSensor.GetSampleRate(kRunId), 0.0);
    mRig.mSensor.mPhotogateTimer = false;
    // With a new ID the sensor has no entry in the map, and no other entry is used in its place.
    mRig.mSensor.mEUID = ExperimentUID(0x77, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    EXPECT_EQ(mSensor.GetSampleRate(kRunId), 0.0);
}

// Python's xml.etree reads what a sensor measurement saves; opening gives every attribute back.
TEST_F(ZSensorMeasurementTest, SavedElementReadByPythonAndOpenedAgain) {
    ASSERT_TRUE(mSensor.ConnectToMeasurement(&mRig.mMeasurement));
    const ExperimentUID virtualId(0x99, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    ZSensorMeasurement virtualOne(virtualId, kSourceId);
    ASSERT_TRUE(virtualOne.ConnectToMeasurement(&mRig.mMeasurement));
    // This makes the virtual measurement's long name differ from the hardware's, which the saved
    // element has to record.
    virtualOne.SetLongName("Bath");
    mSensor.SetShowDataSourceNameQualifier(true);
    // Setting another digit count also marks it as the user's choice, which is why the script
    // prints TRUE for the plain element and FALSE for the virtual one.
    ZNumberFormatter digits = mSensor.GetNumberFormatter();
    digits.SetDisplayDigitsCount(4);
    mSensor.SetNumberFormatter(digits);

    QDomDocument document;
    QDomElement root = document.createElement("Sources");
    document.appendChild(root);
    QDomElement plain = document.createElement("DataSource");
    QDomElement virtualElement = document.createElement("DataSource");
    root.appendChild(plain);
    root.appendChild(virtualElement);
    mSensor.Save(plain);
    virtualOne.Save(virtualElement);

    // For each saved element the script prints the channel name, three flags, the names that
    // differ from the hardware's and the form of the real measurement's ID. A dash stands for an
    // absent entry.
    const QString script = QStringLiteral(R"PY(
import sys, uuid, xml.etree.ElementTree as ET
root = ET.fromstring(sys.argv[1])
for e in root:
    a = e.attrib
    flags = ' '.join('%s=%s' % (k, a[k]) for k in ('ShowChannelIDName', 'UserChangedOutputFormatMode', 'UserChangedDigitsCount'))
    differs = ','.join(k for k in sorted(a) if k.endswith('NameDiffers')) or '-'
    real = a.get('RealSensorMeasurementID')
    real = ('braced-lower' if real == '{' + str(uuid.UUID(real)) + '}' else real) if real else '-'
    print(a['ChannelIDName'], flags, differs, real, str(uuid.UUID(sys.argv[2])) in real if real != '-' else '')
)PY");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {document.toString(), QUuid(kSourceId.ToString()).toString()}))
        << out.constData();
    // Spaces matter here. The first line ends in one because its last field is empty, and the
    // second begins with one because a virtual measurement saves an empty channel name.
    EXPECT_EQ(QString::fromUtf8(out).trimmed().toStdString(),
              "CH 1 ShowChannelIDName=TRUE UserChangedOutputFormatMode=FALSE UserChangedDigitsCount=TRUE - - \n"
              " ShowChannelIDName=FALSE UserChangedOutputFormatMode=FALSE UserChangedDigitsCount=FALSE "
              "LongNameDiffers,ShortNameDiffers,SymbolNameDiffers braced-lower False");
    // The script reports only the form of the ID; this compares its text.
    EXPECT_EQ(virtualElement.attribute("RealSensorMeasurementID"), kSourceId.ToString());

    // Neither reopened measurement is connected, so what they answer comes from the element alone.
    ZSensorMeasurement reopened;
    reopened.Open(plain);
    EXPECT_EQ(reopened.GetDataSourceNameQualifier(), "CH 1");
    EXPECT_TRUE(reopened.GetShowDataSourceNameQualifier());
    EXPECT_TRUE(reopened.GetUserChangedDigitsCount());
    EXPECT_TRUE(reopened.GetRealSensorMeasurementID().IsNull());
    EXPECT_EQ(reopened.GetNumberFormatter().GetDisplayDigitsCount(), 4);
    ZSensorMeasurement reopenedVirtual;
    reopenedVirtual.Open(virtualElement);
    EXPECT_EQ(reopenedVirtual.GetRealSensorMeasurementID(), kSourceId);
    QDomElement again = document.createElement("DataSource");
    reopenedVirtual.Save(again); // unbound: no hardware to compare names with
    // Name differences are written only while hardware is bound, so they are taken out of the
    // first element before comparing. The pattern begins with the space that the sorted line puts
    // before an attribute.
    EXPECT_EQ(Attributes(again), Attributes(virtualElement).remove(QRegularExpression(" \\w+NameDiffers=TRUE")));
}

TEST_F(ZSensorMeasurementTest, OpeningGuardsWhatTheSensorMeasures) {
    ASSERT_TRUE(mSensor.ConnectToMeasurement(&mRig.mMeasurement));
    QDomDocument document;
    QDomElement element = document.createElement("DataSource");
    mSensor.Save(element);
    // The bound hardware measures type 7, and a document must not turn an ordinary sensor into
    // something else.
    element.setAttribute("GenericType", 42);
    // Without the attribute the flag is worked out by comparing: the document shows 2 digits and
    // the hardware now reports 5, so the count is taken as the user's.
    element.removeAttribute("UserChangedDigitsCount");
    element.setAttribute("RealSensorMeasurementID", "not-an-id");

    mRig.mMeasurement.mDigits = 5.0; // the document's formatter shows 2
    ZSensorMeasurement bound(kSourceId);
    ASSERT_TRUE(bound.ConnectToMeasurement(&mRig.mMeasurement));
    // Capturing starts before the opening, so that the message about the unreadable ID is caught.
    // The ID itself is then left null.
    MessageCapture messages;
    bound.Open(element);
    EXPECT_EQ(int(bound.GetGenericMeasurementType()), 7);
    EXPECT_TRUE(bound.GetUserChangedDigitsCount());
    EXPECT_TRUE(bound.GetRealSensorMeasurementID().IsNull());
    EXPECT_TRUE(messages.Texts().join('\n').contains("not a measurement ID"));

    // The user-defined measurement takes the document's type and hands it to its calibration.
    mRig.mSensor.mID = 20165;
    mRig.mMeasurement.mID = 5;
    element.setAttribute("GenericType", 1000);
    element.setAttribute("CustomGenMeasTypeString", "Flux");
    ZSensorMeasurement custom(kSourceId);
    ASSERT_TRUE(custom.ConnectToMeasurement(&mRig.mMeasurement));
    // Emptied after the connection, so that the list holds just what the opening sends.
    mRig.mMeasurement.mCalibrationCalls.clear();
    custom.Open(element);
    EXPECT_EQ(int(custom.GetGenericMeasurementType()), 1000);
    // The type goes to the calibration together with its name, and the unit follows; 768 is 0x300.
    EXPECT_EQ(mRig.mMeasurement.mCalibrationCalls, QStringList({"type 1000 'Flux'", "unit 768"}));
}
