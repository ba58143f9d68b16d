/*
 * Drives a KT410 through whichever driver wrapper is set, turning the sensors on its channels into
 * a setup block and the returned bytes into sensor values and digital events. PreStartSampling
 * starts the sensors and calls SendSampleState, which fills mEntries, mAnalogCount and mPortModes
 * along with the block. The decoders read those same fields, so they must describe the block the
 * device is sampling with. StartSampling then resets the stream state, and PollForData appends new
 * bytes to mBuffer for DecodeBuffer to cut into records. ReadOneValue goes around the stream with
 * a block of its own, and the output methods talk to the driver directly.
 */
#include "hardware/interfaces/KT410Interface.h"

#include "hardware/interfaces/HardwareTrigger.h"
#include "devicecomm/legacy/KT410Driver.h"
#include "hardware/core/HardwareEvents.h"
#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/core/OrvekTriggerState.h"
#include "hardware/core/QuorvEventArgs.h"
#include "hardware/interfaces/DigitalEventRecord.h"
#include "hardware/interfaces/OrvekDigitalInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekOutput.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/NameValuePairVector.h"

#include "base/events/ZTwoArgDelegate.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

using SensorDelegate = ZTwoArgDelegate<KT410Interface, KT410Interface, Quorv::IQuorv &, Quorv::SensorEventArgs &>;

// Digital port d is channel 5 + d, so ports 0 to 3 are channels 5 to 8.
constexpr int sFirstDigitalChannel = 5;
constexpr int sPairPort = 3;           // takes only the output's voltage and current pair
constexpr int sPairSensor = 20302;
constexpr int sOutputMonitor = 20129; // doubles the output's range
constexpr int sSignalOutputType = 9;
constexpr unsigned char sOverflowMarker = 0x62;
constexpr unsigned char sSetupCdb[6] = {0x0A, 0x80, 0x00, 0x00, 0x20, 0x00};
constexpr unsigned char sReadCdb[6] = {0x08, 0x20, 0x00, 0x00, 0x20, 0x00};
constexpr unsigned char sStartCdb[6] = {0x02, 0, 0, 0, 0, 0};
constexpr unsigned char sStopCdb[6] = {0x05, 0, 0, 0, 0, 0};

bool IsOneOf(int id, std::initializer_list<int> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}
bool IsTimingSensor(int id) {
    return IsOneOf(id, {1130, 2048, 21130, 23012});
}
bool IsRotarySensor(int id) {
    return IsOneOf(id, {1131, 2047, 21131, 23013});
}
bool InGroup(const OrvekSensor *sensor, int group) {
    return DatasheetManager::instance()->IsSensorInGroup(sensor->GetID(), group);
}

// Must agree with GainBits: the device amplifies by the gain the bits select, and the decoders
// divide by this factor. An index other than 1 or 2 means no amplification in both functions.
double ScaleOfGain(int gain) {
    return gain == 1 ? 10.0 : gain == 2 ? 100.0 : 1.0;
}
int GainBits(int gain) {
    return gain == 1 || gain == 2 ? gain : 0;
}

// The cast to 16 bits restores the sign: bytes FF FE form 0xFFFE, which becomes -2 and not 65534.
int BigEndian16(const unsigned char *bytes) {
    return static_cast<qint16>(bytes[0] << 8 | bytes[1]);
}

// Hands over the raw bytes of the value, so size must match the type behind the pointer: 8 for a
// double, 16 for a pair of them, 4 for a qint32, 2 for a qint16. A null sensor drops the value.
void Pass(OrvekSensor *sensor, const void *value, int size, bool oneShot) {
    if (sensor)
        sensor->ProcessData(static_cast<const unsigned char *>(value), size, oneShot);
}

void RaiseOverflow() {
    Quorv::ErrorEventArgs args(Quorv::ErrorCode::DataOverflowError);
    RaiseHardwareEvent(&Quorv::IQuorv::HardwareError, args);
}

} // namespace

// Subscribes to the sensor events so that the output's voltage limit can follow the output
// monitor. The destructor must undo both subscriptions, as the delegates hold this object's
// pointer.
KT410Interface::KT410Interface() {
    SetInterfaceType(ZData::InterfaceType::KT410);
    SetNameTag(QStringLiteral("KT410"));
    BuildFromDatasheet(ZData::InterfaceType::KT410);
    if (Quorv::IQuorv *hardware = Quorv::Hardware()) {
        hardware->SensorAdded.AddDelegate(SensorDelegate(this, &KT410Interface::OnSensorAdded));
        hardware->SensorRemoved.AddDelegate(SensorDelegate(this, &KT410Interface::OnSensorRemoved));
    }
}

KT410Interface::~KT410Interface() {
    if (Quorv::IQuorv *hardware = Quorv::Hardware()) {
        // Removal works with a newly built delegate, so object and method must be the same as in
        // the constructor.
        hardware->SensorAdded.RemoveDelegate(SensorDelegate(this, &KT410Interface::OnSensorAdded));
        hardware->SensorRemoved.RemoveDelegate(SensorDelegate(this, &KT410Interface::OnSensorRemoved));
    }
}

void KT410Interface::RegisterInterfaceClasses() {
    InterfaceClassRow row;
    // First and last type are equal, so the row covers this one interface type.
    row.mFirstType = row.mLastType = ZData::InterfaceType::KT410;
    row.mCompatibility = InterfaceCompatibility::KT410;
    row.mKT410OrUX930Family = true;
    row.mCreate = [](ZData::InterfaceType::Enum, ZData::InterfaceSubType::Enum) -> OrvekInterface * {
        return new KT410Interface();
    };
    InterfaceClassTable::Instance().AddRow(row);
}

// --- Drivers and connection -----------------------------------------------------------------------

bool KT410Interface::SetUsbDriver(UsbDriver *driver) {
    // Both setters replace the same mDriver, so setting one kind of connection drops the other. A
    // null argument just leaves the interface without a driver.
    mDriver.reset();
    if (driver)
        mDriver = std::make_unique<KT410USBDriver>(driver);
    return true;
}

bool KT410Interface::SetSerialDriver(ISerialPort *port) {
    mDriver.reset();
    if (port)
        mDriver = std::make_unique<KT410SerialDriver>(port);
    return true;
}

UsbDriver *KT410Interface::GetUsbDriver() const {
    // The cast gives null both when no driver is set and when the serial one is, so callers can
    // use the result to tell which connection is active.
    auto *usb = dynamic_cast<KT410USBDriver *>(mDriver.get());
    return usb ? usb->GetUsbDriver() : nullptr;
}

ISerialPort *KT410Interface::GetSerialDriver() const {
    auto *serial = dynamic_cast<KT410SerialDriver *>(mDriver.get());
    return serial ? serial->GetSerialPort() : nullptr;
}

bool KT410Interface::ConnectToHardware(const QString &) {
    return mDriver && mDriver->Connect();
}

// Accepts any index: one that is out of range, an empty channel slot and a channel without a
// sensor all give null. The loops over fixed channel numbers rely on this.
OrvekSensor *KT410Interface::SensorOn(int channel) const {
    const OrvekInterfaceChannels &channels = GetChannelList();
    return channel >= 0 && channel < channels.size() && channels.at(channel) ? channels.at(channel)->GetOrvekSensor()
                                                                             : nullptr;
}

// Looks at channels 0 to 2 only, the same ones on which SendSampleState recognizes the output
// monitor.
bool KT410Interface::HasSensorOnAnalogPorts(int id) const {
    for (int i = 0; i < 3; ++i) {
        if (OrvekSensor *sensor = SensorOn(i); sensor && sensor->GetID() == id)
            return true;
    }
    return false;
}

// --- Sensor choice and rates ----------------------------------------------------------------------

bool KT410Interface::GetPossibleSensors(int channelID, NameValuePairVector &sensors) {
    // A channel that matches no branch, such as the output's 9, leaves the list as it was, and the
    // result is still true.
    DatasheetManager *datasheets = DatasheetManager::instance();
    if (channelID == sPairPort) {
        if (const DatasheetSummaryItem *item = datasheets->FindSummaryItem(sPairSensor))
            sensors.AddItem(item->mName, item->mSensorID);
    } else if ((channelID >= 0 && channelID <= 2) || channelID == 4) {
        datasheets->GetSensorSummary(6, sensors);
    } else if (channelID >= sFirstDigitalChannel && channelID <= sFirstDigitalChannel + 3) {
        datasheets->GetSensorSummary(8, sensors);
    }
    return true;
}

Quorv::SensorCollection KT410Interface::GetSensorsWithAssociatedSampleRates(const Quorv::ISensor *sensor) {
    Quorv::SensorCollection shared;
    auto *orvek = dynamic_cast<const OrvekSensor *>(sensor);
    if (!orvek || !GetChannelList().FindChannel(const_cast<OrvekSensor *>(orvek)))
        return shared;
    // This timer shares its rate with just one other timer of the same ID, the first found on the
    // digital ports, and never with analog sensors.
    if (orvek->GetID() == 21130) {
        for (int i = sFirstDigitalChannel; i <= sFirstDigitalChannel + 3; ++i) {
            OrvekSensor *other = SensorOn(i);
            if (other && other != orvek && other->GetID() == 21130) {
                shared.append(other);
                break;
            }
        }
        return shared;
    }
    const auto analog = [](const OrvekSensor *s) { return InGroup(s, 6) || InGroup(s, 17); };
    if (!analog(orvek))
        return shared;
    // The scan includes the digital channels too. A sensor that appears on more than one channel
    // is listed once, and the one asked about is left out.
    for (int i = 0; i <= sFirstDigitalChannel + 3; ++i) {
        OrvekSensor *other = SensorOn(i);
        if (!other || other == orvek || shared.contains(other))
            continue;
        if (other->GetID() == sPairSensor || analog(other))
            shared.append(other);
    }
    return shared;
}

double KT410Interface::ValidateSamplePeriod(OrvekSensor *sensor, double period, bool) {
    if (!sensor || !GetChannelList().FindChannel(sensor))
        return 0.0;
    int analog = 0;
    // Adds 1 for each occupied channel from 0 to 2. With two or more the shortest period rises
    // from 4 µs to 10 µs.
    for (int i = 0; i < 3; ++i)
        analog += SensorOn(i) != nullptr;
    const double minimum = analog >= 2 ? 0.00001 : 0.000004;
    if (!(period >= minimum)) // NaN too
        period = minimum;
    period = std::min(period, 3600.0);
    // Two photogate timers on ports 0 and 2 cannot alternate faster.
    OrvekSensor *first = SensorOn(sFirstDigitalChannel);
    OrvekSensor *third = SensorOn(sFirstDigitalChannel + 2);
    if (period < 0.025 && first && first->GetID() == 21130 && third && third->GetID() == 21130
        && (sensor == first || sensor == third))
        period = 0.025;
    // Cuts the period to whole microseconds. The added 0.001 keeps a product that lands a hair
    // below a whole number, such as 24999.9999999, from losing a full microsecond.
    return static_cast<qint64>(period * 1000000.0 + 0.001) / 1000000.0; // 3600 s overflows an int
}

// --- Setup ---------------------------------------------------------------------------------------

void KT410Interface::SetChecksum(unsigned char block[SetupSize]) {
    unsigned char sum = 0;
    for (int i = 0; i < SetupSize - 1; ++i)
        sum = static_cast<unsigned char>(sum + block[i]);
    block[SetupSize - 1] = static_cast<unsigned char>(~sum);
}

int KT410Interface::ChooseMode(OrvekSensor *sensor) const {
    // An empty port still reports its edges when custom timers exist, because those timers may use
    // its events. Otherwise it stays off with mode 0.
    if (!sensor) {
        OrvekHardware *hardware = OrvekHardware::Instance();
        return hardware && !hardware->GetOrvekDigitalInterface()->GetCustomTimers().empty() ? 1 : 0;
    }
    const int id = sensor->GetID();
    if (IsTimingSensor(id))
        return 3;
    // Rotary sensors are tested before the general counter check, so they get their own modes: a
    // resolution of 360 gives mode 4, 1440 gives mode 5.
    if (IsRotarySensor(id))
        return sensor->GetResolution() <= 360 ? 4 : 5;
    if (sensor->IsDigitalCounter())
        return 2;
    // A sensor that neither times nor counts is followed by its state changes, which
    // DecodeDigitalEvent turns into events.
    return 1;
}

bool KT410Interface::SendSetup(const unsigned char block[SetupSize]) {
    // Up to three tries, ending at the first success. Without a driver each try fails at once and
    // the result is false.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (mDriver && mDriver->Send410Request(sSetupCdb, true, const_cast<unsigned char *>(block), SetupSize,
                                               nullptr, 500))
            return true;
    }
    return false;
}

// Rebuilds the whole sampling layout from the channel list and sends it. The order of mEntries is
// the order of the words in a sample record, so an entry added here needs matching handling in
// DecodeSample. The sensor pointers are borrowed from the channels.
bool KT410Interface::SendSampleState() {
    mSamplePeriod = 0;
    mEntries.clear();
    mDigitalPorts.clear();
    mAnalogCount = mDigitalCount = 0;
    std::fill(std::begin(mPortModes), std::end(mPortModes), 0);

    // Analog entries, in channel order.
    bool monitor = false;
    // Finding an output monitor lowers the limit to 3 while the loop runs, so channels 3 and 4 are
    // then skipped. The monitor has already taken code 5, which the pair port would use.
    for (int i = 0; i < (monitor ? 3 : 5); ++i) {
        OrvekSensor *sensor = SensorOn(i);
        if (!sensor)
            continue;
        const double scale = ScaleOfGain(sensor->GetGainIndex());
        if (i <= 2 && sensor->GetID() == sOutputMonitor) {
            monitor = true;
            // The monitor fills two slots, code 5 first and its own channel second. DecodeSample
            // takes them as one pair, so they must stay next to each other and in this order.
            mEntries.push_back({5, 1.0, sensor});
            mEntries.push_back({i, scale, sensor});
        } else if (i == sPairPort) {
            mEntries.push_back({5, scale, sensor});
            mEntries.push_back({4, scale, sensor});
            ++i; // the pair holds channel 4's code too
        } else {
            mEntries.push_back({i, scale, sensor});
        }
        // The first sensor with a nonzero period sets the rate for the whole record. Adding 0.5
        // rounds to the nearest microsecond.
        if (mSamplePeriod == 0)
            mSamplePeriod = static_cast<int>(sensor->GetSamplePeriod(true) * 1000000.0 + 0.5);
    }
    // Taken before the digital entries are added, as this count is the border between voltages and
    // counts in DecodeSample.
    mAnalogCount = static_cast<int>(mEntries.size());

    // Digital ports.
    int timingPeriod = 0;
    for (int d = 0; d < 4; ++d) {
        OrvekSensor *sensor = SensorOn(sFirstDigitalChannel + d);
        const int mode = ChooseMode(sensor);
        mPortModes[d] = mode;
        // Timers add no entry, since they report in records of their own. Their period is kept
        // apart from mSamplePeriod and goes into bytes 14 and 15.
        if (mode == 3 && timingPeriod == 0)
            timingPeriod = static_cast<int>(sensor->GetSamplePeriod(true) * 1000000.0 + 0.5);
        if (mode == 2 || mode == 4 || mode == 5) {
            mEntries.push_back({d, 1.0, sensor});
            mDigitalPorts.push_back(d);
            ++mDigitalCount;
            if (mSamplePeriod == 0)
                mSamplePeriod = static_cast<int>(sensor->GetSamplePeriod(true) * 1000000.0 + 0.5);
        }
    }

    unsigned char block[SetupSize] = {};
    quint16 codes = 0;
    // Packs three bits per code, going backwards so that the first entry ends up in the lowest
    // bits. Codes 0, 5, 4 give 4 << 6 | 5 << 3 | 0 = 0x128, and byte 2 becomes 3.
    for (int k = mAnalogCount - 1; k >= 0; --k) {
        codes = static_cast<quint16>(codes << 3 | (mEntries[k].mCode & 7));
        ++block[2];
    }
    qToBigEndian<quint16>(codes, block);
    for (int k = 0; k < mAnalogCount; ++k) {
        const Entry &entry = mEntries[k];
        // Each of channels 0 to 2 has two gain bits: gain index 1 on channel 2 sets 1 << 4 = 0x10.
        // Codes 4 and 5 have no bits here.
        if (entry.mCode <= 2)
            block[3] |= GainBits(entry.mSensor->GetGainIndex()) << (2 * entry.mCode);
    }
    for (int d = 0; d < 4; ++d) {
        // Byte 4 holds the event ports in its low half and the counting ports in its high half;
        // byte 5 holds the timers. Mode 1 on port 0 with mode 5 on port 1 gives byte 4 = 0x21 and
        // byte 16 = 0x22.
        switch (mPortModes[d]) {
        case 1: block[4] |= 1 << d; break;
        case 2: block[4] |= 1 << (4 + d); break;
        case 3: block[5] |= 1 << d; break;
        case 4:
            block[4] |= 1 << (4 + d);
            block[16] |= 1 << d;
            break;
        case 5:
            block[4] |= 1 << (4 + d);
            block[16] |= 1 << d | 1 << (4 + d);
            break;
        default: break;
        }
    }
    // Leaves timer bits for ports 0 to 2 only, then removes a timer bit that directly follows
    // another, because a timer holds the next port too. Ports 0 and 1 (3) become port 0 alone (1),
    // while all three (7) become ports 0 and 2 (5).
    block[5] &= 7;
    if (block[5] == 3)
        block[5] = 1;
    else if (block[5] == 6)
        block[5] = 2;
    else if (block[5] == 7)
        block[5] = 5;
    // Without any sampled sensor the period falls back to 100 ms, so mSamplePeriod is never left
    // at zero.
    if (mSamplePeriod == 0)
        mSamplePeriod = 100000;

    const bool any = !mEntries.empty();
    quint32 first = 0, second = 0;
    // The two numbers multiply to the sample period. With neither events nor timers the first is
    // the period itself and the second is 1. Otherwise the first is fixed at 100 µs and the second
    // counts those steps: a period of 100000 µs gives 100 and 1000. A zero second number goes with
    // an empty entry list.
    if ((block[4] & 0x0F) == 0 && block[5] == 0) {
        first = any ? quint32(mSamplePeriod) : 0;
        second = any ? 1 : 0;
    } else {
        first = 100;
        second = any ? quint32(mSamplePeriod / 100) : 0;
    }
    qToBigEndian<quint32>(first, block + 6);
    qToBigEndian<quint32>(second, block + 10);
    // A timer period of 25 ms gives 25000 / 200 + 1 = 126; with no timer the field is 1.
    qToBigEndian<quint16>(quint16(timingPeriod / 200 + 1), block + 14);

    // A fast edge trigger on a sampled analog input is armed in the device.
    if (OrvekTriggerState *trigger = HardwareTrigger::State()) {
        // Cleared first, so that a trigger armed for an earlier run is not taken as armed when
        // this setup does not qualify.
        trigger->SetUsingHardwareTrigger(false);
        OrvekMeasurement *source = trigger->GetSource();
        OrvekSensor *sensor = source ? source->GetOrvekSensor() : nullptr;
        const int mode = trigger->GetMode();
        if (sensor && (mode == 2 || mode == 3) && sensor->GetSamplePeriod(true) <= 0.0001) {
            for (int j = 0; j < mAnalogCount; ++j) {
                if (mEntries[j].mSensor != sensor)
                    continue;
                // The level is given in the units of the source measurement. The macro supplies
                // the factor and offset that lead back to the root measurement; without a macro
                // the level is used unchanged.
                double a = 1.0, b = 0.0;
                if (source->GetMacro())
                    source->GetMacro()->GetRootMeasurement(&a, &b);
                // Counted from 1, so the zero the block starts with cannot be mistaken for the
                // first slot. A sensor with two slots triggers on its first one.
                block[17] = static_cast<unsigned char>(j + 1);
                block[18] = mode == 2 ? 1 : 0;
                // The factor is 3276.7 and not the 3276.8 used in decoding, so that a level of 10
                // becomes 32767 and still fits a signed 16-bit word.
                const int level = static_cast<int>((trigger->GetLevel() * a + b) * 3276.7);
                qToBigEndian<quint16>(quint16(level), block + 19);
                trigger->SetUsingHardwareTrigger(true);
                break;
            }
        }
    }
    // Comes after every other byte is set. The copy kept in mSetup therefore includes the
    // checksum.
    SetChecksum(block);
    mSetup = QByteArray(reinterpret_cast<const char *>(block), SetupSize);
    return SendSetup(block);
}

// Prepares the sensors before the setup goes out, and the result is that of the setup. The set of
// seen counters is cleared first, so each run drops its own start values.
bool KT410Interface::PreStartSampling() {
    if (!mDriver)
        return false;
    EnableAutoOutputs(OutputChannel, OutputChannel, true);
    mFirstValueSeen.clear();
    const OrvekInterfaceChannels &channels = GetChannelList();
    for (int i = 0; i < channels.size(); ++i) {
        OrvekSensor *sensor = SensorOn(i);
        if (!sensor)
            continue;
        if (sensor->SupportsZeroOnStart() && sensor->GetZeroOnStart())
            sensor->ZeroSensor();
        sensor->StartSampling();
        if (i >= sFirstDigitalChannel && IsTimingSensor(sensor->GetID())) {
            mFirstValueSeen.insert(sensor);
            ++i; // the timer holds the next port too
        }
    }
    return SendSampleState();
}

bool KT410Interface::StartSampling(int) {
    if (!mDriver)
        return false;
    // All four lines count as high at the start, so a line that is low in the first event record
    // yields an event. Emptying the buffer drops a partial record of an earlier run, and must
    // happen before the device is told to start.
    mDigitalStates = 0x0F;
    mBuffered = 0;
    mTotalReceived = 0;
    return mDriver->Send410Request(sStartCdb, true, nullptr, 0, nullptr, 0);
}

bool KT410Interface::StopSampling() {
    if (!mDriver)
        return false;
    // The result is kept until the end: the outputs and the base class are stopped even if the
    // device did not accept the command.
    const bool stopped = mDriver->Send410Request(sStopCdb, true, nullptr, 0, nullptr, 0);
    EnableAutoOutputs(OutputChannel, OutputChannel, false);
    OrvekInterface::StopSampling();
    return stopped;
}

// --- Stream --------------------------------------------------------------------------------------

void KT410Interface::PollForData() {
    if (!mDriver)
        return;
    long received = 0;
    // New bytes go behind the incomplete record left by the last call. The clamp keeps a negative
    // or too large count from pushing mBuffered out of range.
    mDriver->GetSampleData(mBuffer + mBuffered, BufferSize - mBuffered, &received);
    received = std::clamp<long>(received, 0, BufferSize - mBuffered);
    if (received == 0)
        return;
    mBuffered += static_cast<int>(received);
    mTotalReceived += static_cast<int>(received);
    OrvekTriggerState *trigger = HardwareTrigger::State();
    // With the trigger armed in the device, the first bytes to arrive mean it has fired. It is
    // marked before decoding, so the sensors get their data with the trigger already set at time
    // zero.
    if (trigger && trigger->GetSource() && trigger->IsUsingHardwareTrigger() && !trigger->IsTriggered()) {
        trigger->SetTriggered(true);
        trigger->SetTriggerTime(0.0);
    }
    DecodeBuffer();
}

void KT410Interface::DecodeBuffer() {
    // One head byte plus a 16-bit word per entry: three entries make a 7-byte record.
    const int sampleLength = 1 + 2 * static_cast<int>(mEntries.size());
    int at = 0;
    while (at < mBuffered) {
        const unsigned char first = mBuffer[at];
        // Tested before the record types, because the marker's upper half, 6, has no case below
        // and would be skipped as a single byte.
        if (first == sOverflowMarker) {
            mBuffered = 0; // what follows the marker is not samples
            OverflowMarker();
            return;
        }
        int length = 1;
        // The upper half of the head byte selects the record's length. Records of type F are
        // stepped over whole, and an unknown head byte is skipped alone, so decoding goes on at
        // the next byte.
        switch (first >> 4) {
        case 0x1: length = sampleLength; break;
        case 0x2: length = 5; break;
        case 0x5: length = 7; break;
        case 0xF: length = 5; break;
        default: break;
        }
        if (at + length > mBuffered)
            break; // the rest comes with the next read
        switch (first >> 4) {
        case 0x1: DecodeSample(mBuffer + at); break;
        case 0x2: DecodeDigitalEvent(mBuffer + at); break;
        case 0x5: DecodeTimer(mBuffer + at); break;
        default: break;
        }
        at += length;
    }
    // Moves the incomplete record to the front. With 7-byte samples and 10 bytes buffered, one
    // sample is decoded and 3 bytes stay. The ranges can overlap, hence memmove.
    mBuffered -= at;
    if (mBuffered > 0 && at > 0)
        memmove(mBuffer, mBuffer + at, mBuffered);
}

// Walks the words in step with mEntries. A branch that uses two words must advance both k and word
// once more, or all later values go to the wrong sensors.
void KT410Interface::DecodeSample(const unsigned char *record) {
    const unsigned char *word = record + 1;
    const int total = static_cast<int>(mEntries.size());
    for (int k = 0; k < total; ++k, word += 2) {
        const Entry &entry = mEntries[k];
        OrvekSensor *sensor = entry.mSensor;
        const int f = BigEndian16(word);
        if (k < mAnalogCount) {
            // Full scale is 10 V: a word of 16384 is 5 V, and with a gain of 10 it stands for 0.5
            // V at the input.
            const double v = f / 3276.8 / entry.mScale;
            const int id = sensor ? sensor->GetID() : 0;
            if ((id == sOutputMonitor || id == sPairSensor) && k + 1 < mAnalogCount) {
                const int m = BigEndian16(word + 2);
                // The monitor's first value is doubled because SetOutputVoltage halves what it
                // sends while a monitor is connected. For the pair sensor the second word is
                // scaled by 0.05, so 16384 gives 0.25.
                const double pair[2] = {id == sOutputMonitor ? 2 * v : v,
                                        id == sOutputMonitor ? m / 3276.8 : m * 0.05 / 3276.8};
                Pass(sensor, pair, sizeof pair, mOneShot);
                ++k;
                word += 2;
                continue;
            }
            Pass(sensor, &v, sizeof v, mOneShot);
            continue;
        }
        // A sensor that holds two neighboring digital slots gets the difference of its two counts:
        // 120 and 45 give 75. It is passed as 32 bits, since two 16-bit counts can differ by more
        // than 16 bits hold.
        if (k + 1 < total && mEntries[k + 1].mSensor == sensor) {
            const qint32 difference = f - BigEndian16(word + 2);
            Pass(sensor, &difference, sizeof difference, mOneShot);
            ++k;
            word += 2;
            continue;
        }
        // The first count of a run is only remembered as seen and not passed on; later ones go out
        // as raw 16-bit values.
        if (mFirstValueSeen.count(sensor)) {
            const qint16 raw = static_cast<qint16>(f);
            Pass(sensor, &raw, sizeof raw, mOneShot);
        } else {
            mFirstValueSeen.insert(sensor); // the counter's start value
        }
    }
}

void KT410Interface::DecodeDigitalEvent(const unsigned char *record) {
    const int states = record[0] & 0x0F;
    OrvekHardware *hardware = OrvekHardware::Instance();
    const OrvekInterfaceChannels &channels = GetChannelList();
    const quint32 time = qFromBigEndian<quint32>(record + 1);
    for (int d = 0; d < 4; ++d) {
        const int now = states >> d & 1;
        // Only ports in mode 1 report edges, and only when their bit differs from the last record.
        // Going from 0x0F to 0x0E gives one event, port 0 with state 1.
        if (now == (mDigitalStates >> d & 1) || mPortModes[d] != 1)
            continue;
        if (!hardware || sFirstDigitalChannel + d >= channels.size())
            continue;
        DigitalEventRecord event;
        // The record counts in steps of 1/10000, so 25000 becomes 2.5.
        event.mTime = time / 10000.0;
        event.mChannel = channels.at(sFirstDigitalChannel + d);
        event.mState = now ? 2 : 1;
        hardware->GetOrvekDigitalInterface()->ProcessData(event);
    }
    // Stored after the loop, so that every port is compared with the previous record, and also for
    // ports that raised no event.
    mDigitalStates = states;
}

void KT410Interface::DecodeTimer(const unsigned char *record) {
    int port = -1;
    for (int d = 0; d < 3; ++d) {
        if (record[0] >> d & 1)
            port = d; // the highest set bit wins
    }
    if (port < 0)
        return; // no port named: the record goes nowhere
    // Read as unsigned, unlike the sample words: bytes FF FF are 65535 and not -1.
    const qint32 value = record[1] << 8 | record[2];
    Pass(SensorOn(sFirstDigitalChannel + port), &value, sizeof value, mOneShot);
}

void KT410Interface::OverflowMarker() {
    OrvekTriggerState *trigger = HardwareTrigger::State();
    // A trigger source alone decides that the marker is a normal end. Sampling is not stopped here
    // in that case; the analog sensors are just told that their burst is complete.
    if (trigger && trigger->GetSource()) {
        // A triggered run ends with the marker once the device has its block.
        for (int k = 0; k < mAnalogCount; ++k) {
            if (mEntries[k].mSensor)
                mEntries[k].mSensor->SetBurstComplete(true);
        }
        return;
    }
    qDebug() << "KT410 hardware overflow error";
    RaiseOverflow();
    StopSampling();
}

// --- Single value --------------------------------------------------------------------------------

double KT410Interface::ReadOneValue(OrvekMeasurement *measurement) {
    OrvekSensor *sensor = measurement ? measurement->GetOrvekSensor() : nullptr;
    if (!sensor || !mDriver)
        return 0.0;
    Quorv::IInterfaceChannel *channelOf = GetSensorChannel(sensor);
    const int channel = GetChannelList().indexOf(static_cast<OrvekInterfaceChannel *>(channelOf));
    if (channel < 0)
        return 0.0;
    unsigned char block[SetupSize] = {};
    // The same two numbers as in bytes 6 to 13 of the sampling setup: 0x2710 = 10000 µs, taken
    // once.
    static const unsigned char tenMilliseconds[8] = {0x00, 0x00, 0x27, 0x10, 0x00, 0x00, 0x00, 0x01};
    double scale = 1.0;
    if (channel <= 2) {
        block[1] = static_cast<unsigned char>(channel);
        block[2] = 1;
        block[3] = static_cast<unsigned char>(GainBits(sensor->GetGainIndex()) << (2 * channel));
        memcpy(block + 6, tenMilliseconds, sizeof tenMilliseconds);
        scale = ScaleOfGain(sensor->GetGainIndex());
    } else if (channel == sPairPort) {
        block[0] = 0x00;
        block[1] = 0x2C;
        block[2] = 2;
        memcpy(block + 6, tenMilliseconds, sizeof tenMilliseconds);
    } else if (channel >= sFirstDigitalChannel && channel <= sFirstDigitalChannel + 3 && sensor->GetID() == 21130) {
        block[5] = static_cast<unsigned char>(1 << (channel - sFirstDigitalChannel) & 7);
        qToBigEndian<quint32>(100, block + 6);
        block[14] = 0x27;
        block[15] = 0x10;
    } else {
        return 0.0;
    }
    SetChecksum(block);
    unsigned char answer[SetupSize] = {};
    int transferred = 0;
    // The setup must succeed before the answer is read; a failure of either request ends the
    // reading with 0.0.
    if (!mDriver->Send410Request(sSetupCdb, true, block, SetupSize, nullptr, 500)
        || !mDriver->Send410Request(sReadCdb, false, answer, SetupSize, &transferred, 500))
        return 0.0;
    switch (answer[0] >> 4) {
    case 0x5: {
        const qint32 value = answer[1] << 8 | answer[2];
        Pass(sensor, &value, sizeof value, true);
        break;
    }
    case 0x1: {
        // The gain the block set amplified the input; the sensor wants volts at its terminals.
        const double pair[2] = {BigEndian16(answer + 1) / 3276.8 / scale, BigEndian16(answer + 3) / 3276.8};
        // Only the pair port passes both doubles. For other channels a size of 8 hands over just
        // the first.
        Pass(sensor, pair, channel == sPairPort ? 16 : 8, true);
        break;
    }
    default: return 0.0;
    }
    // The value is read back from the measurement after the sensor has processed the raw data, so
    // it is in the measurement's units and not in volts or ticks.
    return measurement->GetMacro() ? measurement->GetMacro()->GetPoint().y : 0.0;
}

// --- Signal output -------------------------------------------------------------------------------

Quorv::OutputCollection KT410Interface::Outputs() const {
    Quorv::OutputCollection outputs;
    for (OrvekInterfaceChannel *channel : GetChannelList()) {
        if (channel && channel->GetOrvekOutput())
            outputs.append(channel->GetOrvekOutput());
    }
    return outputs;
}

int KT410Interface::GetOutputChannel(OrvekOutput *output) const {
    const OrvekInterfaceChannels &channels = GetChannelList();
    // Searches from the highest channel down. A null output ends the loop before its first step
    // and gives -1.
    for (int i = channels.size() - 1; output && i >= 0; --i) {
        if (channels.at(i) && channels.at(i)->GetOrvekOutput() == output)
            return i;
    }
    return -1;
}

bool KT410Interface::IsSignalOutput(OrvekOutput *output) const {
    return output && GetOutputChannel(output) == OutputChannel && output->GetOutputDeviceType() == sSignalOutputType;
}

bool KT410Interface::GetOutputStatusValue(OrvekOutput *, Quorv::OutputStatus::Enum status, double &value) const {
    // These two values are constants and not readings. For any other status the caller's value
    // stays untouched and the result is false.
    if (status == Quorv::OutputStatus::RMSCurrent)
        value = 1;
    else if (status == Quorv::OutputStatus::OverCurrent)
        value = 0;
    else
        return false;
    return true;
}

bool KT410Interface::SetOutputEnabled(OrvekOutput *output) {
    if (!mDriver || !IsSignalOutput(output))
        return false;
    if (!output->IsOutputEnabled())
        return mDriver->SetOutputOff();
    // The voltage goes first, and for DC that is all. The other waveforms also need frequency and
    // shape, and a failed step ends the sequence.
    if (!SetOutputVoltage(output))
        return false;
    if (output->GetOutputWaveform() == Quorv::OutputWaveType::DC)
        return true;
    return mDriver->SetOutputFrequency(output->GetOutputFrequency()) && SetOutputWaveform(output);
}

bool KT410Interface::SetOutputWaveform(OrvekOutput *output) {
    if (!mDriver || !IsSignalOutput(output) || !output->IsOutputEnabled())
        return false;
    // The driver's wave codes start one below the waveform enum, so 1 maps to code 0. Values
    // outside 0 to 7 are refused before the cast.
    const int code = int(output->GetOutputWaveform()) - 1;
    if (code < 0 || code > 7)
        return false;
    return mDriver->SetOutputWaveform(static_cast<KT410WaveType>(code));
}

bool KT410Interface::SetOutputFrequency(OrvekOutput *output) {
    if (!mDriver || !IsSignalOutput(output) || !output->IsOutputEnabled())
        return false;
    // The waveform is sent again after each change of frequency, in the same order as when the
    // output is switched on.
    return mDriver->SetOutputFrequency(output->GetOutputFrequency()) && SetOutputWaveform(output);
}

bool KT410Interface::SetOutputVoltage(OrvekOutput *output) {
    if (!mDriver || !IsSignalOutput(output) || !output->IsOutputEnabled())
        return false;
    double volts = output->GetOutputVoltage();
    // The monitor doubles the output's range, so half is sent: 8 V asked for becomes 4 V at the
    // device.
    if (HasSensorOnAnalogPorts(sOutputMonitor))
        volts /= 2;
    if (output->GetOutputWaveform() == Quorv::OutputWaveType::DC)
        return mDriver->SetOutputDCVoltage(volts);
    return mDriver->SetOutputACAmplitude(volts);
}

// --- Sensor events -------------------------------------------------------------------------------

void KT410Interface::ChangeVoltageLimit(Quorv::SensorEventArgs &args, double limit) {
    auto *sensor = dynamic_cast<OrvekSensor *>(args.GetSensor());
    // The size check makes the access to channel 9 below valid.
    if (!sensor || sensor->GetID() != sOutputMonitor || GetChannelList().size() < 10)
        return;
    OrvekOutput *output = GetChannelList().at(OutputChannel)->GetOrvekOutput();
    if (!output)
        return;
    Quorv::VoltageLimitChangedEventArgs change(limit);
    output->VoltageLimitChanged.Raise(*output, change);
}

void KT410Interface::OnSensorAdded(Quorv::IQuorv &, Quorv::SensorEventArgs &args) {
    // The monitor raises the limit from 5 V to 10 V; OnSensorRemoved sets it back.
    ChangeVoltageLimit(args, 10.0);
}

void KT410Interface::OnSensorRemoved(Quorv::IQuorv &, Quorv::SensorEventArgs &args) {
    ChangeVoltageLimit(args, 5.0);
}
