#pragma once

#include "data/bundles/IInputOwner.h"
#include "data/bundles/ZDataAdapter.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/bundles/ZDataSetReadAccess.h"
#include "data/bundles/ZUnitConverter.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZDataValue.h"

#include "base/locale/ZNumberFormatter.h"

#include "base/threads/ZReadWriteLock.h"
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class ZDataStats;
class ZDataSymbol;
class ZReferenceCache;
struct ZStatisticsInfo;

namespace ZData {
class IDataBundle;
class IDataInfo;
class IDataMeasurement;
class IDataSource;
class ISingleValueDataSource;
class IUserEnteredDataMeasurement;
class ZErrorChangedEventArgs;
class ZNumberFormatterChangedEventArgs;
} // namespace ZData

// One input of a data bundle: the values of one measurement in one run (or of one constant), as
// a graph axis, a table column or a calculation reads them. The downstream end of the input's
// adapter chain and an adapter itself: it connects to a source and one of its sets, places the
// data-end adapter, reads and edits through the chain, and tells its owner (the bundle) of every
// change. On top it keeps an aligned copy of the data while the bundle aligns inputs by time, a
// block cache for the alignment's sequential reads and a unit converter between the source's base
// unit and the unit shown, applied to every numeric read and edit.
//
// Owned by its bundle; the chain, the connection and the notifications belong to the GUI thread.
// Worker threads read through the ordinary reads: a recursive read-write lock guards the aligned
// storages, the converter and the chain itself, so a read never meets an adapter being replaced.
// The block-cached reads and AddBufferedData take no lock: only the GUI thread's alignment uses them.
// The input also owns its error inputs (inputs of its own that read error values from other data)
// and its statistics, whose worker reads the input; deleting the statistics stops and joins that
// worker, and is never done under the input's lock.
class ZUnitConverterAdapter;

class ZDataInput : public ZDataAdapter {
public:
    // Rows per block read, and the write-cache length at which the cache is flushed.
    static constexpr unsigned sBlockReadSize = 10000;
    // Rows read before the one asked for.
    static constexpr unsigned sPreDataFetchSize = 100;
    // No row: the start of an empty block, the source row of a value that has none.
    static constexpr unsigned NoRow = 0xFFFFFFFFu;
    // Tracking modes: 0 keeps to the connected set; 3 (the default) follows new ones.
    enum { TrackingLocked = 0, TrackingLatest = 3 };

    explicit ZDataInput(IInputOwner *owner = nullptr);
    ~ZDataInput() override;

    IInputOwner *GetOwner() const { return mOwner; }
    int GetInputIndex() const { return mIndex; }
    void SetInputIndex(int index) { mIndex = index; }
    int GetDataSetTrackingMode() const { return mTrackingMode; }
    void SetDataSetTrackingMode(int mode) { mTrackingMode = mode; }

    // ---- connection ----
    // Connects to a source and one of its sets; keep keeps the chain's adapters when the source
    // changes. A media source is ignored. A set the measurement does not hold yet stays pending.
    void ConnectToData(ZData::IDataSource *source, const ExperimentUID &dataSetID, bool keep = false);
    void ConnectToData(ZData::IDataSource *source, const ExperimentUID &dataSetID, bool keep, bool &sourceChanged,
                       bool &setChanged);
    void ConnectToSingleValueDataSource(ZData::IDataSource *source, bool &sourceChanged, bool &setChanged);
    void ConnectToDataMeasurement(ZData::IDataSource *source, const ExperimentUID &dataSetID, bool &sourceChanged,
                                  bool &setChanged, bool keep);
    void DisconnectFromData();
    void DisconnectFromDataSource(bool keep);
    void DeleteAllAdapters();
    // A data-set (or index) adapter is the chain's data end.
    bool IsConnectedToData() const;
    // A constant adapter is the chain's data end.
    bool IsConnectedToConstant() const;
    void SetInfoOnly(bool infoOnly);
    bool IsInfoOnly() const { return mInfoOnly; }
    void SetDataAccessMode(ZDataSetAdapterAccessMode::Enum mode);
    bool MatchesToken(const ZDataToken &token) const;
    ExperimentUID GetIDOfLatestRunSet() const;
    bool HasSoftFrameAdapter() const;
    // The rows of the frame an upstream frame adapter holds so far and the trigger value it was
    // last activated with; 0xFFFFFFFF, 0 and 0 when no frame adapter reports a frame.
    void GetSoftFrameBounds(unsigned &first, unsigned &count, double &triggerValue) const;
    bool IsFrameComplete() const { return mFrameComplete; }
    // A frame the recording's end cut short counts as ended.
    void SetFrameComplete() { mFrameComplete = true; }
    // The connected set's independent variable, or else the measurement's, is time.
    bool PrefersToBeAlignedByTime() const;

    ZData::IDataSource *GetDataSource() const { return mSource; }
    ZData::IDataMeasurement *GetDataMeasurement() const { return mMeasurement; }
    ExperimentUID GetDataSetID() const;
    // The connected set (also while info only); null when none.
    ZData::IDataInfo *GetDataSetInfo() const { return mDataSetInfo; }
    ExperimentUID GetPendingDataSetID() const { return mPendingDataSet; }
    ZDataToken GetDataToken() const;
    // The set's regular independent interval; 0 without one or while info only.
    double GetIndependentDataInterval() const;
    // The source's typical minimum and maximum in the unit shown; NoDataConnection without a source
    // (both left as they were).
    ZData::DataError::Enum GetTypicalDataRange(ZDataValue &minimum, ZDataValue &maximum) const;
    // The measurement's default range in the unit shown, or a constant's value as both ends;
    // NoDataConnection for any other source.
    ZData::DataError::Enum GetDefaultDataRange(ZDataValue &minimum, ZDataValue &maximum) const;
    // Whether the user may edit what the input reads: a writable set of a source other than time or
    // index at the chain's data end, or a user-defined constant.
    bool IsDataEditable() const;
    // The connected set's symbol, else a constant's own; false when there is neither.
    bool GetDataSymbol(ZDataSymbol &symbol) const;

    // ---- unit shown ----
    // Values converted out of (or into) the source's base unit as the input shows them; the result
    // is also left in value.
    ZDataValue UnitConvertDataOut(ZDataValue &value) const;
    ZDataValue UnitConvertDataIn(ZDataValue &value) const;

    // ---- error uncertainty ----
    // Copies the source's error settings and makes both error inputs.
    void InitializeUncertainty();
    // Copies the source's error settings again (reconnecting value-read errors) and tells the owner.
    void UpdateUncertaintyFromDataSource();
    // Makes the error input for the side if missing, with copies of this input's copyable adapters.
    void InitializeUncertaintyInput(const ZData::ErrorUncertaintyValue::Enum &which);
    // The error input of a side, made when missing; null for other values.
    ZDataInput *GetErrorInput(ZData::ErrorUncertaintyValue::Enum which);
    void ReconnectToErrorInputs();
    // Connects the side's error input to the token's data; a token without a set gets the owner's choice.
    void SetErrorUncertaintyDataToken(ZDataToken token, ZData::ErrorUncertaintyValue::Enum which);
    ZDataToken GetErrorUncertaintyDataToken(ZData::ErrorUncertaintyValue::Enum which) const;
    void RemoveAdapterForErrorInputs(ZData::DataAdapterType::Enum type);
    void DisconnectErrorInputs();
    void SetErrorInputUnit(ZData::UnitType::Enum unit);
    double GetErrorUncertainty(ZData::ErrorUncertaintyValue::Enum which) const;
    void SetErrorUncertainty(ZData::ErrorUncertaintyValue::Enum which, double value);
    // The size of the error at a row, never negative; NaN when it cannot be known.
    double GetErrorValueAtIndex(unsigned index, ZData::ErrorUncertaintyValue::Enum which);
    double GetDefaultErrorUncertainty(ZData::ErrorUncertaintyType::Enum type,
                                      ZData::ErrorUncertaintyValue::Enum which) const;
    ZDataToken GetDefaultErrorUncertaintyDataToken(ZData::ErrorUncertaintyValue::Enum which) const;
    ZData::ErrorUncertaintyType::Enum GetDefaultErrorUncertaintyType() const;
    ZData::ErrorUncertaintyType::Enum GetErrorUncertaintyType() const { return mErrorType; }
    // A type outside 0-3 is refused (false).
    bool SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Enum type);
    bool GetErrorVisibility() const { return mErrorVisible; }
    void SetErrorVisibility(bool visible);
    bool UsesDefaultErrorSettings() const { return mUsesDefaultErrorSettings; }
    // Set by the bundle once it has given the input its source's error settings and error inputs.
    bool IsUncertaintyInitialized() const { return mUncertaintyInitialized; }
    void SetUncertaintyInitialized() { mUncertaintyInitialized = true; }
    ZNumberFormatter GetNumberFormatterForError(ZData::ErrorUncertaintyValue::Enum which);
    void SetNumberFormatterForError(const ZNumberFormatter &formatter);
    void OnDefaultErrorChanged(ZData::IDataSource &source, ZData::ZErrorChangedEventArgs &args);

    // ---- statistics (computed on their own worker; results come on this thread) ----
    // partner: the other input of a pair, whose values count as x for the area; may be null.
    void SetInputForStats(ZDataInput *partner);
    void SetBundleForStats(ZData::IDataBundle *bundle);
    void DoNotCalculateStats(bool suppress);
    void SetUsePreviewDataForStats(bool use);
    void StopCalculatingStats();
    // Ends the worker, waiting for a running pass; the statistics object stays.
    void KillStats();
    void RestartStats();
    void RecalculateStats();
    // Ends the worker, waiting for a running pass, and deletes the statistics.
    void DeleteStats();
    ZDataStats *GetStats() const { return mStatistics.get(); }
    void RequestStatisticsEvent();
    ZStatisticsInfo GetStatistics() const;
    // The statistics' minimum and maximum; ValueNotFound (both emptied, invalid set) without them.
    ZData::DataError::Enum GetDataRange(ZDataValue &minimum, ZDataValue &maximum, bool &invalid) const;
    void OnStatsCalculationComplete(ZData::IDataRead &sender, ZData::ZDataStatsEventArgs &args) override;

    // Absent without a source; the bundle sets it from the source's units.
    bool HasUnitConverter() const { return mUnitConverter.has_value(); }
    ZUnitConverter GetUnitConverter() const;
    void SetUnitConverter(const ZUnitConverter &converter);
    void ClearUnitConverter();
    // The converter's out unit; without one the source's default unit; None without a source.
    ZData::UnitType::Enum GetCurrentUnit() const;

    ZNumberFormatter GetNumberFormatter() const;
    bool UsesDefaultNumberFormat() const { return mUsesDefaultNumberFormat; }
    // The source's formatter, or the plain default without a source.
    void SetDefaultNumberFormatter();
    // A formatter of the input's own, kept when the source's changes; the owner hears of a change.
    void SetNumberFormatter(const ZNumberFormatter &formatter, bool usesDefault = false);

    // ---- reads ----
    ZData::IDataInfo *GetDataInfo() override;
    unsigned GetDataSize() const override;
    unsigned GetNonPreviewDataSize() const override;
    void GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZStringValue> &values) const override;
    // The values the range read gives; in place when no link on the way changes them.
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
    ZData::DataError::Enum GetAbsoluteDataTime(unsigned index, ZDataValue &value) const override;

    // Rows of the data the chain delivers, whatever the aligned storage holds.
    unsigned GetDataStreamSize() const;
    unsigned GetNonPreviewDataStreamSize() const;
    // Whether the measurement's natural independent variable (for the connected set) is time.
    bool PrefersTimeIndependentVariable() const;
    // What the input's data is naturally recorded against: 1 time, 2 index, 4-6 the measurement
    // named by sourceID, 6 wavelength; 2 for a constant, 0 without a measurement.
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &sourceID) const;
    // The data steps regularly and every adapter upstream keeps it so; not while information only.
    bool DependentDataHasRegularInterval() const;
    // The step in the unit shown; 0 when it is not regular.
    double GetDependentDataInterval() const;

    // ---- block-cached reads of the bundle's alignment (GUI thread, no lock) ----
    // Inline: the alignment reads every row through it, and nearly every read hits the block.
    ZData::DataError::Enum GetDataAtIndexFromDataStream(unsigned index, ZDataValue &value) const {
        // One unsigned comparison: a row before the block wraps past the count, and the count is
        // 0 while the cache is off or empty.
        const unsigned at = index - mBlockStart;
        if (Q_LIKELY(at < mBlockRows)) {
            // Field by field, as the reader then loads them: a copy of the packed record as a
            // whole would make every following load of the number wait for both stores.
            const ZDataValue &cached = mBlockRowData[at];
            value = ZDataValue(cached.GetNumber());
            value.SetFlags(cached.GetFlags());
            return ZData::DataError::NoError;
        }
        return ReadMissedRow(index, value);
    }
    ZData::DataError::Enum GetIndependentVarAtIndexFromDataStream(unsigned index, ZDataValue &value) const {
        if (Q_LIKELY(mBlockCacheEnabled && mBlockHasIndependentValues && mBlockStart != NoRow && index >= mBlockStart &&
                     index - mBlockStart < static_cast<unsigned>(mBlockIndependentValues.size()))) {
            const ZDataValue &cached = mBlockIndependentValues.constData()[index - mBlockStart];
            value = ZDataValue(cached.GetNumber());
            value.SetFlags(cached.GetFlags());
            return ZData::DataError::NoError;
        }
        return ReadMissedIndependentValue(index, value);
    }
    // The row whose independent value equals x (within the measurement epsilon), searched in the
    // block as a lower bound; from the previous answer on first, as the alignment asks in order.
    ZData::DataError::Enum GetDataByIndependentVarFromDataStream(const ZDataValue &x, unsigned &index,
                                                                 ZDataValue &value) const;
    ZData::DataError::Enum GetFirstIndependentValueFromDataStream(ZDataValue &value);
    ZData::DataError::Enum GetLastIndependentValueFromDataStream(ZDataValue &value);
    ZData::DataError::Enum FetchDataBlock(unsigned index) const;
    bool IsBlockCacheEnabled() const { return mBlockCacheEnabled; }
    // The set row of the block's first value; 0xFFFFFFFF when the block is empty.
    unsigned GetBlockStart() const { return mBlockStart; }

    // ---- aligned storage (the bundle's alignment) ----
    void CreateOrClearBufferedStorage(bool doubleBuffer);
    void SwapDataBuffers();
    void EndDoubleBuffering();
    void DeleteBufferedStorage();
    void ClearBufferedData();
    ZData::DataError::Enum ResetBufferedDataTo(unsigned index);
    // Inline: the alignment writes every row through them.
    void AddBufferedData(const ZDataValue &value) {
        if (static_cast<unsigned>(mWriteCache.size()) >= sBlockReadSize)
            FlushCache();
        mWriteCache.append(value);
    }
    // The row's reference to sourceRow, or the value itself when it is interpolated or has no row.
    void AddBufferedData(const ZDataValue &value, unsigned sourceRow) {
        if (sourceRow == NoRow || value.HasAttributes(ZData::DataValueAttribute::Interpolated)) {
            AddBufferedData(value);
            return;
        }
        unsigned attributes = ZData::DataValueAttribute::Reference;
        if (value.HasAttributes(ZData::DataValueAttribute::Preview))
            attributes |= ZData::DataValueAttribute::Preview;
        AddBufferedData(ZDataValue(attributes, static_cast<double>(sourceRow)));
    }
    void _FlushWriteCache();
    void FlushCache();
    unsigned GetReferenceIndex(unsigned index, bool forward) const;
    unsigned GetAlignedIndex(unsigned sourceRow) const;
    unsigned GetAlignedDataSize() const;
    void ClearReadCacheBuffers();
    void _ClearReadCachBuffers();
    bool HasBufferedStorage() const;
    bool IsDoubleBuffering() const { return mDoubleBuffering; }
    int GetWriteCacheSize() const { return mWriteCache.size(); }
    unsigned GetLastAlignedIndex() const { return mLastAlignedIndex; }
    void SetLastAlignedIndex(unsigned index) { mLastAlignedIndex = index; }
    int GetNextReferenceIndex() const { return mNextReferenceIndex; }
    void SetNextReferenceIndex(int index) { mNextReferenceIndex = index; }
    // The preview adapter the bundle put upstream (0: none) and whether preview rows arrived.
    ZData::DataAdapterType::Enum GetPreviewAdapterType() const { return mPreviewAdapterType; }
    void SetPreviewAdapterType(ZData::DataAdapterType::Enum type) { mPreviewAdapterType = type; }
    bool HasPreviewData() const { return mPreviewData; }
    void SetPreviewData(bool preview) { mPreviewData = preview; }
    // Unlinks the adapter from the chain, under the lock readers take, and deletes it.
    void DeleteUpstreamAdapter(ZDataAdapter *adapter);
    bool NeedsAlignedStorage() const { return mNeedsAlignedStorage; }
    void SetNeedsAlignedStorage(bool needs) { mNeedsAlignedStorage = needs; }

    // ---- edits: checked, converted into the source's base unit, failures logged ----
    ZData::DataError::Enum SetDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum SetDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &x, const ZStringValue &y) override;
    ZData::DataError::Enum ClearDataRangeAtIndex(unsigned first, unsigned last) override;
    ZData::DataError::Enum DeleteDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                           bool saveForUndo) override;
    ZData::DataError::Enum DeleteDataRanges(ExperimentUID &transaction, const ZData::IndexRangeList &ranges) override;
    ZData::DataError::Enum RecoverDeletedDataBlock(const ExperimentUID &transaction) override;
    ZData::DataError::Enum ReverseIncludeExcludeTransaction(const ExperimentUID &transaction) override;
    ZData::DataError::Enum ExcludeData(ExperimentUID &transaction, unsigned first, unsigned last);
    ZData::DataError::Enum IncludeData(ExperimentUID &transaction, unsigned first, unsigned last);
    // The other numeric edits travel upstream unchecked, converted into the base unit.
    using ZDataAdapter::AppendDataValue;
    using ZDataAdapter::ModifyDataAtIndex;
    ZData::DataError::Enum SetDataByOrderedIndependentValue(const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum AppendDataRange(QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                  QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &x, const ZDataValue &y) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned index, QVector<ZDataValue> &xs,
                                                  QVector<ZDataValue> &ys) override;
    ZData::DataError::Enum ModifyDependentDataRangeAtIndex(unsigned index, QVector<ZDataValue> &ys) override;
    bool HasExcludedData() const;
    bool HasExcludedDataInRange(unsigned first, unsigned last) const;
    bool HasNonExcludedDataInRange(unsigned first, unsigned last) const;

    // ---- the chain ----
    ZDataAdapter *CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::Input; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return false; }
    int GetNumberOfAdapterParameters() const override { return 0; }
    bool PreservesRegularInterval() const override { return true; }
    void AddUpstreamAdapter(ZDataAdapter *adapter) override;
    void AddDownstreamAdapter(ZDataAdapter *) override {}
    void RemoveAdapter() override {}
    void InsertAdapter(ZDataAdapter *adapter) override;
    // The data end of the chain, null when none.
    ZDataAdapter *GetDataEndAdapter() const;
    // Runs read while no other thread changes this input's adapter chain: for workers that look
    // at the chain, which the GUI thread rebuilds when data sets come and go.
    void ReadChainLocked(const std::function<void()> &read) const;

    // ---- notifications ----
    void OnDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args) override;
    void OnFrameBegin(ZData::IDataRead &sender) override;
    void OnFrameEnd(ZData::IDataRead &sender) override;
    void OnDataSourceChangingType(ZData::IDataSource &source, ZData::ZDataSourceTypeChangingArgs &args);
    void OnBaseUnitChanged(ZData::IDataSource &source, ZData::ZUnitChangedEventArgs &args);
    void OnDataSourceDeleted(ZData::IDataSource &source, ZData::ZDataSourceDeletedEventArgs &args);
    void OnDefaultNumberFormatterChanged(ZData::IDataSource &source, ZData::ZNumberFormatterChangedEventArgs &args);
    void OnDataSetAdded(ZData::IDataMeasurement &measurement, ZData::ZDataSetAddedEventArgs &args);
    void OnDataSetDeleted(ZData::IDataMeasurement &measurement, ZData::ZDataSetDeletedEventArgs &args);
    void OnMeasurementIndependentVariableTypeChanged(ZData::IDataMeasurement &measurement,
                                                     ZData::ZIndependentVariableTypeChangedEventArgs &args);
    void OnUsageDataTypeChanged(ZData::IUserEnteredDataMeasurement &measurement,
                                ZData::ZUserEnteredDataTypeChangedEventArgs &args);

private:
    // Sets the connected set's info under the lock the statistics workers read it with.
    void SetDataSetInfo(ZData::IDataInfo *info);
    class ConvertedUpstream;
    friend class ConvertedUpstream;

    // Converted numeric reads of the upstream neighbour; callers hold the lock.
    ZData::DataError::Enum ReadUpstream(unsigned index, ZDataValue &value) const;
    ZData::DataError::Enum ReadUpstreamRange(unsigned first, unsigned &count, QVector<ZDataValue> &values) const;
    // Values read or written through the chain: converted here only while the chain holds no
    // converter of its own (it converts at its rank, before offsets and after smoothing).
    void ConvertOut(ZDataValue &value) const;
    void ConvertOut(QVector<ZDataValue> &values) const;
    ZDataValue ConvertedIn(const ZDataValue &value) const;
    // Values in the source's base unit that do not pass the chain.
    void ConvertSourceOut(ZDataValue &value) const;
    // The unit-converter adapter of the chain, null when there is none.
    const ZUnitConverterAdapter *ChainConverter() const;
    // Puts the converter into the chain, changes it there or takes it out; the caller holds the
    // write lock.
    void SyncChainConverter();
    // Formats a number read under the input's formatter (empty stays empty text).
    void Format(const ZDataValue &number, ZStringValue &text) const;
    // Text reads without read storage, by the source's data type.
    template <class Number, class Text>
    ZData::DataError::Enum ReadText(ZStringValue &value, Number readNumber, Text readText) const;
    bool DataEndIs(ZData::DataAdapterType::Enum type) const;
    // Edit checks: the data end must be a data set, and time and index data stay as they are.
    ZData::DataError::Enum CheckEditable() const;
    void LogEditError(const QString &format, ZData::DataError::Enum error, const QString &third,
                      const QString &fourth = QString()) const;
    // A bad index or a chain that cannot be edited is refused; a failed edit is logged.
    template <class Edit>
    ZData::DataError::Enum CheckedEdit(bool badIndex, Edit edit, const QString &format, const QString &third,
                                       const QString &fourth = QString());
    void SubscribeToSource(bool subscribe);
    // Empties the block, its start, the first and last independent values and the write cache.
    void EmptyBlockCache();
    void EmptyBlock() const;
    void SyncBlockView() const;
    // The block read for a row outside it; cold, so that a caller's loop keeps its registers, and
    // noexcept: a call that may throw into the caller's clean-up keeps every number live across it
    // (a running sum) in memory for the whole loop.
    Q_DECL_COLD_FUNCTION ZData::DataError::Enum ReadMissedRow(unsigned index, ZDataValue &value) const noexcept;
    Q_DECL_COLD_FUNCTION ZData::DataError::Enum ReadMissedIndependentValue(unsigned index,
                                                                       ZDataValue &value) const noexcept;
    // The first block position from which x is not above the independent value, by std::lower_bound's rule.
    int LowerBoundInBlock(double x) const;
    // The block from the row before index; its independent values too, or only when first asked for.
    ZData::DataError::Enum FetchBlock(unsigned index, bool withIndependentValues) const;
    // The independent values of the block's rows, read the first time a block-cached read needs them.
    ZData::DataError::Enum FetchBlockIndependentValues() const;
    void UpdateAssociations(const ZDataToken &oldToken, bool sourceChanged, bool setChanged);
    void NotifyErrorOptions(bool valuesChanged, ZData::ErrorUncertaintyValue::Enum which, double value);
    // The report's data set, input index and its transient (replayed, or with replayOnly false
    // also not yet aligned by the owner) and busy flags.
    void FillStatisticsReport(ZStatisticsInfo &info, bool replayOnly) const;
    void SubscribeToErrorDefaults(bool subscribe);
    void ClearWriteStorage();
    ZReferenceCache *WriteStorage() const;

    IInputOwner *mOwner; // not owned
    int mIndex = -1;
    ZNumberFormatter mNumberFormatter;
    bool mUsesDefaultNumberFormat = true;
    ZData::IDataSource *mSource = nullptr;            // not owned; referenced while connected
    ZData::IDataMeasurement *mMeasurement = nullptr;  // the same source as a measurement
    ZData::ISingleValueDataSource *mSingleValue = nullptr; // the same source as a single value
    ZData::IUserEnteredDataMeasurement *mUserEntered = nullptr;
    ZData::IDataInfo *mDataSetInfo = nullptr;
    int mNextReferenceIndex = -1;
    bool mFrameComplete = true;
    bool mInfoOnly = false;
    std::optional<ZUnitConverter> mUnitConverter;

    // Aligned storage: read and write storage are one object unless double buffering.
    std::unique_ptr<ZReferenceCache> mReadStorage;
    std::unique_ptr<ZReferenceCache> mSeparateWriteStorage;
    bool mDoubleBuffering = false;
    unsigned mLastAlignedIndex = 0xFFFFFFFFu;
    bool mNeedsAlignedStorage = false;
    ZData::DataAdapterType::Enum mPreviewAdapterType = ZData::DataAdapterType::None;
    bool mPreviewData = false;
    bool mFlushErrorLogged = false;
    QVector<ZDataValue> mWriteCache;

    // Block cache of the alignment's sequential reads.
    bool mBlockCacheEnabled = false;
    mutable QVector<ZDataValue> mBlockValues; // the block members are the alignment's cache, filled by const reads
    mutable QVector<ZDataValue> mBlockIndependentValues;
    mutable bool mBlockHasIndependentValues = false; // row reads alone never need them
    mutable unsigned mBlockStart = 0xFFFFFFFFu;
    // The row reads' view of the block: its values and their count, 0 while the cache is off.
    // Kept by SyncBlockView whenever the block or the switch changes.
    mutable const ZDataValue *mBlockRowData = nullptr;
    mutable unsigned mBlockRows = 0;
    mutable int mBlockSearchHint = 0; // the block position of the last search's answer
    mutable ZDataValue mFirstIndependentValue;
    mutable ZDataValue mLastIndependentValue;

    // Error uncertainty: minimum and maximum of types 0, 1 and 2, in that order.
    std::unique_ptr<ZDataInput> mMinimumErrorInput;
    std::unique_ptr<ZDataInput> mMaximumErrorInput;
    bool mUsesDefaultErrorSettings = true;
    double mErrorValues[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    ZDataToken mMinimumErrorToken;
    ZDataToken mMaximumErrorToken;
    ZData::ErrorUncertaintyType::Enum mErrorType = ZData::ErrorUncertaintyType::DefaultAccuracy;
    bool mErrorVisible = false;
    bool mUncertaintyInitialized = false;
    std::unique_ptr<ZDataStats> mStatistics;

    int mTrackingMode = TrackingLatest;
    ExperimentUID mPendingDataSet;
    std::unique_ptr<ConvertedUpstream> mConvertedUpstream; // the reader the aligned storages resolve against
    // Our own recursive lock, not QReadWriteLock: the thread sanitizer sees its hand-overs.
    mutable ZReadWriteLock mLock;
};
