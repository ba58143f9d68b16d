/*
 * Exercises a plot area from outside through its public calls: axis layout, placement, behaviour
 * settings, undo texts, wheel zoom, dragging, painting and destruction. Small owner classes stand
 * in for the window around the plot area and record what it tells them. Tests that need undo
 * derive from a fixture that starts the undo service before the plot area is built and stops it
 * after the test body, and they read results from the service's main stack. The layout test is
 * different: it collects rectangles as text and hands them to a Python process that computes the
 * same layout on its own.
 */
#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/UndoLinearAxisChange.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZUndoPlotAreaMouseWheelZoom.h"

#include "gui/foundation/ZUndoStack.h"

#include "base/PythonRunner.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneWheelEvent>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Seventeen significant digits are enough for a double to survive the trip through text unchanged,
// so the 1e-9 tolerance in the script measures layout differences and not printing loss. Commas
// separate the numbers because colons and spaces already separate rectangles and fields.
QString Rect(const QRectF &r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x(), 0, 'g', 17).arg(r.y(), 0, 'g', 17).arg(r.width(), 0, 'g', 17)
        .arg(r.height(), 0, 'g', 17);
}

// Counts the notices a plot area sends and answers the rearrangement question with whatever the
// test last put in mState.
class RecordingOwner : public IPlotAreaOwner {
public:
    void PlotAreaRequestsLayout(ZPlotArea *) override { ++mLayoutRequests; }
    void DependentAxisAdded(ZPlotArea *, const ZAxisUsage &) override { ++mAdded; }
    void DependentAxisRemoved(ZPlotArea *, const ZAxisUsage &) override { ++mRemoved; }
    int GetAxisRearrangementState() override { return mState; }
    int mLayoutRequests = 0, mAdded = 0, mRemoved = 0, mState = 0;
};

// The undo service on, for each test.
class UndoFixture : public testing::Test {
protected:
    void SetUp() override { ZUndoStack::InitInstance(true); }
    // Stack() may be used only between SetUp and this call. Members of a derived fixture, such as
    // a scene, are destroyed later still, when gtest deletes the test object.
    void TearDown() override { ZUndoStack::ExitInstance(); }
    static QUndoStack *Stack() { return ZUndoStack::Instance()->GetMainStack(); }
};

struct Range {
    double minimum, maximum;
};
// Returns a copy, so a range taken before an action can be compared with the axis afterwards.
Range RangeOf(const ZLinearAxis &axis) {
    return {axis.GetUnitMinimum(), axis.GetUnitMaximum()};
}

} // namespace

// Python lays out the data area and every axis from the size, each axis' thickness and the
// margins; ours are equal for 0-3 near and 0-2 far axes, the independent axis shown and hidden.
TEST(ZPlotAreaLayout, MatchesAnIndependentLayout) {
    // One line is added per combination: 2 widths, 4 near counts, 3 far counts and 2 visibilities
    // make 48 lines, all checked by a single run of Python.
    QStringList lines;
    for (double width : {700.0, 611.5})
        for (int nearCount = 0; nearCount <= 3; ++nearCount)
            for (int farCount = 0; farCount <= 2; ++farCount)
                for (bool shown : {true, false}) {
                    ZPlotArea plotArea;
                    plotArea.resize(width, 450);
                    // One counter runs over both sides, so the first nearCount axes go near and
                    // the rest far. With 3 near and 2 far axes, i reaches 4 and the last range is
                    // -1 to 100000.
                    for (int i = 0; i < nearCount + farCount; ++i) {
                        ZLinearAxis *axis = plotArea.CreateLinearAxis(false);
                        // Different ranges give different label widths and so thicknesses.
                        axis->SetUnitMinimumAndMaximumValues(-1, std::pow(10.0, i + 1));
                        plotArea.AddVerticalAxis(axis, plotArea.DetermineAxisPlacement(i < nearCount ? 0 : 1));
                    }
                    plotArea.SetShowIndependentAxis(shown);
                    // The thicknesses and rectangles below are read straight after this call, so
                    // they belong to the same finished layout.
                    plotArea.LayoutAxesAndDataArea();
                    QStringList near, far, nearRects, farRects;
                    for (ZLinearAxis *axis : plotArea.GetNearSideDependentAxes()) {
                        // The thickness is given to the script as an input. The script therefore
                        // checks where axes are put and how much room they get, not how thick an
                        // axis decides to be.
                        near << QString::number(axis->GetCriticalDimension(), 'g', 17);
                        nearRects << Rect(axis->geometry());
                    }
                    for (ZLinearAxis *axis : plotArea.GetFarSideDependentAxes()) {
                        far << QString::number(axis->GetCriticalDimension(), 'g', 17);
                        farRects << Rect(axis->geometry());
                    }
                    const ZLinearAxis *independent = plotArea.GetIndependentAxis();
                    // Ten fields separated by single spaces: width, height, shown flag,
                    // independent thickness, near and far thicknesses, data area, independent
                    // rectangle, near and far rectangles. A side without axes gives an empty
                    // field, which Python's split(' ') keeps, so the later fields hold their
                    // positions. The script strips the whole input, which would eat empty fields
                    // at the very end, but the last combination has 3 near and 2 far axes and so
                    // ends in a rectangle.
                    lines << QStringList{QString::number(width, 'g', 17), QStringLiteral("450"),
                                         shown ? QStringLiteral("1") : QStringLiteral("0"),
                                         QString::number(independent->GetCriticalDimension(), 'g', 17),
                                         near.join(':'), far.join(':'),
                                         Rect(plotArea.GetDataArea()->geometry()),
                                         shown ? Rect(independent->geometry()) : QStringLiteral("-"),
                                         nearRects.join(':'), farRects.join(':')}
                                 .join(' ');
                }
    // The group thickness is truncated after each addition, not once at the end: 30.6 and 20.7
    // give 30, then 50.7, then 50. With no dependent axes at width 700, x is 5 + 3 = 8 and w is
    // 695 - 3 - 8 = 684, which is W - 16. At height 450 the data area is 440 - t high with the
    // independent axis shown and 440 with it hidden. Since zip stops at the shorter list, the
    // number of rectangles is compared separately.
    const char *script = R"(
import sys, math
bad = []
for line in sys.stdin.read().strip().split('\n'):
    f = line.split(' ')
    W, H, shown, t = float(f[0]), float(f[1]), f[2] == '1', float(f[3])
    near = [float(v) for v in f[4].split(':') if v]
    far = [float(v) for v in f[5].split(':') if v]
    def group(ts):
        s = 0
        for v in ts: s = math.trunc(s + v)
        return s
    def reserve(ts): return 3 if not ts else 3 + group(ts) + 2 + (len(ts) - 1) * 1
    m = 5
    x, y = m + reserve(near), m
    w = (W - m) - reserve(far) - x
    h = H - (2 + t + 3) - m if shown else math.trunc(H - 2 * m)
    want = [(x, y, w, h)]
    want.append((x, y + h + 2, w, t) if shown else None)
    left = x - 2
    for v in near:
        want.append((left - v, y, v, h)); left -= v + 1
    right = x + w + 2
    for v in far:
        want.append((right, y, v, h)); right += v + 1
    got = [tuple(map(float, f[6].split(',')))]
    got.append(tuple(map(float, f[7].split(','))) if f[7] != '-' else None)
    for part in (f[8], f[9]):
        got += [tuple(map(float, r.split(','))) for r in part.split(':') if r]
    for a, b in zip(want, got):
        if (a is None) != (b is None) or (a and any(abs(p - q) > 1e-9 for p, q in zip(a, b))):
            bad.append(f'{line}: want {a} got {b}')
    if len(want) != len(got): bad.append(f'{line}: {len(want)} rects, got {len(got)}')
    if not near and not far and abs(w - (W - 16)) > 1e-9: bad.append(f'{line}: width {w} is not W - 16')
    if not shown and h != H - 10: bad.append(f'{line}: height {h} is not H - 10')
print('\n'.join(bad) or 'ok')
)";
    QProcess process;
    process.start(QStringLiteral(PRISM_PYTHON), {QStringLiteral("-c"), QString::fromLatin1(script)});
    ASSERT_TRUE(process.waitForStarted());
    process.write(lines.join('\n').toUtf8());
    // The script reads standard input to its end before it computes anything. Without closing the
    // channel it would keep waiting and waitForFinished would time out.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished());
    // The script prints each mismatch with the input line it came from, so a failure shows the
    // wanted and the actual rectangle. An exception in Python leaves the output without "ok", and
    // its traceback appears as the failure message.
    EXPECT_EQ(process.readAllStandardOutput().trimmed(), QByteArray("ok")) << process.readAllStandardError().toStdString();
}

// Axes enter and leave by side and index; the master is the first near-side axis, else the first
// far-side one; snapping to origin is for a lone dependent axis only.
TEST(ZPlotAreaAxes, PlacementMasterAndSnap) {
    ZPlotArea plotArea;
    plotArea.resize(600, 400);
    struct Placement { int placement; ZAxisUsage::AxisRole role; int index; };
    // Equal counts with "any side" give the near side.
    EXPECT_EQ(plotArea.DetermineAxisPlacement(7).GetAxisRole(), ZAxisUsage::NearSide);
    // The far side is filled first, so that the master can be seen moving to the near side once an
    // axis appears there.
    ZLinearAxis *far0 = plotArea.CreateLinearAxis(false);
    plotArea.AddVerticalAxis(far0, plotArea.DetermineAxisPlacement(1));
    EXPECT_EQ(plotArea.GetMasterDependentAxis(), far0) << "only far-side axes: the first is master";
    EXPECT_TRUE(far0->GetSnapToOrigin());
    // The rows build on each other. Starting from far0 alone, code 2 opens the near side at index
    // 0, code 0 appends there at index 1, and code 5 lands behind far0 at index 1. The result is
    // added[0] and added[1] near, far0 and added[2] far.
    const Placement placements[] = {{2, ZAxisUsage::NearSide, 0}, {0, ZAxisUsage::NearSide, 1},
                                    {5, ZAxisUsage::FarSide, 1}};
    QList<ZLinearAxis *> added;
    for (const Placement &p : placements) {
        const ZAxisUsage usage = plotArea.DetermineAxisPlacement(p.placement);
        EXPECT_EQ(usage.GetAxisRole(), p.role);
        EXPECT_EQ(usage.GetIndex(), p.index);
        added << plotArea.CreateLinearAxis(false);
        plotArea.AddVerticalAxis(added.last(), usage);
    }
    EXPECT_EQ(plotArea.GetMasterDependentAxis(), added[0]);
    EXPECT_EQ(plotArea.GetDataArea()->GetControllingVerticalAxis(), added[0]);
    for (ZLinearAxis *axis : {far0, added[0], added[1], added[2]})
        EXPECT_FALSE(axis->GetSnapToOrigin()) << "two or more dependent axes: no snapping";
    EXPECT_EQ(plotArea.GetDependentAxis(ZAxisUsage::NoAxis, 1), added[1]) << "role 0 looks on the near side";
    EXPECT_EQ(plotArea.GetDependentAxis(ZAxisUsage::Independent, 0), added[0]);
    EXPECT_EQ(plotArea.GetDependentAxis(ZAxisUsage::FarSide, 1), added[2]);
    EXPECT_EQ(plotArea.GetDependentAxis(ZAxisUsage::FarSide, 2), nullptr);
    QVector<ZLinearAxis *> all;
    plotArea.GetAllAxes(all);
    // The near side comes first, then the far side, each in index order and not in order of
    // creation. The independent axis is not in the list.
    EXPECT_EQ(all, (QVector<ZLinearAxis *>{added[0], added[1], far0, added[2]}));
    EXPECT_EQ(plotArea.GetAxisUsage(*plotArea.GetIndependentAxis()).GetAxisRole(), ZAxisUsage::Independent);
    EXPECT_EQ(plotArea.GetAxisUsage(*added[2]).GetIndex(), 1);

    // Removing the master makes the next first axis master.
    ZAxisUsage first(&plotArea, ZAxisUsage::NearSide, 0);
    EXPECT_EQ(plotArea.RemoveVerticalAxis(first), added[0]);
    EXPECT_FALSE(added[0]->isVisible());
    EXPECT_EQ(added[0]->parentItem(), &plotArea) << "a removed axis stays a child item";
    EXPECT_EQ(plotArea.GetMasterDependentAxis(), added[1]);
    // An index past the end yields null and takes nothing out, which the next removals rely on.
    ZAxisUsage outOfRange(&plotArea, ZAxisUsage::FarSide, 9);
    EXPECT_EQ(plotArea.RemoveVerticalAxis(outOfRange), nullptr);
    // The higher index goes first. Removing index 0 first would move added[2] down to 0, and the
    // request for index 1 would then find nothing, leaving two dependent axes and no snapping.
    for (ZAxisUsage usage : {ZAxisUsage(&plotArea, ZAxisUsage::FarSide, 1), ZAxisUsage(&plotArea, ZAxisUsage::FarSide, 0)})
        plotArea.RemoveVerticalAxis(usage);
    EXPECT_EQ(plotArea.GetMasterDependentAxis(), added[1]);
    EXPECT_TRUE(added[1]->GetSnapToOrigin()) << "the lone axis left snaps to origin";
}

// A plot area that is not stand-alone leaves the layout to its owner.
TEST(ZPlotAreaAxes, OwnerLaysOutWhenNotStandAlone) {
    // Declared before the plot area so that it is destroyed after it: the plot area still calls
    // its owner while being destroyed.
    RecordingOwner owner;
    ZPlotArea plotArea(nullptr, &owner);
    plotArea.SetStandAlone(false);
    ZLinearAxis *axis = plotArea.CreateLinearAxis(false);
    // Requests made before this point are not of interest, so the test compares with a starting
    // count instead of expecting exactly one.
    const int before = owner.mLayoutRequests;
    plotArea.AddVerticalAxis(axis, plotArea.DetermineAxisPlacement(0));
    EXPECT_EQ(owner.mAdded, 1);
    EXPECT_EQ(owner.mLayoutRequests, before + 1);
    ZAxisUsage usage(&plotArea, ZAxisUsage::NearSide, 0);
    plotArea.RemoveVerticalAxis(usage);
    EXPECT_EQ(owner.mRemoved, 1);
    // Rearrangement states map to modes; unknown states give none.
    const int modes[] = {0, 1, 0, 1, 2, 3, 4, 5, 0};
    for (int state = 0; state <= 8; ++state) {
        owner.mState = state;
        EXPECT_EQ(plotArea.GetAxisRearrangementMode(), modes[state]) << state;
    }
}

// Behaviour settings reach the axes the choice names; invalid choices change nothing.
TEST(ZPlotAreaBehavior, ChoicesLocksAndSynchronisation) {
    ZPlotArea plotArea;
    plotArea.resize(600, 400);
    ZLinearAxis *master = plotArea.CreateLinearAxis(false);
    ZLinearAxis *other = plotArea.CreateLinearAxis(false);
    plotArea.AddVerticalAxis(master, plotArea.DetermineAxisPlacement(0));
    plotArea.AddVerticalAxis(other, plotArea.DetermineAxisPlacement(1));
    ZLinearAxis *independent = plotArea.GetIndependentAxis();
    using C = IPlotAreaBehaviorControl;

    // For this setter the choice of both means the independent axis and the master. The automatic
    // scaling setter further down also reaches the other dependent axes.
    plotArea.SetScalingLocked(C::Both, true);
    EXPECT_TRUE(independent->GetScalingLocked());
    EXPECT_TRUE(master->GetScalingLocked());
    EXPECT_FALSE(other->GetScalingLocked()) << "only the master dependent axis";
    EXPECT_FALSE(plotArea.GetScalingLocked(C::Both)) << "choice 0 is no getter's";
    EXPECT_TRUE(plotArea.GetScalingLocked(C::Dependent));
    EXPECT_TRUE(plotArea.AnyAxisHasScalingLocked());
    // The lock set above is still on, so a choice of 3 that was wrongly taken for a dependent or
    // independent one would show up as an unlocked master.
    plotArea.SetScalingLocked(C::AffectedAxisChoice(3), false);
    EXPECT_TRUE(master->GetScalingLocked());
    plotArea.SetMaximumAllowableUnitValue(C::Independent, 42);
    EXPECT_EQ(plotArea.GetMaximumAllowableUnitValue(C::Independent), 42);
    EXPECT_EQ(plotArea.GetMaximumAllowableUnitValue(C::AffectedAxisChoice(9)), 0.0);

    plotArea.SetAxisAutoScalingBehaviorWhenDataPointChanges(C::Both, IAxisBehaviorControl::Page);
    for (ZLinearAxis *axis : {master, other, independent})
        EXPECT_EQ(axis->mAutomaticScalingMechanism, IAxisBehaviorControl::Page);
    // Filled in by the getter, whose return value tells whether the axes agree.
    IAxisBehaviorControl::AutomaticScalingMechanism m = IAxisBehaviorControl::None;
    EXPECT_TRUE(plotArea.GetAxisAutoScalingBehaviorWhenDataPointChanges(C::Both, m));
    struct Behaviour { int behaviour; IAxisBehaviorControl::AutomaticScalingMechanism dependent, independent; };
    // Only behaviour 6 treats the two directions differently: dependent axes grow while the
    // independent one slides.
    for (const Behaviour &b : {Behaviour{6, IAxisBehaviorControl::GrowExact, IAxisBehaviorControl::Slide},
                               Behaviour{7, IAxisBehaviorControl::GrowExact, IAxisBehaviorControl::GrowExact},
                               Behaviour{1, IAxisBehaviorControl::GrowSeventh, IAxisBehaviorControl::GrowSeventh}}) {
        plotArea.OnAutoScalingBehaviorWhenDataPointChangesModified(b.behaviour);
        EXPECT_EQ(master->mAutomaticScalingMechanism, b.dependent) << b.behaviour;
        EXPECT_EQ(other->mAutomaticScalingMechanism, b.dependent) << b.behaviour;
        EXPECT_EQ(independent->mAutomaticScalingMechanism, b.independent) << b.behaviour;
    }
    // The loop ended with behaviour 1, which leaves all axes alike. Going back to 6 makes them
    // differ, so the getter returns false and still reports the master's mechanism.
    plotArea.OnAutoScalingBehaviorWhenDataPointChangesModified(6);
    EXPECT_FALSE(plotArea.GetAxisAutoScalingBehaviorWhenDataPointChanges(C::Both, m));
    EXPECT_EQ(m, IAxisBehaviorControl::GrowExact) << "the master's, when it differs";

    // Locks of origin and scales choose the synchronisation mode.
    plotArea.SetLockOrigin(true);
    EXPECT_EQ(plotArea.GetDependentAxesSynchronizationMode(), ZLinearAxis::AlignOrigin);
    EXPECT_EQ(other->GetMasterSynchronizedAxis(), master);
    EXPECT_EQ(other->GetSynchronizationMode(), ZLinearAxis::AlignOrigin);
    plotArea.SetLockAllAxisScales(true);
    EXPECT_EQ(other->GetSynchronizationMode(), ZLinearAxis::CopyScale);
    plotArea.SetLockAllAxisScales(false);
    EXPECT_EQ(other->GetSynchronizationMode(), ZLinearAxis::AlignOrigin) << "origin still locked";
    plotArea.SetLockOrigin(false);
    EXPECT_EQ(other->GetSynchronizationMode(), ZLinearAxis::NoSynchronization);
    EXPECT_EQ(master->GetMasterSynchronizedAxis(), nullptr) << "the master follows nobody";

    // The state, the check list's enabled flag and the show flag are read after one setter and
    // then changed through another, which proves that they share one value.
    plotArea.SetCurveFitState(true);
    EXPECT_TRUE(plotArea.GetCurveFitState());
    EXPECT_TRUE(plotArea.GetCurveFitCheckList().mEnabled);
    EXPECT_TRUE(plotArea.GetShowCurveFits()) << "one switch";
    plotArea.SetShowCurveFits(false);
    EXPECT_FALSE(plotArea.GetCurveFitState());

    // The base font reaches every axis and the plot-wide renderer defaults.
    QFont font(QStringLiteral("Sans"), 17);
    plotArea.SetBaseFont(font);
    for (ZLinearAxis *axis : {master, other, independent})
        EXPECT_EQ(axis->GetAxisFont().pointSize(), 17);
    EXPECT_EQ(plotArea.GetFont().pointSize(), 17);
}

// The undo texts, chosen by value.
TEST(ZPlotAreaTexts, Examples) {
    ZPlotAreaUITextProvider texts;
    struct Case { QString got, want; };
    // Codes without a text give an empty string, both inside the range (17) and beyond its ends
    // (-1 and 25). The unknown axis code 5 is handled differently by two methods: removing an
    // offset gives a message, setting one gives nothing. Trailing spaces are part of the expected
    // texts, and %1 stays in the text for the caller to fill.
    const Case cases[] = {
        {texts.GetCurveFitName(22), QStringLiteral("ZPA CurveFitCosineSquared")},
        {texts.GetCurveFitName(17), QString()},
        {texts.GetCurveFitName(24), QStringLiteral("ZPA CurvefitInverseSquareFitNoXOffset ")},
        {texts.GetCurveFitName(25), QString()},
        {texts.GetCurveFitName(-1), QString()},
        {texts.GetCurveFitName(0), QStringLiteral("ZPA CurvefitProportionalFit ")},
        {texts.GetRemoveOffsetText(5), QStringLiteral("ZPA Unexpected Axis for Offset")},
        {texts.GetSetOffsetText(5), QString()},
        {texts.GetSetOffsetText(0), QStringLiteral("ZPA Set Both Offsets to %1")},
        {texts.GetDecrementOffsetText(0), QStringLiteral("ZPA Decrement Both Offsets")},
        {texts.GetIncrementOffsetText(0), QStringLiteral("ZPA Increment Both Dependent and Independent Offsets")},
        {texts.GetMouseWheelZoomText(), QStringLiteral("ZPA Data Area Mousewheel Zoom")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want);
}

namespace {

// Puts a plot area with one near-side dependent axis into a scene. The dependent axis starts at
// -10 to 10 and the independent one at 0 to 100, spans of 20 and 100 from which the expected
// zoomed spans follow.
class WheelFixture : public UndoFixture {
protected:
    void SetUp() override {
        // Must run first so that the undo service exists before any plot area or axis does.
        UndoFixture::SetUp();
        mPlotArea = new ZPlotArea();
        // From here the scene owns the plot area and deletes it, so the fixture must not.
        mScene.addItem(mPlotArea);
        mPlotArea->resize(600, 400);
        mDependent = mPlotArea->CreateLinearAxis(false);
        mPlotArea->AddVerticalAxis(mDependent, mPlotArea->DetermineAxisPlacement(0));
        mDependent->SetUnitMinimumAndMaximumValues(-10, 10);
        mPlotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(0, 100);
    }
    void Wheel(int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QGraphicsSceneWheelEvent event(QEvent::GraphicsSceneWheel);
        event.setDelta(delta);
        event.setOrientation(Qt::Vertical);
        event.setModifiers(modifiers);
        // The middle of the data area, in the plot area's own coordinates, since the event goes to
        // that item.
        event.setPos(mPlotArea->GetDataArea()->geometry().center());
        // Delivers the event directly to the item. No view is needed, and the scene does not
        // search for the item under the pointer.
        mScene.sendEvent(mPlotArea, &event);
    }
    QGraphicsScene mScene;
    ZPlotArea *mPlotArea = nullptr; // the scene's
    ZLinearAxis *mDependent = nullptr;
};

} // namespace

// Two wheel steps are one undo step back to the exact earlier ranges; redo gives the zoomed ones.
TEST_F(WheelFixture, StepsMergeAndUndoExactly) {
    const Range x0 = RangeOf(*mPlotArea->GetIndependentAxis()), y0 = RangeOf(*mDependent);
    Wheel(120);
    const Range x1 = RangeOf(*mPlotArea->GetIndependentAxis());
    EXPECT_NEAR(x1.maximum - x1.minimum, 110, 1e-9) << "a positive step widens by 1.1";
    // The second step multiplies again: 100 becomes 110 and then 121, and the dependent span goes
    // from 20 to 24.2. Both steps and both axes share one entry on the stack.
    Wheel(120);
    const Range x2 = RangeOf(*mPlotArea->GetIndependentAxis()), y2 = RangeOf(*mDependent);
    EXPECT_NEAR(x2.maximum - x2.minimum, 121, 1e-9);
    EXPECT_NEAR(y2.maximum - y2.minimum, 24.2, 1e-9);
    ASSERT_EQ(Stack()->count(), 1);
    EXPECT_EQ(Stack()->text(0), QStringLiteral("ZPA Data Area Mousewheel Zoom"));
    Stack()->undo();
    // Compared exactly, not within a tolerance: undo has to put stored limits back, as dividing by
    // 1.1 twice could miss them in the last bits.
    EXPECT_EQ(RangeOf(*mPlotArea->GetIndependentAxis()).minimum, x0.minimum);
    EXPECT_EQ(RangeOf(*mPlotArea->GetIndependentAxis()).maximum, x0.maximum);
    EXPECT_EQ(RangeOf(*mDependent).minimum, y0.minimum);
    EXPECT_EQ(RangeOf(*mDependent).maximum, y0.maximum);
    Stack()->redo();
    EXPECT_EQ(RangeOf(*mPlotArea->GetIndependentAxis()).minimum, x2.minimum);
    EXPECT_EQ(RangeOf(*mPlotArea->GetIndependentAxis()).maximum, x2.maximum);
    EXPECT_EQ(RangeOf(*mDependent).minimum, y2.minimum);
    EXPECT_EQ(RangeOf(*mDependent).maximum, y2.maximum);
}

// Small deltas and Shift+Control change nothing; the direction follows the sign; different axis
// choices are separate steps.
TEST_F(WheelFixture, DirectionModifiersAndMerging) {
    // The factors are relative to the range just before the row's own event, while count is the
    // running size of the stack, which is not cleared between rows. Reordering rows therefore
    // changes the expected counts.
    struct Case {
        const char *name;
        int delta;
        Qt::KeyboardModifiers modifiers;
        double xFactor, yFactor;
        int count;
    };
    // The step does not grow with the delta: 8 and 120 both widen by 1.1, and 7 is ignored in
    // either direction. The count goes 1 for both axes, 2 for Shift, 3 for Control, stays at 3 for
    // the second Control because it has the same axis choice, and becomes 4 when both axes are
    // zoomed again.
    const Case cases[] = {
        {"delta 7", 7, Qt::NoModifier, 1, 1, 0},
        {"delta -7", -7, Qt::NoModifier, 1, 1, 0},
        {"shift and control", 120, Qt::ShiftModifier | Qt::ControlModifier, 1, 1, 0},
        {"negative narrows", -120, Qt::NoModifier, 1 / 1.1, 1 / 1.1, 1},
        {"shift: independent only", 120, Qt::ShiftModifier, 1.1, 1, 2},
        {"control: dependent only", 120, Qt::ControlModifier, 1, 1.1, 3},
        {"again control: merged", 120, Qt::ControlModifier, 1, 1.1, 3},
        {"delta 8 is a step", 8, Qt::NoModifier, 1.1, 1.1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Range x = RangeOf(*mPlotArea->GetIndependentAxis()), y = RangeOf(*mDependent);
        Wheel(c.delta, c.modifiers);
        const Range x1 = RangeOf(*mPlotArea->GetIndependentAxis()), y1 = RangeOf(*mDependent);
        EXPECT_NEAR((x1.maximum - x1.minimum) / (x.maximum - x.minimum), c.xFactor, 1e-12);
        EXPECT_NEAR((y1.maximum - y1.minimum) / (y.maximum - y.minimum), c.yFactor, 1e-12);
        EXPECT_EQ(Stack()->count(), c.count);
    }
}

// A data-area drag: nothing when stand-alone; otherwise one undo step per axis that moved, and a
// cancel leaves no pending change behind.
TEST_F(WheelFixture, DataAreaDragRecordsMovedAxesOnly) {
    mPlotArea->DataAreaMousePress(nullptr);
    EXPECT_FALSE(mDependent->HasPendingChange()) << "stand-alone: no translation starts";
    mPlotArea->SetStandAlone(false);

    const Range y0 = RangeOf(*mDependent);
    mPlotArea->DataAreaMousePress(nullptr);
    EXPECT_TRUE(mDependent->HasPendingChange());
    // Two moves within one press must end up as a single undo step, as the count after completion
    // shows.
    EXPECT_TRUE(mPlotArea->TranslateDataAreaPixelSpace(20, true, false));
    EXPECT_TRUE(mPlotArea->TranslateDataAreaPixelSpace(15, true, false));
    const Range y1 = RangeOf(*mDependent);
    // Completion turns the pending changes into undo steps and clears them. An axis whose range is
    // unchanged adds none.
    mPlotArea->DataAreaTranslationCompleted(nullptr);
    ASSERT_EQ(Stack()->count(), 1) << "the independent axis did not move";
    EXPECT_FALSE(mDependent->HasPendingChange());
    Stack()->undo();
    EXPECT_EQ(RangeOf(*mDependent).minimum, y0.minimum);
    Stack()->redo();
    EXPECT_EQ(RangeOf(*mDependent).maximum, y1.maximum);

    // The same start as before, now ended by a cancel. The count stays at the 1 left by the first
    // drag, and neither axis may keep a pending change that a later drag could pick up.
    mPlotArea->DataAreaMousePress(nullptr);
    mPlotArea->TranslateDataAreaPixelSpace(10, true, true);
    mPlotArea->DataAreaTranslationCancelled(nullptr);
    EXPECT_FALSE(mDependent->HasPendingChange());
    EXPECT_FALSE(mPlotArea->GetIndependentAxis()->HasPendingChange());
    EXPECT_EQ(Stack()->count(), 1);

    mPlotArea->SetTranslationLocked(IPlotAreaBehaviorControl::Independent, true);
    EXPECT_FALSE(mPlotArea->TranslateDataAreaPixelSpace(10, true, true));
}

// A scaling change remembers the plot area's lock of all scales: with some axis' scaling locked
// the change switches the lock off, and undo puts it back.
TEST_F(WheelFixture, ScalingChangeRestoresTheLockOfAllScales) {
    ZLinearAxis *second = mPlotArea->CreateLinearAxis(false);
    mPlotArea->AddVerticalAxis(second, mPlotArea->DetermineAxisPlacement(1));
    mPlotArea->SetLockAllAxisScales(true);
    // Set after the lock of all scales, so both are on when the change is made. This is the
    // combination in which the change has to give up the plot area's lock.
    second->SetScalingLocked(true);
    // The order matters: the command is created before the zoom, so it can return to that state,
    // and UpdateRedo runs after the zoom and before the push, so redo leads to the new one. The
    // first flag is false for scaling and true for translation.
    auto *change = new UndoLinearAxisChange(mDependent, false, false);
    mDependent->ZoomToSpecifiedPoint(1.5, 0, true);
    change->UpdateRedo();
    ZUndoStack::Instance()->Push(change);
    EXPECT_FALSE(mPlotArea->GetLockAllAxisScales());
    Stack()->undo();
    EXPECT_TRUE(mPlotArea->GetLockAllAxisScales());
    // A translation leaves the lock alone.
    auto *move = new UndoLinearAxisChange(mDependent, true, false);
    mDependent->TranslateAxisRulerDataSpace(1, true);
    move->UpdateRedo();
    // Pushing after an undo makes the stack discard the undone command, so the pointer in change
    // must not be used from here on.
    ZUndoStack::Instance()->Push(move);
    EXPECT_TRUE(mPlotArea->GetLockAllAxisScales());
}

namespace {

// State 1 corresponds to rearrangement mode 1, so this owner is permanently rearranging. Focus
// notices are kept in order, not just counted.
class RearrangingOwner : public IPlotAreaOwner {
public:
    int GetAxisRearrangementState() override { return 1; }
    bool ShouldHighlightOnHover() override { return true; }
    void PlotAreaFocusChanged(ZPlotArea *, bool focused) override { mFocus << focused; }
    QList<bool> mFocus;
};

} // namespace

// While the owner rearranges axes and the pointer is over it, the plot area highlights itself
// inset by 3 pixels; focus changes reach the owner.
TEST(ZPlotAreaPaint, RearrangementHighlight) {
    RearrangingOwner owner;
    QGraphicsScene scene;
    // The scene owns the plot area. Locals are destroyed in reverse order, so the scene deletes it
    // while the owner is still alive.
    auto *plotArea = new ZPlotArea(nullptr, &owner);
    scene.addItem(plotArea);
    plotArea->resize(300, 200);
    // Each call paints on a fresh white image, so nothing from an earlier call can show through.
    auto paint = [&] {
        QImage image(300, 200, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        plotArea->paint(&painter, nullptr, nullptr);
        // The painter must let go of the image before it is returned, since it would otherwise
        // still be active on it.
        painter.end();
        return image;
    };
    EXPECT_EQ(paint().pixelColor(150, 100), QColor(Qt::white)) << "pointer not over it";
    QGraphicsSceneHoverEvent enter(QEvent::GraphicsSceneHoverEnter);
    scene.sendEvent(plotArea, &enter);
    const QImage image = paint();
    QColor fill(QStringLiteral("lightYellow"));
    // lightYellow at alpha 128 over white
    const QColor inside = image.pixelColor(150, 100);
    // Red is 255 in both lightYellow and white, so blue is the telling channel: (224 * 128 + 255 *
    // 127) / 255 gives 239 against 255 for plain white. The tolerance of 1 allows for rounding in
    // the blend.
    EXPECT_NEAR(inside.red(), (fill.red() * 128 + 255 * 127) / 255, 1);
    EXPECT_NEAR(inside.blue(), (fill.blue() * 128 + 255 * 127) / 255, 1);
    EXPECT_EQ(image.pixelColor(1, 100), QColor(Qt::white)) << "outside the inset";
    QFocusEvent in(QEvent::FocusIn);
    // The same event object goes to both calls, yet the owner hears true and then false: the
    // method called decides, not the type of the event.
    plotArea->DataAreaFocusIn(&in);
    plotArea->DataAreaFocusOut(&in);
    EXPECT_EQ(owner.mFocus, (QList<bool>{true, false}));
    EXPECT_FALSE(plotArea->HasKeyboardFocus()) << "no focus while rearranging";
}

namespace {

class DestructionOwner : public IPlotAreaOwner {
public:
    void PlotAreaBeingDestroyed(ZPlotArea *plotArea) override {
        mDestroyed = plotArea;
        mAxesAtNotice = plotArea->GetNearSideDependentAxes().size();
    }
    ZPlotArea *mDestroyed = nullptr;
    // Starts at -1 so that a notice that never came can be told from one that came when no axes
    // were left.
    int mAxesAtNotice = -1;
};

} // namespace

// The owner hears of the destruction first, while the axes are still there; axes an undo took out
// go with the plot area too (ASan watches); without its independent axis the data area takes the
// whole height.
TEST(ZPlotAreaAxes, DestructionAndIndependentAxisRemoval) {
    DestructionOwner owner;
    // Held by a smart pointer so that the test can destroy it at a chosen moment and examine the
    // owner afterwards.
    auto plotArea = std::make_unique<ZPlotArea>(nullptr, &owner);
    plotArea->resize(400, 300);
    for (int i = 0; i < 2; ++i)
        plotArea->AddVerticalAxis(plotArea->CreateLinearAxis(false), plotArea->DetermineAxisPlacement(0));
    ZAxisUsage first(plotArea.get(), ZAxisUsage::NearSide, 0);
    ASSERT_NE(plotArea->RemoveVerticalAxis(first), nullptr); // hidden child from now on
    plotArea->DeleteHorizontalAxis();
    EXPECT_EQ(plotArea->GetIndependentAxis(), nullptr);
    EXPECT_EQ(plotArea->GetDataArea()->GetControllingHorizontalAxis(), nullptr);
    // With the independent axis gone only the two margins of 5 are taken off, the same height the
    // layout script expects for a hidden axis.
    EXPECT_EQ(plotArea->GetDataArea()->size().height(), 300 - 10);
    EXPECT_EQ(plotArea->GetIndependentAxisThickness(), 0);
    // Kept for comparing addresses only. After the reset it points to a destroyed object and must
    // not be followed.
    ZPlotArea *raw = plotArea.get();
    plotArea.reset();
    EXPECT_EQ(owner.mDestroyed, raw);
    // Two axes were added and one was taken out, so one is left on the near side. Fewer would mean
    // that the notice came after the axes were cleared.
    EXPECT_EQ(owner.mAxesAtNotice, 1);
}
