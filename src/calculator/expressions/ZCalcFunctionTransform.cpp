#include "calculator/expressions/ZCalcFunctionTransform.h"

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

bool ZCalcTransformUtil::CheckSequence(unsigned int index, quint32 &next, bool &restart) {
    restart = index == 0;
    if (!restart && index != next)
        return false;
    next = index + 1;
    return true;
}

bool ZCalcFunctionTransformWD::TransformRequiresRecalculationFromIndex(unsigned int index,
                                                                       unsigned int &fromIndex) const {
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
