#pragma once

#include "data/bundles/ZDataBundle.h"

// A bundle of any number of measurements on one independent variable. Made and deleted by the repository for its owner; GUI thread.
class ZDataBundlenD : public ZDataBundle {
public:
    explicit ZDataBundlenD(ZData::IDataBundleOwner *owner)
        : ZDataBundle(owner) {}

    Kind GetBundleKind() const override { return ND; }
};
