#pragma once

#include "data/core/ZDataAdapterTypes.h"

#include <QMap>
#include <QString>

// The quick-calculation link of a bundle input's adapter chain (1/x, ln x and the like). For now
// only its display texts: how a name or unit reads under a quick calculation. The formats come from
// the string table at start-up on the GUI thread, before any formatting; later reads take no lock.
class ZQuickCalcAdapter {
public:
    // Enters or replaces the type's format; "%1" stands for the name or unit.
    static void SetQuickCalcFormat(ZData::QuickCalcType::Enum type, const QString &format);
    // Units holding any of these characters are first placed into the delimiter format.
    static void SetUnitCharsRequiringDelimiter(const QString &characters);
    static void SetUnitDelimiterFormatString(const QString &format);
    // Drops every format (tests, a language change).
    static void ResetFormats();

    // The text to show for a name (isUnit false) or a unit under the quick calculation.
    static QString FormatQuickCalcName(ZData::QuickCalcType::Enum type, const QString &text, bool isUnit);

private:
    static QMap<int, QString> sFormats;
    static QString sUnitCharsRequiringDelimiter;
    static QString sUnitDelimiterFormatString;
};

// True when any character of chars occurs in text (false for empty chars).
bool containsAnyChars(const QString &text, const QString &chars);
