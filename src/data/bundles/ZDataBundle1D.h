#pragma once

#include "data/bundles/ZDataBundle.h"

// A bundle of one dependent measurement against its independent variable. Made and deleted by the repository for its owner; GUI thread.
class ZDataBundle1D : public ZDataBundle {
public:
    explicit ZDataBundle1D(ZData::IDataBundleOwner *owner)
        : ZDataBundle(owner) {}

    Kind GetBundleKind() const override { return OneD; }
};
