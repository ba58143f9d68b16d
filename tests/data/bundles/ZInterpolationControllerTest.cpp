/*
 * Requests interpolated values of one bundle input at a value of another and checks the answers,
 * both those raised during the call and those a worker thread delivers later through the event
 * loop. The fixture builds a bundle with x as input 0 and y as input 1, and a listener on the
 * bundle's completion event stores the results in order. The expected values come from short numpy
 * programs run through Python or are worked out by hand. A test has to build its bundle before it
 * asks, since the listener is tied to that bundle. The last two tests call the interpolation
 * helper directly, without a bundle.
 */
#include "data/bundles/ZInterpolationController.h"

#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZInterpolationHelper.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/timers/ZSystemUtility.h"
#include "base/timers/ZTimer.h"
#include "base/timers/ZTimerElapsedEventArgs.h"

#include <QRandomGenerator>
#include <QStringList>

#include <cmath>
#include <limits>

using namespace BundleSeries;

namespace {

// The results a bundle raises, in order.
class Results : public ZEventHandlerHost {
public:
    // The delegate holds this object's address, so the object must stay where it is while the
    // bundle can raise the event. The fixture therefore keeps it on the heap.
    explicit Results(ZData::IDataBundle &bundle) {
        bundle.InterpolationCompleted.AddDelegate(
            ZTwoArgDelegate<Results, Results, ZData::IDataBundle &, ZData::ZInterpolatedValuesResultArgs &>(
                this, &Results::On));
    }
    std::vector<ZData::ZInterpolatedValuesResultArgs> mAll;

private:
    // The arguments arrive by reference, so a copy is stored for the test to read after the event
    // has returned.
    void On(ZData::IDataBundle &, ZData::ZInterpolatedValuesResultArgs &args) { mAll.push_back(args); }
};

// Sample positions 0 to n - 1, so 4 gives 0, 1, 2, 3, and 0 gives an empty vector.
QVector<double> Rows(int n) {
    QVector<double> t(n);
    for (int i = 0; i < n; ++i)
        t[i] = i;
    return t;
}

// Make comes first in a test, as Ask uses both members. A test may call Make again, after which
// requests go to the new bundle and the stored results start from none.
class ZInterpolationControllerTest : public BundleSeriesTest {
protected:
    // A bundle of two inputs: x and y over one row count; x in two segments from row xSplit on.
    void Make(const QVector<double> &x, const QVector<double> &y, int xSplit = 0) {
        mBundle = CreateBundle(2);
        // A failed ASSERT leaves only Make, not the test that called it.
        ASSERT_NE(mBundle, nullptr);
        if (xSplit > 0) {
            // With a split, the first segment takes rows 0 to xSplit - 1. A split at 15035 of
            // 30000 rows puts rows 0 to 15034 here and the other 14965 in the second segment.
            ASSERT_EQ(mBundle->AddDataInput(AddSeries(Rows(xSplit), x.mid(0, xSplit))), 0u);
            // The segment has to exist before the append, so that the remaining rows go into it
            // and not onto the first one.
            mSets.back()->AddNewSegment(Cache(), Cache());
            // The positions are cut from the full range, so they run on from xSplit and do not
            // start at 0 again. The last entry of mSets has to be the x series still, which is why
            // y is added afterwards.
            Append(mSets.back(), Rows(x.size()).mid(xSplit), x.mid(xSplit));
            ASSERT_EQ(mSets.back()->GetNumberOfSegments(), 2);
        } else {
            ASSERT_EQ(mBundle->AddDataInput(AddSeries(Rows(x.size()), x)), 0u);
        }
        // The indices matter: Ask and the tests take input 0 as x and input 1 as y.
        ASSERT_EQ(mBundle->AddDataInput(AddSeries(Rows(y.size()), y)), 1u);
        mResults = std::make_unique<Results>(mBundle->GetBundleInterface());
    }
    ZData::ZInterpolatedValuesResultArgs Ask(int method, const ZDataValue &value) {
        // Counted before the request, because sorted data is answered inside the call itself. A
        // count taken afterwards would include that answer, and the wait would look for another.
        const size_t before = mResults->mAll.size();
        mBundle->RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum(method), mBundle->GetInput(1),
                                                     mBundle->GetInput(0), value);
        EXPECT_TRUE(ProcessEventsUntil([&] { return mResults->mAll.size() > before; }));
        // The default result covers a wait that ended with nothing stored, where back() on an
        // empty vector would be undefined.
        return mResults->mAll.empty() ? ZData::ZInterpolatedValuesResultArgs() : mResults->mAll.back();
    }

    ZDataBundle *mBundle = nullptr;
    std::unique_ptr<Results> mResults;
};

// Seventeen significant digits identify a double exactly, so comparing these strings compares the
// numbers without tolerance. Whole numbers still print short, as in "10,30,50".
QString Numbers(const QVector<ZDataValue> &values) {
    QStringList out;
    for (const ZDataValue &v : values)
        out << QString::number(v.GetNumber(), 'g', 17);
    return out.join(QLatin1Char(','));
}

} // namespace

// Sorted x is answered at once: the four methods against numpy.interp and the neighbouring samples.
TEST_F(ZInterpolationControllerTest, SortedDataIsAnsweredAtOnceLikeNumpy) {
    Make({0, 1, 2, 3}, {0, 10, 20, 30});
    struct Case {
        int method;
        double value;
        const char *reference; // Python expression over numpy arrays x, y and the value v
        bool interpolated;
    };
    // At 1.5 the bracketing rows are 1 and 2: method 1 gives 15, method 2 the upper sample 20,
    // method 3 the lower sample 10. Method 4 picks the closer row, 10 at 1.4 and 20 at 1.6. At 2.0
    // a sample lies on the value, so even method 1 returns it as it is, unmarked.
    const Case cases[] = {
        {1, 1.5, "np.interp(v, x, y)", true},
        {2, 1.5, "y[np.searchsorted(x, v)]", false},
        {3, 1.5, "y[np.searchsorted(x, v) - 1]", false},
        {4, 1.4, "y[np.argmin(np.abs(x - v))]", false},
        {4, 1.6, "y[np.argmin(np.abs(x - v))]", false},
        {1, 0.25, "np.interp(v, x, y)", true},
        {1, 2.0, "y[x == v][0]", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("method %1 at %2").arg(c.method).arg(c.value).toStdString());
        const ZData::ZInterpolatedValuesResultArgs result = Ask(c.method, ZDataValue(c.value));
        QByteArray expected;
        // Python rebuilds the arrays given to Make, so the two must be changed together. The value
        // is passed with 17 digits and the answer printed with repr, so neither loses precision as
        // text.
        ASSERT_TRUE(RunPython(QStringLiteral("import numpy as np, sys\nx = np.array([0., 1, 2, 3]); y = x * 10\n"
                                             "v = float(sys.argv[1])\nprint(repr(float(%1)))")
                                  .arg(QLatin1String(c.reference)),
                              &expected, {QString::number(c.value, 'g', 17)}))
            << expected.constData();
        EXPECT_EQ(result.GetStatus(), ZData::DataError::NoError);
        EXPECT_FALSE(result.IsAsynchronous());
        ASSERT_EQ(result.GetValues().size(), 1);
        EXPECT_DOUBLE_EQ(result.GetValues()[0].GetNumber(), expected.trimmed().toDouble());
        EXPECT_EQ(result.GetValues()[0].HasAttributes(ZData::DataValueAttribute::Interpolated), c.interpolated);
        // At 0.25 the lower sample is row 0, with nothing before it. From 1.0 on, the lower sample
        // is row 1 or later. No case goes above 2.0, so row 3 is still there for the check on the
        // other side.
        EXPECT_EQ(result.HasBefore(), c.value >= 1.0) << "a sample before the lower one";
        EXPECT_TRUE(result.HasAfter());
        EXPECT_EQ(result.GetMethod(), c.method);
    }
    // Below every x there is nothing to bracket the value.
    EXPECT_EQ(Ask(1, ZDataValue(-1.0)).GetStatus(), ZData::DataError::ValueNotFound);
    // The same holds above the last x, which is 3: the result is not extrapolated.
    EXPECT_EQ(Ask(1, ZDataValue(3.5)).GetStatus(), ZData::DataError::ValueNotFound);
}

// Unsorted x goes to the worker, which lists every passage through the value: checked against a
// numpy brute force over every segment strictly containing the value, plus the points equal to it.
TEST_F(ZInterpolationControllerTest, UnsortedDataIsScannedOnTheWorkerLikeABruteForce) {
    {
        // x passes 1 halfway along each of its three segments, so the answers are the midpoints of
        // 0 and 20, 20 and 40, 40 and 60.
        Make({0, 2, 0, 2}, {0, 20, 40, 60});
        const ZData::ZInterpolatedValuesResultArgs result = Ask(1, ZDataValue(1.0));
        EXPECT_EQ(result.GetStatus(), ZData::DataError::NoError);
        EXPECT_TRUE(result.IsAsynchronous());
        EXPECT_EQ(Numbers(result.GetValues()), QStringLiteral("10,30,50"));
        EXPECT_TRUE(mBundle->GetInterpolationController()->HasWorkerThread());
    }
    {
        // Rows 1 and 2 lie on the value and give 10 and 11. The last segment falls from 2 to 0.5
        // and passes 1 at (1 - 2) * (-15 / -1.5) + 20 = 10. Segments that merely end at the value
        // add nothing, or those points would be counted twice.
        Make({0, 1, 1, 2, 0.5}, {0, 10, 11, 20, 5});
        EXPECT_EQ(Numbers(Ask(1, ZDataValue(1.0)).GetValues()), QStringLiteral("10,11,10"));
        EXPECT_EQ(Ask(1, ZDataValue(7.0)).GetStatus(), ZData::DataError::ValueNotFound);
    }
    // Every passage and every point at the value, each method, against the brute force.
    const auto agreesWithBruteForce = [&](const QVector<double> &x, const QVector<double> &y, double v,
                                          int xSplit = 0) {
        Make(x, y, xSplit);
        const QString xPath = WriteDoubles(QStringLiteral("x.f64"), x), yPath = WriteDoubles(QStringLiteral("y.f64"), y);
        for (int method = 1; method <= 4; ++method) {
            SCOPED_TRACE(method);
            const ZData::ZInterpolatedValuesResultArgs result = Ask(method, ZDataValue(v));
            ASSERT_EQ(result.GetStatus(), ZData::DataError::NoError);
            QByteArray out;
            // Rows with a NaN in x or y are dropped first, so a segment joins the nearest complete
            // rows on either side of a hole. The margin of 1e-9 makes a sample either a point at
            // the value or the end of a passage, not both. Sorting by row index merges the two
            // lists into data order, and a tie in method 4 goes to the earlier row.
            ASSERT_TRUE(RunPython(QStringLiteral(
                                      "import numpy as np, sys\n"
                                      "x = np.fromfile(sys.argv[1]); y = np.fromfile(sys.argv[2]); v = float(sys.argv[3]); m = int(sys.argv[4])\n"
                                      "ok = ~np.isnan(x) & ~np.isnan(y); x = x[ok]; y = y[ok]\n"
                                      "x0, x1, y0, y1 = x[:-1], x[1:], y[:-1], y[1:]\n"
                                      "inside = (np.minimum(x0, x1) < v - 1e-9) & (np.maximum(x0, x1) > v + 1e-9)\n"
                                      "lin = (v - x0) * ((y1 - y0) / (x1 - x0)) + y0\n"
                                      "near = np.where(np.abs(v - x0) <= np.abs(x1 - v) + 1e-9, y0, y1)\n"
                                      "pick = {1: lin, 2: y1, 3: y0, 4: near}[m]\n"
                                      "res = sorted(list(zip(np.nonzero(inside)[0], pick[inside])) + list(zip(np.nonzero(np.abs(x - v) < 1e-9)[0], y[np.abs(x - v) < 1e-9])))\n"
                                      "print(len(res)); [print(repr(float(r[1]))) for r in res]\n"),
                                  &out, {xPath, yPath, QString::number(v, 'g', 17), QString::number(method)}))
                << out.constData();
            const QList<QByteArray> lines = out.trimmed().split('\n');
            // The first line printed is the count, so result k stands on line k + 1. The counts
            // must agree before the loop, or it could index past the end of the lines.
            ASSERT_EQ(result.GetValues().size(), lines[0].toInt());
            // Guards the test data: a value that x hardly ever passes would make the comparison
            // prove little.
            ASSERT_GT(result.GetValues().size(), 2);
            // The tolerance is relative above 1 and absolute below it: a value of 100 may differ
            // by 1e-10, a value of 0.01 by 1e-12.
            for (int k = 0; k < result.GetValues().size(); ++k)
                ASSERT_NEAR(result.GetValues()[k].GetNumber(), lines[k + 1].toDouble(),
                            1e-12 * std::max(1.0, std::abs(lines[k + 1].toDouble())))
                    << "passage " << k;
        }
    };
    // A random walk of 250,000 points (with NaN holes).
    QRandomGenerator random(53);
    const int n = 250000;
    QVector<double> x(n), y(n);
    double walk = 0;
    for (int i = 0; i < n; ++i) {
        // Each step lies between -0.5 and 0.5. The generator has a fixed seed and also feeds the
        // data sets below, so an extra draw here changes those as well.
        walk += random.generateDouble() - 0.5;
        // The walk moves on under a hole, so only the stored sample is missing. The periods 997
        // and 1009 differ, which keeps the holes of x and y mostly on separate rows.
        x[i] = i % 997 == 5 ? std::numeric_limits<double>::quiet_NaN() : walk;
        y[i] = i % 1009 == 7 ? std::numeric_limits<double>::quiet_NaN() : std::sin(i * 0.001) * 100;
    }
    {
        SCOPED_TRACE("random walk");
        // Row 125000 leaves remainder 375 when divided by 997, so it is no hole. If n or the
        // period changes, check this again: a NaN here would make the request itself invalid.
        agreesWithBruteForce(x, y, x[n / 2] + 0.123456);
    }
    // 30,000 points on 0, 1 and 2 in short runs, holes in x and y every few rows: passages, points at
    // the value and holes beside them at nearly every row, across the worker's blocks.
    const int m = 30000;
    QVector<double> steps(m), values(m);
    for (int i = 0; i < m; ++i) {
        steps[i] = i % 7 == 3 ? std::numeric_limits<double>::quiet_NaN() : double(random.bounded(3));
        values[i] = i % 5 == 1 ? std::numeric_limits<double>::quiet_NaN() : random.generateDouble() * 10 - 5;
    }
    {
        SCOPED_TRACE("short runs with holes");
        // The value 1 is met by samples as well as by passages between 0 and 2. The value 0.5
        // below is met by passages alone, and those between 0 and 1 are ties for method 4.
        agreesWithBruteForce(steps, values, 1.0);
        agreesWithBruteForce(steps, values, 0.5);
    }
    // Runs of 40 rows on either side of 1 whose first or last rows hold no point (y or x missing),
    // x in two segments parted inside a run, inside one of the worker's blocks: a run's first and
    // last points may lie anywhere in it.
    QVector<double> wave(m), heights(m);
    for (int i = 0; i < m; ++i) {
        // Row 95, for example, is row 15 of run 2.
        const int run = i / 40, at = i % 40;
        // Even runs lie in 0 to 0.5 and odd runs in 2 to 2.5. Every fifth run, starting with run
        // 2, lacks x in its first 12 rows.
        wave[i] = run % 5 == 2 && at < 12 ? std::numeric_limits<double>::quiet_NaN()
                                          : (run % 2 ? 2.0 : 0.0) + random.generateDouble() * 0.5;
        // Of every three runs, the first lacks y in its first 10 rows, the second in its last 10,
        // and the third has y throughout.
        heights[i] = (run % 3 == 0 && at < 10) || (run % 3 == 1 && at >= 30) ? std::numeric_limits<double>::quiet_NaN()
                                                                              : random.generateDouble() * 10;
    }
    {
        SCOPED_TRACE("long runs with holes at their ends");
        // Row 15035 is row 35 of run 375, which has points on both sides of the split. The value 1
        // lies in the gap between the two levels, so x passes it only from one run to another.
        agreesWithBruteForce(wave, heights, 1.0, 15035);
        // The value 0.25 lies inside the range of the even runs, so x also passes it many times
        // within a run.
        agreesWithBruteForce(wave, heights, 0.25);
    }
}

// Requests that cannot be answered, one table; each answer is raised at once.
TEST_F(ZInterpolationControllerTest, BadRequestsAreAnsweredWithTheirCode) {
    // This x is unsorted, so a valid request would go to the worker. An answer raised within the
    // call shows that the request was turned down before that.
    Make({0, 2, 0, 2}, {0, 20, 40, 60});
    ZDataValue imaginary(5.0);
    imaginary.SetFlags(ZData::DataValueKind::Imaginary);
    struct Case {
        const char *name;
        int method;
        ZDataValue value;
        ZData::DataError::Enum status;
    };
    // The valid methods are 1 to 4, so 0 and 5 are the nearest numbers outside. Where the method
    // or the flags are at fault, the number 1.0 is one that x does pass, so the number is not the
    // reason for the refusal.
    const Case cases[] = {
        {"empty value", 1, ZDataValue(), ZData::DataError::InvalidValue},
        {"NaN", 1, ZDataValue(std::numeric_limits<double>::quiet_NaN()), ZData::DataError::InvalidValue},
        {"kind 3", 1, imaginary, ZData::DataError::InvalidValue},
        {"flags 0x10000000", 1, ZDataValue(0x10000000u, 1.0), ZData::DataError::InvalidValue},
        {"method 0", 0, ZDataValue(1.0), ZData::DataError::InvalidValue},
        {"method 5", 5, ZDataValue(1.0), ZData::DataError::InvalidValue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = mResults->mAll.size();
        // Ask is not used here, because it processes events and would also accept an answer that
        // came late.
        mBundle->RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum(c.method), mBundle->GetInput(1),
                                                     mBundle->GetInput(0), c.value);
        ASSERT_EQ(mResults->mAll.size(), before + 1) << "raised at once";
        EXPECT_EQ(mResults->mAll.back().GetStatus(), c.status);
        EXPECT_TRUE(mResults->mAll.back().GetValues().isEmpty());
    }
    // Input 1 is y. The request that follows is otherwise valid, so its status comes from the
    // missing connection alone.
    mBundle->DisconnectInputFromData(1);
    const size_t before = mResults->mAll.size();
    mBundle->RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Linear, mBundle->GetInput(1),
                                                 mBundle->GetInput(0), ZDataValue(1.0));
    ASSERT_EQ(mResults->mAll.size(), before + 1);
    EXPECT_EQ(mResults->mAll.back().GetStatus(), ZData::DataError::NoDataConnection);
}

// A second request before the first result: only the second is answered. A cancelled request is
// not answered at all. An idle controller asks to be deleted, and the bundle's task deletes it.
TEST_F(ZInterpolationControllerTest, OnlyTheLatestRequestIsAnsweredAndIdleControllersGo) {
    // x jumps between 0 and 2 at every row, so any value between them is passed on all 299,999
    // segments. The data is unsorted and long, which gives the worker real work.
    QVector<double> x(300000), y(300000);
    for (int i = 0; i < x.size(); ++i) {
        x[i] = (i % 2) ? 2.0 : 0.0;
        y[i] = i;
    }
    Make(x, y);
    mBundle->RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Linear, mBundle->GetInput(1),
                                                 mBundle->GetInput(0), ZDataValue(1.0));
    // No events are processed between the two requests, so the first result cannot have been
    // delivered yet. The methods differ so that the answer shows which request it belongs to.
    mBundle->RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Earlier, mBundle->GetInput(1),
                                                 mBundle->GetInput(0), ZDataValue(0.5));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !mResults->mAll.empty(); }));
    ProcessEventsFor(200); // a check that no second answer comes: nothing would come after it
    ASSERT_EQ(mResults->mAll.size(), 1u);
    EXPECT_EQ(mResults->mAll[0].GetMethod(), ZData::InterpolationMethod::Earlier);
    EXPECT_EQ(mResults->mAll[0].GetValues().size(), x.size() - 1);

    mBundle->RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Linear, mBundle->GetInput(1),
                                                 mBundle->GetInput(0), ZDataValue(1.0));
    InterpolationParameters pending;
    // A request can be read back while it is pending. Cancelling goes by the x input, and after it
    // the same call returns false.
    ASSERT_TRUE(mBundle->GetInterpolationController()->GetInterpolationParameters(pending));
    EXPECT_EQ(pending.mX, mBundle->GetInput(0));
    mBundle->CancelInterpolationForInput(mBundle->GetInput(0));
    EXPECT_FALSE(mBundle->GetInterpolationController()->GetInterpolationParameters(pending));
    ProcessEventsFor(500); // a check that no answer comes: nothing would come after it
    EXPECT_EQ(mResults->mAll.size(), 1u);

    // Idle: the deadline passes, the controller asks for its deletion and the task queue runs it.
    ZInterpolationController *controller = mBundle->GetInterpolationController();
    // The clock is read after the controller set its deadline, so 15 seconds from this reading is
    // an upper bound however slowly the test runs.
    EXPECT_LE(controller->GetIdleDeadline(), quint64(ZSystemUtility::GetTickCountMilliseconds() + 15000));
    // A deadline of 0 has already passed, which saves the test from waiting out the idle time.
    controller->SetIdleDeadline(0);
    ZTimer timer(TimerRepeat::Enum(0));
    ZTimerElapsedEventArgs args(0);
    controller->OnTimerElapsed(timer, args);
    // The handler only queues the deletion, since the controller must not be destroyed while its
    // own method is running.
    EXPECT_EQ(mBundle->GetNumberOfQueuedTasks(), 1);
    // Running the task destroys the controller, so the local pointer must not be used from here
    // on.
    mBundle->OnTaskTimerElapsed(timer, args);
    EXPECT_EQ(mBundle->GetInterpolationController(), nullptr);
    // The next request makes a new one.
    EXPECT_EQ(Ask(1, ZDataValue(1.0)).GetValues().size(), x.size() - 1);
    EXPECT_NE(mBundle->GetInterpolationController(), nullptr);
}

// The helper's formulas: one sample, or samples of one time, give the sample's own value.
TEST(ZInterpolationHelper, FormulasAndTheirMarking) {
    // (1.5 - 1) * ((20 - 10) / (2 - 1)) + 10 = 15. Only the first y sample carries extra flags, so
    // the test can tell which of them reach the result.
    const ZDataValue r = ZInterpolationHelper::DoLinearInterpolation(ZDataValue(1.5), ZDataValue(1.0), ZDataValue(2.0),
                                                                     ZDataValue(0x20000u | 0x10000u, 10.0),
                                                                     ZDataValue(20.0));
    EXPECT_EQ(r.GetNumber(), 15.0);
    // 0x20000 comes through from the sample and 0x10000 does not, while 0x100 is added by the
    // interpolation.
    EXPECT_EQ(r.GetFlags(), 0x20000u | 0x100u | 1u) << "selection cleared, exclusion kept";
    // The value is 0.5 away from both times.
    EXPECT_EQ(ZInterpolationHelper::DoNearestPointInterpolation(ZDataValue(1.5), ZDataValue(1.0), ZDataValue(2.0),
                                                                ZDataValue(10.0), ZDataValue(20.0))
                  .GetNumber(),
              10.0)
        << "a tie goes to the earlier sample";
}

// Linear interpolation gives what the value operators give, number and flags, for any mix of
// attributes, kinds and empty values.
TEST(ZInterpolationHelper, LinearMatchesTheValueOperators) {
    auto text = [](double number) {
        ZDataValue v(number);
        v.SetFlags(ZData::DataValueKind::Text | ZData::DataValueAttribute::Preview);
        return v;
    };
    auto imaginary = [](double number) {
        ZDataValue v(number);
        v.SetFlags(ZData::DataValueKind::Imaginary);
        return v;
    };
    struct Case {
        const char *name;
        ZDataValue v, x0, x1, y0, y1;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The plain case uses numbers such as 0.1 and 0.7 that have no exact binary form, so a
    // different order of operations could show in the last bits. The last case has equal times and
    // a NaN value, so its result is NaN.
    const Case cases[] = {
        {"plain", ZDataValue(0.25), ZDataValue(0.1), ZDataValue(0.7), ZDataValue(-3.0), ZDataValue(1e-3)},
        {"attributes everywhere", ZDataValue(0x400u, 1.5), ZDataValue(0x20000u, 1.0), ZDataValue(0x200u, 2.0),
         ZDataValue(0x10000u | 0x800u, 10.0), ZDataValue(0x100u, 20.0)},
        {"text kind", text(1.5), ZDataValue(1.0), ZDataValue(2.0), ZDataValue(10.0), text(20.0)},
        {"imaginary sample", ZDataValue(1.5), ZDataValue(1.0), ZDataValue(2.0), imaginary(10.0), ZDataValue(20.0)},
        {"empty sample", ZDataValue(1.5), ZDataValue(1.0), ZDataValue(2.0), ZDataValue(), ZDataValue(20.0)},
        {"empty time", ZDataValue(), ZDataValue(1.0), ZDataValue(2.0), ZDataValue(10.0), ZDataValue(20.0)},
        {"NaN and one time", ZDataValue(nan), ZDataValue(1.0), ZDataValue(1.0), ZDataValue(10.0), ZDataValue(20.0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        using H = ZInterpolationHelper;
        // The operators are applied in the order the helper has to match. The numbers are compared
        // exactly below, so a rearranged formula that is equal on paper could fail through
        // rounding.
        ZDataValue expected = (H::AsReal(c.v) - H::AsReal(c.x0)) *
                                  ((H::AsReal(c.y1) - H::AsReal(c.y0)) / (H::AsReal(c.x1) - H::AsReal(c.x0))) +
                              H::AsReal(c.y0);
        // The mark is set separately, because the operators only combine the operands and know
        // nothing of interpolation.
        H::MarkInterpolated(expected);
        const ZDataValue r = H::DoLinearInterpolation(c.v, c.x0, c.x1, c.y0, c.y1);
        EXPECT_EQ(r.GetFlags(), expected.GetFlags());
        // NaN does not equal itself, so an equality check would fail even when both results are
        // NaN.
        if (std::isnan(expected.GetNumber()))
            EXPECT_TRUE(std::isnan(r.GetNumber()));
        else
            EXPECT_EQ(r.GetNumber(), expected.GetNumber());
    }
}
