#include "base/core/ZExperimentUIDManager.h"

#include "base/core/ExperimentUIDBatch.h"

#include <array>
#include <cstddef>
#include <mutex>

// Both constant-initialised, so Instance() works from other static initialisers.
const ExperimentUID ZExperimentUIDManager::NULL_EUID;
std::unique_ptr<ZExperimentUIDManager> ZExperimentUIDManager::sInstance;
static std::once_flag sInstanceOnce;

ZExperimentUIDManager::~ZExperimentUIDManager() = default;

void ZExperimentUIDManager::Save(QDomElement &) {}

void ZExperimentUIDManager::Open(QDomElement &) {}

ZExperimentUIDManager *ZExperimentUIDManager::Instance() {
    std::call_once(sInstanceOnce, [] { sInstance.reset(new ZExperimentUIDManager); });
    return sInstance.get();
}

ExperimentUID ZExperimentUIDManager::GetNextExperimentUniqueID() const {
    // Drawn a batch at a time from the generator the system source seeds: a sensor and its
    // measurements take several ids each, and each call to the system source costs microseconds.
    // Per thread, so no lock; an id is handed out once and the rest of a batch stays unused.
    struct Batch {
        std::array<ExperimentUID, 64> ids;
        std::size_t next = 64;
    };
    thread_local Batch batch;
    if (batch.next == batch.ids.size()) {
        NewExperimentUIDs(batch.ids.data(), batch.ids.size());
        batch.next = 0;
    }
    return batch.ids[batch.next++];
}
