/*
 * Evaluates an expression over other measurements and keeps the results as data sets of its own.
 * AnalyzeExpressionDependencies asks the expression what it reads, resolves those sources through
 * the repository, and leaves flags and indices that the interval, alignment and user-entered-data
 * queries rely on. mProcessingInfo pairs a data set with the bundle feeding it and the thread
 * reading that bundle, so a release stops the thread before giving up the bundle. Open restores
 * computed sets without rows and parks their edits until OnWorkOrderCompleted sees enough rows to
 * apply them; until then Save writes the parked XML back.
 */
#include "data/analysis/ZCalculationMeasurement.h"

#include "data/analysis/ZCalculationThread.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataBundle.h"
#include "data/core/ICalculationServices.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataToken.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZDataSetDeletedEventArgs.h"
#include "data/storage/ZDataSetTransactionRecord.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/threads/ZThreadHandOver.h"
#include "calculator/expressions/ICalculationExpression.h"

#include <QDebug>
#include <QDomElement>
#include <QThread>

#include <algorithm>

namespace {

// Names used in the saved XML. Save and Open share them, so changing one cuts off the matching
// part of documents saved before.
const QString sDataGroup = QStringLiteral("DataGroup");
const QString sIndependentType = QStringLiteral("MeasurementIndVarType");
const QString sDataSetAttributes = QStringLiteral("DataSetAttributes");
const QString sDataSetTransactions = QStringLiteral("DataSetTransactions");
const QString sDataSet = QStringLiteral("DataSet");
const QString sCalcDataType = QStringLiteral("CalcDataType");

// Save skips sets that belong to this group.
constexpr auto kCalibrationRunGroup = ZData::DataParameter::DataGroup::Enum(1536);

// Not const, because the static setters replace these names; a change applies to all calculations
// in the process.
QString sModelDataSetDefaultName = QStringLiteral("!Model!");
QString sSetDataSetDefaultName = QStringLiteral("!Set!");

} // namespace

ZCalculationMeasurement::ZCalculationMeasurement(const ExperimentUID &id)
    : ZDataMeasurementInterface(id)
    , mNaturalIndependentDataSourceID(ZData::NullDataSourceID)
    , mNoticeHandOver(std::make_unique<ZThreadHandOver>()) {
    // The hand-over is opened here and closed first thing in the destructor, which bounds the time
    // in which other threads can pass work to this object.
    mNoticeHandOver->Open();
    // The constructing thread becomes the home thread, so create the object on the thread it is
    // meant to live on.
    mHomeThread = QThread::currentThread();
    // The formatter is a local copy, so the precision of 2 takes effect only once it is set back.
    ZNumberFormatter formatter = ZDataMeasurement::GetNumberFormatter();
    formatter.SetFixedPrecision(2);
    ZDataMeasurement::SetNumberFormatter(formatter);
}

// The record owns the transaction records in its map. Whoever takes one out must delete it, as
// OnWorkOrderCompleted does.
ZCalculationMeasurement::NonEvaluatedDataSetsRecord::~NonEvaluatedDataSetsRecord() {
    qDeleteAll(mTransactionRecords);
}

ZCalculationMeasurement::~ZCalculationMeasurement() {
    // Nothing handed over from another thread may run once the measurement goes.
    mNoticeHandOver->Close();
    // The delegate is built anew from the same object and method, so removal has to match on those
    // two rather than on the identity of the delegate object.
    if (mCalculationExpression)
        mCalculationExpression->ExpressionChangedEvent.RemoveDelegate(
            ZTwoArgDelegate<ZCalculationMeasurement, ZCalculationMeasurement, ZCalculationSupport::ICalculationExpression &,
                            ZCalculationSupport::ZExpressionChangedEventArgs &>(
                this, &ZCalculationMeasurement::OnExpressionChanged));
    // Threads stop before their bundles go, and nothing more is heard from the dependencies.
    ReleaseAllCalculationProcessingInfo();
    // Has to come before mDependencies is cleared, because it walks that list to find the sensors
    // to let go.
    UnreferenceSensorMeasurementDependencies();
    RemoveAllDataAssociations();
    mDependencies.clear();
    mDependencyDataSetIDs.clear();
    mDependencyDataSetIDMap.clear();
    mAlignedUEDDataSetIDs.clear();
    ClearDataSetList();
    // Raised after the data sets are gone but while the members of this class still exist, so a
    // listener that looks at the source finds no sets in it.
    ZData::ZDataSourceDeletedEventArgs args(this, false);
    RaiseSourceDeletedEvent(args);
    mCalcDataTypes.clear();
    // Deleting a stacked record also deletes the transaction records it holds, through its
    // destructor.
    qDeleteAll(mNonEvaluatedRecordStack);
    mNonEvaluatedRecordStack.clear();
    delete mCurrentNonEvaluatedRecord;
    mCurrentNonEvaluatedRecord = nullptr;
}

void ZCalculationMeasurement::SetModelDataSetDefaultName(const QString &name) { sModelDataSetDefaultName = name; }
void ZCalculationMeasurement::SetSetDataSetDefaultName(const QString &name) { sSetDataSetDefaultName = name; }
QString ZCalculationMeasurement::GetModelDataSetDefaultName() { return sModelDataSetDefaultName; }
QString ZCalculationMeasurement::GetSetDataSetDefaultName() { return sSetDataSetDefaultName; }

// ---- the expression ----

bool ZCalculationMeasurement::IsDiscreteData() const {
    // Without an expression the data counts as discrete. Otherwise the answer is false only when
    // IsModel returns true and also sets its first flag; a model with that flag clear is still
    // discrete, and the second flag is ignored.
    if (!mCalculationExpression)
        return true;
    bool first = false;
    bool second = false;
    return !(mCalculationExpression->IsModel(first, second) && first);
}

// Stops the running evaluation here and in the internal calculations this one reads. The
// processing entries stay in the map with their threads and bundles; freeing them is left to
// ReleaseCalculationProcessingInfo.
void ZCalculationMeasurement::AbortExpressionEvaluation() {
    for (const CalculationProcessingInfo &info : std::as_const(mProcessingInfo)) {
        if (info.bundle)
            info.bundle->PauseAlignment();
        if (info.thread)
            info.thread->StopWorkerThread(true);
    }
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return;
    // Works on a copy of the list, so a change to mDependencies during a nested abort cannot upset
    // the loop.
    const QList<ZExpressionDataDependencyInfo> dependencies = mDependencies;
    for (const ZExpressionDataDependencyInfo &dependency : dependencies) {
        ZData::IDataMeasurement *measurement = repository->GetDataMeasurement(dependency.dataSource);
        // Goes on only into internal calculations; a calculation that is not internal keeps
        // running. The comparison with this stops an expression that names its own measurement
        // from calling itself without end.
        if (!measurement || measurement == this || !measurement->IsInternal() ||
            !ZData::DataSourceType::IsCalculation(measurement->GetDataSourceType()))
            continue;
        if (auto *calculation = dynamic_cast<ZData::ICalculationMeasurement *>(measurement))
            calculation->AbortExpressionEvaluation();
    }
}

// Draws one diagram at most: that of the first entry in map order that has a bundle.
void ZCalculationMeasurement::ShowBundleDiagram(IDiagramScene *scene) {
    for (const CalculationProcessingInfo &info : std::as_const(mProcessingInfo)) {
        if (!info.bundle)
            continue;
        // The repository's n-input bundles are data bundles; a bundle of another kind draws nothing.
        if (auto *bundle = dynamic_cast<ZDataBundle *>(info.bundle))
            bundle->ShowBundleDiagram(scene, unsigned(-1));
        // Ends the loop after the first bundle whatever its kind, so a bundle that fails the cast
        // is not followed by a try at the next one.
        return;
    }
}

QString ZCalculationMeasurement::GetBundleOwnerDescription() const {
    return QStringLiteral("ZCalculationMeasurement %1").arg(GetLongName());
}

// Links to other measurements are dropped as soon as teardown begins instead of waiting for the
// destructor. The destructor's second call then finds an empty list and does nothing.
void ZCalculationMeasurement::SetTearDownBegun() {
    ZDataMeasurement::SetTearDownBegun();
    RemoveAllDataAssociations();
}

// mLinkedDataSets is emptied together with the associations. If its pairs stayed,
// AddDataAssociation would take the links for existing ones and never build them again.
void ZCalculationMeasurement::RemoveAllDataAssociations() {
    mLinkedDataSets.clear();
    // takeLast removes the pointer before the delete, so the list does not hold a dead association
    // while its destructor runs.
    while (!mDataAssociations.isEmpty())
        delete mDataAssociations.takeLast();
}

// ---- processing entries ----

void ZCalculationMeasurement::SetCalculationProcessingInfo(const ExperimentUID &setId,
                                                           const CalculationProcessingInfo &info) {
    // An entry already held for the set is released first, since insert would overwrite its
    // pointers and lose the thread and bundle. The new info must therefore not reuse the old
    // entry's thread, which is deleted here.
    if (mProcessingInfo.contains(setId))
        ReleaseCalculationProcessingInfo(setId);
    mProcessingInfo.insert(setId, info);
}

// Takes the entry out of the map, then pauses the bundle, stops and deletes the thread, and gives
// the bundle back, in that order. A set without an entry is ignored, so calling twice does no
// harm.
void ZCalculationMeasurement::ReleaseCalculationProcessingInfo(const ExperimentUID &setId) {
    auto it = mProcessingInfo.find(setId);
    if (it == mProcessingInfo.end())
        return;
    // The entry is copied and erased before anything is stopped, so a call that comes back here
    // for the same set finds nothing and cannot delete the thread twice.
    const CalculationProcessingInfo info = it.value();
    mProcessingInfo.erase(it);
    if (info.bundle)
        info.bundle->PauseAlignment();
    // The thread reads the bundle: it goes first.
    if (info.thread) {
        info.thread->StopWorkerThread(false);
        delete info.thread;
    }
    ReleaseCalculationDataBundle(info.bundle, setId);
}

void ZCalculationMeasurement::ReleaseAllCalculationProcessingInfo() {
    // The keys are copied first because each release erases from the map that would otherwise be
    // iterated.
    const QList<ExperimentUID> ids = mProcessingInfo.keys();
    for (const ExperimentUID &id : ids)
        ReleaseCalculationProcessingInfo(id);
}

void ZCalculationMeasurement::RaiseDataSetRemovedEvent(ZData::ZDataSetDeletedEventArgs &args) {
    // The set's thread and bundle go before listeners hear of the removal, so none of them meets a
    // worker still busy with a removed set.
    ReleaseCalculationProcessingInfo(args.GetDataSetID());
    ZDataMeasurementInterface::RaiseDataSetRemovedEvent(args);
}

bool ZCalculationMeasurement::_IsSwitchingFromPreStartMode() const {
    // Answers for the current data set alone. No current set, no entry for it, or an entry without
    // a thread all give false.
    const ZDataSet *current = GetCurrentDataSet();
    if (!current)
        return false;
    const auto it = mProcessingInfo.constFind(current->GetDataSetID());
    return it != mProcessingInfo.constEnd() && it->thread && it->thread->IsWritingSwitchingFromPreStartMode();
}

// Puts parked edits back on a set once its rows are recomputed. True means that no edits are
// waiting for any set; false means a null set, a set without a record, too few rows, or other sets
// still waiting. With sets A and B parked, finishing A returns false and finishing B then returns
// true.
bool ZCalculationMeasurement::OnWorkOrderCompleted(ZDataSet *set, unsigned int, unsigned int) {
    if (!set)
        return false;
    if (!mCurrentNonEvaluatedRecord || mCurrentNonEvaluatedRecord->mTransactionRecords.isEmpty())
        return true;
    auto it = mCurrentNonEvaluatedRecord->mTransactionRecords.find(set->GetDataSetID());
    if (it == mCurrentNonEvaluatedRecord->mTransactionRecords.end())
        return false;
    ZDataSetTransactionRecord *record = it.value();
    // With 100 rows required and 60 present, the record stays parked and a later call tries again.
    // Applying it earlier could address rows that do not exist yet.
    if (set->GetDataSize() < record->GetRequiredDataSizeToProcess())
        return false; // its rows are not all back yet
    set->ApplyDataSetTransactionRecord(*record);
    // Erased from the map before the delete, since the map's owner deletes whatever it still
    // holds.
    mCurrentNonEvaluatedRecord->mTransactionRecords.erase(it);
    delete record;
    // From here the set carries its edits itself, so Save must no longer find the XML kept by Open
    // and prefer it.
    mPendingEditsXml.remove(set->GetDataSetID());
    // The edits are the set's again: it is saved as an edited set from now on.
    if (set->HasExcludedData() || set->HasDeletedData() || set->HasOffsetTransaction())
        mCalcDataTypes[set->GetDataSetID()] = ComputedAndEdited;
    if (!mCurrentNonEvaluatedRecord->mTransactionRecords.isEmpty())
        return false;
    // The last edit is applied. Resetting the pointer lets Open start a new record and keeps the
    // destructor from deleting this one again.
    delete mCurrentNonEvaluatedRecord;
    mCurrentNonEvaluatedRecord = nullptr;
    return true;
}

// ---- dependency analysis ----

void ZCalculationMeasurement::AnalyzeExpressionDependencies() {
    // All results are reset ahead of the early returns, so a measurement whose expression is gone
    // or reads nothing ends with index alignment, no links and indices of -1 rather than with
    // leftovers.
    mTimerMode = false;
    mTimerBased = false;
    mHasSensorDependencies = false;
    mMayUseIntervalStorage = false;
    mDataSetsTrackRuns = false;
    mBasedOnUED = false;
    mAligningNonRunTrackedUED = false;
    mRunAlignedNonRunTrackedUED = false;
    mRunTrackedDependencyCount = 0;
    mAssociationCount = 0;
    mRunTrackedDependencyIndex = -1;
    mIndependentDataDependencyIndex = -1;
    mIdentifiedIndependentDataDependency = -1;
    mAlignmentMode = ZData::ZAlignmentMode::Index;
    mIndependentVariableType = ZData::IndependentVariableType::Enum(2);
    mNaturalIndependentVariableType = ZData::IndependentVariableType::Enum(2);
    mDependencyDataSetIDs.clear();
    mAlignedUEDDataSetIDs.clear();
    // A new analysis replaces the links and sensor references of the previous one, which would
    // otherwise report twice and keep sensors in use for good.
    UnreferenceSensorMeasurementDependencies();
    RemoveAllDataAssociations();
    // The list may be emptied only now, because unreferencing the sensors above still needed the
    // previous dependencies.
    mDependencies.clear();
    if (!mCalculationExpression)
        return;
    mCalculationExpression->GetExpressionDataDependencies(mDependencies);
    if (mDependencies.isEmpty())
        return;

    ZDataRepository *repository = ZDataRepository::Instance();
    const ExperimentUID timeSourceId =
        repository ? repository->GetTimeDataToken().GetDataSourceID() : ZData::NullDataSourceID;
    mTimerMode = mCalculationExpression->GetExpressionTimerMode();
    // Referencing walks mDependencies, so it has to follow the call that fills the list.
    if (mCalculationExpression->HasSensorMeasurementDependencies()) {
        mHasSensorDependencies = true;
        ReferenceSensorMeasurementDependencies();
    }

    AnalysisCounters counters;
    for (int i = 0; i < mDependencies.size(); ++i) {
        const ZExpressionDataDependencyInfo &dependency = mDependencies[i];
        // A source the repository does not hold gives null here and goes to the overload that
        // takes an ID and asks the calculation services instead.
        ZData::IDataMeasurement *measurement =
            repository ? repository->GetDataMeasurement(dependency.dataSource) : nullptr;
        if (measurement)
            AnalyzeExpressionDependency(unsigned(i), measurement, dependency.dataSet, timeSourceId, counters);
        else
            AnalyzeExpressionDependency(unsigned(i), dependency.dataSource, dependency.dataSet, counters);
    }

    mAssociationCount = mDataAssociations.size();
    // When no dependency claimed the index, the first one is used, so later readers get a valid
    // position.
    if (mRunTrackedDependencyIndex == -1)
        mRunTrackedDependencyIndex = 0;
    // r counts run-tracked dependencies, m those with two or more sets that do not track runs, and
    // n the part of m that is user-entered data not following runs. r=1, m=2, n=2 sets the first
    // two flags; r=1, m=2, n=1 sets none of the three; r=0, m=1, n=1 sets only the last.
    const int r = mRunTrackedDependencyCount;
    const int m = counters.multiSet;
    const int n = counters.nonRunTrackedUED;
    mDataSetsTrackRuns = r > 0 && (m == 0 || m == n);
    mRunAlignedNonRunTrackedUED = r > 0 && m > 0 && m == n;
    mAligningNonRunTrackedUED = r == 0 && n > 0 && n == m;

    // Only dependencies resolved to a measurement can clear this flag; the overload that takes an
    // ID leaves it as it is.
    if (counters.allTimeBased) {
        int timeIndex = -1;
        for (int i = 0; i < mDependencies.size(); ++i) {
            // Time counts here only when the expression names it without a particular set.
            if (mDependencies[i].dataSource == timeSourceId && mDependencies[i].dataSet == ZData::NullSetID) {
                timeIndex = i;
                break;
            }
        }
        if (timeIndex < 0) {
            // No time among the dependencies: the bundle gets one more input for it.
            mIndependentDataDependencyIndex = mDependencies.size();
            mIdentifiedIndependentDataDependency = mDependencies.size();
            // Keeps this list as long as the bundle's inputs, now that there is one more input
            // than there are dependencies.
            mDependencyDataSetIDs.append(ZData::NullSetID);
        } else {
            mIndependentDataDependencyIndex = timeIndex;
            // The identified index stays at -1 when the expression reads time but does not mark it
            // as its independent variable.
            if (mDependencies[timeIndex].independent)
                mIdentifiedIndependentDataDependency = timeIndex;
        }
        mCalculationExpression->IndependentDataDependencyIdentified(mIndependentDataDependencyIndex, timeSourceId,
                                                         unsigned(mIndependentDataDependencyIndex));
        mAlignmentMode = ZData::ZAlignmentMode::Time_Interpolated;
        mIndependentVariableType = ZData::IndependentVariableType::Enum(1);
    } else {
        mIndependentVariableType = ZData::IndependentVariableType::Enum(2);
    }
    mMayUseIntervalStorage = mHasSensorDependencies;
    mNaturalIndependentVariableType = ZData::IndependentVariableType::Enum(counters.allNaturalTimeBased ? 1 : 2);
    // Comes last, because the expression is handed input indices that the loop above had to fill
    // in first.
    mCalculationExpression->DataDependencyInputIndicesReady(mDependencies);
}

// Classifies one resolved dependency. The run and set counting applies only when the expression
// names no particular set. Whatever the path, exactly one entry is appended to
// mDependencyDataSetIDs, which keeps that list parallel to mDependencies.
void ZCalculationMeasurement::AnalyzeExpressionDependency(unsigned index, ZData::IDataMeasurement *measurement,
                                                          const ExperimentUID &namedSetId,
                                                          const ExperimentUID &timeSourceId,
                                                          AnalysisCounters &counters) {
    const int i = int(index);
    bool unused = false;
    if (measurement->IsTimerBased(unused))
        mTimerBased = true;
    ExperimentUID implicitSet = ZData::NullSetID;
    if (namedSetId == ZData::NullSetID) {
        const unsigned n = measurement->GetNumberOfDataSets(ZData::DataSetFilter::All);
        if (measurement->DataSetsTrackRuns()) {
            ++mRunTrackedDependencyCount;
            // The first run-tracked dependency takes the index even from an earlier dependency
            // that had claimed it; later run-tracked ones leave it alone.
            if (!counters.runTrackedSeen) {
                counters.runTrackedSeen = true;
                mRunTrackedDependencyIndex = i;
            }
            const ZData::DataSourceType::Enum type = measurement->GetDataSourceType();
            if (type == ZData::DataSourceType::UserEnteredData)
                mBasedOnUED = true;
            else if (type == ZData::DataSourceType::Calculation) {
                const auto *calculation = dynamic_cast<const ZCalculationMeasurement *>(measurement);
                // Reads the flag the other calculation set in its own analysis, so the answer is
                // as current as that analysis.
                if (calculation && calculation->mBasedOnUED)
                    mBasedOnUED = true;
            }
        } else if (n >= 2) {
            ++counters.multiSet;
            bool tracks = false;
            if (MeasurementBasedOnUED(measurement, false, tracks) && !tracks) {
                ++counters.nonRunTrackedUED;
                // User-entered data that does not follow runs takes the index only while it is
                // free, unlike the branch below.
                if (mRunTrackedDependencyIndex == -1)
                    mRunTrackedDependencyIndex = i;
            } else {
                // Takes the index without a check, so of two such dependencies at positions 1 and
                // 2 the index ends at 2.
                mRunTrackedDependencyIndex = i;
            }
        } else if (n == 1) {
            QList<ExperimentUID> ids;
            // The count above covers all sets but this list only ordinary ones, so it can be empty
            // even though the count is 1. The implicit set then stays null.
            measurement->GetDataSetIDList(ids, ZData::DataSetFilter::Ordinary);
            if (!ids.isEmpty())
                implicitSet = ids.first();
        }
        // In practice this serves a measurement without sets: the branches for run-tracked and
        // multiple sets have already settled the index, and a single set makes no claim.
        if (n != 1 && mRunTrackedDependencyIndex == -1)
            mRunTrackedDependencyIndex = i;
    }
    mDependencyDataSetIDs.append(implicitSet);
    if (counters.allTimeBased && measurement->GetIndependentVariableType() != ZData::IndependentVariableType::Enum(1)) {
        // Both flags fall together: a dependency that is not time based now also rules out the
        // natural case. The reverse does not hold, so data can be time based without being
        // naturally so.
        counters.allTimeBased = false;
        counters.allNaturalTimeBased = false;
    } else if (counters.allNaturalTimeBased) {
        ExperimentUID source;
        if (measurement->GetNaturalIndependentVariableType(source) != ZData::IndependentVariableType::Enum(1))
            counters.allNaturalTimeBased = false;
    }
    // Time gets no link, so no association is made for it even when the expression names it.
    if (measurement->GetDataSourceID() != timeSourceId)
        AddDataAssociation(measurement->GetDataSourceID(), namedSetId);
    mDependencies[i].inputIndex = i;
}

// Classifies a dependency known only by its ID. It makes no link and does not touch the time
// flags, since there is no measurement to ask.
void ZCalculationMeasurement::AnalyzeExpressionDependency(unsigned index, const ExperimentUID &measurementId,
                                                          const ExperimentUID &namedSetId,
                                                          AnalysisCounters &counters) {
    const int i = int(index);
    ZCalculationSupport::ICalculationServices *services = ZDataRepository::GetCalculationServices();
    ZData::DataSourceType::Enum type = ZData::DataSourceType::Enum(0);
    int count = 1;
    bool tracksRuns = false;
    const bool told = services && services->GetImportRepositoryDataSourceInfo(measurementId, type, count, tracksRuns);
    // Without an answer, with a named set, or with no sets at all, the dependency claims the index
    // only if it is free. A single set that does not track runs matches none of the branches and
    // leaves the index alone.
    if (!told || namedSetId != ZData::NullSetID || (!tracksRuns && count < 1)) {
        if (mRunTrackedDependencyIndex == -1)
            mRunTrackedDependencyIndex = i;
    } else if (tracksRuns) {
        ++mRunTrackedDependencyCount;
        if (!counters.runTrackedSeen) {
            counters.runTrackedSeen = true;
            mRunTrackedDependencyIndex = i;
        }
    } else if (count >= 2) {
        ++counters.multiSet;
        mRunTrackedDependencyIndex = i;
        if (type == ZData::DataSourceType::UserEnteredData)
            ++counters.nonRunTrackedUED;
    }
    // No implicit set can be found without the measurement, but the null entry is still needed to
    // keep later positions aligned.
    mDependencyDataSetIDs.append(ZData::NullSetID);
    mDependencies[i].inputIndex = i;
}

// Tells whether a measurement is user-entered data or a calculation resting on it. For null and
// for other source types tracksRuns is not written, so the caller has to initialise it.
bool ZCalculationMeasurement::MeasurementBasedOnUED(ZData::IDataMeasurement *measurement, bool evaluate,
                                                    bool &tracksRuns) {
    if (!measurement)
        return false;
    const ZData::DataSourceType::Enum type = measurement->GetDataSourceType();
    if (type == ZData::DataSourceType::UserEnteredData) {
        tracksRuns = measurement->DataSetsTrackRuns();
        return true;
    }
    if (type != ZData::DataSourceType::Calculation)
        return false;
    const auto *calculation = dynamic_cast<const ZCalculationMeasurement *>(measurement);
    return calculation && calculation->CalculationBasedOnUED(false, evaluate, tracksRuns);
}

// Answers from the flags of the last analysis where it can, and walks the dependencies only when
// evaluate is set. If evaluate is false and no flag is set, followsRuns is left unwritten.
bool ZCalculationMeasurement::CalculationBasedOnUED(bool anyBased, bool evaluate, bool &followsRuns) const {
    if (mBasedOnUED || mRunAlignedNonRunTrackedUED) {
        followsRuns = true;
        return true;
    }
    if (mAligningNonRunTrackedUED) {
        followsRuns = false;
        return true;
    }
    if (!evaluate)
        return false;
    ZDataRepository *repository = ZDataRepository::Instance();
    // Starts as true and is only ever cleared, so with evaluate set and no dependency to object
    // the answer is true.
    bool result = true;
    bool anyUED = false;
    followsRuns = false;
    for (const ZExpressionDataDependencyInfo &dependency : mDependencies) {
        if (dependency.dataSet != ZData::NullSetID)
            continue;
        ZData::IDataMeasurement *measurement = repository ? repository->GetDataMeasurement(dependency.dataSource)
                                                          : nullptr;
        // A calculation that depends on itself would ask forever.
        if (!measurement || measurement == this)
            continue;
        bool tracks = false;
        // Asks with evaluate off, so the walk goes one level deep and relies on the flags the
        // other calculations already hold.
        const bool based = MeasurementBasedOnUED(measurement, false, tracks);
        anyUED = anyUED || based;
        const bool follows = measurement->DataSetsTrackRuns();
        // A source that is not based on user-entered data rules the calculation out only if it has
        // several sets or follows runs; one with a single fixed set is accepted.
        if ((measurement->GetNumberOfDataSets(ZData::DataSetFilter::All) > 1 || follows) && !based)
            result = false;
        if (follows)
            followsRuns = true;
    }
    // Given one user-entered source and one other source with three sets, result is false but
    // anyUED is true, so the answer is whatever anyBased says.
    return result || (anyBased && anyUED);
}

void ZCalculationMeasurement::AddDataAssociation(const ExperimentUID &measurementId, const ExperimentUID &setId) {
    ZDataRepository *repository = ZDataRepository::Instance();
    ZData::IDataMeasurement *measurement = repository ? repository->GetDataMeasurement(measurementId) : nullptr;
    // Leaves before the pair is noted in mLinkedDataSets, so a measurement that turns up later can
    // still be linked.
    if (!measurement)
        return;
    // One link per measurement and set: an expression naming a measurement twice is told once.
    if (!mLinkedDataSets.insert(qMakePair(measurementId, setId)).second)
        return;
    auto *association = new ZDataAssociation(this);
    if (setId != ZData::NullSetID) {
        association->SetSpecificDataSetID(setId);
        const ZData::IDataInfo *info = measurement->GetDataInfo(setId);
        // Only a set of this group passes its number on as a run number; for other groups the
        // association keeps just the set ID.
        if (info && info->GetDataGroup() == ZData::DataParameter::DataGroup::Enum(1))
            association->SetSpecificRunNumber(info->GetDataGroupNumber());
    }
    // The measurement is attached after the set and run number, so the association is already
    // narrowed down when it starts to refer to it.
    association->SetMeasurement(measurement);
    mDataAssociations.append(association);
}

// Adds one reference per dependency on a sensor, so a sensor named twice gets two. Unreferencing
// walks the same list and removes the same number, which holds only if mDependencies does not
// change in between.
void ZCalculationMeasurement::ReferenceSensorMeasurementDependencies() {
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository || mSensorsReferenced)
        return;
    for (const ZExpressionDataDependencyInfo &dependency : std::as_const(mDependencies)) {
        ZData::IDataMeasurement *measurement = repository->GetDataMeasurement(dependency.dataSource);
        if (measurement && measurement->GetDataSourceType() == ZData::DataSourceType::SensorMeasurement)
            measurement->AddMeasurementReference();
    }
    // Guards against counting twice: a second call before the matching unreference does nothing.
    mSensorsReferenced = true;
}

void ZCalculationMeasurement::UnreferenceSensorMeasurementDependencies() {
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!mSensorsReferenced)
        return;
    // Cleared before the repository is checked, so the references count as given up even if the
    // repository has already gone.
    mSensorsReferenced = false;
    if (!repository)
        return;
    for (const ZExpressionDataDependencyInfo &dependency : std::as_const(mDependencies)) {
        ZData::IDataMeasurement *measurement = repository->GetDataMeasurement(dependency.dataSource);
        if (measurement && measurement->GetDataSourceType() == ZData::DataSourceType::SensorMeasurement)
            measurement->RemoveMeasurementReference();
    }
}

// Looks in this measurement's own sets first and then in the dependencies. An own set leaves
// dependencyIndex at -1, so -1 together with a number means the set is ours; an unknown set gives
// 0 and -1.
unsigned ZCalculationMeasurement::GetGroupNumberFromDataSet(const ExperimentUID &setId, int &dependencyIndex) const {
    dependencyIndex = -1;
    if (const ZDataSet *own = GetDataSet(setId))
        return own->GetDataGroupNumber();
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return 0;
    for (int i = 0; i < mDependencies.size(); ++i) {
        ZData::IDataMeasurement *measurement = repository->GetDataMeasurement(mDependencies[i].dataSource);
        const ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(setId) : nullptr;
        if (info) {
            dependencyIndex = i;
            return info->GetDataGroupNumber();
        }
    }
    return 0;
}

// Finds the user-entered set that carries the given number and, when asked, notes it for the
// calculated set. If nothing matches, out is left as it was.
bool ZCalculationMeasurement::FindCorrespondingUEDDataSetID(const ExperimentUID &measurementId,
                                                            const ExperimentUID &calcSetId, unsigned number,
                                                            bool record, int dependencyIndex, ExperimentUID &out) {
    ZDataRepository *repository = ZDataRepository::Instance();
    ZData::IDataMeasurement *measurement = repository ? repository->GetDataMeasurement(measurementId) : nullptr;
    const ZData::IDataInfo *info =
        measurement ? measurement->GetDataInfo(ZData::DataParameter::DataGroup::Enum(2), number) : nullptr;
    if (!info)
        return false;
    out = info->GetDataToken().GetDataSetID();
    // A negative position, or one far beyond any input, is not recorded.
    if (record && dependencyIndex >= 0 && dependencyIndex <= mDependencies.size()) {
        QList<ExperimentUID> &ids = mDependencyDataSetIDMap[calcSetId];
        // Pads with null IDs up to the wanted position: index 2 on an empty list gives three
        // entries, of which the last then receives the found ID.
        while (ids.size() <= dependencyIndex)
            ids.append(ZData::NullSetID);
        ids[dependencyIndex] = out;
    }
    return true;
}

qint32 ZCalculationMeasurement::DetermineNaturalIndependentVariableType(const ExperimentUID &calcSetId) const {
    const auto it = mProcessingInfo.constFind(calcSetId);
    if (it == mProcessingInfo.constEnd())
        return 1;
    // For this group the type found by the dependency analysis is used and the bundle is not
    // consulted.
    if (GetDataGroup() == ZData::DataParameter::DataGroup::Enum(3))
        return mNaturalIndependentVariableType;
    ZData::IDataBundlenD *bundle = it->bundle;
    int counted = 0;
    for (int i = 0; i < mDependencies.size(); ++i) {
        const ZExpressionDataDependencyInfo &dependency = mDependencies[i];
        ZData::IDataMeasurement *measurement =
            bundle && dependency.inputIndex >= 0 ? bundle->GetDataMeasurementAccess(unsigned(dependency.inputIndex))
                                                 : nullptr;
        if (!measurement)
            break;
        // The set to ask about is the one the expression names, else the implicit one found by the
        // analysis, else the calculated set's own ID, for sources whose sets share IDs with the
        // results.
        ExperimentUID set = dependency.dataSet;
        if (set == ZData::NullSetID)
            set = i < mDependencyDataSetIDs.size() ? mDependencyDataSetIDs[i] : ZData::NullSetID;
        if (set == ZData::NullSetID)
            set = calcSetId;
        ExperimentUID source;
        const int type = measurement->GetNaturalIndependentVariableType(set, source);
        if (type != 1 && measurement->GetDataSourceType() != ZData::DataSourceType::Time)
            return type;
        ++counted;
    }
    return counted > 0 && counted == mDependencies.size() ? 2 : 1;
}

// ---- independent variable ----

ZData::IndependentVariableType::Enum
ZCalculationMeasurement::GetNaturalIndependentVariableType(ExperimentUID &sourceId) const {
    // Timer mode overrides the stored type and source, here and in the overload for a single set.
    if (mTimerMode) {
        sourceId = ZData::NullDataSourceID;
        return ZData::IndependentVariableType::Enum(2);
    }
    sourceId = mNaturalIndependentDataSourceID;
    return mNaturalIndependentVariableType;
}

ZData::IndependentVariableType::Enum
ZCalculationMeasurement::GetNaturalIndependentVariableType(const ExperimentUID &setId, ExperimentUID &sourceId) const {
    if (mTimerMode) {
        sourceId = ZData::NullDataSourceID;
        return ZData::IndependentVariableType::Enum(2);
    }
    sourceId = mNaturalIndependentDataSourceID;
    // The type comes from the set's processing entry, so a set without one, such as a released
    // set, reports 0.
    const auto it = mProcessingInfo.constFind(setId);
    return ZData::IndependentVariableType::Enum(it == mProcessingInfo.constEnd() ? 0
                                                                                 : it->naturalIndependentVariableType);
}

// The rate is known only while the set has a processing entry; 0.0 stands for no entry.
double ZCalculationMeasurement::GetSampleRate(const ExperimentUID &setId) const {
    const auto it = mProcessingInfo.constFind(setId);
    return it == mProcessingInfo.constEnd() ? 0.0 : it->aligningSampleRate;
}

// True only if the expression cannot make the interval irregular and all dependencies are regular.
// One dependency that cannot be resolved is enough for false, while an expression without
// dependencies passes.
bool ZCalculationMeasurement::HasRegularInterval() const {
    if (!mCalculationExpression)
        return false;
    bool first = false;
    bool second = false;
    if (mCalculationExpression->MayHaveIrregularInterval(first, second))
        return false;
    ZDataRepository *repository = ZDataRepository::Instance();
    for (const ZExpressionDataDependencyInfo &dependency : mDependencies) {
        ZData::IDataMeasurement *measurement = repository ? repository->GetDataMeasurement(dependency.dataSource)
                                                          : nullptr;
        if (!measurement)
            return false;
        // A named set must be regular itself, and its measurement is still checked as a whole
        // afterwards.
        if (dependency.dataSet != ZData::NullSetID) {
            const ZData::IDataInfo *info = measurement->GetDataInfo(dependency.dataSet);
            if (!info || !info->IndependentDataHasRegularInterval())
                return false;
        }
        if (!measurement->HasRegularInterval())
            return false;
    }
    return true;
}

// Returns the largest interval among the dependencies: 0.1 and 0.5 give 0.5. If one source or
// named set is missing the result is 0.0, whatever was found before it.
double ZCalculationMeasurement::GetRegularInterval() const {
    ZDataRepository *repository = ZDataRepository::Instance();
    double interval = 0.0;
    for (const ZExpressionDataDependencyInfo &dependency : mDependencies) {
        ZData::IDataMeasurement *measurement = repository ? repository->GetDataMeasurement(dependency.dataSource)
                                                          : nullptr;
        if (!measurement)
            return 0.0;
        double own = 0.0;
        if (dependency.dataSet != ZData::NullSetID) {
            const ZData::IDataInfo *info = measurement->GetDataInfo(dependency.dataSet);
            if (!info)
                return 0.0;
            own = info->GetIndependentDataInterval();
        } else {
            own = measurement->GetRegularInterval();
        }
        interval = std::max(interval, own);
    }
    return interval;
}

bool ZCalculationMeasurement::IsStartValueOnInterval(const ExperimentUID &setId) const {
    if (!mCalculationExpression)
        return false;
    bool first = false;
    bool second = false;
    if (mCalculationExpression->MayHaveIrregularInterval(first, second))
        return false;
    // A set of this measurement answers for itself; an unknown ID falls back to the answer for the
    // whole calculation.
    if (const ZDataSet *set = GetDataSet(setId))
        return set->IndependentDataHasRegularInterval();
    return HasRegularInterval();
}

// ---- XML ----

void ZCalculationMeasurement::Save(QDomElement &element) {
    ZDataSource::Save(element);
    element.setAttribute(sDataGroup, int(GetDataGroup()));
    element.setAttribute(sIndependentType, int(mIndependentVariableType));
    // New elements have to be created by the document that owns the target element, or they could
    // not be appended to it properly.
    QDomDocument document = element.ownerDocument();
    for (ZDataSet *set : DataSetsInMapOrder()) {
        if (set->GetDataSetID() == ZData::AutoSetID || set->GetDataGroup() == kCalibrationRunGroup)
            continue;
        // The type decides how much is written: computed sets save attributes and edits because
        // their rows can be calculated again, stored sets save everything, and predictions save
        // nothing.
        switch (GetCalcDataType(set->GetDataSetID())) {
        case Computed:
        case ComputedAndEdited: {
            QDomElement child = document.createElement(sDataSetAttributes);
            set->SaveAttributes(child);
            const auto pending = mPendingEditsXml.constFind(set->GetDataSetID());
            // The kept XML comes from the document that was opened, so it is imported as a deep
            // copy. The original stays in the map for a further save.
            if (pending != mPendingEditsXml.constEnd()) {
                // Opened edits not yet applied: written back as they were read.
                child.appendChild(document.importNode(pending.value(), true));
            } else if (GetCalcDataType(set->GetDataSetID()) == ComputedAndEdited) {
                QDomElement transactions = document.createElement(sDataSetTransactions);
                set->SaveTransactions(transactions);
                child.appendChild(transactions);
            }
            element.appendChild(child);
            break;
        }
        case Stored: {
            QDomElement child = document.createElement(sDataSet);
            set->Save(child);
            // The type is written so that Open can tell a stored set from an edited one.
            child.setAttribute(sCalcDataType, int(Stored));
            element.appendChild(child);
            break;
        }
        case Prediction:
            break;
        }
    }
    SaveGroupTypeNumToSnapshotNumMaps(element);
}

void ZCalculationMeasurement::Open(QDomElement &element) {
    ZDataSource::Open(element);
    // Missing or unreadable numbers read as 0.
    SetDataGroup(ZData::DataParameter::DataGroup::Enum(element.attribute(sDataGroup).toInt()));
    mIndependentVariableType = ZData::IndependentVariableType::Enum(element.attribute(sIndependentType).toInt());
    // Sets and kept edits from an earlier state are dropped before reading, since the duplicate
    // check below would otherwise reject opened sets whose IDs are still in the list.
    ClearDataSetList();
    mCalcDataTypes.clear();
    mPendingEditsXml.clear();
    // Computed sets come back empty, to be filled when the expression is bound again; their edits
    // wait in the current record until the recomputed rows exist.
    for (QDomElement child = element.firstChildElement(sDataSetAttributes); !child.isNull();
         child = child.nextSiblingElement(sDataSetAttributes)) {
        // The pointer owns the set until it is released into the list, so a duplicate dropped by
        // the continue below is freed.
        auto set = std::make_unique<ZDataSet>(
            ZData::NullSetID, 0, GetDataGroup(), true, ZData::IndependentVariableType::Enum(2),
            ZDataRepository::CreateBufferDataStorage(GetBufferStorageType(), 0, ZData::MaxMeasurementResolution / 10,
                                                     true, false),
            ZDataRepository::CreateBufferDataStorage(GetBufferStorageType(), 0, ZData::MaxMeasurementResolution / 10,
                                                     true, false),
            this);
        // Attributes are read before the ID is asked for, because the ID comes from them; the null
        // ID given above is a placeholder.
        set->OpenAttributes(child);
        const ExperimentUID id = set->GetDataSetID();
        if (GetDataSet(id)) {
            qWarning() << "ZCalculationMeasurement::Open: a second data set with the ID" << id.ToString()
                       << "is dropped";
            continue;
        }
        QDomElement transactions = child.firstChildElement(sDataSetTransactions);
        if (!transactions.isNull())
            set->OpenTransactions(transactions);
        ZDataSet *added = set.release();
        AddEvaluatedDataSetToList(added);
        // The edits are moved out to a record because the set has no rows yet for them to act on.
        // A set whose transaction element holds no edits is not parked.
        if (!transactions.isNull() && added->HasTransaction()) {
            if (!mCurrentNonEvaluatedRecord)
                mCurrentNonEvaluatedRecord = new NonEvaluatedDataSetsRecord;
            auto *record = new ZDataSetTransactionRecord;
            added->AcquireDataSetTransactionRecord(*record);
            // Insert would merely replace the pointer, so a record already held under this ID is
            // deleted first; when there is none, null is deleted, which does nothing.
            delete mCurrentNonEvaluatedRecord->mTransactionRecords.value(id, nullptr);
            mCurrentNonEvaluatedRecord->mTransactionRecords.insert(id, record);
            // QDom nodes are shared handles, so a deep clone is kept. Later changes to the opened
            // tree then cannot alter what Save writes back.
            mPendingEditsXml.insert(id, transactions.cloneNode(true).toElement());
        }
    }
    // Runs as a second pass, so a computed set read above wins over a stored set with the same ID.
    // The order in which Save mixed the two kinds does not matter.
    for (QDomElement child = element.firstChildElement(sDataSet); !child.isNull();
         child = child.nextSiblingElement(sDataSet)) {
        auto set = std::make_unique<ZDataSet>(this);
        set->Open(child);
        const ExperimentUID id = set->GetDataSetID();
        if (GetDataSet(id)) {
            qWarning() << "ZCalculationMeasurement::Open: a second data set with the ID" << id.ToString()
                       << "is dropped";
            continue;
        }
        // A stored set carries its values; any type but "edited" keeps it stored, so that the next
        // save writes them again rather than dropping them.
        const QString text = child.attribute(sCalcDataType);
        bool ok = false;
        const int type = text.toInt(&ok);
        mCalcDataTypes[id] = text.isNull() ? int(ComputedAndEdited) : (ok && type == ComputedAndEdited ? type : int(Stored));
        AddEvaluatedDataSetToList(set.release());
    }
    OpenGroupTypeNumToSnapshotNumMaps(element);
}
