#pragma once

#include "data/bundles/ZDataBundle.h"

// A bundle of the frequency spectrum of a measurement. Made and deleted by the repository for its owner; GUI thread.
class ZDataBundleFFT : public ZDataBundle {
public:
    explicit ZDataBundleFFT(ZData::IDataBundleOwner *owner)
        : ZDataBundle(owner) {}

    Kind GetBundleKind() const override { return FFT; }
};
