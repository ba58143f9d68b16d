#pragma once

#include "hardware/core/QuorvTypes.h"

#include "base/core/ExperimentUID.h"
#include "data/core/ZDataDefs.h"

#include <QString>
#include <QVector>

class OrvekBLEDriver;
class UsbDriver;

namespace Quorv {

class IOutput;
class ISpectrometerSettings;

using OutputCollection = QVector<IOutput *>;

// An interface of the hardware model (a device with ports for sensors and outputs) as the rest
// of the system sees it. Owned by the hardware layer.
class IInterface {
public:
    virtual QString GetNameTag() const = 0;
    virtual QString GetDeviceName() const = 0;
    virtual ZData::InterfaceType::Enum GetInterfaceType() const = 0;
    virtual ZData::InterfaceSubType::Enum GetInterfaceSubType() const = 0;
    // A qualifier letter together with a cart colour.
    virtual bool HasQualifiedName() const = 0;
    // The qualifier that tells its sensors' measurements from those of an equal interface; empty
    // without one.
    virtual QString GetQualifiedName() const = 0;
    virtual QString GetUniqueIDString() const = 0;
    virtual ExperimentUID GetEUID() const = 0;
    virtual SensorCollection GetSensors() const = 0;
    virtual OutputCollection Outputs() const = 0;
    virtual InterfaceChannelCollection Channels() const = 0;
    // 0 without a USB driver, 1 on the USB bus, 2 over a Bluetooth serial link.
    virtual int GetConnectionType() const = 0;
    virtual bool ConnectToHardware(const QString &address) = 0;
    virtual bool IsConnectedToHardware() const = 0;
    virtual bool IsConnectedToChannel(IInterfaceChannel *channel) const = 0;
    virtual QString GetConnectionDebugInfo() const = 0;
    virtual UsbDriver *GetUsbDriver() const = 0;
    virtual OrvekBLEDriver *GetBLEDriver() const = 0;
    virtual bool IsHandheldLogger() const = 0;
    virtual bool IsKT410OrUX930Family() const = 0;
    virtual QString GetFirmwareVersion() const = 0;
    virtual bool StartFirmwareUpgrade() = 0;
    virtual bool IsLinkInterface() const = 0;
    virtual bool HasSensorDisplayOrder() const = 0;
    // -1 when the device reports no battery.
    virtual int GetBatteryPercent(bool *charging, bool *low) = 0;
    virtual bool GetIsBatteryLow() const = 0;
    virtual QString GetSerialNumber() const = 0;
    virtual bool StartDataLogging(const QVector<double> &periods, bool flag) = 0;
    virtual bool ExportLoggedData(bool flag) = 0;
    virtual bool DeleteLoggedData() = 0;
    // Milliseconds since the epoch at which the device started logging its stored data.
    virtual qint64 GetLoggingTimeStamp() const = 0;
    virtual bool HasLoggingSupport() const = 0;
    virtual double GetLoggingDuration() const = 0;
    virtual double GetLoggingDuration(const QVector<double> &periods) const = 0;
    virtual bool KeepDisconnectedInterface() const = 0;
    virtual bool UpdateStoredSensorProperties() = 0;
    virtual bool CO2ProbeCalZero() = 0;
    // The application goes to the background, or comes back.
    virtual void Sleep() = 0;
    virtual void Resume() = 0;
    virtual bool GetExpansionPortFlag() const = 0;
    virtual bool IsExpansionPortActive() const = 0;
    virtual void SetExpansionPortActive(bool active) = 0;
    virtual bool HasExpansionPortOutputs() const = 0;
    virtual int GetExpansionPortChannelBase() const = 0;
    virtual int GetDeviceStatusValue() const = 0;
    virtual bool IsBluetoothCapable() const = 0;
    // The port shown for the device: connected via USB, disconnected, or the link's port name.
    virtual QString GetSerialPortName() const = 0;
    // The settings of a spectrometer; null for every other interface.
    virtual ISpectrometerSettings *GetSpectrometerSettings() { return nullptr; }
    virtual void SetTriggerSettings(double level, double preTrigger, ZData::TriggerMode::Enum mode,
                                    double postTrigger) = 0;
    virtual ~IInterface() = default;
};

} // namespace Quorv
