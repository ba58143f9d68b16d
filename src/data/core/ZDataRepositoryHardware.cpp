// The repository follows the hardware layer: a new hardware measurement gets a sensor measurement,
// a removed one is deleted (for undo or for good), a restored one recovered, and the layer's
// questions whether a measurement or sensor may go are answered from the data held.

#include "data/core/ZDataRepository.h"

#include "base/events/ZTwoArgDelegate.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "hardware/core/IQuorv.h"
#include "hardware/core/MeasurementEventArgs.h"
#include "hardware/core/QuorvEventArgs.h"
#include "hardware/interfaces/IInterface.h"
#include "hardware/sensors/IMeasurement.h"
#include "hardware/sensors/ISensor.h"

#include <QDebug>

namespace {

namespace Type = ZData::DataSourceType;

// Sources that stand for another one (virtual sensor measurements) are removed and restored with it.
constexpr auto kDependentRelation = ZDataRelationshipType::Enum(0);
constexpr auto kSensorMeasurementRelation = ZRelatedDataSourceType::Enum(2);
// Both questions, whether a measurement and whether a sensor may be removed, count data sets
// through this filter, so the two answers rest on the same idea of "holds data".
constexpr auto kAllDataSets = ZData::DataSetFilter::All;

template <class Args>
using HardwareDelegate = ZTwoArgDelegate<ZDataRepository, ZDataRepository, Quorv::IQuorv &, Args &>;

// Adds or removes one handler; the same delegate removes what it added.
template <class Args>
void Bind(bool subscribe, ZEvent<Quorv::IQuorv &, Args &> &event, ZDataRepository *repository,
          void (ZDataRepository::*handler)(Quorv::IQuorv &, Args &)) {
    // A new delegate is built for each call and none is stored. Removal therefore depends on the
    // repository and the handler being the same pair that was given when adding.
    if (subscribe)
        event.AddDelegate(HardwareDelegate<Args>(repository, handler));
    else
        event.RemoveDelegate(HardwareDelegate<Args>(repository, handler));
}

// The sources that stand for this one, live and deleted (a deleted one moved to the deleted list).
QVector<ExperimentUID> DependentIDs(const ZDataSource *source) {
    // The two queries can overlap, so the second adds just the ids not yet present. If the first
    // gives A and B and the second B and C, the result is A, B, C, and no source is removed or
    // restored twice.
    QVector<ExperimentUID> ids = source->GetRelatedDataSourceIDs(kDependentRelation, kSensorMeasurementRelation);
    for (const ExperimentUID &id : source->GetRelatedDataSourceIDs(kDependentRelation, true))
        if (!ids.contains(id))
            ids.append(id);
    return ids;
}

// Accepts null, so lookups can be passed in directly. The type is tested before the cast, which
// keeps out a source of this class that reports another type.
ZSensorMeasurement *AsSensorMeasurement(ZDataSource *source) {
    return source && source->GetDataSourceType() == Type::SensorMeasurement ? dynamic_cast<ZSensorMeasurement *>(source)
                                                                            : nullptr;
}

} // namespace

void ZDataRepository::SubscribeToHardware(bool subscribe) {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    // Without a hardware layer there is nothing to follow, and the call does nothing in either
    // direction.
    if (!hardware)
        return;
    // One list serves both subscribing and unsubscribing, so an event added here is also released.
    // The delegates refer to this repository, which has to unsubscribe before it goes away.
    Bind(subscribe, hardware->MeasurementAdded, this, &ZDataRepository::OnMeasurementAdded);
    Bind(subscribe, hardware->MeasurementRemoved, this, &ZDataRepository::OnMeasurementRemoved);
    Bind(subscribe, hardware->MeasurementRestored, this, &ZDataRepository::OnMeasurementRestored);
    Bind(subscribe, hardware->CanRemoveMeasurement, this, &ZDataRepository::OnCanRemoveMeasurement);
    Bind(subscribe, hardware->MeasurementValid, this, &ZDataRepository::OnMeasurementValid);
    Bind(subscribe, hardware->MeasurementInvalid, this, &ZDataRepository::OnMeasurementInvalid);
    // The begin and end events open and close a batch on the time measurements. They have to stay
    // bound in pairs, or a batch would be left open or closed without having begun.
    Bind(subscribe, hardware->BeginAddingMeasurements, this, &ZDataRepository::OnBeginAddingMeasurementsHandler);
    Bind(subscribe, hardware->EndAddingMeasurements, this, &ZDataRepository::OnEndAddingMeasurementsHandler);
    Bind(subscribe, hardware->BeginRemovingMeasurements, this, &ZDataRepository::OnBeginRemovingMeasurementsHandler);
    Bind(subscribe, hardware->EndRemovingMeasurements, this, &ZDataRepository::OnEndRemovingMeasurementsHandler);
    Bind(subscribe, hardware->SensorAdded, this, &ZDataRepository::OnSensorAdded);
    Bind(subscribe, hardware->CanRemoveSensor, this, &ZDataRepository::OnCanRemoveSensor);
    Bind(subscribe, hardware->SensorChannelIDNameChanged, this, &ZDataRepository::OnSensorChannelIDNameChanged);
    Bind(subscribe, hardware->VideoSensorAdded, this, &ZDataRepository::OnVideoSensorAdded);
    Bind(subscribe, hardware->VideoSensorRemoved, this, &ZDataRepository::OnVideoSensorRemoved);
    Bind(subscribe, hardware->VideoSensorRestored, this, &ZDataRepository::OnVideoSensorRestored);
    Bind(subscribe, hardware->VideoSensorConnected, this, &ZDataRepository::OnVideoSensorConnected);
    Bind(subscribe, hardware->VideoSensorDisconnected, this, &ZDataRepository::OnVideoSensorDisconnected);
    Bind(subscribe, hardware->VideoMeasurementAdded, this, &ZDataRepository::OnVideoMeasurementAdded);
    Bind(subscribe, hardware->VideoMeasurementRemoved, this, &ZDataRepository::OnVideoMeasurementRemoved);
    Bind(subscribe, hardware->VideoMeasurementRestored, this, &ZDataRepository::OnVideoMeasurementRestored);
    Bind(subscribe, hardware->CanRemoveVideoSensor, this, &ZDataRepository::OnCanRemoveVideoSensor);
    // Connecting and disconnecting share a handler that does not learn which of the two happened;
    // it leaves it to CheckConnection to find the present state.
    Bind(subscribe, hardware->SensorConnected, this, &ZDataRepository::OnSensorConnectedOrDisconnected);
    Bind(subscribe, hardware->SensorDisconnected, this, &ZDataRepository::OnSensorConnectedOrDisconnected);
    Bind(subscribe, hardware->InterfaceSubtypeChanged, this, &ZDataRepository::OnInterfaceSubtypeChanged);
}

// Both decisions are made over the whole set of measurements, so this runs after the set or the
// channel names have changed.
void ZDataRepository::RefreshChannelIDs() {
    DetermineWhichMeasurementsNeedToShowChannelID();
    DetermineWhichMeasurementsNeedToShowSymbolChannelIDs();
}

// ---- measurements ----

void ZDataRepository::OnMeasurementAdded(Quorv::IQuorv &, Quorv::MeasurementAddedEventArgs &args) {
    Quorv::IMeasurement *hardware = args.GetMeasurement();
    if (!hardware)
        return;
    const ExperimentUID id = hardware->GetEUID();
    // A flagged measurement brings back its deleted source, with the runs that source still holds.
    // If no deleted source has the id, the flag has no effect and the measurement is treated like
    // a new one.
    if (args.GetFlag() && FindDeletedDataSource(id)) {
        RestoreSensorMeasurement(hardware);
        return;
    }
    // A live source of the id already: it takes the measurement back instead of getting a twin.
    if (ZDataSource *live = FindDataSource(id)) {
        // Only a live source that has lost its hardware is connected. One that is still bound
        // keeps its present measurement, and a source of another type is reported and left alone.
        if (ZSensorMeasurement *measurement = AsSensorMeasurement(live); measurement && !measurement->GetMeasurement())
            measurement->ConnectToMeasurement(hardware);
        else if (!measurement)
            qWarning() << "ZDataRepository::OnMeasurementAdded: the id" << id.ToString() << "names another source";
        return;
    }
    auto *measurement = new ZSensorMeasurement(id);
    // The connection is tried before the measurement enters the list, so a failure can be undone
    // by deleting it: no list or listener has seen it yet.
    if (!measurement->ConnectToMeasurement(hardware)) {
        delete measurement;
        return;
    }
    // The reference has a lasting effect: while the count is above zero, OnCanRemoveMeasurement
    // and OnCanRemoveSensor answer no.
    if (mAutoReferenceSensorMeasurements)
        measurement->AddMeasurementReference();
    // The measurement joins the list first, so that the channel id pass includes it. Listeners are
    // told after that pass and find the names settled, and the association with the independent
    // measurements follows last.
    mDataSources.append(measurement);
    RefreshChannelIDs();
    // The event arguments are built only if someone listens.
    if (DataSourceAddedEvent.GetDelegateCount() != 0) {
        ZData::ZDataSourceEventArgs added(measurement->GetDataSourceInterface());
        DataSourceAddedEvent.Raise(*this, added);
    }
    AddIndpendentMeasurementAssociation(measurement->GetDataToken());
}

void ZDataRepository::OnMeasurementRemoved(Quorv::IQuorv &, Quorv::MeasurementRemovedEventArgs &args) {
    Quorv::IMeasurement *hardware = args.GetMeasurement();
    ZDataSource *source = hardware ? FindDataSource(hardware->GetEUID()) : nullptr;
    // The ids are collected before anything is removed, because removal changes the relations that
    // DependentIDs reads. Dependents come first and the source itself last, so none outlives the
    // source it stands for.
    QVector<ExperimentUID> ids;
    if (source) {
        ids = DependentIDs(source);
        ids.append(source->GetDataSourceID());
    }
    // Keep true means the sources may come back through an undo; false removes them for good.
    const bool keep = args.GetKeep();
    for (const ExperimentUID &id : std::as_const(ids)) {
        ZDataSource *related = FindDataSource(id);
        if (!related)
            continue; // already deleted; a removal for good still reaches it below
        // The association is dropped while the source is still live and can supply its token. For
        // a removal for good this is the last chance, as the second loop removes the sources.
        for (ZTimeMeasurement *master : {mTimeMeasurement, mDateTimeMeasurement})
            if (master)
                master->RemoveAssociation(related->GetDataToken());
        if (keep) {
            // With true the source moves to the deleted list and stays in memory, which is why
            // related can still be used on the next line to let go of the hardware.
            RemoveDataSourceFromList(id, true);
            if (ZSensorMeasurement *measurement = AsSensorMeasurement(related))
                measurement->DisconnectFromMeasurement();
        }
    }
    // A separate loop, so that no source goes before the associations of all are dropped. Take
    // source S with a live dependent V and a deleted one W: the first loop handles V and S, and
    // this one removes V, W and S.
    if (!keep)
        for (const ExperimentUID &id : std::as_const(ids))
            RemoveDataSourceFromList(id, false);
    RefreshChannelIDs();
}

void ZDataRepository::RestoreSensorMeasurement(Quorv::IMeasurement *hardware) {
    const ExperimentUID id = hardware->GetEUID();
    // Only the deleted list is searched, so restoring a measurement whose source is live changes
    // nothing.
    ZSensorMeasurement *measurement = AsSensorMeasurement(FindDeletedDataSource(id));
    if (!measurement)
        return;
    // Connected before it is recovered, so the source is already bound to its hardware when it
    // returns to the live list.
    measurement->ConnectToMeasurement(hardware);
    RecoverDataSource(id);
    // The ids include dependents that are still live; the lookup in the deleted list gives null
    // for those and they are skipped. The others are bound to the same hardware measurement as the
    // source they stand for.
    for (const ExperimentUID &related : DependentIDs(measurement)) {
        ZSensorMeasurement *dependent = AsSensorMeasurement(FindDeletedDataSource(related));
        if (!dependent)
            continue;
        dependent->ConnectToMeasurement(hardware);
        RecoverDataSource(related);
    }
}

void ZDataRepository::OnMeasurementRestored(Quorv::IQuorv &, Quorv::MeasurementEventArgs &args) {
    if (Quorv::IMeasurement *hardware = args.GetMeasurement())
        RestoreSensorMeasurement(hardware);
}

void ZDataRepository::OnCanRemoveMeasurement(Quorv::IQuorv &, Quorv::MeasurementQueryEventArgs &args) {
    // Yes is the starting answer: a hardware measurement that the repository has no source for
    // holds nothing that could be lost.
    bool answer = true;
    ZDataSource *source = args.GetMeasurement() ? FindDataSource(args.GetMeasurement()->GetEUID()) : nullptr;
    if (source) {
        // A reference blocks removal by itself, even with no data. Otherwise a collecting source
        // blocks it as soon as it has one data set; sources of other types do not block it.
        if (source->GetMeasurementReferenceCount() > 0) {
            answer = false;
        } else if (IsCollectingType(source->GetDataSourceType())) {
            const auto *measurement = dynamic_cast<const ZDataMeasurement *>(source);
            answer = !measurement || measurement->GetNumberOfDataSets(kAllDataSets) == 0;
        }
    }
    args.SetAnswer(answer);
}

void ZDataRepository::CheckConnections(Quorv::IMeasurement *hardware) {
    for (ZDataSource *source : std::as_const(mDataSources))
        if (ZSensorMeasurement *measurement = AsSensorMeasurement(source);
            measurement && hardware && measurement->GetMeasurement() == hardware)
            measurement->CheckConnection();
}

void ZDataRepository::OnMeasurementValid(Quorv::IQuorv &, Quorv::MeasurementEventArgs &args) {
    CheckConnections(args.GetMeasurement());
}

void ZDataRepository::OnMeasurementInvalid(Quorv::IQuorv &, Quorv::MeasurementEventArgs &args) {
    CheckConnections(args.GetMeasurement());
}

// Covers the two time measurements, the same ones that OnMeasurementRemoved takes associations
// from. Each call with true needs a later one with false.
void ZDataRepository::SetMastersInBatch(bool begin) {
    for (ZTimeMeasurement *master : {mTimeMeasurement, mDateTimeMeasurement}) {
        if (!master)
            continue;
        if (begin)
            master->BeginBatchAddRemove();
        else
            master->EndBatchAddRemove();
    }
}

void ZDataRepository::OnBeginAddingMeasurementsHandler(Quorv::IQuorv &, Quorv::SensorEventArgs &) {
    // A sensor can bring several measurements, each with its own association. Inside the batch
    // these are gathered, and the rebuild happens once, at the end event.
    SetMastersInBatch(true);
}

void ZDataRepository::OnEndAddingMeasurementsHandler(Quorv::IQuorv &, Quorv::SensorEventArgs &) {
    SetMastersInBatch(false);
}

void ZDataRepository::OnBeginRemovingMeasurementsHandler(Quorv::IQuorv &, Quorv::SensorEventArgs &) {
    // The RemoveAssociation calls made by OnMeasurementRemoved between the begin and end events
    // fall into this batch.
    SetMastersInBatch(true);
}

void ZDataRepository::OnEndRemovingMeasurementsHandler(Quorv::IQuorv &, Quorv::SensorEventArgs &) {
    SetMastersInBatch(false);
}

// ---- sensors ----

// The sensor's measurements arrive with their own events.
void ZDataRepository::OnSensorAdded(Quorv::IQuorv &, Quorv::SensorEventArgs &) {}

void ZDataRepository::OnCanRemoveSensor(Quorv::IQuorv &, Quorv::SensorQueryEventArgs &args) {
    // A missing sensor gives an empty collection, so the loop is skipped and the answer is yes.
    const Quorv::MeasurementCollection measurements =
        args.GetSensor() ? args.GetSensor()->Measurements() : Quorv::MeasurementCollection();
    int references = 0;
    for (const Quorv::IMeasurement *hardware : measurements) {
        ZDataSource *source = hardware ? FindDataSource(hardware->GetEUID()) : nullptr;
        if (!source)
            continue;
        // References are summed over the sensor's measurements, while data in any one of them
        // settles the answer at once. Two channels without data and with 0 and 1 references give a
        // sum of 1, and the sensor has to stay.
        references += source->GetMeasurementReferenceCount();
        const auto *measurement = dynamic_cast<const ZDataMeasurement *>(source);
        if (IsCollectingType(source->GetDataSourceType()) && measurement &&
            measurement->GetNumberOfDataSets(kAllDataSets) > 0) {
            args.SetAnswer(false);
            return;
        }
    }
    args.SetAnswer(references <= 0);
}

void ZDataRepository::OnSensorChannelIDNameChanged(Quorv::IQuorv &, Quorv::SensorEventArgs &args) {
    Quorv::ISensor *sensor = args.GetSensor();
    for (ZDataSource *source : std::as_const(mDataSources)) {
        ZSensorMeasurement *measurement = AsSensorMeasurement(source);
        // Only live measurements of this sensor that are bound to hardware can supply a channel
        // name; the null test on the sensor keeps a missing one from matching measurements that
        // have none.
        if (!measurement || source->IsDeleted() || !sensor || measurement->GetSensor() != sensor ||
            !measurement->GetMeasurement())
            continue;
        const QString channel = measurement->GetMeasurement()->GetUniqueChannelIDString();
        // The channel's own name comes first and the interface's qualified name second. If neither
        // exists, the measurement keeps the qualifier it had.
        if (!channel.isEmpty())
            measurement->SetDataSourceNameQualifier(channel);
        else if (Quorv::IInterface *interface = sensor->GetInterface(); interface && interface->HasQualifiedName())
            measurement->SetDataSourceNameQualifier(interface->GetQualifiedName());
    }
    // Done once after the loop, when all the sensor's measurements have their new qualifiers,
    // since the decision compares names across measurements.
    RefreshChannelIDs();
}

void ZDataRepository::OnSensorConnectedOrDisconnected(Quorv::IQuorv &, Quorv::SensorEventArgs &args) {
    for (ZDataSource *source : std::as_const(mDataSources))
        if (ZSensorMeasurement *measurement = AsSensorMeasurement(source);
            measurement && !source->IsDeleted() && args.GetSensor() && measurement->GetSensor() == args.GetSensor())
            measurement->CheckConnection();
}

// Video sensors bring their measurements through the video-measurement events.
void ZDataRepository::OnVideoSensorAdded(Quorv::IQuorv &, Quorv::VideoSensorEventArgs &) {}
// The video sensor handlers without a body still have to exist, because SubscribeToHardware binds
// each of them by name.
void ZDataRepository::OnVideoSensorRemoved(Quorv::IQuorv &, Quorv::VideoSensorRemovedEventArgs &) {}
void ZDataRepository::OnVideoSensorRestored(Quorv::IQuorv &, Quorv::VideoSensorEventArgs &) {}
void ZDataRepository::OnVideoSensorConnected(Quorv::IQuorv &, Quorv::VideoSensorConnectionEventArgs &) {}
void ZDataRepository::OnVideoSensorDisconnected(Quorv::IQuorv &, Quorv::VideoSensorConnectionEventArgs &) {}

// ---- interfaces ----

void ZDataRepository::OnInterfaceSubtypeChanged(Quorv::IQuorv &, Quorv::InterfaceSubtypeChangedEventArgs &args) {
    Quorv::IInterface *interface = args.GetInterface();
    const ZData::InterfaceSubType::Enum previous = args.GetPreviousSubType();
    // Other kinds of interface, and a change whose previous subtype is 0, leave the colours as
    // they are.
    if (!interface || interface->GetInterfaceType() != ZData::InterfaceType::Trackster ||
        previous == ZData::InterfaceSubType::Enum(0))
        return;
    // The measurements are gathered first and recoloured only at the end, so the change applies to
    // the whole cart or not at all.
    QList<ZSensorMeasurement *> cart;
    for (ZDataSource *source : std::as_const(mDataSources)) {
        ZSensorMeasurement *measurement = AsSensorMeasurement(source);
        if (!measurement || source->IsDeleted() || !measurement->GetMeasurement())
            continue;
        Quorv::ISensor *sensor = measurement->GetSensor();
        if (sensor && sensor->GetInterface() == interface)
            cart.append(measurement);
    }
    if (cart.isEmpty())
        return;
    // Colours the user chose, and runs already drawn in a colour, stay.
    const ZColor common = cart.first()->GetPreferredColor();
    // One measurement that has data, does not use its preferred colour or differs from the first
    // is enough to leave the entire cart unchanged.
    for (const ZSensorMeasurement *measurement : std::as_const(cart))
        if (measurement->HasData() || !measurement->GetUsePreferredColor() ||
            measurement->GetPreferredColor() != common)
            return;
    const ZColor red(ZData::TracksterColorRed);
    const ZColor blue(ZData::TracksterColorBlue);
    const auto next = args.GetNewSubType();
    ZColor color;
    // The colour follows only if it is the one that belongs to the previous subtype: red with 1,
    // blue with 2. Going from 1 to 2 turns a red cart blue, while a cart that is already blue, or
    // has some third colour, ends in the return below.
    if (previous == ZData::InterfaceSubType::Enum(1) && common == red && next == ZData::InterfaceSubType::Enum(2))
        color = blue;
    else if (previous == ZData::InterfaceSubType::Enum(2) && common == blue && next == ZData::InterfaceSubType::Enum(1))
        color = red;
    else
        return;
    for (ZSensorMeasurement *measurement : std::as_const(cart))
        measurement->SetPreferredColor(color);
}
