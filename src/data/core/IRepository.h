#pragma once

#include "base/core/ExperimentUID.h"
#include "base/core/ISavable.h"
#include "base/events/ZEvent.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataSummary.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZRepositoryEventArgs.h"

#include <QMap>
#include <QString>

namespace ZData {

class IDataBundle;
class IDataBundleOwner;
class IDataMeasurement;
class IDataRead;
class IDataReplayControl;
class IDataSource;
class IDataTimeSyncAndControl;
class IMultiMeasurementDataTransport;
class ISingleValueDataSource;
class ZDataSourceDeletedEventArgs;
class ZDataSourceUndeletedEventArgs;
class ZDataSourceGenericTypeUnitChangedArgs;

// What two tokens must share to match; bits combined. The source bit decides before the generic
// type bit, the data set bit before the run number bit.
namespace MatchCriteria {
enum Enum : int { None = 0, MatchGenericType = 0x01, MatchRunNumber = 0x02, MatchDataSource = 0x10,
                  MatchDataSet = 0x20, MatchUnit = 0x40 };
} // namespace MatchCriteria

// Of units the data sources show by default: metric or customary, -1 before a choice.
namespace UnitFormat {
enum Enum : int { None = -1 };
}

// The repository as its clients see it: its contents and their names, and the nine events with
// which it announces every change. Every operation runs on the GUI thread; events are raised
// synchronously, only when they have subscribers.
class IRepository : public ISavable {
public:
    ZEvent<IRepository &, ZDataSourceEventArgs &> DataSourceAddedEvent;
    ZEvent<IRepository &, ZDataSourceDeletedEventArgs &> DataSourceDeletedEvent;
    ZEvent<IRepository &, ZDataSourceUndeletedEventArgs &> DataSourceUndeletedEvent;
    ZEvent<IRepository &, DataCollectionEventArgs &> DataCollectionStartedEvent;
    ZEvent<IRepository &, DataCollectionEventArgs &> DataCollectionStoppedEvent;
    ZEvent<IRepository &, const ManualSamplingTargetsChangedEventArgs &> ManualSamplingTargetsChangedEvent;
    ZEvent<IRepository &, RepositoryErrorEventArgs &> RepositoryErrorEvent;
    ZEvent<IRepository &, ZDataSourceReplacedEventArgs &> DataSourceReplacedEvent;
    ZEvent<IRepository &, ZDataSourceGenericTypeUnitChangedArgs &> GenericTypeUnitChangedEvent;

    ~IRepository() override = default;

    // Default names: placeholders between '!' that clients replace by their own texts.
    virtual QString GetIndexName() const = 0;
    virtual QString GetFrequencyName() const = 0;
    virtual QString GetClockName() const = 0;
    virtual QString GetUserEnteredDataName() const = 0;
    virtual QString GetCalculationsName() const = 0;
    virtual QString GetExperimentConstantsName() const = 0;
    virtual QString GetVideoName() const = 0;
    virtual QString GetReservedName() const = 0;
    virtual QString GetPreviewDataSetName() const = 0;
    virtual QString GetCalibrationRunName() const = 0;
    virtual QString GetVideoAnalysisName() const = 0;
    virtual QString GetBinsNameFormat() const = 0;
    virtual QString GetCountsNameFormat() const = 0;
    virtual QString GetFFTNameFormat() const = 0;
    virtual QString GetFrequencyNameFormat() const = 0;
    virtual QString GetUserClockTimeNameFormat() const = 0;
    virtual QString GetPredictionSetNameFormat() const = 0;

    // Class-wide default names of the sources the repository makes.
    virtual void SetAutoDataSetName(const QString &name) = 0;
    virtual void SetDefaultRunFormatString(const QString &format) = 0;
    virtual void SetTimeDefaultLongName(const QString &name) = 0;
    virtual void SetTimeDefaultShortName(const QString &name) = 0;
    virtual void SetTimeDefaultMeasurementName(const QString &name) = 0;
    virtual void SetTimeDefaultGenericName(const QString &name) = 0;
    virtual void SetTimeDefaultSymbolName(const QString &name) = 0;
    virtual void SetFrequencyDefaultName(const QString &name) = 0;
    virtual void SetCalculationModelDataSetDefaultName(const QString &name) = 0;
    virtual void SetCalculationSetDataSetDefaultName(const QString &name) = 0;
    virtual void SetCalculationRangeDataSetDefaultName(const QString &name) = 0;
    virtual void SetUnitFormatForDefaultUnits(UnitFormat::Enum format) = 0;
    virtual UnitFormat::Enum GetUnitFormatForDefaultUnits() const = 0;

    // Empties the repository for a new document: stops any collection, removes every source and
    // run parameter, and makes its own sources afresh.
    virtual void Reset() = 0;

    // A live data measurement of the id, or null.
    virtual IDataMeasurement *GetDataMeasurement(const ExperimentUID &id) = 0;
    // Tokens of a source's data set: the set's own token when the measurement has that set.
    virtual ZDataToken GetDataToken(const ExperimentUID &sourceID, const ExperimentUID &dataSetID) const = 0;
    virtual ZDataToken GetDataToken(const ExperimentUID &sourceID, const ExperimentUID &dataSetID,
                                    UnitType::Enum unit) const = 0;
    virtual ZDataToken GetDataToken(const ExperimentUID &sourceID, const QString &dataSetName,
                                    UnitType::Enum unit) const = 0;
    // The data a token names; null when there is none.
    virtual IDataRead *GetDataFromToken(const ZDataToken &token) const = 0;
    // A run's name from its run parameters, else the data set's own name; false when neither exists.
    virtual bool GetDataSetName(QString &name, const ZDataToken &token) const = 0;
    virtual ExperimentUID GetDataSetIDFromDataGroupID(const ExperimentUID &sourceID,
                                                      DataParameter::DataGroup::Enum group, unsigned number) const = 0;
    // Group 4095 and number 0xFFFFFFFF when the source or its set is not found.
    virtual void GetDataGroupAndNumber(const ZDataToken &token, DataParameter::DataGroup::Enum &group,
                                       unsigned &number) const = 0;
    virtual void GetDataGroupAndNumber(const ExperimentUID &sourceID, const ExperimentUID &dataSetID,
                                       DataParameter::DataGroup::Enum &group, unsigned &number) const = 0;
    virtual bool DoesAnySensorMeasurementHaveRun(const ExperimentUID &dataSetID) const = 0;
    // Whether a live sensor measurement of a GPS sensor holds data.
    virtual bool HasGPSData() const = 0;

    // Transports of a run's sensor measurements for another program, and the writing of received
    // ones; the caller owns what it receives.
    virtual IMultiMeasurementDataTransport *GetDataTransportForSensorMeasurements(unsigned runNumber, bool noLimit,
                                                                                  int previewCount) = 0;
    virtual IMultiMeasurementDataTransport *
    GetDataTransportForSensorMeasurementsAtIndex(unsigned runNumber, bool noLimit,
                                                 const QMap<ExperimentUID, unsigned> &startIndexes) = 0;
    virtual IMultiMeasurementDataTransport *ConstructDataTransportObject() = 0;
    virtual int SynchronizeSensorMeasurementsViaDataTransport(unsigned runNumber,
                                                              IMultiMeasurementDataTransport *transport) = 0;

    // Visible sources of the type that are not deleted.
    virtual int GetNumDataSources(DataSourceType::Enum type) const = 0;
    // The source's name in its own naming convention.
    virtual QString GetNamingConventionName(IDataSource *source) const = 0;

    // A source that exists and is not deleted, or null.
    virtual IDataSource *GetDataSource(const ExperimentUID &id) = 0;
    // A deleted source that can still be recovered, or null.
    virtual IDataSource *GetDeletedDataSource(const ExperimentUID &id) = 0;
    // Fills summary (emptied first) with the sensors, sources, data sets and categories that the
    // definition asks for and the filters admit; generic type and unit -1 admit any.
    virtual void GetDataSummaryList(ZDataSummary &summary, const ZDataSummaryDefinition &definition,
                                    DataSummaryFilter::Enum filter, DataSetFilter::Enum dataSetFilter,
                                    GenericMeasurementType::Enum genericType, UnitType::Enum unit,
                                    const GenericMeasurementTypeList &excludedTypes) = 0;
    // The definition most choosers start from; the definition is emptied first.
    virtual void GetStockMeasurementGroupDefinition(ZDataSummaryDefinition &definition) const = 0;
    // A live constant (experimental or immediate calculation), or null.
    virtual ISingleValueDataSource *GetSingleValueDataSource(const ExperimentUID &id) = 0;
    // A constant of the application: kept for the program's life and given a constant in the list
    // at every reset and after every open that lacks one of its type.
    virtual void RegisterSystemConstant(ConfiguredSystemConstantType::Enum type, const QString &name,
                                        const QString &symbol, const ZDataValue &value,
                                        GenericMeasurementType::Enum generic, UnitType::Enum unit) = 0;
    virtual void RegisterSystemConstant(ConfiguredSystemConstantType::Enum type, const QString &name,
                                        const QString &symbol, const ZDataValue &value,
                                        const QString &customUnit) = 0;
    // A new experimental constant; its data token.
    virtual ZDataToken AddExperimentalConstant(const QString &name, const ZDataValue &value, bool userDefined) = 0;
    virtual ZDataToken AddExperimentalConstant(const QString &name, const ZDataValue &value, bool userDefined,
                                               const QString &customUnit) = 0;
    // Adds a source made by a Create operation; the repository owns it from now on, and deletes
    // it at once when it refuses it (a live source of its id exists).
    virtual void AddDataSource(IDataSource *source) = 0;
    // Removes a source that the user may remove (constants, user data, calculations, videos and
    // the like), with the sources that depend on it; false for sensor and master sources.
    virtual bool RemoveDataSource(const ExperimentUID &id, bool keepForRecovery) = 0;
    virtual bool RecoverDataSource(const ExperimentUID &id) = 0;
    // The new source takes the old one's names, units, format and error settings, and every
    // bundle reads it in place of the old one.
    virtual void ReplaceDataSource(const ExperimentUID &oldID, const ExperimentUID &newID, bool flag) = 0;

    // A source with references may not be removed by the hardware layer.
    virtual void AddMeasurementReference(const ZDataToken &token) = 0;
    virtual void RemoveMeasurementReference(const ZDataToken &token) = 0;
    // While on, every sensor measurement holds one reference of the repository.
    virtual void SetAutoReferenceSensorMeasurements(bool on) = 0;
    // The first live source with that name in the convention, or null.
    virtual IDataSource *FindDataSource(const QString &name, NamingConventionID::Enum convention) = 0;
    // Whether a live source has the name already; an empty name never does.
    virtual bool CheckDuplicateMeasurementName(const QString &name, NamingConventionID::Enum convention) const = 0;
    // The same for the name of the source with that id, as it shows it (with its channel id).
    virtual bool CheckDuplicateMeasurementNameWithID(const QString &name, NamingConventionID::Enum convention,
                                                     const ExperimentUID &id) const = 0;

    // Bundles for their owners; the repository owns them until they are released, and deletes a
    // released one on the next turn of the event loop.
    virtual IDataBundle *CreateDataBundle1D(IDataBundleOwner *owner) = 0;
    virtual IDataBundle *CreateDataBundle2D(IDataBundleOwner *owner) = 0;
    virtual IDataBundle *CreateDataBundlenD(IDataBundleOwner *owner) = 0;
    virtual IDataBundle *CreateDataBundleFFT(IDataBundleOwner *owner) = 0;
    virtual IDataBundle *CreateDataBundleHistogram(IDataBundleOwner *owner) = 0;
    virtual IDataBundle *CreateDataBundleCurveFit(IDataBundleOwner *owner) = 0;
    virtual void ReleaseBundleInterface(IDataBundle *bundle) = 0;
    // Tokens of the master independent measurements, and one matching any source.
    virtual ZDataToken GetTimeDataToken() const = 0;
    virtual ZDataToken GetDateTimeDataToken() const = 0;
    virtual ZDataToken GetIndexDataToken() const = 0;
    virtual ZDataToken GetWavelengthDataToken() const = 0;
    virtual ZDataToken GetWildCardDataToken() const = 0;
    virtual bool CompareTokens(const ZDataToken &a, const ZDataToken &b, MatchCriteria::Enum criteria) const = 0;

    // Participants in replay, handed to the data timer; a null one is ignored.
    virtual void RegisterDataReplayTimeSync(IDataTimeSyncAndControl *participant) = 0;
    virtual void UnregisterDataReplayTimeSync(IDataTimeSyncAndControl *participant) = 0;
    // During a remote run the experiment clock drives the data timer; otherwise nothing.
    virtual void SynchronizeExperimentClockTime(const ZDataValue &time) = 0;
    // The run group id of the monitor run; null when there is none.
    virtual ExperimentUID GetCurrentMonitorSetID() const = 0;

    // The data-set ID of the run being collected; null when none is.
    virtual ExperimentUID GetCurrentRunID() const = 0;
    // While a run is replayed: its data-set ID and the control that drives the replay; null otherwise.
    virtual ExperimentUID GetReplayRunID() const = 0;
    virtual IDataReplayControl *GetDataReplayControl() const = 0;

    virtual bool IsCollectingData() const = 0;
    virtual RecordingMode::Enum GetRecordingMode() const = 0;
    // True while a replay is being started or stopped.
    virtual bool IsReplaySwitching() const = 0;
};

// The running repository, null before it starts and after it stops. Read from any thread; set on
// the GUI thread while no other thread uses it.
IRepository *Repository();
void SetRepository(IRepository *repository);

// Start-up and shutdown of the repository, with the run parameter manager it starts and stops.
void StartRepository();
void StopRepository();

} // namespace ZData
