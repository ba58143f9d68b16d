/*
 * Gives a data-set adapter one interface for reading its set, where the class of the access
 * object, not a flag at the call, decides which rows are seen. The base class holds the set's
 * pointer and does the ordinary reads; two subclasses replace numeric reads and leave the text and
 * preview reads to the base. The pointer is given at construction and can afterwards only be
 * cleared.
 */
#pragma once

#include "data/core/ZDataDefs.h"
#include "data/storage/IRangeTransform.h"

#include <QVector>

#include <atomic>

// Declared, not included, because this header uses these types only through pointers and
// references; the .cpp, which calls into the set, includes their full headers.
class ZDataSet;
class ZDataValue;
class ZStringValue;

namespace ZData {
class IDataInfo;
}

// How a data-set adapter reads its set: 0 the ordinary reads (limited by a replay), 1 the last
// complete frame of a double-buffered set, 2 every row whatever the replay position.
namespace ZDataSetAdapterAccessMode {
// Unscoped and based on int, so a mode converts to its number without a cast. The numbers are
// written out so that reordering the names does not change them.
enum Enum : int { Normal = 0, CompletedBuffer = 1, FullReplay = 2 };
} // namespace ZDataSetAdapterAccessMode

// The reads of a data set in one access mode; this class is mode 0. Owned by its data-set
// adapter for the adapter's whole life. The set is forgotten (atomically, as worker threads may be
// reading) when it goes; then every read answers as without a set.
class ZDataSetReadAccess {
public:
    // A null set is accepted: the reads test the pointer and answer as they do after
    // ForgetDataSet.
    explicit ZDataSetReadAccess(ZDataSet *dataSet)
        : mDataSet(dataSet) {}
    // Virtual, so that deleting a subclass object through a pointer to this class is well defined.
    virtual ~ZDataSetReadAccess() = default;
    // A copy would keep its own pointer, which ForgetDataSet on the original would not clear, and
    // would go on reading a set that has gone.
    ZDataSetReadAccess(const ZDataSetReadAccess &) = delete;
    ZDataSetReadAccess &operator=(const ZDataSetReadAccess &) = delete;

    virtual ZData::IDataInfo *GetDataInfo() const;
    virtual unsigned GetDataSize() const;
    virtual unsigned GetNonPreviewDataSize() const;
    virtual void GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const;
    // The number and text forms are overloads of one name. The subclasses override the number form
    // alone, so a text read goes by mode 0 whichever object is asked.
    virtual ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const;
    virtual ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const;
    virtual ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                       QVector<ZDataValue> &values) const;
    virtual ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                       QVector<ZStringValue> &values) const;
    virtual ZData::DataError::Enum GetTransformedDataRangeAtIndex(unsigned first, unsigned &count,
                                                                  QVector<ZDataValue> &values,
                                                                  const ZData::IRangeTransform &transform) const;
    virtual ZData::DataError::Enum ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                        ZData::IRangeScan &scan) const;
    virtual ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                           ZDataValue &value) const;
    virtual ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                           ZStringValue &value) const;
    virtual ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const;
    virtual ZData::DataError::Enum GetCurrentDataValue(ZStringValue &value) const;
    virtual ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue &value) const;
    virtual ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue &value) const;
    virtual ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const;
    virtual ZData::DataError::Enum GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const;
    virtual ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                                  QVector<ZDataValue> &values) const;
    virtual unsigned GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const;
    virtual unsigned GetIndexOfIndependentData(const ZDataValue &x) const;
    virtual ZData::DataError::Enum GetAbsoluteDataTime(unsigned index, ZDataValue &value) const;
    virtual ZDataSetAdapterAccessMode::Enum GetAccessMode() const { return ZDataSetAdapterAccessMode::Normal; }

    // There is no way to attach a set again: once cleared, the object stays without one. Clearing
    // does not delete the set, and calling this twice does no harm.
    void ForgetDataSet() { mDataSet.store(nullptr); }

protected:
    // Call it once in a read and keep the result: a second call may give null although the first
    // did not.
    ZDataSet *DataSet() const { return mDataSet.load(); }

private:
    // Private, so that subclasses can load the pointer but not replace it.
    std::atomic<ZDataSet *> mDataSet; // not owned
};

// Mode 1: the numeric reads of the last complete frame.
class ZCompletedBufferAccess : public ZDataSetReadAccess {
public:
    using ZDataSetReadAccess::ZDataSetReadAccess;
    using ZDataSetReadAccess::GetDataAtIndex;
    using ZDataSetReadAccess::GetDataRangeAtIndex;
    using ZDataSetReadAccess::GetDataByIndependentVar;
    using ZDataSetReadAccess::GetCurrentDataValue;

    // The overrides below would hide the base's text overloads of the same names; the using lines
    // above keep those callable on this type.
    unsigned GetDataSize() const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    // Needed beside the plain range read, because the base's version asks the set for ordinary
    // rows: without this override, transformed values and plain ones would come from different
    // rows. The scan is overridden for the same reason.
    ZData::DataError::Enum GetTransformedDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values,
                                                          const ZData::IRangeTransform &transform) const override;
    ZData::DataError::Enum ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                ZData::IRangeScan &scan) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    // Takes a row of the frame. The lookups from an independent value to a row are not overridden
    // in this class, so they answer with mode 0 rows.
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const override;
    // Reads the requested count; the count is not written back.
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values) const override;
    // Has to agree with the reads above, since it is how a caller holding a base pointer can tell
    // which rows it is getting.
    ZDataSetAdapterAccessMode::Enum GetAccessMode() const override {
        return ZDataSetAdapterAccessMode::CompletedBuffer;
    }
};

// Mode 2: the numeric reads of every row, past the replay position.
class ZFullReplayDataAccess : public ZDataSetReadAccess {
public:
    using ZDataSetReadAccess::ZDataSetReadAccess;
    using ZDataSetReadAccess::GetDataAtIndex;
    using ZDataSetReadAccess::GetDataRangeAtIndex;
    using ZDataSetReadAccess::GetDataByIndependentVar;
    using ZDataSetReadAccess::GetCurrentDataValue;

    // Can be larger than the mode 0 size while a replay is under way, so do not mix a size from
    // one mode with reads from another.
    unsigned GetDataSize() const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetTransformedDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values,
                                                          const ZData::IRangeTransform &transform) const override;
    ZData::DataError::Enum ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                ZData::IRangeScan &scan) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values) const override;
    // Both lookups are overridden here, unlike in mode 1, so the rows they return fit this class's
    // size and reads.
    unsigned GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const override;
    unsigned GetIndexOfIndependentData(const ZDataValue &x) const override;
    ZDataSetAdapterAccessMode::Enum GetAccessMode() const override { return ZDataSetAdapterAccessMode::FullReplay; }
};
