/*
 * Puts test doubles behind the hardware layer's static factories, firmware manager and clock while
 * a fixture lives, and sets those hooks to null at its end. The driver managers are made by a
 * factory call, so the log pointer it captures must outlive the fixture.
 */
#include "hardware/support/HardwareFakes.h"

#include "hardware/core/HardwareClock.h"

#include "devicecomm/usb/MacUsbDeviceDetector.h"
#include "devicecomm/usb/UsbDriverMgrList.h"

std::atomic<quint64> HardwareFixtureSeams::sNow{0};

namespace {
// A detector whose thread watches nothing: the tests raise its flag themselves, and a real bus
// must not raise it under them.
class QuietUsbDeviceDetector : public MacUsbDeviceDetector {
public:
    static MacUsbDeviceDetector *Make() { return new QuietUsbDeviceDetector; }

protected:
    void Watch() override {
        // Each true return from WaitForStop ends the loop; until then it blocks in slices of 1000
        // instead of spinning.
        while (!WaitForStop(1000)) {
        }
    }
};
} // namespace

HardwareFixtureSeams::HardwareFixtureSeams(CallLog *log) {
    UsbDriverMgrList::SetManagerFactory([log](bool withoutLibUsb) {
        std::vector<std::unique_ptr<UsbDriverMgr>> managers;
        if (!withoutLibUsb)
            managers.push_back(std::make_unique<FakeLibUsbDriverMgr>(log));
        managers.push_back(std::make_unique<FakeUsbDriverMgr>(log));
        return managers;
    });
    OrvekFirmwareMgr::SetInstance(std::make_unique<FakeFirmwareMgr>(log));
    MacUsbDeviceDetector::SetFactory(&QuietUsbDeviceDetector::Make);
}

HardwareFixtureSeams::~HardwareFixtureSeams() {
    // The layer stops first, while the fakes are still installed. sDevices is static, so it is
    // emptied to keep one test's devices out of the next.
    OrvekHardware::Stop();
    FakeLibUsbDriverMgr::sDevices.clear();
    UsbDriverMgrList::sInstance.Clear();
    UsbDriverMgrList::SetManagerFactory(nullptr);
    OrvekFirmwareMgr::SetInstance(nullptr);
    MacUsbDeviceDetector::SetFactory(nullptr);
    HardwareClock::SetSource(nullptr);
}

void HardwareFixtureSeams::UseFakeClock() {
    HardwareClock::SetSource(&HardwareFixtureSeams::Now);
}
