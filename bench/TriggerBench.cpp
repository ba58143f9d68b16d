// A triggered recording: two runs grow in blocks of 100 values through two linked two-dimensional
// bundles, with a rising-edge soft trigger on the first run framing both (re-armed after every
// frame by its frame control), beside the same bundles and growth without a trigger. The first
// run is a hardware sensor's, as a trigger takes only a sensor's or a calculation's values.
#include "BenchCheck.h"
#include "BenchRepository.h"
#include "BenchRuns.h"

#include "experimentcontrol/ExperimentControlError.h"
#include "experimentcontrol/ZSoftTrigger.h"
#include "experimentcontrol/ZTrigger.h"
#include "support/FakeSensorHardware.h"

#include "data/bundles/ZDataBundle.h"
#include "data/bundles/ZFrameControl.h"
#include "data/measurements/ZSensorMeasurement.h"

#include "base/events/ZTwoArgDelegate.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cmath>
#include <memory>

namespace {

constexpr int kBlock = 100;

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("trigger bench"); }
};

struct Recording {
    ZSensorMeasurement *sensor = nullptr; // the repository's
    ZDataSet *signal = nullptr;
    ZDataSet *other = nullptr;
    ZData::IDataBundle *bundles[2] = {nullptr, nullptr};
    ZDataBundle *cores[2] = {nullptr, nullptr};
};

// Counts the trigger's firings: the benchmark is only worth its figure when frames happen.
class Firings : public ZEventHandlerHost {
public:
    void Watch(Conditions::ICondition &condition) {
        condition.TriggeredEvent.AddDelegate(
            ZTwoArgDelegate<Firings, Firings, Conditions::ICondition &,
                            Conditions::ZConditionTriggeredEventArgs &>(this, &Firings::On));
    }
    long long mCount = 0;

private:
    void On(Conditions::ICondition &, Conditions::ZConditionTriggeredEventArgs &) { ++mCount; }
};

Owner &TheOwner() {
    static Owner owner;
    return owner;
}

// The hardware measurement behind every recording's signal; unbound again when a recording goes.
FakeSensorRig &TheRig() {
    static FakeSensorRig rig;
    return rig;
}

// A run of the repository's sensor measurement of the rig, with the caches AddBenchRun gives.
ZDataToken AddSensorRun(unsigned rows, Recording &r) {
    const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    r.sensor = new ZSensorMeasurement(id);
    r.sensor->ConnectToMeasurement(&TheRig().mMeasurement);
    ZDataRepository::Instance()->_AddDataSource(r.sensor);
    const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    manager->CreateRunParameterSet(run);
    QVariant recording = QVariant::fromValue(int(ZData::RecordingMode::Continuous));
    manager->_SetRunParameterValue(run, ZData::DataParameter::RecordingMode, recording, true);
    r.signal = new ZDataSet(run, 1u, ZData::DataParameter::DataGroup::Enum(1), false,
                            ZData::IndependentVariableType::Time, BenchCache(rows), BenchCache(rows), r.sensor);
    r.sensor->AddDataSetToList(r.signal);
    return ZDataToken(id, run, ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
}

Recording MakeRecording(unsigned rows) {
    StartBenchRepository("TriggerBench");
    Recording r;
    const ZDataToken signal = AddSensorRun(rows, r);
    const ZDataToken other = AddBenchRun(ZData::IndependentVariableType::Time, rows, r.other);
    ZDataRepository *repository = ZDataRepository::Instance();
    for (int b = 0; b < 2; ++b) {
        r.bundles[b] = repository->CreateDataBundle2D(&TheOwner());
        r.cores[b] = static_cast<ZDataBundle *>(repository->GetIBundleDetailInterface(r.bundles[b]));
        r.cores[b]->ConnectInputToData(1, b == 0 ? signal : other);
    }
    return r;
}

void Release(Recording &r) {
    for (ZData::IDataBundle *bundle : r.bundles)
        ZDataRepository::Instance()->ReleaseBundleInterface(bundle);
    r.sensor->DisconnectFromMeasurement(); // the rig is shared and outlived by the repository
}

// Appends the next block to both runs (1 ms apart; the signal a sine that crosses 0.5 every 63
// rows) and lets the bundles take it in.
void GrowBlock(Recording &r, unsigned from) {
    QVector<ZDataValue> times(kBlock), signal(kBlock), other(kBlock);
    for (int i = 0; i < kBlock; ++i) {
        const unsigned row = from + unsigned(i);
        times[i] = ZDataValue(row * 0.001);
        signal[i] = ZDataValue(std::sin(row * 0.1));
        other[i] = ZDataValue(double(row));
    }
    QVector<ZDataValue> otherTimes = times;
    r.signal->AppendDataRange(times, signal);
    r.other->AppendDataRange(otherTimes, other);
    QCoreApplication::processEvents();
    for (ZDataBundle *core : r.cores)
        while (!core->IsAlignmentComplete())
            core->AlignData();
}

void Record(benchmark::State &state, bool triggered) {
    const unsigned rows = unsigned(state.range(0));
    Firings firings;
    for (auto _ : state) {
        state.PauseTiming();
        Recording r = MakeRecording(rows);
        // The figure counts only for a source a trigger manager would take.
        if (ZTrigger check; check.SetSwitchingDataSource(r.bundles[0], 1) != ExperimentControls::Error::Ok) {
            state.SkipWithError("the signal is not a source a trigger takes");
            Release(r);
            break;
        }
        std::unique_ptr<ZFrameControl> frames;
        std::unique_ptr<ZSoftTrigger> trigger;
        if (triggered) {
            frames = std::make_unique<ZFrameControl>();
            trigger = std::make_unique<ZSoftTrigger>(nullptr, frames.get());
            trigger->SetActive(true);
            trigger->SetValueThreshold(ZPhysicalQuantity(0.5, ZData::UnitType::Unitless));
            trigger->SetBehavior(ZData::TriggerMode::Rising);
            firings.Watch(*trigger);
            frames->SetFrameSize(0.005, 0.02);
            frames->SetFrameMode(ZData::FrameMode::AsDataIsAvailable);
            frames->AddLinkedBundle(r.bundles[1]);
            trigger->SetSwitchingDataSource(r.bundles[0], 1);
        }
        state.ResumeTiming();
        for (unsigned from = 0; from < rows; from += kBlock)
            GrowBlock(r, from);
        state.PauseTiming();
        frames.reset();
        trigger.reset();
        Release(r);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    const double frames = double(firings.mCount) / double(state.iterations());
    state.counters["frames"] = frames;
    // The signal passes the level every 63 rows and a frame lasts 25: once re-armed after each
    // frame (at the next turn of the event loop, once per block), every block holds a frame.
    if (triggered && frames < double(rows / kBlock) - 1)
        state.SkipWithError("the trigger was not re-armed after every frame");
}

void BM_TriggeredRecording(benchmark::State &state) {
    Record(state, true);
}

// The reference: the same runs and bundles, no trigger.
void BM_UntriggeredRecording(benchmark::State &state) {
    Record(state, false);
}

} // namespace

BENCHMARK(BM_TriggeredRecording)->Arg(10000)->Arg(1000000)->Iterations(BenchIterations(2))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UntriggeredRecording)->Arg(10000)->Arg(1000000)->Iterations(BenchIterations(2))->Unit(benchmark::kMillisecond);
