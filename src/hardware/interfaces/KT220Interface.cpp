/*
 * Turns the sensors plugged into a KT220 into a sample setup for the driver and decodes the byte
 * stream that comes back. SendSampleState builds the entry list, analog sensors first and digital
 * counters after, and sends the matching input selection, periods and trigger. RecordLength and
 * DecodeSample rely on that same list, so it must match what the device was last told. In a run
 * PreStartSampling comes before StartSampling, then repeated PollForData calls gather bytes and
 * pass whole records to the decoders. Without a driver, sampling calls do nothing and return false
 * or zero.
 */
#include "hardware/interfaces/KT220Interface.h"

#include "hardware/interfaces/HardwareTrigger.h"
#include "devicecomm/legacy/KT220Driver.h"
#include "firmware/OrvekFirmwareFile.h"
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
#include "hardware/sensors/OrvekSensor.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/NameValuePairVector.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QDebug>
#include <QThread>

#include <cmath>
#include <cstring>

namespace {

constexpr int sFirstDigitalChannel = 3;
constexpr unsigned char sEndMarker = 0x62;

// The cast to 16 bits restores the sign: bytes FF FE give -2, not 65534.
int BigEndian16(const unsigned char *bytes) {
    return static_cast<qint16>(bytes[0] << 8 | bytes[1]);
}

// Each byte is widened to unsigned before the shift, since a first byte of 0x80 or more would not
// fit a signed int.
quint32 BigEndian32(const unsigned char *bytes) {
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
}

void RaiseOverflow() {
    Quorv::ErrorEventArgs args(Quorv::ErrorCode::DataOverflowError);
    RaiseHardwareEvent(&Quorv::IQuorv::HardwareError, args);
}

} // namespace

KT220Interface::KT220Interface() {
    SetInterfaceType(ZData::InterfaceType::KT220);
    SetNameTag(QStringLiteral("KT220"));
    BuildFromDatasheet(ZData::InterfaceType::KT220);
}

// Defined here, where KT220Driver is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
KT220Interface::~KT220Interface() = default;

// Adds the factory row for this one interface type and gives the driver class its firmware reader.
// The reader fills in path and error whether or not the file could be read.
void KT220Interface::RegisterInterfaceClasses() {
    InterfaceClassRow row;
    row.mFirstType = row.mLastType = ZData::InterfaceType::KT220;
    row.mCompatibility = InterfaceCompatibility::KT220;
    row.mCreate = [](ZData::InterfaceType::Enum, ZData::InterfaceSubType::Enum) -> OrvekInterface * {
        return new KT220Interface();
    };
    InterfaceClassTable::Instance().AddRow(row);
    // The driver reads its main firmware through the firmware files, which it does not know.
    KT220Driver::SetFirmwareReader([](QByteArray &data, QString &path, int &error) {
        path = ZHWResourceInfo::Instance()->GetFirmwarePath() + QStringLiteral("KT220Ram.S28");
        OrvekFirmwareFile file;
        const bool ok = file.ReadHexOrSRecFile(path, data, KT220Driver::LoadAddress, 16384);
        error = file.mLastError;
        return ok;
    });
}

bool KT220Interface::IsTimingSensor(int id) {
    return id == 1130 || id == 2048 || id == 21130 || id == 23012;
}

bool KT220Interface::IsCountingSensor(int id) {
    return id == 1131 || id == 2047 || id == 21131 || id == 23013;
}

// The old driver is destroyed before a new one takes the port. A null port leaves the interface
// without a driver, which is a valid state, so the result is true either way.
bool KT220Interface::SetSerialDriver(ISerialPort *port) {
    mDriver.reset();
    if (port) {
        mDriver = std::make_unique<KT220Driver>();
        mDriver->SetSerialPort(port);
    }
    return true;
}

ISerialPort *KT220Interface::GetSerialDriver() const {
    return mDriver ? mDriver->GetSerialPort() : nullptr;
}

bool KT220Interface::ConnectToHardware(const QString &) {
    return mDriver && mDriver->Connect();
}

// For a channel outside 0 to 4 the list is left as it came, and the result is still true.
bool KT220Interface::GetPossibleSensors(int channelID, NameValuePairVector &sensors) {
    if (channelID >= 0 && channelID <= 2)
        DatasheetManager::instance()->GetSensorSummary(6, sensors);
    else if (channelID == 3 || channelID == 4)
        DatasheetManager::instance()->GetSensorSummary(8, sensors);
    return true;
}

// Analog sensors and digital counters run at one common rate, because SendSampleState sends a
// single period for all of them. The result lists the others bound to that rate, without the
// sensor asked about. It is empty when that sensor is of another kind or not on this interface.
Quorv::SensorCollection KT220Interface::GetSensorsWithAssociatedSampleRates(const Quorv::ISensor *sensor) {
    Quorv::SensorCollection shared;
    auto *orvek = dynamic_cast<const OrvekSensor *>(sensor);
    const auto shares = [](const OrvekSensor *s) { return s->IsKQAnalogSensor() || s->IsDigitalCounter(); };
    if (!orvek || !shares(orvek) || !GetChannelList().FindChannel(const_cast<OrvekSensor *>(orvek)))
        return shared;
    for (OrvekInterfaceChannel *channel : GetChannelList()) {
        OrvekSensor *other = channel ? channel->GetOrvekSensor() : nullptr;
        // A sensor that spans two ports turns up on both channels but is listed once.
        if (!other || other == orvek || !shares(other) || shared.contains(other))
            continue;
        shared.append(other);
    }
    return shared;
}

// Returns 0 for a sensor that is not on this interface. Otherwise the period is held between the
// minimum and one hour, then cut to whole microseconds.
double KT220Interface::ValidateSamplePeriod(OrvekSensor *sensor, double period, bool) {
    if (!sensor || !GetChannelList().FindChannel(sensor))
        return 0.0;
    int analog = 0;
    for (int i = 0; i < 3 && i < GetChannelList().size(); ++i)
        analog += GetChannelList().at(i)->GetOrvekSensor() != nullptr;
    // Two or more occupied analog channels raise the shortest period from 50 to 100 microseconds.
    const double minimum = analog >= 2 ? 0.0001 : 0.00005;
    if (!(period >= minimum)) // NaN too
        period = minimum;
    period = std::min(period, 3600.0);
    // The added 0.001 keeps a product such as 99.9999999 from being cut to 99. The one-hour limit
    // gives 3,600,000,000, which still fits 32 unsigned bits.
    return static_cast<quint32>(period * 1000000.0 + 0.001) / 1000000.0;
}

// Rebuilds the entry list from the sensors now on the channels and sends the setup to the driver.
// The entries are plain sensor pointers renewed only here, so call it again after sensors or gains
// change.
bool KT220Interface::SendSampleState() {
    if (!mDriver)
        return false;
    mAnalogCount = mDigitalCount = 0;
    std::fill(std::begin(mEntries), std::end(mEntries), nullptr);
    mDriver->SetTrigger(0, false, 0);

    const OrvekInterfaceChannels &channels = GetChannelList();
    const auto sensorAt = [&](int i) { return i < channels.size() && channels.at(i) ? channels.at(i)->GetOrvekSensor() : nullptr; };
    int analogSelect = 0, digitalSelect = 0;
    double period = 0.0;
    bool sampled = false, timing = false;
    for (int i = 0; i < 3; ++i) {
        OrvekSensor *sensor = sensorAt(i);
        if (!sensor)
            continue;
        int gain = sensor->GetGainIndex();
        if (gain >= 2) {
            // The interface has no 100x: the nearest gain the input offers is sent and decoded.
            gain = i < 2 ? 1 : 0;
            sensor->SetGainIndex(gain);
        }
        // Scales are indexed by entry, not by channel: with channel 0 empty, channel 1 uses the
        // first scale.
        mScales[mAnalogCount] = gain == 1 ? 10.0 : 1.0;
        mEntries[mAnalogCount++] = sensor;
        // The last sampled sensor's period wins, which is harmless only while all sampled sensors
        // share one rate.
        period = sensor->GetSamplePeriod(true);
        // Each analog channel has two select bits, the lower for 1x and the upper for 10x. Channel
        // 1 at 10x sets bit 3, giving 0x08.
        analogSelect |= 1 << (gain == 1 ? 2 * i + 1 : 2 * i);
        sampled = true;
    }

    OrvekTriggerState *trigger = HardwareTrigger::State();
    OrvekMeasurement *triggerSource = nullptr;
    int triggerInput = 0, timer = 0, resolution = 0;
    OrvekHardware *hardware = OrvekHardware::Instance();
    for (int j = 0; j < 2; ++j) {
        OrvekSensor *sensor = sensorAt(sFirstDigitalChannel + j);
        if (!sensor) {
            // An input without a sensor still has its level changes reported while custom timers
            // exist.
            if (hardware && !hardware->GetOrvekDigitalInterface()->GetCustomTimers().empty()) {
                digitalSelect |= 1 << (2 + j);
                timing = true;
            }
            continue;
        }
        if (!triggerSource && trigger && trigger->GetSource() && trigger->GetSource()->GetOrvekSensor() == sensor
            && (trigger->GetMode() == 2 || trigger->GetMode() == 3) && sensor->GetSamplePeriod(true) <= 0.001) {
            triggerSource = trigger->GetSource();
            triggerInput = mAnalogCount;
        }
        if (IsTimingSensor(sensor->GetID())) {
            // The period in steps of 0.1 ms, less one: 0.01 s gives 99.
            timer = static_cast<int>(sensor->GetSamplePeriod(true) * 10000.0) - 1;
            digitalSelect |= 0x80;
            timing = true;
        } else if (sensor->IsDigitalCounter()) {
            // A counter spanning both inputs is entered twice in a row, which is how DecodeSample
            // recognises a pair. Three analog and two digital entries just fill the list.
            if (mAnalogCount + mDigitalCount < MaxEntries)
                mEntries[mAnalogCount + mDigitalCount++] = sensor;
            if (IsCountingSensor(sensor->GetID()))
                resolution = sensor->GetResolution() == 1440 ? 2 : 1;
            period = sensor->GetSamplePeriod(true);
            digitalSelect |= 1 << (4 + j);
            sampled = true;
        } else {
            // Other digital sensors get no word in the sample records; their level changes arrive
            // as separate change records.
            digitalSelect |= 1 << (2 + j);
            timing = true;
        }
    }
    mDriver->SetInputSelect(analogSelect, digitalSelect);
    int first = 0, second = 0;
    // The two numbers multiply to the period in microseconds. For 0.01 s, sampling alone sends
    // 10000 and 1. With timing or change records the base is fixed at 100 microseconds, so it
    // sends 100 and 100, matching the 0.1 ms ticks DecodeDigitalChange reads.
    if (!timing) {
        first = sampled ? static_cast<int>(period * 1000000.0) : 0;
        second = sampled ? 1 : 0;
    } else {
        first = 100;
        second = sampled ? static_cast<int>(period * 10000.0) : 0;
    }
    mDriver->SetSamplePeriods(first, second, timing ? timer : 0, false);
    mDriver->SetRMSResolution(resolution);

    if (trigger) {
        // The flag goes off first and comes back on only once a trigger has been sent, as
        // PollForData takes incoming data for the trigger when it is set.
        trigger->SetUsingHardwareTrigger(false);
        double scale = 1.0, offset = 0.0;
        if (triggerSource && triggerSource->GetMacro()
            && triggerSource->GetMacro()->GetRootMeasurement(&scale, &offset)) {
            const int mode = trigger->GetMode();
            // The level is converted to the root measurement's scale, and a negative scale turns
            // the direction round: mode 2 then means falling. With scale 2, offset 1 and level 3,
            // the value is 7, sent as 1432.
            const bool rising = (scale >= 0 && mode == 2) || (scale < 0 && mode == 3);
            const int level = static_cast<qint16>(static_cast<int>((scale * trigger->GetLevel() + offset) * 204.7));
            mDriver->SetTrigger(triggerInput, rising, level);
            trigger->SetUsingHardwareTrigger(true);
        }
    }
    return true;
}

// Zeroes and starts the sensors, then sends the setup last.
bool KT220Interface::PreStartSampling() {
    if (!mDriver)
        return false;
    const OrvekInterfaceChannels &channels = GetChannelList();
    for (int i = 0; i < channels.size(); ++i) {
        OrvekSensor *sensor = channels.at(i) ? channels.at(i)->GetOrvekSensor() : nullptr;
        if (!sensor)
            continue;
        if (sensor->SupportsZeroOnStart() && sensor->GetZeroOnStart())
            sensor->ZeroSensor();
        if (i >= sFirstDigitalChannel && IsTimingSensor(sensor->GetID()))
            ++i; // the timer holds the next input too
        sensor->StartSampling();
    }
    return SendSampleState();
}

// Clears leftover bytes, as a partial record from an earlier run would shift the decoding. All
// inputs are taken as high, so one that is low in the first change record reports an edge.
bool KT220Interface::StartSampling(int) {
    if (!mDriver)
        return false;
    mDigitalStates = 0x0F;
    mBuffered = 0;
    return mDriver->StartSampling();
}

// The base class is stopped even if the driver fails to stop; the result is the driver's.
bool KT220Interface::StopSampling() {
    if (!mDriver)
        return false;
    const bool stopped = mDriver->StopSampling();
    OrvekInterface::StopSampling();
    return stopped;
}

// Takes a single sample outside a run, blocking the caller for 50 ms before one poll. The one-shot
// flag is set only around that poll, so the sensors can tell this data from a run's.
double KT220Interface::ReadOneValue(OrvekMeasurement *measurement) {
    if (!measurement || !mDriver)
        return 0.0;
    SendSampleState();
    mDriver->DoOneShotSample();
    QThread::msleep(50);
    mOneShot = true;
    PollForData();
    mOneShot = false;
    return measurement->GetMacro() ? measurement->GetMacro()->GetPoint().y : 0.0;
}

// Gives the full length, first byte included, from the record kind in the high four bits. Two
// analog entries and one counter make a sample record of 7 bytes. An unknown kind counts as one
// byte, so decoding moves on and tries the next.
int KT220Interface::RecordLength(unsigned char first) const {
    switch (first >> 4) {
    case 0x1: return 1 + 2 * (mAnalogCount + mDigitalCount);
    case 0x2: return 5;
    case 0x5: return 7;
    case 0xF: return 5;
    default: return 1;
    }
}

void KT220Interface::PollForData() {
    if (!mDriver)
        return;
    int count = 0;
    if (!mDriver->ReadData(mBuffer + mBuffered, BufferSize - mBuffered, &count, 0)) {
        qDebug() << "KT220 driver overflow error";
        RaiseOverflow();
        StopSampling();
    }
    // Keeps the fill level within the buffer whatever count the driver reports.
    count = std::clamp(count, 0, BufferSize - mBuffered);
    mBuffered += count;
    if (count == 0)
        return;
    OrvekTriggerState *trigger = HardwareTrigger::State();
    // With a hardware trigger in use, the first bytes to arrive mark the trigger as having
    // happened, at time 0.
    if (trigger && trigger->GetSource() && trigger->IsUsingHardwareTrigger() && !trigger->IsTriggered()) {
        trigger->SetTriggered(true);
        trigger->SetTriggerTime(0.0);
    }
    DecodeBuffer();
}

void KT220Interface::DecodeBuffer() {
    int at = 0;
    while (at < mBuffered) {
        const unsigned char first = mBuffer[at];
        // Tested only where a record starts, so the same byte value inside a record is plain data.
        if (first == sEndMarker) {
            EndMarker();
            mBuffered = 0; // what follows the marker is not samples
            return;
        }
        const int length = RecordLength(first);
        if (at + length > mBuffered)
            break; // the rest comes with the next read
        switch (first >> 4) {
        case 0x1: DecodeSample(mBuffer + at); break;
        case 0x2: DecodeDigitalChange(mBuffer + at); break;
        case 0x5: DecodeTiming(mBuffer + at); break;
        default: break;
        }
        at += length;
    }
    mBuffered -= at;
    // The unfinished record moves to the front, where the next read appends to it. The ranges can
    // overlap, hence memmove.
    if (mBuffered > 0 && at > 0)
        memmove(mBuffer, mBuffer + at, mBuffered);
}

void KT220Interface::DecodeSample(const unsigned char *record) {
    const unsigned char *word = record + 1;
    for (int k = 0; k < mAnalogCount; ++k, word += 2) {
        // Divides out the gain sent for this entry: raw 16384 gives 5.0 at 1x and 0.5 at 10x.
        const double value = BigEndian16(word) / 3276.8 / mScales[k];
        if (mEntries[k])
            mEntries[k]->ProcessData(reinterpret_cast<const unsigned char *>(&value), sizeof value, mOneShot);
    }
    const int total = mAnalogCount + mDigitalCount;
    for (int k = mAnalogCount; k < total; ++k, word += 2) {
        OrvekSensor *sensor = mEntries[k];
        // Two neighbouring entries with the same sensor are one sensor on both inputs. It gets the
        // first word minus the second as one 32-bit value, so 300 and 260 give 40. A counter on
        // one input gets its 16-bit word instead.
        if (k + 1 < total && mEntries[k + 1] == sensor) {
            const qint32 difference = BigEndian16(word) - BigEndian16(word + 2);
            if (sensor)
                sensor->ProcessData(reinterpret_cast<const unsigned char *>(&difference), sizeof difference, mOneShot);
            ++k;
            word += 2;
            continue;
        }
        const qint16 raw = static_cast<qint16>(BigEndian16(word));
        if (sensor)
            sensor->ProcessData(reinterpret_cast<const unsigned char *>(&raw), sizeof raw, mOneShot);
    }
}

// Compares the new levels with the last known ones and raises one event for each digital input
// that changed. Going from 0x0F to 0x0E reports state 1 for the first input only.
void KT220Interface::DecodeDigitalChange(const unsigned char *record) {
    const unsigned char levels = record[0] & 0x0F;
    OrvekHardware *hardware = OrvekHardware::Instance();
    const OrvekInterfaceChannels &channels = GetChannelList();
    for (int j = 0; j < 2; ++j) {
        const int now = levels >> j & 1;
        if (now == (mDigitalStates >> j & 1))
            continue;
        if (!hardware || sFirstDigitalChannel + j >= channels.size())
            continue;
        DigitalEventRecord event;
        // Ticks of 0.1 ms: 25000 is 2.5 s.
        event.mTime = BigEndian32(record + 1) / 10000.0;
        event.mValue = 0;
        event.mChannel = channels.at(sFirstDigitalChannel + j);
        event.mState = now ? 2 : 1;
        hardware->GetOrvekDigitalInterface()->ProcessData(event);
    }
    mDigitalStates = levels;
}

void KT220Interface::DecodeTiming(const unsigned char *record) {
    // Read as unsigned, so FF FF gives 65535 rather than -1.
    const qint32 value = record[1] << 8 | record[2];
    const OrvekInterfaceChannels &channels = GetChannelList();
    OrvekSensor *sensor = sFirstDigitalChannel < channels.size() ? channels.at(sFirstDigitalChannel)->GetOrvekSensor() : nullptr;
    if (sensor)
        sensor->ProcessData(reinterpret_cast<const unsigned char *>(&value), sizeof value, mOneShot);
}

// With a trigger source set, the marker is the normal end of a burst and the analog sensors are
// told so. Without one it means the device overflowed, so the error is raised and sampling stops.
bool KT220Interface::EndMarker() {
    OrvekTriggerState *trigger = HardwareTrigger::State();
    if (trigger && trigger->GetSource()) {
        for (int k = 0; k < mAnalogCount; ++k) {
            if (mEntries[k])
                mEntries[k]->SetBurstComplete(true);
        }
        return true;
    }
    qDebug() << "KT220 hardware overflow error";
    RaiseOverflow();
    StopSampling();
    return false;
}
