/*
 * Presents a formula object of the calculator to the fit code as a model: the constructor takes
 * one, the destructor gives it back, and the methods between forward to it. Without services at
 * construction the pointer stays null and each method falls back on its own answer. Evaluate
 * compares the list with the formula's current parameter count first, so the formula is not handed
 * too few values.
 */
#include "data/analysis/UserCurveFitFunction.h"

#include "data/core/ICalculationServices.h"
#include "data/core/ZDataRepository.h"

#include "calculator/expressions/IUserCurveFitExpression.h"

#include <climits>
#include <limits>

static ZCalculationSupport::IUserCurveFitExpressionService *ExpressionService() {
    ZCalculationSupport::ICalculationServices *services = ZDataRepository::GetCalculationServices();
    return services ? services->GetUserCurveFitExpressionService() : nullptr;
}

UserCurveFitFunction::UserCurveFitFunction() {
    if (ZCalculationSupport::IUserCurveFitExpressionService *service = ExpressionService())
        mExpression = service->CreateUserCurveFitExpression();
}

UserCurveFitFunction::~UserCurveFitFunction() {
    if (!mExpression)
        return;
    // Looked up again instead of kept from the constructor: the calculator may be gone by now, and
    // then no call is made.
    if (ZCalculationSupport::IUserCurveFitExpressionService *service = ExpressionService())
        service->ReleaseUserCurveFitExpression(mExpression);
}

double UserCurveFitFunction::Evaluate(const ZData::CurveFit::ParamList &parameters, double x) const {
    if (!mExpression)
        return 0.0;
    if (parameters.size() < GetParameterCount())
        return std::numeric_limits<double>::quiet_NaN();
    double result = 0.0;
    return mExpression->EvaluateExpression(x, parameters, result) ? result : 0.0;
}

int UserCurveFitFunction::GetParameterCount() const {
    if (!mExpression)
        return 0;
    const unsigned int count = mExpression->QueryVariableCount(true);
    // A count a list could not hold counts as no usable formula.
    return count > static_cast<unsigned int>(INT_MAX) ? 0 : static_cast<int>(count);
}
