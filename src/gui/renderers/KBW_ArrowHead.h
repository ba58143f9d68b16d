#pragma once

#include <QColor>
#include <QPointF>
#include <QPolygonF>

class QPainter;

// Paints a small arrow head: a polygon of seven points with its tip at the origin, pointing up
// (towards -y) with its shaft below. Each head builds its own polygon, from its own dimensions,
// the first time it draws.
class KBW_ArrowHead {
public:
    KBW_ArrowHead(double halfWidth, double length, double headLength, double shaftHalfWidth, double unused)
        : mHalfWidth(halfWidth)
        , mLength(length)
        , mHeadLength(headLength)
        , mShaftHalfWidth(shaftHalfWidth)
        , mUnused(unused) {}
    virtual ~KBW_ArrowHead() = default;

    // Tip at point; angle in degrees, clockwise on the screen (0 up, 90 right, 180 down).
    void DrawArrowHead(QPainter &painter, QPointF point, double angle, const QColor &outline, const QColor &fill);
    // The seven points: tip, right barb, right shaft top and bottom, left shaft bottom and top,
    // left barb.
    QPolygonF Polygon() const;

    double GetHalfWidth() const { return mHalfWidth; }
    double GetLength() const { return mLength; }
    double GetHeadLength() const { return mHeadLength; }
    double GetShaftHalfWidth() const { return mShaftHalfWidth; }

private:
    double mHalfWidth;
    double mLength;
    double mHeadLength;
    double mShaftHalfWidth;
    double mUnused;
    QPolygonF mPolygon; // built on first draw
};
