#include "data/bundles/ZDataBundle.h"

#include "base/core/ZExperimentUIDManager.h"

ZDataBundle::ZDataBundle(ZData::IDataBundleOwner *owner)
    : mID(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID())
    , mOwner(owner) {}

ZDataBundle::~ZDataBundle() = default;

void ZDataBundle::BundleHasBeenReleased() {
    mOwner = nullptr;
}
