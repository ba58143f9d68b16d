#include "base/numeric/ZDoubleHelper.h"

#include <cmath>
#include <cstdint>

bool ZDoubleHelper::IsNan(double x) {
    return std::isnan(x);
}

bool ZDoubleHelper::IsInfinite(double x) {
    return std::isinf(x) || std::isnan(x);
}

bool ZDoubleHelper::IsValid(double x) {
    return std::isfinite(x) && x != Max && x != -Max;
}

// Whether x lies within tolerance of an integer boundary that a 32-bit integer can hold.
static bool NearInt32(double x, double boundary, double tolerance) {
    constexpr double sLowest = double(std::numeric_limits<std::int32_t>::min());
    constexpr double sHighest = double(std::numeric_limits<std::int32_t>::max());
    if (!(boundary >= sLowest && boundary <= sHighest))
        return false;
    return std::fabs(x - double(std::int32_t(boundary))) < tolerance;
}

bool ZDoubleHelper::IsInteger(double x, double tolerance) {
    return NearInt32(x, std::floor(x), tolerance) || NearInt32(x, std::ceil(x), tolerance);
}

bool ZDoubleHelper::IsZero(double x, double tolerance) {
    return std::fabs(x) < tolerance;
}

bool ZDoubleHelper::Equals(double a, double b, double tolerance) {
    return std::fabs(b - a) < tolerance;
}

int ZDoubleHelper::Compare(double a, double b, double tolerance) {
    if (std::fabs(b - a) < tolerance)
        return 0;
    return a < b ? -1 : 1;
}

int ZDoubleHelper::GetNumberOfSignificantDigits(double x) {
    const double magnitude = std::fabs(x);
    // 16 or more integer digits leave no room for decimals; this also keeps the integer part
    // within 64 bits and NaN and the infinities out of the conversions below.
    if (!(magnitude < 1e15))
        return 0;
    const std::int64_t integerPart = std::int64_t(magnitude);
    const double fraction = magnitude - double(integerPart);
    int places = 15;
    for (std::int64_t rest = integerPart; rest > 0; rest /= 10)
        --places;
    std::int64_t scaled = std::int64_t(fraction * std::pow(10.0, places) + 0.5);
    while (places >= 0 && scaled % 10 == 0) {
        scaled /= 10;
        --places;
    }
    return places < 0 ? 0 : places;
}
