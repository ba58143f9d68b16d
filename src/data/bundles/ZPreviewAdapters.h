/*
 * Declares four links of an adapter chain that answer row reads with a changed row count or
 * changed values. Three of them (sliding window, fixed number, fixed text) hold counts that can
 * change in place, and each has a private Recompute for the counts that depend on the others. The
 * fixed-length one holds only constants. Setters, insertion into a chain and change notices are
 * the points where the inputs of those counts move, while reads use whatever the atomics hold at
 * that moment.
 */
#pragma once

#include "data/bundles/ZDataAdapter.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"

#include <atomic>
#include <mutex>

// The adapters that give an input a fixed shape while data are previewed (monitored before a
// start, or shown before a manual sample is kept): preview rows (attribute 0x400) follow the
// recorded ones upstream. Their counts change on the GUI thread while worker threads read them,
// so every count is an atomic and every value is read under the adapter's own small lock; sums of
// counts saturate instead of wrapping.

// The first K rows as kept, then a window over the newest W rows.
class ZPreviewDataSlidingWindowAdapter : public ZDataAdapter {
public:
    // With 3 kept rows, a window of 10 and 100 recorded rows upstream, the newest ten are 90 to
    // 99. View rows 0 to 2 are then upstream rows 0 to 2, view row 3 shows row 90 and view row 12
    // shows row 99.
    ZPreviewDataSlidingWindowAdapter(unsigned kept, unsigned window);

    void SetNumberOfKeptValues(unsigned kept);
    unsigned GetKeptCount() const { return mKept; }
    unsigned GetWindowSize() const { return mWindow; }
    unsigned GetWindowOffset() const { return mOffset; }
    unsigned GetViewSize() const { return mSize; }
    QString GetDiagramDescription() const;

    unsigned GetDataSize() const override;
    // The number and the text overload must map an index to the same upstream row, or one cell
    // would show the text of a different row than its number.
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZStringValue &value) const override;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values) const override;

    // Atomics cannot be copied, so the class has no implicit copy constructor. A copy has to be
    // built from values loaded out of the counts.
    ZDataAdapter *CopyAdapter() override;
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::PreviewSlidingWindow; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 2; }
    bool PreservesRegularInterval() const override { return true; }
    void SetAdapterParameter1(const QVariant &value) override;
    void SetAdapterParameter2(const QVariant &value) override;
    // What lies upstream changes both when the adapter is put into a chain and when upstream data
    // change, and the window moves with it. Both entry points therefore matter to the counts
    // below.
    void InsertAdapter(ZDataAdapter *adapter) override;
    void OnDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args) override;

private:
    void Recompute();
    // The upstream row a view row past the kept ones shows; 0xFFFFFFFF past 2^32.
    unsigned WindowRow(unsigned row) const;

    // The two settings have no initializer here, unlike the three counts after them, so a
    // constructor must give them a value before the first load.
    std::atomic<unsigned> mKept;
    std::atomic<unsigned> mWindow;
    // Each count is whole by itself, but two loads in a row can fall on either side of a change
    // made on the GUI thread. Code that needs several of them should load each once into a local
    // and work from that.
    std::atomic<unsigned> mNonPreview{0};
    std::atomic<unsigned> mSize{0};
    std::atomic<unsigned> mOffset{0};
};

// The first K rows as kept, then C rows all holding one number (carrying the preview attribute).
class ZPreviewDataFixedValueAdapter : public ZDataAdapter {
public:
    ZPreviewDataFixedValueAdapter();
    // With K = 5 and C = 10 the view has 15 rows: 0 to 4 come from upstream and 5 to 14 hold the
    // number. Because sums saturate, K = 0xFFFFFFFE with C = 5 stays at 0xFFFFFFFF instead of
    // wrapping to 3.
    ZPreviewDataFixedValueAdapter(unsigned kept, unsigned count, const ZDataValue &value);

    // Unless silent, the rows from the old K on are announced as modified.
    void SetNumberOfKeptValues(unsigned kept, bool silent);
    void SetFixedDataValue(const ZDataValue &value);
    // Returned by value: a reference would still be read after the lock is released, while a
    // setter may be writing.
    ZDataValue GetFixedDataValue() const;
    unsigned GetViewSize() const { return mSize; }
    QString GetDiagramDescription() const;

    // Answers from the stored count without asking upstream, so the count must be refreshed
    // whenever one of its inputs changes; until then readers keep getting the old size.
    unsigned GetDataSize() const override { return mSize; }
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue &value) const override;
    // The C fixed rows are counted here and not by upstream. With K = 5, C = 10 and only 8 rows
    // upstream, an x can be asked for rows 8 to 14, which upstream does not have.
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values) const override;

    ZDataAdapter *CopyAdapter() override;
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::PreviewFixedValue; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 3; }
    bool PreservesRegularInterval() const override { return true; }
    void SetAdapterParameter1(const QVariant &value) override;
    void SetAdapterParameter2(const QVariant &value) override;
    void SetAdapterParameter3(const QVariant &value) override;
    void InsertAdapter(ZDataAdapter *adapter) override;
    void OnDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args) override;

private:
    void Recompute();

    std::atomic<unsigned> mKept{0};
    std::atomic<unsigned> mCount{0};
    std::atomic<unsigned> mSize{0};
    // Mutable so that const reads can take it. A value carries a number and flags, and without the
    // lock a reader could pair the new number with the old flags.
    mutable std::mutex mValueLock;
    ZDataValue mValue; // under mValueLock
};

// The same with a fixed text; number reads pass upstream unchanged.
class ZPreviewDataFixedStringValueAdapter : public ZDataAdapter {
public:
    ZPreviewDataFixedStringValueAdapter();
    ZPreviewDataFixedStringValueAdapter(unsigned kept, unsigned count, const ZStringValue &text);

    void SetNumberOfKeptValues(unsigned kept, bool silent);
    void SetFixedDataValue(const ZStringValue &text);
    ZStringValue GetFixedDataValue() const;
    QString GetDiagramDescription() const;

    unsigned GetDataSize() const override { return mSize; }
    // Only the text overloads are overridden. An override hides the base's other overloads of the
    // same name from calls made on this type, so the using lines below bring the number reads
    // back.
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZStringValue> &values) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZStringValue &value) const override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue &value) const override;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values) const override;
    using ZDataAdapter::GetDataAtIndex;
    using ZDataAdapter::GetDataRangeAtIndex;
    using ZDataAdapter::GetDataByIndependentVar;
    using ZDataAdapter::GetCurrentPreviewDataValue;

    ZDataAdapter *CopyAdapter() override;
    ZData::DataAdapterType::Enum GetAdapterType() const override {
        return ZData::DataAdapterType::PreviewFixedStringValue;
    }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 3; }
    bool PreservesRegularInterval() const override { return true; }
    void SetAdapterParameter1(const QVariant &value) override;
    void SetAdapterParameter2(const QVariant &value) override;
    void SetAdapterParameter3(const QVariant &value) override;
    void InsertAdapter(ZDataAdapter *adapter) override;
    void OnDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args) override;

private:
    void Recompute();

    std::atomic<unsigned> mKept{0};
    std::atomic<unsigned> mCount{0};
    std::atomic<unsigned> mSize{0};
    // Guards the text alone. The counts above are atomics and can be read without holding it.
    mutable std::mutex mValueLock;
    ZStringValue mValue; // under mValueLock
};

// At most L rows (0xFFFFFFFF: no limit), each value shifted by D.
class ZPreviewFixedLengthAdapter : public ZDataAdapter {
public:
    // With L = 100, 250 upstream rows show as 100 and 40 show as 40. The no-limit mark is the
    // largest unsigned number, so the smaller of L and the row count is right for it without a
    // special case.
    ZPreviewFixedLengthAdapter(unsigned length, double offset);

    unsigned GetLength() const { return mLength; }
    double GetOffset() const { return mOffset; }
    QString GetDiagramDescription() const;

    // No size is cached in this class, so the row count has to be worked out from upstream at each
    // call and cannot go stale.
    unsigned GetDataSize() const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                   ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue &value) const override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue &value) const override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue &value) const override;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values) const override;
    using ZDataAdapter::GetDataRangeAtIndex;
    using ZDataAdapter::GetDataByIndependentVar;

    ZDataAdapter *CopyAdapter() override;
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::PreviewFixedLength; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 2; }
    bool PreservesRegularInterval() const override { return true; }
    // There are no counts to refresh here when a notice arrives, unlike in the three adapters
    // above.
    void OnDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args) override;

private:
    // Both settings are const, so worker threads can read them without an atomic or a lock.
    // Another length or shift takes a new adapter, not a setter.
    const unsigned mLength;
    const double mOffset;
};
