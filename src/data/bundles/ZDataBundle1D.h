#pragma once

#include "data/bundles/ZDataBundle.h"

// A bundle of one dependent measurement against its independent variable. Made and deleted by the repository for its owner; GUI thread.
class ZDataBundle1D : public ZDataBundle, public ZData::IDataBundle {
public:
    explicit ZDataBundle1D(ZData::IDataBundleOwner *owner)
        : ZDataBundle(owner) {}

    ~ZDataBundle1D() override { RaiseBundleDeletedEvent(); }

    int GetBundleType() const override { return 0; }
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }
    // Queues the rows up to the largest input's size, then aligns them.
    void CompleteAlignment() override { QueueAndCompleteAlignment(GetMaxDataSizeOfAllInputs(false)); }

protected:
    ZData::IDataBundle &GetBundleInterface() override { return *this; }
};
