/*
 * Draws the background of a plot (gridlines, edges, zero lines, focus frame) and turns mouse,
 * touch and key input into axis changes. ComputeGridlines works the lines out in pixels and keeps
 * them in two lists that painting merely replays, so a changed range or size needs a new
 * computation. A pan runs from a pointer step through TranslateTo to the plot area, whereas a
 * pinch sets the axis ranges directly. Both pan paths share the last pointer position, and the
 * touch state decides which of them is active.
 */
#include "gui/graph/ZDataArea.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZVisibleSpectrumBand.h"

#include <QCursor>
#include <QDebug>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QTouchEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

ZDataArea::ZDataArea(ZPlotArea *owner)
    : QGraphicsWidget(owner)
    , mOwner(owner) {
    setFocusPolicy(Qt::StrongFocus);
    setAcceptHoverEvents(false);
    setCursor(Qt::OpenHandCursor);
    // Gridlines and zero lines may be laid beyond the edges; clipping to the shape is what hides
    // those parts.
    setFlag(QGraphicsItem::ItemClipsToShape);
    setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    setAcceptTouchEvents(true);
    // 0 means no touch seen yet, 1 touch seen, 2 a pinch under way.
    SetTouchState(0);
}

// Both axes hold this area as a customer, so it has to leave them here or they would go on
// notifying a dead object.
ZDataArea::~ZDataArea() {
    ZVisibleSpectrumBand::Forget(this);
    if (mHorizontalAxis)
        mHorizontalAxis->RemoveLinearAxisCustomer(this);
    if (mVerticalAxis)
        mVerticalAxis->RemoveLinearAxisCustomer(this);
}

// Clearing the pointer keeps the destructor and the setters from calling RemoveLinearAxisCustomer
// on an axis that is gone.
void ZDataArea::AxisBeingDestroyed(const ZLinearAxis &axis) {
    if (mHorizontalAxis == &axis)
        mHorizontalAxis = nullptr;
    if (mVerticalAxis == &axis)
        mVerticalAxis = nullptr;
}

// Leaves the old axis before joining the new one, so the area is not told about an axis it no
// longer follows. Null just detaches.
void ZDataArea::SetControllingHorizontalAxis(ZLinearAxis *axis) {
    if (mHorizontalAxis)
        mHorizontalAxis->RemoveLinearAxisCustomer(this);
    mHorizontalAxis = axis;
    if (axis)
        axis->AddLinearAxisCustomer(this);
}

void ZDataArea::SetControllingVerticalAxis(ZLinearAxis *axis) {
    if (mVerticalAxis)
        mVerticalAxis->RemoveLinearAxisCustomer(this);
    mVerticalAxis = axis;
    if (axis)
        axis->AddLinearAxisCustomer(this);
}

// Answers true unless one of the axes asked about exists and is free. With the horizontal axis
// locked and the vertical one free, asking for both gives false; a missing axis counts as locked,
// and asking for neither gives true.
bool ZDataArea::GetTranslationLockedForAxes(bool horizontal, bool vertical) const {
    if (horizontal && mHorizontalAxis && !mHorizontalAxis->GetTranslationLocked())
        return false;
    if (vertical && mVerticalAxis && !mVerticalAxis->GetTranslationLocked())
        return false;
    return true;
}

// Same rule as for translation: one existing, unlocked axis among those asked about is enough for
// false.
bool ZDataArea::GetScalingLockedForAxes(bool horizontal, bool vertical) const {
    if (horizontal && mHorizontalAxis && !mHorizontalAxis->GetScalingLocked())
        return false;
    if (vertical && mVerticalAxis && !mVerticalAxis->GetScalingLocked())
        return false;
    return true;
}

// Horizontal gridlines and the dependent zero line follow this axis, which need not be the
// controlling vertical axis that panning checks. The result may be null, so callers test it.
ZLinearAxis *ZDataArea::HorizontalLinesAxis() const {
    if (!mOwner)
        return nullptr;
    if (ZLinearAxis *axis = mOwner->GetGridlineAxis())
        return axis;
    return mOwner->GetNearSideDependentAxis(0);
}

// The two passes below only append to the shared lists, so they must be emptied here first;
// running one pass alone would add its lines a second time.
void ZDataArea::ComputeGridlines() {
    mMajorLines.resize(0); // keeps the storage
    mMinorLines.resize(0);
    ComputeVerticalGridlines();
    ComputeHorizontalGridlines();
    update();
}

void ZDataArea::ComputeVerticalGridlines() {
    if (mHorizontalAxis)
        ComputeLines(*mHorizontalAxis, true);
}

void ZDataArea::ComputeHorizontalGridlines() {
    if (const ZLinearAxis *axis = HorizontalLinesAxis())
        ComputeLines(*axis, false);
}

// Steps from the first major value to the axis maximum and fills in minor lines after each major
// one. With first major 0, interval 10, 5 minor divisions and maximum 20, the majors are 0, 10 and
// 20, the minor step is 2, and the minors after 10 are 12, 14, 16 and 18.
void ZDataArea::ComputeLines(const ZLinearAxis &axis, bool vertical) {
    int minorCount = 10, majorCount = 10, precision = 1;
    double firstMajor = 10.0, interval = 10.0, zeroTolerance = 0.1;
    axis.GetDivisionSettings(&minorCount, &majorCount, &firstMajor, &interval, &zeroTolerance, &precision);
    const char *pass = vertical ? "ComputeVerticalGridlines" : "ComputeHorizontalGridlines";
    // Counts beyond the limits are logged and this direction stays without lines, which bounds the
    // work and the size of the lists.
    if (majorCount > mMajorLineLimit || minorCount > mMinorLineLimit) {
        qDebug().noquote() << QStringLiteral("%1 INVALID Input: Major-%2 Minor-%3")
                                  .arg(QLatin1String(pass))
                                  .arg(majorCount)
                                  .arg(minorCount);
        return;
    }
    if (!GetShowMajorDivisions() && !GetShowMinorDivisions())
        return;
    // A step that does not advance, or a start that is no number, would lay every line on one
    // place (or none anywhere sensible): draw nothing instead.
    if (!std::isfinite(interval) || !(interval > 0) || !std::isfinite(firstMajor))
        return;
    const double w = size().width(), h = size().height();
    auto line = [&](double p) { return vertical ? QLineF(p, 0, p, h) : QLineF(0, p, w, p); };
    const double minorStep = minorCount > 0 ? interval / minorCount : 0.0;
    const double maximum = axis.GetUnitMaximum();
    double value = firstMajor;
    int remaining = mMajorLineLimit;
    while (value <= maximum && remaining > 0) {
        const double p = axis.ValueToPixel(value);
        // Zero is left out because DrawBackground has its own line for it. The tolerance is needed
        // since repeated adding can land slightly beside zero. When major lines are hidden but
        // minor ones shown, the major positions join the minor list, so the fine grid has no gaps.
        if (!(-zeroTolerance < value && value < zeroTolerance))
            (GetShowMajorDivisions() ? mMajorLines : mMinorLines).append(line(p));
        if (GetShowMinorDivisions() && minorCount >= 2) {
            // Starts at 1 and stops before minorCount, because both ends of the interval are major
            // positions. The minors after the last major may pass the maximum and are clipped.
            double v = value;
            for (int i = 1; i < minorCount; ++i) {
                v += minorStep;
                mMinorLines.append(line(axis.ValueToPixel(v)));
            }
        }
        value += interval;
        // Bounds the loop even when the interval is so small beside the value that adding it
        // changes nothing.
        --remaining;
    }
    if (remaining == 0)
        qDebug().noquote() << QStringLiteral("%1 SAFETY EXIT: First Major-%2 Size-%3 Unit Maximum-%4")
                                  .arg(QLatin1String(pass))
                                  .arg(firstMajor, 0, 'f', precision)
                                  .arg(interval, 0, 'f', precision)
                                  .arg(maximum, 0, 'f', precision);
}

void ZDataArea::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    // Without antialiasing the one-pixel lines stay crisp instead of smearing over two pixel rows.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    DrawBackground(*painter);
    if (!mOwner || mOwner->GetAxisRearrangementMode() != 0 || !mOwner->DataAreaFocusFrameEnabled())
        return;
    if (!hasFocus() && !mOwner->HasKeyboardFocus())
        return;
    painter->setPen(QPen(QBrush(GetBorderColor()), 2.0, Qt::SolidLine));
    // The pen is 2 wide and centred on the rectangle, so an inset of 2 keeps the whole stroke
    // inside the clip: at width 200 it runs from 1 to 199.
    painter->drawRect(QRectF(2, 2, size().width() - 4, size().height() - 4));
}

void ZDataArea::DrawMajorAndMinorGridlines(QPainter &painter) {
    auto gridPen = [this](const QColor &color) {
        QPen pen(QBrush(OpaqueColor(color)), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        // A cosmetic pen keeps its width on screen whatever the view's scaling.
        pen.setCosmetic(true);
        return pen;
    };
    // Minor lines go first so that major lines paint over them where they meet.
    if (!mMinorLines.isEmpty()) {
        painter.setPen(gridPen(GetMinorGridColor()));
        painter.drawLines(mMinorLines);
    }
    if (!mMajorLines.isEmpty()) {
        painter.setPen(gridPen(GetMajorGridColor()));
        painter.drawLines(mMajorLines);
    }
}

void ZDataArea::DrawBackground(QPainter &painter) {
    DrawMajorAndMinorGridlines(painter);
    if (mDrawVisibleSpectrum)
        DrawVisibleSpectrum(painter);
    // The last pixel column of a width of 200 is 199; a line at 200 would fall outside the clip.
    const int w = static_cast<int>(size().width()) - 1;
    const int h = static_cast<int>(size().height()) - 1;
    QPen edge(Qt::black, 0, Qt::SolidLine);
    edge.setCosmetic(true);
    painter.setPen(edge);
    if (mLeftEdge)
        painter.drawLine(0, 0, 0, h);
    if (mRightEdge)
        painter.drawLine(w, 0, w, h);
    if (mTopEdge)
        painter.drawLine(0, 0, w, 0);
    if (mBottomEdge)
        painter.drawLine(0, h, w, h);
    QPen origin(OpaqueColor(GetOriginColor()), 0, Qt::SolidLine);
    origin.setCosmetic(true);
    painter.setPen(origin);
    // The dependent zero line has no switch of its own.
    if (const ZLinearAxis *axis = HorizontalLinesAxis()) {
        // When zero is outside the axis range this position lies outside the area, and the clip
        // hides the line.
        const double y = axis->ValueToPixel(0);
        painter.drawLine(QLineF(0, y, w, y));
    }
    if (mShowHorizontalOriginLine && mHorizontalAxis) {
        const double x = mHorizontalAxis->ValueToPixel(0);
        painter.drawLine(QLineF(x, 0, x, h));
    }
}

void ZDataArea::DrawVisibleSpectrum(QPainter &painter) {
    if (mHorizontalAxis)
        ZVisibleSpectrumBand::Of(this).Draw(painter, *mHorizontalAxis, size());
}

// Blends neighbouring colours with linear ramps that meet at the thresholds. For 475, green is
// (475 - 440) / 50 = 0.7 and blue 1; for 545, red is (545 - 510) / 70 = 0.5 and green 1. Below 380
// the red ramp exceeds 1 and is clamped.
QColor ZDataArea::VisibleLightColorFromWavelength(double w) {
    double r = 0, g = 0, b = 0;
    if (w <= 440) {
        r = (440 - w) / 60;
        b = 1;
    } else if (w <= 490) {
        g = (w - 440) / 50;
        b = 1;
    } else if (w <= 510) {
        g = 1;
        b = (510 - w) / 20;
    } else if (w <= 580) {
        r = (w - 510) / 70;
        g = 1;
    } else if (w <= 645) {
        r = 1;
        g = (645 - w) / 65;
    } else {
        // The test looks redundant but catches NaN, which fails every comparison above and ends
        // here: it yields black, whereas long wavelengths yield red.
        r = w >= 645 ? 1 : 0;
    }
    // Outside the visible range the ramps leave 0..1; keep the colour valid.
    auto unit = [](double c) { return std::isfinite(c) ? std::clamp(c, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(unit(r), unit(g), unit(b), 1.0);
}

void ZDataArea::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    if (!mOwner || mOwner->GetAxisRearrangementMode() != 0) {
        event->ignore();
        return;
    }
    SetLastPointerPosition(event->pos());
    if (event->button() != Qt::LeftButton)
        return;
    // Tells a click from a drag: a move sets it, and the release reads it.
    mTranslated = false;
    mOwner->DataAreaMousePress(event);
    setCursor(Qt::ClosedHandCursor);
    // Accepted, so that the moves and the release of this press come here.
    event->accept();
}

void ZDataArea::mouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    // Touch screens also send synthesized mouse events: once touch was seen, fingers pan.
    if (GetTouchState() != 0)
        return;
    if (!mOwner || mOwner->GetAxisRearrangementMode() != 0) {
        event->ignore();
        return;
    }
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Set before the step is tried, so a drag counts as one even when both axes refuse to move.
    mTranslated = true;
    TranslateTo(event->pos());
}

// Each axis is moved by the distance from its own last accepted coordinate. From (100, 50) to
// (110, 60) with the vertical step refused, the stored point becomes (110, 50), so a later move to
// y 65 asks for 15. The owner must not be null; both callers check that first.
void ZDataArea::TranslateTo(const QPointF &position) {
    // A refused step keeps that coordinate: the next step carries the whole distance.
    const QPointF last = GetLastPointerPosition();
    if (mVerticalAxis && mOwner->TranslateDataAreaPixelSpace(position.y() - last.y(), true, false))
        SetLastPointerPosition(QPointF(GetLastPointerPosition().x(), position.y()));
    if (mHorizontalAxis && mOwner->TranslateDataAreaPixelSpace(position.x() - last.x(), true, true))
        SetLastPointerPosition(QPointF(position.x(), GetLastPointerPosition().y()));
}

// Ends what DataAreaMousePress began: the plot area hears of a completed translation after a drag
// and of a cancelled one after a plain click.
void ZDataArea::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    if (mOwner && event->button() == Qt::LeftButton) {
        if (mTranslated)
            mOwner->DataAreaTranslationCompleted(nullptr);
        else
            mOwner->DataAreaTranslationCancelled(nullptr);
    }
    mTranslated = false;
    setCursor(Qt::OpenHandCursor);
}

void ZDataArea::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_G:
        SetShowMajorDivisions(!GetShowMajorDivisions());
        break;
    case Qt::Key_M:
        SetShowMinorDivisions(!GetShowMinorDivisions());
        break;
    case Qt::Key_O:
        // Shows at the next repaint; the key goes on to the parent.
        SetUseOpacity(!GetUseOpacity());
        event->ignore();
        return;
    case Qt::Key_W:
        SetMajorGridColor(Qt::cyan);
        SetMinorGridColor(Qt::lightGray);
        SetOriginColor(Qt::darkMagenta);
        SetBorderColor(Qt::darkCyan);
        break;
    case Qt::Key_Z:
        // Plain Z centres zero on both axes, Shift+Z on the horizontal one only, Ctrl+Z on the
        // vertical one only; with both modifiers neither moves.
        if (!(event->modifiers() & Qt::ShiftModifier) && mVerticalAxis)
            mVerticalAxis->CenterZeroPoint();
        if (!(event->modifiers() & Qt::ControlModifier) && mHorizontalAxis)
            mHorizontalAxis->CenterZeroPoint();
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
    update();
}

void ZDataArea::keyReleaseEvent(QKeyEvent *event) { event->ignore(); }

// Handles one-finger pans and two-finger pinches. The state goes to 1 on touch, to 2 on a pinch
// and back to 1 when the touch ends, not to 0, so mouse moves stay ignored once touch has been
// used.
bool ZDataArea::sceneEvent(QEvent *event) {
    switch (event->type()) {
    case QEvent::TouchBegin: {
        SetTouchState(1);
        const auto *touch = static_cast<QTouchEvent *>(event);
        if (touch->touchPoints().isEmpty())
            return false;
        SetLastPointerPosition(touch->touchPoints().first().pos());
        // Qt sends the updates and the end of a touch only to an item that accepted its beginning.
        event->accept();
        return true;
    }
    case QEvent::TouchEnd:
        SetTouchState(1);
        return true;
    case QEvent::TouchUpdate: {
        const QList<QTouchEvent::TouchPoint> points = static_cast<QTouchEvent *>(event)->touchPoints();
        if (points.size() > 2)
            return false;
        if (points.size() == 2) {
            const bool horizontalFree = mHorizontalAxis && !mHorizontalAxis->GetTranslationLocked();
            const bool verticalFree = mVerticalAxis && !mVerticalAxis->GetTranslationLocked();
            if (!horizontalFree && !verticalFree)
                return false;
            SetTouchState(2);
            // Current positions first, then the previous ones of the same two fingers, so each
            // update applies just the latest step.
            PinchZoom(points.first().pos(), points.last().pos(), points.first().lastPos(), points.last().lastPos());
            return true;
        }
        // A pinch does not turn into a pan until the fingers lift and touch again.
        if (GetTouchState() == 2 || points.isEmpty() || !mOwner)
            return false;
        TranslateTo(points.first().pos());
        return true;
    }
    default:
        return QGraphicsWidget::sceneEvent(event);
    }
}

// Here a and b are the fingers' current positions, c and d their previous ones. Take a range
// 0..100 with 0.5 units per pixel: the left finger moving 10 pixels left raises the minimum to 5,
// the right one moving 20 right lowers the maximum to 90, so spreading zooms in.
void ZDataArea::PinchZoom(const QPointF &a, const QPointF &b, const QPointF &c, const QPointF &d) {
    if (!mOwner)
        return;
    // New edges of a range: the edge at the near finger moves by that finger's travel.
    auto edges = [](ZLinearAxis &axis, double nearTravel, double farTravel, bool minFollowsIncrease) {
        // The travel is cut to whole pixels and loses its sign, so a step under one pixel changes
        // nothing; the direction is settled in the next lambda.
        auto value = [&axis](double pixels) { return axis.PixelChangeToValueChange(int(std::fabs(pixels))); };
        auto moved = [&](double edge, double travel) {
            if (travel == 0)
                return edge;
            const bool grow = (travel > 0) == minFollowsIncrease;
            return grow ? edge + value(travel) : edge - value(travel);
        };
        // Both edges are worked out before the range is set, so both conversions use the old
        // scale.
        const double minimum = moved(axis.GetUnitMinimum(), nearTravel);
        const double maximum = moved(axis.GetUnitMaximum(), farTravel);
        axis.SetUnitMinimumAndMaximumValues(minimum, maximum);
    };
    if (ZLinearAxis *axis = mOwner->GetIndependentAxis(); axis && !axis->GetScalingLocked()) {
        const double da = a.x() - c.x(), db = b.x() - d.x();
        // The finger further left drives the minimum. With equal x neither finger belongs to an
        // edge, so the axis is left alone.
        if (b.x() > a.x())
            edges(*axis, da, db, false);
        else if (a.x() > b.x())
            edges(*axis, db, da, false);
    }
    QVector<ZLinearAxis *> axes;
    mOwner->GetAllAxes(axes, nullptr);
    // Pixel y grows downwards while values grow upwards, so the finger with the larger y drives
    // the minimum, and the last argument is true here.
    const double da = a.y() - c.y(), db = b.y() - d.y();
    for (ZLinearAxis *axis : std::as_const(axes)) {
        if (!axis || axis->GetScalingLocked())
            continue;
        if (a.y() > b.y())
            edges(*axis, da, db, true);
        else if (b.y() > a.y())
            edges(*axis, db, da, true);
    }
}

void ZDataArea::showEvent(QShowEvent *event) {
    QGraphicsWidget::showEvent(event);
    // The lines depend on the size and axis ranges of the moment, so they are computed afresh
    // whenever the area appears.
    ComputeGridlines();
}

// The repaint is needed because paint draws the focus frame according to the current focus.
void ZDataArea::focusInEvent(QFocusEvent *event) {
    QGraphicsWidget::focusInEvent(event);
    if (mOwner)
        mOwner->DataAreaFocusIn(event);
    update();
}

// The repaint takes the frame away, unless the plot area itself still has the keyboard focus.
void ZDataArea::focusOutEvent(QFocusEvent *event) {
    QGraphicsWidget::focusOutEvent(event);
    if (mOwner)
        mOwner->DataAreaFocusOut(event);
    update();
}
