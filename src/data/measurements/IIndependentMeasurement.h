#pragma once

#include "data/measurements/IDataMeasurement.h"

namespace ZData {

// The kinds of independent variable; other values name none.
namespace IndependentMeasurementType {
enum Enum : int { None = 0, Time = 1, DateTime = 2, Index = 3, Wavelength = 4 };
} // namespace IndependentMeasurementType

// An independent variable of the repository (time, date-time, index, frequency, wavelength): the
// axis other measurements are shown against. Masters belong to the repository; bundles get proxies.
class IIndependentMeasurement : public IDataMeasurement {
public:
    ~IIndependentMeasurement() override = default;

    // Between the two calls the measurement defers rebuilding its associations.
    virtual void BeginBatchAddRemove() = 0;
    virtual void EndBatchAddRemove() = 0;
    // True for the repository's own measurements, false for a bundle's proxy.
    virtual bool IsMaster() const = 0;
    virtual IndependentMeasurementType::Enum GetIndependentMeasurementType() const = 0;
};

} // namespace ZData
