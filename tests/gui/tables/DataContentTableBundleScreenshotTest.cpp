/*
 * Draws a data table filled through the fixture's bundle and judges the result from its pixels.
 * Each test sets up runs and marks, asserts the texts and flags the table reports, renders the
 * scene into a PNG, and passes that PNG with the cell rectangles as JSON to a Python script. The
 * script collects whatever looks wrong in a list, and the test passes when that list is empty. The
 * assertions before rendering matter: they separate a wrong table state from wrong drawing.
 * Rectangles are in the table's own coordinates, so the table's position travels along as an
 * offset.
 */
#include "gui/tables/RealBundleTableSupport.h"

#include "base/PythonRunner.h"
#include "data/core/ZDataSymbol.h"
#include "data/storage/ZDataSet.h"
#include "support/TestPaths.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

class DataContentTableScreenshotOverTheBundle : public RealBundleTableFixture {};

// The scripts unpack this array as x, y, w, h, so the order is part of the contract with them.
QJsonArray Rect(const QRectF &r) {
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

// A graph's selection is highlighted in yellow and an excluded value struck out, as the
// repository's bundle marks them on real runs.
TEST_F(DataContentTableScreenshotOverTheBundle, HighlightedAndExcludedValuesDraw) {
    Make(2, {KindNumbers, KindNumbers}, QSize(360, 260));
    ZNumberFormatter formatter;
    // Two fixed decimals pin the texts down: row 1 of input 1 holds 51 and must read "51.00".
    formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    formatter.SetFixedPrecision(2);
    bundle->SetNumberFormatterForInput(0, formatter);
    bundle->SetNumberFormatterForInput(1, formatter);
    Append(0, {10, 11, 12, 13, 14, 15, 16});
    Append(1, {50, 51, 52, 53, 54, 55, 56});
    ASSERT_EQ(table->GetCellText(1, 1), QStringLiteral("51.00"));

    // Marks row 2 of input 1, the value 52, as the flag check below confirms; the returned
    // selection is kept because its ID is needed to delete it at the end.
    const ZSelection graphs = bundle->AddSelection(1, 2, 2);
    ASSERT_FALSE(graphs.IsEmpty());
    table->ExcludedDataForCells({ZTableSupport::Cell(4, 1)});
    QCoreApplication::processEvents();
    // A mark that never reached the data would otherwise surface as a puzzling pixel failure, so
    // both flags are checked before anything is drawn.
    ASSERT_TRUE(bool(table->GetCellDataValue(2, 1).GetFlags() & ZData::DataValueAttribute::Selected));
    ASSERT_TRUE(bool(table->GetCellDataValue(4, 1).GetFlags() & ZData::DataValueAttribute::Excluded));
    // The script counts yellow over the whole image and looks for long dark runs, so no cell
    // selection should be left to be painted with the values.
    table->ClearSelection(true);

    QImage image(view->Scene().sceneRect().size().toSize(), QImage::Format_RGB32);
    // A new QImage has undefined content. White sums to 765 over its three channels, well above
    // the 600 below which the script counts a pixel as ink.
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        view->Scene().render(&painter, QRectF(QPointF(), image.size()), view->Scene().sceneRect());
    }
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("data-content-table-bundle.png"));
    ASSERT_TRUE(image.save(path));

    // Texts are drawn inset by 5 within their cells.
    const auto text = [&](int row, int column) { return Rect(table->GetCellBounds(row, column).adjusted(5, 5, -5, -5)); };
    QJsonObject json;
    json["highlighted"] = text(2, 1);
    // Rows 2 and 4 of column 0 sit beside the two marked cells, so a highlight or strike reaching
    // into the neighbouring column is likely to show up here.
    json["measured"] = QJsonArray{text(0, 0), text(2, 0), text(4, 0), text(6, 0), text(3, 1)};
    json["excluded"] = text(4, 1);
    // Rows 3 and 5 enclose the struck row 4, which catches a strike line drawn on the wrong row.
    json["plain"] = QJsonArray{text(3, 1), text(5, 1)};
    json["offset"] = QJsonArray{table->pos().x(), table->pos().y()};

    // A strike line is told from glyphs by the longest unbroken horizontal run of ink: at least 18
    // pixels in the excluded cell, fewer than 12 in the plain ones. A change of font or cell size
    // can move both figures. Yellow is compared exactly, so blended shades are not counted; the
    // total over the image must equal the count around the highlighted text, which makes any stray
    // yellow pixel a failure.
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
    // The JSON becomes argv[1] and the image path argv[2]. Pixel faults are printed and not
    // raised, so a successful run proves nothing about the drawing until the output is compared
    // below.
    ASSERT_TRUE(RunPython(script, &out, {QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)), path}))
        << out.constData();
    EXPECT_EQ(out.trimmed().toStdString(), "bad 0 []");
    bundle->DeleteSelection(1, graphs.GetSelectionID());
}

// Over recorded time runs aligned by time: values the bundle interpolates between a run's samples
// draw italic in dark gray. While waiting, a collecting run's live value shows in its column's first
// visible row only; with manual sampling on, the target cell of the run the keep fills is framed,
// its stored value at the left and the live one at the bottom right.
TEST_F(DataContentTableScreenshotOverTheBundle, InterpolatedValuesAndLivePreviewsDraw) {
    Make(4, {KindNone, KindNone, KindNone, KindNone}, QSize(440, 260), ZData::ZAlignmentMode::Time_Interpolated);
    // Column 0 has samples at 0, 0.5, 1, 1.5 and 2, which gives the five shared rows. Column 1 was
    // sampled at 0, 1 and 2, so rows 1 and 3 are filled in: at 0.5, halfway between 0 and 10, the
    // value is 5.
    ConnectTimeRun(0, {0, 0.5, 1, 1.5, 2}, {7, 7.5, 8, 8.5, 9});
    ConnectTimeRun(1, {0, 1, 2}, {0, 10, 20});
    // Two runs being collected, each ending in a value not yet kept.
    QVector<ZDataToken> live;
    for (int column : {2, 3}) {
        // The tokens are stored in column order, so live[0] belongs to column 2 and live[1] to
        // column 3. The manual target below depends on that.
        live << ConnectTimeRun(column, {0, 0.5, 1, 1.5}, {30.0 + column, 31, 32, 33});
        ZDataSet *set = mSets.back();
        // The values differ, 7.5 and 9.5, so a preview taken from the wrong run would not pass the
        // value check on column 2.
        ZDataValue preview(column == 2 ? 7.5 : 9.5);
        preview.SetAttributes(ZData::DataValueAttribute::Preview);
        ASSERT_EQ(set->AppendDataValue(ZDataValue(2.0), preview), ZData::DataError::NoError);
        auto *measurement = dynamic_cast<TestMeasurement *>(mRepository->GetDataSource(live.last().GetDataSourceID()));
        ASSERT_NE(measurement, nullptr);
        measurement->SetRecordingMode(ZData::RecordingMode::PreStart);
        measurement->SetCurrentDataSet(set);
        set->SetFirstCollectionFlag(true);
        // The symbol is copied, recoloured and set back, so the change goes through the data set's
        // own setter.
        ZDataSymbol symbol = *set->GetDataSetSymbol();
        symbol.SetColor(ZColor(0xFF0000FFu));  // previews take their run's colour: blue
        set->SetDataSetSymbol(symbol);
    }
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    formatter.SetFixedPrecision(2);
    for (unsigned input = 0; input < 4; ++input)
        bundle->SetNumberFormatterForInput(input, formatter);
    Settle();
    ASSERT_EQ(table->GetCellText(1, 1), QStringLiteral("5.00"));
    ASSERT_EQ(table->GetCellText(2, 1), QStringLiteral("10.00"));
    ASSERT_TRUE(bool(table->GetCellDataValue(1, 1).GetFlags() & ZData::DataValueAttribute::Interpolated));
    ASSERT_FALSE(bool(table->GetCellDataValue(2, 1).GetFlags() & ZData::DataValueAttribute::Interpolated));

    // The repository starts a pre-start collection; the table waits with the bundle following new runs.
    ZData::DataCollectionEventArgs started(ZData::RecordingMode::PreStart, ZData::RecordingMode::None, 0.0, false,
                                           ExperimentUID(QUuid::createUuid()), false);
    core->OnRepositoryStartedRecordingData(*mRepository, started);
    bundle->RespondToNewDataSets(true);
    // Index 2 of the second live run lies at time 1, which is table row 2, and holds the stored
    // value 32. Targets and waiting state are in place before the key switches manual sampling on.
    control.SetManualSamplingTargets({ZDataAddress(live[1], 2)});
    control.SetState(ExperimentControls::State::Waiting);
    view->Key(Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(table->IsManualSamplingActive());
    ASSERT_TRUE(table->IsPreviewColumn(2));
    ASSERT_TRUE(table->IsManualSamplingPreviewCell(2, 3));
    ZStringValue value;
    // Input 2 has no manual target, so its live value is the one shown for the column, formatted
    // with the two decimals set above.
    ASSERT_EQ(bundle->GetCurrentPreviewValue(2, value), ZData::DataError::NoError);
    ASSERT_EQ(value.GetString(), QStringLiteral("7.50"));
    table->ClearSelection(true);

    QImage image(view->Scene().sceneRect().size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        view->Scene().render(&painter, QRectF(QPointF(), image.size()), view->Scene().sceneRect());
    }
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("data-content-table-bundle-live.png"));
    ASSERT_TRUE(image.save(path));

    const auto text = [&](int row, int column) { return Rect(table->GetCellBounds(row, column).adjusted(5, 5, -5, -5)); };
    QJsonObject json;
    json["interpolated"] = QJsonArray{text(1, 1), text(3, 1)};
    json["measured"] = QJsonArray{text(0, 1), text(2, 1), text(4, 1), text(1, 0)};
    // Row 0 must show the live value in blue, while rows 1 to 3 must hold no ink although the run
    // has stored values there. The script trims 3 pixels from each side so that lines along the
    // cell edges do not count.
    json["previewRows"] = QJsonArray{Rect(table->GetCellBounds(0, 2)), Rect(table->GetCellBounds(1, 2)),
                                     Rect(table->GetCellBounds(2, 2)), Rect(table->GetCellBounds(3, 2))};
    // The frame is the text rectangle, inset by 5, grown again by 3, which leaves an inset of 2.
    json["frame"] = Rect(table->GetCellBounds(2, 3).adjusted(2, 2, -2, -2));
    json["offset"] = QJsonArray{table->pos().x(), table->pos().y()};

    // Antialiased glyph edges are lighter than the pen, so interpolated text is judged by its
    // darkest channel, at least 120, and by near equal channels instead of one exact colour. For
    // the frame, 40 percent of an edge's points must lie within a pixel of dark gray, yet not
    // every point may match exactly, which would mean a solid line. An edge 80 wide gives 76
    // points and so needs 31 hits.
    const QString script = QStringLiteral(R"PY(
import sys, json
from PIL import Image
g = json.loads(sys.argv[1]); img = Image.open(sys.argv[2]).convert('RGB')
ox, oy = g['offset']
DARK = (128, 128, 128)
bad = []
def pixels(r, grow=0):
    x, y, w, h = r
    for yy in range(int(y + oy - grow), int(y + oy + h + grow) + 1):
        for xx in range(int(x + ox - grow), int(x + ox + w + grow) + 1):
            if 0 <= xx < img.width and 0 <= yy < img.height: yield xx, yy
def darkest(r): return min((min(img.getpixel(p)) for p in pixels(r)), default=255)
def grey(p): c = img.getpixel(p); return max(c) - min(c) <= 8
# Interpolated values: ink no darker than Qt's dark gray, and gray; measured values in black.
for r in g['interpolated']:
    ink = [p for p in pixels(r) if sum(img.getpixel(p)) < 600]
    if len(ink) < 10 or darkest(r) < 120 or not all(grey(p) for p in ink): bad.append(('interpolated not dark gray', r, darkest(r), len(ink)))
for r in g['measured']:
    if darkest(r) > 60: bad.append(('measured not black', r, darkest(r)))
# The live value, in the run's blue, in the first visible row of its column only.
def blue(r): return sum(1 for p in pixels(r) if img.getpixel(p)[2] > 150 and img.getpixel(p)[0] < 100)
def ink(r): return sum(1 for p in pixels([r[0] + 3, r[1] + 3, r[2] - 6, r[3] - 6]) if sum(img.getpixel(p)) < 600)
rows = [ink(r) for r in g['previewRows']]
if blue(g['previewRows'][0]) < 5 or any(rows[1:]): bad.append(('preview rows', rows, blue(g['previewRows'][0])))
# The framed target: the dashed dark-gray box (the cell grown by 3) with the live value in blue.
x, y, w, h = g['frame']; x += ox; y += oy
def on(px, py): return any(img.getpixel((int(px + dx), int(py + dy))) == DARK for dx in (-1, 0, 1) for dy in (-1, 0, 1))
for name, pts in (('top', [(x + i, y) for i in range(2, int(w) - 2)]), ('bottom', [(x + i, y + h) for i in range(2, int(w) - 2)]),
                  ('left', [(x, y + i) for i in range(2, int(h) - 2)]), ('right', [(x + w, y + i) for i in range(2, int(h) - 2)])):
    hits = sum(1 for p in pts if on(*p))
    exact = sum(1 for (px, py) in pts if img.getpixel((int(px), int(py))) == DARK)
    if hits < 0.4 * len(pts): bad.append(('frame edge', name, hits, len(pts)))
    if exact == len(pts): bad.append(('frame edge not dashed', name))
if blue(g['frame']) < 5: bad.append(('no blue live value in the frame',))
print('bad', len(bad), bad[:6])
)PY");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)), path}))
        << out.constData();
    EXPECT_EQ(out.trimmed().toStdString(), "bad 0 []");
}

} // namespace
