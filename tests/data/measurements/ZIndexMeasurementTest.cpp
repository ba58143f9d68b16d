/*
 * Checks an index measurement whose rows are computed, row i holding the number i + 1, and whose
 * length is that of the longest set associated with it. The fixture puts two followed measurements
 * with five and eight values in a repository, and the tests tie their sets to the index with
 * tokens. From there they ask for sizes, ranges and nearest indexes, and change or delete the
 * followed sets to see the index answer with the new length.
 */
#include "data/measurements/ZIndexMeasurement.h"

#include "data/bundles/ZIndexDataSetAdapter.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/IndependentTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

class ZIndexMeasurementTest : public StagingFolderTest {
protected:
    void SetUp() override {
        StagingFolderTest::SetUp();
        mRepository.AddMeasurement(mFive);
        mRepository.AddMeasurement(mEight);
        mFive.AddRun(TestId(100), 1, {1, 2, 3, 4, 5});
        mEight.AddRun(TestId(101), 1, {1, 2, 3, 4, 5, 6, 7, 8});
    }
    // The token names the set as well as its source, because the index takes its size from one set
    // and not from the whole measurement.
    static ZDataToken SetToken(const FollowedMeasurement &source, const ExperimentUID &set) {
        return ZDataToken(source.GetDataSourceID(), set, source.GetDataSourceType(), ZData::UnitType::Enum(0));
    }

    MeasurementRepository mRepository;
    FollowedMeasurement mFive{TestId(10)};
    FollowedMeasurement mEight{TestId(11)};
    // Members are destroyed in reverse order, so the index and both sources go before the
    // repository that the sources were added to.
    ZIndexMeasurement mIndex{ZData::MasterIndexSourceID};
};

} // namespace

TEST_F(ZIndexMeasurementTest, TheSizeIsTheLargestFollowedSet) {
    ZDataValue value;
    // With nothing associated there is no row 0 either, and the refused call leaves the value
    // empty.
    EXPECT_EQ(mIndex.GetDataAtIndex(0, value), ZData::DataError::InvalidIndex);
    EXPECT_TRUE(value.IsEmpty());
    mIndex.GetCurrentDataValue(value);
    // The current value is the size less one in unsigned arithmetic, so an empty index gives 0 - 1
    // = 4294967295.
    EXPECT_EQ(value.GetNumber(), 4294967295.0);

    // A constant alone makes one row.
    const ZDataToken constant(TestId(50), ExperimentUID(), ZData::DataSourceType::ExperimentalConstant,
                              ZData::UnitType::Enum(0));
    mIndex.AddAssociation(constant);
    // The same constant added twice counts once.
    mIndex.AddAssociation(constant);
    EXPECT_EQ(mIndex.GetNumberOfAssociatedConstants(), 1);
    EXPECT_EQ(mIndex.GetDataSize(), 1u);
    ASSERT_EQ(mIndex.GetDataAtIndex(0, value), ZData::DataError::NoError);
    EXPECT_EQ(value.GetNumber(), 1.0);

    mIndex.AddAssociation(SetToken(mFive, TestId(100)));
    mIndex.AddAssociation(SetToken(mEight, TestId(101)));
    EXPECT_EQ(mIndex.GetDataSize(), 8u);
    // The count goes in as the rows wanted and comes out as the rows given: ten asked from index 6
    // of eight rows leave two, holding 7 and 8.
    unsigned count = 10;
    QVector<ZDataValue> values;
    ASSERT_EQ(mIndex.GetDataRangeAtIndex(6, count, values), ZData::DataError::NoError);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(values[0].GetNumber(), 7.0);
    EXPECT_EQ(values[1].GetNumber(), 8.0);
    QVector<ZStringValue> texts;
    count = 3;
    ASSERT_EQ(mIndex.GetDataRangeAtIndex(0, count, texts), ZData::DataError::NoError);
    EXPECT_EQ(texts[2].GetString(), "3");
    count = 1;
    // A start equal to the size is already past the last row, so it is refused instead of giving
    // an empty range.
    EXPECT_EQ(mIndex.GetDataRangeAtIndex(8, count, values), ZData::DataError::InvalidIndex);
    // The current value is the size - 1, as callers expect.
    mIndex.GetCurrentDataValue(value);
    EXPECT_EQ(value.GetNumber(), 7.0);

    // A token that names no measurement and no constant changes nothing.
    mIndex.AddAssociation(ZDataToken(TestId(60), ExperimentUID(), ZData::DataSourceType::Enum(1000),
                                     ZData::UnitType::Enum(0)));
    // The two are the followed sets; the constant has its own count and is not among them.
    EXPECT_EQ(mIndex.GetNumberOfAssociations(), 2);

    // The larger source going leaves the smaller one's size.
    ZData::ZDataSourceDeletedEventArgs args(&mEight, false);
    mEight.RaiseSourceDeletedEvent(args);
    EXPECT_EQ(mIndex.GetNumberOfAssociations(), 1);
    EXPECT_EQ(mIndex.GetDataSize(), 5u);
    mIndex.RemoveAssociation(SetToken(mFive, TestId(100)));
    mIndex.RemoveAssociation(constant);
    // While the constant was still there it held the size at one row or more, so both have to go
    // before the size is zero.
    EXPECT_EQ(mIndex.GetDataSize(), 0u);
}

// x as an index: truncated, one more above, never an undefined conversion (UndefinedBehaviorSanitizer
// checks the ones out of range).
TEST_F(ZIndexMeasurementTest, NearestIndexOfAnyNumber) {
    mIndex.AddAssociation(SetToken(mFive, TestId(100)));
    mFive.GetDataSet(TestId(100))->_DeleteDataAtIndex(4, true); // four rows
    ASSERT_EQ(mIndex.GetDataSize(), 4u);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x;
        bool above, inRange;
        unsigned index;
    };
    // With four rows the valid indexes are 0 to 3. 3.7 truncates to 3, and with above it becomes
    // 4, which is given because no range check was asked for. 4.2 above becomes 5, out of range,
    // so the answer is 0xFFFFFFFF, the value for no index. Numbers that fit no unsigned index give
    // 0 without the range check and 0xFFFFFFFF with it.
    const Case cases[] = {
        {3.7, false, false, 3},          {3.7, true, false, 4},           {4.2, true, true, 0xFFFFFFFFu},
        {2.9, true, true, 3},            {-0.5, false, false, 0},         {-3.0, false, false, 0},
        {-3.0, false, true, 0xFFFFFFFFu}, {nan, false, false, 0},          {nan, true, true, 0xFFFFFFFFu},
        {inf, false, false, 0},          {-inf, true, true, 0xFFFFFFFFu}, {5e9, false, false, 0},
        {4294967294.5, true, false, 4294967295u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << (c.above ? " above" : "") << (c.inRange ? " in range" : ""));
        EXPECT_EQ(mIndex.GetIndexOfNearestIndependentValue(ZDataValue(c.x), c.above, c.inRange), c.index);
    }
    // The exact lookup does not round: 3.0 is in row 2, 2.5 is in no row, and 5.0 lies past the
    // four rows.
    EXPECT_EQ(mIndex.GetIndexOfIndependentData(ZDataValue(3.0)), 2u);
    EXPECT_EQ(mIndex.GetIndexOfIndependentData(ZDataValue(2.5)), 0xFFFFFFFFu);
    EXPECT_EQ(mIndex.GetIndexOfIndependentData(ZDataValue(5.0)), 0xFFFFFFFFu);
}

TEST_F(ZIndexMeasurementTest, AnswersAsOneComputedReadOnlySet) {
    EXPECT_EQ(mIndex.GetDataSourceType(), ZData::DataSourceType::Index);
    EXPECT_EQ(mIndex.GetIndependentMeasurementType(), ZData::IndependentMeasurementType::Index);
    EXPECT_FALSE(mIndex.IsPrimary());
    // The measurement is its own single set. The cast turns its address into that of the IDataRead
    // base, so that both sides compare the same kind of pointer.
    EXPECT_EQ(mIndex.GetData(ZData::IndexSetID), static_cast<ZData::IDataRead *>(&mIndex));
    EXPECT_EQ(mIndex.GetData(TestId(1)), nullptr);
    EXPECT_EQ(mIndex.GetDataInfo(ZData::DataParameter::DataGroup::Enum(7), 1), &mIndex);
    EXPECT_EQ(mIndex.GetDataInfo(ZData::DataParameter::DataGroup::Enum(1), 1), nullptr);
    EXPECT_EQ(mIndex.GetDataEdit(ZData::IndexSetID), nullptr);
    EXPECT_TRUE(mIndex.IsReadOnly());
    EXPECT_EQ(mIndex.GetNumberOfDataSets(ZData::DataSetFilter::All), 1u);
    // The caller owns the adapter, so the unique_ptr deletes it. The static_cast below is
    // unchecked and relies on this being a ZIndexDataSetAdapter.
    std::unique_ptr<ZDataAdapter> adapter(mIndex.GetDataSetAdapter(ZData::IndexSetID));
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(static_cast<ZIndexDataSetAdapter *>(adapter.get())->GetIndexMeasurement(), &mIndex);
    ZDataValue low, high, y;
    mIndex.GetDefaultDataRange(low, high);
    // The default range reaches 10 although the index has no rows here.
    EXPECT_EQ(high.GetNumber(), 10.0);
    unsigned index = 0;
    EXPECT_EQ(mIndex.GetDataByIndependentVar(ZDataValue(1.0), index, y), ZData::DataError::UndefinedResult);
    EXPECT_EQ(mIndex.GetAbsoluteDataTime(0, y), ZData::DataError::InvalidOperation);
    EXPECT_TRUE(mIndex.IsSameSet(ZDataToken(ZData::MasterIndexSourceID, ZData::IndexSetID,
                                            ZData::DataSourceType::Index, ZData::UnitType::Enum(0))));

    // Without a set ID the index has no set to offer, and an association no longer gives it a
    // size.
    mIndex.SetDataSetID(ExperimentUID());
    EXPECT_EQ(mIndex.GetNumberOfDataSets(ZData::DataSetFilter::All), 0u);
    mIndex.AddAssociation(SetToken(mFive, TestId(100)));
    EXPECT_EQ(mIndex.GetDataSize(), 0u);
}
