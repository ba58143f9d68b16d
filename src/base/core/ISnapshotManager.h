#pragma once

#include "base/core/ISavable.h"

class QString;

// The journal's snapshots as the experiment document saves and restores them ("SnapshotManager").
// The journal registers itself in sSnapshotManager while it exists; null before. GUI thread.
class ISnapshotManager : public ISavable {
public:
    // Called by the document before it saves: writes every picture whose file could not be written
    // when it was taken. False, with the reason, when one still cannot be written, so the save fails
    // instead of naming a missing file. A journal that keeps no files has nothing to write.
    virtual bool StagePendingImages(QString *problem) {
        (void)problem;
        return true;
    }
};

inline ISnapshotManager *sSnapshotManager = nullptr;

inline ISnapshotManager *SnapshotManager() {
    return sSnapshotManager;
}
