#pragma once

#include "data/bundles/ZDataBundle.h"

// A bundle of the frequency spectrum of a measurement. Made and deleted by the repository for its owner; GUI thread.
class ZDataBundleFFT : public ZDataBundle, public ZData::IDataBundle {
public:
    explicit ZDataBundleFFT(ZData::IDataBundleOwner *owner)
        : ZDataBundle(owner) {}

    ~ZDataBundleFFT() override { RaiseBundleDeletedEvent(); }

    int GetBundleType() const override { return 3; }
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return ZDataBundle::GetDataSourceAccess(input);
    }

protected:
    ZData::IDataBundle &GetBundleInterface() override { return *this; }
};
