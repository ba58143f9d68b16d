/*
 * Types a short note into a text annotation, pins its anchor to a data point and renders the scene
 * into an 800 by 600 image. The C++ half saves that image and describes the expected geometry and
 * colours as JSON. The Python half receives both, works out for itself where the anchor, box
 * border and line must lie, and prints either "ok" or a list of problems. The test passes only on
 * "ok", so the literals, colours and focus state set up here have to agree with what the JSON
 * reports.
 */
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"
#include "gui/graphtools/ZTextAnnotationTool.h"

#include "gui/foundation/ZTextEditGraphicsItem.h"
#include "gui/foundation/ZTextItemWidget.h"

#include "gui/graphtools/AnnotationTestSupport.h"

#include "base/PythonRunner.h"
#include "support/TestPaths.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <iostream>

// A note on a plot area with real axes, its anchor on a data point: Python finds the anchor square
// centred on that point's pixel (from the axis ranges and rulers), the box's border where the box
// is, and the line's ink on the segment between the attachment points it computes itself.
TEST(TextAnnotationScreenshot, NoteOnADataPoint) {
    PlotScene plot(QSizeF(800, 600));
    // The ranges are set before the axes are laid out, and they contain the point used below: 532
    // lies 0.44 of the way from 400 to 700, and 1.75 lies 0.75 of the way from -0.5 to 2.5.
    ASSERT_TRUE(plot.X()->SetUnitMinimumAndMaximumValues(400, 700));
    ASSERT_TRUE(plot.Y()->SetUnitMinimumAndMaximumValues(-0.5, 2.5));
    plot.plotArea->LayoutAxesAndDataArea();
    auto *tool = new ZTextAnnotationTool(plot.Area(), nullptr, plot.plotArea, {}, {}, {}, nullptr);
    ZAttachableAnnotation *annotation = tool->GetAnnotation();
    tool->UpdateColors(Qt::black, Qt::black);
    // The same colour is written out again as "line" in the JSON below, so the two must change
    // together.
    annotation->SetArrowColors(QColor(0, 0, 160), QColor(0, 0, 160));
    ZSmartToolLine *line = annotation->GetLine();
    // Full opacity in both focus states keeps the drawn line at its nominal colour. A translucent
    // line would blend with the white background and miss the script's tolerance of 30 per
    // channel.
    line->mNotFocusedOpacity = line->mFocusedOpacity = 255;
    line->mUnfocusedLineWidth = 3;
    // The keys go to the viewport, so the text item needs focus to receive them. Focus is dropped
    // again afterwards because the JSON reports the unfocused fill, opacity and inactive border
    // colour.
    tool->GetTextBox()->GetTextItem()->setFocus();
    QTest::keyClicks(plot.view.viewport(), QStringLiteral("Peak"));
    tool->GetTextBox()->GetTextItem()->clearFocus();
    const QPointF point(532, 1.75);
    ASSERT_TRUE(annotation->SetAnchorCenterPositionInUnitSpace(point, true, false));
    // The box is placed well away from the anchor. The script needs at least 20 sample points
    // along the line between them, and a line hidden by overlap would leave nothing to measure.
    annotation->SetBoxPosition(QPointF(110, 330));
    QApplication::processEvents();
    ASSERT_FALSE(annotation->mLineHiddenByOverlap);
    ASSERT_TRUE(line->isVisible());

    const QSize size(800, 600);
    // Source and target rectangles are the same size, so one scene unit is one pixel and scene
    // coordinates serve directly as pixel positions. The script's blend for the anchor fill
    // assumes this white background.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    plot.scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    painter.end();
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("text-annotation.png"));
    ASSERT_TRUE(image.save(path));

    ZSmartToolBox *box = annotation->GetMainBox();
    ZSmartToolBox *anchor = annotation->GetAnchorBox();
    // The script adds its own axis offsets to this scene position of the data area's top left
    // corner to find the data point's pixel.
    const QPointF origin = plot.Area()->mapToScene(QPointF(0, 0));
    const QRectF boxRect = box->mapRectToScene(box->rect());
    QColor anchorFill = anchor->mNotFocusedFillColor;
    // The markers are filled in numeric order: four strings take %1 to %4, then each later call
    // takes the lowest marker left, so the order of the calls must follow the numbering.
    const QString info =
        QStringLiteral("{\"origin\":%1,\"x\":%2,\"y\":%3,\"point\":%4,\"anchorSize\":%5,\"box\":[%6,%7,%8,%9],"
                       "\"anchorFill\":[%10,%11,%12,%13],\"border\":[%14,%15,%16],\"line\":[0,0,160]}")
            .arg(PointJson(origin), AxisJson(plot.X()), AxisJson(plot.Y()), PointJson(point))
            .arg(anchor->size().width())
            .arg(boxRect.x()).arg(boxRect.y()).arg(boxRect.width()).arg(boxRect.height())
            .arg(anchorFill.red()).arg(anchorFill.green()).arg(anchorFill.blue()).arg(anchor->mNotFocusedOpacity)
            .arg(box->mInactiveBorderColor.red()).arg(box->mInactiveBorderColor.green())
            .arg(box->mInactiveBorderColor.blue());
    std::cout << "text-annotation.png: " << info.toStdString() << "\n";
    // The prefix has to supply xpix and ypix, which the script calls but does not define. Its
    // limits allow for blended edges: for an anchor size of 12, the matching pixels must span 10
    // to 12 each way and number at least (12 - 2)² - 4 = 96.
    const QString script = QString::fromLatin1(kAxisMapPython) + QStringLiteral(R"(
import sys, json, math
from PIL import Image
info = json.loads(sys.argv[2])
px = Image.open(sys.argv[1]).convert('RGB').load()
problems = []
ox, oy = info['origin']
def close(a, b, t): return all(abs(p - q) <= t for p, q in zip(a, b))
# the anchor: its fill blended over white, a square centred on the data point's pixel
cx = ox + xpix(info['x'], info['point'][0]); cy = oy + ypix(info['y'], info['point'][1])
r, g, b, alpha = info['anchorFill']
fill = tuple(round(c * alpha / 255 + 255 * (1 - alpha / 255)) for c in (r, g, b))
s = info['anchorSize']
# the pixels the square covers fully (its edges are blended by antialiasing)
hits = [(x, y) for x in range(int(cx - 2 * s), int(cx + 2 * s)) for y in range(int(cy - 2 * s), int(cy + 2 * s))
        if close(px[x, y], fill, 6)]
if not hits: problems.append(f'no anchor fill {fill} near {cx},{cy}')
else:
    xs = [h[0] for h in hits]; ys = [h[1] for h in hits]
    mx = (min(xs) + max(xs) + 1) / 2; my = (min(ys) + max(ys) + 1) / 2
    if abs(mx - cx) > 1 or abs(my - cy) > 1: problems.append(f'anchor centred at {mx},{my}, point at {cx},{cy}')
    for extent in (max(xs) - min(xs) + 1, max(ys) - min(ys) + 1):
        if not (s - 2 <= extent <= s): problems.append(f'anchor covers {extent} px, not {s}')
    # the line's round cap may cover a corner pixel or two
    if len(hits) < (s - 2) ** 2 - 4: problems.append(f'anchor square has holes: {len(hits)} pixels')
# the box: its border on all four edges, white inside
bx, by, bw, bh = info['box']
border = tuple(info['border'])
# a 1 px antialiased border spreads over two pixels: dark, not necessarily the full colour
def dark_near(x, y): return any(max(px[x + dx, y + dy]) < 150 and close(px[x + dx, y + dy], border, 150) for dx in (-1, 0, 1) for dy in (-1, 0, 1))
for name, pts in (('top', [(x, by) for x in range(int(bx) + 4, int(bx + bw) - 4, 3)]),
                  ('bottom', [(x, by + bh - 1) for x in range(int(bx) + 4, int(bx + bw) - 4, 3)]),
                  ('left', [(bx, y) for y in range(int(by) + 4, int(by + bh) - 4, 3)]),
                  ('right', [(bx + bw - 1, y) for y in range(int(by) + 4, int(by + bh) - 4, 3)])):
    ok = sum(1 for x, y in pts if dark_near(int(x), int(y)))
    if ok < 0.9 * len(pts): problems.append(f'box {name} border {ok}/{len(pts)}')
# the line: from the box centre towards the anchor centre, it leaves the box and reaches the anchor
# square on their borders; its ink lies on that segment
bcx, bcy = bx + bw / 2, by + bh / 2
def exit_point(rx, ry, rw, rh, fx, fy, tx, ty):
    best = None
    for t in [i / 4000 for i in range(4001)]:
        x = fx + (tx - fx) * t; y = fy + (ty - fy) * t
        if not (rx <= x <= rx + rw and ry <= y <= ry + rh): return (x, y)
    return best
p = exit_point(bx, by, bw, bh, bcx, bcy, cx, cy)
q = exit_point(cx - s / 2, cy - s / 2, s, s, cx, cy, bcx, bcy)
colour = tuple(info['line'])
n = int(math.hypot(q[0] - p[0], q[1] - p[1]))
checked = 0; ink = 0
for i in range(3, n - 3):
    x = p[0] + (q[0] - p[0]) * i / n; y = p[1] + (q[1] - p[1]) * i / n
    checked += 1
    if any(close(px[int(round(x)) + dx, int(round(y)) + dy], colour, 30) for dx in (-1, 0, 1) for dy in (-1, 0, 1)): ink += 1
if checked < 20 or ink < checked: problems.append(f'line ink on {ink}/{checked} points from {p} to {q}')
# and nowhere off it: the line colour more than 2 px from the segment
dx, dy = q[0] - p[0], q[1] - p[1]
L = math.hypot(dx, dy)
for x in range(int(min(p[0], q[0])) - 8, int(max(p[0], q[0])) + 8):
    for y in range(int(min(p[1], q[1])) - 8, int(max(p[1], q[1])) + 8):
        if close(px[x, y], colour, 30):
            t = max(0, min(1, ((x + 0.5 - p[0]) * dx + (y + 0.5 - p[1]) * dy) / (L * L)))
            d = math.hypot(p[0] + t * dx - x - 0.5, p[1] + t * dy - y - 0.5)
            if d > 2.5: problems.append(f'line ink at {x},{y}, {d:.1f} px off the segment'); break
print('\n'.join(problems[:20]) if problems else 'ok')
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {path, info})) << out.toStdString();
    // Trimming removes the newline that print adds. On failure the message carries the script's
    // list, cut to 20 problems.
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << out.toStdString();
}
