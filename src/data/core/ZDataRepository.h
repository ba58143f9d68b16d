#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/timers/ZTimer.h"
#include "data/core/IRepository.h"
#include "data/core/IRepositoryNotices.h"
#include "data/core/IRepositoryRunControl.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/IIndependentMeasurement.h"
#include "data/measurements/ZDataTimer.h" // complete for the covariant GetDataTimer
#include "hardware/core/QuorvTypes.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

class IDataStorage;
namespace Quorv {
class IMeasurement;
class IQuorv;
class InterfaceSubtypeChangedEventArgs;
class MeasurementAddedEventArgs;
class MeasurementEventArgs;
class MeasurementQueryEventArgs;
class MeasurementRemovedEventArgs;
class SensorEventArgs;
class SensorQueryEventArgs;
class VideoMeasurementEventArgs;
class VideoMeasurementRemovedEventArgs;
class VideoSensorConnectionEventArgs;
class VideoSensorEventArgs;
class VideoSensorQueryEventArgs;
class VideoSensorRemovedEventArgs;
} // namespace Quorv
namespace ZCalculationSupport { class ICalculationServices; }
namespace Quorv { class IVideoSensor; }
namespace ZData {
class IAnalysisObjectInfo;
class ZDataReplayTimeUpdatedEventArgs;
class ICalculationMeasurement;
class IClockTimerMeasurement;
class IConfigurableMeasurement;
class IDataControl;
class IImmediateCalculation;
class IModelRangeMeasurement;
class ISensorMeasurement;
class IUserEnteredDataMeasurement;
class IVideoDataSource;
class IVideoAnalysisMeasurement;
namespace MeasurementSnapshotType {
enum Enum : int;
} // namespace MeasurementSnapshotType
} // namespace ZData
class QDateTime;
class QObject;
class QThread;
class IBundleDetail;
class SurrogateTimeSync;
class ZDataBundle;
class ZDataMeasurement;
class ZDataSource;
class ZDataTimer;
class ZExperimentalConstant;
class ZIndexMeasurement;
class ZSingleValueDataSource;
class ZTimeMeasurement;
class ZTimerElapsedEventArgs;
class ZVideoDataSource;
class ZWavelengthMeasurement;

// The one data store of the program: it owns every data source (measurements, the index, time and
// wavelength measurements, the data timer, user data, constants, calculations, videos), hands out
// bundles and announces every change of its contents through its nine events. A process-wide
// singleton made by ZData::StartRepository and deleted by ZData::StopRepository.
//
// Everything runs on the thread that started it (the GUI thread), without locks; its two timers
// belong to that thread. Only NotifyDataStorageOverflow may be called from another thread: it hands
// the report over to the repository's thread.
class ZDataRepository : public ZData::IRepository,
                        public ZData::IRepositoryRunControl,
                        public ZData::IRepositoryNotices,
                        public ZEventHandlerHost {
public:
    ZDataRepository();
    ~ZDataRepository() override;
    ZDataRepository(const ZDataRepository &) = delete;
    ZDataRepository &operator=(const ZDataRepository &) = delete;

    // The singleton; null before start-up and after shutdown. Safe to read from any thread.
    static ZDataRepository *Instance();
    // Creates and starts the singleton with the services it needs; nothing while it runs.
    static void Initialize();
    // Deletes the singleton (which shuts it down), then stops the run parameter manager.
    static void Destroy();

    void Startup();
    void Shutdown();
    // Stops whatever collection runs: a run, a remote run or logged data.
    void StopDataCollection();
    bool IsStarted() const { return mStarted; }

    // ---- ZData::IRepository ----
    QString GetIndexName() const override { return mIndexName; }
    QString GetFrequencyName() const override { return mFrequencyName; }
    QString GetClockName() const override { return mClockName; }
    QString GetUserEnteredDataName() const override { return mUserEnteredDataName; }
    QString GetCalculationsName() const override { return mCalculationsName; }
    QString GetExperimentConstantsName() const override { return mExperimentConstantsName; }
    QString GetVideoName() const override { return mVideoName; }
    QString GetReservedName() const override { return mReservedName; }
    QString GetPreviewDataSetName() const override { return mPreviewDataSetName; }
    QString GetCalibrationRunName() const override { return mCalibrationRunName; }
    QString GetVideoAnalysisName() const override { return mVideoAnalysisName; }
    QString GetBinsNameFormat() const override { return mBinsNameFormat; }
    QString GetCountsNameFormat() const override { return mCountsNameFormat; }
    QString GetFFTNameFormat() const override { return mFFTNameFormat; }
    QString GetFrequencyNameFormat() const override { return mFrequencyNameFormat; }
    QString GetUserClockTimeNameFormat() const override { return mUserClockTimeNameFormat; }
    QString GetPredictionSetNameFormat() const override { return mPredictionSetNameFormat; }

    void SetAutoDataSetName(const QString &name) override;
    void SetDefaultRunFormatString(const QString &format) override;
    void SetTimeDefaultLongName(const QString &name) override;
    void SetTimeDefaultShortName(const QString &name) override;
    void SetTimeDefaultMeasurementName(const QString &name) override;
    void SetTimeDefaultGenericName(const QString &name) override;
    void SetTimeDefaultSymbolName(const QString &name) override;
    void SetFrequencyDefaultName(const QString &name) override;
    void SetCalculationModelDataSetDefaultName(const QString &name) override;
    void SetCalculationSetDataSetDefaultName(const QString &name) override;
    void SetCalculationRangeDataSetDefaultName(const QString &name) override;
    void SetUnitFormatForDefaultUnits(ZData::UnitFormat::Enum format) override { mUnitFormatForDefaultUnits = format; }
    ZData::UnitFormat::Enum GetUnitFormatForDefaultUnits() const override { return mUnitFormatForDefaultUnits; }

    void Reset() override;

    // The repository's part of the experiment document: the selections, the three own time
    // sources, every live saved source and the run parameters.
    void Save(QDomElement &element) override;
    // Adds what the element holds; skips with a warning what it cannot read.
    void Open(QDomElement &element) override;
    // Whether Open could take the element whole, changing nothing: every id and number parses,
    // no source id repeats or names a source of another type, and the run parameter table would
    // keep every row and value. False with the reason otherwise, so that a document can be refused
    // before anything of the open experiment is reset.
    bool CheckDocument(const QDomElement &element, QString *problem) const;
    // A data entry the element names that would open without the values it counts: gone from the
    // document's copy, holding fewer records, no plain file of the data folder, or named by two
    // storages (each would write over the other's values).
    struct DataEntryProblem {
        enum Kind { None, Missing, Short, Unreadable, NamedTwice };
        Kind kind = None;
        QString entry;        // as the document names it, "data/<name>"
        QString measurement;  // the name of the measurement whose values it holds
        QString other;        // NamedTwice: the measurement of the other storage naming it
        unsigned named = 0;   // the values the document counts in it
        unsigned held = 0;    // Short: the values it holds
    };
    // The first such entry of the element, whose document's entries lie in `folder`; Kind None
    // when every entry holds what the element counts.
    DataEntryProblem CheckDataEntries(const QDomElement &element, const QString &folder) const;

    ZData::IDataMeasurement *GetDataMeasurement(const ExperimentUID &id) override;
    ZDataToken GetDataToken(const ExperimentUID &sourceID, const ExperimentUID &dataSetID) const override;
    ZDataToken GetDataToken(const ExperimentUID &sourceID, const ExperimentUID &dataSetID,
                            ZData::UnitType::Enum unit) const override;
    ZDataToken GetDataToken(const ExperimentUID &sourceID, const QString &dataSetName,
                            ZData::UnitType::Enum unit) const override;
    ZData::IDataRead *GetDataFromToken(const ZDataToken &token) const override;
    // Gives the token that unit, unchecked.
    void SetTokenUnit(ZDataToken &token, ZData::UnitType::Enum unit) const;
    bool GetDataSetName(QString &name, const ZDataToken &token) const override;
    ExperimentUID GetDataSetIDFromDataGroupID(const ExperimentUID &sourceID, ZData::DataParameter::DataGroup::Enum group,
                                              unsigned number) const override;
    void GetDataGroupAndNumber(const ZDataToken &token, ZData::DataParameter::DataGroup::Enum &group,
                               unsigned &number) const override;
    void GetDataGroupAndNumber(const ExperimentUID &sourceID, const ExperimentUID &dataSetID,
                               ZData::DataParameter::DataGroup::Enum &group, unsigned &number) const override;
    bool DoesAnySensorMeasurementHaveRun(const ExperimentUID &dataSetID) const override;
    bool HasGPSData() const override;
    ZData::IMultiMeasurementDataTransport *GetDataTransportForSensorMeasurements(unsigned runNumber, bool noLimit,
                                                                                 int previewCount) override;
    ZData::IMultiMeasurementDataTransport *
    GetDataTransportForSensorMeasurementsAtIndex(unsigned runNumber, bool noLimit,
                                                 const QMap<ExperimentUID, unsigned> &startIndexes) override;
    ZData::IMultiMeasurementDataTransport *ConstructDataTransportObject() override;
    int SynchronizeSensorMeasurementsViaDataTransport(unsigned runNumber,
                                                      ZData::IMultiMeasurementDataTransport *transport) override;
    int GetNumDataSources(ZData::DataSourceType::Enum type) const override;
    QString GetNamingConventionName(ZData::IDataSource *source) const override;
    ZData::IDataSource *GetDataSource(const ExperimentUID &id) override;
    ZData::IDataSource *GetDeletedDataSource(const ExperimentUID &id) override;
    ZData::ISingleValueDataSource *GetSingleValueDataSource(const ExperimentUID &id) override;
    void GetDataSummaryList(ZDataSummary &summary, const ZDataSummaryDefinition &definition,
                            DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum dataSetFilter,
                            ZData::GenericMeasurementType::Enum genericType, ZData::UnitType::Enum unit,
                            const ZData::GenericMeasurementTypeList &excludedTypes) override;
    void GetStockMeasurementGroupDefinition(ZDataSummaryDefinition &definition) const override;
    void RegisterSystemConstant(ZData::ConfiguredSystemConstantType::Enum type, const QString &name,
                                const QString &symbol, const ZDataValue &value,
                                ZData::GenericMeasurementType::Enum generic, ZData::UnitType::Enum unit) override;
    void RegisterSystemConstant(ZData::ConfiguredSystemConstantType::Enum type, const QString &name,
                                const QString &symbol, const ZDataValue &value, const QString &customUnit) override;
    ZDataToken AddExperimentalConstant(const QString &name, const ZDataValue &value, bool userDefined) override;
    ZDataToken AddExperimentalConstant(const QString &name, const ZDataValue &value, bool userDefined,
                                       const QString &customUnit) override;
    void AddDataSource(ZData::IDataSource *source) override;
    bool RemoveDataSource(const ExperimentUID &id, bool keepForRecovery) override;
    bool RecoverDataSource(const ExperimentUID &id) override;
    void ReplaceDataSource(const ExperimentUID &oldID, const ExperimentUID &newID, bool flag) override;
    void AddMeasurementReference(const ZDataToken &token) override;
    void RemoveMeasurementReference(const ZDataToken &token) override;
    void SetAutoReferenceSensorMeasurements(bool on) override;
    ZData::IDataSource *FindDataSource(const QString &name, ZData::NamingConventionID::Enum convention) override;
    bool CheckDuplicateMeasurementName(const QString &name, ZData::NamingConventionID::Enum convention) const override;
    bool CheckDuplicateMeasurementNameWithID(const QString &name, ZData::NamingConventionID::Enum convention,
                                             const ExperimentUID &id) const override;

    ZData::IDataBundle *CreateDataBundle1D(ZData::IDataBundleOwner *owner) override;
    ZData::IDataBundle *CreateDataBundle2D(ZData::IDataBundleOwner *owner) override;
    ZData::IDataBundle *CreateDataBundlenD(ZData::IDataBundleOwner *owner) override;
    ZData::IDataBundle *CreateDataBundleFFT(ZData::IDataBundleOwner *owner) override;
    ZData::IDataBundle *CreateDataBundleHistogram(ZData::IDataBundleOwner *owner) override;
    ZData::IDataBundle *CreateDataBundleCurveFit(ZData::IDataBundleOwner *owner) override;
    void ReleaseBundleInterface(ZData::IDataBundle *bundle) override;
    ZDataToken GetTimeDataToken() const override;
    ZDataToken GetDateTimeDataToken() const override;
    ZDataToken GetIndexDataToken() const override;
    ZDataToken GetWavelengthDataToken() const override;
    ZDataToken GetWildCardDataToken() const override;
    bool CompareTokens(const ZDataToken &a, const ZDataToken &b, ZData::MatchCriteria::Enum criteria) const override;
    void RegisterDataReplayTimeSync(ZData::IDataTimeSyncAndControl *participant) override;
    void UnregisterDataReplayTimeSync(ZData::IDataTimeSyncAndControl *participant) override;
    void SynchronizeExperimentClockTime(const ZDataValue &time) override;
    ExperimentUID GetCurrentMonitorSetID() const override;

    ExperimentUID GetCurrentRunID() const override { return mRunGroupID; }
    ExperimentUID GetReplayRunID() const override { return mReplayRunID; }
    ZData::IDataReplayControl *GetDataReplayControl() const override { return mReplayControl; }
    bool IsCollectingData() const override { return mRecordingMode != ZData::RecordingMode::None; }
    ZData::RecordingMode::Enum GetRecordingMode() const override { return mRecordingMode; }
    bool IsReplaySwitching() const override { return mReplaySwitching; }

    // ---- ZData::IRepositoryRunControl ----
    // A replay plays a recorded run on the data timer's replay control (GetDataReplayControl above
    // serves both interfaces); a run number without a run is refused.
    void StartDataReplay(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber) override;
    void StopDataReplay() override;
    void SetManualSamplingTarget(const ZDataAddress &target) override;
    void SetManualSamplingTargets(const QVector<ZDataAddress> &targets) override;
    ZDataAddress GetManualSamplingTarget() const override;
    QVector<ZDataAddress> GetManualSamplingTargets() const override { return mManualSamplingTargets; }
    void SetRunStopTime(double stopTime) override { mRunStopTime = stopTime; }
    double GetRunStopTime() const { return mRunStopTime; }
    void CreateRun(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber, const QString &name) override;
    void StartCollectingRunData(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber, const QString &name,
                                ZData::RecordingMode::Enum mode, double countdownTime, bool useCountdown,
                                double stopTime) override;
    void ResumeCollectingRunData(unsigned runNumber) override;
    void StartKeepingCollectedData(double triggerTime, double preTriggerLength) override;
    ZData::DataError::Enum KeepSample(const ZDataAddress &target, ZDataValue &value) override;
    void StopCollectingRunData() override;
    void StartCollectingRemoteRunData(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber,
                                      const QString &name, ZData::RecordingMode::Enum mode) override;
    void StopCollectingRemoteRunData() override;
    void NotifyMonitorRunSampleRateChanged(Quorv::ISensor *sensor, double rate) override;
    void DeleteDataRun(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber, bool keepForRecovery,
                       ZData::DeleteRunReason::Enum reason) override;
    void RecoverDataRun(const ExperimentUID &runGroupID) override;
    void DeleteCalibrationDataRun(const ExperimentUID &runGroupID, bool keepForRecovery,
                                  ZData::DeleteRunReason::Enum reason) override;
    void RecoverCalibrationDataRun(const ExperimentUID &runGroupID) override;
    void DeleteDataSets(ZData::DataParameter::DataGroup::Enum group, const ExperimentUID &dataSetID,
                        bool keepForRecovery) override;
    void RecoverDataSets(ZData::DataParameter::DataGroup::Enum group, const ExperimentUID &dataSetID) override;
    bool DoesRunDataSetExist(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber) const override;
    bool DoesRunDataExistInAnySet(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber) const override;
    // Data the sensors logged inside their devices, read out as one run of their sensor
    // measurements (remote: arriving through data transports); stopped as a run is.
    void StartCollectingLoggedData(const Quorv::SensorCollection &sensors, unsigned runNumber,
                                   const QString &name) override;
    void StopCollectingLoggedData() override { StopCollectingRunData(); }
    void StartCollectingRemoteLoggedData(const Quorv::SensorCollection &sensors, unsigned runNumber,
                                         const QString &name) override;
    void StopCollectingRemoteLoggedData() override { StopCollectingRunData(); }
    void _StartCollectingLoggedData(const Quorv::SensorCollection &sensors, unsigned runNumber, const QString &name,
                                    bool remote);
    // Offsets one column of a collecting source's data set; InvalidValue without source or set.
    ZData::DataError::Enum OffsetIndependentData(const ExperimentUID &sourceID, const ExperimentUID &dataSetID,
                                                 double offset);
    ZData::DataError::Enum OffsetDependentData(const ExperimentUID &sourceID, const ExperimentUID &dataSetID,
                                               double offset);
    void _DeleteDataRun(const ExperimentUID &runGroupID, bool keepForRecovery, ZData::DeleteRunReason::Enum reason);
    // Every collecting source lets out the data-set events it held back, the masters first.
    void ResumeAllMeasurementEventFiring();
    // The run's parameter set: made (replacing one of another id under the number) with number and
    // name, then given the recording mode and the sensors' sample periods.
    static void AddNewRunParameters(const Quorv::SensorCollection &sensors, const ExperimentUID &id,
                                    unsigned runNumber, const QString &name, ZData::RecordingMode::Enum mode);
    // The hardware layer's sensors; none without it.
    static Quorv::SensorCollection HardwareSensors();
    int GetCollectionKind() const { return mCollectionKind; }
    ExperimentUID GetRunGroupID() const { return mRunGroupID; }
    // Only sources of these types take part in collection, replay and run deletion.
    static bool IsCollectingType(ZData::DataSourceType::Enum type);

    // A data measurement's stop time arrived; any thread. Once no source waits for its stop time
    // any more, the data timer may announce it; decided on the repository's thread.
    void NotifyReceivedStopTime(ZDataSource *source) override;

    // ---- the source registry ----
    // The first source of that id, if it is not marked deleted.
    ZDataSource *FindDataSource(const ExperimentUID &id) const;
    // The first source of that id, if it is marked deleted.
    ZDataSource *FindDeletedDataSource(const ExperimentUID &id) const;
    // Every source, in order of adding; the repository owns them.
    QList<ZDataSource *> GetDataSources() const { return mDataSources; }
    bool RemoveDataSourceFromList(const ExperimentUID &id, bool keepForRecovery);
    void StopCollectingByRemovedSource(ZDataSource *source);
    bool RemoveDeletedDataSource(const ExperimentUID &id);
    // The data measurement of a live source of a collecting type; null for any other.
    ZDataMeasurement *GetActualDataMeasurement(const ExperimentUID &id) const;
    static ZDataMeasurement *GetActualDataMeasurement(ZData::IDataSource *source);
    // The object behind a source's interface; null for none.
    static ZDataSource *GetActualDataSource(ZData::IDataSource *source);
    // The single value behind a constant's interface (types 100 and 101); null for any other.
    static ZSingleValueDataSource *GetActualSingleValueSource(ZData::IDataSource *source);
    // Appends a source unless a live one of its id exists: the repository owns it either way and
    // deletes a refused one. Announces it and lets the master independent measurements follow it.
    // Answers its data token, a null token when it was refused.
    ZDataToken _AddDataSource(ZDataSource *source);
    // The master time, date-time, index and wavelength measurements follow the source.
    void AddIndpendentMeasurementAssociation(const ZDataToken &token);
    // The four-argument form: for long names, a sensor measurement may share a name with another
    // when it can tell itself apart by showing its channel id.
    bool CheckDuplicateMeasurementName(const QString &name, ZData::NamingConventionID::Enum convention,
                                       bool forSensorMeasurement, bool sensorMeasurementsMayShare) const;
    bool IsAutoReferencingSensorMeasurements() const { return mAutoReferenceSensorMeasurements; }

    // ---- registered system constants ----
    // One registration of the application. A custom unit has the unit type 0x8000 and the
    // generic type 1000 (Custom).
    struct RegisteredSystemConstant {
        ZData::ConfiguredSystemConstantType::Enum mType = ZData::ConfiguredSystemConstantType::None;
        QString mName;
        QString mSymbol;
        ZDataValue mValue;
        ZData::UnitType::Enum mUnit = ZData::UnitType::None;
        ZData::GenericMeasurementType::Enum mGenericType = ZData::GenericMeasurementType::None;
        QString mCustomUnit;
    };
    // A constant for every registration whose type no system constant in the list has.
    void AddRegisteredSystemConstants();
    // Takes the system constants (not user-defined), deleted ones included, out of the list for good.
    void RemoveRegisteredSystemConstants();
    QList<RegisteredSystemConstant> GetRegisteredSystemConstants() const { return mRegisteredSystemConstants; }

    // ---- which sensor measurements show their channel id ----
    // Sensor measurements of one generic type on different channels show their channel ids; on one
    // channel, each shows it only when another kind of source has the same long name.
    void DetermineWhichMeasurementsNeedToShowChannelID();
    // A sensor measurement shows its channel id in its symbol when another one on another channel
    // has the same symbol.
    void DetermineWhichMeasurementsNeedToShowSymbolChannelIDs();
    void DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceDeletion(ZDataSource *source);
    void DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceUndeletion(ZDataSource *source);
    void DetermineWhichMeasurementsNeedToShowChannelIDOnNameChange(ZDataSource *source, const QString &oldName,
                                                                  const QString &newName);

    ZWavelengthMeasurement *GetWavelengthMeasurement() const { return mWavelengthMeasurement; }
    ZIndexMeasurement *GetIndexMeasurement() const { return mIndexMeasurement; }
    ZTimeMeasurement *GetTimeMeasurement() const { return mTimeMeasurement; }
    ZTimeMeasurement *GetDateTimeMeasurement() const { return mDateTimeMeasurement; }
    ZDataTimer *GetDataTimer() const override { return mDataTimer; }

    // ---- bundles and their independent measurements ----
    // The detail part of a live bundle; null for a null pointer or a bundle not in the map.
    IBundleDetail *GetIBundleDetailInterface(ZData::IDataBundle *bundle) const;
    int GetNumberOfBundles() const { return mBundles.size(); }
    // The token of the master measurement of that kind; the default token for any other value.
    ZDataToken GetIndependentMeasurementTypeDataToken(ZData::IndependentMeasurementType::Enum type) const;
    // A bundle's own copy of an independent variable, listed but not announced; null for an
    // unknown kind. Released ones are deleted on the next turn of the event loop.
    ZData::IIndependentMeasurement *AddProxyIndependentMeasurement(ZData::IndependentMeasurementType::Enum type,
                                                                   ZDataBundle *bundle);
    void ReleaseIndependentMeasurementType(ZData::IIndependentMeasurement *measurement);

    // ---- user-entered and configurable measurements ----
    // A column the user types into; a new unique ID when id is null. Null when refused.
    ZData::IUserEnteredDataMeasurement *AddUserEnteredData(const QString &name, ZData::DataType::Enum type,
                                                           bool tracksRuns,
                                                           const ExperimentUID &id = ExperimentUID());
    // A column that another part fills, stored as storage says; a new unique ID.
    ZData::IUserEnteredDataMeasurement *AddBufferedUserEnteredData(const QString &name,
                                                                   ZData::BufferStorageType::Enum storage,
                                                                   ZData::IndependentVariableType::Enum type,
                                                                   bool tracksRuns);
    ZData::IConfigurableMeasurement *AddConfigurableMeasurement(
        const QString &name, ZData::GenericMeasurementType::Enum generic, ZData::DataParameter::DataGroup::Enum group,
        ZData::BufferStorageType::Enum storage, ZData::DataType::Enum type,
        ZData::IndependentVariableType::Enum independent, ZData::IndependentVariableType::Enum natural,
        bool singleDataSet, bool tracksRuns, ZData::RunTrackingMode::Enum mode, bool written);
    // Values of one object analysed in the video of sensor (not owned), a new unique ID; null when
    // refused. The object information is kept for the caller.
    ZData::IVideoAnalysisMeasurement *AddVideoAnalysisMeasurement(ZData::GenericMeasurementType::Enum type,
                                                                  const QString &name, const QString &objectName,
                                                                  ZData::IndependentVariableType::Enum independentType,
                                                                  Quorv::IVideoSensor *sensor,
                                                                  ZData::IAnalysisObjectInfo *objectInfo);
    // Names and adds a measurement (null: nothing); its data token, a null token when refused.
    ZDataToken AddNewDataMeasurement(const QString &name, ZDataMeasurement *measurement);
    // Names and adds a video source, with no independent association; refused like a single value.
    ZDataToken AddVideoDataSource(const QString &name, ZVideoDataSource *source);
    // A clock timer named by the user clock-time format with the next number of the program (from 1).
    ZData::IClockTimerMeasurement *AddUserClockTimer(bool tracksRuns, bool useFixedLengthDataSets);
    // A second measurement of real's hardware channel; it goes and comes back with real.
    ZData::ISensorMeasurement *AddVirtualSensorMeasurement(ZData::ISensorMeasurement *real, const QString &name);
    // Typed look-ups: the live source of the id when its type fits, else null.
    ZData::IVideoDataSource *GetVideoDataSource(const ExperimentUID &id);
    ZData::ISensorMeasurement *GetSensorMeasurement(const ExperimentUID &id);
    ZData::IVideoAnalysisMeasurement *GetVideoAnalysisMeasurement(const ExperimentUID &id);
    // The data control of a live collecting source that offers one, else null.
    ZData::IDataControl *GetDataControl(const ExperimentUID &id);
    // groups (emptied first): the data groups of the live source's sets, ascending and each once,
    // or, for a source without sets, its own group unless it has none.
    void GetListOfDataGroupsForDataSource(const ExperimentUID &id,
                                          QList<ZData::DataParameter::DataGroup::Enum> &groups) const;
    // The Create operations hand back a new source (a new unique ID unless one is given) that is not
    // in the list yet: the caller adds it (AddDataSource) or deletes it.
    // A model range from begin to end in steps (set only when steps > 0).
    ZData::IModelRangeMeasurement *CreateModelRange(const QString &name, double begin, double end, int steps);
    // A calculation made while a replay runs replays the current run at once.
    ZData::ICalculationMeasurement *CreateCalculationMeasurement(const QString &name);
    ZData::ICalculationMeasurement *CreateCalculationMeasurement(const QString &name, const ExperimentUID &id);
    ZData::IImmediateCalculation *CreateImmediateCalculation(const QString &name);
    ZData::IImmediateCalculation *CreateImmediateCalculation(const QString &name, const ExperimentUID &id);
    ZData::IVideoDataSource *CreateVideoDataSource(const QString &name);
    // A snapshot of the source base; its data token, a null token when refused.
    ZDataToken AddSnapshotMeasurement(ZData::GenericMeasurementType::Enum type, const QString &name,
                                      const ExperimentUID &base, ZData::MeasurementSnapshotType::Enum snapshotType);
    // A run parameter set for a run made outside recording (a user-entered set following runs);
    // nothing when the run parameter manager is not running or the set exists.
    static void PrepareNewRunParameters(const ExperimentUID &id, unsigned number, const QString &name);
    // The run numbers of the live sets of every live sensor measurement, ascending, once each.
    static QVector<unsigned> GetListOfRunsForSensorMeasurements();

    // ---- deferred work ----
    // A data storage overflowed; any thread. At most one RepositoryErrorEvent per run, raised from
    // the repository's event loop.
    void NotifyDataStorageOverflow() override;
    // Whether this run's overflow was reported (with or without a listener).
    bool HasReportedStorageOverflow() const { return mStorageOverflowReported; }
    // Deletes the bundles and proxy measurements released since the last turn of the event loop.
    void DoGarbageCollection();

    // ---- storage factories: they keep no state and need no started repository ----
    // A new text (-1) or numeric (1) cache keeping trailing empty values as asked, room made for
    // count values, with that epsilon; null for any other type. The caller owns it.
    static std::unique_ptr<IDataStorage> CreateBufferDataStorage(ZData::BufferStorageType::Enum type, unsigned count,
                                                                 double epsilon, bool keepTrailingEmptyValues,
                                                                 bool deleteFileOnDestroy);
    // The first room of a new storage for samples that period apart: 1500 for a hardware trigger,
    // else 120, 60, 30 or 15 seconds' worth for periods from 0.02, 0.004, 0.0005 s and below, at
    // most 1,000,000; for a period of 0 or less and NaN (no known rate) 4096, enough for a spectrum.
    // While a manual recording runs, 10: it takes samples one at a time.
    static unsigned EstimateCountOfSamples(double samplePeriod, bool hardwareTrigger);
    static constexpr unsigned sUnknownRateCount = 4096;
    // A new interval storage with that interval; the caller owns it.
    static std::unique_ptr<IDataStorage> CreateIntervalDataStorage(double interval);
    // A new model range from begin to end, in steps or by an increment; the caller owns it.
    static std::unique_ptr<IDataStorage> CreateRangeDataStorage(double begin, double end, unsigned steps);
    static std::unique_ptr<IDataStorage> CreateRangeDataStorage(double begin, double end, double increment);

    // A new index storage (0, 1, 2, ...); the caller owns it.
    static std::unique_ptr<IDataStorage> CreateIndexDataStorage();
    // A new, empty storage of the same kind and settings as the given one: numeric and string
    // caches with its keep-trailing-empty-values and delete-file flags, room for as many values as
    // it holds and its epsilon; interval storages with its interval; model ranges with its begin,
    // end and steps; index storages. Null for any other kind or a null storage.
    static std::unique_ptr<IDataStorage> CreateDataStorageFromStorage(const IDataStorage *storage);

    // Which sensor measurements must show channel qualifiers because a source's names changed;
    // nothing without a started repository.
    static void DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceNameChange(ZDataSource *source,
                                                                                   const QString &oldName,
                                                                                   const QString &newName);
    static void DetermineWhichMeasurementsNeedToShowSymbolChannelID();

    // The name of a calibration run, with %1 for the run number, for callers without a repository.
    static QString DefaultCalibrationRunName();

    // The calculator's services, registered while the calculation manager runs (replacing an
    // earlier registration); null before and after. Safe to read from any thread.
    static void RegisterCalculationServices(ZCalculationSupport::ICalculationServices *services);
    static void UnregisterCalculationServices();
    static ZCalculationSupport::ICalculationServices *GetCalculationServices();

private:
    void CommonInit();
    ZDataSource *AddOwnSource(ZDataSource *source);
    // At the stop (`stopping`), the bundles nobody handed back go too, after the calculations.
    void RemoveAllDataSources(bool stopping = false);
    void RemoveOwnSource(ZDataSource *source);
    // ---- data summaries ----
    // The filters handed down a whole summary construction unchanged (the hidden-sources group
    // alone passes HiddenOnly).
    struct SummaryFilters {
        DataSummaryFilter::Enum mFilter;
        ZData::DataSetFilter::Enum mDataSetFilter;
        ZData::GenericMeasurementType::Enum mGenericType;
        ZData::UnitType::Enum mUnit;
        const ZData::GenericMeasurementTypeList *mExcluded;
    };
    void ConstructDataSummaryGroup(ZDataSummary *parent, const ZDataSummaryDefinition *definition,
                                   const SummaryFilters &filters);
    void ConstructDataSourceNodes(ZDataSummary *parent, const ZDataSummaryDefinition *definition,
                                  const SummaryFilters &filters);
    void ConstructDataSetNodes(ZDataSummary *parent, const SummaryFilters &filters);
    void ConstructCalcEquationDataSummaryGroup(ZDataSummary *parent, const ZDataSummaryDefinition *definition,
                                               ZDataSummaryType::Enum type, const SummaryFilters &filters);
    void ConstructCalcConstantDataSummaryGroup(ZDataSummary *parent, const ZDataSummaryDefinition *definition,
                                               ZDataSummaryType::Enum type, const SummaryFilters &filters);
    void ConstructExpConstDataSummaryGroup(ZDataSummary *parent, const ZDataSummaryDefinition *definition,
                                           ZDataSummaryType::Enum type, bool withImmediateCalculations,
                                           const SummaryFilters &filters);
    void ConstructVideoAnalysisSummaryGroup(ZDataSummary *parent, const ZDataSummaryDefinition *definition,
                                            ZDataSummaryType::Enum type, const SummaryFilters &filters);
    void ConstructHiddenSourcesSummaryGroup(ZDataSummary *parent, const ZDataSummaryDefinition *definition,
                                            const SummaryFilters &filters);
    void ConstructHiddenDataSourcesGroup(ZDataSummary *parent, const ZDataSummaryDefinition *definition,
                                         const SummaryFilters &filters);
    // A node for the source under parent, filled as the definition asks.
    void AddSourceNode(ZDataSummary *parent, ZDataSource *source, const ZDataSummaryDefinition *definition,
                       const SummaryFilters &filters);
    // Whether a source that passes the loose test and matches is a constant of that kind:
    // 100 experimental, 101 an immediate calculation that is not an equation, 0 either.
    bool ConstantsHasMeasurementWithGenericTypeAndUnitFamily(DataSummaryFilter::Enum filter,
                                                             ZData::GenericMeasurementType::Enum genericType,
                                                             ZData::UnitType::Enum unit,
                                                             ZData::DataSourceType::Enum kind) const;
    bool SensorHasMeasurementWithDataSets(Quorv::ISensor *sensor) const;
    bool SensorHasMeasurementWithGenericTypeAndUnitFamily(Quorv::ISensor *sensor,
                                                          ZData::GenericMeasurementType::Enum genericType,
                                                          ZData::UnitType::Enum unit) const;
    // On, or holding data, and with a measurement of the wanted kind.
    bool SensorGetsNode(Quorv::ISensor *sensor, const SummaryFilters &filters) const;
    static bool SourceMatchesGenericMeasurementTypeAndUnitFamily(const ZDataSource *source,
                                                                 ZData::GenericMeasurementType::Enum genericType,
                                                                 ZData::UnitType::Enum unit);
    QString CategoryName(ZDataSummaryType::Enum type) const;

    // The run group id of a new run: the parameter set's under that number when one exists (for
    // group 1 only unless anyGroup), else a fresh one.
    static ExperimentUID RunGroupIDFor(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber,
                                       bool anyGroup);
    // The common start of a local or remote run: its id, parameters and recording state; false (nothing
    // changed) while a recording runs.
    bool BeginRun(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber, const QString &name,
                  ZData::RecordingMode::Enum mode, double countdownTime, bool useCountdown, double stopTime);
    // The collecting sources other than the master clocks and the data timer, live, in list order.
    QList<ZDataMeasurement *> CollectingMeasurements(bool includeDeleted = false) const;
    void RaiseCollectionEvent(bool started, double countdownTime, bool useCountdown, bool resumed);
    void SetRunTimeParameter(const ExperimentUID &parameter, const QDateTime &time) const;

    // Appends a constant without the independent measurements following it; owns it either way.
    ZDataToken AddNewSingleValueDataSource(const QString &name, ZSingleValueDataSource *source,
                                           const ZDataValue &value);
    // Appends a source (owned either way) and announces it, without the independent measurements
    // following it; false (and deleted) when a live source has its id.
    bool AppendUnassociated(ZDataSource *source);
    void AddRegisteredSystemConstant(const RegisteredSystemConstant &registration);
    // The names of the constant's registration; false when none has its type.
    bool ResetRegisteredSystemConstantNames(ZExperimentalConstant *constant);
    void OpenExperimentalConstant(QDomElement &element);
    // A virtual sensor measurement of a document, bound to its real one's hardware measurement;
    // dropped, with a message, when the real one is not there.
    void OpenVirtualSensorMeasurement(QDomElement &element);
    void SaveDataSources(QDomElement &element);
    void OpenDataSources(QDomElement &element);
    // Opens a user-entered, configurable, model-range or snapshot measurement from its element and
    // adds it; false for other types.
    bool OpenUserDataSource(QDomElement &element, ZData::DataSourceType::Enum type);
    // Video analysis measurements, and video sources the hardware layer did not announce.
    bool OpenVideoDataSource(QDomElement &element, ZData::DataSourceType::Enum type, const ExperimentUID &id);
    // Every video source records, keeps and stops the run's video with the other sources.
    void StartRecordingVideos(ZData::DataParameter::DataGroup::Enum group, unsigned runNumber,
                              ZData::RecordingMode::Enum mode);
    void KeepRecordedVideos(double triggerTime);
    void StopRecordingVideos();
    void DeleteRunVideos(const ExperimentUID &runGroupID, bool keepForRecovery);
    void RecoverRunVideos(const ExperimentUID &runGroupID);
    void StartReplayingVideos(const ExperimentUID &runGroupID);
    void StopReplayingVideos();
    // Every live collecting source follows the replay control's time.
    void OnReplayTimeUpdated(ZData::IDataReplayControl &control, ZData::ZDataReplayTimeUpdatedEventArgs &args);
    // After opening: user-entered sets made ahead of runs without recorded data are tracked again.
    void ResolvePrecreatedUserDataSets();
    QList<ZDataSource *> LiveSensorMeasurements() const;
    // The sensor measurements whose long name matches, each showing its channel id or not.
    void ShowChannelIDOfNamesakes(const QString &name, bool show);
    void OnStorageOverflow();
    void OnReceivedStopTime();
    template <typename Bundle> ZData::IDataBundle *CreateBundle(ZData::IDataBundleOwner *owner);
    // Runs work on the repository's thread: at once when called there, else posted to its event
    // loop unless the same work is already waiting (flag).
    template <typename Work> void RunOnRepositoryThread(std::atomic<bool> &posted, Work work);
    void OnGarbageCollectionTimerElapsed(ZTimer &timer, ZTimerElapsedEventArgs &args);

    // ---- the hardware layer's events ----
    // The handlers below on the hardware layer's events, or off again.
    void SubscribeToHardware(bool subscribe);
    void RefreshChannelIDs();
    // A deleted sensor measurement of the hardware measurement and its dependents come back.
    void RestoreSensorMeasurement(Quorv::IMeasurement *hardware);
    void CheckConnections(Quorv::IMeasurement *hardware);
    void SetMastersInBatch(bool begin);
    void OnMeasurementAdded(Quorv::IQuorv &sender, Quorv::MeasurementAddedEventArgs &args);
    void OnMeasurementRemoved(Quorv::IQuorv &sender, Quorv::MeasurementRemovedEventArgs &args);
    void OnMeasurementRestored(Quorv::IQuorv &sender, Quorv::MeasurementEventArgs &args);
    void OnCanRemoveMeasurement(Quorv::IQuorv &sender, Quorv::MeasurementQueryEventArgs &args);
    void OnMeasurementValid(Quorv::IQuorv &sender, Quorv::MeasurementEventArgs &args);
    void OnMeasurementInvalid(Quorv::IQuorv &sender, Quorv::MeasurementEventArgs &args);
    void OnBeginAddingMeasurementsHandler(Quorv::IQuorv &sender, Quorv::SensorEventArgs &args);
    void OnEndAddingMeasurementsHandler(Quorv::IQuorv &sender, Quorv::SensorEventArgs &args);
    void OnBeginRemovingMeasurementsHandler(Quorv::IQuorv &sender, Quorv::SensorEventArgs &args);
    void OnEndRemovingMeasurementsHandler(Quorv::IQuorv &sender, Quorv::SensorEventArgs &args);
    void OnSensorAdded(Quorv::IQuorv &sender, Quorv::SensorEventArgs &args);
    void OnCanRemoveSensor(Quorv::IQuorv &sender, Quorv::SensorQueryEventArgs &args);
    void OnSensorChannelIDNameChanged(Quorv::IQuorv &sender, Quorv::SensorEventArgs &args);
    void OnSensorConnectedOrDisconnected(Quorv::IQuorv &sender, Quorv::SensorEventArgs &args);
    void OnVideoSensorAdded(Quorv::IQuorv &sender, Quorv::VideoSensorEventArgs &args);
    void OnVideoSensorRemoved(Quorv::IQuorv &sender, Quorv::VideoSensorRemovedEventArgs &args);
    void OnVideoSensorRestored(Quorv::IQuorv &sender, Quorv::VideoSensorEventArgs &args);
    void OnVideoSensorConnected(Quorv::IQuorv &sender, Quorv::VideoSensorConnectionEventArgs &args);
    void OnVideoSensorDisconnected(Quorv::IQuorv &sender, Quorv::VideoSensorConnectionEventArgs &args);
    void OnVideoMeasurementAdded(Quorv::IQuorv &sender, Quorv::VideoMeasurementEventArgs &args);
    void OnVideoMeasurementRemoved(Quorv::IQuorv &sender, Quorv::VideoMeasurementRemovedEventArgs &args);
    void OnVideoMeasurementRestored(Quorv::IQuorv &sender, Quorv::VideoMeasurementEventArgs &args);
    void OnCanRemoveVideoSensor(Quorv::IQuorv &sender, Quorv::VideoSensorQueryEventArgs &args);
    void OnInterfaceSubtypeChanged(Quorv::IQuorv &sender, Quorv::InterfaceSubtypeChangedEventArgs &args);
    void OnRepositoryTaskTimerElapsed(ZTimer &timer, ZTimerElapsedEventArgs &args);

    bool mStarted = false;
    bool mShuttingDown = false;
    QList<ZDataSource *> mDataSources; // owned
    ZData::RecordingMode::Enum mRecordingMode = ZData::RecordingMode::None;
    ZData::RecordingMode::Enum mPreviousRecordingMode = ZData::RecordingMode::None;
    ExperimentUID mRunGroupID;
    ZData::DataParameter::DataGroup::Enum mDataGroup{};
    double mCountdownTime = 0.0;
    bool mUseCountdown = false;
    double mRunStopTime = 0.0;
    QVector<ZDataAddress> mManualSamplingTargets;
    int mCollectionKind = 0;

    const QString mIndexName;
    const QString mFrequencyName;
    const QString mClockName;
    const QString mUserEnteredDataName;
    const QString mCalculationsName;
    const QString mExperimentConstantsName;
    const QString mVideoName;
    const QString mReservedName;
    const QString mPreviewDataSetName;
    const QString mCalibrationRunName;
    const QString mVideoAnalysisName;
    const QString mHistogramName;
    const QString mBinsNameFormat;
    const QString mCountsNameFormat;
    const QString mFFTNameFormat;
    const QString mFrequencyNameFormat;
    const QString mUserClockTimeNameFormat;
    const QString mPredictionSetNameFormat;

    ZData::UnitFormat::Enum mUnitFormatForDefaultUnits = ZData::UnitFormat::None;
    QMap<ExperimentUID, ZDataBundle *> mBundles;
    ZWavelengthMeasurement *mWavelengthMeasurement = nullptr; // owned through mDataSources
    ZIndexMeasurement *mIndexMeasurement = nullptr;           // owned through mDataSources
    ZTimeMeasurement *mTimeMeasurement = nullptr;             // owned through mDataSources
    ZTimeMeasurement *mDateTimeMeasurement = nullptr;         // owned through mDataSources
    ZDataTimer *mDataTimer = nullptr;                         // owned through mDataSources
    bool mReplaySwitching = false;
    bool mFollowingReplayTime = false; // sources are being moved to a replay time
    ExperimentUID mReplayRunID;                         // the run being replayed; null when none is
    ZData::IDataReplayControl *mReplayControl = nullptr; // drives that replay; not owned
    ZTimer mRepositoryTaskTimer;
    bool mStorageOverflowReported = false;
    ZTimer mGarbageCollectionTimer;
    QList<ZDataBundle *> mReleasedBundles;                 // owned until deleted
    QList<ZDataSource *> mReleasedIndependentMeasurements; // owned until deleted
    bool mAutoReferenceSensorMeasurements = false;
    QList<RegisteredSystemConstant> mRegisteredSystemConstants; // kept across resets

    // Overflows reported from other threads reach the repository's thread through this object's
    // event queue; one report at a time is in flight.
    QThread *mThread;
    std::unique_ptr<QObject> mThreadContext;
    std::atomic<bool> mOverflowPosted{false};
    std::atomic<bool> mStopTimePosted{false};
    std::unique_ptr<SurrogateTimeSync> mSurrogateTimeSync;

    static std::atomic<ZDataRepository *> sInstance;
};
