#include "base/locale/ZDecimalDigits.h"

#include <gtest/gtest.h>

#include <cfloat>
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
