#pragma once

#include "base/events/ZEventArgs.h"

namespace Quorv {

class IMeasurement;

// Names the hardware measurement that an event is about, such as the measurement whose burst of
// data starts or ends. The measurement is not owned.
class MeasurementEventArgs : public ZEventArgs {
public:
    explicit MeasurementEventArgs(IMeasurement *measurement)
        : mMeasurement(measurement) {}

    IMeasurement *GetMeasurement() const { return mMeasurement; }

private:
    IMeasurement *mMeasurement;
};

} // namespace Quorv
