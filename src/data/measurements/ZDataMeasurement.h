#pragma once

#include "data/measurements/IDataSetContainer.h"
#include "data/measurements/ZDataMeasurementEventArgs.h"
#include "data/measurements/ZDataSource.h"

#include <QList>
#include <QMap>
#include <QVector>

#include <memory>
#include <mutex>

class IDataStorage;
class ZCalculationMeasurement;
class ZDataSet;
class ZDataAdapter;
class ZDataSymbol;
class ZDataValue;

namespace ZData {
class IDataEdit;
class IDataInfo;
class IDataMeasurement;
class IDataRead;
class IDataReplayControl;
} // namespace ZData

// A queued data-set notice: kind 0 added, 1 removed, 2 recovered; larger kinds are the concrete
// classes' own. Owns its arguments.
struct ZPendingActionItem {
    enum Kind { Added = 0, Removed = 1, Recovered = 2 };
    ZPendingActionItem(int kind, ZEventArgs *args)
        : mKind(kind)
        , mArgs(args) {}
    int mKind;
    std::unique_ptr<ZEventArgs> mArgs;
};

// The key of the snapshot numbering: a data group and a run number, ordered in that order.
struct ZGroupDataTypeAndNumber {
    ZData::DataParameter::DataGroup::Enum mDataGroup;
    unsigned mNumber;
    bool operator<(const ZGroupDataTypeAndNumber &other) const {
        return mDataGroup != other.mDataGroup ? mDataGroup < other.mDataGroup : mNumber < other.mNumber;
    }
};

// The base of every data source whose values come in data sets, one per run or other group. Owns
// its sets (and the deleted ones that may come back), lists them by filter in run order, queues its
// set notices while event firing is suspended, makes the storages and sets of new runs, drives
// their replay, gives them its preferred colour and numbers snapshots.
//
// Owned by the repository and used on the GUI thread. Its sets call the container operations from
// the thread that changes them (the polling thread for device data): what those read (the current
// set, the recording mode, the number formatter, the stop-time flag) is guarded.
class ZDataMeasurement : public ZDataSource, public IDataSetContainer {
public:
    explicit ZDataMeasurement(const ExperimentUID &id);
    ~ZDataMeasurement() override;

    // ---- reading the sets ----

    virtual ZData::IDataEdit *GetDataEdit(const ExperimentUID &id) const;
    virtual ZData::IDataRead *GetData(const ExperimentUID &id) const;
    virtual ZData::IDataRead *GetLatestData(ZData::DataParameter::DataGroup::Enum group) const;
    virtual ExperimentUID GetLatestDataSetID() const;
    virtual ExperimentUID GetLatestDataSetID(ZData::DataParameter::DataGroup::Enum group) const;
    virtual ZData::IDataInfo *GetDataInfo(ZData::DataParameter::DataGroup::Enum group, unsigned number) const;
    virtual ZData::IDataInfo *GetDataInfo(const ExperimentUID &id) const;
    virtual unsigned GetNumberOfDataSets(ZData::DataSetFilter::Enum filter) const;
    virtual ZDataAdapter *GetDataSetAdapter(const ExperimentUID &id) const;
    virtual ZData::BufferStorageType::Enum GetBufferStorageType() { return ZData::BufferStorageType::Enum(0); }
    virtual void GetDefaultDataRange(ZDataValue &low, ZDataValue &high) const;
    virtual ZData::IndependentVariableType::Enum GetIndependentVariableType() const {
        return ZData::IndependentVariableType::Enum(0);
    }
    virtual bool HasRegularInterval() const { return false; }
    virtual double GetRegularInterval() const { return 0.0; }
    virtual ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &) const {
        return ZData::IndependentVariableType::Enum(0);
    }
    virtual ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID &,
                                                                                   ExperimentUID &) const {
        return ZData::IndependentVariableType::Enum(0);
    }
    virtual void SetNaturalIndependentDataType(ZData::IndependentVariableType::Enum) {}
    virtual void SetNaturalIndependentDataSourceID(const ExperimentUID &) {}
    virtual double GetIndependentVariableDefaultAccuracy() { return 0.0; }
    virtual bool IsStartValueOnInterval(const ExperimentUID &) const { return false; }
    virtual bool CanUseIntervalStorage() { return false; }
    virtual double GetSampleRate(const ExperimentUID &) const { return 0.0; }
    virtual void SetNeverPreviews(bool never) { mNeverPreviews = never; }
    bool GetNeverPreviews() const { return mNeverPreviews; }
    virtual void SetExpectsFramedData(bool framed) { mExpectsFramedData = framed; }
    bool GetExpectsFramedData() const { return mExpectsFramedData; }
    virtual void CreatePredictionDataSet(ExperimentUID &id, const QString &name, unsigned number,
                                         ZData::IndependentVariableType::Enum type);
    virtual bool GetMeasurementOption() { return mMeasurementOption; }
    virtual ZData::IDataMeasurement *GetDataMeasurementInterface() = 0;
    virtual ZCalculationMeasurement *GetAsCalculationMeasurement() { return nullptr; }

    // ---- collection ----

    virtual void StartCollectingData(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group,
                                     unsigned number, ZData::RecordingMode::Enum mode, double countdown,
                                     bool useCountdown, double stopTime, bool live);
    virtual void ResumeCollectingData(const ExperimentUID &id, ZData::RecordingMode::Enum mode);
    virtual void StartKeepingData(double start, double leadTime, ZData::RecordingMode::Enum mode, double stopTime);
    // Keeps one manual sample; a measurement that records none cannot.
    virtual ZData::DataError::Enum KeepCurrentDataValue(unsigned, ZDataValue &) {
        return ZData::DataError::InvalidOperation;
    }
    virtual void StopCollectingData(double stopTime);
    virtual void StartCollectingRemoteData(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group,
                                           unsigned number, ZData::RecordingMode::Enum mode);
    virtual void StopCollectinRemoteData();
    ZData::RecordingMode::Enum GetRecordingMode() const;
    ZDataSet *GetCurrentDataSet() const;

    // ---- sets by ID, deleting and recovering ----

    virtual ZData::IDataInfo *GetDeletedDataInfo(const ExperimentUID &id) const;
    virtual ZData::IDataInfo *GetDeletedDataInfo(ZData::DataParameter::DataGroup::Enum group,
                                                 unsigned number) const;
    virtual void DeleteDataSet(const ExperimentUID &id, bool recoverable, ZData::DeleteRunReason::Enum reason);
    virtual void RecoverDataSet(const ExperimentUID &id);
    virtual ZDataSet *GetDataSet(const ExperimentUID &id) const;
    virtual ZDataSet *GetDataSet(ZData::DataParameter::DataGroup::Enum group, unsigned number) const;
    virtual ZDataSet *GetDataSetByName(const QString &name) const;

    // ---- replay ----

    virtual void StartDataReplay(const ExperimentUID &id, ZData::IDataReplayControl *control);
    virtual void StopDataReplay();
    virtual void GotoReplayTime(ZDataValue &) {}
    bool IsReplaying() const { return mReplaying; }
    ExperimentUID GetReplayDataSetID() const { return mReplayDataSetID; }
    ZData::IDataReplayControl *GetReplayControl() const { return mReplayControl; }

    virtual bool GetCollectionOption() { return false; }
    virtual void SetCollectionOption(bool) {}

    // ---- preferred colour ----

    void SetUsePreferredColor(bool use) override;
    void SetPreferredColor(ZColor color) override;
    virtual void RestorePreferredColorUse(ZColor color);
    virtual void RestorePreferredColorUse(const QMap<ExperimentUID, ZDataSymbol> &symbols);

    // ---- special sets, events ----

    // Takes both storages; answers the set's ID (a new one when id is null).
    virtual ExperimentUID AddSpecialDataSet(ZData::DataParameter::DataGroup::Enum group, unsigned number,
                                            const ExperimentUID &id, const QString &name,
                                            ZData::IndependentVariableType::Enum type, bool readOnly,
                                            IDataStorage *independent, IDataStorage *dependent, double zeroOffset);
    virtual void SuspendEventFiring() { mEventsSuspended = true; }
    virtual void ResumeEventFiring();
    bool AreEventsSuspended() const { return mEventsSuspended; }

    // ---- the data sets' container ----

    ZDataToken _GetDataToken() override { return GetDataToken(); }
    ExperimentUID _GetDataSourceID() override { return GetDataSourceID(); }
    double _GetRegularInterval() override { return GetRegularInterval(); }
    bool _IsStartValueOnInterval(const ExperimentUID &id) override { return IsStartValueOnInterval(id); }
    bool _CanUseIntervalStorage() override { return CanUseIntervalStorage(); }
    SamplingRate _GetSampleRate(const ExperimentUID &id) override;
    ZNumberFormatter _GetNumberFormatter() override { return GetNumberFormatter(); }
    ZData::DataParameter::DataGroup::Enum _GetDataGroup() override { return GetDataGroup(); }
    ZData::IDataMeasurement *_GetDataMeasurement() override { return GetContainerMeasurementInterface(); }
    void _NotifyStorageOverflow() override;
    bool _IsPreviewing() override;
    bool _IsSwitchingFromPreStartMode() const override { return mSwitchingFromPreStart; }
    void _NotifyReceivedStopTime() override;
    bool _GetUsePreferredColor() override { return GetUsePreferredColor(); }
    ZColor _GetPreferredDataSetColor() override;

    // Makes the storages of a new set: texts or numbers as GetBufferStorageType says, times in an
    // interval storage when they are regular. The caller owns both.
    virtual void CreateDataStorage(ZData::IndependentVariableType::Enum type,
                                   std::unique_ptr<IDataStorage> &independent,
                                   std::unique_ptr<IDataStorage> &dependent, double samplePeriod,
                                   bool useInterval);

    // ---- raisers of the measurement's own events ----

    virtual void RaiseDataSetAddedEvent(ZData::ZDataSetAddedEventArgs &args) = 0;
    virtual void RaiseDataSetRemovedEvent(ZData::ZDataSetDeletedEventArgs &args) = 0;
    virtual void RaiseDataSetRecoveredEvent(ZData::ZDataSetUndeletedEventArgs &args) = 0;
    virtual void RaiseDataSetsTrackRunsChangedEvent(ZData::ZDataSetsTrackRunsChangedEventArgs &args) = 0;
    virtual bool PendingActionItemsAreEqual(const ZPendingActionItem *a, const ZPendingActionItem *b) const;
    virtual void NotifyPendingAction(ZPendingActionItem *) {}
    virtual ZData::IDataMeasurement *GetContainerMeasurementInterface() = 0;

    // ---- number formatter: read by the sets from other threads ----

    ZNumberFormatter GetNumberFormatter() const override;
    // Replaces the formatter without an event (the data source's version announces it).
    void SetNumberFormatter(ZNumberFormatter &formatter) override;
    // Replaces the formatter and, when it changed, raises the default-number-formatter event.
    void ReplaceNumberFormatterAnnounced(const ZNumberFormatter &formatter);

    // ---- lists ----

    void AddDataSetToList(ZDataSet *dataSet);
    void DeleteDataSetFromList(const ExperimentUID &id, bool recoverable);
    ZDataSet *RemoveDataSetFromDeletedList(const ExperimentUID &id);
    void RecoverDeletedDataSet(const ExperimentUID &id);
    int FindIndexOfDeletedDataSet(const ExperimentUID &id) const;
    void ClearDataSetList();
    void GetDataSetIDList(QList<ExperimentUID> &list, ZData::DataSetFilter::Enum filter) const;
    void GetDataSetList(QList<ZData::IDataInfo *> &list, ZData::DataSetFilter::Enum filter) const;
    void GetGroupedOrderedDataSetIDList(QMap<ZData::DataParameter::DataGroup::Enum, QMap<unsigned, ExperimentUID>> &out,
                                        ZData::DataSetFilter::Enum filter) const;
    void GetOrderedDataSetIDListOfGroup(QMap<unsigned, ExperimentUID> &out,
                                        ZData::DataParameter::DataGroup::Enum group,
                                        ZData::DataSetFilter::Enum filter) const;
    void GetDataSetRunNumberList(QVector<unsigned> &numbers, ZData::DataSetFilter::Enum filter) const;
    bool HasData() const;
    int GetNumberOfDeletedDataSets() const { return mDeletedDataSets.size(); }
    int GetNumberOfPendingActions() const { return static_cast<int>(mPendingActions.size()); }
    void AddPendingItemToList(int kind, ZEventArgs *args);
    void ClearPendingActionItemList();

    // ---- data group, snapshots, XML ----

    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override { return mDataGroup; }
    void SetDataGroup(ZData::DataParameter::DataGroup::Enum group) { mDataGroup = group; }
    unsigned GetNextSnapshotNumber(ZData::DataParameter::DataGroup::Enum group, unsigned number,
                                   ZData::DataParameter::DataGroup::Enum snapshotGroup);
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    void SaveGroupTypeNumToSnapshotNumMaps(QDomElement &element);
    void OpenGroupTypeNumToSnapshotNumMaps(QDomElement &element);
    static void SaveGroupTypeNumToSnapshotNumMap(QDomElement &element, QMap<ZGroupDataTypeAndNumber, unsigned> &map);
    static void OpenGroupTypeNumToSnapshotNumMap(QDomElement &element, QMap<ZGroupDataTypeAndNumber, unsigned> &map);

protected:
    void SetCurrentDataSet(ZDataSet *dataSet);
    void SetRecordingMode(ZData::RecordingMode::Enum mode);
    void SetSwitchingFromPreStart(bool switching) { mSwitchingFromPreStart = switching; }
    // The replaying flag alone, for measurements whose sets do not follow the replay themselves.
    void SetReplayingFlag(bool replaying) { mReplaying = replaying; }
    // The sets in map (ID) order.
    QList<ZDataSet *> DataSetsInMapOrder() const { return mDataSets.values(); }

private:
    // Whether the set stored under key is selected; exclude applies the hidden-run bit.
    static bool Selects(const ExperimentUID &key, const ZDataSet &set, ZData::DataSetFilter::Enum filter,
                        bool applyHiddenRun);
    // Announces or queues a removal; a final one frees the set once announced.
    void TellRemoved(const ExperimentUID &id, ZDataSet *dataSet, bool recoverable);
    // Frees the set of a final removal item.
    static void FreeRemovedSet(ZPendingActionItem &item);

    ZData::DataParameter::DataGroup::Enum mDataGroup = ZData::DataParameter::DataGroup::Enum(4095);
    QMap<ExperimentUID, ZDataSet *> mDataSets; // owned
    QVector<ZDataSet *> mDeletedDataSets;      // owned, oldest first
    // The collecting or replaying set (also in the map) and the recording mode; guarded by
    // mCollectionMutex, since the sets ask for them from the polling thread.
    ZDataSet *mCurrentDataSet = nullptr;
    ZData::RecordingMode::Enum mRecordingMode = ZData::RecordingMode::None;
    mutable std::mutex mCollectionMutex;
    std::atomic<bool> mSwitchingFromPreStart{false};
    bool mNeverPreviews = false;
    bool mExpectsFramedData = false;
    bool mReplaying = false;
    ExperimentUID mReplayDataSetID;
    ZData::IDataReplayControl *mReplayControl = nullptr; // not owned
    bool mEventsSuspended = false;
    std::vector<std::unique_ptr<ZPendingActionItem>> mPendingActions;
    bool mMeasurementOption = false;
    QMap<ZGroupDataTypeAndNumber, unsigned> mScopeSnapshotNumbers;
    QMap<ZGroupDataTypeAndNumber, unsigned> mFFTSnapshotNumbers;
    mutable std::mutex mFormatterMutex; // the number formatter is read by the sets' threads
};
