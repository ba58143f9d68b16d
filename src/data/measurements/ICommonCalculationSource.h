#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"

namespace ZCalculationSupport {
class ICalculationExpression;
}

namespace ZData {

// A data source bound to a calculation expression: calculated measurements, immediate
// calculations and model ranges. The calculator owns the expression; the source only points to it.
class ICommonCalculationSource {
public:
    virtual ~ICommonCalculationSource() = default;

    // Null unbinds. The flags are the calculator's; a source that has nothing to recompute ignores them.
    virtual void SetCalculationExpression(ZCalculationSupport::ICalculationExpression *expression, bool, bool) = 0;
    virtual ZCalculationSupport::ICalculationExpression *GetCalculationExpression() const = 0;
    virtual void NotifyCalculationMorphing(const ExperimentUID &id, bool morphing) = 0;
    virtual void NotifyExpressionTextChanged() = 0;
    virtual void SetCalculationSourceFlag(bool flag) = 0;
    virtual bool GetCalculationSourceFlag() const = 0;

    ZEvent<ICommonCalculationSource &, ZNullTypelist> CalculationExpressionChangedEvent;
    ZEvent<ICommonCalculationSource &, ZNullTypelist> ExpressionTextChangedEvent;
};

} // namespace ZData
