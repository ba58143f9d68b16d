#include "data/storage/ZDataCache.h"

#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"
#include "data/storage/ZExclusionRuns.h"

#include "base/numeric/ZDoubleHelper.h"
#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <unistd.h>

using namespace ZData::DataError;

namespace {

constexpr unsigned sRecordSize = ZStorageCacheBase::sNumericRecordSize;
constexpr quint32 sKindMask = 0xFF;
constexpr quint32 sPreview = ZData::DataValueAttribute::Preview;
constexpr quint32 sExcluded = ZData::DataValueAttribute::Excluded;
// From this size on, appended raw records go in through the file rather than the mapping.
constexpr std::size_t sWriteThroughFileBytes = 64 * 1024;
// From this size on, a range read of records that went in through the file reads them so.
constexpr std::size_t sReadThroughFileBytes = 4096;

quint32 FlagsAt(const uchar *record) {
    quint32 flags;
    std::memcpy(&flags, record, sizeof flags);
    return flags;
}

void SetFlagsAt(uchar *record, quint32 flags) {
    std::memcpy(record, &flags, sizeof flags);
}

double NumberAt(const uchar *record) {
    double number;
    std::memcpy(&number, record + sizeof(quint32), sizeof number);
    return number;
}

bool IsEmptyFlags(quint32 flags) {
    return (flags & sKindMask) == ZData::DataValueKind::Empty;
}

// Kind 3 counts as NaN in every comparison; an empty record compares by its number.
double ComparableNumber(quint32 flags, double number) {
    return (flags & sKindMask) == ZData::DataValueKind::Imaginary ? std::numeric_limits<double>::quiet_NaN()
                                                                  : number;
}

// Without an offset the record comes back bit for bit: adding 0.0 would turn -0.0 into +0.0 and
// could change a NaN's payload, and range reads copy the records as they are.
ZDataValue ValueAt(const uchar *record, double offset) {
    const double number = NumberAt(record);
    ZDataValue value(0u, offset == 0.0 ? number : number + offset);
    value.SetFlags(FlagsAt(record));
    return value;
}

void StoreAt(uchar *record, const ZDataValue &value) {
    std::memcpy(record, &value, sRecordSize); // the value's representation is the record
}

// Both order walks over count records laid out from record on, which follow a record whose
// comparable number is previous: false, and order Unsorted, at the first pair that does not rise
// by more than epsilon; an empty record makes order Unsorted without ending the ascending walk,
// which counts it by its number.
bool WalkAscending(const uchar *record, unsigned count, double previous, double epsilon, int &order) {
    bool empty = false;
    for (unsigned i = 0; i < count; ++i, record += sRecordSize) {
        const quint32 flags = FlagsAt(record);
        const double current = ComparableNumber(flags, NumberAt(record));
        // ZDoubleHelper::Compare(previous, current, epsilon) != -1, written out for this loop
        if (std::fabs(current - previous) < epsilon || !(previous < current)) {
            order = ZDataCache::Unsorted;
            return false;
        }
        empty = empty || IsEmptyFlags(flags);
        previous = current;
    }
    if (empty)
        order = ZDataCache::Unsorted;
    return true;
}

} // namespace

ZDataCache::ZDataCache() = default;

ZDataCache::ZDataCache(bool keepTrailingEmptyValues)
    : ZStorageCacheBase(keepTrailingEmptyValues) {}

ZDataCache::~ZDataCache() = default;

int ZDataCache::GetStorageType() const {
    return ZData::StorageType::DataCache;
}

std::unique_ptr<ZStorageCacheBase> ZDataCache::CreateLikeCache() const {
    return std::make_unique<ZDataCache>(mKeepTrailingEmptyValues);
}

std::unique_ptr<IDataStorage> ZDataCache::Clone() const {
    std::unique_ptr<IDataStorage> copy = ZStorageCacheBase::Clone();
    if (copy)
        static_cast<ZDataCache *>(copy.get())->mKeptCount = mKeptCount;
    return copy;
}

void ZDataCache::ClearCache() {
    ZStorageCacheBase::ClearCache();
    ForgetSortState();
    mKeptCount = 0;
    // Appends start over: a small one before the clearing makes no run with the next.
    mLastAppendSmall = false;
}

void ZDataCache::RemoveStorage(bool deleteFile) {
    ZStorageCacheBase::RemoveStorage(deleteFile);
    ForgetSortState();
    mKeptCount = 0;
    mFilledBytes = 0;
}

// ---- sort state ----

double ZDataCache::ComparableNumberAt(unsigned index) const {
    const uchar *record = RecordAt(index);
    return ComparableNumber(FlagsAt(record), NumberAt(record));
}

// The number of the record before an append's first, from the file when its page is not mapped.
double ZDataCache::NumberBeforeWalk(unsigned from, const uchar *copy) const {
    uchar before[sRecordSize];
    const uchar *last = copy ? ReadOnce(from - 1, before) : RecordAt(from - 1);
    return ComparableNumber(FlagsAt(last), NumberAt(last));
}

// Record i of a walk from `from`, from the append's own copy when given.
const uchar *ZDataCache::WalkedRecord(unsigned i, unsigned from, const uchar *copy) const {
    return copy ? copy + static_cast<std::size_t>(i - from) * sRecordSize : RecordAt(i);
}

// Walks the pairs ending at from..count-1 for records whose order so far is direction (2 or 3).
// The records from `from` on are read from copy when given (an append's own values).
int ZDataCache::ContinueSortWalk(unsigned from, int direction, const uchar *copy) const {
    double previous = NumberBeforeWalk(from, copy);
    for (unsigned i = from; i < mRecordCount; ++i) {
        const uchar *record = WalkedRecord(i, from, copy);
        const quint32 flags = FlagsAt(record);
        if (IsEmptyFlags(flags))
            return Unsorted;
        const double current = ComparableNumber(flags, NumberAt(record));
        const int order = ZDoubleHelper::Compare(previous, current, mEpsilon);
        if (order == 0 || (order < 0) != (direction == Ascending))
            return Unsorted;
        previous = current;
    }
    return direction;
}

// ContinueSortWalk(from, Ascending) and JudgeAscendingFrom(from) together, for records judged
// ascending both ways through from - 1: both fail at the first pair that does not rise; only the
// first also fails at an empty record, which the second counts by its number.
void ZDataCache::ContinueAscendingWalks(unsigned from, int &order, int &ascending, const uchar *copy) const {
    if (!WalkAscending(copy ? copy : RecordAt(from), from < mRecordCount ? mRecordCount - from : 0,
                       NumberBeforeWalk(from, copy), mEpsilon, order))
        ascending = 0;
}

int ZDataCache::JudgeSortState() const {
    if (mRecordCount == 0)
        return SortUnknown;
    if (mRecordCount == 1)
        return Ascending;
    if (IsEmptyFlags(FlagsAt(mRegionStart)))
        return Unsorted;
    const uchar *second = mRegionStart + sRecordSize;
    if (IsEmptyFlags(FlagsAt(second)))
        return Unsorted;
    const int order = ZDoubleHelper::Compare(ComparableNumberAt(0), ComparableNumberAt(1), mEpsilon);
    if (order == 0)
        return Unsorted;
    return ContinueSortWalk(2, order < 0 ? Ascending : Descending);
}

// Strictly ascending numbers over the pairs ending at from..count-1; empty records count by their number.
// The records from `from` on are read from copy when given.
int ZDataCache::JudgeAscendingFrom(unsigned from, const uchar *copy) const {
    if (mRecordCount == 0)
        return 0;
    uchar before[sRecordSize];
    const auto number = [&](unsigned i) {
        if (copy && i + 1 == from) {
            const uchar *record = ReadOnce(i, before);
            return ComparableNumber(FlagsAt(record), NumberAt(record));
        }
        if (!copy || i < from)
            return ComparableNumberAt(i);
        const uchar *record = copy + static_cast<std::size_t>(i - from) * sRecordSize;
        return ComparableNumber(FlagsAt(record), NumberAt(record));
    };
    for (unsigned i = std::max(from, 1u); i < mRecordCount; ++i) {
        if (ZDoubleHelper::Compare(number(i - 1), number(i), mEpsilon) != -1)
            return 0;
    }
    return 1;
}

void ZDataCache::ForgetSortState() {
    mSortState.store(SortUnknown, std::memory_order_relaxed);
    mOrderJudgement.store(sUnjudged, std::memory_order_relaxed);
    mAscendingJudgement.store(sUnjudged, std::memory_order_relaxed);
}

// An append changes the records, so the state is to be judged again; the judgements extend to
// the new records by their own pairs, so that judging costs nothing more than the append did.
// copy, when given, holds the appended records as written: they are walked there, since reading
// them back through the mapping would fault in pages that went in through the file.
void ZDataCache::FollowSortStateAfterAppend(unsigned oldCount, const uchar *copy) {
    mSortState.store(SortUnknown, std::memory_order_relaxed);
    int order = mOrderJudgement.load(std::memory_order_relaxed);
    if (oldCount == 0 && copy && mRecordCount > 1) {
        // A first append whose first two records rise: both walks over its copy in one pass,
        // which is what judging them from the start finds, without reading the records back.
        const quint32 firstFlags = FlagsAt(copy);
        const quint32 secondFlags = FlagsAt(copy + sRecordSize);
        const double first = ComparableNumber(firstFlags, NumberAt(copy));
        const double second = ComparableNumber(secondFlags, NumberAt(copy + sRecordSize));
        if (!IsEmptyFlags(firstFlags) && !IsEmptyFlags(secondFlags) &&
            ZDoubleHelper::Compare(first, second, mEpsilon) < 0) {
            order = Ascending;
            const int ascending = WalkAscending(copy + 2 * sRecordSize, mRecordCount - 2, second, mEpsilon, order);
            mOrderJudgement.store(order, std::memory_order_relaxed);
            mAscendingJudgement.store(ascending, std::memory_order_relaxed);
            return;
        }
    }
    if (oldCount > 1 && order == Ascending && mAscendingJudgement.load(std::memory_order_relaxed) == 1) {
        // The common case, a rising run growing: both walks in one pass.
        int ascending = 1;
        ContinueAscendingWalks(oldCount, order, ascending, copy);
        mOrderJudgement.store(order, std::memory_order_relaxed);
        mAscendingJudgement.store(ascending, std::memory_order_relaxed);
        return;
    }
    if (oldCount <= 1)
        order = JudgeSortState(); // a single record has no direction yet
    else if (order == Ascending || order == Descending)
        order = ContinueSortWalk(oldCount, order, copy);
    mOrderJudgement.store(order, std::memory_order_relaxed);
    int ascending = mAscendingJudgement.load(std::memory_order_relaxed);
    if (oldCount == 0)
        ascending = JudgeAscendingFrom(0, copy);
    else if (ascending == 1)
        ascending = JudgeAscendingFrom(oldCount, copy);
    mAscendingJudgement.store(ascending, std::memory_order_relaxed);
}

void ZDataCache::CheckSort() const {
    if (mSortState.load(std::memory_order_relaxed) != SortUnknown)
        return;
    int order = mOrderJudgement.load(std::memory_order_relaxed);
    if (order == sUnjudged) {
        order = JudgeSortState();
        mOrderJudgement.store(order, std::memory_order_relaxed);
    }
    mSortState.store(order, std::memory_order_relaxed);
}

ZDataCache::SortState ZDataCache::GetSortState() const {
    return static_cast<SortState>(mSortState.load(std::memory_order_relaxed));
}

bool ZDataCache::CheckSortedAscending() const {
    const int state = mSortState.load(std::memory_order_relaxed);
    if (state == Unsorted || state == Descending)
        return false;
    if (state == Ascending)
        return true; // nothing changed since the judgement that found it
    if (mRecordCount == 0)
        return false;
    int ascending = mAscendingJudgement.load(std::memory_order_relaxed);
    if (ascending == sUnjudged) {
        ascending = JudgeAscendingFrom(0);
        mAscendingJudgement.store(ascending, std::memory_order_relaxed);
    }
    if (ascending != 1)
        return false;
    mSortState.store(Ascending, std::memory_order_relaxed);
    return true;
}

bool ZDataCache::IsSortedAscending() const {
    return CheckSortedAscending();
}

bool ZDataCache::BinarySearch(const ZDataValue &value, unsigned &index) const {
    if (mRecordCount == 0) {
        index = 0;
        return false;
    }
    const double wanted = ZData::RealNumber(value);
    unsigned low = 0;
    unsigned high = mRecordCount - 1;
    while (high >= low) {
        const unsigned mid = low + (high - low) / 2;
        const int order = ZDoubleHelper::Compare(ComparableNumberAt(mid) + mOffset, wanted, mEpsilon);
        if (order == 0) {
            index = mid;
            return true;
        }
        if (order < 0) {
            low = mid + 1;
        } else {
            if (mid == 0)
                break; // high would wrap below 0
            high = mid - 1;
        }
    }
    index = low;
    return false;
}

unsigned ZDataCache::FindIndexForValue(const ZDataValue &value, bool &found) const {
    CheckSort();
    const int state = mSortState.load(std::memory_order_relaxed);
    if (state == SortUnknown) {
        found = false;
        return 0;
    }
    if (state != Ascending)
        return sNoIndex;
    unsigned index = 0;
    found = BinarySearch(value, index);
    return index;
}

unsigned ZDataCache::GetNearestIndexOfAnyData(const ZDataValue &value, bool above, bool inRange) const {
    CheckSort();
    unsigned index = sNoIndex;
    const int state = mSortState.load(std::memory_order_relaxed);
    if (mRecordCount > 0 && (state == Ascending)) {
        if (!BinarySearch(value, index) && !above)
            index -= 1; // the neighbour below; sNoIndex when there is none
    }
    if (inRange && index >= mRecordCount)
        return sNoIndex;
    return index;
}

unsigned ZDataCache::GetIndexOfData(const ZDataValue &value) const {
    if (mRecordCount == 0)
        return sNoIndex;
    const double wanted = ZData::RealNumber(value);
    CheckSort(); // after an append the state is judged again: a sorted cache is searched, not walked
    const int state = mSortState.load(std::memory_order_relaxed);
    if (state == Ascending) {
        unsigned index = 0;
        if (!BinarySearch(value, index))
            return sNoIndex;
        // Equal records are neighbours in an ascending cache; answer the first of them.
        while (index > 0 &&
               ZDoubleHelper::Compare(ComparableNumberAt(index - 1) + mOffset, wanted, mEpsilon) == 0)
            --index;
        return index;
    }
    for (unsigned i = 0; i < mRecordCount; ++i) {
        if (ZDoubleHelper::Compare(ComparableNumberAt(i) + mOffset, wanted, mEpsilon) == 0)
            return i;
    }
    return sNoIndex;
}

unsigned ZDataCache::GetIndexOfAnyData(const ZDataValue &value) const {
    return GetIndexOfData(value);
}

// ---- reads ----

ZData::DataError::Enum ZDataCache::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    value.SetEmpty();
    if (index >= mRecordCount)
        return InvalidIndex;
    // The newest record is asked for after every appended block.
    uchar copy[sRecordSize];
    value = ValueAt(index + 1 == mRecordCount ? ReadOnce(index, copy) : RecordAt(index), mOffset);
    return NoError;
}

const uchar *ZDataCache::ReadOnce(unsigned index, uchar *copy) const {
    const uchar *record = RecordAt(index);
    const std::size_t end = static_cast<std::size_t>(record - mRegionStart) + sRecordSize;
    return !IsWritableThrough(end) && ReadThroughFile(record, copy, sRecordSize) ? copy : record;
}

ZData::DataError::Enum ZDataCache::GetStoredDataAtIndex(unsigned index, ZDataValue &value) const {
    value.SetEmpty();
    if (index >= mRecordCount)
        return InvalidIndex;
    value = ValueAt(RecordAt(index), 0.0);
    return NoError;
}

ZData::DataError::Enum ZDataCache::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    return GetNumberAtIndexAsText(index, value);
}

ZData::DataError::Enum ZDataCache::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                       QVector<ZDataValue> &values) const {
    if (first >= mRecordCount)
        return InvalidIndex;
    count = std::min({count, mRecordCount - first, sMaxRangeCount});
    values.resize(static_cast<int>(count));
    const uchar *records = RecordAt(first);
    if (mOffset == 0.0) {
        const std::size_t bytes = static_cast<std::size_t>(count) * sRecordSize;
        // Records past the pages made writable went in through the file and, as a rule, have not
        // been mapped in: reading a block of them through the file spares faulting in fresh pages.
        if (bytes < sReadThroughFileBytes || IsWritableThrough(static_cast<std::size_t>(records - mRegionStart) + bytes) ||
            !ReadThroughFile(records, reinterpret_cast<uchar *>(values.data()), bytes))
            std::memcpy(static_cast<void *>(values.data()), records, bytes);
    } else {
        ZDataValue *out = values.data();
        for (unsigned i = 0; i < count; ++i)
            out[i] = ValueAt(records + static_cast<std::size_t>(i) * sRecordSize, mOffset);
    }
    return NoError;
}

ZData::DataError::Enum ZDataCache::GetTransformedDataRangeAtIndex(unsigned first, unsigned &count,
                                                                  QVector<ZDataValue> &values,
                                                                  const ZData::IRangeTransform &transform) const {
    if (first >= mRecordCount)
        return InvalidIndex;
    count = std::min({count, mRecordCount - first, sMaxRangeCount});
    values.resize(static_cast<int>(count));
    const uchar *records = RecordAt(first);
    ZDataValue *out = values.data();
    if (mOffset == 0.0) {
        // A value's representation is its record.
        transform.Apply(0, reinterpret_cast<const ZDataValue *>(records), out, count);
        return NoError;
    }
    // The offset first, a piece at a time, so that the transform finds the piece in the nearest cache.
    constexpr unsigned Piece = 256;
    for (unsigned done = 0; done < count; done += Piece) {
        const unsigned n = std::min(Piece, count - done);
        for (unsigned i = done; i < done + n; ++i)
            out[i] = ValueAt(records + static_cast<std::size_t>(i) * sRecordSize, mOffset);
        transform.Apply(done, out + done, out + done, n);
    }
    return NoError;
}

ZData::DataError::Enum ZDataCache::ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                        ZData::IRangeScan &scan) const {
    if (first >= mRecordCount)
        return InvalidIndex;
    count = std::min({count, mRecordCount - first, sMaxRangeCount});
    const uchar *records = RecordAt(first);
    if (mOffset == 0.0) {
        // A value's representation is its record.
        scan.Scan(0, reinterpret_cast<const ZDataValue *>(records), count);
        return NoError;
    }
    constexpr unsigned Piece = 256;
    ZDataValue piece[Piece];
    for (unsigned done = 0; done < count; done += Piece) {
        const unsigned n = std::min(Piece, count - done);
        for (unsigned i = 0; i < n; ++i)
            piece[i] = ValueAt(records + static_cast<std::size_t>(done + i) * sRecordSize, mOffset);
        scan.Scan(done, piece, n);
    }
    return NoError;
}

ZData::DataError::Enum ZDataCache::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                       QVector<ZStringValue> &values) const {
    QVector<ZDataValue> numbers;
    const ZData::DataError::Enum result = GetDataRangeAtIndex(first, count, numbers);
    if (result != NoError)
        return result;
    values.resize(numbers.size());
    for (int i = 0; i < numbers.size(); ++i)
        values[i] = numbers.at(i);
    return NoError;
}

// ---- appends ----

// Indexes are 32-bit: a last index at or past sNoIndex never fits.
bool ZDataCache::EnsureRoomThrough(quint64 last) {
    return last < sNoIndex && EnsureStorageForIndex(static_cast<unsigned>(last));
}

bool ZDataCache::EnsureAppendRoomThrough(quint64 last) {
    return last < sNoIndex && EnsureRoomForIndex(static_cast<unsigned>(last));
}

// Records without the preview attribute among count records laid out from records on.
// Preview records are rare: a plain scan finds the first, and only from there on are they counted
// (the counting loop, vectorised, assembles its 12-byte strided flag words through the stack and
// stalls on every group).
static unsigned CountKept(const uchar *records, std::size_t count) {
    std::size_t i = 0;
    while (i < count && !(FlagsAt(records + i * sRecordSize) & sPreview))
        ++i;
    unsigned kept = static_cast<unsigned>(i);
    for (; i < count; ++i)
        kept += !(FlagsAt(records + i * sRecordSize) & sPreview);
    return kept;
}

void ZDataCache::AppendRecords(const ZDataValue *values, unsigned count) {
    const unsigned oldCount = mRecordCount;
    const std::size_t bytes = static_cast<std::size_t>(count) * sRecordSize;
    // The first write into a page of the mapping faults, and the kernel fills (zeroes) whole folios
    // for it, which costs milliseconds against one call's microseconds: values go in through the
    // file unless their pages were made writable already. A run of small appends (a recording
    // adding a few values at a time) is written through the mapping, its pages made writable
    // ahead in one call; a lone small append after large ones (the end of a block) is not worth it.
    static const std::size_t pageBytes = std::size_t(std::max(4096L, sysconf(_SC_PAGESIZE)));
    const std::size_t offset = static_cast<std::size_t>(mWritePosition - mRegionStart);
    const bool small = bytes < pageBytes;
    if (small && mLastAppendSmall)
        PrefaultThrough(offset, oldCount + count - 1);
    mLastAppendSmall = small;
    // An append of up to a block over records a clearing left behind (a bundle writing its results
    // anew each time) goes through the mapping: its pages are in the file already, so no fresh page
    // is filled, and once mapped they stay so.
    const bool refill = bytes < sWriteThroughFileBytes && offset + bytes <= mFilledBytes;
    const bool throughFile = !refill && !IsWritableThrough(offset + bytes) &&
                             WriteThroughFile(mWritePosition, reinterpret_cast<const uchar *>(values), bytes);
    if (!throughFile) {
        PrefaultThrough(offset, oldCount + count - 1);
        std::memcpy(mWritePosition, values, bytes);
    }
    mWritePosition += bytes;
    mFilledBytes = std::max(mFilledBytes, offset + bytes);
    mRecordCount += count;
    // Counted from the caller's copy (a value's representation is its record): the new pages need
    // not be mapped in for it, nor read back for the order walks.
    mKeptCount += CountKept(reinterpret_cast<const uchar *>(values), count);
    FollowSortStateAfterAppend(oldCount, reinterpret_cast<const uchar *>(values));
}

unsigned ZDataCache::CountKeptRecords(unsigned first, unsigned end) const {
    return first < end ? CountKept(RecordAt(first), end - first) : 0;
}

ZData::DataError::Enum ZDataCache::AddData(const ZDataValue &value) {
    if (!EnsureRoomForIndex(mRecordCount))
        return FileSystemError;
    AppendRecords(&value, 1);
    return NoError;
}

ZData::DataError::Enum ZDataCache::AddData(const ZStringValue &value) {
    return ZDataCache::AddData(ZDataValue(value));
}

ZData::DataError::Enum ZDataCache::AddDataRange(const QVector<ZDataValue> &values) {
    if (values.isEmpty())
        return NoError;
    if (!EnsureAppendRoomThrough(static_cast<quint64>(mRecordCount) + static_cast<quint64>(values.size()) - 1))
        return FileSystemError;
    AppendRecords(values.constData(), static_cast<unsigned>(values.size()));
    return NoError;
}

ZData::DataError::Enum ZDataCache::AddRawDataRange(const double *begin, const double *end, int count,
                                                   int step, unsigned flags) {
    unsigned n = 0;
    if (!CountRawValues("ZDataCache::AddRawDataRange", begin, end, count, step, n))
        return InvalidValue;
    if (n == 0)
        return NoError;
    if (!EnsureRoomThrough(static_cast<quint64>(mRecordCount) + n - 1))
        return FileSystemError;
    const unsigned oldCount = mRecordCount;
    const quint32 recordFlags = (flags & ~sKindMask) | ZData::DataValueKind::Number;
    uchar *out = mWritePosition;
    for (unsigned i = 0; i < n; ++i, out += sRecordSize) {
        const double number = begin[static_cast<std::size_t>(i) * static_cast<unsigned>(step)];
        SetFlagsAt(out, recordFlags);
        std::memcpy(out + sizeof(quint32), &number, sizeof number);
    }
    mWritePosition = out;
    mRecordCount += n;
    if (!(recordFlags & sPreview))
        mKeptCount += n;
    FollowSortStateAfterAppend(oldCount);
    return NoError;
}

// ---- inserts ----

ZData::DataError::Enum ZDataCache::InsertDataAtIndex(unsigned index, const ZDataValue &value) {
    if (!EnsureStorageForIndex(std::max(mRecordCount, index)))
        return FileSystemError;
    if (index < mRecordCount) {
        uchar *at = RecordAt(index);
        std::memmove(at + sRecordSize, at, static_cast<std::size_t>(mWritePosition - at));
        StoreAt(at, value);
        mWritePosition += sRecordSize;
        mRecordCount = GetStoredRecordCount();
        if (!value.HasAttributes(sPreview))
            ++mKeptCount;
        ForgetSortState();
        return NoError;
    }
    const ZDataValue empty;
    while (mRecordCount < index) {
        const ZData::DataError::Enum result = ZDataCache::AddData(empty);
        if (result != NoError)
            return result;
    }
    return ZDataCache::AddData(value);
}

ZData::DataError::Enum ZDataCache::InsertDataAtIndex(unsigned index, const ZStringValue &value) {
    return ZDataCache::InsertDataAtIndex(index, ZDataValue(value));
}

ZData::DataError::Enum ZDataCache::InsertDataRangeAtIndex(unsigned index, const QVector<ZDataValue> &values) {
    const unsigned n = static_cast<unsigned>(values.size());
    if (n == 0)
        return NoError;
    if (!EnsureRoomThrough(static_cast<quint64>(std::max(mRecordCount, index)) + n - 1))
        return FileSystemError;
    ForgetSortState();
    if (index < mRecordCount) {
        uchar *at = RecordAt(index);
        const std::size_t bytes = static_cast<std::size_t>(n) * sRecordSize;
        std::memmove(at + bytes, at, static_cast<std::size_t>(mWritePosition - at));
        std::memcpy(at, values.constData(), bytes);
        mWritePosition += bytes;
        mRecordCount = GetStoredRecordCount();
        mKeptCount += CountKeptRecords(index, index + n);
        return NoError;
    }
    const ZDataValue empty;
    while (mRecordCount < index)
        AppendRecords(&empty, 1);
    AppendRecords(values.constData(), n);
    ForgetSortState();
    return NoError;
}

// ---- replacements ----

void ZDataCache::FollowPreviewChange(quint32 oldFlags, const ZDataValue &value) {
    const bool wasPreview = oldFlags & sPreview;
    const bool isPreview = value.HasAttributes(sPreview);
    if (wasPreview && !isPreview)
        ++mKeptCount;
    else if (!wasPreview && isPreview)
        --mKeptCount;
}

ZData::DataError::Enum ZDataCache::ModifyDataAtIndex(unsigned index, const ZDataValue &value) {
    if (index >= mRecordCount)
        return InvalidIndex;
    ForgetSortState();
    uchar *record = RecordAt(index);
    const quint32 oldFlags = FlagsAt(record);
    StoreAt(record, value);
    FollowPreviewChange(oldFlags, value);
    if (!IsEmptyFlags(oldFlags) && value.IsEmpty())
        DeleteTrailingEmptyValues();
    return NoError;
}

ZData::DataError::Enum ZDataCache::ModifyDataAtIndex(unsigned index, const ZStringValue &value) {
    return ZDataCache::ModifyDataAtIndex(index, ZDataValue(value));
}

ZData::DataError::Enum ZDataCache::ModifyDataRangeAtIndex(unsigned index, const QVector<ZDataValue> &values) {
    // Values wholly past the end change no stored record: the judgements follow them as they
    // follow any append (forgotten, they would be walked again through the mapping later).
    const bool append = index >= mRecordCount;
    if (!append)
        ForgetSortState();
    const unsigned n = static_cast<unsigned>(values.size());
    if (n == 0)
        return NoError;
    const quint64 end = static_cast<quint64>(index) + n;
    // Values wholly past the end are an append: its pages are made writable only if it writes
    // through the mapping.
    if (end > mRecordCount &&
        !(index >= mRecordCount ? EnsureAppendRoomThrough(end - 1) : EnsureRoomThrough(end - 1)))
        return FileSystemError;
    bool trim = false;
    // The stored records are overwritten in one copy; the kept count follows by the records'
    // counts before and after, and only the last record decides whether empty ones are trimmed.
    const unsigned i = index < mRecordCount ? std::min(n, mRecordCount - index) : 0;
    if (i > 0) {
        const quint32 lastOldFlags = FlagsAt(RecordAt(index + i - 1));
        const unsigned keptBefore = mKeptCount == mRecordCount ? i : CountKeptRecords(index, index + i);
        std::memcpy(RecordAt(index), values.constData(), static_cast<std::size_t>(i) * sRecordSize);
        mKeptCount = mKeptCount - keptBefore + CountKeptRecords(index, index + i);
        trim = !IsEmptyFlags(lastOldFlags) && values.at(static_cast<int>(i - 1)).IsEmpty();
    }
    if (i < n) {
        const ZDataValue empty;
        while (mRecordCount < index)
            AppendRecords(&empty, 1);
        AppendRecords(values.constData() + i, n - i);
        if (!append)
            ForgetSortState();
    }
    if (trim)
        DeleteTrailingEmptyValues();
    return NoError;
}

// ---- deletions ----

ZData::DataError::Enum ZDataCache::DeleteDataAtIndex(unsigned index) {
    if (index >= mRecordCount)
        return InvalidIndex;
    ForgetSortState();
    uchar *at = RecordAt(index);
    const quint32 flags = FlagsAt(at);
    std::memmove(at, at + sRecordSize, static_cast<std::size_t>(mWritePosition - at) - sRecordSize);
    if (!(flags & sPreview))
        --mKeptCount;
    --mRecordCount;
    mWritePosition = GetDataEnd();
    DeleteTrailingEmptyValues();
    return NoError;
}

ZData::DataError::Enum ZDataCache::DeleteDataRange(unsigned first, unsigned last) {
    if (last < first || first >= mRecordCount)
        return InvalidIndex;
    ForgetSortState();
    last = std::min(last, mRecordCount - 1);
    uchar *to = RecordAt(first);
    uchar *from = RecordAt(last + 1);
    std::memmove(to, from, static_cast<std::size_t>(mWritePosition - from));
    mRecordCount -= last - first + 1;
    mWritePosition = GetDataEnd();
    DeleteTrailingEmptyValues();
    mKeptCount = CountKeptRecords(0, mRecordCount);
    return NoError;
}

// Ascending, disjoint, each first <= last and every index below end; the total count.
static bool AreOrderedRanges(const QVector<QPair<unsigned, unsigned>> &ranges, quint64 end, quint64 &total) {
    total = 0;
    quint64 next = 0;
    for (const QPair<unsigned, unsigned> &range : ranges) {
        if (range.first < next || range.second < range.first || range.second >= end)
            return false;
        total += range.second - range.first + 1;
        next = quint64(range.second) + 1;
    }
    return true;
}

ZData::DataError::Enum ZDataCache::DeleteDataRanges(const QVector<QPair<unsigned, unsigned>> &ranges) {
    quint64 total = 0;
    if (ranges.isEmpty() || !AreOrderedRanges(ranges, mRecordCount, total))
        return InvalidIndex;
    ForgetSortState();
    // With no preview record at all every deleted record was a kept one.
    if (mKeptCount == mRecordCount)
        mKeptCount -= static_cast<quint32>(total);
    else
        for (const QPair<unsigned, unsigned> &range : ranges)
            mKeptCount -= CountKeptRecords(range.first, range.second + 1);
    // Each stretch kept between two ranges moves down once.
    uchar *to = RecordAt(ranges.front().first);
    for (int i = 0; i < ranges.size(); ++i) {
        const unsigned keptBegin = ranges[i].second + 1;
        const unsigned keptEnd = i + 1 < ranges.size() ? ranges[i + 1].first : mRecordCount;
        const std::size_t bytes = static_cast<std::size_t>(keptEnd - keptBegin) * sRecordSize;
        std::memmove(to, RecordAt(keptBegin), bytes);
        to += bytes;
    }
    mRecordCount -= static_cast<quint32>(total);
    mWritePosition = GetDataEnd();
    DeleteTrailingEmptyValues();
    return NoError;
}

ZData::DataError::Enum ZDataCache::InsertRawRecordRanges(const QVector<QPair<unsigned, unsigned>> &ranges,
                                                         const uchar *records) {
    quint64 total = 0;
    if (ranges.isEmpty() || !records || !AreOrderedRanges(ranges, sNoIndex, total) ||
        ranges.back().second >= quint64(mRecordCount) + total)
        return InvalidIndex;
    if (!EnsureRoomThrough(quint64(mRecordCount) + total - 1))
        return FileSystemError;
    ForgetSortState();
    // From the back: each kept stretch moves up by the count of the ranges before it, then the
    // range's records fill the gap below it.
    quint64 before = total;                             // records going in at or before the range
    quint64 stretchEnd = quint64(mRecordCount) + total; // final place past the current stretch
    quint64 taken = total;                              // source records not yet placed
    for (int i = ranges.size() - 1; i >= 0; --i) {
        const quint64 keptBegin = quint64(ranges[i].second) + 1;
        std::memmove(RecordAt(unsigned(keptBegin)), RecordAt(unsigned(keptBegin - before)),
                     static_cast<std::size_t>(stretchEnd - keptBegin) * sRecordSize);
        const quint64 count = quint64(ranges[i].second) - ranges[i].first + 1;
        taken -= count;
        std::memcpy(RecordAt(ranges[i].first), records + taken * sRecordSize,
                    static_cast<std::size_t>(count) * sRecordSize);
        before -= count;
        stretchEnd = ranges[i].first;
    }
    mRecordCount += static_cast<quint32>(total);
    mWritePosition = GetDataEnd();
    // Counted in the block they came from, where they lie together.
    mKeptCount += CountKept(records, static_cast<std::size_t>(total));
    return NoError;
}

void ZDataCache::DeleteTrailingEmptyValues() {
    if (mKeepTrailingEmptyValues || mTrimming)
        return;
    mTrimming = true;
    while (mRecordCount > 0 && IsEmptyFlags(FlagsAt(RecordAt(mRecordCount - 1))))
        ZDataCache::DeleteDataAtIndex(mRecordCount - 1);
    mTrimming = false;
}

// ---- exclusion ----

ZData::DataError::Enum ZDataCache::ChangeExclusion(unsigned first, unsigned count, bool exclude,
                                                   QVector<IncludeExcludeRecoveryRec> &recovery) {
    if (first >= mRecordCount)
        return InvalidIndex;
    const unsigned end = first + std::min(count, mRecordCount - first);
    ZExclusionRuns runs(exclude ? IncludeExcludeRecoveryRec::Excluded : IncludeExcludeRecoveryRec::Included,
                        recovery);
    for (unsigned i = first; i < end; ++i) {
        uchar *record = RecordAt(i);
        const quint32 flags = FlagsAt(record);
        runs.Add(i, static_cast<bool>(flags & sExcluded) != exclude);
        SetFlagsAt(record, exclude ? (flags | sExcluded) : (flags & ~sExcluded));
    }
    runs.Finish();
    return NoError;
}

ZData::DataError::Enum ZDataCache::ExcludeDataRange(unsigned first, unsigned count,
                                                    QVector<IncludeExcludeRecoveryRec> &recovery) {
    return ChangeExclusion(first, count, true, recovery);
}

ZData::DataError::Enum ZDataCache::IncludeDataRange(unsigned first, unsigned count,
                                                    QVector<IncludeExcludeRecoveryRec> &recovery) {
    return ChangeExclusion(first, count, false, recovery);
}

bool ZDataCache::AnyRecordInRange(unsigned first, unsigned last, bool excluded) const {
    if (last < first || last == sNoIndex || first >= mRecordCount)
        return false;
    last = std::min(last, mRecordCount - 1);
    for (unsigned i = first; i <= last; ++i) {
        const bool isExcluded = FlagsAt(RecordAt(i)) & sExcluded;
        if (isExcluded == excluded)
            return true;
    }
    return false;
}

bool ZDataCache::HasExcludedData() const {
    return mRecordCount > 0 && HasExcludedDataInRange(0, mRecordCount - 1);
}

bool ZDataCache::HasExcludedDataInRange(unsigned first, unsigned last) const {
    return AnyRecordInRange(first, last, true);
}

bool ZDataCache::HasNonExcludedDataInRange(unsigned first, unsigned last) const {
    return AnyRecordInRange(first, last, false);
}

// ---- preview ----

void ZDataCache::ConvertAllPreviewDataToKeptData(unsigned &first, unsigned &last) {
    first = last = sNoIndex;
    ForgetSortState();
    for (unsigned i = 0; i < mRecordCount; ++i) {
        uchar *record = RecordAt(i);
        const quint32 flags = FlagsAt(record);
        if (!(flags & sPreview))
            continue;
        if (first == sNoIndex)
            first = i;
        last = i;
        SetFlagsAt(record, flags & ~sPreview);
    }
    mKeptCount = mRecordCount;
}

void ZDataCache::DeleteAllPreviewData(unsigned &first, unsigned &last) {
    first = last = sNoIndex;
    ForgetSortState();
    unsigned i = 0;
    while (i < mRecordCount && !(FlagsAt(RecordAt(i)) & sPreview))
        ++i;
    if (i == mRecordCount)
        return;
    first = i;
    // Preview values form one block at the end of the kept values: only this first run goes.
    while (i < mRecordCount && (FlagsAt(RecordAt(i)) & sPreview))
        ++i;
    last = i - 1;
    uchar *to = RecordAt(first);
    uchar *from = RecordAt(i);
    std::memmove(to, from, static_cast<std::size_t>(mWritePosition - from));
    mWritePosition -= from - to;
    mRecordCount = GetStoredRecordCount();
    DeleteTrailingEmptyValues();
}

// ---- raw writes ----

void ZDataCache::ReviewExistingRawDataBytesAfterWrite(unsigned count) {
    const unsigned room = IsMapped() ? GetMappedSize() / sRecordSize : 0;
    if (count > room) {
        qDebug() << "ZDataCache::ReviewExistingRawDataBytesAfterWrite:" << count
                 << "records exceed the region";
        count = room;
    }
    mRecordCount = count;
    mKeptCount = CountKeptRecords(0, count);
    ForgetSortState();
}

void ZDataCache::ReviewNewRawDataBytesAfterWrite(unsigned char *begin, unsigned char *end) {
    if (!begin || begin != mWritePosition) {
        qDebug() << "ZDataCache::ReviewNewRawDataBytesAfterWrite: records do not start at the write position";
        return;
    }
    end = std::min(end, mRegionEnd);
    const unsigned oldCount = mRecordCount;
    unsigned char *record = begin;
    for (; record + sRecordSize <= end; record += sRecordSize) {
        ++mRecordCount;
        if (!(FlagsAt(record) & sPreview))
            ++mKeptCount;
    }
    mWritePosition = record;
    FollowSortStateAfterAppend(oldCount);
}

ZData::DataError::Enum ZDataCache::ReplaceRawRecords(unsigned first, unsigned count, const uchar *records) {
    if (count == 0)
        return NoError;
    if (!records || quint64(first) + count > mRecordCount)
        return InvalidIndex;
    const unsigned keptBefore = CountKeptRecords(first, first + count);
    std::memcpy(RecordAt(first), records, std::size_t(count) * sRecordSize);
    mKeptCount = mKeptCount - keptBefore + CountKeptRecords(first, first + count);
    ForgetSortState();
    return NoError;
}

ZData::DataError::Enum ZDataCache::AppendRawRecords(unsigned count, const uchar *records) {
    if (count == 0)
        return NoError;
    if (!records || quint64(mRecordCount) + count - 1 > quint64(sNoIndex - 1) ||
        !EnsureRoomForIndex(mRecordCount + count - 1))
        return FileSystemError;
    uchar *begin = mWritePosition;
    const std::size_t bytes = std::size_t(count) * sRecordSize;
    if (bytes >= sWriteThroughFileBytes && WriteThroughFile(begin, records, bytes)) {
        // Counted from the caller's copy, and the order left to be judged when asked: reading
        // the block back through the mapping would fault its fresh pages in one by one.
        unsigned kept = 0;
        for (std::size_t at = 0; at < bytes; at += sRecordSize)
            kept += (FlagsAt(records + at) & sPreview) ? 0 : 1;
        mRecordCount += count;
        mKeptCount += kept;
        mWritePosition = begin + bytes;
        ForgetSortState();
        return NoError;
    }
    PrefaultThrough(GetBytesInUse(), mRecordCount + count - 1);
    std::memcpy(begin, records, bytes);
    ReviewNewRawDataBytesAfterWrite(begin, begin + bytes);
    return NoError;
}

ZData::DataError::Enum ZDataCache::CopyRawRecords(unsigned first, unsigned count, uchar *records) const {
    if (quint64(first) + count > mRecordCount || (count > 0 && !records))
        return InvalidIndex;
    const std::size_t bytes = std::size_t(count) * sRecordSize;
    if (bytes < sWriteThroughFileBytes || !ReadThroughFile(RecordAt(first), records, bytes))
        std::memcpy(records, RecordAt(first), bytes);
    return NoError;
}

// ---- XML ----

void ZDataCache::Save(QDomElement &element) {
    ZStorageCacheBase::Save(element);
    DomUtils::WriteDouble(element, QStringLiteral("DataOffsetValue"), mOffset);
}

void ZDataCache::Open(QDomElement &element) {
    ZStorageCacheBase::Open(element);
    ForgetSortState();
    if (element.hasAttribute(QStringLiteral("DataOffsetValue"))) {
        bool ok = false;
        const double offset = element.attribute(QStringLiteral("DataOffsetValue")).toDouble(&ok);
        if (ok && std::isfinite(offset))
            mOffset = offset;
        else
            qDebug() << "ZDataCache::Open: bad DataOffsetValue"
                     << element.attribute(QStringLiteral("DataOffsetValue"));
    }
    // Counted, not assumed: a file saved while previewing still marks its preview records.
    mKeptCount = CountKeptRecords(0, mRecordCount);
}
