// A wireless sensor on its USB cable found by the hardware layer and built as the real wireless
// interface: its log status decides whether the user is asked before it connects and whether the
// firmware manager is offered it; a declined device goes again.
#include "hardware/interfaces/BLEInterface.h"

#include "WirelessInterfaceFixture.h"
#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "firmware/OrvekFirmwareMgr.h"
#include "support/WirelessSensorUsbBackend.h"

namespace {

// The simulator behind the USB seam, as the USB manager hands it to discovery.
struct SensorOnUsb {
    SensorOnUsb() {
        mRecord.key = 7;
        mRecord.handle = mBackend.Open(7);
        mRecord.vendorId = 0x0945;
        mRecord.productId = 1025;
    }
    ~SensorOnUsb() { mBackend.Close(std::exchange(mRecord.handle, nullptr)); }
    // Record 31 of the sensor's memory: whether what it logged is flagged as data.
    bool SetFlagged(bool flagged) {
        OrvekBLEDriver probe;
        probe.SetUsbDriver(&mUsb);
        const quint8 one = 1;
        const bool done = flagged ? probe.WriteNVR(31, &one, 1) : probe.DeleteNVR(31);
        probe.SetUsbDriver(nullptr);
        return done;
    }
    WirelessSensorSimulator mSensor;
    WirelessSensorUsbBackend mBackend{&mSensor, 1025};
    UsbDeviceRecord mRecord;
    LibUsbDriver mUsb{&mRecord, &mBackend};
};

} // namespace

TEST_F(WirelessInterfaceTest, UsbDiscoveryAsksAboutLoggedDataThroughTheInterface) {
    SensorOnUsb device;
    device.mSensor.mLinkInfo = QByteArray::fromHex("0000000014143000ff01"); // not linked over the air
    WirelessEvents events(*mHardware);
    struct Case {
        const char *status; // the log-status reply
        bool flagged;       // record 31
        bool waiting;       // an interface of the type waits for its device
        bool answer;
        const char *seen;   // the layer's events while the device is added
        bool registered;
    };
    // Asked, the interface is polled first and announces itself and its sensor; the layer then
    // announces the interface again, and its sensor again only for a new interface. Not asked, the
    // sensor comes with the interface's first poll.
    const Case cases[] = {
        {"00000000", false, false, true, "connected", true}, // nothing logged
        {"00100000", false, false, true, "connected", true}, // runs, none flagged as data
        {"00100000", true, false, true, "connected,sensor 2001,harvest?,connected,sensor 2001", false},
        {"01000000", false, false, false, "connected,sensor 2001,harvest?", false}, // logging, declined
        {"00100000", true, true, true, "connected,sensor 2001,harvest?,connected", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << (c.waiting ? " waiting" : ""));
        device.mSensor.mLogStatus = QByteArray::fromHex(c.status);
        ASSERT_TRUE(device.SetFlagged(c.flagged));
        events.mHarvest = c.answer;
        if (c.waiting)
            ASSERT_TRUE(mHardware->AddInterface(
                new BLEInterface(ZData::InterfaceType::Enum(1025), ZData::InterfaceSubType::None)));
        events.Take();
        mHardware->OnDeviceAdded(&device.mUsb);
        EXPECT_EQ(events.Take().join(',').toStdString(), c.seen);
        EXPECT_EQ(OrvekFirmwareMgr::Instance()->IsDeviceRegistered(&device.mUsb), c.registered);
        const Quorv::InterfaceCollection interfaces = mHardware->GetInterfaces();
        ASSERT_EQ(interfaces.size(), c.answer ? 1 : 0);
        if (c.answer) {
            auto *interface = dynamic_cast<BLEInterface *>(interfaces.first());
            ASSERT_NE(interface, nullptr);
            EXPECT_EQ(interface->GetUsbDriver(), &device.mUsb);
            interface->PollForConnections();
            ASSERT_NE(SensorOn(interface, 0), nullptr);
            EXPECT_EQ(SensorOn(interface, 0)->GetID(), 2001);
            mHardware->RemoveInterface(interface, true, false); // lets go of the USB link
        }
        OrvekFirmwareMgr::Instance()->OnDeviceRemoved(&device.mUsb, nullptr);
    }
}
