// The hardware layer's sampling control and data polling.
#include "hardware/core/OrvekHardware.h"

#include "hardware/interfaces/BLEInterface.h"
#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/sensors/IDataStreamProvider.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"

#include "base/timers/ZHighResolutionTimer.h"
#include "devicecomm/usb/UsbDriver.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {

// Serves two purposes: it is the value handed to an interface that gets no time stamp, and the
// marker in startValues for an interface with no clock to read. It lies well above the masked
// clock readings, which end at 2047.
constexpr int sStartAtOnce = 0xfffe;

// Interface types that start at once when they are the only synchronised interface.
bool StartsAtOnce(int type) {
    return type == ZData::InterfaceType::UX930 || type == ZData::InterfaceType::Tethrix
           || type == ZData::InterfaceType::Nimbrel2 || type == ZData::InterfaceType::Trekkon;
}

} // namespace

// Prepares the measurements and sensors, lets the interfaces get ready, then starts them one by
// one. mSampling carries success through the later steps: the first failure ends the start loop,
// and everything is stopped again before the error code is returned.
qint32 OrvekHardware::StartSampling(bool restart) {
    // A data handler inside the idle thread's poll may stop sampling: the mutex is recursive.
    std::unique_lock<std::recursive_mutex> lock(mMainMutex, std::defer_lock);
    // The lock is taken only when mUseTimers is false; otherwise the deferred lock stays unlocked
    // and its destructor does nothing.
    if (!mUseTimers)
        lock.lock();
    mTriggerState.Reset();
    if (restart)
        mTriggerState.SetRestarting(true);

    OrvekMeasurementVector measurements;
    GetAllMeasurements(measurements);
    // The custom timers' measurements are fetched separately from their own sensor and added to
    // the list, so that their macros get a queue size as well.
    OrvekSensor *timers = mOrvekDigitalInterface ? mOrvekDigitalInterface->GetCustomTimerSensor() : nullptr;
    if (timers) {
        OrvekMeasurementVector own;
        timers->GetMeasurements(own);
        measurements += own;
    }
    // True when no trigger source is set; it is read after the reset above and passed on to each
    // macro's queue.
    const bool fast = mTriggerState.GetSource() == nullptr;
    for (OrvekMeasurement *measurement : std::as_const(measurements)) {
        if (OrvekMeasurementMacro *macro = measurement->GetMacro())
            macro->SetDataQueueSize(16384, fast);
    }
    if (mTriggerState.GetSource())
        TriggerArmed.Raise(0);
    // Offsets must be in place before the interfaces start further down.
    StaggerInterferingSensors();
    if (timers)
        timers->StartSampling();

    // The Quadrel digital interface prepares first, whether or not it reports a hardware
    // connection. The loop then leaves it out so that it is not prepared twice, and once one
    // interface fails the rest are not asked.
    bool ok = mQuadrelDigitalInterface ? mQuadrelDigitalInterface->PreStartSampling() : true;
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        if (ok && interface != mQuadrelDigitalInterface && interface->IsConnectedToHardware())
            ok = interface->PreStartSampling();
    }
    mSampling.store(ok);

    // Quadrel-family interfaces on their own USB or Bluetooth link start together at a device time
    // stamp in the near future; the others start at once, after them.
    QVector<OrvekInterface *> startList;
    // Grows in step with the front of startList: both are prepended together, while interfaces
    // without a time stamp are only appended to startList. Index i therefore means the same
    // interface in both. For a USB Quadrel A, a non-Quadrel B and a Bluetooth Quadrel C, startList
    // becomes C, A, B and startValues c, a.
    QVector<int> startValues;
    int delay = 0;
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        if (!interface->IsConnectedToHardware())
            continue;
        UsbDriver *driver = interface->GetUsbDriver();
        const bool linked = driver && driver->GetConnectionType() == 2;
        if (linked || !interface->IsQuadrelInterface()) {
            startList.append(interface);
            continue;
        }
        startList.prepend(interface);
        // The mask keeps the low 11 bits, 0 to 2047, which is the width of a USB frame number. The
        // millisecond clock used for Bluetooth is cut to the same range.
        if (driver)
            startValues.prepend(driver->GetCurrentFrame() & 0x7ff);
        else if (interface->GetBLEDriver())
            startValues.prepend(int(ZHighResolutionTimer::GetCurrentTimeInMs()) & 0x7ff);
        else
            startValues.prepend(sStartAtOnce);
        // The delay adds up over all time-stamped interfaces: two on USB and one on Bluetooth give
        // 70 + 70 + 170 = 310 ms. It must be complete before the start loop, because each of them
        // gets the same total.
        delay += interface->GetBLEDriver() ? 170 : 70;
    }
    // One start value means exactly one interface was prepended, so startList.first() is that
    // interface.
    const bool immediate =
        startValues.size() == 1 && !startList.isEmpty() && StartsAtOnce(startList.first()->GetInterfaceType());
    mSamplingStartTime = QDateTime::currentDateTime();
    if (!immediate)
        mSamplingStartTime = mSamplingStartTime.addMSecs(delay);
    for (int i = 0; i < startList.size() && mSampling.load(); ++i) {
        int value = sStartAtOnce;
        // With a reading of 500 and a delay of 240 the interface gets 740. The sum is not masked
        // again, so 2000 becomes 2240. Entries past the end of startValues keep sStartAtOnce.
        if (!immediate && i < startValues.size() && startValues.at(i) != sStartAtOnce)
            value = startValues.at(i) + delay;
        mSampling.store(startList.at(i)->StartSampling(value));
    }
    // Stops all interfaces, including those that had already started, and raises no flush event.
    // Taking the mutex a second time on this thread works because it is recursive.
    if (!mSampling.load())
        StopSampling(false, false);
    if (restart)
        mTriggerState.SetRestarting(false);
    return mSampling.load() ? Quorv::ErrorCode::Ok : Quorv::ErrorCode::FailedToStartSampling;
}

bool OrvekHardware::StopSampling(bool notify, bool restart) {
    std::unique_lock<std::recursive_mutex> lock(mMainMutex, std::defer_lock);
    if (!mUseTimers)
        lock.lock();
    if (restart)
        mTriggerState.SetRestarting(true);
    // Cleared before the interfaces stop, so a poll that begins from here on returns at its first
    // check.
    mSampling.store(false);
    for (OrvekInterface *interface : std::as_const(mInterfaces))
        interface->StopSampling();
    if (restart)
        mTriggerState.SetRestarting(false);
    if (notify)
        DataBuffersFlushed.Raise(*this, ZEventArgs::Empty);
    return false;
}

// Collects data from the interfaces, then moves a triggered burst along: it announces the start
// once, waits until the sensors are complete, announces the end, and stops or starts again.
// Without a started frame it ends after collecting.
void OrvekHardware::PollForData() {
    if (!mSampling.load())
        return;
    std::scoped_lock locker(mMainMutex);
    for (int i = 0; i < mInterfaces.size(); ++i)
        mInterfaces.at(i)->PollForData();

    OrvekMeasurementVector measurements;
    GetAllMeasurements(measurements);
    if (mTriggerState.IsTriggered() && !mTriggerState.IsFrameStarted()) {
        // Set before the events go out, so that later polls of the same burst do not announce it
        // again.
        mTriggerState.SetFrameStarted(true);
        for (OrvekMeasurement *measurement : std::as_const(measurements)) {
            Quorv::IDataStreamProvider *stream = measurement->GetDataStreamProvider();
            if (measurement->IsEnabled() && stream) {
                Quorv::MeasurementEventArgs args(measurement);
                stream->RaiseBurstStarted(*this, args);
            }
        }
        // A separate loop, so all streams have heard of the burst before the first macro queue
        // handles the trigger.
        for (OrvekMeasurement *measurement : std::as_const(measurements)) {
            if (OrvekMeasurementMacro *macro = measurement->GetMacro())
                macro->GetDataQueue().OnTrigger();
        }
    }
    if (!mTriggerState.IsFrameStarted())
        return;
    OrvekSensorVector sensors;
    GetAllSensors(sensors);
    const bool complete = std::all_of(sensors.cbegin(), sensors.cend(), [](OrvekSensor *sensor) {
        // Sensors that are disconnected or inactive count as complete; otherwise one of them could
        // hold the burst open forever.
        return !sensor->IsSensorConnected() || !sensor->IsSensorActive() || sensor->IsBurstComplete();
    });
    if (!complete)
        return;
    for (OrvekMeasurement *measurement : std::as_const(measurements)) {
        Quorv::IDataStreamProvider *stream = measurement->GetDataStreamProvider();
        if (measurement->IsEnabled() && stream) {
            Quorv::MeasurementEventArgs args(measurement);
            stream->RaiseBurstDone(*this, args);
        }
    }
    BurstStopped.Raise(0);
    // Must be read before the restart, since StartSampling resets mTriggerState.
    const bool repeat = !mTriggerState.IsOneShot();
    if (repeat)
        mTriggerState.SetRestarting(true);
    StopSampling(false, false);
    if (repeat) {
        StartSampling(false);
        mTriggerState.SetRestarting(false);
    }
}

bool OrvekHardware::SetSamplePeriod(double seconds) {
    // A period that is not a positive finite number would stall or flood every sensor.
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        qWarning() << "OrvekHardware::SetSamplePeriod: refused" << seconds;
        return false;
    }
    OrvekSensorVector sensors;
    GetAllSensors(sensors);
    for (OrvekSensor *sensor : std::as_const(sensors))
        sensor->SetSamplePeriod(seconds);
    return true;
}

void OrvekHardware::StaggerInterferingSensors() {
    OrvekSensorVector sensors;
    GetAllSensors(sensors);
    OrvekSensorVector interfering;
    for (OrvekSensor *sensor : std::as_const(sensors)) {
        if (sensor->GetClass() == 0)
            continue;
        // Cleared before the early return below, so a sensor left alone after others were
        // unplugged does not keep an old offset.
        sensor->SetFirstSampleTimeOffset(0.0);
        if (sensor->IsSensorConnected())
            interfering.append(sensor);
    }
    if (interfering.size() < 2)
        return;
    // Spreads the sensors evenly over the first one's period, with at most 0.5 s between
    // neighbours. Four sensors at 0.1 s get offsets 0, 0.025, 0.05 and 0.075; two sensors at 10 s
    // would be 5 s apart but are held to 0.5.
    const double step = std::min(0.5, interfering.first()->GetSamplePeriod(true) / interfering.size());
    int seen21130 = 0;
    for (int i = 0; i < interfering.size(); ++i) {
        OrvekSensor *sensor = interfering.at(i);
        const double offset = i * step;
        sensor->SetFirstSampleTimeOffset(offset);
        const Quorv::InterfaceChannelCollection inputs = sensor->GetInputChannels();
        if (sensor->GetID() != 21130 || inputs.isEmpty())
            continue;
        ++seen21130;
        OrvekInterface *interface = sensor->GetOrvekInterface();
        // The second sensor with ID 21130 swaps its even offset for a fixed one when it sits on a
        // KT410, and its adapter is then left alone.
        if (seen21130 == 2 && interface && interface->GetInterfaceType() == ZData::InterfaceType::KT410) {
            sensor->SetFirstSampleTimeOffset(0.0241);
            continue;
        }
        // The digital adapter serving the sensor's first input samples at the same offset.
        QuadrelDigitalInterface *adapters = GetQuadrelDigitalInterface(true);
        int inputIndex = 0;
        if (OrvekSensor *adapter = adapters ? adapters->GetDigitalAdapterForSensor(inputs.first(), inputIndex) : nullptr)
            adapter->SetFirstSampleTimeOffset(offset);
    }
}

bool OrvekHardware::DoInterfaceTimeSync() {
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        if (auto *wireless = dynamic_cast<BLEInterface *>(interface))
            wireless->DetermineTimeOffset(nullptr);
    }
    // Set even when no Bluetooth interface was found to ask for its offset.
    mTimeSyncPending = true;
    return true;
}

bool OrvekHardware::CanPerformBLETimesync() {
    int wireless = 0;
    for (OrvekInterface *interface : std::as_const(mInterfaces)) {
        const int type = interface->GetInterfaceType();
        // The upper end, 1278, is included, and a type in range counts only while the interface
        // has a Bluetooth driver.
        if (type >= ZData::InterfaceType::Nimbrel3 && type <= 1278 && interface->GetBLEDriver())
            ++wireless;
    }
    return wireless >= 2;
}

bool OrvekHardware::ExportLoggedData(const Quorv::SensorCollection &sensors, bool flag) {
    QVector<OrvekInterface *> interfaces;
    for (Quorv::ISensor *sensor : sensors) {
        auto *orvek = dynamic_cast<OrvekSensor *>(sensor);
        OrvekInterface *interface = orvek ? orvek->GetOrvekInterface() : nullptr;
        // Several sensors can share an interface; the check makes it export once. Sensors without
        // an interface are passed over, so an empty or unmatched selection returns true.
        if (interface && !interfaces.contains(interface))
            interfaces.append(interface);
    }
    for (OrvekInterface *interface : std::as_const(interfaces)) {
        // The first refusal ends the export, but interfaces handled before it have already
        // exported their data.
        if (!interface->ExportLoggedData(flag))
            return false;
    }
    return true;
}
