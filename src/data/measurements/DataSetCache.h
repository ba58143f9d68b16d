#pragma once

#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"

#include <QVector>

class ZDataSet;

// A write-back window over an independent measurement's own set while values are merged into it
// one by one: reads and inserts go to the window, and what changed goes back to the set in one
// range write; the window then stays, matching the set, for the values that follow (its last half,
// once it outgrew its size).
// The set's independent and dependent values are the same, so are the two vectors. Owned by the
// measurement, used under its lock: whoever changes the set otherwise initializes the cache again.
class DataSetCache {
public:
    static constexpr unsigned sWindowSize = 100000;
    static constexpr unsigned sHalfWindow = 50000;
    static constexpr unsigned sFlushSize = 110001;

    explicit DataSetCache(ZDataSet &set);
    ~DataSetCache();

    DataSetCache(const DataSetCache &) = delete;
    DataSetCache &operator=(const DataSetCache &) = delete;

    // Forgets the window (writing it back first) and reads the set's size and last value afresh.
    void Initialize();
    void ClearCache();
    ZData::DataError::Enum CacheMoreData(unsigned index);
    ZData::DataError::Enum FlushCache();
    void AppendDataRange(QVector<ZDataValue> &independent, QVector<ZDataValue> &dependent);
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &independent,
                                             const ZDataValue &dependent);
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &independent,
                                             const ZDataValue &dependent);
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value);
    // Brings the part of the set into the window whose values surround value; low and high are the
    // window's first and last index then, both 0xFFFFFFFF when there is nothing to search.
    void CacheDataAroundDataValue(const ZDataValue &value, unsigned &low, unsigned &high);

    unsigned GetSize() const { return mSize; }
    const ZDataValue &GetLastValue() const { return mLastValue; }
    bool IsDirty() const { return mDirty; }
    int GetWindowStart() const { return mWindowStart; }
    int GetWindowLength() const { return mIndependent.size(); }
    int GetSearchDistance() const { return mSearchDistance; }
    void SetSearchDistance(int distance) { mSearchDistance = distance; }
    ZDataSet &GetDataSet() const { return *mSet; }
    // The window's values, GetWindowLength() of them from GetWindowStart() on.
    const ZDataValue *GetWindowValues() const { return mDependent.constData(); }
    // Puts count values in place of the window's values from index to its end, which must be the
    // set's end: a block merged into the tail in one pass. firstChanged is the first index whose
    // value differs.
    void ReplaceTail(unsigned index, const ZDataValue *values, int count, unsigned firstChanged);

private:
    // Writes what changed back, keeping the window's last half; the set's size and last value are
    // read afresh. After an error the window is empty.
    ZData::DataError::Enum WriteBack();
    void DropWindow();
    void Grew();
    void ReadSizeAndLast();

    bool mDirty = false;
    QVector<ZDataValue> mIndependent;
    QVector<ZDataValue> mDependent;
    int mWindowStart = -1;
    int mFirstChangedIndex = -1;
    ZDataSet *mSet; // not owned
    unsigned mSize = 0;
    ZDataValue mLastValue;
    int mSearchDistance = -1;
    // How many of the set's values the window stands for; inserts make the window longer than that.
    int mLoaded = 0;
};
