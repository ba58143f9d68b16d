// Binding a calculated measurement's expression, recomputing its sets and turning its bundles'
// reports into work orders. GUI thread only; nothing here takes a lock.
#include "data/analysis/ZCalculationMeasurement.h"

#include "data/analysis/ZCalculationThread.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataBundle.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/ICalculationServices.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataToken.h"
#include "data/measurements/IDataSetContainer.h"
#include "data/measurements/ZDataMeasurementEventArgs.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZDataSetTransactionRecord.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QDebug>

#include <algorithm>

namespace {

using Self = ZCalculationMeasurement;
using Action = ZData::DataValueChangeAction::Enum;
using ExpressionDelegate = ZTwoArgDelegate<Self, Self, ZCalculationSupport::ICalculationExpression &,
                                           ZCalculationSupport::ZExpressionChangedEventArgs &>;

constexpr auto kModel = ZData::DataParameter::DataGroup::Enum(3);
constexpr auto kTypeIndex = ZData::IndependentVariableType::Enum(1);
constexpr auto kTypeModel = ZData::IndependentVariableType::Enum(4);

// Null without a repository, for a null bundle, or when the detail interface is not a ZDataBundle,
// so callers must test the result.
ZDataBundle *ConcreteOf(ZData::IDataBundle *bundle) {
    ZDataRepository *repository = ZDataRepository::Instance();
    return repository && bundle ? dynamic_cast<ZDataBundle *>(repository->GetIBundleDetailInterface(bundle)) : nullptr;
}

ZData::IDataSource *SourceOf(const ExperimentUID &id) {
    ZDataRepository *repository = ZDataRepository::Instance();
    return repository ? repository->GetDataSource(id) : nullptr;
}

// Without calculation services nothing asks for a delay, and the sets are computed at once.
bool DelayComputation(const ExperimentUID &id) {
    ZCalculationSupport::ICalculationServices *services = ZDataRepository::GetCalculationServices();
    return services && services->GetDelayComputation(id);
}

// A bundle switches from pre-start mode while one of its inputs' measurements does.
bool BundleSwitchingFromPreStart(ZData::IDataBundlenD *bundle) {
    // The loop condition tests the bundle first, so a null bundle answers false. Inputs whose
    // measurement is not a set container are passed over.
    for (unsigned i = 0; bundle && i < bundle->GetNumberOfInputs(); ++i)
        if (auto *container = dynamic_cast<IDataSetContainer *>(bundle->GetDataMeasurementAccess(i)))
            if (container->_IsSwitchingFromPreStartMode())
                return true;
    return false;
}

} // namespace

// ---- binding ----

void ZCalculationMeasurement::SetCalculationExpression(ZCalculationSupport::ICalculationExpression *expression,
                                                       bool recompute, bool keepDataSetEvents) {
    // Taken before the release and the rebuild below, so that the comparison at the end announces
    // one net change of type instead of the steps in between.
    const ZData::IndependentVariableType::Enum oldType = mIndependentVariableType;
    // Comes before the expression is exchanged, because the worker threads were started with the
    // old one.
    ReleaseAllCalculationProcessingInfoAndDependencies(true, keepDataSetEvents);
    if (expression != mCalculationExpression) {
        // A delegate made from the same object and method serves both to unsubscribe from the old
        // expression and to subscribe to the new one. Binding the same expression again skips this
        // block, so the handler is not registered twice.
        const ExpressionDelegate handler(this, &Self::OnExpressionChanged);
        if (mCalculationExpression)
            mCalculationExpression->ExpressionChangedEvent.RemoveDelegate(handler);
        mCalculationExpression = expression;
        if (mCalculationExpression)
            mCalculationExpression->ExpressionChangedEvent.AddDelegate(handler);
    }
    if (mCalculationExpression) {
        mRunTrackedDependencyCount = 0;
        bool first = false;
        bool second = false;
        const bool model = mCalculationExpression->IsModel(first, second);
        if (model && (first || second)) {
            // A model over model ranges: one set over the range, never one per run.
            SetDataGroup(kModel);
            if (mDataSetsTrackRuns) {
                mDataSetsTrackRuns = false;
                ZData::ZDataSetsTrackRunsChangedEventArgs args(false);
                RaiseDataSetsTrackRunsChangedEvent(args);
            }
            // This branch does not go through RecomputeCalculations, so the dependency list has to
            // be filled here.
            mCalculationExpression->GetExpressionDataDependencies(mDependencies);
            // The bounds of the set come from a single source. With no dependency, or with two,
            // there is no one range to take them from and the sets are removed.
            if (mDependencies.size() == 1) {
                ConstructModelDataSet(mDependencies.first().dataSource);
                mNaturalIndependentVariableType = kTypeModel;
                // The direct dependency may itself be a calculation over the range; what is
                // recorded is the end of that chain.
                mNaturalIndependentDataSourceID = FindModelRangeDependency(mDependencies.first().dataSource);
            } else {
                RemoveAllDataSets();
            }
        } else if (mCalculationExpression->IsExpressionValid(true)) {
            SetDataGroup(mCalculationExpression->QueryExpressionDataGroup());
            if (model) {
                SetDataGroup(kModel);
                mNaturalIndependentVariableType = kTypeModel;
            }
            if (recompute) {
                RecomputeCalculations(false);
                // Read after the recompute, which releases the old dependencies first; the list
                // can be empty at this point, hence the test.
                if (model && !mDependencies.isEmpty())
                    mNaturalIndependentDataSourceID = FindModelRangeDependency(mDependencies.first().dataSource);
            } else if (model) {
                // Without a recompute the dependencies are asked for into a local list, which
                // leaves mDependencies as the release above left it.
                QList<ZExpressionDataDependencyInfo> dependencies;
                mCalculationExpression->GetExpressionDataDependencies(dependencies);
                if (dependencies.size() == 1)
                    mNaturalIndependentDataSourceID = FindModelRangeDependency(dependencies.first().dataSource);
            }
        } else {
            RemoveAllDataSets();
        }
    }
    // Both events are raised even when the expression is null, invalid or the same as before, so
    // listeners also learn of an unbinding.
    RaiseCalculationEvent(CalculationExpressionChanged);
    RaiseCalculationEvent(CalculationExpressionSet);
    if (mIndependentVariableType != oldType && IndependentVariableTypeChangedEvent.GetDelegateCount() > 0) {
        ZData::ZIndependentVariableTypeChangedEventArgs args(oldType, mIndependentVariableType);
        IndependentVariableTypeChangedEvent.Raise(*this, args);
    }
}

// Changes of kind 0 and of the kinds handled further down use the flag as one half of a pair:
// false sets the stored sets and edits aside, true brings them back. The removing half pushes a
// record and the restoring half pops one, so the two calls must balance. Kind 1 returns before it
// touches that stack.
void ZCalculationMeasurement::OnExpressionChanged(ZCalculationSupport::ICalculationExpression &,
                                                  ZCalculationSupport::ZExpressionChangedEventArgs &args) {
    const int kind = args.GetChangeKind();
    const bool flag = args.GetFlag();
    if (kind == 1)
        return;
    if (kind == 0) {
        if (flag)
            RestoreNonEvaluatedDataSets();
        else
            RemoveNonEvaluatedDataSets(true);
        return;
    }
    if (!flag)
        RemoveNonEvaluatedDataSets(true);
    if (kind == 4) {
        // A set over the index type moves to interpolated time and one over another type moves to
        // the index. Timer mode, when it has just been switched on, overrides this choice with the
        // index.
        auto newMode = mIndependentVariableType == kTypeIndex ? ZData::ZAlignmentMode::Time_Interpolated
                                                              : ZData::ZAlignmentMode::Index;
        ZData::ZAlignmentMode::Enum currentMode = mAlignmentMode;
        // The mode of a live bundle takes precedence over the stored one, because the comparison
        // below decides whether the bundles must be realigned.
        if (ZDataBundle *bundle = ConcreteOf(GetExistingBundle()))
            currentMode = bundle->GetAlignmentMode();
        const ZData::IndependentVariableType::Enum oldType = GetIndependentVariableType();
        // The two modes differ here, so flipping the member makes it equal to the expression's.
        if (mCalculationExpression && mCalculationExpression->GetExpressionTimerMode() != mTimerMode) {
            mTimerMode = !mTimerMode;
            if (mTimerMode)
                newMode = ZData::ZAlignmentMode::Index;
        }
        if (newMode != currentMode) {
            // The keys are copied, so the loop does not depend on the map staying unchanged while
            // bundles realign and report rows.
            const QList<ExperimentUID> ids = mProcessingInfo.keys();
            for (const ExperimentUID &id : ids) {
                // The mode is set before the set is refilled, so that the new rows are aligned in
                // the new mode.
                if (ZData::IDataBundlenD *bundle = GetDataBundle(id))
                    bundle->SetAlignmentMode(newMode);
                RecomputeDataSet(id, true);
            }
            // With no processing info the loop above did nothing; this call then builds the sets
            // through RecomputeCalculations.
            ReevaluateExpression(false);
        } else if (args.GetValuesAffected()) {
            // The alignment stays the same here, so the sets are refilled only if the change
            // affects values.
            ReevaluateExpression(false);
        }
        const ZData::IndependentVariableType::Enum newType = GetIndependentVariableType();
        if (newType != oldType && IndependentVariableTypeChangedEvent.GetDelegateCount() > 0) {
            ZData::ZIndependentVariableTypeChangedEventArgs typeArgs(oldType, newType);
            IndependentVariableTypeChangedEvent.Raise(*this, typeArgs);
        }
    } else if (kind == 2) {
        // Bundles and threads are released before the sets they fill are removed.
        ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
        RemoveAllDataSets(false);
    }
    // The restoring half runs last, after the sets have been rebuilt or cleared, so that the
    // stored sets are not caught up in that work.
    if (flag)
        RestoreNonEvaluatedDataSets();
}

void ZCalculationMeasurement::RevalidateExpression(ZCalculationSupport::ValidationReason::Enum) {
    if (!ZDataRepository::GetCalculationServices() || !mCalculationExpression)
        return;
    const bool changed = mCalculationExpression->RevalidateExpression(ZCalculationSupport::ValidationReason::Unknown);
    // The sets go only when the check reports a change and the expression is now invalid. An
    // unchanged result leads to a recompute, since the data may differ even if the expression does
    // not.
    if (changed && !mCalculationExpression->IsExpressionValid(true)) {
        ReleaseAllCalculationProcessingInfo();
        RemoveAllDataSets();
    } else {
        RecomputeCalculations(false);
    }
}

// Starts from nothing: bundles, threads and dependencies are released, then the dependencies are
// analysed again and the sets prepared. RecomputeDataSets is the variant that keeps the
// dependencies.
void ZCalculationMeasurement::RecomputeCalculations(bool keepDataSetEvents) {
    const bool tracked = mDataSetsTrackRuns;
    ReleaseAllCalculationProcessingInfoAndDependencies(true, keepDataSetEvents);
    if (!mCalculationExpression)
        return;
    bool first = false;
    bool second = false;
    if (mCalculationExpression->IsModel(first, second)) {
        // A model over model ranges gets no set here; SetCalculationExpression builds that one
        // from the bounds of its range.
        if (!first && !second)
            ConstructFiniteDataSet();
    } else {
        AnalyzeExpressionDependencies();
        // The dependencies are analysed even when computation is delayed, so a later
        // RecomputeDataSets can prepare the sets without analysing them again.
        if (!DelayComputation(GetDataSourceID())) {
            IdentifyOldDataSetsToCompute(keepDataSetEvents);
            PrepareDataSetsForComputation(true, keepDataSetEvents);
        }
    }
    // Compared with the value on entry, so listeners hear of the tracking once, and only if the
    // rebuild changed it.
    if (mDataSetsTrackRuns != tracked) {
        ZData::ZDataSetsTrackRunsChangedEventArgs args(mDataSetsTrackRuns);
        RaiseDataSetsTrackRunsChangedEvent(args);
    }
}

// Looks up the bounds of the range and passes them to the overload that makes the set. It answers
// false, with no set made, as soon as a link is missing: the source, its expression, a model range
// in that expression, or the range's values.
bool ZCalculationMeasurement::ConstructModelDataSet(const ExperimentUID &modelRangeSource) {
    ZData::IDataSource *source = SourceOf(modelRangeSource);
    if (!source)
        return false;
    const ZData::DataSourceType::Enum type = source->GetDataSourceType();
    if (type != ZData::DataSourceType::ModelRange && type != ZData::DataSourceType::Calculation)
        return false;
    auto *common = dynamic_cast<ZData::ICommonCalculationSource *>(source);
    ZCalculationSupport::ICalculationExpression *expression = common ? common->GetCalculationExpression() : nullptr;
    bool first = false;
    bool second = false;
    if (!expression || !expression->IsModelRange(first, second))
        return false;
    bool byStep = false;
    double begin = 0.0;
    double end = 0.0;
    double step = 0.0;
    int count = 0;
    if (!expression->GetExpressionModelRangeInfo(byStep, begin, end, step, count))
        return false;
    // Only the bounds are passed on; the step and the count are read because the query returns
    // them together.
    return ConstructModelDataSet(begin, end);
}

// Follows single dependencies until it meets a source that is not a calculation. If C depends only
// on B and B only on the range R, the id goes from C to B to R, and R is returned. A calculation
// with no dependency or with several ends the walk and is itself the answer, as is an id the
// repository does not know.
ExperimentUID ZCalculationMeasurement::FindModelRangeDependency(const ExperimentUID &id) {
    ExperimentUID current = id;
    // A chain of calculations cannot be longer than the repository's sources; the bound stops a
    // pair of calculations that name each other.
    for (int guard = 0; guard < 10000; ++guard) {
        ZData::IDataSource *source = SourceOf(current);
        if (!source || source->GetDataSourceType() != ZData::DataSourceType::Calculation)
            return current;
        auto *common = dynamic_cast<ZData::ICommonCalculationSource *>(source);
        ZCalculationSupport::ICalculationExpression *expression = common ? common->GetCalculationExpression() : nullptr;
        if (!expression)
            return current;
        // A new list for each step, so that the size tested below counts the dependencies of this
        // calculation alone.
        QList<ZExpressionDataDependencyInfo> dependencies;
        expression->GetExpressionDataDependencies(dependencies);
        if (dependencies.size() != 1)
            return current;
        current = dependencies.first().dataSource;
    }
    // Reached when the bound runs out. With A and B naming each other, 10000 steps are an even
    // number, so a walk that began at A ends at A.
    qWarning() << "ZCalculationMeasurement::FindModelRangeDependency: calculations depend on each other";
    return current;
}

// ---- stored sets and edits around a re-evaluation ----

void ZCalculationMeasurement::OnDataValuesHaveChanged(ZDataSet &set, ZData::ZDataChangedEventArgs &) {
    // Only sets with a transaction can carry edits, so others keep their classification.
    if (!set.HasTransaction())
        return;
    const ExperimentUID id = set.GetDataSetID();
    // A set without an entry counts as computed, and it gains an entry below.
    const int type = mCalcDataTypes.value(id, Computed);
    // Editing a stored set or a prediction does not make it computed. RemoveNonEvaluatedDataSets
    // relies on this mark to know which sets it must take out.
    if (type == Stored || type == Prediction)
        return;
    // Works in both directions: once the last exclusion, deletion and offset are undone, the set
    // counts as plainly computed again.
    mCalcDataTypes[id] = set.HasExcludedData() || set.HasDeletedData() || set.HasOffsetTransaction()
                             ? ComputedAndEdited
                             : Computed;
}

// Takes stored sets out of the list and, when keep is true, notes their ids and copies the edits
// of edited sets, which stay in place. With keep false, stored sets are removed and nothing is
// noted. The result reports removed sets only: edits saved without a removal give false.
bool ZCalculationMeasurement::RemoveNonEvaluatedDataSets(bool keep) {
    auto *record = new NonEvaluatedDataSetsRecord;
    bool removed = false;
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, ZData::DataSetFilter::All);
    for (const ExperimentUID &id : std::as_const(ids)) {
        const auto it = mCalcDataTypes.constFind(id);
        if (it == mCalcDataTypes.constEnd())
            continue;
        if (it.value() == Stored) {
            DeleteEvaluatedDataSetFromList(id, keep);
            removed = true;
            if (keep)
                record->mRemovedDataSetIDs.append(id);
        } else if (it.value() == ComputedAndEdited && keep) {
            ZDataSet *set = GetDataSet(id);
            if (!set)
                continue;
            auto *transactions = new ZDataSetTransactionRecord;
            set->AcquireDataSetTransactionRecord(*transactions);
            // The record holds plain pointers, so an earlier entry for the same id is deleted
            // before it is replaced.
            delete record->mTransactionRecords.value(id, nullptr);
            record->mTransactionRecords.insert(id, transactions);
        }
    }
    // Pushed even when it is empty, because the matching restore pops exactly one record.
    mNonEvaluatedRecordStack.append(record);
    // The record of the previous restore describes sets as they were before this removal, so it is
    // dropped.
    delete mCurrentNonEvaluatedRecord;
    mCurrentNonEvaluatedRecord = nullptr;
    return removed;
}

bool ZCalculationMeasurement::RestoreNonEvaluatedDataSets() {
    // A restore without a matching removal does nothing and leaves the current record in place.
    if (mNonEvaluatedRecordStack.isEmpty())
        return false;
    // The newest record comes off first, so nested pairs of removal and restore match up.
    NonEvaluatedDataSetsRecord *record = mNonEvaluatedRecordStack.takeLast();
    for (const ExperimentUID &id : std::as_const(record->mRemovedDataSetIDs))
        RecoverEvaluatedDataSet(id);
    delete mCurrentNonEvaluatedRecord;
    // The popped record is kept as the current one instead of being deleted: only the removed sets
    // are recovered here, while the saved edits stay available in it. This object owns it until
    // the next removal or restore replaces it.
    mCurrentNonEvaluatedRecord = record;
    return !record->mRemovedDataSetIDs.isEmpty() || !record->mTransactionRecords.isEmpty();
}

// ---- small services ----

void ZCalculationMeasurement::GetCalculationDependecyTokens(bool follow, bool sensors, QList<ZDataToken> &list) const {
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return;
    // Adds to the caller's list without clearing it, which lets the recursive calls below collect
    // into one list.
    for (const ZExpressionDataDependencyInfo &dependency : mDependencies) {
        ZData::IDataMeasurement *measurement = repository->GetDataMeasurement(dependency.dataSource);
        if (!measurement)
            continue;
        if (follow && measurement->GetDataSourceType() == ZData::DataSourceType::Calculation) {
            if (auto *calculation = dynamic_cast<ZCalculationMeasurement *>(measurement))
                if (calculation != this)
                    calculation->GetCalculationDependecyTokens(true, sensors, list);
            // When following, a calculation is replaced by what it depends on and does not appear
            // itself, whether or not the call above was made.
            continue;
        }
        if (sensors && !ZData::DataSourceType::IsSensorMeasurement(measurement->GetDataSourceType()))
            continue;
        ZDataToken token;
        // A dependency without a set id means the whole measurement and takes its token; otherwise
        // the token is that of the one set, and a set that no longer exists is skipped.
        if (dependency.dataSet == ZData::NullSetID) {
            token = measurement->GetDataToken();
        } else {
            ZData::IDataInfo *info = measurement->GetDataInfo(dependency.dataSet);
            if (!info)
                continue;
            token = info->GetDataToken();
        }
        // Two calculations that share an input both reach it, so tokens already in the list are
        // dropped.
        if (token.GetDataSourceID() != ZData::NullDataSourceID && !list.contains(token))
            list.append(token);
    }
}

// Returns the count before the call, so 0 tells the caller that this is the first reference.
int ZCalculationMeasurement::AddCalculationReference() {
    const int before = mCalculationReferenceCount++;
    mReferencedByCalculation = true;
    return before;
}

int ZCalculationMeasurement::RemoveCalculationReference() {
    const int before = mCalculationReferenceCount;
    // An unbalanced removal would go negative and leave the count wrong for the next reference.
    if (mCalculationReferenceCount > 0)
        --mCalculationReferenceCount;
    // Two references added give 0 and 1; removing them gives 2 and then 1, and the flag falls with
    // the second removal. A removal at 0 returns 0 and leaves the count there.
    if (before <= 1)
        mReferencedByCalculation = false;
    return before;
}

void ZCalculationMeasurement::SetCustomUnit(const QString &unit, bool flag) {
    // Decided once and kept, so that the suspension is lifted again even if the number of
    // listeners changes during the base class call. In between, dependent expressions do not
    // evaluate on a half-made change.
    const bool hold = mCalculationExpression && BaseUnitChangedEvent.GetDelegateCount() > 0;
    if (hold)
        mCalculationExpression->SuspendDependentExpressionEvaluation(GetDataSourceID(), true);
    ZDataMeasurementInterface::SetCustomUnit(unit, flag);
    if (hold)
        mCalculationExpression->SuspendDependentExpressionEvaluation(GetDataSourceID(), false);
}

void ZCalculationMeasurement::SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type,
                                                        ZData::UnitType::Enum unit, bool alsoDefault, bool flag) {
    // Same bracket as in SetCustomUnit: type and unit are both in place before dependent
    // expressions evaluate again.
    const bool hold = mCalculationExpression && BaseUnitChangedEvent.GetDelegateCount() > 0;
    if (hold)
        mCalculationExpression->SuspendDependentExpressionEvaluation(GetDataSourceID(), true);
    ZDataMeasurementInterface::SetGenericTypeAndBaseUnit(type, unit, alsoDefault, flag);
    if (hold)
        mCalculationExpression->SuspendDependentExpressionEvaluation(GetDataSourceID(), false);
}

void ZCalculationMeasurement::SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type,
                                                          const QString &unit, bool flag) {
    const bool hold = mCalculationExpression && BaseUnitChangedEvent.GetDelegateCount() > 0;
    if (hold)
        mCalculationExpression->SuspendDependentExpressionEvaluation(GetDataSourceID(), true);
    ZDataMeasurementInterface::SetGenericTypeAndCustomUnit(type, unit, flag);
    if (hold)
        mCalculationExpression->SuspendDependentExpressionEvaluation(GetDataSourceID(), false);
}

// Returns the first bundle met and skips entries that have none. OnExpressionChanged takes the
// alignment mode of this one bundle for that of the calculation.
ZData::IDataBundlenD *ZCalculationMeasurement::GetExistingBundle() const {
    for (const CalculationProcessingInfo &info : mProcessingInfo)
        if (info.bundle)
            return info.bundle;
    return nullptr;
}

// ---- dispatch ----

ZDataSet *ZCalculationMeasurement::GetDataSetFromBundle(ZData::IDataBundle *bundle) const {
    // The processing info is keyed by set id while an event names only its bundle, so the entries
    // are searched for it.
    for (auto it = mProcessingInfo.cbegin(); it != mProcessingInfo.cend(); ++it)
        if (it->bundle && static_cast<ZData::IDataBundle *>(it->bundle) == bundle)
            return GetDataSet(it.key());
    return nullptr;
}

void ZCalculationMeasurement::OnBundleDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args) {
    if (IsTearDownBegun() || args.GetFlag())
        return;
    ZDataSet *set = GetDataSetFromBundle(&bundle);
    // An unknown bundle gives a null set and the end iterator; switching is then false, and
    // HandleDataSetDataChanged returns at its first test.
    const auto it = set ? mProcessingInfo.constFind(set->GetDataSetID()) : mProcessingInfo.constEnd();
    const bool switching = it != mProcessingInfo.constEnd() && BundleSwitchingFromPreStart(it->bundle);
    HandleDataSetDataChanged(set, switching, args);
}

// Turns one report of a bundle into orders for the set's thread. The bundle's action is mapped to
// a value action, the rows are widened when the expression reads neighbouring rows, and each kind
// of change is sent as one or more orders.
void ZCalculationMeasurement::HandleDataSetDataChanged(ZDataSet *set, bool switching,
                                                       ZData::ZBundleDataChangedEventArgs &args) {
    if (!set || !mCalculationExpression)
        return;
    const auto it = mProcessingInfo.constFind(set->GetDataSetID());
    if (it == mProcessingInfo.constEnd() || !it->bundle || !it->thread)
        return;
    ZData::IDataBundlenD *bundle = it->bundle;
    ZCalculationThread *thread = it->thread;

    Action action = ZData::DataValueChangeAction::Undefined;
    switch (args.GetBundleAction()) {
    case ZData::BundleDataChangeAction::UserRequested:
        action = ZData::DataValueChangeAction::Appended;
        break;
    case ZData::BundleDataChangeAction::UnitChanged:
        action = ZData::DataValueChangeAction::Modified;
        break;
    case ZData::BundleDataChangeAction::MeasurementDataChanged:
        action = args.GetValueAction();
        break;
    // Other bundle actions leave before the worker thread is started.
    default:
        return;
    }
    // Started ahead of the orders below, including the deletion of preview rows.
    thread->StartWorkerThread(mCalculationExpression, bundle, set);

    // The preview row after the last real one goes when the targets of manual sampling changed.
    if (mManualSamplingTargetsChanged) {
        mManualSamplingTargetsChanged = false;
        const ZDataSet *current = GetCurrentDataSet();
        if (current && !BundleSwitchingFromPreStart(bundle)) {
            // Real rows take the indices 0 to n - 1, so the preview begins at n. With 10 real rows
            // and a window of 1, the order deletes row 10 alone.
            const unsigned n = current->GetNonPreviewDataSize();
            PostWorkOrder(thread, ZData::DataValueChangeAction::Deleted, n, n + sPreviewWindowSize - 1, false);
        }
    }

    unsigned end = 0;
    const unsigned start = GetAdjustedStartAndEndIndices(set, args, end);
    unsigned long span = 0;
    // A span of 0 counts as no span; the deletion case below subtracts 1 from start plus span and
    // would wrap round otherwise.
    const bool usesSpan = mCalculationExpression->UsesSpanOfData(span) && span > 0;
    // Held at 0, since the subtraction is unsigned: start 5 with span 3 gives 2, start 2 with span
    // 3 gives 0.
    const unsigned from = usesSpan ? (span < start ? unsigned(start - span) : 0u) : start;
    const unsigned size = set->GetDataSize();
    // With 100 rows, a change ending at row 95 and a span of 10, last is 99 and 4 rows follow. The
    // test of end against last keeps that difference from wrapping and gives 0 for an empty set.
    const unsigned last = size > 0 ? size - 1 : 0;
    // Rows after the change that read it: up to span of them, as many as exist. Nothing past the
    // last row is left stale when the change ends near the end.
    unsigned extra = usesSpan && end < last ? unsigned(std::min<unsigned long>(span, last - end)) : 0u;
    // Inserted rows push the old ones after them: those are the ones that read the new rows.
    if (usesSpan && action == ZData::DataValueChangeAction::Inserted && end >= start && size > start)
        extra = unsigned(std::min<unsigned long>(span, size - start));

    switch (action) {
    case ZData::DataValueChangeAction::Deleted:
        // Posted whole rather than through SendWorkOrder: once a first piece was deleted, the
        // remaining rows would have moved to other indices.
        PostWorkOrder(thread, action, start, end, switching);
        // The rows that read across the removed ones now read other rows.
        if (usesSpan && end >= start && size > end - start + 1) {
            // Counted in the numbering after the deletion. Removing rows 5 to 7 of 20 with span 3
            // leaves 17 rows, and rows 2 to 7 are recomputed. The test above ensures that at least
            // one row remains, so remaining - 1 cannot wrap.
            const unsigned remaining = size - (end - start + 1);
            const unsigned to = unsigned(std::min<unsigned long>(start + span - 1, remaining - 1));
            if (from <= to)
                SendWorkOrder(thread, ZData::DataValueChangeAction::Modified, from, to, switching);
        }
        break;
    case ZData::DataValueChangeAction::Attribute_Preview:
        PostWorkOrder(thread, action, start, end, switching);
        break;
    case ZData::DataValueChangeAction::Attribute_Selection:
    case ZData::DataValueChangeAction::Attribute_Exclusion:
        break;
    case ZData::DataValueChangeAction::Appended:
        // Earlier rows that look ahead now have more to read. Appending at row 50 with span 4
        // recomputes rows 46 to 49 first. At start 0 there are none, and start - 1 would wrap.
        if (usesSpan && start > 0)
            SendWorkOrder(thread, ZData::DataValueChangeAction::Modified, from, start - 1, switching);
        SendWorkOrder(thread, ZData::DataValueChangeAction::Appended, start, end, switching);
        break;
    case ZData::DataValueChangeAction::Modified:
        // Widened on both sides: a change of rows 10 to 12 with span 3 in a long set sends rows 7
        // to 15.
        SendWorkOrder(thread, ZData::DataValueChangeAction::Modified, usesSpan ? from : start, end + extra,
                      switching);
        break;
    case ZData::DataValueChangeAction::Inserted:
        if (!usesSpan || (extra == 0 && from == start)) {
            SendWorkOrder(thread, ZData::DataValueChangeAction::Inserted, start, end, switching);
            break;
        }
        // With span 3 and rows 10 to 11 inserted into a set of 20, this sends rows 7 to 9 as
        // modified, 10 to 11 as inserted and 11 to 14 as modified. The insertion must come before
        // the last order, whose indices count the new rows.
        if (from < start)
            SendWorkOrder(thread, ZData::DataValueChangeAction::Modified, from, start - 1, switching);
        SendWorkOrder(thread, ZData::DataValueChangeAction::Inserted, start, end, switching);
        if (extra > 0)
            SendWorkOrder(thread, ZData::DataValueChangeAction::Modified, end, end + extra, switching);
        break;
    case ZData::DataValueChangeAction::Undefined:
    case ZData::DataValueChangeAction::FrameComplete:
        break;
    }
}

// Returns the first row to compute and puts the last one into end. For a change of rows 40 to 49
// in a set of 100, a lossy calculation gives 0 to 49, a lossless one that must start over gives 0
// to 99, and another keeps 40 to 49.
unsigned ZCalculationMeasurement::GetAdjustedStartAndEndIndices(ZDataSet *set, ZData::ZBundleDataChangedEventArgs &args,
                                                                unsigned &end) {
    unsigned start = args.GetFirstRow();
    end = args.GetLastRow();
    if (!mCalculationExpression || !set)
        return start;
    bool lossy = false;
    unsigned long before = 0;
    unsigned long after = 0;
    unsigned index = 0;
    if (mCalculationExpression->IsLossyCalculation(lossy, before, after)) {
        start = 0;
    } else if (mCalculationExpression->LosslessCalculationRequiresRecalculationFromIndex(set->GetDataSetID(), start,
                                                                                         index)) {
        start = 0;
        const unsigned size = set->GetDataSize();
        // The end is only ever moved outwards. Appended rows may lie beyond the set's present
        // size, and their end is kept.
        if (size > 0 && end + 1 < size)
            end = size - 1;
    }
    return start;
}

// Cuts a long range into consecutive orders of the same action, in ascending rows. With pieces of
// 100, rows 0 to 250 go as 0 to 99, 100 to 199 and 200 to 250. The last piece can hold one row
// more than the others, because 0 to 100 is not split.
void ZCalculationMeasurement::SendWorkOrder(ZCalculationThread *thread, Action action, unsigned start, unsigned end,
                                            bool switching) {
    if (!thread)
        return;
    // A start beyond the end goes as it is: splitting it would wrap round and send thousands.
    if (start <= end) {
        while (end - start > WorkOrderPieceRows) {
            PostWorkOrder(thread, action, start, start + WorkOrderPieceRows - 1, switching);
            start += WorkOrderPieceRows;
        }
    }
    PostWorkOrder(thread, action, start, end, switching);
}

void ZCalculationMeasurement::PostWorkOrder(ZCalculationThread *thread, Action action, unsigned start, unsigned end,
                                            bool switching) {
    // The log, when one is set, receives the same values as the thread and in the same order.
    // Timer mode is read at the moment of posting.
    if (mWorkOrderLog)
        mWorkOrderLog->append(ZCalculationWorkOrder(action, start, end, switching, mTimerMode));
    thread->OnNewWorkOrder(action, start, end, switching, mTimerMode);
}

// ---- other data-driven operations ----

void ZCalculationMeasurement::OnInputBaseUnitChanged(ZData::IDataBundle &bundle, ZData::ZInputUnitChangedEventArgs &args) {
    const unsigned index = args.GetInputIndex();
    if (!mCalculationExpression || index >= unsigned(mDependencies.size()))
        return;
    auto *nd = dynamic_cast<ZData::IDataBundlenD *>(&bundle);
    // Inputs and dependencies are matched by index, so the event is ignored when the bundle's
    // input and the dependency at that index name different sources.
    if (!nd || nd->GetDataTokenForInput(index).GetDataSourceID() != mDependencies[int(index)].dataSource)
        return;
    // The mask compares bits 8 to 15 of the old unit and the recorded one: 0x0102 and 0x0105
    // agree, 0x0102 and 0x0203 do not.
    const ZData::UnitType::Enum recorded = mDependencies[int(index)].baseUnit;
    // Only a change within the same kind of quantity can be converted by the expression.
    if (((unsigned(args.GetOldUnit()) ^ unsigned(recorded)) & 0xFF00u) != 0)
        return;
    mCalculationExpression->OnDataDependencyBaseUnitChanged(index, mDependencies[int(index)].dataSource,
                                                            args.GetOldUnit(), recorded, args.GetNewUnit());
    // Stored after the expression has been told, so that the next change is compared with this
    // unit.
    mDependencies[int(index)].baseUnit = args.GetNewUnit();
}

void ZCalculationMeasurement::OnMeasurementIndependentVariableTypeChanged(
    ZData::IDataMeasurement &, ZData::ZIndependentVariableTypeChangedEventArgs &) {
    // An input's change of type can alter this calculation's own type. The event is raised only if
    // it did, so an unaffected calculation does not pass the news on.
    const ZData::IndependentVariableType::Enum oldType = GetIndependentVariableType();
    RecomputeCalculations(false);
    const ZData::IndependentVariableType::Enum newType = GetIndependentVariableType();
    if (newType != oldType && IndependentVariableTypeChangedEvent.GetDelegateCount() > 0) {
        ZData::ZIndependentVariableTypeChangedEventArgs args(oldType, newType);
        IndependentVariableTypeChangedEvent.Raise(*this, args);
    }
}

void ZCalculationMeasurement::ReevaluateExpression(bool keepDataSetEvents) {
    if (!mCalculationExpression)
        return;
    // Existing bundles and threads are kept and their sets refilled in place; with none,
    // everything is built anew.
    if (mProcessingInfo.isEmpty()) {
        RecomputeCalculations(keepDataSetEvents);
        return;
    }
    const QList<ExperimentUID> ids = mProcessingInfo.keys();
    for (const ExperimentUID &id : ids)
        RecomputeDataSet(id, false);
}

// Does not compute values itself: it empties the set and lets the bundle align its rows again,
// whose reports return through OnBundleDataChanged and become work orders. False means that the id
// has no processing info or no set.
bool ZCalculationMeasurement::RecomputeDataSet(const ExperimentUID &id, bool correctStorage) {
    const auto it = mProcessingInfo.constFind(id);
    ZDataSet *set = GetDataSet(id);
    if (it == mProcessingInfo.constEnd() || !set)
        return false;
    ZData::IDataBundlenD *bundle = it->bundle;
    // Read before the clearing, because the storage correction needs the former number of rows.
    const unsigned size = set->GetDataSize();
    const bool current = set == GetCurrentDataSet();
    if (current && bundle)
        bundle->PauseAlignment();
    set->ClearAllData();
    if (correctStorage)
        _CorrectStorage(set, size);
    // Without a bundle nothing refills the set; it stays empty, and the call still counts as done.
    if (!bundle)
        return true;
    // The current set goes on receiving rows, so its alignment is resumed but not completed.
    if (current) {
        bundle->ResumeAlignment(true);
        return true;
    }
    // The flag and FillingBegins come before the alignment resumes, since the bundle may report
    // rows from within that call.
    set->SetSecondCollectionFlag(true);
    if (it->thread)
        it->thread->FillingBegins();
    bundle->ResumeAlignment(true);
    bundle->CompleteAlignment();
    // A bundle with no rows reports none and no thread would ever clear the flag.
    if (bundle->GetAlignedDataSize() == 0 && it->thread && !it->thread->IsLoopRunning())
        set->SetSecondCollectionFlag(false);
    return true;
}

void ZCalculationMeasurement::RecomputeDataSets() {
    const bool tracked = mDataSetsTrackRuns;
    if (!mProcessingInfo.isEmpty())
        ReleaseAllCalculationProcessingInfo();
    // Cleared after bundles and threads are released and before the test for an expression, so an
    // unbound measurement is also left with an empty list.
    mDataSetInfoList.clear();
    if (!mCalculationExpression)
        return;
    bool first = false;
    bool second = false;
    if (mCalculationExpression->IsModel(first, second)) {
        if (!first && !second)
            ConstructFiniteDataSet();
    } else if (!DelayComputation(GetDataSourceID())) {
        IdentifyOldDataSetsToCompute(false);
        PrepareDataSetsForComputation(true, false);
    }
    if (mDataSetsTrackRuns != tracked) {
        ZData::ZDataSetsTrackRunsChangedEventArgs args(mDataSetsTrackRuns);
        RaiseDataSetsTrackRunsChangedEvent(args);
    }
}

void ZCalculationMeasurement::ClearAllDataSets(bool stopThreads) {
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, ZData::DataSetFilter::All);
    for (const ExperimentUID &id : std::as_const(ids)) {
        // The thread is stopped before its set is cleared, so that rows still being computed do
        // not land in the emptied set. The processing info stays, and the next bundle report can
        // start the thread again through HandleDataSetDataChanged.
        if (stopThreads) {
            const auto it = mProcessingInfo.constFind(id);
            if (it != mProcessingInfo.constEnd() && it->thread)
                it->thread->StopWorkerThread(true);
        }
        if (ZDataSet *set = GetDataSet(id))
            set->ClearAllData();
    }
}
