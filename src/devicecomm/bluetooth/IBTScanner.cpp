/*
 * Creates the shared scanner on first request, from the installed factory or as a MacBTScanner, so
 * a factory set later takes effect only after FreeInstance.
 */
#include "devicecomm/bluetooth/IBTScanner.h"

#include "devicecomm/bluetooth/MacBTScanner.h"

static IBTScanner::Factory sFactory = nullptr;

IBTScanner *IBTScanner::GetInstance() {
    if (!MacBTScanner::sInstance)
        MacBTScanner::sInstance = sFactory ? sFactory() : new MacBTScanner();
    return MacBTScanner::sInstance;
}

void IBTScanner::FreeInstance() {
    delete MacBTScanner::sInstance;
    MacBTScanner::sInstance = nullptr;
}

void IBTScanner::SetFactory(Factory factory) {
    sFactory = factory;
}
