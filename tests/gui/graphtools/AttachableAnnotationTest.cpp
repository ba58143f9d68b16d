/*
 * Tests how an annotation, made of a box, an anchor and a connecting line, behaves on a plot. Real
 * axes are zoomed and panned, and the resulting pixel and unit positions are sent as JSON to
 * Python, which recomputes them with its own formulas. Smaller tests use a bare parent widget
 * without a plot area to check the arrow angle, the on-screen correction and the hiding of the
 * line. The rest cover the range the annotation asks of its axes, destruction of items and axes in
 * awkward orders, and the tool that owns an annotation being deleted and restored with its run.
 * Random input comes from fixed seeds, so a failing case can be repeated.
 */
#include "gui/graphtools/ZAnnotationToolBase.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"
#include "gui/graphtools/ZVisualControlElement.h"

#include "gui/graphtools/AnnotationTestSupport.h"

#include "base/PythonRunner.h"
#include "base/events/ZOneArgDelegate.h"

#include <QDomDocument>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Counts the annotation's axis-following events.
class AxisEvents : public ZEventHandlerHost {
public:
    // Counting starts when this object is made, so range changes made during a test's set-up are
    // not included.
    explicit AxisEvents(ZAttachableAnnotation *annotation) {
        annotation->mAxisScalingEvent.AddDelegate(
            ZOneArgDelegate<AxisEvents, AxisEvents, int *>(this, &AxisEvents::OnScaling));
        annotation->mAxisTranslationEvent.AddDelegate(
            ZOneArgDelegate<AxisEvents, AxisEvents, int *>(this, &AxisEvents::OnTranslation));
    }
    void OnScaling(int *) { ++scalings; }
    void OnTranslation(int *) { ++translations; }
    int scalings = 0, translations = 0;
};

// The generator returns a value from 0 up to but not including 1, so the result starts at low and
// stays at or below high.
double Uniform(QRandomGenerator &random, double low, double high) { return low + random.generateDouble() * (high - low); }

// A new range around [low, high] with a random margin of 30-60 % of its span on each side, so
// that a small box at a kept point stays inside the plot.
void Around(QRandomGenerator &random, ZLinearAxis *axis, double low, double high) {
    // For 10 to 20 the span is 10, so the new range starts between 4 and 7 and ends between 23 and
    // 26. The two bounds must differ, since a zero span would give an empty range.
    const double span = high - low;
    ASSERT_TRUE(axis->SetUnitMinimumAndMaximumValues(low - span * Uniform(random, 0.3, 0.6),
                                                     high + span * Uniform(random, 0.3, 0.6)));
}

// The order matters: the test picks a mode with i % 3 and passes its number to Python, where 0
// means that the box is checked too and 1 that pixels are kept.
enum class Mode { OwnUnits, IgnoreAxes, FollowAnchor };

} // namespace

// Zoom and pan on real axes: Python maps the kept unit values to pixels from each axis' range and
// ruler, and (ignoring axis changes) maps the unchanged pixels back to units.
TEST(AttachableAnnotation, StaysOnItsDataThroughZoomAndPan) {
    // The draws depend on the order of the calls below, so adding or moving one changes all later
    // cases.
    QRandomGenerator random(8801);
    QStringList cases;
    for (int i = 0; i < 24; ++i) {
        const Mode mode = static_cast<Mode>(i % 3);
        SCOPED_TRACE(i);
        PlotScene plot(QSizeF(Uniform(random, 420, 960), Uniform(random, 400, 930)));
        // Spans run from a thousandth to 100000 on x, with starts up to 10000 from zero. The unit
        // tolerances further down are therefore scaled by the span, as a fixed one would be too
        // strict or too loose.
        const double x0 = Uniform(random, -1e4, 1e4), xs = std::pow(10.0, Uniform(random, -3, 5));
        const double y0 = Uniform(random, -1e3, 1e3), ys = std::pow(10.0, Uniform(random, -4, 4));
        ASSERT_TRUE(plot.X()->SetUnitMinimumAndMaximumValues(x0, x0 + xs));
        ASSERT_TRUE(plot.Y()->SetUnitMinimumAndMaximumValues(y0, y0 + ys));
        // Read after the ranges are set, because the width of the scale labels can change the size
        // of the data area.
        const QSizeF area = plot.Area()->size();
        // Keeps the case in the range the margins are meant for. At 300 pixels the smallest margin
        // is 0.3 / 1.9 of the ruler, about 47 pixels, and a pan takes at most about 8, which
        // leaves room around the kept points.
        ASSERT_GE(plot.X()->GetRulerRect().width(), 300);
        ASSERT_GE(plot.Y()->GetRulerRect().height(), 300);
        ASSERT_LE(plot.X()->GetRulerRect().width(), 900);
        ASSERT_LE(plot.Y()->GetRulerRect().height(), 900);
        // The box and anchor differ in both x and y, so the span handed to Around() is not zero in
        // either direction.
        ZAttachableAnnotation annotation(plot.Area(), plot.plotArea, QSizeF(40, 20),
                                         QPointF(area.width() * 0.45, area.height() * 0.4),
                                         QPointF(area.width() * 0.55, area.height() * 0.6), nullptr);
        ASSERT_EQ(annotation.GetIndependentAxis(), plot.X());
        ASSERT_EQ(annotation.GetBoxAxis(), plot.Y());
        // IgnoreAxes sets the first flag; FollowAnchor clears the second. OwnUnits leaves the axes
        // followed and the box tied to its own unit position.
        annotation.mIgnoreAxesChanges = mode == Mode::IgnoreAxes;
        annotation.mBoxKeepsOwnUnits = mode != Mode::FollowAnchor;
        AxisEvents events(&annotation);
        ZSmartToolBox *box = annotation.GetMainBox();
        ZSmartToolBox *anchor = annotation.GetAnchorBox();
        // These values are copied before the zoom, as the annotation's own members may be
        // rewritten while it follows the axes.
        const QPointF boxUnits = annotation.mBoxOriginInUnits, anchorUnits = annotation.mAnchorOriginInUnits;
        const QPointF boxPixels = box->pos(), anchorPixels = anchor->pos(), offset = annotation.mBoxOffset;

        // The box is above the anchor on screen, yet has the larger y value because pixels run
        // downwards. Taking the minimum and maximum gives the bounds in unit order whichever way
        // the axis runs.
        const double xl = std::min(boxUnits.x(), anchorUnits.x()), xh = std::max(boxUnits.x(), anchorUnits.x());
        const double yl = std::min(boxUnits.y(), anchorUnits.y()), yh = std::max(boxUnits.y(), anchorUnits.y());
        Around(random, plot.X(), xl, xh);
        Around(random, plot.Y(), yl, yh);
        // A pan of at most 5 % of the span stays well inside the 30 % margin, so both points
        // remain in range.
        ASSERT_TRUE(plot.X()->TranslateAxisRulerDataSpace((xh - xl) * Uniform(random, -0.05, 0.05), true));
        ASSERT_TRUE(plot.Y()->TranslateAxisRulerDataSpace((yh - yl) * Uniform(random, -0.05, 0.05), true));

        // Wider or narrower scale labels may have resized the data area meanwhile.
        const QRectF plotRect(QPointF(0, 0), plot.Area()->size());
        EXPECT_TRUE(plotRect.contains(box->geometry())) << "the box left the plot";
        switch (mode) {
        case Mode::OwnUnits:
            // Following the axes may move the pixels but must leave the stored units unchanged;
            // otherwise the annotation would drift a little with each zoom.
            EXPECT_NEAR(annotation.mBoxOriginInUnits.x(), boxUnits.x(), 1e-9 * xs);
            EXPECT_NEAR(annotation.mBoxOriginInUnits.y(), boxUnits.y(), 1e-9 * ys);
            EXPECT_NEAR(annotation.mAnchorOriginInUnits.x(), anchorUnits.x(), 1e-9 * xs);
            EXPECT_NEAR(annotation.mAnchorOriginInUnits.y(), anchorUnits.y(), 1e-9 * ys);
            // Each axis is rescaled once and panned once. More scaling events are accepted, but a
            // pan has to be reported as exactly one translation.
            EXPECT_GE(events.scalings, 2);
            EXPECT_EQ(events.translations, 2);
            break;
        case Mode::IgnoreAxes:
            EXPECT_EQ(box->pos(), boxPixels);
            EXPECT_EQ(anchor->pos(), anchorPixels);
            EXPECT_EQ(events.scalings, 0);
            EXPECT_EQ(events.translations, 0);
            break;
        case Mode::FollowAnchor:
            EXPECT_NEAR(annotation.mAnchorOriginInUnits.x(), anchorUnits.x(), 1e-9 * xs);
            EXPECT_NEAR(annotation.mAnchorOriginInUnits.y(), anchorUnits.y(), 1e-9 * ys);
            // Here the box keeps its pixel distance from the anchor, so its units change with the
            // scale. That is why neither this branch nor the script checks the box against its
            // former units.
            EXPECT_NEAR(box->pos().x() - anchor->pos().x(), offset.x(), 1e-9);
            EXPECT_NEAR(box->pos().y() - anchor->pos().y(), offset.y(), 1e-9);
            break;
        }
        EXPECT_EQ(annotation.GetLine()->geometry(), plotRect) << "the line spans the plot after a rescale";
        // The mode fills %1 first, then a single call fills %2 to %9. The numbers carry 17
        // significant digits, enough for Python to read back the same doubles.
        cases << QStringLiteral("{\"mode\":%1,\"x\":%2,\"y\":%3,\"boxUnits\":%4,\"anchorUnits\":%5,\"box\":%6,"
                                "\"anchor\":%7,\"boxNowUnits\":%8,\"anchorNowUnits\":%9}")
                     .arg(int(mode))
                     .arg(AxisJson(plot.X()), AxisJson(plot.Y()), PointJson(boxUnits), PointJson(anchorUnits),
                          PointJson(box->pos()), PointJson(anchor->pos()),
                          PointJson(annotation.mBoxOriginInUnits), PointJson(annotation.mAnchorOriginInUnits));
    }
    // A value is mapped by its share of the range: with a ruler from 0 to 400 and a range of 0 to
    // 10, 2.5 lands on pixel 100. Positions may be off by one pixel. For ignored axes the kept
    // pixels are mapped back instead, and must match the current units to a billionth of the
    // range.
    const QString script = QString::fromLatin1(kAxisMapPython) + QStringLiteral(R"(
import sys, json
problems = []
for i, c in enumerate(json.loads(sys.argv[1])):
    x, y = c['x'], c['y']
    if c['mode'] == 1:
        # pixels kept: the units are the inverse map of those pixels
        for name, key in (('box', 'boxNowUnits'), ('anchor', 'anchorNowUnits')):
            want = (xval(x, c[name][0]), yval(y, c[name][1]))
            got = c[key]
            for w, g, ax in zip(want, got, (x, y)):
                if abs(w - g) > 1e-9 * (ax['max'] - ax['min']): problems.append(f'{i} {name} units {got} != {want}')
        continue
    targets = [('anchor', c['anchorUnits'])]
    if c['mode'] == 0: targets.append(('box', c['boxUnits']))
    for name, units in targets:
        want = (xpix(x, units[0]), ypix(y, units[1]))
        got = c[name]
        if abs(want[0] - got[0]) > 1 or abs(want[1] - got[1]) > 1: problems.append(f'{i} {name} at {got}, want {want}')
print('\n'.join(problems) if problems else 'ok')
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {QLatin1Char('[') + cases.join(QLatin1Char(',')) + QLatin1Char(']')}))
        << out.toStdString();
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << out.toStdString();
}

// The arrow head follows the line at atan(dy / dx) in degrees of 180 / 3.14159, as Python
// computes it bit for bit.
TEST(AttachableAnnotation, ArrowAngleMatchesPython) {
    // There is no plot area, so the angle is tested on plain pixel positions without any axes
    // involved.
    QGraphicsWidget parent;
    parent.resize(600, 400);
    ZAttachableAnnotation annotation(&parent, nullptr, QSizeF(40, 20), QPointF(10, 10), QPointF(300, 300), nullptr);
    ZSmartToolBox *box = annotation.GetMainBox();
    ZSmartToolBox *anchor = annotation.GetAnchorBox();
    anchor->mShape = 1;
    anchor->SetBoxSize(12, 12);
    QRandomGenerator random(8802);
    QStringList rows;
    int placed = 0;
    while (placed < 200) {
        const QPointF a(Uniform(random, 20, 580), Uniform(random, 20, 380));
        const QPointF b(Uniform(random, 30, 570), Uniform(random, 20, 380));
        // Half of each item's size is subtracted, so a and b are the centres of the 12 x 12 anchor
        // and the 40 x 20 box.
        anchor->setPos(a - QPointF(6, 6));
        box->setPos(b - QPointF(20, 10));
        // Overlapping boxes hide the line, so such a pair is drawn again. The 2 pixel margin also
        // rejects near contact, and the count does not advance, so 200 pairs are still tested.
        if (box->geometry().adjusted(-2, -2, 2, 2).intersects(anchor->geometry()))
            continue;
        // The items were moved directly, so the annotation has to be told before the line and the
        // arrow are brought up to date.
        annotation.UpdateBoxMoved();
        annotation.UpdateAnchorMoved();
        annotation.UpdateBoxMoved();
        annotation.GetLine()->UpdateLinePoints();
        // A computed angle lies between 0 and 360, so -1 still standing afterwards would show that
        // UpdateArrow() did nothing.
        anchor->mArrowAngle = -1;
        annotation.UpdateArrow();
        const QPointF ca = anchor->geometry().center(), cb = box->geometry().center();
        rows << QStringLiteral("[%1,%2,%3]").arg(PointJson(ca), PointJson(cb)).arg(anchor->mArrowAngle, 0, 'g', 17);
        ++placed;
    }
    QByteArray out;
    // The first point is the anchor's centre and the second the box's. With the anchor at (100,
    // 100) and the box at (200, 200) the slope is 1, the arctangent about 45 degrees, and the
    // result about 315, as the box is to the right. The comparison is exact, so the long factor
    // must equal 180 / 3.14159, not 180 / pi.
    const QString script = QStringLiteral(R"(
import sys, json, math
bad = []
for a, b, angle in json.loads(sys.argv[1]):
    want = math.atan((a[1] - b[1]) / (a[0] - b[0])) * 57.295827908797776 + (270 if b[0] > a[0] else 90)
    if want != angle: bad.append(f'{a} {b}: {angle!r} != {want!r}')
print('\n'.join(bad) if bad else 'ok')
)");
    ASSERT_TRUE(RunPython(script, &out, {QLatin1Char('[') + rows.join(QLatin1Char(',')) + QLatin1Char(']')}))
        << out.toStdString();
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << out.toStdString();

    // Straight above: the angle stays.
    anchor->setPos(QPointF(294, 294));
    // Both centres have x = 300, so dx is zero and the slope is undefined. The angle of 33 set
    // next is kept, not replaced by a division result.
    box->setPos(QPointF(280, 100));
    anchor->mArrowAngle = 33;
    annotation.UpdateArrow();
    EXPECT_EQ(anchor->mArrowAngle, 33);
}

TEST(AttachableAnnotation, KeepBoxOnScreenAndOverlap) {
    QGraphicsWidget parent;
    parent.resize(400, 300);
    ZAttachableAnnotation annotation(&parent, nullptr, QSizeF(40, 20), QPointF(10, 10), QPointF(300, 200), nullptr);
    ZSmartToolBox *box = annotation.GetMainBox();
    struct Case { QRectF box; QPointF expected; bool moved; };
    // The parent is 400 x 300. A 100 x 50 box at (350, 280) would reach (450, 330), so it moves
    // back to (300, 250). A box 500 wide cannot fit, and its right edge is put at 400, which gives
    // x = -100.
    const Case cases[] = {
        {{0, 0, 400, 300}, {0, 0}, false},        // touching every edge: inside
        {{100, 100, 50, 50}, {100, 100}, false},
        {{-10, 50, 100, 50}, {0, 50}, true},
        {{20, -5, 100, 50}, {20, 0}, true},
        {{350, 280, 100, 50}, {300, 250}, true},
        {{-20, 10, 500, 50}, {-100, 10}, true},   // wider than the plot: right-aligned
        {{10, -20, 50, 400}, {10, -100}, true},   // taller: bottom-aligned
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.x() << "," << c.box.y() << " " << c.box.width() << "x" << c.box.height());
        box->setGeometry(c.box);
        EXPECT_EQ(annotation.KeepBoxOnScreen(), c.moved);
        EXPECT_EQ(box->pos(), c.expected);
        // The correction moves the box but must not shrink it, even when it is larger than the
        // parent.
        EXPECT_EQ(box->size(), c.box.size());
    }

    // Overlapping boxes hide the line, and showing everything again leaves it hidden.
    box->setGeometry(QRectF(100, 100, 60, 40));
    annotation.GetAnchorBox()->setGeometry(QRectF(150, 130, 12, 12));
    annotation.UpdateBoxMoved();
    EXPECT_TRUE(annotation.mLineHiddenByOverlap);
    EXPECT_FALSE(annotation.GetLine()->mShow);
    // Showing everything must not override the overlap, or the line would reappear across the
    // boxes.
    annotation.ShowVisibleObject(true);
    EXPECT_FALSE(annotation.GetLine()->mShow);
    EXPECT_FALSE(annotation.GetLine()->isVisible());
    EXPECT_TRUE(box->isVisible());
    // The anchor is moved clear of the box, and the next update has to notice this even though the
    // box itself has not moved.
    annotation.GetAnchorBox()->setGeometry(QRectF(300, 250, 12, 12));
    annotation.UpdateBoxMoved();
    EXPECT_FALSE(annotation.mLineHiddenByOverlap);
    EXPECT_TRUE(annotation.GetLine()->mShow);
}

// The axes are asked to keep the anchor's centre in view; a deleted, hidden or excluded
// annotation asks nothing.
TEST(AttachableAnnotation, RangeQueryAnswersTheAnchorCentre) {
    PlotScene plot;
    ASSERT_TRUE(plot.X()->SetUnitMinimumAndMaximumValues(0, 50));
    ASSERT_TRUE(plot.Y()->SetUnitMinimumAndMaximumValues(-2, 2));
    ZAttachableAnnotation annotation(plot.Area(), plot.plotArea, QSizeF(40, 20), QPointF(50, 50), QPointF(200, 200),
                                     nullptr);
    ASSERT_TRUE(annotation.SetAnchorCenterPositionInUnitSpace(QPointF(30, 1.25), true, false));
    const QPointF centre = annotation.GetAnchorBox()->geometry().center();
    EXPECT_NEAR(centre.x(), plot.X()->ValueToPixel(30), 1e-9);
    EXPECT_NEAR(centre.y(), plot.Y()->ValueToPixel(1.25), 1e-9);
    double low = 0, high = 0;
    ASSERT_TRUE(annotation.GetDesiredUnitRangeForAxis(*plot.X(), low, high));
    // The pinned units are returned exactly, with no trip through pixels that could add rounding.
    // Both bounds are equal because the annotation asks for a single point.
    EXPECT_EQ(low, 30);
    EXPECT_EQ(high, 30);
    ASSERT_TRUE(annotation.GetDesiredUnitRangeForAxis(*plot.Y(), low, high));
    EXPECT_EQ(low, 1.25);
    EXPECT_EQ(high, 1.25);
    // The axis may answer with a wider range, so the check is that the point lies within it.
    ASSERT_TRUE(plot.Y()->GetCustomerDesiredUnitRange(low, high));
    EXPECT_LE(low, 1.25);
    EXPECT_GE(high, 1.25);

    // Unpinned: the anchor's pixel centre through the axes.
    annotation.SetAnchorPosition(QPointF(100, 80));
    ASSERT_TRUE(annotation.GetDesiredUnitRangeForAxis(*plot.X(), low, high));
    EXPECT_DOUBLE_EQ(low, plot.X()->PixelToValue(annotation.GetAnchorBox()->geometry().center().x()));
    // The last stored centre is remembered here and compared at the end, after a point that is not
    // finite has been refused.
    const QPointF kept = annotation.mAnchorCenterInUnits;
    // An annotation whose box marks the data point (its anchor a label) keeps the box in view.
    annotation.mAxisRangeFromBox = true;
    // The box and the anchor stand at different heights, so the y axis can tell which of the two
    // gave the answer.
    ASSERT_TRUE(annotation.GetDesiredUnitRangeForAxis(*plot.Y(), low, high));
    EXPECT_DOUBLE_EQ(low, annotation.GetBoxPositionInUnitSpaceCenter().y());
    EXPECT_NE(low, annotation.GetAnchorPositionInUnitSpaceCenter().y());
    // Its box hidden (a monitor's read-out alone), the label still stands nowhere in the data.
    annotation.mShowBox = false;
    EXPECT_FALSE(annotation.GetDesiredUnitRangeForAxis(*plot.Y(), low, high));
    // Each switch is put back before the next one is tried, so a refusal can have just one cause.
    annotation.mShowBox = true;
    annotation.mAxisRangeFromBox = false;
    annotation.mIncludeInAxisRange = false;
    EXPECT_FALSE(annotation.GetDesiredUnitRangeForAxis(*plot.X(), low, high));
    annotation.mIncludeInAxisRange = true;
    annotation.mDeleted = true;
    EXPECT_FALSE(annotation.GetDesiredUnitRangeForAxis(*plot.X(), low, high));
    annotation.mDeleted = false;
    annotation.mShowAnchor = false;
    annotation.mShowBox = false;
    EXPECT_FALSE(annotation.GetDesiredUnitRangeForAxis(*plot.X(), low, high));
    EXPECT_FALSE(annotation.SetAnchorCenterPositionInUnitSpace(QPointF(qQNaN(), 1), true, false));
    EXPECT_EQ(annotation.mAnchorCenterInUnits, kept) << "a point that is not finite is not kept";
}

// Under ASan: the items go with the data area before the tool; the annotation deletes itself and
// the tool must not delete it again.
TEST(AttachableAnnotation, ItemsDestroyedBeforeTheTool) {
    // The tool hangs on a separate holder while its annotation's items are moved into the plot's
    // data area. Deleting the plot then destroys the items and leaves the tool alive.
    PlotScene plot;
    QGraphicsWidget holder;
    holder.resize(300, 200);
    auto *tool = new ZAnnotationToolBase(&holder, plot.plotArea, QSizeF(60, 30), QPointF(20, 20), QPointF(150, 120),
                                         nullptr);
    ZAttachableAnnotation *annotation = tool->GetAnnotation();
    annotation->UpdateParent(plot.plotArea, plot.Y());
    ASSERT_EQ(annotation->GetMainBox()->parentItem(), plot.Area());
    delete plot.plotArea;
    // Cleared so that the scene helper's destructor deletes a null pointer, which does nothing,
    // and not the plot area a second time.
    plot.plotArea = nullptr;
    // The tool's pointer has to be empty by now, because the delete that follows would otherwise
    // reach a destroyed annotation.
    EXPECT_EQ(tool->GetAnnotation(), nullptr);
    delete tool;
}

// Under ASan: an axis removed from the plot area and then destroyed is never used afterwards.
TEST(AttachableAnnotation, RemovedAxisIsForgotten) {
    PlotScene plot(QSizeF(800, 600), 2);
    ZAttachableAnnotation annotation(plot.Area(), plot.plotArea, QSizeF(40, 20), QPointF(50, 50), QPointF(200, 200),
                                     nullptr);
    annotation.SetDependentAxisAnchor(plot.Y(1), true);
    // The render set uses the axis, so it is taken out first. Both removals leave the object to
    // the test, which deletes it.
    ZRenderSet *set = plot.plotArea->FindAssociatedRenderSet(plot.Y(1));
    ASSERT_TRUE(plot.plotArea->RemoveRenderSet(set));
    delete set;
    ZAxisUsage usage = plot.plotArea->GetAxisUsage(*plot.Y(1));
    ZLinearAxis *removed = plot.plotArea->RemoveVerticalAxis(usage);
    ASSERT_EQ(removed, plot.Y(1));
    // Only the anchor was on the removed axis; the box stays on the first one.
    EXPECT_EQ(annotation.GetAnchorAxis(), nullptr);
    EXPECT_EQ(annotation.GetBoxAxis(), plot.Y(0));
    // The link is checked from the axis's side too, while the axis still exists. A leftover entry
    // there would be a pointer to the annotation that nobody clears.
    EXPECT_FALSE(removed->GetCustomers().contains(&annotation));
    delete removed;
    // With the axis gone, moving, rescaling and saving each run code that could still reach for
    // it. The anchor has no axis now, and its index is written as 0.
    annotation.SetAnchorPosition(QPointF(120, 90));
    ASSERT_TRUE(plot.X()->SetUnitMinimumAndMaximumValues(-3, 3));
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Tools"));
    annotation.SaveAttributes(root);
    EXPECT_EQ(root.firstChildElement().attribute(QStringLiteral("SmartToolAnchorRedersetIndex")), QStringLiteral("0"));

    // The independent axis is left as well as forgotten.
    ZLinearAxis *independent = plot.X();
    // Called directly, so the axis itself lives on and its customer list can still be read
    // afterwards.
    annotation.AxisDeletedFromPlotArea(*independent);
    EXPECT_EQ(annotation.GetIndependentAxis(), nullptr);
    EXPECT_FALSE(independent->GetCustomers().contains(&annotation));

    // An axis destroyed while listened to is forgotten.
    ZAttachableAnnotation listening(plot.Area(), plot.plotArea, QSizeF(40, 20), QPointF(50, 50), QPointF(200, 200),
                                    nullptr);
    ASSERT_EQ(listening.GetIndependentAxis(), plot.X());
    // From here plot.X() is no longer used; the calls below have to manage without an independent
    // axis.
    plot.plotArea->DeleteHorizontalAxis();
    EXPECT_EQ(listening.GetIndependentAxis(), nullptr);
    listening.SetAnchorPosition(QPointF(100, 100));
    listening.Reposition();
    double low = 0, high = 0;
    (void)listening.GetDesiredUnitRangeForAxis(*plot.Y(), low, high);
}

namespace {

// Counts the element itself as well as its descendants at any depth, and returns 0 for an absent
// name.
int CountElements(const QDomElement &element, const QString &name) {
    int count = element.tagName() == name ? 1 : 0;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        count += CountElements(child, name);
    return count;
}

// The measurement kind and unit are fixed, so two tokens made here differ only in the source and
// run given.
ZDataToken RunToken(const char *source, const char *run) {
    return ZDataToken(ExperimentUID::FromString(QString::fromLatin1(source)),
                      ExperimentUID::FromString(QString::fromLatin1(run)), ZData::DataSourceType::SensorMeasurement,
                      ZData::UnitType::Seconds);
}

} // namespace

// Deleting a run hides the tool of that run and keeps its state out of the file until undo
// brings it back; another run's deletion only hides the icons.
TEST(AnnotationToolBase, DeleteAndRestoreWithItsRun) {
    PlotScene plot;
    ZAnnotationToolBase tool(plot.Area(), plot.plotArea, QSizeF(60, 30), QPointF(50, 50), QPointF(200, 200), nullptr);
    // Both tokens share the source and differ in the run, so a tool that compared the source alone
    // would wrongly react to the other run.
    const ZDataToken own = RunToken("{11111111-2222-4333-8444-555555555555}", "{66666666-7777-4888-8999-aaaaaaaaaaaa}");
    const ZDataToken other = RunToken("{11111111-2222-4333-8444-555555555555}", "{bbbbbbbb-cccc-4ddd-8eee-ffffffffffff}");
    tool.SetDataToken(own);
    ZAttachableAnnotation *annotation = tool.GetAnnotation();
    // A fresh document is made for each save, so the counts do not add up across calls.
    auto saved = [&] {
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("Tools"));
        annotation->SaveAttributes(root);
        return CountElements(root, QStringLiteral("SmartToolBaseElement"));
    };
    // One of these base elements stands directly under the tool's element and the others deeper,
    // which is why the count is recursive. Zero later on means that nothing of the tool was
    // written.
    EXPECT_EQ(saved(), 4);
    tool.DeleteTool(other);
    EXPECT_TRUE(annotation->GetMainBox()->isVisible());
    EXPECT_EQ(saved(), 4);
    tool.DeleteTool(own);
    EXPECT_FALSE(annotation->GetMainBox()->isVisible());
    EXPECT_FALSE(annotation->GetAnchorBox()->isVisible());
    EXPECT_FALSE(annotation->GetLine()->isVisible());
    EXPECT_EQ(saved(), 0);
    double low = 0, high = 0;
    // A deleted tool must also stop holding the axis range open for a point that is no longer
    // shown.
    EXPECT_FALSE(annotation->GetDesiredUnitRangeForAxis(*plot.X(), low, high));
    tool.RestoreTool(own);
    EXPECT_TRUE(annotation->GetMainBox()->isVisible());
    EXPECT_TRUE(annotation->GetAnchorBox()->isVisible());
    EXPECT_TRUE(annotation->GetLine()->isVisible());
    EXPECT_EQ(saved(), 4);
}

TEST(AnnotationToolBase, LayeredItemsAndGeometry) {
    PlotScene plot;
    ZAnnotationToolBase tool(plot.Area(), plot.plotArea, QSizeF(60, 30), QPointF(50, 50), QPointF(200, 200), nullptr);
    EXPECT_EQ(tool.geometry(), QRectF(QPointF(0, 0), plot.Area()->size()));
    ZVisualControlElement *icon = tool.CreateVisualControlElement(QStringLiteral(":/Resources/Images/deleteTool.svg"),
                                                                  plot.Area());
    QVector<ZGraphVisualLayeredItem> items;
    tool.GetAssociatedGraphVisualLayeredItems(items);
    ZAttachableAnnotation *annotation = tool.GetAnnotation();
    ASSERT_EQ(items.size(), 4);
    // The list starts with the icon and ends with the tool itself. The main box is not in it and
    // is fetched by its own call below.
    const QGraphicsItem *expected[] = {icon, annotation->GetAnchorBox(), annotation->GetLine(), &tool};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i].mElement, expected[i]) << i;
        EXPECT_EQ(items[i].mLayerType, 8);
    }
    EXPECT_EQ(tool.GetBoxLayeredItem().mElement, annotation->GetMainBox());

    // Without a data area the tool keeps its own geometry.
    QGraphicsWidget holder;
    ZAnnotationToolBase loose(&holder, nullptr, QSizeF(60, 30), QPointF(5, 5), QPointF(80, 80), nullptr);
    loose.setGeometry(QRectF(3, 4, 50, 60));
    // Unlike the first tool, which takes the size of the data area, this one has no plot area to
    // follow, so the update has to leave the rectangle as it was set.
    loose.UpdateManualGeometry();
    EXPECT_EQ(loose.geometry(), QRectF(3, 4, 50, 60));
}
