#pragma once

namespace Quorv {

class IInterfaceChannel;
class IMeasurement;

namespace DigitalTimer {
// The kind of one event of a timer: either edge, one of the two edges, or a value event.
enum EventType : int { AnyEdge = -1, Blocked = 1, Unblocked = 2, Value = 3 };
} // namespace DigitalTimer

// A user timer measured between the inputs of digital ports. Owned by the digital interface.
class ICustomTimer {
public:
    virtual ~ICustomTimer() = default;

    virtual int NumEvents() = 0;
    // False when index is out of range; else the event's channel (may be null) and kind.
    virtual bool GetEvent(int index, IInterfaceChannel *&channel, DigitalTimer::EventType &type) = 0;
    // Appends an event; the validity of every custom timer is then recomputed.
    virtual bool AppendEvent(IInterfaceChannel *channel, DigitalTimer::EventType type) = 0;
    virtual bool ClearEvents() = 0;
    virtual IMeasurement *GetMeasurement() = 0;
    // The timer's input on the channel with that ID moved to another channel.
    virtual void UpdateInterfaceChannel(int fromChannelID, IInterfaceChannel *to) = 0;
    // Every channel of its events is plugged in on a connected interface.
    virtual bool IsConnected() const = 0;
};

} // namespace Quorv
