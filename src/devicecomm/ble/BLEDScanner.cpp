#include "devicecomm/ble/BLEDScanner.h"

BLEDScanner *BLEDScanner::sInstance = nullptr;

static BLEDScanner::Factory sFactory = nullptr;

// The dongle's own scanner joins here when it is built; until then there is none.
static BLEDScanner *CreateDongleScanner() {
    return nullptr;
}

BLEDScanner *BLEDScanner::GetInstance() {
    if (!sInstance)
        sInstance = sFactory ? sFactory() : CreateDongleScanner();
    return sInstance;
}

void BLEDScanner::FreeInstance() {
    delete sInstance;
    sInstance = nullptr;
}

void BLEDScanner::SetFactory(Factory factory) {
    sFactory = factory;
}
