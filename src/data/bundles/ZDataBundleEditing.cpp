// Edits of recorded data through a bundle: single values, batch deletes of several inputs with
// their ranges merged, exclusion and inclusion, and the records that take the last of them back.

#include "data/bundles/ZDataBundle.h"

#include "data/analysis/ZDataStats.h"
#include "data/analysis/ZSelectionManager.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataInput.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/IDataSource.h"

#include "base/core/ZExperimentUIDManager.h"

#include <QScopeGuard>

#include <algorithm>

namespace {

// Changes recorded data through a bundle's inputs and keeps the records needed to take changes
// back. DeleteData turns a batch of row ranges into one group per data set, deletes them and
// pushes one transaction on mDeleteStack, which ReverseLastDeleteData pops and replays backwards;
// both run inside an edit batch. The exclusion helpers append to a record list of the caller,
// which has to reach PushIncludeExcludeTransaction before ReverseLastIncludeExcludeTransaction can
// find it. The builders near the end fill batches in the form DeleteData takes, from selections or
// from excluded values.
constexpr ZData::MatchCriteria::Enum SameData =
    ZData::MatchCriteria::Enum(ZData::MatchCriteria::MatchDataSource | ZData::MatchCriteria::MatchDataSet);
// Stands for "no row" in two places: an aligned row that maps to nothing in DeleteData, and "no
// run open" in the scan for excluded values.
constexpr unsigned NoRow = 0xFFFFFFFFu;
// Upper limit of values read at once in the scan for excluded data, so a long data set is not
// loaded whole.
constexpr unsigned ExcludedReadChunk = 100000;

// One range to delete, in data-set rows.
struct DeleteRange {
    // The input the deletion goes through; several inputs may share the data set.
    ZDataInput *input;
    unsigned begin;
    // Inclusive: begin equal to end deletes one row.
    unsigned end;
    ZData::DataError::Enum result;
};

bool SameData2(const ZDataInput &a, const ZDataInput &b) {
    if (&a == &b)
        return true;
    // Without a repository two different inputs count as different data, and their ranges are
    // neither grouped nor merged.
    ZData::IRepository *repository = ZData::Repository();
    return repository && repository->CompareTokens(a.GetDataToken(), b.GetDataToken(), SameData);
}

// Shifts the scope's selections of the token's data for the rows deleted together and appends the
// record that puts them back. One adjustment for all the rows deleted from a data set: it records
// the set's selections once, where one per range recorded them again for every range. It goes
// before the deletions' records: the reversal walks them backwards, values back before selections.
void AppendSelectionAdjustment(const ZDataToken &token, const ExperimentUID &scopeID,
                               const ZData::IndexRangeList &deleted,
                               QVector<ZDataBundle::DataSetTransactionReversalRec> &records) {
    ZSelectionManager *manager = ZSelectionManager::Instance();
    ExperimentUID adjustment;
    if (manager)
        manager->AdjustSelectionsForDataDeletion(adjustment, token, scopeID, deleted);
    // The null transaction ID marks a record that carries selections alone; ReverseLastDeleteData
    // tests for it before recovering values. No record is made when the adjustment stayed null.
    if (!adjustment.IsNull())
        records.append({token, ExperimentUID(), adjustment, 0});
}

} // namespace

// Batches nest by count, and each call holds the inputs' statistics again, so every call needs its
// own EndEditBatch.
void ZDataBundle::BeginEditBatch() {
    ++mEditBatches;
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        if (ZDataStats *stats = input->GetStats())
            stats->HoldRequests();
}

void ZDataBundle::EndEditBatch() {
    // Inputs that came during the batch were never held: releasing them does nothing.
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        if (ZDataStats *stats = input->GetStats())
            stats->ReleaseRequests();
    // The timer waits for the outermost end. After two begins the first end leaves the count at 1
    // and returns; the second brings it to 0 and starts the timer if it was wanted meanwhile.
    if (--mEditBatches > 0 || !mAlignmentTimerWanted)
        return;
    mAlignmentTimerWanted = false;
    StartAlignmentTimer();
}

// Keeps such inputs out of the exclusion of selected data and out of both batch builders.
bool ZDataBundle::IsTimeOrIndexInput(const ZDataInput &input) {
    const ZData::IDataSource *source = input.GetDataSource();
    const ZData::DataSourceType::Enum type = source ? source->GetDataSourceType() : ZData::DataSourceType::Enum(0);
    return type == ZData::DataSourceType::Time || type == ZData::DataSourceType::Index;
}

// ---- single edits ----

ZData::DataError::Enum ZDataBundle::SetDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                           const ZDataValue &y) {
    // As in the other single edits here, an input number that GetInput does not resolve gives
    // InputIndexInvalid and changes nothing.
    ZDataInput *in = GetInput(input);
    return in ? in->SetDataAtIndex(index, x, y) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::SetDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                           const ZStringValue &y) {
    ZDataInput *in = GetInput(input);
    return in ? in->SetDataAtIndex(index, x, y) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::InsertDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                              const ZDataValue &y) {
    ZDataInput *in = GetInput(input);
    return in ? in->InsertDataAtIndex(index, x, y) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::InsertDataAtIndexForInput(unsigned input, unsigned index, const ZDataValue &x,
                                                              const ZStringValue &y) {
    ZDataInput *in = GetInput(input);
    return in ? in->InsertDataAtIndex(index, x, y) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::ClearDataRangeAtIndexForInput(unsigned input, unsigned begin, unsigned end) {
    ZDataInput *in = GetInput(input);
    return in ? in->ClearDataRangeAtIndex(begin, end) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::DeleteDataRangeAtIndexForInput(unsigned input, unsigned begin, unsigned end) {
    ZDataInput *in = GetInput(input);
    // The transaction ID stays local and nothing is pushed on mDeleteStack, so
    // ReverseLastDeleteData does not reach a deletion made this way.
    ExperimentUID transaction;
    return in ? in->DeleteDataRange(transaction, begin, end, false) : ZData::DataError::InputIndexInvalid;
}

// ---- batch delete ----

ZData::DataError::Enum ZDataBundle::DeleteData(const QList<ZData::ZInputBatchInfo> &batch) {
    BeginEditBatch();
    // Closes the batch on whatever way the function is left, keeping mEditBatches balanced.
    const auto endBatch = qScopeGuard([this] { EndEditBatch(); });
    // Ranges grouped by data set; within a group sorted by begin descending, without overlaps, so
    // that each set is deleted from its end backwards and the rows still to go keep their places.
    std::vector<std::vector<DeleteRange>> groups;
    std::vector<ZData::DataError::Enum> entryErrors;
    for (const ZData::ZInputBatchInfo &entry : batch) {
        ZDataInput *input = GetInput(entry.mInput);
        // Unlike in the single edits, an unknown input is passed over without an error.
        if (!input)
            continue;
        unsigned begin = entry.mFirst, end = entry.mLast;
        // A set flag means the entry holds aligned rows, which are mapped to data-set rows here;
        // otherwise they are data-set rows already.
        if (entry.mFlag) {
            begin = input->GetReferenceIndex(begin, true);
            end = input->GetReferenceIndex(end, false);
        }
        // An aligned row without a data-set row has nothing to delete.
        if (begin == NoRow || end == NoRow)
            continue;
        // A reversed range is noted and skipped while the rest of the batch goes on; the error is
        // returned at the end if no deletion reported one.
        if (begin > end) {
            entryErrors.push_back(ZData::DataError::InvalidIndex);
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(), [&](const std::vector<DeleteRange> &g) {
            return SameData2(*g.front().input, *input);
        });
        if (group == groups.end()) {
            groups.push_back({DeleteRange{input, begin, end, ZData::DataError::NoError}});
            continue;
        }
        // The group touched last is deleted last.
        std::rotate(group, group + 1, groups.end());
        groups.back().push_back(DeleteRange{input, begin, end, ZData::DataError::NoError});
    }
    // Each group sorted by begin once and its overlapping ranges merged: kept sorted entry by
    // entry, a batch of scattered ranges moved the group's tail at every insertion. A merged
    // range keeps the input of its member that came first in the batch.
    for (std::vector<DeleteRange> &ranges : groups) {
        if (ranges.size() < 2)
            continue;
        // Each range is paired with its position in the batch, which the sort would otherwise lose
        // and the choice of input below needs.
        std::vector<std::pair<DeleteRange, std::size_t>> ordered;
        ordered.reserve(ranges.size());
        for (std::size_t i = 0; i < ranges.size(); ++i)
            ordered.emplace_back(ranges[i], i);
        std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
            return a.first.begin != b.first.begin ? a.first.begin < b.first.begin : a.second < b.second;
        });
        ranges.clear();
        // The lowest batch position among the members of the range being merged.
        std::size_t firstEntry = 0;
        for (const auto &[range, entry] : ordered) {
            // Ends are inclusive, so ranges merge when they share a row: 2–8 and 5–12 become 2–12,
            // while 13–15 after them stays separate.
            if (!ranges.empty() && range.begin <= ranges.back().end) {
                // The later range may lie inside the earlier one: 2–20 followed by 5–8 must keep
                // 20.
                ranges.back().end = std::max(ranges.back().end, range.end);
                if (entry < firstEntry) {
                    ranges.back().input = range.input;
                    firstEntry = entry;
                }
                continue;
            }
            ranges.push_back(range);
            firstEntry = entry;
        }
    }

    QVector<DataSetTransactionReversalRec> records;
    // Holds the first error worth reporting; later groups are still deleted after it.
    ZData::DataError::Enum reported = ZData::DataError::NoError;
    for (std::vector<DeleteRange> &ranges : groups) {
        // A single range needs no combined transaction and goes straight to the loop below.
        if (ranges.size() > 1) {
            // The whole group as one transaction with one saved block, the values moved once.
            ZDataInput *input = ranges.back().input;
            ZData::IndexRangeList list;
            list.reserve(int(ranges.size()));
            for (const DeleteRange &range : ranges)
                list.append({range.begin, range.end});
            ExperimentUID transaction;
            const ZData::DataError::Enum result = input->DeleteDataRanges(transaction, list);
            if (result == ZData::DataError::NoError) {
                AppendSelectionAdjustment(input->GetDataToken(), mSelectionScopeID, list, records);
                records.append({input->GetDataToken(), transaction, ExperimentUID(), 0});
                continue;
            }
            // InvalidOperation alone leads on to the range-by-range way; after another error the
            // group is given up.
            if (result != ZData::DataError::InvalidOperation) {
                if (reported == ZData::DataError::NoError)
                    reported = result;
                continue;
            }
            // A set that cannot take the ranges at once: range by range.
        }
        // Kept apart from records because the selection adjustment needs the full list of deleted
        // ranges, yet must be placed ahead of these.
        QVector<DataSetTransactionReversalRec> deletions;
        ZData::IndexRangeList deleted;
        // Ranges are stored ascending, so reverse iterators begin at the highest rows. Deleting
        // 10–20 before 2–5 leaves rows 2–5 where the batch said they were.
        for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
            ExperimentUID transaction;
            range->result = range->input->DeleteDataRange(transaction, range->begin, range->end, true);
            if (range->result == ZData::DataError::NoError) {
                deleted.append({range->begin, range->end});
                deletions.append({range->input->GetDataToken(), transaction, ExperimentUID(), 0});
            } else if (range->result != ZData::DataError::InvalidOperation &&
                       reported == ZData::DataError::NoError) {
                // InvalidOperation does not get here, so a set that refuses its ranges with it
                // leaves the reported result as it was.
                reported = range->result;
            }
        }
        // All deletions of the group concern the same data, so the first one's token serves for
        // them all. Ranges that failed are not in deleted and shift no selections.
        if (!deletions.isEmpty())
            AppendSelectionAdjustment(deletions.front().mToken, mSelectionScopeID, deleted, records);
        records += deletions;
    }
    // Pushed even when records is empty or a deletion failed, so each call adds one entry and one
    // reversal answers to one DeleteData.
    mDeleteStack.push_back({ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), records});
    if (reported == ZData::DataError::NoError && !entryErrors.empty())
        reported = entryErrors.front();
    return reported;
}

ZData::DataError::Enum ZDataBundle::ReverseLastDeleteData() {
    // Nothing to reverse counts as success here, whereas ReverseLastIncludeExcludeTransaction
    // answers TransactionIDNotFound.
    if (mDeleteStack.empty())
        return ZData::DataError::NoError;
    BeginEditBatch();
    const auto endBatch = qScopeGuard([this] { EndEditBatch(); });
    // Taken off the stack before the replay, so a reversal that fails partly is not offered again.
    Transaction transaction = std::move(mDeleteStack.back());
    mDeleteStack.pop_back();
    ZSelectionManager *manager = ZSelectionManager::Instance();
    // Each recovery must find the rows as its deletion left them. If 10–20 went first and 2–5
    // second, 2–5 comes back first and 10–20 then fits its old place.
    for (int i = transaction.mRecords.size() - 1; i >= 0; --i) {
        DataSetTransactionReversalRec &record = transaction.mRecords[i];
        // Looked up by token, since the input that made the deletion may be gone; another input on
        // the same source and data set will do. Without a match the record is skipped.
        ZDataInput *input = FindMatchingInput(record.mToken, SameData);
        if (!input)
            continue;
        // A record of a batch's selection shift alone has no values to give back.
        if (!record.mTransactionID.IsNull())
            record.mResult = input->RecoverDeletedDataBlock(record.mTransactionID);
        if (manager && !record.mAdjustmentID.IsNull())
            manager->RecoverSelectionsForDataUndeletion(record.mAdjustmentID);
    }
    // Errors are looked at after the whole replay, so one failed record does not keep the others
    // from being recovered. TransactionIDNotFound is tolerated.
    for (const DataSetTransactionReversalRec &record : std::as_const(transaction.mRecords))
        if (record.mResult != ZData::DataError::NoError && record.mResult != ZData::DataError::TransactionIDNotFound)
            return ZData::DataError::Enum(record.mResult);
    return ZData::DataError::NoError;
}

// ---- exclusion and inclusion ----

ZData::DataError::Enum ZDataBundle::ExcludeDataForInput(ZDataInput &input, unsigned begin, unsigned end,
                                                        QVector<DataSetTransactionReversalRec> &records) {
    // begin and end are aligned rows and are mapped to data-set rows on the way. A record is
    // appended on success alone, and pushing the list is left to the caller.
    ExperimentUID transaction;
    const ZData::DataError::Enum result =
        input.ExcludeData(transaction, input.GetReferenceIndex(begin, true), input.GetReferenceIndex(end, false));
    if (result == ZData::DataError::NoError)
        records.append({input.GetDataToken(), transaction, ExperimentUID(), 0});
    return result;
}

ZData::DataError::Enum ZDataBundle::IncludeDataForInput(ZDataInput &input, unsigned begin, unsigned end,
                                                        QVector<DataSetTransactionReversalRec> &records) {
    ExperimentUID transaction;
    const ZData::DataError::Enum result =
        input.IncludeData(transaction, input.GetReferenceIndex(begin, true), input.GetReferenceIndex(end, false));
    if (result == ZData::DataError::NoError)
        records.append({input.GetDataToken(), transaction, ExperimentUID(), 0});
    return result;
}

ZData::DataError::Enum ZDataBundle::ExcludeSelectedDataForInput(ZDataInput &input,
                                                                QVector<DataSetTransactionReversalRec> &records) {
    if (IsTimeOrIndexInput(input))
        return ZData::DataError::NoError;
    ZSelectionSet *set = GetSelectionSetFromInput(input);
    if (!set)
        return ZData::DataError::NoError;
    ZSelectionList selections;
    set->GetListOfAllSelections(selections);
    for (ZSelection &selection : selections) {
        // Selections of other types have no row range to exclude.
        if (selection.GetSelectionType() != ZData::SelectionType::IndexRange)
            continue;
        unsigned begin, end;
        selection.GetOrderedIndexRange(begin, end);
        ExperimentUID transaction;
        const ZData::DataError::Enum result = input.ExcludeData(transaction, begin, end);
        // Stops at the first failure. Selections handled before it stay excluded, and their
        // records are already in the caller's list.
        if (result != ZData::DataError::NoError)
            return result;
        // The mark is set on the entry of the local list; UpdateSelection is what hands it to the
        // selection set.
        selection.SetExcludedData(true);
        ZSelectionResult none;
        set->UpdateSelection(selection, false, true, none);
        records.append({input.GetDataToken(), transaction, ExperimentUID(), 0});
    }
    return ZData::DataError::NoError;
}

ZData::DataError::Enum ZDataBundle::IncludeAllDataForInput(ZDataInput &input,
                                                           QVector<DataSetTransactionReversalRec> &records) {
    ExperimentUID transaction;
    // Spans the whole stream with an inclusive end: 500 values give rows 0–499.
    const ZData::DataError::Enum result = input.IncludeData(transaction, 0, input.GetDataStreamSize() - 1);
    if (result == ZData::DataError::NoError)
        records.append({input.GetDataToken(), transaction, ExperimentUID(), 0});
    return result;
}

void ZDataBundle::PushIncludeExcludeTransaction(QVector<DataSetTransactionReversalRec> &records) {
    // An edit that changed nothing leaves no entry, so the next reversal goes to the last one that
    // did.
    if (records.isEmpty())
        return;
    mIncludeExcludeStack.push_back({ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), records});
}

ZData::DataError::Enum ZDataBundle::IncludeAllData() {
    QVector<DataSetTransactionReversalRec> records;
    ZData::DataError::Enum result = ZData::DataError::NoError;
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        result = IncludeAllDataForInput(*input, records);
    // The records of all inputs form one transaction, so a single reversal takes the whole step
    // back.
    PushIncludeExcludeTransaction(records);
    return result;
}

ZData::DataError::Enum ZDataBundle::ReverseLastIncludeExcludeTransaction() {
    if (mIncludeExcludeStack.empty())
        return ZData::DataError::TransactionIDNotFound;
    Transaction transaction = std::move(mIncludeExcludeStack.back());
    mIncludeExcludeStack.pop_back();
    // Backwards, so that where exclusions overlap the latest is undone before the one it was laid
    // over.
    for (int i = transaction.mRecords.size() - 1; i >= 0; --i) {
        DataSetTransactionReversalRec &record = transaction.mRecords[i];
        if (ZDataInput *input = FindMatchingInput(record.mToken, SameData))
            record.mResult = input->ReverseIncludeExcludeTransaction(record.mTransactionID);
    }
    // Walks in the order of the replay, so the error returned is the first one the replay met.
    for (int i = transaction.mRecords.size() - 1; i >= 0; --i) {
        const qint32 result = transaction.mRecords[i].mResult;
        if (result != ZData::DataError::NoError && result != ZData::DataError::TransactionIDNotFound)
            return ZData::DataError::Enum(result);
    }
    return ZData::DataError::NoError;
}

bool ZDataBundle::InputHasExcludedData(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in && in->HasExcludedData();
}

bool ZDataBundle::AnyInputHasExcludedData() const {
    // False for a bundle without inputs.
    return std::any_of(mInputs.begin(), mInputs.end(),
                       [](const std::unique_ptr<ZDataInput> &input) { return input->HasExcludedData(); });
}

bool ZDataBundle::HasExcludedDataInRangeForInput(unsigned input, unsigned begin, unsigned end) const {
    const ZDataInput *in = GetInput(input);
    return in && in->HasExcludedDataInRange(begin, end);
}

bool ZDataBundle::HasNonExcludedDataInRangeForInput(unsigned input, unsigned begin, unsigned end) const {
    // An unknown input gives false here and in HasExcludedDataInRangeForInput alike, so false from
    // one does not mean true from the other.
    const ZDataInput *in = GetInput(input);
    return in && in->HasNonExcludedDataInRange(begin, end);
}

// ---- batch builders ----

void ZDataBundle::PrepareBatchInfoListToDeleteSelectedDataForInput(ZDataInput *input,
                                                                   QList<ZData::ZInputBatchInfo> &batch,
                                                                   bool activeOnly) const {
    if (!input || IsTimeOrIndexInput(*input))
        return;
    const ZSelectionSet *set = GetSelectionSetFromInput(*input);
    if (!set)
        return;
    ZSelectionList selections;
    set->GetListOfAllSelections(selections);
    for (const ZSelection &selection : std::as_const(selections)) {
        // With activeOnly set, inactive selections are passed over; without it they are deleted
        // too.
        if ((activeOnly && !selection.IsActive()) || selection.GetSelectionType() != ZData::SelectionType::IndexRange)
            continue;
        unsigned begin, end;
        selection.GetOrderedIndexRange(begin, end);
        // The flag is false because selection ranges are passed on as data-set rows, which
        // DeleteData must not map again.
        batch.append(ZData::ZInputBatchInfo(unsigned(input->GetInputIndex()), begin, end, false));
    }
}

void ZDataBundle::PrepareBatchInfoListToDeleteExcludedDataForInput(ZDataInput *input,
                                                                   QList<ZData::ZInputBatchInfo> &batch) const {
    if (!input || IsTimeOrIndexInput(*input))
        return;
    // Gathered apart from batch, so a failed read halfway adds none of this input's ranges.
    QList<ZData::ZInputBatchInfo> found;
    const unsigned size = input->GetDataSize();
    const unsigned index = unsigned(input->GetInputIndex());
    QVector<ZDataValue> values;
    // Lives outside the chunk loop so a run can cross chunks. A run over rows 99990–100020 is
    // recorded as 99990–99999 and then as 99990–100020.
    unsigned runStart = NoRow;
    for (unsigned start = 0; start < size;) {
        // The last chunk takes what is left: 250000 values are read as 100000, 100000 and 50000.
        unsigned count = std::min(ExcludedReadChunk, size - start);
        // A count of zero has to end the scan as well, since start would no longer advance.
        if (input->GetDataRangeAtIndex(start, count, values) != ZData::DataError::NoError || count == 0)
            return; // nothing of this input
        for (unsigned i = 0; i < count; ++i) {
            const bool excluded = values[int(i)].HasAttributes(ZData::DataValueAttribute::Excluded);
            if (excluded && runStart == NoRow)
                runStart = start + i;
            if (!excluded && runStart != NoRow) {
                // The run ends on the row before the current one: rows 3 to 5 excluded and row 6
                // not gives 3–5. The flag is true, so DeleteData maps these rows to data-set rows.
                found.append(ZData::ZInputBatchInfo(index, runStart, start + i - 1, true));
                runStart = NoRow;
            }
        }
        // A run reaching the chunk's end is recorded to there, and again from its start when it
        // ends later: the delete merges the two.
        if (runStart != NoRow && start + count < size)
            found.append(ZData::ZInputBatchInfo(index, runStart, start + count - 1, true));
        start += count;
    }
    // A run that reaches the last value meets no included value to close it, so it is closed here
    // at size - 1.
    if (runStart != NoRow)
        found.append(ZData::ZInputBatchInfo(index, runStart, size - 1, true));
    batch.append(found);
}

// Flags the task at the back of mAligningTasks alone; false tells the caller that there was no
// task to carry the flag.
bool ZDataBundle::MarkLastAligningTaskToUpdateSelections() {
    if (mAligningTasks.empty())
        return false;
    mAligningTasks.back().mFlags |= UpdateSelectionsAfter;
    return true;
}
