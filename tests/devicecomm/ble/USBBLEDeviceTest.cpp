/*
 * Runs a USBBLEDevice against a scripted USB link and checks the packets it writes, the data and
 * errors it hands to its event handler, and how it lets go of a driver. LinkDriver keeps a text
 * log of vendor requests, stall clears and bulk writes, while its bulk reads block on a queue the
 * test fills. The device reads on a thread of its own, so the queue, log and release flag share
 * one mutex, and the tests poll for what that thread delivers.
 */
#include "devicecomm/ble/USBBLEDevice.h"

#include "DongleFixture.h"

#include "devicecomm/usb/UsbDriver.h"

#include <condition_variable>
#include <cstring>
#include <optional>
#include <deque>

namespace {

// A USB link whose bulk reads wait for packets the test queues; an empty optional fails the read.
class LinkDriver : public UsbDriver {
public:
    int GetProductID() override { return 0x0404; }
    // Whatever the request, it sets mReleased for good: from then on a read that finds the queue
    // empty fails instead of waiting.
    bool VendorRequestOut(int request, int value, int index, const void *, int length) override {
        std::scoped_lock lock(mMutex);
        mLog << QString("vendor %1 %2 %3 %4").arg(request, 0, 16).arg(value).arg(index, 0, 16).arg(length);
        mReleased = true;
        mQueued.notify_all();
        return true;
    }
    bool ClearEpStall(int endpoint) override {
        std::scoped_lock lock(mMutex);
        mLog << QString("clear %1").arg(endpoint, 0, 16);
        return true;
    }
    // Logged before the result is decided, so a write made to fail still appears in the log.
    bool BulkWriteRequest(int endpoint, const void *data, int length, int *transferred) override {
        std::scoped_lock lock(mMutex);
        mLog << QString("write %1 %2").arg(endpoint, 0, 16).arg(QString::fromLatin1(
                                                                 QByteArray(static_cast<const char *>(data), length).toHex()));
        *transferred = mFailWrites ? 0 : length;
        return !mFailWrites;
    }
    bool BulkReadRequest(int endpoint, void *buffer, int length, int *transferred) override {
        std::unique_lock lock(mMutex);
        // The predicate is checked before sleeping too, so a packet queued or a release made
        // earlier is not missed.
        mQueued.wait(lock, [this] { return !mPackets.empty() || mReleased; });
        *transferred = 0;
        if (mPackets.empty() || endpoint != 0x82)
            return false; // the device let the link go
        const std::optional<QByteArray> packet = mPackets.front();
        mPackets.pop_front();
        // Already popped, so an empty optional fails one read only; an empty QByteArray is a
        // successful read of 0 bytes.
        if (!packet)
            return false;
        const int n = std::min<int>(length, packet->size());
        std::memcpy(buffer, packet->constData(), size_t(n));
        *transferred = n;
        return true;
    }
    void Queue(std::optional<QByteArray> packet) {
        {
            std::scoped_lock lock(mMutex);
            mPackets.push_back(std::move(packet));
        }
        mQueued.notify_all();
    }
    QStringList Log() {
        std::scoped_lock lock(mMutex);
        return mLog;
    }
    bool mFailWrites = false;

private:
    std::mutex mMutex;
    std::condition_variable mQueued;
    std::deque<std::optional<QByteArray>> mPackets;
    QStringList mLog;
    bool mReleased = false;
};

TEST(USBBLEDevice, PacketsBothWays) {
    LinkDriver driver;
    BleRecorder receiver;
    USBBLEDevice device;
    EXPECT_FALSE(device.IsConnected());
    EXPECT_FALSE(device.SendData(0x4A000102, "ab", 2, false));
    EXPECT_FALSE(device.RecvData(0x4A000103, 20));
    // The handler goes in before the driver, because reading starts as soon as a driver is
    // attached.
    device.SetEventHandler(&receiver);
    device.SetUsbDriver(&driver);
    EXPECT_TRUE(device.IsConnected());
    EXPECT_TRUE(device.Connect(-1));
    EXPECT_TRUE(device.EnableNotifications(1, true));
    EXPECT_EQ(device.mInterfaceType, 0x0404);
    // These two stall clears are the whole log, so Connect and EnableNotifications wrote no
    // packet.
    EXPECT_EQ(driver.Log(), QStringList({"clear 82", "clear 3"}));

    QByteArray hundred(100, 0);
    for (int i = 0; i < 100; ++i)
        hundred[i] = char(i);
    ASSERT_TRUE(device.SendData(0x4A000102, hundred.constData(), hundred.size(), true));
    ASSERT_TRUE(device.RecvData(0x4A000203, 20));
    // The id's low two bytes lead: 0x4A000102 gives 01 02, and 62 data bytes fill the 64-byte
    // packet, so the other 38 of the 100 are not sent. The read request sets the top bit of the
    // first byte (02 becomes 82) and ends with the length, 20 = 0x14.
    EXPECT_EQ(driver.Log().mid(2), QStringList({"write 3 0102" + QString::fromLatin1(hundred.left(62).toHex()),
                                                "write 3 820314"}));
    driver.mFailWrites = true;
    EXPECT_FALSE(device.SendData(0x4A000102, "a", 1, false));
    EXPECT_FALSE(device.RecvData(0x4A000102, 1));
    EXPECT_EQ(receiver.Errors(), (std::vector<std::pair<int, int>>{{0x4A000102, -1}, {0x4A000102, -1}}));

    driver.Queue(QByteArray::fromHex("0204aabb"));
    driver.Queue(QByteArray::fromHex("01")); // no id: dropped
    driver.Queue(QByteArray());
    driver.Queue(QByteArray::fromHex("0003"));
    driver.Queue(std::nullopt); // the read fails: one error, and the thread ends
    // Packets are read in queue order, so once the third error is in, the data before it have been
    // delivered as well.
    ASSERT_TRUE(PollUntil([&] { return receiver.Errors().size() == 3; }));
    // A failed read belongs to no id, so -2 stands in its place.
    EXPECT_EQ(receiver.Errors()[2], std::make_pair(-2, -1));
    const auto data = receiver.Data();
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0], std::make_pair(0x4A000204, QByteArray::fromHex("aabb")));
    EXPECT_EQ(data[1], std::make_pair(0x4A000003, QByteArray()));
    EXPECT_TRUE(device.IsConnected()); // attached until told otherwise

    device.SetUsbDriver(nullptr);
    EXPECT_FALSE(device.IsConnected());
    EXPECT_EQ(driver.Log().last(), "vendor fb 0 3300 0");
}

TEST(USBBLEDevice, DetachingEndsAWaitingRead) {
    // Declared outside the inner block because the device's destructor still calls the driver.
    LinkDriver first, second;
    BleRecorder receiver;
    {
        USBBLEDevice device;
        device.SetEventHandler(&receiver);
        device.SetUsbDriver(&first);
        device.SetUsbDriver(&second); // the first's read is waiting: the vendor request ends it
        EXPECT_EQ(first.Log().last(), "vendor fb 0 3300 0");
        // Data from the second link show that reading started again after the swap.
        second.Queue(QByteArray::fromHex("0104ff"));
        ASSERT_TRUE(PollUntil([&] { return receiver.Data().size() == 1; }));
    } // the destructor detaches
    EXPECT_EQ(second.Log().last(), "vendor fb 0 3300 0");
}

} // namespace
