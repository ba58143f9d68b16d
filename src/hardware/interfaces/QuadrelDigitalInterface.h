#pragma once

#include "hardware/interfaces/OrvekInterface.h"

// The virtual interface (type 1) of the digital adapters that sit on smart-sensor ports. Created on
// demand and owned by the hardware layer.
class QuadrelDigitalInterface : public OrvekInterface {
public:
    QuadrelDigitalInterface() { SetInterfaceType(ZData::InterfaceType::DigitalAdapter); }
};
