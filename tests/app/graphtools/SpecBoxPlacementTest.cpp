// Where a new box goes on a graph: the clear place nearest the one it would take, kept off boxes,
// labels, the inset, the curves drawn and the symbols, its leader off the boxes.
#include "app/graphtools/SpecBoxPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

const QRectF Plot(0, 0, 400, 300);
const QSizeF Box(100, 60);

// How far from the rectangle a point is (0 inside).
double Distance(const QRectF &r, const QPointF &p) {
    const double dx = std::max({r.left() - p.x(), 0.0, p.x() - r.right()});
    const double dy = std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()});
    return std::hypot(dx, dy);
}

} // namespace

TEST(SpecBoxPlacement, NearestClearPlace) {
    struct Case {
        const char *name;
        SpecPlacementObstacles obstacles;
        QPointF preferred;
        std::optional<QPointF> expected;  // within a cell of the grid
    };
    const Case cases[] = {
        {"nothing in the way: where it was asked", {}, {150, 120}, QPointF(150, 120)},
        {"asked half outside the plot: the nearest place inside", {}, {350, 270}, QPointF(296, 236)},
        {"a box in the way: below it, the shorter way", {{QRectF(0, 0, 150, 100)}, {}, {}}, {4, 4}, QPointF(4, 104)},
        {"a point under it: just past the symbol's reach, the shorter way", {{}, {}, {QPointF(54, 60)}}, {4, 4}, QPointF(62, 4)},
        {"a curve across it: the near side of the line",
         {{}, {QPolygonF(QVector<QPointF>{QPointF(0, 150), QPointF(400, 150)})}, {}},
         {150, 130},
         QPointF(150, 154)},
        {"the plot covered: nowhere", {{QRectF(0, 0, 400, 300)}, {}, {}}, {4, 4}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SpecBoxPlacement placement(Plot, c.obstacles);
        const std::optional<QPointF> place = placement.Find(Box, c.preferred);
        ASSERT_EQ(place.has_value(), c.expected.has_value());
        if (!place)
            continue;
        EXPECT_NEAR(place->x(), c.expected->x(), 2.01);
        EXPECT_NEAR(place->y(), c.expected->y(), 2.01);
        const QRectF at(*place, Box);
        EXPECT_TRUE(placement.IsClear(at));
        EXPECT_TRUE(Plot.contains(at));
        for (const QRectF &box : c.obstacles.boxes)
            EXPECT_FALSE(at.intersects(box));
        for (const QPointF &point : c.obstacles.points)
            EXPECT_GE(Distance(at, point), SpecBoxPlacement::PointReach);
    }
}

TEST(SpecBoxPlacement, LeaderKeepsOffBoxesAndNoRoomIsNone) {
    // An inset between the cursor at the left and the free room at the right: the box goes where
    // its leader reaches the cursor without crossing the inset, not to the nearest place.
    const QRectF inset(150, 0, 60, 200);
    const SpecBoxPlacement placement(Plot, {{inset}, {}, {}});
    const QPointF cursor(60, 100);
    const std::optional<QPointF> place = placement.Find(Box, QPointF(220, 40), cursor);
    ASSERT_TRUE(place.has_value());
    const QRectF at(*place, Box);
    EXPECT_FALSE(SpecBoxPlacement::SegmentMeetsRect(at.center(), cursor, inset)) << place->x() << "," << place->y();
    EXPECT_FALSE(at.intersects(inset));
    // Without the leader the nearest place is kept as asked.
    EXPECT_EQ(placement.Find(Box, QPointF(220, 40)), QPointF(220, 40));
    // A box larger than the plot has no place; nor has any box in a plot of no size.
    EXPECT_FALSE(placement.Find(QSizeF(500, 60), QPointF(0, 0)).has_value());
    EXPECT_FALSE(SpecBoxPlacement(QRectF(), {}).Find(Box, QPointF(0, 0)).has_value());
}
