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
    virtual void NotifyExpressionTextChanged() { RaiseCalculationEvent(ExpressionTextChanged); }
    virtual void SetCalculationSourceFlag(bool flag) { mCommonCalculationFlag = flag; }
    virtual bool GetCalculationSourceFlag() const { return mCommonCalculationFlag; }
    // A dependency changed its nature (a new kind of source, a replaced set); sources with data to
    // compute recompute it, the others have nothing to do.
    virtual void NotifyDepenciesChanged() {}

    ZEvent<ICommonCalculationSource &, ZNullTypelist> CalculationExpressionChanged;
    ZEvent<ICommonCalculationSource &, ZNullTypelist> ExpressionTextChanged;

protected:
    // Raises one of the source's own events, when anyone listens.
    template <class Source> void RaiseCalculationEvent(ZEvent<Source &, ZNullTypelist> &event) {
        if (event.GetDelegateCount() > 0)
            event.Raise(static_cast<Source &>(*this));
    }

private:
    bool mCommonCalculationFlag = false;
};

} // namespace ZData
