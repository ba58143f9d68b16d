#pragma once

#include "data/measurements/ICommonCalculationSource.h"
#include "data/measurements/IDataMeasurement.h"

namespace ZData {

// A measurement whose data sets the calculator computes from its expression, one per run or model.
class ICalculationMeasurement : public IDataMeasurement, public ICommonCalculationSource {
public:
    ~ICalculationMeasurement() override = default;

    // Raised after every binding, null included.
    ZEvent<ICalculationMeasurement &, ZNullTypelist> CalculationExpressionSetEvent;
};

} // namespace ZData
