#pragma once

class ISerialPort;

// Told of serial ports that appear and disappear.
class ISerialPortEventHandler {
public:
    virtual ~ISerialPortEventHandler() = default;

    virtual void OnDeviceAdded(ISerialPort *port) = 0;
    virtual void OnDeviceRemoved(ISerialPort *port) = 0;
};
