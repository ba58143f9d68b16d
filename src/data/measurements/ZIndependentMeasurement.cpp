/*
 * Builds the independent column of each run by merging the columns of the measurements it follows.
 * AddAssociation vets a source and lists an association for it; the association's notices then
 * come back to the Notify methods, which check that it is still listed, find the target sets and
 * create, fill, extend or rebuild them. Collection, replay and recovery drive the same sets, and
 * are partly queued as pending actions while events are suspended. Associations, caches and frame
 * state are guarded by the nested Lock, and removed associations are freed only after it is
 * released. With a parent, the object is a proxy that takes names, units and format from it.
 */
#include "data/measurements/ZIndependentMeasurement.h"

#include "data/core/IRepository.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZUnitManager.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/DataSetCache.h"
#include "data/storage/ZDataSet.h"

#include "base/numeric/ZDoubleHelper.h"
#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomElement>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The attribute carries mExplicitAccuracy: 1 when the accuracy was set by a direct call, 0 when it
// is derived from the associations.
const QString sUsingGlobalDefaultAccuracy = QStringLiteral("UsingGlobalDefaultAccuracy");

// The group given to the master set when NotifyDataSetDeleted rebuilds it.
constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);
// New sets of this group are handled as snapshot data is: they get a set here even in a batch or
// in information-only mode.
constexpr auto kPredictionGroup = ZData::DataParameter::DataGroup::Enum(12);

// Whether the measurement has its own set of the ID, or of that group and run under another ID.
bool HasOwnRun(const ZIndependentMeasurement &measurement, ZData::DataParameter::DataGroup::Enum group, unsigned run,
               const ExperimentUID &id) {
    if (measurement.GetDataSet(id))
        return true;
    // The run may be held under another ID. If this measurement has group 1, run 3 as set A and
    // set B is announced for group 1, run 3, the answer is true and no second set is made.
    QList<ZData::IDataInfo *> own;
    measurement.GetDataSetList(own, ZIndependentMeasurement::sMyDataSetFilter);
    for (const ZData::IDataInfo *info : std::as_const(own))
        if (info->GetDataGroup() == group && info->GetDataGroupNumber() == run)
            return true;
    return false;
}

// The number of a set that belongs to no run; RecoverDataSet does not rebuild such a set.
constexpr unsigned kNoRun = 0xFFFFFFFFu;
// The two kinds tag pending items. NotifyPendingAction branches on them and expects a
// ZPendingCreateAndFillDataSetAction in both cases.
constexpr int kStartCollectingKind = 4;
constexpr int kRecoverKind = 3;

// Types 1002 and 1010 pass only for a measurement with a parent. So a token of type 1002 is
// dropped by a top-level measurement but accepted by its proxy, while 1007 is accepted by both.
bool IsAcceptedSourceType(ZData::DataSourceType::Enum type, bool proxy) {
    switch (int(type)) {
    case 1000: // sensor measurement
    case 1007: // calculation
    case 1009: // video analysis
    case 1011: // configurable measurement
        return true;
    case 1002: // time
    case 1010: // snapshot
        return proxy;
    default:
        return false;
    }
}

// The first collection flag marks the set being recorded, the second a set being rebuilt.
void SetCollectionFlag(ZDataSet *set, bool first) {
    if (!set)
        return;
    // Sets one flag and leaves the other as it was; clearing is up to the caller.
    if (first)
        set->SetFirstCollectionFlag(true);
    else
        set->SetSecondCollectionFlag(true);
}

} // namespace

// ---- the lock ----

ZIndependentMeasurement::Lock::Lock(const ZIndependentMeasurement &measurement)
    : mMeasurement(const_cast<ZIndependentMeasurement &>(measurement)) {
    // The mutex has to be recursive, since locked methods call one another: RemoveAssociation by
    // token locks and then calls RemoveAssociation by index, which locks again. The depth is
    // changed only while the mutex is held.
    mMeasurement.mMutex.lock();
    ++mMeasurement.mLockDepth;
}

// Only the outermost Lock frees associations. It takes over the retired list while still holding
// the mutex, so another thread that locks next starts with an empty list and nothing is deleted
// twice. A nested Lock just lowers the depth, which keeps a removed association alive for the
// callers further up.
ZIndependentMeasurement::Lock::~Lock() {
    std::vector<ZDataAssociation *> retired;
    const bool outermost = --mMeasurement.mLockDepth == 0;
    if (outermost)
        retired.swap(mMeasurement.mRetired);
    mMeasurement.mMutex.unlock();
    // Leaving the followed sets' events takes their event locks, which a notice waiting for this
    // measurement may hold: only now, with the mutex released.
    for (ZDataAssociation *association : retired) {
        association->ClearMeasurement();
        delete association;
    }
    // Runs without the mutex, so whatever it does must take a new Lock to touch guarded state.
    if (outermost)
        mMeasurement.OnLockReleased();
}

// ---- construction ----

QString ZIndependentMeasurement::LocalizedName(const QString &tag) {
    // Without a catalogue the tag itself serves as the name, so the result is usable before one is
    // installed.
    const ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue();
    return catalogue ? catalogue->GetLocalizedSensorMeasurementName(tag) : tag;
}

QString ZIndependentMeasurement::LocalizedSymbol(const QString &tag) {
    const ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue();
    return catalogue ? catalogue->GetLocalizedMeasurementSymbolName(tag) : tag;
}

// A parent makes this a proxy. The explicit-accuracy flag is copied from the parent once, here; a
// later change of the parent's flag does not reach the proxy.
ZIndependentMeasurement::ZIndependentMeasurement(const ExperimentUID &id, ZData::IndependentMeasurementType::Enum type,
                                                 bool associationLiveChange, ZIndependentMeasurement *parent,
                                                 ZDataBundle *bundle)
    : ZDataMeasurement(id)
    , mType(type)
    , mAssociationLiveChange(associationLiveChange)
    , mParent(parent)
    , mProxy(parent != nullptr)
    , mBundle(bundle)
    , mExplicitAccuracy(parent ? parent->mExplicitAccuracy : false) {
    // The base versions are called by name because the overrides of this class would forward to
    // the parent and change its format too.
    ZNumberFormatter formatter = ZDataMeasurement::GetNumberFormatter();
    formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    ZDataMeasurement::SetNumberFormatter(formatter);
}

// Frees the owned associations directly, without a Lock. After _InitialDestructorCleanup both
// lists are already empty and the loops do nothing.
ZIndependentMeasurement::~ZIndependentMeasurement() {
    // A subclass that did not clean up leaves its associations to go silently.
    for (ZDataAssociation *association : mAssociations) {
        association->ClearMeasurement();
        delete association;
    }
    mAssociations.clear();
    // Retired associations wait for an outermost Lock to end; any still here would have no one
    // left to free them.
    for (ZDataAssociation *association : mRetired) {
        association->ClearMeasurement();
        delete association;
    }
    mRetired.clear();
    mCaches.clear();
}

// Takes the object apart in order: pending actions first, so that none is left to create or fill a
// set, then caches, then sets, then associations. Unlike the destructor it removes the
// associations with notify set.
void ZIndependentMeasurement::_InitialDestructorCleanup() {
    ClearPendingActionItemList();
    SuspendEventFiring();
    ZDataMeasurement::ResumeEventFiring();
    {
        // The inner block ends the Lock before the method returns, and that is when the removed
        // associations are freed.
        Lock lock(*this);
        RemoveAllDataSetCaches();
        ClearDataSetList();
        BeginBatchAddRemove();
        // Index 0 is removed each time, as the list closes up after each erase.
        while (!mAssociations.empty())
            RemoveAssociation(0, true);
        EndBatchAddRemove();
    }
}

// ---- associations ----

int ZIndependentMeasurement::GetNumberOfAssociations() const {
    return static_cast<int>(mAssociations.size());
}

// An index out of range, negative ones included, gives null.
ZDataAssociation *ZIndependentMeasurement::GetAssociation(int index) const {
    return index >= 0 && index < GetNumberOfAssociations() ? mAssociations[std::size_t(index)] : nullptr;
}

int ZIndependentMeasurement::IndexOfAssociation(const ZDataAssociation &association) const {
    for (std::size_t i = 0; i < mAssociations.size(); ++i) {
        if (mAssociations[i] == &association)
            return static_cast<int>(i);
    }
    return -1;
}

// Matches both the source and the exact set. If source A is followed for set X, a token for A and
// set Y gives -1 here, while HasAssociation, which compares the source alone, answers true.
int ZIndependentMeasurement::FindAssociation(const ZDataToken &token) const {
    for (std::size_t i = 0; i < mAssociations.size(); ++i) {
        const ZDataAssociation *association = mAssociations[i];
        if (association->GetMeasurement() &&
            association->GetMeasurement()->GetDataSourceID() == token.GetDataSourceID() &&
            association->GetSpecificDataSetID() == token.GetDataSetID())
            return static_cast<int>(i);
    }
    return -1;
}

bool ZIndependentMeasurement::HasAssociation(const ZDataToken &token) const {
    Lock lock(*this);
    for (const ZDataAssociation *association : mAssociations) {
        if (association->GetMeasurement() &&
            association->GetMeasurement()->GetDataSourceID() == token.GetDataSourceID())
            return true;
    }
    return false;
}

// A token that fails one of the checks is dropped without a report, so a caller that needs to know
// has to ask HasAssociation afterwards.
void ZIndependentMeasurement::AddAssociation(const ZDataToken &token) {
    if (!IsAcceptedSourceType(token.GetDataSourceType(), mParent != nullptr))
        return;
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataMeasurement *source = repository ? repository->GetDataMeasurement(token.GetDataSourceID()) : nullptr;
    // Following itself would make the measurement react to its own changes.
    if (!source || source == GetDataMeasurementInterface())
        return;
    const ZData::DataSourceType::Enum sourceType = source->GetDataSourceType();
    // Time and DateTime both report the independent variable Time, so the comparison further down
    // would let them through; elapsed time and calendar time must not be merged into one column.
    if (ZData::DataSourceType::IsIndependentMeasurementType(sourceType)) {
        if (auto *independent = dynamic_cast<ZData::IIndependentMeasurement *>(source)) {
            const auto kind = independent->GetIndependentMeasurementType();
            if ((mType == ZData::IndependentMeasurementType::Time && kind == ZData::IndependentMeasurementType::DateTime) ||
                (mType == ZData::IndependentMeasurementType::DateTime && kind == ZData::IndependentMeasurementType::Time))
                return;
        }
    }
    // A token for one set is judged by that set's variable; without a set ID, or when the set is
    // not found, the source's own variable decides.
    ZData::IDataInfo *info = token.GetDataSetID().IsNull() ? nullptr : source->GetDataInfo(token.GetDataSetID());
    const ZData::IndependentVariableType::Enum variable =
        info ? info->GetIndependentVariableType() : source->GetIndependentVariableType();
    if (variable != GetIndependentVariableType())
        return;

    // Joining the source's events happens before the lock; notices of the association are ignored
    // until it is listed.
    auto *association = new ZDataAssociation(this);
    association->SetLiveChangeFlag(mAssociationLiveChange);
    association->SetMeasurement(source);
    association->SetSpecificDataSetID(token.GetDataSetID());

    Lock lock(*this);
    // The derived accuracy only rises here: a source with 0.05 replaces 0.01, while one with 0.005
    // changes nothing. ResetAccuracy brings it down again after a removal.
    if (!mExplicitAccuracy && source->GetIndependentVariableDefaultAccuracy() > GetDefaultAccuracy())
        _SetDefaultAccuracy(source->GetIndependentVariableDefaultAccuracy());
    // Called before the push, so the hook still sees the list without the new member.
    AboutToAddAssociation(*association);
    // From here on IndexOfAssociation finds it and its notices are acted on.
    mAssociations.push_back(association);
    EvaluateAssociations();
}

void ZIndependentMeasurement::RemoveAssociation(const ZDataToken &token) {
    Lock lock(*this);
    const int index = FindAssociation(token);
    if (index >= 0)
        RemoveAssociation(index, false);
    // The association that left may have been the one with the largest accuracy, so the value is
    // worked out again from the rest.
    ResetAccuracy();
}

// Takes the association off the list first, so AssociationRemoved sees the list without it. The
// object is only retired: deleting it here would leave its subscriptions' event locks to be taken
// under the mutex. A bad index removes nothing but still evaluates.
void ZIndependentMeasurement::RemoveAssociation(int index, bool notify) {
    Lock lock(*this);
    if (index >= 0 && index < GetNumberOfAssociations()) {
        ZDataAssociation *association = mAssociations[std::size_t(index)];
        mAssociations.erase(mAssociations.begin() + index);
        AssociationRemoved(*association, notify);
        mRetired.push_back(association);
    }
    EvaluateAssociations();
}

// Takes the lock in short stretches instead of once, since changing subscriptions under the mutex
// could block against a notice that is waiting for it. A token without a match ends the call with
// nothing evaluated.
void ZIndependentMeasurement::UpdateAssociationDataSet(const ZDataToken &token, const ExperimentUID &newID) {
    ZDataAssociation *association = nullptr;
    bool moves = false;
    {
        Lock lock(*this);
        const int index = FindAssociation(token);
        if (index < 0)
            return;
        association = mAssociations[std::size_t(index)];
        // With an unchanged ID the subscriptions stay as they are, and only the evaluation below
        // is repeated.
        moves = association->GetSpecificDataSetID() != newID;
    }
    // Associations are taken out only on this thread, so it is still listed. Merges on the thread
    // that fills the followed sets read every association's ID under the lock: it changes only
    // under it. The subscriptions change outside it, the old ones left first, so that no notice of
    // a set reaches the association while its ID changes.
    if (moves) {
        association->DisconnectFromAllDataSets();
        {
            Lock lock(*this);
            association->ReplaceSpecificDataSetID(newID);
        }
        association->ConnectToSpecificDataSets();
    }
    Lock lock(*this);
    EvaluateAssociations();
}

// A plain flag, not a counter: the first EndBatchAddRemove closes the batch, however many calls
// opened it. While it is set, NotifyDataSetAdded makes no sets for ordinary runs.
void ZIndependentMeasurement::BeginBatchAddRemove() {
    Lock lock(*this);
    mInBatch = true;
}

void ZIndependentMeasurement::EndBatchAddRemove() {
    Lock lock(*this);
    mInBatch = false;
    EvaluateAssociations();
}

// In this mode data changes and frames of the sources are ignored and collection creates no sets
// here. Leaving it evaluates the associations again.
void ZIndependentMeasurement::SetInformationOnly(bool informationOnly) {
    Lock lock(*this);
    if (informationOnly == mInformationOnly)
        return;
    mInformationOnly = informationOnly;
    EvaluateAssociations();
}

// An association with a null set ID follows its source's sets in general, so it matches whatever
// ID is asked for. Without associations the answer is false. Takes no lock of its own.
bool ZIndependentMeasurement::ADataAssociationReferencesThisDataSet(const ExperimentUID &id) const {
    for (const ZDataAssociation *association : mAssociations) {
        if (association->GetSpecificDataSetID().IsNull() || association->GetSpecificDataSetID() == id)
            return true;
    }
    return false;
}

// True also for an empty list; NotifyFrameEnded has by then checked that the calling association
// is listed.
bool ZIndependentMeasurement::AllAssociationFramesHaveCompleted() const {
    for (const ZDataAssociation *association : mAssociations) {
        if (!association->IsFrameCompleted())
            return false;
    }
    return true;
}

// ---- caches ----

void ZIndependentMeasurement::RemoveDataSetCacheFromList(const ExperimentUID &id) {
    Lock lock(*this);
    mCaches.erase(id);
}

void ZIndependentMeasurement::RemoveAllDataSetCaches() {
    Lock lock(*this);
    mCaches.clear();
}

// The pointer belongs to mCaches and is good only until the entry is erased.
DataSetCache *ZIndependentMeasurement::GetDataSetCache(const ExperimentUID &id) const {
    auto found = mCaches.find(id);
    return found == mCaches.end() ? nullptr : found->second.get();
}

// A set without a cache needs nothing, as its cache will be built fresh when first asked for.
void ZIndependentMeasurement::ReinitializeCache(ZDataSet &set) {
    if (DataSetCache *cache = GetDataSetCache(set.GetDataSetID()))
        cache->Initialize();
}

// An existing entry is returned without comparing it with the set passed in. That is why the cache
// must be erased whenever a set is deleted or emptied: a new set with the same ID would otherwise
// get the old one's cache.
DataSetCache *ZIndependentMeasurement::TakeOrCreateCache(ZDataSet &set) {
    std::unique_ptr<DataSetCache> &cache = mCaches[set.GetDataSetID()];
    if (!cache)
        cache = std::make_unique<DataSetCache>(set);
    return cache.get();
}

// ---- accuracy ----

double ZIndependentMeasurement::GetDefaultAccuracy() const {
    return mParent ? mParent->GetDefaultAccuracy() : ZDataMeasurement::GetDefaultAccuracy();
}

// Marks the accuracy as chosen, after which _SetDefaultAccuracy does nothing and associations no
// longer influence it, until ResetDefaults.
void ZIndependentMeasurement::SetDefaultAccuracy(double accuracy) {
    mExplicitAccuracy = true;
    ZDataMeasurement::SetDefaultAccuracy(accuracy);
}

// For accuracies derived from the associations; it goes to the base directly, because the override
// above would mark the value as explicit.
void ZIndependentMeasurement::_SetDefaultAccuracy(double accuracy) {
    if (!mExplicitAccuracy)
        ZDataMeasurement::SetDefaultAccuracy(accuracy);
}

void ZIndependentMeasurement::ResetDefaults() {
    ZDataMeasurement::ResetDefaults();
    // Has to be cleared before ResetAccuracy, whose writes are dropped while the flag is set.
    mExplicitAccuracy = false;
    ResetAccuracy();
}

// Starts from 0 and keeps the largest accuracy among the sources. Without a parent, sources with
// 0.01, 0.05 and 0.02 give 0.05; once the second is removed the result is 0.02. An explicit
// accuracy is left alone.
void ZIndependentMeasurement::ResetAccuracy() {
    Lock lock(*this);
    _SetDefaultAccuracy(0.0);
    for (const ZDataAssociation *association : mAssociations) {
        ZData::IDataMeasurement *measurement = association->GetMeasurement();
        if (measurement && measurement->GetIndependentVariableDefaultAccuracy() > GetDefaultAccuracy())
            _SetDefaultAccuracy(measurement->GetIndependentVariableDefaultAccuracy());
    }
}

// ---- regular interval and type ----

bool ZIndependentMeasurement::HasRegularInterval() const {
    // The set being recorded decides; the master set is asked only when there is none. With
    // neither, the answer is false.
    ZDataSet *set = GetCurrentDataSet();
    if (!set)
        set = GetDataSet(mMasterDataSetID);
    return set && set->IndependentDataHasRegularInterval();
}

// Time and DateTime share one variable type, so AddAssociation tells them apart by a check of its
// own. None falls through to the value 0.
ZData::IndependentVariableType::Enum ZIndependentMeasurement::GetIndependentVariableType() const {
    switch (mType) {
    case ZData::IndependentMeasurementType::Time:
    case ZData::IndependentMeasurementType::DateTime:
        return ZData::IndependentVariableType::Time;
    case ZData::IndependentMeasurementType::Index:
        return ZData::IndependentVariableType::Index;
    case ZData::IndependentMeasurementType::Wavelength:
        return ZData::IndependentVariableType::Wavelength;
    case ZData::IndependentMeasurementType::None:
        break;
    }
    return ZData::IndependentVariableType::Enum(0);
}

// Only notes the ID and run number; no set is created or filled. The run number is needed again
// when NotifyDataSetDeleted recreates the master.
void ZIndependentMeasurement::SetMasterDataSet(const ExperimentUID &id, unsigned run) {
    Lock lock(*this);
    mMasterDataSetID = id;
    mMasterRunNumber = run;
}

// ---- names, units and format ----

QString ZIndependentMeasurement::GetQualifiedName(ZData::NamingConventionID::Enum convention,
                                                  ZData::NamingQualifierMask::Enum mask) const {
    // This and the following getters answer from the parent when there is one, so a proxy never
    // shows a name of its own that differs.
    return mParent ? mParent->GetQualifiedName(convention, mask) : ZDataMeasurement::GetQualifiedName(convention, mask);
}
QString ZIndependentMeasurement::GetGenericName() const {
    return mParent ? mParent->GetGenericName() : ZDataMeasurement::GetGenericName();
}
QString ZIndependentMeasurement::GetMeasurementName() const {
    return mParent ? mParent->GetMeasurementName() : ZDataMeasurement::GetMeasurementName();
}
QString ZIndependentMeasurement::GetLongName() const {
    return mParent ? mParent->GetLongName() : ZDataMeasurement::GetLongName();
}
QString ZIndependentMeasurement::GetShortName() const {
    return mParent ? mParent->GetShortName() : ZDataMeasurement::GetShortName();
}
QString ZIndependentMeasurement::GetSymbolName() const {
    return mParent ? mParent->GetSymbolName() : ZDataMeasurement::GetSymbolName();
}
QString ZIndependentMeasurement::GetQualifiedLongName() const {
    return mParent ? mParent->GetQualifiedLongName() : ZDataMeasurement::GetQualifiedLongName();
}
QString ZIndependentMeasurement::GetQualifiedShortName() const {
    return mParent ? mParent->GetQualifiedShortName() : ZDataMeasurement::GetQualifiedShortName();
}
void ZIndependentMeasurement::SetLongName(const QString &name) {
    // The setters forward as well, which means that renaming a proxy renames the parent, and with
    // it the other proxies of that parent.
    if (mParent)
        mParent->GetDataSourceInterface()->SetLongName(name);
    else
        ZDataMeasurement::SetLongName(name);
}
void ZIndependentMeasurement::SetShortName(const QString &name) {
    if (mParent)
        mParent->GetDataSourceInterface()->SetShortName(name);
    else
        ZDataMeasurement::SetShortName(name);
}
void ZIndependentMeasurement::SetSymbolName(const QString &name) {
    if (mParent)
        mParent->GetDataSourceInterface()->SetSymbolName(name);
    else
        ZDataMeasurement::SetSymbolName(name);
}
void ZIndependentMeasurement::SetShowMeasurementSymbol(bool show) {
    if (mParent)
        mParent->GetDataSourceInterface()->SetShowMeasurementSymbol(show);
    else
        ZDataMeasurement::SetShowMeasurementSymbol(show);
}
bool ZIndependentMeasurement::GetShowMeasurementSymbol() const {
    return mParent ? mParent->GetShowMeasurementSymbol() : ZDataMeasurement::GetShowMeasurementSymbol();
}
QString ZIndependentMeasurement::GetDefaultUnitString() const {
    return mParent ? mParent->GetDefaultUnitString() : ZDataMeasurement::GetDefaultUnitString();
}
// Units come from the parent, so a proxy reports the same default unit as its parent even after it
// is changed there.
ZData::UnitType::Enum ZIndependentMeasurement::GetDefaultUnit() const {
    return mParent ? mParent->GetDefaultUnit() : ZDataMeasurement::GetDefaultUnit();
}
ZData::UnitType::Enum ZIndependentMeasurement::GetBaseUnit() const {
    return mParent ? mParent->GetBaseUnit() : ZDataMeasurement::GetBaseUnit();
}
void ZIndependentMeasurement::SetDefaultUnit(ZData::UnitType::Enum unit) {
    // Storing the unit in the proxy would have no visible effect, as the getter above reads the
    // parent's.
    if (mParent)
        mParent->GetDataSourceInterface()->SetDefaultUnit(unit);
    else
        ZDataMeasurement::SetDefaultUnit(unit);
}
void ZIndependentMeasurement::GetListOfValidUnits(QList<ZData::UnitInfo> &list) const {
    if (mParent)
        mParent->GetListOfValidUnits(list);
    else
        ZDataMeasurement::GetListOfValidUnits(list);
}
// For a proxy this hides the fixed-decimals format its constructor stored in the base.
ZNumberFormatter ZIndependentMeasurement::GetNumberFormatter() const {
    return mParent ? mParent->GetNumberFormatter() : ZDataMeasurement::GetNumberFormatter();
}
void ZIndependentMeasurement::SetNumberFormatter(ZNumberFormatter &formatter) {
    if (mParent)
        mParent->GetDataSourceInterface()->SetNumberFormatter(formatter);
    else
        ZDataMeasurement::SetNumberFormatter(formatter);
}

// ---- collection and replay ----

void ZIndependentMeasurement::MarkCollecting(ZDataSet *set, bool collectionFlag) {
    SetCollectionFlag(set, collectionFlag);
}

// Stores the mode as an int in the run parameters of the automatic set. Without a parameter
// manager nothing is stored.
void ZIndependentMeasurement::SetAutoRunRecordingMode(ZData::RecordingMode::Enum mode) {
    ZDataParameterManager *parameters = ZDataParameterManager::Instance();
    if (!parameters)
        return;
    QVariant value = int(mode);
    parameters->_SetRunParameterValue(ZData::AutoSetID, ZData::DataParameter::RecordingMode, value, true);
}

// Creates and fills the set before making it current, so that it already holds the merged values
// by then. The caller must hold the lock.
void ZIndependentMeasurement::CreateAndFillForCollection(const ExperimentUID &id, unsigned group, unsigned run,
                                                         bool collectionFlag, ZData::RecordingMode::Enum mode,
                                                         bool fromPending) {
    CreateDataSet(id, ZData::DataParameter::DataGroup::Enum(group), run, QString(), false);
    FillDataSet(id);
    // Looked up after the fill, and possibly null; the calls below allow for that.
    ZDataSet *own = GetDataSet(id);
    SetCurrentDataSet(own);
    MarkCollecting(own, collectionFlag);
    ZDataSet *master = GetDataSet(mMasterDataSetID);
    if (!master)
        return;
    // A queued start gives the master the same flag as the run's own set and takes the recording
    // mode from that set. A direct start always marks the master as being recorded and uses the
    // mode passed in. A proxy leaves the mode to its parent in both cases.
    if (fromPending) {
        MarkCollecting(master, collectionFlag);
        if (!mParent && own)
            SetAutoRunRecordingMode(own->GetRecordingMode());
        return;
    }
    master->SetFirstCollectionFlag(true);
    if (!mParent)
        SetAutoRunRecordingMode(mode);
}

void ZIndependentMeasurement::StartCollectingData(const ExperimentUID &id, ZData::DataParameter::DataGroup::Enum group,
                                                  unsigned run, ZData::RecordingMode::Enum mode, double stopTime,
                                                  bool live, double samplePeriod, bool collectionFlag) {
    Lock lock(*this);
    // The base is told in any case, even when the checks below find that no set is needed here.
    ZDataMeasurement::StartCollectingData(id, group, run, mode, stopTime, live, samplePeriod, collectionFlag);
    if (mInformationOnly || !ADataAssociationReferencesThisDataSet(id))
        return;
    // While events are suspended the work is queued. The action has no room for the recording
    // mode, which is read back later when the item is run.
    if (AreEventsSuspended()) {
        AddPendingItemToList(kStartCollectingKind,
                             new ZPendingCreateAndFillDataSetAction(id, group, run, false, collectionFlag));
        return;
    }
    if (mAssociations.empty())
        return;
    CreateAndFillForCollection(id, group, run, collectionFlag, mode, false);
}

// Creates no set: it marks the current and the master set as being recorded again.
void ZIndependentMeasurement::ResumeCollectingData(const ExperimentUID &id, ZData::RecordingMode::Enum mode) {
    Lock lock(*this);
    ZDataMeasurement::ResumeCollectingData(id, mode);
    if (mAssociations.empty())
        return;
    if (ZDataSet *current = GetCurrentDataSet())
        current->SetFirstCollectionFlag(true);
    if (ZDataSet *master = GetDataSet(mMasterDataSetID))
        master->SetFirstCollectionFlag(true);
}

// The current set is finished while it can still be reached: flag off, double buffering ended,
// cache started afresh, and only then is it dropped as current. Without a current set the master
// is left untouched.
void ZIndependentMeasurement::StopCollectingData(double stopTime) {
    Lock lock(*this);
    if (ZDataSet *current = GetCurrentDataSet()) {
        current->SetFirstCollectionFlag(false);
        current->StopDoubleBuffering();
        ReinitializeCache(*current);
        SetCurrentDataSet(nullptr);
        if (ZDataSet *master = GetDataSet(mMasterDataSetID))
            master->SetFirstCollectionFlag(false);
    }
    ZDataMeasurement::StopCollectingData(stopTime);
}

void ZIndependentMeasurement::StartDataReplay(const ExperimentUID &id, ZData::IDataReplayControl *control) {
    Lock lock(*this);
    ZDataMeasurement::StartDataReplay(id, control);
    // Tested after the base call, which is what puts the measurement into replay.
    if (!IsReplaying() || mMasterDataSetID.IsNull())
        return;
    for (const ZDataAssociation *association : mAssociations) {
        // Only an association bound to exactly this set starts the master; one with a null ID does
        // not. The return keeps the master from being started twice when two associations name the
        // same set.
        if (association->GetSpecificDataSetID() == id) {
            if (ZDataSet *master = GetDataSet(mMasterDataSetID))
                master->StartDataReplay(control);
            return;
        }
    }
}

void ZIndependentMeasurement::StopDataReplay() {
    Lock lock(*this);
    ZDataMeasurement::StopDataReplay();
    if (ZDataSet *master = GetDataSet(mMasterDataSetID))
        master->StopDataReplay();
}

void ZIndependentMeasurement::DeleteDataSet(const ExperimentUID &id, bool recoverable,
                                            ZData::DeleteRunReason::Enum reason) {
    Lock lock(*this);
    // The cache goes before the set it was built from.
    mCaches.erase(id);
    ZDataMeasurement::DeleteDataSet(id, recoverable, reason);
}

// Looks the set up as the event is made, so it must be called after the set has been created and
// filled.
void ZIndependentMeasurement::RaiseRecovered(const ExperimentUID &id) {
    ZData::ZDataSetUndeletedEventArgs args(id, GetDataSet(id));
    RaiseDataSetRecoveredEvent(args);
}

// Does nothing if the set is present. Its own deleted set is preferred; otherwise a followed
// source that has a set of this ID supplies the group and run number for a new one. If neither has
// it, nothing is raised.
void ZIndependentMeasurement::RecoverDataSet(const ExperimentUID &id) {
    Lock lock(*this);
    if (GetDataSet(id))
        return;
    ZDataSet *found = nullptr;
    if (FindIndexOfDeletedDataSet(id) >= 0) {
        RecoverDeletedDataSet(id);
        found = GetDataSet(id);
    } else {
        for (const ZDataAssociation *association : mAssociations) {
            if ((found = association->GetDataSet(id)))
                break;
        }
    }
    if (!found)
        return;
    const unsigned group = unsigned(found->GetDataGroup());
    const unsigned run = found->GetDataGroupNumber();
    if (run == kNoRun)
        return;
    // The event for listeners waits along with the work; NotifyPendingAction raises it once the
    // set is filled.
    if (AreEventsSuspended()) {
        AddPendingItemToList(kRecoverKind, new ZPendingCreateAndFillDataSetAction(id, group, run, true, false));
        return;
    }
    CreateDataSet(id, ZData::DataParameter::DataGroup::Enum(group), run, QString(), false);
    FillDataSet(id);
    RaiseRecovered(id);
}

// Carries out what StartCollectingData and RecoverDataSet queued. Items of other kinds, or with
// other arguments, are ignored.
void ZIndependentMeasurement::NotifyPendingAction(ZPendingActionItem *item) {
    if (!item || !item->mArgs)
        return;
    Lock lock(*this);
    const auto *action = dynamic_cast<const ZPendingCreateAndFillDataSetAction *>(item->mArgs.get());
    if (!action)
        return;
    if (item->mKind == kStartCollectingKind) {
        // The associations may have been removed while the item was waiting.
        if (mAssociations.empty())
            return;
        CreateAndFillForCollection(action->mDataSetID, action->mDataGroup, action->mRunNumber, action->mCollectionFlag,
                                   GetRecordingMode(), true);
    } else if (item->mKind == kRecoverKind) {
        // The set may have been deleted again since the item was queued, so its recovery is tried
        // once more before it is created and filled.
        if (action->mRecovered && !GetDataSet(action->mDataSetID))
            RecoverDeletedDataSet(action->mDataSetID);
        CreateDataSet(action->mDataSetID, ZData::DataParameter::DataGroup::Enum(action->mDataGroup),
                      action->mRunNumber, QString(), false);
        FillDataSet(action->mDataSetID);
        if (action->mRecovered)
            RaiseRecovered(action->mDataSetID);
    }
}

// Two items of these kinds count as equal when kind, set ID and recovered flag agree. Group, run
// number and collection flag are not compared, so two starts for one set that differ just in the
// collection flag are the same item. Other pairs are left to the base.
bool ZIndependentMeasurement::PendingActionItemsAreEqual(const ZPendingActionItem *a,
                                                        const ZPendingActionItem *b) const {
    if (!a || !b || a->mKind != b->mKind)
        return false;
    if (a->mKind == kStartCollectingKind || a->mKind == kRecoverKind) {
        const auto *x = dynamic_cast<const ZPendingCreateAndFillDataSetAction *>(a->mArgs.get());
        const auto *y = dynamic_cast<const ZPendingCreateAndFillDataSetAction *>(b->mArgs.get());
        if (x && y && x->mDataSetID == y->mDataSetID && x->mRecovered == y->mRecovered)
            return true;
    }
    return ZDataMeasurement::PendingActionItemsAreEqual(a, b);
}

// ---- notices ----

QList<ZDataSet *> ZIndependentMeasurement::NotificationTargets(ZDataAssociation &association,
                                                               const ExperimentUID &changedID) const {
    QList<ZDataSet *> targets;
    ZDataSet *own = GetDataSet(changedID);
    if (!own)
        return targets;
    targets << own;
    if (!mMasterDataSetID.IsNull() && mParent && association.GetSpecificDataSetID() == changedID) {
        if (ZDataSet *master = GetDataSet(mMasterDataSetID); master && master != own)
            targets << master;
    }
    return targets;
}

void ZIndependentMeasurement::NotifyDataSetAdded(ZDataAssociation &association, ZData::ZDataSetAddedEventArgs &args) {
    const auto group = args.GetDataGroup();
    const bool snapshotOrPrediction = ZData::DataParameter::DataGroup::IsSnapshotData(group) || group == kPredictionGroup;
    Lock lock(*this);
    // Notices can arrive before the association is listed or after it was removed; both are
    // dropped. The other Notify methods make the same test.
    if (IndexOfAssociation(association) < 0)
        return;
    // A run is normally given its own set as collection starts. A run made any other way (entered,
    // imported, computed) is announced only here: without a set of its own its values would never
    // be merged, and whatever reads the independent column of that run would find none.
    if (!snapshotOrPrediction &&
        (mInformationOnly || mInBatch || HasOwnRun(*this, group, args.GetDataGroupNumber(), args.GetDataSetID())))
        return;
    CreateDataSet(args.GetDataSetID(), group, args.GetDataGroupNumber(),
                  args.GetDataSet() ? args.GetDataSet()->GetName() : QString(), false);
    FillDataSet(args.GetDataSetID());
}

void ZIndependentMeasurement::NotifyDataSetDeleted(ZDataAssociation &association,
                                                   ZData::ZDataSetDeletedEventArgs &args) {
    Lock lock(*this);
    if (IndexOfAssociation(association) < 0)
        return;
    const ExperimentUID id = args.GetDataSetID();
    // Erased first, so that a set recreated under this ID starts with a new cache.
    mCaches.erase(id);
    DeleteDataSetFromList(id, args.IsRecoverable());
    // The master was filled from the deleted set, so it is created and filled again from what is
    // left.
    if (!mMasterDataSetID.IsNull() && association.GetSpecificDataSetID() == id) {
        CreateDataSet(mMasterDataSetID, kRunGroup, mMasterRunNumber, QString(), false);
        FillDataSet(mMasterDataSetID);
    }
}

void ZIndependentMeasurement::NotifyDataSourceDeleted(ZDataAssociation &association,
                                                      ZData::ZDataSourceDeletedEventArgs &) {
    Lock lock(*this);
    // Searches again after each removal, because an erase shifts the indexes. The association is
    // only retired by then, so the reference stays valid until the lock is released.
    for (int index = IndexOfAssociation(association); index >= 0; index = IndexOfAssociation(association))
        RemoveAssociation(index, false);
}

void ZIndependentMeasurement::NotifyDataChanged(ZDataAssociation &association, ZDataSet &changedSet,
                                                ZData::ZDataChangedEventArgs &args) {
    // A change to dependent values alone leaves the independent column as it is, and a replay adds
    // no new values.
    if (args.IsDependentOnly() || args.IsReplay())
        return;
    Lock lock(*this);
    if (mInformationOnly || IndexOfAssociation(association) < 0)
        return;
    const QList<ZDataSet *> targets = NotificationTargets(association, changedSet.GetDataSetID());
    if (targets.isEmpty())
        return;
    // Holds for the updates below and is taken back after the loop, so the loop must not be left
    // by a return.
    SetSwitchingFromPreStart(args.IsSwitching());
    for (ZDataSet *target : targets) {
        // Creating the set may replace the object, so the target is looked up again before the
        // change is applied. The request is cleared only after the loop, so it applies to each
        // target of this notice.
        if (mRecreateRequest) {
            const ExperimentUID id = target->GetDataSetID();
            CreateDataSet(id, target->GetDataGroup(), target->GetDataGroupNumber(), QString(), false);
            FillDataSet(id);
            target = GetDataSet(id);
            if (!target)
                continue;
        }
        const unsigned begin = args.GetBeginIndex();
        const unsigned end = args.GetEndIndex();
        switch (args.GetAction()) {
        case ZData::DataValueChangeAction::Appended:
            InsertDataIntoDataSet(*target, changedSet, begin, end);
            break;
        case ZData::DataValueChangeAction::Inserted:
            // Interval storage suits evenly spaced values such as 0, 0.5, 1.0. Once the source
            // holds something like 0, 0.5, 0.7, the target has to switch to buffered storage
            // before the values are merged.
            if (target->DependentDataHasRegularInterval() && !changedSet.IndependentDataHasRegularInterval())
                target->ConvertAllIntervalStorageToBufferedStorage();
            InsertDataIntoDataSet(*target, changedSet, begin, end);
            break;
        case ZData::DataValueChangeAction::Modified:
        case ZData::DataValueChangeAction::Deleted: {
            if (target->DependentDataHasRegularInterval() && !changedSet.IndependentDataHasRegularInterval())
                target->ConvertAllIntervalStorageToBufferedStorage();
            // The update starts from the last value before the change. With begin at 5, the value
            // at index 4 is read and handed to UpdateDataSet; if it cannot be read, the start is
            // empty.
            ZDataValue start;
            if (begin > 0 && begin != ZData::ZDataChangedEventArgs::sWholeSet) {
                if (changedSet._GetIndependentValueAtIndex(begin - 1, start, true) != ZData::DataError::NoError)
                    start.SetEmpty();
            } else {
                // With begin at 0, or the whole set changed, no earlier value remains to start
                // from. The cache and the target's data are dropped and the start stays empty.
                mCaches.erase(target->GetDataSetID());
                target->ClearAllData();
            }
            UpdateDataSet(target, start);
            break;
        }
        // No values are merged here; the target just loses its preview marks and its cache starts
        // afresh.
        case ZData::DataValueChangeAction::Attribute_Preview:
            target->ClearAllPreviewAttributes();
            ReinitializeCache(*target);
            break;
        default:
            break;
        }
    }
    SetSwitchingFromPreStart(false);
    mRecreateRequest = false;
}

void ZIndependentMeasurement::NotifyDataSetCleared(ZDataAssociation &association, ZDataSet &clearedSet,
                                                   ZData::ZDataChangedEventArgs &args) {
    // Replay clears are skipped, as replay changes are in NotifyDataChanged.
    if (args.IsReplay())
        return;
    Lock lock(*this);
    if (IndexOfAssociation(association) < 0)
        return;
    for (ZDataSet *target : NotificationTargets(association, clearedSet.GetDataSetID())) {
        // The target is not emptied here, since other associations may still supply values to it;
        // an empty start goes to UpdateDataSet instead.
        ZDataValue empty;
        UpdateDataSet(target, empty);
    }
}

void ZIndependentMeasurement::NotifyFrameStarted(ZDataAssociation &association, ZDataSet &set) {
    Lock lock(*this);
    if (mInformationOnly || IndexOfAssociation(association) < 0 || !GetDataSet(set.GetDataSetID()))
        return;
    for (ZDataSet *target : NotificationTargets(association, set.GetDataSetID())) {
        // Several associations can announce the same frame. The first opens it on the target, and
        // mOpenFrames keeps the later ones from opening it again.
        if (!mOpenFrames.contains(target->GetDataSetID())) {
            mOpenFrames.insert(target->GetDataSetID());
            target->StartDataFrame();
            ReinitializeCache(*target);
        }
        CreateDataSet(target->GetDataSetID(), target->GetDataGroup(), target->GetDataGroupNumber(), QString(), true);
    }
}

void ZIndependentMeasurement::NotifyFrameEnded(ZDataAssociation &association, ZDataSet &set) {
    Lock lock(*this);
    // The frame closes only with the last association. With three sources, the first two notices
    // end here and the third closes it.
    if (mInformationOnly || IndexOfAssociation(association) < 0 || !AllAssociationFramesHaveCompleted())
        return;
    ZDataSet *own = GetDataSet(set.GetDataSetID());
    if (!own)
        return;
    for (ZDataSet *target : NotificationTargets(association, set.GetDataSetID())) {
        // Taken out so that the next frame can be opened on this target.
        mOpenFrames.remove(target->GetDataSetID());
        target->EndDataFrame();
        ReinitializeCache(*target);
    }
}

// ---- XML ----

void ZIndependentMeasurement::Save(QDomElement &element) {
    // A proxy writes nothing, since its names, units and format belong to the parent.
    if (mProxy)
        return;
    ZDataSource::Save(element);
    element.setAttribute(sUsingGlobalDefaultAccuracy, mExplicitAccuracy ? 1 : 0);
}

void ZIndependentMeasurement::Open(QDomElement &element) {
    // The accuracy the document holds is not an explicit choice unless the document says so.
    const bool explicitAccuracy = mExplicitAccuracy;
    ZDataSource::Open(element);
    mExplicitAccuracy = explicitAccuracy;
    // If the attribute is absent, the flag keeps the value it had before the document was opened.
    if (element.hasAttribute(sUsingGlobalDefaultAccuracy))
        DomUtils::ReadBool(element, sUsingGlobalDefaultAccuracy, mExplicitAccuracy);
}
