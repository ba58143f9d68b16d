#include "devicecomm/bluetooth/IBTScanner.h"

static IBTScanner *sScanner = nullptr;
static IBTScanner::Factory sFactory = nullptr;

// The BlueZ scanner joins here when it is built; until then there is none.
static IBTScanner *CreateScanner() {
    return nullptr;
}

IBTScanner *IBTScanner::GetInstance() {
    if (!sScanner)
        sScanner = sFactory ? sFactory() : CreateScanner();
    return sScanner;
}

void IBTScanner::FreeInstance() {
    delete sScanner;
    sScanner = nullptr;
}

void IBTScanner::SetFactory(Factory factory) {
    sFactory = factory;
}
