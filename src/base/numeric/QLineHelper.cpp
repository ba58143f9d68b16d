/*
 * Delegates nearest-point queries to a temporary ZKBWLine and computes squared distances itself.
 */
#include "base/numeric/QLineHelper.h"

#include "base/numeric/ZKBWLine.h"

bool QLineHelper::ClosestPointOnLineSegment(const QPointF &point, const QLineF &line, QPointF &closest) {
    return ZKBWLine(line.p1(), line.p2()).ClosestPointOnSegment(point, closest);
}

// For (0, 0) and (3, 4) this gives 25, not 5.
double QLineHelper::SumOfSquaresDistanceBetweenPoints(const QPointF &a, const QPointF &b) {
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return dx * dx + dy * dy;
}
