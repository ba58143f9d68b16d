/*
 * Checks the packets CC26xxBootloader sends and how it judges the chip's replies, with no chip or
 * simulator behind it. RecordingUsb logs each request and gives one scripted reply to every read.
 * The first test compares the logged packets with ones built independently by a Python script, so
 * it needs a working Python. The second feeds GetStatus good and damaged replies and then tries
 * packets that must be refused before anything is sent.
 */
#include "firmware/CC26xxBootloader.h"

#include "base/PythonRunner.h"
#include "devicecomm/usb/UsbDriver.h"

#include <QList>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Records the OUT requests and answers each IN with a scripted reply.
class RecordingUsb : public UsbDriver {
public:
    struct Out {
        int request, value, index;
        QByteArray data;
    };
    // The call is logged before failIn is looked at, so failed reads count too. The reply is cut
    // to the caller's buffer length and is not used up: the next read gets it again.
    bool VendorRequestIn(int request, int value, int index, void *data, int length, int *received) override {
        ins << QString::asprintf("%02x %d %04x %d", request, value, index, length);
        if (received)
            *received = 0;
        if (failIn)
            return false;
        const int n = std::min<int>(reply.size(), length);
        memcpy(data, reply.constData(), size_t(n));
        if (received)
            *received = n;
        return true;
    }
    bool VendorRequestOut(int request, int value, int index, const void *data, int length) override {
        // The bytes are copied, so the log stays valid when the caller reuses its buffer, and a
        // send that is told to fail is logged as well.
        outs.append({request, value, index, QByteArray(static_cast<const char *>(data), length)});
        return !failOut;
    }

    QList<Out> outs;
    QStringList ins;
    QByteArray reply;
    bool failIn = false;
    bool failOut = false;
};

class CC26xxBootloaderTest : public testing::Test {
protected:
    void SetUp() override { mLoader.mDriver = &mUsb; }
    RecordingUsb mUsb;
    CC26xxBootloader mLoader;
};

} // namespace

// Every command's packet, the value that says whether an answer is collected, and the index, as
// Python's struct builds them.
TEST_F(CC26xxBootloaderTest, PacketsAsStructPacksThem) {
    // 252 bytes is the largest payload: with the command, size and checksum bytes the packet is
    // 255 long, the most its one-byte size field can hold.
    QByteArray data252(252, '\0');
    for (int i = 0; i < data252.size(); ++i)
        data252[i] = char(i * 7 + 3);
    // A valid reply: size 3, checksum 0x40, status 0x40.
    mUsb.reply = QByteArray::fromHex("034040");
    ASSERT_TRUE(mLoader.AutoBaudDetect());
    ASSERT_TRUE(mLoader.Ping());
    ASSERT_TRUE(mLoader.BankErase());
    ASSERT_TRUE(mLoader.Download(0x10000, 0x20000));
    ASSERT_TRUE(mLoader.Download(0x1234567, 0x7FFFFFFF));
    ASSERT_EQ(mLoader.GetStatus(), 0x40);
    ASSERT_TRUE(mLoader.SendData(data252.constData(), data252.size()));
    ASSERT_TRUE(mLoader.SendData("\x01\x02\x03", 3));

    QByteArray out;
    // The rows must stay in the order of the calls above, since the two lists are compared line by
    // line. A packet is its total size, the low byte of the sum over command and payload, then
    // those bytes, with numbers in big-endian order. For Download(0x10000, 0x20000) the size is 1
    // + 8 + 2 = 11 and the sum 0x21 + 0x01 + 0x02 = 0x24.
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import struct, sys
def packet(cmd, payload=b''):
    body = bytes([cmd]) + payload
    return struct.pack('BB', len(body) + 2, sum(body) & 0xFF) + body
data252 = bytes((i * 7 + 3) & 0xFF for i in range(252))
rows = [
    (0, b'\x55\x55'),
    (0, packet(0x20)),
    (0, packet(0x2C)),
    (0, packet(0x21, struct.pack('>II', 0x10000, 0x20000))),
    (0, packet(0x21, struct.pack('>II', 0x1234567, 0x7FFFFFFF))),
    (1, packet(0x23)),
    (0, packet(0x24, data252)),
    (0, packet(0x24, b'\x01\x02\x03')),
]
for value, p in rows:
    print('fb %d 3200 %s' % (value, p.hex()))
)PY"),
                          &out))
        << out.constData();
    QStringList sent;
    for (const RecordingUsb::Out &o : std::as_const(mUsb.outs))
        sent << QString::asprintf("%02x %d %04x ", o.request, o.value, o.index) + o.data.toHex();
    EXPECT_EQ(sent.join('\n'), QString::fromLatin1(out.trimmed()));
    // The packet the wireless sensors' programmer depends on, byte for byte.
    EXPECT_EQ(mUsb.outs.at(3).data.toHex(' '), "0b 24 21 00 01 00 00 00 02 00 00");
    EXPECT_EQ(quint8(mUsb.outs.at(6).data[0]), 255);
    // Only the status command reads an answer, at most a whole buffer.
    EXPECT_EQ(mUsb.ins, QStringList{"fb 0 3200 256"});
}

// Answers that cannot be trusted, and packets that cannot be built, fail and send nothing further.
TEST_F(CC26xxBootloaderTest, BadAnswersAndRefusedPackets) {
    struct Case {
        const char *name;
        QByteArray reply;
        bool failIn, failOut;
        int status;
    };
    // The status is the first byte after the checksum, and the checksum covers all bytes after
    // itself: 0x44 + 0x41 = 0x85 passes and gives 0x44. For ff 02 the sum is 0x101, of which only
    // 0x01 is compared. 0xFF is a valid status and must stay distinct from -1, the failure value.
    const Case cases[] = {
        {"well formed", QByteArray::fromHex("034040"), false, false, 0x40},
        {"payload beyond the status", QByteArray::fromHex("04854441"), false, false, 0x44},
        {"checksum of the full sum's low byte", QByteArray::fromHex("0401ff02"), false, false, 0xFF},
        {"wrong checksum", QByteArray::fromHex("034140"), false, false, -1},
        {"complete but wrong checksum", QByteArray::fromHex("04004441"), false, false, -1},
        {"two bytes", QByteArray::fromHex("0340"), false, false, -1},
        {"nothing", QByteArray(), false, false, -1},
        {"read fails", QByteArray::fromHex("034040"), true, false, -1},
        {"send fails", QByteArray::fromHex("034040"), false, true, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mUsb.outs.clear();
        mUsb.ins.clear();
        mUsb.reply = c.reply;
        mUsb.failIn = c.failIn;
        mUsb.failOut = c.failOut;
        EXPECT_EQ(mLoader.GetStatus(), c.status);
        // A failed send must not be followed by a read, and a bad reply is not read a second time.
        EXPECT_EQ(mUsb.ins.size(), c.failOut ? 0 : 1);
    }

    mUsb.outs.clear();
    // With the failure switches off, the refusals below can only come from the loader's own
    // checks.
    mUsb.failIn = mUsb.failOut = false;
    // One byte too many: 253 + 3 = 256 no longer fits the size byte.
    QByteArray big(253, 'x');
    EXPECT_FALSE(mLoader.SendData(big.constData(), big.size()));
    EXPECT_FALSE(mLoader.SendData(nullptr, 4));
    EXPECT_TRUE(mUsb.outs.isEmpty());

    // Without a driver nothing goes anywhere.
    CC26xxBootloader orphan;
    EXPECT_FALSE(orphan.Ping());
    EXPECT_EQ(orphan.GetStatus(), -1);
}
