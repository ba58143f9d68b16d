/*
 * Checks the small helpers around expression results: resetting a result record, the defaults of a
 * dependency record, the predicates on flag words and result types, and the data group chosen from
 * two flag words. It needs no parser or repository, since every test passes literal values and
 * compares what comes back. The tables carry a type or description for each row, which a failing
 * check prints.
 */
#include "calculator/expressions/ExpressionRecords.h"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;

// Every field first gets a value different from its reset state, so one that the reset skips shows
// up.
TEST(ExpressionRecords, InitializeKeepsPointCounts) {
    ExpressionResultInfo info;
    info.behaviourFlags = 0x102;
    info.dataFlags = 0x10001;
    info.dataSpan = 5;
    // Unlike the other fields, these two must come through the reset unchanged, as 3 and 4.
    info.pointsBefore = 3;
    info.pointsAfter = 4;
    info.validity = 0;
    info.resultType = ResultType::DataSeries;
    info.value = 1.5;
    info.text = QStringLiteral("x");
    InitializeExpressionResultInfo(info);
    EXPECT_EQ(info.behaviourFlags, 0u);
    EXPECT_EQ(info.dataFlags, 0u);
    EXPECT_EQ(info.dataSpan, 0u);
    // Validity goes from 0 to 3, not to 0, so a record that was merely reset can't pass for a
    // valid result.
    EXPECT_EQ(info.validity, 3);
    EXPECT_EQ(info.resultType, ResultType::None);
    EXPECT_EQ(info.value, 0.0);
    EXPECT_TRUE(info.text.isEmpty());
    EXPECT_EQ(info.pointsBefore, 3u);
    EXPECT_EQ(info.pointsAfter, 4u);

    const ZExpressionDataDependencyInfo dependency;
    EXPECT_EQ(dependency.baseUnit, ZData::UnitType::None);
    EXPECT_EQ(dependency.dataSet, ZData::NullSetID);
    // Index 0 is a real input, so the default has to be negative.
    EXPECT_EQ(dependency.inputIndex, -1);
    EXPECT_FALSE(dependency.independent);
}

TEST(ExpressionRecords, FlagTests) {
    // Bit 0x200 in the first word is enough, and so is 0x1 in either word.
    EXPECT_TRUE(ZCalcExpressionInfoFlags::CreatesDataSource(0x200, 0));
    EXPECT_TRUE(ZCalcExpressionInfoFlags::CreatesDataSource(0, 0x1));
    EXPECT_TRUE(ZCalcExpressionInfoFlags::CreatesDataSource(0x1, 0));
    // Nonzero words alone don't count: none of these four bits makes a data source.
    EXPECT_FALSE(ZCalcExpressionInfoFlags::CreatesDataSource(0x2, 0x10000));
    EXPECT_FALSE(ZCalcExpressionInfoFlags::CreatesDataSource(0x2000, 0x100));
    EXPECT_TRUE(ZCalcExpressionInfoFlags::OwnsAnyMeasurement(0x80));
    // 0x100 is the bit right above 0x80, so this pins the upper edge of the mask; 0x1000000 does
    // the same above 0x800000.
    EXPECT_FALSE(ZCalcExpressionInfoFlags::OwnsAnyMeasurement(0x100));
    EXPECT_TRUE(ZCalcExpressionInfoFlags::UsesAnyMeasurement(0x800000));
    EXPECT_FALSE(ZCalcExpressionInfoFlags::UsesAnyMeasurement(0x1000000));

    struct Family {
        ResultType::Enum type;
        bool single, multi, model;
    };
    // An assigned type belongs to the same family as its plain one. None belongs to no family, and
    // the other types to exactly one.
    const Family families[] = {{ResultType::None, false, false, false},
                               {ResultType::SingleValue, true, false, false},
                               {ResultType::DataSeries, false, true, false},
                               {ResultType::ModelRange, false, false, true},
                               {ResultType::AssignedSingleValue, true, false, false},
                               {ResultType::AssignedDataSeries, false, true, false},
                               {ResultType::AssignedModelRange, false, false, true}};
    for (const Family &f : families) {
        EXPECT_EQ(IsSingleValueData(f.type), f.single) << f.type;
        EXPECT_EQ(IsMultiValueData(f.type), f.multi) << f.type;
        EXPECT_EQ(IsModelRangeData(f.type), f.model) << f.type;
    }
}

TEST(ExpressionRecords, DataGroupFromFlagWords) {
    struct Case {
        const char *what;
        quint64 behaviour, data;
        int group;
    };
    // Neighbouring rows often differ by one bit, which shows what takes precedence. Data 0x80009
    // gives 3, but 7 once behaviour has 0x2, and 10 once data also has 0x100000 or 0x2. Likewise
    // 0x800081 gives 2, but 1 with behaviour 0x40. In the first row that same 0x40 changes
    // nothing, because no measurement is read directly.
    const Case cases[] = {
        {"no measurement read directly", 0x2 | 0x40, 0xFF0000, 4},
        {"nothing at all", 0, 0, 4},
        {"model range before model", 0x2, 0x80009, 7},
        {"model", 0, 0x80009, 3},
        {"model-range data with more than one measurement", 0, 0x180009, 10},
        {"model-range data with sensor data", 0, 0x8000B, 10},
        {"missing run", 0x40, 0x20002, 1},
        {"missing run beats user-entered data", 0x40, 0x800081, 1},
        {"user-entered data alone", 0, 0x800081, 2},
        {"user-entered data, all runs named", 0x400000, 0x800081, 2},
        {"user-entered and sensor data, all runs named", 0x400000, 0x820083, 10},
        {"user-entered and time data, some runs named", 0x200000, 0x840085, 2},
        {"user-entered and calculation data, all runs named", 0x400000, 0xA000A1, 2},
        {"time data", 0, 0x40005, 7},
        {"sensor data", 0, 0x20003, 10},
    };
    for (const Case &c : cases)
        EXPECT_EQ(static_cast<int>(DetermineDataGroup(c.behaviour, c.data)), c.group) << c.what;
}
