#pragma once

namespace Quorv {

// A sensor of the hardware model as the rest of the system sees it. Owned by the hardware layer.
class ISensor {
public:
    virtual ~ISensor() = default;
};

} // namespace Quorv
