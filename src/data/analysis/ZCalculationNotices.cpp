// A calculated measurement's answers to what its dependencies' data associations report: sets of
// new runs created and computed, deleted or cleared sets, recovery, frames. The associations report
// on the thread that changed the set; every answer runs on the GUI thread.
#include "data/analysis/ZCalculationMeasurement.h"

#include "data/analysis/ZCalculationThread.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/ZDataMeasurementEventArgs.h"
#include "data/measurements/ZDataSourceEventArgs.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZDataSetDeletedEventArgs.h"

#include "base/threads/ZThreadHandOver.h"

#include <QThread>

namespace {

using Group = ZData::DataParameter::DataGroup::Enum;

constexpr Group kRuns = Group(1);
constexpr Group kUserTables = Group(2);
constexpr Group kCalibrationRuns = Group(1536);
constexpr auto kAllSets = ZData::DataSetFilter::Enum(13);

// Groups that pass this test skip the table alignment branch of NotifyDataSetAdded, and are passed
// over there by a calculation that is not based on user-entered data, unless the set is the
// awaited one.
bool IsRunGroup(Group group) { return group == kRuns || group == kCalibrationRuns; }

// Callers must test the result for null, which also covers the repository itself being gone.
ZData::IDataMeasurement *MeasurementWithID(const ExperimentUID &id) {
    ZDataRepository *repository = ZDataRepository::Instance();
    return repository ? repository->GetDataMeasurement(id) : nullptr;
}

} // namespace

// Notices handed to the GUI thread call the same method again with a copy of the arguments; this
// test is what lets that second call go past the hand-over and do the work.
bool ZCalculationMeasurement::OnNoticeThread() const {
    return QThread::currentThread() == mHomeThread;
}

// The pointer is compared and not dereferenced, so a notice may ask about an association that was
// deleted while the notice waited in the hand-over. Null tells the caller to drop the notice.
ZDataAssociation *ZCalculationMeasurement::FindAssociation(const ZDataAssociation *association) const {
    for (ZDataAssociation *held : mDataAssociations)
        if (held == association)
            return held;
    return nullptr;
}

int ZCalculationMeasurement::AssociationIndex(const ZDataAssociation *association) const {
    // One association links each measurement and set however often the expression names them:
    // its index is that of the first dependency it stands for.
    int position = -1;
    for (int i = 0; i < mDataAssociations.size(); ++i)
        if (mDataAssociations[i] == association)
            position = i;
    // An association that is not held is refused before anything is read through its pointer.
    if (position < 0)
        return -1;
    const ZData::IDataMeasurement *measurement = association->GetMeasurement();
    if (measurement) {
        const ExperimentUID source = measurement->GetDataSourceID();
        const ExperimentUID set = association->GetSpecificDataSetID();
        // Position and dependency index can differ. With dependencies A, A, B and one association
        // each for A and B, B's association sits at position 1, but this loop returns 2, the index
        // that mDependencies and mDependencyDataSetIDs are read with.
        for (int i = 0; i < mDependencies.size(); ++i)
            if (mDependencies[i].dataSource == source && mDependencies[i].dataSet == set)
                return i;
    }
    // Reached when the association has no measurement, or no dependency names both its source and
    // its set.
    return position;
}

// The deletion notices use the answer to choose between emptying this calculation's sets and
// removing them. An index outside the dependencies or a source that can't be found counts as not
// internal.
bool ZCalculationMeasurement::IsInternalCalculation(int index) const {
    if (index < 0 || index >= mDependencies.size())
        return false;
    ZData::IDataMeasurement *measurement = MeasurementWithID(mDependencies[index].dataSource);
    return measurement && measurement->IsInternal() &&
           measurement->GetDataSourceType() == ZData::DataSourceType::Calculation;
}

bool ZCalculationMeasurement::NonRunTrackedDependencyTransitionedToNDataSets(ZData::IDataMeasurement *measurement,
                                                                             int index, int count) const {
    // Indices from mIdentifiedIndependentDataDependency up are refused, so while that member has
    // its initial -1 the answer is false for every index.
    if (!measurement || index < 0 || index >= mIdentifiedIndependentDataDependency ||
        index >= mDependencies.size())
        return false;
    // The count must match exactly. Callers pass 2, so the arrival of a second table triggers the
    // switch from one table to several, while a third table gives 3 and is handled as an ordinary
    // addition.
    return mDependencies[index].dataSource == measurement->GetDataSourceID() && !measurement->DataSetsTrackRuns() &&
           int(measurement->GetNumberOfDataSets(kAllSets)) == count;
}

void ZCalculationMeasurement::TransitionToAlignNonRunTrackedUED() {
    // Set ahead of the early return, so that the mode holds even when there is no wanted set to
    // map yet.
    mAligningNonRunTrackedUED = true;
    if (mDataSetInfoList.isEmpty())
        return;
    const DataSetInfo first = mDataSetInfoList.first();
    for (int i = 0; i < mDependencies.size(); ++i) {
        // A dependency that names its own set, or has a fixed one in mDependencyDataSetIDs, needs
        // no matching table. NotifyDataSetAdded therefore clears the fixed ID before it calls this
        // method; otherwise the dependency would be skipped here.
        if (mDependencies[i].dataSet != ZData::NullSetID)
            continue;
        if (i < mDependencyDataSetIDs.size() && mDependencyDataSetIDs[i] != ZData::NullSetID)
            continue;
        // An entry that the first wanted set already has is left as it stands.
        if (mDependencyDataSetIDMap.contains(first.mID))
            break;
        ExperimentUID found;
        FindCorrespondingUEDDataSetID(mDependencies[i].dataSource, first.mID, first.mGroupNumber, true, i, found);
    }
}

// ---- sets added ----

void ZCalculationMeasurement::NotifyDataSetAdded(ZDataAssociation &association, ZData::ZDataSetAddedEventArgs &args) {
    if (!OnNoticeThread()) {
        // The set may go before the GUI thread runs this: only its ID and numbers travel.
        const ZDataAssociation *reporter = &association;
        const ExperimentUID id = args.GetDataSetID();
        const Group group = args.GetDataGroup();
        const unsigned number = args.GetDataGroupNumber();
        // The association travels as a bare pointer value and is looked up again on the GUI
        // thread, since it may have been deleted in between. The arguments are rebuilt there
        // because the caller's object does not outlive its call.
        mNoticeHandOver->Run([this, reporter, id, group, number] {
            ZDataAssociation *held = FindAssociation(reporter);
            if (!held)
                return;
            ZData::ZDataSetAddedEventArgs copy(id, group, number, nullptr);
            NotifyDataSetAdded(*held, copy);
        });
        return;
    }
    const int index = AssociationIndex(&association);
    const ExperimentUID addedID = args.GetDataSetID();
    const Group group = args.GetDataGroup();
    const unsigned number = args.GetDataGroupNumber();
    ZData::IDataMeasurement *addedOwner = association.GetMeasurement();

    // While the calculation aligns to user-entered tables, a set outside the run groups is dealt
    // with entirely here, whatever the outcome; sets of runs go on to the tests below.
    if (!IsRunGroup(group) && mAligningNonRunTrackedUED) {
        if (index >= 0)
            HandleUEDAlignedNonRunTrackedUEDDataSetAdded(index, args);
        return;
    }
    // Several dependencies report the same run, and the set is built at the last of them. With two
    // awaited, the first notice lowers the count to 1 and returns; the second reaches 0 and
    // prepares the bundle. If that fails no set is created, and the notice still ends here.
    if (mAwaitedDependencyDataSets > 0 && addedID == mDeferredDataSetID) {
        if (--mAwaitedDependencyDataSets == 0 &&
            PrepareCalculationDataBundle(mDeferredDataSetID, false, ShouldProcessImmediately(mDeferredDataSetID))) {
            // The steps depend on their order: the set is created only once its bundle could be
            // prepared, so a failure leaves no set without one, and the bundle is completed only
            // when the set exists.
            _CreateDataSet(mDeferredDataSetID, mDeferredGroupNumber, mDeferredDataGroup, 0, 0, false, true);
            CompleteCalculationDataBundle(GetDataBundle(mDeferredDataSetID), mDeferredDataSetID);
            ZDataRepository *repository = ZDataRepository::Instance();
            // Fetched after _CreateDataSet, so that a change of the current set by the creation is
            // seen.
            ZDataSet *current = GetCurrentDataSet();
            if (mHasSensorDependencies && current && repository &&
                repository->GetRecordingMode() != ZData::RecordingMode::Enum(0))
                current->SetFirstCollectionFlag(true);
        }
        return;
    }
    if (IsRunGroup(group) && !mBasedOnUED)
        return;
    if (index < 0)
        return;
    // By default the computed set takes the ID of the dependency's set, which is how the two are
    // matched later. Only alignment to tables gives it an ID of its own, below.
    ExperimentUID computeID = addedID;
    int awaited = 0;
    ExperimentUID unused;
    // With a single run-tracked dependency there is nothing else to wait for, so CanComputeDataSet
    // is asked only when there are more.
    if (index == mRunTrackedDependencyIndex) {
        if (mRunTrackedDependencyCount > 1 && !CanComputeDataSet(addedID, group, number, awaited, unused))
            return;
        // A second table has arrived, so the calculation can no longer stay tied to one. The fixed
        // ID goes first, then alignment starts if the calculation rests on user-entered data that
        // does not follow runs.
        if (NonRunTrackedDependencyTransitionedToNDataSets(addedOwner, index, 2)) {
            if (index < mDependencyDataSetIDs.size())
                mDependencyDataSetIDs[index] = ZData::NullSetID;
            bool followsRuns = false;
            if (CalculationBasedOnUED(false, true, followsRuns) && !followsRuns)
                TransitionToAlignNonRunTrackedUED();
        }
        // Tested after the switch above, so that the table which caused it also gets its set ID
        // from the new map entry.
        if (mAligningNonRunTrackedUED)
            computeID = ConstructNewDependencyDataSetIDMapEntry(kUserTables, number);
    } else {
        // For any other dependency, going from one table to two changes how the expression is
        // classified, so it is revalidated as a whole instead of adding one set.
        if (NonRunTrackedDependencyTransitionedToNDataSets(addedOwner, index, 2)) {
            RevalidateExpression(ZCalculationSupport::ValidationReason::Unknown);
            return;
        }
        if (mRunAlignedNonRunTrackedUED && addedOwner && !addedOwner->DataSetsTrackRuns()) {
            HandleRunAlignedNonRunTrackedUEDDataSetAdded(index, args);
            return;
        }
        // What is left matters only when several run-tracked dependencies must all have the set;
        // this notice may be the one that makes it computable.
        if (mRunTrackedDependencyCount < 2 || mAligningNonRunTrackedUED ||
            !CanComputeDataSet(addedID, group, number, awaited, unused))
            return;
    }
    if (GetDataSet(computeID))
        return; // already there (a run started on this calculation first)
    if (PrepareCalculationDataBundle(computeID, number, false, ShouldProcessImmediately(computeID))) {
        _CreateDataSet(computeID, number, group, 0, 0, false, true);
        CompleteCalculationDataBundle(GetDataBundle(computeID), computeID);
    }
}

// Returns true when the expression was revalidated or a set was created, and false when the set
// can't be computed yet, already exists or gets no bundle. The ID to create comes from
// CanComputeDataSet, not from the added table.
bool ZCalculationMeasurement::HandleUEDAlignedNonRunTrackedUEDDataSetAdded(int index, ZData::ZDataSetAddedEventArgs &args) {
    ZData::IDataMeasurement *owner = MeasurementWithID(mDependencies.value(index).dataSource);
    if (NonRunTrackedDependencyTransitionedToNDataSets(owner, index, 2)) {
        RevalidateExpression(ZCalculationSupport::ValidationReason::Unknown);
        return true;
    }
    int awaited = 0;
    ExperimentUID computeID;
    if (!CanComputeDataSet(args.GetDataSetID(), args.GetDataGroup(), args.GetDataGroupNumber(), awaited, computeID) ||
        GetDataSet(computeID))
        return false;
    if (!PrepareCalculationDataBundle(computeID, args.GetDataGroupNumber(), false, ShouldProcessImmediately(computeID)))
        return false;
    _CreateDataSet(computeID, args.GetDataGroupNumber(), args.GetDataGroup(), 0, 0, false, true);
    CompleteCalculationDataBundle(GetDataBundle(computeID), computeID);
    return true;
}

void ZCalculationMeasurement::HandleRunAlignedNonRunTrackedUEDDataSetAdded(int index,
                                                                           ZData::ZDataSetAddedEventArgs &args) {
    const unsigned n = args.GetDataGroupNumber();
    // Without a run of that number in this calculation nothing changes, and the table is not noted
    // as the latest one either.
    if (!GetDataInfo(kRuns, n))
        return;
    ZData::IDataMeasurement *owner = MeasurementWithID(mDependencies.value(index).dataSource);
    if (!owner)
        return;
    // Each run uses the table with the largest number not above its own: a new table takes the
    // runs from its number up whose table is older, and leaves those a newer table serves.
    const QList<DataSetInfo> wanted = mDataSetInfoList;
    // For example, with runs 1 to 5 all on table 1, a new table 3 takes runs 3, 4 and 5. If table
    // 4 already serves runs 4 and 5, only run 3 is recomputed. The loop walks a copy, so that
    // recomputing may change mDataSetInfoList.
    for (const DataSetInfo &info : wanted) {
        if (info.mDataGroup != kRuns || info.mGroupNumber < n)
            continue;
        // A run without a map entry, or with one too short for this index, yields the null ID and
        // is treated like a run whose table is gone: it takes the new table.
        const ExperimentUID used = mDependencyDataSetIDMap.value(info.mID).value(index, ZData::NullSetID);
        const ZData::IDataInfo *usedInfo = used.IsNull() ? nullptr : owner->GetDataInfo(used);
        if (!usedInfo || usedInfo->GetDataGroupNumber() < n)
            RecomputeDataRunWithNewDependencySet(info.mID, info.mGroupNumber, index, args.GetDataSetID());
    }
    const ExperimentUID latest = mAlignedUEDDataSetIDs.value(owner->GetDataSourceID(), ZData::NullSetID);
    const ZData::IDataInfo *latestInfo = latest.IsNull() ? nullptr : owner->GetDataInfo(latest);
    // Tables may arrive out of order: with 4 noted, adding 3 leaves it, while adding 5 replaces
    // it.
    if (!latestInfo || latestInfo->GetDataGroupNumber() <= n)
        mAlignedUEDDataSetIDs[owner->GetDataSourceID()] = args.GetDataSetID();
}

// ---- sets deleted and recovered ----

ZDataSet *ZCalculationMeasurement::GetAssociatedDataSet(ZDataAssociation &association,
                                                        const ExperimentUID &dependencySetID) const {
    // Sets that follow runs share their ID with the computed set, so this finds them directly. The
    // search below serves tables, whose computed sets may have other IDs.
    if (ZDataSet *same = GetDataSet(dependencySetID))
        return same;
    ZData::IDataMeasurement *owner = association.GetMeasurement();
    if (!owner || owner->DataSetsTrackRuns())
        return nullptr;
    ZData::IDataInfo *info = owner->GetDataInfo(dependencySetID);
    if (!info)
        return nullptr;
    ZData::IDataInfo *mine = GetDataInfo(info->GetDataGroup(), info->GetDataGroupNumber());
    if (!mine)
        return nullptr;
    // The same group and number is not proof enough. The map entry must name this table at the
    // position of a dependency on the same source, or a set computed from another table would be
    // returned.
    const QList<ExperimentUID> entry = mDependencyDataSetIDMap.value(mine->GetDataSetID());
    for (int i = 0; i < entry.size() && i < mDependencies.size(); ++i)
        if (entry[i] == dependencySetID && mDependencies[i].dataSource == owner->GetDataSourceID())
            return GetDataSet(mine->GetDataSetID());
    return nullptr;
}

// Three cases are told apart: the calculation falls back to a single table and is revalidated, one
// set among several went and only its computed counterpart is affected, or the set the calculation
// is fixed to went and all computed sets are affected.
void ZCalculationMeasurement::NotifyDataSetDeleted(ZDataAssociation &association,
                                                   ZData::ZDataSetDeletedEventArgs &args) {
    if (!OnNoticeThread()) {
        const ZDataAssociation *reporter = &association;
        const ExperimentUID id = args.GetDataSetID();
        const bool keep = args.IsRecoverable();
        mNoticeHandOver->Run([this, reporter, id, keep] {
            ZDataAssociation *held = FindAssociation(reporter);
            if (!held)
                return;
            ZData::ZDataSetDeletedEventArgs copy(id, nullptr, keep);
            NotifyDataSetDeleted(*held, copy);
        });
        return;
    }
    const int index = AssociationIndex(&association);
    // Only the first mAssociationCount associations make computed sets go; a deletion reported for
    // a later one is ignored.
    if (index < 0 || index >= mAssociationCount)
        return;
    const bool internal = IsInternalCalculation(index);
    const ExperimentUID deletedID = args.GetDataSetID();
    const ExperimentUID fixedID = index < mDependencyDataSetIDs.size() ? mDependencyDataSetIDs[index] : ZData::NullSetID;
    if (deletedID != association.GetSpecificDataSetID() && (fixedID == ZData::NullSetID || deletedID != fixedID)) {
        ZData::IDataMeasurement *owner = association.GetMeasurement();
        // The counterpart of the switch at two tables: with one set counted, the dependencies are
        // classified again rather than a single computed set dropped.
        if (owner && !owner->DataSetsTrackRuns() && owner->GetNumberOfDataSets(kAllSets) == 1) {
            RevalidateExpression(ZCalculationSupport::ValidationReason::Unknown);
            return;
        }
        if (mRunAlignedNonRunTrackedUED && owner && !owner->DataSetsTrackRuns()) {
            HandleRunAlignedNonRunTrackedUEDDataSetDeleted(index, args);
            return;
        }
        ZDataSet *mine = GetAssociatedDataSet(association, deletedID);
        if (!mine)
            return;
        const ExperimentUID mineID = mine->GetDataSetID();
        // An internal calculation's set may come back under the same ID, so the computed set is
        // emptied but kept. Its thread is stopped first, so that it does not go on writing rows
        // into the emptied set.
        if (internal) {
            const auto it = mProcessingInfo.constFind(mineID);
            if (it != mProcessingInfo.constEnd() && it->thread)
                it->thread->StopWorkerThread(true);
            mine->ClearAllData();
        } else {
            mine->ClearAllData();
            DeleteEvaluatedDataSetFromList(mineID, args.IsRecoverable());
        }
        return;
    }
    // The set this calculation is fixed to went away: nothing of it can be computed.
    ReleaseAllCalculationProcessingInfo();
    if (internal)
        ClearAllDataSets(true);
    else
        RemoveAllDataSets(false);
}

void ZCalculationMeasurement::HandleRunAlignedNonRunTrackedUEDDataSetDeleted(int index,
                                                                             ZData::ZDataSetDeletedEventArgs &args) {
    ZData::IDataMeasurement *owner = MeasurementWithID(mDependencies.value(index).dataSource);
    if (!owner)
        return;
    // The runs that used the table fall back to the newest table left at or below their number;
    // a run with none left loses its set (recoverable with the table).
    QList<ZData::IDataInfo *> tables;
    owner->GetDataSetList(tables, kAllSets);
    // Walks a copy, since recomputing or deleting a set may change the list of wanted sets.
    const QList<DataSetInfo> wanted = mDataSetInfoList;
    for (const DataSetInfo &info : wanted) {
        if (info.mDataGroup != kRuns ||
            mDependencyDataSetIDMap.value(info.mID).value(index, ZData::NullSetID) != args.GetDataSetID())
            continue;
        const ZData::IDataInfo *best = nullptr;
        // For example, run 5 loses table 4 while tables 1, 3 and 6 remain: 6 is above the run's
        // number and 3 beats 1, so the run moves to table 3. The deleted table is excluded by ID
        // because the list may still hold it.
        for (const ZData::IDataInfo *table : std::as_const(tables))
            if (table->GetDataSetID() != args.GetDataSetID() && table->GetDataGroup() == kUserTables &&
                table->GetDataGroupNumber() <= info.mGroupNumber &&
                (!best || table->GetDataGroupNumber() > best->GetDataGroupNumber()))
                best = table;
        if (best)
            RecomputeDataRunWithNewDependencySet(info.mID, info.mGroupNumber, index, best->GetDataSetID());
        else
            DeleteDataSet(info.mID, args.IsRecoverable(), ZData::DeleteRunReason::Enum(0));
    }
    if (mAlignedUEDDataSetIDs.value(owner->GetDataSourceID()) == args.GetDataSetID()) {
        const ExperimentUID latest = owner->GetLatestDataSetID(kUserTables);
        // The owner may still answer with the table being deleted, which counts as having none.
        if (latest.IsNull() || latest == args.GetDataSetID())
            mAlignedUEDDataSetIDs.remove(owner->GetDataSourceID());
        else
            mAlignedUEDDataSetIDs[owner->GetDataSourceID()] = latest;
    }
}

void ZCalculationMeasurement::NotifyDataSetUndeleted(ZDataAssociation &association,
                                                     ZData::ZDataSetUndeletedEventArgs &args) {
    if (!OnNoticeThread()) {
        const ZDataAssociation *reporter = &association;
        const ExperimentUID id = args.GetDataSetID();
        mNoticeHandOver->Run([this, reporter, id] {
            ZDataAssociation *held = FindAssociation(reporter);
            if (!held)
                return;
            ZData::ZDataSetUndeletedEventArgs copy(id, nullptr);
            NotifyDataSetUndeleted(*held, copy);
        });
        return;
    }
    const int index = AssociationIndex(&association);
    ZData::IDataMeasurement *owner = association.GetMeasurement();
    // Group and number are read from the owner now, since the handed-over copy carries only the
    // ID. A set that is gone again by then ends the notice.
    ZData::IDataInfo *info = owner ? owner->GetDataInfo(args.GetDataSetID()) : nullptr;
    if (!info)
        return;
    const bool transitioned = owner && !owner->DataSetsTrackRuns() &&
                              NonRunTrackedDependencyTransitionedToNDataSets(owner, index, 2);
    // While events are suspended the recovery is queued. Whether this was the step to two tables
    // is decided now and stored with the item, because the count may differ when events resume.
    if (AreEventsSuspended()) {
        AddPendingItemToList(PendingRecover,
                             new ZPendingCreateAndComputeDataSetAction(args.GetDataSetID(), info->GetDataGroup(),
                                                                       info->GetDataGroupNumber(), true, transitioned,
                                                                       false));
        return;
    }
    if (transitioned)
        RevalidateExpression(ZCalculationSupport::ValidationReason::Unknown);
    else
        RecoverDataSetToCompute(args.GetDataSetID(), info->GetDataGroup(), info->GetDataGroupNumber());
}

void ZCalculationMeasurement::NotifyDataSetReplaced(ZDataAssociation &association, ZData::ZDataSetAddedEventArgs &args) {
    const int index = AssociationIndex(&association);
    if (index < 0 || index >= mDependencies.size() || index >= mIdentifiedIndependentDataDependency ||
        !mCalculationExpression)
        return;
    // The expression must hear of the change while mDependencies still holds the old ID, which it
    // is given along with the new one. After that every set is recomputed, as the named set feeds
    // them all.
    mCalculationExpression->DataDependencyDataSetChanged(index, mDependencies[index].dataSource,
                                                         mDependencies[index].dataSet, args.GetDataSetID());
    mDependencies[index].dataSet = args.GetDataSetID();
    RecomputeDataSets();
}

void ZCalculationMeasurement::NotifyDataSetsTrackRunsChanged(ZDataAssociation &,
                                                             ZData::ZDataSetsTrackRunsChangedEventArgs &) {
    RecomputeCalculations(false);
}

// ---- sources deleted and recovered ----

void ZCalculationMeasurement::NotifyDataSourceDeleted(ZDataAssociation &association,
                                                      ZData::ZDataSourceDeletedEventArgs &args) {
    const int index = AssociationIndex(&association);
    if (index < 0)
        return;
    // Comes before the sets are removed below.
    if (index == mRunTrackedDependencyIndex)
        ReleaseDataSetEvents();
    if (index < mAssociationCount) {
        // Asked before anything is released, as the answer decides whether the sets are emptied or
        // removed.
        const bool internal = IsInternalCalculation(index);
        ReleaseAllCalculationProcessingInfo();
        if (internal)
            ClearAllDataSets(true);
        else
            RemoveAllDataSets(false);
        if (ZDataSet *current = GetCurrentDataSet())
            current->SetSecondCollectionFlag(false);
    }
    // A recoverable source keeps its association, which NotifyDataSourceUndeleted needs to find
    // when the source returns.
    if (!args.IsRecoverable()) {
        // A deleted association left in here would never report its end, so mOpenFrames would not
        // become empty and the calculation's frame would stay open.
        mOpenFrames.erase(&association);
        const int position = mDataAssociations.indexOf(&association);
        if (position >= 0)
            mDataAssociations.remove(position);
        // The counted associations stand at the front of the list. With three held and a count of
        // 2, removing position 1 lowers the count to 1, while removing position 2 leaves it at 2.
        if (position >= 0 && position < mAssociationCount)
            --mAssociationCount;
        if (ZData::IDataMeasurement *measurement = association.GetMeasurement())
            mLinkedDataSets.erase(qMakePair(measurement->GetDataSourceID(), association.GetSpecificDataSetID()));
        delete &association; // the association touches nothing of itself after this notice
    }
}

void ZCalculationMeasurement::NotifyDataSourceUndeleted(ZDataAssociation &association,
                                                        ZData::ZDataSourceUndeletedEventArgs &) {
    if (!FindAssociation(&association))
        return;
    // Recomputing waits until every dependency has its source again: if two were deleted, the
    // first return stops here and the second goes on.
    for (const ZExpressionDataDependencyInfo &dependency : std::as_const(mDependencies))
        if (!MeasurementWithID(dependency.dataSource))
            return;
    RecomputeCalculations(false);
}

// ---- frames ----

void ZCalculationMeasurement::NotifyFrameStarted(ZDataAssociation &association, ZDataSet &set) {
    const ZDataAssociation *reporter = &association;
    // Only the ID is kept, because the set may be gone when the work runs on the GUI thread.
    const ExperimentUID id = set.GetDataSetID();
    auto work = [this, reporter, id] {
        if (!FindAssociation(reporter))
            return;
        // Read before the insertion, which would make the test false for the first frame too.
        const bool opened = mOpenFrames.empty();
        mOpenFrames.insert(reporter);
        // One frame of the calculation spans the frames of all its dependencies.
        if (ZDataSet *mine = GetDataSet(id); mine && opened)
            mine->StartDataFrame();
    };
    if (OnNoticeThread())
        work();
    else
        mNoticeHandOver->Run(work);
}

void ZCalculationMeasurement::NotifyFrameEnded(ZDataAssociation &association, ZDataSet &set) {
    const ZDataAssociation *reporter = &association;
    const ExperimentUID id = set.GetDataSetID();
    auto work = [this, reporter, id] {
        if (!FindAssociation(reporter))
            return;
        mOpenFrames.erase(reporter);
        // The frame closes with the last dependency. For A starts, B starts, A ends, B ends, the
        // calculation's set gets one StartDataFrame at the first step and one EndDataFrame at the
        // last.
        if (!mOpenFrames.empty())
            return;
        if (ZDataSet *mine = GetDataSet(id))
            mine->EndDataFrame();
    };
    if (OnNoticeThread())
        work();
    else
        mNoticeHandOver->Run(work);
}
