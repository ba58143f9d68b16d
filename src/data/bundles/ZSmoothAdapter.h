#pragma once

#include "data/bundles/ZCalcDataSpan.h"
#include "data/bundles/ZDataAdapter.h"
#include "data/bundles/ZSmoothOperator.h"

#include <atomic>
#include <mutex>

// A link of an input's chain that shows every value Savitzky-Golay smoothed over a window of
// span rows around it, without touching the stored data. It keeps the last window's values, so
// reading rows in order fetches one new row from upstream each. Statistics, selection and
// nearest-point threads read inputs while the GUI thread does, so the smoothing operator and the
// window cache are used under the adapter's mutex; the span is set on the GUI thread.
class ZSmoothAdapter : public ZDataAdapter {
public:
    explicit ZSmoothAdapter(unsigned rank);

    // An even span takes the next odd one; 0 and 1, and spans above MaxSpan, are ignored.
    void SetSpan(unsigned span);
    unsigned GetSpan() const { return mSpan; }
    unsigned GetHalfSpan() const { return mHalfSpan; }

    // Brings the rows first to last into the window cache, reading only those it lacks.
    ZData::DataError::Enum RetrieveDataValuesForSmoothing(unsigned first, unsigned last) const;

    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    using ZDataAdapter::GetDataAtIndex;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    using ZDataAdapter::GetDataRangeAtIndex;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override;
    using ZDataAdapter::GetDataByIndependentVar;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    using ZDataAdapter::GetCurrentDataValue;
    void OnDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args) override;

    ZDataAdapter *CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::Smooth; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 1; }
    bool PreservesRegularInterval() const override { return false; }
    // The span; applied only when the value reads as an unsigned number.
    void SetAdapterParameter1(const QVariant &value) override;

    // "Count" (the span) beside the rank.
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // The span sizes the weights, the cache and the work per row: a document asking for billions
    // of rows must not allocate them.
    static constexpr unsigned MaxSpan = 9999;

private:
    // The smoothed value of row index in data of size rows; the caller holds the mutex.
    ZData::DataError::Enum SmoothRow(unsigned index, unsigned size, ZDataValue &value) const;

    std::atomic<unsigned> mSpan{5};
    std::atomic<unsigned> mHalfSpan{2};
    mutable std::mutex mMutex;
    mutable ZSmoothOperator mOperator; // guarded by mMutex: reads adapt it to the data size
    mutable ZCalcDataSpan mCache;      // guarded by mMutex: the last window read from upstream
    mutable QVector<ZDataValue> mRangeBlock; // guarded by mMutex: a range read's rows with their margins
};
