/*
 * Declares stateless geometry helpers: the nearest point on a segment, and a squared distance
 * between two points.
 */
#pragma once

#include <QLineF>
#include <QPointF>

class QLineHelper {
public:
    QLineHelper() = delete;

    // See ZKBWLine::ClosestPointOnSegment.
    static bool ClosestPointOnLineSegment(const QPointF &point, const QLineF &line, QPointF &closest);
    static double SumOfSquaresDistanceBetweenPoints(const QPointF &a, const QPointF &b);
};
