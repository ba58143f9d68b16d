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
    virtual void NotifyExpressionTextChanged() { RaiseCalculationEvent(ExpressionTextChangedEvent); }
    virtual void SetCalculationSourceFlag(bool flag) { mCalculationSourceFlag = flag; }
    virtual bool GetCalculationSourceFlag() const { return mCalculationSourceFlag; }

    ZEvent<ICommonCalculationSource &, ZNullTypelist> CalculationExpressionChangedEvent;
    ZEvent<ICommonCalculationSource &, ZNullTypelist> ExpressionTextChangedEvent;

protected:
    // Raises one of the source's own events, when anyone listens.
    template <class Source> void RaiseCalculationEvent(ZEvent<Source &, ZNullTypelist> &event) {
        if (event.GetDelegateCount() > 0)
            event.Raise(static_cast<Source &>(*this));
    }

private:
    bool mCalculationSourceFlag = false;
};

} // namespace ZData
