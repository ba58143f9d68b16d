/*
 * Lets one object act as the measurement, as the description of its single set and as the reader
 * of that set, which is why lookups can return the object under several interface types. Sources
 * and constants enter through the association methods, and the reading methods derive the size
 * from them when asked. Many queries have fixed inline answers, because a row number has a fixed
 * type and step and cannot be edited, offset or excluded. Of the association notices, only the one
 * for a deleted source does any work.
 */
#pragma once

#include "data/core/ZDataSymbol.h"
#include "data/measurements/IIndependentMeasurement.h"
#include "data/measurements/ZDataAssociation.h"
#include "data/measurements/ZDataSource.h"
#include "data/measurements/ZDataSourceInterface.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"

#include <vector>

// The row index as an independent variable: one computed set whose size is that of the largest
// set among the sets it follows (1 with constants alone) and whose value at index i is i + 1. It
// follows other measurements through associations only to know that size, so it keeps no values
// and needs no lock: each query computes its answer. The repository owns it; GUI thread.
class ZIndexMeasurement : public ZDataSourceInterface<ZDataSource, ZData::IIndependentMeasurement>,
                          public ZData::IDataInfo,
                          public ZData::IDataRead,
                          public ZDataAssociationContainer {
public:
    // The id identifies the data source, not the set. Names, measurement type, base unit and
    // number format are set here as well.
    explicit ZIndexMeasurement(const ExperimentUID &id);
    ~ZIndexMeasurement() override;

    // The master flag the repository keeps for its own index source.
    void SetMasterIndexSource(bool master) { mMasterIndexSource = master; }
    // The flag is stored and reported, and no other method of this class depends on it.
    bool IsMasterIndexSource() const { return mMasterIndexSource; }
    // Counts followed measurements and leaves constants out. The signed result lets
    // RemoveAssociation(int) compare it directly with an index that may be negative.
    int GetNumberOfAssociations() const { return static_cast<int>(mAssociations.size()); }
    bool HasAssociation(const ZDataToken &token) const;
    // Counted apart from the associations, because constants have no association object. Whether
    // this is zero matters to the size, but the number itself does not.
    int GetNumberOfAssociatedConstants() const { return mAssociatedConstants.size(); }
    // A null ID withdraws the set: lookups by ID return null, the set lists come back empty and
    // the size becomes 0. The associations stay, so setting a valid ID brings the size back.
    void SetDataSetID(const ExperimentUID &id) { mDataSetID = id; }

    // ---- ZData::IDataSource ----

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Index; }
    int GetDataSourceKind() const override { return 3; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    // The group lookups in the source file compare against kIndexGroup, which repeats this number,
    // so change both together.
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override {
        return ZData::DataParameter::DataGroup::Enum(7);
    }
    bool IsDiscreteData() const override { return true; }
    // The reference argument is left as it was, so a caller must not read it expecting a result.
    bool IsTimerBased(bool &) const override { return false; }
    bool IsUserDefined() const override { return false; }
    QString GetDataSourceNameQualifier() const override { return QString(); }
    bool GetShowDataSourceNameQualifier() const override { return false; }
    void SetShowDataSourceNameQualifier(bool) override {}
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    // Does nothing, in line with the two false answers above: type and base unit stay as the
    // constructor set them.
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum, ZData::UnitType::Enum, bool, bool) override {}
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum, const QString &, bool) override {}
    // The two answers differ on purpose of meaning: there is a set to look up, but its values are
    // computed on reading, so nothing is stored for it.
    bool HasDataSets() const override { return true; }
    bool HasStoredData() const override { return false; }
    bool DataSetsTrackRuns() const override { return false; }
    bool IsCalculationDerived() const override { return false; }
    // Neighbouring values differ by exactly 1, so this is the smallest step between two rows.
    double GetResolution() const override { return 1.0; }
    void ResetDefaults() override {}
    // Leaves the element untouched, so neither the associations nor the set ID are written by this
    // class, and Open restores none of them.
    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}

    // ---- ZData::IDataMeasurement ----

    ZData::IDataRead *GetData(const ExperimentUID &id) const override;
    ZData::IDataRead *GetLatestData(ZData::DataParameter::DataGroup::Enum group) const override;
    // Returns the ID even when it is null, so a caller has to test it before using it.
    ExperimentUID GetLatestDataSetID() const override { return mDataSetID; }
    ExperimentUID GetLatestDataSetID(ZData::DataParameter::DataGroup::Enum group) const override;
    // There is nothing to edit, since a value follows from its position alone. Callers must handle
    // null.
    ZData::IDataEdit *GetDataEdit(const ExperimentUID &) const override { return nullptr; }
    ZData::IDataInfo *GetDataInfo(ZData::DataParameter::DataGroup::Enum group, unsigned number) const override;
    ZData::IDataInfo *GetDataInfo(const ExperimentUID &id) const override;
    void GetDataSetList(QList<ZData::IDataInfo *> &list, ZData::DataSetFilter::Enum filter) const override;
    void GetDataSetIDList(QList<ExperimentUID> &list, ZData::DataSetFilter::Enum filter) const override;
    // Uses the same null test as GetDataSetList and GetDataSetIDList, so the count agrees with the
    // length of their lists. The filter is ignored here too.
    unsigned GetNumberOfDataSets(ZData::DataSetFilter::Enum) const override { return mDataSetID.IsNull() ? 0 : 1; }
    ZDataAdapter *GetDataSetAdapter(const ExperimentUID &id) const override;
    ZData::BufferStorageType::Enum GetBufferStorageType() override { return ZData::BufferStorageType::Numbers; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override {
        return ZData::IndependentVariableType::Index;
    }
    bool HasRegularInterval() const override { return true; }
    // Follows from the value i + 1: index 4 holds 5 and index 5 holds 6. The interval and ordering
    // answers further down rest on the same formula and must change with it.
    double GetRegularInterval() const override { return 1.0; }
    bool IsStartValueOnInterval(const ExperimentUID &) const override { return true; }
    // The answer is the index itself, and the ID argument is not filled in.
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &) const override {
        return ZData::IndependentVariableType::Index;
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID &,
                                                                           ExperimentUID &) const override {
        return ZData::IndependentVariableType::Index;
    }
    double GetIndependentVariableDefaultAccuracy() override { return 0.0; }
    bool CanUseIntervalStorage() override { return false; }
    // Belongs to the measurement interface and returns a plain number, while the overload without
    // an argument belongs to the set's description and returns a SamplingRate.
    double GetSampleRate(const ExperimentUID &) const override { return 0.0; }
    void GetDefaultDataRange(ZDataValue &low, ZDataValue &high) const override;
    void SetNeverPreviews(bool) override {}
    void SetExpectsFramedData(bool) override {}
    // No set is created and the ID argument stays as passed, because this measurement has a single
    // computed set.
    void CreatePredictionDataSet(ExperimentUID &, const QString &, unsigned,
                                 ZData::IndependentVariableType::Enum) override {}
    bool GetMeasurementOption() override { return false; }
    void RestorePreferredColorUse(ZColor) override {}
    void RestorePreferredColorUse(const QMap<ExperimentUID, ZDataSymbol> &) override {}

    // ---- ZData::IIndependentMeasurement ----

    ZData::IndependentMeasurementType::Enum GetIndependentMeasurementType() const override {
        return ZData::IndependentMeasurementType::Index;
    }
    void AddAssociation(const ZDataToken &token) override;
    void RemoveAssociation(const ZDataToken &token) override;
    // Positions run from 0 to GetNumberOfAssociations() - 1, and an index outside that range is
    // ignored. Later entries move down by one after a removal, so remove several from the back or
    // look the positions up again.
    void RemoveAssociation(int index);
    void UpdateAssociationDataSet(const ZDataToken &token, const ExperimentUID &newID) override;
    // Batches need no handling: an addition or removal takes effect at once, and no size is
    // recomputed until someone asks for it.
    void BeginBatchAddRemove() override {}
    void EndBatchAddRemove() override {}
    void SetInformationOnly(bool) override {}
    bool IsInformationOnly() const override { return false; }
    bool IsPrimary() const override { return false; }

    // ---- ZData::IDataInfo of the index set ----

    ExperimentUID GetDataSetID() const override { return mDataSetID; }
    // The base class is named explicitly because an unqualified call would find this override
    // again and recurse without end.
    ZDataToken GetDataToken() const override { return ZDataSource::GetDataToken(); }
    // The set has no name of its own and shows the measurement's name, which is why SetName
    // ignores its argument.
    QString GetName() const override { return GetMeasurementName(); }
    void SetName(const QString &) override {}
    void SetStartTime(const ZDateTime &) override {}
    ZDateTime GetStartTime() const override;
    ZDateTime GetStopTime() const override;
    bool IsReadOnly() const override { return true; }
    bool IsDataSetARun() const override { return false; }
    ZData::IDataMeasurement *GetDataSource() const override;
    // The description does not lead to the reader. A caller that needs values gets the reader from
    // GetData or GetLatestData on the measurement.
    ZData::IDataRead *GetDataRead() override { return nullptr; }
    bool IsSameSet(const ZDataToken &token) const override;
    ZColor GetDataSetColor() override { return ZColor(); }
    void SetDataSetSymbol(const ZDataSymbol &symbol) override { mDataSetSymbol = symbol; }
    // Points into this object, so it is valid only during the object's lifetime, and changes made
    // through it alter the stored symbol directly.
    ZDataSymbol *GetDataSetSymbol() override { return &mDataSetSymbol; }
    bool IndependentDataHasRegularInterval() const override { return true; }
    // Holds because a larger index has a larger value, with no two rows equal.
    bool IndependentDataIsEverIncreasing() const override { return true; }
    double GetIndependentDataInterval() const override { return 1.0; }
    bool IsDependentDataSortedAscending() const override { return true; }
    bool DependentDataHasRegularInterval() const override { return true; }
    double GetDependentDataInterval() const override { return 1.0; }
    bool IsSampled() const override { return false; }
    SamplingRate GetSampleRate() const override;
    bool GetFirstCollectionFlag() const override { return false; }
    bool GetSecondCollectionFlag() const override { return false; }
    bool IsReplayActive() const override { return false; }
    // Whether previews are being kept: in the recording modes that preview.
    bool IsPreviewCollecting() const override;
    unsigned GetDataGroupNumber() const override { return 0; }
    quint64 GetFrameCount() const override { return 0; }
    // A fixed answer that does not follow the associations. To learn whether there are rows to
    // read, ask GetDataSize.
    bool HasData() const override { return false; }
    bool HasDeletedData() const override { return false; }
    bool HasExcludedData() const override { return false; }
    // Both range queries answer false whatever the range, so a false from one does not imply a
    // true from the other.
    bool HasExcludedDataInRange(unsigned, unsigned) const override { return false; }
    bool HasNonExcludedDataInRange(unsigned, unsigned) const override { return false; }
    bool HasTransaction() const override { return false; }
    bool HasOffsetTransaction() const override { return false; }
    ZData::RecordingMode::Enum GetRecordingMode() const override { return ZData::RecordingMode::None; }
    bool CanOffsetIndependentValues() const override { return false; }
    bool CanOffsetDependentValues() const override { return false; }
    double GetCurrentIndependentValueOffset() const override { return 0.0; }
    double GetCurrentDependentValueOffset() const override { return 0.0; }

    // ---- ZData::IDataRead of the index set ----

    ZData::IDataInfo *GetDataInfo() override { return this; }
    // Walks the associations on each call, so a loop should take the size once or use
    // GetDataRangeAtIndex.
    unsigned GetDataSize() const override;
    unsigned GetNonPreviewDataSize() const override;
    void GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override;
    // On input count is the number of values wanted, on success the number delivered, which can be
    // smaller near the end. values is resized to match.
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZStringValue> &values) const override;
    // The outputs are not written, so the returned code has to be checked before reading them. The
    // same goes for the other UndefinedResult answers below.
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &, unsigned &, ZDataValue &) const override {
        return ZData::DataError::UndefinedResult;
    }
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &, unsigned &, ZStringValue &) const override {
        return ZData::DataError::UndefinedResult;
    }
    // The size - 1 (4294967295 when empty), not the last value: callers rely on it.
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue &value) const override;
    // Preview and recorded rows are not told apart here, so both text and number forms forward to
    // the current value.
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue &value) const override {
        return GetCurrentDataValue(value);
    }
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue &value) const override {
        return GetCurrentDataValue(value);
    }
    ZData::DataError::Enum EvaluateAt(const ZDataValue &, ZDataValue &) const override {
        return ZData::DataError::UndefinedResult;
    }
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned, ZDataValue &) const override {
        return ZData::DataError::UndefinedResult;
    }
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned, unsigned &, QVector<ZDataValue> &) const override {
        return ZData::DataError::UndefinedResult;
    }
    // x truncated toward zero (plus one above); a value that has no such index gives 0, or
    // 0xFFFFFFFF when the index must lie in range.
    unsigned GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const override;
    // The index whose value is x (the integer x - 1), 0xFFFFFFFF when there is none.
    unsigned GetIndexOfIndependentData(const ZDataValue &x) const override;
    // The value passes through unchanged.
    void TransformAttributeValueOut(ZDataValue &) const override {}
    // A row number carries no time, and the output is not written.
    ZData::DataError::Enum GetAbsoluteDataTime(unsigned, ZDataValue &) const override {
        return ZData::DataError::InvalidOperation;
    }

    // ---- the associations' notices: the size is computed when asked ----

    void NotifyBaseUnitChanged(ZDataAssociation &, ZData::ZUnitChangedEventArgs &) override {}
    // Unit changes of a followed source have no effect, because only its size is used.
    void NotifyDefaultUnitChanged(ZDataAssociation &, ZData::ZUnitChangedEventArgs &) override {}
    void NotifyDataSetAdded(ZDataAssociation &, ZData::ZDataSetAddedEventArgs &) override {}
    // The association is kept when a followed set goes away. SizeOf skips it for as long as its
    // specific set cannot be found.
    void NotifyDataSetDeleted(ZDataAssociation &, ZData::ZDataSetDeletedEventArgs &) override {}
    void NotifyDataSetUndeleted(ZDataAssociation &, ZData::ZDataSetUndeletedEventArgs &) override {}
    void NotifyDataSetReplaced(ZDataAssociation &, ZData::ZDataSetAddedEventArgs &) override {}
    void NotifyDataSetsTrackRunsChanged(ZDataAssociation &, ZData::ZDataSetsTrackRunsChangedEventArgs &) override {}
    // Drops the association, since SizeOf and the ID comparisons would otherwise keep using a
    // measurement that is being deleted.
    void NotifyDataSourceDeleted(ZDataAssociation &association, ZData::ZDataSourceDeletedEventArgs &args) override;
    void NotifyDataSourceUndeleted(ZDataAssociation &, ZData::ZDataSourceUndeletedEventArgs &) override {}
    // Added or changed rows need no action, because no size is cached that could become stale.
    void NotifyDataChanged(ZDataAssociation &, ZDataSet &, ZData::ZDataChangedEventArgs &) override {}
    void NotifyDataSetCleared(ZDataAssociation &, ZDataSet &, ZData::ZDataChangedEventArgs &) override {}
    void NotifyFrameStarted(ZDataAssociation &, ZDataSet &) override {}
    void NotifyFrameEnded(ZDataAssociation &, ZDataSet &) override {}

private:
    // The largest size the followed specific sets report through size.
    unsigned SizeOf(unsigned (ZDataSet::*size)() const) const;
    // Shared by GetStartTime and GetStopTime, which differ only in the run parameter they ask for.
    ZDateTime RunTime(const ExperimentUID &parameter) const;
    // Values first + 1, first + 2, … made by make, as far as the size reaches.
    template <class Value, class Make>
    ZData::DataError::Enum FillRange(unsigned first, unsigned &count, QVector<Value> &values, Make make) const;

    // Null means that there is no set at present, and the lookups by ID and SizeOf test for it.
    ExperimentUID mDataSetID;
    // Used for the text of a single value. The text range uses IntegerToString instead, so a
    // change of format has to be made in both places.
    ZNumberFormatter mIndexFormatter;
    // Created in AddAssociation and deleted in RemoveAssociation(int). The loops use the entries
    // without a null test, so a null pointer must not be stored here.
    std::vector<ZDataAssociation *> mAssociations; // owned
    ZDataSymbol mDataSetSymbol;
    // Holds source IDs without duplicates. No object is needed for a constant, because its
    // presence alone can raise an otherwise empty size to 1.
    QList<ExperimentUID> mAssociatedConstants;
    bool mMasterIndexSource = false;
};
