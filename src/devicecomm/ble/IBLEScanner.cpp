#include "devicecomm/ble/IBLEScanner.h"

static IBLEScanner *sPlatformScanner = nullptr;
static IBLEScanner::Factory sFactory = nullptr;

// The platform's Bluetooth LE central joins here when it is built; until then there is none.
static IBLEScanner *CreatePlatformScanner() {
    return nullptr;
}

IBLEScanner *IBLEScanner::GetInstance() {
    if (!sPlatformScanner)
        sPlatformScanner = sFactory ? sFactory() : CreatePlatformScanner();
    return sPlatformScanner;
}

void IBLEScanner::FreeInstance() {
    delete sPlatformScanner;
    sPlatformScanner = nullptr;
}

void IBLEScanner::SetFactory(Factory factory) {
    sFactory = factory;
}
