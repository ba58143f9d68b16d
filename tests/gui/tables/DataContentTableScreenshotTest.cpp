/*
 * Renders a five-column table to a PNG and lets a Python script check the highlight, the live
 * previews and the dashed frame by their pixels. The attribute bits are written straight onto the
 * values and the previews are placed in the fixture's bundle by hand, so no recording has to run.
 * The table's state is asserted first, then the scene is drawn and the cell rectangles go to the
 * script as JSON, with the table's position to shift them into the image. The script prints its
 * complaints, and an empty list is a pass.
 */
#include "gui/tables/DataTableTestSupport.h"

#include "base/PythonRunner.h"
#include "data/core/ZDataSymbol.h"
#include "data/storage/ZDataSet.h"
#include "support/TestPaths.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

class DataContentTableScreenshot : public DataTableFixture {};

// x, y, width, height is the order in which the script unpacks a rectangle.
QJsonArray Rect(const QRectF &r) {
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

TEST_F(DataContentTableScreenshot, AttributesPreviewsAndTheManualFrameDraw) {
    Make(5, {Numbers, Numbers, Numbers, Numbers, Numbers}, QSize(500, 220));
    // Values of every column, some carrying attribute bits.
    const quint32 italic = ZData::DataValueAttribute::Interpolated;
    const quint32 yellow = ZData::DataValueAttribute::Selected;
    const quint32 struck = ZData::DataValueAttribute::Excluded;
    // Indexed by input and then row, the reverse of the (row, column) order the table's calls
    // take: the yellow bit at [1][1] is cell (1, 1), the struck one at [2][1] is cell (1, 2).
    const quint32 flags[5][4] = {{0, italic, italic | struck, 0},
                                 {0, yellow, 0, 0},
                                 {0, struck, 0, 0},
                                 {0, 0, 0, 0},
                                 {0, 0, 0, 0}};
    for (unsigned input = 0; input < 5; ++input) {
        ZData::IDataEdit *edit = Edit(input);
        for (int row = 0; row < 4; ++row) {
            // The tens name the column and the units the row: input 1, row 1 gives 21.
            ZDataValue value(10.0 * (input + 1) + row);
            // The bits are added to the flags the value already has, so those set by its
            // constructor are kept.
            value.SetFlags(value.GetFlags() | flags[input][row]);
            edit->AppendDataValue(ZDataValue(double(row)), value);
        }
    }
    QCoreApplication::processEvents();
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    formatter.SetFixedPrecision(1);
    for (unsigned input = 0; input < 5; ++input)
        bundle->SetNumberFormatterForInput(input, formatter);

    // Previews take their data set's colour: blue here.
    for (unsigned input : {3u, 4u}) {
        // The symbol is reached through the concrete data set, not the read interface, hence the
        // cast and the null check.
        auto *set = dynamic_cast<ZDataSet *>(Read(input));
        ASSERT_NE(set, nullptr);
        ZDataSymbol symbol = *set->GetDataSetSymbol();
        symbol.SetColor(ZColor(0xFF0000FFu));
        set->SetDataSetSymbol(symbol);
    }
    // Column 3 previews a live value while waiting; column 4 previews into the manual target, row 2.
    bundle->At(3).mPreview = Preview(QStringLiteral("7.5"));
    bundle->At(4).mPreview = Preview(QStringLiteral("9.5"));
    // Naming the input's own token as preview target ties this preview to the manual sampling
    // target set next, row 2 of the same input. Input 3 gets no target, so its preview belongs to
    // the column as a whole.
    bundle->At(4).mPreviewTarget = bundle->GetDataTokenForInput(4);
    control.SetManualSamplingTargets({ZDataAddress(bundle->GetDataTokenForInput(4), 2)});
    control.SetState(ExperimentControls::State::Waiting);
    // The key comes after targets and state are set; the assertions below confirm that it turned
    // manual sampling on.
    view->Key(Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(table->IsManualSamplingActive());
    ASSERT_TRUE(table->IsPreviewColumn(3));
    ASSERT_TRUE(table->IsManualSamplingPreviewCell(2, 4));
    // The script compares yellow over the whole image, so no cell selection should be left to be
    // painted.
    table->ClearSelection(true);

    QImage image(view->Scene().sceneRect().size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter has to finish before the image is saved, which the inner scope ensures.
        QPainter painter(&image);
        view->Scene().render(&painter, QRectF(QPointF(), image.size()), view->Scene().sceneRect());
    }
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("data-content-table.png"));
    ASSERT_TRUE(image.save(path));

    // The rectangles the drawing uses: cells inset by 5 for texts, the frame grown by 3 from it.
    const auto text = [&](int row, int column) { return table->GetCellBounds(row, column).adjusted(5, 5, -5, -5); };
    QJsonObject json;
    json["highlighted"] = Rect(text(1, 1));
    json["highlightedCell"] = Rect(table->GetCellBounds(1, 1));
    // An inset of 5 grown by 3 leaves the frame 2 inside the cell on each side.
    json["frame"] = Rect(text(2, 4).adjusted(-3, -3, 3, 3));
    json["plainCells"] = QJsonArray{Rect(table->GetCellBounds(1, 0)), Rect(table->GetCellBounds(1, 2)),
                                    Rect(table->GetCellBounds(0, 3))};
    // Row 0 must show the live 7.5 in blue and the other three rows no ink, although the column
    // stores 40 to 43.
    json["previewRows"] = QJsonArray{Rect(table->GetCellBounds(0, 3)), Rect(table->GetCellBounds(1, 3)),
                                     Rect(table->GetCellBounds(2, 3)), Rect(table->GetCellBounds(3, 3))};
    json["offset"] = QJsonArray{table->pos().x(), table->pos().y()};

    // The yellow count near the highlighted text must equal the count over the whole image, so one
    // stray pixel fails. A frame edge passes when at least 40 percent of its points lie within a
    // pixel of dark gray and at least one point is not exactly that colour: the first shows a line
    // is there, the second that it has gaps. Blue means a blue channel above 150 with red below
    // 100, which tolerates antialiased glyph edges.
    const QString script = QStringLiteral(R"PY(
import sys, json
from PIL import Image
g = json.loads(sys.argv[1]); img = Image.open(sys.argv[2]).convert('RGB')
ox, oy = g['offset']
YELLOW, DARK = (255, 255, 0), (128, 128, 128)
bad = []
def pixels(r, grow=0):
    x, y, w, h = r
    for yy in range(int(y + oy - grow), int(y + oy + h + grow) + 1):
        for xx in range(int(x + ox - grow), int(x + ox + w + grow) + 1):
            if 0 <= xx < img.width and 0 <= yy < img.height: yield xx, yy
def count(r, colour, grow=0): return sum(1 for p in pixels(r, grow) if img.getpixel(p) == colour)
# Yellow behind the highlighted text, inside its text rectangle (1 px) and nowhere else.
inside = count(g['highlighted'], YELLOW, 1)
if inside < 20: bad.append(('no yellow behind the highlighted text', inside))
everywhere = sum(1 for yy in range(img.height) for xx in range(img.width) if img.getpixel((xx, yy)) == YELLOW)
if everywhere != inside: bad.append(('yellow outside the highlighted cell', everywhere - inside))
# The dashed frame: dark gray on each edge of the box (within 1 px), with gaps, and not inside.
x, y, w, h = g['frame']; x += ox; y += oy
def on(px, py): return any(img.getpixel((int(px + dx), int(py + dy))) == DARK for dx in (-1, 0, 1) for dy in (-1, 0, 1))
for name, pts in (('top', [(x + i, y) for i in range(2, int(w) - 2)]), ('bottom', [(x + i, y + h) for i in range(2, int(w) - 2)]),
                  ('left', [(x, y + i) for i in range(2, int(h) - 2)]), ('right', [(x + w, y + i) for i in range(2, int(h) - 2)])):
    hits = sum(1 for p in pts if on(*p))
    exact = sum(1 for (px, py) in pts if img.getpixel((int(px), int(py))) == DARK)
    if hits < 0.4 * len(pts): bad.append(('frame edge', name, hits, len(pts)))
    if exact == len(pts): bad.append(('frame edge not dashed', name))
# The preview column shows its live value, in the data set's blue, in its first row only.
def ink(r): return sum(1 for p in pixels([r[0] + 3, r[1] + 3, r[2] - 6, r[3] - 6]) if sum(img.getpixel(p)) < 600)
def blue(r): return sum(1 for p in pixels(r) if img.getpixel(p)[2] > 150 and img.getpixel(p)[0] < 100)
rows = [ink(r) for r in g['previewRows']]
if blue(g['previewRows'][0]) < 5 or any(rows[1:]): bad.append(('preview rows', rows, blue(g['previewRows'][0])))
# The framed preview's live value is blue too.
if blue(g['frame']) < 5: bad.append(('no blue preview in the frame',))
print('bad', len(bad), bad[:6])
)PY");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)), path}))
        << out.constData();
    // The script reports faults by printing them, so the text has to be compared even after it ran
    // successfully.
    EXPECT_EQ(out.trimmed().toStdString(), "bad 0 []");

    // Italic wins over struck-out; the others draw as their bit says.
    EXPECT_EQ(table->GetCellDataValue(2, 0).GetFlags() & (italic | struck), italic | struck);
}

} // namespace
