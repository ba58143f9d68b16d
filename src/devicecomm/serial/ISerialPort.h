#pragma once

#include <QString>

// Receives what a port's receive thread reads, on that thread. Receivers guard their own state.
class ISerialPortEvents {
public:
    virtual void OnRecvData(const void *data, int size) = 0;
    // 1: the port failed (a read error or a hang-up); the port is closed by then.
    virtual void OnRecvError(int error) = 0;

protected:
    ~ISerialPortEvents() = default;
};

// A byte-stream port: a terminal device, a paired Bluetooth serial device or a serial bridge inside
// a USB device. Deleting a port closes it. A port is configured before anyone reads it from
// another thread; reads, writes and closing exclude each other.
class ISerialPort {
public:
    // Any int may arrive from a caller; SetParams refuses what is not one of these.
    enum Parity : int { NoParity = 0, EvenParity = 1, OddParity = 2 };

    virtual ~ISerialPort() = default;

    // Opens under a name whose meaning belongs to the implementation; does not close an open port.
    virtual bool OpenPort(const QString &) { return false; }
    // Opens again under the name of the last OpenPort(name).
    virtual bool OpenPort() { return false; }
    virtual bool IsPortOpen() const { return false; }
    // False when closed or when the line setting is refused.
    virtual bool SetParams(int, Parity, int, int) { return false; }
    virtual void ClosePort() {}
    virtual QString GetPortName() { return QString(); }
    virtual QString GetHardwareID() { return QString(); }
    virtual void FlushOutput() {}
    virtual void PurgeInput() {}
    virtual void PurgeOutput() {}
    // Reads at most size bytes; true also when none was there (count 0), false on an error.
    virtual bool ReadData(void *buffer, int size, int *count, int timeoutMs) = 0;
    // Writes all bytes; false when closed or not all were written.
    virtual bool WriteData(const void *data, int size) = 0;
    // Hands every non-empty read to the receiver from a thread of the port's own.
    virtual bool StartRecvThread(ISerialPortEvents *) { return false; }
    virtual bool StopRecvThread() { return false; }
};
