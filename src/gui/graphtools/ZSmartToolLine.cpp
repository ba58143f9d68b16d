/*
 * Reduces the line between an anchor and a box to the part inside the parent widget, then draws,
 * saves and restores that part. Painting and the bounding rectangle use only the stored clipped
 * segment, so UpdateLinePoints has to run after an end point or the parent's size changes. End
 * points and clipped segment are both saved, so a restored line can be painted before the next
 * recomputation.
 */
#include "gui/graphtools/ZSmartToolLine.h"

#include "gui/graphtools/ZToolDom.h"

#include "base/xml/DomUtils.h"

#include <QDomDocument>
#include <QPainter>

#include <algorithm>

namespace {

const QString kLineElement = QStringLiteral("SmartToolLineElement");
const QString kBoxPoint = QStringLiteral("SmartToolLineBoxPoint");
const QString kAnchorPoint = QStringLiteral("SmartToolLineAnchorPoint");
const QString kBoxPosDraw = QStringLiteral("SmartToolLineBoxPosDraw");
const QString kOverrideStyle = QStringLiteral("SmartToolLineOverrideStyle");
const QString kLineStyle = QStringLiteral("SmartToolLineStyle");

// Reads a point from the element itself (not a child of it).
void ReadPointElement(const QDomElement &element, QPointF &point) {
    // A missing element leaves the point as it was. An unreadable x resets x to 0 and leaves y
    // alone, while an unreadable y becomes 0.
    if (element.isNull())
        return;
    double x = 0, y = 0;
    if (!ZToolDom::ReadFiniteDouble(element, DomUtils::XText, x)) {
        point.setX(0);
        return;
    }
    point.setX(x);
    point.setY(ZToolDom::ReadFiniteDouble(element, DomUtils::YText, y) ? y : 0);
}

} // namespace

ZSmartToolLine::ZSmartToolLine(QGraphicsWidget *parent, ZSmartToolBaseObjectOwner *owner)
    : QGraphicsWidget(parent)
    , mOwner(owner) {
    mFocusedFillColor = Qt::black;
    mNotFocusedFillColor = Qt::darkGray;
    mFocusedOpacity = 255;
    mNotFocusedOpacity = 255;
    setAcceptedMouseButtons(Qt::NoButton);
}

ZSmartToolLine::~ZSmartToolLine() {
    // The owner pointer is not guarded, so the owner must outlive the line or be cleared through
    // SetOwner first.
    if (mOwner)
        mOwner->ObjectIsBeingDeleted(this);
}

void ZSmartToolLine::SetShow(bool show) {
    mShow = show;
    setVisible(show);
}

void ZSmartToolLine::UpdateLinePoints() {
    QRectF area;
    if (QGraphicsWidget *parent = parentWidget())
        area = QRectF(QPointF(0, 0), parent->size());
    const QPointF a = mAnchorPoint, b = mBoxPoint;
    const bool anchorInside = area.contains(a), boxInside = area.contains(b);
    // Has to precede the new segment, because boundingRect is computed from it and the scene must
    // still see the old rectangle here.
    prepareGeometryChange();
    QPointF border;
    if (anchorInside && boxInside) {
        mDrawStart = a;
        mDrawEnd = b;
    } else if (boxInside) {
        // With an area of 100 by 50, an anchor at (150,25) and a box point at (50,25), the drawn
        // start becomes (100,25). If no crossing is found, the earlier segment stays.
        if (GetLineRectangleIntersection(a, b, area, border)) {
            mDrawStart = border;
            mDrawEnd = b;
        }
    } else if (anchorInside) {
        if (GetLineRectangleIntersection(a, b, area, border)) {
            mDrawStart = a;
            mDrawEnd = border;
        }
    } else {
        // This method only hides the line and never shows it again; that takes a call of
        // SetShow(true) from elsewhere. Without a parent the area is empty, so the line ends up
        // here too.
        SetShow(false);
    }
    update();
}

QRectF ZSmartToolLine::boundingRect() const {
    // The segment lives in the parent's coordinates; the line sits at the parent's origin.
    const double margin = std::max(mFocusedLineWidth, mUnfocusedLineWidth);
    // A segment from (10,50) to (40,20) normalizes to the corners (10,20) and (40,50). With the
    // default widths the margin is 3, giving (7,17) to (43,53), which holds the pen and its round
    // caps in either focus state.
    return QRectF(mDrawStart, mDrawEnd).normalized().adjusted(-margin, -margin, margin, margin);
}

void ZSmartToolLine::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    if (!mShow)
        return;
    QColor color = mFocused ? mFocusedFillColor : mNotFocusedFillColor;
    color.setAlpha(std::clamp(mFocused ? mFocusedOpacity : mNotFocusedOpacity, 0, 255));
    const Qt::PenStyle style = mOverrideStyle ? static_cast<Qt::PenStyle>(mLineStyle) : Qt::SolidLine;
    QPen pen(color, mFocused ? mFocusedLineWidth : mUnfocusedLineWidth, style, Qt::RoundCap);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(pen);
    painter->drawLine(mDrawStart, mDrawEnd);
    painter->restore();
}

void ZSmartToolLine::SaveAttributes(QDomElement &parent) {
    if (parent.isNull())
        return;
    QDomElement element = parent.ownerDocument().createElement(kLineElement);
    ZSmartToolBase::SaveAttributes(element);
    DomUtils::WritePoint(element, kBoxPoint, mBoxPoint);
    DomUtils::WritePoint(element, kAnchorPoint, mAnchorPoint);
    DomUtils::WritePoint(element, kBoxPosDraw, mDrawStart);
    // The second point under this name is the clipped end, not the anchor. RestoreAttributes tells
    // the two apart by order alone, so the anchor must be written first.
    DomUtils::WritePoint(element, kAnchorPoint, mDrawEnd);
    DomUtils::WriteBool(element, kOverrideStyle, mOverrideStyle);
    element.setAttribute(kLineStyle, mLineStyle);
    parent.appendChild(element);
}

void ZSmartToolLine::RestoreAttributes(QDomElement &parent) {
    QDomElement element = parent.firstChildElement(kLineElement);
    if (element.isNull())
        return;
    ZSmartToolBase::RestoreAttributes(element);
    ZToolDom::ReadPoint(element, kBoxPoint, mBoxPoint);
    const QDomElement anchor = element.firstChildElement(kAnchorPoint);
    ReadPointElement(anchor, mAnchorPoint);
    ZToolDom::ReadPoint(element, kBoxPosDraw, mDrawStart);
    if (!anchor.isNull())
        ReadPointElement(anchor.nextSiblingElement(kAnchorPoint), mDrawEnd);
    DomUtils::ReadBool(element, kOverrideStyle, mOverrideStyle);
    mLineStyle = ZToolDom::ReadInt(element, kLineStyle);
    // A style Qt does not draw without more data (custom dashes) or does not know: solid.
    if (mLineStyle < Qt::NoPen || mLineStyle > Qt::DashDotDotLine)
        mLineStyle = Qt::SolidLine;
    prepareGeometryChange();
    update();
}
