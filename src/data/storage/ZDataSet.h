#pragma once

#include "base/core/ExperimentUID.h"
#include "base/core/ISavable.h"
#include "base/events/ZEvent.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZNullTypelist.h"
#include "base/locale/ZDateTime.h"
#include "base/threads/ZReadWriteLock.h"
#include "data/core/ZDataValue.h"
#include "data/storage/IDataEdit.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/IFullReplayDataReadAccess.h"
#include "data/storage/ZDataChangedEventArgs.h"
#include "data/storage/ZDataSegment.h"
#include "data/storage/ZDataSetDeletedEventArgs.h"

#include <QPair>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class ZDataStats;
class IDataSetContainer;
class ZDataCache;
class ZDataSetTransactionRecord;
class ZDataSymbol;
class ZStringValue;
class ZTimer;
class ZTimerElapsedEventArgs;

namespace Quorv {
class IDataStreamProvider;
class IQuorv;
class MeasurementEventArgs;
class ZNewDataEventArgs;
} // namespace Quorv

namespace ZData {
class IDataParameterControl;
class IDataReplayControl;
class ZDataParameterValueChangedEventArgs;
class ZDataReplayTimeUpdatedEventArgs;
} // namespace ZData

// The values of one run (or one other group of values: a calibration run, a snapshot) of one
// measurement: pairs of an independent value (usually a time) and a dependent value (a number or a
// text), addressed by a zero-based index. The values live in segments, each a pair of storages; a
// set begins with one segment and gains more when collection resumes into the run.
//
// Owned by its measurement (the container, which may be null). Device data arrives on the hardware
// layer's polling thread while worker threads read: every read takes the set's recursive read-write
// lock for reading, every edit for writing, and events are raised after the lock is released, on the
// thread that made the change. The name, symbol, transaction and flag queries take no lock and
// belong to the thread that edits the set.
//
// Operations whose names begin with an underscore are the workers behind public ones. Their final
// flag is full access for reads (past the replay limit), force for edits (past the read-only flag)
// and "no transaction" for exclusions, deletions and offsets; the public forms pass false.
class ZDataSet : public ISavable,
                 public ZData::IDataInfo,
                 public ZData::IDataRead,
                 public ZData::IFullReplayDataReadAccess,
                 public ZData::IDataEdit,
                 public ZDataSegmentOwner,
                 public ZEventHandlerHost {
public:
    static constexpr unsigned sNoIndex = IDataStorage::sNoIndex;
    // The data groups the set tells apart.
    static constexpr int sRunGroup = 1;
    static constexpr int sCalibrationRunGroup = 1536;
    static constexpr int sNoGroup = 4095;
    // Deleted values are saved and restored in chunks of at most this many.
    static constexpr unsigned sTransactionChunk = 1000000;
    // A range clear writes at most this many empty values into one segment per step.
    static constexpr unsigned sClearChunk = 100000;

    // One column of a deleted block, kept so that the deletion can be undone.
    struct TransactionStorage {
        int mType = -1;                         // storage type of the column; -1 none
        std::unique_ptr<IDataStorage> mStorage; // the values (types 0, 1 and 7)
        quint32 mCount = 0;                     // the value count (type 4)
    };

    // One segment's share of a deleted block. A segment the deletion emptied is kept whole, as it
    // was; otherwise each column keeps what putting the values back needs: the values of a cache
    // (types 0 and 7), a copy of the whole computed column (type 1) or its count (type 4).
    struct DeletedSegmentPart {
        quint32 mPosition = 0; // the segment's place in the list
        quint32 mOffset = 0;   // storage index of the first deleted value
        quint32 mCount = 0;
        std::unique_ptr<TransactionStorage> mIndependent;
        std::unique_ptr<TransactionStorage> mDependent;
        std::unique_ptr<ZDataSegment> mSegment; // the whole segment, when the deletion emptied it
    };

    // A deleted block: where it was and what it held, segment by segment in list order.
    struct DeletedDataTransactionRecord {
        quint32 mRestoreIndex = 0; // first deleted index
        quint32 mRestoreCount = 0;
        // A batch of scattered ranges deleted at once (inclusive, ascending, in the indexes before
        // the deletion): one part holds their values one range after the other. Empty for one block.
        QVector<QPair<quint32, quint32>> mRanges;
        std::vector<DeletedSegmentPart> mParts;
    };

    // An offset applied to one column of every segment.
    struct OffsetTransactionRecord {
        bool mDependent = false;
        double mOffset = 0.0;
    };

    // One undoable edit: a deletion (0), an exclusion or inclusion (1) or an offset (2).
    struct ModifiedDataTransactionRecord {
        enum Type : qint32 { Deletion = 0, Exclusion = 1, Offset = 2 };

        qint32 mType = Deletion;
        ExperimentUID mID;
        std::unique_ptr<DeletedDataTransactionRecord> mDeleted; // type 0
        QVector<IncludeExcludeRecoveryRec> mRecovery;           // type 1
        OffsetTransactionRecord mOffset;                        // type 2
    };

    // A set for a new run; takes both storages.
    ZDataSet(const ExperimentUID &id, const unsigned int &groupNumber,
             ZData::DataParameter::DataGroup::Enum group, bool readOnly,
             ZData::IndependentVariableType::Enum type, std::unique_ptr<IDataStorage> independent,
             std::unique_ptr<IDataStorage> dependent, IDataSetContainer *container);
    // An empty set without segments, for opening from a document.
    explicit ZDataSet(IDataSetContainer *container);
    ~ZDataSet() override;

    ZDataSet(const ZDataSet &) = delete;
    ZDataSet &operator=(const ZDataSet &) = delete;

    // ---- segments ----

    // A segment over the two storages that starts after the last listed one; not listed.
    std::unique_ptr<ZDataSegment> CreateSegment(std::unique_ptr<IDataStorage> dependent,
                                                std::unique_ptr<IDataStorage> independent);
    // Appends a segment for resumed collection; it becomes active and completed.
    void AddNewSegment(std::unique_ptr<IDataStorage> dependent, std::unique_ptr<IDataStorage> independent);
    // A new, empty segment of the same kinds as the given one; null when a storage cannot be made.
    std::unique_ptr<ZDataSegment> CreateLikeSegment(const ZDataSegment *segment);
    void DeleteTrailingEmptySegments();
    // Replaces the last segment by one over the new storages; nothing unless both are given.
    void ReplaceStorage(std::unique_ptr<IDataStorage> dependent, std::unique_ptr<IDataStorage> independent);
    // Interval storages become explicit numeric caches. Takes no lock.
    void ConvertAllIntervalStorageToBufferedStorage();
    void CheckSegmentList();
    void AdjustSegmentIndexes();
    ZDataSegment *FindSegment(unsigned index) const;
    // The segments holding any index of first..last, in order.
    void GetSegmentRange(unsigned first, unsigned last, QList<ZDataSegment *> &segments) const;
    // The one segment GetSegmentRange would list for first..last; null when it lists none or several.
    ZDataSegment *SoleSegmentInRange(unsigned first, unsigned last) const;
    template <class Visit>
    void VisitSegmentsInRange(unsigned first, unsigned last, Visit visit) const;
    void NotifyLinkedSegmentDeleted(ZDataSegment &segment) override;
    // 1 numbers, -1 texts, 0 without segments.
    int GetDependentStorageType() const;
    int GetNumberOfSegments() const;

    // ---- data stream and frames ----

    void ConnectToProvider(Quorv::IDataStreamProvider *provider);
    void DisconnectFromProvider();
    void OnNewData(Quorv::IDataStreamProvider &provider, Quorv::ZNewDataEventArgs &args);
    void OnBurstStarted(Quorv::IQuorv &hardware, Quorv::MeasurementEventArgs &args);
    void OnBurstDone(Quorv::IQuorv &hardware, Quorv::MeasurementEventArgs &args);
    void StartDataFrame();
    void EndDataFrame();
    void StopDoubleBuffering();
    // Device points after t are dropped; a time-based set also loses the values after it.
    void SetStopTime(double t);
    double GetStopTimeValue() const;
    // The time-zero offset of a time-based set becomes -t.
    void SetTimeZeroOffset(double t);
    double GetTimeZeroOffset() const;

    // Set by the owning measurement around collection.
    void SetFirstCollectionFlag(bool set) { mFirstCollectionFlag = set; }
    void SetSecondCollectionFlag(bool set) { mSecondCollectionFlag = set; }
    // While set, device points are appended with the preview attribute.
    void SetPreviewFlag(bool preview);
    bool GetPreviewFlag() const;
    void SetFrameCount(quint64 count) { mFrameCounter = count; }
    // While set, the next block of device data first takes the owner's current regular interval.
    void SetTakeIntervalAtNextData(bool take) { mTakeIntervalAtNextData = take; }
    bool GetTakeIntervalAtNextData() const { return mTakeIntervalAtNextData; }

    // ---- description and identity ----

    ExperimentUID GetDataSetID() const override { return mID; }
    QString GetName() const override;
    void SetName(const QString &name) override;
    void SetStartTime(const ZDateTime &time) override { mStartTime = time; }
    ZDateTime GetStartTime() const override;
    ZDateTime GetStopTime() const override;
    bool IsReadOnly() const override { return mReadOnly; }
    void SetReadOnly(bool readOnly) { mReadOnly = readOnly; }
    bool IsDataSetARun() const override;
    ZData::IDataMeasurement *GetDataSource() const override;
    ZData::IDataRead *GetDataRead() override { return this; }
    ZDataToken GetDataToken() const override;
    bool IsSameSet(const ZDataToken &token) const override;
    ZColor GetDataSetColor() override;
    void SetDataSetSymbol(const ZDataSymbol &symbol) override;
    ZDataSymbol *GetDataSetSymbol() override;
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override { return mType; }
    bool IndependentDataHasRegularInterval() const override;
    bool IndependentDataIsEverIncreasing() const override;
    double GetIndependentDataInterval() const override;
    bool IsDependentDataSortedAscending() const override;
    bool DependentDataHasRegularInterval() const override;
    double GetDependentDataInterval() const override;
    bool IsSampled() const override;
    SamplingRate GetSampleRate() const override;
    bool GetFirstCollectionFlag() const override { return mFirstCollectionFlag; }
    bool GetSecondCollectionFlag() const override { return mSecondCollectionFlag; }
    bool IsReplayActive() const override;
    bool IsPreviewCollecting() const override;
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override { return mDataGroup; }
    unsigned GetDataGroupNumber() const override { return mDataGroupNumber; }
    quint64 GetFrameCount() const override { return mFrameCounter; }
    bool HasData() const override;
    bool HasDeletedData() const override;
    bool HasExcludedData() const override;
    bool HasExcludedDataInRange(unsigned first, unsigned last) const override;
    bool HasNonExcludedDataInRange(unsigned first, unsigned last) const override;
    bool HasTransaction() const override;
    bool HasOffsetTransaction() const override;
    ZData::RecordingMode::Enum GetRecordingMode() const override;
    bool CanOffsetIndependentValues() const override;
    bool CanOffsetDependentValues() const override;
    double GetCurrentIndependentValueOffset() const override;
    double GetCurrentDependentValueOffset() const override;
    // Kept only to be saved and opened again.
    double GetZeroOffsetValue() const { return mZeroOffsetValue; }
    void SetZeroOffsetValue(double value) { mZeroOffsetValue = value; }
    // Whether the first independent value lies on the owner's interval grid.
    bool IsStartValueOnInterval() const;
    bool GetDataHasBeenDeleted() const;

    void OnRunParameterValueChanged(ZData::IDataParameterControl &control,
                                    ZData::ZDataParameterValueChangedEventArgs &args);

    // ---- reading ----

    ZData::IDataInfo *GetDataInfo() override { return this; }
    unsigned GetDataSize() const override { return _GetDataSize(false); }
    unsigned GetNonPreviewDataSize() const override { return _GetNonPreviewDataSize(false); }
    void GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZStringValue> &values) const override;
    ZData::DataError::Enum GetTransformedDataRangeAtIndex(unsigned first, unsigned &count, QVector<ZDataValue> &values,
                                                          const ZData::IRangeTransform &transform) const override;
    ZData::DataError::Enum ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                ZData::IRangeScan &scan) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZStringValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue &value) const override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue &value) const override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const override;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values) const override;
    unsigned GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const override;
    unsigned GetIndexOfIndependentData(const ZDataValue &x) const override;
    void TransformAttributeValueOut(ZDataValue &) const override {}
    ZData::DataError::Enum GetAbsoluteDataTime(unsigned index, ZDataValue &value) const override;

    unsigned GetDataSizeFullAccess() const override { return _GetDataSize(true); }
    ZData::DataError::Enum GetDataAtIndexFullAccess(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndexFullAccess(unsigned first, unsigned &count,
                                                         QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetDataByIndependentVarFullAccess(const ZDataValue &x, unsigned &index,
                                                             ZDataValue &value) const override;
    ZData::DataError::Enum GetIndependentValueAtIndexFullAccess(unsigned index,
                                                                ZDataValue &value) const override;
    ZData::DataError::Enum
    GetIndependentDataRangeAtIndexFullAccess(unsigned first, unsigned &count,
                                             QVector<ZDataValue> &values) const override;

    // The last complete frame of a double-buffered set. A resumed run's completed buffer (rows in
    // several segments and no frame kept aside) is the whole run: the rows before the resume are
    // complete too.
    unsigned GetDataSizeCompletedBuffer() const;
    ZData::DataError::Enum GetDataAtIndexCompletedBuffer(unsigned index, ZDataValue &value) const;
    ZData::DataError::Enum GetIndependentValueAtIndexCompletedBuffer(unsigned index, ZDataValue &value) const;
    ZData::DataError::Enum GetIndependentDataRangeAtIndexCompletedBuffer(unsigned first, unsigned count,
                                                                         QVector<ZDataValue> &values) const;
    ZData::DataError::Enum GetDataRangeAtIndexCompletedBuffer(unsigned first, unsigned &count,
                                                              QVector<ZDataValue> &values) const;
    ZData::DataError::Enum GetDataByIndependentVarCompletedBuffer(const ZDataValue &x, unsigned &index,
                                                                  ZDataValue &value) const;
    ZData::DataError::Enum GetCurrentDataValueCompletedBuffer(ZDataValue &value) const;
    // The largest index whose time is at most t (time-based sets only).
    unsigned GetMaxIndexOfAnyTime(const ZDataValue &t) const;

    unsigned _GetDataSize(bool fullAccess) const;
    unsigned _GetNonPreviewDataSize(bool fullAccess) const;
    ZData::DataError::Enum _GetDataAtIndex(unsigned index, ZDataValue &value, bool fullAccess) const;
    ZData::DataError::Enum _GetDataRangeAtIndex(unsigned first, unsigned &count, QVector<ZDataValue> &values,
                                                bool fullAccess) const;
    ZData::DataError::Enum _GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                QVector<ZStringValue> &values, bool fullAccess) const;
    ZData::DataError::Enum _GetDataRangeAtIndex(unsigned first, unsigned &count, QVector<ZDataValue> &values,
                                                bool fullAccess, const ZData::IRangeTransform &transform) const;
    // The range shown to scan segment by segment, the records in place, under the read lock.
    ZData::DataError::Enum _ScanDataRangeAtIndex(unsigned first, unsigned &count, ZData::IRangeScan &scan,
                                                 bool fullAccess) const;
    ZData::DataError::Enum _GetDataByIndependentVar(const ZDataValue &x, unsigned &index, ZDataValue &value,
                                                    bool fullAccess) const;
    ZData::DataError::Enum _GetCurrentDataValue(ZDataValue &value, bool fullAccess) const;
    ZData::DataError::Enum _GetIndependentValueAtIndex(unsigned index, ZDataValue &value,
                                                       bool fullAccess) const;
    ZData::DataError::Enum _GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                           QVector<ZDataValue> &values,
                                                           bool fullAccess) const;
    unsigned _GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange,
                                                bool fullAccess) const;
    unsigned _GetIndexOfIndependentData(const ZDataValue &x, bool fullAccess) const;

    // ---- editing ----

    ZData::DataError::Enum SetDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum SetDataAtIndex(unsigned index, const ZDataValue &x,
                                          const ZStringValue &y) override;
    ZData::DataError::Enum SetDataByOrderedIndependentValue(const ZDataValue &x,
                                                            const ZDataValue &y) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue &x, const ZStringValue &y) override;
    ZData::DataError::Enum AppendDataRange(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &x,
                                             const ZDataValue &y) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &x,
                                             const ZStringValue &y) override;
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                  QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &x,
                                             const ZDataValue &y) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &x,
                                             const ZStringValue &y) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                  QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum ModifyDependentDataRangeAtIndex(unsigned index, QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum ClearDataAtIndex(unsigned index) override;
    ZData::DataError::Enum ClearDataRangeAtIndex(unsigned first, unsigned last) override;
    // Leaves one empty segment; raises only DataSetCleared.
    ZData::DataError::Enum ClearAllData() override;
    ZData::DataError::Enum DeleteDataAtIndex(unsigned index) override;
    ZData::DataError::Enum DeleteDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                           bool saveForUndo) override;
    // One transaction with one saved block for all the ranges. Ranges spread over several segments,
    // or emptying one, or over columns other than explicit or regular numbers, answer
    // InvalidOperation with nothing changed: those go range by range.
    ZData::DataError::Enum DeleteDataRanges(ExperimentUID &transaction, const ZData::IndexRangeList &ranges) override;
    ZData::DataError::Enum RecoverDeletedDataBlock(const ExperimentUID &transaction) override;
    ZData::DataError::Enum ExcludeDataRange(ExperimentUID &transaction, unsigned first,
                                            unsigned last) override;
    ZData::DataError::Enum IncludeDataRange(ExperimentUID &transaction, unsigned first,
                                            unsigned last) override;
    ZData::DataError::Enum ReverseIncludeExcludeTransaction(const ExperimentUID &transaction) override;

    ZData::DataError::Enum _SetDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y,
                                           bool force);
    ZData::DataError::Enum _SetDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y,
                                           bool force);
    ZData::DataError::Enum _SetDataByOrderedIndependentValue(const ZDataValue &x, const ZDataValue &y,
                                                             bool force);
    ZData::DataError::Enum _AppendDataValue(const ZDataValue &x, const ZDataValue &y, bool force);
    ZData::DataError::Enum _AppendDataValue(const ZDataValue &x, const ZStringValue &y, bool force);
    ZData::DataError::Enum _AppendDataRange(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys, bool force);
    ZData::DataError::Enum _InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y,
                                              bool force);
    ZData::DataError::Enum _InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y,
                                              bool force);
    ZData::DataError::Enum _InsertDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                   QVector<ZDataValue> &ys, bool force);
    ZData::DataError::Enum _ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y,
                                              bool force);
    ZData::DataError::Enum _ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y,
                                              bool force);
    // With truncate, the values after the written range are deleted.
    ZData::DataError::Enum _ModifyDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                   QVector<ZDataValue> &ys, bool truncate, bool force);
    ZData::DataError::Enum _ClearDataAtIndex(unsigned index, bool force);
    ZData::DataError::Enum _ClearDataRangeAtIndex(unsigned first, unsigned last, bool force);
    ZData::DataError::Enum _DeleteDataAtIndex(unsigned index, bool force);
    ZData::DataError::Enum _OffsetIndependentValues(double offset, bool noTransaction);
    ZData::DataError::Enum _OffsetDependentValues(double offset, bool noTransaction);
    // Extends or cuts a set whose last dependent storage is an interval storage to an end value.
    ZData::DataError::Enum _SetReceiverIntervalStorageEndValue(const ZDataValue &end, bool asPreview,
                                                               bool force);
    // Starts such a set again from start, up to end.
    ZData::DataError::Enum _SetReceiverIntervalStorageEndValue(const ZDataValue &start, const ZDataValue &end,
                                                               bool asPreview, bool force);
    // Moves the replay limit after an edit.
    void ReevaluateReplayDataSize();

    // ---- XML ----

    void Save(QDomElement &element) override;
    // Also reads a "Statistics" child into a statistics object of its own.
    void Open(QDomElement &element) override;
    // What the last Open read from a "Statistics" child; null without one.
    ZDataStats *GetOpenedStatistics() const { return mOpenedStatistics.get(); }
    void SaveAttributes(QDomElement &element);
    void OpenAttributes(QDomElement &element);
    // The group number and the look only.
    void SaveSymbolAttributes(QDomElement &element);
    void OpenSymbolAttributes(QDomElement &element);
    // The undoable edits, one child "TransactionRecord" each. Opening appends to the list; a record
    // that could not be undone as read (values missing or out of range) is left out.
    void SaveTransactions(QDomElement &element);
    void OpenTransactions(QDomElement &element);
    // One column of a deleted block; opening an unknown kind leaves the column empty, type -1.
    void SaveTransactionStorage(QDomElement &element, TransactionStorage *storage);
    void OpenTransactionStorage(QDomElement &element, TransactionStorage *storage);

    // ---- preview and replay ----

    // Keeps every preview value from keepStart - leadTime on, once the data gets there, with times
    // re-based so that keepStart becomes 0; until then a timer on this thread's event loop retries.
    void StartKeepingAllData(double keepStart, double leadTime);
    void DoDeletePreviewDataTask();
    void OnDeletePreviewDataTimer(ZTimer &timer, ZTimerElapsedEventArgs &args);
    // Manual sampling: the current value becomes the kept point (x, current value) at index; the
    // preview values go. x loses its preview attribute in place.
    ZData::DataError::Enum KeepCurrentPreviewValue(unsigned index, ZDataValue &x);
    void DeleteAllPreviewData();
    void ClearAllPreviewAttributes();
    // Whether a keep is waiting for the data to reach its point.
    bool IsKeepPending() const;

    // Readers see only the values up to the control's replay time until StopDataReplay.
    void StartDataReplay(ZData::IDataReplayControl *control);
    void OnReplayTimeUpdated(ZData::IDataReplayControl &control, ZData::ZDataReplayTimeUpdatedEventArgs &args);
    void StopDataReplay();
    void UpdateReplayTime();
    unsigned GetReplayDataSize() const;
    // Without lock and event: one empty segment remains.
    void _ClearAllData();

    // ---- transactions ----

    ZData::DataError::Enum _ExcludeDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                             bool noTransaction);
    ZData::DataError::Enum _IncludeDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                             bool noTransaction);
    ZData::DataError::Enum _DeleteDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                            bool saveForUndo, bool noTransaction);
    // Moves every transaction into the carrier; the set keeps none.
    bool AcquireDataSetTransactionRecord(ZDataSetTransactionRecord &carrier);
    // Takes the carrier's transactions and applies them again, recording nothing new.
    bool ApplyDataSetTransactionRecord(ZDataSetTransactionRecord &carrier);
    int GetNumberOfTransactions() const { return static_cast<int>(mTransactions.size()); }
    const ModifiedDataTransactionRecord *GetTransaction(int index) const;

    // ---- copying and clearing ----

    void CopyDataSet(const ZDataSet &source, const ExperimentUID &newId, bool copySymbol,
                     bool copyGroupNumber, bool copyName);
    // New storages holding count values from first of the active or completed segment.
    ZData::DataError::Enum _CopyDataStorageRangeAtIndex(unsigned first, unsigned count,
                                                        std::unique_ptr<IDataStorage> &independent,
                                                        std::unique_ptr<IDataStorage> &dependent,
                                                        bool completed);

    // ---- Base64 transport ----
    // A block of values as text: the Base64 of the raw 12-byte records of count values from first
    // on, then of the last previewCount preview values; with independent values their text comes
    // first, of the same length. On success *text is a new NUL-terminated array the caller frees
    // with delete[]; a block reaching past the data is InvalidIndex, one spanning two segments
    // InvalidOperation, a set whose values are not numeric InvalidIndex.
    ZData::DataError::Enum GetBase64EncodedDataRange(unsigned first, unsigned count, unsigned previewCount,
                                                     bool withIndependent, char **text) const;
    // The inverse: overwrites the values from first on and appends those past the end (after empty
    // values up to first). Everything is checked before anything is written: a text of another
    // length, a character outside the alphabet, padding, a record of a kind other than empty,
    // number or not-a-number, a gap of more than sMaxTransportGap values or storages that cannot
    // take the block give InvalidValue, with nothing written and no event.
    ZData::DataError::Enum SetBase64DecodedDataRange(unsigned first, unsigned count, bool withIndependent,
                                                     const char *text);
    // What decoding such a block does to this set; answers the record size, 0 when the values are
    // not numeric (the text figures are then not set).
    unsigned GetBase64DecodingDataMetrics(unsigned first, unsigned count, bool withIndependent,
                                          unsigned &replaceCount, unsigned &gapCount, unsigned &appendCount,
                                          unsigned &textLength, unsigned &dependentTextOffset) const;
    // Lets a time axis kept as an interval storage reach the last index of a block.
    static ZData::DataError::Enum UpdateIndependentIntervalStorage(IDataStorage *storage, unsigned first,
                                                                   unsigned count);
    // Decodes groups of four characters until byteCount bytes are produced; answers the bytes reached.
    static unsigned DecodeBase64PartialBuffer(unsigned byteCount, const char *text, char *out);
    // The Base64 of records first..first+count-1 of a cache, then of secondFirst..+secondCount-1.
    static ZData::DataError::Enum Base64EncodeDataCache(const ZDataCache *cache, unsigned first, unsigned count,
                                                        char *out);
    static ZData::DataError::Enum Base64EncodeDataCache(const ZDataCache *cache, unsigned first, unsigned count,
                                                        unsigned secondFirst, unsigned secondCount, char *out);
    // A received block may start at most this many values past the end.
    static constexpr unsigned sMaxTransportGap = 50000000;

    // ---- events of the set itself ----

    ZEvent<ZDataSet &, ZData::ZDataChangedEventArgs &> DataValuesChanged;
    ZEvent<ZDataSet &, ZData::ZDataSetDeletedEventArgs &> DataSetDeleted;
    ZEvent<ZDataSet &, ZNullTypelist> FrameBegin;
    ZEvent<ZDataSet &, ZNullTypelist> FrameEnd;
    ZEvent<ZDataSet &, ZData::ZDataChangedEventArgs &> DataSetCleared;

    // Held while the set raises its value, clear and frame events. Events are not thread-safe: a
    // subscriber whose set another thread fills holds it while it joins or leaves, so that once it
    // has left no event of the set reaches it. Recursive: handlers may join or leave.
    std::unique_lock<std::recursive_mutex> EventLock() const {
        return std::unique_lock<std::recursive_mutex>(*mEventMutex);
    }

private:
    // The interval storage of the active segment takes the owner's regular interval. Under the write lock.
    void TakeContainerInterval(ZDataSegment &active);
    // Runs raise under the event lock; the lock outlives a set that a handler deletes.
    template <class Raise> void RaiseUnderEventLock(Raise raise) {
        const std::shared_ptr<std::recursive_mutex> mutex = mEventMutex;
        std::scoped_lock lock(*mutex);
        raise();
    }

    void CommonConstruction(const ExperimentUID &id, unsigned groupNumber,
                            ZData::DataParameter::DataGroup::Enum group, bool readOnly,
                            ZData::IndependentVariableType::Enum type, IDataSetContainer *container);

    // ---- helpers under the lock ----
    unsigned FullSize() const;
    // The size readers see: the replay limit unless fullAccess.
    unsigned ReadableSize(bool fullAccess) const;
    // Whether rows index.. hold these very values already (the independent ones too, unless xs is
    // empty): the same records, attributes included.
    bool HoldsValues(unsigned index, const QVector<ZDataValue> &xs, const QVector<ZDataValue> &ys) const;
    ZDataSegment *LastSegment() const;
    bool CompletedBufferIsWholeRun() const;
    ZDataSegment *FirstSegment() const;
    int IndexOfSegment(const ZDataSegment *segment) const;
    // Takes a listed segment out of the list; the caller owns it.
    std::unique_ptr<ZDataSegment> TakeSegment(int position);
    bool IsDoubleBuffering() const;
    // Lists the complete frame kept aside in place of the active segment, which it hands back.
    std::unique_ptr<ZDataSegment> SwapInCompletedFrame();
    template <typename Value>
    ZData::DataError::Enum ReadDependent(unsigned index, Value &value, bool fullAccess) const;
    template <typename Value, typename Read>
    ZData::DataError::Enum ReadAcrossSegments(unsigned first, unsigned &count, QVector<Value> &values,
                                              bool fullAccess, Read read) const;
    template <typename Value>
    ZData::DataError::Enum ReadDependentRange(unsigned first, unsigned &count, QVector<Value> &values,
                                              bool fullAccess) const;
    // The segment whose independent storage holds x first, and the set index of x; null when none does.
    const ZDataSegment *FindIndependentValue(const ZDataValue &x, bool computed, quint64 &setIndex) const;
    bool SideHasRegularInterval(IDataStorage *(ZDataSegment::*side)() const) const;
    // Whether a segment of first..last answers yes, asked about its part of the range.
    bool AnySegmentInRange(unsigned first, unsigned last,
                           bool (ZDataSegment::*question)(unsigned, unsigned) const) const;
    template <typename Append> ZData::DataError::Enum AppendToLastSegment(Append append);
    template <typename Value>
    ZData::DataError::Enum AppendValue(const ZDataValue &x, const Value &y, bool force);
    template <typename Value>
    ZData::DataError::Enum InsertValue(unsigned index, const ZDataValue &x, const Value &y, bool force);
    template <typename Value>
    ZData::DataError::Enum ModifyValue(unsigned index, const ZDataValue &x, const Value &y, bool force);
    template <typename Value>
    ZData::DataError::Enum SetValue(unsigned index, const ZDataValue &x, const Value &y, bool force);
    ZData::DataError::Enum ChangeExclusion(ExperimentUID &transaction, unsigned first, unsigned last,
                                           bool noTransaction, bool exclude);
    ZData::DataError::Enum OffsetValues(double offset, bool noTransaction, bool dependent);
    ZData::DataError::Enum ReadAsText(const ZDataSegment &segment, unsigned index, ZStringValue &value) const;
    void TextFromNumber(const ZDataValue &number, ZStringValue &text) const;
    // Pads a segment that is not the last one back to length with empty points: its storages drop
    // empty values at their end, as the end of a run would, but inside a run they keep their places.
    void KeepSegmentLength(ZDataSegment &segment, unsigned length);
    // A storage of a computed kind that cannot lose a value in the middle becomes explicit; false
    // when it cannot.
    static bool MakeDeletable(ZDataSegment &segment, bool independent, unsigned first, unsigned end);
    // After segments were taken out of the list or put back into it.
    void SegmentListChanged();
    // Removes first..end from the segments holding it, keeping in each part what undo needs when
    // saving; on an error nothing is removed.
    ZData::DataError::Enum DeleteBlock(unsigned first, unsigned end, bool saving,
                                       DeletedDataTransactionRecord &block);
    // Puts the parts of a block from fromPart on back where they were; all or nothing.
    ZData::DataError::Enum RestoreBlock(DeletedDataTransactionRecord &block, std::size_t fromPart = 0);
    // Puts a batch's ranges back where they were; all or nothing.
    ZData::DataError::Enum RestoreScatteredBlock(DeletedDataTransactionRecord &block);
    ZDateTime GetRunTimeParameter(const ExperimentUID &parameter) const;
    bool IsSwitching() const;
    void NotifyOverflow(ZData::DataError::Enum error) const;
    void NotifyStopTimeReached(bool reached);
    // Both data-changed events with the same arguments; the switching flag is the owner's answer
    // unless the change never carries it.
    void RaiseDataChanged(quint32 begin, quint32 end, ZData::DataValueChangeAction::Enum action,
                          bool live = false, bool dependentOnly = false, bool askSwitching = true);
    void RaiseDataChanged(ZData::ZDataChangedEventArgs &args);
    // An opened segment gets both storages and equal lengths: a document may lack one or cut one.
    static void CompleteOpenedSegment(ZDataSegment &segment);
    void SubscribeToRunParameters();
    // The replay size for time t; under the lock.
    unsigned ReplaySizeAt(const ZDataValue &t) const;
    void AppendTransaction(std::unique_ptr<ModifiedDataTransactionRecord> record);
    void SaveDeletedPart(QDomElement &element, DeletedSegmentPart &part, bool withCount);
    std::unique_ptr<ModifiedDataTransactionRecord> OpenTransaction(const QDomElement &element);
    bool OpenDeletion(const QDomElement &element, DeletedDataTransactionRecord &block);
    bool OpenDeletedPart(const QDomElement &element, quint32 defaultCount, DeletedSegmentPart &part);

    ExperimentUID mID;
    quint32 mDataGroupNumber = 0;
    ZData::DataParameter::DataGroup::Enum mDataGroup = ZData::DataParameter::DataGroup::Enum(4095);
    std::vector<std::unique_ptr<ZDataSegment>> mSegments;
    // The active segment, where device data goes, is the last listed one (LastSegment).
    ZDataSegment *mCompletedSegment = nullptr; // the last complete frame; the active one unless framing
    std::unique_ptr<ZDataSegment> mDetachedCompleted; // owns the completed segment while it is not listed
    IDataSetContainer *mContainer = nullptr;
    ZData::IndependentVariableType::Enum mType = ZData::IndependentVariableType::Enum(0);
    double mTimeZeroOffset = 0.0;
    double mZeroOffsetValue = 0.0;
    double mStopTime = ZData::MaxTimeValue;
    bool mStopNotified = false;
    QString mName;
    std::unique_ptr<ZDataSymbol> mSymbol;
    // The statistics a document saved with the set, kept and saved back unchanged.
    std::unique_ptr<ZDataStats> mOpenedStatistics;
    std::atomic<bool> mReadOnly{true};
    std::atomic<bool> mFirstCollectionFlag{false};
    std::atomic<bool> mSecondCollectionFlag{false};
    Quorv::IDataStreamProvider *mProvider = nullptr;
    const ZEventBase *mProviderEvent = nullptr; // the provider's new-data event: gone with the provider
    // Replay shows only the values up to the replay time; changed only under the write lock.
    bool mReplayActive = false;
    ZDataValue mReplayTime;
    quint32 mReplayDataSize = 0;
    ZData::IDataReplayControl *mReplayControl = nullptr; // not owned
    // A keep of preview data waiting for the data to reach its point; guarded by the lock.
    struct KeepRequest {
        double mKeepStart = 0.0;
        double mLeadTime = 0.0;
        double mPendingStopTime = 0.0; // 0: none
    };
    std::unique_ptr<KeepRequest> mKeepRequest;
    // Retries the keep at every pass of the event loop of the thread that first asked to keep.
    std::unique_ptr<ZTimer> mPreviewDeletionTimer;
    ZDataValue mCurrentPreviewValue;
    ZDataValue mKeepFromValue; // device points at or before it are not appended
    quint8 mPreviewFlag = 0;
    std::atomic<quint64> mFrameCounter{0};
    std::atomic<bool> mTakeIntervalAtNextData{false};
    bool mDataHasBeenDeleted = false;
    std::vector<std::unique_ptr<ModifiedDataTransactionRecord>> mTransactions;
    ZDateTime mStartTime;
    mutable ZReadWriteLock mLock;
    std::shared_ptr<std::recursive_mutex> mEventMutex = std::make_shared<std::recursive_mutex>();
};
