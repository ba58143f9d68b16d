#include "NearestPointTestSupport.h"

#include "data/analysis/ZNearestDataPointHistogram.h"

#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr double sNan = std::numeric_limits<double>::quiet_NaN();
constexpr double sInf = std::numeric_limits<double>::infinity();

// The GUI thread as the application has it: answers come back through its message queue.
class ZNearestDataPointTest : public ::testing::Test {
protected:
    void SetUp() override {
        mQueue = std::make_unique<ThreadWithMessageQueue>();
        (*mQueue)->AdoptThread(QThread::currentThread());
        mListener.Listen(mBundle);
    }
    void TearDown() override { ProcessPostedEvents(); }

    // Starts a search and waits for its answer; false when none came within the time.
    bool Search(double x, double y, double sx, double sy, int timeoutMs = WaitCeilingMs) {
        const std::size_t before = mListener.mAnswers.size();
        mBundle.StartFindNearestDataPoint(x, y, sx, sy, false);
        return ProcessEventsUntil([&] { return mListener.mAnswers.size() > before; }, timeoutMs);
    }
    const NearestListener::Answer &Last() const { return mListener.mAnswers.back(); }

    std::unique_ptr<ThreadWithMessageQueue> mQueue;
    FakeBundle2D mBundle; // after the queue: its search ends before the queue goes
    NearestListener mListener;
};

void WriteRaw(const QString &path, const void *data, qint64 bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(static_cast<const char *>(data), bytes), bytes);
}

} // namespace

// 30,000 points with excluded, NaN, non-numeric and flagged values and many equal x values, against
// a brute-force numpy argmin over the points that may be found (first index on ties), and before /
// after against numpy's minimum and maximum of every comparable x.
TEST_F(ZNearestDataPointTest, MatchesNumpyBruteForce) {
    std::mt19937 random(59);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const int n = 30000;
    std::vector<double> xs(n), ys(n);
    std::vector<quint32> xf(n), yf(n);
    QVector<ZDataValue> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        xs[i] = std::round(uniform(random) * 400.0) / 4.0; // ties in x
        ys[i] = uniform(random) * 50.0 - 25.0;
        x[i] = ZDataValue(xs[i]);
        y[i] = ZDataValue(ys[i]);
        const double r = uniform(random);
        if (r < 0.05)
            y[i].SetAttributes(ZData::DataValueAttribute::Excluded);
        else if (r < 0.07)
            x[i].SetAttributes(ZData::DataValueAttribute::Excluded);
        else if (r < 0.08)
            y[i] = ZDataValue(sNan);
        else if (r < 0.09)
            y[i].SetFlags(ZData::DataValueKind::Imaginary);
        else if (r < 0.10)
            y[i].SetFlags(0x10000001u); // above the comparable flag words
        else if (r < 0.105)
            x[i].SetEmpty();
        xs[i] = x[i].GetNumber();
        ys[i] = y[i].GetNumber();
        xf[i] = x[i].GetFlags();
        yf[i] = y[i].GetFlags();
    }
    // The widest x values are excluded points: they still decide before and after.
    x[0] = ZDataValue(ZData::DataValueAttribute::Excluded, -50.0);
    x[n - 1] = ZDataValue(ZData::DataValueAttribute::Excluded, 150.0);
    xs[0] = -50.0;
    xs[n - 1] = 150.0;
    xf[0] = x[0].GetFlags();
    xf[n - 1] = x[n - 1].GetFlags();
    mBundle.SetValues(x, y);

    struct Target {
        double x, y, sx, sy;
    };
    const std::vector<Target> targets = {{50.0, 0.0, 1.0, 1.0},  {0.0, 25.0, 2.0, 0.5},    {73.3, 10.0, 1.0, 0.0},
                                         {-10.0, 0.0, 1.0, 1.0}, {120.0, -30.0, 0.1, 1.0}, {100.0, 24.9, 1.0, 1.0},
                                         {0.0, -25.0, 1.0, 1.0}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteRaw(dir.filePath("x"), xs.data(), n * 8);
    WriteRaw(dir.filePath("y"), ys.data(), n * 8);
    WriteRaw(dir.filePath("xf"), xf.data(), n * 4);
    WriteRaw(dir.filePath("yf"), yf.data(), n * 4);
    QStringList arguments{dir.path()};
    for (const Target &t : targets)
        arguments << QString::number(t.x, 'g', 17) << QString::number(t.y, 'g', 17) << QString::number(t.sx, 'g', 17)
                  << QString::number(t.sy, 'g', 17);
    QByteArray out;
    ASSERT_TRUE(RunPython(R"(
import sys, numpy as np
d = sys.argv[1]
x = np.fromfile(d + '/x', '<f8'); y = np.fromfile(d + '/y', '<f8')
xf = np.fromfile(d + '/xf', '<u4'); yf = np.fromfile(d + '/yf', '<u4')
def comparable(v, f):
    k = f & 0xFF
    return (k != 0) & (k != 3) & (f <= 0x0FFFFFFF) & ~np.isnan(v)
cx, cy = comparable(x, xf), comparable(y, yf)
usable = cx & cy & ((xf & 0x20000) == 0) & ((yf & 0x20000) == 0)
lo, hi = x[cx].min(), x[cx].max()
a = sys.argv[2:]
for j in range(0, len(a), 4):
    tx, ty, sx, sy = map(float, a[j:j + 4])
    dist = np.where(usable, ((tx - x) * sx) ** 2 + ((ty - y) * sy) ** 2, np.inf)
    i = int(np.argmin(dist))
    fx = x[i]
    before = abs(fx - lo) >= 1e-9 and lo < fx
    after = abs(hi - fx) >= 1e-9 and hi > fx
    print(i, repr(fx), repr(y[i]), int(before), int(after))
)",
                          &out, arguments))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), int(targets.size()));
    for (std::size_t t = 0; t < targets.size(); ++t) {
        SCOPED_TRACE(testing::Message() << "target " << t);
        ASSERT_TRUE(Search(targets[t].x, targets[t].y, targets[t].sx, targets[t].sy));
        const QList<QByteArray> expected = lines[int(t)].split(' ');
        EXPECT_TRUE(Last().found);
        EXPECT_EQ(Last().index, expected[0].toInt());
        EXPECT_EQ(Last().foundX, expected[1].toDouble());
        EXPECT_EQ(Last().foundY, expected[2].toDouble());
        EXPECT_EQ(Last().x, Last().foundX);
        EXPECT_EQ(Last().before, expected[3] == "1");
        EXPECT_EQ(Last().after, expected[4] == "1");
        EXPECT_FALSE(Last().skipped);
        EXPECT_EQ(Last().thread, QThread::currentThread());
    }
    // The search reads in chunks of at most 10,000 points.
    EXPECT_LE(mBundle.LargestChunk(), 10000u);
}

// Requests that find nothing: an empty bundle, targets and scales that are not finite numbers,
// and a bundle whose every point is excluded. Each gets exactly one answer with found false.
TEST_F(ZNearestDataPointTest, NothingToFind) {
    struct Case {
        const char *name;
        std::vector<double> x, y;
        bool excludeAll;
        double tx, ty, sx, sy;
    };
    const Case cases[] = {
        {"empty bundle", {}, {}, false, 1, 1, 1, 1},
        {"NaN target", {1, 2}, {1, 2}, false, sNan, 1, 1, 1},
        {"infinite target", {1, 2}, {1, 2}, false, 1, -sInf, 1, 1},
        {"NaN scale", {1, 2}, {1, 2}, false, 1, 1, sNan, 1},
        {"infinite scale", {1, 2}, {1, 2}, false, 1, 1, 1, sInf},
        {"all excluded", {1, 2}, {1, 2}, true, 1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mBundle.SetPoints(c.x, c.y);
        if (c.excludeAll) {
            QVector<ZDataValue> x, y;
            for (std::size_t i = 0; i < c.x.size(); ++i) {
                x << ZDataValue(c.x[i]);
                y << ZDataValue(ZData::DataValueAttribute::Excluded, c.y[i]);
            }
            mBundle.SetValues(x, y);
        }
        const std::size_t answers = mListener.mAnswers.size();
        ASSERT_TRUE(Search(c.tx, c.ty, c.sx, c.sy));
        ProcessEventsFor(30); // a second answer would come at once: a check that none does
        EXPECT_EQ(mListener.mAnswers.size(), answers + 1);
        EXPECT_FALSE(Last().found);
        EXPECT_FALSE(Last().before);
        EXPECT_FALSE(Last().after);
    }
}

// Requests that get no answer at all: a skipped request and a bundle whose size is unknown.
// A later ordinary request is still served.
TEST_F(ZNearestDataPointTest, SkippedAndUnknownSizeGiveNoAnswer) {
    mBundle.SetPoints({1, 2, 3}, {1, 2, 3});
    mBundle.StartFindNearestDataPoint(2, 2, 1, 1, true);
    ProcessEventsFor(100); // a check that no answer comes: nothing would come after it to wait for
    EXPECT_TRUE(mListener.mAnswers.empty());

    mBundle.OverrideAlignedSize(0xFFFFFFFFu);
    mBundle.StartFindNearestDataPoint(2, 2, 1, 1, false);
    ProcessEventsFor(100); // the same
    EXPECT_TRUE(mListener.mAnswers.empty());
    EXPECT_EQ(mBundle.ReadCount(), 0);

    mBundle.ClearAlignedSizeOverride();
    ASSERT_TRUE(Search(2.9, 3.1, 1, 1));
    EXPECT_EQ(Last().index, 2);
    EXPECT_TRUE(Last().found);
    EXPECT_TRUE(Last().before);
    EXPECT_FALSE(Last().after);
}

// A failed read is retried until it succeeds; the answer comes once, from the pass that read all.
TEST_F(ZNearestDataPointTest, FailedReadIsRetried) {
    std::vector<double> x, y;
    for (int i = 0; i < 25000; ++i) {
        x.push_back(i);
        y.push_back(3);
    }
    mBundle.SetPoints(x, y);
    mBundle.SetFault(FakeBundle2D::Fault::ReadError, 15000);
    mBundle.StartFindNearestDataPoint(24000, 3, 1, 1, false);
    // Tried again and again, however slowly a loaded machine lets the worker go, with no answer.
    EXPECT_TRUE(ProcessEventsUntil([&] { return mBundle.ReadCount() > 4; }));
    EXPECT_TRUE(mListener.mAnswers.empty());
    mBundle.SetFault(FakeBundle2D::Fault::None);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !mListener.mAnswers.empty(); }));
    ProcessEventsFor(50); // a second answer would come at once: a check that none does
    ASSERT_EQ(mListener.mAnswers.size(), 1u);
    EXPECT_TRUE(Last().found);
    EXPECT_EQ(Last().index, 24000);
}

// Short chunks (one row fewer than asked, each time): the pass reads on from where the bundle
// stopped instead of skipping rows.
TEST_F(ZNearestDataPointTest, ShortChunksMissNoPoint) {
    std::vector<double> x, y;
    for (int i = 0; i < 25000; ++i) {
        x.push_back(i);
        y.push_back(0);
    }
    mBundle.SetPoints(x, y);
    mBundle.SetFault(FakeBundle2D::Fault::ShortChunk, 0);
    for (int target : {9999, 10000, 19998, 24000}) {
        ASSERT_TRUE(Search(target, 0, 1, 1));
        EXPECT_TRUE(Last().found);
        EXPECT_EQ(Last().index, target);
        EXPECT_TRUE(Last().before);
        EXPECT_TRUE(Last().after);
    }
}

// Data replaced while a pass runs ("InputAddedRemoved") ends the pass with found false; ordinary
// appends do not. Two requests in a row: the last answer is for the later target.
TEST_F(ZNearestDataPointTest, ChangedDataAndQuickRequests) {
    std::vector<double> x, y;
    for (int i = 0; i < 50000; ++i) {
        x.push_back(i);
        y.push_back(0);
    }
    mBundle.SetPoints(x, y);
    mBundle.StartFindNearestDataPoint(40000, 0, 1, 1, false);
    // Into the pass, which pauses after every chunk.
    ASSERT_TRUE(ProcessEventsUntil([&] { return mBundle.ReadCount() > 0; }));
    ZData::ZBundleDataChangedEventArgs replaced(0, 0, 0, 4, ZData::BundleDataChangeAction::InputAddedRemoved,
                                                ZData::DataValueChangeAction::Undefined, false);
    mBundle.BundleDataChanged.Raise(mBundle, replaced);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !mListener.mAnswers.empty(); }));
    EXPECT_FALSE(Last().found);

    mListener.mAnswers.clear();
    mBundle.StartFindNearestDataPoint(10, 0, 1, 1, false);
    mBundle.StartFindNearestDataPoint(30000, 0, 1, 1, false);
    mBundle.RaiseDataChanged(); // appended rows: the search goes on
    ASSERT_TRUE(ProcessEventsUntil([&] { return !mListener.mAnswers.empty() && Last().index == 30000; }));
    for (const NearestListener::Answer &answer : mListener.mAnswers)
        EXPECT_TRUE(answer.found);
}

// A stopped search answers nothing more; the next request starts it again.
TEST_F(ZNearestDataPointTest, StopEndsTheThreadAndARequestRestartsIt) {
    mBundle.SetPoints({1, 2, 3}, {0, 0, 0});
    ASSERT_TRUE(Search(1, 0, 1, 1));
    mBundle.StopFindNearestDataPoint();
    ProcessPostedEvents(); // the stopped thread's last posts
    const std::size_t answers = mListener.mAnswers.size();
    ASSERT_TRUE(Search(3, 0, 1, 1));
    EXPECT_EQ(mListener.mAnswers.size(), answers + 1);
    EXPECT_EQ(Last().index, 2);
}

// The histogram's search weighs bar tops; stacked, the second series' tops count too and the first
// y of the answer is the first series' own count.
TEST_F(ZNearestDataPointTest, HistogramBars) {
    FakeHistogramBundle histogram;
    FakeBundle2D plain; // outlives the search that is pointed at it
    ZNearestDataPointHistogram search;
    NearestListener listener;
    listener.ListenTo(search.NearestPointFound);
    search.SetSearchBundle(&histogram);
    histogram.SetBars({0, 1, 2, 3}, {5, 0, 2, 7}, {1, 4, 1, 1});

    struct Case {
        const char *name;
        ZData::IDataBundleHistogram::HistogramBiningMode mode;
        bool second;
        double tx, ty;
        int index;
        double y, foundY;
        bool firstSeries;
    };
    const Case cases[] = {
        // Stacked: bar 1 has no first-series count, its second series tops out at 4.
        {"stacked, second series nearer", ZData::IDataBundleHistogram::Stacked, true, 1, 4.2, 1, 4, 4, false},
        {"stacked, first series nearer", ZData::IDataBundleHistogram::Stacked, true, 3, 6.8, 3, 7, 7, true},
        {"stacked, top of a stack", ZData::IDataBundleHistogram::Stacked, true, 0, 6.1, 0, 6, 6, false},
        {"stacked without the second series", ZData::IDataBundleHistogram::Stacked, false, 1, 4.2, 0, 5, 5, true},
        {"overlay", ZData::IDataBundleHistogram::Compare, true, 1, 0.1, 1, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        histogram.SetMode(c.mode, c.second);
        const std::size_t before = listener.mAnswers.size();
        search.StartFindNearestDataPoint(c.tx, c.ty, 1, 1, false);
        ASSERT_TRUE(ProcessEventsUntil([&] { return listener.mAnswers.size() > before; }));
        const NearestListener::Answer &a = listener.mAnswers.back();
        EXPECT_TRUE(a.found);
        EXPECT_EQ(a.index, c.index);
        EXPECT_EQ(a.foundY, c.foundY);
        EXPECT_EQ(a.y, c.firstSeries ? c.y : a.foundY);
        EXPECT_FALSE(a.before);
        EXPECT_FALSE(a.after);
    }
    // A bundle that is no histogram: nothing found.
    plain.SetPoints({1}, {1});
    search.SetSearchBundle(&plain);
    const std::size_t before = listener.mAnswers.size();
    search.StartFindNearestDataPoint(1, 1, 1, 1, false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return listener.mAnswers.size() > before; }));
    EXPECT_FALSE(listener.mAnswers.back().found);
}
