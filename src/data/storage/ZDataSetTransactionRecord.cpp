/*
 * Works out how many values a data set must hold before carried edits can be replayed on it, and
 * moves those edits in and out by ownership. The count is cached, and both moves reset it because
 * it depends on the list.
 */
#include "data/storage/ZDataSetTransactionRecord.h"

#include <algorithm>

ZDataSetTransactionRecord::~ZDataSetTransactionRecord() = default;

unsigned ZDataSetTransactionRecord::GetRequiredDataSizeToProcess() {
    if (mRequiredCount == 0)
        DetermineRequiredDataCountToProcess();
    return mRequiredCount;
}

void ZDataSetTransactionRecord::DetermineRequiredDataCountToProcess() {
    if (mRecords.empty()) {
        // Not 0, which would read as undetermined and be worked out again on each request.
        mRequiredCount = 1;
        return;
    }
    // Indexes of later records count the values earlier deletions removed.
    quint64 deleted = 0;
    quint64 highest = 0;
    for (const std::unique_ptr<Record> &record : mRecords) {
        switch (record->mType) {
        case Record::Deletion:
            if (const ZDataSet::DeletedDataTransactionRecord *block = record->mDeleted.get()) {
                // The block reached one past its last deleted index.
                const quint64 end = block->mRanges.isEmpty() ? quint64(block->mRestoreIndex) + block->mRestoreCount
                                                             : quint64(block->mRanges.back().second) + 1;
                // Deleting 5 to 9 twice in a row gives 0 + 10, then 5 + 10 = 15, so 16 values are
                // required.
                highest = std::max(highest, deleted + end);
                deleted += block->mRestoreCount;
            }
            break;
        case Record::Exclusion:
            for (const IncludeExcludeRecoveryRec &entry : record->mRecovery)
                highest = std::max(highest, deleted + entry.mLastIndex);
            break;
        // An offset addresses no index, so it demands no size.
        case Record::Offset:
            break;
        }
    }
    // The 64-bit sum is capped rather than wrapped to a small count.
    mRequiredCount = static_cast<unsigned>(std::min<quint64>(highest + 1, 0xFFFFFFFFu));
}

const ZDataSetTransactionRecord::Record *ZDataSetTransactionRecord::GetRecord(int index) const {
    if (index < 0 || index >= static_cast<int>(mRecords.size()))
        return nullptr;
    return mRecords[static_cast<std::size_t>(index)].get();
}

void ZDataSetTransactionRecord::TakeRecords(std::vector<std::unique_ptr<Record>> &records) {
    for (std::unique_ptr<Record> &record : records)
        mRecords.push_back(std::move(record));
    records.clear();
    mRequiredCount = 0;
}

// Order is kept, since later records' indexes presume the earlier deletions.
void ZDataSetTransactionRecord::GiveRecords(std::vector<std::unique_ptr<Record>> &records) {
    for (std::unique_ptr<Record> &record : mRecords)
        records.push_back(std::move(record));
    mRecords.clear();
    mRequiredCount = 0;
}
