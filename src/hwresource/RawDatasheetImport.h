#pragma once

#include <QString>

// The normalisation of datasheets read from sensor memory into the vocabulary of the index
// (DatasheetManager::ImportRawDS). Free functions without state, callable from any thread.

// Snaps a number that carries a 16.16 fixed-point rounding error back to the decimal it stands
// for: a five-decimal text ending in 99 or 01 moves by one unit of the fifth decimal ("0.100006"
// gives 0.1). A text that is not a number reads as 0.
double AdjustFixedRoundingError(const QString &text);
// A language-neutral tag from a display name: letters and digits kept, '%' and a few Greek letters
// spelt out, anything else dropped ("Δ Position" gives "deltaUPosition"); "pH" stays as it is.
QString MakeTagFromName(const QString &name);
// The unit tag of a unit text as sensors state it, matched against the table's texts and tags
// ignoring case; "?? units ??" when nothing matches.
QString RawUnitTag(const QString &units);
