#include "gui/foundation/ZDoubleValidator.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/strings/QStringHelper.h"

#include <QGuiApplication>

ZDoubleValidator::ZDoubleValidator(QObject *parent)
    : QDoubleValidator(parent) {}

ZDoubleValidator::ZDoubleValidator(double bottom, double top, int decimals, QObject *parent)
    : QDoubleValidator(bottom, top, decimals, parent) {}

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

const ZDoubleValidator::Symbols &ZDoubleValidator::CurrentSymbols() const {
    const std::shared_ptr<const ZNumberSymbols> current = ZNumberSymbols::Current();
    const std::uint64_t serial = current->GetPublishedSerial();
    if (serial != 0 && serial == mSymbols.serial)
        return mSymbols;
    const auto tenForm = [&current](QString format) {
        format.remove(QLatin1String("%1"));
        format.remove(QLatin1String("%2"));
        return format + current->exponentionSign;
    };
    mSymbols.serial = serial;
    mSymbols.plus = current->positiveSign;
    mSymbols.minus = current->negativeSign;
    mSymbols.point = current->decimalPoint;
    mSymbols.exponentSign = current->scientificExponentSign;
    mSymbols.tokens[0] = mSymbols.plus;
    mSymbols.tokens[1] = mSymbols.minus;
    mSymbols.tokens[2] = mSymbols.point;
    mSymbols.tokens[3] = mSymbols.exponentSign;
    mSymbols.tokens[4] = tenForm(current->scientificX10ToTheFormat);
    mSymbols.tokens[5] = tenForm(current->scientificStar10ToTheFormat);
    return mSymbols;
}

QString ZDoubleValidator::DigittoLatin1(QString &rest) const {
    return NextToken(rest, CurrentSymbols());
}

QString ZDoubleValidator::NextToken(QString &rest, const Symbols &symbols) {
    if (rest.isEmpty())
        return QString();
    for (const QString &token : symbols.tokens) {
        if (!token.isEmpty() && IsPartialOrComplete(rest, token))
            return token;
    }
    const QChar first = rest.at(0);
    const bool ascii = first >= QLatin1Char('0') && first <= QLatin1Char('9');
    if (ascii || (first.unicode() > 127 && first.category() == QChar::Number_DecimalDigit)) {
        rest.remove(0, 1);
        return QString(QChar(u'0' + first.digitValue()));
    }
    return QString();
}

bool ZDoubleValidator::ValidateChars(const QString &input, QString &normalized) const {
    const QString applicationPoint = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint();
    const Symbols &symbols = CurrentSymbols();
    const QString &formatterPoint = symbols.point;
    const QString &plus = symbols.plus;
    const QString &minus = symbols.minus;
    const QString &exponentSign = symbols.exponentSign;
    const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft &&
                             !QStringHelper::StringContainsEnglishDigits(input);

    int points = 0;
    bool afterPoint = false;
    int decimalsSeen = 0;
    int exponents = 0;
    bool afterExponentSign = false;
    bool atStart = true;
    QString rest = input;
    while (!rest.isEmpty()) {
        const QString token = NextToken(rest, symbols);
        bool accepted = false;
        const bool isDigit = token.size() == 1 && token.at(0) >= QLatin1Char('0') && token.at(0) <= QLatin1Char('9');
        if (token.isNull()) {
            accepted = false;
        } else if (!applicationPoint.isEmpty() && token == applicationPoint) {
            accepted = points == 0;
            ++points;
            afterPoint = true;
        } else if (isDigit) {
            accepted = true;
            if (decimals() != -1 && afterPoint) {
                ++decimalsSeen;
                accepted = decimalsSeen <= decimals();
            }
        } else if (token == formatterPoint) {
            accepted = points == 0;
            ++points;
            afterPoint = true;
        } else if ((!plus.isEmpty() && token == plus) || (!minus.isEmpty() && token == minus)) {
            accepted = rightToLeft ? rest.isEmpty() : (atStart || afterExponentSign);
        } else if (mAllowExponent && !exponentSign.isEmpty() && token == exponentSign) {
            accepted = exponents == 0;
            ++exponents;
            afterPoint = false;  // the exponent's digits are no decimals
        }
        if (!accepted)
            return false;
        afterExponentSign = mAllowExponent && !exponentSign.isEmpty() && token == exponentSign;
        atStart = false;
        normalized += token;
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
    if ((bottom() >= 0 && !minus.isEmpty() && normalized.startsWith(minus)) ||
        (top() < 0 && !plus.isEmpty() && normalized.startsWith(plus)))
        return Invalid;
    bool incomplete = false;
    const double value = ZNumberFormatter::StringToNumber(normalized, &incomplete);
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
    return Invalid;
}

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
