/*
 * Exercises Savitzky-Golay smoothing from the choice of a span to the smoothed samples. A span
 * fixes the number of window points and the coefficients, GetNumLeftRightSuggestion then shares
 * the neighbours of an index between its two sides, and GetSmoothedValue applies that window.
 * Without a span no window is suggested and the raw sample comes back. Expected values come from
 * direct savgol calls, from quartic data that the fit must reproduce, and from scipy run through
 * Python.
 */
#include "base/numeric/ZSavitskyGolaySmoothHelper.h"

#include "base/PythonRunner.h"
#include "base/numeric/ZSavitskyGolayHelper.h"

#include <gtest/gtest.h>

#include <QList>

#include <cmath>
#include <vector>

namespace {

// Smooths a whole series the way callers do: the suggested window, or the raw sample without one.
QVector<double> SmoothAll(ZSavitskyGolaySmoothHelper &helper, const QVector<double> &data) {
    QVector<double> out(data.size());
    for (int i = 0; i < data.size(); ++i) {
        int left = -1, right = -1;
        // left and right are read only when a window was suggested, so a series shorter than the
        // window is copied unchanged.
        out[i] = helper.GetNumLeftRightSuggestion(unsigned(i), unsigned(data.size()), left, right)
                     ? helper.GetSmoothedValue(i, left, right, data)
                     : data[i];
    }
    return out;
}

} // namespace

TEST(ZSavitskyGolaySmoothHelper, SpanSelection) {
    ZSavitskyGolaySmoothHelper helper;
    EXPECT_FALSE(helper.SetSmoothingSpan(4));
    EXPECT_EQ(helper.GetSymmetricCoefficients(), nullptr);

    // An even span is raised to the next odd point count, so 6 gives 7 points and a half span of
    // 3. One helper runs through all rows, so their order covers repeated, growing and shrinking
    // spans.
    const struct {
        unsigned span, np, half;
    } cases[] = {{5, 5, 2}, {6, 7, 3}, {6, 7, 3}, {11, 11, 5}, {7, 7, 3}, {5, 5, 2}, {12, 13, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.span);
        ASSERT_TRUE(helper.SetSmoothingSpan(c.span));
        EXPECT_EQ(helper.GetSmoothingSpan(), c.span);
        EXPECT_EQ(helper.GetNumPoints(), c.np);
        EXPECT_EQ(helper.GetHalfSpan(), c.half);
        // The stored coefficients are the symmetric ones of the span, wherever the array puts them.
        std::vector<double> expected(c.np + 1);
        // Coefficients are compared from index 1 up to np, hence the extra element. The final 4
        // matches the polynomial degree given to savgol_filter in the scipy test.
        ASSERT_TRUE(ZSavitskyGolayHelper::savgol(expected.data(), int(c.np), int(c.half), int(c.half), 0, 4));
        const double *stored = helper.GetSymmetricCoefficients();
        for (unsigned i = 1; i <= c.np; ++i)
            EXPECT_EQ(stored[i], expected[i]) << i;
    }

    // Refused spans keep the last one.
    EXPECT_FALSE(helper.SetSmoothingSpan(4));
    EXPECT_FALSE(helper.SetSmoothingSpan(0));
    EXPECT_FALSE(helper.SetSmoothingSpan(ZSavitskyGolaySmoothHelper::sMaxSmoothingSpan + 1));
    EXPECT_FALSE(helper.SetSmoothingSpan(~0u)); // would overflow the array size
    EXPECT_EQ(helper.GetSmoothingSpan(), 12u);
    EXPECT_EQ(helper.GetNumPoints(), 13u);
}

TEST(ZSavitskyGolaySmoothHelper, CurrentSpanWithoutGrowingNeedsRoom) {
    ZSavitskyGolaySmoothHelper helper;
    EXPECT_FALSE(helper.SetCurrentSmoothingSpan(7, false)); // no array yet
    ASSERT_TRUE(helper.SetSmoothingSpan(9));
    EXPECT_TRUE(helper.SetCurrentSmoothingSpan(5, false)); // fits the array of 9
    // Only the point count follows the call above; the span reported stays at 9.
    EXPECT_EQ(helper.GetNumPoints(), 5u);
    EXPECT_EQ(helper.GetSmoothingSpan(), 9u);
    EXPECT_FALSE(helper.SetCurrentSmoothingSpan(21, false)); // would not fit
    EXPECT_EQ(helper.GetNumPoints(), 5u);
    EXPECT_TRUE(helper.SetCurrentSmoothingSpan(3, false)); // 3-point windows are the samples
    const QVector<double> data = {4, -1, 7, 2};
    // The window holds 4, -1 and 7. A curve fitted through all three passes through the middle
    // one, so -1 comes back, apart from rounding.
    EXPECT_NEAR(helper.GetSmoothedValue(1, 1, 1, data), -1.0, 1e-12);
}

TEST(ZSavitskyGolaySmoothHelper, WindowSuggestions) {
    ZSavitskyGolaySmoothHelper helper;
    int left = -1, right = -1;
    EXPECT_FALSE(helper.GetNumLeftRightSuggestion(0, 100, left, right)); // no span yet
    ASSERT_TRUE(helper.SetSmoothingSpan(7));

    // A window of 7 points has 6 neighbours to share out, and what one side lacks the other
    // supplies. Index 97 of 100 has 2 samples to its right, so 4 are taken from the left.
    const struct {
        unsigned index, size;
        int left, right;
    } cases[] = {{0, 100, 0, 6},  {2, 100, 2, 4},  {3, 100, 3, 3},  {50, 100, 3, 3}, {96, 100, 3, 3},
                 {97, 100, 4, 2}, {98, 100, 5, 1}, {99, 100, 6, 0}, {0, 7, 0, 6},    {6, 7, 6, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " of " << c.size);
        ASSERT_TRUE(helper.GetNumLeftRightSuggestion(c.index, c.size, left, right));
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
    }
    EXPECT_FALSE(helper.GetNumLeftRightSuggestion(0, 6, left, right));
    EXPECT_FALSE(helper.GetNumLeftRightSuggestion(100, 100, left, right)); // no sample there
}

TEST(ZSavitskyGolaySmoothHelper, ReproducesQuarticEverywhere) {
    for (unsigned span = 5; span <= 16; ++span) {
        SCOPED_TRACE(span);
        ZSavitskyGolaySmoothHelper helper;
        ASSERT_TRUE(helper.SetSmoothingSpan(span));
        // With as many samples as window points, every index uses the whole series and only the
        // middle one has a symmetric window; 40 samples add a long symmetric stretch.
        for (int size : {int(helper.GetNumPoints()), 40}) {
            QVector<double> data(size);
            for (int i = 0; i < size; ++i) {
                const double x = i;
                // A fit of degree 4 follows a quartic exactly, so smoothing must return the input
                // even where the window is lopsided.
                data[i] = 3 - 0.5 * x + 0.02 * x * x - 1e-3 * x * x * x + 1e-5 * x * x * x * x;
            }
            const QVector<double> smoothed = SmoothAll(helper, data);
            for (int i = 0; i < size; ++i)
                EXPECT_NEAR(smoothed[i], data[i], 1e-9) << "index " << i << " of " << size;
        }
    }
}

// Near the ends the window shifts inside the data, which is what scipy's "interp" mode does.
TEST(ZSavitskyGolaySmoothHelper, MatchesScipyFilter) {
    const char *script = R"(
import sys
import numpy as np
from scipy.signal import savgol_filter
rng = np.random.default_rng(7)
data = np.sin(np.linspace(0, 6, 60)) + rng.normal(0, 0.2, 60)
print(' '.join(repr(float(v)) for v in data))
for window in (5, 7, 9, 13, 21):
    print(' '.join(repr(float(v)) for v in savgol_filter(data, window, 4, mode='interp')))
)";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // One line of data, then one for each of the five windows; lines[w + 1] below relies on this
    // order.
    ASSERT_EQ(lines.size(), 6);
    auto parse = [](const QByteArray &line) {
        QVector<double> v;
        for (const QByteArray &f : line.split(' '))
            v.append(f.toDouble());
        return v;
    };
    const QVector<double> data = parse(lines[0]);
    // The spans set for these windows are 5, 6, 8, 12 and 20. The 5 is not lowered, because a span
    // of 4 is refused.
    const unsigned windows[] = {5, 7, 9, 13, 21};
    for (int w = 0; w < 5; ++w) {
        SCOPED_TRACE(windows[w]);
        ZSavitskyGolaySmoothHelper helper;
        // An even span uses the next odd window.
        ASSERT_TRUE(helper.SetSmoothingSpan(windows[w] == 5 ? 5 : windows[w] - 1));
        const QVector<double> expected = parse(lines[w + 1]);
        const QVector<double> smoothed = SmoothAll(helper, data);
        for (int i = 0; i < data.size(); ++i)
            EXPECT_NEAR(smoothed[i], expected[i], 1e-10) << "index " << i;
    }
}

TEST(ZSavitskyGolaySmoothHelper, WindowsThatDoNotFitGiveTheRawSample) {
    const QVector<double> data = {1, 5, 2, 8, 3, 9, 4, 7, 6};
    ZSavitskyGolaySmoothHelper helper;
    EXPECT_EQ(helper.GetSmoothedValue(4, 2, 2, data), 3.0); // no span yet
    ASSERT_TRUE(helper.SetSmoothingSpan(5));

    // An index outside the data, or left + right reaching the data size (5 + 4 = 9), gives 0.
    // Other unusable windows give the sample itself: at index 1 with 2 on the left the window
    // would start at -1, so data[1] = 5 is returned.
    const struct {
        const char *name;
        int index, left, right;
        double expected;
    } cases[] = {
        {"window as long as the data", 4, 5, 4, 0.0},  {"index before the data", -1, 0, 2, 0.0},
        {"index past the data", 9, 2, 0, 0.0},         {"window past the start", 1, 2, 2, 5.0},
        {"window past the end", 7, 2, 2, 7.0},         {"negative count", 4, -1, 3, 3.0},
        {"window longer than the span", 4, 3, 2, 3.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(helper.GetSmoothedValue(c.index, c.left, c.right, data), c.expected);
    }
}
