/*
 * Default behaviour for transforms that answer a data series row by row, plus the row-order
 * bookkeeping of those with running values. EvaluateTransforms settles on one per-row form for a
 * whole range, while the default forms drop their extra argument or return a code that sends the
 * caller another way. In ZCalcFunctionTransformWD the single-row and whole-range entries advance
 * the same mNextIndex, so a caller may switch between them while rows stay consecutive.
 */
#include "calculator/expressions/ZCalcFunctionTransform.h"

#include "calculator/expressions/ZCalcTransformResults.h"
#include "calculator/language/ZCalcEvaluator.h"

bool ZCalcTransformUtil::BeginRange(const ZCalcTransformRows &rows, quint32 &next, bool &restart,
                                    ZCalcResultData *results) {
    if (!CheckSequence(rows.first, next, restart)) {
        // Only results[0] is written and next keeps its value, so the row that was expected is
        // still accepted afterwards.
        SetResult(results[0], ZCalcTransformResult::OutOfSequence, ZDataPoint2D(), rows, 0);
        return false;
    }
    // CheckSequence moved next past the first row only; first 64 with count 32 must leave it at
    // 96.
    next = rows.first + rows.count;
    return true;
}

bool ZCalcFunctionBaseTransform::TransformRequiresRecalculationFromIndex(unsigned int, unsigned int &) const {
    return false;
}

int ZCalcFunctionBaseTransform::EvaluateTransform(unsigned int index, const ZDataValue &, const ZDataPoint2D &in,
                                                  ZDataPoint2D &out) {
    return EvaluateTransform(index, in, out);
}

int ZCalcFunctionBaseTransform::EvaluateTransform(ZCalcEvaluator *, ASTNode *, const ZCalcEvaluationData *,
                                                  const ZDataPoint2D &, ZDataPoint2D &) {
    return ZCalcTransformResult::NoOutput;
}

int ZCalcFunctionBaseTransform::EvaluateTransform(ZCalcInputBlock &, const ZCalcEvaluationData &, unsigned int,
                                                  unsigned int, const ZDataPoint2D &, ZDataPoint2D &) {
    return ZCalcTransformResult::NotFromBlock;
}

unsigned int ZCalcFunctionBaseTransform::EvaluateTransforms(const ZCalcTransformRows &rows, ZDataPoint2D *out,
                                                            int *codes) {
    const bool span = TransformRequiresDataSpan();
    const bool independent = TransformAlsoRequiresIndependentData();
    ZCalcEvaluationData data;
    if (span) {
        if (rows.span == nullptr || rows.data == nullptr)
            return 0;
        // A copy, because the row number changes at each step and rows.data is const.
        data = *rows.data;
    }
    for (unsigned int i = 0; i < rows.count; ++i) {
        const unsigned int row = rows.first + i;
        const ZDataPoint2D in = rows.In(i);
        if (span) {
            data.row = row;
            codes[i] = EvaluateTransform(*rows.span, data, rows.input, rows.size, in, out[i]);
            // This row has no answer yet, so it is not counted: at i = 3 the caller keeps rows 0
            // to 2 and resumes at the fourth.
            if (codes[i] == ZCalcTransformResult::NotFromBlock)
                return i;
        } else if (independent) {
            codes[i] = EvaluateTransform(row, rows.Independent(i), in, out[i]);
        } else {
            codes[i] = EvaluateTransform(row, in, out[i]);
        }
        // Unlike NotFromBlock, an error code is the row's answer, hence i + 1.
        if (codes[i] != ZCalcTransformResult::Output && codes[i] != ZCalcTransformResult::NoOutput)
            return i + 1;
    }
    return rows.count;
}

unsigned int ZCalcFunctionBaseTransform::EvaluateTransformsInto(const ZCalcTransformRows &, ZCalcResultData *) {
    return 0;
}

bool ZCalcFunctionTransformWD::BeginRange(const ZCalcTransformRows &rows, ZCalcResultData *results) {
    return ZCalcTransformUtil::BeginRange(rows, mNextIndex, results, [this] { InitializeTransform(); });
}

bool ZCalcFunctionTransformWD::TransformRequiresRecalculationFromIndex(unsigned int index,
                                                                       unsigned int &fromIndex) const {
    // Rows from mNextIndex on have not entered the running values. After rows 0 to 9, a change at
    // row 10 needs nothing, but one at row 9 means starting over from row 0.
    if (index >= mNextIndex)
        return false;
    fromIndex = 0;
    return true;
}

int ZCalcFunctionTransformWD::EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) {
    bool restart = false;
    if (!ZCalcTransformUtil::CheckSequence(index, mNextIndex, restart))
        return ZCalcTransformResult::OutOfSequence;
    if (restart)
        InitializeTransform();
    return EvaluateTransform(in, out);
}
