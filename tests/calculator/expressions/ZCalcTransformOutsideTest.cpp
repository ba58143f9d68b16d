/*
 * Holds the calculator's series functions, and the smoothing operator beneath them, to results
 * computed by numpy and scipy. A test runs a Python script with a fixed seed, reads the printed
 * JSON into vectors, has a SeriesRunner prepare the function from its text and run it over the
 * same columns, and compares row by row. A row of status 0 carries a point, its time in x and its
 * value in y; a row of status 1 has no output. Even smoothing spans and the simple average are
 * driven through ZSmoothOperator and ZCalcDataSpan directly.
 */
#include "SeriesRunner.h"

#include "base/PythonRunner.h"

#include "data/bundles/ZCalcDataSpan.h"
#include "data/bundles/ZSmoothOperator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// The series functions against numpy and scipy over seeded random rows.

namespace {

// Turns null back into NaN, undoing what js() does in the scripts. A key the script did not write
// gives an empty vector, because toArray() of an undefined value is empty; the smoothing test
// relies on this for spans without an exact reference.
std::vector<double> Doubles(const QJsonValue &value) {
    std::vector<double> out;
    for (const QJsonValue &v : value.toArray())
        out.push_back(v.isNull() ? std::nan("") : v.toDouble());
    return out;
}

// The set is ordered, so its first element is the earliest empty row, which the statistics test
// uses.
std::set<unsigned> Indices(const QJsonValue &value) {
    std::set<unsigned> out;
    for (const QJsonValue &v : value.toArray())
        out.insert(static_cast<unsigned>(v.toInt()));
    return out;
}

// For scripts that print a JSON object. A failed run is recorded as a test failure with the output
// as its message and gives an empty object, so the vectors read from it are empty and a caller has
// to check their size before indexing.
QJsonObject RunScript(const std::string &script) {
    QByteArray out;
    if (!RunPython(QString::fromStdString(script), &out)) {
        ADD_FAILURE() << out.constData();
        return {};
    }
    return QJsonDocument::fromJson(out).object();
}

// Relative closeness, NaN matching NaN.
::testing::AssertionResult Close(double actual, double expected, double rtol, double atol = 0.0) {
    // A NaN on one side only fails: with a NaN expected the actual must be NaN too, and a NaN
    // actual makes the comparison false. With expected 1e6 and rtol 1e-9 the allowance is 0.001;
    // near zero only atol leaves any room.
    if (std::isnan(expected) ? std::isnan(actual)
                             : std::fabs(actual - expected) <= atol + rtol * std::fabs(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " vs " << expected;
}

// NaN goes out as null: JSON has no NaN.
const char *const Common = R"(
import json, sys
import numpy as np
def js(a):
    return [None if (isinstance(v, float) and v != v) else v for v in np.asarray(a, dtype=float).tolist()]
)";

} // namespace

// The offsets are large against the spread of 3 to expose lost digits: squares of values near 1e8
// are near 1e16, where neighbouring doubles are about 2 apart, so a plain running sum of squares
// could not resolve a variance of 9. The sprinkled NaNs start at row 1 and the empty cells at row
// 5000, so row 0 is a number in every case.
TEST(ZCalcTransformOutside, RunningStatisticsAgainstNumpy) {
    const std::string script = std::string(Common) + R"(
rng = np.random.default_rng(20261213)
n = 10000
cases = []
for offset in (1e6, 1e8):
    for sprinkle in (False, True):
        x = offset + rng.normal(0.0, 3.0, n)
        empty = []
        if sprinkle:
            x[rng.choice(np.arange(1, n), 40, replace=False)] = np.nan
            empty = sorted(rng.choice(np.arange(5000, n), 30, replace=False).tolist())
        xe = x.copy()
        xe[empty] = np.nan   # an empty cell counts as missing for min and max
        idx = np.arange(1, n + 1)
        s = np.cumsum(x)
        std = np.array([0.0] + [np.std(x[:k], ddof=1) for k in range(2, n + 1)])
        cases.append(dict(offset=offset, x=js(x), empty=empty, sum=js(s), avg=js(s / idx),
                          min=js(np.fmin.accumulate(xe)), max=js(np.fmax.accumulate(xe)), std=js(std)))
print(json.dumps(cases))
)";
    QByteArray out;
    // This script prints an array, for which RunScript would return an empty object, so the output
    // is parsed here.
    ASSERT_TRUE(RunPython(QString::fromStdString(script), &out)) << out.constData();
    const QJsonArray cases = QJsonDocument::fromJson(out).array();
    // Two offsets, each with and without sprinkled cells.
    ASSERT_EQ(cases.size(), 4);
    for (const QJsonValue &value : cases) {
        const QJsonObject c = value.toObject();
        const std::vector<double> x = Doubles(c["x"]);
        const std::set<unsigned> empty = Indices(c["empty"]);
        const size_t n = x.size();
        SCOPED_TRACE(testing::Message() << "offset " << c["offset"].toDouble() << (empty.empty() ? "" : ", sprinkled"));
        std::vector<double> t(n);
        // Multiples of 0.5 are exact in binary, so the times can be compared with == below.
        for (size_t i = 0; i < n; ++i)
            t[i] = 0.5 * static_cast<double>(i);
        // Without empty or NaN cells both markers stay at n, and the branches that test i against
        // them are not taken.
        const size_t firstEmpty = empty.empty() ? n : *empty.begin();
        size_t firstNaN = n;
        for (size_t i = 0; i < n && firstNaN == n; ++i) {
            if (std::isnan(x[i]))
                firstNaN = i;
        }
        struct Statistic {
            const char *text, *key;
            bool cumulative; // empties end it, NaN spreads through it
        };
        // A null key means that no numpy series is needed: count is the row number from 1 and
        // first is x[0]. min and max are not cumulative because they pass over missing cells, as
        // fmin and fmax do in the script.
        for (const Statistic s : {Statistic{"count(A)", nullptr, false}, {"sum(A)", "sum", true},
                                  {"avg(A)", "avg", true}, {"stddev(A)", "std", true}, {"min(A)", "min", false},
                                  {"max(A)", "max", false}, {"first(A)", nullptr, false}}) {
            SCOPED_TRACE(s.text);
            SeriesRunner runner;
            ASTNode *root = runner.Prepare(s.text);
            ASSERT_NE(root, nullptr);
            // x is column A, B is left empty, and the listed rows of A become empty cells whatever
            // number x holds there.
            const std::vector<SeriesRow> rows = runner.Run(root, t, x, {}, empty);
            const std::vector<double> expected = s.key != nullptr ? Doubles(c[s.key]) : std::vector<double>();
            int failures = 0;
            for (size_t i = 0; i < n && failures < 5; ++i) {
                const SeriesRow &r = rows[i];
                // These functions give a point at each row's own time, even where the value is
                // empty or NaN.
                bool ok = r.status == 0 && r.x.GetNumber() == t[i];
                if (std::string(s.text) == "count(A)") {
                    ok = ok && r.y.GetNumber() == static_cast<double>(i + 1);
                } else if (std::string(s.text) == "first(A)") {
                    ok = ok && r.y.GetNumber() == x[0];
                } else if (s.cumulative && i >= firstEmpty && !(std::string(s.text) == "stddev(A)" && i == 0)) {
                    // Tested before the NaN branch, so once both an empty and a NaN have been met
                    // the result has to be empty.
                    ok = ok && r.y.IsEmpty();
                } else if (s.cumulative && i >= firstNaN && i > 0) {
                    ok = ok && std::isnan(r.y.GetNumber());
                } else {
                    // The tolerance is relative to the result: a stddev near 3 has to agree to
                    // about 3e-9 even at offset 1e8.
                    ok = ok && !r.y.IsEmpty() && Close(r.y.GetNumber(), expected[i], 1e-9);
                }
                if (!ok) {
                    ++failures;
                    // For count and first the expected vector is empty, so it must not be indexed
                    // for the message.
                    ADD_FAILURE() << "row " << i << ": status " << r.status << ", kind " << r.y.GetKind() << ", "
                                  << r.y.GetNumber() << " vs " << (expected.empty() ? 0.0 : expected[i]);
                }
            }
        }
    }
}

// The script takes inner rows from savgol_filter and recomputes the first and last m // 2 rows
// with one-sided coefficients. An even span m fits m + 1 rows, reduces the two end weights by the
// window's shares to the left and right, and rescales the inner ones: a centred window with m = 6
// has 3 rows on each side, so each end weight is halved.
TEST(ZCalcTransformOutside, SmoothingAgainstScipy) {
    const QJsonObject ref = RunScript(std::string(Common) + R"(
from scipy.signal import savgol_filter, savgol_coeffs
from fractions import Fraction
rng = np.random.default_rng(7)
def exact_coeffs(m, p):
    # The quartic fit solved in rationals: the wide one-sided windows of savgol_coeffs are only
    # good to some 1e-10.
    xs = [Fraction(j - p) for j in range(m)]
    a = [[sum(x ** (i + k) for x in xs) for k in range(5)] + [Fraction(int(i == 0))] for i in range(5)]
    for c in range(5):
        r = next(r for r in range(c, 5) if a[r][c] != 0)
        a[c], a[r] = a[r], a[c]
        for r in range(5):
            if r != c:
                f = a[r][c] / a[c][c]
                a[r] = [u - f * v for u, v in zip(a[r], a[c])]
    z = [a[i][5] / a[i][i] for i in range(5)]
    return np.array([float(sum(z[k] * x ** k for k in range(5))) for x in xs])
n = 10000
x = rng.normal(0.0, 1.0, n) + np.sin(np.arange(n) * 0.01) * 5
def even_coeffs(m, p):
    c = savgol_coeffs(m + 1, 4, pos=p, use='dot').copy()
    l, r = p, m - p
    if l == 0:
        e = c[-1]; c[-1] = 0.0; rest = slice(0, m)
    elif r == 0:
        e = c[0]; c[0] = 0.0; rest = slice(1, m + 1)
    else:
        e = l / m * abs(c[0]) + r / m * abs(c[-1]); c[0] *= 1 - l / m; c[-1] *= 1 - r / m; rest = slice(1, m)
    c[rest] *= 1.0 / (1.0 - e)
    return c
out = {'x': js(x)}
for m in (5, 7, 9, 11, 21, 51, 75, 101):
    y = savgol_filter(x, m, 4)
    h = m // 2
    for p in range(h):
        y[p] = savgol_coeffs(m, 4, pos=p, use='dot') @ x[:m]
        y[n - 1 - p] = savgol_coeffs(m, 4, pos=m - 1 - p, use='dot') @ x[n - m:]
    out['sg%d' % m] = js(y)
    if m >= 21:
        out['exact%d' % m] = js([exact_coeffs(m, p) @ x[:m] for p in range(h)] + [exact_coeffs(m, m - 1 - p) @ x[n - m:] for p in range(h)])
for m in (6, 10, 20):
    w = m + 1
    h = m // 2
    y = np.convolve(x, even_coeffs(m, h)[::-1], 'valid')
    y = np.concatenate([[even_coeffs(m, p) @ x[:w] for p in range(h)], y, [even_coeffs(m, w - 1 - p) @ x[n - w:] for p in range(h)][::-1]])
    out['sg%d' % m] = js(y)
for m in (5, 8):
    k = np.ones(m) / m if m % 2 else np.concatenate([[0.5], np.ones(m - 1), [0.5]]) / m
    out['avg%d' % m] = js(np.convolve(x, k, 'valid'))
print(json.dumps(out))
)");
    const std::vector<double> x = Doubles(ref["x"]);
    // Stops here if the script failed, before the loops index the reference vectors.
    ASSERT_EQ(x.size(), 10000u);
    std::vector<double> t(x.size());
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<double>(i);
    for (int m : {5, 7, 9, 11, 21, 51, 75, 101}) {
        SCOPED_TRACE(testing::Message() << "smooth(" << m << ", A)");
        const std::vector<double> expected = Doubles(ref[QStringLiteral("sg%1").arg(m)]);
        SeriesRunner runner;
        ASTNode *root = runner.Prepare(("smooth(" + std::to_string(m) + ", A)").c_str());
        ASSERT_NE(root, nullptr);
        const std::vector<SeriesRow> rows = runner.Run(root, t, x);
        // Rows near the ends: scipy's one-sided coefficients of wide windows are off by up to some
        // 1e-9, so there the rational solution is the tight reference.
        const std::vector<double> exact = Doubles(ref[QStringLiteral("exact%1").arg(m)]);
        const size_t h = static_cast<size_t>(m / 2);
        int failures = 0;
        for (size_t i = 0; i < x.size() && failures < 5; ++i) {
            // With m = 5 the half width h is 2, so rows 0, 1, 9998 and 9999 count as ends.
            const bool end = i < h || i + h >= x.size();
            const double atol = end ? 1e-7 : 1e-11;
            ::testing::AssertionResult ok = Close(rows[i].y.GetNumber(), expected[i], 1e-9, atol);
            // The script lists the h front rows first, then the back rows from the last one
            // inwards. With m = 21, h is 10: row 9999 maps to index 10 and row 9990 to 19. Spans
            // below 21 have no exact reference, so the vector is empty and this step is skipped.
            if (ok && end && !exact.empty())
                ok = Close(rows[i].y.GetNumber(), exact[i < h ? i : h + (x.size() - 1 - i)], 1e-12, 1e-12);
            if (!ok) {
                ++failures;
                ADD_FAILURE() << "row " << i << ": " << ok.message();
            }
        }
    }
    // Even spans and the simple average, as the smoothing adapter drives the operator (the
    // calculator's smooth takes odd spans only).
    auto smoothed = [&](unsigned m, ZSmoothOperator::SmoothingType type) {
        ZSmoothOperator op;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(op.SetSmoothingSpanAlgorithm(m, type));
        op.NotifyDataSize(static_cast<unsigned>(x.size()));
        ZCalcDataSpan span;
        // An even span reads one row more than its number: 6 | 1 is 7, while an odd span is
        // unchanged.
        span.SetDataSpan(m | 1u);
        std::vector<double> out(x.size());
        for (int i = 0; i < static_cast<int>(x.size()); ++i) {
            int left = 0, right = 0;
            EXPECT_TRUE(op.GetNumLeftRightSuggestion(i, static_cast<int>(x.size()), left, right));
            unsigned first = static_cast<unsigned>(i - left), last = static_cast<unsigned>(i + right);
            bool needed = true;
            // Moves first past rows the span already holds and clears needed when nothing has to
            // be read. With m = 6, row 10 needs rows 7 to 13; row 11 needs 8 to 14, so only row 14
            // is appended. Appending a row that does not follow the held ones is refused, so the
            // adjusted indices must be used.
            EXPECT_TRUE(span.AdjustIndicesForAppend(first, last, needed));
            for (unsigned r = first; needed && r <= last; ++r)
                span.AppendDataValue(r, ZDataValue(x[r]));
            out[static_cast<size_t>(i)] = op.Smooth(i, left, right, span.GetValues()).GetNumber();
        }
        return out;
    };
    for (unsigned m : {6u, 10u, 20u}) {
        SCOPED_TRACE(testing::Message() << "Savitzky-Golay over an even span of " << m);
        const std::vector<double> expected = Doubles(ref[QStringLiteral("sg%1").arg(m)]);
        const std::vector<double> out = smoothed(m, ZSmoothOperator::SavitzkyGolay);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE(Close(out[i], expected[i], 1e-9, 1e-11)) << i;
    }
    for (unsigned m : {5u, 8u}) {
        SCOPED_TRACE(testing::Message() << "average of " << m);
        const std::vector<double> expected = Doubles(ref[QStringLiteral("avg%1").arg(m)]);
        const std::vector<double> out = smoothed(m, ZSmoothOperator::SimpleAverage);
        const size_t h = m / 2;
        // The 'valid' convolution covers only full centred windows, so its first result belongs to
        // row h. A span of 8 uses nine weights, halved at both ends, which makes h 4 and leaves
        // the first and last four rows unchecked.
        for (size_t i = h; i + h < x.size(); ++i)
            ASSERT_TRUE(Close(out[i], expected[i - h], 1e-12, 1e-13)) << i;
    }
}

// The reference derivative is the mean of the window's upper half less that of its lower half,
// divided by the time between them. An odd window counts its middle row in both halves: m = 5
// averages rows 2 to 4 and 0 to 2, two steps apart. The time steps are uneven, so the mean step of
// each window is used, and the output's time is the middle of the window's first and last times.
TEST(ZCalcTransformOutside, CalculusAndLookbacksAgainstNumpy) {
    const QJsonObject ref = RunScript(std::string(Common) + R"(
from scipy.integrate import cumulative_trapezoid
from numpy.lib.stride_tricks import sliding_window_view
rng = np.random.default_rng(11)
n = 10000
t = np.cumsum(rng.uniform(0.01, 0.2, n)) + 1e6
y = np.sin(t * 0.3) * 4 + rng.normal(0, 0.1, n)
out = {'t': js(t), 'y': js(y)}
out['integral'] = js(cumulative_trapezoid(y, t))
out['mid'] = js((t[1:] + t[:-1]) / 2)
for m in (2, 5, 8):
    w = sliding_window_view(y, m)
    tw = sliding_window_view(t, m)
    h = m // 2
    k = (m + 1) // 2
    upper = w[:, h:].sum(axis=1) / k
    lower = w[:, :(h if m % 2 else h)].sum(axis=1) / k if m % 2 == 0 else w[:, :h + 1].sum(axis=1) / k
    step = (tw[:, -1] - tw[:, 0]) / (m - 1)
    out['d%d' % m] = js((upper - lower) / (h * step))
    out['dt%d' % m] = js((tw[:, 0] + tw[:, -1]) / 2)
for m in (1, 3):
    out['prev%d' % m] = js(y[:-m])
    out['diff%d' % m] = js(y[m:] - y[:-m])
for m in (2, 7):
    blocks = n // m
    out['blk%d' % m] = js(y[:blocks * m].reshape(blocks, m).mean(axis=1))
    out['blkt%d' % m] = js((t[:blocks * m:m] + t[m - 1:blocks * m:m]) / 2)
print(json.dumps(out))
)");
    const std::vector<double> t = Doubles(ref["t"]), y = Doubles(ref["y"]);
    ASSERT_EQ(t.size(), 10000u);
    const size_t n = t.size();
    // Each text with what its rows should hold: values from row `from` on, with their times.
    struct Check {
        std::string text;
        std::vector<double> values, times;
        size_t from;   // the first row with an output
        size_t stride; // rows per output
        double rtol;
    };
    std::vector<Check> checks;
    // Row 0 has no step behind it, so output starts at row 1, timed at the middle of each step.
    checks.push_back({"integral(A, B)", Doubles(ref["integral"]), Doubles(ref["mid"]), 1, 1, 1e-9});
    // The first full window ends at row m - 1. The relative tolerance is the widest in the table:
    // where the two half means nearly cancel, rounding weighs more in their difference.
    for (int m : {2, 5, 8})
        checks.push_back({"derivative(" + std::to_string(m) + ", A, B)", Doubles(ref[QStringLiteral("d%1").arg(m)]),
                          Doubles(ref[QStringLiteral("dt%1").arg(m)]), static_cast<size_t>(m - 1), 1, 1e-7});
    // Outputs keep the time of the row they appear on, not that of the row looked back to. An rtol
    // of 0 leaves only the absolute 1e-12 applied in the comparison below.
    for (int m : {1, 3}) {
        checks.push_back({"previous(" + std::to_string(m) + ", A)", Doubles(ref[QStringLiteral("prev%1").arg(m)]),
                          std::vector<double>(t.begin() + m, t.end()), static_cast<size_t>(m), 1, 0.0});
        checks.push_back({"diff(" + std::to_string(m) + ", A)", Doubles(ref[QStringLiteral("diff%1").arg(m)]),
                          std::vector<double>(t.begin() + m, t.end()), static_cast<size_t>(m), 1, 0.0});
    }
    // One output per block, on the block's last row: m = 7 answers at rows 6, 13 and so on up to
    // 9995. The last four rows fill no block and must have status 1.
    for (int m : {2, 7})
        checks.push_back({"avgfilter(" + std::to_string(m) + ", A)", Doubles(ref[QStringLiteral("blk%1").arg(m)]),
                          Doubles(ref[QStringLiteral("blkt%1").arg(m)]), static_cast<size_t>(m - 1),
                          static_cast<size_t>(m), 1e-12});
    for (const Check &c : checks) {
        SCOPED_TRACE(c.text);
        SeriesRunner runner;
        ASTNode *root = runner.Prepare(c.text.c_str());
        ASSERT_NE(root, nullptr);
        // B is the same vector as the row times, so the functions that take an independent
        // argument integrate or differentiate over time.
        const std::vector<SeriesRow> rows = runner.Run(root, t, y, t);
        int failures = 0;
        size_t k = 0;
        for (size_t i = 0; i < n && failures < 5; ++i) {
            // k is the next reference value to use; it moves on output rows, while i moves on
            // every row.
            const bool output = i >= c.from && (i - c.from) % c.stride == 0 && k < c.values.size();
            const SeriesRow &r = rows[i];
            bool ok = r.status == (output ? 0 : 1);
            if (ok && output) {
                ok = Close(r.y.GetNumber(), c.values[k], c.rtol, 1e-12) && Close(r.x.GetNumber(), c.times[k], 1e-15);
                ++k;
            }
            if (!ok) {
                ++failures;
                // k has already moved past a value that failed its comparison, so the message
                // shows the one before it.
                ADD_FAILURE() << "row " << i << ": status " << r.status << ", (" << r.x.GetNumber() << ", "
                              << r.y.GetNumber() << ") vs " << (k > 0 ? c.values[k - 1] : 0.0);
            }
        }
    }
}

// Each wave is a sine of random amplitude, frequency, phase and offset over 12 periods with 250
// samples per period. The sample times of the maxima, as find_peaks sees them, are where period()
// should end its cycles.
TEST(ZCalcTransformOutside, WavesAgainstFindPeaks) {
    const QJsonObject ref = RunScript(std::string(Common) + R"(
from scipy.signal import find_peaks
rng = np.random.default_rng(5)
waves = []
for k in range(6):
    a, f, phase, c = rng.uniform(0.5, 5), rng.uniform(0.2, 2.0), rng.uniform(0, 2 * np.pi), rng.uniform(-10, 10)
    t = np.arange(0, 12 / f, 0.004 / f)
    y = a * np.sin(2 * np.pi * f * t + phase) + c
    peaks, _ = find_peaks(y)
    waves.append(dict(t=js(t), y=js(y), peaks=js(t[peaks])))
print(json.dumps({'waves': waves}))
)");
    for (const QJsonValue &value : ref["waves"].toArray()) {
        const QJsonObject w = value.toObject();
        const std::vector<double> t = Doubles(w["t"]), y = Doubles(w["y"]), peaks = Doubles(w["peaks"]);
        ASSERT_GE(peaks.size(), 10u);
        SeriesRunner runner;
        ASTNode *root = runner.Prepare("period(10, 10, 0, A)");
        ASSERT_NE(root, nullptr);
        const std::vector<SeriesRow> rows = runner.Run(root, t, y);
        std::vector<std::pair<double, double>> reported;
        for (const SeriesRow &r : rows) {
            if (r.status == 0)
                reported.emplace_back(r.x.GetNumber(), r.y.GetNumber());
        }
        // A cycle needs an earlier start, so fewer cycles than peaks may be reported; up to two
        // may be absent.
        EXPECT_GE(reported.size(), peaks.size() - 2);
        for (size_t i = 0; i < reported.size(); ++i) {
            // Samples are more than 0.002 apart, as f stays below 2, so a match within 1e-9 can
            // only be one peak.
            const auto at = std::find_if(peaks.begin(), peaks.end(), [&](double p) { return std::fabs(p - reported[i].first) < 1e-9; });
            ASSERT_NE(at, peaks.end()) << "a period reported at " << reported[i].first << ", no peak there";
            // Must come before the comparison below, which reads the peak before this one.
            if (at == peaks.begin()) {
                ADD_FAILURE() << "a cycle ends at the first peak";
                continue;
            }
            // The first cycle may start at the first row, above the high threshold.
            if (i == 0 && std::fabs(reported[i].first - reported[i].second - t[0]) < 1e-9)
                continue;
            // Comparing with the neighbouring peak also shows that no cycle in between was
            // skipped.
            EXPECT_NEAR(reported[i].second, *at - *(at - 1), 1e-9) << "at " << reported[i].first;
        }
    }

    // 3 sin(pi t) every 0.01 from 0: a period of 2 and an amplitude of about 2.985 at the maxima
    // from the second on.
    std::vector<double> t(1001), y(1001);
    for (size_t i = 0; i < t.size(); ++i) {
        t[i] = 0.01 * static_cast<double>(i);
        y[i] = 3 * std::sin(M_PI * t[i]);
    }
    for (const char *text : {"period(10, 10, 0, A)", "amplitude(10, 10, 0, A)"}) {
        SCOPED_TRACE(text);
        SeriesRunner runner;
        ASTNode *root = runner.Prepare(text);
        ASSERT_NE(root, nullptr);
        std::vector<double> times;
        for (const SeriesRow &r : runner.Run(root, t, y)) {
            if (r.status != 0)
                continue;
            times.push_back(r.x.GetNumber());
            if (text[0] == 'p')
                EXPECT_NEAR(r.y.GetNumber(), 2.0, 1e-9);
            else
                EXPECT_NEAR(r.y.GetNumber(), 2.985, 0.001);
        }
        // Over times 0 to 10 the maxima are at 0.5, 2.5, 4.5, 6.5 and 8.5. The first ends no
        // cycle, which leaves four outputs starting at 2.5.
        EXPECT_EQ(times.size(), 4u);
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], 2.5 + 2.0 * static_cast<double>(i), 1e-9);
        // No cycle is reported for rows less than the start delay after the first row.
        root = runner.Prepare(text[0] == 'p' ? "period(10, 10, 5, A)" : "amplitude(10, 10, 5, A)");
        const std::vector<SeriesRow> late = runner.Run(root, t, y);
        // A delay of 5 at 0.01 per row covers rows 0 to 499. The check after the loop makes sure
        // that output does resume, so a function that stayed silent would not pass.
        for (size_t i = 0; i < 500; ++i)
            EXPECT_EQ(late[i].status, 1) << i;
        EXPECT_TRUE(std::any_of(late.begin() + 500, late.end(), [](const SeriesRow &r) { return r.status == 0; }));
    }
}

// Every 97th value lies within 2e-5 of 100 in relative terms, while the 'tav' mask accepts 1e-5,
// or 0.001 either way, so the spikes fall on both sides of the limit. The inrange mask widens its
// bounds by 1e-9; the filter mask does not.
TEST(ZCalcTransformOutside, FiltersAndLookupsAsNumpyMasks) {
    const QJsonObject ref = RunScript(std::string(Common) + R"(
rng = np.random.default_rng(3)
n = 10000
t = np.arange(n) * 0.25
y = rng.normal(5, 4, n)
y[::97] = 100 * (1 + rng.uniform(-2e-5, 2e-5, len(y[::97])))
out = dict(t=js(t), y=js(y))
out['limit'] = js(np.clip(y, 0, 10))
out['filter'] = js(np.nonzero((y >= 0) & (y <= 10))[0])
out['inrange'] = js(((y >= 0 - 1e-9) & (y <= 10 + 1e-9)).astype(float))
out['timefilter'] = js(np.nonzero(t >= 1000)[0])
out['tav'] = js(np.nonzero(np.abs(100 - y) <= 1e-5 * 100)[0])
print(json.dumps(out))
)");
    const std::vector<double> t = Doubles(ref["t"]), y = Doubles(ref["y"]);
    ASSERT_EQ(t.size(), 10000u);
    auto run = [&](const char *text) {
        SeriesRunner runner;
        ASTNode *root = runner.Prepare(text);
        EXPECT_NE(root, nullptr) << text;
        // An empty result stands for a text that gave no tree; the failure is already recorded.
        return root != nullptr ? runner.Run(root, t, y) : std::vector<SeriesRow>();
    };
    // Gives the numbers of the rows with output, as doubles, because the script's index lists pass
    // through js() and come back as doubles.
    auto kept = [](const std::vector<SeriesRow> &rows) {
        std::vector<double> out;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].status == 0)
                out.push_back(static_cast<double>(i));
        }
        return out;
    };
    const std::vector<double> limit = Doubles(ref["limit"]), inrange = Doubles(ref["inrange"]);
    const std::vector<SeriesRow> limited = run("limit(0, 10, A)"), ranged = run("inrange(0, 10, A)");
    for (size_t i = 0; i < t.size(); ++i) {
        // Exact equality holds because clipping returns either the value itself or a bound, and
        // Python prints doubles so that they read back unchanged.
        ASSERT_EQ(limited[i].y.GetNumber(), limit[i]) << i;
        ASSERT_EQ(ranged[i].y.GetNumber(), inrange[i]) << i;
    }
    EXPECT_EQ(kept(run("filter(0, 10, A)")), Doubles(ref["filter"]));
    const std::vector<SeriesRow> retimed = run("timefilter(1000, A)");
    EXPECT_EQ(kept(retimed), Doubles(ref["timefilter"]));
    // timefilter counts time from its start: 1000 / 0.25 is row 4000, whose time becomes 0.
    EXPECT_EQ(retimed[4000].x.GetNumber(), 0.0);
    const std::vector<SeriesRow> matches = run("timeAtValue(A, 100)");
    EXPECT_EQ(kept(matches), Doubles(ref["tav"]));
    // Without a match the loop below would check nothing.
    EXPECT_FALSE(kept(matches).empty());
    for (double i : kept(matches))
        EXPECT_EQ(matches[static_cast<size_t>(i)].y.GetNumber(), t[static_cast<size_t>(i)]);
    const std::vector<SeriesRow> value = run("valueAt(1234, A)"), time = run("timeAt(1234, A)");
    // Row arguments count from 1, so 1234 is index 1233, and no other row has output.
    EXPECT_EQ(kept(value), std::vector<double>{1233});
    EXPECT_EQ(value[1233].y.GetNumber(), y[1233]);
    EXPECT_EQ(time[1233].y.GetNumber(), t[1233]);
}
