/*
 * Runs the firmware writers of QuadrelProgrammer against simulated devices and compares what
 * arrived with values worked out separately, in several tests by a short Python script. A test
 * attaches a device, puts bytes in mImage, calls a writer, then looks at the device's memory or
 * request log, at mLastError and at the reported progress. Driver, programmer and log belong to
 * the fixture, so a test that loops over cases has to point them at the new device before it
 * writes. The tests for the universal interface and the wireless sensor build their own
 * programmer, because those writers go through other drivers.
 */
#include "firmware/QuadrelProgrammer.h"

#include "firmware/CC26xxChip.h"
#include "firmware/ProgrammerRig.h"

#include "base/PythonRunner.h"
#include "devicecomm/ble/IBLEScanner.h"
#include "devicecomm/ble/ZBLEScanner.h"
#include "devicecomm/quadrel/QuadrelDriver.h"
#include "devicecomm/universal/UX930Driver.h"
#include "devicecomm/wireless/OrvekBLEDriver.h"
#include "support/QuadrelSimulator.h"
#include "support/UniversalSimulator.h"
#include "support/OneSensorScanner.h"
#include "support/WirelessSensorSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// GoogleTest builds a new fixture for each TEST_F, so nothing carries over from one test to the
// next. Cases looped inside one test do share the programmer, its mLastError and the log, which is
// why such loops clear or overwrite them first.
class QuadrelProgrammerTest : public testing::Test {
protected:
    // Hands over plain pointers: the device object keeps ownership of its USB side and must
    // outlive the writer calls made through it. A second call points the shared driver at the next
    // case's device.
    void Attach(QuadrelUsbDevice &usb) {
        mDriver.SetUsbDriver(usb.usb.get());
        mProgrammer.mDriver = &mDriver;
        mLog.Watch(mProgrammer);
    }
    // Device memory as the maker's device holds it.
    static QByteArray Read(QuadrelUsbDevice &usb, std::map<quint32, quint8> QuadrelSimulator::Device::*memory,
                           quint32 address, int length) {
        return usb.With([&](QuadrelSimulator::Device &d) {
            // The simulator's memory is a sparse map, so an address that was never stored reads as
            // 0xFF, like erased flash. Tests rely on this to show that a range was left alone.
            QByteArray bytes(length, char(0xFF));
            for (int i = 0; i < length; ++i) {
                auto it = (d.*memory).find(address + quint32(i));
                if (it != (d.*memory).end())
                    bytes[i] = char(it->second);
            }
            return bytes;
        });
    }
    static QByteArray Python(const QString &script, const QStringList &arguments) {
        QByteArray out;
        // A function that returns a value can't use ASSERT_TRUE, so a failing script is recorded
        // here and the caller carries on with whatever was printed. The script's output is
        // streamed into the failure message.
        EXPECT_TRUE(RunPython(script, &out, arguments)) << out.constData();
        return out.trimmed();
    }

    // Declared first and so destroyed last: the sleeper that only counts stays in place until the
    // driver and programmer are gone.
    NoWaiting mWaits;
    QuadrelDriver mDriver{false};
    QuadrelProgrammer mProgrammer;
    ProgressLog mLog;
};

// The length at offset 68 is the one before padding. The checksum at 64 is taken over the bytes
// with its own field zero, and before the zero padding, which would not change a byte sum. The
// slice assignments need an image that reaches past offset 72.
const char *const sArmHeader = R"PY(
import struct, sys
img = bytearray.fromhex(sys.argv[1])
img[64:72] = struct.pack('<II', 0, len(img))
img[64:68] = struct.pack('<I', ~sum(img) & 0xFFFFFFFF)
img += bytes(-len(img) % 256)
print(img.hex())
)PY";

// Here padding comes first, so the header always fits at offset 192 and the stored length is the
// padded one: a 1-byte image gives 256. The sum runs over 32-bit little-endian words with the
// checksum field still zero, so the order of these steps matters.
const char *const sBridgeHeader = R"PY(
import struct, sys
img = bytearray.fromhex(sys.argv[1])
img += bytes(-len(img) % 256)
img[192:200] = struct.pack('<II', 0, len(img))
words = struct.unpack('<%dI' % (len(img) // 4), img)
img[192:196] = struct.pack('<I', ~sum(words) & 0xFFFFFFFF)
print(img.hex())
)PY";

} // namespace

// The flash images of an ARM interface and of a USB bridge carry the header their boot loaders
// check: the length and the ones' complement of the byte sum, or of the 32-bit word sum.
TEST_F(QuadrelProgrammerTest, ArmAndBridgeHeadersAsPythonBuildsThem) {
    struct Case {
        bool bridge;
        int size;
    };
    // The sizes make both headers pad: 257 becomes 512 and 5000 becomes 5120 for the ARM, 1
    // becomes 256 and 1000 becomes 1024 for the bridge. 257 is also the smallest image the ARM
    // writer takes.
    for (const Case c : {Case{false, 257}, Case{false, 5000}, Case{true, 1}, Case{true, 1000}}) {
        SCOPED_TRACE(testing::Message() << (c.bridge ? "bridge " : "arm ") << c.size);
        QuadrelUsbDevice usb(c.bridge ? 1025 : 10);
        usb.With([](QuadrelSimulator::Device &d) { d.flashReadWindow = 0x100000; });
        mLog.mValues.clear();
        Attach(usb);
        const QByteArray image = Pattern(c.size, c.size);
        mProgrammer.mImage = image;
        ASSERT_TRUE(c.bridge ? mProgrammer.WriteFirmwareToUsbBridge() : mProgrammer.WriteFirmwareToARMDevice());
        const QByteArray expected =
            QByteArray::fromHex(Python(QString::fromLatin1(c.bridge ? sBridgeHeader : sArmHeader), {image.toHex()}));
        ASSERT_EQ(expected.size() % 256, 0);
        // Compared as hex so that a mismatch prints readably. The two targets start at different
        // flash addresses, 0x2000 for the bridge and 0x3000 for the ARM.
        EXPECT_EQ(Read(usb, &QuadrelSimulator::Device::flash, c.bridge ? 0x2000 : 0x3000, expected.size()).toHex(),
                  expected.toHex());
        EXPECT_EQ(mProgrammer.mLastError, 0);
        EXPECT_EQ(mLog.mValues.first(), 0);
        EXPECT_EQ(mLog.mValues.last(), 100);
        EXPECT_TRUE(std::is_sorted(mLog.mValues.begin(), mLog.mValues.end()));
    }
}

// Images at the limits of what a target takes.
TEST_F(QuadrelProgrammerTest, ImageSizeLimits) {
    QuadrelUsbDevice usb(2);
    Attach(usb);
    struct Case {
        const char *name;
        int size;
        bool (QuadrelProgrammer::*writer)();
        int error;
    };
    // Neighbouring sizes pin a limit from both sides: the ARM writer refuses 256 and takes 257,
    // the EZ-USB writer takes 8192 and refuses 8193. Error 3 is the refusal for an image that is
    // too small, too large or empty.
    const Case cases[] = {
        {"ARM 256", 256, &QuadrelProgrammer::WriteFirmwareToARMDevice, 3},
        {"ARM 257", 257, &QuadrelProgrammer::WriteFirmwareToARMDevice, 0},
        {"EZ-USB 8192", 8192, &QuadrelProgrammer::WriteFirmwareToAnchorRAM, 0},
        {"EZ-USB 8193", 8193, &QuadrelProgrammer::WriteFirmwareToAnchorRAM, 3},
        {"EZ-USB empty", 0, &QuadrelProgrammer::WriteFirmwareToAnchorRAM, 3},
        {"PSoC 256", 256, &QuadrelProgrammer::WriteFirmwareToPSoCDevice, 3},
        {"bridge empty", 0, &QuadrelProgrammer::WriteFirmwareToUsbBridge, 3},
        {"Surgetrak 0x30000", 0x30000, &QuadrelProgrammer::WriteSurgetrakFirmwareToFlash, 3},
        {"power manager 32768", 32768, &QuadrelProgrammer::WriteTrekkonVYXMSP430Firmware, 3},
        {"Trekkon empty", 0, &QuadrelProgrammer::WriteTrekkonFirmwareToFlash, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        usb.simulator.ClearLog(usb.key);
        // Neither expected value is -1, so a writer that returned without setting mLastError would
        // be caught, also where success should leave 0.
        mProgrammer.mLastError = -1;
        mProgrammer.mImage = Pattern(c.size, 1);
        EXPECT_EQ((mProgrammer.*c.writer)(), c.error == 0);
        EXPECT_EQ(mProgrammer.mLastError, c.error);
        if (c.error == 3) {
            EXPECT_TRUE(usb.simulator.Log(usb.key).empty()); // refused before anything is sent
        }
    }
    // The 8,192 bytes went in 9 pieces with the CPU held in reset.
    mProgrammer.mImage = Pattern(8192, 2);
    usb.simulator.ClearLog(usb.key);
    ASSERT_TRUE(mProgrammer.WriteFirmwareToAnchorRAM());
    std::vector<std::string> pieces;
    for (const std::string &line : usb.simulator.Log(usb.key))
        if (line.rfind("out 0xa0", 0) == 0)
            pieces.push_back(line);
    // Nine data pieces plus one single-byte write to 32658 before them and one after. The log line
    // shows only the length of such a write, so the first and last entries look the same.
    ASSERT_EQ(pieces.size(), 11u);
    EXPECT_EQ(pieces.front(), "out 0xa0 v32658 i0 1");
    EXPECT_EQ(pieces.back(), "out 0xa0 v32658 i0 1");
    // Eight pieces of 1008 bytes cover 8064, which leaves 128 for the ninth. The value field
    // carries the target address, i * 1008.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(pieces[size_t(i + 1)], "out 0xa0 v" + std::to_string(i * 1008) + " i0 " + (i < 8 ? "1008" : "128"));
    EXPECT_EQ(Read(usb, &QuadrelSimulator::Device::ezusb, 0, 8192), mProgrammer.mImage);

    // No driver is error 2 for every writer that needs one.
    QuadrelProgrammer bare;
    // 1000 bytes is a size the ARM writer accepts, so its error 2 comes from the absent driver and
    // not from the size check.
    bare.mImage = Pattern(1000, 3);
    EXPECT_FALSE(bare.WriteFirmwareToARMDevice());
    EXPECT_EQ(bare.mLastError, 2);
    EXPECT_FALSE(bare.WriteFirmwareToUX930ConfigEeprom());
    EXPECT_EQ(bare.mLastError, 2);
    EXPECT_FALSE(bare.WriteFirmwareToBleModule());
    EXPECT_EQ(bare.mLastError, 2);
}

// The VYX logger copies a staged image itself; its copy status decides the writer's result.
TEST_F(QuadrelProgrammerTest, StagedCopyStatus) {
    enum Writer { PowerManager, Fpga, Main, MainVerified };
    struct Case {
        const char *name;
        Writer writer;
        std::vector<int> statuses;
        int readFailures;
        bool copyDropped; // the device takes the request but copies nothing
        int error;
    };
    // The largest positive int is what the device reports while the copy has not begun. A smaller
    // positive status means it is running, 0 means done and a negative one means failure.
    const int stuck = 0x7FFFFFFF;
    const std::vector<int> fifteenStuck(15, stuck);
    // The first entry, 1000, tells the writer that the copy has begun; the 40 or 200 entries of
    // 500 after it never reach 0, so the wait has to give up with error 8.
    std::vector<int> neverDone40(41, 500), neverDone200(201, 500);
    neverDone40.front() = neverDone200.front() = 1000;
    // The same negative status gives a different error depending on when it comes: 7 before the
    // copy has begun, as in {stuck, -3}, and 10 once it is running, as in {1000, 500, -1}. A
    // status that can't be read before the start counts as 7 too. In the last case status 0
    // reports success at once, and only reading the flash back shows that nothing was copied.
    const Case cases[] = {
        {"power manager", PowerManager, {stuck, stuck, stuck, stuck, stuck, stuck, stuck, 3000, 1000, 0}, 0, false, 0},
        {"FPGA", Fpga, {stuck, 2000, 0}, 0, false, 0},
        {"main", Main, {stuck, 4000, 100, 0}, 0, false, 0},
        {"main verified", MainVerified, {1000, 0}, 0, false, 0},
        {"negative before the start", Fpga, {stuck, -3}, 0, false, 7},
        {"unread before the start", Fpga, {}, 1, false, 7},
        {"negative while copying", PowerManager, {1000, 500, -1}, 0, false, 10},
        {"stuck for 15 polls", Fpga, fifteenStuck, 0, false, 8},
        {"power manager never done", PowerManager, neverDone40, 0, false, 8},
        {"FPGA never done", Fpga, neverDone40, 0, false, 8},
        {"main never done", Main, neverDone200, 0, false, 8},
        {"read-back differs", MainVerified, {0}, 0, true, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuadrelUsbDevice usb(6);
        mLog.mValues.clear();
        Attach(usb);
        usb.With([&](QuadrelSimulator::Device &d) {
            d.copyStatus.assign(c.statuses.begin(), c.statuses.end());
            d.copyStatusFailures = c.readFailures;
            if (c.copyDropped)
                d.hook = [](QuadrelSimulator::Device &, bool, int request, int, int index, QByteArray &, int) {
                    return request == 0xFB && index == 0x1100 ? 1 : -1;
                };
        });
        // The power manager's writer refuses 32768 bytes, so it gets a small image. The 70000 for
        // the others is more than 16 bits can hold, which exercises the full width of the length
        // field.
        const int size = c.writer == PowerManager ? 6000 : 70000;
        mProgrammer.mImage = Pattern(size, 7);
        const bool ok = c.writer == PowerManager ? mProgrammer.WriteTrekkonVYXMSP430Firmware()
                        : c.writer == Fpga       ? mProgrammer.WriteFPGAConfigDataToVYX()
                                                 : mProgrammer.WriteTrekkonVYXFirmwareToFlash(c.writer == MainVerified);
        EXPECT_EQ(ok, c.error == 0);
        EXPECT_EQ(mProgrammer.mLastError, c.error);
        // Progress never leaves 0 to 100, whatever the weights give while the copy waits.
        ASSERT_FALSE(mLog.mValues.isEmpty());
        EXPECT_GE(*std::min_element(mLog.mValues.begin(), mLog.mValues.end()), 0);
        EXPECT_LE(*std::max_element(mLog.mValues.begin(), mLog.mValues.end()), 100);
        if (ok) {
            EXPECT_EQ(mLog.mValues.last(), 100);
            // Staged at 0x20040000 and copied with the image's length and four more bytes.
            const QByteArray copy = usb.With([](QuadrelSimulator::Device &d) { return d.copies.value(0); });
            const quint32 target = c.writer == PowerManager ? 0x8000 : c.writer == Fpga ? 0 : 0x10000000;
            const int command = c.writer == PowerManager ? 0x1B : c.writer == Fpga ? 0x17 : 0x11;
            // One command byte and three little-endian 32-bit words: target, source and length.
            ASSERT_EQ(copy.size(), 13);
            EXPECT_EQ(quint8(copy[0]), command);
            EXPECT_EQ(qFromLittleEndian<quint32>(copy.constData() + 1), target);
            EXPECT_EQ(qFromLittleEndian<quint32>(copy.constData() + 5), 0x20040000u);
            EXPECT_EQ(qFromLittleEndian<quint32>(copy.constData() + 9), quint32(size + 4));
            EXPECT_EQ(Read(usb, &QuadrelSimulator::Device::ezusb, 0x20040000, size), mProgrammer.mImage);
        }
    }
    EXPECT_GT(mWaits.count, 0); // every poll waited through the seam
}

// The Trekkon's flash: a bank the image does not hold is neither checked nor written.
TEST_F(QuadrelProgrammerTest, TrekkonSkipsMissingBanks) {
    QuadrelUsbDevice usb(0x2131);
    Attach(usb);
    mProgrammer.mImage = Pattern(0x10000, 9);
    // 0x0D is binary 1101, so bit 1 is clear. The 0x10000-byte image splits into four banks of
    // 0x4000, and bank 1 is the range from 0x4000 up to 0x8000.
    mProgrammer.mBankMask = 0x0D; // banks 0, 2 and 3
    ASSERT_TRUE(mProgrammer.WriteTrekkonFirmwareToFlash());
    int bankOne = 0, written = 0;
    for (const std::string &line : usb.simulator.Log(usb.key)) {
        unsigned value = 0, index = 0;
        char direction[4] = {};
        // Requests of other kinds don't match the whole pattern and are passed over. The width of
        // 3 leaves room in direction for the terminating zero.
        if (sscanf(line.c_str(), "%3s 0xfb v%u i%u", direction, &value, &index) != 3)
            continue;
        if ((index >> 8) == 0x05)
            ++written;
        // The high byte of the index tells the operation and the value is the flash address, so
        // both the check and the write of bank 1 would be counted here.
        if (((index >> 8) == 0x04 || (index >> 8) == 0x05) && value >= 0x4000 && value < 0x8000)
            ++bankOne;
    }
    EXPECT_EQ(bankOne, 0);
    EXPECT_EQ(written, 12); // three banks of four 4 KiB pieces
    EXPECT_EQ(Read(usb, &QuadrelSimulator::Device::flash, 0x8000, 0x8000), mProgrammer.mImage.mid(0x8000));
    EXPECT_EQ(Read(usb, &QuadrelSimulator::Device::flash, 0x4000, 0x4000), QByteArray(0x4000, char(0xFF)));
    EXPECT_EQ(mLog.mValues.last(), 100);
}

// The universal interface: retried pieces, a refused configuration copy, a busy interface.
TEST_F(QuadrelProgrammerTest, UniversalInterfaceConfigurationMemory) {
    struct Case {
        const char *name;
        int writeFailures;
        bool copyFails;
        quint32 alloc;
        int versionFailures;
        bool ok;
        int error;
    };
    // A piece may be sent five times in all: four failures still succeed, the fifth ends in error
    // 4. An allocation that returns address 0 is treated as no memory, error 15.
    const Case cases[] = {
        {"plain", 0, false, 0x100000, 0, true, 0},
        {"four failed attempts", 4, false, 0x100000, 0, true, 0},
        {"five failed attempts", 5, false, 0x100000, 0, false, 4},
        {"copy refused", 0, true, 0x100000, 0, false, 7},
        {"no memory", 0, false, 0, 0, false, 15},
        {"busy three times", 0, false, 0x100000, 3, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UniversalUsbDevice usb(12);
        usb.With([&](UniversalSimulator::Device &d) {
            d.writeFailures = c.writeFailures;
            d.copyFails = c.copyFails;
            d.allocAddress = c.alloc;
            d.versionFailures = c.versionFailures;
        });
        UX930Driver universal;
        universal.SetUsbDriver(usb.usb.get());
        QuadrelProgrammer programmer;
        programmer.mUX930Driver = &universal;
        // 10001 is not a multiple of 4, so the writer must add three zero bytes to reach 10004.
        programmer.mImage = Pattern(10001, 4);
        EXPECT_EQ(programmer.WriteFirmwareToUX930ConfigEeprom(), c.ok);
        EXPECT_EQ(programmer.mLastError, c.error);
        // Takes a copy of the whole device state, so the checks below work on a snapshot.
        const auto device = usb.With([](UniversalSimulator::Device &d) { return d; });
        if (c.ok) {
            // The interface accepted the checksum it was given over the padded image.
            EXPECT_EQ(device.config, Pattern(10001, 4) + QByteArray(3, '\0'));
            EXPECT_EQ(device.reconfigured, 1);
        } else {
            // After any failure the interface must not be told to load its configuration, since
            // the memory may hold an incomplete one.
            EXPECT_EQ(device.reconfigured, 0);
        }
    }
}

// The Surgetrak writes its upper part through RAM and copies it; a small image only copies.
TEST_F(QuadrelProgrammerTest, SurgetrakCopiesThroughRam) {
    QuadrelUsbDevice usb(5);
    Attach(usb);
    // 0x18000 is exactly where the upper part begins, so nothing goes through RAM and progress has
    // only its two ends.
    mProgrammer.mImage = Pattern(0x18000, 5);
    ASSERT_TRUE(mProgrammer.WriteSurgetrakFirmwareToFlash());
    EXPECT_EQ(mLog.mValues, QList<int>({0, 100}));
    mProgrammer.mImage = Pattern(0x1A800, 5);
    mLog.mValues.clear();
    ASSERT_TRUE(mProgrammer.WriteSurgetrakFirmwareToFlash());
    // The upper part is 0x2800, or 10240 bytes. After 4096 and 8192 bytes that is 40 and 80
    // percent, and 38 and 76 are 95 percent of those.
    EXPECT_EQ(mLog.mValues, QList<int>({0, 0, 38, 76, 100}));
    EXPECT_EQ(Read(usb, &QuadrelSimulator::Device::ram, 0x18000, 0x2800), mProgrammer.mImage.mid(0x18000));
    const QList<QByteArray> copies = usb.With([](QuadrelSimulator::Device &d) { return d.copies; });
    ASSERT_EQ(copies.size(), 2);
    // Little-endian fields: target 0x100000, source 0x18000 and length 0x18000, so the length sent
    // is not the 0x2800 bytes the image holds there.
    EXPECT_EQ(copies.last().toHex(), "11" "00001000" "00800100" "00800100");
    // A copy the device refuses is no success.
    usb.With([](QuadrelSimulator::Device &d) {
        d.hook = [](QuadrelSimulator::Device &, bool, int request, int, int index, QByteArray &, int) {
            return request == 0xFB && index == 0x1100 ? 0 : -1;
        };
    });
    EXPECT_FALSE(mProgrammer.WriteSurgetrakFirmwareToFlash());
    EXPECT_EQ(mProgrammer.mLastError, 7);
}

// A wireless sensor's module over the wireless-sensor protocol: the image behind the header its
// boot code checks, as Python's struct builds it.
TEST_F(QuadrelProgrammerTest, BleModuleHeaderAsPythonBuildsIt) {
    // The scale, the scanner factory and the scanner instance are global, so they are put back at
    // the end for the tests that follow. The inner block destroys the driver before the scanner is
    // freed.
    OrvekBLEDriver::SetTimeoutScale(0.2);
    WirelessSensorSimulator sensor;
    PrismTest::InstallOneSensorScanner(&sensor);
    {
        OrvekBLEDriver ble;
        ASSERT_TRUE(ble.Connect(sensor.mName));
        // Five bytes are padded to 8, which with the 16-byte header makes 24 in flash. The length
        // and word sum cover the padded image but not the header.
        for (int size : {5, 3000}) {
            SCOPED_TRACE(size);
            QuadrelProgrammer programmer;
            mLog.mValues.clear();
            mLog.Watch(programmer);
            programmer.mBleDriver = &ble;
            const QByteArray image = Pattern(size, 11);
            programmer.mImage = image;
            ASSERT_TRUE(programmer.WriteFirmwareToBleModule());
            sensor.Drain();
            const QByteArray expected = QByteArray::fromHex(Python(QStringLiteral(R"PY(
import struct, sys
img = bytes.fromhex(sys.argv[1])
img += bytes(-len(img) % 4)
words = struct.unpack('<%dI' % (len(img) // 4), img)
print((struct.pack('<IIII', 0xA965E24D, 0, len(img), ~sum(words) & 0xFFFFFFFF) + img).hex())
)PY"),
                                                                   {image.toHex()}));
            EXPECT_EQ(sensor.Flash(1, 0, expected.size()).toHex(), expected.toHex());
            EXPECT_EQ(mLog.mValues.first(), 0);
            EXPECT_EQ(mLog.mValues.last(), 100);
        }
        // One installation for each of the two sizes.
        EXPECT_EQ(sensor.mInstalled, 2);
        QuadrelProgrammer empty;
        empty.mBleDriver = &ble;
        EXPECT_FALSE(empty.WriteFirmwareToBleModule());
        EXPECT_EQ(empty.mLastError, 3);
    }
    IBLEScanner::FreeInstance();
    IBLEScanner::SetFactory(nullptr);
    OrvekBLEDriver::SetTimeoutScale(1.0);
}

// The CC26xx chip behind a USB link, rewritten through its ROM boot loader; Python reads every
// packet the chip was sent, checks its size and checksum and rebuilds the image from them.
TEST_F(QuadrelProgrammerTest, CC26xxThroughTheBootLoader) {
    struct Case {
        const char *name;
        int size;
        bool alternate;
        int autoBaudFailures;
        bool ok;
    };
    // The writer tries to synchronise twice, so one failure is survived and two are not. The last
    // image is one byte more than the flash holds.
    const Case cases[] = {
        {"plain", 1000, false, 0, true},
        {"alternate boot, one piece", 128, true, 0, true},
        {"sync on the second try", 300, false, 1, true},
        {"no sync", 300, false, 2, false},
        {"larger than the flash", CC26xxChip::sFlashSize + 1, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuadrelUsbDevice usb(1025);
        CC26xxChip chip;
        chip.autoBaudFailures = c.autoBaudFailures;
        usb.With([&chip](QuadrelSimulator::Device &d) {
            d.hook = [&chip](QuadrelSimulator::Device &, bool in, int request, int value, int index, QByteArray &io,
                             int length) { return chip.Handle(in, request, value, index, io, length); };
        });
        mLog.mValues.clear();
        Attach(usb);
        const QByteArray image = Pattern(c.size, 13);
        mProgrammer.mImage = image;
        EXPECT_EQ(mProgrammer.WriteFirmwareToBleModuleViaBootloader(c.alternate), c.ok);
        // Checked for the failing cases as well: the boot mode is chosen even when the write then
        // comes to nothing.
        EXPECT_EQ(chip.bootMode, c.alternate ? 1 : 2);
        if (!c.ok)
            continue;
        EXPECT_EQ(chip.flash.left(c.size), image);
        // Each attempt to synchronise begins with a fresh reset, so one failed attempt makes two
        // resets.
        EXPECT_EQ(chip.resets, 1 + c.autoBaudFailures);
        EXPECT_EQ(mLog.mValues.last(), 100);
        QStringList packets;
        for (const QByteArray &packet : std::as_const(chip.packets))
            packets << QString::fromLatin1(packet.toHex());
        // A packet is its own length, a checksum over what follows, a command byte and then data.
        // After the sync pairs come four set-up packets, the third of which holds start address 0
        // and the image length, both big-endian. A data packet is at most 131 bytes, 3 of framing
        // and 128 of image.
        const QByteArray checked = Python(QStringLiteral(R"PY(
import struct, sys
packets = [bytes.fromhex(p) for p in sys.argv[1].split(',')]
image = bytes.fromhex(sys.argv[2])
syncs = 0
while packets[0] == b'\x55\x55':
    syncs += 1
    packets.pop(0)
for p in packets:
    assert p[0] == len(p), p.hex()
    assert p[1] == sum(p[2:]) & 0xFF, p.hex()
assert [p[2] for p in packets[:4]] == [0x20, 0x2C, 0x21, 0x23]
assert struct.unpack('>II', packets[2][3:11]) == (0, len(image))
data = b''.join(p[3:] for p in packets[4:] if p[2] == 0x24)
assert all(len(p) <= 131 for p in packets[4:])
assert data == image
print(syncs, len(packets) - 4)
)PY"),
                                         {packets.join(','), image.toHex()});
        // The piece count is rounded up: 1000 bytes give 1127 / 128 = 8, and 128 bytes give 1. As
        // this many full-size packets are needed for the image alone, nothing else can follow the
        // set-up packets.
        EXPECT_EQ(checked, QByteArray::number(1 + c.autoBaudFailures) + " " + QByteArray::number((c.size + 127) / 128));
    }
}
