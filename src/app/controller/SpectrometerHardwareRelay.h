#pragma once

#include "base/threads/ZThreadHandOver.h"

#include <functional>

class SpectrometerController;

// The hardware layer raises its events on its polling thread when it polls without timers. The
// relay subscribes once for as long as a layer exists (never while that thread may raise to a list
// the GUI thread changes) and hands each event to the controller of the moment on the controller's
// thread. What an event names travels as a key (an interface's address and type, a sensor's or
// measurement's ID): on arrival the controller's side finds it again in the layer, and the event is
// dropped when it is gone or the layer was replaced meanwhile.
class SpectrometerHardwareRelay {
public:
    // The relay of the process; never destroyed.
    static SpectrometerHardwareRelay &Instance();

    // On the controller's thread: opens the hand-over and subscribes to the running layer.
    void Attach(SpectrometerController *controller);
    // Closes the hand-over: nothing queued reaches the controller afterwards.
    void Detach(SpectrometerController *controller);
    // Runs the call on the controller's thread while a controller is attached.
    void Deliver(std::function<void(SpectrometerController &)> call);

private:
    SpectrometerHardwareRelay() = default;
    void Subscribe();

    ZThreadHandOver mHandOver;
    SpectrometerController *mController = nullptr; // read and written on the controller's thread
};
