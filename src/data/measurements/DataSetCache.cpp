#include "data/measurements/DataSetCache.h"

#include "data/storage/ZDataSet.h"

#include <QDebug>

#include <algorithm>

DataSetCache::DataSetCache(ZDataSet &set)
    : mSet(&set) {
    // The window's room is taken once: a window grown step by step copies itself into fresh
    // memory at every step, and first touches of fresh pages cost far more than the copies.
    mIndependent.reserve(static_cast<int>(sFlushSize));
    mDependent.reserve(static_cast<int>(sFlushSize));
    Initialize();
}

DataSetCache::~DataSetCache() {
    ClearCache();
}

void DataSetCache::ReadSizeAndLast() {
    mSize = mSet->GetDataSizeFullAccess();
    if (mSet->_GetCurrentDataValue(mLastValue, true) != ZData::DataError::NoError)
        mLastValue.SetEmpty();
}

void DataSetCache::Initialize() {
    ClearCache();
    ReadSizeAndLast();
}

void DataSetCache::DropWindow() {
    mIndependent.clear();
    mDependent.clear();
    mWindowStart = -1;
    mFirstChangedIndex = -1;
    mLoaded = 0;
}

void DataSetCache::ClearCache() {
    if (mDirty)
        WriteBack();
    DropWindow();
    mSize = 0;
    mLastValue.SetEmpty();
}

ZData::DataError::Enum DataSetCache::CacheMoreData(unsigned index) {
    if (mDirty) {
        const ZData::DataError::Enum error = FlushCache();
        if (error != ZData::DataError::NoError)
            return error;
    }
    unsigned start = 0;
    if (index >= sHalfWindow && mSize >= sWindowSize)
        start = std::min(index - sHalfWindow, mSize - sWindowSize);
    unsigned count = std::min(sWindowSize, mSize > start ? mSize - start : 0u);
    // Read straight into the window's own vectors: they keep their room from one window to the
    // next, where fresh ones would allocate (and fault in) megabytes for every window.
    mIndependent.clear();
    mDependent.clear();
    ZData::DataError::Enum error = ZData::DataError::NoError;
    if (count > 0) {
        unsigned got = count;
        error = mSet->_GetDataRangeAtIndex(start, got, mDependent, true);
        if (error == ZData::DataError::NoError) {
            got = count;
            error = mSet->_GetIndependentDataRangeAtIndex(start, got, mIndependent, true);
        }
    }
    if (error != ZData::DataError::NoError || mDependent.size() != mIndependent.size()) {
        ClearCache();
        return error != ZData::DataError::NoError ? error : ZData::DataError::StorageBufferError;
    }
    mWindowStart = static_cast<int>(start);
    mFirstChangedIndex = -1;
    mLoaded = mIndependent.size();
    return ZData::DataError::NoError;
}

ZData::DataError::Enum DataSetCache::WriteBack() {
    mDirty = false;
    ZData::DataError::Enum error = ZData::DataError::NoError;
    if (mWindowStart >= 0 && !mIndependent.isEmpty()) {
        // Only what changed goes back: from the first changed index on.
        const int offset = mFirstChangedIndex > mWindowStart
                               ? std::min(mFirstChangedIndex - mWindowStart, static_cast<int>(mIndependent.size()))
                               : 0;
        const unsigned start = static_cast<unsigned>(mWindowStart + offset);
        const int loaded = std::max(0, mLoaded - offset);
        const unsigned setSize = mSet->GetDataSizeFullAccess();
        QVector<ZDataValue> xs = mIndependent.mid(offset);
        QVector<ZDataValue> ys = mDependent.mid(offset);
        if (start + static_cast<unsigned>(loaded) >= setSize) {
            // The window reaches the end: overwriting also appends what it gained.
            error = mSet->_ModifyDataRangeAtIndex(start, xs, ys, false, true);
        } else {
            // Values follow the window: overwrite only what it was read from and insert the rest
            // before them, or the values just past the window would be written over.
            QVector<ZDataValue> headX = xs.mid(0, loaded);
            QVector<ZDataValue> headY = ys.mid(0, loaded);
            QVector<ZDataValue> tailX = xs.mid(loaded);
            QVector<ZDataValue> tailY = ys.mid(loaded);
            error = mSet->_ModifyDataRangeAtIndex(start, headX, headY, false, true);
            if (error == ZData::DataError::NoError && !tailX.isEmpty())
                error = mSet->_InsertDataRangeAtIndex(start + static_cast<unsigned>(loaded), tailX, tailY, true);
        }
    }
    mFirstChangedIndex = -1;
    if (error != ZData::DataError::NoError) {
        qDebug() << "DataSetCache::FlushCache: writing the window failed, error =" << ZData::DataError::ToString(error);
        mIndependent.clear();
        mDependent.clear();
        mWindowStart = -1;
        mLoaded = 0;
        mSize = 0;
        mLastValue.SetEmpty();
        return error;
    }
    // The window now matches the set and stays for the next values, which mostly land near the
    // ones before them, so that they need not read a window again. Only a window grown past its
    // size gives up its first half: trimming on every write-back would move the whole window
    // once per appended block.
    const int length = static_cast<int>(mIndependent.size());
    const int keep = length > static_cast<int>(sWindowSize) ? static_cast<int>(sHalfWindow) : length;
    const int drop = length - keep;
    mIndependent.remove(0, drop);
    mDependent.remove(0, drop);
    mWindowStart = mIndependent.isEmpty() ? -1 : mWindowStart + drop;
    mLoaded = mIndependent.size();
    ReadSizeAndLast();
    return error;
}

ZData::DataError::Enum DataSetCache::FlushCache() {
    return mDirty ? WriteBack() : ZData::DataError::NoError;
}

void DataSetCache::Grew() {
    mDirty = true;
    if (static_cast<unsigned>(mIndependent.size()) >= sFlushSize)
        FlushCache();
}

void DataSetCache::AppendDataRange(QVector<ZDataValue> &independent, QVector<ZDataValue> &dependent) {
    if (independent.isEmpty() || independent.size() != dependent.size())
        return;
    // Appended values belong after the set's end: a window in the middle goes back first.
    if (mWindowStart >= 0 &&
        static_cast<unsigned>(mWindowStart) + static_cast<unsigned>(mIndependent.size()) < mSize) {
        FlushCache();
        DropWindow();
    }
    if (mWindowStart < 0) {
        mWindowStart = static_cast<int>(mSize);
        mLoaded = 0;
    }
    if (mFirstChangedIndex < 0)
        mFirstChangedIndex = mWindowStart + mIndependent.size();
    // Copied in, not shared: an empty window would take on the caller's block (and its room) and
    // give its own up.
    const int at = mIndependent.size();
    mIndependent.resize(at + independent.size());
    mDependent.resize(at + dependent.size());
    std::copy(independent.cbegin(), independent.cend(), mIndependent.begin() + at);
    std::copy(dependent.cbegin(), dependent.cend(), mDependent.begin() + at);
    mSize += static_cast<unsigned>(independent.size());
    mLastValue = independent.last();
    Grew();
}

void DataSetCache::ReplaceTail(unsigned index, const ZDataValue *values, int count, unsigned firstChanged) {
    const int at = static_cast<int>(index) - mWindowStart;
    if (mWindowStart < 0 || at < 0 || at > mIndependent.size() ||
        static_cast<unsigned>(mWindowStart + mIndependent.size()) != mSize) {
        qWarning() << "DataSetCache::ReplaceTail: the window does not hold the set's tail from" << index;
        return;
    }
    mIndependent.resize(at + count);
    mDependent.resize(at + count);
    std::copy(values, values + count, mIndependent.begin() + at);
    std::copy(values, values + count, mDependent.begin() + at);
    if (mFirstChangedIndex < 0 || mFirstChangedIndex > static_cast<int>(firstChanged))
        mFirstChangedIndex = static_cast<int>(firstChanged);
    mSize = static_cast<unsigned>(mWindowStart + mIndependent.size());
    if (!mIndependent.isEmpty())
        mLastValue = mIndependent.last();
    Grew();
}

ZData::DataError::Enum DataSetCache::InsertDataAtIndex(unsigned index, const ZDataValue &independent,
                                                       const ZDataValue &dependent) {
    const auto windowEnd = [this] { return static_cast<qint64>(mWindowStart) + mIndependent.size(); };
    if (mWindowStart < 0 || static_cast<qint64>(index) < mWindowStart || static_cast<qint64>(index) > windowEnd()) {
        const ZData::DataError::Enum error = CacheMoreData(index);
        if (error != ZData::DataError::NoError)
            return error;
    }
    if (mWindowStart < 0 || static_cast<qint64>(index) < mWindowStart)
        return ZData::DataError::InvalidIndex;
    while (static_cast<qint64>(index) > windowEnd()) {
        mIndependent.append(ZDataValue());
        mDependent.append(ZDataValue());
    }
    const int at = static_cast<int>(index - static_cast<unsigned>(mWindowStart));
    mIndependent.insert(at, independent);
    mDependent.insert(at, dependent);
    if (mFirstChangedIndex < 0 || mFirstChangedIndex > static_cast<int>(index))
        mFirstChangedIndex = static_cast<int>(index);
    ++mSize;
    if (index + 1 == mSize)
        mLastValue = independent;
    Grew();
    return ZData::DataError::NoError;
}

ZData::DataError::Enum DataSetCache::ModifyDataAtIndex(unsigned index, const ZDataValue &independent,
                                                       const ZDataValue &dependent) {
    if (mWindowStart < 0 || static_cast<qint64>(index) < mWindowStart ||
        static_cast<qint64>(index) >= static_cast<qint64>(mWindowStart) + mIndependent.size()) {
        if (CacheMoreData(index) != ZData::DataError::NoError)
            return ZData::DataError::NoError;
    }
    if (mWindowStart < 0 || static_cast<qint64>(index) < mWindowStart ||
        static_cast<qint64>(index) >= static_cast<qint64>(mWindowStart) + mIndependent.size())
        return ZData::DataError::NoError;
    const int at = static_cast<int>(index - static_cast<unsigned>(mWindowStart));
    mIndependent[at] = independent;
    mDependent[at] = dependent;
    if (mFirstChangedIndex < 0 || mFirstChangedIndex > static_cast<int>(index))
        mFirstChangedIndex = static_cast<int>(index);
    if (index + 1 == mSize)
        mLastValue = independent;
    mDirty = true;
    return ZData::DataError::NoError;
}

ZData::DataError::Enum DataSetCache::GetDataAtIndex(unsigned index, ZDataValue &value) {
    if (index == 0xFFFFFFFFu)
        return ZData::DataError::InvalidIndex;
    const auto inWindow = [this, index] {
        return mWindowStart >= 0 && static_cast<qint64>(index) >= mWindowStart &&
               static_cast<qint64>(index) < static_cast<qint64>(mWindowStart) + mDependent.size();
    };
    if (!inWindow()) {
        const ZData::DataError::Enum error = CacheMoreData(index);
        if (error != ZData::DataError::NoError) {
            value.SetEmpty();
            return error;
        }
    }
    if (inWindow()) {
        value = mDependent[static_cast<int>(index - static_cast<unsigned>(mWindowStart))];
        return ZData::DataError::NoError;
    }
    qDebug() << QStringLiteral("DataSetCache::GetDataAtIndex: Index is not in cache, index = %1, base index = %2, "
                               "end index = %3, cache size = %4")
                    .arg(index)
                    .arg(mWindowStart)
                    .arg(mWindowStart + mDependent.size() - 1)
                    .arg(mDependent.size());
    value.SetEmpty();
    return ZData::DataError::InvalidIndex;
}

void DataSetCache::CacheDataAroundDataValue(const ZDataValue &value, unsigned &low, unsigned &high) {
    low = high = 0xFFFFFFFFu;
    if (value.IsEmpty() || mSize == 0)
        return;
    const double x = value.GetNumber();
    if (mWindowStart >= 0 && !mDependent.isEmpty()) {
        const unsigned start = static_cast<unsigned>(mWindowStart);
        const unsigned end = start + static_cast<unsigned>(mDependent.size()) - 1;
        const bool before = x < mDependent.first().GetNumber();
        const bool after = x > mDependent.last().GetNumber();
        if ((!before && !after) || (before && start == 0) || (after && end + 1 >= mSize)) {
            low = start;
            high = end;
            return;
        }
    }
    // Straight to the value's place in the set (written back first), not window by window from the
    // start: a window in the middle of a long set costs one read, not one per 50,000 values before it.
    if (mDirty && FlushCache() != ZData::DataError::NoError)
        return;
    unsigned at = mSet->_GetIndexOfNearestIndependentValue(value, false, false, true);
    if (at == 0xFFFFFFFFu)
        at = 0;
    if (CacheMoreData(at) != ZData::DataError::NoError || mDependent.isEmpty())
        return;
    low = static_cast<unsigned>(mWindowStart);
    high = low + static_cast<unsigned>(mDependent.size()) - 1;
}
