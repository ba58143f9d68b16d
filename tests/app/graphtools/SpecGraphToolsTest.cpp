// The spectrum graph's tool owner, selection tool and text notes, and the graph's autoscale and
// monitor-tool operations, on a real line graph in a shown offscreen view. Documents are read
// back and written hostile by Python's xml.etree; the selection box is checked on screen against
// Python's mapping of the axes.
#include "app/graphtools/CoordinatesToolFixture.h"

#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerLinearAxis.h"

#include "app/graphtools/SpecLinearCurveFit.h"
#include "app/graphtools/SpecSelectionTool.h"
#include "app/graphtools/SpecSmartToolOwner.h"
#include "app/graphtools/SpecTextAnnotationTool.h"
#include "app/pages/SpectrometerTextEdit.h"

#include "gui/foundation/ZTextEditGraphicsItem.h"
#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/graph/ZRenderSetAggregator.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolLine.h"
#include "gui/graphtools/ZVisualControlElement.h"

#include "base/xml/DomUtils.h"
#include "data/analysis/ZSelection.h"
#include "data/bundles/ZDataBundle.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/bundles/ZFindNearestPointEventArgs.h"
#include "data/core/ZAdapterToken.h"

#include "gui/graphtools/AnnotationTestSupport.h"
#include "support/TestPaths.h"

#include <QDomDocument>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QUndoStack>

#include <cmath>

using namespace CoordinatesToolTesting;

namespace {

// The tests repeat these points as plain numbers: row 1 is (515, 2.6), row 2 is (640, 1.9), row 3
// is (777, 3.1), and the autoscale test expects at least 420 to 905 and 0.8 to 3.1. A change here
// has to be carried into those literals, and both lists must keep the same length.
const QVector<double> kX{420, 515, 640, 777, 905};
const QVector<double> kY{0.8, 2.6, 1.9, 3.1, 1.2};

// Shared steps of the tests below. A test makes a curve on axes with a known scale, adds tools
// through the graph's owner as the application would, places a tool's box by its pixels and then
// compares the range the tool stored with what the axes say. Documents go through SaveTools and
// OpenTools, with ClearTools between them so that what is found afterwards came from the document.
class SpecGraphTools : public CoordinatesToolFixture {
protected:
    // Draws kX and kY and puts both axes on a fixed scale that frames them, so that pixel
    // positions used in a test stand for the same values in each run. Returns null when no graph
    // could be made, which callers assert before going on.
    ZTwoDimensionDataRender *MakeSpectrum() {
        ZTwoDimensionDataRender *curve = MakeGraph(0, 3, kX, kY);
        if (curve) {
            // EXPECT and not ASSERT, because an ASSERT leaves the function with a bare return and
            // this one returns a pointer.
            EXPECT_TRUE(mGraph->GetXAxis()->SetUnitMinimumAndMaximumValues(350, 1000));
            EXPECT_TRUE(mGraph->GetYAxis()->SetUnitMinimumAndMaximumValues(-0.1, 4.2));
        }
        return curve;
    }
    // AddTool's result is read back as the owner's last tool, so this must follow the add
    // directly. The cast gives null when the last tool is of another kind. A null curve is allowed
    // and makes a selection without a renderer.
    SpecSelectionTool *AddSelection(ZTwoDimensionDataRender *curve) {
        mGraph->AddTool(SmartTool::Selection, mGraph->GetPlotArea(), curve);
        return dynamic_cast<SpecSelectionTool *>(mGraph->GetLastTool());
    }
    // The note starts with no renderer. It gets tied to a curve later, when a nearest point answer
    // arrives or when a document says so.
    SpecTextAnnotationTool *AddNote() {
        mGraph->AddTool(SmartTool::TextAnnotation, mGraph->GetPlotArea(), nullptr);
        return dynamic_cast<SpecTextAnnotationTool *>(mGraph->GetLastTool());
    }
    static ZSmartToolBox *Box(ZGraphSelectionTool *tool) { return tool->GetAnnotation()->GetMainBox(); }
    // The qualified call goes straight to the owner's DeleteTool and past the graph's own, which
    // only hides the monitor tool. With the plain call a monitor would survive, and the save and
    // reopen tests would find the old tool instead of the one read from the document.
    void ClearTools() {
        for (ZGraphTool *tool : mGraph->GetTools())
            mGraph->SpecSmartToolOwner::DeleteTool(tool);
    }
    // The box in pixels the stored range maps to under the axes' current scales.
    QRectF RangeRect(const SpecSelectionTool *tool) const {
        ZLinearAxis *x = mGraph->GetXAxis();
        ZLinearAxis *y = mGraph->GetYAxis();
        const double left = x->ValueToPixel(tool->GetIndependentBegin());
        // Pixels count downwards while values count upwards, so the upper end of the dependent
        // range gives the top edge. For a range of 1 to 3 the top is the pixel of 3 and the height
        // is the pixel of 1 less the pixel of 3, which is positive.
        const double top = y->ValueToPixel(tool->GetDependentEnd());
        return QRectF(left, top, x->ValueToPixel(tool->GetIndependentEnd()) - left,
                      y->ValueToPixel(tool->GetDependentBegin()) - top);
    }
    // Press, MoveHeld and Release take scene positions and send real events to the viewport, so
    // hit testing and mouse grabbing run as for a user. A drag is Press, one or more MoveHeld,
    // then Release at the last position.
    void Press(QPointF scene) { QTest::mousePress(mView->viewport(), Qt::LeftButton, {}, View(scene)); }
    void MoveHeld(QPointF scene) {
        const QPoint at = View(scene);
        // A move event has no button of its own, so the first argument is NoButton, while the
        // second says that the left button is held down. Without the held button the items would
        // see a hover and not a drag.
        QMouseEvent move(QEvent::MouseMove, at, mView->viewport()->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(mView->viewport(), &move);
    }
    void Release(QPointF scene) { QTest::mouseRelease(mView->viewport(), Qt::LeftButton, {}, View(scene)); }
};

// Compares the four edges one by one, so the tolerance limits how far an edge is off and not the
// sum of the errors. A NaN edge makes its comparison false, so a box with an undefined position
// does not pass as near.
bool Near(const QRectF &a, const QRectF &b, double tolerance) {
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance &&
           std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

// A note on a fine screen, so a press that moves under 4 pixels counts as a click.
class FineScreenNote : public SpecTextAnnotationTool {
public:
    using SpecTextAnnotationTool::SpecTextAnnotationTool;
    // A fixed density keeps the press test independent of the screen it runs on.
    double ScreenDotsPerInch() const override { return 120.0; }
};

} // namespace

// ---- the owner's document ----

TEST_F(SpecGraphTools, OwnerSavesPerPlotAreaAndReopensTheSameTools) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    // A second graph lends the first plot area of the list, which holds none of the tools.
    auto *other = new SpectrometerLineGraph(nullptr, &mLegend, &mInfo, true, false, -0.1, 4.2, false, 0);
    // The scene takes ownership of the second graph, which is why the test does not delete it.
    mScene->addItem(other);
    // The order of this list is the order of the PlotArea elements in the document, and OpenTools
    // matches them by the same order. The test therefore expects element 0 empty and the tools in
    // element 1, and it must pass the same list to both calls.
    const QList<ZPlotArea *> areas{other->GetPlotArea(), mGraph->GetPlotArea()};

    QDomDocument empty;
    QDomElement emptyRoot = empty.createElement(QStringLiteral("LineGraph"));
    empty.appendChild(emptyRoot);
    mGraph->SaveTools(emptyRoot, areas);
    EXPECT_TRUE(emptyRoot.firstChildElement().isNull()) << "an owner without tools writes nothing";

    // Selection, note, coordinates tool: the order of adding is the order in which the document
    // lists the tools and in which they come back. The expected tag list and the casts of tools[0]
    // to tools[2] below rest on it.
    SpecSelectionTool *selection = AddSelection(curve);
    ASSERT_NE(selection, nullptr);
    EXPECT_TRUE(mGraph->HasSelectionTool(curve));
    ASSERT_NE(AddNote(), nullptr);
    mGraph->AddTool(SmartTool::Coordinates, mGraph->GetPlotArea(), nullptr);
    ASSERT_EQ(mGraph->GetToolCount(), 3);
    // Placing the shown box makes the tool take its range from the new pixels, here x from 200 to
    // 350 and y from 100 to 220. The four values are copied out now because the tool is deleted
    // before the reopened one is compared.
    Box(selection)->setGeometry(QRectF(200, 100, 150, 120));
    const double range[4] = {selection->GetIndependentBegin(), selection->GetIndependentEnd(),
                             selection->GetDependentBegin(), selection->GetDependentEnd()};
    EXPECT_LT(range[0], range[1]);
    EXPECT_LT(range[2], range[3]);

    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("LineGraph"));
    doc.appendChild(root);
    mGraph->SaveTools(root, areas);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tools.xml"));
    {
        // The inner block ends the life of the file object, which flushes and closes it, so that
        // Python reads the complete document.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(doc.toByteArray());
    }
    QByteArray out;
    // Reads the document with a parser that shares no code with the writer. Each level is looked
    // up with a fallback, so a missing owner or area comes out as a count or an empty list that
    // the checks below can report, and not as a Python traceback.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, json, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
owners = root.findall('SmartToolOwner')
areas = owners[0].findall('PlotArea') if owners else []
sel = areas[1].find('GraphSelectionTool') if len(areas) > 1 else None
print(json.dumps({'owners': len(owners), 'areas': [[c.tag for c in a] for a in areas],
  'range': [float(sel.get(n)) for n in ('LineGraphSelectionIndependentMinimum', 'LineGraphSelectionIndependentMaximum',
            'LineGraphSelectionDependentMinimum', 'LineGraphSelectionDependentMaximum')] if sel is not None else [],
  'id': sel.get('ZTDDRUniqueId') if sel is not None else None}))
)"),
                          &out, {path}));
    const QJsonObject read = QJsonDocument::fromJson(out).object();
    EXPECT_EQ(read.value("owners").toInt(), 1);
    const QJsonArray readAreas = read.value("areas").toArray();
    // This has to stop the test, since the next lines index both areas.
    ASSERT_EQ(readAreas.size(), 2);
    EXPECT_TRUE(readAreas[0].toArray().isEmpty());
    EXPECT_EQ(readAreas[1].toArray(),
              (QJsonArray{"GraphSelectionTool", "TextAnnotation", "CoordinatesTool"}));
    const QJsonArray readRange = read.value("range").toArray();
    ASSERT_EQ(readRange.size(), 4);
    // The allowance is relative with a floor of 1e-9: a value near 500 may be off by 5e-7, one
    // below 1 by 1e-9. It covers the rounding of a number written as text and read again.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(readRange[i].toDouble(), range[i], 1e-9 * std::max(1.0, std::abs(range[i])));
    // Compared as QUuid values and not as text, so the letter case of the id plays no part.
    EXPECT_EQ(QUuid(read.value("id").toString()), curve->GetUniqueID().GetUuid());

    // The axes change before the document comes back: the box follows the stored data range.
    ClearTools();
    // Both scales differ from the 350 to 1000 and -0.1 to 4.2 used when saving. A tool that came
    // back at its old pixels would then sit beside its range and fail the comparison with
    // RangeRect.
    ASSERT_TRUE(mGraph->GetXAxis()->SetUnitMinimumAndMaximumValues(400, 900));
    ASSERT_TRUE(mGraph->GetYAxis()->SetUnitMinimumAndMaximumValues(0, 5));
    mGraph->OpenTools(root, areas);
    const QList<ZGraphTool *> tools = mGraph->GetTools();
    ASSERT_EQ(tools.size(), 3);
    auto *restored = dynamic_cast<SpecSelectionTool *>(tools[0]);
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(dynamic_cast<SpecTextAnnotationTool *>(tools[1]), nullptr);
    EXPECT_NE(dynamic_cast<SpecCoordinatesTool *>(tools[2]), nullptr);
    for (ZGraphTool *tool : tools)
        EXPECT_EQ(tool->GetPlotArea(), mGraph->GetPlotArea());
    EXPECT_EQ(restored->GetDataRenderer(), curve);
    // Compared with the numbers Python read and not with the range before saving: both come from
    // the same text in the document, so digits lost in writing cannot blur the check of reading.
    EXPECT_DOUBLE_EQ(restored->GetIndependentBegin(), readRange[0].toDouble());
    EXPECT_DOUBLE_EQ(restored->GetDependentEnd(), readRange[3].toDouble());
    EXPECT_TRUE(Near(Box(restored)->geometry(), RangeRect(restored), 0.5))
        << "box at " << Box(restored)->geometry().left() << "," << Box(restored)->geometry().top();
}

// Opens documents that are damaged in one way each and checks that the graph ends with the
// expected number of tools and with finite, usable values in them. Nothing here may depend on the
// case before, so the tools are cleared at the start of each pass.
TEST_F(SpecGraphTools, HostileDocumentsOpenToADefinedState) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    QByteArray out;
    // Each case is a name, the document and the number of tools it should give for a list of one
    // plot area. Three PlotArea elements give 1 tool because two have no area to go to. Among the
    // unknown tags only TextAnnotation counts, as the lower-case graphselectiontool does not match
    // the tag name. The undamaged range is 500 to 700 by 1 to 3.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import json, xml.etree.ElementTree as ET
R = ['LineGraphSelectionIndependentMinimum', 'LineGraphSelectionIndependentMaximum',
     'LineGraphSelectionDependentMinimum', 'LineGraphSelectionDependentMaximum']
def doc(*areas):
    g = ET.Element('LineGraph'); o = ET.SubElement(g, 'SmartToolOwner')
    for tools in areas:
        a = ET.SubElement(o, 'PlotArea')
        for tag, attrs in tools: ET.SubElement(a, tag, attrs)
    return ET.tostring(g, encoding='unicode')
full = dict(zip(R, ['500', '700', '1', '3']))
cases = [
  ['surplus plot areas', doc([('GraphSelectionTool', full)], [('GraphSelectionTool', full)], [('TextAnnotation', {})]), 1],
  ['unknown tags', doc([('Foo', {}), ('TextAnnotation', {}), ('graphselectiontool', {}), ('Bar', {'x': '1'})]), 1],
  ['unknown renderer id', doc([('GraphSelectionTool', dict(full, ZTDDRUniqueId='{12345678-1234-1234-1234-123456789abc}'))]), 1],
  ['one range attribute missing', doc([('GraphSelectionTool', {k: v for k, v in full.items() if k != R[2]})]), 1],
  ['nan ranges', doc([('GraphSelectionTool', dict(zip(R, ['nan', 'nan', 'inf', 'x'])))]), 1],
  ['note without its point', doc([('TextAnnotation', {'TextAnnotationToolAssociatedWithData': 'TRUE', 'ZTDDRUniqueId': 'junk'})]), 1],
  ['no plot areas', '<LineGraph><SmartToolOwner/></LineGraph>', 0],
]
print(json.dumps(cases))
)"),
                          &out));
    const QJsonArray cases = QJsonDocument::fromJson(out).array();
    // Stops here when the script printed something else, and shows its output. Otherwise the loop
    // could run over an empty list and pass without a check.
    ASSERT_EQ(cases.size(), 7) << out.constData();
    for (const QJsonValue &value : cases) {
        const QJsonArray c = value.toArray();
        SCOPED_TRACE(c[0].toString().toStdString());
        ClearTools();
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(c[1].toString()));
        QDomElement root = doc.documentElement();
        const QRectF defaultBox(QPointF(-1, -1), QSizeF());
        // The list holds one plot area whatever the document holds, which is what makes the
        // further areas of the first case surplus.
        mGraph->OpenTools(root, {mGraph->GetPlotArea()});
        const QList<ZGraphTool *> tools = mGraph->GetTools();
        // Must stop the pass on a wrong count, because the named cases below read tools[0].
        ASSERT_EQ(tools.size(), c[2].toInt());
        for (ZGraphTool *tool : tools) {
            if (auto *selection = dynamic_cast<SpecSelectionTool *>(tool)) {
                // Every selection finds a renderer (the fallback when the id is unknown) and a finite box.
                EXPECT_EQ(selection->GetDataRenderer(), curve);
                const QRectF g = Box(selection)->geometry();
                // A NaN or infinity taken from the document would spread through the axis mapping
                // into the item's geometry, so position and size are checked as well as the stored
                // range.
                EXPECT_TRUE(std::isfinite(g.left()) && std::isfinite(g.top()) && std::isfinite(g.width()) &&
                            std::isfinite(g.height()));
                EXPECT_TRUE(std::isfinite(selection->GetIndependentBegin()) &&
                            std::isfinite(selection->GetDependentEnd()));
            }
            // Reached by the notes of two cases, one without attributes and one that claims to be
            // tied to data but has a junk id and no point. Both fall back to the origin.
            if (auto *note = dynamic_cast<SpecTextAnnotationTool *>(tool))
                EXPECT_EQ(note->GetBoxAssociatedPoint(), QPointF(0, 0));
        }
        // The begin was written as nan and the dependent end as x, so one is a number that is not
        // finite and the other is no number. Both must read as exactly 0.
        if (c[0].toString() == QLatin1String("nan ranges")) {
            auto *selection = dynamic_cast<SpecSelectionTool *>(tools[0]);
            ASSERT_NE(selection, nullptr);
            EXPECT_EQ(selection->GetIndependentBegin(), 0.0);
            EXPECT_EQ(selection->GetDependentEnd(), 0.0);
        }
        // The one tool opened is a selection, so it did not come from the third element, which
        // holds a note.
        if (c[0].toString() == QLatin1String("surplus plot areas"))
            EXPECT_NE(dynamic_cast<SpecSelectionTool *>(tools[0]), nullptr);
    }
}

// A selection can exist without a curve. Its document then leaves the renderer id out instead of
// writing an empty one, while the range is written as usual, so reopening can use the fallback
// renderer checked in the test above.
TEST_F(SpecGraphTools, SelectionWithoutRendererWritesNoRendererId) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    SpecSelectionTool *selection = AddSelection(nullptr);
    ASSERT_NE(selection, nullptr);
    // A selection that belongs to no curve is not reported as the selection of this one.
    EXPECT_FALSE(mGraph->IsSelectionToolVisible(curve));
    QDomDocument doc;
    QDomElement area = doc.createElement(QStringLiteral("PlotArea"));
    // SaveAttributes adds its own child element below the one passed in, so the attributes are
    // looked for in that child and not in the PlotArea.
    selection->SaveAttributes(area);
    const QDomElement saved = area.firstChildElement(QStringLiteral("GraphSelectionTool"));
    ASSERT_FALSE(saved.isNull());
    EXPECT_FALSE(saved.hasAttribute(QStringLiteral("ZTDDRUniqueId")));
    EXPECT_TRUE(saved.hasAttribute(QStringLiteral("LineGraphSelectionDependentMaximum")));
}

// ---- selection ----

TEST_F(SpecGraphTools, SelectionHidesWithItsCurveAndComesBackOnItsRange) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    // A strong red, so that a fill derived from the curve's colour could not be mistaken for the
    // black expected next.
    curve->SetBaseColor(QColor(220, 20, 20));
    SpecSelectionTool *selection = AddSelection(curve);
    ASSERT_NE(selection, nullptr);
    // Black at alpha 60 whatever the curve's colour.
    EXPECT_EQ(selection->GetEnabledLook().mFillColor, QColor(0, 0, 0, 60));
    Box(selection)->setGeometry(QRectF(220, 90, 160, 140));
    // Changing a curve's shown state does not by itself stand for the tools in these tests:
    // SetGraphToolVisible goes over them and sets their boxes to match. It is called after every
    // change of the curve here.
    mGraph->SetGraphToolVisible();
    ASSERT_TRUE(Box(selection)->isVisible());
    EXPECT_TRUE(mGraph->IsSelectionToolVisible(curve));
    const double begin = selection->GetIndependentBegin(), top = selection->GetDependentEnd();

    curve->SetShowRenderer(false);
    mGraph->SetGraphToolVisible();
    EXPECT_FALSE(selection->IsRendererShown());
    EXPECT_FALSE(Box(selection)->isVisible());
    EXPECT_FALSE(selection->GetSelectionActive());
    EXPECT_FALSE(mGraph->IsSelectionToolVisible(curve));
    Box(selection)->setGeometry(QRectF(10, 10, 40, 40)); // moved while hidden: the range stays
    // Exact equality, since the range must not be touched at all. A range taken from the hidden
    // box at 10, 10 would differ plainly.
    EXPECT_EQ(selection->GetIndependentBegin(), begin);
    EXPECT_EQ(selection->GetDependentEnd(), top);

    curve->SetShowRenderer(true);
    mGraph->SetGraphToolVisible();
    EXPECT_TRUE(Box(selection)->isVisible());
    EXPECT_TRUE(selection->IsRendererShown());
    // The box was left at 10, 10 with a size of 40 by 40 while hidden. Matching RangeRect shows
    // that it was placed again from the stored range when it came back.
    EXPECT_TRUE(Near(Box(selection)->geometry(), RangeRect(selection), 0.5));
    EXPECT_EQ(selection->GetEnabledLook().mFillColor, QColor(0, 0, 0, 60));
}

// A selection just added is active on its curve: its box dragged with the mouse puts its range
// into the curve's bundle, where the selections stayed inactive until a resize and a moved box
// selected nothing; and each input keeps one selection, where every move appended another.
TEST_F(SpecGraphTools, NewSelectionSelectsWhereItsBoxIsDragged) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    SpecSelectionTool *selection = AddSelection(curve);
    ASSERT_NE(selection, nullptr);
    EXPECT_TRUE(selection->GetSelectionActive());
    ZSmartToolBox *box = Box(selection);
    ASSERT_TRUE(box->isVisible());
    // Pressing in the middle keeps clear of the edges, so the drag moves the box as a whole.
    const QPointF from = box->mapToScene(box->boundingRect().center());
    Press(from);
    // Two moves before the release, so the box reports more than one new position. With a
    // selection added per move, the counts checked below would be above 1.
    MoveHeld(from + QPointF(20, 5));
    MoveHeld(from + QPointF(60, 15));
    Release(from + QPointF(60, 15));
    ZData::IDataBundle2D *bundle = curve->GetDataBundle();
    ASSERT_NE(bundle, nullptr);
    // One selection per input, however often the box moved.
    ASSERT_EQ(bundle->GetNumberOfSelections(0), 1u);
    ASSERT_EQ(bundle->GetNumberOfSelections(1), 1u);
    const ZSelection x = bundle->GetSelectionList(0).first();
    EXPECT_TRUE(x.IsActive());
    ZDataValue begin, end;
    x.GetDataRange(begin, end);
    // The bundle's range is compared with the tool's and then with the box on screen. The second
    // comparison is needed because the first would also hold if both had kept the range from
    // before the drag.
    EXPECT_NEAR(begin.GetNumber(), selection->GetIndependentBegin(), 1e-9);
    EXPECT_NEAR(end.GetNumber(), selection->GetIndependentEnd(), 1e-9);
    EXPECT_NEAR(box->geometry().left(), mGraph->GetXAxis()->ValueToPixel(begin.GetNumber()), 0.5) << "the moved box's range";
}

// Draws one selection into an image, hands Python the axes' scales and the stored range, and lets
// it work out where the edges belong and look for them in the pixels. The mapping is computed
// apart from ValueToPixel, so an error there cannot cancel itself out.
TEST_F(SpecGraphTools, SelectionToolScreenshot) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    SpecSelectionTool *selection = AddSelection(curve);
    ASSERT_NE(selection, nullptr);
    // SetGraphToolVisible is not called after this, so the selection box stays shown although its
    // curve is not.
    curve->SetShowRenderer(false); // white under the box
    Box(selection)->setGeometry(QRectF(240, 120, 200, 150));
    // Rescaled after: the box is placed from the stored range, not left at its old pixels.
    ASSERT_TRUE(mGraph->GetXAxis()->SetUnitMinimumAndMaximumValues(380, 950));
    ASSERT_TRUE(selection->PlaceBoxOnStoredRange());
    // Set directly, so the state of the box does not depend on which window holds the keyboard
    // focus.
    Box(selection)->mFocused = true;
    QApplication::processEvents();

    // The image has the size of the scene part drawn into it, so one scene unit is one pixel and
    // Python can use scene positions as pixel indices without scaling.
    QImage image(800, 500, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    mScene->render(&painter, QRectF(0, 0, 800, 500), QRectF(0, 0, 800, 500));
    // The painter has to finish before the image is saved, as it may still hold drawing for it.
    painter.end();
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("selection_tool.png"));
    ASSERT_TRUE(image.save(path));

    // The axes map values to pixels inside the data area, so Python adds this origin to get
    // positions in the image.
    const QPointF origin = Area()->mapToScene(QPointF(0, 0));
    // 17 significant digits are enough to carry a double through text without change, so the
    // expected edges come from exactly the range the tool holds.
    const QString info =
        QStringLiteral("{\"origin\":%1,\"x\":%2,\"y\":%3,\"range\":[%4,%5,%6,%7]}")
            .arg(PointJson(origin), AxisJson(mGraph->GetXAxis()), AxisJson(mGraph->GetYAxis()))
            .arg(selection->GetIndependentBegin(), 0, 'g', 17)
            .arg(selection->GetIndependentEnd(), 0, 'g', 17)
            .arg(selection->GetDependentBegin(), 0, 'g', 17)
            .arg(selection->GetDependentEnd(), 0, 'g', 17);
    QByteArray out;
    // From the centre of the expected box the script walks outwards while pixels are darker than
    // 225, which the fill at 195 is and white is not. The last dark pixel r covers the span up to
    // r + 1, hence r + 1 against the right edge. Four fifths of the middle row must have the fill
    // shade, which leaves room for grid lines. A pixel 6 to the right of the box must be white.
    ASSERT_TRUE(RunPython(QString::fromLatin1(kAxisMapPython) + QStringLiteral(R"(
import sys, json
from PIL import Image
info = json.loads(sys.argv[2])
px = Image.open(sys.argv[1]).convert('RGB').load()
ox, oy = info['origin']
x0, x1, y0, y1 = info['range']
left, right = ox + xpix(info['x'], x0), ox + xpix(info['x'], x1)
top, bottom = oy + ypix(info['y'], y1), oy + ypix(info['y'], y0)
problems = []
# black at alpha 60 over white: 255 * (1 - 60/255) = 195 in every channel (grid lines inside are darker)
cx, cy = int((left + right) / 2), int((top + bottom) / 2)
row = [px[x, cy] for x in range(int(left) + 3, int(right) - 3)]
shade = sum(1 for p in row if all(abs(c - 195) <= 3 for c in p))
if shade < 0.8 * len(row): problems.append(f'{shade}/{len(row)} pixels of the fill colour')
def dark(p): return min(p) < 225  # the fill or the border, not its faint antialiasing
l = cx
while dark(px[l - 1, cy]): l -= 1
r = cx
while dark(px[r + 1, cy]): r += 1
t = cy
while dark(px[cx, t - 1]): t -= 1
b = cy
while dark(px[cx, b + 1]): b += 1
if abs(l - left) > 2 or abs(r + 1 - right) > 2: problems.append(f'x edges {l}..{r} for {left}..{right}')
if abs(t - top) > 2 or abs(b + 1 - bottom) > 2: problems.append(f'y edges {t}..{b} for {top}..{bottom}')
out = px[int(right) + 6, cy]
if any(c < 250 for c in out): problems.append(f'outside the box {out}')
print('ok' if not problems else '; '.join(problems))
)"),
                          &out, {path, info}))
        << out.constData();
    // The script prints ok or a list of what was off, so a failure shows the measured edges next
    // to the axis data.
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << info.toStdString();
}

// ---- text notes ----

TEST_F(SpecGraphTools, NoteAttachesWithinTheAttachDistance) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    curve->SetBaseColor(QColor(30, 90, 200));
    ZRenderSetAggregator *aggregator = mGraph->GetPlotArea()->GetRenderSetAggregator();
    ASSERT_NE(aggregator, nullptr);
    // The answer a search would give for row 2 of the curve, the point (640, 1.9).
    const ZData::ZFindNearestPointEventArgs answer(2, 640, 1.9, true, false, 640, 1.9, 0, 0, false, false);
    struct Case {
        int distance;
        bool attached;
        int indicator;
    };
    // The attach distance is exclusive: 99 still attaches and 100 does not. The indicator shrinks
    // with the distance, from 35 at 0 to 18 at 99. The -1 only fills the field where no indicator
    // is expected.
    const Case cases[] = {{0, true, 35}, {99, true, 18}, {100, false, -1}, {250, false, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.distance);
        SpecTextAnnotationTool *note = AddNote();
        ASSERT_NE(note, nullptr);
        // An anchor move asks for the point; the answer under test is handed in place of the search's.
        note->GetAnnotation()->GetAnchorBox()->mBoxMovedEvent.Raise(0u, QPointF(1, 1));
        ASSERT_TRUE(note->IsNearestPointRequested());
        // Takes back the real request that the anchor move just made. Otherwise the search's own
        // answer could arrive later and replace the one handed over in the next line.
        aggregator->WithdrawRequests(note);
        note->ZRenderSetAggregatorFindNearestPointCompleted(aggregator, curve, answer, c.distance);
        EXPECT_EQ(note->IsAssociatedWithData(), c.attached);
        if (c.attached) {
            // Being attached means three things that must agree: the token of the source the curve
            // displays, the point in axis values and the curve's bundle, to which the note listens
            // for changes. A note out of reach has an empty token and no bundle.
            EXPECT_EQ(note->GetDataToken(), curve->GetDataTokenForDisplayedDataSource());
            EXPECT_EQ(note->GetBoxAssociatedPoint(), QPointF(640, 1.9));
            EXPECT_EQ(note->GetAttachedBundle(), curve->GetDataBundle());
            ASSERT_NE(note->GetNearestPointIndicator(), nullptr);
            EXPECT_EQ(note->GetNearestPointIndicator()->GetAnchorBox()->size(),
                      QSizeF(c.indicator, c.indicator));
        } else {
            EXPECT_EQ(note->GetDataToken(), ZDataToken::EMPTY_TOKEN);
            EXPECT_EQ(note->GetNearestPointIndicator(), nullptr);
            EXPECT_EQ(note->GetAttachedBundle(), nullptr);
        }
        // Each distance starts with a fresh note, so an attachment made by one case cannot carry
        // over into the next.
        mGraph->SpecSmartToolOwner::DeleteTool(note);
    }
}

// An unknown-concentration point nearer to the anchor than the curve's answer (and than 100 by
// |dx| + |dy| on screen) takes the note; the indicator runs from the anchor to the point taken.
TEST_F(SpecGraphTools, NoteSnapsToTheNearerUnknownConcentrationPoint) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    SpectrometerPlotArea *plot = mGraph->GetPlotArea();
    ZRenderSetAggregator *aggregator = plot->GetRenderSetAggregator();
    // Creates the overlay that holds the unknown-concentration points. Its points are replaced for
    // each case below, so what it shows at first does not matter.
    plot->ShowUnknownConcentrationPoints(0, mRun, mRun);
    ASSERT_NE(plot->GetOverlay(), nullptr);
    ZLinearAxis *xAxis = curve->GetIndependentAxis();
    ZLinearAxis *yAxis = curve->GetDependentAxis();
    // The anchor's centre sits on (600, 1.5) as the curve draws it.
    const QPointF anchorPixel(xAxis->ValueToPixel(600), yAxis->ValueToPixel(1.5));
    const ZData::ZFindNearestPointEventArgs answer(2, 640, 1.9, true, false, 640, 1.9, 0, 0, false, false);
    struct Case {
        const char *what;
        double dx, dy;  // the overlay point's offset from the anchor's centre, in pixels
        int curveDistance;
        bool toOverlay, attached;
    };
    // The distances are sums: 10 + 5 = 15 beats 50 but loses to 12, and 40 + 30 = 70 beats 250.
    // The fourth case gives 60 + 40 = 100, which is just out of reach, though the straight line is
    // only about 72. The last gives 120 against a straight 89. These two would attach to the
    // overlay if the distance were measured as a straight line.
    const Case cases[] = {{"overlay nearer than the curve", 10, -5, 50, true, true},
                          {"overlay nearer, curve beyond reach", -40, 30, 250, true, true},
                          {"curve nearer than the overlay", 10, -5, 12, false, true},
                          {"overlay at 100 is too far", 60, 40, 150, false, false},
                          {"overlay too far, curve in reach", 80, -40, 50, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SpecTextAnnotationTool *note = AddNote();
        ASSERT_NE(note, nullptr);
        ZSmartToolBox *anchor = note->GetAnnotation()->GetAnchorBox();
        // An item is positioned by its top left corner in its parent's coordinates. The wanted
        // centre is therefore mapped from the scene to the parent and moved back by half the
        // anchor's size.
        const QPointF half(anchor->size().width() * 0.5, anchor->size().height() * 0.5);
        const QPointF sceneCentre = curve->mapToScene(anchorPixel);
        anchor->setPos(anchor->parentItem()->mapFromScene(sceneCentre) - half);
        // Checks the setup and not the note: if the anchor were off by some pixels, the sums of
        // the cases would no longer hold.
        ASSERT_LT(QLineF(anchor->mapToScene(half), sceneCentre).length(), 0.01);
        // The offset is given in pixels but the overlay stores values, so the position is mapped
        // back through the axes. The note maps it to pixels again when it compares distances.
        const QPointF target(xAxis->PixelToValue(anchorPixel.x() + c.dx), yAxis->PixelToValue(anchorPixel.y() + c.dy));
        ASSERT_TRUE(plot->GetOverlay()->SetValues({ZDataValue(target.x())}, {ZDataValue(target.y())}));
        // setPos places the anchor, and the raised event tells the note that it moved. As in the
        // test before, the real request is then withdrawn and the prepared answer is delivered.
        anchor->mBoxMovedEvent.Raise(0u, QPointF(1, 1));
        aggregator->WithdrawRequests(note);
        note->ZRenderSetAggregatorFindNearestPointCompleted(aggregator, curve, answer, c.curveDistance);
        EXPECT_EQ(note->IsAssociatedWithData(), c.attached);
        if (c.attached) {
            const QPointF taken = c.toOverlay ? target : QPointF(640, 1.9);
            EXPECT_NEAR(note->GetBoxAssociatedPoint().x(), taken.x(), 1e-9);
            EXPECT_NEAR(note->GetBoxAssociatedPoint().y(), taken.y(), 1e-9);
            // The token is the curve's in both outcomes. A note that took an overlay point keeps
            // that point's position but still belongs to the curve.
            EXPECT_EQ(note->GetDataToken(), curve->GetDataTokenForDisplayedDataSource());
            ZAttachableAnnotation *indicator = note->GetNearestPointIndicator();
            ASSERT_NE(indicator, nullptr);
            // From the anchor's corner to the point, both where the user sees them.
            ZSmartToolBox *head = indicator->GetAnchorBox();
            // The head is centred on the point, so half its size is added before mapping to the
            // scene. The main box of the indicator starts at the anchor's own corner.
            const QPointF headCentre = head->mapToScene(QPointF(head->size().width(), head->size().height()) * 0.5);
            const QPointF pointScene =
                curve->mapToScene(QPointF(xAxis->ValueToPixel(taken.x()), yAxis->ValueToPixel(taken.y())));
            EXPECT_LT(QLineF(headCentre, pointScene).length(), 1.0) << headCentre.x() << "," << headCentre.y();
            EXPECT_LT(QLineF(indicator->GetMainBox()->scenePos(), anchor->scenePos()).length(), 1.0);
        } else {
            EXPECT_EQ(note->GetNearestPointIndicator(), nullptr);
        }
        mGraph->SpecSmartToolOwner::DeleteTool(note);
    }
}

// Follows one attached note through its life: attached at row 3, anchor released, hidden and shown
// with its curve, saved and opened again. The release is needed because the indicator belongs to
// the drag and has to be gone before the note is in its resting state.
TEST_F(SpecGraphTools, AttachedNoteFollowsItsCurveAndSavesItsPoint) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    SpecTextAnnotationTool *note = AddNote();
    ASSERT_NE(note, nullptr);
    note->GetAnnotation()->GetAnchorBox()->mBoxMovedEvent.Raise(0u, QPointF(1, 1));
    mGraph->GetPlotArea()->GetRenderSetAggregator()->WithdrawRequests(note);
    note->ZRenderSetAggregatorFindNearestPointCompleted(
        mGraph->GetPlotArea()->GetRenderSetAggregator(), curve,
        ZData::ZFindNearestPointEventArgs(3, 777, 3.1, true, false, 777, 3.1, 0, 0, false, false), 12);
    ZMouseReleaseEventArgs release(QPointF(0, 0), QPointF(0, 0));
    bool cancel = false;
    // Raised by hand like the move above. Releasing the anchor removes the indicator but must
    // leave the attachment in place.
    note->GetAnnotation()->GetAnchorBox()->mBoxReleasedEvent.Raise(cancel, release);
    ASSERT_TRUE(note->IsAssociatedWithData());
    EXPECT_EQ(note->GetNearestPointIndicator(), nullptr);
    mGraph->SetGraphToolVisible();
    EXPECT_TRUE(note->GetAnnotation()->GetMainBox()->isVisible());

    curve->SetShowRenderer(false);
    mGraph->SetGraphToolVisible();
    EXPECT_FALSE(note->GetAnnotation()->GetMainBox()->isVisible());
    // The delete icon is a separate item from the box, so it is checked on its own. Left behind,
    // it would offer to delete a note that cannot be seen.
    EXPECT_FALSE(note->GetDeleteIcon()->isVisible());
    curve->SetShowRenderer(true);
    mGraph->SetGraphToolVisible();
    EXPECT_TRUE(note->GetAnnotation()->GetMainBox()->isVisible());

    QDomDocument doc;
    QDomElement area = doc.createElement(QStringLiteral("PlotArea"));
    doc.appendChild(area);
    note->SaveAttributes(area);
    const QDomElement saved = area.firstChildElement(QStringLiteral("TextAnnotation"));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.attribute(QStringLiteral("TextAnnotationToolAssociatedWithData")),
              QStringLiteral("TRUE"));
    EXPECT_EQ(saved.attribute(QStringLiteral("TokenAttachedToUnknownConcentration")),
              QStringLiteral("FALSE"));
    QPointF point;
    // The point is stored in axis values and not in pixels, so it stays right when the scale
    // differs at the time of opening.
    ASSERT_TRUE(DomUtils::ReadPoint(saved, QStringLiteral("BoxAssociatedPointUnitSpace"), point));
    EXPECT_EQ(point, QPointF(777, 3.1));

    // Reopened: attached to the same curve again, by its renderer id.
    QDomElement copy = saved.cloneNode(true).toElement();
    ClearTools();
    // Builds the smallest tree OpenTools can read, a graph with one owner and one plot area. The
    // saved element belongs to another document and has to be imported before it can be appended.
    QDomDocument reopened;
    QDomElement graph = reopened.createElement(QStringLiteral("LineGraph"));
    QDomElement owner = reopened.createElement(QStringLiteral("SmartToolOwner"));
    QDomElement plot = reopened.createElement(QStringLiteral("PlotArea"));
    reopened.appendChild(graph);
    graph.appendChild(owner);
    owner.appendChild(plot);
    plot.appendChild(reopened.importNode(copy, true));
    mGraph->OpenTools(graph, {mGraph->GetPlotArea()});
    auto *back = dynamic_cast<SpecTextAnnotationTool *>(mGraph->GetLastTool());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->IsAssociatedWithData());
    EXPECT_EQ(back->GetBoxAssociatedPoint(), QPointF(777, 3.1));
    EXPECT_EQ(back->GetAttachedBundle(), curve->GetDataBundle());
    // Visible straight after opening, without a call to SetGraphToolVisible, because the curve it
    // belongs to is shown.
    EXPECT_TRUE(back->GetAnnotation()->GetMainBox()->isVisible());
}

// Decides between a click, which starts editing the text, and a drag, which only moves the box.
// The length of the move settles it, and the drag state must be cleared after the release in both
// outcomes.
TEST_F(SpecGraphTools, ShortPressOnTheBoxEditsALongerDragDoesNot) {
    ASSERT_NE(MakeSpectrum(), nullptr);
    struct Case {
        double move;
        bool editing;
    };
    // The first two lie under the limit of 4 pixels and the last well over it, so the result does
    // not hang on rounding at the limit.
    const Case cases[] = {{0.0, true}, {3.0, true}, {20.0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.move);
        // Built directly because AddTool would make a plain note without the fixed screen density.
        // The graph's owner does not hold this note, so the test deletes it at the end of the
        // pass.
        auto *note = new FineScreenNote(Area(), mGraph->GetPlotArea()->GetLayerer(), 0, mGraph->GetPlotArea(),
                                        nullptr, QSizeF(100, 60), QPointF(100, 200), QPointF(200, 100));
        ZSmartToolBox *box = note->GetAnnotation()->GetMainBox();
        box->setGeometry(QRectF(300, 150, 120, 60));
        QApplication::processEvents();
        // Press on the box's edge, inside its margin, clear of the text.
        const QPointF at = box->mapToScene(QPointF(4, 4));
        Press(at);
        // The first case sends no move at all. The others go half way and then the full way, so
        // that the drag consists of more than a single jump.
        if (c.move > 0) {
            MoveHeld(at + QPointF(c.move / 2, 0));
            MoveHeld(at + QPointF(c.move, 0));
        }
        Release(at + QPointF(c.move, 0));
        QApplication::processEvents();
        EXPECT_EQ(note->GetTextBox()->hasFocus(), c.editing);
        EXPECT_FALSE(note->IsBoxDragged());
        delete note;
    }
}

// ---- the graph's operations ----

TEST_F(SpecGraphTools, AutoScaleIsOneUndoStep) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    // The stack is one shared object, so what earlier actions left on it is still there. The tests
    // compare counts before and after instead of expecting a fixed number.
    QUndoStack *stack = ZUndoStack::Instance()->GetMainStack();
    ASSERT_NE(stack, nullptr);
    // The render sets know the data's ranges once their statistics came back.
    mGraph->RequestScaleToFitData();
    ZRenderSetAggregator *aggregator = mGraph->GetPlotArea()->GetRenderSetAggregator();
    // The statistics come from workers and are delivered through the event loop. Autoscaling
    // before they arrive would find no range to scale to.
    ASSERT_TRUE(ProcessEventsUntil([&] { return aggregator->GetOutstandingStatistics() == 0; }, 30000));
    const int before = stack->count();
    ZLinearAxis *x = mGraph->GetXAxis();
    ZLinearAxis *y = mGraph->GetYAxis();
    // Neither range touches the data, which spans 420 to 905 and 0.8 to 3.1. An AutoScale that
    // left an axis alone could not pass the comparison below.
    ASSERT_TRUE(x->SetUnitMinimumAndMaximumValues(100, 200));
    ASSERT_TRUE(y->SetUnitMinimumAndMaximumValues(50, 60));
    // Read back from the axes and not taken from the literals, so the undo check compares with
    // what the axes really held.
    const double x0 = x->GetUnitMinimum(), x1 = x->GetUnitMaximum(), y0 = y->GetUnitMinimum(),
                 y1 = y->GetUnitMaximum();
    mGraph->AutoScale();
    // Two axes change but only one step is added, so a single undo brings both back, as the checks
    // after it show.
    ASSERT_EQ(stack->count(), before + 1);
    EXPECT_EQ(stack->undoText(), QStringLiteral("AutoScale"));
    const double a0 = x->GetUnitMinimum(), a1 = x->GetUnitMaximum(), b0 = y->GetUnitMinimum(),
                 b1 = y->GetUnitMaximum();
    // Only inequalities, because the fitted scale may add a border around the data. The exact
    // values found are kept to compare with after the redo.
    EXPECT_LE(a0, 420);
    EXPECT_GE(a1, 905);
    EXPECT_LE(b0, 0.8);
    EXPECT_GE(b1, 3.1);
    stack->undo();
    EXPECT_DOUBLE_EQ(x->GetUnitMinimum(), x0);
    EXPECT_DOUBLE_EQ(x->GetUnitMaximum(), x1);
    EXPECT_DOUBLE_EQ(y->GetUnitMinimum(), y0);
    EXPECT_DOUBLE_EQ(y->GetUnitMaximum(), y1);
    stack->redo();
    EXPECT_DOUBLE_EQ(x->GetUnitMinimum(), a0);
    EXPECT_DOUBLE_EQ(x->GetUnitMaximum(), a1);
    EXPECT_DOUBLE_EQ(y->GetUnitMinimum(), b0);
    EXPECT_DOUBLE_EQ(y->GetUnitMaximum(), b1);
}

// With a selection active, AutoScale zooms to the selection and not to the whole data. The scale
// change moves the pixels under the box, so the box must be placed again from its range, and the
// range itself must stay what it was.
TEST_F(SpecGraphTools, AutoScaleTakesTheActiveSelectionsRangeAndKeepsItsBox) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    SpecSelectionTool *selection = AddSelection(curve);
    ASSERT_NE(selection, nullptr);
    Box(selection)->setGeometry(QRectF(250, 100, 180, 160));
    // The tool counts as active through the keyboard focus of its box. The events are processed
    // first because the focus change may be delivered through them, and the two asserts make sure
    // the graph sees this tool as the active one.
    Box(selection)->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(selection->IsActiveTool());
    ASSERT_EQ(mGraph->GetActiveSelectionTool(), selection);
    const double range[4] = {selection->GetIndependentBegin(), selection->GetIndependentEnd(),
                             selection->GetDependentBegin(), selection->GetDependentEnd()};
    mGraph->AutoScale();
    EXPECT_DOUBLE_EQ(mGraph->GetXAxis()->GetUnitMinimum(), range[0]);
    EXPECT_DOUBLE_EQ(mGraph->GetXAxis()->GetUnitMaximum(), range[1]);
    // Exact equality here, in contrast to the axis checks: had the range been taken again from the
    // box's pixels on the new scale, rounding would show in the last digits.
    EXPECT_EQ(selection->GetIndependentBegin(), range[0]);
    EXPECT_EQ(selection->GetIndependentEnd(), range[1]);
    EXPECT_EQ(selection->GetDependentBegin(), range[2]);
    EXPECT_EQ(selection->GetDependentEnd(), range[3]);
    EXPECT_TRUE(Near(Box(selection)->geometry(), RangeRect(selection), 0.5));
}

// The Y title switched to another measurement of the run shown, as the Time page's title goes from
// absorbance to transmittance: a tool on a point and the monitor stay shown, on the run's curve in
// the new measurement, and read its values at their rows; the fit that follows the switch spans the
// new values alone (neither a tool nor the monitor's label keeps the old quantity's place in it).
TEST_F(SpecGraphTools, ToolsFollowASwitchOfTheYMeasurement) {
    ZTwoDimensionDataRender *curve = MakeGraph(3, 0, {0, 1, 2, 3}, {0.5, 0.4, 0.3, 0.2});
    ASSERT_NE(curve, nullptr);
    // The same four rows in the other measurement, as 100 times 10 to the power of minus the first
    // value: 0.5 gives 31.6, 0.4 gives 39.8, 0.3 gives 50.1 and 0.2 gives 63.1. The two sets of
    // values do not overlap, so a tool that still read the old curve would be noticed.
    const QVector<double> percent{31.6, 39.8, 50.1, 63.1};
    const ZDataToken transmittance = AddMeasurementOfRun(percent);
    mLegend.mSources = {mRun.GetDataSourceID()};
    mLegend.mSets = {mRun.GetDataSetID()};
    ASSERT_TRUE(mGraph->GetYAxis()->SetUnitMinimumAndMaximumValues(-0.1, 4.2));
    bool created = false;
    ASSERT_TRUE(mGraph->ToggleCoordinatesTool(mRun.GetDataSetID(), created));
    SpecCoordinatesTool *monitor = mGraph->GetMonitorTool();
    ASSERT_NE(monitor, nullptr);
    mGraph->AddTool(SmartTool::Coordinates, mGraph->GetPlotArea(), nullptr);
    auto *tool = dynamic_cast<SpecCoordinatesTool *>(mGraph->GetLastTool());
    ASSERT_NE(tool, nullptr);
    // The x value 1.0 is row 1 exactly, while the monitor stands on the last row, 3. Two different
    // rows show that each tool keeps its own place through the switch and does not jump to a
    // common one.
    ASSERT_TRUE(tool->SetWavelength(ExperimentUID(), mRun.GetDataSetID(), false, QString(), 1.0));
    ASSERT_EQ(tool->GetDataIndex(), 1);
    ASSERT_EQ(monitor->GetDataIndex(), 3);

    ZDataSelectorGraphicsItem *title = mGraph->GetYSelector();
    ZDataToken picked = transmittance.ToGeneralToken();
    // Emits what the axis title sends when the user picks an entry, so the whole path from the
    // title to the tools is run.
    emit title->UserRequestMeasurementChange(title, picked);
    ASSERT_EQ(mGraph->GetYAxis()->GetDataToken().GetDataSourceID(), transmittance.GetDataSourceID());
    const struct {
        const char *what;
        SpecCoordinatesTool *tool;
        int row;
        // The two differ in what they show: the ordinary tool has a cursor box on the curve, while
        // the monitor shows its read-out only.
        ZSmartToolBox *box;
    } tools[] = {{"the tool", tool, 1, tool->GetCursorBox()}, {"the monitor", monitor, 3, monitor->GetReadoutBox()}};
    for (const auto &t : tools) {
        SCOPED_TRACE(t.what);
        // The new values reach the tools through the event loop, so the point is awaited. The
        // remaining checks need no waiting, as they describe the same update.
        EXPECT_TRUE(ProcessEventsUntil([&] { return t.tool->GetPoint().y() == percent[t.row]; }))
            << t.tool->GetPoint().y();
        EXPECT_TRUE(t.box->isVisible());
        EXPECT_TRUE(t.tool->GetReadoutBox()->isVisible());
        EXPECT_EQ(t.tool->GetDataToken().GetDataSourceID(), transmittance.GetDataSourceID());
        EXPECT_EQ(t.tool->GetDataIndex(), t.row);
        // The read-out shows three decimals, so 39.8 is looked for as 39.800.
        EXPECT_TRUE(t.tool->GetReadoutLines().join('|').contains(QString::number(percent[t.row], 'f', 3)))
            << t.tool->GetReadoutLines().join('|').toStdString();
        // On a point of the curve it adds nothing to the data's range that the fit takes.
        double low = 0, high = 0;
        EXPECT_FALSE(t.tool->GetAnnotation()->GetDesiredUnitRangeForAxis(*mGraph->GetYAxis(), low, high)) << low;
    }
}

// Scale to Fit asked while the curve's data set is being computed again (a calculation rewriting
// it after its line changed) does not fit the statistics of the moment, which stand for rows not
// yet rewritten; once the set is done the fit comes by itself, to the values it ends with. So too
// when the computation ends before every statistic has answered (the x input's counted again, on
// a busy machine): the answer still stands for the rows of before, and was dropped once nothing
// was computed any more, leaving the axis on the old values' range.
TEST_F(SpecGraphTools, ScaleToFitWaitsForDataBeingComputed) {
    for (const bool endsFirst : {false, true}) {
        SCOPED_TRACE(endsFirst ? "the computation ends before the answer" : "the answer comes while it goes on");
        // A new graph per pass, so the axis starts again from the old range and the second way
        // cannot profit from the fit of the first.
        ZTwoDimensionDataRender *curve = MakeGraph(3, 0, {0, 1, 2, 3}, {0.5, 0.4, 0.3, 0.2});
        ASSERT_NE(curve, nullptr);
        auto *bundle = dynamic_cast<ZDataBundle *>(curve->GetDataBundle());
        ASSERT_NE(bundle, nullptr);
        ZDataSet *values = mSets.back();
        ZLinearAxis *y = mGraph->GetYAxis();
        ASSERT_TRUE(y->SetUnitMinimumAndMaximumValues(-0.1, 4.2));
        ZRenderSetAggregator *aggregator = mGraph->GetPlotArea()->GetRenderSetAggregator();
        // The statistics of the first load must be in before the flag is set. Otherwise their late
        // answers could set off a fit that has nothing to do with the one asked for below.
        ASSERT_TRUE(ProcessEventsUntil(
            [&] { return bundle->GetStatistics(0).mComplete && bundle->GetStatistics(1).mComplete; }));
        // From here the data set counts as being computed again. Clearing the flag later is what
        // tells the graph that its values can be relied on.
        values->SetSecondCollectionFlag(true);
        if (endsFirst) {
            // The x statistics start over: the answer waits for their worker, and the set is done
            // before it comes (no event runs in between).
            bundle->RecalculateStats(0);
            mGraph->ScaleToFitAsked();
            values->SetSecondCollectionFlag(false);
        } else {
            mGraph->ScaleToFitAsked();
            ASSERT_TRUE(ProcessEventsUntil([&] { return aggregator->GetOutstandingStatistics() == 0; }));
            // The statistics have answered, and now a fit that they had queued would get its
            // chance to run. Only after that does an unchanged scale show that the request was
            // held back.
            ProcessPostedEvents();
            EXPECT_EQ(y->GetUnitMinimum(), -0.1);
            EXPECT_EQ(y->GetUnitMaximum(), 4.2);
            values->SetSecondCollectionFlag(false);
        }
        // The values run from 0.2 to 0.5, so the lower end must lie above 0 and at most at 0.2,
        // the upper end from 0.5 to below 1. This leaves room for a border but excludes the
        // starting scale of -0.1 to 4.2.
        EXPECT_TRUE(ProcessEventsUntil([&] {
            return y->GetUnitMinimum() <= 0.2 && y->GetUnitMinimum() > 0 && 0.5 <= y->GetUnitMaximum() &&
                   y->GetUnitMaximum() < 1;
        })) << y->GetUnitMinimum() << ".." << y->GetUnitMaximum();
    }
}

// The run a Time graph shows deleted, and with it everything the graph drew: the graph returns to
// what a new one shows, its built Y range and X from 0 to 10, with no quick calculation (it kept
// the deleted run's ln range).
TEST_F(SpecGraphTools, EmptiedGraphReturnsToItsEmptyView) {
    ASSERT_NE(MakeGraph(3, 0, {0, 1, 2, 3}, {0.5, 0.4, 0.3, 0.2}), nullptr);
    auto *y = dynamic_cast<SpectrometerLinearAxis *>(mGraph->GetYAxis());
    ASSERT_TRUE(y && y->GetQuickCalcButton());
    y->SlotChooseQuickCalc(ZData::QuickCalcType::NaturalLog);
    // The logarithms of 0.5 and 0.2 are about -0.69 and -1.61, so this is a scale as the ln curve
    // would have. Both it and the X range differ from the empty view awaited below.
    ASSERT_TRUE(y->SetUnitMinimumAndMaximumValues(-1.7, -0.6));
    ASSERT_TRUE(mGraph->GetXAxis()->SetUnitMinimumAndMaximumValues(0, 3.5));
    mRepository->_DeleteDataRun(mRun.GetDataSetID(), false, ZData::DeleteRunReason::None);
    // All five conditions have to hold together. Waiting for them one at a time could accept a
    // state on the way, where the calculation is reset but an axis is not.
    EXPECT_TRUE(ProcessEventsUntil([&] {
        return y->GetQuickCalcType() == 0 && y->GetUnitMinimum() == -0.1 && y->GetUnitMaximum() == 4.2 &&
               mGraph->GetXAxis()->GetUnitMinimum() == 0 && mGraph->GetXAxis()->GetUnitMaximum() == 10;
    })) << int(y->GetQuickCalcType()) << " y " << y->GetUnitMinimum() << ".." << y->GetUnitMaximum() << " x "
        << mGraph->GetXAxis()->GetUnitMinimum() << ".." << mGraph->GetXAxis()->GetUnitMaximum();
}

// The toggle makes the monitor on its first use and afterwards only shows or hides the same tool.
// Its return value says whether the monitor is shown now, and created says whether this call made
// it.
TEST_F(SpecGraphTools, MonitorToolToggles) {
    ASSERT_NE(MakeSpectrum(), nullptr);
    bool created = false;
    EXPECT_TRUE(mGraph->ToggleCoordinatesTool(ExperimentUID(), created));
    EXPECT_TRUE(created);
    ASSERT_NE(mGraph->GetMonitorTool(), nullptr);
    EXPECT_TRUE(mGraph->GetMonitorTool()->IsMonitorTool());
    ExperimentUID set;
    EXPECT_TRUE(mGraph->GetCoordinatesToolDataSet(set)); // shown, though the legend names no run
    // Reset first, as the call before left it true, so that the next check sees what this toggle
    // reports.
    created = false;
    EXPECT_FALSE(mGraph->ToggleCoordinatesTool(ExperimentUID(), created));
    EXPECT_FALSE(created);
    EXPECT_FALSE(mGraph->GetMonitorTool()->IsMonitorToolShown());
    EXPECT_TRUE(mGraph->ToggleCoordinatesTool(ExperimentUID(), created));
    // Three toggles and still one tool: showing the monitor again brings back the hidden one
    // instead of adding a second.
    EXPECT_EQ(mGraph->GetToolCount(), 1);
    // "Deleting" the monitor tool only hides it.
    SpecCoordinatesTool *monitor = mGraph->GetMonitorTool();
    mGraph->DeleteTool(monitor);
    EXPECT_EQ(mGraph->GetToolCount(), 1);
    EXPECT_FALSE(monitor->IsMonitorToolShown());
}

// The monitor tool saved and opened three times over, as a page opens it: its run's curve hidden
// until the legend shows it. Saved shown, it comes back the graph's monitor, shown, with its
// read-out box alone, also when the annotation shows again what its flags say (as a focus change
// does); saved hidden, it stays hidden. Python reads each save: the same monitor flags as the first.
TEST_F(SpecGraphTools, MonitorToolComesBackAsSaved) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    // Prints six flags in one line: acts as monitor, monitor visible, base shown, then anchor, box
    // and line of the annotation. The expected strings below have the same order, so a shown
    // monitor has only its anchor flag set among the last three.
    const QString flags = QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
t = ET.fromstring(sys.argv[1]).find('SmartToolOwner/PlotArea/CoordinatesTool')
a = t.find('SmartTool')
print(t.get('ActsAsMonitorTool'), t.get('MonitorToolVisible'), t.find('SmartToolBaseElement').get('SmartToolBaseShow'),
      a.get('SmartToolShowAnchor'), a.get('SmartToolShowBox'), a.get('SmartToolShowLine'))
)");
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "saved shown" : "saved hidden");
        ClearTools();
        bool created = false;
        ASSERT_TRUE(mGraph->ToggleCoordinatesTool(mRun.GetDataSetID(), created));
        // The second toggle hides the monitor made by the first. The tool itself stays, so it is
        // still written to the document with its monitor flag set.
        if (!shown)
            ASSERT_FALSE(mGraph->ToggleCoordinatesTool(ExperimentUID(), created));
        const std::string expected = shown ? "TRUE TRUE TRUE TRUE FALSE FALSE" : "TRUE FALSE FALSE FALSE FALSE FALSE";
        for (int save = 1; save <= 3; ++save) {
            SCOPED_TRACE(save);
            QDomDocument doc;
            QDomElement root = doc.createElement(QStringLiteral("LineGraph"));
            doc.appendChild(root);
            // From the second pass on, this saves the tool that the pass before opened. A flag
            // that changes a little with every round would therefore show in the second or third
            // save even if the first was right.
            mGraph->SaveTools(root, {mGraph->GetPlotArea()});
            QByteArray out;
            ASSERT_TRUE(RunPython(flags, &out, {doc.toString()})) << out.constData();
            EXPECT_EQ(out.trimmed().toStdString(), expected);

            ClearTools();
            // The order matters: the tools are opened while the curve is hidden, and only then is
            // the curve shown and the visibility applied. A monitor that took its shown state from
            // the curve at the time of opening would come back hidden.
            curve->SetShowRenderer(false);
            mGraph->OpenTools(root, {mGraph->GetPlotArea()});
            mGraph->ConnectCoordinatesToolsWavelengthChanged(nullptr, nullptr);
            curve->SetShowRenderer(true);
            mGraph->SetGraphToolVisible();  // as the graph does when it shows the legend's run
            SpecCoordinatesTool *monitor = mGraph->GetMonitorTool();
            ASSERT_NE(monitor, nullptr);
            EXPECT_EQ(monitor->IsMonitorToolShown(), shown);
            ExperimentUID set;
            EXPECT_EQ(mGraph->GetCoordinatesToolDataSet(set), shown) << "what the monitor button shows";
            // Makes the annotation apply its own flags once more. Wrong flags stay unnoticed until
            // then and would now bring up the cursor box or the line, which a monitor does not
            // show.
            monitor->GetAnnotation()->ShowVisibleObject(true);
            EXPECT_EQ(monitor->GetReadoutBox()->isVisible(), shown);
            EXPECT_FALSE(monitor->GetCursorBox()->isVisible());
            EXPECT_FALSE(monitor->GetAnnotation()->GetLine()->isVisible());
        }
    }
}

// The monitor tool on the Time page's ln(C) curve says so in the document: the quick calculation
// of the curve it reads and that it is still the curve's, on the first save and on each save after
// opening, so an unchanged document saves the same; ln chosen before the monitor is turned on (the
// tool had no curve yet) or after.
TEST_F(SpecGraphTools, MonitorToolSavesTheQuickCalculationItReads) {
    const QString read = QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
t = ET.fromstring(sys.argv[1]).find('SmartToolOwner/PlotArea/CoordinatesTool')
print(t.get('AdapterToken'), t.get('AdapterTokenVisibility'))
)");
    for (const bool lnFirst : {true, false}) {
        SCOPED_TRACE(lnFirst ? "ln, then the monitor" : "the monitor, then ln");
        // The values are positive, so their logarithms exist for every row.
        ZTwoDimensionDataRender *curve = MakeGraph(3, 0, {0, 1, 2, 3}, {0.8, 0.6, 0.45, 0.3});
        ASSERT_NE(curve, nullptr);
        auto *axis = dynamic_cast<SpectrometerLinearAxis *>(mGraph->GetYAxis());
        ASSERT_NE(axis, nullptr);
        // The calculation is chosen either here or after the monitor is made. In the first order
        // the tool has to pick it up when it gets its curve, in the second it has to follow the
        // change on a curve it already reads.
        if (lnFirst)
            axis->SlotChooseQuickCalc(ZData::QuickCalcType::NaturalLog);
        bool created = false;
        ASSERT_TRUE(mGraph->ToggleCoordinatesTool(mRun.GetDataSetID(), created));
        ASSERT_TRUE(created);
        if (!lnFirst)
            axis->SlotChooseQuickCalc(ZData::QuickCalcType::NaturalLog);
        ZAdapterToken onCurve;
        // Checks that input 1, the y values, really carries the calculation. Its parameter reads 7
        // after NaturalLog was chosen, and the same 7 is expected in the saved AdapterToken
        // attribute.
        ASSERT_TRUE(curve->GetDataBundle()->QueryAdapterToken(1, ZData::DataAdapterType::QuickCalc, onCurve));
        ASSERT_EQ(onCurve.GetParameter1().toString(), QStringLiteral("7"));
        for (int save = 1; save <= 3; ++save) {
            SCOPED_TRACE(save);
            QDomDocument doc;
            QDomElement root = doc.createElement(QStringLiteral("LineGraph"));
            doc.appendChild(root);
            mGraph->SaveTools(root, {mGraph->GetPlotArea()});
            QByteArray out;
            ASSERT_TRUE(RunPython(read, &out, {doc.toString()})) << out.constData();
            // The TRUE says that the calculation the tool was placed on is the one the curve has
            // now. A tool that lost the match on opening would save another word from the second
            // pass on.
            EXPECT_EQ(out.trimmed().toStdString(), "7 TRUE");

            ClearTools();
            curve->SetShowRenderer(false);
            mGraph->OpenTools(root, {mGraph->GetPlotArea()});
            mGraph->ConnectCoordinatesToolsWavelengthChanged(nullptr, nullptr);
            curve->SetShowRenderer(true);
            mGraph->SetGraphToolVisible();  // as the graph does when it shows the legend's run
            ASSERT_NE(mGraph->GetMonitorTool(), nullptr);
            ASSERT_TRUE(mGraph->GetMonitorTool()->IsMonitorToolShown());
        }
    }
}

// The note is added between the two selections, so a removal that went by position and not by kind
// would take it. The count goes from 3 to 2 to 1, and what is left is no selection.
TEST_F(SpecGraphTools, RemoveSelectionToolsTakesOnePerCall) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(AddSelection(curve), nullptr);
    ASSERT_NE(AddNote(), nullptr);
    ASSERT_NE(AddSelection(curve), nullptr);
    mGraph->RemoveSelectionToolsOfPlotArea(mGraph->GetPlotArea());
    EXPECT_EQ(mGraph->GetToolCount(), 2);
    mGraph->RemoveSelectionToolsOfPlotArea(mGraph->GetPlotArea());
    EXPECT_EQ(mGraph->GetToolCount(), 1);
    EXPECT_FALSE(mGraph->HasSelectionTool(curve));
    EXPECT_EQ(mGraph->GetLastTool(), mGraph->GetTools().first());
}

// A note is tied to the curve as it looked when the note was attached. Under another quick
// calculation its point would lie off the curve, so it hides and returns with the old calculation,
// and when the data set is deleted it is removed for good.
TEST_F(SpecGraphTools, NoteHidesWithAnotherQuickCalculationAndGoesWithItsDataSet) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    SpecTextAnnotationTool *note = AddNote();
    ASSERT_NE(note, nullptr);
    ZRenderSetAggregator *aggregator = mGraph->GetPlotArea()->GetRenderSetAggregator();
    note->GetAnnotation()->GetAnchorBox()->mBoxMovedEvent.Raise(0u, QPointF(1, 1));
    aggregator->WithdrawRequests(note);
    note->ZRenderSetAggregatorFindNearestPointCompleted(
        aggregator, curve,
        ZData::ZFindNearestPointEventArgs(1, 515, 2.6, true, false, 515, 2.6, 0, 0, false, false), 5);
    ASSERT_EQ(note->GetAttachedBundle(), curve->GetDataBundle());
    ZData::IDataBundle2D *bundle = curve->GetDataBundle();
    const ZAdapterToken none;
    // Stands for choosing a calculation on the y input. Only the event is raised and the bundle
    // itself is not changed, which is why asking it for its token a little later still gives the
    // one from before.
    const ZAdapterToken logarithm(ZData::AdapterTokenAction::Enum(1), ZData::DataAdapterType::QuickCalc, 0,
                                  QVariant(7));
    ZData::ZInputAdapterChangedEventArgs toLogarithm(1, ZData::DataAdapterType::QuickCalc, none, logarithm);
    bundle->InputAdapterChanged.Raise(*bundle, toLogarithm);
    EXPECT_FALSE(note->IsAdapterTokenVisible());
    EXPECT_FALSE(note->GetAnnotation()->GetMainBox()->isVisible());
    ZAdapterToken current;
    bundle->QueryAdapterToken(1, ZData::DataAdapterType::QuickCalc, current);
    // The reverse change, carrying the token the bundle really has. It matches the one the note
    // was attached under, so the note shows again.
    ZData::ZInputAdapterChangedEventArgs back(1, ZData::DataAdapterType::QuickCalc, logarithm, current);
    bundle->InputAdapterChanged.Raise(*bundle, back);
    EXPECT_TRUE(note->IsAdapterTokenVisible());
    EXPECT_TRUE(note->GetAnnotation()->GetMainBox()->isVisible());

    // The curve's data set goes: the note asks its owner to delete it.
    ASSERT_EQ(mGraph->GetToolCount(), 1);
    ZData::ZInputDataSetDeletedEventArgs deleted(1, mRun.GetDataSetID(), false);
    // The note leaves the owner during this call, with no event loop in between. The pointer to it
    // must not be used afterwards.
    bundle->InputDataSetDeleted.Raise(*bundle, deleted);
    EXPECT_EQ(mGraph->GetToolCount(), 0);
}

// With nothing to fit, AutoScale goes to fixed ranges of -1 to 10 for X and 0 to 10 for Y and not
// to the -0.1 to 4.2 the graph was built with. It still adds one undo step.
TEST_F(SpecGraphTools, AutoScaleOfAnEmptyGraphUsesTheDefaultRanges) {
    auto *graph = new SpectrometerLineGraph(nullptr, &mLegend, &mInfo, true, false, -0.1, 4.2, false, 0);
    // Assigning a new scene destroys the one held before together with its items. The graph made
    // in the line above belongs to no scene yet and is added to the new one.
    mScene = std::make_unique<QGraphicsScene>(0, 0, 800, 500);
    mScene->addItem(graph);
    graph->resize(800, 500);
    QUndoStack *stack = ZUndoStack::Instance()->GetMainStack();
    const int before = stack->count();
    graph->AutoScale();
    EXPECT_EQ(stack->count(), before + 1);
    EXPECT_DOUBLE_EQ(graph->GetXAxis()->GetUnitMinimum(), -1.0);
    EXPECT_DOUBLE_EQ(graph->GetXAxis()->GetUnitMaximum(), 10.0);
    EXPECT_DOUBLE_EQ(graph->GetYAxis()->GetUnitMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(graph->GetYAxis()->GetUnitMaximum(), 10.0);
}

// A copy reads the same x value as its source on the run named as target. Here source and target
// are the same run, so the copy must read 640 too.
TEST_F(SpecGraphTools, CoordinatesToolsCopyToAnotherRunAtTheSameWavelength) {
    ASSERT_NE(MakeSpectrum(), nullptr);
    mGraph->AddTool(SmartTool::Coordinates, mGraph->GetPlotArea(), nullptr);
    auto *source = dynamic_cast<SpecCoordinatesTool *>(mGraph->GetLastTool());
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->SetWavelength(ExperimentUID(), mRun.GetDataSetID(), false, QString(), 640));
    const QPointF readout = source->GetReadoutBox()->pos();
    mGraph->CreateCoordinatesTool(mRun.GetDataSetID(), mRun.GetDataSetID(), 1, nullptr, nullptr);
    ASSERT_EQ(mGraph->GetToolCount(), 2);
    auto *copy = dynamic_cast<SpecCoordinatesTool *>(mGraph->GetLastTool());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, source);
    double wavelength = 0;
    QString text;
    ASSERT_TRUE(copy->GetWavelengthForDataSet(mRun.GetDataSetID(), &wavelength, &text));
    EXPECT_DOUBLE_EQ(wavelength, 640);
    // The copy's read-out is shifted by 6 in both directions, so it does not cover the one it was
    // copied from.
    EXPECT_EQ(copy->GetReadoutBox()->pos(), readout + QPointF(6, 6));
    // A run the tools know nothing of copies nothing.
    mGraph->CreateCoordinatesTool(mRun.GetDataSetID(), ExperimentUID(QUuid::createUuid()), 1, nullptr,
                                  nullptr);
    EXPECT_EQ(mGraph->GetToolCount(), 2);
}

// ---- linear fits per run ----

// The user-hidden flag follows the three fit operations: a fit the user hid ignores the curve's
// own requests to show it, a fit the user showed (or just created) accepts them.
TEST_F(SpecGraphTools, LinearFitOperationsKeepTheUserHiddenFlag) {
    ASSERT_NE(MakeSpectrum(), nullptr);
    const ExperimentUID run = mRun.GetDataSetID();
    bool visible = true;
    // A random id that belongs to no run. The toggle finds no curve, returns false and leaves the
    // graph's flag for invisible fits as it was.
    EXPECT_FALSE(mGraph->ToggleLinearFitForDataSet(ExperimentUID(QUuid::createUuid()), visible));
    EXPECT_FALSE(mGraph->GetSupportsInvisibleCurveFits()) << "no curve: nothing changes";

    // Adding a fit hidden counts as the user hiding it, and it also turns on the graph's support
    // for invisible fits.
    ASSERT_TRUE(mGraph->AddLinearFitToDataSet(run, false));
    auto *fit = dynamic_cast<SpecLinearCurveFit *>(mGraph->GetCurveFitForDataSet(run));
    ASSERT_NE(fit, nullptr);
    EXPECT_TRUE(mGraph->GetSupportsInvisibleCurveFits());
    EXPECT_FALSE(fit->GetVisibility());
    EXPECT_TRUE(fit->GetUserHidden()) << "added hidden";
    fit->SetVisibility(true);
    EXPECT_FALSE(fit->GetVisibility()) << "a show request leaves a hidden fit hidden";
    // Cleared by hand so that the refused add has something to spoil: if it set the flag before
    // finding the existing fit, the flag would be true again.
    mGraph->SetSupportsInvisibleCurveFits(false);
    EXPECT_FALSE(mGraph->AddLinearFitToDataSet(run, true)) << "one fit per curve";
    EXPECT_FALSE(mGraph->GetSupportsInvisibleCurveFits()) << "a refused add changes nothing";

    struct Step {
        // The fit starts hidden by the user, so the first toggle shows it. The user-hidden flag is
        // the opposite of the visibility after every toggle.
        bool visible, userHidden;
    } const steps[] = {{true, false}, {false, true}, {true, false}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.visible ? "toggled on" : "toggled off");
        ASSERT_TRUE(mGraph->ToggleLinearFitForDataSet(run, visible));
        EXPECT_EQ(visible, step.visible);
        EXPECT_EQ(fit->GetVisibility(), step.visible);
        EXPECT_EQ(fit->GetUserHidden(), step.userHidden);
        // Only a fit the user hid refuses the curve's show request.
        fit->SetVisibility(true);
        EXPECT_EQ(fit->GetVisibility(), step.visible);
        fit->SetVisibility(step.visible);
    }
    EXPECT_EQ(mGraph->GetCurveFitForDataSet(run), fit) << "toggling keeps the one fit";

    // A fit the toggle creates is shown and open to later requests, as one added shown is.
    for (const bool byToggle : {true, false}) {
        SCOPED_TRACE(byToggle ? "created by the toggle" : "added shown");
        // The first run already has its fit and a curve takes only one, so each way of creating
        // gets a new run. The id is read again because mRun now names the new one.
        ASSERT_NE(MakeSpectrum(), nullptr);
        const ExperimentUID next = mRun.GetDataSetID();
        if (byToggle) {
            // Set to false first, so the true checked below must have been written by the toggle.
            visible = false;
            ASSERT_TRUE(mGraph->ToggleLinearFitForDataSet(next, visible));
            EXPECT_TRUE(visible);
        } else {
            ASSERT_TRUE(mGraph->AddLinearFitToDataSet(next, true));
        }
        auto *created = dynamic_cast<SpecLinearCurveFit *>(mGraph->GetCurveFitForDataSet(next));
        ASSERT_NE(created, nullptr);
        EXPECT_TRUE(created->GetVisibility());
        EXPECT_FALSE(created->GetUserHidden());
        // A hide asked for by the curve is not a hide by the user. The flag stays clear, and the
        // show request that follows is accepted.
        created->SetVisibility(false);
        created->SetVisibility(true);
        EXPECT_TRUE(created->GetVisibility());
    }
}

// ---- fitting the dependent scales to a selection ----

namespace {
// An owner that names one tool for one axis, as a graph with a tool per axis would.
class AxisToolOwner : public IPlotAreaOwner {
public:
    // Answers with the tool for one axis and null for any other. Both pointers are borrowed and
    // may be set after the plot area was built, as the area asks again at each fit.
    ZGraphTool *GetGraphToolForAxis(ZLinearAxis *axis) override { return axis == mAxis ? mTool : nullptr; }
    ZLinearAxis *mAxis = nullptr;
    ZGraphTool *mTool = nullptr;
};
} // namespace

// Builds a bare plot area with one vertical axis and lets the owner name a selection that lives in
// another graph. The dependent fit must then take its range from that selection, with a border, as
// one undo step, and must ignore the selection once the owner names it for a different axis.
TEST_F(SpecGraphTools, DependentFitTakesTheSelectionTheOwnerNames) {
    ZTwoDimensionDataRender *curve = MakeSpectrum();
    ASSERT_NE(curve, nullptr);
    SpecSelectionTool *selection = AddSelection(curve);
    ASSERT_NE(selection, nullptr);
    Box(selection)->setGeometry(QRectF(250, 120, 180, 140));
    const double begin = selection->GetDependentBegin(), end = selection->GetDependentEnd();
    ASSERT_LT(begin, end);

    AxisToolOwner owner;
    auto *plot = new SpectrometerPlotArea(nullptr, &owner, false);
    mScene->addItem(plot);
    plot->resize(600, 400);
    ZLinearAxis *axis = plot->CreateLinearAxis(false);
    plot->AddVerticalAxis(axis, plot->DetermineAxisPlacement(0));
    // The render set links the area to the axis. It holds no curve, so the selection is the only
    // source of a range here.
    ZRenderSet *set = plot->CreateRenderSet();
    set->SetDependentAxis(axis);
    plot->AddRenderSet(set);
    // Gives the axis its length in pixels. The border is measured in pixels, so the layout has to
    // be done before the fit.
    plot->LayoutAxesAndDataArea();
    ASSERT_TRUE(axis->SetUnitMinimumAndMaximumValues(-50, 50));
    QUndoStack *stack = ZUndoStack::Instance()->GetMainStack();

    owner.mAxis = axis;
    owner.mTool = selection;
    const int before = stack->count();
    plot->UICommandToAdjustDependentScalesToFitData();
    EXPECT_EQ(stack->count(), before + 1) << "one undo step";
    const double low = axis->GetUnitMinimum(), high = axis->GetUnitMaximum();
    EXPECT_LT(low, begin);
    EXPECT_NEAR(begin - low, high - end, 1e-9 * (end - begin)) << "the same border at both ends";
    // The border is 20 pixels' worth of the selected range: on the new scale that is
    // 20 L / (L + 40) pixels for a ruler of L pixels.
    const double ruler = std::abs(axis->ValueToPixel(high) - axis->ValueToPixel(low));
    ASSERT_GT(ruler, 100);
    // With L as the ruler and R as the selected range, the border is 20 R / L and the new scale
    // spans R (1 + 40 / L). For a ruler of 300 pixels that makes 20 * 300 / 340, about 17.6
    // pixels, and not 20, because the border shrinks along with the range.
    EXPECT_NEAR(std::abs(axis->ValueToPixel(begin) - axis->ValueToPixel(low)), 20 * ruler / (ruler + 40), 0.01);
    stack->undo();
    EXPECT_DOUBLE_EQ(axis->GetUnitMinimum(), -50);
    EXPECT_DOUBLE_EQ(axis->GetUnitMaximum(), 50);

    // A tool for another axis, or none: the selection plays no part.
    owner.mAxis = mGraph->GetYAxis();
    plot->UICommandToAdjustDependentScalesToFitData();
    EXPECT_FALSE(axis->GetUnitMinimum() == low && axis->GetUnitMaximum() == high);
    // Deleted here because the area holds a pointer to the owner, which lives on the stack and
    // ends with this function. Left to the scene, the area would outlive it.
    delete plot;
}

namespace {

// The runs of a text document: text, bold or plain, colour.
QStringList TextRuns(QTextDocument *document) {
    // Lists the text piece by piece, where a piece is a stretch with a single format, as in
    // Peak|bold|#000000. Two documents can then be compared by what they show, without comparing
    // HTML that may be worded differently. Text without a colour of its own is listed as black.
    QStringList runs;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            runs << QStringLiteral("%1|%2|%3")
                        .arg(it.fragment().text(), format.fontWeight() >= QFont::Bold ? "bold" : "plain",
                             format.foreground().color().name());
        }
    return runs;
}

} // namespace

// A note's text is kept as rich text in the graph's document: the note writes its box as
// "SpectrometerTextEdit" with the text's HTML, and the reopened note shows the same bold and
// coloured runs in both paragraphs. On screen (note-rich-text.png) the red run is drawn inside the
// reopened note's box and nowhere else.
TEST_F(SpecGraphTools, NoteKeepsItsRichTextInTheDocument) {
    ZTwoDimensionDataRender *spectrum = MakeSpectrum();
    ASSERT_NE(spectrum, nullptr);
    spectrum->SetBaseColor(QColor(0, 0, 200)); // the run's own colour may be the standard red
    SpecTextAnnotationTool *note = AddNote();
    ASSERT_NE(note, nullptr);
    ASSERT_NE(dynamic_cast<SpectrometerTextEdit *>(note->GetTextBox()), nullptr);
    note->GetTextBox()->SetHtml(QStringLiteral("<p><b>Peak</b> <span style=\"color:#e00000\">RED RED</span></p>"
                                               "<p>at 640 nm</p>"));
    // Taken from the note after the HTML was parsed, so it is the measure for the reopened note.
    // The two asserts make sure it holds the bold and the red run. Without them two equally plain
    // lists would also match.
    const QStringList runs = TextRuns(note->GetTextBox()->GetTextItem()->document());
    ASSERT_TRUE(runs.contains(QStringLiteral("Peak|bold|#000000"))) << runs.join(' ').toStdString();
    ASSERT_TRUE(runs.contains(QStringLiteral("RED RED|plain|#e00000"))) << runs.join(' ').toStdString();

    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("LineGraph"));
    document.appendChild(root);
    mGraph->SaveTools(root, {mGraph->GetPlotArea()});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note.xml"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.toByteArray());
    }
    QByteArray out;
    // Collects only text that follows the body tag, because the HTML Qt writes has a head with
    // style rules that would be read as text as well. Pieces of blank space are dropped, so the
    // space between the bold and the red run does not count.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
from html.parser import HTMLParser
boxes = ET.parse(sys.argv[1]).getroot().findall('./SmartToolOwner/PlotArea/TextAnnotation/SpectrometerTextEdit')
class Runs(HTMLParser):
    def __init__(self):
        super().__init__(); self.body = False; self.runs = []
    def handle_starttag(self, tag, attrs):
        self.body = self.body or tag == 'body'
    def handle_data(self, data):
        if self.body and data.strip(): self.runs.append(data)
print(len(boxes))
for box in boxes:
    p = Runs(); p.feed(box.get('HTML', '')); p.close()
    print('|'.join(p.runs))
)"),
                          &out, {path}))
        << out.constData();
    // The first line is the number of boxes and the second the runs of the only one. Empty parts
    // are skipped because the output ends with a line break.
    EXPECT_EQ(QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts),
              (QStringList{"1", "Peak|RED RED|at 640 nm"}));

    ClearTools();
    mGraph->OpenTools(root, {mGraph->GetPlotArea()});
    auto *back = dynamic_cast<SpecTextAnnotationTool *>(mGraph->GetLastTool());
    ASSERT_NE(back, nullptr);
    ASSERT_NE(dynamic_cast<SpectrometerTextEdit *>(back->GetTextBox()), nullptr);
    QTextDocument *text = back->GetTextBox()->GetTextItem()->document();
    EXPECT_EQ(TextRuns(text), runs);
    // The list of runs does not show where a paragraph ends, so the number of paragraphs is
    // checked apart from it.
    EXPECT_EQ(text->blockCount(), 2);

    back->GetAnnotation()->GetMainBox()->setVisible(true);
    QApplication::processEvents();
    QImage image(800, 500, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    mScene->render(&painter, QRectF(0, 0, 800, 500), QRectF(0, 0, 800, 500));
    painter.end();
    const QString shot = PrismTest::ScreenshotPath(QStringLiteral("note-rich-text.png"));
    ASSERT_TRUE(image.save(shot));
    const QRectF box = back->GetTextBox()->sceneBoundingRect();
    out.clear();
    // Red means above 150 with green and blue below 90. The text colour e00000 is 224, 0, 0 and
    // passes, while the blue curve and the pale edges of letters do not. The box is widened by one
    // pixel on each side for rounding.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
from PIL import Image
px = Image.open(sys.argv[1]).convert('RGB')
left, top, right, bottom = (float(v) for v in sys.argv[2:6])
red = [(x, y) for x in range(px.width) for y in range(px.height)
       if (lambda p: p[0] > 150 and p[1] < 90 and p[2] < 90)(px.getpixel((x, y)))]
inside = [p for p in red if left - 1 <= p[0] <= right + 1 and top - 1 <= p[1] <= bottom + 1]
print(len(red), len(inside))
)"),
                          &out, {shot, QString::number(box.left()), QString::number(box.top()),
                                 QString::number(box.right()), QString::number(box.bottom())}))
        << out.constData();
    const QStringList counts = QString::fromUtf8(out).split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(counts.size(), 2) << out.constData();
    // Needed along with the next check, which would also hold if no red had been drawn at all and
    // both counts were 0.
    EXPECT_GT(counts[0].toInt(), 20) << "the red run is drawn";
    EXPECT_EQ(counts[1].trimmed().toInt(), counts[0].toInt()) << "and only inside the note's box";
}
