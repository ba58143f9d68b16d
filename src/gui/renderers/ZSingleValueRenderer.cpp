/*
 * Draws a labelled line with an arrow head at one value of an axis. Setters store their state,
 * then UpdateValueAnnotation composes the label and UpdateGeometry measures it, turns the value
 * into a pixel and fits the item's rectangle around it. That order matters, since a stale text
 * would give a stale size. paint works inside the rectangle with the arrow direction chosen there,
 * and settles the label's position itself. The role decides whether the rectangle is centred on
 * the value or ends at it.
 */
#include "gui/renderers/ZSingleValueRenderer.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/renderers/ZTwoDimensionDataRendererUITextProvider.h"

#include "base/strings/QStringHelper.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZUnitManager.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The number a value stands for on the axis; NaN for one that is none (empty, imaginary).
double AxisNumber(const ZDataValue &value) {
    if (value.IsEmpty() || value.IsImaginary())
        return std::numeric_limits<double>::quiet_NaN();
    return value.GetNumber();
}

// An extra value that gives a band extent: a real number without the top four attribute flags.
bool IsUsableExtra(const ZDataValue &value) {
    const unsigned kind = value.GetKind();
    return kind != 0 && kind != 3 && !std::isnan(value.GetNumber()) && (value.GetFlags() & 0xF0000000u) == 0;
}

} // namespace

// SetControllingAxis already computes a geometry, but with an empty label; the one that counts
// comes at the end, once name and text are in place.
ZSingleValueRenderer::ZSingleValueRenderer(QGraphicsWidget *parent, ZTwoDimensionDataRender *ownerRenderer,
                                           ZLinearAxis *axis, ZPlotArea *plotArea, QString name, ZDataValue value,
                                           ZData::UnitType::Enum unit, ZDataValueRole role, QColor colour,
                                           double opacity, QFont font)
    : QGraphicsWidget(parent)
    , mName(std::move(name))
    , mUnit(unit)
    , mOwnerRenderer(ownerRenderer)
    , mPlotArea(plotArea)
    , mValue(value)
    , mFont(std::move(font))
    , mRole(role) {
    mFirstExtraValue = ZDataValue();
    mSecondExtraValue = ZDataValue();
    SetControllingAxis(axis);
    UpdateGeometry();
    // The fallback name must be in place before UpdateValueAnnotation copies mName into the label.
    // A role that RoleName does not know leaves the name empty.
    if (mName.isEmpty())
        mName = RoleName(role);
    SetBaseColor(colour); // runs its hook
    mOpacity = opacity;
    // A line is never shown without its label.
    UpdateValueAnnotation();
    UpdateGeometry();
    update();
}

// The axis holds a pointer to this line and must drop it before the line goes. mAxis is null if
// the axis went first.
ZSingleValueRenderer::~ZSingleValueRenderer() {
    if (mAxis)
        mAxis->RemoveLinearAxisCustomer(this);
}

QString ZSingleValueRenderer::RoleName(int role) {
    switch (role) {
    case HardThreshold: return QStringLiteral("Hard Threshold");
    case SoftThreshold: return QStringLiteral("Soft Threshold");
    case UpperLimit: return QStringLiteral("Upper Limit");
    case LowerLimit: return QStringLiteral("Lower Limit");
    default: return QString();
    }
}

// The comparison ignores a notice from an axis this line has already left. With mAxis null,
// UpdateGeometry and paint both return early, so the line is no longer drawn.
void ZSingleValueRenderer::AxisBeingDestroyed(const ZLinearAxis &axis) {
    if (&axis == mAxis)
        mAxis = nullptr;
}

// Leaving the old axis before joining the new one keeps a single registration, even when the same
// axis is passed again. A null axis just detaches the line.
void ZSingleValueRenderer::SetControllingAxis(ZLinearAxis *axis) {
    if (mAxis)
        mAxis->RemoveLinearAxisCustomer(this);
    mAxis = axis;
    if (axis) {
        axis->AddLinearAxisCustomer(this);
        UpdateGeometry();
    }
}

// A null plot area leaves the parent as it is and freezes the geometry, because UpdateGeometry
// returns without one.
void ZSingleValueRenderer::SetPlotArea(ZPlotArea *plotArea) {
    mPlotArea = plotArea;
    // An owner renderer made us under its own parent, where we stay.
    if (!mOwnerRenderer && plotArea)
        setParentItem(plotArea->GetDataArea());
    UpdateGeometry();
}

// Only the unit's name in the label changes; mValue is not converted.
void ZSingleValueRenderer::SetUnitOfMeasure(ZData::UnitType::Enum unit) {
    mUnit = unit;
    UpdateValueAnnotation();
    UpdateGeometry();
}

void ZSingleValueRenderer::SetValue(const ZDataValue &value) {
    mValue = value;
    UpdateValueAnnotation();
    UpdateGeometry();
    update();
}

// Setting the same value again runs the whole refresh, needed because the label still holds digits
// made by the former formatter.
void ZSingleValueRenderer::SetNumberFormatter(const ZNumberFormatter &formatter) {
    mFormatter = formatter;
    SetValue(mValue);
}

// The text does not depend on the font but its measured size does, so the geometry alone is
// redone.
void ZSingleValueRenderer::SetBaseFont(const QFont &font) {
    mFont = font;
    UpdateGeometry();
}

void ZSingleValueRenderer::SetAdapterToken(const ZAdapterToken &) {}

// No wrap flag is given, so the item's present size does not break the text into narrower lines.
// Only the size of the box matters to the caller; its position is set in paint.
QRectF ZSingleValueRenderer::MeasureText(const QString &text) const {
    const QFontMetricsF metrics(mFont);
    QRectF box = metrics.boundingRect(QRectF(QPointF(0, 0), size()), Qt::AlignLeft, text);
    box.moveTo(0, 0);
    return box;
}

// mDisplayedValue picks the number written in the label, while UpdateGeometry places the line by
// mValue: the text can show an extra value without moving the line.
void ZSingleValueRenderer::UpdateValueAnnotation() {
    const ZDataValue &chosen = mDisplayedValue == 1 ? mFirstExtraValue
                               : mDisplayedValue == 2 ? mSecondExtraValue
                                                      : mValue;
    const double v = chosen.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : chosen.GetNumber();
    QString text = mFormatter.GetTextualRepresentation(v);
    // In a right-to-left layout the minus of "-5" could be drawn on the other side of the digits;
    // a left-to-right mark in front holds it in place.
    if (QGuiApplication::layoutDirection() == Qt::RightToLeft && text.startsWith(QLatin1Char('-')) &&
        QStringHelper::StringContainsEnglishDigits(text))
        text.prepend(QStringHelper::mLeftToRightMarker);
    const ZTwoDimensionDataRendererUITextProvider ownerTexts;
    if (mShowUnits) {
        // Without an owner, name "A", number 3.5 and unit "nm" give "SVR A: 3.5 nm". All arguments
        // go into a single arg call, so a "%2" inside a name is not taken for a placeholder.
        const QString format = mOwnerRenderer ? ownerTexts.GetStatisticWithUnitsFormat() : QStringLiteral("SVR %1: %2 %3");
        const ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue();
        const QString unit = catalogue ? catalogue->GetLocalizedUnitName(mUnit) : QString();
        mLabelText = format.arg(mName, text, unit);
    } else {
        const QString format = mOwnerRenderer ? ownerTexts.GetStatisticFormat() : QStringLiteral("SVR %1: %2");
        mLabelText = format.arg(mName, text);
    }
}

void ZSingleValueRenderer::UpdateGeometry() {
    if (!mAxis || !mPlotArea || mUpdatingGeometry)
        return;
    const QRectF label = MeasureText(mLabelText);
    const double lw = label.width(), lh = label.height();
    mLabelRect.setSize(label.size());

    const double value = AxisNumber(mValue);
    // A value that is no number has no place: keep the geometry, draw nothing.
    mDrawable = !std::isnan(value);
    if (!mDrawable) {
        // Still needed: the repaint wipes what was drawn for the former value.
        update();
        return;
    }
    double p;
    // An infinity has no pixel of its own and is placed just inside the axis end. With a label 17
    // high, plus infinity sits 17 pixels' worth below the maximum and minus infinity 8 above the
    // minimum, 8.5 being cut.
    if (value == std::numeric_limits<double>::infinity())
        p = mAxis->ValueToPixel(mAxis->GetUnitMaximum() - mAxis->PixelChangeToValueChange(static_cast<int>(lh)));
    else if (value == -std::numeric_limits<double>::infinity())
        p = mAxis->ValueToPixel(mAxis->GetUnitMinimum() + mAxis->PixelChangeToValueChange(static_cast<int>(lh / 2)));
    else
        p = mAxis->ValueToPixel(value);

    // The extras are distances in axis units, so their pixel extents are worked out again with
    // each geometry. An extra that is not usable leaves its extent as it was.
    if (mRole == SoftThreshold) {
        if (IsUsableExtra(mFirstExtraValue))
            mFirstBandExtent = mAxis->ValueChangeToPixelChange(mFirstExtraValue.GetNumber());
        if (IsUsableExtra(mSecondExtraValue))
            mSecondBandExtent = mAxis->ValueChangeToPixelChange(mSecondExtraValue.GetNumber());
        mBandWidth = mFirstBandExtent + mSecondBandExtent;
    }

    const bool horizontal = mAxis->IsHorizontal();
    const bool far = mAxis->GetTicksOnFarSide();
    const double W = mArrowHead.GetHalfWidth(), L = mArrowHead.GetLength();
    // Threshold arrows point across the axis, on a side chosen by the ticks; limit arrows point
    // along it, towards the limit's own pixel, wherever the ticks are.
    switch (mRole) {
    case HardThreshold:
    case SoftThreshold:
        mArrowDirection = horizontal ? (far ? Down : Up) : (far ? Left : Right);
        break;
    case UpperLimit:
        mArrowDirection = horizontal ? Right : Up;
        break;
    case LowerLimit:
        mArrowDirection = horizontal ? Left : Down;
        break;
    }
    // The room that head and label need along a horizontal axis: with L = 8, W = 4 and a label 40
    // wide, 50 for a sideways arrow and 49 for an upright one. On a vertical axis e counts only
    // for a soft threshold.
    double e = 0;
    const bool sideways = mArrowDirection == Left || mArrowDirection == Right;
    const bool upDown = mArrowDirection == Up || mArrowDirection == Down;
    if (horizontal)
        e = sideways ? 1.25 * L + lw : upDown ? 2.25 * W + lw : 0;
    else
        e = sideways ? 2.25 * W : upDown ? 1.25 * L : 0;

    // Only the extent along the axis is replaced below; across it the item spans its whole parent.
    const QGraphicsWidget *parent = parentWidget();
    QRectF rect(QPointF(0, 0), parent ? parent->size() : size());
    if (horizontal) {
        // With p = 200 and e = 50, a hard threshold covers 175 to 225, an upper limit 150 to 200
        // and a lower limit 200 to 250, so a limit's item ends or starts exactly at its value.
        double width = e, left = p;
        switch (mRole) {
        case HardThreshold: left = p - e / 2; break;
        case SoftThreshold:
            width = std::max(e, mBandWidth);
            left = p - width / 2;
            break;
        case UpperLimit: left = p - e; break;
        case LowerLimit: left = p; break;
        }
        // setLeft keeps the right edge and so alters the width; setWidth has to follow it.
        rect.setLeft(left);
        rect.setWidth(width);
    } else {
        // Two label heights, because a threshold's label may sit above or below the middle line
        // and either half must hold it.
        double height = std::max(2 * lh, L);
        if (mRole == SoftThreshold)
            height = std::max(height, std::trunc(std::max(e, mBandWidth)));
        double top = p;
        switch (mRole) {
        case HardThreshold:
        case SoftThreshold: top = p - height / 2; break;
        case UpperLimit: top = p; break;
        case LowerLimit: top = p - height; break;
        }
        rect.setTop(top);
        rect.setHeight(height);
    }
    // setGeometry can send a resize event before it returns, and resizeEvent calls UpdateGeometry;
    // the flag turns that nested call away.
    mUpdatingGeometry = true;
    setGeometry(rect);
    mUpdatingGeometry = false;
    update();
}

void ZSingleValueRenderer::hideEvent(QHideEvent *event) {
    QGraphicsWidget::hideEvent(event);
    UpdateGeometry();
}

void ZSingleValueRenderer::showEvent(QShowEvent *event) {
    QGraphicsWidget::showEvent(event);
    UpdateGeometry();
}

// A size imposed from outside does not last: the rectangle is worked out again from the value.
void ZSingleValueRenderer::resizeEvent(QGraphicsSceneResizeEvent *event) {
    QGraphicsWidget::resizeEvent(event);
    UpdateGeometry();
}

void ZSingleValueRenderer::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    // NaN marks a pass that drew no arrow; mLastArrowTip belongs to a drawn arrow only when the
    // angle is a number.
    mLastArrowAngle = std::numeric_limits<double>::quiet_NaN();
    if (!mAxis || !mDrawable)
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBackgroundMode(Qt::TransparentMode);
    painter->setBrush(Qt::NoBrush);
    painter->setFont(mFont);
    const double w = size().width(), h = size().height();
    // The inset of one pixel keeps lines drawn along the edges of R inside the item.
    const QRectF R(1, 1, w - 2, h - 2);
    const double cx = R.center().x(), cy = R.center().y();
    const double W = mArrowHead.GetHalfWidth(), L = mArrowHead.GetLength();
    const bool horizontal = mAxis->IsHorizontal();
    const bool far = mAxis->GetTicksOnFarSide();
    // Scales a base alpha by mOpacity, 200 becoming 100 at 0.5, and clamps it because QColor
    // accepts only 0 to 255.
    auto alpha = [this](double a) {
        QColor c = GetEffectiveColor();
        c.setAlpha(std::clamp(static_cast<int>(a * mOpacity), 0, 255));
        return c;
    };
    const QColor lineColour = alpha(200);

    // The band is painted first so that line, head and label lie on top. It fades along the axis
    // from the middle to both ends.
    if (mRole == SoftThreshold && mBandGradient) {
        QLinearGradient gradient(QPointF(0, 0), horizontal ? QPointF(R.width(), 0) : QPointF(0, R.height()));
        gradient.setColorAt(0, alpha(8));
        gradient.setColorAt(0.5, alpha(128));
        gradient.setColorAt(1, alpha(8));
        painter->fillRect(R, gradient);
    }

    const double right = R.left() + R.width(), bottom = R.top() + R.height();
    bool arrow = true;
    QPointF tip;
    // Angles run clockwise from straight up: 90 points right, -90 left.
    double angle = 0;
    QLineF line;
    bool hasLine = true;
    if (horizontal) {
        switch (mArrowDirection) {
        case Up: tip = QPointF(cx, far ? R.top() + L : bottom - L); angle = 0; break;
        case Down: tip = QPointF(cx, far ? R.top() + L : bottom); angle = -180; break;
        case Left: tip = QPointF(R.left(), far ? R.top() + W : bottom - W); angle = -90; break;
        case Right: tip = QPointF(right, far ? R.top() + W : bottom - W); angle = 90; break;
        default: arrow = false; break;
        }
        // A limit's line runs along the edge of the item that marks its value, a threshold's
        // through the middle.
        const double x = mArrowDirection == Left ? R.left() : mArrowDirection == Right ? right : cx;
        line = QLineF(x, R.top(), x, bottom);
    } else {
        const double y = cy + 1;
        switch (mArrowDirection) {
        case Up:
            tip = QPointF(far ? right - W : R.left() + W, R.top());
            line = QLineF(R.left(), R.top(), right, R.top());
            break;
        case Down:
            tip = QPointF(far ? right - W : R.left() + W, bottom);
            angle = -180;
            line = QLineF(R.left(), bottom, right, bottom);
            break;
        // The head takes L pixels at the tick side and the line stops where it begins: with R from
        // 1 to 99, L = 8 and near ticks, a Right arrow has its tip at 9 and the line runs from 9
        // to 99.
        case Left:
            tip = QPointF(far ? right - L : R.left(), y);
            angle = -90;
            line = far ? QLineF(R.left(), y, tip.x(), y) : QLineF(R.left() + L, y, right, y);
            break;
        case Right:
            tip = QPointF(far ? right : R.left() + L, y);
            angle = 90;
            line = far ? QLineF(R.left(), y, right - L, y) : QLineF(tip.x(), y, right, y);
            break;
        default: arrow = false; hasLine = false; break;
        }
    }
    if (hasLine) {
        // Whole coordinates without antialiasing give a sharp line, and the cosmetic pen keeps it
        // one pixel wide under any scaling. The arrow head needs smoothing again.
        painter->setRenderHint(QPainter::Antialiasing, false);
        QPen pen(QBrush(lineColour), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->drawLine(QLineF(std::trunc(line.x1()), std::trunc(line.y1()), std::trunc(line.x2()),
                                 std::trunc(line.y2())));
        painter->setRenderHint(QPainter::Antialiasing, true);
    }
    if (arrow) {
        mArrowHead.DrawArrowHead(*painter, tip, angle, lineColour, lineColour);
        mLastArrowTip = tip;
        mLastArrowAngle = angle;
    }

    const double lw = mLabelRect.width(), lh = mLabelRect.height();
    double x = 0, y = 0;
    if (horizontal) {
        y = far ? lh : h - lh;
        switch (mRole) {
        case HardThreshold:
        case SoftThreshold: {
            const double t = arrow ? tip.y() : cy;
            x = mLabelBeside ? cx + 3 : cx - (lw + 3);
            y = far ? t + lh : t - lh;
            break;
        }
        // A limit's label goes to the end away from the line: at width 50 with L = 8, an upper
        // limit's label fills 0 to 40 and the head 41 to 49.
        case UpperLimit: x = 0; break;
        case LowerLimit: x = w - lw; break;
        }
    } else {
        // Keeps the label clear of the head. With W = 4 and near ticks, an upright head spans 1 to
        // 9 and the label starts at 12.
        const double b = std::trunc(mArrowDirection == Left || mArrowDirection == Right ? L : 3 * W);
        x = far ? w - (b + lw) : b;
        y = h - lh;
        switch (mRole) {
        case HardThreshold:
        case SoftThreshold: y = mLabelBeside ? h / 2 : h / 2 - lh; break;
        case UpperLimit: y = 3; break;
        case LowerLimit: y = h - 3 - lh; break;
        }
    }
    mLabelRect.moveTo(x, y);
    // The text is black whatever the base colour and mOpacity; those govern band, line and head.
    painter->setPen(QPen(Qt::black));
    painter->drawText(mLabelRect, Qt::AlignLeft, mLabelText);
}
