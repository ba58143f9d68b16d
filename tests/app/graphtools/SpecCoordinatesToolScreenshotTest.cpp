// The coordinates tool drawn on the Analyze Light page's graph: placed at a wavelength, focused,
// rendered to build/test/screenshots/coordinates_tool.png, and checked by Python against the
// point's pixel as it maps the axes' ranges and rulers.
#include "app/graphtools/CoordinatesToolFixture.h"

#include "gui/graphtools/ZAttachableAnnotation.h"

#include "gui/graphtools/AnnotationTestSupport.h"
#include "support/TestPaths.h"

#include <QImage>
#include <QPainter>

using namespace CoordinatesToolTesting;

namespace {

// Draws one focused tool over a hidden curve, saves the scene as an image and hands it to a Python
// script with a JSON description of the geometry. The C++ side supplies only the axes, the data
// point and the rectangles. The script works out for itself where the point should fall and prints
// "ok" or a list of problems. The tool must be attached, positioned and focused before rendering,
// because the picture is taken once.
class SpecCoordinatesToolScreenshot : public CoordinatesToolFixture {};

// Writes x, y, width and height in the order the script's inside() unpacks them. Seventeen
// significant digits let a double survive the trip through text unchanged.
QString RectJson(const QRectF &r) {
    return QStringLiteral("[%1,%2,%3,%4]")
        .arg(r.x(), 0, 'g', 17)
        .arg(r.y(), 0, 'g', 17)
        .arg(r.width(), 0, 'g', 17)
        .arg(r.height(), 0, 'g', 17);
}

} // namespace

TEST_F(SpecCoordinatesToolScreenshot, CursorBoxOnThePointWithGuideLines) {
    ZTwoDimensionDataRender *curve = MakeGraph(0, 3, {420, 515, 640, 777, 905}, {0.8, 2.6, 1.9, 3.1, 1.2});
    ASSERT_NE(curve, nullptr);
    // With these ranges 640 lies about 45% along x and 1.9 about 47% up y, so guide lines run on
    // both sides of the point.
    ASSERT_TRUE(mGraph->GetXAxis()->SetUnitMinimumAndMaximumValues(350, 1000));
    ASSERT_TRUE(mGraph->GetYAxis()->SetUnitMinimumAndMaximumValues(-0.1, 4.2));
    // The script searches for this exact colour, (200, 0, 160), so both places must change
    // together.
    curve->SetBaseColor(QColor(200, 0, 160));
    CountingTool *tool = MakeTool(0, true);
    // 650 is not a sample: 640 is 10 away and 777 is 127 away, so the tool must take index 2, the
    // point (640, 1.9).
    ASSERT_TRUE(tool->SetWavelength(ExperimentUID(), mRun.GetDataSetID(), false, QString(), 650));
    ASSERT_EQ(tool->GetDataIndex(), 2);
    curve->SetShowRenderer(false);  // only the tool is drawn in the curve's colour
    tool->GetAnnotation()->SetAnchorPosition(QPointF(80, 60));
    tool->GetAnnotation()->SetArrowColors(QColor(0, 150, 0), QColor(0, 150, 0));  // the line apart from the box
    tool->UpdateMoveControlPosition();
    tool->GetCursorBox()->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(tool->AreHairLinesVisible());

    QImage image(800, 500, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Source and target rectangles are equal, so one scene unit is one image pixel and scene
    // coordinates can index the image directly.
    mScene->render(&painter, QRectF(0, 0, 800, 500), QRectF(0, 0, 800, 500));
    painter.end();
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("coordinates_tool.png"));
    ASSERT_TRUE(image.save(path));

    // Axis pixels count from the plot area's corner, so the script adds this scene offset to them.
    const QPointF origin = Area()->mapToScene(QPointF(0, 0));
    ZSmartToolBox *readout = tool->GetReadoutBox();
    // Each arg call fills the lowest-numbered markers left, so the calls must stay in this order:
    // %1 to %4, then the box width as %5, then the two rectangles.
    const QString info = QStringLiteral("{\"origin\":%1,\"x\":%2,\"y\":%3,\"point\":%4,\"size\":%5,\"label\":%6,\"area\":%7}")
                             .arg(PointJson(origin), AxisJson(mGraph->GetXAxis()), AxisJson(mGraph->GetYAxis()),
                                  PointJson(QPointF(640, 1.9)))
                             .arg(tool->GetCursorBox()->size().width())
                             .arg(RectJson(readout->mapRectToScene(readout->rect())),
                                  RectJson(Area()->mapRectToScene(Area()->rect())));
    QByteArray out;
    // Border pixels from 100 to 110 give a centre of (100 + 110 + 1) / 2 = 105.5, which may be 1
    // px off. Guide lines need 30 to 80% grey samples, so both a missing and a solid line fail.
    ASSERT_TRUE(RunPython(QString::fromLatin1(kAxisMapPython) + QStringLiteral(R"(
import sys, json
from PIL import Image
info = json.loads(sys.argv[2])
px = Image.open(sys.argv[1]).convert('RGB').load()
problems = []
def close(a, b, t): return all(abs(p - q) <= t for p, q in zip(a, b))
ox, oy = info['origin']
cx = ox + xpix(info['x'], info['point'][0]); cy = oy + ypix(info['y'], info['point'][1])
s = info['size']
ax, ay, aw, ah = info['area']
def inside(x, y, r, m): return r[0] - m <= x <= r[0] + r[2] + m and r[1] - m <= y <= r[1] + r[3] + m
# the cursor box: its border in the curve's colour, centred on the point's pixel
hits = [(x, y) for x in range(int(cx - s), int(cx + s) + 1) for y in range(int(cy - s), int(cy + s) + 1)
        if not inside(x, y, info['label'], 2) and close(px[x, y], (200, 0, 160), 40)]
if not hits: problems.append(f'no cursor box near {cx},{cy}')
else:
    xs = [h[0] for h in hits]; ys = [h[1] for h in hits]
    mx = (min(xs) + max(xs) + 1) / 2; my = (min(ys) + max(ys) + 1) / 2
    if abs(mx - cx) > 1 or abs(my - cy) > 1: problems.append(f'box centred at {mx},{my}, point at {cx},{cy}')
    if max(xs) - min(xs) + 1 > s + 4: problems.append(f'box {max(xs) - min(xs) + 1} px wide for {s}')
# dashed light grey guide lines through the centre, away from the box and the read-out
gray = (192, 192, 192)
def dashes(points):
    hits = [close(px[x, y], gray, 12) or close(px[x + dx, y + dy], gray, 12) for x, y, dx, dy in points]
    return sum(hits), len(hits)
vertical = [(int(cx), y, -1, 0) for y in range(int(ay) + 3, int(ay + ah) - 3)
            if abs(y - cy) > s and not inside(cx, y, info['label'], 40)]
horizontal = [(x, int(cy), 0, -1) for x in range(int(ax) + 3, int(ax + aw) - 3)
              if abs(x - cx) > s and not inside(x, cy, info['label'], 40)]
for name, pts in (('vertical', vertical), ('horizontal', horizontal)):
    hit, n = dashes(pts)
    if n < 100 or not (0.3 * n <= hit <= 0.8 * n): problems.append(f'{name} guide line: {hit}/{n} grey pixels')
off = sum(1 for x, y, dx, dy in vertical if close(px[x + 6, y], gray, 12))
if off > 0.1 * len(vertical): problems.append(f'grey beside the vertical line: {off}')
print('ok' if not problems else '; '.join(problems))
)"),
                          &out, {path, info}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << info.toStdString();
    delete tool;
}
