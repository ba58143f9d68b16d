/*
 * Exercises a storage that works out each value as start + index * interval, so what it has to
 * hold is a start, an interval, a count and the attributes set on single indexes. The first value
 * added sets the start and later ones only raise the count. The tests cover lookups in both
 * directions, edits that must leave an unbroken grid, preview and exclusion marks that must follow
 * their values when indexes shift, conversion to ZDataCache, and saving and reopening. Steps
 * within a test build on each other, so their order matters.
 */
#include "data/storage/ZIntervalCache.h"

#include "data/storage/StorageTestSupport.h"
#include "data/storage/ZDataCache.h"

#include <QDomDocument>

#include <limits>

using namespace ZData::DataError;

// Start 2.0, interval 0.5, four values: 2.0, 2.5, 3.0, 3.5.
class ZIntervalCacheTest : public StagingFolderTest {
protected:
    // GoogleTest builds a new fixture for each test, so changes made to mCache do not reach the
    // next one.
    void SetUp() override {
        StagingFolderTest::SetUp();
        // None of 2.7, 9.0 and -1.0 is the value next due, yet all are accepted and read back as
        // 2.5, 3.0 and 3.5.
        for (double time : {2.0, 2.7, 9.0, -1.0}) // only the first fixes the grid
            ASSERT_EQ(mCache.AddData(Number(time)), NoError);
    }

    ZIntervalCache mCache{0.5};
};

TEST_F(ZIntervalCacheTest, ValuesLieOnTheGrid) {
    EXPECT_TRUE(HasNumbers(mCache, {2.0, 2.5, 3.0, 3.5}));
    unsigned count = 10;
    QVector<ZDataValue> values;
    // count is input and output: ten values are asked for from index 2, two exist, and 2 comes
    // back.
    ASSERT_EQ(mCache.GetDataRangeAtIndex(2, count, values), NoError);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(values[1].GetNumber(), 3.5);
    ZDataValue value;
    EXPECT_EQ(mCache.GetDataAtIndex(4, value), InvalidIndex);
    EXPECT_EQ(mCache.GetOffsetValue(), 2.0);
}

TEST_F(ZIntervalCacheTest, IndexQueries) {
    struct Case {
        double value;
        // 5.0 is step (5 - 2) / 0.5 = 6, beyond the four stored values, so only ofAnyData has an
        // index for it. 1.0 lies before the start and has none in either column, and 2.5 - 1e-10
        // is close enough to count as 2.5.
        unsigned ofData, ofAnyData;
    };
    const Case cases[] = {
        {3.0, 2, 2}, {3.2, kNone, kNone}, {5.0, kNone, 6}, {2.5 - 1e-10, 1, 1}, {1.0, kNone, kNone}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(mCache.GetIndexOfData(Number(c.value)), c.ofData);
        EXPECT_EQ(mCache.GetIndexOfAnyData(Number(c.value)), c.ofAnyData);
    }
    EXPECT_EQ(mCache.GetNearestIndexOfAnyData(Number(2.7), true, false), 2u);
    EXPECT_EQ(mCache.GetNearestIndexOfAnyData(Number(2.7), false, false), 1u);
    EXPECT_EQ(mCache.GetNearestIndexOfAnyData(Number(3.5), true, true), 3u);
    // Rounded up, 3.6 would be index 4, one past the last stored index, while 3.5 sits on index 3
    // itself.
    EXPECT_EQ(mCache.GetNearestIndexOfAnyData(Number(3.6), true, true), kNone);

    // found tells whether the value lies within the stored span, not whether it has an index: 2.25
    // falls between two values and gives kNone with found true. Outside the span found is false
    // and the index is the nearer end position, 0 for 1.0 and 4 for 4.5.
    bool found = true;
    EXPECT_EQ(mCache.FindIndexForValue(Number(2.25), found), kNone);
    EXPECT_TRUE(found);
    EXPECT_EQ(mCache.FindIndexForValue(Number(4.5), found), 4u);
    EXPECT_FALSE(found);
    EXPECT_EQ(mCache.FindIndexForValue(Number(3.0), found), 2u);
    EXPECT_TRUE(found);
    EXPECT_EQ(mCache.FindIndexForValue(Number(1.0), found), 0u);
    EXPECT_FALSE(found);
}

TEST_F(ZIntervalCacheTest, EndValueAsPreviewMarksTheNewIndexes) {
    // 4.0 is step (4 - 2) / 0.5 = 4, so index 4 is added and the count becomes 5. Passing true
    // marks it as preview, which keeps the non-preview count at 4.
    ASSERT_EQ(mCache.SetIntervalEndValue(Number(4.0), true), NoError);
    EXPECT_EQ(mCache.GetDataSize(), 5u);
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 4u);
    EXPECT_EQ(ReadFlags(mCache)[4], kPreview | 1u);

    ASSERT_EQ(mCache.SetIntervalEndValue(Number(3.0), false), NoError); // shrinking drops their marks
    EXPECT_EQ(mCache.GetDataSize(), 3u);
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 3u);
    // Index 4 comes back as an ordinary value; a preview mark left over from before the shrink
    // would show in its flags.
    ASSERT_EQ(mCache.SetIntervalEndValue(Number(4.0), false), NoError);
    EXPECT_EQ(ReadFlags(mCache)[4], 1u);

    // An end before the start, one whose step number no index can hold, and NaN are refused. The
    // count of 5 afterwards shows that a refused call changes nothing.
    EXPECT_EQ(mCache.SetIntervalEndValue(Number(1.0), false), InvalidValue);
    EXPECT_EQ(mCache.SetIntervalEndValue(Number(1e300), true), InvalidValue);
    EXPECT_EQ(mCache.SetIntervalEndValue(Number(std::numeric_limits<double>::quiet_NaN()), true),
              InvalidValue);
    EXPECT_EQ(mCache.GetDataSize(), 5u);
}

TEST_F(ZIntervalCacheTest, PreviewValuesAreKeptOrDeletedAtTheEnd) {
    ASSERT_EQ(mCache.SetIntervalEndValue(Number(4.5), true), NoError);
    // Cloned before the deletion, so that both ways of ending a preview start from the same six
    // values, of which indexes 4 and 5 are previews.
    std::unique_ptr<IDataStorage> kept = mCache.Clone();
    unsigned first = 0;
    unsigned last = 0;
    // first and last are filled in with the affected indexes, both inclusive.
    mCache.DeleteAllPreviewData(first, last);
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(last, 5u);
    EXPECT_EQ(mCache.GetDataSize(), 4u);
    kept->ConvertAllPreviewDataToKeptData(first, last);
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(last, 5u);
    EXPECT_EQ(kept->GetDataSize(), 6u);
    EXPECT_EQ(kept->GetNonPreviewDataSize(), 6u);
}

TEST_F(ZIntervalCacheTest, DeletionsOnlyAtTheEnds) {
    // Without 2.5 and 3.0 the values 2.0 and 3.5 would remain, which no start with an interval of
    // 0.5 can describe. Only a deletion that touches an end keeps the grid whole.
    EXPECT_EQ(mCache.DeleteDataRange(1, 2), InvalidOperation);
    EXPECT_EQ(mCache.DeleteDataRange(2, 1), InvalidIndex);
    EXPECT_EQ(mCache.DeleteDataRange(4, 4), InvalidIndex);
    EXPECT_TRUE(HasNumbers(mCache, {2.0, 2.5, 3.0, 3.5}));
    {
        std::unique_ptr<IDataStorage> copy = mCache.Clone();
        // The cast is unchecked and relies on Clone returning the same type as its source.
        auto &cache = static_cast<ZIntervalCache &>(*copy);
        // Deleting from the front moves the start, here to 3.0, so the remaining values keep their
        // numbers.
        ASSERT_EQ(cache.DeleteDataRange(0, 1), NoError);
        EXPECT_TRUE(HasNumbers(cache, {3.0, 3.5}));
        ASSERT_EQ(cache.DeleteDataRange(1, 9), NoError);
        EXPECT_TRUE(HasNumbers(cache, {3.0}));
        // With the last value gone the start is emptied as well.
        ASSERT_EQ(cache.DeleteDataAtIndex(0), NoError);
        EXPECT_TRUE(cache.GetStartValue().IsEmpty());
    }
    QVector<IncludeExcludeRecoveryRec> recovery;
    // The mark is set on index 2, the value 3.0. Deleting index 0 shifts it to index 1, where 3.0
    // now is.
    ASSERT_EQ(mCache.ExcludeDataRange(2, 1, recovery), NoError);
    ASSERT_EQ(mCache.DeleteDataAtIndex(0), NoError);
    EXPECT_TRUE(HasNumbers(mCache, {2.5, 3.0, 3.5}));
    EXPECT_EQ(ReadFlags(mCache), (std::vector<unsigned>{1u, kExcluded | 1u, 1u}));
}

TEST_F(ZIntervalCacheTest, ExclusionKeepsToTheStoredCount) {
    QVector<IncludeExcludeRecoveryRec> recovery;
    // The second argument is a count. 100 values from index 1 are cut to the indexes 1 to 3, which
    // the record gives as its last two numbers.
    ASSERT_EQ(mCache.ExcludeDataRange(1, 100, recovery), NoError);
    EXPECT_EQ(Records(recovery), (std::vector<IncludeExcludeRecoveryRec>{{1, 1, 3}}));
    EXPECT_EQ(mCache.ExcludeDataRange(4, 1, recovery), InvalidIndex);
    // A count of zero is refused just like a first index past the end.
    EXPECT_EQ(mCache.ExcludeDataRange(0, 0, recovery), InvalidIndex);
    EXPECT_TRUE(mCache.HasExcludedData());
    EXPECT_FALSE(mCache.HasNonExcludedDataInRange(1, 3));
    recovery.clear();
    // Indexes 0 and 1 are asked for, but only 1 was excluded, so the record names index 1 alone.
    // Indexes 2 and 3 keep their marks, which makes two exceptions.
    ASSERT_EQ(mCache.IncludeDataRange(0, 2, recovery), NoError);
    EXPECT_EQ(Records(recovery), (std::vector<IncludeExcludeRecoveryRec>{{2, 1, 1}}));
    EXPECT_EQ(mCache.GetAttributeExceptions().GetEntryCount(), 2);
}

TEST_F(ZIntervalCacheTest, InsertAndModifyKeepTheGridAndMoveAttributes) {
    QVector<IncludeExcludeRecoveryRec> recovery;
    ASSERT_EQ(mCache.ExcludeDataRange(1, 1, recovery), NoError);
    // A value inserted at index 0 becomes the new start: five values now run from 1.0 to 3.0
    // instead of ending at 3.5. The mark on index 1 moves up to 2, and the new value brings its
    // own mark to index 0.
    ASSERT_EQ(mCache.InsertDataAtIndex(0, Number(1.0, kExcluded)), NoError);
    EXPECT_TRUE(HasNumbers(mCache, {1.0, 1.5, 2.0, 2.5, 3.0}));
    EXPECT_EQ(ReadFlags(mCache), (std::vector<unsigned>{kExcluded | 1u, 1u, kExcluded | 1u, 1u, 1u}));
    // The number 99 is ignored, but the flags of the new value replace the old ones, which ends
    // the exclusion.
    ASSERT_EQ(mCache.ModifyDataAtIndex(2, Number(99)), NoError); // attributes only, off index 0
    EXPECT_EQ(ReadFlags(mCache)[2], 1u);
    EXPECT_EQ(mCache.ModifyDataAtIndex(5, Number(1)), InvalidIndex);
    // Three values from index 4 reach index 6, so the count grows from five to seven.
    ASSERT_EQ(mCache.ModifyDataRangeAtIndex(4, Numbers({0, 0, 0})), NoError);
    EXPECT_EQ(mCache.GetDataSize(), 7u);
}

TEST_F(ZIntervalCacheTest, OffsetMovesTheStart) {
    mCache.OffsetValues(10);
    EXPECT_TRUE(HasNumbers(mCache, {10, 10.5, 11, 11.5}));
    ZIntervalCache empty(1.0);
    // An empty storage has no start to move, so its offset stays 0.
    empty.OffsetValues(10);
    EXPECT_EQ(empty.GetOffsetValue(), 0.0);
}

TEST_F(ZIntervalCacheTest, ConvertsToANumericCacheWithTheAttributes) {
    // One preview and one excluded value give the conversion attributes of both kinds to carry
    // over.
    ASSERT_EQ(mCache.SetIntervalEndValue(Number(4.0), true), NoError);
    QVector<IncludeExcludeRecoveryRec> recovery;
    ASSERT_EQ(mCache.ExcludeDataRange(0, 1, recovery), NoError);
    std::unique_ptr<ZDataCache> cache = mCache.ToDataCache();
    ASSERT_TRUE(cache);
    EXPECT_TRUE(HasNumbers(*cache, {2.0, 2.5, 3.0, 3.5, 4.0}));
    EXPECT_EQ(ReadFlags(*cache), ReadFlags(mCache));
    EXPECT_EQ(cache->GetNonPreviewDataSize(), 4u);
    EXPECT_EQ(cache->GetEpsilon(), mCache.GetEpsilon());
    EXPECT_FALSE(cache->GetKeepTrailingEmptyValues());
}

TEST_F(ZIntervalCacheTest, SaveAndOpenKeepGridCountAndAttributes) {
    ASSERT_EQ(mCache.SetIntervalEndValue(Number(4.0), true), NoError);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("IndependentStorageElement"));
    mCache.Save(element);
    // The saved count includes the preview value: five, although four are non-preview.
    EXPECT_EQ(element.attribute(QStringLiteral("CacheDataCount")), QStringLiteral("5"));
    EXPECT_EQ(element.attribute(QStringLiteral("CacheNumSigDigits")), QStringLiteral("1"));
    EXPECT_FALSE(element.firstChildElement(QStringLiteral("AttributeExceptionList")).isNull());

    ZIntervalCache opened;
    opened.Open(element);
    EXPECT_TRUE(HasNumbers(opened, {2.0, 2.5, 3.0, 3.5, 4.0}));
    EXPECT_EQ(ReadFlags(opened), ReadFlags(mCache));
    EXPECT_EQ(opened.GetNonPreviewDataSize(), 4u);
    EXPECT_EQ(opened.GetEpsilon(), 1e-9);
    EXPECT_EQ(opened.GetInterval(), 0.5);
}

// Without a usable interval there is no grid: such a storage holds no values and answers no index.
TEST_F(ZIntervalCacheTest, UnusableIntervalsAreRefused) {
    // No grid comes from these: a step of zero repeats the start, and NaN or infinity spoils the
    // values computed with it.
    const double intervals[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity()};
    for (double interval : intervals) {
        SCOPED_TRACE(interval);
        ZIntervalCache cache(interval);
        EXPECT_EQ(cache.AddData(Number(1)), InvalidValue);
        EXPECT_EQ(cache.SetIntervalEndValue(Number(5), false), InvalidValue);
        EXPECT_EQ(cache.GetDataSize(), 0u);
        EXPECT_EQ(cache.GetIndexOfAnyData(Number(1)), kNone);
        // A refused interval leaves the four values in place, while the accepted 0.25 at the end
        // of this test empties the storage.
        EXPECT_FALSE(mCache.SetInterval(interval));
        EXPECT_EQ(mCache.GetDataSize(), 4u);

        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("e"));
        // With an unusable interval even a large saved count must not be taken over.
        element.setAttribute(QStringLiteral("CacheDataCount"), QStringLiteral("4000000000"));
        element.setAttribute(QStringLiteral("IntervalCacheInterval"), interval);
        ZIntervalCache opened;
        opened.Open(element);
        EXPECT_EQ(opened.GetDataSize(), 0u);
    }
    ASSERT_TRUE(mCache.SetInterval(0.25));
    EXPECT_EQ(mCache.GetDataSize(), 0u);
    EXPECT_EQ(mCache.GetNumberOfSignificantDigits(), 2);
}

// Opening gives what was read before saving: a first value that is empty but carries a number
// starts the grid at 0, as it reads; a start that is not finite carries no grid and is refused.
TEST_F(ZIntervalCacheTest, TheStartSurvivesSavingAsItReads) {
    ZDataValue emptyWithNumber(7.0);
    // Clearing the flags makes the value empty while 7.0 stays in it. If saving wrote that number,
    // the grid would start at 7 after opening.
    emptyWithNumber.SetFlags(0);
    ZIntervalCache cache(1.0);
    ASSERT_EQ(cache.AddData(emptyWithNumber), NoError);
    ASSERT_EQ(cache.AddData(Number(8.0)), NoError);
    EXPECT_TRUE(HasNumbers(cache, {0.0, 1.0}));
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("IndependentStorageElement"));
    cache.Save(element);
    ZIntervalCache opened;
    opened.Open(element);
    EXPECT_TRUE(HasNumbers(opened, {0.0, 1.0}));

    for (double start : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(start);
        // The empty storage covers the three calls that would set a start, mCache the two that
        // would move an existing one.
        ZIntervalCache refusing(1.0);
        EXPECT_EQ(refusing.AddData(Number(start)), InvalidValue);
        EXPECT_EQ(refusing.AddDataRange({Number(start), Number(1)}), InvalidValue);
        EXPECT_EQ(refusing.InsertDataAtIndex(0, Number(start)), InvalidValue);
        EXPECT_EQ(refusing.GetDataSize(), 0u);
        EXPECT_EQ(mCache.ModifyDataAtIndex(0, Number(start)), InvalidValue);
        // This call's result is not looked at, so the unchanged numbers are what shows the
        // refusal.
        mCache.OffsetValues(start);
        EXPECT_TRUE(HasNumbers(mCache, {2.0, 2.5, 3.0, 3.5}));
    }
}
