#pragma once

#include "hardware/interfaces/IInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/IOutput.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/numeric/ZColor.h"

class ISerialPort;
class NameValuePairVector;
class OrvekMeasurement;
class OrvekOutput;
class QDomElement;
struct OrvekFirmwareInfoList;

namespace Quorv {
class IQuorv;
class SensorEventArgs;
} // namespace Quorv

// Base of every hardware interface: a device with channels for sensors and outputs. The base
// builds the channels from the interface datasheet, keeps the sensors and outputs bound to them,
// connects a device by its address and answers for a device that has none of the device
// operations; the concrete classes carry the protocols and override those. Owned by the hardware
// layer, which must exist before an interface is made; used on the layer's polling thread.
class OrvekInterface : public Quorv::IInterface, public ZEventHandlerHost {
public:
    OrvekInterface();
    OrvekInterface(const OrvekInterface &) = delete;
    OrvekInterface &operator=(const OrvekInterface &) = delete;
    ~OrvekInterface() override;

    // Quorv::IInterface
    QString GetNameTag() const override { return mNameTag; }
    QString GetDeviceName() const override { return mUniqueIDString; }
    ZData::InterfaceType::Enum GetInterfaceType() const override { return mInterfaceType; }
    ZData::InterfaceSubType::Enum GetInterfaceSubType() const override { return mInterfaceSubType; }
    bool HasQualifiedName() const override;
    QString GetQualifiedName() const override;
    QString GetUniqueIDString() const override { return mUniqueIDString; }
    ExperimentUID GetEUID() const override { return mEUID; }
    Quorv::SensorCollection GetSensors() const override;
    Quorv::OutputCollection Outputs() const override { return {}; }
    Quorv::InterfaceChannelCollection Channels() const override;
    int GetConnectionType() const override;
    bool ConnectToHardware(const QString &address) override { return ConnectToBluetoothHardware(address); }
    bool IsConnectedToHardware() const override;
    bool IsConnectedToChannel(Quorv::IInterfaceChannel *channel) const override;
    QString GetConnectionDebugInfo() const override { return QString(); }
    UsbDriver *GetUsbDriver() const override { return nullptr; }
    OrvekBLEDriver *GetBLEDriver() const override { return nullptr; }
    bool IsHandheldLogger() const override { return mHandheldLogger; }
    bool IsKT410OrUX930Family() const override { return mKT410OrUX930Family; }
    QString GetFirmwareVersion() const override;
    bool StartFirmwareUpgrade() override;
    bool IsLinkInterface() const override { return mLinkInterface; }
    bool HasSensorDisplayOrder() const override { return mHasSensorDisplayOrder; }
    int GetBatteryPercent(bool *, bool *) override { return -1; }
    bool GetIsBatteryLow() const override { return false; }
    QString GetSerialNumber() const override { return QString(); }
    bool StartDataLogging(const QVector<double> &, bool) override { return false; }
    bool ExportLoggedData(bool) override { return false; }
    bool DeleteLoggedData() override { return false; }
    qint64 GetLoggingTimeStamp() const override { return 0; }
    bool HasLoggingSupport() const override { return false; }
    double GetLoggingDuration() const override { return 0.0; }
    double GetLoggingDuration(const QVector<double> &) const override { return 0.0; }
    bool KeepDisconnectedInterface() const override { return false; }
    bool UpdateStoredSensorProperties() override { return false; }
    bool CO2ProbeCalZero() override { return false; }
    void Sleep() override {}
    void Resume() override {}
    bool GetExpansionPortFlag() const override { return false; }
    bool IsExpansionPortActive() const override { return false; }
    void SetExpansionPortActive(bool) override {}
    bool HasExpansionPortOutputs() const override { return false; }
    int GetExpansionPortChannelBase() const override { return 0; }
    int GetDeviceStatusValue() const override { return 0; }
    bool IsBluetoothCapable() const override;
    QString GetSerialPortName() const override;
    void SetTriggerSettings(double, double, ZData::TriggerMode::Enum, double) override {}

    // Puts a sensor of the ID on the channel (and the channels after it that a multi-input sensor
    // spans); a probe ID only marks the channel, an ID below 1 only clears the way. Restoring
    // reuses no disconnected sensor and announces nothing. Null when no sensor results.
    virtual OrvekSensor *AddSensor(Quorv::IInterfaceChannel *channel, int sensorID, bool restoring);
    virtual OrvekSensor *AddSensor(const Quorv::InterfaceChannelCollection &channels, int sensorID, bool flag,
                                   bool restoring);
    // Takes the channel's sensor off every channel it holds: to the unconnected list (disconnect),
    // the removed list (keep) or deleted. The probe channel also loses its probe.
    virtual bool RemoveSensor(Quorv::IInterfaceChannel *channel, bool keep, bool disconnect,
                              Quorv::IInterfaceChannel *probeChannel);

    virtual void SetUniqueIDString(const QString &text) { mUniqueIDString = text; }
    virtual void SetInterfaceType(ZData::InterfaceType::Enum type) { mInterfaceType = type; }
    virtual void SetInterfaceSubType(ZData::InterfaceSubType::Enum subtype) { mInterfaceSubType = subtype; }
    // Keeps a wireless connection open; rate-limited by the hardware layer.
    virtual void KeepAlive() {}
    // Device classes watch their ports here, and hand queued samples to their sensors.
    virtual void PollForConnections() {}
    virtual void PollForData() {}
    virtual bool PreStartSampling() { return true; }
    // start: 0xfffe starts at once, anything else is the device time stamp to start at.
    virtual bool StartSampling(int start) {
        Q_UNUSED(start)
        return true;
    }
    // Finalizes the measurements of the sensors that are on; device classes stop the device first.
    virtual bool StopSampling();
    virtual double ReadOneValue(OrvekMeasurement *) { return 0.0; }
    virtual int GetValidityBits(OrvekSensor *) { return -1; }
    // The nearest period the device supports for the sensor; 0 when none.
    virtual double ValidateSamplePeriod(OrvekSensor *, double period, bool) { return period; }
    virtual bool GetPossibleSensors(int channelID, NameValuePairVector &sensors) {
        Q_UNUSED(channelID)
        Q_UNUSED(sensors)
        return false;
    }
    virtual bool CanAutoAddSensor(int, int) { return true; }
    // Puts the replacement on every channel of the channel's sensor, which goes to the removed list
    // (keep) or is deleted.
    virtual bool RemoveSensor(Quorv::IInterfaceChannel *channel, Quorv::ISensor *replacement, bool keep);
    virtual void OnSensorAddedOrRemoved() {}
    virtual void OnInterfaceRestored() {}
    // Whether a sensor or probe is present on the channel: the device connected and the port
    // plugged (both ports of a two-input sensor).
    virtual bool IsSensorConnected(Quorv::IInterfaceChannel *channel) const;
    virtual Quorv::SensorCollection GetSensorsWithAssociatedSampleRates(const Quorv::ISensor *) { return {}; }
    // Puts a removed sensor of this interface back on the given channels; false when none took it
    // or, on a connected smart-sensor interface, a sensor of the same ID is back on one of them.
    virtual bool RestoreSensor(OrvekSensor *sensor, const Quorv::InterfaceChannelCollection &channels);
    virtual bool GetOutputStatusValue(OrvekOutput *, Quorv::OutputStatus::Enum, double &) const { return false; }
    // Output setters: each sends what the output already stores to the device.
    virtual bool SetOutputEnabled(OrvekOutput *) { return false; }
    virtual bool SetOutputAutoEnable(OrvekOutput *) { return false; }
    virtual bool SetOutputWaveform(OrvekOutput *) { return false; }
    virtual bool SetOutputFrequency(OrvekOutput *) { return false; }
    virtual bool SetOutputPhase(OrvekOutput *) { return false; }
    virtual bool SetOutputScale(OrvekOutput *) { return false; }
    virtual bool SetOutputVoltage(OrvekOutput *) { return false; }
    virtual bool SetOutputVoltageOffset(OrvekOutput *) { return false; }
    virtual bool SetOutputVoltageLimit(OrvekOutput *) { return false; }
    virtual bool SetOutputCurrentLimitType(OrvekOutput *) { return false; }
    virtual bool SetOutputSweepType(OrvekOutput *) { return false; }
    virtual bool SetOutputSweepInitialFrequency(OrvekOutput *) { return false; }
    virtual bool SetOutputSweepFinalFrequency(OrvekOutput *) { return false; }
    virtual bool SetOutputSweepStepFrequency(OrvekOutput *) { return false; }
    virtual bool SetOutputSweepDuration(OrvekOutput *) { return false; }
    virtual bool ResetExpansionPortOutputs() { return false; }
    virtual bool RestoresOutputChannels() const { return false; }
    // The interface's part of the document: identity and one "Channel" element per channel with
    // its probe, the sensor starting there and its output. Open rebuilds sensors and outputs on the
    // channels built from the datasheet. Both always true.
    virtual bool Open(QDomElement &element);
    virtual bool Save(QDomElement &element);
    void SaveChannels(unsigned int index, QDomElement &channelElement);
    virtual bool SetUsbDriver(UsbDriver *driver) {
        Q_UNUSED(driver)
        return false;
    }
    virtual ISerialPort *GetSerialDriver() const { return nullptr; }
    virtual bool SetSerialDriver(ISerialPort *port) {
        Q_UNUSED(port)
        return false;
    }
    // Removes every sensor, then deletes the channels.
    virtual void ResetInterface();
    // Sensor memory, for devices that can reach it.
    virtual bool ReadSensorFactoryCalData(int, int, QVector<double> &) { return false; }
    virtual bool ReadSensorDatasheet(int, QDomElement &) { return false; }
    virtual bool CanWriteSensorIDToSensor(int) const { return false; }
    virtual int ReadSensorIDFromSensor(int) const { return 0; }
    virtual bool WriteSensorIDToSensor(int, int) { return false; }
    virtual bool TareSensor(int) { return false; }
    virtual bool ReadRawUserCalDataFromSensor(int, int, void *) { return false; }
    virtual bool WriteRawUserCalDataToSensor(int, int, const void *) { return false; }
    virtual bool RemoveUserCalForChannel(int) { return false; }
    virtual bool ReadSpiDataFromSensor(int, int, void *) { return false; }
    virtual bool WriteSpiDataToSensor(int, int, const void *) { return false; }
    virtual bool ReadOneSpiSampleFromSensor(int, int, void *) { return false; }
    virtual bool ReadConstantValueFromSensor(double &) { return false; }
    virtual bool WriteConstantValueToSensor(double) { return false; }
    virtual bool RemoveConstantValueFromSensor() { return false; }
    virtual bool SetDigitalAdapterMode(OrvekSensor *, int, int) { return false; }
    virtual int GetPortIndex(OrvekSensor *) { return -1; }
    // RemoveSensor without disconnect, clearing the probes of all the sensor's channels too.
    virtual bool RemoveSensorAndClearAllChannels(Quorv::IInterfaceChannel *channel, bool keep);
    // True when a colour is set (not the packed value 0).
    virtual bool GetPreferredMeasurementColor(ZColor &color) const;
    virtual void SetPreferredMeasurementColor(ZColor color);
    // The hardware layer's SensorTurnedOn: on a mutually exclusive interface, one sensor is on.
    virtual void OnSensorTurnedOn(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args);

    // A device read a sensor ID on a port: the same sensor again, a disconnected or unconnected one
    // of that ID, or a new one from its datasheet goes on the channel. With forceNew always a new
    // one, and the channel's previous sensor is left alone. Queried tells whether the post-open
    // question was asked.
    void OnAutoDetectSensorAdded(int channelIndex, int sensorID, bool &queried, bool forceNew);
    // A device reports a port empty: its sensor is deleted, or only disconnected when it may not
    // be removed.
    void OnAutoDetectSensorRemoved(int channelIndex);
    // Reads the calibrations kept in the memory of the channel's sensor and applies them.
    bool UpdateFactoryCalData(int channelIndex);
    // A displaced sensor goes to the unconnected list (when it may not be removed, or right after
    // an open) or with its measurements to the removed list.
    void MoveExistingSensorFromChannel(OrvekSensor *sensor, bool detach);
    // Binds the sensor to the first count channels, in input order.
    void AddSensorInfo(OrvekInterfaceChannels &channels, OrvekSensor *sensor, int count);

    // Builds the channels from the interface datasheet of the type; false leaves none.
    bool BuildFromDatasheet(ZData::InterfaceType::Enum type);
    // Deletes every channel with its sensor and output.
    void DeleteChannels();
    // The interface's sensors, each once: in display order, or at the last channel they occupy.
    void GetConnectedSensors(OrvekSensorVector &sensors) const;
    Quorv::IInterfaceChannel *GetSensorChannel(OrvekSensor *sensor) const;
    Quorv::IInterfaceChannel *GetOutputChannel(OrvekOutput *output) const;
    bool IsQuadrelInterface() const;
    const OrvekInterfaceChannels &GetChannelList() const { return mChannels; }
    bool IsMutuallyExclusive() const { return mMutuallyExclusive; }
    void SetHandheldLogger(bool flag) { mHandheldLogger = flag; }
    void SetKT410OrUX930Family(bool flag) { mKT410OrUX930Family = flag; }
    void SetLinkInterface(bool flag) { mLinkInterface = flag; }
    void SetEUID(const ExperimentUID &uid) { mEUID = uid; }

    // Connects the device at a Bluetooth address, or the free USB devices of this type when the
    // address is the connected-via-USB text; an empty address only releases this interface's own
    // driver. True when the interface then has a USB driver (or the address was empty).
    bool ConnectToBluetoothHardware(const QString &address);
    static int IfaceIDToProductID(ZData::InterfaceType::Enum type);
    static ZData::InterfaceType::Enum ProductIDToIfaceID(int productID);
    // Switches the automatic outputs of the channels first to last, unless sampling restarts.
    void EnableAutoOutputs(int first, int last, bool enable);
    bool AppendOutputChannel(Quorv::OutputDeviceType::Enum type);
    // Take an output off its channel (kept for a restore, or deleted) and put it back; true when
    // the channel is this interface's and something was done.
    bool RemoveOutput(Quorv::IInterfaceChannel *channel, bool keep);
    bool RestoreOutput(OrvekOutput *output, Quorv::IInterfaceChannel *channel);
    bool GetFirmwareInfo(OrvekFirmwareInfoList &list) const;

protected:
    // For classes that build their channels themselves; takes ownership.
    void AppendChannel(OrvekInterfaceChannel *channel) { mChannels.append(channel); }
    // Deletes the last channel, which must hold neither sensor nor output any more.
    void RemoveLastChannel();
    void SetNameTag(const QString &tag) { mNameTag = tag; }
    qint32 GetDeviceValue() const { return mDeviceValue; }
    void SetDeviceValue(qint32 value) { mDeviceValue = value; }

private:
    // The channel of this interface that is the given one; null when it is not.
    OrvekInterfaceChannel *FindOwnChannel(Quorv::IInterfaceChannel *channel) const;
    static bool IsChannelPresent(const OrvekInterfaceChannel *channel);
    // The sensor on the channel at index (auto-detection reuses its own sensors in these forms).
    OrvekSensor *TakeDisconnectedSensor(OrvekInterfaceChannel *channel, int channelIndex, int sensorID, OrvekSensor *old);
    bool TakeUnconnectedSensor(OrvekInterfaceChannel *channel, int channelIndex, int sensorID);
    bool CommonRemoveSensor(Quorv::IInterfaceChannel *channel, bool keep, bool disconnect,
                            Quorv::IInterfaceChannel *probeChannel, bool clearAllProbes);
    // Makes room on the channels for a new sensor: their sensors are removed or disconnected.
    void ClearChannelsForSensor(const OrvekInterfaceChannels &channels);

    QString mNameTag;
    qint32 mDeviceValue = 0;
    ZData::InterfaceType::Enum mInterfaceType = ZData::InterfaceType::None;
    ZData::InterfaceSubType::Enum mInterfaceSubType = ZData::InterfaceSubType::None;
    OrvekInterfaceChannels mChannels; // owned
    ExperimentUID mEUID;
    bool mHandheldLogger = false;
    bool mKT410OrUX930Family = false;
    bool mLinkInterface = false;
    bool mHasSensorDisplayOrder = false;
    QString mUniqueIDString;
    bool mMutuallyExclusive = false;
    ZColor mPreferredMeasurementColor{0};
};
