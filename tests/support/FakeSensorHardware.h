/*
 * Builds a small hardware tree for tests: an interface, a sensor and a measurement that
 * FakeSensorRig links by raw pointers. Code under test can walk from the sensor to its interface
 * and measurements, and from the measurement back to the sensor, but the interface lists no
 * sensors. The measurement also acts as its own data stream and calibration, so one object answers
 * for all three roles. Its three calibration setters append text to mCalibrationCalls and leave
 * the measurement's own fields alone, which lets a test see what was requested apart from what is
 * reported.
 */
#pragma once

#include "hardware/interfaces/IInterface.h"
#include "hardware/sensors/ICalibration.h"
#include "hardware/sensors/IDataStreamProvider.h"
#include "hardware/sensors/IMeasurement.h"
#include "hardware/sensors/ISensor.h"
#include "FakeSensorState.h"

#include <QStringList>

// Test doubles of one interface, sensor and measurement of the hardware layer: every answer is a
// plain member that a test sets. The measurement is its own data stream and records what its
// calibration is told.
class FakeHardwareInterface : public Quorv::IInterface {
public:
    QString GetNameTag() const override { return QString(); }
    QString GetDeviceName() const override { return QString(); }
    ZData::InterfaceType::Enum GetInterfaceType() const override { return mType; }
    ZData::InterfaceSubType::Enum GetInterfaceSubType() const override { return ZData::InterfaceSubType::Enum(0); }
    // Derived from the text itself, so this answer and GetQualifiedName() cannot disagree; setting
    // mQualifiedName is enough.
    bool HasQualifiedName() const override { return !mQualifiedName.isEmpty(); }
    QString GetQualifiedName() const override { return mQualifiedName; }
    // Shares its text with the qualified name, so two interfaces given the same name also report
    // the same unique ID.
    QString GetUniqueIDString() const override { return mQualifiedName; }
    ExperimentUID GetEUID() const override { return ExperimentUID(); }
    // Stays empty even inside FakeSensorRig, as the links there run from sensor to interface. Code
    // that finds sensors through the interface needs an override here.
    Quorv::SensorCollection GetSensors() const override { return {}; }
    Quorv::OutputCollection Outputs() const override { return {}; }
    Quorv::InterfaceChannelCollection Channels() const override { return {}; }
    int GetConnectionType() const override { return 0; }
    // A connection attempt reports failure, yet IsConnectedToHardware() is true from the start and
    // is not changed by this call.
    bool ConnectToHardware(const QString &) override { return false; }
    bool IsConnectedToHardware() const override { return true; }
    bool IsConnectedToChannel(Quorv::IInterfaceChannel *) const override { return false; }
    QString GetConnectionDebugInfo() const override { return QString(); }
    UsbDriver *GetUsbDriver() const override { return nullptr; }
    OrvekBLEDriver *GetBLEDriver() const override { return nullptr; }
    bool IsHandheldLogger() const override { return false; }
    bool IsKT410OrUX930Family() const override { return false; }
    QString GetFirmwareVersion() const override { return QString(); }
    bool StartFirmwareUpgrade() override { return false; }
    bool IsLinkInterface() const override { return false; }
    bool HasSensorDisplayOrder() const override { return false; }
    // The two bool pointers are not written, so a caller must initialise its variables before the
    // call.
    int GetBatteryPercent(bool *, bool *) override { return -1; }
    bool GetIsBatteryLow() const override { return false; }
    QString GetSerialNumber() const override { return QString(); }
    bool StartDataLogging(const QVector<double> &, bool) override { return false; }
    bool ExportLoggedData(bool) override { return false; }
    bool DeleteLoggedData() override { return false; }
    // The one logging answer a test can set; starting, exporting and deleting logged data return
    // false and do not alter it.
    qint64 GetLoggingTimeStamp() const override { return mLoggingTimeStamp; }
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
    // The request is dropped: IsExpansionPortActive() remains false after passing true.
    void SetExpansionPortActive(bool) override {}
    bool HasExpansionPortOutputs() const override { return false; }
    int GetExpansionPortChannelBase() const override { return 0; }
    int GetDeviceStatusValue() const override { return 0; }
    bool IsBluetoothCapable() const override { return false; }
    QString GetSerialPortName() const override { return QString(); }
    void SetTriggerSettings(double, double, ZData::TriggerMode::Enum, double) override {}

    QString mQualifiedName;
    // Starts from a cast zero instead of a named enumerator, so a test that depends on the
    // interface type should set it explicitly.
    ZData::InterfaceType::Enum mType = ZData::InterfaceType::Enum(0);
    qint64 mLoggingTimeStamp = 0;
};

// Adds nothing of its own: the behaviour comes from the template, which is kept separate so that
// fakes of interfaces derived from Quorv::ISensor can reuse it.
class FakeHardwareSensor : public FakeSensorState<Quorv::ISensor> {};

// Returning this for each role converts to the matching base class. The base pointers may hold
// different addresses, and all of them become invalid together when the measurement is destroyed.
class FakeHardwareMeasurement : public Quorv::IMeasurement,
                                public Quorv::IDataStreamProvider,
                                public Quorv::ICalibration {
public:
    QString GetName() const override { return mName; }
    QString GetShortName() const override { return mShortName; }
    QString GetSymbolName() const override { return mSymbol; }
    QString GetDescription() const override { return QString(); }
    // Follows mName, so SetName() changes both the name and the custom name; the short name and
    // the symbol keep their values.
    QString GetCustomName() const override { return mName; }
    int GetID() const override { return mID; }
    ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const override { return mGenericType; }
    QString GetMeasurementTypeName() const override { return QString(); }
    ExperimentUID GetEUID() const override { return mEUID; }
    Quorv::IDataStreamProvider *GetDataStreamProvider() override { return this; }
    void SetName(const QString &name) override { mName = name; }
    Quorv::ISensor *GetSensor() const override { return mSensor; }
    // The base and default units are separate members that start out equal. To exercise a unit
    // conversion, a test has to set them apart.
    ZData::UnitType::Enum GetUnitType() const override { return mBaseUnit; }
    ZData::UnitType::Enum GetIndependentUnitType() const override { return ZData::UnitType::Seconds; }
    ZData::UnitType::Enum GetDefaultUnitType() const override { return mDefaultUnit; }
    // Returns without touching the list, so entries already in the caller's vector stay there.
    bool GetSelectableUnitTypes(QVector<ZData::UnitType::Enum> &) const override { return false; }
    bool IsVisible() const override { return mVisible; }
    bool IsValid() const override { return true; }
    double GetMinimum() const override { return mMinimum; }
    double GetMaximum() const override { return mMaximum; }
    double GetTypicalMinimum() const override { return mTypicalMinimum; }
    double GetTypicalMaximum() const override { return mTypicalMaximum; }
    double GetResolution() const override { return mResolution; }
    double GetDisplayDigitsCount() const override { return mDigits; }
    double GetAccuracy() const override { return mAccuracy; }
    int GetNumericOutputFormatMode() const override { return mOutputFormatMode; }
    int GetConstantType() const override { return 0; }
    void SetDisabled(bool) override {}
    bool IsEnabled() const override { return true; }
    bool IsInternal() const override { return false; }
    bool IsISE() const override { return mISE; }
    bool IsDefaultMeasurement() const override { return false; }
    bool IsPreferredMeasurement() const override { return false; }
    // Independent of mColor: a test that wants a colour to count as preferred must set both the
    // flag and the colour.
    bool HasColorPreference() const override { return mUsesColor; }
    ZColor GetPreferredColor() const override { return mColor; }
    int GetQuadrelMeasType() const override { return -1; }
    QString GetUniqueChannelIDString() const override { return mChannelID; }
    bool IsUniqueChannelIDStringATitle() const override { return mChannelIDIsTitle; }
    bool IsActive() const override { return mActive; }
    // Not linked to mActive or mSuppressed. Suppressing data leaves this answer true, so a test
    // must set each state it needs.
    bool IsDataDeliveryEnabled() const override { return mDelivery; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override { return mIndependentType; }
    bool HasRegularTimeInterval() const override { return mRegular; }
    // Returned whether or not mRegular is set; with mRegular false it still gives 0.1, so callers
    // must ask HasRegularTimeInterval() first.
    double GetRegularTimeInterval() const override { return mInterval; }
    bool IsFirstValueOnInterval() const override { return mFirstOnInterval; }
    double GetIndependentVariableDefaultAccuracy() const override { return mIndependentAccuracy; }
    Quorv::ICalibration *GetCalibration() override { return this; }
    // Compiles because ICalibrationInfo is reachable as a base of this class, so the information
    // and the full calibration are the same object.
    Quorv::ICalibrationInfo *GetCalibrationInfo() override { return this; }
    // The value is discarded, so GetConstantValue() returns 0.0 after any call here.
    void SetConstantValue(double) override {}
    double GetConstantValue() const override { return 0.0; }
    void RestoreConstantValue() override {}
    bool GetConstantValues(QStringList &, QVector<double> &, bool &) const override { return false; }
    bool IsConstantEditable() const override { return false; }
    bool SetSmoothing(int) override { return false; }
    double ReadOneValue() override { return 0.0; }
    Quorv::IMeasurement *GetInputMeasurement() const override { return nullptr; }
    void SetDataSuppressed(bool suppressed) override { mSuppressed = suppressed; }
    bool IsDataSuppressed() const override { return mSuppressed; }
    bool mSuppressed = false;

    // The calibration slots the repository does not use: no calibration.
    int GetSupportedCalibrationFlags() override { return 0; }
    int GetPreferredCalibrationType() override { return 0; }
    // As with the other calibration queries that return false, the output arguments are left
    // unwritten; a caller may use them only after a true result.
    bool GetCalibrationPoint1(double &, double &) override { return false; }
    bool GetCalibrationPoint2(double &, double &) override { return false; }
    bool GetStandardCalibrationPoints(double &, double &, double &, double &) override { return false; }
    bool CanStoreCalibration() override { return false; }
    double ReadMeasurementValue() override { return 0.0; }
    Quorv::IMeasurement *GetMeasurement() override { return this; }
    QString GetMeasurementUnitName(bool) const override { return QString(); }
    int GetCurrentInstrumentCalibration() override { return 0; }
    bool CalibrationCoefficientsDisabled() override { return false; }
    // Reports zero entries and leaves the list as it was passed in, without clearing it.
    int EnumerateInstrumentCalibrations(QList<int> &) override { return 0; }
    int EnumerateExperimentCalibrations(QList<int> &) override { return 0; }
    bool GetCalibrationName(int, QString &) override { return false; }
    bool GetCalibrationCoefficients(int, QList<double> &) override { return false; }
    bool GetCalibrationUnits(int, ZData::UnitType::Enum &, ZData::UnitType::Enum &) override { return false; }
    bool GetCalibrationCreationTime(int, QDateTime &) override { return false; }
    bool SetCalibrationPoint1(double, double) override { return false; }
    bool SetCalibrationPoint2(double, double) override { return false; }
    bool RestoreFactoryDefault() override { return false; }
    bool StoreCalibration() override { return false; }
    bool DeleteCalibration() override { return false; }
    bool DisableCalibrationCoefficients() override { return false; }
    bool RestoreCalibrationCoefficients() override { return false; }
    int AddExperimentCalibration(const QString &, const QList<double> &, ZData::UnitType::Enum,
                                 ZData::UnitType::Enum, const QDateTime &, bool, int) override {
        // Nothing is stored or logged, and the enumerations still report zero calibrations
        // afterwards.
        return 0;
    }
    bool ChooseInstrumentCalibration(int) override { return false; }
    bool RenameInstrumentCalibration(int, const QString &) override { return false; }
    bool DeleteInstrumentCalibration(int) override { return false; }
    bool StoreInstrumentCalibration(int, int) override { return false; }

    void SetGenericMeasurementType(ZData::GenericMeasurementType::Enum type, const QString &name) override {
        // mGenericType and mName keep their values, so the getters still report the original
        // measurement. Type 5 with name "Voltage" is logged as "type 5 'Voltage'"; the quotes make
        // an empty name visible.
        mCalibrationCalls << QStringLiteral("type %1 '%2'").arg(int(type)).arg(name);
    }
    void SetCalibrationUnitType(ZData::UnitType::Enum unit) override {
        // The unit is logged in decimal: a unit of 0x300 appears as "unit 768". GetUnitType() does
        // not follow this call.
        mCalibrationCalls << QStringLiteral("unit %1").arg(int(unit));
    }
    void SetCustomCalibrationUnit(const QString &unit) override {
        // Goes to the same list as the other two setters, so a test can check the order of the
        // type, unit and custom unit calls.
        mCalibrationCalls << QStringLiteral("custom unit '%1'").arg(unit);
    }

    QString mName = QStringLiteral("Temperature");
    QString mShortName = QStringLiteral("Temp");
    QString mSymbol = QStringLiteral("T");
    int mID = 1;
    // Set by number, and a test that compares it should cast back to int or to the same enum.
    ZData::GenericMeasurementType::Enum mGenericType = ZData::GenericMeasurementType::Enum(7);
    // Fixed, as is mID, so two measurements in one test are indistinguishable by ID until the test
    // changes them.
    ExperimentUID mEUID{0x3ea5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Not owned. Null for a measurement created alone; FakeSensorRig fills it in.
    Quorv::ISensor *mSensor = nullptr;
    ZData::UnitType::Enum mBaseUnit = ZData::UnitType::Enum(0x300);
    ZData::UnitType::Enum mDefaultUnit = ZData::UnitType::Enum(0x300);
    bool mVisible = true;
    // The typical range of 0 to 100 lies inside the full range of -40 to 135. Nothing enforces
    // that, so change the four limits together.
    double mMinimum = -40.0;
    double mMaximum = 135.0;
    double mTypicalMinimum = 0.0;
    double mTypicalMaximum = 100.0;
    double mResolution = 0.01;
    // Agrees with mResolution: two decimal digits resolve 0.01. Neither value is computed from the
    // other.
    double mDigits = 2.0;
    double mAccuracy = 0.5;
    int mOutputFormatMode = 1;
    bool mISE = false;
    bool mUsesColor = false;
    ZColor mColor{0};
    QString mChannelID = QStringLiteral("CH 1");
    bool mChannelIDIsTitle = false;
    bool mActive = true;
    bool mDelivery = true;
    ZData::IndependentVariableType::Enum mIndependentType = ZData::IndependentVariableType::Time;
    bool mRegular = true;
    // Equal to the sensor's starting sample period of 0.1 but not tied to it: SetSamplePeriod(0.5)
    // on the sensor leaves this at 0.1, so a test that changes the rate must update both.
    double mInterval = 0.1;
    bool mFirstOnInterval = true;
    double mIndependentAccuracy = 0.001;
    // Holds lines from the three setters above and from nothing else here; it is not cleared
    // between calls.
    QStringList mCalibrationCalls;
};

// A sensor with one measurement on an interface, wired together.
struct FakeSensorRig {
    // Runs after all three members are constructed, so their order in the struct does not matter
    // for the links. The pointers refer to this rig's own members; a member-wise copy would still
    // point into the rig it was copied from, so pass rigs by reference.
    FakeSensorRig() {
        mSensor.mInterface = &mInterface;
        // Replaces the collection with a single entry, which both Measurements() and
        // MeasurementsInfo() then return.
        mSensor.mMeasurements = {&mMeasurement};
        mMeasurement.mSensor = &mSensor;
    }
    FakeHardwareInterface mInterface;
    FakeHardwareSensor mSensor;
    FakeHardwareMeasurement mMeasurement;
};
