#pragma once

#include "base/events/ZEventHandlerHost.h"
#include "hardware/interfaces/IInterface.h"

class ISerialPort;
class UsbDriver;

// Base of every hardware interface: a device with channels for sensors and outputs. The concrete
// classes carry the device protocols and override the device operations; the base answers for a
// device that has none of them. Owned by the hardware layer; used on its polling thread.
class OrvekInterface : public Quorv::IInterface, public ZEventHandlerHost {
public:
    OrvekInterface() = default;
    OrvekInterface(const OrvekInterface &) = delete;
    OrvekInterface &operator=(const OrvekInterface &) = delete;
    ~OrvekInterface() override = default;

    ZData::InterfaceType::Enum GetInterfaceType() const override { return mInterfaceType; }

    // The application goes to the background, or comes back.
    virtual void Sleep() {}
    virtual void Resume() {}

    virtual void SetInterfaceType(ZData::InterfaceType::Enum type) { mInterfaceType = type; }
    // Keeps a wireless connection open; rate-limited by the hardware layer.
    virtual void KeepAlive() {}
    // Device classes watch their ports here, and hand queued samples to their sensors.
    virtual void PollForConnections() {}
    virtual void PollForData() {}
    // Stops the device and finalizes the measurements of the sensors that are on.
    virtual bool StopSampling() = 0;
    virtual bool ResetExpansionPortOutputs() { return false; }
    virtual UsbDriver *GetUsbDriver() { return nullptr; }
    virtual bool SetUsbDriver(UsbDriver *driver) {
        Q_UNUSED(driver)
        return false;
    }
    virtual ISerialPort *GetSerialDriver() { return nullptr; }
    virtual bool SetSerialDriver(ISerialPort *port) {
        Q_UNUSED(port)
        return false;
    }
    // Removes every sensor and deletes the channels.
    virtual void ResetInterface() = 0;

private:
    ZData::InterfaceType::Enum mInterfaceType = ZData::InterfaceType::None;
};
