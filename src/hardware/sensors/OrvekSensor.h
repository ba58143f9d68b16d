#pragma once

#include "hardware/core/QuorvTypes.h"
#include "hardware/sensors/ISensor.h"
#include "hardware/sensors/OrvekMacroManager.h"

#include "base/core/ExperimentUID.h"
#include "data/core/ZDataDefs.h"

#include <QString>
#include <QVector>

struct DigitalEventRecord;
class OrvekInterface;
class OrvekMeasurement;
class QDomElement;

using OrvekMeasurementVector = QVector<OrvekMeasurement *>;

// A sensor on an interface's channels, or unconnected in the hardware layer's lists: a probe, a
// sensor built into an interface, a digital adapter or the virtual custom-timer sensor. Built from
// its datasheet element, it owns one measurement per "Measurement" element and the macro manager
// that orders their macros; not its interface or channels. Used on the hardware layer's polling
// thread and the GUI thread, without a lock of its own; its events are the hardware layer's.
class OrvekSensor : public Quorv::ISensor {
public:
    OrvekSensor();
    OrvekSensor(const OrvekSensor &) = delete;
    OrvekSensor &operator=(const OrvekSensor &) = delete;
    // Removes (and announces the removal of) every measurement.
    ~OrvekSensor() override;

    // Identity, rates, measurements and macro list from the datasheet element. Always true.
    bool BuildFromDatasheet(const QDomElement &sensorElement);
    // A datasheet rate ("20Hz", "5s") as a period in seconds; 0.1 s for any other text.
    static double ReadRate(const QString &text);

    int GetID() const override { return mSensorID; }
    ExperimentUID GetEUID() const override { return mEUID; }
    QString GetName() const override { return mName; }
    QString GetDisplayName() const { return mName; }
    // Raises SensorNameChanged on a real change.
    void SetName(const QString &name) override;
    QString GetIconFileName() const override { return mIconFileName; }
    QString GetModel() const override { return mModel; }
    // The datasheet class: sensors of a non-zero class must not sample at the same instant.
    virtual qint32 GetClass() const { return mClass; }
    bool IsQuadrelGroupSensor() const override { return mQuadrelGroup; }
    double GetDefaultSamplePeriod() const override { return mDefaultSamplePeriod; }
    // The current period (current) or the requested one, in seconds.
    double GetSamplePeriod(bool current) const override {
        return current ? mCurrentSamplePeriod : mRequestedSamplePeriod;
    }
    // Sensors sharing a sample rate and documents set the periods directly.
    void SetCurrentSamplePeriod(double seconds) { mCurrentSamplePeriod = seconds; }
    void SetRequestedSamplePeriod(double seconds) { mRequestedSamplePeriod = seconds; }
    // Applies a period as the interface validates it (false), or refuses it while the sensor
    // samples outside burst mode (true). Sensors of fixed period keep theirs (false). A period that
    // is not a positive finite number is refused with a warning (true).
    bool SetSamplePeriod(double seconds) override;
    double GetFastestSamplePeriod(bool validate, bool burst) const override;
    double GetSlowestSamplePeriod() const override;
    bool IsSampling() const override;
    // A single reading through the interface; 0 without one or while sampling.
    double ReadOneValue(OrvekMeasurement *measurement) const;
    // Shows the measurements that exist in a timing configuration and hides the others, by the
    // datasheet's "UKTimingMask" bits; a negative type is refused.
    void SetUKTimingConfiguration(ZData::UKTimingConfigurationType::Enum type,
                                  ZData::UKTimingConfigurationEnableMeasurementMask::Enum mask) override;
    ZData::UKTimingConfigurationType::Enum GetUKTimingConfigurationType() const override { return mTimingConfigurationType; }
    ZData::UKTimingConfigurationEnableMeasurementMask::Enum GetUKTimingConfigurationMeasMask() const override {
        return mTimingMeasurementMask;
    }
    // Prepares a run: resets the macros and the sample numbering.
    virtual void StartSampling();
    // Computes the measurements from a block of raw samples (whole samples only; with decimation
    // every n-th). False when the sensor has no raw sample.
    bool ProcessData(const unsigned char *data, int size, bool oneShot);
    // Runs the macros with one digital event. Always true.
    bool ProcessDigitalEvent(DigitalEventRecord &record);
    // Tares and zeroes the offset-zero measurements; false without an interface or measurements.
    bool ZeroSensor() override;
    bool UnzeroSensor() override;
    // Change of sign, on the measurements that offer it.
    bool HasChangeSign() const override;
    bool GetChangeSign() const override;
    void SetChangeSign(bool on) override;
    // Validity bits: which measurements the sensor currently reports.
    void InitMeasurementValidity();
    void PollForConnections();
    // Valid while every plug-detecting input holds its probe.
    void UpdateTimerMeasurementValidity();
    // A constant of the sensor changed: range digits follow, SensorConstantChanged is raised.
    void NotifyConstantMeasurementChanged(OrvekMeasurement *measurement);
    // A triggered burst has delivered its post-trigger samples.
    virtual bool IsBurstComplete() const { return mBurstComplete; }
    void SetBurstComplete(bool complete) { mBurstComplete = complete; }
    // The device's sample index of the first sample a hardware trigger's buffer delivers; -1 until
    // a trigger fires in the run.
    int GetTriggerStartIndex() const { return mTriggerStartIndex; }
    void SetTriggerStartIndex(int index) { mTriggerStartIndex = index; }
    virtual void SetFirstSampleTimeOffset(double seconds) { mFirstSampleTimeOffset = seconds; }
    double GetFirstSampleTimeOffset() const { return mFirstSampleTimeOffset; }
    int GetRawSampleSize() const { return mRawSampleSize; }
    // A device whose samples are frames of its own sets their size.
    void SetRawSampleSize(int bytes) { mRawSampleSize = bytes; }
    int GetSampleNumber() const override { return mSampleNumber; }
    // Interfaces set it before sampling: only every n-th sample is computed; 0 computes all.
    int GetDecimationFactor() const { return mDecimationFactor; }
    void SetDecimationFactor(int factor) { mDecimationFactor = factor; }
    int GetValidityBitsSize() const { return mValidityBitsSize; }
    bool SupportsSampleRateCommand() const { return mSupportsSampleRateCommand; }
    bool SupportsTrigger() const { return mSupportsTrigger; }
    bool SupportsTareCommand() const { return mSupportsTareCommand; }
    bool IsFirstSampleAtT1() const { return mFirstSampleAtT1; }
    bool SupportsRange() const { return mSupportsRange; }
    bool IsDigitalCounter() const { return mDigitalCounter; }
    bool IsPhotogateTimer() const override { return mPhotogateTimer; }
    bool GetSendResetCommand() const { return mSendResetCommand; }
    bool GetZeroOnRead() const { return mZeroOnRead; }
    bool HasOffsetZeroMeasurement() const { return mHasOffsetZeroMeasurement; }
    // The datasheet's number of inputs: the channels the sensor spans.
    int GetNumInputs() const override { return mNumInputs; }

    // After the sensor is placed on its channels (and when a document is opened): gains, rotary
    // resolution and linear scales of the models that have them.
    void SetSpecialSettings();
    // The gains the interface offers for the sensor, by its interface, port and model.
    void SetGainSettingsForSensor();
    QList<int> GetGainList() const { return mGainList; }
    bool SupportsGain() const override { return mSupportsGain; }
    int GetGainIndex() const override { return mGainIndex; }
    void SetGainIndex(int index) override { mGainIndex = index; }
    int GetSecondGainIndex() const override { return mSecondGainIndex; }
    void SetSecondGainIndex(int index) override { mSecondGainIndex = index; }
    int GetMaxGain() const override { return mMaxGain; }
    int GetGainInputCount() const override { return mGainInputCount; }
    bool SupportsZeroOnStart() const override { return mSupportsZeroOnStart; }
    bool GetZeroOnStart() const override { return mZeroOnStart; }
    void SetZeroOnStart(bool zero) override { mZeroOnStart = zero; }
    bool IsCalibratable() const override { return mCalibratable; }
    bool SupportsPolynomialCalibration() const override { return mPolynomialCalibration; }

    // Present on its channels with its interface connected.
    bool IsSensorConnected() const override;
    // A smart sensor present on a smart-sensor interface: the device itself reports it.
    bool IsQuadrelSensorPhysicallyConnected() const;
    bool IsSensorMarkedAsDisconnected() const override { return mMarkedDisconnected; }
    void SetSensorMarkedAsDisconnected(bool marked) { mMarkedDisconnected = marked; }
    bool IsSensorEnabled() const override { return mEnabled; }
    void SetSensorEnabled(bool enabled) { mEnabled = enabled; }
    bool IsSensorTurnedOn() const override { return mTurnedOn; }
    // Raises SensorTurnedOn or SensorTurnedOff on a real change.
    virtual void SetSensorTurnedOn(bool on);
    bool IsSensorActive() const override { return mEnabled && mTurnedOn; }
    bool IsSensorOn() const override { return IsSensorActive(); }
    void SetRemovalLocked(bool locked) { mRemovalLocked = locked; }
    // False when locked; otherwise the answer of CanRemoveSensor's subscribers (none: false).
    bool CanRemoveSensor();

    bool IsDigitalAdapter() const override;
    bool IsAnalogAdapter() const override;
    bool IsUnconfiguredAdapter() const;
    bool IsKQAnalogSensor() const override;
    bool IsQuadrelSensor() const override;
    bool IsOnboardSensor() const override;
    bool CanChangeSampleRate() const override;
    bool Is930ExpansionPortSensor() const override;
    bool Is930ExpansionPortDigitalSensor() const;

    virtual OrvekInterface *GetOrvekInterface() const { return mInterface; }
    Quorv::IInterface *GetInterface() const override;
    // Attaching to an interface of group 25 gives the measurements the interface's colour.
    virtual void SetInterface(OrvekInterface *interface);
    Quorv::InterfaceChannelCollection GetInputChannels() const override { return mInputChannels; }
    void AddInputChannel(Quorv::IInterfaceChannel *channel) { mInputChannels.append(channel); }
    // Removes the channel's first occurrence.
    virtual void RemoveInputChannel(Quorv::IInterfaceChannel *channel);
    // Moves the sensor from the channels of from to those of to, position by position.
    bool ReassignInputChannels(const Quorv::InterfaceChannelCollection &from,
                               const Quorv::InterfaceChannelCollection &to);
    // The text that tells like sensors apart: the channel (of the measurement's ordinal) or all of
    // them joined, or the position among the unconnected sensors.
    QString GetUniqueChannelIDString(const OrvekMeasurement *measurement) const;
    QString GetUniqueChannelIDString() const override { return GetUniqueChannelIDString(nullptr); }
    // The sensors that must sample at this one's period: the interface's answer, none without one.
    Quorv::SensorCollection GetSensorsWithAssociatedSampleRates() const override;
    bool IsUniqueChannelIDStringATitle(const OrvekMeasurement *measurement) const;
    int GetSensorDisplayOrder() const override;

    // The measurements by selection, in measurement order.
    Quorv::MeasurementCollection MeasurementsInfo() const override; // not internal, not constants
    Quorv::MeasurementCollection GetConstants() const override; // constants not hidden
    Quorv::MeasurementCollection Measurements() const override;     // not internal
    Quorv::MeasurementCollection ISEMeasurements() const;
    Quorv::MeasurementCollection DefaultMeasurements() const;
    Quorv::MeasurementCollection PreferredMeasurements() const;
    Quorv::MeasurementCollection Constants() const { return GetConstants(); }
    // The measurements that are not internal.
    virtual void GetMeasurements(OrvekMeasurementVector &measurements) const;
    OrvekMeasurementVector GetAllMeasurements() const { return mMeasurements; }
    OrvekMeasurement *FindMeasurement(int id) const;
    OrvekMeasurement *FindMeasurementByConstType(int type) const; // null for 0
    OrvekMeasurement *FindRangeMeasurement() const;
    // The position of the measurement among the raw-data measurements; -1 when it is none of them.
    int GetRawMeasurementIndex(const OrvekMeasurement *measurement) const;
    bool IdentifyDefaultMeasurement(bool noDefault);
    bool IdentifyPreferredMeasurement();
    bool ConfigureSensorMeasurmentEnabled(int measurementID, bool enabled, bool visible, bool restore,
                                          bool removeFlag);

    // SensorAdded, BeginAddingMeasurements, MeasurementAdded per shown measurement,
    // EndAddingMeasurements.
    void SendSensorAndMeasurementAddedEvents();
    // Announces each measurement's removal, then keeps them for restoring (keep) or deletes them.
    virtual void RemoveAllMeasurements(bool keep);
    void RestoreAllMeasurements();
    // Custom timers, the measurements of the custom-timer sensor. A new one gets the next free
    // ID from the number of measurements + 1 and, with an empty name, "Custom Timer #<ID>";
    // announced when asked.
    OrvekMeasurement *CreateCustomTimerMeasurement(const QString &name, bool announce);
    // Kept for undo (marked internal) or deleted; false for a measurement not of this sensor.
    bool RemoveCustomTimerMeasurement(OrvekMeasurement *measurement, bool keepForUndo);
    bool RestoreCustomTimerMeasurement(OrvekMeasurement *measurement);
    // Ends a run: the macros release what they still hold.
    virtual void FinalizeMeasurements();

    // The sensor's settings in its document element ("ID", period, name, EUID, gain, resolution,
    // rotation distance, timing configuration, zero on start, turned on). Open follows a build
    // from the datasheet, whose settings are the defaults. Both always true.
    bool Save(QDomElement &element) const;
    bool Open(QDomElement &element);
    // Only the identity: ID, EUID and name.
    bool OpenBasicAttributes(QDomElement &element);
    // Rotary sensors. The resolution (counts per rotation, positive) and the distance of a full
    // rotation set the constants of the angle and position macros; other models keep theirs.
    bool SupportsResolution() const override { return mSupportsResolution; }
    int GetResolution() const override { return mResolution; }
    void SetResolution(int resolution) override;
    double GetRotationDistance() const override { return mRotationDistance; }
    void SetRotationDistance(double distance) override;
    // The default distance, and the linear accessories of the models that take them.
    void SetLinearScaleSettings();
    int GetCurrentLinearScaleType() const override;
    bool SupportsLinearScale() const override { return mSupportsLinearScale; }
    // After the interface set the device's gains: each gain-switched input's calibrated voltage
    // reads the raw measurement of the chosen gain. Always true.
    bool SetAnalogSensorGain();
    // Dissolved-oxygen sensors: the sensing cap's 21-byte record (or its 42 hexadecimal digits,
    // a 43rd character allowed) checked and written into the sensor with its serial text.
    bool SetODOCapCoefficients(const QByteArray &data, Quorv::ODOCapCoeffErrorCode::Enum &error);
    // One request to the sensor's processor on its first input port: a write command without a
    // response length, else a read whose answer (at most length bytes) is copied into data.
    // Requests and answers hold at most 32 bytes.
    bool ExecuteODOCmd(int command, void *data, int length, int *responseLength);
    // The sample periods the sensor offers beside its rates: none.
    QList<double> GetExtraList() const override { return {}; }

    OrvekMacroManager &GetMacroManager() { return mMacroManager; }
    // Chooses the input of every select macro; true when there was one.
    bool SetSelectMacroInput(int index);
    int GetNumFactoryCalibrations() const;
    // Four values per factory-calibrated macro, in measurement order; true when exactly count were
    // filled. A negative count or too few values apply nothing.
    bool ApplyFactoryCalibrations(int count, const QVector<double> &values);

private:
    bool IsInGroup(int group) const;
    bool IsUnconnected(int *position) const;

    int mSensorID = 0;
    ExperimentUID mEUID;
    QString mName;
    QString mModel;
    QString mIconFileName;
    int mClass = 0;
    bool mQuadrelGroup = false;
    double mCurrentSamplePeriod = 0.5;
    double mDefaultSamplePeriod = 0.0;
    double mRequestedSamplePeriod = 0.5;
    double mSlowestSamplePeriod = 0.0;
    double mFastestSamplePeriod = 0.5;
    double mFastestBurstSamplePeriod = 0.5;
    double mFirstSampleTimeOffset = 0.0;
    int mRawSampleSize = 0;
    int mSampleNumber = 0;
    int mDecimationFactor = 0;
    int mDecimationCounter = 0;
    int mTriggerStartIndex = -1;
    quint8 mValidityBitsSize = 0;
    int mLastValidityBits = 0;
    int mNumInputs = 1;
    OrvekInterface *mInterface = nullptr; // not owned
    OrvekMeasurementVector mMeasurements; // owned
    OrvekMacroManager mMacroManager;
    Quorv::InterfaceChannelCollection mInputChannels; // not owned
    bool mDigitalCounter = false;
    bool mPhotogateTimer = false;
    bool mSupportsSampleRateCommand = false;
    bool mSupportsTrigger = false;
    bool mBurstComplete = false;
    bool mCalibratable = false;
    bool mPolynomialCalibration = false;
    bool mSupportsTareCommand = false;
    bool mFirstSampleAtT1 = false;
    bool mSupportsRange = false;
    bool mSupportsGain = false;
    int mGainIndex = 0;
    int mSecondGainIndex = 0;
    int mGainInputCount = 0;
    int mMaxGain = 0;
    bool mSupportsZeroOnStart = false;
    bool mZeroOnStart = true;
    ZData::UKTimingConfigurationType::Enum mTimingConfigurationType = ZData::UKTimingConfigurationType::None;
    ZData::UKTimingConfigurationEnableMeasurementMask::Enum mTimingMeasurementMask{};
    QList<int> mGainList;
    bool mSupportsResolution = false;
    int mResolution = 0;
    double mRotationDistance = 0.0;
    bool mSupportsLinearScale = false;
    QVector<QPair<int, double>> mLinearScales; // (type, distance of a full rotation)
    bool mZeroOnRead = false;
    bool mHasOffsetZeroMeasurement = false;
    bool mSendResetCommand = false;
    bool mRemovalLocked = false;
    bool mMarkedDisconnected = false;
    bool mEnabled = true;
    bool mTurnedOn = true;
};

using OrvekSensorVector = QVector<OrvekSensor *>;
