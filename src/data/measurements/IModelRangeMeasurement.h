#pragma once

#include "data/measurements/ICommonCalculationSource.h"
#include "data/measurements/IDataMeasurement.h"

namespace ZData {

// The evenly spaced values a model is evaluated over, in one computed data set.
class IModelRangeMeasurement : public IDataMeasurement, public ICommonCalculationSource {
public:
    ~IModelRangeMeasurement() override = default;

    virtual void SetModelRange(double begin, double end, double increment) = 0;
    virtual void SetModelRange(double begin, double end, int steps) = 0;
    virtual void SetModelRangeBounds(double begin, double end) = 0;
    virtual void UseAllRealValues() = 0;
    virtual void UpdateModelRange() = 0;

    ZEvent<IModelRangeMeasurement &, ZNullTypelist> ModelRangeChangedEvent;
};

} // namespace ZData
