#pragma once

#include "data/core/ZDataDefs.h"
#include "data/storage/IRangeTransform.h"
#include "data/storage/IncludeExcludeRecoveryRec.h"

#include "base/core/ISavable.h"

#include <QVector>

#include <memory>

class ZDataValue;
class ZStringValue;

namespace ZData {
// The kind of a storage, saved as a segment's "StorageType"; 3 is not used.
namespace StorageType {
enum Enum : int {
    DataCache = 0,
    IntervalCache = 1,
    ModelRangeCache = 2,
    IndexCache = 4,
    EvaluationCache = 5,
    ReferenceCache = 6,
    StringCache = 7,
};
} // namespace StorageType
} // namespace ZData

// A column of values: the dependent or independent half of a data segment. File-backed caches keep
// one record per index; computed storages derive their values from a few parameters. Storages take
// no locks: the data set that owns the segment guards every call with its read-write lock, so the
// const reads may run on several threads at once while no edit runs.
//
// Indexes are unsigned 32-bit; sNoIndex (all bits set) means "no index". Operations that a storage
// does not support answer InvalidOperation, and index queries answer sNoIndex.
class IDataStorage : public ISavable {
public:
    static constexpr unsigned sNoIndex = 0xFFFFFFFFu;
    // A range read hands out at most this many values per call, so that the vector it fills can
    // always be allocated; longer ranges are read in turns.
    static constexpr unsigned sMaxRangeCount = 100000000;

    ~IDataStorage() override;

    void Save(QDomElement &element) override = 0;
    void Open(QDomElement &element) override = 0;

    virtual int GetStorageType() const = 0;
    // Values come from parameters, not from stored records (interval, index, evaluation, range).
    virtual bool IsComputedStorage() const;
    virtual bool IsStringStorage() const;
    virtual bool HasRegularInterval() const;
    virtual double GetInterval() const;
    // Values strictly ascending.
    virtual bool IsSortedAscending() const;
    // Clears the preview attribute; first and last are the indexes that carried it (sNoIndex when none).
    virtual void ConvertAllPreviewDataToKeptData(unsigned &first, unsigned &last);
    // Removes the preview values; first and last are their indexes (sNoIndex when none).
    virtual void DeleteAllPreviewData(unsigned &first, unsigned &last);
    virtual double GetEpsilon() const = 0;
    virtual void SetEpsilon(double epsilon) = 0;
    // A new storage of the same class with a copy of the values; null when it cannot be made.
    virtual std::unique_ptr<IDataStorage> Clone() const = 0;
    virtual void ClearCache() = 0;
    // The value count of a computed storage.
    virtual void SetDataSize(unsigned size);
    virtual unsigned GetDataSize() const = 0;
    virtual unsigned GetNonPreviewDataSize() const = 0;

    virtual ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const;
    virtual ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const;
    // Up to count values from first; count is cut to what exists and to sMaxRangeCount.
    virtual ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                       QVector<ZDataValue> &values) const;
    virtual ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                       QVector<ZStringValue> &values) const;
    // The numeric range read with transform applied to every value; here after the read.
    virtual ZData::DataError::Enum GetTransformedDataRangeAtIndex(unsigned first, unsigned &count,
                                                                  QVector<ZDataValue> &values,
                                                                  const ZData::IRangeTransform &transform) const;
    // The numeric range shown to scan; here after the read.
    virtual ZData::DataError::Enum ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                        ZData::IRangeScan &scan) const;
    // First index holding the value within the epsilon.
    virtual unsigned GetIndexOfData(const ZDataValue &value) const;
    virtual unsigned GetIndexOfData(const ZStringValue &value) const;
    // Index of the value by whatever search the storage has.
    virtual unsigned GetIndexOfAnyData(const ZDataValue &value) const;
    virtual unsigned GetIndexOfAnyData(const ZStringValue &value) const;
    // Index of the value or of its neighbour below (above false) or above (above true); with
    // inRange, sNoIndex instead of an index past the end.
    virtual unsigned GetNearestIndexOfAnyData(const ZDataValue &value, bool above, bool inRange) const;
    // Position of a value in a sorted storage, and whether it is there.
    virtual unsigned FindIndexForValue(const ZDataValue &value, bool &found) const;

    virtual ZData::DataError::Enum AddData(const ZDataValue &value);
    virtual ZData::DataError::Enum AddData(const ZStringValue &value);
    virtual ZData::DataError::Enum AddDataRange(const QVector<ZDataValue> &values);
    virtual ZData::DataError::Enum AddDataRange(const QVector<ZStringValue> &values);
    // Appends count numbers read from begin with a stride of step doubles while below end, each
    // with the attribute bits of flags.
    virtual ZData::DataError::Enum AddRawDataRange(const double *begin, const double *end, int count,
                                                   int step, unsigned flags);
    virtual ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &value);
    virtual ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZStringValue &value);
    virtual ZData::DataError::Enum InsertDataRangeAtIndex(unsigned index, const QVector<ZDataValue> &values);
    virtual ZData::DataError::Enum InsertDataRangeAtIndex(unsigned index,
                                                          const QVector<ZStringValue> &values);
    // Extends a regularly spaced storage up to an end value.
    virtual ZData::DataError::Enum SetIntervalEndValue(const ZDataValue &value, bool asPreview);
    virtual ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &value);
    virtual ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZStringValue &value);
    // Replaces values from index on, appending past the end.
    virtual ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned index, const QVector<ZDataValue> &values);
    // Sets an offset that is added to every number read.
    virtual void OffsetValues(double offset);
    virtual bool CanOffsetValues() const;
    virtual double GetOffsetValue() const;
    virtual ZData::DataError::Enum DeleteDataAtIndex(unsigned index);
    virtual ZData::DataError::Enum DeleteDataRange(unsigned first, unsigned last);
    virtual ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const;
    // Set or clear the exclusion attribute on count values from first (cut at the end), appending
    // one record per run of indexes whose state changed.
    virtual ZData::DataError::Enum ExcludeDataRange(unsigned first, unsigned count,
                                                    QVector<IncludeExcludeRecoveryRec> &recovery);
    virtual ZData::DataError::Enum IncludeDataRange(unsigned first, unsigned count,
                                                    QVector<IncludeExcludeRecoveryRec> &recovery);
    virtual bool HasExcludedData() const;
    virtual bool HasExcludedDataInRange(unsigned first, unsigned last) const;
    virtual bool HasNonExcludedDataInRange(unsigned first, unsigned last) const;

protected:
    // How many numbers a raw append reads: count, cut to those that lie below end at step doubles
    // apart. False, with a warning naming the caller, for a negative count, a step below 1 or no data.
    static bool CountRawValues(const char *caller, const double *begin, const double *end, int count,
                               int step, unsigned &n);
    // The last index of count values from first, cut at the end of size values; false when the range
    // holds no value.
    static bool GetLastIndexOfRange(unsigned first, unsigned count, unsigned size, unsigned &last);
    // Readers of saved attributes: a missing attribute gives the fallback, and so does a damaged
    // one, with a warning naming the caller. A count is an unsigned number (fallback 0), a number
    // a finite one, an epsilon a finite one of at least 0.
    static unsigned ReadCountAttribute(const QDomElement &element, const QString &name, const char *caller);
    static double ReadNumberAttribute(const QDomElement &element, const QString &name, double fallback,
                                      const char *caller);
    static double ReadEpsilonAttribute(const QDomElement &element, double fallback, const char *caller);
    // The text of the number GetDataAtIndex reads, for storages that hold numbers only.
    ZData::DataError::Enum GetNumberAtIndexAsText(unsigned index, ZStringValue &value) const;
};
