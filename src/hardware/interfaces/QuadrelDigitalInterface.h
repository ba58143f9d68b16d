#pragma once

#include "hardware/interfaces/OrvekInterface.h"

// The virtual interface (type 1) of the digital adapters that sit on smart-sensor ports. Created on
// demand and owned by the hardware layer.
class QuadrelDigitalInterface : public OrvekInterface {
public:
    QuadrelDigitalInterface() { SetInterfaceType(ZData::InterfaceType::DigitalAdapter); }

    // The adapter serving a channel and the channel's input index on it; null when none.
    virtual OrvekSensor *GetDigitalAdapterForSensor(Quorv::IInterfaceChannel *channel, int &inputIndex) = 0;
    // The adapter serving the channel of that number and the input index on it; null when none.
    virtual OrvekSensor *GetAdapterAtChannel(int channelID, int &inputIndex) = 0;
    // The channel serving input (0-based) of an adapter; null when none.
    virtual OrvekInterfaceChannel *GetInputChannel(OrvekSensor *adapter, int input) = 0;
    // True for a sensor that is no registered adapter; else decided by the sensors on its inputs.
    virtual bool CanRemoveAdapter(OrvekSensor *adapter) = 0;
};
