#include "calculator/expressions/ZCalcSmoothTransform.h"

#include "calculator/expressions/ZCalcInputBlock.h"
#include "calculator/expressions/ZCalcTransformResults.h"
#include "calculator/language/ZCalcEvaluator.h"

#include "base/numeric/ProcessorFeatures.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace R = ZCalcTransformResult;

namespace {

// The requested span and the cache capacity: n | 1; a span below 1 is one the operator refuses.
unsigned int SpanOf(int n) {
    return n < 1 ? 1u : static_cast<unsigned int>(n) | 1u;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen result records (seven words each: the status, x's flags and number, y's flags and
// number) fill seven vector registers. Where each word of each register comes from: a word of the
// x values, the flags of the centre values or a word of the sums, or nothing (the status, 0); then
// the flags kept and set as SetOutput keeps and sets them.
struct RecordWords {
    static constexpr int Registers = 7;
    struct Register {
        std::int32_t x[16] = {}, centre[16] = {}, sum[16] = {}, keep[16] = {}, set[16] = {};
        unsigned short fromX = 0, fromCentre = 0, fromSum = 0;
        int sources = 0; // the first of the two registers the x and centre words come from
    };
    Register reg[Registers];

    constexpr RecordWords() {
        static_assert(R::Output == 0, "the status word is 0");
        for (int o = 0; o < Registers; ++o) {
            Register &r = reg[o];
            // The x and centre words of a register's records lie within two registers of values.
            r.sources = std::min(3 * (16 * o / 7) / 16, 1);
            for (int e = 0; e < 16; ++e) {
                const int word = 16 * o + e, k = word / 7, part = word % 7;
                const unsigned short bit = static_cast<unsigned short>(1u << e);
                r.keep[e] = -1;
                if (part == 0) {
                    r.keep[e] = 0;
                } else if (part <= 3) {
                    r.x[e] = 3 * k + part - 1 - 16 * r.sources;
                    r.fromX = static_cast<unsigned short>(r.fromX | bit);
                    if (part == 1)
                        r.keep[e] = static_cast<std::int32_t>(ZCalcTransformUtil::ResultFlags);
                } else if (part == 4) {
                    // The centre value's attributes and the number kind.
                    r.centre[e] = 3 * k - 16 * r.sources;
                    r.fromCentre = static_cast<unsigned short>(r.fromCentre | bit);
                    r.keep[e] = static_cast<std::int32_t>(ZCalcTransformUtil::ResultFlags & ~0xFFu);
                    r.set[e] = static_cast<std::int32_t>(ZData::DataValueKind::Number & ZCalcTransformUtil::ResultFlags);
                } else {
                    r.sum[e] = 2 * k + part - 5;
                    r.fromSum = static_cast<unsigned short>(r.fromSum | bit);
                }
            }
        }
    }
};

constexpr RecordWords Words;

template <int O>
[[gnu::target("avx512f"), gnu::always_inline]] inline void StoreRecordRegister(char *out, const __m512i *x,
                                                                              const __m512i *centre, __m512i sumsLow,
                                                                              __m512i sumsHigh) {
    const RecordWords::Register &r = Words.reg[O];
    const __m512i words = _mm512_or_si512(
            _mm512_or_si512(
                    _mm512_maskz_permutex2var_epi32(r.fromX, x[r.sources], _mm512_loadu_si512(r.x), x[r.sources + 1]),
                    _mm512_maskz_permutex2var_epi32(r.fromCentre, centre[r.sources], _mm512_loadu_si512(r.centre),
                                                    centre[r.sources + 1])),
            _mm512_maskz_permutex2var_epi32(r.fromSum, sumsLow, _mm512_loadu_si512(r.sum), sumsHigh));
    _mm512_storeu_si512(out + 64 * O, _mm512_or_si512(_mm512_and_si512(words, _mm512_loadu_si512(r.keep)),
                                                      _mm512_loadu_si512(r.set)));
}

// SetOutput's records for count rows, sixteen at a time, of x values xs, centre values centre
// (whose attributes the results keep) and sums; answers the rows written, a multiple of sixteen.
[[gnu::target("avx512f")]] unsigned int StoreRecords16(ZCalcResultData *results, const ZDataValue *xs,
                                                       const ZDataValue *centre, const double *sums,
                                                       unsigned int count) {
    static_assert(sizeof(ZCalcResultData) == 28 && sizeof(ZDataValue) == 12, "records of seven words, values of three");
    unsigned int i = 0;
    for (; count - i >= 16; i += 16) {
        const char *xb = reinterpret_cast<const char *>(xs + i);
        const char *cb = reinterpret_cast<const char *>(centre + i);
        const __m512i x[3] = {_mm512_loadu_si512(xb), _mm512_loadu_si512(xb + 64), _mm512_loadu_si512(xb + 128)};
        const __m512i c[3] = {_mm512_loadu_si512(cb), _mm512_loadu_si512(cb + 64), _mm512_loadu_si512(cb + 128)};
        const __m512i sLow = _mm512_loadu_si512(sums + i), sHigh = _mm512_loadu_si512(sums + i + 8);
        char *out = reinterpret_cast<char *>(results + i);
        StoreRecordRegister<0>(out, x, c, sLow, sHigh);
        StoreRecordRegister<1>(out, x, c, sLow, sHigh);
        StoreRecordRegister<2>(out, x, c, sLow, sHigh);
        StoreRecordRegister<3>(out, x, c, sLow, sHigh);
        StoreRecordRegister<4>(out, x, c, sLow, sHigh);
        StoreRecordRegister<5>(out, x, c, sLow, sHigh);
        StoreRecordRegister<6>(out, x, c, sLow, sHigh);
    }
    return i;
}
#endif

} // namespace

ZCalcSmoothTransform::ZCalcSmoothTransform(int n)
    : ZCalcFunctionTransform(ZCalcParserLib::FuncType::Smooth)
    , mSpan(n) {
    mOperator.SetSmoothingSpanAlgorithm(SpanOf(n), ZSmoothOperator::SavitzkyGolay);
    mDataSpan.SetDataSpan(SpanOf(n));
}

std::unique_ptr<ZCalcFunctionBaseTransform> ZCalcSmoothTransform::Clone() const {
    return std::make_unique<ZCalcSmoothTransform>(mSpan);
}

void ZCalcSmoothTransform::InitializeTransform() {
    mDataSpan.Clear();
}

int ZCalcSmoothTransform::EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) {
    if (index == 0)
        InitializeTransform();
    out = in;
    return R::Output;
}

bool ZCalcSmoothTransform::BeginRow(unsigned int row, unsigned int size, int &left, int &right) {
    // Row 0 starts a run or its re-evaluation: cached rows may hold the data before a change.
    if (row == 0)
        InitializeTransform();
    if (mOperator.NotifyDataSize(size))
        mDataSpan.Clear();
    return row <= 0x7FFFFFFFu && size <= 0x7FFFFFFFu &&
           mOperator.GetNumLeftRightSuggestion(static_cast<int>(row), static_cast<int>(size), left, right);
}

int ZCalcSmoothTransform::EvaluateTransform(ZCalcEvaluator *evaluator, ASTNode *dataArgument,
                                            const ZCalcEvaluationData *data, const ZDataPoint2D &in,
                                            ZDataPoint2D &out) {
    if (evaluator == nullptr || dataArgument == nullptr || data == nullptr)
        return R::NoOutput;
    const unsigned int row = data->row;
    int left = 0, right = 0;
    if (!BeginRow(row, data->GetDataSize(), left, right)) {
        out = in;
        return R::Output;
    }
    unsigned int first = row - static_cast<unsigned int>(left);
    unsigned int last = row + static_cast<unsigned int>(right);
    bool needed = true;
    if (mDataSpan.AdjustIndicesForAppend(first, last, needed) && needed) {
        ZCalcEvaluationData at(*data);
        for (unsigned int r = first; r <= last && r >= first; ++r) {
            at.row = r;
            at.status = 0;
            mDataSpan.AppendDataValue(r, evaluator->ResumeEvaluation(dataArgument, at));
        }
    }
    out.x = in.x;
    out.y = mOperator.Smooth(static_cast<int>(row), left, right, mDataSpan.GetValues());
    return R::Output;
}

int ZCalcSmoothTransform::EvaluateTransform(ZCalcInputBlock &block, const ZCalcEvaluationData &data,
                                            unsigned int input, unsigned int size, const ZDataPoint2D &in,
                                            ZDataPoint2D &out) {
    return SmoothFromBlock(block, data, data.row, input, size, in, out);
}

unsigned int ZCalcSmoothTransform::EvaluateTransforms(const ZCalcTransformRows &rows, ZDataPoint2D *out, int *codes) {
    if (rows.span == nullptr || rows.data == nullptr || rows.count == 0)
        return 0;
    const ZCalcEvaluationData &data = *rows.data;
    // The rows' windows come from the block read last while they lie in it.
    const ZDataValue *held = nullptr;
    unsigned int heldFirst = 0, heldCount = 0;
    bool heldReal = false; // no value of the block needs its kind looked at
    for (unsigned int i = 0; i < rows.count; ++i) {
        const unsigned int row = rows.first + i;
        int left = 0, right = 0;
        // The data size is the range's: past its first row, the start of a row changes nothing
        // but the window.
        const bool windowed = i == 0 ? BeginRow(row, rows.size, left, right)
                                     : row <= 0x7FFFFFFFu && rows.size <= 0x7FFFFFFFu
                && mOperator.GetNumLeftRightSuggestion(static_cast<int>(row), static_cast<int>(rows.size), left, right);
        const ZDataPoint2D in = rows.In(i);
        if (!windowed) {
            out[i] = in;
            codes[i] = R::Output;
            continue;
        }
        const unsigned int count = static_cast<unsigned int>(left) + static_cast<unsigned int>(right) + 1;
        if (count > mDataSpan.GetCapacity())
            return i; // the evaluator's form answers it
        const unsigned int first = row - static_cast<unsigned int>(left);
        if (held == nullptr || first < heldFirst || first - heldFirst + static_cast<quint64>(count) > heldCount) {
            held = rows.span->Rows(data.bundle, data.dataSet, rows.input, first, count, rows.size, &heldCount);
            if (held == nullptr)
                return i;
            heldFirst = first;
            heldReal = rows.span->AllReal();
        }
        if (!mDataSpan.GetValues().isEmpty())
            mDataSpan.Clear();
        out[i].x = in.x;
        out[i].y = heldReal ? mOperator.SmoothReal(left, right, held + (first - heldFirst))
                            : mOperator.Smooth(left, right, held + (first - heldFirst));
        codes[i] = R::Output;
    }
    return rows.count;
}

unsigned int ZCalcSmoothTransform::EvaluateTransformsInto(const ZCalcTransformRows &rows, ZCalcResultData *results) {
    if (rows.span == nullptr || rows.data == nullptr || rows.count == 0 || rows.count > ZCalcInputBlock::BlockRows)
        return 0;
    const ZCalcEvaluationData &data = *rows.data;
    int left = 0, right = 0;
    // Data shorter than a window passes its rows through: the other form, which reads them, does.
    // The data size is the range's, so past the first row only the window changes.
    if (!BeginRow(rows.first, rows.size, left, right))
        return 0;
    const unsigned int window = static_cast<unsigned int>(left) + static_cast<unsigned int>(right) + 1;
    if (window > mDataSpan.GetCapacity())
        return 0;
    // Every window of the range in one read.
    int lastLeft = 0, lastRight = 0;
    const unsigned int last = rows.first + rows.count - 1;
    if (last > 0x7FFFFFFFu
        || !mOperator.GetNumLeftRightSuggestion(static_cast<int>(last), static_cast<int>(rows.size), lastLeft, lastRight))
        return 0;
    const unsigned int heldFirst = rows.first - static_cast<unsigned int>(left);
    const ZDataValue *held = rows.span->RawRows(data.bundle, data.dataSet, rows.input, heldFirst,
                                             last + static_cast<unsigned int>(lastRight) - heldFirst + 1, rows.size);
    if (held == nullptr)
        return 0;
    // The cached window is not kept up here: emptied, it cannot hand stale rows to the other form.
    if (!mDataSpan.GetValues().isEmpty())
        mDataSpan.Clear();
    const int half = static_cast<int>(mOperator.GetHalfWidth());
    double sums[ZCalcInputBlock::BlockRows];
    const ZCalcTransformUtil::RowX x(rows);
    bool batches = true; // off once a run held a value without a real number: those go row by row
    for (unsigned int i = 0; i < rows.count;) {
        const unsigned int row = rows.first + i;
        if (i > 0)
            mOperator.GetNumLeftRightSuggestion(static_cast<int>(row), static_cast<int>(rows.size), left, right);
        const ZDataValue *v = held + (row - static_cast<unsigned int>(left) - heldFirst);
        if (batches && left == half && right == half) {
            // The run of centred windows from here: up to the first row whose window ends at the
            // data's end.
            const unsigned int interiorEnd = rows.size - static_cast<unsigned int>(half); // rows before it are centred
            const unsigned int run = std::min(rows.count - i, interiorEnd - row);
            if (run > 0 && mOperator.SmoothCentredReal(v, run, sums)) {
                unsigned int j = 0;
#if defined(__x86_64__) && defined(__GNUC__)
                // The records are most of the work left: built sixteen at a time in vector registers.
                if (x.Values() != nullptr && ProcessorFeatures::HasAvx512())
                    j = StoreRecords16(results + i, x.Values() + i, v + half, sums, run);
#endif
                for (; j < run; ++j) {
                    ZCalcTransformUtil::SetOutput(results[i + j], x(i + j),
                                                  v[half + static_cast<int>(j)].GetAttributes()
                                                      | ZData::DataValueKind::Number,
                                                  sums[j]);
                }
                i += run;
                continue;
            }
            batches = false;
        }
        ZDataPoint2D out;
        out.x = x(i);
        out.y = mOperator.Smooth(left, right, v);
        ZCalcTransformUtil::SetResult(results[i], R::Output, out, rows, i);
        ++i;
    }
    return rows.count;
}

int ZCalcSmoothTransform::SmoothFromBlock(ZCalcInputBlock &block, const ZCalcEvaluationData &data, unsigned int row,
                                          unsigned int input, unsigned int size, const ZDataPoint2D &in,
                                          ZDataPoint2D &out) {
    // The steps before the window's values are those of the evaluator's form, so that a row it
    // hands back is evaluated as if it came there first.
    int left = 0, right = 0;
    if (!BeginRow(row, size, left, right)) {
        out = in;
        return R::Output;
    }
    const unsigned int count = static_cast<unsigned int>(left) + static_cast<unsigned int>(right) + 1;
    if (count > mDataSpan.GetCapacity())
        return R::NotFromBlock; // a window the cache cannot hold: the evaluator's form answers it
    const ZDataValue *window = block.Rows(data.bundle, data.dataSet, input, row - static_cast<unsigned int>(left),
                                          count, size);
    if (window == nullptr)
        return R::NotFromBlock;
    // The cached window is not kept up here: emptied, it cannot hand stale rows to the other form.
    if (!mDataSpan.GetValues().isEmpty())
        mDataSpan.Clear();
    out.x = in.x;
    out.y = mOperator.Smooth(left, right, window);
    return R::Output;
}
