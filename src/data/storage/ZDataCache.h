#pragma once

#include "data/storage/ZStorageCacheBase.h"

#include <QPair>
#include <QVector>

#include <atomic>

// The storage of recorded and entered numbers: one 12-byte ZDataValue record per index in the cache
// file. On top of the file it keeps the count of kept (non-preview) records, a cached judgement of
// the sort order for fast searches, and an offset added to every number it hands out.
//
// Appends keep the judgement of the sort order up to date from the records they add, so that a run
// that is appended to and searched block after block is walked once, not at every search. The const
// searches may fill the state in from several reader threads at once; it is kept in atomics.
class ZDataCache : public ZStorageCacheBase {
public:
    // The overloads this class leaves to its base stay visible.
    using ZStorageCacheBase::AddDataRange;
    using ZStorageCacheBase::GetIndexOfAnyData;
    using ZStorageCacheBase::GetIndexOfData;
    using ZStorageCacheBase::InsertDataRangeAtIndex;

    enum SortState : int { SortUnknown = 0, Unsorted = 1, Ascending = 2, Descending = 3 };

    ZDataCache();
    explicit ZDataCache(bool keepTrailingEmptyValues);
    ~ZDataCache() override;

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    int GetStorageType() const override;
    bool IsSortedAscending() const override;
    void ConvertAllPreviewDataToKeptData(unsigned &first, unsigned &last) override;
    void DeleteAllPreviewData(unsigned &first, unsigned &last) override;
    std::unique_ptr<IDataStorage> Clone() const override;
    void ClearCache() override;
    unsigned GetNonPreviewDataSize() const override { return mKeptCount; }

    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZDataValue &value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned index, ZStringValue &value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZStringValue> &values) const override;
    // Straight from the records into values, the transform doing the copy.
    ZData::DataError::Enum GetTransformedDataRangeAtIndex(unsigned first, unsigned &count,
                                                          QVector<ZDataValue> &values,
                                                          const ZData::IRangeTransform &transform) const override;
    // The records themselves, without the offset; with one, a piece at a time through a buffer.
    ZData::DataError::Enum ScanDataRangeAtIndex(unsigned first, unsigned &count,
                                                ZData::IRangeScan &scan) const override;
    unsigned GetIndexOfData(const ZDataValue &value) const override;
    unsigned GetIndexOfAnyData(const ZDataValue &value) const override;
    unsigned GetNearestIndexOfAnyData(const ZDataValue &value, bool above, bool inRange) const override;
    unsigned FindIndexForValue(const ZDataValue &value, bool &found) const override;

    ZData::DataError::Enum AddData(const ZDataValue &value) override;
    ZData::DataError::Enum AddData(const ZStringValue &value) override;
    ZData::DataError::Enum AddDataRange(const QVector<ZDataValue> &values) override;
    ZData::DataError::Enum AddRawDataRange(const double *begin, const double *end, int count, int step,
                                           unsigned flags) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZDataValue &value) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned index, const ZStringValue &value) override;
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned index, const QVector<ZDataValue> &values) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZDataValue &value) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned index, const ZStringValue &value) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned index, const QVector<ZDataValue> &values) override;
    void OffsetValues(double offset) override { mOffset = offset; }
    bool CanOffsetValues() const override { return true; }
    double GetOffsetValue() const override { return mOffset; }
    ZData::DataError::Enum DeleteDataAtIndex(unsigned index) override;
    ZData::DataError::Enum DeleteDataRange(unsigned first, unsigned last) override;
    ZData::DataError::Enum ExcludeDataRange(unsigned first, unsigned count,
                                            QVector<IncludeExcludeRecoveryRec> &recovery) override;
    ZData::DataError::Enum IncludeDataRange(unsigned first, unsigned count,
                                            QVector<IncludeExcludeRecoveryRec> &recovery) override;
    bool HasExcludedData() const override;
    bool HasExcludedDataInRange(unsigned first, unsigned last) const override;
    bool HasNonExcludedDataInRange(unsigned first, unsigned last) const override;

    void RemoveStorage(bool deleteFile) override;
    std::unique_ptr<ZStorageCacheBase> CreateLikeCache() const override;
    void DeleteTrailingEmptyValues() override;

    // Strictly ascending by the stored numbers (empty records compare by their number).
    bool CheckSortedAscending() const;
    // Judges the sort order when it is not known yet.
    void CheckSort() const;
    // Over the numbers with the offset added, assuming ascending order: true and the index of an
    // equal record, or false and the index of the first record above the value.
    bool BinarySearch(const ZDataValue &value, unsigned &index) const;
    // After a raw write of records 0..count-1 in place.
    void ReviewExistingRawDataBytesAfterWrite(unsigned count);
    // After a raw write of records from begin (the write position) up to end.
    void ReviewNewRawDataBytesAfterWrite(unsigned char *begin, unsigned char *end);

    SortState GetSortState() const;

    // Raw records for the data transports, under the owning set's lock: the stored bytes of the
    // records from index on, valid while the cache is not grown or changed.
    const uchar *GetRawRecords(unsigned index) const { return RecordAt(index); }
    // Copies count stored records from first on into records; a large block is read through the
    // file, so a block appended in one piece and read back once never has its pages mapped in.
    ZData::DataError::Enum CopyRawRecords(unsigned first, unsigned count, uchar *records) const;
    // Overwrites records first..first+count-1, all stored, with raw records; the kept count and the
    // sort judgement follow the new records.
    ZData::DataError::Enum ReplaceRawRecords(unsigned first, unsigned count, const uchar *records);
    // Appends raw records after the last one, growing the file when needed.
    ZData::DataError::Enum AppendRawRecords(unsigned count, const uchar *records);
    // The record as stored, without the offset: what writing it back restores exactly.
    ZData::DataError::Enum GetStoredDataAtIndex(unsigned index, ZDataValue &value) const;
    // Removes the records of every range (inclusive, ascending, disjoint, all stored) in one pass,
    // so that a batch of scattered ranges costs one move of the records, not one per range.
    ZData::DataError::Enum DeleteDataRanges(const QVector<QPair<unsigned, unsigned>> &ranges);
    // The reverse: raw records, taken in order, go in so that they stand at the ranges given (their
    // places afterwards, ascending and disjoint). Nothing changes when the file cannot grow.
    ZData::DataError::Enum InsertRawRecordRanges(const QVector<QPair<unsigned, unsigned>> &ranges,
                                                 const uchar *records);

private:
    static constexpr int sUnjudged = -1;

    uchar *RecordAt(unsigned index) const {
        return mRegionStart + static_cast<std::size_t>(index) * sNumericRecordSize;
    }
    // Room for the records through index last, growing the file when needed.
    bool EnsureRoomThrough(quint64 last);
    // The same for an append through AppendRecords, which makes pages writable only where it
    // writes through the mapping.
    bool EnsureAppendRoomThrough(quint64 last);
    void AppendRecords(const ZDataValue *values, unsigned count); // room must exist
    // Keeps the kept count in step when a stored record's preview attribute changes.
    void FollowPreviewChange(quint32 oldFlags, const ZDataValue &value);
    void FollowSortStateAfterAppend(unsigned oldCount, const uchar *copy = nullptr);
    int JudgeSortState() const;
    int JudgeAscendingFrom(unsigned from, const uchar *copy = nullptr) const;
    void ForgetSortState();
    int ContinueSortWalk(unsigned from, int direction, const uchar *copy = nullptr) const;
    void ContinueAscendingWalks(unsigned from, int &order, int &ascending, const uchar *copy = nullptr) const;
    double ComparableNumberAt(unsigned index) const;
    double NumberBeforeWalk(unsigned from, const uchar *copy) const;
    const uchar *WalkedRecord(unsigned i, unsigned from, const uchar *copy) const;
    // The record at index for a single read: read through the file into copy when its page lies
    // past the pages made writable. Such a page went in through the file and, as a rule, is not
    // mapped in: faulting it in (and the fresh pages around it) costs far more than the read.
    const uchar *ReadOnce(unsigned index, uchar *copy) const;
    unsigned CountKeptRecords(unsigned first, unsigned end) const;
    ZData::DataError::Enum ChangeExclusion(unsigned first, unsigned count, bool exclude,
                                           QVector<IncludeExcludeRecoveryRec> &recovery);
    bool AnyRecordInRange(unsigned first, unsigned last, bool excluded) const;

    double mOffset = 0.0;
    mutable std::atomic<int> mSortState{SortUnknown};
    // What judging the order (CheckSort) and the ascending walk (CheckSortedAscending) would find
    // for the records as they are, or sUnjudged; appends extend them from the records they add.
    mutable std::atomic<int> mOrderJudgement{sUnjudged};
    mutable std::atomic<int> mAscendingJudgement{sUnjudged};
    bool mTrimming = false;
    quint32 mKeptCount = 0; // records without the preview attribute
    bool mLastAppendSmall = false; // the last append took less than a page
    // Bytes from the region's start that have held records since it was mapped: their pages are
    // in the file, so writing them through the mapping again fills no fresh page.
    std::size_t mFilledBytes = 0;
};
