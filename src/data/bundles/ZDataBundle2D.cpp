#include "data/bundles/ZDataBundle2D.h"

ZDataBundle2D::ZDataBundle2D(ZData::IDataBundleOwner *owner)
    : ZDataBundle(owner) {
    CreateInput();
    CreateInput();
}

ZDataBundle2D::~ZDataBundle2D() {
    RaiseBundleDeletedEvent();
}
