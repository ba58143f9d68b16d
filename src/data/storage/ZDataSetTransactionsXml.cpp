// The XML of a data set's undoable edits. A deleted block is written one part per segment it
// touched; a block that touched one segment without emptying it keeps the older single-column
// layout, which older documents hold and which opens at the place its restore index names.

#include "data/storage/ZDataSet.h"

#include "data/storage/ZDataCache.h"
#include "data/storage/ZIntervalCache.h"
#include "data/storage/ZStringCache.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <cmath>

namespace {

// Saving and opening share these names, so they are the document format itself. Changing the text
// of one makes the matching parts of documents already written unfindable, and a missing attribute
// may then quietly take a fallback instead of failing.
const QString sTransactionRecord = QStringLiteral("TransactionRecord");
const QString sRecordType = QStringLiteral("TransactionRecordType");
const QString sRecordID = QStringLiteral("TransactionRecordID");
const QString sOffsetTransaction = QStringLiteral("OffsetTransaction");
const QString sDependentOffset = QStringLiteral("CurrentDependentDataOffset");
const QString sIndependentOffset = QStringLiteral("CurrentIndependentDataOffset");
const QString sExclusionTransaction = QStringLiteral("ExclusionTransaction");
const QString sRecoveryRecord = QStringLiteral("ExclusionRecoveryRecord");
const QString sRecoveryAction = QStringLiteral("RecoveryAction");
const QString sRecoveryBegin = QStringLiteral("RecoveryBeginIndex");
const QString sRecoveryEnd = QStringLiteral("RecoveryEndIndex");
const QString sDeletionTransaction = QStringLiteral("DeletionTransaction");
const QString sRestoreIndex = QStringLiteral("RestoreIndex");
const QString sRestoreCount = QStringLiteral("RestoreCount");
const QString sIndependentElement = QStringLiteral("IndependentStorageElement");
const QString sDependentElement = QStringLiteral("DependentStorageElement");
const QString sStorageType = QStringLiteral("StorageType");
const QString sCacheDataCount = QStringLiteral("CacheDataCount");
const QString sDeletedPart = QStringLiteral("DeletedSegmentPart");
const QString sSegmentIndex = QStringLiteral("SegmentIndex");
const QString sSegmentOffset = QStringLiteral("SegmentOffset");
const QString sSegmentRestoreCount = QStringLiteral("SegmentRestoreCount");
const QString sSegmentElement = QStringLiteral("DataSegmentElement");
const QString sDeletedRange = QStringLiteral("DeletedRange");
const QString sRangeBegin = QStringLiteral("RangeBeginIndex");
const QString sRangeEnd = QStringLiteral("RangeEndIndex");

// The number of indices a quint32 can express, one more than its largest value, hence the 64-bit
// type. A start plus a count may equal it: start 4294967295 with count 1 just fits, with count 2
// it does not.
constexpr quint64 kIndexRange = quint64(1) << 32;

using Record = ZDataSet::ModifiedDataTransactionRecord;

// Only writes the message. The caller still has to return false or a null record itself, and that
// return is what leaves the record out.
void Dropped(const QString &why) {
    qDebug().noquote() << QStringLiteral("ZDataSet::OpenTransactions: record left out, %1").arg(why);
}

// An unsigned decimal attribute; an absent one gives the fallback, an unreadable one fails.
bool ReadUnsigned(const QDomElement &element, const QString &name, quint32 fallback, quint32 &value) {
    // The fallback arrives by value, so a caller may pass the same variable as fallback and as
    // target. A present but unreadable text, such as 4294967296, returns false after value has
    // been overwritten, so value means nothing then.
    if (!element.hasAttribute(name)) {
        value = fallback;
        return true;
    }
    bool ok = false;
    value = element.attribute(name).toUInt(&ok, 10);
    return ok;
}

// Whether a saved column holds what putting count values back at storage index offset needs.
bool ColumnHolds(const ZDataSet::TransactionStorage &saved, quint32 offset, quint32 count) {
    // Added in 64 bits because the 32-bit sum could wrap: offset 4294967295 with count 2 would
    // give 1, and nearly any column would seem long enough.
    const quint64 end = quint64(offset) + count;
    switch (saved.mType) {
    case ZData::StorageType::DataCache:
    case ZData::StorageType::StringCache:
        // These caches hold just the deleted values, so the offset plays no part. For offset 100
        // and count 5 they need 5 values, where an interval column needs 105.
        return saved.mStorage && saved.mStorage->GetDataSize() >= count;
    case ZData::StorageType::IntervalCache:
        // A copy of the whole column as it was.
        return saved.mStorage && saved.mStorage->GetDataSize() >= end;
    case ZData::StorageType::IndexCache:
        // An index column has no stored values, just a count, and that count has to reach the end
        // of the block as measured from the start of the column.
        return saved.mCount >= end;
    default:
        return false;
    }
}

} // namespace

// ---- saving ----

void ZDataSet::SaveTransactionStorage(QDomElement &element, TransactionStorage *storage) {
    // A missing storage is written as type -1. OpenTransactionStorage leaves such a column without
    // a type and ColumnHolds then refuses it, so the record is left out on opening.
    const int type = storage ? storage->mType : -1;
    element.setAttribute(sStorageType, type);
    switch (type) {
    case ZData::StorageType::DataCache:
    case ZData::StorageType::IntervalCache:
    case ZData::StorageType::StringCache:
        // Texts are saved with their cache like numbers: written as a bare type, the undo could
        // never be done after reopening, and it would block every earlier one.
        if (storage->mStorage)
            storage->mStorage->Save(element);
        break;
    case ZData::StorageType::IndexCache:
        element.setAttribute(sCacheDataCount, QString::number(storage->mCount));
        break;
    default:
        break;
    }
}

// The element is either a part element of its own or, in the single-column layout, the deletion
// element itself. In the second case withCount is false, and the reader takes the count from the
// block's restore count.
void ZDataSet::SaveDeletedPart(QDomElement &element, DeletedSegmentPart &part, bool withCount) {
    QDomDocument document = element.ownerDocument();
    element.setAttribute(sSegmentIndex, QString::number(part.mPosition));
    element.setAttribute(sSegmentOffset, QString::number(part.mOffset));
    if (withCount)
        element.setAttribute(sSegmentRestoreCount, QString::number(part.mCount));
    // A part carries either a whole segment or a pair of columns. The segment wins here, and
    // OpenDeletedPart looks for it first too, so the columns are not written beside it.
    if (part.mSegment) {
        QDomElement segment = document.createElement(sSegmentElement);
        part.mSegment->Save(segment);
        element.appendChild(segment);
        return;
    }
    QDomElement independent = document.createElement(sIndependentElement);
    QDomElement dependent = document.createElement(sDependentElement);
    SaveTransactionStorage(independent, part.mIndependent.get());
    SaveTransactionStorage(dependent, part.mDependent.get());
    element.appendChild(independent);
    element.appendChild(dependent);
}

void ZDataSet::SaveTransactions(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    // The records go out in list order and OpenTransactions takes them in document order, so the
    // sequence of undo steps survives saving and reopening.
    for (const std::unique_ptr<ModifiedDataTransactionRecord> &record : mTransactions) {
        QDomElement child = document.createElement(sTransactionRecord);
        child.setAttribute(sRecordType, record->mType);
        child.setAttribute(sRecordID, record->mID.ToString());
        switch (record->mType) {
        case Record::Deletion: {
            QDomElement deletion = document.createElement(sDeletionTransaction);
            // A record without a block still gets an empty deletion element. Opening reads that as
            // index 0 and count 1, finds no columns and leaves the record out.
            if (DeletedDataTransactionRecord *block = record->mDeleted.get()) {
                deletion.setAttribute(sRestoreIndex, QString::number(block->mRestoreIndex));
                deletion.setAttribute(sRestoreCount, QString::number(block->mRestoreCount));
                // Both ends of a range are inclusive, which is why the reader adds one when it
                // counts the values.
                for (const QPair<quint32, quint32> &range : std::as_const(block->mRanges)) {
                    QDomElement rangeElement = document.createElement(sDeletedRange);
                    rangeElement.setAttribute(sRangeBegin, QString::number(range.first));
                    rangeElement.setAttribute(sRangeEnd, QString::number(range.second));
                    deletion.appendChild(rangeElement);
                }
                // A batch keeps its part's place as it was: the single layout would place it anew.
                if (block->mParts.size() == 1 && !block->mParts.front().mSegment && block->mRanges.isEmpty()) {
                    SaveDeletedPart(deletion, block->mParts.front(), false);
                } else {
                    // Each part names its own count here, since the block's restore count is the
                    // sum over the parts and could not stand in for one of several.
                    for (DeletedSegmentPart &part : block->mParts) {
                        QDomElement partElement = document.createElement(sDeletedPart);
                        SaveDeletedPart(partElement, part, true);
                        deletion.appendChild(partElement);
                    }
                }
            }
            child.appendChild(deletion);
            break;
        }
        case Record::Exclusion: {
            QDomElement exclusion = document.createElement(sExclusionTransaction);
            for (const IncludeExcludeRecoveryRec &entry : std::as_const(record->mRecovery)) {
                QDomElement recovery = document.createElement(sRecoveryRecord);
                recovery.setAttribute(sRecoveryAction, entry.mAction);
                recovery.setAttribute(sRecoveryBegin, QString::number(entry.mFirstIndex));
                recovery.setAttribute(sRecoveryEnd, QString::number(entry.mLastIndex));
                exclusion.appendChild(recovery);
            }
            child.appendChild(exclusion);
            break;
        }
        case Record::Offset: {
            QDomElement offset = document.createElement(sOffsetTransaction);
            // The choice of attribute name is the flag: no separate field says which column the
            // offset belongs to, and opening decides by which name is present.
            offset.setAttribute(record->mOffset.mDependent ? sDependentOffset : sIndependentOffset,
                                record->mOffset.mOffset);
            child.appendChild(offset);
            break;
        }
        }
        element.appendChild(child);
    }
}

// ---- opening ----

void ZDataSet::OpenTransactionStorage(QDomElement &element, TransactionStorage *storage) {
    if (!storage)
        return;
    // The type starts as -1 and is set again only in the last line, once the contents have been
    // read. Each early return thus leaves a storage that ColumnHolds refuses, whatever was reached
    // before.
    storage->mType = -1;
    storage->mStorage.reset();
    storage->mCount = 0;
    bool ok = false;
    const int type = element.attribute(sStorageType, QStringLiteral("-1")).toInt(&ok, 10);
    if (!ok)
        return;
    switch (type) {
    case ZData::StorageType::DataCache:
    case ZData::StorageType::StringCache: {
        // Kept trailing empties keep the block's length. The file is not deleted with the block:
        // a damaged document could name a file that a run still uses.
        std::unique_ptr<ZStorageCacheBase> cache;
        if (type == ZData::StorageType::StringCache)
            cache = std::make_unique<ZStringCache>(true);
        else
            cache = std::make_unique<ZDataCache>(true);
        // Nothing is tested right after opening. A cache that came back with too few values is
        // caught by ColumnHolds in OpenDeletedPart, which compares its size with the block.
        cache->Open(element);
        storage->mStorage = std::move(cache);
        break;
    }
    case ZData::StorageType::IntervalCache: {
        auto interval = std::make_unique<ZIntervalCache>();
        interval->Open(element);
        storage->mStorage = std::move(interval);
        break;
    }
    case ZData::StorageType::IndexCache:
        // An absent count reads as 0, which ColumnHolds then refuses because a part restores at
        // least one value. An unreadable count returns before the type is set, with the same
        // outcome.
        if (!ReadUnsigned(element, sCacheDataCount, 0, storage->mCount))
            return;
        break;
    default:
        return;
    }
    storage->mType = type;
}

bool ZDataSet::OpenDeletedPart(const QDomElement &element, quint32 defaultCount, DeletedSegmentPart &part) {
    // The part's present position and offset serve as fallbacks. OpenDeletion fills them with a
    // computed place for a single column pair, and attributes in the document override that place.
    if (!ReadUnsigned(element, sSegmentIndex, part.mPosition, part.mPosition) ||
        !ReadUnsigned(element, sSegmentOffset, part.mOffset, part.mOffset) ||
        !ReadUnsigned(element, sSegmentRestoreCount, defaultCount, part.mCount)) {
        Dropped(QStringLiteral("unreadable segment place"));
        return false;
    }
    // Offset 4294967290 with count 6 ends exactly at the last index and passes; count 7 is
    // refused. Later code can therefore rely on a count of at least 1.
    if (part.mCount == 0 || quint64(part.mOffset) + part.mCount > kIndexRange) {
        Dropped(QStringLiteral("segment part out of range"));
        return false;
    }
    const QDomElement segmentElement = element.firstChildElement(sSegmentElement);
    if (!segmentElement.isNull()) {
        auto segment = std::make_unique<ZDataSegment>(nullptr, nullptr, nullptr);
        // A QDomElement is a handle, so this copy refers to the same node and does not duplicate
        // the XML beneath it.
        QDomElement copy = segmentElement;
        segment->Open(copy);
        CompleteOpenedSegment(*segment);
        // The dependent column must match the count exactly, unlike saved column pairs, where
        // ColumnHolds also accepts longer ones. The sizes can be asked for only after both
        // storages are known to exist.
        if (!segment->GetDependentStorage() || !segment->GetIndependentStorage() ||
            segment->GetDependentStorage()->GetDataSize() != part.mCount) {
            Dropped(QStringLiteral("a deleted segment does not hold its values"));
            return false;
        }
        part.mSegment = std::move(segment);
        return true;
    }
    QDomElement independent = element.firstChildElement(sIndependentElement);
    QDomElement dependent = element.firstChildElement(sDependentElement);
    if (independent.isNull() || dependent.isNull()) {
        Dropped(QStringLiteral("a deleted block without its columns"));
        return false;
    }
    // Both objects must exist before the calls below, because OpenTransactionStorage does nothing
    // when given a null storage.
    part.mIndependent = std::make_unique<TransactionStorage>();
    part.mDependent = std::make_unique<TransactionStorage>();
    OpenTransactionStorage(independent, part.mIndependent.get());
    OpenTransactionStorage(dependent, part.mDependent.get());
    if (!ColumnHolds(*part.mIndependent, part.mOffset, part.mCount) ||
        !ColumnHolds(*part.mDependent, part.mOffset, part.mCount)) {
        Dropped(QStringLiteral("saved columns hold fewer values than the block"));
        return false;
    }
    return true;
}

// The ranges of a batch: ascending, disjoint, beginning at the restore index and adding up to the
// restore count, all in one part of saved columns.
static bool OpenDeletedRanges(const QDomElement &element, ZDataSet::DeletedDataTransactionRecord &block) {
    block.mRanges.clear();
    quint64 next = 0;
    quint64 total = 0;
    for (QDomElement range = element.firstChildElement(sDeletedRange); !range.isNull();
         range = range.nextSiblingElement(sDeletedRange)) {
        quint32 first = 0;
        quint32 last = 0;
        // The presence tests come first because ReadUnsigned would accept a missing end as 0.
        // Comparing with next keeps the ranges ascending and disjoint; 3 to 5 followed by 6 to 8
        // passes, since touching is allowed.
        if (!range.hasAttribute(sRangeBegin) || !range.hasAttribute(sRangeEnd) ||
            !ReadUnsigned(range, sRangeBegin, 0, first) || !ReadUnsigned(range, sRangeEnd, 0, last) ||
            first < next || last < first) {
            Dropped(QStringLiteral("unreadable or unordered deleted ranges"));
            return false;
        }
        total += quint64(last) - first + 1;
        // The lowest index the following range may begin at. In 64 bits a range ending at
        // 4294967295 gives 4294967296, which no quint32 reaches, so nothing can follow it.
        next = quint64(last) + 1;
        block.mRanges.append({first, last});
    }
    if (block.mRanges.isEmpty())
        return true;
    // Ranges 3 to 5 and 9 to 9 hold 3 + 1 = 4 values, so they need restore index 3, restore count
    // 4 and exactly one part element.
    if (block.mRanges.front().first != block.mRestoreIndex || total != block.mRestoreCount ||
        element.firstChildElement(sDeletedPart).isNull() ||
        !element.firstChildElement(sDeletedPart).nextSiblingElement(sDeletedPart).isNull()) {
        Dropped(QStringLiteral("deleted ranges disagree with the block"));
        return false;
    }
    return true;
}

bool ZDataSet::OpenDeletion(const QDomElement &element, DeletedDataTransactionRecord &block) {
    // Index and count are read before the ranges and parts because both are checked against them.
    // If absent, they read as 0 and 1.
    if (!ReadUnsigned(element, sRestoreIndex, 0, block.mRestoreIndex) ||
        !ReadUnsigned(element, sRestoreCount, 1, block.mRestoreCount)) {
        Dropped(QStringLiteral("unreadable restore index or count"));
        return false;
    }
    if (block.mRestoreCount == 0 || quint64(block.mRestoreIndex) + block.mRestoreCount > kIndexRange) {
        Dropped(QStringLiteral("restore index and count out of range"));
        return false;
    }
    block.mParts.clear();
    if (!OpenDeletedRanges(element, block))
        return false;
    QDomElement partElement = element.firstChildElement(sDeletedPart);
    if (partElement.isNull()) {
        // One column pair: it goes back where the restore index lies now, in the earliest
        // segment that reaches it.
        DeletedSegmentPart part;
        {
            // The lock covers just the search through the segments and is released before the
            // columns are opened.
            ZReadLocker lock(mLock);
            for (std::size_t i = 0; i < mSegments.size(); ++i) {
                // A negative start is raised to 0 before the cast, which would otherwise turn it
                // into a huge unsigned value that the restore index could not reach.
                const quint64 start = static_cast<quint64>(std::max(mSegments[i]->GetStartIndex(), 0));
                const quint64 size = mSegments[i]->GetDependentStorage()
                                         ? mSegments[i]->GetDependentStorage()->GetDataSize()
                                         : 0;
                // Set before the reach test, so that the last segment remains chosen when none
                // reaches the index. Without segments the part keeps its initial place.
                part.mPosition = static_cast<quint32>(i);
                part.mOffset = static_cast<quint32>(block.mRestoreIndex >= start ? block.mRestoreIndex - start : 0);
                // The end itself counts as reached. With segments of 10 values from 0 and 5 from
                // 10, index 10 goes to offset 10 of the first, behind its last value; index 12
                // goes to offset 2 of the second.
                if (block.mRestoreIndex <= start + size)
                    break;
            }
        }
        if (!OpenDeletedPart(element, block.mRestoreCount, part))
            return false;
        // The element may carry a segment count of its own, which must then equal the block's.
        if (part.mCount != block.mRestoreCount) {
            Dropped(QStringLiteral("the block's count disagrees with its columns"));
            return false;
        }
        block.mParts.push_back(std::move(part));
        return true;
    }
    quint64 total = 0;
    for (; !partElement.isNull(); partElement = partElement.nextSiblingElement(sDeletedPart)) {
        DeletedSegmentPart part;
        // A part without a count takes the whole block's. That adds up only when it is the sole
        // part; beside another one the total is too large and the record is left out.
        if (!OpenDeletedPart(partElement, block.mRestoreCount, part))
            return false;
        total += part.mCount;
        block.mParts.push_back(std::move(part));
    }
    if (total != block.mRestoreCount) {
        Dropped(QStringLiteral("the segment parts do not add up to the block"));
        return false;
    }
    return true;
}

// A null result leaves out this one record; OpenTransactions carries on with the next.
std::unique_ptr<ZDataSet::ModifiedDataTransactionRecord> ZDataSet::OpenTransaction(const QDomElement &element) {
    bool ok = false;
    const int type = element.attribute(sRecordType, QStringLiteral("0")).toInt(&ok, 10);
    if (!ok || (type != Record::Deletion && type != Record::Exclusion && type != Record::Offset)) {
        Dropped(QStringLiteral("unknown type %1").arg(element.attribute(sRecordType)));
        return nullptr;
    }
    auto record = std::make_unique<ModifiedDataTransactionRecord>();
    record->mType = type;
    record->mID = ExperimentUID::FromString(element.attribute(sRecordID));
    switch (type) {
    case Record::Deletion: {
        const QDomElement deletion = element.firstChildElement(sDeletionTransaction);
        if (deletion.isNull()) {
            Dropped(QStringLiteral("a deletion without its block"));
            return nullptr;
        }
        record->mDeleted = std::make_unique<DeletedDataTransactionRecord>();
        if (!OpenDeletion(deletion, *record->mDeleted))
            return nullptr;
        break;
    }
    case Record::Exclusion: {
        const QDomElement exclusion = element.firstChildElement(sExclusionTransaction);
        if (exclusion.isNull()) {
            Dropped(QStringLiteral("an exclusion without its entries"));
            return nullptr;
        }
        // Entries are judged one by one: a bad one is skipped and the others stay, whereas a
        // single bad part costs a deletion its whole record.
        for (QDomElement entry = exclusion.firstChildElement(sRecoveryRecord); !entry.isNull();
             entry = entry.nextSiblingElement(sRecoveryRecord)) {
            bool actionOk = false;
            const int action = entry.attribute(sRecoveryAction, QStringLiteral("0")).toInt(&actionOk, 10);
            quint32 first = 0;
            quint32 last = 0;
            if (!actionOk ||
                (action != IncludeExcludeRecoveryRec::Excluded && action != IncludeExcludeRecoveryRec::Included))
                continue;
            // Missing ends read as 0. An entry with neither end covers index 0 alone, and one that
            // begins at 5 without an end is skipped because 0 lies before 5.
            if (!ReadUnsigned(entry, sRecoveryBegin, 0, first) || !ReadUnsigned(entry, sRecoveryEnd, 0, last) ||
                last < first) {
                qDebug() << "ZDataSet::OpenTransactions: exclusion entry left out"
                         << entry.attribute(sRecoveryBegin) << entry.attribute(sRecoveryEnd);
                continue;
            }
            record->mRecovery.append(IncludeExcludeRecoveryRec(action, first, last));
        }
        break;
    }
    case Record::Offset: {
        const QDomElement offset = element.firstChildElement(sOffsetTransaction);
        // Asking a null element for an attribute simply gives false, so this may come before the
        // null test. If both attributes are present, the dependent one is used.
        const bool dependent = offset.hasAttribute(sDependentOffset);
        if (offset.isNull() || (!dependent && !offset.hasAttribute(sIndependentOffset))) {
            Dropped(QStringLiteral("an offset without its value"));
            return nullptr;
        }
        bool valueOk = false;
        const double value = offset.attribute(dependent ? sDependentOffset : sIndependentOffset).toDouble(&valueOk);
        // The text forms of infinity and not-a-number convert successfully, so the conversion flag
        // alone would let them through.
        if (!valueOk || !std::isfinite(value)) {
            Dropped(QStringLiteral("an offset that is not a finite number"));
            return nullptr;
        }
        record->mOffset.mDependent = dependent;
        record->mOffset.mOffset = value;
        break;
    }
    }
    return record;
}

// The segments should already be loaded: a deleted block saved without a place is located by
// searching them as they stand during this call.
void ZDataSet::OpenTransactions(QDomElement &element) {
    for (QDomElement child = element.firstChildElement(sTransactionRecord); !child.isNull();
         child = child.nextSiblingElement(sTransactionRecord)) {
        if (std::unique_ptr<ModifiedDataTransactionRecord> record = OpenTransaction(child))
            AppendTransaction(std::move(record));
    }
}
