/*
 * Exercises the text item through real key, focus, touch and clipboard events, and through direct
 * calls for MIME data, menus and fonts. It covers formulas pasted and copied as MathML, pasted
 * HTML, editor keys, undo, validation and conversion of font sizes. Each test first sets up the
 * undo service, enabled or not, and then an ItemFixture holding scene, view and item; that order
 * matters because the item must go before the service. Where the right answer depends on Qt or on
 * XML rules, it is taken from a plain Qt text item or from Python's XML parser.
 */
#include "gui/foundation/ZTextItemWidget.h"

#include "base/PythonRunner.h"
#include "gui/foundation/ZUndoStack.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFontInfo>
#include <QTouchDevice>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QMimeData>
#include <QRegExpValidator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextDocument>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// The fraction a over b + 2. It nests a row in a fraction and uses an identifier, an operator and
// a number, so a lost level or token shows up in the comparison.
const QString kFormula = QStringLiteral("<math><mfrac><mi>a</mi><mrow><mi>b</mi><mo>+</mo><mn>2</mn></mrow></mfrac></math>");

// A text item in a shown, active view, so that keys reach it as they do in the application.
struct ItemFixture {
    // With useEditStack false, typing is recorded on the main undo stack, as the test of a command
    // outliving its item needs.
    explicit ItemFixture(bool useEditStack = true) {
        scene.setSceneRect(0, 0, 400, 200);
        item = new ZTextItemWidget(nullptr, useEditStack);
        scene.addItem(item);
        item->setGeometry(QRectF(10, 10, 300, 100));
        item->SetAsEditor(true);
        view.setFixedSize(420, 220);
        view.show();
        QApplication::setActiveWindow(&view);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view, 30000));
        // The item must be in a scene whose view is active before it takes the focus, or keys sent
        // to the viewport won't reach it.
        item->setFocus();
    }
    void Type(const QString &text) { QTest::keyClicks(view.viewport(), text); }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view.viewport(), key, modifiers);
    }
    // The formula objects in the text.
    QList<QSharedPointer<QtMmlDocument>> Formulas() const {
        // A formula is a single character whose format carries the object type and a shared
        // pointer to the parsed document, so the walk goes block by block and looks at each
        // fragment's format.
        QList<QSharedPointer<QtMmlDocument>> formulas;
        for (QTextBlock block = item->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.objectType() == ZTextItemWidget::kMathMLObjectType)
                    formulas << format.property(ZTextItemWidget::kMathMLProperty).value<QSharedPointer<QtMmlDocument>>();
            }
        }
        return formulas;
    }

    // The scene owns the item, and the view, declared after the scene, is destroyed before it.
    QGraphicsScene scene;
    QGraphicsView view{&scene};
    ZTextItemWidget *item;
};

// The undo service for one test, enabled or not, gone afterwards.
struct UndoService {
    // Declare this ahead of any ItemFixture in the same scope: locals are destroyed in reverse, so
    // the item is gone before the service is.
    explicit UndoService(bool enabled) { ZUndoStack::InitInstance(enabled); }
    ~UndoService() { ZUndoStack::ExitInstance(); }
};

QByteArray Encode(const QString &text, const char *codec, bool bom) {
    // By default the encoder starts with a byte order mark; IgnoreHeader leaves it out, so a
    // reader has to tell the encoding from the bytes alone.
    QTextEncoder encoder(QTextCodec::codecForName(codec), bom ? QTextCodec::DefaultConversion
                                                              : QTextCodec::IgnoreHeader);
    return encoder.fromUnicode(text);
}

}  // namespace

// Formulas in every encoding other programs and this one write paste as one formula, which
// copies back as the same tree to xml.etree's eyes.
TEST(ZTextItemWidget, MathMLPastesInAnyEncodingAndCopiesBack) {
    UndoService undo(false);
    const QString declared = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + kFormula;
    QString prefixed = kFormula;
    // Done in two steps: the first turns "</mi>" into "<mml:/mi>", the second moves the slash to
    // give "</mml:mi>".
    prefixed.replace(QLatin1String("<"), QLatin1String("<mml:")).replace(QLatin1String("<mml:/"), QLatin1String("</mml:"));
    // The prefix has to be bound to a namespace, or a namespace-aware parser rejects the text.
    prefixed.replace(QLatin1String("<mml:math>"), QLatin1String("<mml:math xmlns:mml=\"http://www.w3.org/1998/Math/MathML\">"));
    struct Case { const char *name; QByteArray bytes; QString format; };
    const Case cases[] = {
        {"utf-8", kFormula.toUtf8(), ZTextItemWidget::kMathMLMimeType},
        {"utf-8 bom", Encode(kFormula, "UTF-8", true), ZTextItemWidget::kMathMLMimeType},
        {"utf-16le", Encode(kFormula, "UTF-16LE", false), ZTextItemWidget::kMathMLMimeType},
        {"utf-16be", Encode(kFormula, "UTF-16BE", false), ZTextItemWidget::kMathMLPresentationMimeType},
        {"utf-16 bom", Encode(kFormula, "UTF-16", true), ZTextItemWidget::kMathMLMimeType},
        {"declaration", Encode(declared, "UTF-16LE", false), ZTextItemWidget::kMathMLMimeType},
        {"prefixes", prefixed.toUtf8(), ZTextItemWidget::kMathMLPresentationMimeType},
    };
    QStringList copies;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new item for each case, so that exactly one formula is expected each time.
        ItemFixture f;
        QMimeData data;
        data.setData(c.format, c.bytes);
        ASSERT_TRUE(f.item->CanInsertFromMimeData(&data));
        f.item->InsertFromMimeData(&data);
        const auto formulas = f.Formulas();
        ASSERT_EQ(formulas.size(), 1);
        EXPECT_EQ(f.item->document()->characterCount(), 2);  // the object and the paragraph end
        // Selected from right to left, the object copies as MathML; from left to right as text.
        f.item->MoveCursor(QTextCursor::Start);
        f.item->MoveCursor(QTextCursor::Right);
        // Leaves the anchor at 1 and the position at 0, which is the right-to-left selection.
        f.item->MoveCursor(QTextCursor::Left, QTextCursor::KeepAnchor);
        // The caller owns the returned data, hence the unique_ptr.
        std::unique_ptr<QMimeData> copied(f.item->CreateMimeDataFromSelection());
        // All four formats carry the same bytes, so a program that takes only plain text receives
        // the markup.
        for (const QString &format : {ZTextItemWidget::kMathMLMimeType, ZTextItemWidget::kMathMLPresentationMimeType,
                                      QStringLiteral("text/plain"), QStringLiteral("text/html")})
            EXPECT_EQ(copied->data(format), formulas.first()->toString().toUtf8()) << format.toStdString();
        copies << QString::fromUtf8(copied->data(ZTextItemWidget::kMathMLMimeType));
        f.item->MoveCursor(QTextCursor::Start);
        f.item->MoveCursor(QTextCursor::Right, QTextCursor::KeepAnchor);
        copied.reset(f.item->CreateMimeDataFromSelection());
        EXPECT_FALSE(copied->hasFormat(ZTextItemWidget::kMathMLMimeType));
        EXPECT_TRUE(copied->hasHtml());
    }
    QByteArray out;
    // The script gets the source formula first and then the copies. It compares tag names without
    // namespace, trimmed text and children in order; attributes don't count. A copy that isn't
    // well-formed raises an error, which makes the run fail.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
def tree(e):
    return (e.tag.split('}')[-1], (e.text or '').strip(), [tree(c) for c in e])
reference = tree(ET.fromstring(sys.argv[1]))
for text in sys.argv[2:]:
    got = tree(ET.fromstring(text.encode('utf-8')))
    assert got == reference, '%s != %s' % (got, reference)
print(len(sys.argv) - 2)
)"), &out, QStringList{kFormula} + copies)) << out.constData();
    // The script prints how many copies it compared, so this shows that all seven arrived.
    EXPECT_EQ(out.trimmed().toInt(), int(std::size(cases)));
}

TEST(ZTextItemWidget, BadPastesChangeNothingOrGiveAnEmptyFormula) {
    UndoService undo(false);
    QString deep;
    // 20000 nested rows are well-formed but far too deep for a parser that recurses without a
    // limit. The expected result is an empty formula, as for broken markup.
    for (int i = 0; i < 20000; ++i)
        deep += QStringLiteral("<mrow>");
    deep += QStringLiteral("<mi>x</mi>");
    for (int i = 0; i < 20000; ++i)
        deep += QStringLiteral("</mrow>");
    // The first text never closes its root; the second closes an element with the wrong tag.
    const QString texts[] = {QStringLiteral("<math><mi>a</mi>"), QStringLiteral("<math><mi>a</mo></math>"),
                             QStringLiteral("<math>") + deep + QStringLiteral("</math>")};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.left(30).toStdString());
        ItemFixture f;
        QMimeData data;
        data.setData(ZTextItemWidget::kMathMLMimeType, text.toUtf8());
        f.item->InsertFromMimeData(&data);
        const auto formulas = f.Formulas();
        // Markup that can't be read still inserts an object, but one whose document is empty.
        ASSERT_EQ(formulas.size(), 1);
        EXPECT_TRUE(formulas.first()->toString().isEmpty());
    }

    ItemFixture f;
    f.item->setPlainText(QStringLiteral("kept"));
    QMimeData empty;
    QMimeData emptyFormula;
    // The format is present with no bytes. Unlike broken markup, this must insert nothing at all.
    emptyFormula.setData(ZTextItemWidget::kMathMLMimeType, QByteArray());
    EXPECT_FALSE(f.item->CanInsertFromMimeData(nullptr));
    EXPECT_FALSE(f.item->CanInsertFromMimeData(&empty));
    for (const QMimeData *data : std::initializer_list<const QMimeData *>{nullptr, &empty, &emptyFormula}) {
        // A new spy in each round, so the count belongs to this paste alone. A paste that does
        // nothing must not report a size change either.
        QSignalSpy sized(f.item, &ZTextItemWidget::DocumentPageSizeChanged);
        f.item->InsertFromMimeData(data);
        EXPECT_EQ(f.item->toPlainText(), QStringLiteral("kept"));
        EXPECT_EQ(sized.count(), 0);
    }
    // A read-only item takes nothing.
    QMimeData text;
    text.setText(QStringLiteral("x"));
    f.item->SetReadOnly(true);
    f.item->InsertFromMimeData(&text);
    EXPECT_EQ(f.item->toPlainText(), QStringLiteral("kept"));
}

// Pasted HTML keeps its text but reads no picture from the user's files or the network; a picture
// carried in the text itself shows.
TEST(ZTextItemWidget, PastedHtmlReadsNoOutsideResource) {
    UndoService undo(false);
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("secret.png"));
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The picture really exists on disk, so a null resource later can't be blamed on a missing
    // file.
    ASSERT_TRUE(red.save(picture));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    const QString fileUrl = QUrl::fromLocalFile(picture).toString();
    const QString httpUrl = QStringLiteral("http://127.0.0.1:9/x.png");
    const QString dataUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    ItemFixture f;
    QMimeData data;
    data.setHtml(QStringLiteral("<p>before<img src=\"%1\">middle<img src=\"%2\">after<img src=\"%3\"></p>")
                     .arg(fileUrl, httpUrl, dataUrl));
    ASSERT_TRUE(f.item->CanInsertFromMimeData(&data));
    f.item->InsertFromMimeData(&data);
    EXPECT_TRUE(f.item->toPlainText().contains(QStringLiteral("middle")));
    QTextDocument *document = f.item->document();
    // resource() makes the document try to load what it doesn't hold yet, so null means that the
    // load was refused and not just that nobody had asked.
    EXPECT_TRUE(document->resource(QTextDocument::ImageResource, QUrl(fileUrl)).isNull());
    EXPECT_TRUE(document->resource(QTextDocument::ImageResource, QUrl(httpUrl)).isNull());
    // The embedded picture does load, which shows that the two nulls above come from where the
    // pictures are and not from pictures failing in general.
    EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl(dataUrl)).isNull());
}

TEST(ZTextItemWidget, EditorKeysNeverChangeTheText) {
    UndoService undo(false);
    ItemFixture f;
    f.item->setPlainText(QStringLiteral("abc"));
    QSignalSpy tab(f.item, &ZTextItemWidget::TabPressed), enter(f.item, &ZTextItemWidget::EnterPressed),
        escape(f.item, &ZTextItemWidget::EscapePressed), down(f.item, &ZTextItemWidget::DownArrowPressed);
    // Tab and Shift+Tab both count as TabPressed, and Return and Enter both as EnterPressed, hence
    // the counts of 2 below.
    f.Key(Qt::Key_Tab);
    f.Key(Qt::Key_Backtab, Qt::ShiftModifier);
    f.Key(Qt::Key_Return);
    f.Key(Qt::Key_Enter);
    f.Key(Qt::Key_Escape);
    f.Key(Qt::Key_Down);
    EXPECT_EQ(f.item->toPlainText(), QStringLiteral("abc"));
    EXPECT_EQ(tab.count(), 2);
    EXPECT_EQ(enter.count(), 2);
    EXPECT_EQ(escape.count(), 1);
    EXPECT_EQ(down.count(), 1);
    // Out of editor mode they are typed.
    f.item->SetAsEditor(false);
    // The editing flags and the focus are set again by hand, so the next key doesn't depend on
    // what leaving editor mode did to them.
    f.item->setTextInteractionFlags(Qt::TextEditorInteraction);
    f.item->setFocus();
    f.Key(Qt::Key_Return);
    // Return now splits the text into two paragraphs.
    EXPECT_EQ(f.item->document()->blockCount(), 2);
}

// With the service enabled, Undo and Redo keys step back and forth through what the document's
// own undo steps through; disabled, typing works and the keys do nothing.
TEST(ZTextItemWidget, TypingStepsFollowTheUndoService) {
    const QString words[] = {QStringLiteral("alpha"), QStringLiteral(" beta"), QStringLiteral(" gamma")};
    // The reference: the same typing in a plain text item of Qt's, undone by its document.
    QStringList expected;
    {
        QGraphicsScene scene;
        QGraphicsView view(&scene);
        auto *plain = new QGraphicsTextItem();
        plain->setTextInteractionFlags(Qt::TextEditorInteraction);
        scene.addItem(plain);
        view.show();
        QApplication::setActiveWindow(&view);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view, 30000));
        plain->setFocus();
        for (const QString &word : words) {
            QTest::keyClicks(view.viewport(), word);
            QTest::keyClick(view.viewport(), Qt::Key_Backspace);  // a step of its own
        }
        // Records the text after each step back. The first step returns the last deleted letter,
        // "alph bet gamm" becoming "alph bet gamma", and the last one leaves an empty text.
        while (plain->document()->isUndoAvailable()) {
            plain->document()->undo();
            expected << plain->toPlainText();
        }
    }
    // Without this, a reference with few or no steps would let the comparison below pass while
    // proving little.
    ASSERT_GE(expected.size(), 3);
    {
        // A scope of its own, so this service is gone before the disabled one is created.
        UndoService undo(true);
        ItemFixture f;
        for (const QString &word : words) {
            f.Type(word);
            f.Key(Qt::Key_Backspace);
        }
        QUndoStack *edit = ZUndoStack::Instance()->GetEditStack();
        // One command on the edit stack for each step of the document's own undo.
        EXPECT_EQ(edit->count(), expected.size());
        QStringList undone;
        for (int i = 0; i < expected.size(); ++i) {
            f.Key(Qt::Key_Z, Qt::ControlModifier);
            undone << f.item->toPlainText();
        }
        EXPECT_EQ(undone, expected);
        QSignalSpy replayed(f.item, &ZTextItemWidget::UndoRedoOccurred);
        f.Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        // Everything is undone here, so the text equals the last entry. One redo leads to the
        // entry before it: with six entries, that is index 4.
        EXPECT_EQ(f.item->toPlainText(), expected.size() > 1 ? expected[expected.size() - 2] : QString());
        EXPECT_EQ(replayed.count(), 1);
        // Focus leaving (not to a pop-up) drops the edit history.
        f.item->clearFocus();
        EXPECT_EQ(edit->count(), 0);
    }
    {
        UndoService undo(false);
        ItemFixture f;
        f.Type(QStringLiteral("typed"));
        f.Key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(f.item->toPlainText(), QStringLiteral("typed"));
        // With the service disabled there may be no edit stack; that counts as no commands.
        EXPECT_EQ(ZUndoStack::Instance()->GetEditStack() ? ZUndoStack::Instance()->GetEditStack()->count() : 0, 0);
    }
}

// A command on the main stack outlives its item without touching it.
TEST(ZTextItemWidget, CommandOutlivingItsItemDoesNothing) {
    UndoService undo(true);
    // Kept on the heap so that it can be destroyed while the service and its main stack live on.
    auto f = std::make_unique<ItemFixture>(false);
    f->Type(QStringLiteral("abc"));
    QUndoStack *main = ZUndoStack::Instance()->GetMainStack();
    ASSERT_GE(main->count(), 1);
    f.reset();
    // Runs the leftover command in both directions with its item gone. Nothing is left to compare,
    // so getting to the end is the test.
    main->undo();
    main->redo();
    SUCCEED();
}

TEST(ZTextItemWidget, ValidatorRefusesKeysAndPastes) {
    UndoService undo(false);
    ItemFixture f;
    // The pattern also accepts an empty text, so deleting is never refused.
    f.item->SetValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]*"))));
    // The "a" is refused on its own and the keys around it go in, which gives "12".
    f.Type(QStringLiteral("1a2"));
    EXPECT_EQ(f.item->toPlainText(), QStringLiteral("12"));
    f.Key(Qt::Key_Backspace);
    EXPECT_EQ(f.item->toPlainText(), QStringLiteral("1"));
    QApplication::clipboard()->setText(QStringLiteral("x9"));
    // A paste is judged as a whole: "x9" is refused altogether and its 9 isn't picked out.
    EXPECT_FALSE(f.item->CanPaste());
    f.Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.item->toPlainText(), QStringLiteral("1"));
    QApplication::clipboard()->setText(QStringLiteral("99"));
    f.Key(Qt::Key_V, Qt::ControlModifier);
    // The cursor stood after the "1", so the pasted "99" follows it.
    EXPECT_EQ(f.item->toPlainText(), QStringLiteral("199"));
    // Keys that type nothing are not the validator's: select-all, then digits replace the text.
    f.Key(Qt::Key_Home);
    f.Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.item->textCursor().selectedText(), QStringLiteral("199"));
    // The "4" replaces the selected "199" and the "2" is added after it.
    f.Type(QStringLiteral("42"));
    EXPECT_EQ(f.item->toPlainText(), QStringLiteral("42"));
}

TEST(ZTextItemWidget, FocusToAPopupKeepsTheSelection) {
    UndoService undo(false);
    ItemFixture f;
    f.item->setPlainText(QStringLiteral("selected"));
    f.item->selectAll();
    QSignalSpy finished(f.item, &ZTextItemWidget::EditingFinished);
    // The events are made by hand and sent straight to the item, so no real pop-up is needed and
    // the two focus reasons are the only difference.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    f.scene.sendEvent(f.item, &popup);
    EXPECT_TRUE(f.item->textCursor().hasSelection());
    EXPECT_EQ(finished.count(), 0);
    QFocusEvent away(QEvent::FocusOut, Qt::OtherFocusReason);
    f.scene.sendEvent(f.item, &away);
    EXPECT_FALSE(f.item->textCursor().hasSelection());
    // The spy has watched both events, so a count of 1 means that the pop-up added nothing.
    EXPECT_EQ(finished.count(), 1);
}

TEST(ZTextItemWidget, ContextMenuOffersWhatTheTextAllows) {
    UndoService undo(false);
    ItemFixture f;
    f.item->setPlainText(QStringLiteral("abc"));
    f.item->BuildContextMenu();
    QStringList labels;
    for (QAction *action : f.item->GetContextMenu()->actions())
        labels << (action->isSeparator() ? QStringLiteral("-") : action->text().section(QLatin1Char('\t'), 0, 0));
    EXPECT_EQ(labels, (QStringList{"&Undo", "&Redo", "-", "Cu&t", "&Copy", "&Paste", "-", "Select All", "-"}));
    f.item->SetReadOnly(true);
    f.item->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The menu is built a second time on the same item, so the earlier entries must be gone or
    // they would show up in this list.
    f.item->BuildContextMenu();
    labels.clear();
    for (QAction *action : f.item->GetContextMenu()->actions())
        labels << (action->isSeparator() ? QStringLiteral("-") : action->text().section(QLatin1Char('\t'), 0, 0));
    EXPECT_EQ(labels, (QStringList{"&Copy", "-", "Select All", "-"}));
}

// Fonts go to pixel sizes and back to the point sizes they had, fragment by fragment.
TEST(ZTextItemWidget, FontSizesRoundTripBetweenPointsAndPixels) {
    UndoService undo(false);
    ItemFixture f;
    // Two sizes in one paragraph show that each fragment is converted by itself. The empty
    // paragraph gives the conversion a block with no fragments.
    f.item->setHtml(QStringLiteral("<p><span style=\"font-size:12pt\">small</span>"
                                   "<span style=\"font-size:20pt\">large</span></p><p></p>"));
    // Fragment formats are copies, so they are read again after each conversion. Only the first
    // paragraph is looked at.
    const auto fragments = [&] {
        QList<QTextCharFormat> formats;
        for (auto it = f.item->document()->begin().begin(); !it.atEnd(); ++it)
            formats << it.fragment().charFormat();
        return formats;
    };
    f.item->UpdateFonts(false);
    QList<QTextCharFormat> formats = fragments();
    ASSERT_EQ(formats.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QFont points = formats[i].font();
        // The pixel size depends on the screen: 12 points at 96 dots per inch are 12 * 96 / 72 =
        // 16 pixels. QFontInfo supplies the number for the machine the test runs on.
        points.setPointSize(i == 0 ? 12 : 20);
        // The point size must be removed and not just joined by a pixel size, so that each format
        // states one size only.
        EXPECT_FALSE(formats[i].hasProperty(QTextFormat::FontPointSize));
        EXPECT_EQ(formats[i].property(QTextFormat::FontPixelSize).toInt(), QFontInfo(points).pixelSize());
    }
    f.item->UpdateFonts(true);
    formats = fragments();
    EXPECT_EQ(formats[0].font().pointSize(), 12);
    EXPECT_EQ(formats[1].font().pointSize(), 20);
    EXPECT_FALSE(formats[0].hasProperty(QTextFormat::FontPixelSize));
}

// A tap places the cursor as a mouse click does.
TEST(ZTextItemWidget, TouchActsAsTheMouse) {
    UndoService undo(false);
    ItemFixture f;
    f.item->setAcceptTouchEvents(true);
    f.item->setPlainText(QStringLiteral("abcdefgh"));
    f.item->MoveCursor(QTextCursor::Start);
    // Created after the cursor went to the start, so that move isn't counted.
    QSignalSpy moved(f.item, &ZTextItemWidget::CursorPositionChanged);
    const QTextLine line = f.item->document()->begin().layout()->lineAt(0);
    // One pixel to the right of the gap between "e" and "f", halfway down the line. The nearest
    // cursor position is then 5. The margin is added because line positions don't include it.
    const QPointF inItem(line.cursorToX(5) + f.item->document()->documentMargin() + 1,
                         f.item->document()->documentMargin() + line.height() / 2);
    const QPoint inView = f.view.mapFromScene(f.item->mapToScene(inItem));
    // Static, so the device is registered with Qt once and stays for the life of the process.
    static QTouchDevice *const device = QTest::createTouchDevice();
    // The temporary sends its event when it is destroyed at the end of the statement, so the press
    // is delivered before the release is built.
    QTest::touchEvent(f.view.viewport(), device).press(0, inView, f.view.viewport());
    QTest::touchEvent(f.view.viewport(), device).release(0, inView, f.view.viewport());
    EXPECT_EQ(f.item->textCursor().position(), 5);
    // Exactly one move: the release must not report another.
    EXPECT_EQ(moved.count(), 1);
}
