#pragma once

#include "hardware/sensors/ISensor.h"

#include <QVector>

// A sensor on an interface's channels, or unconnected in the hardware layer's lists. Owns its
// measurements. Used on the hardware layer's polling thread.
class OrvekSensor : public Quorv::ISensor {
public:
    OrvekSensor() = default;
    OrvekSensor(const OrvekSensor &) = delete;
    OrvekSensor &operator=(const OrvekSensor &) = delete;
    ~OrvekSensor() override = default;

    // Announces each measurement's removal, then keeps them for restoring (keep) or deletes them.
    virtual void RemoveAllMeasurements(bool keep) = 0;
};

using OrvekSensorVector = QVector<OrvekSensor *>;
