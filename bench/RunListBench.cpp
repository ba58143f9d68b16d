// Recycling every run and bringing them back: experiment control's DeleteAllRuns(true) and
// UpdateRunList(false), (true) against the numbering's own Delete and Restore calls for the same
// runs in a plain loop.
#include "support/FakeRunControlBase.h"

#include "data/core/Namespace.h"
#include "data/core/ZNumberedObjectID.h"
#include "experimentcontrol/ZExperimentControl.h"

#include <benchmark/benchmark.h>

namespace {

// Counts the repository calls instead of writing them down; every run keeps its data set.
class CountingRunControl : public FakeRunControlBase {
public:
    void DeleteDataRun(ZData::DataParameter::DataGroup::Enum, unsigned, bool, ZData::DeleteRunReason::Enum) override {
        ++mDeleted;
    }
    void RecoverDataRun(const ExperimentUID &) override { ++mRecovered; }
    bool DoesRunDataSetExist(ZData::DataParameter::DataGroup::Enum, unsigned) const override {
        ++mAsked;
        return true;
    }
    long mDeleted = 0;
    long mRecovered = 0;
    mutable long mAsked = 0;
};

void MakeRuns(int count) {
    Namespaces::ZNumberedObjectID::Reset();
    for (int run = 0; run < count; ++run)
        Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Run);
}

void BM_ControllerRecyclesAndRestores(benchmark::State &state) {
    CountingRunControl runControl;
    runControl.Install();
    ZExperimentControl *control = ZExperimentControl::Instance();
    control->Startup();
    const int count = int(state.range(0));
    MakeRuns(count);
    for (auto _ : state) {
        control->DeleteAllRuns(true, ZData::DeleteRunReason::Enum(1));
        control->UpdateRunList(false, nullptr);
        control->UpdateRunList(true, nullptr);
    }
    if (control->GetRunIDs().size() != count || runControl.mRecovered != runControl.mDeleted)
        state.SkipWithError("the runs did not all come back");
    control->Shutdown();
    ZData::SetRepositoryRunControl(nullptr);
    state.SetItemsProcessed(state.iterations() * count);
}

// The same numbering calls, last run first, and back in the order they were recycled.
void BM_NumberingLoop(benchmark::State &state) {
    const int count = int(state.range(0));
    MakeRuns(count);
    for (auto _ : state) {
        const QList<unsigned> runs = Namespaces::ZNumberedObjectID::createdIDs(Namespaces::Namespace::Run);
        for (auto it = runs.crbegin(); it != runs.crend(); ++it)
            Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, *it).Delete(true);
        const QList<unsigned> recycled = Namespaces::ZNumberedObjectID::recycledIDs(Namespaces::Namespace::Run);
        for (unsigned run : recycled) {
            Namespaces::ZNumberedObjectID id = Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, run);
            if (id.IsRecycled())
                id.Restore();
        }
    }
    if (Namespaces::ZNumberedObjectID::createdIDs(Namespaces::Namespace::Run).size() != count)
        state.SkipWithError("the runs did not all come back");
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_ControllerRecyclesAndRestores)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberingLoop)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
