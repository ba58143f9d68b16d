#pragma once

#include "data/measurements/ICommonCalculationSource.h"
#include "data/measurements/IDataMeasurement.h"

class IDiagramScene;

namespace ZData {

// A measurement whose data sets the calculator computes from its expression, one per run or model.
class ICalculationMeasurement : public IDataMeasurement, public ICommonCalculationSource {
public:
    ~ICalculationMeasurement() override = default;

    // Recomputes its data sets from its expression; now: at once rather than on the next turn.
    virtual void ReevaluateExpression(bool now) = 0;
    // Stops an evaluation in flight; what was computed so far stays.
    virtual void AbortExpressionEvaluation() = 0;
    // Draws its data bundle on a debugging diagram.
    virtual void ShowBundleDiagram(IDiagramScene *scene) = 0;

    // Raised after every binding, null included.
    ZEvent<ICalculationMeasurement &, ZNullTypelist> CalculationExpressionSet;
};

} // namespace ZData
