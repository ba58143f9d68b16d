/*
 * Checks the decisions of the firmware manager and its device records one poll at a time, with
 * scripted actions in place of real programming. SetAction installs the step for a product id; its
 * return value, false for a restart, and a call of OnUpdateCompleted decide the next state. The
 * listener logs requests and progress as text, which the tests compare as whole lists. Other
 * checks build a record directly on a simulated driver to look at unique ids, firmware lists and
 * display text. Where versions matter, their list is written before the manager is created.
 */
#include "firmware/FirmwareFixture.h"

#include "base/PythonRunner.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QtEndian>

namespace {

using FirmwareUpgradeStateMachine = FirmwareFixture;

// One poll of a device offered an upgrade, over what decides it.
TEST_F(FirmwareUpgradeStateMachine, OnePollTable) {
    struct Case {
        const char *name;
        bool subscriber;   // a request handler exists
        bool needed;       // the folder's image is newer
        bool bootLoader;   // the device runs its boot loader
        bool accept;
        int action;        // 1 done, 0 restart, -1 reports an error and is done, -2 done after completion
        bool startRequest; // no subscriber: the interface asks for the upgrade
        int state;
        QStringList events;
    };
    // The states in these rows are 0 for nobody to ask, 2 for waiting on a restart, 4 finished, 5
    // failed and 6 declined. In the boot loader the request is made although the version is not
    // older, and is marked as forced. With nothing newer the record goes to 4 without an event.
    const Case cases[] = {
        {"accepted", true, true, false, true, 1, false, 4, {"request 10", "status 0", "action"}},
        {"declined", true, true, false, false, 1, false, 6, {"request 10"}},
        {"nothing newer", true, false, false, true, 1, false, 4, {}},
        {"boot loader", true, false, true, true, 1, false, 4, {"request 10 forced", "status 0", "action"}},
        {"no subscriber", false, true, false, true, 1, false, 0, {"status -1"}},
        {"asked by the interface", false, true, false, true, 1, true, 4, {"status -1", "status 0", "action"}},
        {"restart", true, true, false, true, 0, false, 2, {"request 10", "status 0", "action"}},
        {"error", true, true, false, true, -1, false, 5, {"request 10", "status 0", "action", "status 100 failed"}},
        {"completed", true, true, false, true, -2, false, 4, {"request 10", "status 0", "action", "status 100 done"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteVersions("DFG.hex 1.5\n");
        // Dropping the manager makes the next Instance() call build a new one, so a row starts
        // without the records of the row before.
        OrvekFirmwareMgr::SetInstance(nullptr);
        OrvekFirmwareMgr *manager = OrvekFirmwareMgr::Instance();
        FirmwareListener listener;
        listener.mAccept = c.accept;
        listener.Subscribe(manager, c.subscriber);
        QuadrelUsbDevice usb(10);
        // The two binary bytes give 1.2 or 1.5 and decide against the file's 1.5, where equal
        // versions need no upgrade. The text says 1.02 in both cases.
        SetVersion(usb, QByteArray(c.needed ? "\x01\x02" : "\x01\x05", 2) + (c.bootLoader ? "B1.02" : "V1.02"));
        SetAction(10, [&](OrvekFirmwareDevice &device) {
            listener.mEvents << "action";
            // OnUpdateCompleted takes true for a failure, so -1 ends in state 5 and -2 in state 4.
            // Both then return true; 0 returns false and asks for the restart.
            if (c.action < 0)
                device.OnUpdateCompleted(c.action == -1);
            return c.action != 0;
        });
        ASSERT_TRUE(manager->OnDeviceAdded(usb.usb.get(), nullptr));
        OrvekFirmwareDevice *device = manager->FindDevice(usb.usb.get());
        ASSERT_NE(device, nullptr);
        // With a request handler the record starts in 1, ready to ask. Without one it is in 0 and
        // has to be started through StartFirmwareUpgrade.
        EXPECT_EQ(device->GetState(), c.subscriber ? 1 : 0);
        EXPECT_EQ(device->GetKindName(), "Function Generator");
        if (c.startRequest) {
            ASSERT_TRUE(manager->StartFirmwareUpgrade(usb.usb.get(), nullptr));
        }
        manager->PollForUpgrade(nullptr);
        EXPECT_EQ(device->GetState(), c.state);
        EXPECT_EQ(listener.mEvents, c.events);
        if (c.subscriber && c.needed) {
            ASSERT_EQ(listener.mLastRequest.mFirmwareInfo.mInfos.size(), 1);
            const OrvekFirmwareInfo &info = listener.mLastRequest.mFirmwareInfo.mInfos.first();
            EXPECT_EQ(info.mFirmwareId, 18);
            EXPECT_EQ(info.mFileName, "DFG.hex");
            EXPECT_EQ(info.mFileVersion, (OrvekFirmwareVersion{1, 5, 0, 0}));
            EXPECT_EQ(info.mDeviceVersion, (OrvekFirmwareVersion{1, 2, 0, 0}));
        }
        // A finished or declined device is never current again.
        listener.mEvents.clear();
        manager->PollForUpgrade(nullptr);
        if (c.state >= 4) {
            EXPECT_TRUE(listener.mEvents.isEmpty());
        }
    }

    // Over a Bluetooth serial link an accepted upgrade is declined.
    OrvekFirmwareMgr *manager = OrvekFirmwareMgr::Instance();
    QuadrelUsbDevice usb(10);
    SetVersion(usb, QByteArray("\x01\x02V1.02", 7));
    // The manager refuses to register a driver linked this way. The record is therefore built by
    // hand and put in state 1; the request still goes out, but accepting it leads to 6.
    LinkedUsb linked(usb.usb.get(), 2);
    EXPECT_FALSE(manager->OnDeviceAdded(&linked, nullptr));
    FirmwareListener listener;
    listener.Subscribe(manager, true);
    OrvekFirmwareDevice device(manager);
    device.SetUsbDriver(&linked);
    ASSERT_TRUE(device.LoadFirmwareInfo());
    EXPECT_TRUE(device.IsViaBluetoothSerial());
    device.SetState(1);
    EXPECT_TRUE(device.DoNextUpgradeAction());
    EXPECT_EQ(device.GetState(), 6);
    EXPECT_EQ(listener.mEvents, QStringList({"request 10"}));
}

// A request, its acceptance, a restart recognised by the unique id, and the completion.
TEST_F(FirmwareUpgradeStateMachine, RestartWithUniqueIdAndCompletion) {
    WriteVersions("DFG.hex 1.5\n");
    OrvekFirmwareMgr *manager = OrvekFirmwareMgr::Instance();
    FirmwareListener listener;
    listener.Subscribe(manager, true);
    int steps = 0;
    SetAction(10, [&](OrvekFirmwareDevice &device) {
        // The first step writes the id by which the device is recognised later and ends in a
        // restart; the second one plays the programming.
        if (++steps == 1) {
            EXPECT_TRUE(device.WriteUniqueID());
            return false; // the device restarts into its boot loader
        }
        device.SetCurFirmware(18);
        // Half of the window from 20 to 90 is 35, so the report below comes out as 20 + 35 = 55.
        device.SetProgressWindow(20, 90);
        device.OnProgrammerPercent(50);
        device.OnUpdateCompleted(false);
        return true;
    });
    QuadrelUsbDevice first(10, 1);
    SetVersion(first, QByteArray("\x01\x02V1.02", 7));
    ASSERT_TRUE(manager->OnDeviceAdded(first.usb.get(), nullptr));
    OrvekFirmwareDevice *device = manager->FindDevice(first.usb.get());
    manager->PollForUpgrade(nullptr);
    EXPECT_EQ(device->GetState(), 2);
    const unsigned id = device->GetUniqueID();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(OrvekFirmwareDevice::ReadUniqueID(first.usb.get()), id);

    // Removing a waiting record just takes its driver away; the record stays and is still the
    // current one.
    manager->OnDeviceRemoved(first.usb.get(), nullptr);
    ASSERT_EQ(manager->GetCurrentDevice(), device); // it waits
    EXPECT_EQ(device->GetUsbDriver(), nullptr);

    // It comes back in its boot loader, keeping the id; a stranger is a new record.
    QuadrelUsbDevice stranger(11, 2), back(10, 3);
    SetVersion(stranger, QByteArray("\x01\x00V1.00", 7));
    SetVersion(back, QByteArray("\x01\x02" "B1.02 Mar 3 2014 10:22", 24));
    quint8 bytes[4];
    qToLittleEndian<quint32>(id, bytes);
    // `back` is a separate simulated device, so the id is put into its memory by hand, low byte
    // first, at the address ReadUniqueID uses for this kind.
    back.With([&](QuadrelSimulator::Device &d) {
        for (int i = 0; i < 4; ++i)
            d.ezusb[0x7FD00000u + quint32(i)] = bytes[i];
    });
    // The id is compared here before the device is registered. The stranger is then added first,
    // which shows that the order of arrival does not decide who gets the waiting record.
    EXPECT_TRUE(manager->IsDeviceUpgrading(back.usb.get()));
    EXPECT_FALSE(manager->IsDeviceUpgrading(stranger.usb.get()));
    ASSERT_TRUE(manager->OnDeviceAdded(stranger.usb.get(), nullptr));
    ASSERT_TRUE(manager->OnDeviceAdded(back.usb.get(), nullptr));
    EXPECT_EQ(manager->FindDevice(back.usb.get()), device);
    EXPECT_EQ(device->GetState(), 3);
    EXPECT_TRUE(device->IsBootMode());

    listener.mEvents.clear();
    manager->PollForUpgrade(nullptr);
    // No second request appears: the acceptance given before the restart still holds.
    EXPECT_EQ(listener.mEvents, QStringList({"status -1", "status 0", "status 55 fw 18", "status 100 done"}));
    EXPECT_EQ(device->GetState(), 4);
    EXPECT_EQ(device->GetProgress(), 55);
    EXPECT_EQ(manager->GetCurrentDevice(), manager->FindDevice(stranger.usb.get()));
}

// Where each kind keeps its unique id, read back from the simulated device.
TEST_F(FirmwareUpgradeStateMachine, UniqueIdPlaces) {
    struct Case {
        int product;
        QByteArray version;
        bool written;
        QString request; // the write's request as the device logs it
        char memory;     // where the id is read back: 'e' EZ-USB memory, 'f' flash, 'r' RAM, 0 not readable
        quint32 address;
    };
    // In the 0xa0 requests the index is the upper half of the address and the value the lower one:
    // i16384 and v7936 are 0x4000 and 0x1F00, so 0x40001F00. The place depends on the version as
    // well as the product: 9 uses EZ-USB memory at 1.0, the PSoC block at 2.0 and has no place at
    // 3.0. Product 2 at 2.1 takes an id with the letter B but not with V.
    const Case cases[] = {
        {2, QByteArray("\x02\x01" "B2.01", 7), true, "out 0xa0 v7936 i16384 4", 'e', 0x40001F00},
        {256, QByteArray("\x02\x01" "F2.01", 7), true, "out 0xa0 v7936 i16384 4", 'e', 0x40001F00},
        {2, QByteArray("\x02\x01" "V2.01", 7), false, "", 0, 0},
        {3, QByteArray("\x01\x00" "V1.00", 7), true, "out 0xfb v65532 i1280 4", 'f', 0xFFFC},
        {5, QByteArray("\x01\x00" "V1.00", 7), true, "out 0xfb v65520 i771 4", 'r', 0x3FFF0},
        {6, QByteArray("\x01\x00" "G1.00", 7), true, "out 0xa0 v32768 i8447 4", 'e', 0x20FF8000},
        {9, QByteArray("\x02\x00" "V2.00", 7), true, "out 0xfb v1 i9281 16", 0, 0},
        {9, QByteArray("\x01\x00" "V1.00", 7), true, "out 0xa0 v0 i32720 4", 'e', 0x7FD00000},
        {9, QByteArray("\x03\x00" "V3.00", 7), false, "", 0, 0},
        {11, QByteArray("\x01\x00" "V1.00", 7), true, "out 0xa0 v0 i32720 4", 'e', 0x7FD00000},
        {32, QByteArray("\x01\x00" "B1.00", 7), true, "out 0xfb v1 i9281 16", 0, 0},
        {1030, QByteArray("\x01\x00" "V1.00", 7), true, "out 0xa0 v508 i4096 4", 'e', 0x100001FC},
        {0xFFFF, QByteArray("\x01\x00" "V1.00", 7), true, "out 0xa0 v508 i4096 4", 'e', 0x100001FC},
        {12, QByteArray("\x01\x00" "V1.00", 7), false, "", 0, 0},
    };
    OrvekFirmwareMgr *manager = OrvekFirmwareMgr::Instance();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.product << " " << c.version.mid(2).constData());
        QuadrelUsbDevice usb(c.product);
        SetVersion(usb, c.version);
        OrvekFirmwareDevice device(manager);
        device.SetUsbDriver(usb.usb.get());
        // Drops the traffic from attaching the driver, so the log shows what WriteUniqueID sends.
        usb.simulator.ClearLog(usb.key);
        EXPECT_EQ(device.WriteUniqueID(), c.written);
        const std::vector<std::string> log = usb.simulator.Log(usb.key);
        const bool logged = std::find(log.begin(), log.end(), c.request.toStdString()) != log.end();
        EXPECT_EQ(logged, !c.request.isEmpty());
        if (c.request.endsWith(" 16")) // the PSoC flash block: the id, then zeros
            usb.With([&](QuadrelSimulator::Device &d) {
                EXPECT_EQ(qFromLittleEndian<quint32>(d.lastOut.constData()), device.GetUniqueID());
                EXPECT_EQ(d.lastOut.mid(4), QByteArray(12, '\0'));
            });
        if (!c.memory)
            continue;
        usb.With([&](QuadrelSimulator::Device &d) {
            std::map<quint32, quint8> &memory = c.memory == 'e' ? d.ezusb : c.memory == 'f' ? d.flash : d.ram;
            quint32 stored = 0;
            // Puts the word together from its highest byte down: 78 56 34 12 in memory gives
            // 0x12345678. A byte that is not in the map reads as 0.
            for (int i = 3; i >= 0; --i)
                stored = stored << 8 | memory[c.address + quint32(i)];
            EXPECT_EQ(stored, device.GetUniqueID());
        });
        EXPECT_EQ(OrvekFirmwareDevice::ReadUniqueID(usb.usb.get()), device.GetUniqueID());
    }

    // A Trekkon whose flash already holds an id keeps it; an erased word of 0 cannot take one.
    for (quint32 word : {0x12345678u, 0u}) {
        QuadrelUsbDevice usb(3);
        usb.With([&](QuadrelSimulator::Device &d) {
            for (int i = 0; i < 4; ++i)
                d.flash[0xFFFCu + quint32(i)] = quint8(word >> (8 * i));
        });
        OrvekFirmwareDevice device(manager);
        device.SetUsbDriver(usb.usb.get());
        EXPECT_EQ(device.WriteUniqueID(), word != 0);
        if (word) {
            EXPECT_EQ(device.GetUniqueID(), word);
        }
    }
}

// Checks the calculations behind a record without running an upgrade: progress within a window,
// the cancel answer, the need for an upgrade, the comparison of versions and the search for a
// date.
TEST_F(FirmwareUpgradeStateMachine, ProgressNeedAndDates) {
    OrvekFirmwareMgr *manager = OrvekFirmwareMgr::Instance();
    FirmwareListener listener;
    listener.Subscribe(manager, false);
    OrvekFirmwareDevice device(manager);
    struct Window {
        int low, high, percent, expected;
    };
    // The programmer's percent is scaled into the window and rounded down: 50 + 99 * 25 / 100 is
    // 74.75, so 74.
    for (const Window &w : {Window{20, 90, 50, 55}, Window{0, 100, 33, 33}, Window{50, 75, 99, 74}}) {
        device.SetProgressWindow(w.low, w.high);
        device.OnProgrammerPercent(w.percent);
        EXPECT_EQ(device.GetProgress(), w.expected);
    }
    // The cancel comes as the listener's answer to a progress report, so one more report is needed
    // before the record knows of it.
    listener.mCancel = true;
    device.OnProgrammerPercent(10);
    EXPECT_TRUE(device.IsCancelled());
    // Completion outside an upgrade keeps the state but is still told.
    device.SetState(6);
    listener.mEvents.clear();
    device.OnUpdateCompleted(false);
    EXPECT_EQ(device.GetState(), 6);
    EXPECT_EQ(listener.mEvents, QStringList({"status 100 done"}));

    // Need: file 1.20 over device 1.10; an optional-below version stops the offer from itself up.
    struct Need {
        OrvekFirmwareVersion optionalBelow;
        bool needed;
    };
    // The device is at 1.10, as 0x0a is 10. A limit of 0.0 holds nothing back, 1.10 is already
    // reached by the device and ends the offer, and 1.15 is still above it, so the offer stands.
    for (const Need &n : {Need{{0, 0, 0, 0}, true}, Need{{1, 10, 0, 0}, false}, Need{{1, 15, 0, 0}, true}}) {
        QuadrelUsbDevice usb(12);
        SetVersion(usb, QByteArray("\x01\x0aV1.10", 7));
        WriteVersions(QStringLiteral("UX930.hex 1.20 -opt-all:%1.%2\n")
                          .arg(n.optionalBelow[0]).arg(n.optionalBelow[1]).toLatin1());
        OrvekFirmwareMgr::SetInstance(nullptr);
        OrvekFirmwareDevice record(OrvekFirmwareMgr::Instance());
        record.SetUsbDriver(usb.usb.get());
        ASSERT_TRUE(record.LoadFirmwareInfo());
        EXPECT_EQ(record.IsUpgradeNeeded(), n.needed);
    }

    // Parts compare as numbers, so 1.10 is above 1.9, and parts the text leaves out count as 0.
    EXPECT_EQ(CompareFirmwareVersion({1, 10, 0, 0}, "1.9"), 1);
    EXPECT_EQ(CompareFirmwareVersion({2, 0, 0, 0}, "2.0"), 0);
    EXPECT_EQ(CompareFirmwareVersion({1, 0, 6, 0}, "1.x.5"), 1); // x counts 0
    EXPECT_EQ(CompareFirmwareVersion({1, 9, 0, 0}, "2..0"), -1);

    // Months are tried in calendar order and not in the order of the text, so "V2.00 Dec 31 2020
    // Jan 1" gives "Jan 1". The space after the name belongs to the search: "March 3" gives
    // nothing, and "AprMay 5 2011" gives "May 5 2011".
    const QStringList texts = {"B1.02 Mar 3 2014 10:22", "V2.00 Dec 31 2020 Jan 1", "March 3", "Nov 7",
                               "none", "", "x Jun Jul 5", "AprMay 5 2011"};
    QByteArray expected;
    // Python works out the expected results separately. Its repr puts quotes around them, so an
    // empty result still makes a line and the count below holds.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import re, sys
months = ['Jan ', 'Feb ', 'Mar ', 'Apr ', 'May ', 'Jun ', 'Jul ', 'Aug ', 'Sep ', 'Oct ', 'Nov ', 'Dec ']
for text in sys.argv[1:]:
    found = ''
    for month in months:
        m = re.search(re.escape(month), text)
        if m:
            found = text[m.start():]
            break
    print(repr(found))
)"), &expected, texts)) << expected.toStdString();
    const QList<QByteArray> lines = expected.trimmed().split('\n');
    ASSERT_EQ(lines.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(("'" + FindDateStamp(texts.at(i)) + "'").toStdString(), lines.at(i).toStdString()) << i;
}

// What each kind's firmware list holds, from its version block.
TEST_F(FirmwareUpgradeStateMachine, FirmwareLists) {
    WriteVersions("tapnsave.jam 3.4\n");
    OrvekFirmwareMgr *manager = OrvekFirmwareMgr::Instance();
    struct Case {
        int product;
        QByteArray version;
        QList<int> ids;
        bool bootMode;
        QString dateText; // of the first entry
    };
    // The list depends on the version block as well as the product: 9 holds firmware 11 at 1.2 and
    // 25 at 2.0, and 6 has the datasheets, 17, with the letter G but not with X. An unknown
    // product still loads, with an empty list.
    const Case cases[] = {
        {2, QByteArray("\x01\x0a" "V1.10", 7), {1, 3}, false, ""},
        {2, QByteArray("\x02\x00" "B2.00", 7), {8}, true, ""},
        {3, QByteArray("\x01\x00" "V1.00", 7), {4, 6}, false, ""},
        {6, QByteArray("\x01\x00" "G1.00 Jan 2 2019", 18), {14, 15, 16, 17}, false, "Jan 2 2019"},
        {6, QByteArray("\x01\x00" "X1.00", 7), {14, 15, 16}, false, ""},
        {9, QByteArray("\x01\x02" "B1.02 Mar 3 2014 10:22", 24), {11}, true, "Mar 3 2014 10:22"},
        {9, QByteArray("\x02\x00" "V2.00", 7), {25}, false, ""},
        {256, QByteArray("\x01\x00" "V1.00", 7), {0}, false, ""},
        {0x777, QByteArray("\x01\x00" "V1.00", 7), {}, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.product << " " << c.version.mid(2).constData());
        QuadrelUsbDevice usb(c.product);
        SetVersion(usb, c.version);
        OrvekFirmwareDevice device(manager);
        device.SetUsbDriver(usb.usb.get());
        ASSERT_TRUE(device.LoadFirmwareInfo());
        QList<int> ids;
        for (const OrvekFirmwareInfo &info : device.GetFirmwareList())
            ids << info.mFirmwareId;
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(device.IsBootMode(), c.bootMode);
        if (!ids.isEmpty()) {
            EXPECT_EQ(device.GetFirmwareList().first().mDateText, c.dateText);
        }
        // The size test leaves out the 2.0 row, whose list has one entry. 0x1234 is kept whole as
        // the minor part and not split into two bytes.
        if (c.product == 2 && ids.size() == 2) { // the CPLD version the device reports, 0x1234
            EXPECT_EQ(device.GetFirmwareList().at(1).mDeviceVersion, (OrvekFirmwareVersion{1, 0x1234, 0, 0}));
        }
        if (c.product == 3) { // the logic's entry carries the folder's version
            EXPECT_EQ(device.GetFirmwareList().at(1).mDeviceVersion, (OrvekFirmwareVersion{3, 4, 0, 0}));
        }
        if (c.product == 6 && ids.size() == 4) { // packed versions 0x0102, 0x0304, 0x0A0B; no datasheet file
            EXPECT_EQ(device.GetFirmwareList().at(2).mDeviceVersion, (OrvekFirmwareVersion{10, 11, 0, 0}));
        }
    }
    // A device whose version cannot be read is not registered.
    // The display text, in the datasheet strings' formats.
    {
        // Leaving the block closes the file, and so flushes it, before BuildStringMaps reads it.
        QFile strings(mDir.filePath("strings.txt"));
        ASSERT_TRUE(strings.open(QIODevice::WriteOnly));
        strings.write("[InterfaceStrings]\nFWVersionFormat=%1 v%2.%3 (%4)\nFWVersionFormatNoDate=%1 v%2.%3\n"
                      "BootMode=Boot loader\nZyronLinkFirmware=Link firmware\nUsbBridgeFirmware=Bridge\n");
    }
    ASSERT_TRUE(ZHWResourceInfo::Instance()->BuildStringMaps(mDir.filePath("strings.txt")));
    QuadrelUsbDevice link(9);
    SetVersion(link, QByteArray("\x01\x02" "B1.02 Mar 3 2014 10:22", 24));
    OrvekFirmwareDevice shown(manager);
    shown.SetUsbDriver(link.usb.get());
    ASSERT_TRUE(shown.LoadFirmwareInfo());
    // The boot loader is named on a second line. The minor version appears as 2 and not 02, since
    // the numbers come from the binary bytes and not from the text.
    EXPECT_EQ(shown.GetFirmwareVersionString(), "Link firmware v1.2 (Mar 3 2014 10:22)\nBoot loader");
    QuadrelUsbDevice bridge(0xFFFF);
    SetVersion(bridge, QByteArray("\x02\x07" "V2.07", 7));
    OrvekFirmwareDevice plain(manager);
    plain.SetUsbDriver(bridge.usb.get());
    ASSERT_TRUE(plain.LoadFirmwareInfo());
    EXPECT_EQ(plain.GetFirmwareVersionString(), "Bridge v2.7");
    // The strings are held by a singleton, so they would otherwise stay loaded for tests that run
    // later in the same process.
    ZHWResourceInfo::Instance()->BuildStringMaps(mDir.filePath("none.txt"));

    // Tells who it is but overrides nothing that would supply a version.
    struct Mute : UsbDriver {
        int GetVendorID() override { return 0x945; }
        int GetProductID() override { return 12; }
        int GetConnectionType() override { return 1; }
    } mute;
    // The result is true although no record is made, so it does not tell whether a device was
    // registered. The records above were built directly and do not count towards the manager's
    // devices.
    EXPECT_TRUE(manager->OnDeviceAdded(&mute, nullptr));
    EXPECT_EQ(manager->GetDeviceCount(), 0);
}

} // namespace
