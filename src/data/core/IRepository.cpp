#include "data/core/IRepository.h"

#include <atomic>

namespace ZData {

namespace {
std::atomic<IRepository *> sRepository{nullptr};
} // namespace

IRepository *Repository() {
    return sRepository.load(std::memory_order_acquire);
}

void SetRepository(IRepository *repository) {
    sRepository.store(repository, std::memory_order_release);
}

} // namespace ZData
