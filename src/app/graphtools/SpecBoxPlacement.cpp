/*
 * Decides where a box can stand in a plot without covering data, labels or other boxes. The
 * constructor paints the obstacles, widened by their gaps, into a coarse image and turns that into
 * a table of running sums. IsClear then needs four lookups for a rectangle, and Find uses it to
 * try positions one cell apart and keep the nearest clear one. Positions become cells by taking
 * off the plot's corner and dividing by Cell. If no grid was built, the column and row counts stay
 * 0 and both queries find nothing clear.
 */
#include "app/graphtools/SpecBoxPlacement.h"

#include <QImage>
#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The grid's cell, in pixels: finer than any gap kept, coarse enough to try every place at once.
constexpr double Cell = 2.0;
// The room kept between a placed box and the plot's edges.
constexpr double EdgeGap = 4.0;
// A grid larger than this is not drawn (a plot of absurd size): nothing is clear then.
constexpr double MostCells = 4.0e6;

} // namespace

bool SpecBoxPlacement::SegmentMeetsRect(const QPointF &from, const QPointF &to, const QRectF &rect) {
    if (rect.isEmpty())
        return false;
    // An end inside settles it; otherwise an edge must be crossed. For the rectangle (0,0) to
    // (10,10), the segment (-5,5) to (15,5) has both ends outside yet crosses the left and right
    // edges, so it counts.
    if (rect.contains(from) || rect.contains(to))
        return true;
    const QLineF segment(from, to);
    const QLineF edges[] = {{rect.topLeft(), rect.topRight()},
                            {rect.topRight(), rect.bottomRight()},
                            {rect.bottomRight(), rect.bottomLeft()},
                            {rect.bottomLeft(), rect.topLeft()}};
    QPointF at;
    return std::any_of(std::begin(edges), std::end(edges), [&](const QLineF &edge) {
        return segment.intersects(edge, &at) == QLineF::BoundedIntersection;
    });
}

SpecBoxPlacement::SpecBoxPlacement(const QRectF &plot, const SpecPlacementObstacles &obstacles)
    : mPlot(plot)
    , mBoxes(obstacles.boxes) {
    // Tested before the casts to int below, so an infinite or huge size does not reach the image.
    // A plot of 4000 by 4000 gives exactly 4 million cells and is still drawn.
    if (!plot.isValid() || !std::isfinite(plot.width()) || !std::isfinite(plot.height()) ||
        (plot.width() / Cell) * (plot.height() / Cell) > MostCells)
        return;
    mColumns = int(std::ceil(plot.width() / Cell));
    mRows = int(std::ceil(plot.height() / Cell));
    QImage grid(mColumns, mRows, QImage::Format_Grayscale8);
    grid.fill(0);
    {
        QPainter painter(&grid);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // The painter applies the later call first: the plot's corner is taken off, then the
        // result is scaled. With the plot's left at 100, x = 110 becomes 10 and then column 5.
        painter.scale(1.0 / Cell, 1.0 / Cell);
        painter.translate(-plot.topLeft());
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        for (const QRectF &box : obstacles.boxes)
            painter.drawRect(box.adjusted(-BoxGap, -BoxGap, BoxGap, BoxGap));
        for (const QPointF &point : obstacles.points)
            painter.drawEllipse(point, PointReach + Cell, PointReach + Cell);
        // The pen is 2 * 3 + 2 = 8 pixels wide, 4 to each side of the curve: its reach plus half a
        // cell to make up for the coarse grid.
        QPen pen(Qt::white, 2 * CurveReach + Cell, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        for (const QPolygonF &curve : obstacles.curves) {
            // A polyline of one point draws nothing, so a lone point is drawn as a dot of the
            // pen's width.
            if (curve.size() == 1)
                painter.drawPoint(curve.first());
            else
                painter.drawPolyline(curve);
        }
    }
    // The extra first row and column stay 0, so CoveredCells needs no special case at the grid's
    // edge. Entry (c, r) counts the covered cells left of column c and above row r.
    mSums.assign(std::size_t(mColumns + 1) * std::size_t(mRows + 1), 0);
    const int stride = mColumns + 1;
    for (int row = 0; row < mRows; ++row) {
        const uchar *line = grid.constScanLine(row);
        long long across = 0;
        for (int column = 0; column < mColumns; ++column) {
            across += line[column] != 0 ? 1 : 0;
            mSums[std::size_t(row + 1) * stride + column + 1] = mSums[std::size_t(row) * stride + column + 1] + across;
        }
    }
}

long long SpecBoxPlacement::CoveredCells(int column0, int row0, int column1, int row1) const {
    const int stride = mColumns + 1;
    const auto at = [&](int column, int row) { return mSums[std::size_t(row) * stride + column]; };
    // The strips left of and above the range are taken off, and their common corner, taken off
    // twice, is added back. With rows 0 1 1 and 1 0 1, columns 1 to 2 over both rows give 4 - 1 -
    // 0 + 0 = 3.
    return at(column1 + 1, row1 + 1) - at(column0, row1 + 1) - at(column1 + 1, row0) + at(column0, row0);
}

bool SpecBoxPlacement::IsClear(const QRectF &box) const {
    if (mColumns <= 0 || mRows <= 0 || !box.isValid() || !mPlot.contains(box))
        return false;
    const int column0 = std::clamp(int(std::floor((box.left() - mPlot.left()) / Cell)), 0, mColumns - 1);
    const int row0 = std::clamp(int(std::floor((box.top() - mPlot.top()) / Cell)), 0, mRows - 1);
    // The right edge is exclusive: a box from 10 to 20 covers columns 5 to 9, not 10. The lower
    // clamp keeps at least one cell for a very thin box.
    const int column1 = std::clamp(int(std::ceil((box.right() - mPlot.left()) / Cell)) - 1, column0, mColumns - 1);
    const int row1 = std::clamp(int(std::ceil((box.bottom() - mPlot.top()) / Cell)) - 1, row0, mRows - 1);
    return CoveredCells(column0, row0, column1, row1) == 0;
}

std::optional<QPointF> SpecBoxPlacement::Find(const QSizeF &size, const QPointF &preferred,
                                              const std::optional<QPointF> &leaderTo) const {
    if (mColumns <= 0 || mRows <= 0 || !size.isValid())
        return std::nullopt;
    // A box that holds the leader's target is left out of the test, since a line to that point has
    // to enter it.
    const auto leaderClear = [&](const QRectF &place) {
        if (!leaderTo)
            return true;
        return std::none_of(mBoxes.cbegin(), mBoxes.cend(), [&](const QRectF &box) {
            return !box.contains(*leaderTo) && SegmentMeetsRect(place.center(), *leaderTo, box);
        });
    };
    const QRectF inside = mPlot.adjusted(EdgeGap, EdgeGap, -EdgeGap, -EdgeGap);
    const QRectF asked(preferred, size);
    if (inside.contains(asked) && IsClear(asked) && leaderClear(asked))
        return preferred;
    // The furthest top-left corner that keeps the edge gap. In a plot from 0 to 401 a box 100 wide
    // gets right = 397 - 100 = 297, which steps of 2 from 4 pass over, hence the separate tries
    // along the far edges.
    const double right = inside.right() - size.width(), bottom = inside.bottom() - size.height();
    if (right < inside.left() || bottom < inside.top())
        return std::nullopt;  // the box does not fit the plot
    std::optional<QPointF> best;
    double nearest = 0;
    const auto consider = [&](double x, double y) {
        const double distance = std::hypot(x - preferred.x(), y - preferred.y());
        // The cheap distance test comes before the grid and leader tests. On a tie the place found
        // first stays.
        if (best && distance >= nearest)
            return;
        const QRectF place(QPointF(x, y), size);
        if (!IsClear(place) || !leaderClear(place))
            return;
        best = QPointF(x, y);
        nearest = distance;
    };
    for (double y = inside.top(); y <= bottom; y += Cell)
        for (double x = inside.left(); x <= right; x += Cell)
            consider(x, y);
    // The far edges themselves, which the steps may not land on.
    for (double y = inside.top(); y <= bottom; y += Cell)
        consider(right, y);
    for (double x = inside.left(); x <= right; x += Cell)
        consider(x, bottom);
    consider(right, bottom);
    return best;
}
