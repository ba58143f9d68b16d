/*
 * Checks the KT410 drivers' six-byte command blocks and the two ways they travel: as USB vendor
 * requests, or written as they are to a serial line, with data and a status byte following where
 * the command has them. Expected blocks for the output signals come from Python's struct module,
 * while the transports run against fakes that record the traffic. The USB driver collects samples
 * in the background between start and stop, so those checks poll for its state.
 */
#include "devicecomm/legacy/KT410Driver.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "devicecomm/legacy/LegacyFakes.h"
#include "support/PollUntil.h"

#include <gtest/gtest.h>

namespace {

// The first two strings are padded with spaces to 8 and 16 bytes, the third takes 4, and 8 zero
// bytes remain at the end. kind goes in as a one-byte array so that '\0' still takes up its place.
QByteArray InquiryAnswer(char kind) {
    QByteArray answer(36, '\0');
    answer.replace(0, 8, "ORVEK   ");
    answer.replace(8, 16, " KT410 Interface");
    answer.replace(24, 4, QByteArray(1, kind) + "2.1");
    return answer;
}

TEST(KT410DriverTest, SignalOutputCommandsMatchStructPacking) {
    // kind, value; the expected blocks come from Python's struct with the same scaling rules.
    const QList<QPair<QString, double>> cases = {
        {"f", 1.5},   {"f", 1000.0}, {"f", 0.0004}, {"f", -3},  {"a", 2.5}, {"a", 5.0}, {"a", 9.0},
        {"a", -1.0},  {"a", 0.001},  {"d", 5.0},    {"d", -10}, {"d", 1.0}, {"d", -2.5}, {"d", 0}};
    QStringList arguments;
    // 17 significant digits bring each double back unchanged in Python, so both sides scale and
    // truncate the same number.
    for (const auto &c : cases)
        arguments << c.first << QString::number(c.second, 'g', 17);
    // Values are scaled, truncated and then held in range. For 'f', 1.5 gives 1500; for 'a', 9.0
    // would give 7371 and is held at 4095; for 'd' the sign flips, so 5.0 gives -32767 and -10
    // stops at 32767.
    const QString script = QStringLiteral(R"(
import struct, sys
a = sys.argv[1:]
for kind, v in zip(a[0::2], a[1::2]):
    v = float(v)
    if kind == 'f':
        out = struct.pack('>BIB', 0x0D, max(0, int(v * 1000)), 0)
    elif kind == 'a':
        out = struct.pack('>BH3x', 0x0E, min(4095, max(0, int(v / 5 * 4095))))
    else:
        out = struct.pack('>Bh3x', 0x11, min(32767, max(-32767, int(v * -32767 / 5))))
    print(out.hex())
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, arguments));
    const QList<QByteArray> expected = out.trimmed().split('\n');
    ASSERT_EQ(expected.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        unsigned char cdb[6] = {};
        const double v = cases[i].second;
        if (cases[i].first == "f")
            KT410Driver::FrequencyCommand(v, cdb);
        else if (cases[i].first == "a")
            KT410Driver::ACAmplitudeCommand(v, cdb);
        else
            KT410Driver::DCVoltageCommand(v, cdb);
        EXPECT_EQ(QByteArray(reinterpret_cast<char *>(cdb), 6).toHex(), expected[i]) << cases[i].first.toStdString() << v;
    }
    // Not zero-filled this time, so the six-byte check relies on FrequencyCommand writing each
    // byte itself.
    unsigned char cdb[6];
    KT410Driver::FrequencyCommand(1.5, cdb);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(cdb), 6), QByteArray("\x0D\x00\x00\x05\xDC\x00", 6));
    KT410Driver::ACAmplitudeCommand(-2.0, cdb); // none at all, never full scale
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(cdb), 3), QByteArray("\x0E\x00\x00", 3));
}

TEST(KT410DriverTest, OnUsbBlocksBecomeVendorRequestsAndInquiryIsChecked) {
    RecordingUsb usb;
    usb.mProduct = 257;
    char kind = 'U';
    usb.mAnswerIn = [&](int request, int, int) { return request == 0x12 ? InquiryAnswer(kind) : QByteArray(); };
    KT410USBDriver driver(&usb);
    EXPECT_TRUE(driver.SetOutputFrequency(1.5));
    EXPECT_TRUE(driver.SetOutputWaveform(KT410WaveTriangle));
    EXPECT_TRUE(driver.SetOutputOff());
    QString first, second, third;
    EXPECT_TRUE(driver.Inquiry(first, second, third));
    EXPECT_EQ(first, QStringLiteral("ORVEK"));
    EXPECT_EQ(second, QStringLiteral("KT410 Interface"));
    EXPECT_EQ(third, QStringLiteral("U2.1"));
    const QList<RecordingUsb::Request> requests = usb.Requests();
    // A frequency of 1.5 packs to 0D 00 00 05 DC 00, so bytes 3 and 4 (05 DC) become index 0xDC05.
    ASSERT_EQ(requests.size(), 4);
    // value = bytes 1 and 2, index = bytes 3 and 4, little-endian; byte 5 is not sent.
    EXPECT_EQ(requests[0], (RecordingUsb::Request{false, 0x0D, 0x0000, 0xDC05, {}}));
    EXPECT_EQ(requests[1], (RecordingUsb::Request{false, 0x0F, 2, 0, {}}));
    EXPECT_EQ(requests[2], (RecordingUsb::Request{false, 0x10, 0, 0, {}}));
    // Index 0x2400 puts 0x24 in byte 4, which is the 36-byte size of the answer.
    EXPECT_EQ(requests[3], (RecordingUsb::Request{true, 0x12, 0, 0x2400, {}}));
    // The third string has to begin with an accepted kind: 'U' passes here and 'D' on the serial
    // line, while these two are refused.
    for (const char bad : {'X', '\0'}) {
        kind = bad;
        EXPECT_FALSE(driver.Inquiry(first, second, third)) << int(bad);
    }
    usb.mAnswerIn = [](int, int, int) { return QByteArray("ORVEK", 5); };
    EXPECT_FALSE(driver.Inquiry(first, second, third)); // cut short

    KT410USBDriver none(nullptr);
    EXPECT_FALSE(none.SetOutputOff());
    EXPECT_TRUE(none.Connect());
}

TEST(KT410DriverTest, UsbSampleStreamRunsFromStartToStopOrOverflow) {
    RecordingUsb usb;
    KT410USBDriver driver(&usb);
    const unsigned char start[6] = {0x02, 0, 0, 0, 0, 0};
    const unsigned char stop[6] = {0x05, 0, 0, 0, 0, 0};
    const unsigned char read[6] = {0x08, 0x00, 0, 0, 0x20, 0};

    // A refused start leaves the driver idle with nothing queued.
    usb.mFailingRequest = 0x02;
    // Queued so that a driver which went on reading after the refusal would pick it up. received
    // starts at -1 below, so the 0 checked afterwards must have been written by GetSampleData.
    usb.Queue(QByteArray(10, 'z'));
    EXPECT_FALSE(driver.Send410Request(start, true, nullptr, 0, nullptr, 0));
    EXPECT_FALSE(driver.IsSampling());
    char buffer[64];
    long received = -1;
    EXPECT_FALSE(driver.GetSampleData(buffer, sizeof buffer, &received));
    EXPECT_EQ(received, 0);
    usb.mFailingRequest = -1;
    {
        // The ten 'z' bytes are still queued and would come out ahead of the next run's samples.
        std::scoped_lock lock(usb.mMutex);
        usb.mBlocks.clear();
    }

    ASSERT_TRUE(driver.Send410Request(start, true, nullptr, 0, nullptr, 0));
    EXPECT_TRUE(driver.IsSampling());
    usb.Queue(QByteArray("\x10\x01\x02", 3));
    // Drops the start request, so the empty check further down covers the reads alone.
    usb.ClearRequests();
    // Reading with command 0x08 0x00 takes queued stream bytes, never a control transfer.
    int transferred = 0;
    // Blocks reach the driver's buffer through its background reads, so the first calls may find
    // nothing.
    ASSERT_TRUE(PollUntil([&] {
        driver.Send410Request(read, false, buffer, 32, &transferred, 0);
        return transferred > 0;
    }));
    EXPECT_EQ(QByteArray(buffer, transferred), QByteArray("\x10\x01\x02", 3));
    EXPECT_TRUE(usb.Requests().isEmpty());

    ASSERT_TRUE(driver.Send410Request(stop, true, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(PollUntil([&] { return !driver.IsSampling(); }));
    EXPECT_FALSE(driver.GetSampleData(buffer, sizeof buffer, &received)); // nothing more will come

    // 129 blocks of 2,048 bytes overflow 262,123: sampling ends and 15 marker bytes close the data.
    for (int i = 0; i < 129; ++i)
        usb.Queue(QByteArray(2048, '\x11'));
    ASSERT_TRUE(driver.Send410Request(start, true, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(PollUntil([&] { return !driver.IsSampling(); }));
    EXPECT_TRUE(driver.HasOverflowed());
    QByteArray all;
    std::vector<char> big(1 << 16);
    while (driver.GetSampleData(big.data(), long(big.size()), &received))
        all.append(big.data(), int(received));
    // 127 blocks make 260,096 bytes. The 128th would reach 262,144, past the limit, so it is left
    // out whole and the markers bring the total to 260,111.
    EXPECT_EQ(all.size(), 127 * 2048 + 15);
    EXPECT_EQ(all.right(16), QByteArray(1, '\x11') + QByteArray(15, '\x62'));

    // A failed bulk read ends sampling, marks a read error and clears the stall.
    usb.mUnplugged = true;
    // Start still succeeds because mUnplugged affects bulk reads, not vendor requests.
    ASSERT_TRUE(driver.Send410Request(start, true, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(PollUntil([&] { return driver.HadReadError(); }));
    EXPECT_FALSE(driver.IsSampling());
    // Declared last and so released first, before the driver and the fake are destroyed.
    std::scoped_lock lock(usb.mMutex);
    EXPECT_TRUE(usb.mStallsCleared.contains(0x82));
}

TEST(KT410DriverTest, SerialLineCarriesBlocksDataAndStatus) {
    unsigned char status = 0;
    PeerPort port([&](const QByteArray &written, int) -> QByteArray {
        if (written == "\x01")
            return InquiryAnswer('D');
        if (written.size() == 32)
            return QByteArray(1, char(status)); // the setup block's status byte
        return {};
    });
    KT410SerialDriver driver(&port);
    ASSERT_TRUE(driver.Connect());
    EXPECT_EQ(port.mBauds, QList<int>{19200});
    EXPECT_EQ(port.mWritten, QList<QByteArray>{"\x01"}); // the serial firmware's INQUIRY

    const unsigned char setup[6] = {0x0A, 0x80, 0, 0, 0x20, 0};
    QByteArray block(32, '\x07');
    const int purges = port.mPurges;
    EXPECT_TRUE(driver.Send410Request(setup, true, block.data(), 32, nullptr, 200));
    // Old input could be read as the status byte, so it is cleared once per request. That has to
    // happen before the data block goes out, because this peer's answer is queued within the
    // write.
    EXPECT_EQ(port.mPurges, purges + 1);
    EXPECT_EQ(port.mWritten.mid(1), (QList<QByteArray>{QByteArray(reinterpret_cast<const char *>(setup), 6), block}));

    MessageCapture capture;
    status = 3;
    EXPECT_FALSE(driver.Send410Request(setup, true, block.data(), 32, nullptr, 200));
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("Failed to read 410 cmd status: CDB=0x0a, status=3\n")));

    const unsigned char start[6] = {0x02, 0, 0, 0, 0, 0};
    const unsigned char stop[6] = {0x05, 0, 0, 0, 0, 0};
    ASSERT_TRUE(driver.Send410Request(start, true, nullptr, 0, nullptr, 0));
    // Fed once start has returned, since a purge discards whatever is queued at that moment.
    port.Feed(QByteArray("\x10\x00\x01", 3));
    char buffer[8];
    long received = 0;
    EXPECT_TRUE(driver.GetSampleData(buffer, 8, &received));
    EXPECT_EQ(received, 3);
    ASSERT_TRUE(driver.Send410Request(stop, true, nullptr, 0, nullptr, 0));
    EXPECT_FALSE(driver.GetSampleData(buffer, 8, &received));

    // A short answer and a refused write fail with their lines.
    port.mPeer = {};
    // With no peer the port's read still returns true but delivers 0 bytes, so the driver has to
    // judge by the count.
    EXPECT_FALSE(driver.Connect());
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("Failed to read 410 data: CDB=0x12\n")));
    port.mWriteFails = true;
    EXPECT_FALSE(driver.SetOutputOff());
    EXPECT_TRUE(capture.Texts().contains(QStringLiteral("Failed to write CDB 0x10\n")));
    // Unlike the USB driver, which connects without a device behind it, the serial one needs its
    // port.
    KT410SerialDriver none(nullptr);
    EXPECT_FALSE(none.Connect());
}

} // namespace
