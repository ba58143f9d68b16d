#pragma once

#include "devicecomm/ble/IBLEDevice.h"
#include "devicecomm/serial/ISerialPort.h"

#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <mutex>

class IOrvekBLEDriverEvents;

// A laboratory balance that answers "P" with a line holding the displayed weight and its unit,
// over a serial port or Bluetooth LE. A polling thread asks for one reading per sample period and
// buffers the readings, in grams, until the interface collects them. Commands are at least 200 ms
// apart; a reply is awaited at most 2 s. Threads: the polling thread, the port's receive thread
// or the Bluetooth LE delivery thread, and the interface's calls.
class OhausBalanceDriver : public QThread, public ISerialPortEvents, public IBLEDeviceEvents {
public:
    // The Bluetooth LE characteristic commands are written to and readings arrive on.
    static constexpr int DataCharacteristic = 0x6EC399CD;
    static constexpr int MaxLineLength = 31;
    static constexpr int ReplyTimeoutMs = 2000;
    // Milliseconds a command waits at most for its reply (ReplyTimeoutMs); tests lengthen it, so
    // that on a busy machine a wait ended by a stop is told apart from one that ran out.
    static void SetReplyTimeout(int ms);
    static constexpr int CommandSpacingMs = 200;
    // The identification of the FTDI cable that speaks 2400 baud, 7 data bits, 2 stop bits and
    // takes carriage-return line ends.
    static const QString FtdiCableID;

    OhausBalanceDriver();
    ~OhausBalanceDriver() override;

    void SetSerialPort(ISerialPort *port);
    void SetEventHandler(IOrvekBLEDriverEvents *receiver);
    bool Connect(const QString &name);
    bool Disconnect();
    bool StartSampling(int periodSeconds);
    bool StopSampling();
    bool IsSampling() const { return mSampling.load(); }
    // Hands over the buffered readings, oldest first, and empties the buffer.
    void GetSampleData(QVector<double> &out);
    // One reading now, as a double in grams at out (8 bytes); false when the balance gave none.
    bool ReadOneSample(void *out, int size);
    QString GetPortName() const;
    ISerialPort *GetSerialPort() const;
    bool HasDevice() const;
    bool IsCarriageReturnMode() const { return mCarriageReturnMode.load(); }

    // A reply line (lower-cased) as grams: "12.5 g", "-0.50 oz". False, grams untouched, for a
    // line without a number followed by a blank and a unit.
    static bool ParseValue(const QString &line, double &grams);
    bool TakeOneReading(QString &reply);
    bool SendCommand(const QString &command, QString *reply);

    // ISerialPortEvents
    void OnRecvData(const void *data, int size) override;
    void OnRecvError(int error) override;
    // IBLEDeviceEvents
    void OnRecvData(int characteristicId, const void *data, int length) override;
    void OnError(int characteristicId, int error) override;
    void OnError(int error) override;
    void OnConnected() override {}
    void OnDisconnected(int reason) override;

protected:
    void run() override;

private:
    void ProcessRecvString(const QString &line);
    void WakeThread();
    static quint32 NowMs();

    std::mutex mLineMutex; // the line assembler: one delivery thread at a time, but a port may change it
    char mLine[MaxLineLength + 1] = {};
    int mLineLength = 0;
    std::atomic<bool> mCarriageReturnMode{true};
    std::atomic<IOrvekBLEDriverEvents *> mReceiver{nullptr};
    QString mDeviceName;
    std::atomic<bool> mSampling{false};
    std::atomic<int> mPeriod{0};
    std::atomic<quint32> mNextDue{0};
    std::mutex mWakeMutex;
    std::condition_variable mWake;
    bool mWoken = false;
    std::mutex mReadingsMutex;
    QVector<double> mReadings;
    std::mutex mCommandMutex;
    std::atomic<bool> mStop{false};
    quint32 mLastCommandTime = 0;
    bool mCommandSent = false;
    std::mutex mReplyMutex;
    std::condition_variable mReplyArrived;
    QString *mReplyTarget = nullptr;
    bool mReplyFilled = false;
    // The device belongs to its scanner; a disconnection with a reason destroys it, so it is
    // dropped under this lock before anyone could use it again.
    mutable std::mutex mDeviceMutex;
    IBLEDevice *mDevice = nullptr;
    // The device whose lost link is being reported (OnDisconnected), until the report ends; under
    // mDeviceMutex. Disconnect waits for that delivery, which no longer holds mDevice.
    IBLEDevice *mReportingDevice = nullptr;
    ISerialPort *mSerialPort = nullptr;
};
