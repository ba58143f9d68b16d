#pragma once

#include "data/measurements/ZSingleValueSourceInterface.h"

// The repository's experimental constant: a single value the user or the system defines. Its
// accuracy and error setters never raise the error event (constants have no error).
class ZExperimentalConstant : public ZSingleValueSourceInterface<ZData::IExperimentalConstant> {
public:
    ZExperimentalConstant(); // for opening: null ID, not user defined
    ZExperimentalConstant(const ExperimentUID &id, bool userDefined);
    // Tells listeners that it goes for good.
    ~ZExperimentalConstant() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::ExperimentalConstant; }
    int GetDataSourceKind() const override { return 0; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override {
        return ZData::DataParameter::DataGroup::Enum(5);
    }
    double GetResolution() const override { return ZData::MaxMeasurementResolution; }
    bool IsUserDefined() const override { return mUserDefined; }
    bool IsDiscreteData() const override { return true; }
    bool IsTimerBased(bool &) const override { return false; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool HasDataSets() const override { return false; }
    bool HasStoredData() const override { return false; }
    bool DataSetsTrackRuns() const override { return false; }
    bool IsCalculationDerived() const override { return false; }
    int GetConstantType() override { return mConstantType; }
    void SetConstantType(int type) { mConstantType = type; }

    // The single value's interface.
    void SetDataValue(const ZDataValue &value) override { ZSingleValueDataSource::SetDataValue(value); }
    void SetDataValueInDefaultUnit(const ZDataValue &value) override {
        ZSingleValueDataSource::SetDataValueInDefaultUnit(value);
    }
    int SetDataValueInSpecifiedUnit(const ZDataValue &value, ZData::UnitType::Enum unit) override {
        return ZSingleValueDataSource::SetDataValueInSpecifiedUnit(value, unit);
    }

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

private:
    bool mUserDefined = false;
    int mConstantType = 0;
};
