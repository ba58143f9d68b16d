/*
 * Tests the file-backed cache of numeric records through its public calls. The fixture gives each
 * test an initialized cache in a fresh staging folder; tests append or edit records, then read
 * them back one by one, as ranges, as raw bytes or from the file itself. Beside the values, two
 * pieces of derived state must follow every edit: the count of records without the preview
 * attribute, and the judgement of the sort order that searches rely on. Randomized tests compare
 * both with a fresh recount or a judged clone.
 */
#include "data/storage/ZDataCache.h"

#include "data/core/ZStringValue.h"
#include "data/storage/StorageTestSupport.h"

#include <QDomDocument>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <random>

using namespace ZData::DataError;

class ZDataCacheTest : public StagingFolderTest {
protected:
    // The base goes first: it sets the staging folder in which Initialize makes the cache's file.
    void SetUp() override {
        StagingFolderTest::SetUp();
        ASSERT_TRUE(mCache.Initialize(10));
    }

    // Appends one by one, kEmpty becoming an empty record. A failed assertion leaves just this
    // helper; the test itself goes on.
    void Append(std::initializer_list<double> numbers) {
        for (double number : numbers)
            ASSERT_EQ(mCache.AddData(std::isnan(number) ? ZDataValue() : Number(number)), NoError);
    }

    // The argument false lets deletions and modifications trim empty records off the end; true
    // would keep them.
    ZDataCache mCache{false};
};

TEST_F(ZDataCacheTest, OffsetAppliesToReadsNotToStoredRecords) {
    Append({1.5, 2.5});
    mCache.OffsetValues(10);
    mCache.OffsetValues(10); // replaces, does not add
    EXPECT_TRUE(HasNumbers(mCache, {11.5, 12.5}));
    // The new 20 is stored as given, and the offset of 10 is added on reading, so it reads as 30.
    ASSERT_EQ(mCache.ModifyDataAtIndex(0, Number(20)), NoError);
    EXPECT_TRUE(HasNumbers(mCache, {30, 12.5}));

    // The count goes in as the wish and comes out as the number of records read: from index 1 only
    // one is left.
    unsigned count = 5;
    QVector<ZDataValue> range;
    ASSERT_EQ(mCache.GetDataRangeAtIndex(1, count, range), NoError);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(range[0].GetNumber(), 12.5);
    // Searches compare with the values as read. The stored 2.5 reads as 12.5 and is found by that
    // number alone.
    EXPECT_EQ(mCache.GetIndexOfData(Number(12.5)), 1u);
    EXPECT_EQ(mCache.GetIndexOfData(Number(2.5)), kNone);

    ZDataValue stored;
    ASSERT_EQ(mCache.GetStoredDataAtIndex(0, stored), NoError);
    EXPECT_EQ(stored.GetNumber(), 20);
}

// Without an offset every read gives the stored bits: -0.0 stays negative, a NaN keeps its payload.
TEST_F(ZDataCacheTest, ReadsGiveTheStoredBits) {
    // Copied in as bytes because arithmetic may turn a signalling NaN into a quiet one. The same
    // holds for a read that adds an offset of zero: it would also make 0.0 of -0.0.
    const quint64 bits = 0x7FF4000000000123ull; // a signalling NaN with a payload
    double payloadNaN = 0.0;
    std::memcpy(&payloadNaN, &bits, sizeof payloadNaN);
    const double numbers[] = {-0.0, payloadNaN, -std::numeric_limits<double>::quiet_NaN()};
    for (double number : numbers)
        ASSERT_EQ(mCache.AddData(Number(number)), NoError);
    unsigned count = 3;
    QVector<ZDataValue> range;
    ASSERT_EQ(mCache.GetDataRangeAtIndex(0, count, range), NoError);
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ZDataValue read;
        ZDataValue stored;
        ASSERT_EQ(mCache.GetDataAtIndex(i, read), NoError);
        ASSERT_EQ(mCache.GetStoredDataAtIndex(i, stored), NoError);
        const ZDataValue wanted = Number(numbers[i]);
        // Compared as bytes, since == calls -0.0 and 0.0 equal and a NaN unequal to itself.
        EXPECT_EQ(std::memcmp(&read, &wanted, sizeof wanted), 0);
        EXPECT_EQ(std::memcmp(&stored, &wanted, sizeof wanted), 0);
        EXPECT_EQ(std::memcmp(&range[static_cast<int>(i)], &wanted, sizeof wanted), 0);
    }
}

TEST_F(ZDataCacheTest, ReadsOutsideTheRecordsAreRefusedAndEmpty) {
    Append({1, 2});
    // Starts with a number, so that the check below shows the failed read emptied it.
    ZDataValue value = Number(5);
    EXPECT_EQ(mCache.GetDataAtIndex(2, value), InvalidIndex);
    EXPECT_TRUE(value.IsEmpty());
    unsigned count = 3;
    QVector<ZDataValue> range;
    EXPECT_EQ(mCache.GetDataRangeAtIndex(2, count, range), InvalidIndex);
    EXPECT_EQ(mCache.ModifyDataAtIndex(2, Number(1)), InvalidIndex);
    EXPECT_EQ(mCache.DeleteDataAtIndex(2), InvalidIndex);
    // A reversed range is an error here, unlike in the attribute list, where it counts as an empty
    // range.
    EXPECT_EQ(mCache.DeleteDataRange(1, 0), InvalidIndex);
    EXPECT_EQ(mCache.DeleteDataRange(2, 5), InvalidIndex);
    QVector<IncludeExcludeRecoveryRec> recovery;
    EXPECT_EQ(mCache.ExcludeDataRange(2, 1, recovery), InvalidIndex);
    // None of the refused calls may have changed a record.
    EXPECT_TRUE(HasNumbers(mCache, {1, 2}));
}

TEST_F(ZDataCacheTest, NearestIndexInAscendingValues) {
    Append({1, 2, 3});
    struct Case {
        double value;
        bool above;
        bool inRange;
        unsigned index;
    };
    // For 2.5 the neighbours are index 1 below and 2 above. Above 4.0 nothing is left: inRange
    // gives kNone, without it the answer is 3, one past the last record. Below 0.5 it is kNone,
    // and an exact hit gives its own index.
    const Case cases[] = {{2.5, false, false, 1},     {2.5, true, false, 2}, {4.0, true, true, kNone},
                          {4.0, true, false, 3},      {4.0, false, true, 2}, {2.0, true, true, 1},
                          {0.5, false, false, kNone}, {0.5, true, true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " above " << c.above << " inRange " << c.inRange);
        EXPECT_EQ(mCache.GetNearestIndexOfAnyData(Number(c.value), c.above, c.inRange), c.index);
    }
}

TEST_F(ZDataCacheTest, SortStateOfAppendedValues) {
    struct Case {
        std::vector<double> numbers;
        ZDataCache::SortState state;
    };
    // The order is strict, so equal neighbours make the cache unsorted, as does an empty record
    // anywhere. A single value counts as ascending, and without records nothing is known.
    const Case cases[] = {{{}, ZDataCache::SortUnknown},          {{5}, ZDataCache::Ascending},
                          {{1, 2, 3}, ZDataCache::Ascending},     {{3, 2, 1}, ZDataCache::Descending},
                          {{1, 1}, ZDataCache::Unsorted},         {{1, 3, 2}, ZDataCache::Unsorted},
                          {{kEmpty, 1, 2}, ZDataCache::Unsorted}, {{1, kEmpty, 2}, ZDataCache::Unsorted}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.numbers.size() << " values, state " << c.state);
        ZDataCache cache(false);
        for (double number : c.numbers)
            ASSERT_EQ(cache.AddData(std::isnan(number) ? ZDataValue() : Number(number)), NoError);
        cache.CheckSort();
        EXPECT_EQ(cache.GetSortState(), c.state);
    }
}

TEST_F(ZDataCacheTest, DescendingValuesAreNotSearched) {
    // The index search works on ascending records only. Here it returns kNone without writing
    // found, so a caller must look at the index before trusting the flag.
    Append({3, 2, 1});
    bool found = true;
    EXPECT_EQ(mCache.FindIndexForValue(Number(2), found), kNone);
    EXPECT_TRUE(found); // left as it was
    EXPECT_FALSE(mCache.IsSortedAscending());
    EXPECT_EQ(mCache.GetNearestIndexOfAnyData(Number(2), false, false), kNone);
    EXPECT_EQ(mCache.GetIndexOfData(Number(1)), 2u); // the linear scan still finds it
}

TEST_F(ZDataCacheTest, FindIndexForValueInSortedValues) {
    bool found = true;
    // Without a match the result is the place where the value would be inserted: 0 in an empty
    // cache, 2 for 25 between 20 and 30, and 3, the size, for 35.
    EXPECT_EQ(mCache.FindIndexForValue(Number(1), found), 0u);
    EXPECT_FALSE(found);
    Append({10, 20, 30});
    EXPECT_EQ(mCache.FindIndexForValue(Number(20), found), 1u);
    EXPECT_TRUE(found);
    EXPECT_EQ(mCache.FindIndexForValue(Number(25), found), 2u);
    EXPECT_FALSE(found);
    EXPECT_EQ(mCache.FindIndexForValue(Number(35), found), 3u);
    EXPECT_FALSE(found);
}

// An ascending judgement that ignored empty records must not survive an append.
TEST_F(ZDataCacheTest, AscendingCheckWithEmptyRecordIsJudgedAgainAfterAppend) {
    ASSERT_EQ(mCache.AddData(Number(-1)), NoError);
    ASSERT_EQ(mCache.AddData(ZDataValue()), NoError); // compares as 0
    ASSERT_EQ(mCache.AddData(Number(1)), NoError);
    EXPECT_TRUE(mCache.IsSortedAscending());
    ASSERT_EQ(mCache.AddData(Number(2)), NoError);
    bool found = false;
    // IsSortedAscending takes the empty record by its number 0, so -1, 0, 1 rises. The search
    // needs the stricter order in which an empty record breaks the sequence; using the earlier
    // answer for it would search records that are not judged sorted.
    EXPECT_EQ(mCache.FindIndexForValue(Number(2), found), kNone);
    EXPECT_EQ(mCache.GetSortState(), ZDataCache::Unsorted);
}

// The judgements kept up by appends equal judgements of the whole cache from scratch: the order
// (CheckSort) and, on a twin asked only that, the strictly ascending walk (IsSortedAscending).
// The same for blocks written by a range modification at the end or past it (a gap padded with
// empty records), which follows its appends as AddDataRange does, or over the last records.
TEST_F(ZDataCacheTest, SortStateFollowsAppendsLikeAFreshJudgement) {
    // A fixed seed, so a failing round can be repeated.
    std::mt19937 random(7);
    // Judges a clone, leaving the judgement kept by the tested cache alone. The answer is an int
    // in both modes: the sort state, or 1 and 0 for the ascending walk.
    const auto judgedAfresh = [](const ZDataCache &kept, bool order) {
        std::unique_ptr<IDataStorage> fresh = kept.Clone();
        auto *judge = static_cast<ZDataCache *>(fresh.get());
        if (!order)
            return judge->IsSortedAscending() ? 1 : 0;
        judge->CheckSort();
        return static_cast<int>(judge->GetSortState());
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        ZDataCache cache(false);
        // Never asked for CheckSort, so its answer rests on the ascending walk alone and cannot
        // profit from the other judgement.
        ZDataCache twin(false);
        ZDataCache written(false);
        ZDataCache writtenTwin(false);
        double last = 0;
        // Every third round falls instead of rising, so descending orders are followed as well.
        const int direction = round % 3 == 0 ? -1 : 1;
        for (int block = 0; block < 6; ++block) {
            QVector<ZDataValue> values;
            // Blocks hold 0 to 3 values in odd rounds and 0 to 8 in even ones; appending an empty
            // block must not disturb the judgement either.
            const int size = static_cast<int>(random() % (round % 2 ? 4 : 9));
            for (int i = 0; i < size; ++i) {
                // Each of the four special cases comes up about once in 40 values. Rarer breaks
                // leave many blocks sorted, which is where keeping up the judgement is put to the
                // test. Roll 3 takes one step against the direction.
                const unsigned roll = random() % 40;
                if (roll == 0) {
                    // An empty record: the order walk stops there, the ascending walk counts it by
                    // its number, which here may still rise.
                    ZDataValue empty;
                    if (random() % 2) {
                        empty = Number(last += direction);
                        // Clearing the flags makes the record empty but leaves its number in
                        // place.
                        empty.SetFlags(0);
                    }
                    values.append(empty);
                } else if (roll == 1)
                    values.append(Number(last)); // an equal neighbour
                else if (roll == 2)
                    values.append(Imaginary(1));
                else
                    values.append(Number(last += direction * (roll == 3 ? -1.0 : 1.0)));
            }
            ASSERT_EQ(cache.AddDataRange(values), NoError);
            cache.CheckSort(); // judged once, then kept up by the appends
            std::unique_ptr<IDataStorage> fresh = cache.Clone();
            auto *judge = static_cast<ZDataCache *>(fresh.get());
            judge->CheckSort();
            EXPECT_EQ(cache.GetSortState(), judge->GetSortState()) << "after block " << block;
            ASSERT_EQ(twin.AddDataRange(values), NoError);
            const bool ascending = twin.IsSortedAscending();
            std::unique_ptr<IDataStorage> twinFresh = twin.Clone();
            EXPECT_EQ(ascending, static_cast<ZDataCache *>(twinFresh.get())->IsSortedAscending())
                << "after block " << block;
            if (round % 4 != 0)
                continue; // judging afresh costs a copy of the cache: a quarter of the rounds
            // Mostly at the end; now and then past it, or over its last records.
            const unsigned end = written.GetDataSize();
            const unsigned where = random() % 5;
            // Zero leaves a gap of one or two records past the end; one goes back two records,
            // with min keeping the unsigned index from wrapping when fewer exist; the other three
            // write exactly at the end.
            const unsigned at = where == 0 ? end + 1 + random() % 2 : where == 1 ? end - std::min(end, 2u) : end;
            ASSERT_EQ(written.ModifyDataRangeAtIndex(at, values), NoError);
            ASSERT_EQ(writtenTwin.ModifyDataRangeAtIndex(at, values), NoError);
            written.CheckSort();
            EXPECT_EQ(static_cast<int>(written.GetSortState()), judgedAfresh(written, true))
                << "written, after block " << block;
            EXPECT_EQ(writtenTwin.IsSortedAscending() ? 1 : 0, judgedAfresh(writtenTwin, false))
                << "written, after block " << block;
        }
    }
}

TEST_F(ZDataCacheTest, InsertPastTheEndFillsWithEmptyValues) {
    Append({1, 2});
    // The cache holds two records, so indexes 2 to 4 are filled with empty ones, which count as
    // kept.
    ASSERT_EQ(mCache.InsertDataAtIndex(5, Number(6)), NoError);
    EXPECT_TRUE(HasNumbers(mCache, {1, 2, kEmpty, kEmpty, kEmpty, 6}));
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 6u);

    // Inserted as preview: the cache grows to 7 records while the kept count stays at 6.
    ASSERT_EQ(mCache.InsertDataAtIndex(1, Number(1.5, kPreview)), NoError);
    EXPECT_TRUE(HasNumbers(mCache, {1, 1.5, 2, kEmpty, kEmpty, kEmpty, 6}));
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 6u);

    ASSERT_EQ(mCache.InsertDataRangeAtIndex(0, Numbers({-1, 0})), NoError);
    // After the insertion at 0 there are 9 records, so writing at 10 leaves index 9 empty. Of the
    // 12 records all but the preview 1.5 are kept, hence 11.
    ASSERT_EQ(mCache.InsertDataRangeAtIndex(10, Numbers({9, 10})), NoError);
    EXPECT_TRUE(HasNumbers(mCache, {-1, 0, 1, 1.5, 2, kEmpty, kEmpty, kEmpty, 6, kEmpty, 9, 10}));
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 11u);
}

TEST_F(ZDataCacheTest, DeletionsTrimTrailingEmptyValuesUnlessKept) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeping" : "trimming");
        ZDataCache cache(keep);
        for (double number : {1.0, 2.0, kEmpty, kEmpty})
            ASSERT_EQ(cache.AddData(std::isnan(number) ? ZDataValue() : Number(number)), NoError);
        // Deleting the 2 leaves the empty records right behind the 1. A trimming cache drops both,
        // the keeping one still has three records.
        ASSERT_EQ(cache.DeleteDataAtIndex(1), NoError);
        EXPECT_TRUE(keep ? HasNumbers(cache, {1, kEmpty, kEmpty}) : HasNumbers(cache, {1}));
        EXPECT_EQ(cache.GetNonPreviewDataSize(), cache.GetDataSize());
    }
    Append({1, 2, 3});
    ASSERT_EQ(mCache.ModifyDataAtIndex(1, ZDataValue()), NoError); // not at the end: stays
    // Emptying the last record also exposes the empty one before it, so both are trimmed and just
    // the 1 remains.
    ASSERT_EQ(mCache.ModifyDataAtIndex(2, ZDataValue()), NoError);
    EXPECT_TRUE(HasNumbers(mCache, {1}));
    Append({2, 3, 4});
    ASSERT_EQ(mCache.ModifyDataRangeAtIndex(2, {ZDataValue(), ZDataValue()}), NoError);
    EXPECT_TRUE(HasNumbers(mCache, {1, 2}));
}

TEST_F(ZDataCacheTest, ModifyRangeReplacesThenAppends) {
    Append({1, 2, 3});
    // Index 2 exists and is overwritten; 40 and 50 have no record to replace and are appended.
    ASSERT_EQ(mCache.ModifyDataRangeAtIndex(2, Numbers({30, 40, 50})), NoError);
    EXPECT_TRUE(HasNumbers(mCache, {1, 2, 30, 40, 50}));
    // The cache ends at 5, so 5 and 6 become empty records before 70 is written at 7.
    ASSERT_EQ(mCache.ModifyDataRangeAtIndex(7, Numbers({70})), NoError);
    EXPECT_TRUE(HasNumbers(mCache, {1, 2, 30, 40, 50, kEmpty, kEmpty, 70}));
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 8u);
}

TEST_F(ZDataCacheTest, ExclusionReportsTheRunsItChanged) {
    Append({0, 1, 2, 3, 4, 5, 6, 7});
    QVector<IncludeExcludeRecoveryRec> recovery;
    ASSERT_EQ(mCache.ExcludeDataRange(4, 1, recovery), NoError);
    recovery.clear();
    // The second argument is a count: five records from 2 reach to 6. Record 4 was excluded
    // already, so the report has the two runs around it, and undoing them would not include 4.
    ASSERT_EQ(mCache.ExcludeDataRange(2, 5, recovery), NoError);
    EXPECT_EQ(Records(recovery), (std::vector<IncludeExcludeRecoveryRec>{{1, 2, 3}, {1, 5, 6}}));
    EXPECT_TRUE(mCache.HasExcludedData());
    // The range queries take a last index, not a count, and it may lie past the end. Records 2 to
    // 6 are excluded, so 2..6 has nothing else, while 2..7 also takes in the record 7.
    EXPECT_TRUE(mCache.HasExcludedDataInRange(6, 100));
    EXPECT_FALSE(mCache.HasExcludedDataInRange(7, 100));
    EXPECT_FALSE(mCache.HasNonExcludedDataInRange(2, 6));
    EXPECT_TRUE(mCache.HasNonExcludedDataInRange(2, 7));

    recovery.clear();
    ASSERT_EQ(mCache.IncludeDataRange(3, 100, recovery), NoError); // cut at the end
    EXPECT_EQ(Records(recovery), (std::vector<IncludeExcludeRecoveryRec>{{2, 3, 6}}));
    // Exclusion marks records without hiding them: all values still read as before.
    EXPECT_TRUE(HasNumbers(mCache, {0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(ReadFlags(mCache)[2], kExcluded | 1u);
    EXPECT_EQ(ReadFlags(mCache)[3], 1u);
}

TEST_F(ZDataCacheTest, PreviewValuesAreDeletedOrKept) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "deleted");
        ZDataCache cache(false);
        for (double number : {1.0, 2.0})
            ASSERT_EQ(cache.AddData(Number(number)), NoError);
        for (double number : {3.0, 4.0})
            ASSERT_EQ(cache.AddData(Number(number, kPreview)), NoError);
        EXPECT_EQ(cache.GetNonPreviewDataSize(), 2u);
        unsigned first = 0;
        unsigned last = 0;
        if (keep)
            cache.ConvertAllPreviewDataToKeptData(first, last);
        else
            cache.DeleteAllPreviewData(first, last);
        // The block of changed indexes is reported in both modes, whether its records were deleted
        // or turned into kept ones.
        EXPECT_EQ(first, 2u);
        EXPECT_EQ(last, 3u);
        EXPECT_TRUE(keep ? HasNumbers(cache, {1, 2, 3, 4}) : HasNumbers(cache, {1, 2}));
        EXPECT_EQ(cache.GetNonPreviewDataSize(), cache.GetDataSize());
        // Neither way leaves a preview record behind, so this call finds nothing and sets both
        // ends to kNone.
        cache.DeleteAllPreviewData(first, last);
        EXPECT_EQ(first, kNone);
        EXPECT_EQ(last, kNone);
    }
}

TEST_F(ZDataCacheTest, SearchesTreatEmptyAsZeroAndImaginaryAsNothing) {
    ASSERT_EQ(mCache.AddData(Imaginary(0)), NoError);
    Append({kEmpty, 0});
    // Index 0 holds an imaginary 0, which matches nothing; the empty record at 1 counts as 0 and
    // comes before the real 0 at 2.
    EXPECT_EQ(mCache.GetIndexOfData(Number(0)), 1u);
    EXPECT_EQ(mCache.GetIndexOfAnyData(ZDataValue()), 1u);
    EXPECT_EQ(mCache.GetIndexOfData(Imaginary(0)), kNone);
    EXPECT_EQ(mCache.GetIndexOfData(Number(5)), kNone);
}

TEST_F(ZDataCacheTest, RawPairsAreReadWithTheirStrideAndNeverPastTheEnd) {
    const double pairs[] = {0.0, 10.0, 0.1, 11.0, 0.2, 12.0};
    // Starts at the second number and steps by two, so it takes 10, 11 and 12 out of the pairs.
    // The low bits 0x7 of the attribute word are a kind and must give way to that of a number, 1.
    ASSERT_EQ(mCache.AddRawDataRange(pairs + 1, pairs + 6, 3, 2, kPreview | 0x7), NoError);
    EXPECT_TRUE(HasNumbers(mCache, {10, 11, 12}));
    EXPECT_EQ(ReadFlags(mCache)[0], kPreview | 1u);
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 0u);

    // Asked for more than lies below end: only what is there.
    ASSERT_EQ(mCache.AddRawDataRange(pairs, pairs + 3, 10, 2, 0), NoError);
    EXPECT_TRUE(HasNumbers(mCache, {10, 11, 12, 0.0, 0.1}));
    // A stride of 0 would never advance, and a negative count has no meaning; both are refused
    // before anything is appended.
    EXPECT_EQ(mCache.AddRawDataRange(pairs, pairs + 6, 1, 0, 0), InvalidValue);
    EXPECT_EQ(mCache.AddRawDataRange(pairs, pairs + 6, -1, 1, 0), InvalidValue);
    EXPECT_EQ(mCache.GetDataSize(), 5u);
}

TEST_F(ZDataCacheTest, RawWritesAreCountedAfterwards) {
    Append({1, 2});
    // The place where the next record goes. Writing there directly is possible because Initialize
    // made room for 10 records; the cache does not know of the records until it is told.
    unsigned char *end = mCache.GetDataEnd();
    ZDataValue::StoreValueInBuffer(end, 3.0, 0);
    ZDataValue::StoreValueInBuffer(end + 12, 4.0, kPreview);
    // A record takes 12 bytes, so 24 + 5 bytes make two whole records. One is a preview, which
    // raises the kept count from 2 to 3.
    mCache.ReviewNewRawDataBytesAfterWrite(end, end + 24 + 5); // a partial record is not counted
    EXPECT_TRUE(HasNumbers(mCache, {1, 2, 3, 4}));
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 3u);
    EXPECT_EQ(mCache.GetDataEnd(), end + 24);

    // Two records before the old end is record 0. It is overwritten behind the cache's back, and
    // the review must find that it is now a preview, taking the kept count from 3 to 2.
    ZDataValue::StoreValueInBuffer(end - 24, 7.0, kPreview);
    mCache.ReviewExistingRawDataBytesAfterWrite(4);
    EXPECT_TRUE(HasNumbers(mCache, {7, 2, 3, 4}));
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 2u);

    // The old end now lies two records before the write position. Counting from there would count
    // records twice, so the call changes nothing.
    mCache.ReviewNewRawDataBytesAfterWrite(end, end + 12); // not the write position
    EXPECT_EQ(mCache.GetDataSize(), 4u);
}

namespace {
// The cache's records, read back as one range, equal expected bit for bit.
void ExpectRecords(const ZDataCache &cache, const std::vector<ZDataValue> &expected) {
    ASSERT_EQ(cache.GetDataSize(), expected.size());
    QVector<ZDataValue> read;
    unsigned count = cache.GetDataSize();
    ASSERT_EQ(cache.GetDataRangeAtIndex(0, count, read), NoError);
    ASSERT_EQ(count, expected.size());
    EXPECT_EQ(std::memcmp(read.constData(), expected.data(), expected.size() * sizeof(ZDataValue)), 0);
}
} // namespace

// Blocks appended in one piece, as raw records or as a range of values, read back bit for bit,
// through the mapping and copied out, with their kept count and order, whether the block is small
// or large enough to go in through the file, onto an empty cache or one already holding records
// (written through the mapping into the same page), starting a page or within one, within its file
// or growing it.
TEST_F(ZDataCacheTest, RawRecordBlocksReadBackExactly) {
    struct Case {
        const char *name;
        unsigned before; // records appended one by one first
        unsigned count;  // records of the block
        bool range;      // appended with AddDataRange rather than AppendRawRecords
    };
    // The 341 comes from the record size: 341 records of 12 bytes end at byte 4092, so the next
    // one runs from 4092 to 4103 and crosses the end of a 4096-byte page.
    const Case cases[] = {
        {"small block on empty cache", 0, 100, false},
        {"small block after records", 3, 100, false},
        {"large block on empty cache", 0, 20000, false},
        {"large block after records, file grows", 7, 60000, false},
        {"one value range after records, within their page", 3, 1, true},
        {"one value range on empty cache", 0, 1, true},
        {"one value range across the end of a page", 341, 1, true},
        {"small range on empty cache", 0, 100, true},
        {"small range after records", 3, 100, true},
        {"large range after records, file grows", 7, 60000, true},
    };
    std::mt19937 random(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZDataCache cache(false);
        // Room is asked for half of the block only, so that large blocks put the growing of the
        // file to the test.
        ASSERT_TRUE(cache.Initialize(c.before + c.count / 2));
        std::vector<ZDataValue> expected;
        for (unsigned i = 0; i < c.before; ++i) {
            expected.push_back(Number(i));
            ASSERT_EQ(cache.AddData(expected.back()), NoError);
        }
        // Ascending numbers, preview values now and then, a NaN and a -0 with their bits.
        std::vector<ZDataValue> block;
        for (unsigned i = 0; i < c.count; ++i)
            block.push_back(Number(c.before + i * 0.5, random() % 5 == 0 ? kPreview : 0u));
        // For a block of 100 these are records 33 and 50. In a block of one both are record 0, and
        // the NaN written last is what gets tested.
        block[c.count / 3] = Number(-0.0);
        block[c.count / 2] = Number(std::nan("7"));
        // The packed form that the cache stores, as opposed to the ZDataValue objects of the
        // block; it serves as input for AppendRawRecords and as the yardstick for the copy below.
        std::vector<uchar> raw(c.count * ZStorageCacheBase::sNumericRecordSize);
        for (unsigned i = 0; i < c.count; ++i)
            block[i].StoreValueInBuffer(raw.data() + i * ZStorageCacheBase::sNumericRecordSize);
        if (c.range)
            ASSERT_EQ(cache.AddDataRange(QVector<ZDataValue>(block.begin(), block.end())), NoError);
        else
            ASSERT_EQ(cache.AppendRawRecords(c.count, raw.data()), NoError);
        expected.insert(expected.end(), block.begin(), block.end());

        ASSERT_NO_FATAL_FAILURE(ExpectRecords(cache, expected));
        std::vector<uchar> copied(raw.size());
        ASSERT_EQ(cache.CopyRawRecords(c.before, c.count, copied.data()), NoError);
        EXPECT_EQ(copied, raw);
        // One record more than the cache holds is refused altogether rather than cut short.
        EXPECT_EQ(cache.CopyRawRecords(c.before, c.count + 1, copied.data()), InvalidIndex);

        unsigned kept = 0;
        for (unsigned flags : ReadFlags(cache))
            kept += (flags & kPreview) ? 0 : 1;
        EXPECT_EQ(cache.GetNonPreviewDataSize(), kept);
        cache.CheckSort();
        // The order kept up through the block must equal that of a clone judged from scratch.
        std::unique_ptr<IDataStorage> fresh = cache.Clone();
        auto *judge = static_cast<ZDataCache *>(fresh.get());
        judge->CheckSort();
        EXPECT_EQ(cache.GetSortState(), judge->GetSortState());
    }
}

// Appends go in through the file or through the mapping depending on their size, on the one
// before and on which pages were made writable: every mix lands in the file as the records it
// appended, also after clearing and appending again over the pages of the first round.
TEST_F(ZDataCacheTest, AppendsOfEverySizeReachTheFileExactly) {
    struct Case {
        const char *name;
        unsigned initial;            // records Initialize makes room for
        std::vector<unsigned> sizes; // appended in this order; 1 through AddData, others as ranges
    };
    // A block of 2048 records takes 24576 bytes, exactly six 4096-byte pages, so the short tails
    // decide whether the next block starts on a page or within one. 341 and 342 records end just
    // below and just above one page.
    const Case cases[] = {
        {"single values", 1000, std::vector<unsigned>(700, 1)},
        {"blocks, each with a short tail", 1000, {2048, 2048, 100, 2048, 37, 2048, 1, 2048}},
        {"short ranges growing the file", 1000, std::vector<unsigned>(300, 100)},
        {"small after large after small", 1000, {1, 1, 5000, 1, 341, 1, 342, 3, 20000, 2}},
    };
    std::mt19937 random(17);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZDataCache cache(false);
        ASSERT_TRUE(cache.Initialize(c.initial));
        // The second round writes over the bytes of the first. Its numbers are shifted by 0.25, so
        // a record left over from the first round would differ from the one expected.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            cache.ClearCache();
            std::vector<ZDataValue> expected;
            for (unsigned size : c.sizes) {
                QVector<ZDataValue> values;
                for (unsigned i = 0; i < size; ++i)
                    values.append(Number(double(expected.size() + i) + round * 0.25, random() % 7 == 0 ? kPreview : 0u));
                if (size == 1)
                    ASSERT_EQ(cache.AddData(values.front()), NoError);
                else
                    ASSERT_EQ(cache.AddDataRange(values), NoError);
                expected.insert(expected.end(), values.begin(), values.end());
            }
            ASSERT_NO_FATAL_FAILURE(ExpectRecords(cache, expected));

            std::vector<uchar> raw(expected.size() * ZStorageCacheBase::sNumericRecordSize);
            unsigned kept = 0;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                expected[i].StoreValueInBuffer(raw.data() + i * ZStorageCacheBase::sNumericRecordSize);
                kept += expected[i].HasAttributes(kPreview) ? 0 : 1;
            }
            // Opened independently of the cache while that is still in use: what was written
            // through the mapping and what went in through the file must both show up here.
            QFile file(cache.GetAbsolutePath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // Reads just the appended records, since the file may have spare room behind them.
            const QByteArray onDisk = file.read(qint64(raw.size()));
            ASSERT_EQ(std::size_t(onDisk.size()), raw.size());
            EXPECT_EQ(std::memcmp(onDisk.constData(), raw.data(), raw.size()), 0);
            EXPECT_EQ(cache.GetNonPreviewDataSize(), kept);
        }
    }
}

// Blocks that went in through the file (appended, or written past the end by a range modify) read
// back bit for bit: the newest record, ranges across a block's start and within it, the whole
// cache; also after the newest record was changed in place through the mapping.
TEST_F(ZDataCacheTest, RecordsWrittenThroughTheFileReadBackExactly) {
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(1000));
    std::vector<ZDataValue> expected;
    std::mt19937 random(23);
    const auto same = [](const ZDataValue &a, const ZDataValue &b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // Reads the last record, the one most likely to lie in a part just written through the file.
    const auto expectNewest = [&] {
        ZDataValue newest;
        ASSERT_EQ(cache.GetDataAtIndex(cache.GetDataSize() - 1, newest), NoError);
        EXPECT_TRUE(same(newest, expected.back()));
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        QVector<ZDataValue> values;
        for (unsigned i = 0, size = round % 2 ? 1000 : 3000; i < size; ++i)
            values.append(Number(random() % 50 == 0 ? -0.0 : double(expected.size() + i) * 0.5,
                                 random() % 9 == 0 ? kPreview : 0u));
        const unsigned start = cache.GetDataSize();
        // Rounds 2 and 5 write at the end with a range modification, which has to act as an
        // append.
        if (round % 3 == 2)
            ASSERT_EQ(cache.ModifyDataRangeAtIndex(start, values), NoError);
        else
            ASSERT_EQ(cache.AddDataRange(values), NoError);
        expected.insert(expected.end(), values.begin(), values.end());
        ASSERT_NO_FATAL_FAILURE(expectNewest());
        // The first range starts 500 records before the block and runs 200 into it; the second
        // covers 100 to 799 of the block and so fits even into the blocks of 1000. In round 0
        // nothing lies before the block, so it starts at 0.
        const unsigned from[] = {start > 500 ? start - 500 : 0u, start + 100};
        for (unsigned first : from) {
            QVector<ZDataValue> read;
            unsigned count = 700;
            ASSERT_EQ(cache.GetDataRangeAtIndex(first, count, read), NoError);
            ASSERT_EQ(count, 700u);
            for (unsigned i = 0; i < count; ++i)
                ASSERT_TRUE(same(read[int(i)], expected[first + i])) << "record " << first + i;
        }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectRecords(cache, expected));
    EXPECT_EQ(cache.GetNonPreviewDataSize(),
              unsigned(std::count_if(expected.begin(), expected.end(),
                                     [](const ZDataValue &v) { return !v.HasAttributes(kPreview); })));

    // Changes a record in place that came in with a block. Reading it again must give the new
    // number, not a copy held from before.
    expected.back() = Number(-7.25);
    ASSERT_EQ(cache.ModifyDataAtIndex(cache.GetDataSize() - 1, expected.back()), NoError);
    ASSERT_NO_FATAL_FAILURE(expectNewest());
    ASSERT_NO_FATAL_FAILURE(ExpectRecords(cache, expected));
}

// Kept count = records without the preview attribute, whatever the sequence of edits.
TEST_F(ZDataCacheTest, KeptCountFollowsEveryEdit) {
    std::mt19937 random(11);
    // One in six values is empty, which counts as kept; rolls 1, 3 and 5 are previews, 2 and 4
    // plain numbers.
    auto value = [&random]() {
        const unsigned roll = random() % 6;
        return roll == 0 ? ZDataValue() : Number(roll, roll % 2 ? kPreview : 0u);
    };
    for (int step = 0; step < 2000; ++step) {
        const unsigned size = mCache.GetDataSize();
        // Reaches up to one past the end, so some edits pad the cache and others are refused.
        // Their results are not looked at: the count has to be right after a refusal too.
        const unsigned at = size ? static_cast<unsigned>(random() % (size + 2)) : 0;
        switch (random() % 7) {
        case 0:
            mCache.AddData(value());
            break;
        case 1:
            mCache.InsertDataAtIndex(at, value());
            break;
        case 2:
            mCache.ModifyDataAtIndex(at, value());
            break;
        case 3:
            mCache.DeleteDataAtIndex(at);
            break;
        case 4:
            mCache.DeleteDataRange(at, at + random() % 3);
            break;
        case 5:
            mCache.ModifyDataRangeAtIndex(at, {value(), value()});
            break;
        case 6:
            mCache.InsertDataRangeAtIndex(at, {value(), value(), value()});
            break;
        }
        // Counted anew from the flags after every step, so a failure names the edit that broke the
        // count.
        unsigned kept = 0;
        for (unsigned flags : ReadFlags(mCache))
            kept += (flags & kPreview) ? 0 : 1;
        ASSERT_EQ(mCache.GetNonPreviewDataSize(), kept) << "step " << step;
    }
}

TEST_F(ZDataCacheTest, TextsConvertToNumbers) {
    ASSERT_EQ(mCache.AddData(ZStringValue(QStringLiteral("2.5"))), NoError);
    // A text that is no number is accepted and stored as an empty record.
    ASSERT_EQ(mCache.AddData(ZStringValue(QStringLiteral("abc"))), NoError);
    ASSERT_EQ(mCache.AddData(Number(3)), NoError);
    EXPECT_TRUE(HasNumbers(mCache, {2.5, kEmpty, 3}));
    ZStringValue text;
    ASSERT_EQ(mCache.GetDataAtIndex(0, text), NoError);
    // Goes back through a number, so the test does not depend on how the cache writes 2.5 as text.
    EXPECT_EQ(ZDataValue(text).GetNumber(), 2.5);
    // Single texts are converted, but a range of texts is refused, and searching by a text finds
    // nothing even though 3 is stored.
    EXPECT_EQ(mCache.AddDataRange(QVector<ZStringValue>{ZStringValue(QStringLiteral("1"))}),
              InvalidOperation);
    EXPECT_EQ(mCache.GetIndexOfData(ZStringValue(QStringLiteral("3"))), kNone);
}

TEST_F(ZDataCacheTest, SaveAndOpenKeepOffsetAndCountPreviewRecords) {
    // The saved element is opened by a second cache below, so mCache must not remove the storage
    // when it goes.
    mCache.SetReleaseStorageOnDestroy(false);
    Append({1, 2});
    ASSERT_EQ(mCache.AddData(Number(3, kPreview)), NoError);
    mCache.OffsetValues(0.125);
    QDomDocument document;
    QDomElement element = SavedElement(document, mCache);
    EXPECT_EQ(element.attribute(QStringLiteral("DataOffsetValue")).toDouble(), 0.125);

    ZDataCache reopened;
    reopened.Open(element);
    // The records are stored without the offset; 0.125 comes from the element and is added on
    // reading.
    EXPECT_TRUE(HasNumbers(reopened, {1.125, 2.125, 3.125}));
    // The preview record is recognized after opening as well, which leaves two of the three
    // records as kept.
    EXPECT_EQ(reopened.GetNonPreviewDataSize(), 2u);
    EXPECT_EQ(reopened.GetStorageType(), ZData::StorageType::DataCache);
}
