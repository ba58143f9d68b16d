#pragma once

#include "data/core/ZDataValue.h"

#include <QVector>

#include <cstring>

// The values of the most recent smoothing window, keyed by row, so that moving the window on by
// one row fetches one value instead of a whole window. Lives inside its owner (a smoothing
// transform or adapter) and is used by that owner's thread only.
class ZCalcDataSpan {
public:
    ZCalcDataSpan() = default;
    ~ZCalcDataSpan() = default;

    // Empties the values and sets the most the span holds.
    void SetDataSpan(unsigned long capacity);
    // Drops cached values the window [first, last] no longer needs and narrows [first, last] to
    // the rows still to fetch; needed tells whether any are. False when the window cannot be held.
    bool AdjustIndicesForAppend(unsigned int &first, unsigned int &last, bool &needed);
    // Appends the value of row index; only the row after the last cached one continues a span.
    bool AppendDataValue(unsigned int index, const ZDataValue &value);
    bool AppendDataValues(unsigned int index, const QVector<ZDataValue> &values);

    void Clear() { mValues.clear(); }
    unsigned int GetFirstIndex() const { return mFirstIndex; }
    unsigned long GetCapacity() const { return mCapacity; }
    // The cached values of rows first index on, without gaps: what Smooth reads.
    const QVector<ZDataValue> &GetValues() const { return mValues; }

private:
    unsigned int mFirstIndex = 0xFFFFFFFFu;
    quint64 mCapacity = 0;
    QVector<ZDataValue> mValues;
};

// Called for every row a window moves on: inline.
inline bool ZCalcDataSpan::AppendDataValue(unsigned int index, const ZDataValue &value) {
    if (mCapacity == 0)
        return false;
    if (!mValues.isEmpty()) {
        if (static_cast<quint64>(index) != static_cast<quint64>(mFirstIndex) + static_cast<quint64>(mValues.size()))
            return false;
        if (static_cast<quint64>(mValues.size()) >= mCapacity) {
            // The window moves on by a row: shift it down in place rather than erase and grow.
            const ZDataValue last = value; // value may be one of the cached values
            ZDataValue *values = mValues.data();
            std::memmove(static_cast<void *>(values), values + 1, (mValues.size() - 1) * sizeof(ZDataValue));
            values[mValues.size() - 1] = last;
            ++mFirstIndex;
            return true;
        }
    } else {
        mFirstIndex = index;
    }
    mValues.append(value);
    return true;
}
