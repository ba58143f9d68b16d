#include "data/bundles/ZSmoothOperator.h"

#include <QMutex>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// Quartic least-squares weights of a window from -left to +right evaluated at offset 0. Offsets
// are scaled into [-1, 1] and the normal equations solved in long double: unscaled powers of wide
// windows (x^8 of 50 is 4e13) would cost the weights most of their digits.
void QuarticWeights(int left, int right, double *weights) {
    const int count = left + right + 1;
    constexpr int Terms = 5;
    if (count <= Terms) {
        // A quartic through five or fewer points reproduces them (with fewer, the system is
        // singular and resolves the same way).
        for (int i = 0; i < count; ++i)
            weights[i] = i == left ? 1.0 : 0.0;
        return;
    }
    const long double scale = left > right ? left : right;
    long double moments[2 * Terms - 1] = {};
    for (int j = -left; j <= right; ++j) {
        const long double u = j / scale;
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
    long double z[Terms];
    for (int r = 0; r < Terms; ++r)
        z[r] = a[r][Terms] / a[r][r];
    for (int j = -left; j <= right; ++j) {
        const long double u = j / scale;
        long double w = 0.0L, p = 1.0L;
        for (long double zk : z) {
            w += zk * p;
            p *= u;
        }
        weights[j + left] = static_cast<double>(w);
    }
}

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
    QuarticWeights(left, right, weights);
    const int count = left + right + 1;
    // An even span n smooths over n + 1 rows with its two ends partly outside the span.
    if (span <= 0 || (span & 1) != 0 || count != (span | 1))
        return true;
    const double n = span;
    double e = 0.0;
    double &first = weights[0];
    double &last = weights[count - 1];
    if (left == 0) {
        e = last;
        last = 0.0;
    } else if (right == 0) {
        e = first;
        first = 0.0;
    } else {
        e = (left / n) * std::fabs(first) + (right / n) * std::fabs(last);
        first *= 1.0 - left / n;
        last *= 1.0 - right / n;
    }
    const double f = 1.0 / (1.0 - e);
    for (int i = 1; i < count - 1; ++i)
        weights[i] *= f;
    if (left == 0)
        first *= f;
    else if (right == 0)
        last *= f;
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

void ZSmoothOperator::WindowWeights(int left, int right, std::vector<double> &weights) const {
    const int count = left + right + 1;
    weights.resize(static_cast<size_t>(count));
    if (mType == SimpleAverage) {
        std::fill(weights.begin(), weights.end(), 1.0 / count);
        return;
    }
    Savgol(weights.data(), static_cast<int>(mCurrentSpan), left, right);
}

bool ZSmoothOperator::SmoothCentredReal(const ZDataValue *values, unsigned int count, double *sums) const {
    constexpr size_t Held = 1024; // numbers copied out at a time
    // Rows summed side by side, two to a vector of the compiler's: each lane adds the products
    // as a double does.
    using Pair = double __attribute__((vector_size(2 * sizeof(double))));
    constexpr size_t Pairs = 6;
    const size_t w = mWeights.size();
    if (values == nullptr || sums == nullptr || mType != SavitzkyGolay || !mWeightsValid || mWeightsType != mType
        || w != 2 * static_cast<size_t>(mHalfWidth) + 1 || w > Held / 2)
        return false;
    const double *weights = mWeights.data();
    // The numbers in a row of their own, their kinds looked at on the way, and rows summed side
    // by side: each row's sum is still formed in WeightedSum's order, one weight after the other.
    double x[Held];
    const size_t batch = Held - (w - 1);
    for (size_t done = 0; done < count;) {
        const size_t rows = std::min<size_t>(batch, count - done);
        const ZDataValue *v = values + done;
        bool real = true;
        for (size_t i = 0; i < rows + w - 1; ++i) {
            const unsigned int kind = v[i].GetKind();
            real &= kind != ZData::DataValueKind::Empty && kind != ZData::DataValueKind::Imaginary;
            x[i] = v[i].GetNumber();
        }
        if (!real)
            return false;
        double *out = sums + done;
        size_t r = 0;
        for (; r + 2 * Pairs <= rows; r += 2 * Pairs) {
            Pair a[Pairs] = {};
            const double *p = x + r;
            for (size_t k = 0; k < w; ++k) {
                const Pair wk = {weights[k], weights[k]};
                for (size_t j = 0; j < Pairs; ++j) {
                    Pair lane;
                    std::memcpy(&lane, p + k + 2 * j, sizeof lane);
                    a[j] += lane * wk;
                }
            }
            std::memcpy(out + r, a, sizeof a);
        }
        for (; r < rows; ++r) {
            double sum = 0.0;
            for (size_t k = 0; k < w; ++k)
                sum += x[r + k] * weights[k];
            out[r] = sum;
        }
        done += rows;
    }
    return true;
}

double ZSmoothOperator::MadeWeightsSum(int left, int right, const ZDataValue *v) const {
    std::vector<double> weights;
    WindowWeights(left, right, weights);
    // In row order, as Sum adds.
    double sum = 0.0;
    for (size_t i = 0; i < weights.size(); ++i)
        sum += v[i].GetNumber() * weights[i];
    return sum;
}
