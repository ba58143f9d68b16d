#pragma once

// A bound call that takes its argument at call time: the way a result reaches its owner.
template <class Args> class ICallbackWithOutput {
public:
    virtual ~ICallbackWithOutput() = default;

    virtual void Invoke(Args args) = 0;
    // A heap copy of the same dynamic type, owned by the caller.
    virtual ICallbackWithOutput *Clone() const = 0;

protected:
    ICallbackWithOutput() = default;
    ICallbackWithOutput(const ICallbackWithOutput &) = default;
    ICallbackWithOutput &operator=(const ICallbackWithOutput &) = delete;
};
