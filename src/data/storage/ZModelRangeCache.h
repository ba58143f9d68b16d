#pragma once

#include "data/storage/IDataStorage.h"
#include "data/storage/ZAttributeExceptionList.h"

// The independent storage of a model data set: steps + 1 regularly spaced values from a begin to
// an end value, computed and read-only, with per-index attributes. Edits succeed without effect,
// since the range is defined only by its parameters.
class ZModelRangeCache : public IDataStorage {
public:
    // The overloads this class leaves to its base stay visible.
    using IDataStorage::AddData;
    using IDataStorage::AddDataRange;
    using IDataStorage::GetDataAtIndex;
    using IDataStorage::GetDataRangeAtIndex;
    using IDataStorage::GetIndexOfAnyData;
    using IDataStorage::GetIndexOfData;
    using IDataStorage::InsertDataAtIndex;
    using IDataStorage::ModifyDataAtIndex;

    // The last index stays below sNoIndex, so that the value count fits an unsigned.
    static constexpr unsigned sMaxSteps = 0xFFFFFFFEu;

    ZModelRangeCache() = default;
    ZModelRangeCache(double begin, double end); // two values, begin and end
    ZModelRangeCache(double begin, double end, unsigned steps);
    ZModelRangeCache(double begin, double end, double increment);
    ~ZModelRangeCache() override;

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    int GetStorageType() const override;
    bool IsComputedStorage() const override { return true; }
    bool HasRegularInterval() const override { return true; }
    bool IsSortedAscending() const override { return mEnd > mBegin; }
    double GetInterval() const override { return mIncrement; }
    double GetEpsilon() const override { return mEpsilon; }
    void SetEpsilon(double epsilon) override { mEpsilon = epsilon; }
    std::unique_ptr<IDataStorage> Clone() const override;
    void ClearCache() override { mExceptions.Clear(); }
    unsigned GetDataSize() const override { return mSteps + 1; }
    unsigned GetNonPreviewDataSize() const override { return mSteps + 1; }

    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    unsigned GetIndexOfData(const ZDataValue &value) const override;
    unsigned GetIndexOfAnyData(const ZDataValue &value) const override;
    unsigned GetNearestIndexOfAnyData(const ZDataValue &value, bool above, bool inRange) const override;

    ZData::DataError::Enum AddData(const ZDataValue &) override { return ZData::DataError::NoError; }
    ZData::DataError::Enum AddDataRange(const QVector<ZDataValue> &) override {
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum AddRawDataRange(const double *, const double *, int, int, unsigned) override {
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum InsertDataAtIndex(unsigned, const ZDataValue &) override {
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned, const ZDataValue &) override {
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned, const QVector<ZDataValue> &) override {
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum SetIntervalEndValue(const ZDataValue &, bool) override {
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum DeleteDataAtIndex(unsigned) override { return ZData::DataError::NoError; }
    ZData::DataError::Enum DeleteDataRange(unsigned, unsigned) override { return ZData::DataError::NoError; }
    ZData::DataError::Enum ExcludeDataRange(unsigned first, unsigned count,
                                            QVector<IncludeExcludeRecoveryRec> &recovery) override;
    ZData::DataError::Enum IncludeDataRange(unsigned first, unsigned count,
                                            QVector<IncludeExcludeRecoveryRec> &recovery) override;
    bool HasExcludedData() const override;
    bool HasExcludedDataInRange(unsigned first, unsigned last) const override;
    bool HasNonExcludedDataInRange(unsigned first, unsigned last) const override;

    // end when the end-is-last flag is set; otherwise the grid value, or end when the grid value
    // lies within the epsilon below it.
    void GetDataAtLastIndex(ZDataValue &value) const;

    double GetBegin() const { return mBegin; }
    double GetEnd() const { return mEnd; }
    double GetIncrement() const { return mIncrement; }
    unsigned GetSteps() const { return mSteps; }
    bool GetEndIsLast() const { return mEndIsLast; }
    const ZAttributeExceptionList &GetAttributeExceptions() const { return mExceptions; }

private:
    double GridValue(quint64 index) const { return mBegin + static_cast<double>(index) * mIncrement; }
    unsigned RoundedIndex(double number) const;

    double mBegin = 0.0;
    double mEnd = 0.0;
    double mIncrement = 0.0;
    quint32 mSteps = 0; // the last index
    double mEpsilon = ZData::MaxMeasurementResolution;
    bool mEndIsLast = false;
    ZAttributeExceptionList mExceptions;
};
