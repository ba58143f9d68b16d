/*
 * Checks how an attachable annotation is saved to and opened from XML, using Python's xml.etree as
 * an independent reader and writer so that the C++ code is not tested against itself. Saved
 * documents go through a temporary file to a Python script that collects problems and prints "ok"
 * when there are none. In the other direction, Python builds a tool element from a few statements
 * and the annotation restores itself from the parsed text. The remaining tests save, restore and
 * compare annotations on one real plot, covering centred boxes, damaged values and a second save
 * after opening.
 */
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZSmartToolLine.h"

#include "gui/graphtools/AnnotationTestSupport.h"

#include "base/PythonRunner.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <tuple>

#include <gtest/gtest.h>

namespace {

// Saves into a file and runs the xml.etree checks on it; the script prints "ok".
void CheckSaved(const QDomDocument &document, const QString &checks) {
    // The directory and the file in it are removed when this function returns, so the script has
    // to run before then. The file is closed before Python starts, which flushes the buffered text
    // to disk.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tools.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document.toByteArray());
    file.close();
    // The checks are placed between a prologue, which defines root, problems and check(), and an
    // epilogue, which prints the collected messages or "ok". They therefore have to be unindented
    // top-level Python. A failed check does not stop the script, so one run reports all failed
    // checks.
    const QString script = QStringLiteral("import sys\nimport xml.etree.ElementTree as ET\n"
                                          "root = ET.parse(sys.argv[1]).getroot()\nproblems = []\n"
                                          "def check(c, what):\n    if not c: problems.append(what)\n") +
                           checks + QStringLiteral("\nprint('\\n'.join(problems) if problems else 'ok')\n");
    QByteArray out;
    // A failed ASSERT leaves this helper but not the test that called it, so the caller still goes
    // on with its own checks.
    ASSERT_TRUE(RunPython(script, &out, {path})) << out.toStdString();
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << out.toStdString();
}

// Python writes a "SmartTool" element; the text comes back as a document with it under "Tools".
QDomDocument WrittenByPython(const QString &statements) {
    // The statements can use tool, the empty SmartTool element, and point(), which adds a child
    // with X and Y attributes. Values go through str(), so a string such as 'nan' or '1e400'
    // reaches the document exactly as typed.
    const QString script = QStringLiteral("import xml.etree.ElementTree as ET\n"
                                          "root = ET.Element('Tools')\ntool = ET.SubElement(root, 'SmartTool')\n"
                                          "def point(name, x, y): ET.SubElement(tool, name, X=str(x), Y=str(y))\n") +
                           statements + QStringLiteral("\nprint(ET.tostring(root, encoding='unicode'))\n");
    QByteArray out;
    // EXPECT is used since gtest's ASSERT macros cannot be used in a function that returns a
    // value. After a failure the caller gets a document that may be empty.
    EXPECT_TRUE(RunPython(script, &out)) << out.toStdString();
    QDomDocument document;
    EXPECT_TRUE(document.setContent(out));
    return document;
}

} // namespace

TEST(AnnotationXml, SavedElementAsWritten) {
    // Three render sets give dependent axes 0, 1 and 2. The box on axis 2 and the anchor on axis 1
    // then save different, non-zero indexes, so a swapped or defaulted index shows up.
    PlotScene plot(QSizeF(800, 600), 3);
    ZAttachableAnnotation annotation(plot.Area(), plot.plotArea, QSizeF(40, 20), QPointF(50, 50), QPointF(200, 200),
                                     nullptr);
    annotation.SetDependentAxisBox(plot.Y(2), true);
    annotation.SetDependentAxisAnchor(plot.Y(1), true);
    // The values 4.5, 3, -7.25 and 12 are exact in binary, so the script can compare them as plain
    // text or with == and needs no tolerance.
    annotation.GetMainBox()->setZValue(4.5);
    annotation.GetAnchorBox()->setZValue(3);
    annotation.mIgnoreAxesChanges = true;
    annotation.mBoxOffset = QPointF(-7.25, 12);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Tools"));
    document.appendChild(root);
    // The parent element is passed in, and saving appends a SmartTool child to it. Restoring takes
    // the same parent, not the child.
    annotation.SaveAttributes(root);
    CheckSaved(document, QStringLiteral(R"(
tools = list(root)
check(len(tools) == 1 and tools[0].tag == 'SmartTool', [t.tag for t in tools])
t = tools[0]
order = [c.tag for c in t]
check(order == ['SmartToolBaseElement', 'SmartToolMainBox', 'SmartToolAnchorBox', 'SmartToolConnectingLine',
                'SmartToolBoxOriginInUnits', 'BoxPreferredOriginInUnits', 'AnchorOriginInUnits',
                'BoxCenterOriginInUnits', 'AnchorCenterOriginInUnits', 'SmartToolBoxPositionRelativeToAnchor'], order)
check(t.find('SmartToolMainBox').get('SmartToolMainBoxVisualLayeringZValue') == '4.5', 'main z')
check(t.find('SmartToolMainBox/SmartToolBoxElement') is not None, 'main box element')
check(t.find('SmartToolAnchorBox').get('SmartToolAnchorVisualLayeringZValue') == '3', 'anchor z')
check(t.find('SmartToolAnchorBox/SmartToolBoxElement') is not None, 'anchor box element')
check(t.find('SmartToolConnectingLine').get('SmartToolConnectingLineVisualLayeringZValue') is not None, 'line z')
check(t.find('SmartToolConnectingLine/SmartToolLineElement') is not None, 'line element')
for name, value in (('SmartToolShowAnchor', 'TRUE'), ('SmartToolShowBox', 'TRUE'), ('SmartToolShowLine', 'TRUE'),
                    ('SmartToolHideBoxIfAnchorOffScreen', 'FALSE'), ('SmartToolKeepBoxOnScreen', 'TRUE'),
                    ('SmartToolCenterBoxInUnitSpace', 'FALSE'), ('SmartToolCenterAnchorInUnitSpace', 'FALSE'),
                    ('SmartToolIgnoreAxesChanges', 'TRUE'), ('SmartToolBoxRedersetIndex', '2'),
                    ('SmartToolAnchorRedersetIndex', '1')):
    check(t.get(name) == value, f'{name}={t.get(name)}')
offset = t.find('SmartToolBoxPositionRelativeToAnchor')
check((float(offset.get('X')), float(offset.get('Y'))) == (-7.25, 12.0), 'offset')
)"));

    // Round trip into a second annotation on the same plot.
    ZAttachableAnnotation copy(plot.Area(), plot.plotArea, QSizeF(40, 20), QPointF(10, 10), QPointF(300, 300), nullptr);
    // The copy starts with other positions, so what matches afterwards was read from the document.
    copy.RestoreAttributes(root);
    EXPECT_EQ(copy.GetBoxAxis(), plot.Y(2));
    EXPECT_EQ(copy.GetAnchorAxis(), plot.Y(1));
    EXPECT_TRUE(copy.mIgnoreAxesChanges);
    EXPECT_EQ(copy.GetMainBox()->zValue(), 4.5);
    EXPECT_EQ(copy.GetAnchorBox()->zValue(), 3);
}

// A box centred in unit space, as Python writes it, opens centred with the anchor centred too.
TEST(AnnotationXml, CentredBoxOpensWithCentredAnchor) {
    PlotScene plot;
    ASSERT_TRUE(plot.X()->SetUnitMinimumAndMaximumValues(0, 100));
    ASSERT_TRUE(plot.Y()->SetUnitMinimumAndMaximumValues(-1, 1));
    ZAttachableAnnotation annotation(plot.Area(), plot.plotArea, QSizeF(40, 20), QPointF(10, 10), QPointF(300, 300),
                                     nullptr);
    // Only the box is flagged as centred. The anchor has a centre point but no flag of its own,
    // and its flag is still expected to be set after opening. Keeping the box on screen is
    // switched off so that no correction can shift the box from its stated centre.
    QDomDocument document = WrittenByPython(QStringLiteral(R"(
tool.set('SmartToolCenterBoxInUnitSpace', 'TRUE')
tool.set('SmartToolKeepBoxOnScreen', 'FALSE')
point('BoxCenterOriginInUnits', 40, 0.5)
point('AnchorCenterOriginInUnits', 62.5, -0.25)
)"));
    QDomElement root = document.documentElement();
    annotation.RestoreAttributes(root);
    EXPECT_TRUE(annotation.mCenterBoxInUnitSpace);
    EXPECT_TRUE(annotation.mCenterAnchorInUnitSpace);
    const QPointF box = annotation.GetMainBox()->geometry().center();
    const QPointF anchor = annotation.GetAnchorBox()->geometry().center();
    // On a range of 0 to 100 the value 40 lies 40 % along the ruler, and 0.5 on -1 to 1 lies three
    // quarters of the way up. The geometry's centre is compared, as the corner is half a box size
    // away.
    EXPECT_NEAR(box.x(), plot.X()->ValueToPixel(40), 1e-9);
    EXPECT_NEAR(box.y(), plot.Y()->ValueToPixel(0.5), 1e-9);
    EXPECT_NEAR(anchor.x(), plot.X()->ValueToPixel(62.5), 1e-9);
    EXPECT_NEAR(anchor.y(), plot.Y()->ValueToPixel(-0.25), 1e-9);
    EXPECT_EQ(annotation.GetAnchorPositionInUnitSpaceCenter(), QPointF(62.5, -0.25));
}

// Values from a ".pr" that would reach the axes broken are left out; the rest still opens.
TEST(AnnotationXml, BadValuesLeaveTheAnnotation) {
    // With two render sets the valid indexes are 0 and 1, so the index 2 in the cases is the first
    // one past the end.
    PlotScene plot(QSizeF(800, 600), 2);
    ZAttachableAnnotation annotation(plot.Area(), plot.plotArea, QSizeF(40, 20), QPointF(10, 10), QPointF(300, 300),
                                     nullptr);
    annotation.GetMainBox()->setZValue(2);
    const QPointF centre = annotation.GetAnchorPositionInUnitSpaceCenter();
    struct Case { const char *statements; };
    // The index cases cover negative, too large, beyond 32 bits, not a number and fractional. The
    // others give a layering value or a centre that is not finite; 1e400 is beyond the range of a
    // double, whose largest value is about 1.8e308.
    const Case cases[] = {
        {"tool.set('SmartToolBoxRedersetIndex', '-1')\ntool.set('SmartToolAnchorRedersetIndex', '-3')"},
        {"tool.set('SmartToolBoxRedersetIndex', '2')\ntool.set('SmartToolAnchorRedersetIndex', '99999999999')"},
        {"tool.set('SmartToolBoxRedersetIndex', 'one')\ntool.set('SmartToolAnchorRedersetIndex', '1.5')"},
        {"ET.SubElement(tool, 'SmartToolMainBox', SmartToolMainBoxVisualLayeringZValue='nan')"},
        {"ET.SubElement(tool, 'SmartToolMainBox', SmartToolMainBoxVisualLayeringZValue='inf')"},
        {"tool.set('SmartToolCenterAnchorInUnitSpace', 'TRUE')\npoint('AnchorCenterOriginInUnits', 'nan', 1)"},
        {"tool.set('SmartToolCenterAnchorInUnitSpace', 'TRUE')\npoint('AnchorCenterOriginInUnits', 3, '-inf')"},
        {"tool.set('SmartToolCenterBoxInUnitSpace', 'TRUE')\npoint('BoxCenterOriginInUnits', '1e400', 0)"},
    };
    // One annotation serves all cases, so the centring flags and the anchor's centre are reset
    // before each restore. Without that, a state left by one case could hide or cause a failure in
    // the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statements);
        annotation.mCenterAnchorInUnitSpace = true;
        annotation.mAnchorCenterInUnits = centre;
        annotation.mCenterBoxInUnitSpace = false;
        QDomDocument document = WrittenByPython(QString::fromLatin1(c.statements));
        QDomElement root = document.documentElement();
        annotation.RestoreAttributes(root);
        EXPECT_EQ(annotation.GetBoxAxis(), plot.Y(0));
        EXPECT_EQ(annotation.GetAnchorAxis(), plot.Y(0));
        EXPECT_EQ(annotation.GetMainBox()->zValue(), 2);
        // The centres need only be finite here, not equal to the earlier ones. The positions are
        // checked as well, since a bad unit value would pass through the axis into pixels.
        EXPECT_TRUE(std::isfinite(annotation.mAnchorCenterInUnits.x()) && std::isfinite(annotation.mAnchorCenterInUnits.y()));
        EXPECT_TRUE(std::isfinite(annotation.mBoxCenterInUnits.x()) && std::isfinite(annotation.mBoxCenterInUnits.y()));
        const QPointF box = annotation.GetMainBox()->pos(), anchor = annotation.GetAnchorBox()->pos();
        EXPECT_TRUE(std::isfinite(box.x()) && std::isfinite(box.y()) && std::isfinite(anchor.x()) &&
                    std::isfinite(anchor.y()));
        double low = 0, high = 0;
        // The annotation may decline to ask for a range; if it does answer, the lower bound must
        // be finite.
        if (annotation.GetDesiredUnitRangeForAxis(*plot.X(), low, high))
            EXPECT_TRUE(std::isfinite(low));
    }
}

// A centred box whose anchor was then moved (as a read-out is placed clear of the data) opens at
// the same places, and saved again writes what it was opened from: its origins were written from
// the boxes' corners, which opening replaces by their centres, so each first save of an opened
// document moved them.
TEST(AnnotationXml, CentredBoxSavedAgainWritesTheSame) {
    PlotScene plot;
    ASSERT_TRUE(plot.X()->SetUnitMinimumAndMaximumValues(0, 100));
    ASSERT_TRUE(plot.Y()->SetUnitMinimumAndMaximumValues(-1, 1));
    // Returning the document by value is enough to keep its tree alive, because QDomDocument
    // copies share the same nodes.
    const auto saved = [](ZAttachableAnnotation &annotation) {
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("Tools"));
        document.appendChild(root);
        annotation.SaveAttributes(root);
        return document;
    };
    ZAttachableAnnotation annotation(plot.Area(), plot.plotArea, QSizeF(40, 20), QPointF(10, 10), QPointF(300, 300),
                                     nullptr);
    // The box is placed by its centre in units and the anchor afterwards by a pixel position, so
    // the two are pinned in different ways when the first save is made.
    ASSERT_TRUE(annotation.SetBoxCenterPositionInUnitSpace(QPointF(40, 0.5)));
    annotation.SetAnchorPosition(QPointF(420, 130));
    const QDomDocument first = saved(annotation);

    ZAttachableAnnotation opened(plot.Area(), plot.plotArea, QSizeF(40, 20), QPointF(10, 10), QPointF(300, 300), nullptr);
    QDomElement root = first.documentElement();
    opened.RestoreAttributes(root);
    for (const auto &[name, was, now] :
         {std::tuple{"box", annotation.GetMainBox()->geometry(), opened.GetMainBox()->geometry()},
          std::tuple{"anchor", annotation.GetAnchorBox()->geometry(), opened.GetAnchorBox()->geometry()}}) {
        SCOPED_TRACE(name);
        // The tolerance allows for rounding, as the positions pass from pixels to units to text
        // and back.
        EXPECT_NEAR(now.center().x(), was.center().x(), 1e-6);
        EXPECT_NEAR(now.center().y(), was.center().y(), 1e-6);
    }
    // Comparing the whole text catches a change in any saved attribute, not just in the positions.
    EXPECT_EQ(saved(opened).toString().toStdString(), first.toString().toStdString());
}
