#pragma once

#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class CQueue;
class UsbDriver;
class UX930Driver;

// The UX640's calibration record in its serial flash: 48 bytes, little-endian on the wire.
struct UX640FlashCalData {
    quint32 mMagic = 0;  // 0xC0EDBABE
    quint32 mLength = 0; // 48
    quint8 mUnused[8] = {};
    double mMux0Offset = 0.0;    // volts
    double mMux1Offset = 0.0;
    double mVoutOffset = 0.0;
    double mIoutOffset = 0.0;
};
static_assert(sizeof(UX640FlashCalData) == 48, "the record's layout is the device's");

// The reply of the analog calibration request: the first two words are the converters' codes.
struct _AnalogCalData {
    quint8 mBytes[104] = {};
    quint32 Word(int i) const {
        return quint32(mBytes[4 * i]) | quint32(mBytes[4 * i + 1]) << 8 | quint32(mBytes[4 * i + 2]) << 16
               | quint32(mBytes[4 * i + 3]) << 24;
    }
};

// The sample thread of a driver: it only runs the driver's loop.
class UX930Thread : public QThread {
public:
    explicit UX930Thread(UX930Driver *driver) : mDriver(driver) {}

protected:
    void run() override;

private:
    UX930Driver *mDriver; // owns this thread
};

// The command layer of a universal interface (UX930 or UX640) on one UsbDriver: every operation is
// one vendor request or bulk read. Parameters are addressed by channel and number and may be
// collected into one batched request. The driver's sample thread drains the bulk stream into one
// byte queue, which the interface empties while it polls; the driver does not read the blocks.
// Owned by its interface (or by the firmware updater for an upgrade). Commands and GetSampleData
// come from the polling thread; the pending parameter list belongs to it alone. The sample thread
// touches the queue under the queue mutex and meets the poller through atomic flags.
class UX930Driver {
public:
    UX930Driver();
    ~UX930Driver();
    UX930Driver(const UX930Driver &) = delete;
    UX930Driver &operator=(const UX930Driver &) = delete;

    // Null detaches the device: every request then fails.
    void SetUsbDriver(UsbDriver *usb);
    UsbDriver *GetUsbDriver() const;

    // Sensor memory and single samples.
    bool ReadDataSheet(int channel, void *buffer, int length);
    bool WriteDataSheet(int channel, const void *data, int length);
    bool GetOneSample(int channel, void *buffer, int length, int *received);
    // The sensor's 2-byte ID once read four times alike; 0 for none or no settled answer.
    int GetSensorID(int channel);
    bool WriteSpiSensor(int channel, const void *data, int length);
    bool ReadSpiSensor(int channel, void *buffer, int length);

    // Parameters.
    bool ResetParams();
    bool SetParam(int channel, int parameter, qint32 value);
    bool GetParam(int channel, int parameter, qint32 &value);
    bool FlushParams();
    void SetBatchMode(bool on) { mBatchMode = on; }
    bool IsBatchMode() const { return mBatchMode; }
    int GetPendingParamCount() const { return int(mPendingParams.size() / 2); }
    bool SetAnalogSampleSources(const quint8 *list, int count);
    bool CalibrateKQChannels(_AnalogCalData &record);
    bool ReadFlashCalData(UX640FlashCalData &record);
    // The plugged-channel mask; 0 when the device does not answer.
    quint32 GetDetectedChannels();
    bool GetOutputOvercurrent();

    bool SetSamplePeriod(int channel, double seconds);
    bool SetSampleSize(int channel, int bytes) { return SetParam(channel, 5, bytes); }
    bool SetGain(int channel, int gain) { return SetParam(channel, 6, gain); }
    bool SetTriggerMode(int mode) { return SetParam(0, 7, mode); }
    bool SetTriggerLevel(int channel, int level) { return SetParam(channel, 8, level); }
    bool SetPreTriggerCount(int count) { return SetParam(0, 9, count); }
    bool SetPostTriggerCount(int count) { return SetParam(0, 10, count); }
    bool SetSubSampleSize(int count) { return SetParam(4, 11, count); }
    bool SetAverageSize(int count) { return SetParam(4, 12, count); }
    bool SetSendInitialReset(int channel, bool on) { return SetParam(channel, 13, on ? 1 : 0); }
    bool SetTriggerChannel(int channel) { return SetParam(channel, 15, 0); }
    bool SetADCClkPeriodPs(qint32 ps) { return SetParam(0, 16, ps); }
    bool SetSampleOffset(int channel, double seconds);
    bool SetInhibitData(int channel, bool on) { return SetParam(channel, 18, on ? 1 : 0); }
    bool SetCalOffset(int channel, qint32 microvolts) { return SetParam(channel, 19, microvolts); }
    bool SetOutputFrequency(int channel, qint32 millihertz) { return SetParam(channel, 101, millihertz); }
    bool SetOutputWaveform(int channel, int code) { return SetParam(channel, 106, code); }
    bool SetOutputVoltage(int channel, qint32 microvolts) { return SetParam(channel, 107, microvolts); }
    bool SetOutputVoltageOffset(int channel, qint32 microvolts) { return SetParam(channel, 108, microvolts); }
    bool SetOutputEnable(int channel, bool on) { return SetParam(channel, 110, on ? 1 : 0); }
    bool SetOutputCurrentLimit(int channel, int code) { return SetParam(channel, 111, code); }
    bool SetOutputSweepType(int channel, int type) { return SetParam(channel, 112, type); }
    bool SetOutputSweepDuration(int channel, int seconds) { return SetParam(channel, 113, seconds); }
    bool SetOutputSweepInitialFrequency(int channel, qint32 mhz) { return SetParam(channel, 114, mhz); }
    bool SetOutputSweepFinalFrequency(int channel, qint32 mhz) { return SetParam(channel, 115, mhz); }
    bool SetOutputSweepStepFrequency(int channel, qint32 mhz) { return SetParam(channel, 116, mhz); }
    // The phase in millidegrees, sent as the fraction of a turn the output lags by.
    bool SetOutputPhase(int channel, qint64 millidegrees);
    bool SetOutputAutoEnable(int channel, bool on) { return SetParam(channel, 119, on ? 1 : 0); }
    bool SetDigitalMode(int channel, int mode) { return SetParam(channel, 201, mode); }
    bool SetDigitalDebounce(int channel, int value) { return SetParam(channel, 205, value); }
    bool SetDigitalPulseBegin(int channel, qint32 us) { return SetParam(channel, 206, us); }
    bool SetDigitalPulseEnd(int channel, qint32 us) { return SetParam(channel, 207, us); }
    bool SetRMSResolution(int channel, int resolution) { return SetParam(channel, 208, resolution); }
    static quint32 PhaseWord(qint64 millidegrees);

    // Memory, flash and FPGA, for the firmware updater.
    bool WriteMemory(quint32 address, const void *data, int length);
    quint32 AllocMemory(quint32 size);
    bool CopyRamToSerialFlash(quint32 a, quint32 b, quint32 c, quint32 d);
    bool ReconfigureFpga();
    bool GetFirmwareVersion(int &major, int &minor, int &build);

    // Sampling.
    void StartSampleThread();
    bool StartSampling(int argument);
    // Stops the device and waits up to a second for its stream to drain; the queue is cleared.
    bool StopSampling();
    // Milliseconds a stop waits at most for the drain (a second); tests lengthen it, so that on a
    // busy machine the device's confirming read is told apart from the time-out.
    static void SetDrainTimeout(int ms);
    // True while bytes came out or sampling is still on; false: the stream ended and is empty.
    bool GetSampleData(void *buffer, long length, long *received);
    long GetQueuedCount() const;
    bool IsSampling() const { return mSampling.load(); }
    bool HasOverflowed() const { return mOverflow.load(); }
    bool HasReadError() const { return mReadError.load(); }
    void SetPollPeriod(int ms) { mPollPeriod.store(ms); }
    int GetPollPeriod() const { return mPollPeriod.load(); }
    void SampleThread();

    static constexpr int StreamEndpoint = 0x82;
    static constexpr long QueueCapacity = 262144;
    static constexpr int ReadSize = 16384;

private:
    bool In(int request, int value, int index, void *buffer, int length, int *received = nullptr);
    bool Out(int request, int value, int index, const void *data, int length);
    void Wake();

    std::atomic<UsbDriver *> mUsb;
    std::vector<qint32> mPendingParams; // the polling thread's alone
    std::unique_ptr<UX930Thread> mThread;
    std::unique_ptr<CQueue> mQueue; // under mQueueMutex
    mutable std::mutex mQueueMutex;
    std::mutex mWakeMutex;
    std::condition_variable mWakeCondition;
    bool mWakePending = false; // under mWakeMutex
    // A stop waits here for the thread's empty read, apart from the thread's own wake-ups.
    std::mutex mDrainMutex;
    std::condition_variable mDrainCondition;
    bool mDrained = false; // under mDrainMutex
    std::atomic<int> mPollPeriod{10};
    std::atomic<bool> mExitRequested{false};
    std::atomic<bool> mStopRequested{false};
    std::atomic<bool> mSampling{false};
    std::atomic<bool> mOverflow{false};
    std::atomic<bool> mReadError{false};
    bool mBatchMode = false;
};
