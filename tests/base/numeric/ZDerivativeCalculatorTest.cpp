/*
 * Streams points one at a time through a derivative calculator and checks which calls yield a
 * result, at which x and with which slope. Most tests build a calculator from an algorithm number
 * and a span, feed it a sampled curve and compare the answers with a slope known by hand or, for
 * Savitzky-Golay, with scipy's coefficients. The calculator keeps a window of recent points
 * between calls, so a test takes a new one where old points would spoil the result. Settings are
 * made before feeding, because several setters drop the points collected so far.
 */
#include "base/numeric/ZDerivativeCalculator.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QVector>

#include <cmath>
#include <optional>
#include <vector>

namespace {

using Point = ZPointEx<double>;
using Output = std::optional<Point>;

// The algorithm is set before the span because the allowed span range depends on it: 20 becomes 13
// under Savitzky-Golay but would be 128 at most under averaging. It is passed as an int so that
// tests can also cast numbers outside the enum, such as 9.
ZDerivativeCalculator MakeCalculator(int algorithm, int span, bool prefill = false, bool align = false) {
    ZDerivativeCalculator calculator;
    MessageCapture quiet; // spans out of range are reported
    calculator.SetDerivativeAlgorithm(static_cast<ZDerivativeAlgorithm::Enum>(algorithm));
    calculator.SetDerivativeSpan(span);
    calculator.SetEnablePrefill(prefill);
    calculator.SetForceAlignment(align);
    return calculator;
}

// Feeds the points and collects the answer to each.
std::vector<Output> Feed(ZDerivativeCalculator &calculator, const std::vector<Point> &points) {
    std::vector<Output> outputs;
    for (const Point &point : points) {
        // The call's return value decides whether this is kept; a refused point becomes an empty
        // entry, so outputs and points share their indices.
        Point out(-1, -1);
        outputs.push_back(calculator.CalculateDerivative(point, out) ? Output(out) : std::nullopt);
    }
    return outputs;
}

// Each x is computed from its index instead of by adding up steps, so rounding errors do not
// accumulate along the stream.
std::vector<Point> Sample(int count, double (*f)(double), double x0 = 0.0, double step = 1.0) {
    std::vector<Point> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(x0 + i * step, f(x0 + i * step));
    return points;
}

// Handy as a reference: the slope between a and b is (b² - a²) / (b - a) = a + b, exactly the
// derivative 2x at the midpoint.
double Square(double x) {
    return x * x;
}

// The positions (1-based) of the points that yielded a derivative.
std::vector<int> OutputPositions(const std::vector<Output> &outputs) {
    std::vector<int> positions;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i])
            positions.push_back(static_cast<int>(i) + 1);
    }
    return positions;
}

} // namespace

// Each stream is just as long as its span, so the window fills on the last point. The end-point
// slope over x = 0 to 4 is (16 - 0) / 4 = 4, reported at the midpoint 2.
TEST(ZDerivativeCalculator, SmallStreams) {
    const struct {
        const char *name;
        int algorithm, span, count;
        Point expected; // the answer to the last point; the earlier ones yield nothing
    } cases[] = {
        {"averaging, 3 points", 1, 3, 3, {1, 2}},
        {"averaging, 4 points", 1, 4, 4, {1.5, 3}},
        {"end-point slope", 0, 5, 5, {2, 4}},
        {"Savitzky-Golay", 2, 5, 5, {2, 4}},
        {"weighted symmetric", 3, 5, 5, {2, 4}},
        {"least squares about the centre", 4, 5, 5, {2, 4}},
        {"unknown algorithm: end-point slope", 9, 5, 5, {2, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZDerivativeCalculator calculator = MakeCalculator(c.algorithm, c.span);
        const std::vector<Output> outputs = Feed(calculator, Sample(c.count, Square));
        // One expected position means that all earlier calls must have returned false. It is an
        // ASSERT because the last output is dereferenced below.
        ASSERT_EQ(OutputPositions(outputs), std::vector<int>{c.count});
        EXPECT_DOUBLE_EQ(outputs.back()->x, c.expected.x);
        EXPECT_DOUBLE_EQ(outputs.back()->y, c.expected.y);
    }
}

// A straight line, evenly or unevenly sampled, has its own slope as derivative under every
// algorithm that accounts for the spacing.
TEST(ZDerivativeCalculator, StraightLines) {
    // Both grids hold eight points, which the count at the end of the loop relies on.
    const std::vector<double> even{0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> uneven{0, 0.5, 2, 2.25, 4, 6.5, 7, 9};
    const struct {
        int algorithm, span;
        // False keeps a row to the even grid. Algorithm 4 takes the uneven grid at spans 4 to 6,
        // but its row for span 7 does not.
        bool unevenSpacing;
    } cases[] = {
        {0, 5, true}, {1, 4, false}, {1, 5, false}, {2, 5, false}, {2, 7, false}, {3, 5, true},
        {3, 7, true}, {4, 4, true},  {4, 5, true},  {4, 6, true},  {4, 7, false},
    };
    for (const auto &c : cases) {
        for (const bool useUneven : {false, true}) {
            if (useUneven && !c.unevenSpacing)
                continue;
            SCOPED_TRACE(testing::Message() << "algorithm " << c.algorithm << " span " << c.span
                                            << (useUneven ? " uneven" : " even"));
            std::vector<Point> points;
            for (double x : useUneven ? uneven : even)
                points.emplace_back(x, 1.5 - 3.0 * x);
            // A new calculator for each grid, so that no points of the even grid remain in the
            // window when the uneven one is fed.
            ZDerivativeCalculator calculator = MakeCalculator(c.algorithm, c.span);
            int count = 0;
            for (const Output &out : Feed(calculator, points)) {
                if (!out)
                    continue;
                ++count;
                EXPECT_NEAR(out->y, -3.0, 1e-12);
            }
            // One output for each full window: span 5 over eight points gives 4, at points 5 to 8.
            // Without this check a calculator that yields nothing would pass.
            EXPECT_EQ(count, 8 - c.span + 1);
        }
    }
}

// The range and the accepted parity depend on the algorithm: averaging keeps an even 4, while
// algorithm 0 turns 4 into 5 and Savitzky-Golay turns 6 into 7. The number 7 stands for a value
// outside the known algorithms, which still gets a range.
TEST(ZDerivativeCalculator, ForceSpanRange) {
    const struct {
        int algorithm, requested, result;
        const char *label;
    } cases[] = {
        {0, 2, 3, "Orvek Legacy"},
        {0, 4, 5, "Orvek Legacy"},
        {0, 3, 3, nullptr},
        {0, 128, 129, "Orvek Legacy"},
        {0, 131, 128, "Orvek Legacy"},
        {0, 200, 129, "Orvek Legacy"},
        {1, 1, 2, "Averaging"},
        {1, 4, 4, nullptr},
        {1, 200, 128, "Averaging"},
        {2, 6, 7, "Savitsky-Golay"},
        {2, 3, 5, "Savitsky-Golay"},
        {2, 20, 13, "Savitsky-Golay"},
        {2, 13, 13, nullptr},
        {3, 2, 3, "Weighted Symmetric"},
        {3, 14, 13, "Weighted Symmetric"},
        {4, 2, 3, "Orvek Calculator Legacy"},
        {4, 10, 10, nullptr},
        {7, 2, 3, "unknown"},
        {7, 129, 128, "unknown"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "algorithm " << c.algorithm << " span " << c.requested);
        MessageCapture capture;
        EXPECT_EQ(ForceSpanRange(static_cast<ZDerivativeAlgorithm::Enum>(c.algorithm), c.requested),
                  c.result);
        // A null label marks a span that is accepted as it is, with no message at all. A forced
        // span gives exactly one message carrying the new value, such as "Averaging Forcing span =
        // 2".
        const QStringList expected =
            c.label ? QStringList{QString("%1 Forcing span = %2").arg(c.label).arg(c.result)} : QStringList{};
        EXPECT_EQ(capture.Texts(), expected);
    }
}

TEST(ZDerivativeCalculator, SpanSetterAndResets) {
    ZDerivativeCalculator calculator = MakeCalculator(0, 4);
    EXPECT_EQ(calculator.GetDerivativeSpan(), 5);
    {
        MessageCapture quiet;
        // Switching first matters: the following span of 20 is then cut to this algorithm's
        // maximum of 13.
        calculator.SetDerivativeAlgorithm(ZDerivativeAlgorithm::SavitskyGolay);
        calculator.SetDerivativeSpan(20);
    }
    EXPECT_EQ(calculator.GetDerivativeSpan(), 13);
    // A span of 1 leaves the stored span as it was instead of being forced up to the minimum. It
    // still clears the collected points, as the "span of 1" case below shows.
    calculator.SetDerivativeSpan(1);
    EXPECT_EQ(calculator.GetDerivativeSpan(), 13);

    Point out;
    // Two points leave a window of span 3 one short, so the next point yields a derivative exactly
    // when both are still held. The capture is by reference, so the lambda feeds whatever
    // calculator the loop has assigned last.
    const auto feedTwo = [&calculator, &out] {
        calculator.CalculateDerivative({0, 0}, out);
        calculator.CalculateDerivative({1, 1}, out);
    };
    const struct {
        const char *name;
        std::function<void(ZDerivativeCalculator &)> action;
        // Setting the algorithm or order to its present value keeps the points, while setting the
        // same span again drops them.
        bool keepsHistory;
    } cases[] = {
        {"same algorithm",
         [](ZDerivativeCalculator &c) { c.SetDerivativeAlgorithm(ZDerivativeAlgorithm::Averaging); }, true},
        {"same order", [](ZDerivativeCalculator &c) { c.SetDerivativeOrder(ZDerivativeOrder::None); }, true},
        {"alignment", [](ZDerivativeCalculator &c) { c.SetForceAlignment(true); }, true},
        {"prefill", [](ZDerivativeCalculator &c) { c.SetEnablePrefill(false); }, true},
        {"other algorithm",
         [](ZDerivativeCalculator &c) { c.SetDerivativeAlgorithm(ZDerivativeAlgorithm::OrvekLegacy); },
         false},
        {"other order", [](ZDerivativeCalculator &c) { c.SetDerivativeOrder(ZDerivativeOrder::Second); },
         false},
        {"span of 1", [](ZDerivativeCalculator &c) { c.SetDerivativeSpan(1); }, false},
        {"same span", [](ZDerivativeCalculator &c) { c.SetDerivativeSpan(3); }, false},
        {"reset", [](ZDerivativeCalculator &c) { c.Reset(); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        calculator = MakeCalculator(1, 3);
        feedTwo();
        c.action(calculator);
        // None of the actions changes the span; 3 is also valid for the algorithm that one case
        // switches to.
        EXPECT_EQ(calculator.GetDerivativeSpan(), 3);
        EXPECT_EQ(calculator.CalculateDerivative({2, 4}, out), c.keepsHistory);
    }
}

// While the window fills, prefill yields only at sizes with the parity of the span, starting at 3
// for odd and 2 for even spans. Span 5 therefore answers at 3 and 5 points, skips 4, and then
// answers at each further point.
TEST(ZDerivativeCalculator, PrefillYieldsAtTheAllowedSizes) {
    const struct {
        int algorithm, span;
        std::vector<int> positions;
    } cases[] = {
        {1, 5, {3, 5, 6, 7, 8}},
        {1, 4, {2, 4, 5, 6, 7, 8}},
        {2, 13, {5, 7, 9, 11, 13}}, // Savitzky-Golay needs five points
        {3, 7, {3, 5, 7, 8}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "algorithm " << c.algorithm << " span " << c.span);
        ZDerivativeCalculator calculator = MakeCalculator(c.algorithm, c.span, true);
        // Eight points show the steady state after the shorter spans have filled; span 13 needs
        // thirteen to reach its last listed position.
        const int count = std::max(8, c.positions.back());
        const std::vector<Output> outputs = Feed(calculator, Sample(count, Square));
        EXPECT_EQ(OutputPositions(outputs), c.positions);
        // y = x² has the derivative 2x at the midpoint of an evenly spaced window.
        for (const Output &out : outputs) {
            if (out) {
                EXPECT_NEAR(out->y, 2 * out->x, 1e-9) << "at x " << out->x;
            }
        }
    }
}

TEST(ZDerivativeCalculator, AlignmentReportsTheCentreSample) {
    // The x values are spaced unevenly so that the centre sample and the midpoint differ. The
    // third window of span 5 runs from 5 to 12: its midpoint is 8.5, its third sample 10.
    const std::vector<Point> points{{0, 0},  {1, 1},  {5, 2},  {6, 3}, {10, 4},
                                    {11, 5}, {12, 6}, {13, 7}, {14, 8}};
    const struct {
        const char *name;
        int span;
        bool prefill;
        // In the prefill row the lag is 4 samples. Three points do not reach index 4, so the
        // midpoint (0 + 5) / 2 = 2.5 is given; windows of 5, 7 and 9 points all report the sample
        // at index 4, x = 10.
        std::vector<double> xs; // the x of every output, in order
    } cases[] = {
        {"odd span: the third sample", 5, false, {5, 6, 10, 11, 12}},
        {"even span: the midpoint", 4, false, {3, 5.5, 8, 9, 11.5, 12.5}},
        // A prefilled window starts at the first point; shorter than the lag it takes its
        // midpoint, and none reads past its end.
        {"prefill below the lag", 9, true, {2.5, 10, 10, 10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZDerivativeCalculator calculator = MakeCalculator(1, c.span, c.prefill, true);
        std::vector<double> xs;
        for (const Output &out : Feed(calculator, points)) {
            if (out)
                xs.push_back(out->x);
        }
        // Exact comparison works here because the expected values are whole or half numbers, which
        // a double holds exactly.
        EXPECT_EQ(xs, c.xs);
    }
}

TEST(ZDerivativeCalculator, Finalize) {
    // A steady stream with span 5 ends with a derivative over its last three points.
    ZDerivativeCalculator calculator = MakeCalculator(0, 5);
    Feed(calculator, Sample(7, Square)); // x = 0 … 6
    Point out;
    // The last three points are x = 4, 5 and 6, hence the slope (36 - 16) / 2 = 10 at x = 5. The
    // shorter window is temporary: the configured span stays 5.
    ASSERT_TRUE(calculator.Finalize(out));
    EXPECT_DOUBLE_EQ(out.x, 5);
    EXPECT_DOUBLE_EQ(out.y, (36.0 - 16.0) / 2);
    EXPECT_EQ(calculator.GetDerivativeSpan(), 5);
    EXPECT_FALSE(calculator.Finalize(out)); // two points left

    // The stream need not have filled its window: three points are enough under a span of 5, two
    // are not. Second order asks for more, as four points are refused.
    const struct {
        const char *name;
        int algorithm, span, count;
        ZDerivativeOrder::Enum order;
        bool result;
    } cases[] = {
        {"two points", 1, 5, 2, ZDerivativeOrder::None, false},
        {"three points", 1, 5, 3, ZDerivativeOrder::None, true},
        {"second order, four points", 1, 5, 4, ZDerivativeOrder::Second, false},
        {"second order, steady span 7", 1, 7, 9, ZDerivativeOrder::Second, true},
        // Savitzky-Golay over 3 points has no table; over 11 it takes the 11-point table.
        {"Savitzky-Golay span 5", 2, 5, 8, ZDerivativeOrder::None, false},
        {"Savitzky-Golay span 13", 2, 13, 20, ZDerivativeOrder::None, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZDerivativeCalculator calculator = MakeCalculator(c.algorithm, c.span);
        // This has to precede the feeding, since a change of order discards the collected points.
        calculator.SetDerivativeOrder(c.order);
        const std::vector<Point> points = Sample(c.count, Square);
        Feed(calculator, points);
        // The start value shows which coordinates a failed call has written. For Savitzky-Golay
        // with span 5, the last three of eight points are x = 5 to 7, so x becomes 6 and y stays
        // -1.
        Point out(-1, -1);
        ASSERT_EQ(calculator.Finalize(out), c.result);
        if (c.result) {
            EXPECT_NEAR(out.y, 2 * out.x, 1e-9);
        } else if (c.algorithm == 2) {
            // The window was there: its x is written, its y is not.
            EXPECT_EQ(out, Point((points[c.count - 3].x + points[c.count - 1].x) / 2, -1));
        } else {
            EXPECT_EQ(out, Point(-1, -1));
        }
    }
}

// With all x equal to 1 the end-point slope is 2 / 0, which is infinity in floating point. The
// call still reports success, so a caller has to check the value itself.
TEST(ZDerivativeCalculator, EqualEndsPassTheDivisionOn) {
    ZDerivativeCalculator calculator = MakeCalculator(0, 3);
    const std::vector<Output> outputs = Feed(calculator, {{1, 0}, {1, 1}, {1, 2}});
    ASSERT_TRUE(outputs.back());
    EXPECT_TRUE(std::isinf(outputs.back()->y));
}

// Savitzky-Golay windows of every length, full or shortened by prefill and Finalize, equal the
// convolution with scipy's coefficients divided by the step.
TEST(ZDerivativeCalculator, SavitzkyGolayMatchesScipy) {
    QByteArray output;
    // Needs a Python with scipy. The option use='dot' lists the coefficients in sample order, so
    // they can be multiplied with the points index by index; the default order is reversed.
    ASSERT_TRUE(
        RunPython("from scipy.signal import savgol_coeffs\n"
                  "for n in range(5, 14, 2):\n"
                  "    print(n, ' '.join(repr(float(c)) for c in savgol_coeffs(n, 4, deriv=1, use='dot')))\n",
                  &output))
        << output.toStdString();
    QMap<int, QVector<double>> scipy;
    for (const QString &line : QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts)) {
        QStringList fields = line.split(' ');
        // Taking the length off the front leaves only coefficients, so the size check below
        // notices an incomplete line.
        const int n = fields.takeFirst().toInt();
        for (const QString &field : fields)
            scipy[n].append(field.toDouble());
        ASSERT_EQ(scipy[n].size(), n);
    }
    ASSERT_EQ(scipy.size(), 5);

    // A noisy curve on an even grid away from zero.
    const double step = 0.05;
    // The noise term comes from a modulus, not a random generator, so each run sees the same data.
    std::vector<Point> points;
    for (int i = 0; i < 60; ++i) {
        const double x = 2.0 + i * step;
        points.emplace_back(x, std::sin(3 * x) + 0.02 * ((i * 7919) % 13) - x * x * x / 10);
    }
    // Gives the expected slope and its tolerance for n points starting at first. The coefficients
    // assume a step of 1, hence the division by step. Positive and negative terms cancel, so the
    // tolerance follows the sum of their magnitudes and not the possibly small result.
    const auto expected = [&](int first, int n) {
        double sum = 0.0, magnitude = 0.0;
        for (int i = 0; i < n; ++i) {
            sum += scipy[n][i] * points[first + i].y;
            magnitude += std::abs(scipy[n][i] * points[first + i].y);
        }
        return std::make_pair(sum / step, 1e-12 * magnitude / step);
    };

    for (int span = 5; span <= 13; span += 2) {
        SCOPED_TRACE(testing::Message() << "span " << span);
        ZDerivativeCalculator calculator = MakeCalculator(2, span, true);
        const std::vector<Output> outputs = Feed(calculator, points);
        int checked = 0;
        for (int c = 1; c <= static_cast<int>(points.size()); ++c) {
            const Output &out = outputs[c - 1];
            if (!out)
                continue;
            // During prefill the window holds all c points so far, afterwards the last span
            // points. With span 9, c = 7 gives 7 points from index 0, and c = 20 gives 9 points
            // from index 11.
            const int n = std::min(c, span);
            const int first = c - n;
            SCOPED_TRACE(testing::Message() << "window of " << n << " from " << first);
            const auto [value, tolerance] = expected(first, n);
            EXPECT_NEAR(out->y, value, tolerance);
            EXPECT_NEAR(out->x, (points[first].x + points[first + n - 1].x) / 2, 1e-12);
            ++checked;
        }
        // Full windows plus the prefilled ones: span 9 gives 52 full windows and 2 shorter ones,
        // of 5 and 7 points, so 54.
        EXPECT_EQ(checked, static_cast<int>(points.size()) - span + 1 + (span - 5) / 2);

        Point out;
        const bool finalized = calculator.Finalize(out);
        // Finalize works on two points fewer than the span. Span 5 would leave three, below the
        // five that Savitzky-Golay needs.
        EXPECT_EQ(finalized, span > 5);
        if (finalized) {
            const int n = span - 2;
            const auto [value, tolerance] = expected(static_cast<int>(points.size()) - n, n);
            EXPECT_NEAR(out.y, value, tolerance);
        }
    }
}
