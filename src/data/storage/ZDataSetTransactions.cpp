// The undoable edits of ZDataSet: exclusions, deletions with their saved blocks, and moving
// transactions between data sets. A deleted block keeps its values exactly as they were stored, so
// that recovering it gives back the same bytes; a recovery that cannot be completed is rolled back
// and keeps its transaction.

#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "data/core/ZStringValue.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSetTransactionRecord.h"
#include "data/storage/ZIndexCache.h"
#include "data/storage/ZIntervalCache.h"
#include "data/storage/ZStringCache.h"

#include <QDebug>

#include <algorithm>
#include <utility>

using namespace ZData::DataError;

namespace {

void LogDeleteError(ZData::DataError::Enum error) {
    qDebug().noquote() << QStringLiteral("ZDataSet: Error deleting data block, error = %1(%2).")
                              .arg(ZData::DataError::ToString(error))
                              .arg(static_cast<int>(error));
}

void LogRecoverError(ZData::DataError::Enum error) {
    qDebug().noquote() << QStringLiteral("ZDataSet: Error recovering deleted data block, error = %1(%2)")
                              .arg(ZData::DataError::ToString(error))
                              .arg(static_cast<int>(error));
}

// Reads values exactly as stored: a column's offset is lifted while it is read and put back after.
// The caller holds the set's write lock, so no reader sees the column without its offset.
class StoredValuesReader {
public:
    explicit StoredValuesReader(IDataStorage &storage)
        : mStorage(storage)
        , mOffset(storage.CanOffsetValues() ? storage.GetOffsetValue() : 0.0) {
        if (mOffset != 0.0)
            mStorage.OffsetValues(0.0);
    }
    StoredValuesReader(const StoredValuesReader &) = delete;
    StoredValuesReader &operator=(const StoredValuesReader &) = delete;
    ~StoredValuesReader() {
        if (mOffset != 0.0)
            mStorage.OffsetValues(mOffset);
    }

private:
    IDataStorage &mStorage;
    double mOffset;
};

// Appends count stored values of `from`, from storage index first on, to `to`, in chunks.
ZData::DataError::Enum CopyStoredValues(IDataStorage &from, unsigned first, unsigned count,
                                        IDataStorage &to) {
    StoredValuesReader raw(from);
    const bool texts = from.IsStringStorage();
    for (unsigned done = 0; done < count;) {
        unsigned n = std::min(count - done, ZDataSet::sTransactionChunk);
        ZData::DataError::Enum result = NoError;
        if (texts) {
            QVector<ZStringValue> values;
            result = from.GetDataRangeAtIndex(first + done, n, values);
            if (result == NoError)
                result = to.AddDataRange(values);
        } else {
            QVector<ZDataValue> values;
            result = from.GetDataRangeAtIndex(first + done, n, values);
            if (result == NoError)
                result = to.AddDataRange(values);
        }
        if (result != NoError)
            return result;
        if (n == 0)
            return StorageBufferError; // the column holds fewer values than it claims
        done += n;
    }
    return NoError;
}

// A cache that keeps empty values at its end, so that a saved block keeps its exact length.
std::unique_ptr<ZStorageCacheBase> NewBlockCache(bool texts, unsigned count) {
    std::unique_ptr<ZStorageCacheBase> cache;
    if (texts)
        cache = std::make_unique<ZStringCache>(true);
    else
        cache = std::make_unique<ZDataCache>(true);
    // The block lives only as long as its transaction.
    cache->SetDeleteFileOnDestroy(true);
    if (!cache->Initialize(count + 10))
        return nullptr;
    return cache;
}

// Inserts the n values of a saved cache into a storage at index d, in chunks; inserted receives how
// many went in before an error.
ZData::DataError::Enum InsertSavedValues(IDataStorage &saved, IDataStorage &target, unsigned d, unsigned n,
                                         unsigned &inserted) {
    inserted = 0;
    const bool texts = saved.IsStringStorage();
    while (inserted < n) {
        unsigned chunk = std::min(n - inserted, ZDataSet::sTransactionChunk);
        ZData::DataError::Enum result = NoError;
        if (texts) {
            QVector<ZStringValue> values;
            result = saved.GetDataRangeAtIndex(inserted, chunk, values);
            if (result == NoError)
                result = target.InsertDataRangeAtIndex(d + inserted, values);
        } else {
            QVector<ZDataValue> values;
            result = saved.GetDataRangeAtIndex(inserted, chunk, values);
            if (result == NoError)
                result = target.InsertDataRangeAtIndex(d + inserted, values);
        }
        if (result != NoError)
            return result;
        if (chunk == 0)
            return StorageBufferError;
        inserted += chunk;
    }
    return NoError;
}

} // namespace

void ZDataSet::AppendTransaction(std::unique_ptr<ModifiedDataTransactionRecord> record) {
    mTransactions.push_back(std::move(record));
}

const ZDataSet::ModifiedDataTransactionRecord *ZDataSet::GetTransaction(int index) const {
    if (index < 0 || index >= static_cast<int>(mTransactions.size()))
        return nullptr;
    return mTransactions[static_cast<std::size_t>(index)].get();
}

// ---- exclusion ----

ZData::DataError::Enum ZDataSet::ChangeExclusion(ExperimentUID &transaction, unsigned first, unsigned last,
                                                 bool noTransaction, bool exclude) {
    transaction = ExperimentUID();
    unsigned eventEnd = first;
    {
        ZWriteLocker lock(mLock);
        if (last < first || first == sNoIndex || last == sNoIndex)
            return InvalidIndex;
        QList<ZDataSegment *> segments;
        GetSegmentRange(first, last, segments);
        if (segments.isEmpty())
            return InvalidIndex;
        QVector<IncludeExcludeRecoveryRec> recovery;
        ZData::DataError::Enum result = NoError;
        for (ZDataSegment *segment : std::as_const(segments)) {
            const unsigned from = std::max(first, static_cast<unsigned>(segment->GetStartIndex()));
            const unsigned to = std::min(last, segment->GetEndIndex());
            const unsigned count = to - from + 1;
            result = exclude ? segment->ExcludeDataRange(from, count, recovery)
                             : segment->IncludeDataRange(from, count, recovery);
            if (result != NoError)
                break;
            eventEnd = to;
        }
        if (result != NoError) {
            // Put back what the segments before the failing one changed: nothing is half done.
            QVector<IncludeExcludeRecoveryRec> ignored;
            for (const IncludeExcludeRecoveryRec &record : std::as_const(recovery)) {
                for (const std::unique_ptr<ZDataSegment> &segment : mSegments) {
                    const unsigned end = segment->GetEndIndex();
                    if (end == sNoIndex ||
                        record.mFirstIndex < static_cast<unsigned>(segment->GetStartIndex()) ||
                        record.mLastIndex > end)
                        continue;
                    const unsigned count = record.mLastIndex - record.mFirstIndex + 1;
                    if (record.mAction == IncludeExcludeRecoveryRec::Excluded)
                        segment->IncludeDataRange(record.mFirstIndex, count, ignored);
                    else
                        segment->ExcludeDataRange(record.mFirstIndex, count, ignored);
                }
            }
            return result;
        }
        if (!noTransaction) {
            auto record = std::make_unique<ModifiedDataTransactionRecord>();
            record->mType = ModifiedDataTransactionRecord::Exclusion;
            record->mID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
            record->mRecovery = recovery;
            transaction = record->mID;
            AppendTransaction(std::move(record));
        }
    }
    RaiseDataChanged(first, eventEnd, ZData::DataValueChangeAction::Attribute_Exclusion);
    return NoError;
}

ZData::DataError::Enum ZDataSet::_ExcludeDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                                   bool noTransaction) {
    return ChangeExclusion(transaction, first, last, noTransaction, true);
}

ZData::DataError::Enum ZDataSet::_IncludeDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                                   bool noTransaction) {
    return ChangeExclusion(transaction, first, last, noTransaction, false);
}

ZData::DataError::Enum ZDataSet::ExcludeDataRange(ExperimentUID &transaction, unsigned first, unsigned last) {
    return _ExcludeDataRange(transaction, first, last, false);
}

ZData::DataError::Enum ZDataSet::IncludeDataRange(ExperimentUID &transaction, unsigned first, unsigned last) {
    return _IncludeDataRange(transaction, first, last, false);
}

ZData::DataError::Enum ZDataSet::ReverseIncludeExcludeTransaction(const ExperimentUID &transaction) {
    // Only the latest transaction can be undone, and only an exclusion this way: a deletion's saved
    // values must never be dropped by the wrong undo.
    if (mTransactions.empty() || mTransactions.back()->mID != transaction ||
        mTransactions.back()->mType != ModifiedDataTransactionRecord::Exclusion)
        return TransactionIDNotFound;
    std::unique_ptr<ModifiedDataTransactionRecord> record = std::move(mTransactions.back());
    mTransactions.pop_back();
    ZData::DataError::Enum result = TransactionIDNotFound;
    int done = 0;
    for (const IncludeExcludeRecoveryRec &entry : std::as_const(record->mRecovery)) {
        ExperimentUID none;
        if (entry.mAction == IncludeExcludeRecoveryRec::Included)
            result = _ExcludeDataRange(none, entry.mFirstIndex, entry.mLastIndex, true);
        else if (entry.mAction == IncludeExcludeRecoveryRec::Excluded)
            result = _IncludeDataRange(none, entry.mFirstIndex, entry.mLastIndex, true);
        else
            result = NoError;
        if (result != NoError)
            break;
        ++done;
    }
    if (result != NoError && done < record->mRecovery.size()) {
        // Redo what was undone so far and keep the transaction for another try.
        for (int i = done - 1; i >= 0; --i) {
            const IncludeExcludeRecoveryRec &entry = record->mRecovery[i];
            ExperimentUID none;
            if (entry.mAction == IncludeExcludeRecoveryRec::Included)
                _IncludeDataRange(none, entry.mFirstIndex, entry.mLastIndex, true);
            else if (entry.mAction == IncludeExcludeRecoveryRec::Excluded)
                _ExcludeDataRange(none, entry.mFirstIndex, entry.mLastIndex, true);
        }
        mTransactions.push_back(std::move(record));
    }
    return result;
}

// ---- deletion ----

ZData::DataError::Enum ZDataSet::SaveBlock(unsigned first, unsigned end,
                                           const QList<ZDataSegment *> &segments,
                                           DeletedDataTransactionRecord &block) {
    block.mRestoreIndex = first;
    block.mRestoreCount = end - first + 1;
    block.mIndependent = std::make_unique<TransactionStorage>();
    block.mDependent = std::make_unique<TransactionStorage>();

    if (segments.size() == 1) {
        // One segment: each column is kept in the form of its own kind.
        ZDataSegment &segment = *segments.front();
        const unsigned start = static_cast<unsigned>(std::max(segment.GetStartIndex(), 0));
        for (bool independent : {true, false}) {
            IDataStorage *storage =
                independent ? segment.GetIndependentStorage() : segment.GetDependentStorage();
            TransactionStorage &saved = independent ? *block.mIndependent : *block.mDependent;
            if (!storage)
                return UnitializedStorage;
            const int type = storage->GetStorageType();
            switch (type) {
            case ZData::StorageType::DataCache:
            case ZData::StorageType::StringCache: {
                std::unique_ptr<ZStorageCacheBase> cache =
                    NewBlockCache(type == ZData::StorageType::StringCache, block.mRestoreCount);
                if (!cache)
                    return FileSystemError;
                const ZData::DataError::Enum result =
                    CopyStoredValues(*storage, first - start, block.mRestoreCount, *cache);
                if (result != NoError)
                    return result;
                saved.mType = type;
                saved.mStorage = std::move(cache);
                break;
            }
            case ZData::StorageType::IntervalCache:
                saved.mStorage = storage->Clone();
                if (!saved.mStorage)
                    return StorageBufferError;
                saved.mType = type;
                break;
            case ZData::StorageType::IndexCache:
                saved.mType = type;
                saved.mCount = storage->GetDataSize();
                break;
            case ZData::StorageType::EvaluationCache:
            case ZData::StorageType::ReferenceCache:
                return InvalidOperation;
            default:
                break; // nothing to keep
            }
        }
        return NoError;
    }

    // Several segments: the block holds the values of all of them in one column each, so each
    // column's kind must allow that.
    for (bool independent : {true, false}) {
        TransactionStorage &saved = independent ? *block.mIndependent : *block.mDependent;
        bool numbers = true;
        bool texts = true;
        bool indexes = true;
        quint64 counts = 0;
        for (const ZDataSegment *segment : segments) {
            const IDataStorage *storage =
                independent ? segment->GetIndependentStorage() : segment->GetDependentStorage();
            const int type = storage ? storage->GetStorageType() : -1;
            numbers = numbers &&
                      (type == ZData::StorageType::DataCache || type == ZData::StorageType::IntervalCache);
            texts = texts && type == ZData::StorageType::StringCache;
            indexes = indexes && type == ZData::StorageType::IndexCache;
            counts += storage ? storage->GetDataSize() : 0;
        }
        if (indexes) {
            saved.mType = ZData::StorageType::IndexCache;
            saved.mCount = static_cast<quint32>(std::min<quint64>(counts, sNoIndex - 1));
            continue;
        }
        if (!numbers && !texts)
            return InvalidOperation;
        std::unique_ptr<ZStorageCacheBase> cache = NewBlockCache(texts, block.mRestoreCount);
        if (!cache)
            return FileSystemError;
        for (ZDataSegment *segment : segments) {
            IDataStorage *storage =
                independent ? segment->GetIndependentStorage() : segment->GetDependentStorage();
            const unsigned start = static_cast<unsigned>(std::max(segment->GetStartIndex(), 0));
            const unsigned from = std::max(first, start);
            const unsigned to = std::min(end, segment->GetEndIndex());
            const ZData::DataError::Enum result =
                CopyStoredValues(*storage, from - start, to - from + 1, *cache);
            if (result != NoError)
                return result;
        }
        saved.mType = texts ? ZData::StorageType::StringCache : ZData::StorageType::DataCache;
        saved.mStorage = std::move(cache);
    }
    return NoError;
}

ZData::DataError::Enum ZDataSet::DeleteFromSegments(unsigned first, unsigned last, unsigned &deletedFrom) {
    deletedFrom = sNoIndex;
    QList<ZDataSegment *> segments;
    GetSegmentRange(first, last, segments);
    for (ZDataSegment *segment : std::as_const(segments)) {
        const unsigned from = std::max(first, static_cast<unsigned>(segment->GetStartIndex()));
        const unsigned to = std::min(last, segment->GetEndIndex());
        MakeDeletable(*segment, true, from, to);
        MakeDeletable(*segment, false, from, to);
    }
    // From the last segment back, so that the segments before keep their indexes meanwhile.
    for (int k = segments.size() - 1; k >= 0; --k) {
        ZDataSegment *segment = segments[k];
        const unsigned from = std::max(first, static_cast<unsigned>(segment->GetStartIndex()));
        const unsigned to = std::min(last, segment->GetEndIndex());
        const unsigned countBefore = segment->GetDependentStorage()->GetDataSize();
        const ZData::DataError::Enum result = segment->DeleteDataRange(from, to);
        if (result == NoError)
            KeepSegmentLength(*segment, countBefore - (to - from + 1));
        if (result != NoError) {
            // The segments after this one lost their part: that is what was done.
            if (k + 1 < segments.size())
                deletedFrom = static_cast<unsigned>(segments[k + 1]->GetStartIndex());
            return result;
        }
    }
    return NoError;
}

unsigned ZDataSet::ExtendOverTrailingEmpties(unsigned first, unsigned end) const {
    ZDataSegment *last = LastSegment();
    if (!last || end + 1 != FullSize() || last->GetStartIndex() < 0)
        return first;
    const auto *cache = dynamic_cast<const ZStorageCacheBase *>(last->GetDependentStorage());
    if (!cache || cache->GetKeepTrailingEmptyValues())
        return first;
    const unsigned start = static_cast<unsigned>(last->GetStartIndex());
    const bool texts = cache->IsStringStorage();
    while (first > start) {
        bool empty = false;
        if (texts) {
            ZStringValue value;
            empty = last->GetDataAtIndex(first - 1, value) == NoError && value.IsEmpty();
        } else {
            ZDataValue value;
            empty = last->GetDataAtIndex(first - 1, value) == NoError && value.IsEmpty();
        }
        if (!empty)
            break;
        --first;
    }
    return first;
}

ZData::DataError::Enum ZDataSet::_DeleteDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                                  bool saveForUndo, bool noTransaction) {
    transaction = ExperimentUID();
    const bool recording = saveForUndo && !noTransaction;
    ZData::DataError::Enum result = NoError;
    unsigned end = 0;
    unsigned partBegin = sNoIndex; // first index of a part deleted before an error
    unsigned sizeAfter = 0;
    {
        ZWriteLocker lock(mLock);
        if (last < first || first == sNoIndex || last == sNoIndex)
            return InvalidIndex;
        QList<ZDataSegment *> segments;
        GetSegmentRange(first, last, segments);
        if (segments.isEmpty())
            return InvalidIndex;
        end = std::min(last, FullSize() - 1);
        const unsigned asked = first;
        first = ExtendOverTrailingEmpties(first, end);
        if (first != asked)
            GetSegmentRange(first, end, segments);

        if (segments.size() == 1) {
            const int dependentType = segments.front()->GetDependentStorage()->GetStorageType();
            // Computed values: there is nothing to delete.
            if (dependentType == ZData::StorageType::ModelRangeCache ||
                dependentType == ZData::StorageType::EvaluationCache)
                return NoError;
        }

        std::unique_ptr<DeletedDataTransactionRecord> block;
        if (recording) {
            block = std::make_unique<DeletedDataTransactionRecord>();
            result = SaveBlock(first, end, segments, *block);
            if (result != NoError) {
                LogDeleteError(result);
                return result;
            }
        } else if (saveForUndo && segments.size() == 1) {
            // Replaying a recorded deletion: only computed kinds that cannot be cut are refused.
            for (const IDataStorage *storage :
                 {segments.front()->GetIndependentStorage(), segments.front()->GetDependentStorage()}) {
                const int type = storage ? storage->GetStorageType() : -1;
                if (type == ZData::StorageType::EvaluationCache ||
                    type == ZData::StorageType::ReferenceCache) {
                    LogDeleteError(InvalidOperation);
                    return InvalidOperation;
                }
            }
        }

        unsigned deletedFrom = sNoIndex;
        result = DeleteFromSegments(first, end, deletedFrom);
        if (result != NoError && deletedFrom != sNoIndex) {
            AdjustSegmentIndexes();
            if (block) {
                // Give the deleted parts back from the saved block: nothing is lost, nothing recorded.
                RestoreTail(*block, deletedFrom);
            } else {
                partBegin = deletedFrom;
            }
        }
        CheckSegmentList();
        // Empty values just before the block that became the run's end went with it.
        sizeAfter = FullSize();
        if (result == NoError) {
            mDataHasBeenDeleted = true;
            if (block) {
                auto record = std::make_unique<ModifiedDataTransactionRecord>();
                record->mType = ModifiedDataTransactionRecord::Deletion;
                record->mID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
                record->mDeleted = std::move(block);
                transaction = record->mID;
                AppendTransaction(std::move(record));
            }
        }
    }
    ReevaluateReplayDataSize();
    if (result != NoError) {
        if (partBegin != sNoIndex && partBegin <= end)
            RaiseDataChanged(partBegin, end, ZData::DataValueChangeAction::Deleted);
        return result;
    }
    RaiseDataChanged(std::min(first, sizeAfter), end, ZData::DataValueChangeAction::Deleted);
    return NoError;
}

void ZDataSet::RestoreTail(DeletedDataTransactionRecord &block, unsigned from) {
    // The block's values from set index `from` on were deleted; put them back value by value.
    const unsigned offset = from - block.mRestoreIndex;
    IDataStorage *independent = block.mIndependent ? block.mIndependent->mStorage.get() : nullptr;
    IDataStorage *dependent = block.mDependent ? block.mDependent->mStorage.get() : nullptr;
    for (unsigned i = offset; i < block.mRestoreCount; ++i) {
        const unsigned index = block.mRestoreIndex + i;
        ZDataValue x(static_cast<double>(index));
        if (independent)
            independent->GetDataAtIndex(i, x);
        ZDataSegment *segment = FindSegment(index);
        if (!segment)
            segment = LastSegment();
        ZData::DataError::Enum result = InvalidOperation;
        if (dependent && dependent->IsStringStorage()) {
            ZStringValue y;
            dependent->GetDataAtIndex(i, y);
            result = segment->InsertDataAtIndex(index, x, y);
        } else {
            ZDataValue y;
            if (dependent)
                dependent->GetDataAtIndex(i, y);
            result = segment->InsertDataAtIndex(index, x, y);
        }
        AdjustSegmentIndexes();
        if (result != NoError) {
            qWarning() << "ZDataSet::RestoreTail: cannot give back value" << index
                       << ZData::DataError::ToString(result);
            return;
        }
    }
}

ZData::DataError::Enum ZDataSet::DeleteDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                                 bool saveForUndo) {
    return _DeleteDataRange(transaction, first, last, saveForUndo, false);
}

// ---- recovery ----

namespace {

// How a saved column can go back into a storage that now holds `size` values.
bool CanRestoreInPlace(const ZDataSet::TransactionStorage &saved, const IDataStorage *storage, unsigned d,
                       unsigned n) {
    if (!storage)
        return false;
    const quint64 grown = quint64(std::max(storage->GetDataSize(), d)) + n;
    const int type = storage->GetStorageType();
    switch (saved.mType) {
    case ZData::StorageType::DataCache:
        return saved.mStorage &&
               (type == ZData::StorageType::DataCache || type == ZData::StorageType::IntervalCache);
    case ZData::StorageType::StringCache:
        return saved.mStorage && type == ZData::StorageType::StringCache;
    case ZData::StorageType::IntervalCache:
        // The clone is the whole column as it was: it fits only where exactly the block is missing.
        return saved.mStorage && grown == saved.mStorage->GetDataSize();
    case ZData::StorageType::IndexCache:
        return type == ZData::StorageType::IndexCache;
    default:
        return false;
    }
}

// Whether the saved column is exactly the block, so that it can stand as a segment's column.
bool HoldsExactlyBlock(const ZDataSet::TransactionStorage &saved, unsigned n) {
    switch (saved.mType) {
    case ZData::StorageType::DataCache:
    case ZData::StorageType::StringCache:
    case ZData::StorageType::IntervalCache:
        return saved.mStorage && saved.mStorage->GetDataSize() == n;
    case ZData::StorageType::IndexCache:
        return true;
    default:
        return false;
    }
}

struct AppliedColumn {
    unsigned mInserted = 0;
    bool mGrew = false;
    unsigned mOldSize = 0;
};

ZData::DataError::Enum ApplyColumnInPlace(ZDataSet::TransactionStorage &saved, IDataStorage &target,
                                          unsigned d, unsigned n, AppliedColumn &applied) {
    switch (saved.mType) {
    case ZData::StorageType::DataCache:
    case ZData::StorageType::StringCache:
        return InsertSavedValues(*saved.mStorage, target, d, n, applied.mInserted);
    case ZData::StorageType::IndexCache:
        applied.mOldSize = target.GetDataSize();
        target.SetDataSize(std::max(applied.mOldSize, d) + n);
        applied.mGrew = true;
        return target.GetDataSize() == std::max(applied.mOldSize, d) + n ? NoError : StorageBufferOverflow;
    default:
        return NoError; // an interval clone replaces the column once both columns are in
    }
}

void UndoColumn(IDataStorage &target, unsigned d, const AppliedColumn &applied) {
    if (applied.mInserted > 0)
        target.DeleteDataRange(d, d + applied.mInserted - 1);
    if (applied.mGrew)
        target.SetDataSize(applied.mOldSize);
}

} // namespace

ZData::DataError::Enum ZDataSet::RestoreBlock(DeletedDataTransactionRecord &block) {
    const unsigned n = block.mRestoreCount;
    const unsigned r = block.mRestoreIndex;
    if (n == 0)
        return NoError;
    if (!block.mIndependent || !block.mDependent)
        return InvalidOperation;
    const unsigned size = FullSize();
    ZDataSegment *target = FindSegment(r);
    // Past the end: empty values before the block may have gone with the deletion; the storages
    // fill the gap with empty values again.
    if (!target && r >= size)
        target = LastSegment();
    if (!target)
        return InvalidIndex;
    const unsigned start = static_cast<unsigned>(std::max(target->GetStartIndex(), 0));
    const unsigned d = r - start;

    if (CanRestoreInPlace(*block.mIndependent, target->GetIndependentStorage(), d, n) &&
        CanRestoreInPlace(*block.mDependent, target->GetDependentStorage(), d, n)) {
        // Explicit values cannot go into a computed time axis: make it explicit first.
        for (bool independent : {true, false}) {
            const TransactionStorage &saved = independent ? *block.mIndependent : *block.mDependent;
            IDataStorage *storage =
                independent ? target->GetIndependentStorage() : target->GetDependentStorage();
            auto *interval = dynamic_cast<ZIntervalCache *>(storage);
            if (saved.mType != ZData::StorageType::DataCache || !interval)
                continue;
            std::unique_ptr<ZDataCache> cache = interval->ToDataCache();
            if (!cache)
                return StorageBufferError;
            if (independent)
                target->ReplaceIndependentStorage(std::move(cache));
            else
                target->ReplaceDependentStorage(std::move(cache));
        }
        AppliedColumn independentApplied;
        AppliedColumn dependentApplied;
        ZData::DataError::Enum result = ApplyColumnInPlace(
            *block.mIndependent, *target->GetIndependentStorage(), d, n, independentApplied);
        if (result == NoError)
            result =
                ApplyColumnInPlace(*block.mDependent, *target->GetDependentStorage(), d, n, dependentApplied);
        if (result != NoError) {
            UndoColumn(*target->GetDependentStorage(), d, dependentApplied);
            UndoColumn(*target->GetIndependentStorage(), d, independentApplied);
            return result;
        }
        if (block.mIndependent->mType == ZData::StorageType::IntervalCache) {
            target->ReplaceIndependentStorage(std::move(block.mIndependent->mStorage));
            block.mIndependent->mType = -1;
        }
        if (block.mDependent->mType == ZData::StorageType::IntervalCache) {
            target->ReplaceDependentStorage(std::move(block.mDependent->mStorage));
            block.mDependent->mType = -1;
        }
        AdjustSegmentIndexes();
        return NoError;
    }

    // A block that was a whole segment goes back as a segment of its own, where segments meet.
    if (HoldsExactlyBlock(*block.mIndependent, n) && HoldsExactlyBlock(*block.mDependent, n) &&
        (r == start || r == size)) {
        const ZDataSegment *first = FirstSegment();
        auto column = [&](TransactionStorage &saved) -> std::unique_ptr<IDataStorage> {
            if (saved.mType == ZData::StorageType::IndexCache) {
                auto indexes = std::make_unique<ZIndexCache>();
                indexes->SetDataSize(n);
                return indexes;
            }
            saved.mType = -1;
            return std::move(saved.mStorage);
        };
        const bool independentClone = block.mIndependent->mType == ZData::StorageType::IntervalCache;
        const bool dependentClone = block.mDependent->mType == ZData::StorageType::IntervalCache;
        std::unique_ptr<IDataStorage> independent = column(*block.mIndependent);
        std::unique_ptr<IDataStorage> dependent = column(*block.mDependent);
        // Saved values are stored ones: they take the offset the set's columns have now. A clone
        // keeps its own.
        if (!independentClone && first && first->GetIndependentStorage() && independent->CanOffsetValues())
            independent->OffsetValues(first->GetIndependentStorage()->GetOffsetValue());
        if (!dependentClone && first && first->GetDependentStorage() && dependent->CanOffsetValues())
            dependent->OffsetValues(first->GetDependentStorage()->GetOffsetValue());
        auto segment = std::make_unique<ZDataSegment>(std::move(dependent), std::move(independent), this);
        const int position = r == start && target->GetEndIndex() != sNoIndex
                                 ? IndexOfSegment(target)
                                 : static_cast<int>(mSegments.size());
        mSegments.insert(mSegments.begin() + position, std::move(segment));
        AdjustSegmentIndexes();
        if (!mDetachedCompleted)
            mCompletedSegment = LastSegment();
        return NoError;
    }
    return InvalidOperation;
}

ZData::DataError::Enum ZDataSet::RecoverDeletedDataBlock(const ExperimentUID &transaction) {
    if (mTransactions.empty() || mTransactions.back()->mID != transaction ||
        mTransactions.back()->mType != ModifiedDataTransactionRecord::Deletion ||
        !mTransactions.back()->mDeleted)
        return TransactionIDNotFound;
    std::unique_ptr<ModifiedDataTransactionRecord> record = std::move(mTransactions.back());
    mTransactions.pop_back();
    ZData::DataError::Enum result = NoError;
    {
        ZWriteLocker lock(mLock);
        result = RestoreBlock(*record->mDeleted);
        if (result != NoError) {
            // The values stay in the transaction: another try can still bring them back.
            LogRecoverError(result);
            mTransactions.push_back(std::move(record));
            return result;
        }
    }
    ReevaluateReplayDataSize();
    const unsigned begin = record->mDeleted->mRestoreIndex;
    RaiseDataChanged(begin, begin + record->mDeleted->mRestoreCount - 1,
                     ZData::DataValueChangeAction::Inserted);
    return NoError;
}

// ---- carrying transactions over ----

bool ZDataSet::AcquireDataSetTransactionRecord(ZDataSetTransactionRecord &carrier) {
    carrier.TakeRecords(mTransactions);
    return true;
}

bool ZDataSet::ApplyDataSetTransactionRecord(ZDataSetTransactionRecord &carrier) {
    std::vector<std::unique_ptr<ModifiedDataTransactionRecord>> records;
    carrier.GiveRecords(records);
    for (std::unique_ptr<ModifiedDataTransactionRecord> &record : records) {
        ExperimentUID none;
        switch (record->mType) {
        case ModifiedDataTransactionRecord::Deletion:
            if (record->mDeleted && record->mDeleted->mRestoreCount > 0)
                _DeleteDataRange(none, record->mDeleted->mRestoreIndex,
                                 record->mDeleted->mRestoreIndex + record->mDeleted->mRestoreCount - 1, true,
                                 true);
            break;
        case ModifiedDataTransactionRecord::Exclusion:
            for (const IncludeExcludeRecoveryRec &entry : std::as_const(record->mRecovery)) {
                if (entry.mAction == IncludeExcludeRecoveryRec::Excluded)
                    _ExcludeDataRange(none, entry.mFirstIndex, entry.mLastIndex, true);
                else if (entry.mAction == IncludeExcludeRecoveryRec::Included)
                    _IncludeDataRange(none, entry.mFirstIndex, entry.mLastIndex, true);
            }
            break;
        case ModifiedDataTransactionRecord::Offset:
            if (record->mOffset.mDependent)
                _OffsetDependentValues(record->mOffset.mOffset, true);
            else
                _OffsetIndependentValues(record->mOffset.mOffset, true);
            break;
        }
        AppendTransaction(std::move(record));
    }
    return true;
}
