/*
 * Checks a data area from four sides: the gridlines it computes, the colours it gives to
 * wavelengths, the appearance element it saves and restores, and the pixels it paints. The fixture
 * tests work on a real plot area: they change an axis, which makes the data area recompute its
 * lines, and then read the line lists or paint into an image. Colours and saved XML are also
 * handed to short Python scripts that judge them independently. The spectrum band is compared
 * pixel by pixel with a plain column-by-column drawing, while a build counter shows when its
 * cached image was renewed.
 */
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZVisibleSpectrumBand.h"

#include "base/PythonRunner.h"

#include <QDomDocument>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Collects the debug messages a block writes.
class MessageCatcher {
public:
    // Empties the shared list before installing the handler, so each catcher starts without the
    // messages of the one before.
    MessageCatcher() {
        sMessages.clear();
        // Qt takes a plain function pointer here, so the lambda cannot capture anything and has to
        // write to a static list.
        mPrevious = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            sMessages << text;
        });
    }
    // Puts the earlier handler back at the end of the block, even when a failed ASSERT leaves it
    // early.
    ~MessageCatcher() { qInstallMessageHandler(mPrevious); }
    // Shared by all catchers, so only one should be alive at a time; a nested one would clear the
    // outer one's messages.
    static QStringList sMessages;

private:
    QtMessageHandler mPrevious;
};
QStringList MessageCatcher::sMessages;

// A plot area whose independent axis shows 0..10 over a 400 x 300 data area, with one near-side
// dependent axis.
class DataAreaFixture : public testing::Test {
protected:
    // The gridlines are computed by hand once the near-side axis is in place, because the
    // horizontal lines depend on that axis.
    void SetUp() override {
        mPlotArea = std::make_unique<ZPlotArea>();
        mPlotArea->resize(500, 400);
        mVertical = mPlotArea->CreateLinearAxis(false);
        mPlotArea->AddVerticalAxis(mVertical, mPlotArea->DetermineAxisPlacement(0));
        Area().ComputeGridlines();
    }
    ZDataArea &Area() { return *mPlotArea->GetDataArea(); }
    ZLinearAxis &Horizontal() { return *mPlotArea->GetIndependentAxis(); }
    // Gives an axis divisions of our own choosing (the customers are told).
    static void Divide(ZLinearAxis &axis, double minimum, double maximum, double first, double size, int majors,
                       int minors) {
        // Starts from the present state, so fields not named here keep their values. unitRange is
        // derived and must agree with the two ends. numberOfMinorDivisions counts intervals, not
        // lines: 2 puts one minor line into each major step, and 1 puts none.
        ZLinearScaleValuesStateControls state = axis.GetScaleValues().GetState();
        state.minimumUnitValue = minimum;
        state.maximumUnitValue = maximum;
        state.unitRange = maximum - minimum;
        state.firstMajorDivisionValue = first;
        state.majorDivisionSize = size;
        state.numberOfMajorDivisions = majors;
        state.numberOfMinorDivisions = minors;
        // Applies the state as given, without choosing rounder divisions, which is how the tests
        // can feed in 0, NaN or infinity. It also sets off the recomputation of the gridlines, so
        // callers read the lists straight afterwards.
        axis.ApplyUndoRedoSettings(state);
    }
    // Picks out the vertical lines, whose two ends share one x; lines drawn across have different
    // ends. A line at NaN would be dropped too, as NaN does not equal itself.
    static std::vector<double> Xs(const QVector<QLineF> &lines) {
        std::vector<double> xs;
        for (const QLineF &line : lines)
            if (line.x1() == line.x2())
                xs.push_back(line.x1());
        return xs;
    }
    std::unique_ptr<ZPlotArea> mPlotArea;
    ZLinearAxis *mVertical = nullptr;
};

} // namespace

// The wavelength colours: the worked examples, then every nanometre against Python's own reading
// of the ramp table.
TEST(ZDataAreaSpectrum, ColoursFollowTheWavelengthTable) {
    struct Case { double nm; int r, g, b; };
    // The values follow from the ramp: at 400 nm red is (440 - 400) / 60 * 255 = 170, and at 490
    // nm green has just reached (490 - 440) / 50 = 1, which is 255.
    const Case cases[] = {{400, 170, 0, 255}, {440, 0, 0, 255}, {490, 0, 255, 255}, {645, 255, 0, 0}, {700, 255, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nm);
        const QColor colour = ZDataArea::VisibleLightColorFromWavelength(c.nm);
        EXPECT_EQ(colour.red(), c.r);
        EXPECT_EQ(colour.green(), c.g);
        EXPECT_EQ(colour.blue(), c.b);
        EXPECT_EQ(colour.alpha(), 255);
    }
    QStringList ours;
    // Takes 341 samples, from 380.5 to 720.5. The half nanometre keeps each sample off the
    // whole-numbered borders between ramp sections, so it does not matter which side a border
    // belongs to.
    for (int nm = 380; nm <= 720; ++nm) {
        const QColor c = ZDataArea::VisibleLightColorFromWavelength(nm + 0.5);
        ours << QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue());
    }
    // The position in the list stands for the wavelength: entry 80 is 380 + 80 + 0.5 = 460.5 nm,
    // where green is 20.5 / 50 * 255, about 105. A difference of 1 is allowed, so rounding and
    // truncating both pass.
    const char *script = R"(
import sys
def rgb(w):
    if w <= 440: return ((440 - w) / 60, 0, 1)
    if w <= 490: return (0, (w - 440) / 50, 1)
    if w <= 510: return (0, 1, (510 - w) / 20)
    if w <= 580: return ((w - 510) / 70, 1, 0)
    if w <= 645: return (1, (645 - w) / 65, 0)
    return (1 if w >= 645 else 0, 0, 0)
bad = []
for i, text in enumerate(sys.argv[1].split(';')):
    w = 380 + i + 0.5
    want = [round(min(1, max(0, c)) * 255) for c in rgb(w)]
    got = list(map(int, text.split(',')))
    if any(abs(a - b) > 1 for a, b in zip(want, got)):
        bad.append(f'{w}: {got} != {want}')
print('\n'.join(bad) or 'ok')
)";
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, {ours.join(';')})) << out.toStdString();
    EXPECT_EQ(out.trimmed(), QByteArray("ok"));
}

// Gridline passes: zero on a major, majors shown as minors, a start past the end, counts at and
// over the limits, steps that cannot advance.
TEST_F(DataAreaFixture, GridlinePasses) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        double minimum, maximum, first, size;
        int majors, minors;
        bool showMajor, showMinor;
        int majorLines, minorLines;
        const char *message; // a debug message that must appear, or null for none
    };
    // The expected counts fit this rule: each step from the first major up to the maximum gives
    // one major line, except at zero, plus minors - 1 minor lines, zero's step included. From -4
    // to 10 by 2 there are 8 steps, hence 7 majors and 8 minors; with 20 minors, 5 steps give 5 *
    // 19 = 95. The safety exit case would need 991 lines from 1e4 to 1e6 and has to stop at 100.
    const Case cases[] = {
        // 0, 2, .. 10 with zero in the middle: no major at 0, its minors drawn.
        {"zero on a major", -4, 10, -4, 2, 7, 2, true, true, 7, 8, nullptr},
        {"majors as minors", -4, 10, -4, 2, 7, 2, false, true, 0, 15, nullptr},
        {"majors only", -4, 10, -4, 2, 7, 2, true, false, 7, 0, nullptr},
        {"neither", -4, 10, -4, 2, 7, 2, false, false, 0, 0, nullptr},
        {"first major past the maximum", 0, 10, 11, 2, 5, 2, true, true, 0, 0, nullptr},
        {"100 majors and 20 minors accepted", 0, 10, 1, 2, 100, 20, true, true, 5, 95, nullptr},
        {"101 majors refused", 0, 10, 1, 2, 101, 2, true, true, 0, 0, "ComputeVerticalGridlines INVALID Input: Major-101 Minor-2"},
        {"21 minors refused", 0, 10, 1, 2, 5, 21, true, true, 0, 0, "ComputeVerticalGridlines INVALID Input: Major-5 Minor-21"},
        {"interval 0", 0, 10, 1, 0, 5, 2, true, true, 0, 0, nullptr},
        {"interval NaN", 0, 10, 1, nan, 5, 2, true, true, 0, 0, nullptr},
        {"first value infinite", 0, 10, -inf, 2, 5, 2, true, true, 0, 0, nullptr},
        {"safety exit", 0, 1e6, 1e4, 1e3, 50, 1, true, false, 100, 0, "ComputeVerticalGridlines SAFETY EXIT: First Major-10000"},
    };
    // The horizontal lines come from a dependent axis without divisions.
    Divide(*mVertical, -1, 1, 5, 1, 0, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The switches are set before the axis changes, so the pass set off by Divide already sees
        // them.
        Area().SetShowMajorDivisions(c.showMajor);
        Area().SetShowMinorDivisions(c.showMinor);
        // Created after the switches and just before Divide, so it collects only what this case's
        // change writes.
        MessageCatcher catcher;
        Divide(Horizontal(), c.minimum, c.maximum, c.first, c.size, c.majors, c.minors);
        EXPECT_EQ(Xs(Area().GetMajorLines()).size(), size_t(c.majorLines));
        EXPECT_EQ(Xs(Area().GetMinorLines()).size(), size_t(c.minorLines));
        // The text must appear exactly once, so a pass that repeats its message fails as well.
        // Both kinds of message contain the word Gridlines, which is what the silent cases search
        // for.
        if (c.message)
            EXPECT_TRUE(MessageCatcher::sMessages.filter(QString::fromLatin1(c.message)).size() == 1)
                << MessageCatcher::sMessages.join('\n').toStdString();
        else
            EXPECT_TRUE(MessageCatcher::sMessages.filter(QStringLiteral("Gridlines")).isEmpty());
        // Looks at the full lists rather than at Xs, which would hide a line at NaN.
        for (const QLineF &line : Area().GetMajorLines() + Area().GetMinorLines())
            EXPECT_TRUE(std::isfinite(line.x1()) && std::isfinite(line.y1()));
    }
    // Each line spans the data area at the pixel of its value.
    Area().SetShowMajorDivisions(true);
    // The last case left the minor lines switched off.
    Area().SetShowMinorDivisions(true);
    Divide(Horizontal(), -4, 10, -4, 2, 7, 2);
    const std::vector<double> majors = Xs(Area().GetMajorLines());
    // The steps run -4, -2, 0, 2 up to 10; zero is absent because it belongs to the origin line.
    const std::vector<double> expected = {-4, -2, 2, 4, 6, 8, 10};
    ASSERT_EQ(majors.size(), expected.size());
    for (size_t i = 0; i < majors.size(); ++i)
        EXPECT_DOUBLE_EQ(majors[i], Horizontal().ValueToPixel(expected[i]));
    EXPECT_EQ(Area().GetMajorLines().first().y2(), Area().size().height());
}

// Without a near-side dependent axis (only far-side ones) nothing is drawn across.
TEST(ZDataAreaLines, FarSideOnlyGivesNoHorizontalLines) {
    ZPlotArea plotArea;
    plotArea.resize(500, 400);
    ZLinearAxis *far = plotArea.CreateLinearAxis(false);
    plotArea.AddVerticalAxis(far, plotArea.DetermineAxisPlacement(1));
    plotArea.GetDataArea()->ComputeGridlines();
    for (const QLineF &line : plotArea.GetDataArea()->GetMajorLines() + plotArea.GetDataArea()->GetMinorLines())
        EXPECT_EQ(line.x1(), line.x2()) << "a horizontal line without a near-side axis";
    // Without this, the loop above would also pass on two empty lists.
    EXPECT_FALSE(plotArea.GetDataArea()->GetMajorLines().isEmpty());
}

// The appearance element: Python reads what we save; elements written by hand restore as a lab
// file would expect, bad values included.
TEST(ZDataAreaAppearance, SavesAndRestores) {
    // Works without a plot area, since saving and restoring touch only the settings. Each colour
    // component gets a value of its own, so swapped channels or swapped colours would show.
    ZDataArea saved(nullptr);
    saved.SetMajorGridColor(QColor(10, 20, 30, 40));
    saved.SetMinorGridColor(QColor(50, 60, 70, 80));
    saved.SetOriginColor(QColor(90, 100, 110, 120));
    saved.SetBorderColor(QColor(130, 140, 150, 160));
    saved.SetShowMinorDivisions(false);
    saved.SetShowBorder(true);
    saved.mShowHorizontalOriginLine = false;
    saved.SetOpacity(12);
    saved.mTopEdge = true;
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("ZPlotArea"));
    document.appendChild(root);
    saved.SaveAttributes(root);
    // Looks the element up as a direct child of the root and lists its attribute names as well.
    // That list proves that neither the opacity of 12 nor the top edge was written.
    const char *script = R"(
import sys, xml.etree.ElementTree as ET
e = ET.fromstring(sys.argv[1]).find('ZDataAreaAppearanceSettings')
out = [e.get(k) for k in ['ZDAASUseOpacity', 'ZDAASShowMajorDivisions', 'ZDAASShowMinorDivisions', 'ZDAASShowBorder', 'ZDAASShowHorizontalOriginLine']]
for name in ['ZDAASMajorGridColor', 'ZDAASMinorGridColor', 'ZDAASOriginColor', 'ZDAASBorderColor']:
    c = e.find(name)
    out.append('/'.join(c.get(k) for k in 'RGBA'))
out.append(str(sorted(e.attrib)))
print(' '.join(out))
)";
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, {document.toString()})) << out.toStdString();
    EXPECT_EQ(out.trimmed().toStdString(),
              "1 1 0 1 0 10/20/30/40 50/60/70/80 90/100/110/120 130/140/150/160 ['ZDAASShowBorder', "
              "'ZDAASShowHorizontalOriginLine', 'ZDAASShowMajorDivisions', 'ZDAASShowMinorDivisions', "
              "'ZDAASUseOpacity']");

    // A fresh object holds defaults, so the values found below must have come from the element.
    ZDataArea restored(nullptr);
    restored.RestoreAttributes(root);
    EXPECT_EQ(restored.GetMajorGridColor(), QColor(10, 20, 30, 40));
    EXPECT_EQ(restored.GetMinorGridColor(), QColor(50, 60, 70, 80));
    EXPECT_EQ(restored.GetOriginColor(), QColor(90, 100, 110, 120));
    EXPECT_EQ(restored.GetBorderColor(), QColor(130, 140, 150, 160));
    EXPECT_TRUE(restored.GetUseOpacity());
    EXPECT_TRUE(restored.GetShowMajorDivisions());
    EXPECT_FALSE(restored.GetShowMinorDivisions());
    EXPECT_TRUE(restored.GetShowBorder());
    EXPECT_FALSE(restored.mShowHorizontalOriginLine);
    EXPECT_EQ(restored.GetOpacity(), 255) << "opacity is not saved";
    EXPECT_FALSE(restored.mTopEdge) << "edges are not saved";

    // Hand-written elements, as another program would write them.
    const QColor defaultMajor = ZDataArea(nullptr).GetMajorGridColor();
    struct Case {
        const char *name;
        const char *xml;
        bool major, minor, opacity, originLine;
        QColor majorColour;
    };
    // Flags count as numbers: 2 and -1 are on, 0 is off, and the word true is off because it is no
    // number. A missing flag means off for opacity, major and minor divisions, but leaves the
    // origin line as it was. A colour is taken whole or not at all: a component above 255 or a
    // missing one keeps the default.
    const Case cases[] = {
        {"2 is on, true is off", R"(<ZDataAreaAppearanceSettings ZDAASUseOpacity="2" ZDAASShowMajorDivisions="true" ZDAASShowMinorDivisions="-1" ZDAASShowHorizontalOriginLine="0"/>)",
         false, true, true, false, defaultMajor},
        {"missing major divisions is off, missing origin line unchanged", R"(<ZDataAreaAppearanceSettings ZDAASUseOpacity="1" ZDAASShowMinorDivisions="1"/>)",
         false, true, true, true, defaultMajor},
        {"colour component 300 refused", R"(<ZDataAreaAppearanceSettings ZDAASShowMajorDivisions="1"><ZDAASMajorGridColor R="300" G="1" B="2" A="3"/></ZDataAreaAppearanceSettings>)",
         true, false, false, true, defaultMajor},
        {"colour missing a component refused", R"(<ZDataAreaAppearanceSettings ZDAASShowMajorDivisions="1"><ZDAASMajorGridColor R="3" B="2" A="3"/></ZDataAreaAppearanceSettings>)",
         true, false, false, true, defaultMajor},
        {"colour read", R"(<ZDataAreaAppearanceSettings ZDAASShowMajorDivisions="1"><ZDAASMajorGridColor R="3" G="4" B="5" A="6"/></ZDataAreaAppearanceSettings>)",
         true, false, false, true, QColor(3, 4, 5, 6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument hand;
        // The wrapper is needed because RestoreAttributes receives the parent and looks for the
        // settings element inside it.
        ASSERT_TRUE(hand.setContent(QStringLiteral("<ZPlotArea>%1</ZPlotArea>").arg(QString::fromLatin1(c.xml))));
        QDomElement parent = hand.documentElement();
        // A new area for each case, so nothing restored earlier can leak into the next.
        ZDataArea area(nullptr);
        area.RestoreAttributes(parent);
        EXPECT_EQ(area.GetShowMajorDivisions(), c.major);
        EXPECT_EQ(area.GetShowMinorDivisions(), c.minor);
        EXPECT_EQ(area.GetUseOpacity(), c.opacity);
        EXPECT_EQ(area.mShowHorizontalOriginLine, c.originLine);
        EXPECT_EQ(area.GetMajorGridColor(), c.majorColour);
    }
    // No element: nothing changes.
    QDomDocument empty;
    QDomElement none = empty.createElement(QStringLiteral("ZPlotArea"));
    ZDataArea untouched(nullptr);
    // Major lines are off and minor lines keep their default of on. A reset to defaults would turn
    // the first on, and reading a missing element as all off would turn the second off, so the two
    // checks catch both.
    untouched.SetShowMajorDivisions(false);
    untouched.RestoreAttributes(none);
    EXPECT_FALSE(untouched.GetShowMajorDivisions());
    EXPECT_TRUE(untouched.GetShowMinorDivisions());
}

// Default settings draw grid and origin opaque whatever alpha the colours hold; the zero line of
// the dependent scale is drawn even with the origin line off; the vertical one only with it on.
TEST_F(DataAreaFixture, PaintsOpaqueGridAndZeroLines) {
    // Majors fall on -4, -2, 0, 2 and 4 on both axes, and one minor interval means no minor lines
    // in between.
    Divide(Horizontal(), -5, 5, -4, 2, 5, 1);
    Divide(*mVertical, -5, 5, -4, 2, 5, 1);
    // With an alpha of 10 honoured, red on white would come out nearly white and the exact colour
    // comparisons below would fail.
    Area().SetMajorGridColor(QColor(255, 0, 0, 10));
    Area().SetOriginColor(QColor(0, 0, 255, 10));
    for (bool originLine : {true, false}) {
        SCOPED_TRACE(originLine);
        Area().mShowHorizontalOriginLine = originLine;
        const QSize size = Area().size().toSize();
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        Area().paint(&painter, nullptr, nullptr);
        painter.end();
        // A line lies within a pixel of its mapped value.
        auto near = [&](double x, double y, bool alongX, const QColor &colour) {
            // One pixel to either side allows for rounding; the colour itself must match exactly.
            for (int d = -1; d <= 1; ++d) {
                const QPoint p = alongX ? QPoint(int(x) + d, int(y)) : QPoint(int(x), int(y) + d);
                if (image.pixelColor(p) == colour)
                    return true;
            }
            return false;
        };
        const double x0 = Horizontal().ValueToPixel(0), y0 = mVertical->ValueToPixel(0);
        const double x2 = Horizontal().ValueToPixel(2), y2 = mVertical->ValueToPixel(2);
        // The fixed coordinates 7, 9, 13 and 17 stay near the border, before the first crossing
        // line: on an area 400 wide and 300 high, -4 lies at x = 40 and 4 at y = 30.
        EXPECT_TRUE(near(x2, 7, true, QColor(255, 0, 0))) << "major line, opaque";
        EXPECT_TRUE(near(17, y2, false, QColor(255, 0, 0)));
        EXPECT_TRUE(near(13, y0, false, QColor(0, 0, 255))) << "dependent zero line";
        // Compared with the switch itself, so the line must be present when it is on and absent
        // when it is off.
        EXPECT_EQ(near(x0, 9, true, QColor(0, 0, 255)), originLine) << "independent zero line";
    }
}

namespace {

// A plot area whose owner side says the graph has keyboard focus.
class FocusedPlotArea : public ZPlotArea {
public:
    // Answers from a plain member, so a test can change the focus between two paints without
    // showing a window.
    bool HasKeyboardFocus() override { return mFocused; }
    bool mFocused = true;
};

// Paints in the area's own coordinates, with its top left corner at pixel (0, 0), so probes can
// use positions within the area directly.
QImage PaintOf(ZDataArea &area) {
    QImage image(area.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    area.paint(&painter, nullptr, nullptr);
    // Ended before the image is returned, so no painter is still active on it.
    painter.end();
    return image;
}

} // namespace

// The focus frame in the border colour while the graph has focus, and the four edge lines each by
// its own switch.
TEST(ZDataAreaFrame, FocusFrameAndEdges) {
    FocusedPlotArea plotArea;
    plotArea.resize(400, 300);
    ZDataArea &area = *plotArea.GetDataArea();
    // Grid and origin lines are switched off, so nothing but the frame can colour the probed
    // pixels.
    area.SetShowMajorDivisions(false);
    area.SetShowMinorDivisions(false);
    area.mShowHorizontalOriginLine = false;
    area.SetBorderColor(QColor(0, 200, 0));
    const int w = int(area.size().width()), h = int(area.size().height());
    QImage image = PaintOf(area);
    EXPECT_EQ(image.pixelColor(2, h / 2), QColor(0, 200, 0)) << "left side of the frame";
    // Rows run from 0 to h - 1, so h - 3 is two rows in from the bottom, like column 2 at the
    // left.
    EXPECT_EQ(image.pixelColor(w / 2, h - 3), QColor(0, 200, 0)) << "bottom side of the frame";
    EXPECT_EQ(image.pixelColor(w / 2, h / 2), QColor(Qt::white));
    plotArea.mFocused = false;
    image = PaintOf(area);
    EXPECT_EQ(image.pixelColor(2, h / 2), QColor(Qt::white)) << "no focus, no frame";

    struct Edge { bool ZDataArea::*flag; QPoint probe; };
    // Each probe sits on the outermost row or column, a third of the way along. That keeps it
    // clear of the corners, where two edges meet. Focus is already off, so no frame is in the way.
    const Edge edges[] = {{&ZDataArea::mLeftEdge, {0, h / 3}}, {&ZDataArea::mRightEdge, {w - 1, h / 3}},
                          {&ZDataArea::mTopEdge, {w / 3, 0}}, {&ZDataArea::mBottomEdge, {w / 3, h - 1}}};
    for (const Edge &edge : edges) {
        area.*edge.flag = true;
        image = PaintOf(area);
        // Only the probe of the edge switched on may be black. The address comparison works
        // because both loops refer to elements of the same array; looping over copies would break
        // it.
        for (const Edge &other : edges)
            EXPECT_EQ(image.pixelColor(other.probe) == QColor(Qt::black), &other == &edge)
                << other.probe.x() << "," << other.probe.y();
        // Switched off again so that the next edge is tested alone.
        area.*edge.flag = false;
    }
}

// The visible-spectrum band comes from a cached image: it must paint the very pixels the
// column-by-column drawing gives (each wavelength's colour over rows 0..height), at whole and
// fractional offsets, and be rebuilt only when the size or the horizontal mapping changes.
TEST_F(DataAreaFixture, VisibleSpectrumBandMatchesTheColumnsAndIsCached) {
    ZDataArea &area = Area();
    // The reference drawing, one vertical line for each column whose wavelength lies within
    // 400..700 nm.
    const auto columns = [&](QPainter &painter) {
        QPen pen(Qt::black, 0, Qt::SolidLine);
        // A cosmetic pen stays one pixel wide whatever the painter's transform.
        pen.setCosmetic(true);
        const double width = area.size().width();
        const int height = static_cast<int>(area.size().height());
        // The width is not rounded: 537.5 gives columns 0 to 537, so a column that is only partly
        // covered is drawn too.
        for (int x = 0; x < width; ++x) {
            const double nm = Horizontal().PixelToValue(x);
            // Written as a negation so that a NaN wavelength is skipped as well.
            if (!(nm >= 400 && nm <= 700))
                continue;
            pen.setColor(ZDataArea::VisibleLightColorFromWavelength(nm));
            painter.setPen(pen);
            painter.drawLine(x, 0, x, height);
        }
    };
    // Both drawings go through the same image format, white ground and offset, so any difference
    // comes from the drawing itself. At 620 x 520 the image has room for the largest plot plus its
    // offset.
    const auto render = [&](auto draw, QPointF offset) {
        QImage image(620, 520, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(offset);
        draw(painter);
        return image;
    };
    struct Case { double minimum, maximum; QSizeF plot; QPointF offset; bool rebuilt; };
    // The order matters, because rebuilt is relative to the row before: the second and third rows
    // change only the offset and must reuse the image, while the fourth changes the size. Ranges
    // without any visible wavelength still count as a build.
    const Case cases[] = {
        {350, 800, {500, 400}, {0, 0}, true},          // band inside the range
        {350, 800, {500, 400}, {10.25, 3.5}, false},   // same size and mapping: the cached image
        {350, 800, {500, 400}, {7.5, 0.75}, false},
        {350, 800, {537.5, 410.5}, {0, 0}, true},      // fractional size
        {450, 650, {537.5, 410.5}, {0.4, 0.6}, true},  // band over every column
        {380, 420, {537.5, 410.5}, {0, 0}, true},      // band from mid-range to the edge
        {100, 300, {537.5, 410.5}, {0, 0}, true},      // no band at all
        {701, 900, {537.5, 410.5}, {0, 0}, true},
        {350, 800, {300, 200}, {2, 2}, true},          // smaller again
        {350, 800, {300, 200}, {-2.7, -0.5}, false},   // before the target's origin
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " " << c.plot.width() << "x"
                                        << c.plot.height() << " at " << c.offset.x() << "," << c.offset.y());
        mPlotArea->resize(c.plot);
        ASSERT_TRUE(Horizontal().SetUnitMinimumAndMaximumValues(c.minimum, c.maximum));
        // Read after the resize and the new range but before drawing, so the expected increase is
        // a build made by the drawing call.
        const int builds = ZVisibleSpectrumBand::Of(&area).GetBuilds();
        const QImage cached = render([&](QPainter &p) { area.DrawVisibleSpectrum(p); }, c.offset);
        EXPECT_EQ(ZVisibleSpectrumBand::Of(&area).GetBuilds(), builds + (c.rebuilt ? 1 : 0));
        const QImage reference = render(columns, c.offset);
        int differing = 0;
        for (int y = 0; y < reference.height(); ++y)
            for (int x = 0; x < reference.width(); ++x)
                differing += cached.pixel(x, y) != reference.pixel(x, y);
        // No tolerance: at fractional offsets the cached image has to land on the same pixels as
        // the lines.
        EXPECT_EQ(differing, 0);
        // A repaint with nothing changed reuses the image.
        render([&](QPainter &p) { area.DrawVisibleSpectrum(p); }, c.offset);
        EXPECT_EQ(ZVisibleSpectrumBand::Of(&area).GetBuilds(), builds + (c.rebuilt ? 1 : 0));
    }
    // A translation of the axis alone (same range width) also rebuilds.
    const int builds = ZVisibleSpectrumBand::Of(&area).GetBuilds();
    // The size is still that of the last case and the range is still 450 wide, so only the
    // position differs. A cache that compared nothing but size and scale would wrongly keep its
    // image here.
    ASSERT_TRUE(Horizontal().SetUnitMinimumAndMaximumValues(360, 810));
    render([&](QPainter &p) { area.DrawVisibleSpectrum(p); }, QPointF());
    EXPECT_EQ(ZVisibleSpectrumBand::Of(&area).GetBuilds(), builds + 1);
}
