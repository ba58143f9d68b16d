/*
 * Drives a ZSmartToolBox with simulated mouse and touch input and checks where it goes, which
 * events it raises and what lands on the undo stack. The drag tests share a fixture with a scene,
 * an undo service and one box, while a listener subscribed to the box's events collects flags,
 * offsets and counts. The later tests call the box directly to check its resize handles, its fit
 * to text and its attachment points. The last one swaps the shared handle creator and resets it
 * afterwards.
 */
#include "gui/graphtools/ZSmartToolBox.h"

#include "gui/graphtools/ZBoxControlPointWidget.h"
#include "gui/graphtools/GraphToolTestSupport.h"

#include "gui/foundation/ZTextElement.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QFont>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

const QString kUndoText = QStringLiteral("Box moved by mouse");

// Records what a box reports.
class BoxListener : public ZEventHandlerHost {
public:
    explicit BoxListener(ZSmartToolBox *box) {
        box->mBoxMovedEvent.AddDelegate(
            ZTwoArgDelegate<BoxListener, BoxListener, unsigned int, QPointF>(this, &BoxListener::OnMoved));
        box->mBoxReleasedEvent.AddDelegate(ZTwoArgDelegate<BoxListener, BoxListener, bool &, ZMouseReleaseEventArgs &>(
            this, &BoxListener::OnReleased));
        box->mBoxPressedEvent.AddDelegate(
            ZOneArgDelegate<BoxListener, BoxListener, QPointF &>(this, &BoxListener::OnPressed));
    }
    void OnMoved(unsigned int flags, QPointF offset) {
        flagsSeen.append(flags);
        // A drag can arrive as several moves, so offsets are summed: (10, 10) and (30, 20) count
        // the same as one jump of (40, 30).
        total += offset;
    }
    void OnReleased(bool &cancel, ZMouseReleaseEventArgs &) {
        ++releases;
        cancel = veto;
    }
    void OnPressed(QPointF &) { ++presses; }
    // Clears only the move records, so undo can be checked apart from the drag; presses and
    // releases keep counting.
    void Reset() {
        flagsSeen.clear();
        total = QPointF();
    }

    QList<unsigned int> flagsSeen;
    QPointF total;
    int releases = 0;
    int presses = 0;
    bool veto = false;
};

// The box covers (50, 50) to (130, 90), so (90, 70), where the tests start their first gesture, is
// its centre.
struct BoxFixture {
    BoxFixture() {
        box = new ZSmartToolBox(scene.container, true, nullptr);
        box->setGeometry(QRectF(50, 50, 80, 40));
        box->SetUndoText(kUndoText);
    }
    ToolScene scene;
    UndoService undo;
    ZSmartToolBox *box;
};

} // namespace

// One drag is one undo step that moves nothing when pushed, and undo and redo move by the drag.
TEST(SmartToolBox, DragUndoRedo) {
    struct Case {
        const char *name;
        bool allowX, allowY;
        Qt::KeyboardModifiers mods;
        QPointF moved;          // where the box goes, relative to where it was
        unsigned int dragFlag, undoFlag;
        QPointF undoOffset;     // what undo reports
    };
    // Flag values combine: 1 goes with a control drag and 2 with undo or redo, so undoing a
    // control drag reports 3. Control leaves the box in place yet still reports the full (40, 30).
    // A blocked axis drops out of both the move and the report, so with x disallowed the same drag
    // gives (0, 30).
    const Case cases[] = {
        {"plain", true, true, {}, {40, 30}, 0, 2, {-40, -30}},
        {"vertical only", false, true, {}, {0, 30}, 0, 2, {0, -30}},
        {"horizontal only", true, false, {}, {40, 0}, 0, 2, {-40, 0}},
        {"control", true, true, Qt::ControlModifier, {0, 0}, 1, 3, {-40, -30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoxFixture f;
        f.box->mAllowAxisMovementX = c.allowX;
        f.box->mAllowAxisMovementY = c.allowY;
        BoxListener listener(f.box);
        const QPointF start = f.box->pos();
        f.scene.Drag(QPointF(90, 70), QPointF(130, 100), c.mods);
        // QUndoStack runs redo() as soon as a command is pushed, so a command that applied its
        // move then would put the plain case at (130, 110), twice the drag, and not at (90, 80).
        EXPECT_EQ(f.box->pos(), start + c.moved);
        ASSERT_FALSE(listener.flagsSeen.isEmpty());
        for (unsigned int flag : listener.flagsSeen)
            EXPECT_EQ(flag, c.dragFlag);
        // Taken from the allowed axes and not from c.moved, because a control drag reports an
        // offset without moving the box.
        const QPointF dragged(c.allowX ? 40 : 0, c.allowY ? 30 : 0);
        EXPECT_EQ(listener.total, dragged);
        EXPECT_EQ(listener.presses, 1);

        ASSERT_EQ(f.undo.Main()->count(), 1);
        EXPECT_EQ(f.undo.Main()->text(0), kUndoText);

        listener.Reset();
        ZUndoStack::Instance()->Undo();
        EXPECT_EQ(f.box->pos(), start);
        EXPECT_EQ(listener.flagsSeen, QList<unsigned int>{c.undoFlag});
        EXPECT_EQ(listener.total, c.undoOffset);

        listener.Reset();
        ZUndoStack::Instance()->Redo();
        EXPECT_EQ(f.box->pos(), start + c.moved);
        EXPECT_EQ(listener.flagsSeen, QList<unsigned int>{c.undoFlag});
        EXPECT_EQ(listener.total, -c.undoOffset);
    }
}

TEST(SmartToolBox, ClickVetoAndDeletedPushNothing) {
    {
        BoxFixture f;
        BoxListener listener(f.box);
        f.scene.Press(QPointF(90, 70));
        f.scene.Release(QPointF(90, 70));
        EXPECT_EQ(f.undo.Main()->count(), 0) << "a click";
        EXPECT_TRUE(listener.flagsSeen.isEmpty());
        EXPECT_EQ(f.box->mButtons, 0);
    }
    {
        BoxFixture f;
        BoxListener listener(f.box);
        // The veto comes at release, after the moves were applied: 120 - 90 = 30 has taken x from
        // 50 to 80, and only the undo step is dropped.
        listener.veto = true;
        f.scene.Drag(QPointF(90, 70), QPointF(120, 70));
        EXPECT_EQ(listener.releases, 1);
        EXPECT_EQ(f.undo.Main()->count(), 0) << "vetoed by a subscriber";
        EXPECT_EQ(f.box->pos(), QPointF(80, 50)) << "the drag itself still moved the box";
    }
    {
        BoxFixture f;
        BoxListener listener(f.box);
        f.box->mDeleted = true;
        f.scene.Drag(QPointF(90, 70), QPointF(120, 90));
        EXPECT_EQ(f.box->pos(), QPointF(50, 50)) << "a deleted box ignores drags";
        EXPECT_EQ(listener.presses, 0);
        EXPECT_EQ(f.undo.Main()->count(), 0);
    }
}

// A completed touch drag records one undo step as a mouse drag does; after a touch the mouse is
// ignored.
TEST(SmartToolBox, TouchDragIsOneUndoStep) {
    BoxFixture f;
    // Graphics items get no touch events unless they opt in.
    f.box->setAcceptTouchEvents(true);
    BoxListener listener(f.box);
    QWidget *viewport = f.scene.Viewport();
    QTouchDevice *device = ToolScene::TouchDevice();
    // Each touchEvent call builds a temporary sequence that sends its event when destroyed at the
    // end of the statement, so these are four separate events. The finger travels (20, 25) in all.
    QTest::touchEvent(viewport, device).press(0, f.scene.ToView({90, 70}), viewport);
    QTest::touchEvent(viewport, device).move(0, f.scene.ToView({100, 80}), viewport);
    QTest::touchEvent(viewport, device).move(0, f.scene.ToView({110, 95}), viewport);
    QTest::touchEvent(viewport, device).release(0, f.scene.ToView({110, 95}), viewport);
    EXPECT_TRUE(f.box->mTouchActive);
    EXPECT_EQ(f.box->pos(), QPointF(70, 75));
    ASSERT_EQ(f.undo.Main()->count(), 1);
    ZUndoStack::Instance()->Undo();
    EXPECT_EQ(f.box->pos(), QPointF(50, 50));
    ZUndoStack::Instance()->Redo();
    EXPECT_EQ(f.box->pos(), QPointF(70, 75));

    const int pressesBefore = listener.presses;
    // This starts inside the box, which now spans (70, 75) to (150, 115), so the lack of movement
    // is not a missed hit.
    f.scene.Drag(QPointF(80, 85), QPointF(150, 150));
    EXPECT_EQ(f.box->pos(), QPointF(70, 75)) << "mouse ignored after a touch";
    EXPECT_EQ(listener.presses, pressesBefore);
    EXPECT_EQ(f.undo.Main()->count(), 1);
}

TEST(SmartToolBox, ControlPointsAndText) {
    ToolScene scene;
    auto *box = new ZSmartToolBox(scene.container, true, nullptr);
    box->setGeometry(QRectF(100, 80, 120, 60));
    box->mAllowResizing = true;

    box->SetShow(false);
    box->SetShowControlPoints(true);
    EXPECT_TRUE(box->mControlPoints.isEmpty()) << "a hidden box shows no handles";

    box->SetShow(true);
    box->SetShowControlPoints(true);
    ASSERT_EQ(box->mControlPoints.size(), 8);
    const double w = 120, h = 60;
    // Handles go row by row from the top left, with none in the centre, each at its corner or edge
    // midpoint less 22 on both axes. For 120 x 60 the top middle is (60 - 22, -22) = (38, -22) and
    // the middle right is (98, 8).
    const QPointF offsets[] = {{-22, -22},         {w / 2 - 22, -22}, {w - 22, -22},         {-22, h / 2 - 22},
                               {w - 22, h / 2 - 22}, {-22, h - 22},     {w / 2 - 22, h - 22}, {w - 22, h - 22}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(box->mControlPoints[i]->GetPosition(), 66536 + i);
        EXPECT_EQ(box->mControlPoints[i]->pos(), offsets[i]) << i;
        EXPECT_EQ(box->mControlPoints[i]->parentItem(), box);
        EXPECT_TRUE(box->mControlPoints[i]->isVisible());
        EXPECT_TRUE(box->GetIsThisGraphicsItemPartOfYou(box->mControlPoints[i]));
    }
    box->SetShowControlPoints(false);
    box->SetShowControlPoints(true);
    EXPECT_EQ(box->mControlPoints.size(), 8) << "made once";

    // Handles follow a resize of their box.
    box->SetBoxSize(200, 100);
    EXPECT_EQ(box->mControlPoints[7]->pos(), QPointF(200 - 22, 100 - 22));

    // Text: the box is 14 wider and 8 higher than the measured lines.
    QFont font;
    font.setPixelSize(14);
    box->UpdateTextAndResizeBoxToText(QStringLiteral("Wavelength 512.3 nm"), font);
    ASSERT_EQ(box->mTextElements.size(), 1u);
    const QRectF measured = box->mTextElements[0]->MeasureText(QStringLiteral("Wavelength 512.3 nm"));
    EXPECT_DOUBLE_EQ(box->size().width(), measured.width() + 14);
    EXPECT_DOUBLE_EQ(box->size().height(), measured.height() + 8);
    // With 4 of the extra width on the left and 1 of the extra height above, 10 remain on the
    // right and 7 below.
    EXPECT_EQ(box->mTextElements[0]->pos(), QPointF(4, 1));

    box->SetMultiLineBoxText({QStringLiteral("a"), QStringLiteral("longer line"), QStringLiteral("b")}, font);
    ASSERT_EQ(box->mTextElements.size(), 3u);
    double heights = 0;
    for (ZTextElement *element : box->mTextElements) {
        EXPECT_DOUBLE_EQ(element->pos().y(), 1 + heights);
        heights += element->size().height();
    }
    EXPECT_DOUBLE_EQ(box->size().height(), heights + 8);
}

TEST(SmartToolBox, AttachmentPoints) {
    ToolScene scene;
    auto *box = new ZSmartToolBox(scene.container, true, nullptr);
    box->setGeometry(QRectF(100, 100, 80, 40));
    struct Spot {
        int spot;
        double ratio;
        QPointF expected;
    };
    // Spots 1 to 8 go clockwise from the top-left corner and 9 is the centre, which an unknown
    // value such as 42 also gives. The ratio pulls a spot inward by that share of half the width
    // and height: 0.5 moves (100, 100) by (20, 10) to (120, 110).
    const Spot spots[] = {{1, 0, {100, 100}},    {2, 0, {140, 100}},    {3, 0, {180, 100}},   {4, 0, {180, 120}},
                          {5, 0, {180, 140}},    {6, 0, {140, 140}},    {7, 0, {100, 140}},   {8, 0, {100, 120}},
                          {9, 0, {140, 120}},    {42, 0, {140, 120}},   {1, 0.5, {120, 110}}, {5, 0.5, {160, 130}}};
    for (const Spot &s : spots) {
        box->mInnerBoundAttachementBoxOffsetRatio = s.ratio;
        QPointF out;
        box->GetFixedAttachingPointLocationOnBox(static_cast<ZSmartToolBase::RectangleBoxAttachmentPoints>(s.spot), out);
        EXPECT_EQ(out, s.expected) << s.spot << " ratio " << s.ratio;
    }
    // The loop ends with ratio 0.5, and the checks below expect points on the outline itself.
    box->mInnerBoundAttachementBoxOffsetRatio = 0;
    QPointF out;
    EXPECT_EQ(box->GetClosestFixedPoint(QPointF(300, 121), out), 4);
    EXPECT_EQ(out, QPointF(180, 120));
    // Equal truncated distances: the first spot in order wins.
    EXPECT_EQ(box->GetClosestFixedPoint(QPointF(140, 120), out), 2);

    box->mAttachmentType = 0;
    EXPECT_EQ(box->GetAttachmentPoint(QPointF(150, 20)), QPointF(150, 100));
    box->mAttachmentType = 2;
    EXPECT_EQ(box->GetAttachmentPoint(QPointF(0, 150)), QPointF(100, 140));
    box->mAttachmentType = 7;
    box->mFixedAttachmentSpot = 6;
    EXPECT_EQ(box->GetAttachmentPoint(QPointF(0, 0)), QPointF(140, 140));

    // Running from above the box to its centre, the segment crosses the top edge at y = 100; the
    // next one stops short of the box.
    ASSERT_TRUE(box->GetAttachingPointOnBox(QPointF(140, 0), QPointF(140, 120), out));
    EXPECT_NEAR(out.y(), 100, 1e-4);
    EXPECT_FALSE(box->GetAttachingPointOnBox(QPointF(0, 0), QPointF(50, 50), out));
}

namespace {

// Makes plain handles except for one position, for which it has none.
class GappyCreator : public ZBoxControlPointWidgetCreator {
public:
    ZBoxControlPointWidget *CreateControlPoint(QGraphicsWidget *parent, QGraphicsWidget *controlled, int position,
                                               bool enabled) override {
        // Recorded before the null return, so calls also lists the position left without a handle.
        calls.append(position);
        enabledSeen = enabled;
        if (position == ZBoxControlPointWidget::TopMiddle)
            return nullptr;
        return ZBoxControlPointWidgetCreator::CreateControlPoint(parent, controlled, position, enabled);
    }
    QList<int> calls;
    bool enabledSeen = false;
};

} // namespace

// An installed creator makes the handles; a handle it cannot make is left out.
TEST(SmartToolBox, ReplaceableHandleCreator) {
    auto owned = std::make_unique<GappyCreator>();
    GappyCreator *creator = owned.get();
    ZBoxControlPointWidgetCreator::SetInstance(std::move(owned));
    ToolScene scene;
    auto *box = new ZSmartToolBox(scene.container, true, nullptr);
    box->setGeometry(QRectF(100, 80, 120, 60));
    box->SetShowControlPoints(true);
    EXPECT_EQ(creator->calls, (QList<int>{66536, 66537, 66538, 66539, 66540, 66541, 66542, 66543}));
    EXPECT_FALSE(creator->enabledSeen) << "resizing not allowed";
    ASSERT_EQ(box->mControlPoints.size(), 7);
    // The gap is closed up, so an index no longer equals the position minus 66536.
    EXPECT_EQ(box->mControlPoints[1]->GetPosition(), 66538);
    // The creator is shared by all boxes, so it is reset to keep GappyCreator out of later tests.
    ZBoxControlPointWidgetCreator::SetInstance(nullptr);
    EXPECT_NE(ZBoxControlPointWidgetCreator::Instance(), nullptr) << "a default again on next need";
}
