/*
 * Tests the layering of graph elements, the single-value marker and the renderer that holds many
 * value pairs. The layering test needs no graph: plain rectangles register with a layerer, and
 * their z values are compared as elements are raised, moved and destroyed. The marker tests share
 * a fixture that starts the repository, puts a column in metres on the independent axis of a plot
 * area and shows 350 to 800 on it. Markers are then built against that axis, which supplies their
 * unit and pixel positions. The arrow test paints into an image and lets a Python script measure
 * the pixels.
 */
#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerPlotArea.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZGraphVisualLayerer.h"
#include "gui/graph/ZLinearAxis.h"

#include "base/PythonRunner.h"
#include "base/core/ZExperimentUIDManager.h"
#include "base/locale/ZResourceManager.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "data/storage/IDataEdit.h"
#include "app/graph/SpectrumGraphTestSupport.h"
#include "support/FakeUnitCatalogue.h"
#include "support/TestPaths.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <memory>

namespace {

namespace Units = ZData::UnitType;

// The flags go in after the constructor has stored the number, so a case can pair a finite number
// such as 600 with flags that say it is imaginary.
ZDataValue WithFlags(double number, unsigned flags) {
    ZDataValue value(number);
    value.SetFlags(flags);
    return value;
}

// A curve as its marker sees it.
class MarkerOwner : public ISpecMarkerOwner {
public:
    MarkerOwner(int index, QColor colour) : mIndex(index), mColour(colour) {}
    int GetIndexInRenderSet() const override { return mIndex; }
    QColor GetMarkerBaseColor() const override { return mColour; }
    int mIndex;
    QColor mColour;
};

// An element with a plain rectangle item, for the layerer alone.
class LayeredBox : public ZGraphVisualLayeringManagedElement {
public:
    explicit LayeredBox(int layer) : mLayer(layer) {}
    // Hands out a pointer to a member, so the rectangle lives exactly as long as its element. It
    // belongs to no scene; the test reads the z value straight from it.
    ZGraphVisualLayeredItem GetGraphVisualLayeredItem() override { return {mLayer, &mItem}; }
    // Appends to the caller's vector and leaves what is already in it.
    void GetAssociatedGraphVisualLayeringElements(QVector<ZGraphVisualLayeringManagedElement *> &elements) override {
        elements += mCompanions;
    }
    int mLayer;
    QGraphicsRectItem mItem;
    // Plain pointers that are not owned: a companion has to outlive any raise of the element that
    // lists it.
    QVector<ZGraphVisualLayeringManagedElement *> mCompanions;
};

// Holds the repository, one column and a laid-out plot area for each marker test. Tests reach the
// graph through the independent axis and the data area of mPlotArea.
class SpecMarkerFixture : public StartedRepositoryTest {
protected:
    // The base class goes first because mRepository is used below. A failed ASSERT leaves this
    // function early; TearDown still runs then, and deleting a plot area that is still null does
    // nothing.
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        ASSERT_TRUE(LoadProgramStrings());
        // A wavelength-like column in metres, so the label names a unit the catalogue knows.
        auto *column = new ZUserEnteredDataMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                       ZData::DataType::Automatic,
                                                       ZData::IndependentVariableType::Index, false);
        // The base unit is what the labels end in: the markers are built with no unit of their
        // own, so "metres" can come from nowhere but this column.
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, Units::m, true, false);
        mRepository->_AddDataSource(column);
        ExperimentUID run;
        column->CreateUEDDataSet(run, QStringLiteral("Run 1"));
        // NullSetID makes the token stand for the column as a whole and not for the run just
        // created. A test that needs one particular set builds its own token.
        mColumn = ZDataToken(column->GetDataSourceID(), ZData::NullSetID, ZData::DataSourceType::UserEnteredData,
                             Units::None);
        mPlotArea = new SpectrometerPlotArea(nullptr, nullptr, false);
        mScene.addItem(mPlotArea);
        mPlotArea->resize(1000, 600);
        // Measurement, layout and range follow each other here, so that the axis has its column
        // and its pixel size before values are turned into positions. The range of 350 to 800
        // takes in the values the tests place, such as 450, 520 and 700.
        mPlotArea->GetIndependentAxis()->ChangeAxisMeasurement(mColumn);
        mPlotArea->LayoutAxesAndDataArea();
        ASSERT_TRUE(mPlotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(350, 800));
    }
    void TearDown() override {
        delete mPlotArea; // before the repository stops: the axes hand their bundles back
        StartedRepositoryTest::TearDown();
    }
    // Builds a marker on the independent axis with the arguments the tests vary: value, colour,
    // opacity and layerer. The unit is left at None so that the axis decides it. The caller may
    // delete the marker early, as the tests do that check what its going changes.
    SpecSingleValueRenderer *Marker(double value, QColor colour = Qt::black, double opacity = 1.0,
                                    ZGraphVisualLayerer *layerer = nullptr) {
        auto *marker = new SpecSingleValueRenderer(mPlotArea->GetDataArea(), nullptr, mPlotArea->GetIndependentAxis(),
                                                   mPlotArea, QStringLiteral("wavelength"), opacity,
                                                   ZDataValue(value), Units::None, ZSingleValueRenderer::UpperLimit,
                                                   colour, QFont(QStringLiteral("DejaVu Sans"), 9), layerer);
        // Zero decimals make the labels predictable: 520 reads "520" and 649.6 reads "650".
        ZNumberFormatter whole;
        whole.SetFixedPrecision(0);
        marker->SetNumberFormatter(whole);
        return marker;
    }

    // Built with the fixture object, whereas the repository starts later in SetUp; it is destroyed
    // after TearDown has stopped the repository.
    FakeUnitCatalogue mUnits; // before the repository starts
    ZDataToken mColumn;
    QGraphicsScene mScene;
    // Owned by the fixture through TearDown. Deleting the plot area also takes it out of mScene,
    // so the scene does not delete it a second time.
    SpectrometerPlotArea *mPlotArea = nullptr;
};

} // namespace

// Follows the z values through registration, raising, destruction and a change of layerer.
// Elements of one layer are ordered among themselves, and no raise lifts an element into the next
// layer.
TEST(ZGraphVisualLayererTest, RaisesWithinTheLayerAndForgetsWhatGoes) {
    ZGraphVisualLayerer layerer;
    // Held by pointer so that one can be destroyed in mid-test. The first is built before the
    // second, which is what the comparison of ids relies on.
    auto a = std::make_unique<LayeredBox>(3), b = std::make_unique<LayeredBox>(3);
    LayeredBox tool(5), companion(5);
    EXPECT_LT(a->GetLayeredElementId(), b->GetLayeredElementId()) << "ids count up";
    // The order of registration is the starting order within a layer: the first box of layer 3
    // begins below the second.
    for (LayeredBox *box : {a.get(), b.get(), &tool, &companion})
        box->SetLayerer(&layerer);
    EXPECT_EQ(layerer.GetElementCount(), 4);
    // Layer 3 stays under layer 5 however its elements move.
    EXPECT_LT(a->mItem.zValue(), b->mItem.zValue());
    layerer.RaiseToTopOfVisualLayer(a.get());
    EXPECT_GT(a->mItem.zValue(), b->mItem.zValue());
    EXPECT_LT(a->mItem.zValue(), tool.mItem.zValue());
    EXPECT_LT(a->mItem.zValue(), companion.mItem.zValue());
    // A companion rises with its element, first, so that the element lands above it.
    LayeredBox other(5);
    // Registered last in layer 5, so it starts above the companion. That is checked before the
    // raise; otherwise finding the companion above it afterwards would prove nothing.
    other.SetLayerer(&layerer);
    tool.mCompanions << &companion;
    EXPECT_GT(other.mItem.zValue(), companion.mItem.zValue());
    layerer.RaiseToTopOfVisualLayer(&tool);
    EXPECT_GT(tool.mItem.zValue(), companion.mItem.zValue());
    EXPECT_GT(companion.mItem.zValue(), other.mItem.zValue());
    // Layer 5 now holds three elements in the order other, companion, tool, at offsets 0, 1 and 2
    // from the layer's base, so the raised tool stands at base + 2.
    EXPECT_EQ(tool.mItem.zValue(), ZGraphVisualLayerer::BaseZ(5) + 2);
    // An element that goes leaves the layering; one moved to another layerer leaves the first.
    a.reset();
    // Five elements were registered, two in layer 3 and three in layer 5; destroying one leaves
    // four without any explicit call to unregister it.
    EXPECT_EQ(layerer.GetElementCount(), 4);
    ZGraphVisualLayerer second;
    // Setting a new layerer is enough to leave the old one. The first layerer is left with the
    // three elements of layer 5.
    b->SetLayerer(&second);
    EXPECT_EQ(layerer.GetElementCount(), 3);
    EXPECT_EQ(b->GetLayerer(), &second);
    // A layerer that goes first leaves its elements unregistered.
    {
        ZGraphVisualLayerer shortLived;
        // The tool outlives this layerer. Its pointer has to be cleared when the layerer goes, or
        // the tool's own destruction would later reach for an object that no longer exists.
        tool.SetLayerer(&shortLived);
    }
    EXPECT_EQ(tool.GetLayerer(), nullptr);
}

// Checks how the label is put together: the value text if there is one, otherwise the formatted
// number, followed by the unit. One marker serves all the cases, so each case must set both text
// and value.
TEST_F(SpecMarkerFixture, LabelReadsValueOrTextAndUnit) {
    ZGraphVisualLayerer layerer;
    SpecSingleValueRenderer *marker = Marker(520, Qt::black, 1.0, &layerer);
    EXPECT_EQ(marker->GetMarkerUnit(), Units::m) << "the unit of the controlling axis";
    EXPECT_EQ(marker->GetLabel(), QStringLiteral("520 metres"));
    EXPECT_EQ(marker->GetLayerer(), &layerer);
    EXPECT_EQ(marker->GetGraphVisualLayeredItem().mLayerType, 3);
    EXPECT_EQ(marker->GetGraphVisualLayeredItem().mElement, marker);

    struct Case {
        const char *what;
        ZDataValue value;
        QString text;
        QString label;
    } cases[] = {
        {"rounded", ZDataValue(649.6), QString(), QStringLiteral("650 metres")},
        {"text instead of the value", ZDataValue(649.6), QStringLiteral("Solution 3"), QStringLiteral("Solution 3 metres")},
        {"imaginary reads as not a number", WithFlags(600, ZData::DataValueKind::Imaginary),
         QString(), ZNumberFormatter().GetTextualRepresentation(std::numeric_limits<double>::quiet_NaN()) +
                        QStringLiteral(" metres")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty text brings the number back. The last case depends on this, because the case
        // before it left "Solution 3" in the marker.
        marker->SetValueText(c.text);
        marker->SetMarkerValue(c.value);
        // An imaginary value keeps its number 600, yet the label must read as not a number. The
        // expected text comes from a formatter with the marker's own precision, so the test does
        // not fix how not-a-number is spelled.
        if (c.value.IsImaginary()) {
            ZNumberFormatter whole;
            whole.SetFixedPrecision(0);
            EXPECT_EQ(marker->GetLabel(),
                      whole.GetTextualRepresentation(std::numeric_limits<double>::quiet_NaN()) + QStringLiteral(" metres"));
        } else {
            EXPECT_EQ(marker->GetLabel(), c.label);
        }
    }
    // Deleted while the layerer is still in scope, so that the count can be read afterwards.
    delete marker;
    EXPECT_EQ(layerer.GetElementCount(), 0) << "a marker leaves the layering when it goes";
}

// A value is usable if it holds a real, finite-looking number and no flag rules it out. The last
// two cases carry the same number 2.0 and the same kind and differ in one extra bit: the first bit
// makes the value unusable, the second does not.
TEST_F(SpecMarkerFixture, UsableValues) {
    struct Case {
        ZDataValue value;
        bool usable;
    } cases[] = {
        {ZDataValue(1.5), true},
        {ZDataValue(), false},
        {WithFlags(2.0, ZData::DataValueKind::Imaginary), false},
        {ZDataValue(std::numeric_limits<double>::quiet_NaN()), false},
        {WithFlags(2.0, ZData::DataValueKind::Number | 0x10000000u), false},
        {WithFlags(2.0, ZData::DataValueKind::Number | 0x08000000u), true},
    };
    // The check is static and needs no marker. A failure prints the flags, since several cases
    // share the number 2.0.
    for (const Case &c : cases)
        EXPECT_EQ(SpecSingleValueRenderer::IsUsableValue(c.value), c.usable) << c.value.GetFlags();
}

// Covers what SetValues keeps, drops and reports. A false result means that nothing was taken over
// and the former pairs stand; true means the vectors were accepted, even if no pair in them was
// usable.
TEST_F(SpecMarkerFixture, MultiValueRangeAndPairs) {
    auto *points = new SpecMultiValueRenderer(mPlotArea->GetDataArea(), nullptr, mPlotArea->GetIndependentAxis(),
                                              mPlotArea, QStringLiteral("UnknownConcDataPts"), 1.0, ZDataValue(0.0),
                                              Units::None, ZSingleValueRenderer::UpperLimit, Qt::black, QFont(),
                                              nullptr);
    const ZDataValue empty, nan(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(points->SetValues({}, {ZDataValue(1.0)})) << "an empty vector changes nothing";
    // A pair needs both halves. The fourth lacks its y, the fifth its x, and the sixth has a y
    // that is not a number, so three of six remain. They keep the order of input, 500, 450, 700,
    // and are not sorted; the range still finds 450, and the dropped 800 does not widen it.
    ASSERT_TRUE(points->SetValues({ZDataValue(500.0), ZDataValue(450.0), ZDataValue(700.0), ZDataValue(600.0),
                                   empty, ZDataValue(800.0)},
                                  {ZDataValue(1.0), ZDataValue(2.0), ZDataValue(3.0), empty, ZDataValue(5.0), nan}));
    EXPECT_EQ(points->GetXValues(), (QVector<double>{500, 450, 700}));
    EXPECT_EQ(points->GetYValues(), (QVector<double>{1, 2, 3}));
    EXPECT_EQ(points->GetXMinimum(), 450);
    EXPECT_EQ(points->GetXMaximum(), 700);
    // The widget spans the range: 450 at its left edge, 700 at its right.
    ZLinearAxis *axis = mPlotArea->GetIndependentAxis();
    EXPECT_DOUBLE_EQ(points->geometry().left(), axis->ValueToPixel(450));
    EXPECT_DOUBLE_EQ(points->geometry().right(), axis->ValueToPixel(700));
    EXPECT_DOUBLE_EQ(points->geometry().height(), mPlotArea->GetDataArea()->size().height());
    // The y vector is empty this time; either side being empty is refused.
    EXPECT_FALSE(points->SetValues({ZDataValue(1.0)}, {}));
    EXPECT_EQ(points->GetXValues().size(), 3) << "the former pairs stay";
    // Here both vectors have an entry but the x is empty, so the pairs are cleared and the call
    // succeeds. The range is not recomputed from nothing: it stays at 450 until ClearValues sets
    // it to zero.
    EXPECT_TRUE(points->SetValues({empty}, {ZDataValue(1.0)})) << "no usable pair is no failure";
    EXPECT_TRUE(points->GetXValues().isEmpty());
    EXPECT_EQ(points->GetXMinimum(), 450) << "the range keeps its former values";
    points->ClearValues();
    EXPECT_EQ(points->GetXMaximum(), 0);
    EXPECT_FALSE(points->IsColorCoded());
    // The sevens are markers for "untouched": with no colour coding the call returns 0 and must
    // leave its output arguments alone.
    double a = 7, b = 7, c = 7, d = 7;
    EXPECT_EQ(points->GetValueRanges(a, b, c, d), 0);
    EXPECT_EQ(a, 7);
    EXPECT_FALSE(points->SetValuesFromData(ZDataToken())) << "no data";
}

// Pairs two data sets row by row, x from one and y from the other. Five x values meet three y
// values, so three pairs come out and the x values 430 and 440 are left over.
TEST_F(SpecMarkerFixture, MultiValueFromTwoDataSetsTakesTheShorter) {
    auto *x = dynamic_cast<ZUserEnteredDataMeasurement *>(mRepository->GetDataSource(mColumn.GetDataSourceID()));
    ASSERT_NE(x, nullptr);
    auto *y = new ZUserEnteredDataMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                              ZData::DataType::Automatic, ZData::IndependentVariableType::Index, false);
    mRepository->_AddDataSource(y);
    ExperimentUID xSet, ySet;
    // The creation call fills in the id of the new set. The fixture's column already has a "Run
    // 1", so this is a second set, and the tokens below must name it explicitly.
    x->CreateUEDDataSet(xSet, QStringLiteral("Run 2"));
    y->CreateUEDDataSet(ySet, QStringLiteral("Run 1"));
    ZData::IDataEdit *xEdit = x->GetDataEdit(xSet), *yEdit = y->GetDataEdit(ySet);
    ASSERT_TRUE(xEdit && yEdit);
    // The arguments are the row, the independent value, which here equals the row, and the
    // measured value. Rows 0 to 4 receive 400, 410, 420, 430 and 440.
    for (int i = 0; i < 5; ++i)
        xEdit->SetDataAtIndex(i, ZDataValue(i), ZDataValue(400.0 + 10 * i));
    for (int i = 0; i < 3; ++i)
        yEdit->SetDataAtIndex(i, ZDataValue(i), ZDataValue(0.5 * i));
    const ZDataToken xToken(x->GetDataSourceID(), xSet, ZData::DataSourceType::UserEnteredData, Units::None);
    const ZDataToken yToken(y->GetDataSourceID(), ySet, ZData::DataSourceType::UserEnteredData, Units::None);
    auto *points = new SpecMultiValueRenderer(mPlotArea->GetDataArea(), nullptr, mPlotArea->GetIndependentAxis(),
                                              mPlotArea, QStringLiteral("spectra"), 1.0, ZDataValue(0.0), Units::None,
                                              ZSingleValueRenderer::UpperLimit, Qt::black, QFont(), nullptr);
    ASSERT_TRUE(points->SetValuesFromTwoData(xToken, yToken));
    EXPECT_EQ(points->GetXValues(), (QVector<double>{400, 410, 420}));
    EXPECT_EQ(points->GetYValues(), (QVector<double>{0, 0.5, 1}));
    EXPECT_FALSE(points->SetValuesFromTwoData(xToken, ZDataToken()));
}

// The arrow's outline has alpha int(opacity x 200): the shaft's straight edge, one pixel outside the
// filled arrow, carries half of it after antialiasing.
TEST_F(SpecMarkerFixture, ArrowOutlineAlphaAndAxisThatIsNotHorizontal) {
    // Two opacities show that the outline follows the setting: 0.5 asks for an alpha of 100 and
    // 0.9 for 180.
    for (double opacity : {0.5, 0.9}) {
        SpecSingleValueRenderer *marker = Marker(520, QColor(20, 120, 220), opacity);
        marker->setPos(100, 0);
        QImage image(400, 200, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The marker is painted directly, without a scene, so the painter's offset decides where
        // it lands: 50 to the right and 20 down. Both numbers return in the coordinates passed to
        // the script.
        painter.translate(50, 20);
        marker->paint(&painter, nullptr, nullptr);
        // Painting must have ended before the image is saved, since the script reads the file and
        // not this object.
        painter.end();
        const QString path = PrismTest::ScreenshotPath(QStringLiteral("marker-outline-%1.png").arg(opacity * 10));
        ASSERT_TRUE(image.save(path));
        // The line stands in the column that holds the value (the widget's right edge).
        const double x0 = std::floor(marker->size().width() + 50);
        // A JSON array of the line's column, the row of the arrow's tip and the wanted alpha. The
        // tip lies 18 below the marker's top, hence 20 + 18 = 38.
        const QString info = QStringLiteral("[%1,%2,%3]").arg(x0).arg(20 + 18).arg(int(opacity * 200));
        QByteArray out;
        // Samples nine columns in the middle of the shaft, clear of the head and the far end. The
        // rows tip-4 and tip+3 are the first ones outside the shaft on either side. Their mean
        // alpha is doubled, so about 50 there stands for an outline of 100; a deviation of 6 is
        // allowed. The rows inside must be fully opaque at either opacity, so opacity reaches the
        // outline and not the filling.
        ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, json
from PIL import Image
x0, tip, want = json.loads(sys.argv[2])
im = Image.open(sys.argv[1]).convert('RGBA'); px = im.load()
# arrow pointing left at the line: the shaft runs from x0+9 to x0+25 between tip-3 and tip+3
xs = range(int(x0) + 13, int(x0) + 22)
edge = [px[x, tip - 4][3] for x in xs] + [px[x, tip + 3][3] for x in xs]
inside = [px[x, tip][3] for x in xs]
est = 2 * sum(edge) / len(edge)
print('ok' if abs(est - want) <= 6 and min(inside) == 255 else f'outline alpha ~{est} want {want}; inside {inside}')
)"),
                              &out, {path, info}));
        // On failure the script prints the measured and wanted alpha in place of "ok", and the
        // comparison shows that text.
        EXPECT_EQ(out.trimmed(), QByteArray("ok")) << opacity;
        delete marker;
    }
    // On a vertical axis the marker draws nothing.
    ZLinearAxis *vertical = mPlotArea->CreateLinearAxis(false);
    mPlotArea->AddVerticalAxis(vertical, mPlotArea->DetermineAxisPlacement(0));
    auto *marker = new SpecSingleValueRenderer(mPlotArea->GetDataArea(), nullptr, vertical, mPlotArea,
                                               QStringLiteral("wavelength"), 1.0, ZDataValue(0.5), Units::None,
                                               ZSingleValueRenderer::UpperLimit, Qt::black, QFont(), nullptr);
    QImage image(300, 300, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    marker->paint(&painter, nullptr, nullptr);
    painter.end();
    // Compared as a whole with a blank image of the same size and format, so a single painted
    // pixel fails the test.
    EXPECT_EQ(image, [] {
        QImage empty(300, 300, QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        return empty;
    }());
}
