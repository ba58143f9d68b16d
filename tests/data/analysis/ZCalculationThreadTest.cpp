#include "CalculationThreadSupport.h"

#include "base/PythonRunner.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <thread>
#include <chrono>

namespace {

using Action = ZData::DataValueChangeAction::Enum;
constexpr Action Appended = ZData::DataValueChangeAction::Appended;
constexpr Action Inserted = ZData::DataValueChangeAction::Inserted;
constexpr Action Modified = ZData::DataValueChangeAction::Modified;
constexpr Action Deleted = ZData::DataValueChangeAction::Deleted;
constexpr Action Preview = ZData::DataValueChangeAction::Attribute_Preview;

std::string Describe(const ZCalculationWorkOrder &o) {
    return std::to_string(int(o.mAction)) + ":" + std::to_string(o.mStartIndex) + ".." + std::to_string(o.mEndIndex) +
           (o.mSwitchingFromPreStartMode ? " switching" : "") + (o.mTimerMode ? " timer" : "");
}

std::string Describe(const QList<ZCalculationWorkOrder> &orders) {
    std::string text;
    for (const ZCalculationWorkOrder &o : orders)
        text += (text.empty() ? "" : " | ") + Describe(o);
    return text;
}

// What a test shows with -V: the rows a set holds.
void PrintRows(const char *what, const ZDataSet &set) {
    std::cout << what << ":";
    for (const Point &p : ReadPoints(set))
        std::cout << " " << (p.mY.IsEmpty() ? std::string("_") : QString::number(p.mY.GetNumber()).toStdString());
    std::cout << std::endl;
}

} // namespace

// The queueing rule by its table: adjacent or overlapping orders of one action merge into the
// newest queued one, anything else queues behind it.
TEST(ZCalculationThreadMerge, MergesAdjacentAndOverlappingOrdersOfOneAction) {
    struct Step {
        Action action;
        unsigned start, end;
        bool switching;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::string inbox;
    };
    const Case cases[] = {
        {"adjacent above", {{Appended, 10, 19, false}, {Appended, 20, 29, false}}, "1:10..29"},
        {"gap below", {{Appended, 10, 19, false}, {Appended, 20, 29, false}, {Appended, 5, 8, false}},
         "1:10..29 | 1:5..8"},
        {"adjacent below", {{Appended, 5, 9, false}, {Appended, 0, 4, false}}, "1:0..9"},
        {"overlap, actions differ", {{Appended, 10, 19, false}, {Modified, 12, 14, false}}, "1:10..19 | 3:12..14"},
        {"deletions never merge", {{Deleted, 3, 3, false}, {Deleted, 4, 4, false}}, "4:3..3 | 4:4..4"},
        {"switching flag is ORed", {{Modified, 0, 4, false}, {Modified, 3, 8, true}}, "3:0..8 switching"},
        {"inside", {{Inserted, 0, 9, true}, {Inserted, 2, 3, false}}, "2:0..9 switching"},
        {"covering from below", {{Modified, 5, 6, false}, {Modified, 0, 9, false}}, "3:0..9"},
        {"only the newest is tried", {{Appended, 0, 4, false}, {Modified, 9, 9, false}, {Appended, 5, 6, false}},
         "1:0..4 | 3:9..9 | 1:5..6"},
        {"500,000-row chunks", {{Appended, 0, 499999, false}, {Appended, 500000, 999999, false}}, "1:0..999999"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZCalculationThread thread(QStringLiteral("merge"), false, nullptr);
        for (const Step &s : c.steps)
            thread.OnNewWorkOrder(s.action, s.start, s.end, s.switching, false);
        EXPECT_EQ(Describe(thread.GetInbox()), c.inbox);
    }
}

// 10^4 random streams of orders through the inbox, against a Python model of the rule: the
// queued orders agree after every push.
TEST(ZCalculationThreadMerge, InboxFollowsAPythonModelOfTheMergeRule) {
    std::mt19937 random(98);
    const int streams = 10000;
    const int pushes = 12;
    const Action actions[] = {Appended, Inserted, Modified, Deleted, Preview};
    QByteArray input;
    QByteArray ours;
    for (int s = 0; s < streams; ++s) {
        ZCalculationThread thread(QStringLiteral("model"), false, nullptr);
        for (int p = 0; p < pushes; ++p) {
            const Action action = random() % 3 == 0 ? actions[random() % 5] : Appended;
            unsigned start = random() % 40;
            unsigned end = random() % 8 == 0 ? start - 1 - random() % 3 : start + random() % 6; // some start > end
            if (random() % 50 == 0)
                end = 0xFFFFFFFFu;
            const bool switching = random() % 4 == 0;
            input += QByteArray::number(int(action)) + ' ' + QByteArray::number(start) + ' ' +
                     QByteArray::number(end) + ' ' + (switching ? "1" : "0") + (p + 1 < pushes ? ";" : "\n");
            thread.OnNewWorkOrder(action, start, end, switching, p % 2 == 0);
            for (const ZCalculationWorkOrder &o : thread.GetInbox())
                ours += QByteArray::number(int(o.mAction)) + ' ' + QByteArray::number(o.mStartIndex) + ' ' +
                        QByteArray::number(o.mEndIndex) + ' ' + (o.mSwitchingFromPreStartMode ? "1" : "0") + ',';
            ours += '\n';
        }
    }
    const QString script = QStringLiteral(R"(
import sys
def merge(q, o):
    a, s, e, f = q
    oa, os_, oe, of = o
    if oa == 4 or oa != a:
        return None
    if s > os_:
        if oe >= s:
            s = os_
            e = max(e, oe)
        elif oe == s - 1:
            s = os_
        else:
            return None
    else:
        if e >= os_:
            e = max(e, oe)
        elif e == os_ - 1:
            e = oe
        else:
            return None
    return [a, s, e, f or of]
out = []
for line in open(sys.argv[1]).read().split('\n'):
    if not line:
        continue
    inbox = []
    for order in line.split(';'):
        o = [int(v) for v in order.split()]
        m = merge(inbox[-1], o) if inbox else None
        if m is None:
            inbox.append(o)
        else:
            inbox[-1] = m
        out.append(''.join('%d %d %d %d,' % tuple(q) for q in inbox))
sys.stdout.write('\n'.join(out) + '\n')
)");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("streams.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(input);
    file.close();
    QByteArray theirs;
    ASSERT_TRUE(RunPython(script, &theirs, {file.fileName()})) << theirs.constData();
    const QList<QByteArray> a = ours.split('\n');
    const QList<QByteArray> b = theirs.split('\n');
    ASSERT_EQ(a.size(), b.size());
    int mismatches = 0;
    for (int i = 0; i < a.size() && mismatches < 5; ++i)
        if (a[i] != b[i]) {
            ADD_FAILURE() << "push " << i << ": ours " << a[i].constData() << " model " << b[i].constData();
            ++mismatches;
        }
}

// Orders waiting together merge, are evaluated on the worker and written on the GUI thread in
// order; the loop ends by itself once its input is complete and clears the target's filling flag.
TEST_F(ZCalculationThreadTest, EvaluatesOnTheWorkerAndWritesOnTheGuiThread) {
    Grow(*mSource, 10);
    mTarget->SetSecondCollectionFlag(true);
    ZCalculationThread thread(QStringLiteral("calc"), false, &mOwner);
    thread.OnNewWorkOrder(Appended, 0, 4, false, false);
    thread.OnNewWorkOrder(Appended, 5, 9, false, false);
    std::cout << "queued: " << Describe(thread.GetInbox()) << std::endl;
    ASSERT_TRUE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get()));
    EXPECT_FALSE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get())) << "already running";
    ASSERT_TRUE(WaitForWrites(mOwner, 1));
    PrintRows("written", *mTarget);
    EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
    EXPECT_TRUE(NumbersAre(ReadXs(*mTarget), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const std::vector<RecordingOwner::Call> calls = mOwner.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].set, mTarget.get());
    EXPECT_EQ(calls[0].start, 0u);
    EXPECT_EQ(calls[0].end, 9u);
    EXPECT_EQ(calls[0].thread, QThread::currentThread());
    EXPECT_EQ(mExpression.mGuiEvaluations.load(), 0u);
    // The flag clears on this thread, after the loop's last rows are written.
    ASSERT_TRUE(ProcessEventsUntil([&] { return thread.isFinished() && !mTarget->GetSecondCollectionFlag(); }))
        << "the loop should end by itself and clear the filling flag";

    // A later change starts it again, and the rows follow as a new order.
    Grow(*mSource, 2, 10);
    thread.OnNewWorkOrder(Appended, 10, 11, false, false);
    ASSERT_TRUE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get()));
    ASSERT_TRUE(WaitForWrites(mOwner, 2));
    EXPECT_EQ(ReadYs(*mTarget).size(), 12u);
    EXPECT_EQ(ReadYs(*mTarget).back(), 23.0);
}

// The filling flag says the set still changes: it stands until the loop's rows are written, on
// the GUI thread, not only until the loop ends (a range read in between was that of the rows
// before the computation). A stop that drops the unwritten rows leaves no flag behind.
TEST_F(ZCalculationThreadTest, FillingFlagStandsUntilTheLastRowsAreWritten) {
    Grow(*mSource, 10);
    ZCalculationThread thread(QStringLiteral("calc"), false, &mOwner);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "written");
        mTarget->SetSecondCollectionFlag(true);
        const unsigned before = mTarget->GetDataSize();
        if (stop)
            Grow(*mSource, 2, 10);
        thread.OnNewWorkOrder(Appended, before, mSource->GetDataSize() - 1, false, false);
        ASSERT_TRUE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get()));
        // No events run meanwhile: the loop ends with its rows still waiting to be written.
        ASSERT_TRUE(thread.wait(30000));
        EXPECT_EQ(mTarget->GetDataSize(), before);
        EXPECT_TRUE(mTarget->GetSecondCollectionFlag()) << "cleared before the rows were written";
        if (stop) {
            thread.StopWorkerThread();
            EXPECT_FALSE(mTarget->GetSecondCollectionFlag());
            ProcessPostedEvents();
            EXPECT_EQ(mTarget->GetDataSize(), before) << "the dropped rows are not written";
            continue;
        }
        ASSERT_TRUE(ProcessEventsUntil([&] { return !mTarget->GetSecondCollectionFlag(); }));
        EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
    }
}

// An order computed before its set shrank starts past the set's end when it is written: the rows
// before it are padded to keep every row on its bundle row, then computed again, so that no row
// stays empty while its input holds a value.
TEST_F(ZCalculationThreadTest, RowsPaddedBeforeALateOrderAreComputedAgain) {
    Grow(*mSource, 10);
    ZCalculationThread thread(QStringLiteral("calc"), false, &mOwner);
    thread.OnNewWorkOrder(Appended, 0, 9, false, false);
    ASSERT_TRUE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get()));
    ASSERT_TRUE(WaitForWrites(mOwner, 1));

    thread.OnNewWorkOrder(Modified, 6, 9, false, false);
    thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get());
    // No events run meanwhile: the order's result waits in the outbox to be written.
    EXPECT_TRUE(WaitUntil([&thread] { return thread.GetOutboxSize() != 0; }));
    ASSERT_EQ(thread.GetOutboxSize(), 1);
    ExperimentUID transaction;
    ASSERT_EQ(mTarget->_DeleteDataRange(transaction, 4, 9, false, true), ZData::DataError::NoError);

    ASSERT_TRUE(WaitForWrites(mOwner, 3));
    PrintRows("after the late order", *mTarget);
    EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
}

// A skipped row (result 1) keeps its place: the data set stays on the bundle's rows, so a later
// order writes where it belongs. Result 2 ends the order with what it computed, and an appended
// order's tail replaces whatever the set held beyond it.
TEST_F(ZCalculationThreadTest, SkippedRowsKeepLaterRowsInPlaceAndAStopEndsTheOrder) {
    Grow(*mSource, 10);
    int bump = 0;
    mExpression.mScript = [&](unsigned row, double x, ZDataPoint2D &point) {
        if (row == 3)
            return 1;
        point.x = ZDataValue(x);
        point.y = ZDataValue(x * 10 + bump);
        return 0;
    };
    ZCalculationThread thread(QStringLiteral("calc"), true, &mOwner);
    ASSERT_TRUE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get()));
    thread.OnNewWorkOrder(Appended, 0, 9, false, false);
    PrintRows("appended 0..9, row 3 skipped", *mTarget);
    bump = 1;
    thread.OnNewWorkOrder(Modified, 5, 5, false, false);
    PrintRows("then modified 5..5", *mTarget);
    const double e = kEmpty;
    EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {0, 10, 20, e, 40, 51, 60, 70, 80, 90}));
    EXPECT_TRUE(NumbersAre(ReadXs(*mTarget), {0, 1, 2, e, 4, 5, 6, 7, 8, 9}));

    mExpression.mScript = [](unsigned row, double x, ZDataPoint2D &point) {
        if (row == 2)
            return 2;
        point.x = ZDataValue(x);
        point.y = ZDataValue(-x);
        return 0;
    };
    thread.OnNewWorkOrder(Appended, 0, 9, false, false);
    PrintRows("appended 0..9, stopped at row 2", *mTarget);
    EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {0, -1}));
    EXPECT_EQ(mExpression.mGuiEvaluations.load(), mExpression.mEvaluations.load()) << "synchronous: the caller's";
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(mOwner.Count(), 3u);
}

// A live input counts a row before it stores its value: row 3, read in between, gives no point
// while the rows after it do. Asked again, it has left the bundle (the bundle aligns it again now
// that its value is stored): the order ends before it rather than write it empty, and the
// bundle's report of the realigned rows brings it and the rows after it. (A row the expression
// refuses when asked again stays empty in its place, as above.)
TEST_F(ZCalculationThreadTest, ARowThatLeftTheBundleWhenAskedAgainEndsTheOrder) {
    Grow(*mSource, 10);
    QVector<ZDataValue> xs{ZDataValue(3.0)}, counted{ZDataValue()};
    ASSERT_EQ(mSource->_ModifyDataRangeAtIndex(3, xs, counted, false, true), ZData::DataError::NoError);
    bool stored = false;
    mExpression.mScript = [&](unsigned row, double x, ZDataPoint2D &point) {
        if (row == 9 && !stored) {
            stored = true;
            QVector<ZDataValue> at{ZDataValue(3.0)}, value{ZDataValue(3.0)};
            EXPECT_EQ(mSource->_ModifyDataRangeAtIndex(3, at, value, false, true), ZData::DataError::NoError);
            mBundle->mSizeOverride = 3; // aligned up to row 2 again
        }
        point.x = ZDataValue(x);
        point.y = ZDataValue(2 * x + 1);
        return 0;
    };
    ZCalculationThread thread(QStringLiteral("calc"), true, &mOwner);
    ASSERT_TRUE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get()));
    thread.OnNewWorkOrder(Appended, 0, 9, false, false);
    PrintRows("appended 0..9, row 3 gone when asked again", *mTarget);
    EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {1, 3, 5}));

    mBundle->mSizeOverride = 0;
    thread.OnNewWorkOrder(Modified, 3, 9, false, false);
    PrintRows("then the realigned rows 3..9", *mTarget);
    EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
    EXPECT_TRUE(NumbersAre(ReadXs(*mTarget), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// An appended order whose rows end where the bundle holds none cuts off what the set holds after
// them, unless the bundle holds that row again by the time the order is written: it was aligning
// its rows again then, and the rows after stay for its report of them.
TEST_F(ZCalculationThreadTest, AnOrderEndedByTheBundleAligningAgainCutsNothingOff) {
    Grow(*mSource, 10);
    ZCalculationThread thread(QStringLiteral("calc"), false, &mOwner);
    thread.OnNewWorkOrder(Appended, 0, 9, false, false);
    ASSERT_TRUE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get()));
    ASSERT_TRUE(WaitForWrites(mOwner, 1));
    for (const bool alignedAgain : {true, false}) {
        SCOPED_TRACE(alignedAgain ? "aligned again before the write" : "the bundle ends there");
        const size_t writes = mOwner.Count();
        mBundle->mSizeOverride = 5;
        thread.OnNewWorkOrder(Appended, 3, 9, false, false);
        thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get());
        // No events run meanwhile: the order waits in the outbox to be written.
        ASSERT_TRUE(WaitUntil([&thread] { return thread.GetOutboxSize() != 0; }));
        if (alignedAgain)
            mBundle->mSizeOverride = 0;
        ASSERT_TRUE(WaitForWrites(mOwner, writes + 1));
        PrintRows("appended 3..9, ended at row 5", *mTarget);
        if (alignedAgain)
            EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
        else
            EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {1, 3, 5, 7, 9}));
    }
    mBundle->mSizeOverride = 0;
}

// The actions that write without evaluating, and an order whose start is past its end.
TEST_F(ZCalculationThreadTest, DeletionsPreviewsAndEmptyRanges) {
    Grow(*mSource, 6);
    ZCalculationThread thread(QStringLiteral("calc"), true, &mOwner);
    ASSERT_TRUE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get()));
    thread.OnNewWorkOrder(Appended, 0, 5, false, false);
    thread.OnNewWorkOrder(Deleted, 1, 2, false, false);
    EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {1, 7, 9, 11}));
    thread.OnNewWorkOrder(Appended, 3, 1, false, false); // nothing written, nothing truncated
    EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {1, 7, 9, 11}));
    EXPECT_EQ(mOwner.Count(), 3u) << "the owner hears of every order";

    // Modified truncates only when leaving the pre-start mode with a tail that is no preview.
    thread.OnNewWorkOrder(Modified, 0, 1, false, false);
    EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {1, 3, 9, 11}));
    thread.OnNewWorkOrder(Modified, 0, 1, true, false);
    EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {1, 3}));

    ZDataValue y;
    mExpression.mScript = [](unsigned, double x, ZDataPoint2D &point) {
        point.x = ZDataValue(x);
        point.y = ZDataValue(kPreview, 2 * x + 1);
        return 0;
    };
    thread.OnNewWorkOrder(Appended, 2, 3, false, false);
    thread.OnNewWorkOrder(Modified, 0, 0, true, false); // its tail is a preview: no truncation
    ASSERT_EQ(ReadYs(*mTarget).size(), 4u);
    ASSERT_EQ(mTarget->GetDataAtIndex(3, y), ZData::DataError::NoError);
    EXPECT_TRUE(y.GetFlags() & kPreview);
    thread.OnNewWorkOrder(Preview, 0, 0, false, false);
    ASSERT_EQ(mTarget->GetDataAtIndex(3, y), ZData::DataError::NoError);
    EXPECT_FALSE(y.GetFlags() & kPreview);
}

// Stopping during a long order writes none of it and drops what was queued; a notification
// already on its way then finds nothing and writes nothing.
TEST_F(ZCalculationThreadTest, StopDuringALongOrderWritesNothing) {
    Grow(*mSource, 2000);
    mExpression.mRowDelayUs = 500;
    ZCalculationThread thread(QStringLiteral("calc"), false, &mOwner);
    thread.OnNewWorkOrder(Appended, 0, 1999, false, false);
    thread.OnNewWorkOrder(Modified, 0, 0, false, false);
    ASSERT_TRUE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return mExpression.mEvaluations.load() > 20; }));
    EXPECT_TRUE(thread.StopWorkerThread(false));
    EXPECT_LT(mExpression.mEvaluations.load(), 2000u);
    EXPECT_TRUE(thread.GetInbox().isEmpty());
    EXPECT_EQ(thread.GetOutboxSize(), 0);
    ProcessPostedEvents(); // the worker has stopped: whatever it posted is queued here
    EXPECT_EQ(mOwner.Count(), 0u);
    EXPECT_EQ(mTarget->GetDataSize(), 0u);

    // An order evaluated, then dropped by a stop before its notification is delivered.
    mExpression.mRowDelayUs = 0;
    thread.OnNewWorkOrder(Appended, 0, 9, false, false);
    ASSERT_TRUE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return thread.GetOutboxSize() == 1; }) || mOwner.Count() == 1);
    thread.StopWorkerThread(false);
    ProcessPostedEvents(); // the worker has stopped: whatever it posted is queued here
    EXPECT_LE(mOwner.Count(), 1u);
    EXPECT_TRUE(mTarget->GetDataSize() == 0 || mOwner.Count() == 1) << "written only with its notice";
}

// An owner answering true is not told again.
TEST_F(ZCalculationThreadTest, OwnerAnsweringTrueIsForgotten) {
    Grow(*mSource, 3);
    mOwner.mAnswer = true;
    ZCalculationThread thread(QStringLiteral("calc"), true, &mOwner);
    thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get());
    thread.OnNewWorkOrder(Appended, 0, 0, false, false);
    thread.OnNewWorkOrder(Appended, 1, 2, false, false);
    EXPECT_EQ(mOwner.Count(), 1u);
    EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {1, 3, 5}));
}

// A hostile expression and hostile ranges: no crash, nothing written before the order's first
// row, nothing beyond the bundle's rows, and every row an order covers either its point or empty.
TEST_F(ZCalculationThreadTest, HostileExpressionsAndRanges) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        unsigned start, end;
        std::function<int(unsigned, double, ZDataPoint2D &)> script;
        unsigned bundleRows; // claimed by the bundle, 0: the source's 20
        unsigned expectedSize;
    };
    auto value = [](double v) {
        return [v](unsigned, double x, ZDataPoint2D &p) {
            p.x = ZDataValue(x);
            p.y = ZDataValue(v);
            return 0;
        };
    };
    const Case cases[] = {
        {"result 7 at row 12", 10, 19,
         [](unsigned row, double x, ZDataPoint2D &p) {
             p.x = ZDataValue(x);
             p.y = ZDataValue(x);
             return row == 12 ? 7 : 0;
         },
         0, 12},
        {"result -1 at the first row", 10, 19, [](unsigned, double, ZDataPoint2D &) { return -1; }, 0, 20},
        {"NaN points", 10, 14, value(nan), 0, 15},
        {"infinite points", 10, 14, value(inf), 0, 15},
        {"start past end", 15, 10, value(1), 0, 20},
        {"range to the last index", 10, 0xFFFFFFFFu, value(1), 0, 20},
        {"every row skipped to the last index", 18, 0xFFFFFFFFu, [](unsigned, double, ZDataPoint2D &) { return 1; },
         0, 20},
        // Rows 20-24 have no value to read: past the set's end they are not written at all.
        {"bundle claims more rows than it has", 18, 30, value(1), 25, 20},
        {"start beyond the bundle", 40, 50, value(1), 0, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZDataSet> source = NewSet();
        std::unique_ptr<ZDataSet> target = NewSet();
        Grow(*source, 20);
        Grow(*target, 20, 100);
        SetBundle bundle(source.get());
        bundle.mSizeOverride = c.bundleRows;
        ScriptedExpression expression;
        expression.mScript = c.script;
        RecordingOwner owner;
        ZCalculationThread thread(QStringLiteral("calc"), false, &owner);
        thread.OnNewWorkOrder(Appended, c.start, c.end, false, false);
        ASSERT_TRUE(thread.StartWorkerThread(&expression, &bundle, target.get()));
        ASSERT_TRUE(WaitForWrites(owner, 1));
        const std::vector<Point> points = ReadPoints(*target);
        EXPECT_EQ(points.size(), c.expectedSize);
        for (unsigned i = 0; i < std::min<unsigned>(c.start, unsigned(points.size())); ++i)
            EXPECT_EQ(points[i].mY.GetNumber(), 100.0 + i) << "row " << i << " lies before the order";
        thread.StopWorkerThread(false);
    }
}

// Built synchronous, an order starting past the set's end (rows its input counted before the
// calculation heard of them) computes the rows before it too, rather than padding them empty.
TEST_F(ZCalculationThreadTest, SynchronousOrderPastTheEndComputesTheRowsBeforeIt) {
    Grow(*mSource, 10);
    ZCalculationThread thread(QStringLiteral("calc"), true, &mOwner);
    ASSERT_TRUE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get()));
    thread.OnNewWorkOrder(Appended, 6, 9, false, false);
    EXPECT_TRUE(NumbersAre(ReadYs(*mTarget), {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
    EXPECT_TRUE(NumbersAre(ReadXs(*mTarget), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A million appended rows through the thread, y = 2x + 1 over random x, equal to numpy's bit for bit.
TEST_F(ZCalculationThreadTest, AMillionAppendedRowsEqualNumpyBitForBit) {
    const unsigned rows = 1000000;
    std::mt19937_64 random(1998);
    std::uniform_real_distribution<double> uniform(-1e6, 1e6);
    QByteArray raw;
    raw.resize(int(rows * sizeof(double)));
    QVector<ZDataValue> xs, ys;
    xs.reserve(int(rows));
    ys.reserve(int(rows));
    for (unsigned i = 0; i < rows; ++i) {
        const double x = uniform(random);
        std::memcpy(raw.data() + i * sizeof(double), &x, sizeof(double));
        xs << ZDataValue(double(i));
        ys << ZDataValue(x);
    }
    ASSERT_EQ(mSource->_ModifyDataRangeAtIndex(0, xs, ys, false, true), ZData::DataError::NoError);
    ZCalculationThread thread(QStringLiteral("calc"), false, &mOwner);
    // As the sender splits them.
    thread.OnNewWorkOrder(Appended, 0, 499999, false, false);
    thread.OnNewWorkOrder(Appended, 500000, rows - 1, false, false);
    ASSERT_TRUE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return mTarget->GetDataSize() == rows && thread.isFinished(); }, 60000));
    std::cout << "owner told of: ";
    for (const RecordingOwner::Call &call : mOwner.Calls())
        std::cout << call.start << ".." << call.end << " ";
    std::cout << std::endl;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("x.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(raw);
    file.close();
    QByteArray expected;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, numpy as np\n"
                                         "x = np.fromfile(sys.argv[1], dtype='<f8')\n"
                                         "sys.stdout.buffer.write((2 * x + 1).astype('<f8').tobytes())\n"),
                          &expected, {file.fileName()}))
        << expected.constData();
    ASSERT_EQ(expected.size(), int(rows * sizeof(double)));
    unsigned differing = 0;
    for (unsigned i = 0; i < rows; ++i) {
        ZDataValue y;
        ASSERT_EQ(mTarget->GetDataAtIndex(i, y), ZData::DataError::NoError);
        double theirs = 0;
        std::memcpy(&theirs, expected.constData() + i * sizeof(double), sizeof(double));
        const double ours = y.GetNumber();
        if (std::memcmp(&ours, &theirs, sizeof(double)) != 0 && ++differing <= 3)
            ADD_FAILURE() << "row " << i << ": " << ours << " numpy " << theirs;
    }
    EXPECT_EQ(differing, 0u);
}
