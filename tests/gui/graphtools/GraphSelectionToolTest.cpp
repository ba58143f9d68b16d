/*
 * Drives a ZGraphSelectionTool on a live plot and checks the box, the data rectangle and the pair
 * of selections against each other. Dragging or resizing the box sends its edges through the axes
 * into the data rectangle and, while the tool is enabled, into the independent and dependent
 * selections held by the renderer's bundle. An axis change runs the other way: the box is placed
 * again from the data rectangle and the selections stay put. Expected coordinates come from a
 * Python copy of the axis maps, so a renderer must be bound and the axes scaled before a box is
 * moved. Saving and restoring through XML is checked with intact and damaged elements.
 */
#include "gui/graphtools/ZGraphSelectionTool.h"

#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"

#include "gui/graphtools/GraphToolDataSupport.h"

#include "data/storage/IDataInfo.h"

#include "base/PythonRunner.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

// Every tool built here shares this one scope, so no check depends on tools of differing scope.
const ExperimentUID kScope = ExperimentUID::FromString(QStringLiteral("{7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));

// Adds to the data fixture a bound tool, a mouse drag through the view, and ranges laid out so
// that C++ and Python results compare index by index.
class SelectionToolTest : public GraphToolDataTest {
protected:
    // With a null renderer the tool is returned unbound, with no renderer lists set.
    ZGraphSelectionTool *MakeTool(ZTwoDimensionDataRender *renderer) {
        auto *tool = new ZGraphSelectionTool(plot->Area(), kScope, plot->plotArea, nullptr, 0);  // the data area's
        if (renderer) {
            // A single list with a single entry leaves no choice of renderer: the one passed in is
            // the one bound.
            ZGraphSelectionTool::RendererLists lists{{ZTwoDimensionDataRendererInputDefinition(renderer)}};
            tool->InitializeActiveDataRenderers(lists);
        }
        return tool;
    }
    static ZSmartToolBox *Box(ZGraphSelectionTool *tool) { return tool->GetAnnotation()->GetMainBox(); }
    // A mouse drag of the box by delta, grabbed at its centre, through the view.
    void DragBox(ZSmartToolBox *box, QPointF delta) {
        // The grab point is taken once, before the press. Later positions are measured from this
        // fixed point and not from the box, which moves during the drag.
        const QPointF from = box->mapToScene(box->rect().center());
        QWidget *viewport = plot->view.viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, plot->view.mapFromScene(from));
        // The last move already reaches the release point, so the box is in place before the
        // button goes up. For a delta of (40, 30) the moves are at (10, 7.5), (20, 15), (30, 22.5)
        // and (40, 30), each rounded to a viewport pixel.
        for (int i = 1; i <= 4; ++i) {
            const QPoint at = plot->view.mapFromScene(from + delta * (i / 4.0));
            // A move changes no button, hence NoButton, but it must report the left one as held to
            // count as a drag. sendEvent delivers at once, so no event loop has to run between
            // steps.
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, plot->view.mapFromScene(from + delta));
    }
    // Returned as {begin, end}, so adding the independent and dependent ranges gives four values
    // in the order of a PythonEdges row.
    static QVector<double> Range(const ZSelection &selection) {
        ZDataValue begin, end;
        selection.GetDataRange(begin, end);
        return {begin.GetNumber(), end.GetNumber()};
    }
    // Python's inverse map of each box's edges: [x(left), x(right), y(bottom), y(top)] per box.
    QVector<QVector<double>> PythonEdges(const QStringList &boxes) {
        // One Python process maps the whole batch, and the rows come back in the order of the
        // boxes. Pixel y grows downwards, so the bottom edge, t + h, gives the lower data value:
        // [120,90,200,150] is read at x 120 and 320, then at y 240 and 90. repr prints enough
        // digits to restore each double exactly.
        QByteArray out;
        const QString script = QString::fromLatin1(kAxisMapPython) + QStringLiteral(R"(
import json, sys
ax = json.loads(sys.argv[1]); ay = json.loads(sys.argv[2])
for l, t, w, h in json.loads(sys.argv[3]):
    print(' '.join(repr(v) for v in (xval(ax, l), xval(ax, l + w), yval(ay, t + h), yval(ay, t))))
)");
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. Callers therefore check the number of rows before they index them.
        EXPECT_TRUE(RunPython(script, &out, {AxisJson(plot->X()), AxisJson(plot->Y()),
                                             QLatin1Char('[') + boxes.join(QLatin1Char(',')) + QLatin1Char(']')}))
            << out.constData();
        QVector<QVector<double>> rows;
        // Trimming first drops the newline after the last print, which would otherwise add a row
        // of its own.
        for (const QByteArray &line : out.trimmed().split('\n')) {
            QVector<double> row;
            for (const QByteArray &v : line.split(' '))
                row << v.toDouble();
            rows << row;
        }
        return rows;
    }
};

// The tolerance is relative for large values and absolute below 1, so an expected value near zero
// doesn't demand an exact match: 12.25 allows 1.225e-11, 0.5 allows 1e-12. A NaN fails, since it
// compares false.
void ExpectRelative(double actual, double expected, const char *what) {
    EXPECT_LE(std::abs(actual - expected), 1e-12 * std::max(1.0, std::abs(expected))) << what << " " << actual
                                                                                        << " vs " << expected;
}

} // namespace

// Seeded drags by mouse and resizes on real axes: after each, both selections and the data
// rectangle are Python's inverse map of the box's edges, and the bundle holds the pair.
TEST_F(SelectionToolTest, SelectionsFollowDragsAndResizesAsPythonMapsThem) {
    QRandomGenerator random(9501);
    ZTwoDimensionDataRender *renderer = AddRenderer(RandomValues(random, 300, 0, 10), RandomValues(random, 300, -5, 5));
    ASSERT_NE(renderer, nullptr);
    // Neither range starts at zero and the two spans differ, so a map that dropped the minimum or
    // swapped the axes would show.
    ASSERT_TRUE(plot->X()->SetUnitMinimumAndMaximumValues(-1.5, 12.25));
    ASSERT_TRUE(plot->Y()->SetUnitMinimumAndMaximumValues(-7, 6.5));
    ZGraphSelectionTool *tool = MakeTool(renderer);
    ZSmartToolBox *box = Box(tool);
    // Until the box is first moved or resized the selection holds this default range, not one
    // derived from the box.
    EXPECT_EQ(Range(tool->GetDefinition().GetIndependentSelection()), (QVector<double>{0.0, 1.0}));

    QStringList boxes;
    QVector<QVector<double>> seen;  // selections, then data rectangle, per step
    const QSizeF area = plot->Area()->size();
    for (int step = 0; step < 16; ++step) {
        // Even steps drag with the mouse and odd ones set the geometry directly, eight of each, so
        // both ways of changing the box must update the tool.
        if (step % 2 == 0) {
            const QRectF g = box->geometry();
            // The target keeps the whole box at least 10 pixels inside the area: in an area 600
            // wide, a box 200 wide gets an x from 10 to 390.
            const QPointF target(Uniform(random, 10, area.width() - g.width() - 10),
                                 Uniform(random, 10, area.height() - g.height() - 10));
            // DragBox works in whole viewport pixels, so the delta is rounded to whole pixels too.
            DragBox(box, QPointF(std::round(target.x() - g.x()), std::round(target.y() - g.y())));
        } else {
            const double w = Uniform(random, 30, 300), h = Uniform(random, 30, 250);
            box->setGeometry(QRectF(Uniform(random, 0, area.width() - w), Uniform(random, 0, area.height() - h), w, h));
        }
        // The geometry the box really took is recorded, not the one asked for, so rounding in the
        // drag can't upset the comparison.
        boxes << RectJson(box->geometry());
        seen << (Range(tool->GetDefinition().GetIndependentSelection()) +
                 Range(tool->GetDefinition().GetDependentSelection()));
        seen << QVector<double>{tool->GetIndependentBegin(), tool->GetIndependentEnd(), tool->GetDependentBegin(),
                                tool->GetDependentEnd()};
    }
    // The last step sets the geometry without a press, so the active state seen here has outlasted
    // it.
    EXPECT_TRUE(tool->GetSelectionActive()) << "a pressed box has focus, which activates its pair";
    const QVector<QVector<double>> expected = PythonEdges(boxes);
    ASSERT_EQ(expected.size(), boxes.size());
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        for (int k = 0; k < 4; ++k) {
            // Each step added two rows: step 3 has its selections in row 6 and its data rectangle
            // in row 7. Both use the order x begin, x end, y begin, y end.
            ExpectRelative(seen[2 * i][k], expected[i][k], "selection");
            ExpectRelative(seen[2 * i + 1][k], expected[i][k], "data rectangle");
        }
    }

    auto *bundle = dynamic_cast<ZDataBundle2D *>(renderer->GetDataBundle());
    ASSERT_NE(bundle, nullptr);
    // Input 0 holds the independent selections and input 1 the dependent ones.
    for (unsigned input : {0u, 1u}) {
        const ZSelection &own = input == 0 ? tool->GetDefinition().GetIndependentSelection()
                                           : tool->GetDefinition().GetDependentSelection();
        // The input's set keeps the pair's updates in order: the latest is the box's.
        QVector<double> latest;
        // There is no early exit, so the last entry with the tool's identifier wins. If none
        // matches, latest stays empty and the comparison fails.
        for (const ZSelection &held : bundle->GetSelectionList(input))
            if (held.GetSelectionID() == own.GetSelectionID())
                latest = Range(held);
        EXPECT_EQ(latest, Range(own)) << "input " << input;
    }
}

// A disabled tool's box still fills its data rectangle; rescaling and translating the axes put the
// box back over that rectangle as Python maps it, and leave the selections alone; a box never
// moved is not re-mapped.
TEST_F(SelectionToolTest, AxesRemapTheBoxButNotTheSelections) {
    QRandomGenerator random(9502);
    ZTwoDimensionDataRender *renderer = AddRenderer(RandomValues(random, 50, 0, 10), RandomValues(random, 50, 0, 10));
    ASSERT_TRUE(plot->X()->SetUnitMinimumAndMaximumValues(0, 10));
    ASSERT_TRUE(plot->Y()->SetUnitMinimumAndMaximumValues(0, 10));
    ZGraphSelectionTool *tool = MakeTool(renderer);
    ZSmartToolBox *box = Box(tool);

    // Never moved or resized: the tool does not place the box from its zero rectangle.
    box->setPos(150, 50);
    // The handler is called directly because the axes themselves haven't changed; setPos alone has
    // left the data rectangle at zero.
    tool->AxisScalingHasChanged(*plot->X());
    EXPECT_EQ(box->pos(), QPointF(150, 50)) << "a zero data rectangle is not mapped";

    // Done while the tool is enabled, so this fills both the data rectangle and the selections.
    // The snapshot below has to be taken before the tool is disabled and dragged.
    box->setGeometry(QRectF(120, 90, 200, 150));
    const QVector<double> selected = Range(tool->GetDefinition().GetIndependentSelection()) +
                                     Range(tool->GetDefinition().GetDependentSelection());
    tool->SetSelectionEnabled(false);
    DragBox(box, QPointF(40, 30));
    // 120 + 40 and 90 + 30, with the size kept. The delta is in whole pixels, so an exact
    // comparison holds.
    EXPECT_EQ(box->geometry(), QRectF(160, 120, 200, 150));
    const QVector<QVector<double>> moved = PythonEdges({RectJson(box->geometry())});
    ASSERT_EQ(moved.size(), 1);
    ExpectRelative(tool->GetIndependentBegin(), moved[0][0], "x begin");
    ExpectRelative(tool->GetDependentEnd(), moved[0][3], "y end");
    // From here on the two differ: the selections still describe the box at (120, 90), the data
    // rectangle the one at (160, 120).
    EXPECT_EQ(Range(tool->GetDefinition().GetIndependentSelection()) +
                  Range(tool->GetDefinition().GetDependentSelection()),
              selected)
        << "a disabled tool does not move its selections";

    // Seventeen significant digits carry a double through text unchanged. The text is built once,
    // before the axes change, so any drift of the box over the six changes would add up and show.
    const QString rectangle = QStringLiteral("[%1,%2,%3,%4]")
                                  .arg(tool->GetIndependentBegin(), 0, 'g', 17)
                                  .arg(tool->GetIndependentEnd(), 0, 'g', 17)
                                  .arg(tool->GetDependentBegin(), 0, 'g', 17)
                                  .arg(tool->GetDependentEnd(), 0, 'g', 17);
    for (int change = 0; change < 6; ++change) {
        SCOPED_TRACE(change);
        // Even changes rescale and odd ones shift. The minimum is at most 1 and the maximum at
        // least 9, so a rescaled axis can't be inverted or empty; a shift of up to 2 units moves
        // both ends.
        if (change % 2 == 0) {
            ASSERT_TRUE(plot->X()->SetUnitMinimumAndMaximumValues(Uniform(random, -8, 1), Uniform(random, 9, 25)));
            ASSERT_TRUE(plot->Y()->SetUnitMinimumAndMaximumValues(Uniform(random, -8, 1), Uniform(random, 9, 25)));
        } else {
            ASSERT_TRUE(plot->X()->TranslateAxisRulerDataSpace(Uniform(random, -2, 2), true));
            ASSERT_TRUE(plot->Y()->TranslateAxisRulerDataSpace(Uniform(random, -2, 2), true));
        }
        QByteArray out;
        // This is the forward map, from data to pixels. The top edge comes from the dependent end,
        // as larger values lie higher up. Width follows the scale: a box 200 pixels wide on a span
        // of 10 units becomes 100 wide when the span grows to 20.
        ASSERT_TRUE(RunPython(QString::fromLatin1(kAxisMapPython) + QStringLiteral(R"(
import json, sys
ax = json.loads(sys.argv[1]); ay = json.loads(sys.argv[2]); xb, xe, yb, ye = json.loads(sys.argv[3])
l, r, t, b = xpix(ax, xb), xpix(ax, xe), ypix(ay, ye), ypix(ay, yb)
print(repr(l), repr(t), repr(r - l), repr(b - t))
)"),
                              &out, {AxisJson(plot->X()), AxisJson(plot->Y()), rectangle}))
            << out.constData();
        const QList<QByteArray> e = out.trimmed().split(' ');
        ASSERT_EQ(e.size(), 4);
        const QRectF g = box->geometry();
        EXPECT_NEAR(g.x(), e[0].toDouble(), 1e-6);
        EXPECT_NEAR(g.y(), e[1].toDouble(), 1e-6);
        EXPECT_NEAR(g.width(), e[2].toDouble(), 1e-6);
        EXPECT_NEAR(g.height(), e[3].toDouble(), 1e-6);
        EXPECT_EQ(Range(tool->GetDefinition().GetIndependentSelection()) +
                      Range(tool->GetDefinition().GetDependentSelection()),
                  selected);
    }
}

// Which renderer the tool binds to, the axes it listens to, deleting by another run's token, and
// the colours of the box.
TEST_F(SelectionToolTest, RendererBindingAxesAndColours) {
    QRandomGenerator random(9503);
    ZTwoDimensionDataRender *first = AddRenderer(RandomValues(random, 20, 0, 1), RandomValues(random, 20, 0, 1));
    ZTwoDimensionDataRender *second = AddRenderer(RandomValues(random, 20, 0, 1), RandomValues(random, 20, 0, 1));
    // Built directly and not through MakeTool, so that it starts without a renderer.
    auto *tool = new ZGraphSelectionTool(plot->Area(), kScope, plot->plotArea, nullptr, 1);
    ZSmartToolBox *box = Box(tool);

    // Nothing bound, no axes listed: refreshing and an axis change leave box and selections alone.
    box->setGeometry(QRectF(50, 60, 100, 80));
    tool->RefreshActiveDataRenderers();
    EXPECT_EQ(tool->GetDefinition().GetInputDefinition().GetDataRenderer(), nullptr);
    tool->AxisScalingHasChanged(*plot->X());
    EXPECT_EQ(box->geometry(), QRectF(50, 60, 100, 80));
    // Unlike a bound tool, which starts at 0 to 1, an unbound one has an empty selection, and
    // setting the box's geometry doesn't fill it.
    EXPECT_TRUE(tool->GetDefinition().GetIndependentSelection().IsEmpty());

    // The lists are walked to the end and each entry replaces the one before, so second wins over
    // first. The empty third list leaves that binding in place.
    ZGraphSelectionTool::RendererLists lists{{ZTwoDimensionDataRendererInputDefinition(first)},
                                             {ZTwoDimensionDataRendererInputDefinition(second)},
                                             {}};
    tool->InitializeActiveDataRenderers(lists);
    EXPECT_EQ(tool->GetDefinition().GetInputDefinition().GetDataRenderer(), second) << "the last entry visited";
    EXPECT_EQ(tool->GetDataToken(), ZTwoDimensionDataRendererInputDefinition(second).GetDependentToken());
    // Moves the selections off their default range; otherwise the reset checked after the refresh
    // would prove nothing.
    box->setGeometry(QRectF(50, 60, 120, 90));
    EXPECT_NE(Range(tool->GetDefinition().GetIndependentSelection()), (QVector<double>{0.0, 1.0}));
    // Refreshing picks by the opposite rule to initializing, the first entry and not the last, and
    // puts both selections back to 0 to 1.
    tool->RefreshActiveDataRenderers();
    EXPECT_EQ(tool->GetDefinition().GetInputDefinition().GetDataRenderer(), first) << "the first entry";
    EXPECT_EQ(Range(tool->GetDefinition().GetIndependentSelection()), (QVector<double>{0.0, 1.0}));
    EXPECT_EQ(Range(tool->GetDefinition().GetDependentSelection()), (QVector<double>{0.0, 1.0}));

    // Listening: each axis once.
    ASSERT_EQ(tool->GetIndependentAxes(), (QVector<ZLinearAxis *>{plot->X()}));
    ASSERT_EQ(tool->GetDependentAxes(), (QVector<ZLinearAxis *>{plot->Y()}));
    // Both renderers share these axes and the tool has been bound twice, yet each axis is listed
    // once. Adding one again returns false and leaves a single registration of the tool with the
    // axis.
    QVector<ZLinearAxis *> independent = tool->GetIndependentAxes();
    EXPECT_FALSE(tool->AddAssociatedAxis(plot->X(), independent, true));
    EXPECT_EQ(plot->X()->GetCustomers().count(tool), 1);

    // Colours: the data set's colour at alpha 60; a given colour keeps its own alpha.
    ZData::IDataInfo *info = second->GetDataBundle()->GetInputDataInfo(1);
    ASSERT_NE(info, nullptr);
    // The stored colour's own alpha is replaced by 60 before comparing, as the tool does for a
    // colour taken from the data set.
    QColor dataColour = QColor::fromRgba(info->GetDataSetColor().GetValue());
    dataColour.setAlpha(60);
    EXPECT_EQ(box->mFocusedFillColor, dataColour);
    EXPECT_EQ(box->mFocusedOpacity, 60);
    EXPECT_EQ(box->mNotFocusedOpacity, 15);
    tool->SetColor(QColor(10, 20, 30, 200));
    EXPECT_EQ(box->mFocusedFillColor, QColor(10, 20, 30, 200));
    tool->SetSelectionEnabled(false);
    // Disabling overrides even a colour set by hand, and the unfocused opacity goes from 15 to 30.
    EXPECT_EQ(box->mFocusedFillColor, QColor(QStringLiteral("gainsBoro")));
    EXPECT_EQ(box->mNotFocusedOpacity, 30);
    tool->SetSelectionEnabled(true);

    // Deleting another run's token changes nothing; the tool's own hides the box.
    tool->InitializeActiveDataRenderers(lists);
    // Initializing again has bound the tool to second, which makes first's token a foreign one.
    // After the refresh above it would have been the tool's own.
    tool->DeleteTool(ZTwoDimensionDataRendererInputDefinition(first).GetDependentToken());
    EXPECT_TRUE(box->mShow);
    // Deleting hides the box and deactivates the pair but keeps the tool object, which is why the
    // same token can restore it below.
    tool->DeleteTool(tool->GetDataToken());
    EXPECT_FALSE(box->mShow);
    EXPECT_FALSE(tool->GetSelectionActive());
    tool->RestoreTool(tool->GetDataToken());
    EXPECT_TRUE(box->mShow);
    EXPECT_TRUE(tool->GetSelectionActive());
}

// Saved XML as Python's xml.etree reads it; reopened selections go into the bundle; damaged
// selection elements open as far as they read; a tool without a renderer names the null id.
TEST_F(SelectionToolTest, XmlRoundTripAndDamagedSelections) {
    QRandomGenerator random(9504);
    ZTwoDimensionDataRender *renderer = AddRenderer(RandomValues(random, 40, 0, 10), RandomValues(random, 40, 0, 10));
    ASSERT_TRUE(plot->X()->SetUnitMinimumAndMaximumValues(0, 10));
    ASSERT_TRUE(plot->Y()->SetUnitMinimumAndMaximumValues(0, 10));
    ZGraphSelectionTool *tool = MakeTool(renderer);
    // Gives the selections ranges of their own, so that a restored pair can be told from the
    // default one.
    Box(tool)->setGeometry(QRectF(100, 100, 240, 160));

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Tool"));
    // QDomElement is a handle to a shared node, so attributes saved into it after this line still
    // reach the document that is written out.
    document.appendChild(element);
    tool->SaveAttributes(element);
    const QString path = mStaging.path() + QStringLiteral("/selection.xml");
    {
        // The inner scope closes the file, and so flushes it, before Python opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.toByteArray());
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(R"(
import sys, xml.etree.ElementTree as ET
e = ET.parse(sys.argv[1]).getroot()
d = e.find('LineGraphIndividualSelectionDefinitionElement')
print(e.get('ZTDDRUniqueId'), e.get('LineGraphSelectionEnabled'), e.find('SmartTool') is not None,
      [c.tag for c in d])
)",
                          &out, {path}))
        << out.constData();
    // The first TRUE is the saved attribute's text; the second is Python's answer that a SmartTool
    // child exists. The independent element must come before the dependent one.
    EXPECT_EQ(QString::fromUtf8(out.trimmed()),
              renderer->GetUniqueID().GetUuid().toString() +
                  QStringLiteral(" TRUE True ['LineGraphIndividualSelectionUnitIndependentElement', "
                                 "'LineGraphIndividualSelectionUnitDependentElement']"));

    const QVector<double> savedX = Range(tool->GetDefinition().GetIndependentSelection());
    const QVector<double> savedY = Range(tool->GetDefinition().GetDependentSelection());
    auto *bundle = dynamic_cast<ZDataBundle2D *>(renderer->GetDataBundle());
    ZGraphSelectionTool *reopened = MakeTool(renderer);
    // Restores from the element in memory; the file served only the Python check.
    reopened->RestoreAttributes(element);
    EXPECT_TRUE(reopened->IsSelectionEnabled());
    EXPECT_EQ(Range(reopened->GetDefinition().GetIndependentSelection()), savedX);
    EXPECT_EQ(Range(reopened->GetDefinition().GetDependentSelection()), savedY);
    for (unsigned input : {0u, 1u}) {
        const ZSelection &own = input == 0 ? reopened->GetDefinition().GetIndependentSelection()
                                           : reopened->GetDefinition().GetDependentSelection();
        // The search below matches by identifier, so a null one would make a match meaningless.
        EXPECT_FALSE(own.GetSelectionID().IsNull());
        QVector<double> latest;
        for (const ZSelection &held : bundle->GetSelectionList(input))
            if (held.GetSelectionID() == own.GetSelectionID())
                latest = Range(held);
        EXPECT_EQ(latest, Range(own)) << "the reopened pair is in the bundle, input " << input;
    }
    // A disabled tool reopens disabled.
    reopened->SetSelectionEnabled(false);
    // This element is never attached to the document; saving and restoring need only the element
    // itself.
    QDomElement disabled = document.createElement(QStringLiteral("Disabled"));
    reopened->SaveAttributes(disabled);
    EXPECT_EQ(disabled.attribute(QStringLiteral("LineGraphSelectionEnabled")), QStringLiteral("FALSE"));
    ZGraphSelectionTool *reopenedDisabled = MakeTool(renderer);
    reopenedDisabled->RestoreAttributes(disabled);
    EXPECT_FALSE(reopenedDisabled->IsSelectionEnabled());
    EXPECT_FALSE(reopenedDisabled->GetSelectionActive());
    for (const auto &list : reopened->GetRendererDefinitions())
        for (const auto &entry : list)
            EXPECT_EQ(entry.GetDataRenderer(), reopened->GetDefinition().GetInputDefinition().GetDataRenderer());

    // Damaged: the dependent element missing, the independent one's values unreadable.
    QDomElement definition = element.firstChildElement(QStringLiteral("LineGraphIndividualSelectionDefinitionElement"));
    // This edits the saved element in place through shared nodes, so it has to come after the
    // intact restores.
    definition.removeChild(definition.firstChildElement(QStringLiteral("LineGraphIndividualSelectionUnitDependentElement")));
    QDomElement independent = definition.firstChildElement(QStringLiteral("LineGraphIndividualSelectionUnitIndependentElement"));
    // Only attributes that already exist are overwritten, so the count and the indices stay valid
    // during the loop.
    const QDomNamedNodeMap attributes = independent.attributes();
    for (int i = 0; i < attributes.count(); ++i)
        independent.setAttribute(attributes.item(i).nodeName(), QStringLiteral("garbage\x01"));
    ZGraphSelectionTool *damaged = MakeTool(renderer);
    damaged->RestoreAttributes(element);
    // What reads is taken; the ranges then follow the restored box, never anything wider.
    EXPECT_EQ(Range(damaged->GetDefinition().GetIndependentSelection()), savedX);
    // The SmartTool child was left intact, so the box comes back where it was saved. The axes
    // haven't changed since, and mapping its edges again gives the saved ranges, even for the
    // dependent selection whose element is gone.
    EXPECT_EQ(Range(damaged->GetDefinition().GetDependentSelection()), savedY);

    // Without a renderer: the null identifier.
    auto *free = new ZGraphSelectionTool(plot->Area(), kScope, plot->plotArea, nullptr, 2);
    QDomElement freeElement = document.createElement(QStringLiteral("Free"));
    free->SaveAttributes(freeElement);
    // The attribute is written even when nothing is bound; were it left out, it would read as an
    // empty string and fail here.
    EXPECT_EQ(freeElement.attribute(QStringLiteral("ZTDDRUniqueId")), QUuid().toString());
}
