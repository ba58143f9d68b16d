#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The decimal digits of a finite double's magnitude: the shortest digit string that reads back to
// the same double, so that 0.1 is the digit 1 at 10^-1 and not the binary value's long expansion.
// Formatting rounds these digits, half away from zero, as a user rounds the number he typed.
// A small value type, used on whatever thread formats.
class ZDecimalDigits {
public:
    ZDecimalDigits() = default;            // zero: no digits
    explicit ZDecimalDigits(double value); // the sign is ignored; value must be finite
    // The same digits, worked out when they are rounded: a value rounded to at most 15 figures
    // then needs no shortest-digit search, unless its rounding lies too near a tie (or a power of
    // ten lies within its rounding error) to tell which way the shortest digits round. Until then
    // only the exponent is known; the other getters work the digits out in full each time.
    static ZDecimalDigits Deferred(double value);
    // Makes these digits Deferred(value) in place, for a caller that keeps them.
    void SetDeferred(double value);

    bool IsZero() const { return mCount == 0 && !mDeferred; }
    // Power of ten of the first digit (0 for zero).
    int GetExponent() const { return mExponent; }
    int GetCount() const { return mDeferred ? ZDecimalDigits(mValue).mCount : mCount; }
    // 0 past the last significant digit.
    int GetDigit(int index) const {
        if (mDeferred)
            return ZDecimalDigits(mValue).GetDigit(index);
        return index >= 0 && index < mCount ? mDigits[index] : 0;
    }

    // The digits as worked out: GetCount() of them, the first significant one first. Not while
    // deferred (see Resolve).
    bool IsDeferred() const { return mDeferred; }
    const unsigned char *Digits() const { return mDigits.data(); }
    // Works deferred digits out in full.
    void Resolve() {
        if (mDeferred)
            *this = ZDecimalDigits(mValue);
    }

    // Keeps figures significant digits, rounding half away from zero; a carry may add a leading
    // digit (9.96 to two figures is 10, exponent 1). No figures at all leaves zero or a single 1
    // one place above the first digit.
    void RoundToSignificant(int figures);
    // Keeps the digits down to 10^-decimals.
    void RoundToDecimals(int decimals) { RoundToSignificant(mExponent + 1 + decimals); }

    // The digits as d.ddd, correctly rounded to a double in [1, 10); 0 for zero.
    double GetMantissa() const;
    // The magnitude these digits stand for, correctly rounded.
    double GetValue() const;

    // whole x 10^power, correctly rounded, where both factors are exact doubles (whole up to 2^53,
    // power within ±22): one multiplication or division rounds once. False elsewhere.
    static bool ExactValue(std::uint64_t whole, int power, double &value) {
        if (whole > (std::uint64_t{1} << 53) || power < -22 || power > 22)
            return false;
        // Both ways at once, without a branch on the sign of power: the factor not needed is 1.
        const Scale &scale = sScales[static_cast<std::size_t>(power + 22)];
        value = static_cast<double>(static_cast<std::int64_t>(whole)) * scale.up / scale.down;
        return true;
    }

private:
    // Powers of ten that doubles hold exactly: scaling by one rounds once.
    static constexpr double sExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // 10^power as a factor and a divisor for power -22..22, the one not needed 1.
    struct Scale {
        double up, down;
    };
    static constexpr std::array<Scale, 45> sScales = [] {
        std::array<Scale, 45> scales{};
        for (int power = -22; power <= 22; ++power)
            scales[static_cast<std::size_t>(power + 22)] =
                power < 0 ? Scale{1.0, sExactPowers[-power]} : Scale{sExactPowers[power], 1.0};
        return scales;
    }();

    void SetZero();
    // Rounds deferred digits straight from the value; false where that cannot be told apart from
    // rounding the shortest digits.
    bool RoundDeferred(int figures);

    static constexpr int sMaxDigits = 32; // a double never needs more than 17
    std::array<unsigned char, sMaxDigits> mDigits{};
    int mCount = 0;
    int mExponent = 0;
    bool mDeferred = false;
    double mValue = 0.0; // the magnitude, while deferred
};
