/*
 * Checks reads, searches, exclusions and offsets of a ZDataSet, above all when its rows are spread
 * over several segments. The resumed fixture builds two segments with a gap in time between them,
 * and its tests expect one continuous row index across both. Many tests fill the output variables
 * with a stale value first, so that a failed read has to overwrite them. The later tests build
 * their own sets to cover interval axes, text columns, index axes and a set without an owner.
 */
#include "data/storage/ZDataSet.h"

#include "data/storage/DataSetTestSupport.h"

using namespace ZData::DataError;

namespace {

// A resumed run: (i, 10 i) for i = 0..4, then a second segment with times 10..14.
class ZDataSetResumedTest : public DataSetTest {
protected:
    // Rows 0 to 4 lie in the first segment and rows 5 to 9 in the second, with no times between 4
    // and 10. Each value is ten times its time in both segments, which the tests below use to tell
    // rows apart. A failed ASSERT here makes GoogleTest skip the test body.
    void SetUp() override {
        DataSetTest::SetUp();
        mSet = MakeFilledSet(5);
        mSet->AddNewSegment(NumberCache(), NumberCache());
        QVector<ZDataValue> xs;
        QVector<ZDataValue> ys;
        for (int i = 10; i < 15; ++i) {
            xs.append(ZDataValue(double(i)));
            ys.append(ZDataValue(10.0 * i));
        }
        ASSERT_EQ(mSet->AppendDataRange(xs, ys), NoError);
        ASSERT_EQ(mSet->GetNumberOfSegments(), 2);
    }

    std::unique_ptr<ZDataSet> mSet;
};

} // namespace

TEST_F(ZDataSetResumedTest, RangeReadsJoinTheSegments) {
    struct Case {
        const char *name;
        unsigned first;
        unsigned count;
        ZData::DataError::Enum result;
        std::vector<double> ys;
    };
    // `count` is the number of rows asked for on the way in and the number delivered on the way
    // out. Asking for 10 from row 8 succeeds with 2, while starting at row 10, one past the last,
    // is an error with 0. The case across both takes rows 3 and 4 from the first segment and rows
    // 5 and 6 from the second.
    const Case cases[] = {
        {"nothing asked", 3, 0, NoError, {}},
        {"within the first segment", 1, 3, NoError, {10, 20, 30}},
        {"the first segment's last row", 4, 1, NoError, {40}},
        {"the second segment whole", 5, 5, NoError, {100, 110, 120, 130, 140}},
        {"across both", 3, 4, NoError, {30, 40, 100, 110}},
        {"within the second", 6, 2, NoError, {110, 120}},
        {"cut at the end", 8, 10, NoError, {130, 140}},
        {"past the end", 10, 1, InvalidIndex, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old element has to be gone after the call, also when nothing is read.
        QVector<ZDataValue> values{ZDataValue(-1.0)};
        unsigned count = c.count;
        EXPECT_EQ(mSet->GetDataRangeAtIndex(c.first, count, values), c.result);
        EXPECT_EQ(count, c.ys.size());
        std::vector<double> ys;
        for (const ZDataValue &v : values)
            ys.push_back(v.GetNumber());
        EXPECT_TRUE(NumbersAre(ys, c.ys));

        QVector<ZDataValue> xs;
        count = c.count;
        EXPECT_EQ(mSet->GetIndependentDataRangeAtIndex(c.first, count, xs), c.result);
        ASSERT_EQ(unsigned(xs.size()), c.ys.size());
        // As each value is ten times its time, the same table checks the independent column.
        for (int i = 0; i < xs.size(); ++i)
            EXPECT_EQ(xs[i].GetNumber() * 10.0, c.ys[i]);
    }
}

TEST_F(ZDataSetResumedTest, ReadsByValueAnswerInTheSetsIndexes) {
    struct Case {
        double x;
        ZData::DataError::Enum result;
        unsigned index;
        double y;
    };
    // Time 12 is the third row of the second segment, so its index is 5 + 2 = 7. A time between
    // two samples, 12.5, and one in the gap between the segments, 7, are both not found.
    const Case cases[] = {
        {3.0, NoError, 3, 30.0},           {12.0, NoError, 7, 120.0},
        {12.0 + 1e-12, NoError, 7, 120.0}, // within the storage's tolerance
        {12.5, ValueNotFound, kNone, 0.0}, {7.0, ValueNotFound, kNone, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        // 99 is no valid result, so the check for kNone proves that a failed read resets the
        // index.
        unsigned index = 99;
        ZDataValue y;
        EXPECT_EQ(mSet->GetDataByIndependentVar(ZDataValue(c.x), index, y), c.result);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(mSet->GetIndexOfIndependentData(ZDataValue(c.x)), c.index);
        if (c.result == NoError)
            EXPECT_EQ(y.GetNumber(), c.y);
        else
            EXPECT_TRUE(y.IsEmpty());
    }
}

TEST_F(ZDataSetResumedTest, NearestSearchWalksTheSegments) {
    struct Case {
        double x;
        bool above;
        bool inRange;
        unsigned index;
    };
    // Below means the last row at or before x, above the first row at or after it. In the gap, 7.0
    // gives row 4 below and row 5 above. Above the last time the answer is 10, one past the last
    // row, unless the index must be in range; then it is kNone. Before the first time there is no
    // row below, so that is kNone too.
    const Case cases[] = {
        {2.0, false, false, 2},  {2.5, false, false, 2},    {2.5, true, false, 3},
        {7.0, false, false, 4},  {7.0, true, false, 5},     {12.0, true, false, 7},
        {12.5, false, false, 7}, {12.5, true, false, 8},    {20.0, false, false, 9},
        {20.0, true, false, 10}, {20.0, true, true, kNone}, {-1.0, false, false, kNone},
        {-1.0, true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.x << (c.above ? " above" : " below") << (c.inRange ? " in range" : ""));
        EXPECT_EQ(mSet->GetIndexOfNearestIndependentValue(ZDataValue(c.x), c.above, c.inRange), c.index);
    }
}

TEST_F(ZDataSetResumedTest, ExclusionsAndRecoveryUseTheSetsIndexes) {
    ExperimentUID transaction;
    // The range includes both ends and crosses the segment border: rows 3 and 4 belong to the
    // first segment, rows 5 and 6 to the second. The same id is needed again below to undo the
    // exclusion.
    ASSERT_EQ(mSet->ExcludeDataRange(transaction, 3, 6), NoError);
    std::vector<unsigned> excluded;
    for (const Point &p : ReadPoints(*mSet))
        excluded.push_back(p.mY.HasAttributes(ZData::DataValueAttribute::Excluded) ? 1 : 0);
    EXPECT_EQ(excluded, (std::vector<unsigned>{0, 0, 0, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_TRUE(mSet->HasExcludedData());
    // Row 6 is the last excluded one, so a range starting there finds it and one starting at 7
    // does not.
    EXPECT_TRUE(mSet->HasExcludedDataInRange(6, 9));
    EXPECT_FALSE(mSet->HasExcludedDataInRange(7, 9));
    EXPECT_FALSE(mSet->HasNonExcludedDataInRange(3, 6));
    EXPECT_TRUE(mSet->HasNonExcludedDataInRange(2, 3));

    ASSERT_EQ(mSet->ReverseIncludeExcludeTransaction(transaction), NoError);
    EXPECT_FALSE(mSet->HasExcludedData());
    EXPECT_FALSE(mSet->HasTransaction());
}

TEST_F(ZDataSetResumedTest, RegularityAndOrderLookAtEverySegment) {
    EXPECT_TRUE(mSet->IsDependentDataSortedAscending());
    EXPECT_FALSE(mSet->IndependentDataHasRegularInterval());
    // A set without a regular interval reports 0, so callers have to check for that before
    // dividing by it.
    EXPECT_EQ(mSet->GetIndependentDataInterval(), 0.0);
    // A second segment that starts below the first one's end breaks the order.
    mSet->AddNewSegment(NumberCache(), NumberCache());
    QVector<ZDataValue> xs{ZDataValue(20.0)};
    // The value 5 is below 140, the last value of the segment before, while the times still rise.
    QVector<ZDataValue> ys{ZDataValue(5.0)};
    ASSERT_EQ(mSet->AppendDataRange(xs, ys), NoError);
    EXPECT_FALSE(mSet->IsDependentDataSortedAscending());
    // Returns the last row whose time is not above the given one: 12.5 leads to time 12 at row 7.
    EXPECT_EQ(mSet->GetMaxIndexOfAnyTime(ZDataValue(12.5)), 7u);
}

TEST_F(DataSetTest, IntervalAxesAreRegularAcrossSegmentsOfOneInterval) {
    ZDataSet set(ExperimentUID(), 1u, kGroup, false, kTime, std::make_unique<ZIntervalCache>(0.5),
                 NumberCache(), &mContainer);
    QVector<ZDataValue> xs{ZDataValue(0.0), ZDataValue(0.5), ZDataValue(1.0), ZDataValue(1.5)};
    QVector<ZDataValue> ys{ZDataValue(1.0), ZDataValue(2.0), ZDataValue(3.0), ZDataValue(4.0)};
    ASSERT_EQ(set.AppendDataRange(xs, ys), NoError);
    EXPECT_TRUE(set.IndependentDataHasRegularInterval());
    EXPECT_EQ(set.GetIndependentDataInterval(), 0.5);
    // The values 1 to 4 are evenly spaced as well, yet the column does not count as regular: the
    // even spacing of the stored numbers is not enough.
    EXPECT_FALSE(set.DependentDataHasRegularInterval());

    // On a regular axis the index of a time is computed.
    unsigned index = kNone;
    ZDataValue y;
    // Time 1.0 divided by the interval 0.5 gives row 2. The search further down rounds downwards,
    // so 1.2 also gives row 2, and a time before the first row gives kNone.
    EXPECT_EQ(set.GetDataByIndependentVar(ZDataValue(1.0), index, y), NoError);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(y.GetNumber(), 3.0);
    EXPECT_EQ(set.GetDataByIndependentVar(ZDataValue(5.0), index, y), ValueNotFound);
    EXPECT_EQ(set.GetMaxIndexOfAnyTime(ZDataValue(1.2)), 2u);
    EXPECT_EQ(set.GetMaxIndexOfAnyTime(ZDataValue(-0.1)), kNone);

    // The dependent storage comes first here, the reverse of the constructor, which takes the
    // independent one first.
    set.AddNewSegment(NumberCache(), std::make_unique<ZIntervalCache>(0.5));
    QVector<ZDataValue> later{ZDataValue(10.0)};
    QVector<ZDataValue> laterYs{ZDataValue(9.0)};
    ASSERT_EQ(set.AppendDataRange(later, laterYs), NoError);
    // The jump from 1.5 to 10 does not matter; what has to agree is the interval of the segments.
    EXPECT_TRUE(set.IndependentDataHasRegularInterval());
    EXPECT_EQ(set.GetDataByIndependentVar(ZDataValue(10.0), index, y), NoError);
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(y.GetNumber(), 9.0);
    // Several segments: the index of a time is searched, not computed from the first one.
    EXPECT_EQ(set.GetMaxIndexOfAnyTime(ZDataValue(10.2)), 4u);

    // A different interval makes the axis irregular at once, even though this segment has no rows
    // yet.
    set.AddNewSegment(NumberCache(), std::make_unique<ZIntervalCache>(0.25));
    EXPECT_FALSE(set.IndependentDataHasRegularInterval());
    EXPECT_EQ(set.GetIndependentDataInterval(), 0.0);
}

TEST_F(DataSetTest, SingleValueReads) {
    std::unique_ptr<ZDataSet> set = MakeSet();
    ZDataValue value(7.0);
    // An empty set has no last row, which is an index error, while a missing preview value is
    // reported as not found. The 7.0 put in before must be cleared.
    EXPECT_EQ(set->GetCurrentDataValue(value), InvalidIndex);
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(set->GetCurrentPreviewDataValue(value), ValueNotFound);
    Fill(*set, 0, 4);
    EXPECT_EQ(set->GetCurrentDataValue(value), NoError);
    EXPECT_EQ(value.GetNumber(), 30.0);
    // The four rows end at index 3, so 4 is the first invalid index.
    EXPECT_EQ(set->GetDataAtIndex(4, value), InvalidIndex);
    EXPECT_EQ(set->GetIndependentValueAtIndex(ZDataSet::sNoIndex, value), InvalidIndex);
    ZDataValue y;
    EXPECT_EQ(set->EvaluateAt(ZDataValue(1.0), y), InvalidOperation);
    EXPECT_EQ(set->GetMaxIndexOfAnyTime(ZDataValue(2.5)), 2u);
    EXPECT_EQ(set->GetMaxIndexOfAnyTime(ZDataValue(3.0)), 3u);
    EXPECT_EQ(set->GetMaxIndexOfAnyTime(ZDataValue(-3.0)), kNone);

    // Absolute time undoes the time-zero offset.
    set->SetTimeZeroOffset(2.0);
    EXPECT_EQ(set->GetAbsoluteDataTime(1, value), NoError);
    // Row 1 is stored at time 1, and the offset 2 is added to it.
    EXPECT_EQ(value.GetNumber(), 3.0);
    std::unique_ptr<ZDataSet> indexed = MakeSet(ZData::IndependentVariableType::Index);
    Fill(*indexed, 0, 2);
    // An index axis carries no times, so absolute time is refused and a search by time finds
    // nothing.
    EXPECT_EQ(indexed->GetAbsoluteDataTime(1, value), InvalidOperation);
    EXPECT_EQ(indexed->GetMaxIndexOfAnyTime(ZDataValue(1.0)), kNone);
}

TEST_F(DataSetTest, TextReads) {
    // The set formats numbers with its container's formatter, so the two decimals set here show up
    // in the texts below.
    mContainer.mFormatter.SetFixedPrecision(2);
    mContainer.mFormatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    std::unique_ptr<ZDataSet> set = MakeFilledSet(3);
    ZStringValue text;
    ASSERT_EQ(set->GetDataAtIndex(1, text), NoError);
    EXPECT_EQ(text.GetString(), QStringLiteral("10.00"));
    unsigned index = kNone;
    ASSERT_EQ(set->GetDataByIndependentVar(ZDataValue(2.0), index, text), NoError);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(text.GetString(), QStringLiteral("20.00"));
    EXPECT_EQ(set->GetDataByIndependentVar(ZDataValue(2.5), index, text), ValueNotFound);
    EXPECT_TRUE(text.IsEmpty());

    // Without an owner there is no format: the text stays empty.
    ZDataSet orphan(ExperimentUID(), 1u, kGroup, false, kTime, NumberCache(), NumberCache(), nullptr);
    Fill(orphan, 0, 2);
    // The read succeeds all the same, so the return value does not tell a caller that the text is
    // empty; the preset "x" shows that it was cleared.
    ZStringValue none(QStringLiteral("x"));
    EXPECT_EQ(orphan.GetDataAtIndex(1, none), NoError);
    EXPECT_TRUE(none.IsEmpty());

    // Text columns are read as they are.
    ZDataSet texts(ExperimentUID(), 1u, kGroup, false, ZData::IndependentVariableType::Index, NumberCache(),
                   TextCache(), &mContainer);
    ASSERT_EQ(texts.AppendDataValue(ZDataValue(0.0), ZStringValue(QStringLiteral("alpha"))), NoError);
    ASSERT_EQ(texts.AppendDataValue(ZDataValue(1.0), ZStringValue(QStringLiteral("beta"))), NoError);
    // A text column has no numeric storage type and answers -1.
    EXPECT_EQ(texts.GetDependentStorageType(), -1);
    ASSERT_EQ(texts.GetCurrentDataValue(text), NoError);
    EXPECT_EQ(text.GetString(), QStringLiteral("beta"));
    QVector<ZStringValue> all;
    // Five are asked for but only two exist, so the count comes back as 2.
    unsigned count = 5;
    ASSERT_EQ(texts.GetDataRangeAtIndex(0, count, all), NoError);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(all[0].GetString(), QStringLiteral("alpha"));
}

TEST_F(DataSetTest, OffsetsAreReportedFromTheFirstSegment) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(3);
    EXPECT_TRUE(set->CanOffsetIndependentValues());
    EXPECT_TRUE(set->CanOffsetDependentValues());
    ASSERT_EQ(set->_OffsetDependentValues(2.5, false), NoError);
    EXPECT_EQ(set->GetCurrentDependentValueOffset(), 2.5);
    // Shifting the values leaves the offset of the times alone.
    EXPECT_EQ(set->GetCurrentIndependentValueOffset(), 0.0);
    EXPECT_TRUE(set->HasOffsetTransaction());
    EXPECT_FALSE(set->HasDeletedData());

    ZDataSet indexed(ExperimentUID(), 1u, kGroup, false, ZData::IndependentVariableType::Index,
                     std::make_unique<ZIndexCache>(), NumberCache(), &mContainer);
    // Row numbers cannot be shifted: the query says so, and the call itself is refused rather than
    // ignored.
    EXPECT_FALSE(indexed.CanOffsetIndependentValues());
    EXPECT_EQ(indexed._OffsetIndependentValues(1.0, false), InvalidOperation);
}
