/*
 * Keeps attribute words in a vector sorted by index, one entry per index, so that lookups are
 * binary searches through LowerBound. Exclude and StoreWord add entries; calls that only clear
 * bits end with CleanOutEmptyItems, because a zero word must not keep an entry. The preview count
 * is a second piece of state that has to agree with the entries: StoreWord follows it change by
 * change, and bulk changes recount or reset it. Open rebuilds both the order and the count from
 * what it reads.
 */
#include "data/storage/ZAttributeExceptionList.h"

#include "data/core/ZDataValue.h"
#include "data/storage/ZExclusionRuns.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

namespace {

// The low byte of a flag word is the value's kind, not an attribute. It is masked off when words
// pass between values and this list, so that applying an entry cannot alter a kind.
constexpr quint32 sKindMask = 0xFF;
constexpr quint32 sPreview = ZData::DataValueAttribute::Preview;
constexpr quint32 sExcluded = ZData::DataValueAttribute::Excluded;
// Means no index, so the highest index an entry can have is 0xFFFFFFFE.
constexpr quint32 sNoIndex = 0xFFFFFFFFu;

// These names are the saved format: Open finds records by the same strings Save writes, so
// changing one makes existing documents unreadable here.
const QString sListElement = QStringLiteral("AttributeExceptionList");
const QString sRecordElement = QStringLiteral("AttributeExceptionRecord");
const QString sIndexAttribute = QStringLiteral("AttributeExceptionIndex");
const QString sWordAttribute = QStringLiteral("AttributeExceptionAttributes");

} // namespace

ZAttributeExceptionList::~ZAttributeExceptionList() {
    Clear();
}

// The first entry at or past index, which need not be the entry of index: with entries 3, 7 and 9,
// asking for 5 yields 7 and asking for 10 yields the end. Callers test for the end and compare
// mIndex.
std::vector<ZAttributeExceptionList::Entry>::iterator ZAttributeExceptionList::LowerBound(unsigned index) {
    return std::lower_bound(mEntries.begin(), mEntries.end(), index,
                            [](const Entry &entry, unsigned wanted) { return entry.mIndex < wanted; });
}

std::vector<ZAttributeExceptionList::Entry>::const_iterator
ZAttributeExceptionList::LowerBound(unsigned index) const {
    return std::lower_bound(mEntries.begin(), mEntries.end(), index,
                            [](const Entry &entry, unsigned wanted) { return entry.mIndex < wanted; });
}

unsigned ZAttributeExceptionList::GetLowestIndex() const {
    return mEntries.empty() ? sNoIndex : mEntries.front().mIndex;
}

unsigned ZAttributeExceptionList::GetHighestIndex() const {
    return mEntries.empty() ? sNoIndex : mEntries.back().mIndex;
}

// A full walk, for changes that remove or load many entries without following each one's preview
// bit.
void ZAttributeExceptionList::RecountPreview() {
    mPreviewCount = static_cast<qint32>(std::count_if(
        mEntries.begin(), mEntries.end(), [](const Entry &e) { return e.mAttributes & sPreview; }));
}

void ZAttributeExceptionList::Clear() {
    mEntries.clear();
    mPreviewCount = 0;
}

unsigned ZAttributeExceptionList::GetAttributes(unsigned index) const {
    const auto it = LowerBound(index);
    return it != mEntries.end() && it->mIndex == index ? it->mAttributes : 0;
}

// Builds the words for the whole range aside and puts them in with one erase and one insert,
// instead of shifting the later entries once per new index. Held entries keep their other
// attributes, so the preview count stays right without a recount.
bool ZAttributeExceptionList::Exclude(unsigned first, unsigned last,
                                      QVector<IncludeExcludeRecoveryRec> &recovery) {
    // An empty or invalid range is no failure: false is kept for a range that is too large.
    if (first == sNoIndex || last == sNoIndex || last < first)
        return true;
    const auto begin = LowerBound(first);
    const auto end = std::upper_bound(begin, mEntries.end(), last, [](unsigned wanted, const Entry &entry) {
        return wanted < entry.mIndex;
    });
    const quint64 span = static_cast<quint64>(last) - first + 1;
    // Entries already in the range are replaced, not added. With entries 4 and 6 and the range
    // 3..7, span is 5 and held is 2, so the list grows by 3 to 5 entries.
    const quint64 held = static_cast<quint64>(end - begin);
    if (mEntries.size() + span - held > sMaxEntries) {
        qDebug() << "ZAttributeExceptionList::Exclude: refusing" << span << "indexes from" << first;
        return false;
    }

    std::vector<Entry> range;
    range.reserve(static_cast<std::size_t>(span));
    ZExclusionRuns runs(IncludeExcludeRecoveryRec::Excluded, recovery);
    auto held_it = begin;
    // held_it advances in step with i, both ascending, so no index needs a search of its own.
    for (quint64 i = first; i <= last; ++i) {
        const quint32 index = static_cast<quint32>(i);
        Entry entry{index, sExcluded};
        bool wasExcluded = false;
        if (held_it != end && held_it->mIndex == index) {
            wasExcluded = held_it->mAttributes & sExcluded;
            entry.mAttributes = held_it->mAttributes | sExcluded;
            ++held_it;
        }
        // Only a real change is reported as one; otherwise undoing would also include indexes that
        // were excluded before this call.
        runs.Add(index, !wasExcluded);
        range.push_back(entry);
    }
    runs.Finish();

    // Kept as an offset because the erase invalidates begin.
    const std::size_t at = static_cast<std::size_t>(begin - mEntries.begin());
    mEntries.erase(begin, end);
    mEntries.insert(mEntries.begin() + static_cast<std::ptrdiff_t>(at), range.begin(), range.end());
    return true;
}

void ZAttributeExceptionList::Include(unsigned first, unsigned last,
                                      QVector<IncludeExcludeRecoveryRec> &recovery) {
    if (last < first || last == sNoIndex || mEntries.empty() || first > GetHighestIndex() ||
        last < GetLowestIndex())
        return;
    // Indexes without an entry were never excluded: they end a run like an included entry.
    ZExclusionRuns runs(IncludeExcludeRecoveryRec::Included, recovery);
    for (auto it = LowerBound(first); it != mEntries.end() && it->mIndex <= last; ++it) {
        const bool wasExcluded = it->mAttributes & sExcluded;
        // The old state must be read before the bit is cleared below, as it decides whether this
        // index counts as changed.
        runs.Add(it->mIndex, wasExcluded);
        it->mAttributes &= ~sExcluded;
    }
    runs.Finish();
    // An entry that carried nothing but the exclusion now has a zero word and has to go.
    CleanOutEmptyItems();
}

// remove_if keeps the remaining order, so searches still hold. The preview count needs no change,
// since a zero word has no preview bit.
void ZAttributeExceptionList::CleanOutEmptyItems() {
    mEntries.erase(
        std::remove_if(mEntries.begin(), mEntries.end(), [](const Entry &e) { return e.mAttributes == 0; }),
        mEntries.end());
}

bool ZAttributeExceptionList::HasExcludedValue(unsigned first, unsigned last) const {
    if (last < first || last == sNoIndex || mEntries.empty() || first > GetHighestIndex() ||
        last < GetLowestIndex())
        return false;
    for (auto it = LowerBound(first); it != mEntries.end() && it->mIndex <= last; ++it) {
        if (it->mAttributes & sExcluded)
            return true;
    }
    return false;
}

// Counts the excluded entries and compares them with the length of the range, so indexes without
// an entry show up as the shortfall. For 10..14 with 10, 11 and 13 excluded, 3 is less than 5 and
// the answer is true.
bool ZAttributeExceptionList::HasNonExcludedValue(unsigned first, unsigned last) const {
    if (last < first || last == sNoIndex)
        return false;
    // No entry lies in the range, so none of its indexes is excluded.
    if (mEntries.empty() || first > GetHighestIndex() || last < GetLowestIndex())
        return true;
    quint64 excluded = 0;
    for (auto it = LowerBound(first); it != mEntries.end() && it->mIndex <= last; ++it) {
        if (it->mAttributes & sExcluded)
            ++excluded;
    }
    return excluded < static_cast<quint64>(last) - first + 1;
}

// first and last both come back as sNoIndex when no entry is a preview.
void ZAttributeExceptionList::RemoveAllPreviewAttributes(unsigned &first, unsigned &last) {
    first = last = sNoIndex;
    auto it = std::find_if(mEntries.begin(), mEntries.end(),
                           [](const Entry &e) { return e.mAttributes & sPreview; });
    if (it != mEntries.end())
        first = it->mIndex;
    // Preview values are one block at the end of a storage: one block is all there is.
    for (; it != mEntries.end() && (it->mAttributes & sPreview); ++it) {
        it->mAttributes &= ~sPreview;
        last = it->mIndex;
    }
    CleanOutEmptyItems();
    // Set without a recount, which relies on the loop above having cleared the only preview block.
    mPreviewCount = 0;
}

void ZAttributeExceptionList::ApplyAttributes(unsigned index, ZDataValue &value) const {
    const auto it = LowerBound(index);
    if (it != mEntries.end() && it->mIndex == index)
        value.SetAttributes(it->mAttributes & ~sKindMask);
}

void ZAttributeExceptionList::ApplyAttributes(unsigned first, QVector<ZDataValue> &values) const {
    // Computed in 64 bits: 32 values from 0xFFFFFFF0 end at 0x100000010, which would wrap to 0x10
    // in 32 bits and end the loop at once.
    const quint64 end = static_cast<quint64>(first) + static_cast<quint64>(values.size());
    for (auto it = LowerBound(first); it != mEntries.end() && it->mIndex < end; ++it)
        values[static_cast<int>(it->mIndex - first)].SetAttributes(it->mAttributes & ~sKindMask);
}

// Makes the entry of index carry word, following the preview count; a word of 0 deletes the entry.
void ZAttributeExceptionList::StoreWord(unsigned index, quint32 word) {
    // When index has no entry, this is also the place where inserting one keeps the order.
    auto it = LowerBound(index);
    const bool exists = it != mEntries.end() && it->mIndex == index;
    if (!exists) {
        if (word == 0)
            return;
        mEntries.insert(it, Entry{index, word});
        if (word & sPreview)
            ++mPreviewCount;
        return;
    }
    // Read before the entry is erased or overwritten, since the count depends on the old word.
    const bool hadPreview = it->mAttributes & sPreview;
    if (word == 0) {
        mEntries.erase(it);
        if (hadPreview)
            --mPreviewCount;
        return;
    }
    it->mAttributes = word;
    const bool hasPreview = word & sPreview;
    if (hasPreview && !hadPreview)
        ++mPreviewCount;
    else if (!hasPreview && hadPreview)
        --mPreviewCount;
}

void ZAttributeExceptionList::StoreAttributes(unsigned index, const ZDataValue &value) {
    if (index == sNoIndex)
        return;
    StoreWord(index, value.GetFlags() & ~sKindMask);
}

void ZAttributeExceptionList::StoreAttributes(unsigned first, const QVector<ZDataValue> &values) {
    for (int i = 0; i < values.size(); ++i) {
        const quint64 index = static_cast<quint64>(first) + static_cast<quint64>(i);
        // Later indexes are higher still, so the loop can stop. Three values from 0xFFFFFFFD store
        // two words, at 0xFFFFFFFD and 0xFFFFFFFE, and the third is left out.
        if (index >= sNoIndex)
            break;
        StoreWord(static_cast<unsigned>(index), values.at(i).GetFlags() & ~sKindMask);
    }
}

// Unlike the overloads taking values, this one stores the word unmasked; the kind byte is removed
// only when the word is applied to a value.
bool ZAttributeExceptionList::StoreAttributes(unsigned first, unsigned last, unsigned attributes) {
    if (last < first || last == sNoIndex)
        return true;
    const quint64 span = static_cast<quint64>(last) - first + 1;
    // A zero word only removes entries, so it needs no limit.
    if (attributes != 0 && mEntries.size() + span > sMaxEntries) {
        qDebug() << "ZAttributeExceptionList::StoreAttributes: refusing" << span << "indexes from" << first;
        return false;
    }
    for (quint64 i = first; i <= last; ++i)
        StoreWord(static_cast<unsigned>(i), attributes);
    return true;
}

// Later entries move down even when the range itself holds none. With entries 2, 5 and 9, deleting
// 4..6 drops 5, turns 9 into 6 and leaves 2 alone.
void ZAttributeExceptionList::DeleteDataAttributeRange(unsigned first, unsigned last) {
    if (mEntries.empty() || GetHighestIndex() < first || last < first)
        return;
    const auto begin = LowerBound(first);
    const auto end = std::upper_bound(begin, mEntries.end(), last, [](unsigned wanted, const Entry &entry) {
        return wanted < entry.mIndex;
    });
    const auto next = mEntries.erase(begin, end);
    // For 0..0xFFFFFFFF this wraps to 0, but then no entry is left to shift.
    const quint32 removed = last - first + 1;
    for (auto it = next; it != mEntries.end(); ++it)
        it->mIndex -= removed;
    RecountPreview();
}

void ZAttributeExceptionList::AdjustIndexesForDataCacheInsertion(unsigned index, unsigned count) {
    if (mEntries.empty() || count == 0)
        return;
    auto it = LowerBound(index);
    // Entries that would leave the index range have no value left to describe.
    const auto dropped = std::find_if(it, mEntries.end(), [count](const Entry &e) {
        // Summed in 64 bits so that it cannot wrap. With a count of 10, an entry at 0xFFFFFFF4
        // moves to 0xFFFFFFFE and stays, while one at 0xFFFFFFF5 would reach sNoIndex and goes. As
        // entries ascend, all those after the first such one go too.
        return static_cast<quint64>(e.mIndex) + count >= sNoIndex;
    });
    if (dropped != mEntries.end()) {
        qDebug() << "ZAttributeExceptionList::AdjustIndexesForDataCacheInsertion: dropping entries past "
                    "the index range";
        mEntries.erase(dropped, mEntries.end());
        RecountPreview();
    }
    // Searched again because the erase may have invalidated it. Moving the whole tail by the same
    // count keeps the order and leaves no duplicates.
    for (it = LowerBound(index); it != mEntries.end(); ++it)
        it->mIndex += count;
}

void ZAttributeExceptionList::Save(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    for (const Entry &entry : mEntries) {
        QDomElement record = document.createElement(sRecordElement);
        record.setAttribute(sIndexAttribute, QString::number(entry.mIndex));
        record.setAttribute(sWordAttribute, QString::number(entry.mAttributes));
        element.appendChild(record);
    }
}

// Adds to the entries already present rather than replacing them; OpenChildOf clears the list
// first.
void ZAttributeExceptionList::Open(QDomElement &element) {
    for (QDomElement record = element.firstChildElement(sRecordElement); !record.isNull();
         record = record.nextSiblingElement(sRecordElement)) {
        // True from the start because a missing attribute is read as 0 and is not damage: only
        // text that is no number, or the index sNoIndex, makes a record skipped.
        bool indexOk = true;
        bool wordOk = true;
        const quint32 index =
            record.hasAttribute(sIndexAttribute) ? record.attribute(sIndexAttribute).toUInt(&indexOk) : 0;
        const quint32 word =
            record.hasAttribute(sWordAttribute) ? record.attribute(sWordAttribute).toUInt(&wordOk) : 0;
        if (!indexOk || !wordOk || index == sNoIndex) {
            qDebug() << "ZAttributeExceptionList::Open: skipping a damaged record"
                     << record.attribute(sIndexAttribute) << record.attribute(sWordAttribute);
            continue;
        }
        if (word != 0)
            mEntries.push_back(Entry{index, word});
    }
    // Sorted by index with one entry per index (the last one read wins), so that every search holds.
    std::stable_sort(mEntries.begin(), mEntries.end(),
                     [](const Entry &a, const Entry &b) { return a.mIndex < b.mIndex; });
    std::vector<Entry> unique;
    unique.reserve(mEntries.size());
    for (const Entry &entry : mEntries) {
        if (!unique.empty() && unique.back().mIndex == entry.mIndex)
            unique.back() = entry;
        else
            unique.push_back(entry);
    }
    mEntries.swap(unique);
    // The count is not saved, so it is derived from the words just loaded.
    RecountPreview();
}

void ZAttributeExceptionList::SaveAsChildOf(QDomElement &parent) {
    if (IsEmpty())
        return;
    QDomElement list = parent.ownerDocument().createElement(sListElement);
    Save(list);
    parent.appendChild(list);
}

void ZAttributeExceptionList::OpenChildOf(const QDomElement &parent) {
    // Cleared before the search, so that a parent without the child element leaves an empty list,
    // matching SaveAsChildOf, which writes none for an empty list.
    Clear();
    QDomElement list = parent.firstChildElement(sListElement);
    if (!list.isNull())
        Open(list);
}
