#pragma once

#include "devicecomm/serial/ISerialPort.h"

#include "base/io/CQueue.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

class UsbDriver;

// The serial line behind a bridge inside one of our USB devices: vendor requests configure it,
// bulk endpoints 2 (out) and 0x82 (in) carry the bytes. A data thread keeps draining endpoint
// 0x82 into a receive queue from which ReadData serves the caller, so the serial drivers of the
// legacy interfaces run over USB unchanged. Created by the hardware layer with its thread
// running; KillThread (or the destructor) ends the thread before the USB device may go.
class USBToSerialDriver : public ISerialPort, public QThread {
public:
    explicit USBToSerialDriver(bool startThread);
    ~USBToSerialDriver() override;

    static constexpr long QueueCapacity = 65536;
    // A block that would take the queue past this is dropped and marks an overflow.
    static constexpr long QueueLimit = 0xFFF5;
    static constexpr int BlockSize = 2048;
    static constexpr int InEndpoint = 0x82;
    static constexpr int OutEndpoint = 2;

    // ISerialPort
    bool OpenPort(const QString &) override { return true; }
    bool OpenPort() override { return false; }
    bool IsPortOpen() const override { return true; }
    // Only the rate reaches the bridge; parity and frame size are fixed by its firmware.
    bool SetParams(int baudRate, Parity parity, int dataBits, int stopBits) override;
    void ClosePort() override {}
    QString GetPortName() override { return QString(); }
    QString GetHardwareID() override { return QString(); }
    // Waits (up to ten queue polls) for the bridge's transmit queue to empty.
    void FlushOutput() override;
    void PurgeInput() override;
    void PurgeOutput() override;
    // Waits up to timeoutMs for size bytes, then takes what is queued (up to size). *count is
    // always set: 0 when the queue could not be taken. False once after an overflow emptied it.
    bool ReadData(void *buffer, int size, int *count, int timeoutMs) override;
    bool WriteData(const void *data, int size) override;
    bool StartRecvThread(ISerialPortEvents *) override { return false; }
    bool StopRecvThread() override { return false; }

    // True when the data thread is not running or ended within 5 s.
    bool KillThread();
    // Null while none is attached.
    UsbDriver *GetUsbDriver() const;
    bool SetUsbDriver(UsbDriver *driver);
    bool SetFlowControl(bool rts, bool cts);
    bool SetBaudRate(int baudRate);
    bool SetBrgDiv(int divisor);
    // The bridge's receive (first) and transmit (second) queue counts.
    bool GetQueueStats(long *first, long *second);

    bool IsRunning() const { return mRunning.load(); }
    bool HasOverflowed() const { return mOverflow.load(); }

protected:
    void run() override;

private:
    bool Request(int request, int value);
    long QueuedCount();
    void EmptyQueue();

    std::atomic<UsbDriver *> mDriver;
    std::atomic<bool> mRunning{false};
    std::atomic<UsbDriver *> mTransferDriver{nullptr};
    CQueue mQueue{QueueCapacity}; // guarded by mQueueMutex
    // Standard primitives rather than Qt's: the thread checker sees every hand-over through them.
    std::condition_variable mDataReady;
    std::mutex mDataMutex;
    std::condition_variable mWake;
    std::mutex mWakeMutex;
    bool mWoken = false; // guarded by mWakeMutex
    std::condition_variable mEnded;
    std::mutex mEndedMutex;
    std::mutex mQueueMutex; // taken within a limit by the readers and the data thread
    std::atomic<bool> mStop{false};
    std::atomic<qint64> mAwaited{0};
    std::atomic<bool> mAttached{false};
    std::atomic<bool> mOverflow{false};
};
