#pragma once

#include "data/bundles/ZDataBundle.h"

// A bundle of a curve fitted to a measurement. Made and deleted by the repository for its owner; GUI thread.
class ZDataBundleCurveFit : public ZDataBundle {
public:
    explicit ZDataBundleCurveFit(ZData::IDataBundleOwner *owner)
        : ZDataBundle(owner) {}

    Kind GetBundleKind() const override { return CurveFit; }
};
