/*
 * Tests the fading, clickable icons on their own and then as parts of a graph tool that owns their
 * animations, timers and stacking. Icons are driven by simulated mouse and touch input, and the
 * tool by direct calls, while the event loop runs so that animations and timers can advance. The
 * recording tool and the listener note what the tool does to itself and what it tells its owner,
 * which lets the tests check the order of the two.
 */
#include "gui/graphtools/ZVisualControlElement.h"

#include "gui/graphtools/ZGraphTool.h"
#include "gui/graphtools/GraphToolTestSupport.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/support/EventLoopHelpers.h"

#include <QFile>
#include <QPropertyAnimation>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Processes events until the condition holds.
bool WaitFor(const std::function<bool()> &condition) {
    return ProcessEventsUntil(condition);
}

// A tool that records how the base calls its hooks.
class RecordingTool : public ZGraphTool {
public:
    // The layer number 8 is what the stacking tests later expect back, both as the layer type and
    // in BaseZ(8).
    RecordingTool(QGraphicsWidget *parent) : ZGraphTool(parent, nullptr, 8) {}
    // Runs the base deletion first and then keeps the token, so a test can see how often the hook
    // ran and with which token.
    void DeleteTool(const ZDataToken &token) override {
        ZGraphTool::DeleteTool(token);
        deletedWith.append(token);
    }
    QList<ZDataToken> deletedWith;
};

// Counts the events it receives and can delete the sending tool from inside the handler. The same
// handler also serves press events, where deleteAtOnce must stay false because those tools live on
// the stack.
class DeleteListener : public ZEventHandlerHost {
public:
    void OnDeleted(ZGraphTool *tool) {
        ++raised;
        if (deleteAtOnce)
            delete tool;
    }
    int raised = 0;
    bool deleteAtOnce = false;
};

// Both icons are children of the container, not of the tool. They lie far apart, the first from x
// = 20 to 64 and the second from 200 to 244, so the pointer can hover one without touching the
// other. They start hidden.
struct ToolFixture {
    ToolFixture() {
        tool = new RecordingTool(scene.container);
        first = tool->CreateVisualControlElement(DeleteIconPath(), scene.container);
        second = tool->CreateVisualControlElement(DeleteIconPath(), scene.container);
        first->setPos(20, 20);
        second->setPos(200, 20);
        tool->ShowControlElements(false);
    }
    // Half of the 44 by 44 icon, mapped to the scene so that it stays right after the icon moves.
    QPointF Centre(ZVisualControlElement *icon) const { return icon->mapToScene(QPointF(22, 22)); }

    ToolScene scene;
    RecordingTool *tool;
    ZVisualControlElement *first;
    ZVisualControlElement *second;
};

} // namespace

TEST(VisualControlElement, SizeAlphaAndResource) {
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/Resources/Images/deleteTool.svg"))) << "built into the program";
    ZVisualControlElement icon(DeleteIconPath(), nullptr);
    EXPECT_EQ(icon.size(), QSizeF(44, 44));
    // The 24 px image sits in the middle of the 44 px plate: (44 - 24) / 2 = 10 on each side.
    EXPECT_EQ(icon.GetIconRect(), QRectF(10, 10, 24, 24));
    // The value is set through the Qt property name because the fade animations address it by that
    // name. Visibility follows it: 0 hides the icon, while even 0.01 shows it.
    icon.setProperty("Alpha", 0.0);
    EXPECT_FALSE(icon.isVisible());
    icon.setProperty("Alpha", 0.01);
    EXPECT_TRUE(icon.isVisible());
    EXPECT_DOUBLE_EQ(icon.property("Alpha").toDouble(), 0.01);
    EXPECT_EQ(ZVisualControlElement::sFadeOutMilliSeconds, 3000);
}

TEST(VisualControlElement, ClicksByMouseAndTouch) {
    struct Case {
        const char *name;
        // An empty list means that the button is released without any move in between.
        QList<QPointF> moves;  // relative to the icon's centre
        QPointF release;
        int clicks;
    };
    const Case cases[] = {
        {"press and release inside", {}, {3, 3}, 1},
        {"dragged out, released outside", {{60, 0}}, {60, 0}, 0},
        {"dragged out and back in", {{60, 0}, {2, 2}}, {2, 2}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToolScene scene;
        auto *icon = new ZVisualControlElement(DeleteIconPath(), scene.container);
        icon->setPos(100, 100);
        QSignalSpy clicked(icon, &ZVisualControlElement::SignalVisualControlElementClicked);
        // The icon's position of 100 plus half its size, 22.
        const QPointF centre(122, 122);
        scene.Press(centre);
        EXPECT_TRUE(icon->IsPressed());
        for (const QPointF &move : c.moves)
            scene.MoveHeld(centre + move);
        if (!c.moves.isEmpty()) {
            // The last move decides the hover state: (60, 0) gives (82, 22) in the icon, which is
            // outside, and (2, 2) gives (24, 24), which is inside.
            EXPECT_EQ(icon->IsHovered(), QRectF(0, 0, 44, 44).contains(QPointF(22, 22) + c.moves.last()));
        }
        scene.Release(centre + c.release);
        EXPECT_FALSE(icon->IsPressed());
        EXPECT_EQ(clicked.count(), c.clicks);
    }

    ToolScene scene;
    auto *icon = new ZVisualControlElement(DeleteIconPath(), scene.container);
    icon->setPos(100, 100);
    icon->setAcceptTouchEvents(true);
    QSignalSpy clicked(icon, &ZVisualControlElement::SignalVisualControlElementClicked);
    QWidget *viewport = scene.Viewport();
    QTouchDevice *device = ToolScene::TouchDevice();
    // A touch that began elsewhere and ends on the icon is no release.
    QTest::touchEvent(viewport, device).press(1, scene.ToView({300, 250}), viewport);
    QTest::touchEvent(viewport, device).move(1, scene.ToView({120, 120}), viewport);
    QTest::touchEvent(viewport, device).release(1, scene.ToView({120, 120}), viewport);
    EXPECT_EQ(clicked.count(), 0);
    // This touch starts on the icon, so its release there counts as a click even though the finger
    // moved by a pixel. The count of 1 also shows that the earlier touch added nothing.
    QTest::touchEvent(viewport, device).press(0, scene.ToView({120, 120}), viewport);
    EXPECT_TRUE(icon->IsPressed());
    QTest::touchEvent(viewport, device).release(0, scene.ToView({121, 121}), viewport);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(icon->IsPressed());
}

TEST(GraphToolIcons, FadeInAndOut) {
    ToolFixture f;
    f.first->mFadeOutDelay = 0;  // shown for good
    f.second->mFadeOutDelay = 0;
    EXPECT_FALSE(f.first->isVisible());

    f.tool->FadeInVisualControlElements();
    // The same animation object serves both directions. Only its settings change, which is why the
    // pointer is kept and its duration is checked again after the fade-out.
    QPropertyAnimation *animation = f.tool->GetAnimation(f.first);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->targetObject(), f.first);
    EXPECT_EQ(animation->propertyName(), QByteArray("Alpha"));
    EXPECT_EQ(animation->duration(), 400);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(WaitFor([&] { return f.first->isVisible() && f.first->GetAlpha() > 0.0; }));
    EXPECT_TRUE(WaitFor([&] { return f.first->GetAlpha() == 1.0 && f.second->GetAlpha() == 1.0; }));
    EXPECT_FALSE(f.first->IsTimerActive()) << "delay 0: no timer";

    f.second->mPinned = true;
    f.tool->FadeOutVisualControlElements();
    EXPECT_EQ(animation->duration(), 750);
    EXPECT_TRUE(WaitFor([&] { return !f.first->isVisible(); })) << "alpha 0 hides";
    EXPECT_EQ(f.first->GetAlpha(), 0.0);
    EXPECT_EQ(f.second->GetAlpha(), 1.0) << "pinned";

    // An icon at or below the single-precision 0.2 is left alone; just above, it fades.
    f.tool->ShowControlElements(true);
    // As a double, 0.2f is about 0.20000000298, a little above 0.2, so a comparison with the
    // double 0.2 would wrongly start the fade. The next value, 0.2000001, is above both.
    f.first->SetAlpha(0.2f);
    f.tool->FadeOutVisualControlElements();
    EXPECT_NE(animation->state(), QAbstractAnimation::Running);
    f.first->SetAlpha(0.2000001);
    f.tool->FadeOutVisualControlElements();
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    // Stopped so that the running fade does not go on changing the first icon during the checks
    // below.
    animation->stop();

    // ShowTool jumps; moves by offset skip pinned icons, absolute moves do not.
    f.tool->ShowTool(f.second, false);
    EXPECT_TRUE(WaitFor([&] { return f.second->GetAlpha() == 0.0; }));
    f.tool->UpdateVisualControlElementsPosition(QPointF(5, 7));
    // Only the unpinned icon takes the offset: (20, 20) + (5, 7) = (25, 27). The pinned one stays
    // at (200, 20).
    EXPECT_EQ(f.first->pos(), QPointF(25, 27));
    EXPECT_EQ(f.second->pos(), QPointF(200, 20));
    f.tool->UpdateVisualControlElementsPosition(1, 2);
    EXPECT_EQ(f.second->pos(), QPointF(1, 2));

    // A removed icon is no longer touched.
    f.tool->RemoveVisualControlElement(f.first);
    f.tool->ShowControlElements(false);
    // The removed icon keeps the visibility it had, although the tool has just hidden the icons it
    // still holds.
    EXPECT_TRUE(f.first->isVisible());
    EXPECT_FALSE(f.second->isVisible());

    QVector<ZGraphVisualLayeredItem> items;
    f.tool->GetAssociatedGraphVisualLayeredItems(items);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].mElement, f.second);
    EXPECT_EQ(items[0].mLayerType, 8);
}

// The timer fades an icon out only while no icon of the tool is hovered; it fades at the first
// period after the pointer left.
TEST(GraphToolIcons, TimerFadeHeldWhileHovered) {
    ToolFixture f;
    // Longer than the 0.75 s fade, which each period starts again.
    f.first->mFadeOutDelay = 800;
    f.second->mFadeOutDelay = 800;
    f.tool->ShowControlElements(true);
    // A move with no button held hovers the icon without pressing it.
    f.scene.MoveHeld(f.Centre(f.second), Qt::NoButton);  // hover the other icon
    ASSERT_TRUE(f.second->IsHovered());
    f.tool->FadeInVisualControlElements();
    EXPECT_TRUE(f.first->IsTimerActive());
    // Two timer periods pass; the hover holds both icons.
    QSignalSpy periods(f.first, &ZVisualControlElement::SignalTimerTimout);
    // Two periods are needed to prove the hold: a fade started at 800 ms would be over at 1550 ms,
    // before the second period ends at 1600 ms.
    ASSERT_TRUE(WaitFor([&] { return periods.count() >= 2; }));
    EXPECT_EQ(f.first->GetAlpha(), 1.0);
    EXPECT_EQ(f.second->GetAlpha(), 1.0);

    // This point lies outside both icons, so nothing holds them any longer.
    f.scene.MoveHeld(QPointF(350, 250), Qt::NoButton);
    ASSERT_FALSE(f.second->IsHovered());
    EXPECT_TRUE(WaitFor([&] { return !f.first->isVisible() && !f.second->isVisible(); }));
    EXPECT_EQ(f.first->GetAlpha(), 0.0);
}

TEST(GraphToolIcons, DeleteIconRaisesAfterTheClick) {
    ToolFixture f;
    f.tool->SetDataToken(SampleToken());
    QObject::connect(f.first, &ZVisualControlElement::SignalVisualControlElementClicked, f.tool,
                     &ZGraphTool::SlotDeleteToolPressed);
    f.tool->ShowControlElements(true);
    DeleteListener listener;
    listener.deleteAtOnce = true;
    f.tool->mToolDeletedEvent.AddDelegate(
        ZOneArgDelegate<DeleteListener, DeleteListener, ZGraphTool *>(&listener, &DeleteListener::OnDeleted));
    // The click is complete only with the release, and both calls return before the event loop
    // runs again. That makes it possible to check below what happened inside the click and what
    // was put off.
    f.scene.Press(f.Centre(f.first));
    f.scene.Release(f.Centre(f.first));
    // Within the click the icons hide and the tool deletes itself by its own token; the owner
    // hears of it only afterwards.
    EXPECT_EQ(listener.raised, 0);
    ASSERT_EQ(f.tool->deletedWith.size(), 1);
    EXPECT_EQ(f.tool->deletedWith[0], f.tool->GetDataToken());
    EXPECT_FALSE(f.second->isVisible());
    // Lets the postponed event through. The listener then deletes the tool, so the fixture's
    // pointers to it must not be used after this line.
    QCoreApplication::processEvents();
    EXPECT_EQ(listener.raised, 1) << "raised once; the subscriber deleted the tool and its icons";
}

// A press on a tool's box raises the tool above the other tools of its layer and tells the owner.
TEST(GraphToolIcons, BoxPressRaisesTheTool) {
    ToolScene scene;
    ZGraphVisualLayerer layerer;
    RecordingTool first(scene.container), second(scene.container);
    ZVisualControlElement *firstIcon = first.CreateVisualControlElement(DeleteIconPath(), scene.container);
    ZVisualControlElement *secondIcon = second.CreateVisualControlElement(DeleteIconPath(), scene.container);
    first.SetLayerer(&layerer);
    // Tools registered later lie higher, so the second tool starts on top of the first.
    second.SetLayerer(&layerer);
    EXPECT_LT(first.zValue(), second.zValue());
    // The icons are parts: they lie at the layer's base, under every tool of the layer.
    EXPECT_EQ(firstIcon->zValue(), ZGraphVisualLayerer::BaseZ(8));
    EXPECT_EQ(secondIcon->zValue(), ZGraphVisualLayerer::BaseZ(8));
    DeleteListener pressed;
    first.mToolPressedEvent.AddDelegate(
        ZOneArgDelegate<DeleteListener, DeleteListener, ZGraphTool *>(&pressed, &DeleteListener::OnDeleted));
    QPointF point(1, 1);
    first.OnBoxMousePressed(point);
    EXPECT_EQ(pressed.raised, 1);
    EXPECT_GT(first.zValue(), second.zValue());
    // With the icons at the base and two tools in the layer, the raised tool takes the top place,
    // base + 2.
    EXPECT_EQ(first.zValue(), ZGraphVisualLayerer::BaseZ(8) + 2);
    EXPECT_LT(firstIcon->zValue(), second.zValue());
    EXPECT_TRUE(first.IsOnPlotArea(nullptr));
}
