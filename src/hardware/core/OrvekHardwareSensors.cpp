// The hardware layer's sensor bookkeeping: creating sensors, the unconnected and removed lists,
// and finding the sensors that lost their device.
#include "hardware/core/OrvekHardware.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"

#include "hwresource/DatasheetManager.h"

#include <QDomElement>

namespace {

// Both ranges include their ends: 21010 and 21030 match, while 21011 to 21029 do not.
// FindDisconnectedSensor uses this to accept a whole group of IDs for one requested ID.
bool IsPhotogateTimerID(int id) {
    return (id >= 21001 && id <= 21010) || (id >= 21030 && id <= 21035);
}

} // namespace

// Returns nullptr when the datasheet manager has nothing for the ID; otherwise the overload below
// builds the sensor from the element found.
OrvekSensor *OrvekHardware::CreateSensor(int sensorID) {
    QDomElement element;
    if (!DatasheetManager::instance()->GetDatasheet(sensorID, element))
        return nullptr;
    return CreateSensor(element);
}

// The caller receives a new sensor or nullptr. A sensor that fails to build is deleted here, so no
// half-built object gets out.
OrvekSensor *OrvekHardware::CreateSensor(QDomElement &datasheet) {
    if (datasheet.isNull())
        return nullptr;
    auto *sensor = new OrvekSensor();
    if (!sensor->BuildFromDatasheet(datasheet)) {
        delete sensor;
        return nullptr;
    }
    // A later sensor with this ID replaces the remembered pointer. OnSensorDeleted therefore
    // compares pointers, not IDs, before clearing it.
    if (sensor->GetID() == 33002)
        mSensor33002 = sensor;
    return sensor;
}

// Call this while the sensor object still exists, because IsDigitalAdapter is asked of it. Only
// references are dropped here; nothing is deleted.
void OrvekHardware::OnSensorDeleted(OrvekSensor *sensor) {
    // Whoever deletes the remembered sensor (its interface, a list reset), it is not deleted twice,
    // and an adapter's record no longer names a deleted adapter.
    if (sensor == mSensor33002)
        mSensor33002 = nullptr;
    if (mQuadrelDigitalInterface && sensor->IsDigitalAdapter())
        mQuadrelDigitalInterface->RemoveAdapter(sensor);
    mRemovedAdapters.remove(sensor);
    mOpenedAdapters.removeAll(sensor);
}

// Null and an already listed sensor are ignored without an event. The event comes after the
// append, so subscribers already find the sensor in the list.
void OrvekHardware::AddUnconnectedSensor(OrvekSensor *sensor) {
    if (!sensor || mUnconnectedSensors.contains(sensor))
        return;
    mUnconnectedSensors.append(sensor);
    Quorv::SensorEventArgs args(sensor);
    SensorChannelIDNameChanged.Raise(*this, args);
}

bool OrvekHardware::RemoveUnconnectedSensor(OrvekSensor *sensor) {
    return sensor && mUnconnectedSensors.removeOne(sensor);
}

// Takes the first sensor with this ID out of the list and hands it to the caller without deleting
// it.
OrvekSensor *OrvekHardware::RemoveUnconnectedSensor(int sensorID) {
    for (int i = 0; i < mUnconnectedSensors.size(); ++i) {
        OrvekSensor *sensor = mUnconnectedSensors.at(i);
        if (sensor && sensor->GetID() == sensorID) {
            mUnconnectedSensors.remove(i);
            return sensor;
        }
    }
    return nullptr;
}

// Despite its name this also removes the match from the unconnected list.
OrvekSensor *OrvekHardware::FindDisconnectedSensor(int sensorID) {
    for (int i = 0; i < mUnconnectedSensors.size(); ++i) {
        OrvekSensor *sensor = mUnconnectedSensors.at(i);
        if (!sensor)
            continue;
        // ID 22128 stands for the whole timer group: a request for it takes a listed 21003, but a
        // request for 21003 does not take a listed 22128. The first fit in list order wins, even
        // if an exact match follows.
        if (sensor->GetID() == sensorID || (sensorID == 22128 && IsPhotogateTimerID(sensor->GetID()))) {
            mUnconnectedSensors.remove(i);
            return sensor;
        }
    }
    return nullptr;
}

// Searches the interfaces' channels, not the unconnected list, and changes nothing. The two
// indexes are written only on a match and fit RemoveDisconnectedSensor.
OrvekSensor *OrvekHardware::FindDisconnectedSensorMatch(int sensorID, int &interfaceIndex, int &channelIndex) {
    for (int i = 0; i < mInterfaces.size(); ++i) {
        OrvekInterface *interface = mInterfaces.at(i);
        if (!interface)
            continue;
        const OrvekInterfaceChannels &channels = interface->GetChannelList();
        for (int c = 0; c < channels.size(); ++c) {
            OrvekSensor *sensor = channels.at(c) ? channels.at(c)->GetOrvekSensor() : nullptr;
            if (!sensor || sensor->IsSensorConnected())
                continue;
            // ID 221 also accepts a KQ analog sensor with another ID, but only on a Quadrel
            // interface.
            if (sensor->GetID() == sensorID
                || (sensorID == 221 && sensor->IsKQAnalogSensor() && interface->IsQuadrelInterface())) {
                interfaceIndex = i;
                channelIndex = c;
                return sensor;
            }
        }
    }
    return nullptr;
}

// QVector's value() yields nullptr for an index out of range, so stale indexes end in a nullptr
// result instead of an assertion.
Quorv::IInterfaceChannel *OrvekHardware::RemoveDisconnectedSensor(int interfaceIndex, int channelIndex) {
    OrvekInterface *interface = mInterfaces.value(interfaceIndex);
    OrvekInterfaceChannel *channel = interface ? interface->GetChannelList().value(channelIndex) : nullptr;
    if (channel)
        channel->ClearSensor();
    return channel;
}

bool OrvekHardware::MoveSensorToRemovedList(OrvekSensor *sensor, const Quorv::InterfaceChannelCollection &channels) {
    if (!sensor)
        return false;
    // Inserting a sensor that is already a key replaces its stored channels.
    mRemovedSensors.insert(sensor, channels);
    return true;
}

bool OrvekHardware::RemoveSensor(Quorv::ISensor *sensor, bool keep, Quorv::IInterfaceChannel *probeChannel) {
    return RemoveSensor(sensor, keep, false, probeChannel);
}

// Looks in three places in turn: the unconnected list, the interfaces, then the sensors removed
// earlier. False means that none of them dealt with the sensor.
bool OrvekHardware::RemoveSensor(Quorv::ISensor *sensor, bool keep, bool disconnect,
                                 Quorv::IInterfaceChannel *probeChannel) {
    auto *orvek = dynamic_cast<OrvekSensor *>(sensor);
    if (!sensor)
        return false;
    // The loop walks a copy, so changes to the member list do not disturb it.
    const OrvekSensorVector unconnected = mUnconnectedSensors;
    for (int i = 0; i < unconnected.size(); ++i) {
        if (unconnected.at(i) != sensor)
            continue;
        mUnconnectedSensors.removeOne(unconnected.at(i));
        if (orvek)
            orvek->RemoveAllMeasurements(keep);
        // Raised before the delete below, so subscribers can still read the sensor during the
        // call.
        Quorv::SensorEventArgs args(sensor);
        SensorRemoved.Raise(*this, args);
        if (keep)
            MoveSensorToRemovedList(orvek, {});
        else
            delete orvek;
        return true;
    }
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        OrvekSensorVector own;
        interface->GetConnectedSensors(own);
        if (!orvek || !own.contains(orvek))
            continue;
        if (orvek->IsDigitalAdapter()) {
            if (QuadrelDigitalInterface *adapters = GetQuadrelDigitalInterface(false)) {
                // The adapter's index is noted before RemoveAdapter takes it out of the digital
                // interface.
                mRemovedAdapters.insert(orvek, adapters->GetAdapterIndex(orvek));
                adapters->RemoveAdapter(orvek);
            }
        }
        return interface->RemoveSensor(interface->GetSensorChannel(orvek), keep, disconnect, probeChannel);
    }
    // Only a removal without keep ends the life of a sensor kept earlier; with keep it stays in
    // the removed list and the result is false.
    if (!keep && orvek && mRemovedSensors.contains(orvek)) {
        // The map entry goes first, so no key is left pointing to a deleted sensor.
        RemoveSensorFromRemovedList(orvek);
        delete orvek;
        return true;
    }
    return false;
}

// A sensor that occupies several channels yields all of them, in interface and channel order. Null
// or an unplaced sensor yields an empty collection.
Quorv::InterfaceChannelCollection OrvekHardware::FindSensorChannel(Quorv::ISensor *sensor) const {
    Quorv::InterfaceChannelCollection channels;
    if (!sensor)
        return channels;
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        for (OrvekInterfaceChannel *channel : interface->GetChannelList()) {
            if (channel && channel->GetOrvekSensor() && channel->GetOrvekSensor() == sensor)
                channels.append(channel);
        }
    }
    return channels;
}

void OrvekHardware::OnSensorAddedOrRemoved() {
    StaggerInterferingSensors();
    // Iterating over a copy keeps the loop valid should a notified interface cause mInterfaces to
    // change.
    const QVector<OrvekInterface *> interfaces = mInterfaces;
    for (OrvekInterface *interface : interfaces)
        interface->OnSensorAddedOrRemoved();
}
