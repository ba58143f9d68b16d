#pragma once

#include "data/core/ZDataValue.h"

#include <memory>

// Whether a value meets a condition at a level: what start and stop conditions and the soft trigger
// ask of each new value. Values are compared as numbers with an absolute tolerance of 2^-52; a value
// without a number (kind 3) counts as NaN. Owned by the condition that tests; one thread at a time.
class ConditionTester {
public:
    explicit ConditionTester(const ZDataValue &level)
        : mLevel(level) {}
    virtual ~ConditionTester() = default;

    // Forgets what an edge tester remembered of earlier values.
    virtual void Reset() {}
    virtual bool Test(const ZDataValue &value) = 0;

    ZDataValue GetLevel() const { return mLevel; }
    // A new level; an edge tester keeps the value it remembered.
    void SetLevel(const ZDataValue &level) { mLevel = level; }
    // The tester of a behaviour (ZData::TriggerMode codes: 0 none, 2-6 the comparisons); null for
    // Immediate (1) and every other code.
    static std::unique_ptr<ConditionTester> Create(int behavior, const ZDataValue &level);

protected:
    // -1, 0 or 1 as value lies below, at or above the level.
    int CompareToLevel(const ZDataValue &value) const;

    ZDataValue mLevel;
};

// Behaviour None: every value meets it.
class NoTest : public ConditionTester {
public:
    NoTest()
        : ConditionTester(ZDataValue(0.0)) {}
    bool Test(const ZDataValue &) override { return true; }
};

// The edge testers remember the value before; the first value only primes them.
class EdgeTester : public ConditionTester {
public:
    using ConditionTester::ConditionTester;
    void Reset() override { mHasPrevious = false; }

protected:
    ZDataValue mPrevious;
    bool mHasPrevious = false;
};

// PositiveEdge: the value before at or below the level, this one at or above it.
class ValueRisesAboveTest : public EdgeTester {
public:
    using EdgeTester::EdgeTester;
    bool Test(const ZDataValue &value) override;
};

// NegativeEdge: the value before at or above the level, this one at or below it.
class ValueFallsBelowTest : public EdgeTester {
public:
    using EdgeTester::EdgeTester;
    bool Test(const ZDataValue &value) override;
};

// IsAbove: at or above the level.
class ValueAboveTest : public ConditionTester {
public:
    using ConditionTester::ConditionTester;
    bool Test(const ZDataValue &value) override { return CompareToLevel(value) >= 0; }
};

// IsBelow: at or below the level.
class ValueBelowTest : public ConditionTester {
public:
    using ConditionTester::ConditionTester;
    bool Test(const ZDataValue &value) override { return CompareToLevel(value) <= 0; }
};

// Equals: at the level.
class ValueEqualsTest : public ConditionTester {
public:
    using ConditionTester::ConditionTester;
    bool Test(const ZDataValue &value) override { return CompareToLevel(value) == 0; }
};
