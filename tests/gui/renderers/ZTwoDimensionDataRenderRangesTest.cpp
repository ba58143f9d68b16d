#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "gui/graph/ILinearAxisOwner.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/renderers/ZSingleValueRenderer.h"

#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZDataStatsEventArgs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace BundleSeries;

namespace {

// Axes follow data only with an owner that lets them.
class AxisOwner : public ILinearAxisOwner {};

class RendererRangesTest : public BundleSeriesTest {
protected:
    void SetUp() override {
        BundleSeriesTest::SetUp();
        mX = std::make_unique<ZLinearAxis>(nullptr, nullptr, &mOwner, true, true);
        mX->ConstructionCompleteInitialization();
        mX->resize(QSizeF(600, 30));
        mY = std::make_unique<ZLinearAxis>(nullptr, nullptr, &mOwner, false, true);
        mY->ConstructionCompleteInitialization();
        mY->resize(QSizeF(30, 400));
        mX->SetUnitMinimumAndMaximumValues(0, 100);
        mY->SetUnitMinimumAndMaximumValues(-10, 10);
        mX->mAutomaticScalingMechanism = IAxisBehaviorControl::GrowExact;
        mY->mAutomaticScalingMechanism = IAxisBehaviorControl::GrowExact;
    }
    void TearDown() override {
        mRenderer.reset();
        mX.reset();
        mY.reset();
        BundleSeriesTest::TearDown();
    }
    ZTwoDimensionDataRender &Make(const QVector<double> &x, const QVector<double> &y) {
        QVector<double> t(x.size());
        for (int i = 0; i < t.size(); ++i)
            t[i] = i;
        auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
        pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
        pair->ConnectInputToData(0, AddSeries(t, x));
        pair->ConnectInputToData(1, AddSeries(t, y));
        pair->CompleteAlignment();
        EXPECT_EQ(pair->GetAlignedDataSize(), quint32(x.size()));
        mBundles.pop_back(); // the renderer releases it
        mRenderer = std::make_unique<ZTwoDimensionDataRender>(nullptr, pair, nullptr, nullptr, mX.get(), mY.get(),
                                                              nullptr, false, true);
        mRenderer->resize(600, 400);
        return *mRenderer;
    }
    AxisOwner mOwner;
    std::unique_ptr<ZLinearAxis> mX, mY;
    std::unique_ptr<ZTwoDimensionDataRender> mRenderer;
};

} // namespace

// The range of new data looks at no more than points-per-paint + 1 of the newest points, as
// numpy's min and max of the same slice say; infinities and NaN take no part.
TEST_F(RendererRangesTest, RangeOfTheNewestPointsAgreesWithNumpy) {
    QVector<double> x(2500), y(2500);
    for (int i = 0; i < x.size(); ++i) {
        x[i] = 0.04 * i;
        y[i] = 7.0 * std::sin(i * 0.011) + 0.3 * std::cos(i * 2.1);
    }
    y[2100] = std::numeric_limits<double>::infinity();
    y[2200] = std::nan("");
    ZTwoDimensionDataRender &r = Make(x, y);
    QByteArray out;
    ASSERT_TRUE(RunPython(R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1], '<f8'); y = np.fromfile(sys.argv[2], '<f8')
for first, last in ((0, 2499), (2000, 2499), (1200, 2300)):
    start = last - 1000 if 1000 < last - first else first
    xs = x[start:last + 1]; ys = y[start:last + 1]; ys = ys[np.isfinite(ys)]
    print(repr(float(xs.min())), repr(float(xs.max())), repr(float(ys.min())), repr(float(ys.max())))
)",
                          &out, {WriteDoubles("x", x), WriteDoubles("y", y)}))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    const unsigned ranges[3][2] = {{0, 2499}, {2000, 2499}, {1200, 2300}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ZPointEx<double> minimum, maximum;
        bool xFound = false, yFound = false;
        EXPECT_TRUE(r.GetDataUnitMinimumsAndMaximums(minimum, maximum, xFound, yFound, ranges[i][0], ranges[i][1]));
        EXPECT_TRUE(xFound && yFound);
        const QList<QByteArray> e = lines[i].split(' ');
        EXPECT_EQ(minimum.x, e[0].toDouble());
        EXPECT_EQ(maximum.x, e[1].toDouble());
        EXPECT_EQ(minimum.y, e[2].toDouble());
        EXPECT_EQ(maximum.y, e[3].toDouble());
    }
}

// When the newest 1,001 points have no y the range has no y, and bringing it into view leaves the
// dependent axis where it was while the independent axis takes the new x values.
TEST_F(RendererRangesTest, NoDrawableYLeavesTheDependentAxis) {
    QVector<double> x(1500), y(1500, std::nan(""));
    for (int i = 0; i < x.size(); ++i)
        x[i] = 200.0 + i;
    for (int i = 0; i < 400; ++i)
        y[i] = i;
    ZTwoDimensionDataRender &r = Make(x, y);
    ZPointEx<double> minimum, maximum;
    bool xFound = false, yFound = false;
    EXPECT_TRUE(r.GetDataUnitMinimumsAndMaximums(minimum, maximum, xFound, yFound, 0, 1499));
    EXPECT_TRUE(xFound);
    EXPECT_FALSE(yFound);
    EXPECT_EQ(minimum.x, 699.0);
    r.BringDataIntoView(minimum, maximum, xFound, yFound);
    EXPECT_EQ(mY->GetUnitMinimum(), -10.0);
    EXPECT_EQ(mY->GetUnitMaximum(), 10.0);
    EXPECT_LE(mX->GetUnitMinimum(), 699.0);
    EXPECT_GE(mX->GetUnitMaximum(), 1699.0);

    // Both locks: the axis stays; scaling lock alone: only a range that leaves the axis moves it.
    mX->SetScalingLocked(true);
    mX->SetTranslationLocked(true);
    const double low = mX->GetUnitMinimum(), high = mX->GetUnitMaximum();
    r.BringDataIntoView(ZPointEx<double>(5000, 0), ZPointEx<double>(6000, 0), true, false);
    EXPECT_EQ(mX->GetUnitMinimum(), low);
    EXPECT_EQ(mX->GetUnitMaximum(), high);
    mX->SetTranslationLocked(false);
    r.BringDataIntoView(ZPointEx<double>(low + 1, 0), ZPointEx<double>(low + 2, 0), true, false);
    EXPECT_EQ(mX->GetUnitMinimum(), low) << "inside the range: nothing to do";
    r.BringDataIntoView(ZPointEx<double>(high + 10, 0), ZPointEx<double>(high + 20, 0), true, false);
    EXPECT_GE(mX->GetUnitMaximum(), high + 20);
    EXPECT_NEAR(mX->GetUnitMaximum() - mX->GetUnitMinimum(), high - low, 1e-9 * (high - low)) << "span kept";

    // Translation lock alone: a range that leaves the axis rescales it about zero, which keeps its
    // pixel; (-10, 10) with 30 above becomes (-30, 30).
    mY->SetTranslationLocked(true);
    const double zero = mY->ValueToPixel(0);
    r.BringDataIntoView(ZPointEx<double>(0, -5), ZPointEx<double>(0, 30), false, true);
    EXPECT_NEAR(mY->GetUnitMinimum(), -30.0, 1e-9);
    EXPECT_NEAR(mY->GetUnitMaximum(), 30.0, 1e-9);
    EXPECT_NEAR(mY->ValueToPixel(0), zero, 1e-6);
    mY->SetTranslationLocked(false);
}

// Margins: the larger of point and symbol size on every side, 25 pixels for a shown extreme
// statistic, none when nothing is shown; in axis units through each axis' scale.
TEST_F(RendererRangesTest, AdornmentMargins) {
    ZTwoDimensionDataRender &r = Make({0, 1, 2}, {0, 1, 2});
    struct Case {
        const char *name;
        bool points;
        int pointSize;
        bool symbol;
        int symbolSize;
        bool maximum, minimum;
        bool answer;
        double left, right, below, above;
    };
    const Case cases[] = {
        {"nothing", false, 2, false, 13, false, false, false, 0, 0, 0, 0},
        {"points 2, symbol 13", true, 2, true, 13, false, false, true, 13, 13, 13, 13},
        {"points 6", true, 6, false, 13, false, false, true, 6, 6, 6, 6},
        {"negative point size", true, -4, false, 13, false, false, true, 0, 0, 0, 0},
        {"maximum statistic", true, 6, false, 13, true, false, true, 6, 6, 6, 25},
        {"both statistics, symbol 30", false, 2, true, 30, true, true, true, 30, 30, 30, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        r.SetShowDataPoints(c.points);
        r.SetDataPointSize(c.pointSize);
        r.SetShowDataSymbol(c.symbol);
        r.SetDataSymbolSize(c.symbolSize);
        r.SetShowSelectedStatistics(c.maximum || c.minimum);
        r.SetShowMaximumStatistic(c.maximum);
        r.SetShowMinimumStatistic(c.minimum);
        double left = -1, right = -1, below = -1, above = -1;
        EXPECT_EQ(r.GetDataAdornmentPixelSizes(left, right, below, above), c.answer);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(below, c.below);
        EXPECT_EQ(above, c.above);

        ZPointEx<double> minimum(10, 1), maximum(20, 2);
        EXPECT_EQ(r.AdjustUnitMinimumsAndMaximumsForDataAdornments(minimum, maximum), c.answer);
        // 100 units over the independent ruler's width, 20 over the dependent ruler's height.
        const double perX = 100.0 / mX->GetRulerRect().width(), perY = 20.0 / mY->GetRulerRect().height();
        EXPECT_NEAR(minimum.x, 10 - c.left * perX, 1e-9);
        EXPECT_NEAR(maximum.x, 20 + c.right * perX, 1e-9);
        EXPECT_NEAR(minimum.y, 1 - c.below * perY, 1e-9);
        EXPECT_NEAR(maximum.y, 2 + c.above * perY, 1e-9);
    }
}

// Hit tests: index -1 hits nothing; the point under the pointer, the segments either side, and
// nothing beyond the tolerance. The anchor walks back to the nearest drawn point inside the view.
TEST_F(RendererRangesTest, HitTestsAndAnchor) {
    ZTwoDimensionDataRender &r = Make({10, 20, 30, 40, 250, 260}, {0, 5, 0, -5, 0, 2});
    QPointF pixel(-7, -7);
    EXPECT_EQ(r.IsOverPoint(-1, QPointF(0, 0), 1e12, pixel), 0);
    EXPECT_EQ(pixel, QPointF(-7, -7));

    const QPointF p1(mX->ValueToPixel(20), mY->ValueToPixel(5));
    EXPECT_EQ(r.IsOverPoint(1, p1 + QPointF(2, 1), 100, pixel), 1);
    EXPECT_EQ(pixel, p1);
    EXPECT_EQ(r.IsOverPoint(1, p1 + QPointF(20, 0), 100, pixel), 0);

    // Halfway along the segment from point 1 to point 2 (the next one): kind 3; to point 0: kind 2.
    const QPointF p2(mX->ValueToPixel(30), mY->ValueToPixel(0)), p0(mX->ValueToPixel(10), mY->ValueToPixel(0));
    QPointF closest;
    EXPECT_EQ(r.IsOverLineSegment(1, (p1 + p2) / 2, 4, closest), 3);
    EXPECT_NEAR(closest.x(), ((p1 + p2) / 2).x(), 1e-9);
    EXPECT_EQ(r.IsOverLineSegment(1, (p1 + p0) / 2, 4, closest), 2);
    EXPECT_NEAR(closest.y(), ((p1 + p0) / 2).y(), 1e-9);

    // Points 4 and 5 lie beyond the axis' 100: the middle of 0..5 is point 2, inside.
    r.UpdatePreferredAnchorLocationOver(0, 5);
    EXPECT_EQ(r.GetPreferredAnchorLocation(), ZPointEx<double>(30, 0));
    // The middle of 3..5 is point 4, outside: the walk goes back to point 3.
    r.UpdatePreferredAnchorLocationOver(3, 5);
    EXPECT_EQ(r.GetPreferredAnchorLocation(), ZPointEx<double>(40, -5));
}

// A run that grows while it is shown: each appended block reaches the renderer as a bundle data
// change, and the axes grow to show its newest points.
TEST_F(RendererRangesTest, GrowingRunIsBroughtIntoView) {
    QVector<double> t, x, y;
    for (int i = 0; i < 50; ++i) {
        t << i;
        x << i;
        y << std::sin(i * 0.1);
    }
    ZTwoDimensionDataRender &r = Make(x, y);
    ZDataSet *xs = mSets[mSets.size() - 2], *ys = mSets.back();
    auto *pair = dynamic_cast<ZDataBundle2D *>(r.GetDataBundle());
    ASSERT_NE(pair, nullptr);
    for (int block = 1; block <= 3; ++block) {
        QVector<double> tb, xb, yb;
        for (int i = 0; i < 50; ++i) {
            const int n = block * 50 + i;
            tb << n;
            xb << n * 2.0;
            yb << 20.0 * block + std::sin(n * 0.1);
        }
        Append(xs, tb, xb);
        Append(ys, tb, yb);
        pair->CompleteAlignment();
        const double xHigh = xb.last(), yHigh = *std::max_element(yb.begin(), yb.end());
        ASSERT_TRUE(ProcessEventsUntil(
            [&] { return mX->GetUnitMaximum() >= xHigh && mY->GetUnitMaximum() >= yHigh; }))
            << "block " << block << ": x up to " << mX->GetUnitMaximum() << ", y up to " << mY->GetUnitMaximum();
    }
    EXPECT_EQ(mY->GetUnitMinimum(), -10.0) << "the axis grows, it does not move";
}

// Error-bar ends by the bundle's error model, percent or fixed, on either input; the reach of the
// bars is that of the extreme values, as numpy's min and max of the data give them, and nothing
// while no input shows its bars.
TEST_F(RendererRangesTest, UncertaintyEndpointsAndReach) {
    const QVector<double> x{2, 4, 8, 16}, y{-20, 5, 30, -7};
    ZTwoDimensionDataRender &r = Make(x, y);
    auto *pair = dynamic_cast<ZDataBundle2D *>(r.GetDataBundle());
    ASSERT_NE(pair, nullptr);
    using Type = ZData::ErrorUncertaintyType::Enum;
    struct Case {
        const char *name;
        unsigned input;
        Type type;
        double upper, lower, value, low, high;
    };
    const Case cases[] = {
        {"percent, negative value", 1, ZData::ErrorUncertaintyType::FixedValue1, 10, 5, -20, -21, -18},
        {"percent, positive value", 1, ZData::ErrorUncertaintyType::FixedValue1, 10, 5, 20, 19, 22},
        {"fixed, signs ignored", 1, ZData::ErrorUncertaintyType::FixedValue2, 3, -2, 5, 3, 8},
        {"independent percent", 0, ZData::ErrorUncertaintyType::FixedValue1, 50, 25, 8, 6, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pair->SetErrorUncertaintyType(c.input, c.type));
        pair->SetErrorUncertainty(c.input, ZData::ErrorUncertaintyValue::Maximum, c.upper);
        pair->SetErrorUncertainty(c.input, ZData::ErrorUncertaintyValue::Minimum, c.lower);
        double low = 0, high = 0;
        if (c.input == 1)
            r.ComputeDependentUncertaintyEndpoints(c.value, low, high);
        else
            r.ComputeIndependentUncertaintyEndpoints(c.value, low, high);
        EXPECT_DOUBLE_EQ(low, c.low);
        EXPECT_DOUBLE_EQ(high, c.high);
    }

    ZPointEx<double> minimum, maximum;
    pair->SetErrorVisibility(0, false);
    pair->SetErrorVisibility(1, false);
    EXPECT_FALSE(r.GetDataUncertaintyUnitMinimumAndMaximum(minimum, maximum));
    pair->SetErrorVisibility(1, true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return pair->GetStatistics(1).mComplete; }));
    QByteArray out;
    ASSERT_TRUE(RunPython("import numpy as np\ny = np.array([-20, 5, 30, -7.0])\n"
                          "print(repr(float(y.min())), repr(float(y.max())))",
                          &out));
    const QList<QByteArray> extremes = out.trimmed().split(' ');
    ASSERT_EQ(extremes.size(), 2);
    const double yMin = extremes[0].toDouble(), yMax = extremes[1].toDouble();
    // Input 1 is fixed (3 up, 2 down) from the table; the independent bars stay hidden.
    EXPECT_TRUE(r.GetDataUncertaintyUnitMinimumAndMaximum(minimum, maximum));
    EXPECT_DOUBLE_EQ(minimum.y, yMin - 2);
    EXPECT_DOUBLE_EQ(maximum.y, yMax + 3);
    EXPECT_TRUE(std::isnan(minimum.x) && std::isnan(maximum.x));
    pair->SetErrorVisibility(0, true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return pair->GetStatistics(0).mComplete; }));
    EXPECT_TRUE(r.GetDataUncertaintyUnitMinimumAndMaximum(minimum, maximum));
    EXPECT_DOUBLE_EQ(minimum.x, 2 - 0.25 * 2);
    EXPECT_DOUBLE_EQ(maximum.x, 16 + 0.5 * 16);
}

// The independent statistics lines widen the side margins to their own width (set here: the
// renderer has no parent widget to lay them out against).
TEST_F(RendererRangesTest, IndependentStatisticsLinesWidenTheSideMargins) {
    ZTwoDimensionDataRender &r = Make({0, 1, 2}, {0, 1, 2});
    r.SetShowDataPoints(true);
    r.SetDataPointSize(1);
    r.SetShowNonTimeIndependentStatistics(true);
    r.SetShowSelectedStatistics(true);
    r.SetShowMaximumStatistic(true);
    r.SetShowMinimumStatistic(true);
    ZSingleValueRenderer *maximumLine = r.GetStatisticsRenderer(true, ZTwoDimensionDataRender::StatisticMaximum);
    ZSingleValueRenderer *minimumLine = r.GetStatisticsRenderer(true, ZTwoDimensionDataRender::StatisticMinimum);
    ASSERT_NE(maximumLine, nullptr);
    ASSERT_NE(minimumLine, nullptr);
    maximumLine->resize(57, 400);
    minimumLine->resize(33, 400);
    EXPECT_EQ(r.GetIndependentMaximumLineWidth(), 57);
    EXPECT_EQ(r.GetIndependentMinimumLineWidth(), 33);
    double left = 0, right = 0, below = 0, above = 0;
    ASSERT_TRUE(r.GetDataAdornmentPixelSizes(left, right, below, above));
    EXPECT_EQ(right, 57);
    EXPECT_EQ(left, 33);
    EXPECT_EQ(above, 25);
    EXPECT_EQ(below, 25);
    r.SetShowSelectedStatistics(false);
    EXPECT_EQ(r.GetIndependentMaximumLineWidth(), 0.0);
    EXPECT_EQ(r.GetIndependentMinimumLineWidth(), 0.0);
}

// The renderer's uncertainty settings are the bundle's: each setter lands in the bundle's value
// for its input and side (percent and specific share them), the show flags are its error
// visibility, and the initialisers put back the bundle's default type.
TEST_F(RendererRangesTest, UncertaintySettingsAreTheBundles) {
    ZTwoDimensionDataRender &r = Make({2, 4, 8}, {-20, 5, 30});
    ZData::IDataBundle2D *bundle = r.GetDataBundle();
    using R = ZTwoDimensionDataRender;
    using V = ZData::ErrorUncertaintyValue::Enum;
    constexpr int percent = ZData::ErrorUncertaintyType::FixedValue1, specific = ZData::ErrorUncertaintyType::FixedValue2;
    struct Case {
        const char *name;
        int type;
        void (R::*set)(double);
        double (R::*get)() const;
        unsigned input;
        V side;
    };
    const Case cases[] = {
        {"max percent dependent", percent, &R::SetMaxPercentDependentUncertainty, &R::GetMaxPercentDependentUncertainty, 1, V::Maximum},
        {"min percent dependent", percent, &R::SetMinPercentDependentUncertainty, &R::GetMinPercentDependentUncertainty, 1, V::Minimum},
        {"max specific dependent", specific, &R::SetMaxSpecificDependentUncertainty, &R::GetMaxSpecificDependentUncertainty, 1, V::Maximum},
        {"min specific dependent", specific, &R::SetMinSpecificDependentUncertainty, &R::GetMinSpecificDependentUncertainty, 1, V::Minimum},
        {"max percent independent", percent, &R::SetMaxPercentIndependentUncertainty, &R::GetMaxPercentIndependentUncertainty, 0, V::Maximum},
        {"min percent independent", percent, &R::SetMinPercentIndependentUncertainty, &R::GetMinPercentIndependentUncertainty, 0, V::Minimum},
        {"max specific independent", specific, &R::SetMaxSpecificIndependentUncertainty, &R::GetMaxSpecificIndependentUncertainty, 0, V::Maximum},
        {"min specific independent", specific, &R::SetMinSpecificIndependentUncertainty, &R::GetMinSpecificIndependentUncertainty, 0, V::Minimum},
    };
    double value = 1.5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        value += 1.0;
        if (c.input == 1)
            r.SetDependentUncertaintyType(c.type);
        else
            r.SetIndependentUncertaintyType(c.type);
        EXPECT_EQ(int(bundle->GetErrorUncertaintyType(c.input)), c.type);
        (r.*c.set)(value);
        EXPECT_EQ(bundle->GetErrorUncertainty(c.input, c.side), value);
        EXPECT_EQ((r.*c.get)(), value);
    }
    EXPECT_EQ(r.GetMaxDefaultDependentUncertainty(), bundle->GetErrorUncertainty(1, V::Maximum));
    EXPECT_EQ(r.GetMaxDefaultIndependentUncertainty(), bundle->GetErrorUncertainty(0, V::Maximum));

    // Percent 10 up and 5 down at -20 reach -21 and -18.
    r.SetDependentUncertaintyType(percent);
    EXPECT_EQ(r.GetDependentUncertaintyType(), percent);
    r.SetMaxPercentDependentUncertainty(10);
    r.SetMinPercentDependentUncertainty(5);
    r.OnDependentUncertaintyTypeChanged(); // hands the same settings back: nothing moves
    double low = 0, high = 0;
    r.ComputeDependentUncertaintyEndpoints(-20, low, high);
    EXPECT_DOUBLE_EQ(low, -21);
    EXPECT_DOUBLE_EQ(high, -18);

    for (const bool show : {true, false}) {
        r.SetShowDependentUncertainty(show);
        r.SetShowIndependentUncertainty(!show);
        EXPECT_EQ(bundle->GetErrorVisibility(1), show);
        EXPECT_EQ(bundle->GetErrorVisibility(0), !show);
        EXPECT_EQ(r.GetShowDependentUncertainty(), show);
        EXPECT_EQ(r.GetShowIndependentUncertainty(), !show);
    }

    r.SetIndependentUncertaintyType(specific);
    r.InitializeDefaultUncertainty();
    EXPECT_EQ(bundle->GetErrorUncertaintyType(1), bundle->GetDefaultErrorUncertaintyType(1));
    EXPECT_EQ(bundle->GetErrorUncertaintyType(0), bundle->GetDefaultErrorUncertaintyType(0));
}

// Without a bundle the settings read neutral values and the setters change nothing.
TEST_F(RendererRangesTest, UncertaintyWithoutABundleIsNeutral) {
    ZTwoDimensionDataRender r(nullptr, nullptr, nullptr, nullptr, mX.get(), mY.get(), nullptr, false, true);
    r.SetShowDependentUncertainty(true);
    r.SetDependentUncertaintyType(2);
    r.SetMaxSpecificDependentUncertainty(4);
    r.SetMinDataSourceIndependentUncertainty(ZDataToken(ExperimentUID(QUuid::createUuid()), ExperimentUID(QUuid::createUuid()),
                                                        ZData::DataSourceType::Enum(1002), ZData::UnitType::Enum(0)));
    r.InitializeUncertainty();
    EXPECT_FALSE(r.GetShowDependentUncertainty());
    EXPECT_EQ(r.GetDependentUncertaintyType(), 0);
    EXPECT_EQ(r.GetMaxSpecificDependentUncertainty(), 0.0);
    EXPECT_EQ(r.GetMinDataSourceIndependentUncertainty(), ZDataToken::EMPTY_TOKEN);
}

// An active selection's new statistics bring the shown minimum and maximum lines, with room for
// their labels, into view once; a later event with no new selection leaves the axis alone.
TEST_F(RendererRangesTest, SelectedStatisticsComeIntoViewOnce) {
    ZTwoDimensionDataRender &r = Make({0, 1, 2, 3, 4, 5}, {1, 2, 50, 3, -40, 4});
    r.SetShowMinimumStatistic(true);
    r.SetShowMaximumStatistic(true);
    r.SetShowSelectedStatistics(true);
    ZData::IDataBundle2D *bundle = r.GetDataBundle();
    bundle->SetSelectionScope(ExperimentUID(QUuid::createUuid()));
    bundle->DoNotCalculateStats(1, true); // the test hands the renderer its statistics event
    ASSERT_FALSE(bundle->AddSelection(1, 0, 5).IsEmpty());
    ASSERT_TRUE(ProcessEventsUntil([&] { return r.GetStatisticsRangeWanted(false); })) << "selection events are queued";
    ASSERT_EQ(mY->GetUnitMinimum(), -10.0);
    const double roomBefore = mY->PixelChangeToValueChange(25);

    ZStatisticsInfo info;
    info.mInputIndex = 1;
    info.mStatistics[0] = ZPhysicalQuantity(-40.0, ZData::UnitType::Enum(0));
    info.mStatistics[1] = ZPhysicalQuantity(50.0, ZData::UnitType::Enum(0));
    ZData::ZDataStatsEventArgs args(info);
    r.OnStatsDataChanged(*bundle, args);
    EXPECT_FALSE(r.GetStatisticsRangeWanted(false));
    // The 25 pixels of label room are measured once the lines are in view, at the grown scale:
    // several times the room the old scale would give.
    EXPECT_LT(mY->GetUnitMinimum(), -40.0 - 2 * roomBefore);
    EXPECT_GT(mY->GetUnitMaximum(), 50.0 + 2 * roomBefore);

    mY->SetUnitMinimumAndMaximumValues(-10, 10);
    r.OnStatsDataChanged(*bundle, args);
    EXPECT_EQ(mY->GetUnitMinimum(), -10.0);
    EXPECT_EQ(mY->GetUnitMaximum(), 10.0);
}
