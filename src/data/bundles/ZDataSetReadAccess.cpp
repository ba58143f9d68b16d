/*
 * Answers the reads of a data set in three ways: as the set ordinarily gives them, from its last
 * complete frame, or over its full rows whatever the replay position. A read loads the set's
 * pointer, forwards to the set's method for its mode and hands back what that method returns. With
 * no set, sizes are 0, the info pointer is null, row lookups give NoIndex and value reads give
 * NoDataConnection. The modes share no state but that pointer, held by the base class; they differ
 * in which set method they call or which flag they pass.
 */
#include "data/bundles/ZDataSetReadAccess.h"

#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"
#include "data/storage/ZDataSet.h"

namespace {
// Stands for "no such row" in the lookups by independent value. Row 0 is a real answer, so 0
// cannot serve; ZFrameAdapter tests for this same number.
constexpr unsigned NoIndex = 0xFFFFFFFFu;
}

// Each read takes the set once: it may be forgotten by another thread between two reads.
#define Z_READ(call, none)                                                                                             \
    ZDataSet *set = DataSet();                                                                                         \
    return set ? set->call : (none)

// Z_READ expands to a declaration and a return, so it has to be the whole body of a method. Its
// first argument is pasted after set->, which sends the call to the set although it often bears
// the name of the method around it; without that prefix the method would call itself.
ZData::IDataInfo *ZDataSetReadAccess::GetDataInfo() const {
    Z_READ(GetDataInfo(), nullptr);
}
// A missing set looks like an empty one, so a loop up to this size runs no times. The size does
// not vouch for later reads: after an answer of 10 the set may be forgotten, and GetDataAtIndex(3)
// then returns NoDataConnection.
unsigned ZDataSetReadAccess::GetDataSize() const {
    Z_READ(GetDataSize(), 0u);
}
unsigned ZDataSetReadAccess::GetNonPreviewDataSize() const {
    Z_READ(GetNonPreviewDataSize(), 0u);
}
// Written out because Z_READ returns a value and this method has none; the pointer is still loaded
// just once, in the if.
void ZDataSetReadAccess::GetPreviewDataInfo(unsigned &size, unsigned &nonPreviewSize) const {
    // Zeroed before the test, so that without a set the caller gets 0 and 0 and not what its
    // variables held before.
    size = nonPreviewSize = 0;
    if (ZDataSet *set = DataSet())
        set->GetPreviewDataInfo(size, nonPreviewSize);
}
// Without a set the value stays as the caller passed it; only the error code tells that nothing
// was read.
ZData::DataError::Enum ZDataSetReadAccess::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    Z_READ(GetDataAtIndex(index, value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZDataSetReadAccess::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    Z_READ(GetDataAtIndex(index, value), ZData::DataError::NoDataConnection);
}
// Without a set neither count nor values is touched: a caller that asked for 50 rows still holds
// 50 beside NoDataConnection, so the error has to be tested before count is used.
ZData::DataError::Enum ZDataSetReadAccess::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                               QVector<ZDataValue> &values) const {
    Z_READ(GetDataRangeAtIndex(first, count, values), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZDataSetReadAccess::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                               QVector<ZStringValue> &values) const {
    Z_READ(GetDataRangeAtIndex(first, count, values), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZDataSetReadAccess::GetTransformedDataRangeAtIndex(unsigned first, unsigned &count,
                                                                          QVector<ZDataValue> &values,
                                                                          const ZData::IRangeTransform &transform) const {
    // The false asks for the ordinary rows, limited by a replay; ZFullReplayDataAccess makes the
    // same call with true. The wrong flag would still compile and quietly read other rows.
    Z_READ(_GetDataRangeAtIndex(first, count, values, false, transform), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZDataSetReadAccess::ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                                ZData::IRangeScan &scan) const {
    // The same flag as in the transformed read, but here it comes last, after the scan.
    Z_READ(_ScanDataRangeAtIndex(first, count, scan, false), ZData::DataError::NoDataConnection);
}
// Unlike the row lookups further down, this reports a missing set by its error code alone: index
// is left as it was and does not become NoIndex.
ZData::DataError::Enum ZDataSetReadAccess::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                   ZDataValue &value) const {
    Z_READ(GetDataByIndependentVar(x, index, value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZDataSetReadAccess::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                   ZStringValue &value) const {
    Z_READ(GetDataByIndependentVar(x, index, value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZDataSetReadAccess::GetCurrentDataValue(ZDataValue &value) const {
    Z_READ(GetCurrentDataValue(value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZDataSetReadAccess::GetCurrentDataValue(ZStringValue &value) const {
    Z_READ(GetCurrentDataValue(value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZDataSetReadAccess::GetCurrentPreviewDataValue(ZDataValue &value) const {
    Z_READ(GetCurrentPreviewDataValue(value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZDataSetReadAccess::GetCurrentPreviewDataValue(ZStringValue &value) const {
    Z_READ(GetCurrentPreviewDataValue(value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZDataSetReadAccess::EvaluateAt(const ZDataValue &x, ZDataValue &y) const {
    Z_READ(EvaluateAt(x, y), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZDataSetReadAccess::GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const {
    Z_READ(GetIndependentValueAtIndex(index, value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZDataSetReadAccess::GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                                          QVector<ZDataValue> &values) const {
    Z_READ(GetIndependentDataRangeAtIndex(first, count, values), ZData::DataError::NoDataConnection);
}
// Found and not found share the return value, so test for NoIndex before doing arithmetic on it:
// as a 32-bit unsigned, NoIndex + 1 wraps round to 0, which is a real row.
unsigned ZDataSetReadAccess::GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const {
    Z_READ(GetIndexOfNearestIndependentValue(x, above, inRange), NoIndex);
}
unsigned ZDataSetReadAccess::GetIndexOfIndependentData(const ZDataValue &x) const {
    Z_READ(GetIndexOfIndependentData(x), NoIndex);
}
ZData::DataError::Enum ZDataSetReadAccess::GetAbsoluteDataTime(unsigned index, ZDataValue &value) const {
    Z_READ(GetAbsoluteDataTime(index, value), ZData::DataError::NoDataConnection);
}

// ---- the last complete frame ----

unsigned ZCompletedBufferAccess::GetDataSize() const {
    // Counts the rows of the frame, so that a loop over this mode's GetDataAtIndex is bounded by
    // the same rows it reads.
    Z_READ(GetDataSizeCompletedBuffer(), 0u);
}
ZData::DataError::Enum ZCompletedBufferAccess::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    Z_READ(GetDataAtIndexCompletedBuffer(index, value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZCompletedBufferAccess::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                                   QVector<ZDataValue> &values) const {
    Z_READ(GetDataRangeAtIndexCompletedBuffer(first, count, values), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZCompletedBufferAccess::GetTransformedDataRangeAtIndex(
    unsigned first, unsigned &count, QVector<ZDataValue> &values, const ZData::IRangeTransform &transform) const {
    // The inner read is an argument, so it has finished before the helper's body starts: the
    // helper gets its error code and the vector it filled. The transform therefore works on rows
    // already copied, where the other two modes hand it to the set. Z_READ is not needed, as the
    // inner read loads and tests the pointer itself.
    return ZData::ApplyAfterRead(GetDataRangeAtIndex(first, count, values), values, transform);
}
ZData::DataError::Enum ZCompletedBufferAccess::ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                                    ZData::IRangeScan &scan) const {
    // Holds the copied rows for the length of this call, so the memory used grows with the rows
    // read. The other two modes pass the scan to the set and keep no such vector here.
    QVector<ZDataValue> values;
    return ZData::ScanAfterRead(GetDataRangeAtIndex(first, count, values), count, values, scan);
}
ZData::DataError::Enum ZCompletedBufferAccess::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                       ZDataValue &value) const {
    Z_READ(GetDataByIndependentVarCompletedBuffer(x, index, value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZCompletedBufferAccess::GetCurrentDataValue(ZDataValue &value) const {
    Z_READ(GetCurrentDataValueCompletedBuffer(value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZCompletedBufferAccess::GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const {
    Z_READ(GetIndependentValueAtIndexCompletedBuffer(index, value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZCompletedBufferAccess::GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                                              QVector<ZDataValue> &values) const {
    Z_READ(GetIndependentDataRangeAtIndexCompletedBuffer(first, count, values), ZData::DataError::NoDataConnection);
}

// ---- every row of a replayed run ----

unsigned ZFullReplayDataAccess::GetDataSize() const {
    Z_READ(GetDataSizeFullAccess(), 0u);
}
ZData::DataError::Enum ZFullReplayDataAccess::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    Z_READ(GetDataAtIndexFullAccess(index, value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZFullReplayDataAccess::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                                  QVector<ZDataValue> &values) const {
    Z_READ(GetDataRangeAtIndexFullAccess(first, count, values), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZFullReplayDataAccess::GetTransformedDataRangeAtIndex(
    unsigned first, unsigned &count, QVector<ZDataValue> &values, const ZData::IRangeTransform &transform) const {
    // The true lifts the replay limit; apart from it the call is the one mode 0 makes.
    Z_READ(_GetDataRangeAtIndex(first, count, values, true, transform), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZFullReplayDataAccess::ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                                   ZData::IRangeScan &scan) const {
    Z_READ(_ScanDataRangeAtIndex(first, count, scan, true), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZFullReplayDataAccess::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                      ZDataValue &value) const {
    Z_READ(GetDataByIndependentVarFullAccess(x, index, value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZFullReplayDataAccess::GetCurrentDataValue(ZDataValue &value) const {
    // Goes through the set's flagged form, not a method ending in FullAccess; true again means
    // that the replay position does not limit the read.
    Z_READ(_GetCurrentDataValue(value, true), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZFullReplayDataAccess::GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const {
    Z_READ(GetIndependentValueAtIndexFullAccess(index, value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZFullReplayDataAccess::GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                                             QVector<ZDataValue> &values) const {
    Z_READ(GetIndependentDataRangeAtIndexFullAccess(first, count, values), ZData::DataError::NoDataConnection);
}
unsigned ZFullReplayDataAccess::GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above,
                                                                  bool inRange) const {
    // The row found may lie past the replay position, so use it with this class's own reads. If
    // the ordinary size is 40 and the full size 100, an answer of 70 suits GetDataAtIndex here but
    // is out of range in mode 0.
    Z_READ(_GetIndexOfNearestIndependentValue(x, above, inRange, true), NoIndex);
}
unsigned ZFullReplayDataAccess::GetIndexOfIndependentData(const ZDataValue &x) const {
    Z_READ(_GetIndexOfIndependentData(x, true), NoIndex);
}

#undef Z_READ
