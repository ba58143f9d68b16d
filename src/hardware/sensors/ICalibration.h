#pragma once

#include "data/core/ZDataDefs.h"

#include <QString>

namespace Quorv {

// The calibration of a measurement as far as the repository changes it: a user-defined
// measurement keeps the generic type and units that the user gives its sensor measurement here.
class ICalibration {
public:
    virtual ~ICalibration() = default;

    // The name is kept only for the custom type (1000).
    virtual void SetGenericMeasurementType(ZData::GenericMeasurementType::Enum type, const QString &name) = 0;
    virtual void SetCalibrationUnitType(ZData::UnitType::Enum unit) = 0;
    virtual void SetCustomCalibrationUnit(const QString &unit) = 0;
};

} // namespace Quorv
