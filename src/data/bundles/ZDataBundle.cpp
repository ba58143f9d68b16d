/*
 * Keeps a list of data inputs, joins each to a data source and one of its data sets, and turns
 * what the inputs report into bundle events and alignment work. Connection changes meet in the
 * ConnectInputToData overload that takes an input reference: it picks the set, swaps the
 * connection with events suppressed, then notifies, raises events and resets the alignment. Value
 * changes from the inputs become alignment tasks, while queued selection events and controller
 * deletion run one per tick of a second timer. Inputs are addressed by their place in the list, so
 * removing one renumbers those after it. Workers that read an input must be stopped before its
 * connection changes or it is destroyed.
 */
#include "data/bundles/ZDataBundle.h"

#include "data/bundles/ZAdapterOffset.h"
#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZDataAdapter.h"
#include "data/bundles/ZInterpolationController.h"
#include "data/bundles/ZPreviewAdapters.h"
#include "data/bundles/ZQuickCalcAdapter.h"
#include "data/bundles/ZSmoothAdapter.h"
#include "data/analysis/ZDataStats.h"
#include "data/core/ZDataStatsEventArgs.h"
#include "data/core/ZStatisticsInfo.h"
#include "data/core/IRepository.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IIndependentMeasurement.h"
#include "data/measurements/ZDataSourceEventArgs.h"
#include "data/storage/IDataInfo.h"

#include "data/analysis/ZSelectionEventArgs.h"
#include "data/analysis/ZSelectionSet.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/measurements/ZDataMeasurementEventArgs.h"
#include "data/storage/ZDataChangedEventArgs.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/xml/DomUtils.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/timers/ZHighResolutionTimer.h"
#include "base/timers/ZTimer.h"

#include <QDebug>
#include <QSet>

#include <cmath>
#include <utility>


namespace {

using TaskTimerDelegate = ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZTimer &, ZTimerElapsedEventArgs &>;

// Generic token mode bits.
constexpr int LatestSetOnFirstConnection = 1;
// The bits combine. ChooseDataSetID tries 2 first, then 1, then 4, each only while no set has been
// found, so a mode of 6 means the best matching set or, failing that, the set the input already
// has. With mode 0 a token without a data set stays without one, except for index and frequency
// sources.
constexpr int BestMatchingSet = 2;
constexpr int KeepCurrentSet = 4;

// The unit converter is saved and queried as the adapter that will carry it, at that adapter's rank.
constexpr unsigned UnitConverterRank = 50;

} // namespace


// Takes over the selection arguments, which live as long as the queued task. A null selection is
// accepted, and PerformOneTask then raises nothing for the task.
ZUpdateAlignedDataAttributeTaskArgs::ZUpdateAlignedDataAttributeTaskArgs(
    const ZDataToken &token, quint32 first, quint32 last, BundleSelectionEvent::Enum event,
    std::unique_ptr<ZData::ZSelectionEventArgs> selection)
    : mToken(token)
    , mFirst(first)
    , mLast(last)
    , mEvent(event)
    , mSelection(std::move(selection)) {}

// Defined here, where the selection arguments are a complete type, as deleting them through the
// unique_ptr requires.
ZUpdateAlignedDataAttributeTaskArgs::~ZUpdateAlignedDataAttributeTaskArgs() = default;

// The selection arguments are left out of the comparison. Two tasks with the same token, row range
// and event count as one even when their selections differ, and AddBundleTask then keeps the one
// queued first.
bool ZUpdateAlignedDataAttributeTaskArgs::IsSameTask(const ZUpdateAlignedDataAttributeTaskArgs &other) const {
    return mToken == other.mToken && mFirst == other.mFirst && mLast == other.mLast && mEvent == other.mEvent;
}

// The bundle takes its ID from the experiment ID manager and keeps the owner as a plain pointer
// that it never deletes. Neither timer is started here: the task timer starts with the first
// queued task.
ZDataBundle::ZDataBundle(ZData::IDataBundleOwner *owner)
    : mID(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID())
    , mOwner(owner)
    , mTaskTimer(std::make_unique<ZTimer>(TimerRepeat::Enum(0))) {
    // No alignment has run yet, so the mode in force simply starts as the requested one.
    mAlignmentMode = mRequestedAlignmentMode;
    mAlignmentTimer = std::make_unique<ZTimer>(TimerRepeat::Enum(0));
    mAlignmentTimer->SetInterval(1);
    mAlignmentTimer->Elapsed.AddDelegate(TaskTimerDelegate(this, &ZDataBundle::OnAlignmentTimerElapsed));
    mPassClock = std::make_unique<ZHighResolutionTimer>();
    mTaskTimer->SetInterval(10);
    mTaskTimer->Elapsed.AddDelegate(TaskTimerDelegate(this, &ZDataBundle::OnTaskTimerElapsed));
    // The subscriptions come after the timers and the clock exist, because a handler that queues a
    // task uses the task timer at once.
    SubscribeToRepository(true);
    SubscribeToReplacements(true);
}

// The order of the teardown matters: first the outside world is told and unsubscribed, then the
// threads and timers end, and the inputs go after everything that reads them. Moving the removal
// of the inputs up would leave workers reading freed objects.
ZDataBundle::~ZDataBundle() {
    // Set before anything else, so that the notification handlers that test it return at once when
    // the steps below make an input report a change.
    mDestroying = true;
    // Raised while the inputs are still in place, so a listener can still look at the bundle it is
    // letting go of.
    if (Released.GetDelegateCount() > 0)
        Released.Raise(*this);
    SubscribeToRepository(false);
    SubscribeToReplacements(false);
    SubscribeToSelectionScope(false);
    // The selection threads read the inputs: they end before the inputs go.
    StopInputSelectionThreads();
    mListeners.clear();
    StopAlignmentTimer();
    mAligningTasks.clear();
    mTaskTimer->Stop();
    mTasks.clear();
    // The worker threads read the inputs: they are stopped before they go.
    mInterpolationController.reset();
    KillAllStatistics();
    // Inputs let go of their sources, and the proxies go back, before the timer and the rest go.
    _RemoveAllDataInputs();
    ReleaseIndependentMeasurements();
}

// Besides deleting the statistics of the present inputs, the flag makes TieStatistics do nothing,
// so an input added later is not tied to the bundle's statistics either. A second call returns at
// once.
void ZDataBundle::DisableBundleStatistics() {
    if (mStatisticsDisabled)
        return;
    mStatisticsDisabled = true;
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        input->DeleteStats();
}

// Ends the statistics work of each input but leaves the inputs in the list. The destructor relies
// on it before it removes them.
void ZDataBundle::KillAllStatistics() {
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        input->KillStats();
}

// A bad index gives a default info that carries just the index asked for, so the caller can still
// tell which input the answer belongs to.
ZStatisticsInfo ZDataBundle::GetStatistics(unsigned input) {
    if (ZDataInput *in = GetInput(input))
        return in->GetStatistics();
    ZStatisticsInfo info;
    info.mInputIndex = static_cast<int>(input);
    return info;
}

void ZDataBundle::GetImmediateStats(unsigned input, QList<ZPhysicalQuantity> &statistics) {
    // Callers pass a valid index; a bad one is refused rather than read past the list.
    ZDataInput *in = GetInput(input);
    // Runs in the caller's own call rather than through a requested event. Without an input or its
    // statistics object the caller's list is left as it was passed in.
    if (in && in->GetStats())
        in->GetStats()->CalculateStatsInline(statistics);
}

void ZDataBundle::RequestStatisticsEvent(unsigned input) {
    if (ZDataInput *in = GetInput(input))
        in->RequestStatisticsEvent();
}

void ZDataBundle::RecalculateStats(unsigned input) {
    if (ZDataInput *in = GetInput(input))
        in->RecalculateStats();
}

void ZDataBundle::DoNotCalculateStats(unsigned input, bool suppress) {
    if (ZDataInput *in = GetInput(input))
        in->DoNotCalculateStats(suppress);
}

// Chooses the set for an error bar's own input, not for the input that carries the bar. The result
// is null when that input has no error input of the given kind.
ExperimentUID ZDataBundle::GetDataSetForErrorInput(unsigned input, ZData::ErrorUncertaintyValue::Enum which,
                                                  const ZDataToken &token) {
    ZDataInput *in = GetInput(input);
    ZDataInput *errorInput = in ? in->GetErrorInput(which) : nullptr;
    if (!errorInput)
        return ZData::NullSetID;
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source = repository ? repository->GetDataSource(token.GetDataSourceID()) : nullptr;
    // The last argument switches off the rule that a first connection takes the latest set, so an
    // error input is not moved to the newest run just because it was unconnected.
    return ChooseDataSetID(*errorInput, source, token.GetDataSetID(), true);
}

// ---- error bars of the inputs ----

void ZDataBundle::InitializeUncertainty(unsigned input) {
    ZDataInput *in = GetInput(input);
    if (!in)
        return;
    in->InitializeUncertainty();
    // Each token is read back and stored again through the bundle, since only
    // SetErrorUncertaintyDataToken fills in a missing data set ID, which needs the bundle's token
    // mode and its other inputs.
    for (ZData::ErrorUncertaintyValue::Enum which :
         {ZData::ErrorUncertaintyValue::Maximum, ZData::ErrorUncertaintyValue::Minimum})
        SetErrorUncertaintyDataToken(input, which, in->GetErrorUncertaintyDataToken(which));
    // Marked after both tokens have been stored, so the input does not count as initialized while
    // one of them may still lack its set.
    in->SetUncertaintyInitialized();
}

// The token is taken by value: a data set found for it goes into this copy and on to the input,
// and the caller's token keeps its null set ID. A token that names a set is stored unchanged.
void ZDataBundle::SetErrorUncertaintyDataToken(unsigned input, ZData::ErrorUncertaintyValue::Enum which,
                                               ZDataToken token) {
    ZDataInput *in = GetInput(input);
    if (!in)
        return;
    if (token.GetDataSetID().IsNull())
        token.SetDataSetID(GetDataSetForErrorInput(input, which, token));
    in->SetErrorUncertaintyDataToken(token, which);
}

ZDataToken ZDataBundle::GetErrorUncertaintyDataToken(unsigned input, ZData::ErrorUncertaintyValue::Enum which) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetErrorUncertaintyDataToken(which) : ZDataToken();
}

// A bad index answers with the default accuracy type, the same answer a valid input may give. A
// caller that must tell the two apart has to check the index itself.
ZData::ErrorUncertaintyType::Enum ZDataBundle::GetErrorUncertaintyType(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetErrorUncertaintyType() : ZData::ErrorUncertaintyType::DefaultAccuracy;
}

bool ZDataBundle::SetErrorUncertaintyType(unsigned input, ZData::ErrorUncertaintyType::Enum type) {
    ZDataInput *in = GetInput(input);
    return in && in->SetErrorUncertaintyType(type);
}

// The 0.0 for a bad index looks the same as a real uncertainty of zero.
double ZDataBundle::GetErrorUncertainty(unsigned input, ZData::ErrorUncertaintyValue::Enum which) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetErrorUncertainty(which) : 0.0;
}

void ZDataBundle::SetErrorUncertainty(unsigned input, ZData::ErrorUncertaintyValue::Enum which, double value) {
    if (ZDataInput *in = GetInput(input))
        in->SetErrorUncertainty(which, value);
}

ZData::ErrorUncertaintyType::Enum ZDataBundle::GetDefaultErrorUncertaintyType(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDefaultErrorUncertaintyType() : ZData::ErrorUncertaintyType::DefaultAccuracy;
}

double ZDataBundle::GetDefaultErrorUncertainty(unsigned input, ZData::ErrorUncertaintyType::Enum type,
                                               ZData::ErrorUncertaintyValue::Enum which) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDefaultErrorUncertainty(type, which) : 0.0;
}

ZDataToken ZDataBundle::GetDefaultErrorUncertaintyDataToken(unsigned input,
                                                           ZData::ErrorUncertaintyValue::Enum which) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDefaultErrorUncertaintyDataToken(which) : ZDataToken();
}

ZNumberFormatter ZDataBundle::GetNumberFormatterForInputError(unsigned input,
                                                              ZData::ErrorUncertaintyValue::Enum which) const {
    ZDataInput *in = GetInput(input);
    return in ? in->GetNumberFormatterForError(which) : ZNumberFormatter();
}

void ZDataBundle::SetNumberFormatterForInputError(unsigned input, const ZNumberFormatter &formatter) {
    if (ZDataInput *in = GetInput(input))
        in->SetNumberFormatterForError(formatter);
}

// Drops the pointer to the owner without touching anything else; the bundle itself lives on until
// it is deleted.
void ZDataBundle::BundleHasBeenReleased() {
    mOwner = nullptr;
}

void ZDataBundle::RaiseBundleDeletedEvent() {
    ZData::IDataBundle &bundle = GetBundleInterface();
    if (bundle.BundleDeleted.GetDelegateCount() == 0)
        return;
    // The arguments carry a pointer to the bundle, so this must be called while the bundle is
    // still whole and not after its destruction has begun.
    ZData::ZDataBundleDeletedEventArgs args(&bundle);
    bundle.BundleDeleted.Raise(bundle, args);
}

// Adds an unconnected input at the end of the list. The returned pointer stays good when the list
// grows, because the list holds pointers and not the inputs themselves; it dies when the input is
// removed.
ZDataInput *ZDataBundle::CreateInput() {
    auto input = std::make_unique<ZDataInput>(this);
    // Taken before the push, so the number equals the place the input is about to get: with two
    // inputs present the new one becomes 2.
    input->SetInputIndex(static_cast<int>(GetNumberOfInputs()));
    input->SetDataSetTrackingMode(mAllInputsTrackingMode);
    mInputs.push_back(std::move(input));
    return mInputs.back().get();
}

// The range check the per-input methods rely on. A negative number passed as the index turns into
// a huge unsigned value and gives null like any other index past the end. The bundle keeps
// ownership of what is returned.
ZDataInput *ZDataBundle::GetInput(unsigned input) const {
    return input < mInputs.size() ? mInputs[input].get() : nullptr;
}

void ZDataBundle::LockInputDataSetTracking(unsigned input) {
    if (ZDataInput *in = GetInput(input))
        in->SetDataSetTrackingMode(ZDataInput::TrackingLocked);
}

void ZDataBundle::UnlockInputDataSetTracking(unsigned input) {
    if (ZDataInput *in = GetInput(input))
        in->SetDataSetTrackingMode(ZDataInput::TrackingLatest);
}

// Any mode other than the locked one counts as tracking here, though NotifyDataSetAdded moves an
// input to a new set for just two of the modes.
bool ZDataBundle::IsInputTrackingDataSets(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in && in->GetDataSetTrackingMode() != ZDataInput::TrackingLocked;
}

// Returns the index of the new input, or 0xFFFFFFFF when the source is unknown or is media. That
// refusal comes before CreateInput, so no empty input is left behind. A token with the null source
// ID is not a failure: it asks for an input that will be connected later.
unsigned ZDataBundle::AddDataInput(const ZDataToken &token) {
    constexpr unsigned None = 0xFFFFFFFFu;
    if (token.GetDataSourceID() == ZData::NullDataSourceID) {
        ZDataInput *input = CreateInput();
        TieStatistics(*input);
        return unsigned(input->GetInputIndex());
    }
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source = repository ? repository->GetDataSource(token.GetDataSourceID()) : nullptr;
    if (!source || ZData::DataSourceType::IsMedia(source->GetDataSourceType()))
        return None;
    ZDataInput *input = CreateInput();
    const unsigned index = unsigned(input->GetInputIndex());
    ConnectInputToData(*input, source, token.GetDataSetID(), false, true);
    // The unit can be set only now: SetUnitForInput needs a unit converter, and it is the
    // connection above that gives the input one.
    if (token.GetUnit() != ZData::UnitType::None)
        SetUnitForInput(index, token.GetUnit());
    CheckCreateTimeProxy();
    TieStatistics(*input);
    // Tied after the connection, which had no statistics to restart yet.
    if (input->GetDataSetInfo() || input->IsConnectedToConstant())
        input->RestartStats();
    return index;
}

// Shared by both ways of adding an input. Once the bundle's statistics are disabled it leaves the
// input as it is.
void ZDataBundle::TieStatistics(ZDataInput &input) {
    if (mStatisticsDisabled)
        return;
    input.SetInputForStats(nullptr);
    input.SetBundleForStats(&GetBundleInterface());
}

void ZDataBundle::RemoveDataInput(unsigned input) {
    if (!GetInput(input))
        return;
    _RemoveDataInput(input);
    // Reached after the input has left the list, so the rows are aligned again among the remaining
    // inputs. Indexes held by callers for later inputs are one too high from here on.
    ResetAlignment(ZData::BundleDataChangeAction::InputAddedRemoved, ZData::DataValueChangeAction::Deleted, true);
}

// Expects a valid index, which RemoveDataInput has checked; nothing here checks it again. Threads
// and pending work that use the input end first, then it is disconnected, and the erase that
// destroys it comes last.
void ZDataBundle::_RemoveDataInput(unsigned input) {
    // Its worker reads the input: it ends before the input changes.
    mInputs[input]->KillStats();
    RenumberListenersForRemovedInput(input);
    // The later inputs get their new numbers ahead of the erase. With four inputs and input 1
    // removed, inputs 2 and 3 become 1 and 2 while they still sit at places 2 and 3, and the
    // removed one keeps its 1.
    for (size_t later = size_t(input) + 1; later < mInputs.size(); ++later)
        mInputs[later]->SetInputIndex(int(later) - 1);
    CancelInterpolationForInput(mInputs[input].get());
    if (ZSelectionSet *set = GetSelectionSetFromInput(*mInputs[input]))
        set->StopSelectionThread();
    // The alignment keeps a plain pointer to the input it is working for, which would dangle after
    // the erase below.
    if (mAligningInput == mInputs[input].get())
        mAligningInput = nullptr;
    // Disconnected while still in the list, so that its events name it by its own place.
    ConnectInputToData(*mInputs[input], nullptr, ZData::NullSetID, true, true);
    mInputs.erase(mInputs.begin() + input);
}

// The bundle takes the adapter over in every case: it goes into the input's chain or, when there
// is no such input, is deleted. The caller must not use it after a call with a bad index.
void ZDataBundle::AddAdapter(unsigned input, ZDataAdapter *adapter) {
    ZDataInput *in = GetInput(input);
    if (!in) {
        delete adapter;
        return;
    }
    in->AddUpstreamAdapter(adapter);
}

// Builds an unlinked adapter that belongs to the caller. Kinds without a case here, the unit
// converter among them, give null, and ProcessAdapterToken then reports failure.
ZDataAdapter *ZDataBundle::CreateAdapterFromToken(const ZAdapterToken &token) {
    // Read ahead of the switch because a declaration in the middle of the cases would need a block
    // of its own; the fixed preview value alone uses it.
    const double number = token.GetParameter3().toDouble();
    switch (token.GetAdapterType()) {
    case ZData::DataAdapterType::QuickCalc:
        return new ZQuickCalcAdapter(unsigned(token.GetRank()), ZData::QuickCalcType::Enum(token.GetParameter1().toInt()));
    case ZData::DataAdapterType::Offset:
    case ZData::DataAdapterType::Offset2D:
    case ZData::DataAdapterType::DateTimeOffset:
        // The rank in the token is not passed on for offsets, unlike for quick calculations and
        // smoothing, so an offset's place in the chain comes from its class.
        return new ZAdapterOffset(token.GetAdapterType(), token.GetParameter1().toDouble());
    case ZData::DataAdapterType::Smooth: {
        auto *smooth = new ZSmoothAdapter(unsigned(token.GetRank()));
        smooth->SetAdapterParameter1(token.GetParameter1());
        return smooth;
    }
    case ZData::DataAdapterType::PreviewSlidingWindow:
        return new ZPreviewDataSlidingWindowAdapter(token.GetParameter1().toUInt(), token.GetParameter2().toUInt());
    // A third parameter that is not a number (NaN) means no value and gives a default ZDataValue.
    // A parameter that cannot be converted at all reads as 0.0 and becomes a real zero.
    case ZData::DataAdapterType::PreviewFixedValue:
        return new ZPreviewDataFixedValueAdapter(token.GetParameter1().toUInt(), token.GetParameter2().toUInt(),
                                                 std::isnan(number) ? ZDataValue() : ZDataValue(number));
    case ZData::DataAdapterType::PreviewFixedStringValue:
        return new ZPreviewDataFixedStringValueAdapter(token.GetParameter1().toUInt(), token.GetParameter2().toUInt(),
                                                       ZStringValue(token.GetParameter3().toString()));
    case ZData::DataAdapterType::PreviewFixedLength:
        return new ZPreviewFixedLengthAdapter(token.GetParameter1().toUInt(), token.GetParameter2().toDouble());
    default:
        return nullptr;
    }
}

// Returns true with the adapter's token when the input has an adapter of that kind. On false the
// token holds the empty token with its parameters cleared, so nothing from an earlier query
// remains in it.
bool ZDataBundle::QueryAdapterToken(unsigned input, ZData::DataAdapterType::Enum type, ZAdapterToken &token) const {
    token = ZAdapterToken::EMPTY_TOKEN;
    token.SetParameter1(QVariant());
    token.SetParameter2(QVariant());
    token.SetParameter3(QVariant());
    ZDataInput *in = GetInput(input);
    // Asked before the chain is searched, because the converter is kept by the input itself. The
    // token carries the two units as plain integers, in unit first.
    if (in && type == ZData::DataAdapterType::UnitConverter && in->HasUnitConverter()) {
        // The input's own converter answers as the unit-converter adapter will: in unit, out unit.
        const ZUnitConverter converter = in->GetUnitConverter();
        token = ZAdapterToken(ZData::AdapterTokenAction::None, type, int(UnitConverterRank),
                              QVariant(int(converter.GetInUnit())), QVariant(int(converter.GetOutUnit())));
        return true;
    }
    ZDataAdapter *adapter = in ? in->FindDataAdapter(type, true) : nullptr;
    if (!adapter)
        return false;
    token = adapter->GetAdapterToken();
    return true;
}

// Applies an add, change or remove request to the first adapter of that kind upstream of the
// input. It returns false when the request does not fit the chain, for example a removal with no
// such adapter, and then raises no event and resets no alignment.
bool ZDataBundle::ProcessAdapterToken(unsigned input, const ZAdapterToken &token) {
    ZDataInput *in = GetInput(input);
    if (!in)
        return false;
    // The statistics read through the chain, so they stop before it is altered.
    in->StopCalculatingStats();
    ZDataAdapter *adapter = in->FindDataAdapter(token.GetAdapterType(), true);
    // Taken before the switch, since the change or removal destroys what it describes. For an
    // added adapter the event below reports the empty token as the old state.
    const ZAdapterToken before = adapter ? adapter->GetAdapterToken() : ZAdapterToken::EMPTY_TOKEN;
    // Kinds with one or two parameters can be changed in place. For any other count the lambda
    // answers false without setting anything, and the change request fails.
    auto setParameters = [&token](ZDataAdapter &a) {
        switch (a.GetNumberOfAdapterParameters()) {
        case 1:
            a.SetAdapterParameter1(token.GetParameter1());
            return true;
        case 2:
            a.SetAdapterParameter1(token.GetParameter1());
            a.SetAdapterParameter2(token.GetParameter2());
            return true;
        default:
            return false;
        }
    };
    using Action = ZData::AdapterTokenAction::Enum;
    Action action = token.GetAction();
    // Settled by what the chain holds now: with an adapter of the kind present the request becomes
    // a change, otherwise an addition. The switch below therefore never sees AddOrChange.
    if (action == ZData::AdapterTokenAction::AddOrChange)
        action = adapter ? ZData::AdapterTokenAction::Change : ZData::AdapterTokenAction::Add;
    switch (action) {
    case ZData::AdapterTokenAction::Add: {
        // One adapter of a kind is the limit on this route; a second addition is refused instead
        // of being stacked on the first.
        if (adapter)
            return false;
        ZDataAdapter *created = CreateAdapterFromToken(token);
        if (!created)
            return false;
        in->AddUpstreamAdapter(created);
        break;
    }
    case ZData::AdapterTokenAction::Remove:
        if (!adapter || !adapter->CanBeRemoved())
            return false;
        // The error inputs lose their adapter of the same kind too, so the error bars do not go on
        // applying what the values no longer have.
        in->RemoveAdapterForErrorInputs(token.GetAdapterType());
        // Under the input's lock: workers read through the chain.
        in->DeleteUpstreamAdapter(adapter);
        break;
    case ZData::AdapterTokenAction::Change:
        if (!adapter || !setParameters(*adapter))
            return false;
        break;
    default:
        return false;
    }
    // The event goes out with the chain already changed, and the alignment and the statistics
    // follow it. A listener that reads values gets the new ones, but the rows are not yet aligned
    // again.
    ZData::ZInputAdapterChangedEventArgs changed(input, token.GetAdapterType(), before, token);
    Raise(&ZData::IDataBundle::InputAdapterChanged, changed);
    ResetAlignment(ZData::BundleDataChangeAction::AdapterChanged, ZData::DataValueChangeAction::Modified, true);
    if (in->GetDataSetInfo())
        in->RestartStats();
    return true;
}

// Resolves the token's source and hands over to the other overload. UseCurrentSourceID keeps the
// present source, so only the set may change. A null or unknown source ID leaves the pointer null,
// which disconnects the input.
void ZDataBundle::ConnectInputToData(unsigned input, const ZDataToken &token) {
    ZDataInput *in = GetInput(input);
    if (!in)
        return;
    ZData::IDataSource *source = nullptr;
    if (token.GetDataSourceID() == ZData::UseCurrentSourceID)
        source = in->GetDataSource();
    else if (ZData::IRepository *repository = ZData::Repository(); repository && !token.GetDataSourceID().IsNull())
        source = repository->GetDataSource(token.GetDataSourceID());
    ConnectInputToData(*in, source, token.GetDataSetID(), false, true);
    if (token.GetUnit() != ZData::UnitType::None)
        SetUnitForInput(input, token.GetUnit());
}

void ZDataBundle::DisconnectInputFromData(unsigned input) {
    if (ZDataInput *in = GetInput(input))
        ConnectInputToData(*in, nullptr, ZData::NullSetID, true, true);
}

// With useGivenSet the ID is taken as it stands, even when null; otherwise ChooseDataSetID may
// fill it in. Without raiseEvents the four connected and disconnected events are left out, but the
// changes are still passed to the Notify methods. With keepState the new source counts as a
// replacement for the old one.
void ZDataBundle::ConnectInputToData(ZDataInput &input, ZData::IDataSource *source, const ExperimentUID &dataSetID,
                                     bool useGivenSet, bool raiseEvents, bool keepState, bool fromRecovery) {
    // The input's own source is already what it should be (and may be on its way out).
    if (source && source != input.GetDataSource() &&
        ZData::DataSourceType::IsIndependentMeasurementType(source->GetDataSourceType())) {
        // An independent variable is not connected directly: the bundle's own proxy of the same
        // type takes its place. If no proxy can be had, the given source is used as it is.
        const auto *independent = dynamic_cast<const ZData::IIndependentMeasurement *>(source);
        if (ZData::IIndependentMeasurement *proxy =
                independent ? CreateIndependentMeasurement(independent->GetIndependentMeasurementType()) : nullptr)
            source = proxy;
    }
    const ExperimentUID set = useGivenSet ? dataSetID : ChooseDataSetID(input, source, dataSetID);
    // The old source and set are kept before the connection changes, as the notifications and
    // events below compare against them and pass them on.
    ZData::IDataSource *oldSource = input.GetDataSource();
    ZData::IDataInfo *oldInfo = input.GetDataSetInfo();
    bool sourceChanged = false, setChanged = false;
    {
        // What the input announces while it connects is not news for the bundle's owner.
        const bool suppressed = std::exchange(mEventsSuppressed, true);
        // The exchange returns the earlier state, which is put back afterwards instead of a plain
        // false, so a connection made inside another one does not lift the outer suppression.
        // Interpolation and statistics end before the connection changes, because both read the
        // input.
        CancelInterpolationForInput(&input);
        input.StopCalculatingStats();
        input.ConnectToData(source, set, keepState, sourceChanged, setChanged);
        mEventsSuppressed = suppressed;
        if (input.GetDataSetInfo() || input.IsConnectedToConstant())
            input.RestartStats();
    }
    if (sourceChanged || setChanged) {
        // Time inputs cache blocks read against the old connection's times.
        if (mIndependentInput)
            mIndependentInput->ClearReadCacheBuffers();
        // The input just connected is passed over; the other inputs on a time source drop their
        // cached blocks.
        for (const std::unique_ptr<ZDataInput> &other : mInputs) {
            if (other.get() != &input && other->GetDataSource() &&
                other->GetDataSource()->GetDataSourceType() == ZData::DataSourceType::Time)
                other->ClearReadCacheBuffers();
        }
    }
    // The source is reported before the set, so a listener that follows both already knows the new
    // source when the set arrives.
    if (sourceChanged)
        NotifyDataSourceChanged(input, oldSource, keepState, fromRecovery);
    if (setChanged)
        NotifyDataSetChanged(input, oldInfo);

    if (raiseEvents) {
        const unsigned index = input.GetInputIndex();
        ZData::IDataSource *newSource = input.GetDataSource();
        // Pointers are compared, not the two changed flags. Moving from one source straight to
        // another raises a single connected event that names both; a disconnected event is raised
        // only when nothing takes the old one's place.
        if (newSource && newSource != oldSource) {
            ZData::ZInputDataSourceChangedEventArgs args(index, newSource, oldSource);
            Raise(&ZData::IDataBundle::InputConnectedToDataSource, args);
        } else if (!newSource && oldSource) {
            ZData::ZInputDataSourceChangedEventArgs args(index, nullptr, oldSource);
            Raise(&ZData::IDataBundle::InputDisconnectedFromDataSource, args);
        }
        ZData::IDataInfo *newInfo = input.GetDataSetInfo();
        if (newInfo && newInfo != oldInfo) {
            ZData::ZInputDataSetChangedEventArgs args(index, input.GetDataSetID(), newInfo, oldInfo);
            Raise(&ZData::IDataBundle::InputConnectedToDataSet, args);
        } else if (!newInfo && oldInfo) {
            ZData::ZInputDataSetChangedEventArgs args(index, ZData::NullSetID, nullptr, oldInfo);
            Raise(&ZData::IDataBundle::InputDisconnectedFromDataSet, args);
        }
    }
    CheckDateTimeOffsetAdapter(input);
    // Needs the new source, whose base and default units decide the converter, and so follows the
    // connection.
    InsertInputDefaultUnitConverter(input);
    CheckCreateTimeProxy();
    input.SetDataAccessMode(GetCurrentDataAccessMode());
    // An input left without data takes its rows with it: the rows shown are reported gone, or a
    // graph would keep drawing a deleted run.
    if (sourceChanged || setChanged)
        ResetAlignment(ZData::BundleDataChangeAction::InputChangedDataConnection, ZData::DataValueChangeAction::Undefined,
                       !input.IsConnectedToData());
}

// Turns a token without a data set into a concrete set. A given ID stands as it is, and so does a
// null one for sources that are not data measurements. The result can still be null, which means
// that no set is chosen.
ExperimentUID ZDataBundle::ChooseDataSetID(const ZDataInput &input, ZData::IDataSource *source,
                                           const ExperimentUID &wish, bool forErrorInput) const {
    if (!wish.IsNull() || !source || !ZData::DataSourceType::IsDataMeasurement(source->GetDataSourceType()))
        return wish;
    if (source->GetDataSourceType() == ZData::DataSourceType::Index)
        return ZData::IndexSetID;
    if (source->GetDataSourceType() == ZData::DataSourceType::Frequency)
        return ZData::FrequencySetID;
    auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(source);
    if (!measurement)
        return wish;
    ExperimentUID set;
    // Example: an input on one source shows run A and is moved to another with mode 2. If there is
    // no best match, the last rule takes run A when the new source has data for it, and the new
    // source's latest set otherwise.
    if (mGenericTokenMode & BestMatchingSet)
        set = GetBestMatchDataSetIDForInput(input, source);
    if (set.IsNull() && !input.GetDataSource() && (mGenericTokenMode & LatestSetOnFirstConnection) && !forErrorInput)
        set = measurement->GetLatestDataSetID();
    // Takes the input's set ID without asking whether the new source has data for it. Only the
    // rule after this one makes that check.
    if (set.IsNull() && (mGenericTokenMode & KeepCurrentSet))
        set = input.GetDataSetID();
    // Holds for a move between two different sources, in any mode but 0. An input without a source
    // never gets here with a choice to make.
    if (set.IsNull() && input.GetDataSource() && source != input.GetDataSource() && mGenericTokenMode != 0) {
        // Another measurement of the same run, when it has one.
        set = input.GetDataSetID();
        if (!set.IsNull() && !measurement->GetDataInfo(set))
            set = measurement->GetLatestDataSetID();
    }
    return set;
}

// Finds the set that pairs with the one the other input shows. It can answer only for a bundle of
// exactly two inputs, since with more there is no single other input to match.
ExperimentUID ZDataBundle::GetBestMatchDataSetIDForInput(const ZDataInput &input, ZData::IDataSource *source) const {
    if (mInputs.size() != 2)
        return ZData::NullSetID;
    const ZDataInput &other = *mInputs[input.GetInputIndex() == 0 ? 1 : 0];
    // When both sources follow runs, sets of one run share their ID, so the other input's ID is
    // used directly. It may be null if that input shows nothing yet.
    if (other.GetDataSource() && other.GetDataSource()->DataSetsTrackRuns() && source->DataSetsTrackRuns())
        return other.GetDataSetID();
    auto *measurement = dynamic_cast<ZData::IDataMeasurement *>(source);
    if (!measurement)
        return ZData::NullSetID;
    const unsigned count = measurement->GetNumberOfDataSets(ZData::DataSetFilter::Ordinary);
    // With a single ordinary set there is nothing to choose, and the other input's set does not
    // matter.
    if (count == 1) {
        QList<ExperimentUID> sets;
        measurement->GetDataSetIDList(sets, ZData::DataSetFilter::Ordinary);
        return sets.isEmpty() ? ZData::NullSetID : sets.first();
    }
    const ZData::IDataInfo *otherInfo = other.GetDataSetInfo();
    // IDs do not help to pair these sets, so the match is made by group and number within the
    // group: the other input's second set in a group pairs with the second set of that group here.
    if (count > 1 && otherInfo) {
        if (ZData::IDataInfo *match = measurement->GetDataInfo(otherInfo->GetDataGroup(), otherInfo->GetDataGroupNumber()))
            return match->GetDataSetID();
    }
    return ZData::NullSetID;
}

// Brings the input's converter in line with its present source. An existing converter keeps the
// unit the user sees and only its input side is renewed; a new one starts with the source's
// default unit.
void ZDataBundle::InsertInputDefaultUnitConverter(ZDataInput &input) {
    ZData::IDataSource *source = input.GetDataSource();
    if (!source)
        return;
    // None stands for no unit shown before, so an input that gets its first converter reports its
    // default unit as a change from None.
    ZData::UnitType::Enum previous = ZData::UnitType::None;
    ZUnitConverter converter;
    if (input.HasUnitConverter()) {
        converter = input.GetUnitConverter();
        previous = converter.GetOutUnit();
    } else {
        converter.SetOutUnit(source->GetDefaultUnit());
    }
    // Example: an input that shows centimetres and moves to a source recorded in metres keeps
    // centimetres. If the new source records a temperature instead, the groups differ and the
    // block below starts over from that source's default unit.
    converter.SetInUnit(source->GetBaseUnit());
    // A base unit of another group (the source was given a new one) cannot show the old unit.
    if (converter.GetOutUnit() != converter.GetInUnit() &&
        !ZUnitManager::UnitsAreInSameGroup(converter.GetInUnit(), converter.GetOutUnit())) {
        converter = ZUnitConverter();
        converter.SetOutUnit(source->GetDefaultUnit());
        converter.SetInUnit(source->GetBaseUnit());
    }
    input.SetUnitConverter(converter);
    // Tested on the shown unit alone: a new base unit under an unchanged shown unit raises nothing
    // here.
    if (converter.GetOutUnit() != previous) {
        ZData::ZInputUnitChangedEventArgs args(unsigned(input.GetInputIndex()), previous, converter.GetOutUnit());
        Raise(&ZData::IDataBundle::DefaultUnitChanged, args, true);
    }
}

bool ZDataBundle::IsInputConnectedToDataSource(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in && in->GetDataSource();
}

// A constant counts as connected here although it has no data set behind it.
bool ZDataBundle::IsInputConnectedToData(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in && (in->IsConnectedToData() || in->IsConnectedToConstant());
}

// The cast gives null for a missing source as well as for one that is not an independent variable,
// so both answer false.
bool ZDataBundle::IsInputConnectedToDateTime(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    const auto *independent = in ? dynamic_cast<const ZData::IIndependentMeasurement *>(in->GetDataSource()) : nullptr;
    return independent && independent->GetIndependentMeasurementType() == ZData::IndependentMeasurementType::DateTime;
}

ZData::IDataSource *ZDataBundle::GetDataSourceAccess(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataSource() : nullptr;
}

// Without a source the answer is the enum value 0, so a caller that needs to know whether there is
// a source should ask IsInputConnectedToDataSource.
ZData::DataSourceType::Enum ZDataBundle::GetSourceTypeOfInput(unsigned input) const {
    const ZData::IDataSource *source = GetDataSourceAccess(input);
    return source ? source->GetDataSourceType() : ZData::DataSourceType::Enum(0);
}

ZDataToken ZDataBundle::GetDataTokenForInput(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataToken() : ZDataToken();
}

// Changes the unit shown, not the recorded values. An input without a converter and a unit already
// shown both answer NoError and change nothing, so NoError does not prove that an event was
// raised.
ZData::DataError::Enum ZDataBundle::SetUnitForInput(unsigned input, ZData::UnitType::Enum unit) {
    ZDataInput *in = GetInput(input);
    if (!in)
        return ZData::DataError::InputIndexInvalid;
    if (!in->HasUnitConverter() || unit == in->GetUnitConverter().GetOutUnit())
        return ZData::DataError::NoError;
    // A unit the source's values do not convert to would show them unconverted under its name.
    ZUnitConverter converter = in->GetUnitConverter();
    const ZData::UnitType::Enum previous = converter.GetOutUnit();
    // Tried on a copy, so a refused unit leaves the input's converter, its error inputs and its
    // statistics as they were.
    if (converter.SetOutUnit(unit) != ZUnitConverter::Ok)
        return ZData::DataError::InvalidValue;
    in->SetUnitConverter(converter);
    // The error bars must be given in the same unit as the values they surround, and the
    // statistics below are worked out again for the same reason.
    in->SetErrorInputUnit(unit);
    if (in->GetStats())
        in->RestartStats();
    ZData::ZInputUnitChangedEventArgs args(input, previous, unit);
    Raise(&ZData::IDataBundle::DefaultUnitChanged, args, true);
    return ZData::DataError::NoError;
}

ZData::UnitType::Enum ZDataBundle::GetCurrentUnitForInput(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetCurrentUnit() : ZData::UnitType::None;
}

// ---- one input in XML ----

namespace {

const QString DataAdapterElement = QStringLiteral("DataAdapter");
const QString DataAdapterTypeAttribute = QStringLiteral("DataAdapterType");

void WriteUnitConverter(QDomElement &parent, const ZUnitConverter &converter) {
    QDomElement child = parent.ownerDocument().createElement(DataAdapterElement);
    child.setAttribute(DataAdapterTypeAttribute, int(ZData::DataAdapterType::UnitConverter));
    child.setAttribute(QStringLiteral("DataAdapterRank"), UnitConverterRank);
    child.setAttribute(QStringLiteral("ConverterBaseUnit"), int(converter.GetInUnit()));
    child.setAttribute(QStringLiteral("ConverterConverterUnit"), int(converter.GetOutUnit()));
    parent.appendChild(child);
}

// A UUID in braced or plain form; null for anything else.
ExperimentUID ReadID(const QDomElement &element, const QString &name, bool &readable) {
    // A null ID can mean two things, and readable tells them apart. Text equal to what a null ID
    // writes is a stored null and readable; a missing attribute or damaged text also gives null
    // but is marked unreadable.
    const QString text = element.attribute(name);
    const QUuid uuid = QUuid::fromString(text);
    readable = !uuid.isNull() || text == ExperimentUID().ToString();
    return ExperimentUID(uuid);
}

} // namespace

// Writes the connection, the tracking mode, the number format and the adapters as attributes and
// children of the element. OpenInput reads the same names back, so the two must be changed
// together.
void ZDataBundle::SaveInput(const ZDataInput *input, QDomElement &element) const {
    if (!input)
        return;
    element.setAttribute(QStringLiteral("BundleIndex"), input->GetInputIndex());
    const ZData::IDataSource *source = input->GetDataSource();
    ExperimentUID sourceID = source ? source->GetDataSourceID() : ZData::NullDataSourceID;
    // An independent variable is saved as the repository's own, never as this bundle's proxy.
    const auto *independent = dynamic_cast<const ZData::IIndependentMeasurement *>(source);
    // Proxies are made anew for each bundle, so a proxy's ID would name nothing when the document
    // is opened. If there is no repository, the source's own ID is written.
    if (independent && ZData::DataSourceType::IsIndependentMeasurementType(source->GetDataSourceType())) {
        if (const ZDataRepository *repository = ZDataRepository::Instance())
            sourceID = repository->GetIndependentMeasurementTypeDataToken(independent->GetIndependentMeasurementType())
                           .GetDataSourceID();
    }
    element.setAttribute(QStringLiteral("BundleMeasID"), sourceID.ToString());
    element.setAttribute(QStringLiteral("BundleDataSetID"), input->GetDataSetID().ToString());
    element.setAttribute(QStringLiteral("InputDataSetTrackingMode"), input->GetDataSetTrackingMode());
    DomUtils::WriteBool(element, QStringLiteral("InputUsingDefaultNumberFormat"), input->UsesDefaultNumberFormat());
    DomUtils::WriteNumberFormatter(element, QStringLiteral("InputNumberFormatter"), input->GetNumberFormatter());
    // From the input upstream, the data end left out: opening reconnects it.
    bool converterWritten = !input->HasUnitConverter();
    for (ZDataAdapter *adapter = input->GetUpstreamAdapter(); adapter; adapter = adapter->GetUpstreamAdapter()) {
        const ZData::DataAdapterType::Enum type = adapter->GetAdapterType();
        // The converter is written from the input's units, in the form documents always had.
        if (type == ZData::DataAdapterType::DataSet || type == ZData::DataAdapterType::Constant ||
            type == ZData::DataAdapterType::UnitConverter)
            continue;
        // Ranks do not rise on the way upstream, so the converter belongs before the first adapter
        // ranked under 50. With adapters of ranks 70 and 30 the order written is 70, converter,
        // 30; an adapter of rank 50 comes before it.
        if (!converterWritten && adapter->GetRank() < UnitConverterRank) {
            WriteUnitConverter(element, input->GetUnitConverter());
            converterWritten = true;
        }
        QDomElement child = element.ownerDocument().createElement(DataAdapterElement);
        child.setAttribute(DataAdapterTypeAttribute, int(type));
        adapter->Save(child);
        element.appendChild(child);
    }
    // Reached with the converter still due when no saved adapter ranks below it, or when there is
    // no adapter to save at all.
    if (!converterWritten)
        WriteUnitConverter(element, input->GetUnitConverter());
}

// Restores what SaveInput wrote. The connection comes first, because the unit can be set only once
// the source has given the input a converter, and connecting again later could change the unit
// just restored. Bad entries are logged and skipped or replaced by a default; they do not stop the
// rest from being read.
void ZDataBundle::OpenInput(ZDataInput *input, const QDomElement &element) {
    if (!input)
        return;
    const unsigned index = unsigned(input->GetInputIndex());
    bool readable = false;
    const ExperimentUID sourceID = ReadID(element, QStringLiteral("BundleMeasID"), readable);
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source =
        repository && !sourceID.IsNull() ? repository->GetDataSource(sourceID) : nullptr;
    if (source && ZData::DataSourceType::IsMedia(source->GetDataSourceType()))
        source = nullptr;
    // A null ID is how an unconnected input was saved, so it is not worth a warning. An ID the
    // repository does not know, and a media source, leave the input unconnected.
    if (!source && !sourceID.IsNull())
        qWarning().noquote() << "Bundle input" << index << "names no known data source:"
                             << element.attribute(QStringLiteral("BundleMeasID"));
    ExperimentUID setID = ReadID(element, QStringLiteral("BundleDataSetID"), readable);
    if (!readable) {
        qWarning().noquote() << "Bundle input" << index << "names no data set:"
                             << element.attribute(QStringLiteral("BundleDataSetID"));
        setID = ZData::NullSetID;
    }
    // The saved set is taken as it is, even when null, so that opening a document does not move an
    // input to another run. The connected events are not raised.
    ConnectInputToData(*input, source, setID, true, false);

    // The older boolean form wins over the mode when it is readable.
    const QString latest = element.attribute(QStringLiteral("InputTrackLatestDataSet")).trimmed().toUpper();
    if (latest == QLatin1String("TRUE") || latest == QLatin1String("1")) {
        input->SetDataSetTrackingMode(ZDataInput::TrackingLatest);
    } else if (latest == QLatin1String("FALSE") || latest == QLatin1String("0")) {
        input->SetDataSetTrackingMode(ZDataInput::TrackingLocked);
    } else if (element.hasAttribute(QStringLiteral("InputDataSetTrackingMode"))) {
        bool ok = false;
        const int mode = element.attribute(QStringLiteral("InputDataSetTrackingMode")).toInt(&ok);
        // The known modes are 0 to 3. Text that is no number, or a number such as 4, falls back to
        // following the latest set. With neither attribute present the input keeps the mode it was
        // created with.
        if (!ok || mode < 0 || mode > 3) {
            qWarning().noquote() << "Bundle input" << index << "has an unknown tracking mode:"
                                 << element.attribute(QStringLiteral("InputDataSetTrackingMode"));
            input->SetDataSetTrackingMode(ZDataInput::TrackingLatest);
        } else {
            input->SetDataSetTrackingMode(mode);
        }
    }

    // Stays false when the attribute is missing, so a stored formatter is then tried. If that
    // cannot be read either, the input gets its default one.
    bool usesDefault = false;
    DomUtils::ReadBool(element, QStringLiteral("InputUsingDefaultNumberFormat"), usesDefault);
    ZNumberFormatter formatter;
    if (!usesDefault && DomUtils::ReadNumberFormatter(element, QStringLiteral("InputNumberFormatter"), formatter))
        input->SetNumberFormatter(formatter);
    else
        input->SetDefaultNumberFormatter();

    // The first adapter of a type wins and later ones are skipped with a warning. The type is
    // noted before it is known whether it can be restored, so a failed first entry still blocks a
    // second one.
    QSet<int> seen;
    for (QDomElement child = element.firstChildElement(DataAdapterElement); !child.isNull();
         child = child.nextSiblingElement(DataAdapterElement)) {
        bool ok = false;
        const int type = child.attribute(DataAdapterTypeAttribute).toInt(&ok);
        if (!ok || seen.contains(type)) {
            qWarning().noquote() << "Bundle input" << index << "skips an adapter of type"
                                 << child.attribute(DataAdapterTypeAttribute);
            continue;
        }
        seen.insert(type);
        if (type == ZData::DataAdapterType::UnitConverter) {
            // Of the two stored units only the shown one is restored; the base unit comes from the
            // connected source. A stored unit that no longer converts from that base is refused by
            // SetUnitForInput, and the source's default stays.
            const int unit = child.attribute(QStringLiteral("ConverterConverterUnit")).toInt(&ok);
            if (ok && input->HasUnitConverter())
                SetUnitForInput(index, ZData::UnitType::Enum(unit));
        }
        // A quick calculation, a user's offset and a snapshot's offset come back. The data end is
        // never saved, and other kinds (smoothing among them) are not read back from documents.
        if (type == ZData::DataAdapterType::QuickCalc) {
            // An adapter already in the chain is reopened where it stands instead of being joined
            // by a second one. Being linked, it keeps its place whatever rank is stored.
            if (ZDataAdapter *existing = input->FindDataAdapter(ZData::DataAdapterType::QuickCalc, true)) {
                existing->Open(child);
                continue;
            }
            // Opened before it is linked. Only an unlinked adapter accepts the stored rank, and
            // AddUpstreamAdapter uses that rank to find its place, so swapping the two lines would
            // ignore the saved order.
            auto *quick = new ZQuickCalcAdapter();
            quick->Open(child);
            input->AddUpstreamAdapter(quick);
            continue;
        }
        if (type == ZData::DataAdapterType::Offset || type == ZData::DataAdapterType::Offset2D) {
            if (ZDataAdapter *existing = input->FindDataAdapter(ZData::DataAdapterType::Enum(type), true)) {
                existing->Open(child);
                continue;
            }
            // Follows the same order as the quick calculation, opened first and linked second.
            auto *offset = new ZAdapterOffset(ZData::DataAdapterType::Enum(type), 0.0);
            offset->Open(child);
            input->AddUpstreamAdapter(offset);
        }
    }
}

// ---- task queue ----

void ZDataBundle::AddBundleTask(BundleTask::Enum kind, std::unique_ptr<ZEventArgs> args) {
    // Only hidden-selection tasks are checked for duplicates, so the same deactivation or deletion
    // is not announced twice while it waits. Tasks of other kinds are queued as often as they are
    // added.
    if (kind == BundleTask::RaiseSelectionHidden) {
        const auto *incoming = dynamic_cast<const ZUpdateAlignedDataAttributeTaskArgs *>(args.get());
        for (const Task &task : mTasks) {
            const auto *queued = dynamic_cast<const ZUpdateAlignedDataAttributeTaskArgs *>(task.mArgs.get());
            if (task.mKind == kind && incoming && queued && queued->IsSameTask(*incoming))
                return; // the arguments go with the unique_ptr
        }
    }
    mTasks.push_back(Task{kind, std::move(args)});
    // A running timer is left alone. Starting it for each new task could push the next tick back
    // again and again while tasks keep arriving.
    if (!mTaskTimer->IsActive())
        mTaskTimer->Start();
}

bool ZDataBundle::IsTaskTimerActive() const {
    return mTaskTimer->IsActive();
}

// Does one task per tick, oldest first, so three queued tasks take three ticks and other events
// can be handled in between.
void ZDataBundle::OnTaskTimerElapsed(ZTimer &, ZTimerElapsedEventArgs &) {
    if (mTasks.empty())
        return;
    // The task leaves the queue before it runs and the local copy keeps its arguments alive. A
    // listener may therefore queue another task, or look at the queue, without meeting the one in
    // progress.
    Task task = std::move(mTasks.front());
    mTasks.pop_front();
    PerformOneTask(task.mKind, task.mArgs.get());
    // Looked at again after the task has run: if it queued another one, the timer goes on.
    if (mTasks.empty())
        mTaskTimer->Stop();
}

// The arguments are borrowed from the caller. A task without selection arguments raises nothing,
// whichever selection kind it has.
void ZDataBundle::PerformOneTask(BundleTask::Enum kind, ZEventArgs *args) {
    if (mDestroying)
        return;
    const auto *task = dynamic_cast<const ZUpdateAlignedDataAttributeTaskArgs *>(args);
    ZData::ZSelectionEventArgs *selection = task ? task->GetSelectionArgs() : nullptr;
    switch (kind) {
    case BundleTask::RaiseSelectionShown:
        // Each of the two selection kinds lets through its own events. A deletion queued as a
        // shown task is dropped, just as an addition queued as a hidden one is.
        if (selection && (task->GetSelectionEvent() == BundleSelectionEvent::Added ||
                          task->GetSelectionEvent() == BundleSelectionEvent::Updated ||
                          task->GetSelectionEvent() == BundleSelectionEvent::Activated))
            RaiseSelectionEvent(task->GetSelectionEvent(), *selection);
        return;
    case BundleTask::RaiseSelectionHidden:
        if (selection && (task->GetSelectionEvent() == BundleSelectionEvent::Deactivated ||
                          task->GetSelectionEvent() == BundleSelectionEvent::Deleted))
            RaiseSelectionEvent(task->GetSelectionEvent(), *selection);
        return;
    case BundleTask::DeleteInterpolationController:
        // Runs on a tick of the task timer and not inside the call that queued it, so that caller
        // can still finish with the controller.
        mInterpolationController.reset();
        return;
    }
}

// ---- events ----

void ZDataBundle::RaiseSelectionEvent(BundleSelectionEvent::Enum event, ZData::ZSelectionEventArgs &args) {
    switch (event) {
    case BundleSelectionEvent::Added:
        Raise(&ZData::IDataBundle::SelectionAdded, args);
        break;
    case BundleSelectionEvent::Updated:
        // This event needs the derived argument type. Plain selection arguments under the Updated
        // event raise nothing.
        if (auto *updated = dynamic_cast<ZData::ZSelectionUpdatedEventArgs *>(&args))
            Raise(&ZData::IDataBundle::SelectionUpdated, *updated);
        break;
    case BundleSelectionEvent::Activated:
        Raise(&ZData::IDataBundle::SelectionActivated, args);
        break;
    case BundleSelectionEvent::Deactivated:
        Raise(&ZData::IDataBundle::SelectionDeactivated, args);
        break;
    case BundleSelectionEvent::Deleted:
        Raise(&ZData::IDataBundle::SelectionDeleted, args);
        break;
    }
}

// Adds the last aligned row to what the caller knows, so the event reflects the state of the
// alignment at the moment it is raised.
void ZDataBundle::RaiseBundleDataChanged(quint32 first, quint32 last, qint32 rowChange,
                                         ZData::BundleDataChangeAction::Enum action,
                                         ZData::DataValueChangeAction::Enum valueAction, bool flag) {
    ZData::ZBundleDataChangedEventArgs args(first, last, mLastAlignedRow, rowChange, action, valueAction, flag);
    Raise(&ZData::IDataBundle::BundleDataChanged, args, true);
}

// ---- what the inputs tell ----

void ZDataBundle::NotifyDataSetAdded(ZDataInput &input, ZData::ZDataSetAddedEventArgs &args) {
    if (mDestroying)
        return;
    // The very set the input was asked for before it existed: the input's own choice, taken
    // whether or not the bundle follows new sets.
    if (const ExperimentUID pending = input.GetPendingDataSetID();
        !pending.IsNull() && pending == args.GetDataSetID() && !input.GetDataSetInfo()) {
        // Connecting with the input's own source changes just the set. The early return keeps the
        // tracking rules below from choosing for this input a second time.
        ConnectInputToData(input, input.GetDataSource(), pending, true, true);
        return;
    }
    // Runs, and a set of groups 2 or 3 while the input shows nothing yet; or calibration runs only.
    const int group = int(args.GetDataGroup());
    constexpr int CalibrationRunGroup = 0x600;
    // With calibration runs only, the general switch for new data sets is not consulted. Otherwise
    // a set of group 1 is followed at any time, while one of group 2 or 3 must not replace data
    // the input already shows.
    const bool follows = mNewCalibrationRunsOnly
                             ? group == CalibrationRunGroup
                             : mRespondToNewDataSets &&
                                   (group == 1 || ((group == 2 || group == 3) && !input.IsConnectedToData()));
    if (!follows)
        return;
    const int mode = input.GetDataSetTrackingMode();
    // The other modes leave the input on its present set.
    if (mode == 1 || mode == ZDataInput::TrackingLatest) {
        ZData::IDataInfo *old = input.GetDataSetInfo();
        ConnectInputToData(input, input.GetDataSource(), args.GetDataSetID(), true, true);
        // Raised in addition to the events of the connection, and only when the input ended up
        // with a set other than the old one. A connection that failed is not reported as tracked.
        if (input.GetDataSetInfo() && input.GetDataSetInfo() != old) {
            ZData::ZInputDataSetChangedEventArgs tracked(unsigned(input.GetInputIndex()), input.GetDataSetID(),
                                                         input.GetDataSetInfo(), old);
            Raise(&ZData::IDataBundle::InputTrackedNewDataSet, tracked);
        }
    } else if (const ExperimentUID pending = input.GetPendingDataSetID(); !pending.IsNull()) {
        // A set the input was asked for before it existed.
        ConnectInputToData(input, input.GetDataSource(), pending, true, true);
    }
}

void ZDataBundle::NotifyDataSetChanged(ZDataInput &input, ZData::IDataInfo *previous) {
    if (mDestroying)
        return;
    // The alignment mode, the preview adapters and the selection are brought up to date before the
    // event goes out, so a listener that asks the bundle about them gets answers for the new data.
    CheckCurrentAlignmentMode();
    CheckPreviewAdaptersforInput(input);
    // Other data is another selection set.
    if (mSelectionScopeID != ZData::NullSelectionScopeID)
        CheckForSelection(input);
    // An input can hold the ID of a set that does not exist yet, so the ID is reported as null
    // unless there is a data set behind it.
    ZData::ZInputDataSetChangedEventArgs args(unsigned(input.GetInputIndex()),
                                              input.GetDataSetInfo() ? input.GetDataSetID() : ZData::NullSetID,
                                              input.GetDataSetInfo(), previous);
    Raise(&ZData::IDataBundle::InputDataSetChanged, args);
}

void ZDataBundle::NotifyDataSourceChanged(ZDataInput &input, ZData::IDataSource *previous, bool keepState,
                                          bool fromRecovery) {
    if (mDestroying)
        return;
    CheckCurrentAlignmentMode();
    CheckPreviewAdaptersforInput(input);
    // Other data is another selection set.
    if (mSelectionScopeID != ZData::NullSelectionScopeID)
        CheckForSelection(input);
    const unsigned index = unsigned(input.GetInputIndex());
    ZData::IDataSource *source = input.GetDataSource();
    // A replacement is told by IDs, a normal change by pointers. The previous source is asked for
    // its ID here, so it must still exist when this is called.
    if (keepState) {
        ZData::ZInputDataSourceReplacedEventArgs args(index, previous ? previous->GetDataSourceID() : ZData::NullDataSourceID,
                                                      source ? source->GetDataSourceID() : ZData::NullDataSourceID,
                                                      fromRecovery);
        Raise(&ZData::IDataBundle::InputDataSourceReplaced, args);
    } else {
        ZData::ZInputDataSourceChangedEventArgs args(index, source, previous);
        Raise(&ZData::IDataBundle::InputDataSourceChanged, args);
    }
}

// Follows a change of the source's base unit. The shown unit is kept where it can be, up to two
// events report what became different, and the rows are aligned again for an input with data.
void ZDataBundle::NotifyBaseUnitChanged(ZDataInput &input, ZData::ZUnitChangedEventArgs &args) {
    if (mDestroying || args.GetFlag() || !input.HasUnitConverter())
        return;
    ZUnitConverter converter = input.GetUnitConverter();
    // Undoing this change restores the unit shown now.
    const unsigned listening = unsigned(input.GetInputIndex());
    ZRecoverableDataListener *listener = new ZRecoverableDataListener(this, listening);
    // Given the shown unit before the converter is altered below; afterwards the old unit would be
    // lost.
    listener->ListenForBaseUnitChangeReversal(input.GetDataSource(), converter.GetOutUnit());
    // The listener already waiting for this input is suspended before the new one joins the list,
    // so that the new one is not suspended along with it.
    SuspendCurrentListener(ZRecoverableDataListener::BaseUnitReversal, listening);
    mListeners.emplace_back(listener);
    const ZData::UnitType::Enum oldIn = converter.GetInUnit();
    const ZData::UnitType::Enum oldOut = converter.GetOutUnit();
    const ZData::UnitType::Enum newBase = args.GetNewUnit();
    converter.SetInUnit(newBase);
    // The shown unit follows the base when the input showed the base itself, or when the old and
    // new bases are of different groups. An input recorded in metres and shown in centimetres
    // keeps centimetres when the base becomes millimetres; one shown in metres changes to
    // millimetres.
    if (oldIn == oldOut || !ZUnitManager::UnitsAreInSameGroup(oldIn, newBase))
        converter.SetOutUnit(newBase);
    input.SetUnitConverter(converter);
    const unsigned index = unsigned(input.GetInputIndex());
    constexpr auto Custom = ZData::UnitType::Enum(0x8000);
    // A custom unit that is replaced by another custom one has the same enum value before and
    // after, so comparing values alone would miss it. The second test reports such an input as
    // well.
    if (converter.GetOutUnit() != oldOut || (oldOut == oldIn && oldIn == Custom)) {
        ZData::ZInputUnitChangedEventArgs unit(index, oldOut, converter.GetOutUnit());
        Raise(&ZData::IDataBundle::DefaultUnitChanged, unit, true);
    }
    if (converter.GetInUnit() != oldIn) {
        ZData::ZInputUnitChangedEventArgs unit(index, oldIn, converter.GetInUnit());
        Raise(&ZData::IDataBundle::BaseUnitChanged, unit, true);
    }
    if (input.IsConnectedToData())
        ResetAlignment(ZData::BundleDataChangeAction::UnitChanged, ZData::DataValueChangeAction::Modified, true);
}

// Turns a change of data rows into alignment tasks. It first finds the earliest bundle row the
// change can touch, then decides whether rows already aligned must be taken back, and queues the
// range with flags that carry the details along.
void ZDataBundle::NotifyDataValuesChanged(ZDataInput &input, ZData::ZDataChangedEventArgs &args) {
    if (mDestroying)
        return;
    ZData::IRepository *repository = ZData::Repository();
    const bool replaying = repository && !repository->GetReplayRunID().IsNull();
    const ZData::IDataSource *source = input.GetDataSource();
    const ZData::DataValueChangeAction::Enum action = args.GetAction();
    if (!source || !ZData::DataSourceType::IsDataMeasurement(source->GetDataSourceType()) ||
        ZData::DataValueChangeAction::IsAttributeChange(action)) {
        // Nothing of these rows is aligned: the change is passed on at once. A change of preview
        // rows ends the previews.
        if (args.IsSwitching()) {
            RemoveAllPreviewAdapters();
            // Both marks are set just for the length of the event, so that code called by the
            // listeners can see what kind of change is being reported.
            mPreviewsBeingReset = true;
        }
        mReportingFlaggedChange = replaying;
        RaiseBundleDataChanged(args.GetBeginIndex(), args.GetEndIndex(), action,
                               ZData::BundleDataChangeAction::MeasurementDataChanged, action, args.IsLive());
        mReportingFlaggedChange = false;
        mPreviewsBeingReset = false;
        return;
    }
    constexpr quint32 NoRow = 0xFFFFFFFFu;
    mAlignmentComplete = false;
    // The first bundle row the change can reach.
    quint32 first = 0;
    // Example: rows 0 to 9 are aligned one to one with the data. A change that starts at index 10
    // lies past them, so alignment goes on at row 10; one that starts at index 4 gives row 4. With
    // nothing aligned yet the start stays 0.
    const quint32 last = input.GetLastAlignedIndex();
    if (last != NoRow) {
        const quint32 reference = input.GetReferenceIndex(last, false);
        if (reference == NoRow || reference < args.GetBeginIndex()) {
            first = last + 1;
        } else {
            quint32 aligned = input.GetAlignedIndex(args.GetBeginIndex());
            if (aligned == NoRow)
                aligned = 0;
            // Never past the row after the last aligned one, since a larger start would leave a
            // gap of rows that nobody aligns.
            first = std::min(aligned, last + 1);
        }
    }
    const quint32 carried = args.IsLive() ? quint32(CarriedFlag) : 0u;
    ZData::DataValueChangeAction::Enum valueAction = action;
    quint32 rewind = NoRow;
    bool alreadyAligned = false;
    if (action == ZData::DataValueChangeAction::Deleted) {
        // A deletion queues two tasks: this one reports the rows gone, and the one at the end,
        // marked as a modification, aligns what moved up into their place. The order must stay.
        AddAligningTask(first, args.GetEndIndex(), ZData::BundleDataChangeAction::MeasurementDataChanged,
                        ZData::DataValueChangeAction::Deleted, NoRow, carried);
        valueAction = ZData::DataValueChangeAction::Modified;
    } else {
        const quint32 bundleLast = GetLastBundleAlignedIndex();
        if (bundleLast != NoRow && bundleLast >= first) {
            // The rewind value is the last row that may stay. With bundle rows up to 9 and a start
            // of 4 it is 3. For a start of 0 no row stays and it is NoRow, which also means no
            // rewind, so the separate flag tells the two apart.
            rewind = first == 0 ? NoRow : first - 1;
            alreadyAligned = true;
        }
        // While a frame is still arriving, appended rows are reported as modified ones.
        if (action == ZData::DataValueChangeAction::Appended && mNewDataPreference)
            valueAction = ZData::DataValueChangeAction::Modified;
    }
    quint32 flags = (replaying ? quint32(ReportFlagged) : 0u) | (alreadyAligned ? quint32(Rewind) : 0u) | carried;
    if (args.IsSwitching()) {
        // The preview rows became recorded ones: the whole input is aligned again.
        input.SetPreviewData(true);
        flags |= quint32(Rewind) | quint32(ResetPreviews);
        valueAction = ZData::DataValueChangeAction::Modified;
        // Overrides what was worked out above: the range begins at the first row and no earlier
        // row is kept.
        first = 0;
        rewind = NoRow;
    }
    AddAligningTask(first, args.GetEndIndex(), ZData::BundleDataChangeAction::MeasurementDataChanged, valueAction,
                    rewind, flags);
}

// Attributes do not move rows, so the change is reported directly and no alignment task is queued.
void ZDataBundle::NotifyDataAttributeChanged(ZDataInput &, ZData::ZDataChangedEventArgs &args) {
    RaiseBundleDataChanged(args.GetBeginIndex(), args.GetEndIndex(), args.GetAction(),
                           ZData::BundleDataChangeAction::MeasurementDataChanged, args.GetAction(), args.IsLive());
}

void ZDataBundle::NotifyFrameStarted(ZDataInput &) {
    if (mDestroying)
        return;
    // Until the frame is done the rows come as they arrive; the old frame's alignment is gone.
    mFrameReady = false;
    // Stays set until NotifyFrameDone clears it, and meanwhile makes NotifyDataValuesChanged treat
    // appended rows as modified.
    mNewDataPreference = true;
    ResetAlignment(ZData::BundleDataChangeAction::Undefined, ZData::DataValueChangeAction::Undefined, false);
    SetAllInputsToCurrentDataAccessMode();
}

// Called as each input finishes, but the work is done by the last one: an input with data whose
// frame is incomplete ends the call early. Inputs without data do not hold the frame back.
void ZDataBundle::NotifyFrameDone(ZDataInput &input) {
    if (mDestroying)
        return;
    for (const std::unique_ptr<ZDataInput> &other : mInputs) {
        if (other->IsConnectedToData() && !other->IsFrameComplete()) {
            mFrameReady = false;
            return;
        }
    }
    mFrameReady = true;
    mNewDataPreference = false;
    // Every input's frame is complete: the whole frame is aligned again from its first row.
    constexpr quint32 NoRow = 0xFFFFFFFFu;
    for (const std::unique_ptr<ZDataInput> &other : mInputs)
        other->SetLastAlignedIndex(NoRow);
    const ZData::DataValueChangeAction::Enum action = mFrameMode != ZData::FrameMode::Off
                                                          ? ZData::DataValueChangeAction::FrameComplete
                                                          : ZData::DataValueChangeAction::Modified;
    // The loop above has set the last aligned index to 0xFFFFFFFF, and adding 1 to that 32-bit
    // unsigned value wraps to 0, so the task starts at the first row. The loop must therefore stay
    // ahead of this line.
    AddAligningTask(input.GetLastAlignedIndex() + 1, NoRow, ZData::BundleDataChangeAction::MeasurementDataChanged,
                    action, NoRow, 0);
    // The alignment is finished here instead of waiting for the timer, so the access mode below is
    // set for a frame that is already aligned.
    CompleteAlignment();
    SetAllInputsToCurrentDataAccessMode();
}

// A new kind of entered data can bring other units with it, so the converter is checked against
// the source again.
void ZDataBundle::NotifyUsageDataTypeChanged(ZDataInput &input, ZData::ZUserEnteredDataTypeChangedEventArgs &) {
    if (!mDestroying)
        InsertInputDefaultUnitConverter(input);
}

void ZDataBundle::NotifyStatisticsChanged(ZDataInput &, ZData::ZDataStatsEventArgs &args) {
    Raise(&ZData::IDataBundle::StatisticsChanged, args, true);
}

void ZDataBundle::NotifyNumberFormatterChanged(ZDataInput &, ZData::ZInputNumberFormatterChangedEventArgs &args) {
    Raise(&ZData::IDataBundle::InputNumberFormatterChanged, args, true);
}

void ZDataBundle::NotifyMeasurementIndependentVariableTypeChanged(ZDataInput &input,
                                                                  ZData::ZIndependentVariableTypeChangedEventArgs &args) {
    if (!mInformationOnly) {
        // The bundle's own independents follow the input's data only while it is recorded against them.
        const auto kind = [](ZData::IndependentVariableType::Enum type) {
            switch (type) {
            case ZData::IndependentVariableType::Time:
                return ZData::IndependentMeasurementType::Time;
            case ZData::IndependentVariableType::Index:
                return ZData::IndependentMeasurementType::Index;
            case ZData::IndependentVariableType::Wavelength:
                return ZData::IndependentMeasurementType::Wavelength;
            }
            return ZData::IndependentMeasurementType::None;
        };
        // Example: a change from time to index takes the input's token away from the time proxy
        // and gives it to the index proxy, while a wavelength proxy is left alone. A type without
        // a counterpart maps to None, to which nothing is added.
        const ZData::IndependentMeasurementType::Enum before = kind(args.GetOldType()), after = kind(args.GetNewType());
        const ZDataToken token = input.GetDataToken();
        QList<ZData::IIndependentMeasurement *> proxies;
        GetListOfIndependentTypeMeasurements(proxies);
        for (ZData::IIndependentMeasurement *proxy : std::as_const(proxies)) {
            const ZData::IndependentMeasurementType::Enum type = proxy->GetIndependentMeasurementType();
            if (type == before && type != after)
                proxy->RemoveAssociation(token);
            else if (type == after && after != ZData::IndependentMeasurementType::None)
                proxy->AddAssociation(token);
        }
    }
    // Done for information-only bundles too, since the rows depend on the independent variable
    // whether or not the proxies were touched.
    ResetAlignment(ZData::BundleDataChangeAction::AlignmentModeChanged, ZData::DataValueChangeAction::Modified, true);
}

void ZDataBundle::NotifyErrorOptionsChanged(ZDataInput &, ZData::ZErrorOptionsChangedEventArgs &args) {
    Raise(&ZData::IDataBundle::ErrorOptionsChanged, args);
}

