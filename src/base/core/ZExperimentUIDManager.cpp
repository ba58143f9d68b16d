#include "base/core/ZExperimentUIDManager.h"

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
    return ExperimentUID(QUuid::createUuid());
}
