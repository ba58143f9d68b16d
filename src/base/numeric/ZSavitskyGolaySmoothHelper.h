#pragma once

#include <QVector>

#include <memory>
#include <unordered_map>
#include <vector>

// The rows before (left) and after (right) row index of a window of 2 * half + 1 rows over size
// rows: centred where it fits, shifted at either end so that it stays inside the data, and never
// more than the whole window on one side. A negative index counts as row 0.
inline void ShiftedSmoothingWindow(long long index, long long size, int half, int &left, int &right) {
    if (index < 0)
        index = 0;
    left = right = half;
    if (index < half) {
        left = int(index);
        right = 2 * half - left;
    } else if (index + half >= size) {
        const int over = int(index + half - size + 1);
        left = half + over;
        right = half - over;
        if (right < 0) {
            left = 2 * half;
            right = 0;
        }
    }
}

// Quartic Savitzky-Golay smoothing for one span, one sample at a time. The symmetric coefficients of
// the span are computed once; those of each window shifted at the ends of the data are computed the
// first time it is asked for and kept until the span changes, so an instance belongs to one thread
// at a time.
class ZSavitskyGolaySmoothHelper {
public:
    ZSavitskyGolaySmoothHelper() = default;
    ZSavitskyGolaySmoothHelper(const ZSavitskyGolaySmoothHelper &) = delete;
    ZSavitskyGolaySmoothHelper &operator=(const ZSavitskyGolaySmoothHelper &) = delete;

    static constexpr unsigned sMinSmoothingSpan = 5;
    // Far beyond any useful window; keeps the array size and every window count and index in range.
    static constexpr unsigned sMaxSmoothingSpan = 1u << 20;

    // Spans below 5 (or above the maximum) are refused and the previous span stays.
    bool SetSmoothingSpan(unsigned span);
    // Computes the symmetric coefficients for span (window span | 1). Without realloc the array must
    // already be large enough, else the span is refused.
    bool SetCurrentSmoothingSpan(unsigned span, bool realloc);
    // Grows the coefficient array for span; never shrinks it. False when memory runs out.
    bool ReallocCoefficientArrays(unsigned span);

    // Places the window of np samples for the sample at index so that it lies inside data of size
    // samples. False when the data is shorter than a window (or index is past its end).
    bool GetNumLeftRightSuggestion(unsigned index, unsigned size, int &left, int &right);

    // The smoothed sample at index over left and right neighbours. Returns 0 when left + right is not
    // below the data size or index lies outside it; returns the raw sample when no span is set or the
    // window does not fit the data or the span.
    double GetSmoothedValue(int index, int left, int right, const QVector<double> &data);

    unsigned GetSmoothingSpan() const { return mSmoothingSpan; }
    unsigned GetCurrentSmoothingSpan() const { return mCurrentSpan; }
    unsigned GetNumPoints() const { return mNumPoints; }
    unsigned GetHalfSpan() const { return mHalf; }
    // c[1..np] of the current span, wrap-around order; null before a span is set.
    const double *GetSymmetricCoefficients() const;

private:
    static constexpr int sPolynomialOrder = 4;
    static constexpr std::size_t sMaxShiftedWindows = 4096;

    double *Scratch() const { return mCoefficients.get(); }
    double *Symmetric() const { return mCoefficients.get() + mCapacity / 2; }

    unsigned mSmoothingSpan = 0;
    unsigned mCurrentSpan = 0;
    unsigned mNumPoints = 0;
    unsigned mHalf = 0;
    unsigned mCapacity = 0;
    std::unique_ptr<double[]> mCoefficients;
    // Coefficients of shifted windows, c[0..np] as savgol fills them, by left << 32 | right.
    std::unordered_map<quint64, std::vector<double>> mShifted;
};
