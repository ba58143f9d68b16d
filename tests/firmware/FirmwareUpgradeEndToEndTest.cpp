/*
 * Runs complete firmware upgrades against simulated USB and Bluetooth LE devices, from the first
 * request through restarts to the written memory. RestartingDevice keeps one simulated device
 * under a fixed key and gives it a new driver, id and version text for a restart. The fixture's
 * Upgrade helper registers it with the manager, polls, and plays the unplugging and return while
 * the record waits. The tests compare the returned events and state, the Qt messages and the
 * device's memory with the images they wrote. The manager is a shared singleton, so a record has
 * to be removed before its driver is destroyed.
 */
#include "firmware/BTModulePeer.h"
#include "firmware/CC26xxChip.h"
#include "firmware/FirmwareFixture.h"
#include "firmware/ProgrammerRig.h"

#include "base/PythonRunner.h"
#include "devicecomm/ble/IBLEScanner.h"
#include "devicecomm/ble/ZBLEScanner.h"
#include "devicecomm/wireless/OrvekBLEDriver.h"
#include "support/UniversalSimulator.h"
#include "support/OneSensorScanner.h"
#include "support/WirelessSensorSimulator.h"

#include <QProcess>

#include <memory>
#include <vector>

namespace {

// One simulated device of the maker that restarts under other USB ids and version texts while its
// memory stays: what the host sees when a device leaves for a boot loader and comes back.
struct RestartingDevice {
    RestartingDevice(int product, const QByteArray &version, int vendor = 0x945) {
        simulator.Add(key, product);
        Plug(product, version, vendor);
    }
    // Unplugged: the manager hears of it before the driver goes, as the USB layer tells it. A record
    // left bound to a freed driver would be found again for the next device the allocator puts there.
    ~RestartingDevice() { OrvekFirmwareMgr::Instance()->OnDeviceRemoved(Current(), nullptr); }
    // Changes the identity of the device stored under `key` and opens it again through a new
    // driver. As the key stays, memory written before the restart is still there afterwards. Older
    // drivers are kept in `drivers`, so pointers to them remain valid and a new driver cannot get
    // an earlier one's address.
    UsbDriver *Plug(int product, const QByteArray &version, int vendor = 0x945) {
        simulator.With(key, [&](QuadrelSimulator::Device &d) {
            d.product = product;
            d.vendor = vendor;
            d.version = version;
        });
        auto record = std::make_unique<UsbDeviceRecord>();
        record->key = key;
        record->handle = simulator.Open(key);
        record->vendorId = vendor;
        record->productId = product;
        drivers.push_back(std::make_unique<LibUsbDriver>(record.get(), &simulator));
        records.push_back(std::move(record));
        return drivers.back().get();
    }
    UsbDriver *Current() const { return drivers.back().get(); }
    template <class F> auto With(F f) { return simulator.With(key, f); }
    std::vector<std::string> Log() { return simulator.Log(key); }
    // Reads from one of the simulator's sparse maps, picked by a member pointer such as
    // &Device::flash. An address that is absent from the map reads as 0xFF, like erased flash. The
    // lookup uses find, so reading adds no cells.
    QByteArray Memory(std::map<quint32, quint8> QuadrelSimulator::Device::*memory, quint32 address, int length) {
        return With([&](QuadrelSimulator::Device &d) {
            QByteArray bytes(length, char(0xFF));
            for (int i = 0; i < length; ++i) {
                auto it = (d.*memory).find(address + quint32(i));
                if (it != (d.*memory).end())
                    bytes[i] = char(it->second);
            }
            return bytes;
        });
    }

    quint32 key = 1;
    // Members are destroyed from the bottom up: the drivers go first, then the records they point
    // to, then the simulator they talk through. Keep this order, or a driver could outlive what it
    // refers to.
    QuadrelSimulator simulator;
    std::vector<std::unique_ptr<UsbDeviceRecord>> records;
    std::vector<std::unique_ptr<LibUsbDriver>> drivers;
};

// The PSoC kinds keep their unique id in a flash block that reads back at 0x40008010.
void KeepPsocIdBlock(QuadrelSimulator::Device &d) {
    // Copies the first four bytes of a 16-byte block write to the place the id is read from,
    // because a restarted device is recognised by that id. The index is 0x2441, or 9281. The hook
    // just watches: its -1 leaves the request to the simulator.
    d.hook = [](QuadrelSimulator::Device &dev, bool in, int request, int, int index, QByteArray &io, int) {
        if (!in && request == 0xFB && index == ((0x24 << 8) | 65) && io.size() == 16)
            for (int i = 0; i < 4; ++i)
                dev.ezusb[0x40008010u + quint32(i)] = quint8(io[i]);
        return -1;
    };
}

// A Qt message handler is a plain function without a context argument, so the list it fills is
// reached through this pointer. While the pointer is null, messages are dropped.
QStringList *sMessages = nullptr;
void Collect(QtMsgType, const QMessageLogContext &, const QString &text) {
    if (sMessages)
        *sMessages << text;
}

// A Jam program of one scan per action, closed by the CRC statement Python computes over it.
QByteArray JamProgram(bool goodCrc) {
    const QByteArray text = "ACTION PROGRAM = DO;\nACTION VERIFY = DO;\nPROCEDURE DO;\nBOOLEAN D[8] = $A5;\n"
                            "DRSCAN 8, D[7..0];\nENDPROC;\n";
    QByteArray out;
    // The CRC starts at 0xFFFF, runs bit by bit with the reversed polynomial 0x8408, skips
    // carriage returns and is complemented at the end. EXPECT is used because the ASSERT macros of
    // gtest need a function that returns void.
    EXPECT_TRUE(RunPython(QStringLiteral(R"PY(
import sys
crc = 0xFFFF
for b in sys.argv[1].encode():
    if b == 13:
        continue
    crc ^= b
    for _ in range(8):
        crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
print('%04X' % (~crc & 0xFFFF))
)PY"),
                          &out, {QString::fromLatin1(text)}))
        << out.constData();
    QByteArray crc = out.trimmed();
    // Flipping two bits gives a CRC that cannot match. The result is padded back to four digits:
    // 00FF turns into 1fe and then 01FE.
    if (!goodCrc)
        crc = QByteArray::number((crc.toInt(nullptr, 16) ^ 0x0101), 16).rightJustified(4, '0').toUpper();
    return text + "CRC " + crc + ";\n";
}

class FirmwareUpgradeEndToEnd : public FirmwareFixture {
protected:
    void SetUp() override {
        FirmwareFixture::SetUp();
        QDir(mDir.path()).mkpath(QStringLiteral("Sensors"));
        // The list is set before the handler goes in, so the first message after the installation
        // is already kept. TearDown goes the other way: the old handler returns before the pointer
        // is cleared and the base fixture is torn down.
        sMessages = &mMessages;
        mPrevious = qInstallMessageHandler(Collect);
    }
    void TearDown() override {
        qInstallMessageHandler(mPrevious);
        sMessages = nullptr;
        FirmwareFixture::TearDown();
    }
    QString FirmwareFile(const QString &name) const { return mDir.filePath(QStringLiteral("Firmware/") + name); }
    void WriteFile(const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // An image at a device address, written by srec_cat as Intel HEX or Motorola S-records.
    void WriteImage(const QString &name, const char *format, quint32 address, const QByteArray &bytes) {
        // The raw bytes pass through one scratch file that the next call overwrites.
        // waitForFinished also returns false when srec_cat cannot be started, so the tool has to
        // be installed for these tests.
        const QString binary = mDir.filePath(QStringLiteral("image.bin"));
        WriteFile(binary, bytes);
        QProcess process;
        process.start(QStringLiteral("srec_cat"),
                      {binary, QStringLiteral("-binary"), QStringLiteral("-offset"), QString::number(address),
                       QStringLiteral("-o"), FirmwareFile(name), QString::fromLatin1(format)});
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    }
    // A ".cyacd" file whose rows start at flash row 96, as Python writes it.
    void WriteCyacd(const QString &name, const QByteArray &bytes) {
        QByteArray out;
        // A row line holds a zero byte, the row number in two bytes, the length 288 as 01 20, the
        // data, and a checksum that brings the sum of the line's bytes to 0 modulo 256. The fifth
        // row is number 100, written 0064. Bytes after the last full 288 are left out, and the row
        // number must fit one byte, so 160 rows are the limit.
        ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import sys
data = bytes.fromhex(sys.argv[2])
lines = ['1E9602AA0000']
for r in range(len(data) // 288):
    row = data[r * 288:(r + 1) * 288]
    head = bytes([0, 0, 96 + r, 288 >> 8, 288 & 0xFF])
    lines.append(':' + (head + row).hex().upper() + '%02X' % (-sum(head + row) & 0xFF))
open(sys.argv[1], 'w').write('\r\n'.join(lines) + '\r\n')
)PY"),
                              &out, {FirmwareFile(name), bytes.toHex()}))
            << out.constData();
    }

    // What one call of Upgrade observed. A state of -1 means that no record was found and nothing
    // was polled.
    struct Run {
        int state = -1;
        int polls = 0;
        int restarts = 0;
        QStringList events;
    };
    // Polls until the record's upgrade ends; after every restart the device comes back as the
    // next of `comebacks` says (product id, version block; vendor 0x547 for a bare EZ-USB).
    Run Upgrade(RestartingDevice &device, OrvekBLEDriver *ble, const QList<std::tuple<int, QByteArray, int>> &comebacks) {
        Run run;
        OrvekFirmwareMgr *manager = OrvekFirmwareMgr::Instance();
        mListener.mEvents.clear();
        EXPECT_TRUE(manager->OnDeviceAdded(device.Current(), ble));
        OrvekFirmwareDevice *record = manager->FindDevice(device.Current());
        EXPECT_NE(record, nullptr);
        // EXPECT does not stop the function, so a missing record has to end the run before it is
        // dereferenced.
        if (!record)
            return run;
        // The manager keeps a waiting record after its driver has gone, so `record` stays valid
        // over the restarts. A poll either ends the loop or uses up one comeback: with two
        // comebacks there are at most three polls, well within the limit of twelve.
        while (run.polls < 12) {
            manager->PollForUpgrade(nullptr);
            ++run.polls;
            run.state = record->GetState();
            if (run.state != OrvekFirmwareState::Waiting)
                break;
            // A record that still waits when the list is used up leaves the loop in state Waiting,
            // which ExpectWholeRun then reports as a failure.
            if (run.restarts >= comebacks.size())
                break;
            // The removal has to name the old driver, so it comes before Plug, after which
            // Current() is the new one.
            manager->OnDeviceRemoved(device.Current(), nullptr);
            const auto &[product, version, vendor] = comebacks.at(run.restarts++);
            UsbDriver *usb = device.Plug(product, version, vendor);
            EXPECT_TRUE(manager->OnDeviceAdded(usb, nullptr));
            EXPECT_EQ(manager->FindDevice(usb), record) << "the restarted device is the same record";
            EXPECT_EQ(record->GetState(), OrvekFirmwareState::Continuing);
        }
        run.events = mListener.mEvents;
        return run;
    }
    // The percents of the progress reports, and where each firmware's step started.
    static QList<int> Percents(const QStringList &events) {
        QList<int> percents;
        for (const QString &event : events)
            if (event.startsWith("status ") && !event.contains("done") && !event.contains("failed"))
                percents << event.section(' ', 1, 1).toInt();
        return percents;
    }
    // Notes the percent at which the firmware id in the reports changes: "status 0 fw 16", "status
    // 3 fw 16", "status 5 fw 15" give 16@0 and 15@5. Reports without a firmware are skipped and do
    // not end a step. An id that returns after another one is listed again.
    static QStringList StepStarts(const QStringList &events) {
        QStringList starts;
        QString last;
        for (const QString &event : events) {
            const int at = event.indexOf(" fw ");
            if (at < 0)
                continue;
            const QString firmware = event.mid(at + 4);
            if (firmware != last)
                starts << firmware + "@" + event.section(' ', 1, 1);
            last = firmware;
        }
        return starts;
    }
    // The checks shared by upgrades that succeed. The ASSERT comes before first() and last(),
    // which need a list that is not empty. A percent of -1 is accepted besides 0 to 100, but the
    // first one has to be 0.
    void ExpectWholeRun(const Run &run) {
        const QList<int> percents = Percents(run.events);
        ASSERT_FALSE(percents.isEmpty());
        EXPECT_EQ(percents.first(), 0) << run.events.join(" | ").toStdString();
        for (int p : percents)
            EXPECT_TRUE(p == -1 || (p >= 0 && p <= 100)) << p;
        EXPECT_EQ(run.events.last(), "status 100 done") << run.events.join(" | ").toStdString();
        EXPECT_EQ(run.state, OrvekFirmwareState::Finished);
    }

    NoWaiting mWaits;
    FirmwareListener mListener;
    QStringList mMessages;
    QtMessageHandler mPrevious = nullptr;
};

} // namespace

// An ARM interface: its id, a restart into the boot loader, the image behind its header.
TEST_F(FirmwareUpgradeEndToEnd, ArmInterface) {
    WriteVersions("DFG.hex 1.5\n");
    const QByteArray image = Pattern(3000, 21);
    WriteImage("DFG.hex", "-intel", 0x3000, image);
    mListener.Subscribe(OrvekFirmwareMgr::Instance(), true);
    // Seven bytes: major 1 and minor 2 in binary, then the text V1.02. With 1.5 listed for
    // DFG.hex, the device is due for an upgrade.
    RestartingDevice device(10, QByteArray("\x01\x02V1.02", 7));
    // The literal is split because \x02B would be read as a single hex escape. The B in the text
    // marks the boot loader.
    const Run run = Upgrade(device, nullptr, {{10, QByteArray("\x01\x02" "B1.02", 7), 0x945}});
    ExpectWholeRun(run);
    EXPECT_EQ(run.restarts, 1);
    EXPECT_EQ(run.events.first(), "request 10");
    EXPECT_EQ(StepStarts(run.events), QStringList({"18@0"}));
    // The read goes past the image, up to 3072 bytes. Bytes 64 to 71 are left out of the
    // comparison with the file, since the word at offset 68 now holds the image length, 3000, low
    // byte first.
    const QByteArray flash = device.Memory(&QuadrelSimulator::Device::flash, 0x3000, 3072);
    EXPECT_EQ(flash.left(64), image.left(64));
    EXPECT_EQ(flash.mid(72, 3000 - 72), image.mid(72));
    EXPECT_EQ(qFromLittleEndian<quint32>(flash.constData() + 68), 3000u);
}

// Each kind of the maker's devices from its request through its restarts to completion.
TEST_F(FirmwareUpgradeEndToEnd, EveryDeviceKind) {
    // An entry has to be above the version its device reports for the upgrade to be needed:
    // Tethrix is 1.96 here and 1.95 on the device. Some names differ in case from the files
    // written below, such as Surgetrak.S19 and Surgetrak.s19.
    WriteVersions("Tethrix.hex 1.96\nusb.jam 2.0\nTrekkon.hex 1.21\ntapnsave.jam 1.2\nSurgetrak.S19 1.1\n"
                  "vyx.srec 1.3\nvyxFPGA.rbf 3.5\nvyxMSP430.srec 10.12\nUX930.hex 3.5\nZyronLinkAir.cyacd 1.1\n");
    const QByteArray jam = JamProgram(true);
    WriteFile(FirmwareFile("usb.jam"), jam);
    WriteFile(FirmwareFile("tapnsave.jam"), jam);
    // The second argument of Pattern differs from image to image, so data that lands in the wrong
    // place shows in the comparisons.
    WriteImage("mfgprog.hex", "-intel", 0, Pattern(2000, 1));
    WriteImage("Tethrix.hex", "-intel", 0, Pattern(8000, 2));
    WriteImage("TrekkonBoot.hex", "-intel", 0, Pattern(4000, 3));
    WriteImage("Trekkon.hex", "-intel", 0, Pattern(0x9000, 4));
    WriteImage("Surgetrak.s19", "-motorola", 0, Pattern(0x19000, 5));
    WriteImage("vyxbootx.srec", "-motorola", 0x20000000, Pattern(3000, 6));
    WriteImage("vyxMsp430.srec", "-motorola", 0x8000, Pattern(5000, 7));
    WriteFile(FirmwareFile("vyxFpga.rbf"), "Version-0305\r\n" + Pattern(9000, 8));
    WriteImage("vyx.srec", "-motorola", 0x10000000, Pattern(20000, 9));
    WriteImage("UX930.hex", "-intel", 0, Pattern(6001, 10));
    WriteCyacd("ZyronLinkAir.cyacd", Pattern(288 * 5, 11));
    // The logger's datasheets: numbered sensor sheets stay behind.
    const QString sheets = mDir.filePath(QStringLiteral("Sensors/"));
    WriteFile(sheets + "sensor12.sds", "twelve");
    WriteFile(sheets + "Sensor.sds", Pattern(2500, 12));
    WriteFile(sheets + "CISensor1x.sds", "ci");
    WriteFile(sheets + "CISensors_enu.swr", "strings");
    WriteFile(sheets + "datasheet.lang", "lang");
    mListener.Subscribe(OrvekFirmwareMgr::Instance(), true);

    {
        SCOPED_TRACE("first-generation USB link with its CPLD");
        RestartingDevice device(2, QByteArray("\x01\x5f" "M1.95", 7));
        const Run run = Upgrade(device, nullptr, {});
        ExpectWholeRun(run);
        EXPECT_EQ(StepStarts(run.events), QStringList({"3@0"}));
        EXPECT_EQ(device.Memory(&QuadrelSimulator::Device::ezusb, 0, 8000), Pattern(8000, 2));
    }
    {
        SCOPED_TRACE("handheld Trekkon through its bare EZ-USB controller");
        RestartingDevice device(3, QByteArray("\x01\x14V1.20 Jan 2 2019", 18));
        device.With([](QuadrelSimulator::Device &d) { d.xdata[0x3FFF] = 0xA6; });
        // The device returns with another vendor and product id and an empty version block, so the
        // manager has to recognise the record without them.
        const Run run = Upgrade(device, nullptr, {{0x2131, QByteArray(), 0x547}});
        ExpectWholeRun(run);
        EXPECT_EQ(run.restarts, 1);
        // The logic, firmware 6, goes first and takes the range up to 80 percent; firmware 4
        // follows, although it stands first in this kind's firmware list.
        EXPECT_EQ(StepStarts(run.events), QStringList({"6@0", "4@80"}));
        EXPECT_EQ(device.Memory(&QuadrelSimulator::Device::flash, 0, 0x9000), Pattern(0x9000, 4));
        const std::vector<std::string> log = device.Log();
        EXPECT_NE(std::find(log.begin(), log.end(), "in 0xfb v101 i2560 0"), log.end()); // power command 0x65
        EXPECT_EQ(log.back(), "in 0xfb v84 i2560 0");                                     // and 0x54 at the end
    }
    {
        SCOPED_TRACE("Surgetrak");
        RestartingDevice device(5, QByteArray("\x01\x00V1.00", 7));
        const Run run = Upgrade(device, nullptr, {});
        ExpectWholeRun(run);
        EXPECT_EQ(StepStarts(run.events), QStringList({"7@0"}));
        // The image ends at 0x19000. Its last 0x1000 bytes, from 0x18000 on, are looked for in
        // RAM.
        EXPECT_EQ(device.Memory(&QuadrelSimulator::Device::ram, 0x18000, 0x1000), Pattern(0x19000, 5).mid(0x18000));
    }
    {
        SCOPED_TRACE("handheld VYX: id, boot loader, its three images, back for its datasheets");
        RestartingDevice device(6, QByteArray("\x01\x02G1.02 Mar 3 2020", 18));
        device.With([](QuadrelSimulator::Device &d) {
            d.files[QStringLiteral("\\\\__flash\\datasheets\\datasheet.lang")] = "old";
            d.files[QStringLiteral("\\\\__flash\\datasheets\\old.sds")] = "old";
            d.mspAnswers = {QByteArray::fromHex("010003000000"), QByteArray("\x0a\x0b" "B", 3)};
            // The extended boot loader answers once started in RAM.
            d.hook = [](QuadrelSimulator::Device &dev, bool in, int request, int, int index, QByteArray &io, int) {
                // The four bytes are 0x20000000, low byte first, the address at which
                // vyxbootx.srec was placed. Once that address is written to index 0x1800 the
                // device reports X1.00, without a restart on the USB side.
                if (!in && request == 0xFB && index == 0x1800 && io == QByteArray::fromHex("00000020"))
                    dev.version = QByteArray("\x01\x00X1.00", 7);
                return -1;
            };
        });
        // The first return is in the boot loader, for the images; the second brings the new
        // version 1.3, and the datasheets follow as firmware 17 from 90 percent on.
        const Run run = Upgrade(device, nullptr,
                                {{6, QByteArray("\x01\x00" "B1.00", 7), 0x945}, {6, QByteArray("\x01\x03G1.03", 7), 0x945}});
        ExpectWholeRun(run);
        EXPECT_EQ(run.restarts, 2);
        EXPECT_EQ(StepStarts(run.events), QStringList({"16@0", "15@5", "14@20", "17@90"}));
        EXPECT_EQ(device.Memory(&QuadrelSimulator::Device::ezusb, 0x10000000, 20000), Pattern(20000, 9));
        const auto files = device.With([](QuadrelSimulator::Device &d) { return d.files; });
        // The files are ordered by path, with capitals before small letters, which gives the order
        // expected below. That old.sds is missing shows that sheets already on the device are
        // removed.
        QStringList names;
        for (const auto &entry : files)
            names << entry.first.section('\\', -1);
        EXPECT_EQ(names, QStringList({"CISensors_enu.swr", "Sensor.sds", "datasheet.lang"}));
        EXPECT_EQ(files.at(QStringLiteral("\\\\__flash\\datasheets\\Sensor.sds")), Pattern(2500, 12));
        // The power manager heard its commands and the restarts carried their parameters.
        const QList<QByteArray> copies = device.With([](QuadrelSimulator::Device &d) { return d.copies; });
        ASSERT_EQ(copies.size(), 3);
        EXPECT_EQ(quint8(copies[0][0]), 0x1B);
        EXPECT_EQ(quint8(copies[1][0]), 0x17);
        EXPECT_EQ(quint8(copies[2][0]), 0x11);
    }
    {
        SCOPED_TRACE("universal interface");
        UniversalUsbDevice device(12);
        OrvekFirmwareMgr *manager = OrvekFirmwareMgr::Instance();
        mListener.mEvents.clear();
        ASSERT_TRUE(manager->OnDeviceAdded(device.usb.get(), nullptr));
        OrvekFirmwareDevice *record = manager->FindDevice(device.usb.get());
        manager->PollForUpgrade(nullptr);
        Run run;
        run.state = record->GetState();
        run.events = mListener.mEvents;
        ExpectWholeRun(run);
        // The 6001 bytes of the image arrive with three zeros behind them, 6004 in all, which is a
        // multiple of four.
        EXPECT_EQ(device.With([](UniversalSimulator::Device &d) { return d.config; }),
                  Pattern(6001, 10) + QByteArray(3, '\0'));
        // The removal has to come while device.usb still exists; for the other devices
        // ~RestartingDevice takes care of this.
        manager->OnDeviceRemoved(device.usb.get(), nullptr);
    }
    {
        SCOPED_TRACE("PSoC interface with its Bluetooth module's settings");
        WriteFile(FirmwareFile("BTModulePairing.txt"), "SET BT AUTH * 2468\nSET BT SSP 3 0\n");
        OrvekFirmwareMgr::Instance()->SetUpdateBluetoothModuleSettings(true);
        RestartingDevice device(13, QByteArray("\x01\x00V1.00", 7));
        BTModulePeer module;
        // The module's expected name ends in the last two bytes of this address as a decimal
        // number: 0xABCD is 43981.
        module.address = "00:07:80:aa:ab:cd";
        device.With([&module](QuadrelSimulator::Device &d) {
            KeepPsocIdBlock(d);
            d.firmwareValid = 1;
            module.Attach(d);
        });
        const Run run = Upgrade(device, nullptr,
                                {{13, QByteArray("\x01\x00" "B1.00", 7), 0x945}, {13, QByteArray("\x01\x01V1.01", 7), 0x945}});
        // The manager keeps this switch, so it is turned off before the checks, where a failed
        // ASSERT could leave the test early.
        OrvekFirmwareMgr::Instance()->SetUpdateBluetoothModuleSettings(false);
        ExpectWholeRun(run);
        EXPECT_EQ(run.restarts, 2);
        const QList<QByteArray> rows = device.With([](QuadrelSimulator::Device &d) { return d.psocWrites; });
        // A row takes three writes, so the data of row r, counted from 0, is at index 3 * r + 1: 1
        // for the first row and 13 for the fifth.
        ASSERT_EQ(rows.size(), 15); // header, row and trailer of five rows
        EXPECT_EQ(rows.at(1), Pattern(288 * 5, 11).left(288));
        EXPECT_EQ(rows.at(13), Pattern(288 * 5, 11).mid(4 * 288));
        EXPECT_TRUE(module.settings.contains(qMakePair(QByteArray("SET BT NAME"), QByteArray("SET BT NAME ZyronLink Air 43981"))));
        EXPECT_TRUE(module.settings.contains(qMakePair(QByteArray("SET BT AUTH"), QByteArray("SET BT AUTH * 2468"))));
        for (const QString &message : std::as_const(mMessages))
            EXPECT_FALSE(message.contains("2468")) << message.toStdString();
    }
}

// A wireless sensor on a USB cable: its bridge through the bridge's boot loader, then its CC26xx
// chip through the chip's ROM boot loader; and the same sensor over Bluetooth LE.
TEST_F(FirmwareUpgradeEndToEnd, WirelessSensor) {
    WriteVersions("AerixTemp.hex 2.8\nUsbBridge.hex 1.1\n");
    const QByteArray module = Pattern(5000, 31), bridge = Pattern(7000, 32);
    WriteImage("AerixTemp.hex", "-intel", 0, module);
    WriteImage("UsbBridge.hex", "-intel", 0x2000, bridge);
    OrvekBLEDriver::SetTimeoutScale(0.2);
    WirelessSensorSimulator sensor;
    PrismTest::InstallOneSensorScanner(&sensor);
    {
        // The driver lives in this block so that it is gone before the scanner is freed below.
        OrvekBLEDriver ble;
        ASSERT_TRUE(ble.Connect(sensor.mName));
        mListener.Subscribe(OrvekFirmwareMgr::Instance(), true);
        {
            SCOPED_TRACE("over USB");
            RestartingDevice device(1025, QByteArray("\x01\x00V1.00", 7));
            CC26xxChip chip;
            device.With([&chip](QuadrelSimulator::Device &d) {
                d.flashReadWindow = 0x100000;
                // The chip behind the bridge is modelled apart from it, so the sensor's image ends
                // up in chip.flash and the bridge's own in the simulator's flash map.
                d.hook = [&chip](QuadrelSimulator::Device &, bool in, int request, int value, int index, QByteArray &io,
                                 int length) { return chip.Handle(in, request, value, index, io, length); };
            });
            const Run run = Upgrade(device, &ble,
                                    {{1025, QByteArray("\x01\x00" "B1.00", 7), 0x945},
                                     {1025, QByteArray("\x01\x01V1.01", 7), 0x945}});
            ExpectWholeRun(run);
            EXPECT_EQ(run.restarts, 2);
            EXPECT_EQ(run.events.first(), "request 1025");
            EXPECT_EQ(StepStarts(run.events), QStringList({"29@0", "1025@10"}));
            EXPECT_EQ(chip.flash.left(module.size()), module);
            EXPECT_EQ(chip.bootMode, 2);
            // As with the ARM interface, eight bytes of the image are not compared, here 192 to
            // 199.
            const QByteArray flash = device.Memory(&QuadrelSimulator::Device::flash, 0x2000, 7168);
            EXPECT_EQ(flash.left(192), bridge.left(192));
            EXPECT_EQ(flash.mid(200, 7000 - 200), bridge.mid(200));
        }
        {
            SCOPED_TRACE("bridge back in its boot loader after it was written");
            RestartingDevice device(1025, QByteArray("\x01\x00V1.00", 7));
            device.With([](QuadrelSimulator::Device &d) { d.flashReadWindow = 0x100000; });
            mMessages.clear();
            // The second return is in the boot loader again and not with V1.01, so the record must
            // fail although both restarts were recognised.
            const Run run = Upgrade(device, &ble,
                                    {{1025, QByteArray("\x01\x00" "B1.00", 7), 0x945},
                                     {1025, QByteArray("\x01\x00" "B1.00", 7), 0x945}});
            EXPECT_EQ(run.state, OrvekFirmwareState::Failed);
            EXPECT_EQ(run.restarts, 2);
            EXPECT_EQ(run.events.last(), "status 100 failed");
            // QStringList::contains looks for a whole message, so a longer text that merely
            // includes this one does not count.
            EXPECT_TRUE(mMessages.contains("Unexpected event while updating UsbBridge firmware"))
                << mMessages.join('|').toStdString();
            OrvekFirmwareMgr::Instance()->OnDeviceRemoved(device.Current(), nullptr);
        }
        {
            SCOPED_TRACE("over Bluetooth LE");
            // These bytes differ from those of the USB run, so the flash check below cannot be met
            // by the earlier image.
            WriteImage("AerixTemp.hex", "-intel", 0, Pattern(3000, 33));
            OrvekFirmwareMgr *manager = OrvekFirmwareMgr::Instance();
            mListener.mEvents.clear();
            ASSERT_TRUE(manager->OnDeviceAdded(nullptr, &ble));
            OrvekFirmwareDevice *record = manager->FindDevice(&ble);
            ASSERT_NE(record, nullptr);
            manager->PollForUpgrade(nullptr);
            Run run;
            run.state = record->GetState();
            run.events = mListener.mEvents;
            ExpectWholeRun(run);
            sensor.Drain();
            EXPECT_EQ(sensor.Flash(1, 16, 3000), Pattern(3000, 33));
            EXPECT_EQ(sensor.mInstalled, 1);
            manager->OnDeviceRemoved(nullptr, &ble);
        }
    }
    // The scanner was installed with a pointer to the local `sensor`, so instance and factory are
    // dropped before that goes out of scope.
    IBLEScanner::FreeInstance();
    IBLEScanner::SetFactory(nullptr);
    OrvekBLEDriver::SetTimeoutScale(1.0);
}

// Upgrades that cannot go on end in state 5 with the system's message, and a device whose id
// cannot be written is never restarted.
TEST_F(FirmwareUpgradeEndToEnd, InterruptedUpgrades) {
    WriteVersions("DFG.hex 1.5\nTethrix.hex 1.96\nusb.jam 2.0\nZyronLinkAir.cyacd 1.1\n");
    WriteImage("mfgprog.hex", "-intel", 0, Pattern(2000, 1));
    WriteImage("Tethrix.hex", "-intel", 0, Pattern(8000, 2));
    WriteFile(FirmwareFile("usb.jam"), JamProgram(false));
    WriteCyacd("ZyronLinkAir.cyacd", Pattern(288 * 2, 11));
    mListener.Subscribe(OrvekFirmwareMgr::Instance(), true);
    // Builds a hook that answers 0 to one kind of outgoing request, which makes it fail, and -1 to
    // the rest, which the simulator then handles. A negative `value` matches whatever value is
    // sent. The inner lambda captures by copy because it outlives this call.
    const auto refuse = [](int request, int index, int value) {
        return [=](QuadrelSimulator::Device &, bool in, int r, int v, int i, QByteArray &, int) {
            return !in && r == request && i == index && (value < 0 || v == value) ? 0 : -1;
        };
    };
    struct Case {
        const char *name;
        int product;
        QByteArray version;
        QByteArray hex; // DFG.hex as written; empty: a good image
        std::function<int(QuadrelSimulator::Device &, bool, int, int, int, QByteArray &, int)> hook;
        QList<std::tuple<int, QByteArray, int>> comebacks;
        const char *message;
    };
    const QByteArray running("\x01\x02V1.02", 7), boot("\x01\x02" "B1.02", 7);
    // Index 0x7FD0 with value 0 is address 0x7FD00000, where the Function Generator keeps its
    // unique id. Refusing that write has to end the upgrade at the first poll, so this case lists
    // no comeback.
    const Case cases[] = {
        {"flash write refused", 10, running, {}, refuse(0xFB, 0x0500, -1), {{10, boot, 0x945}},
         "Failed to write firmware DFG.hexto device"},
        {"damaged image", 10, running, ":10300000ZZ\n", {}, {{10, boot, 0x945}}, "Failed to find firmware DFG.hex"},
        {"unique id not written", 10, running, {}, refuse(0xA0, 0x7FD0, 0), {}, "Failed to write unique ID to Function Generator"},
        {"Jam program damaged", 2, QByteArray("\x01\x5f" "M1.95", 7), {}, {}, {}, "Failed to program CPLD."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // DFG.hex is written again for each case, as the damaged file would otherwise stay for the
        // next one.
        if (c.hex.isEmpty())
            WriteImage("DFG.hex", "-intel", 0x3000, Pattern(3000, 21));
        else
            WriteFile(FirmwareFile("DFG.hex"), c.hex);
        mMessages.clear();
        RestartingDevice device(c.product, c.version);
        device.With([&](QuadrelSimulator::Device &d) { d.hook = c.hook; });
        const Run run = Upgrade(device, nullptr, c.comebacks);
        EXPECT_EQ(run.state, OrvekFirmwareState::Failed);
        EXPECT_EQ(run.events.last(), "status 100 failed");
        EXPECT_TRUE(mMessages.contains(c.message)) << mMessages.join('|').toStdString();
        const std::vector<std::string> log = device.Log();
        if (QByteArray(c.name) == "unique id not written") {
            // This line is the restart request, so a count of 0 shows that the device was left
            // running.
            EXPECT_EQ(std::count(log.begin(), log.end(), "out 0xfb v0 i8448 0"), 0) << "not restarted";
        }
        OrvekFirmwareMgr::Instance()->OnDeviceRemoved(device.Current(), nullptr);
    }
}
