#include "data/bundles/ZQuickCalcAdapter.h"

QMap<int, QString> ZQuickCalcAdapter::sFormats;
QString ZQuickCalcAdapter::sUnitCharsRequiringDelimiter;
QString ZQuickCalcAdapter::sUnitDelimiterFormatString;

bool containsAnyChars(const QString &text, const QString &chars) {
    for (const QChar c : chars)
        if (text.contains(c))
            return true;
    return false;
}

void ZQuickCalcAdapter::SetQuickCalcFormat(ZData::QuickCalcType::Enum type, const QString &format) {
    sFormats.insert(int(type), format);
}

void ZQuickCalcAdapter::SetUnitCharsRequiringDelimiter(const QString &characters) {
    sUnitCharsRequiringDelimiter = characters;
}

void ZQuickCalcAdapter::SetUnitDelimiterFormatString(const QString &format) {
    sUnitDelimiterFormatString = format;
}

void ZQuickCalcAdapter::ResetFormats() {
    sFormats.clear();
    sUnitCharsRequiringDelimiter.clear();
    sUnitDelimiterFormatString.clear();
}

QString ZQuickCalcAdapter::FormatQuickCalcName(ZData::QuickCalcType::Enum type, const QString &text, bool isUnit) {
    if (isUnit) {
        // A logarithm has no unit; negating keeps it.
        if (type == ZData::QuickCalcType::NaturalLog)
            return QString();
        if (type == ZData::QuickCalcType::Negate || text.isEmpty())
            return text;
    }
    const auto format = sFormats.constFind(int(type));
    if (format == sFormats.cend())
        return text;
    QString inner = text;
    if (isUnit && containsAnyChars(text, sUnitCharsRequiringDelimiter) && !sUnitDelimiterFormatString.isEmpty()) {
        inner = sUnitDelimiterFormatString;
        inner.replace(QLatin1String("%1"), text);
    }
    QString result = format.value();
    result.replace(QLatin1String("%1"), inner);
    return result;
}
