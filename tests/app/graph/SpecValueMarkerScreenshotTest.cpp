/*
 * Paints three wavelength markers over one plot area, saves the picture and has a Python script
 * check its pixels. The C++ side supplies the axis range, the data area and each marker's value,
 * colour, stack index and measured label size as JSON; the script works out from these where line,
 * arrow and label must be. Range, layout and grid lines are set before painting, and the scene is
 * drawn at one unit per pixel, without which the script's coordinates would not fit the image.
 */
#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerPlotArea.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"

#include "base/PythonRunner.h"
#include "base/locale/ZResourceManager.h"
#include "data/core/RepositoryTestSupport.h"
#include "app/graph/SpectrumGraphTestSupport.h"
#include "support/FakeUnitCatalogue.h"
#include "support/TestPaths.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <vector>

namespace {

// Supplies a marker with the two things it asks its owner for, its place in the stack and its base
// colour, as fixed values.
class MarkerOwner : public ISpecMarkerOwner {
public:
    MarkerOwner(int index, QColor colour) : mIndex(index), mColour(colour) {}
    int GetIndexInRenderSet() const override { return mIndex; }
    QColor GetMarkerBaseColor() const override { return mColour; }
    int mIndex;
    QColor mColour;
};

// Python places every marker from the axis range and the data area alone: the line in the column
// that holds the value, the arrow tip 18 + index x (h + 3) below the top, the label right of the line unless
// w + x0 + 25 + x + 6 exceeds the data area's width (x: the widget's left, ending at the value).
const char *CheckScript = R"(
import sys, json, math
from PIL import Image
info = json.loads(sys.argv[2])
im = Image.open(sys.argv[1]).convert('RGB'); px = im.load()
dx, dy, dw, dh = info['dataArea']
lo, hi, rw = info['horizontal']
def xpix(v): return (v - lo) * rw / (hi - lo)   # within the data area
def close(a, b, t=40): return all(abs(p - q) <= t for p, q in zip(a, b))
problems = []
for m in info['markers']:
    v, colour, index, w, h = m['value'], tuple(m['colour']), m['index'], m['w'], m['h']
    p = xpix(v)
    W = 1.25 * 25 + w          # the widget ends at the value's pixel
    x = p - W
    x0 = (W - 2) + 1
    side = 4 if w + x0 + 25 + x + 6 > dw else 3
    if side != m['side']: problems.append(f'{v}: side {m["side"]} want {side}')
    line = math.floor(dx + p)   # the device column that holds the value
    rows = range(int(dy + 120), int(dy + dh - 5), 9)
    cols = [line]
    hits = sum(1 for r in rows if any(px[c, r] == (0, 0, 0) for c in cols))
    if hits < len(rows): problems.append(f'{v}: black line on {hits}/{len(rows)} rows near column {line}')
    tip = dy + 18 + index * (h + 3)
    far = line + (15 if side == 3 else -15)
    near = line + (-15 if side == 3 else 15)
    if not close(px[int(far), int(tip)], colour): problems.append(f'{v}: no arrow at ({far:.1f},{tip}) {px[int(far), int(tip)]}')
    if close(px[int(near), int(tip)], colour): problems.append(f'{v}: arrow on the wrong side')
    # the label box: outlined in the marker colour, white inside
    bx = line + 25 if side == 3 else line - (w + 25)
    by = tip - 10
    top = [px[int(c), int(by) + d] for c in range(int(bx) + 3, int(bx + w) - 3, 4) for d in (0, 1)]
    if sum(1 for q in top if close(q, colour, 60)) < len(top) // 2 - 1: problems.append(f'{v}: label box top not at {by}')
    # nothing of the label on the other side
    ox = line + (-(w / 2 + 25) if side == 3 else (w / 2 + 25))
    if 0 <= ox < im.size[0] and close(px[int(ox), int(by)], colour, 60): problems.append(f'{v}: label on both sides')
print('\n'.join(problems) if problems else 'ok')
)";

// A fixture's members exist before SetUp runs and until after TearDown, so the catalogue is there
// for the whole life of the repository.
class SpecValueMarkerScreenshot : public StartedRepositoryTest {
protected:
    FakeUnitCatalogue mUnits; // before the repository starts
};

} // namespace

TEST_F(SpecValueMarkerScreenshot, MarkersStackAndTurnAtTheRightEdge) {
    ASSERT_TRUE(LoadProgramStrings());
    {
        QGraphicsScene scene;
        auto *plotArea = new SpectrometerPlotArea(nullptr, nullptr, false);
        scene.addItem(plotArea);
        plotArea->resize(1000, 600);
        ZLinearAxis *dependent = plotArea->CreateLinearAxis(false);
        plotArea->AddVerticalAxis(dependent, plotArea->DetermineAxisPlacement(0));
        plotArea->LayoutAxesAndDataArea();
        ZLinearAxis *axis = plotArea->GetIndependentAxis();
        // With 795 only 5 units from the upper end, the third marker has almost no room to its
        // right.
        ASSERT_TRUE(axis->SetUnitMinimumAndMaximumValues(350, 800));
        ZDataArea *area = plotArea->GetDataArea();
        // Pale greys, so that the script cannot take a grid line for the black marker line or for
        // one of the marker colours.
        area->SetMajorGridColor(QColor(235, 235, 235));
        area->SetMinorGridColor(QColor(245, 245, 245));
        area->ComputeGridlines();

        // The index moves a marker down the stack: with a label 15 px high, index 0 puts the arrow
        // tip 18 px below the top and index 1 puts it at 18 + 18 = 36.
        struct Spec {
            double value;
            QColor colour;
            int index;
        } specs[] = {{520, QColor(200, 30, 30), 0}, {650, QColor(30, 30, 200), 1}, {795, QColor(30, 150, 30), 0}};
        // Each owner is allocated on its own because the markers are given raw pointers to them;
        // objects held directly in the vector would move when it grows and leave those pointers
        // dangling.
        std::vector<std::unique_ptr<MarkerOwner>> owners;
        QList<SpecSingleValueRenderer *> markers;
        for (const Spec &s : specs) {
            owners.push_back(std::make_unique<MarkerOwner>(s.index, s.colour));
            // The marker is given black here and its owner's colour below; the script expects a
            // pure black line, with the arrow and the label outline in the owner's colour.
            auto *marker = new SpecSingleValueRenderer(area, nullptr, axis, plotArea, QStringLiteral("wavelength"),
                                                       0.8, ZDataValue(s.value), ZData::UnitType::None,
                                                       ZSingleValueRenderer::UpperLimit, Qt::black,
                                                       QFont(QStringLiteral("DejaVu Sans"), 9), nullptr);
            ZNumberFormatter whole;
            whole.SetFixedPrecision(0);
            marker->SetNumberFormatter(whole);
            marker->SetMarkerOwner(owners.back().get());
            markers << marker;
        }
        // Replaces the formatted number with a longer text, so the label is far too wide for the
        // space left at the right edge.
        markers[2]->SetValueText(QStringLiteral("Source #12 near the end"));

        const QSize size(1000, 600);
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
        painter.end();
        const QString path = PrismTest::ScreenshotPath(QStringLiteral("value_markers.png"));
        ASSERT_TRUE(image.save(path));

        // The second marker's side is checked by the script alone, which works out a side for all
        // three.
        EXPECT_EQ(markers[0]->GetLabelSide(), SpecSingleValueRenderer::LabelRight);
        EXPECT_EQ(markers[2]->GetLabelSide(), SpecSingleValueRenderer::LabelLeft);
        QStringList entries;
        for (int i = 0; i < markers.size(); ++i) {
            // Measured by the marker itself, so the script needs no font knowledge and the check
            // holds for whatever font is in use.
            const QRectF label = markers[i]->MeasureText(markers[i]->GetLabel());
            entries << QStringLiteral("{\"value\":%1,\"colour\":[%2,%3,%4],\"index\":%5,\"w\":%6,\"h\":%7,\"side\":%8}")
                           .arg(specs[i].value)
                           .arg(specs[i].colour.red()).arg(specs[i].colour.green()).arg(specs[i].colour.blue())
                           .arg(specs[i].index)
                           .arg(label.width(), 0, 'g', 17).arg(label.height(), 0, 'g', 17)
                           .arg(markers[i]->GetLabelSide());
        }
        // The script's rule for the side comes down to p + w + 30 > data area width, where p is
        // the value's pixel. On a 900 px ruler and data area, 520 lies at 170 x 900 / 450 = 340,
        // and a 40 px label gives 410, so it stays right (3). 795 lies at 890 and gives at least
        // 920, so it turns left (4).
        const QRectF data = area->geometry();
        const QString info = QStringLiteral("{\"dataArea\":[%1,%2,%3,%4],\"horizontal\":[%5,%6,%7],\"markers\":[%8]}")
                                 .arg(data.x(), 0, 'g', 17).arg(data.y(), 0, 'g', 17)
                                 .arg(data.width(), 0, 'g', 17).arg(data.height(), 0, 'g', 17)
                                 .arg(axis->GetUnitMinimum()).arg(axis->GetUnitMaximum())
                                 .arg(axis->GetRulerRect().width(), 0, 'g', 17)
                                 .arg(entries.join(QLatin1Char(',')));
        std::cout << "value_markers.png: " << info.toStdString() << "\n";
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(CheckScript), &out, {path, info})) << out.toStdString();
        // On a mismatch the script prints one line for each problem, so the failure message lists
        // them all.
        EXPECT_EQ(out.trimmed(), QByteArray("ok"));
        // Locals die in reverse order, so if the plot area were left to the scene, the owners
        // would be gone before the markers that point to them.
        delete plotArea;
    }
}
