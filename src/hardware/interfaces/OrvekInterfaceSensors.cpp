// Sensors on an interface's channels: detection, adding by ID, removal, restoring, and the
// interface's part of the experiment document.
#include "hardware/interfaces/OrvekInterface.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/DigitalEventDetector.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekOutput.h"

#include "data/core/SensorNumberFactory.h"
#include "hwresource/DataSheet.h"
#include "hwresource/DatasheetManager.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QUuid>

namespace {

using SensorEvent = ZEvent<Quorv::IQuorv &, Quorv::SensorEventArgs &> Quorv::IQuorv::*;

// Wraps the sensor in event arguments that live on the stack for the duration of the raise. The
// event is chosen by a pointer to member, so one helper serves all the sensor events.
void RaiseSensorEvent(SensorEvent event, OrvekSensor *sensor) {
    Quorv::SensorEventArgs args(sensor);
    RaiseHardwareEvent(event, args);
}

// Sensors of group 6 on a KQ analog port deliver measurement 4 as raw digital data.
void ApplyRawDigitalPatch(QDomElement &element) {
    QDomElement first = DataSheet::FindMeasurement(element, 0);
    QDomElement raw = DataSheet::FindMeasurement(element, 4);
    // Both measurements must exist before either is changed, so a datasheet lacking one of them
    // stays as it was and is never half patched.
    if (first.isNull() || raw.isNull())
        return;
    first.setAttribute(QStringLiteral("DataSize"), 0);
    raw.setAttribute(QStringLiteral("Type"), QStringLiteral("RawDigital"));
    raw.setAttribute(QStringLiteral("DataSize"), 8);
    raw.removeAttribute(QStringLiteral("Inputs"));
}

// A private copy of the catalogue's element: the patch above must not change the catalogue.
bool CatalogueDatasheet(int sensorID, QDomElement &element) {
    QDomElement shared;
    // On failure the caller's element is left untouched. OnAutoDetectSensorAdded relies on this:
    // it then hands the same empty Sensor element to ReadSensorDatasheet.
    if (!DatasheetManager::instance()->GetDatasheet(sensorID, shared))
        return false;
    QDomDocument document;
    element = document.importNode(shared, true).toElement();
    document.appendChild(element);
    return true;
}

void ClearInputChannels(OrvekSensor *sensor) {
    // Iterates over a local copy, because removing inputs from the sensor while walking its own
    // list would disturb the loop.
    const Quorv::InterfaceChannelCollection inputs = sensor->GetInputChannels();
    for (Quorv::IInterfaceChannel *input : inputs)
        sensor->RemoveInputChannel(input);
}

// The layer's notice when there is one; else the interface's own.
void SensorsChanged(OrvekInterface *interface) {
    if (OrvekHardware *hardware = OrvekHardware::Instance())
        hardware->OnSensorAddedOrRemoved();
    else
        interface->OnSensorAddedOrRemoved();
}

// Sensors sharing a sample rate keep one: each takes its own current period as the requested one.
void SettleSamplePeriod(OrvekSensor *sensor) {
    sensor->SetRequestedSamplePeriod(sensor->GetSamplePeriod(true));
    RaiseSensorEvent(&Quorv::IQuorv::SensorMaxSampleRateChanged, sensor);
}

// The sensor on a channel of the interface and every channel holding it; null when none.
OrvekSensor *SensorWithItsChannels(OrvekInterfaceChannel *channel, Quorv::InterfaceChannelCollection &held) {
    OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr;
    if (!sensor)
        return nullptr;
    OrvekHardware *hardware = OrvekHardware::Instance();
    // Without the hardware layer the other ports cannot be looked up, so only the given channel is
    // reported. The list is left alone when there is no sensor.
    held = hardware ? hardware->FindSensorChannel(sensor) : Quorv::InterfaceChannelCollection{channel};
    return sensor;
}

// A sensor taken off its channels: kept for a restore with the channels it held, or deleted.
void KeepOrDelete(OrvekSensor *sensor, bool keep, const Quorv::InterfaceChannelCollection &held) {
    OrvekHardware *hardware = OrvekHardware::Instance();
    // Keeping needs the layer's removed list, so without the layer the sensor is deleted even when
    // keep is set.
    if (keep && hardware) {
        hardware->MoveSensorToRemovedList(sensor, held);
        return;
    }
    if (hardware)
        hardware->RemoveSensorFromRemovedList(sensor);
    delete sensor;
}

} // namespace

// Tries the cheapest answer first: the sensor already on the channel, then a match marked as
// disconnected, then one from the unconnected list, and last a new sensor built from a datasheet.
// With forceNew it goes straight to the last. queried is only ever set to true here, so the caller
// must initialise it.
void OrvekInterface::OnAutoDetectSensorAdded(int channelIndex, int sensorID, bool &queried, bool forceNew) {
    if (channelIndex < 0 || channelIndex >= mChannels.size() || sensorID < 1
        || !CanAutoAddSensor(channelIndex, sensorID))
        return;
    OrvekInterfaceChannel *channel = mChannels.at(channelIndex);
    OrvekSensor *old = channel->GetOrvekSensor();
    OrvekHardware *hardware = OrvekHardware::Instance();
    if (!forceNew) {
        // Ordinarily the IDs must be equal, but a detected ID of 221 also accepts whatever KQ
        // analog sensor the channel already holds. That sensor then keeps its own ID and settings
        // and is merely reported as connected.
        if (old && (old->GetID() == sensorID || (sensorID == 221 && old->IsKQAnalogSensor()))) {
            old->InitMeasurementValidity();
            UpdateFactoryCalData(channelIndex);
            RaiseSensorEvent(&Quorv::IQuorv::SensorConnected, old);
            return;
        }
        // This comes before the old sensor is displaced, because the match may turn out to be that
        // very sensor, which then simply stays where it is.
        if (TakeDisconnectedSensor(channel, channelIndex, sensorID, old))
            return;
        // The displaced sensor cannot come straight back through TakeUnconnectedSensor, which
        // searches by the detected ID: a sensor with that ID has already returned above.
        if (old) {
            channel->ClearSensor();
            MoveExistingSensorFromChannel(old, true);
        }
        if (TakeUnconnectedSensor(channel, channelIndex, sensorID))
            return;
    } else if (old) {
        // A new sensor replaces the one the channel holds: that one goes to the layer's lists like
        // any displaced sensor, else nothing would own it once the channel points elsewhere.
        channel->ClearSensor();
        MoveExistingSensorFromChannel(old, true);
    }

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Sensor"));
    document.appendChild(element);
    // The catalogue is asked first, and the sensor's own memory is read only when the catalogue
    // has no entry for the ID.
    if (!CatalogueDatasheet(sensorID, element) && !ReadSensorDatasheet(channelIndex, element)) {
        qDebug().noquote() << QStringLiteral("Failed to read datasheet from the sensor (channel=%1, id=%2)")
                                  .arg(channelIndex)
                                  .arg(sensorID);
        return;
    }
    if (channel->GetChannelType() == Quorv::ChannelType::KQAnalog
        && DatasheetManager::instance()->IsSensorInGroup(sensorID, 6))
        ApplyRawDigitalPatch(element);
    // A null layer also gives a null sensor, so past the next check hardware can be used without
    // testing it again.
    OrvekSensor *sensor = hardware ? hardware->CreateSensor(element) : nullptr;
    if (!sensor)
        return;
    // After opening, listeners decide whether the detected sensor is kept. The question is put
    // before the sensor is placed on a channel, so a refusal can delete it without any port
    // pointing at it.
    if (hardware->IsPostOpen()) {
        Quorv::SensorQueryEventArgs args(sensor, true);
        hardware->CanKeepDetectedSensor.Raise(*hardware, args);
        queried = true;
        if (!args.GetAnswer()) {
            delete sensor;
            return;
        }
    }
    sensor->SetInterface(this);
    sensor->InitMeasurementValidity();
    sensor->AddInputChannel(channel);
    // The channel must hold the sensor before UpdateFactoryCalData runs, since that method finds
    // the sensor through the channel index and would otherwise return without doing anything.
    channel->PlaceSensor(sensor);
    if (sensor->IsDigitalAdapter()) {
        if (QuadrelDigitalInterface *adapters = hardware->GetQuadrelDigitalInterface(true))
            adapters->AddAdapter(sensor, channelIndex);
    }
    UpdateFactoryCalData(channelIndex);
    sensor->SetSpecialSettings();
    SensorsChanged(this);
    // The added events go out last, when the sensor already has its interface, channel,
    // calibration and special settings, so listeners see it complete.
    sensor->SendSensorAndMeasurementAddedEvents();
}

// Reattaches a sensor marked as disconnected to the channel where its ID was detected. Returns the
// sensor, or null when none matches, in which case nothing has changed and the caller goes on
// searching.
OrvekSensor *OrvekInterface::TakeDisconnectedSensor(OrvekInterfaceChannel *channel, int channelIndex, int sensorID,
                                                    OrvekSensor *old) {
    OrvekHardware *hardware = OrvekHardware::Instance();
    int interfaceIndex = -1;
    int channelOfMatch = -1;
    OrvekSensor *match = hardware ? hardware->FindDisconnectedSensorMatch(sensorID, interfaceIndex, channelOfMatch)
                                  : nullptr;
    if (!match)
        return nullptr;
    match->SetSensorMarkedAsDisconnected(false);
    // The match never left this channel, so clearing the mark and reporting the connection is
    // enough; no channel or interface has to change.
    if (match == old) {
        RaiseSensorEvent(&Quorv::IQuorv::SensorConnected, match);
        return match;
    }
    // Every channel the sensor still holds lets go of it, not only the one found: a channel left
    // pointing at it would delete it a second time.
    hardware->RemoveDisconnectedSensor(interfaceIndex, channelOfMatch);
    const Quorv::InterfaceChannelCollection still = hardware->FindSensorChannel(match);
    for (Quorv::IInterfaceChannel *other : still)
        static_cast<OrvekInterfaceChannel *>(other)->ClearSensor();
    // Listeners see the move as a removal followed by an addition. The removal is raised while the
    // sensor still lists its former inputs, which are cleared just afterwards.
    RaiseSensorEvent(&Quorv::IQuorv::SensorRemoved, match);
    ClearInputChannels(match);
    match->AddInputChannel(channel);
    channel->PlaceSensor(match);
    match->SetInterface(this);
    match->InitMeasurementValidity();
    UpdateFactoryCalData(channelIndex);
    SensorsChanged(this);
    RaiseSensorEvent(&Quorv::IQuorv::SensorAdded, match);
    RaiseSensorEvent(&Quorv::IQuorv::SensorConnected, match);
    RaiseSensorEvent(&Quorv::IQuorv::SensorChannelIDNameChanged, match);
    if (match->IsDigitalAdapter()) {
        if (QuadrelDigitalInterface *adapters = hardware->GetQuadrelDigitalInterface(false)) {
            // Moving an adapter also changes the channel names of the sensors plugged into it, so
            // the ID strings are refreshed before each of those sensors is announced.
            const OrvekInterfaceChannels inputs = adapters->GetChannelsForDigitalAdapter(match);
            for (OrvekInterfaceChannel *input : inputs) {
                if (!input->GetOrvekSensor())
                    continue;
                adapters->UpdateUniqueChannelIDStrings();
                RaiseSensorEvent(&Quorv::IQuorv::SensorChannelIDNameChanged, input->GetOrvekSensor());
            }
        }
    }
    hardware->FindAndRemoveDisconnectedInterfaces();
    // The channel already points at the match, so moving the old sensor clears only other ports
    // that still hold it and leaves the new placement alone.
    if (old && old->GetID() != sensorID)
        MoveExistingSensorFromChannel(old, true);
    return match;
}

// Takes a sensor with the detected ID off the unconnected list and puts it on the channel. It
// raises SensorConnected rather than SensorAdded, the counterpart of the SensorDisconnected raised
// when MoveExistingSensorFromChannel put a sensor on that list.
bool OrvekInterface::TakeUnconnectedSensor(OrvekInterfaceChannel *channel, int channelIndex, int sensorID) {
    OrvekHardware *hardware = OrvekHardware::Instance();
    // The call takes the sensor off the list as it returns it, so from here the channel must
    // receive it or nothing would hold it.
    OrvekSensor *sensor = hardware ? hardware->RemoveUnconnectedSensor(sensorID) : nullptr;
    if (!sensor)
        return false;
    if (sensor->IsDigitalAdapter())
        hardware->GetQuadrelDigitalInterface(true);
    // The sensor may still list the inputs of its former place. They are dropped first so that the
    // new channel becomes its only input.
    ClearInputChannels(sensor);
    sensor->AddInputChannel(channel);
    channel->PlaceSensor(sensor);
    sensor->SetInterface(this);
    sensor->InitMeasurementValidity();
    UpdateFactoryCalData(channelIndex);
    SensorsChanged(this);
    RaiseSensorEvent(&Quorv::IQuorv::SensorConnected, sensor);
    RaiseSensorEvent(&Quorv::IQuorv::SensorChannelIDNameChanged, sensor);
    return true;
}

// Refreshes the calibrations of the sensor on the given channel. False means no sensor, a failed
// read or a failed apply; a sensor without factory calibrations counts as success. The callers
// here ignore the result, so a failure leaves the sensor in place and is only logged.
bool OrvekInterface::UpdateFactoryCalData(int channelIndex) {
    OrvekSensor *sensor = channelIndex >= 0 && channelIndex < mChannels.size()
                              ? mChannels.at(channelIndex)->GetOrvekSensor()
                              : nullptr;
    if (!sensor)
        return false;
    if (OrvekHardware *hardware = OrvekHardware::Instance()) {
        if (QuadrelDigitalInterface *adapters = hardware->GetQuadrelDigitalInterface(false))
            adapters->UpdateFactoryCalibrations();
    }
    // The instrument calibration slots the sensor keeps in its memory.
    for (OrvekMeasurement *measurement : sensor->GetAllMeasurements()) {
        if (measurement && measurement->GetMacro() && measurement->GetMacro()->GetPolynomialCalibration())
            measurement->RetrieveInstrumentCalibrationsFromSensor();
    }
    // The count decides how much is read and is passed on to ApplyFactoryCalibrations, so both
    // steps work with the same number.
    const int count = sensor->GetNumFactoryCalibrations();
    if (count == 0)
        return true;
    QVector<double> values;
    if (!ReadSensorFactoryCalData(channelIndex, count, values)) {
        qDebug() << "Failed to read factory calibration data from the sensor";
        return false;
    }
    if (!sensor->ApplyFactoryCalibrations(count, values)) {
        qDebug().noquote() << QStringLiteral("Failed to apply %1 factory calibrations data to sensor %2")
                                  .arg(count)
                                  .arg(sensor->GetID());
        return false;
    }
    return true;
}

// Decides where a displaced sensor goes. After opening, or when it cannot be removed, it joins the
// unconnected list with its measurements intact; otherwise its measurements are removed and it
// joins the removed list. The sensor object survives in both cases. Without the hardware layer
// nothing happens.
void OrvekInterface::MoveExistingSensorFromChannel(OrvekSensor *sensor, bool detach) {
    OrvekHardware *hardware = OrvekHardware::Instance();
    if (!sensor || !hardware)
        return;
    // Taken before the loop below clears the ports, so that the removed list can record the
    // channels the sensor held at this point.
    const Quorv::InterfaceChannelCollection channels = hardware->FindSensorChannel(sensor);
    // The sensor leaves every port of this interface it still holds (a two-input sensor displaced
    // from its first port), so none keeps a pointer to a sensor kept or deleted elsewhere.
    for (OrvekInterfaceChannel *channel : std::as_const(mChannels)) {
        if (channel && channel->GetOrvekSensor() == sensor)
            channel->ClearSensor();
    }
    if (!sensor->CanRemoveSensor() || hardware->IsPostOpen()) {
        // detach matters only on this path; a sensor bound for the removed list keeps its
        // interface, which RestoreSensor checks later.
        if (detach)
            sensor->SetInterface(nullptr);
        hardware->AddUnconnectedSensor(sensor);
        RaiseSensorEvent(&Quorv::IQuorv::SensorDisconnected, sensor);
        RaiseSensorEvent(&Quorv::IQuorv::SensorChannelIDNameChanged, sensor);
        return;
    }
    sensor->RemoveAllMeasurements(true);
    hardware->MoveSensorToRemovedList(sensor, channels);
    RaiseSensorEvent(&Quorv::IQuorv::SensorRemoved, sensor);
}

// Handles a sensor being unplugged. One that cannot be removed stays on its channel and is only
// reported as disconnected. Any other is taken off every port of the interface and out of the
// layer's lists, and then deleted.
void OrvekInterface::OnAutoDetectSensorRemoved(int channelIndex) {
    if (channelIndex < 0 || channelIndex >= mChannels.size())
        return;
    OrvekInterfaceChannel *channel = mChannels.at(channelIndex);
    OrvekSensor *sensor = channel->GetOrvekSensor();
    if (!sensor)
        return;
    if (!sensor->CanRemoveSensor()) {
        RaiseSensorEvent(&Quorv::IQuorv::SensorDisconnected, sensor);
        return;
    }
    OrvekHardware *hardware = OrvekHardware::Instance();
    if (sensor->IsDigitalAdapter() && hardware) {
        if (QuadrelDigitalInterface *adapters = hardware->GetQuadrelDigitalInterface(false)) {
            adapters->RemoveAdapter(sensor);
            // The adapter interface exists for its adapters, so it is removed together with the
            // last one.
            if (adapters->CountAdapters() == 0)
                hardware->RemoveInterface(adapters, true, false);
        }
    }
    // A sensor with several inputs sits on more than one port, and a port left pointing at it
    // would refer to a deleted object.
    for (OrvekInterfaceChannel *other : std::as_const(mChannels)) {
        if (other && other->GetOrvekSensor() == sensor)
            other->ClearSensor();
    }
    SensorsChanged(this);
    sensor->RemoveAllMeasurements(false);
    // Raised before the delete, so listeners still receive a live sensor; they must not keep the
    // pointer.
    RaiseSensorEvent(&Quorv::IQuorv::SensorRemoved, sensor);
    if (hardware) {
        // Both lists drop the pointer first, because the sensor is destroyed on the next step
        // whatever list it was in.
        hardware->RemoveUnconnectedSensor(sensor);
        hardware->RemoveSensorFromRemovedList(sensor);
    }
    delete sensor;
}

// Binds a sensor to its channels in both directions: the sensor lists its inputs and each channel
// points back at the sensor. Shared by new and reused sensors, hence the clearing of former inputs
// first. It raises no sensor events itself; AddSensor does that afterwards.
void OrvekInterface::AddSensorInfo(OrvekInterfaceChannels &channels, OrvekSensor *sensor, int count) {
    if (!sensor)
        return;
    sensor->SetInterface(this);
    ClearInputChannels(sensor);
    // The input index is the position within the sensor, not the port number: a two-input sensor
    // on ports 2 and 3 gets index 0 on port 2 and index 1 on port 3. The loop stops at the shorter
    // of count and the list.
    for (int i = 0; i < count && i < channels.size(); ++i) {
        sensor->AddInputChannel(channels.at(i));
        channels.at(i)->PlaceSensor(sensor);
        channels.at(i)->SetInputIndex(i);
    }
    // Timer tests watch the sensor's inputs: point them at the new channels.
    for (OrvekMeasurement *measurement : sensor->GetAllMeasurements()) {
        OrvekMeasurementMacro *macro = measurement->GetMacro();
        if (DigitalEventDetector *detector = macro ? macro->GetDetector() : nullptr)
            detector->ResolveChannels(false);
    }
    OrvekHardware *hardware = OrvekHardware::Instance();
    if (!hardware || channels.isEmpty())
        return;
    if (sensor->IsDigitalAdapter()) {
        if (QuadrelDigitalInterface *adapters = hardware->GetQuadrelDigitalInterface(true))
            adapters->AddAdapter(sensor, channels.first()->GetChannelID());
    }
}

OrvekSensor *OrvekInterface::AddSensor(Quorv::IInterfaceChannel *channel, int sensorID, bool restoring) {
    return AddSensor(Quorv::InterfaceChannelCollection{channel}, sensorID, false, restoring);
}

// Frees the channels a new sensor is about to take. Whatever sits there is removed, or, when it
// cannot be removed, handed to the unconnected list and reported as disconnected.
void OrvekInterface::ClearChannelsForSensor(const OrvekInterfaceChannels &list) {
    OrvekHardware *hardware = OrvekHardware::Instance();
    for (OrvekInterfaceChannel *channel : list) {
        OrvekSensor *sensor = channel->GetOrvekSensor();
        // With a list of several ports, handling the first one clears all the ports its sensor
        // held, so a later port in the list may already be empty.
        if (!sensor)
            continue;
        if (sensor->GetNumInputs() >= 2 && list.size() == 1) {
            // A one-port sensor on one port of a two-port sensor: the two-port sensor goes whole.
            for (int i = 0; i < mChannels.size(); ++i) {
                OrvekSensor *wide = mChannels.at(i)->GetOrvekSensor();
                if (!wide || wide->GetID() != sensor->GetID() || wide->GetNumInputs() < 2)
                    continue;
                if (wide->CanRemoveSensor()) {
                    // keep is false, so the call deletes the sensor. Nothing may use wide after
                    // this, and the break below ends the scan.
                    RemoveSensor(mChannels.at(i), false, false, nullptr);
                } else {
                    wide->SetInterface(nullptr);
                    if (hardware)
                        hardware->AddUnconnectedSensor(wide);
                    RaiseSensorEvent(&Quorv::IQuorv::SensorDisconnected, wide);
                    for (OrvekInterfaceChannel *held : std::as_const(mChannels)) {
                        if (held->GetOrvekSensor() == wide)
                            held->ClearSensor();
                    }
                }
                break;
            }
        } else if ((sensor->GetID() == 221 && IsQuadrelInterface()) || sensor->CanRemoveSensor()) {
            RemoveSensor(channel, true, false, nullptr);
        } else {
            sensor->SetInterface(nullptr);
            // It leaves all its ports, so no port points at a sensor the unconnected list owns.
            for (OrvekInterfaceChannel *held : std::as_const(mChannels)) {
                if (held->GetOrvekSensor() == sensor)
                    held->ClearSensor();
            }
            if (hardware)
                hardware->AddUnconnectedSensor(sensor);
            RaiseSensorEvent(&Quorv::IQuorv::SensorDisconnected, sensor);
        }
    }
}

// Places a sensor by ID. All the checks that can refuse the request come before
// ClearChannelsForSensor, so a refusal leaves the present sensors alone. Null does not always mean
// failure: it is also the result for a probe ID and for an ID below 1, which just empties the
// channels.
OrvekSensor *OrvekInterface::AddSensor(const Quorv::InterfaceChannelCollection &channels, int sensorID, bool,
                                       bool restoring) {
    DatasheetManager *catalogue = DatasheetManager::instance();
    // IDs of group 7 are digital probes. They are only noted on the first channel; no sensor
    // object is made and the sensor already there stays.
    if (!channels.isEmpty() && channels.first() && catalogue->IsSensorInGroup(sensorID, 7)) {
        channels.first()->SetDigitalProbeID(sensorID);
        return nullptr;
    }
    OrvekInterfaceChannels list;
    for (Quorv::IInterfaceChannel *channel : channels) {
        // Channels that do not belong to this interface are dropped silently, and a request with
        // none left is refused just below.
        if (OrvekInterfaceChannel *own = FindOwnChannel(channel))
            list.append(own);
    }
    if (list.isEmpty())
        return nullptr;

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Sensor"));
    document.appendChild(element);
    // An ID below 1 needs no datasheet. The element then stays bare, and the input count falls
    // back to 1.
    if (sensorID >= 1 && !CatalogueDatasheet(sensorID, element)) {
        qDebug().noquote() << QStringLiteral("AddSensor: Could not find datasheet for sensor %1").arg(sensorID);
        return nullptr;
    }
    bool ok = false;
    // A missing attribute counts as one input, and so does a value that is not a number or is
    // below 1, so at least one port is always required.
    int numInputs = element.attribute(QStringLiteral("NumInputs"), QStringLiteral("1")).toInt(&ok);
    if (!ok || numInputs < 1)
        numInputs = 1;
    const int firstPosition = mChannels.indexOf(list.first());
    const int firstID = list.first()->GetChannelID();
    if (mInterfaceType == ZData::InterfaceType::DigitalAdapter) {
        // Two-input sensors occupy an even/odd pair of adapter inputs.
        if (list.size() < numInputs) {
            // An odd position takes its lower neighbour in front, an even one its upper neighbour
            // behind. A request for port 3 becomes ports 2 and 3, and so does a request for port
            // 2. The sensor's first input thus lands on the even port.
            if (firstPosition % 2 == 1 && firstID > 0)
                list.prepend(mChannels.value(firstID - 1));
            else if (firstID + 1 < mChannels.size())
                list.append(mChannels.at(firstID + 1));
        }
        // value() yields null for an index out of range. Such an entry is dropped here, before the
        // loops below dereference the list.
        list.removeAll(nullptr);
    } else {
        // Elsewhere the missing inputs come from the channels that follow: a two-input sensor on
        // channel ID 1 also takes the channel at index 2. Running past the last channel refuses
        // the request.
        for (int next = firstID + 1; list.size() < numInputs; ++next) {
            if (next >= mChannels.size())
                return nullptr;
            list.append(mChannels.at(next));
        }
    }
    // Starts at 1 because the first port may be of another type; only the further ports have to be
    // digital.
    for (int i = 1; i < list.size(); ++i) {
        if (list.at(i)->GetChannelType() != Quorv::ChannelType::KQDigital) {
            qDebug().noquote() << QStringLiteral("AddSensor: channel index %1 is not digital").arg(list.at(i)->GetChannelID());
            return nullptr;
        }
    }
    // A multi-input sensor needs all its ports: fewer left (the last port of the adapter
    // interface) would bind it to a port that does not exist.
    if (list.size() < numInputs)
        return nullptr;

    // From here on the channels are being emptied, so this must stay below the checks above.
    ClearChannelsForSensor(list);
    if (sensorID < 1) {
        SensorsChanged(this);
        return nullptr;
    }
    // Tests the number of channels requested, not the completed list, so the patch applies when
    // the caller named a single port.
    if (channels.size() == 1 && list.first()->GetChannelType() == Quorv::ChannelType::KQAnalog
        && catalogue->IsSensorInGroup(sensorID, 6))
        ApplyRawDigitalPatch(element);

    OrvekHardware *hardware = OrvekHardware::Instance();
    // A restore skips this reuse, so a saved document gets its own new sensor into which Open
    // reads the saved state.
    if (!restoring && hardware) {
        if (OrvekSensor *reused = hardware->FindDisconnectedSensor(sensorID)) {
            AddSensorInfo(list, reused, numInputs);
            SensorsChanged(this);
            RaiseSensorEvent(&Quorv::IQuorv::SensorAdded, reused);
            RaiseSensorEvent(&Quorv::IQuorv::SensorChannelIDNameChanged, reused);
            reused->SetSpecialSettings();
            if (reused->IsSensorMarkedAsDisconnected()) {
                reused->SetSensorMarkedAsDisconnected(false);
                // The mark is cleared in any case, but the connection is announced only when the
                // sensor is really there.
                if (reused->IsSensorConnected())
                    RaiseSensorEvent(&Quorv::IQuorv::SensorConnected, reused);
            }
            return reused;
        }
    }
    OrvekSensor *sensor = hardware ? hardware->CreateSensor(element) : nullptr;
    if (!sensor)
        return nullptr;
    AddSensorInfo(list, sensor, numInputs);
    SensorsChanged(this);
    const OrvekInterfaceChannel *first = list.first();
    // The port can tell that nothing is plugged in, so the measurements start out invalid instead
    // of showing values from an absent sensor.
    if (first->HasPlugDetect() && !first->IsSensorPluggedIn()
        && first->GetChannelType() == Quorv::ChannelType::KQDigital) {
        for (OrvekMeasurement *measurement : sensor->GetAllMeasurements())
            measurement->SetValid(false);
    }
    sensor->SetSpecialSettings();
    // During a restore the events are held back. Open sends them itself once the saved settings
    // have been read into the sensor.
    if (!restoring) {
        sensor->SendSensorAndMeasurementAddedEvents();
        RaiseSensorEvent(&Quorv::IQuorv::SensorChannelIDNameChanged, sensor);
    }
    // The new sensor can change the rate of the sensors it shares one with, so those settle first
    // and the new sensor last.
    for (Quorv::ISensor *associated : GetSensorsWithAssociatedSampleRates(sensor)) {
        if (auto *other = dynamic_cast<OrvekSensor *>(associated))
            SettleSamplePeriod(other);
    }
    SettleSamplePeriod(sensor);
    return sensor;
}

bool OrvekInterface::RemoveSensor(Quorv::IInterfaceChannel *channel, bool keep, bool disconnect,
                                  Quorv::IInterfaceChannel *probeChannel) {
    return CommonRemoveSensor(channel, keep, disconnect, probeChannel, false);
}

bool OrvekInterface::RemoveSensorAndClearAllChannels(Quorv::IInterfaceChannel *channel, bool keep) {
    return CommonRemoveSensor(channel, keep, false, nullptr, true);
}

// Common path of the two removals above. The sensor ends in one of three places: the unconnected
// list with disconnect, the removed list with keep, or deleted with neither. In the last case
// pointers held by callers are dead when this returns.
bool OrvekInterface::CommonRemoveSensor(Quorv::IInterfaceChannel *channel, bool keep, bool disconnect,
                                        Quorv::IInterfaceChannel *probeChannel, bool clearAllProbes) {
    Quorv::InterfaceChannelCollection held;
    OrvekSensor *sensor = SensorWithItsChannels(FindOwnChannel(channel), held);
    if (!sensor)
        return false;
    OrvekHardware *hardware = OrvekHardware::Instance();
    const bool analogAdapter = sensor->IsAnalogAdapter();
    // A disconnected sensor keeps its measurements because it may be plugged in again, and an
    // analog adapter is never stripped of them here.
    if (!analogAdapter && !disconnect)
        sensor->RemoveAllMeasurements(keep);
    // Collected while the sensor is still on its channels; the list is needed further down, after
    // the ports have been cleared.
    const Quorv::SensorCollection sharing = GetSensorsWithAssociatedSampleRates(sensor);
    for (OrvekInterfaceChannel *each : std::as_const(mChannels)) {
        if (!each || each->GetOrvekSensor() != sensor)
            continue;
        each->ClearSensor();
        each->SetInputIndex(0);
        // Probes normally outlast the sensor. Only the named probe channel loses its probe, or all
        // the sensor's channels when clearAllProbes is set.
        if (clearAllProbes || each == probeChannel)
            each->SetProbe(0, QString());
    }
    SensorsChanged(this);
    if (disconnect) {
        if (hardware)
            hardware->AddUnconnectedSensor(sensor);
    } else if (!analogAdapter && keep) {
        // The measurement-removed notices go out a second time, as callers expect after the
        // channels are clear; without keep the list is already empty.
        sensor->RemoveAllMeasurements(keep);
    }
    // Raised before KeepOrDelete, so listeners still get a valid sensor even when it is about to
    // be deleted.
    RaiseSensorEvent(&Quorv::IQuorv::SensorRemoved, sensor);
    RaiseSensorEvent(&Quorv::IQuorv::SensorChannelIDNameChanged, sensor);
    for (Quorv::ISensor *associated : sharing) {
        if (auto *other = dynamic_cast<OrvekSensor *>(associated))
            SettleSamplePeriod(other);
    }
    // The unconnected list holds the sensor now, so it must not reach KeepOrDelete, which could
    // delete it.
    if (disconnect)
        return true;
    KeepOrDelete(sensor, keep, held);
    return true;
}

// Swaps the sensor on its ports for another without leaving them empty in between. Only the
// channels are pointed at the replacement; its own list of inputs is not changed here.
bool OrvekInterface::RemoveSensor(Quorv::IInterfaceChannel *channel, Quorv::ISensor *replacement, bool keep) {
    Quorv::InterfaceChannelCollection held;
    OrvekSensor *sensor = SensorWithItsChannels(FindOwnChannel(channel), held);
    if (!sensor)
        return false;
    sensor->RemoveAllMeasurements(keep);
    // A null replacement, or one that is not an OrvekSensor, gives null here, and the ports are
    // then given no sensor.
    auto *next = dynamic_cast<OrvekSensor *>(replacement);
    for (OrvekInterfaceChannel *each : std::as_const(mChannels)) {
        if (!each || each->GetOrvekSensor() != sensor)
            continue;
        each->PlaceSensor(next);
        each->SetInputIndex(0);
    }
    RaiseSensorEvent(&Quorv::IQuorv::SensorRemoved, sensor);
    RaiseSensorEvent(&Quorv::IQuorv::SensorChannelIDNameChanged, sensor);
    KeepOrDelete(sensor, keep, held);
    return true;
}

// Puts a kept sensor back on those of its former channels that belong to this interface. It works
// because removal with keep leaves the sensor's interface set; a sensor whose interface was
// cleared or changed is refused.
bool OrvekInterface::RestoreSensor(OrvekSensor *sensor, const Quorv::InterfaceChannelCollection &channels) {
    if (!sensor || sensor->GetOrvekInterface() != this)
        return false;
    OrvekHardware *hardware = OrvekHardware::Instance();
    const bool smartConnected = hardware && hardware->IsQuadrelType(mInterfaceType) && IsConnectedToHardware();
    bool restored = false;
    for (int i = 0; i < mChannels.size(); ++i) {
        OrvekInterfaceChannel *channel = mChannels.at(i);
        if (!channels.contains(channel))
            continue;
        OrvekSensor *present = channel->GetOrvekSensor();
        if (smartConnected && present && present->GetID() == sensor->GetID())
            return false; // the real sensor is back
        if (!restored)
            ClearInputChannels(sensor); // its former list would otherwise name each port twice
        channel->PlaceSensor(sensor);
        channel->SetInputIndex(i);
        sensor->AddInputChannel(channel);
        sensor->RestoreAllMeasurements();
        restored = true;
    }
    // The sensor leaves the removed list only when a port took it. Otherwise it stays there and
    // can be restored later.
    if (restored && hardware)
        hardware->RemoveSensorFromRemovedList(sensor);
    RaiseSensorEvent(&Quorv::IQuorv::SensorChannelIDNameChanged, sensor);
    return restored;
}

// Writes the interface's attributes and one Channel element per channel, including empty ones, so
// that Open can match them by index.
bool OrvekInterface::Save(QDomElement &element) {
    element.setAttribute(QStringLiteral("Type"), int(mInterfaceType));
    element.setAttribute(QStringLiteral("SubType"), int(mInterfaceSubType));
    element.setAttribute(QStringLiteral("EUID"), mEUID.ToString());
    QDomDocument document = element.ownerDocument();
    for (int i = 0; i < mChannels.size(); ++i) {
        QDomElement channel = document.createElement(QStringLiteral("Channel"));
        SaveChannels(unsigned(i), channel);
        element.appendChild(channel);
    }
    return true;
}

void OrvekInterface::SaveChannels(unsigned int index, QDomElement &channelElement) {
    if (index >= unsigned(mChannels.size()))
        return;
    OrvekInterfaceChannel *channel = mChannels.at(int(index));
    channelElement.setAttribute(QStringLiteral("Index"), index);
    if (channel->GetDigitalProbeID() != 0) {
        channelElement.setAttribute(QStringLiteral("ProbeID"), channel->GetDigitalProbeID());
        if (!channel->GetProbeName().isEmpty())
            channelElement.setAttribute(QStringLiteral("ProbeName"), channel->GetProbeName());
    }
    OrvekSensor *sensor = channel->GetOrvekSensor();
    OrvekHardware *hardware = OrvekHardware::Instance();
    // An unconfigured adapter is left out only when a configuration is being saved; its channel
    // element is still written.
    const bool skip = sensor && hardware && hardware->IsSavingConfiguration() && sensor->IsUnconfiguredAdapter();
    if (sensor && !skip) {
        int first = -1;
        // A sensor on several ports is written once, at its lowest port. For a sensor on ports 1
        // and 2, channel 1 gets the Sensor element and channel 2 only DuplicateSensorIndex 1, from
        // which Open rebuilds the pair.
        for (int i = 0; i < int(index) && first < 0; ++i) {
            if (mChannels.at(i)->GetOrvekSensor() == sensor)
                first = i;
        }
        if (first >= 0) {
            channelElement.setAttribute(QStringLiteral("DuplicateSensorIndex"), unsigned(first));
        } else {
            QDomElement child = channelElement.ownerDocument().createElement(QStringLiteral("Sensor"));
            sensor->Save(child);
            channelElement.appendChild(child);
        }
    }
    if (OrvekOutput *output = channel->GetOrvekOutput()) {
        QDomElement child = channelElement.ownerDocument().createElement(QStringLiteral("Output"));
        output->Save(child);
        channelElement.appendChild(child);
    }
}

// Reads back what Save wrote. Channels with a missing or out-of-range index are skipped rather
// than treated as an error, and the result is true in any case.
bool OrvekInterface::Open(QDomElement &element) {
    mEUID = ExperimentUID(QUuid(element.attribute(QStringLiteral("EUID"))));
    if (element.hasAttribute(QStringLiteral("SubType")))
        mInterfaceSubType =
            static_cast<ZData::InterfaceSubType::Enum>(element.attribute(QStringLiteral("SubType")).toInt());
    const auto readIndex = [](const QDomElement &channel) {
        bool ok = false;
        const int index = channel.attribute(QStringLiteral("Index")).toInt(&ok);
        // A missing or unreadable index becomes -1, which the range checks reject, instead of 0,
        // which would name the first channel.
        return ok ? index : -1;
    };
    for (QDomElement child = element.firstChildElement(QStringLiteral("Channel")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Channel"))) {
        const int index = readIndex(child);
        bool addedOutput = false;
        const QDomElement outputElement = child.firstChildElement(QStringLiteral("Output"));
        // An output channel can be appended only directly after the last one: with four channels,
        // index 4 is accepted and index 5 is not. If nothing gets appended, the range check below
        // skips the element.
        if (index == mChannels.size() && RestoresOutputChannels() && !outputElement.isNull()) {
            const int type = outputElement.attribute(QStringLiteral("ID")).toInt();
            if (type != 0)
                addedOutput = AppendOutputChannel(static_cast<Quorv::OutputDeviceType::Enum>(type));
        }
        if (index < 0 || index >= mChannels.size())
            continue;
        OrvekInterfaceChannel *channel = mChannels.at(index);
        channel->SetProbe(child.attribute(QStringLiteral("ProbeID")).toInt(), child.attribute(QStringLiteral("ProbeName")));

        QDomElement sensorElement = child.firstChildElement(QStringLiteral("Sensor"));
        // A sensor already on the channel is not overwritten by the saved one.
        if (!sensorElement.isNull() && !channel->GetOrvekSensor()) {
            Quorv::InterfaceChannelCollection collected{channel};
            for (QDomElement other = element.firstChildElement(QStringLiteral("Channel")); !other.isNull();
                 other = other.nextSiblingElement(QStringLiteral("Channel"))) {
                bool ok = false;
                const int duplicateOf = other.attribute(QStringLiteral("DuplicateSensorIndex")).toInt(&ok);
                const int otherIndex = readIndex(other);
                // Testing ok matters here: without the attribute the conversion yields 0, and
                // every ordinary channel would pass for a duplicate of channel 0.
                if (!ok || duplicateOf != index || otherIndex < 0 || otherIndex >= mChannels.size())
                    continue;
                OrvekInterfaceChannel *further = mChannels.at(otherIndex);
                if (collected.contains(further))
                    continue;
                // Only the probe ID is taken over here and the present name is kept. The outer
                // loop sets both when it comes to that channel's own element.
                further->SetProbe(other.attribute(QStringLiteral("ProbeID")).toInt(), further->GetProbeName());
                collected.append(further);
            }
            const int sensorID = sensorElement.attribute(QStringLiteral("ID")).toInt();
            // The last argument marks a restore, so AddSensor neither reuses a disconnected sensor
            // nor sends the added events.
            if (OrvekSensor *sensor = AddSensor(collected, sensorID, true, true)) {
                // The saved state is read before the name is registered and the events are sent,
                // so both use the saved name rather than the datasheet's.
                sensor->Open(sensorElement);
                SensorNumberFactory::Instance()->AddSensorName(sensor->GetName());
                sensor->SendSensorAndMeasurementAddedEvents();
            }
        }
        OrvekOutput *output = channel->GetOrvekOutput();
        if (!outputElement.isNull() && output) {
            QDomElement outputCopy = outputElement;
            output->Open(outputCopy);
            // Only an output whose channel was appended during this call is announced as added;
            // one that already existed just takes over its saved settings.
            if (addedOutput) {
                Quorv::OutputChangedEventArgs args(this, true);
                RaiseHardwareEvent<Quorv::IOutput>(&Quorv::IQuorv::OutputAdded, *output, args);
            }
        }
    }
    return true;
}
