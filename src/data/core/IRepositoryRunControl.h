#pragma once

#include "data/core/ZDataAddress.h"

#include <QVector>

namespace ZData {

// The repository as experiment control drives it: runs, collection and replay. GUI thread.
class IRepositoryRunControl {
public:
    // The samples manual sampling writes to; a change is announced by the repository's
    // ManualSamplingTargetsChangedEvent (addresses compare by source and index only).
    virtual void SetManualSamplingTarget(const ZDataAddress &target) = 0;
    virtual void SetManualSamplingTargets(const QVector<ZDataAddress> &targets) = 0;
    // The first target, or a default address (index -1) when there is none.
    virtual ZDataAddress GetManualSamplingTarget() const = 0;
    virtual QVector<ZDataAddress> GetManualSamplingTargets() const = 0;
    // The time, in seconds, at which the run being collected is to stop.
    virtual void SetRunStopTime(double stopTime) = 0;

    virtual ~IRepositoryRunControl() = default;
};

// The running repository as run control; called only while it exists.
IRepositoryRunControl *RepositoryRunControl();

} // namespace ZData
