#pragma once

#include "data/bundles/ICondition.h"

// The start or stop condition of a settings set: whether it is armed, its data source, behaviour,
// level (threshold less offset), whether it keeps what came before it fired and for how long.
// Testing arms it; it fires once through Trigger, which ends the testing. The tester over its data
// source joins StartTesting with the value testers. Owned by its settings set; GUI thread.
class ZStartStopCondition : public Conditions::ICondition {
public:
    ZStartStopCondition() = default;
    ZStartStopCondition(const ZStartStopCondition &) = delete;
    ZStartStopCondition &operator=(const ZStartStopCondition &) = delete;

    // An active condition that compares against a level needs a finite one: a NaN level would meet
    // IsAbove at once and never meet the others.
    bool CheckIntegrity() const override;
    bool GetActive() const override { return mActive; }
    int SetActive(bool active) override;
    ZPhysicalQuantity GetValueThreshold() const override { return mThreshold; }
    int SetValueThreshold(const ZPhysicalQuantity &threshold) override;
    ZPhysicalQuantity GetValueOffset() const override { return mOffset; }
    int SetValueOffset(const ZPhysicalQuantity &offset) override;
    ZData::TriggerMode::Enum GetBehavior() const override { return mBehavior; }
    int SetBehavior(ZData::TriggerMode::Enum behavior) override;
    ExperimentUID GetDataSource() const override { return mDataSource; }
    int SetDataSource(const ExperimentUID &source) override;
    bool GetKeepPreTriggeredData() const override { return mKeepPreTriggeredData; }
    int SetKeepPreTriggeredData(bool keep) override;
    int SetDataLength(const Conditions::ConditionBuffers &lengths) override;
    Conditions::ConditionBuffers GetDataLength() const override { return mDataLength; }
    // Ends the testing, then raises the triggered event with the value.
    void Trigger(double value) override;

    // Nothing for an inactive condition.
    void StartTesting();
    // An active condition is made inactive: a condition fires once per recording.
    void StopTesting();
    bool IsTesting() const { return mTesting; }

    // Takes every setting of another condition; raises nothing.
    void Clone(const ZStartStopCondition &other);

private:
    bool mActive = false;
    bool mTesting = false;
    ZPhysicalQuantity mThreshold{0.0, ZData::UnitType::Unitless};
    ZPhysicalQuantity mOffset{0.0, ZData::UnitType::Unitless};
    ZData::TriggerMode::Enum mBehavior = ZData::TriggerMode::Enum(0);
    ExperimentUID mDataSource;
    bool mKeepPreTriggeredData = false;
    Conditions::ConditionBuffers mDataLength;
};
