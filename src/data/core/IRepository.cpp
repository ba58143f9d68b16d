/*
 * Holds three process-wide pointers through which other code reaches the repository, its notices
 * and its run control. Each is null until set, so callers must check. The setters take no
 * ownership: replacing a pointer does not delete the former object.
 */
#include "data/core/IRepository.h"
#include "data/core/IRepositoryNotices.h"
#include "data/core/IRepositoryRunControl.h"

#include <atomic>

namespace ZData {

namespace {
std::atomic<IRepository *> sRepository{nullptr};
std::atomic<IRepositoryNotices *> sNotices{nullptr};
std::atomic<IRepositoryRunControl *> sRunControl{nullptr};
} // namespace

IRepository *Repository() {
    // Acquire pairs with the setter's release, so a thread that sees the pointer also sees the
    // writes made before it was stored.
    return sRepository.load(std::memory_order_acquire);
}

void SetRepository(IRepository *repository) {
    sRepository.store(repository, std::memory_order_release);
}

IRepositoryNotices *RepositoryNotices() {
    return sNotices.load(std::memory_order_acquire);
}

void SetRepositoryNotices(IRepositoryNotices *notices) {
    sNotices.store(notices, std::memory_order_release);
}

IRepositoryRunControl *RepositoryRunControl() {
    return sRunControl.load(std::memory_order_acquire);
}

void SetRepositoryRunControl(IRepositoryRunControl *control) {
    sRunControl.store(control, std::memory_order_release);
}

} // namespace ZData
