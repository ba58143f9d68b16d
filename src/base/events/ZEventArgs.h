#pragma once

// Base of every event-argument class. Raisers build their arguments for the occasion, usually on
// their stack; events without data pass the shared ZEventArgs::Empty.
class ZEventArgs {
public:
    ZEventArgs() = default;
    virtual ~ZEventArgs();

    static const ZEventArgs Empty;
};
