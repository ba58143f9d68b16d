#pragma once

#include "gui/graphtools/ZSmartToolBase.h"

#include <QGraphicsWidget>
#include <QPointF>

// The connecting line of an annotation, from its anchor to its box, clipped to the visible area
// of its parent widget. Takes no mouse input. Child item of its annotation; GUI thread.
class ZSmartToolLine : public QGraphicsWidget, public ZSmartToolBase {
    Q_OBJECT
public:
    ZSmartToolLine(QGraphicsWidget *parent, ZSmartToolBaseObjectOwner *owner);
    ~ZSmartToolLine() override;

    void SetShow(bool show) override;
    // Recomputes the drawn segment from the two end points and the parent's area.
    void UpdateLinePoints();
    void SaveAttributes(QDomElement &parent);
    void RestoreAttributes(QDomElement &parent);

    void SetOwner(ZSmartToolBaseObjectOwner *owner) { mOwner = owner; }
    QPointF GetDrawStart() const { return mDrawStart; }
    QPointF GetDrawEnd() const { return mDrawEnd; }
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    QPointF mAnchorPoint;
    QPointF mBoxPoint;
    int mFocusedLineWidth = 3;
    int mUnfocusedLineWidth = 1;
    bool mOverrideStyle = false;
    int mLineStyle = Qt::SolidLine;

private:
    ZSmartToolBaseObjectOwner *mOwner;  // looks only
    QPointF mDrawStart;
    QPointF mDrawEnd;
};
