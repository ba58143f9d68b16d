#pragma once

#include "data/measurements/IDataMeasurement.h"

namespace Quorv {
class IMeasurement;
class ISensor;
} // namespace Quorv

namespace ZData {

class ISensorMeasurement;

class ZSensorMeasurementEventArgs : public ZEventArgs {
public:
    explicit ZSensorMeasurementEventArgs(ISensorMeasurement *measurement)
        : mMeasurement(measurement) {}
    ISensorMeasurement *GetSensorMeasurement() const { return mMeasurement; }

private:
    ISensorMeasurement *mMeasurement;
};

// The repository's data source for one measurement of a connected sensor: every device point of a
// run reaches the run through it.
class ISensorMeasurement : public IDataMeasurement {
public:
    ~ISensorMeasurement() override = default;

    // The bound hardware measurement's sensor; null while unbound.
    virtual Quorv::ISensor *GetSensor() const = 0;
    virtual Quorv::IMeasurement *GetMeasurement() const = 0;
    // The sensor is connected and on, and the measurement active with its delivery enabled.
    virtual bool CanCollectData() const = 0;
    virtual bool IsISEMeasurement() const = 0;

    ZEvent<ISensorMeasurement &, ZSensorMeasurementEventArgs &> MeasurementConnectedEvent;
    ZEvent<ISensorMeasurement &, ZSensorMeasurementEventArgs &> MeasurementDisconnectedEvent;
};

} // namespace ZData
