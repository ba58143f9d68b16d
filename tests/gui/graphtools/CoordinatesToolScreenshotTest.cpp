/*
 * Renders a plot with a selection box and a snapped coordinates tool into an image and lets a
 * Python script judge the pixels. The C++ side sets up the scene, saves one image with the box and
 * one without, and passes the expected geometry and colours as JSON. The script works out the data
 * point's pixel from the axis ranges itself, so the tool's own placement is checked against an
 * independent calculation. It prints either its findings or a single ok, which the test compares.
 */
#include "gui/graphtools/CoordinatesToolSupport.h"
#include "gui/graphtools/GraphToolDataSupport.h"

#include "gui/graphtools/ZGraphSelectionTool.h"
#include "gui/graphtools/ZSmartToolLine.h"

#include "data/storage/IDataInfo.h"

#include "base/PythonRunner.h"
#include "support/TestPaths.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <iostream>

namespace {
class CoordinatesToolScreenshot : public GraphToolDataTest {};
} // namespace

// A selection box and a focused coordinates tool snapped onto a data point: Python finds the
// light-gray dashed hair lines through the target's centre, the target's corners centred on the
// point's pixel (from the axis ranges and rulers) and the box filled with the data set's colour at
// alpha 60 over the background. The read-out label, placed above and left of the target at the
// start, stays inside the data area with its top border drawn.
TEST_F(CoordinatesToolScreenshot, SelectionBoxAndSnappedTarget) {
    ASSERT_TRUE(plot->X()->SetUnitMinimumAndMaximumValues(0, 10));
    ASSERT_TRUE(plot->Y()->SetUnitMinimumAndMaximumValues(0, 10));
    // The point at index 1, (6.5, 6.25), is the one the tool snaps to; the same pair is written
    // into the JSON below and must change with it.
    ZTwoDimensionDataRender *renderer = AddRenderer({2, 6.5, 8}, {3, 6.25, 4});
    ASSERT_NE(renderer, nullptr);
    renderer->SetShowRenderer(false);  // only the tools are drawn
    // The script looks for this colour to find the target and the label's border, and the JSON
    // repeats it as a literal.
    renderer->SetBaseColor(QColor(200, 0, 160));

    auto *selection = new ZGraphSelectionTool(plot->Area(), ExperimentUID(), plot->plotArea, nullptr, 0);
    ZGraphSelectionTool::RendererLists lists{{ZTwoDimensionDataRendererInputDefinition(renderer)}};
    selection->InitializeActiveDataRenderers(lists);
    ZSmartToolBox *box = selection->GetAnnotation()->GetMainBox();
    // Large enough for the script's grid: with a margin of 4 and a step of 7 it takes 28 by 21
    // samples, 588 in all, before those near the hair lines are dropped. It demands at least 100.
    box->setGeometry(QRectF(60, 300, 200, 150));
    box->mFocused = true;  // drawn as focused: the enabled fill at alpha 60

    auto *tool = new RecordingCoordinatesTool(plot->Area(), plot->plotArea, nullptr, 0);
    QPointF press;
    // Press, answer, release is the order the tool needs: the press starts tracking, an answer
    // that arrives outside tracking makes no association, and the release performs the snap.
    tool->OnCoordinatesToolPressed(press);
    ZDataValue x, y;
    renderer->GetDataBundle()->GetDataPoint(1, x, y);
    // The answer is handed over directly instead of waiting for a search, so the result does not
    // depend on timing. The distance of 10 is within the tool's reach.
    tool->ZRenderSetAggregatorFindNearestPointCompleted(
        nullptr, renderer,
        ZData::ZFindNearestPointEventArgs(1, x.GetNumber(), y.GetNumber(), true, false, x.GetNumber(), y.GetNumber(),
                                          0, 0, false, false),
        10);
    bool handled = false;
    ZMouseReleaseEventArgs release(QPointF(0, 0), QPointF(5, 5));
    tool->OnBoxReleased(handled, release);
    ASSERT_TRUE(handled);
    ZSmartToolBox *target = tool->GetAnnotation()->GetMainBox();
    // A line in the renderer's colour near the target would stretch the bounding box from which
    // the script takes the target's centre.
    tool->GetAnnotation()->SetArrowColors(QColor(0, 150, 0), QColor(0, 150, 0));  // the line apart from the target
    // Focus is set and pending events are run before rendering, and the hair lines are confirmed
    // visible, so a missing line in the image points to drawing and not to setup.
    target->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(tool->AreHairLinesVisible());

    const QSize size(800, 600);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Source and target rectangles are equal, so one scene unit is one pixel and scene coordinates
    // serve directly as pixel positions in the script.
    plot->scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    painter.end();
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("coordinates-tool.png"));
    ASSERT_TRUE(image.save(path));
    // The same scene without the box: the grid the box's fill is blended over.
    box->setVisible(false);
    QImage background(size, QImage::Format_ARGB32);
    background.fill(Qt::white);
    QPainter backgroundPainter(&background);
    // Must use the same rectangles as the first rendering, because the script compares the two
    // images pixel by pixel.
    plot->scene.render(&backgroundPainter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    backgroundPainter.end();
    const QString backgroundPath = mStaging.path() + QStringLiteral("/without-box.png");
    ASSERT_TRUE(background.save(backgroundPath));

    // Axis pixels count from the data area's corner; the script adds this origin to turn them into
    // image pixels.
    const QPointF origin = plot->Area()->mapToScene(QPointF(0, 0));
    const QRectF boxRect = box->mapRectToScene(box->rect());
    const QRectF label = tool->GetAnnotation()->GetAnchorBox()->mapRectToScene(
        tool->GetAnnotation()->GetAnchorBox()->rect());
    // Read from the data set because the box is filled with its colour, while the target takes the
    // renderer's.
    const QColor dataColour = QColor::fromRgba(renderer->GetDataBundle()->GetInputDataInfo(1)->GetDataSetColor().GetValue());
    // Each arg call fills the lowest placeholders still open, so the order of the calls matters:
    // four values, the target's width, three rectangles, then red, green and blue.
    const QString info =
        QStringLiteral("{\"origin\":%1,\"x\":%2,\"y\":%3,\"point\":%4,\"target\":%5,\"box\":%6,\"label\":%7,"
                       "\"area\":%8,\"data\":[%9,%10,%11],\"renderer\":[200,0,160]}")
            .arg(PointJson(origin), AxisJson(plot->X()), AxisJson(plot->Y()), PointJson(QPointF(6.5, 6.25)))
            .arg(target->size().width())
            .arg(RectJson(boxRect), RectJson(label), RectJson(plot->Area()->mapRectToScene(plot->Area()->rect())))
            .arg(dataColour.red())
            .arg(dataColour.green())
            .arg(dataColour.blue());
    std::cout << "coordinates-tool.png: " << info.toStdString() << "\n";
    // The prepended Python supplies xpix and ypix. Each hair line sample accepts either of two
    // neighbouring pixels, as a line on a pixel boundary may land on either side, and 30 to 80
    // percent must be gray because the line is dashed. The fill is blended per channel: at alpha
    // 60 a colour value of 200 over white gives 200 * 60/255 + 255 * 195/255, about 242, and a
    // value of 0 gives 195. A difference of 3 is allowed.
    const QString script = QString::fromLatin1(kAxisMapPython) + QStringLiteral(R"(
import sys, json
from PIL import Image
info = json.loads(sys.argv[2])
px = Image.open(sys.argv[1]).convert('RGB').load()
problems = []
def close(a, b, t): return all(abs(p - q) <= t for p, q in zip(a, b))
ox, oy = info['origin']
cx = ox + xpix(info['x'], info['point'][0]); cy = oy + ypix(info['y'], info['point'][1])
s = info['target']
ax, ay, aw, ah = info['area']
bx, by, bw, bh = info['box']
lx, ly, lw, lh = info['label']
def inside(x, y, r, m): return r[0] - m <= x <= r[0] + r[2] + m and r[1] - m <= y <= r[1] + r[3] + m
gray = (192, 192, 192)  # Qt's light gray
# hair lines: dashed light gray through the target's centre, away from the target, label and box
def dashes(points):
    hits = [close(px[x, y], gray, 12) or close(px[x + dx, y + dy], gray, 12) for x, y, dx, dy in points]
    return sum(hits), len(hits)
vertical = [(int(cx), y, -1, 0) for y in range(int(ay) + 3, int(ay + ah) - 3)
            if abs(y - cy) > s and not inside(cx, y, info['label'], 3) and not inside(cx, y, info['box'], 3)]
horizontal = [(x, int(cy), 0, -1) for x in range(int(ax) + 3, int(ax + aw) - 3)
              if abs(x - cx) > s and not inside(x, cy, info['label'], 3) and not inside(x, cy, info['box'], 3)]
for name, pts in (('vertical', vertical), ('horizontal', horizontal)):
    hit, n = dashes(pts)
    if n < 100 or not (0.3 * n <= hit <= 0.8 * n): problems.append(f'{name} hair line: {hit}/{n} gray pixels')
# nothing gray one line further off: the lines are where the centre is
off = sum(1 for x, y, dx, dy in vertical if close(px[x + 4, y], gray, 12))
if off > 0.1 * len(vertical): problems.append(f'gray beside the vertical line: {off}')
# the target: its corner marks in the renderer's colour, centred on the point's pixel
hits = [(x, y) for x in range(int(cx - s), int(cx + s) + 1) for y in range(int(cy - s), int(cy + s) + 1)
        if close(px[x, y], info['renderer'], 40)]
if not hits: problems.append(f'no target near {cx},{cy}')
else:
    xs = [h[0] for h in hits]; ys = [h[1] for h in hits]
    mx = (min(xs) + max(xs) + 1) / 2; my = (min(ys) + max(ys) + 1) / 2
    if abs(mx - cx) > 1 or abs(my - cy) > 1: problems.append(f'target centred at {mx},{my}, point at {cx},{cy}')
# the selection box: the data set's colour at alpha 60 over what lies under it
under = Image.open(sys.argv[3]).convert('RGB').load()
samples = [(x, y) for x in range(int(bx) + 4, int(bx + bw) - 4, 7) for y in range(int(by) + 4, int(by + bh) - 4, 7)
           if abs(x - cx) > 4 and abs(y - cy) > 4]
def want(x, y): return tuple(round(c * 60 / 255 + b * (1 - 60 / 255)) for c, b in zip(info['data'], under[x, y]))
bad = [(x, y, px[x, y], want(x, y)) for x, y in samples if not close(px[x, y], want(x, y), 3)]
if len(samples) < 100 or bad: problems.append(f'box fill off at {len(bad)}/{len(samples)}: {bad[:4]}')
# and outside the box nothing of it
outside = [(int(bx) - 3, int(by + bh / 2)), (int(bx + bw) + 3, int(by + bh / 2)), (int(bx + bw / 2), int(by) - 3)]
for x, y in outside:
    if not close(px[x, y], under[x, y], 3): problems.append(f'fill outside the box at {x},{y}')
# the read-out label lies inside the data area, its top border drawn in the renderer's colour
if not (lx >= ax and ly >= ay and lx + lw <= ax + aw and ly + lh <= ay + ah):
    problems.append(f'label {info["label"]} reaches outside the data area {info["area"]}')
top = [x for x in range(int(lx) + 3, int(lx + lw) - 3)
       if any(close(px[x, y], info['renderer'], 60) for y in (int(ly), int(ly) + 1))]
if len(top) < 0.8 * (int(lw) - 6): problems.append(f'label top border: {len(top)} of {int(lw) - 6} columns')
print('\n'.join(problems[:20]) if problems else 'ok')
)");
    QByteArray out;
    // The arguments become sys.argv[1] to sys.argv[3] in this order: screenshot, JSON, image
    // without the box.
    ASSERT_TRUE(RunPython(script, &out, {path, info, backgroundPath})) << out.toStdString();
    // Pixel problems are printed and do not make the script fail, so the text itself has to be
    // compared.
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << out.toStdString();
}
