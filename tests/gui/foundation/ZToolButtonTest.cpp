/*
 * Checks the size, painting and event handling of ZToolButton, ZMenu and Triangle on real widgets.
 * The pixel tests save grabs as PNG files, pass their paths to a Python script and judge the
 * integers it prints, so the order of paths and printed fields must agree on the C++ and Python
 * sides. The menu tests compare global screen positions instead, and the modal one is closed by a
 * timer that has to be armed beforehand. Whether a ZViewSceneTransformer exists decides how the
 * button opens its menu, so that test presses once without one and once with one.
 */
#include "gui/foundation/ZMenu.h"
#include "gui/foundation/ZToolButton.h"
#include "gui/foundation/ZViewSceneTransformer.h"

#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"
#include "gui/foundation/PngReader.h"
#include "support/TestPaths.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int count = 0;
    // Returning false lets the event travel on to the widget, so counting a paint never suppresses
    // it.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Converting to ARGB32 gives the pictures one pixel format with an alpha channel, whatever format
// grab() chose. The path is returned so that the caller can hand it to a script as an argument.
QString SaveGrab(QWidget &widget, const QString &name) {
    const QString path = PrismTest::ScreenshotPath(name);
    widget.grab().toImage().convertToFormat(QImage::Format_ARGB32).save(path);
    return path;
}

}  // namespace

TEST(ZToolButton, VerticalButtonHintsTransposedAndPaintsRotated) {
    ZToolButton horizontal;
    horizontal.setText(QStringLiteral("Scan"));
    horizontal.resize(80, 20);
    ZToolButton vertical;
    vertical.setText(QStringLiteral("Scan"));
    vertical.SetOrientation(Qt::Vertical);
    vertical.resize(20, 80);
    EXPECT_EQ(vertical.sizeHint(), horizontal.sizeHint().transposed());
    // The style option stays in unturned coordinates: a widget 20 wide and 80 high reports a
    // rectangle 80 wide and 20 high. The style can thus lay the button out as a horizontal one,
    // and the turn is applied to the painting.
    EXPECT_EQ(vertical.GetStytleOption().rect, QRect(0, 0, 80, 20));
    EXPECT_FALSE(horizontal.GetStytleOption().features & QStyleOptionToolButton::HasMenu);

    const QString flat = SaveGrab(horizontal, QStringLiteral("ztoolbutton-horizontal.png"));
    const QString turned = SaveGrab(vertical, QStringLiteral("ztoolbutton-vertical.png"));
    // The vertical picture is the horizontal one turned a quarter anticlockwise: the bevel pixel for
    // pixel (one pixel aside along the turned axis), the text ink inside the turned rectangle of the
    // horizontal text (glyphs rasterise a little differently when turned).
    const QString script = PythonPngReader() + QStringLiteral(R"(
import sys
h = read_png(sys.argv[1]).astype(int); v = read_png(sys.argv[2]).astype(int)
assert h.shape[:2] == (20, 80) and v.shape[:2] == (80, 20), (h.shape, v.shape)
def ink(img):
    return np.abs(img[:, :, :3] - img[img.shape[0] // 2, 1, :3]).sum(axis=2) > 300
hi, vi = ink(h), ink(v)
turned = np.rot90(h)
frame = np.zeros(v.shape[:2], bool); frame[:2, :] = frame[-2:, :] = frame[:, :2] = frame[:, -2:] = True
bevel = min(np.abs(np.roll(turned, s, axis=0) - v)[frame & ~np.roll(np.rot90(hi), s, axis=0)].max() for s in (-1, 0, 1))
ys, xs = np.nonzero(np.rot90(hi))
vy, vx = np.nonzero(vi)
out = [bevel, len(vy)]
out += [abs(vy.min() - ys.min()), abs(vy.max() - ys.max()), abs(vx.min() - xs.min()), abs(vx.max() - xs.max())]
print(' '.join(str(int(x)) for x in out))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {flat, turned})) << out.constData();
    // Field 0 is the bevel difference, field 1 the number of ink pixels in the vertical picture,
    // and fields 2 to 5 the distances of the top, bottom, left and right ink edges. Ink is a pixel
    // whose three colour channels differ by more than 300 in total from the background sampled in
    // column 1 of the middle row.
    const QList<QByteArray> fields = out.trimmed().split(' ');
    ASSERT_EQ(fields.size(), 6) << out.constData();
    EXPECT_LE(fields[0].toInt(), 2) << "largest difference of the bevel from the turned picture";
    EXPECT_GT(fields[1].toInt(), 20) << "text pixels";
    for (int i = 2; i < 6; ++i)
        EXPECT_LE(fields[i].toInt(), 2) << "edge " << i - 2 << " of the text ink against the turned rectangle";
}

TEST(ZToolButton, AlphaBlendsBetweenOpaqueAndInvisibleAndRepaintsOnEveryWrite) {
    ZToolButton button;
    button.setText(QStringLiteral("Alpha"));
    button.resize(80, 24);
    QStringList paths;
    // The order matters, because the script unpacks the paths as full, none and half. Formatting
    // the value into the name keeps the three pictures in separate files, ending in 1, 0 and 0.5.
    for (double alpha : {1.0, 0.0, 0.5}) {
        button.setProperty("Alpha", alpha);
        EXPECT_DOUBLE_EQ(button.property("Alpha").toDouble(), alpha);
        paths << SaveGrab(button, QStringLiteral("ztoolbutton-alpha-%1.png").arg(alpha));
    }
    // The half picture must be the mean of the other two: a channel of 200 when opaque and 100
    // when invisible has to come out near 150. The script cuts the largest difference to an
    // integer, so anything below 3 still prints as 2 and passes. The second number guards the
    // first, since three identical pictures would blend perfectly as well.
    const QString script = PythonPngReader() + QStringLiteral(R"(
import sys
full, none, half = (read_png(p).astype(float) for p in sys.argv[1:4])
blend = full * 0.5 + none * 0.5
print(int(np.abs(blend - half).max()), int(np.abs(full - none).max()))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, paths)) << out.constData();
    const QList<QByteArray> fields = out.trimmed().split(' ');
    ASSERT_EQ(fields.size(), 2);
    EXPECT_LE(fields[0].toInt(), 2);
    EXPECT_GT(fields[1].toInt(), 50) << "the opaque and invisible pictures must differ";

    // A hidden widget gets no paint events, so the button is shown first. Pending events are then
    // processed before the counter is installed, which keeps the initial paint out of the count.
    button.show();
    QApplication::processEvents();
    PaintCounter counter;
    button.installEventFilter(&counter);
    // The loop above left the value at 0.5, so each write here is a real change.
    for (double alpha : {0.9, 0.6, 0.3}) {
        const int before = counter.count;
        button.setProperty("Alpha", alpha);
        // A paint requested through update() arrives by way of the event loop, so the count is
        // polled while events are processed. Comparing with the count taken just before the write
        // ties the paint to this value.
        EXPECT_TRUE(ProcessEventsUntil([&] { return counter.count > before; })) << alpha;
    }
}

TEST(ZToolButton, MenuPartPressPopsTheMenuThroughTheTransformer) {
    QGraphicsScene scene(0, 0, 800, 600);
    QGraphicsView view(&scene);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.setGeometry(50, 60, 700, 500);
    // The button has no parent, as a widget must to be embedded in a scene. The proxy made by
    // addWidget() takes ownership of it, so it is not deleted here.
    auto *button = new ZToolButton;
    button->setText(QStringLiteral("Menu"));
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    button->setMenu(&menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    button->resize(90, 30);
    scene.addWidget(button)->setPos(200, 100);
    view.show();

    QStyleOptionToolButton option = button->GetStytleOption();
    // The style splits off a separate menu part because the popup mode is MenuButtonPopup. A press
    // at its centre therefore asks for the menu and not for the button's action.
    const QRect menuPart = button->style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, button);
    ASSERT_TRUE(menuPart.isValid());
    // The press goes straight to the button, bypassing the view and the scene. sendEvent() is
    // synchronous, so this returns only after the menu opened by the press has closed.
    auto press = [&](QPoint at) {
        QMouseEvent event(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    };
    QPoint popped(-1, -1);
    bool sunkenWhileOpen = false;
    // Must be called before press(): the menu runs its own event loop inside the press, and only
    // this timer closes it. Position and sunken state are read while the menu is still open, since
    // both belong to that moment.
    auto watch = [&] {
        QTimer::singleShot(50, &menu, [&] {
            popped = menu.pos();
            sunkenWhileOpen = button->GetStytleOption().state & QStyle::State_Sunken;
            menu.close();
        });
    };
    {
        // No transformer: the tool button's own handling, which pops the menu as Qt places it.
        ASSERT_EQ(ZViewSceneTransformer::Instance(), nullptr);
        watch();
        press(menuPart.center());
        EXPECT_NE(popped, QPoint(-1, -1));
    }
    ZViewSceneTransformer transformer(&view);
    // Resetting the position keeps the value from the first press from passing for the second.
    popped = QPoint(-1, -1);
    watch();
    press(menuPart.center());
    // With a height of 30 the point is (0, 29), the lowest pixel at the left edge. The transformer
    // reports positions in embedded widgets one pixel lower, so the menu starts directly under the
    // button.
    EXPECT_EQ(popped, transformer.GetGlobalPosition(button, QPoint(0, button->height() - 1)));
    EXPECT_TRUE(sunkenWhileOpen);
}

TEST(ZMenu, PointerTriangleSitsBetweenTheMenuAndItsButton) {
    QWidget window;
    window.setGeometry(100, 100, 200, 30);
    auto *button = new QWidget(&window);
    button->setGeometry(0, 0, 200, 30);
    window.show();
    // The expected triangles are absolute screen coordinates, so they hold only if the window sits
    // exactly where it was put.
    ASSERT_EQ(button->mapToGlobal(QPoint(0, 0)), QPoint(100, 100));

    ZMenu menu(button);
    menu.SetShowPointer(true);
    menu.addAction(QStringLiteral("First"));
    menu.addAction(QStringLiteral("Second"));
    struct Case {
        const char *name;
        QPoint at;
        bool visible, down;
        QRect triangle;
    };
    const QSize size = menu.sizeHint();
    // A menu starting left of the button moves the triangle to the button's right end: columns 264
    // to 278, where the button spans 100 to 299. The menu above ends at row 89, and its triangle
    // begins on that row and runs down to 98. A menu that overlaps the button leaves no gap, so no
    // triangle is shown.
    const Case cases[] = {
        // 100 + 199 / 10, truncated; 8 above the menu's top to 1 below it.
        {"below, right of the left edge", QPoint(100, 140), true, false, QRect(QPoint(119, 132), QPoint(133, 141))},
        {"below, left of the left edge", QPoint(60, 140), true, false, QRect(QPoint(264, 132), QPoint(278, 141))},
        {"above", QPoint(150, 90 - size.height()), true, true,
         QRect(QPoint(119, 90 - size.height() + size.height() - 1), QSize(15, 10))},
        {"overlapping", QPoint(150, 110), false, false, QRect()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        menu.popup(c.at);
        QApplication::processEvents();
        // Qt shifts a popup that would leave the screen. The triangle numbers mean nothing then,
        // so the test stops here.
        ASSERT_EQ(menu.geometry().topLeft(), c.at);
        EXPECT_EQ(menu.GetTriangle()->isVisible(), c.visible);
        if (c.visible) {
            EXPECT_EQ(menu.GetTriangle()->geometry(), c.triangle);
            EXPECT_EQ(menu.GetTriangle()->IsPointingDown(), c.down);
        }
        menu.hide();
        EXPECT_FALSE(menu.GetTriangle()->isVisible());
    }
    EXPECT_TRUE(menu.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(menu.testAttribute(Qt::WA_TranslucentBackground));
}

TEST(ZMenu, TrianglePaintsInsideItsCorners) {
    for (bool down : {false, true}) {
        SCOPED_TRACE(down ? "down" : "up");
        Triangle triangle(nullptr);
        triangle.SetPointingDown(down);
        // Fifteen by ten pixels make 14 the last column and 9 the last row, the w and h used by
        // the script.
        triangle.resize(15, 10);
        const QString path = PrismTest::ScreenshotPath(down ? QStringLiteral("ztriangle-down.png") : QStringLiteral("ztriangle-up.png"));
        triangle.grab().toImage().convertToFormat(QImage::Format_ARGB32).save(path);
        // Corners (0, base), (w / 2, tip), (w, base) with w = 14, h = 9; the base lines also carry the colour.
        const QString script = PythonPngReader() + QStringLiteral(R"(
import sys
img = read_png(sys.argv[1]); down = sys.argv[2] == '1'
w, h = 14, 9
base, tip = (0, h) if down else (h, 0)
corners = np.array([(0, base), (w // 2, tip), (w, base)], dtype=float)
def inside(x, y, slack=0.75):
    s = []
    for i in range(3):
        (x1, y1), (x2, y2) = corners[i], corners[(i + 1) % 3]
        edge = np.hypot(x2 - x1, y2 - y1)
        s.append(((x2 - x1) * (y - y1) - (y2 - y1) * (x - x1)) / edge)
    return all(v >= -slack for v in s) or all(v <= slack for v in s)
blue = np.all(img == [0x00, 0x55, 0x96, 255], axis=2)
ys, xs = np.nonzero(blue)
outside = sum(1 for x, y in zip(xs, ys) if not inside(x, y))
centre = blue[(base + tip) // 2 + (1 if not down else -1), w // 2]
print(len(xs), outside, int(centre))
)");
        QByteArray out;
        ASSERT_TRUE(RunPython(script, &out, {path, down ? QStringLiteral("1") : QStringLiteral("0")})) << out.constData();
        // Only fully opaque pixels of the exact colour count as filled, so blended edge pixels are
        // ignored. The inside test accepts either sign because the corners run the opposite way
        // round when the triangle is flipped. The centre is probed one row towards the base, in
        // row 5 pointing up and row 3 pointing down, where the shape is wider.
        const QList<QByteArray> fields = out.trimmed().split(' ');
        ASSERT_EQ(fields.size(), 3);
        EXPECT_GT(fields[0].toInt(), 30) << "filled pixels";
        EXPECT_EQ(fields[1].toInt(), 0) << "pixels outside the triangle";
        EXPECT_EQ(fields[2].toInt(), 1) << "the middle is filled";
    }
}

TEST(ZMenu, FilterSwallowsClicksOutsideActionsAndDoubleClicks) {
    QMenu menu;
    QAction *action = menu.addAction(QStringLiteral("Action"));
    menu.popup(QPoint(10, 10));
    QApplication::processEvents();
    const QPoint onAction = menu.actionGeometry(action).center();
    // A popup sees presses beside it too.
    const QPoint outside(menu.width() + 5, 5);
    // The point lies five pixels right of the menu, where there is no action. The expected results
    // for presses and releases rest on that.
    ASSERT_EQ(menu.actionAt(outside), nullptr);
    ZMenu filter;
    QWidget other;
    struct Case {
        const char *name;
        QObject *target;
        QEvent::Type type;
        QPoint at;
        bool swallowed;
    };
    // A filter result of true stops the event. Double clicks are swallowed even on another widget,
    // while presses and releases are swallowed only when the target is a menu with no action at
    // that point. Calling eventFilter() directly, without installing it, makes the return value
    // the whole verdict.
    const Case cases[] = {
        {"press on an action", &menu, QEvent::MouseButtonPress, onAction, false},
        {"press outside the actions", &menu, QEvent::MouseButtonPress, outside, true},
        {"release outside the actions", &menu, QEvent::MouseButtonRelease, outside, true},
        {"release on an action", &menu, QEvent::MouseButtonRelease, onAction, false},
        {"double click on an action", &menu, QEvent::MouseButtonDblClick, onAction, true},
        {"double click on another widget", &other, QEvent::MouseButtonDblClick, QPoint(), true},
        {"press on another widget", &other, QEvent::MouseButtonPress, QPoint(), false},
        {"move", &menu, QEvent::MouseMove, outside, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMouseEvent event(c.type, c.at, c.at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        EXPECT_EQ(filter.eventFilter(c.target, &event), c.swallowed);
    }
    menu.hide();
}
