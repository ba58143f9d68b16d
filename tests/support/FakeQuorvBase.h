/*
 * A hardware layer without devices, driven by the public members a test fills in. Sensor queries
 * filter mSensors, interface calls work on mInterfaces, and sampling is a flag with start and stop
 * counters. Two calls raise the real events of the interface, DataBuffersFlushed and
 * InterfaceSupportQuery, so subscribers can be exercised too. Install publishes the object through
 * the static registration and the destructor withdraws it. Sensors, interfaces and other objects
 * given by pointer are not owned and must outlive their use here.
 */
#pragma once

#include "hardware/core/IQuorv.h"
#include "hardware/sensors/ISensor.h"

#include "base/numeric/ZDerivativeSettings.h"

#include <QStringList>

// The one base of the test doubles of the hardware layer: every slot of Quorv::IQuorv answered
// from plain members that a test sets, so a new slot is added here once. Tests that need the
// layer reachable through Quorv::Hardware() register the fake with Install().
class FakeQuorvBase : public Quorv::IQuorv {
public:
    // Withdraws the registration so that the static pointer does not outlast the object. It does
    // nothing if the fake was never installed.
    ~FakeQuorvBase() override { Uninstall(); }

    void Install() {
        // The pointer is stored before the running flag is raised, so the flag does not announce
        // hardware that is not there yet; Uninstall goes the other way round. Installing a second
        // fake simply replaces the first.
        Quorv::Registration::sHardware.store(this);
        Quorv::Registration::sRunning.store(true);
    }
    void Uninstall() {
        // Only the fake that is registered now may clear the registration. If A is installed and
        // then B, destroying A leaves B in place.
        if (Quorv::Registration::sHardware.load() == this) {
            Quorv::Registration::sRunning.store(false);
            Quorv::Registration::sHardware.store(nullptr);
        }
    }

    qint32 StartSampling(bool restart) override {
        Q_UNUSED(restart)
        ++mStarts;
        // A result of 0 is taken as success: with mStartResult at 0 sampling begins, and with any
        // other value the call returns that value and IsSampling stays or becomes false. The start
        // is counted in both cases.
        mSampling = mStartResult == 0;
        return mStartResult;
    }
    bool StopSampling(bool notify, bool restart) override {
        Q_UNUSED(restart)
        ++mStops;
        // Cleared before the event is raised, so a handler that asks IsSampling already gets
        // false.
        mSampling = false;
        // Subscribers hear of the flush only if the caller asked for notification; the stop itself
        // is counted either way.
        if (notify)
            DataBuffersFlushed.Raise(*this, ZEventArgs::Empty);
        // The result is a constant and says nothing about whether sampling had been running.
        return false;
    }
    bool IsSampling() const override { return mSampling; }
    QDateTime GetSamplingStartTime() const override { return mSamplingStartTime; }
    bool ExportLoggedData(const Quorv::SensorCollection &, bool) override { return mExportResult; }
    bool CanPerformBLETimesync() override { return false; }
    // The fake has no opinion of its own. It raises the event with the type in question, and the
    // answer is what args holds after the subscribers have run, so a test decides by attaching a
    // handler.
    bool QueryInterfaceSupported(ZData::InterfaceType::Enum type) override {
        Quorv::InterfaceSupportQueryEventArgs args(type);
        InterfaceSupportQuery.Raise(*this, args);
        return args.IsSupported();
    }
    // Creating an interface from a type yields null; only the overload that receives a finished
    // object adds to mInterfaces.
    Quorv::IInterface *AddInterface(ZData::InterfaceType::Enum, ZData::InterfaceSubType::Enum) override {
        return nullptr;
    }
    Quorv::IInterface *AddInterface(Quorv::IInterface *interface, Quorv::SensorChannelMap) override {
        // No check for duplicates, so adding the same interface twice lists it twice, and
        // RemoveInterface then takes out both entries.
        mInterfaces.append(interface);
        return interface;
    }
    Quorv::IInterface *AddInterfaceIfNotExists(ZData::InterfaceType::Enum, ZData::InterfaceSubType::Enum,
                                               const QString &) override {
        return nullptr;
    }
    ExperimentUID GetTempAVDeviceID() override { return mTempAVDeviceID; }
    void SetTempAVDeviceID(ExperimentUID &id) override { mTempAVDeviceID = id; }
    Quorv::InterfaceCollection GetInterfaces() const override { return mInterfaces; }
    Quorv::SensorCollection GetSensors() const override { return mSensors; }
    Quorv::SensorCollection GetUnconnectedSensors() override { return mUnconnectedSensors; }
    // Looks in mSensorsByID, not in mSensors, so a test must fill both if a sensor is to be found
    // by number and by ExperimentUID. An unknown number gives null.
    Quorv::ISensor *GetSensor(int sensorID) const override { return mSensorsByID.value(sensorID); }
    Quorv::ISensor *GetSensor(const ExperimentUID &id) const override {
        // Null entries in mSensors are skipped here and in the filters below, so a test may leave
        // gaps in the list. The first match wins.
        for (Quorv::ISensor *sensor : mSensors)
            if (sensor && sensor->GetEUID() == id)
                return sensor;
        return nullptr;
    }
    // Each sensor in mSensors counts as connected; unconnected ones belong in mUnconnectedSensors.
    Quorv::SensorCollection GetConnectedSensors() const override { return mSensors; }
    Quorv::SensorCollection GetSensorsEnabledAndOn() const override {
        Quorv::SensorCollection active;
        for (Quorv::ISensor *sensor : mSensors)
            if (sensor && sensor->IsSensorActive())
                active.append(sensor);
        return active;
    }
    // The same filter as WithoutAdapters, so the two have to be changed together.
    Quorv::SensorCollection GetConnectedSensorsNoDigitalAdapters() const override {
        Quorv::SensorCollection found;
        for (Quorv::ISensor *sensor : mSensors)
            if (sensor && !sensor->IsDigitalAdapter())
                found.append(sensor);
        return found;
    }
    Quorv::SensorCollection GetConnectedVideoSensors() const override { return {}; }
    Quorv::IDigitalInterface *GetDigitalInterface() override { return mDigitalInterface; }
    Quorv::SensorCollection GetAllVideoSensors() const override { return {}; }
    Quorv::MeasurementCollection GetMeasurements() const override { return mMeasurements; }
    Quorv::IFrameMode *GetTriggerState() override { return mTriggerState; }
    void CheckForSerialDevices() override {}
    void SetExperimentIdle(bool idle) override { mExperimentIdle = idle; }
    // Sets both flags at once, whereas SetSaveFileConfiguration leaves the opening flag as it is.
    // ClearOpenSaveFileConfiguration lowers both.
    void SetOpenFileConfiguration(bool opening, bool save) override {
        mOpenFileConfiguration = opening;
        mSaveFileConfiguration = save;
    }
    void SetSaveFileConfiguration(bool save) override { mSaveFileConfiguration = save; }
    void ClearOpenSaveFileConfiguration() override { mOpenFileConfiguration = mSaveFileConfiguration = false; }
    // A name is a duplicate only if the test put it into mUsedSensorNames; the names of the
    // sensors in mSensors are not consulted.
    bool CheckDuplicateSensorName(const QString &name) override { return mUsedSensorNames.contains(name); }
    void SetConnectedViaUSBString(const QString &text) override { mConnectedViaUSBString = text; }
    void SetDisconnectedString(const QString &text) override { mDisconnectedString = text; }
    void SetLumenstopFormatString(const QString &text) override { mLumenstopFormatString = text; }
    QString GetConnectedViaUSBString() override { return mConnectedViaUSBString; }
    QString GetDisconnectedString() override { return mDisconnectedString; }
    QString GetLumenstopFormatString() override { return mLumenstopFormatString; }
    // Empties the caller's list instead of leaving it alone, so old rates cannot be mistaken for
    // supported ones.
    void GetSoundSupportedSampleRates(QVector<int> &rates) override { rates.clear(); }
    void GetSerialPortStrings(Quorv::IInterface *, QVector<Quorv::NamedConnection> &) override {}
    bool StartBluetoothDiscovery() override { return false; }
    void StopBluetoothDiscovery() override {}
    void PairBluetoothDevice(const QString &) override {}
    bool AttachToConnectedBluetoothDevices() override { return false; }
    void DetachFromConnectedBluetoothDevices() override {}
    bool RequiresBluetoothDiscoveryWhenNotSampling() override { return false; }
    bool DoInterfaceTimeSync() override { return true; }
    // Returns whether the name was registered before, not whether registering worked: the first
    // call for a name gives false and adds it, the second gives true and adds nothing.
    bool RegisterCalibratableDevice(const QString &name) override {
        if (mCalibratableDevices.contains(name))
            return true;
        mCalibratableDevices << name;
        return false;
    }
    // Removing one entry is enough because registering keeps names unique. The result is false for
    // an unknown name.
    bool UnregisterCalibratableDevice(const QString &name) override { return mCalibratableDevices.removeOne(name); }
    bool IsCalibratableDeviceRegistered(const QString &name) const override {
        return mCalibratableDevices.contains(name);
    }
    void PollForConnections() override { ++mConnectionPolls; }
    // Sleep and Resume are a single flag for the test to read; sampling goes on unchanged.
    void Sleep() override { mInBackground = true; }
    void Resume() override { mInBackground = false; }
    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}
    // Counts only: sensors, interfaces and the sampling flag survive a reset.
    void ResetQuorv() override { ++mResets; }
    void SetSensorQuery(bool query) override { mSensorQuery = query; }
    UsbDriverEventHandler *GetUsbDriverEventHandler() override { return mUsbHandler; }
    // The bookkeeping and channel queries that the layer's users above do not reach in tests:
    // nothing found, nothing done.
    Quorv::IOutput *AddOutputToInterface(Quorv::OutputDeviceType::Enum, Quorv::IInterface *) override {
        return nullptr;
    }
    // Both overloads only take the pointer out of the list. The interface is not deleted, and
    // sensors are left in place.
    void RemoveInterface(Quorv::IInterface *interface, bool, bool) override { mInterfaces.removeAll(interface); }
    void RemoveInterface(Quorv::IInterface *interface, Quorv::SensorChannelMap, bool) override {
        mInterfaces.removeAll(interface);
    }
    Quorv::ISensor *AddSensor(QDomElement &) override { return nullptr; }
    bool DisconnectSensor(Quorv::ISensor *, bool, Quorv::IInterfaceChannel *) override { return false; }
    // True if the sensor was in mSensors. The sensor is not deleted, and an entry in mSensorsByID
    // stays until the test removes it.
    bool RemoveSensor(Quorv::ISensor *sensor, bool, Quorv::IInterfaceChannel *) override {
        return mSensors.removeAll(sensor) > 0;
    }
    bool DeleteRemovedSensor(ExperimentUID) override { return false; }
    bool RestoreSensor(Quorv::ISensor *) override { return false; }
    bool RestoreSensor(Quorv::ISensor *, Quorv::IInterface *, Quorv::InterfaceChannelCollection) override {
        return false;
    }
    bool RemoveOutput(Quorv::IOutput *, bool) override { return false; }
    bool DeleteRemovedOutput(ExperimentUID) override { return false; }
    bool RestoreOutput(Quorv::IOutput *) override { return false; }
    // True for an empty list as well, since one sensor that is turned on is needed to make it
    // false.
    bool AllSensorsTurnedOff() const override {
        for (Quorv::ISensor *sensor : mSensors)
            if (sensor && sensor->IsSensorTurnedOn())
                return false;
        return true;
    }
    Quorv::SensorCollection GetSensorsNoDigitalAdapters() const override { return WithoutAdapters(); }
    Quorv::SensorCollection GetSensorsNoDigitalAdaptersNoFixedSampleRates() const override {
        Quorv::SensorCollection sensors;
        // No null check is needed here because WithoutAdapters has already dropped null entries.
        // Keep that guarantee if the helper changes.
        for (Quorv::ISensor *sensor : WithoutAdapters())
            if (sensor->CanChangeSampleRate())
                sensors.append(sensor);
        return sensors;
    }
    Quorv::IOutput *GetOutput(ExperimentUID) const override { return nullptr; }
    Quorv::SensorCollection GetVisibleVideoSensors() const override { return {}; }
    bool CheckForDuplicateSensors(const int &) override { return false; }
    bool IsQuadrelSelected() const override { return false; }
    Quorv::IInterfaceChannel *GetFreeInterfacePort(Quorv::ChannelType::Enum) override { return nullptr; }
    Quorv::IInterfaceChannel *GetFreeDigitalAdapterChannel() override { return nullptr; }
    Quorv::InterfaceChannelCollection FindSensorChannel(Quorv::ISensor *) const override { return {}; }
    Quorv::InterfaceChannelCollection FindSensorChannel(int) override { return {}; }
    bool IsExpansionPortActive() override { return false; }
    void SetOutputVoltage(Quorv::IInterface *, double) override {}
    // Always editable; the last argument is left as the caller set it.
    bool IsTimerConstantEditable(QVector<Quorv::IInterfaceChannel *>, int, int, double &) override { return true; }
    Quorv::InterfaceChannelCollection GetChannelsForCustomTimer(Quorv::ICustomTimer *) override { return {}; }
    Quorv::IInterfaceChannel *GetChannelForOutput(Quorv::IOutput *) override { return nullptr; }
    void DeleteOrvekDigitalInterface() override {}
    void SetDefaultUnitsName(const QString &) override {}
    void SetEmptyCalibrationNameFormat(const QString &) override {}
    bool GetHasExpansionPortOutputEnabled() const override { return false; }
    bool RemoveSensorAndClearAllChannels(Quorv::ISensor *sensor, bool) override {
        return mSensors.removeAll(sensor) > 0;
    }
    bool RemoveTimersFromDigitalAdapter(Quorv::IInterfaceChannel *) override { return false; }
    Quorv::ISensor *AddUnconnectedSensor(int) override { return nullptr; }
    IDerivativeSettings &GetDerivativeSettings() override { return mDerivativeSettings; }
    // Copied value by value through the interface because the argument may be another
    // implementation of IDerivativeSettings. A setting added to the interface has to be copied
    // here as well.
    void SetDerivativeSettings(const IDerivativeSettings &settings) override {
        mDerivativeSettings.SetAlgorithm(settings.GetAlgorithm());
        mDerivativeSettings.SetSpan(settings.GetSpan());
        mDerivativeSettings.SetIsAdaptive(settings.GetIsAdaptive());
    }

    // Shared by the two queries for sensors without digital adapters. The result holds no null
    // pointers and keeps the order of mSensors.
    Quorv::SensorCollection WithoutAdapters() const {
        Quorv::SensorCollection sensors;
        for (Quorv::ISensor *sensor : mSensors)
            if (sensor && !sensor->IsDigitalAdapter())
                sensors.append(sensor);
        return sensors;
    }

    bool mSampling = false;
    // Set to a nonzero value before StartSampling to play a failed start.
    qint32 mStartResult = 0;
    int mStarts = 0;
    int mStops = 0;
    bool mExportResult = true;
    Quorv::SensorCollection mSensors;
    // Filled by the test alone; no method here keeps it in step with mSensors.
    QMap<int, Quorv::ISensor *> mSensorsByID;
    Quorv::MeasurementCollection mMeasurements;
    Quorv::IFrameMode *mTriggerState = nullptr;
    Quorv::IDigitalInterface *mDigitalInterface = nullptr;
    QDateTime mSamplingStartTime;
    ExperimentUID mTempAVDeviceID;
    Quorv::InterfaceCollection mInterfaces;
    Quorv::SensorCollection mUnconnectedSensors;
    bool mExperimentIdle = false;
    bool mOpenFileConfiguration = false;
    bool mSaveFileConfiguration = false;
    QStringList mUsedSensorNames;
    QString mConnectedViaUSBString;
    QString mDisconnectedString;
    QString mLumenstopFormatString;
    QStringList mCalibratableDevices;
    int mConnectionPolls = 0;
    bool mInBackground = false;
    ZDerivativeSettings mDerivativeSettings;
    int mResets = 0;
    bool mSensorQuery = false;
    UsbDriverEventHandler *mUsbHandler = nullptr;
};
