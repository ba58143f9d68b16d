/*
 * Checks that data symbols are drawn with the right figures and that symbols of the same look
 * share one drawing. The first test paints ten shapes into a temporary folder as PNG and SVG, then
 * passes that folder to Python scripts that compare the pictures with reference drawings and parse
 * two of the SVG files. The second test watches the static count of images made while renderers
 * are built and copied, and so works with differences instead of absolute numbers.
 */
#include "gui/renderers/ZDataSymbolRenderer.h"

#include "base/PythonRunner.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

ZDataSymbol Symbol(int shape, QRgb colour) {
    ZDataSymbol symbol(static_cast<ZDataSymbol::SymbolShape>(shape));
    symbol.SetColor(ZColor(colour));
    return symbol;
}

// Each shape as Pillow draws the same vertices, on white, printed as the share of pixels where
// both images agree on ink or no ink.
const char *CompareScript = R"(
import sys
from PIL import Image, ImageDraw
shapes = {
    0: ('polygon', [(32, 1), (33, 1), (63, 54), (1, 54)]),
    1: ('rectangle', [1, 1, 63, 63]),
    2: ('ellipse', [0, 0, 63, 63]),
    3: ('polygon', [(32, 1), (33, 1), (63, 32), (63, 33), (33, 63), (32, 63), (1, 33), (1, 32)]),
    4: ('polygon', [(1, 1), (1, 63), (32, 33), (33, 33), (63, 63), (63, 1), (33, 32), (32, 32)]),
    5: ('polygon', [(1, 10), (63, 10), (33, 63), (32, 63)]),
    6: ('polygon', [(1, 1), (63, 1), (33, 32), (33, 33), (63, 63), (1, 63), (32, 33), (32, 32)]),
    7: ('polygon', [(10, 1), (64, 32), (64, 33), (10, 63)]),
    8: ('polygon', [(54, 1), (1, 32), (1, 33), (54, 63)]),
}
folder = sys.argv[1]
for shape in range(10):
    ours = Image.open(f'{folder}/shape{shape}.png').convert('RGB')
    ref = Image.new('RGB', (64, 64), 'white')
    if shape in shapes:
        kind, points = shapes[shape]
        getattr(ImageDraw.Draw(ref), kind)(points, fill=(200, 30, 60))
    ink = lambda p: p[1] < 128
    agree = sum(ink(ours.getpixel((x, y))) == ink(ref.getpixel((x, y))) for x in range(64) for y in range(64))
    inked = sum(ink(ours.getpixel((x, y))) for x in range(64) for y in range(64))
    print(shape, agree / 4096.0, inked)
)";

} // namespace

TEST(ZDataSymbolRenderer, ShapesAgreeWithPillowAndSvgIsWellFormed) {
    QTemporaryDir dir;
    for (int shape = 0; shape < 10; ++shape) {
        ZDataSymbolRenderer renderer(Symbol(shape, qRgb(200, 30, 60)));
        QImage image(64, 64, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels. White matches the background of the reference
        // and counts as no ink, since ink means a green value below 128 and the symbol's colour
        // has 30.
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer.GetSvgRenderer()->render(&painter, QRectF(0, 0, 64, 64));
        painter.end();
        ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("shape%1.png").arg(shape))));
        QFile svg(dir.filePath(QStringLiteral("shape%1.svg").arg(shape)));
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
        // The QFile closes at the end of this pass, which flushes the data before Python opens the
        // file.
        svg.write(renderer.GetSvgData());
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(CompareScript), &out, {dir.path()})) << out.toStdString();
    // Without the trim, the newline after the last print would give an eleventh, empty entry.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 10);
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // Of 4096 pixels, at most 204 may differ, which leaves some room for edges the two
        // libraries draw differently.
        EXPECT_GE(fields[1].toDouble(), 0.95) << line.toStdString();
        // The reference for shape 9 is blank, so the ratio alone would accept up to 204 stray
        // pixels; the ink count has to be exactly zero.
        if (fields[0] == "9")
            EXPECT_EQ(fields[2].toInt(), 0); // no figure
        else
            EXPECT_GT(fields[2].toInt(), 500) << line.toStdString();
    }

    // Malformed XML or a missing title or desc raises an exception in the script, so the two
    // expected lines would not be printed. Shape 9 is included because a drawing without a figure
    // still needs the same header.
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                                         "for shape in (0, 9):\n"
                                         "    r = E.parse(f'{sys.argv[1]}/shape{shape}.svg').getroot()\n"
                                         "    ns = '{http://www.w3.org/2000/svg}'\n"
                                         "    print(r.get('viewBox'), '|', r.find(ns + 'title').text, '|', "
                                         "r.find(ns + 'desc').text)"),
                          &out, {dir.path()}))
        << out.toStdString();
    EXPECT_EQ(out, QByteArray("0 0 64 64 | Data Symbol | An SVG drawing created to be a data symbol.\n"
                              "0 0 64 64 | Data Symbol | An SVG drawing created to be a data symbol.\n"));
}

TEST(ZDataSymbolRenderer, DrawingsSharedByLookOnly) {
    const int before = ZDataSymbolRenderer::GetNumberOfImagesMade();
    ZDataSymbolRenderer red(Symbol(2, qRgb(255, 0, 0)));
    // Written without separators, 255,0,0 and 25,50,0 both become 25500, so a lookup key built
    // that way would give this symbol the red drawing.
    ZDataSymbolRenderer other(Symbol(2, qRgb(25, 50, 0))); // digits run together would be the same
    EXPECT_NE(red.GetSvgData(), other.GetSvgData());
    const int made = ZDataSymbolRenderer::GetNumberOfImagesMade();
    // Fewer than two is accepted because a drawing made earlier in the process may be reused.
    EXPECT_LE(made - before, 2);
    ZDataSymbolRenderer again(Symbol(2, qRgb(255, 0, 0)));
    EXPECT_EQ(ZDataSymbolRenderer::GetNumberOfImagesMade(), made);
    EXPECT_EQ(again.GetSvgData(), red.GetSvgData());
    // A copy shows the same drawing without making one.
    ZDataSymbolRenderer copy(other);
    EXPECT_EQ(copy.GetSvgData(), other.GetSvgData());
    EXPECT_TRUE(copy.GetSvgRenderer()->isValid());
    EXPECT_EQ(ZDataSymbolRenderer::GetNumberOfImagesMade(), made);
}
