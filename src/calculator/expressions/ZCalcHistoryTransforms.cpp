#include "calculator/expressions/ZCalcHistoryTransforms.h"

#include "calculator/expressions/ZCalcInputBlock.h"
#include "calculator/expressions/ZCalcTransformResults.h"

#include "data/analysis/BlockMath.h"

#include "base/numeric/ProcessorFeatures.h"
#include "base/numeric/VectorLoops.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <new>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace FuncType = ZCalcParserLib::FuncType;
namespace R = ZCalcTransformResult;

namespace {

constexpr unsigned int PreviewOnly = 0xFF | ZData::DataValueAttribute::Preview;

ZDataValue PreviewKept(ZDataValue v) {
    v.SetFlags(v.GetFlags() & PreviewOnly);
    return v;
}

bool SameValue(const ZDataValue &a, const ZDataValue &b) {
    return a.GetFlags() == b.GetFlags() && a.GetNumber() == b.GetNumber();
}

// (a + b) / 2 as the value operators give it; two real numbers, every row's case, without their calls.
ZDataValue Midpoint(const ZDataValue &a, const ZDataValue &b) {
    if (a.GetKind() == ZData::DataValueKind::Number && b.GetKind() == ZData::DataValueKind::Number)
        return ZDataValue(a.GetAttributes() | b.GetAttributes(), (a.GetNumber() + b.GetNumber()) / 2.0);
    return (a + b) / 2.0;
}

// The divisions are most of a window's arithmetic: these loops run in the widest vectors the
// processor has. Each quotient, sum, difference and product is rounded alike in every width, and
// no product is added to anything (no fused multiply-add can form), so the results are the same.
using VectorLoops::InWidestVectors;

void DivideAll(double *__restrict values, unsigned int count, double divisor) {
    InWidestVectors(PRISM_VECTOR_LOOP {
        for (unsigned int i = 0; i < count; ++i)
            values[i] = values[i] / divisor;
    });
}

// The slope of each of count windows: the difference of its halves' means over half steps of
// its mean step, the window's distance times inverse (a power of two's) or over steps.
void Slopes(const double *__restrict oldestX, const double *__restrict newestX,
            const double *__restrict older, const double *__restrict newer, unsigned int count, int half,
            int steps, double *__restrict slopes) {
    // Dividing by a power of two and multiplying by its inverse round the same quotient alike.
    if ((steps & (steps - 1)) == 0) {
        const double inverse = 1.0 / steps;
        InWidestVectors(PRISM_VECTOR_LOOP {
            for (unsigned int j = 0; j < count; ++j) {
                const double h = (newestX[j] - oldestX[j]) * inverse;
                slopes[j] = (newer[j] - older[j]) / (half * h);
            }
        });
    } else {
        InWidestVectors(PRISM_VECTOR_LOOP {
            for (unsigned int j = 0; j < count; ++j) {
                const double h = (newestX[j] - oldestX[j]) / steps;
                slopes[j] = (newer[j] - older[j]) / (half * h);
            }
        });
    }
}

// The Averaging rule over a run of points takes the mean of each window's older and newer halves:
// both are runs of (n + 1) / 2 points, and a window's newer half is the older half of the window
// half = n / 2 points on. So each such run is summed (first point first, as the calculator sums it)
// and divided once, serving two windows; the flags are gathered by the same runs. Run s covers
// points s to s + means - 1. The arrays never overlap: told so, the compiler sums runs in pairs.
template <int N>
void HalfMeans(int span, const double *__restrict py, const unsigned int *__restrict attributes,
               unsigned int runs, double *__restrict means, unsigned int *__restrict bits) {
    const int n = N > 0 ? N : span;
    const int count = (n + 1) / 2;
    InWidestVectors(PRISM_VECTOR_LOOP {
        // Copies the loop owns: the lambda's references might alias the stores, which would keep
        // the loop scalar, reloading the run count at every run.
        const double *__restrict y = py;
        const unsigned int *__restrict a = attributes;
        double *__restrict m = means;
        unsigned int *__restrict out = bits;
        const std::size_t total = runs;
        for (std::size_t s = 0; s < total; ++s) {
            const double *p = y + s;
            double sum = 0.0;
#pragma GCC unroll 16
            for (int i = 0; i < count; ++i)
                sum += p[i];
            unsigned int b = 0;
#pragma GCC unroll 16
            for (int i = 0; i < count; ++i)
                b |= a[s + static_cast<std::size_t>(i)];
            // A known run length divides in the same pass; an unrolled one's loop stays scalar
            // and divides after, in vectors.
            m[s] = N > 0 ? sum / count : sum;
            out[s] = b;
        }
    });
    if (N == 0)
        DivideAll(means, runs, count);
}

// Spans up to 16, the usual ones, with the runs' length known to the compiler: the sums unroll
// and neighbouring runs are summed side by side.
void AveragingHalfMeans(int n, const double *py, const unsigned int *attributes, unsigned int runs,
                        double *means, unsigned int *bits) {
    using Means = void (*)(int, const double *, const unsigned int *, unsigned int, double *, unsigned int *);
    static constexpr Means sums[] = {
        HalfMeans<0>,  HalfMeans<0>,  HalfMeans<2>,  HalfMeans<3>,  HalfMeans<4>,  HalfMeans<5>,
        HalfMeans<6>,  HalfMeans<7>,  HalfMeans<8>,  HalfMeans<9>,  HalfMeans<10>, HalfMeans<11>,
        HalfMeans<12>, HalfMeans<13>, HalfMeans<14>, HalfMeans<15>, HalfMeans<16>};
    const Means f = n >= 0 && n < static_cast<int>(std::size(sums)) ? sums[n] : HalfMeans<0>;
    f(n, py, attributes, runs, means, bits);
}

// Outputs from their parts: result j is an output with independent value xNumbers[j] flagged
// xFlags[j] and result value yNumbers[j] flagged yFlags[j], the flags as SetOutput keeps them.
void WriteOutputsPlain(ZCalcResultData *__restrict results, const double *xNumbers,
                       const unsigned int *xFlags, const double *yNumbers, const unsigned int *yFlags,
                       unsigned int count) {
    for (unsigned int j = 0; j < count; ++j) {
        ZCalcResultData &r = results[j];
        r.status = R::Output;
        r.independent = ZDataValue(xNumbers[j]);
        r.independent.SetFlags(xFlags[j]);
        r.result = ZDataValue(yNumbers[j]);
        r.result.SetFlags(yFlags[j]);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight results are 56 words in four registers, the last half full: result k's status at word 7k,
// its independent value's flag word and number at 7k + 1 to 7k + 3, its result's at 7k + 4 to
// 7k + 6. The independent numbers (words 0-15) and both flag words (16-23 and 24-31) go in by
// one two-register gather, the result numbers by a second; the status stays 0, an output's.
struct OutputWords {
    alignas(64) int fromFirst[4][16]{};
    alignas(64) int fromSecond[4][16]{};
    __mmask16 first[4]{}, second[4]{};
    OutputWords() {
        for (int d = 0; d < 56; ++d) {
            const int k = d / 7, part = d % 7, r = d / 16, e = d % 16;
            if (part == 0)
                continue;
            if (part <= 4) {
                first[r] = __mmask16(first[r] | (1u << e));
                fromFirst[r][e] = part == 1 ? 16 + k : part == 4 ? 24 + k : 2 * k + part - 2;
            } else {
                second[r] = __mmask16(second[r] | (1u << e));
                fromSecond[r][e] = 2 * k + part - 5;
            }
        }
    }
};
static_assert(R::Output == 0, "the gathered words leave the status 0");
static_assert(sizeof(ZCalcResultData) == 28, "results are packed in 28 bytes");

// The gathering tables in registers, loaded once per call: stores through the results might alias
// the tables, so the compiler would otherwise load them again for every eight.
struct OutputRegisters {
    __m512i fromFirst[4], fromSecond[4];
    __mmask16 first[4], second[4];
};

[[gnu::target("avx512f")]] inline OutputRegisters InRegisters(const OutputWords &words) {
    OutputRegisters o;
    for (int r = 0; r < 4; ++r) {
        o.fromFirst[r] = _mm512_load_si512(words.fromFirst[r]);
        o.fromSecond[r] = _mm512_load_si512(words.fromSecond[r]);
        o.first[r] = words.first[r];
        o.second[r] = words.second[r];
    }
    return o;
}

// The eight results from independent numbers x, result numbers y and the flag words, the eight
// independent ones then the eight result ones.
[[gnu::target("avx512f")]] inline void StoreOutputs8(ZCalcResultData *results, const OutputRegisters &o,
                                                     __m512d x, __m512d y, __m512i flags) {
    char *out = reinterpret_cast<char *>(results);
    for (int r = 0; r < 4; ++r) {
        const __m512i v = _mm512_mask_permutexvar_epi32(
            _mm512_maskz_permutex2var_epi32(o.first[r], _mm512_castpd_si512(x), o.fromFirst[r], flags),
            o.second[r], o.fromSecond[r], _mm512_castpd_si512(y));
        if (r < 3)
            _mm512_storeu_si512(out + 64 * r, v);
        else
            _mm512_mask_storeu_epi32(out + 64 * r, __mmask16(0x00FF), v);
    }
}

#endif

// The midpoint of each of count pairs of numbers back apart with its flags, as Midpoint gives it for
// two numbers, and each result's flags from its halves' bits; whether all were of kind number.
bool NumberMidpoints(const double *numbers, const unsigned int *flags, unsigned int back,
                     const unsigned int *olderBits, const unsigned int *newerBits, unsigned int count,
                     double *midpoints, unsigned int *midpointFlags, unsigned int *resultFlags) {
    unsigned int numbersOnly = 1;
    InWidestVectors(PRISM_VECTOR_LOOP {
        const double *__restrict a = numbers;
        const unsigned int *__restrict fa = flags;
        const double *__restrict b = numbers + back;
        const unsigned int *__restrict fb = flags + back;
        const unsigned int *__restrict older = olderBits;
        const unsigned int *__restrict newer = newerBits;
        double *__restrict mid = midpoints;
        unsigned int *__restrict midFlags = midpointFlags;
        unsigned int *__restrict yFlags = resultFlags;
        const std::size_t n = count;
        for (std::size_t j = 0; j < n; ++j)
            mid[j] = (a[j] + b[j]) / 2.0;
        unsigned int all = 1;
        for (std::size_t j = 0; j < n; ++j) {
            all &= static_cast<unsigned int>((fa[j] & 0xFFu) == ZData::DataValueKind::Number) &
                   static_cast<unsigned int>((fb[j] & 0xFFu) == ZData::DataValueKind::Number);
            midFlags[j] =
                ((fa[j] | fb[j]) & ZData::DataValueAttribute::Preview) | ZData::DataValueKind::Number;
            yFlags[j] =
                ((older[j] | newer[j]) & ZData::DataValueAttribute::Preview) | ZData::DataValueKind::Number;
        }
        numbersOnly = all;
    });
    return numbersOnly != 0;
}

#if defined(__x86_64__) && defined(__GNUC__)
// NumberMidpoints and the writing of the outputs in one pass, eight windows at a time.
[[gnu::target("avx512f")]] bool WindowOutputsAvx512(ZCalcResultData *results, const double *numbers,
                                                    const unsigned int *flags, unsigned int back,
                                                    const unsigned int *olderBits,
                                                    const unsigned int *newerBits, const double *slopes,
                                                    unsigned int count) {
    static const OutputWords words;
    const OutputRegisters o = InRegisters(words);
    const __m512i kindBits = _mm512_set1_epi32(0xFF);
    const __m512i number = _mm512_set1_epi32(static_cast<int>(ZData::DataValueKind::Number));
    const __m512i preview = _mm512_set1_epi32(static_cast<int>(ZData::DataValueAttribute::Preview));
    const __m512d two = _mm512_set1_pd(2.0);
    const __mmask16 eight = 0x00FF;
    __mmask16 numbersOnly = eight;
    unsigned int j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m512i fa = _mm512_maskz_loadu_epi32(eight, flags + j);
        const __m512i fb = _mm512_maskz_loadu_epi32(eight, flags + j + back);
        numbersOnly &= _mm512_mask_cmpeq_epi32_mask(eight, _mm512_and_si512(fa, kindBits), number) &
                       _mm512_mask_cmpeq_epi32_mask(eight, _mm512_and_si512(fb, kindBits), number);
        const __m512d mid = _mm512_div_pd(
            _mm512_add_pd(_mm512_loadu_pd(numbers + j), _mm512_loadu_pd(numbers + j + back)), two);
        const __m512i midFlags = _mm512_or_si512(_mm512_and_si512(_mm512_or_si512(fa, fb), preview), number);
        const __m512i bits = _mm512_or_si512(_mm512_maskz_loadu_epi32(eight, olderBits + j),
                                             _mm512_maskz_loadu_epi32(eight, newerBits + j));
        const __m512i slopeFlags = _mm512_or_si512(_mm512_and_si512(bits, preview), number);
        StoreOutputs8(results + j, o, mid, _mm512_loadu_pd(slopes + j),
                      _mm512_maskz_shuffle_i64x2(__mmask8(0xFF), midFlags, slopeFlags, 0x44));
    }
    double mid[8];
    unsigned int midFlags[8], slopeFlags[8];
    const bool tail = NumberMidpoints(numbers + j, flags + j, back, olderBits + j, newerBits + j, count - j,
                                      mid, midFlags, slopeFlags);
    WriteOutputsPlain(results + j, mid, midFlags, slopes + j, slopeFlags, count - j);
    return numbersOnly == eight && tail;
}
#endif

// The outputs of count windows whose ends are both rows of the range: each window's oldest
// independent value is back rows before its newest. By chunks that stay in the nearest cache: the
// independent values split, the midpoints of two numbers in vectors, the results written whole;
// a window with an end of another kind than a number then takes the general midpoint.
void SetWindowOutputs(ZCalcResultData *results, const ZDataValue *newest, unsigned int back,
                      const double *slopes, const unsigned int *olderBits, const unsigned int *newerBits,
                      unsigned int count) {
    constexpr unsigned int Chunk = 512;
    double numbers[Chunk + ZCalcDerivativeTransform::MaxDirectSpan];
    unsigned int flags[Chunk + ZCalcDerivativeTransform::MaxDirectSpan];
    const ZDataValue *const oldest = newest - back;
    for (unsigned int c0 = 0; c0 < count; c0 += Chunk) {
        const unsigned int c = std::min(Chunk, count - c0);
        ZData::BlockMath::SplitValues(oldest + c0, c + back, numbers, flags);
        bool numbersOnly;
#if defined(__x86_64__) && defined(__GNUC__)
        if (ProcessorFeatures::HasAvx512()) {
            numbersOnly = WindowOutputsAvx512(results + c0, numbers, flags, back, olderBits + c0,
                                              newerBits + c0, slopes + c0, c);
        } else
#endif
        {
            double midpoints[Chunk];
            unsigned int midpointFlags[Chunk], slopeFlags[Chunk];
            numbersOnly = NumberMidpoints(numbers, flags, back, olderBits + c0, newerBits + c0, c, midpoints,
                                          midpointFlags, slopeFlags);
            WriteOutputsPlain(results + c0, midpoints, midpointFlags, slopes + c0, slopeFlags, c);
        }
        if (numbersOnly)
            continue;
        for (unsigned int j = c0; j < c0 + c; ++j) {
            const ZDataValue &a = oldest[j];
            const ZDataValue &b = newest[j];
            if (a.GetKind() != ZData::DataValueKind::Number || b.GetKind() != ZData::DataValueKind::Number)
                ZCalcTransformUtil::SetOutput(
                    results[j], Midpoint(a, b),
                    ((olderBits[j] | newerBits[j]) & ZData::DataValueAttribute::Preview) |
                        ZData::DataValueKind::Number,
                    slopes[j]);
        }
    }
}

} // namespace

// ---- family --------------------------------------------------------------------------------------------

ZCalcFunctionTransformWHP::ZCalcFunctionTransformWHP(FuncType::Enum type, unsigned long span)
    : ZCalcFunctionBaseTransform(type) {
    mHistory.SetHistorySpan(span);
}

void ZCalcFunctionTransformWHP::InitializeTransform() {
    mHistory.ClearHistory();
}

int ZCalcFunctionTransformWHP::EvaluateTransform(unsigned int index, const ZDataPoint2D &in,
                                                 ZDataPoint2D &out) {
    bool restart = false;
    if (!ZCalcTransformUtil::CheckSequence(index, mNextIndex, restart))
        return R::OutOfSequence;
    if (restart)
        InitializeTransform();
    return EvaluateTransform(in, out);
}

int ZCalcFunctionTransformWHP::EvaluateTransform(unsigned int index, const ZDataValue &independent,
                                                 const ZDataPoint2D &in, ZDataPoint2D &out) {
    bool restart = false;
    if (!ZCalcTransformUtil::CheckSequence(index, mNextIndex, restart))
        return R::OutOfSequence;
    if (restart)
        InitializeTransform();
    return EvaluateTransform(independent, in, out);
}

bool ZCalcFunctionTransformWHP::BeginRange(const ZCalcTransformRows &rows, ZCalcResultData *results) {
    return ZCalcTransformUtil::BeginRange(rows, mNextIndex, results, [this] { InitializeTransform(); });
}

int ZCalcFunctionTransformWHP::EvaluateTransform(const ZDataValue &, const ZDataPoint2D &in,
                                                 ZDataPoint2D &out) {
    return EvaluateTransform(in, out);
}

// ---- integral ------------------------------------------------------------------------------------------

ZCalcIntegralTransform::ZCalcIntegralTransform()
    : ZCalcFunctionTransformWHP(FuncType::Integral, 2) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcIntegralTransform::Clone() const {
    return std::make_unique<ZCalcIntegralTransform>();
}

void ZCalcIntegralTransform::InitializeTransform() {
    ZCalcFunctionTransformWHP::InitializeTransform();
    mArea = ZDataValue(0.0);
}

int ZCalcIntegralTransform::EvaluateTransform(const ZDataPoint2D &, ZDataPoint2D &) {
    return R::NeedsIndependent;
}

int ZCalcIntegralTransform::EvaluateTransform(const ZDataValue &independent, const ZDataPoint2D &in,
                                              ZDataPoint2D &out) {
    if (!mHistory.AddHistoryPoint(in, independent))
        return R::NoOutput;
    const HistoryPoint &p = mHistory.GetPoints().front();
    out.x = Midpoint(p.independent, independent);
    mArea += (in.x - p.x) * (in.y + p.y) / 2.0;
    out.y = mArea;
    return R::Output;
}

// ---- derivative ----------------------------------------------------------------------------------------

ZCalcDerivativeTransform::ZCalcDerivativeTransform(int span)
    : ZCalcFunctionTransformWHP(FuncType::Derivative, span > 0 ? static_cast<unsigned long>(span) : 0ul)
    , mSpan(span) {
    mCalculator.SetDerivativeAlgorithm(ZDerivativeAlgorithm::Averaging);
    mCalculator.SetEnablePrefill(false);
    mCalculator.SetForceAlignment(false);
    mCalculator.SetDerivativeSpan(span);
}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcDerivativeTransform::Clone() const {
    return std::make_unique<ZCalcDerivativeTransform>(mSpan);
}

void ZCalcDerivativeTransform::InitializeTransform() {
    ZCalcFunctionTransformWHP::InitializeTransform();
    mCalculator.Reset();
}

int ZCalcDerivativeTransform::EvaluateTransform(const ZDataPoint2D &, ZDataPoint2D &) {
    return R::NeedsIndependent;
}

int ZCalcDerivativeTransform::EvaluateTransform(const ZDataValue &independent, const ZDataPoint2D &in,
                                                ZDataPoint2D &out) {
    const double x = ZData::RealNumber(in.x);
    const double y = ZData::RealNumber(in.y);
    // A NaN has no place in a slope: the row gives nothing and leaves the window as it was.
    if (std::isnan(x) || std::isnan(y))
        return R::NoOutput;
    const ZPointEx<double> point(qBound(-DBL_MAX, x, DBL_MAX), qBound(-DBL_MAX, y, DBL_MAX));
    const bool full = mHistory.AddHistoryPoint(in, independent);
    ZPointEx<double> derivative;
    if (!mCalculator.CalculateDerivative(point, derivative) || !full)
        return R::NoOutput;
    const HistoryPoint &p = mHistory.GetPoints().front();
    out.x = Midpoint(p.independent, independent);
    out.y =
        ZDataValue(mHistory.CompositeHistoryAttributes() & ZData::DataValueAttribute::Preview, derivative.y);
    return R::Output;
}

unsigned int ZCalcDerivativeTransform::EvaluateTransforms(const ZCalcTransformRows &rows, ZDataPoint2D *out,
                                                          int *codes) {
    return EvaluateRowsInOrder(*this, rows, out, codes);
}

unsigned int ZCalcDerivativeTransform::EvaluateTransformsInto(const ZCalcTransformRows &rows,
                                                              ZCalcResultData *results) {
    // The history and the calculator's window take the same points; with one span they hold the
    // same latest ones, so one run of points serves both, and both are handed back at the end.
    const int n = mSpan;
    if (rows.y == nullptr || rows.x == nullptr || rows.count > ZCalcInputBlock::BlockRows || n < 2 ||
        n > MaxDirectSpan || mCalculator.GetDerivativeSpan() != n ||
        mHistory.GetHistorySpan() != static_cast<unsigned long>(n))
        return 0;
    if (!BeginRange(rows, results))
        return 1;
    // The points in a row: the history's first, then the range's valid rows. What the history
    // hands back is the last n of them; a point's source is its row in the range, or -1 - its
    // place in the history.
    constexpr int Capacity = MaxDirectSpan + static_cast<int>(ZCalcInputBlock::BlockRows);
    double px[Capacity], py[Capacity]; // as fed to the calculator
    unsigned int attributes[Capacity];
    // Raw room, each value written before it is read: a constructed array is zeroed on every call.
    alignas(ZDataValue) unsigned char independentRoom[Capacity * sizeof(ZDataValue)];
    ZDataValue *const independents = reinterpret_cast<ZDataValue *>(independentRoom);
    int sources[Capacity];
    HistoryPoint before[MaxDirectSpan];
    const auto bounded = [](double v) { return qBound(-DBL_MAX, v, DBL_MAX); };
    int k = 0;
    for (const HistoryPoint &p : mHistory.GetPoints()) {
        before[k] = p;
        px[k] = bounded(ZData::RealNumber(p.x));
        py[k] = bounded(ZData::RealNumber(p.y));
        attributes[k] = p.y.GetAttributes();
        new (independents + k) ZDataValue(p.independent);
        sources[k] = -1 - k;
        ++k;
    }
    const int held = k;
    const ZDataValue *const xs = rows.x;
    const ZDataValue *const ys = rows.y;
    const unsigned int rowCount = rows.count;
    // A range of finite numbers (kind 1 or 2), the usual one, is taken as it comes: no row is left out and
    // no number needs bounding, so the points are the rows' numbers, each row's point follows the
    // one before, and its source and independent value are found from its place.
    // Split into numbers and flag words, tested on the way (both splits run). The y flag words stand
    // as the rows' attributes: only their preview bit is taken from the windows' runs.
    unsigned int xFlags[ZCalcInputBlock::BlockRows];
    const bool real = ZData::BlockMath::SplitValues(xs, rowCount, px + held, xFlags) &
                      ZData::BlockMath::SplitValues(ys, rowCount, py + held, attributes + held);
    // The rows with output, in order: from firstOutput on when real, else listed.
    unsigned int outputs[ZCalcInputBlock::BlockRows];
    unsigned int m = 0;
    unsigned int firstOutput = 0;
    if (real) {
        k = held + static_cast<int>(rowCount);
        firstOutput = std::min(rowCount, static_cast<unsigned int>(std::max(0, n - 1 - held)));
        m = rowCount - firstOutput;
        for (unsigned int i = 0; i < firstOutput; ++i) {
            ZCalcResultData &r = results[i];
            r.status = R::NoOutput;
            r.independent = rows.Independent(i);
            r.result = ZDataValue(0.0);
        }
    } else {
        // The valid rows join the run; a row's output window is the n points up to its own.
        for (unsigned int i = 0; i < rowCount; ++i) {
            const ZDataValue &xv = xs[i];
            const ZDataValue &yv = ys[i];
            const double x = ZData::RealNumber(xv);
            const double y = ZData::RealNumber(yv);
            const ZDataValue independent = rows.Independent(i);
            if (!std::isnan(x) && !std::isnan(y)) {
                px[k] = bounded(x);
                py[k] = bounded(y);
                attributes[k] = yv.GetAttributes() & ZCalcInputBlock::ReferenceFlags;
                new (independents + k) ZDataValue(independent);
                sources[k] = static_cast<int>(i);
                if (++k >= n) {
                    outputs[m++] = i;
                    continue;
                }
            }
            ZCalcResultData &r = results[i];
            r.status = R::NoOutput;
            r.independent = independent;
            r.result = ZDataValue(0.0);
        }
    }
    // A real range's rows keep their own independent values where they are (read in place: a copy
    // of the packed value costs more than the rest of the row).
    const ZDataValue *const own = real ? rows.independent : nullptr;
    if (real && own == nullptr) {
        for (unsigned int i = 0; i < rowCount; ++i)
            new (independents + held + static_cast<int>(i))
                ZDataValue(static_cast<double>(rows.first + i) + 1.0);
    }
    const auto independentOf = [&](int point) -> const ZDataValue & {
        return own != nullptr && point >= held ? own[point - held] : independents[point];
    };
    const auto sourceOf = [&](int point) {
        return real ? (point < held ? -1 - point : point - held) : sources[point];
    };
    // The calculator's Averaging rule over each full window: the first output's window starts at
    // start, window j's older half is run j and its newer half run j + half.
    const int start = std::max(0, held - (n - 1));
    const int half = n / 2;
    const unsigned int runs = m > 0 ? m + static_cast<unsigned int>(half) : 0;
    double means[ZCalcInputBlock::BlockRows + MaxDirectSpan];
    unsigned int bits[ZCalcInputBlock::BlockRows + MaxDirectSpan];
    AveragingHalfMeans(n, py + start, attributes + start, runs, means, bits);
    double slopes[ZCalcInputBlock::BlockRows];
    Slopes(px + start, px + start + (n - 1), means, means + half, m, half, n - 1, slopes);
    const auto flagsOf = [&](unsigned int j) {
        return ((bits[j] | bits[j + static_cast<unsigned int>(half)]) & ZData::DataValueAttribute::Preview) |
               ZData::DataValueKind::Number;
    };
    unsigned int j = 0;
    if (own != nullptr) {
        // Past the first n - 1 points of the range a window's ends are both rows of it.
        const unsigned int back = static_cast<unsigned int>(n - 1);
        for (; j < m && firstOutput + j < back; ++j) {
            const unsigned int row = firstOutput + j;
            ZCalcTransformUtil::SetOutput(
                results[row], Midpoint(independents[held + static_cast<int>(row) - n + 1], own[row]),
                flagsOf(j), slopes[j]);
        }
        if (j < m) {
            SetWindowOutputs(results + firstOutput + j, own + firstOutput + j, back, slopes + j, bits + j,
                             bits + j + static_cast<unsigned int>(half), m - j);
            j = m;
        }
    }
    for (; j < m; ++j) {
        const int newest = start + static_cast<int>(j) + n - 1;
        ZCalcTransformUtil::SetOutput(results[real ? firstOutput + j : outputs[j]],
                                      Midpoint(independentOf(newest - (n - 1)), independentOf(newest)),
                                      flagsOf(j), slopes[j]);
    }
    mHistory.ClearHistory();
    for (int j = std::max(0, k - n); j < k; ++j) {
        const int source = sourceOf(j);
        if (source < 0) {
            mHistory.AddHistoryPoint(before[-1 - source]);
            continue;
        }
        const unsigned int i = static_cast<unsigned int>(source);
        mHistory.AddHistoryPoint(
            HistoryPoint{ZDataPoint2D{ZCalcTransformUtil::Kept(xs[i]), ZCalcTransformUtil::Kept(ys[i])},
                         independentOf(j)});
    }
    mCalculator.Reset();
    ZPointEx<double> unused;
    for (int j = std::max(0, k - (n - 1)); j < k; ++j)
        mCalculator.CalculateDerivative(ZPointEx<double>(px[j], py[j]), unused);
    return rows.count;
}

// ---- previous, diff, avgfilter ---------------------------------------------------------------------

ZCalcPreviousTransform::ZCalcPreviousTransform(int n, bool difference)
    : ZCalcFunctionTransformWHP(FuncType::Previous, n > 0 ? static_cast<unsigned long>(n) + 1 : 1ul)
    , mRowsBack(n)
    , mDifference(difference) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcPreviousTransform::Clone() const {
    return std::make_unique<ZCalcPreviousTransform>(mRowsBack, mDifference);
}

int ZCalcPreviousTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    if (!mHistory.AddHistoryPoint(in))
        return R::NoOutput;
    HistoryPoint p;
    if (!mHistory.GetPreviousPoint(mHistory.GetHistorySpan() - 1, p))
        return R::NoOutput;
    out.x = in.x;
    out.y = mDifference ? in.y - p.y : p.y;
    return R::Output;
}

ZCalcAverageFilterTransform::ZCalcAverageFilterTransform(int n)
    : ZCalcFunctionTransformWHP(FuncType::AvgFilter, n > 0 ? static_cast<unsigned long>(n) : 0ul)
    , mBlock(n) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcAverageFilterTransform::Clone() const {
    return std::make_unique<ZCalcAverageFilterTransform>(mBlock);
}

int ZCalcAverageFilterTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    if (!mHistory.AddHistoryPoint(in))
        return R::NoOutput;
    const std::deque<HistoryPoint> &points = mHistory.GetPoints();
    ZDataValue sum = in.y;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        sum += points[i].y;
    out.x = (in.x + points.front().x) / 2.0;
    out.y = sum / static_cast<double>(mBlock);
    InitializeTransform();
    return R::Output;
}

// ---- period, amplitude ---------------------------------------------------------------------------------

ZCalcWaveTransform::ZCalcWaveTransform(FuncType::Enum type, double highMargin, double lowMargin,
                                       double startDelay)
    : ZCalcFunctionTransformWHP(type, 0)
    , mLowMargin(lowMargin / 100.0)
    , mHighMargin(highMargin / 100.0)
    , mStartDelay(startDelay) {}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcWaveTransform::Clone() const {
    return std::make_unique<ZCalcWaveTransform>(GetFunctionType(), mHighMargin * 100.0, mLowMargin * 100.0,
                                                mStartDelay);
}

void ZCalcWaveTransform::InitializeTransform() {
    ZCalcFunctionTransformWHP::InitializeTransform();
    mFirstTime = 0.0;
    mMin.SetEmpty();
    mMax.SetEmpty();
    mMaxX = -DBL_MAX;
    mSearch = Search();
}

void ZCalcWaveTransform::UpdateRange(const ZDataValue &y) {
    if (!y.IsComparable())
        return;
    if (mMin.IsEmpty() || y < mMin)
        mMin = y;
    if (mMax.IsEmpty() || y > mMax)
        mMax = y;
}

void ZCalcWaveTransform::RecomputeRange() {
    mMin.SetEmpty();
    mMax.SetEmpty();
    mMaxX = -DBL_MAX;
    for (const HistoryPoint &p : mHistory.GetPoints()) {
        UpdateRange(p.y);
        mMaxX = std::fmax(mMaxX, ZData::RealNumber(p.x));
    }
}

int ZCalcWaveTransform::CompleteCycle(const Search &s, ZDataPoint2D &out, bool &reported) {
    const std::deque<HistoryPoint> &points = mHistory.GetPoints();
    const HistoryPoint peak = points[s.peak];
    const HistoryPoint &start = points[s.start];
    out.x = peak.x;
    if (GetFunctionType() == FuncType::Period) {
        out.y = peak.x - start.x;
    } else {
        double sum = 0.0;
        int count = 0;
        for (size_t i = s.start; i <= s.peak; ++i) {
            if (points[i].y.IsComparable()) {
                sum += points[i].y.GetNumber();
                ++count;
            }
        }
        out.y = peak.y - (count > 0 ? sum / count : 0.0);
    }
    out.y = PreviewKept(out.y);
    ZCalcDataHistory::Iterator upTo =
        mHistory.Get1stHistoryPointIterator() + static_cast<std::ptrdiff_t>(s.peak);
    mHistory.EraseIteratedPoints(upTo);
    reported = ZData::RealNumber(peak.x) > mStartDelay;
    return reported ? R::Output : R::NoOutput;
}

int ZCalcWaveTransform::EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) {
    const int k = mHistory.GetNumPoints();
    mHistory.AddHistoryPointUnconditionally(in);
    const double t = ZData::RealNumber(in.x);
    mMaxX = std::fmax(mMaxX, t);
    UpdateRange(in.y);
    if (k == 0) {
        mFirstTime = t;
        return R::NoOutput;
    }
    if (mStartDelay > t - mFirstTime)
        return R::NoOutput;
    // The range starts at this row's value: without a number here no threshold compares.
    if (!in.y.IsComparable())
        return R::NoOutput;

    ZDataValue min = mMin, max = mMax;
    const std::deque<HistoryPoint> &points = mHistory.GetPoints();
    if (!(mMaxX - t <= mStartDelay)) {
        // Some earlier row lies further ahead than the delay: the range ends after it.
        min = max = in.y;
        for (size_t back = 1; back <= static_cast<size_t>(k); ++back) {
            const HistoryPoint &q = points[points.size() - 1 - back];
            if (q.y < min)
                min = q.y;
            if (q.y > max)
                max = q.y;
            if (ZData::RealNumber(q.x) - t > mStartDelay)
                break;
        }
    }
    const ZDataValue low = PreviewKept(min + (max - min) * mLowMargin);
    const ZDataValue high = PreviewKept(max - (max - min) * mHighMargin);

    Search s = mSearch;
    if (!s.valid || !SameValue(s.low, low) || !SameValue(s.high, high)) {
        s = Search();
        s.valid = true;
        s.low = low;
        s.high = high;
    }
    while (s.next < points.size()) {
        const size_t i = s.next++;
        const ZDataValue &y = points[i].y;
        if (!s.started) {
            if (y > high) {
                s.start = i;
                s.started = true;
            }
        } else if (!s.wentLow) {
            if (y < low)
                s.wentLow = true;
            else if (y > high && y > points[s.start].y)
                s.start = i;
        } else if (!s.peaked) {
            if (y > high) {
                s.peakValue = y;
                s.peak = i;
                s.peaked = true;
            }
        } else {
            if (y > s.peakValue) {
                s.peakValue = y;
                s.peak = i;
            }
            if (y < high) {
                bool reported = false;
                const int code = CompleteCycle(s, out, reported);
                RecomputeRange();
                // The peak is now the oldest point; a cycle too early to report is followed by a
                // search from there, over the points that are left.
                s = Search();
                s.valid = true;
                s.low = low;
                s.high = high;
                if (reported) {
                    mSearch = Search();
                    return code;
                }
            }
        }
    }
    mSearch = s;
    return R::NoOutput;
}
