/*
 * Covers the DomUtils readers and writers for geometry, doubles, booleans and check lists, both as
 * round trips and on malformed XML. The fixture supplies a document with one root: writers add to
 * it or to a loose element, while Parse replaces the whole content to give readers hand-written
 * input. Much of the checking concerns failed reads, since some readers leave the target half
 * changed and others leave it alone.
 */
#include "base/xml/DomUtils.h"

#include "base/xml/ZCheckListWithStateType.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstring>

namespace {

// A document with one root element that the savers write into.
class DomUtilsTest : public testing::Test {
protected:
    // Runs before each test on a new fixture object, so nothing written by one test is seen by the
    // next.
    void SetUp() override {
        mRoot = mDocument.createElement("Root");
        mDocument.appendChild(mRoot);
    }

    // Parses the XML of one element below the root and returns the root.
    QDomElement Parse(const QString &xml) {
        // Replaces the document's content, so mRoot is no longer its root afterwards; use the
        // returned element. An ASSERT cannot be used here, because it needs a function that
        // returns void.
        EXPECT_TRUE(mDocument.setContent("<Root>" + xml + "</Root>"));
        return mDocument.documentElement();
    }

    QDomDocument mDocument;
    QDomElement mRoot;
};

} // namespace

TEST_F(DomUtilsTest, GeometryRoundTripsAtFullPrecision) {
    const double awkward[] = {
        0.1, 1.0 / 3, -0.0, 1e-300, 5e-324, 1.7976931348623157e308, -123456.789012345678};
    for (const double value : awkward) {
        SCOPED_TRACE(value);
        // A new parent for each value: writers append and readers take the first match, so a
        // shared one would keep returning the first value's geometry.
        QDomElement parent = mDocument.createElement("Parent");
        // For 1.7976931348623157e308 the doubled width overflows to infinity, which has to survive
        // the text as well.
        const QRectF rect(value, -value, 2 * value, 3.5);
        ASSERT_TRUE(DomUtils::WriteRect(parent, "Box", rect));
        ASSERT_TRUE(DomUtils::WriteSize(parent, "Size", QSizeF(value, 7)));
        ASSERT_TRUE(DomUtils::WritePoint(parent, "Point", QPointF(-1, value)));

        QRectF readRect(100, 200, 300, 400); // whatever the target held before
        QSizeF readSize;
        QPointF readPoint;
        ASSERT_TRUE(DomUtils::ReadRect(parent, "Box", readRect));
        ASSERT_TRUE(DomUtils::ReadSize(parent, "Size", readSize));
        ASSERT_TRUE(DomUtils::ReadPoint(parent, "Point", readPoint));
        // Compared part by part, since the == of QRectF allows a small tolerance and would hide a
        // lost last digit.
        EXPECT_EQ(readRect.x(), rect.x());
        EXPECT_EQ(readRect.y(), rect.y());
        EXPECT_EQ(readRect.width(), rect.width());
        EXPECT_EQ(readRect.height(), rect.height());
        EXPECT_EQ(readSize, QSizeF(value, 7));
        EXPECT_EQ(readPoint.y(), value);
    }
}

// Bit for bit, so that a negative zero is told from zero.
TEST_F(DomUtilsTest, DoublesReadBackBitForBit) {
    const double awkward[] = {0.1 + 0.2, 1.0 / 3, -0.0, 0.0, 5e-324, -1.7976931348623157e308};
    for (const double value : awkward) {
        SCOPED_TRACE(value);
        DomUtils::WriteDouble(mRoot, "Value", value);
        bool ok = false;
        const double read = mRoot.attribute("Value").toDouble(&ok);
        ASSERT_TRUE(ok);
        // Compares bytes because -0.0 == 0.0 is true, so a lost sign would pass an ordinary
        // comparison.
        EXPECT_EQ(std::memcmp(&read, &value, sizeof value), 0) << mRoot.attribute("Value").toStdString();
    }
}

TEST_F(DomUtilsTest, ElementChoice) {
    // An empty name writes onto the parent, but readers want a child.
    ASSERT_TRUE(DomUtils::WriteRect(mRoot, "", QRectF(1, 2, 3, 4)));
    EXPECT_EQ(mRoot.attribute("Left"), "1");
    EXPECT_EQ(mRoot.attribute("Height"), "4");
    EXPECT_FALSE(mRoot.hasChildNodes());
    QRectF rect(5, 6, 7, 8);
    EXPECT_FALSE(DomUtils::ReadRect(mRoot, "", rect));
    // With no element to read, the target is left as it was, unlike the partial reads tested
    // further down.
    EXPECT_EQ(rect, QRectF(5, 6, 7, 8));

    // The same name twice gives two children; reading takes the first.
    ASSERT_TRUE(DomUtils::WriteRect(mRoot, "Box", QRectF(10, 20, 30, 40)));
    ASSERT_TRUE(DomUtils::WriteRect(mRoot, "Box", QRectF(50, 60, 70, 80)));
    EXPECT_EQ(mRoot.elementsByTagName("Box").size(), 2);
    ASSERT_TRUE(DomUtils::ReadRect(mRoot, "Box", rect));
    EXPECT_EQ(rect, QRectF(10, 20, 30, 40));
    EXPECT_FALSE(DomUtils::ReadRect(mRoot, "Missing", rect));

    // Nothing to write to.
    QDomElement null;
    EXPECT_FALSE(DomUtils::WriteRect(null, "Box", QRectF()));
    EXPECT_FALSE(DomUtils::WritePoint(null, "", QPointF()));
    // WriteSetup reports failure through a null element, where the other writers return false.
    EXPECT_TRUE(DomUtils::WriteSetup(null, "Box").isNull());
}

TEST_F(DomUtilsTest, PartialGeometryReads) {
    const struct {
        const char *name;
        const char *xml;
        QRectF expected; // read into (5, 6, 7, 8)
    } cases[] = {
        // Left sets the left edge with the right one kept: x 0, width 7 + 5.
        {"Left missing", R"(<Box Top="20" Width="30" Height="40"/>)", {0, 6, 12, 8}},
        {"Top malformed", R"(<Box Left="10" Top="x" Width="30" Height="40"/>)", {10, 0, 2, 14}},
        {"Height missing", R"(<Box Left="10" Top="20" Width="30"/>)", {10, 20, 30, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QDomElement root = Parse(c.xml);
        QRectF rect(5, 6, 7, 8);
        EXPECT_FALSE(DomUtils::ReadRect(root, "Box", rect));
        // Attributes are read in the order Left, Top, Width, Height; the first bad one counts as 0
        // and ends the reading. With Top malformed, Left 10 is applied against the kept right edge
        // 12, giving width 2, then top 0 against the kept bottom 14 gives height 14. Width and
        // Height are never reached.
        EXPECT_EQ(rect, c.expected);
    }

    const QDomElement root = Parse(R"(<Size Height="4"/><Point X="1.5" Y=""/>)");
    QSizeF size(9, 9);
    EXPECT_FALSE(DomUtils::ReadSize(root, "Size", size));
    // The missing Width became 0 and ended the read, so the 4 given for Height was not applied and
    // the old 9 remains.
    EXPECT_EQ(size, QSizeF(0, 9));
    QPointF point(9, 9);
    EXPECT_FALSE(DomUtils::ReadPoint(root, "Point", point));
    EXPECT_EQ(point, QPointF(1.5, 0));
}

TEST_F(DomUtilsTest, Booleans) {
    ASSERT_TRUE(DomUtils::WriteBool(mRoot, "On", true));
    ASSERT_TRUE(DomUtils::WriteBool(mRoot, "Off", false));
    EXPECT_EQ(mRoot.attribute("On"), "TRUE");
    EXPECT_EQ(mRoot.attribute("Off"), "FALSE");
    QDomElement null;
    EXPECT_FALSE(DomUtils::WriteBool(null, "On", true));
    EXPECT_FALSE(DomUtils::WriteBool(mRoot, "", true));

    const struct {
        const char *text; // null: attribute missing
        bool read;
        bool value;
    } cases[] = {
        {"TRUE", true, true},   {"1", true, true},      {"true", true, false},
        {"0", true, false},     {"FALSE", true, false}, {"yes", true, false},
        {" TRUE", true, false}, {"", false, false},     {nullptr, false, false},
    };
    for (const auto &c : cases) {
        // Both starting values are needed: a successful read must overwrite either one, and a
        // failed read must keep either one.
        for (const bool initial : {false, true}) {
            SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(missing)") << ", initially " << initial);
            QDomElement element = mDocument.createElement("E");
            if (c.text)
                element.setAttribute("Flag", c.text);
            bool value = initial;
            EXPECT_EQ(DomUtils::ReadBool(element, "Flag", value), c.read);
            // Of the texts in the table, only TRUE and 1 read as true. Lower case, padded or
            // unknown text still counts as a successful read, of false; only an empty or missing
            // attribute fails.
            EXPECT_EQ(value, c.read ? c.value : initial);
        }
    }
    bool value = true;
    EXPECT_FALSE(DomUtils::ReadBool(null, "On", value));
    EXPECT_FALSE(DomUtils::ReadBool(mRoot, "", value));
    EXPECT_TRUE(value);
}

TEST_F(DomUtilsTest, CheckLists) {
    const QDomElement root = Parse(R"(
        <Fits NumberOfNames="9" Enabled="1">
            <CheckedItem Name="A" Index="2" IsChecked="1"/>
            <Other Name="skipped" Index="5" IsChecked="1"/>
            <CheckedItem Name="B" Index="2" IsChecked="0"/>
            <CheckedItem Index="x" IsChecked="7"/>
        </Fits>
        <Empty Enabled="abc"/>)");
    ZCheckListWithStateType list;
    ASSERT_TRUE(DomUtils::ReadCheckListWithStateType(root, "Fits", list));
    // NumberOfNames says 9, but the list holds just the CheckedItem children found. The third has
    // no Name and still adds an empty one.
    EXPECT_EQ(list.mNames, QStringList({"A", "B", ""}));
    // States are keyed by Index, so B with index 2 overwrites the true that A stored there. The
    // third item's index x reads as 0, and its IsChecked of 7 counts as true.
    const QMap<int, bool> states{{2, false}, {0, true}};
    EXPECT_EQ(list.mStates, states);
    EXPECT_TRUE(list.mEnabled);
    EXPECT_EQ(list.mSelectedIndex, -1);

    ZCheckListWithStateType empty;
    // Set beforehand so that the unreadable Enabled text is seen to turn it off.
    empty.mEnabled = true;
    ASSERT_TRUE(DomUtils::ReadCheckListWithStateType(root, "Empty", empty));
    EXPECT_TRUE(empty.mNames.isEmpty());
    EXPECT_TRUE(empty.mStates.isEmpty());
    EXPECT_FALSE(empty.mEnabled);

    EXPECT_FALSE(DomUtils::ReadCheckListWithStateType(root, "Missing", empty));
    EXPECT_FALSE(DomUtils::ReadCheckListWithStateType(root, "", empty));

    ZCheckListWithStateType copy;
    copy = list;
    // A second name for the same object, so the next line has one list as both source and target.
    const ZCheckListWithStateType &same = copy;
    copy = same; // assigning a list to itself keeps it
    EXPECT_EQ(copy.mNames, list.mNames);
    EXPECT_EQ(copy.mStates, list.mStates);
}
