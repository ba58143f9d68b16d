/*
 * Exercises a storage whose value at index i is i itself, so that its contents follow from a count
 * alone. The first test reads values and maps values back to indexes, the second sends it the
 * edits of an ordinary storage and checks the resulting count or error, and the third passes the
 * count through an XML element. Within the second test each step starts from the count the step
 * before it left.
 */
#include "data/storage/ZIndexCache.h"

#include "data/storage/StorageTestSupport.h"

#include <QDomDocument>

using namespace ZData::DataError;

TEST(ZIndexCache, ValuesAreTheirIndexes) {
    ZIndexCache cache;
    // Five sevens go in and 0 to 4 come out: an append contributes its length, not its numbers.
    ASSERT_EQ(cache.AddDataRange(Numbers({7, 7, 7, 7, 7})), NoError);
    EXPECT_TRUE(HasNumbers(cache, {0, 1, 2, 3, 4}));
    struct Case {
        ZDataValue value;
        // ofData is limited to the stored count, ofAnyData is not: with five values, 7 gives kNone
        // for the first and 7 for the second.
        unsigned ofData, ofAnyData;
    };
    const Case cases[] = {{Number(3.0), 3, 3},         {Number(3.5), kNone, kNone},
                          {Number(7.0), kNone, 7},     {Number(-1.0), kNone, kNone},
                          {ZDataValue(), kNone, 0},    {Imaginary(2), kNone, kNone},
                          {Number(1e20), kNone, kNone}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value.GetNumber() << " kind " << c.value.GetKind());
        EXPECT_EQ(cache.GetIndexOfData(c.value), c.ofData);
        EXPECT_EQ(cache.GetIndexOfAnyData(c.value), c.ofAnyData);
    }
    // The second argument picks the side between two indexes: 2.5 gives 3 with true and 2 with
    // false. Rounding 4.5 up would give 5, past the last stored index 4, so that call finds none.
    EXPECT_EQ(cache.GetNearestIndexOfAnyData(Number(2.5), true, false), 3u);
    EXPECT_EQ(cache.GetNearestIndexOfAnyData(Number(2.5), false, false), 2u);
    EXPECT_EQ(cache.GetNearestIndexOfAnyData(Number(4.5), true, true), kNone);
    EXPECT_EQ(cache.GetNearestIndexOfAnyData(Imaginary(9), true, true), 0u);
    EXPECT_EQ(cache.GetNearestIndexOfAnyData(Number(1e30), false, false), kNone);
}

TEST(ZIndexCache, EditsChangeOnlyTheCount) {
    ZIndexCache cache;
    // An end value of 9 means the indexes 0 to 9, hence ten values.
    ASSERT_EQ(cache.SetIntervalEndValue(Number(9.0), false), NoError);
    EXPECT_EQ(cache.GetDataSize(), 10u);
    EXPECT_EQ(cache.SetIntervalEndValue(Number(9.5), false), InvalidValue);
    EXPECT_EQ(cache.SetIntervalEndValue(Imaginary(9), false), InvalidValue);
    EXPECT_EQ(cache.SetIntervalEndValue(Number(1e12), false), InvalidValue);

    const double pairs[] = {0.1, 5, 0.2, 6};
    // The four doubles count as two values, and 10 + 2 = 12 also shows that the three refused end
    // values left the count alone.
    ASSERT_EQ(cache.AddRawDataRange(pairs, pairs + 4, 2, 2, 0), NoError);
    EXPECT_EQ(cache.GetDataSize(), 12u);
    EXPECT_EQ(cache.InsertDataAtIndex(20, Number(1.5)), InvalidValue);
    // Inserting past the end extends the count to take in index 20, which makes 21 values.
    ASSERT_EQ(cache.InsertDataAtIndex(20, Number(1)), NoError);
    EXPECT_EQ(cache.GetDataSize(), 21u);
    EXPECT_EQ(cache.ModifyDataAtIndex(20, Number(2)), NoError);
    EXPECT_EQ(cache.ModifyDataAtIndex(21, Number(2)), InvalidIndex);
    // The range is cut at the last index 20, so three of 21 values go. Repeating the call fails
    // because 18 is then past the end.
    ASSERT_EQ(cache.DeleteDataRange(18, 100), NoError);
    EXPECT_EQ(cache.GetDataSize(), 18u);
    EXPECT_EQ(cache.DeleteDataRange(18, 100), InvalidIndex);
    QVector<IncludeExcludeRecoveryRec> recovery;
    EXPECT_EQ(cache.ExcludeDataRange(0, 1, recovery), InvalidOperation);
}

TEST(ZIndexCache, OpenReadsEitherCountAttribute) {
    struct Case {
        const char *name;
        const char *value;
        unsigned count;
    };
    const Case cases[] = {{"CacheDataCount", "12", 12},
                          {"DataCacheDataSize", "7", 7},
                          {"Other", "7", 0},
                          {"CacheDataCount", "-3", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("e"));
        element.setAttribute(QString::fromLatin1(c.name), QString::fromLatin1(c.value));
        ZIndexCache cache;
        // The preset count shows that opening replaces it: an unknown name or a negative number
        // leaves 0, not 3.
        cache.SetDataSize(3);
        cache.Open(element);
        EXPECT_EQ(cache.GetDataSize(), c.count);
    }
    ZIndexCache saved;
    saved.SetDataSize(4);
    QDomDocument document;
    QDomElement element = SavedElement(document, saved);
    EXPECT_EQ(element.attribute(QStringLiteral("CacheDataCount")), QStringLiteral("4"));
}
