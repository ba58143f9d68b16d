#pragma once

#include "data/bundles/ZDataBundle.h"

// A bundle of the counts of a measurement's values in bins. Made and deleted by the repository for its owner; GUI thread.
class ZDataBundleHistogram : public ZDataBundle {
public:
    explicit ZDataBundleHistogram(ZData::IDataBundleOwner *owner)
        : ZDataBundle(owner) {}

    Kind GetBundleKind() const override { return Histogram; }
};
