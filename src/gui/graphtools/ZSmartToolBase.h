#pragma once

#include "base/events/ZEventHandlerHost.h"

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QString>

class QDomElement;
class QGraphicsWidget;

// Told by a tool's box or line, from its destructor, that it is going.
class ZSmartToolBaseObjectOwner {
public:
    virtual ~ZSmartToolBaseObjectOwner() = default;
    virtual void ObjectIsBeingDeleted(QGraphicsWidget *object) = 0;
};

// The state every visible part of a graph tool shares (shown, focused, fill colours and opacities
// for both focus states, the deleted mark, the undo text), saved as "SmartToolBaseElement", and
// the plane geometry with which boxes and lines attach to each other. GUI thread.
class ZSmartToolBase : public ZEventHandlerHost {
public:
    // Fixed points on a box where a line may attach; any other value counts as Center.
    enum RectangleBoxAttachmentPoints {
        TopLeft = 1,
        TopCenter = 2,
        TopRight = 3,
        RightCenter = 4,
        BottomRight = 5,
        BottomCenter = 6,
        BottomLeft = 7,
        LeftCenter = 8,
        Center = 9
    };

    ZSmartToolBase();
    ~ZSmartToolBase() override;

    virtual void SetShow(bool show) { mShow = show; }
    // Transparent: both opacities 0; otherwise both 255.
    virtual void SetTransparent(bool transparent);
    virtual void SetUndoText(const QString &text) { mUndoText = text; }

    void SaveAttributes(QDomElement &parent);
    void RestoreAttributes(QDomElement &parent);

    static double GetDistanceBetweenTwoPoints(QPointF a, QPointF b);
    // The point of the segment a-b nearest to p; a for a zero-length segment or non-finite input.
    static QPointF GetPointOnLineClosetToExternalPoint(QPointF a, QPointF b, QPointF p);
    // Whether the two segments meet (ends included), and where; out is left alone otherwise.
    static bool get_line_intersection(QLineF first, QLineF second, QPointF &out);
    // Where the segment a-b first meets the rectangle's border, seen from a.
    static bool GetLineRectangleIntersection(QPointF a, QPointF b, QRectF rect, QPointF &out);

    bool mFocused = false;
    QColor mFocusedFillColor = Qt::lightGray;
    QColor mNotFocusedFillColor = Qt::lightGray;
    int mFocusedOpacity = 80;
    int mNotFocusedOpacity = 30;
    // A part of a deleted tool that undo may bring back: not saved, and a box ignores input.
    bool mDeleted = false;
    QString mUndoText;
    bool mShow = true;
};

namespace ZToolHelper {
// Where the box of the index-th new tool goes inside rect, so that tools made one after the other
// do not cover each other.
QPointF GetInitialBoxLocation(int index, QRectF rect, QPointF offset, int step);
} // namespace ZToolHelper
