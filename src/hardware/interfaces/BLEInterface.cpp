/*
 * Ties one Bluetooth or USB interface to the hardware layer: it owns the driver, matches sensors
 * to channels, and configures, starts and drains sampling. Battery, sensor ID, accessory and error
 * events from the driver just store values, and PollForConnections and PollForData act on them
 * later. ConnectToHardware or SetUsbDriver creates the driver, a later PollForConnections confirms
 * the link, and PreStartSampling must run before StartSampling, which relies on the time offset
 * and activity flag it leaves behind. Deleting the driver can lead to this object's own removal,
 * so the calls that may do so hold an EntryGuard that puts the removal off until the outermost one
 * ends.
 */
#include "hardware/interfaces/BLEInterface.h"

#include "hardware/interfaces/HardwareTrigger.h"
#include "hardware/core/HardwareEvents.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/core/OrvekTriggerState.h"
#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/QuorvEventArgs.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekOutput.h"
#include "hardware/sensors/OrvekSensor.h"

#include "firmware/OrvekFirmwareDevice.h"
#include "firmware/OrvekFirmwareMgr.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "hwresource/NameValuePairVector.h"

#include <QDebug>
#include <QDomElement>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Null selects the system clock. It is atomic so that it can be swapped while another thread reads
// the time.
std::atomic<BLEInterface::Clock> sClock{nullptr};

constexpr int kNimbrel3 = 1024;
constexpr int kTrackster = 1029;
constexpr int kCurrent = 1032;
constexpr int kCurrentModule = 1035;
constexpr int kWeather = 1036;
constexpr int kPH = 1026;
constexpr int kRotaryMotion = 1041;
constexpr int kGpsSensor = 2038;

// PreStartSampling lets a sensor with one of these IDs, plugged into the timing adapter, impose
// its own sample period on the adapter's channel.
bool IsTimedByAdapter(int id) {
    return id == 1130 || id == 1131 || id == 2047 || id == 2048 || id == 21130 || id == 21131 || id == 23012 ||
           id == 23013;
}

// The SPI commands of a wired sensor's trigger: its set-up block, its record, its buffer.
constexpr quint8 kTriggerBlockCommand = 10;
constexpr quint8 kTriggerRecordCommand = 11;
constexpr quint8 kTriggerBufferCommand = 12;
// Bounds the samples before and after the trigger together; kMaxTriggerSamples below bounds the
// two parts separately.
constexpr int kMaxSpiTriggerSamples = 512;
constexpr int kMaxTriggerSamples = 768;

// The trigger's measurement when one is armed and watched by the hardware, else null.
OrvekMeasurement *ArmedSource(const OrvekTriggerState *trigger) {
    // Mode 0 means that no trigger is armed, so a non-null result also proves to callers that the
    // trigger state itself exists.
    if (!trigger || trigger->GetMode() == ZData::TriggerMode::Enum(0))
        return nullptr;
    return trigger->GetSource();
}

} // namespace

// Counts the interface's own calls on the stack; the outermost one's end carries out a removal
// that the driver asked for meanwhile, as its very last step.
class BLEInterface::EntryGuard {
public:
    explicit EntryGuard(BLEInterface &owner) : mOwner(owner) { ++mOwner.mEntryDepth; }
    ~EntryGuard() {
        // Guards nest: PollForConnections calling ResetInterface makes the depth 2, and the inner
        // guard's end brings it to 1 and leaves the removal to the outer one. During destruction
        // nothing may be removed, because the object is already on its way out.
        if (--mOwner.mEntryDepth > 0 || !mOwner.mRemovalDeferred || mOwner.mDestroying)
            return;
        // Cleared before the call, since RemoveInterface may re-enter guarded methods whose guards
        // would otherwise start the same removal again.
        mOwner.mRemovalDeferred = false;
        if (Quorv::IQuorv *hardware = Quorv::Hardware())
            hardware->RemoveInterface(&mOwner, false, false); // may free the owner: nothing follows
    }

private:
    BLEInterface &mOwner;
};

BLEInterface::BLEInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype)
    : mSampleBuffer(SampleBufferSize) {
    SetInterfaceType(type);
    SetInterfaceSubType(subtype);
    BuildFromDatasheet(type);
    QDomElement element;
    std::vector<int> ids;
    if (DatasheetManager::instance()->GetInterfaceDatasheet(type, element)) {
        mSupportsLogging = element.attribute(QStringLiteral("SupportsLogging")).toInt() != 0;
        for (QDomElement child = element.firstChildElement(QStringLiteral("Channel")); !child.isNull();
             child = child.nextSiblingElement(QStringLiteral("Channel")))
            ids.push_back(child.attribute(QStringLiteral("SensorID")).toInt());
    }
    // Atomics can be neither copied nor moved, so the vector can't grow by push_back. The IDs are
    // therefore collected first and the vector is created at its final size; a channel without a
    // SensorID starts at 0, which counts as empty.
    mReportedSensorIDs = std::vector<std::atomic<int>>(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        mReportedSensorIDs[i].store(ids[i]);
}

BLEInterface::~BLEInterface() {
    qDebug() << "BLE Interface destroyed";
    // Must be set before ResetInterface: deleting the driver there calls OnInterfaceRemoved, which
    // then returns at once instead of raising events and asking for the removal of an object that
    // is being destroyed.
    mDestroying = true;
    mKeepWhenDisconnected = false;
    ResetInterface();
}

void BLEInterface::RegisterInterfaceClasses() {
    InterfaceClassRow row;
    row.mFirstType = ZData::InterfaceType::Nimbrel3;
    row.mLastType = 1279;
    row.mCreate = [](ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum subtype) -> OrvekInterface * {
        return new BLEInterface(type, subtype);
    };
    InterfaceClassTable::Instance().AddRow(row);
}

void BLEInterface::SetClock(Clock clock) {
    sClock.store(clock);
}

qint64 BLEInterface::NowMs() {
    // Loaded once, so that the pointer tested is the pointer called even if SetClock runs in
    // between.
    if (Clock clock = sClock.load())
        return clock();
    return QDateTime::currentMSecsSinceEpoch();
}

QString BLEInterface::GetDeviceName() const {
    return mDeviceName;
}

Quorv::OutputCollection BLEInterface::Outputs() const {
    Quorv::OutputCollection outputs;
    for (OrvekInterfaceChannel *channel : GetChannelList()) {
        if (channel && channel->GetOutput())
            outputs.append(channel->GetOutput());
    }
    return outputs;
}

OrvekSensor *BLEInterface::SensorAt(int channel) const {
    const OrvekInterfaceChannels &channels = GetChannelList();
    if (channel < 0 || channel >= channels.size() || !channels.at(channel))
        return nullptr;
    return channels.at(channel)->GetOrvekSensor();
}

// Finds the sensor by pointer, not by ID, so two sensors of the same kind stay distinct. Returns
// -1 for null or for a sensor on another interface.
int BLEInterface::ChannelOf(const OrvekSensor *sensor) const {
    if (!sensor)
        return -1;
    const OrvekInterfaceChannels &channels = GetChannelList();
    for (int i = 0; i < channels.size(); ++i) {
        if (channels.at(i) && channels.at(i)->GetOrvekSensor() == sensor)
            return i;
    }
    return -1;
}

UsbDriver *BLEInterface::GetUsbDriver() const {
    // The driver keeps its USB link private; a USB-attached driver names no Bluetooth port.
    return mUsbDriver;
}

// True as soon as a driver exists, which is earlier than mConnected: that one waits for
// PollForConnections to confirm the link.
bool BLEInterface::IsConnectedToHardware() const {
    return mDriver != nullptr;
}

QString BLEInterface::GetSerialPortName() const {
    return mDriver ? mDriver->GetPortName() : QString();
}

// An index out of range gives 0, the same answer as an empty channel.
int BLEInterface::GetReportedSensorID(int channel) const {
    if (channel < 0 || size_t(channel) >= mReportedSensorIDs.size())
        return 0;
    return mReportedSensorIDs[size_t(channel)].load();
}

void BLEInterface::DeleteDriver() {
    if (!mDriver)
        return;
    // The driver's destructor calls OnInterfaceRemoved; it must still find the driver's owner
    // whole, so the pointer is released first.
    std::unique_ptr<OrvekBLEDriver> driver = std::move(mDriver);
    // Cleared before the driver dies, so a callback from its destructor no longer finds the USB
    // link here. Code that must tell USB from Bluetooth has to look before calling DeleteDriver.
    mUsbDriver = nullptr;
    driver.reset();
}

// Drops the present connection first, so an empty name is simply a disconnect, and it returns
// false. True means that the driver accepted the name; mConnected stays false until
// PollForConnections has checked the link.
bool BLEInterface::ConnectToHardware(const QString &name) {
    EntryGuard guard(*this);
    if (mDriver) {
        mKeepWhenDisconnected = false;
        qDebug() << "BLEInterface disconnecting via ConnectTo Hardware";
        mDriver->Disconnect();
        ResetInterface();
    }
    if (name.isEmpty()) {
        mAccessoryAttached.store(false);
        mKeepWhenDisconnected = false;
        return false;
    }
    auto driver = std::make_unique<OrvekBLEDriver>();
    // The handler is set before Connect so that events sent while connecting arrive here.
    driver->SetEventHandler(this);
    if (!driver->Connect(name)) {
        mAccessoryAttached.store(false);
        mKeepWhenDisconnected = false;
        // Detached before the local driver is destroyed, so that its destructor does not report
        // the removal of an interface that never got connected.
        driver->SetEventHandler(nullptr);
        return false;
    }
    mDriver = std::move(driver);
    // -1 marks the offset as unknown. Over Bluetooth, StartSampling starts at once as long as it
    // is negative; PreStartSampling reads the real value.
    mTimeOffset = -1;
    mDriver->RequestBatteryInfo();
    mDriver->GetDeviceName(0);
    bool logging = false, flagged = false;
    int loggedBytes = 0, capacity = 0;
    if (mDriver->GetLogStatus(logging, flagged, loggedBytes, capacity)) {
        mLogCapacity = capacity;
        // The exact opposite of the hasLog test in PollForConnections. A device that is logging,
        // or that holds flagged data, is kept from the firmware manager; with logging off, the
        // flag set and 200 bytes stored it is not announced here, and the harvest question is
        // raised later instead.
        if (!logging && (loggedBytes == 0 || !flagged))
            OrvekFirmwareMgr::Instance()->OnDeviceAdded(nullptr, mDriver.get());
    }
    for (int channel = 0; channel < GetChannelList().size(); ++channel)
        UpdateFactoryCalData(channel);
    GetTracksterColor();
    RestoreConstantsFromDevice();
    const int type = GetInterfaceType();
    // Bit 7 of the reply means that nothing is attached: 0x03 counts as an accessory, 0x83 does
    // not.
    if (type == kTrackster)
        mAccessoryAttached.store(!(mDriver->SetAccessoryPort(0) & 0x80));
    if (type != kNimbrel3) {
        SetCurrentRange(0, GetCurrentRangeIndex(0));
        // The declination needs a position, which can't be read yet, so PollForConnections keeps
        // trying through HandleDeclinationPoll.
        if (type == kWeather)
            mDeclinationPending = true;
    }
    qDebug().noquote() << "BLEInterface successfully connected to " + name;
    // Backdated by 1000 * 1000 ms, that is 1000 seconds, so the sync start already lies well in
    // the past.
    mSyncStartTime = QDateTime::fromMSecsSinceEpoch(NowMs() - 1000 * 1000);
    mDeviceName = mDriver->GetDeviceName(1);
    return true;
}

// Attaches a USB link, or detaches it when given null. There is no connect step that could fail
// here, so both cases return true; as with Bluetooth, PollForConnections confirms the connection.
bool BLEInterface::SetUsbDriver(UsbDriver *usb) {
    EntryGuard guard(*this);
    if (mDriver) {
        mKeepWhenDisconnected = false;
        // The old driver lets go of its USB link before it is destroyed.
        mDriver->SetUsbDriver(nullptr);
        DeleteDriver();
    }
    if (!usb) {
        mAccessoryAttached.store(false);
        return true;
    }
    mDriver = std::make_unique<OrvekBLEDriver>();
    mDriver->SetEventHandler(this);
    mDriver->SetUsbDriver(usb);
    mUsbDriver = usb;
    int major = 0, minor = 0;
    mDriver->GetFirmwareVersion(major, minor, nullptr);
    mDriver->RequestBatteryInfo();
    // The firmware manager finds a cabled device by its UsbDriver, so its existing entry is linked
    // to this driver and none is added. The manager gets a plain pointer; ownership stays with
    // mDriver.
    if (OrvekFirmwareDevice *device = OrvekFirmwareMgr::Instance()->FindDevice(usb))
        device->SetBleDriver(mDriver.get());
    GetTracksterColor();
    const int type = GetInterfaceType();
    if (type == kTrackster)
        mAccessoryAttached.store(!(mDriver->SetAccessoryPort(0) & 0x80));
    for (int channel = 0; channel < GetChannelList().size(); ++channel)
        UpdateFactoryCalData(channel);
    RestoreConstantsFromDevice();
    if (type != kNimbrel3)
        SetCurrentRange(0, GetCurrentRangeIndex(0));
    mDeviceName = mDriver->GetDeviceName(1);
    return true;
}

// Brings the interface back to the state without a driver. It may be called when there is none,
// and the destructor uses it as well.
void BLEInterface::ResetInterface() {
    EntryGuard guard(*this);
    qDebug() << "BLEInterface::ResetInterface";
    mConnected = false;
    // Has to come before DeleteDriver, which clears both the driver pointer passed here and the
    // mUsbDriver that is tested. Cabled devices are skipped because SetUsbDriver did not announce
    // them with OnDeviceAdded.
    if (mDriver && !mUsbDriver)
        OrvekFirmwareMgr::Instance()->OnDeviceRemoved(nullptr, mDriver.get());
    DeleteDriver();
    mAccessoryAttached.store(false);
    for (int channel = 0; channel < GetChannelList().size(); ++channel)
        OnAutoDetectSensorRemoved(channel);
}

void BLEInterface::KeepAlive() {
    if (mDriver && mConnected)
        mDriver->SendNop();
}

// The code is stored before the flag, so a poll that sees the flag finds this code or a newer one.
// There is one slot: a second error before the next poll replaces the first.
bool BLEInterface::SetPendingError(int code) {
    mErrorCode.store(code);
    mErrorPending.store(true);
    return true;
}

// Works in stages: a pending error is reported and ends the poll; otherwise a new driver gets its
// connection confirmed or is deleted; then sensors, fan and declination are brought up to date.
// Event handlers may drop the driver on the way, hence the repeated tests of mDriver and
// mConnected.
void BLEInterface::PollForConnections() {
    EntryGuard guard(*this);
    if (mErrorPending.load()) {
        const int code = mErrorCode.load();
        Quorv::ErrorEventArgs args(static_cast<Quorv::ErrorCode::Enum>(code));
        RaiseHardwareEvent(&Quorv::IQuorv::HardwareError, args);
        // Code 3 is reported but leaves the connection standing; other codes cost the driver.
        if (code != 3) {
            qDebug() << "BLEInterface::PollForConnections deleting driver due to error";
            mKeepWhenDisconnected = false;
            ResetInterface();
        }
        // Cleared after the reset, so an error that the teardown itself reports is dropped with
        // this one.
        mErrorPending.store(false);
        return;
    }
    // An established connection reports the battery state at every poll, whether it changed or
    // not.
    if (mConnected) {
        Quorv::BatteryStatusChangedEventArgs args(this, mBatteryLow.load());
        RaiseHardwareEvent(&Quorv::IQuorv::BatteryStatusChanged, args);
    } else if (mDriver) {
        const bool connected = mDriver->IsConnected();
        qDebug().noquote() << QString::asprintf("OrvekBLEInterface: Connection %s", connected ? "succeeded" : "failed");
        if (!connected) {
            mAccessoryAttached.store(false);
            DeleteDriver();
            return;
        }
        // From here on KeepAlive sends its messages and later polls skip this branch.
        mConnected = true;
        bool logging = false, flagged = false;
        int loggedBytes = 0, capacity = 0;
        // A cabled device is not asked for its log: the first test ends the expression before
        // GetLogStatus is called.
        const bool hasLog = !mUsbDriver && mDriver->GetLogStatus(logging, flagged, loggedBytes, capacity) &&
                            (logging || (flagged && loggedBytes != 0));
        if (hasLog) {
            mLogCapacity = capacity;
            // Sensors are matched before the question is raised, so its handlers already find them
            // on the channels.
            AddOrRemoveSensors();
            Quorv::ConnectAndHarvestDataQueryEventArgs args(this);
            // Harvesting is the default; a handler has to set it to false to refuse, which
            // disconnects the device.
            args.SetConnectAndHarvest(true);
            RaiseHardwareEvent(&Quorv::IQuorv::ConnectAndHarvestDataQuery, args);
            if (args.GetConnectAndHarvest())
                NotifyHardwareConnected();
            else
                RemoveInterfaceAndHardware();
        } else {
            AddOrRemoveSensors();
            NotifyHardwareConnected();
        }
        // Tested again because a refused harvest has deleted the driver by now. The replies arrive
        // through OnRecvSensorID, and AddOrRemoveSensors acts on them at a later poll.
        if (mDriver && GetInterfaceType() == kNimbrel3)
            RequestAllSensorIDs();
        if (mConnected) {
            Quorv::BatteryStatusChangedEventArgs args(this, mBatteryLow.load());
            RaiseHardwareEvent(&Quorv::IQuorv::BatteryStatusChanged, args);
        }
    }
    if (!mDriver)
        return;
    AddOrRemoveSensors();
    if (GetInterfaceType() == kTrackster)
        HandleFanAccessory();
    if (mDeclinationPending)
        HandleDeclinationPoll();
}

// Keeps an output channel in step with the accessory flag. mAccessoryOutputChannel is negative
// while no fan is in use, and mAccessoryOutputConnected makes sure that connecting and
// disconnecting are announced once, although this runs at every poll.
void BLEInterface::HandleFanAccessory() {
    OrvekHardware *hardware = OrvekHardware::Instance();
    if (mAccessoryAttached.load()) {
        OrvekOutput *output = nullptr;
        if (mAccessoryOutputChannel < 0) {
            quint8 probe[4] = {0xA5, 0, 0, 0};
            // The reply overwrites the probe in place. Unless its second byte is 1 nothing
            // changes, and the next poll probes again.
            if (!mDriver->XferAccessoryCmd(probe, sizeof probe) || probe[1] != 1)
                return;
            bool added = false;
            // An output already on the last channel is reused, so a fan that comes back does not
            // get a second channel.
            if (GetChannelList().isEmpty() || !GetChannelList().last()->GetOrvekOutput())
                added = AppendOutputChannel(Quorv::OutputDeviceType::Enum(7));
            mAccessoryOutputChannel = int(GetChannelList().size()) - 1;
            output = GetChannelList().last()->GetOrvekOutput();
            if (!output)
                return;
            if (ZHWResourceInfo *resources = ZHWResourceInfo::Instance())
                output->SetOutputName(resources->GetLocalizedInterfaceName(QStringLiteral("WhirlboxAccessory")));
            // Raised after the name is set, so handlers see the final name, and only for an output
            // that was created just now.
            if (added) {
                Quorv::OutputChangedEventArgs args(this, true);
                RaiseHardwareEvent<Quorv::IOutput>(&Quorv::IQuorv::OutputAdded, *output, args);
            }
        } else if (!mAccessoryOutputConnected) {
            OrvekInterfaceChannel *channel = GetChannelList().value(mAccessoryOutputChannel);
            output = channel ? channel->GetOrvekOutput() : nullptr;
        }
        if (output && !mAccessoryOutputConnected) {
            Quorv::OutputChangedEventArgs args(this, true);
            RaiseHardwareEvent<Quorv::IOutput>(&Quorv::IQuorv::OutputConnected, *output, args);
            mAccessoryOutputConnected = true;
        }
        return;
    }
    if (mAccessoryOutputChannel < 0)
        return;
    OrvekInterfaceChannel *channel = GetChannelList().value(mAccessoryOutputChannel);
    OrvekOutput *output = channel ? channel->GetOrvekOutput() : nullptr;
    if (output && mAccessoryOutputConnected) {
        Quorv::OutputChangedEventArgs args(this, false);
        RaiseHardwareEvent<Quorv::IOutput>(&Quorv::IQuorv::OutputDisconnected, *output, args);
    }
    mAccessoryOutputConnected = false;
    bool removable = true;
    // A handler can veto the removal; without handlers the output may go.
    if (output && hardware && hardware->CanRemoveOutput.GetDelegateCount() > 0) {
        Quorv::OutputQueryEventArgs args(output);
        hardware->CanRemoveOutput.Raise(*hardware, args);
        removable = args.GetAnswer();
    }
    // Only the channel the fan added goes, and only while it is still the last one.
    if (output && removable && RemoveOutput(channel, false) && channel == GetChannelList().last())
        RemoveLastChannel();
    // Reset even if the output was kept. When the fan returns it is probed anew, its output is
    // found on the last channel, and it is announced as connected but not as added.
    mAccessoryOutputChannel = -1;
}

void BLEInterface::RequestAllSensorIDs() {
    for (int channel = 0; channel < GetChannelList().size(); ++channel) {
        if (!mDriver->RequestSensorID(channel)) {
            qDebug() << " BLEInterface could not request sensor IDs!" << 0;
            return;
        }
    }
}

// Compares the ID reported for a channel with the sensor object on it and adds, revives or removes
// the object to match. An ID of 0 stands for an empty channel on both sides. Example: sensor 12 is
// unplugged, so 0 is reported; the object is removed or, if the layer keeps it, marked as
// disconnected. When 12 is reported again, the marked object is revived.
void BLEInterface::AddOrRemoveSensors() {
    // A copy, because handlers called in the loop may change the interface's own list.
    const OrvekInterfaceChannels channels = GetChannelList();
    const int type = GetInterfaceType();
    bool added = false;
    // Both bounds are needed: an output channel appended for the fan has no reported ID.
    for (int channel = 0; channel < channels.size() && size_t(channel) < mReportedSensorIDs.size(); ++channel) {
        OrvekInterfaceChannel *port = channels.at(channel);
        if (!port)
            continue;
        int reported = mReportedSensorIDs[size_t(channel)].load();
        OrvekSensor *sensor = port->GetOrvekSensor();
        const int present = sensor ? sensor->GetID() : 0;
        port->SetSensorPluggedIn(reported != 0);
        // A report of 221 is accepted as the sensor already present if that one belongs to group
        // 4. The stored ID is rewritten too, so that later polls compare equal and don't replace
        // the sensor.
        if (reported == 221 && present != 0 && DatasheetManager::instance()->IsSensorInGroup(present, 4)) {
            reported = present;
            mReportedSensorIDs[size_t(channel)].store(present);
        }
        if (reported == present && reported != 0) {
            if (sensor->IsSensorMarkedAsDisconnected()) {
                sensor->SetSensorMarkedAsDisconnected(false);
                bool queried = false;
                OnAutoDetectSensorAdded(channel, reported, queried, false);
                SetCurrentRange(0, GetCurrentRangeIndex(0));
            }
        } else if (reported != present) {
            // A sensor already marked is left alone, otherwise its removal would be repeated at
            // every poll while the channel stays empty.
            if (sensor && !sensor->IsSensorMarkedAsDisconnected()) {
                OnAutoDetectSensorRemoved(channel);
                if (OrvekSensor *still = port->GetOrvekSensor())
                    still->SetSensorMarkedAsDisconnected(true);
            }
            if (reported != 0) {
                if (OrvekSensor *old = port->GetOrvekSensor())
                    old->SetSensorMarkedAsDisconnected(false);
                bool queried = false;
                OnAutoDetectSensorAdded(channel, reported, queried, type != kNimbrel3);
                if (OrvekSensor *now = port->GetOrvekSensor()) {
                    added = true;
                    if (now->IsDigitalAdapter())
                        now->SetSamplePeriod(now->GetSamplePeriod(true));
                    SetCurrentRange(0, GetCurrentRangeIndex(0));
                    RestoreUserCalForChannel(channel);
                    RestoreConstantsFromDevice();
                } else {
                    // No sensor could be created for this ID. Forgetting it stops the next polls
                    // from trying again until the driver reports an ID anew.
                    mReportedSensorIDs[size_t(channel)].store(0);
                }
            }
        }
        if (type == kNimbrel3 && port->GetOrvekSensor() && mReportedSensorIDs[size_t(channel)].load() != 0)
            port->GetOrvekSensor()->PollForConnections();
    }
    // Where sensors exclude one another, a newly added one leaves channel 0 turned on and the
    // others off.
    if (added && IsMutuallyExclusive()) {
        for (int channel = 0; channel < channels.size(); ++channel) {
            if (OrvekSensor *sensor = channels.at(channel) ? channels.at(channel)->GetOrvekSensor() : nullptr)
                sensor->SetSensorTurnedOn(channel == 0);
        }
    }
}

// Reads the position from the GPS sensor and passes it on for the magnetic declination.
// ReadOneValue gives 0.0 on failure, so a longitude or latitude of exactly 0 is taken as no
// position yet. If no channel holds a GPS sensor, the wait is given up.
void BLEInterface::HandleDeclinationPoll() {
    for (OrvekInterfaceChannel *channel : GetChannelList()) {
        OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr;
        if (!sensor || sensor->GetID() != kGpsSensor)
            continue;
        OrvekMeasurement *lonMeasurement = sensor->FindMeasurement(6);
        OrvekMeasurement *latMeasurement = sensor->FindMeasurement(5);
        OrvekMeasurement *altMeasurement = sensor->FindMeasurement(7);
        const double longitude = lonMeasurement ? ReadOneValue(lonMeasurement) : 0.0;
        const double latitude = latMeasurement ? ReadOneValue(latMeasurement) : 0.0;
        // Passed on in thousandths of the reading: 250 becomes 0.25.
        const double altitude = altMeasurement ? ReadOneValue(altMeasurement) / 1000.0 : 0.0;
        if (longitude != 0.0 && latitude != 0.0)
            HandleMagneticDeclination(longitude, latitude, altitude);
        return; // pending until a position is known
    }
    mDeclinationPending = false;
}

// Announces the interface before its sensors, so handlers know the interface by the time its
// sensors appear.
void BLEInterface::NotifyHardwareConnected() {
    Quorv::InterfaceEventArgs args(this);
    RaiseHardwareEvent(&Quorv::IQuorv::InterfaceConnected, args);
    for (OrvekInterfaceChannel *channel : GetChannelList()) {
        if (OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr) {
            Quorv::SensorEventArgs sensorArgs(sensor);
            RaiseHardwareEvent(&Quorv::IQuorv::SensorConnected, sensorArgs);
        }
    }
    if (GetInterfaceType() == kPH && SensorAt(0)) {
        QByteArray record;
        // The read is just a test for the record's presence; its content is not used.
        if (!ReadRecord(29, record, 1))
            UpdateStoredSensorProperties();
    }
    RestoreUserCalsFromDevice();
}

// Taken when a harvest is refused. Sensors go first, while the interface still stands; sensors
// that may not be removed stay.
void BLEInterface::RemoveInterfaceAndHardware() {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    for (OrvekInterfaceChannel *channel : GetChannelList()) {
        OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr;
        if (sensor && sensor->CanRemoveSensor() && hardware)
            hardware->RemoveSensor(sensor, false, nullptr);
    }
    // An empty name makes this a pure disconnect, which deletes the driver.
    ConnectToHardware(QString());
}

// Turns a wished period, in seconds, into one the device can keep. A sensor of another interface
// gets 0.0.
double BLEInterface::ValidateSamplePeriod(OrvekSensor *sensor, double period, bool forTrigger) {
    if (ChannelOf(sensor) < 0)
        return 0.0;
    if (forTrigger && sensor->SupportsTrigger() && mUsbDriver) {
        // Entries are in units of 0.1 microseconds, rising, and the first one not below the
        // request wins. For a sensor fast enough, 0.00003 s becomes 300, takes the entry 400 and
        // returns 0.00004 s. The list must stay sorted.
        static const int table[] = {10,     20,     25,     40,     50,     100,    200,    250,    400,
                                    500,    1000,   2000,   2500,   4000,   5000,   10000,  20000,  25000,
                                    40000,  50000,  100000, 200000, 250000, 400000, 500000, 1000000};
        // The added 0.001 keeps a product such as 299.9999999 from being cut down to 299.
        const qint64 p = qint64(std::max(sensor->GetFastestSamplePeriod(false, false), period) * 1e7 + 0.001);
        for (int entry : table) {
            if (entry >= p)
                return entry / 1e7;
        }
        return 0.1;
    }
    if (period == 0.0)
        return 0.0;
    // Cut down to whole milliseconds but at least one: 0.0125 s gives 0.012 s.
    if (GetInterfaceType() == kNimbrel3)
        return std::max(double(qint64(period * 1000 + 0.001)) / 1000, 0.001);
    // Other types resolve 0.1 ms: 0.01234 s gives 0.0123 s, and 0.0001 s is the floor.
    return std::max(double(qint64(period * 10000 + 0.001)) / 10000, 0.0001);
}

// Configures the channels one after another and gives up with false when a checked driver command
// fails; channels already configured stay as they are.
bool BLEInterface::PreStartSampling() {
    if (!mDriver)
        return false;
    // StopSampling switches the same range off again.
    if (mAccessoryOutputChannel > 0)
        EnableAutoOutputs(mAccessoryOutputChannel, mAccessoryOutputChannel, true);
    // Set below by any active sensor. If it stays false, StartSampling succeeds without sending a
    // command.
    mSensorsActive = false;
    const int type = GetInterfaceType();
    const OrvekInterfaceChannels channels = GetChannelList();
    for (int channel = 0; channel < channels.size(); ++channel) {
        OrvekSensor *sensor = channels.at(channel) ? channels.at(channel)->GetOrvekSensor() : nullptr;
        if (!sensor)
            continue;
        if (!sensor->IsSensorActive()) {
            // An inactive sensor's channel is configured as well, with period 0, so that settings
            // from an earlier run don't stay in force.
            if (!mDriver->SetSampleConfig(channel, 0, 2, false))
                return false;
            continue;
        }
        if (sensor->IsDigitalAdapter())
            sensor->SetSamplePeriod(sensor->GetSamplePeriod(true));
        mSensorsActive = true;
        const int sampleSize = sensor->GetRawSampleSize();
        double period = sensor->GetSamplePeriod(true);
        // The timing adapter samples at the rate of the gate or pulley on its input.
        if (sensor->GetID() == 1129) {
            OrvekHardware *hardware = OrvekHardware::Instance();
            QuadrelDigitalInterface *adapters = hardware ? hardware->GetQuadrelDigitalInterface(true) : nullptr;
            OrvekInterfaceChannel *input = adapters ? adapters->GetInputChannel(sensor, 0) : nullptr;
            OrvekSensor *timed = input ? input->GetOrvekSensor() : nullptr;
            if (timed && IsTimedByAdapter(timed->GetID())) {
                period = timed->GetSamplePeriod(true);
                // The timed sensor sits on the adapter's input and not on a channel of this loop,
                // so it is zeroed here. Its period replaces the adapter's in the settings that
                // follow.
                if (timed->GetZeroOnStart())
                    timed->ZeroSensor();
            }
        }
        if (sensor->GetZeroOnStart()) {
            if (type == kNimbrel3 && sensor->SupportsSampleRateCommand()) {
                // The same command as the 65 further down, here with a rate of 5 Hz in
                // little-endian order. Zeroing runs at this rate; the real one is sent afterwards.
                const quint8 rate[] = {0x41, 0x05, 0x00, 0x00, 0x00};
                mDriver->XferQuadrelSpiData(channel, rate, sizeof rate, nullptr, 0);
            }
            sensor->ZeroSensor();
        }
        sensor->StartSampling();
        sensor->SetDecimationFactor(0);
        if (type == kNimbrel3)
            mDriver->SetSampleSize(channel, sampleSize);
        // From one minute upwards the device samples every 10 seconds (10000000 microseconds) and
        // the sensor thins the data out: a period of 120 s gives a factor of 12.
        if (period >= 60) {
            if (!mDriver->SetSampleConfig(channel, 10000000, sampleSize, false))
                return false;
            sensor->SetDecimationFactor(int(std::lround(period / 10)));
        } else {
            // The driver takes microseconds, so 0.05 s is sent as 50000.
            if (!mDriver->SetSampleConfig(channel, quint32(period * 1e6), sampleSize, false))
                return false;
            mDriver->SetCompressionParams(channel, period < 0.1, 0);
        }
        if (type == kRotaryMotion || type == kTrackster)
            mDriver->SetRMSLEDOffWhileNotSampling(sensor->GetZeroOnStart());
        if (sensor->SupportsSampleRateCommand() && period > 0) {
            quint8 rate[5] = {65};
            // Whole hertz, sent low byte first: a period of 0.002 s gives 500, or 0x1F4, and the
            // bytes 65, 0xF4, 0x01, 0, 0.
            const quint32 hz = quint32(1.0 / period);
            for (int i = 0; i < 4; ++i)
                rate[1 + i] = quint8(hz >> (8 * i));
            if (!mDriver->XferQuadrelSpiData(channel, rate, sizeof rate, nullptr, 0))
                return false;
        }
        if (type != kNimbrel3)
            SetCurrentRange(channel, GetCurrentRangeIndex(channel));
        // Must follow the sample configuration above, because on a Nimbrel3 an armed trigger
        // replaces it with one of its own.
        if (sensor->SupportsTrigger() && !SetUpHardwareTrigger(channel, sensor, period))
            return false;
        if (sensor->SupportsGain() && !sensor->GetGainList().isEmpty()) {
            const QList<int> gains = sensor->GetGainList();
            // Clamped because the saved index may not fit this sensor's list: with three gains an
            // index of 5 becomes 2.
            const int index = std::clamp(sensor->GetGainIndex(), 0, int(gains.size()) - 1);
            SetGain(sensor, gains.at(index), 0);
            if (sensor->GetNumInputs() > 1) {
                const int second = std::clamp(sensor->GetSecondGainIndex(), 0, int(gains.size()) - 1);
                SetGain(sensor, gains.at(second), 1);
            }
        }
    }
    mTimeOffset = mDriver->GetTimeOffset();
    return true;
}

// Sends the start time in milliseconds, reduced to 11 bits. Needs a sensor on channel 0, whose
// first-sample offset is added for the whole interface.
bool BLEInterface::StartSampling(int start) {
    OrvekSensor *first = SensorAt(0);
    if (!mDriver || GetChannelList().isEmpty() || !first)
        return false;
    quint16 value = ImmediateStart;
    // Without a known offset a planned start time can't be converted to the device's clock, so a
    // Bluetooth device starts at once.
    if (!mUsbDriver && mTimeOffset < 0) {
        value = ImmediateStart;
    } else if (start != ImmediateStart) {
        const int sensorOffset = int(first->GetFirstSampleTimeOffset() * 1000);
        // The mask wraps the sum at 2048: a start of 2000, a sensor offset of 30 and a time offset
        // of 100 make 2130, which is sent as 82.
        if (!mUsbDriver && mTimeOffset >= 0)
            value = quint16((start + sensorOffset + mTimeOffset) & 0x7FF);
        else
            value = quint16((start + sensorOffset) & 0x7FF);
    }
    mSyncPending.store(false);
    if (!mSensorsActive)
        return true;
    return mDriver->StartSampling(&value, 1);
}

bool BLEInterface::StopSampling() {
    if (!mDriver)
        return false;
    const bool stopped = mDriver->StopSampling();
    if (mAccessoryOutputChannel > 0)
        EnableAutoOutputs(mAccessoryOutputChannel, mAccessoryOutputChannel, false);
    // The base class is stopped even if the driver reported failure; the caller still gets the
    // driver's answer.
    OrvekInterface::StopSampling();
    return stopped;
}

void BLEInterface::PollForData() {
    EntryGuard guard(*this);
    if (!mDriver)
        return;
    if (mErrorPending.load()) {
        const int code = mErrorCode.load();
        Quorv::ErrorEventArgs args(static_cast<Quorv::ErrorCode::Enum>(code));
        RaiseHardwareEvent(&Quorv::IQuorv::HardwareError, args);
        // While data is polled, codes 2 and 3 are reported without a reset. PollForConnections is
        // stricter and spares code 3 alone.
        if (code != 2 && code != 3) {
            qDebug() << "BLEInterface PollForData deleting driver due to error";
            ResetInterface();
        }
        mErrorPending.store(false);
        return;
    }
    const qint64 now = NowMs();
    if (now > mNextKeepAlive) {
        KeepAlive();
        mNextKeepAlive = now + KeepAliveIntervalMs;
    }
    const OrvekInterfaceChannels channels = GetChannelList();
    // The driver is tested on each round because processing a channel's data can run handlers that
    // drop the connection.
    for (int channel = 0; channel < channels.size() && mDriver; ++channel) {
        OrvekSensor *sensor = channels.at(channel) ? channels.at(channel)->GetOrvekSensor() : nullptr;
        if (!sensor)
            continue;
        const int sampleSize = std::max(sensor->GetRawSampleSize(), 1);
        int count = 0;
        // The buffer is shared by the channels, so a block has to be processed before the next
        // channel is read.
        if (!mDriver->ReadSampleData(channel, mSampleBuffer.data(), SampleBufferSize, sampleSize, count) || count <= 0)
            continue;
        // True means that the bytes belonged to a trigger and have been dealt with, so they must
        // not be processed again as ordinary samples.
        if (HandleTriggerBytes(channel, sensor, count))
            continue;
        if (sensor->IsDigitalAdapter()) {
            OrvekHardware *hardware = OrvekHardware::Instance();
            // An adapter's bytes describe the sensor plugged into it, so they go to the adapter
            // interface, which is responsible for its inputs.
            if (QuadrelDigitalInterface *adapters = hardware ? hardware->GetQuadrelDigitalInterface(true) : nullptr)
                adapters->ProcessData(sensor, mSampleBuffer.data(), count, false);
        } else {
            sensor->ProcessData(mSampleBuffer.data(), count, false);
        }
    }
}

// Reads one raw sample, runs it through the sensor's own processing and takes the value from the
// measurement's macro. The sensor must be on this interface. Failure gives 0.0, which callers
// can't tell from a real zero.
double BLEInterface::ReadOneValue(OrvekMeasurement *measurement) {
    OrvekSensor *sensor = measurement ? dynamic_cast<OrvekSensor *>(measurement->GetSensor()) : nullptr;
    const int channel = ChannelOf(sensor);
    if (!mDriver || channel < 0)
        return 0.0;
    const int n = std::min(sensor->GetRawSampleSize(), 64);
    if (n <= 0)
        return 0.0;
    // Zeroed because a Bluetooth or USB read outside the Nimbrel3 fetches at most 16 bytes: with a
    // sample size of 20, the last 4 bytes processed are zeros.
    quint8 bytes[64] = {};
    const bool read = GetInterfaceType() == kNimbrel3 ? ReadOneSpiSampleFromSensor(channel, n, bytes)
                                                      : mDriver->ReadOneSample(channel, bytes, std::min(n, 16));
    if (!read)
        return 0.0;
    sensor->ProcessData(bytes, n, true);
    return measurement->GetMacro() ? measurement->GetMacro()->GetPoint().y : 0.0;
}

// A sensor added in the ordinary way also becomes the reported one; otherwise the next
// AddOrRemoveSensors would see a mismatch and remove it. When restoring, the reported ID is left
// alone, so the device's own report decides.
OrvekSensor *BLEInterface::AddSensor(const Quorv::InterfaceChannelCollection &channels, int sensorID, bool flag,
                                     bool restoring) {
    OrvekSensor *sensor = OrvekInterface::AddSensor(channels, sensorID, flag, restoring);
    if (!restoring) {
        const OrvekInterfaceChannels own = GetChannelList();
        for (Quorv::IInterfaceChannel *channel : channels) {
            const int index = own.indexOf(static_cast<OrvekInterfaceChannel *>(channel));
            // Channels of other interfaces are not in the list, give -1 and are passed over.
            if (index >= 0 && size_t(index) < mReportedSensorIDs.size())
                mReportedSensorIDs[size_t(index)].store(sensorID);
        }
    }
    return sensor;
}

bool BLEInterface::RemoveSensor(Quorv::IInterfaceChannel *channel, bool keep, bool disconnect,
                                Quorv::IInterfaceChannel *probeChannel) {
    const int index = GetChannelList().indexOf(static_cast<OrvekInterfaceChannel *>(channel));
    if (index >= 0 && size_t(index) < mReportedSensorIDs.size())
        mReportedSensorIDs[size_t(index)].store(0);
    return OrvekInterface::RemoveSensor(channel, keep, disconnect, probeChannel);
}

bool BLEInterface::RemoveSensor(Quorv::IInterfaceChannel *channel, Quorv::ISensor *replacement, bool keep) {
    const int index = GetChannelList().indexOf(static_cast<OrvekInterfaceChannel *>(channel));
    // The same rule as in the other overload: a stale ID would bring the removed sensor back.
    if (index >= 0 && size_t(index) < mReportedSensorIDs.size())
        mReportedSensorIDs[size_t(index)].store(0);
    return OrvekInterface::RemoveSensor(channel, replacement, keep);
}

// Offers a choice of sensors on a Nimbrel3 alone; for other types the list is left untouched and
// the result is false. The group depends on whether an analog adapter is plugged in.
bool BLEInterface::GetPossibleSensors(int channelID, NameValuePairVector &sensors) {
    if (GetInterfaceType() != kNimbrel3)
        return false;
    OrvekSensor *sensor = SensorAt(channelID);
    DatasheetManager::instance()->GetSensorSummary(sensor && sensor->IsAnalogAdapter() ? 6 : 1, sensors);
    return true;
}

void BLEInterface::OnInterfaceRestored() {
    // Holds until a deliberate disconnect, a failed connection attempt or an error that makes
    // PollForConnections reset the interface.
    mKeepWhenDisconnected = true;
}

// Driver events: values and flags only; the polls act on them.

void BLEInterface::OnRecvBatteryInfo(int value, int percent, bool low, bool, bool) {
    mBatteryValue.store(value);
    mBatteryPercent.store(percent);
    mBatteryLow.store(low);
}

// Just stores the ID; AddOrRemoveSensors compares it with the sensor present at the next poll.
void BLEInterface::OnRecvSensorID(int channelIndex, int sensorId) {
    if (channelIndex < 0 || size_t(channelIndex) >= mReportedSensorIDs.size())
        return;
    mReportedSensorIDs[size_t(channelIndex)].store(sensorId);
    qDebug().noquote() << QString::asprintf("Sensor ID: %d", sensorId);
}

void BLEInterface::OnSyncDone() {
    mSyncPending.store(false);
}

void BLEInterface::OnInterfaceConnected() {
    qDebug() << "BLE OnInterfaceConnected";
}

void BLEInterface::OnInterfaceDisconnected(int reason) {
    qDebug().noquote() << "BLE OnInterfaceDisconnected with code " + QString::number(reason);
    // Reason 0 is an ordinary disconnect and raises no error. Other reasons become code 1, for
    // which both polls reset the interface.
    if (reason != 0)
        SetPendingError(1);
}

// Reached from the driver's destructor, with DeleteDriver and its callers still on the stack.
// Removing the interface right here could free the object they return into, so just a flag is set
// for the EntryGuard.
void BLEInterface::OnInterfaceRemoved() {
    qDebug() << "BLEInterface OnInterfaceRemoved";
    if (mDestroying)
        return; // the hardware layer is deleting this interface already
    Quorv::InterfaceRemovedEventArgs args(this, true);
    RaiseHardwareEvent(&Quorv::IQuorv::InterfaceRemoved, args);
    if (!KeepDisconnectedInterface())
        mRemovalDeferred = true; // carried out when the interface's own call returns
}

void BLEInterface::OnAccessoryDetected(bool attached) {
    mAccessoryAttached.store(attached);
}

void BLEInterface::OnError(int code) {
    qDebug() << "OrvekBLE Interface Error" << code;
    SetPendingError(code == 0x1E240 ? 6 : 2);
}

// Code 3 passes through because both polls treat it as harmless to the connection; the rest become
// 2, which costs the driver in PollForConnections but not in PollForData.
void BLEInterface::OnError(int, int code) {
    SetPendingError(code == 3 ? 3 : 2);
}

// ---- the hardware trigger ----

bool BLEInterface::SendTriggerBlock(int channel, const QByteArray &block) {
    // The command byte travels in a transfer of its own ahead of the block. The result returned is
    // that of the block's transfer.
    mDriver->XferQuadrelSpiData(channel, &kTriggerBlockCommand, 1, nullptr, 0);
    return mDriver->XferQuadrelSpiData(channel, block.constData(), int(block.size()), nullptr, 0);
}

// Translates the armed trigger into the device's terms. A Nimbrel3 gets a block over SPI, other
// types a driver call. Returns false if a command fails or the source has no root measurement, and
// PreStartSampling then fails too.
bool BLEInterface::SetUpHardwareTrigger(int channel, OrvekSensor *sensor, double period) {
    const bool spi = GetInterfaceType() == kNimbrel3;
    OrvekTriggerState *trigger = HardwareTrigger::State();
    OrvekMeasurement *source = ArmedSource(trigger);
    const QByteArray unfilled = HardwareTrigger::Block(0, 0, 0, 0);
    // An unfilled setting is sent even with no trigger armed, so one from an earlier run does not
    // remain on the device.
    if (!source)
        return spi ? SendTriggerBlock(channel, unfilled) : mDriver->SetTriggerMode(0, 0, 0, 0, 100);

    // The level in the sensor's raw units; a falling slope turns rising into falling.
    double slope = 1.0, offset = 0.0;
    OrvekMeasurement *root = source->GetMacro() ? source->GetMacro()->GetRootMeasurement(&slope, &offset) : nullptr;
    if (!root)
        return false;
    // With a level of 2.5, a slope of -100 and an offset of 1000 the raw level is 750, and because
    // the slope is negative, conditions 2 and 3 change places below.
    const int level = int(trigger->GetLevel() * slope + offset);
    int condition = int(trigger->GetMode());
    if (slope < 0 && (condition == 2 || condition == 3))
        condition = condition == 2 ? 3 : 2;
    // Times become sample counts: 0.5 s at a period of 0.001 s is 500 samples. A period of 0 gives
    // none instead of dividing by zero.
    int pre = period > 0 ? int(trigger->GetPreTriggerSize() / period) : 0;
    int post = period > 0 ? int(trigger->GetPostTriggerSize() / period) : 0;

    if (spi) {
        const int index = sensor->GetRawMeasurementIndex(root);
        // The trigger's source is not among this sensor's raw measurements, so this channel has
        // nothing to watch for.
        if (index < 0)
            return SendTriggerBlock(channel, unfilled) && SendTriggerBlock(channel, unfilled);
        pre = std::clamp(pre, 0, kMaxSpiTriggerSamples);
        // The samples before the trigger take their share first: of 400 before and 300 after, 400
        // and 112 remain.
        post = std::clamp(post, 0, kMaxSpiTriggerSamples - pre);
        // The low four bits carry the measurement's index, the upper ones the condition: index 2
        // with condition 2 gives 0x32.
        const int mode = (index & 0x0F) | (condition == 1 ? 0x90 : condition == 2 ? 0x30 : 0x10);
        // Replaces the sensor's own configuration with one byte every 1000 microseconds. These are
        // the status bytes that HandleTriggerBytes watches until the trigger is caught.
        if (!mDriver->SetSampleConfig(channel, 1000, 1, true))
            return false;
        trigger->SetUsingHardwareTrigger(true);
        return SendTriggerBlock(channel, HardwareTrigger::Block(level, pre, post, mode));
    }
    // Only a fast sensor on a cable watches for the trigger itself.
    const bool onDevice = period <= 0.001 && mUsbDriver;
    // Mode 0 leaves the device without a trigger to watch. On a fast cabled sensor, conditions 2
    // and 3 pass through and the others become 1.
    const int mode = onDevice ? (condition == 2 || condition == 3 ? condition : 1) : 0;
    if (onDevice)
        trigger->SetUsingHardwareTrigger(true);
    return mDriver->SetTriggerMode(0, mode, level, std::clamp(pre, 0, kMaxTriggerSamples),
                                   std::clamp(post, 0, kMaxTriggerSamples));
}

// Returns true if the bytes in mSampleBuffer belong to a trigger watched by the hardware,
// including those that merely say it has not fired yet. False sends them back to PollForData for
// ordinary processing.
bool BLEInterface::HandleTriggerBytes(int channel, OrvekSensor *sensor, int count) {
    OrvekTriggerState *trigger = HardwareTrigger::State();
    OrvekMeasurement *source = ArmedSource(trigger);
    if (!source || !trigger->IsUsingHardwareTrigger() || source->GetSensor() != static_cast<Quorv::ISensor *>(sensor))
        return false;
    OrvekHardware *hardware = OrvekHardware::Instance();
    const double pre = trigger->GetPreTriggerSize();
    const double post = trigger->GetPostTriggerSize();
    if (GetInterfaceType() != kNimbrel3) {
        if (hardware)
            hardware->TriggerFired.Raise(0);
        trigger->SetTriggered(true);
        // The data that arrives here is the burst itself, which begins with the samples before the
        // trigger, so the trigger lies that much time after its start.
        trigger->SetTriggerTime(pre);
        sensor->ProcessData(mSampleBuffer.data(), count, false);
        sensor->SetBurstComplete(true);
        return true;
    }
    // Status bytes until one has bit 0: the device has caught the trigger.
    if (std::none_of(mSampleBuffer.begin(), mSampleBuffer.begin() + count, [](quint8 b) { return b & 1; }))
        return true;
    trigger->SetTriggered(true);
    // The status stream is stopped before the record and the buffer are fetched over the same
    // channel.
    mDriver->StopSampling();
    quint8 record[12] = {};
    if (!mDriver->XferQuadrelSpiData(channel, &kTriggerRecordCommand, 1, record, sizeof record))
        return true;
    // Bytes 6 to 9 of the record hold the sample index at the end of the burst. With 1500, a
    // period of 0.001 s, 0.1 s before and 0.4 s after, the trigger time is 0.001 * (1500 - 400) =
    // 1.1 s and the burst starts at index 1000.
    const int position = qFromLittleEndian<qint32>(record + 6);
    const double period = sensor->GetSamplePeriod(true);
    if (period > 0) {
        trigger->SetTriggerTime(period * (position - int(post / period)));
        sensor->SetTriggerStartIndex(position - int((pre + post) / period));
    }
    const int samples = period > 0 ? std::min(int(pre / period) + int(post / period), kMaxSpiTriggerSamples) : 0;
    const int bytes = std::clamp(samples * sensor->GetRawSampleSize(), 0, SampleBufferSize);
    // The request carries the negated byte count and then the count itself, both as 16-bit values:
    // for 500 samples of 2 bytes these are 0xFC18 and 0x03E8.
    qToLittleEndian<quint16>(quint16(-bytes), mSampleBuffer.data());
    qToLittleEndian<quint16>(quint16(bytes), mSampleBuffer.data() + 2);
    mDriver->XferQuadrelSpiData(channel, &kTriggerBufferCommand, 1, mSampleBuffer.data(), 4);
    // Read after the transfer and capped at the buffer's size, so that processing can't run past
    // its end.
    const int taken = std::min<int>(qFromLittleEndian<quint16>(mSampleBuffer.data() + 2), SampleBufferSize);
    if (hardware)
        hardware->TriggerFired.Raise(0);
    sensor->ProcessData(mSampleBuffer.data(), taken, false);
    sensor->SetBurstComplete(true);
    return true;
}
