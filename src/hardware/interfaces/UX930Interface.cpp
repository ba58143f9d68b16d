/*
 * Drives UX930 and UX640 interfaces over USB: it configures the channels, starts and stops
 * sampling, and turns the device's block stream into readings for the sensors. The two models
 * share one code path, told apart by mIsUX930 and by the channel ranges in mLayout. A run goes
 * through PreStartSampling, StartSampling and repeated PollForData calls, which hand each complete
 * block to HandleBlock and its helpers. PreStartSampling must come first, because it fixes
 * mAnalogSources, mGains, mAnalogPeriod and mClockPeriod, which the block handlers use to decode
 * samples. Sensor commands, output settings, plug detection and single readings go through the
 * same mDriver.
 */
#include "hardware/interfaces/UX930Interface.h"

#include "hardware/interfaces/HardwareTrigger.h"
#include "hardware/core/HardwareEvents.h"
#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/core/OrvekTriggerState.h"
#include "hardware/interfaces/DigitalEventRecord.h"
#include "hardware/interfaces/OrvekDigitalInterface.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekOutput.h"

#include "base/timers/ZSystemUtility.h"
#include "base/xml/DomUtils.h"
#include "devicecomm/universal/UX930Driver.h"
#include "devicecomm/usb/UsbDriver.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/NameValuePairVector.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Marks a free place in the UX930 analog source table. The table otherwise holds channel numbers
// from 4 to 14, so 22 cannot be taken for a real source.
constexpr quint8 EmptySlot = 22;
// Fits the largest block the stream can announce: the length field has 16 bits, so at most 65535
// bytes, which PollForData pads to 65536.
constexpr int BlockBufferSize = 65536;
// These values are the first byte of a message to a sensor; numbers that follow go low byte first.
// A rate of 100, for example, is sent as 41 64 00 00 00.
constexpr int SampleRateCommand = 0x41;
constexpr int TriggerBlockCommand = 0x0A;
constexpr int TriggerResultCommand = 0x0B;
constexpr int TriggerBufferCommand = 0x0C;
constexpr int TareCommand = 0x0E;
constexpr int AdapterModeCommand = 0x09;
constexpr int ValidityCommand = 0x40;

bool IsOneOf(int id, std::initializer_list<int> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}
// Sensors whose pulse timing spans a digital channel and the next.
bool IsPulseTimer(int id) {
    return IsOneOf(id, {1130, 2048, 21130, 23012});
}
bool IsRotary(int id) {
    return IsOneOf(id, {1131, 2047, 21131, 23013});
}

// Keeps the low 32 bits and stores them low byte first whatever the host's byte order: 5 becomes
// 05 00 00 00 and -1 becomes FF FF FF FF.
QByteArray LE32(qint64 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(quint32(value & 0xFFFFFFFF), bytes.data());
    return bytes;
}

// Settings outside 1 to 3 count as gain 1, so the result is never zero and can be used as a
// divisor in ActualScaleOf.
int GainOfSetting(int setting) {
    switch (setting) {
    case 1: return 10;
    case 2: return 100;
    case 3: return 1000;
    default: return 1;
    }
}

} // namespace

UX930Interface::UX930Interface(ZData::InterfaceType::Enum type)
    : mDriver(std::make_unique<UX930Driver>())
    , mIsUX930(type == ZData::InterfaceType::UX930) {
    SetInterfaceType(type);
    // The layout must be in place before the loop over the digital channels, and the channels
    // exist only once BuildFromDatasheet has run. mRotaryFirst is sized last because it is indexed
    // by channel number and needs the final channel count.
    mBlock.resize(BlockBufferSize);
    if (mIsUX930)
        mLayout = Layout{0, 3, 4, 7, 4, 14, 4, 22, 23, 34, 23, 26, 35, 37, 38, 40, 41, 51, 37};
    else
        mLayout = Layout{0, 1, 2, 3, 2, 5, 2, 5, 6, 7, 6, 7, 8, 8, 9, 9, 10, 13, 8};
    BuildFromDatasheet(type);
    for (int i = mLayout.firstDigital; i <= mLayout.lastDigital; ++i) {
        if (OrvekInterfaceChannel *channel = Channel(i); channel && channel->GetOrvekOutput())
            channel->GetOrvekOutput()->SetOutputVoltageLimit(5.0);
    }
    mRotaryFirst.fill(0, GetChannelList().size());
}

UX930Interface::~UX930Interface() {
    mDriver->SetUsbDriver(nullptr);
}

// Adds one row per model, both with the same creator. The creator returns a bare pointer from new,
// so whoever calls it takes ownership.
void UX930Interface::RegisterInterfaceClasses() {
    for (int type : {int(ZData::InterfaceType::UX930), int(ZData::InterfaceType::UX640)}) {
        InterfaceClassRow row;
        row.mFirstType = row.mLastType = type;
        row.mCompatibility = InterfaceCompatibility::UX930;
        row.mKT410OrUX930Family = true;
        row.mCreate = [](ZData::InterfaceType::Enum created, ZData::InterfaceSubType::Enum) -> OrvekInterface * {
            return new UX930Interface(created);
        };
        InterfaceClassTable::Instance().AddRow(row);
    }
}

// Gives nullptr for an index outside the list, including the -1 that IndexOf and GetOutputChannel
// return for "not found". Callers therefore test the pointer and not the index.
OrvekInterfaceChannel *UX930Interface::Channel(int index) const {
    const OrvekInterfaceChannels &channels = GetChannelList();
    return index >= 0 && index < channels.size() ? channels.at(index) : nullptr;
}

OrvekSensor *UX930Interface::SensorOn(int index) const {
    OrvekInterfaceChannel *channel = Channel(index);
    return channel ? channel->GetOrvekSensor() : nullptr;
}

// Searches from the start, so a sensor that sits on two channels is reported by its lower one. A
// null or unknown sensor gives -1.
int UX930Interface::IndexOf(const OrvekSensor *sensor) const {
    const OrvekInterfaceChannels &channels = GetChannelList();
    for (int i = 0; sensor && i < channels.size(); ++i) {
        if (channels.at(i)->GetOrvekSensor() == sensor)
            return i;
    }
    return -1;
}

// --- Connection ----------------------------------------------------------------------------------

UsbDriver *UX930Interface::GetUsbDriver() const {
    return mDriver->GetUsbDriver();
}

// A null driver only detaches. With a real one, sampling is stopped and the parameters are reset
// before calibration and output settings are sent. The result of the calibration is not passed on:
// if it fails, the offsets stay at zero and the connection still counts as made.
bool UX930Interface::SetUsbDriver(UsbDriver *driver) {
    mDriver->SetUsbDriver(driver);
    if (!driver) {
        mUsbProductID = 0;
        return true;
    }
    mUsbProductID = driver->GetProductID();
    mDriver->StopSampling();
    mSampling = false;
    mDriver->ResetParams();
    CalibrateKQAnalogChannels(true);
    // The device starts with its own defaults: it gets the document's output state.
    if (GetChannelList().size() > mLayout.lastOutput) {
        for (int i = mLayout.firstOutput; i <= mLayout.lastOutput; ++i) {
            if (OrvekOutput *output = Channel(i)->GetOrvekOutput())
                SetOutputEnabled(output);
        }
        for (int i = mLayout.firstDigital; i <= mLayout.lastDigital; ++i) {
            if (OrvekOutput *output = Channel(i)->GetOrvekOutput())
                SetOutputEnabled(output);
        }
    }
    return true;
}

QString UX930Interface::GetSerialPortName() const {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    UsbDriver *usb = GetUsbDriver();
    if (!usb)
        return hardware ? hardware->GetDisconnectedString() : QString();
    if (usb->GetConnectionType() == 1)
        return hardware ? hardware->GetConnectedViaUSBString() : QString();
    return usb->GetPortName();
}

// Clears the old offsets first, so a failed or skipped calibration leaves zeros and not the values
// of the previous device. The UX930 measures its offsets on request, while the UX640 has its own
// read from flash. Later, LaneOf picks an offset by the parity of a source's position in
// mAnalogSources.
bool UX930Interface::CalibrateKQAnalogChannels(bool run) {
    mConverterOffsets[0] = mConverterOffsets[1] = 0.0;
    mCurrentOffset = 0.0;
    if (!run)
        return true;
    if (mIsUX930) {
        _AnalogCalData record;
        if (!mDriver->CalibrateKQChannels(record)) {
            qDebug() << "UX930 Calibration failed";
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            // Uses the conversion of ConvertAndAlign on a scale 1000 times finer. A word of
            // 8192000 gives 10 - 10 = 0 V offset, and 8200000 gives about -0.0098 V.
            mConverterOffsets[i] = 10.0 + double(record.Word(i)) * 20.0 / -16384000.0;
            qDebug().noquote() << QString::asprintf("ADC%d Calibration: %.3f mv", i, mConverterOffsets[i] * 1000);
        }
        return true;
    }
    UX640FlashCalData record;
    if (!mDriver->ReadFlashCalData(record)) {
        qDebug() << "Failed to read 640 calibration data";
        return false;
    }
    qDebug().noquote() << QString::asprintf("640 calibration data: mux0=%.1fmV mux1=%.1fmV Vout=%.1fmV Iout=%.1fmV",
                                            record.mMux0Offset * 1000, record.mMux1Offset * 1000,
                                            record.mVoutOffset * 1000, record.mIoutOffset * 1000);
    // The four values are checked together before one of them is stored, so a single bad value
    // leaves every offset at zero. The limit is 0.1 V either way.
    const double values[4] = {record.mMux0Offset, record.mMux1Offset, record.mVoutOffset, record.mIoutOffset};
    // Not finite counts as out of range: a NaN offset would poison every sample.
    for (double value : values) {
        if (!(std::fabs(value) <= 0.1)) {
            qDebug() << "Invalid 640 calibration data";
            return false;
        }
    }
    mConverterOffsets[0] = record.mMux0Offset;
    mConverterOffsets[1] = record.mMux1Offset;
    mCurrentOffset = record.mIoutOffset;
    // The voltage output's offset is kept in the device and not in this object. It is sent in
    // microvolts, so 0.05 V goes as 50000. A failed write is logged, but the offsets already
    // stored stay in use and the calibration still counts as successful.
    if (!mDriver->SetCalOffset(8, qint32(std::trunc(record.mVoutOffset * 1e6))))
        qDebug() << "Failed to write 640 Vout calibration offset voltage";
    return true;
}

// --- Sensor memory -------------------------------------------------------------------------------

bool UX930Interface::SendSensorCommand(int channel, const QByteArray &bytes) {
    return mDriver->WriteSpiSensor(channel, bytes.constData(), bytes.size());
}

bool UX930Interface::ReadSensorReply(int channel, void *buffer, int length) {
    return mDriver->ReadSpiSensor(channel, buffer, length);
}

// Tries up to five times and starts again from the header each time, with 100 ms between attempts,
// so the caller can be held up for 400 ms by the pauses alone. The sheet element is meaningful
// only when the result is true.
bool UX930Interface::ReadSensorDatasheet(int channel, QDomElement &sheet) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0)
            ZSystemUtility::SleepMilliseconds(100);
        quint8 header[8] = {};
        if (!mDriver->ReadDataSheet(channel, header, 8)) {
            qDebug() << "Failed to read the sensor id and data sheet size.";
            continue;
        }
        // The size is the sum of two 16-bit fields. Header bytes 4 to 7 of 80 00 00 02 give 128 +
        // 512 = 640. Bytes that are all FF give 131070, which the range check turns down before a
        // buffer of that size is allocated.
        const int length = qFromLittleEndian<quint16>(header + 4) + qFromLittleEndian<quint16>(header + 6);
        if (length < 10 || length > 8192) {
            qDebug() << "Invalid DS header info";
            continue;
        }
        QByteArray bytes(length, '\0');
        if (!mDriver->ReadDataSheet(channel, bytes.data(), length)) {
            qDebug() << "Failed to read the sensor data sheet.";
            continue;
        }
        if (!DatasheetManager::instance()->ImportRawDS(QString(), bytes, sheet)) {
            qDebug() << "Failed to parse the sensor data sheet.";
            continue;
        }
        return true;
    }
    return false;
}

int UX930Interface::ReadSensorIDFromSensor(int channel) const {
    return mDriver->GetSensorID(channel);
}

bool UX930Interface::CanWriteSensorIDToSensor(int channel) const {
    return In(channel, mLayout.firstAnalogInput, mLayout.lastAnalogInput);
}

// Writes just two bytes, low byte first, so an id has to fit in 16 bits. Channels other than the
// analog inputs are refused before anything is sent.
bool UX930Interface::WriteSensorIDToSensor(int channel, int id) {
    if (!CanWriteSensorIDToSensor(channel))
        return false;
    quint8 bytes[2];
    qToLittleEndian<quint16>(quint16(id), bytes);
    return mDriver->WriteDataSheet(channel, bytes, 2);
}

bool UX930Interface::TareSensor(int channel) {
    return SendSensorCommand(channel, QByteArray(1, char(TareCommand)));
}

bool UX930Interface::ReadSpiDataFromSensor(int channel, int length, void *data) {
    return length >= 0 && mDriver->ReadSpiSensor(channel, data, length);
}

bool UX930Interface::WriteSpiDataToSensor(int channel, int length, const void *data) {
    return length >= 0 && mDriver->WriteSpiSensor(channel, data, length);
}

bool UX930Interface::ReadOneSpiSampleFromSensor(int channel, int length, void *data) {
    int received = 0;
    return length >= 0 && mDriver->GetOneSample(channel, data, length, &received);
}

// The request must go out before the reply is read, and the short-circuit keeps that order and
// skips the read if the request fails. The length travels in two bytes, hence the 0xFFFF limit:
// 300 is sent as 2C 01.
bool UX930Interface::ReadRawUserCalDataFromSensor(int channel, int length, void *data) {
    const char header[4] = {char(0xCB), char(0xC5), char(length & 0xFF), char((length >> 8) & 0xFF)};
    if (length < 0 || length > 0xFFFF || !SendSensorCommand(channel, QByteArray(header, 4))
        || !ReadSensorReply(channel, data, length)) {
        qDebug() << "Failed to read user calibration data from the sensor\n";
        return false;
    }
    return true;
}

// Mirrors the read request, with C3 in place of CB as the first byte. The data follows as a
// separate transfer, and only if the header was accepted.
bool UX930Interface::WriteRawUserCalDataToSensor(int channel, int length, const void *data) {
    const char header[4] = {char(0xC3), char(0xC5), char(length & 0xFF), char((length >> 8) & 0xFF)};
    if (length < 0 || length > 0xFFFF || !SendSensorCommand(channel, QByteArray(header, 4))
        || !mDriver->WriteSpiSensor(channel, data, length)) {
        qDebug() << "Failed to write user calibration data from the sensor\n";
        return false;
    }
    return true;
}

// Each of the count sets takes 16 bytes. Fifteen sets make 240 bytes, which still fits the single
// length byte, while sixteen would make 256 and wrap to 0. Values are appended, so whatever the
// caller already has in the vector stays there.
bool UX930Interface::ReadSensorFactoryCalData(int channel, int count, QVector<double> &values) {
    // The request carries the byte count in one byte.
    if (count <= 0 || count > 15)
        return false;
    const int bytes = 16 * count;
    const char header[4] = {char(0xCB), 0x01, char(bytes & 0xFF), 0x00};
    QByteArray data(bytes, '\0');
    if (!SendSensorCommand(channel, QByteArray(header, 4)) || !ReadSensorReply(channel, data.data(), bytes)) {
        qDebug() << "Failed to read factory calibration data from the sensor\n";
        return false;
    }
    const OrvekSensor *sensor = SensorOn(channel);
    // This sensor's reply starts with one 8-byte double instead of fixed-point numbers. The bytes
    // are copied out in the host's own byte order, and the rest of the reply is ignored.
    if (sensor && sensor->GetID() == 266) {
        double value = 0.0;
        memcpy(&value, data.constData(), 8);
        values.append(value);
        return true;
    }
    // Numbers are signed with 16 fraction bits: 98304 becomes 1.5. One set therefore yields four
    // values.
    for (int i = 0; i + 4 <= bytes; i += 4)
        values.append(qFromLittleEndian<qint32>(data.constData() + i) / 65536.0);
    return true;
}

// Returns -1 when the bits cannot be had: no sensor, no connection, a failed transfer or a size
// that does not fit the 8-byte reply buffer. Callers must tell that apart from 0, which is a valid
// answer.
int UX930Interface::GetValidityBits(OrvekSensor *sensor) {
    const int channel = IndexOf(sensor);
    if (!sensor || channel < 0 || !GetUsbDriver())
        return -1;
    if (sensor->GetID() == 1128) {
        quint8 sample[7] = {};
        int received = 0;
        if (!mDriver->GetOneSample(channel, sample, 7, &received) || received < 7)
            return -1;
        // Takes bits 4 and 5 of the fifth byte, so 0x20 gives 2. This sensor is asked for an
        // ordinary sample and not through the validity command.
        return (sample[4] >> 4) & 3;
    }
    const int size = sensor->GetValidityBitsSize();
    if (size <= 0 || size > 8)
        return -1;
    quint8 reply[8] = {};
    if (!SendSensorCommand(channel, QByteArray(1, char(ValidityCommand))) || !ReadSensorReply(channel, reply, size))
        return -1;
    if (sensor->GetID() == 1128 || sensor->GetID() == 1129)
        return (reply[0] >> 4) & 3;
    // Builds the number from the last byte down, so the first byte received ends up lowest: 01 02
    // gives 0x0201, or 513.
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | reply[i];
    return int(value);
}

// The size tells how many bytes of the mode are sent, low byte first, and is held to 0 to 2. Mode
// 0x0102 goes out as 09 02 with size 1 and as 09 02 01 with size 2.
bool UX930Interface::SetDigitalAdapterMode(OrvekSensor *sensor, int mode, int size) {
    const int channel = IndexOf(sensor);
    if (channel < 0)
        return false;
    QByteArray bytes(1, char(AdapterModeCommand));
    bytes.append(char(mode & 0xFF)).append(char((mode >> 8) & 0xFF));
    return SendSensorCommand(channel, bytes.left(1 + std::clamp(size, 0, 2)));
}

// --- Sensors offered and grouped -------------------------------------------------------------------

bool UX930Interface::GetPossibleSensors(int channelID, NameValuePairVector &sensors) {
    DatasheetManager *catalogue = DatasheetManager::instance();
    const OrvekSensor *sensor = SensorOn(channelID);
    if ((sensor && sensor->IsAnalogAdapter()) || In(channelID, mLayout.firstAnalogInput, mLayout.lastAnalogInput)) {
        catalogue->GetSensorSummary(6, sensors);
        return true;
    }
    if (In(channelID, mLayout.firstQuadrel, mLayout.lastQuadrel)) {
        catalogue->GetSensorSummary(1, sensors);
        return true;
    }
    if (In(channelID, mLayout.firstDigitalInput, mLayout.lastDigitalInput)) {
        catalogue->GetSensorSummary(8, sensors);
        return true;
    }
    int id = 0;
    if (mIsUX930 && In(channelID, 8, 10))
        id = 20128;
    else if (mIsUX930 && In(channelID, 27, 34))
        id = 21022;
    else if (In(channelID, mLayout.firstTimed, mLayout.lastTimed))
        id = 20303;
    else if (!mIsUX930 && channelID == 13)
        id = 20306;
    else if (In(channelID, mLayout.firstDerived, mLayout.lastDerived))
        id = 20304;
    else if (mIsUX930 && channelID == 11)
        id = 20302;
    else if ((mIsUX930 && In(channelID, 12, 13)) || (!mIsUX930 && channelID == 4))
        id = 20300;
    else if (!mIsUX930 && channelID == 5)
        id = 20305;
    const DatasheetSummaryItem *item = id ? catalogue->FindSummaryItem(id) : nullptr;
    if (!item)
        return false;
    sensors.AddItem(item->mName, item->mSensorID);
    return true;
}

// An analog input takes no automatically added sensor while a derived channel is in use. Other
// channels are always open to it.
bool UX930Interface::CanAutoAddSensor(int channel, int) {
    if (!In(channel, mLayout.firstAnalogInput, mLayout.lastAnalogInput))
        return true;
    for (int i = mLayout.firstDerived; i <= mLayout.lastDerived; ++i) {
        if (SensorOn(i))
            return false;
    }
    return true;
}

// The analog channels are sampled together at one rate, so a change for one sensor affects the
// others in the range. The given sensor is left out, one that sits on two channels appears once,
// and a sensor outside the range gets an empty list.
Quorv::SensorCollection UX930Interface::GetSensorsWithAssociatedSampleRates(const Quorv::ISensor *sensor) {
    Quorv::SensorCollection sensors;
    const int channel = IndexOf(dynamic_cast<const OrvekSensor *>(sensor));
    if (!In(channel, mLayout.firstAnalog, mLayout.lastAnalog))
        return sensors;
    for (int i = mLayout.firstAnalog; i <= mLayout.lastAnalog; ++i) {
        OrvekSensor *other = SensorOn(i);
        if (other && other != sensor && !sensors.contains(other))
            sensors.append(other);
    }
    return sensors;
}

// --- Expansion port and document -----------------------------------------------------------------

void UX930Interface::SetExpansionPortActive(bool active) {
    mExpansionPortActive = active;
    Quorv::ExpansionPortActivatedEventArgs args(this, active);
    RaiseHardwareEvent(&Quorv::IQuorv::ExpansionPortActivated, args);
}

bool UX930Interface::HasExpansionPortOutputs() const {
    if (!mIsUX930)
        return false;
    for (int i = 27; i <= 34; ++i) {
        OrvekInterfaceChannel *channel = Channel(i);
        if (channel && channel->GetOrvekOutput() && channel->GetOrvekOutput()->IsOutputEnabled())
            return true;
    }
    return false;
}

// Sets the voltage to zero in the output object as well as on the device. If only the device were
// changed, the next SetOutputEnabled would send the old voltage again. On the UX640 the loop does
// not run and the result is still true.
bool UX930Interface::ResetExpansionPortOutputs() {
    for (int i = 27; mIsUX930 && i <= 34; ++i) {
        OrvekInterfaceChannel *channel = Channel(i);
        OrvekOutput *output = channel ? channel->GetOrvekOutput() : nullptr;
        if (!output)
            continue;
        output->SetOutputVoltage(0.0);
        mDriver->SetOutputVoltage(i, 0);
    }
    return true;
}

// The port's state is restored and announced before the base class reads the rest of the element,
// so listeners know about the port by then. The flag starts as false for documents that do not
// carry it.
bool UX930Interface::Open(QDomElement &element) {
    bool active = false;
    DomUtils::ReadBool(element, QStringLiteral("ExpansionPortIsActive"), active);
    SetExpansionPortActive(active);
    Quorv::ExpansionPortActivatedEventArgs args(this, active);
    RaiseHardwareEvent(&Quorv::IQuorv::ExpansionPortOpened, args);
    if (active)
        RaiseHardwareEvent(&Quorv::IQuorv::ExpansionPortActivated, args);
    return OrvekInterface::Open(element);
}

bool UX930Interface::Save(QDomElement &element) {
    DomUtils::WriteBool(element, QStringLiteral("ExpansionPortIsActive"), mExpansionPortActive);
    return OrvekInterface::Save(element);
}

// --- Outputs -------------------------------------------------------------------------------------

Quorv::OutputCollection UX930Interface::Outputs() const {
    Quorv::OutputCollection outputs;
    auto add = [&](int first, int last) {
        for (int i = first; i <= last; ++i) {
            OrvekInterfaceChannel *channel = Channel(i);
            if (channel && channel->GetOrvekOutput())
                outputs.append(channel->GetOrvekOutput());
        }
    };
    add(mLayout.firstOutput, mLayout.lastOutput);
    if (mIsUX930)
        add(27, 34);
    return outputs;
}

int UX930Interface::GetOutputChannel(OrvekOutput *output) const {
    const OrvekInterfaceChannels &channels = GetChannelList();
    for (int i = 0; output && i < channels.size(); ++i) {
        if (channels.at(i)->GetOrvekOutput() == output)
            return i;
    }
    return -1;
}

// During fast monitoring the device is told not to switch the output by itself, even if the output
// is set to automatic.
bool UX930Interface::SetOutputAutoEnable(OrvekOutput *output) {
    const int channel = GetOutputChannel(output);
    if (!IsOutputSetterChannel(channel))
        return false;
    OrvekTriggerState *trigger = HardwareTrigger::State();
    const bool automatic = output->GetOutputEnabledType() == Quorv::OutputEnabledType::Automatic
                           && !(trigger && trigger->IsFastMonitor());
    return mDriver->SetOutputAutoEnable(channel, automatic);
}

bool UX930Interface::SetOutputWaveform(OrvekOutput *output) {
    const int channel = GetOutputChannel(output);
    if (!IsOutputSetterChannel(channel))
        return false;
    using namespace Quorv::OutputWaveType;
    // The code stays -1 for waveforms this interface does not produce, and then nothing is sent
    // and the result is false. A new waveform needs its device code here, or it will be refused.
    int code = -1;
    switch (output->GetOutputWaveform()) {
    case Sine: code = 0; break;
    case Square: code = 1; break;
    case Triangle: code = 2; break;
    case RampUp: code = 3; break;
    case RampDown: code = 4; break;
    case PosSquare: code = 7; break;
    case PosRampUp: code = 9; break;
    case PosRampDown: code = 10; break;
    case DC: code = 5; break;
    case None:
    case External:
    case ModSine:
    case ModTriangle:
    case ModRampUp:
    case ModRampDown: break;
    }
    return code >= 0 && mDriver->SetOutputWaveform(channel, code);
}

// The device takes whole millihertz: 60.5 Hz is sent as 60500 and finer fractions are cut off. The
// number has to fit a signed 32-bit value, which holds up to about 2.147 MHz.
bool UX930Interface::SetOutputFrequency(OrvekOutput *output) {
    const int channel = GetOutputChannel(output);
    return IsOutputSetterChannel(channel)
           && mDriver->SetOutputFrequency(channel, qint32(std::trunc(output->GetOutputFrequency() * 1000)));
}

bool UX930Interface::SetOutputPhase(OrvekOutput *output) {
    const int channel = GetOutputChannel(output);
    return IsOutputSetterChannel(channel)
           && mDriver->SetOutputPhase(channel, qint64(std::trunc(output->GetOutputPhase() * 1000)));
}

// Sent in whole microvolts, so 2.5 V goes as 2500000. Unlike the waveform and frequency setters,
// this one accepts any channel that has an output, which also lets expansion port outputs take a
// voltage.
bool UX930Interface::SetOutputVoltage(OrvekOutput *output) {
    const int channel = GetOutputChannel(output);
    return channel >= 0 && mDriver->SetOutputVoltage(channel, qint32(std::trunc(output->GetOutputVoltage() * 1e6)));
}

bool UX930Interface::SetOutputVoltageOffset(OrvekOutput *output) {
    const int channel = GetOutputChannel(output);
    return IsOutputSetterChannel(channel)
           && mDriver->SetOutputVoltageOffset(channel, qint32(std::trunc(output->GetOutputVoltageOffset() * 1e6)));
}

// Only the first output has a selectable limit. Type 2 sends 1500, type 1 sends 1100 and any other
// type sends 550.
bool UX930Interface::SetOutputCurrentLimitType(OrvekOutput *output) {
    const int channel = GetOutputChannel(output);
    if (channel != mLayout.firstOutput)
        return false;
    const int type = int(output->GetOutputCurrentLimitType());
    return mDriver->SetOutputCurrentLimit(channel, type == 2 ? 0x5DC : type == 1 ? 0x44C : 0x226);
}

// A DC output cannot sweep, so its type is forced to 0 whatever the setting says; for other
// waveforms a value outside 0 to 3 is refused. An output that is already on is enabled again after
// the change.
bool UX930Interface::SetOutputSweepType(OrvekOutput *output) {
    const int channel = GetOutputChannel(output);
    if (!IsOutputSetterChannel(channel))
        return false;
    int type = int(output->GetOutputSweepType());
    if (output->GetOutputWaveform() == Quorv::OutputWaveType::DC)
        type = 0;
    else if (type < 0 || type > 3)
        return false;
    if (!mDriver->SetOutputSweepType(channel, type))
        return false;
    return !output->IsOutputEnabled() || mDriver->SetOutputEnable(channel, true);
}

bool UX930Interface::SetOutputSweepInitialFrequency(OrvekOutput *output) {
    const int channel = GetOutputChannel(output);
    return IsOutputSetterChannel(channel)
           && mDriver->SetOutputSweepInitialFrequency(channel,
                                                      qint32(std::trunc(output->GetOutputSweepInitialFrequency() * 1000)));
}

bool UX930Interface::SetOutputSweepFinalFrequency(OrvekOutput *output) {
    const int channel = GetOutputChannel(output);
    return IsOutputSetterChannel(channel)
           && mDriver->SetOutputSweepFinalFrequency(channel,
                                                    qint32(std::trunc(output->GetOutputSweepFinalFrequency() * 1000)));
}

bool UX930Interface::SetOutputSweepStepFrequency(OrvekOutput *output) {
    const int channel = GetOutputChannel(output);
    return IsOutputSetterChannel(channel)
           && mDriver->SetOutputSweepStepFrequency(channel,
                                                   qint32(std::trunc(output->GetOutputSweepStepFrequency() * 1000)));
}

bool UX930Interface::SetOutputSweepDuration(OrvekOutput *output) {
    const int channel = GetOutputChannel(output);
    return IsOutputSetterChannel(channel)
           && mDriver->SetOutputSweepDuration(channel, qint32(std::trunc(output->GetOutputSweepDuration())));
}

// Sends the complete state of an output. Many of the setters refuse channels they do not apply to,
// so their results are ignored and only the final enable decides the return value. An output that
// is off gets its automatic mode and the disable, without the other settings. Outputs on analog
// input channels need nothing and count as done.
bool UX930Interface::SetOutputEnabled(OrvekOutput *output) {
    const int channel = GetOutputChannel(output);
    if (channel < 0)
        return false;
    if (In(channel, mLayout.firstAnalogInput, mLayout.lastAnalogInput))
        return true;
    SetOutputAutoEnable(output);
    // A digital channel is enabled before its settings are sent, and once more by the common call
    // at the end.
    if (output->IsOutputEnabled()) {
        if (In(channel, mLayout.firstDigital, mLayout.lastDigital))
            mDriver->SetOutputEnable(channel, true);
        SetOutputWaveform(output);
        SetOutputFrequency(output);
        SetOutputPhase(output);
        SetOutputVoltage(output);
        SetOutputVoltageOffset(output);
        SetOutputCurrentLimitType(output);
        SetOutputSweepType(output);
        SetOutputSweepInitialFrequency(output);
        SetOutputSweepFinalFrequency(output);
        SetOutputSweepStepFrequency(output);
        SetOutputSweepDuration(output);
    }
    return mDriver->SetOutputEnable(channel, output->IsOutputEnabled());
}

// Answers only an overcurrent question for device type 1. In other cases the result is false and
// value is left as the caller set it.
bool UX930Interface::GetOutputStatusValue(OrvekOutput *output, Quorv::OutputStatus::Enum status, double &value) const {
    if (!output || status != Quorv::OutputStatus::OverCurrent || int(output->GetOutputDeviceType()) != 1)
        return false;
    value = mDriver->GetOutputOvercurrent() ? 1.0 : 0.0;
    return true;
}

// --- Plugged sensors -----------------------------------------------------------------------------

void UX930Interface::PollForConnections() {
    if (!GetUsbDriver())
        return;
    const quint32 mask = mDriver->GetDetectedChannels();
    quint32 changed = (mask ^ mDetectedChannels) & 0xFFF;
    // Stored before any event is raised, so a listener that leads back into this method does not
    // see the same change again.
    mDetectedChannels = mask;
    OrvekHardware *hardware = OrvekHardware::Instance();
    for (int bit = 0; bit < 12; ++bit) {
        if (!(changed & (1u << bit)))
            continue;
        const int index = bit < 4 ? mLayout.firstQuadrel + bit
                          : bit < 8 ? mLayout.firstAnalogInput + bit - 4
                                    : mLayout.firstDigital + bit - 8;
        // The UX640 has fewer ports than the mask has bits.
        const bool inGroup = bit < 4 ? In(index, mLayout.firstQuadrel, mLayout.lastQuadrel)
                             : bit < 8 ? In(index, mLayout.firstAnalogInput, mLayout.lastAnalogInput)
                                       : In(index, mLayout.firstDigitalInput, mLayout.lastDigitalInput);
        OrvekInterfaceChannel *channel = inGroup ? Channel(index) : nullptr;
        if (!channel)
            continue;
        const bool plugged = mask & (1u << bit);
        if (channel->HasPlugDetect())
            channel->SetSensorPluggedIn(plugged);
        OrvekSensor *sensor = channel->GetOrvekSensor();
        if (hardware) {
            hardware->GetOrvekDigitalInterface()->UpdateCustomTimerMeasurementValidity();
            if (sensor && channel->GetChannelType() == Quorv::ChannelType::KQDigital)
                sensor->UpdateTimerMeasurementValidity();
        }
        Quorv::ChannelEventArgs channelArgs(channel);
        if (sensor) {
            Quorv::SensorEventArgs sensorArgs(sensor);
            RaiseHardwareEvent(plugged ? &Quorv::IQuorv::SensorConnected : &Quorv::IQuorv::SensorDisconnected,
                               sensorArgs);
        }
        RaiseHardwareEvent(plugged ? &Quorv::IQuorv::ChannelPlugged : &Quorv::IQuorv::ChannelUnplugged, channelArgs);
        // Digital inputs get the plug events above but no automatic detection, because the id is
        // read only on Quadrel and analog channels.
        if (!In(index, mLayout.firstQuadrel, mLayout.lastQuadrel) && !In(index, mLayout.firstAnalog, mLayout.lastAnalog))
            continue;
        if (plugged) {
            ZSystemUtility::SleepMilliseconds(100);
            bool moreChannels = false;
            // When the detection asks for more channels, the set of changes is replaced by the
            // whole mask. The loop does not go back, so this brings in the plugged channels with
            // higher bits than the current one.
            OnAutoDetectSensorAdded(index, mDriver->GetSensorID(index), moreChannels, false);
            if (moreChannels)
                changed = mask;
        } else {
            OnAutoDetectSensorRemoved(index);
        }
    }
    // Sensors on the Quadrel ports are polled on every call, whether or not the mask has changed.
    for (int i = mLayout.firstQuadrel; i <= mLayout.lastQuadrel; ++i) {
        if (OrvekSensor *sensor = SensorOn(i))
            sensor->PollForConnections();
    }
}

// --- Converter timing ----------------------------------------------------------------------------

void UX930Interface::BuildAnalogSourceList() {
    auto takesPart = [this](int channel) {
        return SensorOn(channel) || SensorOn(channel + mLayout.derivedOffset);
    };
    mAnalogSources.clear();
    if (!mIsUX930) {
        for (int channel = mLayout.firstAnalog; channel <= mLayout.lastAnalog; ++channel) {
            if (takesPart(channel))
                mAnalogSources.append(char(channel));
        }
        return;
    }
    quint8 table[10];
    std::fill(std::begin(table), std::end(table), EmptySlot);
    // Channels tied to one converter choose before 4, 5 and 6, which can go on either. With
    // sensors on 4, 7 and 11, channel 11 takes place 0 and brings 14 to place 1, 7 takes the next
    // even place, 2, and 4 takes 3, giving 11, 14, 7, 4. A channel that finds no place is left
    // out.
    for (int channel : {11, 12, 13, 8, 9, 10, 7, 4, 5, 6}) {
        if (!takesPart(channel))
            continue;
        const bool evenOnly = IsOneOf(channel, {7, 8, 11, 12});
        const bool oddOnly = IsOneOf(channel, {9, 10, 13, 14});
        for (int slot = 0; slot < 10; ++slot) {
            if (table[slot] != EmptySlot || (evenOnly && slot % 2) || (oddOnly && slot % 2 == 0))
                continue;
            // Channel 11 (the output's voltage) and 14 (its current) are read as a pair.
            if (channel == 11 && (slot + 1 >= 10 || table[slot + 1] != EmptySlot))
                continue;
            table[slot] = quint8(channel);
            if (channel == 11)
                table[slot + 1] = 14;
            break;
        }
    }
    // Places are filled from the front on both converters, so no used pair follows an empty one
    // and the list can end at the first empty pair. A pair that is half used keeps EmptySlot in
    // its free place, which holds the parity of the places after it.
    int length = 10;
    for (int slot = 0; slot < 10; slot += 2) {
        if (table[slot] == EmptySlot && table[slot + 1] == EmptySlot) {
            length = slot;
            break;
        }
    }
    mAnalogSources = QByteArray(reinterpret_cast<const char *>(table), length);
}

// Rounds a wanted period to one the hardware can keep. It works in whole nanoseconds and splits
// the period into sub-samples that are averaged. An input that is zero, negative or not finite
// returns 0 and leaves the output arguments alone. On the UX640 clockNs is never written, so
// callers must give it a starting value.
double UX930Interface::GetValidKQSamplePeriod(double period, int sourceCount, bool roundUp, int *subSamples,
                                              int *clockNs) const {
    if (!(period > 0) || !std::isfinite(period))
        return 0.0;
    qint64 t = std::max<qint64>(std::llround(std::min(period, 1e6) * 1e9), 100);
    if (mIsUX930) {
        // sourceCount is the number of converter pairs, and three pairs are timed as four. With
        // more than one pair the period cannot go below 1000 ns.
        qint64 n = sourceCount == 3 ? 4 : std::max(sourceCount, 1);
        if (n > 1 && t < 1000)
            t = 1000;
        qint64 d = 1;
        if (t >= 10000 && t <= 99990)
            d = 10;
        else if (t >= 99991 && t <= 999000)
            d = 20;
        else if (t >= 999001 && t <= 9900990)
            d = 200;
        else if (t >= 9900991 && t <= 90909090)
            d = 2000;
        else if (t >= 90909091 && t <= 1000000000)
            d = 20000;
        const qint64 c = t / d;
        // The clock is the part of a sub-sample that one pair gets, rounded down to 50 ns steps.
        // For 1 ms and two pairs, t is 1000000, d is 200, c is 5000 and e is 2500, so the period
        // comes out as 5000 x 200 ns, exactly 1 ms.
        qint64 e = c <= 10000 ? ((c / n) / 50) * 50 : c <= 1000000 ? 500 : 10000;
        e = std::max<qint64>(e, 50);
        if (subSamples)
            *subSamples = int(d);
        if (clockNs)
            *clockNs = int(e);
        return double((c / e) * e * d) * 1e-9;
    }
    qint64 d = 1;
    if (t >= 99991 && t <= 999000)
        d = 10;
    else if (t >= 999001 && t <= 9900990)
        d = 100;
    else if (t >= 9900991 && t <= 90909090)
        d = 1000;
    else if (t >= 90909091 && t <= 1000000000)
        d = 10000;
    qint64 c = t / d;
    // The shortest sub-sample depends on how the sources share the converters. Two channels of
    // different parity can be read side by side and reach 1000 ns, two of the same parity need
    // 2000, and a single one can go down to 500. Three or more sources keep 2000.
    qint64 floor = 2000;
    if (mAnalogSources.size() == 2)
        floor = (quint8(mAnalogSources[0]) % 2) != (quint8(mAnalogSources[1]) % 2) ? 1000 : 2000;
    else if (mAnalogSources.size() <= 1)
        floor = c < 1000 ? 500 : 1000;
    if (c < 2000) {
        c = floor;
    } else {
        // Works in steps of 2000 ns and steps over 24000 and 26000. For 25 ms, c is 25000:
        // rounding up passes 26000 and ends at 40000, giving 40 ms, while rounding down passes
        // 24000 and ends at 20000, giving 20 ms.
        c = roundUp ? (c + 1999) / 2000 * 2000 : c / 2000 * 2000;
        if (c == 24000)
            c = 20000;
        else if (c == 26000)
            c = 40000;
    }
    if (subSamples)
        *subSamples = int(d);
    return double(c * d) * 1e-9;
}

// Turns a requested period into the one that will really be used, by rules that depend on the kind
// of channel. A sensor that is not on this interface gets its request back unchanged.
double UX930Interface::ValidateSamplePeriod(OrvekSensor *sensor, double period, bool roundUp) {
    const int channel = IndexOf(sensor);
    if (channel < 0)
        return period;
    if (In(channel, mLayout.firstPeriod, mLayout.lastPeriod)) {
        // The reachable periods depend on the number of sources, so the list is rebuilt first, as
        // sensors may have changed since the last run. The rounding direction comes from the
        // previous request and not from the roundUp argument: a larger period than last time
        // rounds up, a smaller one rounds down. The previous request therefore has to be read
        // before it is overwritten.
        BuildAnalogSourceList();
        const double current = sensor->GetSamplePeriod(true);
        const double last = mLastRequestedPeriod;
        if (period > 1e-6 && period < 10 && period != current)
            mLastRequestedPeriod = period;
        const bool up = period > last || (period == last && period > current);
        return GetValidKQSamplePeriod(period, mAnalogSources.size() / 2, up, nullptr, nullptr);
    }
    double q = period;
    if (In(channel, mLayout.firstQuadrel, mLayout.lastQuadrel)) {
        // Fast periods on trigger-capable sensors are moved up to 1, 2, 2.5, 4 or 5 times a power
        // of ten. A request for 0.3 ms passes 0.1, 0.2 and 0.25 and becomes 0.4 ms. The small
        // tolerances keep a period that already fits from slipping to the next step through
        // rounding error.
        const bool series = period <= 0.001 && roundUp && sensor->SupportsTrigger();
        q = std::max(period, sensor->GetFastestSamplePeriod(false, series));
        if (series) {
            double chosen = 0.1;
            for (double decade = 1e-6; decade < 0.1 + 1e-12; decade *= 10) {
                bool found = false;
                for (double step : {1.0, 2.0, 2.5, 4.0, 5.0}) {
                    const double candidate = step * decade;
                    if (candidate > 0.1 + 1e-12)
                        break;
                    if (candidate >= q - 1e-15) {
                        chosen = candidate;
                        found = true;
                        break;
                    }
                }
                if (found)
                    break;
            }
            q = chosen;
        }
    } else if (In(channel, mLayout.firstDigital, mLayout.lastDigital)) {
        q = std::max(period, sensor->GetFastestSamplePeriod(false, roundUp));
    } else {
        return period;
    }
    const double unit = q >= 1.0 ? 1e3 : 1e6;
    // Cuts to whole microseconds below one second and to whole milliseconds from there on. The
    // added 0.001 keeps a product such as 399.9999999 from being cut to 399.
    return std::trunc(q * unit + 0.001) / unit;
}

double UX930Interface::GetActualKQVoltage(double volts, int channel) const {
    const ActualScale scale = ActualScaleOf(channel);
    return scale.multiplier * volts / scale.divisor;
}

// Gives the factor and divisor that lead from converter volts to the volts at the plug. A derived
// channel uses the scale of the channel it belongs to. On UX930 channel 4 with gain 10, a
// converter value of 2.5 V means 2 x 2.5 / 10 = 0.5 V. The result is right only if mGains matches
// the gain last sent to the device.
UX930Interface::ActualScale UX930Interface::ActualScaleOf(int channel) const {
    if (mIsUX930) {
        if (In(channel, 4, 7) || In(channel, 41, 44))
            return {2, mGains[In(channel, 4, 7) ? channel - 4 : channel - 41]};
        if (channel == 11 || channel == 48)
            return {1.5, 1};
        if (channel == 14 || channel == 51)
            return {1, 3.413};
        return {1, 1};
    }
    if (In(channel, 2, 3) || In(channel, 10, 11))
        return {1, mGains[In(channel, 2, 3) ? channel - 2 : channel - 10]};
    if (channel == 5 || channel == 13)
        return {1, 25};
    return {1, 1};
}

// --- Sampling set-up -----------------------------------------------------------------------------

void UX930Interface::ConfigureDigitalChannels() {
    OrvekHardware *hardware = OrvekHardware::Instance();
    const bool customTimers = hardware && !hardware->GetOrvekDigitalInterface()->GetCustomTimers().empty();
    bool rotaryFirst = true;
    for (int i = mLayout.firstDigital; i <= mLayout.lastDigital; ++i) {
        OrvekSensor *sensor = SensorOn(i);
        if (!sensor) {
            // Custom timers can use an input without a sensor, so an empty one gets the same mode
            // and debounce as an ordinary digital sensor. Edge records are accepted in
            // HandleDigitalBlock without a sensor too.
            if (customTimers && In(i, mLayout.firstDigitalInput, mLayout.lastDigitalInput)) {
                mDriver->SetDigitalMode(i, 4);
                mDriver->SetDigitalDebounce(i, 100);
            }
            continue;
        }
        const int id = sensor->GetID();
        if (IsPulseTimer(id)) {
            const double period = sensor->GetSamplePeriod(true);
            // The first-sample offset in microseconds places the start of the pulse, which lasts
            // 200: an offset of 0.00005 s gives 50 to 250. HandleDigitalBlock takes the same
            // offset off the measured time again.
            const qint32 begin = qint32(std::lround(sensor->GetFirstSampleTimeOffset() * 1e6));
            mDriver->SetSamplePeriod(i, period);
            mDriver->SetSamplePeriod(i + 1, period);
            mDriver->SetDigitalMode(i, 10);
            mDriver->SetDigitalPulseBegin(i, begin);
            mDriver->SetDigitalPulseEnd(i, begin + 200);
            mDriver->SetDigitalMode(i + 1, 5);
            // Skips the second channel, which has just been set up as part of the pair. Visiting
            // it would overwrite its mode.
            ++i;
            continue;
        }
        if (sensor->IsDigitalCounter()) {
            mDriver->SetSamplePeriod(i, sensor->GetSamplePeriod(true));
            mDriver->SetDigitalMode(i, 1);
            if (IsRotary(id)) {
                // A rotary sensor spans two channels; the pair's first one takes the resolution.
                if (rotaryFirst)
                    mDriver->SetRMSResolution(i, sensor->GetResolution() == 360 ? 360 : 1440);
                rotaryFirst = !rotaryFirst;
            }
            continue;
        }
        mDriver->SetDigitalMode(i, 4);
        mDriver->SetDigitalDebounce(i, 100);
    }
}

// Prepares each connected sensor on the Quadrel ports. Its settings are the normal ones, and
// ConfigureHardwareTrigger changes them afterwards for a port that acts as the trigger source.
bool UX930Interface::ConfigureQuadrelPorts() {
    for (int port = mLayout.firstQuadrel; port <= mLayout.lastQuadrel; ++port) {
        OrvekInterfaceChannel *channel = Channel(port);
        OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr;
        if (!sensor || !IsSensorConnected(channel))
            continue;
        double period = sensor->GetSamplePeriod(true);
        int count = 0;
        // Periods of a minute or more are sampled once a second and thinned out by the sensor: 120
        // s becomes 1 s with a factor of 120. Shorter periods set the factor back to 0, which
        // clears what an earlier run left behind.
        if (period >= 60.0) {
            count = int(std::lround(period));
            period = 1.0;
        }
        sensor->SetDecimationFactor(count);
        mDriver->SetSamplePeriod(port, period);
        mDriver->SetSampleSize(port, sensor->GetRawSampleSize());
        mDriver->SetSendInitialReset(port, sensor->GetSendResetCommand());
        mDriver->SetSampleOffset(port, sensor->GetFirstSampleTimeOffset());
        // A sensor that zeroes on reading and at the start is read once here and the sample is
        // thrown away. The size is limited to the 64 bytes of the buffer.
        if (sensor->GetZeroOnRead() && sensor->GetZeroOnStart()) {
            quint8 discard[64];
            int received = 0;
            mDriver->GetOneSample(port, discard, std::clamp(sensor->GetRawSampleSize(), 0, 64), &received);
        }
        // The rate is sent in whole samples per second with fractions cut off, so 0.01 s gives 100
        // and periods longer than one second give 0.
        if (sensor->SupportsSampleRateCommand())
            SendSensorCommand(port, QByteArray(1, char(SampleRateCommand)) + LE32(period > 0 ? qint64(1 / period) : 0));
        // An empty trigger block replaces whatever the sensor still holds from an earlier run.
        // This has to come before ConfigureHardwareTrigger sends the real one.
        if (sensor->SupportsTrigger())
            SendSensorCommand(port, QByteArray(1, char(TriggerBlockCommand)) + HardwareTrigger::Block(0, 0, 0, 0));
    }
    return true;
}

// Lets the hardware watch for the trigger when it can. The flag is cleared first and set again
// only where a trigger is armed, because HandleQuadrelBlock relies on it to interpret the port's
// data. When the hardware cannot take the trigger, the mode is set to 0 and the result is still
// true, so sampling goes ahead.
bool UX930Interface::ConfigureHardwareTrigger() {
    OrvekTriggerState *trigger = HardwareTrigger::State();
    if (!trigger)
        return true;
    trigger->SetUsingHardwareTrigger(false);
    OrvekMeasurement *source = trigger->GetSource();
    int mode = int(trigger->GetMode());
    double scale = 1.0, offset = 0.0;
    // The trigger may be set on a calculated measurement. The macro leads back to the measured
    // one, and scale and offset convert the trigger level into its units.
    OrvekMeasurement *root = mode != 0 && source && source->GetMacro()
                                 ? source->GetMacro()->GetRootMeasurement(&scale, &offset)
                                 : nullptr;
    OrvekSensor *sensor = root ? root->GetOrvekSensor() : nullptr;
    int channel = IndexOf(sensor);
    const double period = sensor ? sensor->GetSamplePeriod(true) : 0.0;
    // Needs a source on this interface with a period of at most 1 ms: 0.001 qualifies and 0.002
    // does not.
    if (!root || channel < 0 || !(period > 0) || period > 0.001) {
        mDriver->SetTriggerMode(0);
        return true;
    }
    // With a negative scale the measured value falls while the calculated one rises, so modes 2
    // and 3 change places.
    if (scale < 0 && (mode == 2 || mode == 3))
        mode = mode == 2 ? 3 : 2;
    if (In(channel, mLayout.firstQuadrel, mLayout.lastQuadrel)) {
        if (!sensor->SupportsTrigger()) {
            mDriver->SetTriggerMode(0);
            return true;
        }
        QByteArray block = HardwareTrigger::Block(0, 0, 0, 0);
        const int index = sensor->GetRawMeasurementIndex(root);
        if (index >= 0) {
            int pre = int(trigger->GetPreTriggerSize() / period);
            int post = int(trigger->GetPostTriggerSize() / period);
            // The sensor's buffer is treated as 512 samples, and those before the trigger have
            // priority. A request for 400 before and 300 after becomes 400 and 112.
            if (pre > 512) {
                pre = 512;
                post = 0;
            } else if (pre + post > 512) {
                post = 512 - pre;
            }
            // The upper bits carry the kind of trigger and the low four the measurement's index,
            // so mode 2 on index 1 gives 0x31.
            const int kind = mode == 1 ? 0x90 : mode == 2 ? 0x30 : 0x10;
            block = HardwareTrigger::Block(int(trigger->GetLevel() * scale + offset), pre, post, (index & 0xF) | kind);
            // Once armed, the port sends single status bytes at a slow rate, and the samples
            // themselves stay in the sensor until FetchQuadrelTrigger reads them. This must follow
            // ConfigureQuadrelPorts, which sets the ordinary size and period.
            mDriver->SetSampleSize(channel, 1);
            mDriver->SetSamplePeriod(channel, 0.01);
            mDriver->SetSendInitialReset(channel, true);
            trigger->SetUsingHardwareTrigger(true);
        }
        mDriver->SetTriggerMode(0);
        return SendSensorCommand(channel, QByteArray(1, char(TriggerBlockCommand)) + block);
    }
    if (!In(channel, mLayout.firstAnalog, mLayout.lastAnalog) || !(mAnalogPeriod > 0)) {
        mDriver->SetTriggerMode(0);
        return true;
    }
    // For an analog source the interface compares raw converter codes, so the level has to go
    // backwards through the conversion used for samples. The period and the source list must
    // already be known, which is why PreStartSampling works them out first. Both counts are
    // limited to 4080.
    trigger->SetUsingHardwareTrigger(true);
    const int pre = std::min(int(trigger->GetPreTriggerSize() / mAnalogPeriod) + 1, 4080);
    const int post = std::min(int(trigger->GetPostTriggerSize() / mAnalogPeriod) + 1, 4080);
    const double level = trigger->GetLevel();
    double code = 0.0;
    if (mIsUX930) {
        // The measurement with id 1 on channel 11 is the output's current, which is converted on
        // channel 14.
        if (channel == 11 && root->GetID() == 1)
            channel = 14;
        double v = level;
        if (In(channel, 4, 7))
            v = (level * mGains[channel - 4] * scale + offset) * 0.5;
        else if (channel == 14)
            v *= 3.413;
        else if (channel == 11)
            v = v * 2 / 3;
        const int position = mAnalogSources.indexOf(char(channel));
        v += mConverterOffsets[position >= 0 ? position % 2 : 0];
        // Inverts the conversion in ConvertAndAlign: 0 V gives 8192 and 5 V gives 4096. The
        // converter's offset is added above because ConvertAndAlign subtracts it. A level of 2 V
        // on an input with gain 1 is 1 V at the converter, which makes 7372 before any offset.
        code = (v / -5 + 2) * 4096;
    } else {
        double v = level;
        if (In(channel, 2, 3))
            v = level * mGains[channel - 2] * scale + offset;
        else if (channel == 5)
            v *= 25;
        code = (10 - v) * 16384 / 20;
    }
    mDriver->SetTriggerChannel(channel);
    // Codes have 14 bits, so a level beyond the converter's range is held at its nearest end.
    mDriver->SetTriggerLevel(0, int(std::clamp(code, 0.0, 16383.0)));
    mDriver->SetPreTriggerCount(pre);
    mDriver->SetPostTriggerCount(post);
    mDriver->SetTriggerMode(mode >= 1 && mode <= 3 ? mode : 0);
    return true;
}

// Prepares a run; the order of steps matters. Sensors are zeroed and told to start, then digital
// and analog channels are configured, then the Quadrel ports and last the trigger, which overrides
// some port settings and uses the analog period. False means that there is no connection, that the
// trigger set-up failed or that the settings could not be sent.
bool UX930Interface::PreStartSampling() {
    if (!GetUsbDriver())
        return false;
    EnableAutoOutputs(mLayout.firstOutput, mLayout.lastOutput, true);
    mDriver->ResetParams();
    const OrvekInterfaceChannels &channels = GetChannelList();
    for (int i = 0; i < channels.size(); ++i) {
        OrvekInterfaceChannel *channel = channels.at(i);
        OrvekSensor *sensor = channel->GetOrvekSensor();
        if (!sensor)
            continue;
        if (sensor->GetZeroOnStart() && IsSensorConnected(channel)) {
            if (In(i, mLayout.firstQuadrel, mLayout.lastQuadrel) && sensor->SupportsSampleRateCommand())
                SendSensorCommand(i, QByteArray(1, char(SampleRateCommand)) + LE32(5));
            sensor->ZeroSensor();
        }
        sensor->StartSampling();
        if (In(i, mLayout.firstDigital, mLayout.lastDigital) && IsPulseTimer(sensor->GetID()))
            ++i;
    }
    // Clears what the stream handlers carry from one digital word to the next, so times and rotary
    // counts of the last run do not leak into this one.
    mWrapCount = 0;
    std::fill(mRotaryFirst.begin(), mRotaryFirst.end(), 0);
    mDriver->SetBatchMode(true);
    ConfigureDigitalChannels();

    BuildAnalogSourceList();
    mAnalogPeriod = 0.0;
    for (int i = mLayout.firstAnalog; i <= mLayout.lastAnalog; ++i) {
        OrvekSensor *sensor = SensorOn(i);
        if (!sensor)
            continue;
        const double p = sensor->GetSamplePeriod(true);
        // The analog sensors share one rate, so the last one found stands for them. A value of 0
        // after the loop means that no analog channel has a sensor, which is tested further down.
        mAnalogPeriod = p;
        if (p >= 60.0) {
            mDriver->SetSamplePeriod(i, 1.0);
            sensor->SetDecimationFactor(int(std::lround(p)));
        } else {
            mDriver->SetSamplePeriod(i, p);
            sensor->SetDecimationFactor(0);
        }
        if (In(i, mLayout.firstAnalogInput, mLayout.lastAnalogInput)) {
            const int gain = GainOfSetting(sensor->GetGainIndex());
            mDriver->SetGain(i, gain);
            mGains[i - mLayout.firstAnalogInput] = gain;
        }
    }
    // Inputs without a sensor go back to gain 1. Otherwise the gain of a sensor that has been
    // removed would still scale the readings of the input's derived channel.
    for (int i = mLayout.firstAnalogInput; i <= mLayout.lastAnalogInput; ++i) {
        if (!SensorOn(i))
            mGains[i - mLayout.firstAnalogInput] = 1;
    }
    for (int i = mLayout.firstTimed; i <= mLayout.lastDerived; ++i) {
        if (OrvekSensor *sensor = SensorOn(i))
            mDriver->SetSamplePeriod(i, sensor->GetSamplePeriod(true));
    }
    mClockPeriod = 0.0;
    if (!mAnalogSources.isEmpty()) {
        mDriver->SetAnalogSampleSources(reinterpret_cast<const quint8 *>(mAnalogSources.constData()),
                                        mAnalogSources.size());
        if (mAnalogPeriod == 0.0 && GetChannelList().size() > mLayout.lastDerived) {
            // Only derived channels are in use: the converters still need a rate of their own.
            mDriver->SetInhibitData(mLayout.firstAnalogInput, true);
            mAnalogPeriod = mIsUX930 ? 1e-6 : 2e-6;
            mDriver->SetSamplePeriod(mLayout.firstAnalogInput, mAnalogPeriod);
        }
        int subSamples = 1, clockNs = 0;
        // The requested period is converted by the same routine that validated it, now for the
        // number of sub-samples and the clock. For 1 ms and one UX930 pair this gives 200
        // sub-samples and 5000 ns. On the UX640 clockNs stays 0, and so does mClockPeriod, which
        // makes the alignment in LaneOf leave samples as they are.
        GetValidKQSamplePeriod(mAnalogPeriod, mAnalogSources.size() / 2, false, &subSamples, &clockNs);
        mClockPeriod = clockNs * 1e-9;
        if (mIsUX930)
            mDriver->SetADCClkPeriodPs(clockNs * 1000);
        mDriver->SetSubSampleSize(subSamples);
        mDriver->SetAverageSize(subSamples);
    }
    OrvekTriggerState *trigger = HardwareTrigger::State();
    // The poll period is 1 when a trigger with a source is set and 10 otherwise.
    mDriver->SetPollPeriod(trigger && trigger->GetMode() != ZData::TriggerMode::None && trigger->GetSource() ? 1 : 10);
    ConfigureQuadrelPorts();
    if (!ConfigureHardwareTrigger()) {
        mDriver->SetBatchMode(false);
        mDriver->FlushParams();
        return false;
    }
    const bool flushed = mDriver->FlushParams();
    mDriver->SetBatchMode(false);
    mFirstBlock = true;
    // Previous samples belong to the last run, so the alignment must not start from them.
    std::fill(std::begin(mHavePrevious), std::end(mHavePrevious), false);
    for (char source : std::as_const(mAnalogSources)) {
        if (OrvekSensor *sensor = SensorOn(quint8(source)))
            sensor->SetFirstSampleTimeOffset(0.0);
    }
    return flushed;
}

// Drops a header left from an earlier run; otherwise the first bytes of the new stream would be
// taken for its payload. It also allows one error event for the new run. Without a connection the
// result is false and PollForData does nothing.
bool UX930Interface::StartSampling(int argument) {
    mPendingHeader = 0;
    mStreamErrorReported = false;
    mSampling = GetUsbDriver() && mDriver->StartSampling(argument);
    return mSampling;
}

bool UX930Interface::StopSampling() {
    mDriver->StopSampling();
    mSampling = false;
    EnableAutoOutputs(mLayout.firstOutput, mLayout.lastOutput, false);
    return OrvekInterface::StopSampling();
}

// --- The stream ----------------------------------------------------------------------------------

void UX930Interface::StopOnStreamError(int code) {
    StopSampling();
    if (mStreamErrorReported)
        return;
    mStreamErrorReported = true;
    Quorv::ErrorEventArgs args{Quorv::ErrorCode::Enum(code)};
    RaiseHardwareEvent(&Quorv::IQuorv::HardwareError, args);
}

// Takes blocks from the driver's queue. A header has 0xC3 in its lowest byte, then the block type,
// then a 16-bit payload length, so 0x000804C3 is a block of type 4 with 8 bytes. If the payload
// has not fully arrived, the header waits in mPendingHeader for the next call. Zero can mean "no
// header" there, because a valid one always contains 0xC3.
void UX930Interface::PollForData() {
    if (!mSampling)
        return;
    const qint64 start = ZSystemUtility::GetTickCountMilliseconds();
    for (;;) {
        long received = 0;
        if (mPendingHeader == 0) {
            quint8 header[4];
            // Only a whole header is taken; a part stays queued for the next poll.
            if (mDriver->GetQueuedCount() < 4)
                break;
            mDriver->GetSampleData(header, 4, &received);
            const quint32 word = qFromLittleEndian<quint32>(header);
            if ((word & 0xFF) != 0xC3) {
                qDebug().noquote() << QString::asprintf("Invalid UX930 block header %08x\n", word);
                mPendingHeader = 0;
                StopOnStreamError(3);
                return;
            }
            mPendingHeader = word;
        }
        const int length = int(mPendingHeader >> 16);
        // Payloads take up whole groups of four bytes in the stream, so 6 bytes occupy 8. The
        // padding has to be read as well, or the next header would be looked for in the wrong
        // place.
        const int padded = (length + 3) & ~3;
        if (mDriver->GetQueuedCount() < padded)
            break;
        mDriver->GetSampleData(mBlock.data(), padded, &received);
        const int type = int((mPendingHeader >> 8) & 0xFF);
        const quint32 header = mPendingHeader;
        mPendingHeader = 0;
        if (type == 8 || type == 12) {
            if (type == 12)
                qDebug().noquote() << QString::asprintf("UX930 sensor disconnect error: src=%d",
                                                        length >= 4 ? qFromLittleEndian<qint32>(mBlock.constData()) : -1);
            StopOnStreamError(type == 8 ? 3 : 2);
            return;
        }
        // The payload has already been taken from the queue, so an unknown type costs only its own
        // block and the stream stays in step.
        if (type > 12) {
            qDebug().noquote() << QString::asprintf("Unsupported data request: %08x", header);
        } else {
            HandleBlock(type, length);
        }
        // A listener reached through the block's handler may have stopped sampling.
        if (!mSampling)
            return;
        // Gives control back to the caller after about 100 ms, even if blocks are still queued.
        // The driver's error checks below are then left for a later call.
        if (ZSystemUtility::GetTickCountMilliseconds() - start > 100)
            return;
    }
    if (mDriver->HasOverflowed()) {
        StopOnStreamError(3);
    } else if (mDriver->HasReadError()) {
        qDebug() << "UX930 driver read error";
        StopOnStreamError(2);
    }
}

// Sends a block to the code for its type. Types 0 to 3 are the Quadrel ports, and the small
// trigger and value blocks are handled right here.
void UX930Interface::HandleBlock(int type, int length) {
    const quint8 *payload = reinterpret_cast<const quint8 *>(mBlock.constData());
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
        HandleQuadrelBlock(mLayout.firstQuadrel + type, payload, length);
        return;
    case 4: HandleAnalogBlock(payload, length, false); return;
    case 5: HandleDigitalBlock(payload, length); return;
    case 6: {
        OrvekTriggerState *trigger = HardwareTrigger::State();
        OrvekMeasurement *source = trigger ? trigger->GetSource() : nullptr;
        OrvekSensor *sensor = source ? source->GetOrvekSensor() : nullptr;
        if (length < 4 || !trigger || !sensor)
            return;
        const double period = sensor->GetSamplePeriod(true);
        // The block carries the sample number of the trigger. With a period of 1 ms, number 5000
        // means 5 s, and with 0.5 s of data wanted before it each analog sensor starts at index
        // 4500.
        const double time = qFromLittleEndian<quint32>(payload) * period;
        trigger->SetTriggerTime(time);
        for (char channel : std::as_const(mAnalogSources)) {
            OrvekSensor *analog = SensorOn(quint8(channel));
            const double own = analog ? analog->GetSamplePeriod(true) : 0.0;
            if (own > 0)
                analog->SetTriggerStartIndex(int((time - trigger->GetPreTriggerSize()) / own));
        }
        return;
    }
    case 7:
        if (OrvekTriggerState *trigger = HardwareTrigger::State())
            trigger->SetTriggered(true);
        return;
    case 9: HandleAnalogBlock(payload, length, true); return;
    case 10:
        // Records of eight bytes: a channel number and a value in thousandths, so 2500 becomes
        // 2.5. An incomplete record at the end is ignored, and so is a channel number beyond the
        // list.
        for (int at = 0; at + 8 <= length; at += 8) {
            const quint32 channel = qFromLittleEndian<quint32>(payload + at);
            OrvekSensor *sensor = channel < quint32(GetChannelList().size()) ? SensorOn(int(channel)) : nullptr;
            if (!sensor)
                continue;
            const double value = qFromLittleEndian<qint32>(payload + at + 4) / 1000.0;
            sensor->ProcessData(reinterpret_cast<const unsigned char *>(&value), 8, false);
        }
        return;
    case 11: {
        const qint32 q = length >= 4 ? qFromLittleEndian<qint32>(payload) : 0;
        if (q == 0) {
            qDebug() << "UX930Interface: dropped a difference block without a divisor";
            return;
        }
        for (int at = 4; at + 12 <= length; at += 12) {
            const quint32 channel = qFromLittleEndian<quint32>(payload + at);
            OrvekSensor *sensor = channel < quint32(GetChannelList().size()) ? SensorOn(int(channel)) : nullptr;
            if (!sensor)
                continue;
            const qint64 a = qFromLittleEndian<qint32>(payload + at + 4);
            const qint64 b = qFromLittleEndian<qint32>(payload + at + 8);
            // The difference of two totals is divided by the common divisor in whole numbers and
            // then scaled to volts. With a divisor of 100 and totals of 0 and 409600, this gives
            // 4096 x 10 / 16384 = 2.5 V before the channel's own scale. The totals are widened to
            // 64 bits so that the subtraction cannot overflow.
            const double value = GetActualKQVoltage(double((b - a) / q) * 10 / 16384, int(channel));
            sensor->ProcessData(reinterpret_cast<const unsigned char *>(&value), 8, false);
        }
        return;
    }
    default: return;
    }
}

// Collects what converting one position of the source list needs, including its last sample from
// the previous block. For position 3, in pair 1, with a clock of 0.5 microseconds and a period of
// 10, keep is 1 - 0.05 = 0.95. The state is a copy, so it must be handed back with KeepLane after
// the block.
UX930Interface::Lane UX930Interface::LaneOf(int position) const {
    Lane lane;
    lane.offset = mConverterOffsets[position % 2];
    lane.addCurrent = !mIsUX930 && quint8(mAnalogSources.at(position)) == 5;
    // The pair is converted this long after pair 0: its samples are moved back onto pair 0's time.
    lane.align = position >= 2 && position < 10 && mAnalogPeriod > 0;
    if (lane.align)
        lane.keep = 1.0 - (position / 2) * mClockPeriod / mAnalogPeriod;
    if (position < 10) {
        lane.previous = mPreviousSamples[position];
        lane.have = mHavePrevious[position];
    }
    return lane;
}

// Without this the next block would align its first sample against an outdated one. The limit of
// 10 is the size of the stored arrays.
void UX930Interface::KeepLane(const Lane &lane, int position) {
    if (position < 10) {
        mPreviousSamples[position] = lane.previous;
        mHavePrevious[position] = lane.have;
    }
}

// Converts a code to volts, so 4096 gives 5 V before the offset, then shifts it in time by going
// only the part keep of the way from the previous value: from 1.0 to 2.0 with keep 0.95 gives
// 1.95. Samples of one lane must come in time order, since each call changes the lane.
double UX930Interface::ConvertAndAlign(double raw, Lane &lane) const {
    double v = 10.0 - raw * 20.0 / 16384.0 - lane.offset;
    if (lane.addCurrent)
        v += mCurrentOffset;
    if (lane.align) {
        // The very first sample of a position after the start is its own previous one.
        const double m = lane.have ? lane.previous : v;
        v = m + (v - m) * lane.keep;
    }
    lane.previous = v;
    lane.have = true;
    return v;
}

// Decodes a block of analog frames, each holding one sample per entry of mAnalogSources. With sums
// set, the block starts with a count and carries 32-bit totals to be divided by it: 819200 with a
// count of 100 is code 8192, or 0 V.
void UX930Interface::HandleAnalogBlock(const quint8 *payload, int length, bool sums) {
    const int n = mAnalogSources.size();
    const int header = sums ? 4 : 0;
    const int sampleSize = sums ? 4 : 2;
    const qint64 k = sums && length >= 4 ? qint64(qFromLittleEndian<quint32>(payload)) : 1;
    const int frameBytes = n * sampleSize;
    // Only whole frames are accepted. Four sources of two bytes make a frame of 8, so 24 bytes are
    // three frames and 26 are dropped. The test for no sources comes first and keeps the remainder
    // from dividing by zero.
    if (n == 0 || k == 0 || length < header + frameBytes || (length - header) % frameBytes != 0) {
        qDebug() << "UX930Interface: dropped an analog block of" << length << "bytes for" << n << "sources";
        return;
    }
    const int frames = (length - header) / frameBytes;
    const quint8 *data = payload + header;
    const double divisor = double(k);
    const auto rawAt = [&](int frame, int position) {
        const quint8 *at = data + frame * frameBytes + sampleSize * position;
        return sums ? double(qFromLittleEndian<quint32>(at)) / divisor : double(qFromLittleEndian<quint16>(at));
    };
    // Goes through the block one position at a time and not frame by frame, so each sensor
    // receives its samples in one call and the lane carries over from frame to frame. Positions
    // without a sensor are converted as well.
    for (int a = 0; a < n; ++a) {
        const int channel = quint8(mAnalogSources.at(a));
        // Channel 11 is followed by 14 in the source list, and its sensor gets both as alternating
        // voltage and current values. The extra step at the end of the loop keeps 14 from being
        // handled again on its own.
        const bool currentPair = mIsUX930 && channel == 11 && a + 1 < n;
        OrvekSensor *sensor = SensorOn(channel);
        mVolts.resize(frames * (currentPair ? 2 : 1));
        double *out = mVolts.data();
        // What stays the same over the block is worked out once per position.
        Lane lane = LaneOf(a);
        const ActualScale scale = ActualScaleOf(channel);
        if (currentPair) {
            Lane current = LaneOf(a + 1);
            for (int f = 0; f < frames; ++f) {
                *out++ = scale.multiplier * ConvertAndAlign(rawAt(f, a), lane) / scale.divisor;
                *out++ = ConvertAndAlign(rawAt(f, a + 1), current) / 3.413;
            }
            KeepLane(current, a + 1);
        } else if (scale.multiplier == 1 && scale.divisor == 1) {
            for (int f = 0; f < frames; ++f)
                *out++ = ConvertAndAlign(rawAt(f, a), lane);
        } else {
            for (int f = 0; f < frames; ++f)
                *out++ = scale.multiplier * ConvertAndAlign(rawAt(f, a), lane) / scale.divisor;
        }
        KeepLane(lane, a);
        if (sensor)
            sensor->ProcessData(reinterpret_cast<const unsigned char *>(mVolts.constData()),
                                int(out - mVolts.constData()) * 8, false);
        if (currentPair)
            ++a;
    }
    mFirstBlock = false;
}

// Each 32-bit word holds the time or count in its low 26 bits, then four bits for the channel
// offset and two for the kind. 0x440003E8 is kind 1 on the second digital channel with a value of
// 1000.
void UX930Interface::HandleDigitalBlock(const quint8 *payload, int length) {
    OrvekHardware *hardware = OrvekHardware::Instance();
    for (int at = 0; at + 4 <= length; at += 4) {
        const quint32 word = qFromLittleEndian<quint32>(payload + at);
        const quint32 micros = word & 0x3FFFFFF;
        const int offset = int((word >> 26) & 0xF);
        const int kind = int(word >> 30);
        // Offset 15 is not a channel but marks a wrap of the 26-bit time, which covers about 67
        // seconds. Words must be handled in the order they arrive, because an edge's time uses the
        // number of wraps seen so far.
        if (offset == 15) {
            ++mWrapCount;
            continue;
        }
        const int index = mLayout.firstDigital + offset;
        if (index > mLayout.lastDigital)
            continue;
        OrvekInterfaceChannel *channel = Channel(index);
        if (!channel)
            continue;
        OrvekSensor *sensor = channel->GetOrvekSensor();
        switch (kind) {
        case 0:
        case 1: {
            // Edges go to the shared digital interface whether or not the channel has a sensor,
            // which lets custom timers use them. Kind 1 is reported as state 1 and kind 0 as state
            // 2.
            DigitalEventRecord record;
            record.mTime = EdgeTime(mWrapCount, micros);
            record.mValue = 0;
            record.mChannel = channel;
            record.mState = kind == 1 ? 1 : 2;
            if (hardware) {
                hardware->GetOrvekDigitalInterface()->ProcessData(record);
                Quorv::DigitalEventArgs args(this, index, 0);
                hardware->DigitalEvent.Raise(*hardware, args);
            }
            break;
        }
        case 2: {
            if (!sensor)
                break;
            if (IsRotary(sensor->GetID())) {
                // The pair's first channel holds the count; its second delivers the difference.
                const bool first = index + 1 <= mLayout.lastDigital && SensorOn(index + 1) == sensor;
                if (first) {
                    mRotaryFirst[index] = qint32(micros);
                } else {
                    const qint32 value = mRotaryFirst.value(index - 1) - qint32(micros);
                    sensor->ProcessData(reinterpret_cast<const unsigned char *>(&value), 4, false);
                }
            } else {
                const quint32 value = micros & 0xFFFF;
                sensor->ProcessData(reinterpret_cast<const unsigned char *>(&value), 4, false);
            }
            break;
        }
        case 3: {
            if (!sensor)
                break;
            // The time is counted from before the pulse, so the pulse's offset and a fixed 329 are
            // taken off. With an offset of 50 microseconds, a count of 1379 becomes 1000. Counts
            // shorter than the delay become 0 and not negative.
            const qint64 delay = std::llround(sensor->GetFirstSampleTimeOffset() * 1e6 + 329);
            const qint32 value = qint32(std::max<qint64>(qint64(micros) - delay, 0));
            sensor->ProcessData(reinterpret_cast<const unsigned char *>(&value), 4, false);
            break;
        }
        default: break;
        }
    }
}

// What the bytes mean depends on the trigger. While this port's sensor holds an armed hardware
// trigger, they are status bytes: bit 0 in any of them starts the download, and they are not
// passed on as measurements. Otherwise they go to the digital adapter's interface or straight to
// the sensor.
void UX930Interface::HandleQuadrelBlock(int port, const quint8 *payload, int length) {
    OrvekSensor *sensor = SensorOn(port);
    if (!sensor || length <= 0)
        return;
    OrvekTriggerState *trigger = HardwareTrigger::State();
    OrvekMeasurement *source = trigger ? trigger->GetSource() : nullptr;
    if (trigger && trigger->IsUsingHardwareTrigger() && source && source->GetOrvekSensor() == sensor) {
        if (std::any_of(payload, payload + length, [](quint8 b) { return b & 1; }))
            FetchQuadrelTrigger(port, sensor);
        return;
    }
    if (sensor->IsDigitalAdapter()) {
        if (OrvekHardware *hardware = OrvekHardware::Instance()) {
            if (QuadrelDigitalInterface *adapters = hardware->GetQuadrelDigitalInterface(true))
                adapters->ProcessData(sensor, const_cast<quint8 *>(payload), length, false);
        }
        return;
    }
    sensor->ProcessData(payload, length, false);
}

// Reads the samples a sensor recorded around its own trigger. The driver's sampling is stopped
// before the sensor is sent its commands. The trigger state must exist, which the caller has
// checked. If a transfer fails, the method returns without delivering data or marking the burst
// complete.
void UX930Interface::FetchQuadrelTrigger(int port, OrvekSensor *sensor) {
    OrvekTriggerState *trigger = HardwareTrigger::State();
    trigger->SetTriggered(true);
    mDriver->StopSampling();
    quint8 result[12] = {};
    if (!SendSensorCommand(port, QByteArray(1, char(TriggerResultCommand))) || !ReadSensorReply(port, result, 12))
        return;
    const int index = qFromLittleEndian<qint32>(result + 6);
    const double period = sensor->GetSamplePeriod(true);
    if (!(period > 0))
        return;
    const double pre = trigger->GetPreTriggerSize(), post = trigger->GetPostTriggerSize();
    // The index in the result is the end of the recording. With a period of 1 ms, 0.1 s before and
    // 0.2 s after the trigger, and an index of 5000, the trigger lies at sample 4800, or 4.8 s,
    // and the data starts at sample 4700.
    trigger->SetTriggerTime((index - int(post / period)) * period);
    sensor->SetTriggerStartIndex(index - int((pre + post) / period));
    const int bytes = std::clamp(std::min(int(pre / period) + int(post / period), 512) * sensor->GetRawSampleSize(), 0,
                                 BlockBufferSize);
    QByteArray command(1, char(TriggerBufferCommand));
    // Asks for the last bytes of the buffer by a negative start and a length, both as 16-bit
    // numbers with the low byte first. For 600 bytes the message is 0C A8 FD 58 02.
    command.append(char((-bytes) & 0xFF)).append(char(((-bytes) >> 8) & 0xFF));
    command.append(char(bytes & 0xFF)).append(char((bytes >> 8) & 0xFF));
    QByteArray buffer(bytes, '\0');
    if (!SendSensorCommand(port, command) || !ReadSensorReply(port, buffer.data(), bytes))
        return;
    if (OrvekHardware *hardware = OrvekHardware::Instance())
        hardware->TriggerFired.Raise(0);
    sensor->ProcessData(reinterpret_cast<const unsigned char *>(buffer.constData()), bytes, false);
    sensor->SetBurstComplete(true);
}

// --- Single readings -----------------------------------------------------------------------------

double UX930Interface::ReadOneValue(OrvekMeasurement *measurement) {
    OrvekSensor *sensor = measurement ? measurement->GetOrvekSensor() : nullptr;
    const int channel = IndexOf(sensor);
    if (channel < 0 || !GetUsbDriver())
        return 0.0;
    quint8 sample[256] = {};
    int size = 0;
    if (In(channel, mLayout.firstQuadrel, mLayout.lastQuadrel)) {
        size = sensor->GetRawSampleSize();
        if (size < 1 || size > 255)
            return 0.0;
        mDriver->SetSampleSize(channel, size);
    } else if (In(channel, mLayout.firstDigital, mLayout.lastDigital)) {
        size = 4;
    } else if (In(channel, mLayout.firstAnalog, mLayout.lastAnalog)) {
        if (In(channel, mLayout.firstAnalogInput, mLayout.lastAnalogInput)) {
            // The gain is sent and remembered together, because GetActualKQVoltage divides by the
            // remembered one further down.
            const int gain = GainOfSetting(sensor->GetGainIndex());
            mGains[channel - mLayout.firstAnalogInput] = gain;
            mDriver->SetGain(channel, gain);
        }
        // The UX640 adds up 1000 conversions for a single reading, so its answer is a 32-bit total
        // that is divided by 1000 below. The UX930 returns one 16-bit code.
        if (!mIsUX930) {
            mDriver->SetSamplePeriod(channel, 0.01);
            mDriver->SetSubSampleSize(1000);
            mDriver->SetAverageSize(1000);
        }
        size = mIsUX930 ? 2 : 4;
    } else {
        size = std::clamp(sensor->GetRawSampleSize(), 1, 255);
    }
    int received = 0;
    if (!mDriver->GetOneSample(channel, sample, size, &received) || received < size)
        return 0.0;
    if (sensor->GetID() == 21130) {
        const quint32 v = qFromLittleEndian<quint32>(sample);
        // Takes off the same fixed 329 as the stream does for pulse timing, without going below
        // zero: 329 gives 0 and 330 gives 1.
        qToLittleEndian<quint32>(v < 330 ? 0 : v - 329, sample);
    }
    if (In(channel, mLayout.firstAnalog, mLayout.lastAnalog)) {
        const double raw = mIsUX930 ? double(qFromLittleEndian<quint16>(sample)) : double(qFromLittleEndian<quint32>(sample));
        const double k = mIsUX930 ? 1.0 : 1000.0;
        const double value = GetActualKQVoltage(10.0 - raw * 20.0 / 16384.0 / k, channel);
        sensor->ProcessData(reinterpret_cast<const unsigned char *>(&value), 8, true);
    } else {
        sensor->ProcessData(sample, size, true);
    }
    // Must follow ProcessData, which is given the sample just read. A measurement without a macro
    // gives 0.0.
    return measurement->GetMacro() ? measurement->GetMacro()->GetPoint().y : 0.0;
}
