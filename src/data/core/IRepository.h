#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZRepositoryEventArgs.h"

#include <QString>

namespace ZData {

class IDataSource;
class ZDataSourceDeletedEventArgs;
class ZDataSourceUndeletedEventArgs;
class ZDataSourceGenericTypeUnitChangedArgs;

// Of units the data sources show by default: metric or customary, -1 before a choice.
namespace UnitFormat {
enum Enum : int { None = -1 };
}

// The repository as its clients see it: its contents and their names, and the nine events with
// which it announces every change. Every operation runs on the GUI thread; events are raised
// synchronously, only when they have subscribers.
class IRepository {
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

    virtual ~IRepository() = default;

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

    // A source that exists and is not deleted, or null.
    virtual IDataSource *GetDataSource(const ExperimentUID &id) = 0;
    // A deleted source that can still be recovered, or null.
    virtual IDataSource *GetDeletedDataSource(const ExperimentUID &id) = 0;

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
