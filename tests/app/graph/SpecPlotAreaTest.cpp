// The spectrum graph's plot area as the line graph builds it: the first axis with its render set,
// hidden axes without grid lines, the marker's two document attributes.
#include "app/graph/SpecSingleValueRenderer.h"
#include "app/graph/SpectrometerDataArea.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerRenderSet.h"

#include "gui/graph/ZLinearAxis.h"

#include "app/graph/SpectrumGraphTestSupport.h"
#include "base/PythonRunner.h"
#include "data/bundles/BundleSeriesSupport.h"
#include "support/TestPaths.h"

#include <QDomDocument>
#include <QGraphicsScene>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Unlike a fixture with a ready plot area, this one leaves building to Make, because the tests
// vary the constructor's switches and often need several plot areas in turn.
class SpecPlotAreaFixture : public BundleSeries::BundleSeriesTest {
protected:
    void SetUp() override {
        BundleSeries::BundleSeriesTest::SetUp();
        ASSERT_TRUE(LoadProgramStrings());
    }
    void TearDown() override {
        delete mPlotArea;
        BundleSeries::BundleSeriesTest::TearDown();
    }
    // Replaces the plot area, so a test may call it in a loop. The old one leaves the scene as it
    // is deleted, which keeps it out of later images, and pointers to its axes, renderers or data
    // area are dead afterwards. The layout comes last because it works from the size set by
    // resize.
    void Make(bool createDependentAxis, bool showAxes) {
        delete mPlotArea;
        mPlotArea = new SpectrometerPlotArea(nullptr, nullptr, nullptr, createDependentAxis, showAxes, false, nullptr, 0);
        mScene.addItem(mPlotArea);
        mPlotArea->resize(800, 500);
        mPlotArea->LayoutAxesAndDataArea();
    }
    // The plot area drawn alone into a white image saved under the name.
    QString Render(const QString &name) {
        // Grid lines are computed here from the state at this moment, so a caller sets the axis
        // ranges and lays out before calling Render.
        mPlotArea->GetDataArea()->ComputeGridlines();
        const QSize size(800, 500);
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // The 800 x 500 plot area is drawn into an image of the same size, so one scene unit is
        // one pixel and the data area's geometry can serve as pixel coordinates in the Python
        // script.
        mScene.render(&painter, QRectF(QPointF(0, 0), size), mPlotArea->sceneBoundingRect());
        // Painting has to be finished before the image is saved.
        painter.end();
        const QString path = PrismTest::ScreenshotPath(name);
        // A failed save gives an empty string, which the caller tests for.
        return image.save(path) ? path : QString();
    }

    QGraphicsScene mScene;
    SpectrometerPlotArea *mPlotArea = nullptr; // owned
};

// Finds the vertical and horizontal grid lines inside the data area: a column (row) is a line when
// nearly all of its pixels there are dark. Each line's value from the axis range must be a multiple
// of one step of 1, 2 or 5 times a power of ten.
const char *const kGridScript = R"PY(
import json, math, struct, sys, zlib
def png(path):
    data = open(path, 'rb').read()
    pos, chunks, w, h = 8, b'', 0, 0
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack('>IIBB', body[:10])
            channels = {2: 3, 6: 4}[colour]
        elif kind == b'IDAT':
            chunks += body
        pos += 12 + n
    raw = zlib.decompress(chunks)
    stride = w * channels
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = prev[i], prev[i - channels] if i >= channels else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, channels, rows
w, h, ch, rows = png(sys.argv[1])
x0, y0, aw, ah, xmin, xmax, ymin, ymax = map(float, sys.argv[2:10])
left, top, right, bottom = int(math.ceil(x0)) + 2, int(math.ceil(y0)) + 2, int(x0 + aw) - 2, int(y0 + ah) - 2
def dark(x, y):
    p = rows[y][x * ch:x * ch + 3]
    return sum(p) < 760
cols = [x for x in range(left, right) if sum(dark(x, y) for y in range(top, bottom)) > 0.9 * (bottom - top)]
lines = [y for y in range(top, bottom) if sum(dark(x, y) for x in range(left, right)) > 0.9 * (right - left)]
def nice(values):
    values = sorted(values)
    if len(values) < 2: return False
    step = min(b - a for a, b in zip(values, values[1:]))
    mant = step / 10 ** math.floor(math.log10(step))
    ok = any(abs(mant - m) < 0.15 * m for m in (1, 2, 5, 10))
    return ok and all(abs(v / step - round(v / step)) < 0.15 for v in values)
xs = [xmin + (c + 0.5 - x0) / aw * (xmax - xmin) for c in cols]
ys = [ymax - (r + 0.5 - y0) / ah * (ymax - ymin) for r in lines]
# Neighbouring pixels of one anti-aliased line count once.
def merge(values, tol):
    out = []
    for v in values:
        if out and abs(v - out[-1][-1]) < tol: out[-1].append(v)
        else: out.append([v])
    return [sum(g) / len(g) for g in out]
xs, ys = merge(xs, 2 * (xmax - xmin) / aw), merge(ys, 2 * (ymax - ymin) / ah)
# The origin line is no grid line: it stays with the axes hidden.
grid = [v for v in ys if abs(v) > 2 * (ymax - ymin) / ah]
print(json.dumps({'columns': len(xs), 'rows': len(grid), 'origin': len(ys) - len(grid), 'niceX': nice(xs), 'niceY': nice(ys)}))
)PY";

} // namespace

// Built as the line graph builds it: the first dependent axis on the near side with its render set,
// a spectrometer independent axis, no focus frame, no frame edges, new data sets shown latest only.
TEST_F(SpecPlotAreaFixture, ConstructionMakesTheFirstAxisAndItsRenderSet) {
    // The second case makes a dependent axis and its render set although nothing is shown; the
    // third shows axes but has only the independent one.
    struct Case {
        bool createDependentAxis, showAxes;
    } cases[] = {{true, true}, {true, false}, {false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.createDependentAxis << " shown " << c.showAxes);
        Make(c.createDependentAxis, c.showAxes);
        ZDataArea *area = mPlotArea->GetDataArea();
        EXPECT_NE(dynamic_cast<SpectrometerDataArea *>(area), nullptr);
        // Both getters have to give the same object, one as the base type and one as the
        // spectrometer type.
        EXPECT_EQ(mPlotArea->GetSpectrometerDataArea(), area);
        EXPECT_FALSE(mPlotArea->DataAreaFocusFrameEnabled());
        EXPECT_FALSE(area->mTopEdge || area->mBottomEdge || area->mLeftEdge || area->mRightEdge);
        EXPECT_EQ(mPlotArea->GetBehaviorWhenNewDataSetAdded(), 1);
        ZLinearAxis *independent = mPlotArea->GetIndependentAxis();
        ASSERT_NE(independent, nullptr);
        EXPECT_TRUE(independent->IsHorizontal());
        EXPECT_EQ(independent->GetScaleValueColor(), QColor(Qt::black));
        EXPECT_FALSE(independent->GetShowMinorDivisions());
        EXPECT_EQ(independent->isVisible(), c.showAxes);
        // The render set comes with the dependent axis: with no axis there is no set either.
        EXPECT_EQ(mPlotArea->GetNearSideDependentAxes().size(), c.createDependentAxis ? 1 : 0);
        EXPECT_EQ(mPlotArea->GetRenderSets().size(), c.createDependentAxis ? 1 : 0);
        // Guards the lookups below, since first() on an empty list is not allowed.
        if (c.createDependentAxis) {
            ZLinearAxis *axis = mPlotArea->GetNearSideDependentAxis(0);
            EXPECT_EQ(mPlotArea->GetMasterDependentAxis(), axis);
            auto *set = dynamic_cast<SpectrometerRenderSet *>(mPlotArea->GetRenderSets().first());
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set->GetDependentAxis(), axis);
            // With axes hidden the axis object still exists and serves its render set; it is
            // invisible and draws no major divisions.
            EXPECT_EQ(axis->isVisible(), c.showAxes);
            EXPECT_EQ(axis->GetShowMajorDivisions(), c.showAxes);
        }
        // The grid flags of the data area follow showAxes alone: they are on in the third case
        // even though it has no dependent axis.
        EXPECT_EQ(area->GetShowMajorDivisions(), c.showAxes);
        EXPECT_EQ(area->GetShowMinorDivisions(), c.showAxes);
        // Hidden axes must take no room on the left, on the right or below, even in the case where
        // a dependent axis exists.
        if (!c.showAxes) {
            EXPECT_EQ(mPlotArea->GetLeftSideDependentAxisReservedSpace(), 0);
            EXPECT_EQ(mPlotArea->GetRightSideDependentAxisReservedSpace(), 0);
            EXPECT_EQ(mPlotArea->GetIndependentAxisThickness(), 0);
        }
    }
}

// With axes the data area shows grid lines at round values of both axes; without, none (the origin
// line at 0 stays).
TEST_F(SpecPlotAreaFixture, HiddenAxesDrawNoGridLines) {
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "axes shown" : "axes hidden");
        Make(true, shown);
        ASSERT_TRUE(mPlotArea->GetIndependentAxis()->SetUnitMinimumAndMaximumValues(350, 1000));
        // The range holds 0 a little above its lower end, so the origin line falls inside the area
        // the script scans: in a data area 400 px high it lies about 0.1 / 4.3 x 400 = 9 px from
        // the bottom, beyond the 2 px the script leaves out at each edge.
        ASSERT_TRUE(mPlotArea->GetMasterDependentAxis()->SetUnitMinimumAndMaximumValues(-0.1, 4.2));
        // Laid out again after the ranges change and before the image and the geometry are taken,
        // so that the picture and the numbers given to the script describe the same state.
        mPlotArea->LayoutAxesAndDataArea();
        const QString path = Render(shown ? QStringLiteral("plot_area_axes.png") : QStringLiteral("plot_area_no_axes.png"));
        ASSERT_FALSE(path.isEmpty());
        const QRectF area = mPlotArea->GetDataArea()->geometry();
        // The order has to match the script: the image path first, then x, y, width and height of
        // the data area, then the horizontal and the vertical range. Seventeen significant digits
        // carry a double over without loss.
        QStringList arguments{path};
        for (double v : {area.x(), area.y(), area.width(), area.height(), 350.0, 1000.0, -0.1, 4.2})
            arguments << QString::number(v, 'g', 17);
        QByteArray out;
        // The script calls a pixel dark when its three channels add up to less than 760, where
        // white gives 765, so pale grid lines count too. It turns each line's pixel centre into an
        // axis value and divides by the smallest gap: lines at 400, 500 and 600 have a step of 100
        // and give 4, 5 and 6, which counts as round. A line within two pixels of 0 is reported as
        // the origin, not as a grid row.
        ASSERT_TRUE(RunPython(QString::fromLatin1(kGridScript), &out, arguments)) << out.constData();
        const QJsonObject seen = QJsonDocument::fromJson(out).object();
        // Three lines each way are enough to show a regular step; the exact number is left to the
        // axes.
        if (shown) {
            EXPECT_GE(seen.value("columns").toInt(), 3) << out.constData();
            EXPECT_GE(seen.value("rows").toInt(), 3) << out.constData();
            EXPECT_TRUE(seen.value("niceX").toBool()) << out.constData();
            EXPECT_TRUE(seen.value("niceY").toBool()) << out.constData();
        } else {
            EXPECT_EQ(seen.value("columns").toInt(), 0) << out.constData();
            EXPECT_EQ(seen.value("rows").toInt(), 0) << out.constData();
        }
        // Expected in both passes. With hidden axes it also shows that the script can see a line
        // in that image, so its zero counts mean something.
        EXPECT_EQ(seen.value("origin").toInt(), 1) << out.constData();
    }
}

// The marker's attributes in a table Python writes: read only in spectrum-graph mode, and only a
// visible marker with a finite wavelength comes back.
TEST_F(SpecPlotAreaFixture, HostileMarkerAttributes) {
    // Five visibility values times six wavelengths make 30 elements. None leaves the attribute
    // out, and 1e999 is too large for a double. With both modes that is 60 runs, of which two may
    // give a marker: TRUE or 1 together with 520.0 in spectrum-graph mode.
    const char *script = R"PY(
import json
import xml.etree.ElementTree as ET
rows = []
for visible in ('TRUE', '1', 'yes', 'FALSE', None):
    for wavelength in ('520.0', 'abc', 'nan', '1e999', '-inf', None):
        e = ET.Element('LineGraphPlotAreaElement')
        if visible is not None: e.set('SpecSingleValueRendererVisible', visible)
        if wavelength is not None: e.set('RendererWaveLengthValue', wavelength)
        rows.append(ET.tostring(e, encoding='unicode'))
print(json.dumps(rows))
)PY";
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out)) << out.constData();
    const QJsonArray rows = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(rows.size(), 30);
    for (bool spectrumGraph : {false, true})
        for (const QJsonValue &row : rows) {
            const QString text = row.toString();
            SCOPED_TRACE(text.toStdString() + (spectrumGraph ? " in spectrum-graph mode" : ""));
            // A fresh plot area for each row, so a marker from one row cannot be taken for the
            // result of the next.
            Make(false, true);
            // The mode has to be set before the attributes are restored, as they are read only in
            // that mode.
            if (spectrumGraph)
                mPlotArea->SetSpectrumGraphMode(true);
            QDomDocument document;
            ASSERT_TRUE(document.setContent(text));
            QDomElement element = document.documentElement();
            mPlotArea->RestoreAttributes(element);
            // The restoring state has to end even when the attributes were refused.
            EXPECT_FALSE(mPlotArea->IsRestoring());
            // A missing attribute reads as an empty string and so counts as not visible, as does
            // "yes".
            const bool visible = element.attribute(QStringLiteral("SpecSingleValueRendererVisible")) == "TRUE" ||
                                 element.attribute(QStringLiteral("SpecSingleValueRendererVisible")) == "1";
            // Comparing the text is enough, because 520.0 is the table's one finite wavelength.
            const bool wavelength520 = element.attribute(QStringLiteral("RendererWaveLengthValue")) == "520.0";
            SpecSingleValueRenderer *marker = mPlotArea->GetWavelengthMarker();
            if (spectrumGraph && visible && wavelength520) {
                ASSERT_NE(marker, nullptr);
                EXPECT_TRUE(marker->isVisible());
                EXPECT_EQ(marker->GetMarkerValue().GetNumber(), 520.0);
            } else {
                // Refused input must leave no marker at all, not a hidden one, and this includes
                // the rows that say FALSE.
                EXPECT_EQ(marker, nullptr) << "nothing shown that is not valid";
            }
        }
}

// Python's reader sees neither attribute before spectrum-graph mode, none for a hidden marker's
// wavelength, and 520.0 after a marker was shown in spectrum-graph mode; the saved element reads back.
TEST_F(SpecPlotAreaFixture, MarkerAttributesSavedOnlyInSpectrumGraphMode) {
    // The first case does set a marker, so its empty results come from the mode and not from a
    // lack of anything to save. A hidden marker keeps its visibility attribute but loses its
    // wavelength.
    struct Case {
        const char *what;
        bool spectrumGraph, marker, hidden;
        const char *visible;    // what Python finds; "" for no attribute
        const char *wavelength; // likewise
    } cases[] = {
        {"before spectrum-graph mode", false, true, false, "", ""},
        {"spectrum-graph mode without a marker", true, false, false, "", ""},
        {"a hidden marker", true, true, true, "FALSE", ""},
        {"a shown marker", true, true, false, "TRUE", "520.0"},
    };
    // Absent attributes come back as empty strings. The wavelength passes through float and repr,
    // so 520 and 520.0 in the saved text would both read "520.0": the number is compared, not its
    // spelling.
    const char *script = R"PY(
import json, sys
import xml.etree.ElementTree as ET
e = ET.fromstring(sys.argv[1])
w = e.get('RendererWaveLengthValue')
print(json.dumps({'visible': e.get('SpecSingleValueRendererVisible') or '',
                  'wavelength': repr(float(w)) if w is not None else '', 'children': [c.tag for c in e]}))
)PY";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Make(false, true);
        // The steps run in this order because hiding needs a marker that was set before; hiding
        // first would make none.
        if (c.spectrumGraph)
            mPlotArea->SetSpectrumGraphMode(true);
        if (c.marker)
            mPlotArea->SetWavelengthMarker(520.0);
        if (c.hidden)
            mPlotArea->HideWavelengthMarker();
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("LineGraphPlotAreaElement"));
        // The element has to be in the document, since the text handed to Python is written from
        // the document. An indent of -1 adds no white space.
        document.appendChild(element);
        mPlotArea->SaveAttributes(element);
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, {document.toString(-1)})) << out.constData();
        const QJsonObject seen = QJsonDocument::fromJson(out).object();
        EXPECT_EQ(seen.value("visible").toString(), QString::fromLatin1(c.visible));
        EXPECT_EQ(seen.value("wavelength").toString(), QString::fromLatin1(c.wavelength));
        EXPECT_FALSE(seen.value("children").toArray().isEmpty()) << "the library's element comes first";
        // Read back into a fresh plot area in spectrum-graph mode.
        Make(false, true);
        mPlotArea->SetSpectrumGraphMode(true);
        // The element belongs to the document, so it outlives the plot area that wrote it, which
        // Make has just deleted.
        mPlotArea->RestoreAttributes(element);
        // Goes through std::string to compare the characters; two char pointers would be compared
        // as addresses. Only the shown marker comes back: the hidden one was saved without a
        // wavelength, so the new plot area has no marker for it.
        const bool shown = std::string(c.wavelength) == "520.0";
        EXPECT_EQ(mPlotArea->GetWavelengthMarker() != nullptr, shown);
        if (shown)
            EXPECT_EQ(mPlotArea->GetWavelengthMarker()->GetMarkerValue().GetNumber(), 520.0);
    }
}
