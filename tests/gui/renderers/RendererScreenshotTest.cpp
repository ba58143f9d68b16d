/*
 * Draws runs with the two-dimensional renderer and compares the saved pictures with geometry that
 * CheckScript computes in Python; it also checks how render sets create bundles and give them
 * back. For a picture, Json writes the data area, axis ranges, samples and pen beside the PNG, and
 * the script reads both files and prints ok or a list of problems. The sine picture is built up
 * over several paints by the redraw timer, so the test waits for it to finish, while the style
 * pictures come from direct calls to paint. PinnedRenderSet hands out PinnedRenderer objects,
 * which log how many points a paint takes.
 */
#include "DrawingBundle.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/PythonRunner.h"
#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundle2D.h"
#include "support/TestPaths.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

// Maps the run with numpy from the printed ranges and rulers and checks the curve's pixels: every
// pixel in the curve's colour lies within 1 px of the stroke around the polyline, and every vertex
// has such a pixel within 1 px. Geometry "lines" (style 0 polyline), "steps" (styles 1-5) or
// "points" (circles).
const char *CheckScript = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(open(sys.argv[2]).read())
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dx, dy, dw, dh = info['dataArea']
xmin, xmax, W = info['horizontal']
ymin, ymax, H = info['vertical']
x = np.array(info['x'], dtype=float); y = np.array(info['y'], dtype=float)
px = dx + (x - xmin) * W / (xmax - xmin)
py = dy + H - (y - ymin) * H / (ymax - ymin)
base = dy + H - (0 - ymin) * H / (ymax - ymin)
# The renderer's rule: a point within 3 px (Manhattan) of the last one drawn is not drawn.
keep = [0]
for i in range(1, len(px)):
    if abs(px[i] - px[keep[-1]]) + abs(py[i] - py[keep[-1]]) > 3.0: keep.append(i)
px, py, x, y = px[keep], py[keep], x[keep], y[keep]
style, half = info['style'], info['halfWidth'] / 2.0
segments = []
def seg(a, b): segments.append((a[0], a[1], b[0], b[1]))
P = list(zip(px, py))
if style == 0:
    for a, b in zip(P, P[1:]): seg(a, b)
elif style in (1, 2):
    for a, b in zip(P, P[1:]):
        c = (a[0], b[1]) if style == 1 else (b[0], a[1])
        seg(a, c); seg(c, b)
elif style in (3, 4):
    corner = P[0]
    for a, b in zip(P, P[1:]):
        m = ((b[0] - a[0]) * 0.5 + a[0], a[1])
        seg(corner, m)
        if style == 4:
            seg(corner, (corner[0], base)); seg(m, (m[0], base))
        corner = m; m2 = (m[0], b[1]); seg(corner, m2); corner = m2
elif style == 5:
    hw = (x[1] - x[0]) / 2.3 * W / (xmax - xmin)
    for c in P:
        l, r, t, b = c[0] - hw, c[0] + hw, min(c[1], base), max(c[1], base)
        seg((l, t), (r, t)); seg((r, t), (r, b)); seg((r, b), (l, b)); seg((l, b), (l, t))
S = np.array(segments) if segments else np.zeros((0, 4))
colour = np.array(info['colour'])
x0, y0 = int(dx) + 1, int(dy) + 1
x1, y1 = int(dx + dw) - 1, int(dy + dh) - 1
region = image[y0:y1, x0:x1]
ink = np.argwhere(np.abs(region - colour).max(axis=2) <= info['tolerance'])
cy = ink[:, 0] + y0 + 0.5; cx = ink[:, 1] + x0 + 0.5
def distance(qx, qy):
    best = np.full(qx.shape, np.inf)
    if style == 'points':
        for a, b in P: best = np.minimum(best, np.hypot(qx - a, qy - b))
        return best
    for ax, ay, bx, by in S:
        vx, vy = bx - ax, by - ay
        L = vx * vx + vy * vy
        t = np.zeros(qx.shape) if L == 0 else np.clip(((qx - ax) * vx + (qy - ay) * vy) / L, 0, 1)
        best = np.minimum(best, np.hypot(qx - (ax + t * vx), qy - (ay + t * vy)))
    return best
problems = []
if len(ink) == 0: problems.append('no pixel in the curve colour')
else:
    d = distance(cx, cy)
    far = d > half + 1.0 + 1e-9
    if far.any():
        k = int(np.argmax(d)); problems.append(f'{int(far.sum())} of {len(d)} curve pixels off, worst {d[k]:.2f} at ({cx[k]}, {cy[k]})')
    missing = 0
    vertices = P if style in ('points', 0) else [(s[0], s[1]) for s in S] + [(s[2], s[3]) for s in S]
    for a, b in vertices:
        if np.min(np.hypot(cx - a, cy - b)) > half + 1.0 + 0.71: missing += 1
    if missing: problems.append(f'{missing} of {len(vertices)} vertices without a curve pixel')
print('\n'.join(problems) if problems else 'ok')
)";

// style is pasted in as it stands, so a caller passes 0 for a number or a word with its own
// quotes, and the script compares accordingly. penWidth goes out in full under the key halfWidth
// and the script halves it: a pen of 2 allows curve pixels up to 1 + 1 = 2 px from the line.
QString Json(const QString &path, const QRectF &data, const ZLinearAxis &h, const ZLinearAxis &v,
             const QVector<double> &x, const QVector<double> &y, const QString &style, double penWidth,
             const QColor &colour, int tolerance) {
    // Seventeen significant digits bring a double back unchanged, so the script computes with the
    // same samples as the renderer.
    QStringList xs, ys;
    for (double d : x)
        xs << QString::number(d, 'g', 17);
    for (double d : y)
        ys << QString::number(d, 'g', 17);
    // arg fills the lowest-numbered marker left, so the calls must follow the order of %1 to %18.
    // The samples and the style go in through one call, which fills %11 to %13 together.
    const QString text =
        QStringLiteral("{\"dataArea\":[%1,%2,%3,%4],\"horizontal\":[%5,%6,%7],\"vertical\":[%8,%9,%10],"
                       "\"x\":[%11],\"y\":[%12],\"style\":%13,\"halfWidth\":%14,\"colour\":[%15,%16,%17],"
                       "\"tolerance\":%18}")
            .arg(data.x()).arg(data.y()).arg(data.width()).arg(data.height())
            .arg(h.GetUnitMinimum(), 0, 'g', 17).arg(h.GetUnitMaximum(), 0, 'g', 17).arg(h.GetRulerRect().width(), 0, 'g', 17)
            .arg(v.GetUnitMinimum(), 0, 'g', 17).arg(v.GetUnitMaximum(), 0, 'g', 17).arg(v.GetRulerRect().height(), 0, 'g', 17)
            .arg(xs.join(','), ys.join(','), style)
            .arg(penWidth)
            .arg(colour.red()).arg(colour.green()).arg(colour.blue())
            .arg(tolerance);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    return path;
}

// The application pins the points per paint to the threshold; this renderer also writes down how
// many points each paint fetched.
class PinnedRenderer : public ZTwoDimensionDataRender {
public:
    using ZTwoDimensionDataRender::ZTwoDimensionDataRender;
    // The empty body leaves the number of points per paint untouched by whoever calls this; the
    // sine test counts on 1000 a paint.
    void SetDrawingPointChunkSize(unsigned) override {}
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override {
        // Taking the larger of the two keeps a next index that still lies before the first point
        // from inflating the count.
        const qint64 before = std::max(GetNextIndex(), GetFirstIndex());
        ZTwoDimensionDataRender::paint(painter, option, widget);
        if (GetNextIndex() - before > 0)
            mFetched.append(GetNextIndex() - before);
    }
    QVector<qint64> mFetched;
};

class PinnedRenderSet : public ZRenderSet {
public:
    using ZRenderSet::ZRenderSet;
    // Overridden so that CreateAndInsertRendererForNewDataSet yields a PinnedRenderer, which the
    // static_cast in the sine test depends on. The unnamed flag is ignored and false is passed on
    // in its place.
    ZTwoDimensionDataRender *CreateDataRenderer(QGraphicsWidget *parent, ZData::IDataBundle2D *bundle,
                                                ZLinearAxis *independent, ZLinearAxis *dependent, ZPlotArea *plotArea,
                                                bool, bool show) override {
        return new PinnedRenderer(parent, bundle, this, this, independent, dependent, plotArea, false, show);
    }
};

class RendererScreenshot : public BundleSeries::BundleSeriesTest {};

} // namespace

// A 2,500-point run (y = sin x) recorded by a sensor-like measurement, drawn by the real
// two-dimensional bundle and renderer in an 800 x 500 plot area through the 200 ms timer.
TEST_F(RendererScreenshot, SineRunThroughTheTimer) {
    // Samples run from 0 to 24.99, inside the horizontal range of -0.5 to 25.5 set later, and stay
    // within -1 to 1, so no part of the curve is cut off.
    QVector<double> times, values;
    for (int i = 0; i < 2500; ++i) {
        times << i * 0.01;
        values << std::sin(i * 0.01);
    }
    const ZDataToken run = AddSeries(times, values);

    QGraphicsScene scene;
    QGraphicsView view(&scene);
    auto *plotArea = new ZPlotArea();
    scene.addItem(plotArea);
    plotArea->resize(800, 500);
    ZLinearAxis *vertical = plotArea->CreateLinearAxis(false);
    plotArea->AddVerticalAxis(vertical, plotArea->DetermineAxisPlacement(0));
    plotArea->LayoutAxesAndDataArea();
    // Grid and origin lines share the data area with the curve. Grey 190 differs from pure blue by
    // 190 in red and green, far over the tolerance of 60, so the script does not take them for the
    // curve.
    for (auto setColour : {&ZDataArea::SetMajorGridColor, &ZDataArea::SetMinorGridColor, &ZDataArea::SetOriginColor})
        (plotArea->GetDataArea()->*setColour)(QColor(190, 190, 190));
    auto *set = new PinnedRenderSet(plotArea);
    set->SetDependentAxis(vertical);
    plotArea->AddRenderSet(set);
    view.resize(820, 520);
    view.show();
    // The plot area shows the run against time: the renderer's bundle takes that for input 0.
    plotArea->GetIndependentAxis()->ChangeAxisMeasurement(mRepository->GetTimeDataToken());

    auto *renderer = static_cast<PinnedRenderer *>(set->CreateAndInsertRendererForNewDataSet(run, false));
    ASSERT_NE(renderer, nullptr);
    ZData::IDataBundle2D *bundle = renderer->GetDataBundle();
    ASSERT_NE(bundle, nullptr);
    ASSERT_TRUE(bundle->IsInputConnectedToData(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bundle->GetAlignedDataSize() == 2500u; }, 30000))
        << bundle->GetAlignedDataSize();
    ASSERT_EQ(set->GetCurrentRenderers(), QList<ZTwoDimensionDataRender *>{renderer});

    ZLinearAxis *horizontal = plotArea->GetIndependentAxis();
    ASSERT_TRUE(horizontal->SetUnitMinimumAndMaximumValues(-0.5, 25.5));
    ASSERT_TRUE(vertical->SetUnitMinimumAndMaximumValues(-1.25, 1.25));
    renderer->SetShowDataPoints(false);
    renderer->SetLineThicknessSetting(2);
    renderer->SetBaseColor(QColor(0, 0, 255));
    renderer->SetShowRenderer(true);
    ASSERT_TRUE(renderer->IsRedrawTimerRunning());
    EXPECT_TRUE(renderer->IsDrawingOffScreen()) << "a run longer than one paint";
    ASSERT_TRUE(QTest::qWaitFor([&] { return renderer->IsDrawingComplete(); }, 30000));
    // 2500 points at 1000 per paint take three paints, the last with the remaining 500.
    EXPECT_EQ(renderer->mFetched, (QVector<qint64>{1000, 1000, 500}));
    // Its timer stops once a tick finds nothing more to draw.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !renderer->IsRedrawTimerRunning(); }, 30000));
    EXPECT_EQ(renderer->GetPointsPerPaint(), 1000u);

    const QSize size(800, 500);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Scene and image rectangles match and the plot area sits at the scene's origin, so the data
    // area's geometry read below is valid in image pixels.
    scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    painter.end();
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("renderer.png"));
    ASSERT_TRUE(image.save(path));
    const QRectF data = plotArea->GetDataArea()->geometry();
    std::cout << "renderer.png: data area " << data.x() << " " << data.y() << " " << data.width() << " "
              << data.height() << "; x " << horizontal->GetUnitMinimum() << ".." << horizontal->GetUnitMaximum()
              << " ruler " << horizontal->GetRulerRect().width() << "; y " << vertical->GetUnitMinimum() << ".."
              << vertical->GetUnitMaximum() << " ruler " << vertical->GetRulerRect().height() << "\n";
    // Neighbouring samples are less than a third of a pixel apart horizontally (at most 800 px for
    // 26 units, in steps of 0.01), so the script first drops points by the renderer's 3 px rule
    // and then looks for the vertices that remain. A tolerance of 60 still accepts blue mixed with
    // up to about 23 % white.
    const QString json = Json(path + QStringLiteral(".json"), data, *horizontal, *vertical, times, values,
                              QStringLiteral("0"), 2, QColor(0, 0, 255), 60);
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(CheckScript), &out, {path, json})) << out.toStdString();
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << out.toStdString();
    delete plotArea; // its render set releases the bundle before the measurements go
}

// Connecting styles 1-5 and points on a small run, painted directly, against Python's geometry.
TEST_F(RendererScreenshot, ConnectingStylesAndPoints) {
    QGraphicsScene scene;
    auto *plotArea = new ZPlotArea();
    scene.addItem(plotArea);
    plotArea->resize(600, 400);
    ZLinearAxis *vertical = plotArea->CreateLinearAxis(false);
    plotArea->AddVerticalAxis(vertical, plotArea->DetermineAxisPlacement(0));
    plotArea->LayoutAxesAndDataArea();
    ZLinearAxis *horizontal = plotArea->GetIndependentAxis();
    ASSERT_TRUE(horizontal->SetUnitMinimumAndMaximumValues(0, 10));
    // Zero lies inside the vertical range because styles 4 and 5 draw to it, and the sample at -1
    // covers the side below it. The bars of style 5 have a half width of (2.2 - 1) / 2.3, about
    // 0.52, so the outer ones at 1 and 8.9 still fit between 0 and 10.
    ASSERT_TRUE(vertical->SetUnitMinimumAndMaximumValues(-2, 8));
    const QVector<double> x = {1, 2.2, 3.1, 4.5, 5.2, 6.8, 7.4, 8.9};
    const QVector<double> y = {1, 5, 2.5, 6.5, -1, 3, 7, 0.5};
    // The renderers below are given its address, and each is destroyed at the end of its pass, so
    // the bundle outlives them.
    DrawingBundle bundle;
    QVector<ZDataValue> xs, ys;
    for (int i = 0; i < x.size(); ++i) {
        xs << Valued(x[i]);
        ys << Valued(y[i]);
    }
    bundle.SetValues(xs, ys);
    struct Case {
        // Doubles as the style in the JSON, which is why points carries its own quotes; the
        // picture's file name uses the plain word instead.
        QString name;
        int style;
        bool points;
    };
    const Case cases[] = {{"1", 1, false}, {"2", 2, false}, {"3", 3, false}, {"4", 4, false}, {"5", 5, false},
                          {"\"points\"", 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A new renderer per case starts without drawing progress from the previous style. Its
        // parent is the data area, and unique_ptr removes it from there before the next one is
        // made.
        std::unique_ptr<ZTwoDimensionDataRender> renderer(new ZTwoDimensionDataRender(
            plotArea->GetDataArea(), &bundle, nullptr, nullptr, horizontal, vertical, plotArea, false, true));
        renderer->SetBaseColor(QColor(200, 0, 0));
        renderer->SetShowConnectingLines(!c.points);
        renderer->SetShowDataPoints(c.points);
        renderer->SetDataPointSize(7);
        renderer->SetConnectingLineStyle(c.style);
        renderer->SetLineThicknessSetting(2);
        const QRectF data = plotArea->GetDataArea()->geometry();
        QImage image(QSize(600, 400), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // paint draws relative to the renderer's own corner, while the script adds the data area's
        // position to its points. Moving the painter brings the two together.
        painter.translate(data.topLeft());
        QStyleOptionGraphicsItem option;
        renderer->paint(&painter, &option, nullptr);
        painter.end();
        ASSERT_TRUE(renderer->IsDrawingComplete());
        const QString name = QStringLiteral("renderer-style-%1.png").arg(c.points ? QStringLiteral("points") : c.name);
        const QString path = PrismTest::ScreenshotPath(name);
        ASSERT_TRUE(image.save(path));
        // For circles the size 7 takes the place of the pen width, so pixels may lie up to 3.5 + 1
        // = 4.5 px from a sample's centre. The wider tolerance of 90 accepts red mixed with up to
        // about 35 % white.
        const QString json = Json(path + QStringLiteral(".json"), data, *horizontal, *vertical, x, y, c.name,
                                  c.points ? 7 : 2, QColor(200, 0, 0), 90);
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(CheckScript), &out, {path, json})) << out.toStdString();
        EXPECT_EQ(out.trimmed(), QByteArray("ok")) << name.toStdString();
    }
    // Deleting the item takes it out of the scene, so the scene does not delete it a second time
    // when it goes.
    delete plotArea;
}

// Without a plot area the new bundle is handed back; with one, the renderer is listed.
TEST_F(RendererScreenshot, NewDataSetRendererAndItsBundle) {
    const ZDataToken run = AddSeries({0, 1, 2}, {1, 2, 3});
    {
        // Bundles are counted before and after, as a null result alone would not show that the
        // bundle made for the run was released.
        const int before = mRepository->GetNumberOfBundles();
        ZRenderSet detached(nullptr);
        EXPECT_EQ(detached.CreateAndInsertRendererForNewDataSet(run, true), nullptr);
        EXPECT_EQ(mRepository->GetNumberOfBundles(), before) << "the bundle went back";
    }
    QGraphicsScene scene;
    auto *plotArea = new ZPlotArea();
    scene.addItem(plotArea);
    plotArea->resize(400, 300);
    ZLinearAxis *vertical = plotArea->CreateLinearAxis(false);
    plotArea->AddVerticalAxis(vertical, plotArea->DetermineAxisPlacement(0));
    auto *set = new ZRenderSet(plotArea);
    set->SetDependentAxis(vertical);
    plotArea->AddRenderSet(set);
    const int bundlesBefore = mRepository->GetNumberOfBundles(); // the axes' own
    ZTwoDimensionDataRender *renderer = set->CreateAndInsertRendererForNewDataSet(run, true);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(set->GetCurrentRenderers(), QList<ZTwoDimensionDataRender *>{renderer});
    EXPECT_EQ(mRepository->GetNumberOfBundles(), bundlesBefore + 1);
    EXPECT_EQ(renderer->GetDataBundle()->GetDataTokenForInput(1).GetDataSourceID(), run.GetDataSourceID());
    EXPECT_EQ(plotArea->FindAssociatedRenderSet(vertical), set);
    // With one render set holding one renderer, the nested list has one group with one entry, and
    // that entry names both the renderer and its set.
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> all;
    plotArea->GetCurrentDataRenderers(all, false);
    ASSERT_EQ(all.size(), 1);
    ASSERT_EQ(all[0].size(), 1);
    EXPECT_EQ(all[0][0].GetDataRenderer(), renderer);
    EXPECT_EQ(all[0][0].GetOwnerInstanceIdentifier(), set->GetInstanceIdentifier());
    // Kept to look for the address in the list; it is not dereferenced once the renderers are
    // deleted.
    ZTwoDimensionDataRender *gone = renderer;
    set->DeleteAllRenderers();
    EXPECT_FALSE(set->GetCurrentRenderers().contains(gone));
    EXPECT_EQ(mRepository->GetNumberOfBundles(), bundlesBefore) << "released with its renderer";
    delete plotArea;
}

// The bundle of a new renderer keeps its selections in the scope the graph names (none without a
// graph), so the graph's other views of the run show the same selections.
TEST_F(RendererScreenshot, NewBundlesTakeTheGraphsSelectionScope) {
    // Plays the graph and returns a fixed identifier that differs from the default
    // ExperimentUID(), so the two passes expect different scopes.
    struct Graph : IPlotAreaOwner {
        ExperimentUID GetSelectionScopeIdentifier() override { return scope; }
        ExperimentUID scope = ExperimentUID::FromString(QStringLiteral("{3c9b1e52-7a44-4f0e-9d61-2b5f8e0a7c13}"));
    } graph;
    const ZDataToken run = AddSeries({0, 1, 2}, {1, 2, 3});
    for (IPlotAreaOwner *owner : {static_cast<IPlotAreaOwner *>(&graph), static_cast<IPlotAreaOwner *>(nullptr)}) {
        SCOPED_TRACE(owner ? "graph" : "no graph");
        QGraphicsScene scene;
        // The owner is handed over at construction, before the run's bundle exists, because the
        // scope is expected on the bundle that the render set creates further down.
        auto *plotArea = new ZPlotArea(nullptr, owner);
        scene.addItem(plotArea);
        plotArea->resize(400, 300);
        ZLinearAxis *vertical = plotArea->CreateLinearAxis(false);
        plotArea->AddVerticalAxis(vertical, plotArea->DetermineAxisPlacement(0));
        auto *set = new ZRenderSet(plotArea);
        set->SetDependentAxis(vertical);
        plotArea->AddRenderSet(set);
        ZTwoDimensionDataRender *renderer = set->CreateAndInsertRendererForNewDataSet(run, true);
        ASSERT_NE(renderer, nullptr);
        // The scope is read through the concrete class, so a bundle of another type stops the test
        // at the next check.
        auto *bundle = dynamic_cast<ZDataBundle2D *>(renderer->GetDataBundle());
        ASSERT_NE(bundle, nullptr);
        EXPECT_EQ(bundle->GetSelectionScopeID(), owner ? graph.scope : ExperimentUID());
        delete plotArea;
    }
}
