#pragma once

#include "data/bundles/IBundleDetail.h"
#include "data/bundles/IDataBundle.h"
#include "data/bundles/IInputOwner.h"
#include "data/bundles/ZRecoverableDataListener.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataAddress.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataToken.h"
#include "data/measurements/IIndependentMeasurement.h"
#include "data/bundles/ZDataSetReadAccess.h"

#include "base/events/ZEventArgs.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/locale/ZNumberFormatter.h"

#include <QDomElement>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

class ZAdapterToken;
class ZDataAdapter;
class ZDataInput;
class ZDataStats;
struct ZStatisticsInfo;
class ZPhysicalQuantity;
class ZDataSymbol;
class ZDataSource;
class ZUnitConverter;
class IDiagramItem;
class IDiagramScene;
class ZDataAddress;
class ZHighResolutionTimer;
class QDomDocument;
class ZInterpolationController;
class ZSelection;
class ZSelectionList;
class ZSelectionScope;
class ZSelectionSet;
class ZStringValue;
class ZTimer;
class ZTimerElapsedEventArgs;

namespace ZData {
class DataCollectionEventArgs;
class ICalculationMeasurement;
class IDataInfo;
class IDataMeasurement;
class IRepository;
class ISensorMeasurement;
class ISingleValueDataSource;
class IUserEnteredDataMeasurement;
class ManualSamplingTargetsChangedEventArgs;
class ZDataSourceReplacedEventArgs;
class ZInterpolatedValuesResultArgs;
class ZSelectionEventArgs;
class ZSelectionUpdatedEventArgs;
struct ZInputBatchInfo;
namespace InterpolationMethod {
enum Enum : int;
}
namespace MeasurementSnapshotType {
enum Enum : int;
}
} // namespace ZData

// The work a bundle defers to its task timer, one task per tick.
namespace BundleTask {
enum Enum : quint32 {
    RaiseSelectionShown = 1,  // re-raise a selection added, updated or activated
    RaiseSelectionHidden = 2, // re-raise a selection deactivated or deleted
    DeleteInterpolationController = 3,
};
} // namespace BundleTask

namespace BundleSelectionEvent {
enum Enum : int { Added = 1, Updated = 2, Activated = 3, Deactivated = 4, Deleted = 5 };
} // namespace BundleSelectionEvent

// The arguments of a selection task: which selection, its rows and which event to raise again,
// with an owned copy of the selection's own arguments.
class ZUpdateAlignedDataAttributeTaskArgs : public ZEventArgs {
public:
    ZUpdateAlignedDataAttributeTaskArgs(const ZDataToken &token, quint32 first, quint32 last,
                                        BundleSelectionEvent::Enum event,
                                        std::unique_ptr<ZData::ZSelectionEventArgs> selection);
    ~ZUpdateAlignedDataAttributeTaskArgs() override;

    ZDataToken GetDataToken() const { return mToken; }
    quint32 GetFirstRow() const { return mFirst; }
    quint32 GetLastRow() const { return mLast; }
    BundleSelectionEvent::Enum GetSelectionEvent() const { return mEvent; }
    ZData::ZSelectionEventArgs *GetSelectionArgs() const { return mSelection.get(); }
    // Same selection, rows and event.
    bool IsSameTask(const ZUpdateAlignedDataAttributeTaskArgs &other) const;

private:
    ZDataToken mToken;
    quint32 mFirst, mLast;
    BundleSelectionEvent::Enum mEvent;
    std::unique_ptr<ZData::ZSelectionEventArgs> mSelection;
};

// Aligns and derives repository data for one display: the part every kind of bundle shares. Each
// kind derives from it and from its own interface, which it forwards here. The repository creates
// bundles for their owners and deletes them, on a later turn of the event loop, once their owner
// releases them. GUI thread.
class ZDataBundle : public IBundleDetail,
                    public IInputOwner,
                    public IRecoverableDataListenerOwner,
                    public ZEventHandlerHost {
public:
    explicit ZDataBundle(ZData::IDataBundleOwner *owner);
    ~ZDataBundle() override;
    ZDataBundle(const ZDataBundle &) = delete;
    ZDataBundle &operator=(const ZDataBundle &) = delete;

    ExperimentUID GetBundleID() const { return mID; }
    ZData::IDataBundleOwner *GetOwner() const { return mOwner; }

    // The owner let go: the bundle no longer answers to it and waits for the repository to delete it.
    void BundleHasBeenReleased();

    // Set while the repository tears its sources down: nothing is realigned any more.
    void SetStopAllRealignment(bool stop) { mStopAllRealignment = stop; }
    bool IsRealignmentStopped() const { return mStopAllRealignment; }

    void SetGenericTokenMode(int mode) { mGenericTokenMode = mode; }
    int GetGenericTokenMode() const { return mGenericTokenMode; }
    // Once only: stops and deletes every input's statistics; none are computed afterwards.
    void DisableBundleStatistics();
    bool AreStatisticsDisabled() const { return mStatisticsDisabled; }
    // A copy of the input's statistics record; each input computes its own from the moment it is
    // connected, and every result comes as StatisticsChanged. A default record for a bad index.
    ZStatisticsInfo GetStatistics(unsigned input);
    // Minimum and maximum at once, on this thread; nothing without statistics or for a bad index.
    void GetImmediateStats(unsigned input, QList<ZPhysicalQuantity> &statistics);
    void RequestStatisticsEvent(unsigned input);
    void RecalculateStats(unsigned input);
    void DoNotCalculateStats(unsigned input, bool suppress);
    // Ends every input's statistics worker, waiting for running passes.
    void KillAllStatistics();
    // The set an input's error input reads when its token names none.
    ExperimentUID GetDataSetForErrorInput(unsigned input, ZData::ErrorUncertaintyValue::Enum which,
                                          const ZDataToken &token) override;

    // An input's error bars, forwarded to the input. A bad index changes nothing and answers 0,
    // the empty token or a default formatter.
    void InitializeUncertainty(unsigned input);
    // A token without a data set is given the one GetDataSetForErrorInput chooses.
    void SetErrorUncertaintyDataToken(unsigned input, ZData::ErrorUncertaintyValue::Enum which, ZDataToken token);
    ZDataToken GetErrorUncertaintyDataToken(unsigned input, ZData::ErrorUncertaintyValue::Enum which) const;
    ZData::ErrorUncertaintyType::Enum GetErrorUncertaintyType(unsigned input) const;
    // False for a bad index or a type outside 0-3.
    bool SetErrorUncertaintyType(unsigned input, ZData::ErrorUncertaintyType::Enum type);
    double GetErrorUncertainty(unsigned input, ZData::ErrorUncertaintyValue::Enum which) const;
    void SetErrorUncertainty(unsigned input, ZData::ErrorUncertaintyValue::Enum which, double value);
    ZData::ErrorUncertaintyType::Enum GetDefaultErrorUncertaintyType(unsigned input) const;
    double GetDefaultErrorUncertainty(unsigned input, ZData::ErrorUncertaintyType::Enum type,
                                      ZData::ErrorUncertaintyValue::Enum which) const;
    ZDataToken GetDefaultErrorUncertaintyDataToken(unsigned input, ZData::ErrorUncertaintyValue::Enum which) const;
    ZNumberFormatter GetNumberFormatterForInputError(
        unsigned input, ZData::ErrorUncertaintyValue::Enum which = ZData::ErrorUncertaintyValue::Maximum) const;
    void SetNumberFormatterForInputError(unsigned input, const ZNumberFormatter &formatter);

    unsigned GetNumberOfInputs() const override { return static_cast<unsigned>(mInputs.size()); }
    // Null for an index out of range.
    ZDataInput *GetInput(unsigned input) const override;

    void LockInputDataSetTracking(unsigned input);
    void UnlockInputDataSetTracking(unsigned input);
    bool IsInputTrackingDataSets(unsigned input) const;

    // Appends an input for the token, connected when the token names a source: the index of the new
    // input, or 0xFFFFFFFF when the repository does not know the source or it is a media source.
    unsigned AddDataInput(const ZDataToken &token);
    // Removes the input (later inputs move down by one) and announces it.
    void RemoveDataInput(unsigned input);

    // Adds the adapter upstream of the input, at the place its rank gives; the chain owns it.
    // Deleted at once for a bad index.
    void AddAdapter(unsigned input, ZDataAdapter *adapter);
    // Adds, removes or changes one adapter of the input as the token says; false when nothing was done.
    bool ProcessAdapterToken(unsigned input, const ZAdapterToken &token);
    // A new adapter for an add token; null for a type the bundle cannot create.
    static ZDataAdapter *CreateAdapterFromToken(const ZAdapterToken &token);
    // The token of the input's adapter of that type; false (token empty) when it has none.
    bool QueryAdapterToken(unsigned input, ZData::DataAdapterType::Enum type, ZAdapterToken &token) const;

    void ConnectInputToData(unsigned input, const ZDataToken &token);
    void DisconnectInputFromData(unsigned input);

    // One input as attributes and "DataAdapter" children of the element given.
    void SaveInput(const ZDataInput *input, QDomElement &element) const;
    // Reconnects the input as saved, without events; what cannot be read is warned about and left
    // as opening would without it.
    void OpenInput(ZDataInput *input, const QDomElement &element);
    bool IsInputConnectedToDataSource(unsigned input) const;
    bool IsInputConnectedToData(unsigned input) const;
    bool IsInputConnectedToDateTime(unsigned input) const;
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const;
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const;
    ZDataToken GetDataTokenForInput(unsigned input) const;
    ZData::DataError::Enum SetUnitForInput(unsigned input, ZData::UnitType::Enum unit);
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input) const;

    // ---- inputs' wiring and pass-through queries (ZDataBundleInputs.cpp) ----
    // The bundle's own proxy of an independent variable, made on first use and told of every
    // connected input; for the time kinds it also gets the independent input. Null for a kind the
    // repository has no proxy of.
    virtual ZData::IIndependentMeasurement *CreateIndependentMeasurement(ZData::IndependentMeasurementType::Enum type);
    ZData::IIndependentMeasurement *FindIndepedentMeasurementInList(ZData::IndependentMeasurementType::Enum type) const;
    bool HasTimeIndependentMeasurement() const;
    // The input on the time proxy that time-interleaved alignment follows; no owner, no index.
    ZDataInput *GetIndependentInput() const { return mIndependentInput.get(); }
    void OnIndependentMeasurementDeleted(ZData::IDataSource &source, ZData::ZDataSourceDeletedEventArgs &args);
    // Connects to another source, keeping the run when it has one.
    void ChangeInputMeasurementConnection(unsigned input, const ExperimentUID &sourceID);
    // Keeps the source and connects to the named set.
    void ChangeInputDataConnection(unsigned input, const ExperimentUID &dataSetID);
    // A date-time input shows seconds since its run's start: its 1017 offset follows the run.
    void CheckDateTimeOffsetAdapter(ZDataInput &input);
    double GetDateTimeToRelativeTimeConversion(unsigned input) const;
    // The first input the repository matches with the token; null for a token without source.
    ZDataInput *FindMatchingInput(const ZDataToken &token, ZData::MatchCriteria::Enum criteria) const;
    bool ContainsMatch(const ZDataToken &token, ZData::MatchCriteria::Enum criteria) const;
    // The token takes the unit of the input that matches it best (source and set, source, kind).
    void SyncTokenUnit(ZDataToken &token) const;
    bool IsBundleEmpty() const { return mInputs.empty(); }
    bool IsDiscreteData() const;
    bool IsInputEmpty(unsigned input) const;
    bool IsInputDiscreteData(unsigned input) const;
    bool IsInputARunTrackedMeasurement(unsigned input) const;
    bool IsActivelyCollectingData() const;
    bool IsActivelyReplayingData() const;
    ZData::ISensorMeasurement *GetSensorMeasurementAccess(unsigned input) const;
    ZData::IUserEnteredDataMeasurement *GetUserEnteredDataMeasurementAccess(unsigned input) const;
    ZData::ICalculationMeasurement *GetCalculationMeasurementAccess(unsigned input) const;
    ZData::ISingleValueDataSource *GetSingleValueAccess(unsigned input) const;
    ZData::IDataMeasurement *GetDataMeasurementAccess(unsigned input) const;
    ZData::IDataInfo *GetInputDataInfo(unsigned input) const;
    void SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter);
    ZNumberFormatter GetCurrentNumberFormatterForInput(unsigned input) const;
    ZNumberFormatter GetDefaultNumberFormatterForInput(unsigned input) const;
    // The input goes back to its source's formatter.
    void SetDefaultNumberFormatterForInput(unsigned input);
    bool IsInputUsingDefaultFormatter(unsigned input) const;
    void SaveInputContext(unsigned input, QDomElement &element) const;
    void RestoreInputContext(unsigned input, QDomElement &element);
    // Tracking of new runs: 0 keeps an input to its set, 3 follows the latest.
    void SetLockAllInputs(bool lock);
    bool AreAllInputsUnlocked() const;
    void SetAllInputsTrackingModeForLatestDataSet(int mode);
    int GetAllInputsTrackingModeForLatestDataSet() const { return mAllInputsTrackingMode; }
    void SetLatestDataSetTrackingModeForInput(unsigned input, int mode);
    // 0 for a bad index.
    int GetLatestDataSetTrackingModeForInput(unsigned input) const;
    void RespondToNewDataSets(bool respond) { mRespondToNewDataSets = respond; }
    bool IsRespondingToNewDataSets() const { return mRespondToNewDataSets; }
    void RespondToNewCalibrationRunsOnly(bool only) { mNewCalibrationRunsOnly = only; }
    bool IsRespondingToNewCalibrationRunsOnly() const { return mNewCalibrationRunsOnly; }
    // An information-only bundle ignores collection and never aligns; its inputs and proxies know.
    void SetInformationOnly(bool informationOnly);
    bool IsInformationOnly() const { return mInformationOnly; }

    // ---- the diagnostic diagram (ZDataBundleDiagram.cpp) ----
    // This bundle from level 0, its item in the colour given.
    void ShowBundleDiagram(IDiagramScene *scene, unsigned colour);
    // A "BundleSet" root with each bundle under it in the colour at the same place.
    static void ShowBundlesDiagram(IDiagramScene *scene, const QList<ZData::IDataBundle *> &bundles,
                                   const QList<unsigned> &colours);
    void ConstructBundleDiagram(IDiagramScene *scene, IDiagramItem *parent, int level, unsigned colour);
    // The converter's in or out unit as the diagram shows it: a custom unit in brackets.
    static QString GetUnitConverterString(const ZDataInput &input, bool in);

    // ---- the repository's collection (ZDataBundleInputs.cpp) ----
    void OnRepositoryStartedRecordingData(ZData::IRepository &repository, ZData::DataCollectionEventArgs &args);
    void OnRepositoryStoppedRecordingData(ZData::IRepository &repository, ZData::DataCollectionEventArgs &args);
    void OnManualSamplingTargetsChanged(ZData::IRepository &repository,
                                        const ZData::ManualSamplingTargetsChangedEventArgs &args);
    ZData::RecordingMode::Enum GetRecordingMode() const { return mRecordingMode; }
    // The mode of the collection before the last start or stop: a monitor just stopped shows here.
    ZData::RecordingMode::Enum GetPreviousRecordingMode() const { return mPreviousRecordingMode; }
    ExperimentUID GetCollectionGroupID() const { return mCollectionGroupID; }
    QVector<ZDataAddress> GetManualSamplingTargets() const { return mManualSamplingTargets; }
    ZDataAddress GetCurrentManualSamplingTarget() const { return mCurrentManualSamplingTarget; }

    // ---- task queue (GUI thread) ----
    // Queues a task; the queue owns args from now on. A selection-hidden task equal to one already
    // queued is dropped with its arguments.
    void AddBundleTask(BundleTask::Enum kind, std::unique_ptr<ZEventArgs> args);
    int GetNumberOfQueuedTasks() const { return static_cast<int>(mTasks.size()); }
    bool IsTaskTimerActive() const;
    // One tick of the task timer: performs the oldest task. Public so that tests tick it
    // themselves instead of waiting for the timer.
    void OnTaskTimerElapsed(ZTimer &timer, ZTimerElapsedEventArgs &args);

    // ---- IInputOwner: what the inputs tell the bundle ----
    void NotifyDataSetAdded(ZDataInput &input, ZData::ZDataSetAddedEventArgs &args) override;
    void NotifyDataSetDeleted(ZDataInput &input, ZData::ZDataSetDeletedEventArgs &args) override;
    void NotifyDataSetChanged(ZDataInput &input, ZData::IDataInfo *previous) override;
    void NotifyDataSourceChanged(ZDataInput &input, ZData::IDataSource *previous, bool keepState,
                                 bool fromRecovery) override;
    void NotifyBaseUnitChanged(ZDataInput &input, ZData::ZUnitChangedEventArgs &args) override;
    void NotifyDataSourceDeleted(ZDataInput &input, ZData::ZDataSourceDeletedEventArgs &args) override;
    void NotifyDataSourceTypeChanging(ZDataInput &input, ZData::ZDataSourceTypeChangingArgs &args) override;
    void NotifyDataValuesChanged(ZDataInput &input, ZData::ZDataChangedEventArgs &args) override;
    void NotifyDataAttributeChanged(ZDataInput &input, ZData::ZDataChangedEventArgs &args) override;
    void NotifyFrameStarted(ZDataInput &input) override;
    void NotifyFrameDone(ZDataInput &input) override;
    void NotifyUsageDataTypeChanged(ZDataInput &input, ZData::ZUserEnteredDataTypeChangedEventArgs &args) override;
    void NotifyStatisticsChanged(ZDataInput &input, ZData::ZDataStatsEventArgs &args) override;
    void NotifyNumberFormatterChanged(ZDataInput &input, ZData::ZInputNumberFormatterChangedEventArgs &args) override;
    void NotifyMeasurementIndependentVariableTypeChanged(ZDataInput &input,
                                                         ZData::ZIndependentVariableTypeChangedEventArgs &args) override;
    void NotifyErrorOptionsChanged(ZDataInput &input, ZData::ZErrorOptionsChangedEventArgs &args) override;
    void GetListOfIndependentTypeMeasurements(QList<ZData::IIndependentMeasurement *> &list) const override;
    bool IsAlignmentComplete() const override { return mAlignmentComplete; }

    // ---- alignment (ZDataBundleAlignment.cpp; GUI thread) ----
    // Aligning-task flags.
    enum AligningTaskFlag : quint32 {
        ReportFlagged = 1,
        Rewind = 2,
        ResetPreviews = 4,
        UpdateSelectionsAfter = 8,
        CarriedFlag = 16,
        Realigning = 32, // the task aligns rows again that were aligned (or reported) before
    };
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum mode);
    ZData::ZAlignmentMode::Enum GetAlignmentMode() const { return mRequestedAlignmentMode; }
    // The mode in effect after the inputs had their say.
    ZData::ZAlignmentMode::Enum GetEffectiveAlignmentMode() const { return mAlignmentMode; }
    // 1: every input's aligned length is the common one.
    void SetAlignedLengthMode(int mode) { mAlignedLengthMode = mode; }
    int GetAlignedLengthMode() const { return mAlignedLengthMode; }
    void PauseAlignment() { mAlignmentPaused = true; }
    void ResumeAlignment(bool unused);
    void BeginBatchAdd() { mBatchAdding = true; }
    void EndBatchAdd();
    // Aligns everything now; each kind queues its rows first.
    virtual void CompleteAlignment();
    void ResetAlignment(ZData::BundleDataChangeAction::Enum action, ZData::DataValueChangeAction::Enum valueAction,
                        bool report);
    void AddAligningTask(quint32 first, quint32 last, ZData::BundleDataChangeAction::Enum action,
                         ZData::DataValueChangeAction::Enum valueAction);
    void AddAligningTask(quint32 first, quint32 last, ZData::BundleDataChangeAction::Enum action,
                         ZData::DataValueChangeAction::Enum valueAction, quint32 rewindRow, quint32 flags);
    // One pass, as one tick of the alignment timer runs it.
    void AlignData();
    unsigned GetAlignedDataSize() const;
    unsigned GetMaxDataSizeOfAllInputs(bool nonPreview) const;
    unsigned GetLastBundleAlignedIndex() const;
    bool RequiresRealignment() const { return mAlignmentMode != ZData::ZAlignmentMode::Index; }
    double GetCurrentAligningInterval() override;
    double GetAligningSampleRate() override;
    ZDataInput *GetAligningInput() const { return mAligningInput; }
    unsigned GetNumberOfTimeAlignedInputs() const { return mTimeAlignedInputCount; }
    int GetNumberOfAligningTasks() const { return static_cast<int>(mAligningTasks.size()); }
    bool IsAlignmentTimerActive() const;
    double GetPassBudget() const { return mPassBudgetMs; }
    void SetPassBudget(double ms) { mPassBudgetMs = ms; }
    void OnAlignmentTimerElapsed(ZTimer &timer, ZTimerElapsedEventArgs &args);

    // ---- interpolation requests (ZDataBundleAlignment.cpp) ----
    void RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum method, ZDataInput *y, ZDataInput *x,
                                             const ZDataValue &value);
    void CancelInterpolatedValuesRequest();
    // Cancels the pending request when it reads the input.
    void CancelInterpolationForInput(ZDataInput *input);
    ZInterpolationController *GetInterpolationController() const { return mInterpolationController.get(); }

    // ---- reading through the bundle (ZDataBundleReading.cpp) ----
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index, ZDataValue &value) const;
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index, ZStringValue &value) const;
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                        QVector<ZDataValue> &values) const;
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                        QVector<ZStringValue> &values) const;
    void ReadFromInputHeld(unsigned input, const std::function<void()> &read) const;
    // The input's range written into the caller's storage, which holds at least count values, with
    // no vector between where the chain holds the records; count as the vector form's, 0 after an error.
    ZData::DataError::Enum ReadDataRangeFromInput(unsigned input, unsigned first, unsigned &count,
                                                  ZDataValue *values) const;
    ZData::DataError::Enum GetCurrentDataFromInput(unsigned input, ZDataValue &value) const;
    ZData::DataError::Enum GetCurrentDataFromInput(unsigned input, ZStringValue &value) const;
    ZData::DataError::Enum FindClosestDataValueInInput(unsigned input, const ZDataValue &target, bool above,
                                                       ZDataValue &value, ZStringValue &text, unsigned &index,
                                                       bool &beyond) const;
    // Both outputs are emptied first; InputIndexInvalid for an input out of range.
    ZData::DataError::Enum GetTypicalDataRangeForInput(unsigned input, ZDataValue &minimum, ZDataValue &maximum) const;
    ZData::DataError::Enum GetDefaultDataRangeForInput(unsigned input, ZDataValue &minimum, ZDataValue &maximum) const;
    // The smallest and largest value the input's statistics found, in the unit shown; invalid is set
    // (ValueNotFound) until they have a result, or when statistics are off.
    ZData::DataError::Enum GetDataRangeForInput(unsigned input, ZDataValue &minimum, ZDataValue &maximum,
                                                bool &invalid) const;
    unsigned GetDataSizeForInput(unsigned input) const;
    bool IsInputDataEditable(unsigned input) const;
    // The span of the input's smoothing; 0 when it is not smoothed.
    int GetSmoothingValueForInput(unsigned input) const;
    // The input's token; a time, date-time, index or wavelength source is named by the repository's
    // token of that kind, which stays the same when the source is made anew.
    ZDataToken GetPersistableDataTokenForInput(unsigned input) const;
    ZDataToken GetPersistableDataTokenForInput(const ZDataInput &input) const;
    // The source's token (the kind's for an independent variable) in the input's current unit.
    ZDataToken GetGeneralDataTokenForInput(unsigned input) const;
    // Names as shown: with the mask's bit 4, a quick calculation on the input shows in them.
    QString GetQualifiedSourceNameForInput(unsigned input, ZData::NamingConventionID::Enum convention,
                                           ZData::NamingQualifierMask::Enum mask) const;
    QString GetQualifiedCustomNameForInput(unsigned input, const QString &name,
                                           ZData::NamingQualifierMask::Enum mask) const;
    QString GetQualifiedUnitNameForInput(unsigned input, ZData::NamingQualifierMask::Enum mask) const;
    bool GetDataSymbolForInput(unsigned input, ZDataSymbol &symbol) const;
    bool IsInputDataSortedAsceding(unsigned input) const;
    bool InputIsSingleValueType(unsigned input) const;
    bool InputIsMeasurementType(unsigned input) const;
    void GetCurrentUnitForInput(unsigned input, QString &unit) const;
    virtual ZData::DataError::Enum OffsetInputData(unsigned input, double offset);
    virtual ZData::DataError::Enum OffsetInputDataByDelta(unsigned input, double delta);
    virtual bool CanOffsetInputData(unsigned input) const;
    virtual double GetCurrentOffsetValueForInput(unsigned input) const;
    void SetDataAccessDuringReplay(bool access);
    bool IsDataAccessDuringReplay() const { return mDataAccessDuringReplay; }
    // The input's error of the given side at a data index, empty where there is none, and whether
    // its error bars show; nothing for an input past the last.
    ZDataValue GetErrorUncertaintyValueAtIndexFromInput(unsigned input, unsigned index,
                                                        ZData::ErrorUncertaintyValue::Enum which) const;
    bool GetErrorVisibility(unsigned input) const;
    void SetErrorVisibility(unsigned input, bool visible);
    void SetFrameMode(ZData::FrameMode::Enum mode);
    ZData::FrameMode::Enum GetFrameMode() const { return mFrameMode; }

    // ---- recovery of deleted sources and sets (ZDataBundleRecovery.cpp) ----
    void NotifyDataSetRecovered(ZRecoverableDataListener &listener, ZData::ZDataSetUndeletedEventArgs &args) override;
    void NotifyRecoverableDataSetPermanentlyDeleted(ZRecoverableDataListener &listener,
                                                    ZData::ZDataSetDeletedEventArgs &args) override;
    void NotifyDataSourceRecovered(ZRecoverableDataListener &listener, ZData::ZDataSourceUndeletedEventArgs &args) override;
    void NotifyRecoverableDataSourcePermanentlyDeleted(ZRecoverableDataListener &listener,
                                                       ZData::ZDataSourceDeletedEventArgs &args) override;
    void NotifyDataTypeChangeReversal(ZRecoverableDataListener &listener, ZData::ZDataSourceTypeChangingArgs &args) override;
    void NotifyBaseUnitChangeReversal(ZRecoverableDataListener &listener, ZData::ZUnitChangedEventArgs &args) override;
    void NotifyRecoverableDataListenerDataSourceDeleted(ZRecoverableDataListener &listener,
                                                        ZData::ZDataSourceDeletedEventArgs &args) override;
    // The newest listener of that kind for the input: its place in the list, or -1.
    int GetCurrentListenerIndex(int kind, unsigned input) const;
    void SuspendCurrentListener(int kind, unsigned input);
    void RestoreCurrentListener(int kind, unsigned input);
    void RemoveRecoverableListenerFromList(const ZRecoverableDataListener &listener);
    int GetNumberOfRecoverableListeners() const { return static_cast<int>(mListeners.size()); }
    const ZRecoverableDataListener *GetRecoverableListener(int index) const;
    // With includeRecoverable, an input that lost its source or set to an undoable deletion
    // names what it will come back to.
    ZDataToken GetDataTokenForInput(unsigned input, bool includeRecoverable) const;
    // Inputs on the old source move to the new one, when the owner agrees and the two measure
    // the same kind of thing; they keep their adapters.
    void ReplaceDataSource(const ExperimentUID &oldID, const ExperimentUID &newID, bool flag);
    void OnDataSourceReplaced(ZData::IRepository &repository, ZData::ZDataSourceReplacedEventArgs &args);

    // ---- selections (ZDataBundleSelections.cpp; GUI thread) ----
    // The selection scope the bundle shares its selections in; made with the manager when missing.
    // Each input then shows its set's selections through a selection adapter.
    void SetSelectionScope(const ExperimentUID &id);
    ExperimentUID GetSelectionScopeID() const { return mSelectionScopeID; }
    // Puts the input's selection adapter back when its set holds selections, else takes it away.
    void CheckForSelection(ZDataInput &input);
    void InsertInputSelectionAdapter(ZDataInput &input, ZSelectionSet &set);
    void RemoveInputSelectionAdapter(ZDataInput &input);
    // The set the input's selection adapter reads; null without one.
    ZSelectionSet *GetSelectionSetFromInput(const ZDataInput &input) const;
    // A new selection's id for the input; the null id without a scope or for a bad index.
    ExperimentUID CreateSelection(unsigned input, bool silent);
    // New selections of an index range, a value range or everything; empty without a scope.
    ZSelection AddSelection(unsigned input, unsigned begin, unsigned end);
    ZSelection AddSelection(unsigned input, ZDataValue &low, ZDataValue &high);
    ZSelection AddSelection(unsigned input);
    void SetSelection(unsigned input, ZSelection &selection);
    // Stores the selection; an index range in the input's aligned rows becomes data-set rows once.
    virtual void UpdateSelection(unsigned input, ZSelection &selection, bool force);
    virtual void DeleteSelection(unsigned input, const ExperimentUID &id);
    bool AnyInputHasSelections() const;
    unsigned GetNumberOfSelections(unsigned input) const;
    ZSelectionList GetSelectionList(unsigned input) const;
    // The data index comes first.
    bool IsDataManuallySelected(unsigned index, unsigned input) const;
    bool IsInputUsingSelections(unsigned input) const;
    // The union of two index selections' ordered ranges; 0xFFFFFFFF both when the first is not one.
    static void GetCombinedOrderedIndexes(unsigned &begin, unsigned &end, const ZSelection &first,
                                          const ZSelection &second);
    // The scope's events: each only queues a task; the bundle raises its own event from the task timer.
    void OnScopeSelectionAdded(ZSelectionScope &scope, ZData::ZSelectionEventArgs &args);
    void OnScopeSelectionUpdated(ZSelectionScope &scope, ZData::ZSelectionUpdatedEventArgs &args);
    void OnScopeSelectionActivationChanged(ZSelectionScope &scope, ZData::ZSelectionEventArgs &args);
    void OnScopeSelectionDeleted(ZSelectionScope &scope, ZData::ZSelectionEventArgs &args);

    // ---- editing with reversal (ZDataBundleEditing.cpp; GUI thread) ----
    // One reversible change of one data set.
    struct DataSetTransactionReversalRec {
        ZDataToken mToken;              // finds the input again
        ExperimentUID mTransactionID;   // the set's deleted block or include/exclude transaction
        ExperimentUID mAdjustmentID;    // the selections shifted for a deletion; null otherwise
        qint32 mResult = 0;             // of the reversal, once reversed
    };
    ZData::DataError::Enum SetDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                  const ZDataValue &y);
    ZData::DataError::Enum SetDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                  const ZStringValue &y);
    ZData::DataError::Enum InsertDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                     const ZDataValue &y);
    ZData::DataError::Enum InsertDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                     const ZStringValue &y);
    ZData::DataError::Enum ClearDataRangeAtIndexForInput(unsigned input, unsigned begin, unsigned end);
    // Not recoverable; nothing is recorded.
    ZData::DataError::Enum DeleteDataRangeAtIndexForInput(unsigned input, unsigned begin, unsigned end);
    // Deletes the entries' ranges, those of inputs on the same data merged, each set from its end
    // backwards; one transaction on the delete stack.
    ZData::DataError::Enum DeleteData(const QList<ZData::ZInputBatchInfo> &batch);
    ZData::DataError::Enum ReverseLastDeleteData();
    ZData::DataError::Enum ExcludeDataForInput(ZDataInput &input, unsigned begin, unsigned end,
                                               QVector<DataSetTransactionReversalRec> &records);
    ZData::DataError::Enum IncludeDataForInput(ZDataInput &input, unsigned begin, unsigned end,
                                               QVector<DataSetTransactionReversalRec> &records);
    ZData::DataError::Enum ExcludeSelectedDataForInput(ZDataInput &input, QVector<DataSetTransactionReversalRec> &records);
    ZData::DataError::Enum IncludeAllDataForInput(ZDataInput &input, QVector<DataSetTransactionReversalRec> &records);
    ZData::DataError::Enum IncludeAllData();
    ZData::DataError::Enum ReverseLastIncludeExcludeTransaction();
    // Pushes the records as one include/exclude transaction; nothing when there are none.
    void PushIncludeExcludeTransaction(QVector<DataSetTransactionReversalRec> &records);
    bool InputHasExcludedData(unsigned input) const;
    bool AnyInputHasExcludedData() const;
    bool HasExcludedDataInRangeForInput(unsigned input, unsigned begin, unsigned end) const;
    bool HasNonExcludedDataInRangeForInput(unsigned input, unsigned begin, unsigned end) const;
    void PrepareBatchInfoListToDeleteSelectedDataForInput(ZDataInput *input, QList<ZData::ZInputBatchInfo> &batch,
                                                          bool activeOnly) const;
    void PrepareBatchInfoListToDeleteExcludedDataForInput(ZDataInput *input, QList<ZData::ZInputBatchInfo> &batch) const;
    // Whether an aligning task is queued; the last one then renews the selections when it ends.
    bool MarkLastAligningTaskToUpdateSelections();
    int GetDeleteStackDepth() const { return static_cast<int>(mDeleteStack.size()); }
    int GetIncludeExcludeStackDepth() const { return static_cast<int>(mIncludeExcludeStack.size()); }

    // ---- persistence (ZDataBundlePersistence.cpp) ----
    // The bundle's settings as attributes and one "BundleInput" child per input.
    void Save(QDomElement &element);
    // Settings back and every "BundleInput" whose index names an input; then realigns. Modes out
    // of their enumerations read as defaults; children naming no input are skipped.
    void Open(QDomElement &element);
    // Copies what the value and axis inputs show into a new run of each of the source's two
    // snapshot measurements of that type (made on first use): the run's id in id. InvalidValue for
    // type 0; StorageBufferError when the counts differ or a run cannot be made (runs left empty go).
    ZData::DataError::Enum SaveSnapshotData(ExperimentUID &id, ZData::MeasurementSnapshotType::Enum type,
                                            unsigned number, const QString &format, ZDataSource &source,
                                            double axisOffset, const ZDataInput &values, const ZDataInput &axis,
                                            const ZUnitConverter *valueConverter,
                                            const ZUnitConverter *axisConverter);

    // ---- previews while collecting manually or before a start ----
    void SetUsePreviewAdapters(bool use) { mUsePreviewAdapters = use; }
    bool UsesPreviewAdapters() const { return mUsePreviewAdapters; }
    // Manual collection keeps previews even beside a time input.
    void SetPreviewOption(bool option) { mPreviewOption = option; }
    bool GetPreviewOption() const { return mPreviewOption; }
    void SetPreviewLength(int points) { mPreviewLength = points; }
    int GetPreviewLength() const { return mPreviewLength; }
    // What the collection under way previews: its time span and whether it is a fixed one.
    double GetCollectionStartValue() const { return mCollectionStartValue; }
    bool IsCollectionStartTime() const { return mCollectionStartIsTime; }

    // Puts the preview adapter the collection under way asks for on the input (manual: on every
    // input), or takes it away.
    void CheckPreviewAdaptersforInput(ZDataInput &input);
    void RemovePreviewAdapterForInput(ZDataInput &input);
    void RemoveAllPreviewAdapters();
    bool ArePreviewsBeingReset() const { return mPreviewsBeingReset; }
    // True while a data-changed event reports a task flagged 1 (raised while data is replayed).
    bool IsReportingFlaggedChange() const { return mReportingFlaggedChange; }
    // True while a data-changed event reports the last task of a realignment: what was drawn from
    // the earlier alignment no longer holds, so listeners start again from the first row.
    bool IsReportingRealignment() const { return mReportingRealignment; }

    // A word the two-dimensional kind's owner keeps in the bundle.
    void SetTwoDimensionalMode(int mode) { mTwoDimensionalMode = mode; }
    int GetTwoDimensionalMode() const { return mTwoDimensionalMode; }

    bool IsFrameReady() const { return mFrameReady; }
    void SetEventsSuppressed(bool suppressed) { mEventsSuppressed = suppressed; }
    bool AreEventsSuppressed() const { return mEventsSuppressed; }

protected:
    // Raises the bundle's selection event; a kind with paired inputs raises it once per input concerned.
    virtual void RaiseSelectionEvent(BundleSelectionEvent::Enum event, ZData::ZSelectionEventArgs &args);
    // An index range in the input's aligned rows becomes data-set rows (once: the selection then
    // says so); a value range on a converted input is set again in the unit shown.
    void NormaliseSelection(const ZDataInput &input, ZSelection &selection) const;
    // A new unconnected input at the end of the list, tracking as the bundle's inputs do.
    ZDataInput *CreateInput();
    // Raises BundleDeleted; every kind calls it first thing in its destructor.
    void RaiseBundleDeletedEvent();
    // The kinds' CompleteAlignment: queues the rows up to the largest size, then aligns.
    void QueueAndCompleteAlignment(unsigned largestSize);

    // The read access the inputs have between alignment passes.
    ZDataSetAdapterAccessMode::Enum GetCurrentDataAccessMode() const;
    // Connects one input; the set is the one given, or chosen by the generic token mode.
    // With keepState the input keeps its adapters (a source replaced by another); fromRecovery
    // marks a replacement that undoes an earlier one.
    virtual void ConnectInputToData(ZDataInput &input, ZData::IDataSource *source, const ExperimentUID &dataSetID,
                                    bool useGivenSet, bool raiseEvents, bool keepState = false,
                                    bool fromRecovery = false);
    // Hands one of the bundle's proxies back to the repository, with the time input that reads it.
    void ReleaseIndependentMeasurement(ZData::IIndependentMeasurement *measurement);

private:
    void _RemoveDataInput(unsigned input);
    // ---- recovery ----
    // The input as "BundleInputSaveState", for a listener to restore it from.
    std::unique_ptr<QDomDocument> SaveInputState(const ZDataInput &input) const;
    // Opens the input from the listener's saved state.
    void RestoreInputState(ZDataInput &input, const ZRecoverableDataListener &listener);
    ZRecoverableDataListener *AddListener(unsigned input);
    // Listeners follow their input when an earlier one is removed; those of the removed go.
    void RenumberListenersForRemovedInput(unsigned input);
    void SubscribeToReplacements(bool subscribe);
    // A different preview token replaces the input's preview adapter; the same one keeps it.
    void ApplyPreviewToken(ZDataInput &input, const ZAdapterToken &token);
    // What the inputs show changed with their previews: the rows are aligned again from the first.
    void RealignIfPreviewsChanged(unsigned changesBefore);
    std::vector<std::unique_ptr<ZRecoverableDataListener>> mListeners; // oldest first
    // Each input computes its statistics for this bundle unless they are disabled.
    void TieStatistics(ZDataInput &input);
    // A batch delete or its reversal raises a change a range: the inputs' statistics and the
    // alignment timer are asked once, when the outermost batch ends. The timer cannot tick
    // during a batch, so restarting it once at the end is restarting it at its last change.
    void BeginEditBatch();
    void EndEditBatch();
    void StartAlignmentTimer();
    void StopAlignmentTimer();
    // forErrorInput: an error input is never moved to the latest set on its first connection.
    ExperimentUID ChooseDataSetID(const ZDataInput &input, ZData::IDataSource *source, const ExperimentUID &wish,
                                  bool forErrorInput = false) const;
    ExperimentUID GetBestMatchDataSetIDForInput(const ZDataInput &input, ZData::IDataSource *source) const;
    // The repository's token of an independent source's kind; empty for any other source.
    static ZDataToken KindTokenOf(const ZData::IDataSource *source);
    // The text under the input's quick calculation, when the mask asks for it and there is one.
    static QString WithQuickCalc(const ZDataInput &input, const QString &text, ZData::NamingQualifierMask::Enum mask,
                                 bool isUnit);
    void InsertInputDefaultUnitConverter(ZDataInput &input);
    void PerformOneTask(BundleTask::Enum kind, ZEventArgs *args);
    // ---- selections ----
    void SubscribeToSelectionScope(bool subscribe);
    void QueueSelectionTask(BundleSelectionEvent::Enum event, std::unique_ptr<ZData::ZSelectionEventArgs> args);
    // Stops the selection threads of the inputs' sets: they read these inputs.
    void StopInputSelectionThreads();
    // ---- editing ----
    struct Transaction {
        ExperimentUID mID;
        QVector<DataSetTransactionReversalRec> mRecords;
    };
    std::vector<Transaction> mDeleteStack;         // newest last, no depth limit
    std::vector<Transaction> mIncludeExcludeStack; // newest last, no depth limit
    static bool IsTimeOrIndexInput(const ZDataInput &input);
    // Raises one of the interface's events when anyone listens; a suppressible one not while
    // events are suppressed.
    template <class Args>
    void Raise(ZEvent<ZData::IDataBundle &, Args &> ZData::IDataBundle::*event, Args &args, bool suppressible = false);
    // Rows of an input as BundleDataChanged reports them.
    void RaiseBundleDataChanged(quint32 first, quint32 last, qint32 rowChange,
                                ZData::BundleDataChangeAction::Enum action,
                                ZData::DataValueChangeAction::Enum valueAction, bool flag);

    // ---- alignment ----
    struct AligningTask {
        quint32 mFirst;
        quint32 mLast;
        ZData::BundleDataChangeAction::Enum mAction;
        ZData::DataValueChangeAction::Enum mValueAction;
        quint32 mFlags;
        bool mInProgress;
        quint32 mRewindRow;
    };
    void CheckCurrentAlignmentMode();
    void PrepareTimeAlignedInputs();
    void CreateOrClearAllAlignedStorage();
    void RemoveAllAlignedStorage();
    void CheckCurrentAligningInput();
    ZDataInput *GetAligningInputForInterpolation() const;
    double _GetCurrentAligningInterval() const;
    void SetAllInputsDataAccessMode(ZDataSetAdapterAccessMode::Enum mode);
    void SetAllInputsToCurrentDataAccessMode();
    void SetPassDataAccessMode();
    AligningTask *InitializeForAligningPass();
    void RewindTo(quint32 row);
    void EndAligningData();
    void ClearAligningTasks() { mAligningTasks.clear(); }
    void AlignDataByIndex(bool common);
    void AlignDataByTime(bool interleaved, bool common);
    // The base has no pairs of selections to renew after the data changed under them.
    virtual void UpdateSelections() {}
    bool CanAlign() const;
    void RaiseTaskDataChanged(const AligningTask &task, quint32 first, quint32 last, qint32 rowChange);
    void OnInterpolationCompleted(ZInterpolationController &controller, ZData::ZInterpolatedValuesResultArgs &args);
    void OnInterpolationControllerRequestDeletion(ZInterpolationController &controller);

    ZData::ZAlignmentMode::Enum mRequestedAlignmentMode = ZData::ZAlignmentMode::Index;
    ExperimentUID mSelectionScopeID; // null: no scope yet
    ZData::ZAlignmentMode::Enum mAlignmentMode = ZData::ZAlignmentMode::Index;
    int mAlignedLengthMode = 1;
    double mPassBudgetMs = 10.0;
    // What writing out one queued aligned row and one block read have lately cost a timed pass (ms,
    // the larger of the last measure and a decaying earlier one): a pass ends its rows early by
    // them. Storage made afresh writes slowly at first, hence the start.
    static constexpr double FreshWriteMsPerRow = 0.0005;
    double mPassWriteMsPerRow = FreshWriteMsPerRow;
    double mPassReadMs = 0.0;
    // Read by calculation workers while the GUI thread aligns.
    std::atomic<unsigned> mAlignedSize{0};
    unsigned mTimeAlignedInputCount = 0;
    bool mAligning = false; // a pass is running
    bool mAlignmentPaused = false;
    bool mBatchAdding = false;
    bool mDataAccessDuringReplay = false;
    bool mReportingFlaggedChange = false;
    bool mPreviewsBeingReset = false;
    bool mReportingRealignment = false;
    unsigned mPreviewAdapterChanges = 0; // preview adapters put in or taken out
    ZData::FrameMode::Enum mFrameMode = ZData::FrameMode::Off;
    quint32 mLastReportedRow = 0xFFFFFFFFu;
    ZDataInput *mAligningInput = nullptr; // one of the inputs, or the independent input
    std::deque<AligningTask> mAligningTasks;
    std::unique_ptr<ZTimer> mAlignmentTimer;       // 1 ms, one pass per tick
    int mEditBatches = 0;                          // open edit batches
    bool mAlignmentTimerWanted = false;            // started by a change inside a batch
    std::unique_ptr<ZHighResolutionTimer> mPassClock;
    std::unique_ptr<ZInterpolationController> mInterpolationController; // created on the first request

    ExperimentUID mID;
    ZData::IDataBundleOwner *mOwner; // not owned
    bool mStopAllRealignment = false;
    int mGenericTokenMode = 1;
    bool mStatisticsDisabled = false;
    int mAllInputsTrackingMode = 3;
    bool mRespondToNewDataSets = true;
    bool mDestroying = false; // the kind's interface is gone: nothing is raised any more
    bool mEventsSuppressed = false;
    bool mFrameReady = true;
    bool mNewDataPreference = false;
    bool mAlignmentComplete = true; // no alignment pass is pending
    quint32 mLastAlignedRow = 0xFFFFFFFFu;
    std::vector<std::unique_ptr<ZDataInput>> mInputs;
    struct Task {
        BundleTask::Enum mKind;
        std::unique_ptr<ZEventArgs> mArgs;
    };
    std::deque<Task> mTasks;
    std::unique_ptr<ZTimer> mTaskTimer; // 10 ms, one task per tick

    // ---- inputs' wiring (ZDataBundleInputs.cpp) ----
    void _RemoveAllDataInputs();
    // Hands every proxy back to the repository.
    void ReleaseIndependentMeasurements();
    // A second input preferring time alignment brings the time proxy.
    void CheckCreateTimeProxy();
    void SubscribeToRepository(bool subscribe);
    struct Proxy {
        ExperimentUID mID; // looked up again before use: the repository may have deleted it
        ZData::IIndependentMeasurement *mMeasurement;
    };
    std::vector<Proxy> mIndependentMeasurements;
    std::unique_ptr<ZDataInput> mIndependentInput;
    bool mRemovingInputs = false;
    bool mInputsRemoved = false;
    bool mInformationOnly = false;
    bool mNewCalibrationRunsOnly = false;
    // The repository's collection as the bundle last heard of it.
    ZData::RecordingMode::Enum mRecordingMode = ZData::RecordingMode::None;
    ZData::RecordingMode::Enum mPreviousRecordingMode = ZData::RecordingMode::None;
    double mCollectionStartValue = 0.0;
    bool mCollectionStartIsTime = false;
    ExperimentUID mCollectionGroupID;
    QVector<ZDataAddress> mManualSamplingTargets;
    ZDataAddress mCurrentManualSamplingTarget;
    double mRunStopTime = 0.0;
    int mCollectionKind = 0;
    bool mUsePreviewAdapters = false;
    bool mPreviewOption = false;
    int mPreviewLength = 0;
    int mTwoDimensionalMode = 0;
};

template <class Args>
inline void ZDataBundle::Raise(ZEvent<ZData::IDataBundle &, Args &> ZData::IDataBundle::*event, Args &args,
                               bool suppressible) {
    if (mDestroying || (suppressible && mEventsSuppressed))
        return;
    ZData::IDataBundle &bundle = GetBundleInterface();
    ZEvent<ZData::IDataBundle &, Args &> &e = bundle.*event;
    if (e.GetDelegateCount() > 0)
        e.Raise(bundle, args);
}
