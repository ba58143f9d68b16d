#pragma once

#include "devicecomm/serial/ISerialPort.h"

#include <QMap>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <mutex>

struct termios;

// A terminal device in the device folder ("/dev"; tests move it): USB serial adapters, modems,
// Bluetooth RFCOMM links. Non-blocking; reads never wait more than 1 ms. The receive thread waits
// for data or a hang-up without spinning and reports a hang-up as a read error. Owned by whoever
// created it; the destructor stops the receive thread and closes the port.
class SerialPort : public QThread, public ISerialPort {
public:
    SerialPort();
    ~SerialPort() override;

    QString GetHardwareID() override;
    // Refuses a name holding '/' and a device that is not a terminal.
    bool OpenPort(const QString &name) override;
    bool OpenPort() override;
    bool IsPortOpen() const override;
    QString GetPortName() override;
    // Refuses, logged, a rate the terminal does not take, data bits outside 5-8, stop bits other
    // than 1 or 2 and parity outside 0-2.
    bool SetParams(int baudRate, Parity parity, int dataBits, int stopBits) override;
    void ClosePort() override;
    void FlushOutput() override {}
    void PurgeInput() override;
    void PurgeOutput() override {}
    bool ReadData(void *buffer, int size, int *count, int timeoutMs) override;
    bool WriteData(const void *data, int size) override;
    bool StartRecvThread(ISerialPortEvents *receiver) override;
    bool StopRecvThread() override;

    // The terminal settings SetParams applies; false for a refused setting.
    static bool BuildTermios(int baudRate, Parity parity, int dataBits, int stopBits, termios *settings);

    // Appends the names of the device folder's serial terminals ("cu.", "ttyUSB", "ttyACM",
    // "rfcomm"), in folder order.
    static void GetAvailablePortNames(QStringList &names);
    // The terminal of the first BLED112 dongle (USB 2458:0001) found under sysfs, or empty.
    static QString GetBluegigaSerialPortName();
    // The terminals of FTDI adapters (USB 0403:6001 and 0403:6015) under sysfs, each with its
    // identification "FTDIBUS\COMPORT&VID_0403&PID_6001" (or 6015).
    static QMap<QString, QString> GetFtdiTerminals();
    // Names a terminal without opening it, with the identification sysfs gives it.
    void Identify(const QString &name);

    // Where terminal devices and sysfs are looked for; tests point these at folders of their own.
    static void SetDeviceFolder(const QString &folder);
    static QString GetDeviceFolder();
    static void SetSysfsRoot(const QString &root);
    static QString GetSysfsRoot();
    // A short sysfs attribute ("2458", an address) under the sysfs root, trimmed; empty when it
    // cannot be read.
    static QString ReadSysfsText(const QString &relativePath);

protected:
    void run() override;
    // Bytes pass as they are: no line editing, no echo, no character translation.
    bool SetRawMode();

private:
    ISerialPortEvents *mReceiver = nullptr; // set only while no receive thread runs
    // ClosePort, ReadData, WriteData and the port name. A std::mutex: the thread checker sees it.
    std::mutex mLock;
    QString mHardwareID;
    QString mPortName;
    std::atomic<int> mDescriptor{-1};
    std::atomic<bool> mStop{false};
    // Cleared by the receive thread as its last step: joining on it orders everything the thread
    // did before whatever follows the stop, in a way the thread checker sees (QThread::wait it
    // does not).
    std::atomic<bool> mReceiving{false};
    int mWakeDescriptor = -1; // eventfd that ends the receive thread's wait
};

// The terminal of a paired classic Bluetooth serial device, found by the device's name.
class MacBTSerialPort : public SerialPort {
public:
    // Opens the first terminal whose name contains the device name; else the RFCOMM terminal the
    // system bound to the BlueZ device of that name.
    bool OpenPort(const QString &name) override;
    bool OpenPort() override;
    QString GetPortName() override { return mDeviceName; }

private:
    QString mDeviceName;
    QString mTerminalName;
};

// The tty below a USB device's entry in sysfs, searched depth first; empty when there is none.
QString FindChildDevice(const QString &sysfsDevicePath);
