/*
 * Builds a seven-point arrow once per object and draws it at a given point and angle.
 */
#include "gui/renderers/KBW_ArrowHead.h"

#include <QPainter>

QPolygonF KBW_ArrowHead::Polygon() const {
    const double W = mHalfWidth, L = mLength, H = mHeadLength, S = mShaftHalfWidth;
    return QPolygonF({QPointF(0, 0), QPointF(W, H), QPointF(S, H), QPointF(S, L), QPointF(-S, L), QPointF(-S, H),
                      QPointF(-W, H)});
}

void KBW_ArrowHead::DrawArrowHead(QPainter &painter, QPointF point, double angle, const QColor &outline,
                                  const QColor &fill) {
    if (mPolygon.isEmpty())
        mPolygon = Polygon();
    // Width 0 with the cosmetic flag keeps the outline one pixel wide under whatever transform the
    // painter has.
    QPen pen(QBrush(outline), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(QBrush(fill, Qt::SolidPattern));
    // Moving before rotating makes the arrow turn about its tip, which stays on point.
    painter.translate(point);
    if (angle != 0)
        painter.rotate(angle);
    painter.drawPolygon(mPolygon, Qt::OddEvenFill);
    painter.restore();
}
