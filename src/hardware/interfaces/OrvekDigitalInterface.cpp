/*
 * Routes each decoded digital event to the sensor on its channel and then to a single sensor that
 * holds the custom timers. That sensor is built when the first named timer is created or when a
 * document containing one is opened. A timer is the macro of one of its measurements, so the
 * methods convert between timer and measurement instead of keeping a timer list. Photogate counts
 * and channel lists are worked out from the current interfaces on every call and never cached.
 * Events refer to channels by pointer in memory and by channel ID in a document, so the interfaces
 * need their channels before Open runs.
 */
#include "hardware/interfaces/OrvekDigitalInterface.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/DigitalEventRecord.h"
#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/sensors/ICustomTimer.h"
#include "hardware/sensors/OrvekMacros.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include "hwresource/DatasheetManager.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

namespace {

constexpr int sPhotogateSensorGroup = 16;
constexpr int sDigitalAdapterSensorID = 1129;

// Null gives false, so this can serve directly as the predicate over a channel list that may
// contain null entries.
bool IsDigital(const Quorv::IInterfaceChannel *channel) {
    return channel && channel->GetChannelType() == Quorv::ChannelType::KQDigital;
}

// The probes that count as photogates; the first one is counted but does not make a setup have
// photogates.
bool IsPhotogateProbe(int probeID, bool forCount) {
    switch (probeID) {
    case 22016:
    case 22020:
    case 22128:
    case 22133:
        return true;
    // This probe adds to the counts but does not by itself answer HasPhotogates: with only probe
    // 22016 connected both agree, while with only 21022 NumPhotogates gives 1 and HasPhotogates
    // falls back on the sensor's datasheet group.
    case 21022:
        return forCount;
    default:
        return false;
    }
}

bool IsCountedPhotogate(const Quorv::IInterfaceChannel *channel) {
    return IsDigital(channel) && IsPhotogateProbe(channel->GetDigitalProbeID(), true);
}

// Empty when the hardware layer does not exist, so callers can loop over the result without a
// check of their own.
QVector<OrvekInterface *> AllInterfaces() {
    QVector<OrvekInterface *> interfaces;
    if (OrvekHardware *hardware = OrvekHardware::Instance())
        hardware->GetAllInterfaces(interfaces);
    return interfaces;
}

// Null covers three cases alike: no measurement, a measurement without a macro, and a macro of
// another kind.
OrvekMacroCustomTimer *CustomTimerOf(const OrvekMeasurement *measurement) {
    return measurement ? dynamic_cast<OrvekMacroCustomTimer *>(measurement->GetMacro()) : nullptr;
}

} // namespace

OrvekDigitalInterface::OrvekDigitalInterface() = default;

OrvekDigitalInterface::~OrvekDigitalInterface() = default;

bool OrvekDigitalInterface::ProcessData(DigitalEventRecord &record) {
    // An event without a channel, or on a channel without a sensor, skips this step but still
    // reaches the custom timers below.
    if (OrvekSensor *sensor = record.mChannel ? record.mChannel->GetOrvekSensor() : nullptr)
        sensor->ProcessDigitalEvent(record);
    if (mCustomTimerSensor)
        mCustomTimerSensor->ProcessDigitalEvent(record);
    return true;
}

bool OrvekDigitalInterface::CreateCustomTimer(bool raiseEvent) {
    OrvekHardware *hardware = OrvekHardware::Instance();
    // Replaces any sensor already held, and the custom timers of the old one are deleted with it,
    // so timer pointers handed out before this call must not be used afterwards. When creation
    // fails the old sensor is gone as well.
    mCustomTimerSensor.reset(hardware ? hardware->CreateSensor(sCustomTimerSensorID) : nullptr);
    if (!mCustomTimerSensor)
        return false;
    // Open passes false because its sensor is still empty at this point; it announces the sensor
    // itself once the measurements are loaded.
    if (raiseEvent) {
        Quorv::SensorEventArgs args(mCustomTimerSensor.get());
        RaiseHardwareEvent(&Quorv::IQuorv::SensorAdded, args);
    }
    return true;
}

Quorv::ICustomTimer *OrvekDigitalInterface::CreateCustomTimer(const QString &name) {
    // The sensor is built, and announced, only for the first timer; later calls add a measurement
    // to the one that exists.
    if (!mCustomTimerSensor && !CreateCustomTimer(true))
        return nullptr;
    return CustomTimerOf(mCustomTimerSensor->CreateCustomTimerMeasurement(name, true));
}

OrvekMeasurement *OrvekDigitalInterface::FindTimerMeasurement(Quorv::ICustomTimer *timer) const {
    if (!timer || !mCustomTimerSensor)
        return nullptr;
    // The search goes by measurement ID within the custom-timer sensor, so the pointer returned
    // belongs to that sensor whichever timer was passed in. The timer itself is dereferenced and
    // must still exist.
    const Quorv::IMeasurement *measurement = timer->GetMeasurement();
    return measurement ? mCustomTimerSensor->FindMeasurement(measurement->GetID()) : nullptr;
}

bool OrvekDigitalInterface::RemoveCustomTimer(Quorv::ICustomTimer *timer, bool keepForUndo) {
    OrvekMeasurement *measurement = FindTimerMeasurement(timer);
    // A measurement is found only when the sensor exists, so the test on the left also guards the
    // use of mCustomTimerSensor on the right.
    return measurement && mCustomTimerSensor->RemoveCustomTimerMeasurement(measurement, keepForUndo);
}

bool OrvekDigitalInterface::RestoreCustomTimer(Quorv::ICustomTimer *timer) {
    // A removed timer can come back only while the sensor still finds its measurement by ID.
    OrvekMeasurement *measurement = FindTimerMeasurement(timer);
    return measurement && mCustomTimerSensor->RestoreCustomTimerMeasurement(measurement);
}

bool OrvekDigitalInterface::DeleteRemovedCustomTimer(Quorv::ICustomTimer *) {
    return true;
}

// Timers come in the order of the sensor's measurements; a measurement whose macro is not a custom
// timer is left out.
std::vector<Quorv::ICustomTimer *> OrvekDigitalInterface::GetCustomTimers() {
    std::vector<Quorv::ICustomTimer *> timers;
    if (!mCustomTimerSensor)
        return timers;
    const OrvekMeasurementVector measurements = mCustomTimerSensor->GetAllMeasurements();
    for (const OrvekMeasurement *measurement : measurements) {
        if (OrvekMacroCustomTimer *timer = CustomTimerOf(measurement))
            timers.push_back(timer);
    }
    return timers;
}

Quorv::SensorCollection OrvekDigitalInterface::GetUserTimers() {
    Quorv::SensorCollection timers;
    OrvekHardware *hardware = OrvekHardware::Instance();
    if (!hardware)
        return timers;
    OrvekSensorVector sensors;
    hardware->GetAllSensors(sensors);
    for (OrvekSensor *sensor : std::as_const(sensors)) {
        // The custom-timer sensor is excluded by its ID, since its timers are reported by
        // GetCustomTimers. The last test keeps a sensor from appearing twice should the hardware
        // list it more than once.
        if ((sensor->IsDigitalCounter() || sensor->IsPhotogateTimer()) && sensor->GetID() != sCustomTimerSensorID
            && !timers.contains(sensor))
            timers.append(sensor);
    }
    return timers;
}

// Covers the interfaces in the hardware's list, in list order and then channel order;
// GetLiveChannels is the one that also adds the adapters' interface when the list lacks it.
Quorv::InterfaceChannelCollection OrvekDigitalInterface::GetAllDigitalChannels() {
    Quorv::InterfaceChannelCollection digital;
    const QVector<OrvekInterface *> interfaces = AllInterfaces();
    for (OrvekInterface *interface : interfaces) {
        const Quorv::InterfaceChannelCollection channels = interface->Channels();
        std::copy_if(channels.cbegin(), channels.cend(), std::back_inserter(digital), IsDigital);
    }
    return digital;
}

bool OrvekDigitalInterface::ConstructIndexToChannelMap(QMap<int, Quorv::IInterfaceChannel *> &map) {
    const Quorv::InterfaceChannelCollection channels = GetAllDigitalChannels();
    map.clear();
    // Inserting replaces an entry with the same key: if two digital channels both have ID 1, the
    // map keeps the one that comes later in the list.
    for (Quorv::IInterfaceChannel *channel : channels)
        map.insert(channel->GetChannelID(), channel);
    return !map.isEmpty();
}

bool OrvekDigitalInterface::HasPhotogates() {
    const QVector<OrvekInterface *> interfaces = AllInterfaces();
    for (OrvekInterface *interface : interfaces) {
        const Quorv::InterfaceChannelCollection channels = interface->Channels();
        for (const Quorv::IInterfaceChannel *channel : channels) {
            if (!IsDigital(channel))
                continue;
            const Quorv::ISensor *sensor = channel->GetSensor();
            // A channel without a sensor is still judged by its probe; its ID is then passed to
            // the datasheet lookup as 0.
            const int sensorID = sensor ? sensor->GetID() : 0;
            // Either sign is enough. NumPhotogates looks at probes alone, so it can return 0 while
            // this method returns true.
            if (IsPhotogateProbe(channel->GetDigitalProbeID(), false)
                || DatasheetManager::instance()->IsSensorInGroup(sensorID, sPhotogateSensorGroup))
                return true;
        }
    }
    return false;
}

int OrvekDigitalInterface::NumPhotogates() {
    const Quorv::InterfaceChannelCollection channels = GetAllDigitalChannels();
    return int(std::count_if(channels.cbegin(), channels.cend(), IsCountedPhotogate));
}

// Counts the interface's own channels first, then the inputs of each digital adapter plugged into
// it. With two photogates on its own channels and three on an adapter, the result is 5 with
// adapters included and 2 without.
int OrvekDigitalInterface::NumInterfacePhotogates(Quorv::IInterface *interface, bool includeDigitalAdapters) {
    if (!interface)
        return 0;
    const Quorv::InterfaceChannelCollection channels = interface->Channels();
    int count = int(std::count_if(channels.cbegin(), channels.cend(), IsCountedPhotogate));
    if (!includeDigitalAdapters)
        return count;
    OrvekHardware *hardware = OrvekHardware::Instance();
    QuadrelDigitalInterface *adapters = hardware ? hardware->GetQuadrelDigitalInterface(false) : nullptr;
    if (!adapters)
        return count;
    for (const Quorv::IInterfaceChannel *channel : channels) {
        auto *own = dynamic_cast<const OrvekInterfaceChannel *>(channel);
        OrvekSensor *adapter = own ? own->GetOrvekSensor() : nullptr;
        // An adapter occupies an ordinary channel as a sensor and is recognised by that sensor's
        // ID; its inputs belong to a different interface, which is why they are asked for
        // separately.
        if (!adapter || adapter->GetID() != sDigitalAdapterSensorID)
            continue;
        const OrvekInterfaceChannels inputs = adapters->GetChannelsForDigitalAdapter(adapter);
        count += int(std::count_if(inputs.cbegin(), inputs.cend(), IsCountedPhotogate));
    }
    return count;
}

Quorv::InterfaceChannelCollection OrvekDigitalInterface::GetLiveChannels() {
    Quorv::InterfaceChannelCollection live;
    OrvekHardware *hardware = OrvekHardware::Instance();
    if (!hardware)
        return live;
    QVector<OrvekInterface *> interfaces;
    hardware->GetAllInterfaces(interfaces);
    if (QuadrelDigitalInterface *adapters = hardware->FindQuadrelDigitalInterface()) {
        // The check keeps the adapters' channels from being added twice when their interface is
        // already in the list.
        if (!interfaces.contains(adapters))
            interfaces.append(adapters);
    }
    for (const OrvekInterface *interface : std::as_const(interfaces))
        live += interface->Channels();
    return live;
}

void OrvekDigitalInterface::UpdateCustomTimerMeasurementValidity() {
    const std::vector<Quorv::ICustomTimer *> timers = GetCustomTimers();
    const Quorv::InterfaceChannelCollection live = GetLiveChannels();
    for (Quorv::ICustomTimer *timer : timers) {
        // A timer without events never enters the loop and so counts as valid; so does one whose
        // events all lack a channel. Otherwise the first failing event settles the result.
        bool valid = true;
        for (int i = 0; valid && i < timer->NumEvents(); ++i) {
            Quorv::IInterfaceChannel *channel = nullptr;
            Quorv::DigitalTimer::EventType type{};
            if (!timer->GetEvent(i, channel, type) || !channel)
                continue;
            // The channel of an interface that is gone cannot be looked into: it is not connected.
            if (!live.contains(channel)) {
                valid = false;
                break;
            }
            // The cast reads the object, so it must come after the live check above, which only
            // compares pointers.
            auto *own = dynamic_cast<OrvekInterfaceChannel *>(channel);
            if (!own)
                continue;
            const OrvekInterface *interface = own->GetOrvekInterface();
            if (own->HasPlugDetect() && !own->IsSensorPluggedIn())
                valid = false;
            else if (!interface || !interface->IsConnectedToHardware())
                valid = false;
        }
        auto *measurement = dynamic_cast<OrvekMeasurement *>(timer->GetMeasurement());
        if (!measurement)
            continue;
        // The state is set before the event is raised, so that handlers asking the measurement see
        // the new value.
        measurement->SetValid(valid);
        Quorv::MeasurementEventArgs args(measurement);
        RaiseHardwareEvent(valid ? &Quorv::IQuorv::MeasurementValid : &Quorv::IQuorv::MeasurementInvalid, args);
    }
}

bool OrvekDigitalInterface::IsChannelUsedByCustomTimer(Quorv::IInterfaceChannel *channel) {
    if (!mCustomTimerSensor || !channel)
        return false;
    const std::vector<Quorv::ICustomTimer *> timers = GetCustomTimers();
    for (Quorv::ICustomTimer *timer : timers) {
        for (int i = 0; i < timer->NumEvents(); ++i) {
            Quorv::IInterfaceChannel *used = nullptr;
            Quorv::DigitalTimer::EventType type{};
            // Only the pointers are compared, so this also works for an event whose channel has
            // since been deleted.
            if (timer->GetEvent(i, used, type) && used == channel)
                return true;
        }
    }
    return false;
}

void OrvekDigitalInterface::Save(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    element.setAttribute(QStringLiteral("Type"), sDocumentInterfaceType);
    QDomElement channel = document.createElement(QStringLiteral("Channel"));
    channel.setAttribute(QStringLiteral("Index"), 0);
    element.appendChild(channel);
    // The Type attribute and the Channel element are written even without timers, because Open
    // fails when Channel is missing but accepts a Channel that has no Sensor.
    if (!mCustomTimerSensor)
        return;
    QDomElement sensor = document.createElement(QStringLiteral("Sensor"));
    sensor.setAttribute(QStringLiteral("ID"), mCustomTimerSensor->GetID());
    sensor.setAttribute(QStringLiteral("Name"), mCustomTimerSensor->GetName());
    sensor.setAttribute(QStringLiteral("EUID"), mCustomTimerSensor->GetEUID().ToString());
    channel.appendChild(sensor);
    OrvekMeasurementVector measurements;
    mCustomTimerSensor->GetMeasurements(measurements);
    for (OrvekMeasurement *measurement : std::as_const(measurements)) {
        QDomElement child = document.createElement(QStringLiteral("Measurement"));
        measurement->Save(child);
        // The result is not needed: a timer without events is simply saved without an EventList.
        SaveMeasurementEvents(measurement, child);
        sensor.appendChild(child);
    }
}

bool OrvekDigitalInterface::SaveMeasurementEvents(OrvekMeasurement *measurement, QDomElement &element) {
    OrvekMacroCustomTimer *timer = CustomTimerOf(measurement);
    if (!timer || timer->NumEvents() == 0)
        return false;
    QDomDocument document = element.ownerDocument();
    QDomElement list = document.createElement(QStringLiteral("EventList"));
    for (int i = 0; i < timer->NumEvents(); ++i) {
        Quorv::IInterfaceChannel *channel = nullptr;
        Quorv::DigitalTimer::EventType type{};
        // An event without a channel has no index to find it by again.
        if (!timer->GetEvent(i, channel, type) || !channel)
            continue;
        QDomElement event = document.createElement(QStringLiteral("Event"));
        event.setAttribute(QStringLiteral("EventType"), int(type));
        // The channel ID is the only link to the channel that is stored;
        // ConstructIndexToChannelMap uses the same ID as its key when the document is opened.
        event.setAttribute(QStringLiteral("Index"), channel->GetChannelID());
        list.appendChild(event);
    }
    element.appendChild(list);
    return true;
}

bool OrvekDigitalInterface::Open(QDomElement &element) {
    const QDomElement channel = element.firstChildElement(QStringLiteral("Channel"));
    if (channel.isNull())
        return false;
    QDomElement sensorElement = channel.firstChildElement(QStringLiteral("Sensor"));
    if (sensorElement.isNull())
        return true;
    // Starts from a new sensor even if one exists, so opening replaces the current custom timers
    // and does not merge with them.
    if (!CreateCustomTimer(false))
        return false;
    // The sensor stays the custom-timer sensor whatever ID the document gives it.
    QDomElement basic = sensorElement.cloneNode(false).toElement();
    // The shallow clone carries the attributes without the children, so changing the ID here
    // leaves the caller's document as it was.
    basic.setAttribute(QStringLiteral("ID"), sCustomTimerSensorID);
    mCustomTimerSensor->OpenBasicAttributes(basic);
    bool result = true;
    QDomElement child = sensorElement.firstChildElement(QStringLiteral("Measurement"));
    if (!child.isNull()) {
        QMap<int, Quorv::IInterfaceChannel *> map;
        // Built once for all measurements and only when there is at least one; the channels must
        // not change while the loop runs.
        ConstructIndexToChannelMap(map);
        for (; !child.isNull(); child = child.nextSiblingElement(QStringLiteral("Measurement"))) {
            const QString name = child.attribute(QStringLiteral("Name"));
            OrvekMeasurement *measurement = mCustomTimerSensor->CreateCustomTimerMeasurement(name, false);
            if (!measurement)
                continue;
            measurement->Open(child);
            // A failure is remembered but does not stop the loop, and the measurement stays. A
            // false result from Open can therefore come with timers that were loaded, some lacking
            // events.
            if (!OpenMeasurementEvents(measurement, child, map))
                result = false;
        }
    }
    // Must come last: the sensor was created without an event, and listeners should find it
    // complete with its measurements and their events.
    mCustomTimerSensor->SendSensorAndMeasurementAddedEvents();
    return result;
}

bool OrvekDigitalInterface::OpenMeasurementEvents(OrvekMeasurement *measurement, QDomElement &element,
                                                  const QMap<int, Quorv::IInterfaceChannel *> &map) {
    OrvekMacroCustomTimer *timer = CustomTimerOf(measurement);
    if (!timer)
        return false;
    const QDomElement list = element.firstChildElement(QStringLiteral("EventList"));
    if (list.isNull())
        return false;
    bool result = true;
    for (QDomElement event = list.firstChildElement(QStringLiteral("Event")); !event.isNull();
         event = event.nextSiblingElement(QStringLiteral("Event"))) {
        // A missing or malformed attribute converts to 0, so such an event is read as type 0 or as
        // channel ID 0.
        const int type = event.attribute(QStringLiteral("EventType")).toInt();
        const int id = event.attribute(QStringLiteral("Index")).toInt();
        Quorv::IInterfaceChannel *channel = map.value(id);
        // An unknown ID drops this event only. With IDs 0, 9 and 1 in the list and only 0 and 1 in
        // the map, the timer gets two events and the result is false.
        if (!channel) {
            result = false;
            continue;
        }
        // The link is made from both sides: the channel learns which timer uses it, and the timer
        // stores the channel with the event type.
        channel->AddCustomTimerMeasurement(timer);
        timer->AppendEvent(channel, static_cast<Quorv::DigitalTimer::EventType>(type));
    }
    return result;
}
