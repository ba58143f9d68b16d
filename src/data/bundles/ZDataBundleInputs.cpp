// How a bundle wires its inputs beyond connecting them: its own proxies of the independent
// variables and the independent input, removing every input, moving an input to another source
// or set, the date-time offset, matching tokens to inputs, the per-input queries that pass
// straight to the input, one input's saved context, and the repository's collection state.

#include "data/bundles/ZDataBundle.h"

#include "data/analysis/ZSelectionManager.h"
#include "data/bundles/ZDataAdapter.h"
#include "data/bundles/ZDataInput.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/measurements/ICalculationMeasurement.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/ISensorMeasurement.h"
#include "data/measurements/ISingleValueDataSource.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/measurements/ZDataSourceEventArgs.h"
#include "data/storage/IDataInfo.h"

#include "base/locale/ZDateTime.h"
#include "base/events/ZTwoArgDelegate.h"

#include <algorithm>

namespace {

using ProxyDeletedDelegate =
    ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZData::IDataSource &, ZData::ZDataSourceDeletedEventArgs &>;
using CollectionDelegate =
    ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZData::IRepository &, ZData::DataCollectionEventArgs &>;
using TargetsDelegate =
    ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZData::IRepository &, const ZData::ManualSamplingTargetsChangedEventArgs &>;

// Tells the two time types apart from the rest when a new proxy is made: only these may also
// become the bundle's independent input.
bool IsTimeKind(ZData::IndependentMeasurementType::Enum type) {
    return type == ZData::IndependentMeasurementType::Time || type == ZData::IndependentMeasurementType::DateTime;
}

} // namespace

// ---- the bundle's own independent measurements ----

ZData::IIndependentMeasurement *
ZDataBundle::FindIndepedentMeasurementInList(ZData::IndependentMeasurementType::Enum type) const {
    // The list may hold entries whose measurement has gone, so each is checked by its stored ID
    // first. Without a repository nothing can be checked, and the result is null whatever the list
    // holds.
    ZDataRepository *repository = ZDataRepository::Instance();
    for (const Proxy &proxy : mIndependentMeasurements) {
        // A proxy the repository no longer lists is gone or going: never touched again.
        if (!repository || repository->GetDataSource(proxy.mID) != static_cast<ZData::IDataSource *>(proxy.mMeasurement))
            continue;
        // The first live proxy of the type wins. CreateIndependentMeasurement searches here before
        // it adds one, so a type gets no second proxy while its first is live.
        if (proxy.mMeasurement->GetIndependentMeasurementType() == type)
            return proxy.mMeasurement;
    }
    return nullptr;
}

// Either time type is enough: a DateTime proxy keeps CheckCreateTimeProxy from adding a Time proxy
// beside it.
bool ZDataBundle::HasTimeIndependentMeasurement() const {
    return FindIndepedentMeasurementInList(ZData::IndependentMeasurementType::Time) ||
           FindIndepedentMeasurementInList(ZData::IndependentMeasurementType::DateTime);
}

// Finds or makes the proxy of this type, so repeated calls return the same live one. A new proxy
// is refused while the bundle is being destroyed, but an existing one is still returned then.
// Callers must expect null, also when the repository gives no proxy.
ZData::IIndependentMeasurement *ZDataBundle::CreateIndependentMeasurement(ZData::IndependentMeasurementType::Enum type) {
    if (ZData::IIndependentMeasurement *existing = FindIndepedentMeasurementInList(type))
        return existing;
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository || mDestroying)
        return nullptr;
    ZData::IIndependentMeasurement *proxy = repository->AddProxyIndependentMeasurement(type, this);
    if (!proxy)
        return nullptr;
    // The entry in mIndependentMeasurements holds a raw pointer, and this event removes it when
    // the measurement is deleted. Both release methods take the delegate off again with an equal
    // one built from the same object and method.
    proxy->SourceDeletedEvent.AddDelegate(ProxyDeletedDelegate(this, &ZDataBundle::OnIndependentMeasurementDeleted));
    proxy->SetInformationOnly(mInformationOnly);
    // An information-only bundle's proxy gets no associations here.
    if (!mInformationOnly) {
        // The proxy follows the runs of the measurements beside it, as each input tells it later.
        proxy->BeginBatchAddRemove();
        // Inputs without a data measurement add nothing, and the proxy is never associated with
        // itself. Both pointers are cast to IDataSource before comparing, because they come as
        // different interface types of what may be one object.
        for (const std::unique_ptr<ZDataInput> &input : mInputs) {
            if (input->GetDataMeasurement() &&
                static_cast<ZData::IDataSource *>(input->GetDataMeasurement()) != static_cast<ZData::IDataSource *>(proxy))
                proxy->AddAssociation(input->GetDataToken());
        }
        proxy->EndBatchAddRemove();
    }
    // The ID is kept beside the pointer so that later checks can ask the repository about it
    // without reading through a pointer that may be stale.
    mIndependentMeasurements.push_back(Proxy{proxy->GetDataSourceID(), proxy});
    // Only the first time proxy becomes the independent input. With a Time proxy already serving,
    // a later DateTime proxy joins the list but leaves this input as it is. The input is locked
    // because it belongs to the bundle and takes no part in the tracking mode set for mInputs.
    if (IsTimeKind(type) && !mIndependentInput) {
        mIndependentInput = std::make_unique<ZDataInput>();
        mIndependentInput->SetInfoOnly(mInformationOnly);
        mIndependentInput->ConnectToData(proxy, ZData::AutoSetID);
        mIndependentInput->SetDataSetTrackingMode(ZDataInput::TrackingLocked);
    }
    return proxy;
}

// Drops the entry by ID. Nothing is released here, since the source is already being deleted, and
// an ID that is not in the list changes nothing.
void ZDataBundle::OnIndependentMeasurementDeleted(ZData::IDataSource &source, ZData::ZDataSourceDeletedEventArgs &) {
    const ExperimentUID id = source.GetDataSourceID();
    mIndependentMeasurements.erase(std::remove_if(mIndependentMeasurements.begin(), mIndependentMeasurements.end(),
                                                  [&id](const Proxy &proxy) { return proxy.mID == id; }),
                                   mIndependentMeasurements.end());
}

// The caller's list is replaced, not extended, and gets live proxies only. It stays empty without
// a repository.
void ZDataBundle::GetListOfIndependentTypeMeasurements(QList<ZData::IIndependentMeasurement *> &list) const {
    list.clear();
    ZDataRepository *repository = ZDataRepository::Instance();
    for (const Proxy &proxy : mIndependentMeasurements) {
        if (repository && repository->GetDataSource(proxy.mID) == static_cast<ZData::IDataSource *>(proxy.mMeasurement))
            list.append(proxy.mMeasurement);
    }
}

// Gives every live proxy back to the repository and forgets the dead ones without reading through
// their pointers.
void ZDataBundle::ReleaseIndependentMeasurements() {
    ZDataRepository *repository = ZDataRepository::Instance();
    std::vector<Proxy> proxies;
    // The member is emptied before the first release, so anything that calls back into the bundle
    // meanwhile finds no half-released proxy, and changes to the member cannot disturb the loop
    // over the local list.
    proxies.swap(mIndependentMeasurements);
    for (const Proxy &proxy : proxies) {
        if (!repository || repository->GetDataSource(proxy.mID) != static_cast<ZData::IDataSource *>(proxy.mMeasurement))
            continue;
        // Unsubscribed first, so that a deletion caused by the release below does not call back
        // into this bundle.
        proxy.mMeasurement->SourceDeletedEvent.RemoveDelegate(
            ProxyDeletedDelegate(this, &ZDataBundle::OnIndependentMeasurementDeleted));
        repository->ReleaseIndependentMeasurementType(proxy.mMeasurement);
    }
}

// Releases one proxy of this bundle. Null, or a measurement the bundle does not list, is ignored,
// so a second call for the same proxy does nothing.
void ZDataBundle::ReleaseIndependentMeasurement(ZData::IIndependentMeasurement *measurement) {
    const auto proxy = std::find_if(mIndependentMeasurements.begin(), mIndependentMeasurements.end(),
                                    [measurement](const Proxy &p) { return p.mMeasurement == measurement; });
    if (!measurement || proxy == mIndependentMeasurements.end())
        return;
    // Copied before the erase, which invalidates the iterator; the ID is still needed for the
    // repository check.
    const ExperimentUID id = proxy->mID;
    mIndependentMeasurements.erase(proxy);
    ZDataRepository *repository = ZDataRepository::Instance();
    // Already gone from the repository: nothing of it may be touched.
    if (!repository || repository->GetDataSource(id) != static_cast<ZData::IDataSource *>(measurement))
        return;
    // The independent input may be reading this proxy, so it is disconnected and destroyed before
    // the proxy goes back to the repository. An independent input on another source stays.
    if (mIndependentInput &&
        mIndependentInput->GetDataSource() == static_cast<ZData::IDataSource *>(measurement)) {
        // mAligningInput only points at an input owned elsewhere. It must be cleared before the
        // reset below, or it would point at a destroyed input.
        if (mAligningInput == mIndependentInput.get())
            mAligningInput = nullptr;
        mIndependentInput->ConnectToData(nullptr, ZData::NullSetID);
        mIndependentInput.reset();
    }
    measurement->SourceDeletedEvent.RemoveDelegate(
        ProxyDeletedDelegate(this, &ZDataBundle::OnIndependentMeasurementDeleted));
    repository->ReleaseIndependentMeasurementType(measurement);
}

// Makes a Time proxy once at least two inputs prefer alignment by time. With three inputs of which
// one prefers it nothing happens; when a second does, the proxy is made. The first guard also
// keeps proxies from appearing while all inputs are being removed one by one.
void ZDataBundle::CheckCreateTimeProxy() {
    if (mRemovingInputs || mDestroying || HasTimeIndependentMeasurement())
        return;
    int preferring = 0;
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        preferring += input->PrefersToBeAlignedByTime() ? 1 : 0;
    if (preferring >= 2)
        CreateIndependentMeasurement(ZData::IndependentMeasurementType::Time);
}

// Empties the bundle of inputs but keeps its proxies, which only the release methods give back.
// mRemovingInputs stays set for the whole run, so CheckCreateTimeProxy does nothing in between.
void ZDataBundle::_RemoveAllDataInputs() {
    mRemovingInputs = true;
    QList<ZData::IIndependentMeasurement *> proxies;
    GetListOfIndependentTypeMeasurements(proxies);
    // The proxies rebuild their sets once, after every association has gone.
    for (ZData::IIndependentMeasurement *proxy : std::as_const(proxies))
        proxy->BeginBatchAddRemove();
    // Always the first input, as the rest move down after each removal. The loop ends only because
    // each call takes one entry out of mInputs.
    while (!mInputs.empty())
        _RemoveDataInput(0);
    // The independent input is held apart from mInputs, so the loop above does not reach it. The
    // aligning pointer is cleared before its target is destroyed.
    if (mIndependentInput) {
        if (mAligningInput == mIndependentInput.get())
            mAligningInput = nullptr;
        mIndependentInput->ConnectToData(nullptr, ZData::NullSetID);
        mIndependentInput.reset();
    }
    mTimeAlignedInputCount = 0;
    // Runs over the list gathered at the start, so that each batch opened there is closed once.
    for (ZData::IIndependentMeasurement *proxy : std::as_const(proxies))
        proxy->EndBatchAddRemove();
    mRemovingInputs = false;
    mInputsRemoved = true;
}

// ---- connections ----

void ZDataBundle::ChangeInputMeasurementConnection(unsigned input, const ExperimentUID &sourceID) {
    // Changes the source and keeps the input's data set ID. A null source ID, or no repository,
    // passes a null source on to ConnectInputToData.
    ZDataInput *in = GetInput(input);
    if (!in)
        return;
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source = repository && !sourceID.IsNull() ? repository->GetDataSource(sourceID) : nullptr;
    ConnectInputToData(*in, source, in->GetDataSetID(), false, true);
}

// The counterpart of the method above: the source stays and only the data set changes.
void ZDataBundle::ChangeInputDataConnection(unsigned input, const ExperimentUID &dataSetID) {
    if (ZDataInput *in = GetInput(input))
        ConnectInputToData(*in, in->GetDataSource(), dataSetID, true, true);
}

// Brings the input's DateTimeOffset adapter in line with its source: present with the current
// run's start for a DateTime measurement, absent for other time sources. Inputs that are
// unconnected, not on a time source or not tracking runs are left untouched, adapter included. It
// can be called repeatedly, as an adapter already there is reused.
void ZDataBundle::CheckDateTimeOffsetAdapter(ZDataInput &input) {
    ZData::IDataSource *source = input.GetDataSource();
    if (!input.IsConnectedToData() || !source || source->GetDataSourceType() != ZData::DataSourceType::Time ||
        !source->DataSetsTrackRuns())
        return;
    // Null when the source is no independent measurement, which is then handled like one that is
    // not DateTime.
    const auto *independent = dynamic_cast<const ZData::IIndependentMeasurement *>(source);
    ZDataAdapter *offset = input.FindDataAdapter(ZData::DataAdapterType::DateTimeOffset, true);
    if (!independent || independent->GetIndependentMeasurementType() != ZData::IndependentMeasurementType::DateTime) {
        // The adapter is taken out of the input's chain before it is deleted, so the chain never
        // leads to a destroyed adapter.
        if (offset) {
            offset->RemoveAdapter();
            delete offset;
        }
        return;
    }
    // The token's 0.0 is only a starting value. New and existing adapters both get the real offset
    // below, which is how a kept adapter follows a change of run.
    if (!offset) {
        offset = CreateAdapterFromToken(
            ZAdapterToken(ZData::AdapterTokenAction::Add, ZData::DataAdapterType::DateTimeOffset, 0, 0.0));
        if (!offset)
            return;
        input.AddUpstreamAdapter(offset);
    }
    // Whole seconds since the epoch at the run's start, truncated toward zero.
    const ZData::IDataInfo *info = input.GetDataSetInfo();
    // A start of 1999 ms gives 1 and one of -1999 ms gives -1, since integer division drops the
    // fraction. Without data set info the offset is 0.
    const qint64 seconds = info ? info->GetStartTime().MSecsSinceEpoch() / 1000 : 0;
    offset->SetAdapterParameter1(double(seconds));
}

// Reads back the seconds stored by CheckDateTimeOffsetAdapter. A missing input or adapter also
// gives 0.0, so that result does not show whether an adapter exists.
double ZDataBundle::GetDateTimeToRelativeTimeConversion(unsigned input) const {
    ZDataInput *in = GetInput(input);
    const ZDataAdapter *offset = in ? in->FindDataAdapter(ZData::DataAdapterType::DateTimeOffset, true) : nullptr;
    return offset ? offset->GetAdapterToken().GetParameter1().toDouble() : 0.0;
}

// ---- matching ----

ZDataInput *ZDataBundle::FindMatchingInput(const ZDataToken &token, ZData::MatchCriteria::Enum criteria) const {
    // The first match in input order wins. A token without a source matches nothing, and the
    // independent input is not searched.
    ZData::IRepository *repository = ZData::Repository();
    if (!repository || token.GetDataSourceID() == ZData::NullDataSourceID)
        return nullptr;
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        if (repository->CompareTokens(input->GetDataToken(), token, criteria))
            return input.get();
    }
    return nullptr;
}

bool ZDataBundle::ContainsMatch(const ZDataToken &token, ZData::MatchCriteria::Enum criteria) const {
    return FindMatchingInput(token, criteria) != nullptr;
}

// Gives the token the unit of the input that fits it best, and leaves it unchanged when no input
// fits.
void ZDataBundle::SyncTokenUnit(ZDataToken &token) const {
    using Criteria = ZData::MatchCriteria::Enum;
    // Tried from narrowest to widest. If two inputs show different sets of one source in different
    // units, the token takes the unit of the input with its own set; with neither set it takes
    // that of the first input on its source, and only then one of the same generic type.
    for (Criteria criteria : {Criteria(ZData::MatchCriteria::MatchDataSource | ZData::MatchCriteria::MatchDataSet),
                              ZData::MatchCriteria::MatchDataSource, ZData::MatchCriteria::MatchGenericType}) {
        if (const ZDataInput *input = FindMatchingInput(token, criteria)) {
            if (ZDataRepository *repository = ZDataRepository::Instance())
                repository->SetTokenUnit(token, input->GetCurrentUnit());
            return;
        }
    }
}

// ---- pass-through queries ----

bool ZDataBundle::IsDiscreteData() const {
    // True only if no input is non-discrete. Inputs without a source count as discrete, so one
    // discrete and one empty input give true, as does a bundle with no inputs.
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        if (!IsInputDiscreteData(unsigned(input->GetInputIndex())))
            return false;
    }
    return true;
}

// Looks at the source alone: an input with a source but no data is not empty. An input that does
// not exist is.
bool ZDataBundle::IsInputEmpty(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return !in || !in->GetDataSource();
}

bool ZDataBundle::IsInputDiscreteData(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return !in || !in->GetDataSource() || in->GetDataSource()->IsDiscreteData();
}

// Unlike the discrete query above, a missing input or source answers false.
bool ZDataBundle::IsInputARunTrackedMeasurement(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in && in->GetDataSource() && in->GetDataSource()->DataSetsTrackRuns();
}

// One collecting input is enough. Information-only inputs are passed over, so a bundle made up of
// them is never collecting.
bool ZDataBundle::IsActivelyCollectingData() const {
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        const ZData::IDataInfo *info = input->IsInfoOnly() ? nullptr : input->GetDataSetInfo();
        if (info && info->GetFirstCollectionFlag())
            return true;
    }
    return false;
}

// The same search as for collecting, but on the set's replay state.
bool ZDataBundle::IsActivelyReplayingData() const {
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        const ZData::IDataInfo *info = input->IsInfoOnly() ? nullptr : input->GetDataSetInfo();
        if (info && info->IsReplayActive())
            return true;
    }
    return false;
}

// The reported type is checked before the cast, so null means no such input, another type of
// source, or an object without this interface. The next two accessors work the same way.
ZData::ISensorMeasurement *ZDataBundle::GetSensorMeasurementAccess(unsigned input) const {
    return GetSourceTypeOfInput(input) == ZData::DataSourceType::SensorMeasurement
               ? dynamic_cast<ZData::ISensorMeasurement *>(GetDataSourceAccess(input))
               : nullptr;
}

ZData::IUserEnteredDataMeasurement *ZDataBundle::GetUserEnteredDataMeasurementAccess(unsigned input) const {
    return GetSourceTypeOfInput(input) == ZData::DataSourceType::UserEnteredData
               ? dynamic_cast<ZData::IUserEnteredDataMeasurement *>(GetDataSourceAccess(input))
               : nullptr;
}

ZData::ICalculationMeasurement *ZDataBundle::GetCalculationMeasurementAccess(unsigned input) const {
    return GetSourceTypeOfInput(input) == ZData::DataSourceType::Calculation
               ? dynamic_cast<ZData::ICalculationMeasurement *>(GetDataSourceAccess(input))
               : nullptr;
}

// Constants are looked up in the repository by ID rather than cast from the source pointer, so the
// result is null without a repository even if the input has a source.
ZData::ISingleValueDataSource *ZDataBundle::GetSingleValueAccess(unsigned input) const {
    ZData::IDataSource *source = GetDataSourceAccess(input);
    if (!source || !ZData::DataSourceType::IsConstant(source->GetDataSourceType()))
        return nullptr;
    ZData::IRepository *repository = ZData::Repository();
    return repository ? repository->GetSingleValueDataSource(source->GetDataSourceID()) : nullptr;
}

// Does not check the type first: the repository decides by ID whether the source is a data
// measurement.
ZData::IDataMeasurement *ZDataBundle::GetDataMeasurementAccess(unsigned input) const {
    ZData::IDataSource *source = GetDataSourceAccess(input);
    ZData::IRepository *repository = ZData::Repository();
    return source && repository ? repository->GetDataMeasurement(source->GetDataSourceID()) : nullptr;
}

ZData::IDataInfo *ZDataBundle::GetInputDataInfo(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataSetInfo() : nullptr;
}

void ZDataBundle::SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter) {
    if (ZDataInput *in = GetInput(input))
        in->SetNumberFormatter(formatter);
}

ZNumberFormatter ZDataBundle::GetCurrentNumberFormatterForInput(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetNumberFormatter() : ZNumberFormatter();
}

// Asks the source and not the input, so this is the source's formatter even while the input uses
// one of its own.
ZNumberFormatter ZDataBundle::GetDefaultNumberFormatterForInput(unsigned input) const {
    const ZData::IDataSource *source = GetDataSourceAccess(input);
    return source ? source->GetNumberFormatter() : ZNumberFormatter();
}

void ZDataBundle::SetDefaultNumberFormatterForInput(unsigned input) {
    if (ZDataInput *in = GetInput(input))
        in->SetDefaultNumberFormatter();
}

bool ZDataBundle::IsInputUsingDefaultFormatter(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in && in->UsesDefaultNumberFormat();
}

// A missing input writes nothing, and the element stays as it was.
void ZDataBundle::SaveInputContext(unsigned input, QDomElement &element) const {
    if (const ZDataInput *in = GetInput(input))
        SaveInput(in, element);
}

void ZDataBundle::RestoreInputContext(unsigned input, QDomElement &element) {
    if (ZDataInput *in = GetInput(input))
        OpenInput(in, element);
}

void ZDataBundle::SetInformationOnly(bool informationOnly) {
    // An unchanged value must not go further, as the end of this method realigns the whole bundle.
    if (informationOnly == mInformationOnly)
        return;
    // Stored first, so that inputs or proxies created from now on start with the new state too.
    mInformationOnly = informationOnly;
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        input->SetInfoOnly(informationOnly);
    QList<ZData::IIndependentMeasurement *> proxies;
    GetListOfIndependentTypeMeasurements(proxies);
    for (ZData::IIndependentMeasurement *proxy : std::as_const(proxies))
        proxy->SetInformationOnly(informationOnly);
    if (mIndependentInput)
        mIndependentInput->SetInfoOnly(informationOnly);
    // Comes last, when the inputs, the proxies and the independent input all have the new state;
    // earlier, the alignment would work on a mixture.
    ResetAlignment(ZData::BundleDataChangeAction::InputChangedDataConnection, ZData::DataValueChangeAction::Undefined,
                   true);
}

// ---- the repository's collection ----

void ZDataBundle::SubscribeToRepository(bool subscribe) {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository)
        return;
    // Built the same way for both directions, so the delegates handed to RemoveDelegate equal
    // those that were added.
    const CollectionDelegate started(this, &ZDataBundle::OnRepositoryStartedRecordingData);
    const CollectionDelegate stopped(this, &ZDataBundle::OnRepositoryStoppedRecordingData);
    const TargetsDelegate targets(this, &ZDataBundle::OnManualSamplingTargetsChanged);
    if (subscribe) {
        repository->DataCollectionStartedEvent.AddDelegate(started);
        repository->DataCollectionStoppedEvent.AddDelegate(stopped);
        repository->ManualSamplingTargetsChangedEvent.AddDelegate(targets);
        // A bundle made during a collection starts from where the repository is.
        mRecordingMode = repository->GetRecordingMode();
        // These values come from the concrete repository, not the interface. Unsubscribing leaves
        // them, and the recording mode, as they are.
        if (ZDataRepository *concrete = ZDataRepository::Instance()) {
            mManualSamplingTargets = concrete->GetManualSamplingTargets();
            mCollectionGroupID = concrete->GetRunGroupID();
            mRunStopTime = concrete->GetRunStopTime();
            mCollectionKind = concrete->GetCollectionKind();
        }
    } else {
        repository->DataCollectionStartedEvent.RemoveDelegate(started);
        repository->DataCollectionStoppedEvent.RemoveDelegate(stopped);
        repository->ManualSamplingTargetsChangedEvent.RemoveDelegate(targets);
    }
}

void ZDataBundle::OnRepositoryStartedRecordingData(ZData::IRepository &, ZData::DataCollectionEventArgs &args) {
    if (mInformationOnly || mDestroying)
        return;
    // The state is taken over before the inputs are visited, so the adapter checks below already
    // work with the new collection.
    mRecordingMode = args.GetRecordingMode();
    mPreviousRecordingMode = args.GetPreviousRecordingMode();
    mCollectionStartValue = args.GetCountdownTime();
    mCollectionStartIsTime = args.GetUseCountdown();
    mCollectionGroupID = args.GetRunGroupID();
    // Read before the loop, which may add or remove preview adapters. Read afterwards, the count
    // would already include those changes and show no difference.
    const unsigned previewChanges = mPreviewAdapterChanges;
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        CheckDateTimeOffsetAdapter(*input);
        CheckPreviewAdaptersforInput(*input);
    }
    // Nothing else announces that the inputs now show their previews.
    RealignIfPreviewsChanged(previewChanges);
}

void ZDataBundle::OnRepositoryStoppedRecordingData(ZData::IRepository &, ZData::DataCollectionEventArgs &args) {
    if (mInformationOnly || mDestroying)
        return;
    // A frame the stop cut short is over; previews end with the collection.
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        input->SetFrameComplete();
    // Read before the previews are removed, for the same comparison as at the start of a
    // collection.
    const unsigned previewChanges = mPreviewAdapterChanges;
    RemoveAllPreviewAdapters();
    // Changed only after the previews are gone, so their removal still sees the mode of the
    // collection that is ending.
    mRecordingMode = args.GetRecordingMode();
    mPreviousRecordingMode = args.GetPreviousRecordingMode();
    mCollectionStartValue = args.GetCountdownTime();
    mCollectionStartIsTime = args.GetUseCountdown();
    // The group, the targets and the current target belong to one collection and are cleared
    // instead of being taken from the arguments.
    mCollectionGroupID = ZData::NullUniqueGroupID;
    mManualSamplingTargets.clear();
    mCurrentManualSamplingTarget = ZDataAddress();
    RealignIfPreviewsChanged(previewChanges);
}

void ZDataBundle::OnManualSamplingTargetsChanged(ZData::IRepository &,
                                                 const ZData::ManualSamplingTargetsChangedEventArgs &args) {
    if (mInformationOnly || mDestroying)
        return;
    // Replaces the whole list, so targets not announced again are dropped.
    mManualSamplingTargets = args.GetTargets();
    for (const ZDataAddress &target : std::as_const(mManualSamplingTargets)) {
        // Matches by source only, whatever the target's data set. With targets at row 3 of a
        // source not shown here and row 5 of one that is, the current row becomes 5. If no target
        // matches, the current address stays.
        if (FindMatchingInput(target.GetDataToken(), ZData::MatchCriteria::MatchDataSource)) {
            // The row moves to the target's; the token stays the one the bundle had.
            mCurrentManualSamplingTarget = ZDataAddress(mCurrentManualSamplingTarget.GetDataToken(), target.GetIndex());
            break;
        }
    }
    // The preview adapters show the target's value once they exist.
}

// ---- tracking of new runs ----

void ZDataBundle::SetLockAllInputs(bool lock) {
    // Unlocking means following the latest set, not going back to the mode each input had before
    // the lock.
    SetAllInputsTrackingModeForLatestDataSet(lock ? ZDataInput::TrackingLocked : ZDataInput::TrackingLatest);
}

// Answers from the mode last set for the whole bundle, not from the inputs: a mode given to a
// single input does not change the result.
bool ZDataBundle::AreAllInputsUnlocked() const {
    return mAllInputsTrackingMode == ZDataInput::TrackingLatest;
}

// The mode is remembered and passed to the inputs present now. The independent input is left out
// and keeps the lock it got when it was made.
void ZDataBundle::SetAllInputsTrackingModeForLatestDataSet(int mode) {
    mAllInputsTrackingMode = mode;
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        input->SetDataSetTrackingMode(mode);
}

// Affects this input alone. The next call for all inputs overwrites it.
void ZDataBundle::SetLatestDataSetTrackingModeForInput(unsigned input, int mode) {
    if (ZDataInput *in = GetInput(input))
        in->SetDataSetTrackingMode(mode);
}

int ZDataBundle::GetLatestDataSetTrackingModeForInput(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    // A missing input reports locked, the mode in which no new set is followed.
    return in ? in->GetDataSetTrackingMode() : ZDataInput::TrackingLocked;
}
