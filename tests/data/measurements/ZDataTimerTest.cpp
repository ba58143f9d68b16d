/*
 * Drives a data timer with a hand-moved clock, fake sensors and followers that note their
 * commands, then checks the time it reports. While collecting, the timer picks one sensor from its
 * summary, takes the time from that sensor's stream or its own ticks, and waits just short of the
 * stop time until told to go on. While replaying a recorded run, scaled ticks and the replay
 * controls move the time, and events report the changes. Tests typically start a run, advance
 * mNow, hand it to AddTimeValues and read the time back, and they stop the timer before its
 * sensors or followers are destroyed.
 */
#include "data/measurements/ZDataTimer.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZIntervalCache.h"
#include "support/FakeSensorHardware.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QVariant>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Mode = ZData::RecordingMode::Enum;
constexpr auto kRun = ZData::DataParameter::DataGroup::Enum(1);
const ExperimentUID kTimerId(0x7133, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
const ExperimentUID kRunId(0x71, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);

// A data timer whose sensors are a test's: the seam the data summary takes over.
class TestDataTimer : public ZDataTimer {
public:
    using ZDataTimer::ZDataTimer;
    QVector<SensorEntry> GetSensorSummary() const override { return mSummary; }
    // The entries hold plain pointers into the Probe objects, so a test must keep those probes
    // alive for as long as the timer collects from them.
    QVector<SensorEntry> mSummary;
};

// A sensor with one measurement and its bound sensor measurement.
struct Probe {
    // The sensor's properties are set before the measurement is bound, and the sensor measurement
    // takes the rig measurement's own ID so that the two belong together.
    Probe(double period, bool onboard) {
        mRig.mSensor.mSamplePeriod = period;
        mRig.mSensor.mOnboard = onboard;
        mSensorMeasurement = std::make_unique<ZSensorMeasurement>(mRig.mMeasurement.mEUID);
        mSensorMeasurement->ConnectToMeasurement(&mRig.mMeasurement);
    }
    // Returns pointers to this probe's own members. The probe must therefore neither move nor be
    // destroyed while the entry is in use.
    ZDataTimer::SensorEntry Entry() { return {&mRig.mSensor, {mSensorMeasurement.get()}}; }
    FakeSensorRig mRig;
    std::unique_ptr<ZSensorMeasurement> mSensorMeasurement;
};

// Records the five replay events and what followers were told.
class ReplayLog : public ZEventHandlerHost {
public:
    // Subscribes to all five events at once. Start, pause, speed and volume changes go into
    // mEvents as text in the order they arrive, while time updates only set mLastTime, so a list
    // of expected events does not depend on how often the time was reported.
    explicit ReplayLog(ZData::IDataReplayControl &control) {
        using Plain = ZOneArgDelegate<ReplayLog, ReplayLog, ZData::IDataReplayControl &>;
        control.ReplayPlayStartedEvent.AddDelegate(Plain(this, &ReplayLog::OnStarted));
        control.ReplayPlayPausedEvent.AddDelegate(Plain(this, &ReplayLog::OnPaused));
        control.ReplaySpeedChangedEvent.AddDelegate(Plain(this, &ReplayLog::OnSpeed));
        control.ReplayTimeUpdatedEvent.AddDelegate(
            ZTwoArgDelegate<ReplayLog, ReplayLog, ZData::IDataReplayControl &, ZData::ZDataReplayTimeUpdatedEventArgs &>(
                this, &ReplayLog::OnTime));
        control.ReplayVolumeChangedEvent.AddDelegate(
            ZTwoArgDelegate<ReplayLog, ReplayLog, ZData::IDataReplayControl &,
                            ZData::ZDataReplayVolumeChangedEventArgs &>(this, &ReplayLog::OnVolume));
    }
    QStringList mEvents;
    // Starts as NaN, which fails a nearness check, so a test that reads it cannot pass unless a
    // time update really arrived.
    double mLastTime = std::nan("");

private:
    void OnStarted(ZData::IDataReplayControl &) { mEvents << "started"; }
    void OnPaused(ZData::IDataReplayControl &) { mEvents << "paused"; }
    void OnSpeed(ZData::IDataReplayControl &) { mEvents << "speed"; }
    void OnTime(ZData::IDataReplayControl &, ZData::ZDataReplayTimeUpdatedEventArgs &args) {
        mLastTime = args.GetTime().GetNumber();
    }
    void OnVolume(ZData::IDataReplayControl &, ZData::ZDataReplayVolumeChangedEventArgs &args) {
        // The muted flag is written as 0 or 1, so a volume of 50 while muted gives "volume 50 1".
        mEvents << QStringLiteral("volume %1 %2").arg(args.GetVolume()).arg(args.IsMuted());
    }
};

// A video-like follower with a time offset for every run.
class Follower : public ZData::IDataTimeSyncAndControl {
public:
    double GetReplayStep() override { return mStep; }
    void GetFrameSize(int &width, int &height) override { width = height = 0; }
    // The run is ignored and the same offset is returned for whichever one is asked about. A value
    // of 3 means the follower begins 3 s before the run's data.
    double GetReplayTimeOffset(const ExperimentUID &) override { return mOffset; }
    double GetReplayEndTime(const ExperimentUID &) override { return 0.0; }
    double GetTimeSyncStartTime() override { return 0.0; }
    bool IsFreeRunning() override { return false; }
    bool HasVideoData() override { return true; }
    void Play() override { mCommands << "play"; }
    void Pause() override { mCommands << "pause"; }
    // Jumps leave no entry in mCommands, so the list holds only play, pause, beginning, end and
    // speed commands.
    void GotoTime(double) override {}
    void GotoBeginning() override { mCommands << "beginning"; }
    void GotoEnd() override { mCommands << "end"; }
    void SetReplaySpeed(int code) override { mCommands << QStringLiteral("speed %1").arg(code); }
    void Mute(bool) override {}
    void SetVolume(double) override {}
    // Step in seconds. Together with mOffset it decides how far before the first recorded time the
    // replay span starts: 0 - 3.0 - 0.04 gives -3.04 for an offset of 3.
    double mStep = 0.04;
    double mOffset = 0.0;
    QStringList mCommands;
};

class ZDataTimerTest : public StartedRepositoryTest {
protected:
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        mTimer = std::make_unique<TestDataTimer>(kTimerId, mRepository->GetTimeMeasurement());
        // Replaces the timer's clock with mNow, so time passes only when a test changes it and the
        // expected times are exact.
        mTimer->SetNowSource([this] { return mNow; });
    }
    // The default stop time is the largest one, so a run lasts until StopCollectingData. Only the
    // test of the stop time itself passes a nearer one.
    void Start(Mode mode, double stopTime = ZData::MaxTimeValue) {
        mTimer->StartCollectingData(kRunId, kRun, 1, mode, 0.0, false, stopTime, true);
    }
    double Now() const { return mTimer->GetCurrentTimeValue().GetNumber(); }
    // A recorded run of the time measurement, 0 to length in steps of 0.1.
    void RecordTimes(double length) {
        // Times and values are both interval caches with a step of 0.1, so the run is described by
        // its start and end and no single value has to be appended.
        auto times = std::make_unique<ZIntervalCache>(0.1);
        times->SetIntervalEndValue(ZDataValue(0.0), false);
        auto values = std::make_unique<ZIntervalCache>(0.1);
        values->SetIntervalEndValue(ZDataValue(0.0), false);
        auto *set = new ZDataSet(kRunId, 1u, kRun, true, ZData::IndependentVariableType::Time, std::move(times),
                                 std::move(values), mRepository->GetTimeMeasurement());
        // Stretches the set from 0 to the wanted length. With a length of 30 this gives the times
        // 0.0, 0.1 and so on up to 30.0, which the replay tests then use as their span.
        set->_SetReceiverIntervalStorageEndValue(ZDataValue(0.0), ZDataValue(length), false, true);
        mRepository->GetTimeMeasurement()->AddDataSetToList(set);
    }

    // The clock in milliseconds: 250 more at four times the normal speed moves the replay by 1 s.
    // It is declared before mTimer, so the timer, whose now source reads it, is destroyed first.
    qint64 mNow = 5000000;
    std::unique_ptr<TestDataTimer> mTimer;
};

} // namespace

TEST_F(ZDataTimerTest, OneHiddenSetAtTheTimeBasePeriod) {
    EXPECT_EQ(mTimer->GetDataSourceType(), ZData::DataSourceType::DataTimer);
    EXPECT_FALSE(mTimer->IsVisible());
    EXPECT_EQ(mTimer->GetSamplePeriod(), 0.1);
    ZDataSet *set = mTimer->GetCurrentDataSet();
    ASSERT_NE(set, nullptr);
    // The number is 2^32 - 4, which is -4 stored in an unsigned 32-bit integer.
    EXPECT_EQ(set->GetDataGroupNumber(), 4294967292u);
    EXPECT_EQ(int(set->GetDataGroup()), 4094);
    mTimer->SetCountdownTime(5);
    Start(Mode::Continuous);
    EXPECT_EQ(mTimer->GetSamplePeriod(), 0.05); // no sensor: its own timer
    EXPECT_TRUE(mTimer->GetUsesTimer());
    // Starting a run must go on using the set that existed before it, since set is read again
    // below.
    EXPECT_EQ(mTimer->GetCurrentDataSet(), set);
    // One period of 0.05 s is 50 ms, so this tick is the first one due. Index 0 must hold the
    // start of the countdown, 0 - 5 = -5.0, and not the time after the tick.
    mNow += 50;
    mTimer->AddTimeValues(mNow);
    ZDataValue first;
    ASSERT_EQ(set->GetDataAtIndexFullAccess(0, first), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(first.GetNumber(), -5.0);
    mTimer->StopCollectingData(ZData::MaxTimeValue);
}

TEST_F(ZDataTimerTest, SetupSamplePeriodChoosesTheSensor) {
    // The order of the sensors matters. An external sensor takes the place of an on-board one met
    // earlier even if it is slower, as 0.5 does with 0.01. An on-board sensor met after an
    // external one wins only with a strictly shorter period: 0.02 beats 0.05, but 0.05 against
    // 0.05 leaves the external one. Between two external sensors the shorter period wins and a tie
    // keeps the first.
    const struct Case {
        const char *name;
        std::vector<std::pair<double, bool>> sensors; // period, on-board
        Mode mode;
        int chosen; // index, -1 none
        // The period the timer ends up with. A sensor's 0.02 or 0.05 is taken as it is, 1.0 and
        // 0.5 are held to the time base's 0.1, and 0.05 applies when no sensor was chosen.
        double period;
        // True when the timer has to tick by itself, either because no sensor was chosen or
        // because the chosen one is too slow for steps of 0.1 s. A slow sensor still stays the
        // data stream provider.
        bool timer;
    } cases[] = {
        {"fast external", {{0.02, false}}, Mode::Continuous, 0, 0.02, false},
        {"slow external", {{1.0, false}}, Mode::Continuous, 0, 0.1, true},
        {"fast monitor keeps its own", {{0.02, false}}, Mode::FastMonitor, -1, 0.05, true},
        {"external displaces on-board", {{0.01, true}, {0.5, false}}, Mode::Continuous, 1, 0.1, true},
        {"on-board only when shorter", {{0.05, false}, {0.02, true}}, Mode::Continuous, 1, 0.02, false},
        {"on-board tie keeps external", {{0.05, false}, {0.05, true}}, Mode::Continuous, 0, 0.05, false},
        {"externals: shorter wins", {{0.08, false}, {0.04, false}}, Mode::Continuous, 1, 0.04, false},
        {"externals: tie keeps first", {{0.04, false}, {0.04, false}}, Mode::Continuous, 0, 0.04, false},
        {"unusable period refused", {{0.0, false}, {-1.0, false}}, Mode::Continuous, -1, 0.05, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The probes live behind pointers because the vector moves its elements when it grows,
        // which would break the addresses already handed out by Entry.
        std::vector<std::unique_ptr<Probe>> probes;
        // The old entries point to probes destroyed at the end of the previous round, so they must
        // go before the timer starts again.
        mTimer->mSummary.clear();
        for (const auto &[period, onboard] : c.sensors) {
            probes.push_back(std::make_unique<Probe>(period, onboard));
            mTimer->mSummary.append(probes.back()->Entry());
        }
        MessageCapture messages;
        Start(c.mode);
        EXPECT_DOUBLE_EQ(mTimer->GetSamplePeriod(), c.period);
        EXPECT_EQ(mTimer->GetUsesTimer(), c.timer);
        EXPECT_EQ(mTimer->GetDataStreamProvider(),
                  c.chosen < 0 ? nullptr : probes[c.chosen]->mRig.mMeasurement.GetDataStreamProvider());
        // Stopping has to let go of the provider. Otherwise the next case could pass or fail
        // because of a sensor picked in this one, and the timer would keep a pointer to a
        // destroyed probe.
        mTimer->StopCollectingData(ZData::MaxTimeValue);
        EXPECT_EQ(mTimer->GetDataStreamProvider(), nullptr);
    }
    // Sensors that cannot drive the clock are passed over.
    Probe off(0.01, false), disconnected(0.01, false), photogate(0.01, false), silent(0.01, false), good(0.09, false);
    // Each of the four sensors differs from a usable one in a single property and has a period of
    // 0.01. If one were accepted by mistake, it would win over the 0.09 of the last sensor and the
    // provider would differ.
    off.mRig.mSensor.mOn = false;
    disconnected.mRig.mSensor.mConnected = false;
    photogate.mRig.mSensor.mPhotogateTimer = true;
    silent.mRig.mMeasurement.mDelivery = false;
    mTimer->mSummary = {off.Entry(), disconnected.Entry(), photogate.Entry(), silent.Entry(), good.Entry()};
    Start(Mode::Continuous);
    EXPECT_EQ(mTimer->GetDataStreamProvider(), good.mRig.mMeasurement.GetDataStreamProvider());
    mTimer->StopCollectingData(ZData::MaxTimeValue);
}

TEST_F(ZDataTimerTest, StreamMovesTheClockUpToTheStopTime) {
    Probe probe(0.02, false);
    mTimer->mSummary = {probe.Entry()};
    mTimer->SetCountdownTime(3.0);
    Start(Mode::Continuous, 10.0);
    // Must be set before the stream passes the stop time, because it is what makes the clock wait
    // there.
    mTimer->SetOKToNotifyStopTime(false);
    std::vector<ZPointEx<double>> block = {{2.4, 1.0}, {2.5, 1.0}};
    // args refers to the buffer of block. The later assignment has the same number of points and
    // so reuses that buffer, which lets the same args carry the new times.
    Quorv::ZNewDataEventArgs args(block.data(), 2);
    probe.mRig.mMeasurement.RaiseNewData(args);
    // The stream counts from its own zero and the countdown is taken off: the last point at 2.5
    // minus 3.0 gives -0.5.
    EXPECT_NEAR(Now(), -0.5, 1e-9);
    // The last point stands for 15 - 3 = 12 s, beyond the stop time of 10. The clock is held at 10
    // - 0.02 = 9.98 instead.
    block = {{14.0, 1.0}, {15.0, 1.0}};
    probe.mRig.mMeasurement.RaiseNewData(args);
    EXPECT_NEAR(Now(), 9.98, 1e-9); // one period before the stop time until told
    // The permission itself moves the clock to the stop time; no further data or tick is needed.
    mTimer->SetOKToNotifyStopTime(true);
    EXPECT_NEAR(Now(), 10.0, 1e-9);
    mTimer->StopCollectingData(10.0);
    // New data after the stop must find no listener, so the timer no longer depends on this
    // sensor.
    probe.mRig.mMeasurement.RaiseNewData(args);
    EXPECT_EQ(probe.mRig.mMeasurement.NewData.GetDelegateCount(), 0);
}

TEST_F(ZDataTimerTest, PeriodSavedExactlyAndRefusedFromOutside) {
    QDomDocument document;
    QDomElement root = document.createElement("Timers");
    document.appendChild(root);
    QStringList expected;
    // Neither 0.1, 0.02 nor 1/3 has an exact binary form, so any rounding in the saved text would
    // show as a different double after reading.
    for (double period : {0.1, 0.02, 1.0 / 3}) {
        ASSERT_TRUE(mTimer->SetSamplePeriod(period));
        QDomElement element = document.createElement("DataTimer");
        mTimer->Save(element);
        root.appendChild(element);
        // Seventeen significant digits are enough to give back the same double. Python gets these
        // strings as its reference.
        expected << QString::number(period, 'g', 17);
        TestDataTimer opened(kTimerId, nullptr);
        opened.Open(element);
        EXPECT_EQ(opened.GetSamplePeriod(), period);
    }
    const QString script = QStringLiteral(R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.argv[1])
print(' '.join('%s=%s' % (e.get('PeriodIsDouble'), float(e.get('Period')) == float(w)) for e, w in zip(root, sys.argv[2:])))
)PY");
    QByteArray out;
    // The document goes in as the first argument and the expected periods follow. The script pairs
    // them by position, so elements and strings must be added in the same order.
    ASSERT_TRUE(RunPython(script, &out, QStringList{document.toString()} + expected)) << out.constData();
    EXPECT_EQ(out.trimmed().toStdString(), "TRUE=True TRUE=True TRUE=True");

    // Inputs with no defined conversion change nothing.
    MessageCapture messages;
    // Zero, negative, NaN and infinite periods must return false and leave the last good one, 1/3,
    // in place.
    for (double bad : {0.0, -0.1, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(mTimer->SetSamplePeriod(bad));
    EXPECT_DOUBLE_EQ(mTimer->GetSamplePeriod(), 1.0 / 3);
    Start(Mode::Continuous);
    // The smallest qint64 minus a start near 5000000 does not fit into a qint64, so a plain
    // subtraction would overflow. A time of -1e300 likewise has no integer counterpart. The clock
    // must still show a finite number afterwards.
    mTimer->AddTimeValues(std::numeric_limits<qint64>::min());
    mTimer->AddTimeValues(std::numeric_limits<qint64>::max());
    mTimer->StartKeepingData(-1e300, 0.0, Mode::PreStart, ZData::MaxTimeValue);
    EXPECT_TRUE(std::isfinite(Now()));
    mTimer->StopCollectingData(ZData::MaxTimeValue);
}

TEST(ZDataTimerSpeed, FastestSpeedCodeMatchesNumpy) {
    // None of these lengths has a usable logarithm, so they get the lowest code, 4. Positive
    // infinity instead ends at the upper limit, 20.
    for (double odd : {0.0, -60.0, std::nan(""), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(ZDataTimer::FastestSpeedCode(odd), 4) << odd;
    EXPECT_EQ(ZDataTimer::FastestSpeedCode(std::numeric_limits<double>::infinity()), 20);
    // The code is the base-2 logarithm of the length in minutes, rounded and kept within 4 to 20.
    // For 30 minutes it is 4.91, hence 5; for 10 seconds it is -2.58, which is raised to 4; 2^22
    // minutes would give 22 and is cut to 20.
    EXPECT_EQ(ZDataTimer::FastestSpeedCode(1800.0), 5);       // 30 minutes
    EXPECT_EQ(ZDataTimer::FastestSpeedCode(10.0), 4);         // 10 seconds
    EXPECT_EQ(ZDataTimer::FastestSpeedCode(60.0 * 4194304), 20); // 2^22 minutes
    // Half of the lengths are random, and half sit at 60 * 2^(k + 0.5), right where rounding
    // decides. The script rounds halves away from zero by hand because numpy's own rounding goes
    // to the even number: 4.5 must give 5, not 4. The fixed seed repeats the same lengths, and
    // repr prints digits that read back as the same double.
    const QString script = QStringLiteral(R"PY(
import numpy as np
rng = np.random.default_rng(17)
L = np.concatenate([rng.uniform(0.001, 1e9, 5000), 60.0 * 2.0 ** (rng.integers(-6, 26, 5000) + 0.5)])
c = np.log2(L / 60.0)
code = np.clip(np.sign(c) * np.floor(np.abs(c) + 0.5), 4, 20).astype(int)
for l, k in zip(L, code):
    print(repr(float(l)), int(k))
)PY");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Without this check, output that was cut short would pass, since only the lines present are
    // compared.
    ASSERT_EQ(lines.size(), 10000);
    // Mismatches are counted and checked once, so a general error does not print thousands of
    // failures.
    int wrong = 0;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        wrong += ZDataTimer::FastestSpeedCode(parts[0].toDouble()) == parts[1].toInt() ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0);
}

// Replay controls: the clock moves by ticks of scaled time and by the controls; the events say so.
TEST_F(ZDataTimerTest, ReplayControls) {
    RecordTimes(30.0);
    ReplayLog log(*mTimer);
    mTimer->StartDataReplay(kRunId, mTimer.get());
    ASSERT_TRUE(mTimer->IsReplayReady());
    ZDataValue start, end;
    mTimer->GetReplayTimeSpan(start, end);
    // The span starts one step of 0.1 s before the first recorded time. This is why the first tick
    // in the steps below arrives at 0.0.
    EXPECT_NEAR(start.GetNumber(), -0.1, 1e-9);
    EXPECT_NEAR(end.GetNumber(), 30.0, 1e-9);
    int low = 0, high = 0;
    mTimer->GetReplaySpeedRange(low, high);
    // A run of 30 s is half a minute with a logarithm of -1, for which FastestSpeedCode also gives
    // 4. The slowest code is its negative.
    EXPECT_EQ(low, -4);
    EXPECT_EQ(high, 4);

    // The steps form one continuous story: each starts from the time, speed, volume and play state
    // left by the one before, so inserting or reordering a step changes what later ones must
    // expect.
    const struct Step {
        const char *what;
        std::function<void()> act;
        // Speed code 2 means 2^2 = 4 times as fast, so a tick of 250 ms moves the time from 0.0 to
        // 1.0. Jumps to NaN, to -5 and to 40 leave it at 12.3, because they lie outside the span
        // of -0.1 to 30.
        double time; // current replay time afterwards
        // All events the step may cause, in order. An empty list is a check too: setting the same
        // speed, volume or mute state again, or a speed out of range, must stay silent.
        QStringList events;
    } steps[] = {
        {"play", [&] { mTimer->Play(); }, -0.1, {"started"}},
        {"first tick shows 0", [&] { mTimer->AddTimeValues(mNow += 100); }, 0.0, {}},
        {"speed 2", [&] { mTimer->SetReplaySpeed(2); }, 0.0, {"speed"}},
        {"same speed", [&] { mTimer->SetReplaySpeed(2); }, 0.0, {}},
        {"speed out of range", [&] { mTimer->SetReplaySpeed(1100); }, 0.0, {}},
        {"speed out of range below", [&] { mTimer->SetReplaySpeed(-1100); }, 0.0, {}},
        {"four times as fast", [&] { mTimer->AddTimeValues(mNow += 250); }, 1.0, {}},
        {"pause", [&] { mTimer->Pause(); }, 1.0, {"paused"}},
        {"goto", [&] { mTimer->GotoTime(12.3); }, 12.3, {}},
        {"goto NaN", [&] { mTimer->GotoTime(std::nan("")); }, 12.3, {}},
        {"goto before start", [&] { mTimer->GotoTime(-5.0); }, 12.3, {}},
        {"goto beyond end waits", [&] { mTimer->GotoTime(40.0); }, 12.3, {}},
        {"step forward", [&] { mTimer->StepForward(); }, 12.4, {}},
        {"step backward", [&] { mTimer->StepBackward(); }, 12.3, {}},
        {"goto the start, before the first recorded time", [&] { mTimer->GotoTime(-0.1); }, -0.1, {}},
        {"goto again from the start", [&] { mTimer->GotoTime(12.3); }, 12.3, {}},
        {"goto the first recorded time", [&] { mTimer->GotoTime(0.0); }, 0.0, {}},
        {"goto back", [&] { mTimer->GotoTime(12.3); }, 12.3, {}},
        {"to the end", [&] { mTimer->GotoEndOfData(); }, 30.0, {}},
        {"play at the end starts over", [&] { mTimer->Play(); }, -0.1, {"started"}},
        {"pause again", [&] { mTimer->Pause(); }, -0.1, {"paused"}},
        {"step back at the start", [&] { mTimer->StepBackward(); }, -0.1, {}},
        {"step forward from the start", [&] { mTimer->StepForward(); }, 0.0, {}},
        {"mute", [&] { mTimer->Mute(true); }, 0.0, {"volume 50 1"}},
        {"mute again", [&] { mTimer->Mute(true); }, 0.0, {}},
        {"same volume", [&] { mTimer->SetVolume(50.0); }, 0.0, {}},
        {"volume", [&] { mTimer->SetVolume(20.0); }, 0.0, {"volume 20 1"}},
        {"play to the end pauses", [&] { mTimer->Play(); mTimer->AddTimeValues(mNow += 60000); }, 30.0,
         {"started", "paused"}},
    };
    for (const Step &step : steps) {
        // Events of earlier steps are dropped, so the comparison sees only what this step raised.
        log.mEvents.clear();
        step.act();
        EXPECT_NEAR(mTimer->GetCurrentReplayTime(), step.time, 1e-9) << step.what;
        EXPECT_EQ(log.mEvents, step.events) << step.what;
    }
    // Read from the event and not from the timer, which shows that followers were also told about
    // the final time.
    EXPECT_NEAR(log.mLastTime, 30.0, 1e-9);
    EXPECT_FALSE(mTimer->IsPlaying());

    mTimer->SetReplayRepeat(true);
    mTimer->Play();
    // Playing from the end restarts at -0.1, and 60 s is more than the whole span, so this one
    // tick must reach the end. With repeat on, the time returns to the start and playing goes on.
    mTimer->AddTimeValues(mNow += 60000); // the end: back to the beginning, still playing
    EXPECT_TRUE(mTimer->IsPlaying());
    EXPECT_NEAR(mTimer->GetCurrentReplayTime(), -0.1, 1e-9);
    mTimer->StopDataReplay();
    EXPECT_FALSE(mTimer->IsReplaying());
    // Ending the replay also resets the speed to code 0, whose scale is 2^0 = 1.
    EXPECT_EQ(mTimer->GetReplaySpeed(), 0);
    EXPECT_EQ(mTimer->GetTimeScale(), 1.0);
}

// A master whose run begins 3 s before the data moves the replay start 3 s earlier and is told to
// play once the replay time reaches -3 s; its updates closer than 50 ms to the clock are ignored.
TEST_F(ZDataTimerTest, MasterWithTimeOffset) {
    RecordTimes(10.0);
    Follower video;
    video.mOffset = 3.0;
    Follower other;
    other.mStep = 0.01; // smaller step, but no offset: the first with an offset stays master
    mTimer->AddDataReplayTimeSyncAndControl(&video);
    mTimer->AddDataReplayTimeSyncAndControl(&other);
    EXPECT_EQ(mTimer->GetReplayTimeSyncAndControl(), &video);
    mTimer->StartDataReplay(kRunId, mTimer.get());
    ZDataValue start, end;
    mTimer->GetReplayTimeSpan(start, end);
    // The first recorded time 0, less the offset of 3.0, less one step of the master's 0.04.
    EXPECT_NEAR(start.GetNumber(), -3.04, 1e-9);
    EXPECT_TRUE(mTimer->GetHasVideoData());
    mTimer->Play();
    EXPECT_TRUE(video.mCommands.isEmpty()); // at -3.04 the video has nothing yet
    // These 40 ms bring the time from -3.04 to -3.00, exactly where the video's run begins.
    mTimer->AddTimeValues(mNow += 40);
    EXPECT_TRUE(video.mCommands.contains("play"));
    const double before = mTimer->GetCurrentReplayTime();
    // A difference of 0.03 s lies below the limit of 50 ms and leaves the clock alone, while the
    // 0.2 s sent afterwards sets it.
    ZData::ZDataReplayTimeUpdatedEventArgs close(ZDataValue(before + 0.03));
    video.ReplayTimeSyncEvent.Raise(video, close);
    EXPECT_NEAR(mTimer->GetCurrentReplayTime(), before, 1e-9);
    ZData::ZDataReplayTimeUpdatedEventArgs far(ZDataValue(before + 0.2));
    video.ReplayTimeSyncEvent.Raise(video, far);
    EXPECT_NEAR(mTimer->GetCurrentReplayTime(), before + 0.2, 1e-9);
    mTimer->StopDataReplay();
    // Removing the master hands its role to the remaining follower. Both are locals that are
    // destroyed before the timer, so both have to be removed, and no delegate of the timer may
    // stay on the video's event.
    mTimer->RemoveDataReplayTimeSyncAndControl(&video);
    EXPECT_EQ(mTimer->GetReplayTimeSyncAndControl(), &other);
    mTimer->RemoveDataReplayTimeSyncAndControl(&other);
    EXPECT_EQ(video.ReplayTimeSyncEvent.GetDelegateCount(), 0);
}

// A replay step from outside (a follower's, an entry of the run's "SampleRates") counts only as a
// usable period; others are passed over with a warning and the step stays 0.1 s.
TEST_F(ZDataTimerTest, ReplayStepsFromOutsideAreChecked) {
    RecordTimes(10.0);
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    ASSERT_NE(manager, nullptr);
    // The run needs its parameter set before sample rates can be stored for it below.
    manager->CreateRunParameterSet(kRunId);
    const double nan = std::nan("");
    const struct Case {
        const char *name;
        QVariantMap rates;
        bool follower;
        double step, offset;
        // The first recorded time is 0, so this is -(step + offset). With a NaN step and an offset
        // of 3.0 the step falls back to 0.1, which gives -3.1: the follower is still master, only
        // its step is passed over.
        double start; // of the replay span: one step (and the follower's offset) before the first time
        // A follower's step of exactly 0 means that it has none and is no reason to warn, unlike
        // NaN or a negative step.
        bool warned;
    } cases[] = {
        {"rates: the smallest", {{"a", 0.05}, {"b", 0.02}}, false, 0.0, 0.0, -0.02, false},
        {"rates: unusable entries passed over", {{"a", 0.05}, {"b", 0.0}, {"c", -1.0}, {"d", nan}, {"e", "x"}}, false,
         0.0, 0.0, -0.05, true},
        {"rates: none usable", {{"a", -0.02}}, false, 0.0, 0.0, -0.1, true},
        {"follower's step", {}, true, 0.04, 0.0, -0.04, false},
        {"follower without a step", {}, true, 0.0, 0.0, -0.1, false},
        {"follower's step NaN", {}, true, nan, 0.0, -0.1, true},
        {"follower's step negative", {}, true, -0.04, 0.0, -0.1, true},
        {"master by its offset, step NaN", {}, true, nan, 3.0, -3.1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariant rates(c.rates);
        // Written for every case, even with an empty map, so the rates of the case before do not
        // decide the step of this one.
        ASSERT_EQ(manager->_SetRunParameterValue(kRunId, ZData::DataParameter::SampleRates, rates, true), 0);
        Follower follower;
        follower.mStep = c.step;
        follower.mOffset = c.offset;
        // Created after the rates are stored, so the captured texts come from adding the follower
        // and from starting the replay.
        MessageCapture messages;
        if (c.follower)
            mTimer->AddDataReplayTimeSyncAndControl(&follower);
        mTimer->StartDataReplay(kRunId, mTimer.get());
        ZDataValue start, end;
        mTimer->GetReplayTimeSpan(start, end);
        EXPECT_NEAR(start.GetNumber(), c.start, 1e-9);
        EXPECT_EQ(messages.Texts().join('\n').contains(QStringLiteral("refused")), c.warned);
        // The follower is destroyed at the end of this round, so the replay has to end and the
        // follower has to be removed before that.
        mTimer->StopDataReplay();
        if (c.follower)
            mTimer->RemoveDataReplayTimeSyncAndControl(&follower);
    }
}
