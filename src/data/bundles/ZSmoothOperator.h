#pragma once

#include "data/bundles/ZCalcDataSpan.h"
#include "data/core/ZDataValue.h"

#include "base/numeric/ZSavitskyGolaySmoothHelper.h"

#include <QVector>

#include <memory>
#include <vector>

// The arithmetic of smoothing a series: a span and a type (simple average or quartic
// Savitzky-Golay), the weights of the window centred on a row, the span adapted to short data, the
// window around a row (shifted at the ends of the data) and the weighted sum of one window.
// The calculator's smoothing transform and the bundles' smoothing adapter each own one. Setters
// change the weights, so one thread sets them at a time; Smooth only reads them and keeps the
// weights of shifted windows in a buffer of its own, so any number of threads may smooth through
// one operator while nobody changes it.
class ZSmoothOperator {
public:
    enum SmoothingType { SimpleAverage = 0, SavitzkyGolay = 1 };

    ZSmoothOperator();
    ~ZSmoothOperator() = default;

    // False and no change for a span below 2.
    bool SetSmoothingSpanAlgorithm(unsigned int span, SmoothingType type);
    // Makes span the current one and computes its centred weights; false when they are already
    // those of span and the type.
    bool SetCurrentSmoothingSpan(unsigned int span, bool grow);
    // Adapts the current span to data of size rows; true when it changed.
    bool NotifyDataSize(unsigned int size);
    // The rows before (left) and after (right) index that form its window in data of size rows;
    // false when the data is shorter than a window.
    bool GetNumLeftRightSuggestion(int index, int size, int &left, int &right) const;
    // The smoothed value of the row with left values before it and right after it in values, which
    // holds exactly that window in row order; the number 0 when the counts do not match.
    ZDataValue Smooth(int index, int left, int right, const QVector<ZDataValue> &values) const;
    // The same for a cached window, whose kinds are looked at only when it holds an empty or
    // imaginary value.
    ZDataValue Smooth(int index, int left, int right, const ZDataValueWindow &values) const;
    // The same for a window of left + right + 1 values in place: callers holding a longer block
    // smooth each row without copying its window out.
    ZDataValue Smooth(int left, int right, const ZDataValue *window) const;
    // The same for a window the caller knows to hold no empty or imaginary value: no value is
    // looked at for its kind.
    ZDataValue SmoothReal(int left, int right, const ZDataValue *window) const;
    // The numbers Smooth gives count consecutive rows whose windows are centred (left and right
    // the half width), into sums: values holds the first row's window and the count - 1 rows after
    // it. Rows at once, so that their sums overlap. False, with sums to be ignored, where a value
    // is not a finite number or text (those go row by row) or the centred weights are not those of
    // the current span.
    bool SmoothCentredReal(const ZDataValue *values, unsigned int count, double *sums) const;
    // The values Smooth gives the count rows from first on of data of size rows, into out: values
    // holds held rows from row from on. Stops at the first row whose window is not all held (or
    // that has none) and answers how many rows it smoothed. Runs of centred windows are summed
    // rows at once, so that their sums overlap: the way to smooth a block.
    unsigned int SmoothRows(const ZDataValue *values, unsigned int from, unsigned int held, unsigned int first,
                            unsigned int count, unsigned int size, ZDataValue *out) const;

    // The quartic least-squares weights of the window of left + right + 1 rows evaluated at its
    // row left, in row order, adjusted for an even span; false for a negative count.
    bool Savgol(double *weights, int span, int left, int right) const;

    unsigned int GetRequestedSpan() const { return mRequestedSpan; }
    unsigned int GetCurrentSpan() const { return mCurrentSpan; }
    unsigned int GetWindowSize() const { return mWindowSize; }
    unsigned int GetHalfWidth() const { return mHalfWidth; }
    SmoothingType GetSmoothingType() const { return mType; }
    // The centred weights of the current span; empty while they wait for the data size.
    const std::vector<double> &GetCentredWeights() const { return mWeights; }

    // Requested spans up to this get their weights at once; wider ones only once the data size
    // says how wide the window can be, so a huge span never allocates beyond the data.
    static constexpr unsigned int MaxEagerSpan = 4097;
    // Savitzky-Golay windows up to this many rows keep the weights of every window a series' ends
    // use, made once per span and shared by every operator of that span; wider ones make them
    // for each row they smooth.
    static constexpr unsigned int MaxTabledWindow = 257;

private:
    void SetCoefficientsForSimpleAverage(bool grow, unsigned int span);
    void SetCoefficientsForSavGolAlgorithm(bool grow, unsigned int span);
    void ReallocCoefficientArrays(unsigned int span);
    // The weights the operator keeps for a window of count rows with left rows before its row:
    // the centred ones or a table row; null where they have to be made.
    const double *KeptWeights(int left, long long count) const;
    template <bool CheckKinds>
    ZDataValue WeightedSum(int left, int right, const ZDataValue *window) const;
    // The weighted sum of the numbers of a window whose weights are made for it, each weight as it
    // is needed. Out of line, pure (it only reads and answers) and throwing nothing (it holds no
    // storage): a callee the compiler may take as writing memory would keep the caller's running
    // state in memory at every row, and one that may throw keeps there what the caller sums.
    __attribute__((pure, cold)) double MadeWeightsSum(int left, int right, const ZDataValue *window) const noexcept;
    template <bool CheckKinds>
    ZDataValue Sum(int left, long long count, const ZDataValue *window, const double *weights) const;

    unsigned int mRequestedSpan = 5;
    unsigned int mCurrentSpan = 5;
    unsigned int mWindowSize = 5;
    unsigned int mHalfWidth = 2;
    SmoothingType mType = SavitzkyGolay;
    int mPolynomialOrder = 4;
    bool mWeightsValid = false;
    SmoothingType mWeightsType = SavitzkyGolay; // the type the weights were made for
    std::vector<double> mWeights;               // the centred window's, in row order
    // For the current span's window of w rows, w rows of w weights: row left holds those of the
    // window with left rows before its row. Null for simple averages and wide windows.
    std::shared_ptr<const std::vector<double>> mWindowWeights;
    // What the per-row path asks, in one place: the weights are valid and of the current type,
    // and the table's values (which mWindowWeights keeps, in copies too). A table is set only
    // while the weights are kept.
    bool mKept = false;
    const double *mTable = nullptr;
};

// Asked for every row smoothed: inline.
inline bool ZSmoothOperator::GetNumLeftRightSuggestion(int index, int size, int &left, int &right) const {
    // Both types need the whole window inside the data: an even simple-average span covers one row
    // more than the span.
    if (size < 0 || static_cast<unsigned int>(size) < mWindowSize)
        return false;
    ShiftedSmoothingWindow(index, size, static_cast<int>(mHalfWidth), left, right);
    return true;
}

inline ZDataValue ZSmoothOperator::Smooth(int, int left, int right, const QVector<ZDataValue> &values) const {
    const long long count = static_cast<long long>(left) + right + 1;
    if (left < 0 || right < 0 || count != values.size())
        return ZDataValue(0.0);
    return Smooth(left, right, values.constData());
}

inline ZDataValue ZSmoothOperator::Smooth(int, int left, int right, const ZDataValueWindow &values) const {
    const long long count = static_cast<long long>(left) + right + 1;
    if (left < 0 || right < 0 || count != values.size())
        return ZDataValue(0.0);
    return values.IsReal() ? SmoothReal(left, right, values.constData()) : Smooth(left, right, values.constData());
}

// Asked for every row smoothed: the weights the operator keeps and the sum are inline, weights
// made for a row are not.
inline const double *ZSmoothOperator::KeptWeights(int left, long long count) const {
    // Valid weights are those of the current span's window of mWindowSize rows (an even simple
    // average included): any other count has none kept.
    if (count != mWindowSize)
        return nullptr;
    // A table's row of the centred window holds the centred weights. A table is set only with
    // valid weights, so the table alone answers: one test fewer on every row.
    if (mTable)
        return mTable + static_cast<size_t>(left) * mWindowSize;
    if (!mKept)
        return nullptr;
    if (mType != SavitzkyGolay || static_cast<unsigned int>(left) == mHalfWidth)
        return mWeights.data();
    return nullptr;
}

namespace ZSmoothing {
// The weighted sum of a window of Count real values, additions in row order, with no loop left.
template <int Count>
inline double FixedSum(const ZDataValue *v, const double *w) {
    double sum = 0.0;
#pragma GCC unroll 32
    for (int i = 0; i < Count; ++i)
        sum += v[i].GetNumber() * w[i];
    return sum;
}
} // namespace ZSmoothing

template <bool CheckKinds>
inline ZDataValue ZSmoothOperator::Sum(int left, long long count, const ZDataValue *v, const double *w) const {
    // Accumulated attributes are every value's; of those the result keeps the reference row's.
    const unsigned int attributes = (mType == SavitzkyGolay ? v[left] : v[count / 2]).GetAttributes();
    if constexpr (!CheckKinds) {
        // The windows smoothed most, up to 31 rows, summed without a loop's bookkeeping, which
        // costs a narrow window as much as its arithmetic and a 25-row one a fifth of its work.
        switch (count) {
        case 3: return ZDataValue(attributes, ZSmoothing::FixedSum<3>(v, w));
        case 5: return ZDataValue(attributes, ZSmoothing::FixedSum<5>(v, w));
        case 7: return ZDataValue(attributes, ZSmoothing::FixedSum<7>(v, w));
        case 9: return ZDataValue(attributes, ZSmoothing::FixedSum<9>(v, w));
        case 11: return ZDataValue(attributes, ZSmoothing::FixedSum<11>(v, w));
        case 13: return ZDataValue(attributes, ZSmoothing::FixedSum<13>(v, w));
        case 15: return ZDataValue(attributes, ZSmoothing::FixedSum<15>(v, w));
        case 17: return ZDataValue(attributes, ZSmoothing::FixedSum<17>(v, w));
        case 19: return ZDataValue(attributes, ZSmoothing::FixedSum<19>(v, w));
        case 21: return ZDataValue(attributes, ZSmoothing::FixedSum<21>(v, w));
        case 23: return ZDataValue(attributes, ZSmoothing::FixedSum<23>(v, w));
        case 25: return ZDataValue(attributes, ZSmoothing::FixedSum<25>(v, w));
        case 27: return ZDataValue(attributes, ZSmoothing::FixedSum<27>(v, w));
        case 29: return ZDataValue(attributes, ZSmoothing::FixedSum<29>(v, w));
        case 31: return ZDataValue(attributes, ZSmoothing::FixedSum<31>(v, w));
        default: break;
        }
    }
    double sum = 0.0;
    // Unrolled, a wide window's chain of additions takes fewer instructions, so that the next
    // row's chain starts while this one runs; the additions keep their order.
#pragma GCC unroll 4
    for (long long i = 0; i < count; ++i) {
        if constexpr (CheckKinds) {
            const unsigned int kind = v[i].GetKind();
            if (kind == ZData::DataValueKind::Empty || kind == ZData::DataValueKind::Imaginary)
                return ZDataValue();
        }
        sum += v[i].GetNumber() * w[i];
    }
    return ZDataValue(attributes, sum);
}

template <bool CheckKinds>
inline ZDataValue ZSmoothOperator::WeightedSum(int left, int right, const ZDataValue *v) const {
    if (left < 0 || right < 0 || !v)
        return ZDataValue(0.0);
    const long long count = static_cast<long long>(left) + right + 1;
    if (const double *w = KeptWeights(left, count))
        return Sum<CheckKinds>(left, count, v, w);
    if constexpr (CheckKinds) {
        for (long long i = 0; i < count; ++i) {
            const unsigned int kind = v[i].GetKind();
            if (kind == ZData::DataValueKind::Empty || kind == ZData::DataValueKind::Imaginary)
                return ZDataValue();
        }
    }
    const unsigned int attributes = (mType == SavitzkyGolay ? v[left] : v[count / 2]).GetAttributes();
    return ZDataValue(attributes, MadeWeightsSum(left, right, v));
}

inline ZDataValue ZSmoothOperator::Smooth(int left, int right, const ZDataValue *v) const {
    return WeightedSum<true>(left, right, v);
}

inline ZDataValue ZSmoothOperator::SmoothReal(int left, int right, const ZDataValue *v) const {
    return WeightedSum<false>(left, right, v);
}
