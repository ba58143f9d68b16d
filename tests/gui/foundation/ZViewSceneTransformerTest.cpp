/*
 * Checks how ZViewSceneTransformer maps points and rectangles of widgets and graphics items to
 * global screen positions, and where it opens menus. ViewFixture supplies a shown view whose scene
 * origin starts at the viewport's corner, so small cases can be worked out by hand. Random cases
 * are first run through the transformer, then written as JSON and recomputed by a numpy script,
 * and the two result lists are matched by index. The current instance is a static shared by the
 * tests, so each transformer lives in a scope that ends before the next test.
 */
#include "gui/foundation/ZViewSceneTransformer.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

// A shown view over a scene with its origin at the viewport's top-left corner.
struct ViewFixture {
    // The view is smaller than the scene, so it can scroll, and the order counts: the scroll
    // ranges are only meaningful once the scene and the geometry are set. Hiding the scroll bars
    // keeps them from taking space in the viewport, yet their values still move the view.
    ViewFixture() {
        scene.setSceneRect(0, 0, 2000, 2000);
        view.setScene(&scene);
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setGeometry(40, 30, 600, 500);
        view.show();
        // A view starts centred on its scene; bring the scene's origin to the top-left corner.
        view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->minimum());
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->minimum());
    }
    // A top-level container with a child at (10, 20), embedded by a proxy.
    QWidget *Embed(QGraphicsItem *parent, QPointF position, bool ignoreTransformations) {
        // The container has no parent because only a top-level widget can be embedded. The proxy
        // then owns it, and the scene owns the proxy.
        auto *container = new QWidget;
        container->resize(120, 80);
        auto *child = new QWidget(container);
        child->setGeometry(10, 20, 50, 30);
        // Without a parent item the scene creates the proxy itself. With one, the new proxy joins
        // the parent's scene, and the widget is set on it afterwards.
        QGraphicsProxyWidget *proxy = parent ? new QGraphicsProxyWidget(parent) : scene.addWidget(container);
        if (parent)
            proxy->setWidget(container);
        proxy->setPos(position);
        proxy->setFlag(QGraphicsItem::ItemIgnoresTransformations, ignoreTransformations);
        // Handing back the child and not the container makes callers cover the offset (10, 20)
        // inside the embedded window as well.
        return child;
    }
    // Declared before the view so that it is destroyed after it, and the view never outlives its
    // scene.
    QGraphicsScene scene;
    QGraphicsView view;
};

}  // namespace

TEST(ZViewSceneTransformer, InstanceFollowsTheLastMadeAndClearsWhenItDies) {
    EXPECT_EQ(ZViewSceneTransformer::Instance(), nullptr);
    ViewFixture f;
    {
        ZViewSceneTransformer first(&f.view);
        EXPECT_EQ(ZViewSceneTransformer::Instance(), &first);
        {
            ZViewSceneTransformer second(&f.view);
            EXPECT_EQ(ZViewSceneTransformer::Instance(), &second);
        }
        // The current one died: both statics are cleared, the older one is not restored.
        EXPECT_EQ(ZViewSceneTransformer::Instance(), nullptr);
        // Makes the older transformer current again by hand. "other" then takes over on
        // construction and hands back through the second call. When the block ends it dies first,
        // while not current, and then "first" dies as the current one, which must leave Instance()
        // null.
        ZViewSceneTransformer::ChangeInstance(&f.view, &first);
        ZViewSceneTransformer other(&f.view);
        ZViewSceneTransformer::ChangeInstance(&f.view, &first);
    }
    EXPECT_EQ(ZViewSceneTransformer::Instance(), nullptr);
}

TEST(ZViewSceneTransformer, WithoutAViewEveryOperationGivesItsEmptyResult) {
    ViewFixture f;
    QWidget *embedded = f.Embed(nullptr, {100, 50}, false);
    auto *item = f.scene.addRect(0, 0, 10, 10);
    QMenu menu;
    // Run for both ways of losing the view. The menu calls have to return false without opening
    // anything: no timer is armed here, so an opened modal menu would block the test.
    auto check = [&](ZViewSceneTransformer &t) {
        EXPECT_EQ(t.GetGlobalPosition(embedded, QPoint(1, 1)), QPoint());
        EXPECT_EQ(t.GetGlobalPosition(item, QPointF(1, 1)), QPoint());
        EXPECT_EQ(t.TransformRectTo(embedded, QRect(0, 0, 5, 5), ZViewSceneTransformer::ToGlobal), QRectF());
        EXPECT_EQ(t.TransformRectTo(item, QRectF(0, 0, 5, 5), ZViewSceneTransformer::ToGlobal), QRectF());
        EXPECT_TRUE(t.TransformRectToScene(QRect(0, 0, 5, 5)).isEmpty());
        EXPECT_FALSE(t.DisplayMenu(embedded, &menu, QPoint()));
        EXPECT_FALSE(t.DisplayMenu(item, &menu, QPointF()));
    };
    {
        ZViewSceneTransformer t(&f.view);
        MessageCapture capture;
        // Passing no view warns once but still installs the transformer as the current instance,
        // so callers can find an instance that has no view.
        ZViewSceneTransformer::ChangeInstance(nullptr, &t);
        ASSERT_EQ(capture.Messages().size(), 1);
        EXPECT_EQ(capture.Messages()[0].type, QtWarningMsg);
        EXPECT_EQ(capture.Messages()[0].text, QStringLiteral("ZViewSceneTransformer.cpp 364 - View widget not set."));
        EXPECT_EQ(ZViewSceneTransformer::Instance(), &t);
        check(t);
    }
    // A view that dies leaves no dangling pointer behind.
    auto view = std::make_unique<QGraphicsView>(&f.scene);
    // In the second way the view is set properly and then destroyed while the transformer is
    // alive. The scene belongs to the fixture and survives, so the embedded widget and the item
    // are still valid arguments.
    ZViewSceneTransformer t(view.get());
    view.reset();
    check(t);
}

TEST(ZViewSceneTransformer, ExamplesOfWidgetsInAndOutOfTheScene) {
    ViewFixture f;
    ZViewSceneTransformer t(&f.view);
    QWidget window;
    window.setGeometry(300, 200, 100, 100);
    auto *plain = new QWidget(&window);
    plain->setGeometry(5, 5, 20, 20);
    window.show();
    QWidget *embedded = f.Embed(nullptr, {100, 50}, false);
    // The viewport's corner is used and not the view's, because the view's frame lies between the
    // two.
    const QPoint origin = f.view.viewport()->mapToGlobal(QPoint(0, 0));

    struct Case {
        const char *name;
        QPoint actual, expected;
    };
    // The embedded point works out as 100 + 10 = 110 across and 50 + 20 + 1 = 71 down.
    const Case points[] = {
        {"not embedded: its own global position", t.GetGlobalPosition(plain, QPoint(0, 0)), plain->mapToGlobal(QPoint())},
        // The child sits at (10, 20) of its container; the position is taken one pixel lower.
        {"embedded at (100, 50)", t.GetGlobalPosition(embedded, QPoint(0, 0)), origin + QPoint(110, 71)},
    };
    for (const Case &c : points) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
    // A widget rectangle is mapped by its corner pixels, 0 and 9 for a width of 10, so the result
    // is 9 wide. It also lacks the extra pixel that points get: the embedded one starts at row 70,
    // not 71. TransformRectToScene() instead keeps the full width of 10.
    EXPECT_EQ(t.TransformRectTo(plain, QRect(0, 0, 10, 10), ZViewSceneTransformer::ToWindow), QRectF(5, 5, 9, 9));
    EXPECT_EQ(t.TransformRectTo(plain, QRect(0, 0, 10, 10), ZViewSceneTransformer::ToGlobal), QRectF(305, 205, 9, 9));
    EXPECT_EQ(t.TransformRectTo(embedded, QRect(0, 0, 10, 10), ZViewSceneTransformer::ToGlobal),
              QRectF(origin + QPoint(110, 70), QSizeF(9, 9)));
    EXPECT_EQ(t.TransformRectToScene(QRect(0, 0, 10, 10)).boundingRect(), QRectF(0, 0, 10, 10));

    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    // A widget outside the scene is turned down with false and the menu stays closed, so it is up
    // to the caller to show it.
    EXPECT_FALSE(t.DisplayMenu(plain, &menu, QPoint()));
    EXPECT_FALSE(menu.isVisible());
    // The menu runs modally: a timer notes where it popped up and closes it.
    QPoint popped(-1, -1);
    // Armed before DisplayMenu(), which returns only when the menu has closed.
    QTimer::singleShot(50, &menu, [&] {
        popped = menu.pos();
        menu.close();
    });
    EXPECT_TRUE(t.DisplayMenu(embedded, &menu, QPoint(3, 4)));
    // For the child this is 100 + 10 + 3 = 113 and 50 + 20 + 4 + 1 = 75, with the extra pixel
    // downwards.
    EXPECT_EQ(popped, origin + QPoint(113, 75));
    auto *item = f.scene.addRect(0, 0, 10, 10);
    item->setPos(200, 300);
    QTimer::singleShot(50, &menu, [&] {
        popped = menu.pos();
        menu.close();
    });
    EXPECT_TRUE(t.DisplayMenu(item, &menu, QPointF(5, 6)));
    // Items get no extra pixel: 200 + 5 = 205 and 300 + 6 = 306.
    EXPECT_EQ(popped, origin + QPoint(205, 306));
}

// Random views, nestings and proxies against numpy's product of the 3x3 affine matrices.
TEST(ZViewSceneTransformer, RandomViewsAgreeWithNumpy) {
    std::mt19937 random(4517);
    std::uniform_real_distribution<double> scale(0.25, 4.0), position(-60, 160), itemScale(0.5, 2.0);
    std::uniform_int_distribution<int> coin(0, 1), quarter(0, 2), offset(0, 9), depth(0, 2), angle(-45, 45);
    QJsonArray cases;
    // Filled in step with the JSON cases, so entry i of each list belongs to case i.
    std::vector<std::pair<QPoint, QRectF>> actualWidget, actualItem;
    for (int i = 0; i < 100; ++i) {
        ViewFixture f;
        const double s = scale(random);
        const int rotation = 90 * quarter(random);
        // Rotations are 0, 90 or 180 degrees and the scale is the same on both axes.
        f.view.setTransform(QTransform().rotate(rotation).scale(s, s));
        // Centring on (1000, 1000) goes with the 900 added to outermost positions, which places
        // them between 840 and 1060, near the middle of the view.
        f.view.centerOn(1000, 1000);
        ZViewSceneTransformer t(&f.view);

        QJsonArray chain;  // outermost first: x, y, rotation, scale
        QGraphicsItem *parent = nullptr;
        // Builds zero to two nested items. Only the outermost is added to the scene explicitly, as
        // the inner ones join through their parent.
        for (int d = depth(random); d > 0; --d) {
            auto *item = new QGraphicsRectItem(0, 0, 50, 50, parent);
            if (!parent)
                f.scene.addItem(item);
            // C++ leaves the order in which the two arguments are drawn open, so x and y may swap
            // between compilers. The case stays consistent because the JSON below takes the
            // position back from the item.
            item->setPos(position(random) + 900, position(random) + 900);
            item->setRotation(angle(random));
            item->setScale(itemScale(random));
            chain.append(QJsonArray{item->pos().x(), item->pos().y(), item->rotation(), item->scale()});
            parent = item;
        }
        const bool ignore = coin(random) == 1;
        // With a parent the position is relative to it, so the 900 is added only for a proxy
        // placed directly in the scene.
        const QPointF proxyPos(position(random) + (parent ? 0 : 900), position(random) + (parent ? 0 : 900));
        QWidget *widget = f.Embed(parent, proxyPos, ignore);
        const QPoint point(offset(random), offset(random));
        const QRect rect(offset(random), offset(random), 5 + offset(random), 5 + offset(random));
        actualWidget.push_back({t.GetGlobalPosition(widget, point), t.TransformRectTo(widget, rect, ZViewSceneTransformer::ToGlobal)});

        // A plain item at the end of the same chain.
        auto *leaf = new QGraphicsRectItem(0, 0, 20, 20, parent);
        if (!parent)
            f.scene.addItem(leaf);
        leaf->setPos(proxyPos);
        // The leaf has the proxy's position but never ignores transformations, so it follows the
        // plain path in the script whatever "ignore" says.
        actualItem.push_back({t.GetGlobalPosition(leaf, QPointF(point)), t.TransformRectTo(leaf, QRectF(rect), ZViewSceneTransformer::ToGlobal)});

        // The viewport transform includes scrolling and takes scene points to the viewport. The
        // view's own transform is stored as well, because a proxy that ignores transformations has
        // to have it undone.
        const QTransform v = f.view.viewportTransform();
        const QTransform vt = f.view.transform();
        const QPoint origin = f.view.viewport()->mapToGlobal(QPoint(0, 0));
        cases.append(QJsonObject{
            {"viewport", QJsonArray{v.m11(), v.m12(), v.m21(), v.m22(), v.dx(), v.dy()}},
            {"view", QJsonArray{vt.m11(), vt.m12(), vt.m21(), vt.m22(), vt.dx(), vt.dy()}},
            {"origin", QJsonArray{origin.x(), origin.y()}},
            {"chain", chain},
            {"ignore", ignore},
            {"proxy", QJsonArray{proxyPos.x(), proxyPos.y()}},
            {"point", QJsonArray{point.x(), point.y()}},
            {"rect", QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()}},
        });
    }
    QTemporaryFile input;
    ASSERT_TRUE(input.open());
    input.write(QJsonDocument(cases).toJson());
    // The data must leave the buffer before the script, a separate process, opens the file by
    // name.
    input.flush();
    // Widget rectangles use corner pixels and points get one pixel more in y, while items use
    // their full size. In the ignoring case the inverse view matrix cancels the zoom around the
    // proxy's position. With scale 2, proxy (100, 50), no parent and point (3, 4), the offset (13,
    // 25) halves to (6.5, 12.5). The scene point (106.5, 62.5) then doubles to (213, 125), which
    // is twice the proxy position plus the unscaled offset, before scrolling. Viewport coordinates
    // are rounded with floor(x + 0.5), since the view maps to whole pixels.
    const QString script = QStringLiteral(R"(
import json, sys
import numpy as np
def affine(m11, m12, m21, m22, dx, dy):
    # Qt's row-vector convention, written as a column-vector matrix.
    return np.array([[m11, m21, dx], [m12, m22, dy], [0, 0, 1.0]])
def item(x, y, rot, s):
    a = np.radians(rot)
    t = np.array([[1, 0, x], [0, 1, y], [0, 0, 1.0]])
    r = np.array([[np.cos(a), -np.sin(a), 0], [np.sin(a), np.cos(a), 0], [0, 0, 1.0]])
    return t @ r @ np.diag([s, s, 1.0])
def apply(m, pts):
    p = np.vstack([np.array(pts, dtype=float).T, np.ones(len(pts))])
    return (m @ p)[:2].T
def to_view(c, scene_pts):
    return np.floor(apply(affine(*c['viewport']), scene_pts) + 0.5)
out = []
for c in json.load(open(sys.argv[1])):
    chain = np.eye(3)
    for x, y, rot, s in c['chain']:
        chain = chain @ item(x, y, rot, s)
    proxy = np.array([[1, 0, c['proxy'][0]], [0, 1, c['proxy'][1]], [0, 0, 1.0]])
    origin = np.array(c['origin'], dtype=float)
    px, py = c['point']
    rx, ry, rw, rh = c['rect']
    wx, wy = 10, 20  # the child inside its container
    corners = [(wx + rx, wy + ry), (wx + rx + rw - 1, wy + ry), (wx + rx, wy + ry + rh - 1), (wx + rx + rw - 1, wy + ry + rh - 1)]
    if c['ignore']:
        inv = np.linalg.inv(affine(*c['view']))
        local = apply(inv, [(wx + px, wy + py + 1)]) + c['proxy']
        scene = apply(chain, local)
        box = apply(inv, corners)
        lo, hi = box.min(axis=0) + c['proxy'], box.max(axis=0) + c['proxy']
        scene_rect = apply(chain, [lo, (hi[0], lo[1]), (lo[0], hi[1]), hi])
    else:
        m = chain @ proxy
        scene = apply(m, [(wx + px, wy + py + 1)])
        scene_rect = apply(m, corners)
    def rect_of(view_pts):
        lo, hi = view_pts.min(axis=0) + origin, view_pts.max(axis=0) + origin
        return [lo[0], lo[1], hi[0] - lo[0], hi[1] - lo[1]]
    leaf = chain @ proxy
    leaf_corners = [(rx, ry), (rx + rw, ry), (rx, ry + rh), (rx + rw, ry + rh)]
    out.append({
        'widget': list(to_view(c, scene)[0] + origin),
        'widgetRect': rect_of(to_view(c, scene_rect)),
        'item': list(to_view(c, apply(leaf, [(px, py)]))[0] + origin),
        'itemRect': rect_of(to_view(c, apply(leaf, leaf_corners))),
    })
print(json.dumps(out))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {input.fileName()})) << out.constData();
    const QJsonArray expected = QJsonDocument::fromJson(out).array();
    // Output that is not valid JSON parses to an empty array, so this stops the test before the
    // loop compares against missing entries.
    ASSERT_EQ(expected.size(), 100);
    // One pixel of tolerance on each axis allows for rounding that falls differently in Qt and
    // numpy.
    auto near = [](QPointF a, const QJsonArray &b) { return std::abs(a.x() - b[0].toDouble()) <= 1 && std::abs(a.y() - b[1].toDouble()) <= 1; };
    auto nearRect = [&](QRectF a, const QJsonArray &b) {
        // Passing the whole array works because near() reads only its first two entries, x and y.
        // Width and height follow as entries 2 and 3.
        return near(a.topLeft(), b) && std::abs(a.width() - b[2].toDouble()) <= 1 && std::abs(a.height() - b[3].toDouble()) <= 1;
    };
    for (int i = 0; i < 100; ++i) {
        const QJsonObject e = expected[i].toObject();
        // The trace carries the full input of the case, so a failure can be recomputed from the
        // message alone.
        SCOPED_TRACE(testing::Message() << "case " << i << " " << QJsonDocument(cases[i].toObject()).toJson(QJsonDocument::Compact).constData());
        EXPECT_TRUE(near(actualWidget[i].first, e["widget"].toArray())) << actualWidget[i].first.x() << "," << actualWidget[i].first.y();
        const QRectF r = actualWidget[i].second;
        EXPECT_TRUE(nearRect(r, e["widgetRect"].toArray())) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_TRUE(near(actualItem[i].first, e["item"].toArray())) << actualItem[i].first.x() << "," << actualItem[i].first.y();
        const QRectF ri = actualItem[i].second;
        EXPECT_TRUE(nearRect(ri, e["itemRect"].toArray())) << ri.x() << "," << ri.y() << " " << ri.width() << "x" << ri.height();
    }
}
