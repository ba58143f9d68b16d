#include "DongleFixture.h"

#include "devicecomm/ble/BgApi.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>

namespace {

using DongleScanner = DongleFixture;

constexpr int sCommand = 0x4A000002, sResponse = 0x4A000003;

TEST_F(DongleScanner, NoDongleOrNoTerminal) {
    SerialPort::SetSysfsRoot(mFolder.path()); // no USB devices there
    EXPECT_FALSE(BLEDScanner::GetInstance()->StartScan());
    SerialPort::SetSysfsRoot(mSysfs.path());
    QFile::remove(mFolder.filePath("ttyACM7")); // listed in sysfs, but no terminal opens
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(BLEDScanner::GetInstance()->StartScan());
    EXPECT_GE(timer.elapsed(), 1900);
    EXPECT_FALSE(BLEDScanner::GetInstance()->IsScanning());
}

TEST_F(DongleScanner, ListsConnectsDiscoversAndTalks) {
    StartPeer(StandardDongleDevices());
    BLEDScanner *scanner = BLEDScanner::GetInstance();
    ASSERT_TRUE(scanner->StartScan());
    EXPECT_TRUE(scanner->StartScan()); // already scanning: nothing more sent
    ASSERT_TRUE(mPeer->WaitForLine("CMD 6.7 4b00320000"));
    ASSERT_TRUE(mPeer->WaitForLine("CMD 6.2 01"));
    // The second StartScan sent nothing: after the first, passive scanning is set again only where
    // an active scan ends (one may come and go as soon as the strap advertises).
    const QStringList settings = mPeer->Lines("CMD 6.7 4b0032");
    ASSERT_FALSE(settings.isEmpty());
    EXPECT_EQ(settings[0], "CMD 6.7 4b00320000");
    for (int i = 1; i < settings.size(); ++i) {
        if (settings[i] == "CMD 6.7 4b00320000") {
            EXPECT_EQ(settings[i - 1], "CMD 6.7 4b00320001") << settings.join(", ").toStdString();
        }
    }
    ASSERT_TRUE(mPeer->Do("termios"));
    EXPECT_EQ(mPeer->Lines("TERMIOS"), QStringList{"TERMIOS speed=1 cs8=1 parity=0 cstopb=0"});

    // The strap is "Polar" until active scanning brings its scan response with the name.
    ASSERT_TRUE(PollUntil([&] { return Names(List(scanner)).size() == 3; }));
    ASSERT_TRUE(mPeer->WaitForLine("CMD 6.7 4b00320001"));
    ASSERT_TRUE(PollUntil([&] { return Names(List(scanner)).contains("Polar H7 1A2B3C4D"); }));
    QVector<BLEDeviceInfo> devices = List(scanner);
    ASSERT_EQ(Names(devices), QStringList({"OHBT_1", "Polar H7 1A2B3C4D", "Temp 123-456"}));
    EXPECT_EQ(devices[0].mInterfaceType, 18);
    EXPECT_EQ(devices[1].mInterfaceType, 24);
    EXPECT_EQ(devices[2].mInterfaceType, 1025);
    EXPECT_EQ(devices[2].mRSSI, -58);
    EXPECT_EQ(devices[1].mRSSI, -70); // reports without a transmit power add nothing after the first
    EXPECT_FALSE(devices[2].mIsConnected);

    auto *sensor = static_cast<BLEDDevice *>(scanner->GetBLEDevice("Temp 123-456"));
    ASSERT_NE(sensor, nullptr);
    BleRecorder receiver;
    sensor->SetEventHandler(&receiver);
    EXPECT_FALSE(sensor->SendData(sCommand, "x", 1, false)); // nothing discovered yet
    ASSERT_TRUE(sensor->Connect(5000));
    ASSERT_TRUE(mPeer->WaitForLine("CMD 6.3 0a0b0c0d0e01000a003200f4010000"));
    ASSERT_TRUE(mPeer->WaitForLine("CMD 4.1 000100ffff020028"));
    EXPECT_EQ(mPeer->Lines("CMD 4.3"), QStringList{"CMD 4.3 0010001f00"}); // only the service of interest
    EXPECT_EQ(sensor->GetServiceIds(), QVector<int>{0x4A000000});
    EXPECT_EQ(sensor->GetCharacteristicIds(), (QVector<int>{sCommand, sResponse}));
    EXPECT_TRUE(sensor->IsConnected());
    ASSERT_TRUE(mPeer->WaitForLine("CMD 6.2 01")); // the scan the link stopped goes on
    // Linked: nothing sent (the active scan may still send its own commands meanwhile).
    const int before = mPeer->Lines("CMD 6.3").size() + mPeer->Lines("CMD 4.").size();
    EXPECT_TRUE(sensor->Connect(5000));
    EXPECT_EQ(mPeer->Lines("CMD 6.3").size() + mPeer->Lines("CMD 4.").size(), before);

    ASSERT_TRUE(sensor->EnableNotifications(sResponse, true));
    ASSERT_TRUE(mPeer->WaitForLine("WRITE conn=0 handle=22 len=2 header=6 ok=1"));
    QByteArray command(20, 0);
    for (int i = 0; i < 20; ++i)
        command[i] = char(i + 1);
    ASSERT_TRUE(sensor->SendData(sCommand, command.constData(), command.size(), true));
    ASSERT_TRUE(mPeer->WaitForLine("WRITE conn=0 handle=18 len=20 header=24 ok=1"));
    ASSERT_TRUE(PollUntil([&] { return !receiver.Data().empty(); }));
    QByteArray reversed = command;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(receiver.Data()[0], std::make_pair(sResponse, reversed));
    ASSERT_TRUE(sensor->RecvData(sResponse, 20));
    ASSERT_TRUE(PollUntil([&] { return receiver.Data().size() == 2; }));
    EXPECT_EQ(receiver.Data()[1].second, QByteArray::fromHex("1500"));
    ASSERT_TRUE(mPeer->Do("notify 0 99 0102")); // a handle nobody discovered: dropped
    ASSERT_TRUE(mPeer->Do("notify 0 21 0304"));
    ASSERT_TRUE(PollUntil([&] { return receiver.Data().size() == 3; }));
    EXPECT_EQ(receiver.Data()[2], std::make_pair(sResponse, QByteArray::fromHex("0304")));
    EXPECT_FALSE(sensor->RecvData(0x4A000009, 2));

    // The host ends the link: the device stays listed, its receiver hears reason 0.
    ASSERT_TRUE(sensor->Disconnect());
    ASSERT_TRUE(PollUntil([&] { return receiver.Disconnected() == std::vector<int>{0}; }));
    EXPECT_FALSE(sensor->IsConnected());
    EXPECT_EQ(scanner->GetBLEDevice("Temp 123-456"), sensor);
    // Again, with the tables kept: no discovery; then a supervision time-out destroys it.
    ASSERT_TRUE(sensor->Connect(5000));
    EXPECT_EQ(mPeer->Lines("CMD 4.1").size(), 1);
    // It also stops advertising, or the running scan would list it again at once.
    ASSERT_TRUE(mPeer->Do("away 0a0b0c0d0e01"));
    ASSERT_TRUE(mPeer->Do("drop 1 0x0208"));
    ASSERT_TRUE(PollUntil([&] { return receiver.Disconnected().size() == 2; }));
    EXPECT_EQ(receiver.Disconnected()[1], 0x0208);
    EXPECT_TRUE(PollUntil([&] { return scanner->GetBLEDevice("Temp 123-456") == nullptr; }));

    ASSERT_TRUE(scanner->StopScan());
    ASSERT_TRUE(mPeer->WaitForLine("CMD 6.4"));
    EXPECT_FALSE(scanner->IsScanning());
}

TEST_F(DongleScanner, BalanceAndStrapTablesAndReadErrors) {
    QJsonArray devices = StandardDongleDevices();
    StartPeer(devices);
    BLEDScanner *scanner = BLEDScanner::GetInstance();
    ASSERT_TRUE(scanner->StartScan());
    ASSERT_TRUE(PollUntil([&] { return Names(List(scanner)).contains("OHBT_1"); }));
    auto *balance = static_cast<BLEDDevice *>(scanner->GetBLEDevice("OHBT_1"));
    ASSERT_TRUE(balance->Connect(0));
    EXPECT_EQ(balance->GetServiceIds(), QVector<int>{0x70C399CD});
    EXPECT_EQ(balance->GetCharacteristicIds(), QVector<int>{0x6EC399CD});
    QVector<BLEDeviceInfo> listed = List(scanner);
    const auto it = std::find_if(listed.begin(), listed.end(), [](const BLEDeviceInfo &d) { return d.mName == "OHBT_1"; });
    ASSERT_NE(it, listed.end());
    EXPECT_TRUE(it->mIsConnected);
    EXPECT_EQ(it->mCharacteristicIds, QVector<int>{0x6EC399CD});

    ASSERT_TRUE(PollUntil([&] { return scanner->GetBLEDevice("Polar") || scanner->GetBLEDevice("Polar H7 1A2B3C4D"); }));
    ASSERT_TRUE(PollUntil([&] { return scanner->GetBLEDevice("Polar H7 1A2B3C4D") != nullptr; }));
    auto *strap = static_cast<BLEDDevice *>(scanner->GetBLEDevice("Polar H7 1A2B3C4D"));
    BleRecorder receiver;
    strap->SetEventHandler(&receiver);
    ASSERT_TRUE(strap->Connect(0));
    EXPECT_EQ(strap->GetServiceIds(), QVector<int>{0x0D18});
    EXPECT_EQ(strap->GetCharacteristicIds(), QVector<int>{0x372A});
    EXPECT_EQ(strap->FindAttrHandle(0x372A), 0x32);
    EXPECT_EQ(strap->FindCharID(0x32), 0x372A);
    EXPECT_EQ(strap->FindCharID(0x33), 0);
    scanner->Reset(); // connected devices lose their receiver
    EXPECT_EQ(strap->GetEventHandler(), nullptr);
}

// A completed procedure overtakes queued scan reports, never the results it completes.
TEST_F(DongleScanner, CompletionWaitsForItsResults) {
    QJsonArray devices = StandardDongleDevices();
    QJsonObject sensor = devices[0].toObject();
    sensor["flood"] = true;
    devices[0] = sensor;
    StartPeer(devices);
    BLEDScanner *scanner = BLEDScanner::GetInstance();
    ASSERT_TRUE(scanner->StartScan());
    ASSERT_TRUE(PollUntil([&] { return scanner->GetBLEDevice("Temp 123-456") != nullptr; }));
    auto *device = static_cast<BLEDDevice *>(scanner->GetBLEDevice("Temp 123-456"));
    ASSERT_TRUE(device->Connect(5000));
    EXPECT_EQ(device->GetServiceIds(), QVector<int>{0x4A000000});
    EXPECT_EQ(device->GetCharacteristicIds(), (QVector<int>{sCommand, sResponse}));
}

TEST_F(DongleScanner, FailedDiscoveryDiscoversAgain) {
    QJsonArray devices = StandardDongleDevices();
    QJsonObject sensor = devices[0].toObject();
    sensor["stall_chars"] = true;
    sensor["error"] = 0x15;
    devices[0] = sensor;
    StartPeer(devices);
    BLEDDevice::SetProcedureTimeout(400);
    BLEDScanner *scanner = BLEDScanner::GetInstance();
    ASSERT_TRUE(scanner->StartScan());
    ASSERT_TRUE(PollUntil([&] { return scanner->GetBLEDevice("Temp 123-456") != nullptr; }));
    auto *device = static_cast<BLEDDevice *>(scanner->GetBLEDevice("Temp 123-456"));
    EXPECT_FALSE(device->Connect(5000));
    EXPECT_TRUE(device->GetServiceIds().isEmpty()); // no half table passes for a discovery
    EXPECT_FALSE(device->IsConnected());
    ASSERT_TRUE(mPeer->WaitForLine("CMD 6.4")); // it was scanning: end and discover again
    ASSERT_TRUE(mPeer->Do("unstall"));
    ASSERT_TRUE(device->Connect(5000));
    EXPECT_EQ(device->GetCharacteristicIds(), (QVector<int>{sCommand, sResponse}));
    EXPECT_EQ(mPeer->Lines("CMD 6.3").size(), 1); // the link stayed up
    BleRecorder receiver;
    device->SetEventHandler(&receiver);
    ASSERT_TRUE(device->RecvData(sResponse, 4)); // the peer fails this read
    ASSERT_TRUE(PollUntil([&] { return !receiver.Errors().empty(); }));
    EXPECT_EQ(receiver.Errors()[0], std::make_pair(-2, 0x0401));
}

// Frames the peer builds badly: each is dropped, and what follows is still read in step.
TEST_F(DongleScanner, BadFramesAreDropped) {
    StartPeer({});
    BLEDScanner *scanner = BLEDScanner::GetInstance();
    ASSERT_TRUE(scanner->StartScan());
    const QString name = AdvStructure(0x09, "Good 123-456>1");
    struct Case {
        const char *why;
        QString control;
    };
    const QString oversized = "87ff0600" + QString(2 * 0x7FF, '0'); // 0x7FF bytes announced
    const Case cases[] = {
        {"length bits 8-10 set", "frame 8710060012345678"}, // announces 0x710 bytes; the rest follows
        {"", "frame " + QString(2 * (0x710 - 4), 'a')},
        {"event shorter than its fields", "frame 8005060001020304ff"},
        {"array past the payload", "frame 800c0600c0000102030405060000ff0e"},
        {"structure past its data", "scan 010101010101 -50 " + name + "05ff"},
        {"name not UTF-8", "scan 020202020202 -50 " + AdvStructure(0x09, QByteArray::fromHex("ff fe 31 32 33 2d 34 35 36 3e 31"))},
        {"another company", "scan 030303030303 -50 " + AdvStructure(0xFF, QByteArray::fromHex("4c00")) + name},
        {"rejected name", "scan 040404040404 -50 " + AdvStructure(0x09, "Sensor X23-456>1")},
        {"unknown class", "frame 80000c00"},
        {"unknown event id", "frame 80000617"},
        {"", "frame " + oversized},
    };
    for (const Case &c : cases)
        ASSERT_TRUE(mPeer->Do(c.control)) << c.why;
    ASSERT_TRUE(mPeer->Do("scan 050505050505 -50 " + name));
    // The dongle's reports are read in turn: once the last one is listed, every one before it was read.
    ASSERT_TRUE(PollUntil([&] { return !List(scanner).isEmpty(); }));
    EXPECT_EQ(Names(List(scanner)), QStringList{"Good 123-456"});
    // A scan report whose name another report names differently refreshes the first device.
    ASSERT_TRUE(mPeer->Do("scan 050505050505 -40 " + AdvStructure(0x0A, QByteArray(1, char(0xF8))) +
                          AdvStructure(0x09, "Good 123-456>11")));
    ASSERT_TRUE(PollUntil([&] { return List(scanner).value(0).mHasLoggedData; }));
    auto *device = scanner->GetBLEDevice("Good 123-456");
    EXPECT_EQ(device->mRSSIBuffer.GetAverageTXPower(), (0 - 8) / 2); // 0xF8 recorded as -8
}

TEST_F(DongleScanner, SilentDongleTimesOutAndGoesOn) {
    StartPeer({});
    BLEDScanner::SetResponseTimeout(300);
    BLEDScanner *scanner = BLEDScanner::GetInstance();
    ASSERT_TRUE(mPeer->Do("silent"));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(scanner->StartScan()); // two commands, each waits out its time-out
    EXPECT_GE(timer.elapsed(), 550);
    ASSERT_TRUE(mPeer->Do("answer"));
    // Answered, the stop ends on the answer: a time-out this long would show on any machine.
    BLEDScanner::SetResponseTimeout(2 * GenerousWaitMs);
    timer.restart();
    ASSERT_TRUE(scanner->StopScan());
    EXPECT_LT(timer.elapsed(), GenerousWaitMs);
}

TEST_F(DongleScanner, UnpluggedDongleDropsEveryDeviceAndStartsOver) {
    StartPeer(StandardDongleDevices());
    BLEDScanner *scanner = BLEDScanner::GetInstance();
    ASSERT_TRUE(scanner->StartScan());
    ASSERT_TRUE(PollUntil([&] { return List(scanner).size() >= 3; }));
    BleRecorder linked, idle;
    auto *sensor = scanner->GetBLEDevice("Temp 123-456");
    sensor->SetEventHandler(&linked);
    ASSERT_TRUE(sensor->Connect(0));
    scanner->GetBLEDevice("OHBT_1")->SetEventHandler(&idle);
    ASSERT_TRUE(mPeer->Do("frame 80100600aabb")); // a packet cut off by the unplugging
    mPeer->Control("close");
    ASSERT_TRUE(mPeer->WaitForLine("CLOSED"));
    ASSERT_TRUE(PollUntil([&] { return linked.Disconnected() == std::vector<int>{-1}; }));
    EXPECT_EQ(idle.Disconnected(), std::vector<int>{-1});
    EXPECT_TRUE(List(scanner).isEmpty());
    EXPECT_FALSE(scanner->IsScanning());

    Replug(StandardDongleDevices());
    ASSERT_TRUE(scanner->StartScan());
    ASSERT_TRUE(PollUntil([&] { return List(scanner).size() >= 3; }));
}

// Unplugged while a user's Connect waits on discovery: the wait ends at once, with a failure, and
// the device the scanner dropped lives until that Connect has returned (ASan sees any use after).
TEST_F(DongleScanner, UnpluggedDuringConnectEndsTheWait) {
    QJsonArray devices = StandardDongleDevices();
    QJsonObject sensor = devices[0].toObject();
    sensor["stall_chars"] = true;
    devices[0] = sensor;
    StartPeer(devices);
    BLEDDevice::SetProcedureTimeout(2 * GenerousWaitMs);
    BLEDScanner *scanner = BLEDScanner::GetInstance();
    ASSERT_TRUE(scanner->StartScan());
    ASSERT_TRUE(PollUntil([&] { return scanner->GetBLEDevice("Temp 123-456") != nullptr; }));
    auto *device = static_cast<BLEDDevice *>(scanner->GetBLEDevice("Temp 123-456"));
    std::atomic<int> result{-1};
    QElapsedTimer timer;
    timer.start();
    std::thread user([&] { result = device->Connect(0) ? 1 : 0; });
    ASSERT_TRUE(mPeer->WaitForLine("CMD 4.3")); // characteristic discovery asked, never answered
    mPeer->Control("close");
    ASSERT_TRUE(mPeer->WaitForLine("CLOSED"));
    ASSERT_TRUE(PollUntil([&] { return List(scanner).isEmpty(); }));
    user.join();
    EXPECT_EQ(result, 0);
    EXPECT_LT(timer.elapsed(), GenerousWaitMs); // not the step's time-out, twice as long
    BLEDScanner::FreeInstance(); // deletes the dropped device only now its Connect has returned
}

TEST_F(DongleScanner, SyncAdvertAndSleep) {
    StartPeer({});
    BLEDScanner *scanner = BLEDScanner::GetInstance();
    ASSERT_TRUE(scanner->StartScan());
    ASSERT_TRUE(scanner->DoSyncAdvert("Sync"));
    const QStringList data = mPeer->Lines("CMD 6.9");
    ASSERT_EQ(data.size(), 11);
    EXPECT_EQ(data[0], "CMD 6.9 000706" + QString::fromLatin1(QByteArray("\x09Sync0").toHex()));
    EXPECT_EQ(data[10], "CMD 6.9 000706" + QString::fromLatin1(QByteArray("\x09Sync9").toHex()));
    EXPECT_EQ(mPeer->Lines("CMD 6.8"), QStringList{"CMD 6.8 32003200" "07"});
    EXPECT_EQ(mPeer->Lines("CMD 6.1"), QStringList({"CMD 6.1 0400", "CMD 6.1 0000"}));

    scanner->Sleep();
    EXPECT_FALSE(scanner->IsScanning());
    ASSERT_TRUE(mPeer->WaitForLine("CMD 6.4"));
    scanner->Resume();
    EXPECT_TRUE(scanner->IsScanning());
    EXPECT_TRUE(PollUntil([&] { return mPeer->Lines("CMD 6.2").size() == 2; }));
}

} // namespace

namespace {

std::atomic<quint64> sReportClock{1000000};
quint64 ReportClock() {
    return sReportClock.load();
}

// A scan report as the dongle sends it: signal strength, the sender's address, flags, transmit
// power and the complete local name.
QByteArray ScanReport(quint8 address, const QByteArray &name, int rssi) {
    QByteArray data = QByteArray::fromHex("020106") + QByteArray::fromHex("020af8");
    data += char(name.size() + 1);
    data += char(0x09);
    data += name;
    QByteArray payload;
    payload += char(rssi);
    payload += char(0);
    payload += QByteArray::fromHex("00a1a2a3a4a5");
    payload[2] = char(address);
    payload += char(0);
    payload += char(0xFF);
    payload += char(data.size());
    payload += data;
    return payload;
}

void Report(BLEDScanner &scanner, quint8 address, const QByteArray &name, int rssi = -60) {
    const QByteArray payload = ScanReport(address, name, rssi);
    scanner.ble_evt_gap_scan_response(reinterpret_cast<const quint8 *>(payload.constData()), payload.size());
}

QVector<std::pair<QString, int>> Listing(BLEDScanner &scanner) {
    QVector<BLEDeviceInfo> devices;
    scanner.GetAvailableDevices(devices);
    QVector<std::pair<QString, int>> listing;
    for (const BLEDeviceInfo &device : devices)
        listing.append({device.mName, device.mRSSI});
    return listing;
}

class DongleScanReports : public testing::Test {
protected:
    void SetUp() override { IBLEDevice::SetClock(&ReportClock); }
    void TearDown() override { IBLEDevice::SetClock(nullptr); }
};

} // namespace

// Reports find their sender by address however devices come and go: refreshed in place, new after
// expiry or clearing, and listed in the order the scanner keeps (equal names newest first).
TEST_F(DongleScanReports, SendersFoundByAddress) {
    BLEDScanner scanner;
    Report(scanner, 1, "Temp 123-456>1", -50);
    Report(scanner, 2, "Temp 123-456>1", -70);
    Report(scanner, 3, "Force 222-333>2", -80);
    using Listed = QVector<std::pair<QString, int>>;
    EXPECT_EQ(Listing(scanner), (Listed{{"Force 222-333", -80}, {"Temp 123-456", -70}, {"Temp 123-456", -50}}));

    // The same sender again: one device, renamed, its signal averaged in.
    Report(scanner, 1, "Temp 123-999>1", -60);
    EXPECT_EQ(Listing(scanner), (Listed{{"Force 222-333", -80}, {"Temp 123-456", -70}, {"Temp 123-999", -55}}));
    // Refused names change nothing, and a sender without a name adds nobody.
    Report(scanner, 1, "no dash here", -10);
    Report(scanner, 4, "", -10);
    EXPECT_EQ(Listing(scanner).size(), 3);

    // Senders 2 and 3 age out; sender 2 then comes back as a new device with a fresh signal.
    sReportClock += 3000;
    Report(scanner, 1, "Temp 123-999>1", -60);
    sReportClock += 2001;
    EXPECT_EQ(Listing(scanner), (Listed{{"Temp 123-999", -56}}));
    Report(scanner, 2, "Temp 123-456>1", -40);
    Report(scanner, 2, "Temp 123-456>1", -42);
    EXPECT_EQ(Listing(scanner), (Listed{{"Temp 123-456", -41}, {"Temp 123-999", -56}}));

    // Cleared by the layer: the next report of that sender starts over.
    IBLEDevice *sensor = scanner.GetBLEDevice("Temp 123-999");
    ASSERT_NE(sensor, nullptr);
    scanner.ClearDeviceList(sensor);
    Report(scanner, 1, "Temp 123-777>1", -90);
    EXPECT_EQ(Listing(scanner), (Listed{{"Temp 123-456", -41}, {"Temp 123-777", -90}}));
    scanner.ClearDeviceList(nullptr);
    EXPECT_TRUE(Listing(scanner).isEmpty());
    Report(scanner, 2, "Temp 123-456>1", -30);
    EXPECT_EQ(Listing(scanner), (Listed{{"Temp 123-456", -30}}));
}
