/*
 * Checks the points and reference bars laid over a spectrum graph, first through their computed
 * errors, symbols and value lists, then through the pixels they leave in a rendered image. The
 * fixture builds a plot area in a graphics scene, and each test makes renderers on its data area,
 * loads values and gives the points a calibration line. The screenshot tests set the axis ranges,
 * save the scene as an image with a JSON file beside it, and run a Python script that works out
 * the expected pixels from the JSON alone. A script prints "ok" or its list of problems, and the
 * test compares that text.
 */
#include "app/graph/SpecColorCodedPointsRenderer.h"
#include "app/graph/SpecReferenceSpectrumRenderer.h"
#include "app/graph/SpectrometerPlotArea.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"

#include "app/graph/SpectrumGraphTestSupport.h"
#include "base/PythonRunner.h"
#include "data/bundles/BundleSeriesSupport.h"
#include "support/TestPaths.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Stands both for an unusable row in a series and, in the error table, for an expected result that
// is not finite.
const double NaN = std::numeric_limits<double>::quiet_NaN();

QVector<ZDataValue> Values(const QVector<double> &numbers) {
    QVector<ZDataValue> out;
    for (double n : numbers)
        out << ZDataValue(n);
    return out;
}

// Seventeen significant digits let Python read back exactly the same doubles. The values must be
// finite, since the text for NaN or infinity would not be valid JSON here.
QString Numbers(const QVector<double> &values) {
    QStringList out;
    for (double v : values)
        out << QString::number(v, 'g', 17);
    return out.join(QLatin1Char(','));
}

// A 1000 x 600 spectrum graph whose overlays are made and drawn directly.
class SpecOverlayFixture : public BundleSeries::BundleSeriesTest {
protected:
    void SetUp() override {
        BundleSeries::BundleSeriesTest::SetUp();
        // A failed assertion leaves SetUp with mPlotArea still null. TearDown runs even then, and
        // deleting null does nothing.
        ASSERT_TRUE(LoadProgramStrings());
        mPlotArea = new SpectrometerPlotArea(nullptr, nullptr, false);
        mScene.addItem(mPlotArea);
        mPlotArea->resize(1000, 600);
        mVertical = mPlotArea->CreateLinearAxis(false);
        mPlotArea->AddVerticalAxis(mVertical, mPlotArea->DetermineAxisPlacement(0));
        // Layout follows once the size and the vertical axis are in place, because Geometry later
        // reports the data area's rectangle to the scripts.
        mPlotArea->LayoutAxesAndDataArea();
        ZDataArea *area = mPlotArea->GetDataArea();
        // These light greys cannot pass for a bar: the spectrum script counts a pixel as red only
        // when its green and blue are below 120.
        area->SetMajorGridColor(QColor(235, 235, 235));
        area->SetMinorGridColor(QColor(245, 245, 245));
        area->SetOriginColor(QColor(235, 235, 235));
    }
    void TearDown() override {
        // Deleting the item also takes it out of mScene, which would otherwise delete it again
        // when the fixture is destroyed.
        delete mPlotArea;
        BundleSeries::BundleSeriesTest::TearDown();
    }
    // Both renderer classes take the same constructor arguments, so one template serves them. The
    // renderer hangs on the data area, which is why the scripts add the widget's offset to the
    // area's offset.
    template <class Renderer>
    Renderer *Make(const char *name) {
        return new Renderer(mPlotArea->GetDataArea(), nullptr, mPlotArea->GetIndependentAxis(), mPlotArea,
                            QString::fromLatin1(name), 0.8, ZDataValue(), ZData::UnitType::Enum(0),
                            ZSingleValueRenderer::ZDataValueRole(2), Qt::black, QFont(), nullptr);
    }
    // The scene drawn into an image saved under the name; the json Python reads beside it.
    QString Render(const QString &name, const QString &json) {
        // Gridlines are computed before drawing, so they match the axis ranges the test has just
        // set.
        mPlotArea->GetDataArea()->ComputeGridlines();
        const QSize size(1000, 600);
        // Image and scene rectangle have the same size, so one scene unit is one pixel and the
        // scripts can turn geometry straight into image columns and rows.
        QImage image(size, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is filled before anything is drawn.
        image.fill(Qt::white);
        QPainter painter(&image);
        mScene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
        painter.end();
        const QString path = PrismTest::ScreenshotPath(name);
        if (!image.save(path))
            return {};
        // The file is flushed and closed when it goes out of scope on return, before the caller
        // starts Python. A failure to save or open gives an empty path, which callers must check.
        QFile file(path + QStringLiteral(".json"));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(json.toUtf8());
        return path;
    }
    // Returns JSON members without braces, so the text fits into the outer object as well as the
    // nested "flat" one. The axis limits are read back from the axis, not repeated from the test.
    QString Geometry(const SpecMultiValueRenderer &renderer) const {
        const QRectF area = mPlotArea->GetDataArea()->geometry();
        const QRectF widget = renderer.geometry();
        // Each arg call fills the lowest marker still left, so the calls must keep the order of
        // the list.
        return QStringLiteral("\"area\":[%1,%2,%3,%4],\"widget\":[%5,%6,%7,%8],\"vertical\":[%9,%10]")
            .arg(area.x(), 0, 'g', 17).arg(area.y(), 0, 'g', 17).arg(area.width(), 0, 'g', 17)
            .arg(area.height(), 0, 'g', 17)
            .arg(widget.x(), 0, 'g', 17).arg(widget.y(), 0, 'g', 17).arg(widget.width(), 0, 'g', 17)
            .arg(widget.height(), 0, 'g', 17)
            .arg(mVertical->GetUnitMinimum(), 0, 'g', 17).arg(mVertical->GetUnitMaximum(), 0, 'g', 17);
    }

    QGraphicsScene mScene;
    SpectrometerPlotArea *mPlotArea = nullptr; // owned
    // Handed to the plot area in SetUp and not deleted separately; not to be used after TearDown.
    ZLinearAxis *mVertical = nullptr;
};

} // namespace

// The symbol and colour of each error, the worked examples among them; a concentration below zero
// or at zero gives a red X, never a colour out of range.
TEST_F(SpecOverlayFixture, ErrorsPickSymbolAndColour) {
    struct Case {
        const char *what;
        double slope, intercept, x, y;
        // On a sloped line the error is the gap between x and the concentration read back from y,
        // in per cent of that concentration: y = 2.1 on y = 2x gives 1.05, so 100 * 0.05 / 1.05 =
        // 4.76. A flat line cannot be solved for x, so there the error is the plain vertical
        // distance, such as |1 - 1.2| = 0.2.
        double error;  // expected, NaN: not a number or infinite
        int symbol;    // 0 circle, 1 square, 2 X mark
        // The shade falls as the error grows and is cut to a whole number: (5 - 4.76) * 30 + 105
        // gives green 112, and on a flat line (1 - 0.2) * 255 gives 204. An X has no fill, hence
        // the invalid QColor.
        QColor fill;
    } cases[] = {
        {"close: green 112", 2, 0, 1, 2.1, 100.0 * 0.05 / 1.05, 0, QColor(0, 112, 50)},
        {"fair: a yellow square", 2, 0, 1, 2.15, 100.0 * 0.075 / 1.075, 1, QColor(195, 195, 0)},
        {"far: an X", 2, 0, 1, 2.3, 100.0 * 0.15 / 1.15, 2, QColor()},
        {"on the line", 2, 0, 3, 6, 0, 0, QColor(0, 255, 50)},
        {"a concentration below zero: an X", 2, 0, 1, -2.1, 100.0 * 2.05 / 1.05, 2, QColor()},
        {"a concentration of zero: an X", 2, 0, 1, 0, NaN, 2, QColor()},
        {"flat line, close: green 204", 0, 1, 5, 1.2, 0.2, 0, QColor(0, 204, 50)},
        {"flat line, fair", 0, 1, 5, 2, 1, 1, QColor(235, 235, 0)},
        {"flat line, far", 0, 1, 5, 6, 5, 2, QColor()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *points = Make<SpecColorCodedPointsRenderer>("UnknownConcDataPts");
        ASSERT_TRUE(points->SetValues(Values({c.x}), Values({c.y})));
        points->SetColorCodingLine(true, c.slope, c.intercept);
        // Stops the test here if no error was computed, because first() must not be called on an
        // empty vector.
        ASSERT_EQ(points->GetErrors().size(), 1);
        const double error = points->GetErrors().first();
        // For y = 0 the concentration is zero and the division has no finite result. NEAR can
        // never succeed against NaN, so this case needs its own check.
        if (std::isnan(c.error))
            EXPECT_FALSE(std::isfinite(error)) << error;
        else
            EXPECT_NEAR(error, c.error, 1e-9);
        QColor fill;
        EXPECT_EQ(SpecColorCodedPointsRenderer::ErrorSymbol(c.slope == 0, error, fill), c.symbol);
        EXPECT_EQ(fill, c.fill);
        delete points;
    }
}

// Errors exist only once a line is given with colour coding on; the points' ranges feed the data
// range, the reference spectrum's never do.
TEST_F(SpecOverlayFixture, ColourCodingNeedsPointsAndALine) {
    auto *points = Make<SpecColorCodedPointsRenderer>("UnknownConcDataPts");
    // This tells the kind of renderer, not the state of the switch: it holds while coding is still
    // off, and is false for the reference spectrum below.
    EXPECT_TRUE(points->IsColorCoded());
    ASSERT_TRUE(points->SetValues(Values({1, 2, 4}), Values({2.1, 3.9, 8.5})));
    EXPECT_TRUE(points->GetErrors().isEmpty()) << "coding is off";
    points->SetColorCodingEnabled(true);
    EXPECT_TRUE(points->GetErrors().isEmpty()) << "switching it on computes nothing";
    // Setting the line is what computes the errors, one for each loaded point.
    EXPECT_TRUE(points->SetSlopeAndIntercept(2, 0));
    EXPECT_EQ(points->GetErrors().size(), 3);
    // Loading two points with coding off must also drop the three earlier errors, even though a
    // line was set before.
    points->SetColorCodingEnabled(false);
    ASSERT_TRUE(points->SetValues(Values({1, 2}), Values({2, 4})));
    EXPECT_TRUE(points->GetErrors().isEmpty()) << "new points while coding is off";
    // Switches coding on and sets the line in one call, so the points already loaded get their
    // errors at once. Both lie on y = 2x, so both errors are 0.
    points->SetColorCodingLine(true, 2, 0);
    EXPECT_EQ(points->GetErrors(), (QVector<double>{0, 0}));
    double ranges[4] = {0, 0, 0, 0};
    EXPECT_EQ(points->GetValueRanges(ranges[0], ranges[1], ranges[2], ranges[3]), 2);
    // The order is x minimum, x maximum, y minimum, y maximum: the points (1, 2) and (2, 4) give
    // 1, 2, 2, 4.
    EXPECT_EQ(QVector<double>(ranges, ranges + 4), (QVector<double>{1, 2, 2, 4}));
    QVector<double> xs, ys;
    EXPECT_EQ(points->GetValues(xs, ys), 2);
    EXPECT_EQ(ys, (QVector<double>{2, 4}));
    points->ClearValues();
    EXPECT_TRUE(points->GetErrors().isEmpty());
    EXPECT_EQ(points->GetValueRanges(ranges[0], ranges[1], ranges[2], ranges[3]), 0);

    auto *reference = Make<SpecReferenceSpectrumRenderer>("spectra");
    EXPECT_FALSE(reference->IsColorCoded());
    ASSERT_TRUE(reference->SetValues(Values({410.2, 656.3}), Values({0.2, 1})));
    // Zero although two lines are loaded, so the bars cannot stretch the data range.
    EXPECT_EQ(reference->GetValueRanges(ranges[0], ranges[1], ranges[2], ranges[3]), 0);
}

// Each point is compared by the reference of the row it was read from, also after an unusable row.
TEST_F(SpecOverlayFixture, ReferencePairsByRow) {
    const QVector<double> rows{0, 1, 2, 3, 4};
    const ZDataToken x = AddSeries(rows, {1, 2, 3, 4, 5});
    // The y values lie exactly on y = 2x and the reference 5 % above it, so the errors show which
    // of the two was compared.
    const ZDataToken y = AddSeries(rows, {2.0, 4.0, NaN, 8.0, 10.0});
    const ZDataToken reference = AddSeries(rows, {2.1, 4.2, 6.3, 8.4, 10.5});
    auto *points = Make<SpecColorCodedPointsRenderer>("UnknownConcDataPts");
    // Coding and line are set before loading, so the load itself has to compute the errors.
    points->SetColorCodingEnabled(true);
    points->SetSlopeAndIntercept(2, 0);
    ASSERT_TRUE(points->SetValuesWithReference(x, y, reference));
    EXPECT_EQ(points->GetXValues(), (QVector<double>{1, 2, 4, 5})) << "the unusable row is skipped";
    // Pairing by position after the skipped row would give x = 4 the reference 6.3 instead of 8.4,
    // and an error of about 27 % instead of 4.76 %.
    EXPECT_EQ(points->GetReferenceValues(), (QVector<double>{2.1, 4.2, 8.4, 10.5})) << "each its own row";
    ASSERT_EQ(points->GetErrors().size(), 4);
    for (double e : points->GetErrors())
        EXPECT_NEAR(e, 100.0 * 0.05 / 1.05, 1e-9) << "every point 5 % above its line";
    // Loading without a reference forgets it.
    ASSERT_TRUE(points->SetValuesFromTwoData(x, y));
    EXPECT_TRUE(points->GetReferenceValues().isEmpty());
    // Without the reference, y itself is compared again, and it lies on the line.
    EXPECT_NEAR(points->GetErrors().first(), 0, 1e-12);
    EXPECT_FALSE(points->SetValuesWithReference(x, y, ZDataToken())) << "no reference data";
}

// The worked examples and 200 seeded points: Python computes each error, symbol, colour and centre
// and finds that colour at the centre (on the X mark's stroke for an X).
TEST_F(SpecOverlayFixture, ColourCodedPointsScreenshot) {
    // Both ranges leave a margin around the points, which reach from about 1 to 20.65 across and
    // from -5.5 to 40.5 up, so symbols at the edge are not cut off.
    ASSERT_TRUE(mPlotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(-1, 22));
    ASSERT_TRUE(mVertical->SetUnitMinimumAndMaximumValues(-8, 48));
    // The worked examples against y = 2x: (1, 2.1) green 112; 13.04 % off (the second example
    // scaled to x = 11) an X; 6.98 % off a square.
    QVector<double> xs{1, 11, 15}, ys{2.1, 25.3, 32.25};
    // 200 seeded points on a 20 x 10 grid clear of the examples and of each other: rows from -5
    // (concentrations below zero) through 0 (a concentration of zero) up to 40.
    std::mt19937 random(20261213);
    // The standard fixes the generator's sequence but not how this distribution uses it, so
    // positions may differ between libraries. The script reads the actual values from the JSON and
    // does not depend on them.
    std::uniform_real_distribution<double> jitter(-1.0, 1.0);
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 20; ++column) {
            // Columns sit at half units and move by at most 0.15, so a point stays at least 0.35
            // from the examples at x = 1, 11 and 15, and 0.7 from its neighbour.
            xs << 1.5 + column + 0.15 * jitter(random);
            // Row 1 gets no jitter, so its y is exactly 0 and the concentration exactly zero.
            ys << 5.0 * row - 5 + (row == 1 ? 0.0 : 0.5 * jitter(random));
        }
    auto *points = Make<SpecColorCodedPointsRenderer>("UnknownConcDataPts");
    // This grey differs from every colour the script expects by more than its tolerance of 3, so a
    // point filled with the base colour would be reported.
    points->SetBaseColor(QColor(40, 40, 40));
    ASSERT_TRUE(points->SetValues(Values(xs), Values(ys)));
    points->SetColorCodingLine(true, 2, 0);
    ASSERT_EQ(points->GetErrors().size(), 203);
    // A second renderer is needed because each holds one line. With a single point the x range has
    // no width, and the script expects the symbol at the widget's left edge.
    auto *flat = Make<SpecColorCodedPointsRenderer>("UnknownConcDataPts");
    ASSERT_TRUE(flat->SetValues(Values({20}), Values({1.2})));
    flat->SetColorCodingLine(true, 0, 1);

    const QString json =
        QStringLiteral("{%1,\"x\":[%2],\"y\":[%3],\"slope\":2,\"intercept\":0,\"flat\":{%4,\"x\":[20],\"y\":[1.2],"
                       "\"slope\":0,\"intercept\":1}}")
            .arg(Geometry(*points), Numbers(xs), Numbers(ys), Geometry(*flat));
    const QString path = Render(QStringLiteral("colour_coded_points.png"), json);
    ASSERT_FALSE(path.isEmpty());
    // Positions follow the widget, which spans the points' own x range: the smallest x is at its
    // left edge and the largest at its right. Vertically the axis minimum falls on row height - 1
    // and the maximum on row 1. A NaN error counts as infinite and so becomes an X. The run also
    // fails unless circle, square and X each occur, which the three worked examples ensure.
    const char *script = R"(
import sys, json, math
import numpy as np
from PIL import Image
info = json.load(open(sys.argv[2]))
im = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
problems, seen = [], {'circle': 0, 'square': 0, 'x': 0}
def expect(e, flat):
    lo, hi = (0.5, 3.0) if flat else (5.0, 10.0)
    if e <= lo:
        g = (1 - e) * 255 if flat else (5 - e) * 30 + 105
        return 'circle', (0, int(min(max(g, 0), 255)), 50)
    if e <= hi:
        v = int(min(max((3 - e) * 40 + 155 if flat else (10 - e) * 30 + 105, 0), 255))
        return 'square', (v, v, 0)
    return 'x', (255, 0, 50)
def check(r, flat):
    ax, ay, aw, ah = r['area']; wx, wy, ww, wh = r['widget']; vmin, vmax = r['vertical']
    xs, ys = r['x'], r['y']; xmin, xmax = min(xs), max(xs)
    for x, y in zip(xs, ys):
        if r['slope'] != 0:
            with np.errstate(all='ignore'):
                c = np.float64(y - r['intercept']) / r['slope']
                e = abs(c - x) / abs(c) * 100
        else:
            e = abs(r['slope'] * x + r['intercept'] - y)
        if math.isnan(e): e = math.inf
        kind, colour = expect(e, flat)
        px = 0 if xmax == xmin else (x - xmin) * ww / (xmax - xmin)
        py = (wh - 2 + 1) - (y - vmin) * (wh - 2) / (vmax - vmin)
        cx, cy = int(ax + wx + px), int(ay + wy + py)
        got = tuple(im[cy, cx])
        if max(abs(a - b) for a, b in zip(got, colour)) > 3:
            problems.append(f'({x},{y}) e={e:.2f} {kind} at ({cx},{cy}): {got} not {colour}')
        seen[kind] += 1
check(info, False)
check(info['flat'], True)
if min(seen.values()) == 0: problems.append(f'not every symbol drawn: {seen}')
print('\n'.join(problems[:8]) if problems else 'ok')
)";
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, {path, path + QStringLiteral(".json")})) << out.data();
    // The script ends normally even when it finds problems, so the verdict is in its output; a
    // mismatch shows up to eight of them.
    EXPECT_EQ(out.trimmed(), QByteArray("ok"));
}

// Hydrogen's lines as bars from the level of zero, from the bottom when zero lies below the axis,
// and none when the axis lies below zero.
TEST_F(SpecOverlayFixture, ReferenceSpectrumScreenshot) {
    ASSERT_TRUE(mPlotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(380, 700));
    const QVector<double> lines{410.17, 434.05, 486.13, 656.28}, intensities{0.15, 0.3, 0.5, 1.0};
    auto *spectrum = Make<SpecReferenceSpectrumRenderer>("spectra");
    spectrum->SetBaseColor(QColor(200, 0, 0));
    ASSERT_TRUE(spectrum->SetValues(Values(lines), Values(intensities)));
    // An intensity is a share of the height between the base and row 1, not a value on the
    // vertical axis, so 1.0 reaches the top even when the axis ends at 2.0. Ends may be off by 2
    // pixels, and the columns 4 to each side must hold no red.
    const char *script = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.load(open(sys.argv[2]))
im = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
ax, ay, aw, ah = info['area']; wx, wy, ww, wh = info['widget']; vmin, vmax = info['vertical']
xs, ys = info['x'], info['y']; xmin, xmax = min(xs), max(xs)
red = (im[:, :, 0] > 150) & (im[:, :, 1] < 120) & (im[:, :, 2] < 120)
problems = []
h = wh - 2
if vmax <= 0:
    if red.any(): problems.append('bars drawn on an axis below zero')
else:
    base = h + 1 if vmin > 0 else (h + 1) - (0 - vmin) * h / (vmax - vmin)
    for x, y in zip(xs, ys):
        col = int(ax + wx + int((x - xmin) * ww / (xmax - xmin)))
        top, bottom = int(ay + wy + int(base - y * (base - 1))), int(ay + wy + int(base))
        rows = np.nonzero(red[:, col])[0]
        if len(rows) == 0: problems.append(f'no bar at {x} (column {col})'); continue
        if abs(rows.min() - top) > 2 or abs(rows.max() - bottom) > 2:
            problems.append(f'bar at {x} spans {rows.min()}..{rows.max()}, want {top}..{bottom}')
        if red[:, col + 4].any() or red[:, col - 4].any(): problems.append(f'bar at {x} wider than 3 px')
print('\n'.join(problems) if problems else 'ok')
)";
    // With -0.1 to 1.0 the base lies 0.1 / 1.1, about 9 %, of the height above the bottom. With
    // 0.5 to 2.0 it is the bottom itself. A maximum of exactly 0 already counts as below zero, so
    // no red may appear.
    struct Case {
        const char *name;
        double minimum, maximum;
    } cases[] = {{"reference_spectrum.png", -0.1, 1.0},
                 {"reference_spectrum_above_zero.png", 0.5, 2.0},
                 {"reference_spectrum_below_zero.png", -1.0, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(mVertical->SetUnitMinimumAndMaximumValues(c.minimum, c.maximum));
        // The same loaded spectrum serves all three ranges, so its geometry is refreshed after the
        // axis changes and before Geometry reads it.
        spectrum->UpdateGeometry();
        const QString path = Render(QString::fromLatin1(c.name), QStringLiteral("{%1,\"x\":[%2],\"y\":[%3]}")
                                                                     .arg(Geometry(*spectrum), Numbers(lines),
                                                                          Numbers(intensities)));
        ASSERT_FALSE(path.isEmpty());
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, {path, path + QStringLiteral(".json")}))
            << out.data();
        EXPECT_EQ(out.trimmed(), QByteArray("ok"));
    }
}
