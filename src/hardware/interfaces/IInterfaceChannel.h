#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace Quorv {

class ICustomTimer;
class IInterface;
class IOutput;
class ISensor;

// The kind of a port, named as in the interface datasheet's channel "Type".
namespace ChannelType {
enum Enum : int { None = 0, KQDigital = 1, KQAnalog = 2, Quadrel = 3, Output = 4 };
} // namespace ChannelType

// One port of an interface as the rest of the system sees it: at most one sensor (a sensor may
// span several ports), an output, a probe on a digital port and the custom timers that use it.
// Owned by its interface.
class IInterfaceChannel {
public:
    virtual IInterface *GetInterface() const = 0;
    virtual ISensor *GetSensor() const = 0;
    virtual void SetSensor(ISensor *sensor) = 0;
    // The digital adapter serving this channel and the channel's input on it; null when none.
    virtual ISensor *GetDigitalAdapter(int &inputIndex) const = 0;
    virtual IOutput *GetOutput() const = 0;
    // Disables, or enables, the channel's output; false without one.
    virtual bool RemoveOutput() = 0;
    virtual bool RestoreOutput() = 0;
    virtual QString GetUniqueIDString() const = 0;
    virtual QString GetProbeName() const = 0;
    virtual ChannelType::Enum GetChannelType() const = 0;
    virtual int GetDigitalProbeID() const = 0;
    virtual int GetChannelID() const = 0;
    virtual int GetSensorDisplayOrder() const = 0;
    virtual bool IsSensorOrProbeConnected() const = 0;
    virtual bool GetValidSensors(QVector<int> &ids, QStringList &names) const = 0;
    virtual ISensor *AddSensor(int sensorID) = 0;
    virtual void SetDigitalProbeID(int sensorID) = 0;
    virtual bool IsSensorPluggedIn() const = 0;
    virtual void SetSensorPluggedIn(bool pluggedIn) = 0;
    virtual bool CanWriteSensorIDToSensor() const = 0;
    virtual int ReadSensorIDFromSensor() const = 0;
    virtual bool WriteSensorIDToSensor(int sensorID) = 0;
    // Adds the timer unless it is listed already; true.
    virtual bool AddCustomTimerMeasurement(ICustomTimer *timer) = 0;
    virtual QVector<ICustomTimer *> GetCustomerTimers() const = 0;
    // False when the timer is not listed.
    virtual bool RemoveCustomTimerMeasurement(ICustomTimer *timer) = 0;
    virtual void ClearCustomTimers() = 0;
    virtual bool HasCustomTimers() const = 0;
    virtual bool Is930ExpansionPortChannel() const = 0;
    virtual bool Is930ExpansionPortAnalogChannel() const = 0;
    virtual bool Is930ExpansionPortDigitalChannel() const = 0;
    // Takes over another channel's probe and custom timers, when a sensor moves ports.
    virtual void SwapCustomTimers(IInterfaceChannel *from) = 0;
    virtual bool IsAnalogMinMaxVoltageChannel() const = 0;
    virtual bool IsVisibleAnalogChannel() const = 0;
    virtual ~IInterfaceChannel() = default;
};

} // namespace Quorv
