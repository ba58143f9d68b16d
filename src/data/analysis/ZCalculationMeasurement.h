#pragma once

#include "data/analysis/ICalculationThreadOwner.h"
#include "data/analysis/ZCalculationWorkOrder.h"
#include "data/bundles/IDataBundle.h"
#include "data/measurements/ICalculationMeasurement.h"
#include "data/measurements/IDataControl.h"
#include "data/measurements/ZDataAssociation.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataMeasurementInterface.h"

#include "calculator/expressions/ExpressionRecords.h"
#include "calculator/expressions/ICalculationExpression.h"

#include <QDomElement>
#include <QList>
#include <QMap>
#include <QString>
#include <QPair>
#include <QVector>

#include <memory>
#include <set>

class ZCalculationThread;
class ZThreadHandOver;
class QThread;
class ZDataToken;
class ZDataSetTransactionRecord;
namespace ZCalculationSupport {
class ICalculationExpression;
}
class IDataStorage;
namespace ZData {
class IDataBundle;
class IDataBundlenD;
class IRepository;
class ManualSamplingTargetsChangedEventArgs;
class ZBundleDataChangedEventArgs;
class ZInputUnitChangedEventArgs;
class ZIndependentVariableTypeChangedEventArgs;
}

// A run to create and compute once the measurement's events resume (or to recover, marked so).
class ZPendingCreateAndComputeDataSetAction : public ZEventArgs {
public:
    ZPendingCreateAndComputeDataSetAction(const ExperimentUID &id, ZData::DataParameter::DataGroup::Enum group,
                                          quint32 number, bool recovery, bool revalidate, bool live)
        : mID(id), mDataGroup(group), mGroupNumber(number), mRecovery(recovery), mRevalidate(revalidate),
          mLive(live) {}
    ExperimentUID mID;
    ZData::DataParameter::DataGroup::Enum mDataGroup;
    quint32 mGroupNumber;
    bool mRecovery;
    bool mRevalidate;
    bool mLive;
};

// A measurement computed from other repository data by a calculator expression: one data set per
// run, or a model. The repository creates, saves and opens it; the calculator binds its expression.
// Computed values are not saved: a document keeps each computed set's attributes (and the user's
// edits of it), and stored sets whole; the values come back when the expression computes them.
//
// Owned by the repository; used on the GUI thread. The expression belongs to the calculator.
//
// Before computing, it analyses the expression's dependencies (AnalyzeExpressionDependencies):
// which one it follows runs of, whether its sets track runs, whether it is time-based, and it
// links itself to every dependency through a data association.
class ZCalculationMeasurement : public ZDataMeasurementInterface<ZDataMeasurement, ZData::ICalculationMeasurement>,
                                public ZDataAssociationContainer,
                                public ZData::IDataBundleOwner,
                                public ICalculationThreadOwner,
                                public ZData::IDataControl {
public:
    // One computed data set's bundle and the thread that evaluates it; both the measurement's.
    struct CalculationProcessingInfo {
        ZData::IDataBundlenD *bundle = nullptr; // released through the repository
        ZCalculationThread *thread = nullptr;   // owned
        qint32 naturalIndependentVariableType = 0;
        double aligningSampleRate = 0.0;
    };
    // The stored sets removed and the edits captured before a re-evaluation; owns the records.
    struct NonEvaluatedDataSetsRecord {
        NonEvaluatedDataSetsRecord() = default;
        NonEvaluatedDataSetsRecord(const NonEvaluatedDataSetsRecord &) = delete;
        NonEvaluatedDataSetsRecord &operator=(const NonEvaluatedDataSetsRecord &) = delete;
        ~NonEvaluatedDataSetsRecord();
        QList<ExperimentUID> mRemovedDataSetIDs;
        QMap<ExperimentUID, ZDataSetTransactionRecord *> mTransactionRecords; // owned
    };
    // A data set to compute.
    struct DataSetInfo {
        ExperimentUID mID;
        ZData::DataParameter::DataGroup::Enum mDataGroup = ZData::DataParameter::DataGroup::Enum(10);
        unsigned mGroupNumber = 0;
    };

    // What a data set holds; computed sets are not saved with their values, predictions not at all.
    enum CalcDataType : int { Computed = 0, ComputedAndEdited = 1, Stored = 2, Prediction = 3 };

    explicit ZCalculationMeasurement(const ExperimentUID &id);
    // Tells listeners that it goes for good.
    ~ZCalculationMeasurement() override;

    // The names new model and set data sets get.
    static void SetModelDataSetDefaultName(const QString &name);
    static void SetSetDataSetDefaultName(const QString &name);
    static QString GetModelDataSetDefaultName();
    static QString GetSetDataSetDefaultName();

    ZCalculationMeasurement *GetAsCalculationMeasurement() override { return this; }

    // ---- the expression ----
    // Binds the expression (null unbinds) and announces it; the flags are the calculator's.
    void SetCalculationExpression(ZCalculationSupport::ICalculationExpression *expression, bool recompute,
                                  bool keepDataSetEvents) override;
    ZCalculationSupport::ICalculationExpression *GetCalculationExpression() const override { return mCalculationExpression; }
    // Recomputes every set that has a bundle (all of them from scratch when none has).
    void ReevaluateExpression(bool keepDataSetEvents) override;
    // Pauses every bundle and stops every thread; what was written so far stays. Internal
    // calculations it depends on are aborted in turn.
    void AbortExpressionEvaluation() override;
    // The first existing bundle draws itself.
    void ShowBundleDiagram(IDiagramScene *scene) override;
    void NotifyCalculationMorphing(const ExperimentUID &id, bool morphing) override {
        NotifyCalculationMorphingTo(id, morphing);
    }

    // What the set of that id holds; Computed when nothing was recorded for it.
    CalcDataType GetCalcDataType(const ExperimentUID &setId) const {
        return CalcDataType(mCalcDataTypes.value(setId, Computed));
    }
    void SetCalcDataType(const ExperimentUID &setId, CalcDataType type) { mCalcDataTypes[setId] = type; }

    // ---- answers ----
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Calculation; }
    int GetDataSourceKind() const override { return 1; }
    // Computed values are numbers: opened and created sets store them as such.
    ZData::BufferStorageType::Enum GetBufferStorageType() override { return ZData::BufferStorageType::Numbers; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    double GetResolution() const override { return ZData::MaxMeasurementResolution; }
    // Discrete until an expression makes it a model over a continuous range.
    bool IsDiscreteData() const override;
    bool IsTimerBased(bool &out) const override {
        out = false;
        return mTimerBased;
    }
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool HasDataSets() const override { return true; }
    bool HasStoredData() const override { return true; }
    bool DataSetsTrackRuns() const override { return mDataSetsTrackRuns; }
    bool IsCalculationDerived() const override { return true; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override {
        return mTimerMode ? ZData::IndependentVariableType::Enum(2) : mIndependentVariableType;
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &sourceId) const override;
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID &setId,
                                                                           ExperimentUID &sourceId) const override;
    bool HasRegularInterval() const override;
    double GetRegularInterval() const override;
    bool IsStartValueOnInterval(const ExperimentUID &setId) const override;
    bool CanUseIntervalStorage() override { return mMayUseIntervalStorage; }
    double GetSampleRate(const ExperimentUID &setId) const override;
    // While the thread of the current set writes, the switching flag of the order it writes.
    bool _IsSwitchingFromPreStartMode() const override;

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    // Also drops every data association.
    void SetTearDownBegun() override;

    // ---- bundle owner ----
    QString GetBundleOwnerDescription() const override;
    bool AllowsSnapshotTimeOffset() const override { return false; }
    bool AcceptsDataSourceReplacement(const ExperimentUID &, const ExperimentUID &, bool) override { return false; }

    // ---- thread owner ----
    // Applies the edits captured before a re-evaluation once their rows are back; true when none
    // are left to apply.
    bool OnWorkOrderCompleted(ZDataSet *set, unsigned int start, unsigned int end) override;

    // ---- association container ----
    // Unit and value changes of a dependency reach the measurement through its bundles.
    void NotifyBaseUnitChanged(ZDataAssociation &, ZData::ZUnitChangedEventArgs &) override {}
    void NotifyDefaultUnitChanged(ZDataAssociation &, ZData::ZUnitChangedEventArgs &) override {}
    void NotifyDataChanged(ZDataAssociation &, ZDataSet &, ZData::ZDataChangedEventArgs &) override {}
    void NotifyDataSetCleared(ZDataAssociation &, ZDataSet &, ZData::ZDataChangedEventArgs &) override {}
    // The dependencies' sets and sources coming and going (ZCalculationNotices.cpp). A notice that
    // arrives off the GUI thread is handed to it first.
    void NotifyDataSetAdded(ZDataAssociation &association, ZData::ZDataSetAddedEventArgs &args) override;
    void NotifyDataSetDeleted(ZDataAssociation &association, ZData::ZDataSetDeletedEventArgs &args) override;
    void NotifyDataSetUndeleted(ZDataAssociation &association, ZData::ZDataSetUndeletedEventArgs &args) override;
    void NotifyDataSetReplaced(ZDataAssociation &association, ZData::ZDataSetAddedEventArgs &args) override;
    void NotifyDataSetsTrackRunsChanged(ZDataAssociation &association,
                                        ZData::ZDataSetsTrackRunsChangedEventArgs &args) override;
    void NotifyDataSourceDeleted(ZDataAssociation &association, ZData::ZDataSourceDeletedEventArgs &args) override;
    void NotifyDataSourceUndeleted(ZDataAssociation &association, ZData::ZDataSourceUndeletedEventArgs &args) override;
    void NotifyFrameStarted(ZDataAssociation &association, ZDataSet &set) override;
    void NotifyFrameEnded(ZDataAssociation &association, ZDataSet &set) override;

    // ---- dependency analysis ----
    // Classifies the expression's dependencies and links this measurement to them.
    void AnalyzeExpressionDependencies();
    // Whether a measurement is user-entered data, or a calculation based on it; tracksRuns then
    // says whether its sets follow runs.
    static bool MeasurementBasedOnUED(ZData::IDataMeasurement *measurement, bool evaluate, bool &tracksRuns);
    // Whether this calculation is based on user-entered data; with evaluate, asked of its
    // dependencies when the analysis did not say so.
    bool CalculationBasedOnUED(bool anyBased, bool evaluate, bool &followsRuns) const;
    // The user-entered dependency now holds several tables: the calculation aligns its sets to them.
    void TransitionToAlignNonRunTrackedUED();
    // The group number of a set of this measurement or of a dependency (dependencyIndex -1:
    // this measurement's own); 0 when none has it.
    unsigned GetGroupNumberFromDataSet(const ExperimentUID &setId, int &dependencyIndex) const;
    // The user-entered set numbered `number` of a measurement; with record, noted for calcSetId
    // at dependencyIndex in the dependency set map.
    bool FindCorrespondingUEDDataSetID(const ExperimentUID &measurementId, const ExperimentUID &calcSetId,
                                       unsigned number, bool record, int dependencyIndex, ExperimentUID &out);
    // The natural independent variable type of one computed set, from its bundle's inputs.
    qint32 DetermineNaturalIndependentVariableType(const ExperimentUID &calcSetId) const;
    void UnreferenceSensorMeasurementDependencies();

    // What the analysis found, for the callers that prepare the data sets and for diagnostics.
    const QList<ZExpressionDataDependencyInfo> &GetDependencies() const { return mDependencies; }
    const QList<ExperimentUID> &GetDependencyDataSetIDs() const { return mDependencyDataSetIDs; }
    const QMap<ExperimentUID, QList<ExperimentUID>> &GetDependencyDataSetIDMap() const {
        return mDependencyDataSetIDMap;
    }
    int GetRunTrackedDependencyIndex() const { return mRunTrackedDependencyIndex; }
    int GetIndependentDataDependencyIndex() const { return mIndependentDataDependencyIndex; }
    int GetIdentifiedIndependentDataDependency() const { return mIdentifiedIndependentDataDependency; }
    ZData::ZAlignmentMode::Enum GetAlignmentMode() const { return mAlignmentMode; }
    bool HasSensorDependencies() const { return mHasSensorDependencies; }
    bool IsBasedOnUED() const { return mBasedOnUED; }
    bool IsAligningNonRunTrackedUED() const { return mAligningNonRunTrackedUED; }
    bool IsRunAlignedNonRunTrackedUED() const { return mRunAlignedNonRunTrackedUED; }
    int GetRunTrackedDependencyCount() const { return mRunTrackedDependencyCount; }
    int GetAssociationCount() const { return mAssociationCount; }
    const QVector<ZDataAssociation *> &GetDataAssociations() const { return mDataAssociations; }
    bool GetTimerMode() const { return mTimerMode; }

    // The processing entries: a bundle and a thread per computed data set. Takes the thread.
    void SetCalculationProcessingInfo(const ExperimentUID &setId, const CalculationProcessingInfo &info);
    const QMap<ExperimentUID, CalculationProcessingInfo> &GetCalculationProcessingInfo() const {
        return mProcessingInfo;
    }
    // Stops and deletes the entry's thread, then releases its bundle.
    void ReleaseCalculationProcessingInfo(const ExperimentUID &setId);
    void RemoveAllDataAssociations();


    // ---- data sets: control, recording, computing, preparing, storage (ZCalculationDataSets.cpp) ----
    enum PendingKind : int { PendingRecover = 3, PendingCreateAndCompute = 4 };

    // Data control: computed sets are made and dropped here, never filled from outside.
    void CreateDataSet(const ExperimentUID &id, unsigned groupNumber, ZData::DataParameter::DataGroup::Enum group,
                       unsigned storageHint, double value, bool flag) override;
    void RemoveDataSet(const ExperimentUID &id) override;
    void RemoveAllDataSets() override { RemoveAllDataSets(false); }
    void RemoveAllDataSets(bool);
    // Every set but `keep`, which becomes the current one.
    void RemoveAllDataSetsEx(ExperimentUID keep);
    void _CreateDataSet(const ExperimentUID &id, unsigned groupNumber, ZData::DataParameter::DataGroup::Enum group,
                        unsigned storageHint, double value, bool flag, bool name);
    void DeleteEvaluatedDataSetFromList(const ExperimentUID &id, bool keep);
    void DeleteDataSet(const ExperimentUID &id, bool keep, ZData::DeleteRunReason::Enum reason) override;
    // Computed sets come back through RecoverEvaluatedDataSet only.
    void RecoverDataSet(const ExperimentUID &) override {}
    ExperimentUID AddSpecialDataSet(ZData::DataParameter::DataGroup::Enum group, unsigned number,
                                    const ExperimentUID &id, const QString &name,
                                    ZData::IndependentVariableType::Enum type, bool readOnly,
                                    IDataStorage *independent, IDataStorage *dependent, double zeroOffset) override;
    void CreatePredictionDataSet(ExperimentUID &id, const QString &name, unsigned number,
                                 ZData::IndependentVariableType::Enum type) override;

    // Recording: a run's set is computed rather than collected.
    void StartCollectingData(const ExperimentUID &id, ZData::DataParameter::DataGroup::Enum group, unsigned number,
                             ZData::RecordingMode::Enum mode, double countdown, bool useCountdown, double stopTime,
                             bool live) override;
    void ResumeCollectingData(const ExperimentUID &, ZData::RecordingMode::Enum) override {}
    void StartKeepingData(double start, double leadTime, ZData::RecordingMode::Enum mode, double stopTime) override;
    void StopCollectingData(double stopTime) override;
    void StartCollectingRemoteData(const ExperimentUID &id, ZData::DataParameter::DataGroup::Enum group,
                                   unsigned number, ZData::RecordingMode::Enum mode) override;
    void StopCollectinRemoteData() override;

    // Computing one set: its bundle and thread.
    bool CanComputeDataSet(const ExperimentUID &id, ZData::DataParameter::DataGroup::Enum group, unsigned groupNumber,
                           int &awaited, ExperimentUID &computeID);
    bool StartComputingDataSet(const ExperimentUID &id, ZData::DataParameter::DataGroup::Enum group,
                               unsigned groupNumber, bool live);
    void RecoverDataSetToCompute(const ExperimentUID &id, ZData::DataParameter::DataGroup::Enum group,
                                 unsigned groupNumber);
    bool PrepareCalculationDataBundle(const ExperimentUID &id, bool complete, bool synchronousThread);
    bool PrepareCalculationDataBundle(const ExperimentUID &id, unsigned groupNumber, bool complete,
                                      bool synchronousThread);
    bool CompleteCalculationDataBundle(ZData::IDataBundlenD *bundle, const ExperimentUID &id);
    bool ShouldProcessImmediately(const ExperimentUID &id) const;
    void ReleaseCalculationDataBundle(ZData::IDataBundlenD *bundle, const ExperimentUID &id);
    void ReleaseAllCalculationProcessingInfoAndDependencies(bool removeAssociations, bool keepDataSetEvents);
    void ReleaseDataSetEvents();
    ZData::IDataBundlenD *GetDataBundle(const ExperimentUID &id) const;
    ExperimentUID ConstructNewDependencyDataSetIDMapEntry(ZData::DataParameter::DataGroup::Enum group,
                                                          unsigned groupNumber);
    const ExperimentUID &GetDeferredDataSetID() const { return mDeferredDataSetID; }
    int GetAwaitedDependencyDataSets() const { return mAwaitedDependencyDataSets; }

    // Which sets the calculation holds, and bringing the actual ones in line.
    void IdentifyOldDataSetsToCompute(bool keepSingleDataSet);
    void PrepareDataSetsForComputation(bool clearRemoved, bool onlyEvaluated);
    void GetDataSetInfoList(QList<DataSetInfo> &list) const;
    const QList<DataSetInfo> &GetWantedDataSets() const { return mDataSetInfoList; }
    void ClearWantedDataSets() { mDataSetInfoList.clear(); }
    bool RestoreOrCreateDataSet(const DataSetInfo &info, bool &found);
    void RemoveOldDataSet(const ExperimentUID &id, bool clear);
    void NameDataSet(ZDataSet *set, const ExperimentUID &dependencySetID, bool);
    bool SpecifiedMeasurementDataSetsExist() const;
    bool AllDependenciesEffectivelyHaveSpecifiedRuns() const;
    int FindRunTrackedDependencyIndex() const;
    int FindNonSingleSetDependencyIndex() const;
    int FindCommonRuns(int index, QList<ExperimentUID> &runs) const;
    void GetUnassociatedDataSetID(ExperimentUID &out) const;
    void ConstructDataSetInfoAndDependencyDataSetIDMapForNRTUED(int index);
    void ConstructDataSetInfoAndDependencyDataSetIDMapForRunsAndNRTUED(int index);
    bool ConstructNewDependencyDataSetIDMapEntryWithRuns(const ExperimentUID &runID,
                                                         ZData::DataParameter::DataGroup::Enum group,
                                                         unsigned number);
    bool SpecifiedDataSetDependencyExists(const ExperimentUID &setID, int &named, int &existing) const;
    bool CanComputeDataSetViaDependencyMap(const ExperimentUID &setID, int &missing, ExperimentUID &key) const;
    bool FindDependencyDataSetIDsKey(const ExperimentUID &setID, bool, ExperimentUID &key, int &index) const;
    bool RecomputeDataRunWithNewDependencySet(const ExperimentUID &runSetID, unsigned number, int dependencyIndex,
                                              ExperimentUID newDependencySetID);
    void HandleRunAlignedNonRunTrackedUEDLastDataSetChanged(int dependencyIndex, ZData::IDataInfo *previousLast,
                                                            ZData::IDataInfo *newLast);
    void HandleRunAlignedNonRunTrackedUEDDataSetRecovered(int dependencyIndex, const ExperimentUID &recoveredSetID,
                                                          unsigned number);

    // Storage of the sets, the evaluated-set bookkeeping and model sets.
    void _CreateStorage(const ExperimentUID &setID, unsigned count, std::unique_ptr<IDataStorage> &dependent,
                        std::unique_ptr<IDataStorage> &independent);
    bool DetermineUsesIntervalStorage(const ExperimentUID &setID, double &interval);
    void _CorrectStorage(ZDataSet *set, unsigned count);
    bool PrepareOneDataSet(ExperimentUID setID, std::unique_ptr<IDataStorage> independent,
                           std::unique_ptr<IDataStorage> dependent);
    bool ConstructFiniteDataSet();
    bool ConstructModelDataSet(double begin, double end);
    bool GetDependencyDataSetID(ExperimentUID &measurementID, ExperimentUID &setID) const;
    bool IsDataSetEvaluated(const ExperimentUID &id, bool dflt) const;
    void AddEvaluatedDataSetToList(ZDataSet *set);
    void RecoverEvaluatedDataSet(const ExperimentUID &id);
    void RestoreDataSetEvents(ZDataSet *set);

    // Handlers of the bundles, the sets and the repository.
    void OnBundleDataChanged(ZData::IDataBundle &bundle, ZData::ZBundleDataChangedEventArgs &args);
    void OnInputBaseUnitChanged(ZData::IDataBundle &bundle, ZData::ZInputUnitChangedEventArgs &args);
    void OnDataValuesHaveChanged(ZDataSet &set, ZData::ZDataChangedEventArgs &args);
    void OnManualSamplingTargetsChanged(ZData::IRepository &repository,
                                        const ZData::ManualSamplingTargetsChangedEventArgs &args);
    void OnMeasurementIndependentVariableTypeChanged(ZData::IDataMeasurement &measurement,
                                                     ZData::ZIndependentVariableTypeChangedEventArgs &args);

    // ---- binding, recomputing and dispatch (ZCalculationBinding.cpp) ----
    // Follows the bound expression's changes: edits kept around a re-evaluation, alignment mode.
    void OnExpressionChanged(ZCalculationSupport::ICalculationExpression &expression,
                             ZCalculationSupport::ZExpressionChangedEventArgs &args);
    void RevalidateExpression(ZCalculationSupport::ValidationReason::Enum reason);
    // Analyses the dependencies again and brings the sets in line with them.
    void RecomputeCalculations(bool keepDataSetEvents);
    void NotifyDepenciesChanged() override { RecomputeCalculations(false); }
    // The model set over the range of a model-range source (or a calculation that is one).
    bool ConstructModelDataSet(const ExperimentUID &modelRangeSource);
    // Follows single-dependency calculations down to a model range; the ID where the search ended.
    static ExperimentUID FindModelRangeDependency(const ExperimentUID &id);
    // Stored sets taken away and edits captured before a re-evaluation; true when a stored set went.
    bool RemoveNonEvaluatedDataSets(bool keep);
    // Brings the last captured sets back and queues their edits for the recomputed rows.
    bool RestoreNonEvaluatedDataSets();
    bool HasPendingEdits() const { return mCurrentNonEvaluatedRecord != nullptr; }
    void GetCalculationDependecyTokens(bool follow, bool sensors, QList<ZDataToken> &list) const;
    // The count before the call; a referenced calculation computes the recorded run synchronously.
    int AddCalculationReference();
    int RemoveCalculationReference();
    int GetCalculationReferenceCount() const { return mCalculationReferenceCount; }
    bool IsReferencedByCalculation() const { return mReferencedByCalculation; }
    // The expression holds its dependents' evaluation while the unit changes.
    void SetCustomUnit(const QString &unit, bool flag) override;
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                   bool alsoDefault, bool flag) override;
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString &unit,
                                     bool flag) override;
    ZData::IDataBundlenD *GetExistingBundle() const;
    ZDataSet *GetDataSetFromBundle(ZData::IDataBundle *bundle) const;
    // Turns a bundle report into work orders for the set's thread.
    void HandleDataSetDataChanged(ZDataSet *set, bool switchingFromPreStartMode,
                                  ZData::ZBundleDataChangedEventArgs &args);
    unsigned GetAdjustedStartAndEndIndices(ZDataSet *set, ZData::ZBundleDataChangedEventArgs &args, unsigned &end);
    // Cut into pieces of 500,000 rows so that results are written back as they come.
    void SendWorkOrder(ZCalculationThread *thread, ZData::DataValueChangeAction::Enum action, unsigned start,
                       unsigned end, bool switchingFromPreStartMode);
    bool RecomputeDataSet(const ExperimentUID &id, bool correctStorage);
    void RecomputeDataSets();
    void ClearAllDataSets(bool stopThreads);
    // Every order the dispatch sends is also copied there (null: none), for diagnostics.
    void SetWorkOrderLog(QList<ZCalculationWorkOrder> *log) { mWorkOrderLog = log; }
    static constexpr unsigned sPreviewWindowSize = 1;
    static constexpr unsigned WorkOrderPieceRows = 500000;

protected:
    void RaiseDataSetRemovedEvent(ZData::ZDataSetDeletedEventArgs &args) override;
    bool PendingActionItemsAreEqual(const ZPendingActionItem *a, const ZPendingActionItem *b) const override;
    void NotifyPendingAction(ZPendingActionItem *item) override;

private:
    struct AnalysisCounters {
        int multiSet = 0;
        int nonRunTrackedUED = 0;
        bool runTrackedSeen = false;
        bool allTimeBased = true;
        bool allNaturalTimeBased = true;
    };
    void AnalyzeExpressionDependency(unsigned index, ZData::IDataMeasurement *measurement,
                                     const ExperimentUID &namedSetId, const ExperimentUID &timeSourceId,
                                     AnalysisCounters &counters);
    void AnalyzeExpressionDependency(unsigned index, const ExperimentUID &measurementId,
                                     const ExperimentUID &namedSetId, AnalysisCounters &counters);
    void AddDataAssociation(const ExperimentUID &measurementId, const ExperimentUID &setId);
    void ReferenceSensorMeasurementDependencies();
    void ReleaseAllCalculationProcessingInfo();
    bool HandleUEDAlignedNonRunTrackedUEDDataSetAdded(int index, ZData::ZDataSetAddedEventArgs &args);
    void HandleRunAlignedNonRunTrackedUEDDataSetAdded(int index, ZData::ZDataSetAddedEventArgs &args);
    void HandleRunAlignedNonRunTrackedUEDDataSetDeleted(int index, ZData::ZDataSetDeletedEventArgs &args);
    bool NonRunTrackedDependencyTransitionedToNDataSets(ZData::IDataMeasurement *measurement, int index, int count) const;
    ZDataSet *GetAssociatedDataSet(ZDataAssociation &association, const ExperimentUID &dependencySetID) const;
    int AssociationIndex(const ZDataAssociation *association) const;
    ZDataAssociation *FindAssociation(const ZDataAssociation *association) const;
    bool IsInternalCalculation(int index) const;
    // Runs the notice at once on the GUI thread, else hands it there.
    bool OnNoticeThread() const;

    ZCalculationSupport::ICalculationExpression *mCalculationExpression = nullptr; // not owned
    ZData::IndependentVariableType::Enum mIndependentVariableType = ZData::IndependentVariableType::Enum(2);
    ZData::IndependentVariableType::Enum mNaturalIndependentVariableType = ZData::IndependentVariableType::Enum(2);
    QMap<ExperimentUID, CalculationProcessingInfo> mProcessingInfo;
    QMap<ExperimentUID, int> mCalcDataTypes; // by data-set id
    QList<ZExpressionDataDependencyInfo> mDependencies;
    NonEvaluatedDataSetsRecord *mCurrentNonEvaluatedRecord = nullptr;    // owned
    QVector<NonEvaluatedDataSetsRecord *> mNonEvaluatedRecordStack;      // owned
    ExperimentUID mNaturalIndependentDataSourceID;
    QList<ExperimentUID> mDependencyDataSetIDs;
    QList<DataSetInfo> mDataSetInfoList;
    QMap<ExperimentUID, QList<ExperimentUID>> mDependencyDataSetIDMap;
    QMap<ExperimentUID, ExperimentUID> mAlignedUEDDataSetIDs;
    qint32 mRunTrackedDependencyIndex = -1;
    qint32 mIndependentDataDependencyIndex = -1;
    qint32 mIdentifiedIndependentDataDependency = -1;
    ZData::ZAlignmentMode::Enum mAlignmentMode = ZData::ZAlignmentMode::Enum(1);
    QVector<ZDataAssociation *> mDataAssociations; // owned
    std::set<QPair<ExperimentUID, ExperimentUID>> mLinkedDataSets; // measurement and set of each link
    ExperimentUID mDeferredDataSetID;
    ZData::DataParameter::DataGroup::Enum mDeferredDataGroup = ZData::DataParameter::DataGroup::Enum(10);
    quint32 mDeferredGroupNumber = 0;
    qint32 mAssociationCount = 0;
    qint32 mAwaitedDependencyDataSets = 0;
    qint32 mCalculationReferenceCount = 0;
    bool mMayUseIntervalStorage = false;
    bool mReferencedByCalculation = false;
    bool mTimerBased = false;
    bool mTimerMode = false;
    bool mHasSensorDependencies = false;
    bool mSensorsReferenced = false; // the references taken by the last analysis are still held
    bool mDataSetsTrackRuns = true;
    bool mBasedOnUED = false;
    bool mAligningNonRunTrackedUED = false;
    bool mRunAlignedNonRunTrackedUED = false;
    qint32 mRunTrackedDependencyCount = 0;
    bool mManualSamplingTargetsChanged = false;
    // Dependencies whose frame started and has not ended yet (GUI thread).
    std::set<const ZDataAssociation *> mOpenFrames;
    // Notices reported on another thread come to the GUI thread through it.
    std::unique_ptr<ZThreadHandOver> mNoticeHandOver;
    // The opened edits of a computed set, kept as read until they are applied to its recomputed
    // rows, so that saving before then does not lose them.
    QMap<ExperimentUID, QDomElement> mPendingEditsXml;
    QThread *mHomeThread = nullptr; // the GUI thread, which built the measurement
    QList<ZCalculationWorkOrder> *mWorkOrderLog = nullptr; // not owned
    void PostWorkOrder(ZCalculationThread *thread, ZData::DataValueChangeAction::Enum action, unsigned start,
                       unsigned end, bool switching);
};
