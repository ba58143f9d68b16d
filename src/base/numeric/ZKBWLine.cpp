/*
 * Projects a point onto a segment: Compute_t gives the position along it, which
 * ClosestPointOnSegment narrows to float, clamps to the ends and turns back into a point.
 */
#include "base/numeric/ZKBWLine.h"

#include <limits>

double ZKBWLine::Compute_t(const QPointF &point) const {
    const double lengthSquared = mDirection.x() * mDirection.x() + mDirection.y() * mDirection.y();
    // Avoids dividing by zero; the nearest point is then p1, counted as inside.
    if (lengthSquared >= -mEpsilon && lengthSquared <= mEpsilon)
        return 0.0;
    // From (0, 0) to (10, 0), the point (4, 3) gives 40 / 100 = 0.4.
    return QPointF::dotProduct(point - mStart, mDirection) / lengthSquared;
}

bool ZKBWLine::ClosestPointOnSegment(const QPointF &point, QPointF &closest) const {
    const double exact = Compute_t(point);
    // The parameter is taken in single precision; values beyond float's range clamp like the
    // infinities they would become.
    constexpr double sFloatMax = double(std::numeric_limits<float>::max());
    float t = exact > sFloatMax    ? std::numeric_limits<float>::infinity()
              : exact < -sFloatMax ? -std::numeric_limits<float>::infinity()
                                   : float(exact);
    bool inside = true;
    if (t < 0.0f) {
        t = 0.0f;
        inside = false;
    } else if (t >= 1.0f) {
        // A value just under 1 can round to 1 in float and then counts as outside.
        t = 1.0f;
        inside = false;
    }
    closest = mStart + double(t) * mDirection;
    return inside;
}
