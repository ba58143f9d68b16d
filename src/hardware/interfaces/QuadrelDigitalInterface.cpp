/*
 * Presents the inputs of several digital adapters as one flat list of channels. Each adapter is
 * itself a sensor on another interface, its carrier, and occupies a record in mRecords that maps
 * its inputs to a run of neighbouring channels and holds the decoding state. Raw bytes enter
 * through ProcessData, which picks a decoder by adapter ID; the decoders send level changes to the
 * shared timer interface through SendEvent and pulse totals to the channel's sensor through
 * ReportCount. PreStartSampling must run before data arrives, because it marks the counting inputs
 * and sets the frame size that decoding relies on. Removing an adapter only vacates its record, so
 * the channel positions of the other records stay valid.
 */
#include "hardware/interfaces/QuadrelDigitalInterface.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/strings/QStringHelper.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/NameValuePairVector.h"
#include "hwresource/ZHWResourceInfo.h"

#include "hardware/interfaces/DigitalEventRecord.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "base/timers/ZSystemUtility.h"

#include <QDebug>
#include <QtEndian>
#include <QDomDocument>
#include <QDomElement>
#include <QUuid>

namespace {

// A document cannot make the interface build more channels than this.
constexpr int sMaxChannels = 4096;

// Accepts null, so callers can pass the adapter of a vacant record without testing it first.
bool IsPhotogateAdapter(const OrvekSensor *adapter) {
    return adapter && (adapter->GetID() == 266 || adapter->GetID() == 2055);
}

} // namespace

QuadrelDigitalInterface::QuadrelDigitalInterface() {
    SetInterfaceType(ZData::InterfaceType::DigitalAdapter);
    SetNameTag(QStringLiteral("Quadrel Digital"));
}

QuadrelDigitalInterface::~QuadrelDigitalInterface() {
    // Sensors still attached are announced as removed and deleted here, while the channels that
    // hold them exist; the base class reset follows.
    ClearAllInputs();
    OrvekInterface::ResetInterface();
}

// Doubles as the test for a supported adapter: 0 means the ID is not one, and AddAdapter,
// AddAdapterAtPosition and Open all reject such a sensor.
int QuadrelDigitalInterface::InputCountOf(int sensorID) {
    switch (sensorID) {
    case 266:
    case 2055: return 4;
    case 1128:
    case 1129: return 2;
    default: return 0;
    }
}

const QuadrelDigitalInterface::Record *QuadrelDigitalInterface::FindRecord(const OrvekSensor *adapter) const {
    // Vacant records hold a null adapter, so without this test a null argument would match the
    // first vacancy. The returned pointer points into mRecords and must not be kept across a
    // change to that list.
    if (!adapter)
        return nullptr;
    for (const Record &record : mRecords) {
        if (record.mAdapter == adapter)
            return &record;
    }
    return nullptr;
}

// Open can create records that reach past the channel list, since adapter sizes and channel
// indexes come from separate elements. Code that indexes channels with at() tests this first;
// other places use value() and check for null.
bool QuadrelDigitalInterface::Fits(const Record &record) const {
    return record.mFirstChannel >= 0 && record.mFirstChannel + record.mInputs.size() <= GetChannelList().size();
}

void QuadrelDigitalInterface::AppendChannels(int count) {
    for (int i = 0; i < count; ++i) {
        auto *channel = new OrvekInterfaceChannel(this);
        // Taken before the channel is appended, so the ID equals the position in the list. The
        // visible name counts from one: ID 4 becomes "Digital 5".
        const int id = GetChannelList().size();
        channel->SetChannelID(id);
        channel->SetChannelType(Quorv::ChannelType::KQDigital);
        channel->SetPlugDetect(true);
        channel->SetSensorPluggedIn(false);
        channel->SetName(QStringLiteral("Digital %1").arg(id + 1));
        AppendChannel(channel);
    }
}

void QuadrelDigitalInterface::AppendRecord(OrvekSensor *adapter, int inputs, int port) {
    Record record;
    record.mAdapter = adapter;
    record.mPort = port;
    for (const Record &earlier : std::as_const(mRecords))
        record.mFirstChannel += earlier.mInputs.size();
    record.mInputs.resize(inputs);
    // Records lie back to back: the channels of a new one follow those of the records before it.
    const int missing = record.mFirstChannel + inputs - GetChannelList().size();
    // Channels that already exist are reused. A record that starts at channel 4 with 2 inputs
    // needs 6 channels, so with 5 present one is added, and with 8 present the difference is
    // negative and none is.
    if (missing > 0)
        AppendChannels(missing);
    mRecords.append(record);
}

// Returns false for null, for an unsupported ID and for an adapter that already has a record, so
// an adapter is never entered twice through here.
bool QuadrelDigitalInterface::AddAdapter(OrvekSensor *adapter, int port) {
    const int inputs = adapter ? InputCountOf(adapter->GetID()) : 0;
    if (inputs == 0 || FindRecord(adapter))
        return false;
    for (Record &record : mRecords) {
        // A vacancy is filled only when its input count matches, because its channels are already
        // laid out and the following records start right behind them.
        if (!record.mAdapter && record.mInputs.size() == inputs) {
            record.mAdapter = adapter;
            UpdateUniqueChannelIDStrings();
            // Leaves before the event below, so InterfaceAdded is raised only when a record was
            // appended.
            return true;
        }
    }
    AppendRecord(adapter, inputs, port);
    UpdateUniqueChannelIDStrings();
    Quorv::InterfaceEventArgs args(this);
    RaiseHardwareEvent(&Quorv::IQuorv::InterfaceAdded, args);
    return true;
}

// The position counts records, not channels, and must name an existing one; this method never
// appends.
bool QuadrelDigitalInterface::AddAdapterAtPosition(OrvekSensor *adapter, int position) {
    if (!adapter || InputCountOf(adapter->GetID()) == 0 || FindRecord(adapter) || position < 0
        || position >= mRecords.size())
        return false;
    mRecords[position].mAdapter = adapter;
    return true;
}

// The record stays in place with its inputs and channels. Erasing it would shift the record
// indexes, and AddAdapter can later put an adapter of the same input count into the gap.
void QuadrelDigitalInterface::RemoveAdapter(OrvekSensor *adapter) {
    for (Record &record : mRecords) {
        if (adapter && record.mAdapter == adapter)
            record.mAdapter = nullptr;
    }
}

// An input blocks removal if it holds a sensor or has a digital probe ID set. An adapter without a
// record yields no channels and therefore counts as removable.
bool QuadrelDigitalInterface::CanRemoveAdapter(OrvekSensor *adapter) const {
    const OrvekInterfaceChannels channels = GetChannelsForDigitalAdapter(adapter);
    for (const OrvekInterfaceChannel *channel : channels) {
        if (channel->GetOrvekSensor() || channel->GetDigitalProbeID() != 0)
            return false;
    }
    return true;
}

int QuadrelDigitalInterface::CountAdapters() const {
    int count = 0;
    for (const Record &record : mRecords)
        count += record.mAdapter ? 1 : 0;
    return count;
}

int QuadrelDigitalInterface::GetAdapterIndex(OrvekSensor *adapter) const {
    const Record *record = FindRecord(adapter);
    // FindRecord returns a pointer to an element of mRecords, so its distance from the start of
    // the array is the index.
    return record ? int(record - mRecords.constData()) : -1;
}

OrvekSensor *QuadrelDigitalInterface::GetAdapterAtChannel(int channelID, int &inputIndex) const {
    if (channelID < 0 || channelID >= GetChannelList().size())
        return nullptr;
    const Record *found = nullptr;
    // Relies on the records being in ascending channel order: the last one that starts at or
    // before the channel wins. With records starting at 0 and 4, channel 5 belongs to the second,
    // at input 1. A vacant record still sets inputIndex although the result is null.
    for (const Record &record : mRecords) {
        if (record.mFirstChannel <= channelID)
            found = &record;
    }
    if (!found)
        return nullptr;
    inputIndex = channelID - found->mFirstChannel;
    return found->mAdapter;
}

// Looks the channel up by pointer, so a null channel or one of another interface gives -1 and no
// record. The output is written only on a match, and a null pointer is accepted when the caller
// does not need the input number. The casts serve the list search alone; the channel is not
// modified.
const QuadrelDigitalInterface::Record *QuadrelDigitalInterface::RecordOfChannel(const Quorv::IInterfaceChannel *channel,
                                                                                int *input) const {
    const int position = channel ? GetChannelList().indexOf(static_cast<OrvekInterfaceChannel *>(
                                       const_cast<Quorv::IInterfaceChannel *>(channel)))
                                 : -1;
    if (position < 0)
        return nullptr;
    for (const Record &record : mRecords) {
        if (position >= record.mFirstChannel && position < record.mFirstChannel + record.mInputs.size()) {
            if (input)
                *input = position - record.mFirstChannel;
            return &record;
        }
    }
    return nullptr;
}

OrvekSensor *QuadrelDigitalInterface::GetDigitalAdapterForSensor(Quorv::IInterfaceChannel *channel) const {
    const Record *record = RecordOfChannel(channel, nullptr);
    return record ? record->mAdapter : nullptr;
}

OrvekSensor *QuadrelDigitalInterface::GetDigitalAdapterForSensor(Quorv::IInterfaceChannel *channel,
                                                                 int &inputIndex) const {
    const Record *record = RecordOfChannel(channel, &inputIndex);
    return record ? record->mAdapter : nullptr;
}

OrvekInterfaceChannels QuadrelDigitalInterface::GetChannelsForDigitalAdapter(OrvekSensor *adapter) const {
    OrvekInterfaceChannels channels;
    const Record *record = FindRecord(adapter);
    // The result is either all channels of the adapter or none, so callers never handle a partial
    // set.
    if (!record || !Fits(*record))
        return channels;
    for (int i = 0; i < record->mInputs.size(); ++i)
        channels.append(GetChannelList().at(record->mFirstChannel + i));
    return channels;
}

OrvekInterfaceChannel *QuadrelDigitalInterface::GetInputChannel(OrvekSensor *adapter, int input) const {
    const OrvekInterfaceChannels channels = GetChannelsForDigitalAdapter(adapter);
    return input >= 0 && input < channels.size() ? channels.at(input) : nullptr;
}

// Returns the first channel without a sensor, in record order. Vacant records are passed over,
// since a sensor there would have no adapter to deliver its data.
Quorv::IInterfaceChannel *QuadrelDigitalInterface::GetFreeChannel() const {
    for (const Record &record : mRecords) {
        if (!record.mAdapter || !Fits(record))
            continue;
        for (int i = 0; i < record.mInputs.size(); ++i) {
            OrvekInterfaceChannel *channel = GetChannelList().at(record.mFirstChannel + i);
            if (!channel->GetOrvekSensor())
                return channel;
        }
    }
    return nullptr;
}

// Rebuilds the texts of all inputs, because each contains the text of its adapter and goes stale
// when an adapter changes.
void QuadrelDigitalInterface::UpdateUniqueChannelIDStrings() {
    ZHWResourceInfo *strings = ZHWResourceInfo::Instance();
    const QString format = strings->GetLocalizedInterfaceName(QStringLiteral("DAPortJoin"));
    Quorv::IQuorv *hardware = Quorv::Hardware();
    for (const Record &record : std::as_const(mRecords)) {
        // Stopping is enough: records are in channel order, so once one reaches past the list,
        // those behind it do too.
        if (!Fits(record))
            break;
        const QString adapterText = record.mAdapter ? record.mAdapter->GetUniqueChannelIDString(nullptr) : QString();
        for (int k = 0; k < record.mInputs.size(); ++k) {
            OrvekInterfaceChannel *channel = GetChannelList().at(record.mFirstChannel + k);
            // The port keeps its "Digital n" name; its text names the adapter and the input.
            const QString name = format.arg(adapterText, QString::number(k + 1));
            channel->SetIDTag(name);
            // The ID tag is set for every input, but a probe name exists only where a digital
            // probe is assigned.
            if (channel->GetDigitalProbeID() == 0)
                continue;
            QString dataName =
                QStringHelper::BuildDataName(strings->GetLocalizedSensorName(channel->GetDigitalProbeID()), name, false);
            // On photogate adapters, the name is wrapped in the Lumenstop format for inputs 0, 1
            // and 3; input 2 keeps the plain name.
            if (IsPhotogateAdapter(record.mAdapter) && k != 2 && hardware)
                dataName = hardware->GetLumenstopFormatString().arg(dataName);
            channel->SetProbeName(dataName);
        }
    }
}

void QuadrelDigitalInterface::ClearAllInputs() {
    // Records go first, so code reacting to the SensorRemoved events below no longer finds an
    // adapter for these channels.
    mRecords.clear();
    OrvekHardware *hardware = OrvekHardware::Instance();
    const OrvekInterfaceChannels channels = GetChannelList();
    for (OrvekInterfaceChannel *channel : channels) {
        OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr;
        if (!sensor)
            continue;
        // A sensor spanning several inputs lets go of all of them before it is deleted once.
        for (OrvekInterfaceChannel *other : channels) {
            if (other && other->GetOrvekSensor() == sensor)
                other->ClearSensor();
        }
        // Raised after the channels have let go of the sensor but before it is deleted, so
        // receivers are handed a live object.
        Quorv::SensorEventArgs args(sensor);
        if (hardware)
            RaiseHardwareEvent(&Quorv::IQuorv::SensorRemoved, args);
        delete sensor;
    }
    DeleteChannels();
}

void QuadrelDigitalInterface::ResetInterface() {
    ClearAllInputs();
    OrvekInterface::ResetInterface();
}

// Writes spacing only on success. Callers can therefore preset a default and ignore the result.
bool QuadrelDigitalInterface::ReadLumenstopCal(OrvekSensor *adapter, double &spacing) {
    const Record *record = FindRecord(adapter);
    if (!IsPhotogateAdapter(adapter) || !adapter->GetOrvekInterface())
        return false;
    QVector<double> values;
    const int port = record ? record->mPort : 0;
    if (!adapter->GetOrvekInterface()->ReadSensorFactoryCalData(port, 1, values) || values.isEmpty()) {
        qDebug() << "Failed to read factory calibration data from the Lumenstop";
        return false;
    }
    const double value = values.first();
    // Plausibility window in metres, limits excluded. A value of 0.0149 is taken, while 0.017 or a
    // NaN is rejected because a comparison fails.
    if (value > 0.013 && value < 0.017) {
        spacing = value;
        return true;
    }
    qDebug() << "Invalid factory calibration value from the Lumenstop";
    return false;
}

void QuadrelDigitalInterface::UpdateFactoryCalibrations() {
    for (const Record &record : std::as_const(mRecords)) {
        if (!IsPhotogateAdapter(record.mAdapter) || !record.mAdapter->GetOrvekInterface())
            continue;
        // The spacing is applied to the sensor on the adapter's first input. value() gives null
        // when the record starts beyond the channel list.
        OrvekSensor *sensor = GetChannelList().value(record.mFirstChannel)
                                  ? GetChannelList().at(record.mFirstChannel)->GetOrvekSensor()
                                  : nullptr;
        if (!sensor)
            continue;
        double spacing = 0.015; // metres, when the photogate gives none
        // The result can be ignored, because a failed or implausible read leaves the default in
        // place.
        ReadLumenstopCal(record.mAdapter, spacing);
        for (OrvekMeasurement *measurement : sensor->GetAllMeasurements()) {
            if (measurement->IsPhotogateSpacing())
                measurement->SetConstantValue(spacing);
        }
    }
}

void QuadrelDigitalInterface::RemoveTimersForDigitalAdapter(Quorv::ISensor *adapter) {
    OrvekHardware *hardware = OrvekHardware::Instance();
    // If the argument is null or not an OrvekSensor, the cast yields null, the channel list comes
    // back empty and nothing is removed.
    const OrvekInterfaceChannels channels = GetChannelsForDigitalAdapter(dynamic_cast<OrvekSensor *>(adapter));
    for (OrvekInterfaceChannel *channel : channels) {
        // The sensor is fetched from the channel on each pass instead of being collected
        // beforehand, so no pointer is held across a removal.
        if (hardware && channel->GetOrvekSensor())
            hardware->RemoveSensor(channel->GetOrvekSensor(), true, nullptr);
    }
}

// Compares the plug state reported by each adapter with the one stored in the channels and raises
// events only for differences, so repeated polling of an unchanged setup stays silent.
void QuadrelDigitalInterface::PollForConnections() {
    for (const Record &record : std::as_const(mRecords)) {
        OrvekSensor *adapter = record.mAdapter;
        OrvekInterface *carrier = adapter ? adapter->GetOrvekInterface() : nullptr;
        // Bit k stands for input k, so a value of 5 means inputs 0 and 2 are plugged. A missing or
        // disconnected adapter counts as 0, which reports all its inputs as unplugged.
        const int bits = carrier && adapter->IsSensorConnected() ? carrier->GetValidityBits(adapter) : 0;
        for (int k = 0; k < record.mInputs.size(); ++k) {
            OrvekInterfaceChannel *channel = GetChannelList().value(record.mFirstChannel + k);
            if (!channel || !channel->HasPlugDetect())
                continue;
            const bool plugged = (bits >> k) & 1;
            if (plugged == channel->IsSensorPluggedIn())
                continue;
            // Stored before the events go out, so receivers that query the channel see the new
            // state.
            channel->SetSensorPluggedIn(plugged);
            if (OrvekSensor *sensor = channel->GetOrvekSensor()) {
                sensor->UpdateTimerMeasurementValidity();
                Quorv::SensorEventArgs args(sensor);
                RaiseHardwareEvent(plugged ? &Quorv::IQuorv::SensorConnected : &Quorv::IQuorv::SensorDisconnected, args);
            }
            Quorv::ChannelEventArgs args(channel);
            RaiseHardwareEvent(plugged ? &Quorv::IQuorv::ChannelPlugged : &Quorv::IQuorv::ChannelUnplugged, args);
        }
    }
}

// Works out the mode word and its size for the carrier, and also sets the record's frame layout.
// The adapter must not be null, and the mCounting flags must already be current, since the 266
// case builds on them.
int QuadrelDigitalInterface::AdapterMode(Record &record, int &size) const {
    const auto channelAt = [&](int input) { return GetChannelList().value(record.mFirstChannel + input); };
    const auto holdsSensorOrProbe = [&](int input) {
        const OrvekInterfaceChannel *channel = channelAt(input);
        return channel && (channel->GetOrvekSensor() || channel->GetDigitalProbeID() != 0);
    };
    OrvekHardware *hardware = OrvekHardware::Instance();
    OrvekDigitalInterface *timers = hardware ? hardware->GetOrvekDigitalInterface() : nullptr;
    const auto holdsSensorOrTimer = [&](int input) {
        OrvekInterfaceChannel *channel = channelAt(input);
        return channel &&
               (channel->GetOrvekSensor() || (timers && timers->IsChannelUsedByCustomTimer(channel)));
    };
    switch (record.mAdapter->GetID()) {
    case 1129: {
        record.mEventsPerFrame = 1;
        record.mFrameSize = 7;
        size = 1;
        // The mode of this adapter depends on the sensor at its first input alone; an empty input
        // or an ID not listed gives mode 1.
        const OrvekSensor *sensor = channelAt(0) ? channelAt(0)->GetOrvekSensor() : nullptr;
        const int id = sensor ? sensor->GetID() : 0;
        if (id == 1130 || id == 2048 || id == 21130 || id == 23012)
            return 2;
        if (id == 1131 || id == 2047 || id == 21131 || id == 23013)
            return sensor->GetResolution() >= 361 ? 4 : 3;
        return 1;
    }
    case 266: {
        record.mEventsPerFrame = 5;
        // One state byte plus five events of three bytes each; Process266Frames reads the same
        // layout.
        record.mFrameSize = 16;
        int mode = 5;
        for (int k = 0; k < record.mInputs.size(); ++k) {
            // Each counting input sets its own mode bit from bit 4 upward and adds one count byte
            // to the frame. With inputs 0 and 2 counting, the mode goes from 5 to 85 and the frame
            // from 16 to 18 bytes.
            if (record.mInputs[k].mCounting) {
                mode |= 16 << k;
                ++record.mFrameSize;
            }
        }
        if (holdsSensorOrProbe(3))
            mode |= 0x200;
        // This bit is set when input 1 is unused, in contrast to the bit for input 3 above, which
        // is set when that input is occupied.
        if (!holdsSensorOrTimer(1))
            mode |= 0x100;
        size = 2;
        // Done after the loop, because the frame length is final only once the counting inputs
        // have been added.
        record.mAdapter->SetRawSampleSize(record.mFrameSize);
        return mode;
    }
    case 2055:
        record.mEventsPerFrame = 0;
        // A size of 0 makes ReadOneValue return 0.0 for this adapter without reading;
        // Process2055Records uses its own fixed length of 3 bytes.
        record.mFrameSize = 0;
        size = 2;
        // Starts at 1, adds 2 when input 1 has a sensor or custom timer and 4 when input 3 has a
        // sensor or probe, so both together give 7.
        return (holdsSensorOrTimer(1) ? 3 : 1) | (holdsSensorOrProbe(3) ? 4 : 0);
    default:
        size = 0;
        return 0;
    }
}

// Starts the connected sensors, then clears the decoding state of each record and sends its
// adapter the mode that fits the sensors now attached. Counts gathered so far are discarded.
bool QuadrelDigitalInterface::PreStartSampling() {
    OrvekSensorVector sensors;
    GetConnectedSensors(sensors);
    for (OrvekSensor *sensor : std::as_const(sensors))
        sensor->StartSampling();
    for (Record &record : mRecords) {
        if (!Fits(record))
            break;
        record.mTimeBase = record.mCountMark = 0.0;
        // A negative value tells the decoders to take the starting levels from the first data they
        // receive, so those levels do not show up as changes.
        record.mLastState = -1;
        const double adapterPeriod = record.mAdapter ? record.mAdapter->GetSamplePeriod(true) : 0.0;
        for (int k = 0; k < record.mInputs.size(); ++k) {
            Input &input = record.mInputs[k];
            const OrvekSensor *sensor = GetChannelList().at(record.mFirstChannel + k)->GetOrvekSensor();
            input.mCounting = sensor && sensor->IsDigitalCounter();
            input.mSamplesPerReport = 0;
            // A period that is not positive would make the report count meaningless.
            if (input.mCounting && record.mAdapter && adapterPeriod > 0.0)
                input.mSamplesPerReport = int(sensor->GetSamplePeriod(true) / adapterPeriod);
            input.mCount = input.mSamplesAccumulated = 0;
        }
        OrvekInterface *carrier = record.mAdapter ? record.mAdapter->GetOrvekInterface() : nullptr;
        if (!carrier)
            continue;
        int size = 0;
        // Must come after the loop above, which sets the counting flags that the mode and frame
        // size are derived from.
        const int mode = AdapterMode(record, size);
        carrier->SetDigitalAdapterMode(record.mAdapter, mode, size);
    }
    return true;
}

bool QuadrelDigitalInterface::ConnectToHardware(const QString &) {
    return true;
}

bool QuadrelDigitalInterface::IsConnectedToHardware() const {
    return !mRecords.isEmpty() && mRecords.first().mAdapter;
}

// A channel is reachable only through its adapter, so the adapter has to be connected before the
// base class is asked about the channel itself.
bool QuadrelDigitalInterface::IsConnectedToChannel(Quorv::IInterfaceChannel *channel) const {
    const OrvekSensor *adapter = GetDigitalAdapterForSensor(channel);
    if (!adapter || !adapter->IsSensorConnected())
        return false;
    return OrvekInterface::IsConnectedToChannel(channel);
}

bool QuadrelDigitalInterface::IsSensorConnected(Quorv::IInterfaceChannel *channel) const {
    int input = 0;
    const Record *record = RecordOfChannel(channel, &input);
    if (!record || !record->mAdapter || !record->mAdapter->IsSensorConnected())
        return false;
    // The cast is valid here because RecordOfChannel has found this pointer in the channel list.
    const OrvekSensor *sensor = static_cast<OrvekInterfaceChannel *>(channel)->GetOrvekSensor();
    // A sensor that spans several inputs counts as connected only if the later channels it
    // occupies are connected as well. The search begins behind the given input, since the base
    // class call at the end covers that one.
    if (sensor && sensor->GetNumInputs() > 1) {
        for (int k = input + 1; k < record->mInputs.size(); ++k) {
            OrvekInterfaceChannel *later = GetChannelList().at(record->mFirstChannel + k);
            if (later->GetOrvekSensor() != sensor)
                continue;
            if (!sensor->GetOrvekInterface() || !sensor->GetOrvekInterface()->IsConnectedToChannel(later))
                return false;
        }
    }
    return OrvekInterface::IsSensorConnected(channel);
}

// True as long as an adapter that is present still has a sensor on one of its inputs.
bool QuadrelDigitalInterface::KeepDisconnectedInterface() const {
    for (const Record &record : mRecords) {
        if (!record.mAdapter || !Fits(record))
            continue;
        for (int k = 0; k < record.mInputs.size(); ++k) {
            if (GetChannelList().at(record.mFirstChannel + k)->GetOrvekSensor())
                return true;
        }
    }
    return false;
}

bool QuadrelDigitalInterface::GetPossibleSensors(int channelID, NameValuePairVector &sensors) {
    int input = 0;
    const OrvekSensor *adapter = GetAdapterAtChannel(channelID, input);
    if (!adapter)
        return false;
    int group = 0;
    switch (adapter->GetID()) {
    case 266:
    // On photogate adapters the choice depends on the input: input 2 offers group 12, input 3
    // offers group 11, and the others offer group 13.
    case 2055: group = input == 2 ? 12 : input == 3 ? 11 : 13; break;
    case 1128: group = 10; break;
    case 1129: group = 8; break;
    default: return false;
    }
    DatasheetManager::instance()->GetSensorSummary(group, sensors);
    return true;
}

void QuadrelDigitalInterface::OnSensorAddedOrRemoved() {
    // The set of attached sensors determines counting flags, frame size and adapter mode, so all
    // of them are derived again; running counts restart at zero.
    PreStartSampling();
}

// Expects a sensor plugged into one of the inputs, not the adapter, and returns the port stored
// for its adapter, or -1 if no present adapter carries it.
int QuadrelDigitalInterface::GetPortIndex(OrvekSensor *sensor) {
    if (!sensor)
        return -1;
    for (const Record &record : std::as_const(mRecords)) {
        if (!record.mAdapter || !Fits(record))
            continue;
        for (int k = 0; k < record.mInputs.size(); ++k) {
            if (GetChannelList().at(record.mFirstChannel + k)->GetOrvekSensor() == sensor)
                return record.mPort;
        }
    }
    return -1;
}

// Rebuilds the records from the document. Channels are only added, never removed, so that the
// highest accepted index exists: index 7 with 2 channels present adds 6.
bool QuadrelDigitalInterface::Open(QDomElement &element) {
    mRecords.clear();
    for (QDomElement channel = element.firstChildElement(QStringLiteral("Channel")); !channel.isNull();
         channel = channel.nextSiblingElement(QStringLiteral("Channel"))) {
        bool ok = false;
        const int index = channel.attribute(QStringLiteral("Index")).toInt(&ok);
        // A document names channels by position; an absurd one must not make thousands of them.
        if (ok && index >= 0 && index < sMaxChannels && index >= GetChannelList().size())
            AppendChannels(index + 1 - GetChannelList().size());
    }
    OrvekHardware *hardware = OrvekHardware::Instance();
    int first = 0;
    bool anyAdapter = false;
    for (QDomElement child = element.firstChildElement(QStringLiteral("Adapter")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("Adapter"))) {
        anyAdapter = true;
        int size = child.attribute(QStringLiteral("Size")).toInt();
        // No supported adapter has more than 4 inputs, so a missing, unreadable or out-of-range
        // size is replaced by 2.
        if (size <= 0 || size > 4)
            size = 2;
        OrvekSensor *adapter = nullptr;
        const ExperimentUID uid(QUuid(child.attribute(QStringLiteral("EUID"))));
        if (hardware && !uid.IsNull()) {
            OrvekSensorVector sensors;
            hardware->GetAllSensors(sensors);
            for (OrvekSensor *sensor : std::as_const(sensors)) {
                // The FindRecord test keeps two elements with the same EUID from claiming one
                // sensor. It works because each record is appended before the next element is
                // read.
                if (sensor->GetEUID() == uid && InputCountOf(sensor->GetID()) != 0 && !FindRecord(sensor)) {
                    adapter = sensor;
                    break;
                }
            }
        }
        Record record;
        // May be null if no matching sensor is known. The record then reserves its channels as a
        // vacancy that AddAdapter can fill.
        record.mAdapter = adapter;
        // The start follows from the sizes of the preceding elements, not from the Index attribute
        // that Save writes, so the order of the elements matters.
        record.mFirstChannel = first;
        record.mLastState = 0;
        record.mInputs.resize(size);
        mRecords.append(record);
        first += size;
    }
    if (!anyAdapter) {
        // Without Adapter elements, the channels are grouped into vacant pairs. Five channels give
        // pairs at 0 and 2, and the last channel stays without a record.
        for (int pair = 0; pair + 1 < GetChannelList().size(); pair += 2) {
            Record record;
            record.mFirstChannel = pair;
            record.mLastState = 0;
            record.mInputs.resize(2);
            mRecords.append(record);
        }
    }
    return OrvekInterface::Open(element);
}

bool QuadrelDigitalInterface::Save(QDomElement &element) {
    OrvekInterface::Save(element);
    QDomDocument document = element.ownerDocument();
    for (const Record &record : std::as_const(mRecords)) {
        QDomElement child = document.createElement(QStringLiteral("Adapter"));
        // Vacant records are saved too, just without an EUID; leaving them out would move the
        // channels of the records behind them when the document is opened.
        if (record.mAdapter)
            child.setAttribute(QStringLiteral("EUID"), record.mAdapter->GetEUID().ToString());
        child.setAttribute(QStringLiteral("Index"), record.mFirstChannel);
        child.setAttribute(QStringLiteral("Size"), record.mInputs.size());
        element.appendChild(child);
    }
    return true;
}

// Passes one level change to the shared timer interface; without that interface the event is
// dropped. The channel argument is a position in the channel list, not an input number.
void QuadrelDigitalInterface::SendEvent(double time, int value, int channel, bool set) {
    OrvekHardware *hardware = OrvekHardware::Instance();
    OrvekDigitalInterface *timers = hardware ? hardware->GetOrvekDigitalInterface() : nullptr;
    if (!timers)
        return;
    DigitalEventRecord record;
    record.mTime = time;
    record.mValue = value;
    record.mChannel = GetChannelList().value(channel);
    record.mState = set ? 2 : 1;
    timers->ProcessData(record);
}

void QuadrelDigitalInterface::ReportCount(Record &record, int input) {
    Input &in = record.mInputs[input];
    OrvekInterfaceChannel *channel = GetChannelList().value(record.mFirstChannel + input);
    if (OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr) {
        quint8 count[2];
        // The sensor receives the low 16 bits, low byte first: 300 is sent as 44, 1, and a count
        // of 70000 wraps to 4464.
        qToLittleEndian<quint16>(quint16(in.mCount & 0xFFFF), count);
        sensor->ProcessData(count, 2, false);
    }
    // Cleared even when no sensor took the count, so a sensor attached later does not inherit old
    // pulses.
    in.mCount = in.mSamplesAccumulated = 0;
}

// Each record holds a 4-byte time, a state byte, the count of input 1 and then the count of input
// 0. Trailing bytes that do not fill a record are ignored.
void QuadrelDigitalInterface::Process7ByteRecords(Record &record, const quint8 *bytes, int n, bool single) {
    if (n < 7)
        return;
    if (record.mLastState < 0)
        record.mLastState = bytes[4] & 3;
    OrvekInterfaceChannel *first = GetChannelList().value(record.mFirstChannel);
    OrvekSensor *timed = first ? first->GetOrvekSensor() : nullptr;
    const int timedID = timed ? timed->GetID() : 0;
    // These sensors decode the first four bytes themselves, so no events or counts are produced
    // for the adapter's inputs while one sits on the first input.
    const bool direct = timedID == 21130 || timedID == 21131 || timedID == 23012 || timedID == 23013;
    for (int at = 0; at + 7 <= n; at += 7) {
        const quint8 *r = bytes + at;
        if (direct) {
            timed->ProcessData(r, 4, single);
            continue;
        }
        // The time runs in ticks of 2 microseconds, so 1000000 ticks are 2 seconds.
        const double time = qFromLittleEndian<qint32>(r) / 500000.0;
        const int state = r[4];
        for (int k = 0; k < 2 && k < record.mInputs.size(); ++k) {
            Input &input = record.mInputs[k];
            const int count = k == 0 ? r[6] : r[5];
            if (!input.mCounting) {
                // XOR leaves the bits that changed. From state 3 to state 2 only bit 0 differs, so
                // input 0 sends one event with its new level, 0.
                if (((state ^ record.mLastState) >> k) & 1)
                    SendEvent(time, count, record.mFirstChannel + k, (state >> k) & 1);
                continue;
            }
            input.mCount += count;
            if (++input.mSamplesAccumulated >= input.mSamplesPerReport)
                ReportCount(record, k);
        }
        record.mLastState = state;
    }
}

// Splits the data into frames of the length AdapterMode computed. That length and the mCounting
// flags must come from the same PreStartSampling run, or count bytes would be read as events.
void QuadrelDigitalInterface::Process266Frames(Record &record, const quint8 *bytes, int n) {
    const int frame = record.mFrameSize;
    if (frame < 16 || n < frame)
        return;
    if (record.mLastState < 0)
        record.mLastState = bytes[0] & 0x0F;
    for (int at = 0; at + frame <= n; at += frame) {
        const quint8 *f = bytes + at + 1; // the state byte is not used
        for (int k = 0; k < record.mInputs.size(); ++k) {
            Input &input = record.mInputs[k];
            if (!input.mCounting)
                continue;
            // Count bytes are present only for counting inputs, in input order, so the pointer
            // moves on just for those and ends at the first event.
            input.mCount += *f++;
            if (++input.mSamplesAccumulated >= input.mSamplesPerReport)
                ReportCount(record, k);
        }
        for (int e = 0; e < 5; ++e, f += 3) {
            const int flags = f[0];
            const int t = qFromLittleEndian<quint16>(f + 1);
            // The order of the tests matters: overflow outranks a time base entry, which outranks
            // a level change. An entry with none of the three bits is skipped.
            if (flags & 0x20) {
                qDebug() << "Lumenstop hardware overflow error";
                if (OrvekInterface *carrier = record.mAdapter->GetOrvekInterface())
                    carrier->StopSampling();
                Quorv::ErrorEventArgs args(Quorv::ErrorCode::Enum(3));
                RaiseHardwareEvent(&Quorv::IQuorv::HardwareError, args);
            } else if (flags & 0x10) {
                // Replaces the base instead of adding to it. The unit is 65536 microseconds, the
                // span of the 16-bit event time, and the base stays in force for later frames and
                // calls.
                record.mTimeBase = t * 0.065536;
            } else if (flags & 0x02) {
                // Bits 2 and 3 hold the input number and a clear bit 0 means set, so flags of 0x0A
                // report input 2 as set. With a base entry of 3 and t of 20000, the event time is
                // 0.216608 s.
                const int j = (flags >> 2) & 3;
                // Counting inputs already deliver their pulses in the count bytes, so their events
                // are left out here.
                if (j < record.mInputs.size() && !record.mInputs[j].mCounting)
                    SendEvent(t / 1000000.0 + record.mTimeBase, 0, record.mFirstChannel + j, !(flags & 1));
            }
        }
    }
}

void QuadrelDigitalInterface::Process2055Records(Record &record, const quint8 *bytes, int n) {
    if (n < 3)
        return;
    if (record.mLastState < 0)
        record.mLastState = bytes[0] & 0x0F;
    for (int at = 0; at + 3 <= n; at += 3) {
        const int flags = bytes[at];
        // Marks a wrap of the 16-bit time: 65536 ticks of 3 microseconds are 0.196608 s. It is
        // added before the time is computed, so a tick value of 1000 after one wrap gives 0.199608
        // s.
        if (flags & 0x10)
            record.mTimeBase += 0.196608;
        const int state = flags & 0x0F;
        const double time = qFromLittleEndian<quint16>(bytes + at + 1) * 3e-6 + record.mTimeBase;
        for (int j = 0; j < record.mInputs.size(); ++j) {
            if (!(((state ^ record.mLastState) >> j) & 1))
                continue;
            const bool set = (state >> j) & 1;
            if (record.mInputs[j].mCounting) {
                // Only the change from 0 to 1 counts, so a full pulse adds one and not two.
                if (set)
                    ++record.mInputs[j].mCount;
            } else {
                // The level is passed inverted, unlike in Process7ByteRecords: a bit that goes to
                // 1 is sent as not set.
                SendEvent(time, 0, record.mFirstChannel + j, !set);
            }
        }
        record.mLastState = state;
        for (int j = 0; j < record.mInputs.size(); ++j) {
            OrvekInterfaceChannel *channel = GetChannelList().value(record.mFirstChannel + j);
            if (!record.mInputs[j].mCounting || !channel || !channel->GetOrvekSensor())
                continue;
            if (time - record.mCountMark >= 1.0) {
                // Advances by exactly one second instead of jumping to the current time, so
                // lateness does not pile up. A report triggered at 1.2 s sets the mark to 1.0, and
                // the next is due at 2.0.
                record.mCountMark += 1.0;
                ReportCount(record, j);
            }
        }
    }
}

// Entry point for raw adapter data, and the place where the record, its adapter and its channel
// range are checked, so the decoders do not repeat this. True means the ID has a decoder, even if
// the bytes were too few for one record.
bool QuadrelDigitalInterface::ProcessData(OrvekSensor *adapter, const quint8 *bytes, int n, bool single) {
    Record *record = FindRecord(adapter);
    if (!record || !record->mAdapter || !Fits(*record) || !bytes || n <= 0)
        return false;
    switch (adapter->GetID()) {
    case 1128:
    case 1129: Process7ByteRecords(*record, bytes, n, single); break;
    case 266: Process266Frames(*record, bytes, n); break;
    case 2055: Process2055Records(*record, bytes, n); break;
    default: return false;
    }
    return true;
}

// Reads one frame through the carrier and decodes it as a single sample. Failures return 0.0,
// which a caller cannot tell from a reading of zero.
double QuadrelDigitalInterface::ReadOneValue(OrvekMeasurement *measurement) {
    OrvekSensor *sensor = measurement ? dynamic_cast<OrvekSensor *>(measurement->GetSensor()) : nullptr;
    const Quorv::IInterfaceChannel *channel = nullptr;
    for (OrvekInterfaceChannel *candidate : GetChannelList()) {
        if (sensor && candidate->GetOrvekSensor() == sensor) {
            channel = candidate;
            break;
        }
    }
    // A null measurement, or a sensor not on this interface, leaves the channel null and ends
    // here, before the measurement is used.
    const Record *record = RecordOfChannel(channel, nullptr);
    if (!record || !record->mAdapter || !record->mAdapter->GetOrvekInterface())
        return 0.0;
    const int size = record->mFrameSize;
    // The upper limit is the length of the buffer below. The size is set by AdapterMode, so the
    // mode must have been chosen before a single read can work.
    if (size < 1 || size > 32)
        return 0.0;
    quint8 buffer[32] = {};
    if (!record->mAdapter->GetOrvekInterface()->ReadOneSpiSampleFromSensor(record->mPort, size, buffer))
        return 0.0;
    if (sensor->GetID() == 23012 || sensor->GetID() == 21130)
        ZSystemUtility::SleepMilliseconds(20);
    // Sends the bytes through the same decoders as sampled data; the value is then taken from the
    // measurement's macro rather than from the bytes.
    ProcessData(record->mAdapter, buffer, size, true);
    return measurement->GetMacro() ? measurement->GetMacro()->GetPoint().y : 0.0;
}
