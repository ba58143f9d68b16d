#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

// Text measuring shared by the labels that fit their font to their bounds.
class QFontHelper {
public:
    static QRectF MeasureText(const QFont &font, const QString &text, int flags, QRectF rect);
    // The characters from first up to, not including, last; empty when last < first.
    static QRectF MeasureTextContentBounds(const QFont &font, const QString &text, int first, int last, int flags,
                                           QRectF rect);
};
