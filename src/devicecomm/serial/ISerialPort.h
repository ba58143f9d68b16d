#pragma once

// A byte-stream port: a terminal device, a paired Bluetooth serial device or a serial bridge inside
// a USB device. Deleting a port closes it.
class ISerialPort {
public:
    virtual ~ISerialPort() = default;
};
