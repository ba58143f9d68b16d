#include "BlueZStandIn.h"
#include "DongleFixture.h"

#include "devicecomm/ble/MacBLEDevice.h"
#include "devicecomm/ble/MacBLEScanner.h"

namespace {

constexpr int sCommand = 0x4A000002, sResponse = 0x4A000003;

// Both scanners at once, as the hardware layer uses them: one listing of both, then a sensor on
// each connected, discovered, commanded and notified until its link is lost.
class BleTransportEndToEnd : public DongleFixture {
protected:
    void TearDown() override {
        IBLEScanner::FreeInstance();
        mBlueZ.reset();
        MacBLEScanner::SetBusAddress(QString());
        DongleFixture::TearDown();
    }
    std::unique_ptr<BlueZStandIn> mBlueZ;
};

// Connects, writes 20 bytes, waits for the echo, and has the peer end the link unasked.
void Exercise(IBLEDevice *device, const std::function<bool()> &dropLink) {
    BleRecorder receiver;
    device->SetEventHandler(&receiver);
    ASSERT_TRUE(device->Connect(5000));
    ASSERT_TRUE(device->EnableNotifications(sResponse, true));
    QByteArray command(20, 0);
    for (int i = 0; i < 20; ++i)
        command[i] = char(0x40 + i);
    ASSERT_TRUE(device->SendData(sCommand, command.constData(), command.size(), false));
    ASSERT_TRUE(PollUntil([&] { return !receiver.Data().empty(); }));
    QByteArray reversed = command;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(receiver.Data()[0], std::make_pair(sResponse, reversed));
    ASSERT_TRUE(dropLink());
    ASSERT_TRUE(PollUntil([&] { return !receiver.Disconnected().empty(); }));
    EXPECT_NE(receiver.Disconnected()[0], 0);
}

TEST_F(BleTransportEndToEnd, BothScannersFindConnectAndLoseSensors) {
    StartPeer(StandardDongleDevices());
    mBlueZ = std::make_unique<BlueZStandIn>(StandardBlueZDevices());
    ASSERT_TRUE(mBlueZ->IsStarted());
    MacBLEScanner::SetBusAddress(mBlueZ->Address());
    IBLEScanner *platform = IBLEScanner::GetInstance();
    BLEDScanner *dongle = BLEDScanner::GetInstance();
    ASSERT_TRUE(dongle->StartScan());
    ASSERT_TRUE(platform->StartScan());

    const auto listing = [&] {
        QVector<BLEDeviceInfo> devices;
        platform->GetAvailableDevices(devices);
        dongle->GetAvailableDevices(devices);
        return devices;
    };
    const QStringList names{"OHBT_1", "OHBT_1", "Polar H7 1A2B3C4D", "Polar H7 1A2B3C4D", "Temp 123-456", "Temp 123-456"};
    ASSERT_TRUE(PollUntil([&] { return Names(listing()) == names; })) << Names(listing()).join(", ").toStdString();
    const QVector<BLEDeviceInfo> devices = listing();
    const int types[] = {18, 18, 24, 24, 1025, 1025};
    for (int i = 0; i < devices.size(); ++i)
        EXPECT_EQ(devices[i].mInterfaceType, types[i]) << devices[i].mName.toStdString();

    Exercise(dongle->GetBLEDevice("Temp 123-456"), [&] { return mPeer->Do("drop 0 0x0208"); });
    Exercise(platform->GetBLEDevice("Temp 123-456"), [&] { return mBlueZ->Do("drop dev_0A_0B_0C_0D_0E_01"); });
    // Lost links end the devices; both scanners list them again from their next advertisements.
    ASSERT_TRUE(PollUntil([&] { return Names(listing()) == names; }));
}

} // namespace
