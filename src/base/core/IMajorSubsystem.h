#pragma once

// A process-wide service that the application starts, resets for a new document and shuts down.
class IMajorSubsystem {
public:
    virtual void Startup() = 0;
    virtual void Reset() = 0;
    virtual void Shutdown() = 0;
    virtual ~IMajorSubsystem() = default;
};
