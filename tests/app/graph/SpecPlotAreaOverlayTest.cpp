/*
 * Builds a plot area in a graphics scene and checks what it lays over and beside its data area: a
 * wavelength marker, one overlay for points or a reference spectrum, the axis values under a
 * pixel, and the axes' places. The fixture gives each test a fresh plot area of 800 x 500 with one
 * left axis, already laid out. The tests then call the plot area's setters and judge the result
 * through its getters and by counting child items of the data area, which reveals a second
 * renderer that a getter would not show. A test that adds or swaps axes has to lay out again
 * before it reads pixels or geometry.
 */
#include "app/graph/SpecColorCodedPointsRenderer.h"
#include "app/graph/SpecReferenceSpectrumRenderer.h"
#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerRenderSet.h"

#include "gui/graph/ZDataArea.h"

#include "app/graph/SpectrumGraphTestSupport.h"
#include "base/locale/ZResourceManager.h"
#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/ZQuickCalcAdapter.h"

#include <QGraphicsScene>

#include <gtest/gtest.h>

namespace {

class SpecPlotAreaOverlayFixture : public BundleSeries::BundleSeriesTest {
protected:
    void SetUp() override {
        BundleSeries::BundleSeriesTest::SetUp();
        // A failure here ends SetUp and the test body is skipped, but TearDown still runs;
        // mPlotArea is then null, which delete accepts.
        ASSERT_TRUE(LoadProgramStrings());
        mPlotArea = new SpectrometerPlotArea(nullptr, nullptr, false);
        mScene.addItem(mPlotArea);
        mPlotArea->resize(800, 500);
        mLeft = mPlotArea->CreateLinearAxis(false);
        mPlotArea->AddVerticalAxis(mLeft, mPlotArea->DetermineAxisPlacement(0));
        mPlotArea->LayoutAxesAndDataArea();
    }
    void TearDown() override {
        // Deleting the item also takes it out of mScene, so the scene's destructor, which deletes
        // the items it still holds, does not delete it twice.
        delete mPlotArea;
        BundleSeries::BundleSeriesTest::TearDown();
    }
    // Counts direct children only, hidden ones included. Because of the dynamic_cast, a base class
    // as Kind also counts objects of its subclasses.
    template <class Kind>
    int Count() const {
        int n = 0;
        for (QGraphicsItem *item : mPlotArea->GetDataArea()->childItems())
            n += dynamic_cast<Kind *>(item) ? 1 : 0;
        return n;
    }

    QGraphicsScene mScene;
    SpectrometerPlotArea *mPlotArea = nullptr; // owned
    ZLinearAxis *mLeft = nullptr;
};

} // namespace

TEST_F(SpecPlotAreaOverlayFixture, OneWavelengthMarkerMovesAndHides) {
    mPlotArea->HideWavelengthMarker();
    EXPECT_EQ(mPlotArea->GetWavelengthMarker(), nullptr) << "hiding first makes nothing";
    EXPECT_EQ(Count<SpecSingleValueRenderer>(), 0);
    // 520.4 has to give a label that begins with 520 and has no decimal point.
    mPlotArea->SetWavelengthMarker(520.4);
    SpecSingleValueRenderer *marker = mPlotArea->GetWavelengthMarker();
    ASSERT_NE(marker, nullptr);
    EXPECT_TRUE(marker->isVisible());
    EXPECT_EQ(marker->GetName(), QStringLiteral("wavelength"));
    EXPECT_TRUE(marker->GetLabel().startsWith(QStringLiteral("520"))) << marker->GetLabel().toStdString();
    EXPECT_FALSE(marker->GetLabel().contains(QLatin1Char('.'))) << "no decimals";
    mPlotArea->HideWavelengthMarker();
    EXPECT_FALSE(marker->isVisible());
    // Hiding keeps the object, so this call has to show the same marker again. The value keeps its
    // fraction, 610.6, although the label drops decimals, and the comparison can be exact because
    // the number is stored and not computed.
    mPlotArea->SetWavelengthMarker(610.6);
    EXPECT_EQ(mPlotArea->GetWavelengthMarker(), marker) << "the same marker, moved";
    EXPECT_TRUE(marker->isVisible());
    EXPECT_EQ(marker->GetMarkerValue().GetNumber(), 610.6);
    EXPECT_EQ(Count<SpecSingleValueRenderer>(), 1);
}

// One overlay serves both kinds: the first call decides its class; unusable tokens hide it.
TEST_F(SpecPlotAreaOverlayFixture, OverlayLoadsShowsAndHides) {
    const QVector<double> rows{0, 1, 2};
    const ZDataToken x = AddSeries(rows, {1, 2, 3});
    const ZDataToken y = AddSeries(rows, {2.1, 4.0, 6.6});
    // Both unusable calls come while no overlay exists: there is nothing to hide, and they must
    // not create one, or they would settle its class before the first usable call.
    mPlotArea->SetReferenceSpectrum(ZDataToken());
    EXPECT_EQ(mPlotArea->GetOverlay(), nullptr) << "the empty token makes nothing";
    mPlotArea->ShowUnknownConcentrationPoints(1, x, y.ToGeneralToken());
    EXPECT_EQ(mPlotArea->GetOverlay(), nullptr) << "a measurement without its data set makes nothing";

    // The first usable call, so the overlay becomes a colour-coded points renderer and stays one
    // for the rest of the test.
    mPlotArea->ShowUnknownConcentrationPoints(1, x, y);
    auto *points = dynamic_cast<SpecColorCodedPointsRenderer *>(mPlotArea->GetOverlay());
    ASSERT_NE(points, nullptr);
    EXPECT_TRUE(points->isVisible());
    EXPECT_EQ(points->GetYValues(), (QVector<double>{2.1, 4.0, 6.6}));
    EXPECT_EQ(points->GetName(), QStringLiteral("UnknownConcDataPts"));

    // The data range takes the points in, hidden or not.
    ZRenderSet *set = mPlotArea->CreateRenderSet();
    set->SetDependentAxis(mLeft);
    mPlotArea->AddRenderSet(set);
    points->setVisible(false);
    // Both points start at 0, so the maximum can pass its checks against 3 and 6.6 only if the
    // call below wrote it.
    ZPointEx<double> minimum(0, 0), maximum(0, 0);
    bool hasDependent = false;
    ASSERT_TRUE(set->GetDataUnitMinimumsAndMaximums(minimum, maximum, hasDependent));
    EXPECT_TRUE(hasDependent);
    EXPECT_LE(minimum.x, 1);
    EXPECT_GE(maximum.x, 3);
    EXPECT_LE(minimum.y, 2.1);
    EXPECT_GE(maximum.y, 6.6);
    // The highest point is 6.6, so the border above it has to stay under 1.4.
    EXPECT_LT(maximum.y, 8) << "with a border, not more";

    // A reference spectrum loads into the same renderer.
    mPlotArea->SetReferenceSpectrum(x);
    // The points were hidden by hand above, so finding the overlay visible here shows that loading
    // a spectrum also makes it visible.
    EXPECT_EQ(mPlotArea->GetOverlay(), points);
    EXPECT_TRUE(points->isVisible());
    mPlotArea->UpdateUnknownConcentrationHighlight(0);
    EXPECT_TRUE(points->GetXValues().isEmpty()) << "run 0 empties the points";
    EXPECT_TRUE(points->isVisible()) << "and leaves the overlay as it was";
    mPlotArea->SetReferenceSpectrum(ZDataToken());
    EXPECT_FALSE(points->isVisible());
    // After every load and hide there is still one overlay; the points renderer is counted here
    // through its base class.
    EXPECT_EQ(Count<SpecMultiValueRenderer>(), 1);
}

// The opposite order to the test above: with no overlay yet, the spectrum call makes a reference
// spectrum renderer, and the highlight update, meant for colour-coded points, has to leave its
// four lines alone.
TEST_F(SpecPlotAreaOverlayFixture, ReferenceSpectrumComesFirst) {
    const ZDataToken lines = AddSeries({410.2, 434.0, 486.1, 656.3}, {0.15, 0.3, 0.5, 1.0});
    mPlotArea->SetReferenceSpectrum(lines);
    auto *spectrum = dynamic_cast<SpecReferenceSpectrumRenderer *>(mPlotArea->GetOverlay());
    ASSERT_NE(spectrum, nullptr);
    EXPECT_TRUE(spectrum->isVisible());
    EXPECT_EQ(spectrum->GetXValues(), (QVector<double>{410.2, 434.0, 486.1, 656.3}));
    mPlotArea->UpdateUnknownConcentrationHighlight(0);
    EXPECT_EQ(spectrum->GetXValues().size(), 4) << "not colour-coded: nothing happens";
}

// Values at a point of the data area: a left axis names its quick calculation, a right one its unit.
TEST_F(SpecPlotAreaOverlayFixture, AxisValuesAtAPixel) {
    // Both vertical axes measure the same run, so they share one unit and differ only in side and
    // range.
    const ZDataToken run = AddSeries({0, 1}, {20, 30});
    ZLinearAxis *right = mPlotArea->CreateLinearAxis(false);
    mPlotArea->AddVerticalAxis(right, mPlotArea->DetermineAxisPlacement(1));
    mPlotArea->LayoutAxesAndDataArea();
    mLeft->ChangeAxisMeasurement(run);
    right->ChangeAxisMeasurement(run);
    // Different ranges keep the axes apart at one pixel: as set here, the middle of the height
    // reads about 50 on the left and about 0 on the right, and the middle of the width about 5.
    ASSERT_TRUE(mLeft->SetUnitMinimumAndMaximumValues(0, 100));
    ASSERT_TRUE(right->SetUnitMinimumAndMaximumValues(-50, 50));
    ASSERT_TRUE(mPlotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(0, 10));
    // The program's formats of the quick calculations, as the application installs them.
    ZQuickCalcAdapter::SetQuickCalcFormat(ZData::QuickCalcType::Inverse, ZResourceManager::sInstance.LoadStringResource(11111));
    ZQuickCalcAdapter::SetQuickCalcFormat(ZData::QuickCalcType::NaturalLog,
                                          ZResourceManager::sInstance.LoadStringResource(11112));
    // Read before a quick calculation is chosen, so this is the plain unit from which the expected
    // texts are built.
    const QString unit = mLeft->GetAxisUnitOfMeasureString();
    ASSERT_FALSE(unit.isEmpty());
    // Type 0 leaves the plain unit, 7 gives an empty text and 4 puts "1/" before the unit. These
    // texts are for the left axis; the right one has to give the plain unit in all three cases.
    struct Case {
        ZData::QuickCalcType::Enum type;
        QString left;
    } cases[] = {{ZData::QuickCalcType::Enum(0), unit},
                 {ZData::QuickCalcType::Enum(7), QString()},
                 {ZData::QuickCalcType::Enum(4), QStringLiteral("1/") + unit}};
    const double height = mPlotArea->GetDataArea()->size().height();
    const double width = mPlotArea->GetDataArea()->size().width();
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        // Both axes get the same calculation, so a difference in the unit texts comes from the
        // side alone. The casts are needed because the pointers are of the base type and the slot
        // belongs to SpectrometerLinearAxis.
        qobject_cast<SpectrometerLinearAxis *>(mLeft)->SlotChooseQuickCalc(c.type);
        qobject_cast<SpectrometerLinearAxis *>(right)->SlotChooseQuickCalc(c.type);
        // The lists start with one entry each to show that the call appends: the left axis lands
        // at index 1 and the right one at index 2. The horizontal value and unit are plain
        // outputs.
        QVector<double> values{-1};
        QStringList units{QStringLiteral("kept")};
        double x = -1;
        QString xUnit;
        mPlotArea->GetAxisValuesAtPixel(values, units, x, xUnit, width / 2, height / 2);
        ASSERT_EQ(values.size(), 3) << "appended";
        EXPECT_NEAR(values[1], mLeft->PixelToValue(height / 2), 1e-12);
        EXPECT_NEAR(values[2], right->PixelToValue(height / 2), 1e-12);
        EXPECT_EQ(units, (QStringList{QStringLiteral("kept"), c.left, unit}));
        EXPECT_NEAR(x, mPlotArea->GetIndependentAxis()->PixelToValue(width / 2), 1e-12);
    }
    // The formats were set through static calls and would otherwise stay in force for later tests
    // in the same process.
    ZQuickCalcAdapter::ResetFormats();
}

namespace {

// An axis of a fixed thickness while the plot area shows its axes.
class FixedAxis : public SpectrometerLinearAxis {
public:
    FixedAxis(SpectrometerPlotArea *plotArea, double thickness)
        : SpectrometerLinearAxis(plotArea, plotArea, plotArea, plotArea, false), mThickness(thickness) {
        // Called from this constructor's body, where virtual calls reach FixedAxis and mThickness
        // is already set; from the base constructor they would reach the base version.
        FinishConstruction();
    }
    // The base class decides whether the axis is 0 thick and only other answers are replaced, so
    // the zeros checked with hidden axes come from the real axis code.
    double GetCriticalDimension() const override {
        return SpectrometerLinearAxis::GetCriticalDimension() == 0.0 ? 0.0 : mThickness;
    }
    double mThickness;
};

} // namespace

// Axes 2 px off the data area and 1 px apart on either side, the bottom one 2 px below; with the
// axes hidden they reserve nothing and are 0 thick.
TEST_F(SpecPlotAreaOverlayFixture, AxesLieBesideTheDataArea) {
    // Takes out the fixture's axis so that position 0 on the near side is free for near1.
    ZAxisUsage usage = mPlotArea->GetAxisUsage(*mLeft);
    ASSERT_EQ(mPlotArea->RemoveVerticalAxis(usage), mLeft); // stays a hidden child of the plot area
    // Four different thicknesses, so that two swapped axes cannot produce the expected rectangles.
    auto *near1 = new FixedAxis(mPlotArea, 40), *near2 = new FixedAxis(mPlotArea, 30);
    auto *far1 = new FixedAxis(mPlotArea, 25), *far2 = new FixedAxis(mPlotArea, 35);
    mPlotArea->AddVerticalAxis(near1, ZAxisUsage(mPlotArea, ZAxisUsage::NearSide, 0));
    mPlotArea->AddVerticalAxis(near2, ZAxisUsage(mPlotArea, ZAxisUsage::NearSide, 1));
    mPlotArea->AddVerticalAxis(far1, ZAxisUsage(mPlotArea, ZAxisUsage::FarSide, 0));
    mPlotArea->AddVerticalAxis(far2, ZAxisUsage(mPlotArea, ZAxisUsage::FarSide, 1));
    ASSERT_EQ(mPlotArea->GetNearSideDependentAxes(), (QList<ZLinearAxis *>{near1, near2}));
    ASSERT_EQ(mPlotArea->GetFarSideDependentAxes(), (QList<ZLinearAxis *>{far1, far2}));
    mPlotArea->LayoutAxesAndDataArea();
    const QRectF area = mPlotArea->GetDataArea()->geometry();
    const double x = area.x(), y = area.y(), w = area.width(), h = area.height();
    // Position 0 lies next to the data area. near1 starts at x - 2 - 40 = x - 42 and near2 at x -
    // 42 - 1 - 30 = x - 73; on the far side far2 starts at x + w + 2 + 25 + 1 = x + w + 28.
    struct Case {
        ZLinearAxis *axis;
        QRectF want;
    } cases[] = {
        {near1, QRectF(x - 42, y, 40, h)},      {near2, QRectF(x - 73, y, 30, h)},
        {far1, QRectF(x + w + 2, y, 25, h)},    {far2, QRectF(x + w + 28, y, 35, h)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.axis->geometry(), c.want);
    ZLinearAxis *bottom = mPlotArea->GetIndependentAxis();
    EXPECT_EQ(bottom->geometry().topLeft(), QPointF(x, y + h + 2));
    EXPECT_EQ(bottom->geometry().width(), w);
    // 73 px is the least that both near axes and their gaps take; the plot area may reserve more.
    EXPECT_GE(mPlotArea->GetLeftSideDependentAxisReservedSpace(), 2 + 40 + 1 + 30);

    mPlotArea->SetShowAxes(false);
    EXPECT_EQ(mPlotArea->GetLeftSideDependentAxisReservedSpace(), 0);
    EXPECT_EQ(mPlotArea->GetRightSideDependentAxisReservedSpace(), 0);
    // The casts give the list a single element type, without which it could not be deduced.
    for (ZLinearAxis *axis : {static_cast<ZLinearAxis *>(near1), static_cast<ZLinearAxis *>(far2), bottom})
        EXPECT_EQ(axis->GetCriticalDimension(), 0.0);
    // Without axes the action on new data sets stays as it was.
    const int action = mPlotArea->GetBehaviorWhenNewDataSetAdded();
    // Asks for a value that differs from the current one, so an unchanged result cannot be a
    // coincidence.
    mPlotArea->SetBehaviorWhenNewDataSetAdded(action == 2 ? 1 : 2);
    EXPECT_EQ(mPlotArea->GetBehaviorWhenNewDataSetAdded(), action);
}
