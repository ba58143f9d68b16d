#pragma once

#include "data/core/ZDataValue.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZAttributeExceptionList.h"

#include <memory>

class ZDataCache;

// Regularly spaced values computed from a start value and an interval: value i is
// start + i x interval. It keeps only a count and the per-index attributes (exclusion, preview).
// Appended values are not stored: the first fixes the start, later ones only add to the count.
//
// An interval of zero, NaN or infinity puts no values on a grid: such a storage refuses values.
class ZIntervalCache : public IDataStorage {
public:
    // The overloads this class leaves to its base stay visible.
    using IDataStorage::AddData;
    using IDataStorage::AddDataRange;
    using IDataStorage::GetDataRangeAtIndex;
    using IDataStorage::GetIndexOfAnyData;
    using IDataStorage::GetIndexOfData;
    using IDataStorage::InsertDataAtIndex;
    using IDataStorage::ModifyDataAtIndex;

    // Counts stay below this, so that every index is a valid unsigned index.
    static constexpr unsigned sMaxCount = 0xFFFFFFFEu;

    ZIntervalCache(); // no interval yet: Open or SetInterval gives one
    explicit ZIntervalCache(double interval);
    ~ZIntervalCache() override;

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    int GetStorageType() const override;
    bool IsComputedStorage() const override { return true; }
    bool HasRegularInterval() const override { return true; }
    double GetInterval() const override { return mInterval; }
    bool IsSortedAscending() const override { return true; }
    void ConvertAllPreviewDataToKeptData(unsigned &first, unsigned &last) override;
    void DeleteAllPreviewData(unsigned &first, unsigned &last) override;
    double GetEpsilon() const override { return mEpsilon; }
    void SetEpsilon(double epsilon) override { mEpsilon = epsilon; }
    std::unique_ptr<IDataStorage> Clone() const override;
    void ClearCache() override;
    void SetDataSize(unsigned size) override;
    unsigned GetDataSize() const override { return mCount; }
    unsigned GetNonPreviewDataSize() const override;

    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    unsigned GetIndexOfData(const ZDataValue &value) const override;
    unsigned GetIndexOfAnyData(const ZDataValue &value) const override;
    unsigned GetNearestIndexOfAnyData(const ZDataValue &value, bool above, bool inRange) const override;
    unsigned FindIndexForValue(const ZDataValue &value, bool &found) const override;

    ZData::DataError::Enum AddData(const ZDataValue &value) override;
    ZData::DataError::Enum AddDataRange(const QVector<ZDataValue> &values) override;
    ZData::DataError::Enum AddRawDataRange(const double *begin, const double *end, int count, int step,
                                           unsigned flags) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &value) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &value) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned index, const QVector<ZDataValue> &values) override;
    ZData::DataError::Enum SetIntervalEndValue(const ZDataValue &value, bool asPreview) override;
    void OffsetValues(double offset) override;
    bool CanOffsetValues() const override { return true; }
    double GetOffsetValue() const override;
    ZData::DataError::Enum DeleteDataAtIndex(unsigned index) override;
    ZData::DataError::Enum DeleteDataRange(unsigned first, unsigned last) override;
    ZData::DataError::Enum ExcludeDataRange(unsigned first, unsigned count,
                                            QVector<IncludeExcludeRecoveryRec> &recovery) override;
    ZData::DataError::Enum IncludeDataRange(unsigned first, unsigned count,
                                            QVector<IncludeExcludeRecoveryRec> &recovery) override;
    bool HasExcludedData() const override;
    bool HasExcludedDataInRange(unsigned first, unsigned last) const override;
    bool HasNonExcludedDataInRange(unsigned first, unsigned last) const override;

    // Clears the storage, then sets the interval; false (nothing changed) for zero, NaN or infinity.
    bool SetInterval(double interval);
    // True when the value lies on the grid within the epsilon (or nothing fixes the grid yet).
    bool IsValidValue(const ZDataValue &value) const;
    // The grid index of a value, pushed onto a grid point just above it; sNoIndex off the grid.
    unsigned GetIndexFromData(const ZDataValue &value) const;
    // A numeric cache holding the same values and attributes; null when it cannot be made.
    std::unique_ptr<ZDataCache> ToDataCache() const;

    static bool IsUsableInterval(double interval);
    const ZDataValue &GetStartValue() const { return mStartValue; }
    int GetNumberOfSignificantDigits() const { return mSignificantDigits; }
    const ZAttributeExceptionList &GetAttributeExceptions() const { return mExceptions; }

private:
    double GetStartNumber() const;
    double GetGridValue(quint64 index) const;
    bool SetStart(const ZDataValue &value);
    ZData::DataError::Enum ChangeCount(quint64 count);

    ZDataValue mStartValue; // empty while the storage is empty
    double mInterval = 0.0;
    quint32 mCount = 0;
    qint32 mSignificantDigits = 0;
    double mEpsilon = 0.0;
    ZAttributeExceptionList mExceptions;
};
