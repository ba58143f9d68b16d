/*
 * Creates, hands out and destroys the single platform scanner, built by the factory if one is set,
 * else as a MacBLEScanner.
 */
#include "devicecomm/ble/IBLEScanner.h"

#include "devicecomm/ble/MacBLEScanner.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex sCreationMutex;
std::atomic<IBLEScanner *> sPlatformScanner{nullptr};
std::atomic<IBLEScanner::Factory> sFactory{nullptr};

IBLEScanner *CreatePlatformScanner() {
    return new MacBLEScanner;
}

} // namespace

IBLEScanner *IBLEScanner::GetInstance() {
    if (IBLEScanner *scanner = sPlatformScanner.load())
        return scanner;
    // The second look, under the lock, keeps two first callers from each building a scanner.
    std::scoped_lock lock(sCreationMutex);
    if (!sPlatformScanner.load()) {
        const Factory factory = sFactory.load();
        sPlatformScanner.store(factory ? factory() : CreatePlatformScanner());
    }
    return sPlatformScanner.load();
}

void IBLEScanner::FreeInstance() {
    std::scoped_lock lock(sCreationMutex);
    // Pointers handed out earlier dangle after this, so callers must be done.
    delete sPlatformScanner.load();
    sPlatformScanner.store(nullptr);
}

void IBLEScanner::SetFactory(Factory factory) {
    sFactory.store(factory);
}
