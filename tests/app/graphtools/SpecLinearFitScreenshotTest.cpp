// A linear fit on the Concentration page's graph, rendered to build/test/screenshots/linear_fit.png:
// Python maps y = m·x + b over the data's x range and the fit's preferred anchor point from the
// axes' ranges and rulers, and finds the line and the anchor there.
#include "app/graphtools/CoordinatesToolFixture.h"
#include "app/graphtools/FitLeaderCheck.h"

#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/graphtools/SpecLinearCurveFit.h"
#include "app/graphtools/SpectrometerLinearFitAnnotation.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/renderers/ZCurveFitRenderer.h"

#include "gui/graphtools/AnnotationTestSupport.h"
#include "support/TestPaths.h"

#include <QImage>
#include <QPainter>

using namespace CoordinatesToolTesting;

namespace {

// Adds nothing to the fixture. GoogleTest makes a new instance for each test, so each one builds
// its own graph, axis ranges and fit and can't lean on what the other set up.
class LinearFitScreenshot : public CoordinatesToolFixture {};

// The fitted line in the scene: its renderer shown, with a whole pass built and painted (the
// renderer builds its line over paints and stops its redraw timer at the pass's end).
bool FitLineDrawn(ZCurveFitDisplayItem *fit) {
    // Used as a polling condition, so a fit that has no renderer yet counts as not drawn instead
    // of failing. The segments are asked for as well because an idle timer alone can't tell a
    // finished pass from one that has not begun.
    const ZCurveFitRenderer *line = fit->GetCurveFitRenderer();
    return line && line->isVisible() && !line->IsRedrawTimerRunning() && !line->GetLineSegments().isEmpty();
}

// Gives x, y, width and height in that order, which the Python code unpacks by position. Seventeen
// significant digits let a double survive the trip through text unchanged, so the pixel tolerances
// are not spent on rounding.
QString RectJson(const QRectF &r) {
    return QStringLiteral("[%1,%2,%3,%4]")
        .arg(r.x(), 0, 'g', 17)
        .arg(r.y(), 0, 'g', 17)
        .arg(r.width(), 0, 'g', 17)
        .arg(r.height(), 0, 'g', 17);
}

} // namespace

TEST_F(LinearFitScreenshot, LineAndBoxWhereTheAxesPutThem) {
    // The points lie near a line but not on it. Their means are x = 1.75 and y = 9.00 / 6 = 1.5,
    // and least squares gives a slope of 3.785 / 4.375, about 0.865, and an intercept of about
    // -0.014.
    ZTwoDimensionDataRender *curve = MakeGraph(2, 0, {0.5, 1.0, 1.5, 2.0, 2.5, 3.0}, {0.42, 0.81, 1.33, 1.71, 2.18, 2.55});
    ASSERT_NE(curve, nullptr);
    // The ranges are fixed because the script depends on them: it skips columns near x = 0, 0.5 up
    // to 3.5, the eight values of range(8) times 0.5. The fitted line runs from about 0.42 to 2.58
    // in y, so it stays inside 0 to 3. Change the range and the script together.
    ASSERT_TRUE(mGraph->GetXAxis()->SetUnitMinimumAndMaximumValues(0, 3.5));
    ASSERT_TRUE(mGraph->GetYAxis()->SetUnitMinimumAndMaximumValues(0, 3));
    // The curve must not pass for the fit's line. The script calls a pixel green when its green
    // exceeds the larger of red and blue by more than 30: this colour gives 0 - 200 = -200, the
    // line's (0, 150, 0) gives 150.
    curve->SetBaseColor(QColor(200, 0, 160));
    auto *fit = dynamic_cast<SpecLinearCurveFit *>(curve->AddCurveFit(LinearFit, false, true));
    ASSERT_NE(fit, nullptr);
    fit->SetCurveFitLineColor(QColor(0, 150, 0));
    // Both conditions are needed: a fit that is not running may still have results that are out of
    // date.
    ASSERT_TRUE(ProcessEventsUntil([fit] { return fit->GetResultsCurrent() && !fit->GetFitInProgress(); }));
    fit->SetVisibility(true);  // refreshes the box and puts its anchor on the line
    ProcessPostedEvents();
    ASSERT_TRUE(fit->GetCurveFitSuccesful());
    // Has to come before the render below, since the line is built up over several paints and an
    // early picture could lack part of it.
    ASSERT_TRUE(ProcessEventsUntil([fit] { return FitLineDrawn(fit); })) << "the fitted line is not drawn";
    ZAttachableAnnotation *annotation = fit->GetAnnotation()->GetAnnotation();
    ASSERT_NE(annotation, nullptr);

    // The pixels of a new QImage are uninitialised, so it is filled first. White has equal
    // channels and so never counts as green ink.
    QImage image(800, 500, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Source and target rectangles are the same size, so one scene unit is one pixel. The script
    // relies on this when it uses scene coordinates directly as pixel indexes.
    mScene->render(&painter, QRectF(0, 0, 800, 500), QRectF(0, 0, 800, 500));
    painter.end();
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("linear_fit.png"));
    ASSERT_TRUE(image.save(path));

    // The axes map values to pixels relative to the data area, so the script adds this scene
    // position to each mapped point.
    const QPointF origin = Area()->mapToScene(QPointF(0, 0));
    const QPointF anchorPoint = fit->GetPreferredAnchorPointInUnitSpace();
    ZSmartToolBox *anchor = annotation->GetAnchorBox();
    ZSmartToolBox *box = annotation->GetMainBox();
    // The placeholders are filled lowest number first: the first call takes %1 to %3, the next two
    // take the slope and intercept, the last takes %6 to %8. The range repeats the first and last
    // x of the data.
    const QString info =
        QStringLiteral("{\"origin\":%1,\"x\":%2,\"y\":%3,\"m\":%4,\"b\":%5,\"range\":[0.5,3.0],\"anchorAt\":%6,"
                       "\"anchor\":%7,\"box\":%8}")
            .arg(PointJson(origin), AxisJson(mGraph->GetXAxis()), AxisJson(mGraph->GetYAxis()))
            .arg(fit->GetParameterValue(0), 0, 'g', 17)
            .arg(fit->GetParameterValue(1), 0, 'g', 17)
            .arg(PointJson(anchorPoint), RectJson(anchor->mapRectToScene(anchor->rect())),
                 RectJson(box->mapRectToScene(box->rect())));
    QByteArray out;
    // kAxisMapPython goes in front because the script calls its xpix and ypix. Of 39 samples, i =
    // 20 gives x = 0.5 + 2.5 * 20 / 40 = 1.75, where the line is at 1.5, while i = 8 gives 1.0 and
    // is skipped as a grid line. Green rows 200 and 201 have their middle at (200 + 201 + 1) / 2 =
    // 201. At least 12 columns must be checked, so that skipping can't make the test pass on
    // nothing.
    ASSERT_TRUE(RunPython(QString::fromLatin1(kAxisMapPython) + QStringLiteral(R"(
import sys, json
from PIL import Image
info = json.loads(sys.argv[2])
img = Image.open(sys.argv[1]).convert('RGB')
px = img.load()
problems = []
def green(c): return c[1] - max(c[0], c[2]) > 30
ox, oy = info['origin']
bx, by, bw, bh = info['box']
lo, hi = info['range']
checked = 0
for i in range(1, 40):
    v = lo + (hi - lo) * i / 40
    x = ox + xpix(info['x'], v); y = oy + ypix(info['y'], info['m'] * v + info['b'])
    if bx - 3 <= x <= bx + bw + 3: continue
    # clear of the vertical grid lines (every 0.5) and of the data points' discs
    if min(abs(x - (ox + xpix(info['x'], g * 0.5))) for g in range(8)) < 8: continue
    col = int(x)
    ys = [r for r in range(int(y) - 6, int(y) + 7) if green(px[col, r])]
    if not ys: problems.append(f'no line at x={col} near y={y:.1f}'); continue
    mid = (min(ys) + max(ys) + 1) / 2
    if abs(mid - y) > 1: problems.append(f'line at {mid} for {y:.2f} (x={col})')
    checked += 1
if checked < 12: problems.append(f'only {checked} columns checked')
# the anchor square's centre is the fit's preferred point as the axes map it
ax = ox + xpix(info['x'], info['anchorAt'][0]); ay = oy + ypix(info['y'], info['anchorAt'][1])
a = info['anchor']
if abs(a[0] + a[2] / 2 - ax) > 1 or abs(a[1] + a[3] / 2 - ay) > 1:
    problems.append(f'anchor centred at {a[0] + a[2] / 2},{a[1] + a[3] / 2}, point at {ax},{ay}')
# the point itself lies on the line
if abs(info['anchorAt'][1] - (info['m'] * info['anchorAt'][0] + info['b'])) > 1e-6 * max(1, abs(info['anchorAt'][1])):
    problems.append('anchor point off the line')
# the box has its black border somewhere on its outline
edge = [px[int(bx + bw / 2), int(by) + d] for d in (0, 1)] + [px[int(bx) + d, int(by + bh / 2)] for d in (0, 1)]
if not any(max(c) < 170 for c in edge): problems.append(f'no border on the box: {edge}')
print('ok' if not problems else '; '.join(problems))
)"),
                          &out, {path, info}))
        << out.constData();
    // The script prints its findings rather than failing on them, so the verdict is in this text
    // and not in RunPython's result. The geometry is logged to let a failure be retraced.
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << info.toStdString();
}

// The live-scan inset as the Concentration page sets it over its graph, here over the middle of
// the line, where the fit's preferred anchor lies: the box stands clear of the inset and its
// leader reaches the line round it. Rendered to build/test/screenshots/linear_fit_inset.png;
// Python takes the box's, the anchor's and the inset's rectangles from the scene, checks that
// neither the box nor the leader (box centre to anchor centre) meets the inset, maps the anchor's
// point from the axes onto the fitted line, and finds the leader's ink along its way and the fitted
// line's where the axes map it, once the line is drawn.
TEST_F(LinearFitScreenshot, BoxAndLeaderStayOffTheInset) {
    // Same data and ranges as the test above, so the line and the skipped grid columns are the
    // same.
    ZTwoDimensionDataRender *curve = MakeGraph(2, 0, {0.5, 1.0, 1.5, 2.0, 2.5, 3.0}, {0.42, 0.81, 1.33, 1.71, 2.18, 2.55});
    ASSERT_NE(curve, nullptr);
    ASSERT_TRUE(mGraph->GetXAxis()->SetUnitMinimumAndMaximumValues(0, 3.5));
    ASSERT_TRUE(mGraph->GetYAxis()->SetUnitMinimumAndMaximumValues(0, 3));
    curve->SetBaseColor(QColor(200, 0, 160));
    ZDataArea *area = Area();
    auto *inset = new SpectrometerLineGraph(area, &mLegend, &mInfo, false, false, -0.1, 4.2, false, 29);
    // Raises the inset above sibling items with lower z values, so it would hide any part of the
    // line or leader that passes beneath it.
    inset->setZValue(100);
    inset->SetSpectrumGraphMode(true);
    const QSizeF size(area->size().width() * 0.3, area->size().height() * 0.3);
    // This is the mean of the data, and a least-squares line with a free intercept passes through
    // the mean. The inset is therefore centred on the line whatever the slope.
    const QPointF middle(mGraph->GetXAxis()->ValueToPixel(1.75), mGraph->GetYAxis()->ValueToPixel(1.5));
    // Half the size is taken off to turn the centre into a top left corner: an inset of 180 by 120
    // starts 90 left of and 60 above the middle. It is set before the fit is added, so that the
    // inset is already there when the box is placed.
    inset->setGeometry(QRectF(middle - QPointF(size.width() / 2, size.height() / 2), size));
    ProcessPostedEvents();

    auto *fit = dynamic_cast<SpecLinearCurveFit *>(curve->AddCurveFit(LinearFit, false, true));
    ASSERT_NE(fit, nullptr);
    fit->SetCurveFitLineColor(QColor(0, 150, 0));
    ASSERT_TRUE(ProcessEventsUntil([fit] { return fit->GetResultsCurrent() && !fit->GetFitInProgress(); }));
    fit->SetVisibility(true);
    ProcessPostedEvents();
    ASSERT_TRUE(fit->GetCurveFitSuccesful());
    ZAttachableAnnotation *annotation = fit->GetAnnotation()->GetAnnotation();
    ASSERT_NE(annotation, nullptr);
    // The leader's ink is looked for among the other drawing, so the curve has to be finished too,
    // not just the fitted line.
    ASSERT_TRUE(ProcessEventsUntil([curve] { return curve->IsDrawingComplete(); }));
    ASSERT_TRUE(ProcessEventsUntil([fit] { return FitLineDrawn(fit); })) << "the fitted line is not drawn";

    QImage image(800, 500, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    mScene->render(&painter, QRectF(0, 0, 800, 500), QRectF(0, 0, 800, 500));
    painter.end();
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("linear_fit_inset.png"));
    ASSERT_TRUE(image.save(path));

    ZSmartToolBox *anchor = annotation->GetAnchorBox();
    ZSmartToolBox *box = annotation->GetMainBox();
    // Unlike the first test, no preferred point or range is passed: the script works back from the
    // anchor's drawn centre to an x value, and has the data's x range written into it.
    const QString info =
        QStringLiteral("{\"origin\":%1,\"x\":%2,\"y\":%3,\"m\":%4,\"b\":%5,\"anchor\":%6,\"box\":%7,"
                       "\"inset\":%8}")
            .arg(PointJson(area->mapToScene(QPointF(0, 0))), AxisJson(mGraph->GetXAxis()), AxisJson(mGraph->GetYAxis()))
            .arg(fit->GetParameterValue(0), 0, 'g', 17)
            .arg(fit->GetParameterValue(1), 0, 'g', 17)
            .arg(RectJson(anchor->mapRectToScene(anchor->rect())), RectJson(box->mapRectToScene(box->rect())),
                 RectJson(inset->mapRectToScene(inset->rect())));
    QByteArray out;
    // The order of the three pieces matters: the last one uses px, problems, inside, end and the
    // box's numbers without defining them, so they must be set by the code before it. Only 8
    // columns are required here, against 12 above, because the inset and the anchor hide more of
    // the line.
    ASSERT_TRUE(RunPython(QString::fromLatin1(kAxisMapPython) + QString::fromLatin1(kFitLeaderPython) + QStringLiteral(R"(
# the anchor's centre lies on the fitted line as the axes map it
ox, oy = info['origin']
vx = xval(info['x'], end[0] - ox)
ly = oy + ypix(info['y'], info['m'] * vx + info['b'])
if abs(ly - end[1]) > 1.5: problems.append('anchor at %.1f, the line at %.1f' % (end[1], ly))
# the fitted line's green ink where y = m x + b maps, over the data's x range: not behind the box,
# the inset or the anchor, clear of the vertical grid lines (every 0.5) and the data points' discs
def green(c): return c[1] - max(c[0], c[2]) > 30
checked = 0
for i in range(1, 40):
    v = 0.5 + 2.5 * i / 40
    x = ox + xpix(info['x'], v); y = oy + ypix(info['y'], info['m'] * v + info['b'])
    if bx - 3 <= x <= bx + bw + 3 or inside(info['inset'], x, y, 3) or inside(info['anchor'], x, y, 3): continue
    if min(abs(x - (ox + xpix(info['x'], g * 0.5))) for g in range(8)) < 8: continue
    col = int(x)
    ys = [r for r in range(int(y) - 6, int(y) + 7) if green(px[col, r])]
    if not ys: problems.append('no line at x=%d near y=%.1f' % (col, y)); continue
    mid = (min(ys) + max(ys) + 1) / 2
    if abs(mid - y) > 1: problems.append('line at %.1f for %.2f (x=%d)' % (mid, y, col))
    checked += 1
if checked < 8: problems.append('only %d columns of the line checked' % checked)
print('ok' if not problems else '; '.join(problems))
)"),
                          &out, {path, info}))
        << out.constData();
    // One verdict covers the leader checks and the line checks, as both add to the same list of
    // problems.
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << info.toStdString();
}
