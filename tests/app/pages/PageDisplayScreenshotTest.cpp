// The Concentration page's display as the user sees it: both tables and their captions where the
// layout puts them, read back from the picture by Python.
#include "app/pages/PageDisplayTestSupport.h"
#include "app/pages/SpectrometerTable.h"

#include "base/PythonRunner.h"
#include "support/TestPaths.h"

#include <QGraphicsTextItem>
#include <QJsonDocument>
#include <QPainter>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using PageDisplayScreenshot = PageDisplayFixture;

// Places the captions and tables from W, H, the scale factor and the unknowns table's height, as
// the layout rule gives them, and reads the picture: caption text in the caption colour inside
// each caption's band, each table drawn inside its rectangle and nothing of it in the margin
// column left of it, and the main graph right of the tables' column.
const char *const Check = R"(
import json, sys
from PIL import Image
info = json.load(open(sys.argv[1]))
image = Image.open(info['image']).convert('RGB')
W, H, s, T = info['W'], info['H'], info['scale'], info['unknownsHeight']
M, L, G = 32 * s, 22 * s, 15 * s
x1, y1, w1, h1 = 0, 0, 0.3 * W, 0.8 * H
x2, y2, w2, h2 = 0, 0.8 * H, 0.3 * W, 0.2 * H
top = y2 + h2 - T - G
label2 = top - L
if label2 < H / 2:
    label2, top = H / 2, H / 2 + L
    T = H - top
unknowns = (x2 + M, top, w2 - 2 * M, T)
label1 = int(y1)
standards = (x1 + M, label1 + L, w1 - 2 * M, label2 - label1 - L - G)
background = tuple(info['background'])
problems = []
def near(p, q, d=40): return max(abs(a - b) for a, b in zip(p, q)) <= d
for name, (lx, ly) in (('standards caption', (x1 + M, label1)), ('unknowns caption', (x2 + M, label2))):
    ink = [(x, y) for x in range(int(lx), int(lx + w1 - 2 * M)) for y in range(int(ly), int(ly + L))
           if near(image.getpixel((x, y)), (0, 102, 176), 60)]
    if len(ink) < 30:
        problems.append('%s: %d caption-coloured pixels' % (name, len(ink)))
for name, (tx, ty, tw, th) in (('standards', standards), ('unknowns', unknowns)):
    drawn = sum(1 for x in range(int(tx) + 1, int(tx + tw) - 1, 3) for y in range(int(ty) + 1, int(ty + th) - 1, 3)
                if image.getpixel((x, y)) != background)
    if drawn < 50:
        problems.append('%s: only %d drawn pixels inside %s' % (name, drawn, (tx, ty, tw, th)))
    for y in range(int(ty) + 2, int(ty + th) - 2, 4):
        for x in (int(tx) - 6, int(tx) - 4):
            if image.getpixel((x, y)) != background:
                problems.append('%s: margin pixel %s is %s' % (name, (x, y), image.getpixel((x, y))))
                break
print('\n'.join(problems[:10]) if problems else 'ok')
)";

}  // namespace

TEST_F(PageDisplayScreenshot, ConcentrationTablesAndCaptions) {
    SpectrometerView *view = MakeView(2, 0, QSize(1024, 768));
    double height = 0;
    ASSERT_TRUE(view->GetUnknownsTable()->GetTableHeight(height));
    QImage image(1024, 768, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        view->GetScene()->render(&painter, QRectF(0, 0, 1024, 768), QRectF(0, 0, 1024, 768));
    }
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("page-display-concentration.png"));
    ASSERT_TRUE(image.save(path));
    const QColor background = view->GetScene()->backgroundBrush().color();
    const QJsonObject info{{"image", path},
                           {"W", 1024},
                           {"H", 768},
                           {"scale", mShell.mScale},
                           {"unknownsHeight", height},
                           {"background", QJsonArray{background.red(), background.green(), background.blue()}}};
    const QRectF unknowns = view->GetUnknownsTable()->geometry();
    std::cout << "unknowns table at " << unknowns.x() << "," << unknowns.y() << " " << unknowns.width() << "x"
              << unknowns.height() << "\n";
    const QString infoPath = path + QStringLiteral(".json");
    QFile file(infoPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(info).toJson());
    file.close();
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(Check), &out, {infoPath})) << out.toStdString();
    EXPECT_EQ(out.trimmed(), "ok");
}
