/*
 * Measures whole or partial text through QFontMetricsF, within a given rectangle.
 */
#include "gui/foundation/QFontHelper.h"

#include <QFontMetricsF>

QRectF QFontHelper::MeasureText(const QFont &font, const QString &text, int flags, QRectF rect) {
    return QFontMetricsF(font).boundingRect(rect, flags, text);
}

QRectF QFontHelper::MeasureTextContentBounds(const QFont &font, const QString &text, int first, int last, int flags,
                                             QRectF rect) {
    if (last < first)
        return QRectF(0, 0, 0, 0);
    // The second argument is a length: first 2 and last 5 measure three characters.
    return MeasureText(font, text.mid(first, last - first), flags, rect);
}
