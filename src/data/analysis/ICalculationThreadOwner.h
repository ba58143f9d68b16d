#pragma once

class ZDataSet;

// Told by a calculation thread, on the GUI thread (or the caller's, when synchronous), after the
// results of an order were written into its data set. Answering true asks for no further calls.
class ICalculationThreadOwner {
public:
    virtual bool OnWorkOrderCompleted(ZDataSet *set, unsigned int start, unsigned int end) = 0;

protected:
    ~ICalculationThreadOwner() = default; // the owner is never deleted through this interface
};
