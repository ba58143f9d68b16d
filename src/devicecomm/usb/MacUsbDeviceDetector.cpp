#include "devicecomm/usb/MacUsbDeviceDetector.h"

MacUsbDeviceDetector *MacUsbDeviceDetector::sInstance = nullptr;

static MacUsbDeviceDetector::Factory sFactory = nullptr;

namespace {
// The notification loop of this build: the thread's event loop, which StopThread ends. The
// platform's hot-plug callbacks set the flag from here once they are wired in.
class PlatformUsbDeviceDetector : public MacUsbDeviceDetector {};
} // namespace

MacUsbDeviceDetector::MacUsbDeviceDetector() = default;

MacUsbDeviceDetector::~MacUsbDeviceDetector() {
    StopThread();
}

void MacUsbDeviceDetector::SetFactory(Factory factory) {
    sFactory = factory;
}

void MacUsbDeviceDetector::StartUsbDeviceDetector() {
    if (!sInstance)
        sInstance = sFactory ? sFactory() : new PlatformUsbDeviceDetector;
}

void MacUsbDeviceDetector::StopUsbDeviceDetector() {
    delete sInstance;
    sInstance = nullptr;
}

bool MacUsbDeviceDetector::RegisterForDeviceNotifications() {
    if (!isRunning())
        start(QThread::InheritPriority);
    return true;
}

void MacUsbDeviceDetector::StopThread() {
    if (isRunning()) {
        quit();
        wait();
    }
}
