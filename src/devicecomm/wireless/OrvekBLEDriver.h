#pragma once

#include "devicecomm/ble/IBLEDevice.h"
#include "devicecomm/wireless/OrvekBLESensorInfo.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class UsbDriver;

// The listener of a wireless-sensor driver: events of the device and of its link, on the link's
// thread (a disconnection on the thread that noticed it).
class IOrvekBLEDriverEvents {
public:
    virtual void OnRecvBatteryInfo(int value, int percent, bool low, bool flag0, bool flag2) = 0;
    virtual void OnRecvSensorID(int channelIndex, int sensorId) = 0;
    virtual void OnSyncDone() = 0;
    virtual void OnInterfaceConnected() = 0;
    virtual void OnInterfaceDisconnected(int reason) = 0;
    virtual void OnInterfaceRemoved() = 0;
    virtual void OnAccessoryDetected(bool attached) = 0;
    virtual void OnError(int source, int code) = 0;
    virtual void OnError(int code) = 0;

protected:
    ~IOrvekBLEDriverEvents() = default;
};

// The link parameters a wireless sensor reports (command 39).
struct BleConnectionInfo {
    bool mFirstFlag = false;
    int mValue24 = 0;
    int mMaxRecvPacket = 20;
    int mMaxSendPacket = 20;
    int mConnIntervalMs = 0;
    int mHeap = 0;
    bool mExtendedPackets = false;

    // Fills the fields a reply of this length carries; a reply under 4 bytes leaves the defaults.
    void Parse(const QByteArray &reply);
};

// The host side of the maker's wireless-sensor protocol over one IBLEDevice: commands written to
// characteristic 2 of a channel and answered with 0xC0 on characteristic 3, events on
// characteristic 3. One command runs at a time (the command mutex), from any thread; responses
// arrive on the device's thread and are handed over under the response mutex.
class OrvekBLEDriver : public IBLEDeviceEvents {
public:
    static constexpr int ResponseCapacity = 144;
    static constexpr int CharacteristicBase = 0x4A000000;
    static constexpr int SensorChannels = 4;
    static constexpr int MaxBurstSize = 1024;
    static constexpr int MaxBurstBlocks = 32; // the missing-block mask has 32 bits

    OrvekBLEDriver();
    ~OrvekBLEDriver() override;

    // Over Bluetooth: finds the named device in the platform scanner, then the dongle's, connects
    // it and switches its notifications on.
    bool Connect(const QString &name);
    bool Disconnect();
    // Over USB: the protocol runs through a USBBLEDevice of the driver's own; null leaves it.
    void SetUsbDriver(UsbDriver *usb);
    bool GetBleConnectionInfo(BleConnectionInfo &info);
    int GetInterfaceID();
    QString GetPortName() const { return mPortName; }
    void SetEventHandler(IOrvekBLEDriverEvents *listener);
    bool IsConnected();

    // Writes a command and, with a time-out, waits for its response. Callers that need the
    // response's bytes hold the command mutex around it (see Command).
    bool SendGenericData(int channel, int code, const void *data, int size, bool needResponse, int timeoutMs);
    // Raw bytes to characteristic n of a channel, without a code and without waiting.
    bool SendData(int channel, int characteristic, const void *data, int size, bool needResponse);
    bool SendNop();

    bool SetSampleConfig(int channel, quint32 periodUs, int sampleSize, int flag);
    bool SetSampleSize(int channel, int size);
    QString GetDeviceName(int index);
    bool ReadOneSample(int channel, void *buffer, int size);
    bool StartSampling(const quint16 *values, int count);
    bool StopSampling();
    bool RequestSensorID(int channel);
    bool EraseFlash(quint32 address, int length, int flags);
    bool XferBurstRam(bool toRam, int region, quint32 offset, int size, int *available);
    bool XferSingleQuadrelSpiData(int channel, const void *writeData, int writeCount, void *readBuffer, int readCount);
    bool XferQuadrelSpiData(int channel, const void *writeData, int writeCount, void *readBuffer, int readCount);
    bool InstallFirmware(quint32 value);
    bool GetFirmwareVersion(int &major, int &minor, QString *build);
    bool RequestBatteryInfo();
    bool StartLogging(qint64 startTime, int flag);
    bool StopLogging();
    // Forgets the "logged data waiting" mark the device's advertisement carried.
    void ClearLoggedDataMark();
    bool WriteNVR(int record, const void *data, int count);
    bool ReadNVR(int record, void *buffer, int count, int &actual);
    bool DeleteNVR(int record);
    bool SetRange(int channel, int range);
    bool SetTriggerMode(int channel, int mode, int level, int preSamples, int postSamples);
    bool XferAccessoryCmd(void *buffer, int size);
    int SetAccessoryPort(int port);
    // Starts a time synchronisation; OnSyncDone tells when GetTimeOffset has its result.
    bool SyncStartSyncEvents(int count, quint32 interval, quint32 flags);
    // The device clock's lead over the host's in milliseconds modulo 2048; -1 until a
    // synchronisation has finished.
    int GetTimeOffset() const { return mTimeOffset.load(); }
    bool XferCO2ProbeRawCmd(int selector, const void *bytes, int size);
    bool CO2ProbeCalZero();
    int GetLumenstopStatus();
    bool SetLumenstopMode(int mode);
    bool SetRMSLEDOffWhileNotSampling(bool off);
    bool SetCompressionParams(int channel, bool enable, int shift);
    // What SetTriggerMode and SetCompressionParams last set for a sensor channel (index 0-3).
    bool IsTriggerMode(int channelIndex) const;
    QPair<bool, int> GetCompression(int channelIndex);

    // The sample stream of a sensor channel (index 0-3).
    void OnRecvSampleData(int channelIndex, const quint8 *data, int length);
    // Whole samples of the channel's decoded bytes, at most maxBytes: count tells how many bytes
    // were taken (with a null buffer: how many are there to take). True when count > 0.
    bool ReadSampleData(int channelIndex, void *buffer, int maxBytes, int sampleSize, int &count);
    void OnRecvBurstBegin(int channelIndex, quint32 value);
    void OnRecvBurstEnd(int channelIndex);

    // Device memory: the RAM buffer moved in numbered blocks (at most 1024 bytes, 32 blocks).
    bool WriteBurstData(int block, const void *data, int size);
    bool DoBurstWriteTransfer(const void *data, int size);
    bool DoBurstReadTransfer(void *buffer, int size);
    int GetRecommendedBurstSize(bool forRead) const;
    bool GetLogStatus(bool &logging, bool &logDataFlagged, int &loggedBytes, int &capacityBytes);

    int GetMaxSendPacketSize() const { return mMaxSendPacket; }
    int GetMaxRecvPacketSize() const { return mMaxRecvPacket; }
    bool HasExtendedPackets() const { return mExtendedPackets; }
    // Milliseconds a command waits for its response: tests shorten every wait by this factor.
    static void SetTimeoutScale(double scale);
    // The host's wall clock in milliseconds for time synchronisation; null restores the system's.
    static void SetClock(double (*now)());

    // IBLEDeviceEvents
    void OnRecvData(int characteristicId, const void *data, int length) override;
    void OnError(int characteristicId, int error) override;
    void OnError(int error) override;
    void OnConnected() override;
    void OnDisconnected(int reason) override;

private:
    // A command of the table that waits: under the command mutex, sent, waited for, its status
    // logged with the operation's message; the reply is copied out while the mutex is held.
    bool Command(int channel, int code, const QByteArray &payload, int timeoutMs, const char *errorFormat,
                 QByteArray *reply = nullptr);
    bool WaitForResponse(int timeoutMs);
    bool FireAndForget(int channel, int code, const QByteArray &payload);
    static int Characteristic(int channel, int n) { return CharacteristicBase | (channel << 8) | n; }
    void Acknowledge(int channelIndex, const QByteArray &ack);
    void OnRecvSyncEvent(const quint8 *bytes);
    void OnRecvBurstData(const quint8 *bytes, int length);
    void OnRecvBurstStatus(const quint8 *bytes);
    bool SendBurstBlock(int block, const void *data, int size);
    bool WaitForBurstDone(int timeoutMs);
    void EndBurst();

    UsbDriver *mUsbDriver = nullptr;                     // under mCommandMutex
    std::atomic<IBLEDevice *> mDevice{nullptr};          // owned only on USB
    // The device whose lost link is being reported (OnDisconnected), until the report ends; under
    // mCommandMutex. The destructor waits for that delivery, which no longer holds mDevice.
    IBLEDevice *mReportingDevice = nullptr;
    std::atomic<IOrvekBLEDriverEvents *> mListener{nullptr};
    int mMaxSendPacket = 20;
    int mMaxRecvPacket = 20;
    bool mExtendedPackets = false;
    QString mPortName;
    std::array<std::unique_ptr<OrvekBLESensorInfo>, SensorChannels> mSensorInfo;

    std::atomic<int> mTimeOffset{-1};
    int mLargestOffset = 0;        // under mResponseMutex
    int mSmallestOffset = 1000000; // under mResponseMutex

    std::mutex mCommandMutex;
    std::mutex mResponseMutex;
    std::condition_variable mResponseCondition;
    int mPendingCommand = -1;  // under mResponseMutex
    int mResponseStatus = -1;  // under mResponseMutex
    int mResponseLength = 0;   // under mResponseMutex
    quint8 mResponseData[ResponseCapacity] = {};
    // The burst transfer under way, under mResponseMutex.
    int mBurstDirection = -1; // 0 host to device, 1 device to host, -1 none
    quint32 mBurstMask = 0;
    quint8 *mBurstReadTarget = nullptr;
    int mBurstReadSize = 0;
    int mBurstBlockSize = 0;
    bool mBurstDone = false;
    quint32 mBurstChecksum = 0;
};
