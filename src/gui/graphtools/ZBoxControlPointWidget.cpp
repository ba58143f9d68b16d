/*
 * Draws a drag handle on a box's corner or edge middle and turns mouse or touch drags into a new
 * geometry for that box. Mouse and touch events share one path: the press records the box's
 * geometry, each move computes a rectangle from that record and applies it at once, and the
 * release announces the result if the box changed. Resizing the box brings the handle back to its
 * edge through the size handler. Handles are made through a replaceable creator object.
 */
#include "gui/graphtools/ZBoxControlPointWidget.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTouchEvent>

#include <cmath>

// Set to true on the controlled box by every drag step, so other code can tell a box the user has
// sized from one sized by the program.
const char *const ZBoxControlPointWidget::sDynamicPropertyName = "UserResized";
std::unique_ptr<ZBoxControlPointWidgetCreator> ZBoxControlPointWidgetCreator::sInstance;

ZBoxControlPointWidget::ZBoxControlPointWidget(QGraphicsWidget *parent, QGraphicsWidget *controlled, int position,
                                               bool enabled)
    : QGraphicsWidget(parent)
    , mEnabled(enabled)
    , mControlled(controlled)
    , mPosition(position) {
    // The minimum size is read once here, so a later change to the box's minimum does not reach an
    // existing handle. A minimum of zero counts as none.
    setFocusPolicy(Qt::ClickFocus);
    setAcceptTouchEvents(true);
    resize(kSide, kSide);
    SetActionCursor();
    UpdatePosition();
    if (mControlled) {
        const QSizeF minimum = mControlled->effectiveSizeHint(Qt::MinimumSize);
        mMinimumHeight = minimum.height();
        mHasMinimumHeight = mMinimumHeight > 0;
        mMinimumWidth = minimum.width();
        mHasMinimumWidth = mMinimumWidth > 0;
    }
}

ZBoxControlPointWidget::~ZBoxControlPointWidget() = default;

// The F diagonal runs from top left to bottom right, the B diagonal from top right to bottom left.
// A disabled handle keeps the default cursor.
void ZBoxControlPointWidget::SetActionCursor() {
    if (!mEnabled)
        return;
    switch (mPosition) {
    case TopLeft:
    case BottomRight: setCursor(Qt::SizeFDiagCursor); break;
    case TopRight:
    case BottomLeft: setCursor(Qt::SizeBDiagCursor); break;
    case TopMiddle:
    case BottomMiddle: setCursor(Qt::SizeVerCursor); break;
    case MiddleLeft:
    case MiddleRight: setCursor(Qt::SizeHorCursor); break;
    default: break;
    }
}

// Centres the handle on its corner or edge middle, in the box's own coordinates. For a 200 x 100
// box, MiddleRight puts the handle's centre at (200, 50), hence its top left at (200 - half, 50 -
// half).
void ZBoxControlPointWidget::UpdatePosition() {
    if (!mControlled)
        return;
    const double w = mControlled->size().width(), h = mControlled->size().height();
    const double half = kSide / 2;
    QPointF offset(0, 0);
    switch (mPosition) {
    case TopLeft: offset = QPointF(-half, -half); break;
    case TopMiddle: offset = QPointF(w / 2 - half, -half); break;
    case TopRight: offset = QPointF(w - half, -half); break;
    case MiddleLeft: offset = QPointF(-half, h / 2 - half); break;
    case MiddleRight: offset = QPointF(w - half, h / 2 - half); break;
    case BottomLeft: offset = QPointF(-half, h - half); break;
    case BottomMiddle: offset = QPointF(w / 2 - half, h - half); break;
    case BottomRight: offset = QPointF(w - half, h - half); break;
    default: break;
    }
    setPos(offset);
}

void ZBoxControlPointWidget::SizeChangedHandler(QGraphicsWidget &, const QRectF &) { UpdatePosition(); }

void ZBoxControlPointWidget::PositionChangedHandler(QGraphicsWidget &, const QPointF &) {
    // A child of the box: it moves with it.
}

QSizeF ZBoxControlPointWidget::sizeHint(Qt::SizeHint, const QSizeF &) const { return QSizeF(kSide, kSide); }

// Works in scene coordinates from the rectangle recorded at the press, not from the current one,
// so rounding and clamping do not build up over a drag. A middle handle changes one dimension
// only.
QRectF ZBoxControlPointWidget::ComputeControllingWidgetGeometry(const QPointF &p) const {
    if (!mControlled)
        return QRectF();
    const double x0 = mPressSceneRect.x(), y0 = mPressSceneRect.y();
    const double w0 = mPressSceneRect.width(), h0 = mPressSceneRect.height();
    double left = x0, top = y0, width = w0, height = h0;
    const bool leftSide = mPosition == TopLeft || mPosition == MiddleLeft || mPosition == BottomLeft;
    const bool rightSide = mPosition == TopRight || mPosition == MiddleRight || mPosition == BottomRight;
    const bool topSide = mPosition == TopLeft || mPosition == TopMiddle || mPosition == TopRight;
    const bool bottomSide = mPosition == BottomLeft || mPosition == BottomMiddle || mPosition == BottomRight;
    if (leftSide) {
        // The right edge stays put: with x0 = 100 and w0 = 200, a pointer at 150 gives left 150
        // and width 150, still ending at 300.
        left = p.x();
        width = w0 - (p.x() - x0);
    } else if (rightSide) {
        width = p.x() - x0;
    }
    if (topSide) {
        top = p.y();
        height = h0 - (p.y() - y0);
    } else if (bottomSide) {
        height = p.y() - y0;
    }
    // A pointer dragged past the fixed edge gives a negative size, which this flips. In the same
    // example, a pointer at 350 gives left 350 and width -50, which becomes left 300 and width 50.
    QRectF rect = QRectF(left, top, width, height).normalized();
    // Too narrow: exactly the minimum, from the edge that stays, on the pointer's side of it.
    const double minimumWidth = mHasMinimumWidth ? mMinimumWidth : 0.0;
    if (rect.width() < minimumWidth && (leftSide || rightSide)) {
        const double fixed = leftSide ? x0 + w0 : x0;
        // With the fixed edge at 300 and a minimum of 80, a pointer at 280 gives left 220, and one
        // at 310 gives left 300. The width must be set afterwards, because setLeft moves the left
        // edge alone and so alters the width.
        rect.setLeft(p.x() < fixed ? fixed - minimumWidth : fixed);
        rect.setWidth(minimumWidth);
    }
    const double minimumHeight = mHasMinimumHeight ? mMinimumHeight : 0.0;
    if (rect.height() < minimumHeight && (topSide || bottomSide)) {
        const double fixed = topSide ? y0 + h0 : y0;
        rect.setTop(p.y() < fixed ? fixed - minimumHeight : fixed);
        rect.setHeight(minimumHeight);
    }
    return rect;
}

// Keeps two records: the geometry in the parent's coordinates, which EndDrag compares against, and
// the scene rectangle, from which the moves are computed.
void ZBoxControlPointWidget::BeginDrag() {
    mPressed = true;
    if (mControlled) {
        mPressGeometry = QRectF(mControlled->pos(), mControlled->size());
        mPressSceneRect = QRectF(mControlled->scenePos(), mControlled->size());
    }
}

// Needs a controlled box; both callers test for one first.
void ZBoxControlPointWidget::DragTo(const QPointF &scenePoint) {
    const QRectF rect = ComputeControllingWidgetGeometry(scenePoint);
    QPointF topLeft = rect.topLeft();
    // setGeometry expects the parent's coordinates, while the computed corner is in scene
    // coordinates.
    if (QGraphicsItem *parent = mControlled->parentItem())
        topLeft = parent->mapFromScene(topLeft);
    mControlled->setGeometry(QRectF(topLeft, rect.size()));
    mControlled->setProperty(sDynamicPropertyName, true);
}

// A press and release without a change emits nothing, so listeners hear of a drag once, at its
// end, with the rectangle in the parent's coordinates.
void ZBoxControlPointWidget::EndDrag() {
    if (mControlled) {
        const QRectF now(mControlled->pos(), mControlled->size());
        const bool changed = !qFuzzyCompare(now.x(), mPressGeometry.x()) || !qFuzzyCompare(now.y(), mPressGeometry.y()) ||
                             !qFuzzyCompare(now.width(), mPressGeometry.width()) ||
                             !qFuzzyCompare(now.height(), mPressGeometry.height());
        if (changed) {
            mControlled->setGeometry(now);
            if (!mControlled->isVisible())
                mControlled->setVisible(true);
            emit ResizedSignal(now);
        }
    }
    mPressed = false;
}

void ZBoxControlPointWidget::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    if (mTouchMode)
        return;
    if (!mEnabled) {
        event->accept();  // keeps the press from the items below
        return;
    }
    if (event->button() != Qt::LeftButton) {
        // Ignoring the press lets other buttons reach the items beneath.
        event->ignore();
        return;
    }
    BeginDrag();
    event->accept();
}

void ZBoxControlPointWidget::mouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    if (mTouchMode || !mPressed || !mControlled)
        return;
    DragTo(event->scenePos());
    event->accept();
}

void ZBoxControlPointWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    if (mTouchMode)
        return;
    if (mPressed && event->button() == Qt::LeftButton)
        EndDrag();
    mPressed = false;
    event->accept();
}

bool ZBoxControlPointWidget::sceneEvent(QEvent *event) {
    switch (event->type()) {
    case QEvent::TouchBegin: {
        // From the first touch on, the mouse handlers return at once, so mouse events synthesized
        // from touches cannot run a second drag alongside.
        mTouchMode = true;
        auto *touch = static_cast<QTouchEvent *>(event);
        if (!mEnabled) {
            event->ignore();
            return true;
        }
        if (touch->touchPoints().isEmpty())
            return false;
        BeginDrag();
        // Qt delivers the later updates and the end of a touch only to an item that accepted its
        // beginning.
        event->accept();
        return true;
    }
    case QEvent::TouchUpdate: {
        auto *touch = static_cast<QTouchEvent *>(event);
        if (touch->touchPoints().isEmpty())
            return false;
        if (!mPressed || !mControlled)
            return true;
        // Touch positions are in the handle's own coordinates, and DragTo takes a scene point.
        // Only the first finger steers.
        DragTo(mapToScene(touch->touchPoints().first().pos()));
        event->accept();
        return true;
    }
    case QEvent::TouchEnd:
        if (mPressed)
            EndDrag();
        mPressed = false;
        event->accept();
        return true;
    default:
        return QGraphicsWidget::sceneEvent(event);
    }
}

void ZBoxControlPointWidget::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    // Ten device pixels at any zoom.
    const QTransform inverse = painter->deviceTransform().inverted();
    const QRectF disc = inverse.mapRect(QRectF(0, 0, 10, 10));
    const double rx = disc.width() / 2, ry = disc.height() / 2;
    if (std::abs(rx) <= 2.220446049250313e-16 || std::abs(ry) <= 2.220446049250313e-16)
        return;
    QRadialGradient gradient(QPointF(20, 20), 10);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, QColor(188, 202, 255));
    painter->save();
    painter->setOpacity(1.0);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->drawEllipse(QPointF(kSide / 2, kSide / 2), rx, ry);
    painter->restore();
}

ZBoxControlPointWidget *ZBoxControlPointWidgetCreator::CreateControlPoint(QGraphicsWidget *parent,
                                                                          QGraphicsWidget *controlled, int position,
                                                                          bool enabled) {
    // The parent item, when given, owns the new handle and deletes it.
    return new ZBoxControlPointWidget(parent, controlled, position, enabled);
}

// Creates the default creator on first use, unless SetInstance has already supplied one.
ZBoxControlPointWidgetCreator *ZBoxControlPointWidgetCreator::Instance() {
    if (!sInstance)
        sInstance = std::make_unique<ZBoxControlPointWidgetCreator>();
    return sInstance.get();
}

// Destroys the previous creator, so a pointer obtained earlier from Instance must not be kept
// across this call. Passing null makes the next Instance call build the default again.
void ZBoxControlPointWidgetCreator::SetInstance(std::unique_ptr<ZBoxControlPointWidgetCreator> creator) {
    sInstance = std::move(creator);
}
