/*
 * Tests the KT220 serial driver, from single commands up to a whole connection. The patch image
 * and firmware reader are static state of the driver class, so the fixture installs both before a
 * test and clears them after it. Except in the identification test, driver writes pass through a
 * fake port or a USB bridge into the simulator's Take, whose answer is queued for the driver's
 * next read. Results are then judged by the simulator's state and counters, the recorded traffic
 * and the captured log lines.
 */
#include "devicecomm/legacy/KT220Driver.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "devicecomm/legacy/KT220Simulator.h"
#include "devicecomm/legacy/LegacyFakes.h"
#include "devicecomm/serial/USBToSerialDriver.h"

#include <gtest/gtest.h>

namespace {

// Bytes run from 0x40 to 0x71 and repeat every 50, so byte 35 holds 0x63, neither of the speed
// codes 3 and 25. The simulator therefore reaches 125,000 baud only if the driver puts a 3 there
// itself.
QByteArray PatchImage() {
    QByteArray image(KT220Driver::PatchImageSize, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(0x40 + i % 50);
    return image;
}

// Because 7 is odd, the pattern (3, 10, 17, ...) repeats only after 256 bytes, so the 240-byte
// pieces of a download differ and a misplaced piece shows up in a comparison.
QByteArray Firmware(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return data;
}

// Each test installs its own patch and firmware reader and clears them again.
class KT220DriverTest : public testing::Test {
protected:
    void SetUp() override {
        KT220Driver::SetPatchImage(PatchImage());
        // Reads the fixture's fields when the driver calls it, so a test can change mFirmware or
        // mReadError after SetUp. The path is filled in before the failure return because the
        // driver's log line names it.
        KT220Driver::SetFirmwareReader([this](QByteArray &data, QString &path, int &error) {
            path = QStringLiteral("/firmware/KT220Ram.S28");
            error = mReadError;
            if (mReadError != 0)
                return false;
            data = mFirmware;
            return true;
        });
    }
    void TearDown() override {
        // The installed reader holds a pointer to this fixture; left in the static, it would
        // outlive the object it points to.
        KT220Driver::SetPatchImage(QByteArray());
        KT220Driver::SetFirmwareReader({});
    }
public:
    // Public because the lambdas in the failure table reach these fields through a KT220DriverTest
    // reference, which protected access from a derived test class does not allow. 500 bytes make
    // download pieces of 240, 240 and 20.
    QByteArray mFirmware = Firmware(500);
    int mReadError = 0;
};

TEST_F(KT220DriverTest, IdentificationParsesTheFixedWidthReply) {
    const struct {
        QByteArray reply;
        bool ok, ram, notVersion11;
    } cases[] = {
        {"KT220i  1.1 RAM", true, true, false},
        {"KT220i  1.2 ROM     ", true, false, true},
        {"KT220i  1.1 ", true, false, false}, // nothing runs beyond the loader's answer
        {"KT220i  1.", false, false, false},  // under 12 bytes
        {"KT410   1.1 RAM", false, false, false},
        {"", false, false, false},
    };
    for (const auto &c : cases) {
        PeerPort port([&](const QByteArray &written, int) { return written == "\x01" ? c.reply : QByteArray(); });
        KT220Driver driver;
        driver.SetSerialPort(&port);
        // Both start as the opposite of the expected value, so the checks pass only if Identify
        // writes them.
        bool ram = !c.ram, notVersion11 = !c.notVersion11;
        EXPECT_EQ(driver.Identify(&ram, &notVersion11), c.ok) << c.reply.constData();
        if (c.ok) {
            EXPECT_EQ(ram, c.ram) << c.reply.constData();
            EXPECT_EQ(notVersion11, c.notVersion11) << c.reply.constData();
            EXPECT_EQ(port.mWritten.size(), 1);
        } else {
            EXPECT_EQ(port.mWritten, (QList<QByteArray>{"\x01", "\x01"})) << c.reply.constData(); // two tries
        }
    }
    KT220Driver unset;
    EXPECT_FALSE(unset.Identify(nullptr, nullptr));
    EXPECT_FALSE(unset.StartSampling());
    EXPECT_FALSE(unset.Download(0x200, "x", 1));
}

TEST_F(KT220DriverTest, CommandsAndDownloadRecordsMatchAnIndependentEncoding) {
    KT220Simulator device(KT220Simulator::Rom);
    PeerPort port([&](const QByteArray &w, int baud) { return device.Take(w, baud); });
    port.mBaud = 19200;
    KT220Driver driver;
    driver.SetSerialPort(&port);
    const QByteArray patch = PatchImage().left(118);
    const QByteArray firmware = Firmware(500);
    ASSERT_TRUE(driver.Download(0x200, patch.constData(), patch.size()));
    ASSERT_TRUE(driver.Download(0x200, firmware.constData(), firmware.size()));
    ASSERT_TRUE(driver.SetInputSelect(0x12, 0x90));
    ASSERT_TRUE(driver.SetSamplePeriods(10000, 1, 0, false));
    ASSERT_TRUE(driver.SetSamplePeriods(100, 250, 99, true));
    ASSERT_TRUE(driver.SetTrigger(1, true, -2047));
    ASSERT_TRUE(driver.SetRMSResolution(2));
    ASSERT_TRUE(driver.StartSampling());
    ASSERT_TRUE(driver.StopSampling());
    ASSERT_TRUE(driver.DoOneShotSample());

    // The length byte also counts three address bytes and the checksum, so 118 data bytes give
    // 122, or 7A. The checksum is the complement of the sum of length, address and data; the
    // leading 0x02 stays outside it. Numbers are big-endian, so the trigger's -2047 goes out as F8
    // 01. The 500 bytes split at 0x200, 0x2F0 and 0x3E0, with length bytes F4, F4 and 18.
    const QString script = QStringLiteral(R"(
import struct, sys
patch = bytes.fromhex(sys.argv[1]); firmware = bytes.fromhex(sys.argv[2])
def records(address, data):
    out = b''
    for i in range(0, len(data), 240):
        piece = data[i:i + 240]
        head = struct.pack('>B', len(piece) + 4) + struct.pack('>I', address + i)[1:]
        out += b'\x02' + head + piece + bytes([~sum(head + piece) & 0xFF])
    return out
out = records(0x200, patch) + records(0x200, firmware)
out += struct.pack('>BBB', 0x11, 0x12, 0x90)
out += struct.pack('>BIIHB', 0x12, 10000, 1, 0, 0) + struct.pack('>BIIHB', 0x12, 100, 250, 99, 1)
out += struct.pack('>BBBh', 0x13, 1, 1, -2047) + struct.pack('>BB', 0x14, 2)
out += bytes([0x21, 0x22, 0x27])
sys.stdout.write(out.hex())
)");
    QByteArray expected;
    ASSERT_TRUE(RunPython(script, &expected, {QString::fromLatin1(patch.toHex()), QString::fromLatin1(firmware.toHex())}));
    EXPECT_EQ(port.AllWritten().toHex(), expected);
    // One record for the patch (02 7A 00 02 00 ...), three for 500 bytes.
    EXPECT_EQ(port.AllWritten().left(5), QByteArray("\x02\x7A\x00\x02\x00", 5));
    EXPECT_EQ(device.mRecords, (QList<QPair<int, int>>{{0x200, 118}, {0x200, 240}, {0x2F0, 240}, {0x3E0, 20}}));
    EXPECT_EQ(port.mPurges, 3); // before each download and before the start command

    // A wrong or missing acknowledgement ends the download at its first record.
    for (const bool corrupt : {true, false}) {
        KT220Simulator silent;
        // With acknowledgements on, the echoed checksum is inverted; with them off, nothing comes
        // back. The simulator lists a record before it answers, so a count of 1 shows that the
        // driver stopped there.
        silent.mCorruptAcks = corrupt;
        silent.mAcknowledges = corrupt;
        PeerPort quiet([&](const QByteArray &w, int baud) { return silent.Take(w, baud); });
        quiet.mBaud = 19200;
        driver.SetSerialPort(&quiet);
        EXPECT_FALSE(driver.Download(0x200, firmware.constData(), firmware.size()));
        EXPECT_EQ(silent.mRecords.size(), 1);
    }
    // The last quiet port went out of scope with the loop, so the driver needs a live one before
    // its next call.
    driver.SetSerialPort(&port);
    EXPECT_TRUE(driver.Download(0x200, nullptr, 0)); // nothing to send
}

TEST_F(KT220DriverTest, ConnectionLoadsPatchAndFirmwareIntoAnInterfaceWithOnlyItsRom) {
    KT220Simulator device(KT220Simulator::Rom);
    PeerPort port([&](const QByteArray &w, int baud) { return device.Take(w, baud); });
    KT220Driver driver;
    driver.SetSerialPort(&port);
    MessageCapture capture;
    ASSERT_TRUE(driver.Connect());
    EXPECT_EQ(device.mState, KT220Simulator::Ram);
    EXPECT_EQ(device.mExecutes, 2);
    EXPECT_EQ(device.mSpeed, 19200); // the patch's byte 35 kept a plain line at 19,200 baud
    // The firmware is loaded at 0x200 like the patch, so its first bytes must have replaced the
    // patch's.
    for (int i = 0; i < mFirmware.size(); ++i)
        ASSERT_EQ(device.mMemory.value(0x200 + i), mFirmware.at(i)) << i;
    EXPECT_EQ(port.mBauds, (QList<int>{19200, 19200}));
    EXPECT_EQ(capture.Texts(), (QStringList{"Connecting to KT220...", "KT220 successfully connected."}));
    // The image the application supplied is left as it was.
    EXPECT_EQ(KT220Driver::GetPatchImage(), PatchImage());

    // Running already: one identification and no download.
    const int identifies = device.mIdentifies;
    ASSERT_TRUE(driver.Connect());
    EXPECT_EQ(device.mIdentifies, identifies + 1);
    EXPECT_EQ(device.mExecutes, 2);
}

// Each row breaks one step of Connect and names the log line it must leave. The final state is
// compared with Ram, not Rom, because a failure after the patch has run can leave the simulator in
// Patch.
TEST_F(KT220DriverTest, EachFailedStepEndsTheConnectionWithItsLogLine) {
    struct Case {
        const char *name;
        std::function<void(KT220DriverTest &, KT220Simulator &)> prepare;
        QString line;
    };
    const Case cases[] = {
        {"no patch", [](KT220DriverTest &, KT220Simulator &) { KT220Driver::SetPatchImage(QByteArray(5, 'x')); },
         "Failed to download KT220 patch code"},
        {"patch not acknowledged", [](KT220DriverTest &, KT220Simulator &d) { d.mCorruptAcks = true; },
         "Failed to download KT220 patch code"},
        {"firmware missing", [](KT220DriverTest &t, KT220Simulator &) { t.mReadError = 1; },
         "Failed to read KT220 firmware at /firmware/KT220Ram.S28: err=1"},
        {"firmware not records", [](KT220DriverTest &t, KT220Simulator &) { t.mReadError = 2; },
         "Failed to read KT220 firmware at /firmware/KT220Ram.S28: err=2"},
        {"firmware empty", [](KT220DriverTest &t, KT220Simulator &) { t.mFirmware.clear(); },
         "Failed: KT220 firmware contains no data"},
        {"no reader", [](KT220DriverTest &, KT220Simulator &) { KT220Driver::SetFirmwareReader({}); },
         "Failed to read KT220 firmware at : err=1"},
    };
    for (const Case &c : cases) {
        // An earlier row may have replaced the static patch image or reader, so both are installed
        // afresh before prepare breaks its own step. SetUp does not touch mFirmware and
        // mReadError, which is why the loop resets those at its end.
        SetUp();
        KT220Simulator device(KT220Simulator::Rom);
        c.prepare(*this, device);
        PeerPort port([&](const QByteArray &w, int baud) { return device.Take(w, baud); });
        KT220Driver driver;
        driver.SetSerialPort(&port);
        MessageCapture capture;
        EXPECT_FALSE(driver.Connect()) << c.name;
        EXPECT_TRUE(capture.Texts().contains(c.line)) << c.name << ": " << capture.Texts().join('|').toStdString();
        EXPECT_NE(device.mState, KT220Simulator::Ram) << c.name;
        mFirmware = Firmware(500);
        mReadError = 0;
    }

    // Nobody answers: no log line beyond the first, and false.
    KT220Simulator mute;
    mute.mAnswers = false;
    PeerPort port([&](const QByteArray &w, int baud) { return mute.Take(w, baud); });
    KT220Driver driver;
    driver.SetSerialPort(&port);
    MessageCapture capture;
    EXPECT_FALSE(driver.Connect());
    EXPECT_EQ(capture.Texts(), QStringList{"Connecting to KT220..."});
    EXPECT_EQ(mute.mIdentifies, 2);
}

TEST_F(KT220DriverTest, OverTheBridgeTheInterfaceRunsAt125000Baud) {
    // Running at bridge speed: one identification at 125,000 baud, no download.
    for (const bool running : {true, false}) {
        KT220Simulator device(running ? KT220Simulator::Ram : KT220Simulator::Rom, running ? 125000 : 19200);
        RecordingUsb usb;
        int baud = 0;
        // RecordingUsb calls this hook with its mutex released, so the hook can use Requests and
        // Queue, which both lock it.
        usb.mOnWrite = [&](const QByteArray &bytes) {
            // The rate the bridge was last set to, from its requests.
            for (const RecordingUsb::Request &r : usb.Requests()) {
                // The request list is replayed from its start on each write and the last rate
                // wins. 0x11 carries the rate itself; 0x12 carries a divisor of 750,000, so 6
                // gives 125,000, a rate too large for the 16-bit value of a USB request.
                if (r.request == 0x11)
                    baud = r.value;
                else if (r.request == 0x12)
                    baud = 750000 / r.value;
            }
            const QByteArray reply = device.Take(bytes, baud);
            if (!reply.isEmpty())
                usb.Queue(reply);
        };
        USBToSerialDriver bridge(true);
        bridge.SetUsbDriver(&usb);
        KT220Driver driver;
        driver.SetSerialPort(&bridge);
        ASSERT_TRUE(driver.Connect()) << running;
        EXPECT_EQ(device.mState, KT220Simulator::Ram);
        // The simulator also counts requests sent at a speed it does not answer, so the five
        // include the unanswered tries at 125,000 baud.
        EXPECT_EQ(device.mIdentifies, running ? 1 : 5) << running;
        EXPECT_EQ(device.mExecutes, running ? 0 : 2);
        EXPECT_EQ(device.mSpeed, 125000); // the patch's byte 35 said 3
        bridge.KillThread();
    }
}

} // namespace
