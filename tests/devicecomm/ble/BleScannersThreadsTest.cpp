/*
 * Runs the dongle scanner and the platform scanner side by side under several threads. One thread
 * keeps listing both and pushes the fake clock forward, two users each connect, write, read and
 * lose a link in rounds, and the test's own thread tells the peers when to cut a link. They signal
 * each other through the atomics in User. A second test lets eight threads ask for both scanners
 * at once and expects one instance of each.
 */
#include "BlueZStandIn.h"
#include "DongleFixture.h"

#include "devicecomm/ble/MacBLEDevice.h"
#include "devicecomm/ble/MacBLEScanner.h"

#include <atomic>
#include <thread>

namespace {

// The ids that the two characteristic UUIDs turn into: 4a5c0000-0002 gives 0x4A000002, which is
// written, and 4a5c0000-0003 gives 0x4A000003, which notifies.
constexpr int sCommand = 0x4A000002, sResponse = 0x4A000003;
constexpr int kDevices = 20;

// Atomic because the lister moves it while the scanners read it from other threads.
std::atomic<quint64> sNow{5000000};
quint64 TestClock() {
    return sNow.load();
}

// Adding 200 keeps the last group at three digits, as the name pattern demands. Device 1
// advertises "Dev 100-201>1" and is listed, and looked up, as "Dev 100-201".
QString DeviceName(int i) {
    return QStringLiteral("Dev 100-%1").arg(200 + i);
}

QJsonArray DongleDevices() {
    QJsonArray devices;
    for (int i = 0; i < kDevices; ++i)
        devices.append(QJsonObject{
            {"addr", QStringLiteral("0a0b0c0d0f%1").arg(i, 2, 16, QLatin1Char('0'))},
            {"rssi", -50 - i},
            {"adv", AdvStructure(0x0A, QByteArray(1, 2)) + AdvStructure(0x09, (DeviceName(i) + ">1").toUtf8())},
            {"services", QJsonArray{QJsonArray{0x10, 0x1F, Lsb(MakerUuid(0, 0))}}},
            {"chars", QJsonArray{QJsonArray{0x12, Lsb(MakerUuid(0, 2))}, QJsonArray{0x15, Lsb(MakerUuid(0, 3))}}},
            {"write", 0x12},
            {"notify", 0x15}});
    return devices;
}

// The names equal the dongle's, so a merged listing shows each name twice. The id ends in i in
// decimal, and the drop command further down relies on that: device 2 is dev_0A_0B_0C_0D_0F_02.
QJsonArray PlatformDevices() {
    QJsonArray devices;
    for (int i = 0; i < kDevices; ++i)
        devices.append(QJsonObject{
            {"id", QStringLiteral("dev_0A_0B_0C_0D_0F_%1").arg(i, 2, 10, QLatin1Char('0'))},
            {"name", DeviceName(i) + ">1"},
            {"rssi", -50 - i},
            {"services", QJsonArray{QJsonArray{"/service0010", "4a5c0000-0000-0000-0000-000000000000"}}},
            {"chars", QJsonArray{QJsonArray{"/service0010/char0012", "/service0010", "4a5c0000-0002-0000-0000-000000000000"},
                                 QJsonArray{"/service0010/char0015", "/service0010", "4a5c0000-0003-0000-0000-000000000000"}}},
            {"write", "/service0010/char0012"},
            {"notify", "/service0010/char0015"}});
    return devices;
}

// One user of one device: rounds of connect, notify, write and read; even rounds end with its own
// Disconnect, odd ones wait for the peer to end the link unasked (the device is then gone).
struct User {
    IBLEScanner *scanner;
    QString name;
    // Read by the test's thread to tell one link from the next. It reaches the full number of
    // rounds only after the last one has succeeded, so it also serves as the sign of completion.
    std::atomic<int> round{0};
    std::atomic<int> connection{-1}; // the dongle's, for the peer's drop
    std::atomic<bool> linked{false}; // this round's link is up and used
    std::atomic<bool> failed{false};

    void Run(int rounds) {
        for (int r = 0; r < rounds; ++r) {
            round = r;
            IBLEDevice *device = nullptr;
            // The device may be absent for a while, having aged out or gone with its last link,
            // until its next advertisement. The lookup also marks it as in use, which keeps the
            // lister from expiring it before Connect.
            if (!PollUntil([&] { return (device = scanner->GetBLEDevice(name)) != nullptr; }))
                return Fail("not listed");
            BleRecorder receiver;
            device->SetEventHandler(&receiver);
            if (!device->Connect(5000) || !device->EnableNotifications(sResponse, true))
                return Fail("no link");
            // A dongle drop is addressed by connection number, so the number has to be stored
            // before linked invites the test's thread to use it.
            if (auto *dongled = dynamic_cast<BLEDDevice *>(device))
                connection = dongled->GetConnection();
            const QByteArray command(20, char(r + 1));
            if (!device->SendData(sCommand, command.constData(), command.size(), false) ||
                !PollUntil([&] { return !receiver.Data().empty(); }))
                return Fail("no echo");
            device->RecvData(sResponse, 20);
            if (r % 2 == 0) {
                device->Disconnect();
                if (!PollUntil([&] { return receiver.Disconnected().size() == 1; }))
                    return Fail("no disconnection");
                // After its own Disconnect the device stays usable, so it must let go of the
                // receiver, which ends with this round.
                device->SetEventHandler(nullptr);
            } else {
                // Set last, when all traffic of the round is done, because the link may be cut
                // from this moment on.
                linked = true;
                if (!PollUntil([&] { return receiver.Disconnected().size() == 1; }))
                    return Fail("link not lost");
                linked = false; // the device is destroyed: forget it
            }
        }
        round = rounds;
    }
    void Fail(const char *why) {
        ADD_FAILURE() << name.toStdString() << ": " << why;
        // Ends the wait in the test's thread at once instead of letting it run into its timeout.
        failed = true;
    }
};

class BleScannersThreads : public DongleFixture {
protected:
    void TearDown() override {
        // The scanner goes first, while its bus is still running; then the bus is stopped and its
        // address forgotten, so that a later test does not look for it.
        IBLEScanner::FreeInstance();
        mBlueZ.reset();
        MacBLEScanner::SetBusAddress(QString());
        IBLEDevice::SetClock(nullptr);
        DongleFixture::TearDown();
    }
    std::unique_ptr<BlueZStandIn> mBlueZ;
};

TEST_F(BleScannersThreads, ListingExpiringConnectingAndDropping) {
    IBLEDevice::SetClock(&TestClock);
    StartPeer(DongleDevices());
    mBlueZ = std::make_unique<BlueZStandIn>(PlatformDevices());
    ASSERT_TRUE(mBlueZ->IsStarted());
    MacBLEScanner::SetBusAddress(mBlueZ->Address());
    IBLEScanner *platform = IBLEScanner::GetInstance();
    BLEDScanner *dongle = BLEDScanner::GetInstance();
    ASSERT_TRUE(dongle->StartScan());
    ASSERT_TRUE(platform->StartScan());

    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread lister([&] {
        while (!stop) {
            QVector<BLEDeviceInfo> devices;
            platform->GetAvailableDevices(devices);
            dongle->GetAvailableDevices(devices);
            // Two passes without a report make 6000 ms, which is more than the 5000 ms a device is
            // kept.
            sNow += 3000; // unconnected devices age out, and come back with their next report
            ++passes;
            QThread::msleep(5); // the lister's pace beside the users; checked only by counting passes
        }
    });
    User first{dongle, DeviceName(1)}, second{platform, DeviceName(2)};
    constexpr int kRounds = 4;
    std::thread a([&] { first.Run(kRounds); });
    std::thread b([&] { second.Run(kRounds); });
    // The peers end the links of odd rounds unasked.
    int droppedFirst = -1, droppedSecond = -1;
    // Drops are sent from this thread because the peers' QProcess objects were created here and
    // must not be driven from the user threads. Of the four rounds, 1 and 3 need one.
    EXPECT_TRUE(PollUntil([&] {
        // The link may still look up while a drop takes effect, so the round already dealt with is
        // remembered and not dropped again.
        if (first.linked && first.round != droppedFirst) {
            droppedFirst = first.round;
            mPeer->Do(QStringLiteral("drop %1 0x0208").arg(first.connection.load()));
        }
        if (second.linked && second.round != droppedSecond) {
            droppedSecond = second.round;
            mBlueZ->Do(QStringLiteral("drop dev_0A_0B_0C_0D_0F_02"));
        }
        return (first.round == kRounds && second.round == kRounds) || first.failed || second.failed;
    }));
    a.join();
    b.join();
    // The lister is stopped after the users, so that listing and ageing overlap all of their
    // rounds.
    stop = true;
    lister.join();
    EXPECT_EQ(first.round, kRounds);
    EXPECT_EQ(second.round, kRounds);
    EXPECT_GT(passes, 10);
    QVector<BLEDeviceInfo> devices;
    // The clock now stands still, so devices come back with their next advertisements and stay: 20
    // from each scanner make 40. The vector is cleared on each try because the listings append.
    ASSERT_TRUE(PollUntil([&] {
        devices.clear();
        platform->GetAvailableDevices(devices);
        dongle->GetAvailableDevices(devices);
        return devices.size() == 2 * kDevices;
    }));
}

// Threads asking for a scanner at once all get the one scanner.
TEST(BleScannerSingletons, CreatedOnceUnderContention) {
    // Existing instances are freed first, otherwise the threads would find them ready and creation
    // would not be contended.
    BLEDScanner::FreeInstance();
    IBLEScanner::FreeInstance();
    MacBLEScanner::SetBusAddress(QStringLiteral("unix:path=/nonexistent/prism-bus"));
    std::vector<std::thread> threads;
    std::vector<BLEDScanner *> dongles(8);
    std::vector<IBLEScanner *> platforms(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Each thread writes its own slot of a vector sized beforehand, so no lock is needed,
            // and the slots are read after the joins.
            dongles[size_t(i)] = BLEDScanner::GetInstance();
            platforms[size_t(i)] = IBLEScanner::GetInstance();
        });
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(dongles[size_t(i)], dongles[0]);
        EXPECT_EQ(platforms[size_t(i)], platforms[0]);
    }
    EXPECT_NE(dongles[0], nullptr);
    BLEDScanner::FreeInstance();
    IBLEScanner::FreeInstance();
    MacBLEScanner::SetBusAddress(QString());
}

} // namespace
