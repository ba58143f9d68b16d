#pragma once

#include "hardware/core/QuorvTypes.h"

#include "data/core/ZDataDefs.h"

namespace Quorv {

class IMeasurement;

// The settings of a triggered (framed) recording, as experiment control changes them. Each
// change restarts a running sampling so that devices and queues are configured anew.
class IFrameMode {
public:
    virtual bool SetMode(ZData::TriggerMode::Enum mode, IMeasurement *source, bool oneShot, double level,
                         double preTriggerSize, double postTriggerSize) = 0;
    virtual bool SetMode(ZData::TriggerMode::Enum mode, IMeasurement *source, bool oneShot, double level,
                         double preTriggerSize, double postTriggerSize, SensorCollection &sensors,
                         double samplePeriod) = 0;
    virtual bool SetMode(ZData::TriggerMode::Enum mode) = 0;
    virtual bool SetSource(IMeasurement *source) = 0;
    virtual bool SetOneShot(bool oneShot) = 0;
    virtual bool SetLevel(double level) = 0;
    virtual bool SetPreTriggerSize(double seconds) = 0;
    virtual bool SetPostTriggerSize(double seconds) = 0;
    virtual bool SetTriggerSize(double preTriggerSize, double postTriggerSize) = 0;
    virtual bool SetSamplePeriod(SensorCollection &sensors, double samplePeriod) = 0;
    virtual bool IsBurstMode() const = 0;
    virtual void SetBurstMode(bool burstMode) = 0;
    virtual bool IsUsingHardwareTrigger() const = 0;

protected:
    ~IFrameMode() = default; // not deleted through the interface
};

} // namespace Quorv
