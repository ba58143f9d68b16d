#pragma once

#include <QPointF>

// A line segment from p1 to p2 for hit-testing the lines drawn between data points.
class ZKBWLine {
public:
    ZKBWLine(const QPointF &p1, const QPointF &p2)
        : mDirection(p2 - p1)
        , mStart(p1) {}

    // The parameter of the point's projection on the segment's line: 0 at p1, 1 at p2; 0 for a
    // segment of (nearly) no length.
    double Compute_t(const QPointF &point) const;
    // The point of the segment nearest to point. True when the projection falls inside the
    // segment (p1 included, p2 not), false when it was clamped to an end.
    bool ClosestPointOnSegment(const QPointF &point, QPointF &closest) const;

private:
    QPointF mDirection;
    QPointF mStart;
    // Below this a squared length counts as zero: five times the smallest normal double.
    double mEpsilon = 1.1125369292536007e-307;
};
