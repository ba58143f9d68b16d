#pragma once

#include "hardware/core/QuorvTypes.h"

// The channels of user timers whose interface is absent, kept by the hardware layer.
struct UnconnectedDigitalTimerChannels {
    Quorv::InterfaceChannelCollection mChannels;
};

// The virtual interface that owns user timers and photogates. It never enters the interface list;
// owned by the hardware layer.
class OrvekDigitalInterface {
public:
    OrvekDigitalInterface() = default;
    OrvekDigitalInterface(const OrvekDigitalInterface &) = delete;
    OrvekDigitalInterface &operator=(const OrvekDigitalInterface &) = delete;
    virtual ~OrvekDigitalInterface() = default;
};
