#pragma once

#include "base/events/ZEvent.h"
#include "base/events/ZNullTypelist.h"
#include "data/core/ZDataDefs.h"
#include "data/storage/IRangeTransform.h"
#include "data/storage/ZDataChangedEventArgs.h"

#include <QVector>

class ZDataValue;
class ZStringValue;

namespace ZData {

class IDataInfo;
class ZDataStatsEventArgs;

// The values of a data set, by index, by range and by independent value. Every read is limited by
// the replay position while a replay runs (IFullReplayDataReadAccess reads past it). Reads empty
// their output first and answer DataError codes; indexes are unsigned, all bits set meaning none.
// Safe to call from any thread: the data set takes its read lock.
class IDataRead {
public:
    virtual ~IDataRead();

    virtual IDataInfo *GetDataInfo() = 0;
    virtual unsigned GetDataSize() const = 0;
    virtual unsigned GetNonPreviewDataSize() const = 0;
    virtual void GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const = 0;
    virtual DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const = 0;
    virtual DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const = 0;
    // count is cut to what exists and reports how many values came.
    virtual DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                QVector<ZDataValue> &values) const = 0;
    virtual DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                QVector<ZStringValue> &values) const = 0;
    // The numeric range read with transform applied to every value read; readers that hold the
    // records do it as they copy them, the others after the read.
    virtual DataError::Enum GetTransformedDataRangeAtIndex(unsigned first, unsigned &count,
                                                           QVector<ZDataValue> &values,
                                                           const IRangeTransform &transform) const;
    // The numeric range shown to scan; readers that hold the records show them in place, the
    // others after a read. count is cut as a range read's is and reports how many values were shown.
    virtual DataError::Enum ScanDataRangeAtIndex(unsigned first, unsigned &count, IRangeScan &scan) const;
    virtual DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                    ZDataValue &value) const = 0;
    virtual DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                    ZStringValue &value) const = 0;
    virtual DataError::Enum GetCurrentDataValue(ZDataValue &value) const = 0;
    virtual DataError::Enum GetCurrentDataValue(ZStringValue &value) const = 0;
    virtual DataError::Enum GetCurrentPreviewDataValue(ZDataValue &value) const = 0;
    virtual DataError::Enum GetCurrentPreviewDataValue(ZStringValue &value) const = 0;
    virtual DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const = 0;
    virtual DataError::Enum GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const = 0;
    virtual DataError::Enum GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                           QVector<ZDataValue> &values) const = 0;
    // The index of x, or of its neighbour below (above false) or above (above true); with inRange
    // none instead of an index past the end.
    virtual unsigned GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above,
                                                       bool inRange) const = 0;
    // The index of an independent value equal to x within the storage's tolerance.
    virtual unsigned GetIndexOfIndependentData(const ZDataValue &x) const = 0;
    virtual void TransformAttributeValueOut(ZDataValue &value) const = 0;
    // The independent value minus the time-zero offset, for time-based sets.
    virtual DataError::Enum GetAbsoluteDataTime(unsigned index, ZDataValue &value) const = 0;

    ZEvent<IDataRead &, ZDataChangedEventArgs &> DataChanged;
    ZEvent<IDataRead &, ZNullTypelist> FrameBegin;
    ZEvent<IDataRead &, ZNullTypelist> FrameEnd;
    ZEvent<IDataRead &, ZDataStatsEventArgs &> StatsCalculationComplete;
};

} // namespace ZData
