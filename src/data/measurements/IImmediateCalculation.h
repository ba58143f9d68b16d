#pragma once

#include "data/measurements/IDataSource.h"

namespace ZCalculationSupport {
class ICalculationExpression;
} // namespace ZCalculationSupport

namespace ZData {

// A value the calculator computes at once from its expression: a constant, or an equation over
// other data.
class IImmediateCalculation : public IDataSource {
public:
    ~IImmediateCalculation() override = default;

    // Null while it has no expression.
    virtual ZCalculationSupport::ICalculationExpression *GetCalculationExpression() const = 0;
};

} // namespace ZData
