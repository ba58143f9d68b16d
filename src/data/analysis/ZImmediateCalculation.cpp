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
    if (!mExpression)
        return;
    const ValueDelegate handler(this, &ZImmediateCalculation::OnImmedValueChanged);
    if (subscribe)
        mExpression->ImmediateValueChangedEvent.AddDelegate(handler);
    else
        mExpression->ImmediateValueChangedEvent.RemoveDelegate(handler);
}

void ZImmediateCalculation::SetCalculationExpression(ZCalculationSupport::ICalculationExpression *expression, bool,
                                                     bool) {
    Subscribe(false);
    mExpression = expression;
    if (mExpression) {
        bool valid = false;
        ZDataValue value;
        mExpression->IsImmediateCalculation(valid, value);
        ZSingleValueDataSource::SetDataValue(value);
        ZNumberFormatter formatter = GetNumberFormatter();
        if (mExpression->GetNumberFormatterHint(formatter))
            ZSingleValueDataSource::SetNumberFormatter(formatter);
        Subscribe(true);
    }
    RaiseCalculationEvent(CalculationExpressionChangedEvent);
    RaiseCalculationEvent(CalculationExpressionSetEvent);
}

void ZImmediateCalculation::OnImmedValueChanged(ZCalculationSupport::ICalculationExpression &,
                                                ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs &args) {
    ZSingleValueDataSource::SetDataValue(args.GetNewValue());
}

