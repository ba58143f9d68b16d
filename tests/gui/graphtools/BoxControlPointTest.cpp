/*
 * Drives resize handles with simulated mouse and touch input and checks what becomes of the box
 * they are attached to. The input tests press a handle at its centre, move and release, then
 * compare the box's scene rectangle with one worked out by hand. Each case builds its own fixture,
 * so no geometry, touch state or dynamic property carries over. The last test needs no scene and
 * paints a handle straight into an image.
 */
#include "gui/graphtools/ZBoxControlPointWidget.h"

#include "gui/graphtools/GraphToolTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionGraphicsItem>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A box stand-in with a minimum size, placed in a container away from the scene origin so that
// scene and parent coordinates differ.
struct HandleFixture {
    explicit HandleFixture(QSizeF minimum = QSizeF(0, 0)) {
        holder = new QGraphicsWidget(scene.container);
        holder->setPos(20, 10);
        box = new QGraphicsWidget(holder);
        box->setMinimumSize(minimum);
        // The holder's offset (20, 10) plus (80, 90) gives the scene position. The minimum is set
        // first; the ones used here are all below 100 by 60, so the starting size is the same in
        // every case.
        box->setGeometry(QRectF(80, 90, 100, 60));  // scene (100, 100)-(200, 160)
    }
    ZBoxControlPointWidget *Handle(int position, bool enabled = true) {
        return new ZBoxControlPointWidget(box, box, position, enabled);
    }
    // Scene position and unscaled size make a true scene rectangle only because nothing above the
    // box is scaled or rotated.
    QRectF SceneRect() const { return QRectF(box->scenePos(), box->size()); }
    // The handle's centre in scene coordinates.
    static QPointF Centre(const ZBoxControlPointWidget *handle) { return handle->mapToScene(QPointF(22, 22)); }

    ToolScene scene;
    // Raw pointers that the fixture does not delete: both widgets hang below the scene's container
    // and go with it.
    QGraphicsWidget *holder;
    QGraphicsWidget *box;
};

} // namespace

// A drag of each handle to a pointer position: the edges it moves follow, the rectangle flips past
// the opposite edge, and a minimum width or height holds at the fixed edge.
TEST(BoxControlPoint, DragGeometry) {
    struct Case {
        const char *name;
        int position;
        QSizeF minimum;
        QPointF pointer;  // scene
        QRectF expected;  // scene
    };
    // The box starts at (100, 100)-(200, 160), and the edges a handle does not move stay there.
    // Flip: bottom-right dragged to (70, 80) leaves the corner (100, 100) fixed, so the result
    // spans 70 to 100 and 80 to 100, which is 30 by 20. Minimum: the left edge dragged to 210 is
    // 10 past the fixed right edge at 200, so the width is raised to 40 and grows away from that
    // edge, from 200 to 240.
    const Case cases[] = {
        {"top-left", 66536, {}, {90, 80}, {90, 80, 110, 80}},
        {"top middle ignores x", 66537, {}, {500, 120}, {100, 120, 100, 40}},
        {"top-right", 66538, {}, {230, 110}, {100, 110, 130, 50}},
        {"left", 66539, {}, {120, 400}, {120, 100, 80, 60}},
        {"right", 66540, {}, {150, 0}, {100, 100, 50, 60}},
        {"bottom-left", 66541, {}, {60, 200}, {60, 100, 140, 100}},
        {"bottom middle", 66542, {}, {0, 170}, {100, 100, 100, 70}},
        {"bottom-right", 66543, {}, {210, 170}, {100, 100, 110, 70}},
        {"bottom-right flips past top-left", 66543, {}, {70, 80}, {70, 80, 30, 20}},
        {"left past the right edge, within the minimum", 66539, {40, 0}, {210, 130}, {200, 100, 40, 60}},
        {"left past the right edge by more", 66539, {40, 0}, {260, 130}, {200, 100, 60, 60}},
        {"right narrower than the minimum", 66540, {40, 0}, {110, 130}, {100, 100, 40, 60}},
        {"top below the bottom, within the minimum", 66537, {0, 30}, {150, 170}, {100, 160, 100, 30}},
        {"top above, minimum height", 66536, {0, 30}, {100, 140}, {100, 130, 100, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HandleFixture f(c.minimum);
        ZBoxControlPointWidget *handle = f.Handle(c.position);
        QSignalSpy resized(handle, &ZBoxControlPointWidget::ResizedSignal);
        // The centre lies on the edge or corner being moved, so the expected edges equal the
        // pointer position with no grab offset to allow for.
        f.scene.Press(HandleFixture::Centre(handle));
        f.scene.MoveHeld(c.pointer);
        f.scene.Release(c.pointer);
        const QRectF got = f.SceneRect();
        EXPECT_NEAR(got.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(got.y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(got.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(got.height(), c.expected.height(), 1e-9);
        // One signal for the whole drag, not one per move. This must stop the test on failure,
        // because the next line reads the first signal.
        ASSERT_EQ(resized.count(), 1);
        // For the top-left case the scene corner (90, 80) less the holder's (20, 10) is (70, 70),
        // so a rectangle sent in scene coordinates would fail here.
        const QRectF signalled = resized.at(0).at(0).toRectF();
        EXPECT_EQ(signalled, QRectF(f.box->pos(), f.box->size())) << "parent coordinates";
        EXPECT_TRUE(f.box->property(ZBoxControlPointWidget::sDynamicPropertyName).toBool());
    }
}

TEST(BoxControlPoint, PressesAndTouchMode) {
    {
        HandleFixture f;
        ZBoxControlPointWidget *handle = f.Handle(66543);
        QSignalSpy resized(handle, &ZBoxControlPointWidget::ResizedSignal);
        f.scene.Press(HandleFixture::Centre(handle));
        f.scene.Release(HandleFixture::Centre(handle));
        EXPECT_EQ(resized.count(), 0) << "no movement";
        // An invalid property was never set, which is stricter than one that reads as false.
        EXPECT_FALSE(f.box->property(ZBoxControlPointWidget::sDynamicPropertyName).isValid());

        f.scene.Press(HandleFixture::Centre(handle), Qt::RightButton);
        EXPECT_FALSE(handle->IsPressed()) << "right button starts no drag";
        EXPECT_EQ(f.scene.scene.mouseGrabberItem(), nullptr) << "nor is it accepted";
        f.scene.Release(HandleFixture::Centre(handle), Qt::RightButton);
        EXPECT_EQ(handle->cursor().shape(), Qt::SizeFDiagCursor);
    }
    {
        // A disabled handle takes the press, so the item below does not, and does nothing.
        HandleFixture f;
        ZBoxControlPointWidget *handle = f.Handle(66543, false);
        const QRectF before = f.SceneRect();
        f.scene.Press(HandleFixture::Centre(handle));
        // Qt makes the item that accepts a press the mouse grabber, so this shows the press was
        // taken although nothing will move.
        EXPECT_EQ(f.scene.scene.mouseGrabberItem(), handle);
        f.scene.MoveHeld(QPointF(300, 250));
        f.scene.Release(QPointF(300, 250));
        EXPECT_EQ(f.SceneRect(), before);
        EXPECT_EQ(handle->cursor().shape(), Qt::ArrowCursor);
    }
    {
        HandleFixture f;
        ZBoxControlPointWidget *handle = f.Handle(66543);
        // Qt delivers touch events to a graphics item only when it has asked for them.
        handle->setAcceptTouchEvents(true);
        QSignalSpy resized(handle, &ZBoxControlPointWidget::ResizedSignal);
        QWidget *viewport = f.scene.Viewport();
        QTouchDevice *device = ToolScene::TouchDevice();
        // Each temporary sends its event when it is destroyed at the end of the statement, so
        // press, move and release arrive as three separate events.
        QTest::touchEvent(viewport, device).press(0, f.scene.ToView(HandleFixture::Centre(handle)), viewport);
        QTest::touchEvent(viewport, device).move(0, f.scene.ToView({230, 190}), viewport);
        QTest::touchEvent(viewport, device).release(0, f.scene.ToView({230, 190}), viewport);
        EXPECT_TRUE(handle->IsTouchMode());
        // The corner (100, 100) stays and the touch ends at (230, 190), which gives 130 by 90.
        EXPECT_EQ(f.SceneRect(), QRectF(100, 100, 130, 90));
        EXPECT_EQ(resized.count(), 1);

        f.scene.Drag(HandleFixture::Centre(handle), QPointF(300, 300));
        EXPECT_EQ(f.SceneRect(), QRectF(100, 100, 130, 90)) << "mouse ignored after a touch";
    }
}

TEST(BoxControlPoint, PlacementAndSizeHint) {
    HandleFixture f;
    // A position that names no handle must leave the widget at its default place with the plain
    // cursor.
    ZBoxControlPointWidget *stray = f.Handle(12345);
    EXPECT_EQ(stray->pos(), QPointF(0, 0));
    EXPECT_EQ(stray->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(stray->effectiveSizeHint(Qt::MinimumSize), QSizeF(44, 44));
    EXPECT_EQ(stray->effectiveSizeHint(Qt::PreferredSize), QSizeF(44, 44));
    ZBoxControlPointWidget *middle = f.Handle(66542);
    // The middle of the bottom edge of a 100 by 60 box is (50, 60); half the 44 unit handle comes
    // off both coordinates to centre it there.
    EXPECT_EQ(middle->pos(), QPointF(50 - 22, 60 - 22));
    f.box->resize(30, 20);
    // Called by hand after the resize; the middle of the bottom edge is now (15, 20).
    middle->UpdatePosition();
    EXPECT_EQ(middle->pos(), QPointF(15 - 22, 20 - 22));
}

// The disc is 10 device pixels across whatever the zoom: count the painted pixels across its
// middle row.
TEST(BoxControlPoint, DiscKeepsItsScreenSize) {
    for (double zoom : {0.5, 1.0, 4.0}) {
        SCOPED_TRACE(zoom);
        // Has neither parent nor box, so painting must not depend on either.
        ZBoxControlPointWidget handle(nullptr, nullptr, 66536, true);
        QImage image(200, 200, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        // The handle's centre (22, 22) lands on the image centre.
        painter.translate(100, 100);
        // Painter transforms apply to a point in reverse order of the calls: shifted by -22, then
        // scaled, then moved to (100, 100). Scaling therefore happens about the handle's centre.
        // At zoom 4 the disc must be 2.5 units wide in item coordinates, at zoom 0.5 it must be
        // 20.
        painter.scale(zoom, zoom);
        painter.translate(-22, -22);
        QStyleOptionGraphicsItem option;
        handle.paint(&painter, &option, nullptr);
        painter.end();
        // The background is black, so a red value above 60 marks a painted pixel. Antialiased rims
        // may fall on either side of that limit, hence the tolerance of one.
        int across = 0, down = 0;
        for (int x = 0; x < 200; ++x)
            across += qRed(image.pixel(x, 100)) > 60 ? 1 : 0;
        for (int y = 0; y < 200; ++y)
            down += qRed(image.pixel(100, y)) > 60 ? 1 : 0;
        EXPECT_NEAR(across, 10, 1);
        EXPECT_NEAR(down, 10, 1);
    }
}
