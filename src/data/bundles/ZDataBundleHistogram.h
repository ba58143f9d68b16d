#pragma once

#include "data/bundles/ZDataBundle.h"

// A bundle of the counts of a measurement's values in bins. Made and deleted by the repository for its owner; GUI thread.
class ZDataBundleHistogram : public ZDataBundle, public ZData::IDataBundle {
public:
    explicit ZDataBundleHistogram(ZData::IDataBundleOwner *owner)
        : ZDataBundle(owner) {}

    // The histogram announces no deletion of its own.
    ~ZDataBundleHistogram() override = default;

    int GetBundleType() const override { return 5; }
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return ZDataBundle::GetDataSourceAccess(input);
    }

protected:
    ZData::IDataBundle &GetBundleInterface() override { return *this; }
};
