#pragma once

#include "base/threads/ZThreadHandOver.h"

#include <atomic>

class ZExperimentControl;

// The hardware layer raises its events on its polling thread when it polls without timers. This
// relay subscribes once for as long as that layer exists, so that the polling thread never raises
// an event whose subscriber list the controller's thread is changing; the controller of the moment
// gets each event on its own thread, and none after it detached. What an event names travels by
// value (a code, a sensor's ID, an interface as a key): the layer may delete the object before the
// controller's thread runs, so the controller looks it up on arrival. An event of a layer that was
// replaced meanwhile is dropped.
class HardwareEventRelay {
public:
    // The relay of the process; never destroyed.
    static HardwareEventRelay &Instance();

    // On the controller's thread.
    void Attach(ZExperimentControl *control);
    void Detach(ZExperimentControl *control);
    // Whether the controller harvests logged data: the download query is answered on the raising
    // thread, which may be another.
    void SetHarvesting(bool harvesting) { mHarvesting.store(harvesting); }

private:
    HardwareEventRelay() = default;
    void Subscribe();

    ZThreadHandOver mHandOver;
    ZExperimentControl *mControl = nullptr; // read and written on the controller's thread only
    std::atomic<bool> mHarvesting{false};
};
