#pragma once

#include "hardware/core/QuorvTypes.h"

#include "base/core/ExperimentUID.h"
#include "data/core/ZDataDefs.h"

#include <QList>
#include <QString>

namespace Quorv {

class IInterface;

// A sensor of the hardware model as the rest of the system sees it. Owned by the hardware layer.
class ISensor {
public:
    virtual ~ISensor() = default;

    // Raises SensorNameChanged on a real change.
    virtual void SetName(const QString &name) = 0;
    virtual QString GetName() const = 0;
    // The datasheet sensor ID: 21000 the timer sensor, 20165 the user-defined sensor.
    virtual int GetID() const = 0;
    virtual ExperimentUID GetEUID() const = 0;
    virtual QString GetIconFileName() const = 0;
    // The text that tells like sensors apart (its channels, or its place among unconnected ones).
    virtual QString GetUniqueChannelIDString() const = 0;
    virtual QString GetModel() const = 0;
    // Measurements that are neither internal nor constants; constants that are not hidden.
    virtual MeasurementCollection MeasurementsInfo() const = 0;
    virtual MeasurementCollection GetConstants() const = 0;
    // The sensors that must sample at this one's period.
    virtual SensorCollection GetSensorsWithAssociatedSampleRates() const = 0;
    virtual int GetSampleNumber() const = 0;
    virtual bool IsQuadrelGroupSensor() const = 0;
    // Periods in seconds.
    virtual double GetSlowestSamplePeriod() const = 0;
    virtual double GetFastestSamplePeriod(bool validate, bool burst) const = 0;
    // The current period (current) or the requested one.
    virtual double GetSamplePeriod(bool current) const = 0;
    virtual double GetDefaultSamplePeriod() const = 0;
    // True when the period was refused.
    virtual bool SetSamplePeriod(double seconds) = 0;
    virtual bool IsSensorConnected() const = 0;
    virtual bool IsSensorMarkedAsDisconnected() const = 0;
    virtual bool IsSensorEnabled() const = 0;
    virtual bool IsSensorTurnedOn() const = 0;
    virtual bool IsSensorActive() const = 0;
    // Connected while the hardware layer samples: it is delivering data.
    virtual bool IsSampling() const = 0;
    virtual bool IsCalibratable() const = 0;
    virtual bool SupportsPolynomialCalibration() const = 0;
    virtual InterfaceChannelCollection GetInputChannels() const = 0;
    virtual bool SupportsGain() const = 0;
    virtual void SetGainIndex(int index) = 0;
    virtual int GetGainIndex() const = 0;
    virtual void SetSecondGainIndex(int index) = 0;
    virtual int GetSecondGainIndex() const = 0;
    virtual int GetMaxGain() const = 0;
    virtual int GetGainInputCount() const = 0;
    // Rotary sensors: counts per rotation and the distance one full rotation covers (metres).
    virtual bool SupportsResolution() const = 0;
    virtual int GetResolution() const = 0;
    virtual void SetResolution(int resolution) = 0;
    virtual double GetRotationDistance() const = 0;
    virtual void SetRotationDistance(double distance) = 0;
    // The linear accessory whose distance is the current one; 5 (custom) when none.
    virtual int GetCurrentLinearScaleType() const = 0;
    virtual bool SupportsLinearScale() const = 0;
    virtual ZData::UKTimingConfigurationType::Enum GetUKTimingConfigurationType() const = 0;
    virtual ZData::UKTimingConfigurationEnableMeasurementMask::Enum GetUKTimingConfigurationMeasMask() const = 0;
    virtual void SetUKTimingConfiguration(ZData::UKTimingConfigurationType::Enum type,
                                          ZData::UKTimingConfigurationEnableMeasurementMask::Enum mask) = 0;
    virtual bool SupportsZeroOnStart() const = 0;
    virtual void SetZeroOnStart(bool zero) = 0;
    virtual bool GetZeroOnStart() const = 0;
    virtual bool HasChangeSign() const = 0;
    virtual void SetChangeSign(bool on) = 0;
    virtual bool GetChangeSign() const = 0;
    virtual bool ZeroSensor() = 0;
    virtual bool UnzeroSensor() = 0;
    virtual bool IsDigitalAdapter() const = 0;
    virtual bool IsAnalogAdapter() const = 0;
    virtual bool IsPhotogateTimer() const = 0;
    virtual bool IsKQAnalogSensor() const = 0;
    virtual bool IsQuadrelSensor() const = 0;
    // Built into its interface.
    virtual bool IsOnboardSensor() const = 0;
    virtual bool CanChangeSampleRate() const = 0;
    virtual int GetNumInputs() const = 0;
    virtual int GetSensorDisplayOrder() const = 0;
    // Sample periods (seconds) the sensor offers beyond the common rate table.
    virtual QList<double> GetExtraList() const = 0;

    // Both on-flags set: enabled by its configuration and turned on by the user.
    virtual bool IsSensorOn() const = 0;
    // Its measurements that are not internal.
    virtual MeasurementCollection Measurements() const = 0;
    virtual IInterface *GetInterface() const = 0;
    // Plugged into the expansion port of an interface with one.
    virtual bool Is930ExpansionPortSensor() const = 0;
};

// The sensor as experiment control's settings read it: the same view.
using ISensorInfo = ISensor;

} // namespace Quorv
