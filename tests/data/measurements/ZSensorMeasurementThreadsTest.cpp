/*
 * Hammers one sensor measurement from two threads: a polling thread raises data blocks without
 * pause while the main thread starts, sometimes resumes, and stops forty runs. The size of each
 * set is noted straight after its stop and compared once the stream has ended, so a block that
 * lands late shows up as a difference. An atomic block counter paces the main thread, and an
 * atomic flag ends the polling.
 */
#include "data/measurements/ZSensorMeasurement.h"

#include "data/core/RepositoryTestSupport.h"
#include "data/storage/ZDataSet.h"
#include "support/FakeSensorHardware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class ZSensorMeasurementThreadsTest : public StartedRepositoryTest {};

ExperimentUID RunId(int n) {
    return ExperimentUID(0x5100 + n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
}

} // namespace

// The stream keeps delivering on its own thread while the GUI thread starts, resumes and stops
// runs: every block lands in the collecting run, none after its StopCollectingData returned.
TEST_F(ZSensorMeasurementThreadsTest, StreamDeliversWhileRunsStartResumeAndStop) {
    FakeSensorRig rig;
    ZSensorMeasurement sensor(rig.mMeasurement.mEUID);
    ASSERT_TRUE(sensor.ConnectToMeasurement(&rig.mMeasurement));

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread polling([&] {
        std::vector<ZPointEx<double>> block(20);
        double t = 0.0;
        while (!stop) {
            for (ZPointEx<double> &point : block) {
                point = ZPointEx<double>(t, t * 2.0);
                t += 0.1;
            }
            Quorv::ZNewDataEventArgs args(block.data(), int(block.size()));
            rig.mMeasurement.RaiseNewData(args);
            // Counted after RaiseNewData returns, so the main thread waits on finished calls.
            ++blocks;
            std::this_thread::yield();
        }
    });

    constexpr int kRuns = 40;
    std::vector<unsigned> sizeAtStop(kRuns);
    for (int run = 0; run < kRuns; ++run) {
        const ZData::RecordingMode::Enum mode = run % 3 == 1 ? ZData::RecordingMode::PreStart
                                                             : ZData::RecordingMode::Continuous;
        sensor.StartCollectingData(RunId(run), ZData::DataParameter::DataGroup::Enum(1), unsigned(run + 1), mode,
                                   0.0, false, ZData::MaxTimeValue, true);
        // Some blocks arrive before each change; bounded, so a stalled stream fails instead of hanging.
        for (int wait = blocks + 3; blocks < wait && wait - blocks < 1000000;)
            std::this_thread::yield();
        // Runs 0, 4, 8 and so on stop and resume under the same ID, so their sets are filled in
        // two stretches.
        if (run % 4 == 0) {
            sensor.StopCollectingData(ZData::MaxTimeValue);
            sensor.ResumeCollectingData(RunId(run), ZData::RecordingMode::Continuous);
            for (int wait = blocks + 2; blocks < wait;)
                std::this_thread::yield();
        }
        sensor.StopCollectingData(ZData::MaxTimeValue);
        sizeAtStop[run] = sensor.GetDataSet(RunId(run))->GetDataSizeFullAccess();
    }
    for (int wait = blocks + 5; blocks < wait;)
        std::this_thread::yield();
    stop = true;
    // Joined before the first ASSERT below: a failing one returns from the test, and destroying a
    // joinable std::thread terminates the process.
    polling.join();

    int runsWithData = 0;
    for (int run = 0; run < kRuns; ++run) {
        ZDataSet *set = sensor.GetDataSet(RunId(run));
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetDataSizeFullAccess(), sizeAtStop[run]) << "run " << run;
        runsWithData += sizeAtStop[run] > 0 ? 1 : 0;
    }
    // Runs 1, 4, ... 37 start as PreStart, 13 of 40. The other 27 are continuous, enough to pass
    // the bound of 20 without them.
    EXPECT_GT(runsWithData, kRuns / 2); // continuous runs keep what they received
    EXPECT_EQ(rig.mMeasurement.NewData.GetDelegateCount(), 0);
}
