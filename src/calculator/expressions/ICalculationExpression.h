#pragma once

class ZDataValue;

namespace ZCalculationSupport {

// A calculation expression as the data layer reads it: the evaluation storage of a calculated
// measurement's model data set evaluates one at independent values. Implemented by the
// calculator's expressions; the storages hold it without owning it.
class ICalculationExpression {
public:
    virtual ~ICalculationExpression() = default;

    // Evaluates the expression at the independent value x into y; false when it cannot.
    virtual bool OnEvaluate(ZDataValue x, ZDataValue &y) = 0;
};

} // namespace ZCalculationSupport
