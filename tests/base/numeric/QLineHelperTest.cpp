#include "base/numeric/QLineHelper.h"
#include "base/numeric/ZKBWLine.h"

#include <gtest/gtest.h>

#include <limits>

TEST(QLineHelper, ClosestPointOnLineSegment) {
    const QLineF segment(QPointF(0, 0), QPointF(10, 0));
    struct Case {
        QPointF point;
        bool inside;
        QPointF closest;
    };
    const Case cases[] = {
        {{4, 3}, true, {4, 0}},       {{12, 5}, false, {10, 0}}, // beyond p2
        {{-3, -1}, false, {0, 0}},                               // before p1
        {{0, 7}, true, {0, 0}},                                  // on p1 counts as inside
        {{10, 7}, false, {10, 0}},                               // on p2 counts as clamped
        {{1e300, 0}, false, {10, 0}}, {{-1e300, 0}, false, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        QPointF closest(-99, -99);
        EXPECT_EQ(QLineHelper::ClosestPointOnLineSegment(c.point, segment, closest), c.inside);
        // The parameter is single precision: interior points are exact to about 1e-7.
        EXPECT_NEAR(closest.x(), c.closest.x(), 1e-6);
        EXPECT_NEAR(closest.y(), c.closest.y(), 1e-6);
    }

    // A slanted segment: the projection of (0, 10) on the line from (0, 0) to (10, 10) is (5, 5).
    QPointF closest;
    EXPECT_TRUE(QLineHelper::ClosestPointOnLineSegment({0, 10}, QLineF(0, 0, 10, 10), closest));
    EXPECT_NEAR(closest.x(), 5.0, 1e-6);
    EXPECT_NEAR(closest.y(), 5.0, 1e-6);

    // A degenerate segment gives its point, as inside.
    EXPECT_TRUE(QLineHelper::ClosestPointOnLineSegment({3, 4}, QLineF(2, 2, 2, 2), closest));
    EXPECT_EQ(closest, QPointF(2, 2));
}

TEST(ZKBWLine, ParameterIsTakenInSinglePrecision) {
    const ZKBWLine line(QPointF(0, 0), QPointF(1, 0));
    EXPECT_DOUBLE_EQ(line.Compute_t({0.25, 3}), 0.25);
    EXPECT_DOUBLE_EQ(line.Compute_t({-2, 0}), -2.0);
    // Just below 1 in double, 1 in float: clamped to p2, and not inside.
    QPointF closest;
    EXPECT_FALSE(line.ClosestPointOnSegment({1.0 - 1e-12, 0}, closest));
    EXPECT_EQ(closest, QPointF(1, 0));
    // A segment shorter than the tolerance has parameter 0 everywhere.
    const double tiny = 1e-160;
    EXPECT_EQ(ZKBWLine(QPointF(0, 0), QPointF(tiny, 0)).Compute_t({5, 5}), 0.0);
}

TEST(QLineHelper, SumOfSquaresDistanceBetweenPoints) {
    EXPECT_EQ(QLineHelper::SumOfSquaresDistanceBetweenPoints({1, 2}, {4, 6}), 25.0);
    EXPECT_EQ(QLineHelper::SumOfSquaresDistanceBetweenPoints({-1, -2}, {-1, -2}), 0.0);
}
