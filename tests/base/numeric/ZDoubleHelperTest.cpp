/*
 * Pins down the edge cases of the floating-point helpers: special values, comparisons within a
 * tolerance, integer detection and counting decimal places. Each test runs a table of inputs, with
 * NaN, infinity and values on the very limit among them, since those are where the helpers differ
 * from plain operators.
 */
#include "base/numeric/ZDoubleHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

TEST(ZDoubleHelper, Constants) {
    std::uint64_t bits = 0;
    // The bits are compared because NaN is unequal even to itself, so a plain comparison would
    // fail.
    std::memcpy(&bits, &ZDoubleHelper::Nan, sizeof bits);
    EXPECT_EQ(bits, 0x7FF8000000000000ull);
    EXPECT_EQ(ZDoubleHelper::Max, 1.7976931348623157e308);
    EXPECT_TRUE(std::isinf(ZDoubleHelper::Infinity) && ZDoubleHelper::Infinity > 0);
}

TEST(ZDoubleHelper, Classification) {
    struct Case {
        double x;
        bool nan, infinite, valid;
    };
    const double nan = ZDoubleHelper::Nan, inf = ZDoubleHelper::Infinity, max = ZDoubleHelper::Max;
    // NaN counts as infinite here, unlike with std::isinf. Max of either sign is finite but not
    // valid; the next double towards zero is.
    const Case cases[] = {
        {0.0, false, false, true},
        {-1.5, false, false, true},
        {nan, true, true, false},
        {-nan, true, true, false},
        {inf, false, true, false},
        {-inf, false, true, false},
        {max, false, false, false},
        {-max, false, false, false},
        {std::nextafter(max, 0.0), false, false, true},
        {4.9e-324, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(ZDoubleHelper::IsNan(c.x), c.nan);
        EXPECT_EQ(ZDoubleHelper::IsInfinite(c.x), c.infinite);
        EXPECT_EQ(ZDoubleHelper::IsValid(c.x), c.valid);
    }
}

TEST(ZDoubleHelper, TolerantComparisons) {
    struct Case {
        double a, b, tolerance;
        // The result is 1 whenever NaN takes part, on either side, so swapping the operands does
        // not flip the sign. Infinity against itself also gives 1, because their difference is
        // NaN.
        int compare;
    };
    const Case cases[] = {
        {1.0, 1.0 + 1e-10, 1e-9, 0},
        {1.0, 2.0, 1e-9, -1},
        {2.0, 1.0, 1e-9, 1},
        {1.0, 1.5, 0.5, -1}, // a difference equal to the tolerance is not equal
        {-3.0, -3.25, 0.5, 0},
        {ZDoubleHelper::Nan, 1.0, 1e-9, 1},
        {1.0, ZDoubleHelper::Nan, 1e-9, 1},
        {ZDoubleHelper::Infinity, ZDoubleHelper::Infinity, 1e-9, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b << " within " << c.tolerance);
        EXPECT_EQ(ZDoubleHelper::Compare(c.a, c.b, c.tolerance), c.compare);
        EXPECT_EQ(ZDoubleHelper::Equals(c.a, c.b, c.tolerance), c.compare == 0);
        EXPECT_EQ(ZDoubleHelper::IsZero(c.a - c.b, c.tolerance), c.compare == 0);
    }
    EXPECT_TRUE(ZDoubleHelper::IsZero(-1e-10, 1e-9));
    // The limit is strict: a value equal to the tolerance is not zero.
    EXPECT_FALSE(ZDoubleHelper::IsZero(1e-9, 1e-9));
}

TEST(ZDoubleHelper, IsInteger) {
    struct Case {
        double x, tolerance;
        bool integer;
    };
    // The distance to the nearest integer must be below the tolerance, so 2.5 fails with 0.5.
    // Whole numbers outside the 32-bit signed range are refused too, such as 1e12.
    const Case cases[] = {
        {2.9999999999, 1e-6, true},
        {2.5, 0.5, false},
        {-4.0000001, 1e-6, true},
        {-4.1, 1e-6, false},
        {0.0, 1e-9, true},
        {2147483647.0, 1e-9, true},
        {-2147483648.0, 1e-9, true},
        {2147483648.0, 1e-9, false}, // beyond 32 bits
        {1e12, 1e-9, false},
        {-1e300, 1e-9, false},
        {ZDoubleHelper::Nan, 1.0, false},
        {ZDoubleHelper::Infinity, 1.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " within " << c.tolerance);
        EXPECT_EQ(ZDoubleHelper::IsInteger(c.x, c.tolerance), c.integer);
    }
}

TEST(ZDoubleHelper, NumberOfSignificantDigits) {
    struct Case {
        double x;
        int places;
    };
    // What is counted are digits after the decimal point: 123.456 gives 3, not 6. Repeating
    // fractions stop at 15, and 1e-16 is too small to show any. NaN, infinity and -Max give 0.
    const Case cases[] = {
        {0.5, 1},
        {2.0, 0},
        {123.456, 3},
        {0.001, 3},
        {0.1, 1},
        {0.25, 2},
        {250.75, 2},
        {7.5, 1},
        {-7.5, 1},
        {0.0, 0},
        {1.0 / 3, 15},
        {2.0 / 3, 15},
        {123456.789012, 6},
        {1e-16, 0},
        {1234567890123456.0, 0},
        {1e20, 0},
        {ZDoubleHelper::Nan, 0},
        {ZDoubleHelper::Infinity, 0},
        {-ZDoubleHelper::Max, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(ZDoubleHelper::GetNumberOfSignificantDigits(c.x), c.places);
    }
}
