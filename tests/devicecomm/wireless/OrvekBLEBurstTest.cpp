/*
 * Checks burst transfers between the driver and a simulated sensor, down to the bytes of the
 * packets. Host data is cut into numbered blocks that land in the sensor's RAM buffer, a status
 * reply tells which were lost, and XferBurstRam moves the buffer to or from flash. The fixture
 * sets the link reply before it connects, because the packet sizes come from that reply and decide
 * the block size. mFirst marks where the packets of interest begin, so a test moves it forward
 * before looking at a further transfer.
 */
#include "WirelessDriverFixture.h"

#include "base/PythonRunner.h"

#include <gtest/gtest.h>

namespace {

class WirelessBurst : public WirelessDriver {
protected:
    // Connects with these receive and send packet sizes (an extended link), or with the defaults
    // of a link that reports none.
    void ConnectWith(int recv = 0, int send = 0) {
        // Bytes 4 and 5 of the link reply carry the receive and send sizes, and are overwritten
        // below. The choice hangs on recv alone, so a send size given with recv 0 has no effect.
        if (recv)
            mSensor->mLinkInfo = QByteArray::fromHex("0112345600003000ff01");
        else
            mSensor->mLinkInfo.clear();
        if (recv) {
            mSensor->mLinkInfo[4] = char(recv);
            mSensor->mLinkInfo[5] = char(send);
        }
        ConnectDriver();
        // Connecting writes packets of its own; counting from here keeps them out of Sent().
        mFirst = mSensor->Written_().size();
    }
    // The command codes sent since connecting, as hex bytes "code first-payload-byte".
    QStringList Sent() {
        QStringList sent;
        const auto written = mSensor->Written_();
        for (size_t i = mFirst; i < written.size(); ++i)
            sent << QString::fromLatin1(written[i].bytes.left(2).toHex());
        return sent;
    }
    // Fills a buffer so that misplaced blocks show. Multiplying by 37 alone repeats after 256
    // bytes; adding i >> 3 shifts the next 256 by 32. With seed 1, byte 0 is 11, byte 16 is 93 and
    // byte 256 is 43.
    static QByteArray Pattern(int size, int seed) {
        QByteArray bytes;
        for (int i = 0; i < size; ++i)
            bytes.append(char((i * 37 + seed * 11 + (i >> 3)) & 0xFF));
        return bytes;
    }
    size_t mFirst = 0;
};

TEST_F(WirelessBurst, WriteInBlocksResendingWhatWasLost) {
    ConnectWith();
    const QByteArray data = Pattern(256, 1);
    // Both are missing from the first status, so the expected list has the opening packet, sixteen
    // blocks, a status request, blocks 3 and 15 again, and a second request: 21 packets.
    mSensor->mLoseBlocks = {3, 15};
    ASSERT_TRUE(mDriver->DoBurstWriteTransfer(data.constData(), data.size()));
    EXPECT_EQ(mSensor->Ram(256), data);
    QStringList expected = {"0900"};
    for (int k = 0; k < 16; ++k)
        expected << QString::asprintf("0a%02x", k);
    expected << "0b00" << "0a03" << "0a0f" << "0b00";
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(mSensor->Written_()[mFirst].bytes.toHex(), "0900000110"); // to the device, 256 bytes, blocks of 16

    // A status that comes unasked after the last block saves the request.
    mSensor->mLoseBlocks.clear();
    mSensor->mStatusUnasked = true;
    mFirst = mSensor->Written_().size();
    // 40 bytes make blocks of 16, 16 and 8, so four packets go out before any status request.
    const QByteArray tail = Pattern(40, 2);
    ASSERT_TRUE(mDriver->DoBurstWriteTransfer(tail.constData(), tail.size()));
    EXPECT_EQ(Sent().mid(0, 4), QStringList({"0900", "0a00", "0a01", "0a02"}));
    EXPECT_LE(Sent().size(), 5); // at most one request, when the status was still on its way
    EXPECT_EQ(mSensor->Ram(40), tail);
}

// The checksum Python computes as ~sum(data) & 0xFFFF is the one the host expects; a status with
// nothing missing but another checksum fails without a resend.
TEST_F(WirelessBurst, ChecksumAgainstPython) {
    ConnectWith();
    const QByteArray data = Pattern(200, 3);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys\nprint(~sum(bytes.fromhex(sys.argv[1])) & 0xFFFF)"), &out,
                          {QString::fromLatin1(data.toHex())}));
    const int checksum = out.trimmed().toInt();
    // The sum is inverted and cut to 16 bits: bytes adding up to 0x6400 give 0x9BFF.
    mSensor->mChecksumOverride = checksum;
    EXPECT_TRUE(mDriver->DoBurstWriteTransfer(data.constData(), data.size()));
    // Flipping one bit within the 16 keeps the value in range but surely different from the right
    // one.
    mSensor->mChecksumOverride = checksum ^ 0x0100;
    mFirst = mSensor->Written_().size();
    EXPECT_FALSE(mDriver->DoBurstWriteTransfer(data.constData(), data.size()));
    EXPECT_EQ(Sent().count("0b00"), 1);
    // The opening packet, 13 blocks (twelve of 16 bytes and one of 8) and one status request. A
    // resend would make the count larger.
    EXPECT_EQ(Sent().size(), 1 + 13 + 1);
}

TEST_F(WirelessBurst, RefusedBeforeAnythingIsSent) {
    ConnectWith();
    // As long as the largest size tried, so a check that failed to refuse would still read within
    // the array.
    const QByteArray data(1025, 'x');
    char buffer[1025];
    // 1024 bytes at a send size of 20 would need 64 blocks: the mask names 32.
    EXPECT_FALSE(mDriver->DoBurstWriteTransfer(data.constData(), 1024));
    EXPECT_FALSE(mDriver->DoBurstReadTransfer(buffer, 1024));
    EXPECT_FALSE(mDriver->DoBurstWriteTransfer(data.constData(), 1025));
    EXPECT_FALSE(mDriver->DoBurstWriteTransfer(data.constData(), 0));
    EXPECT_FALSE(mDriver->DoBurstWriteTransfer(nullptr, 10));
    EXPECT_FALSE(mDriver->DoBurstReadTransfer(nullptr, 10));
    EXPECT_FALSE(mDriver->WriteBurstData(0, data.constData(), 145));
    // An empty list shows that the refusals come before the opening packet, so the sensor is not
    // left waiting for blocks.
    EXPECT_EQ(Sent(), QStringList());
}

TEST_F(WirelessBurst, ReadInBlocks) {
    ConnectWith();
    const QByteArray data = Pattern(100, 4);
    mSensor->SetRam(data);
    // Stray blocks first: one beyond the last and a last block too long; both are dropped.
    mSensor->mStrayBlocks = {QByteArray::fromHex("0a07") + QByteArray(4, 'S'), QByteArray::fromHex("0a06") + QByteArray(16, 'L')};
    mSensor->mLoseBlocks = {2, 6};
    // The 20 bytes past the transfer are a guard. The overlong last block, if copied whole to
    // offset 96, would end at 112 and overwrite 12 of them; block 7 would start at 112.
    QByteArray buffer(120, 'g');
    ASSERT_TRUE(mDriver->DoBurstReadTransfer(buffer.data(), 100));
    EXPECT_EQ(buffer.left(100), data);
    EXPECT_EQ(buffer.mid(100), QByteArray(20, 'g'));
    EXPECT_EQ(mSensor->Written_()[mFirst].bytes.toHex(), "0901640010"); // seven blocks of 16, the last of 4
    // One 0b packet is enough to get both lost blocks, and the blocks that did arrive are not
    // asked for by a new opening packet.
    EXPECT_EQ(Sent(), QStringList({"0901", "0b00"}));

    // A block arriving after the read has ended finds no buffer.
    mSensor->Notify(0, 3, QByteArray::fromHex("0a00") + QByteArray(16, 'z'));
    mSensor->Drain();
    EXPECT_EQ(buffer.left(100), data);
}

TEST_F(WirelessBurst, BlockSizesAndRecommendedSizes) {
    // The last byte of the opening packet is the block size: the packet size less 2, except that
    // 20 gives 16. The sizes in the table are the largest of 256, 512 and 1024 that sixteen blocks
    // can hold: 64 * 16 is 1024, but 63 * 16 is 1008 and drops to 512, and 31 * 16 is 496 and
    // drops to 256.
    struct Case {
        int recv, send;
        int readSize, writeSize;
        const char *readBegin, *writeBegin;
    };
    const Case cases[] = {
        {66, 66, 1024, 1024, "0901000440", "0900000440"},
        {65, 65, 512, 512, "090100023f", "090000023f"},
        {34, 33, 512, 256, "0901000220", "090000011f"},
        {20, 20, 256, 256, "0901000110", "0900000110"},
    };
    for (const Case &c : cases) {
        // The static device pointer must follow the new simulator before ConnectWith looks for a
        // device, and the scanner instance is freed so that the search does not use the one from
        // the previous round.
        mSensor = std::make_unique<WirelessSensorSimulator>();
        OneDeviceScanner::sDevice = mSensor.get();
        IBLEScanner::FreeInstance();
        ConnectWith(c.recv, c.send);
        EXPECT_EQ(mDriver->GetRecommendedBurstSize(true), c.readSize) << c.recv;
        EXPECT_EQ(mDriver->GetRecommendedBurstSize(false), c.writeSize) << c.send;
        const QByteArray data = Pattern(c.writeSize, c.send);
        ASSERT_TRUE(mDriver->DoBurstWriteTransfer(data.constData(), data.size())) << c.send;
        EXPECT_EQ(mSensor->Written_()[mFirst].bytes.toHex(), c.writeBegin);
        EXPECT_EQ(mSensor->Ram(data.size()), data);
        mFirst = mSensor->Written_().size();
        QByteArray buffer(c.readSize, '\0');
        ASSERT_TRUE(mDriver->DoBurstReadTransfer(buffer.data(), buffer.size())) << c.recv;
        EXPECT_EQ(mSensor->Written_()[mFirst].bytes.toHex(), c.readBegin);
        // Compared with the RAM and not with data, since the read can be longer than the write:
        // with sizes 34 and 33 it is 512 bytes against 256.
        EXPECT_EQ(buffer, mSensor->Ram(c.readSize));
        // The driver goes before the next round replaces the simulator, because it is registered
        // there as the event handler.
        mDriver.reset();
    }
    // A link without extended packets.
    mSensor = std::make_unique<WirelessSensorSimulator>();
    OneDeviceScanner::sDevice = mSensor.get();
    IBLEScanner::FreeInstance();
    ConnectWith();
    EXPECT_EQ(mDriver->GetRecommendedBurstSize(true), 256);
}

// Flash reached through the RAM buffer, and a device programmed in the firmware code's order.
TEST_F(WirelessBurst, FlashAndProgramming) {
    ConnectWith();
    const QByteArray calibration = Pattern(256, 5);
    ASSERT_TRUE(mDriver->DoBurstWriteTransfer(calibration.constData(), calibration.size()));
    // false copies the RAM buffer to flash, true copies flash into the buffer. The buffer must
    // therefore be filled before the first and read after the second.
    ASSERT_TRUE(mDriver->XferBurstRam(false, 3, 0x200, 256, nullptr));
    EXPECT_EQ(mSensor->Flash(3, 0x200, 256), calibration);
    // Wipes the buffer, so the pattern read back below can only have come from flash.
    mSensor->SetRam(QByteArray(256, '\0'));
    int available = 0;
    ASSERT_TRUE(mDriver->XferBurstRam(true, 3, 0x200, 256, &available));
    EXPECT_EQ(available, 256);
    QByteArray back(256, '\0');
    ASSERT_TRUE(mDriver->DoBurstReadTransfer(back.data(), back.size()));
    EXPECT_EQ(back, calibration);

    const QByteArray image = Pattern(5000, 6);
    mSensor->SetFlash(1, 0, QByteArray(8192, 'o'));
    // 5000 bytes reach into a second block of 4096, so the loop erases at 0 and at 4096. The
    // earlier fill with 'o' makes the erased 0xFF bytes visible.
    for (int address = 0; address < image.size(); address += 4096)
        ASSERT_TRUE(mDriver->EraseFlash(quint32(address), 4096, 0));
    EXPECT_EQ(mSensor->Flash(1, 0, 8192), QByteArray(8192, char(0xFF)));
    const int chunk = mDriver->GetRecommendedBurstSize(false);
    // The RAM buffer is reused, so a piece must be moved to flash before the next one is written.
    // At 256 bytes a piece this takes 20 rounds, the last with 136 bytes.
    for (int offset = 0; offset < image.size(); offset += chunk) {
        const int size = std::min(chunk, int(image.size()) - offset);
        ASSERT_TRUE(mDriver->DoBurstWriteTransfer(image.constData() + offset, size));
        ASSERT_TRUE(mDriver->XferBurstRam(false, 1, quint32(offset), size, nullptr));
    }
    ASSERT_TRUE(mDriver->InstallFirmware(0));
    mSensor->Drain();
    EXPECT_EQ(mSensor->Flash(1, 0, image.size()), image);
    EXPECT_EQ(mSensor->mInstalled, 1);
}

// Log-status replies built with Python's struct.
TEST_F(WirelessBurst, LogStatus) {
    ConnectWith();
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import struct
print(struct.pack('<I', 0x123456 << 8 | 1).hex())
print(struct.pack('<IH', 0x0000ff << 8 | 0, 512).hex())
)PY"),
                          &out));
    const QList<QByteArray> replies = out.trimmed().split('\n');
    // The starting values differ from the expected ones, so an output that was left alone is
    // noticed.
    bool logging = false, flagged = true;
    int logged = -1, capacity = -1;
    // The bytes are 01 56 34 12: the lowest says whether logging is on, the upper three hold the
    // count. Four bytes bring no capacity, which then reads as 131072.
    mSensor->mLogStatus = QByteArray::fromHex(replies[0]);
    ASSERT_TRUE(mDriver->GetLogStatus(logging, flagged, logged, capacity));
    EXPECT_TRUE(logging);
    EXPECT_FALSE(flagged); // no record 31
    EXPECT_EQ(logged, 0x123456);
    EXPECT_EQ(capacity, 131072);

    const quint8 one = 1;
    // The flag does not come from the status reply but from this stored record.
    ASSERT_TRUE(mDriver->WriteNVR(31, &one, 1));
    mSensor->mLogStatus = QByteArray::fromHex(replies[1]);
    ASSERT_TRUE(mDriver->GetLogStatus(logging, flagged, logged, capacity));
    EXPECT_FALSE(logging);
    EXPECT_TRUE(flagged);
    EXPECT_EQ(logged, 0xFF);
    // The reply's extra 16-bit field counts units of 1024 bytes.
    EXPECT_EQ(capacity, 512 * 1024);

    // An error or a short reply: false, the outputs kept.
    mSensor->mLogStatus = QByteArray::fromHex("010203");
    EXPECT_FALSE(mDriver->GetLogStatus(logging, flagged, logged, capacity));
    mSensor->mErrorStatus[0x22] = 4;
    // A well-formed reply, so only the error status can make the call fail.
    mSensor->mLogStatus = QByteArray::fromHex(replies[0]);
    EXPECT_FALSE(mDriver->GetLogStatus(logging, flagged, logged, capacity));
    EXPECT_EQ(logged, 0xFF);
    EXPECT_EQ(capacity, 512 * 1024);
}

} // namespace
