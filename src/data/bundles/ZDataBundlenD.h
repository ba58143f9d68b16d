#pragma once

#include "data/bundles/ZDataBundle.h"

// A bundle of any number of measurements on one independent variable. Made and deleted by the repository for its owner; GUI thread.
class ZDataBundlenD : public ZDataBundle, public ZData::IDataBundle {
public:
    explicit ZDataBundlenD(ZData::IDataBundleOwner *owner)
        : ZDataBundle(owner) {}

    ~ZDataBundlenD() override { RaiseBundleDeletedEvent(); }

    int GetBundleType() const override { return 2; }
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return ZDataBundle::GetDataSourceAccess(input);
    }
    // Queues the rows up to the largest input's size, then aligns them.
    void CompleteAlignment() override { QueueAndCompleteAlignment(GetMaxDataSizeOfAllInputs(false)); }

protected:
    ZData::IDataBundle &GetBundleInterface() override { return *this; }
};
