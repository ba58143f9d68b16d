// A triggered recording: two runs grow in blocks of 100 values through two linked two-dimensional
// bundles, with a rising-edge soft trigger on the first run framing both (re-armed after every
// frame by its frame control), beside the same bundles and growth without a trigger.
#include "BenchRepository.h"
#include "BenchRuns.h"

#include "experimentcontrol/ZSoftTrigger.h"

#include "data/bundles/ZDataBundle.h"
#include "data/bundles/ZFrameControl.h"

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

Recording MakeRecording(unsigned rows) {
    StartBenchRepository("TriggerBench");
    Recording r;
    const ZDataToken signal = AddBenchRun(ZData::IndependentVariableType::Time, rows, r.signal);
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

BENCHMARK(BM_TriggeredRecording)->Arg(10000)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UntriggeredRecording)->Arg(10000)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);
