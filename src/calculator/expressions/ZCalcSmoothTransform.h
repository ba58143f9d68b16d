#pragma once

#include "calculator/expressions/ZCalcFunctionTransform.h"

#include "data/bundles/ZCalcDataSpan.h"
#include "data/bundles/ZSmoothOperator.h"

// smooth(n, x): each row's value replaced by the quartic Savitzky-Golay value of a window of about
// n rows around it. The window reaches rows after the row being smoothed, so the transform
// evaluates its data argument ahead through the evaluator and caches the window's values.
class ZCalcSmoothTransform final : public ZCalcFunctionTransform {
public:
    explicit ZCalcSmoothTransform(int n);
    using ZCalcFunctionTransform::EvaluateTransform;

    std::unique_ptr<ZCalcFunctionBaseTransform> Clone() const override;
    bool TransformRequiresDataSetInstance() const override { return true; }
    bool TransformRequiresDataSpan() const override { return true; }
    void InitializeTransform();
    // Passes the row through; row 0 empties the cache.
    int EvaluateTransform(unsigned int index, const ZDataPoint2D &in, ZDataPoint2D &out) override;
    int EvaluateTransform(ZCalcEvaluator *evaluator, ASTNode *dataArgument, const ZCalcEvaluationData *data,
                          const ZDataPoint2D &in, ZDataPoint2D &out) override;
    // The same with the window read from the block: the operator smooths it in place.
    int EvaluateTransform(ZCalcInputBlock &block, const ZCalcEvaluationData &data, unsigned int input,
                          unsigned int size, const ZDataPoint2D &in, ZDataPoint2D &out) override;
    unsigned int EvaluateTransforms(const ZCalcTransformRows &rows, ZDataPoint2D *out, int *codes) override;
    // Every window of the rows read at once; runs of centred windows over real numbers smoothed
    // together.
    unsigned int EvaluateTransformsInto(const ZCalcTransformRows &rows, ZCalcResultData *results) override;

    const ZSmoothOperator &GetOperator() const { return mOperator; }
    const ZCalcDataSpan &GetDataSpan() const { return mDataSpan; }

private:
    // Starts a row: resets at row 0, follows the data size; false when the row has no window.
    bool BeginRow(unsigned int row, unsigned int size, int &left, int &right);
    // The block form of one row.
    int SmoothFromBlock(ZCalcInputBlock &block, const ZCalcEvaluationData &data, unsigned int row, unsigned int input,
                        unsigned int size, const ZDataPoint2D &in, ZDataPoint2D &out);
    int mSpan;
    ZCalcDataSpan mDataSpan;
    ZSmoothOperator mOperator;
};
