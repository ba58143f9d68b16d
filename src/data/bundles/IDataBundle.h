#pragma once

#include "base/core/ExperimentUID.h"

namespace ZData {

// Whoever asked the repository for a bundle and holds it until it releases it.
class IDataBundleOwner {
public:
    virtual ~IDataBundleOwner() = default;
};

// A data bundle as its owner sees it.
class IDataBundle {
public:
    virtual ~IDataBundle() = default;
    virtual ExperimentUID GetBundleID() const = 0;
};

} // namespace ZData
