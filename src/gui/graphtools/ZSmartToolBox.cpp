/*
 * Implements a box that the user can drag by mouse or touch, that lines attach to and that can
 * carry text and resize handles. A press records the start point, each move shifts the box and
 * raises the moved event, and the release raises its own event and may push an undo command, which
 * later replays the move through the same moved event. Press, move and release share the start
 * points, the button state and the Control flag, so they depend on that order. Drag points,
 * geometry and attachment points are in the parent's coordinates, whereas border lines and
 * painting use the box's own. Border lines are cached and must be recomputed after a change of
 * size or border flags.
 */
#include "gui/graphtools/ZSmartToolBox.h"

#include "gui/graphtools/ZBoxControlPointWidget.h"
#include "gui/graphtools/ZToolDom.h"

#include "gui/foundation/ZTextElement.h"
#include "gui/foundation/ZUndoStack.h"
#include "gui/graph/DomGuiUtils.h"
#include "gui/renderers/KBW_ArrowHead.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/xml/DomUtils.h"

#include <QCursor>
#include <QDebug>
#include <QDomDocument>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTouchEvent>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// These names are the stored format: renaming one makes the values in existing documents
// unreadable under it.
const QString kBoxElement = QStringLiteral("SmartToolBoxElement");
const QString kGeom = QStringLiteral("SmartToolBoxGeom");
const QString kDrawBorder = QStringLiteral("SmartToolBoxDrawBorder");
const QString kActiveBorderColor = QStringLiteral("SmartToolBoxActiveBorderColor");
const QString kInactiveBorderColor = QStringLiteral("SmartToolBoxInactiveBorderColor");
const QString kLabelString = QStringLiteral("SmartToolBoxInactiveControlLabelString");
const QString kTextColor = QStringLiteral("SmartToolBoxTextColor");
const QString kSize = QStringLiteral("SmartToolBoxSize");
const QString kShowText = QStringLiteral("SmartToolBoxShowText");
const QString kText = QStringLiteral("SmartToolBoxText");
const QString kPlacedByUser = QStringLiteral("SmartToolBoxPlacedByUser");
const QString kAllowMouseMoving = QStringLiteral("SmartToolBoxAllowMouseMoving");
const QString kShowLabel = QStringLiteral("SmartToolBoxShowLabel");
const QString kAttachmentType = QStringLiteral("SmartToolBoxAttachmentType");
const QString kFixedSpot = QStringLiteral("SmartToolBoxFixedAttachmentSpot");
const QString kAllowX = QStringLiteral("SmartToolBoxAllowAxisMovementX");
const QString kAllowY = QStringLiteral("SmartToolBoxAllowAxisMovementY");
const QString kAllowResizing = QStringLiteral("SmartToolBoxAllowResizing");
const QString kFancy = QStringLiteral("SmartToolBoxFancySelectionBox");
// The spelling of this name and the next is part of the stored format too and has to stay as it
// is.
const QString kRatio = QStringLiteral("SmartToolBoxmInnerBoundAttachementBoxOffsetRatio");
const QString kRectToDraw = QStringLiteral("SmartToolBoxRectToDrawt");

// The tolerance is absolute and tiny (1e-12 on each axis), so a drag of a fraction of a pixel
// already counts as a move.
bool FuzzyEqual(QPointF a, QPointF b) { return qFuzzyIsNull(a.x() - b.x()) && qFuzzyIsNull(a.y() - b.y()); }

// A null line marks an edge without length, which paint leaves out.
QLineF EdgeOrNull(QPointF a, QPointF b) { return FuzzyEqual(a, b) ? QLineF() : QLineF(a, b); }

// The four edges of a rectangle in the order the attachment tests use: left, right, top, bottom.
void Edges(const QRectF &g, QLineF (&edges)[4]) {
    const double x = g.x(), y = g.y(), w = g.width(), h = g.height();
    edges[0] = QLineF(x, y, x, y + h);
    edges[1] = QLineF(x + w, y, x + w, y + h);
    edges[2] = QLineF(x + w, y, x, y);
    edges[3] = QLineF(x + w, y + h, x, y + h);
}

// Left wins ties, then right, then bottom, then top.
int PickEdge(const float (&d)[4]) {
    const float left = d[0], right = d[1], top = d[2], bottom = d[3];
    if (left <= right && left <= top && left <= bottom)
        return 0;
    if (right <= left && right <= top && right <= bottom)
        return 1;
    // Left needs no test here: were it smaller than bottom, it would also be smaller than right
    // and top and would have been returned above.
    if (bottom <= right && bottom <= top)
        return 3;
    return 2;
}

// The parent-coordinates point of a scene point.
QPointF ToParent(const QGraphicsItem *item, QPointF scenePoint) {
    // An item without a parent has its position in scene coordinates, so the point is already
    // right.
    const QGraphicsItem *parent = item->parentItem();
    return parent ? parent->mapFromScene(scenePoint) : scenePoint;
}

} // namespace

UndoSmartToolBoxMouseMove::UndoSmartToolBoxMouseMove(ZSmartToolBox *box, QPointF newPosition, QPointF oldPosition,
                                                     bool withControlKey)
    : QUndoCommand(box ? box->mUndoText : QString())
    , mBox(box)
    , mNewPosition(newPosition)
    , mOldPosition(oldPosition)
    , mWithControlKey(withControlKey) {}

// Pushing a command on a Qt undo stack calls redo at once. The drag has moved the box by then, so
// acting on that first call would move it twice.
void UndoSmartToolBoxMouseMove::redo() {
    if (mSkipFirstRedo) {
        mSkipFirstRedo = false;
        return;
    }
    MoveBy(mOldPosition, mNewPosition);
}

void UndoSmartToolBoxMouseMove::undo() { MoveBy(mNewPosition, mOldPosition); }

// Shifts by a difference instead of setting a position, because both points are pointer positions
// and not box corners. A drag from (100,50) to (130,45) is undone with the offset (-30,5). After a
// Control drag the box itself stays and only the event goes out. Codes 2 and 3 mark a replay,
// where a live drag raises 0 and 1.
void UndoSmartToolBoxMouseMove::MoveBy(QPointF from, QPointF to) {
    if (!mBox || !mBox->parentWidget())
        return;
    QPointF offset = to - from;
    // The axis locks are read when the command runs, not when the drag took place.
    if (!mBox->mAllowAxisMovementX)
        offset.setX(0);
    if (!mBox->mAllowAxisMovementY)
        offset.setY(0);
    if (!mWithControlKey)
        mBox->setPos(mBox->pos() + offset);
    mBox->mBoxMovedEvent.Raise(mWithControlKey ? 3u : 2u, offset);
}

ZSmartToolBox::ZSmartToolBox(QGraphicsWidget *parent, bool hideControlPointsOnFocusOut,
                             ZSmartToolBaseObjectOwner *owner)
    : QGraphicsWidget(parent)
    , mHideControlPointsOnFocusOut(hideControlPointsOnFocusOut)
    , mOwner(owner) {
    // Although the movable flag is set, the mouse handlers below do not call the base class, so
    // Qt's own dragging does not add to theirs.
    setFlags(QGraphicsItem::ItemIsFocusable | QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
    setFocusPolicy(Qt::ClickFocus);
    setContentsMargins(0, 0, 0, 0);
    setCursor(Qt::OpenHandCursor);
    // Without this Qt does not deliver touch events to the item, and the touch branch of
    // sceneEvent would not run.
    setAcceptTouchEvents(true);
}

// The owner is told first, while the text elements and handles still exist. Both are then deleted
// explicitly; the handles may have been given a parent other than this box, so destroying the
// box's children would not be enough.
ZSmartToolBox::~ZSmartToolBox() {
    if (mOwner)
        mOwner->ObjectIsBeingDeleted(this);
    for (ZTextElement *element : mTextElements)
        delete element;
    mTextElements.clear();
    RemoveControlPoints();
}

void ZSmartToolBox::SetShow(bool show) {
    setVisible(show);
    // Raised before mShow is updated, so a directly connected slot that reads mShow still sees the
    // old value.
    emit SignalShowEvent(show);
    for (ZTextElement *element : mTextElements)
        element->setVisible(show);
    mShow = show;
    update();
}

// Showing is refused while the box is hidden, but hiding goes through. The handles are created on
// the first show and afterwards only switched visible or invisible.
void ZSmartToolBox::SetShowControlPoints(bool show) {
    if ((show && !mShow) || mControlPointsShown == show)
        return;
    if (show && mControlPoints.isEmpty())
        CreateControlPoints(this, this);
    mControlPointsShown = show;
    for (ZBoxControlPointWidget *point : std::as_const(mControlPoints))
        point->setVisible(show);
}

void ZSmartToolBox::CreateControlPoints(QGraphicsWidget *parent, QGraphicsWidget *controlled) {
    for (int id = ZBoxControlPointWidget::TopLeft; id <= ZBoxControlPointWidget::BottomRight; ++id)
        CreateControlPoint(id, parent, controlled);
}

void ZSmartToolBox::CreateControlPoint(int id) { CreateControlPoint(id, this, this); }

// Subscribes each handle to this box's size and position events, which is how it learns that the
// box has changed. The events are this box's own even when the controlled widget is another one.
void ZSmartToolBox::CreateControlPoint(int id, QGraphicsWidget *parent, QGraphicsWidget *controlled) {
    ZBoxControlPointWidget *point =
        ZBoxControlPointWidgetCreator::Instance()->CreateControlPoint(parent, controlled, id, mAllowResizing);
    // A handle that could not be made is left out, and the caller's loop goes on with the
    // remaining ids.
    if (!point) {
        qDebug() << "failed to allocate memory for smart tool box control points" << Q_FUNC_INFO;
        return;
    }
    mSizeChangedEvent.AddDelegate(
        ZTwoArgDelegate<ZBoxControlPointWidget, ZBoxControlPointWidget, QGraphicsWidget &, const QRectF &>(
            point, &ZBoxControlPointWidget::SizeChangedHandler));
    mPositionChangedEvent.AddDelegate(
        ZTwoArgDelegate<ZBoxControlPointWidget, ZBoxControlPointWidget, QGraphicsWidget &, const QPointF &>(
            point, &ZBoxControlPointWidget::PositionChangedHandler));
    mControlPoints.append(point);
}

void ZSmartToolBox::RemoveControlPoints() {
    qDeleteAll(mControlPoints);
    mControlPoints.clear();
}

bool ZSmartToolBox::ControlPointHasFocus() const {
    return std::any_of(mControlPoints.cbegin(), mControlPoints.cend(),
                       [](const ZBoxControlPointWidget *point) { return point->hasFocus(); });
}

// Only the box and its handles count; the text elements do not, although they are children of the
// box.
bool ZSmartToolBox::GetIsThisGraphicsItemPartOfYou(QGraphicsItem *item) const {
    if (item == this)
        return true;
    return std::any_of(mControlPoints.cbegin(), mControlPoints.cend(),
                       [item](const ZBoxControlPointWidget *point) { return point == item; });
}

void ZSmartToolBox::SetBoxSize(double width, double height) {
    mSize = QSizeF(width, height);
    resize(width, height);
    update();
    // Qt sends no resize event when the size stays the same, so the border is recomputed here as
    // well and picks up changed border flags.
    UpdateBoxDrawPosition();
}

QPointF ZSmartToolBox::GetCenter() const { return geometry().center(); }

void ZSmartToolBox::UpdateTextAndResizeBoxToText(QString text, QFont font) {
    SetMultiLineBoxText(QVector<QString>{text}, font);
}

// Stacks the lines from top to bottom and fits the box around them. With margins (4,2), a focused
// border of 1 and lines of 50x12 and 80x12, the box becomes 2 * (4 + 1) + 80 = 90 wide and 2 * (2
// + 1) + 24 = 30 high. An empty list removes the elements and leaves margins and border only.
void ZSmartToolBox::SetMultiLineBoxText(QVector<QString> lines, QFont font) {
    // Elements are reused while the number of lines stays the same, so frequent text changes do
    // not rebuild them.
    if (static_cast<int>(mTextElements.size()) != lines.size()) {
        for (ZTextElement *element : mTextElements)
            delete element;
        mTextElements.clear();
        for (int i = 0; i < lines.size(); ++i) {
            auto *element = new ZTextElement(QString(), this);
            element->SetTextFont(font);
            element->setVisible(true);
            element->SetScaleFontToFitBounds(false);
            mTextElements.push_back(element);
        }
    }
    double y = 0, widest = 0;
    for (int i = 0; i < lines.size(); ++i) {
        ZTextElement *element = mTextElements[static_cast<size_t>(i)];
        QSizeF lineSize;
        // An active custom renderer takes over its one line, and the size it returns enters the
        // layout like that of a plain line.
        if (mCustomLineRenderer && mCustomLineRenderer->IsActive() && mCustomLineRenderer->GetLineIndex() == i) {
            lineSize = mCustomLineRenderer->RenderLine(element, lines.at(i), font, QPointF(0, y));
        } else {
            SetTextAndSizeOfTextElement(element, lines.at(i), QPointF(0, y), font);
            lineSize = element->size();
        }
        widest = std::max(widest, lineSize.width());
        y += lineSize.height();
    }
    // The focused border width is used in either state, so the box does not change size with the
    // focus.
    SetBoxSize(2 * (mTextMargin.x() + mFocusedBorderWidth) + widest, 2 * (mTextMargin.y() + mFocusedBorderWidth) + y);
}

void ZSmartToolBox::SetTextAndSizeOfTextElement(ZTextElement *element, QString text, QPointF position, QFont font) {
    if (!element)
        return;
    element->SetTextFont(font);
    element->setText(text);
    // Measured after the font is set, since the size depends on it. The caller's position is
    // without margin; the margin is added here.
    const QRectF measured = element->MeasureText(text);
    element->setGeometry(QRectF(position + mTextMargin, measured.size()));
}

// Recomputes the cached lines that paint draws. Nothing happens while the border is off, so code
// that turns it on has to call this afterwards.
void ZSmartToolBox::UpdateBoxDrawPosition() {
    if (!mDrawBorder)
        return;
    const double w = size().width(), h = size().height();
    mBorderLines[0] = EdgeOrNull(QPointF(0, 0), QPointF(w, 0));
    mBorderLines[1] = EdgeOrNull(QPointF(0, h), QPointF(w, h));
    mBorderLines[2] = EdgeOrNull(QPointF(0, 0), QPointF(0, h));
    mBorderLines[3] = EdgeOrNull(QPointF(w, 0), QPointF(w, h));
    if (!mFancySelectionBox)
        return;
    // The fancy border draws only the outer quarters of each side and leaves the middle open. A
    // width of 90 gives 22 and 67 after rounding down, so the top consists of 0 to 22 and 67 to
    // 90.
    const double qw = std::floor(w / 4), rw = std::floor(w - w / 4);
    const double qh = std::floor(h / 4), rh = std::floor(h - h / 4);
    mFancyBorderLines[0] = QLineF(0, 0, qw, 0);
    mFancyBorderLines[1] = QLineF(rw, 0, w, 0);
    mFancyBorderLines[2] = QLineF(0, h, qw, h);
    mFancyBorderLines[3] = QLineF(rw, h, w, h);
    mFancyBorderLines[4] = QLineF(0, 0, 0, qh);
    mFancyBorderLines[5] = QLineF(0, rh, 0, h);
    mFancyBorderLines[6] = QLineF(w, 0, w, qh);
    mFancyBorderLines[7] = QLineF(w, rh, w, h);
}

// Type 0 slides along the border, type 2 snaps to the nearest of the eight outer spots, and other
// values use the one fixed spot, for which the from point does not matter.
QPointF ZSmartToolBox::GetAttachmentPoint(QPointF from) {
    QPointF out;
    switch (mAttachmentType) {
    case 0: return ClosestPointOnBox(from);
    case 2: GetClosestFixedPoint(from, out); return out;
    default:
        GetFixedAttachingPointLocationOnBox(static_cast<RectangleBoxAttachmentPoints>(mFixedAttachmentSpot), out);
        return out;
    }
}

// Projects the point on each edge and takes the nearest projection. For a box of 100x50 at (0,0)
// and the point (120,20), the right edge wins with (100,20) at distance 20, ahead of the top edge
// with (100,0) at about 28. A point inside the box is moved to the border as well.
QPointF ZSmartToolBox::ClosestPointOnBox(QPointF point) {
    QLineF edges[4];
    Edges(geometry(), edges);
    QPointF projections[4];
    float distances[4];
    for (int i = 0; i < 4; ++i) {
        projections[i] = GetPointOnLineClosetToExternalPoint(edges[i].p1(), edges[i].p2(), point);
        distances[i] = static_cast<float>(GetDistanceBetweenTwoPoints(point, projections[i]));
    }
    return projections[PickEdge(distances)];
}

// The centre is not a candidate, as the loop ends at LeftCenter. Because of the whole-pixel
// comparison, distances of 10.2 and 10.9 are equal and the earlier spot is kept.
int ZSmartToolBox::GetClosestFixedPoint(QPointF point, QPointF &out) const {
    int best = TopLeft;
    qint64 bestDistance = 0;
    for (int spot = TopLeft; spot <= LeftCenter; ++spot) {
        QPointF location;
        GetFixedAttachingPointLocationOnBox(static_cast<RectangleBoxAttachmentPoints>(spot), location);
        const double exact = GetDistanceBetweenTwoPoints(point, location);
        // Truncated to whole pixels; a later spot must be strictly nearer.
        const qint64 distance = std::isfinite(exact) ? static_cast<qint64>(std::min(exact, 9.0e18)) : INT64_MAX;
        // The first spot is taken unconditionally, so out is set even when no distance is finite.
        if (spot == TopLeft || distance < bestDistance) {
            best = spot;
            bestDistance = distance;
            out = location;
        }
    }
    return best;
}

// The ratio draws the outer spots inwards: at 0 they lie on the border, at 1 they meet in the
// centre. With a width of 100 and a ratio of 0.2, the left spots are 10 in from the left side and
// the right spots 10 in from the right side.
void ZSmartToolBox::GetFixedAttachingPointLocationOnBox(RectangleBoxAttachmentPoints spot, QPointF &out) const {
    const QRectF g = geometry();
    const double x = g.x(), y = g.y(), w = g.width(), h = g.height();
    const double r = mInnerBoundAttachementBoxOffsetRatio;
    // The spot can come from a stored number, so it is compared as an int, and values outside the
    // enumeration fall to the default, the centre.
    switch (static_cast<int>(spot)) {
    case TopLeft: out = QPointF(x + w * r / 2, y + h * r / 2); break;
    case TopCenter: out = QPointF(x + w / 2, y + h * r / 2); break;
    case TopRight: out = QPointF(x + w - w * r / 2, y + h * r / 2); break;
    case RightCenter: out = QPointF(x + w - w * r / 2, y + h / 2); break;
    case BottomRight: out = QPointF(x + w - w * r / 2, y + h - h * r / 2); break;
    case BottomCenter: out = QPointF(x + w / 2, y + h - h * r / 2); break;
    case BottomLeft: out = QPointF(x + w * r / 2, y + h - h * r / 2); break;
    case LeftCenter: out = QPointF(x + w * r / 2, y + h / 2); break;
    default: out = QPointF(x + w / 2, y + h / 2); break;
    }
}

// Finds where the segment first crosses the border as seen from its start. Both points have to be
// in the parent's coordinates, as the geometry is. If the segment misses the border, or lies
// wholly inside, the result is false and out is left alone.
bool ZSmartToolBox::GetAttachingPointOnBox(QPointF from, QPointF to, QPointF &out) {
    QLineF edges[4];
    Edges(geometry(), edges);
    QPointF points[4];
    float distances[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        distances[i] = FLT_MAX;
        if (get_line_intersection(edges[i], QLineF(from, to), points[i])) {
            distances[i] = static_cast<float>(GetDistanceBetweenTwoPoints(from, points[i]));
            any = true;
        }
    }
    if (!any)
        return false;
    out = points[PickEdge(distances)];
    return true;
}

void ZSmartToolBox::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    if (!mShow)
        return;
    // While the custom line has the focus the box itself may not, yet it should still look
    // focused.
    const bool focused = mFocused || (mCustomLineRenderer && mCustomLineRenderer->HasFocus());
    const double w = size().width(), h = size().height();
    painter->save();
    QColor fill = focused ? mFocusedFillColor : mNotFocusedFillColor;
    // Replaces the alpha the colour came with. The opacities are plain public ints, so they are
    // clamped to the range QColor accepts.
    fill.setAlpha(std::clamp(focused ? mFocusedOpacity : mNotFocusedOpacity, 0, 255));
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(fill, Qt::SolidPattern));
    if (mShape == 1) {
        KBW_ArrowHead head(w / 4, h, h / 4, w / 8, 0);
        head.DrawArrowHead(*painter, QPointF(w / 2, h / 2), mArrowAngle, fill, fill);
    } else {
        painter->drawRect(QRectF(0, 0, w, h));
    }
    const int penWidth = focused ? mFocusedBorderWidth : mUnfocusedBorderWidth;
    if (mDrawBorder) {
        QPen pen(focused ? mActiveBorderColor : mInactiveBorderColor, penWidth, Qt::SolidLine, Qt::SquareCap,
                 Qt::BevelJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        if (mFancySelectionBox) {
            for (const QLineF &line : mFancyBorderLines)
                painter->drawLine(line);
        } else {
            for (const QLineF &line : mBorderLines) {
                // With square caps a line of no length would still show as a dot.
                if (!line.isNull())
                    painter->drawLine(line);
            }
        }
    }
    if (mShowText) {
        painter->setPen(QPen(mTextColor, penWidth));
        // The point is the left end of the text's baseline. This string is separate from the text
        // elements, which draw themselves as child items.
        painter->drawText(QPointF(3, 12), mText);
    }
    painter->restore();
}

void ZSmartToolBox::keyPressEvent(QKeyEvent *event) {
    event->accept();  // taken, so the view does not act on it
}

void ZSmartToolBox::contextMenuEvent(QGraphicsSceneContextMenuEvent *event) {
    QGraphicsWidget::contextMenuEvent(event);
}

void ZSmartToolBox::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    // Qt may synthesise mouse events from a touch; acting on them as well would move the box
    // twice.
    if (mTouchActive)
        return;
    const QPointF point = ToParent(this, event->scenePos());
    mCurrentPosition = point;
    mPressPoint = point;
    // The point has been recorded by now, but the press is refused. Ignoring it passes it to the
    // items below, and Qt then sends this box no moves or release for it.
    if (mDeleted || !mAllowMouseMoving || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    event->accept();
    // Control is sampled once, at the press, and holds for the whole drag and for its undo
    // command, whatever happens to the key meanwhile.
    mMoveWithControlKey = event->modifiers() & Qt::ControlModifier;
    mButtons = static_cast<int>(event->buttons());
    // The start point for undo, set only by an accepted press; mPressPoint serves to tell a click
    // from a drag.
    mPressPosition = point;
    // Unlike the release event, this one carries a point in the box's own coordinates.
    QPointF inBox = event->pos();
    mBoxPressedEvent.Raise(inBox);
}

// One step of a drag, shared by mouse and touch. A locked axis loses its part of the offset, so
// (5,3) with y locked becomes (5,0). With Control the box stays where it is, and code 1 passes the
// offset to the listeners instead.
void ZSmartToolBox::MoveStep(QPointF position, QPointF lastPosition) {
    QPointF offset = position - lastPosition;
    if (!mAllowAxisMovementX)
        offset.setX(0);
    if (!mAllowAxisMovementY)
        offset.setY(0);
    if (!mMoveWithControlKey)
        setPos(pos() + offset);
    mBoxMovedEvent.Raise(mMoveWithControlKey ? 1u : 0u, offset);
}

void ZSmartToolBox::mouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    if (mTouchActive)
        return;
    const QPointF position = ToParent(this, event->scenePos());
    mCurrentPosition = position;
    if (!mAllowMouseMoving || !(event->buttons() & Qt::LeftButton) || mDeleted) {
        event->ignore();
        return;
    }
    event->accept();
    // Each event adds the step since the last one. Points are taken in the parent's coordinates
    // because the box's own move along with it and would distort the offset.
    MoveStep(position, ToParent(this, event->lastScenePos()));
}

// Ends a mouse or touch drag. A release on the press point is a click: it clears the button state,
// so no undo command is pushed and the box is not marked as placed by the user. The released event
// goes out in both cases.
void ZSmartToolBox::Release(QPointF releasePoint) {
    if (FuzzyEqual(releasePoint, mPressPoint))
        mButtons = 0;
    if (mDeleted)
        return;
    // Handlers can set this to keep the drag off the undo stack; the box is not moved back here.
    bool cancel = false;
    ZMouseReleaseEventArgs args(mPressPoint, releasePoint);
    mBoxReleasedEvent.Raise(cancel, args);
    // A box the user dropped somewhere stays there: no automatic placement moves it again.
    if (mAllowMouseMoving && (mButtons & Qt::LeftButton) && !FuzzyEqual(releasePoint, mPressPoint))
        mPlacedByUser = true;
    if (mAllowMouseMoving && (mButtons & Qt::LeftButton) && !cancel)
        ZUndoStack::Instance()->Push(
            new UndoSmartToolBoxMouseMove(this, releasePoint, mPressPosition, mMoveWithControlKey));
    mButtons = 0;
}

void ZSmartToolBox::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    if (mTouchActive)
        return;
    // Release would return for a deleted box too, but here the event also has to be ignored so
    // that it can reach other items.
    if (mDeleted) {
        event->ignore();
        if (FuzzyEqual(ToParent(this, event->scenePos()), mPressPoint))
            mButtons = 0;
        return;
    }
    Release(ToParent(this, event->scenePos()));
}

// Translates touches into the same press, move and release steps as the mouse, following the first
// touch point only. Other events go to the base class, which calls the matching handlers.
bool ZSmartToolBox::sceneEvent(QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd)
        return QGraphicsWidget::sceneEvent(event);
    auto *touch = static_cast<QTouchEvent *>(event);
    const bool hasPoint = !touch->touchPoints().isEmpty();
    switch (type) {
    case QEvent::TouchBegin: {
        mTouchActive = true;
        if (!hasPoint) {
            event->ignore();
            return false;
        }
        // Qt sends the updates and the end of a touch only to an item that accepted its beginning.
        event->accept();
        const QPointF scene = touch->touchPoints().first().scenePos();
        const QPointF point = ToParent(this, scene);
        mPressPosition = point;
        mPressPoint = point;
        mCurrentPosition = point;
        // Touch drags do not look at Control, so a flag left from an earlier mouse drag must not
        // linger.
        mMoveWithControlKey = false;
        // A touch drag is undoable as a mouse drag is.
        mButtons = Qt::LeftButton;
        QPointF inBox = mapFromScene(scene);
        mBoxPressedEvent.Raise(inBox);
        return true;
    }
    case QEvent::TouchUpdate: {
        if (!hasPoint) {
            event->ignore();
            return false;
        }
        const QTouchEvent::TouchPoint &first = touch->touchPoints().first();
        mCurrentPosition = ToParent(this, first.scenePos());
        if (!mAllowMouseMoving || mDeleted) {
            event->ignore();
            return false;
        }
        event->accept();
        MoveStep(mCurrentPosition, ToParent(this, first.lastScenePos()));
        return true;
    }
    default: {
        // With no touch point there is no release position: the drag ends without a released event
        // or an undo command.
        if (!hasPoint) {
            mButtons = 0;
            return true;
        }
        event->accept();
        Release(ToParent(this, touch->touchPoints().first().scenePos()));
        return true;
    }
    }
}

void ZSmartToolBox::FocusChanged(bool gained) {
    if (mDeleted)
        return;
    QGraphicsWidget *self = this;
    // Raised before the border is recomputed, so border flags changed by a handler already take
    // effect in the next painting.
    mFocusChangedEvent.Raise(self);
    UpdateBoxDrawPosition();
    update();
    // Handles appear only on a visible, resizable box. On losing the focus they go away only if
    // the constructor was asked for that.
    if (gained && mShow && mAllowResizing && !mControlPointsShown)
        SetShowControlPoints(true);
    else if (!gained && mHideControlPointsOnFocusOut && mControlPointsShown)
        SetShowControlPoints(false);
}

void ZSmartToolBox::focusInEvent(QFocusEvent *event) {
    QGraphicsWidget::focusInEvent(event);
    FocusChanged(true);
}

void ZSmartToolBox::focusOutEvent(QFocusEvent *event) {
    QGraphicsWidget::focusOutEvent(event);
    FocusChanged(false);
}

void ZSmartToolBox::moveEvent(QGraphicsSceneMoveEvent *event) {
    QGraphicsWidget::moveEvent(event);
    // Also reached through setPos, so each drag step informs the handles. The point passed is
    // zero; the position has to be read from the widget.
    mPositionChangedEvent.Raise(*this, QPointF(0, 0));
}

void ZSmartToolBox::resizeEvent(QGraphicsSceneResizeEvent *event) {
    QGraphicsWidget::resizeEvent(event);
    // Handles resize us through setGeometry: the border must follow.
    UpdateBoxDrawPosition();
    mResizedEvent.Raise(nullptr);
    // Goes to the handles after the border is up to date. The rectangle starts at (0,0), so it
    // tells the size but not the place.
    mSizeChangedEvent.Raise(*this, QRectF(QPointF(0, 0), size()));
}

// Writes one element per box. Line texts, margins, border widths and the arrow shape are not among
// the stored values.
void ZSmartToolBox::SaveAttributes(QDomElement &parent) {
    if (parent.isNull())
        return;
    QDomElement element = parent.ownerDocument().createElement(kBoxElement);
    // The shared state goes inside the box's own element, where restoring looks for it.
    ZSmartToolBase::SaveAttributes(element);
    DomUtils::WriteRect(element, kGeom, geometry());
    DomUtils::WriteBool(element, kDrawBorder, mDrawBorder);
    DomGuiUtils::WriteColor(element, kActiveBorderColor, mActiveBorderColor);
    DomGuiUtils::WriteColor(element, kInactiveBorderColor, mInactiveBorderColor);
    DomUtils::WriteText(element, kLabelString, mInactiveControlLabelString);
    DomGuiUtils::WriteColor(element, kTextColor, mTextColor);
    DomUtils::WriteSize(element, kSize, mSize);
    DomUtils::WriteBool(element, kShowText, mShowText);
    DomUtils::WriteText(element, kText, mText);
    DomUtils::WriteBool(element, kAllowMouseMoving, mAllowMouseMoving);
    DomUtils::WriteBool(element, kShowLabel, mShowLabel);
    element.setAttribute(kAttachmentType, mAttachmentType);
    element.setAttribute(kFixedSpot, mFixedAttachmentSpot);
    DomUtils::WriteBool(element, kAllowX, mAllowAxisMovementX);
    DomUtils::WriteBool(element, kAllowY, mAllowAxisMovementY);
    DomUtils::WriteBool(element, kAllowResizing, mAllowResizing);
    DomUtils::WriteBool(element, kFancy, mFancySelectionBox);
    DomUtils::WriteDouble(element, kRatio, mInnerBoundAttachementBoxOffsetRatio);
    DomUtils::WriteRect(element, kRectToDraw, mRectToDraw);
    DomUtils::WriteBool(element, kPlacedByUser, mPlacedByUser);
    parent.appendChild(element);
}

void ZSmartToolBox::RestoreAttributes(QDomElement &parent) {
    QDomElement element = parent.firstChildElement(kBoxElement);
    if (element.isNull())
        return;
    ZSmartToolBase::RestoreAttributes(element);
    QRectF geometryRect(0, 0, 0, 0);
    ZToolDom::ReadRect(element, kGeom, geometryRect);
    // Raises move and resize events at once, before the values below are read, so handlers still
    // see the old settings.
    setGeometry(geometryRect);
    DomUtils::ReadBool(element, kDrawBorder, mDrawBorder);
    ZToolDom::ReadColor(element, kActiveBorderColor, mActiveBorderColor);
    ZToolDom::ReadColor(element, kInactiveBorderColor, mInactiveBorderColor);
    // A missing attribute gives an empty string here and replaces the present label.
    mInactiveControlLabelString = element.attribute(kLabelString);
    ZToolDom::ReadColor(element, kTextColor, mTextColor);
    // Only the remembered size is read; the widget's actual size comes from the geometry above.
    ZToolDom::ReadSize(element, kSize, mSize);
    DomUtils::ReadBool(element, kShowText, mShowText);
    mText = element.attribute(kText);
    DomUtils::ReadBool(element, kAllowMouseMoving, mAllowMouseMoving);
    DomUtils::ReadBool(element, kShowLabel, mShowLabel);
    // A document that does not say who placed the box keeps it where it stood, as the user's.
    mPlacedByUser = true;
    DomUtils::ReadBool(element, kPlacedByUser, mPlacedByUser);
    // Absent: 0 (nearest border point; the centre spot). A stored value out of range becomes what
    // any other value means: the fixed spot, in the centre.
    mAttachmentType = ZToolDom::ReadInt(element, kAttachmentType);
    if (element.hasAttribute(kAttachmentType) && (mAttachmentType < 0 || mAttachmentType > 2))
        mAttachmentType = 1;
    mFixedAttachmentSpot = ZToolDom::ReadInt(element, kFixedSpot);
    // An absent spot reads as 0, which lies outside the range but is kept, since it means the
    // centre anyway. A stored 12 becomes 9.
    if (element.hasAttribute(kFixedSpot) && (mFixedAttachmentSpot < TopLeft || mFixedAttachmentSpot > Center))
        mFixedAttachmentSpot = Center;
    DomUtils::ReadBool(element, kAllowX, mAllowAxisMovementX);
    DomUtils::ReadBool(element, kAllowY, mAllowAxisMovementY);
    DomUtils::ReadBool(element, kAllowResizing, mAllowResizing);
    DomUtils::ReadBool(element, kFancy, mFancySelectionBox);
    ZToolDom::ReadFiniteDouble(element, kRatio, mInnerBoundAttachementBoxOffsetRatio);
    ZToolDom::ReadRect(element, kRectToDraw, mRectToDraw);
    // The resize above used the border flags from before the restore, so the lines are computed
    // again with the restored ones.
    UpdateBoxDrawPosition();
    setVisible(true);
}
