#pragma once

#include <QChar>
#include <QString>

// Character constants and the tables of special characters that formatting, string tables and
// editors share. The tables are built before main and never change; a character's position in a
// table is its index (the superscript table is looked up by digit value).
class QCharHelper {
public:
    QCharHelper() = delete;

    static constexpr QChar UNICODE_SUPERSCRIPT_MINUS{u'\u207B'};
    static constexpr QChar UNICODE_SUPERSCRIPT_PLUS{u'\u207A'};
    static constexpr QChar UNICODE_DEGREE_SIGN{u'\u00B0'};
    static constexpr QChar UNICODE_PLUS_MINUS_SIGN{u'\u00B1'};

    // Superscript digits 0 to 9, then superscript plus (10) and minus (11).
    static const QString UNICODE_SUPERSCRIPT_LETTERS;
    // Subscript digits, letters a e i o r u v x schwa, Greek beta gamma rho phi chi, + - = ( ).
    static const QString UNICODE_SUBSCRIPT_LETTERS;
    // Symbols offered for names and annotations.
    static const QString UNICODE_SPECIAL_LETTERS;
};
