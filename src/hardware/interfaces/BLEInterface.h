#pragma once

#include "devicecomm/wireless/OrvekBLEDriver.h"
#include "hardware/interfaces/OrvekInterface.h"

#include <QDateTime>
#include <QVector>

#include <atomic>
#include <memory>
#include <vector>

class OrvekMeasurement;

// The maker's wireless devices (interface types 1024 to 1279): one OrvekBLEDriver per device,
// over Bluetooth by name or over a USB link. Connects, detects the sensors the device reports,
// configures and starts sampling, hands the streamed samples to the sensors, and works with what
// the device keeps: its log, user and factory calibrations, the range, a constant, its battery
// state and clock offset, and the declination for a weather sensor. Owned by the hardware layer;
// driven on its polling thread, logging and calibration also from the GUI thread (the driver
// serialises commands). The driver's callbacks arrive on its notification thread and only store
// values and flags, which the next poll acts on.
class BLEInterface : public OrvekInterface, public IOrvekBLEDriverEvents {
public:
    static constexpr int SampleBufferSize = 4096;
    static constexpr int KeepAliveIntervalMs = 15000;
    static constexpr int MaxUserCalBytes = 108;
    static constexpr int ImmediateStart = 0xFFFE;

    BLEInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype);
    ~BLEInterface() override;

    static void RegisterInterfaceClasses();

    // Quorv::IInterface
    QString GetDeviceName() const override;
    Quorv::OutputCollection Outputs() const override;
    bool ConnectToHardware(const QString &name) override;
    bool IsConnectedToHardware() const override;
    QString GetConnectionDebugInfo() const override;
    UsbDriver *GetUsbDriver() const override;
    OrvekBLEDriver *GetBLEDriver() const override { return mDriver.get(); }
    QString GetFirmwareVersion() const override;
    bool StartFirmwareUpgrade() override;
    int GetBatteryPercent(bool *charging, bool *full) override;
    bool GetIsBatteryLow() const override { return mBatteryLow.load(); }
    bool StartDataLogging(const QVector<double> &periods, bool flag) override;
    bool ExportLoggedData(bool previewOnly) override;
    bool DeleteLoggedData() override;
    qint64 GetLoggingTimeStamp() const override { return mLogStartTime + mLogTimeOffset; }
    bool HasLoggingSupport() const override { return mSupportsLogging; }
    double GetLoggingDuration() const override { return GetLoggingDuration(QVector<double>()); }
    double GetLoggingDuration(const QVector<double> &periods) const override;
    bool KeepDisconnectedInterface() const override;
    bool UpdateStoredSensorProperties() override;
    bool CO2ProbeCalZero() override;
    void Sleep() override;
    QString GetSerialPortName() const override;

    // OrvekInterface
    OrvekSensor *AddSensor(const Quorv::InterfaceChannelCollection &channels, int sensorID, bool flag,
                           bool restoring) override;
    bool RemoveSensor(Quorv::IInterfaceChannel *channel, bool keep, bool disconnect,
                      Quorv::IInterfaceChannel *probeChannel) override;
    bool RemoveSensor(Quorv::IInterfaceChannel *channel, Quorv::ISensor *replacement, bool keep) override;
    void KeepAlive() override;
    void PollForConnections() override;
    void PollForData() override;
    bool PreStartSampling() override;
    bool StartSampling(int start) override;
    bool StopSampling() override;
    double ReadOneValue(OrvekMeasurement *measurement) override;
    int GetValidityBits(OrvekSensor *sensor) override;
    double ValidateSamplePeriod(OrvekSensor *sensor, double period, bool forTrigger) override;
    bool GetPossibleSensors(int channelID, NameValuePairVector &sensors) override;
    void OnInterfaceRestored() override;
    bool SetOutputEnabled(OrvekOutput *output) override;
    bool SetOutputVoltage(OrvekOutput *output) override;
    bool SetUsbDriver(UsbDriver *usb) override;
    void ResetInterface() override;
    bool ReadSensorFactoryCalData(int channel, int count, QVector<double> &values) override;
    bool TareSensor(int channel) override;
    bool ReadRawUserCalDataFromSensor(int channel, int size, void *buffer) override;
    bool WriteRawUserCalDataToSensor(int channel, int size, const void *data) override;
    bool RemoveUserCalForChannel(int channel) override;
    bool ReadSpiDataFromSensor(int channel, int size, void *buffer) override;
    bool WriteSpiDataToSensor(int channel, int size, const void *data) override;
    bool ReadOneSpiSampleFromSensor(int channel, int size, void *buffer) override;
    bool ReadConstantValueFromSensor(double &value) override;
    bool WriteConstantValueToSensor(double value) override;
    bool RemoveConstantValueFromSensor() override;
    bool SetDigitalAdapterMode(OrvekSensor *sensor, int mode, int size) override;

    // Stored calibrations and properties.
    bool SaveUserCalsToDevice();
    bool SaveUserCalForChannel(int channel);
    bool RestoreUserCalForChannel(int channel);
    bool RestoreUserCalsFromDevice();
    bool RestoreConstantsFromDevice();
    int GetCurrentRangeIndex(int channel) const;
    bool SetCurrentRange(int channel, int index);
    bool SetGain(OrvekSensor *sensor, int gain, int input);
    // The Trackster's colour from record 10: its subtype.
    void GetTracksterColor();

    // Starts a clock synchronisation; PreStartSampling takes its result.
    bool DetermineTimeOffset(unsigned *unused);
    bool IsSyncPending() const { return mSyncPending.load(); }
    QDateTime GetSyncStartTime() const { return mSyncStartTime; }
    int GetTimeOffset() const { return mTimeOffset; }
    // The declination of the place goes to the first magnetic sensor's constant.
    void HandleMagneticDeclination(double longitude, double latitude, double altitudeKm);
    bool IsDeclinationPending() const { return mDeclinationPending; }
    bool IsConnected() const { return mConnected; }
    int GetReportedSensorID(int channel) const;

    // IOrvekBLEDriverEvents, on the driver's notification thread.
    void OnRecvBatteryInfo(int value, int percent, bool low, bool flag0, bool flag2) override;
    void OnRecvSensorID(int channelIndex, int sensorId) override;
    void OnSyncDone() override;
    void OnInterfaceConnected() override;
    void OnInterfaceDisconnected(int reason) override;
    void OnInterfaceRemoved() override;
    void OnAccessoryDetected(bool attached) override;
    void OnError(int source, int code) override;
    void OnError(int code) override;

    // The wall clock this class reads for synchronisation ages and log starts, in milliseconds
    // since 1970; null restores the system's. For tests.
    using Clock = qint64 (*)();
    static void SetClock(Clock clock);
    static qint64 NowMs();
    // Where the geoid grid comes from; empty leaves the geoid out.
    static void SetGeoidPath(const QString &path);

private:
    class EntryGuard;
    friend class EntryGuard;

    OrvekSensor *SensorAt(int channel) const;
    int ChannelOf(const OrvekSensor *sensor) const;
    void DeleteDriver();
    void NotifyHardwareConnected();
    void RemoveInterfaceAndHardware();
    void AddOrRemoveSensors();
    void RequestAllSensorIDs();
    void HandleDeclinationPoll();
    bool SetPendingError(int code);
    bool RaiseHarvestProgress(int progress, bool done, bool failed);
    bool ReadRecord(int record, QByteArray &bytes, int size);
    // Sets the sensor up for the hardware layer's trigger, armed or not; false when the device
    // refused or the level could not be converted.
    bool SetUpHardwareTrigger(int channel, OrvekSensor *sensor, double period);
    bool SendTriggerBlock(int channel, const QByteArray &block);
    // The fan plugged into a Trackster: an output while it is attached.
    void HandleFanAccessory();
    // Bytes of a sensor whose measurement the armed hardware trigger watches: true when they
    // were the trigger's (taken, or dropped while it waits).
    bool HandleTriggerBytes(int channel, OrvekSensor *sensor, int count);

    std::unique_ptr<OrvekBLEDriver> mDriver;
    UsbDriver *mUsbDriver = nullptr; // the USB link the driver runs over, null over Bluetooth
    QString mDeviceName;
    bool mConnected = false;
    std::atomic<bool> mErrorPending{false};
    std::atomic<int> mErrorCode{0};
    bool mKeepWhenDisconnected = true;
    std::atomic<int> mBatteryValue{0};
    std::atomic<int> mBatteryPercent{0};
    std::atomic<bool> mBatteryLow{false};
    int mLogCapacity = 0;
    qint64 mNextKeepAlive = 0;
    bool mSensorsActive = false;
    std::vector<quint8> mSampleBuffer;
    qint64 mLogStartTime = 0;
    qint32 mLogTimeOffset = 0;
    // One per channel of the datasheet: from its "SensorID", then from the device.
    std::vector<std::atomic<int>> mReportedSensorIDs;
    int mTimeOffset = -1;
    int mAccessoryOutputChannel = -1;
    bool mAccessoryOutputConnected = false;
    QDateTime mSyncStartTime;
    std::atomic<bool> mAccessoryAttached{false};
    std::atomic<bool> mSyncPending{false};
    bool mDeclinationPending = false;
    bool mSupportsLogging = false;

    // A removal asked for while this interface is inside one of its own calls (the driver's
    // destructor tells OnInterfaceRemoved) runs once the outermost call returns.
    int mEntryDepth = 0;
    bool mRemovalDeferred = false;
    bool mDestroying = false;
};
