/*
 * Builds data sources that are not added as plain hardware sensors, and brings saved ones back
 * from their XML elements. The add methods construct a measurement, name it and hand it to the
 * repository's list in one step, while the create methods return a named object that is not in the
 * list yet. Registration can refuse a source and delete it, so the returned token, not the
 * pointer, tells whether the object still exists. Further down, the run numbers of the sensor
 * measurements are gathered and then used to resolve the data sets of user-entered measurements.
 */
#include "data/core/ZDataRepository.h"

#include "data/analysis/ZCalculationMeasurement.h"
#include "data/analysis/ZImmediateCalculation.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/ZClockTimerMeasurement.h"
#include "data/measurements/ZConfigurableMeasurement.h"
#include "data/measurements/ZModelRangeMeasurement.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "data/measurements/ZSnapshotMeasurement.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZVideoDataSource.h"

#include "base/core/ZExperimentUIDManager.h"

#include <QDebug>
#include <QVariant>

#include <algorithm>

namespace {

ExperimentUID NewUniqueID() {
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

} // namespace

ZData::IUserEnteredDataMeasurement *ZDataRepository::AddUserEnteredData(const QString &name, ZData::DataType::Enum type,
                                                                        bool tracksRuns, const ExperimentUID &id) {
    // A null id asks for a fresh one; any other id is used as given, so the new measurement can
    // take up a known identity.
    auto *measurement = new ZUserEnteredDataMeasurement(id.IsNull() ? NewUniqueID() : id, type,
                                                        ZData::IndependentVariableType::Enum(2), tracksRuns);
    // A null id in the token means that registration dropped and deleted the measurement, so the
    // pointer must not be returned then. The same test guards the other add methods that return a
    // pointer.
    return AddNewDataMeasurement(name, measurement).GetDataSourceID().IsNull() ? nullptr : measurement;
}

ZData::IUserEnteredDataMeasurement *ZDataRepository::AddBufferedUserEnteredData(
    const QString &name, ZData::BufferStorageType::Enum storage, ZData::IndependentVariableType::Enum type,
    bool tracksRuns) {
    auto *measurement = new ZUserEnteredDataMeasurement(NewUniqueID(), storage, type, tracksRuns, true);
    return AddNewDataMeasurement(name, measurement).GetDataSourceID().IsNull() ? nullptr : measurement;
}

ZData::IConfigurableMeasurement *ZDataRepository::AddConfigurableMeasurement(
    const QString &name, ZData::GenericMeasurementType::Enum generic, ZData::DataParameter::DataGroup::Enum group,
    ZData::BufferStorageType::Enum storage, ZData::DataType::Enum type, ZData::IndependentVariableType::Enum independent,
    ZData::IndependentVariableType::Enum natural, bool singleDataSet, bool tracksRuns, ZData::RunTrackingMode::Enum mode,
    bool written) {
    auto *measurement = new ZConfigurableMeasurement(NewUniqueID(), generic, group, storage, type, independent, natural,
                                                     singleDataSet, tracksRuns, mode, written);
    return AddNewDataMeasurement(name, measurement).GetDataSourceID().IsNull() ? nullptr : measurement;
}

// The result is named but not registered. It stays outside the repository's list, and no added
// event is raised for it, until it is passed on for adding.
ZData::IModelRangeMeasurement *ZDataRepository::CreateModelRange(const QString &name, double begin, double end,
                                                                 int steps) {
    auto *measurement = new ZModelRangeMeasurement(NewUniqueID());
    measurement->SetLongName(name);
    // With zero or negative steps the range is left as the constructor set it, and begin and end
    // are ignored.
    if (steps > 0)
        measurement->SetModelRange(begin, end, steps);
    return measurement;
}

ZData::ICalculationMeasurement *ZDataRepository::CreateCalculationMeasurement(const QString &name) {
    return CreateCalculationMeasurement(name, NewUniqueID());
}

ZData::ICalculationMeasurement *ZDataRepository::CreateCalculationMeasurement(const QString &name,
                                                                              const ExperimentUID &id) {
    // The id is taken as it is, with no replacement of a null one, unlike in AddUserEnteredData.
    auto *measurement = new ZCalculationMeasurement(id);
    measurement->SetLongName(name);
    // A calculation made while a replay plays joins that replay at once, because it was not there
    // when the replay began. RecoverDataSource does the same for a source that comes back.
    if (mCollectionKind == 4 && !mReplayRunID.IsNull())
        measurement->StartDataReplay(mReplayRunID, mReplayControl);
    return measurement;
}

ZData::IVideoDataSource *ZDataRepository::CreateVideoDataSource(const QString &name) {
    auto *source = new ZVideoDataSource(NewUniqueID());
    source->SetLongName(name);
    return source;
}

ZData::IClockTimerMeasurement *ZDataRepository::AddUserClockTimer(bool tracksRuns, bool useFixedLengthDataSets) {
    static int sUserClockTimers = 0; // numbers the timers of the program's life
    auto *timer = new ZClockTimerMeasurement(NewUniqueID(), tracksRuns, useFixedLengthDataSets);
    // The number is used up even if registration then fails, so names may skip a number but do not
    // repeat one. After two timers the next gets 3, whichever repository object asks.
    const QString name = GetUserClockTimeNameFormat().arg(++sUserClockTimers);
    return AddNewDataMeasurement(name, timer).GetDataSourceID().IsNull() ? nullptr : timer;
}

ZData::ISensorMeasurement *ZDataRepository::AddVirtualSensorMeasurement(ZData::ISensorMeasurement *real,
                                                                        const QString &name) {
    ZDataSource *realSource = GetActualDataSource(real);
    // A null argument ends here too, since the cast of a null interface gives null. This test has
    // to come before real is dereferenced below.
    if (!realSource || realSource->GetDataSourceType() != ZData::DataSourceType::SensorMeasurement) {
        qWarning() << "ZDataRepository::AddVirtualSensorMeasurement: no real sensor measurement";
        return nullptr;
    }
    auto *measurement = new ZSensorMeasurement(NewUniqueID(), realSource->GetDataSourceID());
    measurement->ConnectToMeasurement(real->GetMeasurement());
    // The id is copied before registration, because a refused measurement is deleted there and
    // could not be asked for it afterwards.
    const ExperimentUID id = measurement->GetDataSourceID();
    // The relationship is added only after this succeeds, so the real sensor never points to a
    // source that was dropped.
    if (AddNewDataMeasurement(name, measurement).GetDataSourceID().IsNull())
        return nullptr;
    // Removed and restored with the real one.
    realSource->AddDataSourceRelationship(ZDataRelationshipType::Enum(0), ZRelatedDataSourceType::Enum(2), id);
    return measurement;
}

ZData::IImmediateCalculation *ZDataRepository::CreateImmediateCalculation(const QString &name) {
    return CreateImmediateCalculation(name, NewUniqueID());
}

ZData::IImmediateCalculation *ZDataRepository::CreateImmediateCalculation(const QString &name,
                                                                          const ExperimentUID &id) {
    auto *calculation = new ZImmediateCalculation(id);
    calculation->SetLongName(name);
    return calculation;
}

ZDataToken ZDataRepository::AddSnapshotMeasurement(ZData::GenericMeasurementType::Enum type, const QString &name,
                                                   const ExperimentUID &base,
                                                   ZData::MeasurementSnapshotType::Enum snapshotType) {
    auto *measurement = new ZSnapshotMeasurement(NewUniqueID(), type, base, snapshotType);
    return AddNewDataMeasurement(name, measurement);
}

// Fills in the number and name of a run once. If the run already has a parameter set nothing is
// changed: a second call for the same id with number 5 leaves an earlier 4 in place.
void ZDataRepository::PrepareNewRunParameters(const ExperimentUID &id, unsigned number, const QString &name) {
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    if (!manager || id.IsNull() || manager->RunParameterSetExists(id))
        return;
    // The set is created first, as the two values below are stored under its id.
    manager->CreateRunParameterSet(id);
    QVariant runNumber(number);
    manager->_SetRunParameterValue(id, ZData::DataParameter::RunNumber, runNumber, true);
    QVariant runName(name);
    manager->_SetRunParameterValue(id, ZData::DataParameter::RunName, runName, true);
}

QVector<unsigned> ZDataRepository::GetListOfRunsForSensorMeasurements() {
    QVector<unsigned> runs;
    // Works on the repository's instance rather than on this object, and gives an empty list if
    // there is none.
    ZDataRepository *repository = Instance();
    if (!repository)
        return runs;
    for (ZDataSource *source : repository->GetDataSources()) {
        if (source->IsDeleted() || source->GetDataSourceType() != ZData::DataSourceType::SensorMeasurement)
            continue;
        if (auto *measurement = dynamic_cast<ZDataMeasurement *>(source))
            measurement->GetDataSetRunNumberList(runs, ZData::DataSetFilter::Ordinary);
    }
    // Several sensors usually take part in the same run, so numbers repeat. Sorting puts equal
    // ones side by side, which std::unique needs: 3, 1, 3, 2 becomes 1, 2, 3, 3 and then 1, 2, 3.
    std::sort(runs.begin(), runs.end());
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
    return runs;
}

// Returns true when the type is one of those handled here, even if registration refused the
// source; false tells the caller that nothing was read from the element.
bool ZDataRepository::OpenUserDataSource(QDomElement &element, ZData::DataSourceType::Enum type) {
    if (type == ZData::DataSourceType::UserEnteredData) {
        auto *measurement = new ZUserEnteredDataMeasurement();
        // The element is read before registration, so that listeners of the added event meet a
        // filled source.
        measurement->Open(element);
        // The run parameters are checked only for a source that was accepted; a refused one is
        // already deleted.
        if (!_AddDataSource(measurement).GetDataSourceID().IsNull())
            measurement->CheckRunParameters();
        return true;
    }
    if (type == ZData::DataSourceType::ModelRange || type == ZData::DataSourceType::Snapshot) {
        // Both branches are cast to the common base because the conditional operator needs one
        // result type.
        ZDataSource *source = type == ZData::DataSourceType::ModelRange
                                  ? static_cast<ZDataSource *>(new ZModelRangeMeasurement(ZData::NullDataSourceID))
                                  : static_cast<ZDataSource *>(new ZSnapshotMeasurement());
        source->Open(element);
        _AddDataSource(source);
        return true;
    }
    if (type == ZData::DataSourceType::ConfigurableMeasurement) {
        auto *measurement = new ZConfigurableMeasurement();
        measurement->Open(element);
        _AddDataSource(measurement);
        return true;
    }
    return false;
}

void ZDataRepository::ResolvePrecreatedUserDataSets() {
    // The run list is gathered once, before the loop, and each live user-entered measurement is
    // resolved against the same numbers.
    const QVector<unsigned> runs = GetListOfRunsForSensorMeasurements();
    for (ZDataSource *source : std::as_const(mDataSources)) {
        if (source->IsDeleted() || source->GetDataSourceType() != ZData::DataSourceType::UserEnteredData)
            continue;
        if (auto *measurement = dynamic_cast<ZUserEnteredDataMeasurement *>(source))
            measurement->ResolvePrecreatedDataSets(runs);
    }
}
