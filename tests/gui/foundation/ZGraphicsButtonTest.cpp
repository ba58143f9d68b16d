/*
 * Sends synthetic mouse and touch events to a view holding one graphics button, then reads the
 * button's signals, icon rectangle and size hints. The two event tests build a ButtonFixture,
 * which shows the view and renders the scene before any event is sent, and they turn scene points
 * into viewport points first. Signal spies count from their creation on, so later expectations in
 * a test are running totals. The last test needs neither scene nor view.
 */
#include "gui/foundation/ZGraphicsButton.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTouchDevice>

#include <gtest/gtest.h>

namespace {

// The 32 x 32 size of this pixmap is the source of the icon rectangle and of the first non-zero
// size hint expected below.
QIcon Icon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::blue);
    return QIcon(pixmap);
}

// A 100 x 60 icon-only toggle button at (50, 40) in a view, painted once so that its icon area is known.
struct ButtonFixture {
    ButtonFixture() {
        scene.setSceneRect(0, 0, 300, 200);
        button = new ZGraphicsButton();
        QIcon icon = Icon();
        button->SetIcon(icon);
        button->SetToolButtonStyle(Qt::ToolButtonIconOnly);
        button->SetButtonStyle(ZGraphicsButton::ToggleButton);
        button->setGeometry(50, 40, 100, 60);
        scene.addItem(button);
        view.setFixedSize(320, 220);
        view.show();
        QImage image(300, 200, QImage::Format_ARGB32);
        QPainter painter(&image);
        scene.render(&painter);
    }
    // The view is larger than the 300 x 200 scene and centres it, so scene and viewport
    // coordinates differ and test points have to go through this mapping.
    QPoint ViewPoint(QPointF scenePoint) const { return view.mapFromScene(scenePoint); }

    // Declared before the view, which takes its address; members are destroyed in reverse, so the
    // view goes first.
    QGraphicsScene scene;
    QGraphicsView view{&scene};
    // Owned by the scene since addItem, which deletes it along with itself.
    ZGraphicsButton *button;
};

}  // namespace

TEST(ZGraphicsButton, ClicksCountOnlyOnTheIcon) {
    ButtonFixture f;
    // The icon is centred in item coordinates: (100 - 32) / 2 = 34 and (60 - 32) / 2 = 14.
    EXPECT_EQ(f.button->GetIconRect(), QRectF(34, 14, 32, 32));
    QSignalSpy pressed(f.button, &ZGraphicsButton::pressed), released(f.button, &ZGraphicsButton::released),
        toggled(f.button, &ZGraphicsButton::toggled), clicked(f.button, &ZGraphicsButton::clicked);
    QWidget *viewport = f.view.viewport();
    // The button's middle in the scene: 50 + 100 / 2 = 100 and 40 + 60 / 2 = 70.
    const QPoint centre = f.ViewPoint({100, 70});
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centre);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centre);
    EXPECT_EQ(pressed.count(), 2);
    EXPECT_EQ(released.count(), 2);
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_TRUE(toggled[0].first().toBool());
    EXPECT_FALSE(toggled[1].first().toBool());
    // In toggle style the two clicks were reported through toggled alone.
    EXPECT_EQ(clicked.count(), 0);
    // Inside the button, outside its icon; and a right click on the icon.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, f.ViewPoint({55, 45}));
    QTest::mouseClick(viewport, Qt::RightButton, {}, centre);
    // Scene point (55, 45) is (5, 5) in the button, left of the icon's 34 and above its 14, so the
    // totals stay at 2.
    EXPECT_EQ(pressed.count(), 2);
    EXPECT_EQ(toggled.count(), 2);
    // A push button clicks instead of toggling.
    f.button->SetButtonStyle(ZGraphicsButton::PushButton);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centre);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_FALSE(clicked[0].first().toBool());
    EXPECT_FALSE(f.button->IsChecked());
}

// A tap clicks; a touch that ends a pixel or more from where it went down is a drag, however
// many updates it had; a touch that wobbles and comes back still clicks.
TEST(ZGraphicsButton, TouchesClickUnlessDragged) {
    ButtonFixture f;
    static QTouchDevice *const device = QTest::createTouchDevice();  // Qt keeps devices registered
    QSignalSpy toggled(f.button, &ZGraphicsButton::toggled);
    QWidget *viewport = f.view.viewport();
    const QPoint centre = f.ViewPoint({100, 70});
    struct Case { std::vector<QPoint> moves; QPoint end; int toggles; };
    const Case cases[] = {
        {{}, centre, 1},
        {{centre + QPoint(0, 0), centre}, centre, 1},
        {{centre + QPoint(3, 0), centre + QPoint(6, 2)}, centre + QPoint(6, 2), 0},
        {{centre + QPoint(4, 0)}, centre, 1},
        {{centre + QPoint(1, 0)}, centre + QPoint(1, 0), 0},
    };
    // The spy lives across the cases, so this is a running total: 1, 2, 2, 3, 3.
    int expected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(expected);
        // Each temporary sequence sends its event when it is destroyed at the end of the
        // statement, so press, moves and release arrive separately.
        QTest::touchEvent(viewport, device).press(0, centre, viewport);
        for (const QPoint &move : c.moves)
            QTest::touchEvent(viewport, device).move(0, move, viewport);
        QTest::touchEvent(viewport, device).release(0, c.end, viewport);
        expected += c.toggles;
        EXPECT_EQ(toggled.count(), expected);
    }
}

TEST(ZGraphicsButton, IconSizeAndHints) {
    ZGraphicsButton button;
    EXPECT_EQ(button.effectiveSizeHint(Qt::PreferredSize), QSizeF(0, 0));
    QIcon icon = Icon();
    button.SetIcon(icon);
    EXPECT_EQ(button.effectiveSizeHint(Qt::PreferredSize), QSizeF(32, 32));
    QSize size(24, 20);
    button.SetIconSize(size);
    EXPECT_EQ(button.effectiveSizeHint(Qt::PreferredSize), QSizeF(24, 20));
    EXPECT_EQ(button.effectiveSizeHint(Qt::MaximumSize), QSizeF(16777215, 16777215));
    QIcon none;
    button.SetIcon(none);
    // The icon size of 24 x 20 is still set here, yet without an icon it no longer counts towards
    // the width.
    EXPECT_EQ(button.effectiveSizeHint(Qt::PreferredSize).width(), 0);
}
