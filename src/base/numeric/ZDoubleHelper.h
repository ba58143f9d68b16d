#pragma once

#include <limits>

// Tests and tolerant comparisons of doubles. Nan is the system's common value for a number that
// has none; IsValid treats +-Max like the infinities, since both stand for "no value" in data.
// All comparisons with a tolerance are strict: a difference equal to the tolerance is not equal.
class ZDoubleHelper {
public:
    ZDoubleHelper() = delete;

    static constexpr double Infinity = std::numeric_limits<double>::infinity();
    static constexpr double Nan = std::numeric_limits<double>::quiet_NaN(); // bits 0x7FF8000000000000
    static constexpr double Max = std::numeric_limits<double>::max();

    static bool IsNan(double x);
    // True for both infinities and also for NaN.
    static bool IsInfinite(double x);
    // False for NaN, the infinities and +-Max.
    static bool IsValid(double x);
    // Within tolerance of its floor or ceiling; values beyond the 32-bit integer range are not.
    static bool IsInteger(double x, double tolerance);
    static bool IsZero(double x, double tolerance);
    static bool Equals(double a, double b, double tolerance);
    // 0 when within tolerance, otherwise -1 when a < b and +1 else (also when either is NaN).
    static int Compare(double a, double b, double tolerance);
    // Decimal places the value needs, at most 15 significant digits considered: 0.25 gives 2.
    static int GetNumberOfSignificantDigits(double x);
};
