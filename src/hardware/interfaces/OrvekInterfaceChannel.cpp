/*
 * Implements one port of an interface by combining the state kept on the port with calls to the
 * interface that owns it. Sensor lookup, adding and ID transfer are forwarded to that interface,
 * mostly with the channel ID, and answer false, null or -1 when there is none. Changes to the
 * sensor, probe or custom timers are stored here first and then raised as hardware events, so
 * handlers see the new state. The remaining tests classify a port from its ID, its type, its name
 * and the interface type.
 */
#include "hardware/interfaces/OrvekInterfaceChannel.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/sensors/ICustomTimer.h"
#include "hardware/sensors/OrvekOutput.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/strings/QStringHelper.h"
#include "hwresource/NameValuePairVector.h"
#include "hwresource/ZHWResourceInfo.h"

#include <algorithm>

OrvekInterfaceChannel::OrvekInterfaceChannel(OrvekInterface *interface)
    : mInterface(interface) {}

// Deletes neither the sensor nor the output, so the interface must have dealt with both before the
// channel goes.
OrvekInterfaceChannel::~OrvekInterfaceChannel() = default;

Quorv::IInterface *OrvekInterfaceChannel::GetInterface() const {
    return mInterface;
}

Quorv::ISensor *OrvekInterfaceChannel::GetSensor() const {
    return mSensor;
}

// A sensor that is not an OrvekSensor is treated like null: the channel ends up empty and
// SensorCleared is raised. Placing a sensor raises nothing here but binds it to this channel's
// interface.
void OrvekInterfaceChannel::SetSensor(Quorv::ISensor *sensor) {
    mSensor = dynamic_cast<OrvekSensor *>(sensor);
    if (mSensor) {
        mSensor->SetInterface(mInterface);
    } else {
        Quorv::SensorClearedEventArgs args;
        RaiseHardwareEvent(&Quorv::IQuorv::SensorCleared, args);
    }
}

Quorv::ISensor *OrvekInterfaceChannel::GetDigitalAdapter(int &inputIndex) const {
    auto *adapters = dynamic_cast<QuadrelDigitalInterface *>(mInterface);
    // When the interface has no digital adapters, inputIndex is left as the caller set it.
    return adapters ? adapters->GetDigitalAdapterForSensor(const_cast<OrvekInterfaceChannel *>(this), inputIndex)
                    : nullptr;
}

Quorv::IOutput *OrvekInterfaceChannel::GetOutput() const {
    return mOutput;
}

bool OrvekInterfaceChannel::RemoveOutput() {
    if (!mOutput)
        return false;
    // The output is only switched off and stays on the channel, which lets RestoreOutput switch it
    // on again.
    mOutput->SetOutputEnabled(false);
    return true;
}

bool OrvekInterfaceChannel::RestoreOutput() {
    if (!mOutput)
        return false;
    mOutput->SetOutputEnabled(true);
    return true;
}

// The interface's ID text is joined to the tag only if it is not empty and the subtype is None;
// otherwise the bare tag is returned.
QString OrvekInterfaceChannel::GetUniqueIDString() const {
    if (mInterface && !mInterface->GetUniqueIDString().isEmpty()
        && mInterface->GetInterfaceSubType() == ZData::InterfaceSubType::None)
        return ZHWResourceInfo::Instance()
            ->GetLocalizedInterfaceName(QStringLiteral("IfChanJoin"))
            .arg(mInterface->GetUniqueIDString(), mIDTag);
    return mIDTag;
}

bool OrvekInterfaceChannel::IsSensorOrProbeConnected() const {
    return mInterface && mInterface->IsSensorConnected(const_cast<OrvekInterfaceChannel *>(this));
}

bool OrvekInterfaceChannel::GetValidSensors(QVector<int> &ids, QStringList &names) const {
    if (!mInterface)
        return false;
    NameValuePairVector list;
    const bool ok = mInterface->GetPossibleSensors(mChannelID, list);
    // Both lists grow in step, so an ID and its name share an index if the lists came in equally
    // long. Earlier entries are kept, and entries are added even when the result is false.
    for (const auto &entry : list) {
        ids.append(entry.second);
        names.append(entry.first);
    }
    return ok;
}

Quorv::ISensor *OrvekInterfaceChannel::AddSensor(int sensorID) {
    return mInterface ? mInterface->AddSensor(this, sensorID, false) : nullptr;
}

void OrvekInterfaceChannel::SetDigitalProbeID(int sensorID) {
    // Setting the same ID again neither rebuilds the name nor raises ProbeChanged.
    if (sensorID == mDigitalProbeID)
        return;
    mDigitalProbeID = sensorID;
    if (sensorID != 0) {
        mProbeName = QStringHelper::BuildDataName(ZHWResourceInfo::Instance()->GetLocalizedSensorName(sensorID),
                                                  GetUniqueIDString(), false);
        // On other interfaces the cast gives null and the probe keeps its plain name.
        if (auto *adapters = dynamic_cast<QuadrelDigitalInterface *>(mInterface)) {
            int inputIndex = 0;
            OrvekSensor *adapter = adapters->GetAdapterAtChannel(mChannelID, inputIndex);
            Quorv::IQuorv *hardware = Quorv::Hardware();
            // A photogate on its gate input (not the third) names itself in the photogate format.
            if (adapter && adapter->GetID() == 266 && inputIndex != 2 && hardware)
                mProbeName = hardware->GetLumenstopFormatString().arg(mProbeName);
        }
    } else {
        mProbeName.clear();
    }
    Quorv::ProbeEventArgs args(sensorID, this);
    RaiseHardwareEvent(&Quorv::IQuorv::ProbeChanged, args);
    if (mInterface)
        mInterface->OnSensorAddedOrRemoved();
}

bool OrvekInterfaceChannel::CanWriteSensorIDToSensor() const {
    return mInterface && mInterface->CanWriteSensorIDToSensor(mChannelID);
}

int OrvekInterfaceChannel::ReadSensorIDFromSensor() const {
    return mInterface ? mInterface->ReadSensorIDFromSensor(mChannelID) : -1;
}

bool OrvekInterfaceChannel::WriteSensorIDToSensor(int sensorID) {
    return mInterface && mInterface->WriteSensorIDToSensor(mChannelID, sensorID);
}

bool OrvekInterfaceChannel::AddCustomTimerMeasurement(Quorv::ICustomTimer *timer) {
    // A timer already listed is not added twice, yet the result is still true.
    if (!mCustomTimers.contains(timer))
        mCustomTimers.append(timer);
    return true;
}

bool OrvekInterfaceChannel::RemoveCustomTimerMeasurement(Quorv::ICustomTimer *timer) {
    return mCustomTimers.removeOne(timer);
}

bool OrvekInterfaceChannel::Is930ExpansionPortChannel() const {
    return Is930ExpansionPortAnalogChannel() || Is930ExpansionPortDigitalChannel();
}

// Both type and ID must match: on a UX930, analog channel 45 passes while 44 does not.
bool OrvekInterfaceChannel::Is930ExpansionPortAnalogChannel() const {
    static const int ids[] = {8, 9, 10, 45, 46, 47};
    return mInterface && mInterface->GetInterfaceType() == ZData::InterfaceType::UX930
           && mChannelType == Quorv::ChannelType::KQAnalog && std::find(std::begin(ids), std::end(ids), mChannelID) != std::end(ids);
}

bool OrvekInterfaceChannel::Is930ExpansionPortDigitalChannel() const {
    return mInterface && mInterface->GetInterfaceType() == ZData::InterfaceType::UX930
           && mChannelType == Quorv::ChannelType::KQDigital && mChannelID >= 27 && mChannelID <= 34;
}

void OrvekInterfaceChannel::SwapCustomTimers(Quorv::IInterfaceChannel *from) {
    if (!from)
        return;
    if (from->GetDigitalProbeID() != 0) {
        SetDigitalProbeID(from->GetDigitalProbeID());
        from->SetDigitalProbeID(0);
    }
    // The list is copied before the source is cleared; otherwise there would be nothing left to
    // move.
    const QVector<Quorv::ICustomTimer *> timers = from->GetCustomerTimers();
    from->ClearCustomTimers();
    for (Quorv::ICustomTimer *timer : timers) {
        // Listed once only: a second entry would dangle once the timer is removed from the first.
        AddCustomTimerMeasurement(timer);
        timer->UpdateInterfaceChannel(from->GetChannelID(), this);
        Quorv::ChannelSwappedEventArgs args(from, this);
        RaiseHardwareEvent(&Quorv::IQuorv::CustomTimerChannelsSwapped, args);
    }
}

// Decided by ID alone, whatever the interface: 41 and 44 pass, 45 does not.
bool OrvekInterfaceChannel::IsAnalogMinMaxVoltageChannel() const {
    return mChannelID >= 41 && mChannelID <= 44;
}

bool OrvekInterfaceChannel::IsKQAnalogOutput() const {
    // Depends on the exact, case-sensitive text in the name, so renaming a channel can change
    // whether IsVisibleAnalogChannel accepts it.
    return mChannelType == Quorv::ChannelType::KQAnalog && mName.contains(QLatin1String("Output"));
}

bool OrvekInterfaceChannel::IsVisibleAnalogChannel() const {
    if (!mInterface)
        return false;
    switch (mInterface->GetInterfaceType()) {
    case ZData::InterfaceType::KT220:
    case ZData::InterfaceType::KT410:
        return mChannelType == Quorv::ChannelType::KQAnalog && !IsKQAnalogOutput();
    case ZData::InterfaceType::UX930:
        // IDs 8 to 10, the expansion port's analog channels, fall outside this range.
        return mChannelID >= 4 && mChannelID <= 7;
    case ZData::InterfaceType::UX640:
        return mChannelID == 2 || mChannelID == 3;
    default:
        return false;
    }
}

OrvekInterfaceChannel *OrvekInterfaceChannels::FindChannel(OrvekSensor *sensor) const {
    // Empty channels hold a null sensor, so without this check a null argument would match the
    // first of them.
    if (!sensor)
        return nullptr;
    for (OrvekInterfaceChannel *channel : *this) {
        if (channel && channel->GetOrvekSensor() == sensor)
            return channel;
    }
    return nullptr;
}
