#pragma once

#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/support/ModelFakes.h"

#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/usb/UsbDriver.h"
#include "devicecomm/usb/UsbDriverMgr.h"
#include "firmware/OrvekFirmwareMgr.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <type_traits>

// A journal of calls shared by the fakes of one test, in call order; safe across threads.
class CallLog {
public:
    void Add(const QString &entry) {
        std::scoped_lock lock(mMutex);
        mEntries << entry;
    }
    QStringList Entries() const {
        std::scoped_lock lock(mMutex);
        return mEntries;
    }
    int Count(const QString &entry) const {
        std::scoped_lock lock(mMutex);
        return mEntries.count(entry);
    }
    void Clear() {
        std::scoped_lock lock(mMutex);
        mEntries.clear();
    }

private:
    mutable std::mutex mMutex;
    QStringList mEntries;
};

// An interface without channels that logs each device operation as "<name>.<operation>".
class FakeInterface : public TestInterface {
public:
    FakeInterface(const QString &name, int type, CallLog *log)
        : TestInterface(static_cast<ZData::InterfaceType::Enum>(type), false), mName(name), mLog(log) {}
    ~FakeInterface() override { Log("deleted"); }

    void Sleep() override { Log("Sleep"); }
    void Resume() override { Log("Resume"); }
    void KeepAlive() override { Log("KeepAlive"); }
    void PollForConnections() override { Log("PollForConnections"); }
    void PollForData() override { Log("PollForData"); }
    bool StopSampling() override {
        Log("StopSampling");
        return true;
    }
    bool ResetExpansionPortOutputs() override {
        Log("ResetExpansionPortOutputs");
        return false;
    }
    bool SetUsbDriver(UsbDriver *driver) override {
        Log(driver ? "SetUsbDriver" : "SetUsbDriver(null)");
        return true;
    }
    bool SetSerialDriver(ISerialPort *port) override {
        Log(port ? "SetSerialDriver" : "SetSerialDriver(null)");
        return true;
    }
    void ResetInterface() override { Log("ResetInterface"); }

private:
    void Log(const QString &operation) { mLog->Add(mName + "." + operation); }

    QString mName;
    CallLog *mLog;
};

// A USB driver manager that logs its checks and finds nothing; as the bus manager it also takes
// one rescan from its counter per check, logged as "CheckDevices(rescan)".
template <class Manager> class FakeUsbDriverMgrOf : public Manager {
public:
    explicit FakeUsbDriverMgrOf(CallLog *log) : mLog(log) {}
    bool CheckDevices(UsbDriverEventHandler *) override {
        bool rescan = false;
        if constexpr (std::is_base_of_v<LibUsbDriverMgr, Manager>)
            rescan = this->TakeRescan();
        mLog->Add(rescan ? "CheckDevices(rescan)" : "CheckDevices");
        return true;
    }
    bool Reset(UsbDriverEventHandler *, UsbDriver *) override { return true; }
    bool ResetAndDisconnect(UsbDriverEventHandler *, UsbDriver *driver) override {
        mLog->Add(QStringLiteral("ResetAndDisconnect ") + (driver ? driver->GetConnectionName() : "all"));
        return true;
    }
    // The bus manager lists the devices a test put in sDevices.
    bool GetAllDevices(std::vector<UsbDriver *> &devices, int) override {
        if constexpr (std::is_base_of_v<LibUsbDriverMgr, Manager>)
            devices.insert(devices.end(), sDevices.begin(), sDevices.end());
        return true;
    }
    UsbDriver *ConnectDevice(UsbDriverEventHandler *, const QString &name) override {
        mLog->Add(QStringLiteral("ConnectDevice ") + name);
        return nullptr;
    }

    static inline std::vector<UsbDriver *> sDevices;

private:
    CallLog *mLog;
};

using FakeUsbDriverMgr = FakeUsbDriverMgrOf<UsbDriverMgr>;
using FakeLibUsbDriverMgr = FakeUsbDriverMgrOf<LibUsbDriverMgr>;

class FakeFirmwareMgr : public OrvekFirmwareMgr {
public:
    explicit FakeFirmwareMgr(CallLog *log) : mLog(log) {}
    void PollForUpgrade(UsbDriverEventHandler *) override { mLog->Add("PollForUpgrade"); }

private:
    CallLog *mLog;
};

// Reaches the layer's private state for tests.
class OrvekHardwareTestAccess {
public:
    // Under the main mutex, as the layer's own AddInterface: the idle thread may be polling.
    static void AddInterface(OrvekHardware &hardware, OrvekInterface *interface) {
        std::scoped_lock locker(hardware.mMainMutex);
        hardware.mInterfaces.append(interface);
    }
    static ZTimer *ConnectionTimer(OrvekHardware &hardware) { return hardware.mConnectionTimer.get(); }
    static ZTimer *DataTimer(OrvekHardware &hardware) { return hardware.mDataTimer.get(); }
    static ZTimer *OnBoardTimer(OrvekHardware &hardware) { return hardware.mOnBoardSensorInterfaceTimer.get(); }
    static bool IsRestarting(OrvekHardware &hardware) { return hardware.mTriggerState.IsRestarting(); }
    static void SetSampling(OrvekHardware &hardware, bool sampling) { hardware.mSampling.store(sampling); }
    static void SetOpeningDocument(OrvekHardware &hardware, bool opening) { hardware.mOpeningDocument = opening; }
};

// Installs fake managers (a bus manager, then a second manager), a fake firmware manager and a
// settable clock for the lifetime of a test, and stops the layer at the end.
class HardwareFixtureSeams {
public:
    explicit HardwareFixtureSeams(CallLog *log);
    ~HardwareFixtureSeams();

    static void SetNow(quint64 ms) { sNow.store(ms); }
    static void UseFakeClock();

private:
    static quint64 Now() { return sNow.load(); }
    static std::atomic<quint64> sNow;
};
