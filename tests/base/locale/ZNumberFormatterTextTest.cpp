/*
 * Checks the texts a number formatter writes against literal expectations, against the C library's
 * printf conversion, and against a second formatter set up to lay numbers out in full. The
 * fixtures set the application language and the shared number texts before a test body runs, and
 * small helpers build a fresh formatter, adjust it and return one text. Signs, power-of-ten
 * formats, the time zone and the current symbols are static, so a value assigned in one place
 * reaches formatters made elsewhere. That is why some tests put such state back themselves. Random
 * comparisons use fixed seeds and count what they compared.
 */
#include "base/locale/ZNumberFormatter.h"

#include "base/locale/NumberTestSupport.h"
#include "base/locale/ZDateTime.h"
#include "base/strings/QStringHelper.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QTimeZone>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace {

constexpr double sInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so the checks look at the text or the flags made from it,
// not at the value.
constexpr double sNan = std::numeric_limits<double>::quiet_NaN();

// English language, English texts.
class ZNumberFormatterText : public testing::Test {
protected:
    // Members are built in declaration order and destroyed in reverse, so the language is in place
    // before mTexts is constructed and outlasts it. GoogleTest makes a new fixture object for each
    // test, so both are set up afresh every time.
    ScopedApplicationLanguage mLanguage{QStringLiteral("enu"), QLocale::c()};
    EnglishNumberTexts mTexts;
};

// The local formatter is not const, which selects the non-const GetTextualRepresentation. The
// choice matters: for 56789012 this one writes 5.68x10⁷, while a const formatter under the same
// language writes 5.68E+7. A new object per call also means no setting or cached text carries over
// from an earlier row.
QString Text(double value) {
    ZNumberFormatter formatter;
    return formatter.GetTextualRepresentation(value);
}

// What digits counts depends on the mode. With 3 digits, 56789 becomes 56800 in significant
// figures and 5.68x10⁴ in scientific notation, three figures each, but 56.789x10³ in engineering
// notation, which keeps three decimals. The 0.0 given to the constructor is the stored value; the
// text is made from the value passed to the call.
QString Text(NumericOutputFormatMode::Enum mode, int digits, double value) {
    ZNumberFormatter formatter(0.0, mode, digits);
    return formatter.GetTextualRepresentation(value);
}

// The text of value under a formatter that setup has adjusted.
QString TextWith(const std::function<void(ZNumberFormatter &)> &setup, double value) {
    ZNumberFormatter formatter;
    // The adjustments must come before the text is requested, since the formatter is gone when the
    // function returns.
    setup(formatter);
    return formatter.GetTextualRepresentation(value);
}

// The digit count stays at its default, so the mantissa shows two decimals: 12345 gives 1.23 in
// every exponent form, and only the part behind it differs. The superscript flag is passed for E
// notation too, because the helper sets all three settings each time.
QString Scientific(ScientificNotationExponentFormatMode::Enum form, bool superscript, double value) {
    return TextWith(
        [&](ZNumberFormatter &f) {
            f.SetNumericOutputFormatMode(NumericOutputFormatMode::ScientificNotation);
            f.SetScientificNotationExponentFormatMode(form);
            f.SetSuperscriptExponent(superscript);
        },
        value);
}

// The unit of value follows the mode: seconds for DateTime, milliseconds for DateTimeMilliseconds.
// So 3725 in the first and 3725999 in the second both read 01:02, as 3725 s is 1 h 2 min 5 s and
// the seconds are not shown.
QString Elapsed(NumericOutputFormatMode::Enum mode, double value) {
    return TextWith(
        [&](ZNumberFormatter &f) {
            f.SetNumericOutputFormatMode(mode);
            f.SetShowAsElapsedTime(true);
        },
        value);
}

// The range is what selects the letters N and S; the mode alone does not. Degrees are split into
// whole degrees and decimal minutes: 12.7 gives 12 degrees and 0.7 * 60 = 42.00 minutes.
QString Latitude(double value) {
    return TextWith(
        [](ZNumberFormatter &f) {
            f.SetNumericOutputFormatMode(NumericOutputFormatMode::LatitudeLongitude);
            f.SetAllowedRanges(-90.0, 90.0);
        },
        value);
}

// The value 5.0 lies above the upper limit 4.0, so the display choice decides the text: 1 gives
// stars, 2 the value followed by a mark, 3 the limit that was passed. Only the upper side of the
// range is exercised here.
QString OutOfRange(int display) {
    return TextWith(
        [&](ZNumberFormatter &f) {
            f.SetAllowedRanges(0.0, 4.0);
            f.SetCheckAllowedRange(true);
            f.SetOutOfRangeDisplay(display);
        },
        5.0);
}

// Every worked example of the formatter and of the plain number texts, as the user reads them.
TEST_F(ZNumberFormatterText, WorkedExamples) {
    using M = NumericOutputFormatMode::Enum;
    using E = ScientificNotationExponentFormatMode::Enum;
    const M figures = NumericOutputFormatMode::SignificantFigures;
    const M engineering = NumericOutputFormatMode::EngineeringNotation;
    const M scientific = NumericOutputFormatMode::ScientificNotation;
    const M dateTime = NumericOutputFormatMode::DateTime;
    const M milliseconds = NumericOutputFormatMode::DateTimeMilliseconds;
    const E eNotation = ScientificNotationExponentFormatMode::ScientificENotation;
    const E star = ScientificNotationExponentFormatMode::ScientificStar10ToThe;
    const E x10 = ScientificNotationExponentFormatMode::ScientificX10ToThe;
    // The const objects select the const overload, which writes the exponent as E+4 in this
    // language although the default exponent form of a non-const formatter is x10 with a
    // superscript.
    const ZNumberFormatter constFormatter(0.0, scientific, 3);
    const ZNumberFormatter constFixed;

    // The text is held as a callable rather than a finished string, so it is produced inside the
    // loop, after the trace naming the row is in place.
    struct Case {
        const char *what;
        std::function<QString()> text;
        // The u8 literals convert to const char * only where u8 strings are arrays of char. From
        // C++20 on they are char8_t by default, and these tables would no longer compile as they
        // stand.
        const char *expected;
    };
    // The thresholds are compared with the exponent before rounding: 9999999.996 has exponent 6
    // and stays fixed although it rounds to 10000000.00, while 56789012 has exponent 7 and turns
    // scientific. At the low end 0.0005, exponent -4, turns scientific, but -0.004, exponent -3,
    // stays fixed. The sign is decided after rounding: -0.004 shows as 0.00 without a minus,
    // -0.006 as -0.01. A carry in engineering notation moves to the next group of three: 999.9996
    // becomes 1.000x10³, not 1000.000.
    const Case cases[] = {
        // Default formatter: two fixed decimals, x10 superscript exponent, thresholds -4 and 7.
        {"default 9876.5432", [] { return Text(9876.5432); }, "9876.54"},
        {"default 3.2e7", [] { return Text(3.2e7); }, u8"3.20x10⁷"},
        {"default 0", [] { return Text(0.0); }, "0.00"},
        {"default -0.004", [] { return Text(-0.004); }, "0.00"},
        {"default -0.006", [] { return Text(-0.006); }, "-0.01"},
        {"default 0.0005", [] { return Text(0.0005); }, u8"5.00x10⁻⁴"},
        {"default 56789012", [] { return Text(56789012.0); }, u8"5.68x10⁷"},
        {"default 9999999.996", [] { return Text(9999999.996); }, "10000000.00"},
        {"not a number", [] { return Text(sNan); }, "NAN"},
        {"infinity", [] { return Text(sInf); }, u8"∞"},
        {"negative infinity", [] { return Text(-sInf); }, u8"-∞"},
        {"1.5e308 counts as infinite", [] { return Text(1.5e308); }, u8"∞"},
        {"1e-310 shows as zero", [] { return Text(1e-310); }, "0.00"},
        // Significant figures.
        {"figures 0.056789", [&] { return Text(figures, 3, 0.056789); }, "0.0568"},
        {"figures 56789", [&] { return Text(figures, 3, 56789.0); }, "56800"},
        {"figures 1.5", [&] { return Text(figures, 3, 1.5); }, "1.50"},
        {"figures 99.96", [&] { return Text(figures, 3, 99.96); }, "100"},
        {"figures 999.6", [&] { return Text(figures, 3, 999.6); }, "1000"},
        {"figures 5678901", [&] { return Text(figures, 3, 5678901.0); }, "5680000"},
        {"figures 56789012", [&] { return Text(figures, 3, 56789012.0); }, u8"5.68x10⁷"},
        // Engineering notation.
        {"engineering 56789", [&] { return Text(engineering, 3, 56789.0); }, u8"56.789x10³"},
        {"engineering 0.05", [&] { return Text(engineering, 3, 0.05); }, u8"50.000x10⁻³"},
        {"engineering 0.5", [&] { return Text(engineering, 3, 0.5); }, u8"500.000x10⁻³"},
        {"engineering 500", [&] { return Text(engineering, 3, 500.0); }, "500.000"},
        {"engineering 999.9996", [&] { return Text(engineering, 3, 999.9996); }, u8"1.000x10³"},
        {"engineering 0", [&] { return Text(engineering, 3, 0.0); }, "0.000"},
        {"engineering -56789", [&] { return Text(engineering, 3, -56789.0); }, u8"-56.789x10³"},
        {"engineering never transits", [&] { return Text(engineering, 3, 5.6789e10); }, u8"56.789x10⁹"},
        // Scientific notation and the exponent forms.
        {"scientific 56789", [&] { return Text(scientific, 3, 56789.0); }, u8"5.68x10⁴"},
        {"scientific 1", [&] { return Text(scientific, 3, 1.0); }, u8"1.00x10⁰"},
        {"const form 56789", [&] { return constFormatter.GetTextualRepresentation(56789.0); }, "5.68E+4"},
        {"const form 0.000567", [&] { return constFormatter.GetTextualRepresentation(0.000567); }, "5.67E-4"},
        {"const form transition", [&] { return constFixed.GetTextualRepresentation(56789012.0); }, "5.68E+7"},
        {"E notation", [&] { return Scientific(eNotation, false, 12345.0); }, "1.23E+4"},
        {"E notation, negative exponent", [&] { return Scientific(eNotation, false, 0.000123); }, "1.23E-4"},
        {"E notation, exponent 0", [&] { return Scientific(eNotation, false, 5.678); }, "5.68E0"},
        {"star superscript", [&] { return Scientific(star, true, 12345.0); }, u8"1.23*10⁴"},
        {"star plain", [&] { return Scientific(star, false, 12345.0); }, "1.23*10^4"},
        {"x10 plain", [&] { return Scientific(x10, false, 12345.0); }, "1.23x10^4"},
        {"x10 plain, negative exponent", [&] { return Scientific(x10, false, 0.000123); }, "1.23x10^-4"},
        {"no exponent written",
         [&] { return Scientific(ScientificNotationExponentFormatMode::ScientificNone, true, 12345.0); },
         "1.23"},
        // Negative number formats.
        {"negative format 0",
         [] { return TextWith([](ZNumberFormatter &f) { f.mNegativeNumberFormat = 0; }, -1.5); }, "(1.50)"},
        {"negative format 2",
         [] { return TextWith([](ZNumberFormatter &f) { f.mNegativeNumberFormat = 2; }, -1.5); }, "- 1.50"},
        {"negative format 3",
         [] { return TextWith([](ZNumberFormatter &f) { f.mNegativeNumberFormat = 3; }, -1.5); }, "1.50-"},
        {"negative format 4",
         [] { return TextWith([](ZNumberFormatter &f) { f.mNegativeNumberFormat = 4; }, -1.5); }, "1.50 -"},
        // Zero band.
        {"zero band, fixed",
         [] {
             // Without the band, 0.0004 has exponent -4 and would turn to scientific notation.
             // Inside a band of 0.001 either side of zero it is written as a plain zero with the
             // usual two decimals.
             return TextWith(
                 [](ZNumberFormatter &f) {
                     f.SetAllowZeroThresholdDetection(true);
                     f.SetSymmetricalZeroLevelThresholds(0.001, true);
                 },
                 0.0004);
         },
         "0.00"},
        {"zero band, scientific",
         [] {
             // The band overrides the scientific mode as well: -0.0004 loses its sign and its
             // exponent and reads 0.00.
             return TextWith(
                 [](ZNumberFormatter &f) {
                     f.SetNumericOutputFormatMode(NumericOutputFormatMode::ScientificNotation);
                     f.SetAllowZeroThresholdDetection(true);
                     f.SetSymmetricalZeroLevelThresholds(0.001, true);
                 },
                 -0.0004);
         },
         "0.00"},
        // Out of range.
        {"out of range, stars", [] { return OutOfRange(1); }, "***"},
        {"out of range, mark", [] { return OutOfRange(2); }, "5.00 >"},
        {"out of range, bound", [] { return OutOfRange(3); }, "4.00"},
        // Accuracy.
        {"accuracy",
         [] {
             // The accuracy has its own rounding, apart from the decimals of the value: 0.0123 is
             // cut to two significant figures, 0.012, while 1.5 keeps two decimals.
             return TextWith(
                 [](ZNumberFormatter &f) {
                     f.SetAccuracy(0.0123);
                     f.mShowAccuracy = true;
                 },
                 1.5);
         },
         u8"1.50 ± 0.012"},
        // Elapsed times.
        {"elapsed 3725 s", [&] { return Elapsed(dateTime, 3725.0); }, "01:02"},
        {"elapsed -90061 s", [&] { return Elapsed(dateTime, -90061.0); }, "-1d 01:01"},
        {"elapsed 59.6 s", [&] { return Elapsed(dateTime, 59.6); }, "00:01"},
        {"elapsed 2 d 3 h", [&] { return Elapsed(dateTime, 2 * 86400.0 + 3 * 3600.0); }, "2d 03:00"},
        {"elapsed 3725999 ms", [&] { return Elapsed(milliseconds, 3725999.0); }, "01:02"},
        // Past the calendar's reach there is no text, as for date-times; near the largest doubles too.
        {"elapsed 1.79e308 s",
         [&] {
             // The value is finite but close to the largest double, about 1.797e308, so a further
             // multiplication, for instance by 1000, would overflow to infinity. The conversion is
             // called directly because the usual text call already treats magnitudes such as
             // 1.5e308 as infinite.
             ZNumberFormatter f(0.0, dateTime, 2);
             return f.ConvertToDateTimeDelta(1.79e308);
         },
         ""},
        {"elapsed -1.79e308 ms",
         [&] {
             // The same limit on the negative side and in milliseconds, so that both units and
             // both signs must end in an empty text.
             ZNumberFormatter f(0.0, milliseconds, 2);
             return f.ConvertToDateTimeDelta(-1.79e308);
         },
         ""},
        {"elapsed 9.3e15 s", [&] { return Elapsed(dateTime, 9.3e15); }, ""},
        // Latitude.
        {"latitude 45.5", [] { return Latitude(45.5); }, u8"N 45°30.00"},
        {"latitude -12.25", [] { return Latitude(-12.25); }, u8"S 12°15.00"},
        {"latitude 12.7", [] { return Latitude(12.7); }, u8"N 12°42.00"},
        // Plain ASCII texts.
        {"plain 0.5", [&] { return constFixed.NumberToString(0.5, 2, false); }, "0.50"},
        {"plain 5678900000", [&] { return constFixed.NumberToString(5678900000.0, 2, false); }, "5.6789e9"},
        {"plain -0.001", [&] { return constFixed.NumberToString(-0.001, 2, false); }, "0.00"},
        {"plain 0.000056789", [&] { return constFixed.NumberToString(0.000056789, 2, true); }, "5.6789e-5"},
        {"plain negative infinity", [&] { return constFixed.NumberToString(-sInf, 2, true); }, u8"-∞"},
        // Integers and doubles in the language's conventions.
        {"integer -5", [] { return ZNumberFormatter::IntegerToString(-5, false, false); }, "-5"},
        {"integer +7", [] { return ZNumberFormatter::IntegerToString(7, false, true); }, "+7"},
        {"double 2.5 trimmed", [] { return ZNumberFormatter::DoubleToString(2.5, true, 3, false, false); },
         "2.5"},
        {"double 2.0 trimmed", [] { return ZNumberFormatter::DoubleToString(2.0, true, 2, false, false); },
         "2"},
        {"double 2.5 kept", [] { return ZNumberFormatter::DoubleToString(2.5, false, 3, false, false); },
         "2.500"},
        {"double 0", [] { return ZNumberFormatter::DoubleToString(0.0, false, 3, false, false); }, "0"},
        {"double transition",
         [] { return ZNumberFormatter::DoubleToString(56789012.0, false, 2, false, true); }, u8"5.68x10⁷"},
        {"double no transition",
         [] { return ZNumberFormatter::DoubleToString(56789012.0, false, 2, false, false); }, "56789012.00"},
    };
    for (const Case &c : cases) {
        // The trace adds the row's name to a failure. EXPECT_EQ rather than ASSERT_EQ lets the
        // remaining rows run after a mismatch.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.text(), QString::fromUtf8(c.expected));
    }
}

// Roundings that a sum of powers of ten or a binary expansion gets wrong: the digits are those
// of the number as written, rounded half away from zero.
TEST_F(ZNumberFormatterText, RoundsTheWrittenDigitsHalfAwayFromZero) {
    struct Case {
        double value;
        int decimals;
        // A null expected marks the row whose text is too long for the table and is built in the
        // loop instead.
        const char *expected;
    };
    // Most doubles cannot hold such decimals exactly: 2.675 is stored slightly below its written
    // value, so rounding the binary value gives 2.67, while the written digits give 2.68. 0.125 is
    // stored exactly, and printf would usually round that tie to the even 0.12 where 0.13 is
    // wanted. The rows with 15 decimals demand zeros after the written digits, not the digits of
    // the binary expansion.
    const Case cases[] = {
        {0.125, 2, "0.13"},
        {2.675, 2, "2.68"},
        {1.005, 2, "1.01"},
        {-2.5, 0, "-3"},
        {0.5, 0, "1"},
        {0.45, 1, "0.5"},
        {1e-5, 4, "0.0000"},
        {0.00005, 4, "0.0001"},
        {999.995, 2, "1000.00"},
        {0.1, 15, "0.100000000000000"},
        {123456.7, 15, "123456.700000000000000"},
        {1e300, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " with " << c.decimals);
        ZNumberFormatter formatter(0.0, NumericOutputFormatMode::FixedDecimals, c.decimals);
        // Under the default thresholds 0.00005 and 1e300 would be written in scientific notation,
        // and their fixed decimals would never be seen.
        formatter.SetAllowAutoTransitionToScientificNotation(false);
        const QString text = formatter.GetTextualRepresentation(c.value);
        // 1e300 is not exactly a power of ten in binary; its full expansion has other digits after
        // the first sixteen or so. The expected text is a 1 followed by exactly 300 zeros.
        if (c.expected)
            EXPECT_EQ(text, QString::fromLatin1(c.expected));
        else
            EXPECT_EQ(text, QStringLiteral("1") + QString(300, QLatin1Char('0'))); // no invented digits
    }
}

// Where the written digits hold no tie, fixed decimals agree with the C library's correctly
// rounded conversion, for values of every size and sign.
TEST_F(ZNumberFormatterText, FixedDecimalsAgreeWithPrintf) {
    // The seed fixes the engine's output on every platform, but the standard leaves the
    // distributions' algorithms open, so the values drawn may differ between standard libraries.
    std::mt19937_64 random(20240305);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    std::uniform_int_distribution<int> decimals(0, 15);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        // The magnitude stays below 1e13, which bounds the length of the printf texts made further
        // down.
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        // The number of integer digits is floor(log10) + 1, and together with places it may not
        // exceed 15. For 1234.5 that is 4, so 11 places are compared and 12 places are skipped.
        // Small values give zero or negative counts and so allow more places.
        const int places = decimals(random);
        char shortest[64];
        // Seventeen significant digits identify a double uniquely, so the failure message is
        // enough to reproduce the value. The text is not used in the comparison.
        std::snprintf(shortest, sizeof shortest, "%.17g", value);
        // Beyond 15 significant digits a double's binary expansion has digits the number never
        // had; the formatter writes zeros there.
        if (std::floor(std::log10(std::fabs(value))) + 1 + places > 15)
            continue;
        // Skip the values whose written digits end in a 5 just past the last place: there the
        // written number and its binary value may round apart, and the written one wins.
        char exact[512];
        // Printing one place more than is kept puts the deciding digit last. For 2.675 with 2
        // places this text is 2.675 and ends in 5, so the value is skipped: printf would round it
        // to 2.67 and the formatter to 2.68.
        std::snprintf(exact, sizeof exact, "%.*f", places + 1, std::fabs(value));
        const std::string tail(exact);
        if (tail.back() == '5')
            continue;
        ZNumberFormatter formatter(0.0, NumericOutputFormatMode::FixedDecimals, places);
        formatter.SetAllowAutoTransitionToScientificNotation(false);
        char expected[512];
        // This prints the value itself, with its sign, unlike the absolute value used to look at
        // the deciding digit.
        std::snprintf(expected, sizeof expected, "%.*f", places, value);
        // printf keeps the minus of a negative number that rounds to zero, for example -0.00 for
        // -0.004 with 2 places. The formatter drops it, so the sign is removed when no digit from
        // 1 to 9 is left.
        QString expectedText = QString::fromLatin1(expected);
        if (expectedText.startsWith(QLatin1Char('-')) && !expectedText.contains(QRegularExpression("[1-9]")))
            expectedText.remove(0, 1); // a number that shows as zero has no sign
        // ASSERT_EQ ends the test at the first mismatch, which keeps one fault from being reported
        // thousands of times.
        ASSERT_EQ(formatter.GetTextualRepresentation(value), expectedText) << shortest << " with " << places;
        ++compared;
    }
    // The skips above remove many of the 20000 draws. This lower limit makes the test fail if they
    // ever remove so many that little is compared; it is not an exact count because the draws may
    // vary by library.
    EXPECT_GT(compared, 8000);
}

TEST_F(ZNumberFormatterText, MinutesRoundingToSixtyCarryIntoTheDegree) {
    // 0.99999 degrees are 59.9994 minutes, which round to 60.00. The text must then show the next
    // degree with 00.00 minutes, never 12°60.00.
    EXPECT_EQ(Latitude(12.99999), QString::fromUtf8(u8"N 13°00.00"));
    EXPECT_EQ(Latitude(-0.16666), QString::fromUtf8(u8"S 0°10.00")); // 9.9996 minutes round to 10
    // Minutes are padded to two integer digits, so 6 minutes read 06.00; degrees are not padded.
    EXPECT_EQ(Latitude(0.1), QString::fromUtf8(u8"N 0°06.00"));
    // Longitudes take E and W; without a geographic range the signs stand in for the letters.
    EXPECT_EQ(TextWith(
                  [](ZNumberFormatter &f) {
                      // The range of 180 either side selects E and W where 90 selects N and S.
                      // -122.5 splits into 122 degrees and 30 minutes, and the letter W takes the
                      // place of the minus.
                      f.SetNumericOutputFormatMode(NumericOutputFormatMode::LatitudeLongitude);
                      f.SetAllowedRanges(-180.0, 180.0);
                  },
                  -122.5),
              QString::fromUtf8(u8"W 122°30.00"));
    EXPECT_EQ(TextWith(
                  [](ZNumberFormatter &f) {
                      f.SetNumericOutputFormatMode(NumericOutputFormatMode::LatitudeLongitude);
                  },
                  -1.5),
              QString::fromUtf8(u8"- 1°30.00"));
}

TEST_F(ZNumberFormatterText, PlainTextRoundsItsLastDecimal) {
    const ZNumberFormatter formatter;
    // Outside the fixed range the mantissa has four decimals whatever count is passed: 5.67896
    // rounds to 5.6790 although 2 is given. When rounding reaches 10 the exponent moves up, so
    // 9.99996e9 becomes 1.0000e10 and 9.99996e-5 becomes 1.0000e-4.
    EXPECT_EQ(formatter.NumberToString(5678960000.0, 2, false), QStringLiteral("5.6790e9"));
    EXPECT_EQ(formatter.NumberToString(9999960000.0, 2, false), QStringLiteral("1.0000e10"));
    EXPECT_EQ(formatter.NumberToString(0.0000999996, 2, true), QStringLiteral("1.0000e-4"));
    EXPECT_EQ(formatter.NumberToString(12345678.0, 2, true), QStringLiteral("1.2346e7"));
    // Exponent 6 is still below the upper threshold of 7, so this number stays fixed and uses the
    // 2 decimals passed in, unlike 12345678 in the line before.
    EXPECT_EQ(formatter.NumberToString(1234567.0, 2, false), QStringLiteral("1234567.00"));
    EXPECT_EQ(formatter.NumberToString(-9.995, 2, false), QStringLiteral("-10.00"));
    EXPECT_EQ(formatter.NumberToString(42.0, 0, false), QStringLiteral("42"));
    EXPECT_EQ(formatter.NumberToString(1e-310, 3, true), QStringLiteral("0.000"));
    // The count of decimals is capped at 50: asking for 80 yields the digit 1 and 49 zeros.
    EXPECT_EQ(formatter.NumberToString(0.1, 80, false),
              QStringLiteral("0.1") + QString(49, QLatin1Char('0')));
}

TEST_F(ZNumberFormatterText, CachedTextFollowsEveryChange) {
    ZNumberFormatter formatter;
    EXPECT_EQ(formatter.GetTextualRepresentation(1.2345), QStringLiteral("1.23"));
    // The repeated call may be answered from the cache and must give the same text as the first.
    EXPECT_EQ(formatter.GetTextualRepresentation(1.2345), QStringLiteral("1.23"));
    formatter.SetFixedPrecision(3);
    // The value is the same as before and only the precision changed, so a cache that looked at
    // the value alone would still answer 1.23.
    EXPECT_EQ(formatter.GetTextualRepresentation(1.2345), QStringLiteral("1.235"));
    // The cache cannot rely on setters to learn of a change, since public fields such as this one
    // can be assigned at any time.
    formatter.mNegativeNumberFormat = 0; // written directly, without a setter
    EXPECT_EQ(formatter.GetTextualRepresentation(-1.2345), QStringLiteral("(1.235)"));
    formatter.mShowAccuracy = true;
    formatter.mAccuracy = 0.5;
    // Again only settings differ from the previous call. The parentheses of negative format 0
    // enclose the number alone, and the accuracy follows outside them.
    EXPECT_EQ(formatter.GetTextualRepresentation(-1.2345), QString::fromUtf8(u8"(1.235) ± 0.50"));
    // A shared text assigned by the application shows in the next text.
    ZNumberFormatter::mNegativeSign = QStringLiteral("~");
    formatter.mShowAccuracy = false;
    // Format 1 writes the shared sign text directly before the number, which makes the new sign
    // visible; format 0 uses parentheses and would hide it.
    formatter.mNegativeNumberFormat = 1;
    EXPECT_EQ(formatter.GetTextualRepresentation(-2.0), QStringLiteral("~2.000"));
}

// A formatter that checks its allowed range writes its texts the general way; inside a range that
// every value keeps to, its texts are those of a plain formatter, which takes the short way where
// it can. Compared over random values of every size and sign, and values that round up a decade,
// in every number form, exponent form, digit count and zero setting, and with power-of-ten formats
// that put the number first, last or nowhere assigned.
TEST_F(ZNumberFormatterText, UsualTextsAreThoseOfTheGeneralLayout) {
    using M = NumericOutputFormatMode::Enum;
    using E = ScientificNotationExponentFormatMode::Enum;
    const M modes[] = {NumericOutputFormatMode::ScientificNotation, NumericOutputFormatMode::FixedDecimals,
                       NumericOutputFormatMode::SignificantFigures, NumericOutputFormatMode::EngineeringNotation};
    const E forms[] = {ScientificNotationExponentFormatMode::ScientificENotation,
                       ScientificNotationExponentFormatMode::ScientificStar10ToThe,
                       ScientificNotationExponentFormatMode::ScientificX10ToThe,
                       ScientificNotationExponentFormatMode::ScientificNone};
    // %1 takes the mantissa and %2 the exponent. The empty format stands for the state in which no
    // text has been assigned.
    const char *const formats[] = {"%1x10%2", "10%2 %1", ""};
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    std::uniform_int_distribution<int> digits(0, 15);
    int compared = 0;
    for (const char *format : formats) {
        // Both shared formats get the same text, so the star form and the x10 form are each run
        // through all three layouts.
        ZNumberFormatter::mScientificX10ToTheFormat = QString::fromUtf8(format);
        ZNumberFormatter::mScientificStar10ToTheFormat = QString::fromUtf8(format);
        for (int i = 0; i < 4000; ++i) {
            double value = mantissa(random) * std::pow(10.0, exponent(random));
            // Multiples of 7 get a mantissa of 9.9999999, which rounds up to 10 at fewer than
            // seven decimals, with the random sign kept and the exponent reduced to -10 to 10. Of
            // the other multiples of 11, odd ones become 0 and even ones -1e-9, which lies inside
            // the zero band when that is switched on. 77 is a multiple of both and takes the first
            // branch.
            if (i % 7 == 0)
                value = std::copysign(9.9999999, value) * std::pow(10.0, exponent(random) / 4); // carries
            else if (i % 11 == 0)
                value = i % 2 ? 0.0 : -1e-9;
            // Drawn once outside the lambda, because setup runs twice and both formatters must get
            // the same count.
            const int count = digits(random);
            const auto setup = [&](ZNumberFormatter &f) {
                // The index works as a counter with mixed digits: mode, exponent form,
                // superscript, transition and zero detection change at steps of 1, 4, 16, 32 and
                // 64. Each run of 128 indexes therefore covers all 4 * 4 * 2 * 2 * 2 combinations
                // once. For i = 77 that is fixed decimals, no exponent written, superscript on,
                // transition on and zero detection off.
                f.SetNumericOutputFormatMode(modes[i % 4]);
                f.SetScientificNotationExponentFormatMode(forms[i / 4 % 4]);
                f.SetSuperscriptExponent(i / 16 % 2 == 0);
                f.SetDisplayDigitsCount(count);
                f.SetAllowAutoTransitionToScientificNotation(i / 32 % 2 == 0);
                f.SetAllowZeroThresholdDetection(i / 64 % 2 == 0);
                f.SetSymmetricalZeroLevelThresholds(1e-6, true);
            };
            ZNumberFormatter usual;
            setup(usual);
            ZNumberFormatter general;
            setup(general);
            // This must remain the only difference between the two formatters, or a mismatch would
            // no longer point to the way the text is laid out.
            general.SetCheckAllowedRange(true);
            const QString text = usual.GetTextualRepresentation(value);
            // The texts are compared as UTF-8 std::string so that a failure prints them as text.
            ASSERT_EQ(text.toStdString(), general.GetTextualRepresentation(value).toStdString())
                << value << " in mode " << i % 4 << ", form " << i / 4 % 4 << ", format " << format;
            // The const form, as edit fields use it, with the language's own exponent form.
            ASSERT_EQ(static_cast<const ZNumberFormatter &>(usual).GetTextualRepresentation(value).toStdString(),
                      static_cast<const ZNumberFormatter &>(general).GetTextualRepresentation(value).toStdString())
                << value;
            ++compared;
        }
    }
    // ASSERT_EQ leaves the test at the first mismatch, so the full 3 * 4000 is reached only when
    // every comparison has run.
    EXPECT_EQ(compared, 12000);
}

TEST_F(ZNumberFormatterText, EmptyTextsBeforeTheApplicationAssignsThemWriteNothing) {
    ZNumberFormatter::mScientificX10ToTheFormat = QString();
    ZNumberFormatter::mNegativeSign = QString();
    ZNumberFormatter::mNotANumber = QString();
    // The shared sign is empty, so the minus is missing, and with an empty power-of-ten format the
    // number is followed directly by its superscript exponent. This differs from symbols left at
    // their built-in defaults, which do have a minus.
    EXPECT_EQ(Text(-56789012.0), QString::fromUtf8(u8"5.68⁷"));
    EXPECT_EQ(Text(sNan), QString());
}

TEST_F(ZNumberFormatterText, TokensOfAValue) {
    const ZNumberFormatter formatter;
    struct Case {
        double value;
        double mantissa;
        int exponent;
        bool negative, zeroBand, infinite, nan;
    };
    // The mantissa holds the magnitude and the sign goes to isNegative: -0.05 becomes 5.0 with
    // exponent -2. -1e-308 is small enough to count as zero and loses its sign even though the
    // band has no width. -1e308 is a finite double but is flagged infinite, and still reports
    // mantissa 1 and exponent 308, whereas a real infinity reports 0 for both.
    const Case cases[] = {
        {56789.0, 5.6789, 4, false, false, false, false}, {-0.05, 5.0, -2, true, false, false, false},
        {0.0, 0.0, 0, false, true, false, false},         {-1e-308, 0.0, 0, false, true, false, false},
        {-1e308, 1.0, 308, true, false, true, false},     {-sInf, 0.0, 0, true, false, true, false},
        {sNan, 0.0, 0, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const ZNumberFormatter::NumberTokens t = formatter.TokenizeValueToDisplay(-0.0, 0.0, c.value, true);
        // EXPECT_EQ compares doubles exactly, so a mantissa that is off in its last bit fails.
        EXPECT_EQ(t.mantissa, c.mantissa);
        EXPECT_EQ(t.exponent, c.exponent);
        EXPECT_EQ(t.isNegative, c.negative);
        EXPECT_EQ(t.isInZeroBand, c.zeroBand);
        EXPECT_EQ(t.isInfinite, c.infinite);
        EXPECT_EQ(t.isNotANumber, c.nan);
    }
    EXPECT_TRUE(formatter.TokenizeValueToDisplay(-0.01, 0.01, 0.005, true).isInZeroBand);
    EXPECT_EQ(formatter.ConvertToSuperscript(-120), QString::fromUtf8(u8"⁻¹²⁰"));
    QString text = QStringLiteral("10");
    // The exponent is appended to the text passed in, and the 10 already there is kept.
    formatter.ConstructExponentString(text, -45);
    EXPECT_EQ(text, QString::fromUtf8(u8"10⁻⁴⁵"));
}

// Convert lays a value out under the settings it is given, whatever the formatter's own.
TEST_F(ZNumberFormatterText, ConvertUsesTheGivenSettings) {
    // The stored value is what Convert uses when its last argument is false; the 0.0 passed in
    // those calls is then ignored.
    ZNumberFormatter formatter(-0.0004);
    const auto e = ScientificNotationExponentFormatMode::ScientificENotation;
    // The last argument is true, so 12345 is converted and the stored value plays no part. 1.2345
    // is a tie at three decimals and rounds away from zero to 1.235.
    EXPECT_EQ(formatter.Convert(NumericOutputFormatMode::ScientificNotation, false, e, 3, 2, 4, 3, false, 0.0,
                                0.0, true, -4, 7, 12345.0, true),
              QStringLiteral("1.235E+4"));
    EXPECT_EQ(formatter.Convert(NumericOutputFormatMode::FixedDecimals, true, e, 3, 3, 3, 3, true, -0.001,
                                0.001, true, -4, 7, 0.0, false),
              QStringLiteral("0.000")); // the stored value, in the given zero band
    // With the zero band off and the lower threshold at -5, the stored -0.0004 with exponent -4
    // stays in fixed decimals. A threshold of -4 would turn it scientific, as the formatter's own
    // settings do in the next call.
    EXPECT_EQ(formatter.Convert(NumericOutputFormatMode::FixedDecimals, true, e, 3, 4, 3, 3, false, 0.0, 0.0,
                                true, -5, 7, 0.0, false),
              QStringLiteral("-0.0004"));
    // Starts as a mode that the conversion below must not report, so the check afterwards proves
    // that the variable was written.
    NumericOutputFormatMode::Enum used = NumericOutputFormatMode::DateTime;
    QString unused1, unused2, unused3, unused4;
    EXPECT_EQ(formatter.Convert(unused1, unused2, unused3, unused4, used, 0.0, false),
              QStringLiteral("-4.00E-4"));
    EXPECT_EQ(used, NumericOutputFormatMode::ScientificNotation); // the transition applied
    EXPECT_TRUE(unused1.isEmpty() && unused4.isEmpty());
}

TEST_F(ZNumberFormatterText, DateTimeModeShowsTheCalendarDate) {
    // 2024-03-05 10:15:00 UTC; shown in the display zone.
    ZDateTime::sTimeZone = QTimeZone::utc();
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::DateTime);
    // The fraction of a second is dropped, not rounded: .9 still shows 10:15:00. Elapsed times
    // behave differently, as 59.6 s rounds up to a full minute there.
    EXPECT_EQ(formatter.GetTextualRepresentation(1709633700.9), QStringLiteral("03/05/2024 10:15:00 !am!"));
    formatter.SetDateTimeFormat(DateTimeFormat::DayOfWeekLocaleDate);
    EXPECT_EQ(formatter.GetTextualRepresentation(1709633700.0), QStringLiteral("!Tue! 03/05/2024"));
    formatter.SetDateTimeFormat(DateTimeFormat::MonthYear);
    EXPECT_EQ(formatter.GetTextualRepresentation(1709633700.0), QStringLiteral("!Mar! 2024"));
    formatter.SetDateTimeFormat(DateTimeFormat::DateTimeNone);
    EXPECT_EQ(formatter.GetTextualRepresentation(1709633700.0), QString());
    // Seconds beyond any calendar give no text rather than an overflow.
    formatter.SetDateTimeFormat(DateTimeFormat::Year);
    EXPECT_EQ(formatter.GetTextualRepresentation(1e300), QString());
    // The zone is static and would otherwise stay at UTC for tests that run later in the same
    // process. The checks above are all EXPECT_EQ, so a failure among them does not skip this
    // line.
    ZDateTime::sTimeZone = QTimeZone();
}

// An Arabic application language on an Arabic system writes Arabic-Indic digits and the Arabic
// decimal separator, with signs and exponents placed for right-to-left reading.
class ZNumberFormatterNativeDigits : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the expected Arabic texts
        // are never compared under a language setup that did not take effect.
        ASSERT_TRUE(mLanguage.IsValid());
        ASSERT_FALSE(ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesEuropeanNumerals());
        // SetUp runs after the members are constructed, so this replaces whatever format mTexts
        // assigned. With %2 before %1 the exponent comes first in the string, and the 10 is
        // written in Arabic-Indic digits within the format itself.
        ZNumberFormatter::mScientificX10ToTheFormat = QString::fromUtf8(u8"%2١٠x%1");
    }
    ScopedApplicationLanguage mLanguage{QStringLiteral("arx"), ArabicSystemLocale()};
    EnglishNumberTexts mTexts;
};

TEST_F(ZNumberFormatterNativeDigits, TextsUseTheLanguagesDigits) {
    struct Case {
        const char *what;
        std::function<QString()> text;
        const char *expected;
    };
    // The flag after the value in IntegerToString, and the one after the digit count in
    // DoubleToString, puts the sign first when true and last when false. Trimming drops trailing
    // zeros of the fraction only: 20.0 becomes the two digits of 20, not 2. The smallest int is
    // written as -2147483647 - 1 because 2147483648 does not fit in an int, and its digits must
    // come out right although its negation would overflow.
    const Case cases[] = {
        {"fixed", [] { return Text(-1.5); }, u8"-١٫٥٠"},
        {"x10 superscript, exponent first", [] { return Text(56789012.0); }, u8"⁷١٠x٥٫٦٨"},
        {"x10 plain, sign after the exponent",
         [] { return TextWith([](ZNumberFormatter &f) { f.SetSuperscriptExponent(false); }, 56789012.0); },
         u8"٧^١٠x٥٫٦٨"},
        {"const form writes x10 only",
         [] {
             // A const formatter writes the x10 form in this language, while under English it
             // writes E notation.
             const ZNumberFormatter formatter;
             return formatter.GetTextualRepresentation(56789012.0);
         },
         u8"⁷١٠x٥٫٦٨"},
        {"latitude",
         [] {
             return TextWith(
                 [](ZNumberFormatter &f) {
                     f.SetNumericOutputFormatMode(NumericOutputFormatMode::LatitudeLongitude);
                     f.SetAllowedRanges(-90.0, 90.0);
                 },
                 45.5);
         },
         u8"N ٤٥°٣٠٫٠٠"},
        {"integer, sign last", [] { return ZNumberFormatter::IntegerToString(-5, false, false); }, u8"٥-"},
        {"integer, sign first", [] { return ZNumberFormatter::IntegerToString(-5, true, false); }, u8"-٥"},
        {"integer, plus last", [] { return ZNumberFormatter::IntegerToString(7, false, true); }, u8"٧+"},
        {"integer zero", [] { return ZNumberFormatter::IntegerToString(0, false, false); }, u8"٠"},
        {"smallest integer", [] { return ZNumberFormatter::IntegerToString(-2147483647 - 1, true, false); },
         u8"-٢١٤٧٤٨٣٦٤٨"},
        {"double, sign last, trimmed",
         [] { return ZNumberFormatter::DoubleToString(-1.5, true, 2, false, false); }, u8"١٫٥-"},
        {"double, sign first, trimmed",
         [] { return ZNumberFormatter::DoubleToString(-1.5, true, 2, true, false); }, u8"-١٫٥"},
        {"double, whole number trimmed",
         [] { return ZNumberFormatter::DoubleToString(20.0, true, 2, false, false); }, u8"٢٠"},
        {"double, kept zeros", [] { return ZNumberFormatter::DoubleToString(2.5, false, 3, false, false); },
         u8"٢٫٥٠٠"},
        {"double zero", [] { return ZNumberFormatter::DoubleToString(0.0, true, 3, false, false); }, u8"٠"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.text(), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(ZNumberFormatter::GetDecimalPoint(), QString::fromUtf8(u8"٫"));
}

// A right-to-left language with European digits keeps its numbers left to right.
TEST_F(ZNumberFormatterText, RightToLeftLanguageMarksNegativeNumbersLeftToRight) {
    // This language overlays the fixture's English until the end of the test body, before the
    // fixture's own member is destroyed. The plain C locale as system locale keeps European
    // digits, where the fixture for native digits uses an Arabic one.
    ScopedApplicationLanguage arabic(QStringLiteral("arx"), QLocale::c());
    ASSERT_TRUE(ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesRightToLeftLayout());
    const QString mark(QStringHelper::mLeftToRightMarker);
    // The mark goes before a negative integer only; +5 in the next check has none.
    EXPECT_EQ(ZNumberFormatter::IntegerToString(-5, false, false), mark + QStringLiteral("-5"));
    EXPECT_EQ(ZNumberFormatter::IntegerToString(5, false, true), QStringLiteral("+5"));
    // For doubles the mark depends on the sign-first flag: with true the text starts with the
    // mark, with false the same digits come without it.
    EXPECT_EQ(ZNumberFormatter::DoubleToString(-2.5, false, 2, true, false), mark + QStringLiteral("-2.50"));
    EXPECT_EQ(ZNumberFormatter::DoubleToString(-2.5, false, 2, false, false), QStringLiteral("-2.50"));
}

// Before the application assigns its string table's signs (and in tools and tests without it),
// negative numbers still carry a minus: an axis from -4 to 10 must not read 4, 2, 0, 2, 4.
TEST(ZNumberFormatterDefaults, NegativeNumbersKeepTheirSignBeforeAnyAssignment) {
    // No fixture is used here, so nothing assigns the texts for this test. Holding the shared
    // pointer keeps the earlier symbols alive while the defaults are in force.
    const std::shared_ptr<const ZNumberSymbols> before = ZNumberSymbols::Current();
    // Replaces the whole set of symbols with a default-constructed one, since tests that ran
    // earlier may have changed them.
    ZNumberSymbols::Update([](ZNumberSymbols &symbols) { symbols = ZNumberSymbols(); });
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    formatter.SetFixedPrecision(0);
    // The texts are taken while the defaults are active and compared only after the earlier
    // symbols are back, so a failing check cannot leave the defaults behind.
    const QString minusFour = formatter.GetTextualRepresentation(-4.0);
    // One decimal is needed for the second value, because -0.5 without decimals would round away
    // from zero to -1.
    formatter.SetFixedPrecision(1);
    const QString minusHalf = formatter.GetTextualRepresentation(-0.5);
    const ZNumberSymbols restored = *before;
    ZNumberSymbols::Update([&restored](ZNumberSymbols &symbols) { symbols = restored; });
    EXPECT_EQ(minusFour, QStringLiteral("-4"));
    EXPECT_EQ(minusHalf, QStringLiteral("-0.5"));
}

} // namespace
