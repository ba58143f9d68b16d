/*
 * Checks that colours, axis usages and linear axes survive a trip through XML, and that a stacked
 * layout keeps its current index and the visible widget in step. The XML cases run in both
 * directions. What the classes write goes through Save into a temporary folder for Python's
 * ElementTree to read, and hand-written or Python-written XML goes through Parse and is restored
 * into fresh objects. The temporary folder has to outlive each script run that is given a path
 * inside it.
 */
#include "gui/graph/DomGuiUtils.h"
#include "gui/graph/ZAxisUsage.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZStackedLayout.h"

#include "base/PythonRunner.h"

#include <QDomDocument>
#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// QDomElement is a handle onto a node shared with its document, so what a test writes through the
// returned element shows up when the document is serialised. Pass an empty document, as XML allows
// one root element.
QDomElement Root(QDomDocument &document) {
    QDomElement root = document.createElement(QStringLiteral("Root"));
    document.appendChild(root);
    return root;
}

// A failed parse is recorded but does not stop the test: the function returns a value, so gtest's
// fatal ASSERT macros cannot be used here.
QDomDocument Parse(const QByteArray &xml) {
    QDomDocument document;
    EXPECT_TRUE(document.setContent(xml));
    return document;
}

// The file is closed, and so flushed, when the local QFile is destroyed on return, before a caller
// can hand the path to Python. The name is fixed, so a second call with the same folder overwrites
// the first file.
QString Save(const QDomDocument &document, const QTemporaryDir &dir) {
    const QString path = dir.filePath(QStringLiteral("graph.xml"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document.toByteArray());
    return path;
}

} // namespace

TEST(DomGuiUtils, ColourRoundTripAndEmptyName) {
    QDomDocument document;
    QDomElement root = Root(document);
    const QColor colour(12, 34, 56, 78);
    ASSERT_TRUE(DomGuiUtils::WriteColor(root, QStringLiteral("ZDAASOriginColor"), colour));
    QColor read;
    ASSERT_TRUE(DomGuiUtils::ReadColor(root, QStringLiteral("ZDAASOriginColor"), read));
    EXPECT_EQ(read, colour);

    // An empty name writes on the parent itself and reads nothing.
    ASSERT_TRUE(DomGuiUtils::WriteColor(root, QString(), colour));
    // 78 is the colour's alpha, now an attribute of Root itself, beside the child element written
    // earlier.
    EXPECT_EQ(root.attribute(QStringLiteral("A")), QStringLiteral("78"));
    EXPECT_FALSE(DomGuiUtils::ReadColor(root, QString(), read));
    // A default-constructed QDomElement is null, so there is no node to write on.
    QDomElement none;
    EXPECT_FALSE(DomGuiUtils::WriteColor(none, QStringLiteral("X"), colour));
    EXPECT_FALSE(DomGuiUtils::ReadColor(root, QStringLiteral("Missing"), read));
}

// Colours written by hand: each row one bad component, the others good.
TEST(DomGuiUtils, BadComponents) {
    struct Case {
        const char *xml;
        bool answer;
        QColor expected;
    };
    // Four distinct values, so a kept component can be told from one that was read or set to 0.
    const QColor before(1, 2, 3, 4);
    // The rows separate two kinds of failure. A missing or non-numeric G stops the read midway: R
    // is already 10, G becomes 0, and B and A stay 3 and 4. A number out of range, such as 300 or
    // -1, leaves the whole colour as it was, even when R was good. 1e9 belongs to the second kind.
    const Case cases[] = {
        {R"(<C R="10" G="20" B="30" A="40"/>)", true, QColor(10, 20, 30, 40)},
        {R"(<C R="10" B="30" A="40"/>)", false, QColor(10, 0, 3, 4)},     // G missing: 0, B and A kept
        {R"(<C R="10" G="abc" B="30" A="40"/>)", false, QColor(10, 0, 3, 4)},
        {R"(<C R="300" G="20" B="30" A="40"/>)", false, before},
        {R"(<C R="10" G="-1" B="30" A="40"/>)", false, before},
        {R"(<C R="10" G="20" B="1e9" A="40"/>)", false, before},
    };
    for (const Case &c : cases) {
        QDomDocument document = Parse(QByteArray("<Root>") + c.xml + "</Root>");
        // Reset for each row, so a partly read colour cannot leak into the next one.
        QColor colour = before;
        EXPECT_EQ(DomGuiUtils::ReadColor(document.documentElement(), QStringLiteral("C"), colour), c.answer) << c.xml;
        EXPECT_EQ(colour.rgba(), c.expected.rgba()) << c.xml;
    }
}

TEST(ZStackedLayout, CurrentItemAndRemoval) {
    QGraphicsScene scene;
    auto *host = new QGraphicsWidget;
    scene.addItem(host);
    auto *layout = new ZStackedLayout(host);
    QGraphicsWidget *widgets[3];
    for (auto &w : widgets) {
        w = new QGraphicsWidget(host);
        w->setPreferredSize(40, 20);
        layout->addWidget(w);
    }
    // Each added widget becomes the current one, so after three adds the index is 2 and the
    // earlier two are hidden.
    EXPECT_EQ(layout->currentIndex(), 2);
    EXPECT_TRUE(widgets[2]->isVisible());
    EXPECT_FALSE(widgets[0]->isVisible());
    EXPECT_FALSE(widgets[1]->isVisible());

    // An index past the end is ignored rather than clamped or cleared.
    layout->setCurrentIndex(5);
    EXPECT_EQ(layout->currentIndex(), 2);
    EXPECT_EQ(layout->itemAt(7), nullptr);
    EXPECT_EQ(layout->sizeHint(Qt::MaximumSize), QSizeF(16777215, 16777215));
    EXPECT_EQ(layout->sizeHint(Qt::MinimumSize), QSizeF(0, 0));
    EXPECT_EQ(layout->sizeHint(Qt::PreferredSize), QSizeF(40, 20));

    // Removing the current middle item: the next one takes its number and is shown.
    layout->setCurrentIndex(1);
    EXPECT_TRUE(widgets[1]->isVisible());
    layout->removeAt(1);
    // widgets[2] moves down from index 2 to 1, so the number stays while the widget behind it
    // changes.
    EXPECT_EQ(layout->currentIndex(), 1);
    EXPECT_EQ(layout->currentWidget(), widgets[2]);
    EXPECT_TRUE(widgets[2]->isVisible());
    // Removing one that is not current keeps the number.
    layout->removeAt(0);
    EXPECT_EQ(layout->count(), 1);
    // Two items were left with index 1 current. Taking out the one before it leaves widgets[2]
    // alone, at index 0.
    EXPECT_EQ(layout->currentIndex(), 0);
    layout->removeAt(0);
    EXPECT_EQ(layout->currentIndex(), -1);
    // With no items left the hint is an invalid size, not a zero one.
    EXPECT_EQ(layout->sizeHint(Qt::PreferredSize), QSizeF(-1, -1));
    // Removal from the layout did not destroy the widget, so it is still valid to delete here.
    delete widgets[1];
}

TEST(ZAxisUsage, XmlAndBadValues) {
    struct Case {
        const char *xml;
        ZAxisUsage::AxisRole role;
        int index;
    };
    // A role outside the accepted values or an index below -1 rejects the whole element: role 4
    // with the good index 0 still ends as NoAxis and -1. Index -1 by itself is accepted, as the
    // Independent row shows.
    const Case cases[] = {
        {R"(<ZAxisUsage ZAUIndex="1" ZAUAxisRole="2"/>)", ZAxisUsage::FarSide, 1},
        {R"(<ZAxisUsage ZAUIndex="-1" ZAUAxisRole="3"/>)", ZAxisUsage::Independent, -1},
        {R"(<ZAxisUsage ZAUIndex="0" ZAUAxisRole="4"/>)", ZAxisUsage::NoAxis, -1},
        {R"(<ZAxisUsage ZAUIndex="0" ZAUAxisRole="-1"/>)", ZAxisUsage::NoAxis, -1},
        {R"(<ZAxisUsage ZAUIndex="-2" ZAUAxisRole="1"/>)", ZAxisUsage::NoAxis, -1},
        {R"(<Other/>)", ZAxisUsage::NoAxis, -1},
    };
    for (const Case &c : cases) {
        QDomDocument document = Parse(QByteArray("<Root>") + c.xml + "</Root>");
        ZAxisUsage usage;
        usage.RestoreAttributes(document.documentElement());
        EXPECT_EQ(usage.GetAxisRole(), c.role) << c.xml;
        EXPECT_EQ(usage.GetIndex(), c.index) << c.xml;
        EXPECT_EQ(usage.GetOwner(), nullptr);
    }

    QTemporaryDir dir;
    QDomDocument document;
    QDomElement root = Root(document);
    // The temporary is gone after this statement, but the element it added belongs to the
    // document.
    ZAxisUsage(nullptr, ZAxisUsage::NearSide, 3).SaveAttributes(root);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                                         "u = E.parse(sys.argv[1]).getroot().find('ZAxisUsage')\n"
                                         "print(u.get('ZAUIndex'), u.get('ZAUAxisRole'))"),
                          &out, {Save(document, dir)}))
        << out.toStdString();
    // The script prints the index first, then the role, where NearSide is stored as 1.
    EXPECT_EQ(out.trimmed(), QByteArray("3 1"));
}

// What an axis saves, as Python's ElementTree reads it, and an element Python writes read back.
TEST(ZLinearAxisXml, SavedAndRestoredThroughPython) {
    ZLinearAxis axis(nullptr, nullptr, nullptr, true, true);
    axis.ConstructionCompleteInitialization();
    axis.resize(400, 30);
    axis.SetUnitMinimumAndMaximumValues(0, 10);
    axis.SetMajorGridColor(QColor(10, 20, 30, 40));
    axis.SetShowScaleValues(false);

    QTemporaryDir dir;
    QDomDocument document;
    QDomElement root = Root(document);
    axis.SaveAttributes(root);
    QByteArray out;
    ASSERT_TRUE(RunPython(
        QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                       "a = E.parse(sys.argv[1]).getroot().find('ZLinearAxis')\n"
                       "print(a.get('ZLAScalingLocked'), a.get('ZLAShowMinorDivisions'), a.get('ZLAShowMajorDivisions'),"
                       " a.get('ZLAShowScaleValues'), a.get('ZLATranslationLocked'), a.get('ZLAShowCustomName'))\n"
                       "c = a.find('ZLAMajorGridColor')\n"
                       "print(sorted(c.attrib.items()))\n"
                       "print(a.find('ZLinearAxisScaleValueController') is not None)"),
        &out, {Save(document, dir)}))
        << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Fatal, because the lines are indexed right after.
    ASSERT_EQ(lines.size(), 3);
    // The first three flags are saved as digits and the last three as words. An attribute that was
    // not written would print as None and fail here.
    EXPECT_EQ(lines[0], QByteArray("0 1 1 FALSE FALSE FALSE"));
    EXPECT_EQ(lines[1], QByteArray("[('A', '40'), ('B', '30'), ('G', '20'), ('R', '10')]"));
    EXPECT_EQ(lines[2], QByteArray("True"));

    // Python writes one without "ZLAShowMajorDivisions" and without "ZLAShowScaleValues".
    const QString written = dir.filePath(QStringLiteral("python.xml"));
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                                         "r = E.Element('Root')\n"
                                         "a = E.SubElement(r, 'ZLinearAxis', ZLAScalingLocked='1', "
                                         "ZLAShowMinorDivisions='0', ZLATranslationLocked='TRUE')\n"
                                         "E.SubElement(a, 'ZLAScaleValueColor', R='200', G='100', B='50', A='255')\n"
                                         "E.SubElement(a, 'ZLAMinorGridColor', R='1', G='abc', B='3', A='4')\n"
                                         "E.ElementTree(r).write(sys.argv[1])"),
                          &out, {written}))
        << out.toStdString();
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument pythonDocument = Parse(file.readAll());
    ZLinearAxis restored(nullptr, nullptr, nullptr, true, true);
    restored.ConstructionCompleteInitialization();
    // Taken before the restore, because G='abc' makes the colour read fail after it has already
    // changed some components.
    const QColor minorBefore = restored.GetMinorGridColor();
    QDomElement pythonRoot = pythonDocument.documentElement();
    restored.RestoreAttributes(pythonRoot);
    EXPECT_TRUE(restored.GetScalingLocked());
    EXPECT_FALSE(restored.GetShowMinorDivisions());
    EXPECT_FALSE(restored.GetShowMajorDivisions()); // absent reads as 0
    EXPECT_TRUE(restored.GetShowScaleValues());     // absent leaves it
    EXPECT_TRUE(restored.GetTranslationLocked());
    EXPECT_EQ(restored.GetScaleValueColor(), QColor(200, 100, 50, 255));
    EXPECT_EQ(restored.GetMinorGridColor(), minorBefore); // read in part only: not applied

    // A document without the element leaves the axis alone.
    QDomDocument empty;
    QDomElement emptyRoot = Root(empty);
    restored.RestoreAttributes(emptyRoot);
    // The lock set by the previous restore is still on, so a missing element resets nothing,
    // unlike a missing ZLAShowMajorDivisions inside an element that is present.
    EXPECT_TRUE(restored.GetScalingLocked());
}
