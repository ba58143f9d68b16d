#pragma once

#include "data/core/ZDataToken.h"
#include "data/measurements/IDataMeasurement.h"

namespace ZData {

// The kinds of independent variable; other values name none.
namespace IndependentMeasurementType {
enum Enum : int { None = 0, Time = 1, DateTime = 2, Index = 3, Wavelength = 4 };
} // namespace IndependentMeasurementType

// An independent variable of the repository (time, date-time, index, wavelength): the axis other
// measurements are shown against. It follows the data sets of the measurements associated with
// it. The repository owns one primary measurement of each kind; bundles get proxies of them.
class IIndependentMeasurement : public IDataMeasurement {
public:
    ~IIndependentMeasurement() override = default;

    virtual IndependentMeasurementType::Enum GetIndependentMeasurementType() const = 0;
    // Follows the source and data set the token names (a null set: every set of the source).
    virtual void AddAssociation(const ZDataToken &token) = 0;
    virtual void RemoveAssociation(const ZDataToken &token) = 0;
    // The association of the token follows the set newID from now on.
    virtual void UpdateAssociationDataSet(const ZDataToken &token, const ExperimentUID &newID) = 0;
    // Between the two calls the measurement defers rebuilding its sets.
    virtual void BeginBatchAddRemove() = 0;
    virtual void EndBatchAddRemove() = 0;
    // An information-only measurement keeps no sets of its own.
    virtual void SetInformationOnly(bool informationOnly) = 0;
    virtual bool IsInformationOnly() const = 0;
    // True for the repository's own measurements, false for a bundle's proxy.
    virtual bool IsPrimary() const = 0;
};

} // namespace ZData
