#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"

#include "data/core/ZDataPoint2D.h"

#include <memory>

struct ASTNode;
class ZCalcEvaluator;
class ZCalcEvaluationData;
class ZCalcInputBlock;
class ZCalcResultData;

// Result codes of every EvaluateTransform form.
namespace ZCalcTransformResult {
enum Enum : int {
    Output = 0,             // out holds this row's point
    NoOutput = 1,           // nothing for this row (too few rows yet, filtered out, not the looked-up row)
    NeedsIndependent = 4,   // the plain form on a transform that needs the row's independent value
    OutOfSequence = 6,      // neither row 0 nor the next expected row
    NoTransform = 7,        // the helper has no transform for the data set
    NotFromBlock = -1,      // the block form cannot serve the row: evaluate it node by node
};
} // namespace ZCalcTransformResult

// Consecutive rows fed to a transform at once, from row first on, as read from a bundle.
struct ZCalcTransformRows {
    unsigned int first = 0;
    unsigned int count = 0;
    const ZDataValue *y = nullptr;           // the data argument's values
    const ZDataValue *x = nullptr;           // the independent argument's values; null: the rows' own
    const ZDataValue *independent = nullptr; // the rows' own independent values; null: row + 1
    // What the data-span form reads the data argument's other rows from: the block over input of
    // a bundle with size rows, and the record of the rows' evaluation.
    ZCalcInputBlock *span = nullptr;
    const ZCalcEvaluationData *data = nullptr;
    unsigned int input = 0;
    unsigned int size = 0;

    ZDataValue Independent(unsigned int i) const {
        return independent != nullptr ? independent[i] : ZDataValue(static_cast<double>(first + i) + 1.0);
    }
    ZDataValue X(unsigned int i) const { return x != nullptr ? x[i] : Independent(i); }
    ZDataPoint2D In(unsigned int i) const {
        ZDataPoint2D in;
        in.x = X(i);
        in.y = y[i];
        return in;
    }
};

// A function over a whole data series (statistics, calculus, filters, smoothing) as a state
// machine fed the rows of one data set in order, answering per row an output point or none. Owned
// by one ZCalcTransformHelper; evaluated by one thread at a time, like the tree that holds it.
class ZCalcFunctionBaseTransform {
public:
    explicit ZCalcFunctionBaseTransform(ZCalcParserLib::FuncType::Enum type)
        : mFunctionType(type) {}
    virtual ~ZCalcFunctionBaseTransform() = default;
    ZCalcFunctionBaseTransform(const ZCalcFunctionBaseTransform &) = delete;
    ZCalcFunctionBaseTransform &operator=(const ZCalcFunctionBaseTransform &) = delete;

    ZCalcParserLib::FuncType::Enum GetFunctionType() const { return mFunctionType; }

    // True when the state belongs to one data set, so that each needs an instance of its own.
    virtual bool TransformRequiresDataSetInstance() const { return false; }
    // Each row to an output for the same row, without state and without dropping rows.
    virtual bool TransformIsImmediate() const { return false; }
    // Evaluated with the evaluator, to read its data argument at other rows.
    virtual bool TransformRequiresDataSpan() const { return false; }
    virtual bool TransformAlsoRequiresIndependentData() const { return false; }
    // After a change of the data at row index: true with the row to evaluate again from.
    virtual bool TransformRequiresRecalculationFromIndex(unsigned int index, unsigned int &fromIndex) const;
    // Same class and construction arguments, fresh state; null when it cannot be made.
    virtual std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const = 0;

    virtual int EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) = 0;
    virtual int EvaluateTransform(unsigned int index, const ZDataValue &independent, const ZDataPoint2D &in,
                                  ZDataPoint2D &out);
    virtual int EvaluateTransform(ZCalcEvaluator *evaluator, ASTNode *dataArgument, const ZCalcEvaluationData *data,
                                  const ZDataPoint2D &in, ZDataPoint2D &out);
    // The data-span form with the data argument's rows read from input of the bundle, which has
    // size rows, through block: NotFromBlock when the rows must come from the evaluator instead.
    virtual int EvaluateTransform(ZCalcInputBlock &block, const ZCalcEvaluationData &data, unsigned int input,
                                  unsigned int size, const ZDataPoint2D &in, ZDataPoint2D &out);
    // The rows in order, each with the form the row-by-row evaluation uses for this transform, into
    // out and codes, up to the first code other than Output and NoOutput, which ends them: the
    // number of rows answered. Fewer, and none of NotFromBlock, when the next row must be evaluated
    // node by node.
    virtual unsigned int EvaluateTransforms(const ZCalcTransformRows &rows, ZDataPoint2D *out, int *codes);
    // The same rows straight into the evaluator's results (status, independent and result as it
    // answers them), the running state held in locals meanwhile: one pass where the form above
    // takes three. The arguments' values (rows.y, rows.x and the span's) carry the flags the
    // bundle gave them: the transform keeps of them what an evaluated reference keeps
    // (ZCalcInputBlock::ReferenceFlags). A transform that reads a data span takes its data from
    // rows.span, and rows.y may then be null. 0 when the transform has no such form for these
    // rows: nothing changed, and the caller takes the form above.
    virtual unsigned int EvaluateTransformsInto(const ZCalcTransformRows &rows, ZCalcResultData *results);

private:
    ZCalcParserLib::FuncType::Enum mFunctionType;
};

// Transforms that keep their own state, or none, without a row sequence.
class ZCalcFunctionTransform : public ZCalcFunctionBaseTransform {
public:
    using ZCalcFunctionBaseTransform::ZCalcFunctionBaseTransform;
    using ZCalcFunctionBaseTransform::EvaluateTransform;
};

// Transforms with running values: rows come in order from row 0, which restarts them.
class ZCalcFunctionTransformWD : public ZCalcFunctionBaseTransform {
public:
    using ZCalcFunctionBaseTransform::ZCalcFunctionBaseTransform;
    using ZCalcFunctionBaseTransform::EvaluateTransform;

    bool TransformRequiresDataSetInstance() const override { return true; }
    bool TransformRequiresRecalculationFromIndex(unsigned int index, unsigned int &fromIndex) const override;
    // The row sequence check, then the per-point worker.
    int EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) override;

    virtual void InitializeTransform() = 0;
    // The per-point worker.
    virtual int EvaluateTransform(const ZDataPoint2D &in, ZDataPoint2D &out) = 0;

protected:
    unsigned int NextIndex() const { return mNextIndex; }
    // The sequence check of a whole range, restarting at row 0: false with the first row answered
    // out of sequence. The rows are then taken as done.
    bool BeginRange(const ZCalcTransformRows &rows, ZCalcResultData *results);
    // The rows through the sequence check and transform's own per-point worker, called directly.
    template <class T>
    unsigned int EvaluateRowsInOrder(T &transform, const ZCalcTransformRows &rows, ZDataPoint2D *out, int *codes);

private:
    quint32 mNextIndex = 0;
};

namespace ZCalcTransformUtil {
// The row sequence check shared by the families: row 0 restarts, any other row must be the next.
inline bool CheckSequence(unsigned int index, quint32 &next, bool &restart) {
    restart = index == 0;
    if (!restart && index != next)
        return false;
    next = index + 1;
    return true;
}

// What an evaluated transform keeps of its output's flags: the kind and the preview bit.
constexpr unsigned int ResultFlags = 0xFF | ZData::DataValueAttribute::Preview;

// The sequence check of a whole range for the direct forms: next past the range, or false with
// the first row answered out of sequence.
bool BeginRange(const ZCalcTransformRows &rows, quint32 &next, bool &restart, ZCalcResultData *results);

// The same, calling restart() when the range starts again at row 0.
template <class Restart>
bool BeginRange(const ZCalcTransformRows &rows, quint32 &next, ZCalcResultData *results, Restart restart) {
    bool again = false;
    if (!BeginRange(rows, next, again, results))
        return false;
    if (again)
        restart();
    return true;
}

// Rows through the sequence check, restart() before row 0 and step(i) for row i, up to the first
// row out of sequence or whose code is neither an output nor no output: answers the rows done.
template <class Restart, class Step>
unsigned int EvaluateRowsInOrder(const ZCalcTransformRows &rows, quint32 &next, int *codes, Restart restart,
                                 Step step) {
    for (unsigned int i = 0; i < rows.count; ++i) {
        bool restarts = false;
        if (!CheckSequence(rows.first + i, next, restarts)) {
            codes[i] = ZCalcTransformResult::OutOfSequence;
            return i + 1;
        }
        if (restarts)
            restart();
        codes[i] = step(i);
        if (codes[i] != ZCalcTransformResult::Output && codes[i] != ZCalcTransformResult::NoOutput)
            return i + 1;
    }
    return rows.count;
}
} // namespace ZCalcTransformUtil

template <class T>
unsigned int ZCalcFunctionTransformWD::EvaluateRowsInOrder(T &transform, const ZCalcTransformRows &rows,
                                                           ZDataPoint2D *out, int *codes) {
    return ZCalcTransformUtil::EvaluateRowsInOrder(
        rows, mNextIndex, codes, [&transform] { transform.T::InitializeTransform(); },
        [&](unsigned int i) { return transform.T::EvaluateTransform(rows.In(i), out[i]); });
}
