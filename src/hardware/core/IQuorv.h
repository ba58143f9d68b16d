#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"
#include "hardware/core/IFrameMode.h"
#include "hardware/core/QuorvEventArgs.h"
#include "hardware/core/QuorvTypes.h"
#include "hardware/interfaces/IInterfaceChannel.h"
#include "hardware/sensors/IOutput.h"

#include <QDateTime>
#include <QString>

#include <atomic>

class IDerivativeSettings;
class UsbDriverEventHandler;
class QDomElement;

namespace Quorv {

class ICustomTimer;
class IDigitalInterface;
class IFrameMode;
class IOutput;
struct NamedConnection;

// The hardware layer as the rest of the system uses it: its operations and its 84 events. The only
// implementation is OrvekHardware, reached through Quorv::Hardware(). Events are raised on the
// thread that makes the change (the GUI thread in timer mode, the idle thread for its polls).
class IQuorv {
public:
    IQuorv() = default;
    IQuorv(const IQuorv &) = delete;
    IQuorv &operator=(const IQuorv &) = delete;

    // Reserved; nothing asks it.
    virtual bool IsReservedQueryAnswered() { return false; }
    // 0 when sampling runs, 5 (ErrorCode::FailedToStartSampling) when it did not start.
    virtual qint32 StartSampling(bool restart) = 0;
    // Stops every interface; raises DataBuffersFlushed when notify. Always false.
    virtual bool StopSampling(bool notify, bool restart) = 0;
    virtual bool IsSampling() const = 0;
    virtual QDateTime GetSamplingStartTime() const = 0;
    // Each interface of the sensors exports its logged data once; false at the first that fails.
    virtual bool ExportLoggedData(const SensorCollection &sensors, bool flag) = 0;
    virtual bool CanPerformBLETimesync() = 0;
    // Asks the subscribers of InterfaceSupportQuery; every type but the on-board sensors (23)
    // is supported unless one says otherwise.
    virtual bool QueryInterfaceSupported(ZData::InterfaceType::Enum type) = 0;
    // Adds an interface of the type without a device (the user's choice); null when it has no class.
    virtual IInterface *AddInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype) = 0;
    // Puts a removed interface back with its sensors (undo).
    virtual IInterface *AddInterface(IInterface *interface, SensorChannelMap sensors) = 0;
    // Reuses the interface of the type on that port, or one without a device, or adds one.
    virtual IInterface *AddInterfaceIfNotExists(ZData::InterfaceType::Enum type,
                                                ZData::InterfaceSubType::Enum subtype, const QString &portName) = 0;
    // The fan accessory (type 7) of a wireless cart that has no output yet; null otherwise.
    virtual IOutput *AddOutputToInterface(OutputDeviceType::Enum type, IInterface *interface) = 0;
    // Takes the interface out of the list; disconnect lets go of its device, and keep (with it)
    // keeps it for a restore.
    virtual void RemoveInterface(IInterface *interface, bool disconnect, bool keep) = 0;
    // The same after rehoming the sensors of the map: photogate timers are removed for undo, the
    // others become unconnected (or move to another port of their own interface).
    virtual void RemoveInterface(IInterface *interface, SensorChannelMap sensors, bool keep) = 0;
    ISensor *AddSensorByID(int sensorID) { return AddUnconnectedSensor(sensorID); }
    // An unconnected sensor from a saved "Sensor" element; null when its ID has no datasheet.
    virtual ISensor *AddSensor(QDomElement &element) = 0;
    // The sensor's hardware went away: it is marked, announced and becomes unconnected.
    virtual bool DisconnectSensor(ISensor *sensor, bool keep, IInterfaceChannel *probeChannel) = 0;
    // Removes a sensor wherever it is (kept for a restore with keep, else deleted); false when it is
    // nowhere.
    virtual bool RemoveSensor(ISensor *sensor, bool keep, IInterfaceChannel *probeChannel) = 0;
    // Deletes a removed sensor for good; false when no removed sensor has the ID.
    virtual bool DeleteRemovedSensor(ExperimentUID id) = 0;
    // Undoes a removal: back on its channels, or unconnected when it had none.
    virtual bool RestoreSensor(ISensor *sensor) = 0;
    // Puts a sensor on given channels of an interface; false when it is in place already or the
    // interface refuses.
    virtual bool RestoreSensor(ISensor *sensor, IInterface *interface, InterfaceChannelCollection channels) = 0;
    virtual ExperimentUID GetTempAVDeviceID() = 0;
    virtual void SetTempAVDeviceID(ExperimentUID &id) = 0;
    // The fan accessory's undoable removal; other outputs live and die with their channels.
    virtual bool RemoveOutput(IOutput *output, bool keep) = 0;
    virtual bool DeleteRemovedOutput(ExperimentUID id) = 0;
    virtual bool RestoreOutput(IOutput *output) = 0;
    virtual InterfaceCollection GetInterfaces() const = 0;
    // The custom timers' interface, created when absent.
    virtual IDigitalInterface *GetDigitalInterface() = 0;
    // Every sensor: unconnected ones first, then each interface's in its order.
    virtual SensorCollection GetSensors() const = 0;
    // True when no sensor is turned on.
    virtual bool AllSensorsTurnedOff() const = 0;
    virtual SensorCollection GetUnconnectedSensors() = 0;
    // The sensor with that ID; null when none.
    virtual ISensor *GetSensor(int sensorID) const = 0;
    // The first sensor, in GetSensors' order, with that unique ID; null when none.
    virtual ISensor *GetSensor(const ExperimentUID &id) const = 0;
    // The sensors on interfaces, in GetSensors' order: no unconnected sensor, no custom timers.
    virtual SensorCollection GetConnectedSensors() const = 0;
    // The connected sensors that are both enabled and turned on.
    virtual SensorCollection GetSensorsEnabledAndOn() const = 0;
    virtual SensorCollection GetConnectedSensorsNoDigitalAdapters() const = 0;
    virtual SensorCollection GetSensorsNoDigitalAdapters() const = 0;
    // Without digital adapters, and only sensors whose sample rate can change.
    virtual SensorCollection GetSensorsNoDigitalAdaptersNoFixedSampleRates() const = 0;
    // The output of an interface with that unique ID (removed outputs are not found); null when none.
    virtual IOutput *GetOutput(ExperimentUID id) const = 0;
    // Every video sensor (each a Quorv::IVideoSensor), in the layer's order.
    virtual SensorCollection GetAllVideoSensors() const = 0;
    virtual SensorCollection GetConnectedVideoSensors() const = 0;
    virtual SensorCollection GetVisibleVideoSensors() const = 0;
    virtual MeasurementCollection GetMeasurements() const = 0;
    virtual IFrameMode *GetTriggerState() = 0;
    // Set by experiment control: true when it forces idle, false when it records or harvests.
    virtual void SetExperimentIdle(bool idle) = 0;
    virtual void CheckForSerialDevices() = 0;
    // While a document's hardware setup is read, polling for connections does nothing.
    virtual void SetOpenFileConfiguration(bool opening, bool save) = 0;
    virtual void SetSaveFileConfiguration(bool save) = 0;
    virtual void ClearOpenSaveFileConfiguration() = 0;
    virtual bool CheckDuplicateSensorName(const QString &name) = 0;
    // True when two or more connected sensors have the ID.
    virtual bool CheckForDuplicateSensors(const int &sensorID) = 0;
    // The last interface found is of the smart-sensor family.
    virtual bool IsQuadrelSelected() const = 0;
    // The first empty port of the type that identifies its sensor; null when none (and for type 5).
    virtual IInterfaceChannel *GetFreeInterfacePort(ChannelType::Enum type) = 0;
    virtual IInterfaceChannel *GetFreeDigitalAdapterChannel() = 0;
    // Every channel holding the sensor, or a sensor of the ID, over the interfaces in order.
    virtual InterfaceChannelCollection FindSensorChannel(ISensor *sensor) const = 0;
    virtual InterfaceChannelCollection FindSensorChannel(int sensorID) = 0;
    virtual bool IsExpansionPortActive() = 0;
    // Sets the voltage of the interface's enabled outputs that are not at 0 V.
    virtual void SetOutputVoltage(IInterface *interface, double volts) = 0;
    // False, with the photogate's spacing in value, when a two-input photogate adapter times the
    // timer's first two channels and the measurement is a photogate spacing.
    virtual bool IsTimerConstantEditable(QVector<IInterfaceChannel *> channels, int timerSensorID, int measurementID,
                                         double &value) = 0;
    virtual InterfaceChannelCollection GetChannelsForCustomTimer(ICustomTimer *timer) = 0;
    virtual IInterfaceChannel *GetChannelForOutput(IOutput *output) = 0;
    virtual void DeleteOrvekDigitalInterface() = 0;
    // The unit name of measurements without a unit, and the name of an empty calibration slot
    // ("%1" takes the slot number).
    virtual void SetDefaultUnitsName(const QString &name) = 0;
    virtual void SetEmptyCalibrationNameFormat(const QString &format) = 0;
    virtual void SetConnectedViaUSBString(const QString &text) = 0;
    virtual void SetDisconnectedString(const QString &text) = 0;
    virtual void SetLumenstopFormatString(const QString &text) = 0;
    virtual QString GetConnectedViaUSBString() = 0;
    virtual QString GetDisconnectedString() = 0;
    virtual QString GetLumenstopFormatString() = 0;
    // The sample rates the computer's sound input offers; empty without one.
    virtual void GetSoundSupportedSampleRates(QVector<int> &rates) = 0;
    // Appends the connection choices for an interface (null: for any).
    virtual void GetSerialPortStrings(IInterface *interface, QVector<NamedConnection> &connections) = 0;
    virtual bool StartBluetoothDiscovery() = 0;
    virtual void StopBluetoothDiscovery() = 0;
    virtual void PairBluetoothDevice(const QString &name) = 0;
    virtual bool AttachToConnectedBluetoothDevices() = 0;
    virtual void DetachFromConnectedBluetoothDevices() = 0;
    virtual bool RequiresBluetoothDiscoveryWhenNotSampling() = 0;
    virtual bool DoInterfaceTimeSync() = 0;
    // Some interface has an enabled output of type 5.
    virtual bool GetHasExpansionPortOutputEnabled() const = 0;
    // True when the name was already registered (and nothing is added).
    virtual bool RegisterCalibratableDevice(const QString &name) = 0;
    virtual bool UnregisterCalibratableDevice(const QString &name) = 0;
    virtual bool IsCalibratableDeviceRegistered(const QString &name) const = 0;
    virtual void PollForConnections() = 0;
    // As RemoveSensor for a sensor on channels, which also lose their probes.
    virtual bool RemoveSensorAndClearAllChannels(ISensor *sensor, bool keep) = 0;
    virtual bool RemoveTimersFromDigitalAdapter(IInterfaceChannel *channel) = 0;
    // A new sensor of the ID from the catalogue, unconnected and announced; null without datasheet.
    virtual ISensor *AddUnconnectedSensor(int sensorID) = 0;
    // Reserved; nothing calls them.
    virtual bool IsReservedFeatureAvailable() { return false; }
    virtual void DoReservedOperation() {}
    // The application goes to the background, or comes back.
    virtual void Sleep() = 0;
    virtual void Resume() = 0;
    virtual IDerivativeSettings &GetDerivativeSettings() = 0;
    // The "Hardware" element of the experiment document, the reset before every new or opened
    // document, and the sensor-query flag set around one poll after an open.
    virtual void Save(QDomElement &element) = 0;
    virtual void Open(QDomElement &element) = 0;
    virtual void ResetQuorv() = 0;
    virtual void SetSensorQuery(bool query) = 0;
    // The layer's part that takes the USB managers' reports: a document's open lets the managers
    // check their devices with it before the first poll.
    virtual UsbDriverEventHandler *GetUsbDriverEventHandler() = 0;
    virtual void SetDerivativeSettings(const IDerivativeSettings &settings) = 0;
    virtual ~IQuorv() = default;

    ZEvent<IQuorv &, const ZEventArgs &> DataBuffersFlushed;                               // 1
    ZEvent<IQuorv &, ErrorEventArgs &> HardwareError;                                      // 2
    ZEvent<IQuorv &, ZNullTypelist> HardwareReset;                                         // 3
    ZEvent<IQuorv &, ZNullTypelist> HardwareOpened;                                        // 4
    ZEvent<IQuorv &, ZNullTypelist> BackgroundActivityFinished;                            // 5
    ZEvent<IQuorv &, InterfaceSupportQueryEventArgs &> InterfaceSupportQuery;              // 6
    ZEvent<IQuorv &, InterfaceEventArgs &> InterfaceAdded;                                 // 7
    ZEvent<IQuorv &, InterfaceRemovedEventArgs &> InterfaceRemoved;                        // 8
    ZEvent<IQuorv &, InterfaceEventArgs &> InterfaceConnected;                             // 9
    ZEvent<IQuorv &, InterfaceEventArgs &> InterfaceDisconnected;                          // 10
    ZEvent<IQuorv &, InterfaceSubtypeChangedEventArgs &> InterfaceSubtypeChanged;          // 11
    ZEvent<IQuorv &, SensorEventArgs &> SensorAdded;                                       // 12
    ZEvent<IQuorv &, SensorEventArgs &> UnconfiguredAdapterAdded;                          // 13
    ZEvent<IQuorv &, SensorEventArgs &> SensorRemoved;                                     // 14
    ZEvent<IQuorv &, SensorEventArgs &> SensorRestored;                                    // 15
    ZEvent<IQuorv &, SensorEventArgs &> SensorConnected;                                   // 16
    ZEvent<IQuorv &, SensorEventArgs &> SensorDisconnected;                                // 17
    ZEvent<IQuorv &, SensorEventArgs &> SensorTurnedOn;                                    // 18
    ZEvent<IQuorv &, SensorEventArgs &> SensorTurnedOff;                                   // 19
    ZEvent<IQuorv &, SensorEventArgs &> SensorNameChanged;                                 // 20
    ZEvent<IQuorv &, SensorEventArgs &> SensorChannelIDNameChanged;                        // 21
    ZEvent<IQuorv &, SensorEventArgs &> SensorMaxSampleRateChanged;                        // 22
    ZEvent<IQuorv &, SensorEventArgs &> SensorSampleRateChanged;                           // 23
    ZEvent<IQuorv &, SensorConstantEventArgs &> SensorConstantChanged;                     // 24
    ZEvent<IQuorv &, ProbeEventArgs &> ProbeChanged;                                       // 25
    ZEvent<IQuorv &, SensorQueryEventArgs &> CanRemoveSensor;                              // 26
    ZEvent<IQuorv &, SensorQueryEventArgs &> CanKeepDetectedSensor;                        // 27
    ZEvent<IQuorv &, InterfaceQueryEventArgs &> CanRemoveInterface;                        // 28, never raised
    ZEvent<IQuorv &, InterfaceQueryEventArgs &> CanDisconnectInterface;                    // 29, never raised
    ZEvent<IQuorv &, OutputQueryEventArgs &> CanRemoveOutput;                              // 30
    ZEvent<IQuorv &, VideoSensorEventArgs &> VideoSensorAdded;                             // 31, never raised
    ZEvent<IQuorv &, VideoSensorRemovedEventArgs &> VideoSensorRemoved;                    // 32, never raised
    ZEvent<IQuorv &, VideoSensorEventArgs &> VideoSensorRestored;                          // 33, never raised
    ZEvent<IQuorv &, VideoSensorQueryEventArgs &> CanRemoveVideoSensor;                    // 34, never raised
    ZEvent<IQuorv &, VideoSensorConnectionEventArgs &> VideoSensorConnected;               // 35, never raised
    ZEvent<IQuorv &, VideoSensorConnectionEventArgs &> VideoSensorDisconnected;            // 36, never raised
    ZEvent<IQuorv &, VideoSensorEventArgs &> VideoSensorTurnedOn;                          // 37, never raised
    ZEvent<IQuorv &, VideoSensorEventArgs &> VideoSensorTurnedOff;                         // 38, never raised
    ZEvent<IQuorv &, VideoSensorEventArgs &> VideoSensorNameChanged;                       // 39, never raised
    ZEvent<IQuorv &, MeasurementAddedEventArgs &> MeasurementAdded;                        // 40
    ZEvent<IQuorv &, MeasurementRemovedEventArgs &> MeasurementRemoved;                    // 41
    ZEvent<IQuorv &, MeasurementEventArgs &> MeasurementRestored;                          // 42
    ZEvent<IQuorv &, MeasurementEventArgs &> MeasurementConnected;                         // 43, never raised
    ZEvent<IQuorv &, MeasurementEventArgs &> MeasurementDisconnected;                      // 44, never raised
    ZEvent<IQuorv &, MeasurementEventArgs &> MeasurementValid;                             // 45
    ZEvent<IQuorv &, MeasurementEventArgs &> MeasurementInvalid;                           // 46
    ZEvent<IQuorv &, MeasurementEventArgs &> MeasurementNameChanged;                       // 47
    ZEvent<IQuorv &, MeasurementQueryEventArgs &> CanRemoveMeasurement;                    // 48
    ZEvent<IQuorv &, SensorEventArgs &> BeginAddingMeasurements;                           // 49
    ZEvent<IQuorv &, SensorEventArgs &> EndAddingMeasurements;                             // 50
    ZEvent<IQuorv &, SensorEventArgs &> BeginRemovingMeasurements;                         // 51
    ZEvent<IQuorv &, SensorEventArgs &> EndRemovingMeasurements;                           // 52
    ZEvent<IQuorv &, VideoMeasurementEventArgs &> VideoMeasurementAdded;                   // 53, never raised
    ZEvent<IQuorv &, VideoMeasurementRemovedEventArgs &> VideoMeasurementRemoved;          // 54, never raised
    ZEvent<IQuorv &, VideoMeasurementEventArgs &> VideoMeasurementRestored;                // 55, never raised
    ZEvent<IQuorv &, ChannelEventArgs &> ChannelPlugged;                                   // 56
    ZEvent<IQuorv &, ChannelEventArgs &> ChannelUnplugged;                                 // 57
    ZEvent<IQuorv &, DigitalEventArgs &> DigitalEvent;                                     // 58
    ZEvent<IQuorv &, DownloadLoggedDataQueryArgs &> DownloadLoggedDataQuery;               // 59
    ZEvent<IQuorv &, StartLoggedDataRunArgs &> StartLoggedDataRun;                         // 60
    ZEvent<IQuorv &, EndLoggedDataRunArgs &> EndLoggedDataRun;                             // 61
    ZEvent<int, ZNullTypelist> TriggerArmed;                                               // 62
    ZEvent<int, ZNullTypelist> TriggerFired;                                               // 63
    ZEvent<int, ZNullTypelist> BurstStopped;                                               // 64
    ZEvent<IQuorv &, BLETimeSynceEventArgs &> BLETimeSync;                                 // 65
    ZEvent<IQuorv &, ComputerInterfaceRemovedEventArgs &> ComputerInterfaceRemoved;        // 66, never raised
    ZEvent<IQuorv &, CustomerTimerEventArgs &> CustomTimerAdded;                           // 67, never raised
    ZEvent<IQuorv &, CustomerTimerEventArgs &> CustomTimerRemoved;                         // 68, never raised
    ZEvent<IQuorv &, CustomerTimerEventArgs &> CustomTimerRestored;                        // 69, never raised
    ZEvent<IQuorv &, ExpansionPortActivatedEventArgs &> ExpansionPortActivated;            // 70
    ZEvent<IQuorv &, ExpansionPortActivatedEventArgs &> ExpansionPortOpened;               // 71
    ZEvent<IOutput &, OutputChangedEventArgs &> OutputAdded;                               // 72
    ZEvent<IOutput &, OutputChangedEventArgs &> OutputRemoved;                             // 73
    ZEvent<IOutput &, OutputChangedEventArgs &> OutputConnected;                           // 74
    ZEvent<IOutput &, OutputChangedEventArgs &> OutputDisconnected;                        // 75
    ZEvent<IOutput &, OutputChangedEventArgs &> OutputEnabledChanged;                      // 76
    ZEvent<IOutput &, OutputNameChangedEventArgs &> OutputNameChanged;                     // 77
    ZEvent<IQuorv &, SensorClearedEventArgs &> SensorCleared;                              // 78
    ZEvent<IQuorv &, CustomerTimerEventArgs &> CustomTimerChanged;                         // 79, never raised
    ZEvent<IQuorv &, ChannelSwappedEventArgs &> CustomTimerChannelsSwapped;                // 80
    ZEvent<IQuorv &, PolynomialCalibrationChangedEventArgs &> PolynomialCalibrationChanged; // 81
    ZEvent<IQuorv &, BatteryStatusChangedEventArgs &> BatteryStatusChanged;                // 82
    ZEvent<IQuorv &, ConnectAndHarvestDataQueryEventArgs &> ConnectAndHarvestDataQuery;    // 83
    ZEvent<IQuorv &, HarvestDataProgressEventArgs &> HarvestDataProgress;                  // 84
};

// The hardware layer registers itself here, so that lower layers reach it without linking it.
namespace Registration {
inline std::atomic<IQuorv *> sHardware{nullptr};
inline std::atomic<bool> sRunning{false};
} // namespace Registration

// The hardware layer; null before it starts and after it stops.
inline IQuorv *Hardware() {
    return Registration::sHardware.load();
}

// True while the layer exists and runs: not during its shutdown.
inline bool IsQuorvSubsystemRunning() {
    return Registration::sHardware.load() && Registration::sRunning.load();
}

} // namespace Quorv
