#pragma once

#include <QString>

class CMemParser;

// Number forms that the datasheet reader and the raw import share. They round exactly as C's
// printf does, whatever the program's locale (Qt's own formatting rounds ties differently).
namespace DatasheetText {

// A 4-byte number of a binary datasheet: 16.16 fixed point or a single-precision float.
double ReadNumber(CMemParser &parser, bool fixedPoint);
// printf's "%g": the shorter of fixed and exponent notation, 6 significant digits.
QString FormatG(double value);
// printf's "%.Nf": fixed notation with that many decimals.
QString FormatFixed(double value, int decimals);
// The shortest text that reads back as the same double.
QString FormatDouble(double value);

} // namespace DatasheetText
