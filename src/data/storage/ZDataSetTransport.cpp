// The data set's part of the data transports: blocks of raw cache records as Base64 text.

#include "data/storage/ZDataSet.h"

#include "base/strings/ZBase64Helper.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZIntervalCache.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace ZData::DataError;

namespace {

// RecordTextLength follows from this size: 12 bytes are 12 / 3 = 4 groups of 4 characters, 16 in
// all. The two constants have to change together, since offsets in the text are turned into record
// numbers with them.
constexpr unsigned RecordSize = ZStorageCacheBase::sNumericRecordSize;
// Base64 characters of one record: 12 bytes are four whole groups, so no padding ever appears.
constexpr quint64 RecordTextLength = 16;
// Empty records (all bytes zero) as text.
constexpr char EmptyRecordCharacter = 'A';
// Gaps are appended this many empty records at a time.
constexpr unsigned GapChunk = 65536;

// Null comes back for a null storage as well as for one of another kind, so callers need a single
// check. The type number is compared first and the cast then confirms the class.
const ZDataCache *AsDataCache(const IDataStorage *storage) {
    return storage && storage->GetStorageType() == ZData::StorageType::DataCache
               ? dynamic_cast<const ZDataCache *>(storage)
               : nullptr;
}

// The cast to const picks the overload above; without it this function would call itself forever.
// Taking const away again is allowed because the caller passed a non-const pointer.
ZDataCache *AsDataCache(IDataStorage *storage) {
    return const_cast<ZDataCache *>(AsDataCache(static_cast<const IDataStorage *>(storage)));
}

ZIntervalCache *AsIntervalCache(IDataStorage *storage) {
    return storage && storage->GetStorageType() == ZData::StorageType::IntervalCache
               ? dynamic_cast<ZIntervalCache *>(storage)
               : nullptr;
}

// Exactly length characters of the alphabet, then the NUL; padding and anything else refused.
bool IsRecordText(const char *text, quint64 length) {
    // The loop stops at the first refused character, so a text shorter than length is not read
    // past its NUL.
    for (quint64 i = 0; i < length; ++i)
        if (ZBase64Helper::DecodeBase64Character(text[i]) >= ZBase64Helper::PaddingValue)
            return false; // also the NUL of a text that ends early
    // A text longer than length fails here: its next character is not the NUL.
    return text[length] == '\0';
}

// Kinds a received record may have: empty, number and not-a-number.
bool HasTransportableKinds(const uchar *records, quint64 count) {
    // The step is one record, so with 12 bytes the kinds of records 0, 1 and 2 are read at offsets
    // 0, 12 and 24.
    for (quint64 i = 0; i < count; ++i) {
        const uchar kind = records[i * RecordSize]; // the low byte of the little-endian flag word
        if (kind != ZData::DataValueKind::Empty && kind != ZData::DataValueKind::Number &&
            kind != ZData::DataValueKind::Imaginary)
            return false;
    }
    return true;
}

// The zero block is allocated once, at the first call, and shared by later ones. A count of 150000
// is written as 65536, 65536 and 18928 records. The first error ends the loop, and chunks appended
// before it stay in the cache.
ZData::DataError::Enum AppendEmptyRecords(ZDataCache &cache, unsigned count) {
    static const std::vector<uchar> empty(std::size_t(GapChunk) * RecordSize, 0);
    while (count > 0) {
        const unsigned step = std::min(count, GapChunk);
        if (const ZData::DataError::Enum result = cache.AppendRawRecords(step, empty.data()); result != NoError)
            return result;
        count -= step;
    }
    return NoError;
}

// The storages of the segment a received block goes to, checked before anything is written.
struct TransportTarget {
    // The pointers are borrowed from the segment and used under the write lock. At most one of the
    // two independent members is set; both stay null when a block without independent values
    // replaces existing records.
    ZDataCache *dependent = nullptr;
    ZDataCache *independentCache = nullptr;  // with independent values
    IDataStorage *independentAxis = nullptr; // without: an interval storage extended to the block
    unsigned localFirst = 0;                 // the block's first index within the segment
};

} // namespace

// A single run is the two-run form with an empty second run.
ZData::DataError::Enum ZDataSet::Base64EncodeDataCache(const ZDataCache *cache, unsigned first, unsigned count,
                                                       char *out) {
    return Base64EncodeDataCache(cache, first, count, 0, 0, out);
}

// Encodes two runs of one cache into one text. The caller provides out with 16 characters for each
// record of both runs and adds the terminating NUL itself.
ZData::DataError::Enum ZDataSet::Base64EncodeDataCache(const ZDataCache *cache, unsigned first, unsigned count,
                                                       unsigned secondFirst, unsigned secondCount, char *out) {
    if (!cache || !out)
        return InvalidValue;
    const quint64 size = cache->GetDataSize();
    // The sums are made in 64 bits, since first + count could wrap in 32 bits and pass the test.
    // An empty run starting exactly at size is accepted.
    if (quint64(first) + count > size || quint64(secondFirst) + secondCount > size)
        return InvalidIndex;
    const auto bytes = [](unsigned records) { return unsigned(quint64(records) * RecordSize); };
    // An empty run may start at the cache's end, where there is no record to point to, so no
    // pointer is asked for.
    const uchar *firstRecords = count ? cache->GetRawRecords(first) : nullptr;
    const uchar *secondRecords = secondCount ? cache->GetRawRecords(secondFirst) : nullptr;
    ZBase64Helper::Base64Encode(firstRecords, bytes(count), secondRecords, bytes(secondCount), out);
    return NoError;
}

// On success with a count above 0, *text is a NUL-terminated array from new[] that the caller must
// release with delete[]. On an error, and for a count of 0, it is null. The text holds the
// independent records first, if wanted, then the dependent ones; each part is the block followed
// by the previews.
ZData::DataError::Enum ZDataSet::GetBase64EncodedDataRange(unsigned first, unsigned count, unsigned previewCount,
                                                           bool withIndependent, char **text) const {
    if (!text)
        return InvalidValue;
    *text = nullptr;
    if (count == 0)
        return NoError;
    // Held until the text is complete, because the encoder reads straight from the caches' raw
    // records.
    ZReadLocker lock(mLock);
    const unsigned size = FullSize();
    // Never past the last record: a block that reaches beyond the data is refused whole.
    if (first >= size || quint64(first) + count > size)
        return InvalidIndex;
    QList<ZDataSegment *> segments;
    GetSegmentRange(first, first + count - 1, segments);
    if (segments.isEmpty())
        return InvalidIndex;
    // Local indexes and raw records belong to one storage, so a block that spans segments is
    // refused rather than stitched together.
    if (segments.size() > 1)
        return InvalidOperation;
    const ZDataSegment *segment = segments.first();
    const ZDataCache *dependent = AsDataCache(segment->GetDependentStorage());
    if (!dependent)
        return InvalidIndex;
    // Limiting kept to size stops size - kept from wrapping. With 105 values, 100 of them kept, a
    // previewCount of 8 gives min(8, 5) = 5 previews.
    const unsigned kept = std::min(_GetNonPreviewDataSize(true), size);
    const unsigned previews = std::min(previewCount, size - kept);
    // The previews are the set's last values; they travel from the segment holding the block.
    if (previews > 0 && segment != LastSegment())
        return InvalidOperation;

    const unsigned storageSize = dependent->GetDataSize();
    // The last segment's start is counted back from the end of the set. With 1000 values and 300
    // in the last storage it starts at 700, so first 750 becomes local index 50.
    const unsigned local = first - (segment == LastSegment() ? size - storageSize : unsigned(segment->GetStartIndex()));
    const quint64 records = quint64(count) + previews;
    const quint64 length = records * RecordTextLength;
    // This bound leaves room for the NUL in a 32-bit length, and it also keeps the byte counts of
    // Base64EncodeDataCache within 32 bits, as the bytes are three quarters of the characters.
    if ((withIndependent ? 2 * length : length) >= std::numeric_limits<unsigned>::max())
        return InvalidIndex;
    // For a count of 2 with 1 preview and independent values, each part takes 3 * 16 = 48
    // characters, so 97 are allocated. The early return below frees the buffer by itself.
    auto buffer = std::make_unique<char[]>(std::size_t(withIndependent ? 2 * length : length) + 1);
    char *out = buffer.get();
    // Without previews this equals storageSize, which the encoder accepts for an empty run.
    const unsigned previewFirst = storageSize - previews;
    if (withIndependent) {
        // The dependent part must start at length whatever the axis is, so this part is filled
        // completely in either case. Sixteen 'A' characters decode to twelve zero bytes, one empty
        // record.
        const ZDataCache *independent = AsDataCache(segment->GetIndependentStorage());
        // An axis that is not stored as records travels as empty records, never as stray bytes.
        if (!independent ||
            Base64EncodeDataCache(independent, local, count, previewFirst, previews, out) != NoError)
            std::fill(out, out + length, EmptyRecordCharacter);
        out += length;
    }
    if (const ZData::DataError::Enum result =
            Base64EncodeDataCache(dependent, local, count, previewFirst, previews, out);
        result != NoError)
        return result;
    out[length] = '\0';
    *text = buffer.release();
    return NoError;
}

// Splits a block into values to replace, empty values to insert before it and values to append,
// and measures its text. Returns the bytes of one record, or 0 if the block cannot be taken. The
// three counts are written just where they apply, so the caller must set them to 0 beforehand.
unsigned ZDataSet::GetBase64DecodingDataMetrics(unsigned first, unsigned count, bool withIndependent,
                                                unsigned &replaceCount, unsigned &gapCount, unsigned &appendCount,
                                                unsigned &textLength, unsigned &dependentTextOffset) const {
    ZReadLocker lock(mLock);
    const unsigned size = FullSize();
    if (first < size && quint64(first) + count <= size) {
        replaceCount = count;
    } else if (first < size) {
        // With 100 values, a block of 20 at 90 replaces 10 and appends 10.
        replaceCount = size - first;
        appendCount = count - replaceCount;
    } else {
        // With 100 values, a block of 20 at 130 needs a gap of 30 and appends all 20. Replacing
        // and a gap therefore exclude each other.
        gapCount = first - size;
        appendCount = count;
    }
    // Appended values go to the last segment, so its storage is the one tested here. For a block
    // inside an earlier segment, SetBase64DecodedDataRange tests that segment's storage itself.
    const ZDataSegment *last = LastSegment();
    if (!last || !AsDataCache(last->GetDependentStorage()))
        return 0;
    const quint64 length = quint64(count) * RecordTextLength;
    const quint64 total = withIndependent ? 2 * length : length;
    // Texts of four gigacharacters and more cannot be measured in 32 bits.
    if (total >= std::numeric_limits<unsigned>::max())
        return 0;
    textLength = unsigned(total);
    dependentTextOffset = withIndependent ? unsigned(length) : 0;
    return RecordSize;
}

// Works in whole groups: out needs room for byteCount rounded up to a multiple of 3, and that
// rounded number is returned, so 4 gives 6. The characters are not checked here; the caller must
// have done it.
unsigned ZDataSet::DecodeBase64PartialBuffer(unsigned byteCount, const char *text, char *out) {
    unsigned produced = 0;
    for (; produced < byteCount; produced += 3, text += 4) {
        // "TWFu" gives the values 19, 22, 5 and 46. They join to the bytes 77, 97 and 110, the
        // text "Man"; the casts to char drop the bits that belong to the byte before.
        const int c0 = ZBase64Helper::DecodeBase64Character(text[0]);
        const int c1 = ZBase64Helper::DecodeBase64Character(text[1]);
        const int c2 = ZBase64Helper::DecodeBase64Character(text[2]);
        const int c3 = ZBase64Helper::DecodeBase64Character(text[3]);
        *out++ = char((c0 << 2) | (c1 >> 4));
        if (c2 < ZBase64Helper::PaddingValue) {
            *out++ = char((c1 << 4) | (c2 >> 2));
            if (c3 < ZBase64Helper::PaddingValue)
                *out++ = char((c2 << 6) | c3);
        }
    }
    return produced;
}

// Extends a computed axis to the block's last value, with first as an index within the segment. A
// start of 2.0, an interval of 0.5, first 10 and count 4 give 2.0 + 0.5 * 13 = 8.5, the value at
// index 13.
ZData::DataError::Enum ZDataSet::UpdateIndependentIntervalStorage(IDataStorage *storage, unsigned first,
                                                                  unsigned count) {
    ZIntervalCache *axis = AsIntervalCache(storage);
    if (!axis)
        return StorageBufferError;
    ZDataValue start;
    // An axis whose first value cannot be read or compared counts from 0.0.
    const double startNumber =
        axis->GetDataAtIndex(0, start) == NoError && start.IsComparable() ? start.GetNumber() : 0.0;
    // The index is summed as double, where two 32-bit numbers cannot overflow.
    const double end = startNumber + axis->GetInterval() * (double(first) + double(count) - 1.0);
    return axis->SetIntervalEndValue(ZDataValue(end), false);
}

ZData::DataError::Enum ZDataSet::SetBase64DecodedDataRange(unsigned first, unsigned count, bool withIndependent,
                                                           const char *text) {
    if (count == 0)
        return NoError;
    // The last index stays below sNoIndex, so the sum on the next line cannot wrap.
    if (!text || quint64(first) + count > quint64(sNoIndex))
        return InvalidValue;
    const unsigned last = first + count - 1;
    unsigned replaceCount = 0, gapCount = 0, appendCount = 0, textLength = 0, dependentOffset = 0;
    {
        // One lock covers the checks and the writes, so the sizes measured here still hold when
        // the records go in. Its scope ends before the reevaluation and the event.
        ZWriteLocker lock(mLock);
        // The order matters: textLength is set once the metrics succeed, and IsRecordText needs
        // it. Limiting the gap keeps a far-off first index from filling the set with empty
        // records.
        if (GetBase64DecodingDataMetrics(first, count, withIndependent, replaceCount, gapCount, appendCount,
                                         textLength, dependentOffset) == 0 ||
            gapCount > sMaxTransportGap || !IsRecordText(text, textLength))
            return InvalidValue;
        const quint64 records = withIndependent ? 2 * quint64(count) : count;
        std::vector<uchar> decoded(std::size_t(records) * RecordSize);
        // The size is a multiple of 12 and so of 3, which means the decoder fills the vector
        // exactly and does not write past it.
        DecodeBase64PartialBuffer(unsigned(decoded.size()), text, reinterpret_cast<char *>(decoded.data()));
        if (!HasTransportableKinds(decoded.data(), records))
            return InvalidValue;

        // The segment the block lands in, and its storages, all checked before the first write.
        const unsigned size = FullSize();
        ZDataSegment *segment = nullptr;
        // A block within the existing data has to lie in exactly one segment, since it is written
        // through one pair of storages.
        if (appendCount == 0) {
            QList<ZDataSegment *> segments;
            GetSegmentRange(first, last, segments);
            if (segments.size() != 1)
                return segments.isEmpty() ? InvalidIndex : InvalidOperation;
            segment = segments.first();
        } else {
            // New values go to the end of the last segment, so the part that replaces existing
            // ones must lie there too. After a gap nothing is replaced and the list stays empty,
            // which is accepted.
            segment = LastSegment();
            QList<ZDataSegment *> segments;
            if (replaceCount > 0)
                GetSegmentRange(first, size - 1, segments);
            if (!segment || segments.size() > 1 || (!segments.isEmpty() && segments.first() != segment))
                return InvalidOperation;
        }
        TransportTarget target;
        target.dependent = AsDataCache(segment->GetDependentStorage());
        if (!target.dependent)
            return InvalidValue;
        const unsigned storageSize = target.dependent->GetDataSize();
        // With 100 values and 40 in the last storage, the segment starts at 60. A block at 130
        // then gets local index 70, which is 30 past the storage's end, the same as the gap.
        const unsigned segmentStart =
            appendCount > 0 ? size - storageSize : unsigned(std::max(segment->GetStartIndex(), 0));
        target.localFirst = first - segmentStart;
        const quint64 localLast = quint64(target.localFirst) + count - 1;
        if (withIndependent) {
            target.independentCache = AsDataCache(segment->GetIndependentStorage());
            // Both columns are written at the same local index, so unequal lengths would put the
            // halves of a pair into different rows.
            if (!target.independentCache || target.independentCache->GetDataSize() != storageSize)
                return InvalidValue;
        } else if (appendCount > 0) {
            // Without independent values the new rows still need an axis. An interval storage can
            // compute it; a block that replaces values leaves the axis alone.
            target.independentAxis = AsIntervalCache(segment->GetIndependentStorage());
            if (!target.independentAxis || !ZIntervalCache::IsUsableInterval(target.independentAxis->GetInterval()))
                return InvalidValue;
        }
        // Growth is tried for the record columns before the first write, so a refusal here leaves
        // their records as they were.
        if (appendCount > 0 &&
            (localLast >= quint64(sNoIndex) || !target.dependent->EnsureStorageForIndex(unsigned(localLast)) ||
             (target.independentCache && !target.independentCache->EnsureStorageForIndex(unsigned(localLast)))))
            return InvalidValue;

        // Write: independent records (or the axis) first, then the dependent ones.
        const uchar *independentRecords = decoded.data();
        // Turns a character offset into a byte offset. For 5 records with independent values, 80 /
        // 16 * 12 = 60, the start of record 5. Without them the offset is 0 and both pointers are
        // equal.
        const uchar *dependentRecords = decoded.data() + std::size_t(dependentOffset) / RecordTextLength * RecordSize;
        // Replace, gap, append is the order of the indexes; appending first would put the gap
        // behind the new values. With 100 values and a block of 8 at 95, records 0 to 4 replace
        // and records 5 to 7 are appended.
        auto write = [&](ZDataCache &cache, const uchar *records) {
            ZData::DataError::Enum result = cache.ReplaceRawRecords(target.localFirst, replaceCount, records);
            if (result == NoError && gapCount > 0)
                result = AppendEmptyRecords(cache, gapCount);
            if (result == NoError)
                result = cache.AppendRawRecords(appendCount, records + std::size_t(replaceCount) * RecordSize);
            return result;
        };
        ZData::DataError::Enum result = NoError;
        if (target.independentCache)
            result = write(*target.independentCache, independentRecords);
        else if (target.independentAxis)
            result = UpdateIndependentIntervalStorage(target.independentAxis, target.localFirst, count);
        if (result == NoError)
            result = write(*target.dependent, dependentRecords);
        if (result != NoError) {
            qWarning() << "ZDataSet::SetBase64DecodedDataRange: cannot write" << count << "values at" << first
                       << ZData::DataError::ToString(result);
            return result;
        }
    }
    // Reached after the write lock is released, and before the event, so listeners find the size
    // already reevaluated.
    ReevaluateReplayDataSize();
    // A block that both replaces and appends is reported as Modified over its whole range.
    RaiseDataChanged(first, last,
                     replaceCount > 0 ? ZData::DataValueChangeAction::Modified : ZData::DataValueChangeAction::Appended,
                     true, false, false);
    return NoError;
}
