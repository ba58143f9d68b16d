#pragma once

#include "hardware/core/QuorvTypes.h"
#include "hardware/sensors/ISensor.h"

#include "base/core/ExperimentUID.h"

#include <QVector>

class OrvekInterface;
class OrvekMeasurement;

using OrvekMeasurementVector = QVector<OrvekMeasurement *>;

// A sensor on an interface's channels, or unconnected in the hardware layer's lists. Owns its
// measurements; not its interface or channels. Used on the hardware layer's polling thread.
class OrvekSensor : public Quorv::ISensor {
public:
    OrvekSensor() = default;
    OrvekSensor(const OrvekSensor &) = delete;
    OrvekSensor &operator=(const OrvekSensor &) = delete;
    ~OrvekSensor() override = default;

    virtual int GetID() const = 0;
    virtual ExperimentUID GetEUID() const = 0;
    // The datasheet's number of inputs: the channels the sensor spans.
    virtual int GetNumInputs() const = 0;
    virtual OrvekInterface *GetInterface() const = 0;
    virtual void SetInterface(OrvekInterface *interface) = 0;
    virtual void RemoveInputChannel(Quorv::IInterfaceChannel *channel) = 0;
    virtual bool IsSensorTurnedOn() const = 0;
    virtual void SetSensorTurnedOn(bool on) = 0;
    // Ends a run: the macros release what they still hold.
    virtual void FinalizeMeasurements() = 0;
    virtual void GetMeasurements(OrvekMeasurementVector &measurements) const = 0;
    // Announces each measurement's removal, then keeps them for restoring (keep) or deletes them.
    virtual void RemoveAllMeasurements(bool keep) = 0;
    // Present on its channels with its interface connected.
    virtual bool IsSensorConnected() const = 0;
    // Enabled and turned on.
    virtual bool IsSensorActive() const = 0;
    // A triggered burst has delivered its post-trigger samples.
    virtual bool IsBurstComplete() const = 0;
    // The datasheet class: sensors of a non-zero class must not sample at the same instant.
    virtual qint32 GetClass() const = 0;
    virtual void SetFirstSampleTimeOffset(double seconds) = 0;
    virtual Quorv::InterfaceChannelCollection GetInputChannels() const = 0;
    // The current period (current) or the requested one, in seconds.
    virtual double GetSamplePeriod(bool current) const = 0;
    virtual bool SetSamplePeriod(double seconds) = 0;
    // Prepares a run: resets the macros and the sample numbering.
    virtual void StartSampling() = 0;
};

using OrvekSensorVector = QVector<OrvekSensor *>;
