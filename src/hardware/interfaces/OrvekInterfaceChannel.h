#pragma once

#include "hardware/interfaces/IInterfaceChannel.h"

#include <QVector>

class OrvekInterface;
class OrvekOutput;
class OrvekSensor;

// One port of an interface: built from the interface datasheet or appended for an output. Carries
// a sensor (not owned: the interface decides its fate), an output (owned; the interface deletes
// it), a probe on a digital port and the custom timers that use the port. Owned by its interface;
// used on the hardware layer's polling thread.
class OrvekInterfaceChannel : public Quorv::IInterfaceChannel {
public:
    explicit OrvekInterfaceChannel(OrvekInterface *interface);
    OrvekInterfaceChannel(const OrvekInterfaceChannel &) = delete;
    OrvekInterfaceChannel &operator=(const OrvekInterfaceChannel &) = delete;
    ~OrvekInterfaceChannel() override;

    // Quorv::IInterfaceChannel
    Quorv::IInterface *GetInterface() const override;
    Quorv::ISensor *GetSensor() const override;
    void SetSensor(Quorv::ISensor *sensor) override;
    Quorv::ISensor *GetDigitalAdapter(int &inputIndex) const override;
    Quorv::IOutput *GetOutput() const override;
    bool RemoveOutput() override;
    bool RestoreOutput() override;
    QString GetUniqueIDString() const override;
    QString GetProbeName() const override { return mProbeName; }
    Quorv::ChannelType::Enum GetChannelType() const override { return mChannelType; }
    int GetDigitalProbeID() const override { return mDigitalProbeID; }
    int GetChannelID() const override { return mChannelID; }
    int GetSensorDisplayOrder() const override { return mSensorDisplayOrder; }
    bool IsSensorOrProbeConnected() const override;
    bool GetValidSensors(QVector<int> &ids, QStringList &names) const override;
    Quorv::ISensor *AddSensor(int sensorID) override;
    void SetDigitalProbeID(int sensorID) override;
    bool IsSensorPluggedIn() const override { return mPluggedIn; }
    void SetSensorPluggedIn(bool pluggedIn) override { mPluggedIn = pluggedIn; }
    bool CanWriteSensorIDToSensor() const override;
    int ReadSensorIDFromSensor() const override;
    bool WriteSensorIDToSensor(int sensorID) override;
    bool AddCustomTimerMeasurement(Quorv::ICustomTimer *timer) override;
    QVector<Quorv::ICustomTimer *> GetCustomerTimers() const override { return mCustomTimers; }
    bool RemoveCustomTimerMeasurement(Quorv::ICustomTimer *timer) override;
    void ClearCustomTimers() override { mCustomTimers.clear(); }
    bool HasCustomTimers() const override { return !mCustomTimers.isEmpty(); }
    bool Is930ExpansionPortChannel() const override;
    bool Is930ExpansionPortAnalogChannel() const override;
    bool Is930ExpansionPortDigitalChannel() const override;
    void SwapCustomTimers(Quorv::IInterfaceChannel *from) override;
    bool IsAnalogMinMaxVoltageChannel() const override;
    bool IsVisibleAnalogChannel() const override;

    virtual bool IsIDTagQualifier() const { return mIDTagIsQualifier; }

    bool IsKQAnalogOutput() const;

    OrvekInterface *GetOrvekInterface() const { return mInterface; }
    OrvekSensor *GetOrvekSensor() const { return mSensor; }
    // Lets go of the sensor without telling anyone (the caller announces what happened).
    void ClearSensor() { mSensor = nullptr; }
    // Sets the sensor without touching its interface or raising anything (documents and restores).
    void PlaceSensor(OrvekSensor *sensor) { mSensor = sensor; }
    // The probe name as a document kept it; SetDigitalProbeID derives it otherwise.
    void SetProbe(int sensorID, const QString &name) {
        mDigitalProbeID = sensorID;
        mProbeName = name;
    }
    void SetProbeName(const QString &name) { mProbeName = name; }
    OrvekOutput *GetOrvekOutput() const { return mOutput; }
    // Takes ownership; the previous output is the caller's.
    void SetOutput(OrvekOutput *output) { mOutput = output; }
    void SetChannelID(int id) { mChannelID = id; }
    void SetSensorDisplayOrder(int order) { mSensorDisplayOrder = order; }
    bool HasPlugDetect() const { return mPlugDetect; }
    void SetPlugDetect(bool plugDetect) { mPlugDetect = plugDetect; }
    bool HasIDTag() const { return mHasIDTag; }
    void SetHasIDTag(bool hasIDTag) { mHasIDTag = hasIDTag; }
    void SetIDTagIsQualifier(bool qualifier) { mIDTagIsQualifier = qualifier; }
    int GetInputIndex() const { return mInputIndex; }
    void SetInputIndex(int index) { mInputIndex = index; }
    void SetChannelType(Quorv::ChannelType::Enum type) { mChannelType = type; }
    QString GetIDTag() const { return mIDTag; }
    void SetIDTag(const QString &tag) { mIDTag = tag; }
    QString GetName() const { return mName; }
    void SetName(const QString &name) { mName = name; }

private:
    int mChannelID = 0;
    int mSensorDisplayOrder = -1;
    bool mPlugDetect = false;
    bool mPluggedIn = false;
    bool mHasIDTag = true;
    bool mIDTagIsQualifier = false;
    int mDigitalProbeID = 0;
    int mInputIndex = 0;
    OrvekSensor *mSensor = nullptr;        // not owned
    OrvekOutput *mOutput = nullptr;        // owned, deleted by the interface
    OrvekInterface *mInterface = nullptr;  // the owner
    Quorv::ChannelType::Enum mChannelType = Quorv::ChannelType::None;
    QString mIDTag;
    QString mProbeName;
    QString mName;
    QVector<Quorv::ICustomTimer *> mCustomTimers; // not owned
};

// The channels of an interface in order; a channel's position is its ID.
class OrvekInterfaceChannels : public QVector<OrvekInterfaceChannel *> {
public:
    // The first channel holding the sensor; null for a null sensor or when none does.
    OrvekInterfaceChannel *FindChannel(OrvekSensor *sensor) const;
};
