#include "gui/graph/ZRenderSetScaling.h"

#include "gui/graph/ILinearAxisOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace ZRenderSetScaling;

// Ranges are classified by where zero lies and how far each side reaches.
TEST(ZRenderSetScaling, ClassifiesRanges) {
    struct Case {
        double low, high;
        int distribution;
        double first, second;
    } const cases[] = {
        {-2, 8, 3, 1, 0.25}, {-8, 2, 2, 0.25, 1}, {2, 8, 0, 0.25, 0}, {-8, -2, 1, 0, 0.25},
        {-5, 5, 3, 1, 1},    {0, 4, 3, 1, 0},     {-4, 0, 2, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
        double first = -1, second = -1;
        EXPECT_EQ(int(Classify(c.low, c.high, first, second)), c.distribution);
        EXPECT_DOUBLE_EQ(first, c.first);
        EXPECT_DOUBLE_EQ(second, c.second);
    }
}

// The ranges that give a wanted classification; a ratio that is no number (an empty range's 0/0)
// leaves the axis as it is.
TEST(ZRenderSetScaling, RangesForWantedRatios) {
    struct Case {
        bool dependent;
        int wanted;
        double first, second, low, high;
        bool taken;
        double newLow, newHigh;
    } const cases[] = {
        {true, 3, 1, 0.5, -2, 8, true, -4, 8},
        {true, 0, 0.5, 0, 2, 8, true, 4, 8},
        {true, 1, 0, 0.5, -8, -2, true, -8, -4},
        {true, 2, 0.5, 1, -8, 2, true, -8, 4},
        {true, 1, 0, 0.5, 2, 8, true, -8, -4},
        {true, 0, 0.5, 0, -8, 2, true, 1, 2},
        {true, 7, 0.5, 0.5, -8, 2, true, -8, 2},
        {false, 0, 0.5, 0, 2, 8, true, 4, 8},
        {false, 3, 1, 0.25, -2, 8, true, -0, 8},
        {false, 3, 0.5, 1, -8, 2, true, -8, 0},
        {false, 1, 0, 0.5, 2, 8, true, 2, 8},
        {true, 3, 1, std::nan(""), 0, 0, false, 111, 222},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dependent << " wanted " << c.wanted << " on " << c.low << ".." << c.high);
        double first = 0, second = 0;
        const int own = Classify(c.low, c.high, first, second);
        double newLow = 111, newHigh = 222;
        const bool taken = c.dependent
                               ? DependentRangeForRatios(c.wanted, own, c.first, c.second, c.low, c.high, newLow, newHigh)
                               : IndependentRangeForRatios(c.wanted, own, c.first, c.second, c.low, c.high, newLow,
                                                           newHigh);
        EXPECT_EQ(taken, c.taken);
        EXPECT_DOUBLE_EQ(newLow, c.newLow);
        EXPECT_DOUBLE_EQ(newHigh, c.newHigh);
    }
    // The zero range's own ratios: (1, 0/0).
    double first = 0, second = 0;
    Classify(0, 0, first, second);
    double low = 1, high = 2;
    EXPECT_FALSE(DependentRangeForRatios(3, 3, first, second, 0, 0, low, high));
    EXPECT_EQ(low, 1.0);
}

// The classification several render sets share and the ratios that go with it.
TEST(ZRenderSetScaling, CommonDistribution) {
    struct Case {
        const char *name;
        QVector<Ratios> sets;
        int distribution;
        double positive, negative;
    } const cases[] = {
        {"all positive", {{0, 0.5, 0}, {0, 0.2, 0}}, 0, 0.2, 0},
        {"all negative", {{1, 0, 0.5}, {1, 0, 0.25}}, 1, 0, 0.25},
        {"positive and negative", {{0, 0.5, 0}, {1, 0, 0.5}}, 3, 1, 1},
        {"spanning, mostly positive", {{3, 1, 0.25}, {3, 1, 0.5}}, 3, 1, 0.5},
        {"mostly positive and positive", {{3, 1, 0.25}, {0, 0.5, 0}}, 3, 0.5, 0.25},
        {"mostly negative and negative", {{2, 0.25, 1}, {1, 0, 0.5}}, 2, 0.25, 0.5},
        {"both spans", {{2, 0.25, 1}, {3, 1, 0.25}}, 3, 1, 1},
        {"span negative, one positive, one negative", {{2, 0.25, 1}, {0, 0.5, 0}, {1, 0, 0.5}}, 2, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double positive = -1, negative = -1;
        EXPECT_EQ(int(CommonDistribution(c.sets, positive, negative)), c.distribution);
        EXPECT_DOUBLE_EQ(positive, c.positive);
        EXPECT_DOUBLE_EQ(negative, c.negative);
    }
}

// The gridline search tries 1..k for positive data (1..5 without an axis read, none when k <= 0),
// -1..k for negative data, never more than 30 counts.
TEST(ZRenderSetScaling, DivisionCountsToTry) {
    EXPECT_EQ(DivisionCountsToTry(1, true, 3), (QVector<int>{1, 2, 3}));
    EXPECT_EQ(DivisionCountsToTry(1, false, 0), (QVector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(DivisionCountsToTry(1, true, 0).isEmpty());
    EXPECT_TRUE(DivisionCountsToTry(1, true, -2).isEmpty());
    EXPECT_EQ(DivisionCountsToTry(-1, true, -2), (QVector<int>{-1, -2}));
    EXPECT_EQ(DivisionCountsToTry(-1, false, 0), (QVector<int>{-1, -2, -3, -4, -5}));
    EXPECT_TRUE(DivisionCountsToTry(-1, true, 4).isEmpty());
    EXPECT_EQ(DivisionCountsToTry(1, true, 1000000).size(), 30);
    EXPECT_EQ(DivisionCountsToTry(-1, true, -2147483647).last(), -30);
}

namespace {
class Owner : public ILinearAxisOwner {};
} // namespace

// On real axes the search keeps the largest count for which every axis still shows its commanded
// data, and the axes' gridlines then start at that many major divisions above zero.
TEST(ZRenderSetScaling, SearchOnRealAxes) {
    Owner owner;
    std::vector<std::unique_ptr<ZLinearAxis>> axes;
    QVector<ZLinearAxis *> list;
    for (double high : {47.0, 9.3}) {
        axes.push_back(std::make_unique<ZLinearAxis>(nullptr, nullptr, &owner, false, true));
        ZLinearAxis &axis = *axes.back();
        axis.ConstructionCompleteInitialization();
        axis.resize(30, 400);
        axis.SetUnitMinimumAndMaximumValues(high * 0.3, high);
        axis.SetLastCommandedUnitMinimumAndMaximumValues(high * 0.3, high);
        list << &axis;
    }
    int minor = 0, major = 0;
    double first = 0, interval = 0, threshold = 0;
    int precision = 0;
    list[0]->GetDivisionSettings(&minor, &major, &first, &interval, &threshold, &precision);
    const int found = SearchDivisionCount(list, major, minor, DivisionCountsToTry(1, true, 3),
                                          ZLinearAxisTypes::ScaleValueDistribution::AtOrAboveZero);
    EXPECT_GE(found, 1);
    EXPECT_LE(found, 3);
    // Every axis shows its commanded data with the count found.
    for (ZLinearAxis *axis : list) {
        axis->SetRequiredDivisionSettings(major, minor, found, ZLinearAxisTypes::ScaleValueDistribution::AtOrAboveZero);
        EXPECT_EQ(int(axis->GetCommandedDataViewableStatus()), 0);
    }
}
