#include "data/bundles/ZDataSetAdapter.h"

#include "base/MessageCapture.h"
#include "base/support/EventLoopHelpers.h"
#include "data/bundles/ZDataInput.h"
#include "data/measurements/FakeReplayControl.h"
#include "data/storage/DataSetTestSupport.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QThread>

#include <thread>

namespace {

using Mode = ZDataSetAdapterAccessMode::Enum;
using Action = ZData::DataValueChangeAction::Enum;

// What a reader of the chain hears, with the sender and the thread it heard it on.
class ChainListener : public ZEventHandlerHost {
public:
    explicit ChainListener(ZData::IDataRead &reader) {
        reader.DataChanged.AddDelegate(
            ZTwoArgDelegate<ChainListener, ChainListener, ZData::IDataRead &, ZData::ZDataChangedEventArgs &>(
                this, &ChainListener::OnChanged));
        reader.FrameBegin.AddDelegate(
            ZOneArgDelegate<ChainListener, ChainListener, ZData::IDataRead &>(this, &ChainListener::OnBegin));
        reader.FrameEnd.AddDelegate(
            ZOneArgDelegate<ChainListener, ChainListener, ZData::IDataRead &>(this, &ChainListener::OnEnd));
    }
    std::vector<Change> mChanges;
    std::vector<ZData::IDataRead *> mSenders;
    std::vector<ZData::IDataRead *> mChangeSenders; // the input passes on the sender it got
    int mBegins = 0, mEnds = 0;
    bool mOffThread = false;

private:
    void Note(ZData::IDataRead &sender) {
        mSenders.push_back(&sender);
        mOffThread = mOffThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    }
    void OnChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &a) {
        Note(sender);
        mChangeSenders.push_back(&sender);
        mChanges.push_back(Change{a.GetBeginIndex(), a.GetEndIndex(), a.GetAction(), a.IsLive(), a.IsDependentOnly(),
                                  a.IsSwitching(), a.IsReplay()});
    }
    void OnBegin(ZData::IDataRead &sender) {
        Note(sender);
        ++mBegins;
    }
    void OnEnd(ZData::IDataRead &sender) {
        Note(sender);
        ++mEnds;
    }
};

class ZDataSetAdapterTest : public DataSetTest {};

} // namespace

TEST_F(ZDataSetAdapterTest, ModesSwitchBetweenAccessObjectsMadeOnce) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(10);
    ZDataSetAdapter adapter(set.get());
    EXPECT_EQ(adapter.GetDataAccessMode(), ZDataSetAdapterAccessMode::Normal);
    EXPECT_EQ(adapter.GetNumberOfAccessObjects(), 1);
    for (Mode mode : {Mode(1), Mode(0), Mode(1), Mode(2), Mode(1)})
        EXPECT_TRUE(adapter.SetDataAccessMode(mode));
    EXPECT_EQ(adapter.GetNumberOfAccessObjects(), 3);
    EXPECT_EQ(adapter.GetDataAccessMode(), ZDataSetAdapterAccessMode::CompletedBuffer);
    // A mode outside 0-2 is refused and the adapter keeps reading.
    MessageCapture quiet;
    EXPECT_FALSE(adapter.SetDataAccessMode(Mode(3)));
    EXPECT_FALSE(adapter.SetDataAccessMode(Mode(-1)));
    EXPECT_EQ(adapter.GetDataAccessMode(), ZDataSetAdapterAccessMode::CompletedBuffer);
    EXPECT_EQ(adapter.GetNumberOfAccessObjects(), 3);
    EXPECT_TRUE(adapter.SetDataAccessMode(Mode(0)));
    ZDataValue value;
    EXPECT_EQ(adapter.GetDataAtIndex(9, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 90.0);
}

// During a replay mode 0 shows the rows up to the replay position and mode 2 every row; a
// half-collected frame shows in mode 1 as the last complete one, while text reads and the
// non-preview size stay the ordinary ones. Each read against the set's own.
TEST_F(ZDataSetAdapterTest, ReadsFollowTheSetsSpecialFormsByMode) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(10);
    ZDataSetAdapter adapter(set.get());
    FakeReplayControl control;
    set->StartDataReplay(&control);
    control.GotoTime(4.5);
    ASSERT_EQ(set->GetDataSize(), 5u);
    struct Case {
        Mode mode;
        unsigned size;
        double current;
    };
    for (const Case &c : {Case{Mode(0), 5, 40.0}, Case{Mode(2), 10, 90.0}}) {
        SCOPED_TRACE(int(c.mode));
        ASSERT_TRUE(adapter.SetDataAccessMode(c.mode));
        EXPECT_EQ(adapter.GetDataSize(), c.size);
        ZDataValue current, value, x;
        EXPECT_EQ(adapter.GetCurrentDataValue(current), ZData::DataError::NoError);
        EXPECT_EQ(current.GetNumber(), c.current);
        const ZData::DataError::Enum beyond = adapter.GetDataAtIndex(7, value);
        EXPECT_EQ(beyond, c.size > 7 ? ZData::DataError::NoError : set->GetDataAtIndex(7, value));
        unsigned count = 20;
        QVector<ZDataValue> values, xs;
        EXPECT_EQ(adapter.GetDataRangeAtIndex(0, count, values), ZData::DataError::NoError);
        EXPECT_EQ(count, c.size);
        count = 20;
        EXPECT_EQ(adapter.GetIndependentDataRangeAtIndex(0, count, xs), ZData::DataError::NoError);
        EXPECT_EQ(xs.size(), int(c.size));
        EXPECT_EQ(adapter.GetIndexOfIndependentData(ZDataValue(8.0)), c.size > 8 ? 8u : set->GetIndexOfIndependentData(ZDataValue(8.0)));
    }
    set->StopDataReplay();

    // Frames: a complete frame of three rows, then a new one half collected.
    std::unique_ptr<ZDataSet> framed = MakeSet();
    ZDataSetAdapter frames(framed.get());
    framed->StartDataFrame();
    Fill(*framed, 0, 3);
    framed->EndDataFrame();
    framed->StartDataFrame();
    Fill(*framed, 10, 2);
    ASSERT_EQ(framed->GetDataSizeCompletedBuffer(), 3u);
    ASSERT_TRUE(frames.SetDataAccessMode(Mode(1)));
    EXPECT_EQ(frames.GetDataSize(), framed->GetDataSizeCompletedBuffer());
    EXPECT_EQ(frames.GetNonPreviewDataSize(), framed->GetNonPreviewDataSize());
    ZDataValue current, expected;
    frames.GetCurrentDataValue(current);
    framed->GetCurrentDataValueCompletedBuffer(expected);
    EXPECT_EQ(current.GetNumber(), expected.GetNumber());
    ZStringValue text, textExpected;
    EXPECT_EQ(frames.GetDataAtIndex(1, text), framed->GetDataAtIndex(1, textExpected));
    EXPECT_EQ(text.GetString(), textExpected.GetString());
    QVector<ZDataValue> xs, xsExpected;
    unsigned count = 3;
    EXPECT_EQ(frames.GetIndependentDataRangeAtIndex(0, count, xs),
              framed->GetIndependentDataRangeAtIndexCompletedBuffer(0, 3, xsExpected));
    EXPECT_EQ(xs.size(), xsExpected.size());
    ASSERT_TRUE(frames.SetDataAccessMode(Mode(0)));
    EXPECT_EQ(frames.GetDataSize(), framed->GetDataSize());
}

TEST_F(ZDataSetAdapterTest, EditsReachTheSetInEveryMode) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(4);
    ZDataSetAdapter adapter(set.get());
    for (int mode = 0; mode <= 2; ++mode) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(adapter.SetDataAccessMode(Mode(mode)));
        EXPECT_EQ(adapter.ModifyDataAtIndex(1, ZDataValue(1.0), ZDataValue(100.0 + mode)), ZData::DataError::NoError);
        ZDataValue value;
        set->GetDataAtIndex(1, value);
        EXPECT_EQ(value.GetNumber(), 100.0 + mode);
    }
    EXPECT_EQ(adapter.GetDataInfo(), static_cast<ZData::IDataInfo *>(set.get()));
}

// The set's events become the chain's, with the adapter as sender; clearing arrives as a
// data-values change; the deletion of the set is taken at once and leaves reads without data.
TEST_F(ZDataSetAdapterTest, SetEventsReachTheChainAndTheSetsDeletionIsTakenAtOnce) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(4);
    auto *adapter = new ZDataSetAdapter(set.get());
    ZDataInput input;
    input.AddUpstreamAdapter(adapter);
    ChainListener listener(input);
    Fill(*set, 4, 2);
    set->ClearAllData();
    set->StartDataFrame();
    set->EndDataFrame();
    EXPECT_EQ(listener.mChanges.size(), 2u);
    ASSERT_FALSE(listener.mChanges.empty());
    EXPECT_EQ(listener.mChanges[0], ChangeOf(4, 5, Action::Appended));
    EXPECT_EQ(listener.mBegins, 1);
    EXPECT_EQ(listener.mEnds, 1);
    for (ZData::IDataRead *sender : listener.mChangeSenders)
        EXPECT_EQ(sender, adapter);

    set.reset();
    EXPECT_EQ(adapter->GetDataSet(), nullptr);
    ZDataValue value;
    EXPECT_EQ(input.GetDataAtIndex(0, value), ZData::DataError::NoDataConnection);
    EXPECT_EQ(input.GetDataSize(), 0u);
    EXPECT_EQ(adapter->ClearAllData(), ZData::DataError::NoDataConnection);
    // Taken out, the adapter leaves its downstream neighbour without upstream neighbour.
    adapter->RemoveAdapter();
    EXPECT_EQ(input.GetUpstreamAdapter(), nullptr);
    EXPECT_EQ(adapter->GetDownstreamAdapter(), nullptr);
    delete adapter;
}

// A set filled on another thread: its events reach the chain on the adapter's thread only, appends
// in flight merge into one, and nothing arrives after the adapter let go of the set.
TEST_F(ZDataSetAdapterTest, EventsOfAnotherThreadAreHandedOverAndAppendsMerge) {
    std::unique_ptr<ZDataSet> set = MakeSet();
    auto *adapter = new ZDataSetAdapter(set.get());
    ZDataInput input;
    input.AddUpstreamAdapter(adapter);
    ChainListener listener(input);
    std::thread filler([&] {
        for (unsigned block = 0; block < 5; ++block)
            Fill(*set, block * 10, 10);
        set->StartDataFrame();
    });
    filler.join();
    EXPECT_TRUE(listener.mChanges.empty()); // nothing raised on the filling thread
    ASSERT_TRUE(ProcessEventsUntil([&] { return listener.mBegins == 1; }));
    ProcessPostedEvents(); // the filler has ended: all it handed over is queued here
    EXPECT_FALSE(listener.mOffThread);
    EXPECT_EQ(listener.mChanges, (std::vector<Change>{ChangeOf(0, 49, Action::Appended)}));

    std::thread late([&] { Fill(*set, 50, 10); });
    late.join();
    adapter->DisconnectFromDataSet();
    ProcessPostedEvents(); // the late filler has ended: what it handed over is queued here
    EXPECT_EQ(listener.mChanges.size(), 1u);
    input.DeleteAllAdapters();
}
