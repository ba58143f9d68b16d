#pragma once

#include "base/events/ZEvent.h"
#include "hardware/core/MeasurementEventArgs.h"
#include "hardware/sensors/ZNewDataEventArgs.h"

namespace Quorv {

class IQuorv;

// The data stream of a hardware measurement: it only holds events, all raised on the hardware
// layer's polling thread. Devices that deliver a block at a time (a whole spectrum) wrap each block
// in BurstStarted and BurstDone.
class IDataStreamProvider {
public:
    ZEvent<IDataStreamProvider &, ZNewDataEventArgs &> NewData;
    ZEvent<IQuorv &, MeasurementEventArgs &> BurstStarted;
    ZEvent<IQuorv &, MeasurementEventArgs &> BurstDone;
};

} // namespace Quorv
