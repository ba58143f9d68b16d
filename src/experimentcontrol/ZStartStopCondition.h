#pragma once

#include "experimentcontrol/ConditionTesters.h"
#include "experimentcontrol/ZCondition.h"

#include <memory>

// The start or stop condition of a settings set. Testing gives it a value tester for its behaviour
// at its level (threshold less offset); the first value that meets it fires the condition once,
// through Trigger, which ends the testing. The test bundle that feeds it its data source's new
// values joins StartTesting with the bundles. Owned by its settings set; GUI thread.
class ZStartStopCondition : public ZCondition {
public:
    // Null data source, one-shot.
    ZStartStopCondition();
    ~ZStartStopCondition() override;

    // An active condition that compares against a level needs a finite one: a NaN level would meet
    // IsAbove at once and never meet the others.
    bool CheckIntegrity() const override;
    // Always one-shot: NotSupported.
    int SetOneShot(bool oneShot) override;
    // The tester's answer; false while not testing.
    bool Test(const ZDataValue &value) override;
    // Ends the testing, then raises the triggered event with the value.
    void Trigger(double value) override;

    // Nothing for an inactive condition.
    void StartTesting();
    // The tester goes whenever there is one; an active condition is made inactive: a condition
    // fires once per recording.
    void StopTesting();
    bool IsTesting() const { return mTester != nullptr || mTestingImmediate; }

private:
    std::unique_ptr<ConditionTester> mTester;
    // Immediate tests no value: it is testing without a tester.
    bool mTestingImmediate = false;
};
