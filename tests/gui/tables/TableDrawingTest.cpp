/*
 * Renders table sections to images and checks the pixels against geometry worked out separately.
 * The first test draws one section in four states and hands the pictures, with the cell rectangles
 * as JSON, to a Python script that rebuilds the layout from widths and heights. The second looks
 * in C++ for text ink outside the cells' text strips. Both place the section at the same offset
 * and render one pixel per scene unit, so scene coordinates serve directly as pixel positions.
 */
#include "gui/tables/TableTestSupport.h"

#include "gui/tables/ZTableSection.h"
#include "gui/foundation/ZTextItemWidget.h"
#include "gui/foundation/ZUndoStack.h"

#include "base/PythonRunner.h"
#include "support/TestPaths.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <gtest/gtest.h>

using ZTableSupport::Cell;
using ZTableSupport::CellAttributes;

namespace {

// The offset leaves a margin at the left and above, so anything drawn past those edges of the
// section becomes visible.
constexpr double kSectionX = 10.0;
constexpr double kSectionY = 30.0;  // white above, where nothing may be drawn
constexpr double kColumnWidth = 90.0;
// Much taller than a line of text, so that text at the top of the cell can be told from text at
// its middle.
constexpr double kTallRow = 60.0;

// The order x, y, width, height is the one the script's own cell tuples use; the two are compared
// element by element.
QJsonArray Rect(const QRectF &r) {
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

// Four rows (the last tall) and six columns: a wrapping text column of kind 0, kinds 1 to 4, and a
// numeric column of kind 0.
ZTableSection *MakeSection() {
    auto *section = new ZTableSection(nullptr, true, true);
    section->AddColumns(6);
    section->AddRows(4);
    section->SetSelectionMethod(ZTableSection::CellRangeSelection);
    for (int c = 0; c < 6; ++c) {
        section->SetColumnWidth(c, kColumnWidth, false);
        CellAttributes a;
        // Columns 0 to 4 get the kind equal to their number, and column 5 goes back to kind 0 to
        // show a numeric column of that kind.
        a.mKind = c < 5 ? c : 0;
        a.SetEditable(true);
        if (c == 0) {
            a.mAlignment = 0x81;
            a.SetText(true);
        }
        a.SetNumeric(c >= 4);
        section->SetColumnAttributes(c, a);
    }
    // The other rows keep their default height; row 3 is the one where the script judges the
    // vertical placement of the texts.
    section->SetRowHeight(3, kTallRow, true);
    // "Hello" begins and "dH" ends with an upright stem, so their ink comes close to the edge of
    // the text rectangle that the script measures from.
    const QStringList texts = {QStringLiteral("wrap me"), QStringLiteral("Hello"), QStringLiteral("mid"),
                               QStringLiteral("dH")};
    const QStringList numbers = {QStringLiteral("12.5"), QStringLiteral("3.25"), QStringLiteral("100"),
                                 QStringLiteral("0.125")};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            section->SetCellText(r, c, texts[c]);
        section->SetCellText(r, 4, numbers[r]);
        // Column 5 shows the numbers of column 4 from the bottom up: row 0 holds 12.5 in one and
        // 0.125 in the other.
        section->SetCellText(r, 5, numbers[3 - r]);
    }
    return section;
}

QImage Render(QGraphicsScene &scene) {
    // The image is as large as the scene, so nothing is scaled and a cell at x = 100 begins at
    // pixel 100.
    QImage image(int(scene.width()), int(scene.height()), QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and the checks expect pure white wherever nothing was
    // drawn.
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, image.width(), image.height()), scene.sceneRect());
    painter.end();
    return image;
}

}  // namespace

// The section drawn four ways: focused with a one-range selection, unfocused, scrolled by a row,
// and with an empty editor open on a cell. Python recomputes the cells from the widths and
// heights and checks the pixels on its own.
TEST(TableDrawingScreenshot, SelectionTextsGridAndEditedCell) {
    ZUndoStack::InitInstance(true);
    ZTableSection *section = MakeSection();
    const double h = section->GetRowHeight(0);
    // The extra 20 units leave an empty area to the right of the last column and below the last
    // row.
    section->resize(6 * kColumnWidth + 20, 3 * h + kTallRow + 20);
    TableView view(section, QSize(600, int(kSectionY + section->size().height() + 20)));
    section->setPos(kSectionX, kSectionY);
    // The first call sets the anchor and the second extends it, giving rows 1 to 2 and columns 1
    // to 3. The focus stays on cell (1, 1), which is drawn white inside the filled range.
    section->SetSelection(1, 1, false);
    section->SetSelection(2, 3, true);
    section->setFocus();
    // The focused picture depends on this; without the focus the selection would be drawn in the
    // paler colours of the next picture.
    ASSERT_TRUE(section->hasFocus());

    QJsonObject json;
    QJsonArray cells, heights, widths;
    for (int r = 0; r < 4; ++r) {
        QJsonArray row;
        // The cells are moved by the section's offset because GetCellBounds answers in the
        // section's own coordinates.
        for (int c = 0; c < 6; ++c)
            row.append(Rect(section->GetCellBounds(r, c).translated(kSectionX, kSectionY)));
        cells.append(row);
        heights.append(section->GetRowHeight(r));
    }
    for (int c = 0; c < 6; ++c)
        widths.append(section->GetColumnWidth(c));
    json["cells"] = cells;
    json["heights"] = heights;
    json["widths"] = widths;
    json["origin"] = QJsonArray{kSectionX, kSectionY};
    json["size"] = QJsonArray{section->size().width(), section->size().height()};
    json["selection"] = QJsonArray{1, 1, 2, 3};
    json["focus"] = QJsonArray{1, 1};
    // This cell already shows 0.125, so text still drawn beneath the editor would be found as ink.
    json["edited"] = QJsonArray{3, 4};

    const QString focused = PrismTest::ScreenshotPath(QStringLiteral("table-section.png"));
    ASSERT_TRUE(Render(view.Scene()).save(focused));

    // Unfocused, the selection colours are expected at alpha 80 over white: the fill (222, 230,
    // 255) becomes (245, 247, 255).
    section->clearFocus();
    ASSERT_FALSE(section->hasFocus());
    const QString unfocused = PrismTest::ScreenshotPath(QStringLiteral("table-section-unfocused.png"));
    ASSERT_TRUE(Render(view.Scene()).save(unfocused));

    // The editor opens with an empty text, so ink found well inside the frame can come only from
    // the cell's own text.
    section->BeginCellTextEdit(Cell(3, 4), QString(), false);
    ASSERT_TRUE(section->IsEditingCell());
    const QString edited = PrismTest::ScreenshotPath(QStringLiteral("table-section-edited.png"));
    ASSERT_TRUE(Render(view.Scene()).save(edited));
    // The editor is closed before scrolling, so that its frame does not show up in the last
    // picture.
    section->EndCellTextEdit(false);

    section->ScrollBy(0, -1, false);
    // Scrolling by one row moves the table up by the height of row 0, which puts row 1 at the
    // section's top edge. The script subtracts the same height from its row positions.
    ASSERT_DOUBLE_EQ(section->GetTableOffset().y(), -h);
    const QString scrolled = PrismTest::ScreenshotPath(QStringLiteral("table-section-scrolled.png"));
    ASSERT_TRUE(Render(view.Scene()).save(scrolled));

    // Mismatches are collected in one list instead of stopping at the first. The fill is sampled 3
    // and 4 pixels below a cell's top, above the text, and the outline one pixel outside the
    // range. Ink means a channel below 150, which leaves out the grid at 160. In the tall row the
    // text rectangle is 50 high, so texts of kinds 1 and 3 must end within its upper 25.
    const QString script = QStringLiteral(R"PY(
import sys, json
from PIL import Image
g = json.loads(sys.argv[1])
ox, oy = g['origin']
W, H = g['size']
hs, ws = g['heights'], g['widths']
tops = [oy]
for v in hs: tops.append(tops[-1] + v)
lefts = [ox]
for v in ws: lefts.append(lefts[-1] + v)
cell = lambda r, c: (lefts[c], tops[r], ws[c], hs[r])
bad = []
for r in range(4):
    for c in range(6):
        if [round(v, 6) for v in g['cells'][r][c]] != [round(v, 6) for v in cell(r, c)]: bad.append(('rect', r, c))
GRAY, FILL, LINE, FRAME, WHITE = (160, 160, 164), (222, 230, 255), (80, 80, 80), (100, 100, 100), (255,) * 3
def near(img, x, y, want, tol=0, reach=1):
    for dx in range(-reach, reach + 1):
        for dy in range(-reach, reach + 1):
            p = img.getpixel((int(x) + dx, int(y) + dy))[:3]
            if all(abs(a - b) <= tol for a, b in zip(p, want)): return True
    return False
def blend(src, alpha, dst): return tuple(round(s * alpha / 255 + d * (1 - alpha / 255)) for s, d in zip(src, dst))
ar, ac, er, ec = g['selection']
fr, fc = g['focus']
selected = [(r, c) for r in range(ar, er + 1) for c in range(ac, ec + 1)]
ux0, uy0 = lefts[ac], tops[ar]
ux1, uy1 = lefts[ec + 1], tops[er + 1]
def check_selection(img, fill, line, name):
    for r, c in selected:
        x, y, w, h = cell(r, c)
        want = WHITE if (r, c) == (fr, fc) else fill
        # the strip above the text, clear of grid and outline
        for xx in range(int(x) + 4, int(x + w) - 3):
            for yy in (int(y) + 3, int(y) + 4):
                if img.getpixel((xx, yy))[:3] != want: bad.append((name, 'fill', r, c, xx, yy, img.getpixel((xx, yy)))); break
    for t in (0.3, 0.7):
        xm, ym = ux0 + (ux1 - ux0) * t, uy0 + (uy1 - uy0) * t
        for (px, py) in ((ux0 - 1, ym), (ux1 + 1, ym), (xm, uy0 - 1), (xm, uy1 + 1)):
            if not near(img, px, py, line, tol=2, reach=0): bad.append((name, 'outline', px, py, img.getpixel((int(px), int(py)))))
def check_grid(img, tops, name):
    for t in tops:
        if t < oy or t > oy + H: continue
        for c in range(6):
            if not near(img, lefts[c] + ws[c] / 2, t, GRAY): bad.append((name, 'hline', t, c))
    for l in lefts:
        for r in range(len(tops) - 1):
            y = (tops[r] + tops[r + 1]) / 2
            if y < oy or y > oy + H: continue
            if not near(img, l, y, GRAY): bad.append((name, 'vline', l, r))
def ink(img, x0, y0, x1, y1):
    pts = [(x, y) for x in range(int(x0) - 2, int(x1) + 3) for y in range(int(y0), int(y1) + 1) if min(img.getpixel((x, y))[:3]) < 150]
    return pts
img = Image.open(sys.argv[2]).convert('RGB')
check_selection(img, FILL, LINE, 'focused')
check_grid(img, tops, 'focused')
# kinds 1 and 3 in the tall row: at the text rectangle's left or right edge, in its top half
for c, side in ((1, 'left'), (3, 'right'), (2, 'centre')):
    x, y, w, h = cell(3, c)
    tx, ty, tw, th = x + 5, y + 5, w - 10, h - 10
    pts = ink(img, tx, ty, tx + tw, ty + th)
    if not pts: bad.append(('noink', c)); continue
    xs = [p[0] for p in pts]; ys = [p[1] for p in pts]
    if side == 'left' and not (tx - 1 <= min(xs) <= tx + 2): bad.append(('kind1 left', min(xs), tx))
    if side == 'right' and not (tx + tw - 3 <= max(xs) <= tx + tw + 1): bad.append(('kind3 right', max(xs), tx + tw))
    if side != 'centre' and max(ys) >= ty + th / 2: bad.append(('top half', c, max(ys), ty + th / 2))
    if side == 'centre' and abs((min(ys) + max(ys)) / 2 - (ty + th / 2)) > 3: bad.append(('centred', c))
img = Image.open(sys.argv[3]).convert('RGB')
check_selection(img, blend(FILL, 80, WHITE), blend(LINE, 80, WHITE), 'unfocused')
img = Image.open(sys.argv[4]).convert('RGB')
er_, ec_ = g['edited']
x, y, w, h = cell(er_, ec_)
for (px, py) in ((x, y + h / 2), (x + w, y + h / 2), (x + w / 2, y), (x + w / 2, y + h)):
    for d in (-1, 0, 1):
        qx, qy = (px + d, py) if px in (x, x + w) else (px, py + d)
        if img.getpixel((int(qx), int(qy)))[:3] != FRAME: bad.append(('frame', qx, qy, img.getpixel((int(qx), int(qy)))))
# no text inside; a caret may stand at the text's left edge
if ink(img, x + 9, y + 3, x + w - 5, y + h - 3): bad.append(('text under the editor',))
img = Image.open(sys.argv[5]).convert('RGB')
stops = [t - hs[0] for t in tops]
check_grid(img, [t for t in stops if t >= oy], 'scrolled')
if stops[1] != oy or not near(img, lefts[2], oy, GRAY, reach=0): bad.append(('row 1 at the top',))
for yy in range(0, int(oy)):
    for xx in range(img.width):
        if img.getpixel((xx, yy))[:3] != WHITE: bad.append(('above', xx, yy)); break
print('bad', len(bad), bad[:8])
)PY");
    QByteArray out;
    // The script reads these by position: the JSON, then the focused, unfocused, edited and
    // scrolled pictures.
    ASSERT_TRUE(RunPython(script, &out,
                          {QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)), focused, unfocused,
                           edited, scrolled}))
        << out.constData();
    // The script prints the number of mismatches and the first eight of them, so a failure names
    // the places that differ.
    EXPECT_EQ(out.trimmed().toStdString(), "bad 0 []");
    ZUndoStack::ExitInstance();
}

// Texts wider than their cell, or taller (a row lower than a line), leave no ink outside their
// cell's text strip: one clip for a column's texts, a cell's own where a text could reach another
// row. Cases by column kind: plain, numeric, wrapping text.
TEST(TableDrawingScreenshot, TextsStayInsideTheirCells) {
    auto *section = new ZTableSection(nullptr, false, false);
    section->AddColumns(3);
    section->AddRows(3);
    for (int c = 0; c < 3; ++c) {
        section->SetColumnWidth(c, 60.0, false);
        CellAttributes a;
        a.SetNumeric(c == 1);
        a.SetText(c == 2);
        // The wrapping column gets the alignment value used for text in the first test, the other
        // two a different one.
        a.mAlignment = c == 2 ? 0x81 : 0x84;
        section->SetColumnAttributes(c, a);
    }
    section->SetRowHeight(1, 14.0, true);  // its text strip is 4 high
    // Far wider than a cell of 60 units; the space in it gives the wrapping column a place to
    // break.
    const QString wide = QStringLiteral("HHHHHHHHHHHHHHHHHHHHHHHH 12345.678901234");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            section->SetCellText(r, c, r == 2 ? QString() : wide);
    // The columns take up 180 of the 200 units, so text running out of the last column would land
    // on empty ground.
    section->resize(200.0, 120.0);
    TableView view(section, QSize(240, 200));
    section->setPos(kSectionX, kSectionY);
    const QImage image = Render(view.Scene());
    // The picture is kept for looking at; the checks below read the image in memory.
    image.save(PrismTest::ScreenshotPath(QStringLiteral("table-texts-clipped.png")));

    // Every dark pixel (darker than the gray grid) lies in some cell's text strip (the clip reaches
    // one unit left of it).
    int outside = 0, inside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Pixels lighter than this are passed over, which drops the grid and the faint edges
            // of blended letters.
            if (qGray(image.pixel(x, y)) > 120)
                continue;
            // Takes the pixel's centre into section coordinates: pixel (14, 36) becomes (4.5,
            // 6.5).
            const QPointF at(x + 0.5 - kSectionX, y + 0.5 - kSectionY);
            bool inStrip = false;
            for (int r = 0; r < 3 && !inStrip; ++r)
                for (int c = 0; c < 3 && !inStrip; ++c) {
                    const QRectF cell = section->GetCellBounds(r, c);
                    // For a cell 60 wide the strip runs from 4 to 55, and in the 14-high row it is
                    // 4 high. One unit is added on each side for the clip's extra unit and for
                    // rounding.
                    inStrip = QRectF(cell.x() + 4.0, cell.y() + 5.0, cell.width() - 9.0, cell.height() - 10.0)
                                  .adjusted(-1, -1, 1, 1)
                                  .contains(at);
                }
            // Pixels within one unit of the section's edge, or beyond it, are left out of both
            // counts, so a border drawn there is not taken for text.
            const bool border = at.x() < 1.0 || at.y() < 1.0 || at.x() > 199.0 || at.y() > 119.0;
            if (border)
                continue;
            (inStrip ? inside : outside) += 1;
        }
    // Without this an image with no text at all would pass, since it has no ink outside either.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}
