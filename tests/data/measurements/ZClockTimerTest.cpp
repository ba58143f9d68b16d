/*
 * Drives the clock measurement with a settable time in place of the system's, so ticks, late ticks
 * and backward moves give exact results. Tests start a run, move the time or set the clock's
 * value, then check the size and last value of the run's set and the tick the clock remembers.
 * Others cover the timer interval, refused periods, sets created without a run, and saving and
 * reopening the period. Periods and stored values are in seconds, ticks in milliseconds.
 */
#include "data/measurements/ZClockTimerMeasurement.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/storage/ZDataSet.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <cmath>
#include <limits>

namespace {

using Mode = ZData::RecordingMode::Enum;
constexpr auto kRun = ZData::DataParameter::DataGroup::Enum(1);
const ExperimentUID kClockId(0xc10c, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
const ExperimentUID kRunId(0x71, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);

class ZClockTimerTest : public StartedRepositoryTest {
protected:
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        // The lambda reads mNow at each call, so a test moves the clock's time by assigning to it.
        mClock.SetNowSource([this] { return mNow; });
    }
    // A run's set is found under the run ID that was given to StartCollectingData.
    ZDataSet *Run() const { return mClock.GetDataSet(kRunId); }
    double Last() const { return mClock.GetLastStoredTimeValue().GetNumber(); }

    // Declared before mClock, so it is destroyed after it and the time source never reads a dead
    // member.
    qint64 mNow = 1000000;
    ZClockTimerMeasurement mClock{kClockId, true, false};
};

} // namespace

TEST(ZClockTimerBase, TimerIntervalPerPeriod) {
    const struct {
        double period;
        // Milliseconds, rounded to the nearest and at least 50: 0.0505 s is 50.5 ms and gives 51,
        // 1/3 s gives 333. A period that cannot be used, such as zero, a negative, NaN, infinity
        // or 2.0e6, also gives 50.
        int interval;
    } cases[] = {{0.1, 100},    {0.01, 50},   {0.0004, 50},         {0.05, 50},       {0.0505, 51},
                 {0.2505, 251}, {1.0 / 3, 333}, {1.0e6, 1000000000}, {2.0e6, 50},      {0.0, 50},
                 {-0.2, 50},    {std::nan(""), 50}, {std::numeric_limits<double>::infinity(), 50}};
    for (const auto &c : cases)
        EXPECT_EQ(ZClockTimerBase::TimerInterval(c.period), c.interval) << c.period;
}

TEST_F(ZClockTimerTest, RefusedPeriodsKeepTheOldOne) {
    ASSERT_TRUE(mClock.SetSamplePeriod(0.25));
    MessageCapture messages;
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 2.0e6}) {
        EXPECT_FALSE(mClock.SetSamplePeriod(bad)) << bad;
        EXPECT_EQ(mClock.GetSamplePeriod(), 0.25);
    }
    // One warning for each of the five refused values.
    EXPECT_EQ(messages.Texts().filter("refused period").size(), 5);
}

// Ticks at given times after the start, period 0.1: the set grows by whole periods, the remainder
// waits for the next tick.
TEST_F(ZClockTimerTest, TicksAddWholePeriods) {
    mClock.StartCollectingData(kRunId, kRun, 1, Mode::Continuous, 0.0, false, ZData::MaxTimeValue, true);
    ASSERT_NE(Run(), nullptr);
    EXPECT_EQ(mClock.GetTimerInterval(), 100);
    // The last tick starts one interval before now, which is why the first full tick stores the
    // start time as well as the time one period later.
    EXPECT_EQ(mClock.GetLastTick(), mNow - 100);
    const qint64 start = mNow;
    const struct {
        qint64 at; // ms after the start
        unsigned size;
        double last;
        // Advances by whole periods and not to the time of the call. At 350 the last tick was 100,
        // so 250 ms have passed: two periods are added, the tick becomes 300, and the 50 ms left
        // count towards the call at 400.
        qint64 tick; // last tick, ms after the start
    } ticks[] = {
        {-50, 0, 0.0, -100},  // below a period: nothing
        {100, 2, 0.1, 100},   // the first tick stores the first time and one period later
        {350, 4, 0.3, 300},   // 250 ms: two periods, 50 ms left over
        {400, 5, 0.4, 400},   // the remainder and 50 ms more
        {1400, 15, 1.4, 1400} // a late tick catches up
    };
    for (const auto &t : ticks) {
        mNow = start + t.at;
        mClock.AddTimeValues(mNow);
        EXPECT_EQ(Run()->GetDataSizeFullAccess(), t.size) << t.at;
        // Before the first value is stored there is no last value to compare.
        if (t.size > 0) {
            EXPECT_NEAR(Last(), t.last, 1e-9) << t.at;
        }
        EXPECT_EQ(mClock.GetLastTick(), start + t.tick) << t.at;
    }
    // A clock far in the future neither overflows nor fills memory: the interval storage only moves its end.
    mClock.AddTimeValues(std::numeric_limits<qint64>::max());
    EXPECT_TRUE(std::isfinite(Last()));
    mClock.StopCollectingData(ZData::MaxTimeValue);
    EXPECT_EQ(mClock.GetCurrentDataSet(), nullptr);
    EXPECT_FALSE(mClock.IsTimerActive());
}

TEST_F(ZClockTimerTest, MovingTheClockBackwardWaitsOrCuts) {
    mClock.StartCollectingData(kRunId, kRun, 1, Mode::Continuous, 0.0, false, ZData::MaxTimeValue, true);
    // Moves the end of the data to 2 s directly, while mNow stands still.
    mClock.SetCurrentTimeValue(ZDataValue(2.0), false);
    EXPECT_NEAR(Last(), 2.0, 1e-9);
    const unsigned size = Run()->GetDataSizeFullAccess();
    mClock.SetCurrentTimeValue(ZDataValue(1.5), false); // outside replay: the clock waits 500 ms
    EXPECT_EQ(Run()->GetDataSizeFullAccess(), size);
    // The last tick is put 2.0 - 1.5 = 0.5 s into the future, so no period has elapsed until the
    // real time catches up with the data.
    EXPECT_EQ(mClock.GetLastTick(), mNow + 500);
    // NaN is ignored and leaves the stored times as they are.
    mClock.SetCurrentTimeValue(ZDataValue(std::nan("")), false);
    EXPECT_NEAR(Last(), 2.0, 1e-9);
    mClock.SetCurrentTimeValue(ZDataValue(1.5), true); // replaying: the later times go
    EXPECT_NEAR(Last(), 1.5, 1e-9);
    // The last tick is back at the present, so the 500 ms wait set above is gone.
    EXPECT_EQ(mClock.GetLastTick(), mNow);
}

TEST_F(ZClockTimerTest, RunsAndOwnSets) {
    ExperimentUID id;
    mClock.CreateDataSet(id, "Set %1");
    EXPECT_TRUE(id.IsNull()); // tracks runs: no sets of its own

    // The first flag is off, so this clock does not track runs: starting one gives it no current
    // set, and its sets come from CreateDataSet.
    ZClockTimerMeasurement own(ExperimentUID(0xc10d, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), false, true);
    own.StartCollectingData(kRunId, kRun, 1, Mode::Continuous, 0.0, false, ZData::MaxTimeValue, true);
    EXPECT_EQ(own.GetCurrentDataSet(), nullptr);
    ASSERT_TRUE(own.SetSamplePeriod(0.5));
    own.CreateDataSet(id, "Set %1", 10.0);
    ZDataSet *set = own.GetDataSet(id);
    ASSERT_NE(set, nullptr);
    // The %1 in the name was replaced by the group number, which then moved on to 2.
    EXPECT_EQ(set->GetName(), "Set 1");
    EXPECT_EQ(own.GetNextGroupNumber(), 2u);
    // Both ends count: 10 / 0.5 + 1 = 21 values.
    EXPECT_EQ(set->GetDataSizeFullAccess(), 21u);
    ASSERT_TRUE(own.SetSamplePeriod(1.0));
    // Looked up again by ID, so the check does not rely on the old pointer surviving the change of
    // period.
    set = own.GetDataSet(id);
    EXPECT_EQ(set->GetDataSizeFullAccess(), 11u); // still ends at 10
    ZDataValue last;
    ASSERT_EQ(set->GetDataAtIndexFullAccess(10, last), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(last.GetNumber(), 10.0);
    EXPECT_DOUBLE_EQ(own.GetResolution(), ZData::MaxMeasurementResolution);

    // A run in pre-start previews, and keeping starts at the nearest sample time, also before 0.
    mClock.StartCollectingData(kRunId, kRun, 1, Mode::PreStart, 0.0, false, ZData::MaxTimeValue, true);
    EXPECT_TRUE(Run()->GetPreviewFlag());
    EXPECT_TRUE(mClock._IsPreviewing());
    mClock.SetCurrentTimeValue(ZDataValue(3.0), false);
    mClock.StartKeepingData(-0.25, 0.0, Mode::PreStart, ZData::MaxTimeValue);
    // -0.25 lies halfway between the samples at -0.2 and -0.3; the earlier one is taken, and the
    // offset is its distance to zero, hence positive.
    EXPECT_NEAR(Run()->GetTimeZeroOffset(), 0.3, 1e-9);
}

// Python's xml.etree reads the saved period exactly; documents with whole milliseconds still open,
// unusable periods are refused.
TEST_F(ZClockTimerTest, PeriodInDocuments) {
    QDomDocument document;
    QDomElement root = document.createElement("Clocks");
    document.appendChild(root);
    const double periods[] = {0.1, 0.02, 1.0 / 3};
    QStringList expected;
    for (double period : periods) {
        ZClockTimerMeasurement clock(kClockId, false, false);
        ASSERT_TRUE(clock.SetSamplePeriod(period));
        QDomElement element = document.createElement("DataSource");
        clock.Save(element);
        root.appendChild(element);
        // Seventeen significant digits are enough to restore any double exactly, which 1/3 needs.
        // The order matches that of the elements, since the script pairs the two by position.
        expected << QString::number(period, 'g', 17);

        // Built without arguments, so the values checked below come from the element or from the
        // defaults.
        ZClockTimerMeasurement reopened;
        reopened.Open(element);
        EXPECT_EQ(reopened.GetSamplePeriod(), period);
        EXPECT_FALSE(reopened.DataSetsTrackRuns());
        EXPECT_EQ(reopened.GetNextGroupNumber(), 1u);
    }
    const QString script = QStringLiteral(R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.argv[1])
for e, want in zip(root, sys.argv[2:]):
    print(e.get('PeriodIsDouble'), float(e.get('Period')) == float(want))
)PY");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, QStringList{document.toString()} + expected)) << out.constData();
    EXPECT_EQ(out.trimmed().toStdString(), "TRUE True\nTRUE True\nTRUE True");

    const struct {
        const char *isDouble;
        const char *period;
        // Without the flag the period is in whole milliseconds, so "250" opens as 0.25; with
        // "TRUE" it is in seconds. Unusable text, such as 1e400, which exceeds a double, leaves
        // the default of 0.1.
        double opened;
    } documents[] = {{nullptr, "250", 0.25},    {nullptr, "125", 0.125},   {"TRUE", "0.5", 0.5},
                     {"TRUE", "0", 0.1},        {"TRUE", "-2", 0.1},     {"TRUE", "nan", 0.1},
                     {"TRUE", "pages", 0.1},    {"TRUE", "1e400", 0.1},  {nullptr, "-5", 0.1},
                     {nullptr, "0", 0.1},       {nullptr, "18446744073709551615", 0.1}};
    for (const auto &d : documents) {
        QDomElement element = document.createElement("DataSource");
        // Saving a real clock first gives a complete element, so the rows differ in the two period
        // attributes alone.
        ZClockTimerMeasurement(kClockId, true, false).Save(element);
        element.removeAttribute("PeriodIsDouble");
        if (d.isDouble)
            element.setAttribute("PeriodIsDouble", d.isDouble);
        element.setAttribute("Period", d.period);
        ZClockTimerMeasurement opened(kClockId, true, false);
        MessageCapture messages;
        opened.Open(element);
        EXPECT_EQ(opened.GetSamplePeriod(), d.opened) << d.period;
        // An expected 0.1 doubles as the mark of a refused row, so a row with a valid period of
        // 0.1 would wrongly demand a warning here.
        EXPECT_EQ(messages.Texts().filter("refused period").size(), d.opened == 0.1 ? 1 : 0) << d.period;
    }
}
