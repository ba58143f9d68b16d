#include "base/locale/ZDecimalDigits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

ZDecimalDigits::ZDecimalDigits(double value) {
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0 || !std::isfinite(magnitude))
        return;
    // Shortest round-trip form, "d.ddde+xx" (or "de+xx"); independent of the C locale. The "e" is
    // found from the end (two or three exponent digits), so the digits before it need no test each.
    char text[64] = {};
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof(text), magnitude, std::chars_format::scientific);
    const char *const end = result.ptr;
    const char *e = end;
    while (e > text && *--e != 'e') {
    }
    // In locals: stores of digits could otherwise be taken to change the count.
    unsigned char *const digits = mDigits.data();
    int count = 0;
    const char *p = text;
    if (p < e)
        digits[count++] = static_cast<unsigned char>(*p++ - '0');
    if (p < e && *p == '.')
        ++p;
    // At most 16 digits follow the first: 16 are converted at once (the text is long enough, and
    // the array too) and the count says which stand.
    constexpr int sBlock = 16;
    const int rest = std::min(static_cast<int>(e - p), sMaxDigits - count);
    unsigned char *const to = digits + count;
    for (int i = 0; i < sBlock; ++i)
        to[i] = static_cast<unsigned char>(p[i] - '0');
    for (int i = sBlock; i < rest; ++i)
        to[i] = static_cast<unsigned char>(p[i] - '0');
    count += rest;
    while (count > 0 && digits[count - 1] == 0)
        --count;
    mCount = count;
    // The exponent, "e+dd" or "e-ddd"; the buffer is not terminated, so read only up to end.
    p = e;
    if (p < end && *p == 'e') {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        int exponent = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            exponent = exponent * 10 + (*p - '0');
        mExponent = negative ? -exponent : exponent;
    }
    if (mCount == 0)
        SetZero();
}

namespace {
// Powers of ten that doubles hold exactly: scaling by one rounds once.
constexpr double sExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t sIntegerPowers[] = {1ull,
                                            10ull,
                                            100ull,
                                            1000ull,
                                            10000ull,
                                            100000ull,
                                            1000000ull,
                                            10000000ull,
                                            100000000ull,
                                            1000000000ull,
                                            10000000000ull,
                                            100000000000ull,
                                            1000000000000ull,
                                            10000000000000ull,
                                            100000000000000ull,
                                            1000000000000000ull};
constexpr int sMaxDeferredFigures = 15; // below 2^53, the scaled value's integer part is exact
constexpr int sDeferredExponents = 300;

// 10^k correctly rounded, for |k| <= sDeferredExponents + 1.
double PowerOfTen(int k) {
    static const auto sTable = [] {
        std::array<double, 2 * sDeferredExponents + 3> table{};
        for (int k = -sDeferredExponents - 1; k <= sDeferredExponents + 1; ++k) {
            char text[8] = {'1', 'e'};
            const std::to_chars_result written = std::to_chars(text + 2, text + sizeof text, k);
            std::from_chars(text, written.ptr, table[static_cast<std::size_t>(k + sDeferredExponents + 1)]);
        }
        return table;
    }();
    return sTable[static_cast<std::size_t>(k + sDeferredExponents + 1)];
}

// Whether a and b lie within 2^-50 of b of each other: four times any rounding error involved.
bool Near(double a, double b) {
    return std::fabs(a - b) <= b * 0x1p-50;
}
} // namespace

ZDecimalDigits ZDecimalDigits::Deferred(double value) {
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0 || !std::isfinite(magnitude))
        return ZDecimalDigits();
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int binary = static_cast<int>(bits >> 52) - 1023;
    // floor(binary * log10(2)), then corrected against the table.
    int exponent = (binary * 78913) >> 18;
    if (exponent < -sDeferredExponents || exponent > sDeferredExponents - 1)
        return ZDecimalDigits(value);
    if (magnitude >= PowerOfTen(exponent + 1))
        ++exponent;
    else if (magnitude < PowerOfTen(exponent))
        --exponent;
    // A power of ten within the rounding error may be the shortest form, one exponent up.
    if (magnitude < PowerOfTen(exponent) || magnitude >= PowerOfTen(exponent + 1) ||
        Near(magnitude, PowerOfTen(exponent)) || Near(magnitude, PowerOfTen(exponent + 1)))
        return ZDecimalDigits(value);
    ZDecimalDigits digits;
    digits.mDeferred = true;
    digits.mValue = magnitude;
    digits.mExponent = exponent;
    return digits;
}

// The shortest digits S and the double's own value X lie within its rounding interval. Rounded to
// figures digits they differ only where a tie point of that rounding lies in the interval, and then
// X lies within 2^-52 (relative) of it: the scaled value tells which digits both round to.
bool ZDecimalDigits::RoundDeferred(int figures) {
    if (figures < 0) {
        SetZero();
        return true;
    }
    const int shift = figures - 1 - mExponent;
    if (figures > sMaxDeferredFigures || shift > 22 || shift < -22)
        return false;
    const double scaled = shift >= 0 ? mValue * sExactPowers[shift] : mValue / sExactPowers[-shift];
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) <= scaled * 0x1p-50)
        return false;
    std::uint64_t rounded = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    if (rounded == 0) {
        SetZero();
        return true;
    }
    if (rounded == sIntegerPowers[figures]) {
        mDigits[0] = 1;
        mCount = 1;
        ++mExponent;
        return true;
    }
    for (int i = figures - 1; i >= 0; --i) {
        mDigits[static_cast<std::size_t>(i)] = static_cast<unsigned char>(rounded % 10);
        rounded /= 10;
    }
    int count = figures;
    while (count > 0 && mDigits[static_cast<std::size_t>(count - 1)] == 0)
        --count;
    mCount = count;
    return true;
}

void ZDecimalDigits::SetZero() {
    mCount = 0;
    mExponent = 0;
}

void ZDecimalDigits::RoundToSignificant(int figures) {
    if (mDeferred) {
        mDeferred = false;
        if (RoundDeferred(figures))
            return;
        *this = ZDecimalDigits(mValue);
    }
    if (IsZero() || figures >= mCount)
        return;
    if (figures < 0) {
        SetZero();
        return;
    }
    const bool roundUp = mDigits[figures] >= 5;
    mCount = figures;
    if (roundUp) {
        int i = figures - 1;
        while (i >= 0 && mDigits[i] == 9)
            --i;
        if (i >= 0) {
            ++mDigits[i];
            mCount = i + 1; // the nines after it became zeros
        } else {
            mDigits[0] = 1;
            mCount = 1;
            ++mExponent;
        }
    }
    while (mCount > 0 && mDigits[mCount - 1] == 0)
        --mCount;
    if (mCount == 0)
        SetZero();
}

static double ParseDigits(const unsigned char *digits, int count, int exponent) {
    // "ddddde-n": locale-independent, correctly rounded, and always within the doubles' range
    // because the digits came from a double.
    char text[64];
    int n = 0;
    for (int i = 0; i < count; ++i)
        text[n++] = static_cast<char>('0' + digits[i]);
    text[n++] = 'e';
    const std::to_chars_result written = std::to_chars(text + n, text + sizeof(text), exponent - (count - 1));
    double value = 0.0;
    std::from_chars(text, written.ptr, value);
    return value;
}

double ZDecimalDigits::GetMantissa() const {
    if (mDeferred)
        return ZDecimalDigits(mValue).GetMantissa();
    if (IsZero())
        return 0.0;
    // Up to 15 digits the digit string and its power of ten are exact doubles, so their quotient
    // is the correctly rounded mantissa, as reading the text would give.
    static constexpr double sPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
    if (mCount <= 15) {
        std::int64_t whole = 0;
        for (int i = 0; i < mCount; ++i)
            whole = whole * 10 + mDigits[i];
        return static_cast<double>(whole) / sPowers[mCount - 1];
    }
    return ParseDigits(mDigits.data(), mCount, 0);
}

double ZDecimalDigits::GetValue() const {
    if (mDeferred)
        return ZDecimalDigits(mValue).GetValue();
    return IsZero() ? 0.0 : ParseDigits(mDigits.data(), mCount, mExponent);
}
