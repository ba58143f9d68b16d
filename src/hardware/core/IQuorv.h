#pragma once

namespace Quorv {

// The hardware layer as the sender of its events. Its operations belong to the layer itself;
// data sets only receive it with the burst events of a data stream.
class IQuorv {
public:
    virtual ~IQuorv() = default;
};

} // namespace Quorv
