#pragma once

#include "base/events/ZEventHandlerHost.h"

#include <QGraphicsWidget>
#include <QRectF>

#include <memory>

// One of the eight disc handles around a tool box, with which the user resizes the box by mouse
// or touch. A child item of the box it controls, owned by it; GUI thread.
class ZBoxControlPointWidget : public QGraphicsWidget, public ZEventHandlerHost {
    Q_OBJECT
public:
    // Which handle: corners and edge middles, in the order a box creates them.
    enum Position {
        TopLeft = 66536,
        TopMiddle = 66537,
        TopRight = 66538,
        MiddleLeft = 66539,
        MiddleRight = 66540,
        BottomLeft = 66541,
        BottomMiddle = 66542,
        BottomRight = 66543
    };
    // Handles are this big and centred on their point of the box's outline.
    static constexpr double kSide = 44.0;
    // The dynamic property set to true on the box whenever a drag changes its geometry.
    static const char *const sDynamicPropertyName;

    ZBoxControlPointWidget(QGraphicsWidget *parent, QGraphicsWidget *controlled, int position, bool enabled);
    ~ZBoxControlPointWidget() override;

    void SetActionCursor();
    void UpdatePosition();
    void SizeChangedHandler(QGraphicsWidget &widget, const QRectF &rect);
    void PositionChangedHandler(QGraphicsWidget &widget, const QPointF &point);
    // The box's new scene rectangle for the pointer at scenePoint.
    QRectF ComputeControllingWidgetGeometry(const QPointF &scenePoint) const;

    int GetPosition() const { return mPosition; }
    bool IsEnabled() const { return mEnabled; }
    bool IsPressed() const { return mPressed; }
    bool IsTouchMode() const { return mTouchMode; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

signals:
    void ResizedSignal(const QRectF &rect);

protected:
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF &constraint = QSizeF()) const override;
    bool sceneEvent(QEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    void BeginDrag();
    void DragTo(const QPointF &scenePoint);
    void EndDrag();

    bool mEnabled;
    bool mPressed = false;
    QGraphicsWidget *mControlled;  // the box; our parent outlives us
    QRectF mPressGeometry;
    qint32 mPosition;
    bool mTouchMode = false;
    QRectF mPressSceneRect;
    bool mHasMinimumWidth = false;
    bool mHasMinimumHeight = false;
    double mMinimumHeight = 0.0;
    double mMinimumWidth = 0.0;
};

// Makes the handles of tool boxes; an application may install its own.
class ZBoxControlPointWidgetCreator {
public:
    virtual ~ZBoxControlPointWidgetCreator() = default;
    virtual ZBoxControlPointWidget *CreateControlPoint(QGraphicsWidget *parent, QGraphicsWidget *controlled,
                                                       int position, bool enabled);

    // The creator in use, made on first need; deleted at exit.
    static ZBoxControlPointWidgetCreator *Instance();
    // Takes ownership; the old creator is deleted.
    static void SetInstance(std::unique_ptr<ZBoxControlPointWidgetCreator> creator);

private:
    static std::unique_ptr<ZBoxControlPointWidgetCreator> sInstance;
};
