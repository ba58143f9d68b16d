#include "data/bundles/ZCalcDataSpan.h"

#include <algorithm>
#include <cstring>

void ZCalcDataSpan::SetDataSpan(unsigned long capacity) {
    Clear();
    mCapacity = capacity;
    // Storage beyond what the new capacity uses is given back.
    if (mHeldSize > 2 * static_cast<quint64>(capacity)) {
        mHeld.reset();
        mHeldSize = 0;
    }
}

void ZCalcDataSpan::MakeRoom() {
    const std::size_t held = mHeldSize;
    if (mStart > 0 && held >= 2 * mCount) {
        // At least as many free slots before the window as it holds values: moving it to the
        // front costs no more than the rows stepped since the last move.
        std::memmove(static_cast<void *>(mHeld.get()), mHeld.get() + mStart, mCount * sizeof(ZDataValue));
        mStart = 0;
        return;
    }
    // Room for the window and one more value at least, for a full window twice its capacity, so
    // that it moves to the front once a capacity of rows; grown as rows come, so that a huge
    // capacity over few rows holds no more than the rows.
    const quint64 most = std::max<quint64>(2 * mCapacity, mCount + 1);
    const std::size_t grown = static_cast<std::size_t>(std::min<quint64>(most, std::max<quint64>(2 * held, 16)));
    auto next = std::make_unique<ZDataValue[]>(grown);
    std::copy_n(mHeld.get() + mStart, mCount, next.get());
    mHeld = std::move(next);
    mHeldSize = grown;
    mStart = 0;
}

bool ZCalcDataSpan::AppendDataValues(unsigned int index, const QVector<ZDataValue> &values) {
    const quint64 m = static_cast<quint64>(values.size());
    if (m > mCapacity)
        return false;
    if (mCount != 0) {
        if (static_cast<quint64>(index) != mFirstIndex + mCount)
            return false;
    } else {
        mFirstIndex = index;
    }
    // Each append past the capacity drops the oldest value, as dropping them all first would.
    for (int i = 0; i < values.size(); ++i)
        AppendDataValue(index + static_cast<unsigned int>(i), values.at(i));
    return true;
}
