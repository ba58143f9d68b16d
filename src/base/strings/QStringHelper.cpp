/*
 * Builds display names from a name and a unit, channel or symbol by filling the shared format
 * texts, and finds the unit again in a finished name. The search derives its divider from the same
 * format that built the name, so the text and the current format must match. The remaining
 * functions stand alone: they filter calculator tokens, rewrite font sizes in style sheets and
 * assemble Qt date formats. Apart from the format texts, which are read without a lock, the
 * functions share no changing state.
 */
#include "base/strings/QStringHelper.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <limits>

QString QStringHelper::mNameUnitsFormat;
QString QStringHelper::mMLNameUnitsFormat;
QString QStringHelper::mDelimitedUnitFormat;
QString QStringHelper::mMeasNameWithChannelFormat;
QString QStringHelper::mMeasSymbolWithChannelFormat;
// No string table carries this format, so it has its text from the start.
QString QStringHelper::mMeasNameWithSymbolNameFormat = QStringLiteral("%1 (%2)");
QString QStringHelper::mVideoAnalysisObjectNameFormat;

// Replaces %1 and %2 in one pass. Two successive QString::arg calls would also replace a "%2"
// that the first argument brought in (a measurement named "50%2"), and QString::arg warns about
// the formats that have no placeholder at all; both happen with names users type.
static QString ApplyFormat(const QString &format, const QString &first, const QString &second) {
    QString result;
    result.reserve(format.size() + first.size() + second.size());
    const int size = format.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = format.at(i);
        // Only the one digit after the percent sign counts, so "%10" yields the first text
        // followed by "0". A percent sign at the very end or before another character is copied as
        // it stands.
        if (c == QLatin1Char('%') && i + 1 < size) {
            const QChar next = format.at(i + 1);
            if (next == QLatin1Char('1') || next == QLatin1Char('2')) {
                result += next == QLatin1Char('1') ? first : second;
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

static const QString &NameUnitsFormat(bool multiLine) {
    return multiLine ? QStringHelper::mMLNameUnitsFormat : QStringHelper::mNameUnitsFormat;
}

// Counts UTF-16 code units times two, without a terminator: "abc" takes 6 bytes, and a character
// stored as a surrogate pair takes 4.
int QStringHelper::GetByteLength(const QString &text) {
    return text.size() * int(sizeof(QChar));
}

// With force, an empty unit still goes through the format, so the built-in layout turns "Depth"
// into "Depth ()". That layout is used only while the chosen format is empty.
QString QStringHelper::BuildMeasurementUnitName(const QString &name, const QString &unit, bool multiLine,
                                                bool force) {
    if (unit.isEmpty() && !force)
        return name;
    const QString &format = NameUnitsFormat(multiLine);
    if (!format.isEmpty())
        return ApplyFormat(format, name, unit);
    if (multiLine)
        return name + QLatin1String("\n(") + unit + QLatin1Char(')');
    return name + QLatin1String(" (") + unit + QLatin1Char(')');
}

// Returns the literal text between the placeholders: in "%1 (%2)" they stand at 0 and 4, so mid(2,
// 2) gives " (". An empty result means that no divider can be used.
QString QStringHelper::GetMeasurementUnitNameDivider(bool multiLine, bool &nameBeforeUnit) {
    const QString &format = NameUnitsFormat(multiLine);
    const int namePos = format.indexOf(QLatin1String("%1"));
    const int unitPos = format.indexOf(QLatin1String("%2"));
    // A format lacking a placeholder, or starting with the unit, leaves here with nameBeforeUnit
    // untouched, so callers must initialise it.
    if (namePos < 0 || unitPos <= 0)
        return QString();
    nameBeforeUnit = namePos < unitPos;
    if (!nameBeforeUnit)
        return QString();
    return format.mid(namePos + 2, unitPos - namePos - 2);
}

bool QStringHelper::GetMeasurementUnitNameDividerPos(const QString &text, bool multiLine, bool fromEnd,
                                                     int &position) {
    bool nameBeforeUnit = true;
    const QString divider = GetMeasurementUnitNameDivider(multiLine, nameBeforeUnit);
    // An empty divider would be "found" at every position; without one there is nothing to find.
    if (divider.isEmpty()) {
        position = -1;
        return false;
    }
    // The last match matters when the name holds the divider itself: in "Length (max) (mm)" the
    // first " (" is at 6, the unit's at 12. Multi-line names use the last match whatever fromEnd
    // says.
    position = (multiLine || fromEnd) ? text.lastIndexOf(divider) : text.indexOf(divider);
    return position >= 0;
}

// With "%1 (%2)" and the delimited format "(%1)", "Length (mm)" has its divider at 6, so start is
// 8 and end, at the closing ")", is 10. Both outputs may be overwritten even when the result is
// false.
bool QStringHelper::GetUnitNamePositions(const QString &text, bool multiLine, bool fromEnd, int &start,
                                         int &end) {
    const int unitPos = mDelimitedUnitFormat.indexOf(QLatin1String("%1"));
    if (unitPos < 0)
        return false;
    if (!GetMeasurementUnitNameDividerPos(text, multiLine, fromEnd, start))
        return false;
    bool nameBeforeUnit = true;
    start += GetMeasurementUnitNameDivider(multiLine, nameBeforeUnit).size();
    const QString closing = mDelimitedUnitFormat.mid(unitPos + 2);
    end = text.indexOf(closing, start);
    // Refuses a missing closing text, where end is -1, as well as an empty unit, where end equals
    // start.
    return end > start;
}

QString QStringHelper::BuildDataName(const QString &name, const QString &channel, bool symbolForm) {
    if (channel.isEmpty())
        return name;
    const QString &format = symbolForm ? mMeasSymbolWithChannelFormat : mMeasNameWithChannelFormat;
    // Until the language's formats are assigned, name and channel are joined plainly, never lost.
    return ApplyFormat(format.isEmpty() ? QStringLiteral("%1 %2") : format, name, channel);
}

// The unit is applied to the name already joined with its channel: "%1 %2" and then "%1 (%2)" turn
// Force, A and N into "Force A (N)". There is no built-in layout for the unit here, so
// mNameUnitsFormat must be assigned beforehand.
QString QStringHelper::BuildDataName(const QString &name, const QString &channel, const QString &unit,
                                     bool symbolForm) {
    QString result = BuildDataName(name, channel, symbolForm);
    if (!unit.isEmpty())
        result = ApplyFormat(mNameUnitsFormat, result, unit);
    return result;
}

QString QStringHelper::BuildDataNameWithSymbol(const QString &name, const QString &symbolName,
                                               bool suppress) {
    if (suppress || symbolName.isEmpty())
        return name;
    return ApplyFormat(mMeasNameWithSymbolNameFormat, name, symbolName);
}

QString QStringHelper::BuildVideoAnalysisObjectName(const QString &first, const QString &second) {
    return ApplyFormat(mVideoAnalysisObjectNameFormat, first, second);
}

// Looks for ASCII digits only; digits of other scripts do not count.
bool QStringHelper::StringContainsEnglishDigits(const QString &text) {
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    }
    return false;
}

static bool IsAsciiLetter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

// Letters may begin a token: the ASCII ones and whatever Qt classes as a letter beyond ASCII.
static bool IsTokenLetter(QChar c) {
    return IsAsciiLetter(c) || (c.unicode() >= 0x80 && c.isLetter());
}

bool QStringHelper::IsNotValidCalculatorTokenCharacter(QChar character, bool first) {
    if (IsTokenLetter(character))
        return false;
    // Digits, dots, underscores and subscript signs may only follow a first character, which has
    // to be a letter.
    if (first)
        return true;
    const char16_t code = character.unicode();
    if (code >= u'0' && code <= u'9')
        return false;
    if (code < 0x80)
        return code != u'.' && code != u'_';
    if (character.category() == QChar::Number_DecimalDigit)
        return false;
    // Subscript digits are not in Unicode's decimal digit category, so the test above does not let
    // them through.
    if (code >= 0x2080 && code <= 0x2094) // subscript digits, signs, parentheses and letters
        return false;
    if (code >= 0x1D62 && code <= 0x1D6A) // the other subscript letters
        return false;
    return true;
}

// Valid characters are appended to what out already holds, but an empty input replaces out. For
// example, "a-b" appends "ab" and returns true.
bool QStringHelper::ForceStringToValidCalculatorToken(const QString &input, QString &out) {
    if (input.isEmpty()) {
        out = input;
        return false;
    }
    bool dropped = false;
    for (int i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (IsNotValidCalculatorTokenCharacter(c, i == 0))
            dropped = true;
        else
            out += c;
    }
    return dropped;
}

void QStringHelper::ConvertFontPointSizeToPixelSize(QString &styleSheet, int dotsPerInch) {
    if (dotsPerInch == 72)
        return;
    // Matches only sizes written without a space after the colon and closed by "pt;". The decimal
    // form is tried first, and the digits may be absent, which the conversion below then rejects.
    static const QRegularExpression sFontSize(QStringLiteral("(font-size:)(\\d*\\.\\d+|\\d*)(pt;)"));
    int from = 0;
    for (;;) {
        const QRegularExpressionMatch match = sFontSize.match(styleSheet, from);
        if (!match.hasMatch())
            break;
        bool ok = false;
        const double points = match.captured(2).toDouble(&ok);
        // Rounds down to whole pixels: at 96 dots per inch, 9pt gives 12 and 10pt gives 13.33,
        // hence 13.
        const double pixels = std::floor(points / 72.0 * dotsPerInch);
        // No size (or digits of another script) and sizes beyond int are left as written.
        if (!ok || !(pixels >= 0.0 && pixels <= double(std::numeric_limits<int>::max()))) {
            // Moving past the skipped match is what keeps the loop from finding it again for ever.
            from = match.capturedEnd();
            continue;
        }
        const QString replacement = QStringLiteral("font-size:%1px;").arg(int(pixels));
        styleSheet.replace(match.capturedStart(), match.capturedLength(), replacement);
        // The replacement may differ in length from the match, so the search resumes by its size
        // and not at the old end.
        from = match.capturedStart() + replacement.size();
    }
}

// Only the first letter of each part decides, and it must be upper case: "DD_MM_YYYY" with "/", a
// short day, a two-digit month and a four-digit year gives "d/MM/yyyy".
QString QStringHelper::BuildQtDateFormat(const QString &order, const QString &separator, bool twoDigitDay,
                                         bool twoDigitMonth, bool fourDigitYear) {
    const QStringList parts = order.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    QString format;
    for (int i = 0; i < parts.size(); ++i) {
        // The separator is added before looking at the part, so empty or unknown parts still leave
        // theirs in the result.
        if (i > 0)
            format += separator;
        const QString &part = parts.at(i);
        if (part.isEmpty())
            continue;
        switch (part.at(0).unicode()) {
        case u'D':
            format += twoDigitDay ? QLatin1String("dd") : QLatin1String("d");
            break;
        case u'M':
            format += twoDigitMonth ? QLatin1String("MM") : QLatin1String("M");
            break;
        case u'Y':
            format += fourDigitYear ? QLatin1String("yyyy") : QLatin1String("yy");
            break;
        default:
            break;
        }
    }
    return format;
}
