/*
 * Turns doubles into text in the user's conventions, and typed text back into doubles. On the way
 * out, Tokenize classifies the value, Compose rounds its decimal digits and describes the layout
 * as counts of digits and zeros, and WriteUsual or, when that declines, Assemble writes the
 * characters. On the way in, StringToNumber tries plain ASCII first, then single characters, then
 * a search for whole symbols, and converts the collected digits once. Signs, separators and
 * formats come from a shared ZNumberSymbols snapshot, and one text keeps to one snapshot from
 * start to end. Setters mark the kept text stale, and those that move the allowed range or the
 * zero band also tokenize the value again.
 */
#include "base/locale/ZNumberFormatter.h"

#include "base/locale/ZDateTime.h"
#include "base/locale/ZDecimalDigits.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZNumberSymbolsSerial.h"
#include "base/strings/QCharHelper.h"
#include "base/strings/QStringHelper.h"

#include <QDebug>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Process-wide texts: fields of the shared snapshot.
ZNumberSymbol<QString> ZNumberFormatter::mDecimalPoint{&ZNumberSymbols::decimalPoint};
ZNumberSymbol<QString> ZNumberFormatter::mGroupingSeparator{&ZNumberSymbols::groupingSeparator};
ZNumberSymbol<QString> ZNumberFormatter::mHoursMinutesSeperator{&ZNumberSymbols::hoursMinutesSeparator};
ZNumberSymbol<QString> ZNumberFormatter::mMinutesSecondsSeperator{&ZNumberSymbols::minutesSecondsSeparator};
ZNumberSymbol<QString> ZNumberFormatter::mDateSeparator{&ZNumberSymbols::dateSeparator};
ZNumberSymbol<QString> ZNumberFormatter::mSuperscriptMinus{&ZNumberSymbols::superscriptMinus};
ZNumberSymbol<QString> ZNumberFormatter::mSuperscriptPlus{&ZNumberSymbols::superscriptPlus};
ZNumberSymbol<QString> ZNumberFormatter::mPositiveSign{&ZNumberSymbols::positiveSign};
ZNumberSymbol<QString> ZNumberFormatter::mNegativeSign{&ZNumberSymbols::negativeSign};
ZNumberSymbol<QString> ZNumberFormatter::mMultiplicationStarSign{&ZNumberSymbols::multiplicationStarSign};
ZNumberSymbol<QString> ZNumberFormatter::mMultiplicationXSign{&ZNumberSymbols::multiplicationXSign};
ZNumberSymbol<QString> ZNumberFormatter::mExponentionSign{&ZNumberSymbols::exponentionSign};
ZNumberSymbol<QString> ZNumberFormatter::mScientificExponentSign{&ZNumberSymbols::scientificExponentSign};
ZNumberSymbol<QString> ZNumberFormatter::mScientificENotationFormat{
    &ZNumberSymbols::scientificENotationFormat};
ZNumberSymbol<QString> ZNumberFormatter::mScientificX10ToTheFormat{&ZNumberSymbols::scientificX10ToTheFormat};
ZNumberSymbol<QString> ZNumberFormatter::mScientificStar10ToTheFormat{
    &ZNumberSymbols::scientificStar10ToTheFormat};
ZNumberSymbol<QString> ZNumberFormatter::mPositiveInfinity{&ZNumberSymbols::positiveInfinity};
ZNumberSymbol<QString> ZNumberFormatter::mNegativeInfinity{&ZNumberSymbols::negativeInfinity};
ZNumberSymbol<QString> ZNumberFormatter::mNotANumber{&ZNumberSymbols::notANumber};
ZNumberSymbol<QStringList> ZNumberFormatter::sDateTimeFormatStrings{&ZNumberSymbols::dateTimeFormatStrings};

// The settings that decide a number's layout, apart from the formatter's own marks and signs.
struct ZNumberFormatter::Options {
    // The settings travel as a bundle, so that Convert can change some for one text without
    // touching the formatter. The order of the fields must match the brace lists in GetOptions and
    // Convert: several neighbours share a type, and a swap there would still compile.
    NumericOutputFormatMode::Enum mode;
    bool superscript;
    ScientificNotationExponentFormatMode::Enum exponentForm;
    // The counts do not mean the same thing. Significant figures and scientific digits include the
    // digit before the point, while fixed and engineering decimals count places after it: a 3
    // shows 1.23 in scientific notation and 1.234 in engineering notation.
    int significantFigures;
    int fixedDecimals;
    int scientificDigits;
    int engineeringDecimals;
    bool zeroDetection;
    double lowerZero;
    double upperZero;
    bool autoTransition;
    // Both thresholds are inclusive: an exponent equal to either one already gets the power-of-ten
    // form. They have an effect while autoTransition is set, and engineering notation ignores
    // them.
    int lowerTransition;
    int upperTransition;
};

// These fields can be assigned without a setter, as DoubleToString does with the negative format,
// so no stale mark tells of a change. GetTextualRepresentation therefore compares them with those
// its kept text was made with. An accuracy that is not a number differs from itself, and the text
// is then made anew each time.
bool ZNumberFormatter::DirectFields::operator==(const DirectFields &other) const {
    return negativeNumberFormat == other.negativeNumberFormat && showAccuracy == other.showAccuracy &&
           showAsElapsedTime == other.showAsElapsedTime && checkAllowedRange == other.checkAllowedRange &&
           outOfRangeDisplay == other.outOfRangeDisplay && accuracy == other.accuracy;
}

namespace {
// A tenth of the largest double: range arithmetic on the bounds cannot overflow.
constexpr double sAllowedRangeLimit = 1.7976931348623158e307;
// Upper limit of the digit counts that the setters and Convert accept. ZDecimalDigits rounds up to
// 15 figures straight from the value, so within this limit a count of significant figures mostly
// needs no search for the shortest digits.
constexpr int sMaxDecimals = 15;

const ZLocaleSettings &Locale() {
    return ZLocaleSettings::sLocaleSettingsInstance;
}

// Asks the locale at the moment of the call, whereas mUseNativeDigits holds the answer a formatter
// got when it was constructed.
bool UsesNativeDigits() {
    return !Locale().GetApplicationUsesEuropeanNumerals();
}

// The published symbols for the making of one text, without counting a reference to the snapshot
// for each: every thread keeps the snapshot it used last and replaces it only while none of its
// texts is being made with it. A text begun inside another (a nested formatter) keeps to that one,
// or holds a newer snapshot of its own when one was published meanwhile.
class SymbolsInUse {
public:
    SymbolsInUse()
        : mKept(KeptSymbols()) {
        const std::uint64_t published = ZNumberSymbolsPublishedSerial();
        if (mKept.serial != published) {
            // At depth 0 no text on this thread is reading the kept snapshot, so it may be
            // replaced. Above that, an outer text still holds a plain reference into it, and
            // letting go of it could free strings that are being written; the newer snapshot is
            // then held by this object alone.
            if (mKept.depth == 0) {
                mKept.symbols = ZNumberSymbols::Current();
                mKept.serial = mKept.symbols->GetPublishedSerial();
            } else {
                mOwn = ZNumberSymbols::Current();
            }
        }
        ++mKept.depth;
    }
    ~SymbolsInUse() { --mKept.depth; }
    SymbolsInUse(const SymbolsInUse &) = delete;
    SymbolsInUse &operator=(const SymbolsInUse &) = delete;

    // The reference holds as long as this object lives. Afterwards the thread may replace its kept
    // snapshot, so neither the reference nor a pointer into the symbols may be stored.
    const ZNumberSymbols &operator*() const { return mOwn ? *mOwn : *mKept.symbols; }

private:
    // Kept once per thread, which is why depth can be a plain int. It counts the SymbolsInUse
    // objects alive on the thread, the outermost included.
    struct Kept {
        std::shared_ptr<const ZNumberSymbols> symbols;
        std::uint64_t serial = 0;
        int depth = 0;
    };
    static Kept &KeptSymbols() {
        thread_local Kept kept;
        return kept;
    }

    Kept &mKept;
    std::shared_ptr<const ZNumberSymbols> mOwn;
};

// The language's decimal point; "." when the system and the language table supplied none.
QString ApplicationDecimalPoint() {
    const QString point = Locale().GetApplicationDecimalPoint();
    return point.isEmpty() ? QStringLiteral(".") : point;
}

QString OrDefault(const QString &text, const char *fallback) {
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

// The locale values the shared texts are refreshed from.
struct LocaleInputs {
    QString decimalPoint;
    QString groupingSeparator;
    QString hoursMinutesSeparator;
    QString minutesSecondsSeparator;
    QString dateSeparator;
    QString dateComponentOrder;
    bool twentyFourHourClock = false;
};

// Gathers the values before the shared symbols are touched, so that UpdateCurrentLocaleSettings
// can compare them with the current snapshot and publish nothing when they agree.
LocaleInputs ReadLocaleInputs() {
    const ZLocaleSettings &locale = Locale();
    LocaleInputs in;
    in.decimalPoint = ApplicationDecimalPoint();
    in.groupingSeparator = locale.GetApplicationNumericSeperator();
    // Times and dates stay readable before a language table is loaded.
    in.hoursMinutesSeparator = OrDefault(locale.GetApplicationHoursMinutesSeparator(), ":");
    in.minutesSecondsSeparator = OrDefault(locale.GetApplicationMinutesSecondsSeparator(), ":");
    in.dateSeparator = OrDefault(locale.GetApplicationNumericDateSeparator(), "/");
    in.dateComponentOrder = locale.GetApplicationDateComponentOrder();
    in.twentyFourHourClock = locale.GetApplication24HourClock();
    return in;
}

// The date fields of a component order such as "MM_DD_YYYY"; empty when the order is not usable.
QString DateFieldsFromOrder(const QString &order, const QString &separator) {
    // Empty parts are kept so that a gap is noticed: "MM__YYYY" splits into three parts, the
    // middle one is empty, and the order is refused below. Dropping empty parts would let
    // "MM_DD__YYYY" pass as a good order.
    const QStringList parts = order.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return QString();
    QStringList fields;
    for (const QString &part : parts) {
        // The first letter decides the field and the length of the part is carried over:
        // "M_D_YYYY" with "/" gives "M/d/yyyy". Months are written with a capital M because a
        // small m means minutes in Qt's formats.
        const QChar first = part.isEmpty() ? QChar() : part.at(0).toLower();
        if (first == QLatin1Char('m') && part.size() <= 2)
            fields.append(QString(part.size(), QLatin1Char('M')));
        else if (first == QLatin1Char('d') && part.size() <= 2)
            fields.append(QString(part.size(), QLatin1Char('d')));
        else if (first == QLatin1Char('y') && (part.size() == 2 || part.size() == 4))
            fields.append(QString(part.size(), QLatin1Char('y')));
        else
            return QString();
    }
    return fields.join(separator);
}

QString BuildDateFormat(const QString &order, const QString &separator) {
    const QString fields = DateFieldsFromOrder(order, separator);
    return fields.isEmpty() ? QStringLiteral("!MM/dd/yy") : fields;
}

// Joins the date fields and a time pattern into one format: the order "MM_DD_YYYY" with "/", ":"
// twice and a twelve-hour clock gives "MM/dd/yyyy hh:mm:ss a". An order that cannot be used gives
// the fixed text below rather than half a format.
QString BuildDateTimeFormat(const QString &order, const QString &dateSeparator, const QString &hoursMinutes,
                            const QString &minutesSeconds, bool twentyFourHourClock) {
    const QString fields = DateFieldsFromOrder(order, dateSeparator);
    if (fields.isEmpty())
        return QStringLiteral("!MM/dd/yy hh:mm:ss a!");
    // The pattern starts with a space because BuildDateTimeTable looks for the first space to part
    // the date from the time. Capital HH asks for the 24-hour clock, and the trailing "a" for the
    // morning or afternoon mark.
    QString time = twentyFourHourClock ? QStringLiteral(" HH%1mm%2ss") : QStringLiteral(" hh%1mm%2ss a");
    time.replace(QLatin1String("%1"), hoursMinutes).replace(QLatin1String("%2"), minutesSeconds);
    return fields + time;
}

QStringList BuildDateTimeTable(const LocaleInputs &in) {
    const QString dateTime =
        BuildDateTimeFormat(in.dateComponentOrder, in.dateSeparator, in.hoursMinutesSeparator,
                            in.minutesSecondsSeparator, in.twentyFourHourClock);
    const int space = dateTime.indexOf(QLatin1Char(' '));
    QStringList table;
    // DateTimeText looks a format up by its DateTimeFormat number, so each pass has to append
    // exactly one entry, an empty one if need be. A skipped entry would shift the formats after
    // it.
    for (int index = DateTimeFormat::DateTimeNone; index <= DateTimeFormat::LocaleDate; ++index) {
        switch (index) {
        case DateTimeFormat::DateTimeNone:
            table.append(QString());
            break;
        case DateTimeFormat::LocaleDateTime:
            table.append(dateTime);
            break;
        case DateTimeFormat::Year:
            table.append(QStringLiteral("yyyy"));
            break;
        case DateTimeFormat::Month:
            table.append(QStringLiteral("MMM"));
            break;
        case DateTimeFormat::DayOfWeek:
            table.append(QStringLiteral("ddd"));
            break;
        case DateTimeFormat::LocaleTime:
            table.append(space < 0 ? QString() : dateTime.mid(space + 1));
            break;
        case DateTimeFormat::MonthYear:
            table.append(QStringLiteral("MMM yyyy"));
            break;
        case DateTimeFormat::DayOfWeekLocaleDate:
            table.append(QStringLiteral("ddd ") + dateTime.left(space < 0 ? dateTime.size() : space));
            break;
        case DateTimeFormat::LocaleDate:
            table.append(BuildDateFormat(in.dateComponentOrder, in.dateSeparator));
            break;
        default:
            qDebug() << QStringLiteral("ZNumberFormatter::UpdateDateTimeFormatsAndSeparators: Missing "
                                       "DateTimeFormat case statment: %1")
                            .arg(index);
            table.append(QString());
            break;
        }
    }
    return table;
}

// Compares the inputs stored beside the table instead of building a second table to compare with.
// A snapshot that has no table yet counts as out of date.
bool DateTableCurrent(const ZNumberSymbols &symbols, const LocaleInputs &in) {
    return !symbols.dateTimeFormatStrings.isEmpty() && symbols.dateComponentOrder == in.dateComponentOrder &&
           symbols.twentyFourHourClock == in.twentyFourHourClock &&
           symbols.hoursMinutesSeparator == in.hoursMinutesSeparator &&
           symbols.minutesSecondsSeparator == in.minutesSecondsSeparator &&
           symbols.dateSeparator == in.dateSeparator;
}

// Stores the inputs together with the table made from them. DateTableCurrent relies on that: a
// separator written without rebuilding the table would make an old table look current.
void ApplyDateTime(ZNumberSymbols &symbols, const LocaleInputs &in) {
    symbols.hoursMinutesSeparator = in.hoursMinutesSeparator;
    symbols.minutesSecondsSeparator = in.minutesSecondsSeparator;
    symbols.dateSeparator = in.dateSeparator;
    symbols.dateComponentOrder = in.dateComponentOrder;
    symbols.twentyFourHourClock = in.twentyFourHourClock;
    symbols.dateTimeFormatStrings = BuildDateTimeTable(in);
}

// A number's text gathered on the stack; one QString is made of it at the end.
using NumberChars = QVarLengthArray<QChar, 96>;

void AppendText(NumberChars &text, const QString &part) {
    if (part.size() == 1)
        text.append(part.at(0));
    else
        text.append(part.constData(), part.size());
}

// Copies a short text: most symbols are one character, for which a library copy costs more.
QChar *CopyText(const QString &part, QChar *to) {
    const QChar *from = part.constData();
    const int size = part.size();
    if (size == 1) {
        *to = *from;
        return to + 1;
    }
    return std::copy(from, from + size, to);
}

// The decimal digits of a non-negative exponent below 1000, most significant first.
int ExponentDigits(int magnitude, char digits[3]) {
    // The array is filled from the front and the count returned; nothing terminates it. 45 gives
    // '4', '5' and 2. Callers send magnitudes from 1000 on elsewhere, since three places would not
    // hold them.
    if (magnitude >= 100) {
        digits[0] = static_cast<char>('0' + magnitude / 100);
        digits[1] = static_cast<char>('0' + magnitude / 10 % 10);
        digits[2] = static_cast<char>('0' + magnitude % 10);
        return 3;
    }
    if (magnitude >= 10) {
        digits[0] = static_cast<char>('0' + magnitude / 10);
        digits[1] = static_cast<char>('0' + magnitude % 10);
        return 2;
    }
    digits[0] = static_cast<char>('0' + magnitude);
    return 1;
}

QString ToQString(const NumberChars &text) {
    return QString(text.constData(), text.size());
}

// Writes the digits of the powers of ten from high down to low; tells whether any was not 0.
bool AppendPositional(NumberChars &text, const ZDecimalDigits &digits, int high, int low) {
    bool nonZero = false;
    const int first = digits.GetExponent();
    for (int power = high; power >= low; --power) {
        // The index counts from the first significant digit. For 123.4 that digit stands at 10^2,
        // so power 2 is index 0 and power -1 is index 3. A power above the first digit gives a
        // negative index, which GetDigit answers with 0, just as it does past the last digit.
        const int digit = digits.IsZero() ? 0 : digits.GetDigit(first - power);
        nonZero = nonZero || digit != 0;
        text.append(QLatin1Char(static_cast<char>('0' + digit)));
    }
    return nonZero;
}

// The decimal digits of |value|, without a sign.
void AppendInteger(NumberChars &text, long long value) {
    char digits[24];
    // A long long has at most 19 digits, so to_chars cannot run out of room here. The sign is
    // dropped because callers write their own minus beforehand.
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, std::llabs(value));
    for (const char *p = digits; p < written.ptr; ++p)
        text.append(QLatin1Char(*p));
}

// An exponent as a default fixed formatter with no decimals writes it, in ASCII digits.
void AppendPlainExponent(NumberChars &text, const ZNumberSymbols &symbols, int exponent) {
    if (exponent < 0)
        AppendText(text, symbols.negativeSign);
    AppendInteger(text, exponent);
}

void AppendSuperscript(NumberChars &text, const ZNumberSymbols &symbols, int exponent) {
    if (exponent < 0)
        AppendText(text, symbols.superscriptMinus);
    // Widened before the magnitude is taken, because the smallest int has no positive counterpart
    // as an int. Small magnitudes go through ExponentDigits, others through to_chars, and each
    // ASCII digit then picks its raised letter by value.
    const long long magnitude = std::llabs(static_cast<long long>(exponent));
    char digits[24];
    const int count = magnitude < 1000
                          ? ExponentDigits(static_cast<int>(magnitude), digits)
                          : static_cast<int>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
    const QChar *const letters = QCharHelper::UNICODE_SUPERSCRIPT_LETTERS.constData();
    for (int i = 0; i < count; ++i)
        text.append(letters[digits[i] - '0']);
}

// Makes out hold size characters, reusing its buffer when nothing else shares it: a formatter's
// own text is rewritten in place value after value. The characters are left to the caller.
// Inline: asked for every text.
inline QChar *ResizeForWriting(QString &out, int size) {
    // A buffer of the right size that nothing else shares is rewritten without an allocation. A
    // shared one is left alone, since another QString, such as a text handed out earlier, still
    // shows it; out then gets a buffer of its own. The pointer is good until out changes again.
    if (out.isDetached() && out.size() == size)
        return out.data();
    if (out.isDetached())
        out.resize(size);
    else
        out = QString(size, Qt::Uninitialized);
    return out.data();
}

// Where a format holding just "%1" and "%2", as the exponent formats do, takes its two parts; for
// any other format, simple is false and the format goes through QString::arg, whose rules it keeps.
struct FormatSlots {
    // Positions of the two percent signs in the format, or -1 for a marker that was not found.
    // They mean something to the writers when simple is set.
    int one = -1;
    int two = -1;
    bool simple = false;
};

FormatSlots FindSlots(const QString &format) {
    FormatSlots parts;
    int percents = 0;
    const int size = format.size();
    const QChar *const f = format.constData();
    for (int i = 0; i < size; ++i) {
        if (f[i] != QLatin1Char('%'))
            continue;
        ++percents;
        // QString::arg reads "%12" as marker twelve, so a "1" or "2" followed by another digit is
        // not taken as a slot. Each percent sign is counted all the same, so a stray one or a
        // third marker makes the count differ from 2 and sends the format to arg.
        const bool lone = i + 2 >= size || !f[i + 2].isDigit();
        if (i + 1 < size && f[i + 1] == QLatin1Char('1') && lone)
            parts.one = i;
        else if (i + 1 < size && f[i + 1] == QLatin1Char('2') && lone)
            parts.two = i;
    }
    parts.simple = percents == 2 && parts.one >= 0 && parts.two >= 0;
    return parts;
}

// FindSlots of one of a snapshot's exponent formats, kept per thread by the snapshot's serial and
// which format it is: a published snapshot never changes, and the cache holds no text of its own
// (a text released here while another thread frees the snapshot would race in Qt's own code).
// A snapshot that was never published has no serial and is searched every time.
FormatSlots CachedSlots(const ZNumberSymbols &symbols, int which, const QString &format) {
    struct Cached {
        std::uint64_t serial = 0;
        FormatSlots parts;
    };
    // One entry for each exponent form, at the index PowerFormatOf passes as which. Keeping them
    // apart lets a thread alternate between forms without searching the formats again.
    thread_local Cached cached[3];
    const std::uint64_t serial = symbols.GetPublishedSerial();
    Cached &entry = cached[which];
    if (serial == 0 || entry.serial != serial) {
        entry.parts = FindSlots(format);
        entry.serial = serial;
    }
    return entry.parts;
}

// The format of an exponent form other than none, and where it takes its two parts. Before the
// application assigns the format, its own text is nothing: the parts are written side by side.
struct PowerFormat {
    // Points into the snapshot, or to the static default for an unassigned format. It may be used
    // while the caller still holds that snapshot and no longer.
    const QString *format;
    FormatSlots parts;
};

// Inline: asked for every text with a power of ten.
inline PowerFormat PowerFormatOf(const ZNumberSymbols &symbols, ScientificNotationExponentFormatMode::Enum mode) {
    // Any mode other than the first two gets the star form, so callers rule out ScientificNone
    // before they ask. The number doubles as the index into CachedSlots.
    const int which = mode == ScientificNotationExponentFormatMode::ScientificENotation ? 0
                      : mode == ScientificNotationExponentFormatMode::ScientificX10ToThe ? 1
                                                                                          : 2;
    const QString &assigned = which == 0   ? symbols.scientificENotationFormat
                              : which == 1 ? symbols.scientificX10ToTheFormat
                                           : symbols.scientificStar10ToTheFormat;
    // Static because the result keeps a pointer to it after this function has returned. With it,
    // 1.5 and an exponent text of "3" come out as "1.53" until a format is assigned.
    static const QString sBothParts = QStringLiteral("%1%2");
    const QString &format = assigned.isEmpty() ? sBothParts : assigned;
    return PowerFormat{&format, CachedSlots(symbols, which, format)};
}

// The text of a number in the usual case: a one-character point, a one-character sign before the
// number, and a power of ten (if any) in ASCII or superscript digits through a format of just "%1"
// and "%2", with one-character signs. The caller has ruled out range marks, accuracy, language
// digits and other sign placements. Writes the same text as the general assembly, straight into
// out, with no intermediate buffer; false, leaving out alone, when the case is not the usual one.
bool WriteUsual(const ZNumberSymbols &symbols, const ZDecimalDigits &digits, bool isNegative, int exponent,
                const ZNumberFormatter::FormatControls &controls, bool native, QString &out) {
    const QString &point = symbols.decimalPoint;
    // Deferred digits have no worked-out figures to read from, and negative counts follow rules
    // that Assemble carries out. Both are left to it.
    if (digits.IsDeferred() || point.size() != 1 || controls.integerDigits < 0 || controls.integerZeros < 0 ||
        controls.leadingDecimalZeros < 0 || controls.decimalDigits < 0)
        return false;
    const unsigned char *const figures = digits.Digits();
    const int count = digits.GetCount();
    const int integerDigits = controls.integerDigits;
    const int integerZeros = controls.integerZeros;
    const int leadingZeros = controls.leadingDecimalZeros;
    const int decimalDigits = controls.decimalDigits;
    // The point is dropped when nothing would follow it. 123 to three significant figures asks for
    // a point but has no decimals, so the text is "123" and not "123." with a bare point at its
    // end.
    const bool showPoint = controls.showDecimalPoint && (leadingZeros > 0 || decimalDigits > 0);
    // The decimal digits follow the integer digits, so the written digits are one run from the first.
    const int written = integerDigits + decimalDigits;
    // Looks at the digits that will really be written, because rounding may have left none: -0.001
    // to two decimals shows as 0.00, without a minus.
    bool nonZero = false;
    for (int i = 0; i < written && i < count; ++i) {
        if (figures[i] != 0) {
            nonZero = true;
            break;
        }
    }
    const bool signed_ = isNegative && nonZero;
    if (signed_ && symbols.negativeSign.size() != 1)
        return false;
    const int size = int{signed_} + written + integerZeros + int{showPoint} + leadingZeros;

    // The power of ten's text, as the general assembly builds it.
    char16_t power[16];
    // At most two signs and three digits go into this buffer, since magnitudes from 1000 on and
    // signs longer than one character are turned away before they are added.
    int powerSize = 0;
    const QString *format = nullptr;
    FormatSlots parts;
    if (controls.showExponent &&
        controls.exponentFormatMode != ScientificNotationExponentFormatMode::ScientificNone) {
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (native || magnitude >= 1000)
            return false;
        const bool eNotation =
            controls.exponentFormatMode == ScientificNotationExponentFormatMode::ScientificENotation;
        // A raised exponent shows the power by its position, and E notation by the mark in its
        // format. The exponentiation sign is therefore needed for the remaining forms alone, those
        // with a plain exponent after a 10.
        const bool powerSign = !eNotation && !controls.superscriptExponent;
        const auto add = [&power, &powerSize](const QString &sign) {
            if (sign.size() != 1)
                return false;
            power[powerSize++] = sign.at(0).unicode();
            return true;
        };
        if (eNotation && exponent > 0 && !add(symbols.positiveSign))
            return false;
        if (powerSign && !add(symbols.exponentionSign))
            return false;
        if (exponent < 0 && !add(controls.superscriptExponent ? symbols.superscriptMinus : symbols.negativeSign))
            return false;
        char exponentDigits[3];
        const int exponentCount = ExponentDigits(magnitude, exponentDigits);
        if (controls.superscriptExponent) {
            const QChar *const letters = QCharHelper::UNICODE_SUPERSCRIPT_LETTERS.constData();
            for (int i = 0; i < exponentCount; ++i)
                power[powerSize++] = letters[exponentDigits[i] - '0'].unicode();
        } else {
            for (int i = 0; i < exponentCount; ++i)
                power[powerSize++] = static_cast<char16_t>(exponentDigits[i]);
        }
        const PowerFormat chosen = PowerFormatOf(symbols, controls.exponentFormatMode);
        format = chosen.format;
        parts = chosen.parts;
        if (!parts.simple)
            return false;
    }

    // The 4 stands for the two markers, two characters each, that the number and the power
    // replace. For a format "%1e%2" with "1.23" and "+10" the length is 5 - 4 + 4 + 3 = 8, that of
    // "1.23e+10".
    const int total = format ? format->size() - 4 + size + powerSize : size;
    // From here on out is overwritten. Any check that may return false has to stand above this
    // line, because the caller passes the same out on to Assemble and counts on it being
    // untouched.
    char16_t *to = reinterpret_cast<char16_t *>(ResizeForWriting(out, total));
    const char16_t *const f = format ? reinterpret_cast<const char16_t *>(format->constData()) : nullptr;
    const auto copyFormat = [f, &to](int from, int end) {
        for (int i = from; i < end; ++i)
            *to++ = f[i];
    };
    const auto writeNumber = [&] {
        if (signed_)
            *to++ = symbols.negativeSign.at(0).unicode();
        // Digits past the stored ones are zeros: 1200 may be held as just 1 and 2, and its four
        // integer digits are then written as 1, 2, 0, 0.
        for (int i = 0; i < integerDigits; ++i)
            *to++ = static_cast<char16_t>(u'0' + (i < count ? figures[i] : 0));
        to = std::fill_n(to, integerZeros, u'0');
        if (showPoint)
            *to++ = point.at(0).unicode();
        to = std::fill_n(to, leadingZeros, u'0');
        for (int i = integerDigits; i < written; ++i)
            *to++ = static_cast<char16_t>(u'0' + (i < count ? figures[i] : 0));
    };
    const auto writePower = [&] {
        for (int i = 0; i < powerSize; ++i)
            *to++ = power[i];
    };
    if (!format) {
        writeNumber();
        return true;
    }
    // A format may name the power before the number, so the slots are filled in the order in which
    // they stand. The steps of 2 pass over the markers themselves.
    const bool numberFirst = parts.one < parts.two;
    const int first = std::min(parts.one, parts.two);
    const int second = std::max(parts.one, parts.two);
    copyFormat(0, first);
    numberFirst ? writeNumber() : writePower();
    copyFormat(first + 2, second);
    numberFirst ? writePower() : writeNumber();
    copyFormat(second + 2, format->size());
    return true;
}

// WriteUsual where the formatter's own marks leave the text to it: no range check, no accuracy, no
// language digits, the sign before the number. False leaves the text to the general assembly.
bool WriteUsualFor(const ZNumberFormatter &formatter, const ZNumberSymbols &symbols, const ZDecimalDigits &digits,
                   bool isNegative, int exponent, const ZNumberFormatter::FormatControls &controls, QString &out) {
    // The two questions about digits differ: GetUseNativeDigits is about converting the finished
    // text, while UsesNativeDigits, passed on as native, is about how an exponent is written. A
    // number without a power of ten can still take this path when just the second one is true.
    return !formatter.mCheckAllowedRange && !controls.showAccuracy && !formatter.GetUseNativeDigits() &&
           formatter.mNegativeNumberFormat == 1 &&
           WriteUsual(symbols, digits, isNegative, exponent, controls, UsesNativeDigits(), out);
}

// Floor of exponent / 3, times 3: the engineering exponent of a number whose first digit is at
// 10^exponent.
int EngineeringExponent(int exponent) {
    // Integer division rounds towards zero, so negative exponents are moved by 2 before dividing:
    // -4 gives -(6 / 3) * 3 = -6 and -3 gives -(5 / 3) * 3 = -3, while 5 gives 3.
    return (exponent >= 0 ? exponent / 3 : -((-exponent + 2) / 3)) * 3;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Construction, copying, comparison

ZNumberFormatter::ZNumberFormatter() {
    Initialize();
}

ZNumberFormatter::ZNumberFormatter(double value) {
    Initialize();
    SetNumericValue(value);
}

// The mode is set before the digits because SetDisplayDigitsCount stores the count in the field of
// the current mode. The flags come last: the setters above have marked the settings as modified,
// while a new formatter should count as unmodified but without a text.
ZNumberFormatter::ZNumberFormatter(double value, NumericOutputFormatMode::Enum mode, int digits) {
    Initialize();
    SetNumericValue(value);
    mOutputFormatMode = mode;
    SetDisplayDigitsCount(digits);
    mSettingsModified = false;
    mTextStale = true;
}

// Leaves out Initialize and with it the refresh of the shared symbols. It serves the helper
// formatters made inside Assemble and LatitudeLongitudeText, which write with the symbols their
// caller already holds and so have no use for a refresh.
ZNumberFormatter::ZNumberFormatter(NoLocaleRefresh, double value, NumericOutputFormatMode::Enum mode,
                                   int digits) {
    // The in-class defaults are the default settings.
    mUseNativeDigits = UsesNativeDigits();
    mOutputFormatMode = mode;
    SetDisplayDigitsCount(digits);
    SetNumericValue(value);
    mSettingsModified = false;
    mTextStale = true;
}

// Copies the settings and not the value: the new formatter holds 0 until it is given one. The
// digits setting likewise comes from the locale through Initialize, not from other.
ZNumberFormatter::ZNumberFormatter(const ZNumberFormatter &other) {
    Initialize();
    CopySettings(other);
    SetNumericValue(mValue); // the tokens follow the copied thresholds and range
    mSettingsModified = false;
    mTextStale = true;
}

ZNumberFormatter &ZNumberFormatter::operator=(const ZNumberFormatter &other) {
    if (this == &other)
        return *this;
    CopySettings(other);
    // Here the modified flag comes along with the settings, unlike in the copy constructor, which
    // starts with it cleared.
    mSettingsModified = other.mSettingsModified;
    mTextStale = true;
    // The value stays; its tokens and range status follow the new thresholds and range.
    SetNumericValue(mValue);
    return *this;
}

ZNumberFormatter::~ZNumberFormatter() = default;

// Assigns the fields directly, since some setters would tokenize the value while half of the
// thresholds are still the old ones. Callers therefore finish with SetNumericValue. The value, the
// text and mUseNativeDigits are left out on purpose of the callers' rules above. A new setting has
// to be added here and in operator!=, or copies and comparisons will miss it.
void ZNumberFormatter::CopySettings(const ZNumberFormatter &other) {
    mSuperscriptExponent = other.mSuperscriptExponent;
    mOutputFormatMode = other.mOutputFormatMode;
    mSignificantFigures = other.mSignificantFigures;
    mFixedPrecision = other.mFixedPrecision;
    mScientificNotationDigits = other.mScientificNotationDigits;
    mEngineeringNotationDecimals = other.mEngineeringNotationDecimals;
    mShowAccuracy = other.mShowAccuracy;
    mAllowAutoTransitionToScientificNotation = other.mAllowAutoTransitionToScientificNotation;
    mLowerScientificTransitionThresholdExponent = other.mLowerScientificTransitionThresholdExponent;
    mUpperScientificTransitionThresholdExponent = other.mUpperScientificTransitionThresholdExponent;
    mScientificNotationExponentFormatMode = other.mScientificNotationExponentFormatMode;
    mNegativeNumberFormat = other.mNegativeNumberFormat;
    mDateTimeFormat = other.mDateTimeFormat;
    mShowAsElapsedTime = other.mShowAsElapsedTime;
    mAllowZeroThresholdDetection = other.mAllowZeroThresholdDetection;
    mZeroLevelLowerThreshold = other.mZeroLevelLowerThreshold;
    mZeroLevelUpperThreshold = other.mZeroLevelUpperThreshold;
    mCheckAllowedRange = other.mCheckAllowedRange;
    mOutOfRangeDisplay = other.mOutOfRangeDisplay;
    mAllowedRangeLower = other.mAllowedRangeLower;
    mAllowedRangeUpper = other.mAllowedRangeUpper;
    mAccuracy = other.mAccuracy;
}

// Compares the settings and the two state flags, but neither the value nor the text. Two
// formatters with equal settings therefore differ when one has a current text and the other a
// stale one.
bool ZNumberFormatter::operator!=(const ZNumberFormatter &other) const {
    return mSuperscriptExponent != other.mSuperscriptExponent ||
           mSettingsModified != other.mSettingsModified || mTextStale != other.mTextStale ||
           mOutputFormatMode != other.mOutputFormatMode || mSignificantFigures != other.mSignificantFigures ||
           mFixedPrecision != other.mFixedPrecision ||
           mScientificNotationDigits != other.mScientificNotationDigits ||
           mEngineeringNotationDecimals != other.mEngineeringNotationDecimals ||
           mShowAccuracy != other.mShowAccuracy ||
           mAllowAutoTransitionToScientificNotation != other.mAllowAutoTransitionToScientificNotation ||
           mLowerScientificTransitionThresholdExponent != other.mLowerScientificTransitionThresholdExponent ||
           mUpperScientificTransitionThresholdExponent != other.mUpperScientificTransitionThresholdExponent ||
           mScientificNotationExponentFormatMode != other.mScientificNotationExponentFormatMode ||
           mNegativeNumberFormat != other.mNegativeNumberFormat || mDateTimeFormat != other.mDateTimeFormat ||
           mShowAsElapsedTime != other.mShowAsElapsedTime ||
           mAllowZeroThresholdDetection != other.mAllowZeroThresholdDetection ||
           !(mZeroLevelLowerThreshold == other.mZeroLevelLowerThreshold) ||
           !(mZeroLevelUpperThreshold == other.mZeroLevelUpperThreshold) ||
           mCheckAllowedRange != other.mCheckAllowedRange || mOutOfRangeDisplay != other.mOutOfRangeDisplay ||
           !(mAllowedRangeLower == other.mAllowedRangeLower) ||
           !(mAllowedRangeUpper == other.mAllowedRangeUpper) || !(mAccuracy == other.mAccuracy);
}

// ---------------------------------------------------------------------------------------------
// Initialization and settings

void ZNumberFormatter::Initialize() {
    mUseNativeDigits = false;
    mRangeStatus = 1;
    // Puts the value at 0 before the defaults are set. The setters for thresholds and range that
    // follow tokenize mValue again, so it has to hold something definite by then.
    SetNumericValue(0.0);
    mText.clear();
    InitializeDefaultNumericSettings();
    // Cleared after the defaults, because the setters that establish them mark the settings as
    // modified.
    mSettingsModified = false;
    mTextStale = true;
}

void ZNumberFormatter::InitializeDefaultNumericSettings() {
    SetAllowZeroThresholdDetection(false);
    SetZeroLevelLowerThreshold(-0.0);
    SetZeroLevelUpperThreshold(0.0);
    SetAllowedRanges(-sAllowedRangeLimit, sAllowedRangeLimit);
    SetDefaultPrecision();
    SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    SetAllowAutoTransitionToScientificNotation(true);
    // With -4 and 7, 0.001 and 9999999 are written out, while 0.0001 and 10000000 get a power of
    // ten.
    SetScientificNotationExponentLowerTransitionThreshold(-4);
    SetScientificNotationExponentUpperTransitionThreshold(7);
    SetScientificNotationExponentFormatMode(ScientificNotationExponentFormatMode::ScientificX10ToThe);
    mNegativeNumberFormat = 1;
    mSuperscriptExponent = true;
    mShowAccuracy = false;
    mCheckAllowedRange = false;
    mOutOfRangeDisplay = 2;
    mAccuracy = 0.0;
    UpdateCurrentLocaleSettings();
    mUseNativeDigits = UsesNativeDigits();
    mDateTimeFormat = DateTimeFormat::LocaleDateTime;
    mShowAsElapsedTime = false;
    Mark();
}

void ZNumberFormatter::SetDefaultPrecision() {
    // Each mode has a count of its own, so switching the mode and back brings the earlier
    // precision back.
    SetSignificantFigures(3);
    SetFixedPrecision(2);
    SetScientificNotationDigitsCount(3);
    SetEngineeringNotationDecimals(3);
}

// The stale mark makes GetTextualRepresentation compose again even for the same value. A new
// setter has to call this, or a formatter asked for the value it already shows would hand back its
// old text.
void ZNumberFormatter::Mark() {
    mSettingsModified = true;
    mTextStale = true;
}

// Sorts a value into not a number, infinite, zero or ordinary. With digitsOut the digits stay
// deferred for the layout to round, and the mantissa is not worked out for an ordinary value.
// Without it the mantissa is filled in, as ConstructString needs it.
ZNumberFormatter::NumberTokens ZNumberFormatter::Tokenize(double value, double lowerZero, double upperZero,
                                                          ZDecimalDigits *digitsOut) {
    // Cleared first so that the early returns for special values do not leave the digits of an
    // earlier number behind.
    if (digitsOut)
        *digitsOut = ZDecimalDigits();
    NumberTokens tokens;
    if (std::isnan(value)) {
        tokens.isNotANumber = true;
        return tokens;
    }
    // Negative zero is not less than zero, so it counts as unsigned.
    tokens.isNegative = value < 0.0;
    if (std::isinf(value)) {
        tokens.isInfinite = true;
        return tokens;
    }
    // Both ends belong to the band. With the default thresholds, which are both zero, just zero
    // itself lies in it.
    tokens.isInZeroBand = lowerZero <= value && value <= upperZero;
    // Digits handed on are rounded by the layout: they are worked out then, in the caller's place.
    ZDecimalDigits own;
    ZDecimalDigits &digits = digitsOut ? *digitsOut : own;
    if (digitsOut)
        digits.SetDeferred(value);
    else
        digits = ZDecimalDigits(value);
    if (digits.IsZero() || digits.GetExponent() < -307) {
        // Zero, and magnitudes below 1e-307, show as zero.
        digits = ZDecimalDigits();
        // Starting over drops the sign as well, so -1e-310 becomes an unsigned zero. The band flag
        // is set whatever the thresholds are, so that zero detection covers these values too.
        tokens = NumberTokens();
        tokens.isInZeroBand = true;
        return tokens;
    }
    // Finite values from 1e308 on are shown as infinite. The sign found above is kept, so -1.5e308
    // reads as negative infinity.
    if (digits.GetExponent() >= 308) {
        digits = ZDecimalDigits();
        tokens.isInfinite = true;
        tokens.mantissa = 1.0;
        tokens.exponent = 308;
        return tokens;
    }
    tokens.exponent = digits.GetExponent();
    if (!digitsOut)
        tokens.mantissa = digits.GetMantissa();
    return tokens;
}

// Passes no place for digits, so the tokens come back with their mantissa and can be handed to
// ConstructString.
ZNumberFormatter::NumberTokens ZNumberFormatter::TokenizeValueToDisplay(double lowerZero, double upperZero,
                                                                        double value,
                                                                        bool useGivenValue) const {
    return Tokenize(useGivenValue ? value : mDisplayValue, lowerZero, upperZero);
}

// mValue keeps what was given, while mDisplayValue may be moved to a bound: with a checked range
// of 0 to 10 and display 3, 12 is shown as 10. The status is 0 within the range, 2 above and 3
// below, and Assemble reads it for its marks. Setters call this again with mValue, so widening the
// range brings the 12 back. A value that is not a number fails both comparisons and gets status 0.
void ZNumberFormatter::SetNumericValue(double value) {
    mValue = value;
    mDisplayValue = value;
    mRangeStatus = 0;
    if (value > mAllowedRangeUpper) {
        mRangeStatus = 2;
        if (mCheckAllowedRange && mOutOfRangeDisplay == 3)
            mDisplayValue = mAllowedRangeUpper;
    } else if (value < mAllowedRangeLower) {
        mRangeStatus = 3;
        if (mCheckAllowedRange && mOutOfRangeDisplay == 3)
            mDisplayValue = mAllowedRangeLower;
    }
    mTokens = Tokenize(mDisplayValue, mZeroLevelLowerThreshold, mZeroLevelUpperThreshold, &mDigits);
}

void ZNumberFormatter::SetNumericOutputFormatMode(NumericOutputFormatMode::Enum mode) {
    mOutputFormatMode = mode;
    Mark();
}

// Routes the count to the field the current mode reads, so the mode has to be set first. False
// means either that the count was clamped or that the mode is one of the last three, for which
// nothing is stored.
bool ZNumberFormatter::SetDisplayDigitsCount(int digits) {
    switch (mOutputFormatMode) {
    case NumericOutputFormatMode::ScientificNotation:
        return SetScientificNotationDigitsCount(digits);
    case NumericOutputFormatMode::FixedDecimals:
        return SetFixedPrecision(digits);
    case NumericOutputFormatMode::SignificantFigures:
        return SetSignificantFigures(digits);
    case NumericOutputFormatMode::EngineeringNotation:
        return SetEngineeringNotationDecimals(digits);
    case NumericOutputFormatMode::DateTime:
    case NumericOutputFormatMode::LatitudeLongitude:
    case NumericOutputFormatMode::DateTimeMilliseconds:
        break;
    }
    return false;
}

int ZNumberFormatter::GetDisplayDigitsCount() const {
    switch (mOutputFormatMode) {
    case NumericOutputFormatMode::ScientificNotation:
        return mScientificNotationDigits;
    case NumericOutputFormatMode::FixedDecimals:
        return mFixedPrecision;
    case NumericOutputFormatMode::SignificantFigures:
        return mSignificantFigures;
    case NumericOutputFormatMode::EngineeringNotation:
        return mEngineeringNotationDecimals;
    case NumericOutputFormatMode::DateTime:
    case NumericOutputFormatMode::LatitudeLongitude:
    case NumericOutputFormatMode::DateTimeMilliseconds:
        break;
    }
    return 0;
}

// Stores count clamped to [low, high]; true when it needed no clamping.
static bool StoreClamped(int32_t &field, int count, int low, int high) {
    field = std::clamp(count, low, high);
    return field == count;
}

// The count includes the digit before the point, hence the minimum of 1. Compose subtracts one to
// get the decimals.
bool ZNumberFormatter::SetScientificNotationDigitsCount(int digits) {
    const bool inRange = StoreClamped(mScientificNotationDigits, digits, 1, sMaxDecimals);
    Mark();
    return inRange;
}

// A count outside the limits still takes effect at the nearest one: 20 becomes 15 decimals and the
// result is false. The other digit setters work the same way.
bool ZNumberFormatter::SetFixedPrecision(int decimals) {
    const bool inRange = StoreClamped(mFixedPrecision, decimals, 0, sMaxDecimals);
    Mark();
    return inRange;
}

bool ZNumberFormatter::SetSignificantFigures(int figures) {
    const bool inRange = StoreClamped(mSignificantFigures, figures, 1, sMaxDecimals);
    Mark();
    return inRange;
}

bool ZNumberFormatter::SetEngineeringNotationDecimals(int decimals) {
    const bool inRange = StoreClamped(mEngineeringNotationDecimals, decimals, 0, sMaxDecimals);
    Mark();
    return inRange;
}

void ZNumberFormatter::SetAllowAutoTransitionToScientificNotation(bool allow) {
    mAllowAutoTransitionToScientificNotation = allow;
    Mark();
}

void ZNumberFormatter::SetScientificNotationExponentLowerTransitionThreshold(int exponent) {
    mLowerScientificTransitionThresholdExponent = exponent;
    Mark();
}

void ZNumberFormatter::SetScientificNotationExponentUpperTransitionThreshold(int exponent) {
    mUpperScientificTransitionThresholdExponent = exponent;
    Mark();
}

void ZNumberFormatter::SetAllowZeroThresholdDetection(bool allow) {
    mAllowZeroThresholdDetection = allow;
    Mark();
}

void ZNumberFormatter::SetZeroLevelLowerThreshold(double threshold) {
    mZeroLevelLowerThreshold = threshold;
    Mark();
    // Whether the value lies in the zero band is stored in its tokens, so moving a threshold means
    // tokenizing again. Switching the detection on or off needs no such step, because Compose
    // reads that flag itself.
    SetNumericValue(mValue);
}

void ZNumberFormatter::SetZeroLevelUpperThreshold(double threshold) {
    mZeroLevelUpperThreshold = threshold;
    Mark();
    SetNumericValue(mValue);
}

void ZNumberFormatter::SetSymmetricalZeroLevelThresholds(double threshold, bool /*allowDetection*/) {
    // The sign of the argument does not matter: 0.5 and -0.5 both give a band from -0.5 to 0.5.
    mZeroLevelLowerThreshold = -std::fabs(threshold);
    mZeroLevelUpperThreshold = std::fabs(threshold);
    Mark();
    SetNumericValue(mValue);
}

void ZNumberFormatter::GetZeroLevelThresholds(double &lower, double &upper) const {
    lower = mZeroLevelLowerThreshold;
    upper = mZeroLevelUpperThreshold;
}

void ZNumberFormatter::SetAllowedRanges(double a, double b) {
    // A value that is not a number compares false with everything, so it would pass through min,
    // max and clamp and leave bounds that no value could be checked against. Both bounds stay as
    // they were, even if one of the two was good.
    if (std::isnan(a) || std::isnan(b)) {
        qWarning() << "ZNumberFormatter::SetAllowedRanges: ignoring a bound that is not a number";
        return;
    }
    // Both bounds are clamped on both sides: a range wholly beyond the limit becomes the limit
    // itself rather than a crossed range that no document could hold.
    mAllowedRangeLower = std::clamp(std::min(a, b), -sAllowedRangeLimit, sAllowedRangeLimit);
    mAllowedRangeUpper = std::clamp(std::max(a, b), -sAllowedRangeLimit, sAllowedRangeLimit);
    Mark();
    SetNumericValue(mValue);
}

void ZNumberFormatter::SetAllowedRangeLower(double lower) {
    // Negated so that a value that is not a number is refused too. A bound at or above the upper
    // one is ignored: to move a range of 0 to 10 up to 20 to 30 one bound at a time, the upper one
    // has to go first. SetAllowedRanges has no such order.
    if (!(lower < mAllowedRangeUpper))
        return;
    mAllowedRangeLower = std::max(lower, -sAllowedRangeLimit);
    Mark();
    SetNumericValue(mValue);
}

void ZNumberFormatter::SetAllowedRangeUpper(double upper) {
    if (!(upper > mAllowedRangeLower))
        return;
    // Positive infinity passes the test above and becomes the limit here, so the stored bound
    // stays finite.
    mAllowedRangeUpper = std::min(upper, sAllowedRangeLimit);
    Mark();
    SetNumericValue(mValue);
}

void ZNumberFormatter::GetAllowedRanges(double &lower, double &upper) const {
    lower = mAllowedRangeLower;
    upper = mAllowedRangeUpper;
}

void ZNumberFormatter::SetAccuracy(double accuracy) {
    mAccuracy = accuracy;
    Mark();
}

void ZNumberFormatter::SetDateTimeFormat(DateTimeFormat::Enum format) {
    mDateTimeFormat = format;
    Mark();
}

void ZNumberFormatter::SetScientificNotationExponentFormatMode(
    ScientificNotationExponentFormatMode::Enum mode) {
    mScientificNotationExponentFormatMode = mode;
    Mark();
}

void ZNumberFormatter::SetSuperscriptExponent(bool superscript) {
    mSuperscriptExponent = superscript;
    Mark();
}

void ZNumberFormatter::SetNegativeNumberFormat(int format) {
    mNegativeNumberFormat = format;
    Mark();
}

void ZNumberFormatter::SetCheckAllowedRange(bool check) {
    mCheckAllowedRange = check;
    Mark();
    // The check and the out-of-range display together decide whether mDisplayValue is moved to a
    // bound, so a change of either has to work it out again from mValue.
    SetNumericValue(mValue);
}

void ZNumberFormatter::SetOutOfRangeDisplay(int display) {
    mOutOfRangeDisplay = display;
    Mark();
    SetNumericValue(mValue);
}

void ZNumberFormatter::SetShowAccuracy(bool show) {
    mShowAccuracy = show;
    Mark();
}

void ZNumberFormatter::SetShowAsElapsedTime(bool elapsed) {
    mShowAsElapsedTime = elapsed;
    Mark();
}

// Inline: a text made value after value takes its options without a call.
inline ZNumberFormatter::Options ZNumberFormatter::GetOptions() const {
    return Options{mOutputFormatMode,
                   mSuperscriptExponent,
                   mScientificNotationExponentFormatMode,
                   mSignificantFigures,
                   mFixedPrecision,
                   mScientificNotationDigits,
                   mEngineeringNotationDecimals,
                   mAllowZeroThresholdDetection,
                   mZeroLevelLowerThreshold,
                   mZeroLevelUpperThreshold,
                   mAllowAutoTransitionToScientificNotation,
                   mLowerScientificTransitionThresholdExponent,
                   mUpperScientificTransitionThresholdExponent};
}

// ---------------------------------------------------------------------------------------------
// Process-wide texts

QString ZNumberFormatter::GetDecimalPoint() {
    return mDecimalPoint.Get();
}

QString ZNumberFormatter::GetThousandsSeparator() {
    return mGroupingSeparator.Get();
}

QString ZNumberFormatter::GetPositiveSign() {
    return mPositiveSign.Get();
}

QString ZNumberFormatter::GetNegativeSign() {
    return mNegativeSign.Get();
}

QString ZNumberFormatter::GetMultiplicationStarSign() {
    return mMultiplicationStarSign.Get();
}

QString ZNumberFormatter::GetMultiplicationXSign() {
    return mMultiplicationXSign.Get();
}

QString ZNumberFormatter::GetScientificStar10ToTheFormat() {
    return mScientificStar10ToTheFormat.Get();
}

QString ZNumberFormatter::GetScientificX10ToTheFormat() {
    return mScientificX10ToTheFormat.Get();
}

QString ZNumberFormatter::GetExponentiationSign() {
    return mExponentionSign.Get();
}

QString ZNumberFormatter::GetScientificExponentSign() {
    return mScientificExponentSign.Get();
}

void ZNumberFormatter::SetNonNumericResultStrings(const QString &positiveInfinity,
                                                  const QString &negativeInfinity,
                                                  const QString &notANumber) {
    UpdateCurrentLocaleSettings();
    ZNumberSymbols::Update([&](ZNumberSymbols &symbols) {
        symbols.positiveInfinity = positiveInfinity;
        symbols.negativeInfinity = negativeInfinity;
        symbols.notANumber = notANumber;
    });
}

void ZNumberFormatter::UpdateCurrentLocaleSettings() {
    const LocaleInputs in = ReadLocaleInputs();
    const QString minus(QCharHelper::UNICODE_SUPERSCRIPT_MINUS);
    const QString plus(QCharHelper::UNICODE_SUPERSCRIPT_PLUS);
    {
        // Every construction lands here: publish only what changed.
        const std::shared_ptr<const ZNumberSymbols> current = ZNumberSymbols::Current();
        // Comparing first means that constructing formatters in a loop does not publish a snapshot
        // each time. A new one would also make the caches keyed by its serial useless: those of
        // the exponent formats, the typed symbols and SymbolsInUse.
        if (current->superscriptMinus == minus && current->superscriptPlus == plus &&
            current->decimalPoint == in.decimalPoint && current->groupingSeparator == in.groupingSeparator &&
            DateTableCurrent(*current, in))
            return;
    }
    ZNumberSymbols::Update([&](ZNumberSymbols &symbols) {
        symbols.superscriptMinus = minus;
        symbols.superscriptPlus = plus;
        symbols.decimalPoint = in.decimalPoint;
        // The date table is rebuilt when one of its own inputs differs. A new decimal point or
        // grouping separator alone leaves the table as it is.
        if (!DateTableCurrent(symbols, in))
            ApplyDateTime(symbols, in);
        symbols.groupingSeparator = in.groupingSeparator;
    });
}

void ZNumberFormatter::UpdateCurrentDecimalPoint() {
    const QString point = ApplicationDecimalPoint();
    ZNumberSymbols::Update([&](ZNumberSymbols &symbols) { symbols.decimalPoint = point; });
}

void ZNumberFormatter::UpdateDateTimeFormatsAndSeparators() {
    const LocaleInputs in = ReadLocaleInputs();
    ZNumberSymbols::Update([&](ZNumberSymbols &symbols) { ApplyDateTime(symbols, in); });
}

void ZNumberFormatter::UpdateCurrentGroupingFormatAndSeparator() {
    const QString separator = Locale().GetApplicationNumericSeperator();
    ZNumberSymbols::Update([&](ZNumberSymbols &symbols) { symbols.groupingSeparator = separator; });
}

QString ZNumberFormatter::ConstructDateTimeLocaleDefaultFormatString() {
    // The separators come from the shared symbols, so one assigned there is honoured, while the
    // order of the fields and the clock are read from the locale directly.
    const std::shared_ptr<const ZNumberSymbols> symbols = ZNumberSymbols::Current();
    return BuildDateTimeFormat(Locale().GetApplicationDateComponentOrder(), symbols->dateSeparator,
                               symbols->hoursMinutesSeparator, symbols->minutesSecondsSeparator,
                               Locale().GetApplication24HourClock());
}

QString ZNumberFormatter::ConstructDateLocaleDefaultFormatString() {
    return BuildDateFormat(Locale().GetApplicationDateComponentOrder(),
                           ZNumberSymbols::Current()->dateSeparator);
}

// ---------------------------------------------------------------------------------------------
// Text of a number

QString ZNumberFormatter::GetTextualRepresentation(double value) {
    // The kept text is returned when no setter has marked it, the value is the same and the
    // directly assigned fields are unchanged. A value that is not a number does not equal itself
    // and is composed again on each call.
    if (!mTextStale && value == mValue && !mText.isEmpty() && mTextFields == GetDirectFields())
        return mText;
    SetNumericValue(value);
    mTextStale = false;
    return GetTextualRepresentation();
}

QString ZNumberFormatter::GetTextualRepresentation() {
    const SymbolsInUse symbols;
    // Uses the tokens and digits SetNumericValue prepared, so a value moved to a bound is shown as
    // moved. Writing into mText lets its buffer serve again for the next value, and the direct
    // fields are noted afterwards for the comparison in the overload above.
    Compose(*symbols, GetOptions(), mDisplayValue, mTokens, mDigits, nullptr, mText);
    mTextFields = GetDirectFields();
    return mText;
}

// Leaves the formatter as it is, and may write another text than the overload that is not const:
// it goes through the Convert that chooses the exponent form by language, whatever this
// formatter's superscript and exponent settings say.
QString ZNumberFormatter::GetTextualRepresentation(double value) const {
    QString unused1, unused2, unused3, unused4;
    NumericOutputFormatMode::Enum mode = mOutputFormatMode;
    return Convert(unused1, unused2, unused3, unused4, mode, value, true);
}

// Writes with the symbols the caller holds, so an accuracy or the minutes of an angle match the
// text around them even when new symbols are published in the meantime.
QString ZNumberFormatter::ComposeOwn(const ZNumberSymbols &symbols, double value) const {
    ZDecimalDigits digits;
    const NumberTokens tokens = Tokenize(value, mZeroLevelLowerThreshold, mZeroLevelUpperThreshold, &digits);
    QString text;
    Compose(symbols, GetOptions(), value, tokens, digits, nullptr, text);
    return text;
}

// The layout comes from the arguments alone. The sign placement, range marks, accuracy and
// language digits are still this formatter's, because Assemble reads them from its members.
QString ZNumberFormatter::Convert(NumericOutputFormatMode::Enum mode, bool superscript,
                                  ScientificNotationExponentFormatMode::Enum exponentForm,
                                  int significantFigures, int fixedDecimals, int scientificDigits,
                                  int engineeringDecimals, bool zeroDetection, double lowerZero,
                                  double upperZero, bool autoTransition, int lowerTransition,
                                  int upperTransition, double value, bool useGivenValue) const {
    // Digit counts from outside keep the setters' limits.
    const Options options{mode,
                          superscript,
                          exponentForm,
                          std::clamp(significantFigures, 1, sMaxDecimals),
                          std::clamp(fixedDecimals, 0, sMaxDecimals),
                          std::clamp(scientificDigits, 1, sMaxDecimals),
                          std::clamp(engineeringDecimals, 0, sMaxDecimals),
                          zeroDetection,
                          lowerZero,
                          upperZero,
                          autoTransition,
                          lowerTransition,
                          upperTransition};
    const double shown = useGivenValue ? value : mDisplayValue;
    const SymbolsInUse symbols;
    ZDecimalDigits digits;
    const NumberTokens tokens = Tokenize(shown, lowerZero, upperZero, &digits);
    QString text;
    Compose(*symbols, options, shown, tokens, digits, nullptr, text);
    return text;
}

// The four text references are left as they are. effectiveMode reports the mode asked for, or
// scientific notation when the exponent crossed a transition threshold, so a caller can tell which
// layout the text has.
QString ZNumberFormatter::Convert(QString &, QString &, QString &, QString &,
                                  NumericOutputFormatMode::Enum &effectiveMode, double value,
                                  bool useGivenValue) const {
    Options options = GetOptions();
    // The power of ten is written as the language writes it, not as this formatter's settings say.
    if (Locale().GetApplicationUsesX10ExponentialNotationOnly()) {
        options.superscript = true;
        options.exponentForm = ScientificNotationExponentFormatMode::ScientificX10ToThe;
    } else {
        options.superscript = false;
        options.exponentForm = ScientificNotationExponentFormatMode::ScientificENotation;
    }
    const double shown = useGivenValue ? value : mDisplayValue;
    const SymbolsInUse symbols;
    ZDecimalDigits digits;
    const NumberTokens tokens = Tokenize(shown, mZeroLevelLowerThreshold, mZeroLevelUpperThreshold, &digits);
    QString text;
    Compose(*symbols, options, shown, tokens, digits, &effectiveMode, text);
    return text;
}

void ZNumberFormatter::Compose(const ZNumberSymbols &symbols, const Options &options, double value,
                               const NumberTokens &tokens, const ZDecimalDigits &valueDigits,
                               NumericOutputFormatMode::Enum *effectiveMode, QString &out) const {
    if (effectiveMode)
        *effectiveMode = options.mode;
    // Special values are settled before the mode is looked at, so they read the same in each mode,
    // dates and angles included.
    if (tokens.isNotANumber) {
        out = symbols.notANumber;
        return;
    }
    if (tokens.isInfinite) {
        out = tokens.isNegative ? symbols.negativeInfinity : symbols.positiveInfinity;
        return;
    }
    switch (options.mode) {
    case NumericOutputFormatMode::LatitudeLongitude:
        out = LatitudeLongitudeText(symbols, value, options.fixedDecimals);
        return;
    case NumericOutputFormatMode::DateTime:
    case NumericOutputFormatMode::DateTimeMilliseconds:
        out = DateTimeText(symbols, value, options.mode);
        return;
    case NumericOutputFormatMode::ScientificNotation:
    case NumericOutputFormatMode::FixedDecimals:
    case NumericOutputFormatMode::SignificantFigures:
    case NumericOutputFormatMode::EngineeringNotation:
        break;
    }

    // The layout is a row of runs: integer digits, integer zeros, the point, leading decimal
    // zeros, decimal digits. The digit runs take successive digits of the rounded number and the
    // zero runs are filling. 0.0123 to three figures is one integer zero, one leading zero and the
    // digits 1, 2, 3.
    FormatControls controls;
    controls.superscriptExponent = options.superscript;
    controls.showAccuracy = mShowAccuracy;
    controls.exponentFormatMode = options.exponentForm;
    // Tokens of zero (or of a magnitude below 1e-307) stand for zero digits.
    ZDecimalDigits digits = valueDigits;
    bool isNegative = tokens.isNegative;
    int exponent = tokens.exponent;
    int writtenExponent = 0;

    // Rounds to one figure more than the decimals and then reads the exponent again, because a
    // carry can raise it: 9.996 to two decimals turns into 1.00 with exponent 1. Digits that are
    // zero are written with exponent 0.
    const auto scientificLayout = [&](int decimals) {
        digits.RoundToSignificant(decimals + 1);
        exponent = digits.IsZero() ? exponent : digits.GetExponent();
        controls.integerDigits = 1;
        controls.showDecimalPoint = true;
        controls.decimalDigits = decimals;
        controls.showExponent = true;
        writtenExponent = digits.IsZero() ? 0 : exponent;
    };

    const bool isEngineering = options.mode == NumericOutputFormatMode::EngineeringNotation;
    // A value in the band is shown as a zero with the places its mode would give, without sign or
    // power: 0.00 for three significant figures. With detection off, zero takes the ordinary
    // branches below.
    if (options.zeroDetection && tokens.isInZeroBand) {
        isNegative = false;
        digits = ZDecimalDigits();
        controls.integerZeros = 1;
        controls.showDecimalPoint = true;
        switch (options.mode) {
        case NumericOutputFormatMode::FixedDecimals:
            controls.leadingDecimalZeros = options.fixedDecimals;
            break;
        case NumericOutputFormatMode::SignificantFigures:
            controls.leadingDecimalZeros = options.significantFigures - 1;
            break;
        case NumericOutputFormatMode::EngineeringNotation:
            controls.leadingDecimalZeros = options.engineeringDecimals;
            break;
        default:
            controls.leadingDecimalZeros = options.scientificDigits - 1;
            break;
        }
    } else if (!isEngineering && options.autoTransition &&
               (exponent >= options.upperTransition || exponent <= options.lowerTransition)) {
        // The transition looks at the exponent before rounding.
        int decimals = options.scientificDigits - 1;
        // The decimals follow the mode the user chose rather than the scientific count: 12345678
        // with two fixed decimals becomes 1.23 times ten to the seventh.
        if (options.mode == NumericOutputFormatMode::SignificantFigures)
            decimals = options.significantFigures - 1;
        else if (options.mode == NumericOutputFormatMode::FixedDecimals)
            decimals = std::min(options.fixedDecimals, sMaxDecimals);
        scientificLayout(decimals);
        if (effectiveMode)
            *effectiveMode = NumericOutputFormatMode::ScientificNotation;
    } else {
        switch (options.mode) {
        case NumericOutputFormatMode::ScientificNotation:
            scientificLayout(options.scientificDigits - 1);
            break;
        case NumericOutputFormatMode::FixedDecimals: {
            const int decimals = std::min(options.fixedDecimals, sMaxDecimals);
            // The exponent is read after rounding because a carry can add an integer digit: 99.996
            // to two decimals is 100.00, with exponent 2 and three integer digits. When rounding
            // leaves nothing, exponent 0 lays out a zero with its decimals.
            digits.RoundToDecimals(decimals);
            exponent = digits.IsZero() ? 0 : digits.GetExponent();
            if (exponent >= 0) {
                controls.integerDigits = exponent + 1;
                controls.decimalDigits = decimals;
            } else {
                // Below one, the places are shared between zeros and digits: 0.05 to two decimals
                // has exponent -2, so one leading zero and one digit. Together the two counts come
                // to the decimals asked for.
                controls.integerZeros = 1;
                controls.leadingDecimalZeros = std::min(decimals, -exponent - 1);
                controls.decimalDigits = decimals - controls.leadingDecimalZeros;
            }
            controls.showDecimalPoint = decimals != 0;
            break;
        }
        case NumericOutputFormatMode::SignificantFigures: {
            const int figures = options.significantFigures;
            digits.RoundToSignificant(figures);
            exponent = digits.IsZero() ? 0 : digits.GetExponent();
            if (exponent < figures) {
                if (exponent >= 0) {
                    controls.integerDigits = exponent + 1;
                    controls.decimalDigits = figures - exponent - 1;
                } else {
                    controls.integerZeros = 1;
                    controls.leadingDecimalZeros = -exponent - 1;
                    controls.decimalDigits = figures;
                }
                controls.showDecimalPoint = true;
            } else {
                // The figures end before the units place and zeros fill the rest: 12345 to three
                // figures has exponent 4, so the digits 1, 2, 3 and 4 - 3 + 1 = 2 zeros, which is
                // 12300. No point is shown.
                controls.integerDigits = figures;
                controls.integerZeros = exponent - figures + 1;
            }
            break;
        }
        case NumericOutputFormatMode::EngineeringNotation: {
            const int decimals = options.engineeringDecimals;
            if (digits.IsZero())
                exponent = 0;
            int group = EngineeringExponent(exponent);
            // One to three digits stand before the point, and they count towards the figures to
            // keep. 12345 with three decimals has exponent 4 and group 3, so 4 - 3 + 1 + 3 = 5
            // figures are kept and 12.345 is shown with exponent 3.
            digits.RoundToSignificant(exponent - group + 1 + decimals);
            // 999.9996 with three decimals starts in group 0 and rounds to 1000.00. The first
            // digit now stands at 10^3, so the group becomes 3 and the text is 1.000 with exponent
            // 3 instead of four digits before the point.
            if (!digits.IsZero() && digits.GetExponent() != exponent) {
                // A carry moved the first digit up; the rounded digits are a 1 and zeros.
                exponent = digits.GetExponent();
                group = EngineeringExponent(exponent);
            }
            controls.integerDigits = exponent - group + 1;
            controls.showDecimalPoint = true;
            controls.decimalDigits = decimals;
            controls.showExponent = group != 0;
            writtenExponent = group;
            break;
        }
        default:
            // An unknown mode shows a lone zero.
            digits = ZDecimalDigits();
            controls.integerZeros = 1;
            break;
        }
    }
    // WriteUsualFor handles the common layouts and returns false without having touched out.
    // Assemble can write those too and must give the same characters, so a change to the layout of
    // a number belongs in both.
    if (!WriteUsualFor(*this, symbols, digits, isNegative, writtenExponent, controls, out))
        Assemble(symbols, digits, isNegative, writtenExponent, controls, out);
}

QString ZNumberFormatter::ConstructString(const NumberTokens &tokens, const FormatControls &controls) const {
    // Such tokens carry no digits to lay out; their texts are chosen in Compose, not here.
    if (tokens.isNotANumber || tokens.isInfinite)
        return QString();
    // The mantissa is already rounded: its digits are taken as they stand.
    ZDecimalDigits digits(tokens.mantissa);
    QString text;
    const std::shared_ptr<const ZNumberSymbols> symbols = ZNumberSymbols::Current();
    if (!WriteUsualFor(*this, *symbols, digits, tokens.isNegative, tokens.exponent, controls, text))
        Assemble(*symbols, digits, tokens.isNegative, tokens.exponent, controls, text);
    return text;
}

void ZNumberFormatter::Assemble(const ZNumberSymbols &symbols, const ZDecimalDigits &digits, bool isNegative,
                                int exponent, const FormatControls &controls, QString &out) const {
    // The stars stand in place of the whole text, so neither the accuracy nor language digits are
    // added to them.
    if (mCheckAllowedRange && mOutOfRangeDisplay == 1 && (mRangeStatus == 2 || mRangeStatus == 3)) {
        out = QStringLiteral("***");
        return;
    }

    // Digits are taken from the first significant digit on: integer digits, then decimal digits
    // (from index integerDigits) after any leading decimal zeros.
    ZDecimalDigits resolved;
    const ZDecimalDigits *worked = &digits;
    // The digits passed in are const, so deferred ones are worked out in a copy, which has to live
    // as long as the pointer to its figures is used.
    if (digits.IsDeferred()) {
        resolved = digits;
        resolved.Resolve();
        worked = &resolved;
    }
    const unsigned char *const figures = worked->Digits();
    const int count = worked->GetCount();
    const int integerDigits = std::max(controls.integerDigits, 0);
    const int integerZeros = std::max(controls.integerZeros, 0);
    const int leadingZeros = std::max(controls.leadingDecimalZeros, 0);
    const int decimalDigits = std::max(controls.decimalDigits, 0);
    // Left unclamped, unlike the counts above. A negative integerDigits starts the decimals before
    // the first significant digit, and writeDigits fills those places with zeros: -2 with four
    // decimal digits writes 57 as 0057 after the point.
    const int decimalFrom = controls.integerDigits;
    const bool showPoint = controls.showDecimalPoint && (leadingZeros > 0 || decimalDigits > 0);
    const QString &point = symbols.decimalPoint;

    // A number whose written digits are all zero carries no sign.
    const auto anyNonZero = [figures, count](int from, int length) {
        for (int i = std::max(from, 0); i < from + length && i < count; ++i) {
            if (figures[i] != 0)
                return true;
        }
        return false;
    };
    const bool signed_ = isNegative && (anyNonZero(0, integerDigits) || anyNonZero(decimalFrom, decimalDigits));
    const QString &sign = symbols.negativeSign;
    int prefix = 0;
    int suffix = 0;
    if (signed_) {
        // Format 0 puts the number in parentheses, 2 writes the sign and a space before it, 3 the
        // sign after it, 4 a space and the sign after it, and other values the sign directly
        // before it. The widths set here must agree with what writeNumber writes, since the buffer
        // is sized by them.
        switch (mNegativeNumberFormat) {
        case 0:
            prefix = suffix = 1;
            break;
        case 2:
            prefix = sign.size() + 1;
            break;
        case 3:
            suffix = sign.size();
            break;
        case 4:
            suffix = sign.size() + 1;
            break;
        default:
            prefix = sign.size();
            break;
        }
    }
    const int size = prefix + integerDigits + integerZeros + (showPoint ? point.size() : 0) + leadingZeros +
                     decimalDigits + suffix;
    // Writes length digits from index from on; zeros before the first and past the last one.
    const auto writeDigits = [figures, count](QChar *to, int from, int length) {
        int i = 0;
        for (; i < length && from + i < 0; ++i)
            to[i] = QLatin1Char('0');
        // How far into the run stored digits reach. It is zero or negative when the run starts
        // past the last digit, and the loop after it then fills the run with zeros.
        const int stored = std::min(count - from, length);
        for (; i < stored; ++i)
            to[i] = QChar(static_cast<char16_t>(u'0' + figures[from + i]));
        for (; i < length; ++i)
            to[i] = QLatin1Char('0');
        return to + length;
    };
    const auto writeNumber = [&](QChar *to) {
        if (signed_) {
            if (mNegativeNumberFormat == 0) {
                *to++ = QLatin1Char('(');
            } else if (prefix > 0) {
                to = CopyText(sign, to);
                if (mNegativeNumberFormat == 2)
                    *to++ = QLatin1Char(' ');
            }
        }
        to = writeDigits(to, 0, integerDigits);
        to = std::fill_n(to, integerZeros, QLatin1Char('0'));
        if (showPoint)
            to = CopyText(point, to);
        to = std::fill_n(to, leadingZeros, QLatin1Char('0'));
        to = writeDigits(to, decimalFrom, decimalDigits);
        if (signed_) {
            if (mNegativeNumberFormat == 0) {
                *to++ = QLatin1Char(')');
            } else if (suffix > 0) {
                if (mNegativeNumberFormat == 4)
                    *to++ = QLatin1Char(' ');
                CopyText(sign, to);
            }
        }
    };

    if (controls.showExponent &&
        controls.exponentFormatMode != ScientificNotationExponentFormatMode::ScientificNone) {
        const bool native = UsesNativeDigits();
        const bool eNotation =
            controls.exponentFormatMode == ScientificNotationExponentFormatMode::ScientificENotation;
        // Right-to-left languages put the exponentiation sign after the digits.
        const bool powerSign = !eNotation && !controls.superscriptExponent;
        NumberChars exponentText;
        // E notation shows the sign of a positive exponent, the forms with a 10 do not, and an
        // exponent of 0 has no sign in either.
        if (eNotation && exponent > 0)
            AppendText(exponentText, symbols.positiveSign);
        if (powerSign && !native)
            AppendText(exponentText, symbols.exponentionSign);
        // Raised digits come from their own set of letters and have no language form here. A plain
        // exponent does, and PlainExponentText converts its digits before it goes into the format.
        if (controls.superscriptExponent)
            AppendSuperscript(exponentText, symbols, exponent);
        else if (native)
            AppendText(exponentText, PlainExponentText(symbols, exponent));
        else
            AppendPlainExponent(exponentText, symbols, exponent);
        if (powerSign && native)
            AppendText(exponentText, symbols.exponentionSign);
        const PowerFormat chosen = PowerFormatOf(symbols, controls.exponentFormatMode);
        const QString &format = *chosen.format;
        const FormatSlots parts = chosen.parts;
        if (parts.simple) {
            // The format's own characters and the exponent first, leaving room for the number.
            const int formatSize = format.size();
            const QChar *const f = format.constData();
            QChar *to = ResizeForWriting(out, formatSize - 4 + size + exponentText.size());
            QChar *number = to;
            const auto copyFormat = [f, &to](int from, int end) {
                for (int i = from; i < end; ++i)
                    *to++ = f[i];
            };
            const auto fillSlot = [&](bool numberSlot) {
                if (numberSlot) {
                    number = to;
                    to += size;
                } else {
                    for (const QChar c : exponentText)
                        *to++ = c;
                }
            };
            const bool numberFirst = parts.one < parts.two;
            const int first = std::min(parts.one, parts.two);
            const int second = std::max(parts.one, parts.two);
            copyFormat(0, first);
            fillSlot(numberFirst);
            copyFormat(first + 2, second);
            fillSlot(!numberFirst);
            copyFormat(second + 2, formatSize);
            writeNumber(number);
        } else {
            // Formats with other markers than one "%1" and one "%2" keep the rules of
            // QString::arg. It wants whole strings, so the number is written into a buffer of its
            // own first.
            NumberChars text;
            text.resize(size);
            writeNumber(text.data());
            out = format.arg(ToQString(text), ToQString(exponentText));
        }
    } else {
        writeNumber(ResizeForWriting(out, size));
    }

    // The marks follow the finished number, its power included: " <" for a value below the range
    // and " >" for one above it. A value that display 3 has moved to a bound carries no mark.
    if (mCheckAllowedRange && mOutOfRangeDisplay == 2) {
        if (mRangeStatus == 3)
            out += QLatin1String(" <");
        else if (mRangeStatus == 2)
            out += QLatin1String(" >");
    }

    if (controls.showAccuracy) {
        // The accuracy is written by a helper with default settings and two significant figures,
        // so 0.0123 appears as 0.012. The helper does not show an accuracy of its own, which keeps
        // this from calling itself without end.
        ZNumberFormatter accuracy(NoLocaleRefresh(), mAccuracy, NumericOutputFormatMode::SignificantFigures,
                                  2);
        out += QLatin1Char(' ') + QString(QCharHelper::UNICODE_PLUS_MINUS_SIGN) + QLatin1Char(' ') +
               accuracy.ComposeOwn(symbols, mAccuracy);
    }

    // Done last, so that the marks, the accuracy and the power of ten are converted with the rest.
    // Superscript digits are not ASCII digits and stay as they are.
    if (mUseNativeDigits)
        SubstituteNativeDigitsInPlace(out);
}

// Converts by the language's current setting and not by mUseNativeDigits, in step with the test in
// Assemble that chooses this path.
QString ZNumberFormatter::PlainExponentText(const ZNumberSymbols &symbols, int exponent) const {
    NumberChars text;
    AppendPlainExponent(text, symbols, exponent);
    QString result = ToQString(text);
    if (UsesNativeDigits())
        SubstituteNativeDigitsInPlace(result);
    return result;
}

QString ZNumberFormatter::SuperscriptText(const ZNumberSymbols &symbols, int exponent) const {
    NumberChars text;
    AppendSuperscript(text, symbols, exponent);
    return ToQString(text);
}

QString ZNumberFormatter::ConvertToSuperscript(int exponent) const {
    return SuperscriptText(*ZNumberSymbols::Current(), exponent);
}

// Appends to text rather than replacing it. The raised digits and the minus come from constants
// here and not from the shared symbols, so assigning those does not change this result. The long
// long makes room for the magnitude of the smallest int.
void ZNumberFormatter::ConstructExponentString(QString &text, int exponent) const {
    static const char16_t superscripts[] = u"\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078\u2079";
    if (exponent < 0)
        text += QChar(0x207B);
    for (const QChar c : QString::number(std::abs(static_cast<long long>(exponent))))
        text += QChar(superscripts[c.unicode() - '0']);
}

// ---------------------------------------------------------------------------------------------
// Date-time, elapsed time, latitude and longitude

QString ZNumberFormatter::ConvertToDateTime(double value) const {
    return DateTimeText(*ZNumberSymbols::Current(), value, mOutputFormatMode);
}

QString ZNumberFormatter::ConvertToDateTimeDelta(double value) const {
    return ElapsedTimeText(*ZNumberSymbols::Current(), value, mOutputFormatMode);
}

QString ZNumberFormatter::ConvertLatitudeLongitude(double value) const {
    return LatitudeLongitudeText(*ZNumberSymbols::Current(), value, mFixedPrecision);
}

QString ZNumberFormatter::DateTimeText(const ZNumberSymbols &symbols, double value,
                                       NumericOutputFormatMode::Enum mode) const {
    if (mShowAsElapsedTime)
        return ElapsedTimeText(symbols, value, mode);
    // Both date-time modes take the calendar value in seconds, cut to whole seconds.
    const double seconds = std::trunc(value);
    // Written as a negation so that a value that is not a number is caught as well. It also has to
    // come before the cast below, which is undefined for a double beyond the range of long long.
    if (!(std::fabs(seconds) < 9.2e15))
        return QString(); // not a date any calendar can show
    // QList::value gives an empty string for an index outside the table, so an unexpected format
    // number or a table not yet built does not read out of bounds.
    const QString format = symbols.dateTimeFormatStrings.value(mDateTimeFormat);
    return ZDateTime::FromSecsSinceEpoch(static_cast<long long>(seconds)).ToString(format);
}

QString ZNumberFormatter::ElapsedTimeText(const ZNumberSymbols &symbols, double value,
                                          NumericOutputFormatMode::Enum mode) const {
    // Elapsed time has a meaning for the two date-time modes alone. ConvertToDateTimeDelta passes
    // the formatter's own mode, so it returns an empty string in the others.
    if (mode != NumericOutputFormatMode::DateTime && mode != NumericOutputFormatMode::DateTimeMilliseconds)
        return QString();
    if (std::isnan(value))
        return symbols.notANumber;
    if (std::isinf(value))
        return value > 0.0 ? symbols.positiveInfinity : symbols.negativeInfinity;
    // Whole seconds, rounded; milliseconds are cut to whole seconds. Kept in doubles: no overflow.
    double seconds = std::floor(std::fabs(value) + 0.5);
    // In this mode the rounded value still counts milliseconds: 59999.6 is first rounded to 60000
    // and then gives 60 seconds, which is shown as 00:01.
    if (mode == NumericOutputFormatMode::DateTimeMilliseconds)
        seconds = std::floor(seconds / 1000.0);
    // As for calendar values: beyond this the day arithmetic loses the hours to rounding, and near
    // the largest doubles to overflow.
    if (!(seconds < 9.2e15))
        return QString();
    QString text = value < 0.0 ? symbols.negativeSign : QString();
    // The parts are taken off one after the other: 90061 seconds are one day and 3661 seconds,
    // then one hour and 61 seconds, then one minute, so the text is "1d 01:01". The seconds left
    // over are not shown.
    const double days = std::floor(seconds / 86400.0);
    if (days >= 1.0)
        text += QStringLiteral("%1d ").arg(QString::number(days, 'f', 0));
    const double withinDay = seconds - days * 86400.0;
    const int hours = static_cast<int>(std::floor(withinDay / 3600.0));
    const int minutes = static_cast<int>(std::floor((withinDay - hours * 3600.0) / 60.0));
    // Both parts are padded to two places. The clamps keep the hours below 24 and the minutes
    // below 60 whatever the arithmetic in doubles above yields.
    text += QStringLiteral("%1:%2")
                .arg(std::clamp(hours, 0, 23), 2, 10, QLatin1Char('0'))
                .arg(std::clamp(minutes, 0, 59), 2, 10, QLatin1Char('0'));
    return text;
}

QString ZNumberFormatter::LatitudeLongitudeText(const ZNumberSymbols &symbols, double value,
                                                int fixedDecimals) const {
    if (std::isnan(value))
        return symbols.notANumber;
    if (std::isinf(value))
        return value > 0.0 ? symbols.positiveInfinity : symbols.negativeInfinity;
    QString positive = symbols.positiveSign;
    QString negative = symbols.negativeSign;
    // The kind of angle is read off the upper bound of the allowed range: up to 90 it is a
    // latitude with N and S, up to 180 a longitude with E and W, and beyond that the plain signs
    // are used.
    if (mAllowedRangeUpper <= 180.0) {
        const bool latitude = mAllowedRangeUpper <= 90.0;
        positive = latitude ? QStringLiteral("N") : QStringLiteral("E");
        negative = latitude ? QStringLiteral("S") : QStringLiteral("W");
    }
    QString text = value >= 0.0 ? positive : negative;
    const double magnitude = std::fabs(value);
    double degrees = std::floor(magnitude);
    const int decimals = std::clamp(fixedDecimals, 0, sMaxDecimals);
    // Minutes are rounded before they are written, so that 59.999' becomes the next degree
    // rather than 60 minutes.
    ZDecimalDigits minuteDigits((magnitude - degrees) * 60.0);
    minuteDigits.RoundToDecimals(decimals);
    double minutes = minuteDigits.GetValue();
    // With two decimals, 10.99999 has 59.9994 minutes, which round to 60.00. The text then shows
    // 11 degrees and 00.00 minutes. Testing the minutes before rounding would miss this case.
    if (minutes >= 60.0) {
        degrees += 1.0;
        minutes = 0.0;
    }
    text += QLatin1Char(' ') + QString::number(degrees, 'f', 0) + QString(QCharHelper::UNICODE_DEGREE_SIGN);
    // Minutes have two places before the point, so 5.25 is written as 05.25.
    if (minutes < 10.0)
        text += QLatin1Char('0');
    ZNumberFormatter minuteFormatter(NoLocaleRefresh(), minutes, NumericOutputFormatMode::FixedDecimals,
                                     decimals);
    // Small minutes would otherwise turn scientific: with five decimals, 0.00001 has exponent -5,
    // below the default threshold of -4, and a power of ten would appear inside the angle.
    minuteFormatter.mAllowAutoTransitionToScientificNotation = false;
    text += minuteFormatter.ComposeOwn(symbols, minutes);
    // The degrees and the padding zero are still ASCII at this point. Minutes the helper has
    // already converted hold no ASCII digits any more and pass through unchanged.
    if (mUseNativeDigits)
        SubstituteNativeDigitsInPlace(text);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Plain ASCII text

QString ZNumberFormatter::NumberToString(double value, int decimals, bool allowExponent) const {
    // The shared symbols supply just the texts for these special values. Ordinary numbers below
    // use ".", "-" and "e" whatever the language, and the exponent is written without a plus.
    if (std::isnan(value) || std::isinf(value)) {
        const std::shared_ptr<const ZNumberSymbols> symbols = ZNumberSymbols::Current();
        if (std::isnan(value))
            return symbols->notANumber;
        return value > 0.0 ? symbols->positiveInfinity : symbols->negativeInfinity;
    }
    NumberChars text;
    const bool negative = value < 0.0;
    if (negative)
        value = -value;
    decimals = std::clamp(decimals, 0, 50);
    ZDecimalDigits digits(value);
    if (digits.GetExponent() < -307)
        digits = ZDecimalDigits();

    bool hasExponent = false;
    int exponent = 0;
    bool nonZero = false;
    const int integerPower = digits.IsZero() ? 0 : std::max(digits.GetExponent(), 0);
    // The form with an exponent is used below 0.001 and from 10^7 on when allowed, and from 10^9
    // on even when not. 12345678 with allowExponent gives 1.2346e7, whatever number of decimals
    // was asked for.
    if ((allowExponent && !digits.IsZero() && value < 0.001) || integerPower > 8 ||
        (allowExponent && integerPower > 6)) {
        // Small and large numbers: one digit, four decimals rounded at the fourth, the exponent.
        digits.RoundToSignificant(5);
        hasExponent = true;
        // Taken after rounding, since a carry may have raised it: 9999999999 becomes 1.0000e10,
        // not 10.0000e9.
        exponent = digits.GetExponent();
        nonZero = AppendPositional(text, digits, exponent, exponent);
        text.append(QLatin1Char('.'));
        // The call stands to the left of the "or" on purpose. On the right it would be skipped
        // once nonZero is true, and the decimals it writes would be missing.
        nonZero = AppendPositional(text, digits, exponent - 1, exponent - 4) || nonZero;
    } else {
        digits.RoundToDecimals(decimals);
        const int high = digits.IsZero() ? 0 : std::max(digits.GetExponent(), 0);
        nonZero = AppendPositional(text, digits, high, 0);
        if (decimals > 0) {
            text.append(QLatin1Char('.'));
            nonZero = AppendPositional(text, digits, -1, -decimals) || nonZero;
        }
    }
    // The sign waits until the written digits are known, so -0.001 to two decimals without an
    // exponent gives 0.00 and not -0.00.
    if (negative && nonZero)
        text.insert(0, QLatin1Char('-'));
    if (hasExponent) {
        text.append(QLatin1Char('e'));
        if (exponent < 0)
            text.append(QLatin1Char('-'));
        AppendInteger(text, exponent);
    }
    return ToQString(text);
}

// ---------------------------------------------------------------------------------------------
// Language digits

void ZNumberFormatter::SubstituteNativeDigitsInPlace(QString &text) {
    // The point is replaced before the digit table is checked, so a language with a point of its
    // own but fewer than ten numerals still gets that point.
    const QString point = ApplicationDecimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    const QString numerals = Locale().GetApplicationNonEuropeanNumerals();
    if (numerals.size() < 10)
        return; // no usable digit table: keep ASCII digits rather than lose any
    // The numerals are looked up by the value of the digit, so their string has to run from zero
    // to nine. GetSystemSettings builds it in that order.
    for (QChar &c : text) {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            c = numerals.at(u - '0');
    }
}

void ZNumberFormatter::SubstituteNativeDigits(QString &text) {
    SubstituteNativeDigitsInPlace(text);
}

void ZNumberFormatter::CheckSubstituteNativeDigits(QString &text) {
    if (UsesNativeDigits())
        SubstituteNativeDigitsInPlace(text);
}

// Looks for characters outside the allowed set, not just for foreign digits: with European digits
// "-1" and "1,5" both give true, because the minus and the comma are not in it. A null text gives
// false.
bool ZNumberFormatter::ContainsNonNativeDigits(const char *text) {
    if (!text)
        return false;
    const QString input = QString::fromUtf8(text);
    QString allowed;
    if (!UsesNativeDigits()) {
        allowed = QStringLiteral("0123456789.");
    } else {
        allowed = Locale().GetApplicationNonEuropeanNumerals();
        const QString point = Locale().GetApplicationDecimalPoint();
        if (point.size() == 1)
            allowed += point;
    }
    for (const QChar c : input) {
        if (!allowed.contains(c))
            return true;
    }
    return false;
}

// On true, *out is an array from new[] that the caller has to release with delete[]. On false it
// is null if out was given at all, and false also stands for a text that needed no change.
bool ZNumberFormatter::SubstituteNativeDigits(const char *text, char **out) {
    if (out)
        *out = nullptr;
    if (!text || !out)
        return false;
    const QString original = QString::fromUtf8(text);
    QString substituted = original;
    SubstituteNativeDigitsInPlace(substituted);
    if (substituted == original)
        return false;
    const QByteArray utf8 = substituted.toUtf8();
    char *copy = new char[static_cast<size_t>(utf8.size()) + 1];
    // The extra byte is the terminating zero that QByteArray keeps behind its data.
    std::memcpy(copy, utf8.constData(), static_cast<size_t>(utf8.size()) + 1);
    *out = copy;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading typed numbers

namespace {
// Case folding as the symbol search compares, without a call for ASCII.
QChar Folded(QChar c) {
    const ushort unit = c.unicode();
    if (unit < 128)
        return QChar(unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit);
    return c.toCaseFolded();
}

// Covers the blank, the characters from tab to carriage return and, beyond ASCII, what Qt counts
// as space. The no-break space is among those, so "1 000" typed with one reads as 1000.
bool IsSpaceCharacter(QChar c) {
    const ushort unit = c.unicode();
    return unit < 128 ? unit == ' ' || (unit >= '\t' && unit <= '\r') : c.isSpace();
}

// The characters of the signs, the point and the exponent letter, case-folded, when each is one
// character that nothing else can be taken for: no symbol starts with a digit or with another's
// character. A text of these, digits of any script and spaces then reads one character at a time,
// with the same answers as the symbol search.
struct SingleCharacterSymbols {
    QChar plus, minus, point, exponent; // folded
    // Kept beside the folded forms so that a typed character can be compared as it is first.
    // Folding is then needed just for characters that match neither the point nor the minus.
    QChar rawPlus, rawMinus, rawPoint, rawExponent; // as the symbols hold them
    bool usable = false;
};

SingleCharacterSymbols SingleCharactersOf(const ZNumberSymbols &symbols, const QString &decimalPoint) {
    SingleCharacterSymbols single;
    // The order is plus, minus, point, exponent. The indexes into folded and the brace list at the
    // end depend on it.
    const QString *const own[] = {&symbols.positiveSign, &symbols.negativeSign, &decimalPoint,
                                  &symbols.scientificExponentSign};
    QChar folded[4];
    for (int i = 0; i < 4; ++i) {
        if (own[i]->size() != 1)
            return single;
        const QChar c = own[i]->at(0);
        // Digits and spaces are recognised by tests of their own, so a symbol that is one of them
        // would be misread. The object is then returned with usable still false, and the symbol
        // search does the work.
        if (c.isSurrogate() || c.isDigit() || IsSpaceCharacter(c))
            return single;
        folded[i] = Folded(c);
        for (int j = 0; j < i; ++j) {
            if (folded[j] == folded[i])
                return single;
        }
    }
    for (const QString *other : {&symbols.superscriptPlus, &symbols.superscriptMinus, &symbols.multiplicationStarSign,
                                 &symbols.multiplicationXSign, &symbols.exponentionSign}) {
        if (other->isEmpty() || other->at(0).isSurrogate())
            continue; // cannot match a text without surrogates
        const QChar first = other->at(0);
        const QChar f = Folded(first);
        // The other symbols are not handled by the fast reading, but they must not begin like one
        // that is. If the multiplication sign began with the exponent letter, the reading would
        // take it for an exponent instead of handing the text to the search.
        if (first.isDigit() || f == folded[0] || f == folded[1] || f == folded[2] || f == folded[3])
            return single;
    }
    single = SingleCharacterSymbols{folded[0],     folded[1],     folded[2],     folded[3],    own[0]->at(0),
                                    own[1]->at(0), own[2]->at(0), own[3]->at(0), true};
    return single;
}

// The same, kept per thread for the published snapshot it was made from.
SingleCharacterSymbols SingleCharactersFor(const ZNumberSymbols &symbols, const QString &decimalPoint) {
    const std::uint64_t serial = symbols.GetPublishedSerial();
    // Snapshots that were never published share the serial 0 and cannot be told apart by it, so
    // nothing is kept for them.
    if (serial == 0)
        return SingleCharactersOf(symbols, decimalPoint);
    // A few decimal points at once: a table's columns may be read with different ones.
    struct Kept {
        std::uint64_t serial = 0;
        QChar point;
        SingleCharacterSymbols single;
    };
    thread_local Kept kept[4];
    thread_local unsigned next = 0;
    if (decimalPoint.size() != 1)
        return SingleCharactersOf(symbols, decimalPoint);
    const QChar point = decimalPoint.at(0);
    for (const Kept &k : kept) {
        if (k.serial == serial && k.point == point)
            return k.single;
    }
    // The four places are overwritten in turn. Entries of a replaced snapshot need no clearing:
    // the serial is part of the key, so they stop matching and are written over in time.
    Kept &slot = kept[next++ % 4];
    slot = Kept{serial, point, SingleCharactersOf(symbols, decimalPoint)};
    return slot.single;
}

// Decimal digits of any script outside the surrogates. A text keeps to one script: the zero of the
// last digit read answers the next ones without a table look-up.
class DigitReader {
public:
    int operator()(QChar c) {
        const ushort unit = c.unicode();
        if (unit >= '0' && unit <= '9')
            return unit - '0';
        // The unsigned subtraction turns units below mZero into large numbers, so one comparison
        // checks both ends. After the Arabic-Indic digit three, U+0663, mZero is U+0660, and
        // U+0665 then gives 5 directly.
        if (static_cast<unsigned>(unit - mZero) <= 9u)
            return unit - mZero;
        if (unit < 128 || c.isSurrogate() || !c.isDigit())
            return -1;
        const int digit = c.digitValue();
        if (digit < 0 || digit > 9)
            return -1;
        mZero = static_cast<ushort>(unit - digit);
        return digit;
    }

private:
    ushort mZero = '0';
};

// The digits read, as ASCII: on the stack for any usual number, on the heap past that.
class DigitText {
public:
    void Push(char c) {
        if (mSize < sLocal) {
            mLocal[mSize++] = c;
            return;
        }
        // Happens once for a text, when the character after the last local one arrives: what was
        // gathered so far moves to the heap and the rest follows it there. mSize counts the
        // characters in both places, and Data chooses the place by it.
        if (mSize == sLocal)
            mLong.assign(mLocal, sLocal);
        mLong.push_back(c);
        ++mSize;
    }
    void Append(const char *begin, const char *end) {
        for (const char *p = begin; p < end; ++p)
            Push(*p);
    }
    void Clear() {
        mSize = 0;
        mLong.clear();
    }
    bool IsEmpty() const { return mSize == 0; }
    const char *Data() const { return mSize <= sLocal ? mLocal : mLong.data(); }
    std::size_t Size() const { return mSize; }
    // Terminated, for the C library.
    std::string ToString() const { return std::string(Data(), mSize); }

private:
    static constexpr std::size_t sLocal = 96;
    char mLocal[sLocal];
    std::size_t mSize = 0;
    std::string mLong;
};

// A text of ASCII digits with at most a leading minus, one point and an exponent ("e" or "E", an
// optional sign, digits), read as a whole by std::from_chars: the double the digit-by-digit reading
// gives too (both round the same decimal number correctly). std::from_chars takes exactly these
// texts whole, and besides them only "inf", "infinity" and "nan" forms, which start with a letter;
// any other text, and a number beyond the doubles, is left to the full reading.
class PlainNumber {
public:
    bool Read(const QString &text) {
        mLength = text.size();
        if (mLength == 0 || mLength > int(sizeof mText))
            return false;
        // Keeps a pointer to the characters and not a copy, and Describe reads through it later.
        // The text must therefore stay alive and unchanged while this object is in use.
        mChars = text.constData();
        if (ReadExact())
            return true;
        if (!Narrow(mChars))
            return false;
        const int lead = mText[0] == '-' ? 1 : 0;
        if (lead >= mLength || !((mText[lead] >= '0' && mText[lead] <= '9') || mText[lead] == '.'))
            return false;
        // std::from_chars stops where a number ends: for "1e" it reads 1 and stops at the "e".
        // Comparing the end pointer refuses such a text instead of accepting its beginning.
        const std::from_chars_result result = std::from_chars(mText, mText + mLength, mValue);
        return result.ec == std::errc() && result.ptr == mText + mLength;
    }
    double Value() const { return mValue; }
    // What the full reading reports of a text read whole (its units are then ASCII).
    void Describe(int &decimals, int &mantissaDigits, long &exponent, bool &hasExponent) const {
        // Walks the text a second time, trusting Read to have accepted it. "12.50e-3" reports two
        // decimals, four mantissa digits and the exponent -3; zeros count as typed.
        decimals = mantissaDigits = 0;
        exponent = 0;
        hasExponent = false;
        bool afterPoint = false;
        bool negativeExponent = false;
        for (int k = 0; k < mLength; ++k) {
            const ushort c = mChars[k].unicode();
            if (c >= '0' && c <= '9') {
                if (hasExponent) {
                    // The cap keeps a long run of exponent digits from overflowing. ReadPlain then
                    // limits what it reports to 308 either way.
                    exponent = std::min<long>(exponent * 10 + (c - '0'), 1000000000000000L);
                } else {
                    ++mantissaDigits;
                    decimals += afterPoint ? 1 : 0;
                }
            } else if (c == '.') {
                afterPoint = true;
            } else if (c == 'e' || c == 'E') {
                hasExponent = true;
            } else if (c == '-' && hasExponent) {
                negativeExponent = true;
            }
        }
        if (negativeExponent)
            exponent = -exponent;
    }

private:
    // Copies the mLength units to mText; false when one is not ASCII. Whole text in one test, no
    // branch a character: eight units at a time where the processor has the instructions, the last
    // eight overlapping the ones before rather than reading past the text.
    bool Narrow(const QChar *chars) {
#if defined(__SSE2__)
        if (mLength >= 8) {
            // The mask covers the bits above the seven of ASCII. Joining the units with "or" first
            // lets one test at the end answer for the whole text. For eleven characters the blocks
            // start at 0 and at 3; writing five of them twice does no harm.
            const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
            __m128i bits = _mm_setzero_si128();
            const auto narrow = [&](int k) {
                const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + k));
                bits = _mm_or_si128(bits, units);
                _mm_storel_epi64(reinterpret_cast<__m128i *>(mText + k), _mm_packus_epi16(units, units));
            };
            for (int k = 0; k + 8 <= mLength; k += 8)
                narrow(k);
            narrow(mLength - 8);
            return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(bits, high), _mm_setzero_si128())) == 0xFFFF;
        }
#endif
        unsigned bits = 0;
        for (int k = 0; k < mLength; ++k) {
            const unsigned unit = chars[k].unicode();
            bits |= unit;
            mText[k] = static_cast<char>(unit);
        }
        return bits < 128;
    }

#if defined(__SSE2__)
    // The value of the eight ASCII digits at chars, or -1 when any unit is not one: the units are
    // 16-bit lanes already, paired into two-digit and then four-digit numbers by multiply-adds.
    static int EightDigits(const QChar *chars) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars));
        const __m128i digits = _mm_sub_epi16(units, _mm_set1_epi16('0'));
        // Below '0' wraps to a large unit: any lane above 9 leaves something after subtracting 9.
        const __m128i over = _mm_subs_epu16(digits, _mm_set1_epi16(9));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) != 0xFFFF)
            return -1;
        // The factors are listed from the highest lane down, so the first character of each pair
        // gets the 10. "12345678" becomes 12, 34, 56, 78, then 1234 and 5678, and the last line
        // joins them as 1234 * 10000 + 5678.
        const __m128i pairs = _mm_madd_epi16(digits, _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10));
        const __m128i quads =
            _mm_madd_epi16(_mm_packs_epi32(pairs, pairs), _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
        return _mm_cvtsi128_si32(quads) * 10000 + _mm_cvtsi128_si32(_mm_srli_si128(quads, 4));
    }
#endif

    // Most texts, read straight from the units without std::from_chars: a text of the form above
    // whose significant digits (at most 19) make a whole number up to 2^53 and whose power of ten
    // lies within ±22 is that whole times an exact power, rounded once, which is the double
    // std::from_chars gives. False for every other text, which std::from_chars then reads.
    bool ReadExact() {
        const QChar *const c = mChars;
        const int n = mLength;
        const auto digitAt = [c](int i) { return static_cast<unsigned>(c[i].unicode()) - '0'; };
        const auto zeroAt = [c](int i) { return c[i] == QLatin1Char('0'); };
        // Reading the first character needs no test of the length, because Read has already
        // refused an empty text.
        const bool negative = c[0] == QLatin1Char('-');
        int i = negative ? 1 : 0;
        const int begin = i;
        // Leading zeros add nothing; every digit from the first other one on is significant.
        while (i < n && zeroAt(i))
            ++i;
        int from = i;
        std::uint64_t whole = 0;
        // digitAt is unsigned, so a character below '0' wraps to a large number and ends the loop
        // like one above '9'.
        for (unsigned d; i < n && (d = digitAt(i)) <= 9; ++i)
            whole = whole * 10 + d;
        int significant = i - from;
        int digits = i - begin;
        int decimals = 0;
        if (i < n && c[i] == QLatin1Char('.')) {
            const int point = ++i;
            // With nothing significant before the point, the zeros behind it are not significant
            // either. "0.00012" has two significant digits and five decimals, so it is 12 with the
            // power -5. They still count as decimals, because point was noted before they were
            // skipped.
            if (significant == 0) {
                while (i < n && zeroAt(i))
                    ++i;
            }
            from = i;
#if defined(__SSE2__)
            // Takes eight digits at a time while that many units remain. A -1 for a block with
            // something else in it leaves the digits before that to the loop below.
            for (int eight; i + 8 <= n && (eight = EightDigits(c + i)) >= 0; i += 8)
                whole = whole * 100000000 + static_cast<unsigned>(eight);
#endif
            for (unsigned d; i < n && (d = digitAt(i)) <= 9; ++i)
                whole = whole * 10 + d;
            significant += i - from;
            decimals = i - point;
            digits += decimals;
        }
        int power = 0;
        if (i < n && (c[i] == QLatin1Char('e') || c[i] == QLatin1Char('E'))) {
            ++i;
            // Signs come in any order: no branch on which.
            const ushort sign = i < n ? c[i].unicode() : 0;
            const bool negativePower = sign == '-';
            i += negativePower || sign == '+' ? 1 : 0;
            const int first = i;
            // Capped far beyond the exact powers; a text holds at most 64 digits.
            for (unsigned d; i < n && (d = digitAt(i)) <= 9; ++i)
                power = std::min(power * 10 + static_cast<int>(d), 100000);
            // An "e" with no digits after it does not make a whole number, so the text is refused
            // here, as std::from_chars would stop short of the "e".
            if (i == first)
                return false;
            power = negativePower ? -power : power;
        }
        // Past 19 digits the whole may have wrapped: those texts go to std::from_chars.
        if (i != n || digits == 0 || significant > 19)
            return false;
        double value = 0.0;
        // The point is made up for in the power: 12.5e3 is 125 times 10^(3 - 1). Zero needs no
        // scaling, so "0e500" is accepted as 0 although its power lies far outside the exact ones.
        if (whole != 0 && !ZDecimalDigits::ExactValue(whole, power - decimals, value))
            return false;
        // The sign bit set without a branch: signs come in any order.
        std::uint64_t bits = 0;
        // The sign goes straight into the top bit of the double, so "-0" becomes negative zero, as
        // it does with std::from_chars.
        std::memcpy(&bits, &value, sizeof bits);
        bits |= static_cast<std::uint64_t>(negative) << 63;
        std::memcpy(&mValue, &bits, sizeof bits);
        return true;
    }

    const QChar *mChars = nullptr;
    char mText[64];
    int mLength = 0;
    double mValue = 0.0;
};

// Whether the symbols are the usual ones of a plain ASCII number: "." "-" "+" "e".
bool IsUsual(const SingleCharacterSymbols &single) {
    // The plus and the exponent are compared in folded form, so a snapshot with "E" as its
    // exponent sign counts as usual too. PlainNumber takes the letter in either case.
    return single.usable && single.rawPoint == QLatin1Char('.') && single.rawMinus == QLatin1Char('-') &&
           single.plus == QLatin1Char('+') && single.exponent == QLatin1Char('e');
}

// Whether the published symbols, with "." as the decimal point, are the usual ones; kept per thread
// for the snapshot it was found of, so that a plain text need not take the snapshot at all.
bool UsualSymbolsWithPoint() {
    thread_local std::uint64_t seen = 0;
    thread_local bool usual = false;
    if (ZNumberSymbolsPublishedSerial() != seen) {
        const std::shared_ptr<const ZNumberSymbols> symbols = ZNumberSymbols::Current();
        usual = IsUsual(SingleCharactersOf(*symbols, QStringLiteral(".")));
        // Notes the serial of the snapshot that was examined and not the number read above. If
        // another snapshot was published in between, the kept answer and its serial still belong
        // together.
        seen = symbols->GetPublishedSerial();
    }
    return usual;
}

// A plain text (see PlainNumber) read as the full reading reads it, with all it reports; false
// for any other text, with nothing reported.
bool ReadPlain(const QString &text, double &value, int *decimals, int *exponent, bool *hasExponent,
               int *mantissaDigits, ScientificNotationExponentFormatMode::Enum *exponentForm) {
    PlainNumber plain;
    if (!plain.Read(text))
        return false;
    int decimalCount = 0, digitCount = 0;
    long power = 0;
    bool marked = false;
    // The description costs a second pass over the text, so it is made when at least one of the
    // details was asked for.
    if (decimals || exponent || hasExponent || mantissaDigits || exponentForm)
        plain.Describe(decimalCount, digitCount, power, marked);
    if (decimals)
        *decimals = decimalCount;
    if (exponent)
        *exponent = static_cast<int>(std::clamp<long>(power, -308, 308));
    if (hasExponent)
        *hasExponent = marked;
    // The digit count is reported for numbers with an exponent and is 0 otherwise: "1.25e3" gives
    // 3 and "1.25" gives 0. The full reading ends with the same rule, and the two have to agree.
    if (mantissaDigits)
        *mantissaDigits = marked ? digitCount : 0;
    if (exponentForm)
        *exponentForm = marked ? ScientificNotationExponentFormatMode::ScientificENotation
                               : ScientificNotationExponentFormatMode::ScientificNone;
    value = plain.Value();
    return true;
}

// What reading has found so far.
struct NumberReading {
    int decimalCount = 0;
    int mantissaCount = 0;
    long exponentValue = 0;
    bool negativeMantissa = false;
    bool negativeExponent = false;
    bool afterPoint = false;
    bool inExponent = false;
    // Set when an exponent has been announced, whether by its letter or by a multiplication sign
    // and 10. Together with exponentDigits it shows at the end whether the announced exponent ever
    // came.
    bool exponentMarker = false;
    bool exponentDigits = false;
    bool failed = false;
    bool empty = true;
    ScientificNotationExponentFormatMode::Enum form = ScientificNotationExponentFormatMode::ScientificNone;

    void AppendDigit(DigitText &mantissa, int digit) {
        if (inExponent) {
            // Capped far beyond any double, but not before the digits of the mantissa count:
            // "0.000…1e100005" with 100,000 zeros is 10,000. A text holds fewer than 2^31 digits.
            exponentValue = std::min<long>(exponentValue * 10 + digit, 1000000000000000L);
            exponentDigits = true;
        } else {
            // The mantissa is gathered as one run of digits without its point. decimalCount
            // remembers where the point was, and the conversion at the end subtracts it from the
            // exponent.
            mantissa.Push(static_cast<char>('0' + digit));
            ++mantissaCount;
            if (afterPoint)
                ++decimalCount;
        }
    }
    // The position relative to the digits does not matter: before an exponent, "12-" reads as -12
    // just like "-12", which suits languages that write the sign last. After an exponent mark the
    // minus belongs to the exponent.
    void Minus() {
        if (exponentMarker)
            negativeExponent = true;
        else
            negativeMantissa = true;
    }
    // False when a second exponent ends the number.
    bool ExponentSign(ScientificNotationExponentFormatMode::Enum sign) {
        form = sign;
        if (inExponent)
            return false;
        exponentMarker = true;
        inExponent = true;
        return true;
    }
};
} // namespace

double ZNumberFormatter::StringToNumber(const QString &text, bool *error, int *decimals, int *exponent,
                                        bool *hasExponent, int *mantissaDigits,
                                        ScientificNotationExponentFormatMode::Enum *exponentForm) {
    return StringToNumber(text, ZNumberSymbols::Current()->decimalPoint, error, decimals, exponent,
                          hasExponent, mantissaDigits, exponentForm);
}

double ZNumberFormatter::StringToNumber(const QString &text, const QString &decimalPoint, bool *error,
                                        int *decimals, int *exponent, bool *hasExponent, int *mantissaDigits,
                                        ScientificNotationExponentFormatMode::Enum *exponentForm) {
    // The usual case, a plain ASCII text with a point under the usual symbols, takes no snapshot.
    double value = 0.0;
    // The cheap tests come first. With another decimal point, "1.5" may not be taken as plain
    // ASCII, and the text goes to the full reading with the given point.
    if (decimalPoint.size() == 1 && decimalPoint.at(0) == QLatin1Char('.') && UsualSymbolsWithPoint() &&
        ReadPlain(text, value, decimals, exponent, hasExponent, mantissaDigits, exponentForm)) {
        if (error)
            *error = false;
        return value;
    }
    const std::shared_ptr<const ZNumberSymbols> symbols = ZNumberSymbols::Current();
    return StringToNumberWith(text, *symbols, decimalPoint, error, decimals, exponent, hasExponent, mantissaDigits,
                              exponentForm);
}

// Reads with the symbols it is given, their decimal point included, and does not consult the
// published ones.
double ZNumberFormatter::StringToNumber(const QString &text, const ZNumberSymbols &symbols, bool *error) {
    return StringToNumberWith(text, symbols, symbols.decimalPoint, error, nullptr, nullptr, nullptr, nullptr, nullptr);
}

double ZNumberFormatter::StringToNumberWith(const QString &text, const ZNumberSymbols &symbols,
                                            const QString &decimalPoint, bool *error, int *decimals, int *exponent,
                                            bool *hasExponent, int *mantissaDigits,
                                            ScientificNotationExponentFormatMode::Enum *exponentForm) {
    // Each of the pointers may be null. The defaults set here are what an empty text reports,
    // since its early return below fills in just the exponent and the mantissa digits.
    if (error)
        *error = false;
    if (exponentForm)
        *exponentForm = ScientificNotationExponentFormatMode::ScientificNone;
    if (hasExponent)
        *hasExponent = false;
    if (decimals)
        *decimals = 0;

    // ASCII digits as typed; converted once, correctly rounded.
    DigitText mantissa;
    NumberReading r;
    DigitReader digitOf;

    // Most texts: single-character symbols, read one character at a time, spaces skipped. At the
    // first character that needs the symbol search, reading starts again with it.
    const SingleCharacterSymbols single = SingleCharactersFor(symbols, decimalPoint);
    // Plain ASCII numbers under the usual symbols need no reading a character at a time.
    double plainValue = 0.0;
    if (IsUsual(single) && ReadPlain(text, plainValue, decimals, exponent, hasExponent, mantissaDigits, exponentForm))
        return plainValue;
    bool simple = single.usable;
    if (simple) {
        const QChar *const chars = text.constData();
        const int length = text.size();
        // The digit test comes first because it settles most characters. None of the symbols can
        // be a digit here; SingleCharactersOf has made sure of that.
        for (int i = 0; i < length; ++i) {
            const QChar c = chars[i];
            const int digit = digitOf(c);
            if (digit >= 0) {
                r.empty = false;
                r.AppendDigit(mantissa, digit);
                continue;
            }
            r.empty = false;
            // The symbols' own characters first: only other ones need folding.
            if (c == single.rawPoint) {
                r.afterPoint = true;
                continue;
            }
            if (c == single.rawMinus) {
                r.Minus();
                continue;
            }
            if (IsSpaceCharacter(c))
                continue;
            const QChar f = Folded(c);
            if (f == single.minus) {
                r.Minus();
            } else if (f == single.point) {
                r.afterPoint = true;
            } else if (f == single.exponent) {
                if (!r.ExponentSign(ScientificNotationExponentFormatMode::ScientificENotation)) {
                    // A second exponent ends the number; what follows is not read.
                    break;
                }
            } else if (f != single.plus) {
                // Multiplication signs, superscript signs, the exponentiation sign and stray
                // letters end up here. The symbol search then decides from the start of the text
                // whether they mean something.
                simple = false;
                break;
            }
        }
    }

    if (!simple) {
        mantissa.Clear();
        r = NumberReading();
        // Spaces are dropped; a text without any is taken as it is (shared, not copied).
        QString s;
        if (std::any_of(text.begin(), text.end(), IsSpaceCharacter)) {
            s.reserve(text.size());
            for (const QChar c : text) {
                if (!IsSpaceCharacter(c))
                    s += c;
            }
        } else {
            s = text;
        }
        r.empty = s.isEmpty();

        int pos = 0;
        QChar folded; // the character at pos, case-folded: a symbol whose first one differs cannot match
        // Matches a whole symbol at pos without regard to case. The folded first character turns
        // most symbols away before the costlier comparison, so folded has to be set for the
        // character at pos before this is called. An empty symbol matches nothing; otherwise it
        // would match everywhere and pos would not move.
        const auto startsWith = [&](const QString &symbol) {
            if (symbol.isEmpty())
                return false;
            const QChar first = symbol.at(0);
            if (!first.isSurrogate() && Folded(first) != folded)
                return false;
            return QStringRef(&s, pos, s.size() - pos).startsWith(symbol, Qt::CaseInsensitive);
        };
        // Typed numbers are mostly digits: they skip the symbol tests unless a symbol could begin
        // with one.
        bool symbolStartsWithDigit = false;
        for (const QString *symbol :
             {&symbols.positiveSign, &symbols.superscriptPlus, &symbols.negativeSign, &symbols.superscriptMinus,
              &decimalPoint, &symbols.multiplicationStarSign, &symbols.multiplicationXSign,
              &symbols.scientificExponentSign, &symbols.exponentionSign}) {
            symbolStartsWithDigit = symbolStartsWithDigit || (!symbol->isEmpty() && symbol->at(0).isDigit());
        }
        while (pos < s.size()) {
            const QChar current = s.at(pos);
            if (!symbolStartsWithDigit) {
                // No symbol starts with a digit, and digits have no case.
                const int digit = digitOf(current);
                if (digit >= 0) {
                    ++pos;
                    r.AppendDigit(mantissa, digit);
                    continue;
                }
            }
            folded = Folded(current);
            // The tests run in a fixed order, so if two symbols begin alike, the one tested first
            // is taken. Both plus signs are passed over without effect.
            if (startsWith(symbols.positiveSign)) {
                pos += symbols.positiveSign.size();
            } else if (startsWith(symbols.superscriptPlus)) {
                pos += symbols.superscriptPlus.size();
            } else if (startsWith(symbols.negativeSign) || startsWith(symbols.superscriptMinus)) {
                pos += startsWith(symbols.negativeSign) ? symbols.negativeSign.size() : symbols.superscriptMinus.size();
                r.Minus();
            } else if (startsWith(decimalPoint)) {
                pos += decimalPoint.size();
                r.afterPoint = true;
            } else if (startsWith(symbols.multiplicationStarSign) || startsWith(symbols.multiplicationXSign)) {
                const bool isX = startsWith(symbols.multiplicationXSign);
                const int signSize = isX ? symbols.multiplicationXSign.size() : symbols.multiplicationStarSign.size();
                r.form = isX ? ScientificNotationExponentFormatMode::ScientificX10ToThe
                             : ScientificNotationExponentFormatMode::ScientificStar10ToThe;
                // The sign must be followed by "10" and at least one more character.
                if (s.size() - pos < signSize + 3 || s.at(pos + signSize) != QLatin1Char('1') ||
                    s.at(pos + signSize + 1) != QLatin1Char('0')) {
                    r.failed = true;
                    break;
                }
                // With "x" and "^" as the signs, "1.5x10^3" moves on past the "x10" here, passes
                // over the "^" further down and then reads 3 as the exponent, which gives 1500.
                // The "10" must not reach AppendDigit, or it would count as digits of the number.
                r.exponentMarker = true;
                r.inExponent = true;
                pos += signSize + 2;
            } else if (startsWith(symbols.scientificExponentSign)) {
                if (!r.ExponentSign(ScientificNotationExponentFormatMode::ScientificENotation))
                    break; // a second exponent ends the number
                pos += symbols.scientificExponentSign.size();
            } else if (startsWith(symbols.exponentionSign)) {
                pos += symbols.exponentionSign.size();
            } else {
                // A decimal digit of any script.
                int digit = -1;
                int width = 1;
                // Digits beyond U+FFFF take two units, hence the separate width. DigitReader turns
                // surrogates away, so such digits are read here even when the quick test above was
                // tried.
                if (current.isHighSurrogate() && pos + 1 < s.size() && s.at(pos + 1).isLowSurrogate()) {
                    digit = QChar::digitValue(QChar::surrogateToUcs4(current, s.at(pos + 1)));
                    width = 2;
                } else {
                    digit = current.digitValue();
                }
                if (digit < 0 || digit > 9) {
                    r.failed = true;
                    break;
                }
                pos += width;
                r.AppendDigit(mantissa, digit);
            }
        }
    }
    if (r.empty) {
        if (mantissaDigits)
            *mantissaDigits = 0;
        if (exponent)
            *exponent = 0;
        return 0.0;
    }

    // An exponent that was announced but has no digits, as in "5e", is an error. The value is
    // still worked out from what was read, so callers have to look at error and not at the result.
    if (r.exponentMarker && !r.exponentDigits)
        r.failed = true;
    const long signedExponent = r.negativeExponent ? -r.exponentValue : r.exponentValue;
    // The cap applies to the exponent that is reported. The conversion below uses the full one,
    // because decimals can make up for it: "0.001e310" is 1e307, a number doubles can hold.
    const int cappedExponent = static_cast<int>(std::clamp<long>(signedExponent, -308, 308));

    double value = 0.0;
    if (!mantissa.IsEmpty()) {
        // One conversion of all the digits and the whole exponent: the double nearest to what
        // was typed, infinite or zero only when the number is beyond the doubles.
        char power[24];
        // The digits carry no point, so its place goes into the power: "12.5e3" was gathered as
        // 125 with one decimal and is converted as "125e2".
        const std::to_chars_result written =
            std::to_chars(power, power + sizeof power, signedExponent - r.decimalCount);
        mantissa.Push('e');
        mantissa.Append(power, written.ptr);
        // std::from_chars leaves value alone when a number is out of range, so strtod supplies the
        // infinity or the zero. The text holds no decimal point, so the C locale has no influence
        // on the result.
        if (std::from_chars(mantissa.Data(), mantissa.Data() + mantissa.Size(), value).ec != std::errc())
            value = std::strtod(mantissa.ToString().c_str(), nullptr); // beyond the doubles: infinity or zero
    }
    if (r.negativeMantissa)
        value = -value;

    if (error)
        *error = r.failed;
    if (decimals)
        *decimals = r.decimalCount;
    if (exponent)
        *exponent = cappedExponent;
    if (hasExponent)
        *hasExponent = r.exponentMarker;
    if (mantissaDigits)
        *mantissaDigits = r.exponentMarker ? r.mantissaCount : 0;
    if (exponentForm)
        *exponentForm = r.form;
    return value;
}

// ---------------------------------------------------------------------------------------------
// Integers and doubles in the language's conventions

QString ZNumberFormatter::IntegerToString(int value, bool signFirst, bool showPlus) {
    // Native here means that the language uses digits of its own. The sign may then stand after
    // the number, which changes both branches below.
    const bool native = UsesNativeDigits();
    const std::shared_ptr<const ZNumberSymbols> symbols = ZNumberSymbols::Current();
    // Widened first, since the magnitude of the smallest int does not fit an int.
    const QString digits = QString::number(std::abs(static_cast<long long>(value)));
    QString text;
    if (value == 0) {
        text = QStringLiteral("0");
    } else if (value > 0) {
        text = digits;
        // With native digits the plus follows the number, as the minus does by default; otherwise
        // it leads. Zero has no sign even when showPlus is set.
        if (showPlus)
            text = native ? text + symbols->positiveSign : symbols->positiveSign + text;
    } else if (native) {
        // signFirst matters for native digits alone; with European digits the minus leads in any
        // case.
        text = signFirst ? symbols->negativeSign + digits : digits + symbols->negativeSign;
    } else {
        text = symbols->negativeSign + digits;
        // In a right-to-left layout a minus before European digits could be drawn on their other
        // side. The mark in front fixes the direction of the text, so the minus stays at its left.
        if (Locale().GetApplicationUsesRightToLeftLayout() &&
            QStringHelper::StringContainsEnglishDigits(text))
            text = QString(QStringHelper::mLeftToRightMarker) + text;
    }
    if (native)
        SubstituteNativeDigitsInPlace(text);
    return text;
}

QString ZNumberFormatter::DoubleToString(double value, bool trimZeros, int decimals, bool signFirst,
                                         bool allowAutoTransition) {
    // Each call builds a formatter of its own, so the settings changed below touch no other text.
    ZNumberFormatter formatter(value, NumericOutputFormatMode::FixedDecimals, decimals);
    formatter.SetAllowAutoTransitionToScientificNotation(allowAutoTransition);
    const bool native = UsesNativeDigits();
    // Zero is a bare digit whatever decimals and trimZeros say, so no decimals appear behind it.
    if (value == 0.0) {
        QString zero = QStringLiteral("0");
        if (native)
            SubstituteNativeDigitsInPlace(zero);
        return zero;
    }
    // With native digits the formatter is set to write the sign after the number. For a sign in
    // front, the magnitude is formatted instead and the sign is added at the very end, which
    // avoids writing it twice.
    const bool signInFront = value < 0.0 && signFirst && native;
    if (native)
        formatter.mNegativeNumberFormat = 3;
    QString text = formatter.GetTextualRepresentation(signInFront ? -value : value);

    const std::shared_ptr<const ZNumberSymbols> symbols = ZNumberSymbols::Current();
    // The search starts at index 1, so a point counts just when something stands before it.
    // Without a point there is nothing to trim, and the zeros of 100 are kept.
    if (trimZeros && text.indexOf(symbols->decimalPoint, 1) > 0) {
        QString trailingSign;
        // A sign after the number would hide the zeros from the trimming below. It is taken off
        // here and put back once they are gone.
        if (native && !symbols->negativeSign.isEmpty() && text.endsWith(symbols->negativeSign)) {
            trailingSign = symbols->negativeSign;
            text.chop(trailingSign.size());
        }
        const int point = text.indexOf(symbols->decimalPoint, 1);
        const QString numerals = Locale().GetApplicationNonEuropeanNumerals();
        const QChar zero = native && !numerals.isEmpty() ? numerals.at(0) : QChar('0');
        // Only a plain decimal fraction is trimmed, never the digits of an exponent.
        bool plainFraction = true;
        // Stops at the first character that is not a digit. In 1.50 followed by a power of ten or
        // a range mark, the last zeros may belong to something else, so the text is left as it is.
        for (int i = point + symbols->decimalPoint.size(); i < text.size() && plainFraction; ++i)
            plainFraction = text.at(i).isDigit();
        if (plainFraction) {
            // The zeros go first and then a point left bare: 2.50 becomes 2.5, and 2.00 becomes 2.
            // Stopping at the point keeps the zeros of 100.00, which becomes 100.
            while (text.endsWith(zero))
                text.chop(1);
            if (text.endsWith(symbols->decimalPoint))
                text.chop(symbols->decimalPoint.size());
        }
        text += trailingSign;
    } else if (native) {
        SubstituteNativeDigitsInPlace(text);
    }

    // With native digits this adds the sign that was held back above. Otherwise the formatter has
    // already written the minus, and a right-to-left layout just needs the direction mark before
    // it.
    if (value < 0.0 && signFirst) {
        if (native)
            text = symbols->negativeSign + text;
        else if (Locale().GetApplicationUsesRightToLeftLayout() &&
                 QStringHelper::StringContainsEnglishDigits(text))
            text = QString(QStringHelper::mLeftToRightMarker) + text;
    }
    return text;
}
