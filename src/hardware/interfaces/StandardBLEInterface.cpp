/*
 * Turns the heart rates a Bluetooth LE strap notifies into evenly spaced samples for the sensor on
 * the first channel. OnRecvData stores the newest value, SampleThread copies it into a queue once
 * per period, and PollForData passes queued values to the sensor as raw bytes. A link made or lost
 * only sets flags under mDeviceMutex; PollForConnections turns them into events and also
 * reconnects. PreStartSampling sets the period and empties the queue, so it belongs before
 * StartSampling, which starts the thread that StopSampling wakes and waits for.
 */
#include "hardware/interfaces/StandardBLEInterface.h"

#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/ble/IBLEScanner.h"
#include "hardware/core/HardwareEvents.h"
#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/QuorvEventArgs.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hwresource/DatasheetManager.h"

#include <QDebug>
#include <QDomElement>

#include <chrono>
#include <cmath>

void BleIfaceSampleThread::run() {
    mOwner.SampleThread();
}

// The datasheet's sensor IDs are only noted here, one per Channel element in channel order; the
// first PollForConnections adds the sensors.
StandardBLEInterface::StandardBLEInterface(ZData::InterfaceType::Enum type) {
    SetInterfaceType(type);
    BuildFromDatasheet(type);
    QDomElement element;
    if (DatasheetManager::instance()->GetInterfaceDatasheet(type, element)) {
        for (QDomElement child = element.firstChildElement(QStringLiteral("Channel")); !child.isNull();
             child = child.nextSiblingElement(QStringLiteral("Channel")))
            mPendingSensorIDs.append(child.attribute(QStringLiteral("SensorID")).toInt());
    }
    mSampleThread = std::make_unique<BleIfaceSampleThread>(*this);
}

StandardBLEInterface::~StandardBLEInterface() {
    qDebug() << "StandardBLEInterface destroyed";
    mKeep.store(false);
    ResetInterface();
    // Waits five seconds at most; the unbounded wait after it covers a thread that needs longer.
    StopSampling();
    mSampleThread->wait(); // never destroyed while it runs
    { std::scoped_lock ended(mWaitMutex); }
    std::scoped_lock locker(mDeviceMutex);
    if (mDevice)
        mDevice->SetEventHandler(nullptr); // the link stays: another interface may take it
    mDevice = nullptr;
}

void StandardBLEInterface::RegisterInterfaceClasses() {
    InterfaceClassRow row;
    // First and last type are equal, so the row covers this one type.
    row.mFirstType = row.mLastType = ZData::InterfaceType::AerixHeartRate;
    row.mCreate = [](ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum) -> OrvekInterface * {
        return new StandardBLEInterface(type);
    };
    InterfaceClassTable::Instance().AddRow(row);
}

double StandardBLEInterface::SampleClockMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Null when there is no channel or the first one has no sensor; callers must check.
OrvekSensor *StandardBLEInterface::FirstSensor() const {
    const OrvekInterfaceChannels &channels = GetChannelList();
    return channels.isEmpty() || !channels.first() ? nullptr : channels.first()->GetOrvekSensor();
}

// An empty name ends the connection and the automatic reconnecting, and returns false. Otherwise
// the old device is let go without being disconnected and the named one is connected. The mutex is
// not held during the search and Connect, which gets a timeout of five seconds, so other threads
// can still use the link state.
bool StandardBLEInterface::ConnectToHardware(const QString &name) {
    {
        std::scoped_lock locker(mDeviceMutex);
        mParkedName.clear();
        mParkedScanner = nullptr;
        // Set before the attempt succeeds, but retries use mPortName, which only a successful
        // connection sets.
        mAutoReconnect = !name.isEmpty();
        if (mDevice) {
            // The handler goes first, so this Disconnect does not come back through
            // OnDisconnected, which locks the mutex held here. The event is therefore flagged by
            // hand below.
            mDevice->SetEventHandler(nullptr);
            if (name.isEmpty()) {
                mDevice->Disconnect();
                mDisconnectedEventPending = true;
            }
            mDevice = nullptr;
            mDeviceScanner = nullptr;
        }
    }
    if (name.isEmpty())
        return false;

    IBLEScanner *scanner = IBLEScanner::GetInstance();
    IBLEDevice *device = scanner ? scanner->GetBLEDevice(name) : nullptr;
    if (!device) {
        scanner = BLEDScanner::GetInstance();
        device = scanner ? scanner->GetBLEDevice(name) : nullptr;
    }
    if (!device) {
        qWarning().noquote() << "StandardBLEInterface failed to find BLE device for " + name;
        return false;
    }
    if (!device->Connect(ConnectTimeoutMs)) {
        qWarning().noquote() << "StandardBLEInterface failed to connect to BLE device " + name;
        device->mInUse = false; // free for the scanner to let it expire
        return false;
    }
    std::scoped_lock locker(mDeviceMutex);
    mDevice = device;
    // Remembered so that a device lost later is dropped from the list of the scanner that found
    // it.
    mDeviceScanner = scanner;
    // Set before notifications are enabled, so the first heart rate already has a receiver.
    device->SetEventHandler(this);
    device->EnableNotifications(HeartRateCharacteristic, true);
    qInfo().noquote() << "StandardBLEInterface successfully connected to " + name;
    mPortName = name;
    // Announced by PollForConnections. Clearing the other flag cancels a loss not yet announced,
    // so a quick reconnect raises only the connected event.
    mConnectedEventPending = true;
    mDisconnectedEventPending = false;
    return true;
}

bool StandardBLEInterface::IsConnectedToHardware() const {
    std::scoped_lock locker(mDeviceMutex);
    return mDevice && mDevice->IsConnected();
}

QString StandardBLEInterface::GetSerialPortName() const {
    std::scoped_lock locker(mDeviceMutex);
    return mDevice ? mDevice->mName : QString();
}

// Tells of the interface first, then of each sensor on its channels. Call it without mDeviceMutex:
// a handler that asks for the connection state would lock it again.
void StandardBLEInterface::RaiseConnectionEvents(bool connected) {
    Quorv::InterfaceEventArgs args(this);
    RaiseHardwareEvent(connected ? &Quorv::IQuorv::InterfaceConnected : &Quorv::IQuorv::InterfaceDisconnected, args);
    for (OrvekInterfaceChannel *channel : GetChannelList()) {
        if (OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr) {
            Quorv::SensorEventArgs sensorArgs(sensor);
            RaiseHardwareEvent(connected ? &Quorv::IQuorv::SensorConnected : &Quorv::IQuorv::SensorDisconnected,
                               sensorArgs);
        }
    }
}

void StandardBLEInterface::PollForConnections() {
    // 1. The strap comes back: connect again once a scanner lists its name.
    const auto now = static_cast<quint64>(SampleClockMs());
    QString name;
    {
        std::scoped_lock locker(mDeviceMutex);
        // Limits the search to one per interval: a check at 10000 ms sets the next to 12000, and
        // polls in between skip it.
        if (mAutoReconnect && now >= mNextReconnectCheck) {
            mNextReconnectCheck = now + ReconnectIntervalMs;
            if (!(mDevice && mDevice->IsConnected()) && !mPortName.isEmpty())
                name = mPortName;
        }
    }
    if (!name.isEmpty()) {
        IBLEDevice *listed = nullptr;
        if (BLEDScanner *dongle = BLEDScanner::GetInstance())
            listed = dongle->GetBLEDevice(name);
        if (!listed) {
            if (IBLEScanner *platform = IBLEScanner::GetInstance())
                listed = platform->GetBLEDevice(name);
        }
        if (listed) {
            listed->mInUse = false;
            // Called outside the lock because it takes mDeviceMutex itself. It can hold up this
            // poll for as long as the connection attempt lasts.
            ConnectToHardware(name);
        }
    }
    // 2. The sensors of the datasheet, once.
    if (!mPendingSensorIDs.isEmpty()) {
        // Copied and cleared before the calls, so each ID is offered once. The position in the
        // list is the channel index; IDs beyond the last channel are dropped.
        const QVector<int> ids = mPendingSensorIDs;
        mPendingSensorIDs.clear();
        for (int i = 0; i < ids.size() && i < GetChannelList().size(); ++i) {
            bool queried = false;
            OnAutoDetectSensorAdded(i, ids[i], queried, false);
        }
    }
    // 3 and 4. Link changes reported by the transport, told on this thread.
    bool connected = false, disconnected = false;
    QString parkedName;
    IBLEScanner *parkedScanner = nullptr;
    {
        std::scoped_lock locker(mDeviceMutex);
        // The swaps read and clear the flags in one step under the lock, so a link change arriving
        // later is kept for the next poll.
        std::swap(connected, mConnectedEventPending);
        std::swap(disconnected, mDisconnectedEventPending);
        if (disconnected) {
            parkedName = mParkedName;
            parkedScanner = mParkedScanner;
            mParkedName.clear();
            mParkedScanner = nullptr;
        }
    }
    if (connected)
        RaiseConnectionEvents(true);
    if (disconnected) {
        RaiseConnectionEvents(false);
        // The lost device is dropped from its scanner's list, found again by name: the object
        // itself may be gone already.
        if (parkedScanner && !parkedName.isEmpty()) {
            if (IBLEDevice *stale = parkedScanner->GetBLEDevice(parkedName)) {
                // A device of that name that is connected again must stay in the list.
                if (!stale->IsConnected())
                    parkedScanner->ClearDeviceList(stale);
                else
                    stale->mInUse = false;
            }
        }
    }
}

// Fractions are cut toward zero and values that are not finite become 0. For example, 300 is sent
// as 2C 01, and 40000 is limited to 32767 and sent as FF 7F.
void StandardBLEInterface::ProcessValue(OrvekSensor *sensor, double value, bool oneShot) {
    // Two bytes, least significant first, as the sensor's raw sample; beyond 16 bits it saturates.
    const double clamped = std::isfinite(value) ? std::clamp(std::trunc(value), -32768.0, 32767.0) : 0.0;
    const auto raw = static_cast<qint16>(clamped);
    const unsigned char bytes[2] = {static_cast<unsigned char>(raw & 0xFF),
                                    static_cast<unsigned char>((static_cast<quint16>(raw) >> 8) & 0xFF)};
    sensor->ProcessData(bytes, 2, oneShot);
}

void StandardBLEInterface::PollForData() {
    bool error = false, attached = false;
    {
        std::scoped_lock locker(mDeviceMutex);
        std::swap(error, mDisconnectionErrorPending);
        attached = mDevice != nullptr;
    }
    // A lost link is reported once, and this poll delivers no samples.
    if (error) {
        Quorv::ErrorEventArgs args(Quorv::ErrorCode::DataReadError);
        RaiseHardwareEvent(&Quorv::IQuorv::HardwareError, args);
        return;
    }
    OrvekSensor *sensor = FirstSensor();
    if (!attached || !sensor)
        return;
    // The newest value stays queued until the next poll.
    for (;;) {
        double value = 0.0;
        {
            // Held only while one value is taken, so the sample thread can append while the sensor
            // works. Three queued values give two calls, oldest first.
            std::scoped_lock locker(mQueueMutex);
            if (mSampleQueue.size() <= 1)
                break;
            value = mSampleQueue.takeFirst();
        }
        ProcessValue(sensor, value, false);
    }
}

bool StandardBLEInterface::PreStartSampling() {
    OrvekSensor *sensor = FirstSensor();
    {
        std::scoped_lock locker(mDeviceMutex);
        if (!mDevice || !sensor)
            return false;
    }
    if (sensor->IsSensorTurnedOn()) {
        sensor->StartSampling();
        // Seconds become milliseconds, capped at 4.0e9 to fit 32 bits. Zero stands for no sampling
        // and is also stored for a period that is not finite or not positive.
        const double period = sensor->GetSamplePeriod(true) * 1000.0;
        mSamplePeriod.store(std::isfinite(period) && period > 0.0 ? static_cast<quint32>(std::min(period, 4.0e9)) : 0u);
        std::scoped_lock locker(mQueueMutex);
        // PollForData leaves the last value of a run in the queue; without this it would open the
        // next run.
        mSampleQueue.clear();
    } else {
        mSamplePeriod.store(0);
    }
    return true;
}

bool StandardBLEInterface::StartSampling(int) {
    OrvekSensor *sensor = FirstSensor();
    {
        std::scoped_lock locker(mDeviceMutex);
        if (!mDevice || !sensor)
            return false;
        // A link lost before this start must not be reported as an error of the new run.
        mDisconnectionErrorPending = false;
    }
    // Starting a QThread that still runs does nothing, so the old loop has to end first.
    if (mSampleThread->isRunning())
        StopSampling();
    mSampling.store(true);
    {
        std::scoped_lock locker(mWaitMutex);
        // The first sample is due at once, the next one a period later.
        mNextSampleTime = SampleClockMs();
    }
    // Must follow StopSampling, which sets the flag, and precede the start, or the new thread
    // would leave its loop at once.
    mStop.store(false);
    mSampleThread->start();
    return true;
}

bool StandardBLEInterface::StopSampling() {
    {
        // Changing the flags under the mutex keeps the wake-up from falling between the thread's
        // check of mStop and its sleep, where it would be lost.
        std::scoped_lock locker(mWaitMutex);
        mStop.store(true);
        mSampling.store(false);
        mWait.notify_all();
    }
    const bool stopped = mSampleThread->wait(5000);
    std::scoped_lock ended(mWaitMutex);
    return stopped;
}

// Due times advance by the period, not from the moment of waking, so small delays do not add up.
// With a period of 1000 and a start at 5000, the first sample is taken at once; if the next pass
// begins at 5003, it waits 997 ms. A late pass does not wait and catches up.
void StandardBLEInterface::SampleThread() {
    while (!mStop.load()) {
        const quint32 period = mSamplePeriod.load();
        {
            std::unique_lock locker(mWaitMutex);
            const double now = SampleClockMs();
            const double due = mNextSampleTime;
            mNextSampleTime += period;
            const auto stopped = [this] { return mStop.load(); };
            if (mSampling.load() && period != 0) {
                const double wait = due - now;
                if (wait >= 0.0)
                    mWait.wait_for(locker, std::chrono::milliseconds(static_cast<qint64>(wait)), stopped);
            } else {
                // With no period there is nothing to time, so the thread sleeps until it is
                // stopped.
                mWait.wait(locker, stopped);
            }
        }
        if (mStop.load())
            break;
        // Before the strap's first heart rate there is nothing to record: no 0 bpm samples.
        const double latest = mLatestValue.load();
        // When the strap has sent nothing new, the previous heart rate is recorded again, which
        // keeps the samples evenly spaced.
        if (mSampling.load() && period != 0 && latest != 0.0) {
            std::scoped_lock locker(mQueueMutex);
            mSampleQueue.append(latest);
        }
    }
    // The last step under the lock StopSampling takes after the wait: everything above is ordered
    // before whatever follows the stop, as the thread checker sees it.
    std::scoped_lock ended(mWaitMutex);
}

// Bypasses the queue: the latest heart rate is processed as a one-shot sample and the result read
// back from the measurement's macro. Returns 0 without a device, for a sensor not on this
// interface, or without a macro.
double StandardBLEInterface::ReadOneValue(OrvekMeasurement *measurement) {
    OrvekSensor *sensor = measurement ? dynamic_cast<OrvekSensor *>(measurement->GetSensor()) : nullptr;
    {
        std::scoped_lock locker(mDeviceMutex);
        if (!mDevice)
            return 0.0;
    }
    if (!sensor || !GetSensorChannel(sensor))
        return 0.0;
    ProcessValue(sensor, mLatestValue.load(), true);
    return measurement->GetMacro() ? measurement->GetMacro()->GetPoint().y : 0.0;
}

// Cuts the period to whole microseconds and raises it to at least 1 s: 0.2 becomes 1.0 and
// 2.5000007 becomes 2.5. The added 0.001 keeps a product just below a whole number from losing a
// microsecond. A sensor not on this interface gets 0.
double StandardBLEInterface::ValidateSamplePeriod(OrvekSensor *sensor, double period, bool) {
    if (!sensor || !GetSensorChannel(sensor))
        return 0.0;
    if (!std::isfinite(period))
        return 1.0;
    const double whole = std::trunc(period * 1000000.0 + 0.001) / 1000000.0;
    return std::max(whole, 1.0);
}

bool StandardBLEInterface::KeepDisconnectedInterface() const {
    for (OrvekInterfaceChannel *channel : GetChannelList()) {
        OrvekSensor *sensor = channel ? channel->GetOrvekSensor() : nullptr;
        if (sensor && !sensor->CanRemoveSensor())
            break;
    }
    return mKeep.load();
}

void StandardBLEInterface::ResetInterface() {
    qDebug() << "StandardBLEInterface::ResetInterface";
}

// Runs on the transport's thread and touches only an atomic, so it needs no lock. Bit 0 of the
// first byte marks a 16-bit heart rate: 00 48 is 72 bpm, 01 2C 01 is 300. A zero is ignored and
// the last real value stays.
void StandardBLEInterface::OnRecvData(int, const void *data, int length) {
    if (!data || length < 2)
        return;
    const auto *bytes = static_cast<const unsigned char *>(data);
    int value = bytes[1];
    if ((bytes[0] & 0x01) && length >= 3)
        value = bytes[1] | (bytes[2] << 8);
    if (value != 0)
        mLatestValue.store(value);
}

// Only records the loss, since this is the transport's thread; the polls raise the events.
// PollForConnections and PollForData each use up a flag of their own. mAutoReconnect is left
// alone, so the search for the strap goes on.
void StandardBLEInterface::OnDisconnected(int) {
    std::scoped_lock locker(mDeviceMutex);
    if (mDevice) {
        mDevice->SetEventHandler(nullptr);
        mParkedName = mDevice->mName;
        mParkedScanner = mDeviceScanner;
        mDevice = nullptr;
        mDeviceScanner = nullptr;
    }
    // A connection not yet announced is dropped, so listeners are not told of a link that is
    // already gone.
    mConnectedEventPending = false;
    mDisconnectedEventPending = true;
    mDisconnectionErrorPending = true;
}
