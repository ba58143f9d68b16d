#pragma once

#include "base/core/ISavable.h"

// The journal's snapshots as the experiment document saves and restores them ("SnapshotManager").
// The journal registers itself in sSnapshotManager while it exists; null before. GUI thread.
class ISnapshotManager : public ISavable {};

inline ISnapshotManager *sSnapshotManager = nullptr;

inline ISnapshotManager *SnapshotManager() {
    return sSnapshotManager;
}
