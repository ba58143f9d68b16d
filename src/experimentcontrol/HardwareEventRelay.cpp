/*
 * Carries events of the hardware layer from the thread that raises them to whichever controller is
 * attached when they arrive. A handler copies what it needs out of the event arguments and passes
 * a small call to the hand-over, in general through Deliver, which checks controller and layer
 * again just before the call is made. Attach and Detach open and close that hand-over, while one
 * set of handlers stays subscribed to a layer across controllers. The download query is the
 * exception: it is answered on the raising thread from an atomic flag.
 */
#include "experimentcontrol/HardwareEventRelay.h"

#include "experimentcontrol/ZExperimentControl.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "hardware/core/IQuorv.h"
#include "hardware/sensors/ISensor.h"
#include "hardware/sensors/IVideoSensor.h"

namespace {

// The relay's handlers, one per event. Each takes what it needs on the raising thread and hands a
// call to the controller over to the controller's thread.
class RelayHandlers : public ZEventHandlerHost {
public:
    // The references name the relay's own members, so the handlers see a controller that attaches
    // later without being told. The relay must therefore outlive this object.
    RelayHandlers(ZThreadHandOver &handOver, ZExperimentControl *&control, std::atomic<bool> &harvesting)
        : mHandOver(handOver)
        , mControl(control)
        , mHarvesting(harvesting) {}

    void Subscribe(Quorv::IQuorv &hardware);

private:
    template <class Args> using Delegate = ZTwoArgDelegate<RelayHandlers, RelayHandlers, Quorv::IQuorv &, Args>;

    // Runs the call on the controller's thread while a controller is attached and the layer that
    // raised the event is still the one in use.
    template <class Call> void Deliver(Quorv::IQuorv &hardware, Call call) {
        // Just the address is carried over. The layer may be gone when the lambda runs, so the
        // pointer is compared first and dereferenced only once it has matched the layer in use.
        Quorv::IQuorv *source = &hardware;
        mHandOver.Run([this, source, call] {
            // Both tests run on arrival, not when the event was raised. Without a controller, or
            // after a change of layer, the call is silently dropped.
            if (mControl && source == Quorv::Hardware())
                call(*mControl, *source);
        });
    }
    // A missing sensor gives a default-constructed ID, so the event still reaches the controller.
    // DeliverRateReport differs: it drops a report without a sensor.
    static ExperimentUID IdOf(const Quorv::ISensor *sensor) { return sensor ? sensor->GetEUID() : ExperimentUID(); }

    void OnError(Quorv::IQuorv &hardware, Quorv::ErrorEventArgs &args) {
        const int code = int(args.GetErrorCode());
        Deliver(hardware, [code](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleQuorvError(code); });
    }
    void OnSensorRemoved(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) {
        // Read before the hand-over, because args belongs to the raise and may not exist any more
        // when the lambda runs.
        const ExperimentUID id = IdOf(args.GetSensor());
        Deliver(hardware, [id](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleSensorRemoved(id); });
    }
    void OnSensorRestored(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) {
        const ExperimentUID id = IdOf(args.GetSensor());
        Deliver(hardware, [id](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleSensorRestored(id); });
    }
    void OnSensorDisconnected(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) {
        const ExperimentUID id = IdOf(args.GetSensor());
        Deliver(hardware,
                [id](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleSensorDisconnected(id); });
    }
    void OnSensorAdded(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) {
        const ExperimentUID id = IdOf(args.GetSensor());
        Deliver(hardware, [id](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleSensorAdded(id); });
    }
    void OnSensorConnected(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) {
        const ExperimentUID id = IdOf(args.GetSensor());
        Deliver(hardware, [id](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleSensorConnected(id); });
    }
    void OnSensorTurnedOn(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) {
        const ExperimentUID id = IdOf(args.GetSensor());
        // Turning on and turning off share one controller method; the flag, true here and false in
        // OnSensorTurnedOff, tells them apart.
        Deliver(hardware,
                [id](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleSensorTurnedOnOrOff(id, true); });
    }
    void OnSensorTurnedOff(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) {
        const ExperimentUID id = IdOf(args.GetSensor());
        Deliver(hardware,
                [id](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleSensorTurnedOnOrOff(id, false); });
    }
    void OnChannelPlugged(Quorv::IQuorv &hardware, Quorv::ChannelEventArgs &args) {
        // The pointer is a key to compare with, not an object to use: the channel may be deleted
        // before the lambda runs, so nothing may be called through it there. The interface
        // handlers below follow the same rule.
        const Quorv::IInterfaceChannel *key = args.GetChannel();
        Deliver(hardware,
                [key](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleChannelPlugged(key, true); });
    }
    void OnChannelUnplugged(Quorv::IQuorv &hardware, Quorv::ChannelEventArgs &args) {
        const Quorv::IInterfaceChannel *key = args.GetChannel();
        Deliver(hardware,
                [key](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleChannelPlugged(key, false); });
    }
    void OnInterfaceAdded(Quorv::IQuorv &hardware, Quorv::InterfaceEventArgs &args) {
        const Quorv::IInterface *key = args.GetInterface();
        Deliver(hardware, [key](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleInterfaceAdded(key); });
    }
    void OnInterfaceRemoved(Quorv::IQuorv &hardware, Quorv::InterfaceRemovedEventArgs &args) {
        const Quorv::IInterface *key = args.GetInterface();
        Deliver(hardware,
                [key](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleInterfaceRemoved(key); });
    }
    void OnInterfaceConnected(Quorv::IQuorv &hardware, Quorv::InterfaceEventArgs &args) {
        const Quorv::IInterface *key = args.GetInterface();
        Deliver(hardware, [key](ZExperimentControl &control, Quorv::IQuorv &) {
            control.HandleInterfaceConnected(key, true);
        });
    }
    void OnInterfaceDisconnected(Quorv::IQuorv &hardware, Quorv::InterfaceEventArgs &args) {
        const Quorv::IInterface *key = args.GetInterface();
        Deliver(hardware, [key](ZExperimentControl &control, Quorv::IQuorv &) {
            control.HandleInterfaceConnected(key, false);
        });
    }
    void OnDataBuffersFlushed(Quorv::IQuorv &hardware, const ZEventArgs &) {
        // The raised arguments are not captured. The controller gets the shared empty ones, with
        // the layer that Deliver has just matched as the sender.
        Deliver(hardware, [](ZExperimentControl &control, Quorv::IQuorv &source) {
            control.OnDataBuffersFlushed(source, ZEventArgs::Empty);
        });
    }
    void OnVideoSensorAdded(Quorv::IQuorv &hardware, Quorv::VideoSensorEventArgs &) {
        // No ID goes along: the controller learns that a video sensor was added, not which one.
        Deliver(hardware, [](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleVideoSensorAdded(); });
    }
    void OnVideoSensorRemoved(Quorv::IQuorv &hardware, Quorv::VideoSensorRemovedEventArgs &args) {
        const ExperimentUID id = IdOf(args.GetVideoSensor());
        Deliver(hardware,
                [id](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleVideoSensorRemoved(id); });
    }
    void OnVideoSensorRestored(Quorv::IQuorv &hardware, Quorv::VideoSensorEventArgs &args) {
        const ExperimentUID id = IdOf(args.GetVideoSensor());
        Deliver(hardware,
                [id](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleVideoSensorRestored(id); });
    }
    void OnVideoSensorConnected(Quorv::IQuorv &hardware, Quorv::VideoSensorConnectionEventArgs &) {
        Deliver(hardware,
                [](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleVideoSensorConnected(true); });
    }
    void OnVideoSensorDisconnected(Quorv::IQuorv &hardware, Quorv::VideoSensorConnectionEventArgs &) {
        Deliver(hardware,
                [](ZExperimentControl &control, Quorv::IQuorv &) { control.HandleVideoSensorConnected(false); });
    }
    // A query wants its answer before the raise returns, whatever thread raises it.
    void OnDownloadLoggedDataQuery(Quorv::IQuorv &, Quorv::DownloadLoggedDataQueryArgs &args) {
        // The flag is atomic because this may run on the polling thread while SetHarvesting or
        // Detach writes it on another. The answer is given without a controller instance, so
        // mControl, which belongs to the controller's thread, is not touched here.
        ZExperimentControl::AnswerDownloadQuery(mHarvesting.load(), args);
    }
    void OnSensorSampleRateChanged(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) {
        DeliverRateReport(hardware, args, false);
    }
    void OnSensorMaxSampleRateChanged(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) {
        DeliverRateReport(hardware, args, true);
    }
    // The settings sets read the sensor itself: it must still be the layer's on arrival.
    void DeliverRateReport(Quorv::IQuorv &hardware, const Quorv::SensorEventArgs &args, bool fastestChanged) {
        const Quorv::ISensor *sensor = args.GetSensor();
        if (!sensor)
            return;
        const ExperimentUID id = sensor->GetEUID();
        Deliver(hardware, [id, fastestChanged](ZExperimentControl &control, Quorv::IQuorv &source) {
            // Looks the sensor up anew by its ID. One that was removed between the raise and the
            // delivery is not found, and its report ends here.
            Quorv::ISensor *found = source.GetSensor(id);
            if (!found)
                return;
            // Fresh arguments are built around the sensor just found, since the raised ones may be
            // gone. They live on this stack frame, so they are valid only during the call.
            Quorv::SensorEventArgs delivered(found);
            if (fastestChanged)
                control.OnSensorMaxSampleRateChanged(source, delivered);
            else
                control.OnSensorSampleRateChanged(source, delivered);
        });
    }

    void OnBurstStopped(int code) {
        // This event brings a code but no layer, so Deliver cannot be used and the controller is
        // the one thing to check.
        mHandOver.Run([this, code] {
            if (mControl)
                mControl->HandleBurstStopped(code);
        });
    }

    ZThreadHandOver &mHandOver;
    // A reference to the relay's pointer, not a copy, because Attach and Detach change it during
    // the handlers' life. It is read only inside the lambdas given to the hand-over.
    ZExperimentControl *&mControl;
    std::atomic<bool> &mHarvesting;
};

// Adds the whole set of delegates without looking for earlier ones, so it must run once per layer.
// The caller makes sure of that by testing HardwareError, which therefore has to stay among the
// events subscribed here.
void RelayHandlers::Subscribe(Quorv::IQuorv &hardware) {
    // In the order the controller answers them at start-up.
    hardware.HardwareError.AddDelegate(Delegate<Quorv::ErrorEventArgs &>(this, &RelayHandlers::OnError));
    hardware.SensorRemoved.AddDelegate(Delegate<Quorv::SensorEventArgs &>(this, &RelayHandlers::OnSensorRemoved));
    hardware.SensorRestored.AddDelegate(Delegate<Quorv::SensorEventArgs &>(this, &RelayHandlers::OnSensorRestored));
    hardware.SensorDisconnected.AddDelegate(
        Delegate<Quorv::SensorEventArgs &>(this, &RelayHandlers::OnSensorDisconnected));
    hardware.InterfaceAdded.AddDelegate(Delegate<Quorv::InterfaceEventArgs &>(this, &RelayHandlers::OnInterfaceAdded));
    hardware.InterfaceRemoved.AddDelegate(
        Delegate<Quorv::InterfaceRemovedEventArgs &>(this, &RelayHandlers::OnInterfaceRemoved));
    hardware.InterfaceConnected.AddDelegate(
        Delegate<Quorv::InterfaceEventArgs &>(this, &RelayHandlers::OnInterfaceConnected));
    hardware.InterfaceDisconnected.AddDelegate(
        Delegate<Quorv::InterfaceEventArgs &>(this, &RelayHandlers::OnInterfaceDisconnected));
    hardware.DataBuffersFlushed.AddDelegate(
        Delegate<const ZEventArgs &>(this, &RelayHandlers::OnDataBuffersFlushed));
    hardware.VideoSensorAdded.AddDelegate(
        Delegate<Quorv::VideoSensorEventArgs &>(this, &RelayHandlers::OnVideoSensorAdded));
    hardware.VideoSensorRemoved.AddDelegate(
        Delegate<Quorv::VideoSensorRemovedEventArgs &>(this, &RelayHandlers::OnVideoSensorRemoved));
    hardware.VideoSensorRestored.AddDelegate(
        Delegate<Quorv::VideoSensorEventArgs &>(this, &RelayHandlers::OnVideoSensorRestored));
    hardware.VideoSensorConnected.AddDelegate(
        Delegate<Quorv::VideoSensorConnectionEventArgs &>(this, &RelayHandlers::OnVideoSensorConnected));
    hardware.VideoSensorDisconnected.AddDelegate(
        Delegate<Quorv::VideoSensorConnectionEventArgs &>(this, &RelayHandlers::OnVideoSensorDisconnected));
    hardware.DownloadLoggedDataQuery.AddDelegate(
        Delegate<Quorv::DownloadLoggedDataQueryArgs &>(this, &RelayHandlers::OnDownloadLoggedDataQuery));
    hardware.SensorAdded.AddDelegate(Delegate<Quorv::SensorEventArgs &>(this, &RelayHandlers::OnSensorAdded));
    hardware.SensorConnected.AddDelegate(Delegate<Quorv::SensorEventArgs &>(this, &RelayHandlers::OnSensorConnected));
    hardware.SensorTurnedOn.AddDelegate(Delegate<Quorv::SensorEventArgs &>(this, &RelayHandlers::OnSensorTurnedOn));
    hardware.SensorTurnedOff.AddDelegate(Delegate<Quorv::SensorEventArgs &>(this, &RelayHandlers::OnSensorTurnedOff));
    hardware.ChannelPlugged.AddDelegate(Delegate<Quorv::ChannelEventArgs &>(this, &RelayHandlers::OnChannelPlugged));
    hardware.ChannelUnplugged.AddDelegate(
        Delegate<Quorv::ChannelEventArgs &>(this, &RelayHandlers::OnChannelUnplugged));
    hardware.SensorSampleRateChanged.AddDelegate(
        Delegate<Quorv::SensorEventArgs &>(this, &RelayHandlers::OnSensorSampleRateChanged));
    hardware.SensorMaxSampleRateChanged.AddDelegate(
        Delegate<Quorv::SensorEventArgs &>(this, &RelayHandlers::OnSensorMaxSampleRateChanged));
    hardware.BurstStopped.AddDelegate(ZOneArgDelegate<RelayHandlers, RelayHandlers, int>(this, &RelayHandlers::OnBurstStopped));
}

} // namespace

HardwareEventRelay &HardwareEventRelay::Instance() {
    // Never destroyed: a controller left to the end of the program detaches from it at exit.
    static HardwareEventRelay *relay = new HardwareEventRelay();
    return *relay;
}

void HardwareEventRelay::Attach(ZExperimentControl *control) {
    // The controller is set before the hand-over opens, so a call let through from then on already
    // finds it.
    mControl = control;
    mHandOver.Open();
    Subscribe();
}

void HardwareEventRelay::Detach(ZExperimentControl *control) {
    // A new controller may attach before the old one detaches. The late Detach of the old one must
    // then not cut off its successor.
    if (mControl != control)
        return;
    // Closing comes before the pointer is cleared. Should a call still run afterwards, it finds
    // null and does nothing.
    mHandOver.Close();
    mControl = nullptr;
    // The subscription outlives the controller, so later download queries must no longer be
    // answered as if one were harvesting.
    mHarvesting.store(false);
}

void HardwareEventRelay::Subscribe() {
    // One set of handlers per layer, subscribed the first time a controller attaches while it runs.
    static RelayHandlers *handlers = new RelayHandlers(mHandOver, mControl, mHarvesting);
    Quorv::IQuorv *hardware = Quorv::Hardware();
    // Without a layer there is nothing to subscribe to, and the next Attach tries again.
    // HardwareError stands for the whole set, because the handlers are added in one go. A
    // replacement layer has events of its own without these handlers, so it is subscribed anew.
    if (!hardware || handlers->IsSubscribedTo(hardware->HardwareError))
        return;
    handlers->Subscribe(*hardware);
}
