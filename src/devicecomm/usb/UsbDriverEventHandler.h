#pragma once

class UsbDriver;

// Told by the USB driver managers of arriving and leaving devices. A removed driver is deleted
// right after OnDeviceRemoved returns: the handler drops every reference to it before returning.
class UsbDriverEventHandler {
public:
    virtual ~UsbDriverEventHandler() = default;

    virtual void OnDeviceAdded(UsbDriver *driver) = 0;
    virtual void OnDeviceRemoved(UsbDriver *driver) = 0;
};
