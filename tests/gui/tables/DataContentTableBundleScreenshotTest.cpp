#include "gui/tables/RealBundleTableSupport.h"

#include "base/PythonRunner.h"
#include "support/TestPaths.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

class DataContentTableScreenshotOverTheBundle : public RealBundleTableFixture {};

QJsonArray Rect(const QRectF &r) {
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

// A graph's selection is highlighted in yellow and an excluded value struck out, as the
// repository's bundle marks them on real runs.
TEST_F(DataContentTableScreenshotOverTheBundle, HighlightedAndExcludedValuesDraw) {
    Make(2, {KindNumbers, KindNumbers}, QSize(360, 260));
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    formatter.SetFixedPrecision(2);
    bundle->SetNumberFormatterForInput(0, formatter);
    bundle->SetNumberFormatterForInput(1, formatter);
    Append(0, {10, 11, 12, 13, 14, 15, 16});
    Append(1, {50, 51, 52, 53, 54, 55, 56});
    ASSERT_EQ(table->GetCellText(1, 1), QStringLiteral("51.00"));

    const ZSelection graphs = bundle->AddSelection(1, 2, 2);
    ASSERT_FALSE(graphs.IsEmpty());
    table->ExcludedDataForCells({ZTableSupport::Cell(4, 1)});
    QCoreApplication::processEvents();
    ASSERT_TRUE(bool(table->GetCellDataValue(2, 1).GetFlags() & ZData::DataValueAttribute::Selected));
    ASSERT_TRUE(bool(table->GetCellDataValue(4, 1).GetFlags() & ZData::DataValueAttribute::Excluded));
    table->ClearSelection(true);

    QImage image(view->Scene().sceneRect().size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        view->Scene().render(&painter, QRectF(QPointF(), image.size()), view->Scene().sceneRect());
    }
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("data-content-table-bundle.png"));
    ASSERT_TRUE(image.save(path));

    // Texts are drawn inset by 5 within their cells.
    const auto text = [&](int row, int column) { return Rect(table->GetCellBounds(row, column).adjusted(5, 5, -5, -5)); };
    QJsonObject json;
    json["highlighted"] = text(2, 1);
    json["measured"] = QJsonArray{text(0, 0), text(2, 0), text(4, 0), text(6, 0), text(3, 1)};
    json["excluded"] = text(4, 1);
    json["plain"] = QJsonArray{text(3, 1), text(5, 1)};
    json["offset"] = QJsonArray{table->pos().x(), table->pos().y()};

    const QString script = QStringLiteral(R"PY(
import sys, json
from PIL import Image
g = json.loads(sys.argv[1]); img = Image.open(sys.argv[2]).convert('RGB')
ox, oy = g['offset']
YELLOW = (255, 255, 0)
bad = []
def pixels(r, grow=0):
    x, y, w, h = r
    for yy in range(int(y + oy - grow), int(y + oy + h + grow) + 1):
        for xx in range(int(x + ox - grow), int(x + ox + w + grow) + 1):
            if 0 <= xx < img.width and 0 <= yy < img.height: yield xx, yy
# Yellow behind the highlighted text (within 1 px) and nowhere else.
inside = sum(1 for p in pixels(g['highlighted'], 1) if img.getpixel(p) == YELLOW)
if inside < 20: bad.append(('no yellow behind the highlighted text', inside))
everywhere = sum(1 for yy in range(img.height) for xx in range(img.width) if img.getpixel((xx, yy)) == YELLOW)
if everywhere != inside: bad.append(('yellow outside the highlighted text', everywhere - inside))
# Values without marks in black.
def darkest(r): return min((min(img.getpixel(p)) for p in pixels(r)), default=255)
for r in g['measured']:
    if darkest(r) > 60: bad.append(('measured not black', r, darkest(r)))
# The struck-out value has one line across its text; plain values of the column have none.
def longest_run(r):
    best = 0
    x, y, w, h = r
    for yy in range(int(y + oy), int(y + oy + h) + 1):
        run = 0
        for xx in range(int(x + ox), int(x + ox + w) + 1):
            run = run + 1 if sum(img.getpixel((xx, yy))) < 600 else 0
            best = max(best, run)
    return best
struck = longest_run(g['excluded'])
if struck < 18: bad.append(('no strike line', struck))
for r in g['plain']:
    if longest_run(r) >= 12: bad.append(('plain value struck', r, longest_run(r)))
print('bad', len(bad), bad[:6])
)PY");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)), path}))
        << out.constData();
    EXPECT_EQ(out.trimmed().toStdString(), "bad 0 []");
    bundle->DeleteSelection(1, graphs.GetSelectionID());
}

} // namespace
