/*
 * Drives a text annotation tool through real key and mouse events in a plot scene and checks how
 * its parts follow one another. Typed text sets the size of the box, the box places the delete
 * icon, and dragging the anchor fades that icon until the release. Other cases emit signals or
 * call the focus update directly, to see what the tool passes on and what it ignores. Each test
 * builds its own fixture, so no state carries over between them.
 */
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZBoxControlPointWidget.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"
#include "gui/graphtools/ZTextAnnotationTool.h"
#include "gui/graphtools/ZVisualControlElement.h"

#include "gui/foundation/ZTextEditGraphicsItem.h"
#include "gui/foundation/ZTextItemWidget.h"

#include "gui/graphtools/AnnotationTestSupport.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/support/EventLoopHelpers.h"

#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct TextToolFixture {
    // The size and positions given here differ from the starting layout the tests expect, so a
    // tool that used them would fail the first test.
    TextToolFixture() {
        (void)plot.X()->SetUnitMinimumAndMaximumValues(0, 100);
        (void)plot.Y()->SetUnitMinimumAndMaximumValues(0, 10);
        tool = new ZTextAnnotationTool(plot.Area(), nullptr, plot.plotArea, QSizeF(7, 9), QPointF(3, 4),
                                       QPointF(5, 6), nullptr);
    }
    ZSmartToolBox *Box() const { return tool->GetAnnotation()->GetMainBox(); }
    ZSmartToolBox *Anchor() const { return tool->GetAnnotation()->GetAnchorBox(); }
    QTextDocument *Document() const { return tool->GetTextBox()->GetTextItem()->document(); }
    // Gives the text item focus first, since the keys are sent to the viewport, then processes
    // pending events so that callers can check the resulting layout at once. Text is added to what
    // is already there.
    void Type(const QString &text) {
        tool->GetTextBox()->GetTextItem()->setFocus();
        QTest::keyClicks(plot.view.viewport(), text);
        QApplication::processEvents();
    }
    // The expected place is 10 to the right of the box and the icon offset above its top, with
    // both coordinates cut to whole numbers. For a box at (100, 200) that is 150.7 wide, x is
    // int(260.7) = 260.
    QPointF ExpectedIcon() const {
        const QRectF g = Box()->geometry();
        return QPointF(int(g.left() + g.width() + 10), int(g.top() - tool->GetIconOffset()));
    }
    // A move event names no button as its cause but reports the left one as held, which is what
    // makes it part of a drag. It is sent synchronously, so its effects can be checked on return.
    void MoveHeld(QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, plot.view.viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(plot.view.viewport(), &move);
    }

    PlotScene plot;
    ZTextAnnotationTool *tool;  // child item of the data area
};

} // namespace

TEST(TextAnnotationTool, StartsTheSameWhateverItIsGiven) {
    TextToolFixture f;
    auto *other = new ZTextAnnotationTool(f.plot.Area(), nullptr, f.plot.plotArea, QSizeF(300, 300), QPointF(0, 0),
                                          QPointF(400, 400), nullptr);
    // The two tools were given quite different sizes and positions, yet both must meet the same
    // fixed expectations.
    for (ZTextAnnotationTool *tool : {f.tool, other}) {
        ZAttachableAnnotation *annotation = tool->GetAnnotation();
        EXPECT_EQ(annotation->GetMainBox()->pos(), QPointF(100, 200));
        EXPECT_EQ(annotation->GetAnchorBox()->pos(), QPointF(200, 100));
        EXPECT_EQ(annotation->GetAnchorBox()->size(), QSizeF(12, 12));
        EXPECT_EQ(tool->geometry(), QRectF(QPointF(0, 0), f.plot.Area()->size())) << "the tool covers the data area";
        EXPECT_FALSE(annotation->GetMainBox()->mAllowResizing);
        EXPECT_TRUE(annotation->mHideIfAnchorOffScreen);
        EXPECT_FALSE(annotation->mBoxKeepsOwnUnits);
        EXPECT_EQ(tool->GetTextBox()->parentItem(), annotation->GetMainBox());
    }
    // The delete icon: the real image (24 px high) on its plate, half the difference above the box.
    ZVisualControlElement *icon = f.tool->GetDeleteIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(f.tool->GetIconOffset(), (icon->preferredHeight() - 24) / 2.0);
    EXPECT_EQ(icon->pos(), f.ExpectedIcon());
    EXPECT_EQ(icon->mFadeOutDelay, ZVisualControlElement::sFadeOutMilliSeconds);
    // Deleting a child item detaches it from its parent, so the scene will not delete it a second
    // time.
    delete other;
}

TEST(TextAnnotationTool, BoxGrowsWithTheText) {
    TextToolFixture f;
    const int margin = f.tool->GetMargin();
    f.Type(QStringLiteral("Absorbance maximum of the dye at 532 nm"));
    ASSERT_EQ(f.Document()->toPlainText(), QStringLiteral("Absorbance maximum of the dye at 532 nm"));
    const QSizeF document = f.Document()->size();
    EXPECT_GT(f.Box()->size().width(), 100);
    // The margin counts on both sides: a document 240 wide with a margin of 5 gives a box 250
    // wide. The height follows the same sum but does not drop below the box's minimum.
    EXPECT_DOUBLE_EQ(f.Box()->size().width(), document.width() + 2 * margin);
    EXPECT_DOUBLE_EQ(f.Box()->size().height(), std::max(document.height() + 2 * margin, f.Box()->minimumHeight()));
    EXPECT_EQ(f.tool->GetTextBox()->pos(), QPointF(margin, margin));
    EXPECT_EQ(f.tool->GetDeleteIcon()->pos(), f.ExpectedIcon()) << "the icon follows the growing box";
    EXPECT_EQ(f.Box()->pos(), QPointF(100, 200));

    // A second line grows the box downwards.
    const double oneLine = f.Box()->size().height();
    QTest::keyClick(f.plot.view.viewport(), Qt::Key_Return);
    f.Type(QStringLiteral("second"));
    EXPECT_GT(f.Box()->size().height(), oneLine);

    // Emptying the note restores growth without wrapping.
    f.tool->GetTextBox()->mGrowWidth = false;
    f.tool->GetTextBox()->mGrowHeight = false;
    QTest::keyClick(f.plot.view.viewport(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.plot.view.viewport(), Qt::Key_Backspace);
    EXPECT_TRUE(f.Document()->isEmpty());
    EXPECT_TRUE(f.tool->GetTextBox()->mGrowWidth);
    EXPECT_TRUE(f.tool->GetTextBox()->mGrowHeight);
    f.Type(QStringLiteral("A much longer note than the box was wide at first"));
    EXPECT_DOUBLE_EQ(f.Box()->size().width(), f.Document()->size().width() + 2 * margin);
}

// An anchor drag fades the icon once, at its start, and the release brings it back.
TEST(TextAnnotationTool, AnchorDragFadesTheIconOnce) {
    TextToolFixture f;
    ZVisualControlElement *icon = f.tool->GetDeleteIcon();
    QPropertyAnimation *fade = f.tool->GetAnimation(icon);
    ASSERT_NE(fade, nullptr);
    // (6, 6) is the middle of the 12 by 12 anchor.
    const QPoint start = f.plot.ToView(f.Anchor(), QPointF(6, 6));
    QTest::mousePress(f.plot.view.viewport(), Qt::LeftButton, Qt::NoModifier, start);
    f.MoveHeld(start + QPoint(10, 5));
    ASSERT_TRUE(f.tool->IsFadedWhileAnchorMoves());
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade->endValue().toDouble(), 0.0);
    // Well under way; the animation clock ticks in steps: compare with where it stood.
    ASSERT_TRUE(ProcessEventsUntil([fade] { return fade->currentTime() > 100; }));
    const int faded = fade->currentTime();
    ASSERT_GT(faded, 100);
    f.MoveHeld(start + QPoint(30, 15));
    // A restarted animation would begin again from time 0 and so fall below the recorded time.
    EXPECT_GE(fade->currentTime(), faded) << "the fade-out was started again";
    EXPECT_EQ(icon->pos(), f.ExpectedIcon());
    QTest::mouseRelease(f.plot.view.viewport(), Qt::LeftButton, Qt::NoModifier, start + QPoint(30, 15));
    EXPECT_FALSE(f.tool->IsFadedWhileAnchorMoves());
    EXPECT_EQ(fade->endValue().toDouble(), 1.0);
    // The anchor started at (200, 100) and the pointer moved by (30, 15) in all, counted from the
    // press and not from the last move.
    EXPECT_EQ(f.Anchor()->pos(), QPointF(230, 115));
}

// With the default, the main box's handles are disabled and never resize the text.
TEST(TextAnnotationTool, ControlPointsDoNotResizeTheText) {
    TextToolFixture f;
    f.Box()->CreateControlPoints(f.Box()->parentWidget(), f.Box());
    f.tool->ListenToControlPoints();
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_FALSE(f.Box()->mControlPoints.isEmpty());
    const QSizeF before = f.Box()->size();
    for (ZBoxControlPointWidget *point : std::as_const(f.Box()->mControlPoints)) {
        EXPECT_FALSE(point->isEnabled());
        // Emitting the signal directly bypasses the disabled state, so this also covers a resize
        // request that reaches the tool in spite of it.
        emit point->ResizedSignal(QRectF(0, 0, 400, 300));
    }
    EXPECT_EQ(f.Box()->size(), before);
}

// Focus: an unchanged state still tells the tool's listeners.
TEST(TextAnnotationTool, FocusStatusIsAlwaysPublished) {
    TextToolFixture f;
    struct Listener : ZEventHandlerHost {
        void OnFocus(ToolFocusChangedEventArgs &args) { seen.append(args.mHasFocus); tool = args.mTool; }
        QList<bool> seen;
        ZGraphTool *tool = nullptr;
    } listener;
    f.tool->mToolFocusChangedEvent.AddDelegate(
        ZOneArgDelegate<Listener, Listener, ToolFocusChangedEventArgs &>(&listener, &Listener::OnFocus));
    f.tool->GetTextBox()->GetTextItem()->setFocus();
    f.tool->UpdateFocusStatus();
    EXPECT_TRUE(f.Box()->mFocused);
    EXPECT_TRUE(f.tool->GetAnnotation()->GetLine()->mFocused);
    f.tool->UpdateFocusStatus();
    // Exactly two entries, one for each explicit update: giving the text item focus published
    // nothing by itself, and the second update published although the state was the same.
    EXPECT_EQ(listener.seen, QList<bool>({true, true}));
    EXPECT_EQ(listener.tool, f.tool);
    f.tool->mDeleted = true;
    f.tool->UpdateFocusStatus();
    EXPECT_EQ(listener.seen.size(), 2) << "a deleted tool publishes nothing";
}
