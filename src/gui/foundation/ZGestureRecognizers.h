#pragma once

#include <QGesture>
#include <QGestureRecognizer>
#include <QPointF>

// Touch gesture recognizers for Qt's gesture framework: a quick stroke's direction (swipe), the
// finger's movement on the screen (pan) and a touch lifted where it went down (tap and release).
// Each reads only the first touch point of raw touch events. The main window creates them at
// start-up and registers them with Qt, which then owns them. GUI thread.
class ZGestureRecognizer : public QGestureRecognizer {
public:
    // Forgets the swipe's start point, then Qt's reset.
    void reset(QGesture *gesture) override;

    // The dynamic property holding a swipe's start point (null while not started).
    static const char *const kStartPointProperty;
};

// Reports the angle of a stroke of at least 15 px: 0 to the right, 90 upwards on the screen.
class ZSwipeGestureRecognizer : public ZGestureRecognizer {
public:
    QGesture *create(QObject *target) override;
    Result recognize(QGesture *gesture, QObject *watched, QEvent *event) override;
};

// The finger's movement in screen coordinates since the last touch event.
class ZPanGesture : public QGesture {
    Q_OBJECT
public:
    explicit ZPanGesture(QObject *parent = nullptr) : QGesture(parent) {}

    QPointF mLastPosition;
    QPointF mDelta;
};

class ZPanGestureRecognizer : public ZGestureRecognizer {
public:
    QGesture *create(QObject *target) override;
    Result recognize(QGesture *gesture, QObject *watched, QEvent *event) override;
    // Qt's: the pan keeps no state of the recognizer's own.
    void reset(QGesture *gesture) override { QGestureRecognizer::reset(gesture); }

    static Qt::GestureType GestureType;  // -1 until registered
};

// A touch lifted within 2 px of where it went down, on a widget.
class ZTapAndReleaseGesture : public QGesture {
    Q_OBJECT
public:
    explicit ZTapAndReleaseGesture(QObject *parent = nullptr) : QGesture(parent) {}

    QPointF mStartPosition;  // in the touched widget's coordinates
};

class ZTapAndReleaseGestureRecognizer : public ZGestureRecognizer {
public:
    QGesture *create(QObject *target) override;
    Result recognize(QGesture *gesture, QObject *watched, QEvent *event) override;
    void reset(QGesture *gesture) override { QGestureRecognizer::reset(gesture); }

    static Qt::GestureType GestureType;  // -1 until registered
};
