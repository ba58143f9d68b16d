#include "SelectionThreadHarness.h"

#include "base/PythonRunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <limits>
#include <random>

namespace {

class ZSelectionThreadTest : public ::testing::Test, public SelectionThreadHarness {};

std::string RunsText(const ZSelectionList &runs) {
    std::string text;
    for (const ZSelection &run : runs) {
        unsigned begin, end;
        run.GetIndexRange(begin, end);
        text += std::to_string(begin) + "-" + std::to_string(end) + (run.HasExcludedData() ? "x" : "") + " ";
    }
    return text;
}

void Print(const char *name, const ZSelectionResult &r, const ZSelectionList &runs) {
    std::cout << name << ": runs " << RunsText(runs) << "| count " << r.count << ", first " << r.firstIndex
              << ", last " << r.lastIndex << ", middle " << r.middleIndex << " (x " << r.middleX.GetNumber() << ", y "
              << r.middleY.GetNumber() << ")\n";
}

} // namespace

TEST_F(ZSelectionThreadTest, TheWorkedExamples) {
    // 25,000 points, all selected: three runs, split at the blocks.
    std::vector<double> xs(25000), ys(25000);
    for (int i = 0; i < 25000; ++i) {
        xs[i] = i;
        ys[i] = i * 0.5;
    }
    mX.SetNumbers(xs);
    mY.SetNumbers(ys);
    ZSelectionResult r;
    ASSERT_TRUE(RunPair(First(-1, 1e6), Second(-1, 1e6), r));
    Print("25,000 points", r, Thread()->GetLastDeliveredRuns());
    EXPECT_EQ(RunsText(Thread()->GetLastDeliveredRuns()), "0-9999 10000-19999 20000-24999 ");
    EXPECT_EQ(r.count, 25000);
    EXPECT_EQ(r.firstIndex, 0u);
    EXPECT_EQ(r.lastIndex, 24999u);
    EXPECT_EQ(r.middleIndex, 12500u);
    EXPECT_DOUBLE_EQ(r.middleX.GetNumber(), 12500.0);
    EXPECT_DOUBLE_EQ(r.middleY.GetNumber(), 6250.0);
    EXPECT_DOUBLE_EQ(r.lastY.GetNumber(), 24999 * 0.5);
    for (const ZSelection &run : Thread()->GetLastDeliveredRuns()) {
        EXPECT_TRUE(run.IsInternal());
        EXPECT_TRUE(run.HasReferenceIndexes());
        EXPECT_EQ(run.GetParentID(), mYID);
    }
    // The updated events carry the selections with the span they selected.
    const ScopeRecorder::Event *y = mRecorder.Last(ScopeRecorder::Updated);
    unsigned low, high;
    y->selection.GetOrderedIndexRange(low, high);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 24999u);

    // Points 3, 4, 5 and 9 in the box; 5 excluded in y.
    QVector<ZDataValue> x, yv;
    for (int i = 0; i < 12; ++i) {
        const bool in = i == 3 || i == 4 || i == 5 || i == 9;
        x << ZDataValue(in ? 1.0 : 5.0);
        ZDataValue v(1.0);
        if (i == 5)
            v.SetAttributes(ZData::DataValueAttribute::Excluded);
        yv << v;
    }
    mX.SetValues(x);
    mY.SetValues(yv);
    ASSERT_TRUE(RunPair(First(0, 2), Second(0, 2), r));
    Print("points 3, 4, 5, 9", r, Thread()->GetLastDeliveredRuns());
    EXPECT_EQ(RunsText(Thread()->GetLastDeliveredRuns()), "3-5x 9-9 ");
    EXPECT_EQ(r.count, 4);
    EXPECT_EQ(r.firstIndex, 3u);
    EXPECT_EQ(r.lastIndex, 9u);
    EXPECT_EQ(r.middleIndex, 5u);

    // Two points: the middle is the last.
    x[4] = ZDataValue(5.0);
    x[5] = ZDataValue(5.0);
    mX.SetValues(x);
    ASSERT_TRUE(RunPair(First(0, 2.5), Second(0, 2), r));
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.middleIndex, 9u);

    // Nothing to read: a result of count 0.
    mX.SetValues({});
    mY.SetValues({});
    ASSERT_TRUE(RunPair(First(0, 2), Second(0, 2), r));
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.firstIndex, 0u);
    EXPECT_EQ(r.lastIndex, 0u);
    EXPECT_TRUE(r.firstX.IsEmpty());
    EXPECT_TRUE(Thread()->GetLastDeliveredRuns().isEmpty());
}

// Random boxes over random x and y with random excluded points, against numpy.
TEST_F(ZSelectionThreadTest, MatchesNumpy) {
    std::mt19937 random(80);
    std::uniform_real_distribution<double> uniform(-10.0, 10.0);
    const int n = 47000;
    std::vector<double> xs(n), ys(n);
    std::vector<quint8> excluded(n);
    QVector<ZDataValue> xv, yv;
    for (int i = 0; i < n; ++i) {
        // Long stretches inside and outside, and scatter.
        xs[i] = (i / 3000) % 2 ? uniform(random) * 0.1 : uniform(random);
        ys[i] = uniform(random);
        excluded[i] = random() % 20 == 0 ? quint8(1 + random() % 2) : 0; // 1 x excluded, 2 y excluded
        ZDataValue x(xs[i]), y(ys[i]);
        if (excluded[i] == 1)
            x.SetAttributes(ZData::DataValueAttribute::Excluded);
        if (excluded[i] == 2)
            y.SetAttributes(ZData::DataValueAttribute::Excluded);
        xv << x;
        yv << y;
    }
    mX.SetValues(xv);
    mY.SetValues(yv);
    QTemporaryDir dir;
    const QString path = dir.filePath("points.bin");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(xs.data()), qint64(n * sizeof(double)));
        file.write(reinterpret_cast<const char *>(ys.data()), qint64(n * sizeof(double)));
        file.write(reinterpret_cast<const char *>(excluded.data()), n);
    }
    struct Box {
        double x0, x1, y0, y1;
    };
    const Box boxes[] = {{-2, 2, -12, 12}, {3, -4, -5, 9}, {-0.5, 0.5, -1, 1}, {20, 30, 0, 1}, {-10, 10, -10, 10}};
    for (const Box &b : boxes) {
        SCOPED_TRACE(testing::Message() << b.x0 << " " << b.x1 << " " << b.y0 << " " << b.y1);
        ZSelectionResult r;
        ASSERT_TRUE(RunPair(First(b.x0, b.x1), Second(b.y0, b.y1), r));
        const QString script = QStringLiteral(R"(
import sys, numpy as np
n = int(sys.argv[2]); x0, x1, y0, y1 = map(float, sys.argv[3:7])
raw = open(sys.argv[1], 'rb').read()
x = np.frombuffer(raw, '<f8', n, 0); y = np.frombuffer(raw, '<f8', n, 8 * n); ex = np.frombuffer(raw, 'u1', n, 16 * n)
mask = (x >= min(x0, x1)) & (x <= max(x0, x1)) & (y >= min(y0, y1)) & (y <= max(y0, y1))
edges = np.flatnonzero(np.diff(np.concatenate(([0], mask.astype(np.int8), [0]))))
runs = []
for s, e in zip(edges[0::2], edges[1::2] - 1):
    while s <= e:
        end = min(e, (s // 10000) * 10000 + 9999)
        runs.append('%d-%d%s ' % (s, end, 'x' if ex[s:end + 1].any() else ''))
        s = end + 1
idx = np.flatnonzero(mask)
count = len(idx)
first = idx[0] if count else 0
last = idx[-1] if count else 0
middle = idx[count // 2] if count >= 3 else last
print(''.join(runs) + '|%d %d %d %d' % (count, first, last, middle))
)");
        QByteArray out;
        ASSERT_TRUE(RunPython(script, &out,
                              {path, QString::number(n), QString::number(b.x0), QString::number(b.x1),
                               QString::number(b.y0), QString::number(b.y1)}))
            << out.constData();
        const std::string ours = RunsText(Thread()->GetLastDeliveredRuns()) + "|" + std::to_string(r.count) + " " +
                                 std::to_string(r.firstIndex) + " " + std::to_string(r.lastIndex) + " " +
                                 std::to_string(r.middleIndex);
        EXPECT_EQ(ours, out.trimmed().toStdString());
        if (r.count > 0) {
            EXPECT_DOUBLE_EQ(r.middleX.GetNumber(), xs[r.middleIndex]);
            EXPECT_DOUBLE_EQ(r.firstY.GetNumber(), ys[r.firstIndex]);
            EXPECT_DOUBLE_EQ(r.lastX.GetNumber(), xs[r.lastIndex]);
        }
    }
}

// Values at and beyond the ends of the box, and values that compare with nothing: a point is
// selected exactly when the value comparisons put it inside.
TEST_F(ZSelectionThreadTest, ValuesAtTheEndsOfTheBox) {
    auto WithFlags = [](double number, unsigned flags) {
        ZDataValue v(number);
        v.SetFlags(flags);
        return v;
    };
    ZDataValue excluded(1.5);
    excluded.SetAttributes(ZData::DataValueAttribute::Excluded);
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *name;
        ZDataValue y;
        bool selected;
    } rows[] = {
        {"low end", 1.0, true},
        {"below the low end within the tolerance", 1.0 - 5e-10, true},
        {"below the low end beyond the tolerance", 1.0 - 2e-9, false},
        {"above the high end within the tolerance", 2.0 + 5e-10, true},
        {"above the high end beyond the tolerance", 2.0 + 2e-9, false},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), false},
        {"plus infinity", inf, false},
        {"minus infinity", -inf, false},
        {"empty", ZDataValue(), false},
        {"imaginary", WithFlags(1.5, ZData::DataValueKind::Imaginary), false},
        {"not comparable", WithFlags(1.5, ZData::DataValueKind::Number | 0x10000000), false},
        {"text", WithFlags(1.5, ZData::DataValueKind::Text), true},
        {"excluded", excluded, true},
    };
    QVector<ZDataValue> xv, yv;
    std::string expected;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ZDataValue y = row.y;
        ZSelection box = Second(1.0, 2.0);
        ASSERT_EQ(box.IsDataWithinSelectedDataRange(y), row.selected);
        // Each row its own run, between points outside the box.
        const int at = yv.size();
        xv << ZDataValue(0.0) << ZDataValue(0.0);
        yv << row.y << ZDataValue(10.0);
        const bool marked = row.y.HasAttributes(ZData::DataValueAttribute::Excluded);
        if (row.selected)
            expected += std::to_string(at) + "-" + std::to_string(at) + (marked ? "x " : " ");
    }
    mX.SetValues(xv);
    mY.SetValues(yv);
    ZSelectionResult r;
    ASSERT_TRUE(RunPair(First(-1, 1), Second(2.0, 1.0), r));
    EXPECT_EQ(RunsText(Thread()->GetLastDeliveredRuns()), expected);

    // The delivered runs keep their ids however often they are asked for.
    const ZSelectionList runs = Thread()->GetLastDeliveredRuns();
    ASSERT_EQ(runs.size(), 5);
    for (int i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].GetSelectionID(), Thread()->GetLastDeliveredRuns()[i].GetSelectionID());
        EXPECT_NE(runs[i].GetSelectionID(), ZData::NullSelectionID);
        EXPECT_NE(runs[i].GetSelectionID(), runs[(i + 1) % runs.size()].GetSelectionID());
    }
}

TEST_F(ZSelectionThreadTest, PassesThatPostNothing) {
    mX.SetNumbers({1, 2, 3});
    mY.SetNumbers({1, 2, 3});
    ZSelection indexFirst = mManager->GetSelection(mXID);
    indexFirst.SetIndexRange(0, 2);
    ZSelection infiniteFirst = mManager->GetSelection(mXID);
    infiniteFirst.SetInfiniteRange();
    ZSelection inactiveSecond = Second(0, 5);
    inactiveSecond.SetActive(false);
    ZSelection unknown = ValueSelection(0, 5, SelectionTestToken(2)); // no set knows its id
    EXPECT_FALSE(AnyResult(indexFirst, Second(0, 5)));
    EXPECT_FALSE(AnyResult(infiniteFirst, Second(0, 5)));
    EXPECT_FALSE(AnyResult(First(0, 5), inactiveSecond));
    ZSelectionResult r;
    ASSERT_TRUE(RunPair(First(0, 5), Second(0, 5), r)); // the sets keep what they had meanwhile
    EXPECT_EQ(r.count, 3);
    mManager->UpdateSelections(First(0, 5), unknown, &mX, &mY); // no set: nothing handed over
    ProcessEventsFor(200); // a check that nothing comes: nothing would come after it

    // A read error, and a reader that claims points it never delivers: no result, and the thread
    // goes idle instead of polling.
    mY.SetFault(FakeStatsReader::Fault::ReadError);
    EXPECT_FALSE(AnyResult(First(0, 5), Second(0, 5)));
    mY.SetFault(FakeStatsReader::Fault::EmptyBlock);
    EXPECT_FALSE(AnyResult(First(0, 5), Second(0, 5)));
    const int reads = mY.Reads();
    ProcessEventsFor(200); // a check that the thread reads no more: nothing would come to wait for
    EXPECT_EQ(mY.Reads(), reads);
    mY.SetFault(FakeStatsReader::Fault::None);
    mX.ForceSize(5); // more than either holds
    mY.ForceSize(5);
    EXPECT_FALSE(AnyResult(First(0, 5), Second(0, 5)));
}

TEST_F(ZSelectionThreadTest, StaleResultsAndStopping) {
    mX.SetNumbers({1, 2, 3, 4});
    mY.SetNumbers({1, 2, 3, 4});
    ZSelectionResult r;
    ASSERT_TRUE(RunPair(First(0, 2.5), Second(0, 5), r));
    EXPECT_EQ(r.count, 2);
    // A result for a pair that is no longer the thread's is dropped, and another pass follows.
    Thread()->DoUpdateSelection(First(0, 9), Second(0, 9), r);
    EXPECT_EQ(mRecorder.Count(ScopeRecorder::Updated), mUpdates);
    ASSERT_TRUE(ProcessEventsUntil([&] { return mRecorder.Count(ScopeRecorder::Updated) >= mUpdates + 2; }));
    EXPECT_EQ(mRecorder.Last(ScopeRecorder::Updated)->result.count, 2);
    mUpdates = mRecorder.Count(ScopeRecorder::Updated);

    EXPECT_TRUE(mManager->GetSelectionSet(mYID)->StopSelectionThread());
    EXPECT_FALSE(Thread()->isRunning());
    // A stopped thread starts again with the next pair.
    ASSERT_TRUE(RunPair(First(0, 3.5), Second(0, 5), r));
    EXPECT_EQ(r.count, 3);
    // Results on their way when the set goes are never delivered.
    mManager->UpdateSelections(First(0, 5), Second(0, 5), &mX, &mY);
    mManager->DeleteSelection(mYID);
    const int updates = mRecorder.Count(ScopeRecorder::Updated);
    ProcessEventsFor(200); // a check that nothing is delivered: nothing would come after it
    EXPECT_EQ(mRecorder.Count(ScopeRecorder::Updated), updates);
}
