/*
 * Common ground for the firmware tests: a USB wrapper with a chosen link type, a listener that
 * turns manager events into short texts, and a fixture that gives each test its own firmware
 * folder. The resource path, the manager instance and the upgrade actions are shared by the whole
 * process, so the fixture sets them up and puts them back around each test. Tests write their
 * versions file and actions first, let the manager work, and then read the listener's list.
 */
#pragma once

#include "firmware/OrvekFirmwareDevice.h"
#include "firmware/OrvekFirmwareMgr.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/module/ZModuleInstance.h"
#include "support/QuadrelSimulator.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A USB device whose link type is chosen by the test; requests go to a simulated device.
class LinkedUsb : public UsbDriver {
public:
    // The inner driver is not owned and must outlive this object. Ids and vendor requests pass
    // through to it; just the connection type and the port name are answered here.
    LinkedUsb(UsbDriver *inner, int connection) : mInner(inner), mConnection(connection) {}
    int GetVendorID() override { return mInner->GetVendorID(); }
    int GetProductID() override { return mInner->GetProductID(); }
    int GetConnectionType() override { return mConnection; }
    QString GetPortName() override { return QStringLiteral("link"); }
    bool VendorRequestIn(int r, int v, int i, void *d, int l, int *t) override { return mInner->VendorRequestIn(r, v, i, d, l, t); }
    bool VendorRequestOut(int r, int v, int i, const void *d, int l) override { return mInner->VendorRequestOut(r, v, i, d, l); }

private:
    UsbDriver *mInner;
    int mConnection;
};

// Notes the manager's events as short texts and answers requests as told.
class FirmwareListener : public ZEventHandlerHost {
public:
    // With requests false, upgrade requests are not handled here, so mAccept has no effect and
    // only status events are noted.
    void Subscribe(OrvekFirmwareMgr *manager, bool requests) {
        if (requests)
            manager->UpgradeRequest.AddDelegate(
                ZOneArgDelegate<FirmwareListener, FirmwareListener, OrvekFirmwareUpgradeRequestEventArgs &>(
                    this, &FirmwareListener::OnRequest));
        manager->UpgradeStatus.AddDelegate(
            ZOneArgDelegate<FirmwareListener, FirmwareListener, OrvekFirmwareUpgradeStatusEventArgs &>(
                this, &FirmwareListener::OnStatus));
    }
    void OnRequest(OrvekFirmwareUpgradeRequestEventArgs &args) {
        mEvents << QStringLiteral("request %1%2").arg(args.mProductId).arg(args.mForced ? " forced" : "");
        // The copy is taken before the answer is written, so mLastRequest.mAccepted holds what the
        // manager passed in, not mAccept.
        mLastRequest = args;
        args.mAccepted = mAccept;
    }
    void OnStatus(OrvekFirmwareUpgradeStatusEventArgs &args) {
        // Gives texts such as "status 40", "status 100 done" or "status 0 failed fw 7". An error
        // flag shows only on a completed event, and a firmware id of 0 is left out.
        QString text = QStringLiteral("status %1").arg(args.mPercent);
        if (args.mCompleted)
            text += args.mError ? " failed" : " done";
        if (args.mFirmwareId)
            text += QStringLiteral(" fw %1").arg(args.mFirmwareId);
        mEvents << text;
        // The answer goes back through the event's arguments on each status, so setting mCancel
        // takes effect at the next one.
        args.mCancel = mCancel;
    }

    QStringList mEvents;
    OrvekFirmwareUpgradeRequestEventArgs mLastRequest;
    bool mAccept = true;
    bool mCancel = false;
};

// A firmware folder of the test's own and a fresh manager reading it.
class FirmwareFixture : public testing::Test {
protected:
    void SetUp() override {
        mSavedResources = ZModuleInstance::GetCommonResourcePath();
        ZModuleInstance::SetCommonResourcePath(mDir.path());
        QDir(mDir.path()).mkpath(QStringLiteral("Firmware"));
        // Drops a manager left from before, which may have read another folder.
        OrvekFirmwareMgr::SetInstance(nullptr);
    }
    void TearDown() override {
        OrvekFirmwareMgr::SetInstance(nullptr);
        ZModuleInstance::SetCommonResourcePath(mSavedResources);
        // An empty action takes the test's own one out again; otherwise it would stay registered
        // for later tests, along with whatever it captured.
        for (int id : mActions)
            OrvekFirmwareDevice::SetUpgradeAction(id, id, {});
    }
    void WriteVersions(const QByteArray &text) {
        QFile file(mDir.filePath(QStringLiteral("Firmware/versions.txt")));
        // A failed assertion leaves only this helper, not the calling test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    void SetAction(int id, OrvekFirmwareDevice::UpgradeAction action) {
        // The id is noted so that TearDown can clear its action; tests that call SetUpgradeAction
        // directly have to clean up themselves.
        mActions << id;
        OrvekFirmwareDevice::SetUpgradeAction(id, id, std::move(action));
    }
    // The maker's device of a product id running a version ("\x01\x02" + text).
    static void SetVersion(QuadrelUsbDevice &device, const QByteArray &block) {
        device.With([&](QuadrelSimulator::Device &d) { d.version = block; });
    }

    QTemporaryDir mDir;
    QString mSavedResources;
    QList<int> mActions;
};
