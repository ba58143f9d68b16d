/*
 * Represents regularly spaced values as a grid, where value i is the start plus i times the
 * interval, so only the start, the interval and the count are kept. Attributes of single values,
 * such as preview or exclusion, live apart in mExceptions under the same indexes, and reads lay
 * them over the computed numbers. An edit must therefore keep the count, the start and the
 * attribute indexes in step. The number of an added value matters only when it sets the start;
 * later ones contribute just their attributes. Lookups invert the grid formula within the
 * tolerance mEpsilon. A usable interval has to be set before values can be added.
 */
#include "data/storage/ZIntervalCache.h"

#include "data/core/ZStringValue.h"
#include "data/storage/ZDataCache.h"

#include "base/numeric/ZDoubleHelper.h"
#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cmath>

using namespace ZData::DataError;

namespace {

// The low byte of raw-data flags, which AddRawDataRange strips before storing attributes: 0x105
// leaves 0x100.
constexpr quint32 sKindMask = 0xFF;

} // namespace

ZIntervalCache::ZIntervalCache() = default;

// The tolerance is set even when the interval is refused; the interval and its digits then keep
// their initial values.
ZIntervalCache::ZIntervalCache(double interval)
    : mEpsilon(ZData::MaxMeasurementResolution / 10.0) {
    if (!IsUsableInterval(interval)) {
        qDebug() << "ZIntervalCache::ZIntervalCache: refused interval" << interval;
        return;
    }
    mInterval = interval;
    mSignificantDigits = ZDoubleHelper::GetNumberOfSignificantDigits(interval);
}

ZIntervalCache::~ZIntervalCache() = default;

// Zero is excluded because the lookups divide by the interval. A negative interval is accepted and
// gives a descending grid.
bool ZIntervalCache::IsUsableInterval(double interval) {
    return std::isfinite(interval) && interval != 0.0;
}

int ZIntervalCache::GetStorageType() const {
    return ZData::StorageType::IntervalCache;
}

bool ZIntervalCache::SetInterval(double interval) {
    if (!IsUsableInterval(interval)) {
        qDebug() << "ZIntervalCache::SetInterval: refused interval" << interval;
        return false;
    }
    // Clearing follows the check, so a refused interval leaves the data untouched. An accepted one
    // drops all values, since they would otherwise take new numbers.
    ClearCache();
    mInterval = interval;
    mSignificantDigits = ZDoubleHelper::GetNumberOfSignificantDigits(interval);
    return true;
}

double ZIntervalCache::GetStartNumber() const {
    return mStartValue.IsEmpty() ? 0.0 : ZData::RealNumber(mStartValue);
}

// Multiplying from the start, instead of adding step by step, keeps rounding errors from piling
// up. Start 2 and interval 0.5 give 4.0 at index 4.
double ZIntervalCache::GetGridValue(quint64 index) const {
    return GetStartNumber() + static_cast<double>(index) * mInterval;
}

// Only the number of a start counts, and it must survive saving and opening: an empty value
// starts the grid at 0, as it reads, and a start that is not finite carries no grid.
bool ZIntervalCache::SetStart(const ZDataValue &value) {
    const double number = value.IsEmpty() ? 0.0 : ZData::RealNumber(value);
    if (!std::isfinite(number)) {
        qDebug() << "ZIntervalCache: refused start value" << number;
        return false;
    }
    // Rebuilt from the bare number, so the start carries no attributes; callers store those in
    // mExceptions under the value's index.
    mStartValue = ZDataValue(number);
    return true;
}

// The interval, its digits and the tolerance survive, so the cache can be filled again at once.
void ZIntervalCache::ClearCache() {
    mCount = 0;
    mStartValue.SetEmpty();
    mExceptions.Clear();
}

// Shrinking drops the attributes of the indexes that go, so that they cannot return with a regrowth.
ZData::DataError::Enum ZIntervalCache::ChangeCount(quint64 count) {
    if (count > sMaxCount)
        return InvalidValue;
    // Runs while mCount still holds the old size: going from 10 to 6 drops the attributes of 6 to
    // 9.
    if (count < mCount && !mExceptions.IsEmpty())
        mExceptions.DeleteDataAttributeRange(static_cast<unsigned>(count), mCount - 1);
    mCount = static_cast<quint32>(count);
    return NoError;
}

void ZIntervalCache::SetDataSize(unsigned size) {
    // Clipping first means ChangeCount cannot refuse the size, so its result needs no check.
    ChangeCount(std::min(size, sMaxCount));
}

unsigned ZIntervalCache::GetNonPreviewDataSize() const {
    // Signed 64-bit arithmetic lets a preview count larger than mCount come out negative and be
    // reported as 0 instead of wrapping.
    const qint64 kept = static_cast<qint64>(mCount) - mExceptions.GetPreviewCount();
    return kept > 0 ? static_cast<unsigned>(kept) : 0;
}

// ---- grid ----

unsigned ZIntervalCache::GetIndexFromData(const ZDataValue &value) const {
    const double d = ZData::RealNumber(value) - GetStartNumber();
    // The tolerance pushes the distance away from zero before truncation. With start 0 and
    // interval 0.1, 0.3 / 0.1 is 2.9999999999999996 in doubles and would truncate to 2; the push
    // makes it 3.
    const double q = (d + std::copysign(mEpsilon, d)) / mInterval;
    // Values between grid points also get an index, that of the point before them, so callers
    // needing an exact match must compare with GetGridValue. The result is not limited by mCount.
    if (ZDoubleHelper::IsValid(q) && ZDoubleHelper::Compare(q, 0.0, ZData::MaxMeasurementEpsilon) >= 0 &&
        ZDoubleHelper::Compare(q, 4294967294.0, ZData::MaxMeasurementEpsilon) <= 0)
        return static_cast<unsigned>(std::max(0.0, std::trunc(q)));
    return sNoIndex;
}

// Tells whether a value sits on a grid point, by going to the index and back. With start 0 and
// interval 0.5, 1.2 gives index 2 and grid value 1.0, so it is refused. Any value passes while
// there is no start, and so does one without an index; the lookups still answer sNoIndex for the
// latter.
bool ZIntervalCache::IsValidValue(const ZDataValue &value) const {
    if (mStartValue.IsEmpty())
        return true;
    const unsigned index = GetIndexFromData(value);
    if (index == sNoIndex)
        return true;
    return ZDoubleHelper::Compare(GetGridValue(index), ZData::RealNumber(value), mEpsilon) == 0;
}

unsigned ZIntervalCache::GetIndexOfData(const ZDataValue &value) const {
    if (!IsValidValue(value))
        return sNoIndex;
    const unsigned index = GetIndexFromData(value);
    return index < mCount ? index : sNoIndex;
}

// May return an index past the last value, which suits asking where a value would lie;
// GetIndexOfData limits the answer to existing ones.
unsigned ZIntervalCache::GetIndexOfAnyData(const ZDataValue &value) const {
    return IsValidValue(value) ? GetIndexFromData(value) : sNoIndex;
}

unsigned ZIntervalCache::GetNearestIndexOfAnyData(const ZDataValue &value, bool above, bool inRange) const {
    unsigned index = GetIndexFromData(value);
    // With start 0 and interval 0.5, 1.2 gives 2, or 3 when above is set. The sNoIndex test keeps
    // the increment off the marker.
    if (index != sNoIndex && above &&
        ZDoubleHelper::Compare(GetGridValue(index), ZData::RealNumber(value), mEpsilon) != 0)
        ++index;
    if (inRange && index >= mCount)
        return sNoIndex;
    return index;
}

// Gives the index of an existing value, or the place where a missing one would go. For the values
// 2, 3, 4, number 3 is found at 1, number 6 is not found and goes to 3, and number 1 is not found
// and goes to 0. An empty cache answers 0.
unsigned ZIntervalCache::FindIndexForValue(const ZDataValue &value, bool &found) const {
    const double number = ZData::RealNumber(value);
    // The grid of multiples counts from 0, not from the start.
    const double multiple = std::round(number / mInterval) * mInterval;
    if (ZDoubleHelper::Compare(multiple, number, mEpsilon) != 0)
        return sNoIndex;
    if (mCount != 0 && ZDoubleHelper::Compare(number, GetStartNumber(), mEpsilon) >= 0) {
        if (ZDoubleHelper::Compare(number, GetGridValue(mCount - 1), mEpsilon) < 1) {
            found = true;
            return GetIndexFromData(value);
        }
        found = false;
        return mCount;
    }
    found = false;
    return 0;
}

// ---- reads ----

ZData::DataError::Enum ZIntervalCache::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    value.SetEmpty();
    if (index >= mCount)
        return InvalidIndex;
    value = ZDataValue(GetGridValue(index));
    // The grid yields a bare number; flags such as exclusion come only from here.
    mExceptions.ApplyAttributes(index, value);
    return NoError;
}

ZData::DataError::Enum ZIntervalCache::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    return GetNumberAtIndexAsText(index, value);
}

ZData::DataError::Enum ZIntervalCache::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                           QVector<ZDataValue> &values) const {
    if (first >= mCount)
        return InvalidIndex;
    count = std::min({count, mCount - first, sMaxRangeCount});
    values.resize(static_cast<int>(count));
    // The start is read once for the loop. The formula has to match GetGridValue, or single and
    // range reads would disagree.
    const double start = GetStartNumber();
    for (unsigned i = 0; i < count; ++i)
        values[static_cast<int>(i)] = ZDataValue(start + static_cast<double>(first + i) * mInterval);
    mExceptions.ApplyAttributes(first, values);
    return NoError;
}

// ---- edits ----

ZData::DataError::Enum ZIntervalCache::AddData(const ZDataValue &value) {
    if (!IsUsableInterval(mInterval))
        return InvalidValue;
    if (mCount >= sMaxCount)
        return StorageBufferOverflow;
    // Only the first value positions the grid. Its start is checked before any attribute is
    // stored, so a refused value adds no row.
    if (mCount == 0 && !SetStart(value))
        return InvalidValue;
    // mCount is still the old count here, which is the index of the new value; incrementing first
    // would put the attributes one row too far.
    mExceptions.StoreAttributes(mCount, value);
    ++mCount;
    return NoError;
}

ZData::DataError::Enum ZIntervalCache::AddDataRange(const QVector<ZDataValue> &values) {
    if (values.isEmpty())
        return NoError;
    if (!IsUsableInterval(mInterval))
        return InvalidValue;
    // Summed in 64 bits, so a large range cannot wrap past the limit.
    if (static_cast<quint64>(mCount) + static_cast<quint64>(values.size()) > sMaxCount)
        return StorageBufferOverflow;
    if (mCount == 0 && !SetStart(values.constFirst()))
        return InvalidValue;
    mExceptions.StoreAttributes(mCount, values);
    mCount += static_cast<quint32>(values.size());
    return NoError;
}

ZData::DataError::Enum ZIntervalCache::AddRawDataRange(const double *begin, const double *end, int count,
                                                       int step, unsigned flags) {
    unsigned n = 0;
    if (!CountRawValues("ZIntervalCache::AddRawDataRange", begin, end, count, step, n))
        return InvalidValue;
    if (!IsUsableInterval(mInterval))
        return InvalidValue;
    // Must precede the read of *begin below, which needs at least one value.
    if (n == 0)
        return NoError;
    if (static_cast<quint64>(mCount) + n > sMaxCount)
        return StorageBufferOverflow;
    if (mCount == 0 && !SetStart(ZDataValue(*begin)))
        return InvalidValue;
    const unsigned attributes = flags & ~sKindMask;
    // The range is inclusive: with 5 rows and 3 new values it covers 5 to 7. The count grows only
    // after this succeeds, so a failed store adds no rows.
    if (attributes != 0 && !mExceptions.StoreAttributes(mCount, mCount + n - 1, attributes))
        return StorageBufferOverflow;
    mCount += n;
    return NoError;
}

ZData::DataError::Enum ZIntervalCache::InsertDataAtIndex(unsigned index, const ZDataValue &value) {
    if (!IsUsableInterval(mInterval))
        return InvalidValue;
    // An index past the end extends the grid up to it; the rows between simply read their grid
    // numbers.
    const quint64 count = static_cast<quint64>(std::max(mCount, index)) + 1;
    if (count > sMaxCount)
        return StorageBufferOverflow;
    // Inserting at 0 moves the whole grid to the new start. At other positions in a filled cache
    // the value's number is ignored.
    if ((index == 0 || mCount == 0) && !SetStart(value))
        return InvalidValue;
    // The existing attributes are shifted before the new value's are stored, so that the new ones
    // stay at index.
    mExceptions.AdjustIndexesForDataCacheInsertion(index, 1);
    mExceptions.StoreAttributes(index, value);
    mCount = static_cast<quint32>(count);
    return NoError;
}

ZData::DataError::Enum ZIntervalCache::ModifyDataAtIndex(unsigned index, const ZDataValue &value) {
    if (index >= mCount)
        return InvalidIndex;
    // Changing the first value shifts every number in the grid, as all are computed from the
    // start. Elsewhere only the attributes change.
    if (index == 0 && !SetStart(value))
        return InvalidValue;
    mExceptions.StoreAttributes(index, value);
    return NoError;
}

ZData::DataError::Enum ZIntervalCache::ModifyDataRangeAtIndex(unsigned index,
                                                              const QVector<ZDataValue> &values) {
    if (values.isEmpty())
        return NoError;
    if (!IsUsableInterval(mInterval))
        return InvalidValue;
    const quint64 end = static_cast<quint64>(index) + static_cast<quint64>(values.size());
    if (end > sMaxCount)
        return StorageBufferOverflow;
    if (index == 0 && !SetStart(values.constFirst()))
        return InvalidValue;
    // A range may run past the end: with 5 rows, 3 values at index 4 give 7 rows. The maximum
    // prevents shrinking.
    mCount = static_cast<quint32>(std::max<quint64>(mCount, end));
    mExceptions.StoreAttributes(index, values);
    return NoError;
}

ZData::DataError::Enum ZIntervalCache::SetIntervalEndValue(const ZDataValue &value, bool asPreview) {
    if (!IsUsableInterval(mInterval))
        return InvalidValue;
    // Without a comparable start the grid begins at 0, so the end value alone can define the size.
    if (!mStartValue.IsComparable())
        mStartValue = ZDataValue(0.0);
    const double number = ZData::RealNumber(value);
    const double start = mStartValue.GetNumber();
    if (ZDoubleHelper::Compare(number, start, mEpsilon) < 0)
        return InvalidValue;
    // Adding 0.5 before truncating picks the nearest grid point. Start 0, interval 0.5 and end 2.3
    // give 4.6 + 0.5 = 5.1, so last is 5, the count 6 and the actual end 2.5.
    const double last = std::trunc((number - start) / mInterval + 0.5);
    // Checked before the cast to an integer, which is undefined for NaN or out-of-range numbers.
    // An end above the start with a negative interval fails here too, as last turns negative.
    if (!std::isfinite(last) || last < 0.0 || last >= static_cast<double>(sMaxCount)) {
        qDebug() << "ZIntervalCache::SetIntervalEndValue: end value off the grid" << number;
        return InvalidValue;
    }
    const quint32 count = static_cast<quint32>(last) + 1;
    // Only rows being added become preview: growing from 3 to 6 marks 3 to 5. This needs the old
    // mCount, so it comes before ChangeCount.
    if (asPreview && count > mCount &&
        !mExceptions.StoreAttributes(mCount, count - 1, ZData::DataValueAttribute::Preview))
        return StorageBufferOverflow;
    return ChangeCount(count);
}

// The offset becomes the start itself and is not added to the old one, which matches
// GetOffsetValue returning the start.
void ZIntervalCache::OffsetValues(double offset) {
    if (mCount != 0)
        SetStart(ZDataValue(offset));
}

double ZIntervalCache::GetOffsetValue() const {
    return mStartValue.IsComparable() ? mStartValue.GetNumber() : 0.0;
}

ZData::DataError::Enum ZIntervalCache::DeleteDataAtIndex(unsigned index) {
    if (index >= mCount)
        return InvalidIndex;
    if (index == 0) {
        // Removing the first value moves the start up one interval, so the others keep their
        // numbers; removing the only value leaves no start, and the next one added sets it.
        if (mCount == 1)
            mStartValue.SetEmpty();
        else
            mStartValue = mStartValue + mInterval;
    }
    --mCount;
    mExceptions.DeleteDataAttributeRange(index, index);
    return NoError;
}

ZData::DataError::Enum ZIntervalCache::DeleteDataRange(unsigned first, unsigned last) {
    if (last < first || first >= mCount)
        return InvalidIndex;
    // Values can only be removed at the start or the end of a regular grid.
    if (first != 0 && last < mCount - 1)
        return InvalidOperation;
    // With 10 values, deleting 7 to 20 removes 9 - 7 + 1 = 3. Computed before mCount changes.
    const unsigned removed = std::min(last, mCount - 1) - first + 1;
    mCount -= removed;
    if (mCount == 0)
        mStartValue.SetEmpty();
    else if (first == 0)
        mStartValue = ZDataValue(GetStartNumber() + static_cast<double>(removed) * mInterval);
    if (!mExceptions.IsEmpty())
        mExceptions.DeleteDataAttributeRange(first, last);
    return NoError;
}

// ---- exclusion and preview ----

ZData::DataError::Enum ZIntervalCache::ExcludeDataRange(unsigned first, unsigned count,
                                                        QVector<IncludeExcludeRecoveryRec> &recovery) {
    unsigned last = 0;
    if (!GetLastIndexOfRange(first, count, mCount, last))
        return InvalidIndex;
    // Excluding may need room for new attribute entries and can fail; including has no such result
    // to report.
    return mExceptions.Exclude(first, last, recovery) ? NoError : StorageBufferOverflow;
}

ZData::DataError::Enum ZIntervalCache::IncludeDataRange(unsigned first, unsigned count,
                                                        QVector<IncludeExcludeRecoveryRec> &recovery) {
    unsigned last = 0;
    if (!GetLastIndexOfRange(first, count, mCount, last))
        return InvalidIndex;
    mExceptions.Include(first, last, recovery);
    return NoError;
}

bool ZIntervalCache::HasExcludedData() const {
    return mExceptions.HasExcludedValue(0, mCount - 1);
}

bool ZIntervalCache::HasExcludedDataInRange(unsigned first, unsigned last) const {
    return mExceptions.HasExcludedValue(first, last);
}

bool ZIntervalCache::HasNonExcludedDataInRange(unsigned first, unsigned last) const {
    return mExceptions.HasNonExcludedValue(first, last);
}

// Only the preview marks go; the values stay and count as kept from then on. The affected range is
// handed back through first and last.
void ZIntervalCache::ConvertAllPreviewDataToKeptData(unsigned &first, unsigned &last) {
    mExceptions.RemoveAllPreviewAttributes(first, last);
}

void ZIntervalCache::DeleteAllPreviewData(unsigned &first, unsigned &last) {
    mExceptions.RemoveAllPreviewAttributes(first, last);
    DeleteDataRange(first, last);
}

// ---- copies ----

std::unique_ptr<IDataStorage> ZIntervalCache::Clone() const {
    // The copy starts from defaults, so a field added to the class must be copied here as well.
    auto copy = std::make_unique<ZIntervalCache>();
    copy->mStartValue = mStartValue;
    copy->mInterval = mInterval;
    copy->mCount = mCount;
    copy->mSignificantDigits = mSignificantDigits;
    copy->mEpsilon = mEpsilon;
    copy->mExceptions = mExceptions;
    return copy;
}

// Writes the computed grid out as individual values with their attributes, and returns null when
// the target cannot take them all, so callers must check the result.
std::unique_ptr<ZDataCache> ZIntervalCache::ToDataCache() const {
    auto cache = std::make_unique<ZDataCache>(false);
    // Reserves ten records beyond the count, capped by the initial limit; the sum is 64-bit so
    // that it cannot wrap.
    cache->Initialize(static_cast<unsigned>(
        std::min<quint64>(static_cast<quint64>(mCount) + 10, ZStorageCacheBase::sMaxInitialRecords)));
    cache->SetEpsilon(mEpsilon);
    // Chunks bound the temporary memory: 150000 values go as 65536, 65536 and 18928. The loop
    // advances by chunk, not by the count returned, so chunk must not exceed sMaxRangeCount.
    constexpr unsigned chunk = 65536;
    QVector<ZDataValue> values;
    for (unsigned first = 0; first < mCount; first += std::min(chunk, mCount - first)) {
        unsigned count = std::min(chunk, mCount - first);
        GetDataRangeAtIndex(first, count, values);
        if (cache->AddDataRange(values) != NoError) {
            qDebug() << "ZIntervalCache::ToDataCache: no room for" << mCount << "values";
            return nullptr;
        }
    }
    return cache;
}

// ---- XML ----

void ZIntervalCache::Save(QDomElement &element) {
    element.setAttribute(QStringLiteral("CacheDataCount"), QString::number(mCount));
    // An empty start is written as 0; Open empties it again when the count is 0.
    DomUtils::WriteDouble(element, QStringLiteral("IntervalCacheStartValue"), GetStartNumber());
    DomUtils::WriteDouble(element, QStringLiteral("IntervalCacheInterval"), mInterval);
    element.setAttribute(QStringLiteral("CacheNumSigDigits"), mSignificantDigits);
    DomUtils::WriteDouble(element, QStringLiteral("CacheEpsilon"), mEpsilon);
    mExceptions.SaveAsChildOf(element);
}

void ZIntervalCache::Open(QDomElement &element) {
    const char *caller = "ZIntervalCache::Open";
    // Held in a local until the interval has been checked, as a count means nothing without a
    // usable grid.
    quint32 count = ReadCountAttribute(element, QStringLiteral("CacheDataCount"), caller);
    mStartValue =
        ZDataValue(ReadNumberAttribute(element, QStringLiteral("IntervalCacheStartValue"), 0.0, caller));
    mInterval = ReadNumberAttribute(element, QStringLiteral("IntervalCacheInterval"), 0.0, caller);
    mSignificantDigits = element.attribute(QStringLiteral("CacheNumSigDigits"), QStringLiteral("0")).toInt();
    // Passes the same default tolerance that the constructor with an interval uses.
    mEpsilon = ReadEpsilonAttribute(element, ZData::MaxMeasurementResolution / 10.0, caller);
    mExceptions.OpenChildOf(element);
    if (!IsUsableInterval(mInterval)) {
        qDebug() << "ZIntervalCache::Open: refused interval"
                 << element.attribute(QStringLiteral("IntervalCacheInterval"));
        // Interval 0 makes later additions fail with InvalidValue until SetInterval supplies a
        // usable one. The zero count also lets the last step drop the attributes just read.
        mInterval = 0.0;
        count = 0;
    }
    mCount = std::min(count, sMaxCount);
    if (mCount == 0)
        mStartValue.SetEmpty();
    // Attributes of indexes the storage does not hold describe nothing.
    if (!mExceptions.IsEmpty() && mExceptions.GetHighestIndex() >= mCount)
        mExceptions.DeleteDataAttributeRange(mCount, mExceptions.GetHighestIndex());
}
