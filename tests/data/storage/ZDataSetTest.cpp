/*
 * Exercises a ZDataSet from outside: data goes in through provider events or direct calls, then
 * the reads, return codes and recorded events are compared with exact expectations. The stream
 * fixture wires one set to a provider and a recorder, so raising NewData drives the set the way a
 * device would, and burst events around it mark frames. Other tests build sets on the plain
 * fixture and work on segments, storage replacement, copies, interval storage, identity and names.
 * The sets share mContainer as their owner; tests set its fields to steer a set and read its
 * notice counter to see what the set reported back. The run tests also need the parameter manager
 * running, because a run's name and times are read from there.
 */
#include "data/storage/ZDataSet.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataSymbol.h"
#include "data/core/ZDataToken.h"
#include "data/storage/DataSetTestSupport.h"

#include <QDateTime>

using namespace ZData::DataError;
using ZData::DataValueChangeAction::Appended;
using ZData::DataValueChangeAction::Deleted;
using ZData::DataValueChangeAction::Modified;

namespace {

// Points (t, 100 + t) for the given times.
std::vector<ZPointEx<double>> Block(const std::vector<double> &times) {
    std::vector<ZPointEx<double>> points;
    for (double t : times)
        points.emplace_back(t, 100.0 + t);
    return points;
}

// The points are taken by value so that the buffer behind the raw pointer in args stays alive
// until Raise returns. An empty vector gives a count of 0.
void Deliver(Quorv::IDataStreamProvider &provider, std::vector<ZPointEx<double>> points) {
    Quorv::ZNewDataEventArgs args(points.data(), static_cast<qint32>(points.size()));
    provider.NewData.Raise(provider, args);
}

class ZDataSetStreamTest : public DataSetTest {
protected:
    // The recorder is built last because it watches the set that the line before it produced. One
    // test calls this again to begin each case with a new set and recorder on the same provider.
    void SetUp() override {
        DataSetTest::SetUp();
        mSet = MakeSet();
        mSet->ConnectToProvider(&mProvider);
        mRecorder = std::make_unique<DataSetRecorder>(*mSet);
    }

    // Order matters here: the start event opens a frame, the block lands in it, and the done event
    // makes it the completed buffer. Tests that need a half-filled frame raise the start event
    // themselves and leave out the last step.
    void Burst(const std::vector<double> &times) {
        Quorv::MeasurementEventArgs args(nullptr);
        mProvider.BurstStarted.Raise(mHardware, args);
        Deliver(mProvider, Block(times));
        mProvider.BurstDone.Raise(mHardware, args);
    }

    // Members are destroyed in reverse order, so the recorder goes before the set it watches, and
    // the set before the provider it is connected to.
    Quorv::IDataStreamProvider mProvider;
    FakeHardware mHardware;
    std::unique_ptr<ZDataSet> mSet;
    std::unique_ptr<DataSetRecorder> mRecorder;
};

} // namespace

TEST_F(ZDataSetStreamTest, BlocksAppendBothColumnsAndAnnounceExactlyTheNewPoints) {
    Deliver(mProvider, Block({0.0, 0.5, 1.0}));
    Deliver(mProvider, Block({1.5, 2.0}));
    EXPECT_TRUE(NumbersAre(ReadXs(*mSet), {0.0, 0.5, 1.0, 1.5, 2.0}));
    EXPECT_TRUE(NumbersAre(ReadYs(*mSet), {100.0, 100.5, 101.0, 101.5, 102.0}));
    // Ranges are inclusive stored indexes counted over the whole set, not per block: the first
    // block of three is 0 to 2, so the next block of two is 3 to 4.
    EXPECT_EQ(mRecorder->Changes(),
              (std::vector<Change>{ChangeOf(0, 2, Appended, true), ChangeOf(3, 4, Appended, true)}));
    // No stop time was set, so the owner has nothing to be told.
    EXPECT_EQ(mContainer.mStopTimeNotices, 0);
}

TEST_F(ZDataSetStreamTest, StopTimeCutsBlocks) {
    // The notices field is the count after the first block alone; the later block in the loop is
    // checked separately.
    struct Case {
        const char *name;
        double stop;
        std::vector<double> times;
        std::vector<double> kept;
        int notices;
    };
    // In the second case 2.0 + 5e-10 lies past the stop time but inside the 1e-9 tolerance, so it
    // is kept, with its time stored unrounded, while 2.5 is cut. In the last case no point
    // survives, yet the owner is still told once that the stop time was reached.
    const Case cases[] = {
        {"spanning block keeps the points up to the stop time",
         2.0,
         {1.0, 1.5, 2.0, 2.5, 3.0},
         {1.0, 1.5, 2.0},
         1},
        {"a point within 1e-9 of the stop time counts as on it",
         2.0,
         {1.5, 2.0 + 5e-10, 2.5},
         {1.5, 2.0 + 5e-10},
         1},
        {"a block before the stop time is kept whole", 5.0, {1.0, 2.0}, {1.0, 2.0}, 0},
        {"a block after the stop time is dropped", 0.5, {1.0, 2.0}, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case an empty set with a new recorder, so that indexes start from 0 again.
        SetUp();
        mSet->SetStopTime(c.stop);
        Deliver(mProvider, Block(c.times));
        EXPECT_TRUE(NumbersAre(ReadXs(*mSet), c.kept));
        EXPECT_EQ(mContainer.mStopTimeNotices, c.notices);
        // With nothing kept there must be no event at all. The case is split off because
        // unsigned(0) - 1 would wrap round to a huge last index.
        if (c.kept.empty())
            EXPECT_TRUE(mRecorder->Changes().empty());
        else
            EXPECT_EQ(mRecorder->Changes(),
                      (std::vector<Change>{ChangeOf(0, unsigned(c.kept.size()) - 1, Appended, true)}));
        // A further block past the stop time adds nothing and tells the owner at most once.
        Deliver(mProvider, Block({c.stop + 0.5, c.stop + 1.0}));
        EXPECT_EQ(mSet->GetDataSize(), c.kept.size());
        // Exactly one in each case: where the first block already reached the stop time, this
        // block must not tell the owner again; where it ended early (stop 5.0, last point 2.0),
        // the point at 5.5 brings the first notice.
        EXPECT_EQ(mContainer.mStopTimeNotices, 1);
        // Reset by hand so that the next case counts from 0.
        mContainer.mStopTimeNotices = 0;
    }
}

TEST_F(ZDataSetStreamTest, TimeZeroOffsetBoundsDeviceTimesButStoresThemRaw) {
    mSet->SetTimeZeroOffset(1.0); // device time 1 is the run's time 0
    mSet->SetStopTime(2.0);
    // The stop time is in run time and the points are in device time, so the limit is 2.0 + 1.0 =
    // 3.0. The point at 3.0 is on the limit and stays, 3.5 goes, and the stored times are not
    // shifted by the offset.
    Deliver(mProvider, Block({2.5, 3.0, 3.5}));
    EXPECT_TRUE(NumbersAre(ReadXs(*mSet), {2.5, 3.0}));
    EXPECT_EQ(mContainer.mStopTimeNotices, 1);
}

TEST_F(ZDataSetStreamTest, PreviewPointsCarryThePreviewAttribute) {
    mSet->SetPreviewFlag(true);
    Deliver(mProvider, Block({0.0, 1.0}));
    // Both columns must carry the mark, the times as well as the values.
    for (const Point &p : ReadPoints(*mSet)) {
        EXPECT_TRUE(p.mY.HasAttributes(ZData::DataValueAttribute::Preview));
        EXPECT_TRUE(p.mX.HasAttributes(ZData::DataValueAttribute::Preview));
    }
    unsigned size = 0;
    unsigned kept = 0;
    mSet->GetPreviewDataInfo(size, kept);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(kept, 0u);
    // The current preview value is the value of the latest point: time 1.0 gives 100 + 1 = 101.
    ZDataValue current;
    EXPECT_EQ(mSet->GetCurrentPreviewDataValue(current), NoError);
    EXPECT_EQ(current.GetNumber(), 101.0);

    // The flag applies to points that arrive after it changes, so the third point, at index 2,
    // must come in unmarked.
    mSet->SetPreviewFlag(false);
    Deliver(mProvider, Block({2.0}));
    ZDataValue last;
    ASSERT_EQ(mSet->GetDataAtIndex(2, last), NoError);
    EXPECT_FALSE(last.HasAttributes(ZData::DataValueAttribute::Preview));
    // The last value is kept, and no preview value was set aside.
    EXPECT_EQ(mSet->GetCurrentPreviewDataValue(current), ValueNotFound);
}

TEST_F(ZDataSetStreamTest, GarbageBlocksAddNothingAndBreakNothing) {
    Deliver(mProvider, {});
    // A count of 5 with no buffer behind it: the handler has to check the pointer before it reads
    // any point.
    Quorv::ZNewDataEventArgs nothing(nullptr, 5);
    mProvider.NewData.Raise(mProvider, nothing);
    std::vector<ZPointEx<double>> points = Block({0.0, 1.0});
    // Here the pointer is good and the count is negative. Taken as unsigned, -3 would become an
    // enormous length, so it must be refused before it is used as a size.
    Quorv::ZNewDataEventArgs negative(points.data(), -3);
    mProvider.NewData.Raise(mProvider, negative);
    EXPECT_EQ(mSet->GetDataSize(), 0u);
    EXPECT_TRUE(mRecorder->Changes().empty());

    // A point without a time is dropped; its neighbours keep their places.
    Deliver(mProvider, Block({0.0, std::nan(""), 2.0}));
    // Three points were delivered and two stored, so the announced range is 0 to 1: it counts
    // stored rows, not positions in the delivered block.
    EXPECT_TRUE(NumbersAre(ReadXs(*mSet), {0.0, 2.0}));
    EXPECT_TRUE(NumbersAre(ReadYs(*mSet), {100.0, 102.0}));
    EXPECT_EQ(mRecorder->Changes(), (std::vector<Change>{ChangeOf(0, 1, Appended, true)}));
}

// Connecting to a new provider drops the previous one, so the point raised on mProvider afterwards
// is lost and just the one from the other provider arrives.
TEST_F(ZDataSetStreamTest, ConnectionFollowsTheLatestProviderOnly) {
    Quorv::IDataStreamProvider other;
    mSet->ConnectToProvider(&other);
    mSet->ConnectToProvider(nullptr); // ignored: still connected to `other`
    Deliver(mProvider, Block({0.0}));
    Deliver(other, Block({1.0}));
    EXPECT_TRUE(NumbersAre(ReadXs(*mSet), {1.0}));
    mSet->DisconnectFromProvider();
    Deliver(other, Block({2.0}));
    EXPECT_EQ(mSet->GetDataSize(), 1u);
    // Silence after disconnecting is not proof enough, so the delegate counts are checked too: no
    // handler may stay behind on the data event or on the burst event.
    EXPECT_EQ(other.NewData.GetDelegateCount(), 0);
    EXPECT_EQ(other.BurstStarted.GetDelegateCount(), 0);

    // A provider that goes away before the set is let go of without touching it.
    {
        // The inner scope destroys this provider while the set is still connected to it. The
        // disconnect that follows must therefore not reach for the dead object, and a new
        // connection must work afterwards.
        Quorv::IDataStreamProvider shortLived;
        mSet->ConnectToProvider(&shortLived);
    }
    mSet->DisconnectFromProvider();
    mSet->ConnectToProvider(&mProvider);
    Deliver(mProvider, Block({3.0}));
    // The two points are 1.0 from the earlier provider and 3.0 from this one; changing providers
    // does not clear the set.
    EXPECT_EQ(mSet->GetDataSize(), 2u);
}

TEST_F(ZDataSetStreamTest, EventsCarryTheOwnersSwitchingFlag) {
    // The flag is changed after SetUp has built and connected the set, so this passes only if the
    // set asks its owner when the data arrives instead of remembering an earlier answer.
    mContainer.mSwitching = true;
    Deliver(mProvider, Block({0.0}));
    ASSERT_EQ(mRecorder->Changes().size(), 1u);
    EXPECT_TRUE(mRecorder->Changes().front().mSwitching);
}

TEST_F(ZDataSetStreamTest, FramesAreDoubleBuffered) {
    Burst({0.0, 1.0, 2.0});
    EXPECT_EQ(mRecorder->mFrameBegins, 1);
    EXPECT_EQ(mRecorder->mFrameEnds, 1);
    EXPECT_EQ(mSet->GetFrameCount(), 1u);
    // The finished frame is the completed buffer.
    EXPECT_EQ(mSet->GetDataSizeCompletedBuffer(), 3u);
    QVector<ZDataValue> values;
    unsigned count = 3;
    ASSERT_EQ(mSet->GetDataRangeAtIndexCompletedBuffer(0, count, values), NoError);
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[2].GetNumber(), 102.0);
    ZDataValue current;
    ASSERT_EQ(mSet->GetCurrentDataValueCompletedBuffer(current), NoError);
    EXPECT_EQ(current.GetNumber(), 102.0);

    // While the next frame fills, readers of the completed buffer still see the last whole one and
    // ordinary reads see the buffer being filled.
    Quorv::MeasurementEventArgs args(nullptr);
    mProvider.BurstStarted.Raise(mHardware, args);
    // The start event alone empties what ordinary reads see, before any point of the new frame has
    // come.
    EXPECT_EQ(mSet->GetDataSize(), 0u);
    Deliver(mProvider, Block({10.0, 11.0}));
    EXPECT_EQ(mSet->GetDataSize(), 2u);
    EXPECT_EQ(mSet->GetDataSizeCompletedBuffer(), 3u);
    unsigned index = 0;
    ZDataValue byTime;
    // Time 1.0 exists just in the first frame, since the frame being filled holds 10.0 and 11.0.
    // Finding it at index 1 shows that the lookup uses the completed buffer.
    EXPECT_EQ(mSet->GetDataByIndependentVarCompletedBuffer(ZDataValue(1.0), index, byTime), NoError);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(byTime.GetNumber(), 101.0);
    mProvider.BurstDone.Raise(mHardware, args);
    // The done event puts the two-point frame in place of the three-point one, so the first
    // completed time is now 10.0.
    EXPECT_EQ(mSet->GetDataSizeCompletedBuffer(), 2u);
    ZDataValue first;
    ASSERT_EQ(mSet->GetIndependentValueAtIndexCompletedBuffer(0, first), NoError);
    EXPECT_EQ(first.GetNumber(), 10.0);
    EXPECT_EQ(mSet->GetFrameCount(), 2u);
    // Frames replace one another inside a segment; two bursts do not make two segments.
    EXPECT_EQ(mSet->GetNumberOfSegments(), 1);
}

TEST_F(ZDataSetStreamTest, StopDoubleBufferingKeepsTheLastCompleteFrame) {
    Burst({0.0, 1.0, 2.0});
    Quorv::MeasurementEventArgs args(nullptr);
    mProvider.BurstStarted.Raise(mHardware, args);
    Deliver(mProvider, Block({5.0})); // an unfinished frame
    // Stopping in mid-frame throws the open frame away: the point at 5.0 disappears and ordinary
    // reads go back to the last whole frame, which later points then extend.
    mSet->StopDoubleBuffering();
    EXPECT_TRUE(NumbersAre(ReadXs(*mSet), {0.0, 1.0, 2.0}));
    EXPECT_EQ(mSet->GetDataSizeCompletedBuffer(), 3u);
    EXPECT_EQ(mSet->GetNumberOfSegments(), 1);
    // Later data goes where ordinary reads see it.
    Deliver(mProvider, Block({3.0}));
    EXPECT_TRUE(NumbersAre(ReadXs(*mSet), {0.0, 1.0, 2.0, 3.0}));
}

namespace {
// Unpacks the values to plain doubles so that NumbersAre can compare them with a list.
std::vector<double> NumbersOf(const QVector<ZDataValue> &values) {
    std::vector<double> numbers;
    for (const ZDataValue &v : values)
        numbers.push_back(v.GetNumber());
    return numbers;
}
} // namespace

// A resumed run keeps its rows in two segments and frames none: its completed buffer is the whole
// run, read for read as the ordinary reads give it.
TEST_F(DataSetTest, AResumedRunsCompletedBufferIsTheWholeRun) {
    // The filled rows have time i and value 10 * i. The first segment holds rows 0 to 9 and the
    // second rows 10 to 14.
    std::unique_ptr<ZDataSet> set = MakeFilledSet(10);
    AddSegment(*set, 10, 5);
    ASSERT_EQ(set->GetNumberOfSegments(), 2);
    EXPECT_EQ(set->GetDataSizeCompletedBuffer(), 15u);
    QVector<ZDataValue> values, times;
    // The count is read and written: 20 rows are asked for from index 8, 15 - 8 = 7 exist, and it
    // comes back as 7. The range also crosses the segment border at row 10, so the result has to
    // be joined from both segments.
    unsigned count = 20;
    ASSERT_EQ(set->GetDataRangeAtIndexCompletedBuffer(8, count, values), NoError);
    EXPECT_EQ(count, 7u);
    EXPECT_TRUE(NumbersAre(NumbersOf(values), {80.0, 90.0, 100.0, 110.0, 120.0, 130.0, 140.0}));
    // Rows 9 and 10 are the last of one segment and the first of the next.
    ASSERT_EQ(set->GetIndependentDataRangeAtIndexCompletedBuffer(9, 2, times), NoError);
    EXPECT_TRUE(NumbersAre(NumbersOf(times), {9.0, 10.0}));
    ZDataValue value, time, current;
    ASSERT_EQ(set->GetDataAtIndexCompletedBuffer(3, value), NoError);
    EXPECT_EQ(value.GetNumber(), 30.0);
    ASSERT_EQ(set->GetIndependentValueAtIndexCompletedBuffer(12, time), NoError);
    EXPECT_EQ(time.GetNumber(), 12.0);
    unsigned index = 0;
    ASSERT_EQ(set->GetDataByIndependentVarCompletedBuffer(ZDataValue(2.0), index, value), NoError);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(value.GetNumber(), 20.0);
    ASSERT_EQ(set->GetCurrentDataValueCompletedBuffer(current), NoError);
    EXPECT_EQ(current.GetNumber(), 140.0);
    // With 15 rows the last index is 14, so 15 is the first one that must be refused.
    EXPECT_EQ(set->GetDataAtIndexCompletedBuffer(15, value), InvalidIndex);
}

TEST_F(DataSetTest, FramesOnAnIntervalAxisTakeTheOwnersCurrentInterval) {
    mContainer.mInterval = 0.5;
    // The axis is built with 0.3 while the owner says 0.5. The two differ on purpose, so that the
    // final check can tell which one the frame took, and the appended times are spaced 0.5 apart
    // to match the owner's.
    ZDataSet set(ExperimentUID(), 1u, kGroup, false, kTime, std::make_unique<ZIntervalCache>(0.3),
                 NumberCache(), &mContainer);
    set.StartDataFrame();
    EXPECT_EQ(set.GetDataSize(), 0u);
    QVector<ZDataValue> xs{ZDataValue(0.0), ZDataValue(0.5), ZDataValue(1.0)};
    QVector<ZDataValue> ys{ZDataValue(1.0), ZDataValue(2.0), ZDataValue(3.0)};
    ASSERT_EQ(set.AppendDataRange(xs, ys), NoError);
    EXPECT_EQ(set.GetIndependentDataInterval(), 0.5);
}

// Unlike the stream tests, the rows are already stored when the stop time is set, so this covers
// cutting existing data back. A row exactly on the stop time is kept, so stopping at 4.0 leaves
// the five rows 0 to 4.
TEST_F(DataSetTest, SetStopTimeCutsATimeBasedSetAfterTheStopTime) {
    struct Case {
        const char *name;
        ZData::IndependentVariableType::Enum type;
        double stop;
        std::vector<double> kept;
    };
    const Case cases[] = {
        {"a value on the stop time stays", kTime, 4.0, Range(0, 4)},
        {"between two values", kTime, 4.5, Range(0, 4)},
        {"before every value", kTime, -1.0, {}},
        {"after every value", kTime, 20.0, Range(0, 9)},
        {"index sets keep their values", ZData::IndependentVariableType::Index, 4.0, Range(0, 9)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZDataSet> set = MakeSet(c.type);
        Fill(*set, 0, 10);
        set->SetStopTime(c.stop);
        EXPECT_TRUE(NumbersAre(ReadXs(*set), c.kept));
        // The stop time is remembered even where it removes nothing, as for index sets. The check
        // after it makes sure that cutting leaves no transaction open.
        EXPECT_EQ(set->GetStopTimeValue(), c.stop);
        EXPECT_FALSE(set->HasTransaction());
    }
}

// The segments hold 5, 3 and 2 rows and so start at 0, 5 and 8. A lookup returns the segment that
// contains the row, so row 9 gives the one starting at 8, and an index past the end or sNoIndex
// gives null.
TEST_F(DataSetTest, SegmentsFollowEachOther) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(5);
    AddSegment(*set, 5, 3);
    AddSegment(*set, 8, 2);
    EXPECT_EQ(set->GetNumberOfSegments(), 3);
    EXPECT_EQ(set->GetDataSize(), 10u);
    ASSERT_NE(set->FindSegment(5), nullptr);
    EXPECT_EQ(set->FindSegment(5)->GetStartIndex(), 5);
    EXPECT_EQ(set->FindSegment(9)->GetStartIndex(), 8);
    EXPECT_EQ(set->FindSegment(10), nullptr);
    EXPECT_EQ(set->FindSegment(ZDataSet::sNoIndex), nullptr);
    QList<ZDataSegment *> range;
    // The bounds are inclusive: 4 to 8 touches all three segments, 6 to 7 only the middle one. The
    // same list is reused on purpose, because each call must replace its content, and a reversed
    // range must leave it empty.
    set->GetSegmentRange(4, 8, range);
    EXPECT_EQ(range.size(), 3);
    set->GetSegmentRange(6, 7, range);
    EXPECT_EQ(range.size(), 1);
    set->GetSegmentRange(7, 6, range);
    EXPECT_TRUE(range.isEmpty());

    // Resumed collection that brings nothing leaves empty segments, dropped when collection stops.
    set->AddNewSegment(NumberCache(), NumberCache());
    set->AddNewSegment(NumberCache(), NumberCache());
    EXPECT_EQ(set->GetNumberOfSegments(), 5);
    std::unique_ptr<ZDataSegment> next = set->CreateSegment(NumberCache(), NumberCache());
    EXPECT_EQ(next->GetStartIndex(), 0); // after an empty last segment
    set->DeleteTrailingEmptySegments();
    EXPECT_EQ(set->GetNumberOfSegments(), 3);
    EXPECT_TRUE(NumbersAre(ReadXs(*set), Range(0, 9)));
    // Appends go to the last segment.
    Fill(*set, 10, 1);
    // Row 10 is found in the segment starting at 8, which shows that the append went into the last
    // segment with data once the empty ones were gone.
    EXPECT_EQ(set->FindSegment(10)->GetStartIndex(), 8);
}

TEST_F(DataSetTest, ReplaceStorageAnnouncesWhatChanged) {
    struct Case {
        const char *name;
        unsigned oldCount;
        unsigned newCount;
        std::vector<Change> changes;
    };
    // A Modified range spans the longer of the old and new contents, so 3 rows replaced by 5 and 5
    // rows replaced by 2 both announce 0 to 4. A listener therefore also hears about rows that
    // have gone.
    const Case cases[] = {
        {"values by values", 3, 5, {ChangeOf(0, 4, Modified)}},
        {"values by fewer values", 5, 2, {ChangeOf(0, 4, Modified)}},
        {"nothing by values", 0, 2, {ChangeOf(0, 1, Appended)}},
        {"values by nothing", 3, 0, {ChangeOf(0, 2, Deleted)}},
        {"nothing by nothing", 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZDataSet> set = MakeFilledSet(c.oldCount);
        // Attached after the filling, so that just the replacement is recorded.
        DataSetRecorder recorder(*set);
        std::unique_ptr<ZDataCache> xs = NumberCache();
        std::unique_ptr<ZDataCache> ys = NumberCache();
        for (unsigned i = 0; i < c.newCount; ++i) {
            xs->AddData(ZDataValue(double(i)));
            ys->AddData(ZDataValue(-1.0 * i));
        }
        // The value column comes first here, the reverse of the constructor, which takes times
        // before values. Both are caches, so swapping them would still compile.
        set->ReplaceStorage(std::move(ys), std::move(xs));
        EXPECT_EQ(recorder.Changes(), c.changes);
        EXPECT_EQ(set->GetDataSize(), c.newCount);
        // With one column missing the call must leave the set as it was, since replacing a single
        // column could leave times and values with different lengths.
        set->ReplaceStorage(nullptr, NumberCache()); // needs both
        EXPECT_EQ(set->GetDataSize(), c.newCount);
    }
}

TEST_F(DataSetTest, ClearAllDataRaisesOnlyTheClearedEvent) {
    std::unique_ptr<ZDataSet> set = MakeSet();
    DataSetRecorder recorder(*set);
    // Clearing an empty set succeeds but raises no event, as there is no range to name.
    EXPECT_EQ(set->ClearAllData(), NoError);
    EXPECT_TRUE(recorder.mCleared.empty());

    Fill(*set, 0, 4);
    AddSegment(*set, 4, 2);
    // Forgets the appends made while filling, so that the empty list of changes below speaks for
    // the clear alone.
    recorder.Clear();
    set->ClearAllData();
    // The 4 + 2 rows of both segments are reported as one range, 0 to 5. One empty segment
    // remains, so the set can be filled again from row 0.
    EXPECT_EQ(recorder.mCleared, (std::vector<Change>{ChangeOf(0, 5, Deleted)}));
    EXPECT_TRUE(recorder.Changes().empty());
    EXPECT_EQ(set->GetDataSize(), 0u);
    EXPECT_EQ(set->GetNumberOfSegments(), 1);
    Fill(*set, 0, 2);
    EXPECT_EQ(set->GetDataSize(), 2u);
}

TEST_F(DataSetTest, CopiesAreIndependentOfTheirSource) {
    std::unique_ptr<ZDataSet> source = MakeFilledSet(4);
    AddSegment(*source, 4, 3);
    // Gives the source a shape that can be recognised in the copy.
    source->GetDataSetSymbol()->SetShape(ZDataSymbol::Diamond);
    ZDataSet copy(&mContainer);
    DataSetRecorder recorder(copy);
    const ExperimentUID id(0x33333333, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    copy.CopyDataSet(*source, id, true, true, false);
    EXPECT_EQ(copy.GetDataSetID(), id);
    EXPECT_EQ(copy.GetDataGroupNumber(), 1u);
    EXPECT_EQ(copy.GetNumberOfSegments(), 2);
    EXPECT_EQ(ReadPoints(copy), ReadPoints(*source));
    EXPECT_EQ(copy.GetDataSetSymbol()->GetShape(), ZDataSymbol::Diamond);
    // Only DataValuesChanged announces a copy.
    EXPECT_EQ(recorder.mValues, (std::vector<Change>{ChangeOf(0, 6, Appended)}));
    EXPECT_TRUE(recorder.mData.empty());
    recorder.Clear();

    // Changes a row of the second segment in the copy. The source must still read 0, 10, up to 60,
    // which it would not if the two shared storage.
    ASSERT_EQ(copy.ModifyDataAtIndex(5, ZDataValue(5.0), ZDataValue(-5.0)), NoError);
    EXPECT_TRUE(NumbersAre(ReadYs(*source), Scaled(Range(0, 6), 10.0)));
}

TEST_F(DataSetTest, CopyDataStorageRangeHandsOutNewStorages) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(6);
    std::unique_ptr<IDataStorage> xs;
    std::unique_ptr<IDataStorage> ys;
    // Ten rows are asked for from row 2 of six, so rows 2 to 5 come back. The new storages count
    // from 0: ys[0] is row 2 with value 20, and xs[3] is row 5 with time 5.
    ASSERT_EQ(set->_CopyDataStorageRangeAtIndex(2, 10, xs, ys, false), NoError);
    ASSERT_TRUE(xs && ys);
    ASSERT_EQ(ys->GetDataSize(), 4u); // never more than there is
    ZDataValue value;
    ys->GetDataAtIndex(0, value);
    EXPECT_EQ(value.GetNumber(), 20.0);
    xs->GetDataAtIndex(3, value);
    EXPECT_EQ(value.GetNumber(), 5.0);
    // Row 6 is one past the end. Starting there is an error, whereas asking for too many rows from
    // a valid start is merely cut short.
    EXPECT_EQ(set->_CopyDataStorageRangeAtIndex(6, 1, xs, ys, false), InvalidIndex);
}

TEST_F(DataSetTest, ReceiverIntervalStorageFollowsItsEndValue) {
    ZDataSet set(ExperimentUID(), 1u, kGroup, false, kTime, std::make_unique<ZIntervalCache>(0.5),
                 std::make_unique<ZIntervalCache>(0.5), &mContainer);
    DataSetRecorder recorder(set);
    // This overload gives both start and end, the other one just moves the end. From 0.0 to 2.0 in
    // steps of 0.5 there are five values.
    ASSERT_EQ(set._SetReceiverIntervalStorageEndValue(ZDataValue(0.0), ZDataValue(2.0), false, false),
              NoError);
    EXPECT_TRUE(NumbersAre(ReadYs(set), {0.0, 0.5, 1.0, 1.5, 2.0}));
    ASSERT_EQ(set._SetReceiverIntervalStorageEndValue(ZDataValue(3.0), false, false), NoError);
    ASSERT_EQ(set._SetReceiverIntervalStorageEndValue(ZDataValue(3.0), false, false), NoError); // no change
    ASSERT_EQ(set._SetReceiverIntervalStorageEndValue(ZDataValue(1.0), false, false), NoError);
    // Moving the end to 3.0 adds 2.5 and 3.0 as rows 5 and 6. Repeating 3.0 raises nothing. Moving
    // back to 1.0 keeps rows 0 to 2 and deletes rows 3 to 6.
    EXPECT_EQ(recorder.Changes(), (std::vector<Change>{ChangeOf(0, 4, Appended), ChangeOf(5, 6, Appended),
                                                       ChangeOf(3, 6, Deleted)}));

    // Ends are cut at the stop time, and reaching it is told once.
    set.SetStopTime(2.5);
    ASSERT_EQ(set._SetReceiverIntervalStorageEndValue(ZDataValue(4.0), false, false), NoError);
    ASSERT_EQ(set._SetReceiverIntervalStorageEndValue(ZDataValue(5.0), false, false), NoError);
    EXPECT_TRUE(NumbersAre(ReadYs(set), {0.0, 0.5, 1.0, 1.5, 2.0, 2.5}));
    EXPECT_EQ(mContainer.mStopTimeNotices, 1);

    // Starting again clears the set: the clear and the new values are both announced.
    recorder.Clear();
    // The set held six rows, 0.0 to 2.5, so the clear reports 0 to 5. The three new values follow
    // as Modified and not as Appended, unlike the first start on the empty set.
    ASSERT_EQ(set._SetReceiverIntervalStorageEndValue(ZDataValue(1.0), ZDataValue(2.0), false, false),
              NoError);
    EXPECT_TRUE(NumbersAre(ReadYs(set), {1.0, 1.5, 2.0}));
    EXPECT_EQ(recorder.mCleared, (std::vector<Change>{ChangeOf(0, 5, Deleted)}));
    EXPECT_EQ(recorder.Changes(), (std::vector<Change>{ChangeOf(0, 2, Modified)}));
    // A start later than the end is refused.
    EXPECT_EQ(set._SetReceiverIntervalStorageEndValue(ZDataValue(2.0), ZDataValue(1.0), false, false),
              InvalidOperation);
}

TEST_F(DataSetTest, IdentityComesFromTheOwner) {
    std::unique_ptr<ZDataSet> set = MakeSet();
    const ZDataToken token = set->GetDataToken();
    EXPECT_EQ(token.GetDataSourceID(), mContainer.mToken.GetDataSourceID());
    EXPECT_EQ(token.GetDataSetID(), set->GetDataSetID());
    EXPECT_TRUE(set->IsSameSet(token));
    // Changes nothing but the set ID, to show that sharing the data source is not enough to be the
    // same set.
    ZDataToken other = token;
    other.SetDataSetID(ExperimentUID());
    EXPECT_FALSE(set->IsSameSet(other));
    EXPECT_FALSE(set->IsDataSetARun());
    // The casts give the address of each base part of the object, which may differ from the
    // address of the set itself, so comparing with the plain pointer would not do.
    EXPECT_EQ(set->GetDataInfo(), static_cast<ZData::IDataInfo *>(set.get()));
    EXPECT_EQ(set->GetDataRead(), static_cast<ZData::IDataRead *>(set.get()));
}

TEST_F(DataSetTest, SymbolsTakeThePreferredColourAndAnnounceRealChanges) {
    // Set before the set is made, so that the owner's preference is already in place while the set
    // is being built.
    mContainer.mUsePreferredColor = true;
    std::unique_ptr<ZDataSet> set = MakeSet();
    EXPECT_EQ(set->GetDataSetColor(), mContainer.mPreferredColor);
    int changes = 0;
    // A local struct cannot use the local variables of its function, so the counter is reached
    // through a pointer.
    struct Listener : ZEventHandlerHost {
        int *mCount;
        void On(ZData::IDataInfo &, ZData::ZDataSymbolChangedEventArgs &) { ++*mCount; }
    } listener;
    listener.mCount = &changes;
    static_cast<ZData::IDataInfo &>(*set).SymbolChanged.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataInfo &, ZData::ZDataSymbolChangedEventArgs &>(
            &listener, &Listener::On));
    // Setting a symbol equal to the present one must stay silent; the square below is a real
    // change and counts once.
    set->SetDataSetSymbol(*set->GetDataSetSymbol());
    EXPECT_EQ(changes, 0);
    ZDataSymbol square(ZDataSymbol::Square);
    set->SetDataSetSymbol(square);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(set->GetDataSetSymbol()->GetShape(), ZDataSymbol::Square);
}

TEST_F(DataSetTest, NamesOfOtherGroupsAreStoredAndAnnouncedOnChange) {
    std::unique_ptr<ZDataSet> set = MakeSet();
    DataSetRecorder recorder(*set);
    set->SetName(QStringLiteral("Blank"));
    set->SetName(QStringLiteral("Blank"));
    EXPECT_EQ(set->GetName(), QStringLiteral("Blank"));
    // The name was set twice to the same text and announced once.
    EXPECT_EQ(recorder.mNames, QStringList{QStringLiteral("Blank")});

    // No name is ever set on this one; the text comes from the way the set was built.
    ZDataSet calibration(ExperimentUID(), 3u, ZData::DataParameter::DataGroup::Enum(1536), true, kTime,
                         NumberCache(), NumberCache(), &mContainer);
    EXPECT_EQ(calibration.GetName(), QStringLiteral("!CalibrationRun!"));
}

// Starts the parameter manager before each test and stops it afterwards. The sets are locals of
// the test body, so they are destroyed while the manager is still running.
class ZDataSetRunTest : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        ZDataParameterManager::Start();
    }
    void TearDown() override { ZDataParameterManager::Stop(); }
};

TEST_F(ZDataSetRunTest, ARunsNameIsItsRunParameter) {
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    const ExperimentUID runId(0x44444444, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    // The parameter set has to exist before values are written to it. A result of 0 means that the
    // write went through.
    manager->CreateRunParameterSet(runId);
    QVariant number(7u);
    ASSERT_EQ(manager->_SetRunParameterValue(runId, ZData::DataParameter::RunNumber, number, true), 0);
    QVariant name(QStringLiteral("Run 7"));
    ASSERT_EQ(manager->_SetRunParameterValue(runId, ZData::DataParameter::RunName, name, true), 0);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000);
    QVariant startValue(start);
    ASSERT_EQ(manager->_SetRunParameterValue(runId, ZData::DataParameter::RunStartTime, startValue, true), 0);
    QVariant mode(static_cast<int>(ZData::RecordingMode::Manual));
    ASSERT_EQ(manager->_SetRunParameterValue(runId, ZData::DataParameter::RecordingMode, mode, true), 0);

    // The ID and the number 7 match what was stored above, which is how the set finds its
    // parameters: the name and start time read below were never given to it directly.
    ZDataSet run(runId, 7u, ZData::DataParameter::DataGroup::Enum(1), false, kTime, NumberCache(),
                 NumberCache(), &mContainer);
    DataSetRecorder recorder(run);
    EXPECT_TRUE(run.IsDataSetARun());
    EXPECT_EQ(run.GetName(), QStringLiteral("Run 7"));
    EXPECT_EQ(run.GetStartTime().ToQDateTime(), start);
    // No stop time was written to the parameters, so the set has to report an invalid one.
    EXPECT_FALSE(run.GetStopTime().IsValid());
    EXPECT_EQ(run.GetRecordingMode(), ZData::RecordingMode::Manual);
    EXPECT_FALSE(run.IndependentDataIsEverIncreasing()); // manual sampling goes back and forth

    run.SetName(QStringLiteral("Blank"));
    QVariant stored;
    // Reads the name back from the manager by run number, to prove that SetName wrote to the run
    // parameter and not just to a copy inside the set.
    manager->GetRunParameterValue(stored, 7, ZData::DataParameter::RunName);
    EXPECT_EQ(stored.toString(), QStringLiteral("Blank"));
    EXPECT_EQ(run.GetName(), QStringLiteral("Blank"));
    EXPECT_EQ(recorder.mNames, QStringList{QStringLiteral("Blank")});

    // A run without a parameter set keeps its name as it is.
    ZDataSet orphan(ExperimentUID(), 9u, ZData::DataParameter::DataGroup::Enum(1), false, kTime,
                    NumberCache(), NumberCache(), &mContainer);
    DataSetRecorder orphanRecorder(orphan);
    orphan.SetName(QStringLiteral("Lost"));
    EXPECT_TRUE(orphanRecorder.mNames.isEmpty());
    // Renaming the other run must not reach listeners of this one, which still hold their single
    // name.
    EXPECT_TRUE(recorder.mNames.size() == 1);
}

TEST_F(ZDataSetRunTest, DeletedEventNamesTheSetOnDestruction) {
    struct Listener : ZEventHandlerHost {
        ExperimentUID mId;
        int mCount = 0;
        // The ID is copied out of the args so that it can be checked once the set is gone.
        void On(ZDataSet &, ZData::ZDataSetDeletedEventArgs &args) {
            mId = args.GetDataSetID();
            EXPECT_FALSE(args.IsRecoverable());
            ++mCount;
        }
    } listener;
    // Declared after the listener and destroyed before it, so the delegate's target is still alive
    // when the event fires.
    std::unique_ptr<ZDataSet> set = MakeFilledSet(3);
    // Kept as a copy because the set cannot be asked after the reset.
    const ExperimentUID id = set->GetDataSetID();
    set->DataSetDeleted.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZDataSet &, ZData::ZDataSetDeletedEventArgs &>(&listener,
                                                                                           &Listener::On));
    // The event is raised while the set is being destroyed, so it has already been counted when
    // this returns.
    set.reset();
    EXPECT_EQ(listener.mCount, 1);
    EXPECT_EQ(listener.mId, id);
}
