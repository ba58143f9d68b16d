/*
 * Smooths one sample at a time by weighting it and its neighbours with coefficients that
 * ZSavitskyGolayHelper::savgol computes. Setting a span sizes one array, whose lower half is
 * scratch space and whose upper half holds the symmetric coefficients. GetNumLeftRightSuggestion
 * then places a window inside the data, and GetSmoothedValue applies it, taking shifted windows
 * from a cache.
 */
#include "base/numeric/ZSavitskyGolaySmoothHelper.h"

#include "base/numeric/ZSavitskyGolayHelper.h"

#include <new>

bool ZSavitskyGolaySmoothHelper::SetSmoothingSpan(unsigned span) {
    if (span < sMinSmoothingSpan || span > sMaxSmoothingSpan)
        return false;
    if (span == mSmoothingSpan && mCoefficients)
        return true;
    mSmoothingSpan = span;
    return SetCurrentSmoothingSpan(span, true);
}

bool ZSavitskyGolaySmoothHelper::SetCurrentSmoothingSpan(unsigned span, bool realloc) {
    if (span < 1 || span > sMaxSmoothingSpan)
        return false;
    if (span == mCurrentSpan && mCoefficients)
        return true;
    if (realloc && !ReallocCoefficientArrays(span))
        return false;
    // An even span is widened to the next odd window: span 6 gives 7 points and a half of 3.
    const unsigned np = span | 1u;
    if (!mCoefficients || mCapacity < 2 * np + 4)
        return false;

    mCurrentSpan = span;
    mNumPoints = np;
    mHalf = span / 2;
    // The cache keys hold only left and right, so entries made for another window length must go.
    mShifted.clear();
    return ZSavitskyGolayHelper::savgol(Symmetric(), int(mNumPoints), int(mHalf), int(mHalf), 0,
                                        sPolynomialOrder);
}

bool ZSavitskyGolaySmoothHelper::ReallocCoefficientArrays(unsigned span) {
    if (span > sMaxSmoothingSpan)
        return false;
    // Equals 2 * (span | 1) + 4, two halves of np + 2 values each: span 6 gives 12 | 2 = 14, plus
    // 4 = 18, and Symmetric() starts at 9.
    const unsigned needed = ((2 * span) | 2u) + 4;
    if (mCoefficients && mCapacity >= needed)
        return true;
    std::unique_ptr<double[]> array(new (std::nothrow) double[needed]);
    if (!array)
        return false;
    mCoefficients = std::move(array);
    mCapacity = needed;
    return true;
}

bool ZSavitskyGolaySmoothHelper::GetNumLeftRightSuggestion(unsigned index, unsigned size, int &left,
                                                           int &right) {
    if (!mCoefficients || size < mNumPoints || index >= size)
        return false;
    ShiftedSmoothingWindow(index, size, int(mHalf), left, right);
    return true;
}

double ZSavitskyGolaySmoothHelper::GetSmoothedValue(int index, int left, int right,
                                                    const QVector<double> &data) {
    const int size = data.size();
    if (left + right >= size || index < 0 || index >= size)
        return 0.0;
    const double raw = data[index];
    if (!mCoefficients || left < 0 || right < 0 || index - left < 0 || right >= size - index ||
        left + right >= int(mNumPoints))
        return raw;

    const int np = int(mNumPoints);
    const double *c = Symmetric();
    if (left != int(mHalf) || right != int(mHalf)) {
        const quint64 key = quint64(unsigned(left)) << 32 | unsigned(right);
        auto found = mShifted.find(key);
        if (found == mShifted.end()) {
            // Bounded: a caller walking arbitrary windows of a huge span cannot grow it without end.
            if (mShifted.size() >= sMaxShiftedWindows)
                mShifted.clear();
            if (!ZSavitskyGolayHelper::savgol(Scratch(), np, left, right, 0, sPolynomialOrder))
                return raw;
            // The copy takes c[0..np], hence np + 1 values; the scratch half is overwritten by the
            // next shifted window.
            found = mShifted.emplace(key, std::vector<double>(Scratch(), Scratch() + np + 1)).first;
        }
        c = found->second.data();
    }
    // The order wraps around: with np = 5, c[1] weighs the sample itself, c[2] and c[3] the rows
    // one and two before it, c[5] and c[4] the rows one and two after it.
    double value = data[index] * c[1];
    for (int j = 1; j <= left; ++j)
        value += data[index - j] * c[1 + j];
    for (int j = 1; j <= right; ++j)
        value += data[index + j] * c[np + 1 - j];
    return value;
}

const double *ZSavitskyGolaySmoothHelper::GetSymmetricCoefficients() const {
    return mCoefficients ? Symmetric() : nullptr;
}
