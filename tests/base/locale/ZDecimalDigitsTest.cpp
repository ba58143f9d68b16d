#include "base/locale/ZDecimalDigits.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
