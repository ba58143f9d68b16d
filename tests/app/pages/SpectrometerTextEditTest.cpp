// The text box of graph annotations: its rich text saved as one HTML attribute and opened again,
// and the outside images an opened document may name left unread.
#include "app/pages/SpectrometerTextEdit.h"

#include "base/PythonRunner.h"
#include "gui/foundation/ZTextItemWidget.h"

#include <QDomDocument>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Fixture that builds text boxes in one graphics scene and reads them back as text or pixels. Each
// test starts with an empty scene.
class TextBox : public testing::Test {
protected:
    // Every call makes a parent widget of its own, so two boxes in a test are independent but lie
    // at the same place in the scene. A test must not delete them, since the scene does.
    SpectrometerTextEdit *Make() {
        auto *parent = new QGraphicsWidget;
        mScene.addItem(parent);
        auto *box = new SpectrometerTextEdit(parent);
        box->setGeometry(0, 0, 300, 200);
        return box;
    }
    static QString Html(SpectrometerTextEdit *box) { return box->GetTextItem()->toHtml(); }
    static QString Text(SpectrometerTextEdit *box) { return box->GetTextItem()->toPlainText(); }
    // Source and target are both 300 by 200, so one scene unit becomes one pixel. The scene draws
    // whatever lies in that rectangle, so a second box made in the same test could show in the
    // picture too.
    QImage Render(SpectrometerTextEdit *box) {
        QImage image(300, 200, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        mScene.render(&painter, QRectF(0, 0, 300, 200), box->sceneBoundingRect());
        return image;
    }
    QGraphicsScene mScene;  // owns the boxes
};

// The runs of text of the box's document, each with whether it is bold and its colour.
QStringList Runs(QTextDocument *document) {
    QStringList runs;
    // Calling next() on the last paragraph gives an invalid block, which ends the loop. A
    // paragraph without text has no fragments and adds nothing.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // A fragment is a stretch of text with one format, so a change of weight or colour
            // starts a new entry. Text with no colour set has a default brush, whose colour is
            // black, hence #000000.
            const QTextCharFormat format = it.fragment().charFormat();
            runs << QStringLiteral("%1|%2|%3")
                        .arg(it.fragment().text())
                        .arg(format.fontWeight() >= QFont::Bold ? "bold" : "plain")
                        .arg(format.foreground().color().name());
        }
    return runs;
}

}  // namespace

// Bold, coloured, two-paragraph text comes back from the saved attribute; Python reads the same
// attribute and finds the same text runs in it.
TEST_F(TextBox, SavedAndOpened) {
    SpectrometerTextEdit *box = Make();
    // The text holds an ampersand, angle brackets and double quotes, which must survive both the
    // HTML and the XML attribute around it.
    box->SetHtml(QStringLiteral("<p><b>Standard</b> <span style=\"color:#c00000\">red &amp; &lt;sharp&gt;</span></p>"
                                "<p>second \"line\"</p>"));
    const QStringList runs = Runs(box->GetTextItem()->document());
    // Shows that the bold was taken in at all; otherwise the later comparison could match two
    // equally plain lists.
    ASSERT_TRUE(runs.contains(QStringLiteral("Standard|bold|#000000")));
    QDomDocument document;
    QDomElement node = document.createElement(QStringLiteral("Annotation"));
    document.appendChild(node);
    box->Save(node);
    ASSERT_EQ(node.childNodes().size(), 1);
    EXPECT_EQ(node.firstChildElement().tagName(), QStringLiteral("SpectrometerTextEdit"));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("box.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document.toByteArray());
    // Python opens the path itself, so the buffered bytes have to be written out first.
    file.close();
    QByteArray out;
    // The parser keeps text only once the body has begun, which leaves out anything in the head,
    // and drops blank pieces such as the space between the bold and the red text. Character
    // references arrive decoded, so the ampersand and angle brackets come as plain characters
    // within one run. The attribute count is printed first, then one run per line.
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                         "from html.parser import HTMLParser\n"
                                         "box = ET.parse(sys.argv[1]).getroot().find('SpectrometerTextEdit')\n"
                                         "class Runs(HTMLParser):\n"
                                         "    def __init__(self):\n"
                                         "        super().__init__(); self.body = False; self.runs = []\n"
                                         "    def handle_starttag(self, tag, attrs):\n"
                                         "        self.body = self.body or tag == 'body'\n"
                                         "    def handle_data(self, data):\n"
                                         "        if self.body and data.strip(): self.runs.append(data)\n"
                                         "p = Runs(); p.feed(box.get('HTML')); p.close()\n"
                                         "print(len(box.attrib))\n"
                                         "for r in p.runs: print(r)\n"),
                          &out, {path}))
        << out.constData();
    QStringList python = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(python.isEmpty());
    EXPECT_EQ(python.takeFirst(), QStringLiteral("1"));  // "HTML" only
    EXPECT_EQ(python, (QStringList{"Standard", "red & <sharp>", "second \"line\""}));

    SpectrometerTextEdit *opened = Make();
    opened->Open(node);
    EXPECT_EQ(Text(opened), Text(box));
    EXPECT_EQ(Runs(opened->GetTextItem()->document()), runs);
    // Runs records no paragraph ends, so the two paragraphs are counted separately.
    EXPECT_EQ(opened->GetTextItem()->document()->blockCount(), 2);
}

// Of two elements the first is read; none, or one without "HTML", empties the box.
TEST_F(TextBox, OpenChoosesTheFirstAndEmptiesWithoutOne) {
    QDomDocument document;
    QDomElement node = document.createElement(QStringLiteral("Annotation"));
    for (const char *text : {"first", "second"}) {
        QDomElement element = document.createElement(QStringLiteral("SpectrometerTextEdit"));
        element.setAttribute(QStringLiteral("HTML"), QStringLiteral("<p>%1</p>").arg(QLatin1String(text)));
        node.appendChild(element);
    }
    SpectrometerTextEdit *box = Make();
    box->Open(node);
    EXPECT_EQ(Text(box), QStringLiteral("first"));
    // The box still holds the first text here, so an empty result comes from Open and not from a
    // fresh box. It is filled again below for the same reason.
    QDomElement none = document.createElement(QStringLiteral("Annotation"));
    box->Open(none);
    EXPECT_EQ(Text(box), QString());
    box->SetPlainText(QStringLiteral("kept?"));
    QDomElement bare = document.createElement(QStringLiteral("Annotation"));
    bare.appendChild(document.createElement(QStringLiteral("SpectrometerTextEdit")));
    box->Open(bare);
    EXPECT_EQ(Text(box), QString());
}

// An opened text that names a file: image draws nothing of it, though a plain document would.
TEST_F(TextBox, OpenedTextLoadsNoOutsideImage) {
    // The folder is deleted with this object, so it must live until the box has been drawn; a
    // missing file would also draw nothing.
    QTemporaryDir folder;
    const QString sentinel = folder.filePath(QStringLiteral("sentinel.png"));
    QImage image(40, 40, QImage::Format_RGB32);
    // PNG is lossless and the image is shown at its own 40 by 40 size, so the colour can be
    // compared exactly.
    const QColor colour(0x12, 0xE0, 0x5A);
    image.fill(colour);
    ASSERT_TRUE(image.save(sentinel));
    const QString html = QStringLiteral("<p>x<img src=\"%1\" width=\"40\" height=\"40\"></p>")
                             .arg(QUrl::fromLocalFile(sentinel).toString());
    const auto count = [&](const QImage &picture) {
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                n += picture.pixelColor(x, y).rgb() == colour.rgb();
        return n;
    };

    // The check itself: an ordinary document draws the sentinel.
    QTextDocument plain;
    plain.setHtml(html);
    QImage reference(300, 200, QImage::Format_ARGB32);
    reference.fill(Qt::white);
    {
        QPainter painter(&reference);
        plain.drawContents(&painter);
    }
    // The sentinel has 1600 pixels; finding more than 100 proves that this HTML and this count can
    // detect it, which gives the zero expected below its meaning.
    ASSERT_GT(count(reference), 100);

    QDomDocument document;
    QDomElement node = document.createElement(QStringLiteral("Annotation"));
    QDomElement element = document.createElement(QStringLiteral("SpectrometerTextEdit"));
    element.setAttribute(QStringLiteral("HTML"), html);
    node.appendChild(element);
    SpectrometerTextEdit *box = Make();
    box->Open(node);
    EXPECT_EQ(count(Render(box)), 0);
}
