#include "calculator/expressions/ZCalcSmoothTransform.h"

#include "calculator/expressions/ZCalcInputBlock.h"
#include "calculator/expressions/ZCalcTransformRecords.h"
#include "calculator/expressions/ZCalcTransformResults.h"
#include "calculator/language/ZCalcEvaluator.h"

#include <algorithm>

namespace R = ZCalcTransformResult;

namespace {

// The requested span and the cache capacity: n | 1; a span below 1 is one the operator refuses.
unsigned int SpanOf(int n) {
    return n < 1 ? 1u : static_cast<unsigned int>(n) | 1u;
}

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
                // The records are most of the work left.
                unsigned int j = x.Values() == nullptr
                        ? 0
                        : ZCalcTransformUtil::SetOutputsKeepingAttributes(results + i, run, x.Values() + i, v + half,
                                                                          sums);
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
