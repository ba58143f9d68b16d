#pragma once

#include "devicecomm/usb/UsbDriverMgr.h"

#include <QtGlobal>

#include <atomic>

// The manager of the devices on the USB bus. It enumerates the bus only while its rescan counter
// is not zero, one enumeration per check; the hardware layer sets the counter after a hot-plug
// change. The single instance registers itself in sInstance for its lifetime.
class LibUsbDriverMgr : public UsbDriverMgr {
public:
    LibUsbDriverMgr();
    ~LibUsbDriverMgr() override;

    quint32 GetRescanCounter() const { return mRescanCounter.load(); }
    void SetRescanCounter(quint32 count) { mRescanCounter.store(count); }

    static LibUsbDriverMgr *sInstance;

protected:
    // Takes one enumeration from the counter; false when none is due.
    bool TakeRescan();

private:
    std::atomic<quint32> mRescanCounter{0};
};
