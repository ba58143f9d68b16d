// The hardware layer's undoable removals: sensors added, disconnected, removed, restored and
// deleted for good, interfaces removed with their sensors rehomed, the fan accessory's output and
// the digital adapters.
#include "hardware/core/OrvekHardware.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/interfaces/QuadrelInterface.h"
#include "hardware/interfaces/BLEInterface.h"
#include "hardware/sensors/OrvekOutput.h"

#include "hwresource/ZHWResourceInfo.h"

#include <QDebug>
#include <QDomElement>

namespace {

// These three numbers belong to different scales: the first is compared with output device types,
// the second with interface types and the third with sensor IDs, so one cannot stand in for
// another.
constexpr int sFanAccessory = 7;
constexpr int sWirelessCart = 1029;
constexpr int sAdapterWithTimers = 1129;

} // namespace

// When CreateSensor gives nothing for the ID, the result is nullptr and nothing is registered or
// announced. Otherwise the announcement comes last, so listeners find the sensor on the
// unconnected list, and an adapter already registered.
OrvekSensor *OrvekHardware::AddUnconnectedSensor(int sensorID) {
    OrvekSensor *sensor = CreateSensor(sensorID);
    if (!sensor)
        return nullptr;
    if (sensor->IsDigitalAdapter()) {
        if (QuadrelDigitalInterface *adapters = GetQuadrelDigitalInterface(true))
            adapters->AddAdapter(sensor, -1);
    }
    AddUnconnectedSensor(sensor);
    sensor->SendSensorAndMeasurementAddedEvents();
    return sensor;
}

// The counterpart of AddUnconnectedSensor(int) for a saved sensor. A missing or non-numeric ID
// attribute reads as 0, which is then passed to CreateSensor like other IDs.
Quorv::ISensor *OrvekHardware::AddSensor(QDomElement &element) {
    OrvekSensor *sensor = CreateSensor(element.attribute(QStringLiteral("ID")).toInt());
    if (!sensor)
        return nullptr;
    if (sensor->IsDigitalAdapter()) {
        if (QuadrelDigitalInterface *adapters = GetQuadrelDigitalInterface(true))
            adapters->AddAdapter(sensor, -1);
    }
    // The saved state is read before the sensor is listed and announced, so listeners meet the
    // opened sensor and not a blank one.
    sensor->Open(element);
    AddUnconnectedSensor(sensor);
    sensor->SendSensorAndMeasurementAddedEvents();
    return sensor;
}

// The mark set here is what RestoreSensor with a target looks for when it decides whether to raise
// SensorConnected. The result is that of RemoveSensor, whether or not the notice went out.
bool OrvekHardware::DisconnectSensor(Quorv::ISensor *sensor, bool keep, Quorv::IInterfaceChannel *probeChannel) {
    auto *orvek = dynamic_cast<OrvekSensor *>(sensor);
    if (orvek && orvek->IsSensorConnected()) {
        orvek->SetSensorMarkedAsDisconnected(true);
        Quorv::SensorEventArgs args(sensor);
        // Raised ahead of the removal, so listeners can still ask where the sensor sits.
        SensorDisconnected.Raise(*this, args);
    }
    return RemoveSensor(sensor, keep, true, probeChannel);
}

// A sensor on channels is handed to the interface that holds it. One that is off its channels but
// on the removed list is deleted for good when keep is false. With keep true such a sensor stays
// on the list and the result is false.
bool OrvekHardware::RemoveSensorAndClearAllChannels(Quorv::ISensor *sensor, bool keep) {
    auto *orvek = dynamic_cast<OrvekSensor *>(sensor);
    if (!orvek)
        return false;
    OrvekSensorVector onChannels;
    GetConnectedSensors(onChannels);
    if (onChannels.contains(orvek)) {
        for (OrvekInterface *interface : std::as_const(mInterfaces)) {
            OrvekSensorVector own;
            interface->GetConnectedSensors(own);
            if (!own.contains(orvek))
                continue;
            if (orvek->IsDigitalAdapter()) {
                if (QuadrelDigitalInterface *adapters = GetQuadrelDigitalInterface(false)) {
                    // The position has to be read before RemoveAdapter takes the adapter out.
                    // RestoreSensor later takes it from mRemovedAdapters to put the adapter back
                    // in the same place.
                    mRemovedAdapters.insert(orvek, adapters->GetAdapterIndex(orvek));
                    adapters->RemoveAdapter(orvek);
                }
            }
            return interface->RemoveSensorAndClearAllChannels(interface->GetSensorChannel(orvek), keep);
        }
    }
    if (!keep && mRemovedSensors.contains(orvek)) {
        // Off the list before the delete, or the list would hold a pointer to freed memory.
        RemoveSensorFromRemovedList(orvek);
        delete orvek;
        return true;
    }
    return false;
}

// keys() returns a separate list, so taking an entry out of mRemovedSensors does not disturb the
// loop. The first sensor with the ID is freed and ends the search; false means none on the list
// had it.
bool OrvekHardware::DeleteRemovedSensor(ExperimentUID id) {
    for (OrvekSensor *sensor : mRemovedSensors.keys()) {
        if (sensor->GetEUID() != id)
            continue;
        if (sensor->GetID() == sAdapterWithTimers) {
            RemoveDigitalAdapter(sensor);
            // Listeners receive the sensor's pointer, so the notice has to go out before the
            // delete below.
            Quorv::SensorEventArgs args(sensor);
            SensorRemoved.Raise(*this, args);
        }
        RemoveSensorFromRemovedList(sensor);
        delete sensor;
        return true;
    }
    return false;
}

// Undoes a removal from what the layer remembered: the channels in mRemovedSensors and, for an
// adapter, its position in mRemovedAdapters. A sensor without an interface or without channels
// becomes an unconnected one instead, and SensorRestored is raised on both paths.
bool OrvekHardware::RestoreSensor(Quorv::ISensor *restored) {
    auto *sensor = dynamic_cast<OrvekSensor *>(restored);
    if (!sensor)
        return false;
    // A sensor still on channels has nothing to undo.
    if (!mRemovedSensors.contains(sensor) || !FindSensorChannel(sensor).isEmpty())
        return false;
    RemoveUnconnectedSensor(sensor);
    OrvekInterface *interface = sensor->GetOrvekInterface();
    // Taking the entry also ends the sensor's time on the removed list. The channels may be fewer
    // than at the removal, since ReleaseDetached strips those of a dropped interface.
    const Quorv::InterfaceChannelCollection channels = mRemovedSensors.take(sensor);
    if (interface && !channels.isEmpty()) {
        interface->RestoreSensor(sensor, channels);
        if (sensor->IsDigitalAdapter()) {
            if (QuadrelDigitalInterface *adapters = GetQuadrelDigitalInterface(true)) {
                if (mRemovedAdapters.contains(sensor))
                    adapters->AddAdapterAtPosition(sensor, mRemovedAdapters.take(sensor));
                else
                    adapters->AddAdapter(sensor, 0);
            }
        }
    } else {
        sensor->RestoreAllMeasurements();
        mUnconnectedSensors.append(sensor);
    }
    Quorv::SensorEventArgs args(sensor);
    SensorRestored.Raise(*this, args);
    return true;
}

// Restores onto channels the caller names instead of the remembered ones. True means the interface
// accepted the sensor; false also covers a sensor that was merely put on the unconnected list.
bool OrvekHardware::RestoreSensor(Quorv::ISensor *restored, Quorv::IInterface *target,
                                  Quorv::InterfaceChannelCollection channels) {
    auto *sensor = dynamic_cast<OrvekSensor *>(restored);
    // In place already: a smart sensor its device reports, and any other sensor still on
    // channels, which would otherwise end up on both.
    if (!sensor || !FindSensorChannel(sensor).isEmpty()) {
        if (sensor && !sensor->IsQuadrelSensorPhysicallyConnected())
            qDebug() << "OrvekHardware::RestoreSensor: the sensor is still on its channels" << sensor->GetID();
        return false;
    }
    auto *interface = dynamic_cast<OrvekInterface *>(target);
    if (!interface || channels.isEmpty()) {
        // No channels to go to: it stays with the layer, though the restore failed.
        sensor->RestoreAllMeasurements();
        if (!mUnconnectedSensors.contains(sensor))
            mUnconnectedSensors.append(sensor);
        return false;
    }
    // Read up front, so that nothing the interface does during the restore can change the decision
    // on SensorConnected below.
    const bool marked = sensor->IsSensorMarkedAsDisconnected();
    // The sensor leaves the unconnected list for the attempt and returns to it if the interface
    // refuses, so a failed restore does not lose it.
    const bool wasUnconnected = RemoveUnconnectedSensor(sensor);
    const bool restoredOnChannels = interface->RestoreSensor(sensor, channels);
    if (wasUnconnected && !restoredOnChannels)
        mUnconnectedSensors.append(sensor);
    if (sensor->GetID() == sAdapterWithTimers) {
        if (QuadrelDigitalInterface *adapters = GetQuadrelDigitalInterface(true)) {
            if (mRemovedAdapters.contains(sensor))
                adapters->AddAdapterAtPosition(sensor, mRemovedAdapters.take(sensor));
            else
                adapters->AddAdapter(sensor, 0);
        }
    }
    if (!restoredOnChannels)
        return false;
    RemoveUnconnectedSensor(sensor);
    Quorv::SensorEventArgs args(sensor);
    SensorRestored.Raise(*this, args);
    if (marked) {
        // The mark goes first, then the sensor is asked whether it is connected; one that is not
        // gets SensorRestored alone.
        sensor->SetSensorMarkedAsDisconnected(false);
        if (sensor->IsSensorConnected())
            SensorConnected.Raise(*this, args);
    }
    return true;
}

// Sensors are rehomed first, then the interface is taken out by the other RemoveInterface, and
// last its channels are emptied with notice. The map is a copy, so removals inside the loop cannot
// upset it. If the target is no OrvekInterface, the sensors are still rehomed, because that check
// follows the loop.
void OrvekHardware::RemoveInterface(Quorv::IInterface *removed, Quorv::SensorChannelMap sensors, bool keep) {
    auto *interface = dynamic_cast<OrvekInterface *>(removed);
    for (auto entry = sensors.cbegin(); entry != sensors.cend(); ++entry) {
        auto *sensor = dynamic_cast<OrvekSensor *>(entry.key());
        if (!sensor)
            continue;
        if (sensor->IsPhotogateTimer()) {
            RemoveSensor(sensor, true, nullptr);
            continue;
        }
        if (sensor->IsDigitalAdapter()) {
            // An adapter is kept only while one of its inputs is in use.
            bool used = false;
            if (QuadrelDigitalInterface *adapters = GetQuadrelDigitalInterface(false)) {
                for (const OrvekInterfaceChannel *input : adapters->GetChannelsForDigitalAdapter(sensor)) {
                    // One occupied input is enough. With two inputs, the first empty with probe ID
                    // 0 and no custom timers, the second with a non-zero probe ID, the adapter
                    // counts as used. Without a digital interface it counts as unused and is
                    // skipped.
                    if (input && (input->GetSensor() || input->GetDigitalProbeID() != 0 || input->HasCustomTimers()))
                        used = true;
                }
            }
            if (!used)
                continue;
        }
        // A smart sensor stays with its family's interface, which knows where it may go.
        if (sensor->IsQuadrelSensor() && (dynamic_cast<QuadrelInterface *>(interface) || dynamic_cast<BLEInterface *>(interface)))
            interface->MoveExistingSensorFromChannel(sensor, false);
        else
            AddUnconnectedSensor(sensor);
    }
    if (!interface)
        return;
    const OrvekInterfaceChannels channels = interface->GetChannelList();
    // Even without keep the interface is merely parked in mDroppedInterfaces until ReleaseDetached
    // runs, so its channels can still be used in the loop below.
    RemoveInterface(interface, true, keep);
    for (OrvekInterfaceChannel *channel : channels) {
        OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr;
        if (!sensor)
            continue;
        // Emptied before the notice, so a listener no longer finds the sensor on this channel.
        channel->ClearSensor();
        Quorv::SensorEventArgs args(sensor);
        SensorDisconnected.Raise(*this, args);
    }
}

// Serves a single combination, the fan accessory on the wireless cart, and refuses a cart that
// already has an output. Each refusal gives nullptr without a notice.
Quorv::IOutput *OrvekHardware::AddOutputToInterface(Quorv::OutputDeviceType::Enum type, Quorv::IInterface *target) {
    if (type != sFanAccessory || !target || target->GetInterfaceType() != sWirelessCart)
        return nullptr;
    if (!target->Outputs().isEmpty())
        return nullptr;
    auto *interface = dynamic_cast<OrvekInterface *>(target);
    if (!interface || !interface->AppendOutputChannel(type))
        return nullptr;
    const Quorv::OutputCollection outputs = interface->Outputs();
    // The list was empty before the append, so its first entry is the new output.
    Quorv::IOutput *output = outputs.isEmpty() ? nullptr : outputs.first();
    if (!output)
        return nullptr;
    output->SetOutputName(ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(QStringLiteral("WhirlboxAccessory")));
    Quorv::OutputChangedEventArgs args(interface, true);
    OutputAdded.Raise(*output, args);
    return output;
}

// With keep, the output is remembered together with its channel, because RestoreOutput needs that
// channel to find the interface again. Without keep nothing is remembered and RestoreOutput will
// refuse it.
bool OrvekHardware::RemoveOutput(Quorv::IOutput *removed, bool keep) {
    auto *output = dynamic_cast<OrvekOutput *>(removed);
    if (!output || output->GetOutputDeviceType() != sFanAccessory)
        return false;
    auto *interface = dynamic_cast<OrvekInterface *>(output->GetInterface());
    Quorv::IInterfaceChannel *channel = interface ? interface->GetOutputChannel(output) : nullptr;
    if (!channel)
        return false;
    if (keep)
        mRemovedOutputs.insert(output, channel);
    return interface->RemoveOutput(channel, keep);
}

bool OrvekHardware::DeleteRemovedOutput(ExperimentUID id) {
    for (OrvekOutput *output : mRemovedOutputs.keys()) {
        if (output->GetEUID() != id)
            continue;
        mRemovedOutputs.remove(output);
        delete output;
        return true;
    }
    return false;
}

// The entry is taken out for the attempt and put back if the interface is not among the current
// ones. The channel may be null: ReleaseDetached clears it when the interface is freed, and from
// then on DeleteRemovedOutput is the way to release the output.
bool OrvekHardware::RestoreOutput(Quorv::IOutput *restored) {
    auto *output = dynamic_cast<OrvekOutput *>(restored);
    if (!output || output->GetOutputDeviceType() != sFanAccessory || !mRemovedOutputs.contains(output))
        return false;
    Quorv::IInterfaceChannel *channel = mRemovedOutputs.take(output);
    auto *interface = channel ? dynamic_cast<OrvekInterface *>(channel->GetInterface()) : nullptr;
    if (interface && mInterfaces.contains(interface))
        return interface->RestoreOutput(output, channel);
    // The interface has gone meanwhile: a later restore may try again, or a delete frees it.
    mRemovedOutputs.insert(output, channel);
    return false;
}

// Needs both a listed interface of the digital adapter type and a registered sensor; an index of
// -1 means the sensor is not registered. The adapters are recounted straight after the removal.
bool OrvekHardware::RemoveDigitalAdapter(Quorv::ISensor *removed) {
    auto *sensor = dynamic_cast<OrvekSensor *>(removed);
    if (!sensor || !mQuadrelDigitalInterface)
        return false;
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        if (interface->GetInterfaceType() != ZData::InterfaceType::DigitalAdapter ||
            mQuadrelDigitalInterface->GetAdapterIndex(sensor) == -1)
            continue;
        mQuadrelDigitalInterface->RemoveAdapter(sensor);
        mQuadrelDigitalInterface->CountAdapters();
        return true;
    }
    return false;
}

// The adapter is found through the sensor on the channel. True says that the request was passed
// on, not that there were timers to remove.
bool OrvekHardware::RemoveTimersFromDigitalAdapter(Quorv::IInterfaceChannel *channel) {
    if (!channel || !mQuadrelDigitalInterface || !channel->GetInterface())
        return false;
    auto *sensor = dynamic_cast<OrvekSensor *>(channel->GetSensor());
    if (!sensor)
        return false;
    mQuadrelDigitalInterface->RemoveTimersForDigitalAdapter(sensor);
    return true;
}
