#pragma once

#include "data/bundles/IBundleDetail.h"
#include "data/bundles/IDataBundle.h"

// Aligns and derives repository data for one display. The repository creates bundles for their
// owners and deletes them, on a later turn of the event loop, once their owner releases them.
// GUI thread.
class ZDataBundle : public ZData::IDataBundle, public IBundleDetail {
public:
    explicit ZDataBundle(ZData::IDataBundleOwner *owner);
    ~ZDataBundle() override;
    ZDataBundle(const ZDataBundle &) = delete;
    ZDataBundle &operator=(const ZDataBundle &) = delete;

    ExperimentUID GetBundleID() const override { return mID; }
    ZData::IDataBundleOwner *GetOwner() const { return mOwner; }

    // The owner let go: the bundle no longer answers to it and waits for the repository to delete it.
    void BundleHasBeenReleased();

    // Set while the repository tears its sources down: nothing is realigned any more.
    void SetStopAllRealignment(bool stop) { mStopAllRealignment = stop; }
    bool IsRealignmentStopped() const { return mStopAllRealignment; }

private:
    ExperimentUID mID;
    ZData::IDataBundleOwner *mOwner; // not owned
    bool mStopAllRealignment = false;
};
