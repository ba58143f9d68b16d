/*
 * Checks how a queue of timed points collects samples and hands them in blocks to a measurement.
 * Points enter through AddData or AddBlock and wait in a ring, and they leave when the ring fills,
 * on CheckQueue or on OnTrigger, depending on the mode and on the shared trigger state. The
 * fixture connects queue, trigger, measurement and sensor, and a recorder subscribed to the
 * measurement's NewData event keeps what comes out. The tests cover fast and triggered delivery,
 * software trigger conditions, the trimming of a burst around its trigger time, and block input
 * with invalid points.
 */
#include "hardware/sensors/OrvekDataQueue.h"

#include "hardware/core/OrvekTriggerState.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"
#include "hardware/sensors/SensorTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Points = std::vector<ZPointEx<double>>;

// The blocks a measurement's data stream hands on.
class BlockRecorder : public ZEventHandlerHost {
public:
    explicit BlockRecorder(Quorv::IDataStreamProvider &stream) {
        stream.NewData.AddDelegate(
            ZTwoArgDelegate<BlockRecorder, BlockRecorder, Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &>(
                this, &BlockRecorder::OnNewData));
    }
    void OnNewData(Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &args) {
        // Copies the points and keeps block boundaries, so tests can check how points were grouped
        // as well as their order.
        mBlocks.emplace_back(args.GetPoints(), args.GetPoints() + args.GetCount());
    }
    Points All() const {
        Points all;
        for (const Points &block : mBlocks)
            all.insert(all.end(), block.begin(), block.end());
        return all;
    }
    std::vector<Points> mBlocks;
};

// A queue delivering to a measurement of a sensor, with the trigger settings a test gives it.
class OrvekDataQueueTest : public testing::Test {
protected:
    OrvekDataQueueTest() {
        mMeasurement.SetSensor(&mSensor);
        mQueue.SetReceiver(&mMeasurement, &mTrigger);
    }
    void Add(std::initializer_list<ZPointEx<double>> points) {
        for (const ZPointEx<double> &point : points)
            mQueue.AddData(point);
    }
    void Trigger(ZData::TriggerMode::Enum mode, double level, double pre, double post) {
        // A failed ASSERT leaves this helper but not the calling test, which goes on with the
        // trigger not set up.
        ASSERT_TRUE(mTrigger.SetMode(mode, &mMeasurement, true, level, pre, post));
    }
    // The qualified name calls the OrvekSensor version even where IDSensor overrides it.
    bool BurstComplete() const { return mSensor.OrvekSensor::IsBurstComplete(); }

    IDSensor mSensor{221};
    OrvekMeasurement mMeasurement;
    OrvekTriggerState mTrigger;
    OrvekDataQueue mQueue;
    // Has to follow mMeasurement, because its constructor subscribes to that object's event and
    // members are built in declaration order.
    BlockRecorder mRecorder{mMeasurement};
};

} // namespace

TEST_F(OrvekDataQueueTest, FastModeBatchesAndPassesThroughWithoutRing) {
    mQueue.SetSize(4);
    mQueue.SetFastQueueMode(true);
    Add({{0, 1}, {1, 2}, {2, 3}});
    EXPECT_TRUE(mRecorder.mBlocks.empty());
    Add({{3, 4}, {4, 5}});
    // The first four points fill the ring and form one block. In fast mode an unforced check is
    // enough to hand on the fifth, which is left over in a partly filled ring.
    mQueue.CheckQueue(false);
    ASSERT_EQ(mRecorder.mBlocks.size(), 2u);
    EXPECT_EQ(mRecorder.mBlocks[0], (Points{{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
    EXPECT_EQ(mRecorder.mBlocks[1], (Points{{4, 5}}));

    // Capacity 0 passes every point on alone, in either mode.
    for (bool fast : {true, false}) {
        mRecorder.mBlocks.clear();
        mQueue.SetSize(0);
        mQueue.SetFastQueueMode(fast);
        Add({{7, 8}, {9, 10}});
        EXPECT_EQ(mRecorder.mBlocks, (std::vector<Points>{{{7, 8}}, {{9, 10}}}));
    }
}

TEST_F(OrvekDataQueueTest, TriggeredModeWithoutSourceDeliversFullRingsOrWhenForced) {
    mQueue.SetSize(3);
    Add({{0, 0}, {1, 1}});
    // Unlike fast mode, an unforced check leaves a partly filled ring alone. The third point fills
    // it and is delivered without any check, while the fourth needs the forced one.
    mQueue.CheckQueue(false);
    EXPECT_TRUE(mRecorder.mBlocks.empty());
    Add({{2, 2}});
    ASSERT_EQ(mRecorder.mBlocks.size(), 1u);
    Add({{3, 3}});
    mQueue.CheckQueue(true);
    EXPECT_EQ(mRecorder.All(), (Points{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
}

TEST_F(OrvekDataQueueTest, WaitingRingKeepsTheLatestAndDeliversNothing) {
    Trigger(ZData::TriggerMode::Enum(2), 100.0, 0.0, 1.0);
    mQueue.SetSize(3);
    // No value reaches the level of 100, so the queue keeps waiting. Five points in three slots
    // overwrite the two oldest, and even a forced check hands on nothing.
    Add({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}});
    mQueue.CheckQueue(true);
    EXPECT_TRUE(mRecorder.mBlocks.empty());
    EXPECT_EQ(mQueue.GetCount(), 3);
    // Once the frame starts the held points come out oldest first, in two runs of the ring.
    mTrigger.SetFrameStarted(true);
    mQueue.CheckQueue(true);
    ASSERT_EQ(mRecorder.mBlocks.size(), 2u);
    EXPECT_EQ(mRecorder.All(), (Points{{2, 3}, {3, 4}, {4, 5}}));
}

TEST_F(OrvekDataQueueTest, SoftwareTriggers) {
    struct Case {
        int mode;
        double first, second;
        double secondTime;
        bool triggered;
    };
    // With a level of 1, mode 2 wants a rise from at or below the level to above it: 1.0 to 1.5
    // counts, 0.5 to 1.0 does not. Mode 3 is the mirror image. The crossing at 0.1 fails because
    // it comes before the 0.2 pre-trigger time. Mode 1 triggers with no crossing at all.
    const Case cases[] = {
        {2, 0.5, 1.5, 0.3, true},  {2, 1.0, 1.5, 0.3, true},  {2, 1.5, 1.0, 0.3, false},
        {2, 0.5, 1.0, 0.3, false}, {3, 1.5, 0.5, 0.3, true},  {3, 1.0, 0.5, 0.3, true},
        {3, 0.5, 1.5, 0.3, false}, {2, 0.5, 1.5, 0.1, false}, {1, 5.0, 5.0, 0.3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << ": " << c.first << " -> " << c.second << " at " << c.secondTime);
        mTrigger.Reset();
        Trigger(ZData::TriggerMode::Enum(c.mode), 1.0, 0.2, 1.0);
        mQueue.SetSize(8);
        // The first point comes 0.1 earlier. For 0.3 that is just under 0.2 in doubles, still
        // short of the pre-trigger time, so the trigger time expected below is the second point's.
        Add({{c.secondTime - 0.1, c.first}, {c.secondTime, c.second}});
        EXPECT_EQ(mTrigger.IsTriggered(), c.triggered);
        if (c.triggered) {
            EXPECT_EQ(mTrigger.GetTriggerTime(), c.secondTime);
        }
    }
    // Another measurement's queue never triggers, nor one of a hardware trigger.
    OrvekMeasurement other;
    OrvekDataQueue otherQueue;
    otherQueue.SetReceiver(&other, &mTrigger);
    otherQueue.SetSize(8);
    mTrigger.Reset();
    // A pre-trigger time of 0 lets a crossing at 0.1 count, so the missing triggers below come
    // from the wrong source or the hardware setting, not from timing.
    Trigger(ZData::TriggerMode::Enum(2), 1.0, 0.0, 1.0);
    otherQueue.AddData({0.0, 0.0});
    otherQueue.AddData({0.1, 2.0});
    EXPECT_FALSE(mTrigger.IsTriggered());
    mTrigger.SetUsingHardwareTrigger(true);
    Add({{0.0, 0.0}, {0.1, 2.0}});
    EXPECT_FALSE(mTrigger.IsTriggered());
}

TEST_F(OrvekDataQueueTest, TriggerRebasesTrimsAndCompletesTheBurst) {
    Trigger(ZData::TriggerMode::Enum(2), 100.0, 0.2, 1.0);
    mQueue.SetSize(8);
    // Relative to the trigger at 10.0 these lie at -0.3, -0.1, 0, 1.2 and 1.3. The first is older
    // than the 0.2 pre-trigger window and is dropped. The point at 1.2 is the first past the 1.0
    // post-trigger window: it is still delivered and completes the burst, and 1.3 is left out.
    Add({{9.7, 1}, {9.9, 2}, {10.0, 3}, {11.2, 4}, {11.3, 5}});
    mTrigger.SetTriggerTime(10.0);
    mTrigger.SetFrameStarted(true);
    mQueue.OnTrigger();
    const Points got = mRecorder.All();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[0].x, -0.1, 1e-12);
    EXPECT_EQ(got[0].y, 2);
    EXPECT_EQ(got[1], (ZPointEx<double>{0.0, 3}));
    EXPECT_NEAR(got[2].x, 1.2, 1e-12);
    EXPECT_TRUE(BurstComplete());

    // After the frame started, points come rebased until one passes the post-trigger window.
    mRecorder.mBlocks.clear();
    // Cleared by hand, because OnTrigger has already completed the burst and the checks below need
    // to see it completed anew.
    mSensor.SetBurstComplete(false);
    Add({{10.5, 6}});
    mQueue.CheckQueue(true);
    EXPECT_EQ(mRecorder.All(), (Points{{0.5, 6}}));
    EXPECT_FALSE(BurstComplete());
    // About 1.01 after the trigger, so past the window. Adding it completes the burst with no
    // CheckQueue call, and no further point has been handed on by then.
    Add({{11.01 + 1e-9, 7}});
    EXPECT_TRUE(BurstComplete());
    EXPECT_EQ(mRecorder.All().size(), 1u);
}

TEST_F(OrvekDataQueueTest, BlockQueuesItsValidPointsAfterThoseHeld) {
    // Covers a block with no gaps, one with nothing valid, gaps at the start and at the end, and
    // alternating points.
    const std::vector<std::vector<unsigned char>> validities = {
        {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {0, 1, 1, 1, 1}, {1, 1, 1, 1, 0}, {1, 0, 1, 0, 1}};
    const double x[] = {10, 11, 12, 13, 14};
    const double y[] = {-1, -2, -3, -4, -5};
    for (int held : {0, 3}) {
        for (const std::vector<unsigned char> &valid : validities) {
            SCOPED_TRACE(testing::Message() << held << " held, validity " << testing::PrintToString(valid));
            mRecorder.mBlocks.clear();
            mQueue.SetSize(16);
            mQueue.SetFastQueueMode(true);
            Points expected;
            for (int i = 0; i < held; ++i) {
                mQueue.AddData({double(i), double(i * i)});
                expected.emplace_back(double(i), double(i * i));
            }
            for (size_t i = 0; i < valid.size(); ++i) {
                if (valid[i])
                    expected.emplace_back(x[i], y[i]);
            }
            // The block must fit before it is added: at most 3 held and 5 new points go into 16
            // slots, so nothing is delivered before the count is read. With 3 held and alternating
            // validity the queue holds 6 points, the held ones first and then those at 10, 12 and
            // 14.
            ASSERT_TRUE(mQueue.CanTakeBlock(int(valid.size())));
            mQueue.AddBlock(x, y, valid.data(), int(valid.size()));
            EXPECT_EQ(mQueue.GetCount(), int(expected.size()));
            mQueue.CheckQueue(true);
            EXPECT_EQ(mRecorder.All(), expected);
        }
    }
}
