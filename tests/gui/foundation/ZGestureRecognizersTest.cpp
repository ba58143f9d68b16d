/*
 * Feeds hand-made touch events of one point to the swipe, pan and tap-and-release recognizers and
 * checks both the result of each step and the state left in the gesture. recognize() is called
 * directly, without Qt's gesture manager, so the test plays the manager's part: it creates the
 * gesture, sends begin, update and end in order, and owns the object. The state between events
 * lives in the gesture, which is why one recognizer can serve several sequences. Swipe and tap are
 * given widget coordinates, pan screen coordinates.
 */
#include "gui/foundation/ZGestureRecognizers.h"

#include "base/PythonRunner.h"

#include <QGraphicsObject>
#include <QSwipeGesture>
#include <QTouchDevice>
#include <QTouchEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Result = QGestureRecognizer::Result;

// A touch event of one point at pos (widget coordinates) and screen (screen coordinates).
std::unique_ptr<QTouchEvent> Touch(QEvent::Type type, QPointF pos, QPointF screen = {}) {
    // Static because the event keeps only a pointer to its device, which has to outlive each event
    // returned from here.
    static QTouchDevice device;
    QTouchEvent::TouchPoint point(0);
    point.setPos(pos);
    point.setScreenPos(screen);
    // The point's state has to agree with the event type, and the same value is passed as the
    // event's combined state. Anything other than begin or end counts as moved.
    const Qt::TouchPointState state = type == QEvent::TouchBegin ? Qt::TouchPointPressed
                                      : type == QEvent::TouchEnd ? Qt::TouchPointReleased
                                                                 : Qt::TouchPointMoved;
    point.setState(state);
    return std::make_unique<QTouchEvent>(type, &device, Qt::NoModifier, state, QList<QTouchEvent::TouchPoint>{point});
}

// The event lives only for this call, so the result and the gesture's own fields are all that can
// be checked afterwards.
Result Feed(QGestureRecognizer &recognizer, QGesture *gesture, QObject *watched, QEvent::Type type, QPointF pos,
            QPointF screen = {}) {
    auto event = Touch(type, pos, screen);
    return recognizer.recognize(gesture, watched, event.get());
}

}  // namespace

// Angles and cancels against Python's own atan2 with the conversion's value of pi.
TEST(ZGestureRecognizers, SwipeAnglesMatchPython) {
    const QPointF start(100, 100);
    // The first four lie right, up, left and down of the start. {114, 110} stays under 15 pixels
    // on both axes and is cancelled, while {115, 100} just reaches 15. {100, 114.9} is cancelled
    // because 14.9 is cut to 14, and the last end gives 85 and -87 from 85.5 and -87.75.
    const QPointF ends[] = {{160, 100}, {100, 40}, {40, 100}, {100, 160}, {114, 110}, {115, 100},
                            {100, 114.9}, {185.5, 12.25}};
    QStringList args;
    // QString::number() writes six significant digits by default, which is enough to pass each of
    // these coordinates exactly.
    for (const QPointF &end : ends)
        args << QString::number(end.x()) << QString::number(end.y());
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import math, sys
v = [float(a) for a in sys.argv[1:]]
for x, y in zip(v[0::2], v[1::2]):
    dx, dy = int(x - 100), int(y - 100)
    if abs(dx) < 15 and abs(dy) < 15:
        print('cancel')
    else:
        a = math.atan2(-dy, dx) * 180 / 3.14159265
        print(repr(a + 360 if a < 0 else a))
)"), &out, args)) << out.constData();
    const QList<QByteArray> expected = out.trimmed().split('\n');
    // One line per end point, so the shared index below is valid for both lists.
    ASSERT_EQ(expected.size(), int(std::size(ends)));

    ZSwipeGestureRecognizer recognizer;
    QWidget target;
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].constData());
        std::unique_ptr<QGesture> gesture(recognizer.create(&target));
        EXPECT_EQ(Feed(recognizer, gesture.get(), &target, QEvent::TouchBegin, start), QGestureRecognizer::MayBeGesture);
        // A start point is set once: later updates do not move it.
        EXPECT_EQ(Feed(recognizer, gesture.get(), &target, QEvent::TouchUpdate, (start + ends[i]) / 2),
                  QGestureRecognizer::Ignore);
        // The update before this lay halfway to the end. Had it moved the start, {115, 100} would
        // be measured from 107.5, only 7 pixels away, and come out cancelled.
        const Result result = Feed(recognizer, gesture.get(), &target, QEvent::TouchEnd, ends[i]);
        if (expected[i] == "cancel") {
            EXPECT_EQ(result, QGestureRecognizer::CancelGesture);
        } else {
            ASSERT_EQ(result, QGestureRecognizer::FinishGesture);
            EXPECT_DOUBLE_EQ(static_cast<QSwipeGesture *>(gesture.get())->swipeAngle(), expected[i].toDouble());
        }
        // The start is taken once per gesture, so a reset has to clear it before the object can
        // serve another swipe.
        recognizer.reset(gesture.get());
        EXPECT_TRUE(gesture->property("startPoint").isNull());
    }
    // Named values, so that the Python check itself is pinned.
    EXPECT_EQ(expected[0], "0.0");
    // The shortened pi is slightly too small, so dividing by it gives a little over 90 and 180.
    // Downward the raw angle is a little under -90, and adding 360 leaves it just below 270.
    EXPECT_NEAR(expected[1].toDouble(), 90.0000001, 1e-7);
    EXPECT_NEAR(expected[2].toDouble(), 180.0000002, 1e-7);
    EXPECT_NEAR(expected[3].toDouble(), 269.9999999, 1e-7);
}

TEST(ZGestureRecognizers, SwipeStartsAtFirstUpdateWithoutBegin) {
    ZSwipeGestureRecognizer recognizer;
    QWidget target;
    std::unique_ptr<QGesture> gesture(recognizer.create(&target));
    EXPECT_EQ(Feed(recognizer, gesture.get(), &target, QEvent::TouchUpdate, {50, 50}), QGestureRecognizer::MayBeGesture);
    // Measured from the update at {50, 50}, this is 30 pixels straight down, which is 270 degrees.
    // The tolerance takes in the shortened pi.
    EXPECT_EQ(Feed(recognizer, gesture.get(), &target, QEvent::TouchEnd, {50, 80}), QGestureRecognizer::FinishGesture);
    EXPECT_NEAR(static_cast<QSwipeGesture *>(gesture.get())->swipeAngle(), 270.0, 1e-6);
    QEvent other(QEvent::MouseMove);
    EXPECT_EQ(recognizer.recognize(gesture.get(), &target, &other), QGestureRecognizer::Ignore);
}

TEST(ZGestureRecognizers, PanFinishesOnlyWhenTheEndMovedFourPixels) {
    struct Case { QPointF end; Result result; };
    // Each end is judged against the last update at (130, 120), not against the begin at (100,
    // 100): the first case is 30 pixels from the begin and is still cancelled. The axes count
    // separately, since {133, 123} is about 4.2 pixels away in a straight line but only 3 on
    // either axis.
    const Case cases[] = {{{130, 120}, QGestureRecognizer::CancelGesture},
                          {{134, 120}, QGestureRecognizer::FinishGesture},
                          {{130, 116}, QGestureRecognizer::FinishGesture},
                          {{133, 123}, QGestureRecognizer::CancelGesture}};
    ZPanGestureRecognizer recognizer;
    QWidget target;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.end.x() << "," << c.end.y());
        std::unique_ptr<QGesture> gesture(recognizer.create(&target));
        auto *pan = static_cast<ZPanGesture *>(gesture.get());
        EXPECT_EQ(Feed(recognizer, pan, &target, QEvent::TouchBegin, {}, {100, 100}), QGestureRecognizer::MayBeGesture);
        EXPECT_EQ(pan->mDelta, QPointF(0, 0));
        EXPECT_EQ(Feed(recognizer, pan, &target, QEvent::TouchUpdate, {}, {130, 120}), QGestureRecognizer::TriggerGesture);
        EXPECT_EQ(pan->mDelta, QPointF(30, 20));
        EXPECT_EQ(pan->mLastPosition, QPointF(130, 120));
        // The end stores its own step in mDelta but leaves mLastPosition at the last update, so
        // for {134, 120} the delta is (4, 0) and the position stays (130, 120).
        EXPECT_EQ(Feed(recognizer, pan, &target, QEvent::TouchEnd, {}, c.end), c.result);
        EXPECT_EQ(pan->mDelta, c.end - QPointF(130, 120));
        EXPECT_EQ(pan->mLastPosition, QPointF(130, 120));
    }
}

TEST(ZGestureRecognizers, TapAndReleaseWithinTwoPixelsOnWidgetsOnly) {
    ZTapAndReleaseGestureRecognizer recognizer;
    QWidget target;
    struct Case { QPointF end; Result result; };
    // The limit itself is outside: 1.5 pixels finish the gesture on either axis, while exactly 2
    // cancel it.
    const Case cases[] = {{{11.5, 10}, QGestureRecognizer::FinishGesture},
                          {{10, 8.5}, QGestureRecognizer::FinishGesture},
                          {{12, 10}, QGestureRecognizer::CancelGesture},
                          {{10, 12.5}, QGestureRecognizer::CancelGesture}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.end.x() << "," << c.end.y());
        std::unique_ptr<QGesture> gesture(recognizer.create(&target));
        EXPECT_EQ(Feed(recognizer, gesture.get(), &target, QEvent::TouchBegin, {10, 10}),
                  QGestureRecognizer::MayBeGesture);
        EXPECT_EQ(static_cast<ZTapAndReleaseGesture *>(gesture.get())->mStartPosition, QPointF(10, 10));
        // Not yet started in Qt's sense: updates are left alone.
        EXPECT_EQ(Feed(recognizer, gesture.get(), &target, QEvent::TouchUpdate, {30, 30}), QGestureRecognizer::Ignore);
        // Only the end position is compared with the start. The update 20 pixels away on both axes
        // does not spoil a tap that is released close to where it began.
        EXPECT_EQ(Feed(recognizer, gesture.get(), &target, QEvent::TouchEnd, c.end), c.result);
    }
    // A graphics object is no widget; nor is a missing target.
    QGraphicsObject *item = nullptr;
    // The loop below passes a null target first and then this plain QObject, and the begin has to
    // be ignored for both.
    QObject notAWidget;
    std::unique_ptr<QGesture> gesture(recognizer.create(&target));
    for (QObject *watched : {static_cast<QObject *>(item), &notAWidget})
        EXPECT_EQ(Feed(recognizer, gesture.get(), watched, QEvent::TouchBegin, {10, 10}), QGestureRecognizer::Ignore);
    // The recognizers are used here without being registered with Qt, and both static types still
    // hold -1.
    EXPECT_EQ(ZTapAndReleaseGestureRecognizer::GestureType, static_cast<Qt::GestureType>(-1));
    EXPECT_EQ(ZPanGestureRecognizer::GestureType, static_cast<Qt::GestureType>(-1));
}
