#pragma once

#include "data/measurements/IDataMeasurement.h"

namespace ZCalculationSupport {
class ICalculationExpression;
}

namespace ZData {

// A data source bound to a calculation expression.
class ICommonCalculationSource {
public:
    virtual ~ICommonCalculationSource() = default;

    // The flags are the calculator's; a model range does not use them.
    virtual void SetCalculationExpression(ZCalculationSupport::ICalculationExpression *expression, bool, bool) = 0;
    virtual ZCalculationSupport::ICalculationExpression *GetCalculationExpression() const = 0;
    virtual void NotifyCalculationMorphing(const ExperimentUID &id, bool morphing) = 0;
    virtual void NotifyExpressionTextChanged() = 0;
    virtual void SetCalculationSourceFlag(bool flag) = 0;
    virtual bool GetCalculationSourceFlag() const = 0;

    ZEvent<ICommonCalculationSource &, ZNullTypelist> CalculationExpressionChangedEvent;
    ZEvent<ICommonCalculationSource &, ZNullTypelist> ExpressionTextChangedEvent;
};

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
