#pragma once

#include "calculator/expressions/ZCalcFunctionTransform.h"
#include "calculator/expressions/ZCalcInputBlock.h"
#include "calculator/language/ZCalcEvaluator.h"

// How a transform's answer for a row becomes the evaluator's result, for the forms that write
// results directly: inline, as they write one per row.
namespace ZCalcTransformUtil {

// The x of each row's output where the transform keeps the row's x: the independent argument's
// values, else the rows' own independent values, else row + 1. Read once for a range: results
// written in between may not be taken to leave the rows' pointers alone.
class RowX {
public:
    explicit RowX(const ZCalcTransformRows &rows)
        : mValues(rows.x != nullptr ? rows.x : rows.independent)
        , mFirst(rows.first) {}
    ZDataValue operator()(unsigned int i) const {
        return mValues != nullptr ? mValues[i] : ZDataValue(static_cast<double>(mFirst + i) + 1.0);
    }
    // The rows' x values from row 0 on; null when they are row + 1.
    const ZDataValue *Values() const { return mValues; }

private:
    const ZDataValue *mValues;
    unsigned int mFirst;
};

// An argument's value as an evaluated reference holds it.
inline ZDataValue Kept(ZDataValue value) {
    value.SetFlags(value.GetFlags() & ZCalcInputBlock::ReferenceFlags);
    return value;
}

// Row i's point as the per-row forms take it, from the arguments' values as the bundle gave them.
inline ZDataPoint2D KeptIn(const ZCalcTransformRows &rows, unsigned int i) {
    ZDataPoint2D in;
    in.x = rows.x != nullptr ? Kept(rows.x[i]) : rows.Independent(i);
    in.y = Kept(rows.y[i]);
    return in;
}

// An output point whose y is the number with flags.
inline void SetOutput(ZCalcResultData &result, const ZDataValue &x, unsigned int flags, double y) {
    result.status = ZCalcTransformResult::Output;
    result.independent = x;
    result.independent.SetFlags(x.GetFlags() & ResultFlags);
    result.result = ZDataValue(y);
    result.result.SetFlags(flags & ResultFlags);
}

// The output point, or the code with the row's own independent value and 0.
inline void SetResult(ZCalcResultData &result, int code, const ZDataPoint2D &out, const ZCalcTransformRows &rows,
                      unsigned int i) {
    if (code == ZCalcTransformResult::Output) {
        SetOutput(result, out.x, out.y.GetFlags(), out.y.GetNumber());
        return;
    }
    result.status = code;
    result.independent = rows.Independent(i);
    result.result = ZDataValue(0.0);
}

} // namespace ZCalcTransformUtil
