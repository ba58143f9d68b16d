#include "experimentcontrol/ZStartStopCondition.h"

#include "base/core/IExperimentControl.h"

#include <cmath>

ZStartStopCondition::ZStartStopCondition() {
    mOneShot = true;
}

ZStartStopCondition::~ZStartStopCondition() = default;

bool ZStartStopCondition::CheckIntegrity() const {
    if (!mActive || int(mBehavior) < 2 || int(mBehavior) > 6)
        return true;
    const ZDataValue level = ZDataValue(mThreshold) - ZDataValue(mOffset);
    return level.GetKind() != ZData::DataValueKind::Empty && std::isfinite(ZData::RealNumber(level));
}

int ZStartStopCondition::SetOneShot(bool) {
    return ExperimentControls::Error::NotSupported;
}

bool ZStartStopCondition::Test(const ZDataValue &value) {
    return mTester && mTester->Test(value);
}

void ZStartStopCondition::Trigger(double value) {
    StopTesting();
    ZCondition::Trigger(value);
}

void ZStartStopCondition::StartTesting() {
    if (!mActive)
        return;
    const ZDataValue level = ZDataValue(mThreshold) - ZDataValue(mOffset);
    mTester = ConditionTester::Create(int(mBehavior), level);
    mTestingImmediate = !mTester;
}

void ZStartStopCondition::StopTesting() {
    mTester.reset();
    mTestingImmediate = false;
    if (mActive)
        SetActive(false);
}
