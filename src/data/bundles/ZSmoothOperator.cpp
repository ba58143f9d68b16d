#include "data/bundles/ZSmoothOperator.h"

#include "data/analysis/BlockMath.h"

#include "base/numeric/VectorLoops.h"

#include <QMutex>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// The quartic least-squares fit of a window from -left to +right evaluated at offset 0, whose
// weights are made one at a time, so that a window's weighted sum needs no storage. Offsets are
// scaled into [-1, 1] and the normal equations solved in long double: unscaled powers of wide
// windows (x^8 of 50 is 4e13) would cost the weights most of their digits.
class QuarticFit {
public:
    QuarticFit(int left, int right)
        : mLeft(left)
        , mUnit(left + right + 1 <= Terms) {
        // A quartic through five or fewer points reproduces them (with fewer, the system is
        // singular and resolves the same way).
        if (mUnit)
            return;
        mScale = left > right ? left : right;
        long double moments[2 * Terms - 1] = {};
        for (int j = -left; j <= right; ++j) {
            const long double u = j / mScale;
            long double p = 1.0L;
            for (long double &m : moments) {
                m += p;
                p *= u;
            }
        }
        long double a[Terms][Terms + 1];
        for (int r = 0; r < Terms; ++r) {
            for (int c = 0; c < Terms; ++c)
                a[r][c] = moments[r + c];
            a[r][Terms] = r == 0 ? 1.0L : 0.0L;
        }
        for (int col = 0; col < Terms; ++col) {
            int pivot = col;
            for (int r = col + 1; r < Terms; ++r) {
                if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                    pivot = r;
            }
            if (pivot != col) {
                for (int c = 0; c <= Terms; ++c)
                    std::swap(a[col][c], a[pivot][c]);
            }
            for (int r = 0; r < Terms; ++r) {
                if (r == col)
                    continue;
                const long double f = a[r][col] / a[col][col];
                for (int c = col; c <= Terms; ++c)
                    a[r][c] -= f * a[col][c];
            }
        }
        for (int r = 0; r < Terms; ++r)
            mZ[r] = a[r][Terms] / a[r][r];
    }

    // The weight of the window's row i (0 for its first).
    double Weight(int i) const {
        if (mUnit)
            return i == mLeft ? 1.0 : 0.0;
        const long double u = (i - mLeft) / mScale;
        long double w = 0.0L, p = 1.0L;
        for (long double zk : mZ) {
            w += zk * p;
            p *= u;
        }
        return static_cast<double>(w);
    }

private:
    static constexpr int Terms = 5;
    int mLeft;
    bool mUnit;
    long double mScale = 1.0L;
    long double mZ[Terms] = {};
};

// The weights Savgol gives a window of a span, one at a time. An even span n smooths over n + 1
// rows with its two ends partly outside the span: the ends are cut and the rest scaled by f.
class SpanWindowWeights {
public:
    SpanWindowWeights(int span, int left, int right)
        : mFit(left, right)
        , mLast(left + right) {
        if (span <= 0 || (span & 1) != 0 || left + right + 1 != (span | 1))
            return;
        const double n = span;
        const double first = mFit.Weight(0);
        const double last = mFit.Weight(mLast);
        double e = 0.0;
        if (left == 0) {
            mEnds = FirstScaledLastCut;
            e = last;
        } else if (right == 0) {
            mEnds = FirstCutLastScaled;
            e = first;
        } else {
            mEnds = BothShare;
            e = (left / n) * std::fabs(first) + (right / n) * std::fabs(last);
            mFirstShare = 1.0 - left / n;
            mLastShare = 1.0 - right / n;
        }
        mF = 1.0 / (1.0 - e);
    }

    double Weight(int i) const {
        const double w = mFit.Weight(i);
        if (mEnds == Unadjusted)
            return w;
        if (i == 0)
            return mEnds == FirstScaledLastCut ? w * mF : mEnds == FirstCutLastScaled ? 0.0 : w * mFirstShare;
        if (i == mLast)
            return mEnds == FirstScaledLastCut ? 0.0 : mEnds == FirstCutLastScaled ? w * mF : w * mLastShare;
        return w * mF;
    }

private:
    enum Ends { Unadjusted, FirstScaledLastCut, FirstCutLastScaled, BothShare };

    QuarticFit mFit;
    int mLast;
    Ends mEnds = Unadjusted;
    double mF = 1.0;
    double mFirstShare = 1.0;
    double mLastShare = 1.0;
};

// The window weights of a Savitzky-Golay span, shared by every operator smoothing with it: a
// series' ends need as many windows as the span is wide, and solving each anew per row costs
// more than the smoothing. Kept while an operator holds them.
std::shared_ptr<const std::vector<double>> SharedWindowWeights(const ZSmoothOperator &op, unsigned int span) {
    static QMutex mutex;
    static std::map<unsigned int, std::weak_ptr<const std::vector<double>>> tables;
    QMutexLocker lock(&mutex);
    std::weak_ptr<const std::vector<double>> &slot = tables[span];
    if (std::shared_ptr<const std::vector<double>> table = slot.lock())
        return table;
    const int w = static_cast<int>(span | 1u);
    auto table = std::make_shared<std::vector<double>>(static_cast<size_t>(w) * static_cast<size_t>(w));
    for (int left = 0; left < w; ++left)
        op.Savgol(table->data() + static_cast<size_t>(left) * static_cast<size_t>(w), static_cast<int>(span), left,
                  w - 1 - left);
    slot = table;
    return table;
}

} // namespace

ZSmoothOperator::ZSmoothOperator() {
    SetCurrentSmoothingSpan(5, true);
}

bool ZSmoothOperator::SetSmoothingSpanAlgorithm(unsigned int span, SmoothingType type) {
    if (span < 2)
        return false;
    if (span == mRequestedSpan && type == mType && mWeightsValid)
        return true;
    const bool grow = span > mRequestedSpan;
    mRequestedSpan = span;
    mType = type;
    if (span > MaxEagerSpan) {
        // The weights wait for NotifyDataSize, which never makes the span wider than the data.
        mCurrentSpan = span;
        mWindowSize = span | 1u;
        mHalfWidth = span / 2;
        mWeightsValid = false;
        mWeights.clear();
        mWeights.shrink_to_fit();
        mWindowWeights.reset();
        mKept = false;
        mTable = nullptr;
        return true;
    }
    SetCurrentSmoothingSpan(span, grow);
    return true;
}

bool ZSmoothOperator::SetCurrentSmoothingSpan(unsigned int span, bool grow) {
    if (span == mCurrentSpan && mWeightsValid && mWeightsType == mType)
        return false;
    mCurrentSpan = span;
    mWindowSize = span | 1u;
    mHalfWidth = span / 2;
    if (mType == SimpleAverage)
        SetCoefficientsForSimpleAverage(grow, span);
    else
        SetCoefficientsForSavGolAlgorithm(grow, span);
    mWeightsType = mType;
    mWeightsValid = true;
    mWindowWeights.reset();
    if (mType == SavitzkyGolay && mWindowSize <= MaxTabledWindow)
        mWindowWeights = SharedWindowWeights(*this, span);
    mKept = true;
    mTable = mWindowWeights ? mWindowWeights->data() : nullptr;
    return true;
}

void ZSmoothOperator::ReallocCoefficientArrays(unsigned int span) {
    mWeights.resize(span | 1u);
}

void ZSmoothOperator::SetCoefficientsForSimpleAverage(bool, unsigned int span) {
    ReallocCoefficientArrays(span);
    const double n = span;
    std::fill(mWeights.begin(), mWeights.end(), 1.0 / n);
    if ((span & 1u) == 0) {
        // An even span covers n + 1 rows, the two ends counting half.
        mWeights.front() = 0.5 / n;
        mWeights.back() = 0.5 / n;
    }
}

void ZSmoothOperator::SetCoefficientsForSavGolAlgorithm(bool, unsigned int span) {
    ReallocCoefficientArrays(span);
    const int h = static_cast<int>(span / 2);
    Savgol(mWeights.data(), static_cast<int>(span), h, h);
}

bool ZSmoothOperator::Savgol(double *weights, int span, int left, int right) const {
    if (weights == nullptr || left < 0 || right < 0)
        return false;
    const SpanWindowWeights window(span, left, right);
    for (int i = 0; i <= left + right; ++i)
        weights[i] = window.Weight(i);
    return true;
}

bool ZSmoothOperator::NotifyDataSize(unsigned int size) {
    unsigned int span = mRequestedSpan;
    if (size < mRequestedSpan) {
        if (mType == SavitzkyGolay && size > 2)
            span = (size & 1u) != 0 ? size : size - 1;
        else if (mType == SimpleAverage && size >= 2)
            span = size;
        else
            return false;
    } else if ((size & 1u) == 0 && size == mRequestedSpan) {
        span = size - 1;
    }
    return SetCurrentSmoothingSpan(span, false);
}

namespace {

constexpr size_t HeldNumbers = 1024; // numbers copied out of a block at a time

// The sums of rows consecutive windows of w weights over the numbers x (rows + w - 1 of them),
// each formed in Sum's order, one weight after the other, into sums. Rows side by side, Lanes to a
// vector: each lane adds the products as a double does, every product rounded before it is added
// (no fused multiply-add), so every width gives the same sums.
template <size_t Lanes>
[[gnu::always_inline]] inline void WindowSums(const double *x, size_t rows, const double *weights, size_t w,
                                              double *sums) {
    using Vector = typename VectorLoops::Doubles<Lanes>::Type;
    constexpr size_t Vectors = 6;
    size_t r = 0;
    for (; r + Lanes * Vectors <= rows; r += Lanes * Vectors) {
        Vector a[Vectors] = {};
        const double *p = x + r;
        for (size_t k = 0; k < w; ++k) {
            const double wk = weights[k]; // broadcast by the product
            for (size_t j = 0; j < Vectors; ++j) {
                Vector product;
                std::memcpy(&product, p + k + Lanes * j, sizeof product);
                product *= wk;
                VectorLoops::KeepRounded(product);
                a[j] += product;
            }
        }
        for (size_t j = 0; j < Vectors; ++j)
            std::memcpy(sums + r + Lanes * j, &a[j], sizeof a[j]);
    }
    for (; r + Lanes <= rows; r += Lanes) {
        Vector a = {};
        for (size_t k = 0; k < w; ++k) {
            Vector product;
            std::memcpy(&product, x + r + k, sizeof product);
            product *= weights[k];
            VectorLoops::KeepRounded(product);
            a += product;
        }
        std::memcpy(sums + r, &a, sizeof a);
    }
    for (; r < rows; ++r) {
        double sum = 0.0;
        for (size_t k = 0; k < w; ++k) {
            double product = x[r + k] * weights[k];
            VectorLoops::KeepRounded(product);
            sum += product;
        }
        sums[r] = sum;
    }
}

// WindowSums in the widest vectors the processor has. Only the sums run there: the rest of a
// smoothing pass (Sum's loops among it) keeps the common instructions, under which no
// multiply-add can fuse.
void WidestWindowSums(const double *x, size_t rows, const double *weights, size_t w, double *sums) {
    VectorLoops::InWidestVectors(PRISM_VECTOR_LANES_LOOP(lanes) {
        WindowSums<decltype(lanes)::value>(x, rows, weights, w, sums);
    });
}

// Copies the numbers of count values (at most HeldNumbers) into x; true when each is a finite
// number or text. False leaves the values to a form that looks at each one (an empty, imaginary
// or infinite one, or any kind unknown).
bool CopyNumbers(const ZDataValue *v, size_t count, double *x) {
    quint32 flags[HeldNumbers];
    return ZData::BlockMath::SplitValues(v, count, x, flags);
}

} // namespace

bool ZSmoothOperator::SmoothCentredReal(const ZDataValue *values, unsigned int count, double *sums) const {
    const size_t w = mWeights.size();
    if (values == nullptr || sums == nullptr || mType != SavitzkyGolay || !mWeightsValid || mWeightsType != mType
        || w != 2 * static_cast<size_t>(mHalfWidth) + 1 || w > HeldNumbers / 2)
        return false;
    // The numbers in a row of their own, their kinds looked at on the way.
    double x[HeldNumbers];
    const size_t batch = HeldNumbers - (w - 1);
    for (size_t done = 0; done < count;) {
        const size_t rows = std::min<size_t>(batch, count - done);
        if (!CopyNumbers(values + done, rows + w - 1, x))
            return false;
        WidestWindowSums(x, rows, mWeights.data(), w, sums + done);
        done += rows;
    }
    return true;
}

unsigned int ZSmoothOperator::SmoothRows(const ZDataValue *values, unsigned int from, unsigned int held,
                                         unsigned int first, unsigned int count, unsigned int size,
                                         ZDataValue *out) const {
    if (values == nullptr || out == nullptr || size > 0x7FFFFFFFu)
        return 0;
    const quint64 heldEnd = static_cast<quint64>(from) + held;
    const unsigned int h = mHalfWidth;
    const size_t w = 2 * static_cast<size_t>(h) + 1;
    // Centred windows go rows at once where their kept weights are the centred ones (those of
    // either type's window of the current span).
    const bool runs = mKept && mWeights.size() == w && w == mWindowSize && w <= HeldNumbers / 2;
    const size_t batch = HeldNumbers - (w - 1);
    double x[HeldNumbers], sums[HeldNumbers];
    unsigned int done = 0;
    while (done < count) {
        const quint64 row = static_cast<quint64>(first) + done;
        int left = 0, right = 0;
        if (row >= size || !GetNumLeftRightSuggestion(static_cast<int>(row), static_cast<int>(size), left, right))
            break;
        const quint64 start = row - static_cast<unsigned int>(left);
        if (start < from || start + static_cast<unsigned int>(left) + static_cast<unsigned int>(right) + 1 > heldEnd)
            break;
        const ZDataValue *v = values + (start - from);
        if (runs && left == static_cast<int>(h) && right == static_cast<int>(h)) {
            // Up to the first row whose window reaches the data's end or past the values held.
            const quint64 end = std::min({static_cast<quint64>(first) + count, static_cast<quint64>(size) - h,
                                          heldEnd - h});
            const size_t run = static_cast<size_t>(end - row);
            for (size_t r = 0; r < run;) {
                const size_t rows = std::min(batch, run - r);
                const ZDataValue *b = v + r;
                ZDataValue *o = out + done + r;
                if (CopyNumbers(b, rows + w - 1, x)) {
                    // Each result keeps the attributes of its row, as Sum's do.
                    const ZDataValue *centre = b + h;
                    WidestWindowSums(x, rows, mWeights.data(), w, sums);
                    for (size_t j = 0; j < rows; ++j)
                        o[j] = ZDataValue(centre[j].GetAttributes(), sums[j]);
                } else {
                    for (size_t j = 0; j < rows; ++j)
                        o[j] = Smooth(static_cast<int>(h), static_cast<int>(h), b + j);
                }
                r += rows;
            }
            done += static_cast<unsigned int>(run);
            continue;
        }
        out[done++] = Smooth(left, right, v);
    }
    return done;
}

double ZSmoothOperator::MadeWeightsSum(int left, int right, const ZDataValue *v) const noexcept {
    // In row order, as Sum adds, each weight as WindowWeights makes it.
    const int count = left + right + 1;
    double sum = 0.0;
    if (mType == SimpleAverage) {
        const double w = 1.0 / count;
        for (int i = 0; i < count; ++i)
            sum += v[i].GetNumber() * w;
        return sum;
    }
    const SpanWindowWeights window(static_cast<int>(mCurrentSpan), left, right);
    for (int i = 0; i < count; ++i)
        sum += v[i].GetNumber() * window.Weight(i);
    return sum;
}
