/*
 * Renders a plot area with coloured gridlines, the visible-spectrum band and two value lines to a
 * PNG, then has a Python script measure that picture. The C++ side sets the axis ranges, lays the
 * plot out, paints the scene and writes the geometry it expects into one JSON string. The script
 * derives pixel positions and band colours by its own formulas, so a mapping error in the widgets
 * shows up as a difference. Ranges must be set before the layout and the picture saved before the
 * script runs; an empty problem list comes back as the single word ok.
 */
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/renderers/ZSingleValueDataRenderer.h"

#include "gui/foundation/ZUndoStack.h"

#include "base/PythonRunner.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/measurements/ZExperimentalConstant.h"
#include "support/FakeUnitCatalogue.h"
#include "support/TestPaths.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// Takes the image path and the JSON as its two arguments and collects problems instead of stopping
// at the first. Positions are linear: on 350..800 the value 575 lies half a ruler width into the
// data area. Gridlines pass if 80% of the sampled pixels match within one pixel, the zero line
// needs 95% and the arrow head 90%. Band colours are recomputed, so 470 nm must be (0, 153, 255).
// Value lines are expected at 200/255 opacity, which turns 192,0,192 on white into (206, 55, 206).
const char *CheckScript = R"(
import sys, json
from PIL import Image, ImageDraw
import math
info = json.loads(sys.argv[2])
image = Image.open(sys.argv[1]).convert('RGB')
px = image.load()
problems = []
dx, dy, dw, dh = info['dataArea']
hx = info['horizontal']  # minimum, maximum, ruler width
vy = info['vertical']    # minimum, maximum, ruler height
def xpix(v): return dx + (v - hx[0]) * hx[2] / (hx[1] - hx[0])
def ypix(v): return dy + dh - (v - vy[0]) * vy[2] / (vy[1] - vy[0])
def wavelength(col): return hx[0] + (col - dx) * (hx[1] - hx[0]) / hx[2]
def ramp(w):
    if w <= 440: c = ((440 - w) / 60, 0, 1)
    elif w <= 490: c = (0, (w - 440) / 50, 1)
    elif w <= 510: c = (0, 1, (510 - w) / 20)
    elif w <= 580: c = ((w - 510) / 70, 1, 0)
    elif w <= 645: c = (1, (645 - w) / 65, 0)
    else: c = (1 if w >= 645 else 0, 0, 0)
    return tuple(round(max(0, min(1, v)) * 255) for v in c)
major, minor, origin = tuple(info['major']), tuple(info['minor']), tuple(info['origin'])
def close(a, b, t=2): return all(abs(p - q) <= t for p, q in zip(a, b))
def inside(x, y, rects): return any(r[0] - 2 <= x <= r[0] + r[2] + 2 and r[1] - 2 <= y <= r[1] + r[3] + 2 for r in rects)
lines = info['lineRects']
band = lambda col: 400 <= wavelength(col) <= 700
outside_cols = [c for c in range(int(dx) + 2, int(dx + dw) - 2) if not band(c) and not band(c - 1) and not band(c + 1)]

# vertical gridlines outside the band: the grid colour within 1 px of each value, on most rows
for kind, values, colour in (('major', info['xMajors'], major), ('minor', info['xMinors'], minor)):
    for v in values:
        c = xpix(v)
        if band(int(c)) or band(int(c) - 1) or band(int(c) + 1) or not (dx + 1 <= c <= dx + dw - 2):
            continue
        rows = [y for y in range(int(dy) + 3, int(dy + dh) - 3, 7) if not inside(c, y, lines)]
        hits = sum(1 for y in rows if any(close(px[int(c) + d, y], colour) for d in (-1, 0, 1)))
        if hits < 0.8 * len(rows): problems.append(f'{kind} x {v}: {hits}/{len(rows)}')
# horizontal gridlines in the columns outside the band; the zero line in the origin colour
for kind, values, colour in (('major', info['yMajors'], major), ('minor', info['yMinors'], minor)):
    for v in values:
        r = ypix(v)
        if not (vy[0] <= v <= vy[1]) or not (dy + 1 <= r <= dy + dh - 2): continue
        want = origin if abs(v) < 1e-9 else colour
        cols = [c for c in outside_cols if not inside(c, r, lines)]
        hits = sum(1 for c in cols if any(close(px[c, int(r) + d], want) for d in (-1, 0, 1)))
        if hits < 0.8 * len(cols): problems.append(f'{kind} y {v}: {hits}/{len(cols)}')
y0 = ypix(0)
cols = [c for c in range(int(dx) + 2, int(dx + dw) - 2, 5) if not inside(c, y0, lines)]
if sum(1 for c in cols if any(close(px[c, int(y0) + d], origin) for d in (-1, 0, 1))) < 0.95 * len(cols):
    problems.append('zero line missing')
# the band: every column at one clear row equals the ramp; outside it, no spectrum colour
row = int(info['bandRow'])
for c in range(int(dx), int(dx + dw)):
    if inside(c, row, lines): continue
    got = px[c, row]
    if band(c):
        if not close(got, ramp(wavelength(c))): problems.append(f'band column {c} ({wavelength(c):.2f} nm): {got} != {ramp(wavelength(c))}')
    elif not (got == (255, 255, 255) or close(got, major, 40) or close(got, minor, 40)):
        problems.append(f'column {c} ({wavelength(c):.2f} nm) touched: {got}')
# value lines within 1 px: the threshold across the data area, the upper limit down it
tv, tcol = info['threshold'], tuple(info['lineColour'])
ty = ypix(tv)
blend = lambda over, under, a: tuple(round(a * o + (1 - a) * u) for o, u in zip(over, under))
want = blend(tcol, (255, 255, 255), 200 / 255)
if not any(close(px[c, int(ty) + d], want, 3) for c in (int(dx + dw - 10), int(dx + dw - 14), int(dx + dw - 18)) for d in (-1, 0, 1, 2)):
    problems.append(f'threshold line not at {ty}')
uv = info['upper']
ux = xpix(uv)
r = int(dy + dh * 0.2)
if not any(close(px[int(ux) + d, r], blend(tcol, ramp(wavelength(int(ux) + d)), 200 / 255), 3) for d in (-2, -1, 0, 1)):
    problems.append(f'upper limit not at {ux}: {[px[int(ux) + d, r] for d in (-2, -1, 0, 1)]}')
# the threshold's arrow head against Pillow's polygon of the seven points
tx, tyy, angle = info['arrow']
W, L, H, S = 4.0, 19.0, 7.0, 2.0
pts = [(0, 0), (W, H), (S, H), (S, L), (-S, L), (-S, H), (-W, H)]
a = math.radians(angle)
poly = [(tx + x * math.cos(a) - y * math.sin(a), tyy + x * math.sin(a) + y * math.cos(a)) for x, y in pts]
mask = Image.new('L', image.size, 0)
ImageDraw.Draw(mask).polygon(poly, fill=255)
xs = [p[0] for p in poly]; ys = [p[1] for p in poly]
box = [(x, y) for x in range(int(min(xs)), int(max(xs)) + 1) for y in range(int(min(ys)), int(max(ys)) + 1)]
ink = lambda p: close(px[p], blend(tcol, (255, 255, 255), 200 / 255), 60)
agree = sum(1 for p in box if ink(p) == (mask.getpixel(p) > 0))
if agree < 0.9 * len(box): problems.append(f'arrow head agrees on {agree}/{len(box)} pixels')
print('\n'.join(problems) if problems else 'ok')
)";

// Writes a JSON array. With 17 significant digits a double survives the trip through text
// unchanged, so the script tests the very values the axis gave; an empty vector becomes [] and the
// script's loop over it does nothing.
QString Numbers(const QVector<double> &values) {
    QStringList out;
    for (double v : values)
        out << QString::number(v, 'g', 17);
    return QLatin1Char('[') + out.join(',') + QLatin1Char(']');
}

// Drops alpha, because the script converts the picture to RGB and compares three components.
QString Colour(const QColor &c) {
    return QStringLiteral("[%1,%2,%3]").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Every major and minor value inside the axis' range, as the divisions give them.
void Divisions(const ZLinearAxis &axis, QVector<double> &majors, QVector<double> &minors) {
    int minorCount = 0, majorCount = 0, precision = 0;
    double first = 0, size = 0, zero = 0;
    axis.GetDivisionSettings(&minorCount, &majorCount, &first, &size, &zero, &precision);
    // Steps up from the first major, so minors below it are not listed. The size has to be above
    // zero, or the loop would not end.
    for (double v = first; v <= axis.GetUnitMaximum(); v += size) {
        majors << v;
        // Starts at 1 because i = 0 is the major itself: with size 2 and minorCount 4, the major
        // at 4 adds 4.5, 5 and 5.5. Each minor is tested against the maximum, since those of the
        // last major can lie beyond the range.
        for (int i = 1; i < minorCount; ++i)
            if (v + i * size / minorCount <= axis.GetUnitMaximum())
                minors << v + i * size / minorCount;
    }
}

// Needs a started repository because the value lines are built on constants registered there.
class PlotAreaScreenshot : public StartedRepositoryTest {
protected:
    // The base class is set up first, then the undo stack; TearDown goes the other way round, so
    // the stack is gone before the base class cleans up.
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        ZUndoStack::InitInstance(true);
    }
    void TearDown() override {
        ZUndoStack::ExitInstance();
        StartedRepositoryTest::TearDown();
    }
    // Registers a constant and returns the object behind its token, looked up in the repository by
    // the token's ID. Callers do not delete it.
    ZExperimentalConstant *Constant(const QString &name, double value) {
        const ZDataToken token = mRepository->AddExperimentalConstant(name, ZDataValue(value), true);
        auto *constant = dynamic_cast<ZExperimentalConstant *>(mRepository->GetDataSource(token.GetDataSourceID()));
        // The colour is changed in a local symbol, which has to be handed back with SetDataSymbol
        // to reach the constant.
        ZDataSymbol symbol = constant->GetDataSymbol();
        // Hexadecimal C0 is 192, so this is the 192,0,192 that lineColour in the JSON and the base
        // colour check near the end repeat; the three must change together.
        symbol.SetColor(ZColor(0xFFC000C0u));
        constant->SetDataSymbol(symbol);
        return constant;
    }
    FakeUnitCatalogue mUnits;
};

} // namespace

TEST_F(PlotAreaScreenshot, GridBandAndValueLines) {
    QGraphicsScene scene;
    QGraphicsView view(&scene);
    auto *plotArea = new ZPlotArea();
    // The scene takes ownership of the plot area here, so the test does not delete it.
    scene.addItem(plotArea);
    plotArea->resize(900, 600);
    QList<ZLinearAxis *> dependent;
    // Two dependent axes go on the near side and one on the far side. Only dependent[0] is
    // described to the script, so the horizontal gridlines must follow that axis although the
    // others get different ranges.
    for (int placement : {0, 0, 1}) {
        dependent << plotArea->CreateLinearAxis(false);
        plotArea->AddVerticalAxis(dependent.last(), plotArea->DetermineAxisPlacement(placement));
    }
    ZLinearAxis *horizontal = plotArea->GetIndependentAxis();
    // 350..800 leaves columns on both sides of the 400..700 nm band. The script checks gridlines
    // in those columns, where the spectrum does not cover them.
    ASSERT_TRUE(horizontal->SetUnitMinimumAndMaximumValues(350, 800));
    // -5..12 keeps zero, the threshold 7 and the clear row between 11 and 12 in view.
    ASSERT_TRUE(dependent[0]->SetUnitMinimumAndMaximumValues(-5, 12));
    dependent[1]->SetUnitMinimumAndMaximumValues(0, 300);
    dependent[2]->SetUnitMinimumAndMaximumValues(-1, 1);
    plotArea->LayoutAxesAndDataArea();
    ZDataArea *area = plotArea->GetDataArea();
    area->mDrawVisibleSpectrum = true;
    // Three distinct colours let the script tell major, minor and zero lines apart by colour
    // alone.
    area->SetMajorGridColor(QColor(200, 60, 60));
    area->SetMinorGridColor(QColor(60, 160, 60));
    area->SetOriginColor(QColor(0, 0, 255));
    // Runs after the layout, so the lines are computed for the final size and the ranges set
    // above.
    area->ComputeGridlines();

    ZExperimentalConstant *threshold = Constant(QStringLiteral("Threshold"), 7);
    ZExperimentalConstant *upper = Constant(QStringLiteral("Upper"), 600);
    // Both value lines are given Qt::black, yet the checks expect 192,0,192: the colour of the
    // constant's symbol has to win over the argument.
    auto *thresholdLine = new ZSingleValueDataRenderer(area, nullptr, dependent[0], plotArea, QString(), ZDataValue(),
                                                       ZSingleValueRenderer::HardThreshold, Qt::black, 1.0, QFont(),
                                                       *threshold);
    auto *upperLine = new ZSingleValueDataRenderer(area, nullptr, horizontal, plotArea, QString(), ZDataValue(),
                                                   ZSingleValueRenderer::UpperLimit, Qt::black, 1.0, QFont(), *upper);
    ASSERT_EQ(thresholdLine->GetValue().GetNumber(), 7);
    ASSERT_EQ(horizontal->GetUnitMinimum(), 350) << "the value lines keep the ranges";
    ASSERT_EQ(dependent[0]->GetUnitMaximum(), 12);

    view.resize(900, 600);
    view.show();
    const QSize size(900, 600);
    QImage image(size, QImage::Format_ARGB32);
    // White matters: the script blends the translucent value lines over 255,255,255 and accepts
    // pure white as a column the band left alone.
    image.fill(Qt::white);
    QPainter painter(&image);
    // Source and target rectangles are equal, so one scene unit is one pixel and scene coordinates
    // can go to the script as they are.
    scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    painter.end();
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("plot-area.png"));
    ASSERT_TRUE(image.save(path));

    QVector<double> xMajors, xMinors, yMajors, yMinors;
    Divisions(*horizontal, xMajors, xMinors);
    Divisions(*dependent[0], yMajors, yMinors);
    // geometry() is in the parent's coordinates but is used as image pixels, which holds while the
    // plot area stays at the scene origin.
    const QRectF data = area->geometry();
    auto sceneRect = [&](const QGraphicsWidget *w) { return w->mapRectToScene(w->rect()); };
    const QRectF t = sceneRect(thresholdLine), u = sceneRect(upperLine);
    // A label rectangle is in its renderer's own coordinates and is mapped separately. The script
    // skips grid and band samples inside these rectangles, each widened by 2 pixels.
    const QRectF label = thresholdLine->mapRectToScene(thresholdLine->GetLabelRect());
    const QRectF upperLabel = upperLine->mapRectToScene(upperLine->GetLabelRect());
    const QPointF tip = thresholdLine->mapToScene(thresholdLine->GetLastArrowTip());
    // Rows and columns the value lines (with arrow and label) cover.
    const QString lineRects = QStringLiteral("[[%1,%2,%3,%4],[%5,%6,%7,%8],[%9,%10,%11,%12],[%13,%14,%15,%16]]")
                                  .arg(t.x()).arg(t.y()).arg(t.width()).arg(t.height())
                                  .arg(u.x()).arg(u.y()).arg(u.width()).arg(u.height())
                                  .arg(label.x()).arg(label.y()).arg(label.width()).arg(label.height())
                                  .arg(upperLabel.x()).arg(upperLabel.y()).arg(upperLabel.width()).arg(upperLabel.height());
    // The row of value 11.5 on the first dependent axis, well above the threshold at 7. The axis
    // spans 17 units, so on a ruler 510 pixels high it lies 0.5 / 17 * 510 = 15 pixels below the
    // top.
    const double bandRow = data.y() + (dependent[0]->ValueToPixel(11) + dependent[0]->ValueToPixel(12)) / 2;
    // Chained arg calls fill the lowest remaining placeholder, so the values below have to follow
    // the numbering. 7, 600 and 192,0,192 are written out literally and must match the constants
    // created above.
    const QString info =
        QStringLiteral("{\"dataArea\":[%1,%2,%3,%4],\"horizontal\":[%5,%6,%7],\"vertical\":[%8,%9,%10],"
                       "\"xMajors\":%11,\"xMinors\":%12,\"yMajors\":%13,\"yMinors\":%14,\"major\":%15,\"minor\":%16,"
                       "\"origin\":%17,\"lineRects\":%18,\"bandRow\":%19,\"threshold\":7,\"upper\":600,"
                       "\"lineColour\":[192,0,192],\"arrow\":[%20,%21,%22]}")
            .arg(data.x()).arg(data.y()).arg(data.width()).arg(data.height())
            .arg(horizontal->GetUnitMinimum()).arg(horizontal->GetUnitMaximum()).arg(horizontal->GetRulerRect().width())
            .arg(dependent[0]->GetUnitMinimum()).arg(dependent[0]->GetUnitMaximum())
            .arg(dependent[0]->GetRulerRect().height())
            .arg(Numbers(xMajors), Numbers(xMinors), Numbers(yMajors), Numbers(yMinors))
            .arg(Colour(area->GetMajorGridColor()), Colour(area->GetMinorGridColor()), Colour(area->GetOriginColor()))
            .arg(lineRects)
            .arg(bandRow)
            .arg(tip.x()).arg(tip.y()).arg(thresholdLine->GetLastArrowAngle());
    // With this line in the log, the script can be run again by hand on the saved picture.
    std::cout << "plot-area.png: " << info.toStdString() << "\n";
    EXPECT_EQ(thresholdLine->GetBaseColor(), QColor(192, 0, 192));
    QByteArray out;
    // A script that cannot finish ends the test here with its output; a picture that differs lets
    // it finish and is caught by the comparison that follows.
    ASSERT_TRUE(RunPython(QString::fromLatin1(CheckScript), &out, {path, info})) << out.toStdString();
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << out.toStdString();
    // The script loops over the lists it is given, so with empty ones it would find no gridline
    // problems. These minimum sizes make sure gridlines were really checked.
    ASSERT_GE(xMajors.size(), 4);
    ASSERT_GE(yMajors.size(), 4);
}
