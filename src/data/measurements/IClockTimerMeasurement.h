#pragma once

#include "data/measurements/IDataMeasurement.h"

namespace ZData {

// A user clock timer: an independent source of times counted at a sample period.
class IClockTimerMeasurement : public IDataMeasurement {
public:
    ~IClockTimerMeasurement() override = default;

    // False, keeping the old period, for a period that is not a positive finite number in range.
    virtual bool SetSamplePeriod(double seconds) = 0;
    virtual double GetSamplePeriod() const = 0;
    // A set of its own (only when it does not track runs); id receives the new set's ID. "%1" in the
    // name format becomes the set's group number.
    virtual void CreateDataSet(ExperimentUID &id, const QString &nameFormat) = 0;
    // The same with a fixed length in seconds.
    virtual void CreateDataSet(ExperimentUID &id, const QString &nameFormat, double length) = 0;
};

} // namespace ZData
