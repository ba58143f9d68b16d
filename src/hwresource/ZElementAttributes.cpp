/*
 * Copies an element's attributes into parallel lists of names and values, and reads plain decimals
 * without Qt's conversion. The constructor also gathers a signature bit per name, which look-ups
 * test before walking the lists. Both readers return false for text outside their narrow form and
 * leave value untouched, so the caller can turn to Qt.
 */
#include "hwresource/ZElementAttributes.h"

#include <QDomElement>
#include <QDomNamedNodeMap>

ZElementAttributes::ZElementAttributes(const QDomElement &element) {
    const QDomNamedNodeMap attributes = element.attributes();
    const int count = attributes.count();
    mNames.reserve(count);
    mValues.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        const QString name = attribute.name();
        // Names may share a bit; that costs a needless search but no wrong answer, as Find still
        // compares the names.
        if (!name.isEmpty())
            mSignatures |= SignatureBit(name.size(), name.front().unicode(), name.back().unicode());
        mNames.append(name);
        mValues.append(attribute.value());
    }
}

bool ZElementAttributes::ReadPlainInt(const QChar *chars, int size, int &value) {
    const bool negative = size > 0 && chars[0] == QLatin1Char('-');
    const int first = negative ? 1 : 0;
    // Nine digits fit an int whatever they are; ten might overflow.
    if (size - first < 1 || size - first > 9)
        return false;
    int read = 0;
    for (int i = first; i < size; ++i) {
        // Characters below '0' wrap round to huge values, so one comparison rejects both sides.
        const unsigned digit = unsigned(chars[i].unicode()) - '0';
        if (digit > 9)
            return false;
        read = read * 10 + int(digit);
    }
    value = negative ? -read : read;
    return true;
}

bool ZElementAttributes::ReadPlainDouble(const QChar *chars, int size, double &value) {
    static constexpr double sPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = size > 0 && chars[0] == QLatin1Char('-');
    quint64 whole = 0;
    int digits = 0;
    int point = -1; // digits read before the point
    for (int i = negative ? 1 : 0; i < size; ++i) {
        const ushort c = chars[i].unicode();
        if (c == '.' && point < 0) {
            point = digits;
            continue;
        }
        const unsigned digit = unsigned(c) - '0';
        if (digit > 9 || ++digits > 15)
            return false;
        whole = whole * 10 + digit;
    }
    // Qt reads "1." and ".5" as well, but they are rare enough to leave to it.
    if (digits == 0 || point == 0 || point == digits || (negative && whole == 0))
        return false;
    // "12.50" gives whole 1250, digits 4 and point 2, hence 1250 / 100 = 12.5.
    const double magnitude = point < 0 ? double(whole) : double(whole) / sPowersOfTen[digits - point];
    value = negative ? -magnitude : magnitude;
    return true;
}
