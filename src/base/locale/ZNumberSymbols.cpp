#include "base/locale/ZNumberSymbols.h"

#include "base/locale/ZNumberSymbolsSerial.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {
std::mutex &SymbolsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Counts the published snapshots; changed only under the mutex, together with the slot.
std::atomic<std::uint64_t> sGeneration{1};
} // namespace

std::shared_ptr<const ZNumberSymbols> &ZNumberSymbols::Slot() {
    static std::shared_ptr<const ZNumberSymbols> slot = [] {
        auto first = std::make_shared<ZNumberSymbols>();
        first->mSerial.value = 1;
        return std::shared_ptr<const ZNumberSymbols>(std::move(first));
    }();
    return slot;
}

std::shared_ptr<const ZNumberSymbols> ZNumberSymbols::Current() {
    // Every number text takes the snapshot: each thread keeps the one it saw last and goes to the
    // mutex only after a change was published.
    thread_local std::shared_ptr<const ZNumberSymbols> seen;
    thread_local std::uint64_t seenGeneration = 0;
    if (sGeneration.load(std::memory_order_acquire) != seenGeneration) {
        std::scoped_lock lock(SymbolsMutex());
        seen = Slot();
        seenGeneration = sGeneration.load(std::memory_order_relaxed);
    }
    return seen;
}

std::uint64_t ZNumberSymbolsPublishedSerial() {
    return sGeneration.load(std::memory_order_acquire);
}

void ZNumberSymbols::Update(const std::function<void(ZNumberSymbols &)> &change) {
    std::shared_ptr<const ZNumberSymbols> &slot = Slot();
    std::shared_ptr<const ZNumberSymbols> previous; // released after unlocking
    std::scoped_lock lock(SymbolsMutex());
    auto next = std::make_shared<ZNumberSymbols>(*slot);
    change(*next);
    next->mSerial.value = sGeneration.load(std::memory_order_relaxed) + 1;
    previous = std::move(slot);
    slot = std::move(next);
    sGeneration.fetch_add(1, std::memory_order_release);
}
