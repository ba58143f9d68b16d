/*
 * Creates the tester for a behaviour code and decides whether a reading meets its level, for the
 * edge testers together with the reading before it.
 */
#include "experimentcontrol/ConditionTesters.h"

#include "base/numeric/ZDoubleHelper.h"

namespace {

constexpr double Tolerance = 2.220446049250313e-16; // 2^-52

} // namespace

int ConditionTester::CompareToLevel(const ZDataValue &value) const {
    return ZDoubleHelper::Compare(ZData::RealNumber(value), ZData::RealNumber(mLevel), Tolerance);
}

std::unique_ptr<ConditionTester> ConditionTester::Create(int behavior, const ZDataValue &level) {
    switch (behavior) {
    case 0:
        return std::make_unique<NoTest>();
    case 2:
        return std::make_unique<ValueRisesAboveTest>(level);
    case 3:
        return std::make_unique<ValueFallsBelowTest>(level);
    case 4:
        return std::make_unique<ValueAboveTest>(level);
    case 5:
        return std::make_unique<ValueBelowTest>(level);
    case 6:
        return std::make_unique<ValueEqualsTest>(level);
    default:
        return nullptr;
    }
}

bool ValueRisesAboveTest::Test(const ZDataValue &value) {
    // Touching the level counts on both sides: with level 5, the readings 4, 5, 6, 7 give false,
    // true, true, false.
    const bool met = mHasPrevious && ZDoubleHelper::Compare(ZData::RealNumber(mPrevious), ZData::RealNumber(mLevel),
                                                            Tolerance) <= 0 &&
                     CompareToLevel(value) >= 0;
    // Stored whatever the result, but only after the test has used the old value.
    mPrevious = value;
    mHasPrevious = true;
    return met;
}

bool ValueFallsBelowTest::Test(const ZDataValue &value) {
    // A value resting on the level keeps meeting this: with level 5, the readings 6, 5, 5 give
    // false, true, true.
    const bool met = mHasPrevious && ZDoubleHelper::Compare(ZData::RealNumber(mPrevious), ZData::RealNumber(mLevel),
                                                            Tolerance) >= 0 &&
                     CompareToLevel(value) <= 0;
    mPrevious = value;
    mHasPrevious = true;
    return met;
}
