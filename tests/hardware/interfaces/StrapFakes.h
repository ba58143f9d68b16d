/*
 * Plays the Bluetooth LE side of a heart-rate strap, so that StandardBLEInterface can be driven
 * without a radio. A test installs the scanner before it starts the layer and advertises a strap
 * by name; the interface then links to that strap, and heart rates and link losses travel back to
 * it through the strap's receiver. Beside them a recorder notes what the layer announces.
 * Uninstall belongs after the layer has stopped, as the tests do it.
 */
#pragma once

#include "devicecomm/ble/BLEDScanner.h"
#include "devicecomm/ble/ZBLEScanner.h"
#include "hardware/core/HardwareEvents.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/StandardBLEInterface.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QStringList>

#include <atomic>
#include <mutex>

// A heart-rate strap as a Bluetooth LE device: links when asked (unless told to refuse), and
// notifies heart rates on the caller's thread, as the transport's thread would.
class FakeStrap : public IBLEDevice {
public:
    explicit FakeStrap(const QString &name) {
        mName = name;
        mInterfaceType = ZData::InterfaceType::AerixHeartRate;
    }
    bool Connect(int) override {
        if (mRefuse.load())
            return false;
        mIsConnected = true;
        return true;
    }
    bool Disconnect() override {
        mIsConnected = false;
        return true;
    }
    bool IsConnected() override { return mIsConnected.load(); }
    bool EnableNotifications(int id, bool enable) override {
        // Holds the characteristic's id while notifications are on and 0 while they are off, so a
        // test can see which one was asked for.
        mNotified.store(enable ? id : 0);
        return true;
    }
    void Notify(const QByteArray &bytes) {
        if (auto handler = Receiver())
            handler->OnRecvData(StandardBLEInterface::HeartRateCharacteristic, bytes.constData(), bytes.size());
    }
    void DropLink(int reason) {
        // The flag falls before the receiver is told, so a receiver that asks IsConnected from
        // OnDisconnected already finds the link gone.
        mIsConnected = false;
        if (auto handler = Receiver())
            handler->OnDisconnected(reason);
    }
    std::atomic<bool> mRefuse{false};
    std::atomic<int> mNotified{0};
};

// The platform scanner, listing the straps a test puts in its room (it owns them).
class StrapScanner : public ZBLEScanner {
public:
    bool DoSyncAdvert(const QString &) override { return true; }
    // The straps linked by the system (as the platform lists paired devices), with their type.
    void GetAvailableDevices(QVector<BLEDeviceInfo> &devices) override {
        std::scoped_lock lock(mListMutex);
        for (IBLEDevice *device : std::as_const(mDeviceList))
            devices.append(DescribeDevice(device, true, {}, {}));
    }
    FakeStrap *Advertise(const QString &name) {
        // A name that is already listed gets a further strap, so a test that brings a lost strap
        // back has to go on with the pointer returned here, not the old one.
        auto *strap = new FakeStrap(name);
        std::scoped_lock lock(mListMutex);
        mDeviceList.append(strap);
        return strap;
    }
    int Listed() {
        std::scoped_lock lock(mListMutex);
        return mDeviceList.size();
    }
    // The cast holds only while the current scanner came from Install's factory, so call this
    // between Install and Uninstall.
    static StrapScanner *Instance() { return static_cast<StrapScanner *>(IBLEScanner::GetInstance()); }
    static void Install() {
        // The present instance goes before the factory changes, so that a scanner made by an
        // earlier factory does not stay in use.
        IBLEScanner::FreeInstance();
        IBLEScanner::SetFactory([]() -> IBLEScanner * { return new StrapScanner; });
        BLEDScanner::SetFactory([]() -> BLEDScanner * { return nullptr; });
    }
    static void Uninstall() {
        IBLEScanner::FreeInstance();
        IBLEScanner::SetFactory(nullptr);
        BLEDScanner::SetFactory(nullptr);
    }
};

// Notes the layer's connection events and hardware errors.
class StrapEvents : public ZEventHandlerHost {
public:
    explicit StrapEvents(OrvekHardware &hardware) {
        using Interface = ZTwoArgDelegate<StrapEvents, StrapEvents, Quorv::IQuorv &, Quorv::InterfaceEventArgs &>;
        using Sensor = ZTwoArgDelegate<StrapEvents, StrapEvents, Quorv::IQuorv &, Quorv::SensorEventArgs &>;
        hardware.InterfaceConnected.AddDelegate(Interface(this, &StrapEvents::Connected));
        hardware.InterfaceDisconnected.AddDelegate(Interface(this, &StrapEvents::Disconnected));
        hardware.SensorConnected.AddDelegate(Sensor(this, &StrapEvents::SensorConnected));
        hardware.SensorDisconnected.AddDelegate(Sensor(this, &StrapEvents::SensorDisconnected));
        hardware.HardwareError.AddDelegate(
            ZTwoArgDelegate<StrapEvents, StrapEvents, Quorv::IQuorv &, Quorv::ErrorEventArgs &>(this, &StrapEvents::Error));
    }
    void Connected(Quorv::IQuorv &, Quorv::InterfaceEventArgs &) { Note(QStringLiteral("connected")); }
    void Disconnected(Quorv::IQuorv &, Quorv::InterfaceEventArgs &) { Note(QStringLiteral("disconnected")); }
    void SensorConnected(Quorv::IQuorv &, Quorv::SensorEventArgs &) { Note(QStringLiteral("sensor connected")); }
    void SensorDisconnected(Quorv::IQuorv &, Quorv::SensorEventArgs &) { Note(QStringLiteral("sensor disconnected")); }
    // The code is part of the note: a strap that drops its link shows as "error 2".
    void Error(Quorv::IQuorv &, Quorv::ErrorEventArgs &args) { Note(QStringLiteral("error %1").arg(int(args.GetErrorCode()))); }
    QStringList Take() {
        std::scoped_lock lock(mMutex);
        // Copying and clearing under one lock means that an event noted meanwhile on another
        // thread lands in this list or in the next one, and is neither lost nor taken twice.
        QStringList events = mEvents;
        mEvents.clear();
        return events;
    }

private:
    void Note(const QString &event) {
        std::scoped_lock lock(mMutex);
        mEvents << event;
    }
    std::mutex mMutex;
    QStringList mEvents;
};
