/*
 * Runs triggered recording in rounds across a set of linked bundles. Linking a bundle puts frame
 * adapters into its inputs while the control is active, and setting a trigger puts one
 * soft-trigger adapter into the chosen input. From then on events drive it: the condition fires
 * OnTriggered, which activates the frames; their ends reach OnFrameEnd; when none is still in
 * progress, the timer's handler arms the trigger again and raises FrameComplete. The adapters
 * belong to the input chains, so the pointers kept here must be dropped whenever an adapter is
 * deleted, either by the removing method or by the adapter's own deletion event.
 */
#include "data/bundles/ZFrameControl.h"

#include "data/bundles/IBundleDetail.h"
#include "data/bundles/ICondition.h"
#include "data/bundles/IDataBundle.h"
#include "data/bundles/ZDataBundle.h"
#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZFrameAdapter.h"
#include "data/core/ZDataRepository.h"
#include "data/storage/IDataInfo.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/timers/ZTimer.h"

#include <cmath>
#include <limits>

namespace {

using Self = ZFrameControl;
using TimerDelegate = ZTwoArgDelegate<Self, Self, ZTimer &, ZTimerElapsedEventArgs &>;
using ReleasedDelegate = ZOneArgDelegate<Self, Self, IBundleDetail &>;
using TriggeredDelegate =
    ZTwoArgDelegate<Self, Self, Conditions::ICondition &, Conditions::ZConditionTriggeredEventArgs &>;
using SoftTriggerDeletedDelegate = ZOneArgDelegate<Self, Self, SoftTriggerAdapter &>;
using FrameEndDelegate = ZOneArgDelegate<Self, Self, ZData::IDataRead &>;
using FrameDeletedDelegate = ZOneArgDelegate<Self, Self, ZFrameAdapter &>;

constexpr auto RecordedRuns = ZData::DataParameter::DataGroup::Enum(1);

// Every bundle of the repository is a ZDataBundle: its identifier and frame mode are the core's.
ZDataBundle *Core(IBundleDetail *bundle) {
    // A null bundle gives null here as well, so the helpers below need no check of their own.
    return dynamic_cast<ZDataBundle *>(bundle);
}

// Gives a null identifier when the bundle is no ZDataBundle; AddLinkedBundle relies on that to
// refuse it.
ExperimentUID IdOf(IBundleDetail *bundle) {
    const ZDataBundle *core = Core(bundle);
    return core ? core->GetBundleID() : ExperimentUID();
}

void SetFrameModeOf(IBundleDetail *bundle, ZData::FrameMode::Enum mode) {
    if (ZDataBundle *core = Core(bundle))
        core->SetFrameMode(mode);
}

// Null for a null bundle and also when there is no repository instance, so callers need only test
// the result.
IBundleDetail *DetailOf(ZData::IDataBundle *bundle) {
    ZDataRepository *repository = ZDataRepository::Instance();
    return bundle && repository ? repository->GetIBundleDetailInterface(bundle) : nullptr;
}

} // namespace

ZFrameControl::ZFrameControl()
    : mCompletionTimer(std::make_unique<ZTimer>(TimerRepeat::Repeat)) {
    // Interval 0, stopped by its own handler: one elapsed event on the next turn of the event loop.
    mCompletionTimer->SetInterval(0);
    mCompletionTimer->Elapsed.AddDelegate(TimerDelegate(this, &Self::OnFrameCompletionTimerElapsed));
}

ZFrameControl::~ZFrameControl() {
    // The timer is silenced first, so no completion can be handled while the links below are being
    // taken apart.
    mCompletionTimer->Stop();
    // Removal works with a newly built delegate, so it must name the same object and method as the
    // one added in the constructor.
    mCompletionTimer->Elapsed.RemoveDelegate(TimerDelegate(this, &Self::OnFrameCompletionTimerElapsed));
    RemoveAllLinkedBundles();
    // A trigger input of a bundle never linked keeps no adapter that reports to a dead control.
    if (mSoftTrigger) {
        mSoftTrigger->AdapterDeleted.RemoveDelegate(SoftTriggerDeletedDelegate(this, &Self::OnSoftTriggerAdapterDeleted));
        if (mSoftTrigger->GetCondition())
            mSoftTrigger->GetCondition()->TriggeredEvent.RemoveDelegate(TriggeredDelegate(this, &Self::OnTriggered));
    }
}

// ---- linked bundles ----

void ZFrameControl::AddLinkedBundle(ZData::IDataBundle *bundle) {
    if (IBundleDetail *detail = DetailOf(bundle))
        AddLinkedBundle(detail);
}

void ZFrameControl::AddLinkedBundle(IBundleDetail *bundle) {
    // Linking the same identifier twice is ignored; otherwise the Released delegate would be added
    // a second time.
    if (!bundle || IdOf(bundle).IsNull() || mLinked.count(IdOf(bundle)) != 0)
        return;
    // A bundle linked late takes over the current mode, since SetFrameMode reaches only the
    // bundles linked at the time of its call.
    SetFrameModeOf(bundle, mFrameMode);
    bundle->Released.AddDelegate(ReleasedDelegate(this, &Self::OnBundleDeleted));
    mLinked[IdOf(bundle)] = bundle;
    if (mActive)
        AddBundleFrameAdapters(bundle);
}

void ZFrameControl::RemoveLinkedBundle(ZData::IDataBundle *bundle) {
    if (IBundleDetail *detail = DetailOf(bundle))
        RemoveLinkedBundle(detail);
}

void ZFrameControl::RemoveLinkedBundle(IBundleDetail *bundle) {
    if (!bundle)
        return;
    const ExperimentUID id = IdOf(bundle);
    const auto found = mLinked.find(id);
    // The identifier alone is not enough: a different object carrying the same identifier must not
    // unlink the registered one.
    if (found == mLinked.end() || found->second != bundle)
        return;
    RemoveBundleFrameAdapters(bundle);
    if (id == mTriggerBundle) {
        // The input index has to be used before ForgetTrigger resets it to NoInput.
        ClearTrigger(bundle->GetInput(mTriggerInput));
        ForgetTrigger();
    }
    SetFrameModeOf(bundle, ZData::FrameMode::Off);
    bundle->Released.RemoveDelegate(ReleasedDelegate(this, &Self::OnBundleDeleted));
    mLinked.erase(id);
}

void ZFrameControl::RemoveAllLinkedBundles() {
    // The identifiers are copied first because RemoveLinkedBundle erases from mLinked, which would
    // invalidate an iterator standing on the erased entry.
    std::vector<ExperimentUID> ids;
    for (const auto &linked : mLinked)
        ids.push_back(linked.first);
    for (const ExperimentUID &id : ids) {
        const auto found = mLinked.find(id);
        if (found != mLinked.end())
            RemoveLinkedBundle(found->second);
    }
}

// Reached through the bundle's Released event, so it only drops what the control remembers and
// leaves the chains alone. The bundle must still be able to give its identifier at this point, as
// both the trigger check and the erase depend on it.
void ZFrameControl::OnBundleDeleted(IBundleDetail &bundle) {
    const ExperimentUID id = IdOf(&bundle);
    if (id == mTriggerBundle)
        ForgetTrigger();
    // The bundle's chains go with it: its frame adapters say so from their destructors.
    mLinked.erase(id);
}

// ---- frame adapters ----

void ZFrameControl::AddAllBundleFrameAdapters() {
    for (const auto &linked : mLinked)
        AddBundleFrameAdapters(linked.second);
}

void ZFrameControl::AddBundleFrameAdapters(IBundleDetail *bundle) {
    if (!bundle)
        return;
    for (unsigned i = 0; i < bundle->GetNumberOfInputs(); ++i) {
        ZDataInput *input = bundle->GetInput(i);
        if (!input || !input->IsConnectedToData())
            continue;
        ZData::IDataInfo *info = input->GetDataSetInfo();
        // Inputs whose data set belongs to another group get no frame adapter and so go on showing
        // all their rows.
        if (!info || info->GetDataGroup() != RecordedRuns)
            continue;
        // An input holds at most one frame adapter from here: a repeated call only passes the
        // current lengths to the one already there.
        if (auto *existing = static_cast<ZFrameAdapter *>(input->FindDataAdapter(ZData::DataAdapterType::Frame, true))) {
            existing->SetFrameSize(mPre, mPost);
            continue;
        }
        const ZData::IDataSource *source = input->GetDataSource();
        const auto type = source ? source->GetDataSourceType() : ZData::DataSourceType::Enum(0);
        // Time and index sources count as relative to the trigger. An input that prefers alignment
        // by time but whose source is not time is marked time-independent instead, so a time
        // source gives relative true and timeIndependent false.
        const bool relative = type == ZData::DataSourceType::Time || type == ZData::DataSourceType::Index;
        const bool timeIndependent = input->PrefersToBeAlignedByTime() && type != ZData::DataSourceType::Time;
        auto *adapter = new ZFrameAdapter(relative, timeIndependent); // the input's chain owns it
        adapter->FrameEnd.AddDelegate(FrameEndDelegate(this, &Self::OnFrameEnd));
        adapter->AdapterDeleted.AddDelegate(FrameDeletedDelegate(this, &Self::OnFrameAdapterDeleted));
        input->AddUpstreamAdapter(adapter);
        mFrameAdapters.append(adapter);
        adapter->SetFrameSize(mPre, mPost);
    }
}

void ZFrameControl::RemoveAllBundleFrameAdapters() {
    for (const auto &linked : mLinked)
        RemoveBundleFrameAdapters(linked.second);
}

void ZFrameControl::RemoveBundleFrameAdapters(IBundleDetail *bundle) {
    if (!bundle)
        return;
    for (unsigned i = 0; i < bundle->GetNumberOfInputs(); ++i) {
        ZDataInput *input = bundle->GetInput(i);
        if (!input)
            continue;
        auto *adapter = static_cast<ZFrameAdapter *>(input->FindDataAdapter(ZData::DataAdapterType::Frame, true));
        if (!adapter)
            continue;
        // Both delegates go before the adapter is deleted, so its destructor does not call back
        // into OnFrameAdapterDeleted; that is why the list entry is removed by hand below.
        adapter->FrameEnd.RemoveDelegate(FrameEndDelegate(this, &Self::OnFrameEnd));
        adapter->AdapterDeleted.RemoveDelegate(FrameDeletedDelegate(this, &Self::OnFrameAdapterDeleted));
        mFrameAdapters.removeAll(adapter);
        input->DeleteUpstreamAdapter(adapter); // unlinked under the lock readers take, then deleted
    }
}

// Covers adapters deleted by someone other than this control, for example together with their
// bundle, which would otherwise leave a dangling pointer in the list.
void ZFrameControl::OnFrameAdapterDeleted(ZFrameAdapter &adapter) {
    mFrameAdapters.removeAll(&adapter);
}

// ---- trigger ----

void ZFrameControl::SetTrigger(ZData::IDataBundle *bundle, unsigned input, Conditions::ICondition &condition) {
    IBundleDetail *detail = DetailOf(bundle);
    if (!detail)
        return;
    // Bundle, input and condition are stored even while inactive, because SetActive(true) builds
    // the trigger from these three fields.
    mTriggerBundle = IdOf(detail);
    mTriggerInput = input;
    mCondition = &condition;
    if (!mActive)
        return; // put in place when the control becomes active
    if (ZDataInput *in = detail->GetInput(input))
        SetTrigger(in, condition);
}

SoftTriggerAdapter *ZFrameControl::SetTrigger(ZDataInput *input, Conditions::ICondition &condition) {
    if (!input)
        return nullptr;
    // Any soft trigger already in this input goes first. Its deletion also takes OnTriggered off
    // the old condition, so setting the same condition again does not make one firing activate the
    // frames twice.
    ClearTrigger(input);
    auto *adapter = new SoftTriggerAdapter(condition); // the input's chain owns it
    mSoftTrigger = adapter;
    condition.TriggeredEvent.AddDelegate(TriggeredDelegate(this, &Self::OnTriggered));
    adapter->AdapterDeleted.AddDelegate(SoftTriggerDeletedDelegate(this, &Self::OnSoftTriggerAdapterDeleted));
    input->AddUpstreamAdapter(adapter);
    // Armed only once it stands in the chain and its events are connected, so the first passing
    // value already finds OnTriggered listening.
    adapter->Arm();
    return adapter;
}

void ZFrameControl::ClearTrigger(ZDataInput *input) {
    if (!input)
        return;
    if (ZDataAdapter *adapter = input->FindDataAdapter(ZData::DataAdapterType::SoftTrigger, true))
        input->DeleteUpstreamAdapter(adapter); // its destructor tells OnSoftTriggerAdapterDeleted
}

// Unlike the overload for an input, this also forgets the stored arrangement, so a later
// SetActive(true) puts no trigger back.
void ZFrameControl::ClearTrigger() {
    const auto found = mLinked.find(mTriggerBundle);
    if (!mTriggerBundle.IsNull() && found != mLinked.end())
        ClearTrigger(found->second->GetInput(mTriggerInput));
    ForgetTrigger();
}

void ZFrameControl::ForgetTrigger() {
    mTriggerBundle = ExperimentUID();
    mTriggerInput = NoInput;
    mCondition = nullptr;
}

void ZFrameControl::OnSoftTriggerAdapterDeleted(SoftTriggerAdapter &adapter) {
    // A late report from an adapter that has since been replaced must not clear the pointer to the
    // current one.
    if (&adapter != mSoftTrigger)
        return;
    if (adapter.GetCondition())
        adapter.GetCondition()->TriggeredEvent.RemoveDelegate(TriggeredDelegate(this, &Self::OnTriggered));
    mSoftTrigger = nullptr;
}

void ZFrameControl::SetActive(bool active) {
    if (active == mActive)
        return;
    // Set before anything is rebuilt, since SetTrigger for a bundle stops after storing its
    // arguments while mActive is false.
    mActive = active;
    if (!active) {
        RemoveAllBundleFrameAdapters();
        // Inactive, the arrangement is kept so that becoming active rebuilds it: only the
        // adapters go.
        const auto found = mLinked.find(mTriggerBundle);
        if (!mTriggerBundle.IsNull() && found != mLinked.end())
            ClearTrigger(found->second->GetInput(mTriggerInput));
        return;
    }
    const auto found = mLinked.find(mTriggerBundle);
    if (mTriggerBundle.IsNull() || found == mLinked.end() || mTriggerInput == NoInput || !mCondition)
        return;
    AddAllBundleFrameAdapters();
    SetTrigger(&found->second->GetBundleInterface(), mTriggerInput, *mCondition);
}

// ---- frames ----

void ZFrameControl::SetFrameMode(ZData::FrameMode::Enum mode) {
    if (mode == mFrameMode)
        return;
    mFrameMode = mode;
    for (const auto &linked : mLinked)
        SetFrameModeOf(linked.second, mode);
}

void ZFrameControl::SetFrameSize(double pre, double post) {
    // A negative or non-finite length would put the frame's rows anywhere.
    if (!std::isfinite(pre) || !std::isfinite(post) || pre < 0.0 || post < 0.0)
        return;
    // With pre 2 and post 10, a trigger at 50 gives a frame from 48 to 60. Frame adapters created
    // later take the same lengths from these fields.
    mPre = pre;
    mPost = post;
    UpdateFrameAdapters();
}

void ZFrameControl::UpdateFrameAdapters() {
    // The const view keeps the Qt list from detaching, that is, copying itself, during the loop.
    for (ZFrameAdapter *adapter : std::as_const(mFrameAdapters))
        adapter->SetFrameSize(mPre, mPost);
}

void ZFrameControl::OnTriggered(Conditions::ICondition &, Conditions::ZConditionTriggeredEventArgs &args) {
    const ZDataValue value = args.GetTriggerValue();
    // An empty or imaginary trigger value has no usable real number, so the frames are activated
    // with NaN instead.
    const double at = value.IsImaginary() || value.IsEmpty() ? std::numeric_limits<double>::quiet_NaN() : value.GetNumber();
    const QList<ZFrameAdapter *> adapters = mFrameAdapters; // a frame's start may change the list
    // Each adapter is looked up in the live list before use, because an earlier activation may
    // have deleted it and left a dangling pointer in the copy.
    for (ZFrameAdapter *adapter : adapters)
        if (mFrameAdapters.contains(adapter))
            adapter->Activate(at);
}

void ZFrameControl::OnFrameEnd(ZData::IDataRead &) {
    // The sender is in this list too, so its own flag must be down before it raises FrameEnd. With
    // three frames, the first two ends return here and the third starts the timer.
    for (const ZFrameAdapter *adapter : std::as_const(mFrameAdapters))
        if (adapter->IsFrameInProgress())
            return;
    mCompletionTimer->Start();
}

void ZFrameControl::OnFrameCompletionTimerElapsed(ZTimer &timer, ZTimerElapsedEventArgs &) {
    timer.Stop();
    // The trigger may have been cleared between the last frame's end and this turn. Arming comes
    // before the event, so handlers of FrameComplete already find the trigger waiting.
    if (mSoftTrigger)
        mSoftTrigger->Arm(); // the next passing value starts the next frame
    if (FrameComplete.GetDelegateCount() > 0)
        FrameComplete.Raise(*this);
}
