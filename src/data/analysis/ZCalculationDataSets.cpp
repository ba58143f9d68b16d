// The data sets of a calculated measurement: which ones it holds, how each is stored, created on
// recording and computed through its own bundle and thread. GUI thread only.
#include "data/analysis/ZCalculationMeasurement.h"

#include "data/analysis/ZCalculationThread.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataBundle.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZEvaluationCache.h"
#include "data/storage/ZModelRangeCache.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "calculator/expressions/ICalculationExpression.h"

#include <QDebug>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

using Self = ZCalculationMeasurement;
using Group = ZData::DataParameter::DataGroup::Enum;
using BundleDataDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>;
using BundleUnitDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &>;
using SetDelegate = ZTwoArgDelegate<Self, Self, ZDataSet &, ZData::ZDataChangedEventArgs &>;
using TargetsDelegate =
    ZTwoArgDelegate<Self, Self, ZData::IRepository &, const ZData::ManualSamplingTargetsChangedEventArgs &>;
using TypeDelegate =
    ZTwoArgDelegate<Self, Self, ZData::IDataMeasurement &, ZData::ZIndependentVariableTypeChangedEventArgs &>;

// The group decides how sets are matched below. Sets in kRuns are looked up by run ID and
// NameDataSet leaves their names alone, while sets in kUserTables are matched across measurements
// by their group number.
constexpr Group kRuns = Group(1);
constexpr Group kUserTables = Group(2);
constexpr Group kModel = Group(3);
constexpr Group kUnassociated = Group(10);
constexpr unsigned kBufferType = 1;
constexpr double kResolution = ZData::MaxMeasurementResolution / 10;
constexpr int kPreviewWindowSize = 1;

// Looks the measurement up afresh on each call and yields null when there is no repository, so
// callers test the result before they use it.
ZData::IDataMeasurement *MeasurementOf(const ExperimentUID &id) {
    ZDataRepository *repository = ZDataRepository::Instance();
    return repository ? repository->GetDataMeasurement(id) : nullptr;
}

IBundleDetail *BundleDetail(ZData::IDataBundle *bundle) {
    ZDataRepository *repository = ZDataRepository::Instance();
    return repository && bundle ? repository->GetIBundleDetailInterface(bundle) : nullptr;
}

// A null from BundleDetail passes through the cast as null, so one test by the caller covers a
// missing repository, a null bundle and a bundle of another class.
ZDataBundle *ConcreteBundle(ZData::IDataBundle *bundle) {
    return dynamic_cast<ZDataBundle *>(BundleDetail(bundle));
}

// Serves both columns of a set: the computed values, and the independent values when neither an
// index nor a fixed step can describe them.
std::unique_ptr<IDataStorage> NewBuffer(unsigned count) {
    return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Enum(kBufferType), count, kResolution,
                                                    true, false);
}

// Data group first, then number; stable so that records of one group and number keep their order.
void SortByGroupAndNumber(QList<ZCalculationMeasurement::DataSetInfo> &list) {
    // For example, (group 2, number 1), (group 1, number 2), (group 1, number 1) becomes (1, 1),
    // (1, 2), (2, 1). The merge in PrepareDataSetsForComputation compares in the same way, so the
    // two must be changed together.
    std::stable_sort(list.begin(), list.end(),
                     [](const ZCalculationMeasurement::DataSetInfo &a, const ZCalculationMeasurement::DataSetInfo &b) {
                         if (a.mDataGroup != b.mDataGroup)
                             return unsigned(a.mDataGroup) < unsigned(b.mDataGroup);
                         return a.mGroupNumber < b.mGroupNumber;
                     });
}

} // namespace

// ---- data control ----

void ZCalculationMeasurement::CreateDataSet(const ExperimentUID &id, unsigned groupNumber, Group group,
                                            unsigned storageHint, double value, bool) {
    // The two false arguments leave the set unnamed here. Callers that want a name apply
    // NameDataSet afterwards, once the set has been filled.
    _CreateDataSet(id, groupNumber, group, storageHint, value, false, false);
}

void ZCalculationMeasurement::RemoveDataSet(const ExperimentUID &id) { DeleteEvaluatedDataSetFromList(id, false); }

void ZCalculationMeasurement::RemoveAllDataSets(bool) {
    // Each set is tried once, latest first: a removal that does not happen cannot loop forever.
    QList<ZDataSet *> sets = DataSetsInMapOrder();
    // Descending by group, then by number, so that higher numbers are removed before lower ones.
    std::stable_sort(sets.begin(), sets.end(), [](const ZDataSet *a, const ZDataSet *b) {
        if (a->GetDataGroup() != b->GetDataGroup())
            return unsigned(a->GetDataGroup()) > unsigned(b->GetDataGroup());
        return a->GetDataGroupNumber() > b->GetDataGroupNumber();
    });
    // The IDs are copied out before the first deletion, because the set pointers must not be read
    // once sets begin to leave the list.
    QList<ExperimentUID> ids;
    // The latest set goes to the front and is skipped in the loop below, so it is not listed
    // twice. A null ID means there is no latest set.
    const ExperimentUID latest = GetLatestDataSetID();
    if (!latest.IsNull())
        ids.append(latest);
    for (const ZDataSet *set : std::as_const(sets))
        if (set->GetDataSetID() != latest)
            ids.append(set->GetDataSetID());
    for (const ExperimentUID &id : std::as_const(ids))
        DeleteEvaluatedDataSetFromList(id, false);
    // Dropped last, so that the current set does not point at one that was just removed.
    SetCurrentDataSet(nullptr);
}

// Afterwards the current set is either the kept one or null when that ID was not listed.
// PrepareOneDataSet relies on this to tell whether it has to recover or create the set. The ID is
// taken by value, so it cannot change while sets are being removed.
void ZCalculationMeasurement::RemoveAllDataSetsEx(ExperimentUID keep) {
    SetCurrentDataSet(nullptr);
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, ZData::DataSetFilter::All);
    for (const ExperimentUID &id : std::as_const(ids)) {
        if (id == keep)
            SetCurrentDataSet(GetDataSet(id));
        else
            DeleteEvaluatedDataSetFromList(id, false);
    }
}

// Builds the storage, the set and its subscription, then makes the set current. The bundle for
// this ID should be prepared first: DetermineUsesIntervalStorage reads the step from the
// processing info, and without that entry the independent values go into a plain buffer instead of
// interval storage.
void ZCalculationMeasurement::_CreateDataSet(const ExperimentUID &id, unsigned groupNumber, Group group,
                                             unsigned storageHint, double, bool, bool name) {
    // A run that already has its set under this ID is only selected, which keeps its data and
    // avoids a second set with the same ID.
    if (group == kRuns && mBasedOnUED) {
        if (ZDataSet *existing = GetDataSet(id)) {
            SetCurrentDataSet(existing);
            return;
        }
    }
    std::unique_ptr<IDataStorage> dependent;
    std::unique_ptr<IDataStorage> independent;
    _CreateStorage(id, storageHint, dependent, independent);
    // The constructor takes the independent storage first, whereas _CreateStorage fills the
    // dependent one first. Both have the same pointer type, so the compiler would not notice a
    // swap.
    auto *set = new ZDataSet(id, groupNumber, group, true, mIndependentVariableType, std::move(independent),
                             std::move(dependent), this);
    if (name)
        NameDataSet(set, id, false);
    AddEvaluatedDataSetToList(set);
    // Read before SetCurrentDataSet below replaces it. The former set stops counting as still
    // being filled once a new one takes over.
    ZDataSet *previous = GetCurrentDataSet();
    if (previous && previous != set && previous->GetSecondCollectionFlag())
        previous->SetSecondCollectionFlag(false);
    SetCurrentDataSet(set);
    // A replay may have been set up for this ID before the set existed, so it is started as soon
    // as the set is current.
    if (id == GetReplayDataSetID())
        StartDataReplay(GetReplayDataSetID(), nullptr);
}

// Counterpart of AddEvaluatedDataSetToList and RecoverEvaluatedDataSet. Removals go through here
// so that the subscription made there is dropped. With keep true the set moves to the deleted list
// and can be recovered later.
void ZCalculationMeasurement::DeleteEvaluatedDataSetFromList(const ExperimentUID &id, bool keep) {
    // Unsubscribed while the set can still be found by its ID; after the base class has removed
    // it, this lookup would no longer reach it.
    if (ZDataSet *set = GetDataSet(id))
        set->DataValuesChanged.RemoveDelegate(SetDelegate(this, &Self::OnDataValuesHaveChanged));
    ZDataMeasurement::DeleteDataSetFromList(id, keep);
}

void ZCalculationMeasurement::DeleteDataSet(const ExperimentUID &id, bool keep, ZData::DeleteRunReason::Enum) {
    if (ZDataSet *set = GetDataSet(id)) {
        // Cleared before the removal, so a set that is kept for recovery is kept without values
        // and has to be computed again.
        set->ClearAllData();
        DeleteEvaluatedDataSetFromList(id, keep);
        return;
    }
    // With no live set under this ID there is nothing to clear or unsubscribe, but the base class
    // is still asked to handle the ID.
    ZDataMeasurement::DeleteDataSetFromList(id, keep);
}

ExperimentUID ZCalculationMeasurement::AddSpecialDataSet(Group group, unsigned number, const ExperimentUID &id,
                                                         const QString &name, ZData::IndependentVariableType::Enum type,
                                                         bool readOnly, IDataStorage *independent,
                                                         IDataStorage *dependent, double zeroOffset) {
    const ExperimentUID added = ZDataMeasurement::AddSpecialDataSet(group, number, id, name, type, readOnly,
                                                                    independent, dependent, zeroOffset);
    // Marked as stored so that IsDataSetEvaluated answers false for it. The merge in
    // PrepareDataSetsForComputation then does not note it for removal when the calculation no
    // longer wants a set in its place.
    if (!added.IsNull() && ZData::DataParameter::DataGroup::IsSnapshotData(group))
        mCalcDataTypes[added] = Stored;
    return added;
}

void ZCalculationMeasurement::CreatePredictionDataSet(ExperimentUID &id, const QString &name, unsigned number,
                                                      ZData::IndependentVariableType::Enum type) {
    // The base class may change the ID through the reference, so the mark below uses the value it
    // holds after the call. A null ID means there is no set to mark.
    ZDataMeasurement::CreatePredictionDataSet(id, name, number, type);
    if (!id.IsNull())
        mCalcDataTypes[id] = Prediction;
}

// ---- recording ----

void ZCalculationMeasurement::StartCollectingData(const ExperimentUID &id, Group group, unsigned number,
                                                  ZData::RecordingMode::Enum mode, double countdown, bool useCountdown,
                                                  double stopTime, bool live) {
    // StopCollectingData has the same guard, so a calculation whose sets do not follow runs
    // neither adds nor removes the targets subscription.
    if (!DataSetsTrackRuns())
        return;
    ZDataMeasurement::StartCollectingData(id, group, number, mode, countdown, useCountdown, stopTime, live);
    // Held for the length of the recording; StopCollectingData removes it with a delegate built
    // from the same object and method.
    if (ZData::IRepository *repository = ZDataRepository::Instance())
        repository->ManualSamplingTargetsChangedEvent.AddDelegate(
            TargetsDelegate(this, &Self::OnManualSamplingTargetsChanged));
    // With events flowing, the set is computed at once. While they are suspended the same
    // arguments are queued instead, and NotifyPendingAction later passes them to
    // StartComputingDataSet.
    if (!AreEventsSuspended()) {
        StartComputingDataSet(id, group, number, live);
        return;
    }
    AddPendingItemToList(PendingCreateAndCompute,
                         new ZPendingCreateAndComputeDataSetAction(id, group, number, false, false, live));
}

void ZCalculationMeasurement::StartKeepingData(double, double, ZData::RecordingMode::Enum mode, double) {
    // The requested mode is taken over only from this one mode; in the others the call changes
    // nothing.
    if (GetRecordingMode() == ZData::RecordingMode::Enum(4))
        SetRecordingMode(mode);
}

void ZCalculationMeasurement::StopCollectingData(double stopTime) {
    if (!DataSetsTrackRuns())
        return;
    // The first collection flag was set by StartComputingDataSet for a live recording. It is
    // cleared before the base class ends the recording, so ShouldProcessImmediately answers false
    // from here on.
    if (ZDataSet *current = GetCurrentDataSet()) {
        current->SetFirstCollectionFlag(false);
        current->StopDoubleBuffering();
    }
    if (ZData::IRepository *repository = ZDataRepository::Instance())
        repository->ManualSamplingTargetsChangedEvent.RemoveDelegate(
            TargetsDelegate(this, &Self::OnManualSamplingTargetsChanged));
    ZDataMeasurement::StopCollectingData(stopTime);
}

void ZCalculationMeasurement::StartCollectingRemoteData(const ExperimentUID &id, Group group, unsigned number,
                                                        ZData::RecordingMode::Enum mode) {
    // A remote recording has no countdown and no stop time here and counts as live, so its set
    // gets the first collection flag if there are sensor dependencies.
    StartCollectingData(id, group, number, mode, 0.0, false, 0.0, true);
}

// The largest finite double stands for a stop time with no practical limit.
void ZCalculationMeasurement::StopCollectinRemoteData() { StopCollectingData(DBL_MAX); }

// ---- computing one set ----

bool ZCalculationMeasurement::CanComputeDataSet(const ExperimentUID &id, Group group, unsigned groupNumber,
                                                int &awaited, ExperimentUID &computeID) {
    // There are three outcomes. True means the set can be computed now, under computeID. False
    // with awaited above zero means that dependency sets are still to come, and
    // StartComputingDataSet remembers the request. False with awaited at zero means it cannot be
    // computed as things stand. Both outputs are set first so that an early return leaves them
    // defined.
    awaited = 0;
    computeID = id;
    if (mDependencies.isEmpty() || !mCalculationExpression || !mCalculationExpression->IsExpressionValid(true))
        return false;
    // When every dependency names its own run, the result does not vary with the recorded run, so
    // one set is enough and a further one is refused. When only some name a run, those named sets
    // have to exist.
    if (mCalculationExpression->SomeDependenciesHaveSpecifiedRuns()) {
        if (mCalculationExpression->AllDependenciesHaveSpecifiedRuns() && GetNumberOfDataSets(ZData::DataSetFilter::All) > 0)
            return false;
        if (!SpecifiedMeasurementDataSetsExist())
            return false;
    }
    // An entry in the dependency map already says which sets belong together, so it is tried
    // before the dependencies are examined one by one.
    if (CanComputeDataSetViaDependencyMap(id, awaited, computeID))
        return true;
    // The map query may have counted missing sets and changed the ID before it failed. Both are
    // reset so that the loop below counts from zero.
    awaited = 0;
    computeID = id;
    bool runMatched = false;
    // Each dependency is settled by the first rule that fits: a set named in the expression, a set
    // fixed for this calculation, a set with the run's own ID, and last a user table with the
    // run's number. A missing fixed set ends the attempt, whereas a missing run or table is
    // counted as awaited.
    for (int i = 0; i < mDependencies.size(); ++i) {
        const ZExpressionDataDependencyInfo &dependency = mDependencies[i];
        ZData::IDataMeasurement *measurement = MeasurementOf(dependency.dataSource);
        if (!measurement)
            return false;
        const ExperimentUID own = mDependencyDataSetIDs.value(i, ZData::NullSetID);
        if (dependency.dataSet != ZData::NullSetID) {
            if (!measurement->GetDataInfo(dependency.dataSet))
                return false;
        } else if (own != ZData::NullSetID) {
            if (!measurement->GetDataInfo(own))
                return false;
        } else if (measurement->GetDataInfo(id)) {
            // At least one dependency holds data under the run's own ID. Only then is a map entry
            // built below.
            runMatched = true;
        } else if (!mAligningNonRunTrackedUED && !mRunAlignedNonRunTrackedUED) {
            // Without table alignment nothing can stand in for the run, so the dependency has to
            // deliver a set with the same ID.
            ++awaited;
        } else if (!measurement->GetDataInfo(kUserTables, groupNumber)) {
            if (mRunAlignedNonRunTrackedUED) {
                const ExperimentUID latest = mAlignedUEDDataSetIDs.value(dependency.dataSource, ZData::NullSetID);
                const ZData::IDataInfo *info = latest.IsNull() ? nullptr : measurement->GetDataInfo(latest);
                // An earlier table can serve a later run. With the recorded latest table at number
                // 3, run 5 is not held up, because 3 is below 5. With the latest at number 6 and
                // no table 5, the run waits.
                if (!info || info->GetDataGroupNumber() >= groupNumber)
                    ++awaited;
            } else {
                ++awaited;
            }
        }
    }
    if (awaited > 0)
        return false;
    // Number 0 cannot be paired with a table of the same number, so no map entry is made for it.
    if (groupNumber != 0 && runMatched) {
        if (mRunAlignedNonRunTrackedUED) {
            // The entry is keyed by the run itself, so computeID stays equal to the run's ID. The
            // run joins the wanted list only if each dependency could be given a set.
            if (group == kRuns && ConstructNewDependencyDataSetIDMapEntryWithRuns(id, kUserTables, groupNumber)) {
                mDataSetInfoList.append(DataSetInfo{id, kRuns, groupNumber});
                computeID = id;
            }
        } else if (mAligningNonRunTrackedUED) {
            // Here the result set has an identity of its own, so computeID can differ from the ID
            // passed in.
            computeID = ConstructNewDependencyDataSetIDMapEntry(kUserTables, groupNumber);
        }
    }
    return true;
}

// Collects one set ID per dependency, in the order of mDependencies, and files the list under the
// ID of the result set. PrepareCalculationDataBundle later reads the list by position, so no
// position may be skipped.
ExperimentUID ZCalculationMeasurement::ConstructNewDependencyDataSetIDMapEntry(Group group, unsigned groupNumber) {
    QList<ExperimentUID> list;
    for (int i = 0; i < mDependencies.size(); ++i) {
        const ZExpressionDataDependencyInfo &dependency = mDependencies[i];
        if (dependency.dataSet != ZData::NullSetID) {
            list.append(dependency.dataSet);
            continue;
        }
        const ExperimentUID own = mDependencyDataSetIDs.value(i, ZData::NullSetID);
        if (own != ZData::NullSetID) {
            list.append(own);
            continue;
        }
        ZData::IDataMeasurement *measurement = MeasurementOf(dependency.dataSource);
        const ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(group, groupNumber) : nullptr;
        if (!info)
            break;
        list.append(info->GetDataSetID());
    }
    // The loop stops at the first dependency without a matching table. The list is then too short,
    // nothing is stored and the null ID reports it.
    if (list.size() != mDependencies.size() || list.isEmpty())
        return ZData::NullSetID;
    ExperimentUID id;
    // The result set for this group and number keeps its identity: first the live set is asked,
    // then the deleted one, and only then is a new ID drawn. Recomputing table 3 therefore refills
    // or recovers the former set 3 instead of adding another.
    if (const ZDataSet *own = GetDataSet(group, groupNumber))
        id = own->GetDataSetID();
    else if (const ZData::IDataInfo *deleted = GetDeletedDataInfo(group, groupNumber))
        id = deleted->GetDataSetID();
    else
        id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    mDependencyDataSetIDMap[id] = list;
    return id;
}

// The order matters. The bundle is prepared first because the new set's storage depends on its
// step, the set is created next, and the bundle is completed last because it needs a set to fill.
// The result is true in each case, so it does not tell whether anything was computed.
bool ZCalculationMeasurement::StartComputingDataSet(const ExperimentUID &id, Group group, unsigned groupNumber,
                                                    bool live) {
    ExperimentUID computeID;
    if (CanComputeDataSet(id, group, groupNumber, mAwaitedDependencyDataSets, computeID)) {
        // The run already has its set, so it only becomes current; no new bundle is made for it.
        if (group == kRuns && mBasedOnUED && GetDataSet(id)) {
            SetCurrentDataSet(GetDataSet(id));
        } else if (PrepareCalculationDataBundle(id, groupNumber, false, mReferencedByCalculation)) {
            CreateDataSet(id, groupNumber, group, 0, 1.0, true);
            ZDataSet *current = GetCurrentDataSet();
            // Flagged before the bundle reports, so that the thread knows more rows are coming.
            ZDataRepository *repository = ZDataRepository::Instance();
            // Applies only while the repository is recording and the calculation depends on
            // sensors. In other cases the second flag is still set by
            // CompleteCalculationDataBundle.
            if (mHasSensorDependencies && current && repository &&
                repository->GetRecordingMode() != ZData::RecordingMode::Enum(0)) {
                if (live)
                    current->SetFirstCollectionFlag(true);
                else
                    current->SetSecondCollectionFlag(true);
            }
            CompleteCalculationDataBundle(GetDataBundle(id), id);
        }
    } else if (mAwaitedDependencyDataSets > 0) {
        // One request is remembered at a time: a later one that has to wait overwrites these three
        // fields.
        mDeferredDataSetID = id;
        mDeferredDataGroup = group;
        mDeferredGroupNumber = groupNumber;
    }
    return true;
}

void ZCalculationMeasurement::RecoverDataSetToCompute(const ExperimentUID &id, Group group, unsigned groupNumber) {
    // What came back may be a user table used by runs rather than a result set. A valid index
    // names the dependency it belongs to, and the runs aligned with it are updated instead. A
    // negative index falls through to the ordinary path.
    if (group == kUserTables && mRunAlignedNonRunTrackedUED) {
        int index = -1;
        const unsigned number = GetGroupNumberFromDataSet(id, index);
        if (index >= 0) {
            HandleRunAlignedNonRunTrackedUEDDataSetRecovered(index, id, number);
            return;
        }
    }
    // A local counter is used, so that a recovery does not disturb mAwaitedDependencyDataSets,
    // which belongs to the recording in progress.
    int awaited = 0;
    ExperimentUID computeID;
    // A live set under the computed ID means there is nothing to recover.
    if (!CanComputeDataSet(id, group, groupNumber, awaited, computeID) || GetDataSet(computeID))
        return;
    // Despite its name, count receives how many dependencies name this set, and expected receives
    // how many of those sets exist. If two dependencies name it and one is back, 2 differs from 1
    // and the recovery waits.
    int count = 0;
    int expected = 0;
    // A run whose dependency sets are named in the map and not all back waits for the rest.
    if (SpecifiedDataSetDependencyExists(computeID, count, expected) && count != expected)
        return;
    // The same sequence as for a new run, except that the set comes back from the deleted list:
    // prepare the bundle, recover the set, then complete the bundle into it.
    if (PrepareCalculationDataBundle(computeID, false, ShouldProcessImmediately(computeID))) {
        RecoverEvaluatedDataSet(computeID);
        CompleteCalculationDataBundle(GetDataBundle(computeID), computeID);
    }
}

// Short form for callers without a group number. In this overload the second argument is the
// completion flag, whereas in the longer one it is the number, so a dropped argument can still
// compile with another meaning.
bool ZCalculationMeasurement::PrepareCalculationDataBundle(const ExperimentUID &id, bool complete,
                                                           bool synchronousThread) {
    unsigned number = 0;
    // The number is needed only to search for an aligned table, so it stays 0 in the other modes,
    // where the longer overload does not read it.
    if (mAligningNonRunTrackedUED) {
        int index = -1;
        number = GetGroupNumberFromDataSet(id, index);
    }
    return PrepareCalculationDataBundle(id, number, complete, synchronousThread);
}

// Builds the bundle with one input per dependency, starts its thread object and files both in
// mProcessingInfo under the set's ID. Unless complete is true, the bundle is left paused and
// CompleteCalculationDataBundle has to follow. On false no new entry remains.
bool ZCalculationMeasurement::PrepareCalculationDataBundle(const ExperimentUID &id, unsigned groupNumber,
                                                           bool complete, bool synchronousThread) {
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return false;
    ZData::IDataBundle *created = repository->CreateDataBundlenD(this);
    auto *bundle = dynamic_cast<ZData::IDataBundlenD *>(created);
    // A bundle of an unsuitable type still has to be handed back to the repository that created
    // it. The old bundle for this ID has not been touched at this point.
    if (!bundle) {
        if (created)
            repository->ReleaseBundleInterface(created);
        return false;
    }
    // A set computed again gets a fresh bundle and thread; the old ones go first.
    ReleaseCalculationProcessingInfo(id);
    ZDataBundle *concrete = ConcreteBundle(bundle);
    bool followsRuns = false;
    // The preview settings exist only on the concrete class; a bundle of another class goes
    // without them.
    if (concrete) {
        const bool ued = CalculationBasedOnUED(true, true, followsRuns);
        concrete->SetUsePreviewAdapters(ued);
        if (ued)
            concrete->SetPreviewLength(kPreviewWindowSize);
    }
    const ZDataToken timeToken = repository->GetTimeDataToken();
    bundle->DisableBundleStatistics();
    bundle->SetAlignmentOption(1);
    // In timer mode rows are paired by position rather than by the configured alignment.
    bundle->SetAlignmentMode(mTimerMode ? ZData::ZAlignmentMode::Index : mAlignmentMode);
    bundle->SetGenericTokenMode(0);
    if (concrete)
        concrete->SetDataAccessDuringReplay(true);
    // Paused and batched while the inputs are added, so that no rows are aligned from a bundle
    // that has only some of its inputs.
    bundle->PauseAlignment();
    bundle->BeginBatchAdd();

    // Remembers which set the run-tracked dependency was given, so that the time input added after
    // the loop reads the same one.
    ExperimentUID runTrackedSet = ZData::NullSetID;
    for (int i = 0; i < mDependencies.size(); ++i) {
        ZExpressionDataDependencyInfo &dependency = mDependencies[i];
        ExperimentUID chosen = ZData::NullSetID;
        const ExperimentUID own = mDependencyDataSetIDs.value(i, ZData::NullSetID);
        const auto mapped = mDependencyDataSetIDMap.constFind(id);
        // The set is chosen by falling priority: the one named in the expression, the one fixed
        // for this calculation, the map entry or an aligned table, and finally a set with the same
        // ID as the result.
        if (dependency.dataSet != ZData::NullSetID) {
            chosen = dependency.dataSet;
        } else if (own != ZData::NullSetID) {
            chosen = own;
        } else {
            if (mAligningNonRunTrackedUED) {
                // The map entry is preferred, because it was built for this result set. The search
                // by group number is used when there is no entry or when it is too short for this
                // position.
                if (mapped != mDependencyDataSetIDMap.constEnd() && i < mapped->size())
                    chosen = mapped->at(i);
                else
                    FindCorrespondingUEDDataSetID(dependency.dataSource, id, groupNumber, true, i, chosen);
            }
            if (chosen == ZData::NullSetID && mRunAlignedNonRunTrackedUED) {
                // Without a map entry the run's own ID is used, which fits the dependencies that
                // follow runs.
                chosen = mapped != mDependencyDataSetIDMap.constEnd() && i < mapped->size() ? mapped->at(i) : id;
            }
            // The ordinary case: a calculated set shares its ID with the run it was computed from.
            if (chosen == ZData::NullSetID)
                chosen = id;
        }
        if (i == mRunTrackedDependencyIndex && chosen != ZData::NullSetID)
            runTrackedSet = chosen;
        const unsigned input = bundle->AddDataInput(repository->GetDataToken(dependency.dataSource, chosen));
        // Stored back into the dependency, which is why the loop takes it by non-const reference.
        // It ties the dependency to its input in this bundle and is overwritten each time a bundle
        // is prepared.
        dependency.inputIndex = int(input);
        bundle->LockInputDataSetTracking(input);
        if (dependency.baseUnit != ZData::UnitType::None && concrete)
            concrete->SetUnitForInput(input, dependency.baseUnit);
        bundle->GetDataTokenForInput(input);
        // Time is associated with the chosen set directly. Another calculation is watched instead,
        // since a change of its independent variable type matters here. This measurement itself is
        // left out, so it does not subscribe to its own event.
        if (dependency.dataSource == timeToken.GetDataSourceID()) {
            AddDataAssociation(dependency.dataSource, chosen);
        } else if (ZData::IDataMeasurement *measurement = MeasurementOf(dependency.dataSource)) {
            if (measurement->GetDataSourceType() == ZData::DataSourceType::Calculation && measurement != this)
                measurement->IndependentVariableTypeChangedEvent.AddDelegate(
                    TypeDelegate(this, &Self::OnMeasurementIndependentVariableTypeChanged));
        }
    }
    // The expression uses the independent values themselves, so time becomes one more input. It is
    // added after the dependencies, which leaves their input indices unchanged, and it is
    // connected to the set that the run-tracked dependency uses.
    if (mIdentifiedIndependentDataDependency != -1) {
        const unsigned input = bundle->AddDataInput(timeToken);
        mIndependentDataDependencyIndex = int(input);
        bundle->ChangeInputDataConnection(input, runTrackedSet);
        bundle->LockInputDataSetTracking(input);
        bundle->GetDataTokenForInput(input);
        AddDataAssociation(timeToken.GetDataSourceID(), runTrackedSet);
    }
    bundle->EndBatchAdd();

    CalculationProcessingInfo info;
    info.bundle = bundle;
    info.thread = new ZCalculationThread(QString(), synchronousThread, this);
    mProcessingInfo.insert(id, info);
    // The insert copied info into the map, so the remaining fields are written to the stored
    // entry; changes to the local copy would be lost.
    mProcessingInfo[id].naturalIndependentVariableType = DetermineNaturalIndependentVariableType(id);
    if (IBundleDetail *detail = BundleDetail(bundle))
        mProcessingInfo[id].aligningSampleRate = detail->GetAligningSampleRate();
    // Subscribed only after the map holds the entry, so that GetDataBundle already finds the
    // bundle when it reports. ReleaseCalculationDataBundle removes both subscriptions.
    bundle->BundleDataChanged.AddDelegate(BundleDataDelegate(this, &Self::OnBundleDataChanged));
    bundle->BaseUnitChanged.AddDelegate(BundleUnitDelegate(this, &Self::OnInputBaseUnitChanged));
    // For callers whose set already exists, such as ConstructFiniteDataSet: preparing and
    // completing happen in one call.
    if (complete) {
        ZDataSet *set = GetDataSet(id);
        if (!set) {
            // Nothing to fill: the bundle and thread go with their subscriptions.
            ReleaseCalculationProcessingInfo(id);
            return false;
        }
        bundle->ResumeAlignment(true);
        set->SetSecondCollectionFlag(true);
        bundle->CompleteAlignment();
    }
    return true;
}

// Second half of the work begun by PrepareCalculationDataBundle. It needs both the bundle and a
// live set. GetDataBundle yields null for an unknown ID, so callers may pass its result on
// unchecked.
bool ZCalculationMeasurement::CompleteCalculationDataBundle(ZData::IDataBundlenD *bundle, const ExperimentUID &id) {
    ZDataSet *set = GetDataSet(id);
    if (!bundle || !set)
        return false;
    bundle->ResumeAlignment(true);
    // Set before the alignment is completed, so that the set is already marked as being filled
    // when rows are reported.
    set->SetSecondCollectionFlag(true);
    bundle->CompleteAlignment();
    // A bundle with no rows reports none and no thread would ever clear the flag.
    const auto it = mProcessingInfo.constFind(id);
    // The flag is cleared here only if there are no rows and the thread is idle. If the loop is
    // running, the flag is left to the thread.
    if (bundle->GetAlignedDataSize() == 0 && it != mProcessingInfo.constEnd() && it->thread &&
        !it->thread->IsLoopRunning())
        set->SetSecondCollectionFlag(false);
    return true;
}

// Decides whether the thread works synchronously. That is the case only when other calculations
// refer to this one and the set in question is the current one in a live recording, as its first
// collection flag shows.
bool ZCalculationMeasurement::ShouldProcessImmediately(const ExperimentUID &id) const {
    const ZDataSet *current = GetCurrentDataSet();
    return mReferencedByCalculation && mDataSetsTrackRuns && current && current->GetFirstCollectionFlag() &&
           current->GetDataSetID() == id;
}

// An unknown ID gives null. The pointer remains tied to the processing info and must not be kept
// beyond the release of that entry.
ZData::IDataBundlenD *ZCalculationMeasurement::GetDataBundle(const ExperimentUID &id) const {
    const auto it = mProcessingInfo.constFind(id);
    return it == mProcessingInfo.constEnd() ? nullptr : it->bundle;
}

// Undoes PrepareCalculationDataBundle. The bundle is paused first so that it stops aligning, then
// the subscriptions go, and it is returned to the repository last, because the steps before still
// read it.
void ZCalculationMeasurement::ReleaseCalculationDataBundle(ZData::IDataBundlenD *bundle, const ExperimentUID &id) {
    if (!bundle)
        return;
    bundle->PauseAlignment();
    ZDataSet *current = GetCurrentDataSet();
    // Once the bundle is gone no more rows can arrive, so the current set must not go on waiting
    // for them.
    if (current && current->GetDataSetID() == id)
        current->SetSecondCollectionFlag(false);
    bundle->BundleDataChanged.RemoveDelegate(BundleDataDelegate(this, &Self::OnBundleDataChanged));
    bundle->BaseUnitChanged.RemoveDelegate(BundleUnitDelegate(this, &Self::OnInputBaseUnitChanged));
    if (ZDataBundle *concrete = ConcreteBundle(bundle)) {
        // The inputs lead back to the calculations that were subscribed to while the inputs were
        // added. This measurement was left out there and is left out here as well.
        for (unsigned i = 0; i < bundle->GetNumberOfInputs(); ++i) {
            auto *calculation = dynamic_cast<ZData::IDataMeasurement *>(concrete->GetCalculationMeasurementAccess(i));
            if (calculation && calculation != static_cast<ZData::IDataMeasurement *>(this))
                calculation->IndependentVariableTypeChangedEvent.RemoveDelegate(
                    TypeDelegate(this, &Self::OnMeasurementIndependentVariableTypeChanged));
        }
    }
    if (ZDataRepository *repository = ZDataRepository::Instance())
        repository->ReleaseBundleInterface(bundle);
}

// Takes the calculation back to a state without dependencies. The processing info is released
// first, while the dependencies are still there. The two flags let a caller keep the set
// subscriptions or the data associations.
void ZCalculationMeasurement::ReleaseAllCalculationProcessingInfoAndDependencies(bool removeAssociations,
                                                                                 bool keepDataSetEvents) {
    ReleaseAllCalculationProcessingInfo();
    if (!keepDataSetEvents)
        ReleaseDataSetEvents();
    UnreferenceSensorMeasurementDependencies();
    // The expression is told while both indices are still valid; the first is reset to -1 further
    // down.
    if (mIdentifiedIndependentDataDependency != -1 && mCalculationExpression) {
        ZDataRepository *repository = ZDataRepository::Instance();
        const ExperimentUID time = repository ? repository->GetTimeDataToken().GetDataSourceID() : ZData::NullDataSourceID;
        mCalculationExpression->ClearIndependentDataDependency(mIdentifiedIndependentDataDependency, time,
                                                    unsigned(mIndependentDataDependencyIndex));
    }
    // These containers are keyed or ordered by the same dependencies, so they are emptied
    // together. An entry left behind would be read against the positions of a new expression.
    mDependencies.clear();
    mDependencyDataSetIDMap.clear();
    mDependencyDataSetIDs.clear();
    mDataSetInfoList.clear();
    mAlignedUEDDataSetIDs.clear();
    mIdentifiedIndependentDataDependency = -1;
    if (removeAssociations)
        RemoveAllDataAssociations();
}

// Covers the live sets only. Sets in the deleted list lost their subscription when they were
// removed.
void ZCalculationMeasurement::ReleaseDataSetEvents() {
    for (ZDataSet *set : DataSetsInMapOrder())
        set->DataValuesChanged.RemoveDelegate(SetDelegate(this, &Self::OnDataValuesHaveChanged));
}

bool ZCalculationMeasurement::PendingActionItemsAreEqual(const ZPendingActionItem *a,
                                                         const ZPendingActionItem *b) const {
    // A null item equals nothing, not even another null.
    if (!a || !b || a->mKind != b->mKind)
        return false;
    if (a->mKind != PendingRecover && a->mKind != PendingCreateAndCompute)
        return ZDataMeasurement::PendingActionItemsAreEqual(a, b);
    const auto *x = dynamic_cast<const ZPendingCreateAndComputeDataSetAction *>(a->mArgs.get());
    const auto *y = dynamic_cast<const ZPendingCreateAndComputeDataSetAction *>(b->mArgs.get());
    // Two queued requests are the same if they concern the same set and agree on being a recovery.
    // Group, number and live flag are not compared, so a create request for the same ID with
    // number 3 or number 4 counts as equal.
    return x && y && x->mID == y->mID && x->mRecovery == y->mRecovery;
}

// Carries out what was queued while events were suspended. Items without arguments of the expected
// type, and kinds not listed here, are ignored.
void ZCalculationMeasurement::NotifyPendingAction(ZPendingActionItem *item) {
    if (!item)
        return;
    const auto *action = dynamic_cast<const ZPendingCreateAndComputeDataSetAction *>(item->mArgs.get());
    if (!action)
        return;
    switch (item->mKind) {
    case PendingCreateAndCompute:
        StartComputingDataSet(action->mID, action->mDataGroup, action->mGroupNumber, action->mLive);
        break;
    case PendingRecover:
        // Revalidating takes the place of recovering this single set; without an expression the
        // recovery runs after all.
        if (action->mRevalidate && mCalculationExpression)
            mCalculationExpression->RevalidateExpression(ZCalculationSupport::ValidationReason::Enum(0));
        else
            RecoverDataSetToCompute(action->mID, action->mDataGroup, action->mGroupNumber);
        break;
    default:
        break;
    }
}

// ---- handlers ----

void ZCalculationMeasurement::OnManualSamplingTargetsChanged(ZData::IRepository &,
                                                             const ZData::ManualSamplingTargetsChangedEventArgs &) {
    // Only the change is noted; nothing is recomputed from here.
    mManualSamplingTargetsChanged = true;
}

// ---- which sets the calculation holds ----

void ZCalculationMeasurement::GetDataSetInfoList(QList<DataSetInfo> &list) const {
    // Lists the ordinary sets in the order the base class returns them. Callers that compare by
    // number have to sort the result themselves.
    list.clear();
    QList<ZData::IDataInfo *> infos;
    GetDataSetList(infos, ZData::DataSetFilter::Ordinary);
    for (const ZData::IDataInfo *info : std::as_const(infos))
        list.append(DataSetInfo{info->GetDataSetID(), info->GetDataGroup(), info->GetDataGroupNumber()});
}

// Dependencies without a named set are passed over, so the answer is true when none names one.
bool ZCalculationMeasurement::SpecifiedMeasurementDataSetsExist() const {
    for (const ZExpressionDataDependencyInfo &dependency : mDependencies) {
        if (dependency.dataSet == ZData::NullSetID)
            continue;
        ZData::IDataMeasurement *measurement = MeasurementOf(dependency.dataSource);
        if (!measurement || !measurement->GetDataInfo(dependency.dataSet))
            return false;
    }
    return true;
}

// Unlike the expression's own test, this also counts sets fixed through mDependencyDataSetIDs. It
// is true for an empty list, so callers rule that case out first.
bool ZCalculationMeasurement::AllDependenciesEffectivelyHaveSpecifiedRuns() const {
    for (int i = 0; i < mDependencies.size(); ++i)
        if (mDependencies[i].dataSet == ZData::NullSetID && mDependencyDataSetIDs.value(i, ZData::NullSetID).IsNull())
            return false;
    return true;
}

// Finds the first dependency that is not tied to a fixed set and whose measurement follows runs.
// The result is -1 when there is none.
int ZCalculationMeasurement::FindRunTrackedDependencyIndex() const {
    for (int i = 0; i < mDependencies.size(); ++i) {
        if (mDependencies[i].dataSet != ZData::NullSetID || !mDependencyDataSetIDs.value(i, ZData::NullSetID).IsNull())
            continue;
        ZData::IDataMeasurement *measurement = MeasurementOf(mDependencies[i].dataSource);
        if (measurement && measurement->DataSetsTrackRuns())
            return i;
    }
    return -1;
}

// Accepts a dependency for being free of a fixed set alone, without asking whether its measurement
// exists.
int ZCalculationMeasurement::FindNonSingleSetDependencyIndex() const {
    for (int i = 0; i < mDependencies.size(); ++i)
        if (mDependencies[i].dataSet == ZData::NullSetID && mDependencyDataSetIDs.value(i, ZData::NullSetID).IsNull())
            return i;
    return -1;
}

// Starts with the runs of the dependency at index and keeps those that the other run-tracking
// dependencies hold too. With runs 1, 2, 3 in the first and 2, 3, 4 in the second, 2 and 3 remain
// and the result is 2. A bad index gives 0 and an empty list.
int ZCalculationMeasurement::FindCommonRuns(int index, QList<ExperimentUID> &runs) const {
    runs.clear();
    if (index < 0 || index >= mDependencies.size())
        return 0;
    ZData::IDataMeasurement *first = MeasurementOf(mDependencies[index].dataSource);
    if (!first || !first->DataSetsTrackRuns())
        return 0;
    QList<ExperimentUID> own;
    first->GetDataSetIDList(own, ZData::DataSetFilter::Ordinary);
    // A run listed twice is wanted once.
    for (const ExperimentUID &id : std::as_const(own))
        if (!runs.contains(id))
            runs.append(id);
    for (int i = 0; i < mDependencies.size(); ++i) {
        // A dependency with a fixed set contributes the same data to each run and so does not
        // limit the choice.
        if (i == index || mDependencies[i].dataSet != ZData::NullSetID ||
            !mDependencyDataSetIDs.value(i, ZData::NullSetID).IsNull())
            continue;
        ZData::IDataMeasurement *measurement = MeasurementOf(mDependencies[i].dataSource);
        // Without its measurement a dependency cannot supply a run, so no run is common.
        if (!measurement) {
            runs.clear();
            break;
        }
        // Tables carry IDs of their own and would empty the intersection, so they are left out.
        if (!measurement->DataSetsTrackRuns())
            continue;
        QList<ZData::IDataInfo *> infos;
        measurement->GetDataSetList(infos, ZData::DataSetFilter::Ordinary);
        QList<ExperimentUID> common;
        for (const ZData::IDataInfo *info : std::as_const(infos)) {
            const ExperimentUID id = info->GetDataSetID();
            if (runs.contains(id) && !common.contains(id))
                common.append(id);
        }
        runs = common;
    }
    return runs.size();
}

// Reuses the set of the unassociated group if there is one, so that a recomputation refills it.
// Otherwise only a new ID is drawn and the set has still to be created.
void ZCalculationMeasurement::GetUnassociatedDataSetID(ExperimentUID &out) const {
    const QList<ZDataSet *> sets = DataSetsInMapOrder();
    for (const ZDataSet *set : sets) {
        if (set->GetDataGroup() == kUnassociated) {
            out = set->GetDataSetID();
            return;
        }
    }
    out = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

// Works out which result sets should exist and appends them to mDataSetInfoList, which
// PrepareDataSetsForComputation then compares with the sets at hand. It does not clear the list,
// so entries already there remain.
void ZCalculationMeasurement::IdentifyOldDataSetsToCompute(bool keepSingleDataSet) {
    if (mDependencies.isEmpty() || !mCalculationExpression)
        return;
    if (mCalculationExpression->SomeDependenciesHaveSpecifiedRuns() && !SpecifiedMeasurementDataSetsExist())
        return;
    // One result set for each set of the source, with the same ID, group and number. Repeated IDs
    // are taken once.
    auto mirror = [this](int index) {
        if (index < 0 || index >= mDependencies.size())
            return;
        ZData::IDataMeasurement *measurement = MeasurementOf(mDependencies[index].dataSource);
        if (!measurement)
            return;
        QList<ExperimentUID> ids;
        measurement->GetDataSetIDList(ids, ZData::DataSetFilter::Ordinary);
        QList<ExperimentUID> seen;
        for (const ExperimentUID &id : std::as_const(ids)) {
            const ZData::IDataInfo *info = measurement->GetDataInfo(id);
            if (!info || seen.contains(id))
                continue;
            seen.append(id);
            mDataSetInfoList.append(DataSetInfo{id, info->GetDataGroup(), info->GetDataGroupNumber()});
        }
    };
    // Nothing varies with a run, so a single result set is wanted, with number 1. It keeps the ID
    // of the one existing set if asked to, and otherwise uses the unassociated one.
    if (mCalculationExpression->AllDependenciesHaveSpecifiedRuns() || AllDependenciesEffectivelyHaveSpecifiedRuns()) {
        ExperimentUID id;
        QList<ExperimentUID> own;
        GetDataSetIDList(own, ZData::DataSetFilter::Ordinary);
        if (keepSingleDataSet && own.size() == 1)
            id = own.first();
        else
            GetUnassociatedDataSetID(id);
        mDataSetInfoList.append(DataSetInfo{id, GetDataGroup(), 1});
        return;
    }
    // With a single dependency the result follows that measurement directly, and no runs need to
    // be matched.
    if (mDependencies.size() == 1) {
        if (mAligningNonRunTrackedUED && mRunTrackedDependencyIndex == 0)
            ConstructDataSetInfoAndDependencyDataSetIDMapForNRTUED(0);
        else
            mirror(0);
        return;
    }
    // With several dependencies that follow runs, only runs that they share can be computed. The
    // recorded index is preferred, and the first dependency is the last resort.
    if (mDataSetsTrackRuns) {
        int index = mRunTrackedDependencyIndex != -1 ? mRunTrackedDependencyIndex : FindRunTrackedDependencyIndex();
        if (index == -1)
            index = 0;
        if (mRunAlignedNonRunTrackedUED) {
            ConstructDataSetInfoAndDependencyDataSetIDMapForRunsAndNRTUED(mRunTrackedDependencyIndex);
            return;
        }
        QList<ExperimentUID> runs;
        if (FindCommonRuns(index, runs) > 0) {
            ZData::IDataMeasurement *measurement = MeasurementOf(mDependencies[index].dataSource);
            for (const ExperimentUID &id : std::as_const(runs)) {
                const ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(id) : nullptr;
                if (info)
                    mDataSetInfoList.append(DataSetInfo{id, info->GetDataGroup(), info->GetDataGroupNumber()});
            }
        }
        return;
    }
    // Here the result does not follow runs, so the first dependency without a fixed set decides
    // which sets are wanted.
    int index = mRunTrackedDependencyIndex != -1 ? mRunTrackedDependencyIndex : FindNonSingleSetDependencyIndex();
    if (index == -1)
        index = 0;
    if (mAligningNonRunTrackedUED)
        ConstructDataSetInfoAndDependencyDataSetIDMapForNRTUED(mRunTrackedDependencyIndex);
    else
        mirror(index);
}

// Pairs tables by group and number. If this dependency has tables 1, 2 and 3 and another has only
// 1 and 3, the entry for 2 comes back as null and only 1 and 3 are listed.
void ZCalculationMeasurement::ConstructDataSetInfoAndDependencyDataSetIDMapForNRTUED(int index) {
    if (index < 0 || index >= mDependencies.size())
        return;
    ZData::IDataMeasurement *measurement = MeasurementOf(mDependencies[index].dataSource);
    if (!measurement)
        return;
    QList<ZData::IDataInfo *> infos;
    measurement->GetDataSetList(infos, ZData::DataSetFilter::Ordinary);
    for (const ZData::IDataInfo *info : std::as_const(infos)) {
        const ExperimentUID id = ConstructNewDependencyDataSetIDMapEntry(info->GetDataGroup(), info->GetDataGroupNumber());
        if (id != ZData::NullSetID)
            mDataSetInfoList.append(DataSetInfo{id, info->GetDataGroup(), info->GetDataGroupNumber()});
    }
}

// Works in two passes. The first notes the latest table of each dependency that does not follow
// runs. The second builds the entries for the runs and falls back on those notes, so the order
// cannot be turned round.
void ZCalculationMeasurement::ConstructDataSetInfoAndDependencyDataSetIDMapForRunsAndNRTUED(int index) {
    for (int i = 0; i < mDependencies.size(); ++i) {
        if (i == index || mDependencies[i].dataSet != ZData::NullSetID ||
            !mDependencyDataSetIDs.value(i, ZData::NullSetID).IsNull())
            continue;
        ZData::IDataMeasurement *measurement = MeasurementOf(mDependencies[i].dataSource);
        if (!measurement || measurement->DataSetsTrackRuns())
            continue;
        const ZDataMeasurement *concrete = ZDataRepository::Instance()->GetActualDataMeasurement(mDependencies[i].dataSource);
        ZData::IDataRead *latest = measurement->GetLatestData(concrete ? concrete->GetDataGroup() : kUserTables);
        if (latest && latest->GetDataInfo())
            mAlignedUEDDataSetIDs[mDependencies[i].dataSource] = latest->GetDataInfo()->GetDataSetID();
    }
    if (index < 0 || index >= mDependencies.size())
        return;
    ZData::IDataMeasurement *measurement = MeasurementOf(mDependencies[index].dataSource);
    QList<ExperimentUID> runs;
    if (!measurement || FindCommonRuns(index, runs) <= 0)
        return;
    for (const ExperimentUID &id : std::as_const(runs)) {
        const ZData::IDataInfo *info = measurement->GetDataInfo(id);
        // A run for which some dependency has no usable table gets no entry and is not listed.
        if (info && ConstructNewDependencyDataSetIDMapEntryWithRuns(id, kUserTables, info->GetDataGroupNumber()))
            mDataSetInfoList.append(DataSetInfo{id, info->GetDataGroup(), info->GetDataGroupNumber()});
    }
}

// Gives each dependency the set that this run should use: a fixed one, the run itself, the table
// with the run's number, or else the latest earlier table. On false the map is unchanged.
bool ZCalculationMeasurement::ConstructNewDependencyDataSetIDMapEntryWithRuns(const ExperimentUID &runID, Group group,
                                                                             unsigned number) {
    QList<ExperimentUID> list;
    for (int i = 0; i < mDependencies.size(); ++i) {
        const ZExpressionDataDependencyInfo &dependency = mDependencies[i];
        const ExperimentUID own = mDependencyDataSetIDs.value(i, ZData::NullSetID);
        if (dependency.dataSet != ZData::NullSetID) {
            list.append(dependency.dataSet);
        } else if (own != ZData::NullSetID) {
            list.append(own);
        } else if (ZData::IDataMeasurement *measurement = MeasurementOf(dependency.dataSource)) {
            if (measurement->DataSetsTrackRuns()) {
                list.append(runID);
            } else if (const ZData::IDataInfo *same = measurement->GetDataInfo(group, number)) {
                list.append(same->GetDataSetID());
            } else {
                // The recorded latest table is tried first, and the measurement is asked only if
                // that table is gone.
                const ExperimentUID recorded = mAlignedUEDDataSetIDs.value(dependency.dataSource, ZData::NullSetID);
                const ZData::IDataInfo *info = recorded.IsNull() ? nullptr : measurement->GetDataInfo(recorded);
                if (!info) {
                    ZData::IDataRead *latest = measurement->GetLatestData(group);
                    info = latest ? latest->GetDataInfo() : nullptr;
                }
                // A table made after the run is not used for it. For run 4 a latest table 2 is
                // taken, while a latest table 6 makes the entry fail.
                if (!info || info->GetDataGroupNumber() > number)
                    return false;
                list.append(info->GetDataSetID());
            }
        }
        // True only after the last dependency has added its set. One without a measurement adds
        // nothing, so the list stays short and the function ends with false.
        if (list.size() == mDependencies.size()) {
            mDependencyDataSetIDMap[runID] = list;
            return true;
        }
    }
    return false;
}

// Whichever way is taken, the set is current afterwards. True means that it existed before, live
// or deleted, so its storage may no longer fit. False means that it was just created with storage
// made for the prepared bundle. The found flag is raised only for a live set.
bool ZCalculationMeasurement::RestoreOrCreateDataSet(const DataSetInfo &info, bool &found) {
    if (ZDataSet *existing = GetDataSet(info.mID)) {
        found = true;
        SetCurrentDataSet(existing);
        return true;
    }
    // If the recovery yields no set, control goes on to the creation below.
    if (GetDeletedDataInfo(info.mID)) {
        RecoverEvaluatedDataSet(info.mID);
        if (ZDataSet *recovered = GetDataSet(info.mID)) {
            SetCurrentDataSet(recovered);
            return true;
        }
    }
    CreateDataSet(info.mID, info.mGroupNumber, info.mDataGroup, 0, 0.0, true);
    return false;
}

// Removes a set that the calculation no longer wants. With clear it is kept without its values,
// otherwise with them.
void ZCalculationMeasurement::RemoveOldDataSet(const ExperimentUID &id, bool clear) {
    ZDataSet *set = GetDataSet(id);
    if (!set)
        return;
    if (clear)
        set->ClearAllData();
    // Kept in the deleted list: a later recomputation brings it back.
    DeleteEvaluatedDataSetFromList(id, true);
}

// A result set takes the name of the source set it was computed from. Sets of the runs group are
// left as they are.
void ZCalculationMeasurement::NameDataSet(ZDataSet *set, const ExperimentUID &dependencySetID, bool) {
    if (!set || set->GetDataGroup() == kRuns)
        return;
    // No dependency leads to a source name, so the default is used, unless this measurement itself
    // belongs to the runs group.
    if (mRunTrackedDependencyIndex == -1) {
        if (GetDataGroup() != kRuns)
            set->SetName(GetSetDataSetDefaultName());
        return;
    }
    ZData::IDataMeasurement *measurement =
        mRunTrackedDependencyIndex < mDependencies.size()
            ? MeasurementOf(mDependencies[mRunTrackedDependencyIndex].dataSource)
            : nullptr;
    // The ID passed may be that of the result set. In that case the map gives the source set at
    // the tracked position; an ID without an entry is taken to be the source itself.
    ExperimentUID source = dependencySetID;
    const auto mapped = mDependencyDataSetIDMap.constFind(dependencySetID);
    if (mAligningNonRunTrackedUED && mapped != mDependencyDataSetIDMap.constEnd() &&
        mRunTrackedDependencyIndex < mapped->size())
        source = mapped->at(mRunTrackedDependencyIndex);
    const ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(source) : nullptr;
    set->SetName(info ? info->GetName() : GetSetDataSetDefaultName());
}

// Brings the sets at hand into line with mDataSetInfoList: sets in both lists are refilled,
// missing ones are created or recovered, and evaluated ones no longer wanted go to the deleted
// list.
void ZCalculationMeasurement::PrepareDataSetsForComputation(bool clearRemoved, bool onlyEvaluated) {
    QList<DataSetInfo> existing;
    GetDataSetInfoList(existing);
    // A copy, because sorting and removing repeats must not change the order or content of
    // mDataSetInfoList.
    QList<DataSetInfo> wanted = mDataSetInfoList;
    // The merge walks both lists by data group, then number: sets made before a run, or runs
    // renumbered, would otherwise be matched with the wrong records.
    SortByGroupAndNumber(existing);
    SortByGroupAndNumber(wanted);
    // A set listed twice is prepared once.
    for (int i = wanted.size() - 1; i > 0; --i)
        for (int j = 0; j < i; ++j)
            if (wanted[j].mID == wanted[i].mID) {
                // The later of two equal IDs is dropped. Position i now holds another record, so
                // the inner search has to stop here.
                wanted.removeAt(i);
                break;
            }
    if (existing.isEmpty() && wanted.isEmpty())
        return;
    auto nameFromMap = [this](ZDataSet *set, const ExperimentUID &id) {
        // An index of -1 makes value return the null ID, and NameDataSet then chooses a name
        // before it would look at that ID.
        const auto mapped = mDependencyDataSetIDMap.constFind(id);
        if (set && set->GetDataGroup() != kRuns && mapped != mDependencyDataSetIDMap.constEnd())
            NameDataSet(set, mapped->value(mRunTrackedDependencyIndex, ZData::NullSetID), false);
    };
    // The bundle comes first because the storage is chosen from its step, and the set has to exist
    // before the bundle is completed. If no bundle can be made, no set is created.
    auto prepareWanted = [&](const DataSetInfo &w) {
        if (!PrepareCalculationDataBundle(w.mID, w.mGroupNumber, false, ShouldProcessImmediately(w.mID)))
            return;
        bool found = false;
        // Only a set that existed before can have storage of the wrong kind; a new one was built
        // for this bundle.
        if (RestoreOrCreateDataSet(w, found))
            _CorrectStorage(GetCurrentDataSet(), 0);
        CompleteCalculationDataBundle(GetDataBundle(w.mID), w.mID);
        nameFromMap(GetDataSet(w.mID), w.mID);
    };
    if (existing.isEmpty()) {
        for (const DataSetInfo &w : std::as_const(wanted))
            prepareWanted(w);
        return;
    }
    // Nothing is wanted, so each ordinary set goes, together with its bundle and thread.
    if (wanted.isEmpty()) {
        for (int i = existing.size() - 1; i >= 0; --i) {
            ReleaseCalculationProcessingInfo(existing[i].mID);
            RemoveOldDataSet(existing[i].mID, clearRemoved);
        }
        return;
    }
    // Sets to be removed are only collected during the merge. They are taken out after the loop,
    // when the wanted sets are in place.
    QList<ExperimentUID> noted;
    int e = 0;
    int w = 0;
    // Stands in for the list that has run out. Its group number is higher than the groups used
    // here, so the remaining records of the other list compare as smaller and are worked off.
    const DataSetInfo exhausted{ZData::NullSetID, Group(65535), 0};
    // With runs 1, 2, 3 at hand and 2, 3, 4 wanted, run 1 compares lower and is noted, 2 and 3
    // match and are refilled, and 4 meets the exhausted record and is created. Run 1 is removed at
    // the end.
    while (e < existing.size() || w < wanted.size()) {
        const DataSetInfo &E = e < existing.size() ? existing[e] : exhausted;
        const DataSetInfo &W = w < wanted.size() ? wanted[w] : exhausted;
        if (E.mDataGroup == W.mDataGroup && E.mGroupNumber == W.mGroupNumber && E.mID != W.mID) {
            // The same run number under another ID (the expression now follows another
            // measurement): the old set goes and the wanted one is made, not left uncreated.
            if (IsDataSetEvaluated(E.mID, true))
                noted.append(E.mID);
            prepareWanted(W);
            ++e;
            ++w;
        } else if (E.mDataGroup == W.mDataGroup && E.mGroupNumber == W.mGroupNumber) {
            // With onlyEvaluated, a set marked as stored or as a prediction keeps its values.
            // Unmarked sets count as evaluated.
            const bool evaluated = onlyEvaluated ? IsDataSetEvaluated(E.mID, true) : true;
            ZDataSet *set = GetDataSet(E.mID);
            if (evaluated && set) {
                set->ClearAllData();
                // Without a mark the set counts as evaluated again, which fits now that its values
                // are about to be computed.
                mCalcDataTypes.remove(E.mID);
            }
            // A set that stays does not pass through AddEvaluatedDataSetToList, so it gets its
            // subscription here.
            RestoreDataSetEvents(set);
            // The bundle is prepared for a set that keeps its values too, but it is completed only
            // for an evaluated one. For the others it stays paused.
            if (PrepareCalculationDataBundle(E.mID, E.mGroupNumber, false, ShouldProcessImmediately(E.mID)) &&
                evaluated) {
                _CorrectStorage(set, 0);
                CompleteCalculationDataBundle(GetDataBundle(E.mID), E.mID);
            }
            if (evaluated)
                nameFromMap(set, E.mID);
            ++e;
            ++w;
        } else if (unsigned(E.mDataGroup) < unsigned(W.mDataGroup) ||
                   (E.mDataGroup == W.mDataGroup && E.mGroupNumber < W.mGroupNumber)) {
            // Only evaluated sets are given up; stored ones and predictions stay although they are
            // not wanted.
            if (IsDataSetEvaluated(E.mID, true))
                noted.append(E.mID);
            ++e;
        } else {
            prepareWanted(W);
            ++w;
        }
    }
    // The bundle and thread are released before the set, so that nothing can still write to it.
    for (int i = noted.size() - 1; i >= 0; --i) {
        ReleaseCalculationProcessingInfo(noted[i]);
        RemoveOldDataSet(noted[i], clearRemoved);
    }
}

// ---- map queries and run alignment of user tables ----

bool ZCalculationMeasurement::SpecifiedDataSetDependencyExists(const ExperimentUID &setID, int &named,
                                                               int &existing) const {
    // Counts two things for one set: how many dependencies name it and how many of those can
    // supply it now. RecoverDataSetToCompute compares the two.
    named = 0;
    existing = 0;
    for (const ZExpressionDataDependencyInfo &dependency : mDependencies) {
        if (dependency.dataSet != setID)
            continue;
        ++named;
        ZData::IDataMeasurement *measurement = MeasurementOf(dependency.dataSource);
        if (measurement && measurement->GetDataInfo(setID))
            ++existing;
    }
    return named > 0;
}

bool ZCalculationMeasurement::FindDependencyDataSetIDsKey(const ExperimentUID &setID, bool, ExperimentUID &key,
                                                          int &index) const {
    // The set is itself a result set, so it has no position among the dependencies, and the index
    // is -1.
    if (mDependencyDataSetIDMap.contains(setID)) {
        key = setID;
        index = -1;
        return true;
    }
    // Otherwise the set is looked for among the sources. If the entry R lists A and B, a search
    // for B gives key R and index 1. When several entries share a table, only the first one met is
    // returned.
    for (auto it = mDependencyDataSetIDMap.cbegin(); it != mDependencyDataSetIDMap.cend(); ++it) {
        const int position = it->indexOf(setID);
        if (position >= 0) {
            key = it.key();
            index = position;
            return true;
        }
    }
    return false;
}

// Adds to missing without resetting it, so the caller has to start from zero. The key may be
// changed even when the answer is false.
bool ZCalculationMeasurement::CanComputeDataSetViaDependencyMap(const ExperimentUID &setID, int &missing,
                                                                ExperimentUID &key) const {
    int index = -1;
    ExperimentUID found;
    if (!FindDependencyDataSetIDsKey(setID, false, found, index))
        return false;
    const QList<ExperimentUID> list = mDependencyDataSetIDMap.value(found);
    // All measurements are checked beforehand, which lets the counting loop below use them without
    // a test and leaves the key untouched if one is absent.
    for (int i = 0; i < mDependencies.size(); ++i)
        if (!MeasurementOf(mDependencies[i].dataSource))
            return false;
    key = found;
    for (int i = 0; i < mDependencies.size() && i < list.size(); ++i) {
        ZData::IDataMeasurement *measurement = MeasurementOf(mDependencies[i].dataSource);
        // A null entry in the list is not waited for.
        if (!list[i].IsNull() && !measurement->GetDataInfo(list[i]))
            ++missing;
    }
    return missing == 0;
}

// Computes one run again after a table it depends on has changed. True means that the work went
// through StartComputingDataSet, and false that the set was refilled here or no bundle could be
// prepared.
bool ZCalculationMeasurement::RecomputeDataRunWithNewDependencySet(const ExperimentUID &runSetID, unsigned number,
                                                                   int dependencyIndex,
                                                                   ExperimentUID newDependencySetID) {
    ReleaseCalculationProcessingInfo(runSetID);
    auto mapped = mDependencyDataSetIDMap.find(runSetID);
    if (mapped != mDependencyDataSetIDMap.end()) {
        // Only the changed position is replaced, so the run keeps its other sources.
        if (dependencyIndex >= 0 && dependencyIndex < mapped->size())
            (*mapped)[dependencyIndex] = newDependencySetID;
        bool listed = false;
        for (const DataSetInfo &info : std::as_const(mDataSetInfoList))
            listed = listed || info.mID == runSetID;
        // The run has a map entry but is not among the wanted sets, so it takes the full path of a
        // newly recorded one.
        if (!listed) {
            StartComputingDataSet(runSetID, kRuns, number, false);
            return true;
        }
    } else {
        ConstructNewDependencyDataSetIDMapEntryWithRuns(runSetID, kUserTables, number);
        mDataSetInfoList.append(DataSetInfo{runSetID, kRuns, number});
    }
    if (PrepareCalculationDataBundle(runSetID, number, false, ShouldProcessImmediately(runSetID))) {
        bool found = false;
        RestoreOrCreateDataSet(DataSetInfo{runSetID, kRuns, number}, found);
        // RestoreOrCreateDataSet has made the run's set current. Its old values came from the
        // former table and have to go before new rows arrive.
        if (ZDataSet *current = GetCurrentDataSet())
            current->ClearAllData();
        CompleteCalculationDataBundle(GetDataBundle(runSetID), runSetID);
    }
    return false;
}

void ZCalculationMeasurement::HandleRunAlignedNonRunTrackedUEDLastDataSetChanged(int dependencyIndex,
                                                                                 ZData::IDataInfo *previousLast,
                                                                                 ZData::IDataInfo *newLast) {
    if (!newLast)
        return;
    const unsigned n = newLast->GetDataGroupNumber();
    const unsigned p = previousLast ? previousLast->GetDataGroupNumber() : 0;
    // If the last table moves from 2 up to 4, runs from 4 on are recomputed. If it falls back from
    // 5 to 3, the start is 4, because run 3 is matched with table 3 by its number and needs no
    // change.
    const unsigned from = previousLast && p >= n ? n + 1 : n;
    // Iterates over a copy, since RecomputeDataRunWithNewDependencySet may append to
    // mDataSetInfoList.
    const QList<DataSetInfo> wanted = mDataSetInfoList;
    for (const DataSetInfo &info : wanted)
        if (info.mDataGroup == kRuns && info.mGroupNumber >= from)
            RecomputeDataRunWithNewDependencySet(info.mID, info.mGroupNumber, dependencyIndex, newLast->GetDataSetID());
    // Later runs without a table of their own number fall back on this record, so it has to follow
    // the change.
    if (ZData::IDataMeasurement *source = newLast->GetDataSource())
        mAlignedUEDDataSetIDs[source->GetDataSourceID()] = newLast->GetDataSetID();
}

// A recovered table can affect many runs or just one. If it is at least as late as the recorded
// latest table, it becomes the last one and the later runs follow it. If the latest is 5 and table
// 3 returns, only run 3 is recomputed.
void ZCalculationMeasurement::HandleRunAlignedNonRunTrackedUEDDataSetRecovered(int dependencyIndex,
                                                                               const ExperimentUID &recoveredSetID,
                                                                               unsigned number) {
    if (dependencyIndex < 0 || dependencyIndex >= mDependencies.size())
        return;
    const ExperimentUID source = mDependencies[dependencyIndex].dataSource;
    ZData::IDataMeasurement *measurement = MeasurementOf(source);
    const auto recorded = mAlignedUEDDataSetIDs.constFind(source);
    if (!measurement || recorded == mAlignedUEDDataSetIDs.constEnd())
        return;
    ZData::IDataInfo *latest = measurement->GetDataInfo(*recorded);
    ZData::IDataInfo *recovered = measurement->GetDataInfo(recoveredSetID);
    if (!latest || !recovered)
        return;
    if (recovered->GetDataGroupNumber() >= latest->GetDataGroupNumber()) {
        HandleRunAlignedNonRunTrackedUEDLastDataSetChanged(dependencyIndex, latest, recovered);
        return;
    }
    ExperimentUID run;
    // The run is looked for among the deleted sets too, because it may have been removed along
    // with its table.
    if (const ZDataSet *own = GetDataSet(kRuns, number))
        run = own->GetDataSetID();
    else if (const ZData::IDataInfo *deleted = GetDeletedDataInfo(kRuns, number))
        run = deleted->GetDataSetID();
    if (!run.IsNull())
        RecomputeDataRunWithNewDependencySet(run, number, dependencyIndex, recoveredSetID);
}

// ---- storage ----

bool ZCalculationMeasurement::DetermineUsesIntervalStorage(const ExperimentUID &setID, double &interval) {
    // Needs the processing info, so the answer is false before a bundle has been prepared for this
    // set.
    auto it = mProcessingInfo.find(setID);
    if (it == mProcessingInfo.end() || !mMayUseIntervalStorage)
        return false;
    bool regular = true;
    // Even evenly spaced input can lead to uneven results, so the expression is asked as well.
    if (mCalculationExpression) {
        bool first = false;
        bool second = false;
        regular = !mCalculationExpression->MayHaveIrregularInterval(first, second);
    }
    IBundleDetail *detail = BundleDetail(it->bundle);
    if (!detail)
        return false;
    // The interval is written even if the answer turns out to be false, so callers must not use it
    // in that case. The stored sample rate is refreshed on the way.
    interval = detail->GetCurrentAligningInterval();
    it->aligningSampleRate = detail->GetAligningSampleRate();
    // Only a positive, finite step makes a regular x: anything else keeps the values themselves.
    return regular && std::isfinite(interval) && interval > 0.0;
}

// Computed values go into a buffer in each case. Independent values take the most compact form
// that fits: a plain index, a fixed step, or a buffer with each value.
void ZCalculationMeasurement::_CreateStorage(const ExperimentUID &setID, unsigned count,
                                             std::unique_ptr<IDataStorage> &dependent,
                                             std::unique_ptr<IDataStorage> &independent) {
    dependent = NewBuffer(count);
    double interval = 0.0;
    if (GetIndependentVariableType() == ZData::IndependentVariableType::Enum(2))
        independent = ZDataRepository::CreateIndexDataStorage();
    else if (DetermineUsesIntervalStorage(setID, interval))
        independent = ZDataRepository::CreateIntervalDataStorage(interval);
    else
        independent = NewBuffer(count);
}

// Replaces the storage only if its kind or step no longer fits, and otherwise returns without
// touching the set. Callers clear the set or refill it afterwards, since new storage starts
// without the old values.
void ZCalculationMeasurement::_CorrectStorage(ZDataSet *set, unsigned count) {
    if (!set)
        return;
    if (GetIndependentVariableType() == ZData::IndependentVariableType::Enum(2)) {
        if (set->GetIndependentVariableType() == ZData::IndependentVariableType::Enum(2))
            return;
        set->ReplaceStorage(NewBuffer(count), ZDataRepository::CreateIndexDataStorage());
        return;
    }
    double interval = 0.0;
    const bool uses = DetermineUsesIntervalStorage(set->GetDataSetID(), interval);
    // The step has no meaning for irregular values. Setting it to 0 on both sides makes two
    // irregular layouts compare as equal.
    if (!uses)
        interval = 0.0;
    const bool has = set->IndependentDataHasRegularInterval();
    const double current = has ? set->GetIndependentDataInterval() : 0.0;
    // A set with a step of 0.1 is left alone while the bundle also reports 0.1, but gets new
    // storage when the bundle reports 0.05.
    if (uses == has && interval == current)
        return;
    std::unique_ptr<IDataStorage> dependent;
    std::unique_ptr<IDataStorage> independent;
    _CreateStorage(set->GetDataSetID(), 0, dependent, independent);
    set->ReplaceStorage(std::move(dependent), std::move(independent));
}

// Leaves the measurement with one set that uses the given storage and takes ownership of both
// objects. A null ID clears everything first; another ID spares the set that has it.
bool ZCalculationMeasurement::PrepareOneDataSet(ExperimentUID setID, std::unique_ptr<IDataStorage> independent,
                                                std::unique_ptr<IDataStorage> dependent) {
    if (setID == ZData::NullSetID)
        RemoveAllDataSets();
    else
        RemoveAllDataSetsEx(setID);
    // RemoveAllDataSetsEx has selected the kept set if it was live. A null here means it has to be
    // recovered or made.
    ZDataSet *set = GetCurrentDataSet();
    if (!set) {
        RecoverEvaluatedDataSet(setID);
        set = GetDataSet(setID);
    }
    // A new set receives the storage through its constructor and needs no further preparation.
    if (!set) {
        set = new ZDataSet(setID, 1, GetDataGroup(), true, mIndependentVariableType, std::move(independent),
                           std::move(dependent), this);
        SetCurrentDataSet(set);
        if (GetDataGroup() == kModel)
            set->SetName(GetModelDataSetDefaultName());
        AddEvaluatedDataSetToList(set);
        SetCurrentDataSet(set);
        return true;
    }
    SetCurrentDataSet(set);
    // A reused set still has values and storage from its former use. Both are replaced, and the
    // flag is cleared so that it does not seem to be waiting for rows.
    set->ClearAllData();
    set->ReplaceStorage(std::move(dependent), std::move(independent));
    set->SetSecondCollectionFlag(false);
    return true;
}

// Succeeds only if the source is unambiguous: exactly one dependency, with either a named set or a
// measurement that has exactly one ordinary set. The measurement ID may already be filled in when
// the answer is false.
bool ZCalculationMeasurement::GetDependencyDataSetID(ExperimentUID &measurementID, ExperimentUID &setID) const {
    if (mDependencies.size() != 1)
        return false;
    measurementID = mDependencies.first().dataSource;
    setID = mDependencies.first().dataSet;
    if (setID != ZData::NullSetID)
        return true;
    ZDataRepository *repository = ZDataRepository::Instance();
    const ZDataMeasurement *measurement = repository ? repository->GetActualDataMeasurement(measurementID) : nullptr;
    if (!measurement)
        return false;
    QList<ExperimentUID> ids;
    measurement->GetDataSetIDList(ids, ZData::DataSetFilter::Ordinary);
    if (ids.size() != 1)
        return false;
    setID = ids.first();
    return true;
}

bool ZCalculationMeasurement::ConstructFiniteDataSet() {
    // Set before PrepareOneDataSet, which reads the group for a new set and for its name.
    SetDataGroup(kModel);
    if (mCalculationExpression)
        mCalculationExpression->GetExpressionDataDependencies(mDependencies);
    ExperimentUID measurementID;
    ExperimentUID setID;
    if (!GetDependencyDataSetID(measurementID, setID))
        return false;
    PrepareOneDataSet(setID, ZDataRepository::CreateIntervalDataStorage(1.0),
                      ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Enum(kBufferType), 0, 1.0,
                                                               true, false));
    // Fixes the set for the only dependency, so that PrepareCalculationDataBundle chooses it at
    // position 0 and does not look for a run.
    mDependencyDataSetIDs = {setID};
    AddDataAssociation(measurementID, setID);
    mAssociationCount = mDataAssociations.size();
    mDependencies.first().inputIndex = 0;
    mDataSetsTrackRuns = false;
    // The expression learns the input index before the bundle is completed below, since completing
    // it can start the computation.
    if (mCalculationExpression)
        mCalculationExpression->DataDependencyInputIndicesReady(mDependencies);
    // The second argument asks for completion in the same call, which works because
    // PrepareOneDataSet has already provided the set.
    PrepareCalculationDataBundle(setID, true, mReferencedByCalculation);
    return true;
}

bool ZCalculationMeasurement::ConstructModelDataSet(double begin, double end) {
    // A range that is not finite, or empty, has no model to show.
    if (!std::isfinite(begin) || !std::isfinite(end) || begin >= end || !mCalculationExpression)
        return false;
    SetDataGroup(kModel);
    ExperimentUID measurementID;
    ExperimentUID setID;
    if (!GetDependencyDataSetID(measurementID, setID))
        return false;
    // No bundle or thread is involved: one storage object is built from the range and the other
    // from the expression. The expression therefore has to be present, as checked above.
    return PrepareOneDataSet(setID, std::make_unique<ZModelRangeCache>(begin, end),
                             std::make_unique<ZEvaluationCache>(mCalculationExpression));
}

// mCalcDataTypes holds marks only for some sets, so the caller decides through dflt how an
// unmarked one counts. The merge passes true.
bool ZCalculationMeasurement::IsDataSetEvaluated(const ExperimentUID &id, bool dflt) const {
    const auto it = mCalcDataTypes.constFind(id);
    return it == mCalcDataTypes.constEnd() ? dflt : it.value() == Computed;
}

// Sets created by the calculation enter the list here so that changes to their values are heard.
// DeleteEvaluatedDataSetFromList is the counterpart.
void ZCalculationMeasurement::AddEvaluatedDataSetToList(ZDataSet *set) {
    if (!set)
        return;
    ZDataMeasurement::AddDataSetToList(set);
    set->DataValuesChanged.AddDelegate(SetDelegate(this, &Self::OnDataValuesHaveChanged));
}

// The subscription was dropped when the set was deleted, so it is renewed once the base class has
// brought the set back. If it could not, nothing is subscribed.
void ZCalculationMeasurement::RecoverEvaluatedDataSet(const ExperimentUID &id) {
    ZDataMeasurement::RecoverDeletedDataSet(id);
    if (ZDataSet *set = GetDataSet(id))
        set->DataValuesChanged.AddDelegate(SetDelegate(this, &Self::OnDataValuesHaveChanged));
}

// For sets that stayed in the list while ReleaseDataSetEvents removed their subscriptions. A null
// set is ignored, so the merge can pass its lookup result directly.
void ZCalculationMeasurement::RestoreDataSetEvents(ZDataSet *set) {
    if (set)
        set->DataValuesChanged.AddDelegate(SetDelegate(this, &Self::OnDataValuesHaveChanged));
}
