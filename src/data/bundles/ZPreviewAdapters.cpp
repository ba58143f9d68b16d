/*
 * Reshapes the rows an upstream adapter delivers while a preview is shown. One adapter puts a
 * window on the latest upstream rows behind a number of kept rows, two put a constant number or
 * text behind the kept rows, and one cuts the data to a length and adds an offset. The first three
 * cache their size in Recompute, which has to run after a parameter, the upstream adapter or its
 * data changes and before the change is raised, since listeners may read at once. Calls written
 * ZDataAdapter:: reach the base class's upstream access and bypass the overrides here.
 */
#include "data/bundles/ZPreviewAdapters.h"

#include "data/storage/ZDataChangedEventArgs.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Serves both as the "no row" mark and as the ceiling of SaturatingAdd, so an overflowing row
// number turns into an invalid one instead of wrapping to a low, valid row.
constexpr unsigned NoRow = 0xFFFFFFFFu;

unsigned SaturatingAdd(unsigned a, unsigned b) {
    // Tested before adding, as the sum itself would wrap: for a = 0xFFFFFFF0 and b = 0x20 the room
    // left is 0xF, so the result is NoRow.
    return b > NoRow - a ? NoRow : a + b;
}

// Gives the fewest digits that read back as the same double, so 0.1 stays "0.1".
QString Shortest(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A preview row read as a kept one is no kept value.
void DropPreview(ZDataValue &value) {
    // Changes the value alone; the caller still returns the read's own result code, so an emptied
    // row can come with NoError.
    if (value.HasAttributes(ZData::DataValueAttribute::Preview))
        value.SetEmpty();
}

void DropPreview(ZStringValue &value) {
    if (value.GetAttributes() & ZData::DataValueAttribute::Preview)
        value = ZStringValue();
}

void MarkPreview(ZStringValue &value) {
    value.SetFlags(value.GetFlags() | ZData::DataValueAttribute::Preview);
}

// The same change with other rows (and, when given, another action), its flags kept.
ZData::ZDataChangedEventArgs Moved(const ZData::ZDataChangedEventArgs &args, quint32 begin, quint32 end,
                                   ZData::DataValueChangeAction::Enum action) {
    return ZData::ZDataChangedEventArgs(begin, end, action, args.IsLive(), args.IsSwitching(), args.IsDependentOnly(),
                                        args.IsReplay());
}

// The change concerns preview rows (the collection switching out of its preview).
bool IsPreviewChange(const ZData::ZDataChangedEventArgs &args) {
    return args.IsSwitching();
}

// Kept rows from first, at most count of them below kept, preview-marked ones made empty and the
// list padded to that number.
template <class Value>
unsigned ReadKept(const ZDataAdapter &self, unsigned first, unsigned count, unsigned kept, QVector<Value> &values,
                  ZData::DataError::Enum &result) {
    // Needs first < kept, or the subtraction wraps; the callers test this before calling.
    const unsigned wanted = std::min(count, kept - first);
    unsigned got = wanted;
    QVector<Value> read;
    // The qualified name matters: a virtual call would come back to the adapter's own range read,
    // which calls this function. got is a separate variable because the read may change it.
    result = self.ZDataAdapter::GetDataRangeAtIndex(first, got, read);
    for (Value &value : read)
        DropPreview(value);
    // Padding keeps later rows at their places. With kept 10, first 4 and count 20, six rows are
    // wanted; if upstream gives three, three default values follow, and the caller goes on at row
    // 10.
    read.resize(int(wanted));
    values += read;
    return wanted;
}

} // namespace

// ---- sliding window ----

ZPreviewDataSlidingWindowAdapter::ZPreviewDataSlidingWindowAdapter(unsigned kept, unsigned window)
    : ZDataAdapter(3)
    , mKept(kept)
    , mWindow(window) {
    Recompute();
}

// Sizes the view as the non-preview rows plus the window and moves it to the end of the upstream
// data. With 100 rows in total, 20 of them non-preview, and a window of 30, size and offset are
// both 50, so view row 49 is upstream row 99. With 40 rows in total the offset is 0. Without an
// upstream adapter the size is the window alone.
void ZPreviewDataSlidingWindowAdapter::Recompute() {
    unsigned total = 0, nonPreview = 0;
    if (GetUpstreamAdapter())
        ZDataAdapter::GetPreviewDataInfo(total, nonPreview);
    const unsigned size = SaturatingAdd(nonPreview, mWindow);
    mSize = size;
    mOffset = total > size ? total - size : 0;
    mNonPreview = nonPreview;
}

// Raises no change event. Recompute does not use mKept, which the reads consult directly; it
// brings the totals taken from upstream up to date.
void ZPreviewDataSlidingWindowAdapter::SetNumberOfKeptValues(unsigned kept) {
    if (kept == mKept)
        return;
    mKept = kept;
    Recompute();
}

// QVariant::toUInt gives 0 for a value it cannot convert, which here means no kept rows.
void ZPreviewDataSlidingWindowAdapter::SetAdapterParameter1(const QVariant &value) {
    SetNumberOfKeptValues(value.toUInt());
}

void ZPreviewDataSlidingWindowAdapter::SetAdapterParameter2(const QVariant &value) {
    mWindow = value.toUInt();
    Recompute();
}

// The base class has to link the adapter first, because Recompute asks the new upstream for its
// totals.
void ZPreviewDataSlidingWindowAdapter::InsertAdapter(ZDataAdapter *adapter) {
    ZDataAdapter::InsertAdapter(adapter);
    Recompute();
}

QString ZPreviewDataSlidingWindowAdapter::GetDiagramDescription() const {
    return QStringLiteral("PreviewSlidingWindow\nOffset=%1,size=%2").arg(mOffset.load()).arg(mSize.load());
}

// Maps a view row past the kept ones to its upstream row: with offset 50, row 30 is upstream row
// 80. Callers must test the result for NoRow.
unsigned ZPreviewDataSlidingWindowAdapter::WindowRow(unsigned row) const {
    return SaturatingAdd(row, mOffset);
}

// Counts the preview rows afresh and adds the kept ones, limited by the cached window size. With
// kept 5, size 50 and 20 non-preview rows, a total of 100 gives min(85, 50) = 50 and a total of 30
// gives min(15, 50) = 15.
unsigned ZPreviewDataSlidingWindowAdapter::GetDataSize() const {
    if (!GetUpstreamAdapter())
        return 0;
    unsigned total = 0, nonPreview = 0;
    ZDataAdapter::GetPreviewDataInfo(total, nonPreview);
    // The test keeps the unsigned difference from wrapping if upstream reports more non-preview
    // rows than rows.
    const unsigned previews = total > nonPreview ? total - nonPreview : 0;
    return std::min(SaturatingAdd(previews, mKept), mSize.load());
}

ZData::DataError::Enum ZPreviewDataSlidingWindowAdapter::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    value.SetEmpty();
    // Rows below mKept are read at their own index and show no preview values; later rows are
    // shifted by the offset and may show them. mSize is not consulted here, so a row past the end
    // gets the base class's answer.
    if (index < mKept) {
        const ZData::DataError::Enum result = ZDataAdapter::GetDataAtIndex(index, value);
        DropPreview(value);
        return result;
    }
    const unsigned row = WindowRow(index);
    return row == NoRow ? ZData::DataError::InvalidIndex : ZDataAdapter::GetDataAtIndex(row, value);
}

ZData::DataError::Enum ZPreviewDataSlidingWindowAdapter::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    value = ZStringValue();
    // Same split as for numbers; the text overload of DropPreview applies.
    if (index < mKept) {
        const ZData::DataError::Enum result = ZDataAdapter::GetDataAtIndex(index, value);
        DropPreview(value);
        return result;
    }
    const unsigned row = WindowRow(index);
    return row == NoRow ? ZData::DataError::InvalidIndex : ZDataAdapter::GetDataAtIndex(row, value);
}

ZData::DataError::Enum ZPreviewDataSlidingWindowAdapter::GetIndependentValueAtIndex(unsigned index,
                                                                                    ZDataValue &value) const {
    value.SetEmpty();
    // Independent values must follow the same split and offset as the data, or x and y of one view
    // row would come from different upstream rows.
    if (index < mKept) {
        const ZData::DataError::Enum result = ZDataAdapter::GetIndependentValueAtIndex(index, value);
        DropPreview(value);
        return result;
    }
    const unsigned row = WindowRow(index);
    return row == NoRow ? ZData::DataError::InvalidIndex : ZDataAdapter::GetIndependentValueAtIndex(row, value);
}

namespace {

// Translates a found upstream row back into a view row, the reverse of WindowRow. With offset 50,
// upstream row 70 becomes row 20, while row 30 lies before the window and is reported as not
// found. A failed lookup passes through with index and value as the base class left them.
template <class Value>
ZData::DataError::Enum WindowLookup(ZData::DataError::Enum result, unsigned offset, unsigned &index, Value &value) {
    if (result != ZData::DataError::NoError)
        return result;
    if (index < offset) {
        value = Value();
        index = NoRow;
        return ZData::DataError::ValueNotFound;
    }
    index -= offset;
    return result;
}

} // namespace

ZData::DataError::Enum ZPreviewDataSlidingWindowAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                                 ZDataValue &value) const {
    // The base lookup runs while the arguments are evaluated, so index and value, passed on by
    // reference, are filled before WindowLookup reads them.
    return WindowLookup(ZDataAdapter::GetDataByIndependentVar(x, index, value), mOffset, index, value);
}

ZData::DataError::Enum ZPreviewDataSlidingWindowAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                                 ZStringValue &value) const {
    return WindowLookup(ZDataAdapter::GetDataByIndependentVar(x, index, value), mOffset, index, value);
}

ZData::DataError::Enum ZPreviewDataSlidingWindowAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                                             QVector<ZDataValue> &values) const {
    values.clear();
    // Read once, so that the range check, the clamp and the split below use the same numbers even
    // if Recompute runs meanwhile.
    const unsigned size = mSize, kept = mKept;
    if (first == NoRow || first >= size) {
        count = 0;
        return ZData::DataError::InvalidIndex;
    }
    // Clamped by subtraction, which cannot wrap after the check above, whereas first + count
    // could.
    unsigned left = std::min(count, size - first);
    unsigned next = first;
    ZData::DataError::Enum result = ZData::DataError::NoError;
    // With kept 5, size and offset 50, first 3 and count 10, ReadKept delivers rows 3 and 4; the
    // remaining eight start at view row 5, which is upstream row 55.
    if (first < kept) {
        const unsigned read = ReadKept(*this, first, left, kept, values, result);
        next = first + read;
        left -= read;
    }
    if (left > 0) {
        // View rows past the kept ones show upstream rows moved by the window's offset, as single
        // reads do.
        const unsigned row = WindowRow(next);
        QVector<ZDataValue> window;
        unsigned got = left;
        const ZData::DataError::Enum windowResult =
            row == NoRow ? ZData::DataError::InvalidIndex : ZDataAdapter::GetDataRangeAtIndex(row, got, window);
        // The earlier error wins, yet the window rows are still appended, so values can be filled
        // although the result is an error.
        if (result == ZData::DataError::NoError)
            result = windowResult;
        values += window;
    }
    // Reports the rows delivered, which can be fewer than requested if the window read comes up
    // short.
    count = unsigned(values.size());
    return result;
}

ZData::DataError::Enum ZPreviewDataSlidingWindowAdapter::GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                                                        QVector<ZDataValue> &values) const {
    values.clear();
    // Unlike the data range, this one is not limited by mSize; how many rows come back past the
    // kept ones is up to the upstream read.
    const unsigned kept = mKept;
    if (first == NoRow) {
        count = 0;
        return ZData::DataError::InvalidIndex;
    }
    unsigned left = count, next = first;
    ZData::DataError::Enum result = ZData::DataError::NoError;
    // Does for independent values what ReadKept does for data; that helper is tied to
    // GetDataRangeAtIndex and cannot be used here.
    if (first < kept) {
        const unsigned wanted = std::min(left, kept - first);
        unsigned got = wanted;
        QVector<ZDataValue> read;
        result = ZDataAdapter::GetIndependentDataRangeAtIndex(first, got, read);
        for (ZDataValue &value : read)
            DropPreview(value);
        // Fills a short read up to the wanted number, so the window's first value lands at the
        // position of view row kept.
        read.resize(int(wanted));
        values += read;
        next = first + wanted;
        left -= wanted;
    }
    if (left > 0) {
        const unsigned row = WindowRow(next);
        QVector<ZDataValue> window;
        unsigned got = left;
        const ZData::DataError::Enum windowResult =
            row == NoRow ? ZData::DataError::InvalidIndex
                         : ZDataAdapter::GetIndependentDataRangeAtIndex(row, got, window);
        if (result == ZData::DataError::NoError)
            result = windowResult;
        values += window;
    }
    count = unsigned(values.size());
    return result;
}

// The cached numbers are carried over because the constructor's Recompute has no upstream totals
// to work from; the copy then maps rows like the original until its next Recompute.
ZDataAdapter *ZPreviewDataSlidingWindowAdapter::CopyAdapter() {
    auto *copy = new ZPreviewDataSlidingWindowAdapter(mKept, mWindow);
    copy->mNonPreview = mNonPreview.load();
    copy->mSize = mSize.load();
    copy->mOffset = mOffset.load();
    return copy;
}

// Holds the two parameters without size and offset, which are derived from the upstream data.
ZAdapterToken ZPreviewDataSlidingWindowAdapter::GetAdapterToken() const {
    return ZAdapterToken::CreatePreviewSlidingWindowAdapterToken(mKept, mWindow);
}

void ZPreviewDataSlidingWindowAdapter::OnDataValuesChanged(ZData::IDataRead &, ZData::ZDataChangedEventArgs &args) {
    // Has to come first: the rows below are translated with the new offset and size.
    Recompute();
    // A switch in or out of the preview passes with its rows and action unchanged.
    if (IsPreviewChange(args)) {
        ZData::ZDataChangedEventArgs passed = Moved(args, args.GetBeginIndex(), args.GetEndIndex(), args.GetAction());
        RaiseDataValuesChanged(passed);
        return;
    }
    // New upstream rows can move the window, which changes what every row behind the kept ones
    // shows. The change therefore starts no later than kept and is reported as Modified, even if
    // upstream appended. With kept 5, offset 50 and size 50, an upstream change of row 99 becomes
    // rows 5 to 49.
    const unsigned kept = mKept, offset = mOffset, size = mSize;
    const quint32 end = args.GetEndIndex();
    // Avoids wrapping to the largest row number for an empty view.
    const quint32 last = size == 0 ? 0 : size - 1;
    ZData::ZDataChangedEventArgs passed =
        Moved(args, std::min(args.GetBeginIndex(), kept), end < kept ? end : std::min(end > offset ? end - offset : 0, last),
              ZData::DataValueChangeAction::Modified);
    RaiseDataValuesChanged(passed);
}

// ---- fixed value ----

ZPreviewDataFixedValueAdapter::ZPreviewDataFixedValueAdapter()
    : ZDataAdapter(1) {}

ZPreviewDataFixedValueAdapter::ZPreviewDataFixedValueAdapter(unsigned kept, unsigned count, const ZDataValue &value)
    : ZDataAdapter(1)
    , mKept(kept)
    , mCount(count) {
    // Set before Recompute, which depends on whether the value is empty. An empty value gets no
    // preview mark.
    mValue = value;
    if (!mValue.IsEmpty())
        mValue.SetAttributes(ZData::DataValueAttribute::Preview);
    Recompute();
}

// An empty fixed value adds no rows: kept 10 and count 5 give size 15 with a value and 10 without.
// This takes mValueLock through GetFixedDataValue, and std::mutex is not recursive, so it must not
// be called with that lock held.
void ZPreviewDataFixedValueAdapter::Recompute() {
    const bool empty = GetFixedDataValue().IsEmpty();
    mSize = empty ? mKept.load() : SaturatingAdd(mKept, mCount);
}

// Returns a copy made under the lock, so that a reader cannot see a half-written value while
// another thread sets one.
ZDataValue ZPreviewDataFixedValueAdapter::GetFixedDataValue() const {
    std::lock_guard<std::mutex> lock(mValueLock);
    return mValue;
}

// silent suppresses the event alone; the kept number and the size are updated in either case.
// Going from 10 to 15 kept rows with count 5 reports rows 10 to 19, from the first row that turned
// from constant to kept.
void ZPreviewDataFixedValueAdapter::SetNumberOfKeptValues(unsigned kept, bool silent) {
    const unsigned old = mKept;
    if (kept == old)
        return;
    mKept = kept;
    Recompute();
    if (!silent) {
        ZData::ZDataChangedEventArgs args(old, mSize == 0 ? 0 : mSize - 1, ZData::DataValueChangeAction::Modified);
        RaiseDataValuesChanged(args);
    }
}

// Stores the value with the preview mark and reports the constant rows as modified. Setting the
// same value again does nothing, which spares listeners a needless refresh.
void ZPreviewDataFixedValueAdapter::SetFixedDataValue(const ZDataValue &value) {
    ZDataValue stored = value;
    if (!stored.IsEmpty())
        stored.SetAttributes(ZData::DataValueAttribute::Preview);
    {
        // The block ends the lock before Recompute, which locks again, and before the event, whose
        // listeners may read the value.
        std::lock_guard<std::mutex> lock(mValueLock);
        if (stored == mValue && stored.IsEmpty() == mValue.IsEmpty())
            return;
        mValue = stored;
    }
    // Taken before Recompute so that disappearing rows are reported too. With kept 10 and count 5,
    // setting an empty value shrinks the view from 15 to 10, and the range still ends at row 14.
    const unsigned oldSize = mSize;
    Recompute();
    const unsigned upstream = GetUpstreamAdapter() ? ZDataAdapter::GetDataSize() : 0;
    const unsigned larger = std::max(oldSize, mSize.load());
    quint32 end = larger == 0 ? 0 : larger - 1;
    // Limits the range to rows upstream has, if it has any: with 12 upstream rows the end moves
    // from 14 to 11.
    if (upstream > 0)
        end = std::min(end, upstream - 1);
    ZData::ZDataChangedEventArgs args(mKept, end, ZData::DataValueChangeAction::Modified);
    RaiseDataValuesChanged(args);
}

// This and the next setter update the cached size but raise no event, unlike the third, which goes
// through SetFixedDataValue.
void ZPreviewDataFixedValueAdapter::SetAdapterParameter1(const QVariant &value) {
    mKept = value.toUInt();
    Recompute();
}

void ZPreviewDataFixedValueAdapter::SetAdapterParameter2(const QVariant &value) {
    mCount = value.toUInt();
    Recompute();
}

void ZPreviewDataFixedValueAdapter::SetAdapterParameter3(const QVariant &value) {
    // NaN stands for "no fixed value". A variant that does not convert gives 0, which is an
    // ordinary value and does add rows.
    const double number = value.toDouble();
    SetFixedDataValue(std::isnan(number) ? ZDataValue() : ZDataValue(number));
}

void ZPreviewDataFixedValueAdapter::InsertAdapter(ZDataAdapter *adapter) {
    ZDataAdapter::InsertAdapter(adapter);
    // Inserting null leaves the cached size as it is.
    if (adapter)
        Recompute();
}

QString ZPreviewDataFixedValueAdapter::GetDiagramDescription() const {
    const ZDataValue value = GetFixedDataValue();
    return QStringLiteral("PreviewFixedValue\nValue=%1,size=%2")
        .arg(value.IsEmpty() ? QString() : Shortest(value.GetNumber()))
        .arg(mSize.load());
}

ZData::DataError::Enum ZPreviewDataFixedValueAdapter::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    value.SetEmpty();
    // Kept rows come from upstream; rows from mKept up to mSize get the constant without asking
    // upstream. With an empty constant mSize equals mKept, so no index reaches the last step.
    if (index < mKept)
        return ZDataAdapter::GetDataAtIndex(index, value);
    if (index >= mSize)
        return ZData::DataError::InvalidIndex;
    value = GetFixedDataValue();
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZPreviewDataFixedValueAdapter::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    value = ZStringValue();
    if (index < mKept)
        return ZDataAdapter::GetDataAtIndex(index, value);
    if (index >= mSize)
        return ZData::DataError::InvalidIndex;
    // The number is turned into text here; upstream's text read serves the kept rows.
    value = ZStringValue(GetFixedDataValue());
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZPreviewDataFixedValueAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                                          QVector<ZDataValue> &values) const {
    values.clear();
    const unsigned size = mSize, kept = mKept;
    if (first == NoRow || first >= size) {
        count = 0;
        return ZData::DataError::InvalidIndex;
    }
    unsigned left = std::min(count, size - first);
    ZData::DataError::Enum result = ZData::DataError::NoError;
    // With kept 10, size 15, first 8 and count 20, left starts at 7; ReadKept takes two rows and
    // five constants follow. The result code is that of the kept read, or NoError without one.
    if (first < kept)
        left -= ReadKept(*this, first, left, kept, values, result);
    // Fetched once for the whole block, so all constants of one answer agree even if the value is
    // replaced meanwhile.
    const ZDataValue fixed = GetFixedDataValue();
    values.reserve(values.size() + int(left));
    for (unsigned i = 0; i < left; ++i)
        values.append(fixed);
    count = unsigned(values.size());
    return result;
}

// Lookups by independent value are refused. Index and value stay as the caller passed them, so the
// result code has to be checked.
ZData::DataError::Enum ZPreviewDataFixedValueAdapter::GetDataByIndependentVar(const ZDataValue &, unsigned &,
                                                                              ZDataValue &) const {
    return ZData::DataError::InvalidOperation;
}

// The constant is the current preview value, even if empty; an empty one also comes with NoError.
ZData::DataError::Enum ZPreviewDataFixedValueAdapter::GetCurrentPreviewDataValue(ZDataValue &value) const {
    value = GetFixedDataValue();
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZPreviewDataFixedValueAdapter::GetCurrentPreviewDataValue(ZStringValue &value) const {
    value = ZStringValue(GetFixedDataValue());
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZPreviewDataFixedValueAdapter::GetIndependentValueAtIndex(unsigned, ZDataValue &) const {
    return ZData::DataError::InvalidOperation;
}

// Refused like the single read above; count and values are left untouched and say nothing about
// rows delivered.
ZData::DataError::Enum ZPreviewDataFixedValueAdapter::GetIndependentDataRangeAtIndex(unsigned, unsigned &,
                                                                                     QVector<ZDataValue> &) const {
    return ZData::DataError::InvalidOperation;
}

// Takes the value through the locking getter, as another thread may be setting it. The cached size
// is copied as well, so both adapters start with the same number of rows.
ZDataAdapter *ZPreviewDataFixedValueAdapter::CopyAdapter() {
    auto *copy = new ZPreviewDataFixedValueAdapter(mKept, mCount, GetFixedDataValue());
    copy->mSize = mSize.load();
    return copy;
}

ZAdapterToken ZPreviewDataFixedValueAdapter::GetAdapterToken() const {
    return ZAdapterToken::CreatePreviewFixedValueAdapterToken(mKept, mCount, GetFixedDataValue());
}

void ZPreviewDataFixedValueAdapter::OnDataValuesChanged(ZData::IDataRead &, ZData::ZDataChangedEventArgs &args) {
    // Remembered before Recompute to tell whether the number of rows changed.
    const unsigned oldSize = mSize;
    Recompute();
    const bool preview = IsPreviewChange(args);
    // Upstream changes behind the kept rows are hidden by the constants. With kept 10, a change of
    // rows 12 to 14 is dropped, while 3 to 4 passes unchanged. A preview switch passes wherever it
    // begins.
    if (args.GetBeginIndex() >= mKept && !preview)
        return;
    const unsigned size = mSize;
    // A preview switch or a new size affects everything up to the last row: with size 15 a switch
    // reported for row 0 goes out as rows 0 to 14.
    const quint32 end = size == oldSize && !preview ? args.GetEndIndex() : (size == 0 ? 0 : size - 1);
    ZData::ZDataChangedEventArgs passed = Moved(args, args.GetBeginIndex(), end, args.GetAction());
    RaiseDataValuesChanged(passed);
}

// ---- fixed text ----

ZPreviewDataFixedStringValueAdapter::ZPreviewDataFixedStringValueAdapter()
    : ZDataAdapter(4) {}

ZPreviewDataFixedStringValueAdapter::ZPreviewDataFixedStringValueAdapter(unsigned kept, unsigned count,
                                                                         const ZStringValue &text)
    : ZDataAdapter(4)
    , mKept(kept)
    , mCount(count) {
    // As with the number, the text must be in place before Recompute tests it for emptiness.
    mValue = text;
    if (!mValue.IsEmpty())
        MarkPreview(mValue);
    Recompute();
}

// Locks mValueLock through the getter; call it with the lock released.
void ZPreviewDataFixedStringValueAdapter::Recompute() {
    const bool empty = GetFixedDataValue().IsEmpty();
    mSize = empty ? mKept.load() : SaturatingAdd(mKept, mCount);
}

ZStringValue ZPreviewDataFixedStringValueAdapter::GetFixedDataValue() const {
    std::lock_guard<std::mutex> lock(mValueLock);
    return mValue;
}

// Works like the number adapter's setter: with silent the new size takes effect and listeners have
// to be told by other means.
void ZPreviewDataFixedStringValueAdapter::SetNumberOfKeptValues(unsigned kept, bool silent) {
    const unsigned old = mKept;
    if (kept == old)
        return;
    mKept = kept;
    Recompute();
    if (!silent) {
        ZData::ZDataChangedEventArgs args(old, mSize == 0 ? 0 : mSize - 1, ZData::DataValueChangeAction::Modified);
        RaiseDataValuesChanged(args);
    }
}

void ZPreviewDataFixedStringValueAdapter::SetFixedDataValue(const ZStringValue &text) {
    ZStringValue stored = text;
    if (!stored.IsEmpty())
        MarkPreview(stored);
    {
        std::lock_guard<std::mutex> lock(mValueLock);
        // Compares emptiness and characters, not flags: the same text with other attributes counts
        // as unchanged and is not stored.
        if (stored.IsEmpty() == mValue.IsEmpty() && stored.GetString() == mValue.GetString())
            return;
        mValue = stored;
    }
    // The larger of the old and new size covers rows that appear as well as rows that vanish. With
    // kept 4 and count 3, going from empty to a text grows the view from 4 to 7 and reports rows 4
    // to 6, or fewer if upstream ends earlier.
    const unsigned oldSize = mSize;
    Recompute();
    const unsigned upstream = GetUpstreamAdapter() ? ZDataAdapter::GetDataSize() : 0;
    const unsigned larger = std::max(oldSize, mSize.load());
    quint32 end = larger == 0 ? 0 : larger - 1;
    if (upstream > 0)
        end = std::min(end, upstream - 1);
    ZData::ZDataChangedEventArgs args(mKept, end, ZData::DataValueChangeAction::Modified);
    RaiseDataValuesChanged(args);
}

// Changes the split between upstream rows and text without an event; the text setter below is the
// one that notifies.
void ZPreviewDataFixedStringValueAdapter::SetAdapterParameter1(const QVariant &value) {
    mKept = value.toUInt();
    Recompute();
}

void ZPreviewDataFixedStringValueAdapter::SetAdapterParameter2(const QVariant &value) {
    mCount = value.toUInt();
    Recompute();
}

void ZPreviewDataFixedStringValueAdapter::SetAdapterParameter3(const QVariant &value) {
    SetFixedDataValue(ZStringValue(value.toString()));
}

// Links first and recomputes afterwards, and skips the latter for null.
void ZPreviewDataFixedStringValueAdapter::InsertAdapter(ZDataAdapter *adapter) {
    ZDataAdapter::InsertAdapter(adapter);
    if (adapter)
        Recompute();
}

QString ZPreviewDataFixedStringValueAdapter::GetDiagramDescription() const {
    return QStringLiteral("PreviewFixedStringValue\nValue=%1,size=%2").arg(GetFixedDataValue().GetString()).arg(mSize.load());
}

ZData::DataError::Enum ZPreviewDataFixedStringValueAdapter::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    value = ZStringValue();
    // The order of the tests matters: an index below mKept belongs to upstream and gets its result
    // code, even where upstream has fewer rows.
    if (index < mKept)
        return ZDataAdapter::GetDataAtIndex(index, value);
    if (index >= mSize)
        return ZData::DataError::InvalidIndex;
    value = GetFixedDataValue();
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZPreviewDataFixedStringValueAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                                                QVector<ZStringValue> &values) const {
    values.clear();
    // Local copies keep the check, the clamp and the split consistent during one call.
    const unsigned size = mSize, kept = mKept;
    if (first == NoRow || first >= size) {
        count = 0;
        return ZData::DataError::InvalidIndex;
    }
    unsigned left = std::min(count, size - first);
    ZData::DataError::Enum result = ZData::DataError::NoError;
    // Here ReadKept works on texts and empties preview-marked ones. For kept 4, size 7, first 2
    // and count 10 it supplies two of the five rows, and the text fills three.
    if (first < kept)
        left -= ReadKept(*this, first, left, kept, values, result);
    const ZStringValue fixed = GetFixedDataValue();
    for (unsigned i = 0; i < left; ++i)
        values.append(fixed);
    count = unsigned(values.size());
    return result;
}

// Refused without touching index or value, as are the two reads of independent values below.
ZData::DataError::Enum ZPreviewDataFixedStringValueAdapter::GetDataByIndependentVar(const ZDataValue &, unsigned &,
                                                                                    ZStringValue &) const {
    return ZData::DataError::InvalidOperation;
}

ZData::DataError::Enum ZPreviewDataFixedStringValueAdapter::GetCurrentPreviewDataValue(ZStringValue &value) const {
    value = GetFixedDataValue();
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZPreviewDataFixedStringValueAdapter::GetIndependentValueAtIndex(unsigned, ZDataValue &) const {
    return ZData::DataError::InvalidOperation;
}

ZData::DataError::Enum ZPreviewDataFixedStringValueAdapter::GetIndependentDataRangeAtIndex(unsigned, unsigned &,
                                                                                           QVector<ZDataValue> &) const {
    return ZData::DataError::InvalidOperation;
}

// The copy gets its own value and the current size, and shares no state with the original.
ZDataAdapter *ZPreviewDataFixedStringValueAdapter::CopyAdapter() {
    auto *copy = new ZPreviewDataFixedStringValueAdapter(mKept, mCount, GetFixedDataValue());
    copy->mSize = mSize.load();
    return copy;
}

ZAdapterToken ZPreviewDataFixedStringValueAdapter::GetAdapterToken() const {
    return ZAdapterToken::CreatePreviewFixedStringValueAdapterToken(mKept, mCount, GetFixedDataValue());
}

// Same rules as in the number adapter: changes hidden behind the text are dropped, and a preview
// switch or a changed size extends the range to the last row. The old size has to be saved before
// Recompute overwrites it.
void ZPreviewDataFixedStringValueAdapter::OnDataValuesChanged(ZData::IDataRead &, ZData::ZDataChangedEventArgs &args) {
    const unsigned oldSize = mSize;
    Recompute();
    const bool preview = IsPreviewChange(args);
    if (args.GetBeginIndex() >= mKept && !preview)
        return;
    const unsigned size = mSize;
    const quint32 end = size == oldSize && !preview ? args.GetEndIndex() : (size == 0 ? 0 : size - 1);
    ZData::ZDataChangedEventArgs passed = Moved(args, args.GetBeginIndex(), end, args.GetAction());
    RaiseDataValuesChanged(passed);
}

// ---- fixed length ----

ZPreviewFixedLengthAdapter::ZPreviewFixedLengthAdapter(unsigned length, double offset)
    : ZDataAdapter(2)
    , mLength(length)
    , mOffset(offset) {}

QString ZPreviewFixedLengthAdapter::GetDiagramDescription() const {
    return QStringLiteral("PreviewFixedLength\nOffset=%1,size=%2").arg(Shortest(mOffset)).arg(mLength);
}

// Asked from upstream on each call; this adapter caches nothing and so needs no Recompute.
unsigned ZPreviewFixedLengthAdapter::GetDataSize() const {
    return GetUpstreamAdapter() ? std::min(ZDataAdapter::GetDataSize(), mLength) : 0;
}

ZData::DataError::Enum ZPreviewFixedLengthAdapter::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    // Rows from mLength on are refused even if upstream has them. The offset is added to the
    // values, not to the row number: with offset 0.5 an upstream 2 reads as 2.5.
    if (index >= mLength) {
        value.SetEmpty();
        return ZData::DataError::InvalidIndex;
    }
    const ZData::DataError::Enum result = ZDataAdapter::GetDataAtIndex(index, value);
    value += mOffset;
    return result;
}

ZData::DataError::Enum ZPreviewFixedLengthAdapter::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    ZDataValue number;
    // Goes through the numeric read above, so the length limit and the offset hold for text too.
    // If the number is empty, value keeps what the caller passed in.
    const ZData::DataError::Enum result = GetDataAtIndex(index, number);
    if (!number.IsEmpty())
        value = ZStringValue(number);
    return result;
}

ZData::DataError::Enum ZPreviewFixedLengthAdapter::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                                       QVector<ZDataValue> &values) const {
    // Must precede the subtraction below, which would wrap for a first row past the length.
    if (first >= mLength) {
        values.clear();
        count = 0;
        return ZData::DataError::InvalidIndex;
    }
    // With length 100, first 95 and count 20, five rows are requested. The base read takes count
    // by reference and may change it again.
    count = std::min(count, mLength - first);
    const ZData::DataError::Enum result = ZDataAdapter::GetDataRangeAtIndex(first, count, values);
    for (ZDataValue &value : values)
        value += mOffset;
    return result;
}

ZData::DataError::Enum ZPreviewFixedLengthAdapter::GetDataByIndependentVar(const ZDataValue &x, unsigned &index,
                                                                           ZDataValue &value) const {
    // The index needs no translation, because the cut removes rows at the end alone. A match at or
    // past mLength is turned into InvalidIndex with an empty value, while index keeps the upstream
    // row.
    const ZData::DataError::Enum result = ZDataAdapter::GetDataByIndependentVar(x, index, value);
    if (result != ZData::DataError::NoError)
        return result;
    if (index < mLength) {
        value += mOffset;
        return result;
    }
    value.SetEmpty();
    return ZData::DataError::InvalidIndex;
}

// The current value is the last visible row, not upstream's latest: with 500 upstream rows and
// length 100 it is row 99, offset included.
ZData::DataError::Enum ZPreviewFixedLengthAdapter::GetCurrentDataValue(ZDataValue &value) const {
    const unsigned size = GetDataSize();
    // Without rows the call succeeds and leaves value untouched, so a caller should pass in an
    // empty one.
    if (size == 0)
        return ZData::DataError::NoError;
    return GetDataAtIndex(size - 1, value);
}

ZData::DataError::Enum ZPreviewFixedLengthAdapter::GetCurrentDataValue(ZStringValue &value) const {
    // A fresh number starts empty, so a view without rows does not write to the text.
    ZDataValue number;
    const ZData::DataError::Enum result = GetCurrentDataValue(number);
    if (!number.IsEmpty())
        value = ZStringValue(number);
    return result;
}

// Preview and current value are the same here: the last row within the length.
ZData::DataError::Enum ZPreviewFixedLengthAdapter::GetCurrentPreviewDataValue(ZDataValue &value) const {
    return GetCurrentDataValue(value);
}

ZData::DataError::Enum ZPreviewFixedLengthAdapter::GetCurrentPreviewDataValue(ZStringValue &value) const {
    return GetCurrentDataValue(value);
}

ZData::DataError::Enum ZPreviewFixedLengthAdapter::GetIndependentValueAtIndex(unsigned index, ZDataValue &value) const {
    // Limited like the data, but without the offset, which applies to dependent values.
    if (index >= mLength) {
        value.SetEmpty();
        return ZData::DataError::InvalidIndex;
    }
    return ZDataAdapter::GetIndependentValueAtIndex(index, value);
}

ZData::DataError::Enum ZPreviewFixedLengthAdapter::GetIndependentDataRangeAtIndex(unsigned first, unsigned &count,
                                                                                  QVector<ZDataValue> &values) const {
    if (first >= mLength) {
        values.clear();
        count = 0;
        return ZData::DataError::InvalidIndex;
    }
    // The same clamp as for the data range, so that both ranges cover the same rows for equal
    // arguments.
    count = std::min(count, mLength - first);
    return ZDataAdapter::GetIndependentDataRangeAtIndex(first, count, values);
}

// The two parameters are the whole state, so the constructor alone makes a full copy.
ZDataAdapter *ZPreviewFixedLengthAdapter::CopyAdapter() {
    return new ZPreviewFixedLengthAdapter(mLength, mOffset);
}

ZAdapterToken ZPreviewFixedLengthAdapter::GetAdapterToken() const {
    return ZAdapterToken::CreatePreviewFixedLengthAdapterToken(mLength, mOffset);
}

void ZPreviewFixedLengthAdapter::OnDataValuesChanged(ZData::IDataRead &, ZData::ZDataChangedEventArgs &args) {
    // Changes past the cut are invisible and dropped. The test also guarantees mLength > 0, so
    // mLength - 1 below cannot wrap. With length 100, a change of rows 90 to 150 goes out as 90 to
    // 99 with its action kept.
    if (args.GetBeginIndex() >= mLength)
        return;
    ZData::ZDataChangedEventArgs passed =
        Moved(args, args.GetBeginIndex(), std::min(args.GetEndIndex(), mLength - 1), args.GetAction());
    RaiseDataValuesChanged(passed);
}
