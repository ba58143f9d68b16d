/*
 * Turns the attributes of saved XML elements into numbers, points, sizes, rectangles and colours.
 * The geometry readers find a child element, start from the caller's present value, let
 * ReadComponents overwrite it number by number through ReadFiniteDouble, and then store the
 * result. ReadColor follows the same pattern with its own loop, because it reads and clamps
 * integers. A false result can therefore still come with a partly changed output.
 */
#include "gui/graphtools/ZToolDom.h"

#include "base/xml/DomUtils.h"

#include <algorithm>
#include <cmath>

namespace ZToolDom {

bool ReadFiniteDouble(const QDomElement &element, const QString &name, double &value) {
    bool ok = false;
    value = element.attribute(name).toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        value = 0.0;
        return false;
    }
    return true;
}

int ReadInt(const QDomElement &element, const QString &name) {
    bool ok = false;
    const int value = element.attribute(name).toInt(&ok, 10);
    return ok ? value : 0;
}

int ReadByte(const QDomElement &element, const QString &name) {
    // 300 gives 255 and -5 gives 0, but a number too large for an int gives 0, because ReadInt has
    // already turned it into 0; ReadColor treats that case differently.
    return std::clamp(ReadInt(element, name), 0, 255);
}

namespace {

// Reads the components in order into values, stopping after the first unreadable one (set to 0).
// Returns how many were read; values past the stop keep what they held.
template <int N> int ReadComponents(const QDomElement &element, const QString (&names)[N], double (&values)[N]) {
    for (int i = 0; i < N; ++i) {
        if (!ReadFiniteDouble(element, names[i], values[i]))
            return i;
    }
    return N;
}

} // namespace

bool ReadPoint(const QDomElement &parent, const QString &name, QPointF &point) {
    const QDomElement element = parent.firstChildElement(name);
    if (element.isNull())
        return false;
    const QString names[] = {DomUtils::XText, DomUtils::YText};
    // The present coordinates are the starting values because reading may stop early: from (3, 4),
    // an unreadable x gives (0, 4) and false.
    double values[] = {point.x(), point.y()};
    const int read = ReadComponents(element, names, values);
    point = QPointF(values[0], values[1]);
    return read == 2;
}

bool ReadSize(const QDomElement &parent, const QString &name, QSizeF &size) {
    const QDomElement element = parent.firstChildElement(name);
    if (element.isNull())
        return false;
    const QString names[] = {DomUtils::WidthText, DomUtils::HeightText};
    double values[] = {size.width(), size.height()};
    const int read = ReadComponents(element, names, values);
    // Must come before the assignment, so that a stored 5 by -1 leaves a held 10 by 20 as it was.
    if (values[0] < 0 || values[1] < 0)
        return false;
    size = QSizeF(values[0], values[1]);
    return read == 2;
}

bool ReadRect(const QDomElement &parent, const QString &name, QRectF &rect) {
    const QDomElement element = parent.firstChildElement(name);
    if (element.isNull())
        return false;
    const QString names[] = {DomUtils::LeftText, DomUtils::TopText, DomUtils::WidthText, DomUtils::HeightText};
    double values[] = {rect.left(), rect.top(), rect.width(), rect.height()};
    const int read = ReadComponents(element, names, values);
    // Left and top may be negative; the sign test covers just the width and the height.
    if (values[2] < 0 || values[3] < 0)
        return false;
    rect = QRectF(values[0], values[1], values[2], values[3]);
    return read == 4;
}

bool ReadColor(const QDomElement &parent, const QString &name, QColor &color) {
    const QDomElement element = parent.firstChildElement(name);
    if (element.isNull())
        return false;
    const QString names[] = {QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B"), QStringLiteral("A")};
    int values[] = {color.red(), color.green(), color.blue(), color.alpha()};
    bool complete = true;
    for (int i = 0; i < 4 && complete; ++i) {
        bool ok = false;
        const int value = element.attribute(names[i]).toInt(&ok, 10);
        if (ok) {
            values[i] = std::clamp(value, 0, 255);
        } else {
            // A number too large for an int is still a number: clamp it by its sign.
            bool isNumber = false;
            const double number = element.attribute(names[i]).toDouble(&isNumber);
            if (isNumber && std::isfinite(number) && number == std::trunc(number)) {
                // 99999999999 becomes 255 and -99999999999 becomes 0, and reading goes on; 0.5 or
                // plain text takes the other branch and ends the loop.
                values[i] = number < 0 ? 0 : 255;
            } else {
                values[i] = 0;
                complete = false;
            }
        }
    }
    color = QColor(values[0], values[1], values[2], values[3]);
    return complete;
}

} // namespace ZToolDom
