#pragma once

#include "data/storage/ZDataSet.h"

#include <memory>
#include <vector>

// Carries the undoable edits of one data set to another: a calculated measurement takes them from
// the data set it is about to recompute and applies them to the new one. Owns the records it holds.
class ZDataSetTransactionRecord {
public:
    using Record = ZDataSet::ModifiedDataTransactionRecord;

    ZDataSetTransactionRecord() = default;
    ZDataSetTransactionRecord(const ZDataSetTransactionRecord &) = delete;
    ZDataSetTransactionRecord &operator=(const ZDataSetTransactionRecord &) = delete;
    ~ZDataSetTransactionRecord();

    // The number of values a data set must hold before the records can be applied to it;
    // determined on the first request.
    unsigned GetRequiredDataSizeToProcess();
    void DetermineRequiredDataCountToProcess();

    int GetNumberOfRecords() const { return static_cast<int>(mRecords.size()); }
    const Record *GetRecord(int index) const;
    // Appends the records, leaving `records` empty.
    void TakeRecords(std::vector<std::unique_ptr<Record>> &records);
    // Hands every record over, leaving the carrier empty.
    void GiveRecords(std::vector<std::unique_ptr<Record>> &records);

private:
    unsigned mRequiredCount = 0; // 0 until determined
    std::vector<std::unique_ptr<Record>> mRecords;
};
