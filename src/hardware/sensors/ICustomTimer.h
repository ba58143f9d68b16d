#pragma once

namespace Quorv {

class IInterfaceChannel;

// A user timer measured between the inputs of digital ports. Owned by the digital interface.
class ICustomTimer {
public:
    virtual ~ICustomTimer() = default;

    // The timer's input on the channel with that ID moved to another channel.
    virtual void UpdateInterfaceChannel(int fromChannelID, IInterfaceChannel *to) = 0;
};

} // namespace Quorv
