// The repository's list of data sources: finding, adding, removing, recovering and replacing
// sources, references, duplicate names and which sensor measurements show their channel ids.

#include "data/core/ZDataRepository.h"

#include "base/strings/QStringHelper.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/IDataControl.h"
#include "data/measurements/ISensorMeasurement.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataSource.h"
#include "data/measurements/ZIndexMeasurement.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "data/measurements/ZWavelengthMeasurement.h"
#include "data/storage/IVideoAnalysisMeasurement.h"
#include "data/storage/ZDataSet.h"
#include "data/storage/ZVideoDataSource.h"

#include <QDebug>
#include <QHash>

namespace {

namespace Type = ZData::DataSourceType;

// The relationship of a source that is removed and recovered with the one it depends on.
constexpr auto DependentRelationship = ZDataRelationshipType::Enum(2);

// Reads the source's own type rather than trying a cast, so it also serves for const sources and
// costs no type lookup.
bool IsSensorMeasurement(const ZDataSource *source) {
    return source->GetDataSourceType() == Type::SensorMeasurement;
}

// Sources the user may remove; hardware and master sources leave only with the hardware or a reset.
bool IsRemovableByUser(const ZDataSource *source) {
    switch (source->GetDataSourceType()) {
    case Type::ExperimentalConstant:
        // Constants are the one type here whose answer depends on the single source: those defined
        // by the user may go, the others stay.
        return source->IsUserDefined();
    case Type::ImmediateCalculation:
    case Type::VideoDataSource:
    case Type::UserEnteredData:
    case Type::ModelRange:
    case Type::Calculation:
    case Type::VideoAnalysis:
    case Type::Snapshot:
    case Type::ConfigurableMeasurement:
        return true;
    default:
        return false;
    }
}

// Maps a naming convention to the matching getter. A value outside the listed ones falls through
// the switch to the generic name.
QString NameInConvention(const ZDataSource *source, ZData::NamingConventionID::Enum convention) {
    switch (convention) {
    case ZData::NamingConventionID::GenericName:
        return source->GetGenericName();
    case ZData::NamingConventionID::ShortName:
        return source->GetShortName();
    case ZData::NamingConventionID::LongName:
        return source->GetLongName();
    case ZData::NamingConventionID::SymbolName:
        return source->GetSymbolName();
    case ZData::NamingConventionID::MeasurementName:
        return source->GetMeasurementName();
    }
    return source->GetGenericName();
}

} // namespace

// ---- finding ----

ZDataSource *ZDataRepository::FindDataSource(const ExperimentUID &id) const {
    // The first entry with the id settles the search. If it is marked deleted the answer is null,
    // so callers can treat a result as live without testing again.
    for (ZDataSource *source : mDataSources)
        if (source->GetDataSourceID() == id)
            return source->IsDeleted() ? nullptr : source;
    return nullptr;
}

// The counterpart of FindDataSource: it answers only for a source that was removed but kept in the
// list, and gives null for a live one.
ZDataSource *ZDataRepository::FindDeletedDataSource(const ExperimentUID &id) const {
    for (ZDataSource *source : mDataSources)
        if (source->GetDataSourceID() == id)
            return source->IsDeleted() ? source : nullptr;
    return nullptr;
}

ZData::IDataSource *ZDataRepository::GetDataSource(const ExperimentUID &id) {
    ZDataSource *source = FindDataSource(id);
    return source ? source->GetDataSourceInterface() : nullptr;
}

ZData::IDataSource *ZDataRepository::GetDeletedDataSource(const ExperimentUID &id) {
    ZDataSource *source = FindDeletedDataSource(id);
    return source ? source->GetDataSourceInterface() : nullptr;
}

// Crosses from the public interface to the implementation. The result is null both for a null
// argument and for an interface object that is not built on ZDataSource, so callers have to test
// it.
ZDataSource *ZDataRepository::GetActualDataSource(ZData::IDataSource *source) {
    // Every source joins its implementation and its interface in one object.
    return dynamic_cast<ZDataSource *>(source);
}

namespace {

// The live source's own interface as I when its type is the one asked for.
template <class I> I *TypedInterface(ZDataSource *source, ZData::DataSourceType::Enum type) {
    // The type is compared before the cast, so a source that happens to implement the interface
    // under another type is not returned. A null source, as from a failed search, gives null.
    return source && source->GetDataSourceType() == type ? dynamic_cast<I *>(source->GetDataSourceInterface())
                                                         : nullptr;
}

} // namespace

ZData::IVideoDataSource *ZDataRepository::GetVideoDataSource(const ExperimentUID &id) {
    return TypedInterface<ZData::IVideoDataSource>(FindDataSource(id), Type::VideoDataSource);
}

ZData::ISensorMeasurement *ZDataRepository::GetSensorMeasurement(const ExperimentUID &id) {
    return TypedInterface<ZData::ISensorMeasurement>(FindDataSource(id), Type::SensorMeasurement);
}

ZData::IVideoAnalysisMeasurement *ZDataRepository::GetVideoAnalysisMeasurement(const ExperimentUID &id) {
    return TypedInterface<ZData::IVideoAnalysisMeasurement>(FindDataSource(id), Type::VideoAnalysis);
}

ZData::IDataControl *ZDataRepository::GetDataControl(const ExperimentUID &id) {
    ZDataSource *source = FindDataSource(id);
    // The cast starts from the implementation object itself, not from its public interface,
    // because the control methods are looked for on the measurement.
    return source && IsCollectingType(source->GetDataSourceType()) ? dynamic_cast<ZData::IDataControl *>(source)
                                                                   : nullptr;
}

void ZDataRepository::GetListOfDataGroupsForDataSource(const ExperimentUID &id,
                                                       QList<ZData::DataParameter::DataGroup::Enum> &groups) const {
    // The list is emptied first, so an unknown id leaves the caller with no groups rather than
    // with those of an earlier call.
    groups.clear();
    ZDataSource *source = FindDataSource(id);
    if (!source)
        return;
    if (const ZDataMeasurement *measurement = GetActualDataMeasurement(id)) {
        QMap<ZData::DataParameter::DataGroup::Enum, QMap<unsigned, ExperimentUID>> grouped;
        measurement->GetGroupedOrderedDataSetIDList(grouped, ZData::DataSetFilter::Ordinary);
        // Groups found in the data sets take precedence over the group of the source itself. The
        // keys of a QMap are distinct and sorted, so each group is listed once however many sets
        // it holds.
        if (!grouped.isEmpty()) {
            groups = grouped.keys();
            return;
        }
    }
    // Reached when the source is no measurement or has no ordinary data sets. The value 4095 is
    // not passed on as a group, and the list then stays empty.
    if (source->GetDataGroup() != ZData::DataParameter::DataGroup::Enum(4095))
        groups.append(source->GetDataGroup());
}

int ZDataRepository::GetNumDataSources(ZData::DataSourceType::Enum type) const {
    int count = 0;
    // Each condition chain is a bool that adds 0 or 1. Hidden and deleted sources are left out, so
    // the count can be smaller than the number of entries of that type in the list.
    for (const ZDataSource *source : mDataSources)
        count += !source->IsDeleted() && source->IsVisible() && source->GetDataSourceType() == type;
    return count;
}

ZData::IDataSource *ZDataRepository::FindDataSource(const QString &name, ZData::NamingConventionID::Enum convention) {
    // The measurement name is searched as a long name.
    if (convention == ZData::NamingConventionID::MeasurementName)
        convention = ZData::NamingConventionID::LongName;
    // Names need not be unique; the first live source in list order wins.
    for (ZDataSource *source : std::as_const(mDataSources))
        if (!source->IsDeleted() && NameInConvention(source, convention) == name)
            return source->GetDataSourceInterface();
    return nullptr;
}

// Uses the convention chosen for that source, so two sources in one list may be shown by different
// kinds of name. A source foreign to the repository gives an empty string.
QString ZDataRepository::GetNamingConventionName(ZData::IDataSource *source) const {
    const ZDataSource *actual = GetActualDataSource(source);
    return actual ? NameInConvention(actual, actual->GetNamingConvention()) : QString();
}

// ---- adding ----

ZDataToken ZDataRepository::_AddDataSource(ZDataSource *source) {
    // Short-circuiting matters here: a refused source has been deleted by AppendUnassociated, and
    // the early return keeps the lines below from touching it.
    if (!source || !AppendUnassociated(source))
        return ZDataToken();
    const ZDataToken token = source->GetDataToken();
    // The association follows the added event, so listeners of that event see the source before
    // the master measurements know of it.
    AddIndpendentMeasurementAssociation(token);
    return token;
}

// Takes ownership in either case: the source ends up in the list or is deleted. On false the
// caller's pointer is dangling. The name reflects that the master measurements are not told, which
// is left to _AddDataSource.
bool ZDataRepository::AppendUnassociated(ZDataSource *source) {
    // A second live source of an id would shadow the first.
    if (FindDataSource(source->GetDataSourceID())) {
        qWarning() << "ZDataRepository: a live source has the id" << source->GetDataSourceID().ToString()
                   << "already; the new one is dropped";
        delete source;
        return false;
    }
    // The source enters the list before the event is raised, so a listener can already look it up
    // by its id.
    mDataSources.append(source);
    // The arguments are built only if somebody listens. The other repository events are guarded in
    // the same way.
    if (DataSourceAddedEvent.GetDelegateCount() != 0) {
        ZData::ZDataSourceEventArgs args(source->GetDataSourceInterface());
        DataSourceAddedEvent.Raise(*this, args);
    }
    return true;
}

ZDataToken ZDataRepository::AddNewDataMeasurement(const QString &name, ZDataMeasurement *measurement) {
    if (!measurement)
        return ZDataToken();
    // The name is set before the source is added, so listeners of the added event do not meet an
    // unnamed measurement.
    measurement->SetLongName(name);
    return _AddDataSource(measurement);
}

ZDataToken ZDataRepository::AddVideoDataSource(const QString &name, ZVideoDataSource *source) {
    if (!source)
        return ZDataToken();
    source->SetLongName(name);
    // Goes around _AddDataSource on purpose of the result: a video source is listed and announced
    // like the others, but is not associated with the time, date, index and wavelength
    // measurements.
    return AppendUnassociated(source) ? source->GetDataToken() : ZDataToken();
}

void ZDataRepository::AddDataSource(ZData::IDataSource *source) {
    ZDataSource *actual = GetActualDataSource(source);
    // Only a foreign object is worth a warning. A null argument passes silently, and
    // _AddDataSource ignores the null that results in both cases.
    if (!actual && source)
        qWarning() << "ZDataRepository::AddDataSource: not a data source of the repository";
    _AddDataSource(actual);
}

void ZDataRepository::AddIndpendentMeasurementAssociation(const ZDataToken &token) {
    // The casts give the four pointers one type, as the braced list requires. Those that are null
    // stay null through the cast and are skipped, so the call also works when not all masters
    // exist.
    for (ZData::IIndependentMeasurement *master : {static_cast<ZData::IIndependentMeasurement *>(mTimeMeasurement),
                                                  static_cast<ZData::IIndependentMeasurement *>(mDateTimeMeasurement),
                                                  static_cast<ZData::IIndependentMeasurement *>(mIndexMeasurement),
                                                  static_cast<ZData::IIndependentMeasurement *>(mWavelengthMeasurement)})
        if (master)
            master->AddAssociation(token);
}

// ---- removing and recovering ----

bool ZDataRepository::RemoveDataSourceFromList(const ExperimentUID &id, bool keepForRecovery) {
    ZDataSource *source = FindDataSource(id);
    // A source that is not live cannot be set aside for recovery again, but one already set aside
    // can still be removed for good.
    if (!source)
        return keepForRecovery ? false : RemoveDeletedDataSource(id);
    ZData::ZDataSourceDeletedEventArgs args(source->GetDataSourceInterface(), keepForRecovery);
    // Marking comes first, so the steps below and the searches they make no longer count the
    // source as live. It also lets RemoveDeletedDataSource find it, since that looks only for
    // marked sources.
    source->SetDeleted(true);
    StopCollectingByRemovedSource(source);
    DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceDeletion(source);
    // Final removal raises the repository's deleted event itself, so returning here avoids raising
    // it twice. The source is gone after this call.
    if (!keepForRecovery)
        return RemoveDeletedDataSource(id);
    if (DataSourceDeletedEvent.GetDelegateCount() != 0)
        DataSourceDeletedEvent.Raise(*this, args);
    source->RaiseSourceDeletedEvent(args);
    return true;
}

// A source that goes while a run records or a replay plays leaves it first. A replay is
// reached too: it runs while the recording mode is None.
void ZDataRepository::StopCollectingByRemovedSource(ZDataSource *source) {
    // Collection kind 4 is the replay; it is tested apart from the recording mode for the reason
    // given above.
    const bool replaying = mCollectionKind == 4;
    if (mRecordingMode == ZData::RecordingMode::None && !replaying)
        return;
    // Video sources are handled apart because they are stopped through methods of their own class,
    // and the return keeps them from reaching the measurement branch.
    if (source->GetDataSourceType() == ZData::DataSourceType::VideoDataSource) {
        if (auto *video = dynamic_cast<ZVideoDataSource *>(source)) {
            if (replaying)
                video->StopDataReplay();
            else
                video->StopRecordingData();
        }
        return;
    }
    auto *measurement =
        IsCollectingType(source->GetDataSourceType()) ? dynamic_cast<ZDataMeasurement *>(source) : nullptr;
    if (!measurement)
        return;
    // The way to stop has to match the way collection was started. Kinds 1 and 3 end with the
    // largest time value, kind 2 ends remote data and kind 4 ends the replay; other kinds need
    // nothing.
    switch (mCollectionKind) {
    case 1:
    case 3:
        measurement->StopCollectingData(ZData::MaxTimeValue);
        break;
    case 2:
        measurement->StopCollectinRemoteData();
        break;
    case 4:
        measurement->StopDataReplay();
        break;
    default:
        break;
    }
}

bool ZDataRepository::RemoveDeletedDataSource(const ExperimentUID &id) {
    ZDataSource *source = FindDeletedDataSource(id);
    // Refuses a live source, so an object cannot be destroyed without having been marked, stopped
    // and taken out of the channel id display first.
    if (!source)
        return false;
    // Listeners drop their references before the object goes.
    if (DataSourceDeletedEvent.GetDelegateCount() != 0) {
        ZData::ZDataSourceDeletedEventArgs args(source->GetDataSourceInterface(), false);
        DataSourceDeletedEvent.Raise(*this, args);
    }
    // The pointer leaves the list before the object is destroyed, so no later walk over the list
    // can meet it.
    mDataSources.removeOne(source);
    delete source;
    return true;
}

// Removes a source and then those that depend on it. The result speaks for the named source only;
// a dependent source that may not be removed by the user stays and does not change it.
bool ZDataRepository::RemoveDataSource(const ExperimentUID &id, bool keepForRecovery) {
    QVector<ExperimentUID> related;
    bool result = false;
    if (ZDataSource *source = FindDataSource(id)) {
        if (!IsRemovableByUser(source))
            return false;
        // The related ids are copied out beforehand, because without recovery the source no longer
        // exists after the next call.
        related = source->GetRelatedDataSourceIDs(DependentRelationship, false);
        RemoveDataSourceFromList(id, keepForRecovery);
        result = true;
    } else if (keepForRecovery) {
        return false;
    } else if (ZDataSource *deleted = FindDeletedDataSource(id)) {
        related = deleted->GetRelatedDataSourceIDs(DependentRelationship, false);
        result = RemoveDeletedDataSource(id);
    }
    // Dependent sources follow the source they depend on.
    for (const ExperimentUID &relatedID : std::as_const(related))
        RemoveDataSource(relatedID, keepForRecovery);
    return result;
}

bool ZDataRepository::RecoverDataSource(const ExperimentUID &id) {
    ZDataSource *source = FindDeletedDataSource(id);
    if (!source)
        return false;
    // Cleared first, because the rest of the recovery, and any listener, must find the source by
    // the live search.
    source->SetDeleted(false);
    DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceUndeletion(source);
    if (auto *measurement = IsCollectingType(source->GetDataSourceType()) ? dynamic_cast<ZDataMeasurement *>(source)
                                                                          : nullptr) {
        // The runs of its data come back with it.
        QList<ExperimentUID> sets;
        measurement->GetDataSetIDList(sets, ZData::DataSetFilter::All);
        ZDataParameterManager *manager = ZDataParameterManager::Instance();
        for (const ExperimentUID &setID : std::as_const(sets)) {
            const ZDataSet *set = measurement->GetDataSet(setID);
            // Only sets that are runs have run parameters to bring back. The set pointer is
            // tested, as an id from the list is looked up anew.
            if (manager && set && set->IsDataSetARun())
                manager->RecoverRunParameterSet(setID);
        }
        // A replay may have started while the source was set aside, so it has to be joined now.
        if (mCollectionKind == 4 && !mReplayRunID.IsNull())
            measurement->StartDataReplay(mReplayRunID, mReplayControl);
    }
    ZData::ZDataSourceUndeletedEventArgs args(source->GetDataSourceInterface());
    if (DataSourceUndeletedEvent.GetDelegateCount() != 0)
        DataSourceUndeletedEvent.Raise(*this, args);
    source->RaiseSourceUndeletedEvent(args);
    AddIndpendentMeasurementAssociation(source->GetDataToken());
    const QVector<ExperimentUID> related = source->GetRelatedDataSourceIDs(DependentRelationship, true);
    for (const ExperimentUID &relatedID : related)
        RecoverDataSource(relatedID);
    return true;
}

// Makes one live source stand in for another by copying its names, display settings and error
// properties, then linking the two by id. Neither is removed here, so both stay in the list; if
// either id is not live nothing is changed.
void ZDataRepository::ReplaceDataSource(const ExperimentUID &oldID, const ExperimentUID &newID, bool flag) {
    ZDataSource *oldSource = FindDataSource(oldID);
    ZDataSource *newSource = FindDataSource(newID);
    if (!oldSource || !newSource)
        return;
    newSource->SetLongName(oldSource->GetLongName());
    newSource->SetShortName(oldSource->GetShortName());
    newSource->SetSymbolName(oldSource->GetSymbolName());
    newSource->SetNamingConvention(oldSource->GetNamingConvention());
    newSource->SetDefaultUnit(oldSource->GetDefaultUnit());
    ZNumberFormatter formatter = oldSource->GetNumberFormatter();
    newSource->SetNumberFormatter(formatter);
    newSource->SetShowMeasurementSymbol(oldSource->GetShowMeasurementSymbol());
    newSource->SetShowUnits(oldSource->GetShowUnits());
    oldSource->CopyErrorProperties(newSource);
    // The links are set in both directions before the event, so a listener can follow them from
    // either source.
    newSource->SetReplacedDataSourceID(oldID);
    oldSource->SetReplacementDataSourceID(newID);
    if (DataSourceReplacedEvent.GetDelegateCount() != 0) {
        ZData::ZDataSourceReplacedEventArgs args(oldID, newID, flag);
        DataSourceReplacedEvent.Raise(*this, args);
    }
}

// ---- references ----

void ZDataRepository::AddMeasurementReference(const ZDataToken &token) {
    // A token whose source is not live is ignored, so the caller need not check whether the source
    // was removed in the meantime.
    if (ZDataSource *source = FindDataSource(token.GetDataSourceID()))
        source->AddMeasurementReference();
}

void ZDataRepository::RemoveMeasurementReference(const ZDataToken &token) {
    if (ZDataSource *source = FindDataSource(token.GetDataSourceID()))
        source->RemoveMeasurementReference();
}

void ZDataRepository::SetAutoReferenceSensorMeasurements(bool on) {
    // Repeating the current setting must do nothing. Without this test, switching on twice would
    // add two references to each sensor, and switching off once would take back only one.
    if (on == mAutoReferenceSensorMeasurements)
        return;
    mAutoReferenceSensorMeasurements = on;
    for (ZDataSource *source : LiveSensorMeasurements()) {
        if (on)
            source->AddMeasurementReference();
        else
            source->RemoveMeasurementReference();
    }
}

// ---- duplicate names ----

bool ZDataRepository::CheckDuplicateMeasurementName(const QString &name,
                                                    ZData::NamingConventionID::Enum convention) const {
    // An empty name is never reported as a duplicate, so several sources may be unnamed.
    if (name.isEmpty())
        return false;
    for (const ZDataSource *source : mDataSources) {
        if (source->IsDeleted())
            continue;
        switch (convention) {
        case ZData::NamingConventionID::GenericName:
            if (source->GetGenericName() == name)
                return true;
            break;
        case ZData::NamingConventionID::SymbolName:
            if (source->GetDataSourceType() != Type::ExperimentalConstant && source->MatchesLongName(name))
                return true;
            break;
        default:
            if (source->MatchesLongName(name))
                return true;
        }
    }
    return false;
}

bool ZDataRepository::CheckDuplicateMeasurementName(const QString &name, ZData::NamingConventionID::Enum convention,
                                                    bool forSensorMeasurement, bool sensorMeasurementsMayShare) const {
    if (name.isEmpty())
        return false;
    // The two flags matter for long names alone; other conventions go to the simpler check and the
    // flags are dropped.
    if (convention != ZData::NamingConventionID::LongName)
        return CheckDuplicateMeasurementName(name, convention);
    for (const ZDataSource *source : mDataSources) {
        if (source->IsDeleted() || !source->MatchesLongName(name))
            continue;
        // A sensor measurement can tell itself apart by showing its channel id.
        if (sensorMeasurementsMayShare && !forSensorMeasurement && IsSensorMeasurement(source))
            continue;
        return true;
    }
    return false;
}

bool ZDataRepository::CheckDuplicateMeasurementNameWithID(const QString &name,
                                                          ZData::NamingConventionID::Enum convention,
                                                          const ExperimentUID &id) const {
    const ZDataSource *source = FindDataSource(id);
    // Without a live source there is no qualifier and no type to go by, so the bare name gets the
    // plain check.
    if (!source)
        return CheckDuplicateMeasurementName(name, convention);
    // The name is tested in the form in which it would be shown: a source that displays its
    // qualifier is compared with the qualifier built in.
    const QString tested = source->GetShowDataSourceNameQualifier()
                               ? QStringHelper::BuildDataName(name, source->GetDataSourceNameQualifier(), false)
                               : name;
    return CheckDuplicateMeasurementName(tested, convention, IsSensorMeasurement(source), true);
}

// ---- channel ids ----

QList<ZDataSource *> ZDataRepository::LiveSensorMeasurements() const {
    // Returns a separate list of pointers in repository order. The sources remain owned by the
    // repository, so the list should be used at once and not kept.
    QList<ZDataSource *> sensors;
    for (ZDataSource *source : mDataSources)
        if (!source->IsDeleted() && IsSensorMeasurement(source))
            sensors.append(source);
    return sensors;
}

void ZDataRepository::DetermineWhichMeasurementsNeedToShowChannelID() {
    // During shutdown the sources are being taken down, and working out labels for them would
    // serve nothing.
    if (mShuttingDown)
        return;
    QHash<int, QList<ZDataSource *>> groups;
    // A QHash has no fixed order, so the types are noted as they first appear and the groups are
    // handled in that order.
    QList<int> order;
    for (ZDataSource *source : LiveSensorMeasurements()) {
        const int type = source->GetGenericMeasurementType();
        if (!groups.contains(type))
            order.append(type);
        groups[type].append(source);
    }
    for (int type : std::as_const(order)) {
        const QList<ZDataSource *> &group = groups[type];
        const QString qualifier = group.first()->GetDataSourceNameQualifier();
        // Sensors of one type are compared by qualifier with the first of the group. Qualifiers 1,
        // 1 and 2 make all three show theirs, while 1 and 1, or a single sensor, need none on this
        // account.
        const bool sameChannel = std::all_of(group.begin(), group.end(), [&](const ZDataSource *source) {
            return source->GetDataSourceNameQualifier() == qualifier;
        });
        for (ZDataSource *source : group) {
            bool show = !sameChannel;
            // Even a group on one channel shows the qualifier for a sensor whose long name is also
            // borne by a live source that is not a sensor.
            for (const ZDataSource *other : std::as_const(mDataSources))
                show = show || (!other->IsDeleted() && !IsSensorMeasurement(other) &&
                                source->MatchesLongName(other->GetLongName()));
            source->SetShowDataSourceNameQualifier(show);
        }
    }
}

void ZDataRepository::DetermineWhichMeasurementsNeedToShowSymbolChannelIDs() {
    if (mShuttingDown)
        return;
    const QList<ZDataSource *> sensors = LiveSensorMeasurements();
    for (ZDataSource *source : sensors) {
        // Unlike the check for long names this works sensor by sensor: the qualifier appears only
        // if another sensor has the same symbol on a different channel. With T on 1, T on 2 and P
        // on 3, the first two show it and the third does not.
        const bool show = std::any_of(sensors.begin(), sensors.end(), [source](const ZDataSource *other) {
            return other != source && other->GetSymbolName() == source->GetSymbolName() &&
                   other->GetDataSourceNameQualifier() != source->GetDataSourceNameQualifier();
        });
        source->SetShowSymbolQualifierName(show);
    }
}

void ZDataRepository::ShowChannelIDOfNamesakes(const QString &name, bool show) {
    QList<ZDataSource *> namesakes;
    for (ZDataSource *source : LiveSensorMeasurements())
        if (source->MatchesLongName(name))
            namesakes.append(source);
    // Sensor measurements that share the name still need their channel ids to be told apart.
    for (ZDataSource *source : std::as_const(namesakes))
        source->SetShowDataSourceNameQualifier(show || namesakes.size() != 1);
}

void ZDataRepository::DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceDeletion(ZDataSource *source) {
    // A source that is not a sensor has given up its name, so a sensor that showed its channel id
    // because of it may hide it again. Removed sensors do not trigger this.
    if (!mShuttingDown && source && !IsSensorMeasurement(source))
        ShowChannelIDOfNamesakes(source->GetLongName(), false);
}

void ZDataRepository::DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceUndeletion(ZDataSource *source) {
    // The name is in use again, so sensors that bear it must show their channel ids even if there
    // is only one.
    if (!mShuttingDown && source && !IsSensorMeasurement(source))
        ShowChannelIDOfNamesakes(source->GetLongName(), true);
}

void ZDataRepository::DetermineWhichMeasurementsNeedToShowChannelIDOnNameChange(ZDataSource *source,
                                                                              const QString &oldName,
                                                                              const QString &newName) {
    if (mShuttingDown || !source || IsSensorMeasurement(source))
        return;
    // The old name is released before the new one is claimed. A sensor that matches both names
    // must end up showing its channel id, and in the reverse order the release would hide it
    // again.
    ShowChannelIDOfNamesakes(oldName, false);
    ShowChannelIDOfNamesakes(newName, true);
}
