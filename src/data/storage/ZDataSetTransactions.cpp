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
#include <cstring>
#include <utility>
#include <vector>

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

// Reads values exactly as stored: a numeric cache's offset is lifted while it is read and put back
// after. (An interval column's "offset" is its start: its values are what it reads.) The caller
// holds the set's write lock, so no reader sees the column without its offset.
class StoredValuesReader {
public:
    explicit StoredValuesReader(IDataStorage &storage)
        : mStorage(storage)
        , mOffset(storage.GetStorageType() == ZData::StorageType::DataCache ? storage.GetOffsetValue() : 0.0) {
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

// Inserts n values of a saved column, from its index from on, into a storage at index d, in chunks;
// inserted receives how many went in before an error.
ZData::DataError::Enum InsertSavedValues(const IDataStorage &saved, unsigned from, IDataStorage &target,
                                         unsigned d, unsigned n, unsigned &inserted) {
    inserted = 0;
    const bool texts = saved.IsStringStorage();
    while (inserted < n) {
        unsigned chunk = std::min(n - inserted, ZDataSet::sTransactionChunk);
        ZData::DataError::Enum result = NoError;
        if (texts) {
            QVector<ZStringValue> values;
            result = saved.GetDataRangeAtIndex(from + inserted, chunk, values);
            if (result == NoError)
                result = target.InsertDataRangeAtIndex(d + inserted, values);
        } else {
            QVector<ZDataValue> values;
            result = saved.GetDataRangeAtIndex(from + inserted, chunk, values);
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
    {
        // A run past the end (values went since without a record) would stop the undo half-way.
        ZReadLocker lock(mLock);
        const unsigned size = FullSize();
        for (const IncludeExcludeRecoveryRec &entry : std::as_const(mTransactions.back()->mRecovery)) {
            if (entry.mFirstIndex >= size || entry.mLastIndex < entry.mFirstIndex)
                return InvalidIndex;
        }
    }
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

namespace {

using Part = ZDataSet::DeletedSegmentPart;
using Saved = ZDataSet::TransactionStorage;

IDataStorage *Column(const ZDataSegment &segment, bool independent) {
    return independent ? segment.GetIndependentStorage() : segment.GetDependentStorage();
}

std::unique_ptr<IDataStorage> ReplaceColumn(ZDataSegment &segment, bool independent,
                                            std::unique_ptr<IDataStorage> storage) {
    return independent ? segment.ReplaceIndependentStorage(std::move(storage))
                       : segment.ReplaceDependentStorage(std::move(storage));
}

// What undo needs of n values from storage index d of one column.
ZData::DataError::Enum SaveColumn(IDataStorage &storage, unsigned d, unsigned n, Saved &saved) {
    const int type = storage.GetStorageType();
    switch (type) {
    case ZData::StorageType::DataCache:
    case ZData::StorageType::StringCache: {
        std::unique_ptr<ZStorageCacheBase> cache = NewBlockCache(type == ZData::StorageType::StringCache, n);
        if (!cache)
            return FileSystemError;
        const ZData::DataError::Enum result = CopyStoredValues(storage, d, n, *cache);
        if (result != NoError)
            return result;
        saved.mStorage = std::move(cache);
        break;
    }
    case ZData::StorageType::IntervalCache:
        // The whole computed column: cheap, and it gives back the grid itself.
        saved.mStorage = storage.Clone();
        if (!saved.mStorage)
            return StorageBufferError;
        break;
    case ZData::StorageType::IndexCache:
        saved.mCount = storage.GetDataSize();
        break;
    default:
        return InvalidOperation;
    }
    saved.mType = type;
    return NoError;
}

// Whether a saved column can go back into a column that now holds what it holds.
bool CanRestoreColumn(const Saved *saved, const IDataStorage *storage, unsigned d) {
    if (!saved || !storage || d > storage->GetDataSize())
        return false;
    const int type = storage->GetStorageType();
    switch (saved->mType) {
    case ZData::StorageType::StringCache:
        return saved->mStorage && type == saved->mType;
    case ZData::StorageType::DataCache:
    case ZData::StorageType::IntervalCache:
        // A grid cut in the middle became explicit values; explicit values going back into a grid
        // (a segment that was never cut) turn it into explicit values too.
        return saved->mStorage &&
               (type == ZData::StorageType::IntervalCache || type == ZData::StorageType::DataCache);
    case ZData::StorageType::IndexCache:
        return type == ZData::StorageType::IndexCache;
    default:
        return false;
    }
}

// Whether a column holds exactly the values of its saved copy but the n from index d: then nothing
// changed it since the deletion, and the copy can stand for it.
bool HoldsAllBut(const IDataStorage &column, const IDataStorage &copy, unsigned d, unsigned n) {
    const unsigned size = column.GetDataSize();
    if (static_cast<quint64>(size) + n != copy.GetDataSize())
        return false;
    constexpr unsigned chunk = 65536;
    QVector<ZDataValue> have;
    QVector<ZDataValue> had;
    for (unsigned at = 0; at < size;) {
        unsigned count = std::min(chunk, size - at);
        if (at < d)
            count = std::min(count, d - at); // no chunk spans the gap
        unsigned copied = count;
        const unsigned from = at < d ? at : at + n;
        if (column.GetDataRangeAtIndex(at, count, have) != NoError ||
            copy.GetDataRangeAtIndex(from, copied, had) != NoError || count == 0 || copied != count ||
            std::memcmp(have.constData(), had.constData(), sizeof(ZDataValue) * count) != 0)
            return false;
        at += count;
    }
    return true;
}

// How one column was changed by putting its values back, so that it can be undone.
struct ColumnChange {
    unsigned mInserted = 0;                  // values inserted at the offset
    bool mGrew = false;                      // an index column's count grew
    unsigned mOldSize = 0;
    std::unique_ptr<IDataStorage> mReplaced; // the column before it was replaced
    bool mCopyPlaced = false;                // the replacement is the saved copy itself
};

// A grid column replaced by its values as explicit ones, so that other values can go in between;
// any other column as it is. Null when there is no room for the values.
IDataStorage *ExplicitColumn(ZDataSegment &segment, bool independent, ColumnChange &change) {
    IDataStorage *column = Column(segment, independent);
    auto *interval = dynamic_cast<ZIntervalCache *>(column);
    if (!interval)
        return column;
    std::unique_ptr<ZDataCache> cache = interval->ToDataCache();
    if (!cache)
        return nullptr;
    change.mReplaced = ReplaceColumn(segment, independent, std::move(cache));
    return Column(segment, independent);
}

ZData::DataError::Enum RestoreColumn(Saved &saved, ZDataSegment &segment, bool independent, unsigned d,
                                     unsigned n, ColumnChange &change) {
    IDataStorage *column = Column(segment, independent);
    switch (saved.mType) {
    case ZData::StorageType::DataCache:
    case ZData::StorageType::StringCache:
        column = ExplicitColumn(segment, independent, change);
        if (!column)
            return StorageBufferError;
        return InsertSavedValues(*saved.mStorage, 0, *column, d, n, change.mInserted);
    case ZData::StorageType::IndexCache:
        change.mOldSize = column->GetDataSize();
        change.mGrew = true;
        column->SetDataSize(change.mOldSize + n);
        return column->GetDataSize() == change.mOldSize + n ? NoError : StorageBufferOverflow;
    case ZData::StorageType::IntervalCache:
        if (HoldsAllBut(*column, *saved.mStorage, d, n)) {
            // Nothing changed the column since: the copy is the column as it was.
            change.mReplaced = ReplaceColumn(segment, independent, std::move(saved.mStorage));
            change.mCopyPlaced = true;
            return NoError;
        }
        // Values came or went since: the grid's values go back as explicit ones.
        column = ExplicitColumn(segment, independent, change);
        if (!column)
            return StorageBufferError;
        return InsertSavedValues(*saved.mStorage, d, *column, d, n, change.mInserted);
    default:
        return InvalidOperation;
    }
}

void UndoColumn(Saved &saved, ZDataSegment &segment, bool independent, unsigned d, ColumnChange &change) {
    IDataStorage *column = Column(segment, independent);
    if (change.mInserted > 0) {
        const KeepTrailingEmpties keep(column);
        column->DeleteDataRange(d, d + change.mInserted - 1);
    }
    if (change.mGrew)
        column->SetDataSize(change.mOldSize);
    if (change.mReplaced) {
        std::unique_ptr<IDataStorage> placed = ReplaceColumn(segment, independent, std::move(change.mReplaced));
        if (change.mCopyPlaced)
            saved.mStorage = std::move(placed);
    }
    change = ColumnChange();
}

} // namespace

void ZDataSet::SegmentListChanged() {
    if (!mDetachedCompleted)
        mCompletedSegment = LastSegment();
    AdjustSegmentIndexes();
}

ZData::DataError::Enum ZDataSet::DeleteBlock(unsigned first, unsigned end, bool saving,
                                             DeletedDataTransactionRecord &block) {
    QList<ZDataSegment *> segments;
    GetSegmentRange(first, end, segments);
    if (segments.isEmpty())
        return InvalidIndex;
    block.mRestoreIndex = first;
    block.mRestoreCount = end - first + 1;
    block.mParts.clear();
    block.mParts.resize(static_cast<std::size_t>(segments.size()));

    // A segment the block covers leaves the list whole; but a set keeps one segment, so when the
    // block covers every segment the last one is emptied in place.
    std::vector<bool> whole(block.mParts.size());
    std::size_t covered = 0;
    for (int k = 0; k < segments.size(); ++k) {
        const ZDataSegment &segment = *segments[k];
        const unsigned start = static_cast<unsigned>(segment.GetStartIndex());
        whole[k] = first <= start && segment.GetEndIndex() <= end;
        covered += whole[k] ? 1 : 0;
    }
    if (covered == mSegments.size())
        whole.back() = false;

    // First everything that can fail: saving, and making computed columns deletable.
    for (int k = 0; k < segments.size(); ++k) {
        ZDataSegment &segment = *segments[k];
        Part &part = block.mParts[static_cast<std::size_t>(k)];
        const unsigned start = static_cast<unsigned>(segment.GetStartIndex());
        const unsigned from = std::max(first, start);
        const unsigned to = std::min(end, segment.GetEndIndex());
        part.mPosition = static_cast<quint32>(IndexOfSegment(&segment));
        part.mOffset = from - start;
        part.mCount = to - from + 1;
        if (!segment.GetIndependentStorage() || !segment.GetDependentStorage())
            return UnitializedStorage;
        if (whole[k])
            continue;
        if (saving) {
            part.mIndependent = std::make_unique<TransactionStorage>();
            part.mDependent = std::make_unique<TransactionStorage>();
            for (bool independent : {true, false}) {
                const ZData::DataError::Enum result =
                    SaveColumn(*Column(segment, independent), part.mOffset, part.mCount,
                               independent ? *part.mIndependent : *part.mDependent);
                if (result != NoError)
                    return result;
            }
        }
        if (!MakeDeletable(segment, true, from, to) || !MakeDeletable(segment, false, from, to))
            return FileSystemError;
    }

    // From the last part back, so that the places and indexes before it hold meanwhile.
    for (int k = segments.size() - 1; k >= 0; --k) {
        Part &part = block.mParts[static_cast<std::size_t>(k)];
        if (whole[k]) {
            part.mSegment = TakeSegment(static_cast<int>(part.mPosition));
            continue;
        }
        ZDataSegment &segment = *segments[k];
        const unsigned from = static_cast<unsigned>(segment.GetStartIndex()) + part.mOffset;
        const ZData::DataError::Enum result = segment.DeleteDataRange(from, from + part.mCount - 1);
        if (result != NoError) {
            qWarning() << "ZDataSet::DeleteBlock: a segment refused its part" << ZData::DataError::ToString(result);
            // The parts after it went; with their values at hand they come back.
            if (saving && RestoreBlock(block, static_cast<std::size_t>(k) + 1) != NoError)
                qWarning() << "ZDataSet::DeleteBlock: cannot give back the parts already deleted";
            SegmentListChanged();
            return result;
        }
    }
    SegmentListChanged();
    return NoError;
}

ZData::DataError::Enum ZDataSet::_DeleteDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                                  bool saveForUndo, bool noTransaction) {
    transaction = ExperimentUID();
    const bool recording = saveForUndo && !noTransaction;
    ZData::DataError::Enum result = NoError;
    unsigned end = 0;
    bool changed = false;
    {
        ZWriteLocker lock(mLock);
        if (last < first || first == sNoIndex || last == sNoIndex)
            return InvalidIndex;
        QList<ZDataSegment *> segments;
        GetSegmentRange(first, last, segments);
        if (segments.isEmpty())
            return InvalidIndex;
        const unsigned sizeBefore = FullSize();
        end = std::min(last, sizeBefore - 1);
        for (const ZDataSegment *segment : std::as_const(segments)) {
            const int dependentType = segment->GetDependentStorage()->GetStorageType();
            // Computed values: there is nothing to delete.
            if (dependentType == ZData::StorageType::ModelRangeCache ||
                dependentType == ZData::StorageType::EvaluationCache)
                return NoError;
            if (!saveForUndo)
                continue;
            // Kinds whose values cannot be kept refuse, even when a recorded deletion is replayed.
            for (const IDataStorage *storage : {segment->GetIndependentStorage(), segment->GetDependentStorage()}) {
                const int type = storage ? storage->GetStorageType() : -1;
                if (type == ZData::StorageType::EvaluationCache || type == ZData::StorageType::ReferenceCache) {
                    LogDeleteError(InvalidOperation);
                    return InvalidOperation;
                }
            }
        }

        auto block = std::make_unique<DeletedDataTransactionRecord>();
        result = DeleteBlock(first, end, recording, *block);
        changed = FullSize() != sizeBefore;
        if (result != NoError) {
            LogDeleteError(result);
        } else {
            mDataHasBeenDeleted = true;
            if (recording) {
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
    // A deletion stopped part-way without its values at hand still tells what it changed.
    if (result == NoError || changed)
        RaiseDataChanged(first, end, ZData::DataValueChangeAction::Deleted);
    return result;
}

ZData::DataError::Enum ZDataSet::DeleteDataRange(ExperimentUID &transaction, unsigned first, unsigned last,
                                                 bool saveForUndo) {
    return _DeleteDataRange(transaction, first, last, saveForUndo, false);
}

// ---- batch deletion ----

namespace {

// The column as explicit numbers: a regular grid becomes its values (read exactly as the grid
// gives them); null for any other kind.
ZDataCache *ExplicitNumbers(ZDataSegment &segment, bool independent) {
    IDataStorage *column = Column(segment, independent);
    if (auto *interval = dynamic_cast<ZIntervalCache *>(column)) {
        std::unique_ptr<ZDataCache> cache = interval->ToDataCache();
        if (!cache)
            return nullptr;
        ReplaceColumn(segment, independent, std::move(cache));
        column = Column(segment, independent);
    }
    return dynamic_cast<ZDataCache *>(column);
}

// The stored records of every range, one range after the other, in a block of its own.
std::unique_ptr<ZDataCache> SaveRanges(const ZDataCache &column, const ZData::IndexRangeList &ranges,
                                       unsigned total) {
    auto cache = std::make_unique<ZDataCache>(true);
    cache->SetDeleteFileOnDestroy(true); // the block lives only as long as its transaction
    if (!cache->Initialize(total))
        return nullptr;
    // Gathered first, so that the block goes into its file in one append; every byte is written,
    // so the buffer is not zeroed.
    constexpr std::size_t recordSize = ZStorageCacheBase::sNumericRecordSize;
    const std::unique_ptr<uchar[]> block(new uchar[std::size_t(total) * recordSize]);
    uchar *to = block.get();
    for (const QPair<unsigned, unsigned> &range : ranges) {
        const std::size_t bytes = std::size_t(range.second - range.first + 1) * recordSize;
        std::memcpy(to, column.GetRawRecords(range.first), bytes);
        to += bytes;
    }
    if (cache->AppendRawRecords(total, block.get()) != NoError)
        return nullptr;
    return cache;
}

ZData::IndexRangeList ShiftedRanges(const QVector<QPair<quint32, quint32>> &ranges, unsigned by) {
    ZData::IndexRangeList shifted;
    shifted.reserve(ranges.size());
    for (const QPair<quint32, quint32> &range : ranges)
        shifted.append({range.first - by, range.second - by});
    return shifted;
}

} // namespace

ZData::DataError::Enum ZDataSet::DeleteDataRanges(ExperimentUID &transaction, const ZData::IndexRangeList &ranges) {
    transaction = ExperimentUID();
    if (ranges.size() == 1)
        return _DeleteDataRange(transaction, ranges.front().first, ranges.front().second, true, false);
    {
        ZWriteLocker lock(mLock);
        const unsigned size = FullSize();
        quint64 next = 0;
        quint64 total = 0;
        for (const QPair<unsigned, unsigned> &range : ranges) {
            if (range.first < next || range.second < range.first || range.second >= size)
                return InvalidIndex;
            total += range.second - range.first + 1;
            next = quint64(range.second) + 1;
        }
        if (ranges.isEmpty())
            return InvalidIndex;
        QList<ZDataSegment *> segments;
        GetSegmentRange(ranges.front().first, ranges.back().second, segments);
        if (segments.size() != 1)
            return InvalidOperation;
        ZDataSegment &segment = *segments.front();
        if (!segment.GetIndependentStorage() || !segment.GetDependentStorage())
            return UnitializedStorage;
        const int dependentType = segment.GetDependentStorage()->GetStorageType();
        // Computed values: there is nothing to delete.
        if (dependentType == ZData::StorageType::ModelRangeCache || dependentType == ZData::StorageType::EvaluationCache)
            return NoError;
        // Only explicit and regular numbers; emptying the segment is left to the single block.
        for (const IDataStorage *column : {segment.GetIndependentStorage(), segment.GetDependentStorage()}) {
            const int type = column->GetStorageType();
            if (type != ZData::StorageType::DataCache && type != ZData::StorageType::IntervalCache)
                return InvalidOperation;
        }
        if (total >= segment.GetDependentStorage()->GetDataSize())
            return InvalidOperation;
        ZDataCache *xs = ExplicitNumbers(segment, true);
        ZDataCache *ys = ExplicitNumbers(segment, false);
        if (!xs || !ys || xs->GetDataSize() != ys->GetDataSize()) {
            LogDeleteError(FileSystemError);
            return FileSystemError;
        }
        const unsigned start = static_cast<unsigned>(segment.GetStartIndex());
        const ZData::IndexRangeList local = ShiftedRanges(ranges, start);

        DeletedSegmentPart part;
        part.mPosition = static_cast<quint32>(IndexOfSegment(&segment));
        part.mOffset = local.front().first;
        part.mCount = static_cast<quint32>(total);
        part.mIndependent = std::make_unique<TransactionStorage>();
        part.mDependent = std::make_unique<TransactionStorage>();
        part.mIndependent->mType = ZData::StorageType::DataCache;
        part.mDependent->mType = ZData::StorageType::DataCache;
        part.mIndependent->mStorage = SaveRanges(*xs, local, part.mCount);
        part.mDependent->mStorage = SaveRanges(*ys, local, part.mCount);
        if (!part.mIndependent->mStorage || !part.mDependent->mStorage) {
            LogDeleteError(FileSystemError);
            return FileSystemError;
        }

        const KeepTrailingEmpties keepIndependent(xs);
        const KeepTrailingEmpties keepDependent(ys);
        ZData::DataError::Enum result = ys->DeleteDataRanges(local);
        if (result == NoError) {
            result = xs->DeleteDataRanges(local);
            if (result != NoError) {
                const auto *saved = static_cast<const ZDataCache *>(part.mDependent->mStorage.get());
                ys->InsertRawRecordRanges(local, saved->GetRawRecords(0));
            }
        }
        if (result != NoError) {
            LogDeleteError(result);
            return result;
        }
        SegmentListChanged();
        mDataHasBeenDeleted = true;

        auto block = std::make_unique<DeletedDataTransactionRecord>();
        block->mRestoreIndex = ranges.front().first;
        block->mRestoreCount = part.mCount;
        block->mRanges.reserve(ranges.size());
        for (const QPair<unsigned, unsigned> &range : ranges)
            block->mRanges.append({range.first, range.second});
        block->mParts.push_back(std::move(part));
        auto record = std::make_unique<ModifiedDataTransactionRecord>();
        record->mType = ModifiedDataTransactionRecord::Deletion;
        record->mID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        record->mDeleted = std::move(block);
        transaction = record->mID;
        AppendTransaction(std::move(record));
    }
    ReevaluateReplayDataSize();
    // As if deleted one by one from the end backwards: each event's indexes hold when it arrives.
    for (auto range = ranges.crbegin(); range != ranges.crend(); ++range)
        RaiseDataChanged(range->first, range->second, ZData::DataValueChangeAction::Deleted);
    return NoError;
}

ZData::DataError::Enum ZDataSet::RestoreScatteredBlock(DeletedDataTransactionRecord &block) {
    if (block.mParts.size() != 1 || block.mRanges.isEmpty())
        return InvalidOperation;
    Part &part = block.mParts.front();
    if (part.mSegment || !part.mIndependent || !part.mDependent || part.mPosition >= mSegments.size() ||
        block.mRestoreIndex < part.mOffset || block.mRanges.front().first != block.mRestoreIndex)
        return InvalidOperation;
    ZDataSegment &segment = *mSegments[part.mPosition];
    // A grid the deletion left whole (ranges at its ends only) takes the values back as explicit ones.
    ZDataCache *xs = ExplicitNumbers(segment, true);
    ZDataCache *ys = ExplicitNumbers(segment, false);
    const auto *savedXs = dynamic_cast<const ZDataCache *>(part.mIndependent->mStorage.get());
    const auto *savedYs = dynamic_cast<const ZDataCache *>(part.mDependent->mStorage.get());
    if (!xs || !ys || !savedXs || !savedYs || xs->GetDataSize() != ys->GetDataSize() ||
        savedXs->GetDataSize() < part.mCount || savedYs->GetDataSize() < part.mCount)
        return InvalidOperation;
    // The ranges in the segment's storage indexes as they were at the deletion.
    const ZData::IndexRangeList local = ShiftedRanges(block.mRanges, block.mRestoreIndex - part.mOffset);
    // Read once, out of their files: the saved blocks are not mapped in for it. The reads fill
    // the buffers whole, so they are not zeroed.
    const std::size_t bytes = std::size_t(part.mCount) * ZStorageCacheBase::sNumericRecordSize;
    const std::unique_ptr<uchar[]> savedX(new uchar[bytes]);
    const std::unique_ptr<uchar[]> savedY(new uchar[bytes]);
    if (savedXs->CopyRawRecords(0, part.mCount, savedX.get()) != NoError ||
        savedYs->CopyRawRecords(0, part.mCount, savedY.get()) != NoError)
        return InvalidOperation;
    const KeepTrailingEmpties keepIndependent(xs);
    const KeepTrailingEmpties keepDependent(ys);
    ZData::DataError::Enum result = xs->InsertRawRecordRanges(local, savedX.get());
    if (result != NoError)
        return result;
    result = ys->InsertRawRecordRanges(local, savedY.get());
    if (result != NoError) {
        xs->DeleteDataRanges(local);
        return result;
    }
    SegmentListChanged();
    return NoError;
}

// ---- recovery ----

ZData::DataError::Enum ZDataSet::RestoreBlock(DeletedDataTransactionRecord &block, std::size_t fromPart) {
    std::vector<Part> &parts = block.mParts;
    // Every part is checked before anything changes. Parts go back in list order, so a part's
    // segment is at its old place once the whole segments before it are back.
    std::size_t wholeBefore = 0;
    for (std::size_t i = fromPart; i < parts.size(); ++i) {
        const Part &part = parts[i];
        if (part.mSegment) {
            if (part.mPosition > mSegments.size() + wholeBefore)
                return InvalidOperation;
            ++wholeBefore;
            continue;
        }
        if (part.mPosition < wholeBefore || part.mPosition - wholeBefore >= mSegments.size())
            return InvalidOperation;
        const ZDataSegment &segment = *mSegments[part.mPosition - wholeBefore];
        if (!CanRestoreColumn(part.mIndependent.get(), segment.GetIndependentStorage(), part.mOffset) ||
            !CanRestoreColumn(part.mDependent.get(), segment.GetDependentStorage(), part.mOffset) ||
            segment.GetIndependentStorage()->GetDataSize() != segment.GetDependentStorage()->GetDataSize())
            return InvalidOperation;
    }

    struct Applied {
        std::size_t mPart;
        bool mWhole;
        ColumnChange mIndependent;
        ColumnChange mDependent;
    };
    std::vector<Applied> applied;
    auto undo = [&] {
        for (auto it = applied.rbegin(); it != applied.rend(); ++it) {
            Part &part = parts[it->mPart];
            if (it->mWhole) {
                part.mSegment = TakeSegment(static_cast<int>(part.mPosition));
                continue;
            }
            ZDataSegment &segment = *mSegments[part.mPosition];
            UndoColumn(*part.mDependent, segment, false, part.mOffset, it->mDependent);
            UndoColumn(*part.mIndependent, segment, true, part.mOffset, it->mIndependent);
        }
        SegmentListChanged();
    };
    for (std::size_t i = fromPart; i < parts.size(); ++i) {
        Part &part = parts[i];
        applied.push_back(Applied{i, part.mSegment != nullptr, {}, {}});
        if (part.mSegment) {
            part.mSegment->SetOwner(this);
            mSegments.insert(mSegments.begin() + part.mPosition, std::move(part.mSegment));
            continue;
        }
        ZDataSegment &segment = *mSegments[part.mPosition];
        ZData::DataError::Enum result = RestoreColumn(*part.mIndependent, segment, true, part.mOffset,
                                                      part.mCount, applied.back().mIndependent);
        if (result == NoError)
            result = RestoreColumn(*part.mDependent, segment, false, part.mOffset, part.mCount,
                                   applied.back().mDependent);
        if (result != NoError) {
            undo();
            return result;
        }
    }
    // The copies now serve as columns.
    for (const Applied &done : applied) {
        Part &part = parts[done.mPart];
        if (done.mIndependent.mCopyPlaced)
            part.mIndependent->mType = -1;
        if (done.mDependent.mCopyPlaced)
            part.mDependent->mType = -1;
    }
    SegmentListChanged();
    return NoError;
}

ZData::DataError::Enum ZDataSet::RecoverDeletedDataBlock(const ExperimentUID &transaction) {
    if (mTransactions.empty() || mTransactions.back()->mID != transaction ||
        mTransactions.back()->mType != ModifiedDataTransactionRecord::Deletion ||
        !mTransactions.back()->mDeleted)
        return TransactionIDNotFound;
    std::unique_ptr<ModifiedDataTransactionRecord> record = std::move(mTransactions.back());
    mTransactions.pop_back();
    ZData::DataError::Enum result = NoError;
    ZData::IndexRangeList restored;
    {
        ZWriteLocker lock(mLock);
        DeletedDataTransactionRecord &block = *record->mDeleted;
        result = block.mRanges.isEmpty() ? RestoreBlock(block) : RestoreScatteredBlock(block);
        if (result == NoError && !block.mRanges.isEmpty()) {
            const unsigned start = static_cast<unsigned>(mSegments[block.mParts.front().mPosition]->GetStartIndex());
            restored = ShiftedRanges(block.mRanges, block.mRestoreIndex - block.mParts.front().mOffset);
            for (QPair<unsigned, unsigned> &range : restored)
                range = {range.first + start, range.second + start};
        }
        if (result != NoError) {
            // The values stay in the transaction: another try can still bring them back.
            LogRecoverError(result);
            mTransactions.push_back(std::move(record));
            return result;
        }
    }
    ReevaluateReplayDataSize();
    if (!restored.isEmpty()) {
        for (const QPair<unsigned, unsigned> &range : std::as_const(restored))
            RaiseDataChanged(range.first, range.second, ZData::DataValueChangeAction::Inserted);
        return NoError;
    }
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
            if (record->mDeleted && !record->mDeleted->mRanges.isEmpty()) {
                const QVector<QPair<quint32, quint32>> &ranges = record->mDeleted->mRanges;
                for (auto range = ranges.crbegin(); range != ranges.crend(); ++range)
                    _DeleteDataRange(none, range->first, range->second, true, true);
            } else if (record->mDeleted && record->mDeleted->mRestoreCount > 0)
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
