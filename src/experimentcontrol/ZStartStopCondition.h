#pragma once

// The start or stop condition of a settings set. So far it knows whether it is testing incoming
// values; the tester over its data source joins StartTesting with the conditions themselves.
// Owned by its settings set; GUI thread.
class ZStartStopCondition {
public:
    void StartTesting() { mTesting = true; }
    void StopTesting() { mTesting = false; }
    bool IsTesting() const { return mTesting; }

private:
    bool mTesting = false;
};
