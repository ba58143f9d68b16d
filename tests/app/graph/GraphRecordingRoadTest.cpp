// The road of a recording, end to end: a simulated spectrometer behind the USB seam, the hardware
// layer, experiment control recording a run into the repository, and a plot area whose render set
// shows the spectrum measurement with "latest only": the run's renderer appears on the repository's
// event, draws the spectrum as it is replaced, and the axes take the run's range.
#include "app/graph/GraphRecordingRoadSupport.h"

#include "base/PythonRunner.h"
#include "gui/graph/ZDataArea.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using namespace RecordingRoad;

namespace {

// Python's own reading of the device's raw transfers: the wavelengths of the valid pixels from the
// calibration coefficients (numpy.polyval), then every spectrum as the simulator sent it.
const char *SpectraScript = R"(
import sys, numpy as np
c = [float(x) for x in sys.argv[1].split(',')]
n, lo, hi = int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
w = np.polyval(c[::-1], np.arange(n, dtype=np.float64))
first, last = 0, 0
if lo and hi:
    above = [q for q in range(n // 2, n) if w[q] > hi]
    last = above[0] if above else 0
    below = [q for q in range(n // 2, 0, -1) if w[q] < lo]
    first = below[0] if below else 0
if last == 0: last = n - 1
first = max(first, 6)
print(','.join(repr(float(x)) for x in w[first:last + 1]))
for raw in sys.argv[5 + 6:]:
    y = np.frombuffer(bytes.fromhex(raw)[: (len(raw) // 4) * 2], '<u2').astype(np.float64)[:n] / 327.67
    print(','.join(repr(float(x)) for x in y[first:last + 1]))
)";

// Maps the spectrum with the printed axis ranges and rulers and checks the curve's pixels: every
// pixel in the curve's colour lies within 1 px of the stroke around the polyline (the renderer
// leaves out a point within 3 px, city-block, of the last one drawn), and every vertex kept has
// such a pixel within 1 px.
const char *CheckScript = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(open(sys.argv[2]).read())
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dx, dy, dw, dh = info['dataArea']
xmin, xmax, W = info['horizontal']
ymin, ymax, H = info['vertical']
x = np.array(info['x'], dtype=float); y = np.array(info['y'], dtype=float)
px = dx + (x - xmin) * W / (xmax - xmin)
py = dy + H - (y - ymin) * H / (ymax - ymin)
keep = [0]
for i in range(1, len(px)):
    if abs(px[i] - px[keep[-1]]) + abs(py[i] - py[keep[-1]]) > 3.0: keep.append(i)
P = list(zip(px[keep], py[keep]))
S = np.array([(a[0], a[1], b[0], b[1]) for a, b in zip(P, P[1:])])
half = info['halfWidth'] / 2.0
colour = np.array(info['colour'])
x0, y0 = int(dx) + 1, int(dy) + 1
x1, y1 = int(dx + dw) - 1, int(dy + dh) - 1
region = image[y0:y1, x0:x1]
ink = np.argwhere(np.abs(region - colour).max(axis=2) <= info['tolerance'])
cy = ink[:, 0] + y0 + 0.5; cx = ink[:, 1] + x0 + 0.5
problems = []
if len(ink) == 0: problems.append('no pixel in the curve colour')
else:
    best = np.full(cx.shape, np.inf)
    for ax, ay, bx, by in S:
        vx, vy = bx - ax, by - ay
        L = vx * vx + vy * vy
        t = np.zeros(cx.shape) if L == 0 else np.clip(((cx - ax) * vx + (cy - ay) * vy) / L, 0, 1)
        best = np.minimum(best, np.hypot(cx - (ax + t * vx), cy - (ay + t * vy)))
    far = best > half + 1.0 + 1e-9
    if far.any():
        k = int(np.argmax(best)); problems.append(f'{int(far.sum())} of {len(best)} curve pixels off, worst {best[k]:.2f} at ({cx[k]}, {cy[k]})')
    missing = sum(1 for a, b in P if np.min(np.hypot(cx - a, cy - b)) > half + 1.0 + 0.71)
    if missing: problems.append(f'{missing} of {len(P)} vertices without a curve pixel')
print('\n'.join(problems) if problems else 'ok')
)";

class GraphRecordingRoad : public GraphRecordingRoadFixture {
protected:
    // Returns the script's output lines as numbers: the first holds the wavelengths, the later
    // ones spectra in the order they were read, all cut to the same valid pixels so that index i
    // means the same pixel in each. If Python fails, the failure is recorded without ending the
    // test and the list is empty, so a caller must check the size before it indexes.
    QList<std::vector<double>> NumpySpectra(OOInterface *spectrometer) {
        const QList<QByteArray> history = mSimulator->Read<QList<QByteArray>>(
            mKey, [](const SpectrometerSimulator::Device &d) { return d.history; });
        // The order is fixed by the script's argv[1] to argv[4]. The two limits choose the pixels
        // it prints; if either is zero it keeps pixel 6 up to the last, so 100 pixels would give
        // 94 values.
        QStringList arguments{QString::fromLatin1(kCoefficients),
                              QString::number(spectrometer->GetDriver().GetPixelCount()),
                              QString::number(spectrometer->GetDriver().GetMinimumWavelength()),
                              QString::number(spectrometer->GetDriver().GetMaximumWavelength())};
        // Raw bytes may include zeros, which a command-line argument can't carry, hence hex. Four
        // digits make one little-endian 16-bit count: bytes 3c 00 travel as "3c00", are read as 60
        // and become 60 / 327.67, about 0.183.
        for (const QByteArray &raw : history)
            arguments << QString::fromLatin1(raw.toHex());
        QByteArray out;
        if (!RunPython(QString::fromLatin1(SpectraScript), &out, arguments)) {
            ADD_FAILURE() << out.constData();
            return {};
        }
        QList<std::vector<double>> lines;
        for (const QByteArray &line : out.split('\n')) {
            // Python ends its output with a newline, so split() leaves an empty last piece.
            // Without this skip it would become a spectrum of one value, 0.
            if (line.trimmed().isEmpty())
                continue;
            std::vector<double> numbers;
            for (const QByteArray &text : line.split(','))
                numbers.push_back(text.toDouble());
            lines << numbers;
        }
        return lines;
    }

};

// Writes what the pixel check needs and hands the path back for the script's command line. Each
// arg() fills the lowest-numbered marker left, so the chain must keep the order %1 to %15. Values
// and axis ranges are written with 17 significant digits, which bring a double back exactly. The
// script halves halfWidth, so 2 allows 1 px on either side of the polyline, before its own margin.
QString Json(const QString &path, const QRectF &data, const ZLinearAxis &h, const ZLinearAxis &v,
             const std::vector<double> &x, const std::vector<double> &y, const QColor &colour) {
    QStringList xs, ys;
    for (double d : x)
        xs << QString::number(d, 'g', 17);
    for (double d : y)
        ys << QString::number(d, 'g', 17);
    const QString text =
        QStringLiteral("{\"dataArea\":[%1,%2,%3,%4],\"horizontal\":[%5,%6,%7],\"vertical\":[%8,%9,%10],"
                       "\"x\":[%11],\"y\":[%12],\"halfWidth\":2,\"colour\":[%13,%14,%15],\"tolerance\":60}")
            .arg(data.x()).arg(data.y()).arg(data.width()).arg(data.height())
            .arg(h.GetUnitMinimum(), 0, 'g', 17).arg(h.GetUnitMaximum(), 0, 'g', 17).arg(h.GetRulerRect().width(), 0, 'g', 17)
            .arg(v.GetUnitMinimum(), 0, 'g', 17).arg(v.GetUnitMaximum(), 0, 'g', 17).arg(v.GetRulerRect().height(), 0, 'g', 17)
            .arg(xs.join(','), ys.join(','))
            .arg(colour.red()).arg(colour.green()).arg(colour.blue());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    return path;
}

} // namespace

TEST_F(GraphRecordingRoad, RecordedSpectrumAppearsAndFitsTheAxes) {
    OOInterface *spectrometer = nullptr;
    ZDataMeasurement *spectrum = nullptr;
    // A fatal assertion inside the helper only returns from the helper. This wrapper ends the test
    // as well, before the two pointers are used while still null.
    ASSERT_NO_FATAL_FAILURE(ConnectSpectrometer(spectrometer, spectrum));
    ZDataRepository *repository = ZDataRepository::Instance();
    ASSERT_TRUE(mSettings->SetCommonSamplingRate(SamplingRate(20.0, ZData::UnitType::Hertz)));
    Quorv::ISpectrometerSettings *settings = spectrometer->GetSpectrometerSettings();
    ASSERT_NE(settings, nullptr);
    // The scene at the time of each call decides what is stored: scene 0 gives 60 to 120 counts
    // for the dark, scene 1 3000 to 3099 for the reference, and scene 2 900 to 1699 for the
    // recording, so the run lies between the two.
    ASSERT_TRUE(settings->SaveDark());
    SetScene(1);
    ASSERT_TRUE(settings->SaveReference());
    SetScene(2);

    // A graph shows measurement 5 against wavelength, the latest run only; no run exists yet.
    mGraphScene = std::make_unique<QGraphicsScene>();
    QGraphicsScene &scene = *mGraphScene;
    mPlotArea = new RoadPlotArea();
    scene.addItem(mPlotArea);
    mPlotArea->resize(1000, 600);
    mView = std::make_unique<QGraphicsView>(&scene);
    mView->resize(1020, 620);
    mView->show();
    ZLinearAxis *vertical = mPlotArea->CreateLinearAxis(false);
    mPlotArea->AddVerticalAxis(vertical, mPlotArea->DetermineAxisPlacement(0));
    mPlotArea->LayoutAxesAndDataArea();
    // The pixel check accepts a channel difference of up to 60 from the curve's blue. This grey
    // differs by 190 in red and green, so grid and origin lines are not taken for the curve.
    for (auto setColour : {&ZDataArea::SetMajorGridColor, &ZDataArea::SetMinorGridColor, &ZDataArea::SetOriginColor})
        (mPlotArea->GetDataArea()->*setColour)(QColor(190, 190, 190));
    auto *set = new ZRenderSet(mPlotArea);
    set->SetDependentAxis(vertical);
    mPlotArea->AddRenderSet(set);
    mPlotArea->SetBehaviorWhenNewDataSetAdded(1);
    const ZDataToken wavelength = repository->GetWavelengthDataToken();
    ZLinearAxis *horizontal = mPlotArea->GetIndependentAxis();
    horizontal->ChangeAxisMeasurement(wavelength);
    set->SetIndependentAxisMeasurement(wavelength, false);
    set->AddPrimaryDataSourceToken(spectrum->GetDataToken().ToGeneralToken(), true, false);
    EXPECT_TRUE(set->GetCurrentRenderers().isEmpty());
    EXPECT_TRUE(set->IsListeningTo(repository->GetDataMeasurement(spectrum->GetDataSourceID())));

    // Recording: the run's renderer appears on the data-set-added event and follows the run.
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    // SetUp() resets the numbering, so the first run is number 1; the data set lookup below relies
    // on it.
    ASSERT_EQ(run.GetValue(), 1u);
    ZDataSet *runSet = spectrum->GetDataSet(kRun, 1);
    ASSERT_NE(runSet, nullptr);
    // The test lets no events run between StartRecording() and this check, so the renderer must
    // exist by the time that call returns.
    ASSERT_EQ(set->GetCurrentRenderers().size(), 1);
    ZTwoDimensionDataRender *renderer = set->GetCurrentRenderers().first();
    EXPECT_EQ(mPlotArea->mCreated, QList<ZTwoDimensionDataRender *>{renderer});
    EXPECT_EQ(renderer->GetDataTokenForDisplayedDataSource().GetDataSetID(), runSet->GetDataSetID());
    EXPECT_TRUE(renderer->GetShowRenderer());
    // Must be the same colour that is passed to Json() below, or the script finds no curve pixel.
    renderer->SetBaseColor(QColor(0, 0, 255));
    ASSERT_TRUE(PollBursts(3));
    // Recording stops before anything is compared, so that the run, the bundle and the simulator's
    // history are not moving on while they are read one after another.
    mControl->StopActivity();
    ASSERT_EQ(mControl->GetState(), ExperimentControls::State::Idle);

    ZData::IDataBundle2D *bundle = renderer->GetDataBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetSourceTypeOfInput(0), ZData::DataSourceType::Wavelength);
    const unsigned pixels = runSet->GetDataSizeCompletedBuffer();
    ASSERT_GT(pixels, 100u);
    // The bundle aligns its rows as events are handled, so its size may lag behind the run's and
    // has to be waited for.
    ASSERT_TRUE(ProcessEventsUntil([&] { return bundle->GetAlignedDataSize() == pixels; }))
        << bundle->GetAlignedDataSize() << " of " << pixels;

    // Python's spectra; the one the run holds is the newest read it equals.
    const QList<std::vector<double>> lines = NumpySpectra(spectrometer);
    ASSERT_GE(lines.size(), 2);
    const std::vector<double> &x = lines[0];
    ASSERT_EQ(x.size(), size_t(pixels));
    std::vector<double> held;
    for (unsigned i = 0; i < pixels; ++i) {
        ZDataValue value;
        ASSERT_EQ(runSet->GetDataAtIndexCompletedBuffer(i, value), ZData::DataError::NoError);
        held.push_back(value.GetNumber());
    }
    int k = -1;
    for (int line = int(lines.size()) - 1; line >= 1 && k < 0; --line) {
        bool same = lines[line].size() == held.size();
        for (size_t i = 0; same && i < held.size(); ++i)
            same = std::fabs(lines[line][i] - held[i]) <= 1e-9 * std::max(1.0, std::fabs(held[i]));
        if (same)
            k = line;
    }
    ASSERT_GE(k, 1) << "the run holds none of the spectra read";
    const std::vector<double> &y = lines[k];

    // The axes take the run's range by the render set's request: numpy's minimum and maximum lie
    // inside, the border only widening.
    set->RequestDataRangesForNewData();
    const double xLow = *std::min_element(x.begin(), x.end()), xHigh = *std::max_element(x.begin(), x.end());
    const double yLow = *std::min_element(y.begin(), y.end()), yHigh = *std::max_element(y.begin(), y.end());
    // The ranges rest on statistics from a worker, which come back through the GUI thread's queue,
    // so the axes change only while events are processed.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            return horizontal->GetUnitMinimum() <= xLow && horizontal->GetUnitMaximum() >= xHigh &&
                   vertical->GetUnitMinimum() <= yLow && vertical->GetUnitMaximum() >= yHigh;
        }))
        << horizontal->GetUnitMinimum() << ".." << horizontal->GetUnitMaximum() << " " << vertical->GetUnitMinimum()
        << ".." << vertical->GetUnitMaximum();
    // Fitted, not merely wide: the data spans most of each axis.
    EXPECT_GT((xHigh - xLow) / (horizontal->GetUnitMaximum() - horizontal->GetUnitMinimum()), 0.6);
    EXPECT_GT((yHigh - yLow) / (vertical->GetUnitMaximum() - vertical->GetUnitMinimum()), 0.6);

    // A picture taken while drawing is unfinished or a redraw is due could lack part of the curve,
    // and the script would report vertices without a pixel.
    ASSERT_TRUE(ProcessEventsUntil([&] { return renderer->IsDrawingComplete() && !renderer->IsRedrawTimerRunning(); }));
    const QSize size(1000, 600);
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. White is 255 away from the curve's blue in red and
    // green, so the background never counts as curve.
    image.fill(Qt::white);
    QPainter painter(&image);
    // Source and target rectangles are equal, so one scene unit is one pixel and the data area's
    // geometry can serve the script as image coordinates.
    scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    // The painter would otherwise stay active on the image until the test returns, and the image
    // is saved before that.
    painter.end();
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("recording-road.png"));
    ASSERT_TRUE(image.save(path));
    const QRectF data = mPlotArea->GetDataArea()->geometry();
    std::cout << "recording-road.png: data area " << data.x() << " " << data.y() << " " << data.width() << " "
              << data.height() << "; x " << horizontal->GetUnitMinimum() << ".." << horizontal->GetUnitMaximum()
              << " ruler " << horizontal->GetRulerRect().width() << "; y " << vertical->GetUnitMinimum() << ".."
              << vertical->GetUnitMaximum() << " ruler " << vertical->GetRulerRect().height() << "\n";
    // The curve's points come from Python's reading, not from the bundle, so an error in the
    // bundle's values shows up as misplaced pixels. The axis ranges are read here, after the
    // render, and must still be those the picture was drawn with.
    const QString json = Json(path + QStringLiteral(".json"), data, *horizontal, *vertical, x, y, QColor(0, 0, 255));
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(CheckScript), &out, {path, json})) << out.toStdString();
    // The script prints the misplaced pixels and missing vertices it finds instead of failing, so
    // a successful run alone proves nothing; the text must be "ok" once print's newline is
    // trimmed.
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << out.toStdString();
}
