/*
 * Checks how a ZDataSet holds preview values, turns them into kept ones and hides rows during a
 * replay. Device points go in through Deliver, which calls OnNewData directly, and a
 * DataSetRecorder collects the change events the set raises. A recorder is made or cleared shortly
 * before the step under test, so the expected lists hold that step's events alone. A keep drops
 * the preview points that lie before the start less the lead time and re-bases the rest so that
 * the start becomes 0. The replay tests move a FakeReplayControl and check how many rows stay
 * visible.
 */
#include "data/storage/ZDataSet.h"

#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/DataSetTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

using Action = ZData::DataValueChangeAction::Enum;

class ZDataSetPreviewTest : public DataSetTest {
protected:
    // A collecting set whose device points (t, 10 t) from `from` to `to` arrived as preview values.
    std::unique_ptr<ZDataSet> MakePreviewSet(double from, double to) {
        std::unique_ptr<ZDataSet> set = MakeSet();
        // The flag has to be set before the delivery, because it makes the arriving points preview
        // values.
        set->SetPreviewFlag(true);
        Deliver(*set, from, to);
        return set;
    }

    // Both ends are included: 0 to 3 gives four points. The 1e-12 keeps the last point when
    // repeated adding of the step lands a little above `to`. With `to` below `from` nothing is
    // delivered, and OnNewData is not called.
    static void Deliver(ZDataSet &set, double from, double to, double step = 1.0) {
        std::vector<ZPointEx<double>> points;
        for (double t = from; t <= to + 1e-12; t += step)
            points.push_back(ZPointEx<double>(t, 10.0 * t));
        if (points.empty())
            return;
        Quorv::ZNewDataEventArgs args(points.data(), static_cast<qint32>(points.size()));
        Quorv::IDataStreamProvider provider;
        set.OnNewData(provider, args);
    }

    // Looks at the dependent value of each row only, so a preview attribute left on a time alone
    // would not be counted here.
    static int PreviewCount(const ZDataSet &set) {
        int count = 0;
        for (const Point &p : ReadPoints(set))
            count += p.mY.HasAttributes(kPreview) ? 1 : 0;
        return count;
    }

    // Expected event for a change to preview data. It differs from a plain ChangeOf by the fourth
    // argument; the deletion caused by a stop time is expected without it. `switching` marks the
    // change from preview to kept data, while keeping a single current value is announced without
    // that mark.
    static Change Live(quint32 begin, quint32 end, Action action, bool switching = false) {
        Change c = ChangeOf(begin, end, action, true);
        c.mSwitching = switching;
        return c;
    }

    static Change Replay(quint32 begin, quint32 end, Action action) {
        Change c = ChangeOf(begin, end, action);
        c.mReplay = true;
        return c;
    }
};

} // namespace

TEST_F(ZDataSetPreviewTest, StartKeepingAllData) {
    struct Case {
        const char *name;
        double keepStart, leadTime, reached;
        std::vector<double> keptXs;
        std::vector<Change> events;
    };
    // In the first case the start 5 less the lead time 1 gives 4, so the points 4 to 10 stay and
    // become -1 to 5: seven rows, hence the event 0 to 6. With lead time 6 the limit is -1, and
    // all eleven points stay. With start 2.5 the first kept point is 3, stored as 0.5. The grid
    // case keeps the point at 3 although the start lies 4e-11 above it.
    const Case cases[] = {
        {"lead time before the start", 5.0, 1.0, 10.0, Range(-1, 5), {Live(0, 6, Action::Modified, true)}},
        {"lead time past the start keeps all", 5.0, 6.0, 10.0, Range(-5, 5), {Live(0, 10, Action::Modified, true)}},
        {"between samples", 2.5, 0.0, 10.0, Range(0.5, 7.5), {Live(0, 7, Action::Modified, true)}},
        {"start 0 keeps the times", 0.0, 0.0, 4.0, Range(0, 4), {Live(0, 4, Action::Modified, true)}},
        {"start on the tolerance grid", 3.00000000004, 0.0, 5.0, Range(0, 2), {Live(0, 2, Action::Modified, true)}},
        {"not reached yet", 5.0, 1.0, 3.0, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZDataSet> set = MakePreviewSet(0.0, c.reached);
        DataSetRecorder recorder(*set);
        set->StartKeepingAllData(c.keepStart, c.leadTime);
        EXPECT_EQ(recorder.Changes(), c.events);
        // An empty list marks the case where the data have not reached the start: the keep stays
        // pending, no event is raised and every point is still a preview value.
        if (c.keptXs.empty()) {
            EXPECT_TRUE(set->IsKeepPending());
            EXPECT_TRUE(set->GetPreviewFlag());
            EXPECT_EQ(PreviewCount(*set), int(set->GetDataSizeFullAccess()));
            continue;
        }
        EXPECT_FALSE(set->IsKeepPending());
        EXPECT_FALSE(set->GetPreviewFlag());
        const std::vector<double> xs = ReadXs(*set);
        ASSERT_EQ(xs.size(), c.keptXs.size());
        for (std::size_t i = 0; i < xs.size(); ++i)
            EXPECT_NEAR(xs[i], c.keptXs[i], 1e-9) << i;
        EXPECT_EQ(PreviewCount(*set), 0);
        // Points after the switch arrive kept and re-based.
        Deliver(*set, c.reached + 1.0, c.reached + 1.0);
        // The set adds its time-zero offset to each newly delivered time, so new rows continue the
        // re-based axis. In the first case device time 11 has to be stored as 6.
        EXPECT_NEAR(ReadXs(*set).back(), c.reached + 1.0 + set->GetTimeZeroOffset(), 1e-9);
        EXPECT_EQ(PreviewCount(*set), 0);
    }
}

TEST_F(ZDataSetPreviewTest, KeepWaitsForTheDataAndAppliesThePendingStopTime) {
    std::unique_ptr<ZDataSet> set = MakePreviewSet(0.0, 3.0);
    set->StartKeepingAllData(5.0, 1.0);
    set->SetStopTime(3.0); // while the keep waits: applies from the keep on
    // A stop time of 3 set now must not cut anything, nor notify the container, as the stored
    // times are not re-based yet.
    EXPECT_EQ(set->GetDataSizeFullAccess(), 4u);
    EXPECT_EQ(mContainer.mStopTimeNotices, 0);

    Deliver(*set, 4.0, 10.0);
    // Delivering the missing points does not finish the keep by itself; that takes a pass of the
    // event loop. The recorder can therefore still be attached before the switch.
    EXPECT_TRUE(set->IsKeepPending());
    DataSetRecorder recorder(*set);
    // The timer retries at every pass of the event loop.
    for (int i = 0; i < 100 && set->IsKeepPending(); ++i)
        QCoreApplication::processEvents();
    // The loop above gives up after 100 passes, so a keep that never finishes fails here instead
    // of hanging the test.
    ASSERT_FALSE(set->IsKeepPending());
    // The points 4 to 10 are kept as -1 to 5. The stop time 3 is compared with these re-based
    // times, so rows 5 and 6, at times 4 and 5, are deleted afterwards.
    EXPECT_EQ(ReadXs(*set), Range(-1, 3));
    EXPECT_EQ(ReadYs(*set), Range(40, 80, 10));
    EXPECT_EQ(set->GetStopTimeValue(), 3.0);
    // Listeners hear of the keep before the stop time cuts the kept values.
    EXPECT_EQ(recorder.Changes(), (std::vector<Change>{Live(0, 6, Action::Modified, true), ChangeOf(5, 6, Action::Deleted)}));
}

TEST_F(ZDataSetPreviewTest, TimeMeasurementsShiftTheirValuesToo) {
    TestMeasurement time{ExperimentUID(), ZData::DataSourceType::Time};
    time.SetGenericMeasurementType(ZData::GenericMeasurementType::Time);
    mContainer.mMeasurement = &time;
    std::unique_ptr<ZDataSet> set = MakePreviewSet(0.0, 4.0);
    set->StartKeepingAllData(2.0, 0.0);
    EXPECT_EQ(ReadXs(*set), Range(0, 2));
    // The values of a time measurement are times themselves and move with the axis: the start 2 is
    // taken off 20, 30 and 40.
    EXPECT_EQ(ReadYs(*set), (std::vector<double>{18, 28, 38}));
    // The measurement is a local of this test while the container belongs to the fixture, so the
    // pointer must not outlive it.
    mContainer.mMeasurement = nullptr;
}

TEST_F(ZDataSetPreviewTest, KeepCurrentPreviewValue) {
    std::unique_ptr<ZDataSet> set = MakeSet();
    Fill(*set, 0, 3);
    set->SetPreviewFlag(true);
    Deliver(*set, 3.0, 12.0);
    ASSERT_EQ(PreviewCount(*set), 10);
    DataSetRecorder recorder(*set);
    // The time goes in with the preview attribute to show that the call removes it from the
    // caller's value as well.
    ZDataValue x = Number(3.0, kPreview);
    ASSERT_EQ(set->KeepCurrentPreviewValue(3, x), ZData::DataError::NoError);
    EXPECT_FALSE(x.HasAttributes(kPreview));
    EXPECT_EQ(ReadXs(*set), Range(0, 3));
    // The ten preview rows shrink to one: the newest value, 120, is stored at the given time 3.
    EXPECT_EQ(ReadYs(*set), (std::vector<double>{0, 10, 20, 120}));
    EXPECT_EQ(PreviewCount(*set), 0);
    EXPECT_EQ(recorder.Changes(), std::vector<Change>{Live(3, 12, Action::Modified)});
    // The latest preview value can still be read after the keep and has its preview attribute,
    // although no stored row does.
    ZDataValue current;
    ASSERT_EQ(set->GetCurrentPreviewDataValue(current), ZData::DataError::NoError);
    EXPECT_EQ(current.GetNumber(), 120.0);
    EXPECT_TRUE(current.HasAttributes(kPreview));

    // Device points at or before the kept time are not taken any more.
    Deliver(*set, 2.0, 5.0);
    EXPECT_EQ(ReadXs(*set), Range(0, 5));

    std::unique_ptr<ZDataSet> empty = MakeSet();
    EXPECT_EQ(empty->KeepCurrentPreviewValue(0, x), ZData::DataError::InvalidIndex);
}

TEST_F(ZDataSetPreviewTest, DeleteAndClearPreviewData) {
    std::unique_ptr<ZDataSet> set = MakeSet();
    Fill(*set, 0, 2);
    set->SetPreviewFlag(true);
    Deliver(*set, 2.0, 5.0);
    // The data end at 5, so a keep from 50 on stays pending until the deletion below cancels it.
    set->StartKeepingAllData(50.0, 0.0);
    DataSetRecorder recorder(*set);
    set->DeleteAllPreviewData();
    EXPECT_FALSE(set->IsKeepPending());
    EXPECT_EQ(ReadXs(*set), Range(0, 1));
    EXPECT_EQ(recorder.Changes(), std::vector<Change>{Live(2, 5, Action::Deleted)});
    recorder.Clear();
    set->DeleteAllPreviewData();
    EXPECT_TRUE(recorder.Changes().empty());

    Deliver(*set, 2.0, 3.0);
    recorder.Clear();
    mContainer.mSwitching = true;
    set->ClearAllPreviewAttributes();
    EXPECT_EQ(PreviewCount(*set), 0);
    set->ClearAllPreviewAttributes(); // nothing left: the switch is still announced
    mContainer.mSwitching = false;
    // With nothing to clear and no switch under way, this call raises no event, which is why two
    // events are expected from three calls.
    set->ClearAllPreviewAttributes();
    EXPECT_EQ(recorder.Changes(), (std::vector<Change>{Live(2, 3, Action::Attribute_Preview, true),
                                                       Live(kNone, kNone, Action::Attribute_Preview, true)}));
}

TEST_F(ZDataSetPreviewTest, ReplayMovesTheVisibleEnd) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(10);
    FakeReplayControl control;
    set->StartDataReplay(&control);
    EXPECT_TRUE(set->IsReplayActive());
    EXPECT_TRUE(set->GetSecondCollectionFlag());
    EXPECT_EQ(set->GetDataSize(), 10u);
    DataSetRecorder recorder(*set);
    struct Move {
        double time;
        unsigned size;
        std::vector<Change> events;
    };
    // The moves build on each other. Time 4.5 shows rows 0 to 4, so rows 5 to 9 are reported as
    // deleted; going on to 7.0 includes the sample at exactly 7 and appends rows 5 to 7. A move
    // that passes no sample raises no event. The stored data stay at 10 rows throughout.
    const Move moves[] = {
        {4.5, 5, {Replay(5, 9, Action::Deleted)}},
        {7.0, 8, {Replay(5, 7, Action::Appended)}},
        {7.0000000001, 8, {}},
        {-1.0, 0, {Replay(0, 7, Action::Deleted)}},
        {-2.0, 0, {}},
        {0.0, 1, {Replay(0, 0, Action::Appended)}},
        {20.0, 10, {Replay(1, 9, Action::Appended)}},
        {3.0, 4, {Replay(4, 9, Action::Deleted)}},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(m.time);
        recorder.Clear();
        control.GotoTime(m.time);
        EXPECT_EQ(set->GetDataSize(), m.size);
        EXPECT_EQ(set->GetDataSizeFullAccess(), 10u);
        EXPECT_EQ(recorder.Changes(), m.events);
    }
    // An edit keeps the limit at the replay time.
    ASSERT_EQ(set->InsertDataAtIndex(0, Number(-0.5), Number(1.0)), ZData::DataError::NoError);
    // The replay time is still 3.0, so the visible rows are now -0.5, 0, 1, 2 and 3.
    EXPECT_EQ(set->GetDataSize(), 5u);

    recorder.Clear();
    set->StopDataReplay();
    EXPECT_FALSE(set->IsReplayActive());
    EXPECT_EQ(set->GetDataSize(), 11u);
    // Stopping reports the six rows that were hidden as appended; a second stop has nothing to
    // report.
    EXPECT_EQ(recorder.Changes(), std::vector<Change>{Replay(5, 10, Action::Appended)});
    recorder.Clear();
    control.GotoTime(1.0); // no longer followed
    set->StopDataReplay();
    EXPECT_TRUE(recorder.Changes().empty());

    // Only time-based sets replay.
    std::unique_ptr<ZDataSet> indexed = MakeSet(ZData::IndependentVariableType::Index);
    indexed->StartDataReplay(&control);
    EXPECT_FALSE(indexed->IsReplayActive());
}

TEST_F(ZDataSetPreviewTest, UpdateReplayTimeAsksTheControl) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(10);
    FakeReplayControl control;
    set->StartDataReplay(&control);
    // Writing the field directly raises no event, so the set learns of the new time only when
    // UpdateReplayTime asks for it.
    control.mTime = 2.0; // moved without an event
    set->UpdateReplayTime();
    EXPECT_EQ(set->GetDataSize(), 3u);
    EXPECT_EQ(set->GetReplayDataSize(), 3u);
}
