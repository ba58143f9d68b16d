#include "BlueZStandIn.h"
#include "DongleFixture.h"

#include "devicecomm/ble/MacBLEDevice.h"
#include "devicecomm/ble/MacBLEScanner.h"

#include <QElapsedTimer>

#include <cmath>

namespace {

// Characteristic ids as GetCharacteristicIds returns them and SendData and RecvData take them.
// They differ from their service's id 0x4A000000 only in the low byte.
constexpr int sCommand = 0x4A000002, sResponse = 0x4A000003;

class PlatformScanner : public testing::Test {
protected:
    // The address is set before the old instance is freed and the new one fetched, so the new
    // scanner cannot pick up an earlier test's bus.
    void Start(const QJsonArray &devices) {
        mBlueZ = std::make_unique<BlueZStandIn>(devices);
        ASSERT_TRUE(mBlueZ->IsStarted());
        MacBLEScanner::SetBusAddress(mBlueZ->Address());
        IBLEScanner::FreeInstance();
        mScanner = IBLEScanner::GetInstance();
        ASSERT_NE(mScanner, nullptr);
        ASSERT_EQ(MacBLEScanner::GetInstance(), mScanner);
    }
    void TearDown() override {
        IBLEScanner::FreeInstance();
        mBlueZ.reset();
        MacBLEScanner::SetBusAddress(QString());
        MacBLEScanner::SetAdvertStepMs(400);
        MacBLEDevice::SetDiscoveryTimeout(10000);
    }
    QVector<BLEDeviceInfo> List() {
        QVector<BLEDeviceInfo> devices;
        mScanner->GetAvailableDevices(devices);
        return devices;
    }
    QStringList Names() {
        QStringList names;
        for (const BLEDeviceInfo &device : List())
            names << device.mName;
        return names;
    }
    // The cast is unchecked and relies on this scanner handing out MacBLEDevice objects. A null
    // result stays null, so callers can still test for it.
    MacBLEDevice *Device(const QString &name) { return static_cast<MacBLEDevice *>(mScanner->GetBLEDevice(name)); }

    std::unique_ptr<BlueZStandIn> mBlueZ;
    // Not owned here: FreeInstance ends its life.
    IBLEScanner *mScanner = nullptr;
};

TEST_F(PlatformScanner, ListsConnectsDiscoversAndTalks) {
    Start(StandardBlueZDevices());
    ASSERT_TRUE(mScanner->StartScan());
    EXPECT_TRUE(mScanner->IsScanning());
    EXPECT_TRUE(mScanner->StartScan()); // once per process
    ASSERT_TRUE(mBlueZ->WaitForLine("CALL SetDiscoveryFilter Transport=le DuplicateData=1"));
    ASSERT_TRUE(mBlueZ->WaitForLine("CALL StartDiscovery"));
    EXPECT_EQ(mBlueZ->Lines("CALL StartDiscovery").size(), 1);
    // The list comes in this order, and the indexes 0 to 2 below depend on it.
    const QStringList expected{"OHBT_1", "Polar H7 1A2B3C4D", "Temp 123-456"}; // the rejected name is not listed
    ASSERT_TRUE(PollUntil([&] { return Names() == expected; }));
    const QVector<BLEDeviceInfo> devices = List();
    EXPECT_EQ(devices[0].mInterfaceType, 18);
    EXPECT_EQ(devices[1].mInterfaceType, 24);
    EXPECT_EQ(devices[2].mInterfaceType, 1025);
    EXPECT_EQ(devices[2].mRSSI, -58);
    // The distance is 10^((transmit power - RSSI) / 20): with 0 and -70 that is 10^3.5, about
    // 3162.
    EXPECT_DOUBLE_EQ(devices[1].mDistance, std::pow(10.0, (0 + 70) / 20.0)); // no transmit power: 0

    MacBLEDevice *sensor = Device("Temp 123-456");
    ASSERT_NE(sensor, nullptr);
    BleRecorder receiver;
    sensor->SetEventHandler(&receiver);
    EXPECT_FALSE(sensor->SendData(sCommand, "x", 1, false));
    // The checks that follow do not poll, so Connect may return true only after OnConnected was
    // delivered and the services and characteristics are known.
    ASSERT_TRUE(sensor->Connect(5000));
    EXPECT_TRUE(mBlueZ->WaitForLine("CALL Connect dev_0A_0B_0C_0D_0E_01"));
    EXPECT_TRUE(sensor->IsConnected());
    EXPECT_EQ(receiver.Connected(), 1);
    // 16-bit UUIDs appear with their two bytes swapped: 0x1800 reads as 0x0018.
    EXPECT_EQ(sensor->GetServiceIds(), (QVector<int>{0x4A000000, 0x0018}));
    EXPECT_EQ(sensor->GetCharacteristicIds(), (QVector<int>{sCommand, sResponse}));
    EXPECT_TRUE(List()[2].mIsConnected);

    // Has to precede the writes, since their echo comes back as a notification on this
    // characteristic.
    ASSERT_TRUE(sensor->EnableNotifications(sResponse, true));
    EXPECT_TRUE(mBlueZ->WaitForLine("NOTIFY /service0010/char0015 on"));
    QByteArray command(20, 0);
    // Distinct bytes, 0x30 to 0x43, make the reversed echo distinguishable from the command
    // itself.
    for (int i = 0; i < 20; ++i)
        command[i] = char(0x30 + i);
    ASSERT_TRUE(sensor->SendData(sCommand, command.constData(), command.size(), false));
    EXPECT_TRUE(mBlueZ->WaitForLine("WRITE /service0010/char0012 len=20 type=command"));
    ASSERT_TRUE(PollUntil([&] { return receiver.Data().size() == 1; }));
    QByteArray reversed = command;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(receiver.Data()[0], std::make_pair(sResponse, reversed));
    ASSERT_TRUE(sensor->SendData(sCommand, "ab", 2, true));
    EXPECT_TRUE(mBlueZ->WaitForLine("WRITE /service0010/char0012 len=2 type=request"));
    ASSERT_TRUE(sensor->RecvData(sResponse, 20));
    // Three entries: the echoes of the 20-byte write and of "ab", then the value read, which is
    // the characteristic's own path.
    ASSERT_TRUE(PollUntil([&] { return receiver.Data().size() == 3; }));
    EXPECT_EQ(receiver.Data()[2], std::make_pair(sResponse, QByteArray("/service0010/char0015")));
    // True only means the read was started; its failure arrives later through OnError with the
    // characteristic's id. An unknown id is refused at once, as the last check shows.
    ASSERT_TRUE(sensor->RecvData(sCommand, 20)); // this read fails
    ASSERT_TRUE(PollUntil([&] { return !receiver.Errors().empty(); }));
    EXPECT_EQ(receiver.Errors()[0], std::make_pair(sCommand, 5));
    EXPECT_FALSE(sensor->RecvData(0x4A000009, 1));

    // Asked for: reason 0, the device stays listed.
    ASSERT_TRUE(sensor->Disconnect());
    ASSERT_TRUE(PollUntil([&] { return receiver.Disconnected() == std::vector<int>{0}; }));
    EXPECT_FALSE(sensor->IsConnected());
    EXPECT_EQ(Device("Temp 123-456"), sensor);
    EXPECT_TRUE(sensor->GetCharacteristicIds().isEmpty());
    // Lost unasked: a non-zero reason, and the device is gone.
    ASSERT_TRUE(sensor->Connect(5000));
    EXPECT_EQ(sensor->GetCharacteristicIds(), (QVector<int>{sCommand, sResponse}));
    ASSERT_TRUE(mBlueZ->Do("drop dev_0A_0B_0C_0D_0E_01"));
    ASSERT_TRUE(PollUntil([&] { return receiver.Disconnected().size() == 2; }));
    EXPECT_NE(receiver.Disconnected()[1], 0);
    // Either outcome counts: the name is gone, or it is listed again under another object. The old
    // pointer is only compared from here on, not dereferenced.
    EXPECT_TRUE(PollUntil([&] { return !Names().contains("Temp 123-456") || Device("Temp 123-456") != sensor; }));

    ASSERT_TRUE(mScanner->StopScan());
    EXPECT_TRUE(mBlueZ->WaitForLine("CALL StopDiscovery"));
    EXPECT_FALSE(mScanner->IsScanning());
}

TEST_F(PlatformScanner, BadSignalsAndUnknownValuesAreIgnored) {
    Start(StandardBlueZDevices());
    ASSERT_TRUE(mScanner->StartScan());
    ASSERT_TRUE(PollUntil([&] { return Names().size() == 3; }));
    MacBLEDevice *sensor = Device("Temp 123-456");
    BleRecorder receiver;
    sensor->SetEventHandler(&receiver);
    ASSERT_TRUE(sensor->Connect(5000));
    ASSERT_TRUE(mBlueZ->Do("bad dev_0A_0B_0C_0D_0E_01"));
    // Sent after the bad signals, so its arrival shows they have been dealt with. Being the only
    // entry, it also shows that none of them reached the receiver as data.
    ASSERT_TRUE(mBlueZ->Do("notify dev_0A_0B_0C_0D_0E_01 /service0010/char0015 0102"));
    ASSERT_TRUE(PollUntil([&] { return receiver.Data().size() == 1; }));
    EXPECT_EQ(receiver.Data()[0], std::make_pair(sResponse, QByteArray::fromHex("0102")));
    EXPECT_TRUE(sensor->IsConnected());
    EXPECT_EQ(sensor->GetRSSI(), -58);
    EXPECT_EQ(sensor->mName, "Temp 123-456");
    EXPECT_EQ(Names().size(), 3); // the nameless device is not listed
    EXPECT_TRUE(receiver.Errors().empty());
}

TEST_F(PlatformScanner, FailedLinksAndStalledDiscovery) {
    QJsonArray devices = StandardBlueZDevices();
    QJsonObject refused = devices[2].toObject();
    // toObject returns a copy, so the changed object must be stored back into the array.
    refused["fail"] = true;
    devices[2] = refused;
    devices.append(QJsonObject{{"id", "dev_0A_0B_0C_0D_0E_05"},
                               {"name", "Cart 123-456>5"},
                               {"services", QJsonArray{QJsonArray{"/service0050", "4a5c0000-0000-0000-0000-000000000000"}}}});
    Start(devices);
    // Longer than the 300 ms the cart's Connect waits below, so that call gives up first and the
    // link is ended about 100 ms later.
    MacBLEDevice::SetDiscoveryTimeout(400);
    ASSERT_TRUE(mScanner->StartScan());
    ASSERT_TRUE(PollUntil([&] { return Names().size() == 4; }));
    // The suffix ">5" is absent from the listed name, and the type is 1024 + 5 = 1029. The cart
    // sorts before the other three, hence index 0.
    EXPECT_EQ(List()[0].mInterfaceType, 1029);
    EXPECT_EQ(List()[0].mInterfaceSubType, 2);

    MacBLEDevice *balance = Device("OHBT_1");
    BleRecorder refusedReceiver;
    balance->SetEventHandler(&refusedReceiver);
    EXPECT_FALSE(balance->Connect(-1)); // started, not waited for
    ASSERT_TRUE(PollUntil([&] { return !refusedReceiver.Errors().empty(); }));
    // The id 0 shows that the two-argument OnError was called; the other overload would have
    // recorded -2.
    EXPECT_EQ(refusedReceiver.Errors()[0], std::make_pair(0, 1));
    EXPECT_EQ(Device("OHBT_1"), balance);

    // Its maker's service never shows characteristics: the watchdog ends the link.
    MacBLEDevice *cart = Device("Cart 123-456");
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(cart->Connect(300));
    // Leaves 10 ms of slack below the requested 300 ms.
    EXPECT_GE(timer.elapsed(), 290);
    ASSERT_TRUE(mBlueZ->WaitForLine("CALL Disconnect dev_0A_0B_0C_0D_0E_05"));

    MacBLEDevice *strap = Device("Polar H7 1A2B3C4D");
    // Unlike -1, a wait of 0 reports success for an attempt still under way, so the connection
    // itself has to be polled for.
    EXPECT_TRUE(strap->Connect(0)); // returns at once
    ASSERT_TRUE(PollUntil([&] { return strap->IsConnected(); }));
    EXPECT_EQ(strap->GetCharacteristicIds(), QVector<int>{0x372A});
    mScanner->Reset();
    EXPECT_EQ(strap->GetEventHandler(), nullptr);
}

// Losing the whole service must look to the receiver like a link lost unasked: one disconnection
// with a non-zero reason, and the old device object no longer listed.
TEST_F(PlatformScanner, BlueZLeavingTheBusDropsLinks) {
    Start(StandardBlueZDevices());
    ASSERT_TRUE(mScanner->StartScan());
    ASSERT_TRUE(PollUntil([&] { return Names().size() == 3; }));
    MacBLEDevice *sensor = Device("Temp 123-456");
    BleRecorder receiver;
    sensor->SetEventHandler(&receiver);
    ASSERT_TRUE(sensor->Connect(5000));
    ASSERT_TRUE(mBlueZ->Do("leave"));
    ASSERT_TRUE(PollUntil([&] { return receiver.Disconnected().size() == 1; }));
    EXPECT_NE(receiver.Disconnected()[0], 0);
    EXPECT_TRUE(PollUntil([&] { return !Names().contains("Temp 123-456") || Device("Temp 123-456") != sensor; }));
}

TEST_F(PlatformScanner, NoBusNoScan) {
    MacBLEScanner::SetBusAddress("unix:path=/nonexistent/prism-bus");
    IBLEScanner::FreeInstance();
    mScanner = IBLEScanner::GetInstance();
    EXPECT_FALSE(mScanner->StartScan());
    // A repeated call succeeds when a scan is running; after a failed start it must fail again.
    EXPECT_FALSE(mScanner->StartScan());
    EXPECT_FALSE(mScanner->IsScanning());
    EXPECT_TRUE(List().isEmpty());
}

TEST_F(PlatformScanner, SyncAdvertAndSleep) {
    Start(StandardBlueZDevices());
    // Eight adverts at 30 ms take about a quarter of a second, against 3.2 seconds at the default
    // step of 400 ms.
    MacBLEScanner::SetAdvertStepMs(30);
    ASSERT_TRUE(mScanner->StartScan());
    ASSERT_TRUE(mScanner->DoSyncAdvert("Sync"));
    for (int k = 0; k < 8; ++k)
        ASSERT_TRUE(mBlueZ->WaitForLine(QStringLiteral("ADVERT broadcast Sync%1").arg(k))) << k;
    // The last advert is withdrawn a step after it went out.
    EXPECT_TRUE(PollUntil([&] { return mBlueZ->Lines("UNADVERT").size() >= 8; }));
    // The poll accepts eight or more, so this exact count catches a surplus withdrawal.
    EXPECT_EQ(mBlueZ->Lines("UNADVERT").size(), 8);

    mScanner->Sleep();
    EXPECT_FALSE(mScanner->IsScanning());
    ASSERT_TRUE(mBlueZ->WaitForLine("CALL StopDiscovery"));
    mScanner->Resume();
    EXPECT_TRUE(mScanner->IsScanning());
    // One call from StartScan and one from Resume. IsScanning turns true at once, while the bus
    // call may show up later.
    EXPECT_TRUE(PollUntil([&] { return mBlueZ->Lines("CALL StartDiscovery").size() == 2; }));
}

} // namespace
