/*
 * Fits two synthetic runs on a live plot, renders the scene to a PNG and has a Python script
 * measure the picture against the curves that the fitted parameters describe. The order of steps
 * matters: axis ranges are fixed first, both fits must end before their lines are coloured and
 * redrawn, and the statistics must be complete before rendering. The picture is saved before the
 * script starts, because the script opens it by path.
 */
#include "CurveFitSupport.h"

#include "gui/renderers/ZSingleValueRenderer.h"

#include "support/TestPaths.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Values keep the order of the list, and the script reads them by index: amplitude, centre, width
// and offset for the Gaussian, then offset, factor and pole for the "Inverse".
QJsonArray ParamsJson(const ZData::CurveFit::ParamList &list) {
    QJsonArray array;
    for (const ZData::CurveFit::Params &p : list)
        array.append(p.value);
    return array;
}

// Source and target rectangles have the same size and both start at the origin, so a scene point
// lands on the image pixel with the same coordinates.
QImage Render(PlotScene &plot) {
    const QSize size = plot.view.size();
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    plot.scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    return image;
}

} // namespace

// A fitted Gaussian, an "Inverse" fit across its pole, and the mean and standard-deviation lines
// of the Gaussian's run. Python evaluates the fitted parameters with numpy and maps them through
// the axes' ranges and rulers: every pixel in a fit's colour lies within 1 px of its curve, the
// "Inverse" leaves the columns between the samples around its pole empty, and the mean line sits
// within 1 px of numpy's mean.
TEST_F(CurveFitTest, CurveFitScreenshot) {
    // The second run starts at 0.1 in steps of 0.25, so its samples straddle the pole at 4.3
    // without hitting it: 4.1 gives -6.5 and 4.35 gives 31, both outside the vertical range of -5
    // to 5 set below.
    QVector<double> x, gauss, xi, inverse;
    for (int i = 0; i <= 80; ++i) {
        x << 0.125 * i;
        gauss << 4.0 * std::exp(-(x.back() - 6.0) * (x.back() - 6.0) / (2 * 0.7 * 0.7)) - 2.0 +
                     0.05 * std::sin(7.1 * i);
    }
    for (int i = 0; i <= 40; ++i) {
        const double t = 0.25 * i + 0.1;
        xi << t;
        inverse << 1.5 / (t - 4.3) + 1.0;
    }
    ZTwoDimensionDataRender *run = AddRenderer(x, gauss);
    ZTwoDimensionDataRender *other = AddRenderer(xi, inverse);
    ASSERT_NE(run, nullptr);
    ASSERT_NE(other, nullptr);
    for (ZTwoDimensionDataRender *r : {run, other}) {
        r->SetShowConnectingLines(false);
        r->SetShowDataSymbol(false);
        r->SetBaseColor(QColor(90, 90, 90));
    }
    plot->X()->SetUnitMinimumAndMaximumValues(0.0, 10.0);
    plot->Y()->SetUnitMinimumAndMaximumValues(-5.0, 5.0);
    plot->plotArea->LayoutAxesAndDataArea();

    ZCurveFitDisplayItem *peak = AddFit(run, Gaussian);
    ZCurveFitDisplayItem *pole = AddFit(other, InverseFit, true);
    // Started near the pole, as a user would place it, so the fit finds that pole.
    const double start[] = {0.8, 1.2, 4.25};
    for (int i = 0; i < 3; ++i) {
        // start follows the order of the formula while i follows the order of the descriptions, so
        // actualIndex picks the matching number: the entry with actualIndex 2 gets 4.25. Its
        // estimate is switched off so that this start is the one used.
        const int actual = pole->GetParameterDescriptions()[i].actualIndex;
        pole->SetParameterInitialValue(i, start[actual]);
        pole->SetEstimateInitialGuess(i, false);
    }
    pole->CommandFitData();
    ASSERT_TRUE(WaitForResults(peak));
    ASSERT_TRUE(WaitForResults(pole));
    ASSERT_TRUE(peak->GetCurveFitSuccesful());
    ASSERT_TRUE(pole->GetCurveFitSuccesful());
    peak->SetCurveFitLineColor(QColor(255, 0, 0));
    pole->SetCurveFitLineColor(QColor(0, 0, 255));
    for (ZCurveFitDisplayItem *item : {peak, pole}) {
        // The script compares colours for equality, so edge pixels blended with the background
        // would be missed.
        item->GetCurveFitRenderer()->SetAntialiasedDrawing(false);
        item->GetCurveFitRenderer()->setGeometry(run->geometry());
        item->GetCurveFitRenderer()->StartRedrawTimer();
    }
    run->SetBaseColor(QColor(0, 160, 0)); // the statistics lines' colour
    run->SetShowDataPoints(false);
    run->SetShowMeanStatistic(true);
    run->SetShowStandardDeviationStatistic(true);
    run->SetStatisticsOpacity(1.0);
    run->SetShowSelectedStatistics(true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return run->GetDataBundle()->GetStatistics(1).mComplete; }));
    run->RefreshStatisticsValues();
    QApplication::processEvents();
    // Passes are built over several paints; the segments of a finished pass stay.
    QImage image;
    for (int i = 0; i < 4; ++i)
        image = Render(*plot);
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("curve-fit.png"));
    ASSERT_TRUE(image.save(path));

    // The samples on either side of the pole: the ends of the gap in the drawn segments.
    const double polePixel = plot->X()->ValueToPixel(pole->GetResultValues()[2].value);
    // before becomes the rightmost segment end left of the pole, after the leftmost one right of
    // it. A segment that crosses the pole meets neither test, so it cannot narrow the gap, and its
    // blue pixels are then counted inside it.
    double before = -1e9, after = 1e9;
    for (const QLineF &s : pole->GetCurveFitRenderer()->GetLineSegments()) {
        const double right = std::max(s.x1(), s.x2()), left = std::min(s.x1(), s.x2());
        if (right <= polePixel)
            before = std::max(before, right);
        if (left >= polePixel)
            after = std::min(after, left);
    }
    const QPointF origin = pole->GetCurveFitRenderer()->mapToScene(QPointF(0, 0));
    QJsonObject data{{"path", path},
                     {"x", QJsonDocument::fromJson(AxisJson(plot->X()).toUtf8()).object()},
                     {"y", QJsonDocument::fromJson(AxisJson(plot->Y()).toUtf8()).object()},
                     {"origin", QJsonArray{origin.x(), origin.y()}},
                     {"gauss", ParamsJson(peak->GetResultValues())},
                     {"inverse", ParamsJson(pole->GetResultValues())},
                     {"run", Json(gauss)},
                     {"gap", QJsonArray{before, after}}};
    QByteArray out;
    // kAxisMapPython goes first because the script calls xpix and ypix. The reference curve is a
    // polyline through clipped samples, so it also joins the two branches at the pole, and a
    // vertical line drawn there would pass the distance test. The separate count of blue pixels in
    // the gap catches that.
    ASSERT_TRUE(RunPython(QString::fromLatin1(kAxisMapPython) + QStringLiteral(R"PY(
import json, sys
import numpy as np
from PIL import Image
d = json.loads(sys.argv[1])
img = np.asarray(Image.open(d['path']).convert('RGB')).astype(int)
ox, oy = d['origin']
X, Y = d['x'], d['y']
def curve(f):
    xs = np.linspace(X['min'], X['max'], 200001)
    ys = f(xs)
    px = ox + xpix(X, xs)
    py = oy + np.clip(ypix(Y, ys), -1e4, 1e4)
    ok = np.isfinite(py)
    return px[ok], py[ok]
def worst(colour, pts):
    ys, xs = np.nonzero(np.all(img == colour, axis=2))
    px, py = pts
    far = 0.0
    for cx, cy in zip(xs, ys):
        near = np.abs(px - cx) <= 3
        if not near.any():
            far = max(far, 99.0); continue
        a = np.stack([px[near], py[near]], 1)
        # distance to the polyline through the nearby samples
        d2 = np.min(np.hypot(a[:, 0] - cx, a[:, 1] - cy))
        seg = a[1:] - a[:-1]; w = np.array([cx, cy]) - a[:-1]
        t = np.clip(np.sum(w * seg, 1) / np.maximum(np.sum(seg * seg, 1), 1e-12), 0, 1)
        dseg = np.hypot(*(w - seg * t[:, None]).T)
        far = max(far, min(d2, dseg.min() if len(dseg) else d2))
    return float(far), int(len(xs))
g = d['gauss']; p = d['inverse']
gf, gn = worst([255, 0, 0], curve(lambda x: g[0] * np.exp(-(x - g[1]) ** 2 / (2 * g[2] ** 2)) + g[3]))
inv = lambda x: p[0] + p[1] / (x - p[2])
ifar, inn = worst([0, 0, 255], curve(inv))
blue = np.all(img == [0, 0, 255], axis=2)
lo, hi = d['gap']
gapcols = [c for c in range(int(np.floor(ox + lo)) + 1, int(np.ceil(ox + hi))) if 0 <= c < img.shape[1]]
ingap = int(blue[:, gapcols].sum()) if gapcols else 0
mean = float(np.mean(d['run']))
row = oy + ypix(Y, mean)
# the mean line is drawn under the deviation band: a dark green whatever the band's shade
green = (img[..., 0] < 40) & (img[..., 1] > 120) & (img[..., 2] < 40)
col = int(ox + xpix(X, 9.0))
rows = np.nonzero(green[:, col])[0]
meanoff = float(np.min(np.abs(rows - row))) if len(rows) else 99.0
print(json.dumps({'gauss': gf, 'gaussPixels': gn, 'inverse': ifar, 'inversePixels': inn, 'gap': ingap,
                  'gapColumns': len(gapcols), 'mean': meanoff}))
)PY"),
                          &out, {QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))}));
    const QJsonObject r = QJsonDocument::fromJson(out).object();
    SCOPED_TRACE(out.toStdString());
    // With no pixel in a fit's colour the script reports a distance of 0, which would pass the
    // limits below, so a minimum count is required as well.
    EXPECT_GT(r.value("gaussPixels").toInt(), 200);
    EXPECT_GT(r.value("inversePixels").toInt(), 200);
    EXPECT_LE(r.value("gauss").toDouble(), 1.0);
    EXPECT_LE(r.value("inverse").toDouble(), 1.0);
    EXPECT_EQ(r.value("gap").toInt(), 0);
    // Measured in the column at x 9, where the peak has fallen back to about -2 while the mean
    // lies near -1.3. A column without green gives 99 and fails.
    EXPECT_LE(r.value("mean").toDouble(), 1.0);
}
