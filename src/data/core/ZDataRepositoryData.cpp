// The repository's data services: data measurements behind ids, tokens of data sets, the data and
// names tokens lead to, and the transports of a run's sensor data.

#include "data/core/ZDataRepository.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZUnitManager.h"
#include "data/core/ZMultiMeasurementDataTransport.h"
#include "data/measurements/ISensorMeasurement.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/ZDataSet.h"
#include "hardware/sensors/ISensor.h"

#include <QHash>

namespace {

namespace Type = ZData::DataSourceType;

// Group that GetDataGroupAndNumber reports when the source is unknown, or when a measurement holds
// no data set of the id asked for.
constexpr auto NoGroup = ZData::DataParameter::DataGroup::Enum(4095);
// Reported on its own, next to a real group, for a source that is not a measurement: such a source
// has a group but no number within it.
constexpr unsigned NoNumber = 0xFFFFFFFFu;
constexpr auto RunGroup = ZData::DataParameter::DataGroup::Enum(1);

} // namespace

// Both ranges rest on the numeric order of the enum. A type inserted between SensorMeasurement and
// ModelRange, or between VideoAnalysis and Wavelength, becomes a collecting type without any
// change here, and then passes the GetActualDataMeasurement filter and has its data sets counted
// when the hardware layer asks whether a measurement may go.
bool ZDataRepository::IsCollectingType(Type::Enum type) {
    return (type >= Type::SensorMeasurement && type <= Type::ModelRange) || type == Type::Calculation ||
           (type >= Type::VideoAnalysis && type <= Type::Wavelength);
}

// Gives nullptr for a null source, for a type outside IsCollectingType, and for a source whose
// class is not a ZDataMeasurement, so callers need a single null test.
ZDataMeasurement *ZDataRepository::GetActualDataMeasurement(ZData::IDataSource *source) {
    if (!source || !IsCollectingType(source->GetDataSourceType()))
        return nullptr;
    return dynamic_cast<ZDataMeasurement *>(GetActualDataSource(source));
}

ZDataMeasurement *ZDataRepository::GetActualDataMeasurement(const ExperimentUID &id) const {
    ZDataSource *source = FindDataSource(id);
    return source && IsCollectingType(source->GetDataSourceType()) ? dynamic_cast<ZDataMeasurement *>(source)
                                                                   : nullptr;
}

// The class alone decides here, with no IsCollectingType test, so this can answer for sources that
// GetActualDataMeasurement refuses. An unknown id passes through the cast as null.
ZData::IDataMeasurement *ZDataRepository::GetDataMeasurement(const ExperimentUID &id) {
    ZDataSource *source = FindDataSource(id);
    auto *measurement = dynamic_cast<ZDataMeasurement *>(source);
    return measurement ? measurement->GetDataMeasurementInterface() : nullptr;
}

// ---- tokens ----

ZDataToken ZDataRepository::GetDataToken(const ExperimentUID &sourceID, const ExperimentUID &dataSetID) const {
    // The current-source id is a placeholder and is not looked up among the sources. The token
    // keeps the placeholder, and takes the data set id only if the run parameters know that run;
    // otherwise the data set id stays as a new token has it.
    if (sourceID == ZData::UseCurrentSourceID) {
        const ZDataParameterManager *parameters = ZDataParameterManager::Instance();
        ZDataToken token;
        token.SetDataSourceID(ZData::UseCurrentSourceID);
        if (parameters && parameters->RunParameterSetExists(dataSetID))
            token.SetDataSetID(dataSetID);
        return token;
    }
    const ZDataSource *source = FindDataSource(sourceID);
    if (!source)
        return ZDataToken();
    // This is also the answer when a measurement lacks the data set asked for. A filled token
    // therefore does not prove that the data set exists; compare its data set id with the one
    // requested if that matters.
    const ZDataToken own = source->GetDataToken();
    if (const auto *measurement = dynamic_cast<const ZDataMeasurement *>(source)) {
        // A user-entered measurement answers for any data set id.
        if (source->GetDataSourceType() == Type::UserEnteredData)
            return ZDataToken(own.GetDataSourceID(), dataSetID, own.GetDataSourceType(), own.GetUnit());
        if (const ZDataSet *set = measurement->GetDataSet(dataSetID))
            return set->GetDataToken();
    }
    return own;
}

ZDataToken ZDataRepository::GetDataToken(const ExperimentUID &sourceID, const ExperimentUID &dataSetID,
                                         ZData::UnitType::Enum unit) const {
    // The unit is set whatever the lookup gave, so an unknown source yields a default token that
    // carries the unit.
    ZDataToken token = GetDataToken(sourceID, dataSetID);
    SetTokenUnit(token, unit);
    return token;
}

void ZDataRepository::SetTokenUnit(ZDataToken &token, ZData::UnitType::Enum unit) const {
    // Replaces the unit by building a new token from the other three parts. Only the label changes
    // here; no value is converted.
    token = ZDataToken(token.GetDataSourceID(), token.GetDataSetID(), token.GetDataSourceType(), unit);
}

ZDataToken ZDataRepository::GetDataToken(const ExperimentUID &sourceID, const QString &dataSetName,
                                         ZData::UnitType::Enum unit) const {
    // Data set names are searched within one real measurement, so the current-source placeholder
    // finds nothing. Unlike the lookup by id, a miss gives a default token without the unit, not
    // the source's own token.
    const ZDataMeasurement *measurement =
        sourceID == ZData::UseCurrentSourceID ? nullptr : GetActualDataMeasurement(sourceID);
    const ZDataSet *set = measurement ? measurement->GetDataSetByName(dataSetName) : nullptr;
    if (!set)
        return ZDataToken();
    ZDataToken token = set->GetDataToken();
    SetTokenUnit(token, unit);
    return token;
}

ZData::IDataRead *ZDataRepository::GetDataFromToken(const ZDataToken &token) const {
    // A token without a data set id names a source as a whole, and there is no single column of
    // data to hand out for it.
    if (token.GetDataSetID().IsNull())
        return nullptr;
    const ZDataMeasurement *measurement = GetActualDataMeasurement(token.GetDataSourceID());
    return measurement ? measurement->GetData(token.GetDataSetID()) : nullptr;
}

bool ZDataRepository::GetDataSetName(QString &name, const ZDataToken &token) const {
    // Cleared before any test, so a false return leaves an empty name and not the caller's old
    // text.
    name.clear();
    if (token.GetDataSetID().IsNull())
        return false;
    // A run's name lives in its run parameters.
    QVariant runName;
    // The data set id doubles as the run id, and 0 is the success code. The token's source is not
    // consulted on this path, so a run's name is found even for a token that holds the
    // current-source placeholder. A run without a valid name falls through to the data set.
    if (const ZDataParameterManager *parameters = ZDataParameterManager::Instance();
        parameters && parameters->_GetRunParameterValue(runName, token.GetDataSetID(), ZData::DataParameter::RunName) == 0 &&
        runName.isValid()) {
        name = runName.toString();
        return true;
    }
    const ZDataMeasurement *measurement = GetActualDataMeasurement(token.GetDataSourceID());
    const ZDataSet *set = measurement ? measurement->GetDataSet(token.GetDataSetID()) : nullptr;
    if (!set)
        return false;
    name = set->GetName();
    return true;
}

ExperimentUID ZDataRepository::GetDataSetIDFromDataGroupID(const ExperimentUID &sourceID,
                                                           ZData::DataParameter::DataGroup::Enum group,
                                                           unsigned number) const {
    // An unknown source, a source that is not a collecting measurement and a group and number
    // without a data set all end in NullSetID; the caller cannot tell them apart.
    const ZDataMeasurement *measurement = GetActualDataMeasurement(sourceID);
    const ZData::IDataInfo *info = measurement ? measurement->GetDataInfo(group, number) : nullptr;
    return info ? info->GetDataSetID() : ZData::NullSetID;
}

void ZDataRepository::GetDataGroupAndNumber(const ZDataToken &token, ZData::DataParameter::DataGroup::Enum &group,
                                            unsigned &number) const {
    GetDataGroupAndNumber(token.GetDataSourceID(), token.GetDataSetID(), group, number);
}

void ZDataRepository::GetDataGroupAndNumber(const ExperimentUID &sourceID, const ExperimentUID &dataSetID,
                                            ZData::DataParameter::DataGroup::Enum &group, unsigned &number) const {
    // Both results are set before the lookup, so each early return leaves the "not found" pair and
    // never what the caller passed in.
    group = NoGroup;
    number = NoNumber;
    const ZDataSource *source = FindDataSource(sourceID);
    if (!source)
        return;
    if (const auto *measurement = dynamic_cast<const ZDataMeasurement *>(source)) {
        if (const ZData::IDataInfo *info = measurement->GetDataInfo(dataSetID)) {
            group = info->GetDataGroup();
            number = info->GetDataGroupNumber();
        }
        return;
    }
    group = source->GetDataGroup();
}

bool ZDataRepository::DoesAnySensorMeasurementHaveRun(const ExperimentUID &dataSetID) const {
    for (const ZDataSource *source : mDataSources) {
        const auto *measurement = dynamic_cast<const ZDataMeasurement *>(source);
        if (!measurement || source->GetDataSourceType() != Type::SensorMeasurement)
            continue;
        const ZData::IDataInfo *info = measurement->GetDataInfo(dataSetID);
        // The id alone is not enough: a data set with this id in another group does not count as a
        // run.
        if (info && info->GetDataGroup() == RunGroup)
            return true;
    }
    return false;
}

bool ZDataRepository::HasGPSData() const {
    constexpr int kGPSSensorGroup = 24;
    // Every measurement of such a sensor is looked at: one without data (a channel the sensor
    // does not fill) must not hide another one that holds a track.
    ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue();
    if (!catalogue)
        return false;
    // Remembers the catalogue's answer by sensor id, because the measurements of one sensor share
    // it. For a sensor with three channels the catalogue is asked once and the other two channels
    // read the hash.
    QHash<int, bool> inGroup;
    for (ZDataSource *source : mDataSources) {
        if (source->IsDeleted() || source->GetDataSourceType() != Type::SensorMeasurement)
            continue;
        auto *sensorMeasurement = dynamic_cast<ZData::ISensorMeasurement *>(source->GetDataSourceInterface());
        const Quorv::ISensor *sensor = sensorMeasurement ? sensorMeasurement->GetSensor() : nullptr;
        if (!sensor)
            continue;
        const int id = sensor->GetID();
        auto known = inGroup.find(id);
        if (known == inGroup.end())
            known = inGroup.insert(id, catalogue->IsSensorInGroup(id, kGPSSensorGroup));
        const auto *measurement = dynamic_cast<const ZDataMeasurement *>(source);
        if (known.value() && measurement && measurement->HasData())
            return true;
    }
    return false;
}

// ---- transports ----

ZData::IMultiMeasurementDataTransport *ZDataRepository::GetDataTransportForSensorMeasurements(unsigned runNumber,
                                                                                              bool noLimit,
                                                                                              int previewCount) {
    // The repository keeps no pointer to the transport, so releasing it falls to the caller. The
    // result is not null even when no measurement has the run; it is then simply empty.
    auto *transport = new ZMultiMeasurementDataTransport(noLimit);
    for (ZDataSource *source : std::as_const(mDataSources)) {
        auto *measurement = dynamic_cast<ZDataMeasurement *>(source);
        if (!measurement || source->GetDataSourceType() != Type::SensorMeasurement)
            continue;
        // A run that exists but holds no values yet is added too, which the variant with start
        // indexes does not do. Reading starts at index 0.
        if (ZData::IDataInfo *info = measurement->GetDataInfo(RunGroup, runNumber))
            transport->AddMeasurementDataTransportForRead(measurement->GetDataMeasurementInterface(), info, 0,
                                                          previewCount);
    }
    return transport;
}

ZData::IMultiMeasurementDataTransport *
ZDataRepository::GetDataTransportForSensorMeasurementsAtIndex(unsigned runNumber, bool noLimit,
                                                              const QMap<ExperimentUID, unsigned> &startIndexes) {
    auto *transport = new ZMultiMeasurementDataTransport(noLimit);
    for (ZDataSource *source : std::as_const(mDataSources)) {
        auto *measurement = dynamic_cast<ZDataMeasurement *>(source);
        if (!measurement || source->GetDataSourceType() != Type::SensorMeasurement)
            continue;
        ZData::IDataInfo *info = measurement->GetDataInfo(RunGroup, runNumber);
        // A source missing from the map starts at 0. With startIndexes holding 40 for one source
        // and nothing for another, the first is read from index 40 and the second from its
        // beginning. The preview count is fixed at 0.
        if (info && info->HasData())
            transport->AddMeasurementDataTransportForRead(measurement->GetDataMeasurementInterface(), info,
                                                          int(startIndexes.value(source->GetDataSourceID(), 0)), 0);
    }
    return transport;
}

ZData::IMultiMeasurementDataTransport *ZDataRepository::ConstructDataTransportObject() {
    return new ZMultiMeasurementDataTransport(false);
}

int ZDataRepository::SynchronizeSensorMeasurementsViaDataTransport(unsigned,
                                                                   ZData::IMultiMeasurementDataTransport *transport) {
    // The run number is ignored, since the transport already holds what it writes. A null
    // transport or one of another class is skipped, and 0 is returned in that case as well, so the
    // result does not show whether anything was written.
    if (auto *multi = dynamic_cast<ZMultiMeasurementDataTransport *>(transport))
        multi->WriteAll();
    return 0;
}
