#include "base/locale/ZNumberSymbols.h"

#include <mutex>

namespace {
std::mutex &SymbolsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const ZNumberSymbols> &SymbolsSlot() {
    static std::shared_ptr<const ZNumberSymbols> slot = std::make_shared<const ZNumberSymbols>();
    return slot;
}
} // namespace

std::shared_ptr<const ZNumberSymbols> ZNumberSymbols::Current() {
    std::shared_ptr<const ZNumberSymbols> &slot = SymbolsSlot();
    std::scoped_lock lock(SymbolsMutex());
    return slot;
}

void ZNumberSymbols::Update(const std::function<void(ZNumberSymbols &)> &change) {
    std::shared_ptr<const ZNumberSymbols> &slot = SymbolsSlot();
    std::shared_ptr<const ZNumberSymbols> previous; // released after unlocking
    std::scoped_lock lock(SymbolsMutex());
    auto next = std::make_shared<ZNumberSymbols>(*slot);
    change(*next);
    previous = std::move(slot);
    slot = std::move(next);
}
