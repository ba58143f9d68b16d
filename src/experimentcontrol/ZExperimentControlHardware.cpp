// The hardware layer's events as the controller answers them, the connection queries and keeping
// the run list in step with the data sets that exist.
#include "experimentcontrol/ZExperimentControl.h"

#include "experimentcontrol/ExperimentControlError.h"

#include "data/core/IDataParameterControl.h"
#include "data/core/IRepositoryRunControl.h"
#include "data/core/Namespace.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/ZDataSetDeletedEventArgs.h"
#include "hardware/core/IQuorv.h"
#include "hardware/interfaces/IDigitalInterface.h"
#include "hardware/sensors/ICustomTimer.h"
#include "hardware/sensors/IMeasurement.h"
#include "hardware/sensors/ISensor.h"
#include "hardware/sensors/IVideoSensor.h"
#include "data/storage/ZDataSet.h"

#include <QDebug>

using namespace ExperimentControls;

namespace {

// The code comes as a plain int, since the hand-over delivers it by value. The text goes into the
// debug line and the error event's message in HandleQuorvError, where a code without a case here
// shows up as the bad-value text, with the number beside it only in the debug line.
QString QuorvErrorName(int code) {
    switch (code) {
    case Quorv::ErrorCode::Ok:
        return QStringLiteral("Ok");
    case Quorv::ErrorCode::GeneralError:
        return QStringLiteral("GeneralError");
    case Quorv::ErrorCode::DataReadError:
        return QStringLiteral("DataReadError");
    case Quorv::ErrorCode::DataOverflowError:
        return QStringLiteral("DataOverflowError");
    case Quorv::ErrorCode::BadParameterValue:
        return QStringLiteral("BadParameterValue");
    case Quorv::ErrorCode::FailedToStartSampling:
        return QStringLiteral("FailedToStartSampling");
    default:
        return QStringLiteral("***Bad value***");
    }
}

// Reduces an event's sensor to its ID while the event is being handled, so the Handle methods
// never hold the pointer. A null sensor gives a default-constructed ID.
ExperimentUID IdOf(const Quorv::ISensor *sensor) {
    return sensor ? sensor->GetEUID() : ExperimentUID();
}

// Null counts as not connected, so callers may pass the result of a lookup unchecked.
bool ConnectedAndOn(const Quorv::ISensor *sensor) {
    return sensor && sensor->IsSensorConnected() && sensor->IsSensorOn();
}

} // namespace

// The arguments are built only when somebody listens. A listener may shut the controller down, so
// a caller that goes on afterwards has to check its lifetime scope before it touches a member.
void ZExperimentControl::RaiseRunEvent(Event<const ZRunEventArgs &> &event, unsigned run) {
    if (event.GetDelegateCount() != 0)
        event.Raise(*this, ZRunEventArgs(run));
}

// ---- queries ----

bool ZExperimentControl::GetSensorsConnected() const {
    // Stricter than AnySensorsConnected: a digital adapter alone does not count. Whether a sensor
    // is switched on plays no part here; GetSensorsConnectedAndOn asks for that.
    const Quorv::IQuorv *hardware = Quorv::Hardware();
    if (!hardware)
        return false;
    for (const Quorv::ISensor *sensor : hardware->GetSensors())
        if (sensor && sensor->IsSensorConnected() && !sensor->IsDigitalAdapter())
            return true;
    // Video sensors come in a list of their own, typed as plain sensors. An entry that is no
    // IVideoSensor fails the cast and is passed over.
    for (const Quorv::ISensor *sensor : hardware->GetConnectedVideoSensors())
        if (const auto *video = dynamic_cast<const Quorv::IVideoSensor *>(sensor); video && video->IsConnected())
            return true;
    return false;
}

// Tests up to three groups in turn (sensors, video sensors, custom timers) and returns at the
// first one that is both connected and on. The flags narrow the search: with all three set, only
// sensors from the list without digital adapters can make it true.
bool ZExperimentControl::GetSensorsConnectedAndOn(bool withoutDigitalAdapters, bool skipVideoSensors,
                                                  bool skipCustomTimers) const {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    if (!hardware)
        return false;
    const Quorv::SensorCollection sensors =
        withoutDigitalAdapters ? hardware->GetConnectedSensorsNoDigitalAdapters() : hardware->GetConnectedSensors();
    for (const Quorv::ISensor *sensor : sensors)
        if (ConnectedAndOn(sensor))
            return true;
    if (!skipVideoSensors) {
        for (const Quorv::ISensor *sensor : hardware->GetConnectedVideoSensors()) {
            const auto *video = dynamic_cast<const Quorv::IVideoSensor *>(sensor);
            if (video && video->IsConnected() && video->IsSensorTurnedOn())
                return true;
        }
    }
    if (!skipCustomTimers) {
        // A timer is no sensor itself: its state is read from the sensor behind its measurement. A
        // timer without a measurement, or a measurement without a sensor, is passed over.
        if (Quorv::IDigitalInterface *digital = hardware->GetDigitalInterface()) {
            for (Quorv::ICustomTimer *timer : digital->GetCustomTimers()) {
                const Quorv::IMeasurement *measurement = timer ? timer->GetMeasurement() : nullptr;
                if (measurement && ConnectedAndOn(measurement->GetSensor()))
                    return true;
            }
        }
    }
    return false;
}

// Takes the layer's connected list as it is, without looking at digital adapters or the on state.
// With nothing but a listed adapter connected this is true while GetSensorsConnected is false.
bool ZExperimentControl::AnySensorsConnected() const {
    const Quorv::IQuorv *hardware = Quorv::Hardware();
    return hardware && !hardware->GetConnectedSensors().isEmpty();
}

bool ZExperimentControl::AnyVideoSensorsConnected() const {
    const Quorv::IQuorv *hardware = Quorv::Hardware();
    return hardware && !hardware->GetConnectedVideoSensors().isEmpty();
}

// Answers from the map that the interface handlers keep, not from the hardware layer. An interface
// counts only once HandleInterfaceConnected has marked it, because HandleInterfaceAdded enters it
// as false.
bool ZExperimentControl::AnyInterfacesConnected() const {
    for (bool connected : mInterfaces)
        if (connected)
            return true;
    return false;
}

bool ZExperimentControl::HasDisconnectedSensors() const {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    return hardware && !hardware->GetUnconnectedSensors().isEmpty();
}

// ---- data sets ----

void ZExperimentControl::OnDataSetAdded(ZData::IDataMeasurement &, ZData::ZDataSetAddedEventArgs &) {}

// The run number comes from the data set when the event still carries it, else from the
// measurement's record of that data set ID. If neither is there, the event goes out with run 0.
// Listeners hear of a recycled run when the data set can be recovered and of a deleted one
// otherwise.
void ZExperimentControl::OnDataSetRemoved(ZData::IDataMeasurement &measurement, ZData::ZDataSetDeletedEventArgs &args) {
    unsigned run = 0;
    if (const ZDataSet *set = args.GetDataSet())
        run = set->GetDataGroupNumber();
    else if (const ZData::IDataInfo *info = measurement.GetDataInfo(args.GetDataSetID()))
        run = info->GetDataGroupNumber();
    RaiseRunEvent(args.IsRecoverable() ? RunRecycledEvent : RunDeletedEvent, run);
}

// ---- hardware errors ----

void ZExperimentControl::OnQuorvError(Quorv::IQuorv &, Quorv::ErrorEventArgs &args) {
    HandleQuorvError(int(args.GetErrorCode()));
}

// The answer depends on the state: waiting or recording is stopped, monitoring has its sampling
// started again after a read or overflow error, and in the other cases the code is only logged and
// remembered.
void ZExperimentControl::HandleQuorvError(int code) {
    const QString name = QuorvErrorName(code);
    qDebug() << "ExperimentControl: Hardware error " << code << "( " << name << " ) detected.";
    // Stored before StopActivity, so that a listener of the state events can already read the new
    // code through GetLastHardwareError.
    mLastHardwareError = code;
    if (mState == State::Waiting || mState == State::Recording) {
        // StopActivity raises events, and a listener may shut the controller down, which deletes
        // it. The scope lives on the stack and tells whether members may still be read.
        ZLifetimeGuard::Scope scope(mLifetime);
        StopActivity();
        if (scope.IsObjectDestroyed())
            return;
        // A listener of the state events started something else: it has to learn of the error.
        if (mState != State::Idle && ErrorEvent.GetDelegateCount() != 0)
            ErrorEvent.Raise(*this, ZExperimentControlErrorEventArgs(
                                        Error::HardwareError,
                                        QStringLiteral("Hardware error detected: \"%1\"").arg(name)));
        // Leaves even when a listener has just started monitoring: the branch below would
        // otherwise treat the new activity as the one that failed.
        return;
    }
    // The state stays Monitoring and no event is raised. Other codes leave the sampling as it is.
    if (mState == State::Monitoring &&
        (code == Quorv::ErrorCode::DataReadError || code == Quorv::ErrorCode::DataOverflowError)) {
        if (Quorv::IQuorv *hardware = Quorv::Hardware())
            hardware->StartSampling(false);
    }
}

// ---- sensors ----

void ZExperimentControl::OnSensorRemoved(Quorv::IQuorv &, Quorv::SensorEventArgs &args) {
    HandleSensorRemoved(IdOf(args.GetSensor()));
}

void ZExperimentControl::OnSensorRestored(Quorv::IQuorv &, Quorv::SensorEventArgs &args) {
    HandleSensorRestored(IdOf(args.GetSensor()));
}

void ZExperimentControl::OnSensorDisconnected(Quorv::IQuorv &, Quorv::SensorEventArgs &args) {
    HandleSensorDisconnected(IdOf(args.GetSensor()));
}

// Walks a snapshot in ascending ID order, but checks each entry against the live map. With sets 1,
// 2 and 3, if a listener of set 1 deletes set 3, the lookup of 3 gives null and its dangling
// pointer is never used. A set created during the walk is not called.
template <class Call> void ZExperimentControl::ForEachSettings(Call call) {
    // A copy: a set's listener may create or delete sets.
    const QMap<unsigned, ZExperimentSettings *> settings = mSettings;
    ZLifetimeGuard::Scope scope(mLifetime);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        if (mSettings.value(it.key(), nullptr) != it.value())
            continue;
        call(*it.value());
        // Has to come before the next turn of the loop, which reads mSettings again.
        if (scope.IsObjectDestroyed())
            return;
    }
}

// Looks the sensor up anew from its ID, since time and listeners may have come between the event
// and its handling. Without a hardware layer, or with a null ID, the result is null as well.
Quorv::ISensor *ZExperimentControl::SensorOf(const ExperimentUID &sensor) {
    const Quorv::IQuorv *hardware = Quorv::Hardware();
    return hardware && !sensor.IsNull() ? hardware->GetSensor(sensor) : nullptr;
}

// The order is stop, run list, settings sets. The first two may run listeners, so the sensor is
// looked up only after them, and the lifetime is checked after each.
void ZExperimentControl::HandleSensorDisconnected(const ExperimentUID &sensor) {
    ZLifetimeGuard::Scope scope(mLifetime);
    if (IsSampling()) {
        StopActivity();
        if (scope.IsObjectDestroyed())
            return;
    }
    // No map is passed, so the group IDs of runs recycled here are not noted. A later restore
    // takes them from GetUniqueRunGroupID.
    UpdateRunList(false, nullptr);
    if (scope.IsObjectDestroyed())
        return;
    if (Quorv::ISensor *found = SensorOf(sensor))
        ForEachSettings([found](ZExperimentSettings &settings) { settings.OnSensorDisconnected(found); });
}

void ZExperimentControl::HandleSensorRemoved(const ExperimentUID &sensor) {
    ZLifetimeGuard::Scope scope(mLifetime);
    // A second removal before the sensor came back touches no run.
    if (!mRemovedSensorRuns.contains(sensor)) {
        auto *record = new RemovedSensorRuns{sensor, {}};
        mRemovedSensorRuns.insert(sensor, record);
        // Recycles the runs left without a data set and notes their group IDs in the record, from
        // which HandleSensorRestored brings them back.
        UpdateRunList(false, &record->mRuns);
        if (scope.IsObjectDestroyed())
            return;
    }
    if (Quorv::ISensor *found = SensorOf(sensor))
        ForEachSettings([found](ZExperimentSettings &settings) { settings.OnSensorRemoved(found); });
    else // no longer listed, perhaps deleted (an interface resetting itself): never read again
        ForEachSettings([&sensor](ZExperimentSettings &settings) { settings.OnUnlistedSensorRemoved(sensor); });
}

void ZExperimentControl::HandleSensorRestored(const ExperimentUID &sensor) {
    ZLifetimeGuard::Scope scope(mLifetime);
    // Taking the record out of the map lets the next removal of this sensor start a new one, and
    // the pointer frees it on every way out. Without a record, UpdateRunList gets null and asks
    // for each run's group ID itself.
    std::unique_ptr<RemovedSensorRuns> record(mRemovedSensorRuns.take(sensor));
    UpdateRunList(true, record ? &record->mRuns : nullptr);
    if (scope.IsObjectDestroyed())
        return;
    if (Quorv::ISensor *found = SensorOf(sensor))
        ForEachSettings([found](ZExperimentSettings &settings) { settings.OnSensorRestored(found); });
}

void ZExperimentControl::HandleSensorAdded(const ExperimentUID &sensor) {
    Quorv::ISensor *found = SensorOf(sensor);
    // These two sensors' rates are never a set's to choose.
    if (!found || found->GetID() == 33002 || found->GetID() == 21000)
        return;
    ForEachSettings([found](ZExperimentSettings &settings) {
        // The set with ID 0 is not told of new sensors, unlike in the other sensor handlers, which
        // reach every registered set.
        if (settings.GetID() != 0)
            settings.OnSensorAdded(found);
    });
}

void ZExperimentControl::HandleSensorConnected(const ExperimentUID &sensor) {
    if (Quorv::ISensor *found = SensorOf(sensor))
        ForEachSettings([found](ZExperimentSettings &settings) { settings.OnSensorConnected(found); });
}

void ZExperimentControl::HandleSensorTurnedOnOrOff(const ExperimentUID &sensor, bool on) {
    if (Quorv::ISensor *found = SensorOf(sensor))
        ForEachSettings([found, on](ZExperimentSettings &settings) { settings.OnSensorTurnedOnOrOff(found, on); });
}

void ZExperimentControl::HandleChannelPlugged(const Quorv::IInterfaceChannel *channel, bool plugged) {
    if (!channel)
        return;
    // The cast only fits the sets' signatures, which take a non-const reference. The null check
    // above must stay ahead of it, as a reference must not be formed from a null pointer.
    auto &key = *const_cast<Quorv::IInterfaceChannel *>(channel);
    ForEachSettings([&key, plugged](ZExperimentSettings &settings) {
        if (plugged)
            settings.OnChannelPluged(key);
        else
            settings.OnChannelUnpluged(key);
    });
}

// ---- video sensors ----

void ZExperimentControl::OnVideoSensorAdded(Quorv::IQuorv &, Quorv::VideoSensorEventArgs &) {
    HandleVideoSensorAdded();
}

void ZExperimentControl::OnVideoSensorRemoved(Quorv::IQuorv &, Quorv::VideoSensorRemovedEventArgs &args) {
    HandleVideoSensorRemoved(IdOf(args.GetVideoSensor()));
}

void ZExperimentControl::OnVideoSensorRestored(Quorv::IQuorv &, Quorv::VideoSensorEventArgs &args) {
    HandleVideoSensorRestored(IdOf(args.GetVideoSensor()));
}

void ZExperimentControl::OnVideoSensorConnected(Quorv::IQuorv &, Quorv::VideoSensorConnectionEventArgs &) {
    HandleVideoSensorConnected(true);
}

void ZExperimentControl::OnVideoSensorDisconnected(Quorv::IQuorv &, Quorv::VideoSensorConnectionEventArgs &) {
    HandleVideoSensorConnected(false);
}

void ZExperimentControl::HandleVideoSensorAdded() {
    if (VideoSensorAddedEvent.GetDelegateCount() != 0)
        VideoSensorAddedEvent.Raise(*this, ZVideoSensorEventArgs());
}

// Unlike HandleSensorRemoved, this updates the run list at every removal and tells listeners
// instead of the settings sets. The record is filled while held locally and enters the map only
// once the controller is known to be alive; on the early return it is freed.
void ZExperimentControl::HandleVideoSensorRemoved(const ExperimentUID &sensor) {
    // The newest removal's record replaces an older one.
    auto record = std::make_unique<RemovedSensorRuns>(RemovedSensorRuns{sensor, {}});
    ZLifetimeGuard::Scope scope(mLifetime);
    UpdateRunList(false, &record->mRuns);
    if (scope.IsObjectDestroyed())
        return;
    // The map holds bare pointers, so inserting over an older record would leak it. When there is
    // none, take gives null and the delete does nothing.
    delete mRemovedSensorRuns.take(sensor);
    mRemovedSensorRuns.insert(sensor, record.release());
    if (VideoSensorRemovedEvent.GetDelegateCount() != 0)
        VideoSensorRemovedEvent.Raise(*this, ZVideoSensorEventArgs());
}

void ZExperimentControl::HandleVideoSensorRestored(const ExperimentUID &sensor) {
    std::unique_ptr<RemovedSensorRuns> record(mRemovedSensorRuns.take(sensor));
    ZLifetimeGuard::Scope scope(mLifetime);
    UpdateRunList(true, record ? &record->mRuns : nullptr);
    if (scope.IsObjectDestroyed())
        return;
    // Raised whether or not a run came back.
    if (VideoSensorRestoredEvent.GetDelegateCount() != 0)
        VideoSensorRestoredEvent.Raise(*this, ZVideoSensorEventArgs());
}

// The flag also sets the direction of the run list update: true restores recycled runs whose data
// set exists again, false recycles runs that have none. A disconnection raises no video event of
// its own.
void ZExperimentControl::HandleVideoSensorConnected(bool connected) {
    ZLifetimeGuard::Scope scope(mLifetime);
    UpdateRunList(connected, nullptr);
    if (scope.IsObjectDestroyed())
        return;
    if (connected && VideoSensorConnectedEvent.GetDelegateCount() != 0)
        VideoSensorConnectedEvent.Raise(*this, ZVideoSensorConnectionEventArgs());
}

// ---- interfaces ----

void ZExperimentControl::OnInterfaceAdded(Quorv::IQuorv &, Quorv::InterfaceEventArgs &args) {
    HandleInterfaceAdded(args.GetInterface());
}

void ZExperimentControl::OnInterfaceRemoved(Quorv::IQuorv &, Quorv::InterfaceRemovedEventArgs &args) {
    HandleInterfaceRemoved(args.GetInterface());
}

void ZExperimentControl::OnInterfaceConnected(Quorv::IQuorv &, Quorv::InterfaceEventArgs &args) {
    HandleInterfaceConnected(args.GetInterface(), true);
}

void ZExperimentControl::OnInterfaceDisconnected(Quorv::IQuorv &, Quorv::InterfaceEventArgs &args) {
    HandleInterfaceConnected(args.GetInterface(), false);
}

void ZExperimentControl::HandleInterfaceAdded(const Quorv::IInterface *interface) {
    // Inserting replaces the value, so an interface announced again counts as unconnected until
    // its connected event arrives.
    mInterfaces.insert(interface, false);
    if (!interface)
        return;
    // The sets take the interface as a key, never dereferenced: it may be gone by now.
    auto &key = *const_cast<Quorv::IInterface *>(interface);
    ForEachSettings([&key](ZExperimentSettings &settings) { settings.OnInterfaceAdded(key); });
}

void ZExperimentControl::HandleInterfaceRemoved(const Quorv::IInterface *interface) {
    // AnyInterfacesConnected stops counting the interface at once, even if no disconnected event
    // came before.
    mInterfaces.remove(interface);
    if (!interface)
        return;
    auto &key = *const_cast<Quorv::IInterface *>(interface);
    ForEachSettings([&key](ZExperimentSettings &settings) { settings.OnInterfaceRemoved(key); });
}

void ZExperimentControl::HandleInterfaceConnected(const Quorv::IInterface *interface, bool connected) {
    // Updated before any event is raised, so a listener that asks AnyInterfacesConnected gets the
    // new answer.
    mInterfaces.insert(interface, connected);
    if (!connected && IsSampling()) {
        // The listeners learn of it through the state events.
        StopActivity();
        return;
    }
    // Reached on a connection, or on a loss while nothing was sampling. The arguments are the same
    // in both cases and name no interface, with a null run and -1 for both states, so a listener
    // has to query the controller for what changed.
    if (InterfaceConnectionEvent.GetDelegateCount() != 0)
        InterfaceConnectionEvent.Raise(*this, ZExperimentControlEventArgs(Namespaces::ZNumberedObjectID::Null,
                                                                          State(-1), State(-1),
                                                                          ZData::RecordingMode::Enum(0), false));
}

// ---- the run list ----

void ZExperimentControl::RestoreRun(unsigned run, ExperimentUID runGroupID) {
    // Only a recycled run is restored: a repeated call, or one for an active run, returns without
    // an event. The number and the repository's run are brought back before the event, so
    // listeners find both in place.
    Namespaces::ZNumberedObjectID id = Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, run);
    if (!id.IsRecycled())
        return;
    id.Restore();
    if (ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl())
        runControl->RecoverDataRun(runGroupID);
    RaiseRunEvent(RunRestoredEvent, run);
}

// Example: runs 1, 2 and 3 are active and only 1 and 3 have data sets. Without restore, run 2's
// group ID is put into runs and the run is recycled. Once its data set exists again, a call with
// restore and the same map finds 2 among the recycled runs and restores it with the noted ID. So
// runs is written in one direction and only read in the other.
void ZExperimentControl::UpdateRunList(bool restore, QMap<unsigned, ExperimentUID> *runs) {
    const ZData::IRepositoryRunControl *runControl = ZData::RepositoryRunControl();
    if (!runControl)
        return;
    ZLifetimeGuard::Scope scope(mLifetime);
    if (restore) {
        // Fetched once before the loop, because RestoreRun takes numbers out of the recycled ones.
        // Every recycled run is looked at, not just those in runs.
        const QList<unsigned> recycled = Namespaces::ZNumberedObjectID::recycledIDs(Namespaces::Namespace::Run);
        for (unsigned run : recycled) {
            // A run whose data set is still missing stays recycled.
            if (!runControl->DoesRunDataSetExist(mDataGroup, run))
                continue;
            const ExperimentUID group =
                runs && runs->contains(run)
                    ? runs->value(run)
                    : GetUniqueRunGroupID(Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, run));
            RestoreRun(run, group);
            if (scope.IsObjectDestroyed())
                return;
        }
        return;
    }
    const QList<unsigned> active = GetRunIDs();
    for (unsigned run : active) {
        if (runControl->DoesRunDataSetExist(mDataGroup, run))
            continue;
        const Namespaces::ZNumberedObjectID id = Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, run);
        // The group ID is read before DeleteRun, while the run is still active.
        if (runs)
            runs->insert(run, GetUniqueRunGroupID(id));
        // Recycled rather than deleted for good, so that the restore branch can find the number
        // again.
        DeleteRun(id, true, ZData::DeleteRunReason::Enum(5));
        if (scope.IsObjectDestroyed())
            return;
    }
}
