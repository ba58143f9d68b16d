/*
 * Saves and loads the look that the visible parts of a tool share, and does the plane geometry
 * used to join them. Saving and restoring both work on one child element of the caller's element,
 * so they must agree on its name and attributes. The rectangle test runs the segment intersection
 * once per edge and keeps the hit nearest to the start point. The geometry functions are static
 * and touch no object state; they round some intermediate results to float while coordinates stay
 * double. The placement function at the end stands apart and spreads new boxes over an area.
 */
#include "gui/graphtools/ZSmartToolBase.h"

#include "gui/graphtools/ZToolDom.h"

#include "gui/graph/DomGuiUtils.h"

#include "base/xml/DomUtils.h"

#include <QDomDocument>
#include <QDomElement>

#include <cfloat>
#include <cmath>

namespace {

const QString kBaseElement = QStringLiteral("SmartToolBaseElement");
const QString kShow = QStringLiteral("SmartToolBaseShow");
const QString kFocused = QStringLiteral("SmartToolBaseFocused");
const QString kFocusedColor = QStringLiteral("SmartToolBaseFocusedFillColor");
const QString kNotFocusedColor = QStringLiteral("SmartToolBaseNotFocusedFillColor");
const QString kFocusedOpacity = QStringLiteral("SmartToolBaseFocusedOpacity");
const QString kNotFocusedOpacity = QStringLiteral("SmartToolBaseNotFocusedOpacity");

bool IsFinite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

} // namespace

ZSmartToolBase::ZSmartToolBase() = default;
ZSmartToolBase::~ZSmartToolBase() = default;

// The former opacities are not remembered: switching transparency on and off again leaves both at
// 255.
void ZSmartToolBase::SetTransparent(bool transparent) {
    mFocusedOpacity = mNotFocusedOpacity = transparent ? 0 : 255;
}

void ZSmartToolBase::SaveAttributes(QDomElement &parent) {
    if (mDeleted || parent.isNull())
        return;
    QDomElement element = parent.ownerDocument().createElement(kBaseElement);
    DomUtils::WriteBool(element, kShow, mShow);
    DomUtils::WriteBool(element, kFocused, mFocused);
    DomGuiUtils::WriteColor(element, kFocusedColor, mFocusedFillColor);
    DomGuiUtils::WriteColor(element, kNotFocusedColor, mNotFocusedFillColor);
    element.setAttribute(kFocusedOpacity, mFocusedOpacity);
    element.setAttribute(kNotFocusedOpacity, mNotFocusedOpacity);
    parent.appendChild(element);
}

// Without the child element nothing changes. With it, both opacities are replaced by whatever
// ReadByte returns, while the other values are handed over by reference.
void ZSmartToolBase::RestoreAttributes(QDomElement &parent) {
    const QDomElement element = parent.firstChildElement(kBaseElement);
    if (element.isNull())
        return;
    DomUtils::ReadBool(element, kShow, mShow);
    DomUtils::ReadBool(element, kFocused, mFocused);
    ZToolDom::ReadColor(element, kFocusedColor, mFocusedFillColor);
    ZToolDom::ReadColor(element, kNotFocusedColor, mNotFocusedFillColor);
    mFocusedOpacity = ZToolDom::ReadByte(element, kFocusedOpacity);
    mNotFocusedOpacity = ZToolDom::ReadByte(element, kNotFocusedOpacity);
}

double ZSmartToolBase::GetDistanceBetweenTwoPoints(QPointF a, QPointF b) {
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

// Projects p on the line through a and b and clamps the result to the segment. For a (0,0), b
// (10,0) and p (4,3), t is 40 / 100 = 0.4 and the answer is (4,0); for p (-5,2), t is -0.5,
// clamped to 0, which gives a.
QPointF ZSmartToolBase::GetPointOnLineClosetToExternalPoint(QPointF a, QPointF b, QPointF p) {
    if (!IsFinite(a) || !IsFinite(b) || !IsFinite(p))
        return a;
    const QPointF d = b - a;
    const QPointF ap = p - a;
    const float numerator = static_cast<float>(ap.x() * d.x() + ap.y() * d.y());
    const float denominator = static_cast<float>(d.x() * d.x() + d.y() * d.y());
    // A zero-length segment has only one point.
    if (denominator == 0.0f || !std::isfinite(denominator))
        return a;
    float t = numerator / denominator;
    if (!std::isfinite(t))
        return a;
    t = std::min(1.0f, std::max(0.0f, t));
    return a + static_cast<double>(t) * d;
}

// Solves first.p1 + t * s1 = second.p1 + s * s2. For (0,0)-(10,0) against (5,-5)-(5,5) the
// denominator is 100, t and s are both 0.5 and the point is (5,0). Parallel segments have a zero
// denominator and count as not meeting, even where they overlap.
bool ZSmartToolBase::get_line_intersection(QLineF first, QLineF second, QPointF &out) {
    if (!IsFinite(first.p1()) || !IsFinite(first.p2()) || !IsFinite(second.p1()) || !IsFinite(second.p2()))
        return false;
    const float s1x = static_cast<float>(first.x2() - first.x1());
    const float s1y = static_cast<float>(first.y2() - first.y1());
    const float s2x = static_cast<float>(second.x2() - second.x1());
    const float s2y = static_cast<float>(second.y2() - second.y1());
    const double dx = first.x1() - second.x1();
    const double dy = first.y1() - second.y1();
    const float denominator = s1x * s2y - s1y * s2x;
    if (denominator == 0.0f || !std::isfinite(denominator))
        return false;
    const float t = static_cast<float>((dy * s2x - dx * s2y) / denominator);
    const float s = static_cast<float>((s1x * dy - s1y * dx) / denominator);
    // Written as a negated range test so that a NaN in t or s is refused too.
    if (!(t >= 0.0f && t <= 1.0f && s >= 0.0f && s <= 1.0f))
        return false;
    // The point is computed along the first segment, so callers that pass a box edge first get a
    // point on that edge.
    out = QPointF(first.x1() + static_cast<double>(t) * s1x, first.y1() + static_cast<double>(t) * s1y);
    return true;
}

bool ZSmartToolBase::GetLineRectangleIntersection(QPointF a, QPointF b, QRectF rect, QPointF &out) {
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const QLineF edges[4] = {
        QLineF(x, y, x, y + h),                 // left
        QLineF(x + w, y, x + w, y + h),         // right
        QLineF(x + w, y, x, y),                 // top
        QLineF(x + w, y + h, x, y + h),         // bottom
    };
    QPointF points[4];
    float distances[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        // A missed edge keeps the largest float, so it cannot beat an edge that was hit.
        distances[i] = FLT_MAX;
        if (get_line_intersection(edges[i], QLineF(a, b), points[i])) {
            distances[i] = static_cast<float>(GetDistanceBetweenTwoPoints(a, points[i]));
            any = true;
        }
    }
    if (!any)
        return false;
    const float left = distances[0], right = distances[1], top = distances[2], bottom = distances[3];
    // Equal distances occur when the segment passes through a corner; the order of the tests then
    // decides: left, right, bottom, top.
    if (left <= right && left <= top && left <= bottom)
        out = points[0];
    else if (right <= left && right <= top && right <= bottom)
        out = points[1];
    else if (bottom <= right && bottom <= top)
        out = points[3];
    else
        out = points[2];
    return true;
}

QPointF ZToolHelper::GetInitialBoxLocation(int index, QRectF rect, QPointF offset, int step) {
    QPointF result(rect.x() + 10, rect.y() + 10);
    // An area no larger than one step has no room for staggering, so each index gets the same
    // corner.
    if (!(rect.width() > step && rect.height() > step))
        return result;
    // One axis: origin and extent along it, offset component; answers the coordinate.
    const auto place = [index, step](double origin, double extent, double shift) {
        // 64 bits: a large running number must not overflow the product.
        double c = origin + 10 + static_cast<double>(static_cast<qint64>(index) * step);
        const double v = shift + c;
        if (v > extent - 1) {
            // The extent may exceed the step by less than one, so the bounds are sorted. When they
            // are equal the wrap below would divide by zero, hence the separate case.
            const double lo = std::min<double>(step, extent - 1);
            const double hi = std::max<double>(step, extent - 1);
            if (hi == lo) {
                c = hi;
            } else {
                // Wraps a position beyond the far edge back into the range from lo up to hi. With
                // origin and shift 0, extent 200, step 30 and index 7, v is 220, lo 30 and hi 199;
                // k is 1 and c becomes 190 - 169 + 30 = 51.
                const double k = std::floor((v - lo) / (hi - lo));
                c = (v - lo) - k * (hi - lo) + lo;
            }
        }
        return origin + c;
    };
    result.setX(place(rect.x(), rect.width(), offset.x()));
    result.setY(place(rect.y(), rect.height(), offset.y()));
    return result;
}
