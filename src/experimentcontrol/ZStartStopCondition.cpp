#include "experimentcontrol/ZStartStopCondition.h"

#include <cmath>

bool ZStartStopCondition::CheckIntegrity() const {
    if (!mActive)
        return true;
    switch (int(mBehavior)) {
    case 2: // PositiveEdge
    case 3: // NegativeEdge
    case 4: // IsAbove
    case 5: // IsBelow
    case 6: // Equals
    {
        const ZDataValue level = ZDataValue(mThreshold) - ZDataValue(mOffset);
        return level.GetKind() != 0 && std::isfinite(ZData::RealNumber(level));
    }
    default:
        return true;
    }
}

int ZStartStopCondition::SetActive(bool active) {
    mActive = active;
    return 0;
}

int ZStartStopCondition::SetValueThreshold(const ZPhysicalQuantity &threshold) {
    if (!(ZDataValue(threshold) == ZDataValue(mThreshold)))
        mThreshold = threshold;
    return 0;
}

int ZStartStopCondition::SetValueOffset(const ZPhysicalQuantity &offset) {
    if (!(ZDataValue(offset) == ZDataValue(mOffset)))
        mOffset = offset;
    return 0;
}

int ZStartStopCondition::SetBehavior(ZData::TriggerMode::Enum behavior) {
    mBehavior = behavior;
    return 0;
}

int ZStartStopCondition::SetDataSource(const ExperimentUID &source) {
    mDataSource = source;
    return 0;
}

int ZStartStopCondition::SetKeepPreTriggeredData(bool keep) {
    mKeepPreTriggeredData = keep;
    return 0;
}

int ZStartStopCondition::SetDataLength(const Conditions::ConditionBuffers &lengths) {
    mDataLength = lengths;
    return 0;
}

void ZStartStopCondition::StartTesting() {
    if (!mActive)
        return;
    mTesting = true;
}

void ZStartStopCondition::StopTesting() {
    if (!mActive)
        return;
    SetActive(false);
    mTesting = false;
}

void ZStartStopCondition::Trigger(double value) {
    StopTesting();
    if (TriggeredEvent.GetDelegateCount() == 0)
        return;
    Conditions::ZConditionTriggeredEventArgs args{ZDataValue(value)};
    TriggeredEvent.Raise(*this, args);
}

void ZStartStopCondition::Clone(const ZStartStopCondition &other) {
    mDataLength = other.mDataLength;
    mActive = other.mActive;
    mThreshold = other.mThreshold;
    mOffset = other.mOffset;
    mBehavior = other.mBehavior;
    mDataSource = other.mDataSource;
    mKeepPreTriggeredData = other.mKeepPreTriggeredData;
}
