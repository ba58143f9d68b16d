#pragma once

#include "hardware/core/IQuorv.h"

// Raises one of the hardware layer's events for a model object (an output, a channel, an
// interface). Without a hardware layer nothing is raised: the object may live in a test or a
// document reader of its own.
template <class Sender, class Args>
void RaiseHardwareEvent(ZEvent<Sender &, Args &> Quorv::IQuorv::*event, Sender &sender, Args &args) {
    if (Quorv::IQuorv *hardware = Quorv::Hardware())
        (hardware->*event).Raise(sender, args);
}

// Whether the hardware layer exists and an event of it has a subscriber: raisers whose arguments
// cost something ask first.
template <class Event> bool HasHardwareEventSubscribers(Event Quorv::IQuorv::*event) {
    Quorv::IQuorv *hardware = Quorv::Hardware();
    return hardware && (hardware->*event).GetDelegateCount() > 0;
}

// Raises an event whose sender is the hardware layer itself, when there is one.
template <class Args> void RaiseHardwareEvent(ZEvent<Quorv::IQuorv &, Args &> Quorv::IQuorv::*event, Args &args) {
    if (Quorv::IQuorv *hardware = Quorv::Hardware())
        (hardware->*event).Raise(*hardware, args);
}
