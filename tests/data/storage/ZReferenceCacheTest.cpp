/*
 * Exercises a cache whose records are either numbers of their own or references to an index in a
 * reader data set, resolved when they are read. The first test fills a reader and a cache, then
 * compares a range read with single reads and checks how much the reader was asked for at once.
 * The second covers searches among references, deletion and a cache without a reader. The cache is
 * given a plain pointer, so each test creates the reader first and it outlives the cache.
 */
#include "data/storage/ZReferenceCache.h"

#include "data/storage/DataSetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ZData::DataError;

namespace {

// The index travels as a double in the value's number, which is why a reference can also be made
// to -1, NaN or infinity.
ZDataValue Ref(double index) {
    return ZDataValue(ZData::DataValueAttribute::Reference, index);
}

// A data set that remembers the largest range it was asked for.
class CountingSet : public ZDataSet {
public:
    using ZDataSet::ZDataSet;
    // Overridden so that the cache's range reads pass through here before the base class answers
    // them. count is noted before the call because the base class may lower it. The override hides
    // the other overloads of this name, so a using declaration brings them back.
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned first, unsigned &count,
                                               QVector<ZDataValue> &values) const override {
        mLargest = std::max(mLargest, count);
        return ZDataSet::GetDataRangeAtIndex(first, count, values);
    }
    using ZDataSet::GetDataRangeAtIndex;
    mutable unsigned mLargest = 0;
};

class ZReferenceCacheTest : public DataSetTest {
protected:
    // A reader holding 10 i at index i for i below count.
    std::unique_ptr<CountingSet> Reader(unsigned count) {
        auto set = std::make_unique<CountingSet>(ExperimentUID(0x33333333, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u, kGroup,
                                                 false, kTime, NumberCache(), NumberCache(), &mContainer);
        Fill(*set, 0, count);
        return set;
    }
    // Reads the whole cache in one call and turns empty values into kEmpty, so that plain lists of
    // doubles can be compared. It also checks that the returned count matches the values and that
    // none is still a reference.
    static std::vector<double> Read(const ZReferenceCache &cache) {
        QVector<ZDataValue> values;
        unsigned count = cache.GetDataSize();
        EXPECT_EQ(cache.GetDataRangeAtIndex(0, count, values), NoError);
        EXPECT_EQ(count, unsigned(values.size()));
        std::vector<double> out;
        for (const ZDataValue &value : values) {
            EXPECT_FALSE(value.HasAttributes(ZData::DataValueAttribute::Reference));
            out.push_back(value.IsEmpty() ? kEmpty : value.GetNumber());
        }
        return out;
    }
};

} // namespace

namespace {

// References to count consecutive rows from first, and the numbers the reader holds there.
std::vector<ZDataValue> References(unsigned first, unsigned count) {
    std::vector<ZDataValue> records;
    for (unsigned i = 0; i < count; ++i)
        records.push_back(Ref(double(first + i)));
    return records;
}

// Follows the same rule as Reader(), 10 times the index, so References() and this function with
// equal arguments give records and their resolved numbers.
std::vector<double> Numbers(unsigned first, unsigned count) {
    std::vector<double> numbers;
    for (unsigned i = 0; i < count; ++i)
        numbers.push_back(10.0 * (first + i));
    return numbers;
}

template <class T>
std::vector<T> Concat(std::initializer_list<std::vector<T>> parts) {
    std::vector<T> all;
    for (const std::vector<T> &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST_F(ZReferenceCacheTest, ReferencesResolveOrStayEmpty) {
    // This is 2^32, one more than a 32-bit index can hold. Cut to 32 bits it would become 0 and
    // resolve to the first row.
    const double huge = 4294967296.0;
    struct Case {
        const char *name;
        unsigned readerSize;
        std::vector<ZDataValue> records;
        // May be shorter than records: unresolved references are dropped at the end but read as
        // empty in the middle. A reader of 11 rows has row 10 but not row 11, so three records
        // give two values.
        std::vector<double> expected;
    };
    // In the case with runs around a value, the second run names rows 300 to 399 but the reader
    // ends at 349, so 50 of its 100 references remain.
    const Case cases[] = {
        {"values and references", 20, {ZDataValue(7.5), Ref(10), Ref(11)}, {7.5, 100, 110}},
        {"a short reader trims trailing references", 11, {ZDataValue(7.5), Ref(10), Ref(11)}, {7.5, 100}},
        {"any order", 20, {Ref(12), Ref(3), ZDataValue(1.0), Ref(19), Ref(0)}, {120, 30, 1.0, 190, 0}},
        {"unresolvable inside", 5, {Ref(2), Ref(50), Ref(4)}, {20, kEmpty, 40}},
        {"numbers that name no index", 5,
         {Ref(-1), Ref(std::nan("")), Ref(huge), Ref(std::numeric_limits<double>::infinity()), Ref(1)},
         {kEmpty, kEmpty, kEmpty, kEmpty, 10}},
        {"0 and 10^8", 5, {Ref(0), Ref(1e8), Ref(1)}, {0, kEmpty, 10}},
        // Long runs of consecutive references, as rows aligned one to one give.
        {"a long run over several read steps", 6000, References(100, 5000), Numbers(100, 5000)},
        {"a long run past a short reader", 150, References(50, 200), Numbers(50, 100)},
        {"long runs around a value", 350, Concat<ZDataValue>({References(0, 100), {ZDataValue(7.5)}, References(300, 100)}),
         Concat<double>({Numbers(0, 100), {7.5}, Numbers(300, 50)})},
        {"long runs around a hole", 1000, Concat<ZDataValue>({References(0, 100), {Ref(5000)}, References(100, 100)}),
         Concat<double>({Numbers(0, 100), {kEmpty}, Numbers(100, 100)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = Reader(c.readerSize);
        ZReferenceCache cache(reader.get());
        // The size asked for is no limit: the longest case appends 5,000 records.
        ASSERT_TRUE(cache.Initialize(16));
        for (const ZDataValue &record : c.records)
            ASSERT_EQ(cache.AddData(record), NoError);
        EXPECT_TRUE(NumbersAre(Read(cache), c.expected));
        // One value at a time gives the same, but for trimming.
        for (size_t i = 0; i < c.expected.size(); ++i) {
            // A new value for each index, so that an unresolved reference cannot show the number
            // read before it.
            ZDataValue value;
            cache.GetDataAtIndex(unsigned(i), value);
            EXPECT_TRUE(NumbersAre({value.IsEmpty() ? kEmpty : value.GetNumber()}, {c.expected[i]})) << i;
        }
        // Long runs have to be split: no single request to the reader may exceed the read step,
        // however many consecutive rows are named.
        EXPECT_LE(reader->mLargest, ZReferenceCache::sReadStep);
    }
}

TEST_F(ZReferenceCacheTest, QueriesAndEdits) {
    auto reader = Reader(10);
    ZReferenceCache cache(reader.get());
    ASSERT_TRUE(cache.Initialize(16));
    // Records 1 and 3 refer to rows 4 and 6; the other three hold numbers.
    ASSERT_EQ(cache.AddDataRange({ZDataValue(1.0), Ref(4), ZDataValue(2.0), Ref(6), ZDataValue(3.0)}), NoError);
    EXPECT_EQ(cache.GetStorageType(), 6);
    EXPECT_EQ(cache.Clone(), nullptr);
    // The second argument is the search direction from a record that is no reference: true looks
    // forward, false back. From record 2 this gives row 6 or row 4, and -1 means that no reference
    // lies that way.
    EXPECT_EQ(cache.GetReferenceIndexAtIndex(0, true), 4);
    EXPECT_EQ(cache.GetReferenceIndexAtIndex(2, true), 6);
    EXPECT_EQ(cache.GetReferenceIndexAtIndex(4, true), -1);
    EXPECT_EQ(cache.GetReferenceIndexAtIndex(2, false), 4);
    // Searching back from an index past the end finds the last reference, while searching forward
    // finds nothing.
    EXPECT_EQ(cache.GetReferenceIndexAtIndex(99, false), 6);
    EXPECT_EQ(cache.GetReferenceIndexAtIndex(99, true), -1);
    // The opposite lookup: row 6 of the reader is named by record 3, and row 5 by none.
    EXPECT_EQ(cache.GetIndexOfValidReference(ZDataValue(6.0)), 3);
    EXPECT_EQ(cache.GetIndexOfValidReference(ZDataValue(5.0)), -1);
    // Both bounds are inclusive, so the reference to row 4 and the number 2.0 go. The reference to
    // row 6 moves to index 1 and still resolves to 60.
    EXPECT_EQ(cache.DeleteDataRange(1, 2), NoError);
    EXPECT_TRUE(NumbersAre(Read(cache), {1.0, 60, 3.0}));
    EXPECT_EQ(cache.DeleteDataRange(5, 6), InvalidIndex);
    EXPECT_EQ(cache.GetNonPreviewDataSize(), 3u);

    // Without a reader the reference cannot be resolved: reading it is an error, and it does not
    // add to the count.
    ZReferenceCache orphan(nullptr);
    ASSERT_TRUE(orphan.Initialize(4));
    orphan.AddData(Ref(1));
    ZDataValue value;
    EXPECT_EQ(orphan.GetDataAtIndex(0, value), UnitializedStorage);
    EXPECT_EQ(orphan.GetNonPreviewDataSize(), 0u);
}
