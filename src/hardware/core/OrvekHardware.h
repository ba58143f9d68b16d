#pragma once

#include "hardware/core/IQuorv.h"
#include "hardware/core/NamedConnection.h"
#include "hardware/core/OrvekTriggerState.h"
#include "hardware/interfaces/OrvekDigitalInterface.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/numeric/ZDerivativeSettings.h"
#include "devicecomm/serial/ISerialPortEventHandler.h"
#include "devicecomm/usb/UsbDriverEventHandler.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class HardwareIdleThread;
class ISerialPort;
class OrvekInterface;
class OrvekOutput;
class QuadrelDigitalInterface;
class OrvekMeasurement;
class ZTimer;
class ZTimerElapsedEventArgs;

// The interface type a Bluetooth device's name tells ("Nimbrel" anywhere, any case, gives 17);
// 0 when the name tells none.
ZData::InterfaceType::Enum IfaceTypeFromBluetoothName(const QString &name);

// The hardware layer: owns every interface, channel, sensor, measurement and output of the
// hardware model, finds devices, polls them and raises the hardware events. One process-wide
// object between Start and Stop, reached through Quorv::Hardware().
//
// Threads: in timer mode (Start(true), the application's) every poll runs on the thread that
// started the layer. In idle-thread mode the polls run on HardwareIdleThread while that thread
// calls the rest; the main mutex serialises the polls and the shutdown, the background mutex
// guards the background state. Neither is held while the other is taken. Both are std locks so
// that ThreadSanitizer sees them.
class OrvekHardware : public Quorv::IQuorv,
                      public UsbDriverEventHandler,
                      public ISerialPortEventHandler,
                      public ZEventHandlerHost {
public:
    ~OrvekHardware() override;

    static OrvekHardware *Instance() { return sInstance; }
    static void Start(bool useTimers);
    static void Initialize(bool useTimers);
    // Makes the layer reachable through Quorv::Hardware() without starting it: a listener that
    // subscribes now is in place before the idle thread, once started, raises anything.
    static void Create(bool useTimers);
    static void Stop();

    // Quorv::IQuorv
    qint32 StartSampling(bool restart) override;
    bool StopSampling(bool notify, bool restart) override;
    bool IsSampling() const override { return mSampling.load(); }
    QDateTime GetSamplingStartTime() const override { return mSamplingStartTime; }
    bool ExportLoggedData(const Quorv::SensorCollection &sensors, bool flag) override;
    bool CanPerformBLETimesync() override;
    bool QueryInterfaceSupported(ZData::InterfaceType::Enum type) override;
    Quorv::IInterface *AddInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype) override;
    Quorv::IInterface *AddInterface(Quorv::IInterface *interface, Quorv::SensorChannelMap sensors) override;
    Quorv::IInterface *AddInterfaceIfNotExists(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype,
                                               const QString &portName) override;
    Quorv::IOutput *AddOutputToInterface(Quorv::OutputDeviceType::Enum type, Quorv::IInterface *interface) override;
    void RemoveInterface(Quorv::IInterface *interface, bool disconnect, bool keep) override;
    void RemoveInterface(Quorv::IInterface *interface, Quorv::SensorChannelMap sensors, bool keep) override;
    Quorv::ISensor *AddSensor(QDomElement &element) override;
    bool DisconnectSensor(Quorv::ISensor *sensor, bool keep, Quorv::IInterfaceChannel *probeChannel) override;
    // Removes a sensor wherever it is: unconnected, on channels (the interface takes it off) or
    // already removed (deleted unless kept). False when it is nowhere.
    bool RemoveSensor(Quorv::ISensor *sensor, bool keep, Quorv::IInterfaceChannel *probeChannel) override;
    bool DeleteRemovedSensor(ExperimentUID id) override;
    bool RestoreSensor(Quorv::ISensor *sensor) override;
    bool RestoreSensor(Quorv::ISensor *sensor, Quorv::IInterface *interface,
                       Quorv::InterfaceChannelCollection channels) override;
    ExperimentUID GetTempAVDeviceID() override { return sTempAVDeviceID; }
    void SetTempAVDeviceID(ExperimentUID &id) override;
    bool RemoveOutput(Quorv::IOutput *output, bool keep) override;
    bool DeleteRemovedOutput(ExperimentUID id) override;
    bool RestoreOutput(Quorv::IOutput *output) override;
    Quorv::InterfaceCollection GetInterfaces() const override;
    Quorv::IDigitalInterface *GetDigitalInterface() override;
    Quorv::SensorCollection GetSensors() const override;
    bool AllSensorsTurnedOff() const override;
    Quorv::SensorCollection GetUnconnectedSensors() override;
    Quorv::ISensor *GetSensor(int sensorID) const override;
    Quorv::ISensor *GetSensor(const ExperimentUID &id) const override;
    Quorv::SensorCollection GetConnectedSensors() const override;
    Quorv::SensorCollection GetSensorsEnabledAndOn() const override;
    Quorv::SensorCollection GetConnectedSensorsNoDigitalAdapters() const override;
    Quorv::SensorCollection GetSensorsNoDigitalAdapters() const override;
    Quorv::SensorCollection GetSensorsNoDigitalAdaptersNoFixedSampleRates() const override;
    Quorv::IOutput *GetOutput(ExperimentUID id) const override;
    // Video sensors are not part of this system.
    Quorv::SensorCollection GetAllVideoSensors() const override { return {}; }
    Quorv::SensorCollection GetConnectedVideoSensors() const override { return {}; }
    Quorv::SensorCollection GetVisibleVideoSensors() const override { return {}; }
    Quorv::MeasurementCollection GetMeasurements() const override;
    Quorv::IFrameMode *GetTriggerState() override { return &mTriggerState; }
    void SetExperimentIdle(bool idle) override { mExperimentIdle = idle; }
    void CheckForSerialDevices() override;
    // Probes a free serial port for a KT410, then a KT220; 0 when neither answers.
    ZData::InterfaceType::Enum DetectOrvekSerialDevice(ISerialPort *port);
    void SetOpenFileConfiguration(bool opening, bool save) override;
    void SetSaveFileConfiguration(bool save) override;
    void ClearOpenSaveFileConfiguration() override;
    bool CheckDuplicateSensorName(const QString &name) override;
    bool CheckForDuplicateSensors(const int &sensorID) override;
    bool IsQuadrelSelected() const override;
    Quorv::IInterfaceChannel *GetFreeInterfacePort(Quorv::ChannelType::Enum type) override;
    Quorv::IInterfaceChannel *GetFreeDigitalAdapterChannel() override;
    Quorv::InterfaceChannelCollection FindSensorChannel(Quorv::ISensor *sensor) const override;
    Quorv::InterfaceChannelCollection FindSensorChannel(int sensorID) override;
    bool IsExpansionPortActive() override;
    void SetOutputVoltage(Quorv::IInterface *interface, double volts) override;
    bool IsTimerConstantEditable(QVector<Quorv::IInterfaceChannel *> channels, int timerSensorID, int measurementID,
                                 double &value) override;
    Quorv::InterfaceChannelCollection GetChannelsForCustomTimer(Quorv::ICustomTimer *timer) override;
    Quorv::IInterfaceChannel *GetChannelForOutput(Quorv::IOutput *output) override;
    void DeleteOrvekDigitalInterface() override { mOrvekDigitalInterface.reset(); }
    void SetDefaultUnitsName(const QString &name) override;
    void SetEmptyCalibrationNameFormat(const QString &format) override;
    void SetConnectedViaUSBString(const QString &text) override;
    void SetDisconnectedString(const QString &text) override;
    void SetLumenstopFormatString(const QString &text) override;
    QString GetConnectedViaUSBString() override;
    QString GetDisconnectedString() override;
    QString GetLumenstopFormatString() override;
    void GetSoundSupportedSampleRates(QVector<int> &rates) override;
    void GetSerialPortStrings(Quorv::IInterface *interface, QVector<Quorv::NamedConnection> &connections) override;
    bool StartBluetoothDiscovery() override;
    void StopBluetoothDiscovery() override;
    void PairBluetoothDevice(const QString &) override {}
    bool AttachToConnectedBluetoothDevices() override;
    void DetachFromConnectedBluetoothDevices() override;
    bool RequiresBluetoothDiscoveryWhenNotSampling() override;
    bool DoInterfaceTimeSync() override;
    bool GetHasExpansionPortOutputEnabled() const override;
    bool RegisterCalibratableDevice(const QString &name) override;
    bool UnregisterCalibratableDevice(const QString &name) override;
    bool IsCalibratableDeviceRegistered(const QString &name) const override;
    void PollForConnections() override;
    bool RemoveSensorAndClearAllChannels(Quorv::ISensor *sensor, bool keep) override;
    bool RemoveTimersFromDigitalAdapter(Quorv::IInterfaceChannel *channel) override;
    OrvekSensor *AddUnconnectedSensor(int sensorID) override;
    void Sleep() override;
    void Resume() override;
    IDerivativeSettings &GetDerivativeSettings() override { return mDerivativeSettings; }
    void SetDerivativeSettings(const IDerivativeSettings &settings) override;
    // The "Hardware" element: derivative settings, unconnected sensors, then every interface.
    // Open replaces the setup: the current sensors and interfaces are announced as removed and
    // the saved ones rebuilt without devices, for discovery to bind.
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    // Empties the whole setup for a new experiment; the serial models that cannot announce
    // themselves are put back.
    void ResetQuorv() override;
    void SetSensorQuery(bool query) override;
    UsbDriverEventHandler *GetUsbDriverEventHandler() override;
    // Forgets every serial port and USB device, so discovery finds them afresh.
    void ResetUsbDrivers();
    qint32 GetDocumentHardwareVersion() const { return mDocumentHardwareVersion; }
    bool IsSavingConfiguration() const { return mSaveFileConfiguration.load(); }

    // Moves the interfaces' queued samples into their sensors, while sampling, and starts and
    // ends the frames of a triggered run.
    void PollForData();
    bool SetSamplePeriod(double seconds);
    // Sensors of a non-zero class take turns: each later one samples a step after the previous.
    void StaggerInterferingSensors();

    // Builds an interface of the type from the interface class table; null when the type has no
    // class or, unless unconditional, when the interface cannot work beside the last one found.
    OrvekInterface *CreateInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype,
                                    bool unconditional);
    OrvekInterface *AddUnconnectedInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype,
                                            bool unconditional);
    // Lists the interface (takes ownership); false for null, the digital-adapter interface or one
    // already listed.
    bool AddInterface(OrvekInterface *interface);
    bool RemoveInterfaceFromRemovedInterfaceList(OrvekInterface *interface);
    OrvekInterface *GetInterfaceOfType(ZData::InterfaceType::Enum type) const;
    QuadrelDigitalInterface *GetQuadrelDigitalInterface(bool add);
    // The digital-adapter interface when it exists; never creates it.
    QuadrelDigitalInterface *FindQuadrelDigitalInterface() const { return mQuadrelDigitalInterface; }
    OrvekDigitalInterface *GetOrvekDigitalInterface();
    bool IsQuadrelType(ZData::InterfaceType::Enum type) const;
    // Letters A, B, ... tell interfaces of one setup apart; carts get their colour's qualifier.
    void GenerateUniqueInterfaceIDStrings();
    void GenerateUniqueInterfaceIDStringsForTracksters(const QVector<OrvekInterface *> &carts);
    void HandleAddedTracksterPreferredColor(OrvekInterface *interface);
    // Lets the managers report again a free USB device of the interface's product; true when one.
    bool RedetectUnusedOrvekUsbDevice(OrvekInterface *interface);
    void GetAllSensors(OrvekSensorVector &sensors) const;
    void GetConnectedSensors(OrvekSensorVector &sensors) const;
    void GetAllMeasurements(OrvekMeasurementVector &measurements) const;
    void FindAndRemoveDisconnectedInterfaces();

    // Discovery: a USB device is ready (OnDeviceAdded forwards here), serial devices are probed,
    // Bluetooth LE devices that connected become interfaces.
    virtual void OnDeviceReady(UsbDriver *driver);
    void CheckBLEDevices();
    // Balance cables (FTDI terminals) as they come and go; no other terminal is opened.
    void CheckBalancePorts();
    void SetSensorConnected(OrvekInterface *interface, bool connected);
    // Asks whether to connect to a device holding logged data; true to go on.
    virtual bool OnTestConnectForLoggedData(OrvekInterface *interface, bool poll, bool &asked);
    // A measurement going away stops being the trigger source.
    void ForgetTriggerSource(const OrvekMeasurement *measurement) { mTriggerState.ForgetSource(measurement); }

    // Sensor bookkeeping. A new sensor from the catalogue datasheet of the ID, or from a datasheet
    // element; in no list yet, null when there is no datasheet or it does not build.
    OrvekSensor *CreateSensor(int sensorID);
    OrvekSensor *CreateSensor(QDomElement &datasheet);
    // Lists a sensor that is on no channel (once) and announces its channel text.
    void AddUnconnectedSensor(OrvekSensor *sensor);
    bool RemoveUnconnectedSensor(OrvekSensor *sensor);
    // A sensor is going away: the layer forgets it where it remembers it on its own.
    void OnSensorDeleted(OrvekSensor *sensor);
    // Takes the first unconnected sensor of the ID out of the list; null when none.
    OrvekSensor *RemoveUnconnectedSensor(int sensorID);
    // As RemoveUnconnectedSensor(int); a photogate probe also takes a photogate timer.
    OrvekSensor *FindDisconnectedSensor(int sensorID);
    // The first sensor of the ID on a channel whose device lost it (ID 221 matches a KQ analog
    // sensor on a smart-sensor interface), with where it sits; null (indices untouched) when none.
    OrvekSensor *FindDisconnectedSensorMatch(int sensorID, int &interfaceIndex, int &channelIndex);
    // Empties that channel silently; the indices are those FindDisconnectedSensorMatch gave.
    Quorv::IInterfaceChannel *RemoveDisconnectedSensor(int interfaceIndex, int channelIndex);
    // Keeps a sensor with the channels it occupied, for a restore (replaces an entry).
    bool MoveSensorToRemovedList(OrvekSensor *sensor, const Quorv::InterfaceChannelCollection &channels);
    bool RemoveSensorFromRemovedList(OrvekSensor *sensor);
    bool IsInRemovedList(OrvekSensor *sensor) const { return mRemovedSensors.contains(sensor); }
    bool IsUnconnected(OrvekSensor *sensor) const { return mUnconnectedSensors.contains(sensor); }
    bool RemoveSensor(Quorv::ISensor *sensor, bool keep, bool disconnect, Quorv::IInterfaceChannel *probeChannel);
    // Takes a digital adapter off the digital-adapter interface; false when it is not there.
    virtual bool RemoveDigitalAdapter(Quorv::ISensor *sensor);
    // Sample periods that sensors offer beside the common rates, ascending, each once.
    virtual QList<double> GetSamplingPeriods() const;
    // The sensors changed: interfering sensors are staggered again and every interface is told.
    void OnSensorAddedOrRemoved();
    // True for the one poll after a document was opened: detected sensors are offered for keeping.
    bool IsPostOpen() const { return mPostOpen; }

    // A copy of the interface list.
    bool GetAllInterfaces(QVector<OrvekInterface *> &interfaces) const;
    // Appends every device of the USB managers that no listed interface holds, in manager order.
    void GetUnassignedUsbDrivers(QVector<UsbDriver *> &drivers) const;
    // The interface connecting to its device at the moment; discovery gives it the device.
    OrvekInterface *GetConnectingInterface() const { return mConnectingInterface; }
    void SetConnectingInterface(OrvekInterface *interface) { mConnectingInterface = interface; }
    // True while sampling is stopped and restarted as one logical run.
    bool IsSamplingRestarting() const { return mTriggerState.IsRestarting(); }

    bool IsInBackground() const;
    // In the background with the allowed background activity still running.
    bool IsActiveInBackground() const;
    bool IsExperimentIdle() const { return mExperimentIdle; }
    // True while a document's hardware setup is read.
    bool IsOpeningDocument() const { return mOpeningDocument; }
    // A digital adapter announced while a document opens waits here to be settled with the rest.
    void OnAdapterOpened(OrvekSensor *sensor) {
        if (sensor)
            mOpenedAdapters.append(sensor);
    }
    OrvekSensorVector GetOpenedAdapters() const { return mOpenedAdapters; }
    bool IsUsingTimers() const { return mUseTimers; }

    // UsbDriverEventHandler and ISerialPortEventHandler: the reports of the device managers and
    // serial-port watchers, answered by discovery.
    void OnDeviceAdded(UsbDriver *driver) override;
    void OnDeviceRemoved(UsbDriver *driver) override;
    void OnDeviceAdded(ISerialPort *port) override;
    void OnDeviceRemoved(ISerialPort *port) override;

    // Foreground keep-alive interval in milliseconds, read by the Bluetooth interfaces.
    static qint32 sForegroundInterval;

private:
    friend class HardwareIdleThread;
    friend class OrvekHardwareTestAccess;

    explicit OrvekHardware(bool useTimers);

    void InitializeInstance();
    void ExitInstance();
    void SetRunning(bool running);

    void OnConnectionTimerElapsed(ZTimer &timer, ZTimerElapsedEventArgs &args);
    void OnDataTimerElapsed(ZTimer &timer, ZTimerElapsedEventArgs &args);
    // Adds the computer's on-board sensor interface a second after a reset, when supported.
    void OnAddOnBoardSensorInterfaceTimer(ZTimer &timer, ZTimerElapsedEventArgs &args);
    // Registers a device with the firmware manager unless it is logging.
    void RegisterWithFirmwareManager(OrvekInterface *interface, UsbDriver *driver);
    // Lists a new interface found by discovery and announces it.
    void AddDiscoveredInterface(OrvekInterface *interface);
    void RaiseInterfaceEvent(ZEvent<Quorv::IQuorv &, Quorv::InterfaceEventArgs &> Quorv::IQuorv::*event,
                             OrvekInterface *interface);

    // Called with the background mutex held: ends the background activity; true when it was on.
    // The caller raises BackgroundActivityFinished once the mutex is released.
    bool DoBackgroundActivityFinish();
    void OnBackgroundActivityFinished();
    // Called with the background mutex held: whether the interfaces' connections are due to be kept
    // alive now (the next time is then set).
    bool KeepAliveDue();
    // Keeps every interface's connection alive; takes the main mutex, so never with the background
    // mutex held.
    void KeepInterfacesAlive();

    void ResetUnconnectedSensorList();
    void ResetRemovedInterfaceList();
    void ResetRemovedSensorList();
    void ResetRemovedOutputList();
    void ResetUnconnectedDigitalTimerChannels();
    void DeleteQuadrelDigitalInterface();
    // Frees the sensors and interfaces an open or removal took out of the setup.
    void ReleaseDetached();

    static OrvekHardware *sInstance;
    static QString mConnectedViaUSBString;
    static QString mDisonnectedString;
    static QString mLumenstopFormatString;
    static ExperimentUID sTempAVDeviceID;

    std::atomic<bool> mRunning{false};
    bool mRemovingAll = false;
    QVector<OrvekInterface *> mInterfaces;          // owned
    QVector<OrvekInterface *> mRemovedInterfaces;   // owned
    OrvekSensorVector mUnconnectedSensors;          // owned
    QMap<OrvekSensor *, Quorv::InterfaceChannelCollection> mRemovedSensors; // owns the sensors
    QMap<OrvekOutput *, Quorv::IInterfaceChannel *> mRemovedOutputs;       // owns the outputs
    QMap<OrvekSensor *, int> mRemovedAdapters;
    std::vector<std::unique_ptr<UnconnectedDigitalTimerChannels>> mUnconnectedDigitalTimerChannels;
    OrvekSensorVector mOpenedAdapters;
    std::vector<std::unique_ptr<OrvekSensor>> mDetachedSensors;
    std::vector<std::unique_ptr<OrvekInterface>> mDroppedInterfaces;
    OrvekSensor *mSensor33002 = nullptr;                            // owned
    QuadrelDigitalInterface *mQuadrelDigitalInterface = nullptr;    // owned, also listed while in use
    std::unique_ptr<OrvekDigitalInterface> mOrvekDigitalInterface;
    std::vector<ISerialPort *> mSerialPorts;                        // owned
    std::vector<ISerialPort *> mBalancePorts; // those of mSerialPorts the balance watch made
    QList<QString> mCalibratableDevices;
    ZDerivativeSettings mDerivativeSettings;
    std::atomic<bool> mSampling{false};
    bool mExperimentIdle = false;
    bool mTimerGuard = false;
    OrvekTriggerState mTriggerState;
    OrvekInterface *mConnectingInterface = nullptr;
    const bool mUseTimers;
    std::unique_ptr<ZTimer> mConnectionTimer;
    std::unique_ptr<ZTimer> mDataTimer;
    std::unique_ptr<ZTimer> mOnBoardSensorInterfaceTimer;
    std::unique_ptr<HardwareIdleThread> mIdleThread;
    // Recursive: a data handler inside a poll may stop sampling, which takes it again.
    std::recursive_mutex mMainMutex;
    QDateTime mSamplingStartTime;
    ZData::InterfaceType::Enum mLastInterfaceType = ZData::InterfaceType::None;
    bool mOpeningDocument = false;
    std::atomic<bool> mOpenFileConfiguration{false};
    std::atomic<bool> mSaveFileConfiguration{false};
    qint32 mDocumentHardwareVersion = 0;
    bool mPostOpen = false;
    // Guarded by mBackgroundMutex.
    bool mInBackground = false;
    bool mBackgroundActivity = false;
    quint64 mBackgroundDeadline = 0;
    quint64 mKeepAliveDue = 0;
    bool mTimeSyncPending = false;
    mutable std::mutex mBackgroundMutex;
    std::condition_variable mBackgroundCondition;
};
