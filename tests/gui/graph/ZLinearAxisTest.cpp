/*
 * Checks a single axis: how its range reacts to setting, translating, zooming and rescaling, how
 * values map to pixels, and whom it tells of a change. Most tests build an axis of known pixel
 * length, set a range, run one operation and compare both ends with numbers worked out by hand.
 * Customers and a plot area that record their calls show which changes are announced. The mapping
 * is also sampled over a wide span of magnitudes and judged by a Python script in exact fractions.
 */
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"

#include "base/PythonRunner.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

namespace {

// ValueToPixel answers with this bound, signed, for infinite values, so that the pixel stays a
// finite number.
constexpr double FloatMax = 3.4028234663852886e38;

// The length runs along the axis, the other side is 30 px. Snapping to the origin stays at its
// default here, and the snapping cases below depend on that. With the default 200 px a range of
// ten units gives 20 px per unit.
std::unique_ptr<ZLinearAxis> MakeAxis(bool horizontal, double length = 200) {
    auto axis = std::make_unique<ZLinearAxis>(nullptr, nullptr, nullptr, horizontal, true);
    axis->ConstructionCompleteInitialization();
    if (horizontal)
        axis->resize(length, 30);
    else
        axis->resize(30, length);
    return axis;
}

struct Range {
    double minimum, maximum;
};

Range RangeOf(const ZLinearAxis &axis) {
    return {axis.GetUnitMinimum(), axis.GetUnitMaximum()};
}

// Keeps the names of the notifications in the order they arrive, so tests can count them or look
// at the last one.
class RecordingCustomer : public ZLinearAxisCustomer {
public:
    void AxisScalingHasChanged(const ZLinearAxis &axis) override {
        mEvents.push_back("scaling");
        // Changes the axis from inside its own notification, which needs the cast because
        // customers get a const axis. The change would call this method again without end if the
        // axis announced it while still notifying.
        if (mReenter)
            const_cast<ZLinearAxis &>(axis).SetUnitMinimumAndMaximumValues(1, 2);
    }
    void AxisTranslationHasChanged(const ZLinearAxis &) override { mEvents.push_back("translation"); }
    void AxisDivisionSettingsHaveChanged(const ZLinearAxis &) override { mEvents.push_back("divisions"); }
    void AxisBeingDestroyed(const ZLinearAxis &) override { mEvents.push_back("destroyed"); }
    std::vector<std::string> mEvents;
    bool mReenter = false;
};

// Counts the auto-scale calls and still passes them on, so the plot area behaves as it does
// without the spy.
class PlotAreaSpy : public ZPlotArea {
public:
    void AxisScalingHasChangedForAutoScale(ZLinearAxis *axis) override {
        ++mCalls;
        ZPlotArea::AxisScalingHasChangedForAutoScale(axis);
    }
    int mCalls = 0;
};

} // namespace

// The worked examples of the axis' range operations.
TEST(ZLinearAxis, RangeExamples) {
    // One operation on a fresh 200 px axis. Operations without an answer of their own return true
    // from the lambda, so that only their range is really tested.
    struct Case {
        const char *name;
        bool horizontal;
        Range start;
        std::function<bool(ZLinearAxis &)> act; // what it answers, if anything
        bool answer;
        Range expected;
    };
    const Case cases[] = {
        {"maximum clamped by translation", true, {50, 90},
         [](ZLinearAxis &a) {
             // A negative translation raises the range: 50..90 moved by -30 would be 80..120, and
             // the limit cuts the maximum to 100. The width shrinks instead of the minimum being
             // pulled back.
             a.SetEnforceMaximumAllowableUnitValue(true);
             return a.TranslateAxisRulerDataSpace(-30, true);
         },
         true, {80, 100}},
        {"minimum snaps onto zero", true, {-0.3, 9.7},
         [](ZLinearAxis &a) { return a.TranslateAxisRulerDataSpace(-0.1, true); }, true, {0, 10}},
        {"snapped minimum stays", true, {-0.3, 9.7},
         [](ZLinearAxis &a) {
             // The first call moves the minimum from -0.3 to -0.2, which is near enough to snap to
             // 0. The second would reach 0.1 and snaps back, so nothing changes and the answer is
             // false.
             a.TranslateAxisRulerDataSpace(-0.1, true);
             return a.TranslateAxisRulerDataSpace(-0.1, true);
         },
         false, {0, 10}},
        {"locked origin keeps zero in view", true, {0, 10},
         [](ZLinearAxis &a) {
             // Moving by -1 would give 1..11 and push zero off the ruler, so the locked origin
             // refuses it.
             a.SetOriginLocked(true);
             return a.TranslateAxisRulerDataSpace(-1, true);
         },
         false, {0, 10}},
        {"zoom keeps the point", true, {0, 10},
         [](ZLinearAxis &a) {
             // Both distances from the point grow by the factor: 5 - 5 * 1.1 = -0.5 and 5 + 5 *
             // 1.1 = 10.5.
             a.ZoomToSpecifiedPoint(1.1, 5, true);
             return true;
         },
         true, {-0.5, 10.5}},
        {"zoom with scaling locked", true, {0, 10},
         [](ZLinearAxis &a) {
             a.SetScalingLocked(true);
             a.ZoomToSpecifiedPoint(1.1, 5, true);
             return true;
         },
         true, {0, 10}},
        {"centre zero", false, {2, 12},
         [](ZLinearAxis &a) {
             // The width of 10 is kept and split evenly around zero.
             a.CenterZeroPoint();
             return true;
         },
         true, {-5, 5}},
        {"vertical translation moves values down", false, {0, 10},
         [](ZLinearAxis &a) {
             a.SetSnapToOrigin(false);
             return a.TranslateAxisRulerPixelSpace(20, true); // 20 px = 1 unit on 200 px
         },
         true, {1, 11}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new axis for each case, as locks, limits and snapping set by one case would carry over
        // into the next.
        auto axis = MakeAxis(c.horizontal);
        ASSERT_TRUE(axis->SetUnitMinimumAndMaximumValues(c.start.minimum, c.start.maximum));
        EXPECT_EQ(c.act(*axis), c.answer);
        EXPECT_NEAR(axis->GetUnitMinimum(), c.expected.minimum, 1e-12);
        EXPECT_NEAR(axis->GetUnitMaximum(), c.expected.maximum, 1e-12);
    }

    // These two are built without the helper to see the ranges an axis starts with. They must be
    // constructed directly after each other, because the instance numbers are expected to be
    // consecutive.
    auto h = std::make_unique<ZLinearAxis>(nullptr, nullptr, nullptr, true, true);
    auto v = std::make_unique<ZLinearAxis>(nullptr, nullptr, nullptr, false, true);
    EXPECT_EQ(RangeOf(*h).minimum, -1);
    EXPECT_EQ(RangeOf(*h).maximum, 10);
    EXPECT_EQ(RangeOf(*v).minimum, -10);
    EXPECT_EQ(RangeOf(*v).maximum, 10);
    EXPECT_EQ(v->GetInstanceNumber(), h->GetInstanceNumber() + 1);

    auto axis = MakeAxis(true);
    // The range is set while the limit of 100 is not yet enforced, so the maximum lies beyond it.
    // From there 130 is refused for going further out, while 110 is allowed although it is still
    // above the limit, because it comes closer.
    axis->SetUnitMinimumAndMaximumValues(0, 120);
    axis->SetEnforceMaximumAllowableUnitValue(true);
    EXPECT_FALSE(axis->AllowMaximumUnitValueChange(130));
    EXPECT_TRUE(axis->AllowMaximumUnitValueChange(110));
    // Ends in the wrong order are swapped; equal ends and NaN are refused.
    EXPECT_TRUE(axis->SetLastCommandedUnitMinimumAndMaximumValues(8, 3));
    EXPECT_EQ(axis->GetScaleValues().GetState().lastCommandedMinimum, 3);
    EXPECT_FALSE(axis->SetLastCommandedUnitMinimumAndMaximumValues(4, 4));
    EXPECT_FALSE(axis->SetLastCommandedUnitMinimumAndMaximumValues(std::nan(""), 4));

    EXPECT_EQ(axis->ValueToPixel(std::numeric_limits<double>::infinity()), FloatMax);
    EXPECT_EQ(axis->ValueToPixel(-std::numeric_limits<double>::infinity()), -FloatMax);
    EXPECT_TRUE(std::isnan(axis->ValueToPixel(std::nan(""))));
    EXPECT_EQ(axis->ValueToPixel(0), 0);
    // The range 0..120 on 200 px makes one pixel worth 0.6, so 60 lies at 100 px and a change of 6
    // is 10 px. Where a range is passed along, it replaces the axis' own: 10 px of 200 over 0..20
    // is 1.
    EXPECT_DOUBLE_EQ(axis->ValueToPixel(60), 100);
    EXPECT_DOUBLE_EQ(axis->PixelToValue(100), 60);
    EXPECT_DOUBLE_EQ(axis->PixelChangeToValueChange(10, 0, 20), 1);
    EXPECT_EQ(axis->PixelChangeToValueChange(10, 0, std::nan("")), 0);
    EXPECT_DOUBLE_EQ(axis->ValueChangeToPixelChange(6), 10);
    // A negative scale is not taken over; the scale reads 1 afterwards.
    axis->SetScale(-4);
    EXPECT_EQ(axis->GetScale(), 1.0);
}

// Every range change refuses ends that are not finite and widths that overflow, keeping the range.
TEST(ZLinearAxis, RefusesUnusableRanges) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    PlotAreaSpy plotArea;
    auto axis = std::make_unique<ZLinearAxis>(&plotArea, nullptr, nullptr, true, true);
    axis->ConstructionCompleteInitialization();
    axis->resize(300, 30);
    ASSERT_TRUE(axis->SetUnitMinimumAndMaximumValues(-2, 3));
    // The ends of -1e308..1e308 are finite, but their distance exceeds the largest double and
    // becomes infinite. The zoom by 1e308 overflows in the same way, although its arguments are
    // finite too.
    const std::vector<std::pair<const char *, std::function<void(ZLinearAxis &)>>> changes = {
        {"set NaN", [&](ZLinearAxis &a) { EXPECT_FALSE(a.SetUnitMinimumAndMaximumValues(nan, 1)); }},
        {"set infinite", [&](ZLinearAxis &a) { EXPECT_FALSE(a.SetUnitMinimumAndMaximumValues(0, inf)); }},
        {"set overflowing width", [&](ZLinearAxis &a) { EXPECT_FALSE(a.SetUnitMinimumAndMaximumValues(-1e308, 1e308)); }},
        {"auto-scale NaN", [&](ZLinearAxis &a) { EXPECT_FALSE(a.SetUnitMinimumAndMaximumValuesForAutoScale(nan, 1)); }},
        {"auto-scale overflow", [&](ZLinearAxis &a) { EXPECT_FALSE(a.SetUnitMinimumAndMaximumValuesForAutoScale(-1e308, 1e308)); }},
        {"translate NaN", [&](ZLinearAxis &a) { EXPECT_FALSE(a.TranslateAxisRulerDataSpace(nan, true)); }},
        {"translate infinite", [&](ZLinearAxis &a) { EXPECT_FALSE(a.TranslateAxisRulerPixelSpace(inf, true)); }},
        {"zoom overflow", [&](ZLinearAxis &a) { a.ZoomToSpecifiedPoint(1e308, 0, true); }},
        {"zoom NaN", [&](ZLinearAxis &a) { a.ZoomToSpecifiedPoint(nan, 0, true); }},
        {"clamp to NaN limits", [&](ZLinearAxis &a) {
             a.SetMinimumAllowableUnitValue(nan);
             a.SetMaximumAllowableUnitValue(-inf);
             a.SetEnforceMinimumAllowableUnitValue(true);
             a.SetEnforceMaximumAllowableUnitValue(true);
             a.BehaviorSettingsHaveChanged();
             // Centring -2..3 would normally give -2.5..2.5. With a NaN and an infinite limit
             // enforced there is no usable result, so the range stays. The limits are switched off
             // afterwards to leave the axis free for the checks that follow.
             a.CenterZeroPoint();
             a.SetEnforceMinimumAllowableUnitValue(false);
             a.SetEnforceMaximumAllowableUnitValue(false);
         }},
    };
    // All changes run on the same axis, so one that altered the range would also make the later
    // cases fail; the trace names the first culprit.
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        change(*axis);
        EXPECT_EQ(axis->GetUnitMinimum(), -2);
        EXPECT_EQ(axis->GetUnitMaximum(), 3);
        EXPECT_TRUE(std::isfinite(axis->GetScale()));
    }
    // A refused auto-scale must not reach the plot area. The accepted call below reaches it once,
    // with its ends put in order.
    EXPECT_EQ(plotArea.mCalls, 0);
    EXPECT_TRUE(axis->SetUnitMinimumAndMaximumValuesForAutoScale(4, -6));
    EXPECT_EQ(plotArea.mCalls, 1);
    EXPECT_EQ(axis->GetUnitMinimum(), -6);

    // Zero far off the ruler: the translation is computed without an int cast.
    ASSERT_TRUE(axis->SetUnitMinimumAndMaximumValues(1e300, 2e300));
    // Zero lies one whole ruler, 300 px, to the left of the range 1e300..2e300, so bringing it to
    // 10 px moves the range by 310 px or about 1.03e300 units.
    axis->SetOriginLocationInPixelSpace(10);
    EXPECT_TRUE(std::isfinite(axis->GetUnitMinimum()) && std::isfinite(axis->GetUnitMaximum()));
    axis.reset(); // before the plot area it points to
}

TEST(ZLinearAxis, CustomersAndRuler) {
    auto axis = MakeAxis(false);
    RecordingCustomer a, b;
    axis->AddLinearAxisCustomer(&a);
    // A second registration of the same customer is ignored, otherwise it would be told twice.
    axis->AddLinearAxisCustomer(&a);
    axis->AddLinearAxisCustomer(&b);
    EXPECT_EQ(axis->GetCustomers().size(), 2);
    a.mReenter = true; // its own change of the axis is dropped: the axis is notifying
    // The axis goes to -3..33 and tells a, which sets 1..2 from within. That inner change takes
    // effect but is not announced, so both customers count one event and the minimum ends at 1.
    axis->SetUnitMinimumAndMaximumValues(-3, 33);
    EXPECT_EQ(std::count(a.mEvents.begin(), a.mEvents.end(), "scaling"), 1);
    EXPECT_EQ(std::count(b.mEvents.begin(), b.mEvents.end(), "scaling"), 1);
    EXPECT_EQ(axis->GetUnitMinimum(), 1); // the re-entrant change itself happened
    a.mReenter = false;
    axis->RemoveLinearAxisCustomer(&a);
    // Removing a customer that is no longer registered has to be harmless.
    axis->RemoveLinearAxisCustomer(&a);
    axis->TranslateAxisRulerDataSpace(0.5, true);
    EXPECT_EQ(b.mEvents.back(), "translation");
    EXPECT_EQ(std::count(a.mEvents.begin(), a.mEvents.end(), "translation"), 0);

    // A vertical axis tells other axes only when asked to tell everyone.
    auto follower = MakeAxis(true);
    axis->AddLinearAxisCustomer(follower.get());
    axis->ZoomToSpecifiedPoint(2, 0, false);
    axis->ZoomToSpecifiedPoint(0.5, 0, true);
    axis->RemoveLinearAxisCustomer(follower.get());
    // The axis is ended here because b is declared after it and would otherwise be gone before the
    // axis could tell it.
    axis.reset();
    EXPECT_EQ(b.mEvents.back(), "destroyed");

    // The ruler: a horizontal axis fits as many divisions as labels allow, never fewer than 2.
    auto wide = MakeAxis(true, 420);
    wide->SetUnitMinimumAndMaximumValues(0, 10);
    // The room for a label is the wider text of the two ends, at least 32 px, cut to whole pixels,
    // plus 5 px between labels. At 32 px that allows 420 / 37, about 11.35 divisions; the count is
    // not rounded.
    const double labelWidth = std::max({wide->MeasureText(wide->GetTickTextValue(10, false)).width(),
                                        wide->MeasureText(wide->GetTickTextValue(0, false)).width(), 32.0});
    EXPECT_DOUBLE_EQ(wide->GetMaximumNumberOfMajorDivisions(), 420.0 / (static_cast<int>(labelWidth) + 5));
    // Each of these rulers is shorter than the 37 px that a single label takes at least, which
    // must not lead to an endless or infinite division size.
    for (double length : {1.0, 8.0, 20.0}) {
        auto narrow = MakeAxis(true, length);
        ASSERT_TRUE(narrow->SetUnitMinimumAndMaximumValues(-123.4, 5678.9));
        EXPECT_TRUE(std::isfinite(narrow->GetScaleValues().GetMajorDivisionSize()));
        EXPECT_TRUE(std::isfinite(narrow->GetScaleValues().GetFirstMajorDivisionValue()));
        EXPECT_LE(narrow->GetScaleValues().GetNumberOfMajorDivisions(), 30);
    }
    int minors = 0, majors = 0, precision = 0;
    double first = 0, size = 0, zero = 0;
    wide->GetDivisionSettings(&minors, &majors, &first, &size, &zero, &precision);
    EXPECT_GT(majors, 0);
    EXPECT_LE(first, 0);
    EXPECT_GE(first + majors * size, 10);
    // The last but one value is what 3 px are worth, here 3 * 10 / 420.
    EXPECT_DOUBLE_EQ(zero, wide->PixelChangeToValueChange(3));
}

// Mapping against exact rational arithmetic over ranges from 1e-300 to 1e300.
TEST(ZLinearAxis, MappingMatchesExactArithmetic) {
    // The seed is fixed, so a failing case comes back on the next run.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    QByteArray cases;
    int monotonicChecks = 0;
    for (int k = 0; k < 400; ++k) {
        const bool horizontal = k % 2 == 0;
        const double length = 20 + std::floor(unit(random) * 3980);
        const double magnitude = std::pow(10.0, -300 + 600 * unit(random));
        const double sign = unit(random) < 0.5 ? -1 : 1;
        // The width is relative to the lower end: from about its own size down to 15.5 decades
        // less, near the resolution of a double. In every fifth case it is a hundred times larger,
        // so that ranges across or near zero are covered as well.
        const double spanExponent = -15.5 * unit(random) + (k % 5 == 0 ? 2 : 0);
        const double lo = sign * magnitude;
        // The small addend keeps the ends apart at the tiniest magnitudes; at ordinary ones it
        // vanishes in rounding.
        const double hi = lo + std::fabs(lo) * std::pow(10.0, spanExponent) + 1e-300;
        auto axis = MakeAxis(horizontal, length);
        if (!axis->SetUnitMinimumAndMaximumValues(lo, hi))
            continue;
        // Read back from the axis, because a very narrow range may have been widened when it was
        // set.
        const double minimum = axis->GetUnitMinimum(), maximum = axis->GetUnitMaximum();
        const QRectF ruler = axis->GetRulerRect();
        // Starts at the far side so that the first comparison holds. Pixels grow with the value on
        // a horizontal axis and shrink on a vertical one.
        double previous = horizontal ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        for (int i = 0; i <= 10; ++i) {
            const double value = minimum + (maximum - minimum) * (i / 10.0);
            const double pixel = axis->ValueToPixel(value);
            EXPECT_TRUE(std::isfinite(pixel));
            if (horizontal)
                EXPECT_GE(pixel, previous);
            else
                EXPECT_LE(pixel, previous);
            previous = pixel;
            ++monotonicChecks;
            // The way back is tested from its own evenly spread pixels and not from the pixel just
            // computed, so errors of the two directions cannot cancel out.
            const double p = (horizontal ? ruler.x() : ruler.y()) + ruler.width() * 0 + length * (i / 10.0);
            const double back = axis->PixelToValue(p);
            cases += QByteArray::number(horizontal) + ' ' + QByteArray::number(length, 'g', 17) + ' ' +
                     QByteArray::number(minimum, 'g', 17) + ' ' + QByteArray::number(maximum, 'g', 17) + ' ' +
                     QByteArray::number(value, 'g', 17) + ' ' + QByteArray::number(pixel, 'g', 17) + ' ' +
                     QByteArray::number(p, 'g', 17) + ' ' + QByteArray::number(back, 'g', 17) + '\n';
        }
    }
    // The file exists as long as this object does, and closing it writes the samples out before
    // Python opens it.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(cases);
    file.close();
    // The script allows half a pixel on the way there and half a pixel's worth on the way back. It
    // skips ranges where a pixel is worth less than two steps between neighbouring doubles at the
    // larger end, as no double could hit the pixel there.
    const char *script = R"PY(
import math, sys
from fractions import Fraction as F
checked = bad = 0
for line in open(sys.argv[1]):
    h, L, lo, hi, v, px, p, back = line.split()
    h = h == '1'; L = F(L); lo = F(lo); hi = F(hi); v = F(v); p = F(p)
    worth = (hi - lo) / L
    ulp = F(math.ulp(float(max(abs(lo), abs(hi)))))
    if worth < 2 * ulp: continue
    exact = (v - lo) / worth if h else L - (v - lo) / worth
    exactBack = lo + p * worth if h else lo + (L - p) * worth
    checked += 1
    if abs(F(px) - exact) > F(1, 2) or abs(F(back) - exactBack) > worth / 2:
        bad += 1
        if bad < 5: print('off', line.strip(), float(exact), float(exactBack), file=sys.stderr)
print(checked, bad)
)PY";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {file.fileName()})) << out.constData();
    const QList<QByteArray> counts = out.trimmed().split(' ');
    ASSERT_EQ(counts.size(), 2);
    // Guards against a run that passes because nearly all samples were skipped; the count of
    // monotonic checks does the same for refused ranges.
    EXPECT_GT(counts[0].toInt(), 1000);
    EXPECT_EQ(counts[1].toInt(), 0);
    EXPECT_GT(monotonicChecks, 3000);
}

// Rescaling about a locked origin: zero keeps its pixel while the end farther from zero (or the one
// the drag zone names) reaches the wanted value; expected ranges from the ruler's proportions
// ((-2, 8): zero at a fifth of the ruler).
TEST(ZLinearAxis, RescalesAboutTheLockedOrigin) {
    // Zero has 2 of the 10 units below it and 8 above. A top of 16 doubles the scale, giving
    // -4..16; a bottom of -6 triples it, giving -6..24. For (-1, 2) the top alone would give
    // -0.5..2 and lose -1, so the bottom decides: -1..4. In the right half, 20 is 2.5 times 8,
    // giving -5..20.
    const struct {
        bool horizontal;
        int zone;
        double a, b;
        double minimum, maximum;
    } cases[] = {
        {false, 0, -1, 16, -4, 16}, // b farther: scale from the top
        {false, 0, -6, 4, -6, 24},  // a farther: scale from the bottom
        {false, 0, -1, 2, -1, 4},   // b's scale would leave a out: a decides
        {false, 0, -0.1, 80, -20, 80},
        {false, 1, -1, 16, -2, 16}, // the top end alone
        {false, 2, -5, 16, -5, 8},  // the bottom end alone
        {true, 3, -1, 16, -4, 16},
        {true, 3, -6, 4, -6, 24},
        {true, 4, 4, 3, -1, 4},     // the right half: a sets the right end
        {true, 4, 4, 20, -5, 20},   // ... unless b lies beyond it
        {true, 0, -1, 16, -2, 8},   // no drag zone: the horizontal axis stays
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.horizontal ? "horizontal" : "vertical") << " zone " << c.zone << " ("
                                        << c.a << ", " << c.b << ")");
        auto axis = MakeAxis(c.horizontal, 400);
        ASSERT_TRUE(axis->SetUnitMinimumAndMaximumValues(-2, 8));
        axis->SetDragZone(c.zone);
        const double zero = axis->ValueToPixel(0);
        // Both coordinates of a point carry the same value, so that one table serves horizontal
        // and vertical axes. The answer is true even in the last case, where the range stays.
        EXPECT_TRUE(axis->ScaleAxisRulerForLockedOrigin(ZPointEx<double>(c.a, c.a), ZPointEx<double>(c.b, c.b), 1, true));
        EXPECT_NEAR(axis->GetUnitMinimum(), c.minimum, 1e-9);
        EXPECT_NEAR(axis->GetUnitMaximum(), c.maximum, 1e-9);
        // Zones 1 and 2 move one end and keep the other, so zero has to shift on the ruler: in
        // -2..16 it lies at a ninth instead of a fifth.
        if (c.zone == 0 || c.zone >= 3) {
            EXPECT_NEAR(axis->ValueToPixel(0), zero, 1e-6);
        }
    }
    auto axis = MakeAxis(false, 400);
    ASSERT_TRUE(axis->SetUnitMinimumAndMaximumValues(-2, 8));
    // Points that would rescale are refused when the third argument is zero, and likewise below
    // while scaling is locked.
    EXPECT_FALSE(axis->ScaleAxisRulerForLockedOrigin(ZPointEx<double>(-1, -1), ZPointEx<double>(16, 16), 0, true));
    axis->SetScalingLocked(true);
    EXPECT_FALSE(axis->ScaleAxisRulerForLockedOrigin(ZPointEx<double>(-1, -1), ZPointEx<double>(16, 16), 1, true));
    axis->SetScalingLocked(false);
    // Zero on the ruler's edge gives no scale to keep.
    ASSERT_TRUE(axis->SetUnitMinimumAndMaximumValues(0, 8));
    EXPECT_FALSE(axis->ScaleAxisRulerForLockedOrigin(ZPointEx<double>(-1, -1), ZPointEx<double>(16, 16), 1, true));
    EXPECT_EQ(axis->GetUnitMinimum(), 0);
    EXPECT_EQ(axis->GetUnitMaximum(), 8);
}

// With the division settings locked, rescaling about the origin only steps the tick settings, as a
// drag of the same size would: an overshoot of at least 0.3 major divisions (in units over the
// pixel scale, negated on a vertical axis) steps, a smaller one changes nothing.
TEST(ZLinearAxis, LockedDivisionsStepTheTicksInsteadOfRescaling) {
    // A factor of 2 makes an overshoot of 0.6 major divisions, over the threshold of 0.3, and 0.5
    // makes 0.15, under it. The same overshoot enlarges the divisions on a vertical axis and
    // refines them on a horizontal one, because of the sign.
    const struct {
        const char *name;
        bool horizontal;
        double divisions; // the overshoot in 0.3-major-division steps of u
        bool answer;
        int change; // +1 larger divisions, -1 smaller, 0 none
    } cases[] = {
        {"vertical, large", false, 2.0, true, +1},
        {"horizontal, large", true, 2.0, true, -1},
        {"vertical, small", false, 0.5, false, 0},
        {"horizontal, small", true, 0.5, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto axis = MakeAxis(c.horizontal, 400);
        ASSERT_TRUE(axis->SetUnitMinimumAndMaximumValues(-2, 8));
        axis->SetDragZone(3);
        axis->SetLockDivisionSettings(true);
        const double major = axis->GetScaleValues().GetMajorDivisionSize();
        const double low = axis->GetUnitMinimum(), high = axis->GetUnitMaximum();
        ASSERT_GT(axis->GetScale(), 0.0);
        // The overshoot is later divided by the pixel scale, so it is multiplied by it here to
        // arrive at the intended share of a division.
        const double delta = c.divisions * 0.3 * major * axis->GetScale();
        EXPECT_EQ(axis->ScaleAxisRulerForLockedOrigin(ZPointEx<double>(-2, -2), ZPointEx<double>(8 + delta, 8 + delta),
                                                      delta, true),
                  c.answer);
        const double after = axis->GetScaleValues().GetMajorDivisionSize();
        if (c.change > 0)
            EXPECT_GT(after, major);
        else if (c.change < 0)
            EXPECT_LT(after, major);
        else {
            EXPECT_EQ(after, major);
            EXPECT_EQ(axis->GetUnitMinimum(), low);
            EXPECT_EQ(axis->GetUnitMaximum(), high);
        }
        // Stepping the ticks must not release the lock.
        EXPECT_TRUE(axis->GetLockDivisionSettings());
    }
}
