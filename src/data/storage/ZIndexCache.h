/*
 * Declares a storage that needs no memory per row, because a value can be computed from its index
 * and an index from its value. The answers about spacing and order are therefore constants, and
 * the only state shared by reads, edits and saving is the row count. Edits accept values for the
 * sake of the common interface but do not keep them.
 */
#pragma once

#include "data/storage/IDataStorage.h"

// The row numbers 0, 1, 2, ... as values: value i is i. It keeps only a count and no attributes.
class ZIndexCache : public IDataStorage {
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

    ZIndexCache() = default;
    ~ZIndexCache() override;

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    int GetStorageType() const override;
    bool IsComputedStorage() const override { return true; }
    bool HasRegularInterval() const override { return true; }
    double GetInterval() const override { return 1.0; }
    bool IsSortedAscending() const override { return true; }
    double GetEpsilon() const override { return 1.0; }
    // The spacing is fixed at 1, so a new tolerance is ignored and GetEpsilon keeps answering 1.0.
    void SetEpsilon(double) override {}
    std::unique_ptr<IDataStorage> Clone() const override;
    void ClearCache() override { mCount = 0; }
    // Sizes above the limit are clipped silently, whereas the adding calls report an overflow.
    void SetDataSize(unsigned size) override { mCount = size < sMaxCount ? size : sMaxCount; }
    unsigned GetDataSize() const override { return mCount; }
    // Rows carry no preview mark here, so this equals the full size.
    unsigned GetNonPreviewDataSize() const override { return mCount; }

    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    unsigned GetIndexOfData(const ZDataValue &value) const override;
    unsigned GetIndexOfAnyData(const ZDataValue &value) const override;
    // above picks the next row for a fractional number; inRange turns a result past the last row
    // into sNoIndex.
    unsigned GetNearestIndexOfAnyData(const ZDataValue &value, bool above, bool inRange) const override;

    ZData::DataError::Enum AddData(const ZDataValue &value) override;
    ZData::DataError::Enum AddDataRange(const QVector<ZDataValue> &values) override;
    ZData::DataError::Enum AddRawDataRange(const double *begin, const double *end, int count, int step,
                                           unsigned flags) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &value) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &value) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned index, const QVector<ZDataValue> &values) override;
    // asPreview has no effect, as this storage has no attributes to mark rows with.
    ZData::DataError::Enum SetIntervalEndValue(const ZDataValue &value, bool asPreview) override;
    ZData::DataError::Enum DeleteDataAtIndex(unsigned index) override;
    ZData::DataError::Enum DeleteDataRange(unsigned first, unsigned last) override;

private:
    // Sets the count to the given total, not by an increment; on overflow the count stays as it
    // was.
    ZData::DataError::Enum Grow(quint64 count);

    quint32 mCount = 0;
};
