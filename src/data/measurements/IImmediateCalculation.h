#pragma once

#include "data/measurements/ICommonCalculationSource.h"
#include "data/measurements/ISingleValueDataSource.h"

namespace ZData {

// A value the calculator computes at once from its expression: a constant, or an equation over
// other single values. Its value follows the expression; it cannot be set from outside.
class IImmediateCalculation : public ISingleValueDataSource, public ICommonCalculationSource {
public:
    ~IImmediateCalculation() override = default;

    // Raised after every binding, null included.
    ZEvent<IImmediateCalculation &, ZNullTypelist> CalculationExpressionSet;
};

} // namespace ZData
