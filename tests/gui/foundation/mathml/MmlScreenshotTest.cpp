/*
 * Tests painting by looking at pixels. The first test paints eight formulas into PNG files,
 * collects their paths, the origin, the column offsets and the font family in a JSON file, and
 * passes that file to a Python script that measures the pictures. The second test stays within Qt:
 * it paints one formula twice with a painter in an unusual state and compares the painter's state
 * before and after, and then the two images. Both use the same canvas size. The JSON keys are the
 * contract between the C++ code and the script, so a renamed case must be renamed in both.
 */
#include "gui/foundation/mathml/MmlTestSupport.h"

#include "base/PythonRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using MmlTest::Find;
using MmlTest::Parse;

namespace {

// The origin leaves 180 pixels to the right of a formula's start and 70 above and below its axis.
// The script scans the whole image, so a larger formula would be cut off and measured wrongly.
constexpr int kWidth = 240;
constexpr int kHeight = 140;
constexpr int kOriginX = 60;  // where the formula's x = 0 and its axis y = 0 go
constexpr int kOriginY = 70;

// Paints a formula's tree onto white at a fixed origin and saves it under the build's
// screenshots folder; returns the file's path.
QString Render(const MmlDocument &document, const QString &name) {
    // A new QImage holds uninitialised memory, so it is filled before painting; the script takes
    // whatever is dark as ink.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The root node paints in its own coordinates, with the axis at y = 0; this shift gives the
    // script a known place to measure from.
    painter.translate(kOriginX, kOriginY);
    document.rootNode()->paint(&painter);
    // The painter has to be finished before the image is saved, so that the painting is complete
    // in the file.
    painter.end();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots");
    // Saving does not create missing folders, so the folder is made first; mkpath succeeds as well
    // when it is already there.
    QDir().mkpath(folder);
    // The path is absolute because another process opens the file, whatever its working directory
    // is.
    const QString path = QDir(folder).absoluteFilePath(QStringLiteral("mathml-%1.png").arg(name));
    EXPECT_TRUE(image.save(path));
    return path;
}

// The checks, from the picture and the font file alone: glyph boxes come from FreeType through
// Pillow, positions from the formula's input and the fixed origin.
const char kScript[] = R"(
import json, subprocess, sys
from PIL import Image, ImageFont
cases = json.load(open(sys.argv[1]))
OX, OY = cases['origin']
family = cases['family']
def font(size, italic):
    pattern = family + (':italic' if italic else ':roman')
    path = subprocess.run(['fc-match', '-f', '%{file}', pattern], capture_output=True, text=True).stdout
    return ImageFont.truetype(path, size)
def box(text, size, italic):   # ink box of a text drawn at the origin: (left, top, right, bottom)
    return font(size, italic).getbbox(text, anchor='ls')
def load(name):
    image = Image.open(cases[name]).convert('RGB')
    return image, image.load(), image.size
def dark(p): return sum(p) < 384
def ink_rows(name, x0=0, x1=None):
    image, px, (w, h) = load(name)
    x1 = w if x1 is None else x1
    return [y for y in range(h) if any(dark(px[x, y]) for x in range(x0, x1))]
def runs(name):        # longest dark horizontal run per row
    image, px, (w, h) = load(name)
    out = {}
    for y in range(h):
        best = cur = 0
        for x in range(w):
            cur = cur + 1 if dark(px[x, y]) else 0
            best = max(best, cur)
        out[y] = best
    return out
def near(a, b, tol, what):
    assert abs(a - b) <= tol, '%s: %s, expected %s' % (what, a, b)

# Fraction: the bar on the axis, a's ink above it, b's below, s pixels away.
wa = box('a', 22, True); wb = box('b', 22, True)
s = int(0.1 * ((wa[3] - wa[1]) + (wb[3] - wb[1])))
barmin = max(wa[2] - wa[0], wb[2] - wb[0]) + 2   # the bar is 4 pixels wider than the wider part
r = runs('frac')
bar = [y for y, n in r.items() if n >= barmin]
assert bar, 'no bar'
near(min(bar), OY, 1, 'bar row'); near(max(bar), OY, 1, 'bar row')
rows = ink_rows('frac')
above = [y for y in rows if y < min(bar)]; below = [y for y in rows if y > max(bar)]
assert above and below, 'numerator and denominator'
near(max(above), OY - s, 1, 'numerator bottom'); near(min(below), OY + s, 1, 'denominator top')
thick = [y for y, n in runs('frac-thick').items() if n >= barmin]
assert len(thick) == 3 and min(thick) >= OY - 2 and max(thick) <= OY + 2, thick
assert not [y for y, n in runs('frac-none').items() if n >= barmin], 'a bar at linethickness 0'
assert ink_rows('frac-none'), 'the parts of a fraction without bar'

# Root: the sign from the left edge over the width of a radical glyph, then x; the bar above x.
# (A row puts each child's left edge where it goes, so the formula starts at OX.)
image, px, (w, h) = load('sqrt')
t = box('\u221a', 22, False)
tail = t[2] - t[0]
assert [x for x in range(OX, OX + tail - 1) for y in range(h) if dark(px[x, y])], 'no radical sign'
bar_rows = [y for y, n in runs('sqrt').items() if n >= 8]
x_rows = [y for y in ink_rows('sqrt', OX + tail + 2, OX + tail + 6) if y not in bar_rows]
assert x_rows and bar_rows and max(bar_rows) < min(x_rows), (bar_rows, x_rows)

# Superscript: its ink, right of the base, as high as a '2' at the level-1 size (15 pixels).
xb = box('x', 22, True)
two = box('2', 15, False)
sup = ink_rows('msup', OX + (xb[2] - xb[0]) + 1, w)
near(max(sup) - min(sup) + 1, two[3] - two[1], 1, 'superscript height')
base = ink_rows('msup', 0, OX + (xb[2] - xb[0]) - 1)
assert min(sup) < min(base), 'superscript above the base top'

# Table: column lines at the widths of the input, the frame around.
image, px, (w, h) = load('mtable')
for column in cases['columns']:
    x = OX + column
    hits = [dx for dx in (-1, 0, 1) if all(dark(px[x + dx, y]) for y in range(OY - 8, OY + 8))]
    assert hits, 'no column line at %d' % x
frame_left = OX
assert all(dark(px[frame_left, y]) or dark(px[frame_left + 1, y]) for y in range(OY - 8, OY + 8)), 'frame'
assert not any(dark(px[x, OY]) for x in range(OX + 3, OX + cases['columns'][0] - 2)), 'ink inside a cell'

# merror: red only over the b between a and c.
image, px, (w, h) = load('merror')
a = box('a', 22, True); b = box('b', 22, True)
b_left = OX + (a[2] - a[0]) + 1
b_right = b_left + (b[2] - b[0])
red = [x for x in range(w) for y in range(h) if px[x, y][0] > 150 and px[x, y][1] < 110 and px[x, y][2] < 110]
assert red, 'no red'
assert min(red) >= b_left - 1 and max(red) <= b_right + 1, (min(red), max(red), b_left, b_right)

# mphantom: no ink where the W would be, and c after its space.
image, px, (w, h) = load('mphantom')
W = box('W', 22, True)
gap_left = OX + (a[2] - a[0]) + 1
gap_right = gap_left + (W[2] - W[0])
cols = [x for x in range(w) if any(dark(px[x, y]) for y in range(h))]
assert not [x for x in cols if gap_left + 2 <= x <= gap_right - 2], 'ink from the phantom'
c_cols = [x for x in cols if x > gap_right]
assert c_cols, 'no c'
near(min(c_cols), gap_right + 1, 2, 'c after the phantom')
print('ok')
)";

}  // namespace

// The script counts a pixel as dark when its channels sum to less than 384, about half of the 765
// of white. It finds a fraction's bar as the rows with a dark run at least 2 pixels longer than
// the wider letter is broad; the bar itself is 4 pixels wider, which leaves some room for soft
// edges and keeps the letters from being taken for a bar.
TEST(MmlScreenshot, PaintsWhatTheLayoutComputes) {
    struct Case {
        const char *name;
        QString text;
    };
    // An empty mpadded serves as a table cell of known width without any ink. It reaches 10 pixels
    // above and below the axis, so the column lines cover the 8 pixels each way that the script
    // checks, and any dark pixel inside the first cell is an error.
    const QString box = QStringLiteral("<mpadded width=\"%1px\" height=\"10px\" depth=\"10px\"/>");
    // The three fractions differ in their bar alone: the thick one must have exactly three bar
    // rows within 2 pixels of the axis, and a thickness of 0 must leave the letters but no bar. In
    // the last two formulas the letters a and c mark where the middle part begins and ends, for
    // the red of merror and the gap left by mphantom.
    const Case cases[] = {
        {"frac", QStringLiteral("<mfrac><mi>a</mi><mi>b</mi></mfrac>")},
        {"frac-thick", QStringLiteral("<mfrac linethickness=\"thick\"><mi>a</mi><mi>b</mi></mfrac>")},
        {"frac-none", QStringLiteral("<mfrac linethickness=\"0\"><mi>a</mi><mi>b</mi></mfrac>")},
        {"sqrt", QStringLiteral("<msqrt><mi>x</mi></msqrt>")},
        {"msup", QStringLiteral("<msup><mi>x</mi><mn>2</mn></msup>")},
        {"mtable", QStringLiteral("<mtable columnlines=\"solid\" frame=\"solid\" framespacing=\"6px 4px\" "
                                  "columnspacing=\"10px\"><mtr><mtd>%1</mtd><mtd>%2</mtd><mtd>%3</mtd></mtr></mtable>")
                       .arg(box.arg(20), box.arg(30), box.arg(25))},
        {"merror", QStringLiteral("<mrow><mi>a</mi><merror><mi>b</mi></merror><mi>c</mi></mrow>")},
        {"mphantom", QStringLiteral("<mrow><mi>a</mi><mphantom><mi>W</mi></mphantom><mi>c</mi></mrow>")},
    };
    QJsonObject input;
    // Each path is stored under the case's name, which is the key the script loads the picture by.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = Parse(c.text);
        // Stops the test here, because Render uses the root node without checking it.
        ASSERT_NE(document->rootNode(), nullptr);
        input[QLatin1String(c.name)] = Render(*document, QLatin1String(c.name));
        // One formula is enough to learn the family. QFontInfo reports the font really in use, not
        // the one asked for, so that fc-match can lead the script to matching glyph shapes.
        if (QLatin1String(c.name) == QLatin1String("frac"))
            input[QStringLiteral("family")] = QFontInfo(Find(*document, Mml::MiNode)->font()).family();
    }
    // Column lines halfway through the spacing after each column: frame spacing 6, widths 20
    // and 30, spacing 10.
    input[QStringLiteral("columns")] = QJsonArray{6 + 20 + 5, 6 + 20 + 10 + 30 + 5};
    // The script adds the origin to the column offsets above: 31 becomes pixel column 91 and 71
    // becomes 131, each accepted with one pixel to spare on either side.
    input[QStringLiteral("origin")] = QJsonArray{kOriginX, kOriginY};

    // The file is deleted when this object goes out of scope, so the object must live until the
    // script has run.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QJsonDocument(input).toJson());
    // Closing writes out buffered data before the other process reads the file; the name stays
    // valid afterwards.
    file.close();
    QByteArray out;
    // A failed assert in the script raises an error and so ends it unsuccessfully; the captured
    // output is added to the test's message.
    EXPECT_TRUE(RunPython(QLatin1String(kScript), &out, {file.fileName()})) << out.toStdString();
}

// Painting leaves the caller's painter as it was, whatever the formula's colours, fonts and symbols
// changed on the way, and paints the same pixels from that state again.
TEST(MmlScreenshot, PaintLeavesThePainterAsItFoundIt) {
    // The formula mixes parts that need their own colours, fonts, pens or backgrounds, so that a
    // change one of them fails to undo shows up in the checks at the end.
    const auto document = Parse(QStringLiteral(
        "<mrow><mstyle mathcolor=\"blue\" mathbackground=\"yellow\"><mfrac><mi>a</mi><mn>2</mn></mfrac></mstyle>"
        "<msqrt><mi>x</mi></msqrt><merror><mtext>bad</mtext></merror><mo>+</mo>"
        "<mtable frame=\"solid\" columnlines=\"solid\"><mtr><mtd><mi>p</mi></mtd><mtd><mi>q</mi></mtd></mtr></mtable>"
        "<msup><mi>y</mi><mn>3</mn></msup></mrow>"));
    QImage first(kWidth, kHeight, QImage::Format_RGB32);
    first.fill(Qt::white);
    // The copy shares its pixels with the first image until one of them is written to, so filling
    // and painting the one leaves the other alone.
    QImage second = first;
    // Font, pen and brush get values that the formula itself would hardly use, so a value left
    // behind by painting cannot pass for the caller's.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(7);
    const QPen pen(QColor(10, 200, 30), 3);
    const QBrush brush(QColor(1, 2, 3));
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(int(direction));
        // The same document is painted both times, each time with a fresh painter set up alike, so
        // anything the first painting changed in the tree would show as a difference between the
        // images.
        for (QImage *image : {&first, &second}) {
            image->fill(Qt::white);
            QPainter painter(image);
            painter.translate(kOriginX / 2, kOriginY);
            // The two axes are scaled differently, so a transform rebuilt from a shift or a single
            // factor would not compare equal.
            painter.scale(0.5, 1.0);
            painter.setFont(font);
            painter.setPen(pen);
            painter.setBrush(brush);
            painter.setLayoutDirection(direction);
            // Read after the shift and the scaling: what has to come back is the caller's
            // transform, not the identity.
            const QTransform transform = painter.worldTransform();
            const QFont before = painter.font();
            document->rootNode()->paint(&painter);
            EXPECT_EQ(painter.worldTransform(), transform);
            EXPECT_EQ(painter.font().toString(), before.toString());
            EXPECT_EQ(painter.font().pixelSize(), 7);
            EXPECT_EQ(painter.pen(), pen);
            EXPECT_EQ(painter.brush(), brush);
            EXPECT_EQ(painter.layoutDirection(), direction);
        }
        EXPECT_EQ(first, second);
    }
}
