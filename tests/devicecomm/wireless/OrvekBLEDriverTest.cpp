/*
 * Checks the wireless driver against a simulated sensor: connecting, command packets, replies,
 * events and a lost link. A command is written to the sensor and its caller waits for the matching
 * response or a time-out, while packets that come unasked go to the listener. Python's struct
 * builds the expected bytes separately from the driver's own packing. The simulator's switches for
 * silence, errors, stray replies and refused writes are set before the command they are meant to
 * disturb. Drain is called before the effects of a notification are checked.
 */
#include "WirelessDriverFixture.h"

#include "base/PythonRunner.h"
#include "support/PollUntil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <thread>

namespace {

TEST_F(WirelessDriver, ConnectsEnablesNotificationsAndReadsTheLink) {
    ConnectDriver();
    // The third byte of an id is the channel: 0 for the device, 1 to 4 for its sensors. Comparing
    // vectors makes the order count too: on a sensor channel 04 comes before 03.
    EXPECT_EQ(mSensor->Notified(), (std::vector<int>{0x4A000003, 0x4A000104, 0x4A000103, 0x4A000204, 0x4A000203,
                                                     0x4A000304, 0x4A000303, 0x4A000404, 0x4A000403}));
    EXPECT_EQ(mDriver->GetMaxSendPacketSize(), 240);
    EXPECT_EQ(mDriver->GetMaxRecvPacketSize(), 20);
    EXPECT_TRUE(mDriver->HasExtendedPackets());
    EXPECT_EQ(mDriver->GetPortName(), "Temp 123-456");
    EXPECT_EQ(mDriver->GetInterfaceID(), 1025);
    EXPECT_EQ(mSensor->GetEventHandler(), mDriver.get());
    EXPECT_TRUE(mSensor->mInUse);

    // A driver without a device must turn commands down by itself, as it has nothing to write to.
    OrvekBLEDriver missing;
    EXPECT_FALSE(missing.Connect("Nobody 123-456"));
    EXPECT_FALSE(missing.Connect(""));
    EXPECT_FALSE(missing.SendNop());
    // The listener is told during destruction, so it has to outlive the driver.
    mDriver.reset(); // the listener hears of it, the device is let go
    EXPECT_EQ(mListener.Events().last(), "removed");
    EXPECT_EQ(mSensor->GetEventHandler(), nullptr);
    EXPECT_FALSE(mSensor->mInUse);
}

// BleConnectionInfo against Python's struct, for every reply length that matters.
TEST(BleConnectionInfoParse, AgainstPython) {
    // The lengths sit at the edges of the layout. Below 4 the defaults stay, with packet sizes of
    // 20; from 4 the flag and the 24-bit value count; from 10 all fields do, and further bytes are
    // ignored. In the full reply c8 00 is 200 units of 1.25 ms, so 250 ms, and the send size f4
    // must come out as 244, not as a negative char.
    for (int length : {0, 3, 4, 9, 10, 12}) {
        const QByteArray reply = QByteArray::fromHex("01abcdef28f4c800ff7f0000").left(length);
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import struct, sys
b = bytes.fromhex(sys.argv[1])
f = [0, 0, 20, 20, 0, 0, 0]
if len(b) >= 4:
    f[0] = int(b[0] != 0); f[1] = b[1] | b[2] << 8 | b[3] << 16
if len(b) >= 10:
    recv, send, interval, heap = struct.unpack_from('<BBHH', b, 4)
    f[2:7] = [recv, send, interval * 5 // 4, heap, 1]
print(' '.join(map(str, f)))
)PY"),
                              &out, {QString::fromLatin1(reply.toHex())}));
        // A fresh object for each length, so that values from a longer reply cannot hide a missing
        // default.
        BleConnectionInfo info;
        info.Parse(reply);
        EXPECT_EQ(QString("%1 %2 %3 %4 %5 %6 %7")
                      .arg(info.mFirstFlag)
                      .arg(info.mValue24)
                      .arg(info.mMaxRecvPacket)
                      .arg(info.mMaxSendPacket)
                      .arg(info.mConnIntervalMs)
                      .arg(info.mHeap)
                      .arg(info.mExtendedPackets),
                  QString::fromLatin1(out.trimmed()))
            << length;
    }
}

// Command packets as Python's struct packs them.
TEST_F(WirelessDriver, CommandPacketsAgainstPython) {
    mSensor->mLinkInfo.clear(); // packet sizes stay at 20
    ConnectDriver();
    // Connecting has already written packets, and the comparison below must skip them.
    const int before = int(mSensor->Written_().size());
    const quint16 start[] = {0x1234, 7};
    int available = 0;
    int major = 0, minor = 0;
    QString build;
    // A sensor's commands go to the channel one above its index: sensor 1 uses 0x4A0002xx, sensor
    // 3 uses 0x4A0004xx.
    ASSERT_TRUE(mDriver->SetSampleConfig(1, 100000, 2, 1));
    ASSERT_TRUE(mDriver->SetSampleSize(3, 6));
    ASSERT_TRUE(mDriver->StartSampling(start, 2));
    // A negative value shows that the field is a signed 64-bit one: -2 must go out as fe followed
    // by seven ff bytes.
    ASSERT_TRUE(mDriver->StartLogging(-2, 1));
    // The direction shares a byte with the second argument: reading sets the top bit, so 3 becomes
    // 0x83.
    ASSERT_TRUE(mDriver->XferBurstRam(true, 3, 0x10000, 256, &available));
    ASSERT_TRUE(mDriver->EraseFlash(0x8000, 4096, 2));
    ASSERT_TRUE(mDriver->SetTriggerMode(0, 1, 500, 10, 20));
    ASSERT_TRUE(mDriver->SetRange(2, 3));
    ASSERT_TRUE(mDriver->SyncStartSyncEvents(5, 100000, 3));
    ASSERT_TRUE(mDriver->SetCompressionParams(1, true, 2));
    ASSERT_TRUE(mDriver->CO2ProbeCalZero());
    ASSERT_TRUE(mDriver->SetLumenstopMode(513));
    ASSERT_TRUE(mDriver->GetFirmwareVersion(major, minor, &build));
    QByteArray out;
    // The '<' in the formats means little-endian without padding: BIBB is 7 bytes, where native
    // alignment would put gaps before the 32-bit field.
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import struct
rows = [
 (0x4A000202, struct.pack('<BIBB', 1, 100000, 2, 1)),
 (0x4A000402, struct.pack('<BH', 2, 6)),
 (0x4A000002, struct.pack('<BHH', 6, 0x1234, 7)),
 (0x4A000002, struct.pack('<BqB', 0x19, -2, 1)),
 (0x4A000002, struct.pack('<BBIH', 0x0E, 0x80 | 3, 0x10000, 256)),
 (0x4A000002, struct.pack('<BIHB', 0x0D, 0x8000, 4096, 2)),
 (0x4A000102, struct.pack('<BHHHH', 0x29, 1, 500, 10, 20)),
 (0x4A000302, struct.pack('<BBBB', 0x28, 0, 0, 3)),
 (0x4A000002, struct.pack('<BBII', 0x30, 5, 100000, 3)),
 (0x4A000202, struct.pack('<BBB', 0x3A, 1, 2)),
 (0x4A000002, struct.pack('<BB10s', 0x35, 0, bytes([0xFF, 1, 0x87, 0, 0, 0, 0, 0, 0x78, 0]))),
 (0x4A000002, struct.pack('<BBH', 0x37, 2, 513)),
 (0x4A000002, struct.pack('<B', 0x15)),
]
for c, b in rows: print('%x %s' % (c, b.hex()))
)PY"),
                          &out));
    const QStringList expected = QString::fromLatin1(out.trimmed()).split('\n');
    // Comparing the whole list also shows that no command sent an extra packet and that the order
    // was kept.
    EXPECT_EQ(Commands().mid(before), expected);
    EXPECT_EQ(available, 256);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 7);
    EXPECT_EQ(build, "b123");
    EXPECT_TRUE(mDriver->IsTriggerMode(0));
    EXPECT_EQ(mDriver->GetCompression(1), qMakePair(true, 2));
}

TEST_F(WirelessDriver, TableOperations) {
    ConnectDriver();
    EXPECT_EQ(mDriver->GetDeviceName(0), "Temp 123-456");
    EXPECT_EQ(mDriver->GetDeviceName(1), "Second");
    const QByteArray record = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    ASSERT_TRUE(mDriver->WriteNVR(5, record.constData(), record.size()));
    EXPECT_EQ(mSensor->Nvr(5), record);
    char buffer[16] = {};
    int actual = 0;
    ASSERT_TRUE(mDriver->ReadNVR(5, buffer, 10, actual));
    EXPECT_EQ(actual, 10);
    EXPECT_EQ(QByteArray(buffer, 10), record.left(10));
    ASSERT_TRUE(mDriver->DeleteNVR(5));
    // Reading a deleted record succeeds with a length of 0, so callers must look at actual as well
    // as at the result.
    ASSERT_TRUE(mDriver->ReadNVR(5, buffer, 16, actual));
    EXPECT_EQ(actual, 0);
    // A record holds 1 to 16 bytes; these are the values just outside that range and a negative
    // one.
    for (int count : {0, 17, -1}) {
        EXPECT_FALSE(mDriver->WriteNVR(1, record.constData(), count)) << count;
        EXPECT_FALSE(mDriver->ReadNVR(1, buffer, count, actual)) << count;
    }

    char sample[20] = {};
    ASSERT_TRUE(mDriver->ReadOneSample(0, sample, 20)); // asks for 16, copies 16
    EXPECT_EQ(Commands().last(), "4a000102 0510");
    // The 17th byte is still the zero from the initialiser, which shows that the copy stopped at
    // 16.
    EXPECT_EQ(QByteArray(sample, 17).toHex(), "0102030405060708090a0b0c0d0e0f1000");

    char spi[40] = {};
    const QByteArray longWrite(20, 'w');
    // One byte over the 16 that can be written is refused; a read may be longer, as it is split
    // over packets.
    EXPECT_FALSE(mDriver->XferSingleQuadrelSpiData(0, longWrite.constData(), 17, spi, 1));
    EXPECT_FALSE(mDriver->XferQuadrelSpiData(0, longWrite.constData(), 17, spi, 1));
    const int before = int(mSensor->Written_().size());
    ASSERT_TRUE(mDriver->XferQuadrelSpiData(0, "ab", 2, spi, 20)); // 16 read with the write, then 4
    EXPECT_EQ(Commands().mid(before), QStringList({"4a000102 0f106162", "4a000102 0f04"}));
    // The simulator starts its answer again at a1 for the second packet, so a1 to a4 at offset 16
    // prove that the second part was appended.
    EXPECT_EQ(QByteArray(spi, 20).toHex(), "a1a2a3a4a5a6a7a8a9aaabacadaeafb0a1a2a3a4");

    EXPECT_EQ(mDriver->SetAccessoryPort(4), 5);
    mSensor->mErrorStatus[0x2B] = 3;
    EXPECT_EQ(mDriver->SetAccessoryPort(4), -1);
    EXPECT_EQ(mDriver->GetLumenstopStatus(), 0x1234);
    char accessory[3] = {1, 2, 3};
    ASSERT_TRUE(mDriver->XferAccessoryCmd(accessory, 3));
    // The reply overwrites the command in the caller's own buffer.
    EXPECT_EQ(QByteArray(accessory, 3), "rrr");
    ASSERT_TRUE(mDriver->SetRMSLEDOffWhileNotSampling(true));
    ASSERT_TRUE(mDriver->StopLogging());
    ASSERT_TRUE(mDriver->InstallFirmware(0xA5A5A5A5));
    ASSERT_TRUE(mDriver->StopSampling());
    ASSERT_TRUE(mDriver->SendNop());
    EXPECT_EQ(Commands().last(), "4a000002 00");

    // A payload as long as the packet allows goes out one byte shorter than the packet.
    const QByteArray big(300, 'p');
    ASSERT_TRUE(mDriver->SendGenericData(0, 0x42, big.constData(), big.size(), false, 0));
    EXPECT_EQ(mSensor->Written_().back().bytes.size(), 240);
}

TEST_F(WirelessDriver, ResponsesThatDoNotFit) {
    ConnectDriver();
    QElapsedTimer timer;
    mSensor->mSilent.insert(0x20);
    timer.start();
    EXPECT_FALSE(mDriver->StopLogging()); // nothing comes: its time-out (scaled to 200 ms)
    // Ten milliseconds under the time-out leave room for timer rounding, yet an immediate failure
    // would still be caught.
    EXPECT_GE(timer.elapsed(), 190);
    mSensor->mErrorStatus[0x19] = 9;
    EXPECT_FALSE(mDriver->StartLogging(0, 0));
    // A response naming another command is dropped; the right one still counts.
    mSensor->mStrayFirst.insert(0x04);
    EXPECT_EQ(mDriver->GetDeviceName(1), "Second");
    // Over 143 bytes: an empty reply, the status kept.
    mSensor->mOversized = QByteArray(141, 'x');
    EXPECT_EQ(mDriver->SetAccessoryPort(1), -1);
    mSensor->mOversized = QByteArray(140, 'y');
    EXPECT_EQ(mDriver->GetDeviceName(0), QString(140, 'y'));
    mSensor->mOversized.clear();
    // A response of only its three header bytes, and shorter packets, carry nothing.
    mSensor->Notify(0, 3, QByteArray::fromHex("c000"));
    mSensor->Notify(0, 3, QByteArray::fromHex("c0"));
    mSensor->Drain();
    // Now the write itself fails: the three calls below must report that in their own ways, false
    // or -1.
    mSensor->mRefuseWrites = true;
    EXPECT_FALSE(mDriver->SendNop());
    EXPECT_EQ(mDriver->GetLumenstopStatus(), -1);
    EXPECT_FALSE(mDriver->SendData(1, 5, "a", 1, false));
}

TEST_F(WirelessDriver, EventsReachTheListener) {
    ConnectDriver();
    ASSERT_TRUE(mDriver->RequestSensorID(1));
    ASSERT_TRUE(mDriver->RequestBatteryInfo());
    mSensor->Notify(0, 3, QByteArray::fromHex("8801"));
    // Sent on channel 1 but reported for sensor 0, the reverse of the step from index to channel
    // that commands take.
    mSensor->Notify(1, 3, QByteArray::fromHex("8307"));
    // The first bytes would read as 4048 (d0 0f) and 90 (5a), like the full battery event, but the
    // rest is absent and nothing may be reported.
    mSensor->Notify(0, 3, QByteArray::fromHex("85d00f5a")); // short: ignored
    mSensor->Notify(0, 3, QByteArray::fromHex("82ffff"));   // a sensor id of the device channel: ignored
    mSensor->Drain();
    mDriver->OnRecvData(0x4B000003, "\x88\x01", 2); // not ours: the id's top byte is wrong
    mDriver->OnRecvData(0x4A000003, "", 0);
    EXPECT_EQ(mListener.Events(), QStringList({"sensor 1 1234", "battery 4048 90 1 1 0", "accessory 1", "error 0 7"}));
    // Without a handler, events are dropped: the same packet that gave "accessory 1" leaves the
    // count at 4.
    mDriver->SetEventHandler(nullptr);
    mSensor->Notify(0, 3, QByteArray::fromHex("8801"));
    mSensor->Drain();
    EXPECT_EQ(mListener.Events().size(), 4);
}

// The link drops while a command waits: the command ends at its time-out, then the driver forgets
// the device and tells its listener.
TEST_F(WirelessDriver, LinkLostWhileACommandWaits) {
    ConnectDriver();
    mSensor->mSilent.insert(0x20);
    std::atomic<bool> done{false};
    QElapsedTimer timer;
    // Started before the thread, so the time measured cannot be shorter than the command's wait.
    timer.start();
    std::thread command([&] {
        EXPECT_FALSE(mDriver->StopLogging());
        done = true;
    });
    // The command holds the command mutex from before its write to the end of its wait.
    const auto sent = [&] {
        for (const auto &written : mSensor->Written_())
            if (written.bytes.startsWith('\x20'))
                return true;
        return false;
    };
    // Without this wait the disconnect could come first; the command would then fail at once, with
    // no time-out to measure.
    ASSERT_TRUE(PollUntil(sent));
    // Waits for the rest of the command's time-out (200 ms scaled), which began after the timer.
    mDriver->OnDisconnected(0x08);
    EXPECT_GE(timer.elapsed(), 190);
    // Joined before done is read, and before the test can end and destroy the driver the thread is
    // using.
    command.join();
    EXPECT_TRUE(done);
    // The reason passed to OnDisconnected, 0x08, reaches the listener unchanged.
    EXPECT_EQ(mListener.Events().last(), "disconnected 8");
    EXPECT_FALSE(mDriver->IsConnected());
    EXPECT_FALSE(mDriver->SendNop());
    EXPECT_FALSE(mSensor->mInUse);
}

} // namespace
