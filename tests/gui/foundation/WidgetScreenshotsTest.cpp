/*
 * Draws widgets into PNG files and has Python measure the pixels. Each test builds a scene, brings
 * the widget into a state, calls Render, and hands the paths with the geometry and font facts to
 * Check. The scripts work out the expected positions from those facts and from Pillow's font
 * metrics, so Qt's layout is not measured against itself. The two editor tests also show a view
 * and wait until it is active, because they type through it. Python with Pillow is needed, and
 * fc-match where a script looks up a font.
 */
#include "gui/foundation/ZGraphicsButton.h"
#include "gui/foundation/ZTextEditGraphicsItem.h"
#include "gui/foundation/ZTextElement.h"
#include "gui/foundation/ZTextItemWidget.h"

#include "base/PythonRunner.h"
#include "support/TestPaths.h"

#include <QFontInfo>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsScene>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Renders the scene 1:1 onto white and saves it under build/test/screenshots; returns the path.
QString Render(QGraphicsScene &scene, const QString &name) {
    // The image is as large as the scene rectangle, and the scenes here start at 0, 0, so pixel
    // (x, y) is scene point (x, y) and the scripts can use item geometry directly. The format has
    // no alpha; untouched areas stay white.
    QImage image(scene.sceneRect().size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(QPointF(), image.size()), scene.sceneRect());
    // Ended before saving, so that the image is complete and no painter is active on it.
    painter.end();
    const QString path = PrismTest::ScreenshotPath(name + QStringLiteral(".png"));
    // A failed save is recorded but does not stop the test; the path is returned all the same.
    EXPECT_TRUE(image.save(path));
    return path;
}

// Runs a Pillow check with the case's facts as JSON; the script asserts, printing what failed.
void Check(const char *script, const QJsonObject &facts) {
    // Filled by the run and printed only when the expectation fails.
    QByteArray out;
    const QString json = QString::fromUtf8(QJsonDocument(facts).toJson(QJsonDocument::Compact));
    // The helpers and the test's script are joined into one program, and the facts travel as an
    // argument, so paths need no quoting in Python. A pixel is dark when its channels sum to less
    // than 300: black gives 0, while a middle gray of 128 gives 384 and is not. fc-match answers
    // with the nearest installed font, so callers pass the family Qt really resolved, from
    // QFontInfo, and not the one they asked for.
    EXPECT_TRUE(RunPython(QString::fromLatin1(R"(
import json, subprocess, sys
from PIL import Image, ImageFont
f = json.loads(sys.argv[1])
def load(path):
    image = Image.open(path).convert('RGB')
    return image.load(), image.size
def dark(p): return sum(p) < 300
def near(a, b, tol, what):
    assert abs(a - b) <= tol, '%s: %s, expected %s' % (what, a, b)
def font_file(family):
    return subprocess.run(['fc-match', '-f', '%{file}', family], capture_output=True, text=True).stdout
)") + QString::fromLatin1(script), &out, {json}))
        << out.constData();
}

}  // namespace

// Frame on the element's border, text inside its margin and centred, underline 2 px under the
// text's line box, all from the element's geometry and the font's own metrics.
TEST(WidgetScreenshots, TextElement) {
    QGraphicsScene scene(0, 0, 240, 120);
    // The scene owns the item from addItem on and deletes it, as in the other tests.
    auto *element = new ZTextElement(QStringLiteral("Volts"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    element->SetTextFont(font);
    element->SetMargin(6);
    element->SetShowFrame(true);
    element->SetShowUnderlinedText(true);
    element->setGeometry(20, 20, 160, 50);
    scene.addItem(element);
    const QString path = Render(scene, QStringLiteral("text-element"));
    // With these facts the frame lies on rows 20 and 70 and columns 20 and 180, each allowed one
    // light pixel. Text ink must stay within x 26 to 173 and y 26 to 63, centred on x 100. The
    // underline is taken to be the inner row with the most dark pixels: for an ascent of 15 and a
    // descent of 4, the line box starts at 20 + (50 - 19) / 2 = 35.5 and the underline is expected
    // at 56.5, within 2.
    Check(R"(
px, (w, h) = load(f['path'])
x0, y0, ew, eh, m = f['x'], f['y'], f['w'], f['h'], f['margin']
# The frame: the border rows and columns are dark over their length.
for y in (y0, y0 + eh):
    assert sum(dark(px[x, y]) for x in range(x0, x0 + ew)) >= ew - 1, 'frame row %d' % y
for x in (x0, x0 + ew):
    assert sum(dark(px[x, y]) for y in range(y0, y0 + eh)) >= eh - 1, 'frame column %d' % x
# Inside the frame: the underline is the one long run, the rest is text.
inner = [(x, y) for y in range(y0 + 1, y0 + eh) for x in range(x0 + 1, x0 + ew) if dark(px[x, y])]
rows = {}
for x, y in inner:
    rows.setdefault(y, []).append(x)
font = ImageFont.truetype(font_file(f['family']), f['pixels'])
ascent, descent = font.getmetrics()
line_top = y0 + (eh - (ascent + descent)) / 2
underline_y = max(rows, key=lambda y: len(rows[y]))
near(underline_y, line_top + ascent + descent + 2, 2, 'underline row')
text = [(x, y) for x, y in inner if y != underline_y]
left, right = min(x for x, _ in text), max(x for x, _ in text)
top, bottom = min(y for _, y in text), max(y for _, y in text)
assert left >= x0 + m and right < x0 + ew - m and top >= y0 + m and bottom < y0 + eh - m, \
    'text ink %s outside the margin' % ((left, top, right, bottom),)
near((left + right) / 2, x0 + ew / 2, 2, 'text centre x')
ink = font.getbbox('Volts')
near(right - left + 1, ink[2] - ink[0], 2, 'text ink width')
under = rows[underline_y]
assert min(under) <= left and max(under) >= right, 'underline spans the text'
)", {{"path", path}, {"x", 20}, {"y", 20}, {"w", 160}, {"h", 50}, {"margin", 6},
       {"family", QFontInfo(font).family()}, {"pixels", 16}});
}

// A 32 x 32 icon (a blue ring on transparency) centred in its button and drawn one pixel in;
// gray shows through it while checked, white while not.
TEST(WidgetScreenshots, GraphicsButton) {
    QGraphicsScene scene(0, 0, 320, 200);
    // The 4 pixel pen is centred on a rectangle from 2 to 30, so the ring covers the pixmap right
    // to its edges, 0 to 31. The outermost blue pixels therefore mark the icon's edges, while its
    // transparent middle shows what lies behind.
    QPixmap ring(32, 32);
    ring.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the icon takes the pixmap.
        QPainter painter(&ring);
        painter.setPen(QPen(Qt::blue, 4));
        painter.drawRect(2, 2, 28, 28);
    }
    QIcon icon(ring);
    auto *button = new ZGraphicsButton();
    button->SetIcon(icon);  // no size given: 32 x 32
    button->SetToolButtonStyle(Qt::ToolButtonIconOnly);
    button->SetButtonStyle(ZGraphicsButton::ToggleButton);
    button->setGeometry(200, 100, 80, 60);
    scene.addItem(button);
    const QString plain = Render(scene, QStringLiteral("graphics-button"));
    // Check it as a click does.
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    // Positions are in the button's own coordinates, and the events go straight to the item, so no
    // view is needed. Both land on the icon's centre.
    press.setButton(Qt::LeftButton);
    press.setPos(button->GetIconRect().center());
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    release.setButton(Qt::LeftButton);
    release.setPos(button->GetIconRect().center());
    scene.sendEvent(button, &press);
    scene.sendEvent(button, &release);
    // Stops here if the click did not check the button, as the second picture would then show the
    // wrong state.
    ASSERT_TRUE(button->IsChecked());
    const QString checked = Render(scene, QStringLiteral("graphics-button-checked"));
    // The icon's left edge is expected at 200 + (80 - 32) / 2 + 1 = 225 and its top at 100 + (60 -
    // 32) / 2 + 1 = 115, so the blue runs to 256 and 146, each within one pixel. The pixel at 241,
    // 131 lies inside the ring: exactly white at first, then a gray with equal red and green
    // between 120 and 200 and no less blue.
    Check(R"(
bx, by, bw, bh, s = f['x'], f['y'], f['w'], f['h'], 32
left, top = bx + (bw - s) // 2 + 1, by + (bh - s) // 2 + 1
def blue(p): return p[2] > 150 and p[0] < 100 and p[1] < 100
for name, centre in (('plain', (255, 255, 255)), ('checked', None)):
    px, (w, h) = load(f[name])
    pts = [(x, y) for y in range(h) for x in range(w) if blue(px[x, y])]
    xs, ys = [x for x, _ in pts], [y for _, y in pts]
    near(min(xs), left, 1, name + ' icon left')
    near(max(xs), left + s - 1, 1, name + ' icon right')
    near(min(ys), top, 1, name + ' icon top')
    near(max(ys), top + s - 1, 1, name + ' icon bottom')
    c = px[left + s // 2, top + s // 2]
    if centre:
        assert c == centre, '%s centre %s' % (name, c)
    else:
        assert c[0] == c[1] and 120 <= c[0] <= 200 and c[2] >= c[0], 'checked centre not gray: %s' % (c,)
)", {{"plain", plain}, {"checked", checked}, {"x", 200}, {"y", 100}, {"w", 80}, {"h", 60}});
}

// A fixed-size box shows its scroll bar as a band at its right edge once the text is taller than
// the box, and drops it after the text is deleted.
TEST(WidgetScreenshots, TextEditScrollBar) {
    QGraphicsScene scene(0, 0, 260, 140);
    // Declared after the scene, so the view is destroyed before the scene it shows.
    QGraphicsView view(&scene);
    auto *box = new ZTextEditGraphicsItem(nullptr, false);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    box->setFont(font);
    scene.addItem(box);
    box->setGeometry(20, 20, 200, 90);
    view.show();
    QApplication::setActiveWindow(&view);
    // Typed keys reach a scene's focus item only while its window is active, so the test stops if
    // activation does not come.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, 30000));
    box->GetTextItem()->setFocus();
    // Nine lines, each followed by Return, leave ten with the empty last one. At 12 pixels or more
    // each they need at least 120, more than the box's height of 90.
    for (int line = 0; line < 9; ++line) {
        QTest::keyClicks(view.viewport(), QStringLiteral("line %1").arg(line));
        QTest::keyClick(view.viewport(), Qt::Key_Return);
    }
    // Lets pending events run before the scroll bar is looked at; the same is done after the
    // deletion.
    QCoreApplication::processEvents();
    ASSERT_TRUE(box->GetScrollBarProxy()->isVisible());
    const QString tall = Render(scene, QStringLiteral("text-edit-scrollbar"));
    box->GetTextItem()->selectAll();
    QTest::keyClick(view.viewport(), Qt::Key_Delete);
    QCoreApplication::processEvents();
    const QString cleared = Render(scene, QStringLiteral("text-edit-scrollbar-gone"));
    // A column counts as part of the band only if no pixel from row 22 to 107 is white; the gaps
    // between text lines keep letters from counting, and two rows at each end are left out. The
    // band must end at column 219, within one, be at least 8 wide and start right of 120. After
    // the deletion no such column may remain.
    Check(R"(
x0, y0, w, h = f['x'], f['y'], f['w'], f['h']
def band(path):   # columns inside the box whose every row is painted (not white)
    px, _ = load(path)
    return [x for x in range(x0, x0 + w) if all(px[x, y] != (255, 255, 255) for y in range(y0 + 2, y0 + h - 2))]
cols = band(f['tall'])
assert cols, 'no scroll bar band'
near(max(cols), x0 + w - 1, 1, 'bar right edge')
assert max(cols) - min(cols) + 1 >= 8, 'bar too narrow: %s' % cols
assert min(cols) > x0 + w / 2, 'band is not at the right: %s' % cols
assert band(f['cleared']) == [], 'bar still drawn: %s' % band(f['cleared'])
)", {{"tall", tall}, {"cleared", cleared}, {"x", 20}, {"y", 20}, {"w", 200}, {"h", 90}});
}

// A single-line editor scrolls its text so that the caret (after the last character) sits at its
// right edge, inside the document margin; after focus leaves, the text starts at the left again.
TEST(WidgetScreenshots, SingleLineScroll) {
    QGraphicsScene scene(0, 0, 260, 80);
    QGraphicsView view(&scene);
    auto *item = new ZTextItemWidget(nullptr, false);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    item->setFont(font);
    item->SetSingleLineEditor(true);
    scene.addItem(item);
    item->setGeometry(QRectF(40, 20, 150, 30));
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, 30000));
    item->setFocus();
    // To fit into the width of 150, these 26 characters would have to average less than 6 pixels,
    // so at this font size the text must scroll.
    QTest::keyClicks(view.viewport(), QStringLiteral("0123456789ABCDEFGHIJKLMNOP"));
    // Without a scroll offset the first picture would prove nothing, so the test ends here.
    ASSERT_GT(item->GetHorizontalScroll(), 0);
    const QString scrolled = Render(scene, QStringLiteral("single-line-scrolled"));
    // Losing focus alone must reset the offset; the text itself is unchanged, so the second
    // picture shows its beginning.
    item->clearFocus();
    EXPECT_EQ(item->GetHorizontalScroll(), 0);
    const QString back = Render(scene, QStringLiteral("single-line-unscrolled"));
    // Ink is anything summing below 700, where white is 765, so faint edge pixels count, and the
    // whole picture is searched, so text drawn outside the box fails too. While scrolled, the
    // caret stands at the right edge less the margin, and the ink of P ends short of its advance:
    // with a margin of 4 and a gap of 1, at 40 + 150 - 4 - 1 - 1 = 184. Its left end is cut at 40.
    // Unscrolled, the first digit starts after the margin and the text is cut at 189.
    Check(R"(
x0, y0, w, h, m = f['x'], f['y'], f['w'], f['h'], f['margin']
font = ImageFont.truetype(font_file(f['family']), f['pixels'])
def ink(path):
    px, (iw, ih) = load(path)
    xs = [x for y in range(ih) for x in range(iw) if sum(px[x, y]) < 700]   # any ink, edges too
    return min(xs), max(xs)
left, right = ink(f['scrolled'])
# The caret's place: the advance of the whole text ends at the visible right edge.
last = font.getbbox('P')   # ink of the last glyph relative to its origin
advance = font.getlength('P')
near(right, x0 + w - m - (advance - last[2]) - 1, 2, 'scrolled ink right')
near(left, x0, 1, 'scrolled text clipped at the left edge')
left, right = ink(f['back'])
near(left, x0 + m + font.getbbox('0')[0], 2, 'unscrolled ink left')
near(right, x0 + w - 1, 1, 'unscrolled text clipped at the right edge')
)", {{"scrolled", scrolled}, {"back", back}, {"x", 40}, {"y", 20}, {"w", 150}, {"h", 30},
       {"margin", item->document()->documentMargin()}, {"family", QFontInfo(font).family()}, {"pixels", 14}});
}
