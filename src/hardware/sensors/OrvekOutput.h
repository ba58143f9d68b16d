#pragma once

// An output channel of an interface (a function generator, a power output). Owned by its channel,
// or by the hardware layer's removed-output map.
class OrvekOutput {
public:
    OrvekOutput() = default;
    OrvekOutput(const OrvekOutput &) = delete;
    OrvekOutput &operator=(const OrvekOutput &) = delete;
    virtual ~OrvekOutput() = default;
};
