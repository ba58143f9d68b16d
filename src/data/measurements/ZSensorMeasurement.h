#pragma once

#include "data/measurements/ISensorMeasurement.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataMeasurementInterface.h"

namespace Quorv {
class MeasurementNumFmtDigitsCountChangedEventArgs;
class MeasurementPreferredColorChangedEventArgs;
} // namespace Quorv

// The repository's data source for one hardware measurement: when a run starts it creates the run's
// data set and connects it to the measurement's data stream, so that device points land in the run
// without passing through here. It takes names, units, range, accuracy, number format and colour
// from the hardware measurement, keeps the channel qualifier that tells equal measurements of
// different sensors apart, and saves what the user changed. A virtual sensor measurement reads the
// hardware measurement of another one (its real sensor measurement) under names of its own.
//
// Owned by the repository; every operation runs on the GUI thread. The hardware measurement is not
// owned: it is bound from ConnectToMeasurement until DisconnectFromMeasurement.
class ZSensorMeasurement : public ZDataMeasurementInterface<ZDataMeasurement, ZData::ISensorMeasurement> {
public:
    static constexpr int sTimerSensorID = 21000;
    static constexpr int sUserDefinedSensorID = 20165;
    static constexpr int sUserDefinedMeasurementID = 5;

    // For a document's sensor measurement, which Open fills.
    ZSensorMeasurement();
    // id: the hardware measurement's experiment-unique ID.
    explicit ZSensorMeasurement(const ExperimentUID &id);
    // A virtual sensor measurement over the hardware measurement of realId's sensor measurement.
    ZSensorMeasurement(const ExperimentUID &id, const ExperimentUID &realId);
    ~ZSensorMeasurement() override;

    // ---- binding ----

    // False, changing nothing, for null or while bound.
    bool ConnectToMeasurement(Quorv::IMeasurement *measurement);
    // Names, units and sets stay.
    void DisconnectFromMeasurement();
    // Raises exactly one of the two connection events.
    void CheckConnection();
    bool IsUserDefinedCustomMeasurement() const;
    ExperimentUID GetRealSensorMeasurementID() const override { return mRealID; }
    bool IsVirtual() const { return !mRealID.IsNull(); }

    // ---- ZData::ISensorMeasurement ----

    Quorv::ISensor *GetSensor() const override;
    Quorv::IMeasurement *GetMeasurement() const override { return mMeasurement; }
    bool CanCollectData() const override;
    bool IsISEMeasurement() const override;

    // ---- the data source's answers ----

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::SensorMeasurement; }
    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    ZData::BufferStorageType::Enum GetBufferStorageType() override { return ZData::BufferStorageType::Numbers; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsCalculationDerived() const override { return false; }
    bool HasDataSets() const override { return true; }
    bool HasStoredData() const override { return true; }
    bool IsTimerBased(bool &isTimerSensor) const override;
    bool CanSetCustomUnit() const override { return IsUserDefinedCustomMeasurement(); }
    bool CanSetGenericType() const override { return IsUserDefinedCustomMeasurement(); }
    bool CanSetBaseUnit() const override { return IsUserDefinedCustomMeasurement(); }
    void SetCustomGenericMeasurementTypeString(const QString &text) override;
    void SetCustomUnit(const QString &unit, bool flag) override;
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                   bool alsoDefault, bool flag) override;
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString &unit,
                                     bool flag) override;
    void SetNumberFormatter(ZNumberFormatter &formatter) override;
    void ResetDefaults() override;

    QString GetQualifiedName(ZData::NamingConventionID::Enum convention,
                             ZData::NamingQualifierMask::Enum mask) const override;
    QString GetQualifiedLongName() const override;
    QString GetQualifiedShortName() const override;
    QString GetQualifiedSymbolName() const override;
    QString GetDataSourceNameQualifier() const override { return mQualifier; }
    void SetDataSourceNameQualifier(const QString &qualifier) override;
    bool GetShowDataSourceNameQualifier() const override { return mShowQualifier; }
    void SetShowDataSourceNameQualifier(bool show) override;
    bool GetShowSymbolQualifierName() const override { return mShowSymbolQualifier; }
    void SetShowSymbolQualifierName(bool show) override;
    bool MatchesLongName(const QString &name) const override;
    bool MatchesShortName(const QString &name) const override;
    bool MatchesSymbolName(const QString &name) const override;

    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override;
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(ExperimentUID &) const override;
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID &runId,
                                                                           ExperimentUID &) const override;
    bool HasRegularInterval() const override;
    double GetRegularInterval() const override;
    bool IsStartValueOnInterval(const ExperimentUID &) const override;
    double GetIndependentVariableDefaultAccuracy() override;
    bool CanUseIntervalStorage() override;
    double GetSampleRate(const ExperimentUID &runId) const override;
    // Untouched while unbound; otherwise the datasheet range.
    void GetDefaultDataRange(ZDataValue &min, ZDataValue &max) const override;
    double GetResolution() const override;
    bool GetCollectionOption() override;
    void SetCollectionOption(bool option) override;

    // ---- collection ----

    void StartCollectingData(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group, unsigned number,
                             ZData::RecordingMode::Enum mode, double countdown, bool useCountdown, double stopTime,
                             bool live) override;
    void ResumeCollectingData(const ExperimentUID &runId, ZData::RecordingMode::Enum mode) override;
    void StartKeepingData(double start, double leadTime, ZData::RecordingMode::Enum mode, double stopTime) override;
    // 10 outside manual recording, 1 without a collecting set, else the set's answer.
    ZData::DataError::Enum KeepCurrentDataValue(unsigned index, ZDataValue &value) override;
    void StopCollectingData(double stopTime) override;
    void StartCollectingRemoteData(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group,
                                   unsigned number, ZData::RecordingMode::Enum mode) override;
    void StopCollectinRemoteData() override;

    ZDataSet *_CreateDataSet(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group,
                             unsigned number);
    void CreateDataStorage(ZData::IndependentVariableType::Enum type, std::unique_ptr<IDataStorage> &independent,
                           std::unique_ptr<IDataStorage> &dependent);
    using ZDataMeasurement::CreateDataStorage;

    // ---- XML ----

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    // ---- hardware notices ----

    void OnMeasurementPreferredColorChanged(Quorv::IMeasurement &measurement,
                                            Quorv::MeasurementPreferredColorChangedEventArgs &args);
    void OnMeasurementNumFmtDigitsCountChanged(Quorv::IMeasurement &measurement,
                                               Quorv::MeasurementNumFmtDigitsCountChangedEventArgs &args);

    bool GetUserChangedOutputFormatMode() const { return mUserChangedOutputFormatMode; }
    bool GetUserChangedDigitsCount() const { return mUserChangedDigitsCount; }

private:
    // The qualified name of the sensor's interface; empty without one.
    QString InterfaceQualifier() const;
    bool ChannelIDIsATitle() const;
    ZData::DataParameter::DataGroup::Enum RunGroup(ZData::DataParameter::DataGroup::Enum group) const;
    // The run's new set becomes the current one, with the mode and no stop time expected yet.
    ZDataSet *BeginRun(const ExperimentUID &runId, ZData::DataParameter::DataGroup::Enum group, unsigned number,
                       ZData::RecordingMode::Enum mode);
    void PreviewWhenAsked(ZDataSet &set, ZData::RecordingMode::Enum mode, bool alsoPreStart);
    // The hardware measurement's regular interval when it is a usable step (finite, above 0); else 0.
    double UsableInterval() const;

    Quorv::IMeasurement *mMeasurement = nullptr; // bound, not owned
    ExperimentUID mRealID;
    QString mQualifier;
    bool mShowQualifier = false;
    bool mShowSymbolQualifier = false;
    bool mUserChangedOutputFormatMode = false;
    bool mUserChangedDigitsCount = false;
};
