#pragma once

#include "base/io/CQueue.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

class ISerialPort;
class UsbDriver;

// The signal output's waveform codes (byte 1 of command 0x0F).
enum KT410WaveType : int {
    KT410WaveSine = 0,
    KT410WaveSquare = 1,
    KT410WaveTriangle = 2,
    KT410WaveRampUp = 3,
    KT410WaveRampDown = 4,
    KT410WaveStairUp = 5,
    KT410WaveStairDown = 6,
    KT410WaveNoise = 7,
};

// The KT410's command set: 6-byte command blocks (operation code and five parameters), some
// followed by data to the device or answered with data from it. The two transports carry the
// blocks; the commands both share live here.
class KT410Driver {
public:
    virtual ~KT410Driver() = default;

    // Sends one command block; with a length, data goes to the device (out) or comes from it.
    virtual bool Send410Request(const unsigned char *cdb, bool out, void *data, int length, int *transferred,
                                int timeoutMs) = 0;
    // Takes up to length bytes of the sample stream; false when nothing more will come.
    virtual bool GetSampleData(void *buffer, long length, long *received) = 0;
    // Prepares the transport and identifies the interface.
    virtual bool Connect() = 0;

    bool SetOutputWaveform(KT410WaveType wave);
    bool SetOutputFrequency(double hertz);
    bool SetOutputACAmplitude(double volts);
    bool SetOutputDCVoltage(double volts);
    bool SetOutputOff();
    // INQUIRY: vendor (first), product (second) and revision (third); the revision starts with
    // 'U' or 'D' on a KT410.
    bool Inquiry(QString &first, QString &second, QString &third);

    // The command blocks of the signal output, as sent.
    static void FrequencyCommand(double hertz, unsigned char cdb[6]);
    static void ACAmplitudeCommand(double volts, unsigned char cdb[6]);
    static void DCVoltageCommand(double volts, unsigned char cdb[6]);

protected:
    bool SendCommand(const unsigned char cdb[6]);
};

class KT410USBDriver;

class KT410Thread : public QThread {
public:
    explicit KT410Thread(KT410USBDriver *driver) : mDriver(driver) {}

protected:
    void run() override;

private:
    KT410USBDriver *mDriver;
};

// The KT410 on the USB bus: command blocks become vendor requests; a thread of its own moves the
// sample stream of endpoint 0x82 into a queue while sampling. The UsbDriver is borrowed and must
// outlive this driver.
class KT410USBDriver : public KT410Driver {
public:
    static constexpr long QueueCapacity = 262144;
    static constexpr int OverflowMarker = 0x62;

    explicit KT410USBDriver(UsbDriver *usb);
    ~KT410USBDriver() override;

    bool Send410Request(const unsigned char *cdb, bool out, void *data, int length, int *transferred,
                        int timeoutMs) override;
    bool GetSampleData(void *buffer, long length, long *received) override;
    bool Connect() override { return true; }

    UsbDriver *GetUsbDriver() const { return mUsb; }
    bool IsSampling() const { return mSampling.load(); }
    bool HasOverflowed() const { return mOverflow.load(); }
    bool HadReadError() const { return mReadError.load(); }

private:
    friend class KT410Thread;
    void StartSampleThread();
    void SampleThread();
    void Wake();

    std::atomic<bool> mSampling{false};
    UsbDriver *mUsb;
    KT410Thread mThread{this};
    CQueue mQueue{QueueCapacity}; // guarded by mQueueMutex
    std::mutex mQueueMutex;
    std::condition_variable mWake;
    std::mutex mWakeMutex;
    bool mWoken = false; // guarded by mWakeMutex
    std::condition_variable mEnded;
    std::mutex mEndedMutex;
    bool mThreadRunning = false; // guarded by mEndedMutex
    std::atomic<bool> mQuit{false};
    std::atomic<bool> mStopRequested{false};
    std::atomic<bool> mOverflow{false};
    std::atomic<bool> mReadError{false};
};

// The KT410 on a serial line at 19,200 baud: command blocks and their data are written to the
// port, answers and samples read from it. The port is borrowed.
class KT410SerialDriver : public KT410Driver {
public:
    explicit KT410SerialDriver(ISerialPort *port) : mPort(port) {}

    bool Send410Request(const unsigned char *cdb, bool out, void *data, int length, int *transferred,
                        int timeoutMs) override;
    bool GetSampleData(void *buffer, long length, long *received) override;
    bool Connect() override;

    ISerialPort *GetSerialPort() const { return mPort; }
    bool IsSampling() const { return mSampling; }

private:
    ISerialPort *mPort;
    bool mSampling = false;
};
