#pragma once

#include "data/analysis/CurveFitParams.h"

namespace ZCalculationSupport {

// The user's own curve-fit formula as the curve fit sees it. Implemented by the calculator, which
// creates and releases these objects through IUserCurveFitExpressionService.
class IUserCurveFitExpression {
public:
    virtual ~IUserCurveFitExpression() = default;

    // The number of the formula's names: its parameters, and the independent variable when asked.
    virtual unsigned int QueryVariableCount(bool includeIndependent) const = 0;
    // The formula's value at x with the parameters' values; false when it cannot be evaluated.
    virtual bool EvaluateExpression(double x, const ZData::CurveFit::ParamList &parameters, double &y) = 0;
};

// Hands out user curve-fit formulas; the calculation manager is the one implementation.
class IUserCurveFitExpressionService {
public:
    virtual ~IUserCurveFitExpressionService() = default;

    virtual IUserCurveFitExpression *CreateUserCurveFitExpression() = 0;
    virtual void ReleaseUserCurveFitExpression(IUserCurveFitExpression *expression) = 0;
};

} // namespace ZCalculationSupport
