/*
 * Keeps a column of texts in the list mTexts, which answers the reads and takes the edits, and
 * copies it as records of varying length into the mapped region inherited from the base. An edit
 * changes the list first and then calls FinishChange with the lowest index it touched, so that
 * MirrorFrom can leave earlier records alone. mOffsets and mMirrored tell how much of the list the
 * region already holds; code that drops the region's content must set mMirrored back to 0. Opening
 * runs the other way and rebuilds the list from the records.
 */
#include "data/storage/ZStringCache.h"

#include "data/core/ZDataValue.h"
#include "data/storage/ZExclusionRuns.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cstring>

using namespace ZData::DataError;

namespace {

// The low byte of a flag word is the kind; AddRawDataRange masks it out of the caller's flags.
constexpr quint32 sKindMask = 0xFF;
constexpr quint32 sExcluded = ZData::DataValueAttribute::Excluded;

// An empty text takes 8 bytes and each UTF-16 unit adds 2, so "ab" needs 12. The result is 64 bits
// wide so that MirrorFrom can add up a list too large for the region and notice it.
quint64 RecordBytes(const ZStringValue &text) {
    return ZStringCache::sEmptyTextRecordSize + 2 * static_cast<quint64>(text.GetString().size());
}

} // namespace

ZStringCache::ZStringCache() = default;

ZStringCache::ZStringCache(bool keepTrailingEmptyValues)
    : ZStorageCacheBase(keepTrailingEmptyValues) {
    // This is only the smallest record; real ones are longer by their characters, so an index
    // times mRecordSize does not find a record. mOffsets does that.
    mRecordSize = sEmptyTextRecordSize;
}

ZStringCache::~ZStringCache() = default;

int ZStringCache::GetStorageType() const {
    return ZData::StorageType::StringCache;
}

// The new cache takes over only the setting for trailing empty values, no texts; Clone is the one
// that copies them.
std::unique_ptr<ZStorageCacheBase> ZStringCache::CreateLikeCache() const {
    return std::make_unique<ZStringCache>(mKeepTrailingEmptyValues);
}

std::unique_ptr<IDataStorage> ZStringCache::Clone() const {
    auto copy = std::make_unique<ZStringCache>(mKeepTrailingEmptyValues);
    copy->Initialize(GetCopyRoom(static_cast<unsigned>(mTexts.size())));
    if (!mTexts.isEmpty()) {
        // The two lists share their data until one of them changes. The copy has mirrored nothing
        // yet, so FinishChange writes its records from the first on.
        copy->mTexts = mTexts;
        copy->FinishChange();
    }
    return copy;
}

void ZStringCache::ClearCache() {
    ZStorageCacheBase::ClearCache();
    mTexts.clear();
    mMirrored = 0;
}

// Calls the base version by name, because this class's own ClearCache would empty mTexts too. With
// mMirrored at 0 the next MirrorFrom starts at the first record instead of relying on offsets into
// content that is gone.
void ZStringCache::DiscardRecords() {
    // The texts stay correct in memory; the file catches up at a later change.
    ZStorageCacheBase::ClearCache();
    mMirrored = 0;
}

// Returns NoError even when MirrorFrom could not write, since the edit has already taken place in
// mTexts. The index is cut to the list size because trimming may have shortened the list below it.
ZData::DataError::Enum ZStringCache::FinishChange(int firstChanged) {
    mRecordCount = static_cast<quint32>(mTexts.size());
    MirrorFrom(std::min(firstChanged, static_cast<int>(mTexts.size())));
    // Set again so that the count ends equal to the list size, whatever the calls made while
    // mirroring did to it.
    mRecordCount = static_cast<quint32>(mTexts.size());
    return NoError;
}

void ZStringCache::MirrorMixedStorageToFixedStorage() {
    MirrorFrom(0);
}

void ZStringCache::MirrorFrom(int index) {
    // Starting in the middle needs the offset of that record and intact records before it. With 3
    // texts mirrored, index 3 appends after them, while index 4 would leave a gap and falls back
    // to 0.
    if (index < 0 || index > mMirrored || !IsMapped() || mOffsets.empty())
        index = 0;
    // Lowered before anything is written, so that an early return below never leaves a changed
    // record counted as mirrored.
    mMirrored = std::min(mMirrored, index);
    quint64 total = index > 0 ? mOffsets[static_cast<std::size_t>(index)] : 0;
    for (int i = index; i < mTexts.size(); ++i)
        total += RecordBytes(mTexts.at(i));
    // Offsets and region sizes are 32 bits wide, so a larger total could not be addressed.
    if (total > 0xFFFFFFFFull) {
        qDebug() << "ZStringCache::MirrorMixedStorageToFixedStorage: texts too long for a cache file";
        return;
    }
    const unsigned mapped = IsMapped() ? GetMappedSize() : 0;
    // With 4096 bytes mapped and 4100 needed, 8192 are requested and 4100 is passed as the least
    // that will do. With nothing mapped yet the request is just the total.
    if (mapped < total) {
        // Ask for twice the room so that typing one text after another does not remap every time.
        const quint64 requested = std::min<quint64>(0xFFFFFFFFull, std::max<quint64>(total, 2ull * mapped));
        if (!IncreaseStorageBytes(static_cast<unsigned>(requested), static_cast<unsigned>(total))) {
            mMirrored = 0;
            return;
        }
    }
    if (!IsMapped()) {
        mMirrored = 0;
        return; // nothing to write and no file yet
    }
    mOffsets.resize(static_cast<std::size_t>(mTexts.size()) + 1);
    mOffsets[0] = 0;
    // Computed only after the region may have grown, because a remap can put it at another
    // address.
    uchar *out = mRegionStart + (index > 0 ? mOffsets[static_cast<std::size_t>(index)] : 0);
    for (int i = index; i < mTexts.size(); ++i) {
        const ZStringValue &text = mTexts.at(i);
        const quint32 flags = text.GetFlags();
        const qint32 length = static_cast<qint32>(text.GetString().size()) * 2;
        // A record is the flag word, the length in bytes and the characters without a terminator.
        // Records are not aligned to 4 bytes (after "a" the next one starts at offset 10), hence
        // memcpy instead of writing through a typed pointer.
        std::memcpy(out, &flags, sizeof flags);
        std::memcpy(out + 4, &length, sizeof length);
        std::memcpy(out + sEmptyTextRecordSize, text.GetString().utf16(), static_cast<std::size_t>(length));
        out += sEmptyTextRecordSize + static_cast<unsigned>(length);
        // Stores where the next record begins, so the last entry is the end of the data. For the
        // texts "" and "ab" the offsets are 0, 8 and 20.
        mOffsets[static_cast<std::size_t>(i) + 1] = static_cast<quint32>(out - mRegionStart);
    }
    // Set even when the loop wrote nothing: after trimming from 5 texts to 3 it moves back to the
    // end of the third record.
    mWritePosition = out;
    mMirrored = mTexts.size();
}

bool ZStringCache::RewriteRecordInPlace(int index) {
    // Only a fully mirrored list has a valid offset on both sides of the record. After a failed
    // growth, or a trim not yet mirrored, this returns false and the caller goes through
    // FinishChange.
    if (!IsMapped() || mMirrored != mTexts.size() || index < 0 || index >= mMirrored)
        return false;
    const ZStringValue &text = mTexts.at(index);
    const std::size_t at = mOffsets[static_cast<std::size_t>(index)];
    // Replacing "cat" by "dog" keeps the 14 bytes and fits; "cats" needs 16 and would run into the
    // next record.
    if (RecordBytes(text) != mOffsets[static_cast<std::size_t>(index) + 1] - at)
        return false;
    const quint32 flags = text.GetFlags();
    const qint32 length = static_cast<qint32>(text.GetString().size()) * 2;
    std::memcpy(mRegionStart + at, &flags, sizeof flags);
    std::memcpy(mRegionStart + at + 4, &length, sizeof length);
    std::memcpy(mRegionStart + at + sEmptyTextRecordSize, text.GetString().utf16(), static_cast<std::size_t>(length));
    return true;
}

// Appends to mTexts, so the list must be empty beforehand, and relies on mRecordCount and the
// region being set; Open sees to both. A null region reads nothing. The count is then lowered to
// what was really read.
void ZStringCache::ExtractMixedStorageFromFixedStorage() {
    const unsigned wanted = mRecordCount;
    const uchar *in = mRegionStart;
    const uchar *end = mRegionEnd;
    unsigned read = 0;
    for (; read < wanted && in && end - in >= static_cast<std::ptrdiff_t>(sEmptyTextRecordSize); ++read) {
        quint32 flags;
        qint32 length;
        std::memcpy(&flags, in, sizeof flags);
        std::memcpy(&length, in + 4, sizeof length);
        // A damaged length ends the read at the last good record.
        if (length < 0 || length % 2 != 0 ||
            length > end - in - static_cast<std::ptrdiff_t>(sEmptyTextRecordSize))
            break;
        QString string(length / 2, Qt::Uninitialized);
        std::memcpy(string.data(), in + sEmptyTextRecordSize, static_cast<std::size_t>(length));
        ZStringValue text(string);
        text.SetFlags(flags);
        mTexts.append(text);
        in += sEmptyTextRecordSize + static_cast<unsigned>(length);
    }
    if (read < wanted)
        qDebug() << "ZStringCache::ExtractMixedStorageFromFixedStorage: read" << read << "of" << wanted
                 << "texts";
    mRecordCount = static_cast<quint32>(mTexts.size());
    if (mRegionStart)
        mWritePosition = const_cast<uchar *>(in);
}

void ZStringCache::Save(QDomElement &element) {
    ZStorageCacheBase::Save(element);
}

void ZStringCache::Open(QDomElement &element) {
    mTexts.clear();
    mMirrored = 0; // the first change writes every record again
    ZStorageCacheBase::Open(element);
    ExtractMixedStorageFromFixedStorage();
}

// Removes empty texts from the end only: "a", "", "b", "", "" becomes "a", "", "b". It changes the
// list and the count but not the region, so the editing methods here call FinishChange afterwards.
void ZStringCache::DeleteTrailingEmptyValues() {
    if (mKeepTrailingEmptyValues || mTrimming)
        return;
    mTrimming = true;
    while (!mTexts.isEmpty() && mTexts.constLast().IsEmpty())
        mTexts.removeLast();
    mRecordCount = static_cast<quint32>(mTexts.size());
    mTrimming = false;
}

// Pads with empty texts so that an edit beyond the end has neighbours. With 2 texts and index 5 it
// adds those at 2, 3 and 4; a list that is long enough stays as it is.
void ZStringCache::FillTo(unsigned index) {
    while (static_cast<unsigned>(mTexts.size()) < index)
        mTexts.append(ZStringValue());
}

// ---- reads ----

ZData::DataError::Enum ZStringCache::GetDataAtIndex(unsigned index, ZStringValue &value) const {
    // Emptied first, so a caller that ignores InvalidIndex does not go on with an old value.
    value.SetEmpty();
    if (index >= static_cast<unsigned>(mTexts.size()))
        return InvalidIndex;
    value = mTexts.at(static_cast<int>(index));
    return NoError;
}

ZData::DataError::Enum ZStringCache::GetDataAtIndex(unsigned index, ZDataValue &value) const {
    value.SetEmpty();
    if (index >= static_cast<unsigned>(mTexts.size()))
        return InvalidIndex;
    value = mTexts.at(static_cast<int>(index));
    return NoError;
}

ZData::DataError::Enum ZStringCache::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                         QVector<ZStringValue> &values) const {
    const unsigned size = static_cast<unsigned>(mTexts.size());
    if (first >= size)
        return InvalidIndex;
    // Asking for 5 texts from index 7 of 10 gives at most 3, and count tells the caller how many.
    // On InvalidIndex both count and values keep what they held.
    count = std::min({count, size - first, sMaxRangeCount});
    values = mTexts.mid(static_cast<int>(first), static_cast<int>(count));
    return NoError;
}

ZData::DataError::Enum ZStringCache::GetDataRangeAtIndex(unsigned first, unsigned &count,
                                                         QVector<ZDataValue> &values) const {
    const unsigned size = static_cast<unsigned>(mTexts.size());
    if (first >= size)
        return InvalidIndex;
    count = std::min({count, size - first, sMaxRangeCount});
    values.resize(static_cast<int>(count));
    for (unsigned i = 0; i < count; ++i)
        values[static_cast<int>(i)] = mTexts.at(static_cast<int>(first + i));
    return NoError;
}

// Compares the characters exactly and ignores the flags, so excluded texts are found too. Of
// several equal texts the first one counts.
unsigned ZStringCache::GetIndexOfData(const ZStringValue &value) const {
    const QString wanted = value.GetString();
    for (int i = 0; i < mTexts.size(); ++i) {
        if (mTexts.at(i).GetString() == wanted)
            return static_cast<unsigned>(i);
    }
    return sNoIndex;
}

unsigned ZStringCache::GetIndexOfAnyData(const ZStringValue &value) const {
    return GetIndexOfData(value);
}

// ---- edits ----

ZData::DataError::Enum ZStringCache::AddData(const ZStringValue &value) {
    if (static_cast<unsigned>(mTexts.size()) >= sMaxTexts)
        return StorageBufferOverflow;
    // The size before appending is the index of the first new text, so only the added record has
    // to be written.
    const int first = mTexts.size();
    mTexts.append(value);
    return FinishChange(first);
}

ZData::DataError::Enum ZStringCache::AddData(const ZDataValue &value) {
    return AddData(ZStringValue(value));
}

ZData::DataError::Enum ZStringCache::AddDataRange(const QVector<ZStringValue> &values) {
    if (static_cast<quint64>(mTexts.size()) + static_cast<quint64>(values.size()) > sMaxTexts)
        return StorageBufferOverflow;
    const int first = mTexts.size();
    mTexts += values;
    return FinishChange(first);
}

ZData::DataError::Enum ZStringCache::AddDataRange(const QVector<ZDataValue> &values) {
    // Checked for the whole range and in 64 bits before anything is appended, so a refused range
    // leaves the list unchanged.
    if (static_cast<quint64>(mTexts.size()) + static_cast<quint64>(values.size()) > sMaxTexts)
        return StorageBufferOverflow;
    const int first = mTexts.size();
    for (const ZDataValue &value : values)
        mTexts.append(ZStringValue(value));
    return FinishChange(first);
}

ZData::DataError::Enum ZStringCache::AddRawDataRange(const double *begin, const double *end, int count,
                                                     int step, unsigned flags) {
    unsigned n = 0;
    if (!CountRawValues("ZStringCache::AddRawDataRange", begin, end, count, step, n))
        return InvalidValue;
    if (static_cast<quint64>(mTexts.size()) + n > sMaxTexts)
        return StorageBufferOverflow;
    const int first = mTexts.size();
    for (unsigned i = 0; i < n; ++i) {
        // Takes every step-th number: with step 3 the elements 0, 3, 6 and so on. The index is
        // multiplied in size_t so that long ranges do not overflow.
        ZStringValue text{ZDataValue(begin[static_cast<std::size_t>(i) * static_cast<unsigned>(step)])};
        text.SetFlags(text.GetFlags() | (flags & ~sKindMask)); // the kind stays text
        mTexts.append(text);
    }
    return FinishChange(first);
}

ZData::DataError::Enum ZStringCache::InsertDataAtIndex(unsigned index, const ZStringValue &value) {
    if (index >= sMaxTexts || static_cast<unsigned>(mTexts.size()) >= sMaxTexts)
        return StorageBufferOverflow;
    // Taken before FillTo, because the padding texts are new records as well and must be written.
    const int first = std::min(mTexts.size(), static_cast<int>(index));
    FillTo(index);
    mTexts.insert(static_cast<int>(index), value);
    return FinishChange(first);
}

ZData::DataError::Enum ZStringCache::InsertDataAtIndex(unsigned index, const ZDataValue &value) {
    return InsertDataAtIndex(index, ZStringValue(value));
}

ZData::DataError::Enum ZStringCache::InsertDataRangeAtIndex(unsigned index,
                                                            const QVector<ZStringValue> &values) {
    if (values.isEmpty())
        return NoError;
    // This is the list size once padded. With 2 texts, index 5 and 3 values it is 5, and the list
    // ends at 8.
    const quint64 fill = std::max<quint64>(index, static_cast<quint64>(mTexts.size()));
    if (fill + static_cast<quint64>(values.size()) > sMaxTexts)
        return StorageBufferOverflow;
    const int first = std::min(mTexts.size(), static_cast<int>(index));
    FillTo(index);
    for (int i = 0; i < values.size(); ++i)
        mTexts.insert(static_cast<int>(index) + i, values.at(i));
    return FinishChange(first);
}

ZData::DataError::Enum ZStringCache::InsertDataRangeAtIndex(unsigned index,
                                                            const QVector<ZDataValue> &values) {
    QVector<ZStringValue> texts;
    texts.reserve(values.size());
    for (const ZDataValue &value : values)
        texts.append(ZStringValue(value));
    return InsertDataRangeAtIndex(index, texts);
}

ZData::DataError::Enum ZStringCache::ModifyDataAtIndex(unsigned index, const ZStringValue &value) {
    if (index >= static_cast<unsigned>(mTexts.size()))
        return InvalidIndex;
    const bool wasEmpty = mTexts.at(static_cast<int>(index)).IsEmpty();
    const int size = mTexts.size();
    mTexts[static_cast<int>(index)] = value;
    // Trimming is tried only when a filled text becomes empty. It may shorten the list, and then
    // rewriting one record is not enough; the size kept above detects that.
    if (!wasEmpty && value.IsEmpty())
        DeleteTrailingEmptyValues();
    if (mTexts.size() == size && RewriteRecordInPlace(static_cast<int>(index)))
        return NoError;
    return FinishChange(static_cast<int>(index));
}

ZData::DataError::Enum ZStringCache::ModifyDataAtIndex(unsigned index, const ZDataValue &value) {
    return ModifyDataAtIndex(index, ZStringValue(value));
}

ZData::DataError::Enum ZStringCache::ModifyDataRangeAtIndex(unsigned index,
                                                            const QVector<ZDataValue> &values) {
    if (static_cast<quint64>(index) + static_cast<quint64>(values.size()) > sMaxTexts)
        return StorageBufferOverflow;
    const int first = std::min(mTexts.size(), static_cast<int>(index));
    FillTo(index);
    for (int i = 0; i < values.size(); ++i) {
        const int at = static_cast<int>(index) + i;
        if (at < mTexts.size())
            mTexts[at] = ZStringValue(values.at(i));
        else
            mTexts.append(ZStringValue(values.at(i)));
    }
    // Done once after all values are in place, since an empty value in the middle of the range may
    // still be followed by a filled one.
    DeleteTrailingEmptyValues();
    return FinishChange(first);
}

ZData::DataError::Enum ZStringCache::DeleteDataAtIndex(unsigned index) {
    if (index < static_cast<unsigned>(mTexts.size()))
        mTexts.removeAt(static_cast<int>(index));
    DeleteTrailingEmptyValues();
    // An index past the end removes nothing and is no error, though trailing empty texts still go.
    // The limit keeps the conversion to int from turning negative, which MirrorFrom would take as
    // a restart from 0.
    return FinishChange(static_cast<int>(std::min<unsigned>(index, 0x7FFFFFFF)));
}

ZData::DataError::Enum ZStringCache::DeleteDataRange(unsigned first, unsigned last) {
    const unsigned size = static_cast<unsigned>(mTexts.size());
    if (last < first || first >= size)
        return InvalidIndex;
    last = std::min(last, size - 1);
    // last is inclusive while erase wants one past the end. Deleting 8 to 20 from 10 texts cuts
    // last to 9 and removes the texts 8 and 9.
    mTexts.erase(mTexts.begin() + first, mTexts.begin() + last + 1);
    DeleteTrailingEmptyValues();
    return FinishChange(static_cast<int>(first));
}

// ---- exclusion ----

ZData::DataError::Enum ZStringCache::ChangeExclusion(unsigned first, unsigned count, bool exclude,
                                                     QVector<IncludeExcludeRecoveryRec> &recovery) {
    const unsigned size = static_cast<unsigned>(mTexts.size());
    if (first >= size)
        return NoError;
    // Limiting count before adding avoids wrapping: first 8 with count 0xFFFFFFFF in a list of 10
    // ends at 10.
    const unsigned end = first + std::min(count, size - first);
    ZExclusionRuns runs(exclude ? IncludeExcludeRecoveryRec::Excluded : IncludeExcludeRecoveryRec::Included,
                        recovery);
    for (unsigned i = first; i < end; ++i) {
        ZStringValue &text = mTexts[static_cast<int>(i)];
        const quint32 flags = text.GetFlags();
        // Compares with the old flag, so the recovery runs get true only for texts whose state
        // really changes, not for those already in the wanted state.
        runs.Add(i, static_cast<bool>(flags & sExcluded) != exclude);
        text.SetFlags(exclude ? (flags | sExcluded) : (flags & ~sExcluded));
    }
    runs.Finish();
    return FinishChange();
}

ZData::DataError::Enum ZStringCache::ExcludeDataRange(unsigned first, unsigned count,
                                                      QVector<IncludeExcludeRecoveryRec> &recovery) {
    return ChangeExclusion(first, count, true, recovery);
}

ZData::DataError::Enum ZStringCache::IncludeDataRange(unsigned first, unsigned count,
                                                      QVector<IncludeExcludeRecoveryRec> &recovery) {
    // Including beyond the end is an error here, whereas ExcludeDataRange passes it on to
    // ChangeExclusion, which returns NoError.
    if (first >= mRecordCount)
        return InvalidIndex;
    return ChangeExclusion(first, count, false, recovery);
}

bool ZStringCache::AnyTextInRange(unsigned first, unsigned last, bool excluded) const {
    const unsigned size = static_cast<unsigned>(mTexts.size());
    // sNoIndex as last is refused and does not mean "up to the end"; other values past the end are
    // cut to the last text.
    if (last < first || last == sNoIndex || first >= size)
        return false;
    last = std::min(last, size - 1);
    for (unsigned i = first; i <= last; ++i) {
        if (static_cast<bool>(mTexts.at(static_cast<int>(i)).GetFlags() & sExcluded) == excluded)
            return true;
    }
    return false;
}

bool ZStringCache::HasExcludedData() const {
    // The check for an empty list comes first because 0 - 1 would wrap around in unsigned
    // arithmetic.
    return !mTexts.isEmpty() && HasExcludedDataInRange(0, static_cast<unsigned>(mTexts.size()) - 1);
}

bool ZStringCache::HasExcludedDataInRange(unsigned first, unsigned last) const {
    return AnyTextInRange(first, last, true);
}

bool ZStringCache::HasNonExcludedDataInRange(unsigned first, unsigned last) const {
    return AnyTextInRange(first, last, false);
}
