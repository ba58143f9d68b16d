/*
 * Computes the values of a regularly spaced range from its begin, end, increment and step count
 * instead of storing them. Reads turn an index into begin + index x increment, with the last index
 * treated apart because the end bound can replace the grid value there; searches run the same
 * formula backwards through one rounding helper. The constructors or Open settle the parameters,
 * and after that only the epsilon and the exclusion attributes change. Those attributes live in a
 * separate exception list and are laid over the computed values.
 */
#include "data/storage/ZModelRangeCache.h"

#include "data/core/ZDataValue.h"

#include "base/numeric/ZDoubleHelper.h"
#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cmath>

using namespace ZData::DataError;

// The increment stays 0, so there is no grid: index 0 gives begin, and index 1 gives end through
// the end-is-last flag.
ZModelRangeCache::ZModelRangeCache(double begin, double end)
    : mBegin(begin)
    , mEnd(end)
    , mSteps(1)
    , mEndIsLast(true) {}

// Divides the span evenly: 0 to 10 in 4 steps gives an increment of 2.5 and the five values 0,
// 2.5, 5, 7.5 and 10.
ZModelRangeCache::ZModelRangeCache(double begin, double end, unsigned steps)
    : mBegin(begin)
    , mEnd(end) {
    // The limit is applied before the division below, so that the increment matches the step count
    // that is kept.
    if (steps > sMaxSteps) {
        qDebug() << "ZModelRangeCache::ZModelRangeCache: too many steps" << steps;
        steps = sMaxSteps;
    }
    if (steps == 0) {
        mEndIsLast = true; // a range given by its bounds only
        return;
    }
    mIncrement = (end - begin) / steps;
    mSteps = steps;
}

ZModelRangeCache::ZModelRangeCache(double begin, double end, double increment)
    : mBegin(begin)
    , mEnd(end)
    , mSteps(1) {
    // The product is positive only when the increment points from begin towards end, as from 10 to
    // 0 by -2. A zero or NaN increment fails the test as well.
    if ((end - begin) * increment > 0.0) {
        // No step count follows from an infinite end, so the range keeps one step, with begin and
        // end as its two values.
        if (!std::isfinite(end)) {
            mIncrement = increment;
            mEndIsLast = true;
            return;
        }
        const double steps = std::trunc((end - begin) / increment);
        // Tested before the cast, because converting a double that does not fit the integer type
        // is undefined.
        if (std::isfinite(steps) && steps <= static_cast<double>(sMaxSteps)) {
            mIncrement = increment;
            mSteps = static_cast<quint32>(steps);
            // The tolerance follows the precision of the increment: if the helper reports 2
            // digits, the epsilon is 0.001.
            mEpsilon = std::pow(10.0, -(ZDoubleHelper::GetNumberOfSignificantDigits(increment) + 1));
            return;
        }
        // An increment too fine to count its steps is no increment.
        qDebug() << "ZModelRangeCache::ZModelRangeCache: refused increment" << increment << "over" << begin
                 << end;
    }
    // A zero increment leaves just the two bounds, as in the two-value constructor.
    mEndIsLast = increment == 0.0;
}

ZModelRangeCache::~ZModelRangeCache() = default;

int ZModelRangeCache::GetStorageType() const {
    return ZData::StorageType::ModelRangeCache;
}

std::unique_ptr<IDataStorage> ZModelRangeCache::Clone() const {
    // Every parameter, so that the copy holds the same values whichever constructor made this one.
    auto copy = std::make_unique<ZModelRangeCache>();
    copy->mBegin = mBegin;
    copy->mEnd = mEnd;
    copy->mIncrement = mIncrement;
    copy->mSteps = mSteps;
    copy->mEpsilon = mEpsilon;
    copy->mEndIsLast = mEndIsLast;
    copy->mExceptions = mExceptions;
    return copy;
}

void ZModelRangeCache::GetDataAtLastIndex(ZDataValue &value) const {
    double number = mEnd;
    if (!mEndIsLast) {
        const double grid = GridValue(mSteps);
        // From 0 to 10 by 3 there are 3 steps and the grid stops at 9, which is more than the
        // epsilon short of end, so 9 is the last value. In 4 steps the grid reaches 10 and end
        // itself is returned, which keeps rounding of the multiplication out of the last value.
        if (mEnd - grid > mEpsilon)
            number = grid;
    }
    value = ZDataValue(number);
    // The attributes go on last, since the assignment above replaces the whole value.
    mExceptions.ApplyAttributes(mSteps, value);
}

ZData::DataError::Enum ZModelRangeCache::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    value.SetEmpty();
    // An index equal to mSteps is still valid, as there is one value more than there are steps.
    if (index > mSteps)
        return InvalidIndex;
    if (index == mSteps) {
        GetDataAtLastIndex(value);
        return NoError;
    }
    value = ZDataValue(GridValue(index));
    mExceptions.ApplyAttributes(index, value);
    return NoError;
}

ZData::DataError::Enum ZModelRangeCache::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                             QVector<ZDataValue> &values) const {
    if (first > mSteps)
        return InvalidIndex;
    if (first == mSteps) {
        // A read starting at the last index yields at most one value; a count of 0 gives an empty
        // vector and no error.
        count = std::min(count, 1u);
        values.resize(static_cast<int>(count));
        if (count == 1)
            GetDataAtLastIndex(values[0]);
        return NoError;
    }
    // The count is lowered to what is delivered: with 5 values and first = 3, a request for 10
    // becomes 2. Because of the cap on one read, a caller has to check the count and continue from
    // first + count.
    count = static_cast<unsigned>(
        std::min<quint64>({count, static_cast<quint64>(mSteps) + 1 - first, sMaxRangeCount}));
    values.resize(static_cast<int>(count));
    for (unsigned i = 0; i < count; ++i)
        values[static_cast<int>(i)] = ZDataValue(GridValue(static_cast<quint64>(first) + i));
    if (count > 0 && first + count - 1 == mSteps)
        values.last() = ZDataValue(mEnd);
    mExceptions.ApplyAttributes(first, values);
    return NoError;
}

// (value - begin) / increment, rounded to the nearest index; sNoIndex when that names no index.
unsigned ZModelRangeCache::RoundedIndex(double number) const {
    // Begin is tested first, so index 0 wins when both bounds compare equal to the number.
    if (mIncrement == 0.0) {
        // No grid to divide by: only the bounds themselves are found.
        if (ZDoubleHelper::Compare(number, mBegin, mEpsilon) == 0)
            return 0;
        if (mSteps > 0 && ZDoubleHelper::Compare(number, mEnd, mEpsilon) == 0)
            return mSteps;
        return sNoIndex;
    }
    // Adding 0.5 before truncating picks the nearest grid point: with begin 0 and increment 0.5,
    // the number 1.3 gives 2.6 + 0.5 = 3.1 and so index 3. In a descending range the difference
    // and the increment are both negative, so the quotient is positive again.
    const double index = std::trunc((number - mBegin) / mIncrement + 0.5);
    // The limit is sMaxSteps and not mSteps, so the result can lie past the last value of this
    // range.
    if (!std::isfinite(index) || index < 0.0 || index > static_cast<double>(sMaxSteps))
        return sNoIndex;
    return static_cast<unsigned>(index);
}

unsigned ZModelRangeCache::GetIndexOfData(const ZDataValue &value) const {
    const double number = ZData::RealNumber(value);
    // The range may descend, hence min and max. The negated form also turns away NaN, which fails
    // both comparisons.
    if (!(number >= std::min(mBegin, mEnd) && number <= std::max(mBegin, mEnd)))
        return sNoIndex;
    return RoundedIndex(number);
}

// Bounds are not checked here: for 0 to 10 in 4 steps, 12.5 gives index 5 although the last index
// is 4.
unsigned ZModelRangeCache::GetIndexOfAnyData(const ZDataValue &value) const {
    return RoundedIndex(ZData::RealNumber(value));
}

unsigned ZModelRangeCache::GetNearestIndexOfAnyData(const ZDataValue &value, bool above, bool inRange) const {
    unsigned index = GetIndexOfAnyData(value);
    if (index != sNoIndex && above &&
        ZDoubleHelper::Compare(GridValue(index), ZData::RealNumber(value), mEpsilon) != 0)
        ++index;
    // Only inRange ties the answer to values that exist; without it a caller must be ready for an
    // index beyond the last one.
    if (inRange && index != sNoIndex && index > mSteps)
        return sNoIndex;
    return index;
}

ZData::DataError::Enum ZModelRangeCache::ExcludeDataRange(unsigned first, unsigned count,
                                                          QVector<IncludeExcludeRecoveryRec> &recovery) {
    unsigned last = 0;
    if (!GetLastIndexOfRange(first, count, GetDataSize(), last))
        return InvalidIndex;
    // The exception list can refuse an exclusion, which is reported as an overflow; including a
    // range has no such outcome.
    return mExceptions.Exclude(first, last, recovery) ? NoError : StorageBufferOverflow;
}

ZData::DataError::Enum ZModelRangeCache::IncludeDataRange(unsigned first, unsigned count,
                                                          QVector<IncludeExcludeRecoveryRec> &recovery) {
    unsigned last = 0;
    if (!GetLastIndexOfRange(first, count, GetDataSize(), last))
        return InvalidIndex;
    mExceptions.Include(first, last, recovery);
    return NoError;
}

bool ZModelRangeCache::HasExcludedData() const {
    return mExceptions.HasExcludedValue(0, mSteps);
}

bool ZModelRangeCache::HasExcludedDataInRange(unsigned first, unsigned last) const {
    return mExceptions.HasExcludedValue(first, last);
}

bool ZModelRangeCache::HasNonExcludedDataInRange(unsigned first, unsigned last) const {
    return mExceptions.HasNonExcludedValue(first, last);
}

void ZModelRangeCache::Save(QDomElement &element) {
    // Open looks up the same attribute names, so a rename here has to be made there too.
    DomUtils::WriteDouble(element, QStringLiteral("ModelRangeCacheBegin"), mBegin);
    DomUtils::WriteDouble(element, QStringLiteral("ModelRangeCacheEnd"), mEnd);
    element.setAttribute(QStringLiteral("ModelRangeCacheSteps"), QString::number(mSteps));
    DomUtils::WriteDouble(element, QStringLiteral("ModelRangeCacheInc"), mIncrement);
    DomUtils::WriteDouble(element, QStringLiteral("CacheEpsilon"), mEpsilon);
    mExceptions.SaveAsChildOf(element);
}

void ZModelRangeCache::Open(QDomElement &element) {
    // A missing attribute takes the fallback silently; unreadable text is logged first.
    auto readDouble = [&element](const QString &name, double fallback) {
        if (!element.hasAttribute(name))
            return fallback;
        bool ok = false;
        const double number = element.attribute(name).toDouble(&ok);
        if (ok)
            return number;
        qDebug() << "ZModelRangeCache::Open: bad" << name << element.attribute(name);
        return fallback;
    };
    mBegin = readDouble(QStringLiteral("ModelRangeCacheBegin"), 0.0);
    mEnd = readDouble(QStringLiteral("ModelRangeCacheEnd"), 0.0);
    // Read as a double so that negative, huge or non-finite counts can be refused before the cast.
    // A count of 12.7 is taken as 12.
    const double steps = std::trunc(readDouble(QStringLiteral("ModelRangeCacheSteps"), 0.0));
    if (std::isfinite(steps) && steps >= 0.0 && steps <= static_cast<double>(sMaxSteps)) {
        mSteps = static_cast<quint32>(steps);
    } else {
        qDebug() << "ZModelRangeCache::Open: refused step count"
                 << element.attribute(QStringLiteral("ModelRangeCacheSteps"));
        // With 0 steps the range still has one value, at index 0.
        mSteps = 0;
    }
    mIncrement = readDouble(QStringLiteral("ModelRangeCacheInc"), 0.0);
    mEpsilon = ReadEpsilonAttribute(element, ZData::MaxMeasurementResolution, "ZModelRangeCache::Open");
    mEndIsLast = false;
    mExceptions.OpenChildOf(element);
}
