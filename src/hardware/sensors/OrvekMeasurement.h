#pragma once

#include "hardware/sensors/IMeasurement.h"

#include "base/numeric/ZColor.h"

// A measurement of a sensor: its macro turns raw samples into values that its data stream hands to
// the repository. Owned by its sensor.
class OrvekMeasurement : public Quorv::IMeasurement {
public:
    OrvekMeasurement() = default;
    OrvekMeasurement(const OrvekMeasurement &) = delete;
    OrvekMeasurement &operator=(const OrvekMeasurement &) = delete;

    // Internal measurements feed others and are never shown.
    virtual bool IsInternal() const = 0;
    virtual void SetPreferredColorPreference(bool hasPreference, ZColor color) = 0;
};
