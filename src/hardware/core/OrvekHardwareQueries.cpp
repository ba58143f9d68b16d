// The hardware layer's answers about its setup that go beyond the plain lists: filtered sensor
// lists, free ports, the channels of outputs and custom timers, and a few process-wide settings.
#include "hardware/core/OrvekHardware.h"

#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekOutput.h"

#include "hwresource/DataSheet.h"
#include "hwresource/DatasheetManager.h"

#include <QDomElement>

#include <set>

namespace {

// The result holds the same sensor pointers in their original order, not copies. The test is a
// plain function pointer, so a caller can pass a free function or a lambda without captures, but
// nothing that carries state.
Quorv::SensorCollection Filter(const OrvekSensorVector &sensors, bool (*keep)(const OrvekSensor *)) {
    Quorv::SensorCollection kept;
    for (OrvekSensor *sensor : sensors) {
        if (keep(sensor))
            kept.append(sensor);
    }
    return kept;
}

bool NotAdapter(const OrvekSensor *sensor) {
    return !sensor->IsDigitalAdapter();
}

bool NotAdapterAndRateChangeable(const OrvekSensor *sensor) {
    return !sensor->IsDigitalAdapter() && sensor->CanChangeSampleRate();
}

// The output device type whose enabled state a document keeps: the expansion port's.
constexpr int sExpansionPortOutput = 5;
constexpr double sDefaultPhotogateSpacing = 0.015; // metres

} // namespace

// With no sensors at all the loop never runs and the answer is true.
bool OrvekHardware::AllSensorsTurnedOff() const {
    OrvekSensorVector sensors;
    GetAllSensors(sensors);
    for (const OrvekSensor *sensor : std::as_const(sensors)) {
        if (sensor->IsSensorTurnedOn())
            return false;
    }
    return true;
}

Quorv::SensorCollection OrvekHardware::GetSensorsNoDigitalAdapters() const {
    OrvekSensorVector sensors;
    GetAllSensors(sensors);
    return Filter(sensors, NotAdapter);
}

Quorv::SensorCollection OrvekHardware::GetSensorsNoDigitalAdaptersNoFixedSampleRates() const {
    OrvekSensorVector sensors;
    GetAllSensors(sensors);
    return Filter(sensors, NotAdapterAndRateChangeable);
}

// Returns the first match in interface order, skipping null entries. An unknown id gives nullptr,
// so callers must check the result.
Quorv::IOutput *OrvekHardware::GetOutput(ExperimentUID id) const {
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        for (Quorv::IOutput *output : interface->Outputs()) {
            if (output && output->GetEUID() == id)
                return output;
        }
    }
    return nullptr;
}

bool OrvekHardware::CheckForDuplicateSensors(const int &sensorID) {
    int count = 0;
    for (const Quorv::ISensor *sensor : GetConnectedSensors()) {
        // The count rises only when the ID matches, because && skips the increment otherwise. With
        // connected IDs 12, 7, 12 and a query for 12, the third sensor brings the count to 2 and
        // ends the search.
        if (sensor->GetID() == sensorID && ++count >= 2)
            return true;
    }
    return false;
}

// Judged by mLastInterfaceType alone; the interfaces held in mInterfaces are not consulted.
bool OrvekHardware::IsQuadrelSelected() const {
    const int type = mLastInterfaceType;
    switch (type) {
    case 3: case 4: case 5: case 6: case 7: case 8: case 13: case 16: case 17: case 18: case 21: case 22:
    case 25: case 26:
        return true;
    default:
        // Both ends of the range belong to it: 1024 and 1279 give true, 1280 gives false.
        return type >= 1024 && type <= 1279;
    }
}

Quorv::IInterfaceChannel *OrvekHardware::GetFreeInterfacePort(Quorv::ChannelType::Enum type) {
    // Type 5 names no port that takes a sensor.
    if (type == 5)
        return nullptr;
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        for (Quorv::IInterfaceChannel *channel : interface->Channels()) {
            auto *own = dynamic_cast<OrvekInterfaceChannel *>(channel);
            // The cast yields null for a null entry as well as for a channel of another class, so
            // one test covers both. A port counts as free only when it has neither a sensor nor a
            // digital probe ID other than 0.
            if (!own || own->GetSensor() || own->GetDigitalProbeID() != 0 || own->GetChannelType() != type ||
                !own->HasIDTag() || own->Is930ExpansionPortChannel())
                continue;
            // Voltage range channels are passed over only for a KQAnalog request; for other types
            // the type comparison above already decides.
            if (type == Quorv::ChannelType::KQAnalog && own->IsAnalogMinMaxVoltageChannel())
                continue;
            return own;
        }
    }
    return nullptr;
}

Quorv::IInterfaceChannel *OrvekHardware::GetFreeDigitalAdapterChannel() {
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        if (interface->GetInterfaceType() != ZData::InterfaceType::DigitalAdapter)
            continue;
        // The first interface of the digital adapter type settles the answer. If its cast fails or
        // it offers no channel, later interfaces are not tried.
        auto *adapters = dynamic_cast<QuadrelDigitalInterface *>(interface);
        return adapters ? adapters->GetFreeChannel() : nullptr;
    }
    return nullptr;
}

// Gathers all matches instead of stopping at the first, so a sensor seen on two channels yields
// two entries and an unknown ID yields an empty collection.
Quorv::InterfaceChannelCollection OrvekHardware::FindSensorChannel(int sensorID) {
    Quorv::InterfaceChannelCollection channels;
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        for (Quorv::IInterfaceChannel *channel : interface->Channels()) {
            if (channel && channel->GetSensor() && channel->GetSensor()->GetID() == sensorID)
                channels.append(channel);
        }
    }
    return channels;
}

bool OrvekHardware::IsExpansionPortActive() {
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        if (interface->IsExpansionPortActive())
            return true;
    }
    return false;
}

// Reaches the outputs through their channels, so an output that no channel reports is not
// considered. The device type and the enabled state must hold for the same output.
bool OrvekHardware::GetHasExpansionPortOutputEnabled() const {
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        for (Quorv::IInterfaceChannel *channel : interface->Channels()) {
            const Quorv::IOutput *output = channel ? channel->GetOutput() : nullptr;
            if (output && output->GetOutputDeviceType() == sExpansionPortOutput && output->IsOutputEnabled())
                return true;
        }
    }
    return false;
}

void OrvekHardware::SetOutputVoltage(Quorv::IInterface *target, double volts) {
    // A target of another class, a null target or an interface that mInterfaces does not hold is
    // ignored without any report to the caller.
    auto *interface = dynamic_cast<OrvekInterface *>(target);
    if (!interface || !mInterfaces.contains(interface))
        return;
    for (Quorv::IOutput *output : interface->Outputs()) {
        // An output at 0 V is off by its voltage and stays so.
        if (output && output->IsOutputEnabled() && output->GetOutputVoltage() != 0.0)
            output->SetOutputVoltage(volts);
    }
}

// True means the constant may be edited, and value is then left untouched. False is returned only
// from inside the datasheet loop, after value has been filled with the photogate spacing, so
// callers should read value only on false.
bool OrvekHardware::IsTimerConstantEditable(QVector<Quorv::IInterfaceChannel *> channels, int timerSensorID,
                                            int measurementID, double &value) {
    if (channels.size() < 2 || !channels.at(0) || !channels.at(1))
        return true;
    QuadrelDigitalInterface *adapters = GetQuadrelDigitalInterface(false);
    if (!adapters)
        return true;
    // Starting at -1 means an index that the lookup never fills cannot pass for input 0 or 1. The
    // order of the channels matters too: the first must sit on input 0 and the second on input 1,
    // so swapped channels leave the constant editable.
    int firstInput = -1;
    int secondInput = -1;
    OrvekSensor *adapter = adapters->GetAdapterAtChannel(channels.at(0)->GetChannelID(), firstInput);
    const OrvekSensor *second = adapters->GetAdapterAtChannel(channels.at(1)->GetChannelID(), secondInput);
    // Only a two-input photogate adapter timing both photogates knows their spacing.
    if (!adapter || (adapter->GetID() != 266 && adapter->GetID() != 2055) || firstInput != 0 || !second ||
        secondInput != 1)
        return true;
    QDomElement datasheet;
    if (!DatasheetManager::instance()->GetDatasheet(timerSensorID, datasheet))
        return true;
    for (QDomElement measurement = datasheet.firstChildElement(QStringLiteral("Measurement")); !measurement.isNull();
         measurement = measurement.nextSiblingElement(QStringLiteral("Measurement"))) {
        // QString::toInt gives 0 for a missing or non-numeric attribute, so a measurement without
        // IsPhotogateSpacing is skipped as if it were marked 0.
        if (measurement.attribute(QStringLiteral("ID")).toInt() != measurementID ||
            measurement.attribute(QStringLiteral("IsPhotogateSpacing")).toInt() == 0)
            continue;
        // Set before the calibration is read, so that value already holds 0.015 if the read leaves
        // it unchanged.
        value = sDefaultPhotogateSpacing;
        adapters->ReadLumenstopCal(adapter, value);
        return false;
    }
    return true;
}

Quorv::InterfaceChannelCollection OrvekHardware::GetChannelsForCustomTimer(Quorv::ICustomTimer *timer) {
    Quorv::InterfaceChannelCollection channels;
    for (Quorv::IInterface *interface : GetInterfaces()) {
        for (Quorv::IInterfaceChannel *channel : interface->Channels()) {
            if (!channel)
                continue;
            // The inner loop does not stop at a match, so a channel that lists the timer twice is
            // appended twice.
            for (const Quorv::ICustomTimer *listed : channel->GetCustomerTimers()) {
                if (listed == timer)
                    channels.append(channel);
            }
        }
    }
    return channels;
}

Quorv::IInterfaceChannel *OrvekHardware::GetChannelForOutput(Quorv::IOutput *output) {
    // Without this check a null output would match the first channel that has no output, since
    // GetOutput() returns null there as well.
    if (!output)
        return nullptr;
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        for (Quorv::IInterfaceChannel *channel : interface->Channels()) {
            if (channel && channel->GetOutput() == output)
                return channel;
        }
    }
    return nullptr;
}

// Forwards to a static function, so the name applies to measurements in general and not just to
// those of this object.
void OrvekHardware::SetDefaultUnitsName(const QString &name) {
    OrvekMeasurement::SetDefaultUnitsName(name);
}

void OrvekHardware::SetEmptyCalibrationNameFormat(const QString &format) {
    OrvekMeasurement::SetEmptyCalibrationNameFormat(format);
}

QList<double> OrvekHardware::GetSamplingPeriods() const {
    OrvekSensorVector sensors;
    GetAllSensors(sensors);
    // The set both sorts and removes repeats: lists of 0.1, 0.5 and 0.05, 0.1 come out as 0.05,
    // 0.1, 0.5. Values are compared exactly, so two periods that differ only by rounding both
    // stay.
    std::set<double> periods;
    for (const OrvekSensor *sensor : std::as_const(sensors)) {
        for (double period : sensor->GetExtraList())
            periods.insert(period);
    }
    return QList<double>(periods.cbegin(), periods.cend());
}
