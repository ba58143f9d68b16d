/*
 * Fits a rectangle into a container by working on a copy: sizes are cut first, then near edges are
 * corrected, then far ones.
 */
#include "base/numeric/QRectHelper.h"

QRectF QRectHelper::PinRectInContainer(const QRectF &rect, const QRectF &container) {
    QRectF pinned = rect;
    if (rect.width() > container.width())
        pinned.setWidth(container.width());
    if (rect.height() > container.height())
        pinned.setHeight(container.height());
    if (rect.left() < container.left())
        pinned.moveLeft(container.left());
    if (rect.top() < container.top())
        pinned.moveTop(container.top());
    // The far edges are those of the rectangle as given, before any change above.
    if (rect.top() + rect.height() > container.bottom())
        pinned.moveTop(container.bottom() - pinned.height());
    // With a container from 0 to 100, a left of 90 and a width of 20 reach 110, so left becomes
    // 80.
    if (rect.left() + rect.width() > container.right())
        pinned.moveLeft(container.right() - pinned.width());
    return pinned;
}
