/*
 * Presents one value as a series of a single row whose x is 0.0 and whose y is read from the
 * source on demand, so no copy of it is kept here. The number reads end in ReadValue, and the
 * string reads convert what the number reads return. Edits end in WriteValue, which checks row,
 * source and value before handing the value on. A change travels the other way: the source's event
 * calls OnDataValueChanged, which tells the listeners downstream. mSource and mInterface are set
 * in the constructor and cleared together, after which reading the value reports NoDataConnection.
 */
#include "data/bundles/ZConstantDataAdapter.h"

#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/ZSingleValueDataSource.h"

#include "base/events/ZTwoArgDelegate.h"

#include <cmath>

namespace {

using DeletedDelegate = ZTwoArgDelegate<ZConstantDataAdapter, ZConstantDataAdapter, ZData::IDataSource &,
                                        ZData::ZDataSourceDeletedEventArgs &>;
using ValueDelegate = ZTwoArgDelegate<ZConstantDataAdapter, ZConstantDataAdapter, ZData::ISingleValueDataSource &,
                                      ZData::ZSingleValueChangedEventArgs &>;

} // namespace

// Rank 0 is the lowest an unsigned rank can be. AddUpstreamAdapter refuses an adapter whose rank
// is not below its own, so it can place nothing above the constant.
ZConstantDataAdapter::ZConstantDataAdapter(ZSingleValueDataSource *source)
    : ZDataAdapter(0)
    , mSource(source) {
    // A null source is accepted: there are then no events to hook, and ReadValue answers
    // NoDataConnection.
    mInterface = source ? source->GetSingleValueInterface() : nullptr;
    if (mInterface) {
        mInterface->SourceDeletedEvent.AddDelegate(DeletedDelegate(this, &ZConstantDataAdapter::OnDataSourceDeleted));
        mInterface->DataValueChangedEvent.AddDelegate(ValueDelegate(this, &ZConstantDataAdapter::OnDataValueChanged));
    }
}

ZConstantDataAdapter::~ZConstantDataAdapter() {
    // The source's events hold delegates bound to this object, so they must be removed before it
    // goes.
    DisconnectFromDataSource();
}

void ZConstantDataAdapter::DisconnectFromDataSource() {
    if (mInterface) {
        // The delegates are built anew from the same object and methods as in the constructor,
        // since that pair is what tells them apart. A handler changed there must be changed here
        // too.
        mInterface->SourceDeletedEvent.RemoveDelegate(DeletedDelegate(this, &ZConstantDataAdapter::OnDataSourceDeleted));
        mInterface->DataValueChangedEvent.RemoveDelegate(
            ValueDelegate(this, &ZConstantDataAdapter::OnDataValueChanged));
    }
    // With both cleared, a second call, such as the destructor's after OnDataSourceDeleted, has
    // nothing left to remove.
    mInterface = nullptr;
    mSource = nullptr;
}

void ZConstantDataAdapter::OnDataSourceDeleted(ZData::IDataSource &, ZData::ZDataSourceDeletedEventArgs &) {
    DisconnectFromDataSource();
}

void ZConstantDataAdapter::OnDataValueChanged(ZData::ISingleValueDataSource &, ZData::ZSingleValueChangedEventArgs &) {
    // The source's event names no row, so the range is made up here: from 0 to 0, the one row
    // there is.
    ZData::ZDataChangedEventArgs args(0, 0, ZData::DataValueChangeAction::Modified);
    RaiseDataValuesChanged(args);
}

ZData::DataError::Enum ZConstantDataAdapter::ReadValue(ZDataValue &value) const {
    // The value is left as it came when there is no source; callers that want it empty clear it
    // first.
    if (!mSource)
        return ZData::DataError::NoDataConnection;
    mSource->GetDataValue(value);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZConstantDataAdapter::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    // Emptied before the row is checked, so that a refused index does not leave the caller's old
    // value looking like a result.
    value.SetEmpty();
    if (index != 0)
        return ZData::DataError::InvalidIndex;
    return ReadValue(value);
}

ZData::DataError::Enum ZConstantDataAdapter::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    value.SetEmpty();
    // Read as a number first, which picks the other overload with its checks; the text stays empty
    // unless that read succeeds.
    ZDataValue number;
    const ZData::DataError::Enum result = GetDataAtIndex(index, number);
    if (result == ZData::DataError::NoError)
        value = ZStringValue(number);
    return result;
}

ZData::DataError::Enum ZConstantDataAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                                 QVector<ZDataValue> &values) const {
    if (first != 0) {
        count = 0;
        values.clear();
        return ZData::DataError::InvalidIndex;
    }
    // The count asked for is not looked at: a request for 50 rows from row 0 comes back with count
    // 1 and one value.
    count = 1;
    values.resize(1);
    return ReadValue(values[0]);
}

ZData::DataError::Enum ZConstantDataAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                     ZDataValue &value) const {
    value.SetEmpty();
    // Only the x of row 0 finds the value; there is no nearest match. On a refusal index keeps
    // what the caller had in it.
    if (!(x == ZDataValue(0.0)))
        return ZData::DataError::InvalidIndex;
    index = 0;
    return ReadValue(value);
}

ZData::DataError::Enum ZConstantDataAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                     ZStringValue &value) const {
    value.SetEmpty();
    ZDataValue number;
    const ZData::DataError::Enum result = GetDataByIndependentVar(x, index, number);
    if (result == ZData::DataError::NoError)
        value = ZStringValue(number);
    return result;
}

ZData::DataError::Enum ZConstantDataAdapter::GetCurrentDataValue(ZDataValue &value) const {
    return GetDataAtIndex(0, value);
}

ZData::DataError::Enum ZConstantDataAdapter::GetCurrentDataValue(ZStringValue &value) const {
    return GetDataAtIndex(0, value);
}

ZData::DataError::Enum ZConstantDataAdapter::GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const {
    value.SetEmpty();
    if (index != 0)
        return ZData::DataError::InvalidIndex;
    // Must stay the same x that GetDataByIndependentVar compares with, or a row's own x would no
    // longer find it. The source is not needed for it.
    value = ZDataValue(0.0);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZConstantDataAdapter::GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                                            QVector<ZDataValue> &values) const {
    values.clear();
    if (first != 0) {
        count = 0;
        return ZData::DataError::InvalidIndex;
    }
    count = 1;
    values.append(ZDataValue(0.0));
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZConstantDataAdapter::WriteValue(unsigned index, const ZDataValue &value) {
    if (index != 0)
        return ZData::DataError::DataIsReadOnly;
    // Checked before IsUserDefined, which would otherwise be called through a null pointer.
    if (!mSource)
        return ZData::DataError::NoDataConnection;
    if (!mSource->IsUserDefined())
        return ZData::DataError::InvalidIndex;
    // The source ignores what is no usable number; the caller learns why.
    if (value.IsEmpty() || value.IsImaginary() || std::isnan(value.GetNumber()) || value.GetFlags() > 0x0FFFFFFFu)
        return ZData::DataError::InvalidValue;
    // Reached only by a real number whose flags fit in the low 28 bits: 0x0FFFFFFF passes,
    // 0x10000000 is refused. No change is raised here; downstream hears of one through the
    // source's own event.
    mSource->SetDataValue(value);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZConstantDataAdapter::ModifyDataAtIndex(unsigned index, const ZDataValue &, const ZDataValue &y) {
    return WriteValue(index, y);
}

ZData::DataError::Enum ZConstantDataAdapter::ModifyDataAtIndex(unsigned index, const ZDataValue &,
                                                               const ZStringValue &y) {
    // WriteValue makes the same check, but here it spares converting the text for a row that
    // cannot be written.
    if (index != 0)
        return ZData::DataError::DataIsReadOnly;
    return WriteValue(index, ZDataValue(y));
}

ZAdapterToken ZConstantDataAdapter::GetAdapterToken() const {
    return ZAdapterToken(ZData::AdapterTokenAction::None, GetAdapterType(), static_cast<int>(GetRank()));
}
