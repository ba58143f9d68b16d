/*
 * Runs the merging of time axes against a second thread: a worker delivers data while the test's
 * own thread changes runs, associations or data sets. The changes go on while blocks arrive, and
 * the axis is judged only once the data has stopped growing, against the recorded run or against a
 * merge computed in Python. Atomic flags and counters pace the two threads; other shared test data
 * is either left alone while the worker runs or read only after the join. The worker is joined
 * before the measurements it writes to go out of scope.
 */
#include "data/measurements/ZTimeMeasurement.h"

#include "data/measurements/IndependentTestSupport.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "support/FakeSensorHardware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Group = ZData::DataParameter::DataGroup::Enum;

// Starts at 1001, so that run ids never meet the small ids given to the measurements.
ExperimentUID RunId(unsigned run) {
    return TestId(1000 + run);
}

class ZIndependentMeasurementThreadsTest : public StagingFolderTest {};

} // namespace

// Blocks keep arriving on a thread of their own while the GUI thread starts, resumes and stops runs
// and adds and removes the associations of the time measurement that follows the sensor.
TEST_F(ZIndependentMeasurementThreadsTest, FollowingAStreamWhileRunsAndAssociationsChange) {
    MeasurementRepository repository;
    FakeSensorRig rig;
    rig.mMeasurement.mRegular = false;
    ZSensorMeasurement sensor(rig.mMeasurement.mEUID);
    ASSERT_TRUE(sensor.ConnectToMeasurement(&rig.mMeasurement));
    FollowedMeasurement other(TestId(11));
    ZTimeMeasurement time(TestId(1), false);
    // The casts give the three pointers one common type, which the braced list needs.
    for (ZData::IDataMeasurement *m : {static_cast<ZData::IDataMeasurement *>(&sensor),
                                       static_cast<ZData::IDataMeasurement *>(&other),
                                       static_cast<ZData::IDataMeasurement *>(&time)})
        repository.AddMeasurement(*m);
    time.AddAssociation(sensor.GetDataToken());

    std::atomic<bool> stop{false};
    std::atomic<long> delivered{0};
    // Sends blocks of 25 points spaced 0.001 apart. The time runs on across blocks and runs and
    // never starts again at zero.
    std::thread polling([&] {
        std::vector<ZPointEx<double>> block(25);
        double t = 0.0;
        while (!stop) {
            for (ZPointEx<double> &point : block) {
                point = ZPointEx<double>(t, t * 2.0);
                t += 0.001;
            }
            Quorv::ZNewDataEventArgs args(block.data(), int(block.size()));
            rig.mMeasurement.RaiseNewData(args);
            // Raised only after RaiseNewData has returned, so a higher count means that a block
            // has been handled completely.
            ++delivered;
            std::this_thread::yield();
        }
    });

    for (unsigned run = 1; run <= 6; ++run) {
        SCOPED_TRACE(run);
        // The sensor starts before the time measurement that follows it, and is also the first to
        // stop.
        sensor.StartCollectingData(RunId(run), Group(1), run, ZData::RecordingMode::Continuous, 0.0, false,
                                   ZData::MaxTimeValue, true);
        time.StartCollectingData(RunId(run), Group(1), run, ZData::RecordingMode::Continuous, 0.0, true, 0.001, true);
        for (int step = 0; step < 4; ++step) {
            const long seen = delivered;
            // Waits for three more finished blocks. The first may have been under way when the
            // count was read, so at least two began afterwards.
            while (delivered < seen + 3)
                std::this_thread::yield();
            // Even steps swap the sensor for the other source and odd steps swap it back. The new
            // association is added before the old one is removed, so there is always at least one.
            // With four steps the sensor is the one followed at the end, which the comparison
            // after the stop relies on.
            if (step % 2 == 0) {
                time.AddAssociation(other.GetDataToken());
                time.RemoveAssociation(sensor.GetDataToken());
            } else {
                time.AddAssociation(sensor.GetDataToken());
                time.RemoveAssociation(other.GetDataToken());
            }
            // The run is still being collected here, so resuming it must neither lose nor repeat
            // values.
            time.ResumeCollectingData(RunId(run), ZData::RecordingMode::Continuous);
        }
        sensor.StopCollectingData(ZData::MaxTimeValue);
        time.StopCollectingData(10.0);
        ZDataSet *recorded = sensor.GetDataSet(RunId(run));
        const unsigned size = recorded->GetDataSizeFullAccess();
        const long seen = delivered;
        // Two more blocks guarantee that at least one began after the size was read, giving a late
        // write the chance to show.
        while (delivered < seen + 2)
            std::this_thread::yield();
        EXPECT_EQ(recorded->GetDataSizeFullAccess(), size); // nothing after the stop
        ZDataSet *own = time.GetDataSet(RunId(run));
        ASSERT_NE(own, nullptr);
        // The sensor was not associated for part of the run, so equality also means that the
        // blocks from those gaps were caught up when it came back.
        EXPECT_EQ(Xs(*own), Xs(*recorded));
    }
    // The thread uses the rig and the block counter by reference and has to end before they do.
    stop = true;
    polling.join();
}

// Three sensors' runs grow on a worker thread while the GUI thread takes a proxy's associations
// away and gives them back: the proxy's axis ends as the merge numpy computes.
TEST_F(ZIndependentMeasurementThreadsTest, AProxyMergesGrowingRunsWhileItsAssociationsChange) {
    MeasurementRepository repository;
    std::vector<std::unique_ptr<FollowedMeasurement>> sensors; // outlive the measurements that follow them
    ZTimeMeasurement master(TestId(1), false);
    // Built with the master as its parent, and all associations go through it; only the master is
    // in the repository.
    ZTimeMeasurement proxy(TestId(2), false, &master, nullptr);
    repository.AddMeasurement(master);
    std::vector<QVector<double>> runs;
    std::vector<double> all;
    // Used here for the runs and later by the worker for block sizes. Once the worker has started,
    // this thread no longer draws from it.
    std::mt19937 random(11);
    const ExperimentUID run = RunId(1);
    for (unsigned i = 0; i < 3; ++i) {
        sensors.push_back(std::make_unique<FollowedMeasurement>(TestId(20 + i)));
        repository.AddMeasurement(*sensors.back());
        sensors.back()->AddRun(run, 1);
        runs.push_back(RandomRun(random, 8000, 6000, ZData::MaxMeasurementEpsilon));
        all.insert(all.end(), runs.back().begin(), runs.back().end());
        // Associated while its run is still empty, so all values reach the axis through later
        // appends or through the refill after an association returns.
        proxy.AddAssociation(sensors.back()->GetDataToken());
    }

    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::uniform_int_distribution<int> blockSize(1, 400);
        std::vector<int> next(runs.size(), 0);
        // Gives each sensor one block per round, and ends after a round in which none had values
        // left.
        for (bool more = true; more;) {
            more = false;
            for (std::size_t i = 0; i < runs.size(); ++i) {
                if (next[i] >= runs[i].size())
                    continue;
                const int n = std::min(blockSize(random), runs[i].size() - next[i]);
                FollowedMeasurement::Append(*sensors[i]->GetDataSet(run), runs[i].mid(next[i], n));
                next[i] += n;
                more = true;
            }
        }
        done = true;
    });
    // Goes on until the worker is done, but for at least four steps, so each of the three sensors
    // is removed at least once even if the worker is quick. Every step gives back what it took, so
    // all three are associated at the end.
    for (int step = 0; !done || step < 4; ++step) {
        FollowedMeasurement &sensor = *sensors[std::size_t(step) % sensors.size()];
        proxy.RemoveAssociation(sensor.GetDataToken());
        proxy.AddAssociation(sensor.GetDataToken());
    }
    worker.join();
    ASSERT_EQ(proxy.GetNumberOfAssociations(), 3);
    ZDataSet *own = proxy.GetDataSet(run);
    ASSERT_NE(own, nullptr);
    const QVector<double> expected = PythonMerge(all, proxy.GetComparisonTolerance(), mStaging.path());
    const QVector<double> merged = Xs(*own);
    ASSERT_EQ(merged.size(), expected.size());
    // The number of values must match exactly, the values only within the tolerance: of two values
    // closer than that, the one kept may depend on which arrived first.
    EXPECT_LT(LargestDifference(merged, expected), proxy.GetComparisonTolerance());
}

// A run grows on a worker thread, merged into a proxy's master set together with the set a second
// association names, while the GUI thread deletes that set and moves the association to a new one,
// as a bundle's input reconnects: every merge of the master reads each association's set.
TEST_F(ZIndependentMeasurementThreadsTest, AMasterMergesWhileAnAssociationMovesToAnotherSet) {
    MeasurementRepository repository;
    FollowedMeasurement growing(TestId(30));
    FollowedMeasurement moving(TestId(31));
    ZTimeMeasurement master(TestId(1), false);
    ZTimeMeasurement proxy(TestId(2), false, &master, nullptr);
    for (ZData::IDataMeasurement *m : {static_cast<ZData::IDataMeasurement *>(&growing),
                                       static_cast<ZData::IDataMeasurement *>(&moving),
                                       static_cast<ZData::IDataMeasurement *>(&master)})
        repository.AddMeasurement(*m);
    const ExperimentUID run = RunId(1);
    ZDataSet *grown = growing.AddRun(run, 1);
    // Forty values 0.01 apart, shifted by 0.0001 per step: step 0 gives 0.0005, 0.0105 and so on
    // up to 0.3905. These fall between the growing run's multiples of 0.001, while step 5 starts
    // at 0.001 and meets them, so the size of the merge depends on which step came last.
    const auto column = [](unsigned step) {
        QVector<double> xs;
        for (int i = 0; i < 40; ++i)
            xs << 0.0005 + 0.0001 * step + 0.01 * i;
        return xs;
    };
    ExperimentUID current = RunId(100);
    moving.AddRun(current, 2, column(0));
    proxy.SetMasterDataSet(run, 1);
    // Both tokens come from data sets and not from measurements, so each association is bound to
    // one particular set.
    proxy.AddAssociation(grown->GetDataToken());
    proxy.AddAssociation(moving.GetDataSet(current)->GetDataToken());

    // Written by the worker alone and read only after the join, so it needs no lock.
    std::vector<double> appended;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // 300 blocks of 20 values make 6000 in all, from 0 to 5.999.
        for (int block = 0; block < 300; ++block) {
            QVector<double> xs;
            for (int i = 0; i < 20; ++i)
                xs << (block * 20 + i) / 1000.0;
            FollowedMeasurement::Append(*grown, xs);
            appended.insert(appended.end(), xs.begin(), xs.end());
            std::this_thread::yield();
        }
        done = true;
    });
    unsigned step = 0;
    while (!done || step < 6) {
        ++step;
        // Taken before the set is deleted, because the association is later looked up by this
        // token.
        const ZDataToken old = moving.GetDataSet(current)->GetDataToken();
        const ExperimentUID next = RunId(100 + step);
        moving.AddRun(next, 2 + step, column(step));
        // From here until the association is moved it names a set that is gone, and a merge on the
        // worker can fall into just that gap.
        moving.DeleteDataSet(current, false, ZData::DeleteRunReason::Enum(0));
        proxy.UpdateAssociationDataSet(old, next);
        current = next;
    }
    worker.join();

    ASSERT_EQ(proxy.GetNumberOfAssociations(), 2);
    // Index 1 is the moving association, as it was added second; it must name the set of the last
    // step.
    EXPECT_EQ(proxy.GetAssociation(1)->GetSpecificDataSetID(), current);
    ZDataSet *own = proxy.GetDataSet(run);
    ASSERT_NE(own, nullptr);
    std::vector<double> all = appended;
    // Only the last column counts. Values left over from a deleted set would make the merge longer
    // than expected.
    const QVector<double> last = column(step);
    all.insert(all.end(), last.begin(), last.end());
    const QVector<double> expected = PythonMerge(all, proxy.GetComparisonTolerance(), mStaging.path());
    const QVector<double> merged = Xs(*own);
    ASSERT_EQ(merged.size(), expected.size());
    EXPECT_LT(LargestDifference(merged, expected), proxy.GetComparisonTolerance());
}
