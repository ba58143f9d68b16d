/*
 * Smooths the values read from the upstream adapter by running a window of neighbouring rows
 * through a Savitzky-Golay operator. A single row gets its window from a cache that is filled from
 * upstream on demand; a range is read as one block with margins, and only rows whose window the
 * block lacks fall back to the cache. The operator, the cache and the block buffer are shared by
 * the const read methods, which hold mMutex while they use them. Change notices from upstream are
 * widened by half a span before they are passed on.
 */
#include "data/bundles/ZSmoothAdapter.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>

ZSmoothAdapter::ZSmoothAdapter(unsigned rank)
    : ZDataAdapter(rank) {
    mCache.SetDataSpan(mSpan);
}

// Spans below 2 are ignored silently and spans above MaxSpan with a warning; in both cases the old
// span stays.
void ZSmoothAdapter::SetSpan(unsigned span) {
    if (span < 2)
        return;
    if (span > MaxSpan) {
        qWarning() << "ZSmoothAdapter::SetSpan: span" << span << "above" << MaxSpan << "ignored; kept" << mSpan;
        return;
    }
    std::scoped_lock lock(mMutex);
    // The window needs a centre row, so an even span is raised to the next odd one: 4 becomes 5
    // with a half span of 2, and 5 stays 5, also with 2. Operator and cache must be given the same
    // span, hence both calls under one lock.
    mSpan = span | 1u;
    mHalfSpan = span / 2;
    mOperator.SetSmoothingSpanAlgorithm(mSpan, ZSmoothOperator::SavitzkyGolay);
    mCache.SetDataSpan(mSpan);
}

// Makes the cache cover the rows first to last, reading from upstream only what it lacks. The
// caller must hold mMutex. NoError does not promise that the rows are there, as upstream may
// return fewer, so SmoothRow checks the cache again.
ZData::DataError::Enum ZSmoothAdapter::RetrieveDataValuesForSmoothing(unsigned first, unsigned last) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    bool needed = true;
    // The cache may move first and last to the part that is still to be read; the count below and
    // the append must therefore use the adjusted values.
    if (!mCache.AdjustIndicesForAppend(first, last, needed) || !needed || first > last)
        return ZData::DataError::NoError;
    unsigned count = last - first + 1;
    QVector<ZDataValue> values;
    const ZData::DataError::Enum result = upstream->GetDataRangeAtIndex(first, count, values);
    if (result != ZData::DataError::NoError)
        return result;
    // Upstream reports the rows it delivered in count, and the vector may be longer, so surplus
    // entries are cut off before they can enter the cache.
    values.resize(int(std::min<unsigned>(count, unsigned(values.size()))));
    mCache.AppendDataValues(first, values);
    return ZData::DataError::NoError;
}

// Smooths one row through the cache and leaves value untouched unless the whole window is
// available. The caller must hold mMutex and have put the raw value into value.
ZData::DataError::Enum ZSmoothAdapter::SmoothRow(unsigned index, unsigned size, ZDataValue &value) const {
    int left = 0;
    int right = 0;
    if (!mOperator.GetNumLeftRightSuggestion(int(index), int(size), left, right))
        return ZData::DataError::NoError; // too few rows for a window: the value stands
    // The window runs from index - left to index + right. For row 10 with 2 rows on each side it
    // is rows 8 to 12.
    const unsigned first = index - unsigned(left);
    const unsigned last = index + unsigned(right);
    const ZData::DataError::Enum result = RetrieveDataValuesForSmoothing(first, last);
    if (result != ZData::DataError::NoError)
        return result;
    // The cache holds at least the window when the retrieval worked; a short upstream read
    // (rows deleted meanwhile) leaves the value unsmoothed rather than smoothing a wrong window.
    const ZDataValueWindow cached = mCache.GetValues();
    // Position of the window inside the cache: if the cache starts at row 5 and the window at row
    // 8, from is 3 and at least 8 cached values are needed for a window of 5. If the cache starts
    // after the window the subtraction wraps, which the next test catches before from is used.
    const quint64 from = quint64(first) - mCache.GetFirstIndex();
    if (mCache.GetFirstIndex() > first || from + quint64(left + right + 1) > quint64(cached.size()))
        return ZData::DataError::InvalidIndex;
    value = mOperator.Smooth(left, right, cached.constData() + from);
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZSmoothAdapter::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const unsigned size = GetDataSize();
    // Two rows or fewer are passed through raw, without taking the lock.
    if (size <= 2)
        return upstream->GetDataAtIndex(index, value);
    std::scoped_lock lock(mMutex);
    const ZData::DataError::Enum result = upstream->GetDataAtIndex(index, value);
    if (result != ZData::DataError::NoError)
        return result;
    mOperator.NotifyDataSize(size);
    // Smoothing works on a copy, so after a failure value still holds the raw number while the
    // error is returned.
    ZDataValue smoothed = value;
    const ZData::DataError::Enum smoothing = SmoothRow(index, size, smoothed);
    if (smoothing == ZData::DataError::NoError)
        value = smoothed;
    return smoothing;
}

ZData::DataError::Enum ZSmoothAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                           QVector<ZDataValue> &values) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    const unsigned size = GetDataSize();
    if (size <= 2)
        return upstream->GetDataRangeAtIndex(first, count, values);
    std::scoped_lock lock(mMutex);
    mOperator.NotifyDataSize(size);
    const unsigned half = mOperator.GetHalfWidth();
    int ignoredLeft = 0;
    int ignoredRight = 0;
    // These tests also protect the unsigned arithmetic below: size - first needs first below size,
    // and wanted - 1 needs a count above zero.
    if (!mOperator.GetNumLeftRightSuggestion(0, int(size), ignoredLeft, ignoredRight) || first >= size ||
        count == 0)
        return upstream->GetDataRangeAtIndex(first, count, values); // too few rows for a window

    // One read of the range with its margins gives the rows and the centred windows around them;
    // the ends (shifted windows) go through the cache.
    const unsigned wanted = std::min(count, size - first);
    // The block is the range plus half a window on each side, cut at the ends of the data. With
    // half 2, 100 rows, first 10 and count 5 it covers rows 8 to 16, which is 9 rows. The end is
    // computed in 64 bits so that large indices cannot wrap.
    const unsigned blockFirst = first > half ? first - half : 0;
    const quint64 blockLast = std::min<quint64>(quint64(first) + wanted - 1 + half, size - 1ull);
    unsigned blockCount = unsigned(blockLast - blockFirst + 1);
    // The buffer is a member, so its contents may be used only while the lock is held.
    QVector<ZDataValue> &block = mRangeBlock;
    const ZData::DataError::Enum result = upstream->GetDataRangeAtIndex(blockFirst, blockCount, block);
    if (result != ZData::DataError::NoError)
        return result;
    const unsigned held = std::min<unsigned>(blockCount, unsigned(block.size()));
    // A short upstream read reduces the result. In the example above, 4 rows held instead of 9
    // leave 4 - 2 = 2 rows to return; if only the left margin arrived, the result is empty and the
    // subtraction, which would wrap, is skipped.
    const unsigned returned = held > first - blockFirst ? std::min(wanted, held - (first - blockFirst)) : 0;
    values.resize(int(returned));
    count = returned;
    if (returned > 0)
        std::copy_n(block.constData() + (first - blockFirst), returned, values.data());

    // A failing row keeps its raw value and does not stop the loop. The error of the last such row
    // is returned, even if later rows succeed.
    ZData::DataError::Enum last = ZData::DataError::NoError;
    ZDataValue *out = values.data();
    for (unsigned k = 0; k < returned;) {
        // The rows whose windows the block holds, at once; a row whose window it does not hold
        // goes through the cache.
        k += mOperator.SmoothRows(block.constData(), blockFirst, held, first + k, returned - k, size, out + k);
        if (k == returned)
            break;
        ZDataValue smoothed = out[k];
        const ZData::DataError::Enum smoothing = SmoothRow(first + k, size, smoothed);
        if (smoothing == ZData::DataError::NoError)
            out[k] = smoothed;
        else
            last = smoothing;
        // Stepping past the row handled through the cache guarantees progress even when SmoothRows
        // handles none.
        ++k;
    }
    return last;
}

ZData::DataError::Enum ZSmoothAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                               ZDataValue &value) const {
    const ZDataAdapter *upstream = GetUpstreamAdapter();
    if (!upstream)
        return ZData::DataError::NoDataConnection;
    // Upstream finds the row that belongs to x; its raw value is then replaced by the smoothed one
    // for that index. The lock is taken inside GetDataAtIndex.
    const ZData::DataError::Enum result = upstream->GetDataByIndependentVar(x, index, value);
    if (result != ZData::DataError::NoError)
        return result;
    return GetDataAtIndex(index, value);
}

ZData::DataError::Enum ZSmoothAdapter::GetCurrentDataValue(ZDataValue &value) const {
    if (!GetUpstreamAdapter())
        return ZData::DataError::NoDataConnection;
    const unsigned size = GetDataSize();
    if (size == 0)
        return ZData::DataError::UndefinedResult;
    // Reading the last row by index, instead of asking upstream for its current value, sends it
    // through the same smoothing as other reads.
    return GetDataAtIndex(size - 1, value);
}

void ZSmoothAdapter::OnDataValuesChanged(ZData::IDataRead &, ZData::ZDataChangedEventArgs &args) {
    const unsigned size = GetDataSize();
    // An empty adapter must leave here, because size - 1 would wrap in the clamp below.
    if (size == 0 || DataChanged.GetDelegateCount() == 0)
        return;
    // A changed row moves the smoothed values of every row whose window holds it.
    const unsigned half = mHalfSpan;
    // Both ends are clamped to existing rows. With a half span of 2 and 100 rows, a change of rows
    // 1 to 98 is reported as 0 to 99.
    const quint32 begin = args.GetBeginIndex() <= half ? 0 : args.GetBeginIndex() - half;
    const quint64 widened = quint64(args.GetEndIndex()) + half;
    const quint32 end = quint32(std::min<quint64>(widened, size - 1ull));
    ZData::ZDataChangedEventArgs wide(begin, end, args.GetAction(), args.IsLive(), args.IsSwitching(),
                                      args.IsDependentOnly(), args.IsReplay());
    RaiseDataValuesChanged(*this, wide);
}

ZAdapterToken ZSmoothAdapter::GetAdapterToken() const {
    // The span travels as an unsigned parameter, the form that SetAdapterParameter1 converts back.
    return ZAdapterToken(ZData::AdapterTokenAction::None, ZData::DataAdapterType::Smooth, int(GetRank()),
                         QVariant(unsigned(mSpan)));
}

void ZSmoothAdapter::SetAdapterParameter1(const QVariant &value) {
    bool ok = false;
    const uint span = value.toUInt(&ok);
    // A value that does not convert to a number is ignored; one that does still has to pass the
    // limits in SetSpan.
    if (ok)
        SetSpan(span);
}

void ZSmoothAdapter::Save(QDomElement &element) {
    ZDataAdapter::Save(element);
    element.setAttribute(QStringLiteral("Count"), int(mSpan));
}

void ZSmoothAdapter::Open(QDomElement &element) {
    ZDataAdapter::Open(element);
    if (!element.hasAttribute(QStringLiteral("Count")))
        return;
    bool ok = false;
    // Parsing in 64 bits lets the limit be tested before narrowing; otherwise 4294967301 would
    // turn into a valid-looking span of 5.
    const qlonglong count = element.attribute(QStringLiteral("Count")).toLongLong(&ok);
    if (!ok || count > qlonglong(MaxSpan)) {
        qWarning() << "ZSmoothAdapter::Open: count" << element.attribute(QStringLiteral("Count"))
                   << "is not a span up to" << MaxSpan << "; kept" << mSpan;
        return;
    }
    // Zero and negative counts are dropped here without a warning, and 1 is dropped by SetSpan, so
    // the current span stays in these cases too.
    if (count > 0)
        SetSpan(unsigned(count));
}
