#pragma once

#include "devicecomm/ble/IBLEDevice.h"
#include "hardware/interfaces/OrvekInterface.h"

#include <QThread>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class IBLEScanner;
class StandardBLEInterface;

// The thread that resamples the latest heart rate at the sensor's period.
class BleIfaceSampleThread : public QThread {
public:
    explicit BleIfaceSampleThread(StandardBLEInterface &owner) : mOwner(owner) {}

protected:
    void run() override;

private:
    StandardBLEInterface &mOwner;
};

// A Bluetooth LE device of a standard profile: the heart-rate strap. Keeps the latest heart rate
// the strap notifies, resamples it at the sensor's period on a thread of its own and feeds the
// samples to the sensor of its first channel; reconnects by itself when the link comes back.
// Threads: the hardware layer's polls, the transport's delivery thread, the sample thread.
class StandardBLEInterface : public OrvekInterface, public IBLEDeviceEvents {
public:
    // The Heart Rate Measurement characteristic.
    static constexpr int HeartRateCharacteristic = 0x372A;
    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int ReconnectIntervalMs = 2000;

    explicit StandardBLEInterface(ZData::InterfaceType::Enum type = ZData::InterfaceType::AerixHeartRate);
    ~StandardBLEInterface() override;

    static void RegisterInterfaceClasses();

    bool ConnectToHardware(const QString &name) override;
    bool IsConnectedToHardware() const override;
    QString GetSerialPortName() const override;
    void PollForConnections() override;
    void PollForData() override;
    bool PreStartSampling() override;
    bool StartSampling(int start) override;
    // True when the sample thread has stopped.
    bool StopSampling() override;
    double ReadOneValue(OrvekMeasurement *measurement) override;
    double ValidateSamplePeriod(OrvekSensor *sensor, double period, bool flag) override;
    int GetBatteryPercent(bool *, bool *) override { return 0; }
    bool GetIsBatteryLow() const override { return false; }
    bool KeepDisconnectedInterface() const override;
    void ResetInterface() override;

    double GetLatestValue() const { return mLatestValue.load(); }
    // Milliseconds of the clock samples are timed by (steady: a clock change moves no sample).
    static double SampleClockMs();

    // IBLEDeviceEvents
    void OnRecvData(int characteristicId, const void *data, int length) override;
    void OnError(int, int) override {}
    void OnError(int) override {}
    void OnConnected() override {}
    void OnDisconnected(int reason) override;

private:
    friend class BleIfaceSampleThread;
    void SampleThread();
    OrvekSensor *FirstSensor() const;
    void RaiseConnectionEvents(bool connected);
    void ProcessValue(OrvekSensor *sensor, double value, bool oneShot);

    // The device and the link flags: the transport's thread reports a lost link.
    mutable std::mutex mDeviceMutex;
    IBLEDevice *mDevice = nullptr;
    QString mPortName;
    // A device given up after a lost link, by name and by the scanner that listed it: the scanner
    // may have freed the object already.
    QString mParkedName;
    IBLEScanner *mParkedScanner = nullptr;
    IBLEScanner *mDeviceScanner = nullptr;
    bool mConnectedEventPending = false;
    bool mDisconnectedEventPending = false;
    bool mDisconnectionErrorPending = false;
    bool mAutoReconnect = false;

    std::mutex mQueueMutex;
    QVector<double> mSampleQueue;
    QVector<int> mPendingSensorIDs;
    std::atomic<bool> mSampling{false};
    std::atomic<bool> mKeep{true};
    quint64 mNextReconnectCheck = 0;

    std::unique_ptr<BleIfaceSampleThread> mSampleThread;
    std::atomic<bool> mStop{false};
    double mNextSampleTime = 0.0;
    std::mutex mWaitMutex;
    std::condition_variable mWait;
    std::atomic<quint32> mSamplePeriod{0};
    std::atomic<double> mLatestValue{0.0};
};
