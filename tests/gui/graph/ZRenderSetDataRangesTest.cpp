#include "gui/graph/ZRenderSetDataRanges.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZLinearAxisCustomer.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/graph/ZRenderSetAggregator.h"
#include "gui/graph/ZTwoDimensionDataRenderAggregator.h"
#include "gui/foundation/ZUndoStack.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/ZDataBundle2D.h"

#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace BundleSeries;

namespace {

class Owner : public IPlotAreaOwner {
public:
    bool GetAutoScaleFromZero() override { return mFromZero; }
    bool mFromZero = false;
};

// Asks an axis for a range, as a value line would.
class Wish : public ZLinearAxisCustomer {
public:
    void AxisBeingDestroyed(const ZLinearAxis &) override {}
    bool GetDesiredUnitRange(double &low, double &high) override {
        if (!mOn)
            return false;
        low = mLow;
        high = mHigh;
        return true;
    }
    bool mOn = false;
    double mLow = 0, mHigh = 0;
};

// The least render set: one dependent axis of a real plot area and the renderers it is given.
class RenderSet : public ZRenderSetDataRanges {
public:
    RenderSet(ZPlotArea &plotArea, ZLinearAxis *axis)
        : mPlotArea(plotArea)
        , mAxis(axis) {
        CreateDataRenderAggregator(plotArea.GetRenderSetAggregator());
    }
    ZLinearAxis *GetRangesDependentAxis() const override { return mAxis; }
    ZLinearAxis *GetRangesIndependentAxis() const override { return mPlotArea.GetIndependentAxis(); }
    ZPlotArea *GetRangesPlotArea() const override { return &mPlotArea; }
    QList<ZTwoDimensionDataRender *> GetRangesRenderers() const override { return mRenderers; }
    ZData::IDataMeasurement *GetRangesPrimaryMeasurement() const override { return nullptr; }
    ZPlotArea &mPlotArea;
    ZLinearAxis *mAxis;
    QList<ZTwoDimensionDataRender *> mRenderers;
};

class DataRangesTest : public BundleSeriesTest {
protected:
    void SetUp() override {
        BundleSeriesTest::SetUp();
        ZUndoStack::InitInstance(true);
        mPlotArea = std::make_unique<ZPlotArea>(nullptr, &mOwner);
        mPlotArea->resize(800, 500);
        mAxis = mPlotArea->CreateLinearAxis(false);
        mPlotArea->AddVerticalAxis(mAxis, mPlotArea->DetermineAxisPlacement(0));
        mPlotArea->LayoutAxesAndDataArea();
        mAxis->AddLinearAxisCustomer(&mWish);
        mSet = std::make_unique<RenderSet>(*mPlotArea, mAxis);
    }
    void TearDown() override {
        qDeleteAll(mSet->mRenderers);
        mSet.reset();
        mPlotArea.reset();
        ZUndoStack::ExitInstance();
        BundleSeriesTest::TearDown();
    }
    ZTwoDimensionDataRender *AddRenderer(const QVector<double> &x, const QVector<double> &y) {
        QVector<double> t(x.size());
        for (int i = 0; i < t.size(); ++i)
            t[i] = i;
        auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
        pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
        pair->ConnectInputToData(0, AddSeries(t, x));
        pair->ConnectInputToData(1, AddSeries(t, y));
        pair->CompleteAlignment();
        mBundles.pop_back(); // the renderer releases it
        auto *renderer = new ZTwoDimensionDataRender(nullptr, pair, nullptr, nullptr, mPlotArea->GetIndependentAxis(),
                                                     mAxis, nullptr, false, true);
        renderer->SetShowDataPoints(false);
        renderer->SetShowDataSymbol(false);
        renderer->SetDataRenderAggregator(mSet->GetDataRenderAggregator());
        mSet->mRenderers << renderer;
        return renderer;
    }
    // The renderer aggregator's range once the bundles' statistics are in.
    void Collect() {
        int answers = 0;
        struct Counter : IRenderSetAggregatorOwner {
            int *count;
            void ZRenderSetAggregatorFindNearestPointCompleted(ZRenderSetAggregator *, ZTwoDimensionDataRender *,
                                                               ZData::ZFindNearestPointEventArgs, int) override {}
            void ZRenderSetAggregatorStatisticsCompleted(ZRenderSetAggregator *, QList<ZPhysicalQuantity> &,
                                                         QList<ZPhysicalQuantity> &, bool, int) override {
                ++*count;
            }
        } counter;
        counter.count = &answers;
        mPlotArea->GetRenderSetAggregator()->RequestDataUnitMinimumsAndMaximums(5, &counter);
        ASSERT_TRUE(ProcessEventsUntil([&] { return answers > 0; }));
    }
    QUndoStack *Stack() const { return ZUndoStack::Instance()->GetMainStack(); }

    Owner mOwner;
    Wish mWish;
    std::unique_ptr<ZPlotArea> mPlotArea;
    ZLinearAxis *mAxis = nullptr;
    std::unique_ptr<RenderSet> mSet;
};

} // namespace

// New statistics fit both axes around the data, the margins only widening; without statistics,
// customer range or readable default a single dependent axis shows the middle tenth of (-10, 10),
// while an independent axis that shows no measurement keeps its range.
TEST_F(DataRangesTest, NewStatisticsFitTheAxes) {
    QList<ZPhysicalQuantity> none;
    ZLinearAxis *independent = mPlotArea->GetIndependentAxis();
    ASSERT_NE(independent, nullptr);
    ASSERT_TRUE(independent->SetUnitMinimumAndMaximumValues(0, 120));
    mSet->ScaleToFitNewDataStatisticsAvailable(none, none);
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMinimum(), -1.0);
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMaximum(), 1.0);
    EXPECT_DOUBLE_EQ(independent->GetUnitMinimum(), 0.0) << "not the tenth of (-1, 10) around 4.5";
    EXPECT_DOUBLE_EQ(independent->GetUnitMaximum(), 120.0);
    // A one-entry list is no range either.
    QList<ZPhysicalQuantity> one{ZPhysicalQuantity(5.0, ZData::UnitType::Unitless)};
    mSet->ScaleToFitNewDataStatisticsAvailable(one, one);
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMaximum(), 1.0);

    QVector<double> x(600), y(600);
    for (int i = 0; i < x.size(); ++i) {
        x[i] = 3.0 + 0.05 * i;
        y[i] = 40.0 * std::sin(i * 0.02) + 12.0;
    }
    AddRenderer(x, y);
    Collect();
    const double yLow = *std::min_element(y.begin(), y.end()), yHigh = *std::max_element(y.begin(), y.end());
    QList<ZPhysicalQuantity> xs = mSet->GetDataRenderAggregator()->GetIndependentResult();
    QList<ZPhysicalQuantity> ys = mSet->GetDataRenderAggregator()->GetDependentResult();
    ASSERT_GE(ys.size(), 2);
    EXPECT_EQ(ys[0].GetNumber(), yLow);
    mSet->ScaleToFitNewDataStatisticsAvailable(xs, ys);
    // Within the border of 10 pixels each side.
    const double perPixel = (yHigh - yLow) / mAxis->GetRulerRect().height();
    EXPECT_LT(mAxis->GetUnitMinimum(), yLow);
    EXPECT_GT(mAxis->GetUnitMinimum(), yLow - 40 * perPixel);
    EXPECT_GT(mAxis->GetUnitMaximum(), yHigh);
    EXPECT_LT(mAxis->GetUnitMaximum(), yHigh + 40 * perPixel);
    EXPECT_LT(independent->GetUnitMinimum(), 3.0);
    EXPECT_GT(independent->GetUnitMaximum(), x.last());

    // A customer's wish when the statistics are gone.
    mWish.mOn = true;
    mWish.mLow = -3;
    mWish.mHigh = 250;
    mSet->ScaleToFitNewDataStatisticsAvailable(none, none);
    EXPECT_EQ(mAxis->GetUnitMinimum(), -3.0);
    EXPECT_EQ(mAxis->GetUnitMaximum(), 250.0);
}

// Fitting is one undo step; with the scaling locked it only moves the axis so that its maximum
// meets the data's, the span kept.
TEST_F(DataRangesTest, FitIsOneUndoStepAndScalingLockTranslates) {
    AddRenderer({0, 1, 2, 3}, {5, 9, 7, 30});
    Collect();
    mAxis->SetUnitMinimumAndMaximumValues(0, 10);
    mSet->UICommandToAdjustScalesToFitData(true, true);
    EXPECT_EQ(Stack()->count(), 1);
    EXPECT_EQ(Stack()->text(0), QStringLiteral("ZRS UICommandToAdjustScalesToFitData"));
    EXPECT_LT(mAxis->GetUnitMinimum(), 5.0);
    EXPECT_GT(mAxis->GetUnitMaximum(), 30.0);
    const double fittedHigh = mAxis->GetUnitMaximum();
    Stack()->undo();
    EXPECT_EQ(mAxis->GetUnitMinimum(), 0.0);
    EXPECT_EQ(mAxis->GetUnitMaximum(), 10.0);

    mAxis->SetScalingLocked(true);
    mSet->UICommandToAdjustScalesToFitData(true, false);
    EXPECT_NEAR(mAxis->GetUnitMaximum(), fittedHigh, 1e-9);
    EXPECT_NEAR(mAxis->GetUnitMaximum() - mAxis->GetUnitMinimum(), 10.0, 1e-9);

    // With the translation locked the axis rescales about zero, which keeps its pixel: from
    // (-2, 8) the maximum reaches the data and the minimum stays a quarter of it below zero.
    mAxis->SetScalingLocked(false);
    ASSERT_TRUE(mAxis->SetUnitMinimumAndMaximumValues(-2, 8));
    mAxis->SetTranslationLocked(true);
    const double zero = mAxis->ValueToPixel(0);
    mSet->UICommandToAdjustScalesToFitData(true, false);
    EXPECT_GE(mAxis->GetUnitMaximum(), 30.0);
    EXPECT_NEAR(mAxis->GetUnitMinimum(), -mAxis->GetUnitMaximum() / 4, 1e-9);
    EXPECT_NEAR(mAxis->ValueToPixel(0), zero, 1e-6);
    mAxis->SetTranslationLocked(false);

    // The statistics form: lists shorter than two entries change nothing; two entries are taken.
    mAxis->SetScalingLocked(false);
    const double low = mAxis->GetUnitMinimum();
    QList<ZPhysicalQuantity> one{ZPhysicalQuantity(1.0, ZData::UnitType::Unitless)};
    mSet->UICommandToAdjustScalesToFitData(true, true, one, one);
    EXPECT_EQ(mAxis->GetUnitMinimum(), low);
    QList<ZPhysicalQuantity> pair{ZPhysicalQuantity(-7.0, ZData::UnitType::Unitless),
                                  ZPhysicalQuantity(70.0, ZData::UnitType::Unitless)};
    mSet->UICommandToAdjustScalesToFitData(false, true, pair, one);
    EXPECT_EQ(mPlotArea->GetIndependentAxis()->GetUnitMinimum(), -7.0);
    EXPECT_EQ(mPlotArea->GetIndependentAxis()->GetUnitMaximum(), 70.0);
}

// Ratios from the data range, and the dependent range that lines zero up: (-2, 8) wanted as
// distribution 3 with ratios (1, 0.5) gives (-4, 8); an empty range's 0/0 leaves the axis.
TEST_F(DataRangesTest, ScalingRatios) {
    mWish.mOn = true;
    mWish.mLow = -2;
    mWish.mHigh = 8;
    ZLinearAxis::ScaleValueDistribution xd, yd;
    double xf = 0, xs = 0, yf = 0, ys = 0;
    EXPECT_TRUE(mSet->GetScalingRatios(xd, xf, xs, yd, yf, ys) == false) << "a customer range is no data";
    EXPECT_EQ(int(yd), 3);
    EXPECT_DOUBLE_EQ(yf, 1.0);
    EXPECT_DOUBLE_EQ(ys, 0.25);
    EXPECT_EQ(int(xd), 3) << "(-1, 10) without independent data";

    QPointF centre;
    mSet->SetScalingRatios(xd, xf, xs, ZLinearAxisTypes::ScaleValueDistribution::SpansMostlyPositive, 1, 0.5, centre,
                           false, true);
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMinimum(), -4.0);
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMaximum(), 8.0);
    EXPECT_EQ(Stack()->count(), 1);

    mWish.mLow = 0;
    mWish.mHigh = 0;
    mAxis->SetUnitMinimumAndMaximumValues(-4, 8);
    mSet->SetDependentScalingRatios(ZLinearAxisTypes::ScaleValueDistribution::SpansMostlyPositive, 1,
                                    std::nan(""));
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMinimum(), -4.0);
    EXPECT_DOUBLE_EQ(mAxis->GetUnitMaximum(), 8.0);
}

// The plot area's dependent fit: mode 1 gives the first axis the combined range, mode 4 with data
// above zero lines the gridlines of both axes up on one number of divisions that shows all data.
TEST_F(DataRangesTest, DependentFitBySynchronisation) {
    ZLinearAxis *far = mPlotArea->CreateLinearAxis(false);
    mPlotArea->AddVerticalAxis(far, mPlotArea->DetermineAxisPlacement(1));
    mPlotArea->LayoutAxesAndDataArea();
    RenderSet second(*mPlotArea, far);
    AddRenderer({0, 1, 2, 3}, {5, 50, 20, 8});
    QVector<double> t{0, 1, 2, 3};
    auto *pair = dynamic_cast<ZDataBundle2D *>(CreateBundle(1));
    pair->SetAlignmentMode(ZData::ZAlignmentMode::Index);
    pair->ConnectInputToData(0, AddSeries(t, t));
    pair->ConnectInputToData(1, AddSeries(t, {1, 9, 3, 2}));
    pair->CompleteAlignment();
    mBundles.pop_back(); // the renderer releases it
    auto *farRenderer = new ZTwoDimensionDataRender(nullptr, pair, nullptr, nullptr, mPlotArea->GetIndependentAxis(),
                                                    far, nullptr, false, true);
    farRenderer->SetShowDataPoints(false);
    farRenderer->SetDataRenderAggregator(second.GetDataRenderAggregator());
    second.mRenderers << farRenderer;
    Collect();
    const QList<ZRenderSetDataRanges *> sets{mSet.get(), &second};

    mPlotArea->SetDependentAxesSynchronizationMode(ZLinearAxis::CopyScale);
    ZRenderSetDataRanges::FitDependentScalesOfPlotArea(*mPlotArea, sets);
    EXPECT_LE(mAxis->GetUnitMinimum(), 1.0);
    EXPECT_GE(mAxis->GetUnitMaximum(), 50.0);

    mPlotArea->SetDependentAxesSynchronizationMode(ZLinearAxis::AlignGridlines);
    ZRenderSetDataRanges::FitDependentScalesOfPlotArea(*mPlotArea, sets);
    double ratio[2] = {0, 0};
    int i = 0;
    for (ZLinearAxis *axis : {mAxis, far}) {
        int minor = 0, major = 0, precision = 0;
        double first = 0, interval = 0, threshold = 0;
        axis->GetDivisionSettings(&minor, &major, &first, &interval, &threshold, &precision);
        ASSERT_GT(interval, 0);
        ratio[i++] = first / interval;
        EXPECT_EQ(int(axis->GetCommandedDataViewableStatus()), 0);
    }
    EXPECT_DOUBLE_EQ(ratio[0], ratio[1]) << "gridlines start the same number of divisions from zero";
    delete farRenderer;
}

// A render set taken out of its plot area leaves the plot area's aggregator, so that a request
// neither waits for nor counts it; put back, it answers again.
TEST_F(DataRangesTest, RemovedRenderSetLeavesTheAggregator) {
    ZRenderSetAggregator *aggregator = mPlotArea->GetRenderSetAggregator();
    const int before = aggregator->GetEntryCount();
    ZRenderSet *renderSet = mPlotArea->CreateRenderSet();
    mPlotArea->AddRenderSet(renderSet);
    EXPECT_EQ(aggregator->GetEntryCount(), before + 1);
    EXPECT_TRUE(mPlotArea->RemoveRenderSet(renderSet));
    EXPECT_EQ(aggregator->GetEntryCount(), before);
    EXPECT_EQ(renderSet->GetDataRenderAggregator()->GetOwner(), nullptr);
    mPlotArea->AddRenderSet(renderSet);
    EXPECT_EQ(aggregator->GetEntryCount(), before + 1);
    EXPECT_EQ(renderSet->GetDataRenderAggregator()->GetUser() != nullptr, true);
    EXPECT_TRUE(mPlotArea->RemoveRenderSet(renderSet));
    delete renderSet;
    EXPECT_EQ(aggregator->GetEntryCount(), before);
}
