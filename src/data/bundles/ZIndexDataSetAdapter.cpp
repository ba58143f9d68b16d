/*
 * Forwards each read to the index measurement and gives a fixed answer when there is none. The
 * adapter holds no data and caches nothing, so results follow the measurement at the moment of the
 * call.
 */
#include "data/bundles/ZIndexDataSetAdapter.h"

#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/ZIndexMeasurement.h"

ZIndexDataSetAdapter::ZIndexDataSetAdapter(ZIndexMeasurement *measurement)
    : ZDataAdapter(0)
    , mMeasurement(measurement) {}

ZIndexDataSetAdapter::~ZIndexDataSetAdapter() {
    // Only the pointer is dropped; the measurement is not owned and lives on.
    mMeasurement = nullptr;
}

// Expands to the whole body of a forwarding method: the measurement's result, or the second
// argument when the pointer is null. In that case reference arguments such as value, index and
// count stay as the caller passed them, so the returned error must be checked before they are
// used.
#define Z_INDEX(call, none) return mMeasurement ? mMeasurement->call : (none)

ZData::IDataInfo *ZIndexDataSetAdapter::GetDataInfo() {
    Z_INDEX(GetDataInfo(), nullptr);
}
unsigned ZIndexDataSetAdapter::GetDataSize() const {
    Z_INDEX(GetDataSize(), 0u);
}
unsigned ZIndexDataSetAdapter::GetNonPreviewDataSize() const {
    Z_INDEX(GetNonPreviewDataSize(), 0u);
}
ZData::DataError::Enum ZIndexDataSetAdapter::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    Z_INDEX(GetDataAtIndex(index, value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZIndexDataSetAdapter::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    Z_INDEX(GetDataAtIndex(index, value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZIndexDataSetAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                                 QVector<ZDataValue> &values) const {
    Z_INDEX(GetDataRangeAtIndex(first, count, values), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZIndexDataSetAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                     ZDataValue &value) const {
    Z_INDEX(GetDataByIndependentVar(x, index, value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZIndexDataSetAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                     ZStringValue &value) const {
    Z_INDEX(GetDataByIndependentVar(x, index, value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZIndexDataSetAdapter::GetCurrentDataValue(ZDataValue &value) const {
    Z_INDEX(GetCurrentDataValue(value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZIndexDataSetAdapter::GetCurrentDataValue(ZStringValue &value) const {
    Z_INDEX(GetCurrentDataValue(value), ZData::DataError::NoDataConnection);
}
ZData::DataError::Enum ZIndexDataSetAdapter::EvaluateAt(const ZDataValue &x, ZDataValue &y) const {
    Z_INDEX(EvaluateAt(x, y), ZData::DataError::NoDataConnection);
}
// Without a measurement the answer is 0xFFFFFFFF, the largest 32-bit value, which callers must not
// use as a row.
unsigned ZIndexDataSetAdapter::GetIndexOfNearestIndependentValue(const ZDataValue &x, bool above, bool inRange) const {
    Z_INDEX(GetIndexOfNearestIndependentValue(x, above, inRange), 0xFFFFFFFFu);
}

#undef Z_INDEX

// The token is built from the adapter's type and rank alone, with no action, so the measurement
// plays no part in it.
ZAdapterToken ZIndexDataSetAdapter::GetAdapterToken() const {
    return ZAdapterToken(ZData::AdapterTokenAction::None, GetAdapterType(), static_cast<int>(GetRank()));
}

void ZIndexDataSetAdapter::RemoveAdapter() {
    // The neighbour is told to disconnect while the link to it still exists; only then is the link
    // cleared. There is no upstream side to join up, as this adapter ends the chain. Nothing is
    // deleted here.
    if (ZDataAdapter *downstream = GetDownstreamAdapter())
        downstream->DisconnectFromUpstreamAdapter();
    SetDownstreamAdapter(nullptr);
}
