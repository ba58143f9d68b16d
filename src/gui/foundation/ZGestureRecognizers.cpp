/*
 * Turns the first finger's raw touch events into swipe, pan and tap results for Qt's gesture
 * manager. The recognizers keep nothing about a touch in themselves: positions live on the gesture
 * object, which lets one recognizer serve many targets. Each recognize() casts the gesture to the
 * class its own create() makes, so the two must be changed together. A touch normally runs from
 * begin, which notes the position, through updates to the end, which finishes or cancels the
 * gesture.
 */
#include "gui/foundation/ZGestureRecognizers.h"

#include <QSwipeGesture>
#include <QTouchEvent>
#include <QWidget>
#include <QtMath>

#include <cmath>

const char *const ZGestureRecognizer::kStartPointProperty = "startPoint";
Qt::GestureType ZPanGestureRecognizer::GestureType = static_cast<Qt::GestureType>(-1);
Qt::GestureType ZTapAndReleaseGestureRecognizer::GestureType = static_cast<Qt::GestureType>(-1);

namespace {

// The first touch point of a touch event, or null for any other event (or a touch without points).
const QTouchEvent::TouchPoint *FirstTouchPoint(QEvent *event) {
    // The pointer leads into the event's own list and is valid only as long as the event. A
    // cancelled touch also gives null, so the recognizers ignore it.
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        const auto &points = static_cast<QTouchEvent *>(event)->touchPoints();
        return points.isEmpty() ? nullptr : &points.first();
    }
    default:
        return nullptr;
    }
}

}  // namespace

void ZGestureRecognizer::reset(QGesture *gesture) {
    // An invalid variant removes a dynamic property, so the next touch finds no start point.
    gesture->setProperty(kStartPointProperty, QVariant());
    QGestureRecognizer::reset(gesture);
}

QGesture *ZSwipeGestureRecognizer::create(QObject *target) {
    Q_UNUSED(target)
    return new QSwipeGesture();
}

// Only the two ends of the stroke count; the path between them is not looked at.
QGestureRecognizer::Result ZSwipeGestureRecognizer::recognize(QGesture *gesture, QObject *, QEvent *event) {
    const QTouchEvent::TouchPoint *point = FirstTouchPoint(event);
    if (!point)
        return Ignore;
    const QVariant start = gesture->property(kStartPointProperty);
    switch (event->type()) {
    case QEvent::TouchBegin:
        gesture->setProperty(kStartPointProperty, point->pos());
        return MayBeGesture;
    case QEvent::TouchUpdate:
        // Lets a touch whose beginning was not seen start from its first update.
        if (start.isNull()) {
            gesture->setProperty(kStartPointProperty, point->pos());
            return MayBeGesture;
        }
        return Ignore;
    case QEvent::TouchEnd: {
        // A touch that ends without a start point measures from the origin, as an unset point reads.
        const QPointF from = start.toPointF();
        const int dx = static_cast<int>(point->pos().x() - from.x());
        const int dy = static_cast<int>(point->pos().y() - from.y());
        // The axes are tested separately and after truncation to whole pixels: a stroke of 12 by
        // 12 is cancelled although it is about 17 long, one of 15 by 0 is a swipe.
        if (std::abs(dx) < 15 && std::abs(dy) < 15)
            return CancelGesture;
        // This value of pi is what the swipe angles have always been computed with.
        double angle = std::atan2(static_cast<double>(-dy), static_cast<double>(dx)) * 180.0 / 3.14159265;
        // The vertical distance was negated because y grows downwards. A stroke straight down by
        // 20 therefore gives -90, which becomes 270.
        if (angle < 0)
            angle += 360.0;
        static_cast<QSwipeGesture *>(gesture)->setSwipeAngle(angle);
        return FinishGesture;
    }
    default:
        return Ignore;
    }
}

QGesture *ZPanGestureRecognizer::create(QObject *target) {
    Q_UNUSED(target)
    return new ZPanGesture();
}

QGestureRecognizer::Result ZPanGestureRecognizer::recognize(QGesture *gesture, QObject *, QEvent *event) {
    const QTouchEvent::TouchPoint *point = FirstTouchPoint(event);
    if (!point)
        return Ignore;
    auto *pan = static_cast<ZPanGesture *>(gesture);
    switch (event->type()) {
    case QEvent::TouchBegin:
        // Screen coordinates keep the delta right when the widget itself moves under the finger.
        pan->mLastPosition = point->screenPos();
        pan->mDelta = QPointF(0, 0);
        return MayBeGesture;
    case QEvent::TouchUpdate:
        // Must be taken before the last position is overwritten, or it would always be zero.
        pan->mDelta = point->screenPos() - pan->mLastPosition;
        pan->mLastPosition = point->screenPos();
        return TriggerGesture;
    case QEvent::TouchEnd:
        pan->mDelta = point->screenPos() - pan->mLastPosition;
        // Looks at the step since the last update, not at the whole pan: 3 px on both axes
        // cancels, 4 px on either one finishes.
        if (std::abs(pan->mDelta.x()) < 4 && std::abs(pan->mDelta.y()) < 4)
            return CancelGesture;
        return FinishGesture;
    default:
        return Ignore;
    }
}

QGesture *ZTapAndReleaseGestureRecognizer::create(QObject *target) {
    Q_UNUSED(target)
    return new ZTapAndReleaseGesture();
}

QGestureRecognizer::Result ZTapAndReleaseGestureRecognizer::recognize(QGesture *gesture, QObject *watched,
                                                                      QEvent *event) {
    // The start position is in widget coordinates, so other targets are left out.
    if (!watched || !watched->isWidgetType())
        return Ignore;
    const QTouchEvent::TouchPoint *point = FirstTouchPoint(event);
    if (!point)
        return Ignore;
    auto *tap = static_cast<ZTapAndReleaseGesture *>(gesture);
    // At the beginning of a touch this still measures from the previous one, and the result is not
    // used there.
    const QPointF moved = point->pos() - tap->mStartPosition;
    const bool still = std::abs(moved.x()) < 2 && std::abs(moved.y()) < 2;
    switch (event->type()) {
    case QEvent::TouchBegin:
        tap->mStartPosition = point->pos();
        return MayBeGesture;
    case QEvent::TouchUpdate:
        // Before the gesture has started, movement is left for the end of the touch to judge, so a
        // finger that strays and comes back can still tap.
        if (tap->state() == Qt::NoGesture)
            return Ignore;
        return still ? Ignore : CancelGesture;
    case QEvent::TouchEnd:
        return still ? FinishGesture : CancelGesture;
    default:
        return Ignore;
    }
}
