/*
 * Drives a text box through a shown, active view and checks the geometry that comes out of typing,
 * pasting plain text and resizing: when the scroll bar appears and where it stands, how a growing
 * box follows its document, and how large a font the box settles on. Each test builds its own
 * BoxFixture, whose key helpers send events to the viewport, so they travel through view, scene
 * and focus item as real keys do. Most expected numbers are computed from the live document
 * layout, because font metrics differ between machines.
 */
#include "gui/foundation/ZTextEditGraphicsItem.h"
#include "gui/foundation/ZTextItemWidget.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// A 200 x 80 box in a shown, active view with a fixed font, focused.
struct BoxFixture {
    BoxFixture() {
        scene.setSceneRect(0, 0, 300, 200);
        box = new ZTextEditGraphicsItem(nullptr, false);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        box->setFont(font);
        // addItem below hands the box to the scene, which deletes it, so the fixture keeps a plain
        // pointer and frees nothing.
        scene.addItem(box);
        box->setGeometry(20, 20, 200, 80);
        view.setFixedSize(320, 220);
        view.show();
        // Keys sent to the viewport reach the text only if the window is active and the text item
        // has the focus, so activation comes before setFocus.
        QApplication::setActiveWindow(&view);
        // A constructor can't use an ASSERT, which returns from the function. A failure here is
        // recorded and the test runs on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view, 30000));
        box->GetTextItem()->setFocus();
    }
    void Type(const QString &text) { QTest::keyClicks(view.viewport(), text); }
    void Key(Qt::Key key, int times = 1) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(view.viewport(), key);
    }
    ZTextItemWidget *Item() const { return box->GetTextItem(); }
    bool ScrollBarShown() const { return box->GetScrollBarProxy()->isVisible(); }

    // Declared before the view: members are destroyed in reverse order, so the view goes before
    // the scene it shows.
    QGraphicsScene scene;
    QGraphicsView view{&scene};
    ZTextEditGraphicsItem *box;
};

}  // namespace

TEST(ZTextEditGraphicsItem, ScrollBarFollowsTheTextHeight) {
    BoxFixture f;
    ASSERT_TRUE(f.Item()->hasFocus());
    f.Type(QStringLiteral("one"));
    EXPECT_FALSE(f.ScrollBarShown());
    // Eight more lines make nine. At 14 pixels each they need roughly 126 pixels or more, well
    // over the 80 the box has.
    for (int line = 0; line < 8; ++line) {
        f.Key(Qt::Key_Return);
        f.Type(QStringLiteral("line %1").arg(line));
    }
    ASSERT_TRUE(f.ScrollBarShown());
    QCoreApplication::processEvents();  // the layout places the bar
    ZScrollBar *bar = f.box->GetScrollBar();
    const double visible = f.Item()->geometry().height();
    const double documentHeight = f.Item()->document()->size().height();
    // The range is the part that doesn't show: a document 150 high with 80 visible gives a maximum
    // of 70. The casts drop fractions.
    EXPECT_EQ(bar->maximum(), static_cast<int>(documentHeight - visible));
    EXPECT_EQ(bar->pageStep(), static_cast<int>(visible));
    // The cursor's line sits at the bottom edge.
    const QTextBlock last = f.Item()->document()->lastBlock();
    const QRectF lastLine = f.Item()->document()->documentLayout()->blockBoundingRect(last);
    const QTextLine line = last.layout()->lineAt(0);
    // With 80 visible, a last line ending at 146 in a document of 150 needs the value 66. The
    // maximum of 70 would also scroll in the margin below the line; min() only caps the value.
    EXPECT_EQ(bar->value(), std::min(bar->maximum(), static_cast<int>(lastLine.y() + line.y() + line.height() - visible)));
    // The text item and the bar share the box's width.
    EXPECT_NEAR(f.Item()->geometry().width() + f.box->GetScrollBarProxy()->geometry().width(), 200, 0.5);
    // Deleting until the text fits hides the bar and scrolls back.
    f.Item()->selectAll();
    f.Key(Qt::Key_Delete);
    EXPECT_FALSE(f.ScrollBarShown());
    EXPECT_EQ(bar->value(), 0);
    // The layout gives the text item its full width back when the posted layout request is
    // handled, so the width can't be checked before this.
    QCoreApplication::processEvents();
    EXPECT_NEAR(f.Item()->geometry().width(), 200, 0.5);
}

TEST(ZTextEditGraphicsItem, GrowingBoxTakesTheDocumentSize) {
    BoxFixture f;
    f.box->mGrowHeight = true;
    f.box->mGrowWidth = true;
    // Without wrapping, the document is as wide as its longest line, which gives the width
    // something to grow to.
    f.box->SetLineWrapMode(QTextOption::NoWrap);
    QSignalSpy sized(f.box, &ZTextEditGraphicsItem::DocumentSizeChanged);
    for (int line = 0; line < 8; ++line) {
        f.Type(QStringLiteral("a rather long line of text %1").arg(line));
        f.Key(Qt::Key_Return);
    }
    EXPECT_FALSE(f.ScrollBarShown());
    ASSERT_GE(sized.count(), 1);
    const QSizeF documentSize = f.Item()->document()->size();
    EXPECT_NEAR(f.box->size().height(), documentSize.height(), 0.5);
    EXPECT_NEAR(f.box->size().width(), documentSize.width(), 0.5);
    // The last signal must carry the size the box ended up with, not one from an earlier key.
    EXPECT_EQ(sized.last().first().toSizeF(), f.box->size());
}

TEST(ZTextEditGraphicsItem, SuperscriptReplacesSubscript) {
    BoxFixture f;
    f.box->SetPlainText(QStringLiteral("x2"));
    // textCursor() returns a copy, so the selection of the "2" (positions 1 to 2) takes effect
    // only through setTextCursor.
    QTextCursor cursor = f.Item()->textCursor();
    cursor.setPosition(1);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    f.Item()->setTextCursor(cursor);
    // The slot is found by name at run time. If it is renamed this still builds, and the alignment
    // check after it fails.
    QMetaObject::invokeMethod(f.box, "SlotSubScript");
    EXPECT_EQ(f.box->GetTextCursor().charFormat().verticalAlignment(), QTextCharFormat::AlignSubScript);
    QMetaObject::invokeMethod(f.box, "SlotSuperScript");
    EXPECT_EQ(f.box->GetTextCursor().charFormat().verticalAlignment(), QTextCharFormat::AlignSuperScript);
    // Without a selection nothing changes.
    cursor.clearSelection();
    f.Item()->setTextCursor(cursor);
    QMetaObject::invokeMethod(f.box, "SlotSubScript");
    QTextCursor check(f.Item()->document());
    // A cursor reports the format of the character before it, so position 2 reads the "2".
    check.setPosition(2);
    EXPECT_EQ(check.charFormat().verticalAlignment(), QTextCharFormat::AlignSuperScript);
}

TEST(ZTextEditGraphicsItem, FontScalingFillsTheBox) {
    BoxFixture f;
    f.box->mScaleFontToFit = true;
    // An empty document is left alone.
    const QFont before = f.Item()->font();
    f.box->ScaleFont();
    EXPECT_EQ(f.Item()->font(), before);

    QSignalSpy changed(f.box, &ZTextEditGraphicsItem::TextChanged);
    // Setting the text has to scale the font by itself; ScaleFont isn't called again.
    f.box->SetPlainText(QStringLiteral("Fit"));
    EXPECT_GE(changed.count(), 1);
    QAbstractTextDocumentLayout *layout = f.Item()->document()->documentLayout();
    const QRectF box(0, 0, 200, 80);
    // Measured anew on each call, since every font change lays the document out again. The root
    // frame includes the document margin.
    const auto content = [&] { return layout->frameBoundingRect(f.Item()->document()->rootFrame()); };
    EXPECT_TRUE(box.contains(content()));
    const int fitted = f.Item()->font().pixelSize();
    EXPECT_GT(fitted, 14);
    // One pixel more would not fit.
    f.Item()->ZoomIn(1);
    EXPECT_FALSE(box.contains(content()));
    f.Item()->ZoomIn(-1);
    // A box too small for any size stops at 1.
    f.box->resize(2, 2);
    // Resizing alone triggers the scaling. The floor matters because QFont doesn't accept a pixel
    // size of 0.
    EXPECT_EQ(f.Item()->font().pixelSize(), 1);
}
