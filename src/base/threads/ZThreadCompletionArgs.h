#pragma once

// Base of the result records that workers hand back through a ZThreadCompletionCallback.
class ZThreadCompletionArgs {
public:
    ZThreadCompletionArgs() = default;
    ZThreadCompletionArgs(const ZThreadCompletionArgs &) = default;
    ZThreadCompletionArgs &operator=(const ZThreadCompletionArgs &) = default;
    virtual ~ZThreadCompletionArgs();
};
