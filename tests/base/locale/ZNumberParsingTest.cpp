/*
 * Checks the reading of numbers from text against several references: tables of expected results,
 * the C library's strtod, Python's float() and the reader's own answer for the same text with a
 * decimal comma. Parse gathers a value and its reports into one Parsed, so two readings can be
 * compared field by field. The random tests use fixed seeds, so a failing text comes up again on
 * the next run. The fixture sets the English language and texts first, which the calls without a
 * decimal point argument depend on.
 */
#include "base/locale/ZNumberFormatter.h"

#include "base/PythonRunner.h"
#include "base/locale/NumberTestSupport.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

using Form = ScientificNotationExponentFormatMode::Enum;

class ZNumberParsing : public testing::Test {
protected:
    ScopedApplicationLanguage mLanguage{QStringLiteral("enu"), QLocale::c()};
    EnglishNumberTexts mTexts;
};

// The defaults differ from what reading a plain number reports (error true, decimals -1,
// hasExponent true), so an output the reader leaves unset shows up as a mismatch.
struct Parsed {
    double value = 0.0;
    bool error = true;
    int decimals = -1;
    int exponent = -1;
    bool hasExponent = true;
    int mantissaDigits = -1;
    Form form = ScientificNotationExponentFormatMode::ScientificStar10ToThe;
};

// Any finite double, every bit pattern alike.
double RandomFiniteDouble(std::mt19937_64 &random) {
    // Draws 64 random bits until they form a finite double; only an exponent field of all ones
    // (infinity or NaN), 1 pattern in 2048, is drawn again. Subnormals and both signs can come up
    // too.
    for (;;) {
        const uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value))
            return value;
    }
}

Parsed Parse(const QString &text, const QString &point = QStringLiteral(".")) {
    Parsed p;
    p.value = ZNumberFormatter::StringToNumber(text, point, &p.error, &p.decimals, &p.exponent,
                                               &p.hasExponent, &p.mantissaDigits, &p.form);
    return p;
}

TEST_F(ZNumberParsing, ReadsTypedNumbers) {
    const Form none = ScientificNotationExponentFormatMode::ScientificNone;
    const Form x10 = ScientificNotationExponentFormatMode::ScientificX10ToThe;
    const Form star = ScientificNotationExponentFormatMode::ScientificStar10ToThe;
    const Form e = ScientificNotationExponentFormatMode::ScientificENotation;
    struct Case {
        const char *text;
        const char *point;
        double value;
        bool error;
        // The exponent is the one reported, held to ±308 even where the value is worked out from
        // the typed one: 1e-320 reports -308 but still gives the subnormal 1e-320.
        int decimals, exponent;
        bool hasExponent;
        // Digits of the mantissa, counted only when an exponent was begun: 1.5*10^-3 gives 2,
        // plain 9876.5 gives 0.
        int mantissaDigits;
        Form form;
    };
    // An error does not throw the value away: 1,000 with a point stops at the comma and gives 1
    // with an error, 5E gives 5. Some odd texts are no error: a second point is skipped, so 1.2.3
    // is 1.23 with two decimals, a trailing minus negates, --7 is -7, and a second E ends the
    // number, so 1E5E3 is 100000. An x not followed by a full power of ten, as in 1.5x20, is an
    // error that keeps 1.5 and already reports the x10 form. Overflow gives infinity without an
    // error.
    const Case cases[] = {
        {"9 876,5", ",", 9876.5, false, 1, 0, false, 0, none},
        {"-1.5x10^3", ".", -1500.0, false, 1, 3, true, 2, x10},
        {"2e-3", ".", 0.002, false, 0, -3, true, 1, e},
        {"4X10^2", ".", 400.0, false, 0, 2, true, 1, x10},
        {"1.5*10^-3", ".", 0.0015, false, 1, -3, true, 2, star},
        {u8"5.68x10⁻⁴", ".", 0.000568, false, 2, -4, true, 3, x10},
        {"1.5x1", ".", 1.5, true, 1, 0, false, 0, x10},
        {"1.5x20", ".", 1.5, true, 1, 0, false, 0, x10},
        {"1.5x203", ".", 1.5, true, 1, 0, false, 0, x10},
        {"1E5E3", ".", 100000.0, false, 0, 5, true, 1, e},
        {"5E", ".", 5.0, true, 0, 0, true, 1, e},
        {"1,000", ".", 1.0, true, 0, 0, false, 0, none},
        {"1.2.3", ".", 1.23, false, 2, 0, false, 0, none},
        {"12-", ".", -12.0, false, 0, 0, false, 0, none},
        {"--7", ".", -7.0, false, 0, 0, false, 0, none},
        {"+3.25", ".", 3.25, false, 2, 0, false, 0, none},
        {"", ".", 0.0, false, 0, 0, false, 0, none},
        {"   ", ".", 0.0, false, 0, 0, false, 0, none},
        {"1e400", ".", std::numeric_limits<double>::infinity(), false, 0, 308, true, 1, e},
        {"1e-400", ".", 0.0, false, 0, -308, true, 1, e},
        {"1e-320", ".", 1e-320, false, 0, -308, true, 1, e},
        {"99e308", ".", std::numeric_limits<double>::infinity(), false, 0, 308, true, 2, e},
        {"abc", ".", 0.0, true, 0, 0, false, 0, none},
        {u8"١٢٫٥", u8"٫", 12.5, false, 1, 0, false, 0, none},
        {u8"١٢.٥", ".", 12.5, false, 1, 0, false, 0, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = Parse(QString::fromUtf8(c.text), QString::fromUtf8(c.point));
        // Exact equality, not a tolerance: 0.0015 has to be the nearest double, and infinity
        // equals infinity. It cannot tell -0.0 from 0.0; the tests that compare bytes do.
        EXPECT_EQ(p.value, c.value);
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(p.decimals, c.decimals);
        EXPECT_EQ(p.exponent, c.exponent);
        EXPECT_EQ(p.hasExponent, c.hasExponent);
        EXPECT_EQ(p.mantissaDigits, c.mantissaDigits);
        EXPECT_EQ(p.form, c.form);
    }
    // Every output is optional, and the short form reads with the locale's decimal point.
    EXPECT_EQ(ZNumberFormatter::StringToNumber(QStringLiteral("-2.5")), -2.5);
    EXPECT_EQ(ZNumberFormatter::StringToNumber(QStringLiteral("x"), QStringLiteral(".")), 0.0);
}

// One conversion of all typed digits: the same double as the C library's correctly rounded
// reading, where summing digit times 0.1^k drifts.
TEST_F(ZNumberParsing, ReadsTheNearestDouble) {
    // Hard cases for rounding: 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes
    // to the even 9007199254740992; 2.2250738585072011e-308 lies just under the smallest normal
    // double; 4.9406564584124654e-324 is the smallest subnormal; the text of 55 decimals is the
    // exact value of the double 0.1.
    const char *const texts[] = {
        "0.3",
        "0.1",
        "2.675",
        "123456.789",
        "9007199254740993",
        "1.7976931348623157e308",
        "2.2250738585072011e-308",
        "4.9406564584124654e-324",
        "0.1000000000000000055511151231257827021181583404541015625",
        "123456789012345678901234567890",
        "0.000000000000000000000000000001234567890123456789",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        bool error = true;
        const double value =
            ZNumberFormatter::StringToNumber(QString::fromLatin1(text), QStringLiteral("."), &error);
        EXPECT_FALSE(error);
        EXPECT_EQ(value, std::strtod(text, nullptr));
    }

    // Texts longer than any exponent cap: the digits count before the exponent is capped.
    const std::string zeros(100000, '0');
    // The first text is 10^-100001 times 10^100005, so 10000; an exponent cut to 308 beforehand
    // would leave 0. The second is 10^100000 times 10^-100002, so 0.01. The rest run out to 0 or
    // infinity.
    const std::string longTexts[] = {"0." + zeros + "1e100005", "1" + zeros + "e-100002", "0." + zeros + "1e-5",
                                     "1e99999999999999999999", "0." + zeros + "1e-99999999999999999999"};
    for (const std::string &text : longTexts) {
        SCOPED_TRACE(text.substr(0, 8) + "…" + text.substr(text.size() - 12));
        const double value = ZNumberFormatter::StringToNumber(QString::fromStdString(text), QStringLiteral("."));
        const double wanted = std::strtod(text.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&value, &wanted, sizeof value), 0) << value << " " << wanted;
    }

    // Any double written with 17 significant digits reads back to itself.
    std::mt19937_64 random(7);
    int checked = 0;
    while (checked < 20000) {
        const double value = RandomFiniteDouble(random);
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value);
        const double read = ZNumberFormatter::StringToNumber(QString::fromLatin1(text), QStringLiteral("."));
        ASSERT_EQ(std::memcmp(&read, &value, sizeof value), 0) << text;
        ++checked;
    }
}

// What the formatter writes, the parser reads back within the written precision.
TEST_F(ZNumberParsing, ReadsWhatTheFormatterWrites) {
    ZNumberFormatter scientific(0.0, NumericOutputFormatMode::ScientificNotation, 6);
    ZNumberFormatter plain(0.0, NumericOutputFormatMode::ScientificNotation, 6);
    plain.SetSuperscriptExponent(false);
    for (const double value : {-1.5e-12, 6.02214076e23, -273.15, 0.000123456, 42.0}) {
        SCOPED_TRACE(value);
        for (ZNumberFormatter *f : {&scientific, &plain}) {
            const QString text = f->GetTextualRepresentation(value);
            bool error = true;
            const double read = ZNumberFormatter::StringToNumber(text, &error);
            EXPECT_FALSE(error) << text.toStdString();
            // Rounding to six significant digits moves a value by at most 5e-6 of itself, half of
            // what is allowed: 6.02214076e23 read as 6.02214e23 is off by about 1.3e-7.
            EXPECT_NEAR(read, value, std::fabs(value) * 1e-5) << text.toStdString();
        }
    }
}

TEST_F(ZNumberParsing, NativeDigitChecksOfCalculatorText) {
    EXPECT_FALSE(ZNumberFormatter::ContainsNonNativeDigits(nullptr));
    EXPECT_FALSE(ZNumberFormatter::ContainsNonNativeDigits("12.50"));
    // With the C locale the point is ".", so the comma counts as not native just as a foreign
    // digit does.
    EXPECT_TRUE(ZNumberFormatter::ContainsNonNativeDigits("12,50"));
    EXPECT_TRUE(ZNumberFormatter::ContainsNonNativeDigits(u8"١٢"));

    // A pointer that is not null, so the checks below prove that the call itself wrote null. It is
    // never read through or freed.
    char *out = reinterpret_cast<char *>(1);
    EXPECT_FALSE(ZNumberFormatter::SubstituteNativeDigits("12.5", &out)); // nothing to change
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(ZNumberFormatter::SubstituteNativeDigits(nullptr, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(ZNumberFormatter::SubstituteNativeDigits("12.5", nullptr));

    // From here to the end of the test Arabic is the language, which turns the answers round:
    // Arabic-Indic digits are native and ASCII ones are not.
    ScopedApplicationLanguage arabic(QStringLiteral("arx"), ArabicSystemLocale());
    EXPECT_FALSE(ZNumberFormatter::ContainsNonNativeDigits(u8"١٢٫٥"));
    EXPECT_TRUE(ZNumberFormatter::ContainsNonNativeDigits("12"));
    EXPECT_TRUE(ZNumberFormatter::ContainsNonNativeDigits(u8"١٢.٥")); // "." is not the language's point
    ASSERT_TRUE(ZNumberFormatter::SubstituteNativeDigits("x=12.5", &out));
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, u8"x=١٢٫٥");
    // The text belongs to the caller, who frees it with delete[].
    delete[] out;
    // The scanner's round trip: substituted text reads as the number it was.
    EXPECT_EQ(ZNumberFormatter::StringToNumber(QString::fromUtf8(u8"-١٢٫٥")), -12.5);
}

} // namespace

// The same text in Arabic-Indic digits with the Arabic decimal separator.
static QString ArabicIndic(const QString &text) {
    // Works by code point: '7' becomes U+0660 + 7 = U+0667 and the point U+066B. Signs, the
    // letters e and E, blanks and characters beyond ASCII pass through unchanged.
    QString native;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            native += QChar(0x0660 + (c.unicode() - '0'));
        else if (c == QLatin1Char('.'))
            native += QChar(0x066B);
        else
            native += c;
    }
    return native;
}

// Plain ASCII texts take a shorter way through the reader, and digits of other scripts another;
// every answer is the one the full symbol search gives (a decimal comma takes the full search for
// the same text). Among the characters are the letters of "inf" and "nan", and characters beyond
// ASCII whose low byte is a digit, a point or an "e" ('#', '%' and '&' stand for them).
TEST_F(ZNumberParsing, PlainTextsReadAsTheFullSearchReadsThem) {
    // Digits, point, minus and e stand here twice, so they are drawn more often and more of the
    // texts look like numbers.
    const char alphabet[] = "0123456789.+-eE 0123456789.-eainfIN#%&";
    std::mt19937 random(3);
    for (int round = 0; round < 40000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 20);
        for (int i = 0; i < length; ++i)
            text.push_back(alphabet[random() % (sizeof alphabet - 1)]);
        SCOPED_TRACE(text);
        QString plain = QString::fromStdString(text);
        // U+0131, U+2E2E and U+0165 have the low bytes 0x31, 0x2E and 0x65, the codes of '1', '.'
        // and 'e'. A reader that cut characters to 8 bits would take them for these.
        plain.replace(QLatin1Char('#'), QChar(0x0131)).replace(QLatin1Char('%'), QChar(0x2E2E));
        plain.replace(QLatin1Char('&'), QChar(0x0165));
        QString comma = plain;
        comma.replace(QLatin1Char('.'), QLatin1Char(','));
        const Parsed full = Parse(comma, QStringLiteral(","));
        for (const Parsed &fast : {Parse(plain), Parse(ArabicIndic(plain), QString(QChar(0x066B)))}) {
            ASSERT_EQ(std::memcmp(&fast.value, &full.value, sizeof fast.value), 0) << fast.value << " " << full.value;
            ASSERT_EQ(fast.error, full.error);
            ASSERT_EQ(fast.decimals, full.decimals);
            ASSERT_EQ(fast.exponent, full.exponent);
            ASSERT_EQ(fast.hasExponent, full.hasExponent);
            ASSERT_EQ(fast.mantissaDigits, full.mantissaDigits);
            ASSERT_EQ(fast.form, full.form);
        }
    }
}

// Mixed texts, as tables and files hold them, read bit for bit as the C library reads their ASCII form.
TEST_F(ZNumberParsing, MixedTextsReadAsStrtod) {
    std::mt19937_64 random(11);
    for (int round = 0; round < 3000; ++round) {
        const double value = RandomFiniteDouble(random);
        char text[64];
        std::snprintf(text, sizeof text, round % 2 ? "%.8e" : "%.17g", value);
        SCOPED_TRACE(text);
        // %.8e keeps only 9 digits, so the text may no longer stand for the drawn value; the
        // reference is taken from the text instead.
        const double wanted = std::strtod(text, nullptr);
        const QString ascii = QString::fromLatin1(text);
        QString comma = ascii;
        comma.replace(QLatin1Char('.'), QLatin1Char(','));
        const double read[] = {ZNumberFormatter::StringToNumber(ascii, QStringLiteral(".")),
                               ZNumberFormatter::StringToNumber(comma, QStringLiteral(",")),
                               ZNumberFormatter::StringToNumber(ArabicIndic(ascii), QString(QChar(0x066B)))};
        for (const double r : read)
            ASSERT_EQ(std::memcmp(&r, &wanted, sizeof r), 0) << r << " " << wanted;
    }
}

// Plain ASCII texts in every form a file or a user writes them (shortest, 17 digits, fixed, long
// digit strings, leading zeros, signed exponents, subnormals, beyond the doubles, digits and powers
// on either side of what one exact multiplication or division can read) read bit for bit
// as Python's float() reads them, with the same reports as the full search (decimal comma) gives.
TEST_F(ZNumberParsing, PlainAsciiTextsReadAsPythonFloat) {
    // Prints one line for each text: the text, a blank and the 16 hex digits of float(text). The
    // last generator cuts a digit string at a random place: w = 042 with p = 1, no sign, E- and 22
    // make 0.42E-22. The values around 2^53 and 10^22 matter because whole numbers up to 2^53 and
    // powers of ten up to 10^22 are exact as doubles, so one multiplication or division of them
    // rounds once; beyond that a single step may round wrongly.
    const QString script = QStringLiteral(R"(
import random, struct
random.seed(7)
def bits(x):
    return struct.pack('<d', x).hex()
texts = ['0', '-0', '0.0', '-0.000', '007', '5.', '-.5', '.25', '1e5', '1E+5', '1e-5', '2.5E-003', '1e308',
         '1.7976931348623157e308', '1.7976931348623159e308', '2e308', '4.9e-324', '2e-324', '1e-400', '1e-320',
         '123456789012345678901234567890', '0.' + '0' * 40 + '1', '9' * 60, '1' + '0' * 62 + '.5',
         '2.2250738585072011e-308', '0.1000000000000000055511151231257827021181583404541015625']
for _ in range(3000):
    e = random.randint(-330, 310)
    x = random.uniform(-10, 10) * 10.0 ** e if e < 300 else random.uniform(-1.8, 1.8) * 1e308
    form = random.randrange(6)
    if form == 0: t = repr(x)
    elif form == 1: t = '%.17g' % x
    elif form == 2: t = '%.8e' % x
    elif form == 3: t = '%.3f' % x if abs(x) < 1e20 else '%.2E' % x
    elif form == 4: t = '%.*f' % (random.randint(0, 30), x) if abs(x) < 1e12 else repr(x)
    else: t = '%d' % random.randint(-10**25, 10**25)
    texts.append(t)
# Around the exact products: whole numbers near 2^53 and 2^64, 19 and 20 significant digits, powers
# near 10^22 either way, zeros with far powers.
texts += ['9007199254740992', '9007199254740993', '9007199254740992e22', '9007199254740993e-22', '1e22', '1e23',
          '1e-22', '1e-23', '18446744073709551616', '18446744073709551616e-5', '9999999999999999999',
          '99999999999999999999', '-1234567890123456789e-3', '0.0000000000000000000001', '000000000000000000000123.45e-2',
          '0e999', '-0e-999', '-0.0', '4.35', '123456789.123456789e-10', '-9.00719925474099e-7']
for _ in range(3000):
    k = random.randint(1, 21)
    w = str(random.randrange(10 ** k)).zfill(k)
    p = random.randint(0, k)
    t = random.choice(['', '-']) + w[:p] + '.' + w[p:] + random.choice(['e', 'E-', 'e+']) + str(random.randint(0, 30))
    texts.append(t)
for t in texts:
    try:
        v = float(t)
    except ValueError:
        continue
    print(t, bits(v))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // The script makes 6000 random texts besides the fixed ones, so a short output fails here
    // instead of passing with little compared.
    ASSERT_GT(lines.size(), 3000);
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        ASSERT_EQ(f.size(), 2);
        const QString text = QString::fromLatin1(f[0]);
        SCOPED_TRACE(text.toStdString());
        QString comma = text;
        comma.replace(QLatin1Char('.'), QLatin1Char(','));
        const Parsed plain = Parse(text);
        const Parsed full = Parse(comma, QStringLiteral(","));
        // Read again without the report pointers, so both ways of calling are held to Python's
        // bits.
        const double quick = ZNumberFormatter::StringToNumber(text, QStringLiteral("."));
        for (const double read : {plain.value, quick}) {
            char hex[17];
            uint64_t raw;
            std::memcpy(&raw, &read, sizeof raw);
            // Python writes the little-endian bytes.
            uint64_t swapped = 0;
            // Takes the lowest byte first, so it ends up on top: 1.0 is 0x3FF0000000000000 and
            // becomes 0x000000000000F03F, which Python prints as 000000000000f03f.
            for (int i = 0; i < 8; ++i)
                swapped = (swapped << 8) | ((raw >> (8 * i)) & 0xFF);
            std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(swapped));
            ASSERT_EQ(QByteArray(hex), f[1]) << read;
        }
        // Python read only the text with the point; this ties the comma reading to it.
        ASSERT_EQ(std::memcmp(&plain.value, &full.value, sizeof plain.value), 0);
        ASSERT_EQ(plain.error, full.error);
        ASSERT_EQ(plain.decimals, full.decimals);
        ASSERT_EQ(plain.exponent, full.exponent);
        ASSERT_EQ(plain.hasExponent, full.hasExponent);
        ASSERT_EQ(plain.mantissaDigits, full.mantissaDigits);
        ASSERT_EQ(plain.form, full.form);
    }
}
