/*
 * Serves rows from a vector at the end of an adapter chain. A row or block read first passes the
 * gate, then checks the set error, then takes the data lock, so a reader held at the gate does not
 * keep a test from appending. Plain and transformed block reads share one routine and differ only
 * in how the rows are copied; lookups by x turn into row reads.
 */
#pragma once

#include "data/bundles/ZDataAdapter.h"

#include <QVector>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

// The data end of a test chain: values from a vector, safe to grow on one thread while others
// read. x of GetDataByIndependentVar and EvaluateAt is the row. Reads can be made to fail, or to
// wait at a gate until it opens.
class VectorAdapter : public ZDataAdapter {
public:
    VectorAdapter()
        : ZDataAdapter(5) {}

    void SetValues(const QVector<ZDataValue> &values) {
        std::scoped_lock lock(mMutex);
        mValues = values;
    }
    void Append(const ZDataValue &value) {
        std::scoped_lock lock(mMutex);
        mValues.append(value);
    }
    void SetError(ZData::DataError::Enum error) { mError = error; }
    void CloseGate() {
        std::scoped_lock lock(mGateMutex);
        mGateOpen = false;
    }
    void OpenGate() {
        {
            // The flag changes under the gate's mutex, so a reader that has just found the gate
            // shut cannot miss the wake-up. The block ends before notify_all, so woken readers do
            // not run into a mutex still held here.
            std::scoped_lock lock(mGateMutex);
            mGateOpen = true;
        }
        mGate.notify_all();
    }
    // A reader is counted for a moment even at an open gate, so the answer means a held reader
    // only after CloseGate.
    bool SomeoneAtGate() const { return mWaiting.load() > 0; }

    unsigned GetDataSize() const override {
        std::scoped_lock lock(mMutex);
        return unsigned(mValues.size());
    }
    using ZDataAdapter::GetCurrentDataValue;
    using ZDataAdapter::GetDataAtIndex;
    using ZDataAdapter::GetDataByIndependentVar;
    using ZDataAdapter::GetDataRangeAtIndex;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override {
        WaitAtGate();
        if (mError != ZData::DataError::NoError)
            return mError;
        std::scoped_lock lock(mMutex);
        // Past the end is an error here, while a block read answers NoError with count 0.
        if (index >= unsigned(mValues.size()))
            return ZData::DataError::InvalidIndex;
        value = mValues.at(int(index));
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override {
        // Into the caller's vector, as the data sets copy their records.
        return ReadRange(first, count, values, [](const ZDataValue *from, unsigned n, ZDataValue *to) {
            std::copy_n(from, n, to);
        });
    }
    // As a data set does: the transform makes the copy.
    ZData::DataError::Enum GetTransformedDataRangeAtIndex(unsigned first, unsigned &count, QVector<ZDataValue> &values,
                                                          const ZData::IRangeTransform &transform) const override {
        // Runs with mMutex held, so a transform must not call back into this adapter. It is not
        // called for an empty block.
        return ReadRange(first, count, values, [&transform](const ZDataValue *from, unsigned n, ZDataValue *to) {
            transform.Apply(0, from, to, n);
        });
    }
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override {
        // The fraction is dropped, so x = 2.7 reads row 2. The index is set even when the read
        // then fails.
        index = unsigned(x.GetNumber());
        return GetDataAtIndex(index, value);
    }
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override {
        // Size and value are read under separate locks. A row appended in between leaves the
        // answer one row old; a vector replaced by a shorter one gives InvalidIndex.
        const unsigned size = GetDataSize();
        return size ? GetDataAtIndex(size - 1, value) : ZData::DataError::InvalidIndex;
    }
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &value) const override {
        unsigned index = 0;
        return GetDataByIndependentVar(x, index, value);
    }

    ZDataAdapter *CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::DataSet; }
    ZAdapterToken GetAdapterToken() const override { return ZAdapterToken(); }
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 0; }
    bool PreservesRegularInterval() const override { return true; }

private:
    template <class Copy>
    ZData::DataError::Enum ReadRange(unsigned first, unsigned &count, QVector<ZDataValue> &values, Copy copy) const {
        WaitAtGate();
        if (mError != ZData::DataError::NoError)
            return mError;
        std::scoped_lock lock(mMutex);
        const unsigned size = unsigned(mValues.size());
        count = first >= size ? 0 : std::min(count, size - first);
        // The caller's vector ends up with exactly count rows: 5 asked from row 8 of 10 give 2. An
        // error returns earlier and leaves count and values as they were.
        values.resize(int(count));
        if (count)
            copy(mValues.constData() + first, count, values.data());
        return ZData::DataError::NoError;
    }
    void WaitAtGate() const {
        std::unique_lock lock(mGateMutex);
        ++mWaiting;
        mGate.wait(lock, [this] { return mGateOpen; });
        --mWaiting;
    }

    mutable std::mutex mMutex;
    QVector<ZDataValue> mValues;
    std::atomic<ZData::DataError::Enum> mError{ZData::DataError::NoError};
    mutable std::mutex mGateMutex;
    mutable std::condition_variable mGate;
    bool mGateOpen = true;
    mutable std::atomic<int> mWaiting{0};
};
