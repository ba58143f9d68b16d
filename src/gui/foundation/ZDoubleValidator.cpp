/*
 * Judges a typed number in two passes: the text is cut into tokens (number symbols or single
 * digits) and rewritten with the stored symbol texts and Latin digits, then the rewritten text is
 * parsed and compared with the range. Both passes read one cached set of symbols, which const
 * methods refresh, so an object must stay on one thread. A refused token makes the text Invalid,
 * while an unfinished number is Intermediate and may be typed on. The fixup works apart from this,
 * on the plain C-locale reading of the text.
 */
#include "gui/foundation/ZDoubleValidator.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/strings/QStringHelper.h"

#include <QGuiApplication>

ZDoubleValidator::ZDoubleValidator(QObject *parent)
    : QDoubleValidator(parent) {}

ZDoubleValidator::ZDoubleValidator(double bottom, double top, int decimals, QObject *parent)
    : QDoubleValidator(bottom, top, decimals, parent) {}

// An empty rest counts as a cut-off token and gives true for any non-empty token. The cut-off
// comparison is case-sensitive, the whole-token one is not.
bool ZDoubleValidator::IsPartialOrComplete(QString &rest, const QString &token) {
    if (rest.size() < token.size()) {
        // A token cut off at the end of the input counts as the whole token.
        if (!token.startsWith(rest, Qt::CaseSensitive))
            return false;
        rest.clear();
        return true;
    }
    if (!rest.startsWith(token, Qt::CaseInsensitive))
        return false;
    rest.remove(0, token.size());
    return true;
}

// The reference returned is to the cache itself, so a later call may rewrite what it shows.
const ZDoubleValidator::Symbols &ZDoubleValidator::CurrentSymbols() const {
    const std::shared_ptr<const ZNumberSymbols> current = ZNumberSymbols::Current();
    const std::uint64_t serial = current->GetPublishedSerial();
    const QString applicationPoint = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint();
    // Serial 0 never matches, so the first call always fills the cache and symbols carrying serial
    // 0 are read afresh each time. The exponent setting and the application's point are compared
    // too, because the token kinds below depend on them and can change without a new serial.
    if (serial != 0 && serial == mSymbols.serial && mSymbols.allowExponent == mAllowExponent &&
        mSymbols.applicationPoint == applicationPoint)
        return mSymbols;
    // Reduces a format to the text between mantissa and exponent: "%1x10%2" with the sign "^"
    // would become "x10^".
    const auto tenForm = [&current](QString format) {
        format.remove(QLatin1String("%1"));
        format.remove(QLatin1String("%2"));
        return format + current->exponentionSign;
    };
    Symbols &s = mSymbols;
    s.serial = serial;
    s.snapshot = current;
    s.applicationPoint = applicationPoint;
    s.allowExponent = mAllowExponent;
    s.plus = current->positiveSign;
    s.minus = current->negativeSign;
    s.point = current->decimalPoint;
    s.exponentSign = current->scientificExponentSign;
    s.tokens[0] = s.plus;
    s.tokens[1] = s.minus;
    s.tokens[2] = s.point;
    s.tokens[3] = s.exponentSign;
    s.tokens[4] = tenForm(current->scientificX10ToTheFormat);
    s.tokens[5] = tenForm(current->scientificStar10ToTheFormat);
    // The application's point first, then a digit, the formatter's point, a sign, the exponent sign.
    const auto kindOf = [&s](const QString &text) {
        // Tested first, so a text that is both the application's point and another symbol counts
        // as the point.
        if (!s.applicationPoint.isEmpty() && text == s.applicationPoint)
            return Kind::Point;
        if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9'))
            return Kind::Digit;
        if (text == s.point)
            return Kind::Point;
        if ((!s.plus.isEmpty() && text == s.plus) || (!s.minus.isEmpty() && text == s.minus))
            return Kind::Sign;
        if (s.allowExponent && !s.exponentSign.isEmpty() && text == s.exponentSign)
            return Kind::Exponent;
        return Kind::Refused;
    };
    // Kept apart from the kind because a text has just one kind: an exponent sign that is also the
    // point gets the kind Point, yet a sign may still follow it.
    const auto isExponentSign = [&s](const QString &text) {
        return s.allowExponent && !s.exponentSign.isEmpty() && text == s.exponentSign;
    };
    for (int i = 0; i < 6; ++i) {
        s.tokenKinds[i] = kindOf(s.tokens[i]);
        s.tokenExponents[i] = isExponentSign(s.tokens[i]);
    }
    for (int d = 0; d < 10; ++d) {
        const QString digit(QChar(u'0' + d));
        s.digitKinds[d] = kindOf(digit);
        s.digitExponents[d] = isExponentSign(digit);
    }
    return s;
}

// Returns the stored symbol, not the characters typed, so case is evened out and a cut-off token
// comes back whole. When nothing matches, rest stays as it was.
QString ZDoubleValidator::DigittoLatin1(QString &rest) const {
    const Symbols &symbols = CurrentSymbols();
    const Token token = MatchToken(rest, 0, symbols);
    if (token.length == 0)
        return QString();
    rest.remove(0, token.length);
    return token.symbol >= 0 ? symbols.tokens[token.symbol] : QString(QChar(u'0' + token.digit));
}

// Symbols are tried before digits and the first match wins, so the order of tokens[] decides
// between symbols that begin alike. The length counts characters of the input, not of the symbol:
// "x1" at the end of the input matches a token "x10^" with length 2.
ZDoubleValidator::Token ZDoubleValidator::MatchToken(const QString &input, int at, const Symbols &symbols) {
    const QStringView rest = QStringView(input).mid(at);
    if (rest.isEmpty())
        return {};
    const QChar first = rest.at(0);
    // Most characters are told from a token by its first character alone.
    const auto folded = [](QChar c) {
        const ushort unit = c.unicode();
        return unit < 128 ? ushort(unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit) : c.toCaseFolded().unicode();
    };
    for (int i = 0; i < 6; ++i) {
        const QString &token = symbols.tokens[i];
        if (token.isEmpty())
            continue;
        const QChar lead = token.at(0);
        // Must not skip a token that the full comparison below would accept, hence the case
        // folding. Half of a surrogate pair has no case of its own, so it has to be equal.
        if (lead != first && (first.isSurrogate() || lead.isSurrogate() ? false : folded(lead) != folded(first)))
            continue;
        if (rest.size() < token.size()) {
            // A token cut off at the end of the input counts as the whole token.
            if (QStringView(token).startsWith(rest, Qt::CaseSensitive))
                return {i, -1, int(rest.size())};
        } else if (rest.startsWith(QStringView(token), Qt::CaseInsensitive)) {
            return {i, -1, int(token.size())};
        }
    }
    // Digits of other scripts count by their value, so an Arabic-Indic three gives 3. Characters
    // such as a superscript two are not decimal digits and are refused.
    const bool ascii = first >= QLatin1Char('0') && first <= QLatin1Char('9');
    if ((ascii || (first.unicode() > 127 && first.category() == QChar::Number_DecimalDigit)) && first.digitValue() >= 0)
        return {-1, first.digitValue(), 1};
    return {};
}

// Appends to normalized without clearing it, and on failure leaves the tokens accepted so far in
// it.
bool ZDoubleValidator::ValidateChars(const QString &input, QString &normalized) const {
    const Symbols &symbols = CurrentSymbols();
    const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft &&
                             !QStringHelper::StringContainsEnglishDigits(input);

    int points = 0;
    bool afterPoint = false;
    int decimalsSeen = 0;
    int exponents = 0;
    bool afterExponentSign = false;
    bool atStart = true;
    normalized.reserve(normalized.size() + input.size());
    for (int at = 0; at < input.size();) {
        const Token token = MatchToken(input, at, symbols);
        if (token.length == 0)
            return false;
        at += token.length;
        const bool symbol = token.symbol >= 0;
        bool accepted = false;
        switch (symbol ? symbols.tokenKinds[token.symbol] : symbols.digitKinds[token.digit]) {
        case Kind::Point:
            // One point is allowed in the whole text, the exponent included.
            accepted = points == 0;
            ++points;
            afterPoint = true;
            break;
        case Kind::Digit:
            accepted = true;
            // With 2 decimals "1.25" passes and "1.254" fails at the 4, the third digit after the
            // point; -1 means no limit. "1.25e10" passes because the exponent sign ends the
            // counting.
            if (decimals() != -1 && afterPoint) {
                ++decimalsSeen;
                accepted = decimalsSeen <= decimals();
            }
            break;
        // The position has already moved past the sign here, so the right-to-left test means that
        // the sign is the last token. Otherwise "-5" and "1e-5" pass, while "1-5" and "--5" do
        // not.
        case Kind::Sign: accepted = rightToLeft ? at >= input.size() : (atStart || afterExponentSign); break;
        case Kind::Exponent:
            accepted = exponents == 0;
            ++exponents;
            afterPoint = false;  // the exponent's digits are no decimals
            break;
        case Kind::Refused: break;
        }
        if (!accepted)
            return false;
        // Set anew by each token, so it holds for just the one that follows: in "1e--5" the second
        // minus is refused.
        afterExponentSign = symbol ? symbols.tokenExponents[token.symbol] : symbols.digitExponents[token.digit];
        atStart = false;
        if (symbol)
            normalized += symbols.tokens[token.symbol];
        else
            normalized += QChar(u'0' + token.digit);
    }
    return true;
}

QValidator::State ZDoubleValidator::validate(QString &input, int &pos) const {
    Q_UNUSED(pos)
    QString normalized;
    if (!ValidateChars(input, normalized))
        return Invalid;
    if (normalized.isEmpty())
        return Intermediate;
    const Symbols &symbols = CurrentSymbols();
    const QString &plus = symbols.plus;
    const QString &minus = symbols.minus;
    // A sign that no number in the range can carry is refused as soon as it is typed: with a range
    // of 0 to 10 a lone "-" is already Invalid.
    if ((bottom() >= 0 && !minus.isEmpty() && normalized.startsWith(minus)) ||
        (top() < 0 && !plus.isEmpty() && normalized.startsWith(plus)))
        return Invalid;
    bool incomplete = false;
    // Parsed with the snapshot the tokens were taken from, so both passes agree on the symbols
    // even if others are published meanwhile.
    const double value = ZNumberFormatter::StringToNumber(normalized, *symbols.snapshot, &incomplete);
    if (incomplete)
        return Intermediate;
    // A lone sign or point reads as 0 but is not yet a number.
    if (normalized == plus || normalized == minus || normalized == symbols.point)
        return Intermediate;
    if (value >= bottom() && value <= top())
        return Acceptable;
    if (input == ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint())
        return Intermediate;
    // A number below a bottom between 0 and 1 ("0", "0.05" under 0.1) may still be typed on or
    // fixed up to the bottom.
    if (bottom() > 0 && bottom() < 1 && value >= 0 && value < bottom())
        return Intermediate;
    // Other numbers outside the range are refused outright, so 12 cannot be typed under a top of
    // 10.
    return Invalid;
}

// Replaces a readable number with the nearer bound, and with the bottom when both are equally
// near: for 0.1 to 10, "0.05" lies 0.05 from the bottom and 9.95 from the top and becomes "0.1".
// It doesn't test whether the number was already in range. Text that is neither readable nor the
// lone decimal point is left alone.
void ZDoubleValidator::fixup(QString &input) const {
    bool ok = false;
    const double value = input.toDouble(&ok);
    if (ok) {
        const double nearer = std::abs(value - bottom()) <= std::abs(top() - value) ? bottom() : top();
        input.setNum(nearer, 'g', 6);
    } else if (input == ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint()) {
        input.setNum(bottom(), 'g', 6);
    }
}
