// The main road on a real X server, driven through the window as a person drives it: the program's
// own start-up, a simulated spectrometer plugged at the USB seam, the integration time set on the
// Analyze Light page, Record and Stop on the display tool bar, the spectrum on the page's graph,
// File > Save, a second start that opens the file again, an unplug while recording and damaged
// documents. Runs under xvfb-run with the xcb platform (see tests/app/CMakeLists.txt).
#include "app/application/KeptDocument.h"
#include "app/application/ProgramSteps.h"
#include "app/controller/SpectrometerController.h"
#include "app/dialogs/SpectrometerSaveWarningBox.h"
#include "app/document/SpectrometerDocumentManager.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/pages/IntegrationTimeTool.h"
#include "app/pages/SpectrometerPage.h"
#include "app/pages/SpectrometerPageManager.h"
#include "app/pages/SpectrometerPageTools.h"
#include "app/pages/SpectrometerRunLegend.h"
#include "app/pages/SpectrometerView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SpectrometerApp.h"
#include "app/shell/SpectrometerDisplayTools.h"
#include "app/shell/SpectrometerMainTools.h"

#include "gui/foundation/ZAppDialog.h"
#include "gui/foundation/ZToolButton.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/ZDataSet.h"
#include "hardware/core/IQuorv.h"
#include "hardware/interfaces/OOInterface.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"
#include "support/SimulatedSpectrometerBus.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Controller = SpectrometerController;

// The simulated model: the maker's bulk-command spectrometer with 3840 pixels, full scale 32767,
// its wavelength polynomial in information slots 1 to 4.
constexpr int Product = 0x1022;
const double Coefficients[4] = {339.52, 0.3712, -1.625e-05, -2.5e-10};
// Its light: a Gaussian peak at 550 nm over a flat baseline, the peak growing with the
// integration time (20000 counts at 15 ms), the same at every read.
constexpr double PeakNm = 550.0;
constexpr int IntegrationMs = 15;

int PeakCounts(int pixel, int microseconds) {
    double nm = 0.0, power = 1.0;
    for (double c : Coefficients) {
        nm += c * power;
        power *= pixel;
    }
    const double d = (nm - PeakNm) / 18.0;
    const double value = 1500.0 + 20000.0 * microseconds / (IntegrationMs * 1000.0) * std::exp(-0.5 * d * d);
    return int(std::lround(std::clamp(value, 0.0, 32767.0)));
}

QString Hex(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex());
}

// Python's check of a screenshot: the pixels of the curve's colour inside the data area; the
// topmost of them must lie within 1 px (x) of the peak wavelength mapped through the x axis and
// within 2 px (y) of the peak value mapped through the y axis. The peak comes from the spectrum
// the simulator sent, decoded and calibrated here.
const char *const PeakCheck = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(open(sys.argv[2]).read())
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
raw = bytes.fromhex(info['raw'])
counts = np.frombuffer(raw[:2 * info['pixels']], '<u2').astype(np.float64)
values = counts / 327.67
p = np.arange(info['pixels'], dtype=np.float64)
nm = sum(c * p ** k for k, c in enumerate(info['coefficients']))
peak = int(np.argmax(values))
dx, dy, dw, dh = info['dataArea']
xmin, xmax = info['x']; ymin, ymax = info['y']
col = dx + (nm[peak] - xmin) * dw / (xmax - xmin)
row = dy + dh - (values[peak] - ymin) * dh / (ymax - ymin)
colour = np.array(info['colour'])
region = image[int(dy):int(dy + dh), int(dx):int(dx + dw)]
ink = np.abs(region - colour).sum(axis=2) <= 60
rows, cols = np.nonzero(ink)
if not len(rows):
    print('bad: no pixel of the curve colour', colour.tolist())
    sys.exit()
top = rows.min()
columns = cols[rows == top]
found_col = int(dx) + columns.mean() + 0.5
found_row = int(dy) + top + 0.5
print('peak %.2f nm %.3f: expected pixel (%.1f, %.1f), found (%.1f, %.1f), %d curve pixels' % (
    nm[peak], values[peak], col, row, found_col, found_row, len(rows)))
ok = abs(found_col - col) <= 1 and abs(found_row - row) <= 2 and len(rows) > 200
print('ok' if ok else 'bad')
)";

// Python's check of a saved document: zipfile reads it whole, ElementTree parses "main.xml", and
// among the data caches it names (12-byte records: a 32-bit flag word and a little-endian double)
// one holds exactly the calibrated wavelengths and the next the intensities of the spectrum the
// simulator sent, bit for bit, over the same pixels.
const char *const DocumentCheck = R"(
import sys, json, zipfile, xml.etree.ElementTree as ET
import numpy as np
info = json.loads(open(sys.argv[2]).read())
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None, 'a damaged entry'
    root = ET.fromstring(z.read('main.xml'))
    caches = []
    for e in root.iter():
        name, size = e.get('FileName'), e.get('DataCacheDataSize')
        if name and size and int(size) > 0:
            data = z.read(name)
            records = np.frombuffer(data[:12 * int(size)], np.dtype([('flags', '<u4'), ('value', '<f8')]))
            caches.append((e.tag, name, records['value']))
raw = bytes.fromhex(info['raw'])
counts = np.frombuffer(raw[:2 * info['pixels']], '<u2').astype(np.float64)
values = counts / 327.67
nm = np.zeros(info['pixels'])
for i in range(info['pixels']):
    s, power = 0.0, 1.0
    for c in info['coefficients']:
        s += c * power
        power *= i
    nm[i] = s
found = None
for tag, name, w in caches:
    hits = np.nonzero(nm.view(np.uint64) == w[:1].view(np.uint64))[0] if len(w) else []
    if len(hits) != 1:
        continue
    first = int(hits[0])
    span = slice(first, first + len(w))
    if len(nm[span]) != len(w) or not np.array_equal(nm[span].view(np.uint64), w.view(np.uint64)):
        continue
    for tag2, name2, v in caches:
        if len(v) == len(w) and np.array_equal(values[span].view(np.uint64), v.view(np.uint64)):
            found = (first, len(w), name, name2)
if found:
    print('ok %d points from pixel %d: %s %s' % (found[1], found[0], found[2], found[3]))
else:
    print('bad: no cache pair equals the spectrum; caches', [(t, n, len(v)) for t, n, v in caches])
)";

class MainRoadEndToEnd : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        OOInterface::SetCalibrationSettleTime(0);
        OOInterface::SetLampSettleTime(0);
        Controller::SetLampSettleTime(0);
        MainWindow::sShowConnectionWarning = [this](bool, const QString &message) {
            mWarnings << message;
            return -1;
        };
        MainWindow::sChooseFile = [this](MainWindow::FileChoice, QWidget *, const QString &, const QString &,
                                         const QString &) { return mChosenFile; };
        // A person closing the window declines to save.
        SpectrometerSaveWarningBox::sShow = [this] {
            ++mSaveQuestions;
            return 0;
        };
        PlugSpectrometer();
    }

    // A fresh simulated bus with the spectrometer plugged; the hardware layer takes it at its start.
    void PlugSpectrometer() {
        mBus = std::make_unique<SimulatedSpectrometerBus>(std::vector<SimulatedSpectrometerBus::Model>{{Product, false, false}});
        mBus->Change(0, [](SpectrometerSimulator::Device &d) {
            d.counts = [](int pixel, int us, int) { return PeakCounts(pixel, us); };
        });
    }

    static QString Text(unsigned id) { return ZResourceManager::sInstance.LoadStringResource(id); }
    static SpectrometerPage *LightPage() {
        return dynamic_cast<SpectrometerPage *>(Window()->GetPageManager()->GetPage(0));
    }
    static SpectrometerLineGraph *Graph() { return LightPage()->GetView()->GetMainGraph(); }

    // The plug's hot-plug notice (the simulator has no hot-plug callback of its own), then what a
    // person sees: the connected icon in the tool bar's status place.
    bool WaitForConnection() {
        SimulatedSpectrometerBus::Poll();
        return WaitFor([] { return Window()->GetMainTools()->GetConnectedButton()->isVisible(); });
    }
    template <class T> T Device(const std::function<T(const SpectrometerSimulator::Device &)> &read) {
        return mBus->Read<T>(0, read);
    }
    int Reads() {
        return Device<int>([](const SpectrometerSimulator::Device &d) { return d.reads; });
    }
    void ClickRecord() {
        ZToolButton *record = Window()->GetDisplayTools()->GetRecordButton();
        ASSERT_TRUE(record->isVisible());
        ASSERT_TRUE(record->isEnabled());
        QTest::mouseClick(record, Qt::LeftButton);
    }
    bool IsRecording() { return Window()->GetController()->GetRecordAction()->isChecked(); }

    // Sets the integration time with the page tool's "+" and "-" buttons, as a person clicks them.
    void SetIntegrationTime(int milliseconds) {
        IntegrationTimeTool *tool = LightPage()->GetPageTools()->GetIntegrationTimeTool();
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(tool->isVisible());
        ASSERT_NE(tool->GetValue(), milliseconds);  // or the clicks would prove nothing
        while (tool->GetValue() != milliseconds) {
            const int before = tool->GetValue();
            const bool up = before < milliseconds;
            QTest::mouseClick(up ? tool->GetIncrementButton() : tool->GetDecrementButton(), Qt::LeftButton);
            ASSERT_EQ(tool->GetValue(), before + (up ? 1 : -1));
        }
    }

    // Records with the Record button, does `meanwhile` and waits until the simulator has sent
    // `spectra` more spectra, then stops it; the run's number.
    unsigned RecordSpectra(int spectra, const std::function<void()> &meanwhile = {}) {
        ClickRecord();
        EXPECT_TRUE(IsRecording());
        const unsigned run = Window()->GetController()->GetCurrentRunNumber();
        if (meanwhile)
            meanwhile();
        const int before = Reads();
        EXPECT_TRUE(WaitFor([&] { return Reads() >= before + spectra; }));
        ClickRecord();
        EXPECT_FALSE(IsRecording());
        KeepLastSpectrum();
        return run;
    }

    // The names in the Analyze Light page's run legend.
    QStringList LegendNames() {
        SpectrometerRunLegend *legend = LightPage()->GetView()->GetRunLegend();
        QStringList names;
        auto *measurement =
            dynamic_cast<ZData::IDataMeasurement *>(ZDataRepository::Instance()->GetDataSource(legend->GetMeasurementID()));
        for (int i = 0; measurement && i < legend->GetItemCount(); ++i) {
            QString name;
            legend->GetItem(i).GetRunName(measurement, name);
            names << name;
        }
        return names;
    }

    // The intensity data set of a run of the Analyze Light page.
    ZDataSet *IntensitySet(unsigned run) {
        Controller *controller = Window()->GetController();
        const ExperimentUID id = controller->GetStandardMeasurementID(Controller::StandardMeasurement::SpectrumIntensity);
        auto *intensity = dynamic_cast<ZDataMeasurement *>(ZDataRepository::Instance()->GetDataSource(id));
        return intensity ? intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run) : nullptr;
    }

    // The spectrum the simulator sent last (every read sends the same), kept for the checks after a
    // second start, whose simulator has sent nothing yet.
    void KeepLastSpectrum() {
        mRaw = Device<QByteArray>([](const SpectrometerSimulator::Device &d) { return d.lastSpectrum; });
    }
    // That spectrum and the calibration as the Python checks read them.
    QString WriteSpectrumInfo(const QString &path, const QString &extra = QString()) {
        const QByteArray raw = mRaw;
        EXPECT_FALSE(raw.isEmpty());
        const int pixels = Device<int>([](const SpectrometerSimulator::Device &d) { return d.pixels; });
        QStringList coefficients;
        for (double c : Coefficients)
            coefficients << QString::number(c, 'g', 17);
        QFile json(path);
        if (!json.open(QIODevice::WriteOnly))
            return QString();
        json.write(QStringLiteral("{\"raw\":\"%1\",\"pixels\":%2,\"coefficients\":[%3]%4}")
                       .arg(Hex(raw)).arg(pixels).arg(coefficients.join(','), extra)
                       .toUtf8());
        return path;
    }

    // A screenshot of the main window from the X server, with the page graph's data area (window
    // coordinates), its axis ranges and the run's curve colour for Python.
    QString GrabGraph(const QString &name, const QColor &colour) {
        MainWindow *window = Window();
        // The curves render in chunks after each change: once every one has drawn its last chunk
        // and its redraw timer has stopped, the window is painted now, on the X server too.
        EXPECT_TRUE(WaitFor([] {
            for (const ZRenderSet *set : Graph()->GetPlotArea()->GetRenderSets())
                for (ZTwoDimensionDataRender *curve : set->GetCurrentRenderers())
                    if (curve->GetShowRenderer() && (!curve->IsDrawingComplete() || curve->IsRedrawTimerRunning()))
                        return false;
            return true;
        }));
        window->repaint();
        QApplication::processEvents();
        const QImage image = window->screen()->grabWindow(window->winId()).toImage();
        const QString path = PrismTest::ScreenshotPath(name);
        EXPECT_TRUE(image.save(path));
        SpectrometerView *view = LightPage()->GetView();
        SpectrometerLineGraph *graph = Graph();
        ZDataArea *area = graph->GetPlotArea()->GetDataArea();
        const QRectF scene = area->mapRectToScene(area->rect());
        const QRectF inView = view->mapFromScene(scene).boundingRect();
        const QPoint origin = view->viewport()->mapTo(window, QPoint(0, 0));
        const QRectF data = inView.translated(origin);
        ZLinearAxis *x = graph->GetXAxis();
        ZLinearAxis *y = graph->GetYAxis();
        const QString extra = QStringLiteral(",\"dataArea\":[%1,%2,%3,%4],\"x\":[%5,%6],\"y\":[%7,%8],\"colour\":[%9,%10,%11]")
                                  .arg(data.x()).arg(data.y()).arg(data.width()).arg(data.height())
                                  .arg(x->GetUnitMinimum(), 0, 'g', 17).arg(x->GetUnitMaximum(), 0, 'g', 17)
                                  .arg(y->GetUnitMinimum(), 0, 'g', 17).arg(y->GetUnitMaximum(), 0, 'g', 17)
                                  .arg(colour.red()).arg(colour.green()).arg(colour.blue());
        std::printf("%s: data area %g,%g %gx%g, x %g..%g nm, y %g..%g\n", qPrintable(name), data.x(), data.y(),
                    data.width(), data.height(), x->GetUnitMinimum(), x->GetUnitMaximum(), y->GetUnitMinimum(),
                    y->GetUnitMaximum());
        WriteSpectrumInfo(path + QStringLiteral(".json"), extra);
        return path;
    }
    QByteArray CheckPeak(const QString &screenshot) {
        QByteArray out;
        EXPECT_TRUE(RunPython(QString::fromLatin1(PeakCheck), &out, {screenshot, screenshot + QStringLiteral(".json")}))
            << out.constData();
        std::printf("%s", out.constData());
        return out.trimmed();
    }
    QByteArray CheckDocument(const QString &document) {
        const QString info = WriteSpectrumInfo(mEnvironment.File(QStringLiteral("spectrum.json")));
        QByteArray out;
        EXPECT_TRUE(RunPython(QString::fromLatin1(DocumentCheck), &out, {document, info})) << out.constData();
        std::printf("%s", out.constData());
        return out.trimmed();
    }
    QColor CurveColour(unsigned run) {
        ZDataSet *set = IntensitySet(run);
        ZTwoDimensionDataRender *curve = set ? Graph()->GetRendererForDataSet(set->GetDataSetID()) : nullptr;
        return curve ? curve->GetBaseColor() : QColor();
    }
    // File > Save and File > Open of the document menu, the file dialog answered with `path`.
    QAction *DocumentAction(int index) { return Window()->GetMainTools()->GetDocumentActions().value(index); }
    void Save(const QString &path) {
        mChosenFile = path;
        DocumentAction(2)->trigger();
    }
    void Open(const QString &path) {
        mChosenFile = path;
        DocumentAction(1)->trigger();
        // The pages are restored by a timer the opening started: its end is waited for, not a
        // timer of the same length started after it (a coarse timer may fire a little late).
        EXPECT_TRUE(WaitFor([] { return !Window()->IsPageRestorePending(); }));
    }

    QStringList mWarnings;
    QString mChosenFile;
    QByteArray mRaw;
    int mSaveQuestions = 0;
};

// Lateness of a 10 ms timer on the GUI thread while it runs: the 99th percentile and the longest.
class LatenessProbe {
public:
    LatenessProbe() {
        mTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&mTimer, &QTimer::timeout, &mTimer, [this] {
            const qint64 now = mClock.nsecsElapsed();
            mLateness.push_back((now - mLast) / 1e6 - 10.0);
            mLast = now;
        });
    }
    void Start() {
        mClock.start();
        mLast = 0;
        mTimer.start(10);
    }
    void Stop() { mTimer.stop(); }
    void Print(const char *what) {
        if (mLateness.empty())
            return;
        std::vector<double> sorted = mLateness;
        std::sort(sorted.begin(), sorted.end());
        const double p99 = sorted[std::min(sorted.size() - 1, size_t(sorted.size() * 0.99))];
        std::printf("GUI timer lateness while %s: %zu ticks, 99th percentile %.1f ms, longest %.1f ms\n", what,
                    sorted.size(), p99, sorted.back());
    }

private:
    QTimer mTimer;
    QElapsedTimer mClock;
    qint64 mLast = 0;
    std::vector<double> mLateness;
};

// The whole road: the device appears, the integration time is set on the page, a run is recorded
// with Record and Stop, shown on the graph, listed in the run legend as "Source #1", saved with
// File > Save, and after a second start opened again with File > Open, drawn at the same pixels.
TEST_F(MainRoadEndToEnd, RecordShowSaveReopen) {
    Start();
    ASSERT_TRUE(WaitForConnection());
    ASSERT_EQ(Window()->GetPageManager()->currentIndex(), 0);
    // The visible-spectrum background off, so that only the curve has the run's colour.
    ZToolButton *background = Window()->GetDisplayTools()->GetToolButton(SpectrometerTypes::ColorSpectrumDisplayTool);
    ASSERT_NE(background, nullptr);
    if (background->isChecked())
        QTest::mouseClick(background, Qt::LeftButton);
    EXPECT_FALSE(background->isChecked());

    // The run's tools take settings while it records: the integration time is set once it runs.
    LatenessProbe lateness;
    lateness.Start();
    const auto integrationUs = [this] {
        return Device<int>([](const SpectrometerSimulator::Device &d) { return d.integrationUs; });
    };
    const unsigned run = RecordSpectra(8, [&] {
        SetIntegrationTime(IntegrationMs);
        EXPECT_TRUE(WaitFor([&] { return integrationUs() == IntegrationMs * 1000; }));
    });
    lateness.Stop();
    lateness.Print("recording");
    EXPECT_EQ(integrationUs(), IntegrationMs * 1000);
    ASSERT_NE(IntensitySet(run), nullptr);
    EXPECT_EQ(LegendNames(), QStringList{QStringLiteral("Source #1")});

    const QColor colour = CurveColour(run);
    ASSERT_TRUE(colour.isValid());
    const QString recorded = GrabGraph(QStringLiteral("main-road-recorded.png"), colour);
    EXPECT_EQ(CheckPeak(recorded).right(2), QByteArray("ok"));

    const QString document = mEnvironment.File(QStringLiteral("road.pr"));
    Save(document);
    ASSERT_TRUE(QFileInfo::exists(document));
    EXPECT_EQ(Window()->windowFilePath(), document);
    EXPECT_FALSE(Window()->GetController()->IsExperimentChanged());
    EXPECT_TRUE(CheckDocument(document).startsWith("ok"));

    // The second start: a new experiment until the file is opened.
    Stop();
    mBus.reset();
    Namespaces::ZNumberedObjectID::Reset();
    PlugSpectrometer();
    Start();
    ASSERT_TRUE(WaitForConnection());
    EXPECT_TRUE(LegendNames().isEmpty());
    Open(document);
    EXPECT_EQ(Window()->windowFilePath(), document);
    EXPECT_EQ(LegendNames(), QStringList{QStringLiteral("Source #1")});
    ASSERT_NE(IntensitySet(run), nullptr);
    const QString reopened = GrabGraph(QStringLiteral("main-road-reopened.png"), CurveColour(run));
    EXPECT_EQ(CheckPeak(reopened).right(2), QByteArray("ok"));
    // The same curve at the same pixels.
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, json
import numpy as np
from PIL import Image
def curve(path):
    info = json.loads(open(path + '.json').read())
    dx, dy, dw, dh = [int(v) for v in info['dataArea']]
    image = np.asarray(Image.open(path).convert('RGB')).astype(int)[dy:dy + dh, dx:dx + dw]
    ink = np.abs(image - np.array(info['colour'])).sum(axis=2) <= 60
    return (info['dataArea'], info['x'], info['y']), [np.nonzero(ink[:, c])[0] for c in range(ink.shape[1])]
(a, ca), (b, cb) = curve(sys.argv[1]), curve(sys.argv[2])
# Columns the curve crosses in both pictures: its top and bottom within 1 px. An anti-aliased
# speck may tip a few columns over the colour threshold in one picture only.
both = [c for c in range(min(len(ca), len(cb))) if len(ca[c]) and len(cb[c])]
one = [c for c in range(min(len(ca), len(cb))) if bool(len(ca[c])) != bool(len(cb[c]))]
bad = [c for c in both if abs(int(ca[c].min()) - int(cb[c].min())) > 1 or abs(int(ca[c].max()) - int(cb[c].max())) > 1]
print('ok' if a == b and not bad and len(one) <= 3 and len(both) > 500 else 'bad %s %s %s %s' % (a, b, bad[:10], one[:10]))
)"),
                          &out, {recorded, reopened}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << out.constData();

    // Saved again under another name, the reopened document keeps all it held and grows by nothing.
    const QString again = mEnvironment.File(QStringLiteral("road-again.pr"));
    mChosenFile = again;
    DocumentAction(3)->trigger();  // Save As
    ASSERT_TRUE(QFileInfo::exists(again));
    const QByteArray kept = KeptDocument::Verdict(document, again);
    EXPECT_TRUE(kept.startsWith("ok")) << kept.constData();
}

// A run name still being typed when Record is pressed is taken for its run before the next starts:
// a press on the run's box, a click on its rename icon, the name typed, then Record.
TEST_F(MainRoadEndToEnd, NameTypedBeforeRecordIsKept) {
    Start();
    ASSERT_TRUE(WaitForConnection());
    RecordSpectra(2);
    ASSERT_EQ(LegendNames(), QStringList{QStringLiteral("Source #1")});
    SpectrometerView *view = LightPage()->GetView();
    SpectrometerRunLegend *legend = view->GetRunLegend();
    const auto click = [&](const QRectF &rect) {
        const QPoint at = view->mapFromScene(legend->mapToScene(rect.center()));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    click(legend->GetItemBox(0));
    ASSERT_TRUE(WaitFor([&] { return legend->IsShowingIcons(); }));
    click(legend->GetRenameIconRect(0));
    ASSERT_TRUE(WaitFor([&] { return legend->IsEditing(); }));
    QTest::keyClick(view->viewport(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(view->viewport(), QStringLiteral("Lamp"));
    RecordSpectra(2);
    EXPECT_FALSE(legend->IsEditing());
    EXPECT_EQ(LegendNames(), QStringList({QStringLiteral("Lamp"), QStringLiteral("Source #2")}));
}

// Unplugged in the middle of a run: recording ends with the spectra so far, the tool bar shows the
// disconnected state, and Save still writes the run.
TEST_F(MainRoadEndToEnd, UnplugWhileRecordingKeepsTheRun) {
    Start();
    ASSERT_TRUE(WaitForConnection());
    const int before = Reads();
    ClickRecord();
    ASSERT_TRUE(IsRecording());
    const unsigned run = Window()->GetController()->GetCurrentRunNumber();
    ASSERT_TRUE(WaitFor([&] { return Reads() >= before + 4; }));
    mBus->SetPlugged(0, false);
    SimulatedSpectrometerBus::Poll();  // the unplug's hot-plug notice
    ASSERT_TRUE(WaitFor([&] { return !IsRecording(); }));
    KeepLastSpectrum();
    EXPECT_TRUE(WaitFor([] { return Window()->GetMainTools()->GetWarningButton()->isVisible(); }));
    EXPECT_FALSE(Window()->GetDisplayTools()->GetRecordButton()->isEnabled());
    EXPECT_EQ(LegendNames(), QStringList{QStringLiteral("Source #1")});
    const QString document = mEnvironment.File(QStringLiteral("unplugged.pr"));
    Save(document);
    ASSERT_TRUE(QFileInfo::exists(document));
    EXPECT_TRUE(CheckDocument(document).startsWith("ok"));
    (void)run;
}

// Damaged documents: a truncated file, an entry that climbs out of the staging folder and a
// "main.xml" that is not XML are each refused with one error box, and the experiment on screen
// stays as it was: its run, its data and its file name.
TEST_F(MainRoadEndToEnd, DamagedDocumentsAreRefused) {
    Start();
    ASSERT_TRUE(WaitForConnection());
    const unsigned run = RecordSpectra(3);
    const QString document = mEnvironment.File(QStringLiteral("good.pr"));
    Save(document);
    ASSERT_TRUE(QFileInfo::exists(document));
    const unsigned points = IntensitySet(run)->GetDataSize();
    ASSERT_GT(points, 100u);

    const QString folder = mEnvironment.File(QStringLiteral("damaged"));
    QDir().mkpath(folder);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, os, zipfile
good, folder = sys.argv[1], sys.argv[2]
data = open(good, 'rb').read()
open(os.path.join(folder, 'truncated.pr'), 'wb').write(data[:len(data) // 2])
with zipfile.ZipFile(good) as z:
    entries = [(i.filename, z.read(i)) for i in z.infolist()]
with zipfile.ZipFile(os.path.join(folder, 'slip.pr'), 'w', zipfile.ZIP_DEFLATED) as z:
    for name, body in entries:
        z.writestr(name, body)
    z.writestr('../../escaped.txt', b'outside')
with zipfile.ZipFile(os.path.join(folder, 'notxml.pr'), 'w', zipfile.ZIP_DEFLATED) as z:
    for name, body in entries:
        z.writestr(name, b'this is <not xml' if name == 'main.xml' else body)
print('ok')
)"),
                          &out, {document, folder}))
        << out.constData();

    QStringList boxes;
    bool grabbed = false;
    QElapsedTimer shown;
    QTimer answer;
    // Each box is answered a turn after it appears; the first only once the X server shows it,
    // when the screen under the window (the box over it) is grabbed.
    QObject::connect(&answer, &QTimer::timeout, Window(), [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            shown.invalidate();
            return;
        }
        if (!shown.isValid()) {
            shown.start();
            return;
        }
        if (!grabbed) {
            if (!box->windowHandle() || !box->windowHandle()->isExposed())
                return;
            grabbed = true;
            const QImage screen = box->screen()->grabWindow(0).toImage();
            EXPECT_TRUE(screen.copy(Window()->frameGeometry())
                            .save(PrismTest::ScreenshotPath(QStringLiteral("main-road-refused-open.png"))));
        }
        boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
        shown.invalidate();
        box->done(QMessageBox::Ok);
    });
    answer.start(50);
    for (const char *name : {"truncated.pr", "slip.pr", "notxml.pr"}) {
        SCOPED_TRACE(name);
        boxes.clear();
        Open(folder + QLatin1Char('/') + QString::fromLatin1(name));
        ASSERT_TRUE(WaitFor([&] { return !boxes.isEmpty(); }));
        // A second box would come from the same opening or from what it posted: both have run
        // once the posted events have (a box shown by them is answered within).
        ProcessPostedEvents();
        EXPECT_EQ(boxes.size(), 1) << qPrintable(boxes.join('\n'));
        // The box names the file and says what is wrong with it.
        const QString path = QDir::toNativeSeparators(folder + QLatin1Char('/') + QString::fromLatin1(name));
        EXPECT_EQ(boxes.value(0), Text(11091) + QStringLiteral(": ") + Text(11242).arg(path, Text(11246)));
        std::printf("%s: %s\n", name, qPrintable(boxes.value(0)));
        EXPECT_EQ(LegendNames(), QStringList{QStringLiteral("Source #1")});
        ASSERT_NE(IntensitySet(run), nullptr);
        EXPECT_EQ(IntensitySet(run)->GetDataSize(), points);
        EXPECT_EQ(Window()->windowFilePath(), document);
    }
    answer.stop();
    EXPECT_TRUE(grabbed);
    EXPECT_FALSE(QFileInfo::exists(mEnvironment.File(QStringLiteral("escaped.txt"))));
}

// Closing the window ends the event loop with 0, as the program's main sees it, and the shutdown,
// in reverse order of the start, takes the experiment's staging folder with it. Last: once the
// loop has quit, the process's later modal loops return at once.
TEST_F(MainRoadEndToEnd, ClosingTheWindowEndsTheLoop) {
    Start();
    ASSERT_TRUE(WaitForConnection());
    RecordSpectra(2);
    // Closing the window ends the event loop with 0, as the program's main sees it.
    QTimer::singleShot(0, Window(), [] { Window()->close(); });  // once the loop runs
    // Should the loop not end with the window, it ends here with a code the test refuses.
    QTimer::singleShot(WaitCeilingMs, App(), [] { QCoreApplication::exit(99); });
    const int code = App()->exec();
    EXPECT_EQ(code, 0);
    const QString staging = ZAppDocumentManager::GetStagingBaseDirectory().absolutePath();
    EXPECT_FALSE(QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    Stop();
    EXPECT_EQ(QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

}  // namespace
