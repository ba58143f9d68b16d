/*
 * Drives one Quadrel device through a QuadrelDriver: it detects sensors on the ports, reads and
 * writes their data, and runs sampling. SetUsbDriver creates the driver and must come before
 * anything that talks to the device; a sensor's index in the channel list doubles as its port
 * number. A run goes through PreStartSampling, which configures the plugged channels, then
 * StartSampling, repeated PollForData calls and StopSampling, with mSampling telling the later
 * steps whether a channel was configured. Streams go to the sensor itself, or to the digital
 * interface for adapters. A hardware trigger replaces a sensor's stream by one-byte status samples
 * until it fires, and the burst is then fetched in one piece.
 */
#include "hardware/interfaces/QuadrelInterface.h"

#include "hardware/interfaces/HardwareTrigger.h"
#include "hardware/core/HardwareEvents.h"
#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/interfaces/VYXInterface.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/timers/ZSystemUtility.h"
#include "base/timers/ZTimer.h"
#include "devicecomm/quadrel/QuadrelDriver.h"
#include "devicecomm/usb/UsbDriver.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/NameValuePairVector.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

using BatteryDelegate = ZTwoArgDelegate<QuadrelInterface, QuadrelInterface, ZTimer &, ZTimerElapsedEventArgs &>;

// Bounds a single read of a stream and also the trigger burst: 512 samples of 8 bytes fill it
// exactly.
constexpr int SampleBufferSize = 4096;
constexpr int MaxStartWords = 16;
constexpr int SensorCommandRequest = 0; // command 0: SPI read and write
constexpr int TriggerBlockCommand = 10;
constexpr int TriggerRecordCommand = 11;
constexpr int BufferPositionCommand = 12;
constexpr int TareCommand = 14;
constexpr int SampleRateCommand = 65;
constexpr int FactoryCalBuffer = 1;
constexpr int UserCalBuffer = 197;

// Shared by every Quadrel interface: one thread polls them all.
unsigned char sSampleBuffer[SampleBufferSize];
// Scratch space for single samples. The readers keep within it by their own limits: ReadOneValue
// refuses sizes above 255, and the reads at start and stop ask for at most 64 bytes.
unsigned char sOneValueBuffer[256];
std::atomic<qint64> sLastKeepAlive{0};

// These types report their occupied ports in one bit mask, so PollForConnections makes a single
// query instead of asking port by port.
bool IsBitSetPollingType(int type) {
    return type == 16 || type == 25 || type == 26;
}

} // namespace

// The channels are built here, before a driver exists, because SetUsbDriver sizes the sample
// queues by the channel count.
QuadrelInterface::QuadrelInterface(ZData::InterfaceType::Enum type) {
    SetInterfaceType(type);
    mPollsConnectedBits = IsBitSetPollingType(type);
    BuildFromDatasheet(type);
}

// Both calls undo outside ties before the members go: the first hands sampling control back to a
// product 6 device, the second stops the timer and takes this object's delegate off it. The
// qualified name states that no override can run from a destructor.
QuadrelInterface::~QuadrelInterface() {
    QuadrelInterface::SetUsbDriver(nullptr);
    SetBatteryTimer(nullptr);
}

// Fills the table from which interfaces are created by type. Each row covers a single type, since
// first and last are equal; the VYX has a row of its own because it needs another class and the
// handheld flag.
void QuadrelInterface::RegisterInterfaceClasses() {
    for (int type : {3, 4, 5, 7, 8, 16, 17, 21, 25, 26}) {
        InterfaceClassRow row;
        row.mFirstType = row.mLastType = type;
        row.mCreate = [](ZData::InterfaceType::Enum created, ZData::InterfaceSubType::Enum) -> OrvekInterface * {
            return new QuadrelInterface(created);
        };
        InterfaceClassTable::Instance().AddRow(row);
    }
    InterfaceClassRow logger;
    logger.mFirstType = logger.mLastType = ZData::InterfaceType::VYX;
    logger.mHandheldLogger = true;
    logger.mCreate = [](ZData::InterfaceType::Enum, ZData::InterfaceSubType::Enum) -> OrvekInterface * {
        return new VYXInterface();
    };
    InterfaceClassTable::Instance().AddRow(logger);
}

// Takes ownership of the timer. The old one is stopped and unsubscribed before it is replaced, so
// it can't call PollBatteryLevel through a stale delegate; null just removes the timer.
void QuadrelInterface::SetBatteryTimer(std::unique_ptr<ZTimer> timer) {
    if (mBatteryTimer) {
        mBatteryTimer->Stop();
        mBatteryTimer->Elapsed.RemoveDelegate(BatteryDelegate(this, &QuadrelInterface::PollBatteryLevel));
    }
    mBatteryTimer = std::move(timer);
    if (mBatteryTimer)
        mBatteryTimer->Elapsed.AddDelegate(BatteryDelegate(this, &QuadrelInterface::PollBatteryLevel));
}

// Asking with true creates the digital interface on demand. The result is null without a hardware
// layer, so callers test it.
QuadrelDigitalInterface *QuadrelInterface::DigitalInterface() const {
    OrvekHardware *hardware = OrvekHardware::Instance();
    return hardware ? hardware->GetQuadrelDigitalInterface(true) : nullptr;
}

// Returns -1 for null as well as for a sensor on no channel of this interface. Callers rely on
// this: once the port is 0 or more, they use the sensor without a null check of its own.
int QuadrelInterface::ChannelOf(const OrvekSensor *sensor) const {
    const OrvekInterfaceChannels &channels = GetChannelList();
    for (int i = 0; sensor && i < channels.size(); ++i) {
        if (channels.at(i)->GetOrvekSensor() == sensor)
            return i;
    }
    return -1;
}

// --- Connection ----------------------------------------------------------------------------------

bool QuadrelInterface::SetUsbDriver(UsbDriver *usb) {
    // Null means disconnect. Sampling control has to be returned to a product 6 device while the
    // driver still exists, hence before the reset.
    if (!usb) {
        if (mDriver && mUsbProductID == 6)
            mDriver->SetHostControlsSampling(false);
        mDriver.reset();
        mUsbProductID = 0;
        return true;
    }
    // An existing driver is kept when another USB driver arrives; only its connection, endpoints
    // and queues are set up again.
    if (!mDriver)
        mDriver = std::make_unique<QuadrelDriver>(true);
    mDriver->SetUsbDriver(usb);
    mDriver->GetCmdEndpoints();
    mDriver->CreateSampleQueues(GetChannelList().size());
    mUsbProductID = usb->GetProductID();
    switch (mUsbProductID) {
    case 6: mDriver->SetHostControlsSampling(true); break;
    case 3: RetrieveLoggedTrekkonData(); break;
    case 2: {
        long major = 0, minor = 0;
        mDriver->GetFirmwareVersion(major, minor, nullptr, 0);
        // Major and minor are packed into one number for the comparison: version 1.7 gives 0x107
        // and loads the firmware, 1.8 gives 0x108 and does not.
        if (major * 256 + minor <= 0x107)
            usb->LoadTethrixFirmware();
        // Remembered for ReadOneSpiSampleFromSensor, which has to send a sample configuration
        // before each read on major version 1.
        mLinkFirmwareMajor1 = major == 1;
        break;
    }
    case 8: mDriver->DoTBSPrep(); break;
    default: break;
    }
    return true;
}

UsbDriver *QuadrelInterface::GetUsbDriver() const {
    return mDriver ? mDriver->GetUsbDriver() : nullptr;
}

QString QuadrelInterface::GetSerialPortName() const {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    UsbDriver *usb = GetUsbDriver();
    if (!usb)
        return hardware ? hardware->GetDisconnectedString() : QString();
    if (usb->GetConnectionType() == 1)
        return hardware ? hardware->GetConnectedViaUSBString() : QString();
    return usb->GetPortName();
}

// The interface must stay while a sensor refuses removal, and also while the hardware layer is in
// the middle of connecting some interface.
bool QuadrelInterface::KeepDisconnectedInterface() const {
    for (OrvekInterfaceChannel *channel : GetChannelList()) {
        if (OrvekSensor *sensor = channel->GetOrvekSensor(); sensor && !sensor->CanRemoveSensor())
            return true;
    }
    OrvekHardware *hardware = OrvekHardware::Instance();
    return hardware && hardware->GetConnectingInterface() != nullptr;
}

// --- Sensor access -------------------------------------------------------------------------------

bool QuadrelInterface::ReadSensorDatasheet(int port, QDomElement &sheet) {
    if (!mDriver)
        return false;
    // The driver passes the raw bytes to the callback, which parses them into the sheet and
    // reports whether that worked.
    return mDriver->GetSensorDataSheet(quint16(port), [&sheet](const QByteArray &bytes) {
        return DatasheetManager::instance()->ImportRawDS(QString(), bytes, sheet);
    });
}

bool QuadrelInterface::ReadSensorFactoryCalData(int port, int count, QVector<double> &values) {
    if (!mDriver || count <= 0 || count > 4096)
        return false;
    // Each count stands for 16 bytes, which is four values in the general format below: a count of
    // 2 reads 32 bytes and appends 8 values. New values go after those already in the vector.
    QByteArray bytes(16 * count, '\0');
    int actual = 0;
    if (!mDriver->ReadBuffer(quint16(port), FactoryCalBuffer, bytes.data(), bytes.size(), &actual))
        return false;
    const OrvekSensor *sensor = GetChannelList().value(port) ? GetChannelList().at(port)->GetOrvekSensor() : nullptr;
    // For these two IDs the buffer starts with one little-endian double, and just that value is
    // returned. Going through a 64-bit integer puts the bytes in host order before they are copied
    // into the double.
    if (sensor && (sensor->GetID() == 266 || sensor->GetID() == 2055)) {
        double value = 0.0;
        const quint64 raw = qFromLittleEndian<quint64>(bytes.constData());
        memcpy(&value, &raw, sizeof value);
        values.append(value);
        return true;
    }
    // The values are signed 16.16 fixed point: a raw 98304 becomes 98304 / 65536 = 1.5.
    for (int i = 0; i + 4 <= bytes.size(); i += 4)
        values.append(qFromLittleEndian<qint32>(bytes.constData() + i) / 65536.0);
    return true;
}

// A short read counts as failure, so on true the caller's buffer has been filled to the requested
// length.
bool QuadrelInterface::ReadRawUserCalDataFromSensor(int port, int length, void *data) {
    int actual = 0;
    return mDriver && mDriver->ReadBuffer(quint16(port), UserCalBuffer, data, length, &actual) && actual == length;
}

bool QuadrelInterface::WriteRawUserCalDataToSensor(int port, int length, const void *data) {
    return mDriver && mDriver->WriteBuffer(quint16(port), UserCalBuffer, data, length);
}

bool QuadrelInterface::TareSensor(int port) {
    return mDriver && mDriver->SendCommand(quint16(port), TareCommand);
}

// The length travels as 16 bits. The range check keeps the cast from silently shortening a longer
// request; WriteSpiDataToSensor does the same.
bool QuadrelInterface::ReadSpiDataFromSensor(int port, int length, void *data) {
    return mDriver && length >= 0 && length <= 0xFFFF
           && mDriver->SendRdCommand(quint16(port), quint8(SensorCommandRequest), data, quint16(length));
}

bool QuadrelInterface::WriteSpiDataToSensor(int port, int length, const void *data) {
    return mDriver && length >= 0 && length <= 0xFFFF
           && mDriver->SendWrCommand(quint16(port), quint8(SensorCommandRequest), data, quint16(length));
}

bool QuadrelInterface::ReadOneSpiSampleFromSensor(int port, int length, void *data) {
    if (!mDriver)
        return false;
    if (mLinkFirmwareMajor1)
        mDriver->SetSampleConfig(quint16(port), 100, length, false, false, true, 0);
    int actual = 0;
    return mDriver->GetOneSample(quint16(port), data, length, &actual);
}

// For an analog adapter the command number 9 is the high byte and the gain the low byte, so gain 3
// sends 2307. Sensor 243 takes the gain together with the input it applies to. Other sensors have
// nothing to send, which counts as success.
bool QuadrelInterface::SetGain(OrvekSensor *sensor, int gain, int which) {
    const int port = ChannelOf(sensor);
    if (port < 0 || !mDriver)
        return false;
    if (sensor->IsAnalogAdapter())
        return mDriver->SendCommand(quint16(port), quint16(9 * 256 + (gain & 0xFF)));
    if (sensor->GetID() == 243)
        return mDriver->SendWrCommand(quint16(port), 9, quint8(gain), quint8(which), nullptr, 0);
    return true;
}

bool QuadrelInterface::SetDigitalAdapterMode(OrvekSensor *adapter, int mode, int size) {
    const int port = ChannelOf(adapter);
    if (port < 0 || !mDriver)
        return false;
    // Command byte first, then the mode with its low byte leading. The size says how many mode
    // bytes follow the command: size 1 sends two bytes and drops the high half of the mode.
    const quint8 payload[3] = {9, quint8(mode & 0xFF), quint8((mode >> 8) & 0xFF)};
    return mDriver->SendWrCommand(quint16(port), payload, quint16(std::clamp(size + 1, 0, 3)));
}

// Returns -1 when the bits can't be read, which differs from 0, no valid input. IDs 1128 and 1129
// both yield a two-bit value from bits 4 and 5, the former from the fifth byte of a sample, the
// latter from the validity mask: a byte of 0x30 gives 3.
int QuadrelInterface::GetValidityBits(OrvekSensor *sensor) {
    const int port = ChannelOf(sensor);
    if (!sensor || !mDriver || port < 0)
        return -1;
    if (sensor->GetID() == 1128) {
        quint8 sample[7] = {};
        int actual = 0;
        return mDriver->GetOneSample(quint16(port), sample, 7, &actual) && actual == 7 ? (sample[4] >> 4) & 3 : -1;
    }
    quint64 mask = 0;
    if (sensor->GetValidityBitsSize() == 0
        || !mDriver->GetValidMeasurements(quint16(port), unsigned(sensor->GetValidityBitsSize()), &mask))
        return -1;
    if (sensor->GetID() == 1129)
        return int((mask >> 4) & 3);
    return int(mask);
}

// The value isn't taken from the bytes directly: the sensor decodes the sample as a single
// reading, and the result is then picked up from the measurement's macro. A failure returns 0.0,
// the same as a true reading of zero.
double QuadrelInterface::ReadOneValue(OrvekMeasurement *measurement) {
    OrvekSensor *sensor = measurement ? dynamic_cast<OrvekSensor *>(measurement->GetSensor()) : nullptr;
    const int port = ChannelOf(sensor);
    if (!mDriver || port < 0)
        return 0.0;
    const int size = sensor->GetRawSampleSize();
    if (size < 1 || size > 255)
        return 0.0;
    mDriver->SetSampleConfig(quint16(port), 100, size, false, false, true, 0);
    int actual = 0;
    if (!mDriver->GetOneSample(quint16(port), sOneValueBuffer, size, &actual) || actual < size)
        return 0.0;
    sensor->ProcessData(sOneValueBuffer, actual, true);
    return measurement->GetMacro() ? measurement->GetMacro()->GetPoint().y : 0.0;
}

// Hands out the values of the last PollBatteryLevel without contacting the device; either flag
// pointer may be null.
int QuadrelInterface::GetBatteryPercent(bool *flag1, bool *flag2) {
    if (flag1)
        *flag1 = mBatteryFlag1;
    if (flag2)
        *flag2 = mBatteryFlag2;
    return mBatteryLevel;
}

void QuadrelInterface::PollBatteryLevel(ZTimer &, ZTimerElapsedEventArgs &) {
    // Cleared first, so that the level doesn't keep an old reading once the driver has gone. The
    // two flags do keep their last values in that case.
    mBatteryLevel = -1;
    if (mDriver)
        mDriver->ReadBatteryLevel(mBatteryLevel, mBatteryFlag1, mBatteryFlag2);
}

// Offers the sensors a user may choose for a channel. An analog adapter in the channel brings its
// own list; certain channels of some types offer only fixed built-in sensors; the rest get the
// general list. The result is true even for a channel number out of range, which simply adds
// nothing.
bool QuadrelInterface::GetPossibleSensors(int channelID, NameValuePairVector &sensors) {
    const OrvekInterfaceChannels &channels = GetChannelList();
    if (channelID < 0 || channelID >= channels.size())
        return true;
    const OrvekSensor *sensor = channels.at(channelID)->GetOrvekSensor();
    if (sensor && sensor->IsAnalogAdapter()) {
        DatasheetManager::instance()->GetSensorSummary(6, sensors);
        return true;
    }
    QVector<int> builtIn;
    switch (GetInterfaceType()) {
    case 7:
    case 16:
    case 25:
    case 26:
        if (channelID == 2)
            builtIn = {2008};
        else if (channelID == 3)
            builtIn = {2009};
        break;
    case 8:
        if (channelID == 2)
            builtIn = {2010};
        else if (channelID == 3)
            builtIn = {2011};
        break;
    case 6:
        if (channelID == 4 || channelID == 5)
            builtIn = {136};
        else if (channelID == 6)
            builtIn = {2002};
        else if (channelID == 7)
            builtIn = {2003, 2001};
        break;
    default: break;
    }
    if (builtIn.isEmpty()) {
        DatasheetManager::instance()->GetSensorSummary(1, sensors);
        return true;
    }
    for (int id : std::as_const(builtIn)) {
        const QString name = ZHWResourceInfo::Instance()->GetLocalizedSensorName(id);
        if (!name.isEmpty())
            sensors.AddItem(name, id);
    }
    return true;
}

// Turns a requested period into one the device can run, or 0 when the sensor isn't on this
// interface. Fast sampling rounds up to a table entry; otherwise the period is cut down to a whole
// step and held at a minimum.
double QuadrelInterface::ValidateSamplePeriod(OrvekSensor *sensor, double period, bool fast) {
    if (ChannelOf(sensor) < 0)
        return 0.0;
    if (fast && sensor->SupportsTrigger()) {
        static const int table[] = {10,     20,     25,     40,     50,      100,    200,    250,    400,
                                    500,    1000,   2000,   2500,   4000,    5000,   10000,  20000,  25000,
                                    40000,  50000,  100000, 200000, 250000, 400000, 500000, 1000000};
        const double q = std::max(sensor->GetFastestSamplePeriod(false, true), period);
        // The table counts in units of 100 ns. A period of 30 µs becomes 300, the first entry not
        // below it is 400, and the result is 40 µs. Adding 0.001 keeps a product just under a
        // whole number from being cut to the one below; beyond the last entry the result is 0.1 s.
        const qint64 t = qint64(q * 1e7 + 0.001);
        for (int entry : table) {
            if (entry >= t)
                return entry / 1e7;
        }
        return 0.1;
    }
    if (GetInterfaceType() == ZData::InterfaceType::VYX) {
        // Steps of 50 µs: 0.00012 s is 2.4 steps, cut to 2, giving 0.0001 s. Sensor 2001 may go
        // down to 20 µs when the cut yields less than that.
        const double cut = std::floor(period * 20000 + 0.001) / 20000;
        return std::max(cut, sensor->GetID() == 2001 ? 20e-6 : 50e-6);
    }
    // Whole milliseconds, at least one: 0.0025 s becomes 0.002 s.
    return std::max(std::floor(period * 1000 + 0.001) / 1000, 0.001);
}

// --- Polling -------------------------------------------------------------------------------------

void QuadrelInterface::PollForConnections() {
    if (!GetUsbDriver() || !mDriver)
        return;
    const OrvekInterfaceChannels channels = GetChannelList();
    // Channel 7 of the VYX can hold a sensor the device doesn't know of yet. While the channel's
    // sensor and its plugged flag disagree, the device is told at each poll; the sensor ID goes in
    // the place of the sample size, with period 0, and ID 0 means none.
    if (GetInterfaceType() == ZData::InterfaceType::VYX && channels.size() >= 8) {
        OrvekInterfaceChannel *channel = channels.at(7);
        const OrvekSensor *sensor = channel->GetOrvekSensor();
        if (sensor && !channel->IsSensorPluggedIn())
            mDriver->SetSampleConfig(7, 0, sensor->GetID(), false, false, true, 0);
        else if (!sensor && channel->IsSensorPluggedIn())
            mDriver->SetSampleConfig(7, 0, 0, false, false, true, 0);
    }
    int bits = 0;
    if (mPollsConnectedBits) {
        mDriver->GetConnectedSensors(bits);
    } else {
        // One bit per port collects the answers, which is why no more than 32 channels are looked
        // at.
        for (int i = 0; i < channels.size() && i < 32; ++i) {
            if (mDriver->SensorDetected(quint16(i), nullptr))
                bits |= 1 << i;
        }
    }
    for (int i = 0; i < channels.size() && i < 32; ++i) {
        OrvekInterfaceChannel *channel = channels.at(i);
        if (!channel->HasPlugDetect())
            continue;
        const bool plugged = (bits >> i) & 1;
        // Only a change against the stored flag is acted on, so a sensor that stays plugged in is
        // reported once. The flag is updated before the handler runs, so the handler already sees
        // the new state.
        if (plugged && !channel->IsSensorPluggedIn()) {
            channel->SetSensorPluggedIn(true);
            bool queried = false;
            OnAutoDetectSensorAdded(i, mDriver->GetSensorID(quint16(i)), queried, false);
        } else if (!plugged && channel->IsSensorPluggedIn()) {
            channel->SetSensorPluggedIn(false);
            OnAutoDetectSensorRemoved(i);
        }
    }
    // The list is fetched again because the handlers above may have changed what the channels
    // hold. Sensors that were just detected get their own poll in the same pass.
    for (OrvekInterfaceChannel *channel : GetChannelList()) {
        if (OrvekSensor *sensor = channel->GetOrvekSensor(); sensor && channel->IsSensorPluggedIn())
            sensor->PollForConnections();
    }
}

// Disarms whatever trigger the device still holds, then arms the new one if the trigger's source
// belongs to this sensor. Otherwise the neutral block is sent again and the sensor streams
// normally. False means a failed command or a source without a root measurement.
bool QuadrelInterface::ArmTrigger(int port, OrvekSensor *sensor, double period) {
    OrvekTriggerState *trigger = HardwareTrigger::State();
    if (trigger)
        trigger->SetUsingHardwareTrigger(false);
    const QByteArray neutral = HardwareTrigger::Block(0, 0, 0, 0);
    mDriver->SendWrCommand(quint16(port), TriggerBlockCommand, neutral.constData(), quint16(neutral.size()));
    QByteArray block = neutral;
    OrvekMeasurement *source = trigger ? trigger->GetSource() : nullptr;
    int kind = trigger ? int(trigger->GetMode()) : 0;
    if (kind != 0 && source) {
        double scale = 1.0, offset = 0.0;
        OrvekMeasurement *root = source->GetMacro() ? source->GetMacro()->GetRootMeasurement(&scale, &offset) : nullptr;
        if (!root)
            return false;
        // The level is given in the source measurement's terms, but the device compares the root
        // measurement: with scale -2 and offset 100, level 10 becomes 80. A negative scale turns
        // rising into falling, so modes 2 and 3 change places.
        const double threshold = scale * trigger->GetLevel() + offset;
        if (scale < 0 && (kind == 2 || kind == 3))
            kind = kind == 2 ? 3 : 2;
        const int index = sensor->GetRawMeasurementIndex(root);
        if (index >= 0) {
            int pre = int(trigger->GetPreTriggerSize() / period);
            int post = int(trigger->GetPostTriggerSize() / period);
            // The burst has at most 512 samples and those before the trigger take precedence: 400
            // before and 300 after becomes 400 and 112, while 600 before leaves 512 and none
            // after.
            if (pre > 512) {
                pre = 512;
                post = 0;
            } else if (pre + post > 512) {
                post = 512 - pre;
            }
            // The low four bits carry the measurement index, 0x10 is set in each armed block, and
            // the mode adds its own bit: index 1 in mode 2 gives 0x31.
            const int flags = (index & 0xF) | 0x10 | (kind == 2 ? 0x20 : 0) | (kind == 1 ? 0x80 : 0);
            block = HardwareTrigger::Block(int(threshold) & 0xFFFF, pre, post, flags);
            // Replaces the configuration made in ConfigureChannel by one byte each millisecond.
            // PollForData reads these bytes one at a time and looks for bit 0, so this must come
            // after the normal configuration.
            if (!mDriver->SetSampleConfig(quint16(port), 1, 1, false, true, true, 0))
                return false;
            trigger->SetUsingHardwareTrigger(true);
        }
    }
    return mDriver->SendWrCommand(quint16(port), TriggerBlockCommand, block.constData(), quint16(block.size()));
}

// Prepares one channel for a run; the caller has checked that it holds a plugged sensor and that
// the driver exists. The order matters: the sensor is zeroed before the stream is configured, and
// the trigger is armed after it because arming changes that configuration.
bool QuadrelInterface::ConfigureChannel(int port, OrvekInterfaceChannel *channel) {
    OrvekSensor *sensor = channel->GetOrvekSensor();
    mSampling = true;
    sensor->StartSampling();
    const int size = sensor->GetRawSampleSize();
    double period = sensor->GetSamplePeriod(true);
    // An 1129 adapter takes its period from the sensor on its first input when that is one of the
    // listed IDs. That sensor sits on the digital interface, so its zeroing is done here as well.
    if (sensor->GetID() == 1129) {
        if (QuadrelDigitalInterface *adapters = DigitalInterface()) {
            OrvekInterfaceChannel *input = adapters->GetInputChannel(sensor, 0);
            OrvekSensor *timed = input ? input->GetOrvekSensor() : nullptr;
            static const int timedIDs[] = {1130, 1131, 2047, 2048, 21130, 21131, 23012, 23013};
            if (timed && std::find(std::begin(timedIDs), std::end(timedIDs), timed->GetID()) != std::end(timedIDs)) {
                period = timed->GetSamplePeriod(true);
                if (timed->GetZeroOnStart())
                    timed->ZeroSensor();
            }
        }
    }
    if (sensor->GetZeroOnStart()) {
        // A rate of 5 applies only while zeroing; the rate for the run is sent further down.
        if (channel->GetChannelType() == Quorv::ChannelType::Quadrel && sensor->SupportsSampleRateCommand()) {
            quint8 rate[4];
            qToLittleEndian<quint32>(5, rate);
            if (!mDriver->SendWrCommand(quint16(port), SampleRateCommand, rate, 4))
                return false;
        }
        sensor->ZeroSensor();
    }
    sensor->SetDecimationFactor(0);
    bool ok = false;
    // From one minute up, the device samples every 10 s and the sensor thins the stream: 120 s
    // gives a factor of 12. The sixth argument selects the unit of the period, milliseconds when
    // true and microseconds when false, so 0.0005 s is sent as 500.
    if (period >= 60.0) {
        ok = mDriver->SetSampleConfig(quint16(port), 10000, size, false, sensor->GetSendResetCommand(), true, 0);
        sensor->SetDecimationFactor(int(period / 10 + 0.5));
    } else if (period >= 0.001) {
        ok = mDriver->SetSampleConfig(quint16(port), long(period * 1000), size, false, sensor->GetSendResetCommand(),
                                      true, 0);
    } else {
        ok = mDriver->SetSampleConfig(quint16(port), long(period * 1000000), size, false,
                                      sensor->GetSendResetCommand(), false, 0);
    }
    if (!ok)
        return false;
    int actual = 0;
    // The reading itself is discarded: for a sensor that zeroes on read, the act of reading is
    // what sets the zero.
    if (sensor->GetZeroOnRead() && sensor->GetZeroOnStart()
        && !mDriver->GetOneSample(quint16(port), sOneValueBuffer, std::min(size, 64), &actual))
        return false;
    const int id = sensor->GetID();
    if ((id == 2008 || id == 2009 || id == 2010 || id == 2011)
        && !mDriver->GetOneSample(quint16(port), sOneValueBuffer, 2, &actual))
        return false;
    if (sensor->SupportsSampleRateCommand()) {
        quint8 rate[4];
        // The command takes samples per second as a whole number: a period of 0.01 s sends 100. A
        // period of 0 sends 0 and avoids the division.
        qToLittleEndian<quint32>(quint32(period > 0 ? int(1 / period) : 0), rate);
        if (!mDriver->SendWrCommand(quint16(port), SampleRateCommand, rate, 4))
            return false;
    }
    if (sensor->SupportsTrigger() && !ArmTrigger(port, sensor, period))
        return false;
    if (sensor->SupportsGain()) {
        // A gain index outside the list sends nothing and isn't an error. The second gain is for
        // sensors with two gain inputs.
        const QList<int> gains = sensor->GetGainList();
        const int index = sensor->GetGainIndex();
        if (index >= 0 && index < gains.size() && !SetGain(sensor, gains.at(index), 0))
            return false;
        const int second = sensor->GetSecondGainIndex();
        if (sensor->GetGainInputCount() >= 2 && second >= 0 && second < gains.size()
            && !SetGain(sensor, gains.at(second), 1))
            return false;
    }
    return true;
}

// Clears mSampling first, and ConfigureChannel sets it again for the first usable channel. With
// nothing plugged in the result is still true, and StartSampling and PollForData then have nothing
// to do. The first channel that fails ends the preparation.
bool QuadrelInterface::PreStartSampling() {
    if (!mDriver)
        return false;
    mSampling = false;
    const OrvekInterfaceChannels channels = GetChannelList();
    for (int port = 0; port < channels.size(); ++port) {
        OrvekInterfaceChannel *channel = channels.at(port);
        if (!channel->GetOrvekSensor() || !channel->IsSensorPluggedIn())
            continue;
        if (!ConfigureChannel(port, channel))
            return false;
    }
    return true;
}

bool QuadrelInterface::StartSampling(int offset) {
    if (!mDriver)
        return false;
    // One word per queue; channels beyond the sixteen the device starts stay out.
    const OrvekInterfaceChannels channels = GetChannelList();
    // 0xFFFF marks a channel that isn't started. The array has at least sixteen words even when
    // the interface has fewer channels, as the driver is handed a bare pointer without a length.
    std::vector<quint16> words(std::max<size_t>(MaxStartWords, size_t(channels.size())), 0xFFFF);
    bool any = false;
    for (int i = 0; i < channels.size() && i < MaxStartWords; ++i) {
        const OrvekSensor *sensor = channels.at(i)->GetOrvekSensor();
        if (!sensor || !channels.at(i)->IsSensorPluggedIn() || !sensor->IsSensorTurnedOn())
            continue;
        // The start time is in milliseconds and wraps at 2048: a sensor offset of 0.5 s with an
        // offset of 1800 makes 2300, sent as 252. The value 0xFFFE is passed through as it is,
        // without the sensor's offset.
        words[size_t(i)] = offset == 0xFFFE ? 0xFFFE
                                            : quint16((int(sensor->GetFirstSampleTimeOffset() * 1000) + offset) & 0x7FF);
        any = true;
    }
    mSamplingErrorReported = false;
    if (any && mSampling)
        return mDriver->StartSampling(words.data());
    return true;
}

// Raises the error event once per run, since a broken stream would otherwise raise it on each poll
// and for each channel. StartSampling clears the flag.
void QuadrelInterface::ReportStreamError() {
    if (mSamplingErrorReported)
        return;
    const long code = mDriver->GetLastSampleError();
    Quorv::ErrorEventArgs args(code == 2 || code == 3 ? Quorv::ErrorCode::Enum(3) : Quorv::ErrorCode::Enum(2));
    mSamplingErrorReported = true;
    RaiseHardwareEvent(&Quorv::IQuorv::HardwareError, args);
}

// Collects the burst after a trigger has fired: stop the channels, read where the recording ended,
// move the read position back by the length of the burst and read it. False means that a command
// failed and no samples were passed on.
bool QuadrelInterface::FetchTriggerBuffer(int port, OrvekSensor *sensor) {
    OrvekTriggerState *trigger = HardwareTrigger::State();
    if (trigger)
        trigger->SetTriggered(true);
    for (int j = 0; j < GetChannelList().size(); ++j)
        mDriver->StopSampling(quint16(j), 0);
    quint8 record[12] = {};
    int actual = 0;
    if (!mDriver->SendRdCommand(quint16(port), TriggerRecordCommand, record, sizeof record, &actual))
        return false;
    // The position counts samples up to the end of the burst. With a period of 0.001 s, 0.25 s
    // before and 0.5 s after the trigger, position 2000 puts the trigger at 1.5 s and the first
    // sample at index 1250.
    const int position = qFromLittleEndian<qint32>(record + 6);
    const double period = sensor->GetSamplePeriod(true);
    const double pre = trigger ? trigger->GetPreTriggerSize() : 0.0;
    const double post = trigger ? trigger->GetPostTriggerSize() : 0.0;
    if (trigger && period > 0)
        trigger->SetTriggerTime(period * (position - int(post / period)));
    if (period > 0)
        sensor->SetTriggerStartIndex(position - int((pre + post) / period));
    // The same limit of 512 samples as in ArmTrigger; the byte count is also held to the size of
    // the buffer.
    const int count = period > 0 ? std::min(int(pre / period) + int(post / period), 512) : 0;
    const int bytes = std::clamp(count * sensor->GetRawSampleSize(), 0, SampleBufferSize);
    quint8 positionBlock[4];
    // A step back is sent as a negative 16-bit number, followed by the length: for 600 bytes the
    // words are 0xFDA8 and 600.
    qToLittleEndian<quint16>(quint16(-bytes), positionBlock);
    qToLittleEndian<quint16>(quint16(bytes), positionBlock + 2);
    if (!mDriver->SendWrCommand(quint16(port), BufferPositionCommand, positionBlock, 4)
        || !mDriver->SendRdCommand(quint16(port), quint8(SensorCommandRequest), sSampleBuffer, quint16(bytes), &actual))
        return false;
    // Raised before the samples are processed, so that listeners know of the trigger when its data
    // arrive.
    if (OrvekHardware *hardware = OrvekHardware::Instance())
        hardware->TriggerFired.Raise(0);
    sensor->ProcessData(sSampleBuffer, actual, false);
    // The buffer held the whole burst, before and after the trigger.
    sensor->SetBurstComplete(true);
    return true;
}

void QuadrelInterface::PollForData() {
    const int type = GetInterfaceType();
    if (mDriver && (type == 25 || type == 26)) {
        const qint64 now = ZSystemUtility::GetTickCountMilliseconds();
        // Types 25 and 26 are queried after 3001 ms without such a query, and the answer is
        // ignored. This stands before the mSampling test, so it also happens while no run is going
        // on.
        if (now - sLastKeepAlive.load() >= 3001) {
            sLastKeepAlive.store(now);
            int bits = 0;
            mDriver->GetConnectedSensors(bits);
        }
    }
    if (!mDriver || !mSampling)
        return;
    OrvekTriggerState *trigger = HardwareTrigger::State();
    const OrvekInterfaceChannels channels = GetChannelList();
    for (int port = 0; port < channels.size(); ++port) {
        OrvekSensor *sensor = channels.at(port)->GetOrvekSensor();
        if (!sensor || !sensor->IsSensorTurnedOn())
            continue;
        OrvekMeasurement *source = trigger ? trigger->GetSource() : nullptr;
        // While the device watches for this sensor's trigger, its stream holds status bytes rather
        // than samples. They must not reach ProcessData, so this branch ends before the decoding
        // below.
        const bool watching = trigger && trigger->IsUsingHardwareTrigger() && source
                              && source->GetSensor() == static_cast<Quorv::ISensor *>(sensor);
        const int unit = watching ? 1 : std::max(sensor->GetRawSampleSize(), 1);
        long taken = 0;
        if (!mDriver->GetSampleData(port, sSampleBuffer, SampleBufferSize, unit, &taken)) {
            ReportStreamError();
            continue;
        }
        if (taken <= 0)
            continue;
        if (watching) {
            const bool fired = std::any_of(sSampleBuffer, sSampleBuffer + taken, [](quint8 b) { return b & 1; });
            // If the burst can't be fetched, the poll ends here, because the other channels may
            // have been stopped already.
            if (fired && !FetchTriggerBuffer(port, sensor))
                return;
            continue;
        }
        // An adapter's bytes describe the sensors on its inputs, so the digital interface decodes
        // them instead of the adapter.
        if (sensor->IsDigitalAdapter()) {
            if (QuadrelDigitalInterface *adapters = DigitalInterface())
                adapters->ProcessData(sensor, sSampleBuffer, int(taken), false);
        } else {
            sensor->ProcessData(sSampleBuffer, int(taken), false);
        }
    }
}

// Stops the device's channels before the base class does its part. Type 8 is sent no stop for a
// channel without a sensor, whereas other types get one for each channel.
bool QuadrelInterface::StopSampling() {
    if (!mDriver)
        return false;
    const OrvekInterfaceChannels channels = GetChannelList();
    for (int port = 0; port < channels.size(); ++port) {
        OrvekSensor *sensor = channels.at(port)->GetOrvekSensor();
        if (!sensor && GetInterfaceType() == 8)
            continue;
        mDriver->StopSampling(quint16(port), 0);
        // One raw sample is read from the first four VYX ports after the stop and thrown away; a
        // failure here doesn't affect the result.
        if (GetInterfaceType() == ZData::InterfaceType::VYX && port < 4 && sensor && sensor->IsSensorConnected()) {
            int actual = 0;
            mDriver->SendRdCommand(quint16(port), quint8(SensorCommandRequest), sOneValueBuffer,
                                   quint16(std::clamp(sensor->GetRawSampleSize(), 0, 64)), &actual);
        }
    }
    OrvekInterface::StopSampling();
    return true;
}
