/*
 * Registers with the repository on construction, passes times on to event subscribers, and
 * unregisters on destruction so that no dangling pointer stays behind.
 */
#include "data/core/SurrogateTimeSync.h"

#include "data/core/ZDataRepository.h"

SurrogateTimeSync::SurrogateTimeSync() {
    if (ZDataRepository *repository = ZDataRepository::Instance())
        repository->RegisterDataReplayTimeSync(this);
}

SurrogateTimeSync::~SurrogateTimeSync() {
    if (ZDataRepository *repository = ZDataRepository::Instance())
        repository->UnregisterDataReplayTimeSync(this);
}

void SurrogateTimeSync::SetTimeSync(const ZDataValue &time) {
    // Without subscribers the time is dropped, not stored for later ones.
    if (ReplayTimeSyncEvent.GetDelegateCount() == 0)
        return;
    ZData::ZDataReplayTimeUpdatedEventArgs args(time);
    ReplayTimeSyncEvent.Raise(*this, args);
}
