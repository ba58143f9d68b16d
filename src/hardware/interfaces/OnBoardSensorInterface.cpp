/*
 * Feeds five sensor channels from on-board sources, each of which delivers fixed-size binary
 * records. Starting a run zeroes and starts the sensors, then starts the sources of those turned
 * on; each poll fetches a source's newest records, cuts them to whole ones and hands them to the
 * sensor. Sound is the exception: in fast monitor mode its buffer is split among the measurements
 * here as one burst, and turning its sensor on or off reconnects its source. A channel without a
 * source is skipped throughout, so sampling succeeds even with none.
 */
#include "hardware/interfaces/OnBoardSensorInterface.h"

#include "hardware/interfaces/HardwareTrigger.h"
#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/core/OrvekTriggerState.h"
#include "hardware/interfaces/OnBoardSource.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZPointEx.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/NameValuePairVector.h"

#include <QDebug>

#include <cstring>
#include <vector>

namespace {

using TurnedOffDelegate =
    ZTwoArgDelegate<OnBoardSensorInterface, OnBoardSensorInterface, Quorv::IQuorv &, Quorv::SensorEventArgs &>;

// Bytes per record, indexed by channel like the sensor IDs below. A source must deliver exactly
// this layout, since polling divides its buffer by these sizes; the 16 bytes of the sound channel
// are two doubles.
constexpr int sRecordSizes[OnBoardSensorInterface::ChannelCount] = {24, 16, 8, 8, 32};
constexpr int sOfferedSensors[OnBoardSensorInterface::ChannelCount] = {2012, 2014, 2015, 2013, 2017};
// Channel 2's sensor can be taken away; its source knows whether it is there.
constexpr int sRemovableChannel = 2;

} // namespace

OnBoardSensorInterface::OnBoardSensorInterface() {
    SetInterfaceType(ZData::InterfaceType::OnBoardSensors);
    BuildFromDatasheet(ZData::InterfaceType::OnBoardSensors);
    SetNameTag(QStringLiteral("OnBoardSensors"));
    // Only the turned-off event needs a delegate; OnSensorTurnedOn is an override of the base
    // class.
    if (Quorv::IQuorv *hardware = Quorv::Hardware())
        hardware->SensorTurnedOff.AddDelegate(TurnedOffDelegate(this, &OnBoardSensorInterface::OnSensorTurnedOff));
}

OnBoardSensorInterface::~OnBoardSensorInterface() {
    // The delegate is built again from the same object and method as in the constructor, and the
    // two must stay alike for the removal to match. It is removed before the sources go, so that
    // no event finds them half destroyed.
    if (Quorv::IQuorv *hardware = Quorv::Hardware())
        hardware->SensorTurnedOff.RemoveDelegate(TurnedOffDelegate(this, &OnBoardSensorInterface::OnSensorTurnedOff));
    for (auto &source : mSources)
        source.reset();
}

void OnBoardSensorInterface::RegisterInterfaceClass() {
    InterfaceClassRow row;
    row.mFirstType = row.mLastType = ZData::InterfaceType::OnBoardSensors;
    row.mCreate = [](ZData::InterfaceType::Enum, ZData::InterfaceSubType::Enum) -> OrvekInterface * {
        return new OnBoardSensorInterface();
    };
    InterfaceClassTable::Instance().AddRow(row);
}

int OnBoardSensorInterface::RecordSize(int channel) {
    return channel >= 0 && channel < ChannelCount ? sRecordSizes[channel] : 0;
}

// Replacing a source destroys the old one without calling Stop on it here. For a channel out of
// range, the source passed in is destroyed on return.
void OnBoardSensorInterface::SetSource(int channel, std::unique_ptr<OnBoardSource> source) {
    if (channel >= 0 && channel < ChannelCount)
        mSources[size_t(channel)] = std::move(source);
}

OnBoardSource *OnBoardSensorInterface::Source(int channel) const {
    return channel >= 0 && channel < ChannelCount ? mSources[size_t(channel)].get() : nullptr;
}

// Checks against the real channel list, which may be shorter than ChannelCount if the datasheet
// gives fewer channels.
OrvekSensor *OnBoardSensorInterface::ChannelSensor(int channel) const {
    const OrvekInterfaceChannels &channels = GetChannelList();
    return channel >= 0 && channel < channels.size() ? channels.at(channel)->GetOrvekSensor() : nullptr;
}

bool OnBoardSensorInterface::PreStartSampling() {
    for (OrvekInterfaceChannel *channel : GetChannelList()) {
        OrvekSensor *sensor = channel->GetOrvekSensor();
        if (!sensor || !IsSensorConnected(channel))
            continue;
        // Zeroing comes before the start, and also applies to a sensor that is turned off; only
        // the start depends on its being on.
        if (sensor->GetZeroOnStart())
            sensor->ZeroSensor();
        if (sensor->IsSensorTurnedOn())
            sensor->StartSampling();
    }
    return true;
}

bool OnBoardSensorInterface::StartSampling(int) {
    const OrvekInterfaceChannels &channels = GetChannelList();
    for (int i = 0; i < ChannelCount && i < channels.size(); ++i) {
        OnBoardSource *source = Source(i);
        OrvekSensor *sensor = ChannelSensor(i);
        if (!source || !sensor || !sensor->IsSensorTurnedOn())
            continue;
        // Only this channel needs the presence test, as IsSensorConnected answers true for the
        // others.
        if (i == sRemovableChannel && !IsSensorConnected(channels.at(i)))
            continue;
        source->Start();
    }
    return true;
}

// Stops each source without looking at its sensor, so one whose sensor was turned off during the
// run is stopped too.
bool OnBoardSensorInterface::StopSampling() {
    for (auto &source : mSources) {
        if (source)
            source->Stop();
    }
    return OrvekInterface::StopSampling();
}

void OnBoardSensorInterface::PollForData() {
    OrvekTriggerState *trigger = HardwareTrigger::State();
    for (int i = 0; i < ChannelCount; ++i) {
        OnBoardSource *source = Source(i);
        OrvekSensor *sensor = ChannelSensor(i);
        if (!source || !sensor || !sensor->IsSensorTurnedOn())
            continue;
        QByteArray records;
        if (!source->FetchNewest(records))
            continue;
        // Only whole records reach the sensor: a source cut short must not shift later fields.
        const int size = sRecordSizes[i];
        // Integer division drops a partial record: 60 bytes on channel 0 hold two records of 24,
        // and the buffer is cut to 48. With less than one record the channel waits for the next
        // poll.
        const int count = records.size() / size;
        if (count == 0)
            continue;
        records.truncate(count * size);
        // Fast monitoring sends the sound buffer past ProcessData, straight to the measurements;
        // in any other state sound is handled like the other channels.
        if (i == SoundChannel && trigger && trigger->IsFastMonitor())
            ShowSoundFrame(sensor, records);
        else
            sensor->ProcessData(reinterpret_cast<const unsigned char *>(records.constData()), records.size(), false);
    }
}

// Gives each measurement the complete buffer as a burst: started event, points, done event.
// Without a hardware layer the points are still delivered, only without the events. The point
// array is shared and overwritten for each measurement, so it holds one measurement's values at a
// time.
void OnBoardSensorInterface::ShowSoundFrame(OrvekSensor *sensor, const QByteArray &records) {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    const int count = records.size() / sRecordSizes[SoundChannel];
    const double period = sensor->GetSamplePeriod(true);
    OrvekMeasurementVector measurements;
    sensor->GetMeasurements(measurements);
    std::vector<ZPointEx<double>> points(static_cast<size_t>(count));
    for (int m = 0; m < measurements.size(); ++m) {
        OrvekMeasurement *measurement = measurements.at(m);
        Quorv::MeasurementEventArgs args(measurement);
        if (hardware)
            measurement->RaiseBurstStarted(*hardware, args);
        // The first measurement is the first double of each record, the others the second.
        const int field = m == 0 ? 0 : 1;
        for (int j = 0; j < count; ++j) {
            double value = 0.0;
            // Copying the bytes avoids reading a double from an address that may not be aligned.
            // For record 3 and field 1 the offset is 3 * 16 + 8 = 56.
            memcpy(&value, records.constData() + j * sRecordSizes[SoundChannel] + field * 8, 8);
            // Time counts from 0 in each frame, so successive frames lie over one another instead
            // of continuing.
            points[size_t(j)] = ZPointEx<double>(j * period, value);
        }
        measurement->OnReceiveData(points.data(), count);
        if (hardware)
            measurement->RaiseBurstDone(*hardware, args);
    }
}

// The reading is delivered through the sensor's ProcessData, not through the return value, which
// is 0 on every path. Only the first record of the buffer is used, and a buffer shorter than one
// record is ignored.
double OnBoardSensorInterface::ReadOneValue(OrvekMeasurement *measurement) {
    OrvekSensor *sensor = measurement ? measurement->GetOrvekSensor() : nullptr;
    const int channel = sensor ? GetChannelList().indexOf(static_cast<OrvekInterfaceChannel *>(GetSensorChannel(sensor)))
                               : -1;
    OnBoardSource *source = Source(channel);
    // Also guards the sensor pointer: with no sensor the channel is -1, Source returns null, and
    // the test ends before the sensor is used.
    if (!source || !sensor->IsSensorTurnedOn())
        return 0.0;
    QByteArray records;
    if (source->FetchNewest(records) && records.size() >= sRecordSizes[channel])
        sensor->ProcessData(reinterpret_cast<const unsigned char *>(records.constData()), sRecordSizes[channel], true);
    return 0.0;
}

// Offers one sensor per channel and appends it to the list. False means there is no such channel
// or the datasheets lack the sensor; the list is then unchanged.
bool OnBoardSensorInterface::GetPossibleSensors(int channelID, NameValuePairVector &sensors) {
    if (channelID < 0 || channelID >= ChannelCount)
        return false;
    const DatasheetSummaryItem *item = DatasheetManager::instance()->FindSummaryItem(sOfferedSensors[channelID]);
    if (!item)
        return false;
    sensors.AddItem(item->mName, item->mSensorID);
    return true;
}

// Only the removable channel can answer false, and only when its source says so. Without a source,
// or for a channel that is not in the list, the answer is true.
bool OnBoardSensorInterface::IsSensorConnected(Quorv::IInterfaceChannel *channel) const {
    const int index = GetChannelList().indexOf(static_cast<OrvekInterfaceChannel *>(channel));
    if (index == sRemovableChannel) {
        if (OnBoardSource *source = Source(index))
            return source->IsSensorPresent();
    }
    return true;
}

// The base class handles the event first, for whichever sensor it names. The reconnect follows
// only for the sound sensor, and only while its source is active.
void OnBoardSensorInterface::OnSensorTurnedOn(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) {
    OrvekInterface::OnSensorTurnedOn(hardware, args);
    OnBoardSource *sound = Source(SoundChannel);
    if (!sound || !args.GetSensor() || args.GetSensor()->GetID() != SoundSensorID || !sound->IsActive())
        return;
    qDebug() << "OnBoardSensorInterface:: OnSensorTurnedOn(): reconnect to sound sensor";
    sound->Reconnect(false);
}

// Unlike turning on, this reconnects whether or not the source is active, and passes true instead
// of false.
void OnBoardSensorInterface::OnSensorTurnedOff(Quorv::IQuorv &, Quorv::SensorEventArgs &args) {
    OnBoardSource *sound = Source(SoundChannel);
    if (!sound || !args.GetSensor() || args.GetSensor()->GetID() != SoundSensorID)
        return;
    qDebug() << "OnBoardSensorInterface:: OnSensorTurnedOff(): reconnect to sound sensor";
    sound->Reconnect(true);
}

// The settings go directly to the sound source and are not kept here, so a source attached later
// does not receive them.
void OnBoardSensorInterface::SetTriggerSettings(double pre, double post, ZData::TriggerMode::Enum mode, double level) {
    OnBoardSource *sound = Source(SoundChannel);
    if (!sound)
        return;
    sound->SetTriggerSettings(pre, post, mode, level);
    sound->SetTriggerSizes(pre, post);
    sound->SetTriggerModeAndLevel(mode, level);
}

void OnBoardSensorInterface::GetSupportedSoundSampleRates(QVector<int> &rates) const {
    // No sound source reports its rates in this program; the list is left as it is.
    rates += mSoundSampleRates;
}
