#include "hardware/support/HardwareFakes.h"

#include "hardware/core/HardwareClock.h"

#include "devicecomm/usb/UsbDriverMgrList.h"

std::atomic<quint64> HardwareFixtureSeams::sNow{0};

HardwareFixtureSeams::HardwareFixtureSeams(CallLog *log) {
    UsbDriverMgrList::SetManagerFactory([log](bool withoutLibUsb) {
        std::vector<std::unique_ptr<UsbDriverMgr>> managers;
        if (!withoutLibUsb)
            managers.push_back(std::make_unique<FakeLibUsbDriverMgr>(log));
        managers.push_back(std::make_unique<FakeUsbDriverMgr>(log));
        return managers;
    });
    OrvekFirmwareMgr::SetInstance(std::make_unique<FakeFirmwareMgr>(log));
}

HardwareFixtureSeams::~HardwareFixtureSeams() {
    OrvekHardware::Stop();
    FakeLibUsbDriverMgr::sDevices.clear();
    UsbDriverMgrList::sInstance.Clear();
    UsbDriverMgrList::SetManagerFactory(nullptr);
    OrvekFirmwareMgr::SetInstance(nullptr);
    HardwareClock::SetSource(nullptr);
}

void HardwareFixtureSeams::UseFakeClock() {
    HardwareClock::SetSource(&HardwareFixtureSeams::Now);
}
