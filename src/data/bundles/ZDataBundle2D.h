#pragma once

#include "data/bundles/ZDataBundle.h"

// A bundle of two measurements against each other. Made and deleted by the repository for its owner; GUI thread.
class ZDataBundle2D : public ZDataBundle {
public:
    explicit ZDataBundle2D(ZData::IDataBundleOwner *owner)
        : ZDataBundle(owner) {}

    Kind GetBundleKind() const override { return TwoD; }
};
