#pragma once

#include "data/measurements/ZIndependentMeasurement.h"
#include "data/measurements/ZIndependentMeasurementInterface.h"

// The independent variable "wavelength", the axis of every spectrum, in nanometres. The repository
// owns the master; bundles get proxies, which answer names, units and format from it. It keeps no
// values of its own beyond the merged wavelengths of the spectra it follows, and saves nothing.
// Changed on the GUI thread; see ZIndependentMeasurement.
class ZWavelengthMeasurement : public ZIndependentMeasurementInterface<ZIndependentMeasurement> {
public:
    // A master when master is null, else a proxy of it for bundle.
    ZWavelengthMeasurement(const ExperimentUID &id, ZWavelengthMeasurement *master, ZDataBundle *bundle);
    ~ZWavelengthMeasurement() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Wavelength; }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override {
        return ZData::DataParameter::DataGroup::Enum(1);
    }
    // Nothing of the measurement's own is saved: its sets come back from the bundles' associations.
    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}
    double GetResolution() const override { return ZData::MaxMeasurementResolution; }
    double GetIndependentVariableDefaultAccuracy() override { return 0.0; }
    // The long name: the master's for a proxy.
    QString GetMeasurementName() const override { return GetLongName(); }
    // Without an event: the master's own announcement reaches the proxies' listeners.
    void SetNumberFormatter(ZNumberFormatter &formatter) override { ZIndependentMeasurement::SetNumberFormatter(formatter); }
};
