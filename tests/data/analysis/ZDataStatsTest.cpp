#include "StatsTestSupport.h"

#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/storage/ZDataSet.h"

#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace ZData::Statistic;
constexpr double sNan = std::numeric_limits<double>::quiet_NaN();

// The GUI thread with a message queue, a y reader, an x reader and a bundle; statistics made per
// test through Connect.
class ZDataStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        mQueue = std::make_unique<ThreadWithMessageQueue>();
        (*mQueue)->AdoptThread(QThread::currentThread());
        mListener.Listen(mY);
    }
    void TearDown() override {
        mStats.reset();
        ProcessPostedEvents();
    }
    ZDataStats &Connect(bool withX) {
        mStats = std::make_unique<ZDataStats>();
        mStats->SetInputs(&mY, 1, withX ? &mX : nullptr);
        mStats->SetBundle(&mBundle);
        return *mStats;
    }
    // A full request and its complete result.
    bool Compute(int timeoutMs = WaitCeilingMs) {
        mStats->CalculateStatistics(1, QStringLiteral("stats"));
        return WaitComplete(timeoutMs);
    }
    bool WaitComplete(int timeoutMs = WaitCeilingMs) {
        return ProcessEventsUntil(
            [&] { return mStats->IsComplete() && mStats->GetStatistics()[Examined].IsValid(); }, timeoutMs);
    }
    double Value(int index) const { return mStats->GetStatistics()[index].GetNumber(); }
    bool Valid(int index) const { return mStats->GetStatistics()[index].IsValid(); }

    std::unique_ptr<ThreadWithMessageQueue> mQueue;
    FakeStatsReader mY, mX;
    FakeStatsBundle mBundle;
    StatsListener mListener;
    std::unique_ptr<ZDataStats> mStats;
};

void WriteRaw(const QString &path, const void *data, qint64 bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(static_cast<const char *>(data), bytes), bytes);
}

} // namespace

// 35,000 points with random excluded, preview and selected bits, NaN, non-numeric and flagged
// values, x rising: minimum, maximum, mean, std(ddof=1), count and the area against numpy and
// scipy.integrate.trapezoid over the points that count, with preview points counted or not and
// with selections.
TEST_F(ZDataStatsTest, MatchesNumpyOnMarkedValues) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const int n = 35000;
    std::vector<double> xs(n), ys(n);
    std::vector<quint32> xf(n), yf(n);
    QVector<ZDataValue> x(n), y(n);
    double t = 0.0;
    for (int i = 0; i < n; ++i) {
        t += 0.001 + uniform(random) * 0.01;
        x[i] = ZDataValue(t);
        y[i] = ZDataValue(std::sin(t * 3.0) * 10.0 + uniform(random) - 0.3);
        const double r = uniform(random);
        if (r < 0.05)
            y[i].SetAttributes(ZData::DataValueAttribute::Excluded);
        else if (r < 0.10)
            y[i].SetAttributes(ZData::DataValueAttribute::Preview);
        else if (r < 0.11)
            y[i] = ZDataValue(sNan);
        else if (r < 0.12)
            y[i].SetFlags(ZData::DataValueKind::Imaginary);
        else if (r < 0.13)
            y[i].SetFlags(0x10000001u);
        else if (r < 0.14)
            y[i].SetEmpty();
        if (uniform(random) < 0.3)
            y[i].SetAttributes(ZData::DataValueAttribute::Selected);
        if (uniform(random) < 0.1)
            x[i].SetAttributes(ZData::DataValueAttribute::Selected);
        xs[i] = x[i].GetNumber();
        ys[i] = y[i].GetNumber();
        xf[i] = x[i].GetFlags();
        yf[i] = y[i].GetFlags();
    }
    mY.SetValues(y);
    mX.SetValues(x);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteRaw(dir.filePath("x"), xs.data(), n * 8);
    WriteRaw(dir.filePath("y"), ys.data(), n * 8);
    WriteRaw(dir.filePath("xf"), xf.data(), n * 4);
    WriteRaw(dir.filePath("yf"), yf.data(), n * 4);

    struct Case {
        bool preview, selections;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "preview " << c.preview << " selections " << c.selections);
        QByteArray out;
        ASSERT_TRUE(RunPython(R"(
import sys, numpy as np
from scipy.integrate import trapezoid
d = sys.argv[1]; preview = sys.argv[2] == '1'; selections = sys.argv[3] == '1'
x = np.fromfile(d + '/x', '<f8'); y = np.fromfile(d + '/y', '<f8')
xf = np.fromfile(d + '/xf', '<u4'); yf = np.fromfile(d + '/yf', '<u4')
k = yf & 0xFF
m = ((yf & 0x20000) == 0) & (k != 0) & (k != 3) & (yf <= 0x0FFFFFFF) & ~np.isnan(y)
if not preview: m &= (yf & 0x400) == 0
if selections: m &= ((yf & 0x10000) != 0) | ((xf & 0x10000) != 0)
v = y[m]
print(repr(v.min()), repr(v.max()), repr(v.mean()), repr(v.std(ddof=1)), v.size,
      repr(trapezoid(v, x[m])), repr(trapezoid(np.abs(v), x[m])))
)",
                              &out, {dir.path(), c.preview ? "1" : "0", c.selections ? "1" : "0"}))
            << out.constData();
        const QList<QByteArray> e = out.trimmed().split(' ');
        ASSERT_EQ(e.size(), 7);
        mBundle.mUsingSelections = c.selections;
        ZDataStats &stats = Connect(true);
        stats.SetUsePreviewDataForStats(c.preview);
        ASSERT_TRUE(Compute());
        EXPECT_EQ(Value(Minimum), e[0].toDouble());
        EXPECT_EQ(Value(Maximum), e[1].toDouble());
        EXPECT_NEAR(Value(Mean), e[2].toDouble(), 1e-12 * std::fabs(e[2].toDouble()) + 1e-13);
        EXPECT_NEAR(Value(StandardDeviation), e[3].toDouble(), 1e-10 * e[3].toDouble());
        EXPECT_EQ(Value(Count), e[4].toDouble());
        EXPECT_NEAR(Value(Area), e[5].toDouble(), 1e-10 * e[6].toDouble());
        EXPECT_EQ(Value(Examined), n);
        for (int i : {Minimum, Maximum, Mean, StandardDeviation, Count, Area, Examined})
            EXPECT_TRUE(Valid(i)) << i;
        EXPECT_FALSE(Valid(Mode));
        ASSERT_NE(mListener.LastComplete(), nullptr);
        EXPECT_EQ(mListener.LastComplete()->thread, QThread::currentThread());
        EXPECT_EQ(mListener.LastComplete()->info.mProgress, 100);
        mBundle.mUsingSelections = false;
    }
    // The y reader alone: no x, so no area.
    Connect(false);
    ASSERT_TRUE(Compute());
    EXPECT_FALSE(Valid(Area));
    EXPECT_TRUE(Valid(Mean));
}

// Small inputs with known answers; the deviation against numpy's std(ddof=1).
TEST_F(ZDataStatsTest, KnownAnswers) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(0.0, 1e-3);
    std::vector<double> large;
    for (int i = 0; i < 20000; ++i)
        large.push_back(1e9 + uniform(random));
    struct Case {
        const char *name;
        std::vector<double> values;
    };
    const Case cases[] = {{"1 2 3 4", {1, 2, 3, 4}},
                          {"one point", {-2.5}},
                          {"near 1e9, spread 1e-3", large},
                          {"negative and positive", {-1e-3, 5, -7.25, 1e4, 0, 3}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        WriteRaw(dir.filePath("v"), c.values.data(), qint64(c.values.size()) * 8);
        QByteArray out;
        ASSERT_TRUE(RunPython(R"(
import sys, numpy as np
v = np.fromfile(sys.argv[1], '<f8')
# Less the first value (an exact subtraction here), numpy's own mean does not round away the spread.
s = v - v[0]
print(repr(v.min()), repr(v.max()), repr(v.mean()), repr(s.std(ddof=1)) if v.size > 1 else 'nan')
)",
                              &out, {dir.filePath("v")}))
            << out.constData();
        const QList<QByteArray> e = out.trimmed().split(' ');
        mY.SetNumbers(c.values);
        Connect(false);
        ASSERT_TRUE(Compute());
        EXPECT_EQ(Value(Minimum), e[0].toDouble());
        EXPECT_EQ(Value(Maximum), e[1].toDouble());
        EXPECT_NEAR(Value(Mean), e[2].toDouble(), 1e-15 * std::fabs(e[2].toDouble()));
        EXPECT_EQ(Value(Count), double(c.values.size()));
        if (c.values.size() > 1) {
            EXPECT_TRUE(Valid(StandardDeviation));
            EXPECT_NEAR(Value(StandardDeviation), e[3].toDouble(), 1e-9 * e[3].toDouble());
        } else {
            EXPECT_FALSE(Valid(StandardDeviation));
            EXPECT_EQ(Value(StandardDeviation), 0.0);
        }
    }
    mY.SetNumbers({1, 2, 3, 4});
    Connect(false);
    ASSERT_TRUE(Compute());
    EXPECT_NEAR(Value(StandardDeviation), std::sqrt(5.0 / 3.0), 1e-15);
    EXPECT_EQ(Value(Mean), 2.5);
}

// Areas of two-point segments: same-sided trapezoids, segments that cross zero (the crossing rule
// takes the sign from the y values, also for falling x), and one point that adds nothing.
TEST_F(ZDataStatsTest, AreaOfSegments) {
    struct Case {
        const char *name;
        std::vector<double> x, y;
        double area;
    };
    const Case cases[] = {
        {"-1 to 1 over dx 2", {0, 2}, {-1, 1}, 0.0},
        {"1 to 3 over dx 1", {0, 1}, {1, 3}, 2.0},
        {"below zero", {0, 2}, {-1, -3}, -4.0},
        {"crossing, rising x", {0, 4}, {3, -1}, 4.0},
        {"crossing, falling x", {2, 0}, {3, -1}, 2.0},
        {"falling x, same side", {1, 0}, {1, 3}, -2.0},
        {"one point", {5}, {7}, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mX.SetNumbers(c.x);
        mY.SetNumbers(c.y);
        Connect(true);
        ASSERT_TRUE(Compute());
        EXPECT_DOUBLE_EQ(Value(Area), c.area);
        EXPECT_TRUE(Valid(Area));
    }
}

// Empty readers and selections that select nothing: the result is complete, only entry 8 valid;
// the statistics event is raised only when minimum and maximum are valid or selections exist.
TEST_F(ZDataStatsTest, NothingCounted) {
    struct Case {
        const char *name;
        std::vector<double> values;
        bool selections;
        bool event;
    };
    const Case cases[] = {{"empty reader", {}, false, false}, {"nothing selected", {1, 2, 3}, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mListener.mResults.clear();
        mY.SetNumbers(c.values);
        mBundle.mUsingSelections = c.selections;
        mBundle.mSelections = c.selections ? 1 : 0;
        Connect(false);
        ASSERT_TRUE(Compute());
        EXPECT_EQ(Value(Examined), double(c.values.size()));
        for (int i = Minimum; i <= Area; ++i)
            EXPECT_FALSE(Valid(i)) << i;
        ProcessPostedEvents(); // the result's event is raised as it completes
        EXPECT_EQ(!mListener.mResults.empty(), c.event);
        if (c.event) {
            EXPECT_TRUE(mListener.mResults.back().info.mHasSelections);
        }
    }
    mBundle.mUsingSelections = false;
    mBundle.mSelections = 0;
}

// Readers that misbehave: a size of all bits set ends the worker with no result; a failed read
// starts the pass over (nothing counted twice); short and empty blocks end without hanging.
TEST_F(ZDataStatsTest, BadReaders) {
    std::vector<double> values;
    for (int i = 0; i < 25000; ++i)
        values.push_back(i % 100);
    mY.SetNumbers(values);

    mY.ForceSize(0xFFFFFFFFu);
    ZDataStats &stats = Connect(false);
    stats.CalculateStatistics(1, QStringLiteral("stats"));
    ProcessEventsFor(300); // a check that no result comes: nothing would come after it to wait for
    EXPECT_FALSE(stats.IsComplete());
    EXPECT_TRUE(mListener.mResults.empty());
    mY.ForceSize(25000);

    struct Case {
        const char *name;
        FakeStatsReader::Fault fault;
        int times;
    };
    const Case cases[] = {{"read fails once in the third block", FakeStatsReader::Fault::ReadError, 1},
                          {"every block short", FakeStatsReader::Fault::ShortBlock, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mY.SetFault(c.fault, 20000, c.times);
        Connect(false);
        ASSERT_TRUE(Compute());
        EXPECT_EQ(Value(Count), 25000.0);
        EXPECT_DOUBLE_EQ(Value(Mean), 49.5);
        EXPECT_EQ(Value(Examined), 25000.0);
    }

    // Blocks of nothing from index 20000: the pass ends, the worker rests, nothing is reported.
    mY.SetFault(FakeStatsReader::Fault::EmptyBlock, 20000, -1);
    Connect(false);
    mStats->CalculateStatistics(1, QStringLiteral("stats"));
    // A loaded machine may still be in the pass after any fixed wait: wait for the reads to settle
    // (a worker that kept polling never would), then check they stay settled.
    int reads = -1;
    for (int i = 0; i < 50 && mY.Reads() != reads; ++i) {
        reads = mY.Reads();
        ProcessEventsFor(200); // until the reads settle (counted, not timed)
    }
    ProcessEventsFor(400); // a check that they stay settled: nothing would come to wait for
    EXPECT_EQ(mY.Reads(), reads); // not polling
    EXPECT_FALSE(mStats->IsComplete());
    mY.SetFault(FakeStatsReader::Fault::None);
    ASSERT_TRUE(Compute());
    EXPECT_EQ(Value(Count), 25000.0);
}

// 25,000 points of a growing data set: progress 40, 80 and 100 in blocks of 10,000, 10,000 and
// 5,000, then the complete result; a data set that does not grow reports only the complete result.
TEST_F(ZDataStatsTest, ProgressWhileGrowing) {
    std::vector<double> values(25000, 1.0);
    mY.SetNumbers(values);
    for (bool live : {true, false}) {
        SCOPED_TRACE(live ? "growing" : "still");
        mY.SetLive(live);
        mListener.mResults.clear();
        Connect(false);
        ASSERT_TRUE(Compute());
        ProcessPostedEvents(); // the progress came before the complete result
        std::vector<int> progress;
        for (const StatsListener::Result &r : mListener.mResults)
            if (!r.info.mComplete)
                progress.push_back(r.info.mProgress);
        EXPECT_EQ(progress, live ? std::vector<int>({40, 80, 100}) : std::vector<int>());
        ASSERT_FALSE(mListener.mResults.empty());
        EXPECT_TRUE(mListener.mResults.back().info.mComplete);
        EXPECT_EQ(mListener.mResults.back().info.mProgress, 100);
    }
    mY.SetLive(false);
}

// Appended points: the first append after a full request asks for the new points, later ones do
// not (the worker follows a growing set by itself); a user-entered set asks at every append.
TEST_F(ZDataStatsTest, AppendedPoints) {
    for (int group : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "group " << group);
        mY.SetGroup(group);
        mY.SetNumbers({1, 2, 3});
        Connect(false);
        ASSERT_TRUE(Compute());
        mY.Append({ZDataValue(4.0)});
        mY.RaiseChanged(ZData::DataValueChangeAction::Appended, 3, 3);
        ASSERT_TRUE(ProcessEventsUntil([&] { return Value(Count) == 4.0; }));
        mY.Append({ZDataValue(5.0)});
        mY.RaiseChanged(ZData::DataValueChangeAction::Appended, 4, 4);
        if (group == 2)
            EXPECT_TRUE(ProcessEventsUntil([&] { return Value(Count) == 5.0; }));
        else
            ProcessEventsFor(300); // a check that nothing is asked: nothing would come to wait for
        EXPECT_EQ(Value(Count), group == 2 ? 5.0 : 4.0);
        EXPECT_EQ(Value(Maximum), group == 2 ? 5.0 : 4.0);
    }
    mY.SetGroup(1);
}

// Deleting every point announces an empty result at once; changed values recompute; a preview
// attribute change does nothing; the end of a frame announces minimum and maximum at once.
TEST_F(ZDataStatsTest, DataChanges) {
    mY.SetNumbers({4, 8, 6});
    ZDataStats &stats = Connect(false);
    ASSERT_TRUE(Compute());

    mY.SetNumbers({});
    mListener.mResults.clear();
    mY.RaiseChanged(ZData::DataValueChangeAction::Deleted, 0, 2);
    ASSERT_FALSE(mListener.mResults.empty()); // at once, before any worker result
    EXPECT_TRUE(mListener.mResults.front().info.mComplete);
    EXPECT_EQ(mListener.mResults.front().info.mProgress, 100);
    EXPECT_FALSE(mListener.mResults.front().info.mStatistics[Minimum].IsValid());

    mY.SetNumbers({10, 20});
    mY.RaiseChanged(ZData::DataValueChangeAction::Modified, 0, 1);
    ASSERT_TRUE(WaitComplete());
    EXPECT_EQ(Value(Mean), 15.0);

    mY.SetNumbers({10, 20, 90});
    mY.RaiseChanged(ZData::DataValueChangeAction::Attribute_Preview, 0, 2);
    ProcessEventsFor(300); // a check that nothing is recomputed: nothing would come to wait for
    EXPECT_EQ(Value(Mean), 15.0);

    mListener.mResults.clear();
    mY.FrameEnd.Raise(mY);
    ASSERT_EQ(mListener.mResults.size(), 1u);
    EXPECT_EQ(mListener.mResults[0].info.mStatistics[Maximum].GetNumber(), 90.0);
    EXPECT_EQ(mListener.mResults[0].info.mStatistics[Minimum].GetNumber(), 10.0);
    QList<ZPhysicalQuantity> inline_;
    stats.CalculateStatsInline(inline_);
    EXPECT_EQ(inline_[Maximum].GetNumber(), 90.0);
    EXPECT_TRUE(inline_[Maximum].IsValid());
}

// Suppressed statistics make no worker; requests then set only the stop flag and the list stays.
// The bundle's deletion stops the worker and forgets reader and bundle.
TEST_F(ZDataStatsTest, SuppressedAndBundleDeleted) {
    mY.SetNumbers({1, 2, 3});
    ZDataStats &stats = Connect(false);
    ASSERT_TRUE(Compute());
    ASSERT_TRUE(stats.HasWorker());
    stats.DoNotCalculateStats(true);
    EXPECT_FALSE(stats.HasWorker());
    stats.StopCalculatingStatistics();
    EXPECT_TRUE(stats.IsStopRequested());
    stats.CalculateStatistics(1, QStringLiteral("stats"));
    EXPECT_FALSE(stats.HasWorker());
    EXPECT_FALSE(stats.IsStopRequested());
    EXPECT_EQ(Value(Mean), 2.0);
    stats.DoNotCalculateStats(false);
    ASSERT_TRUE(Compute());
    EXPECT_TRUE(stats.HasWorker());

    ZData::ZDataBundleDeletedEventArgs deleted(&mBundle);
    mBundle.BundleDeleted.Raise(mBundle, deleted);
    EXPECT_FALSE(stats.HasWorker());
    EXPECT_EQ(mY.DataChanged.GetDelegateCount(), 0);
    EXPECT_EQ(mBundle.BundleDataChanged.GetDelegateCount(), 0);
}

// While a growing data set is recomputed, the previous complete list is what the owner reads.
TEST_F(ZDataStatsTest, ReportDuringRecompute) {
    mY.SetNumbers({1, 2, 3});
    ZDataStats &stats = Connect(false);
    ASSERT_TRUE(Compute());
    mY.SetLive(true);
    std::vector<double> many(40000, 7.0);
    mY.SetNumbers(many);
    stats.CalculateStatistics(1, QStringLiteral("stats"));
    ZStatisticsInfo info;
    EXPECT_EQ(stats.ReportStatistics(info), 100);
    EXPECT_TRUE(info.mComplete);
    EXPECT_EQ(info.mStatistics[Mean].GetNumber(), 2.0);
    EXPECT_EQ(info.mStatistics[Count].GetNumber(), 3.0);
    mY.SetLive(false);
    ASSERT_TRUE(WaitComplete());
    EXPECT_EQ(stats.ReportStatistics(info), 100);
    EXPECT_EQ(info.mStatistics[Count].GetNumber(), 40000.0);
}

// Statistics counted while the set was filled (recorded, or computed again) are not its final
// ones once the filling has ended: rows written last may not have been counted, so nobody takes
// them for the set's range until the pass that follows the end has counted every row.
TEST_F(ZDataStatsTest, CountedWhileFillingIsNotFinalOnceFillingEnds) {
    mY.SetLive(true);
    mY.SetNumbers({1, 2, 3});
    ZDataStats &stats = Connect(false);
    ASSERT_TRUE(Compute());
    EXPECT_EQ(Value(Maximum), 3.0);
    // The last row, then the end of the filling, with no event run in between.
    mY.Append({ZDataValue(40.0)});
    mY.RaiseChanged(ZData::DataValueChangeAction::Appended, 3, 3);
    mY.SetLive(false);
    mListener.mResults.clear();
    ZStatisticsInfo info;
    stats.ReportStatistics(info);
    EXPECT_FALSE(info.mComplete && info.mStatistics[Maximum].GetNumber() != 40.0)
        << "the range of before the last row, as final";
    ASSERT_TRUE(ProcessEventsUntil([&] { return stats.IsComplete() && Value(Count) == 4.0; }));
    stats.ReportStatistics(info);
    EXPECT_TRUE(info.mComplete);
    EXPECT_EQ(info.mStatistics[Maximum].GetNumber(), 40.0);
    for (const StatsListener::Result &r : mListener.mResults)
        if (r.info.mComplete)
            EXPECT_EQ(r.info.mStatistics[Count].GetNumber(), 4.0) << "a result counted before the end, as final";
}

// A fresh object saves fourteen attributes that Python's xml.etree reads: "StatMin" the largest
// double, "StatMax" its negative, the rest 0, every flag "FALSE". A computed list comes back
// from its element complete at 100 %, entries 7 and 8 invalid.
TEST_F(ZDataStatsTest, SaveAndOpen) {
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Statistics"));
    document.appendChild(element);
    ZDataStats fresh;
    fresh.Save(element);
    QTemporaryDir dir;
    const QString path = dir.filePath("statistics.xml");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QTextStream(&file) << document.toString();
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(R"(
import sys, xml.etree.ElementTree as ET
a = ET.parse(sys.argv[1]).getroot().attrib
print(len(a))
for k in sorted(a): print(k, a[k])
print(float(a['StatMin']) == 1.7976931348623157e+308, float(a['StatMax']) == -1.7976931348623157e+308)
)",
                          &out, {path}))
        << out.constData();
    const QString text = QString::fromUtf8(out);
    EXPECT_TRUE(text.startsWith("14\n")) << out.constData();
    for (const char *stem : {"StatMin", "StatMax", "StatMean", "StatStdDev", "StatCount", "StatMode", "StatArea"})
        EXPECT_TRUE(text.contains(QString("%1Valid FALSE\n").arg(stem))) << stem;
    for (const char *zero : {"StatMean 0\n", "StatStdDev 0\n", "StatCount 0\n", "StatMode 0\n", "StatArea 0\n"})
        EXPECT_TRUE(text.contains(zero)) << zero;
    EXPECT_TRUE(text.contains("StatMin 1.7976931348623157e+308\n")) << out.constData();
    EXPECT_TRUE(text.endsWith("True True\n"));

    mY.SetNumbers({1, 2, 3, 4});
    Connect(false);
    ASSERT_TRUE(Compute());
    QDomElement saved = document.createElement(QStringLiteral("Statistics"));
    mStats->Save(saved);
    ZDataStats opened;
    opened.Open(saved);
    EXPECT_TRUE(opened.IsComplete());
    EXPECT_EQ(opened.GetProgress(), 100);
    EXPECT_FALSE(opened.HasWorker());
    const QList<ZPhysicalQuantity> list = opened.GetStatistics();
    ASSERT_EQ(list.size(), 9);
    for (int i = Minimum; i <= Area; ++i) {
        EXPECT_EQ(list[i].GetNumber(), Value(i)) << i;
        EXPECT_EQ(list[i].IsValid(), Valid(i)) << i;
    }
    EXPECT_FALSE(list[Spare].IsValid());
    EXPECT_FALSE(list[Examined].IsValid());
}

// Attributes a document may hold that are missing or unreadable read as 0 (or the number), with
// their flags false, and no computation starts.
TEST_F(ZDataStatsTest, OpenUnreadableAttributes) {
    struct Case {
        const char *name;
        QString value;
        const char *flag;
        double expected;
    };
    const Case cases[] = {{"missing", QString(), nullptr, 0.0},
                          {"a word", "abc", "TRUE?", 0.0},
                          {"beyond the doubles", "1e999", "", 0.0},
                          {"a number", "2.5", "FALSE", 2.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Statistics"));
        for (const char *stem : {"StatMin", "StatMax", "StatMean", "StatStdDev", "StatCount", "StatMode", "StatArea"}) {
            if (!c.value.isNull())
                element.setAttribute(stem, c.value);
            if (c.flag)
                element.setAttribute(QString(stem) + "Valid", c.flag);
        }
        ZDataStats stats;
        stats.Open(element);
        EXPECT_FALSE(stats.HasWorker());
        for (int i = Minimum; i <= Area; ++i) {
            EXPECT_EQ(stats.GetStatistics()[i].GetNumber(), c.expected) << i;
            EXPECT_FALSE(stats.GetStatistics()[i].IsValid()) << i;
        }
    }
}

// A data set opened from a document with a "Statistics" child keeps them and saves them back.
TEST_F(ZDataStatsTest, DataSetOpensItsStatistics) {
    QDomDocument document;
    QDomElement set = document.createElement(QStringLiteral("DataSet"));
    QDomElement statistics = document.createElement(QStringLiteral("Statistics"));
    statistics.setAttribute(QStringLiteral("StatMean"), QStringLiteral("42.5"));
    statistics.setAttribute(QStringLiteral("StatMeanValid"), QStringLiteral("TRUE"));
    set.appendChild(statistics);
    ZDataSet dataSet(nullptr);
    dataSet.Open(set);
    ASSERT_NE(dataSet.GetOpenedStatistics(), nullptr);
    EXPECT_EQ(dataSet.GetOpenedStatistics()->GetStatistics()[Mean].GetNumber(), 42.5);
    EXPECT_TRUE(dataSet.GetOpenedStatistics()->GetStatistics()[Mean].IsValid());
    EXPECT_TRUE(dataSet.GetOpenedStatistics()->IsComplete());

    QDomElement saved = document.createElement(QStringLiteral("DataSet"));
    dataSet.Save(saved);
    const QDomElement back = saved.firstChildElement(QStringLiteral("Statistics"));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.attribute(QStringLiteral("StatMean")).toDouble(), 42.5);
    EXPECT_EQ(back.attribute(QStringLiteral("StatMeanValid")), QStringLiteral("TRUE"));

    ZDataSet without(nullptr);
    QDomElement plain = document.createElement(QStringLiteral("DataSet"));
    without.Open(plain);
    EXPECT_EQ(without.GetOpenedStatistics(), nullptr);
}
