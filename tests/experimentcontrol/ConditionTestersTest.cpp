// The value testers of start and stop conditions: each behaviour on its edge cases, and the edge
// testers against numpy's first crossing over random walks.
#include "experimentcontrol/ConditionTesters.h"

#include "base/PythonRunner.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The index of the first value that meets the tester, -1 when none does.
int FirstMet(ConditionTester &tester, const std::vector<double> &values) {
    for (size_t i = 0; i < values.size(); ++i)
        if (tester.Test(ZDataValue(values[i])))
            return int(i);
    return -1;
}

} // namespace

TEST(ConditionTesters, EachBehaviourOnItsEdgeCases) {
    struct Case {
        const char *name;
        int behavior;
        std::vector<double> values;
        int firstMet;
    };
    const double tiny = 1e-16; // within 2^-52 of the level: at it
    const Case cases[] = {
        {"IsAbove at the level", 4, {20.0}, 0},
        {"IsAbove just above", 4, {19.9, 20.1}, 1},
        {"IsAbove never", 4, {19.9, 0.0, -30.0}, -1},
        {"IsAbove within the tolerance", 4, {20.0 - tiny}, 0},
        {"IsBelow at the level", 5, {20.0}, 0},
        {"IsBelow below", 5, {25.0, 19.9}, 1},
        {"Equals", 6, {19.0, 21.0, 20.0}, 2},
        {"Equals within the tolerance", 6, {20.0 + tiny}, 0},
        {"PositiveEdge rises at 21", 2, {18.0, 19.0, 21.0}, 2},
        {"PositiveEdge never from above", 2, {21.0, 22.0}, -1},
        {"PositiveEdge not on the first value", 2, {25.0}, -1},
        {"PositiveEdge from the level", 2, {20.0, 20.0}, 1},
        {"NegativeEdge falls to 20", 3, {25.0, 20.0}, 1},
        {"NegativeEdge never from below", 3, {19.0, 18.0}, -1},
        {"None: the first value", 0, {-5.0, 7.0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ConditionTester> tester = ConditionTester::Create(c.behavior, ZDataValue(20.0));
        ASSERT_NE(tester, nullptr);
        EXPECT_EQ(FirstMet(*tester, c.values), c.firstMet);
    }
    // Immediate and unknown behaviours have no tester.
    for (int behavior : {1, 7, -1})
        EXPECT_EQ(ConditionTester::Create(behavior, ZDataValue(20.0)), nullptr) << behavior;
    // Reset forgets the value before: the next one only primes the edge again.
    ValueRisesAboveTest rises{ZDataValue(20.0)};
    EXPECT_FALSE(rises.Test(ZDataValue(10.0)));
    rises.Reset();
    EXPECT_FALSE(rises.Test(ZDataValue(30.0)));
    EXPECT_FALSE(rises.Test(ZDataValue(10.0)));
    EXPECT_TRUE(rises.Test(ZDataValue(30.0)));
}

// 1,000 random walks per edge tester; numpy finds the first crossing. Values are whole numbers, so
// each is exactly the level or at least 1 from it.
TEST(ConditionTesters, EdgeTestersAgainstNumpy) {
    const QString script = QStringLiteral(R"(
import numpy as np
rng = np.random.default_rng(2026)
L = 20.0
for rising in (1, 0):
    for _ in range(1000):
        x = L + np.cumsum(rng.integers(-3, 4, size=rng.integers(2, 60))) + rng.integers(-6, 7)
        x = x.astype(np.float64)
        if rising:
            hits = np.flatnonzero((x[:-1] <= L) & (x[1:] >= L))
        else:
            hits = np.flatnonzero((x[:-1] >= L) & (x[1:] <= L))
        first = int(hits[0]) + 1 if hits.size else -1
        print(rising, first, ','.join(repr(float(v)) for v in x))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.constData();
    int walks = 0, met = 0;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() != 3)
            continue;
        std::vector<double> values;
        for (const QByteArray &text : parts[2].split(','))
            values.push_back(text.toDouble());
        std::unique_ptr<ConditionTester> tester = ConditionTester::Create(parts[0] == "1" ? 2 : 3, ZDataValue(20.0));
        const int expected = parts[1].toInt();
        ASSERT_EQ(FirstMet(*tester, values), expected) << line.constData();
        ++walks;
        met += expected >= 0;
    }
    EXPECT_EQ(walks, 2000);
    EXPECT_GT(met, 500); // the walks do cross
}
