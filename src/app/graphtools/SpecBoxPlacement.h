#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QVector>

#include <optional>
#include <vector>

// What a box on a graph keeps clear of, in one coordinate space (the scene's, as collected by the
// graph): boxes and labels (other tools' boxes, the marker labels, the live-scan inset), the drawn
// data as polylines and the point symbols of standards and unknowns.
struct SpecPlacementObstacles {
    QVector<QRectF> boxes;
    QVector<QPolygonF> curves;
    QVector<QPointF> points;
    bool IsEmpty() const { return boxes.isEmpty() && curves.isEmpty() && points.isEmpty(); }
};

// Finds where a new box goes on a graph: a place inside the plot that covers nothing of the
// obstacles, nearest the place the box would take by itself. The obstacles are drawn once into a
// coarse grid whose running sums answer "is this rectangle clear" at once, so every place of the
// plot is tried. A value used on the GUI thread and dropped after one placement.
class SpecBoxPlacement {
public:
    // Room kept between a box and a box or label, around a point's symbol, and along a curve.
    static constexpr double BoxGap = 4.0;
    static constexpr double PointReach = 7.0;
    static constexpr double CurveReach = 3.0;

    SpecBoxPlacement(const QRectF &plot, const SpecPlacementObstacles &obstacles);

    // Whether the rectangle lies inside the plot and covers none of the obstacles.
    bool IsClear(const QRectF &box) const;
    // The top-left corner of the clear place for a box of `size` nearest `preferred` (a top-left
    // corner too); with `leaderTo`, the line from the box's centre to that point must cross no box
    // obstacle either (a leader to a cursor). None when no place is clear.
    std::optional<QPointF> Find(const QSizeF &size, const QPointF &preferred,
                                const std::optional<QPointF> &leaderTo = std::nullopt) const;

    // Whether the segment touches the rectangle: an end inside it or a crossing of an edge.
    static bool SegmentMeetsRect(const QPointF &from, const QPointF &to, const QRectF &rect);

private:
    // Covered cells in [column, row] of the grid, counted from the grid's running sums.
    long long CoveredCells(int column0, int row0, int column1, int row1) const;

    QRectF mPlot;
    QVector<QRectF> mBoxes;
    int mColumns = 0;
    int mRows = 0;
    std::vector<long long> mSums;  // (mColumns + 1) x (mRows + 1) running sums of covered cells
};
