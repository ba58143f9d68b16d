/*
 * Exercises a sequence computed from a begin, an end and either a number of steps or an increment.
 * Calls that would change the numbers of an ordinary storage report success and change nothing,
 * while exclusion marks are kept for each index. The tests cover lookups, increments that miss the
 * end, bounds without a usable increment, and what a clone or a reopened storage has to reproduce.
 */
#include "data/storage/ZModelRangeCache.h"

#include "data/storage/StorageTestSupport.h"

#include <QDomDocument>

#include <cmath>
#include <limits>

using namespace ZData::DataError;

TEST(ZModelRangeCache, StepsSpanBeginToEnd) {
    // The type of the third argument selects its meaning: unsigned is a number of steps, double an
    // increment. Four steps are 0.25 wide and give five values.
    ZModelRangeCache range(0.0, 1.0, 4u);
    EXPECT_TRUE(HasNumbers(range, {0, 0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(range.GetDataSize(), 5u);
    EXPECT_TRUE(range.IsSortedAscending());
    // 0.6 is 2.4 steps from the begin and gives index 2. 1.5 is step 6, past the last index 4, so
    // only the lookup without that limit answers.
    EXPECT_EQ(range.GetIndexOfData(Number(0.6)), 2u);
    EXPECT_EQ(range.GetIndexOfData(Number(1.5)), kNone);
    EXPECT_EQ(range.GetIndexOfAnyData(Number(1.5)), 6u);
    EXPECT_EQ(range.GetIndexOfAnyData(Number(-1.5)), kNone);
    EXPECT_EQ(range.GetNearestIndexOfAnyData(Number(0.3), true, false), 2u);
    EXPECT_EQ(range.GetNearestIndexOfAnyData(Number(0.25), true, false), 1u);
    // The next step above 1.2 would be index 5, which is not stored.
    EXPECT_EQ(range.GetNearestIndexOfAnyData(Number(1.2), true, true), kNone);
    ZDataValue value;
    EXPECT_EQ(range.GetDataAtIndex(5, value), InvalidIndex);
    EXPECT_FALSE(ZModelRangeCache(1.0, 0.0, 4u).IsSortedAscending());
}

TEST(ZModelRangeCache, IncrementThatDoesNotReachTheEnd) {
    // Three increments reach 0.9 and a fourth would pass 1.0, so there are three steps and four
    // values.
    ZModelRangeCache range(0.0, 1.0, 0.3);
    EXPECT_EQ(range.GetSteps(), 3u);
    EXPECT_EQ(range.GetEpsilon(), 0.01);
    ZDataValue value;
    ASSERT_EQ(range.GetDataAtIndex(3, value), NoError);
    EXPECT_DOUBLE_EQ(value.GetNumber(), 0.9); // 1 - 0.9 exceeds the epsilon
    unsigned count = 10;
    QVector<ZDataValue> values;
    // Three values are left from index 1, so the count of ten becomes 3.
    ASSERT_EQ(range.GetDataRangeAtIndex(1, count, values), NoError);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(values.last().GetNumber(), 1.0); // a range read ends with the end itself
    // Read alone, index 3 gives 0.9 again, the same as GetDataAtIndex.
    count = 1;
    ASSERT_EQ(range.GetDataRangeAtIndex(3, count, values), NoError);
    ASSERT_EQ(values.size(), 1);
    EXPECT_DOUBLE_EQ(values[0].GetNumber(), 0.9);
    EXPECT_EQ(range.GetDataRangeAtIndex(4, count, values), InvalidIndex);

    ZModelRangeCache close(0.0, 1.0, 0.25);
    ASSERT_EQ(close.GetDataAtIndex(4, value), NoError);
    EXPECT_EQ(value.GetNumber(), 1.0);
}

TEST(ZModelRangeCache, RangesGivenByTheirBounds) {
    EXPECT_TRUE(HasNumbers(ZModelRangeCache(0.0, 1.0), {0, 1}));
    // Zero steps leave one value, and it is the end, not the begin.
    EXPECT_TRUE(HasNumbers(ZModelRangeCache(2.0, 5.0, 0u), {5}));
    // No finite number of steps reaches infinity, so only the two bounds remain.
    EXPECT_TRUE(HasNumbers(ZModelRangeCache(2.0, std::numeric_limits<double>::infinity(), 0.5),
                           {2.0, std::numeric_limits<double>::infinity()}));
    EXPECT_EQ(ZModelRangeCache(0.0, 1.0).GetIndexOfData(Number(1.0)), 1u);
    EXPECT_EQ(ZModelRangeCache(0.0, 1.0).GetIndexOfData(Number(0.5)), kNone);
    // An increment against the direction of the range, or too fine to count, is no increment.
    for (double increment : {-0.5, 1e-12}) {
        SCOPED_TRACE(increment);
        // -0.5 leads away from the end, and 1e6 / 1e-12 would be 1e18 steps, far more than an
        // unsigned index can count. Both leave one step between the bounds.
        ZModelRangeCache range(0.0, 1e6, increment);
        EXPECT_EQ(range.GetSteps(), 1u);
        EXPECT_EQ(range.GetIncrement(), 0.0);
        EXPECT_EQ(range.GetEpsilon(), ZData::MaxMeasurementResolution);
    }
}

TEST(ZModelRangeCache, EditsChangeNothingButAttributes) {
    ZModelRangeCache range(0.0, 1.0, 4u);
    // NoError does not mean a change here: the numbers read after the three calls are the old
    // ones.
    EXPECT_EQ(range.AddData(Number(7)), NoError);
    EXPECT_EQ(range.DeleteDataRange(0, 3), NoError);
    EXPECT_EQ(range.ModifyDataAtIndex(0, Number(7)), NoError);
    EXPECT_TRUE(HasNumbers(range, {0, 0.25, 0.5, 0.75, 1}));

    QVector<IncludeExcludeRecoveryRec> recovery;
    ASSERT_EQ(range.ExcludeDataRange(3, 10, recovery), NoError);
    EXPECT_EQ(Records(recovery), (std::vector<IncludeExcludeRecoveryRec>{{1, 3, 4}}));
    EXPECT_EQ(range.ExcludeDataRange(5, 1, recovery), InvalidIndex);
    EXPECT_EQ(ReadFlags(range), (std::vector<unsigned>{1u, 1u, 1u, kExcluded | 1u, kExcluded | 1u}));
    EXPECT_TRUE(range.HasExcludedData());
    // Clearing drops the marks only. The values follow from the bounds, so five remain.
    range.ClearCache();
    EXPECT_FALSE(range.HasExcludedData());
    EXPECT_EQ(range.GetDataSize(), 5u);
}

TEST(ZModelRangeCache, CloneHoldsTheSameValues) {
    // With 0.3 the last step differs from the end, so a clone that lost the increment would read
    // differently.
    ZModelRangeCache range(0.0, 1.0, 0.3);
    QVector<IncludeExcludeRecoveryRec> recovery;
    ASSERT_EQ(range.ExcludeDataRange(1, 1, recovery), NoError);
    std::unique_ptr<IDataStorage> copy = range.Clone();
    EXPECT_EQ(ReadNumbers(*copy), ReadNumbers(range));
    EXPECT_EQ(ReadFlags(*copy), ReadFlags(range));
}

TEST(ZModelRangeCache, SaveAndOpen) {
    ZModelRangeCache range(1.0, 2.0, 0.25);
    QVector<IncludeExcludeRecoveryRec> recovery;
    ASSERT_EQ(range.ExcludeDataRange(2, 1, recovery), NoError);
    QDomDocument document;
    QDomElement element = SavedElement(document, range);
    ZModelRangeCache opened;
    opened.Open(element);
    EXPECT_EQ(opened.GetIncrement(), 0.25);
    EXPECT_EQ(ReadNumbers(opened), ReadNumbers(range));
    EXPECT_EQ(ReadFlags(opened), ReadFlags(range));
    EXPECT_FALSE(opened.GetEndIsLast());

    // A negative zero bound keeps its sign: the last value reads the same after opening.
    ZModelRangeCache zeroEnd(2.0, -0.0, 2u);
    QDomElement zeroElement = SavedElement(document, zeroEnd);
    ZModelRangeCache zeroOpened;
    zeroOpened.Open(zeroElement);
    ZDataValue last;
    ASSERT_EQ(zeroOpened.GetDataAtIndex(2, last), NoError);
    // -0.0 compares equal to 0.0, so only the sign bit can tell them apart.
    EXPECT_TRUE(std::signbit(ZData::RealNumber(last)));

    QDomElement defaults = document.createElement(QStringLiteral("e"));
    // A step count of 1e20 does not fit an unsigned and is dropped, leaving zero steps.
    defaults.setAttribute(QStringLiteral("ModelRangeCacheSteps"), QStringLiteral("1e20"));
    ZModelRangeCache refused;
    refused.Open(defaults);
    EXPECT_EQ(refused.GetSteps(), 0u);
    EXPECT_EQ(refused.GetEpsilon(), ZData::MaxMeasurementResolution);
}
