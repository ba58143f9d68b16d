#pragma once

#include "data/bundles/ZDataBundle.h"

// A bundle of a curve fitted to a measurement. Made and deleted by the repository for its owner; GUI thread.
class ZDataBundleCurveFit : public ZDataBundle, public ZData::IDataBundle {
public:
    explicit ZDataBundleCurveFit(ZData::IDataBundleOwner *owner)
        : ZDataBundle(owner) {}

    ~ZDataBundleCurveFit() override { RaiseBundleDeletedEvent(); }

    int GetBundleType() const override { return 4; }
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }

protected:
    ZData::IDataBundle &GetBundleInterface() override { return *this; }
};
