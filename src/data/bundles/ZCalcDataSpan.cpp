#include "data/bundles/ZCalcDataSpan.h"

void ZCalcDataSpan::SetDataSpan(unsigned long capacity) {
    mValues.clear();
    mCapacity = capacity;
}

bool ZCalcDataSpan::AdjustIndicesForAppend(unsigned int &first, unsigned int &last, bool &needed) {
    if (last < first || static_cast<quint64>(last) - first + 1 > mCapacity)
        return false;
    needed = true;
    const quint64 k = static_cast<quint64>(mValues.size());
    if (k == 0)
        return true;
    const quint64 e = mFirstIndex;
    const quint64 end = e + k; // one past the last cached row
    if (first == e && last + 1ull == end) {
        needed = false; // the cache holds exactly the window
        return true;
    }
    if (k == mCapacity) {
        if (first == e + 1 && last == end) {
            first = last; // the window moved on by one row: the append drops the oldest
            return true;
        }
    } else if (last + 1ull >= end) {
        // Only a window that keeps the cache's last row continues it: a cache reaching past the
        // window would hand the smoothing more values than the window holds.
        if (first == e) {
            first = static_cast<unsigned int>(end);
            return true;
        }
        if (first > e && first < end) {
            mValues.remove(0, static_cast<int>(first - e));
            mFirstIndex = first;
            first = static_cast<unsigned int>(end);
            return true;
        }
    }
    mValues.clear();
    return true;
}

bool ZCalcDataSpan::AppendDataValues(unsigned int index, const QVector<ZDataValue> &values) {
    const quint64 m = static_cast<quint64>(values.size());
    if (m > mCapacity)
        return false;
    if (!mValues.isEmpty()) {
        const quint64 k = static_cast<quint64>(mValues.size());
        if (static_cast<quint64>(index) != mFirstIndex + k)
            return false;
        if (k + m > mCapacity) {
            const quint64 drop = k + m - mCapacity;
            mValues.remove(0, static_cast<int>(drop));
            mFirstIndex += static_cast<unsigned int>(drop);
        }
    } else {
        mFirstIndex = index;
    }
    mValues.append(values);
    return true;
}
