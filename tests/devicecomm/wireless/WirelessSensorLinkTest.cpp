// End to end: the simulated sensor reached through the Bluetooth device seam and over its USB
// cable (the USB manager on the libusb seam), connected, asked the command table, streaming four
// compressed channels through lost packets, moving a burst of the recommended size each way,
// reporting its log status and synchronising its clock.
#include "WirelessDriverFixture.h"

#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/usb/UsbDriverEventHandler.h"

#include "support/PollUntil.h"
#include "support/WirelessSensorUsbBackend.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

class Arrivals : public UsbDriverEventHandler {
public:
    void OnDeviceAdded(UsbDriver *driver) override { mDriver = driver; }
    void OnDeviceRemoved(UsbDriver *) override { mDriver = nullptr; }
    UsbDriver *mDriver = nullptr;
};

// A fixed time keeps the offsets computed in Everything the same on every run.
double HostClock() {
    return 1765619135123.0;
}

class WirelessSensorLink : public WirelessDriver {
protected:
    // Four channels of a slow ramp with noise, Delta5 and Delta3 bytes, with one packet in twenty lost.
    void Stream() {
        QRandomGenerator random(113);
        for (int index = 0; index < 4; ++index) {
            std::vector<QByteArray> packets;
            QByteArray expected;
            int value = 0;
            for (int p = 0; p < 60; ++p) {
                QByteArray payload;
                for (int b = 0; b < 12; ++b) {
                    if (b % 3 == 0) {
                        // The delta spans -16 to 15, five signed bits under the 0xA0 header: -16
                        // becomes 0xB0, 5 becomes 0xA5.
                        const int delta = int(random.bounded(32)) - 16;
                        payload.append(char(0xA0 | (delta & 0x1F)));
                        // Channel index uses shift index, so its deltas count in steps of 1 <<
                        // index: -16 on channel 3 lowers the value by 128. Expected samples are
                        // the low 16 bits, low byte first.
                        value += delta * (1 << index);
                        expected.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
                    } else {
                        // Two deltas of -4 to 3 share one byte, the first in the higher three
                        // bits: -1 and 2 give 0xFA.
                        const int a = int(random.bounded(8)) - 4, c = int(random.bounded(8)) - 4;
                        payload.append(char(0xC0 | (a & 7) << 3 | (c & 7)));
                        for (int d : {a, c}) {
                            value += d * (1 << index);
                            expected.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
                        }
                    }
                }
                packets.push_back(payload);
            }
            WirelessSensorSimulator::Schedule schedule;
            // Staggered by channel: channel 0 loses packets 3, 23 and 43, channel 2 loses 5, 25
            // and 45.
            for (int p = 3; p < 60; p += 20)
                schedule.lose.insert(p + index);
            mSensor->LoadStream(index, packets, schedule);
            ASSERT_TRUE(mDriver->SetCompressionParams(index, true, index));
            mExpected[size_t(index)] = expected;
        }
        const quint16 start = 1234;
        ASSERT_TRUE(mDriver->StartSampling(&start, 1));
        EXPECT_TRUE(PollUntil([&] { return mSensor->StreamsDone(); }));
        mSensor->Drain();
        for (int index = 0; index < 4; ++index) {
            // One read is enough: a packet holds 4 single and 8 double delta bytes, so 20 samples
            // or 40 bytes, and 60 packets make 2400 bytes.
            QByteArray buffer(4096, '\0');
            int count = 0;
            mDriver->ReadSampleData(index, buffer.data(), buffer.size(), 2, count);
            EXPECT_EQ(buffer.left(count).toHex(), mExpected[size_t(index)].toHex()) << index;
        }
        ASSERT_TRUE(mDriver->StopSampling());
        EXPECT_EQ(mSensor->AckFaults(), 0);
    }

    void Everything(int burstSize) {
        EXPECT_EQ(mDriver->GetDeviceName(0), "Temp 123-456");
        int major = 0, minor = 0;
        ASSERT_TRUE(mDriver->GetFirmwareVersion(major, minor, nullptr));
        EXPECT_EQ(major * 100 + minor, 207);
        const QByteArray record = "calibrated";
        ASSERT_TRUE(mDriver->WriteNVR(3, record.constData(), record.size()));
        char back[16] = {};
        int actual = 0;
        ASSERT_TRUE(mDriver->ReadNVR(3, back, 16, actual));
        EXPECT_EQ(QByteArray(back, actual), record);

        Stream();

        EXPECT_EQ(mDriver->GetRecommendedBurstSize(false), burstSize);
        EXPECT_EQ(mDriver->GetRecommendedBurstSize(true), burstSize);
        QByteArray data;
        // The product repeats every 256 bytes, so i / 256 is added to tell the blocks apart: byte
        // 0 is 0, byte 256 is 1. A block stored in the wrong place then shows.
        for (int i = 0; i < burstSize; ++i)
            data.append(char(i * 7 + i / 256));
        mSensor->mLoseBlocks = {1};
        ASSERT_TRUE(mDriver->DoBurstWriteTransfer(data.constData(), data.size()));
        ASSERT_TRUE(mDriver->XferBurstRam(false, 3, 0, burstSize, nullptr));
        EXPECT_EQ(mSensor->Flash(3, 0, burstSize), data);
        // Clearing the RAM makes sure the bytes read back below come from flash by way of
        // XferBurstRam, and aren't left over from the write.
        mSensor->SetRam(QByteArray(burstSize, '\0'));
        ASSERT_TRUE(mDriver->XferBurstRam(true, 3, 0, burstSize, nullptr));
        QByteArray read(burstSize, '\0');
        ASSERT_TRUE(mDriver->DoBurstReadTransfer(read.data(), read.size()));
        EXPECT_EQ(read, data);

        bool logging = false, flagged = false;
        int logged = 0, capacity = 0;
        ASSERT_TRUE(mDriver->GetLogStatus(logging, flagged, logged, capacity));
        EXPECT_TRUE(logging);
        EXPECT_EQ(logged, 0x012000);
        EXPECT_EQ(capacity, 131072);

        OrvekBLEDriver::SetClock(HostClock);
        const quint32 host = quint32(quint64(HostClock() + 0.5) % (quint64(1) << 32));
        // The offset is (time / 100 - host) modulo 2048, and the largest one wins. The first time
        // gives 2040; the second gives 5, since its extra 204800 is 2048 * 100 and drops out of
        // the modulus.
        mSensor->SetSyncTimes({(host + 2040u) % 2048u * 100u, (host + 5u) % 2048u * 100u + 204800u});
        ASSERT_TRUE(mDriver->SyncStartSyncEvents(2, 31000, 0));
        // The offset stays at -1 until a sync event has been taken in.
        EXPECT_TRUE(PollUntil([&] { return mDriver->GetTimeOffset() >= 0; }));
        EXPECT_EQ(mDriver->GetTimeOffset(), 2040);
        OrvekBLEDriver::SetClock(nullptr);
    }

    std::array<QByteArray, 4> mExpected;
};

TEST_F(WirelessSensorLink, OverBluetooth) {
    mSensor->mLinkInfo = QByteArray::fromHex("01123456828230000002"); // 130-byte packets both ways
    ConnectDriver();
    EXPECT_EQ(mDriver->GetMaxSendPacketSize(), 130);
    Everything(1024);
    // Destroyed here rather than in TearDown so that "removed" is logged before the check.
    mDriver.reset();
    EXPECT_EQ(mListener.Events().last(), "removed");
}

TEST_F(WirelessSensorLink, OverUsb) {
    auto backend = std::make_unique<WirelessSensorUsbBackend>(mSensor.get());
    // The manager takes ownership on the next line, so a plain pointer is kept to read the request
    // log; it stays valid while manager lives.
    WirelessSensorUsbBackend *usb = backend.get();
    LibUsbDriverMgr manager(std::move(backend));
    Arrivals arrivals;
    manager.SetRescanCounter(1);
    ASSERT_TRUE(manager.CheckDevices(&arrivals));
    ASSERT_NE(arrivals.mDriver, nullptr);
    mDriver = std::make_unique<OrvekBLEDriver>();
    mDriver->SetEventHandler(&mListener);
    // There is no Connect call over USB: handing over the driver makes the connection, and passing
    // null below ends it.
    mDriver->SetUsbDriver(arrivals.mDriver);
    EXPECT_TRUE(mDriver->IsConnected());
    EXPECT_EQ(mDriver->GetInterfaceID(), 1025);
    EXPECT_EQ(mDriver->GetMaxSendPacketSize(), 20); // no link parameters over USB
    Everything(256);
    mDriver->SetUsbDriver(nullptr);
    EXPECT_FALSE(mDriver->IsConnected());
    EXPECT_FALSE(mDriver->SendNop());
    const QStringList requests = usb->Requests();
    EXPECT_EQ(requests.first(), "42 fb 0 3500"); // enter the protocol
    EXPECT_TRUE(requests.contains("42 fb 1 3500")); // and leave it
    EXPECT_TRUE(requests.contains("42 fb 0 3300")); // the reader let go
    // manager and arrivals are locals and end before TearDown, so the driver is released while
    // they still exist.
    mDriver.reset();
}

} // namespace
