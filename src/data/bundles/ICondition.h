#pragma once

#include "base/core/ExperimentUID.h"
#include "base/core/ISavable.h"
#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZDuration.h"
#include "data/core/ZPhysicalQuantity.h"

#include <QString>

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

// A condition changed, or is about to.
class ZConditionEventArgs : public ZEventArgs {};

// A condition fired: the independent value (time) at which it was met, empty when not known.
class ZConditionTriggeredEventArgs : public ZEventArgs {
public:
    explicit ZConditionTriggeredEventArgs(const ZDataValue &value)
        : mValue(value) {}
    ZDataValue GetTriggerValue() const { return mValue; }

private:
    ZDataValue mValue;
};

class ZTriggerFrameModeEventArgs : public ZEventArgs {
public:
    explicit ZTriggerFrameModeEventArgs(ZData::FrameMode::Enum mode)
        : mMode(mode) {}
    ZData::FrameMode::Enum GetFrameMode() const { return mMode; }

private:
    ZData::FrameMode::Enum mMode;
};

class ZTriggerBehaviorEventArgs : public ZEventArgs {
public:
    explicit ZTriggerBehaviorEventArgs(ZData::TriggerMode::Enum behavior)
        : mBehavior(behavior) {}
    ZData::TriggerMode::Enum GetBehavior() const { return mBehavior; }

private:
    ZData::TriggerMode::Enum mBehavior;
};

class ZTriggerBuffersEventArgs : public ZEventArgs {
public:
    explicit ZTriggerBuffersEventArgs(const ConditionBuffers &buffers)
        : mBuffers(buffers) {}
    ConditionBuffers GetBuffers() const { return mBuffers; }

private:
    ConditionBuffers mBuffers;
};

// A condition that a recording waits for or stops at, or that frames triggered data: its data
// source, behaviour (ZData::TriggerMode codes 0 None, 1 Immediate, 2 PositiveEdge, 3 NegativeEdge,
// 4 IsAbove, 5 IsBelow, 6 Equals), level and lengths, saved as attributes of its owner's element.
// Experiment control owns start and stop conditions through its settings sets; the data layer's
// testers call Test and Trigger. Setters answer experiment control's error codes (0 Ok). GUI thread.
class ICondition : public ISavable {
public:
    ~ICondition() override = default;

    // False when the condition cannot be tested as set.
    virtual bool CheckIntegrity() const = 0;
    virtual int BeginTriggerUpdate() = 0;
    virtual int EndTriggerUpdate() = 0;
    virtual bool GetActive() const = 0;
    virtual int SetActive(bool active) = 0;
    virtual int SetOneShot(bool oneShot) = 0;
    virtual bool GetOneShot() const = 0;
    virtual int SetFrameMode(ZData::FrameMode::Enum mode) = 0;
    virtual ZData::FrameMode::Enum GetFrameMode() const = 0;
    virtual ZPhysicalQuantity GetValueThreshold() const = 0;
    virtual int SetValueThreshold(const ZPhysicalQuantity &threshold) = 0;
    virtual ZPhysicalQuantity GetValueOffset() const = 0;
    virtual int SetValueOffset(const ZPhysicalQuantity &offset) = 0;
    virtual ZData::TriggerMode::Enum GetBehavior() const = 0;
    virtual int SetBehavior(ZData::TriggerMode::Enum behavior) = 0;
    virtual ExperimentUID GetDataSource() const = 0;
    virtual int SetDataSource(const ExperimentUID &source) = 0;
    virtual int SetSamplingRate(const SamplingRate &rate) = 0;
    virtual SamplingRate GetSamplingRate() const = 0;
    // Whether a value meets the condition.
    virtual bool Test(const ZDataValue &value) = 0;
    virtual bool GetKeepPreTriggeredData() const = 0;
    virtual int SetKeepPreTriggeredData(bool keep) = 0;
    virtual int SetDataLength(const ConditionBuffers &lengths) = 0;
    virtual ConditionBuffers GetDataLength() const = 0;
    // Fires the condition at an independent value (NaN when not known).
    virtual void Trigger(double value) = 0;
    virtual QString toJSON() const = 0;

    template <class Args> using Event = ZEvent<ICondition &, Args>;
    Event<ZConditionEventArgs &> ConditionChangingEvent;
    Event<ZConditionEventArgs &> ConditionChangedEvent;
    Event<ZConditionTriggeredEventArgs &> TriggeredEvent;
    Event<ZConditionEventArgs &> SamplingRateChangingEvent;
    Event<ZConditionEventArgs &> SamplingRateChangedEvent;
    Event<ZTriggerFrameModeEventArgs &> FrameModeEvent;
    Event<ZTriggerBehaviorEventArgs &> BehaviorEvent;
    Event<ZTriggerBuffersEventArgs &> BuffersEvent;
};

} // namespace Conditions
