/*
 * Checks by pixel where a run legend draws its boxes. The test records three runs, paints the
 * legend in both layout directions and writes the picture paths, text widths, colours and active
 * index to a JSON file. CheckScript works out the positions from those numbers on its own and
 * prints either "ok" or one line per mismatch, so a change to the layout rule has to be made in
 * the script as well.
 */
#include "app/pages/RunLegendTestSupport.h"

#include "base/PythonRunner.h"
#include "support/TestPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using RunLegendScreenshot = RunLegendFixture;

// Places every box by the layout rule from the text widths the test gives, in both directions,
// and reads the picture: each swatch in its run's colour, the active box's fill blue, the others
// the background.
const char *const CheckScript = R"(
import json, sys
from PIL import Image
info = json.load(open(sys.argv[1]))
G, H, W = 32, info['height'], info['width']
problems = []
for name, rtl in (('ltr', False), ('rtl', True)):
    image = Image.open(info[name]).convert('RGB')
    assert image.size == (W, H), image.size
    widths = [run['textWidth'] + 16 for run in info['runs']]
    for i, run in enumerate(info['runs']):
        w = widths[i]
        if not rtl:
            slot = 5 + sum(widths[j] + G + 10 for j in range(i))
        else:
            slot = W - w - G - 10 - 5 - G - sum(widths[j] + G + 15 for j in range(i))
        x, y = slot + G, 5
        swatch = (x + 3 + 6, y + 8 + (H - 26) // 2)
        got = image.getpixel(swatch)
        if max(abs(a - b) for a, b in zip(got, run['color'])) > 2:
            problems.append('%s run %d swatch at %s is %s, not %s' % (name, i, swatch, got, run['color']))
        fill_at = (x + 16, y + 3)
        want = (67, 127, 192) if i == info['active'] else (0xE6, 0xE7, 0xE8)
        got = image.getpixel(fill_at)
        if max(abs(a - b) for a, b in zip(got, want)) > 2:
            problems.append('%s run %d fill at %s is %s, not %s' % (name, i, fill_at, got, want))
        outside = (x - 3, y + (H - 10) // 2)
        if image.getpixel(outside) != (255, 255, 255):
            problems.append('%s run %d: %s left of the box is painted' % (name, i, outside))
print('\n'.join(problems) if problems else 'ok')
)";

}  // namespace

// A legend 600 px wide with three runs, left to right and right to left.
TEST_F(RunLegendScreenshot, BoxesWhereTheLayoutPutsThem) {
    // The size must match the width and height written to the JSON below; the script asserts it
    // against each picture.
    MakeLegend(1, SpectrometerTypes::IntensityMeasurement, QSizeF(600, 50));
    const struct {
        const char *name;
        QRgb color;
    } runs[] = {{"Source #1", 0xFFD62728u}, {"Lamp & filter", 0xFF2CA02Cu}, {"Third", 0xFF1F77B4u}};
    for (unsigned n = 1; n <= 3; ++n) {
        Record(n, QString::fromUtf8(runs[n - 1].name), runs[n - 1].color);
        // Painting after each record takes the runs in one at a time, so that legend item i
        // corresponds to runs[i] in the loop below.
        Paint();
    }
    mLegend->ActivateRun(2);
    QJsonObject info;
    info[QStringLiteral("width")] = 600;
    info[QStringLiteral("height")] = 50;
    // Asked of the legend, so the script looks for the blue fill on the item that is really
    // active.
    info[QStringLiteral("active")] = mLegend->GetActiveItemIndex();
    QJsonArray list;
    for (int i = 0; i < mLegend->GetItemCount(); ++i) {
        const QColor color = QColor::fromRgba(runs[i].color);
        // The script adds 16 to get the box width. With text widths of 60, boxes are 76 wide: the
        // first starts at 5 + 32 = 37 and the second at 123 + 32 = 155.
        list.append(QJsonObject{{QStringLiteral("textWidth"), mLegend->GetItem(i).mTextWidth},
                                {QStringLiteral("color"), QJsonArray{color.red(), color.green(), color.blue()}}});
        std::cout << "run " << i << " text width " << mLegend->GetItem(i).mTextWidth << "\n";
    }
    info[QStringLiteral("runs")] = list;
    // The keys are the names under which the script looks up its two pictures. The widths were
    // collected once, before this loop, and serve both.
    for (auto [key, direction, file] : {std::tuple{"ltr", Qt::LeftToRight, "run-legend.png"},
                                        std::tuple{"rtl", Qt::RightToLeft, "run-legend-rtl.png"}}) {
        // Right to left, the first run sits rightmost: a 76-pixel box in 600 starts at 445 + 32 =
        // 477 and ends at 553.
        mLegend->setLayoutDirection(direction);
        const QString path = PrismTest::ScreenshotPath(QString::fromLatin1(file));
        ASSERT_TRUE(Paint().save(path));
        info[QString::fromLatin1(key)] = path;
    }
    const QString infoPath = PrismTest::ScreenshotPath(QStringLiteral("run-legend.json"));
    QFile file(infoPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(info).toJson());
    // Closing flushes the JSON to disk before Python opens it.
    file.close();
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(CheckScript), &out, {infoPath})) << out.constData();
    // Wrong pixels do not make the script fail; they arrive as text here, so the comparison prints
    // every mismatch. trimmed() removes the newline that print adds.
    EXPECT_EQ(out.trimmed(), "ok");
}
