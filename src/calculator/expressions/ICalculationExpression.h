#pragma once

#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"

class ZDataValue;
class ZNumberFormatter;

namespace ZCalculationSupport {

class ICalculationExpression;

// What changed in an expression; kind 4 is raised when its configuration is set.
class ZExpressionChangedEventArgs : public ZEventArgs {
public:
    explicit ZExpressionChangedEventArgs(int kind)
        : mKind(kind) {}
    int GetChangeKind() const { return mKind; }

private:
    int mKind;
};

// A calculation expression as the data layer reads it: the evaluation storage of a calculated
// measurement's model data set evaluates one at independent values, and a model range follows the
// range one describes. Implemented by the calculator's expressions; the data layer holds it without
// owning it.
class ICalculationExpression {
public:
    virtual ~ICalculationExpression() = default;

    ZEvent<ICalculationExpression &, ZExpressionChangedEventArgs &> ExpressionChangedEvent;

    // Evaluates the expression at the independent value x into y; false when it cannot.
    virtual bool OnEvaluate(ZDataValue x, ZDataValue &y) = 0;
    // Whether the expression is a model range; boundsOnly when it is given by its bounds alone.
    // An expression that is no model range answers false with both flags false.
    virtual bool IsModelRange(bool &boundsOnly, bool &second) {
        boundsOnly = second = false;
        return false;
    }
    // The range of a model-range expression: the increment form (byIncrement, increment) or the
    // step-count form (steps); false for any other expression.
    virtual bool GetExpressionModelRangeInfo(bool &, double &, double &, double &, int &) { return false; }
    // Whether the calculator classifies the expression as an equation (data over an independent
    // variable) rather than a constant; false without an expression.
    virtual bool IsClassifiedAsAnEquation() = 0;
    // Overwrites formatter with the expression's formatting hint, if it carries one.
    virtual bool GetNumberFormatterHint(ZNumberFormatter &) { return false; }
};

} // namespace ZCalculationSupport
