/*
 * Times how fast blocks of device points pass through a sensor measurement into its run, once with
 * ten associations following and once with none, so that the difference is the cost of the
 * followers. One routine serves both cases: it starts a run, connects the associations to that
 * run's data set, then raises one block per iteration on the fake device measurement. A full run
 * is deleted and replaced while the timer is paused. A single container hears the associations,
 * and its change count shows at the end whether notifications arrived at all.
 */
#include "BenchStaging.h"
#include "../tests/support/FakeSensorHardware.h"

#include "data/measurements/ZDataAssociation.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "data/storage/ZDataSet.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kBlock = 1000;
constexpr int kBlocksPerRun = 1000; // a run of 10^6 points, then a fresh one

// Hears every notification and does nothing with it.
class IdleContainer : public ZDataAssociationContainer {
public:
    void NotifyBaseUnitChanged(ZDataAssociation &, ZData::ZUnitChangedEventArgs &) override {}
    void NotifyDefaultUnitChanged(ZDataAssociation &, ZData::ZUnitChangedEventArgs &) override {}
    void NotifyDataSetAdded(ZDataAssociation &, ZData::ZDataSetAddedEventArgs &) override {}
    void NotifyDataSetDeleted(ZDataAssociation &, ZData::ZDataSetDeletedEventArgs &) override {}
    void NotifyDataSetUndeleted(ZDataAssociation &, ZData::ZDataSetUndeletedEventArgs &) override {}
    void NotifyDataSetReplaced(ZDataAssociation &, ZData::ZDataSetAddedEventArgs &) override {}
    void NotifyDataSetsTrackRunsChanged(ZDataAssociation &, ZData::ZDataSetsTrackRunsChangedEventArgs &) override {}
    void NotifyDataSourceDeleted(ZDataAssociation &, ZData::ZDataSourceDeletedEventArgs &) override {}
    void NotifyDataSourceUndeleted(ZDataAssociation &, ZData::ZDataSourceUndeletedEventArgs &) override {}
    void NotifyDataChanged(ZDataAssociation &, ZDataSet &, ZData::ZDataChangedEventArgs &) override { ++mChanges; }
    void NotifyDataSetCleared(ZDataAssociation &, ZDataSet &, ZData::ZDataChangedEventArgs &) override {}
    void NotifyFrameStarted(ZDataAssociation &, ZDataSet &) override {}
    void NotifyFrameEnded(ZDataAssociation &, ZDataSet &) override {}
    // Shared by all the followers and raised only by data changes, not by the other notifications.
    long mChanges = 0;
};

// Blocks of 1,000 device points through a sensor measurement's run, with `followers` associations
// following the measurement.
void RunThroughSensorMeasurement(benchmark::State &state, int followers) {
    PrepareStaging();
    FakeSensorRig rig;
    rig.mMeasurement.mInterval = 0.001;
    ZSensorMeasurement sensor(rig.mMeasurement.mEUID);
    sensor.ConnectToMeasurement(&rig.mMeasurement);
    IdleContainer container;
    // Declared after the sensor and the container, so the associations are destroyed first, while
    // both still exist.
    std::vector<std::unique_ptr<ZDataAssociation>> associations;
    for (int i = 0; i < followers; ++i) {
        associations.push_back(std::make_unique<ZDataAssociation>(&container));
        associations.back()->SetLiveChangeFlag(true);
        associations.back()->SetMeasurement(&sensor);
    }
    std::vector<ZPointEx<double>> block(kBlock);
    unsigned run = 0;
    int blocks = 0;
    double t = 0.0;
    auto startRun = [&] {
        // The ID is built before run is incremented: the first run gets 0x6000 and run number 1,
        // the second 0x6001 and 2. The associations connect by this ID, so they follow only after
        // the run has been started with it.
        const ExperimentUID id(0x6000 + run, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
        sensor.StartCollectingData(id, ZData::DataParameter::DataGroup::Enum(1), ++run,
                                   ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue, true);
        for (auto &association : associations)
            association->ConnectToDataSet(id);
        blocks = 0;
        t = 0.0;
    };
    startRun();
    for (auto _ : state) {
        if (blocks == kBlocksPerRun) {
            state.PauseTiming();
            // Copied while the run is still current, because DeleteDataSet needs the ID after
            // collection has stopped.
            const ExperimentUID id = sensor.GetCurrentDataSet()->GetDataSetID();
            sensor.StopCollectingData(ZData::MaxTimeValue);
            sensor.DeleteDataSet(id, false, ZData::DeleteRunReason::Enum(0));
            startRun();
            state.ResumeTiming();
        }
        // Filling the block is timed in both benchmarks alike. t runs on across blocks, so the
        // second block starts near 1.0 and a run ends near 1000; only startRun sets it back to 0.
        for (ZPointEx<double> &point : block) {
            point = ZPointEx<double>(t, t * 0.5);
            t += 0.001;
        }
        Quorv::ZNewDataEventArgs args(block.data(), kBlock);
        rig.mMeasurement.RaiseNewData(args);
        ++blocks;
    }
    sensor.StopCollectingData(ZData::MaxTimeValue);
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["followers"] = followers;
    // With no followers a zero count is expected, so the check applies only when somebody should
    // have heard the data.
    if (followers > 0 && container.mChanges == 0)
        state.SkipWithError("the associations heard nothing");
}

void BM_SensorRunTenAssociations(benchmark::State &state) {
    RunThroughSensorMeasurement(state, 10);
}
BENCHMARK(BM_SensorRunTenAssociations)->Unit(benchmark::kMicrosecond);

// The reference: the same run and blocks, nobody following.
void BM_SensorRunReferenceNoAssociations(benchmark::State &state) {
    RunThroughSensorMeasurement(state, 0);
}
BENCHMARK(BM_SensorRunReferenceNoAssociations)->Unit(benchmark::kMicrosecond);

} // namespace
