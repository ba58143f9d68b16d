/*
 * Paints two plain boxes, a fancy box, a clipped line and an icon into one image, saves it as a
 * PNG and lets a Python script judge the pixels. The scene, its container and the image share one
 * origin and scale, so item geometry doubles as pixel coordinates. The test passes that geometry
 * to the script as text; the expected colours and opacities are constants in the script and have
 * to follow the defaults of the tool classes.
 */
#include "gui/graphtools/ZBoxControlPointWidget.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"
#include "gui/graphtools/ZVisualControlElement.h"

#include "gui/graphtools/GraphToolTestSupport.h"
#include "gui/foundation/PngReader.h"

#include "base/PythonRunner.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The script splits this on commas into four numbers. A bare point travels as a rectangle too; its
// size part is not used.
QString RectText(const QRectF &r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The fill is predicted by blending 192 over white: 255 + (192 - 255) * 80 / 255 = 235.2 for the
// focused box and 247.6 at alpha 30, with 2 levels allowed. Borders are sampled at 0.3 and 0.7 of
// an edge because handles sit at 0, 0.5 and 1. near() searches one pixel around its target unless
// told otherwise, so an edge painted one pixel off still passes.
const char *kCheckScript = R"(
import sys, math
img = read_png(sys.argv[1])
H, W = img.shape[0], img.shape[1]
def rect(t): return [float(v) for v in t.split(',')]
focused, unfocused, fancy, clip, icon = (rect(a) for a in sys.argv[2:7])
line_from, line_to = rect(sys.argv[7]), rect(sys.argv[8])
problems = []
def px(x, y):
    x, y = int(round(x)), int(round(y))
    return [int(v) for v in img[y, x, :3]]
def near(x, y, test, reach=1):
    return any(test(px(x + dx, y + dy)) for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1))
def blend(colour, alpha):
    return 255 + (colour - 255) * alpha / 255.0

# Fill blended over white, away from borders and handles.
for (x, y, w, h), alpha in ((focused, 80), (unfocused, 30)):
    expect = blend(192, alpha)
    for fx, fy in ((0.3, 0.3), (0.7, 0.7), (0.3, 0.7)):
        p = px(x + fx * w, y + fy * h)
        if any(abs(c - expect) > 2 for c in p):
            problems.append(f'fill at {x + fx * w},{y + fy * h}: {p}, expected {expect:.1f}')

# Border pixels on the edges, sampled between the handles.
for (x, y, w, h), dark in ((focused, 60), (unfocused, 215)):
    for ex, ey in ((x + w * 0.3, y), (x + w * 0.7, y + h), (x, y + h * 0.3), (x + w, y + h * 0.7)):
        if not near(ex, ey, lambda p: max(p) < dark):
            problems.append(f'no border near {ex},{ey}: {px(ex, ey)}')

# Fancy box: only the corner quarters of each edge.
x, y, w, h = fancy
for ex, ey in ((x + w / 8, y), (x + w - w / 8, y + h), (x, y + h / 8), (x + w, y + h - h / 8)):
    if not near(ex, ey, lambda p: max(p) < 60):
        problems.append(f'fancy box: no corner segment near {ex},{ey}')
for ex, ey in ((x + w / 2, y), (x + w / 2, y + h), (x, y + h / 2), (x + w, y + h / 2)):
    if near(ex, ey, lambda p: max(p) < 200):
        problems.append(f'fancy box: edge middle drawn near {ex},{ey}')

# The line, clipped at its parent's left edge.
cx, cy, cw, ch = clip
ax, ay = cx + line_from[0], cy + line_from[1]
bx, by = cx + line_to[0], cy + line_to[1]
for t in (0.1, 0.5, 0.9):
    lx, ly = ax + (bx - ax) * t, ay + (by - ay) * t
    if not near(lx, ly, lambda p: max(p) < 60):
        problems.append(f'line missing at {lx},{ly}')
if near(cx - 10, ay, lambda p: max(p) < 250, 2):
    problems.append('line drawn outside its parent')

# Handle discs centred on the corners and edge middles of the focused box.
x, y, w, h = focused
for hx, hy in ((x, y), (x + w / 2, y), (x + w, y), (x, y + h / 2), (x + w, y + h / 2), (x, y + h),
               (x + w / 2, y + h), (x + w, y + h)):
    disc = lambda p: p[2] >= 250 and 215 <= p[0] <= 250
    if not near(hx, hy, disc):
        problems.append(f'no handle disc at {hx},{hy}: {px(hx, hy)}')
    if near(hx + 9, hy - 9, disc, 0) and near(hx - 9, hy + 9, disc, 0):
        problems.append(f'handle disc at {hx},{hy} too large')

# The icon's plate outline "#0066B0" on its ellipse (8, 8, w - 16, h - 16).
ix, iy, iw, ih = icon
ex, ey, rx, ry = ix + iw / 2, iy + ih / 2, (iw - 16) / 2, (ih - 16) / 2
for k in range(12):
    a = k * math.pi / 6
    qx, qy = ex + rx * math.cos(a), ey + ry * math.sin(a)
    if not near(qx, qy, lambda p: p[2] > 120 and p[2] > p[0] + 60 and p[1] < p[2]):
        problems.append(f'no plate outline at {qx:.1f},{qy:.1f}: {px(qx, qy)}')
print('\n'.join(problems) if problems else 'ok')
)";

} // namespace

TEST(GraphToolPrimitivesScreenshot, BoxesLineIconAndHandles) {
    ToolScene scene;
    scene.scene.setBackgroundBrush(Qt::white);

    auto *focused = new ZSmartToolBox(scene.container, false, nullptr);
    focused->setGeometry(QRectF(40, 40, 120, 60));
    // The script expects alpha 80 and a dark border for this box; the next one stays unfocused and
    // is held to alpha 30 and a lighter border.
    focused->mFocused = true;
    focused->mAllowResizing = true;
    focused->SetBoxSize(120, 60);
    focused->SetShowControlPoints(true);

    auto *unfocused = new ZSmartToolBox(scene.container, false, nullptr);
    unfocused->setGeometry(QRectF(230, 40, 120, 60));
    unfocused->SetBoxSize(120, 60);

    auto *fancy = new ZSmartToolBox(scene.container, false, nullptr);
    fancy->setGeometry(QRectF(40, 160, 120, 80));
    fancy->mFocused = true;
    fancy->mFancySelectionBox = true;
    // The script tests just the edges of this box: dark at 120 / 8 = 15 pixels from a corner,
    // light in the middle, 60 pixels along.
    fancy->SetTransparent(true);
    fancy->SetBoxSize(120, 80);

    auto *clip = new QGraphicsWidget(scene.container);
    clip->setGeometry(QRectF(200, 150, 180, 120));
    auto *line = new ZSmartToolLine(clip, nullptr);
    line->mFocused = true;
    line->mAnchorPoint = QPointF(-60, 40);
    line->mBoxPoint = QPointF(150, 40);
    line->mLineStyle = Qt::DotLine;  // not used: no override
    // Computes the drawn ends from the two points set directly above, so it has to come after
    // them.
    line->UpdateLinePoints();
    ASSERT_NEAR(line->GetDrawStart().x(), 0, 1e-4);
    ASSERT_NEAR(line->GetDrawStart().y(), 40, 1e-4);

    auto *icon = new ZVisualControlElement(DeleteIconPath(), scene.container);
    icon->setPos(300, 220);

    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own block so that painting has ended before the image is saved.
        QPainter painter(&image);
        scene.scene.render(&painter, QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300));
    }
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("graph-tool-primitives.png"));
    ASSERT_TRUE(image.save(path));

    QByteArray out;
    // Arguments go by position: the image, five rectangles, then the two drawn ends of the line in
    // its parent's coordinates, to which the script adds the parent's origin.
    ASSERT_TRUE(RunPython(PythonPngReader() + QString::fromUtf8(kCheckScript), &out,
                          {path, RectText(focused->geometry()), RectText(unfocused->geometry()),
                           RectText(fancy->geometry()), RectText(clip->geometry()),
                           RectText(QRectF(icon->pos(), icon->size())),
                           RectText(QRectF(line->GetDrawStart(), QSizeF())),
                           RectText(QRectF(line->GetDrawEnd(), QSizeF()))}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << out.constData();
}
