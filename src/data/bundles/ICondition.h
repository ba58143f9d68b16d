#pragma once

#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZDuration.h"
#include "data/core/ZPhysicalQuantity.h"

#include "base/core/ExperimentUID.h"

namespace Conditions {

// The pre- and post-trigger lengths of a condition, in that order.
struct ConditionBuffers {
    ZDuration mPreDataLength;
    ZDuration mPostDataLength;
    bool operator==(const ConditionBuffers &other) const {
        return mPreDataLength == other.mPreDataLength && mPostDataLength == other.mPostDataLength &&
               mPreDataLength.GetUnits() == other.mPreDataLength.GetUnits() &&
               mPostDataLength.GetUnits() == other.mPostDataLength.GetUnits();
    }
    bool operator!=(const ConditionBuffers &other) const { return !(*this == other); }
};

// A condition fired: the independent value (time) at which it was met, empty when not known.
class ZConditionTriggeredEventArgs : public ZEventArgs {
public:
    explicit ZConditionTriggeredEventArgs(const ZDataValue &value)
        : mValue(value) {}
    ZDataValue GetTriggerValue() const { return mValue; }

private:
    ZDataValue mValue;
};

// A condition that a recording waits for or stops at, or that frames triggered data: its data
// source, behaviour, level and lengths. Experiment control owns the start and stop conditions
// through its settings sets; the data layer's testers call Test and Trigger. GUI thread.
class ICondition {
public:
    virtual ~ICondition() = default;

    // False when the condition cannot be tested as set.
    virtual bool CheckIntegrity() const = 0;
    virtual bool GetActive() const = 0;
    virtual int SetActive(bool active) = 0;
    virtual ZPhysicalQuantity GetValueThreshold() const = 0;
    virtual int SetValueThreshold(const ZPhysicalQuantity &threshold) = 0;
    virtual ZPhysicalQuantity GetValueOffset() const = 0;
    virtual int SetValueOffset(const ZPhysicalQuantity &offset) = 0;
    virtual ZData::TriggerMode::Enum GetBehavior() const = 0;
    virtual int SetBehavior(ZData::TriggerMode::Enum behavior) = 0;
    virtual ExperimentUID GetDataSource() const = 0;
    virtual int SetDataSource(const ExperimentUID &source) = 0;
    virtual bool GetKeepPreTriggeredData() const = 0;
    virtual int SetKeepPreTriggeredData(bool keep) = 0;
    virtual int SetDataLength(const ConditionBuffers &lengths) = 0;
    virtual ConditionBuffers GetDataLength() const = 0;
    // Fires the condition at an independent value (NaN when not known).
    virtual void Trigger(double value) = 0;

    ZEvent<ICondition &, ZConditionTriggeredEventArgs &> TriggeredEvent;
};

} // namespace Conditions
