/*
 * Runs the hardware layer end to end with a fake heart-rate strap and a Python process that plays
 * a serial balance on a pseudo-terminal. A temporary device folder and a temporary sysfs tree make
 * the balance look like a plugged-in USB cable. The test polls the layer by hand: connection polls
 * bring up interfaces and then sensors, and data polls feed two data sets. It then takes both
 * devices away, brings them back and expects the existing interfaces to reconnect. The device
 * paths, scanner and datasheets are process-wide state, so they are set before the layer starts
 * and reset after it stops.
 */
#include "hardware/core/OrvekHardware.h"

#include "hardware/interfaces/OhausInterface.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/StandardBLEInterface.h"
#include "hardware/interfaces/StrapFakes.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hardware/support/HardwareFakes.h"

#include "base/PythonRunner.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataValue.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"
#include "devicecomm/serial/SerialPort.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "hardware/support/ShippedDatasheets.h"
#include "support/PollUntil.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Each call builds a new cache, so the four handed to the two data sets share no storage.
std::unique_ptr<ZDataCache> Cache() {
    auto cache = std::make_unique<ZDataCache>(false);
    cache->Initialize(1000);
    cache->SetEpsilon(1e-9);
    return cache;
}

// A balance played by Python on a pseudo-terminal linked into the device folder; it answers every
// "P" with 12.50 g until a "stop" file appears beside the link.
const char *const sBalancePeer = R"PY(
import os, sys, time, select
folder, name = sys.argv[1], sys.argv[2]
master, slave = os.openpty()
os.symlink(os.ttyname(slave), os.path.join(folder, name))
buf, deadline = b"", time.monotonic() + 60
while time.monotonic() < deadline and not os.path.exists(os.path.join(folder, "stop")):
    r, _, _ = select.select([master], [], [], 0.05)
    if not r:
        continue
    try:
        buf += os.read(master, 256)
    except OSError:
        continue
    while b"\r" in buf:
        line, _, buf = buf.partition(b"\r")
        buf = buf.lstrip(b"\n")
        if line.strip() == b"P":
            os.write(master, b"  12.50 g\r\n")
)PY";

// Gives the sensor on the first channel only. A null interface, one of another class and one
// without channels all give null, which the caller has to check.
OrvekSensor *SensorOf(Quorv::IInterface *interface) {
    auto *orvek = dynamic_cast<OrvekInterface *>(interface);
    return orvek && !orvek->GetChannelList().isEmpty() ? orvek->GetChannelList().first()->GetOrvekSensor() : nullptr;
}

} // namespace

// A strap the system has linked and a balance on an FTDI cable appear in the running layer, record
// one run together, and survive a lost link and an unplugged cable.
TEST(BalanceAndHeartRate, RecordTogetherAndSurvive) {
    CallLog log;
    HardwareFixtureSeams seams(&log);
    ASSERT_TRUE(LoadShippedDatasheets());
    StrapScanner::Install();
    QTemporaryDir devices, sysfs;
    ASSERT_TRUE(devices.isValid() && sysfs.isValid());
    SerialPort::SetDeviceFolder(devices.path());
    SerialPort::SetSysfsRoot(sysfs.path());
    // The ID files sit in the device directory 1-3, two levels above the tty entry, and mkpath
    // must run first because opening a file creates no directories. The name ttyUSB6 has to match
    // the link the peer makes in the device folder.
    const auto plugCable = [&] {
        QDir(sysfs.path()).mkpath(QStringLiteral("bus/usb/devices/1-3/1-3:1.0/ttyUSB6"));
        for (const auto &[file, text] : {std::pair{"idVendor", "0403\n"}, std::pair{"idProduct", "6001\n"}}) {
            QFile f(sysfs.filePath(QStringLiteral("bus/usb/devices/1-3/") + file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
    };
    // The peer thread writes these two results, so they may be read only after stopPeer has joined
    // it.
    bool peerOk = false;
    QByteArray peerOut;
    std::thread peer;
    const auto startPeer = [&] {
        // Leftovers of an earlier run must go first: a remaining stop file would end the new peer
        // at once, and a remaining link would make its os.symlink call fail.
        QFile::remove(devices.filePath(QStringLiteral("stop")));
        QFile::remove(devices.filePath(QStringLiteral("ttyUSB6")));
        peer = std::thread([&] {
            peerOk = RunPython(QString::fromLatin1(sBalancePeer), &peerOut, {devices.path(), QStringLiteral("ttyUSB6")});
        });
        // The check follows the link, so it holds only once the pseudo-terminal behind it exists.
        EXPECT_TRUE(PollUntil([&] { return QFileInfo::exists(devices.filePath(QStringLiteral("ttyUSB6"))); }));
    };
    const auto stopPeer = [&] {
        // Opening for writing creates the empty file the script looks for. Its select call waits
        // at most 0.05 s, so the join returns soon after.
        QFile(devices.filePath(QStringLiteral("stop"))).open(QIODevice::WriteOnly);
        peer.join();
    };
    startPeer();
    plugCable();

    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();
    StrapEvents events(*hardware);
    FakeStrap *strap = StrapScanner::Instance()->Advertise(QStringLiteral("Polar H7 E2E"));
    hardware->PollForConnections(); // both devices found, interfaces made and connected
    hardware->PollForConnections(); // their sensors
    Quorv::IInterface *balance = nullptr, *heart = nullptr;
    for (Quorv::IInterface *interface : hardware->GetInterfaces()) {
        if (interface->GetInterfaceType() == ZData::InterfaceType::OhausBalance)
            balance = interface;
        if (interface->GetInterfaceType() == ZData::InterfaceType::AerixHeartRate)
            heart = interface;
    }
    ASSERT_NE(balance, nullptr);
    ASSERT_NE(heart, nullptr);
    EXPECT_TRUE(balance->IsConnectedToHardware());
    EXPECT_TRUE(heart->IsConnectedToHardware());
    OrvekSensor *scale = SensorOf(balance), *rate = SensorOf(heart);
    ASSERT_NE(scale, nullptr);
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(scale->GetID(), 3002);
    EXPECT_EQ(rate->GetID(), 3003);

    // One run: each measurement's data set takes its stream.
    QTemporaryDir staging;
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    ZModuleInstance::CreateStagingSubDirectories();
    ZDataValue::InitializeEnvironment();
    ZDataSet mass(ExperimentUID(0x11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u, ZData::DataParameter::DataGroup::Enum(12), false,
                  ZData::IndependentVariableType::Time, Cache(), Cache(), nullptr);
    ZDataSet bpm(ExperimentUID(0x12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u, ZData::DataParameter::DataGroup::Enum(12), false,
                 ZData::IndependentVariableType::Time, Cache(), Cache(), nullptr);
    // Each sensor's first measurement is the stream recorded.
    mass.ConnectToProvider(scale->GetAllMeasurements().value(0));
    bpm.ConnectToProvider(rate->GetAllMeasurements().value(0));
    std::atomic<bool> beating{true};
    std::atomic<int> beats{0};
    // Notifications come from a thread of their own while the test thread polls, so the flag and
    // the counter they share are atomic.
    std::thread transport([&] {
        while (beating.load()) {
            // The first byte holds the flags, and 00 means a one-byte rate follows: 0x48 is 4 * 16
            // + 8 = 72.
            strap->Notify(QByteArray::fromHex("0048")); // 72 bpm
            ++beats;
            QThread::msleep(250); // the strap's pace of notifications
        }
    });
    EXPECT_TRUE(PollUntil([&] { return beats.load() >= 1; })); // the strap has a rate before sampling starts
    ASSERT_EQ(hardware->StartSampling(false), 0);
    EXPECT_TRUE(StepUntil([&] { hardware->PollForData(); },
                          [&] { return mass.GetDataSize() >= 3 && bpm.GetDataSize() >= 3; }));
    hardware->StopSampling(false, false);
    // The flag must be cleared before the join, or the loop would never end. Joining here also
    // keeps notifications from arriving once the link is dropped.
    beating = false;
    transport.join();
    // The data sets are destroyed only at the end of the test, after the layer has stopped, so
    // they let go of its measurements here.
    mass.DisconnectFromProvider();
    bpm.DisconnectFromProvider();
    for (ZDataSet *set : {&mass, &bpm}) {
        const double expected = set == &mass ? 12.5 : 72.0;
        ASSERT_GE(set->GetDataSize(), 3u);
        for (unsigned n = 0; n < set->GetDataSize(); ++n) {
            ZDataValue x, y;
            ASSERT_EQ(set->GetIndependentValueAtIndex(n, x), ZData::DataError::NoError);
            ASSERT_EQ(set->GetDataAtIndex(n, y), ZData::DataError::NoError);
            // Exact comparison works because 12.5 and 72 have exact binary forms.
            EXPECT_EQ(y.GetNumber(), expected) << n;
            EXPECT_NEAR(x.GetNumber(), double(n), 1e-9) << n; // one a second
        }
    }

    // The strap's link drops and comes back; the balance cable goes and comes back.
    events.Take();
    strap->DropLink(8);
    StrapScanner::Instance()->ClearDeviceList(strap);
    // This also joins the peer thread, which makes peerOk and peerOut ready to read.
    stopPeer();
    ASSERT_TRUE(peerOk) << peerOut.constData();
    // Only the sysfs entry is removed; the link in the device folder stays, now leading nowhere,
    // until startPeer deletes it.
    QDir(sysfs.filePath(QStringLiteral("bus/usb/devices/1-3"))).removeRecursively();
    hardware->PollForData();
    hardware->PollForConnections();
    EXPECT_FALSE(heart->IsConnectedToHardware());
    EXPECT_FALSE(balance->IsConnectedToHardware());
    const QStringList lost = events.Take();
    EXPECT_TRUE(lost.contains(QStringLiteral("error 2"))) << lost.join(", ").toStdString();
    // One entry for the strap and one for the balance; count matches whole entries.
    EXPECT_EQ(lost.count(QStringLiteral("disconnected")), 2) << lost.join(", ").toStdString();

    StrapScanner::Instance()->Advertise(QStringLiteral("Polar H7 E2E"));
    startPeer();
    plugCable();
    // The strap is tried again after its reconnection interval, at a connection poll.
    EXPECT_TRUE(StepUntil([&] { hardware->PollForConnections(); },
                          [&] { return heart->IsConnectedToHardware() && balance->IsConnectedToHardware(); }));
    EXPECT_TRUE(heart->IsConnectedToHardware());
    EXPECT_TRUE(balance->IsConnectedToHardware()); // the waiting interface took the cable again
    int balances = 0;
    for (Quorv::IInterface *interface : hardware->GetInterfaces())
        balances += interface->GetInterfaceType() == ZData::InterfaceType::OhausBalance;
    // A second balance here would mean the returning cable got a new interface instead of the
    // waiting one.
    EXPECT_EQ(balances, 1);

    // The layer stops while the peer and the scanner still exist, so neither disappears under a
    // running layer.
    OrvekHardware::Stop();
    stopPeer();
    StrapScanner::Uninstall();
    SerialPort::SetDeviceFolder(QStringLiteral("/dev"));
    SerialPort::SetSysfsRoot(QStringLiteral("/sys"));
    DatasheetManager::ReleaseInstance();
}
