#pragma once

#include <QRectF>

class QRectHelper {
public:
    QRectHelper() = delete;

    // Moves rect, shrinking it where it is larger, so that it lies inside container (when that is
    // not empty); the plot area keeps its labels on screen with it.
    static QRectF PinRectInContainer(const QRectF &rect, const QRectF &container);
};
