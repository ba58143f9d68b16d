#include "devicecomm/usb/LibUsbDriverMgr.h"

LibUsbDriverMgr *LibUsbDriverMgr::sInstance = nullptr;

LibUsbDriverMgr::LibUsbDriverMgr() {
    sInstance = this;
}

LibUsbDriverMgr::~LibUsbDriverMgr() {
    if (sInstance == this)
        sInstance = nullptr;
}

bool LibUsbDriverMgr::TakeRescan() {
    quint32 count = mRescanCounter.load();
    while (count != 0 && !mRescanCounter.compare_exchange_weak(count, count - 1)) {
    }
    return count != 0;
}
