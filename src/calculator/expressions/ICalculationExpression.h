#pragma once

#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/ISingleValueDataSource.h"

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

// A new value of an immediate calculation's expression: the old and the new value.
class ZImmediateCalculationValueChangedEventArgs : public ZData::ZSingleValueChangedEventArgs {
public:
    using ZSingleValueChangedEventArgs::ZSingleValueChangedEventArgs;
};

// A calculation expression as the data layer reads it: the evaluation storage of a calculated
// measurement's model data set evaluates one at independent values, and a model range follows the
// range one describes. Implemented by the calculator's expressions; the data layer holds it without
// owning it.
class ICalculationExpression {
public:
    virtual ~ICalculationExpression() = default;

    ZEvent<ICalculationExpression &, ZExpressionChangedEventArgs &> ExpressionChangedEvent;
    // Raised on the evaluating thread (the GUI thread for immediate calculations).
    ZEvent<ICalculationExpression &, ZImmediateCalculationValueChangedEventArgs &> ImmediateValueChangedEvent;

    // Evaluates the expression at the independent value x into y; false when it cannot.
    virtual bool OnEvaluate(ZDataValue x, ZDataValue &y) = 0;
    // Whether the expression yields one value; value is then its current value (empty while it has
    // none). Any other expression answers false and leaves both outputs alone.
    virtual bool IsImmediateCalculation(bool &, ZDataValue &) { return false; }
    // Whether the expression is a model over data; both flags false otherwise.
    virtual bool IsModel(bool &first, bool &second) {
        first = second = false;
        return false;
    }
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
