#pragma once

#include "data/core/ZDataValue.h"

#include <QVector>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// Values in row order that a caller reads without copying, and whether any of them is empty or
// imaginary (a smoothing that knows there is none need not look at kinds). Valid until its owner
// changes.
class ZDataValueWindow {
public:
    ZDataValueWindow() = default; // no values
    ZDataValueWindow(const ZDataValue *values, int count, bool real)
        : mValues(values)
        , mCount(count)
        , mReal(real) {}

    const ZDataValue *constData() const { return mValues; }
    int size() const { return mCount; }
    bool isEmpty() const { return mCount == 0; }
    const ZDataValue &operator[](int i) const { return mValues[i]; }
    // True when every value holds a real number.
    bool IsReal() const { return mReal; }

private:
    const ZDataValue *mValues = nullptr;
    int mCount = 0;
    bool mReal = true;
};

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

    void Clear();
    unsigned int GetFirstIndex() const { return static_cast<unsigned int>(mFirstIndex); }
    unsigned long GetCapacity() const { return mCapacity; }
    // The cached values of rows first index on, without gaps: what Smooth reads.
    ZDataValueWindow GetValues() const;
    // Values the span has room for: the memory it holds, at most twice the capacity.
    std::size_t GetHeldCapacity() const { return mHeldSize; }

private:
    struct FreeHeld {
        void operator()(ZDataValue *values) const { std::free(values); }
    };

    // Makes room for one value after the window: moves the window to the front of the storage,
    // or grows the storage up to twice the capacity. Inline, and with the C allocator, which the
    // compiler knows to touch nothing but the storage: an opaque call on the way of every append
    // would make callers keep their loop's state in memory for every row.
    void MakeRoom();

    // A row index, held wider than one so that the compiler need not take writing a value (whose
    // flags are 32 bits) as changing it.
    quint64 mFirstIndex = 0xFFFFFFFFu;
    quint64 mCapacity = 0;
    // The window is mCount values from mStart. Moving on by a row writes after it and steps
    // mStart: the values move to the front only once the storage's end is reached, about once a
    // capacity of rows, rather than at every row.
    std::unique_ptr<ZDataValue[], FreeHeld> mHeld;
    std::size_t mHeldSize = 0;
    std::size_t mStart = 0;
    std::size_t mCount = 0;
    // One past the row of the last value appended that is empty or imaginary; 0 for none. The
    // window holds such a value while this is past its first row.
    quint64 mUnrealEnd = 0;
};

// Inline with the rest: a caller that keeps its span to itself hands no call its address, so the
// compiler may keep the span's indices in registers across the rows.
inline void ZCalcDataSpan::SetDataSpan(unsigned long capacity) {
    Clear();
    mCapacity = capacity;
    // Storage beyond what the new capacity uses is given back.
    if (mHeldSize > 2 * static_cast<quint64>(capacity)) {
        mHeld.reset();
        mHeldSize = 0;
    }
}

// Called for every row a window moves on: inline.
inline void ZCalcDataSpan::Clear() {
    mStart = 0;
    mCount = 0;
    mUnrealEnd = 0;
}

inline ZDataValueWindow ZCalcDataSpan::GetValues() const {
    return ZDataValueWindow(mHeld.get() + mStart, static_cast<int>(mCount), mUnrealEnd <= mFirstIndex);
}

inline bool ZCalcDataSpan::AdjustIndicesForAppend(unsigned int &first, unsigned int &last, bool &needed) {
    const quint64 k = mCount;
    const quint64 e = mFirstIndex;
    const quint64 end = e + k; // one past the last cached row
    if (k == mCapacity && k != 0 && first == e + 1 && last == end) {
        // The commonest case first: a full window moved on by one row; the append drops the oldest.
        needed = true;
        first = last;
        return true;
    }
    if (last < first || static_cast<quint64>(last) - first + 1 > mCapacity)
        return false;
    needed = true;
    if (k == 0)
        return true;
    if (first == e && last + 1ull == end) {
        needed = false; // the cache holds exactly the window
        return true;
    }
    if (k != mCapacity && last + 1ull >= end) {
        // Only a window that keeps the cache's last row continues it: a cache reaching past the
        // window would hand the smoothing more values than the window holds.
        if (first == e) {
            first = static_cast<unsigned int>(end);
            return true;
        }
        if (first > e && first < end) {
            const std::size_t drop = static_cast<std::size_t>(first - e);
            mStart += drop;
            mCount -= drop;
            mFirstIndex = first;
            first = static_cast<unsigned int>(end);
            return true;
        }
    }
    Clear();
    return true;
}

inline bool ZCalcDataSpan::AppendDataValue(unsigned int index, const ZDataValue &value) {
    const ZDataValue copy = value; // value may be one of the cached values, which MakeRoom moves
    const quint64 k = mCount;
    if (k == mCapacity && k != 0 && index == mFirstIndex + k && mStart + k != mHeldSize) {
        // The commonest case first: a full window moves on by a row, the oldest value drops out.
        mHeld[mStart + k] = copy;
        ++mStart;
        ++mFirstIndex;
        const unsigned int kind = copy.GetKind();
        if (kind == ZData::DataValueKind::Empty || kind == ZData::DataValueKind::Imaginary)
            mUnrealEnd = static_cast<quint64>(index) + 1;
        return true;
    }
    if (mCapacity == 0)
        return false;
    if (mCount != 0) {
        if (static_cast<quint64>(index) != mFirstIndex + mCount)
            return false;
    } else {
        mFirstIndex = index;
    }
    if (Q_UNLIKELY(mStart + mCount == mHeldSize))
        MakeRoom();
    mHeld[mStart + mCount] = copy;
    if (mCount >= mCapacity) {
        // The window moves on by a row: the oldest value drops out.
        ++mStart;
        ++mFirstIndex;
    } else {
        ++mCount;
    }
    const unsigned int kind = copy.GetKind();
    if (kind == ZData::DataValueKind::Empty || kind == ZData::DataValueKind::Imaginary)
        mUnrealEnd = static_cast<quint64>(index) + 1;
    return true;
}

inline void ZCalcDataSpan::MakeRoom() {
    const std::size_t held = mHeldSize;
    if (mStart > 0 && held >= 2 * mCount) {
        // At least as many free slots before the window as it holds values: moving it to the
        // front costs no more than the rows stepped since the last move.
        // Copied value by value: a narrow window moves every few rows, where a call costs more
        // than the copy.
        ZDataValue *held = mHeld.get();
        for (std::size_t i = 0; i < mCount; ++i)
            held[i] = held[mStart + i];
        mStart = 0;
        return;
    }
    // Room for the window and one more value at least, for a full window twice its capacity, so
    // that it moves to the front once a capacity of rows; grown as rows come, so that a huge
    // capacity over few rows holds no more than the rows.
    const quint64 most = 2 * mCapacity > mCount + 1 ? 2 * mCapacity : mCount + 1;
    const quint64 doubled = 2 * static_cast<quint64>(held) > 16 ? 2 * static_cast<quint64>(held) : 16;
    const std::size_t grown = static_cast<std::size_t>(most < doubled ? most : doubled);
    auto *next = static_cast<ZDataValue *>(std::malloc(grown * sizeof(ZDataValue)));
    if (Q_UNLIKELY(next == nullptr))
        throw std::bad_alloc();
    if (mCount != 0)
        std::memcpy(static_cast<void *>(next), mHeld.get() + mStart, mCount * sizeof(ZDataValue));
    mHeld.reset(next);
    mHeldSize = grown;
    mStart = 0;
}
