/*
 * Serves records that hold either a value of their own or, when marked with the reference
 * attribute, the index of a value in another data reader. Reads fetch the raw records from the
 * base class and then put the reader's values in place of the references. A single read passes on
 * the reader's error for a target it cannot get, while a range read drops or empties such records
 * and still succeeds. The preview count works on resolved values, whereas the two reference
 * searches look at the raw records and leave the reader alone.
 */
#include "data/storage/ZReferenceCache.h"

#include "data/core/ZDataValue.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace ZData::DataError;

namespace {

bool IsReference(const ZDataValue &value) {
    return value.HasAttributes(ZData::DataValueAttribute::Reference);
}

} // namespace

ZReferenceCache::ZReferenceCache(ZData::IDataRead *reader)
    : ZDataCache(false)
    , mReader(reader) {}

ZReferenceCache::~ZReferenceCache() = default;

int ZReferenceCache::GetStorageType() const {
    return 6;
}

// The new cache gets the same reader, so its references resolve against the same data; the records
// are not copied here.
std::unique_ptr<ZStorageCacheBase> ZReferenceCache::CreateLikeCache() const {
    return std::make_unique<ZReferenceCache>(mReader);
}

bool ZReferenceCache::ReferencedIndex(const ZDataValue &record, unsigned &index) {
    // An imaginary record refers to index 0, whatever its number is.
    if (record.GetKind() == ZData::DataValueKind::Imaginary) {
        index = 0;
        return true;
    }
    const double number = record.GetNumber();
    // Only a number an index can be: no undefined conversion of negative, huge or NaN numbers.
    if (!std::isfinite(number) || number < 0.0 || number >= 4294967296.0)
        return false;
    // A fraction is cut off, so 3.7 names index 3. When the number is refused above, index keeps
    // its old value and callers must not use it.
    index = static_cast<unsigned>(number);
    return true;
}

ZData::DataError::Enum ZReferenceCache::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    ZDataValue record;
    // Cleared first, so that the early returns below leave an empty value and not the caller's old
    // one.
    value.SetEmpty();
    const ZData::DataError::Enum result = ZDataCache::GetDataAtIndex(index, record);
    if (result != NoError)
        return result;
    if (!IsReference(record)) {
        value = record;
        return NoError;
    }
    // The reader is needed for references only; plain records are served without one.
    if (!mReader)
        return UnitializedStorage;
    unsigned referenced = 0;
    if (!ReferencedIndex(record, referenced))
        return NoError; // an empty value
    return mReader->GetDataAtIndex(referenced, value);
}

ZData::DataError::Enum ZReferenceCache::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                            QVector<ZDataValue> &values) const {
    const ZData::DataError::Enum result = ZDataCache::GetDataRangeAtIndex(first, count, values);
    if (result != NoError)
        return result;
    // Where each reference points, in record order; -1 for a number that names no index.
    std::vector<std::pair<unsigned, int>> wanted; // (reader index, position in values)
    // This pointer stays usable because values is not resized until the references have been
    // replaced.
    ZDataValue *records = values.data();
    const int total = values.size();
    bool anyReference = false;
    for (int i = 0; i < total; ++i) {
        if (!IsReference(records[i]))
            continue;
        if (!anyReference) {
            anyReference = true;
            wanted.reserve(size_t(total - i));
        }
        unsigned referenced = 0;
        if (ReferencedIndex(records[i], referenced))
            wanted.emplace_back(referenced, i);
        else
            records[i].SetEmpty();
    }
    // Without references, the values and count from the base class already are the answer.
    if (!anyReference)
        return NoError;
    if (!mReader)
        return UnitializedStorage;
    // Marks the positions that have received a reader value. The reference attribute alone would
    // not do, since a value from the reader may carry it too.
    std::vector<char> resolved(size_t(total), 0);
    QVector<ZDataValue> read;
    // Rows aligned one to one refer to consecutive indexes: each run is read straight into place
    // when runs are long, in steps of at most sReadStep values.
    size_t runs = 0;
    // A new run starts wherever the position or the reader index does not go up by exactly one.
    // The 64-bit sum keeps index 0 from counting as the successor of 0xFFFFFFFF.
    for (size_t k = 0; k < wanted.size(); ++k)
        if (k == 0 || wanted[k].second != wanted[k - 1].second + 1 ||
            quint64(wanted[k].first) != quint64(wanted[k - 1].first) + 1)
            ++runs;
    // Runs must average at least 64 records: 1000 references in 10 runs are read run by run, but
    // in 20 runs they take the sorted path, as 64 x 20 is 1280.
    if (wanted.size() >= 64 * runs) {
        for (size_t k = 0; k < wanted.size();) {
            size_t end = k + 1;
            while (end < wanted.size() && end - k < sReadStep && wanted[end].second == wanted[end - 1].second + 1 &&
                   quint64(wanted[end].first) == quint64(wanted[end - 1].first) + 1)
                ++end;
            unsigned got = unsigned(end - k);
            read.clear();
            const ZData::DataError::Enum readResult = mReader->GetDataRangeAtIndex(wanted[k].first, got, read);
            // The reader may deliver less than requested. A failed read counts as nothing
            // delivered, so its positions stay unresolved and the remaining runs are still read.
            got = readResult == NoError ? std::min<unsigned>(got, unsigned(read.size())) : 0;
            const int position = wanted[k].second;
            std::copy(read.constData(), read.constData() + got, records + position);
            std::fill(resolved.begin() + position, resolved.begin() + position + int(got), 1);
            k = end;
        }
        // Emptying the list turns the sorted path below into a no-op.
        wanted.clear();
    }
    // Otherwise references may point anywhere and in any order: the reader is read in steps of at
    // most sReadStep values, each starting at the lowest index still wanted.
    if (!std::is_sorted(wanted.begin(), wanted.end()))
        std::sort(wanted.begin(), wanted.end());
    size_t next = 0;
    while (next < wanted.size()) {
        const unsigned start = wanted[next].first;
        unsigned span = sReadStep;
        // Near the top of the index range the step shrinks so that it ends at the last unsigned
        // index: a start of 0xFFFFFFFF leaves a span of 1.
        if (start > 0xFFFFFFFFu - span)
            span = 0xFFFFFFFFu - start + 1;
        unsigned got = span;
        read.clear();
        const ZData::DataError::Enum readResult = mReader->GetDataRangeAtIndex(start, got, read);
        got = readResult == NoError ? std::min<unsigned>(got, unsigned(read.size())) : 0;
        const ZDataValue *from = read.constData();
        // Everything this step covers: resolved from what the reader gave, empty beyond it.
        while (next < wanted.size() && wanted[next].first - start < span) {
            // Several records may share a target. With targets 5, 5 and 9 within one span, the
            // read starts at 5 and fills both records from offset 0 and the third from offset 4;
            // if only 3 values come back, the third stays unresolved.
            const unsigned offset = wanted[next].first - start;
            const int position = wanted[next].second;
            if (offset < got) {
                records[position] = from[offset];
                resolved[size_t(position)] = 1;
            }
            ++next;
        }
    }
    // Unresolved references at the end are not there yet; any other becomes empty.
    int size = total;
    // Only the tail is cut. If positions 2 and 4 of five records are unresolved, position 4 is
    // dropped and position 2 is emptied below, so the later values keep their places.
    while (size > 0 && IsReference(records[size - 1]) && !resolved[size_t(size - 1)])
        --size;
    for (int i = 0; i < size; ++i) {
        if (!resolved[size_t(i)] && IsReference(records[i]))
            records[i].SetEmpty();
    }
    values.resize(size);
    // The count can therefore be lower than the number of records the base class returned.
    count = unsigned(size);
    return NoError;
}

unsigned ZReferenceCache::GetNonPreviewDataSize() const {
    if (!mReader)
        return 0;
    ZData::IDataInfo *info = mReader->GetDataInfo();
    if (!info)
        return 0;
    const unsigned size = GetDataSize();
    // Unless the reader's data is collecting a preview, no value needs to be looked at.
    if (!info->IsPreviewCollecting())
        return size;
    unsigned kept = 0;
    QVector<ZDataValue> values;
    for (unsigned first = 0; first < size; first += sChunk) {
        unsigned count = std::min(sChunk, size - first);
        values.clear();
        if (GetDataRangeAtIndex(first, count, values) != NoError)
            break;
        int i = 0;
        // The attribute is tested on resolved values, so a reference to a preview value counts as
        // preview.
        while (i < values.size() && !values.at(i).HasAttributes(ZData::DataValueAttribute::Preview))
            ++i;
        kept += unsigned(i);
        // Counting ends at the first preview value, even if kept values follow it.
        if (i < values.size())
            break;
    }
    return kept;
}

int ZReferenceCache::GetReferenceIndexAtIndex(unsigned index, bool forward) const {
    const unsigned size = GetDataSize();
    if (size == 0)
        return -1;
    // Past the end, a forward search has nothing to find, while a backward search starts at the
    // last record.
    if (index >= size) {
        if (forward)
            return -1;
        index = size - 1;
    }
    ZDataValue record;
    // The signed 64-bit counter can reach -1, which ends the backward search; an unsigned one
    // would wrap around.
    for (long long i = index; i >= 0 && i < size; i += forward ? 1 : -1) {
        if (ZDataCache::GetDataAtIndex(unsigned(i), record) != NoError || !IsReference(record))
            continue;
        unsigned referenced = 0;
        // A target too large for the int result is skipped and the search goes on, which keeps -1
        // free to mean that nothing was found.
        if (ReferencedIndex(record, referenced) && referenced <= 0x7FFFFFFFu)
            return int(referenced);
    }
    return -1;
}

int ZReferenceCache::GetIndexOfValidReference(const ZDataValue &value) const {
    ZDataValue record;
    // Runs from the last record down, so the latest one wins when several refer to the same index.
    for (unsigned i = GetDataSize(); i-- > 0;) {
        if (ZDataCache::GetDataAtIndex(i, record) != NoError || !IsReference(record))
            continue;
        unsigned referenced = 0;
        // The value's number is taken as a reader index and compared with the target; the result
        // is the position of the record in this cache. A NaN matches nothing.
        if (ReferencedIndex(record, referenced) && std::fabs(double(referenced) - value.GetNumber()) <= GetEpsilon())
            return int(i);
    }
    return -1;
}
