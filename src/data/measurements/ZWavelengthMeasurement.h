#pragma once

#include "data/measurements/ZIndependentMeasurement.h"

// The independent variable "wavelength" of spectra. The repository owns the master; bundles get
// proxies. GUI thread.
class ZWavelengthMeasurement : public ZIndependentMeasurement {
public:
    ZWavelengthMeasurement(const ExperimentUID &id, ZWavelengthMeasurement *master, ZDataBundle *bundle);

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Wavelength; }
    ZData::IndependentMeasurementType::Enum GetIndependentMeasurementType() const override {
        return ZData::IndependentMeasurementType::Wavelength;
    }
};
