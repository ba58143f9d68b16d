/*
 * Checks the decimal digits that ZDecimalDigits takes from a double and how it rounds them.
 * DigitsOf turns an object into one comparable text, which is held against written-out cases,
 * Python's repr and decimal, and a second object made through Deferred. RoundToSignificant changes
 * the object it is called on, so the tests build a new one for each count of figures. Random
 * inputs have fixed seeds, so a failure can be repeated.
 */
#include "base/locale/ZDecimalDigits.h"

#include "base/PythonRunner.h"

#include <gtest/gtest.h>

#include <QList>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes the digits without a point and then the exponent of the first digit: 2.675 gives 2675e0
// and 0.125 gives 125e-1. The sign is not shown, so -2.675 gives the same text as 2.675, and zero
// has no digits and gives e0. Trailing zeros would show here, so 1e2 for 100.0 proves that none
// are kept.
std::string DigitsOf(const ZDecimalDigits &d) {
    std::string text;
    for (int i = 0; i < d.GetCount(); ++i)
        text += static_cast<char>('0' + d.GetDigit(i));
    return text + "e" + std::to_string(d.GetExponent());
}

TEST(ZDecimalDigits, ShortestDigitsOfADouble) {
    struct Case {
        double value;
        const char *digits;
    };
    const Case cases[] = {
        {0.1, "1e-1"},
        {-2.675, "2675e0"},
        {1e23, "1e23"},
        {0.0, "e0"},
        {DBL_MAX, "17976931348623157e308"},
        {5e-324, "5e-324"},
        {100.0, "1e2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DigitsOf(ZDecimalDigits(c.value)), c.digits);
    }
    // The mantissa has its point after the first digit, so for a value from 1 to below 10 it
    // equals the value itself.
    EXPECT_EQ(ZDecimalDigits(2.675).GetMantissa(), 2.675);
    EXPECT_EQ(ZDecimalDigits(2.675e-200).GetValue(), 2.675e-200);
}

// Python's repr is the shortest text that reads back to the same double: its digits are ours, for
// doubles from every binade (one to seventeen digits, two- and three-digit exponents).
TEST(ZDecimalDigits, DigitsAreThoseOfPythonsRepr) {
    // Random bit patterns with the sign bit cleared range over the exponents; zeros, infinities
    // and NaNs are drawn again. Odd passes first cut the number to 1 to 17 figures to get short
    // decimals. A line holds the bits, the digits with exponent, a count of figures and the
    // rounded digits. For 2.675 to three figures, adjusted is 0, the step is 0.01 and the result
    // 268e0.
    const QString script = QStringLiteral(
        "import random, struct, decimal\n"
        "random.seed(11)\n"
        "for i in range(20000):\n"
        "    while True:\n"
        "        bits = random.getrandbits(64) & ~(1 << 63)\n"
        "        x = struct.unpack('<d', struct.pack('<Q', bits))[0]\n"
        "        if i % 2:\n"
        "            x = float('%.*g' % (1 + i % 17, x))\n"
        "        if x != 0 and x == x and abs(x) != float('inf'):\n"
        "            break\n"
        "    d = decimal.Decimal(repr(x)).normalize().as_tuple()\n"
        "    digits = ''.join(map(str, d.digits))\n"
        "    bits = struct.unpack('<Q', struct.pack('<d', x))[0]\n"
        "    figures = 1 + i % 16\n"
        "    shortest = decimal.Decimal(repr(x))\n"
        "    step = decimal.Decimal(1).scaleb(shortest.adjusted() - figures + 1)\n"
        "    r = shortest.quantize(step, rounding=decimal.ROUND_HALF_UP).normalize().as_tuple()\n"
        "    rounded = ''.join(map(str, r.digits))\n"
        "    print('%016x %se%d %d %se%d' % (bits, digits, d.exponent + len(digits) - 1, figures,\n"
        "                                  rounded, r.exponent + len(rounded) - 1))\n");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 20000);
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        ASSERT_EQ(fields.size(), 4) << line.toStdString();
        // The bits travel as hexadecimal, so no decimal reading can alter the value under test.
        const std::uint64_t bits = fields[0].toULongLong(nullptr, 16);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        ASSERT_EQ(DigitsOf(ZDecimalDigits(value)), fields[1].toStdString()) << line.toStdString();
        ASSERT_EQ(DigitsOf(ZDecimalDigits(-value)), fields[1].toStdString()) << line.toStdString();
        // Rounded half away from zero, as Python's decimal rounds the shortest text; the deferred
        // digits round the same way whether or not they take the shortest digits first.
        const int figures = fields[2].toInt();
        ZDecimalDigits rounded(value);
        rounded.RoundToSignificant(figures);
        ASSERT_EQ(DigitsOf(rounded), fields[3].toStdString()) << line.toStdString();
        // Built from the negative value, so this also shows that the sign plays no part in the
        // rounding.
        ZDecimalDigits deferred = ZDecimalDigits::Deferred(-value);
        // Asked before rounding, since a carry can raise the exponent.
        EXPECT_EQ(deferred.GetExponent(), ZDecimalDigits(value).GetExponent()) << line.toStdString();
        deferred.RoundToSignificant(figures);
        ASSERT_EQ(DigitsOf(deferred), fields[3].toStdString()) << line.toStdString();
    }
}

// Deferred digits round exactly as the shortest digits do, at every count of figures: ties of the
// shortest text (2.675, 0.125 to two figures), values whose shortest text is a power of ten (1e23),
// neighbours of both, the extremes, and many short and long decimals of every size.
TEST(ZDecimalDigits, DeferredDigitsRoundAsTheShortestDigits) {
    // 2.675 is stored slightly below its text, yet three figures must give 268, because the
    // shortest text decides the tie.
    std::vector<double> values = {0.125, 2.5,     0.15,   1.005,   2.675,   1e23,    9.5,     0.95,    99.5,
                                  999999.5, 0.5, 1e-300, 1e300, 5e-324, DBL_MAX, DBL_MIN, 1e22, 1e-5,
                                  9.999999999999999e22, 0.1 + 0.2, 1.0, 10.0, 0.001, 123456789012345.5};
    // The count is taken beforehand because the loop appends to the vector it reads and would
    // otherwise chase its own additions. Stepping 5e-324 toward 0 adds a zero, and DBL_MAX stays
    // itself.
    for (std::size_t i = 0, n = values.size(); i < n; ++i) {
        values.push_back(std::nextafter(values[i], 0.0));
        values.push_back(std::nextafter(values[i], DBL_MAX));
    }
    std::mt19937_64 random(17);
    for (int i = 0; i < 40000; ++i) {
        const int figures = 1 + static_cast<int>(random() % 17);
        const int exponent = -320 + static_cast<int>(random() % 640);
        char text[64];
        // The 53 random bits are scaled to a number from 1 to 10, so the text has a nonzero first
        // digit.
        std::snprintf(text, sizeof text, "%.*e", figures - 1,
                      static_cast<double>(random() >> 11) * 0x1p-53 * 9.0 + 1.0);
        std::string mantissa = text;
        // Cuts off the exponent and adds a 5 to every third mantissa: 2.67 becomes 2.675, a tie
        // when rounded to three figures.
        mantissa = mantissa.substr(0, mantissa.find('e')) + (i % 3 == 0 ? "5" : "");
        // The remainder keeps its sign and gives exponents from -39 to 39, so a mantissa is tried
        // at a moderate size here and over the wide range on the next line.
        values.push_back(std::strtod((mantissa + "e" + std::to_string(exponent % 40)).c_str(), nullptr));
        values.push_back(std::strtod((mantissa + "e" + std::to_string(exponent)).c_str(), nullptr));
    }
    for (const double value : values) {
        // Runs past both ends: below one figure, and beyond the seventeen that the shortest text
        // of a double can need.
        for (int figures = -2; figures <= 19; ++figures) {
            ZDecimalDigits shortest(value);
            shortest.RoundToSignificant(figures);
            ZDecimalDigits deferred = ZDecimalDigits::Deferred(value);
            // shortest is rounded already, so the untouched digits for these two checks come from
            // new objects.
            ASSERT_EQ(deferred.IsZero(), ZDecimalDigits(value).IsZero());
            ASSERT_EQ(deferred.GetExponent(), ZDecimalDigits(value).GetExponent()) << value;
            deferred.RoundToSignificant(figures);
            ASSERT_EQ(DigitsOf(deferred), DigitsOf(shortest)) << value << " to " << figures;
        }
    }
}

// The mantissa is the C library's reading of its digits as "d.ddd", for every digit count.
TEST(ZDecimalDigits, MantissaReadsAsTheCLibrary) {
    std::mt19937_64 random(5);
    for (int round = 0; round < 20000; ++round) {
        const int figures = 1 + round % 17;
        const double value = std::ldexp(static_cast<double>(random() >> 11), -40 + static_cast<int>(random() % 80));
        char text[64];
        std::snprintf(text, sizeof text, "%.*e", figures - 1, value);
        // The text itself reads back to this double, so its shortest digits are no more than
        // figures, and their count varies from 1 to 17.
        const ZDecimalDigits digits(std::strtod(text, nullptr));
        // A single digit leaves a bare point, such as "2.", which strtod accepts.
        std::string mantissa = std::to_string(digits.GetDigit(0)) + ".";
        for (int i = 1; i < digits.GetCount(); ++i)
            mantissa += static_cast<char>('0' + digits.GetDigit(i));
        ASSERT_EQ(digits.GetMantissa(), std::strtod(mantissa.c_str(), nullptr)) << text;
    }
}

TEST(ZDecimalDigits, RoundsHalfAwayFromZeroWithCarries) {
    struct Case {
        double value;
        int figures;
        const char *digits;
    };
    // 9.996 to three figures drops the 6, and the carry runs through the nines to 1e1, one
    // exponent higher. With zero figures the first digit decides: 0.6 becomes 1e0 and 0.4 becomes
    // zero. With -1 figures 0.6 is far below half a unit and becomes zero. 123.0 to seven figures
    // is not padded.
    const Case cases[] = {
        {9.996, 3, "1e1"}, {0.125, 2, "13e-1"}, {1.25, 2, "13e0"},   {1.24999, 2, "12e0"}, {0.6, 0, "1e0"},
        {0.4, 0, "e0"},    {0.6, -1, "e0"},     {123.0, 7, "123e2"}, {99999.5, 5, "1e5"},  {1.05, 2, "11e0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " to " << c.figures);
        ZDecimalDigits d(c.value);
        d.RoundToSignificant(c.figures);
        EXPECT_EQ(DigitsOf(d), c.digits);
    }
}

} // namespace
