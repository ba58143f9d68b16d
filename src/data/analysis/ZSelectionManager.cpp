#include "data/analysis/ZSelectionManager.h"

std::unique_ptr<ZSelectionManager> ZSelectionManager::sInstance;

ZSelectionManager::~ZSelectionManager() = default;

void ZSelectionManager::Initialize() {
    if (!sInstance)
        sInstance.reset(new ZSelectionManager());
}

void ZSelectionManager::Shutdown() {
    sInstance.reset();
}

ZSelectionManager *ZSelectionManager::Instance() {
    return sInstance.get();
}

void ZSelectionManager::Reset() {}

void ZSelectionManager::Save(QDomElement &) {}

void ZSelectionManager::Open(QDomElement &) {}
