#pragma once

#include "data/analysis/CurveFitParams.h"
#include "data/core/ZDataDefs.h"

#include <cstddef>

namespace ZCalculationSupport { class IUserCurveFitExpression; }

namespace ZData {

// One fit model y = f(x; p0, p1, ...). Holds no fit state: the parameter values live in the
// caller's list. Evaluated for every residual of a fit, so Evaluate is cheap and re-entrant; an
// object is used by one thread at a time.
class IDataCurveFitFunction {
public:
    virtual ~IDataCurveFitFunction() = default;

    virtual CurveFit::Func GetFunctionType() const = 0;
    // f(x) with the leading GetParameterCount() values of the list; NaN when the list is shorter.
    // Poles, logarithms of non-positive numbers and the like give the floating-point result.
    virtual double Evaluate(const CurveFit::ParamList &parameters, double x) const = 0;
    virtual int GetParameterCount() const = 0;
    // f at each of the n values of x into out, as Evaluate gives it: one call for a whole block of
    // points, so that a fit's residuals cost no call per point.
    virtual void EvaluateBlock(const CurveFit::ParamList &parameters, const double *x, std::size_t n,
                               double *out) const;
    virtual void SetNumberOfTerms(unsigned int terms);
    virtual unsigned int GetNumberOfTerms() const;
    virtual void SetWeighted(bool weighted);
    virtual bool IsWeighted() const;

    // A new object of the model's class for 0 to 15 and 17; null for "USER" (see
    // IDataUserCurveFitFunction) and for any other value. The caller owns it.
    static IDataCurveFitFunction *CreateCurveFitFunc(CurveFit::Func type);
};

// The model given by the user's formula in the calculator.
class IDataUserCurveFitFunction : public IDataCurveFitFunction {
public:
    // The formula object, through which the display item sets the text and reads parameter names;
    // null when no calculator is running.
    virtual ZCalculationSupport::IUserCurveFitExpression *GetUserExpression() const = 0;

    // A new user function; the caller owns it.
    static IDataUserCurveFitFunction *CreateUserCurveFitFunc();
};

} // namespace ZData
