#pragma once

#include "data/core/ZDataValue.h"
#include "data/measurements/IDataMeasurement.h"

namespace ZData {

// The repository's time base of recording and replay.
class IDataTimer : public IDataMeasurement {
public:
    ~IDataTimer() override = default;

    // The last counted time; the start time while nothing later is counted.
    virtual ZDataValue GetCurrentTimeValue() const = 0;
    virtual void Reset() = 0;
    // When set, a recording does not look for a sensor to follow.
    virtual void SetUseOwnTimeBase(bool own) = 0;
    virtual bool GetUseOwnTimeBase() = 0;
};

} // namespace ZData
