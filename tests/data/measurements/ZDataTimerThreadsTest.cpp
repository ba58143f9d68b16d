/*
 * Lets a sensor's stream on a worker thread and the timer's own ticks on the test thread move one
 * clock at the same time. Both threads watch the reported time and set shared atomic flags if it
 * goes back or passes its limit. After the worker is joined, the test releases the stop time and
 * checks the final values.
 */
#include "data/measurements/ZDataTimer.h"

#include "data/core/RepositoryTestSupport.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "support/FakeSensorHardware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class SummaryTimer : public ZDataTimer {
public:
    using ZDataTimer::ZDataTimer;
    QVector<SensorEntry> GetSensorSummary() const override { return mSummary; }
    QVector<SensorEntry> mSummary;
};

class ZDataTimerThreadsTest : public StartedRepositoryTest {};

} // namespace

// A sensor slower than the time base: its stream (worker thread) and the timer's ticks (this thread)
// both move the clock. The time never goes backwards, halts below the stop time until the repository
// says every source has it, then reaches it.
TEST_F(ZDataTimerThreadsTest, StreamAndTicksMoveOneClock) {
    FakeSensorRig rig;
    // Longer than the time base of 0.1 s, so the sensor becomes the provider and the timer ticks
    // as well. A faster sensor would leave only one source.
    rig.mSensor.mSamplePeriod = 0.25;
    ZSensorMeasurement sensor(rig.mMeasurement.mEUID);
    ASSERT_TRUE(sensor.ConnectToMeasurement(&rig.mMeasurement));
    SummaryTimer timer(ExperimentUID(0x7134, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), mRepository->GetTimeMeasurement());
    timer.mSummary = {{&rig.mSensor, {&sensor}}};
    // Atomic because the test thread changes it while the timer may read it on behalf of either
    // thread.
    std::atomic<qint64> now{1000000};
    timer.SetNowSource([&now] { return now.load(); });
    timer.StartCollectingData(ExperimentUID(0x71, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10),
                              ZData::DataParameter::DataGroup::Enum(1), 1, ZData::RecordingMode::Continuous, 0.0,
                              false, 10.0, true);
    timer.SetOKToNotifyStopTime(false);
    ASSERT_TRUE(timer.GetUsesTimer());
    ASSERT_NE(timer.GetDataStreamProvider(), nullptr);

    std::atomic<bool> backwards{false};
    std::atomic<bool> beyondStop{false};
    std::atomic<bool> streamDone{false};
    // Each thread passes its own seen, so a time is compared only with earlier ones read by the
    // same thread. The limit is 10 - 0.1 = 9.9.
    auto watch = [&](double &seen) {
        const double t = timer.GetCurrentTimeValue().GetNumber();
        if (t < seen - 1e-9)
            backwards = true;
        if (t > 9.9 + 1e-9)
            beyondStop = true;
        seen = std::max(seen, t);
    };
    std::thread polling([&] {
        double seen = -1.0;
        std::vector<ZPointEx<double>> block(4);
        // The last point lies at (59 * 4 + 3) * 0.25 = 59.75 s, so the stream alone is enough to
        // reach the stop time.
        for (int b = 0; b < 60; ++b) { // 0.25 s points up to 15 s
            for (int i = 0; i < 4; ++i)
                block[i] = ZPointEx<double>((b * 4 + i) * 0.25, 1.0);
            Quorv::ZNewDataEventArgs args(block.data(), 4);
            rig.mMeasurement.RaiseNewData(args);
            watch(seen);
            std::this_thread::yield();
        }
        streamDone = true;
    });
    double seen = -1.0;
    // The cap ends the ticking even if the stream is slow to finish.
    for (int tick = 0; tick < 100000 && !streamDone; ++tick) {
        now += 30;
        timer.AddTimeValues(now);
        watch(seen);
    }
    // From here on only this thread touches the timer, so the values below are final.
    polling.join();
    watch(seen);
    EXPECT_FALSE(backwards);
    EXPECT_FALSE(beyondStop);
    EXPECT_NEAR(timer.GetCurrentTimeValue().GetNumber(), 9.9, 1e-9);
    timer.SetOKToNotifyStopTime(true);
    EXPECT_NEAR(timer.GetCurrentTimeValue().GetNumber(), 10.0, 1e-9);
    timer.StopCollectingData(10.0);
    EXPECT_EQ(rig.mMeasurement.NewData.GetDelegateCount(), 0);
}
