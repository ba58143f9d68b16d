#pragma once

#include "data/measurements/IImmediateCalculation.h"
#include "data/measurements/ZSingleValueSourceInterface.h"

namespace ZCalculationSupport {
class ICalculationExpression;
class ZImmediateCalculationValueChangedEventArgs;
} // namespace ZCalculationSupport

// A calculation whose result is one value. The value is the one its expression reports: read when
// the expression is bound, then followed through the expression's immediate-value event. Setting
// the value from outside stores nothing. Saved as a plain single value; the calculator saves the
// expression.
//
// Owned by the repository; used on the GUI thread. The expression belongs to the calculator, which
// unbinds it (null) before it goes.
class ZImmediateCalculation : public ZSingleValueSourceInterface<ZData::IImmediateCalculation> {
public:
    explicit ZImmediateCalculation(const ExperimentUID &id);
    // Leaves the expression and tells listeners that it goes for good.
    ~ZImmediateCalculation() override;

    // ---- the expression ----
    // Reads the expression's value and number format at once; the flags are not used.
    void SetCalculationExpression(ZCalculationSupport::ICalculationExpression *expression, bool, bool) override;
    ZCalculationSupport::ICalculationExpression *GetCalculationExpression() const override { return mCalculationExpression; }
    void NotifyCalculationMorphing(const ExperimentUID &id, bool morphing) override {
        NotifyCalculationMorphingTo(id, morphing);
    }
    void OnImmedValueChanged(ZCalculationSupport::ICalculationExpression &expression,
                             ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs &args);

    // ---- answers ----
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::ImmediateCalculation; }
    int GetDataSourceKind() const override { return 0; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    double GetResolution() const override { return ZData::MaxMeasurementResolution; }
    bool IsDiscreteData() const override { return true; }
    bool IsTimerBased(bool &) const override { return false; }
    // The calculator gives a result the unit it derives.
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool HasDataSets() const override { return false; }
    bool HasStoredData() const override { return false; }
    bool DataSetsTrackRuns() const override { return false; }
    bool IsCalculationDerived() const override { return true; }

    // ---- the single value: read-only from outside ----
    void SetDataValue(const ZDataValue &) override {}
    void SetDataValueInBaseUnit(const ZDataValue &) override {}
    void SetDataValueInDefaultUnit(const ZDataValue &) override {}
    int SetDataValueInSpecifiedUnit(const ZDataValue &, ZData::UnitType::Enum) override {
        return ZData::DataError::DataIsReadOnly;
    }

private:
    void Subscribe(bool subscribe);

    ZCalculationSupport::ICalculationExpression *mCalculationExpression = nullptr; // not owned
};
