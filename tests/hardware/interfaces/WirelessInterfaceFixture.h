/*
 * Runs the hardware layer over a simulated wireless sensor in place of a radio. The set-up lists
 * the simulator in a static vector and installs a factory whose scanner copies that list, then
 * starts the layer, whose polls find and connect the device. A recorder subscribes to the layer's
 * events and turns them into short strings that a test takes and compares in order. The factories,
 * clocks and time-out scale are process-wide, so they are set before the layer starts or by the
 * test itself, and reset after it stops.
 */
#pragma once

#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/BLEInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hardware/support/ShippedDatasheets.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"
#include "hardware/core/QuorvEventArgs.h"
#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/ble/ZBLEScanner.h"
#include "support/WirelessSensorSimulator.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <mutex>

// A platform scanner that lists the simulated wireless sensors of a test, as advertised.
class WirelessScanner : public ZBLEScanner {
public:
    // Static because the factory makes the scanner without arguments. The constructor copies the
    // list once, so it must be filled before the scanner is made.
    static inline std::vector<WirelessSensorSimulator *> sDevices;
    WirelessScanner() {
        std::scoped_lock lock(mListMutex);
        for (WirelessSensorSimulator *device : sDevices)
            mDeviceList.append(device);
    }
    ~WirelessScanner() override {
        std::scoped_lock lock(mListMutex);
        mDeviceList.clear(); // the test owns the simulators
    }
    bool DoSyncAdvert(const QString &) override { return true; }
    // Name and type are read from the simulator at each call, so a test may change them after the
    // set-up and before its first poll. Entries are added to the caller's list, which is not
    // cleared here.
    void GetAvailableDevices(QVector<BLEDeviceInfo> &devices) override {
        std::scoped_lock lock(mListMutex);
        for (IBLEDevice *device : std::as_const(mDeviceList)) {
            BLEDeviceInfo info;
            info.mName = device->mName;
            info.mInterfaceType = device->mInterfaceType;
            info.mIsConnected = true; // in range
            info.mIsAttached = device->mInUse.load();
            devices.append(info);
        }
    }
};

// Notes the hardware layer's events that concern wireless devices, from any thread.
class WirelessEvents : public ZEventHandlerHost {
public:
    // Each handler notes one string, so the order in which the events were raised can be compared
    // as a list.
    explicit WirelessEvents(OrvekHardware &hardware) {
        using Interface = ZTwoArgDelegate<WirelessEvents, WirelessEvents, Quorv::IQuorv &, Quorv::InterfaceEventArgs &>;
        using Sensor = ZTwoArgDelegate<WirelessEvents, WirelessEvents, Quorv::IQuorv &, Quorv::SensorEventArgs &>;
        hardware.InterfaceConnected.AddDelegate(Interface(this, &WirelessEvents::Connected));
        hardware.SensorConnected.AddDelegate(Sensor(this, &WirelessEvents::SensorConnected));
        hardware.HardwareError.AddDelegate(
            ZTwoArgDelegate<WirelessEvents, WirelessEvents, Quorv::IQuorv &, Quorv::ErrorEventArgs &>(this, &WirelessEvents::Error));
        hardware.HarvestDataProgress.AddDelegate(
            ZTwoArgDelegate<WirelessEvents, WirelessEvents, Quorv::IQuorv &, Quorv::HarvestDataProgressEventArgs &>(
                this, &WirelessEvents::Progress));
        hardware.ConnectAndHarvestDataQuery.AddDelegate(
            ZTwoArgDelegate<WirelessEvents, WirelessEvents, Quorv::IQuorv &, Quorv::ConnectAndHarvestDataQueryEventArgs &>(
                this, &WirelessEvents::Query));
        hardware.BLETimeSync.AddDelegate(
            ZTwoArgDelegate<WirelessEvents, WirelessEvents, Quorv::IQuorv &, Quorv::BLETimeSynceEventArgs &>(
                this, &WirelessEvents::Synced));
    }
    void Connected(Quorv::IQuorv &, Quorv::InterfaceEventArgs &) { Note(QStringLiteral("connected")); }
    void SensorConnected(Quorv::IQuorv &, Quorv::SensorEventArgs &args) {
        Note(QStringLiteral("sensor %1").arg(args.GetSensor()->GetID()));
    }
    void Error(Quorv::IQuorv &, Quorv::ErrorEventArgs &args) { Note(QStringLiteral("error %1").arg(int(args.GetErrorCode()))); }
    // The progress is noted before the cancel is decided, so the step that cancels is in the list
    // too. With mCancelAt 50, a first value of 40 passes and 50 cancels.
    void Progress(Quorv::IQuorv &, Quorv::HarvestDataProgressEventArgs &args) {
        Note(QStringLiteral("progress %1 %2 %3").arg(args.GetProgress(0)).arg(args.GetProgress(1)).arg(args.GetProgress(2)));
        if (mCancelAt >= 0 && args.GetProgress(0) >= mCancelAt)
            args.SetCancel(true);
    }
    // The answer goes back to the layer in the event's arguments, so mHarvest must be set before
    // the poll that raises the query.
    void Query(Quorv::IQuorv &, Quorv::ConnectAndHarvestDataQueryEventArgs &args) {
        Note(QStringLiteral("harvest?"));
        args.SetConnectAndHarvest(mHarvest);
    }
    void Synced(Quorv::IQuorv &, Quorv::BLETimeSynceEventArgs &) { Note(QStringLiteral("synced")); }
    // Hands over the notes and empties the list under one lock: an event from another thread lands
    // in this result or in the next, never in both.
    QStringList Take() {
        std::scoped_lock lock(mMutex);
        return std::exchange(mEvents, {});
    }
    bool mHarvest = true;
    // A negative value switches cancelling off.
    int mCancelAt = -1;

private:
    void Note(const QString &event) {
        std::scoped_lock lock(mMutex);
        mEvents << event;
    }
    std::mutex mMutex;
    QStringList mEvents;
};

// The hardware layer over the shipped datasheets, with one simulated temperature sensor that the
// platform scanner lists; the interface for it is made by the test.
class WirelessInterfaceTest : public testing::Test {
protected:
    // The list and both factories must be in place before Start. Each FreeInstance drops a scanner
    // made earlier, so that the next one comes from the new factory.
    void SetUp() override {
        ASSERT_TRUE(LoadShippedDatasheets());
        OrvekBLEDriver::SetTimeoutScale(0.2);
        mSensor->mRecordRegion = true;
        mSensor->mLogStatus = QByteArray::fromHex("00000000"); // not logging, nothing logged
        WirelessScanner::sDevices = {mSensor.get()};
        IBLEScanner::FreeInstance();
        IBLEScanner::SetFactory([]() -> IBLEScanner * { return new WirelessScanner; });
        BLEDScanner::FreeInstance();
        // This factory exists but yields no scanner, unlike the SetFactory(nullptr) of the
        // tear-down, which takes the factory itself away.
        BLEDScanner::SetFactory([]() -> BLEDScanner * { return nullptr; });
        OrvekHardware::Start(true);
        mHardware = OrvekHardware::Instance();
    }
    // The layer stops first, while the simulator it talks to still exists: mSensor is a member and
    // dies after this. The scanners are freed before their factories are removed.
    void TearDown() override {
        OrvekHardware::Stop();
        IBLEScanner::FreeInstance();
        IBLEScanner::SetFactory(nullptr);
        BLEDScanner::FreeInstance();
        BLEDScanner::SetFactory(nullptr);
        OrvekBLEDriver::SetTimeoutScale(1.0);
        OrvekBLEDriver::SetClock(nullptr);
        BLEInterface::SetClock(nullptr);
        DatasheetManager::ReleaseInstance();
    }
    // A listed interface of the type, connected to the simulator and polled once.
    BLEInterface *Connected(int type = 1025) {
        // The interface is made by hand rather than found by a scan. The checks are EXPECTs
        // because ASSERT needs a function returning void.
        auto *interface = new BLEInterface(static_cast<ZData::InterfaceType::Enum>(type), ZData::InterfaceSubType::None);
        EXPECT_TRUE(mHardware->AddInterface(interface));
        EXPECT_TRUE(interface->ConnectToHardware(mSensor->mName));
        interface->PollForConnections();
        // The sensor identities the connection poll asked for arrive on the notification thread; a
        // test that reports an identity of its own must not be overtaken by them.
        mSensor->Drain();
        return interface;
    }
    // value() gives null for an index outside the list, so at() is reached only for a channel that
    // exists. The result is null both for a missing channel and for one without a sensor.
    static OrvekSensor *SensorOn(BLEInterface *interface, int channel) {
        return interface->GetChannelList().value(channel) ? interface->GetChannelList().at(channel)->GetOrvekSensor() : nullptr;
    }
    // The values of the start commands (code 6) written so far.
    QList<int> StartValues() {
        // A start command has 0x06 first, then its value low byte first: 06 2C 01 gives 0x012C,
        // 300. The quint8 casts keep a byte above 0x7F from being sign-extended into the upper
        // bits. Writes to other characteristics, shorter ones and other codes are passed over.
        QList<int> values;
        for (const auto &written : mSensor->Written_()) {
            if ((written.characteristic & 0xFF) == 2 && written.bytes.size() >= 3 && quint8(written.bytes[0]) == 0x06)
                values << (quint8(written.bytes[1]) | quint8(written.bytes[2]) << 8);
        }
        return values;
    }

    // Made with the fixture, before SetUp, and new for each test, so changes to it do not reach
    // the next one.
    std::unique_ptr<WirelessSensorSimulator> mSensor = std::make_unique<WirelessSensorSimulator>();
    // Borrowed from the layer; usable from the end of SetUp until Stop in TearDown.
    OrvekHardware *mHardware = nullptr;
};
