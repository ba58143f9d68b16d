// The solution road on a real X server, driven through the window as a person drives it (steps in
// SolutionRoadSteps.h): the Analyze Solution page, calibration from the warning that Record shows
// and from the display tool bar, a recorded solution whose absorbance numpy recomputes from the
// simulator's own spectra, the Y axis title switching to transmittance and back, the analysis
// wavelength typed into the coordinates tool and accepted, the overwrite question once a
// concentration run uses the wavelength, scans and smoothing, a second run, Save, a second start
// and Open.
#include "app/application/KeptDocument.h"
#include "app/application/SolutionRoadSteps.h"

#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataRead.h"

#include <QFileInfo>

#include <optional>

using namespace SolutionRoad;

namespace {

// numpy's absorbance and transmittance of a run's last spectrum from the simulator's own record:
// the dark is the third of the three reads of the last dark calibration (no light, the
// integration time 10 that the settings take in microseconds), the
// reference the third of the last reference calibration's three (light, the blank, at the time
// the automatic search left), each asked for by the program's own thread; the sample the mean of
// `scans` reads of the run's sample thread ending at a read the run's last hand-over can have
// carried (between two history sizes noted as the program was handed its spectra, however many
// reads the sample thread took meanwhile). The stored points must equal
// -log10(clip(((S - D) / r - 0.5) * 1.03 + 0.5, 0.001, 1)) (r = R - D, 0 taken
// as 1) and 100 T, per delivered pixel, to 1e-9. Also what the lamps did: off for the dark, on
// a second at least before the reference's search, on for every sample read. The calibration
// reads are those before the run's first.
const char *const AbsorbanceCheck = R"(
import sys
info = json.load(open(sys.argv[1]))
first, last, scans, boxcar, earliest, latest = (int(v) for v in sys.argv[4:10])
# The number of scans was set while the run recorded, between these two history sizes: the
# averaging starts over there, so a spectrum averages the reads since then, at most `scans`.
reset = [int(v) for v in sys.argv[10:12]] if len(sys.argv) > 11 else None
reads, pixels = info['reads'], info['pixels']
spectrum = lambda i: read_spectrum(info, i, boxcar)
def points(path):
    data = np.fromfile(path, '<f8')
    return data[:len(data) // 2], data[len(data) // 2:]
problems = []
run, darks, refs = run_and_calibration(reads, first, last)
if not run:
    print('bad: the run read nothing')
    sys.exit()
if not darks or not refs:
    print('bad: no dark or no reference read before the run: ' + ' '.join(
        '%d:%d%s%s%s' % (i, e['us'], 'L' if e['lit'] else '', 'S' if e['sample'] else '', 'G' if e['gui'] else '')
        for i, e in enumerate(reads[:run[0] + 1])))
    sys.exit()
d, r = darks[-1], refs[-1]
if darks[-3:] != [d - 2, d - 1, d]:
    problems.append('the dark is not the third of three reads in a row')
if refs[-3:] != [r - 2, r - 1, r] or len({reads[i]['us'] for i in refs[-3:]}) != 1:
    problems.append('the reference is not the third of three reads at one time')
search = [i for i in refs if i > d]
if not search or reads[search[0]]['litMs'] < 1000:
    problems.append('the reference search began %s ms after the lamps came on' % (reads[search[0]]['litMs'] if search else None))
if not all(reads[i]['lit'] and reads[i]['sample'] and reads[i]['us'] == reads[r]['us'] for i in run[-scans - 3:]):
    problems.append('the run was not read lit through the sample at the reference time')
x, a = points(sys.argv[2])
_, t = points(sys.argv[3])
nm = wavelengths(info)
k0 = int(np.argmin(np.abs(nm - x[0])))
span = slice(k0, k0 + len(x))
if len(x) < 1000 or len(nm[span]) != len(x) or np.max(np.abs(nm[span] - x)) > 1e-9:
    problems.append('the stored wavelengths are not the pixels %d.. of the calibration' % k0)
D, R = spectrum(d), spectrum(r)
# Where the averaging may have started over: the run's first read at or after each history index
# the change may have come before (a read in progress finishes first).
if reset is None:
    starts = [0]
else:
    starts = sorted({k for k, i in enumerate(run) if reset[0] <= i <= reset[1]} |
                    {next((k for k, i in enumerate(run) if i >= reset[1]), len(run))})
# The reads the last hand-over can have carried, as places in the run.
handed = [j for j, i in enumerate(run) if earliest <= i <= latest]
if not handed:
    problems.append('no read of the run between %d and %d, where the last hand-over came from' % (earliest, latest))
found = None
for j in reversed(handed):
    for k in starts:
        n = min(scans, j - k + 1)
        if n < 1 or (reset is None and n < scans):
            continue
        A, T = corrected(np.mean([spectrum(i) for i in run[j - n + 1:j + 1]], axis=0), D, R)
        ea, et = np.max(np.abs(A[span] - a)), np.max(np.abs(100 * T[span] - t))
        if ea <= 1e-9 and et <= 1e-9:
            found = (j, ea, et, n)
            break
    if found:
        break
if found is None:
    best = min((np.max(np.abs(corrected(np.mean([spectrum(i) for i in run[j - n + 1:j + 1]], axis=0), D, R)[0][span] - a)),
                j, n)
               for n in range(1, scans + 1) for j in range(n - 1, len(run)))
    problems.append('no read from %d to %d, where the last hand-over came from, gives the stored spectra (nearest: %d reads ending at %d of %d, |dA| %.1e)' % (
        earliest, latest, best[2], run[best[1]], len(run), best[0]))
else:
    print('absorbance of read %d of %d (pixels %d..%d, %d of %d scans): |dA| %.1e |dT| %.1e; A at the band %.4f' % (
        run[found[0]], len(run), k0, k0 + len(x) - 1, found[3], scans, found[1], found[2], a[int(np.argmin(np.abs(x - 520)))]))
print('ok' if not problems else 'bad: ' + '; '.join(problems))
)";

// The drawn curve against scipy: the stored absorbance smoothed by savgol_filter(A, span, 4),
// mapped through the axis ranges onto the data area, gives for each screen column the rows the
// curve passes; the pixels of the curve's colour there must lie within 2 px of them on the
// interior pixels. The unsmoothed absorbance, mapped the same way, must miss by more: the check
// sees the smoothing.
const char *const CurveCheck = R"(
import sys, json
import numpy as np
from PIL import Image
from scipy.signal import savgol_filter
info = json.load(open(sys.argv[2]))
data = np.fromfile(sys.argv[3], '<f8')
x, a = data[:len(data) // 2], data[len(data) // 2:]
span = int(sys.argv[4])
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dx, dy, dw, dh = info['dataArea']
xmin, xmax = info['x']; ymin, ymax = info['y']
ink = np.abs(image - np.array(info['colour'])).sum(axis=2) <= 60
def worst(values):
    h = span // 2
    cols = dx + (x - xmin) * dw / (xmax - xmin)
    rows = dy + dh - (values - ymin) * dh / (ymax - ymin)
    lo, hi = max(int(np.ceil(cols[h])) + 1, int(dx) + 2), min(int(np.floor(cols[len(x) - 1 - h])) - 1, int(dx + dw) - 2)
    off, missing, checked = 0.0, 0, 0
    offs = []
    for c in range(lo, hi):
        # the rows the polyline passes over the column's width, the points on either side with it
        inside = np.nonzero((cols >= c) & (cols < c + 1))[0]
        if not len(inside):
            continue
        i0, i1 = max(inside.min() - 1, 0), min(inside.max() + 1, len(x) - 1)
        top, bottom = rows[i0:i1 + 1].min(), rows[i0:i1 + 1].max()
        found = np.nonzero(ink[int(dy):int(dy + dh), c])[0] + int(dy) + 0.5
        checked += 1
        if not len(found):
            missing += 1
            continue
        # both ends of the drawn line against the curve's, the pen's half width aside
        offs.append(max(abs(found.min() - top), abs(found.max() - bottom)) - 1.5)
        off = max(off, offs[-1])
    return off, missing, checked
smoothed = worst(savgol_filter(a, span, 4))
raw = worst(a)
print('curve over %d columns: %d without it; its ends within %.1f px of savgol(A, %d, 4), within %.1f px of the raw A' % (
    smoothed[2], smoothed[1], smoothed[0], span, raw[0]))
ok = smoothed[2] > 400 and smoothed[1] <= smoothed[2] // 50 and smoothed[0] <= 2 and raw[0] > 4
print('ok' if ok else 'bad')
)";

// The wavelength marker and the read-out: a black vertical line the height of most of the data
// area at the column of 520 nm mapped through the x axis (within 1 px), and the tool's value the
// smoothed absorbance of the point nearest 520 nm (ties to the higher index), with 3 decimals.
const char *const MarkerCheck = R"(
import sys, json
import numpy as np
from PIL import Image
from scipy.signal import savgol_filter
info = json.load(open(sys.argv[2]))
data = np.fromfile(sys.argv[3], '<f8')
x, a = data[:len(data) // 2], data[len(data) // 2:]
wavelength, readout, span = float(sys.argv[4]), sys.argv[5], int(sys.argv[6])
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dx, dy, dw, dh = info['dataArea']
xmin, xmax = info['x']
col = dx + (wavelength - xmin) * dw / (xmax - xmin)
dark = image[int(dy):int(dy + dh), :, :].sum(axis=2) < 200
lines = [c for c in range(int(dx), int(dx + dw)) if dark[:, c].sum() > 0.6 * dh]
near = min(lines, key=lambda c: abs(c + 0.5 - col)) if lines else None
d = np.abs(x - wavelength)
i = int(np.nonzero(d == d.min())[0].max())
value = savgol_filter(a, span, 4)[i]
print('marker expected at column %.1f, found %s; nearest point %d at %.3f nm: smoothed A %.4f, raw %.4f, read-out %s' % (
    col, near, i, x[i], value, a[i], readout))
ok = near is not None and abs(near + 0.5 - col) <= 1 and readout == '%.3f' % value
print('ok' if ok else 'bad')
)";

// The saved document read with zipfile and ElementTree: the run parameters of the runs named in
// argv[2] (comma-separated), by the names the document's "RunParameterGroup" defines, each value
// decoded from its QDataStream form (the type, the null flag, then the value big-endian), printed
// "run parameter=value" in the order asked; the test compares the lines with the program's own.
const char *const DocumentCheck = R"(
import sys, zipfile, base64, struct, xml.etree.ElementTree as ET
with zipfile.ZipFile(sys.argv[1]) as z:
    if z.testzip() is not None:
        print('bad: a damaged entry')
        sys.exit()
    root = ET.fromstring(z.read('main.xml'))
group = root.find('.//RunParameterGroup')
ids = {d.get('RunParameterName'): d.get('RunParameterID') for d in group.iter('RunParameterDefinition')}
def decode(text):
    raw = base64.b64decode(text)
    kind, null = struct.unpack('>IB', raw[:5])
    body = raw[5:]
    if null or kind == 0:
        return '-'
    if kind == 2:
        return '%d' % struct.unpack('>i', body[:4])
    if kind == 3:
        return '%d' % struct.unpack('>I', body[:4])
    if kind == 6:
        return '%.17g' % struct.unpack('>d', body[:8])
    if kind == 10:
        n = struct.unpack('>I', body[:4])[0]
        return body[4:4 + n].decode('utf-16-be')
    return '?%d' % kind
runs, names = sys.argv[2].split(','), sys.argv[3].split(',')
found = {}
for parameters in group.iter('RunParameterSet'):
    values = {v.get('ID'): v for v in parameters.iter('ParameterValue')}
    name = values.get(ids['!Name!'])
    if name is not None and name.get('RunName') in runs:
        found[name.get('RunName')] = {p: decode(values[ids[p]].get('Value')) for p in names}
for run in runs:
    for p in names:
        print('%s %s=%s' % (run, p, found.get(run, {}).get(p, 'missing')))
)";

// The same graph before saving and after opening: the axes' ranges and the data area are equal,
// and in every column of the data area the lowest pixel of the curve's colour (the curve lies
// below the tool's box, its leader and the marker's label, which share the colour) stands within
// 1 px of the curve in the other picture.
const char *const SameGraphCheck = R"(
import sys, json
import numpy as np
from scipy import ndimage
from PIL import Image
def load(path):
    info = json.load(open(path + '.json'))
    dx, dy, dw, dh = [int(round(v)) for v in info['dataArea']]
    image = np.asarray(Image.open(path).convert('RGB')).astype(int)[dy:dy + dh, dx:dx + dw]
    return info, np.abs(image - np.array(info['colour'])).sum(axis=2) <= 60
(a, ka), (b, kb) = load(sys.argv[1]), load(sys.argv[2])
# Distance of every pixel to the other curve's nearest pixel: on a steep stretch a shift of the line
# by a fraction of a pixel moves a column's lowest antialiased pixel by several rows, so the lowest
# pixel of each column must lie within a pixel (diagonals included) of the other curve, not of the
# other column's lowest pixel.
w = min(ka.shape[1], kb.shape[1])
ka, kb = ka[:, :w], kb[:, :w]
to_b, to_a = ndimage.distance_transform_edt(~kb), ndimage.distance_transform_edt(~ka)
compared, bad = 0, []
for c in range(w):
    ra, rb = np.nonzero(ka[:, c])[0], np.nonzero(kb[:, c])[0]
    if len(ra) and len(rb):
        compared += 1
        if to_b[ra.max(), c] > 1.5 or to_a[rb.max(), c] > 1.5:
            bad.append((c, int(ra.max()), int(rb.max())))
    elif len(ra) or len(rb):
        bad.append((c, 'one only'))
same = a['dataArea'] == b['dataArea'] and a['x'] == b['x'] and a['y'] == b['y']
print('%d columns compared, %d differ %s; axes and data area %s' % (compared, len(bad), bad[:5], 'the same' if same else 'differ: %s %s' % (a, b)))
print('ok' if same and not bad and compared > 500 else 'bad')
)";

class SolutionRoadEndToEnd : public Fixture {
protected:
    // What Python is given of a screenshot: the graph's geometry and a curve's colour.
    QString WriteGeometry(const QString &screenshot, const GraphGeometry &g, const QColor &colour) {
        const QString path = screenshot + QStringLiteral(".json");
        QFile json(path);
        if (!json.open(QIODevice::WriteOnly))
            return QString();
        json.write(QStringLiteral("{%1,\"colour\":[%2,%3,%4]}")
                       .arg(g.Json())
                       .arg(colour.red())
                       .arg(colour.green())
                       .arg(colour.blue())
                       .toUtf8());
        return path;
    }
    // The value the coordinates tool reads out: the number of its second line ("A: 1.891").
    QString ReadoutValue() {
        SpecCoordinatesTool *tool = CoordinatesTool();
        return tool ? tool->GetReadoutLines().value(1).section(QLatin1Char(' '), 1, 1) : QString();
    }
    // The run parameters the document keeps, as the program holds them, in DocumentCheck's lines.
    static QStringList ParameterLines(const QStringList &runs, const QList<unsigned> &numbers) {
        QStringList lines;
        for (int i = 0; i < runs.size(); ++i)
            for (const auto &[name, parameter] : kSavedParameters) {
                const QVariant value = RunParameter(numbers[i], parameter);
                QString text;
                if (!value.isValid() || value.isNull())
                    text = QStringLiteral("-");
                else if (value.type() == QVariant::Double)
                    text = QString::number(value.toDouble(), 'g', 17);
                else if (value.type() == QVariant::String)
                    text = value.toString();
                else
                    text = QString::number(value.toLongLong());
                lines << QStringLiteral("%1 %2=%3").arg(runs[i], QLatin1String(name), text);
            }
        return lines;
    }
    static inline const std::vector<std::pair<const char *, Controller::RunParameter>> kSavedParameters = {
        {"SpecRunType", Controller::SpecRunType},     {"SpecMeasType", Controller::SpecMeasType},
        {"IntegrationTime", Controller::IntegrationTime}, {"NumScansAvg", Controller::NumScansAvg},
        {"SmoothAmt", Controller::SmoothAmt},         {"SGSmoothing", Controller::SGSmoothing},
        {"SGSmoothLock", Controller::SGSmoothLock},   {"Wavelength", Controller::Wavelength},
        {"WavelengthStr", Controller::WavelengthStr}, {"ConcGroupNum", Controller::ConcGroupNum},
    };
    // A run's absorbance against numpy, with the history index range of its recording and the log
    // of the spectra the program was handed while it recorded.
    // `resetFrom`..`resetTo`: the history sizes around a change of the number of scans while it records.
    void CheckAbsorbance(unsigned run, int first, int last, const HandOverLog &handOvers, int scans,
                         int resetFrom = -1, int resetTo = -1) {
        const QString history = WriteHistory(mEnvironment.File(QStringLiteral("history.json")));
        const QString a = mEnvironment.File(QStringLiteral("absorbance.bin"));
        const QString t = mEnvironment.File(QStringLiteral("transmittance.bin"));
        ASSERT_TRUE(WritePoints(AbsorbanceSet(run), a));
        ASSERT_TRUE(WritePoints(TransmittanceSet(run), t));
        const int boxcar = RunParameter(run, Controller::SmoothAmt).toInt();
        const auto [earliest, latest] = handOvers.LastReads(first);
        QStringList arguments{history, a, t, QString::number(first), QString::number(last), QString::number(scans),
                              QString::number(boxcar), QString::number(earliest), QString::number(latest)};
        if (resetFrom >= 0)
            arguments << QString::number(resetFrom) << QString::number(resetTo);
        EXPECT_EQ(Python(WithSimulatorReads(AbsorbanceCheck), arguments), QByteArray("ok"));
    }
    // The concentration group a recorded solution run gets: known concentrations 0.2 to 0.8 and
    // one empty unknown.
    void CheckConcentrationGroup(unsigned run) {
        const int group = RunParameter(run, Controller::ConcGroupNum).toInt();
        EXPECT_EQ(group, int(run + Controller::FirstConcentrationSetNumber));
        const auto values = [](const ZDataToken &token) {
            QStringList out;
            ZData::IDataMeasurement *measurement = ZData::Repository()->GetDataMeasurement(token.GetDataSourceID());
            ZData::IDataRead *read = measurement ? measurement->GetData(token.GetDataSetID()) : nullptr;
            for (unsigned i = 0; read && i < read->GetDataSize(); ++i) {
                ZDataValue y;
                read->GetDataAtIndex(i, y);
                out << (y.IsEmpty() ? QStringLiteral("-") : QString::number(y.GetNumber()));
            }
            return out;
        };
        EXPECT_EQ(values(Control()->GetKnownConcentrationDataToken(unsigned(group))),
                  QStringList({"0.2", "0.4", "0.6", "0.8"}));
        EXPECT_EQ(values(Control()->GetUnknownConcentrationDataToken(unsigned(group))), QStringList({"-"}));
    }
};

// The whole road, step by step through the window.
TEST_F(SolutionRoadEndToEnd, CalibrateRecordSetWavelengthSmoothRecordAgainSaveReopen) {
    Start();
    ASSERT_TRUE(WaitForConnection());
    // The spectra the program is handed while it records, until the restart.
    std::optional<HandOverLog> handOvers(std::in_place, *mBus);
    SpectrometerDisplayTools *tools = DisplayTools();
    EXPECT_FALSE(tools->GetCalibrateButton()->isVisible()) << "no calibration on the Analyze Light page";
    ClickPage(1);
    // The visible-spectrum background off, so that only the curves have their runs' colours.
    ZToolButton *background = tools->GetToolButton(SpectrometerTypes::ColorSpectrumDisplayTool);
    if (background->isChecked())
        Click(background);
    EXPECT_TRUE(tools->GetCalibrateDarkButton()->isVisible() && tools->GetCalibrateDarkButton()->isEnabled());
    EXPECT_TRUE(tools->GetCalibrateButton()->isVisible() && tools->GetCalibrateButton()->isEnabled());
    EXPECT_FALSE(tools->GetDarkCheckMark()->isVisible());
    EXPECT_FALSE(tools->GetReferenceCheckMark()->isVisible());

    // 2. Record before calibrating: the warning, dark first, then the reference; it closes itself
    // and the recording starts. The person then puts the sample in.
    const int firstRead = HistorySize();
    const WarningSeen seen = RecordThroughCalibrationWarning();
    EXPECT_EQ(seen.title, Text(10025));
    EXPECT_EQ(seen.title, QStringLiteral("Experiment Warning"));
    EXPECT_EQ(seen.message, QStringLiteral("You should calibrate the Spectrometer (Dark and Reference) before recording."));
    EXPECT_EQ(seen.darkText, QStringLiteral("Calibrate Dark"));
    EXPECT_EQ(seen.lightText, QStringLiteral("Calibrate Reference"));
    EXPECT_FALSE(seen.lightEnabledBefore) << "the reference waits for the dark";
    EXPECT_FALSE(seen.darkMarkBefore);
    EXPECT_FALSE(seen.lightMarkBefore);
    EXPECT_TRUE(seen.lightEnabledAfterDark);
    EXPECT_TRUE(seen.darkMarkAfterDark);
    EXPECT_EQ(seen.progress, QStringList{QStringLiteral("Performing calibration...")});
    ASSERT_TRUE(IsRecording());
    EXPECT_TRUE(tools->GetDarkCheckMark()->isVisible());
    EXPECT_TRUE(tools->GetReferenceCheckMark()->isVisible());
    const unsigned run1 = Control()->GetCurrentRunNumber();
    InsertSample(true);
    // 3. While it records the other pages, the other tabs and the document commands wait.
    SpectrometerMainTools *mainTools = Window()->GetMainTools();
    for (int page = 0; page < 4; ++page)
        EXPECT_EQ(mainTools->GetPageButton(page)->isEnabled(), page == 1) << page;
    EXPECT_FALSE(mainTools->GetDocumentButton()->isEnabled());
    QTabWidget *tabs = TabbedPage(1)->GetTabWidget();
    for (int tab = 1; tab < tabs->count(); ++tab)
        EXPECT_FALSE(tabs->isTabEnabled(tab)) << tab;
    StopAfterSpectra(6, &*handOvers);
    const int lastRead1 = HistorySize();
    for (int page = 0; page < 4; ++page)
        EXPECT_TRUE(mainTools->GetPageButton(page)->isEnabled()) << page;
    EXPECT_TRUE(mainTools->GetDocumentButton()->isEnabled());
    EXPECT_FALSE(AnyWhiteLampOn()) << "the lamps go off with the recording";
    EXPECT_EQ(LegendNames(), QStringList{QStringLiteral("Solution #1")});
    EXPECT_EQ(RunParameter(run1, Controller::SpecRunType).toInt(), 2);
    EXPECT_EQ(RunParameter(run1, Controller::SpecMeasType).toInt(), 1);
    EXPECT_EQ(RunParameter(run1, Controller::IntegrationTime).toInt(),
              Device<int>([](const SpectrometerSimulator::Device &d) { return d.integrationUs; }));
    EXPECT_EQ(RunParameter(run1, Controller::NumScansAvg).toInt(), 1);
    EXPECT_EQ(RunParameter(run1, Controller::SmoothAmt).toInt(), 0);
    EXPECT_EQ(RunParameter(run1, Controller::SGSmoothing).toInt(), 29);
    EXPECT_EQ(RunParameter(run1, Controller::SGSmoothLock).toInt(), 0);
    CheckConcentrationGroup(run1);
    CheckAbsorbance(run1, firstRead, lastRead1, *handOvers, 1);
    ZDataSet *absorbance1 = AbsorbanceSet(run1);
    ASSERT_NE(absorbance1, nullptr);
    ASSERT_TRUE(WaitFor([&] { return IsCurveComplete(absorbance1); }));
    const QColor colour1 = CurveColour(absorbance1);
    {
        const GraphGeometry g = Screenshot(QStringLiteral("solution-road-recorded.png"));
        const QString points = mEnvironment.File(QStringLiteral("absorbance1.bin"));
        ASSERT_TRUE(WritePoints(absorbance1, points));
        EXPECT_EQ(Python(CurveCheck, {mLastScreenshot, WriteGeometry(mLastScreenshot, g, colour1), points, "29"}),
                  QByteArray("ok"));
    }

    // 4. The Y axis title switches the graph to the transmittance, on its own scale, and back.
    SpectrometerLineGraph *graph = SolutionGraph();
    ZDataSelectorGraphicsItem *title = graph->GetYAxis()->GetMeasurementSelector();
    EXPECT_EQ(title->GetText(), QStringLiteral("Absorbance"));
    ClickGraphicsItem(SolutionView(), title);
    EXPECT_EQ(title->GetText(), QStringLiteral("Transmittance (%)"));
    ZDataSet *transmittance1 = TransmittanceSet(run1);
    ASSERT_TRUE(WaitFor([&] { return IsCurveComplete(transmittance1); }));
    EXPECT_EQ(graph->GetYAxis()->GetUnitMinimum(), -1.0);
    EXPECT_EQ(graph->GetYAxis()->GetUnitMaximum(), 101.0);
    ClickGraphicsItem(SolutionView(), title);
    EXPECT_EQ(title->GetText(), QStringLiteral("Absorbance"));
    ASSERT_TRUE(WaitFor([&] { return IsCurveComplete(absorbance1); }));
    EXPECT_EQ(graph->GetYAxis()->GetUnitMinimum(), -0.1);
    EXPECT_EQ(graph->GetYAxis()->GetUnitMaximum(), 4.2);

    // 5. The analysis wavelength: 520 typed into the coordinates tool, Enter, the check mark.
    TypeWavelength(QStringLiteral("520"));
    SpecCoordinatesTool *coordinates = CoordinatesTool();
    ASSERT_NE(coordinates, nullptr);
    EXPECT_TRUE(WaitFor([&] { return coordinates->IsAssociatedWithData(); })) << "the cursor sits on the curve";
    EXPECT_FALSE(ClickAcceptWavelength()) << "no question for a run without analysis runs";
    AnalysisWavelengthTool *wavelengthTool = SolutionTools()->GetAnalysisWavelengthTool();
    EXPECT_TRUE(WaitFor([&] { return wavelengthTool->GetWavelength() == 520.0; }));
    EXPECT_EQ(wavelengthTool->GetValueLabel()->text(), QStringLiteral("520 nm"));
    EXPECT_EQ(RunParameter(run1, Controller::Wavelength).toDouble(), 520.0);
    EXPECT_EQ(RunParameter(run1, Controller::WavelengthStr).toString(), QStringLiteral("520"));
    EXPECT_FALSE(coordinates->GetWavelengthEditor()->GetAcceptButton()->isVisible());
    const QString readout29 = ReadoutValue();
    {
        const QStringList lines = coordinates->GetReadoutLines();
        const QString value = ReadoutValue();
        const GraphGeometry g = Screenshot(QStringLiteral("solution-road-wavelength.png"));
        const QString points = mEnvironment.File(QStringLiteral("absorbance1.bin"));
        EXPECT_EQ(Python(MarkerCheck, {mLastScreenshot, WriteGeometry(mLastScreenshot, g, colour1), points, "520", value,
                                        "29"}),
                  QByteArray("ok"))
            << qPrintable(lines.join(QLatin1Char('|')));
    }

    // A concentration run from this solution (the Concentration page, Record and Stop): the
    // solution's wavelength now has an analysis run, and changing it asks first.
    ClickPage(2);
    EXPECT_TRUE(DisplayTools()->GetRecordButton()->isEnabled()) << "the solution has its wavelength";
    ClickRecord();
    ASSERT_TRUE(IsRecording());
    const unsigned concentrationRun = Control()->GetCurrentRunNumber();
    KeepStandard(0);
    ClickRecord();
    ASSERT_FALSE(IsRecording());
    EXPECT_EQ(RunParameter(concentrationRun, Controller::SolnRunNum).toUInt(), run1);
    {
        bool concentration = false, time = false;
        Control()->GetSolutionRunUsage(run1, concentration, time);
        EXPECT_TRUE(concentration);
        EXPECT_FALSE(time);
    }
    ClickPage(1);
    TypeWavelength(QStringLiteral("540"));
    EXPECT_TRUE(ClickAcceptWavelength("cancelButton")) << "the overwrite question";
    EXPECT_TRUE(mQuestions.value(mQuestions.size() - 1).startsWith(QStringLiteral("We already have analysis runs")))
        << qPrintable(mQuestions.join('|'));
    EXPECT_EQ(RunParameter(run1, Controller::Wavelength).toDouble(), 520.0) << "cancelled";
    EXPECT_EQ(wavelengthTool->GetWavelength(), 520.0);
    TypeWavelength(QStringLiteral("540"));
    EXPECT_TRUE(ClickAcceptWavelength("okButton"));
    EXPECT_EQ(RunParameter(run1, Controller::Wavelength).toDouble(), 540.0) << "overwritten";
    EXPECT_EQ(RunParameter(run1, Controller::WavelengthStr).toString(), QStringLiteral("540"));
    EXPECT_EQ(wavelengthTool->GetValueLabel()->text(), QStringLiteral("540 nm"));
    TypeWavelength(QStringLiteral("520"));
    EXPECT_TRUE(ClickAcceptWavelength("okButton"));
    EXPECT_EQ(RunParameter(run1, Controller::Wavelength).toDouble(), 520.0);

    // 6. Smoothing. The concentration run locked the solution's smoothing (state 2): unlocking it
    // asks first; No keeps it, Yes unlocks. Then the span 2p + 29, the user's own lock and back.
    SavitzkyGolaySmoothingTool *smoothing = SolutionTools()->GetSGSmoothingTool();
    ZToolButton *lock = smoothing->GetLockButton();
    EXPECT_EQ(RunParameter(run1, Controller::SGSmoothLock).toInt(), 2);
    EXPECT_TRUE(lock->isChecked());
    EXPECT_FALSE(smoothing->GetSlider()->isEnabled());
    ClickSmoothingLock("cancelButton");
    EXPECT_TRUE(mQuestions.value(mQuestions.size() - 1).startsWith(
        QStringLiteral("You already have analysis runs for this solution using the current smoothing value.")))
        << qPrintable(mQuestions.join('|'));
    EXPECT_TRUE(lock->isChecked());
    EXPECT_FALSE(smoothing->GetSlider()->isEnabled());
    EXPECT_EQ(RunParameter(run1, Controller::SGSmoothLock).toInt(), 2);
    ClickSmoothingLock("okButton");
    EXPECT_FALSE(lock->isChecked());
    EXPECT_TRUE(smoothing->GetSlider()->isEnabled());
    EXPECT_EQ(RunParameter(run1, Controller::SGSmoothLock).toInt(), 0);
    MoveSlider(smoothing, 3);
    EXPECT_EQ(RunParameter(run1, Controller::SGSmoothing).toInt(), 35);
    EXPECT_EQ(smoothing->GetNumberDisplay()->text(), QStringLiteral("3"));
    {
        // The tool reads the curve as drawn: now scipy's savgol_filter(A, 35, 4) at 520 nm.
        ASSERT_TRUE(WaitFor([&] { return IsCurveComplete(absorbance1); }));
        ASSERT_TRUE(WaitFor([&] { return ReadoutValue() != readout29; }));
        const QString path = mEnvironment.File(QStringLiteral("smoothing-35.png"));
        const GraphGeometry g = Screenshot(path, nullptr, true);
        const QString points = mEnvironment.File(QStringLiteral("absorbance1.bin"));
        EXPECT_EQ(Python(MarkerCheck, {path, WriteGeometry(path, g, colour1), points, "520", ReadoutValue(), "35"}),
                  QByteArray("ok"));
    }
    ClickSmoothingLock();
    EXPECT_TRUE(lock->isChecked());
    EXPECT_FALSE(smoothing->GetSlider()->isEnabled());
    EXPECT_EQ(RunParameter(run1, Controller::SGSmoothLock).toInt(), 1);
    ClickSmoothingLock();
    EXPECT_FALSE(lock->isChecked());
    EXPECT_EQ(RunParameter(run1, Controller::SGSmoothLock).toInt(), 0);
    MoveSlider(smoothing, 0);
    EXPECT_EQ(RunParameter(run1, Controller::SGSmoothing).toInt(), 29);

    // 2, the plain road: the blank back in, "Calibrate Dark" and "Calibrate Reference" on the
    // display tool bar, each with its progress; the lamps are off again afterwards.
    InsertSample(false);
    EXPECT_EQ(CalibrateOnToolBar(false), QStringList{QStringLiteral("Performing calibration...")});
    EXPECT_TRUE(tools->GetDarkCheckMark()->isVisible());
    EXPECT_EQ(CalibrateOnToolBar(true), QStringList{QStringLiteral("Performing calibration...")});
    EXPECT_TRUE(tools->GetReferenceCheckMark()->isVisible());
    EXPECT_TRUE(Control()->GetCalibrationFlag(2));
    EXPECT_FALSE(AnyWhiteLampOn());
    Screenshot(QStringLiteral("solution-road-calibrated.png"));

    // 6, continued: a second run with three scans averaged, moved while it records.
    InsertSample(true);
    const int firstRead2 = HistorySize();
    NumberOfScansToAverageTool *scans = SolutionTools()->GetScansTool();
    EXPECT_FALSE(scans->GetSlider()->isEnabled()) << "scans move only while a run records";
    ClickRecord();
    ASSERT_TRUE(IsRecording());
    const unsigned run2 = Control()->GetCurrentRunNumber();
    const int resetFrom = HistorySize();
    MoveSlider(scans, 3);
    const int resetTo = HistorySize();
    StopAfterSpectra(6, &*handOvers);
    const int lastRead2 = HistorySize();
    EXPECT_EQ(LegendNames(), QStringList({QStringLiteral("Solution #1"), QStringLiteral("Solution #2")}));
    EXPECT_EQ(RunParameter(run2, Controller::NumScansAvg).toInt(), 3);
    EXPECT_EQ(RunParameter(run2, Controller::SpecRunType).toInt(), 2);
    CheckConcentrationGroup(run2);
    CheckAbsorbance(run2, firstRead2, lastRead2, *handOvers, 3, resetFrom, resetTo);
    ZDataSet *absorbance2 = AbsorbanceSet(run2);
    ASSERT_TRUE(WaitFor([&] { return IsCurveComplete(absorbance2); }));
    const QColor colour2 = CurveColour(absorbance2);
    EXPECT_TRUE(colour2.isValid());
    EXPECT_NE(colour2, colour1) << "each run its own colour";
    // The first solution's wavelength is the one new solutions start with, and the new run's curve
    // gets its own copy of the coordinates tool there.
    EXPECT_EQ(RunParameter(run2, Controller::Wavelength).toDouble(), 520.0);
    EXPECT_EQ(wavelengthTool->GetValueLabel()->text(), QStringLiteral("520 nm"));
    EXPECT_EQ(CoordinatesTool()->GetReadoutLines().value(0), QStringLiteral("λ: 520 nm"));

    // 7. Save with the document menu, quit, start again with the device plugged afresh, Open. The
    // document holds the runs' parameters (read with zipfile and ElementTree); the reopened
    // program has the same runs, the same parameters bit for bit, the wavelength and the
    // calibration.
    const QStringList runNames = {QStringLiteral("Solution #1"), QStringLiteral("Solution #2")};
    const QStringList savedLines = ParameterLines(runNames, {run1, run2});
    QStringList parameterNames;
    for (const auto &entry : kSavedParameters)
        parameterNames << QLatin1String(entry.first);
    const QString beforeSave = mEnvironment.File(QStringLiteral("before-save.png"));
    WriteGeometry(beforeSave, Screenshot(beforeSave, nullptr, true), colour2);
    const QString document = mEnvironment.File(QStringLiteral("solution.pr"));
    Save(document);
    ASSERT_TRUE(QFileInfo::exists(document));
    EXPECT_EQ(Window()->windowFilePath(), document);
    {
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(DocumentCheck), &out,
                              {document, runNames.join(QLatin1Char(',')), parameterNames.join(QLatin1Char(','))}))
            << out.constData();
        EXPECT_EQ(QString::fromUtf8(out).trimmed().split(QLatin1Char('\n')), savedLines);
    }
    handOvers.reset();
    Restart();
    ASSERT_TRUE(WaitForConnection());
    Open(document);
    ClickPage(1);
    ZDataSet *reopened2 = AbsorbanceSet(run2);
    ASSERT_NE(reopened2, nullptr);
    ASSERT_TRUE(WaitFor([&] { return IsCurveComplete(reopened2); }));
    EXPECT_EQ(CurveColour(reopened2), colour2);
    {
        const GraphGeometry g = Screenshot(QStringLiteral("solution-road-reopened.png"));
        WriteGeometry(mLastScreenshot, g, colour2);
        EXPECT_EQ(Python(SameGraphCheck, {beforeSave, mLastScreenshot}), QByteArray("ok"));
    }
    EXPECT_EQ(LegendNames(), runNames);
    EXPECT_EQ(ParameterLines(runNames, {run1, run2}), savedLines);
    EXPECT_EQ(SolutionTools()->GetAnalysisWavelengthTool()->GetValueLabel()->text(), QStringLiteral("520 nm"));
    EXPECT_TRUE(Control()->GetCalibrationFlag(2)) << "the document's calibration";
    EXPECT_TRUE(DisplayTools()->GetDarkCheckMark()->isVisible());
    EXPECT_TRUE(DisplayTools()->GetReferenceCheckMark()->isVisible());

    // Saved again under another name, the reopened document keeps all it held and grows by nothing.
    const QString again = mEnvironment.File(QStringLiteral("solution-again.pr"));
    DocumentMenu(3, again);  // Save As
    ASSERT_TRUE(QFileInfo::exists(again));
    const QByteArray kept = KeptDocument::Verdict(document, again);
    EXPECT_TRUE(kept.startsWith("ok")) << kept.constData();
}

// The short way to the road's end state that the concentration and time roads start from.
TEST_F(SolutionRoadEndToEnd, ReachRecordedSolutionLeavesACalibratedSolutionAtItsWavelength) {
    const unsigned run = ReachRecordedSolution();
    ASSERT_NE(run, 0u);
    EXPECT_FALSE(IsRecording());
    EXPECT_EQ(LegendNames(), QStringList{QStringLiteral("Solution #1")});
    EXPECT_EQ(RunParameter(run, Controller::SpecRunType).toInt(), int(Controller::SolutionRun));
    EXPECT_EQ(RunParameter(run, Controller::Wavelength).toDouble(), 520.0);
    EXPECT_EQ(SolutionTools()->GetAnalysisWavelengthTool()->GetValueLabel()->text(), QStringLiteral("520 nm"));
    EXPECT_TRUE(DisplayTools()->GetDarkCheckMark()->isVisible());
    EXPECT_TRUE(DisplayTools()->GetReferenceCheckMark()->isVisible());
    EXPECT_FALSE(AnyWhiteLampOn());
    CheckConcentrationGroup(run);
    ClickPage(2);
    EXPECT_TRUE(DisplayTools()->GetRecordButton()->isEnabled()) << "the Concentration page can record";
}


// Two solutions, the older one given the analysis wavelength after the newer one was recorded, the
// newer one (without a wavelength) active when the user turns to the Concentration and the Time
// page: each page analyses the solution that has a wavelength, without the warning meant for an
// experiment that has none, and can record; "Active Solution" lists the other one disabled.
TEST_F(SolutionRoadEndToEnd, AnalysisPagesTakeTheSolutionWithAWavelength) {
    Start();
    ASSERT_TRUE(WaitForConnection());
    ClickPage(1);
    InsertSample(false);
    CalibrateOnToolBar(false);
    CalibrateOnToolBar(true);
    ASSERT_TRUE(Control()->GetCalibrationFlag(2));
    InsertSample(true);
    const unsigned older = RecordSolution(3);
    const unsigned newer = RecordSolution(3);
    ASSERT_TRUE(AbsorbanceSet(older) && AbsorbanceSet(older)->GetDataSize() > 0);
    ASSERT_TRUE(WaitFor([&] { return IsCurveComplete(AbsorbanceSet(newer)); }));
    ASSERT_EQ(LegendNames(), QStringList({QStringLiteral("Solution #1"), QStringLiteral("Solution #2")}));
    SpectrometerRunLegend *legend = SolutionView()->GetRunLegend();
    const auto activate = [&](int index, unsigned run) {
        ClickGraphicsItem(SolutionView(), legend, legend->GetItemBox(index).center());
        unsigned active = 0;
        ASSERT_TRUE(WaitFor([&] { return legend->GetActiveRunNumber(active) && active == run; }));
    };
    activate(0, older);
    TypeWavelength(QStringLiteral("520"));
    ClickAcceptWavelength();
    ASSERT_TRUE(WaitFor([&] { return RunParameter(older, Controller::WavelengthStr).toString() == QStringLiteral("520"); }));
    EXPECT_FALSE(RunParameter(newer, Controller::Wavelength).isValid()) << "the newer solution has no wavelength";

    // Each time from Analyze Solution with the newer solution shown: the Concentration page takes
    // the older one, then the Time page, then the Concentration page keeps the one it has.
    for (int page : {2, 3, 2}) {
        SCOPED_TRACE(page);
        ClickPage(1);
        activate(1, newer);
        const int questions = mQuestions.size();
        {
            // A warning, should one come, is noted and closed.
            ModalScript warning({AnswerDialog("closeButton")});
            ClickPage(page);
        }
        EXPECT_EQ(mQuestions.mid(questions).join(QLatin1Char('|')).toStdString(), "");
        ZData::ZRunNumber analysed = 0;
        EXPECT_TRUE(TabPage(page)->GetSolutionRun(analysed));
        EXPECT_EQ(analysed, older);
        EXPECT_EQ(DisplayTools()->GetRunPicker()->GetRun(), older);
        EXPECT_TRUE(DisplayTools()->GetRecordButton()->isEnabled());
        const QList<QPair<QString, bool>> entries = RunPickerEntries();
        EXPECT_TRUE(entries.contains(qMakePair(QStringLiteral("Solution #1"), true)));
        EXPECT_TRUE(entries.contains(qMakePair(Text(11085).arg(QStringLiteral("Solution #2")), false)));
        EXPECT_EQ(entries.size(), 2);
    }
}

} // namespace
