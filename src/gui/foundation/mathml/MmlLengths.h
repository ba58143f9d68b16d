#pragma once
#include "gui/foundation/mathml/Mml.h"

#include <QString>

// Readers of MathML attribute values: lengths, sizes, percentages, variants and forms. A value
// that does not parse is logged as a warning and reported through ok (when given); the result is
// then 0 (or the neutral value named below). Every result is clamped to int-safe bounds.

// Pixels of a length: "thin", "medium", "thick", a named math space, or a number with the unit
// em, ex, cm, mm, in, px, or none (pixels).
int interpretSpacing(QString value, int em, int ex, bool *ok);
// A whole number of points from "12pt"; other values fail without a message.
int interpretPointSize(QString value, bool *ok);
// A value ending in "%" as a share of base; other values fail without a message.
int interpretPercentSpacing(QString value, int base, bool *ok);
// The flags of a mathvariant value (Mml::MathVariant); NormalMV when it does not parse.
int interpretMathVariant(const QString &value, bool *ok);
// "prefix", "infix" or "postfix"; InfixForm when it does not parse.
Mml::FormType interpretForm(const QString &value, bool *ok);
// The text of a sequence of "&#NNN;" or "&#xHHH;" references; a null string when malformed.
QString decodeEntityValue(QString literal);
