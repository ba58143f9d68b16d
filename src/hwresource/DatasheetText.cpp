/*
 * Turns the numbers of binary datasheets into doubles, and doubles into text. The printf-like
 * forms go through std::to_chars, which takes no notice of the locale, while the shortest form
 * that survives a round trip is left to Qt.
 */
#include "hwresource/DatasheetText.h"

#include "base/io/CMemParser.h"

#include <QLocale>

#include <charconv>

namespace {

// Room for the largest double in fixed notation with a few decimals.
constexpr int sTextRoom = 400;

QString ToChars(double value, std::chars_format format, int precision) {
    char buffer[sTextRoom];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sTextRoom, value, format, precision);
    if (result.ec != std::errc())
        return QString::number(value, 'g', 17); // cannot happen with the room given
    // to_chars writes no terminating zero, so the length has to come from the end pointer it
    // returns.
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

} // namespace

double DatasheetText::ReadNumber(CMemParser &parser, bool fixedPoint) {
    return fixedPoint ? parser.ReadFixed() : parser.ReadFloat();
}

QString DatasheetText::FormatG(double value) {
    return ToChars(value, std::chars_format::general, 6);
}

QString DatasheetText::FormatFixed(double value, int decimals) {
    return ToChars(value, std::chars_format::fixed, decimals);
}

QString DatasheetText::FormatDouble(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}
