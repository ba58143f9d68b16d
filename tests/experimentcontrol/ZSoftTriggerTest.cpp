#include "experimentcontrol/ZSoftTrigger.h"

#include "base/PythonRunner.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

ZData::TriggerMode::Enum Mode(int mode) {
    return ZData::TriggerMode::Enum(mode);
}

// An active soft trigger without manager or frame control: only its testing.
std::unique_ptr<ZSoftTrigger> MakeTrigger(int mode, double level, bool oneShot = false) {
    auto trigger = std::make_unique<ZSoftTrigger>(nullptr, nullptr);
    trigger->SetActive(true);
    trigger->SetOneShot(oneShot);
    trigger->SetValueThreshold(ZPhysicalQuantity(level, ZData::UnitType::Unitless));
    trigger->SetBehavior(Mode(mode));
    return trigger;
}

// Feeds the values as the soft-trigger adapter does: a value that passes fires the trigger.
// The indices of the values that fired.
std::vector<int> Feed(ZSoftTrigger &trigger, const std::vector<double> &values) {
    std::vector<int> fired;
    for (int i = 0; i < int(values.size()); ++i)
        if (trigger.Test(ZDataValue(values[i]))) {
            fired.push_back(i);
            trigger.Trigger(double(i));
        }
    return fired;
}

} // namespace

TEST(ZSoftTrigger, TesterByMode) {
    struct Case {
        int mode;
        const char *tester;
    };
    // Immediate keeps the tester of a fresh trigger; Equals gets its own.
    const Case cases[] = {
        {0, "NoTest"},         {1, "NoTest"},         {2, "ValueRisesAboveTest"}, {3, "ValueFallsBelowTest"},
        {4, "ValueAboveTest"}, {5, "ValueBelowTest"}, {6, "ValueEqualsTest"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(MakeTrigger(c.mode, 2.0)->GetTesterName(), QString::fromLatin1(c.tester));
    }
}

TEST(ZSoftTrigger, EdgeCases) {
    struct Case {
        const char *name;
        int mode;
        std::vector<double> values;
        std::vector<int> fired;
    };
    const Case cases[] = {
        {"rising 1,3 fires on the 3", 2, {1, 3}, {1}},
        {"rising 3,1,3 fires on the second 3", 2, {3, 1, 3}, {2}},
        {"rising: the first value only primes", 2, {5}, {}},
        {"rising 2,2: equality counts", 2, {2, 2}, {1}},
        {"falling 3,1 fires on the 1", 3, {3, 1}, {1}},
        {"falling 1,0 does not fire", 3, {1, 0}, {}},
        {"above: 2 fires", 4, {2}, {0}},
        {"above: 1.9999 does not", 4, {1.9999}, {}},
        {"below: 2 fires, 3 not", 5, {3, 2}, {1}},
        // Equals fires at the level only, not on the first value.
        {"equals", 6, {1, 3, 2}, {2}},
        {"none fires on every value", 0, {7, 8}, {0, 1}},
        // After a trigger the edge tester primes again.
        {"rising re-armed", 2, {1, 3, 1, 3}, {1, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Feed(*MakeTrigger(c.mode, 2.0), c.values), c.fired);
    }
}

TEST(ZSoftTrigger, InactiveOneShotAndThresholdChange) {
    // Inactive: every value passes, whatever the mode.
    auto inactive = MakeTrigger(2, 2.0);
    inactive->SetActive(false);
    EXPECT_TRUE(inactive->Test(ZDataValue(-5.0)));

    // One-shot: nothing passes after the first trigger.
    auto oneShot = MakeTrigger(4, 2.0, true);
    EXPECT_EQ(Feed(*oneShot, {1, 3, 4, 5}), (std::vector<int>{1}));
    EXPECT_TRUE(oneShot->GetTesterName().isEmpty());

    // A new level keeps the remembered value: 1 then (level 0.5) 3 is no edge over 0.5 from 1.
    auto rising = MakeTrigger(2, 2.0);
    EXPECT_FALSE(rising->Test(ZDataValue(1.0)));
    rising->SetValueThreshold(ZPhysicalQuantity(0.5, ZData::UnitType::Unitless));
    EXPECT_FALSE(rising->Test(ZDataValue(3.0)));
    rising->SetValueThreshold(ZPhysicalQuantity(5.0, ZData::UnitType::Unitless));
    EXPECT_TRUE(rising->Test(ZDataValue(6.0))) << "3 remembered, then 6 rises over 5";

    // A changed mode drops the history.
    rising->SetBehavior(Mode(2));
    EXPECT_FALSE(rising->Test(ZDataValue(6.0)));

    EXPECT_TRUE(rising->GetBundleOwnerDescription().startsWith(QLatin1String("Soft trigger( ")));
    EXPECT_TRUE(rising->GetBundleOwnerDescription().endsWith(QLatin1String(" )")));
}

// Random walks on a half-step grid around the level, so that values meet it exactly too; the
// first firing of each mode against numpy's first crossing.
TEST(ZSoftTrigger, RandomWalksAgainstNumpy) {
    constexpr int Walks = 1000;
    constexpr int Length = 40;
    constexpr double Level = 1.0;
    std::mt19937 random(4711);
    std::uniform_int_distribution<int> step(-2, 2);
    std::uniform_int_distribution<int> start(-6, 8);
    std::vector<std::vector<double>> walks;
    QByteArray text;
    for (int w = 0; w < Walks; ++w) {
        std::vector<double> walk;
        int position = start(random);
        for (int i = 0; i < Length; ++i) {
            walk.push_back(position * 0.5);
            position += step(random);
        }
        for (double v : walk)
            text += QByteArray::number(v) + ' ';
        text += '\n';
        walks.push_back(walk);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("walks.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    const QString script = QStringLiteral(R"(
import sys
import numpy as np
L = float(sys.argv[2])
def first(idx, shift):
    return int(idx[0]) + shift if idx.size else -1
for line in open(sys.argv[1]):
    x = np.array([float(v) for v in line.split()])
    rising = first(np.flatnonzero((x[:-1] <= L) & (x[1:] >= L)), 1)
    falling = first(np.flatnonzero((x[:-1] >= L) & (x[1:] <= L)), 1)
    above = first(np.flatnonzero(x >= L), 0)
    below = first(np.flatnonzero(x <= L), 0)
    equals = first(np.flatnonzero(x == L), 0)
    print(rising, falling, above, below, equals)
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {path, QString::number(Level)})) << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), Walks);
    const int modes[] = {2, 3, 4, 5, 6};
    int mismatches = 0;
    for (int w = 0; w < Walks; ++w) {
        const QList<QByteArray> expected = lines[w].split(' ');
        for (int m = 0; m < 5; ++m) {
            const std::vector<int> fired = Feed(*MakeTrigger(modes[m], Level, true), walks[w]);
            const int got = fired.empty() ? -1 : fired.front();
            if (got != expected[m].toInt() && ++mismatches < 5)
                ADD_FAILURE() << "walk " << w << " mode " << modes[m] << ": " << got << " vs numpy "
                              << expected[m].constData();
        }
    }
    EXPECT_EQ(mismatches, 0);
}
