/*
 * Runs the life cycle of the one hardware layer: registering interface classes, polling on timers
 * or an idle thread, going to the background and back, and freeing everything in a fixed order at
 * shutdown. A connection poll first settles the background deadline and the keep-alive under the
 * background mutex, then works on devices and interfaces under the main mutex. The end of
 * background activity is raised after the background mutex is released, because that mutex is not
 * recursive and a handler may ask for the background state. In the Reset methods, sensors,
 * interfaces and outputs leave their list before they are deleted.
 */
#include "hardware/core/OrvekHardware.h"

#include "hardware/core/HardwareClock.h"
#include "hardware/core/HardwareIdleThread.h"
#include "hardware/core/InterfaceClassTable.h"
#include "hardware/interfaces/DFGInterface.h"
#include "hardware/interfaces/OOInterface.h"
#include "hardware/interfaces/OnBoardSensorInterface.h"
#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/interfaces/KT220Interface.h"
#include "hardware/interfaces/KT410Interface.h"
#include "hardware/interfaces/OhausInterface.h"
#include "hardware/interfaces/QuadrelInterface.h"
#include "hardware/interfaces/StandardBLEInterface.h"
#include "hardware/interfaces/BLEInterface.h"
#include "hardware/interfaces/UX930Interface.h"
#include "hardware/sensors/OrvekOutput.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/timers/ZTimer.h"
#include "base/timers/ZTimerElapsedEventArgs.h"
#include "data/core/SensorNumberFactory.h"
#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/ble/IBLEScanner.h"
#include "devicecomm/bluetooth/IBTScanner.h"
#include "devicecomm/serial/ISerialPort.h"
#include "devicecomm/serial/USBToSerialDriver.h"
#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/usb/MacUsbDeviceDetector.h"
#include "devicecomm/usb/UsbDriver.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "firmware/OrvekFirmwareMgr.h"

#include <QDebug>

#include <algorithm>
#include <utility>

using TimerDelegate = ZTwoArgDelegate<OrvekHardware, OrvekHardware, ZTimer &, ZTimerElapsedEventArgs &>;

OrvekHardware *OrvekHardware::sInstance = nullptr;
qint32 OrvekHardware::sForegroundInterval = 15000;
// These texts are static, so they outlive the instance: what the setters stored is still there
// after Stop and a new Start.
QString OrvekHardware::mConnectedViaUSBString;
QString OrvekHardware::mDisonnectedString;
QString OrvekHardware::mLumenstopFormatString;
ExperimentUID OrvekHardware::sTempAVDeviceID;

static constexpr int sConnectionInterval = 1000;
static constexpr int sBackgroundConnectionInterval = 240000;
static constexpr int sDataInterval = 50;
// In milliseconds: 3300000 is 55 minutes of activity after Sleep before the layer goes quiet.
static constexpr quint64 sBackgroundActivityDuration = 3300000;
// Equal to sForegroundInterval but a separate value; changing one does not change the other.
static constexpr quint64 sForegroundKeepAliveInterval = 15000;
static constexpr quint64 sBackgroundKeepAliveInterval = 240000;
// Interface types up to and including this one count as wired: shutdown detaches their drivers,
// and their removal is announced when the removed list is emptied.
static constexpr int sLastWiredInterfaceType = 1023;

// A poll for connections in progress anywhere: a nested poll (an event handler re-entering the
// event loop) returns at once.
static std::atomic<bool> sPollingForConnections{false};

OrvekHardware::OrvekHardware(bool useTimers)
    : mUseTimers(useTimers) {}

OrvekHardware::~OrvekHardware() {
    ExitInstance();
}

void OrvekHardware::Start(bool useTimers) {
    Initialize(useTimers);
}

void OrvekHardware::Create(bool useTimers) {
    // The first call decides the mode: a later Initialize with another useTimers starts the
    // existing object as it was created.
    if (sInstance)
        return;
    sInstance = new OrvekHardware(useTimers);
    Quorv::Registration::sHardware.store(sInstance);
}

void OrvekHardware::Initialize(bool useTimers) {
    if (sInstance && sInstance->mRunning.load())
        return;
    Create(useTimers);
    sInstance->InitializeInstance();
    sInstance->SetRunning(true);
}

void OrvekHardware::Stop() {
    if (!sInstance)
        return;
    // The destructor does the whole shutdown while sInstance and the registration still point to
    // the object, so handlers called on the way can reach the layer. Both are cleared only
    // afterwards.
    delete sInstance;
    sInstance = nullptr;
    Quorv::Registration::sHardware.store(nullptr);
}

void OrvekHardware::SetRunning(bool running) {
    mRunning.store(running);
    Quorv::Registration::sRunning.store(running);
}

void OrvekHardware::InitializeInstance() {
    // The class rows are in place before a timer or the idle thread starts polling, because
    // creating an interface looks its type up in that table.
    OOInterface::RegisterInterfaceClasses();
    QuadrelInterface::RegisterInterfaceClasses();
    OhausInterface::RegisterInterfaceClasses();
    KT220Interface::RegisterInterfaceClasses();
    StandardBLEInterface::RegisterInterfaceClasses();
    BLEInterface::RegisterInterfaceClasses();
    UX930Interface::RegisterInterfaceClasses();
    DFGInterface::RegisterInterfaceClass();
    OnBoardSensorInterface::RegisterInterfaceClass();
    KT410Interface::RegisterInterfaceClasses();
    MacUsbDeviceDetector::StartUsbDeviceDetector();
    if (MacUsbDeviceDetector::sInstance)
        MacUsbDeviceDetector::sInstance->RegisterForDeviceNotifications();
    UsbDriverMgrList::sInstance.Init(true, false);
    // The adapter interface is part of the layer: its row is there whoever else adds rows.
    if (!InterfaceClassTable::Instance().Find(ZData::InterfaceType::DigitalAdapter)) {
        InterfaceClassRow row;
        // First and last type are the same, so the row serves exactly one type.
        row.mFirstType = row.mLastType = ZData::InterfaceType::DigitalAdapter;
        row.mCreate = [](ZData::InterfaceType::Enum, ZData::InterfaceSubType::Enum) -> OrvekInterface * {
            return new QuadrelDigitalInterface();
        };
        InterfaceClassTable::Instance().AddRow(row);
    }

    if (mUseTimers) {
        mConnectionTimer = std::make_unique<ZTimer>(TimerRepeat::Repeat);
        mConnectionTimer->SetInterval(sConnectionInterval);
        // The delegate holds a plain pointer to this object. ExitInstance removes each one with an
        // equal delegate, so a handler added here needs its counterpart there.
        mConnectionTimer->Elapsed.AddDelegate(TimerDelegate(this, &OrvekHardware::OnConnectionTimerElapsed));
        mDataTimer = std::make_unique<ZTimer>(TimerRepeat::Repeat);
        mDataTimer->SetInterval(sDataInterval);
        mDataTimer->Elapsed.AddDelegate(TimerDelegate(this, &OrvekHardware::OnDataTimerElapsed));
        mConnectionTimer->Start();
        mDataTimer->Start();
        // Started by the reset of the setup, not here.
        mOnBoardSensorInterfaceTimer = std::make_unique<ZTimer>(TimerRepeat::Once);
        mOnBoardSensorInterfaceTimer->SetInterval(sConnectionInterval);
        mOnBoardSensorInterfaceTimer->Elapsed.AddDelegate(
            TimerDelegate(this, &OrvekHardware::OnAddOnBoardSensorInterfaceTimer));
    } else {
        // In this mode the three timers stay null, so code that touches them has to test
        // mUseTimers first.
        mIdleThread = std::make_unique<HardwareIdleThread>(this);
        mIdleThread->start(QThread::InheritPriority);
    }
    StopSampling(false, false);
}

void OrvekHardware::ExitInstance() {
    // Not running from the first step on: subscribers of the events raised below see the layer as
    // shutting down.
    SetRunning(false);
    bool finished = false;
    {
        // The lock ends before the event is raised: a handler calling IsInBackground would
        // otherwise block on a mutex its own thread holds.
        std::scoped_lock locker(mBackgroundMutex);
        finished = DoBackgroundActivityFinish();
    }
    if (finished)
        OnBackgroundActivityFinished();

    // The timers go before the main mutex is taken: a firing timer holds its callback lock while its
    // poll waits for the main mutex, and removing a delegate waits for that callback lock.
    if (mUseTimers) {
        // A layer that was created but never initialised gets here without timers or idle thread,
        // hence the null checks.
        if (mConnectionTimer)
            mConnectionTimer->Elapsed.RemoveDelegate(TimerDelegate(this, &OrvekHardware::OnConnectionTimerElapsed));
        if (mDataTimer)
            mDataTimer->Elapsed.RemoveDelegate(TimerDelegate(this, &OrvekHardware::OnDataTimerElapsed));
        if (mOnBoardSensorInterfaceTimer)
            mOnBoardSensorInterfaceTimer->Elapsed.RemoveDelegate(
                TimerDelegate(this, &OrvekHardware::OnAddOnBoardSensorInterfaceTimer));
        mConnectionTimer.reset();
        mDataTimer.reset();
        mOnBoardSensorInterfaceTimer.reset();
    }
    // ExitInstance runs from the destructor's body, so this lock is released on return, before the
    // mutex member is destroyed.
    std::unique_lock<std::recursive_mutex> mainLock(mMainMutex);
    if (!mUseTimers && mIdleThread) {
        qDebug() << "Killing Hardware Idle Thread";
        // A poll in progress needs the main mutex to finish.
        mainLock.unlock();
        {
            std::scoped_lock locker(mBackgroundMutex);
            // Requested under the mutex that belongs to the condition, so a thread testing for the
            // stop under it before waiting cannot miss the notification below.
            mIdleThread->RequestStop();
        }
        mBackgroundCondition.notify_all();
        mIdleThread->WaitForExit();
        // Taken again only once the thread has exited; waiting for it with the mutex held could
        // deadlock with its last poll.
        mainLock.lock();
        mIdleThread.reset();
    }
    if (MacUsbDeviceDetector::sInstance)
        MacUsbDeviceDetector::sInstance->StopThread();
    StopSampling(false, false);
    // Goes before the loop below because this interface may also be in mInterfaces. Deleting it
    // here takes it out of the lists, so it is not freed twice.
    DeleteQuadrelDigitalInterface();
    ResetUnconnectedSensorList();

    mRemovingAll = true;
    while (!mInterfaces.isEmpty()) {
        // Taken out of the list before it is deleted, so code run by its destructor does not find
        // it there.
        OrvekInterface *interface = mInterfaces.takeLast();
        if (interface->GetInterfaceType() <= sLastWiredInterfaceType) {
            // Wired interfaces let go of their USB and serial drivers while those still exist; the
            // serial ports are deleted further down.
            interface->ResetExpansionPortOutputs();
            interface->SetUsbDriver(nullptr);
            interface->SetSerialDriver(nullptr);
        }
        delete interface;
    }
    mRemovingAll = false;

    ResetRemovedInterfaceList();
    for (ISerialPort *port : mSerialPorts) {
        // A USB-to-serial bridge has a thread of its own, which is ended before the port it
        // belongs to is deleted.
        if (auto *bridge = dynamic_cast<USBToSerialDriver *>(port))
            bridge->KillThread();
        delete port;
    }
    mSerialPorts.clear();
    // These pointers also stand in mSerialPorts and were deleted with it, so the list is only
    // cleared.
    mBalancePorts.clear();
    mOrvekDigitalInterface.reset();
    // The loop above emptied the list, so this frees only interfaces that were listed again in the
    // steps between.
    qDeleteAll(mInterfaces);
    mInterfaces.clear();
    ResetRemovedSensorList();
    ResetRemovedOutputList();
    ResetUnconnectedDigitalTimerChannels();
    delete mSensor33002;
    mSensor33002 = nullptr;
    ReleaseDetached();

    // The scanners go after the interfaces have been deleted.
    IBTScanner::FreeInstance();
    IBLEScanner::FreeInstance();
    BLEDScanner::FreeInstance();
    MacUsbDeviceDetector::StopUsbDeviceDetector();
}

void OrvekHardware::OnConnectionTimerElapsed(ZTimer &, ZTimerElapsedEventArgs &) {
    // One guard for both handlers: a tick arriving through a nested event loop is dropped.
    if (mTimerGuard)
        return;
    mTimerGuard = true;
    PollForConnections();
    mTimerGuard = false;
}

void OrvekHardware::OnDataTimerElapsed(ZTimer &, ZTimerElapsedEventArgs &) {
    // The guard is shared with the connection handler, so a data tick during a connection poll is
    // skipped, not queued; the next one comes 50 ms later.
    if (mTimerGuard)
        return;
    mTimerGuard = true;
    PollForData();
    mTimerGuard = false;
}

void OrvekHardware::OnAddOnBoardSensorInterfaceTimer(ZTimer &, ZTimerElapsedEventArgs &) {
    mOnBoardSensorInterfaceTimer->Stop();
    if (QueryInterfaceSupported(ZData::InterfaceType::OnBoardSensors)
        && !GetInterfaceOfType(ZData::InterfaceType::OnBoardSensors))
        AddInterface(ZData::InterfaceType::OnBoardSensors, ZData::InterfaceSubType::None);
}

bool OrvekHardware::IsInBackground() const {
    std::scoped_lock locker(mBackgroundMutex);
    return mInBackground;
}

bool OrvekHardware::IsActiveInBackground() const {
    std::scoped_lock locker(mBackgroundMutex);
    return mInBackground && mBackgroundActivity;
}

// Stops sampling, puts interfaces and scanners to sleep, slows the polling and then opens the
// period of background activity. A second call while in the background does nothing.
void OrvekHardware::Sleep() {
    if (IsInBackground())
        return;
    StopSampling(false, false);
    {
        // The idle thread's polls add and remove interfaces under the main mutex.
        std::scoped_lock locker(mMainMutex);
        for (OrvekInterface *interface : std::as_const(mInterfaces))
            interface->Sleep();
    }
    if (IBLEScanner *scanner = IBLEScanner::GetInstance())
        scanner->Sleep();
    if (BLEDScanner *scanner = BLEDScanner::GetInstance())
        scanner->Sleep();
    if (mUseTimers) {
        // Connection polls slow down from every second to every 240 seconds, and data polls stop
        // until Resume.
        mConnectionTimer->Stop();
        mConnectionTimer->SetInterval(sBackgroundConnectionInterval);
        mConnectionTimer->Start();
        mDataTimer->Stop();
    }
    bool keepAlive = false;
    {
        std::scoped_lock locker(mBackgroundMutex);
        const quint64 now = HardwareClock::NowMs();
        mInBackground = true;
        mBackgroundActivity = true;
        mBackgroundDeadline = now + sBackgroundActivityDuration;
        // Due at once, so KeepAliveDue answers true here and sets the next time. With the clock at
        // 1000000, the deadline becomes 4300000 and the next keep-alive 1240000. mInBackground is
        // set first because it selects the longer interval.
        mKeepAliveDue = now;
        keepAlive = KeepAliveDue();
    }
    // Called after the background mutex is released, since it takes the main mutex and the two are
    // not nested.
    if (keepAlive)
        KeepInterfacesAlive();
}

void OrvekHardware::Resume() {
    if (!IsInBackground())
        return;
    {
        std::scoped_lock locker(mMainMutex);
        for (OrvekInterface *interface : std::as_const(mInterfaces))
            interface->Resume();
    }
    if (IBLEScanner *scanner = IBLEScanner::GetInstance())
        scanner->Resume();
    if (BLEDScanner *scanner = BLEDScanner::GetInstance())
        scanner->Resume();
    bool finished = false;
    {
        std::scoped_lock locker(mBackgroundMutex);
        // Pushes the next keep-alive 15 seconds ahead, replacing the longer background schedule.
        mKeepAliveDue = HardwareClock::NowMs() + sForegroundKeepAliveInterval;
        // True only when the deadline has not already ended the activity, so one stay in the
        // background raises the finished event once.
        finished = DoBackgroundActivityFinish();
        mInBackground = false;
    }
    // Wakes a thread waiting on the condition, so it can act on the changed state without sitting
    // out its wait.
    mBackgroundCondition.notify_all();
    if (finished)
        OnBackgroundActivityFinished();
    // Must follow OnBackgroundActivityFinished, which stops both timers; in the other order
    // polling would stay off after a resume.
    if (mUseTimers) {
        mConnectionTimer->Stop();
        mConnectionTimer->SetInterval(sConnectionInterval);
        mConnectionTimer->Start();
        mDataTimer->Start();
    }
}

bool OrvekHardware::DoBackgroundActivityFinish() {
    // Already ended: returning false keeps a caller from raising the event again. mInBackground is
    // left alone, as the layer can be in the background with its activity over.
    if (!mBackgroundActivity)
        return false;
    mBackgroundActivity = false;
    mBackgroundDeadline = 0;
    return true;
}

void OrvekHardware::OnBackgroundActivityFinished() {
    BackgroundActivityFinished.Raise(*this);
    // In timer mode this also ends the slow background polls; only Resume starts the timers again.
    if (mUseTimers) {
        if (mConnectionTimer)
            mConnectionTimer->Stop();
        if (mDataTimer)
            mDataTimer->Stop();
    }
}

// A true answer uses up the due time, so the caller has to do the keep-alive. In the foreground, a
// call at 20000 that answers true sets 35000, and a call at 34999 answers false.
bool OrvekHardware::KeepAliveDue() {
    // Once the background activity is over, connections are no longer kept alive until Resume.
    if (mInBackground && !mBackgroundActivity)
        return false;
    const quint64 now = HardwareClock::NowMs();
    if (now < mKeepAliveDue)
        return false;
    mKeepAliveDue = now + (mInBackground ? sBackgroundKeepAliveInterval : sForegroundKeepAliveInterval);
    return true;
}

void OrvekHardware::KeepInterfacesAlive() {
    // The idle thread's polls add and remove interfaces under the main mutex, and so may a caller
    // on another thread.
    std::scoped_lock locker(mMainMutex);
    for (OrvekInterface *interface : std::as_const(mInterfaces))
        interface->KeepAlive();
}

void OrvekHardware::PollForConnections() {
    // The whole poll is skipped while sampling or opening a file, including the background
    // deadline and the keep-alive.
    if (mSampling.load() || mOpenFileConfiguration.load())
        return;
    bool expected = false;
    // Only the caller that turns the flag from false to true goes on. The flag is cleared at the
    // very end, so an early return added below would block every later poll in the process.
    if (!sPollingForConnections.compare_exchange_strong(expected, true))
        return;

    bool finished = false, keepAlive = false;
    {
        std::scoped_lock locker(mBackgroundMutex);
        // The deadline's own millisecond still counts as active. When the activity ends here,
        // KeepAliveDue below answers false, so no keep-alive follows in this poll.
        if (mInBackground && mBackgroundActivity && HardwareClock::NowMs() > mBackgroundDeadline)
            finished = DoBackgroundActivityFinish();
        keepAlive = KeepAliveDue();
    }
    if (finished)
        OnBackgroundActivityFinished();
    if (keepAlive)
        KeepInterfacesAlive();

    if (LibUsbDriverMgr::sInstance && MacUsbDeviceDetector::sInstance
        && MacUsbDeviceDetector::sInstance->TakeDeviceChanged())
        LibUsbDriverMgr::sInstance->SetRescanCounter(3);

    {
        // Held for the rest of the poll. Handlers called from here may take it again on this
        // thread because it is recursive.
        std::scoped_lock locker(mMainMutex);
        UsbDriverMgrList::sInstance.CheckDevices(this);
        CheckBLEDevices();
        CheckBalancePorts();
        OrvekFirmwareMgr::Instance()->PollForUpgrade(this);
        // Read afresh at every step: a poll may add or remove interfaces.
        for (int i = 0; i < mInterfaces.size(); ++i)
            mInterfaces.at(i)->PollForConnections();
        // Wireless devices resynchronise their clocks every 300 s; the layer reports the end of a
        // round once none is running any more.
        bool syncDue = false, syncRunning = false;
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(BLEInterface::NowMs());
        for (OrvekInterface *interface : std::as_const(mInterfaces)) {
            auto *wireless = dynamic_cast<BLEInterface *>(interface);
            if (!wireless)
                continue;
            // Strictly more than 300 seconds: 300000 ms is not yet due, 300001 ms is. An interface
            // without a valid start time does not make a round due.
            if (wireless->GetSyncStartTime().isValid() && wireless->GetSyncStartTime().msecsTo(now) > 300 * 1000)
                syncDue = true;
            if (wireless->IsSyncPending())
                syncRunning = true;
        }
        if (!syncRunning && mTimeSyncPending) {
            // Cleared before the event is raised, so each round's end is reported once even if a
            // handler leads back here.
            mTimeSyncPending = false;
            Quorv::BLETimeSynceEventArgs args;
            BLETimeSync.Raise(*this, args);
        }
        // Comes after the report above, so the end of the last round is announced before a new one
        // starts.
        if (syncDue)
            DoInterfaceTimeSync();
        sPollingForConnections.store(false);
    }
}

bool OrvekHardware::QueryInterfaceSupported(ZData::InterfaceType::Enum type) {
    // The layer does not decide this itself: listeners put their answer into the arguments, and
    // without a listener the initial value of the arguments is returned.
    Quorv::InterfaceSupportQueryEventArgs args(type);
    InterfaceSupportQuery.Raise(*this, args);
    return args.IsSupported();
}

void OrvekHardware::SetTempAVDeviceID(ExperimentUID &id) {
    sTempAVDeviceID = id;
}

Quorv::InterfaceCollection OrvekHardware::GetInterfaces() const {
    // The polling thread adds and removes interfaces under the main mutex: callers on other
    // threads get a copy taken under it. The lock guards the list, not this object's state.
    std::scoped_lock locker(const_cast<std::recursive_mutex &>(mMainMutex));
    // Only the list is copied. The pointers still refer to interfaces the layer owns and may
    // delete later, so they are not to be kept for long.
    Quorv::InterfaceCollection interfaces;
    interfaces.reserve(mInterfaces.size());
    for (OrvekInterface *interface : std::as_const(mInterfaces))
        interfaces.append(interface);
    return interfaces;
}

bool OrvekHardware::GetAllInterfaces(QVector<OrvekInterface *> &interfaces) const {
    // Replaces the caller's list and always returns true. Unlike GetInterfaces it takes no lock,
    // so it suits code on the polling thread.
    interfaces = mInterfaces;
    return true;
}

void OrvekHardware::GetUnassignedUsbDrivers(QVector<UsbDriver *> &drivers) const {
    std::vector<UsbDriver *> devices;
    UsbDriverMgrList::sInstance.GetAllDevices(devices, -1);
    for (UsbDriver *device : devices) {
        // A device is taken when a listed interface holds this very driver object; the pointers
        // are compared, not the product or port.
        const bool assigned = std::any_of(mInterfaces.cbegin(), mInterfaces.cend(), [device](OrvekInterface *interface) {
            return interface->GetUsbDriver() == device;
        });
        if (!assigned)
            drivers.append(device);
    }
}

Quorv::SensorCollection OrvekHardware::GetUnconnectedSensors() {
    Quorv::SensorCollection sensors;
    sensors.reserve(mUnconnectedSensors.size());
    for (OrvekSensor *sensor : std::as_const(mUnconnectedSensors))
        sensors.append(sensor);
    return sensors;
}

void OrvekHardware::SetOpenFileConfiguration(bool opening, bool save) {
    // While this is true PollForConnections returns at once, so no device is discovered in the
    // middle of a load.
    mOpenFileConfiguration.store(opening);
    mSaveFileConfiguration.store(save);
}

void OrvekHardware::SetSaveFileConfiguration(bool save) {
    mSaveFileConfiguration.store(save);
}

void OrvekHardware::ClearOpenSaveFileConfiguration() {
    // Connection polls work again from the next tick, unless sampling is on.
    mOpenFileConfiguration.store(false);
    mSaveFileConfiguration.store(false);
}

bool OrvekHardware::CheckDuplicateSensorName(const QString &name) {
    return SensorNumberFactory::Instance()->SensorNameUsed(name);
}

void OrvekHardware::SetConnectedViaUSBString(const QString &text) {
    mConnectedViaUSBString = text;
}

void OrvekHardware::SetDisconnectedString(const QString &text) {
    mDisonnectedString = text;
}

void OrvekHardware::SetLumenstopFormatString(const QString &text) {
    mLumenstopFormatString = text;
}

QString OrvekHardware::GetConnectedViaUSBString() {
    return mConnectedViaUSBString;
}

QString OrvekHardware::GetDisconnectedString() {
    return mDisonnectedString;
}

QString OrvekHardware::GetLumenstopFormatString() {
    return mLumenstopFormatString;
}

bool OrvekHardware::RegisterCalibratableDevice(const QString &name) {
    // The result tells whether the name was there before: the first registration of a name returns
    // false, a repeated one returns true and adds nothing. Names are therefore unique, and one
    // unregister call is enough.
    if (mCalibratableDevices.contains(name))
        return true;
    mCalibratableDevices.append(name);
    return false;
}

bool OrvekHardware::UnregisterCalibratableDevice(const QString &name) {
    return mCalibratableDevices.removeOne(name);
}

bool OrvekHardware::IsCalibratableDeviceRegistered(const QString &name) const {
    return mCalibratableDevices.contains(name);
}

void OrvekHardware::SetDerivativeSettings(const IDerivativeSettings &settings) {
    // Copies value by value through the interface, so the layer keeps no reference to the caller's
    // settings.
    mDerivativeSettings.SetAlgorithm(settings.GetAlgorithm());
    mDerivativeSettings.SetSpan(settings.GetSpan());
    mDerivativeSettings.SetIsAdaptive(settings.GetIsAdaptive());
}

void OrvekHardware::ResetUnconnectedSensorList() {
    // Works on a copy, because each round removes its sensor from the member list.
    const OrvekSensorVector sensors = mUnconnectedSensors;
    for (OrvekSensor *sensor : sensors) {
        sensor->RemoveAllMeasurements(false);
        mUnconnectedSensors.removeOne(sensor);
        // Forgotten here as well, or ResetRemovedSensorList would delete the same sensor a second
        // time.
        mRemovedSensors.remove(sensor);
        Quorv::SensorEventArgs args(sensor);
        // Raised when the sensor has left both lists but still exists; handlers must not keep the
        // pointer, as it is deleted right after.
        SensorRemoved.Raise(*this, args);
        delete sensor;
    }
}

void OrvekHardware::ResetRemovedInterfaceList() {
    // Tests the list afresh each round, so an interface that a handler adds to it is freed too.
    while (!mRemovedInterfaces.isEmpty()) {
        OrvekInterface *interface = mRemovedInterfaces.takeFirst();
        interface->ResetInterface();
        // Only wired types are announced; the others are deleted without an event.
        if (interface->GetInterfaceType() <= sLastWiredInterfaceType) {
            Quorv::InterfaceRemovedEventArgs args(interface, false);
            InterfaceRemoved.Raise(*this, args);
        }
        delete interface;
    }
}

void OrvekHardware::ResetRemovedSensorList() {
    // A snapshot of the keys, since removing entries while walking the map itself would invalidate
    // the iteration.
    const QList<OrvekSensor *> sensors = mRemovedSensors.keys();
    for (OrvekSensor *sensor : sensors) {
        RemoveSensorFromRemovedList(sensor);
        delete sensor;
    }
}

bool OrvekHardware::RemoveSensorFromRemovedList(OrvekSensor *sensor) {
    // The map returns the number of entries removed, 0 or 1. The sensor itself is not deleted, so
    // ownership passes to the caller.
    return mRemovedSensors.remove(sensor) > 0;
}

void OrvekHardware::ResetRemovedOutputList() {
    while (!mRemovedOutputs.isEmpty()) {
        OrvekOutput *output = mRemovedOutputs.firstKey();
        // Erased before the output is deleted, so its destructor cannot come across its own entry;
        // the channel stored with it is not owned and stays.
        mRemovedOutputs.erase(mRemovedOutputs.begin());
        delete output;
    }
}

void OrvekHardware::ResetUnconnectedDigitalTimerChannels() {
    // The list holds unique pointers, so clearing it also frees the entries.
    mUnconnectedDigitalTimerChannels.clear();
}

void OrvekHardware::DeleteQuadrelDigitalInterface() {
    // Forgotten first: the sensors it deletes must not report back to it.
    QuadrelDigitalInterface *adapters = std::exchange(mQuadrelDigitalInterface, nullptr);
    // Nothing to do when the interface was never created or is already gone, so repeated calls are
    // harmless.
    if (!adapters)
        return;
    adapters->ResetInterface();
    // Taken out of both lists before the delete; an entry left behind would be deleted again when
    // those lists are emptied.
    mInterfaces.removeAll(adapters);
    mRemovedInterfaces.removeAll(adapters);
    delete adapters;
}
