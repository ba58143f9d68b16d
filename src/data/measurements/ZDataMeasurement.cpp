/*
 * Keeps the data sets of a measurement and tells listeners when they come, go or return. Live sets
 * sit in a map by ID and recoverably deleted ones in a second list; while events are suspended,
 * notices wait in a queue that also owns the sets whose final removal is still untold. Adding,
 * deleting and recovering change the lists first and then raise or queue the notice. One mutex
 * guards the current set and the recording mode, another the number formatter, and the lists
 * themselves are not locked. Save and Open carry the sets and snapshot counters through XML.
 */
#include "data/measurements/ZDataMeasurement.h"

#include "data/bundles/ZDataSetAdapter.h"
#include "data/core/IRepositoryNotices.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataSymbol.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataReplayControl.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/xml/DomUtils.h"
#include "hardware/core/IQuorv.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>

namespace {

// These groups get special treatment: run sets supply the run numbers, the two snapshot groups
// each select a counter map, prediction sets are not replayed, and calibration runs are not saved.
constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);
constexpr auto kFFTSnapshotGroup = ZData::DataParameter::DataGroup::Enum(8);
constexpr auto kScopeSnapshotGroup = ZData::DataParameter::DataGroup::Enum(9);
constexpr auto kPredictionGroup = ZData::DataParameter::DataGroup::Enum(12);
constexpr auto kCalibrationRunGroup = ZData::DataParameter::DataGroup::Enum(1536);
// Marks the run that ExcludeHiddenRun leaves out, though only in queries that ask Selects to apply
// it.
constexpr unsigned kHiddenRunNumber = 4294967292u;

// Names in the saved document. Open looks for the same strings, so renaming one leaves that value
// in existing documents unread.
const QString sDataGroup = QStringLiteral("DataGroup");
const QString sNeverPreviews = QStringLiteral("DataMeasNeverPreviews");
const QString sExpectsFramedData = QStringLiteral("DataMeasExpectsFramedData");
const QString sDataSet = QStringLiteral("DataSet");
const QString sNextScopeSnapshotMap = QStringLiteral("NextScopeSnapshotMap");
const QString sNextFFTSnapshotMap = QStringLiteral("NextFFTSnapshotMap");
const QString sNextSnapshotElement = QStringLiteral("NextSnapshotElement");
const QString sKeyDataGroupType = QStringLiteral("KeyDataGroupType");
const QString sKeyDataGroupNumber = QStringLiteral("KeyDataGroupNumber");
const QString sDataGroupNumber = QStringLiteral("DataGroupNumber");

// The filter is a set of bits, so one value can ask for several kinds of sets at once.
bool HasBit(ZData::DataSetFilter::Enum filter, int bit) {
    return (int(filter) & bit) != 0;
}

// The casts are valid only because mKind tells which argument class was stored with the item.
// Other kinds give an empty ID here and a null set in DataSetOf.
ExperimentUID DataSetIDOf(const ZPendingActionItem &item) {
    switch (item.mKind) {
    case ZPendingActionItem::Added:
        return static_cast<ZData::ZDataSetAddedEventArgs *>(item.mArgs.get())->GetDataSetID();
    case ZPendingActionItem::Removed:
        return static_cast<ZData::ZDataSetDeletedEventArgs *>(item.mArgs.get())->GetDataSetID();
    case ZPendingActionItem::Recovered:
        return static_cast<ZData::ZDataSetUndeletedEventArgs *>(item.mArgs.get())->GetDataSetID();
    }
    return ExperimentUID();
}

ZDataSet *DataSetOf(const ZPendingActionItem &item) {
    switch (item.mKind) {
    case ZPendingActionItem::Added:
        return static_cast<ZData::ZDataSetAddedEventArgs *>(item.mArgs.get())->GetDataSet();
    case ZPendingActionItem::Removed:
        return static_cast<ZData::ZDataSetDeletedEventArgs *>(item.mArgs.get())->GetDataSet();
    case ZPendingActionItem::Recovered:
        return static_cast<ZData::ZDataSetUndeletedEventArgs *>(item.mArgs.get())->GetDataSet();
    }
    return nullptr;
}

// A final removal still in the queue is the last holder of its set, which is in neither list by
// then.
bool IsFinalRemoval(const ZPendingActionItem &item) {
    return item.mKind == ZPendingActionItem::Removed &&
           !static_cast<ZData::ZDataSetDeletedEventArgs *>(item.mArgs.get())->IsRecoverable();
}

} // namespace

ZDataMeasurement::ZDataMeasurement(const ExperimentUID &id) {
    SetDataSourceID(id);
    // The qualified call reads the base's copy without the mutex, which is enough while no other
    // thread can know the object.
    ZNumberFormatter formatter = ZDataSource::GetNumberFormatter();
    formatter.SetFixedPrecision(2);
    ReplaceNumberFormatter(formatter);
}

ZDataMeasurement::~ZDataMeasurement() {
    // The concrete class has emptied the lists with their notices; what is left goes silently.
    ClearPendingActionItemList();
    // The queue went first because it holds sets that are in neither list. The deleted sets
    // follow, and then the live ones, so no set is freed twice.
    for (ZDataSet *dataSet : std::as_const(mDeletedDataSets))
        delete dataSet;
    mDeletedDataSets.clear();
    {
        // Cleared before the sets are freed, so GetCurrentDataSet gives null and not a pointer to
        // freed memory.
        std::scoped_lock lock(mCollectionMutex);
        mCurrentDataSet = nullptr;
    }
    qDeleteAll(mDataSets);
    mDataSets.clear();
}

// ---- selecting and listing ----

bool ZDataMeasurement::Selects(const ExperimentUID &key, const ZDataSet &set, ZData::DataSetFilter::Enum filter,
                               bool applyHiddenRun) {
    // The ordinary test looks at the set's own ID, the automatic one at the key under which the
    // set is stored.
    if (HasBit(filter, ZData::DataSetFilter::Ordinary) && set.GetDataSetID() != ZData::AutoSetID) {
        // The list of one group and the list of run numbers pass applyHiddenRun as true; the
        // grouped list and the count pass false, so the hidden run still appears there. Example:
        // run set 4294967292 with the Ordinary and ExcludeHiddenRun bits is refused if the flag is
        // true and accepted if it is false.
        const bool hidden = applyHiddenRun && HasBit(filter, ZData::DataSetFilter::ExcludeHiddenRun) &&
                            set.GetDataGroup() == kRunGroup && set.GetDataGroupNumber() == kHiddenRunNumber;
        if (!hidden)
            return true;
    }
    return HasBit(filter, ZData::DataSetFilter::Automatic) && key == ZData::AutoSetID;
}

void ZDataMeasurement::GetGroupedOrderedDataSetIDList(
    QMap<ZData::DataParameter::DataGroup::Enum, QMap<unsigned, ExperimentUID>> &out,
    ZData::DataSetFilter::Enum filter) const {
    out.clear();
    for (auto it = mDataSets.cbegin(); it != mDataSets.cend(); ++it) {
        // Sets with the same group and number share one slot, and the one visited last stays. Code
        // that must reach every set therefore walks mDataSets itself, as Save and ClearDataSetList
        // do.
        if (Selects(it.key(), *it.value(), filter, false))
            out[it.value()->GetDataGroup()][it.value()->GetDataGroupNumber()] = it.key();
    }
}

void ZDataMeasurement::GetDataSetIDList(QList<ExperimentUID> &list, ZData::DataSetFilter::Enum filter) const {
    list.clear();
    QMap<ZData::DataParameter::DataGroup::Enum, QMap<unsigned, ExperimentUID>> grouped;
    GetGroupedOrderedDataSetIDList(grouped, filter);
    // Both maps are sorted, so IDs come out by group and then by number. Run 2, run 1 and a set of
    // group 8 are listed as run 1, run 2, group 8.
    for (const QMap<unsigned, ExperimentUID> &group : std::as_const(grouped))
        list.append(group.values());
}

void ZDataMeasurement::GetDataSetList(QList<ZData::IDataInfo *> &list, ZData::DataSetFilter::Enum filter) const {
    list.clear();
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, filter);
    // The pointers stay owned by the measurement and are valid until their set is freed.
    for (const ExperimentUID &id : std::as_const(ids))
        list.append(mDataSets.value(id));
}

void ZDataMeasurement::GetOrderedDataSetIDListOfGroup(QMap<unsigned, ExperimentUID> &out,
                                                      ZData::DataParameter::DataGroup::Enum group,
                                                      ZData::DataSetFilter::Enum filter) const {
    out.clear();
    for (auto it = mDataSets.cbegin(); it != mDataSets.cend(); ++it) {
        // Here too a shared number leaves a single entry, the one visited last.
        if (it.value()->GetDataGroup() == group && Selects(it.key(), *it.value(), filter, true))
            out[it.value()->GetDataGroupNumber()] = it.key();
    }
}

void ZDataMeasurement::GetDataSetRunNumberList(QVector<unsigned> &numbers, ZData::DataSetFilter::Enum filter) const {
    // Numbers are appended, not replaced, so lists of several measurements can be merged. Taken
    // once at the start: a list that holds 1 and 2 gains only 3 from runs 2 and 3, while a list
    // that came in empty is filled without looking for repeats.
    const bool checkKnown = !numbers.isEmpty();
    for (auto it = mDataSets.cbegin(); it != mDataSets.cend(); ++it) {
        const ZDataSet &set = *it.value();
        if (set.GetDataGroup() != kRunGroup || !Selects(it.key(), set, filter, true))
            continue;
        if (checkKnown && numbers.contains(set.GetDataGroupNumber()))
            continue;
        numbers.append(set.GetDataGroupNumber());
    }
}

unsigned ZDataMeasurement::GetNumberOfDataSets(ZData::DataSetFilter::Enum filter) const {
    // Shortcut: this filter counts the map as it stands, without asking Selects.
    if (filter == ZData::DataSetFilter::All)
        return static_cast<unsigned>(mDataSets.size());
    unsigned count = 0;
    for (auto it = mDataSets.cbegin(); it != mDataSets.cend(); ++it)
        count += Selects(it.key(), *it.value(), filter, false) ? 1 : 0;
    return count;
}

ExperimentUID ZDataMeasurement::GetLatestDataSetID() const {
    return GetLatestDataSetID(GetDataGroup());
}

ExperimentUID ZDataMeasurement::GetLatestDataSetID(ZData::DataParameter::DataGroup::Enum group) const {
    QMap<unsigned, ExperimentUID> numbered;
    GetOrderedDataSetIDListOfGroup(numbered, group, ZData::DataSetFilter::Ordinary);
    // The map is sorted by number, so latest means the highest number and not the last one made:
    // of runs 1, 5 and 2 it is 5.
    return numbered.isEmpty() ? ZData::NullSetID : numbered.last();
}

// This base gives no write access; a derived class that allows editing overrides it.
ZData::IDataEdit *ZDataMeasurement::GetDataEdit(const ExperimentUID &) const {
    return nullptr;
}

ZData::IDataRead *ZDataMeasurement::GetData(const ExperimentUID &id) const {
    ZDataSet *set = GetDataSet(id);
    return set ? set->GetDataRead() : nullptr;
}

ZData::IDataRead *ZDataMeasurement::GetLatestData(ZData::DataParameter::DataGroup::Enum group) const {
    const ExperimentUID id = GetLatestDataSetID(group);
    return id == ZData::NullSetID ? nullptr : GetData(id);
}

ZData::IDataInfo *ZDataMeasurement::GetDataInfo(ZData::DataParameter::DataGroup::Enum group, unsigned number) const {
    return GetDataSet(group, number);
}

ZData::IDataInfo *ZDataMeasurement::GetDataInfo(const ExperimentUID &id) const {
    return GetDataSet(id);
}

ZDataSet *ZDataMeasurement::GetDataSet(const ExperimentUID &id) const {
    if (id == ZData::NullSetID)
        return nullptr;
    return mDataSets.value(id, nullptr);
}

// Linear search. If several sets share group and number, the first in map order is returned.
ZDataSet *ZDataMeasurement::GetDataSet(ZData::DataParameter::DataGroup::Enum group, unsigned number) const {
    for (ZDataSet *set : std::as_const(mDataSets)) {
        if (set->GetDataGroup() == group && set->GetDataGroupNumber() == number)
            return set;
    }
    return nullptr;
}

ZDataSet *ZDataMeasurement::GetDataSetByName(const QString &name) const {
    for (ZDataSet *set : std::as_const(mDataSets)) {
        if (set->GetName() == name)
            return set;
    }
    return nullptr;
}

// Makes a new adapter on each successful call and keeps no pointer to it.
ZDataAdapter *ZDataMeasurement::GetDataSetAdapter(const ExperimentUID &id) const {
    ZDataSet *set = GetDataSet(id);
    return set ? new ZDataSetAdapter(set) : nullptr;
}

// Empty values tell the caller that there is no default range.
void ZDataMeasurement::GetDefaultDataRange(ZDataValue &low, ZDataValue &high) const {
    low.SetEmpty();
    high.SetEmpty();
}

// Looks at live sets only; data in recoverably deleted ones does not count.
bool ZDataMeasurement::HasData() const {
    for (const ZDataSet *set : std::as_const(mDataSets)) {
        if (set->GetDataSize() > 0)
            return true;
    }
    return false;
}

// ---- adding, deleting, recovering ----

void ZDataMeasurement::AddDataSetToList(ZDataSet *dataSet) {
    if (!dataSet)
        return;
    const ExperimentUID id = dataSet->GetDataSetID();
    // A set under the same ID would be orphaned: it goes for good, with its notice.
    ZDataSet *previous = mDataSets.value(id, nullptr);
    // Without this check, adding a set twice would delete it as its own predecessor and then store
    // the dangling pointer.
    if (previous == dataSet)
        return;
    if (previous)
        DeleteDataSetFromList(id, false);
    // Inserted before the notice, so listeners can already look the set up by its ID.
    mDataSets.insert(id, dataSet);
    auto *args = new ZData::ZDataSetAddedEventArgs(id, dataSet->GetDataGroup(), dataSet->GetDataGroupNumber(), dataSet);
    // While events are suspended the queue takes over the arguments; otherwise they are freed when
    // this function returns.
    if (mEventsSuspended) {
        AddPendingItemToList(ZPendingActionItem::Added, args);
        return;
    }
    std::unique_ptr<ZData::ZDataSetAddedEventArgs> owned(args);
    RaiseDataSetAddedEvent(*owned);
}

// Expects the set to be out of the live map and, for a final removal, out of the deleted list as
// well. A final removal frees the set after the listeners have seen it, or leaves that to the
// queue when events are suspended.
void ZDataMeasurement::TellRemoved(const ExperimentUID &id, ZDataSet *dataSet, bool recoverable) {
    auto *args = new ZData::ZDataSetDeletedEventArgs(id, dataSet, recoverable);
    if (mEventsSuspended) {
        AddPendingItemToList(ZPendingActionItem::Removed, args);
        return;
    }
    std::unique_ptr<ZData::ZDataSetDeletedEventArgs> owned(args);
    RaiseDataSetRemovedEvent(*owned);
    if (!recoverable)
        delete dataSet;
}

void ZDataMeasurement::DeleteDataSetFromList(const ExperimentUID &id, bool recoverable) {
    auto found = mDataSets.find(id);
    if (found != mDataSets.end()) {
        ZDataSet *dataSet = found.value();
        {
            std::scoped_lock lock(mCollectionMutex);
            // Done before the set leaves the map, so the collection side cannot fetch a set that
            // is about to be freed.
            if (mCurrentDataSet == dataSet)
                mCurrentDataSet = nullptr;
        }
        mDataSets.erase(found);
        // On the deleted list before the notice, so a listener can find it with GetDeletedDataInfo
        // or even recover it.
        if (recoverable)
            mDeletedDataSets.append(dataSet);
        TellRemoved(id, dataSet, recoverable);
        return;
    }
    // The ID is not live. A recoverable delete has nothing left to do, but a final one still
    // reaches a set deleted earlier: it leaves the deleted list, and listeners get a second
    // removal notice, now a final one.
    if (recoverable)
        return;
    if (ZDataSet *dataSet = RemoveDataSetFromDeletedList(id))
        TellRemoved(id, dataSet, false);
}

int ZDataMeasurement::FindIndexOfDeletedDataSet(const ExperimentUID &id) const {
    // Searches from the end because an ID can occur more than once: delete a set, add another
    // under the same ID, delete that too. The most recently deleted one is found.
    for (int i = mDeletedDataSets.size() - 1; i >= 0; --i) {
        if (mDeletedDataSets[i]->GetDataSetID() == id)
            return i;
    }
    return -1;
}

// Passes ownership to the caller; nothing is freed here.
ZDataSet *ZDataMeasurement::RemoveDataSetFromDeletedList(const ExperimentUID &id) {
    const int index = FindIndexOfDeletedDataSet(id);
    if (index < 0)
        return nullptr;
    ZDataSet *dataSet = mDeletedDataSets[index];
    mDeletedDataSets.remove(index);
    return dataSet;
}

ZData::IDataInfo *ZDataMeasurement::GetDeletedDataInfo(const ExperimentUID &id) const {
    const int index = FindIndexOfDeletedDataSet(id);
    return index < 0 ? nullptr : mDeletedDataSets[index];
}

ZData::IDataInfo *ZDataMeasurement::GetDeletedDataInfo(ZData::DataParameter::DataGroup::Enum group,
                                                       unsigned number) const {
    // Newest first, as in the search by ID.
    for (int i = mDeletedDataSets.size() - 1; i >= 0; --i) {
        if (mDeletedDataSets[i]->GetDataGroup() == group && mDeletedDataSets[i]->GetDataGroupNumber() == number)
            return mDeletedDataSets[i];
    }
    return nullptr;
}

void ZDataMeasurement::RecoverDeletedDataSet(const ExperimentUID &id) {
    // Another set holds the ID now: this one stays deleted, or the map would lose one of them.
    if (mDataSets.contains(id))
        return;
    const int index = FindIndexOfDeletedDataSet(id);
    if (index < 0)
        return;
    ZDataSet *dataSet = mDeletedDataSets[index];
    // A removal still queued is withdrawn: listeners never hear of the set going.
    for (auto it = mPendingActions.begin(); it != mPendingActions.end(); ++it) {
        ZPendingActionItem &item = **it;
        // Example: with events suspended, A is deleted recoverably and then recovered. The queued
        // removal is dropped, A returns to the map, and no notice is sent. Final removals are
        // passed over because their set is about to be freed. Erasing inside the loop is fine
        // since the function returns at once.
        if (item.mKind == ZPendingActionItem::Removed && !IsFinalRemoval(item) && DataSetOf(item) == dataSet) {
            mPendingActions.erase(it);
            mDeletedDataSets.remove(index);
            mDataSets.insert(id, dataSet);
            return;
        }
    }
    // The removal has already been announced, so the return has to be announced too.
    mDeletedDataSets.remove(index);
    mDataSets.insert(id, dataSet);
    auto *args = new ZData::ZDataSetUndeletedEventArgs(id, dataSet);
    if (mEventsSuspended) {
        AddPendingItemToList(ZPendingActionItem::Recovered, args);
        return;
    }
    std::unique_ptr<ZData::ZDataSetUndeletedEventArgs> owned(args);
    RaiseDataSetRecoveredEvent(*owned);
}

// The reason is not used at this level.
void ZDataMeasurement::DeleteDataSet(const ExperimentUID &id, bool recoverable, ZData::DeleteRunReason::Enum) {
    DeleteDataSetFromList(id, recoverable);
}

void ZDataMeasurement::RecoverDataSet(const ExperimentUID &id) {
    RecoverDeletedDataSet(id);
}

void ZDataMeasurement::ClearDataSetList() {
    // Each pass takes one set out of one list, so the loop ends. If a live set shares the ID, it
    // goes in the first pass and the deleted one in the next.
    while (!mDeletedDataSets.isEmpty())
        DeleteDataSetFromList(mDeletedDataSets.last()->GetDataSetID(), false);
    // Every set, also those that share a group and number with another.
    const QList<ExperimentUID> ids = mDataSets.keys();
    // Works on a copy of the keys, since each deletion changes the map.
    for (const ExperimentUID &id : ids)
        DeleteDataSetFromList(id, false);
}

// ---- pending actions ----

bool ZDataMeasurement::PendingActionItemsAreEqual(const ZPendingActionItem *a, const ZPendingActionItem *b) const {
    if (!a || !b || a->mKind != b->mKind)
        return false;
    // Kinds beyond the three known ones cannot be compared here, so they count as different and
    // are queued each time.
    if (a->mKind > ZPendingActionItem::Recovered)
        return false;
    // The same ID of another set is another notice.
    return DataSetIDOf(*a) == DataSetIDOf(*b) && DataSetOf(*a) == DataSetOf(*b);
}

void ZDataMeasurement::AddPendingItemToList(int kind, ZEventArgs *args) {
    // The item owns the arguments from here on; if it turns out to be a repeat, they are freed
    // with it.
    auto item = std::make_unique<ZPendingActionItem>(kind, args);
    for (std::unique_ptr<ZPendingActionItem> &queued : mPendingActions) {
        if (!PendingActionItemsAreEqual(queued.get(), item.get()))
            continue;
        // A final removal after a recoverable one of the same set: the queued notice becomes final,
        // so that listeners hear the truth and the set is freed on delivery.
        if (IsFinalRemoval(*item) && !IsFinalRemoval(*queued))
            queued = std::move(item);
        return;
    }
    // New notices go to the back, so listeners hear them in the order of the changes. A notice
    // that became final above keeps its old place.
    mPendingActions.push_back(std::move(item));
}

// Recoverable removals are skipped because their set still belongs to the deleted list.
void ZDataMeasurement::FreeRemovedSet(ZPendingActionItem &item) {
    if (IsFinalRemoval(item))
        delete DataSetOf(item);
}

void ZDataMeasurement::ResumeEventFiring() {
    // Cleared first, so a change that a listener makes during delivery is raised at once, ahead of
    // notices still waiting.
    mEventsSuspended = false;
    while (!mPendingActions.empty()) {
        // Taken out of the queue before the event is raised, because a listener may add or
        // withdraw entries while it runs. For the same reason the loop asks for the front again on
        // every pass and keeps no iterator.
        std::unique_ptr<ZPendingActionItem> item = std::move(mPendingActions.front());
        mPendingActions.erase(mPendingActions.begin());
        switch (item->mKind) {
        case ZPendingActionItem::Added:
            RaiseDataSetAddedEvent(*static_cast<ZData::ZDataSetAddedEventArgs *>(item->mArgs.get()));
            break;
        case ZPendingActionItem::Removed:
            RaiseDataSetRemovedEvent(*static_cast<ZData::ZDataSetDeletedEventArgs *>(item->mArgs.get()));
            // After the event: listeners still receive a living set in the arguments.
            FreeRemovedSet(*item);
            break;
        case ZPendingActionItem::Recovered:
            RaiseDataSetRecoveredEvent(*static_cast<ZData::ZDataSetUndeletedEventArgs *>(item->mArgs.get()));
            break;
        default:
            // Kinds this class does not know are handed to NotifyPendingAction, the place for a
            // derived class to deliver its own.
            NotifyPendingAction(item.get());
            break;
        }
    }
}

// Drops the waiting notices without raising them.
void ZDataMeasurement::ClearPendingActionItemList() {
    // Sets whose final removal was never delivered belong to nobody else.
    for (std::unique_ptr<ZPendingActionItem> &item : mPendingActions)
        FreeRemovedSet(*item);
    mPendingActions.clear();
}

// ---- collection ----

void ZDataMeasurement::SetCurrentDataSet(ZDataSet *dataSet) {
    std::scoped_lock lock(mCollectionMutex);
    mCurrentDataSet = dataSet;
}

// The lock covers reading the pointer, not the use of the set afterwards.
ZDataSet *ZDataMeasurement::GetCurrentDataSet() const {
    std::scoped_lock lock(mCollectionMutex);
    return mCurrentDataSet;
}

void ZDataMeasurement::SetRecordingMode(ZData::RecordingMode::Enum mode) {
    std::scoped_lock lock(mCollectionMutex);
    mRecordingMode = mode;
}

ZData::RecordingMode::Enum ZDataMeasurement::GetRecordingMode() const {
    std::scoped_lock lock(mCollectionMutex);
    return mRecordingMode;
}

void ZDataMeasurement::StartCollectingData(const ExperimentUID &, ZData::DataParameter::DataGroup::Enum, unsigned,
                                           ZData::RecordingMode::Enum mode, double, bool, double, bool) {
    // Only the mode is recorded; choosing or making the set for the new data is not done at this
    // level.
    SetRecordingMode(mode);
}

void ZDataMeasurement::ResumeCollectingData(const ExperimentUID &id, ZData::RecordingMode::Enum mode) {
    // Set and mode change under one lock, so no other thread sees the new set with the old mode.
    // The setters are not used because they would take the same mutex again; GetDataSet does not
    // take it. An unknown ID leaves no current set.
    std::scoped_lock lock(mCollectionMutex);
    mCurrentDataSet = GetDataSet(id);
    mRecordingMode = mode;
}

void ZDataMeasurement::StartKeepingData(double, double, ZData::RecordingMode::Enum mode, double) {
    SetRecordingMode(mode);
}

void ZDataMeasurement::StopCollectingData(double) {
    SetRecordingMode(ZData::RecordingMode::None);
    // Both flags are reset so that the next collection starts without a stop time left over from
    // this one. The current set is not touched.
    SetExpectingStopTime(false);
    SetReceivedStopTime(false);
}

void ZDataMeasurement::StartCollectingRemoteData(const ExperimentUID &, ZData::DataParameter::DataGroup::Enum,
                                                 unsigned, ZData::RecordingMode::Enum mode) {
    SetRecordingMode(mode);
}

void ZDataMeasurement::StopCollectinRemoteData() {
    // The time passed is not used by StopCollectingData in this class.
    StopCollectingData(ZData::MaxTimeValue);
}

bool ZDataMeasurement::_IsPreviewing() {
    std::scoped_lock lock(mCollectionMutex);
    // The set and the mode are tested under one lock, so the answer cannot mix the states before
    // and after a change. Without a current set the answer is false.
    return mCurrentDataSet && mCurrentDataSet->GetFirstCollectionFlag() &&
           (mRecordingMode == ZData::RecordingMode::Manual || mRecordingMode == ZData::RecordingMode::PreStart);
}

void ZDataMeasurement::_NotifyStorageOverflow() {
    // Without a receiver the notice is dropped.
    if (ZData::IRepositoryNotices *notices = ZData::RepositoryNotices())
        notices->NotifyDataStorageOverflow();
}

void ZDataMeasurement::_NotifyReceivedStopTime() {
    // Set before the notice, so the receiver already sees the flag when it asks this measurement.
    SetReceivedStopTime(true);
    if (ZData::IRepositoryNotices *notices = ZData::RepositoryNotices())
        notices->NotifyReceivedStopTime(this);
}

SamplingRate ZDataMeasurement::_GetSampleRate(const ExperimentUID &id) {
    const double period = GetSampleRate(id);
    // The value from GetSampleRate is passed on as a period in seconds: 0.01 gives a rate of 0.01
    // seconds per sample. Zero means no rate is known.
    return period == 0.0 ? SamplingRate() : SamplingRate(period, ZData::UnitType::Seconds);
}

ZColor ZDataMeasurement::_GetPreferredDataSetColor() {
    return GetUsePreferredColor() ? GetPreferredColor() : ZColor();
}

// ---- number formatter ----

ZNumberFormatter ZDataMeasurement::GetNumberFormatter() const {
    // Returns a copy made under the lock, so the caller can use it while another thread replaces
    // the formatter.
    std::scoped_lock lock(mFormatterMutex);
    return ZDataSource::GetNumberFormatter();
}

void ZDataMeasurement::SetNumberFormatter(ZNumberFormatter &formatter) {
    std::scoped_lock lock(mFormatterMutex);
    ReplaceNumberFormatter(formatter);
}

void ZDataMeasurement::ReplaceNumberFormatterAnnounced(const ZNumberFormatter &formatter) {
    const ZNumberFormatter old = GetNumberFormatter();
    if (old == formatter)
        return;
    {
        // The lock ends before the event is raised, because a listener that calls
        // GetNumberFormatter needs the same mutex. An equal formatter has already returned above
        // without an event.
        std::scoped_lock lock(mFormatterMutex);
        ReplaceNumberFormatter(formatter);
    }
    ZData::ZNumberFormatterChangedEventArgs args(old, formatter);
    RaiseDefaultNumberFormatterEvent(args);
}

// ---- storages and special sets ----

void ZDataMeasurement::CreateDataStorage(ZData::IndependentVariableType::Enum type,
                                         std::unique_ptr<IDataStorage> &independent,
                                         std::unique_ptr<IDataStorage> &dependent, double samplePeriod,
                                         bool useInterval) {
    bool hardwareTrigger = false;
    // Without hardware or a trigger state the estimate assumes no hardware trigger.
    if (Quorv::IQuorv *hardware = Quorv::Hardware()) {
        if (Quorv::IFrameMode *trigger = hardware->GetTriggerState())
            hardwareTrigger = trigger->IsUsingHardwareTrigger();
    }
    const unsigned count = ZDataRepository::EstimateCountOfSamples(samplePeriod, hardwareTrigger);
    // A tenth of the resolution that measurements report at best, used for both buffers.
    const double epsilon = ZData::MaxMeasurementResolution / 10.0;
    dependent = ZDataRepository::CreateBufferDataStorage(GetBufferStorageType(), count, epsilon, false, false);
    // Evenly timed samples need no stored times, just the period. Both conditions must hold; a
    // prediction set passes useInterval as false and so gets a buffer of numbers even over time.
    if (type == ZData::IndependentVariableType::Time && useInterval)
        independent = ZDataRepository::CreateIntervalDataStorage(samplePeriod);
    else
        independent =
            ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numbers, count, epsilon, false, false);
}

void ZDataMeasurement::CreatePredictionDataSet(ExperimentUID &id, const QString &name, unsigned number,
                                               ZData::IndependentVariableType::Enum type) {
    std::unique_ptr<IDataStorage> independent;
    std::unique_ptr<IDataStorage> dependent;
    CreateDataStorage(type, independent, dependent, 0.0, false);
    // Checked before the ID is drawn, so on failure the caller's ID stays as it was and no set is
    // added.
    if (!independent || !dependent) {
        qWarning() << "ZDataMeasurement::CreatePredictionDataSet: no storage for" << GetLongName();
        return;
    }
    // The ID works both ways: a given one is used, a null one is replaced by a new one that the
    // caller can read back.
    if (id.IsNull())
        id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    auto *dataSet = new ZDataSet(id, number, kPredictionGroup, false, type, std::move(independent),
                                 std::move(dependent), this);
    // The number is put in only where the name has a place for it: "Fit %1" with number 3 becomes
    // "Fit 3", while "Fit" stays. QString::arg would log a warning for a text without a
    // placeholder.
    dataSet->SetName(name.contains(QLatin1String("%1")) ? name.arg(number) : name);
    AddDataSetToList(dataSet);
}

// Takes ownership of both storages, so the caller must not free them. If a live set already has
// the ID, AddDataSetToList removes that set for good.
ExperimentUID ZDataMeasurement::AddSpecialDataSet(ZData::DataParameter::DataGroup::Enum group, unsigned number,
                                                  const ExperimentUID &id, const QString &name,
                                                  ZData::IndependentVariableType::Enum type, bool readOnly,
                                                  IDataStorage *independent, IDataStorage *dependent,
                                                  double zeroOffset) {
    const ExperimentUID setId = id.IsNull() ? ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID() : id;
    auto *dataSet = new ZDataSet(setId, number, group, readOnly, type, std::unique_ptr<IDataStorage>(independent),
                                 std::unique_ptr<IDataStorage>(dependent), this);
    dataSet->SetName(name);
    dataSet->SetZeroOffsetValue(zeroOffset);
    // Added last, so listeners see the set with its name and zero offset in place.
    AddDataSetToList(dataSet);
    return setId;
}

// ---- replay ----

void ZDataMeasurement::StartDataReplay(const ExperimentUID &id, ZData::IDataReplayControl *control) {
    mReplayDataSetID = id;
    mReplayControl = control;
    ZDataSet *dataSet = GetDataSet(id);
    // Replay needs time as the independent variable and does not apply to predictions. On this
    // return mReplaying stays as it was.
    if (!dataSet || dataSet->GetIndependentVariableType() != ZData::IndependentVariableType::Time ||
        dataSet->GetDataGroup() == kPredictionGroup)
        return;
    // The current set and the flag are in place before the set starts to replay.
    SetCurrentDataSet(dataSet);
    mReplaying = true;
    dataSet->StartDataReplay(control);
}

void ZDataMeasurement::StopDataReplay() {
    if (!mReplaying)
        return;
    mReplayControl = nullptr;
    mReplaying = false;
    // Asks for the current set instead of looking up the ID: if the set was deleted during the
    // replay, DeleteDataSetFromList has cleared the pointer and there is nothing to stop.
    if (ZDataSet *dataSet = GetCurrentDataSet()) {
        dataSet->StopDataReplay();
        SetCurrentDataSet(nullptr);
    }
    mReplayDataSetID = ZData::NullSetID;
}

// ---- preferred colour ----

void ZDataMeasurement::SetUsePreferredColor(bool use) {
    if (use == GetUsePreferredColor())
        return;
    // The qualified call stores the flag; calling this override again would return at the
    // comparison above.
    ZDataSource::SetUsePreferredColor(use);
    for (ZDataSet *dataSet : std::as_const(mDataSets)) {
        // Changes a copy and puts it back, so the other properties of the symbol survive. When the
        // preferred colour is turned off, NextColorOnly is asked once per set.
        ZDataSymbol symbol = *dataSet->GetDataSetSymbol();
        symbol.SetColor(use ? GetPreferredColor() : ZDataSymbol::NextColorOnly());
        dataSet->SetDataSetSymbol(symbol);
    }
}

void ZDataMeasurement::SetPreferredColor(ZColor color) {
    // Stored even while unused, so that turning the preferred colour on later applies it.
    ZDataSource::SetPreferredColor(color);
    if (!GetUsePreferredColor())
        return;
    for (ZDataSet *dataSet : std::as_const(mDataSets)) {
        ZDataSymbol symbol = *dataSet->GetDataSetSymbol();
        // Sets that already have the colour are left alone, which spares them a needless symbol
        // change.
        if (symbol.GetColor() != color) {
            symbol.SetColor(color);
            dataSet->SetDataSetSymbol(symbol);
        }
    }
}

void ZDataMeasurement::RestorePreferredColorUse(ZColor color) {
    // Sets the flag in the base directly: this class's own version would first recolour the sets
    // with the old preferred colour.
    ZDataSource::SetUsePreferredColor(true);
    SetPreferredColor(color);
}

void ZDataMeasurement::RestorePreferredColorUse(const QMap<ExperimentUID, ZDataSymbol> &symbols) {
    // Goes past this class's own version, which would give the sets new colours; the saved symbols
    // are put back instead. IDs that are no longer live are skipped, and sets without a saved
    // symbol keep theirs.
    ZDataSource::SetUsePreferredColor(false);
    for (auto it = symbols.cbegin(); it != symbols.cend(); ++it) {
        if (ZDataSet *dataSet = mDataSets.value(it.key(), nullptr))
            dataSet->SetDataSetSymbol(it.value());
    }
}

// ---- snapshots ----

unsigned ZDataMeasurement::GetNextSnapshotNumber(ZData::DataParameter::DataGroup::Enum group, unsigned number,
                                                 ZData::DataParameter::DataGroup::Enum snapshotGroup) {
    QMap<ZGroupDataTypeAndNumber, unsigned> *map = nullptr;
    if (snapshotGroup == kFFTSnapshotGroup)
        map = &mFFTSnapshotNumbers;
    else if (snapshotGroup == kScopeSnapshotGroup)
        map = &mScopeSnapshotNumbers;
    else
        return 1;
    // A missing key starts at 0, so the first snapshot of a run gets 1 and the next 2. FFT and
    // scope snapshots count separately; other groups get 1 on each call, and nothing is recorded.
    unsigned &last = (*map)[ZGroupDataTypeAndNumber{group, number}];
    return ++last;
}

// ---- XML ----

void ZDataMeasurement::Save(QDomElement &element) {
    ZDataSource::Save(element);
    element.setAttribute(sDataGroup, int(mDataGroup));
    DomUtils::WriteBool(element, sNeverPreviews, mNeverPreviews);
    DomUtils::WriteBool(element, sExpectsFramedData, mExpectsFramedData);
    // Run order; sets that share a group and number with another are written too.
    QList<ZDataSet *> ordered = mDataSets.values();
    // The sort is stable, so sets with equal group and number keep the order of the map.
    std::stable_sort(ordered.begin(), ordered.end(), [](const ZDataSet *a, const ZDataSet *b) {
        if (a->GetDataGroup() != b->GetDataGroup())
            return a->GetDataGroup() < b->GetDataGroup();
        return a->GetDataGroupNumber() < b->GetDataGroupNumber();
    });
    for (ZDataSet *dataSet : std::as_const(ordered)) {
        // The automatic set is recognised by its own ID as well as by its key, as the two can
        // differ. It and the calibration runs are left out of the document.
        if (dataSet->GetDataSetID() == ZData::AutoSetID || mDataSets.key(dataSet) == ZData::AutoSetID ||
            dataSet->GetDataGroup() == kCalibrationRunGroup)
            continue;
        QDomElement child = element.ownerDocument().createElement(sDataSet);
        dataSet->Save(child);
        element.appendChild(child);
    }
    SaveGroupTypeNumToSnapshotNumMaps(element);
}

void ZDataMeasurement::Open(QDomElement &element) {
    ZDataSource::Open(element);
    // A missing attribute reads as 0.
    mDataGroup = ZData::DataParameter::DataGroup::Enum(element.attribute(sDataGroup).toInt());
    // Reset before reading, here and for the next flag, so that a document without the attribute
    // does not inherit the former value.
    mNeverPreviews = false;
    DomUtils::ReadBool(element, sNeverPreviews, mNeverPreviews);
    mExpectsFramedData = false;
    DomUtils::ReadBool(element, sExpectsFramedData, mExpectsFramedData);
    // Sets from before, including the recoverably deleted ones, go for good before those of the
    // document are added.
    ClearDataSetList();
    for (QDomElement child = element.firstChildElement(sDataSet); !child.isNull();
         child = child.nextSiblingElement(sDataSet)) {
        auto *dataSet = new ZDataSet(this);
        // Opened before it is added, because the list files it under the ID it has just read. If
        // two elements carry the same ID, the later set replaces the earlier one.
        dataSet->Open(child);
        AddDataSetToList(dataSet);
    }
    OpenGroupTypeNumToSnapshotNumMaps(element);
}

void ZDataMeasurement::SaveGroupTypeNumToSnapshotNumMaps(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    // An empty map writes no element, and OpenGroupTypeNumToSnapshotNumMaps turns a missing
    // element back into an empty map.
    if (!mScopeSnapshotNumbers.isEmpty()) {
        QDomElement child = document.createElement(sNextScopeSnapshotMap);
        SaveGroupTypeNumToSnapshotNumMap(child, mScopeSnapshotNumbers);
        element.appendChild(child);
    }
    if (!mFFTSnapshotNumbers.isEmpty()) {
        QDomElement child = document.createElement(sNextFFTSnapshotMap);
        SaveGroupTypeNumToSnapshotNumMap(child, mFFTSnapshotNumbers);
        element.appendChild(child);
    }
}

void ZDataMeasurement::OpenGroupTypeNumToSnapshotNumMaps(QDomElement &element) {
    // Cleared first so that no counters survive from before; without a saved map the numbering
    // starts at 1 again.
    mScopeSnapshotNumbers.clear();
    mFFTSnapshotNumbers.clear();
    QDomElement scope = element.firstChildElement(sNextScopeSnapshotMap);
    if (!scope.isNull())
        OpenGroupTypeNumToSnapshotNumMap(scope, mScopeSnapshotNumbers);
    QDomElement fft = element.firstChildElement(sNextFFTSnapshotMap);
    if (!fft.isNull())
        OpenGroupTypeNumToSnapshotNumMap(fft, mFFTSnapshotNumbers);
}

void ZDataMeasurement::SaveGroupTypeNumToSnapshotNumMap(QDomElement &element,
                                                        QMap<ZGroupDataTypeAndNumber, unsigned> &map) {
    QDomDocument document = element.ownerDocument();
    // One element per key: the group and number of the source set, and the last snapshot number
    // given out for it.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QDomElement entry = document.createElement(sNextSnapshotElement);
        entry.setAttribute(sKeyDataGroupType, uint(it.key().mDataGroup));
        entry.setAttribute(sKeyDataGroupNumber, it.key().mNumber);
        entry.setAttribute(sDataGroupNumber, it.value());
        element.appendChild(entry);
    }
}

void ZDataMeasurement::OpenGroupTypeNumToSnapshotNumMap(QDomElement &element,
                                                        QMap<ZGroupDataTypeAndNumber, unsigned> &map) {
    for (QDomElement entry = element.firstChildElement(sNextSnapshotElement); !entry.isNull();
         entry = entry.nextSiblingElement(sNextSnapshotElement)) {
        const ZGroupDataTypeAndNumber key{
            ZData::DataParameter::DataGroup::Enum(entry.attribute(sKeyDataGroupType).toUInt()),
            entry.attribute(sKeyDataGroupNumber).toUInt()};
        // The stored value is the last number used, so after reading 4 the next snapshot gets 5.
        // If a key appears twice, the later element counts.
        map[key] = entry.attribute(sDataGroupNumber).toUInt();
    }
}
