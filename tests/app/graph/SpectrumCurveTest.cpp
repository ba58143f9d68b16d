/*
 * Plots known runs as spectrum curves, renders the scene to an image and has Python measure the
 * pixels against the same numbers; a last test sends a curve's wavelength marker through XML and
 * back. A test first builds the plot area with MakeGraph, then makes a run with Spectrum or
 * AddSeries, then has Curve create the hidden renderer and wait for its data. The drawing tests
 * next fix both axis ranges, show the curve, wait until it reports itself complete and only then
 * call Check. The render set here produces counting curves, which is what lets the tests see how
 * the points were split over paints.
 */
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/graph/ZGraphVisualLayerer.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZRenderSet.h"

#include "base/PythonRunner.h"
#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/IDataBundle2D.h"
#include "app/graph/SpectrumGraphTestSupport.h"
#include "support/TestPaths.h"

#include <QDomDocument>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

// A curve that notes how many points each paint took.
class CountingCurve : public SpectrometerTwoDimensionDataRender {
public:
    using SpectrometerTwoDimensionDataRender::SpectrometerTwoDimensionDataRender;
    // Counts the points of one pass as the advance of the next index over the base call. The
    // larger of the next and first index is the start, so a next index still below the first one
    // does not inflate the count.
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override {
        const qint64 before = std::max(GetNextIndex(), GetFirstIndex());
        SpectrometerTwoDimensionDataRender::paint(painter, option, widget);
        if (GetNextIndex() - before > 0)
            mFetched.append(GetNextIndex() - before);
    }
    // One entry per paint that advanced, in paint order; a repaint that takes no new points adds
    // nothing, so the list can be compared exactly.
    QVector<qint64> mFetched;
};

// The library's render set making spectrum curves, as the application's render set will.
class CurveSet : public ZRenderSet {
public:
    CurveSet(ZPlotArea *plotArea, bool concentration, ZGraphVisualLayerer *layerer)
        : ZRenderSet(plotArea), mConcentration(concentration), mLayerer(layerer) {}
    // Every renderer of this set is a CountingCurve, which the static_cast in the fixture's Curve
    // relies on. The unnamed flag is ignored and false is passed in its place, while the show flag
    // goes through unchanged.
    ZTwoDimensionDataRender *CreateDataRenderer(QGraphicsWidget *parent, ZData::IDataBundle2D *bundle,
                                                ZLinearAxis *independent, ZLinearAxis *dependent, ZPlotArea *plotArea,
                                                bool, bool show) override {
        return new CountingCurve(parent, bundle, this, independent, dependent, plotArea, false, show, mConcentration,
                                 mLayerer);
    }
    bool mConcentration;
    // Borrowed from the Graph that also holds this set's pointer; the set does not delete it, and
    // the first test reads the element count from that same object.
    ZGraphVisualLayerer *mLayerer;
};

// Python maps the run with numpy from the printed ranges and rulers: in every column of the run the
// curve's colour lies within 1 px of numpy.interp of the run at the column's centre. On the
// concentration graph each point is a filled disc of about 10 px and nothing is drawn between them.
const char *CheckScript = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(open(sys.argv[2]).read())
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dx, dy, dw, dh = info['dataArea']
xmin, xmax, W = info['horizontal']
ymin, ymax, H = info['vertical']
x = np.array(info['x']); y = np.array(info['y'])
colour = np.array(info['colour'])
ink = np.abs(image - colour).max(axis=2) <= 80
problems = []
def row(v): return dy + H - (v - ymin) * H / (ymax - ymin)
def col(v): return dx + (v - xmin) * W / (xmax - xmin)
if info['mode'] == 'curve':
    first, last = int(np.ceil(col(max(x[0], xmin)))) + 2, int(np.floor(col(min(x[-1], xmax)))) - 2
    bad = []
    for c in range(first, last):
        want = row(np.interp(xmin + (c + 0.5 - dx) * (xmax - xmin) / W, x, y))
        rows = np.nonzero(ink[:, c])[0]
        if len(rows) == 0 or np.min(np.abs(rows + 0.5 - want)) > 1.0: bad.append((c, round(want, 2), list(rows[:4])))
    if bad: problems.append(f'{len(bad)} of {last - first} columns off: {bad[:5]}')
else:
    for xv, yv in zip(x, y):
        cx, cy = col(xv), row(yv)
        disc = ink[int(cy) - 3:int(cy) + 4, int(cx) - 3:int(cx) + 4]
        if disc.mean() < 0.9: problems.append(f'no disc at ({cx:.1f},{cy:.1f})')
        edge = ink[int(cy), int(cx) - 9:int(cx) - 6].any() or ink[int(cy), int(cx) + 7:int(cx) + 10].any()
        if edge: problems.append(f'disc at ({cx:.1f},{cy:.1f}) wider than 10 px')
    for (x1, y1), (x2, y2) in zip(zip(x, y), zip(x[1:], y[1:])):
        mx, my = (col(x1) + col(x2)) / 2, (row(y1) + row(y2)) / 2
        if ink[int(my) - 1:int(my) + 2, int(mx) - 1:int(mx) + 2].any(): problems.append(f'a line between points at ({mx:.0f},{my:.0f})')
print('\n'.join(problems) if problems else 'ok')
)";

// Joins the values with commas for the inside of a JSON array; an empty vector gives an empty
// string and so an empty array. Seventeen significant digits bring each finite double back exactly
// in Python, so rounding adds nothing to the 1 px tolerance.
QString Numbers(const QVector<double> &values) {
    QStringList out;
    for (double v : values)
        out << QString::number(v, 'g', 17);
    return out.join(QLatin1Char(','));
}

// The test units with the spectrometer's wavelengths in nanometres, and the independent
// measurements named by their tags, as the datasheet index names them.
class SpectrumUnits : public InputTest::TemperatureUnits {
public:
    // The document is filled before this object is registered, because GetUnitsSection hands out
    // its root element and Initialize comes last, once the catalogue is in place. The nm entry
    // scales metres by 1e9, so 5.2e-7 m reads as 520 nm.
    SpectrumUnits() {
        mDocument.setContent(QStringLiteral(
            "<Units>"
            "<UnitGroup ID=\"0\"><Unit ID=\"0\" Tag=\"Unitless\" Scale=\"1\" Offset=\"0\"/></UnitGroup>"
            "<UnitGroup ID=\"1\" Default=\"Seconds\"><Unit ID=\"0\" Tag=\"Seconds\" Scale=\"1\" Offset=\"0\"/></UnitGroup>"
            "<UnitGroup ID=\"2\" Default=\"DegC\"><Unit ID=\"0\" Tag=\"DegC\" Scale=\"1\" Offset=\"0\"/></UnitGroup>"
            "<UnitGroup ID=\"5\" Default=\"m\"><Unit ID=\"0\" Tag=\"m\" Scale=\"1\" Offset=\"0\"/>"
            "<Unit ID=\"8\" Tag=\"nm\" Scale=\"1e9\" Offset=\"0\"/></UnitGroup>"
            "</Units>"));
        ZUnitManager::SetUnitCatalogue(this);
        ZUnitManager::Initialize();
    }
    QDomElement GetUnitsSection() const override { return mDocument.documentElement(); }
    // Only nanometres are named here; every other unit falls through to the base class.
    QString GetLocalizedUnitName(ZData::UnitType::Enum unit) const override {
        return unit == ZData::UnitType::nm ? QStringLiteral("nm") : InputTest::TemperatureUnits::GetLocalizedUnitName(unit);
    }
    QString GetLocalizedSensorMeasurementName(const QString &tag) const override { return tag; }

private:
    QDomDocument mDocument;
};

// Holds the steps the tests share: MakeGraph for the scene, Spectrum for a run over wavelengths,
// Curve for a renderer with its data loaded, and Check for the picture. The graph itself is a
// local of each test, not a member.
class SpectrumCurveFixture : public BundleSeries::BundleSeriesTest {
protected:
    // The units member is constructed with the fixture, so it is already registered when the base
    // SetUp runs; the program strings are loaded after that.
    void SetUp() override {
        BundleSeries::BundleSeriesTest::SetUp();
        ASSERT_TRUE(LoadProgramStrings());
    }
    // Members are destroyed in reverse order, the layerer first and the scene last. The tests
    // therefore end by deleting the plot area themselves, while the layerer its curves were given
    // still exists.
    struct Graph {
        QGraphicsScene scene;
        QGraphicsView view;
        SpectrometerPlotArea *plotArea = nullptr;
        ZLinearAxis *vertical = nullptr;
        CurveSet *set = nullptr;
        ZGraphVisualLayerer layerer;
    };
    // The order matters: the vertical axis must exist before the set can take it as dependent
    // axis, and the set is configured before the plot area receives it.
    void MakeGraph(Graph &g, bool concentration) {
        g.view.setScene(&g.scene);
        g.plotArea = new SpectrometerPlotArea(nullptr, nullptr, concentration);
        g.scene.addItem(g.plotArea);
        g.plotArea->resize(1000, 600);
        g.vertical = g.plotArea->CreateLinearAxis(false);
        g.plotArea->AddVerticalAxis(g.vertical, g.plotArea->DetermineAxisPlacement(0));
        g.plotArea->LayoutAxesAndDataArea();
        // Grid and origin lines are painted light grey so that the script does not take them for
        // the curve. It counts a pixel as ink when no channel differs from the curve's colour by
        // more than 80; grey 200 differs by 200 from both (0, 0, 255) and (200, 0, 0).
        for (auto setColour :
             {&ZDataArea::SetMajorGridColor, &ZDataArea::SetMinorGridColor, &ZDataArea::SetOriginColor})
            (g.plotArea->GetDataArea()->*setColour)(QColor(200, 200, 200));
        g.set = new CurveSet(g.plotArea, concentration, &g.layerer);
        g.set->SetDependentAxis(g.vertical);
        g.plotArea->AddRenderSet(g.set);
        g.view.resize(1020, 620);
        g.view.show();
        // The horizontal axis starts on time. Spectrum moves it to wavelength, while the tests
        // that use AddSeries leave it here.
        g.plotArea->GetIndependentAxis()->ChangeAxisMeasurement(mRepository->GetTimeDataToken());
    }
    // A spectrum as the spectrometer records it: an absorbance measurement (no unit) whose run
    // lies over the wavelengths; the horizontal axis on wavelength, the vertical on the run.
    ZDataToken Spectrum(Graph &g, const QVector<double> &wavelengths, const QVector<double> &absorbances) {
        auto *column = new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                           ZData::DataSourceType::SensorMeasurement);
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, ZData::UnitType::Unitless, true,
                                          false);
        column->SetLongName(QStringLiteral("Absorbance"));
        mRepository->_AddDataSource(column);
        const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        ZDataParameterManager::Instance()->CreateRunParameterSet(run);
        // The run is declared to lie over wavelength, matching the measurement Spectrum puts on
        // the horizontal axis below.
        auto *set = new ZDataSet(run, 1u, ZData::DataParameter::DataGroup::Enum(1), false,
                                 ZData::IndependentVariableType::Wavelength, Cache(), Cache(), column);
        column->AddDataSetToList(set);
        Append(set, wavelengths, absorbances);
        mSets.push_back(set);
        const ZDataToken token(column->GetDataSourceID(), run, ZData::DataSourceType::SensorMeasurement,
                               ZData::UnitType::None);
        g.plotArea->GetIndependentAxis()->ChangeAxisMeasurement(mRepository->GetWavelengthDataToken());
        g.vertical->ChangeAxisMeasurement(token);
        return token;
    }
    SpectrumUnits mSpectrumUnits; // made before the repository starts in SetUp
    // Returns null when no renderer was made or when the bundle does not reach exactly the given
    // number of points within 30 seconds, so callers must test the result. The curve is requested
    // hidden, which lets a test set the axis ranges before anything is drawn.
    CountingCurve *Curve(Graph &g, const ZDataToken &run, unsigned points) {
        auto *curve = static_cast<CountingCurve *>(g.set->CreateAndInsertRendererForNewDataSet(run, false));
        if (!curve)
            return nullptr;
        ZData::IDataBundle2D *bundle = curve->GetDataBundle();
        // qWaitFor keeps processing events while it waits, so work that depends on the event loop
        // can go on; a plain sleep would block it.
        if (!QTest::qWaitFor([&] { return bundle->GetAlignedDataSize() == points; }, 30000))
            return nullptr;
        return curve;
    }
    // Returns "ok", or a text saying what went wrong, so that comparing the result with "ok"
    // prints the reason on failure. The x and y passed in must be the numbers the curve was made
    // from, since the script computes the expected positions from them.
    QString Check(Graph &g, const QString &name, const QVector<double> &x, const QVector<double> &y, QColor colour,
                  const char *mode) {
        const QSize size(1000, 600);
        QImage image(size, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so without the fill leftover values could count as
        // ink.
        image.fill(Qt::white);
        QPainter painter(&image);
        // Source and target rectangles are equal, so one scene unit is one pixel. The script
        // depends on this when it uses the data area's geometry as pixel offsets; the plot area is
        // never moved from the origin.
        g.scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
        painter.end();
        const QString path = PrismTest::ScreenshotPath(name);
        if (!image.save(path))
            return QStringLiteral("cannot save");
        const QRectF data = g.plotArea->GetDataArea()->geometry();
        ZLinearAxis *h = g.plotArea->GetIndependentAxis();
        // Each arg call fills the lowest-numbered marker still left, so the arguments must stay in
        // marker order. The call with two strings fills %11 and %12 together.
        const QString json =
            QStringLiteral("{\"dataArea\":[%1,%2,%3,%4],\"horizontal\":[%5,%6,%7],\"vertical\":[%8,%9,%10],"
                           "\"x\":[%11],\"y\":[%12],\"colour\":[%13,%14,%15],\"mode\":\"%16\"}")
                .arg(data.x()).arg(data.y()).arg(data.width()).arg(data.height())
                .arg(h->GetUnitMinimum(), 0, 'g', 17).arg(h->GetUnitMaximum(), 0, 'g', 17)
                .arg(h->GetRulerRect().width(), 0, 'g', 17)
                .arg(g.vertical->GetUnitMinimum(), 0, 'g', 17).arg(g.vertical->GetUnitMaximum(), 0, 'g', 17)
                .arg(g.vertical->GetRulerRect().height(), 0, 'g', 17)
                .arg(Numbers(x), Numbers(y))
                .arg(colour.red()).arg(colour.green()).arg(colour.blue())
                .arg(QString::fromLatin1(mode));
        QFile file(path + QStringLiteral(".json"));
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the json");
        file.write(json.toUtf8());
        // Closed before Python starts, because buffered text might otherwise not be on disk when
        // the script reads it.
        file.close();
        QByteArray out;
        if (!RunPython(QString::fromLatin1(CheckScript), &out, {path, file.fileName()}))
            return QString::fromUtf8(out);
        // Trimming removes the newline that print adds, which would make the comparison with "ok"
        // fail.
        return QString::fromUtf8(out.trimmed());
    }
};

} // namespace

// A 3,648-point spectrum drawn by a spectrum curve in two passes of 2,500 points, checked column by
// column against numpy.interp of the run.
TEST_F(SpectrumCurveFixture, SpectrumCurveScreenshot) {
    QVector<double> x, y;
    // The samples run evenly from 339 (i = 0) to 1021 (i = 3647), about 0.187 apart. The peaks
    // reach about 0.85 at 520 and 0.46 at 650 over a floor of 0.05, so the whole curve fits the
    // vertical range of -0.1 to 1.1 set later.
    for (int i = 0; i < 3648; ++i) {
        const double w = 339.0 + i * (1021.0 - 339.0) / 3647.0;
        x << w;
        y << 0.8 * std::exp(-std::pow((w - 520) / 60, 2)) + 0.4 * std::exp(-std::pow((w - 650) / 40, 2)) + 0.05;
    }
    Graph g;
    MakeGraph(g, false);
    CountingCurve *curve = Curve(g, Spectrum(g, x, y), 3648);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(g.plotArea->GetIndependentAxis()->GetMeasurementSelector()->GetText(), QStringLiteral("Wavelength (nm)"));
    EXPECT_EQ(g.vertical->GetMeasurementSelector()->GetText(), QStringLiteral("Absorbance"));
    // The spectrum graph's look.
    EXPECT_EQ(curve->GetLineThicknessSetting(), 3);
    EXPECT_FALSE(curve->GetShowDataPoints());
    EXPECT_FALSE(curve->GetShowDataSymbol());
    EXPECT_EQ(curve->GetColorChoiceStrategy(), 0);
    EXPECT_TRUE(curve->GetShowConnectingLines());
    EXPECT_EQ(g.layerer.GetElementCount(), 2) << "the curve and its marker";
    ASSERT_NE(curve->GetWavelengthMarker(), nullptr);
    EXPECT_FALSE(curve->GetWavelengthMarker()->isVisible()) << "hidden until a wavelength is set";

    // The range lies inside the run's 339 to 1021, so the curve crosses both edges of the data
    // area and the script checks columns from edge to edge, less a margin of about 2 px.
    ASSERT_TRUE(g.plotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(350, 800));
    ASSERT_TRUE(g.vertical->SetUnitMinimumAndMaximumValues(-0.1, 1.1));
    curve->SetBaseColor(QColor(0, 0, 255));
    // Shown only now, with ranges and colour settled, so the passes counted below belong to the
    // picture that Check examines.
    curve->SetShowRenderer(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return curve->IsDrawingComplete(); }, 30000));
    // The batch is 2,500 points, which leaves 3648 - 2500 = 1148 for the second pass.
    EXPECT_EQ(curve->mFetched, (QVector<qint64>{2500, 1148})) << "whole after two passes";
    curve->SetDrawingPointChunkSize(100000);
    EXPECT_EQ(curve->GetPointsPerPaint(), 2500u) << "the batch never adapts";

    EXPECT_EQ(Check(g, QStringLiteral("spectrum_curve.png"), x, y, QColor(0, 0, 255), "curve"), QStringLiteral("ok"));
    delete g.plotArea;
}

// The run comes from AddSeries, so the axis stays on time and 400 to 720 are simply positions
// within 350 to 800. The script wants each disc's central 7 by 7 pixels at least 90% filled, no
// ink 7 to 9 px to either side, and none halfway between neighbours, for example at (440, 0.2).
TEST_F(SpectrumCurveFixture, ConcentrationGraphDrawsPointsWithoutLine) {
    const QVector<double> x{400, 480, 560, 640, 720}, y{0.1, 0.3, 0.5, 0.7, 0.9};
    Graph g;
    MakeGraph(g, true);
    CountingCurve *curve = Curve(g, AddSeries(x, y), 5);
    ASSERT_NE(curve, nullptr);
    EXPECT_FALSE(curve->GetShowConnectingLines());
    EXPECT_TRUE(curve->GetShowDataPoints());
    EXPECT_EQ(curve->GetDataPointSize(), 10);
    ASSERT_TRUE(g.plotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(350, 800));
    ASSERT_TRUE(g.vertical->SetUnitMinimumAndMaximumValues(0, 1));
    curve->SetBaseColor(QColor(200, 0, 0));
    curve->SetShowRenderer(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return curve->IsDrawingComplete(); }, 30000));
    EXPECT_EQ(Check(g, QStringLiteral("spectrum_points.png"), x, y, QColor(200, 0, 0), "points"), QStringLiteral("ok"));
    delete g.plotArea;
}

// The renderer's element read by Python's xml.etree, and restored into a new curve.
TEST_F(SpectrumCurveFixture, WavelengthMarkerSavedAndRestored) {
    Graph g;
    MakeGraph(g, false);
    const QVector<double> x{400, 500, 600}, y{1, 2, 3};
    CountingCurve *curve = Curve(g, AddSeries(x, y), 3);
    ASSERT_NE(curve, nullptr);
    // Saves the curve into an element of its own document and returns the text, which stays valid
    // after the local document is gone.
    auto save = [](SpectrometerTwoDimensionDataRender *r) {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("ZRSIndividualRenederer"));
        document.appendChild(element);
        r->SaveAttributes(element);
        return document.toString();
    };
    // Prints the two marker attributes, the number of marker elements, the property elements in
    // the first one, all children of that one, and whether a master opacity is present. "0 FALSE 1
    // 1 1 True" thus means one marker element whose single child is its basic properties.
    const char *script = R"(
import sys, xml.etree.ElementTree as ET
r = ET.fromstring(sys.argv[1])
kids = r.findall('SpecSingleValueRenderer')
props = kids[0].findall('ZTwoDimensionDataRenderBasicProperties') if kids else []
print(r.get('RendererWaveLengthValue'), r.get('SpecSingleValueRendererVisible'), len(kids), len(props),
      len(list(kids[0])) if kids else -1, props[0].get('ZTDDRBPMasterOpacity') is not None if props else False)
)";
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, {save(curve)}));
    EXPECT_EQ(out.trimmed(), QByteArray("0 FALSE 1 1 1 True")) << "never given a wavelength";
    curve->SetWavelengthMarkerVisible(true);
    EXPECT_FALSE(curve->GetWavelengthMarker()->isVisible()) << "no wavelength, no marker";

    curve->SetWavelengthValue(520.5);
    curve->GetWavelengthMarker()->SetBaseColor(QColor(10, 200, 30));
    EXPECT_TRUE(curve->GetWavelengthMarker()->isVisible());
    const QString saved = save(curve);
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, {saved}));
    EXPECT_EQ(out.trimmed(), QByteArray("520.5 TRUE 1 1 1 True"));

    struct Case {
        const char *what;
        const char *wavelength; // null: removed
        const char *visible;
        bool shown;
        // Compared only when the marker is expected to show; in the hidden rows the 0 is a filler.
        double value;
    } cases[] = {
        {"as saved", "520.5", "TRUE", true, 520.5},
        {"visible without a wavelength: at 0", nullptr, "TRUE", true, 0},
        {"\"1\" reads as true", "610", "1", true, 610},
        {"hidden", "610", "FALSE", false, 0},
        {"not a number", "nan", "TRUE", false, 0},
        {"infinite", "inf", "TRUE", false, 0},
        {"no number at all", "abc", "TRUE", true, 0},
    };
    // One curve serves every row and joins the first curve's set, which is why its index is 1 at
    // the end.
    CountingCurve *second = Curve(g, AddSeries(x, y), 3);
    ASSERT_NE(second, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDomDocument document;
        // The saved text is parsed afresh for each row, so attributes changed or removed for one
        // row do not carry over to the next.
        ASSERT_TRUE(document.setContent(saved));
        QDomElement element = document.documentElement();
        if (c.wavelength)
            element.setAttribute(QStringLiteral("RendererWaveLengthValue"), QString::fromLatin1(c.wavelength));
        else
            element.removeAttribute(QStringLiteral("RendererWaveLengthValue"));
        element.setAttribute(QStringLiteral("SpecSingleValueRendererVisible"), QString::fromLatin1(c.visible));
        // Hidden before each restore, so that a marker left visible by the previous row cannot
        // satisfy a row that expects the restore to show it.
        second->SetWavelengthMarkerVisible(false);
        second->RestoreAttributes(element);
        EXPECT_EQ(second->GetWavelengthMarker()->isVisible(), c.shown);
        // This colour was set only on the first curve's marker, so the second can have it only
        // from the saved element; it is expected in the hidden rows too.
        EXPECT_EQ(second->GetWavelengthMarker()->GetBaseColor(), QColor(10, 200, 30)) << "the marker's appearance";
        if (c.shown) {
            EXPECT_EQ(second->GetWavelength(), c.value);
            // The curve and its marker each report a wavelength, and both must agree with the
            // restored value.
            EXPECT_EQ(second->GetWavelengthMarker()->GetMarkerValue().GetNumber(), c.value);
        }
    }
    // The second curve's marker stacks below the first's.
    EXPECT_EQ(curve->GetIndexInRenderSet(), 0);
    EXPECT_EQ(second->GetIndexInRenderSet(), 1);
    EXPECT_EQ(second->GetWavelengthMarker()->GetMarkerOwner(), second);
    delete g.plotArea;
}
