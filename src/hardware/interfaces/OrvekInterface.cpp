/*
 * Builds an interface's channels from its datasheet, looks after the sensors and outputs on them,
 * and takes them all down again. A channel's ID equals its position in the list, and the methods
 * that add or remove channels preserve this. One sensor may sit on several channels, so code that
 * lists or deletes sensors has to recognise a repeated pointer. Whether the interface is connected
 * is not stored but read from its USB, serial or BLE driver. Connecting first frees the port and
 * the old link, then lets the driver manager attach a new driver to this interface.
 */
#include "hardware/interfaces/OrvekInterface.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekOutput.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZNumberFormatter.h"
#include "devicecomm/usb/UsbDriver.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "firmware/OrvekFirmwareMgr.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QDebug>
#include <QDomElement>

using SensorTurnedOnDelegate =
    ZTwoArgDelegate<OrvekInterface, OrvekInterface, Quorv::IQuorv &, Quorv::SensorEventArgs &>;

namespace {

// The maker's USB product IDs and the interface types they carry; one table serves both ways.
struct ProductType {
    int mProductID;
    ZData::InterfaceType::Enum mType;
};
// Both lookups take the first match, so an ID or a type entered twice would be reachable only
// through its first row.
const ProductType sProductTypes[] = {
    {2, ZData::InterfaceType::Tethrix},           {3, ZData::InterfaceType::Trekkon},
    {5, ZData::InterfaceType::Surgetrak},         {6, ZData::InterfaceType::VYX},
    {8, ZData::InterfaceType::ZyronTBS},          {9, ZData::InterfaceType::ZyronLink},
    {10, ZData::InterfaceType::DigitalFunctionGenerator}, {11, ZData::InterfaceType::Nimbrel2},
    {12, ZData::InterfaceType::UX930},            {13, ZData::InterfaceType::ZyronLinkAir},
    {14, ZData::InterfaceType::UX640},            {15, ZData::InterfaceType::ZyronQMi},
    {16, ZData::InterfaceType::ZyronQMi2},        {32, ZData::InterfaceType::Spectrometer},
    {33, ZData::InterfaceType::Polarimeter},      {128, ZData::InterfaceType::ForceAcceleration},
    {257, ZData::InterfaceType::KT410},
};

// Relies on the wireless types being numbered without a break: a new one has to lie between these
// two values to be recognised.
bool IsWireless(int type) {
    return type >= ZData::InterfaceType::Nimbrel3 && type <= ZData::InterfaceType::LastWireless;
}

// The match is exact, including case; an empty or unknown word gives a channel of type None.
Quorv::ChannelType::Enum ChannelTypeOfWord(const QString &word) {
    if (word == QLatin1String("Quadrel"))
        return Quorv::ChannelType::Quadrel;
    if (word == QLatin1String("KQAnalog"))
        return Quorv::ChannelType::KQAnalog;
    if (word == QLatin1String("KQDigital"))
        return Quorv::ChannelType::KQDigital;
    if (word == QLatin1String("Output"))
        return Quorv::ChannelType::Output;
    return Quorv::ChannelType::None;
}

// Zeroes an output that still drives a voltage before it goes, so the device does not keep it.
void ZeroAndDelete(OrvekInterface *interface, OrvekOutput *output) {
    if (!output)
        return;
    if (output->GetOutputVoltage() != 0.0) {
        // The output has to hold 0 before it is handed to the interface, which takes the voltage
        // to apply from the output object.
        output->SetOutputVoltage(0.0);
        interface->SetOutputVoltage(output);
    }
    delete output;
}

} // namespace

OrvekInterface::OrvekInterface()
    : mEUID(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID()) {
    // Without this subscription OnSensorTurnedOn is not called, so an interface created before the
    // hardware object exists does not enforce mutual exclusion.
    if (Quorv::IQuorv *hardware = Quorv::Hardware())
        hardware->SensorTurnedOn.AddDelegate(SensorTurnedOnDelegate(this, &OrvekInterface::OnSensorTurnedOn));
}

OrvekInterface::~OrvekInterface() {
    // The derived part of the object is already destroyed here, so any virtual call made during
    // the deletion reaches this class's version and not an override.
    DeleteChannels();
}

// An ID string alone is not enough: with subtype None the interface has no qualified name, and
// GetQualifiedName returns an empty string.
bool OrvekInterface::HasQualifiedName() const {
    return !mUniqueIDString.isEmpty() && mInterfaceSubType != ZData::InterfaceSubType::None;
}

QString OrvekInterface::GetQualifiedName() const {
    return HasQualifiedName() ? mUniqueIDString : QString();
}

Quorv::SensorCollection OrvekInterface::GetSensors() const {
    OrvekSensorVector sensors;
    GetConnectedSensors(sensors);
    Quorv::SensorCollection result;
    result.reserve(sensors.size());
    for (OrvekSensor *sensor : std::as_const(sensors))
        result.append(sensor);
    return result;
}

Quorv::InterfaceChannelCollection OrvekInterface::Channels() const {
    Quorv::InterfaceChannelCollection channels;
    channels.reserve(mChannels.size());
    // Null entries are copied too, which keeps positions equal to those in mChannels. Handlers of
    // the events raised by DeleteChannels can meet such gaps.
    for (OrvekInterfaceChannel *channel : mChannels)
        channels.append(channel);
    return channels;
}

int OrvekInterface::GetConnectionType() const {
    UsbDriver *driver = GetUsbDriver();
    if (!driver)
        return 0;
    const int type = driver->GetConnectionType();
    // Only 1 and 2 are passed on; another code, such as 3, is reported as 0, the same as having no
    // driver.
    return type == 1 || type == 2 ? type : 0;
}

bool OrvekInterface::IsConnectedToHardware() const {
    return GetUsbDriver() || GetSerialDriver() || GetBLEDriver();
}

OrvekInterfaceChannel *OrvekInterface::FindOwnChannel(Quorv::IInterfaceChannel *channel) const {
    for (OrvekInterfaceChannel *own : mChannels) {
        // The argument is only compared, never dereferenced, so a channel of another interface
        // simply gives null.
        if (own && own == channel)
            return own;
    }
    return nullptr;
}

// A channel that cannot detect plugs counts as present, since nothing could ever report otherwise.
bool OrvekInterface::IsChannelPresent(const OrvekInterfaceChannel *channel) {
    return !channel->HasPlugDetect() || channel->IsSensorPluggedIn();
}

bool OrvekInterface::IsConnectedToChannel(Quorv::IInterfaceChannel *channel) const {
    const OrvekInterfaceChannel *own = FindOwnChannel(channel);
    if (!own || !IsConnectedToHardware())
        return false;
    return IsChannelPresent(own);
}

bool OrvekInterface::IsSensorConnected(Quorv::IInterfaceChannel *channel) const {
    const OrvekInterfaceChannel *own = FindOwnChannel(channel);
    if (!own || !IsConnectedToHardware())
        return false;
    const int index = mChannels.indexOf(const_cast<OrvekInterfaceChannel *>(own));
    OrvekSensor *sensor = own->GetOrvekSensor();
    // A sensor with two or more inputs needs its plugs in both neighbouring channels. For one on
    // channels 0 and 1, asking about 0 checks both; asking about 1 finds a different sensor, or
    // none, on channel 2 and checks channel 1 alone.
    if (sensor && sensor->GetNumInputs() >= 2 && index + 1 < mChannels.size()) {
        const OrvekInterfaceChannel *next = mChannels.at(index + 1);
        if (next && next->GetOrvekSensor() == sensor)
            return IsChannelPresent(own) && IsChannelPresent(next);
    }
    return IsChannelPresent(own);
}

bool OrvekInterface::IsBluetoothCapable() const {
    switch (mInterfaceType) {
    case ZData::InterfaceType::ZyronLinkAir:
    case ZData::InterfaceType::Nimbrel2:
    case ZData::InterfaceType::OhausBalance:
    case ZData::InterfaceType::Spectrometer:
    case ZData::InterfaceType::Polarimeter:
    case ZData::InterfaceType::UX640:
        return true;
    default:
        return IsWireless(mInterfaceType);
    }
}

bool OrvekInterface::IsQuadrelInterface() const {
    const int type = mInterfaceType;
    // The first test is a range, so it depends on the enum order: a type inserted between Tethrix
    // and ZyronTBS becomes a Quadrel interface without being named here.
    return (type >= ZData::InterfaceType::Tethrix && type <= ZData::InterfaceType::ZyronTBS)
           || type == ZData::InterfaceType::UX930 || type == ZData::InterfaceType::ZyronLinkAir
           || type == ZData::InterfaceType::Nimbrel2 || type == ZData::InterfaceType::UX640
           || type == ZData::InterfaceType::ZyronQMi || type == ZData::InterfaceType::ZyronQMi2 || IsWireless(type);
}

QString OrvekInterface::GetSerialPortName() const {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    UsbDriver *driver = GetUsbDriver();
    if (!driver)
        return hardware ? hardware->GetDisconnectedString() : QString();
    // Type 1 is a USB link, for which a fixed text is returned in place of a port.
    // ConnectToBluetoothHardware recognises that same text as an address, so the result can be
    // passed back to it.
    if (driver->GetConnectionType() == 1)
        return hardware ? hardware->GetConnectedViaUSBString() : QString();
    return driver->GetPortName();
}

bool OrvekInterface::StopSampling() {
    for (OrvekInterfaceChannel *channel : mChannels) {
        OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr;
        // A sensor that is turned off is left alone. One that spans two channels is reached
        // through each, so FinalizeMeasurements has to tolerate a second call.
        if (sensor && sensor->IsSensorTurnedOn())
            sensor->FinalizeMeasurements();
    }
    return true;
}

void OrvekInterface::ResetInterface() {
    // Sensors go through RemoveSensor first, and DeleteChannels then clears what remains, outputs
    // included. The size is read again on each pass, so the index stays in range if a removal
    // changes the list.
    for (int i = 0; i < mChannels.size(); ++i)
        RemoveSensor(mChannels.at(i), false, false, nullptr);
    DeleteChannels();
}

bool OrvekInterface::GetPreferredMeasurementColor(ZColor &color) const {
    // The colour is written even when the result is false. The value 0 means that no preference
    // was set, so a colour with that value cannot serve as one.
    color = mPreferredMeasurementColor;
    return mPreferredMeasurementColor.GetValue() != 0;
}

void OrvekInterface::SetPreferredMeasurementColor(ZColor color) {
    // Stored for later queries as well as applied to the measurements that exist now; internal
    // measurements keep their own colour.
    mPreferredMeasurementColor = color;
    OrvekSensorVector sensors;
    GetConnectedSensors(sensors);
    for (OrvekSensor *sensor : std::as_const(sensors)) {
        OrvekMeasurementVector measurements;
        sensor->GetMeasurements(measurements);
        for (OrvekMeasurement *measurement : std::as_const(measurements)) {
            if (!measurement->IsInternal())
                measurement->SetPreferredColorPreference(true, color);
        }
    }
}

void OrvekInterface::OnSensorTurnedOn(Quorv::IQuorv &, Quorv::SensorEventArgs &args) {
    auto *turnedOn = dynamic_cast<OrvekSensor *>(args.GetSensor());
    // The event comes from the hardware as a whole, so sensors of other interfaces arrive here too
    // and have to be filtered out.
    if (!mMutuallyExclusive || !turnedOn || turnedOn->GetInterface() != this)
        return;
    for (OrvekInterfaceChannel *channel : mChannels) {
        OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr;
        // Comparing sensors and not channels spares a sensor that spans several. If one on
        // channels 0 and 1 is turned on, only a different sensor, say on channel 2, is turned off.
        if (sensor && sensor != turnedOn)
            sensor->SetSensorTurnedOn(false);
    }
}

bool OrvekInterface::BuildFromDatasheet(ZData::InterfaceType::Enum type) {
    QDomElement element;
    if (!DatasheetManager::instance()->GetInterfaceDatasheet(type, element))
        return false;
    // A channel's ID is taken as its position: a datasheet that numbers its channels otherwise
    // would put sensors on the wrong ports, so it is refused as a whole.
    int expectedID = 0;
    // This pass only checks. Since nothing has been changed yet, a refused datasheet leaves the
    // interface as it was. IDs 0, 1, 3 fail at the third channel, because 3 is not 2.
    for (QDomElement child = element.firstChildElement("Channel"); !child.isNull();
         child = child.nextSiblingElement("Channel"), ++expectedID) {
        bool ok = false;
        // The ok flag matters for the first channel: a missing or malformed ID converts to 0,
        // which would otherwise pass as the expected value.
        if (child.attribute("ID").toInt(&ok) != expectedID || !ok) {
            qDebug() << "OrvekInterface::BuildFromDatasheet: channel IDs of interface" << type
                     << "are not 0, 1, 2... in order";
            return false;
        }
    }

    mMutuallyExclusive = element.attribute("MutuallyExclusive").toInt() != 0;
    mNameTag = element.attribute("NameTag");
    mHasSensorDisplayOrder = element.attribute("HasSensorDisplayOrder").toInt() == 1;
    ZHWResourceInfo *strings = ZHWResourceInfo::Instance();
    // Channels are appended, so mChannels must be empty beforehand, as ResetInterface leaves it,
    // for IDs and positions to agree.
    for (QDomElement child = element.firstChildElement("Channel"); !child.isNull();
         child = child.nextSiblingElement("Channel")) {
        auto *channel = new OrvekInterfaceChannel(this);
        channel->SetChannelID(child.attribute("ID").toInt());
        channel->SetPlugDetect(child.attribute("PlugDetect").toInt() != 0);
        // A channel without plug detection counts as plugged in for good; the others start
        // unplugged until a plug is reported.
        channel->SetSensorPluggedIn(!channel->HasPlugDetect());
        channel->SetIDTag(child.attribute("ChannelIDTag"));
        // A tag given by the datasheet wins. Otherwise the localized qualifier is used and marked
        // as such, so that it can be told from a real tag; without a localized text the channel
        // has no tag.
        if (channel->GetIDTag().isEmpty()) {
            const QString qualifier = child.attribute("ChannelQualifier");
            const QString localized = qualifier.isEmpty() ? QString() : strings->GetLocalizedSensorMeasurementName(qualifier);
            if (!localized.isEmpty()) {
                channel->SetIDTag(localized);
                channel->SetHasIDTag(true);
                channel->SetIDTagIsQualifier(true);
            } else {
                channel->SetHasIDTag(false);
            }
        }
        const int ordinal = child.attribute("Ordinal").toInt();
        QString name = strings->GetLocalizedSensorName(child.attribute("NameTag"));
        // The ordinal fills the place marker of the localized name: "Channel %1" with ordinal 2
        // becomes "Channel 2". A missing or zero ordinal leaves the name untouched.
        if (ordinal != 0)
            name = name.arg(ZNumberFormatter::IntegerToString(ordinal, false, false));
        channel->SetName(name);
        channel->SetChannelType(ChannelTypeOfWord(child.attribute("Type")));
        if (mHasSensorDisplayOrder)
            channel->SetSensorDisplayOrder(child.attribute("SensorDisplayOrder").toInt());
        const int outputType = child.attribute("OutputType").toInt();
        if (outputType != 0) {
            auto *output = new OrvekOutput(static_cast<Quorv::OutputDeviceType::Enum>(outputType));
            // Takes over the channel's name, so it has to run after SetName above.
            output->SetOutputName(channel->GetName());
            output->SetInterface(this);
            channel->SetOutput(output);
        }
        mChannels.append(channel);
    }
    return true;
}

void OrvekInterface::DeleteChannels() {
    // Asked once for the whole run: without subscribers the separate removal of measurements and
    // the event are skipped, and the sensors are just deleted.
    const bool announce = HasHardwareEventSubscribers(&Quorv::IQuorv::SensorRemoved);
    for (int i = 0; i < mChannels.size(); ++i) {
        OrvekInterfaceChannel *channel = mChannels.at(i);
        if (!channel)
            continue;
        if (OrvekSensor *sensor = channel->GetOrvekSensor()) {
            // Sensors are told apart by object: a document may repeat an EUID, and the sensor
            // must be deleted once, with every channel it spans.
            for (int j = i + 1; j < mChannels.size(); ++j) {
                OrvekInterfaceChannel *later = mChannels.at(j);
                if (!later || later->GetOrvekSensor() != sensor)
                    continue;
                // The sensor has to forget this channel before the channel is deleted, because it
                // is still used for the announcement below.
                sensor->RemoveInputChannel(later);
                ZeroAndDelete(this, later->GetOrvekOutput());
                delete later;
                // Keeps the outer loop and the final qDeleteAll from touching the deleted channel.
                // For a sensor on channels 0 and 1, the first pass deletes channel 1 and the
                // sensor, the second skips the null entry, and qDeleteAll frees channel 0.
                mChannels[j] = nullptr;
            }
            if (announce) {
                sensor->RemoveAllMeasurements(false);
                Quorv::SensorEventArgs args(sensor);
                // Raised while the sensor and its first channel still exist, so handlers can
                // examine both.
                RaiseHardwareEvent(&Quorv::IQuorv::SensorRemoved, args);
            }
            delete sensor;
            channel->SetSensor(nullptr);
        }
        ZeroAndDelete(this, channel->GetOrvekOutput());
        // The output was deleted just above; clearing the pointer keeps the channel from referring
        // to it while later channels raise events and when it is deleted itself.
        channel->SetOutput(nullptr);
    }
    qDeleteAll(mChannels);
    mChannels.clear();
}

void OrvekInterface::GetConnectedSensors(OrvekSensorVector &sensors) const {
    sensors.clear();
    if (mHasSensorDisplayOrder) {
        // Each order number yields at most one sensor, from the first channel that carries it.
        // Channels with orders 2, 0, 1 give the sensors of channels 1, 2 and 0. An order outside 0
        // to the channel count minus one is not listed.
        for (int order = 0; order < mChannels.size(); ++order) {
            for (OrvekInterfaceChannel *channel : mChannels) {
                if (channel && channel->GetOrvekSensor() && channel->GetSensorDisplayOrder() == order) {
                    sensors.append(channel->GetOrvekSensor());
                    break;
                }
            }
        }
        return;
    }
    for (int i = 0; i < mChannels.size(); ++i) {
        OrvekSensor *sensor = mChannels.at(i) ? mChannels.at(i)->GetOrvekSensor() : nullptr;
        if (!sensor)
            continue;
        bool later = false;
        // A sensor is listed at the last channel it occupies, which removes repeats: with one
        // sensor on channels 0 and 2 and another on channel 1, the one on channel 1 comes first.
        for (int j = i + 1; j < mChannels.size() && !later; ++j)
            later = mChannels.at(j) && mChannels.at(j)->GetOrvekSensor() == sensor;
        if (!later)
            sensors.append(sensor);
    }
}

Quorv::IInterfaceChannel *OrvekInterface::GetSensorChannel(OrvekSensor *sensor) const {
    return mChannels.FindChannel(sensor);
}

Quorv::IInterfaceChannel *OrvekInterface::GetOutputChannel(OrvekOutput *output) const {
    // Without this check a null argument would match the first channel that has no output.
    if (!output)
        return nullptr;
    for (OrvekInterfaceChannel *channel : mChannels) {
        if (channel && channel->GetOrvekOutput() == output)
            return channel;
    }
    return nullptr;
}

bool OrvekInterface::ConnectToBluetoothHardware(const QString &address) {
    OrvekHardware *hardware = OrvekHardware::Instance();
    if (!hardware)
        return false;
    // Another interface's link on that port lets go of it first, so no device is held by two
    // interfaces. An empty address names no port: real USB drivers also have an empty port name.
    if (!address.isEmpty()) {
        QVector<OrvekInterface *> interfaces;
        hardware->GetAllInterfaces(interfaces);
        for (OrvekInterface *other : std::as_const(interfaces)) {
            UsbDriver *driver = other != this ? other->GetUsbDriver() : nullptr;
            if (driver && driver->GetPortName() == address)
                UsbDriverMgrList::sInstance.ResetAndDisconnect(hardware, driver);
        }
    }
    // A USB driver (type 1) is only detached from this interface, not reset. The driver is then
    // asked for again, so that only a link that is still attached gets reset and disconnected.
    if (UsbDriver *own = GetUsbDriver()) {
        if (own->GetConnectionType() == 1)
            SetUsbDriver(nullptr);
        if (UsbDriver *still = GetUsbDriver())
            UsbDriverMgrList::sInstance.ResetAndDisconnect(hardware, still);
    }
    // An empty address is a request to disconnect, which is complete at this point and counts as
    // success.
    if (address.isEmpty())
        return true;

    // Tells the hardware which interface the new driver is meant for while ConnectDevice runs. It
    // has to be cleared on every path, so there must be no early return before that.
    hardware->SetConnectingInterface(this);
    // The USB text names no particular device, so the unassigned drivers are searched for one with
    // this interface's product ID. This runs after the old link was released above.
    if (address == hardware->GetConnectedViaUSBString()) {
        const int productID = IfaceIDToProductID(mInterfaceType);
        QVector<UsbDriver *> free;
        hardware->GetUnassignedUsbDrivers(free);
        for (UsbDriver *driver : std::as_const(free)) {
            if (driver->GetProductID() == productID)
                UsbDriverMgrList::sInstance.ConnectDevice(hardware, driver->GetConnectionName());
        }
    } else {
        UsbDriverMgrList::sInstance.ConnectDevice(hardware, address);
    }
    hardware->SetConnectingInterface(nullptr);
    // Success is judged by whether a driver is now attached, not by what the connect calls
    // returned.
    return GetUsbDriver() != nullptr;
}

int OrvekInterface::IfaceIDToProductID(ZData::InterfaceType::Enum type) {
    for (const ProductType &entry : sProductTypes) {
        if (entry.mType == type)
            return entry.mProductID;
    }
    // A type without a row gives 0, and an unknown product ID gives None in the reverse lookup.
    // Nimbrel2 gives 11, and 11 gives Nimbrel2 again.
    return 0;
}

ZData::InterfaceType::Enum OrvekInterface::ProductIDToIfaceID(int productID) {
    for (const ProductType &entry : sProductTypes) {
        if (entry.mProductID == productID)
            return entry.mType;
    }
    return ZData::InterfaceType::None;
}

void OrvekInterface::EnableAutoOutputs(int first, int last, bool enable) {
    OrvekHardware *hardware = OrvekHardware::Instance();
    // While sampling restarts the outputs stay as they are, without being switched off and on in
    // between. An empty or negative range is ignored.
    if ((hardware && hardware->IsSamplingRestarting()) || last < first || first < 0)
        return;
    // A range that goes past the end is cut to the channels that exist: 0 to 7 on an interface
    // with four channels handles 0 to 3.
    for (int i = first; i <= last && i < mChannels.size(); ++i) {
        OrvekOutput *output = mChannels.at(i) ? mChannels.at(i)->GetOrvekOutput() : nullptr;
        if (!output || output->GetOutputEnabledType() != Quorv::OutputEnabledType::Automatic)
            continue;
        output->SetOutputEnabled(enable);
        // The reset applies only when switching on, and after the output has been enabled.
        if (enable && output->GetResetToZeroForAuto())
            output->ResetToZeroForAuto();
    }
}

bool OrvekInterface::AppendOutputChannel(Quorv::OutputDeviceType::Enum type) {
    auto *channel = new OrvekInterfaceChannel(this);
    // Must be read before the append, when the size equals the new position: the fifth channel
    // gets ID 4.
    channel->SetChannelID(mChannels.size());
    channel->SetPlugDetect(false);
    channel->SetSensorPluggedIn(true);
    auto *output = new OrvekOutput(type);
    output->SetInterface(this);
    channel->SetOutput(output);
    mChannels.append(channel);
    return true;
}

void OrvekInterface::RemoveLastChannel() {
    // Only the last channel can go without shifting the others away from the positions their IDs
    // stand for.
    if (!mChannels.isEmpty())
        delete mChannels.takeLast();
}

bool OrvekInterface::RemoveOutput(Quorv::IInterfaceChannel *channel, bool keep) {
    OrvekInterfaceChannel *own = FindOwnChannel(channel);
    OrvekOutput *output = own ? own->GetOrvekOutput() : nullptr;
    if (!output)
        return false;
    // Runs while the output is still in place; only then is the channel's pointer cleared.
    // RestoreOutput goes through the same two steps in reverse order.
    own->RemoveOutput();
    own->SetOutput(nullptr);
    Quorv::OutputChangedEventArgs args(this, false);
    RaiseHardwareEvent<Quorv::IOutput>(&Quorv::IQuorv::OutputRemoved, *output, args);
    // Deleted only after the event, whose handlers receive the output by reference. With keep set,
    // the caller has to hold on to the pointer, since the channel no longer does, and may give it
    // back through RestoreOutput.
    if (!keep)
        delete output;
    return true;
}

bool OrvekInterface::RestoreOutput(OrvekOutput *output, Quorv::IInterfaceChannel *channel) {
    OrvekInterfaceChannel *own = FindOwnChannel(channel);
    if (!own || !output)
        return false;
    // The output has to be on the channel before the channel is told to restore it, and the event
    // follows when both are done.
    own->SetOutput(output);
    own->RestoreOutput();
    Quorv::OutputChangedEventArgs args(this, true);
    RaiseHardwareEvent<Quorv::IOutput>(&Quorv::IQuorv::OutputAdded, *output, args);
    return true;
}

QString OrvekInterface::GetFirmwareVersion() const {
    // The USB and BLE drivers are passed as they are, null for a link that is not in use. A serial
    // driver is not passed, here or in the two methods below.
    return OrvekFirmwareMgr::Instance()->GetFirmwareVersionString(GetUsbDriver(), GetBLEDriver());
}

bool OrvekInterface::GetFirmwareInfo(OrvekFirmwareInfoList &list) const {
    return OrvekFirmwareMgr::Instance()->GetFirmwareInfo(GetUsbDriver(), GetBLEDriver(), list);
}

bool OrvekInterface::StartFirmwareUpgrade() {
    return OrvekFirmwareMgr::Instance()->StartFirmwareUpgrade(GetUsbDriver(), GetBLEDriver());
}
