/*
 * Keeps one stored value in step with a calculator expression. Binding an expression copies its
 * current value and any number format it offers into the base class, then subscribes to its
 * value-changed event, whose handler stores later values the same way. Binding null only
 * unsubscribes, so the last value stays.
 */
#include "data/analysis/ZImmediateCalculation.h"

#include "calculator/expressions/ICalculationExpression.h"

#include "base/events/ZTwoArgDelegate.h"

namespace {

using ValueDelegate =
    ZTwoArgDelegate<ZImmediateCalculation, ZImmediateCalculation, ZCalculationSupport::ICalculationExpression &,
                    ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs &>;

} // namespace

ZImmediateCalculation::ZImmediateCalculation(const ExperimentUID &id)
    : ZSingleValueSourceInterface(id) {}

ZImmediateCalculation::~ZImmediateCalculation() {
    Subscribe(false);
    ZData::ZDataSourceDeletedEventArgs args(this, false);
    RaiseSourceDeletedEvent(args);
}

void ZImmediateCalculation::Subscribe(bool subscribe) {
    if (!mCalculationExpression)
        return;
    const ValueDelegate handler(this, &ZImmediateCalculation::OnImmedValueChanged);
    if (subscribe)
        mCalculationExpression->ImmediateValueChangedEvent.AddDelegate(handler);
    else
        mCalculationExpression->ImmediateValueChangedEvent.RemoveDelegate(handler);
}

void ZImmediateCalculation::SetCalculationExpression(ZCalculationSupport::ICalculationExpression *expression, bool,
                                                     bool) {
    // Must come before the pointer is replaced, since Subscribe works on mCalculationExpression;
    // done later, the old expression would keep a delegate to this object.
    Subscribe(false);
    mCalculationExpression = expression;
    if (mCalculationExpression) {
        bool valid = false;
        ZDataValue value;
        mCalculationExpression->IsImmediateCalculation(valid, value);
        // The qualified call is needed: this class overrides SetDataValue with an empty body, so
        // an unqualified call would store nothing. The value is stored whatever valid says.
        ZSingleValueDataSource::SetDataValue(value);
        ZNumberFormatter formatter = GetNumberFormatter();
        if (mCalculationExpression->GetNumberFormatterHint(formatter))
            ZSingleValueDataSource::SetNumberFormatter(formatter);
        Subscribe(true);
    }
    RaiseCalculationEvent(CalculationExpressionChanged);
    RaiseCalculationEvent(CalculationExpressionSet);
}

void ZImmediateCalculation::OnImmedValueChanged(ZCalculationSupport::ICalculationExpression &,
                                                ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs &args) {
    ZSingleValueDataSource::SetDataValue(args.GetNewValue());
}

