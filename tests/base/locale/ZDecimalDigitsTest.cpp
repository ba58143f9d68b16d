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

namespace {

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
    EXPECT_EQ(ZDecimalDigits(2.675).GetMantissa(), 2.675);
    EXPECT_EQ(ZDecimalDigits(2.675e-200).GetValue(), 2.675e-200);
}

// Python's repr is the shortest text that reads back to the same double: its digits are ours, for
// doubles from every binade (one to seventeen digits, two- and three-digit exponents).
TEST(ZDecimalDigits, DigitsAreThoseOfPythonsRepr) {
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
        "    print('%016x %se%d' % (bits, digits, d.exponent + len(digits) - 1))\n");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 20000);
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        ASSERT_EQ(fields.size(), 2) << line.toStdString();
        const std::uint64_t bits = fields[0].toULongLong(nullptr, 16);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        ASSERT_EQ(DigitsOf(ZDecimalDigits(value)), fields[1].toStdString()) << line.toStdString();
        ASSERT_EQ(DigitsOf(ZDecimalDigits(-value)), fields[1].toStdString()) << line.toStdString();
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
        const ZDecimalDigits digits(std::strtod(text, nullptr));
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
