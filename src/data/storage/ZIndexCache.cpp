/*
 * Serves a column whose values equal their own positions, so reads compute a value from its index
 * and lookups turn a number back into an index. Edits store no numbers; they only change how many
 * rows exist. Additions, insertions and range changes pass through one bounds check that refuses a
 * count above the limit and leaves the old one in place. Deleting shortens the column at its end,
 * because the remaining rows are numbered from 0 again. The count is the whole state that is saved
 * and opened.
 */
#include "data/storage/ZIndexCache.h"

#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"

#include <QDomElement>

#include <algorithm>
#include <cmath>

using namespace ZData::DataError;

namespace {

// The row number a value names exactly; false for imaginary, fractional or negative values, and
// for empty ones unless they count by their number.
bool ExactIndex(const ZDataValue &value, quint64 &index, bool emptyCounts) {
    if ((value.IsEmpty() && !emptyCounts) || value.IsImaginary())
        return false;
    const double number = value.GetNumber();
    // Finiteness and range are tested before the cast below, since converting NaN or an
    // out-of-range double to an integer is undefined. 7.0 passes as 7, while 7.5 and -1 are
    // refused.
    if (!std::isfinite(number) || number < 0.0 || number >= 4294967295.0 || std::trunc(number) != number)
        return false;
    index = static_cast<quint64>(number);
    return true;
}

bool IsInteger(const ZDataValue &value) {
    if (value.IsImaginary())
        return false;
    const double number = value.GetNumber();
    return std::isfinite(number) && std::trunc(number) == number;
}

} // namespace

ZIndexCache::~ZIndexCache() = default;

int ZIndexCache::GetStorageType() const {
    return ZData::StorageType::IndexCache;
}

std::unique_ptr<IDataStorage> ZIndexCache::Clone() const {
    auto copy = std::make_unique<ZIndexCache>();
    copy->mCount = mCount;
    return copy;
}

// Callers add in 64 bits before calling, so a sum past 32 bits arrives here intact and is refused
// instead of wrapping to a small count.
ZData::DataError::Enum ZIndexCache::Grow(quint64 count) {
    if (count > sMaxCount)
        return StorageBufferOverflow;
    mCount = static_cast<quint32>(count);
    return NoError;
}

ZData::DataError::Enum ZIndexCache::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    // Emptied first, so a failed read does not leave the caller's previous value in place.
    value.SetEmpty();
    if (index >= mCount)
        return InvalidIndex;
    value = ZDataValue(static_cast<double>(index));
    return NoError;
}

ZData::DataError::Enum ZIndexCache::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    return GetNumberAtIndexAsText(index, value);
}

ZData::DataError::Enum ZIndexCache::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                        QVector<ZDataValue> &values) const {
    if (first >= mCount)
        return InvalidIndex;
    // On return count holds the number delivered. With 10 rows, first 7 and count 5 it becomes 3
    // and the values are 7, 8, 9. The check above keeps mCount - first from wrapping.
    count = std::min({count, mCount - first, sMaxRangeCount});
    values.resize(static_cast<int>(count));
    for (unsigned i = 0; i < count; ++i)
        values[static_cast<int>(i)] = ZDataValue(static_cast<double>(first + i));
    return NoError;
}

unsigned ZIndexCache::GetIndexOfData(const ZDataValue &value) const {
    quint64 index = 0;
    return ExactIndex(value, index, false) && index < mCount ? static_cast<unsigned>(index) : sNoIndex;
}

// Unlike GetIndexOfData, this does not compare with mCount, so the result may lie past the last
// row, and an empty value is looked up by its number.
unsigned ZIndexCache::GetIndexOfAnyData(const ZDataValue &value) const {
    quint64 index = 0;
    return ExactIndex(value, index, true) ? static_cast<unsigned>(index) : sNoIndex;
}

unsigned ZIndexCache::GetNearestIndexOfAnyData(const ZDataValue &value, bool above, bool inRange) const {
    const double number = value.IsImaginary() ? 0.0 : value.GetNumber();
    // Numbers outside the signed 32-bit range name no row.
    if (!std::isfinite(number) || number <= -2147483649.0 || number >= 2147483648.0)
        return sNoIndex;
    // The cast drops the fraction and goes through qint32, because converting a negative double
    // straight to unsigned is undefined.
    unsigned index = static_cast<unsigned>(static_cast<qint32>(number));
    // With above set, 2.5 truncates to 2 and moves up to 3, while an exact 4 stays 4.
    if (index != sNoIndex && above && static_cast<double>(static_cast<qint32>(number)) != number)
        ++index;
    if (inRange && index >= mCount)
        return sNoIndex;
    return index;
}

// The value is ignored: the new row's value is its index.
ZData::DataError::Enum ZIndexCache::AddData(const ZDataValue &) {
    return Grow(static_cast<quint64>(mCount) + 1);
}

ZData::DataError::Enum ZIndexCache::AddDataRange(const QVector<ZDataValue> &values) {
    return Grow(static_cast<quint64>(mCount) + static_cast<quint64>(values.size()));
}

ZData::DataError::Enum ZIndexCache::AddRawDataRange(const double *begin, const double *end, int count,
                                                    int step, unsigned) {
    unsigned n = 0;
    if (!CountRawValues("ZIndexCache::AddRawDataRange", begin, end, count, step, n))
        return InvalidValue;
    return Grow(static_cast<quint64>(mCount) + n);
}

ZData::DataError::Enum ZIndexCache::InsertDataAtIndex(unsigned index, const ZDataValue &value) {
    if (!IsInteger(value))
        return InvalidValue;
    // An index past the end extends the column up to it: with 3 rows, inserting at 7 gives 8 rows,
    // and inserting at 1 gives 4.
    return Grow(static_cast<quint64>(std::max(mCount, index)) + 1);
}

// Nothing is stored, since a row's value follows from its index. The call only reports whether the
// value is a whole number and the row exists.
ZData::DataError::Enum ZIndexCache::ModifyDataAtIndex(unsigned index, const ZDataValue &value) {
    if (!IsInteger(value))
        return InvalidValue;
    return index < mCount ? NoError : InvalidIndex;
}

ZData::DataError::Enum ZIndexCache::ModifyDataRangeAtIndex(unsigned index,
                                                           const QVector<ZDataValue> &values) {
    const quint64 end = static_cast<quint64>(index) + static_cast<quint64>(values.size());
    // The maximum keeps a change inside the column from shortening it. With 5 rows, 3 values at
    // index 4 end at 7, so the count becomes 7.
    return Grow(std::max<quint64>(mCount, end));
}

ZData::DataError::Enum ZIndexCache::SetIntervalEndValue(const ZDataValue &value, bool) {
    if (!IsInteger(value) || value.GetNumber() < 0.0 || value.GetNumber() >= static_cast<double>(sMaxCount))
        return InvalidValue;
    // The end value is the last row number, so 9 gives 10 rows. This can also shorten the column.
    // The strict limit above leaves room for the + 1.
    mCount = static_cast<quint32>(value.GetNumber()) + 1;
    return NoError;
}

ZData::DataError::Enum ZIndexCache::DeleteDataAtIndex(unsigned index) {
    if (index >= mCount)
        return InvalidIndex;
    --mCount;
    return NoError;
}

ZData::DataError::Enum ZIndexCache::DeleteDataRange(unsigned first, unsigned last) {
    if (last < first || first >= mCount)
        return InvalidIndex;
    // A last index past the end is clipped: with 10 rows, deleting 7 to 20 removes 9 - 7 + 1 = 3
    // and leaves 7.
    mCount -= std::min(last, mCount - 1) - first + 1;
    return NoError;
}

void ZIndexCache::Save(QDomElement &element) {
    element.setAttribute(QStringLiteral("CacheDataCount"), QString::number(mCount));
}

void ZIndexCache::Open(QDomElement &element) {
    // Documents of an earlier format name the count "DataCacheDataSize".
    QString name = QStringLiteral("CacheDataCount");
    if (!element.hasAttribute(name))
        name = QStringLiteral("DataCacheDataSize");
    mCount = std::min(ReadCountAttribute(element, name, "ZIndexCache::Open"), sMaxCount);
}
