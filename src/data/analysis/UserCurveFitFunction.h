#pragma once

#include "data/analysis/IDataCurveFitFunction.h"

// The model of the user's formula. Takes a formula object from the calculator's services when it
// is made and hands it back when deleted; without a running calculator it has no formula, no
// parameters and evaluates to 0.
class UserCurveFitFunction final : public ZData::IDataUserCurveFitFunction {
public:
    UserCurveFitFunction();
    ~UserCurveFitFunction() override;
    UserCurveFitFunction(const UserCurveFitFunction &) = delete;
    UserCurveFitFunction &operator=(const UserCurveFitFunction &) = delete;

    ZData::CurveFit::Func GetFunctionType() const override { return ZData::CurveFit::USER; }
    // 0 when the formula cannot be evaluated there; NaN for a list shorter than the parameters.
    double Evaluate(const ZData::CurveFit::ParamList &parameters, double x) const override;
    int GetParameterCount() const override;
    ZCalculationSupport::IUserCurveFitExpression *GetUserExpression() const override { return mExpression; }

private:
    ZCalculationSupport::IUserCurveFitExpression *mExpression = nullptr; // the calculator's; released in the destructor
};
