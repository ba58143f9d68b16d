#pragma once

#include "data/core/ZDataDefs.h"

namespace Quorv {

// An interface of the hardware model (a device with ports for sensors and outputs) as the rest
// of the system sees it. Owned by the hardware layer.
class IInterface {
public:
    virtual ~IInterface() = default;

    virtual ZData::InterfaceType::Enum GetInterfaceType() const = 0;
};

} // namespace Quorv
