/*
 * Tests OrvekFirmwareMgr in two parts: the table of firmware files with the versions read from
 * Firmware/versions.txt, and the registry of attached devices. Versions are checked on new
 * managers, while the registry test drives the shared Instance() through attach, restart, detach
 * and poll. That test is one sequence: later steps depend on the records and states that earlier
 * ones leave behind.
 */
#include "firmware/FirmwareFixture.h"

namespace {

using OrvekFirmwareMgrTest = FirmwareFixture;

TEST_F(OrvekFirmwareMgrTest, VersionsFile) {
    struct Row {
        int id;
        quint32 version, optionalBelow;
    };
    // rows lists only the table entries a case looks at, by id. Both versions hold the major part
    // in the upper 16 bits, so 1.20 is 0x00010014.
    struct Case {
        const char *name;
        QByteArray text; // empty: no file
        std::vector<Row> rows;
    };
    // "# " and 253 letters make 255 characters, the size of one piece. The name must start the
    // second piece exactly, where the "#" no longer hides it.
    const QByteArray longLine = "# " + QByteArray(253, 'x') + "DFG.hex 4.1\n"; // the name falls into the second piece
    // A part that is not a number reads 0: "1.2.3" splits at the first dot, and "2.3" is no minor
    // number, which leaves 1.0. Row 17 has version 1.0 even without a file.
    const Case cases[] = {
        {"no file", {}, {{1, 0, 0}, {17, 0x00010000, 0}}},
        {"comment and option", "trekkon.HEX 1.20 -opt-osx:1.5 # comment\n", {{4, 0x00010014, 0x00010005}}},
        {"one part skipped", "Tethrix.hex\nTethrix.hex\t2.3\r\n", {{1, 0x00020003, 0}}},
        {"first line wins", "usb.jam 1.1\nusb.jam 9.9\n", {{3, 0x00010001, 0}}},
        {"last option wins", "DFG.hex 3 -opt-all:2.0 -foo -opt-nochrome:1.7\n", {{18, 0x00030000, 0x00010007}}},
        {"option without colon", "DFG.hex 3 -opt-all2.0\n", {{18, 0x00030000, 0}}},
        {"not numbers", "DFG.hex one.two\nUX930.hex 1.2.3\n", {{18, 0, 0}, {22, 0x00010000, 0}}},
        {"minor over 16 bits", "DFG.hex 1.65536\n", {{18, 0x00010000, 0}}},
        {"long line", longLine, {{18, 0x00040001, 0}}},
        {"datasheets", "datasheets 2.1\n", {{17, 0x00020001, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(mDir.filePath("Firmware/versions.txt"));
        if (!c.text.isEmpty())
            WriteVersions(c.text);
        // Each case needs its own manager, because one that has its versions does not read the
        // file again.
        OrvekFirmwareMgr manager;
        for (const Row &row : c.rows) {
            const OrvekFirmwareMgr::FileRow *fileRow = manager.FindFileRow(row.id);
            ASSERT_NE(fileRow, nullptr);
            EXPECT_EQ(fileRow->mVersion, row.version) << row.id;
            EXPECT_EQ(fileRow->mOptionalBelowVersion, row.optionalBelow) << row.id;
        }
        // Read once: a second call reads nothing when the first row has its version.
        if (QByteArray(c.name) == "one part skipped") {
            // This is the case that gives row 1 a version, so the changed file must go unnoticed
            // and 2.3 must stay.
            WriteVersions("Tethrix.hex 7.7\n");
            manager.InitFirmwareFileInfo();
            EXPECT_EQ(manager.FindFileRow(1)->mVersion, 0x00020003u);
        }
    }
    OrvekFirmwareMgr manager;
    EXPECT_EQ(manager.GetFileRows().size(), 57u);
    EXPECT_EQ(manager.FindFileRow(21), nullptr);
    EXPECT_EQ(manager.FindFileRow(1048)->mFileName, "AerixLumenstop.hex");
    EXPECT_EQ(OrvekFirmwareMgr::GetKindName(1029), "Trackster");
    // An unknown id is shown in hexadecimal, in lower case and padded to four digits.
    EXPECT_EQ(OrvekFirmwareMgr::GetKindName(0x4D2), "Interface 0x04d2");
}

TEST_F(OrvekFirmwareMgrTest, Registry) {
    OrvekFirmwareMgr *manager = OrvekFirmwareMgr::Instance();
    EXPECT_FALSE(manager->OnDeviceAdded(nullptr, nullptr));
    EXPECT_EQ(manager->FindDevice(static_cast<UsbDriver *>(nullptr)), nullptr);

    // A handheld Trekkon restarting as a bare EZ-USB controller is re-bound, whatever its state.
    QuadrelUsbDevice trekkon(3, 1);
    ASSERT_TRUE(manager->OnDeviceAdded(trekkon.usb.get(), nullptr));
    OrvekFirmwareDevice *record = manager->FindDevice(trekkon.usb.get());
    // State 6 differs from the 3 expected after the restart, so the check below sees a real
    // change.
    record->SetState(6);
    QuadrelUsbDevice bare(0x2131, 2);
    bare.record.vendorId = 0x547;
    ASSERT_TRUE(manager->OnDeviceAdded(bare.usb.get(), nullptr));
    EXPECT_EQ(manager->FindDevice(bare.usb.get()), record);
    EXPECT_EQ(record->GetState(), 3);
    EXPECT_TRUE(record->IsBootMode());
    // The restart must reuse the record: a second one would leave the upgrade split between two
    // entries.
    EXPECT_EQ(manager->GetDeviceCount(), 1);

    // Detached: a finished record goes, a waiting one stays.
    QuadrelUsbDevice other(12, 3);
    ASSERT_TRUE(manager->OnDeviceAdded(other.usb.get(), nullptr));
    // State 4 counts as finished and is dropped on detach. State 2 is still waiting, so its record
    // survives and remains the current device with nothing attached.
    manager->FindDevice(other.usb.get())->SetState(4);
    manager->OnDeviceRemoved(other.usb.get(), nullptr);
    record->SetState(2);
    manager->OnDeviceRemoved(bare.usb.get(), nullptr);
    EXPECT_EQ(manager->GetDeviceCount(), 1);
    EXPECT_EQ(manager->GetCurrentDevice(), record);

    // A handler that cancels a state report dismisses the device.
    FirmwareListener listener;
    listener.Subscribe(manager, false);
    // The cancelled "status -1" report is followed by a second one, "status 0 failed", and then
    // the record is removed.
    listener.mCancel = true;
    manager->PollForUpgrade(nullptr);
    EXPECT_EQ(listener.mEvents, QStringList({"status -1", "status 0 failed"}));
    EXPECT_EQ(manager->GetDeviceCount(), 0);

    // A poll from inside a handler returns at once.
    QuadrelUsbDevice third(12, 4);
    ASSERT_TRUE(manager->OnDeviceAdded(third.usb.get(), nullptr));
    listener.mCancel = false;
    listener.mEvents.clear();
    int nested = 0;
    struct Nester : ZEventHandlerHost {
        OrvekFirmwareMgr *manager;
        int *count;
        // Polls again while the outer poll is still reporting. If the inner call did any work, it
        // would raise the event again and recurse, and the count would pass 1.
        void OnStatus(OrvekFirmwareUpgradeStatusEventArgs &) {
            ++*count;
            manager->PollForUpgrade(nullptr);
        }
    } nester;
    nester.manager = manager;
    nester.count = &nested;
    manager->UpgradeStatus.AddDelegate(
        ZOneArgDelegate<Nester, Nester, OrvekFirmwareUpgradeStatusEventArgs &>(&nester, &Nester::OnStatus));
    manager->PollForUpgrade(nullptr);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(listener.mEvents, QStringList({"status -1"}));

    // The manager is shared, so the test empties the registry, whatever the polls left in it.
    manager->Reset();
    EXPECT_EQ(manager->GetDeviceCount(), 0);
}

} // namespace
