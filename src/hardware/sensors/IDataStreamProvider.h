#pragma once

#include "base/events/ZEvent.h"
#include "hardware/core/MeasurementEventArgs.h"
#include "hardware/sensors/ZNewDataEventArgs.h"

#include <mutex>

namespace Quorv {

class IQuorv;

// The data stream of a hardware measurement: it only holds events, all raised on the hardware
// layer's polling thread. Devices that deliver a block at a time (a whole spectrum) wrap each block
// in BurstStarted and BurstDone.
//
// Events are not thread-safe, while runs subscribe and leave on the GUI thread as blocks arrive:
// raisers go through the Raise operations and subscribers hold StreamLock() while they change
// their subscriptions, so that once a subscriber has left, no block reaches it any more.
class IDataStreamProvider {
public:
    ZEvent<IDataStreamProvider &, ZNewDataEventArgs &> NewData;
    ZEvent<IQuorv &, MeasurementEventArgs &> BurstStarted;
    ZEvent<IQuorv &, MeasurementEventArgs &> BurstDone;

    // Recursive: a handler may leave the stream it is called from.
    std::unique_lock<std::recursive_mutex> StreamLock() { return std::unique_lock<std::recursive_mutex>(mStreamMutex); }

    void RaiseNewData(ZNewDataEventArgs &args) {
        std::scoped_lock lock(mStreamMutex);
        if (NewData.GetDelegateCount() > 0)
            NewData.Raise(*this, args);
    }
    void RaiseBurstStarted(IQuorv &hardware, MeasurementEventArgs &args) {
        std::scoped_lock lock(mStreamMutex);
        BurstStarted.Raise(hardware, args);
    }
    void RaiseBurstDone(IQuorv &hardware, MeasurementEventArgs &args) {
        std::scoped_lock lock(mStreamMutex);
        BurstDone.Raise(hardware, args);
    }

private:
    std::recursive_mutex mStreamMutex;
};

} // namespace Quorv
