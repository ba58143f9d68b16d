#pragma once

#include "hardware/core/QuorvTypes.h"

#include "base/core/ExperimentUID.h"

namespace Quorv {

class IInterface;

// A sensor of the hardware model as the rest of the system sees it. Owned by the hardware layer.
class ISensor {
public:
    virtual ~ISensor() = default;

    // The datasheet sensor ID: 21000 the timer sensor, 20165 the user-defined sensor.
    virtual int GetID() const = 0;
    virtual ExperimentUID GetEUID() const = 0;
    virtual bool IsSensorConnected() const = 0;
    // Both on-flags set: enabled by its configuration and turned on by the user.
    virtual bool IsSensorOn() const = 0;
    virtual bool IsPhotogateTimer() const = 0;
    // Built into its interface.
    virtual bool IsOnboardSensor() const = 0;
    // Plugged into the expansion port of an interface with one.
    virtual bool Is930ExpansionPortSensor() const = 0;
    // The current period (current) or the requested one, in seconds.
    virtual double GetSamplePeriod(bool current) const = 0;
    // Its measurements that are not internal.
    virtual MeasurementCollection Measurements() const = 0;
    virtual IInterface *GetInterface() const = 0;
    // Rotary sensors: counts per rotation and the distance one full rotation covers (metres).
    virtual bool SupportsResolution() const = 0;
    virtual int GetResolution() const = 0;
    virtual void SetResolution(int resolution) = 0;
    virtual double GetRotationDistance() const = 0;
    virtual void SetRotationDistance(double distance) = 0;
    // The linear accessory whose distance is the current one; 5 (custom) when none.
    virtual int GetCurrentLinearScaleType() const = 0;
    virtual bool SupportsLinearScale() const = 0;
};

} // namespace Quorv
