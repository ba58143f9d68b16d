#include "FakeUsbBackend.h"

#include "devicecomm/bluetooth/NimbrelUsbDriverMgr.h"
#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/usb/UsbDriverEventHandler.h"
#include "devicecomm/usb/UsbDriverMgrList.h"

#include <libusb.h>

#include <gtest/gtest.h>

namespace {

using T = FakeUsbBackend::Transfer;

class Handler : public UsbDriverEventHandler {
public:
    void OnDeviceAdded(UsbDriver *driver) override {
        mEvents.push_back("added " + std::to_string(driver->GetVendorID()) + ":" + std::to_string(driver->GetProductID()));
    }
    void OnDeviceRemoved(UsbDriver *driver) override {
        mEvents.push_back("removed " + std::to_string(driver->GetVendorID()) + ":" + std::to_string(driver->GetProductID()));
    }
    std::vector<std::string> mEvents;
};

QByteArray FirmwareImage() {
    QByteArray image(UsbDriver::TethrixFirmwareSize, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    return image;
}

struct Bus {
    Bus() {
        auto owned = std::make_unique<FakeUsbBackend>();
        fake = owned.get();
        manager = std::make_unique<LibUsbDriverMgr>(std::move(owned));
    }
    FakeUsbBackend *fake;
    std::unique_ptr<LibUsbDriverMgr> manager;
    Handler handler;
};

} // namespace

// Scans run only while the counter allows, open each known device once and report arrivals and
// removals; unknown vendors, devices that cannot be opened or claimed are skipped.
TEST(LibUsbDriverMgr, ScansOpenAndReport) {
    Bus bus;
    bus.fake->mDevices = {{0x0101, 0x2457, 0x1022}, {0x0102, 0x1234, 0x0001}, {0x0103, 0x8866, 0x8866},
                          {0x0104, 0x0945, 0x0020}, {0x0105, 0x2457, 0x1002}};
    bus.fake->mRefuseOpen = {0x0104};
    bus.fake->mRefuseClaim = {0x0105};
    EXPECT_FALSE(bus.manager->CheckDevices(&bus.handler)); // counter 0: no scan
    EXPECT_EQ(bus.fake->mScans, 0);

    bus.manager->SetRescanCounter(3);
    for (int i = 0; i < 4; ++i)
        bus.manager->CheckDevices(&bus.handler);
    EXPECT_EQ(bus.fake->mScans, 3); // one notification, three scans
    EXPECT_EQ(bus.handler.mEvents, (std::vector<std::string>{"added 9303:4130", "added 34918:34918"}));
    EXPECT_EQ(bus.manager->GetDeviceCount(), 2);
    EXPECT_EQ(std::count(bus.fake->mLog.begin(), bus.fake->mLog.end(), "claim 259:1"), 1); // Brolight: interface 1
    EXPECT_EQ(std::count(bus.fake->mLog.begin(), bus.fake->mLog.end(), "close 261"), 3);   // claim refused

    bus.fake->mDevices.erase(bus.fake->mDevices.begin()); // unplugged
    bus.manager->SetRescanCounter(1);
    bus.manager->CheckDevices(&bus.handler);
    EXPECT_EQ(bus.handler.mEvents.back(), "removed 9303:4130");
    EXPECT_EQ(bus.fake->mLog.back(), "close 257");

    std::vector<UsbDriver *> devices{nullptr};
    EXPECT_TRUE(bus.manager->GetAllDevices(devices, 0));
    EXPECT_EQ(devices.size(), 1u);
    EXPECT_EQ(bus.manager->ConnectDevice(&bus.handler, "anything"), nullptr);
    bus.manager->Reset(nullptr, nullptr); // a null handler hears nothing
    EXPECT_EQ(bus.manager->GetDeviceCount(), 0);
    EXPECT_EQ(bus.fake->mOpen, 0);
    bus.fake->mListWorks = false;
    bus.manager->SetRescanCounter(1);
    EXPECT_FALSE(bus.manager->CheckDevices(&bus.handler));
}

// The link device: unprogrammed it gets the firmware and is never reported; programmed it is
// reported with the product id of the sensor behind it.
TEST(LibUsbDriverMgr, LinkDeviceFirmwareAndProductId) {
    Bus bus;
    bus.fake->mDevices = {{0x0201, 0x0945, 1}};
    UsbDriver::SetTethrixFirmware(QByteArray(100, 'x')); // not an image: nothing may be sent
    bus.manager->SetRescanCounter(1);
    bus.manager->CheckDevices(&bus.handler);
    EXPECT_TRUE(bus.handler.mEvents.empty());
    EXPECT_EQ(bus.fake->Remaining(), 0);

    const QByteArray image = FirmwareImage();
    UsbDriver::SetTethrixFirmware(image);
    bus.fake->Expect({0x42, 0xA0, 0x7F92, 0, 1, QByteArray(1, '\x01'), {}});
    for (int offset = 0; offset < image.size(); offset += 1000) {
        const int piece = std::min(1000, image.size() - offset);
        bus.fake->Expect({0x42, 0xA0, static_cast<quint16>(offset), 0, piece, image.mid(offset, piece), {}});
    }
    bus.fake->Expect({0x42, 0xA0, 0x7F92, 0, 1, QByteArray(1, '\x00'), {}});
    bus.manager->SetRescanCounter(1);
    bus.manager->CheckDevices(&bus.handler);
    EXPECT_EQ(bus.fake->Remaining(), 0);
    EXPECT_TRUE(bus.handler.mEvents.empty());
    EXPECT_EQ(bus.manager->GetDeviceCount(), 0);
    UsbDriver::SetTethrixFirmware(QByteArray());

    // Back with its firmware under a new address.
    bus.fake->mDevices = {{0x0202, 0x0945, 2}};
    bus.fake->Expect({0xC2, 0xED, 0, 0, 2, {}, QByteArray("\x05\x01", 2)});
    bus.manager->SetRescanCounter(1);
    bus.manager->CheckDevices(&bus.handler);
    EXPECT_EQ(bus.handler.mEvents, std::vector<std::string>{"added 2373:261"});

    // An answer of one byte keeps the descriptor's id; so does 0.
    Bus other;
    other.fake->mDevices = {{0x0301, 0x0945, 2}, {0x0302, 0x0945, 2}};
    other.fake->Expect({0xC2, 0xED, 0, 0, 2, {}, QByteArray("\x05", 1)});
    other.fake->Expect({0xC2, 0xED, 0, 0, 2, {}, QByteArray("\x00\x00", 2)});
    other.manager->SetRescanCounter(1);
    other.manager->CheckDevices(&other.handler);
    EXPECT_EQ(other.handler.mEvents, (std::vector<std::string>{"added 2373:2", "added 2373:2"}));
}

// Transfers: the setup packet's fields, counts, refusals before anything is sent, a pulled device.
TEST(LibUsbDriverMgr, Transfers) {
    Bus bus;
    bus.fake->mDevices = {{0x0401, 0x2457, 0x101E}};
    bus.manager->SetRescanCounter(1);
    UsbDriver *driver = nullptr;
    struct Keep : UsbDriverEventHandler {
        UsbDriver **out;
        void OnDeviceAdded(UsbDriver *d) override { *out = d; }
        void OnDeviceRemoved(UsbDriver *) override { *out = nullptr; }
    } keep;
    keep.out = &driver;
    bus.manager->CheckDevices(&keep);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->GetConnectionType(), 1);
    EXPECT_EQ(driver->GetTransferDriver(), driver);

    unsigned char buffer[64] = {};
    int count = -1;
    bus.fake->Expect({0xC2, 0x12, 0xFFFF, 0x0001, 64, {}, QByteArray("abc")});
    EXPECT_TRUE(driver->VendorRequestIn(0x12, 0x1FFFF, 0x10001, buffer, 64, &count)); // low 16 bits sent
    EXPECT_EQ(count, 3);                                                                 // fewer bytes: still true
    bus.fake->Expect({0x42, 0x13, 7, 8, 2, QByteArray("hi"), {}});
    EXPECT_TRUE(driver->VendorRequestOut(0x13, 7, 8, "hi", 2));
    bus.fake->Expect({0x42, 0x13, 7, 8, 2, QByteArray("hi"), {}, 1});
    EXPECT_FALSE(driver->VendorRequestOut(0x13, 7, 8, "hi", 2)); // one byte short
    bus.fake->Expect({0, 0x82, 0, 0, 64, {}, QByteArray(10, 'z')});
    EXPECT_TRUE(driver->BulkReadRequest(0x82, buffer, 64, &count));
    EXPECT_EQ(count, 10);
    EXPECT_EQ(bus.fake->mLastBulkTimeout, 15000u);
    bus.fake->Expect({0, 0x82, 0, 0, 64, {}, {}, LIBUSB_ERROR_NO_DEVICE}); // pulled during the read
    EXPECT_FALSE(driver->BulkReadRequest(0x82, buffer, 64, &count));
    EXPECT_EQ(count, 0);

    // Refused before anything reaches the bus.
    EXPECT_FALSE(driver->VendorRequestIn(1, 0, 0, buffer, -1, &count));
    EXPECT_FALSE(driver->VendorRequestIn(1, 0, 0, buffer, 65536, &count));
    EXPECT_FALSE(driver->VendorRequestIn(1, 0, 0, nullptr, 4, &count));
    EXPECT_FALSE(driver->VendorRequestOut(1, 0, 0, nullptr, 4));
    EXPECT_FALSE(driver->BulkReadRequest(0x82, buffer, -5, &count));
    EXPECT_FALSE(driver->BulkWriteRequest(0x02, nullptr, 5, &count));
    EXPECT_EQ(bus.fake->Remaining(), 0);
    EXPECT_FALSE(driver->AbortEp(0x82));
    EXPECT_TRUE(driver->ClearEpStall(0x182));
    bus.manager->Reset(&keep, nullptr);
    EXPECT_EQ(driver, nullptr);
}

// The manager list holds the bus manager unless asked not to, and the Bluetooth links' manager.
TEST(LibUsbDriverMgr, ListHoldsTheBusManager) {
    UsbDriverMgrList list;
    list.Init(true, true);
    EXPECT_EQ(list.GetManagerCount(), 1);
    EXPECT_EQ(LibUsbDriverMgr::sInstance, nullptr);
    EXPECT_NE(NimbrelUsbDriverMgr::sInstance, nullptr);
    list.Init(true, false);
    EXPECT_EQ(list.GetManagerCount(), 2);
    EXPECT_NE(LibUsbDriverMgr::sInstance, nullptr);
    list.Clear();
    EXPECT_EQ(LibUsbDriverMgr::sInstance, nullptr);
    EXPECT_EQ(NimbrelUsbDriverMgr::sInstance, nullptr);
}

// The libusb-1.0 backend on this machine: it starts (or says it cannot), lists the bus, accepts or
// cleanly refuses hot-plug, and ends with its context.
TEST(LibUsbBackend, StartsListsAndEnds) {
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<UsbBackend> backend = UsbBackend::CreateLibUsb();
        std::vector<UsbDeviceInfo> devices{{1, 2, 3}};
        if (!backend->IsInitialized()) {
            EXPECT_FALSE(backend->GetDevices(devices));
            EXPECT_TRUE(devices.empty());
            EXPECT_FALSE(backend->RegisterHotplug([](int, int) {}));
            continue;
        }
        EXPECT_TRUE(backend->GetDevices(devices));
        for (const UsbDeviceInfo &d : devices)
            EXPECT_TRUE(d.vendorId >= 0 && d.vendorId <= 0xFFFF);
        const bool hotplug = backend->RegisterHotplug([](int, int) {});
        EXPECT_EQ(hotplug, backend->HasHotplug());
        EXPECT_FALSE(backend->RegisterHotplug([](int, int) {})); // once per backend
        backend->HandleEvents(10);
        backend->DeregisterHotplug();
        EXPECT_EQ(backend->Open(0xFFFFFFFF), nullptr);
    }
}
