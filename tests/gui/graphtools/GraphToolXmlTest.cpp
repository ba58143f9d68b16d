/*
 * Tests how boxes, lines and tools write themselves to XML and read themselves back. Saved
 * documents are parsed by Python's xml.etree, which checks element names, order and values
 * independently of Qt; in the other direction, documents from a Python writer or from literals are
 * restored. SaveAttributes and RestoreAttributes both take the parent element: saving appends
 * children to it, restoring looks for the item's elements among them. The names, odd spellings
 * included, are the file format, so renaming one breaks these tests.
 */
#include "gui/graphtools/ZGraphTool.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"

#include "gui/graphtools/GraphToolTestSupport.h"

#include "base/PythonRunner.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// root is a handle into the returned document's tree, not a copy, so what a test saves under root
// is part of the document it later hands to CheckWithPython.
QDomDocument NewDocument(QDomElement &root) {
    QDomDocument document;
    root = document.createElement(QStringLiteral("Tools"));
    document.appendChild(root);
    return document;
}

// Writes the document and runs the check script on it with xml.etree; the script prints "ok".
void CheckWithPython(const QDomDocument &document, const QString &checks) {
    QTemporaryDir dir;
    // A failed ASSERT leaves this helper but not the calling test, which carries on with its next
    // step.
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tools.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document.toByteArray());
    file.close();
    // The prelude gives the checks root, problems and check(). Failures are collected instead of
    // raised, so one run reports them together.
    const QString script = QStringLiteral("import sys\nimport xml.etree.ElementTree as ET\n"
                                          "root = ET.parse(sys.argv[1]).getroot()\nproblems = []\n"
                                          "def check(c, what):\n    if not c: problems.append(what)\n") +
                           checks + QStringLiteral("\nprint('\\n'.join(problems) if problems else 'ok')\n");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {path})) << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << out.constData();
}

// Parses text Python wrote and restores an object from its root.
QDomDocument FromPython(const QString &writer, QDomElement &root) {
    // EXPECT is used because ASSERT needs a void function. If the writer's text cannot be parsed,
    // root ends up a null element and the restores that follow run on it.
    QByteArray out;
    EXPECT_TRUE(RunPython(QStringLiteral("import xml.etree.ElementTree as ET\n") + writer, &out)) << out.constData();
    QDomDocument document;
    EXPECT_TRUE(document.setContent(out));
    root = document.documentElement();
    return document;
}

} // namespace

TEST(GraphToolXml, BoxNamesAndOrderAsSaved) {
    ToolScene scene;
    auto *box = new ZSmartToolBox(scene.container, true, nullptr);
    box->setGeometry(QRectF(12.5, 20, 80, 40));
    box->mFocused = true;
    box->mShow = true;
    box->mFocusedFillColor = QColor(10, 20, 30, 40);
    box->mNotFocusedOpacity = 55;
    box->mText = QStringLiteral("λ = 512 nm");
    box->mAttachmentType = 2;
    box->mFixedAttachmentSpot = 4;
    box->mAllowAxisMovementX = false;
    box->mInnerBoundAttachementBoxOffsetRatio = 0.25;
    box->mRectToDraw = QRectF(1, 2, 3, 4);
    box->SetBoxSize(80, 40);
    QDomElement root;
    QDomDocument document = NewDocument(root);
    box->SaveAttributes(root);
    // The tag list is compared as a whole, so a child that is added, dropped or moved fails the
    // test. Booleans are written as TRUE or FALSE; geometry and ratio are parsed as numbers before
    // comparing, so their text form may vary. The focused opacity of 80 and the movement flag for
    // Y are not set above and are the box's own defaults.
    CheckWithPython(document, QStringLiteral(R"(
box = root[0]
check(box.tag == 'SmartToolBoxElement', 'box tag ' + box.tag)
tags = [c.tag for c in box]
check(tags == ['SmartToolBaseElement', 'SmartToolBoxGeom', 'SmartToolBoxActiveBorderColor',
               'SmartToolBoxInactiveBorderColor', 'SmartToolBoxTextColor', 'SmartToolBoxSize',
               'SmartToolBoxRectToDrawt'], 'children %s' % tags)
base = box[0]
check(base.get('SmartToolBaseShow') == 'TRUE' and base.get('SmartToolBaseFocused') == 'TRUE', 'base flags')
check([c.tag for c in base] == ['SmartToolBaseFocusedFillColor', 'SmartToolBaseNotFocusedFillColor'], 'base colours')
c = base.find('SmartToolBaseFocusedFillColor')
check([c.get(k) for k in 'RGBA'] == ['10', '20', '30', '40'], 'colour %s' % c.attrib)
check(base.get('SmartToolBaseFocusedOpacity') == '80' and base.get('SmartToolBaseNotFocusedOpacity') == '55', 'opacities')
g = box.find('SmartToolBoxGeom')
check([float(g.get(k)) for k in ('Left', 'Top', 'Width', 'Height')] == [12.5, 20, 80, 40], 'geometry %s' % g.attrib)
check(box.get('SmartToolBoxText') == 'λ = 512 nm', 'text')
check(box.get('SmartToolBoxAttachmentType') == '2' and box.get('SmartToolBoxFixedAttachmentSpot') == '4', 'attachment')
check(box.get('SmartToolBoxAllowAxisMovementX') == 'FALSE' and box.get('SmartToolBoxAllowAxisMovementY') == 'TRUE', 'axes')
check(float(box.get('SmartToolBoxmInnerBoundAttachementBoxOffsetRatio')) == 0.25, 'ratio')
r = box.find('SmartToolBoxRectToDrawt')
check([float(r.get(k)) for k in ('Left', 'Top', 'Width', 'Height')] == [1, 2, 3, 4], 'rect to draw')
for key in ('SmartToolBoxDrawBorder', 'SmartToolBoxShowText', 'SmartToolBoxAllowMouseMoving', 'SmartToolBoxShowLabel',
            'SmartToolBoxAllowResizing', 'SmartToolBoxFancySelectionBox', 'SmartToolBoxInactiveControlLabelString'):
    check(key in box.attrib, 'missing ' + key)
)"));

    // And back, into a box with other values.
    auto *copy = new ZSmartToolBox(scene.container, true, nullptr);
    // Hidden first, so that the visibility check at the end proves that restoring shows the box.
    copy->setVisible(false);
    copy->RestoreAttributes(root);
    EXPECT_EQ(copy->geometry(), QRectF(12.5, 20, 80, 40));
    EXPECT_TRUE(copy->mFocused);
    EXPECT_EQ(copy->mFocusedFillColor, QColor(10, 20, 30, 40));
    EXPECT_EQ(copy->mNotFocusedOpacity, 55);
    EXPECT_EQ(copy->mText, box->mText);
    EXPECT_EQ(copy->mAttachmentType, 2);
    EXPECT_EQ(copy->mFixedAttachmentSpot, 4);
    EXPECT_FALSE(copy->mAllowAxisMovementX);
    EXPECT_EQ(copy->mInnerBoundAttachementBoxOffsetRatio, 0.25);
    EXPECT_EQ(copy->mRectToDraw, QRectF(1, 2, 3, 4));
    EXPECT_EQ(copy->mSize, QSizeF(80, 40));
    EXPECT_TRUE(copy->isVisible());

    // A deleted part saves no base element.
    box->mDeleted = true;
    QDomElement other;
    // A fresh document is needed, because the base element of the first save would otherwise be
    // found.
    QDomDocument second = NewDocument(other);
    box->SaveAttributes(other);
    EXPECT_TRUE(other.firstChildElement().firstChildElement(QStringLiteral("SmartToolBaseElement")).isNull());
}

TEST(GraphToolXml, LineAndToolNamesAsSaved) {
    ToolScene scene;
    auto *line = new ZSmartToolLine(scene.container, nullptr);
    line->mAnchorPoint = QPointF(11, 12);
    line->mBoxPoint = QPointF(300, 200);
    // Both points lie inside the 400 by 300 container, so nothing is clipped and the drawn ends
    // equal the points. The drawn ends are saved as well, so they must be computed before
    // SaveAttributes.
    line->UpdateLinePoints();
    line->mOverrideStyle = true;
    line->mLineStyle = Qt::DashLine;
    auto *tool = new ZGraphTool(scene.container, nullptr, 8);
    tool->SetDataToken(SampleToken());
    auto *emptyTool = new ZGraphTool(scene.container, nullptr, 6);
    QDomElement root;
    QDomDocument document = NewDocument(root);
    line->SaveAttributes(root);
    // A tool puts its elements straight into the parent it is given, so each gets a parent of its
    // own and the two sets of children stay apart.
    QDomElement toolParent = document.createElement(QStringLiteral("Tool"));
    root.appendChild(toolParent);
    tool->SaveAttributes(toolParent);
    QDomElement emptyParent = document.createElement(QStringLiteral("EmptyTool"));
    root.appendChild(emptyParent);
    emptyTool->SaveAttributes(emptyParent);
    // SmartToolLineAnchorPoint appears twice in a line: first with the anchor (11, 12), last with
    // the drawn end (300, 200). Their order alone tells them apart, and a restore has to take the
    // first. The style is the number of Qt::DashLine, 2, and the token's source type and unit are
    // saved as numbers too.
    CheckWithPython(document, QStringLiteral(R"(
line = root.find('SmartToolLineElement')
tags = [c.tag for c in line]
check(tags == ['SmartToolBaseElement', 'SmartToolLineBoxPoint', 'SmartToolLineAnchorPoint', 'SmartToolLineBoxPosDraw',
               'SmartToolLineAnchorPoint'], 'line children %s' % tags)
anchors = line.findall('SmartToolLineAnchorPoint')
check((float(anchors[0].get('X')), float(anchors[0].get('Y'))) == (11, 12), 'anchor first')
check((float(anchors[1].get('X')), float(anchors[1].get('Y'))) == (300, 200), 'drawn end second')
check(line.get('SmartToolLineOverrideStyle') == 'TRUE' and line.get('SmartToolLineStyle') == '2', 'style')
tool = root.find('Tool')
check([c.tag for c in tool] == ['SmartToolBaseElement', 'GraphToolElement'], 'tool children')
token = tool.find('GraphToolElement')
check(token.get('EUID') == '{0b6c1f3e-8d2a-4c57-9e11-3f4a5b6c7d8e}', 'EUID %s' % token.attrib)
check(token.get('TokenDataSetID') == '{5d1e2f30-4a5b-4c6d-8e7f-901a2b3c4d5e}', 'data set')
check(token.get('TokenDataSourceType') == '1000' and token.get('TokenUnitType') == '256', 'type and unit')
check(len(token.attrib) == 4, 'no attributes of its own')
check([c.tag for c in root.find('EmptyTool')] == ['SmartToolBaseElement'], 'empty token writes no token')
)"));

    auto *copy = new ZSmartToolLine(scene.container, nullptr);
    copy->RestoreAttributes(root);
    EXPECT_EQ(copy->mAnchorPoint, QPointF(11, 12));
    EXPECT_EQ(copy->mBoxPoint, QPointF(300, 200));
    EXPECT_EQ(copy->GetDrawStart(), QPointF(11, 12));
    EXPECT_EQ(copy->GetDrawEnd(), QPointF(300, 200));
    EXPECT_TRUE(copy->mOverrideStyle);
    EXPECT_EQ(copy->mLineStyle, int(Qt::DashLine));

    auto *toolCopy = new ZGraphTool(scene.container, nullptr, 8);
    toolCopy->RestoreAttributes(toolParent);
    EXPECT_EQ(toolCopy->GetDataToken(), SampleToken());
    toolCopy->RestoreAttributes(emptyParent);
    EXPECT_EQ(toolCopy->GetDataToken(), SampleToken()) << "no token element: unchanged";
}

// Elements Python writes without the optional attributes restore as documented.
TEST(GraphToolXml, SparseElementsFromPython) {
    QDomElement root;
    QDomDocument document = FromPython(QStringLiteral(R"(
root = ET.Element('Tools')
box = ET.SubElement(root, 'SmartToolBoxElement')
base = ET.SubElement(box, 'SmartToolBaseElement', {'SmartToolBaseFocused': '1', 'SmartToolBaseShow': 'FALSE'})
ET.SubElement(box, 'SmartToolBoxGeom', {'Left': '5', 'Top': '6', 'Width': '70', 'Height': '30'})
line = ET.SubElement(root, 'SmartToolLineElement')
ET.SubElement(line, 'SmartToolLineAnchorPoint', {'X': '4', 'Y': '5'})
print(ET.tostring(root, encoding='unicode'))
)"), root);
    ToolScene scene;
    auto *box = new ZSmartToolBox(scene.container, true, nullptr);
    // Set beforehand so that a reset field can be told from a kept one: the text is emptied, the
    // border flag stays false.
    box->mText = QStringLiteral("old");
    box->mDrawBorder = false;
    // What an absent entry does depends on its kind: numbers become 0, text becomes empty and the
    // size becomes (-1, -1), while booleans, colours and line points keep their value.
    box->RestoreAttributes(root);
    EXPECT_EQ(box->mAttachmentType, 0) << "absent: 0, not the constructor's 1";
    EXPECT_EQ(box->mFocusedOpacity, 0);
    EXPECT_EQ(box->mNotFocusedOpacity, 0);
    // The document holds 1 here, which reads as true just like TRUE.
    EXPECT_TRUE(box->mFocused);
    EXPECT_FALSE(box->mShow);
    EXPECT_FALSE(box->mDrawBorder) << "absent booleans keep their value";
    EXPECT_TRUE(box->mText.isEmpty());
    EXPECT_EQ(box->mFocusedFillColor, QColor(Qt::lightGray)) << "absent colours unchanged";
    EXPECT_EQ(box->mSize, QSizeF(-1, -1));
    EXPECT_EQ(box->geometry(), QRectF(5, 6, 70, 30));
    // Show is FALSE in the document and lands in mShow, yet the widget itself stays visible.
    EXPECT_TRUE(box->isVisible());

    auto *line = new ZSmartToolLine(scene.container, nullptr);
    line->mBoxPoint = QPointF(9, 9);
    // Qt::DotLine is 3, so the 0 expected below must come from the restore.
    line->mLineStyle = Qt::DotLine;
    line->RestoreAttributes(root);
    EXPECT_EQ(line->mAnchorPoint, QPointF(4, 5));
    EXPECT_EQ(line->mBoxPoint, QPointF(9, 9)) << "missing point unchanged";
    EXPECT_EQ(line->mLineStyle, 0) << "absent style: 0";
}

// What a damaged or hostile ".pr" may hold in these elements.
TEST(GraphToolXml, BadInput) {
    struct Case {
        const char *name;
        const char *xml;  // children of <Tools>
        std::function<void(ZSmartToolBox &, ZSmartToolLine &)> check;
    };
    // Geometry is read in the order Left, Top, Width, Height, and the first number that is not
    // finite turns itself and the rest into 0: a nan Left gives (0, 0, 0, 0), an inf Width gives
    // (5, 6, 0, 0). 1e400 is beyond the range of a double and is treated the same way, so Top =
    // 1e400 keeps Left = 1 and clears the rest.
    const Case cases[] = {
        {"geometry nan", R"(<SmartToolBoxElement><SmartToolBoxGeom Left="nan" Top="6" Width="70" Height="30"/></SmartToolBoxElement>)",
         [](ZSmartToolBox &box, ZSmartToolLine &) { EXPECT_EQ(box.geometry(), QRectF(0, 0, 0, 0)); }},
        {"geometry width inf", R"(<SmartToolBoxElement><SmartToolBoxGeom Left="5" Top="6" Width="inf" Height="30"/></SmartToolBoxElement>)",
         [](ZSmartToolBox &box, ZSmartToolLine &) { EXPECT_EQ(box.geometry(), QRectF(5, 6, 0, 0)); }},
        {"geometry 1e400", R"(<SmartToolBoxElement><SmartToolBoxGeom Left="1" Top="1e400" Width="9" Height="9"/></SmartToolBoxElement>)",
         [](ZSmartToolBox &box, ZSmartToolLine &) { EXPECT_EQ(box.geometry(), QRectF(1, 0, 0, 0)); }},
        {"negative size", R"(<SmartToolBoxElement><SmartToolBoxSize Width="-20" Height="10"/><SmartToolBoxGeom Left="1" Top="2" Width="-3" Height="4"/></SmartToolBoxElement>)",
         [](ZSmartToolBox &box, ZSmartToolLine &) {
             // A negative width rejects the size as a whole: the valid height of 10 is dropped
             // with it. The geometry below loses its readable Left and Top too, unlike the case of
             // an infinite width, which keeps them.
             EXPECT_EQ(box.mSize, QSizeF(-1, -1));
             EXPECT_EQ(box.geometry(), QRectF(0, 0, 0, 0));
         }},
        {"ratio nan", R"(<SmartToolBoxElement SmartToolBoxmInnerBoundAttachementBoxOffsetRatio="nan"/>)",
         [](ZSmartToolBox &box, ZSmartToolLine &) { EXPECT_EQ(box.mInnerBoundAttachementBoxOffsetRatio, 0.0); }},
        {"ratio 1e400", R"(<SmartToolBoxElement SmartToolBoxmInnerBoundAttachementBoxOffsetRatio="1e400"/>)",
         [](ZSmartToolBox &box, ZSmartToolLine &) { EXPECT_EQ(box.mInnerBoundAttachementBoxOffsetRatio, 0.0); }},
        {"colours out of range", R"(<SmartToolBoxElement><SmartToolBaseElement SmartToolBaseFocusedOpacity="999" SmartToolBaseNotFocusedOpacity="-4"><SmartToolBaseFocusedFillColor R="300" G="-5" B="12" A="99999999999"/></SmartToolBaseElement><SmartToolBoxTextColor R="1" G="x" B="3" A="4"/></SmartToolBoxElement>)",
         [](ZSmartToolBox &box, ZSmartToolLine &) {
             // Channels are held between 0 and 255: 300 becomes 255 and -5 becomes 0. The alpha of
             // 99999999999 does not fit a 32-bit int and still has to end at 255 rather than wrap
             // round.
             EXPECT_EQ(box.mFocusedFillColor, QColor(255, 0, 12, 255));
             EXPECT_EQ(box.mFocusedOpacity, 255);
             EXPECT_EQ(box.mNotFocusedOpacity, 0);
             // Red is taken as 1, the green x gives 0, and blue and alpha end at 0 and 255
             // although the document says 3 and 4.
             EXPECT_EQ(box.mTextColor, QColor(1, 0, 0, 255)) << "stops after the unreadable green";
         }},
        {"attachment out of range", R"(<SmartToolBoxElement SmartToolBoxAttachmentType="7" SmartToolBoxFixedAttachmentSpot="42"/>)",
         [](ZSmartToolBox &box, ZSmartToolLine &) {
             // An attachment type of 7 falls back to 1, while an absent one gives 0 in the sparse
             // test; the spot 42 ends at 9.
             EXPECT_EQ(box.mAttachmentType, 1);
             EXPECT_EQ(box.mFixedAttachmentSpot, 9);
         }},
        {"line style and points", R"(<SmartToolLineElement SmartToolLineStyle="99"><SmartToolLineAnchorPoint X="nan" Y="5"/><SmartToolLineBoxPoint X="3" Y="inf"/></SmartToolLineElement>)",
         [](ZSmartToolBox &, ZSmartToolLine &line) {
             // 99 names no pen style and falls back to a solid line, unlike an absent style, which
             // gives 0.
             EXPECT_EQ(line.mLineStyle, int(Qt::SolidLine));
             // The anchor was (6, 7) before the restore, so the 7 shows that Y was left alone.
             EXPECT_EQ(line.mAnchorPoint, QPointF(0, 7)) << "unreadable X: 0, Y unread";
             EXPECT_EQ(line.mBoxPoint, QPointF(3, 0));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QStringLiteral("<Tools>%1</Tools>").arg(QString::fromUtf8(c.xml))));
        QDomElement root = document.documentElement();
        ToolScene scene;
        auto *box = new ZSmartToolBox(scene.container, true, nullptr);
        auto *line = new ZSmartToolLine(scene.container, nullptr);
        line->mAnchorPoint = QPointF(6, 7);
        // Each document holds an element for one of the two items; the other must get through a
        // restore that finds nothing of its own.
        box->RestoreAttributes(root);
        line->RestoreAttributes(root);
        c.check(*box, *line);
        const QRectF g = box->geometry();
        // Runs after each case, whatever its own check looked at: no input in the table may leave
        // the box with a NaN or infinite geometry.
        EXPECT_TRUE(std::isfinite(g.x()) && std::isfinite(g.y()) && std::isfinite(g.width()) && std::isfinite(g.height()));
    }
}
