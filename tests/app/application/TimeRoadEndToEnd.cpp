// The time road on a real X server, driven through the window as a person drives it: from a
// recorded solution at 520 nm (SolutionRoadSteps.h), the Time page's "Active Solution" menu, its
// sample rate, bandwidth and slope/intercept tools, and a reaction recorded while the simulator's
// sample decays by a first-order law; numpy recomputes every recorded value from the simulator's
// own spectra.
#include "app/application/KeptDocument.h"
#include "app/application/SolutionRoadSteps.h"

#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerQuickCalcButtonWidget.h"
#include "app/graphtools/CurveFitParameterWidget.h"
#include "app/graphtools/SpecCoordinatesTool.h"
#include "app/graphtools/SpecLinearCurveFit.h"
#include "app/graphtools/SpecSelectionTool.h"
#include "app/graphtools/SpectrometerLinearFitAnnotation.h"
#include "app/graphtools/SpectrometerLinearFitContentWidget.h"
#include "app/pages/LineFitTool.h"
#include "app/pages/PageToolServices.h"
#include "app/pages/SampleRateTool.h"
#include "app/shell/SpectrometerRunItemPickerTool.h"
#include "base/core/IExperimentControl.h"
#include "data/core/Namespace.h"
#include "data/measurements/IDataMeasurement.h"
#include "experimentcontrol/IExperimentSettings.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolLine.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "data/storage/IDataRead.h"
#include "gui/foundation/ZTextElement.h"

#include <QFileInfo>
#include <QFontInfo>
#include <QProcess>

#include <cmath>
#include <limits>

using namespace SolutionRoad;

namespace {

// The reaction: the sample's absorbance times Strength(t), A(t) = A0 exp(-k t) + Ainf at every
// wavelength. Kept below 0.5 at the band, where the program's stray-light correction bends the
// absorbance little. Slow enough that a run stopped late still ends well above its end level:
// ln(A - Ainf) stays a line, whether the road stops at 4 s or a busy machine's click at 20.
constexpr double RateConstant = 0.3; // 1/s
constexpr double StartStrength = 0.3, EndStrength = 0.06;
inline double Strength(double seconds) {
    return StartStrength * std::exp(-RateConstant * seconds) + EndStrength;
}

// What the time run's numpy scripts share (after WithSimulatorReads' helpers): the pixels a band
// reading averages, as the program picks them: the pixel nearest the wavelength (ties to the
// upper) and those either side within half the bandwidth.
const char *const BandPython = R"(
def band_pixels(nm, wavelength, bandwidth):
    c = int(np.searchsorted(nm, wavelength))
    if c > 0 and nm[c] - wavelength > wavelength - nm[c - 1]:
        c -= 1
    h = 0
    while nm[c + h + 1] - nm[c] <= bandwidth / 2 + 1e-4:
        h += 1
    return c, h
)";
QString WithBand(const char *check) {
    return WithSimulatorReads(BandPython) + QString::fromLatin1(check);
}

// numpy's time values and readings of a time run from the simulator's own spectra (with the helpers
// of WithSimulatorReads): the dark and
// the reference as the solution road takes them (the program's own last dark and reference
// reads before the run), each read of the run's sample thread turned into the stray-light
// corrected absorbance, smoothed by savgol_filter(A, span, 4), and averaged over the band: the
// pixel nearest the wavelength (ties to the upper) and the pixels either side within half the
// bandwidth. The stored times must be i / rate exactly, and the stored readings, in order, must
// each equal such a band mean of one read (or a mean of `scans` reads), later reads for later
// points, to 1e-9, each of the read the simulator took for the reaction at its time.
const char *const BandMeanCheck = R"(
import sys
from scipy.signal import savgol_filter
info = json.load(open(sys.argv[1]))
data = np.fromfile(sys.argv[2], '<f8')
times, values = data[:len(data) // 2], data[len(data) // 2:]
first, last, scans, boxcar, span = (int(v) for v in sys.argv[3:8])
wavelength, bandwidth, rate = (float(v) for v in sys.argv[8:11])
spectrum = lambda i: read_spectrum(info, i, boxcar)
problems = []
run, darks, refs = run_and_calibration(info['reads'], first, last)
if not run or not darks or not refs or len(values) < 3:
    print('bad: %d reads in the run, %d values, %d darks, %d references' % (len(run), len(values), len(darks), len(refs)))
    sys.exit()
nm = wavelengths(info)
c, h = band_pixels(nm, wavelength, bandwidth)
D, R = spectrum(darks[-1]), spectrum(refs[-1])
def band(S):
    A = savgol_filter(corrected(S, D, R)[0], span, 4)
    return np.mean(A[c - h:c + h + 1])
cache = {}
def reading(j):
    if j not in cache:
        cache[j] = band(np.mean([spectrum(i) for i in run[j - scans + 1:j + 1]], axis=0))
    return cache[j]
expected = np.arange(len(times)) / rate
if np.any(times != expected):
    problems.append('times differ from i / rate: %s' % times[:5])
j, worst, matched = scans - 1, 0.0, []
for v in values:
    while j < len(run) and abs(reading(j) - v) > 1e-9:
        j += 1
    if j >= len(run):
        problems.append('value %d (%.6f) matches no later read (nearest %.3e)' % (
            len(matched), v, min(abs(reading(k) - v) for k in range(scans - 1, len(run)))))
        break
    worst = max(worst, abs(reading(j) - v))
    matched.append(j)
    j += 1
print('%d values at %g Hz over %d reads, pixel %d (%.3f nm) +-%d; first %.4f last %.4f; worst |dA| %.1e' % (
    len(values), rate, len(run), c, nm[c], h, values[0], values[-1], worst))
if len(matched) == len(values):
    # The simulator's reaction follows the run's schedule: each value must come from the read its
    # time asked for. The clock's lateness of the reads is only shown.
    tau = np.array([info['reads'][run[j]]['reaction'] for j in matched])
    if np.any(np.abs(tau - times) > 1e-9):
        problems.append('values from reads of other times: %s for %s' % (tau[:5], times[:5]))
    lit = np.array([info['reads'][run[j]]['litMs'] for j in matched]) / 1000.0
    late = lit - lit[0] - times
    print('the reads were taken %.3f s to %.3f s after their times by the clock' % (late.min(), late.max()))
print('ok' if not problems else 'bad: ' + '; '.join(problems))
)";

// numpy's band reading of the reaction's end: the sample's absorbance per pixel (argv[2], the
// simulated sample's own) times the end strength (argv[3]), through the program's stray-light
// correction, smoothed by savgol_filter(A, span, 4) (argv[6]) and averaged over the band at the
// wavelength (argv[4], bandwidth argv[5]). The level every reading of the run lies above.
const char *const EndLevel = R"(
import sys
from scipy.signal import savgol_filter
info = json.load(open(sys.argv[1]))
a = np.fromfile(sys.argv[2], '<f8')
strength, wavelength, bandwidth = (float(v) for v in sys.argv[3:6])
span = int(sys.argv[6])
nm = wavelengths(info)
c, h = band_pixels(nm, wavelength, bandwidth)
T = 10 ** (-strength * a)
A = savgol_filter(corrected(T, np.zeros_like(T), np.ones_like(T))[0], span, 4)
print('%.17g' % np.mean(A[c - h:c + h + 1]))
)";

// The curve as drawn: each point (t, f(y)) mapped through the axis ranges onto the data area, f
// being none, ln or 1/y (argv[4]); for each column the polyline crosses, the pixels of the curve's
// colour there (those within 12 px, as the inset spectrum's rainbow has that hue too; none where
// the inset hides the curve) must reach the rows it passes within 2 px (the pen's half width
// aside, also sideways: a steep stretch of a busy machine's kinked run inks the columns beside
// it), in all but a fiftieth, and none there may have the live head's dark orange (a recording
// is over when a curve is checked). Also the values f(y) shown against what the program's curve
// holds (argv[5], the drawn bundle's points).
const char *const TimeCurveCheck = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.load(open(sys.argv[2]))
data = np.fromfile(sys.argv[3], '<f8')
x, y = data[:len(data) // 2], data[len(data) // 2:]
f = {'none': lambda v: v, 'ln': np.log, 'inverse': lambda v: 1 / v}[sys.argv[4]]
v = f(y)
problems = []
if len(sys.argv) > 5:
    shown = np.fromfile(sys.argv[5], '<f8')
    sx, sy = shown[:len(shown) // 2], shown[len(shown) // 2:]
    if len(sy) != len(v) or np.any(sx != x) or np.max(np.abs(sy - v) / np.maximum(1, np.abs(v))) > 1e-12:
        problems.append('the curve holds other values than %s(y)' % sys.argv[4])
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dx, dy, dw, dh = info['dataArea']
xmin, xmax = info['x']; ymin, ymax = info['y']
ink = np.abs(image - np.array(info['colour'])).sum(axis=2) <= 60
ix, iy, iw, ih = info['inset']
if iw > 0:
    # the inset's own pixels are not the curve's: its frame's edge blended over a grid line is a
    # grey as near the curve's colour as its antialiased edge
    ink[max(int(np.floor(iy)), 0):int(np.ceil(iy + ih)), max(int(np.floor(ix)), 0):int(np.ceil(ix + iw))] = False
# darkorange (255, 140, 0), also as the head's newer dots blend it with the curve or the white
red, green, blue = image[:, :, 0], image[:, :, 1], image[:, :, 2]
head = (red >= 200) & (red - green >= 20) & (green - blue >= 20)
if iw > 0:
    head[max(int(iy) - 2, 0):int(iy + ih) + 3, max(int(ix) - 2, 0):int(ix + iw) + 3] = False  # its rainbow
cols = dx + (x - xmin) * dw / (xmax - xmin)
rows = dy + dh - (v - ymin) * dh / (ymax - ymin)
off, missing, checked, orange, worst = 0.0, 0, 0, 0, None
half = 1.5  # the pen's half width
def span(a, b):
    # the polyline's rows over columns a..b: at their two edges and at the points within
    inside = np.nonzero((cols >= a) & (cols < b))[0]
    ends = [np.interp(a, cols, rows), np.interp(b, cols, rows)] + list(rows[inside])
    return min(ends), max(ends)
for c in range(int(np.ceil(cols[0])) + 1, int(np.floor(cols[-1])) - 1):
    # the ink must cover the rows the polyline passes in the column, and reach no further than the
    # rows it passes within the pen's half width either side: a steep stretch inks the columns
    # beside it
    top, bottom = span(c, c + 1)
    reach_top, reach_bottom = span(c - half, c + 1 + half)
    found = np.nonzero(ink[int(dy):int(dy + dh), c])[0] + int(dy) + 0.5
    # the curve's own pixels: the inset spectrum's rainbow has the curve's hue elsewhere
    found = found[(found > reach_top - 12) & (found < reach_bottom + 12)]
    # behind the inset, or so near it that the pen's edge would be among its pixels
    if ix - 3 <= c <= ix + iw + 3 and reach_bottom + half + 1 >= iy and reach_top - half - 1 <= iy + ih:
        continue
    checked += 1
    band = np.arange(max(int(reach_top - 12), int(dy)), min(int(reach_bottom + 12), int(dy + dh)))
    orange += bool(head[band, c].any())
    if not len(found):
        missing += 1
        continue
    miss = max(found.min() - top, bottom - found.max(), reach_top - found.min(), found.max() - reach_bottom) - half
    if miss > off:
        off, worst = miss, (c, top, bottom, found.min(), found.max())
print('%s curve over %d columns: %d without it, within %.1f px of the mapped points%s; %d with the live head\'s orange' % (
    sys.argv[4], checked, missing, off, ' (column %d: rows %.1f..%.1f, ink %.1f..%.1f)' % worst if worst else '', orange))
if checked < 50 or missing > checked // 50 or off > 2:
    problems.append('the drawn curve is not where the points map')
if orange:
    problems.append('the live head is still drawn')
print('ok' if not problems else 'bad: ' + '; '.join(problems))
)";

// The Y title shows whole: in the screenshot (argv[1]), the dark ink in the title's columns (argv[2]
// JSON: "columns", "rows" to search, the quick calculation button's rectangle to leave out) runs
// along the axis as far as the title's text (argv[3]) is long in its font (argv[4], the file, and
// argv[5], pixels) as FreeType lays it out, within 4 px, plus at most the menu mark's room.
const char *const TitleCheck = R"(
import sys, json
import numpy as np
from PIL import Image, ImageFont
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
info = json.load(open(sys.argv[2]))
text, font = sys.argv[3], ImageFont.truetype(sys.argv[4], int(sys.argv[5]))
length = font.getlength(text)
x0, x1 = (int(round(v)) for v in info['columns'])
y0, y1 = (int(round(v)) for v in info['rows'])
dark = image.sum(axis=2) < 300
bx, by, bw, bh = info['button']
dark[int(by) - 1:int(by + bh) + 2, int(bx) - 1:int(bx + bw) + 2] = False
rows = np.nonzero(dark[y0:y1, x0:x1].any(axis=1))[0]
if not len(rows):
    print('bad: no title in columns %d..%d' % (x0, x1))
    sys.exit()
ink = rows.max() - rows.min() + 1
print('title %r: ink over %d px (rows %d..%d), the text %.1f px in %s %s px' % (
    text, ink, rows.min() + y0, rows.max() + y0, length, sys.argv[4].split('/')[-1], sys.argv[5]))
print('ok' if length - 4 <= ink <= length + 16 else 'bad')
)";

// The concentration curve's values against (A - b) / m from the run's absorbance (argv[1],
// argv[2]) with m = argv[3], b = argv[4], to 1e-12 relative; every one of them above 0 when
// argv[5] says so (a line whose intercept lies below every absorbance).
const char *const ConcentrationCheck = R"(
import sys
import numpy as np
a = np.fromfile(sys.argv[1], '<f8'); c = np.fromfile(sys.argv[2], '<f8')
ta, A = a[:len(a) // 2], a[len(a) // 2:]
tc, C = c[:len(c) // 2], c[len(c) // 2:]
m, b, positive = float(sys.argv[3]), float(sys.argv[4]), sys.argv[5] == 'positive'
expected = (A - b) / m
ok = len(C) == len(A) and np.all(tc == ta) and np.max(np.abs(C - expected) / np.maximum(1, np.abs(expected))) <= 1e-12
print('%d concentrations with m %g b %g: first %.6f (numpy %.6f), least %.6f' % (
    len(C), m, b, C[0] if len(C) else np.nan, expected[0], C.min() if len(C) else np.nan))
if positive and not (len(C) and C.min() > 0):
    ok = False
    print('a concentration at or below 0')
print('ok' if ok else 'bad')
)";

// The fit box against scipy: linregress of ln(y) on t over the points (argv[1]) gives the slope
// and intercept the fit holds (argv[2], argv[3]) to 1e-9 relative and the box's texts (argv[4],
// argv[5], as shown) to their shown digits; the slope is the reaction's -k within 25 %, the
// simulated reaction following the run's own schedule (StartReaction).
const char *const FitCheck = R"(
import sys
import numpy as np
from scipy.stats import linregress
data = np.fromfile(sys.argv[1], '<f8')
t, y = data[:len(data) // 2], np.log(data[len(data) // 2:])
fit = linregress(t, y)
slope, intercept = float(sys.argv[2]), float(sys.argv[3])
shown = [float(v) for v in sys.argv[4:6]]
k = float(sys.argv[6])
close = lambda a, b, r: abs(a - b) <= r * max(1, abs(b))
digits = lambda text: 10 ** -len(text.split('.')[1]) if '.' in text else 1
print('linregress over %d points: slope %.6f intercept %.6f; the fit %.6f %.6f; the box %s %s; k %.4f (simulated %.4f)' % (
    len(t), fit.slope, fit.intercept, slope, intercept, sys.argv[4], sys.argv[5], -fit.slope, k))
ok = (close(slope, fit.slope, 1e-9) and close(intercept, fit.intercept, 1e-9) and
      sorted(abs(v - w) <= digits(x) for v, w, x in ((shown[0], fit.slope, sys.argv[4]), (shown[1], fit.intercept, sys.argv[5]))) == [True, True] and
      abs(-fit.slope - k) <= 0.25 * k)
print('ok' if ok else 'bad')
)";

// The fit box against scipy on the selection: the points (argv[1]) whose t lies within argv[2]..
// argv[3] and whose ln(y) within argv[4]..argv[5], linregress of ln(y) on t, to 1e-9 relative for
// the fit's slope and intercept (argv[6], argv[7]); fewer points than the whole run, three or more.
const char *const SelectionFitCheck = R"(
import sys
import numpy as np
from scipy.stats import linregress
data = np.fromfile(sys.argv[1], '<f8')
t, y = data[:len(data) // 2], np.log(data[len(data) // 2:])
t0, t1, y0, y1, slope, intercept = (float(v) for v in sys.argv[2:8])
inside = (t >= min(t0, t1)) & (t <= max(t0, t1)) & (y >= min(y0, y1)) & (y <= max(y0, y1))
n = int(inside.sum())
if n < 3:
    print('bad: %d points in t %g..%g, ln %g..%g' % (n, t0, t1, y0, y1))
    sys.exit()
fit = linregress(t[inside], y[inside])
close = lambda a, b: abs(a - b) <= 1e-9 * max(1, abs(b))
print('selection t %.3f..%.3f ln %.3f..%.3f: %d of %d points (t %.2f..%.2f); linregress %.6f %.6f; the fit %.6f %.6f' % (
    t0, t1, y0, y1, n, len(t), t[inside].min(), t[inside].max(), fit.slope, fit.intercept, slope, intercept))
print('ok' if n < len(t) and close(slope, fit.slope) and close(intercept, fit.intercept) else 'bad')
)";

// A shown monitor tool in a screenshot (argv[1]) of the Time graph whose geometry and read-out box
// (window pixels) argv[2] gives: between the run's newest point (argv[3], argv[4] in the axes'
// units) and the read-out box, within 60 pixels of the point and inside the data area, nothing is
// drawn (no cursor box, no line from the box: only white and the grid's greys) but the run's own
// curve and its fit's line, wherever the run's length puts them: the pixels within 3 px of the
// polyline of the points (argv[5], t and C, drawn as ln C) or of the line ln C = argv[6] t +
// argv[7] are left out. Prints "ok" or what is there.
const char *const MonitorAloneCheck = R"(
import sys, json, math
import numpy as np
from PIL import Image
info = json.load(open(sys.argv[2]))
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dx, dy, dw, dh = info['dataArea']
(xmin, xmax), (ymin, ymax) = info['x'], info['y']
mx = lambda t: dx + (t - xmin) * dw / (xmax - xmin)
my = lambda v: dy + dh - (v - ymin) * dh / (ymax - ymin)
px, py = mx(float(sys.argv[3])), my(float(sys.argv[4]))
bx, by, bw, bh = info['box']
centre = math.atan2(by + bh / 2 - py, bx + bw / 2 - px)
wrap = lambda a: (a + np.pi) % (2 * np.pi) - np.pi
corners = [wrap(math.atan2(cy - py, cx - px) - centre) for cx in (bx, bx + bw) for cy in (by, by + bh)]
low, high = min(corners) - math.radians(5), max(corners) + math.radians(5)
rows, cols = np.mgrid[0:image.shape[0], 0:image.shape[1]]
distance = np.hypot(cols - px, rows - py)
angle = wrap(np.arctan2(rows - py, cols - px) - centre)
sector = ((distance >= 10) & (distance <= 60) & (angle >= low) & (angle <= high) & (cols > dx + 2) & (cols < dx + dw - 2)
          & (rows > dy + 2) & (rows < dy + dh - 2))
ink = (image.max(axis=2) - image.min(axis=2) > 6) | (image.max(axis=2) < 150)
data = np.fromfile(sys.argv[5], '<f8')
t, c = data[:len(data) // 2], data[len(data) // 2:]
slope, intercept = float(sys.argv[6]), float(sys.argv[7])
ends = [(mx(t[i]), my(math.log(c[i])), mx(t[i + 1]), my(math.log(c[i + 1]))) for i in range(len(t) - 1)]
ends.append((mx(xmin), my(slope * xmin + intercept), mx(xmax), my(slope * xmax + intercept)))
def near(y, x):
    for x0, y0, x1, y1 in ends:
        vx, vy = x1 - x0, y1 - y0
        k = min(1.0, max(0.0, ((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy))) if vx or vy else 0.0
        if math.hypot(x - x0 - k * vx, y - y0 - k * vy) <= 3:
            return True
    return False
candidates = np.argwhere(sector & ink)
found = [[int(y), int(x)] for y, x in candidates if not near(y + 0.5, x + 0.5)]
if sector.sum() < 100:
    print('only %d pixels between the point (%.1f, %.1f) and the read-out box' % (sector.sum(), px, py))
else:
    print('%d pixels of the curve and its line left out' % (len(candidates) - len(found)))
    print('ok' if not found else '%d pixels drawn between the point (%.1f, %.1f) and the read-out box, first at %s'
          % (len(found), px, py, found[:3]))
)";

// The saved document read with zipfile and ElementTree: the solution run's (argv[2]) record
// holds the typed slope and intercept (argv[3], argv[4]) and the time run's entry (argv[5]), and
// the calculation's measurement "ConcCalcForSoln..Run1" is stored.
const char *const DocumentCheck = R"(
import sys, zipfile, xml.etree.ElementTree as ET
with zipfile.ZipFile(sys.argv[1]) as z:
    if z.testzip() is not None:
        print('bad: a damaged entry')
        sys.exit()
    root = ET.fromstring(z.read('main.xml'))
def value(e, name):
    if name in e.attrib:
        return e.attrib[name]
    child = e.find(name)
    return child.text if child is not None else None
infos = [e for e in root.iter('SolutionRunInfo') if e.get('RunNumber') == sys.argv[2]]
problems = []
if len(infos) != 1:
    problems.append('%d records of the solution run' % len(infos))
else:
    info = infos[0]
    slope, intercept = value(info, 'Slope'), value(info, 'Intercept')
    print('solution %s: slope %s intercept %s source %s entries %s' % (
        sys.argv[2], slope, intercept, info.get('Source'), [e.get('RunNumber') for e in info.iter('Entry')]))
    if slope is None or float(slope) != float(sys.argv[3]) or intercept is None or float(intercept) != float(sys.argv[4]):
        problems.append('the line is not the typed one')
    if [e.get('RunNumber') for e in info.iter('Entry')] != [sys.argv[5]]:
        problems.append('the time run has no entry')
name = 'ConcCalcForSoln%sRun1' % sys.argv[2]
texts = []
with zipfile.ZipFile(sys.argv[1]) as z:
    for entry in z.namelist():
        data = z.read(entry)
        for encoding in ('utf-8', 'utf-16-be', 'utf-16-le'):
            try:
                text = data.decode(encoding)
            except UnicodeDecodeError:
                continue
            at = text.find(name)
            if at >= 0:
                texts.append(entry)
                print('%s: %r' % (entry, text[max(at - 40, 0):at + 160]))
                break
print('entries holding %s: %s' % (name, texts))
if not texts:
    problems.append('no stored expression of %s' % name)
print('ok' if not problems else 'bad: ' + '; '.join(problems))
)";

// A rate in hertz; 0 when it cannot be had.
double Hertz(SamplingRate rate) {
    return rate.ConvertTo(ZData::UnitType::Hertz) ? rate.GetNumber() : 0.0;
}

class TimeRoadEndToEnd : public Fixture {
protected:
    static SpectrometerTabPage *TimeTab() { return TabPage(3, 0); }
    static SpectrometerView *TimeView() { return TimeTab()->GetView(); }
    static SpectrometerLineGraph *TimeGraph() { return TimeView()->GetMainGraph(); }
    static SpectrometerPageTools *TimeTools() { return TimeTab()->GetPageTools(); }

    // The reaction in the holder: the sample's absorbance follows Strength over the time run's own
    // schedule at `hertz`, the n-th read of its sample thread at n / hertz, however late a busy
    // machine takes it.
    void StartReaction(double hertz) {
        mBus->Change(0, [hertz](SpectrometerSimulator::Device &d) {
            d.optics.reaction = Strength;
            d.optics.reactionPeriod = 1.0 / hertz;
            d.optics.sampleIn = true;
        });
    }
    static ZDataSet *TimeAbsorbance(unsigned run) { return RunSet(Controller::WavelengthAbsorbance, run); }
    // The Y title of a concentration: the quantity's name and, when it has one, its unit.
    static QString ConcentrationTitle() {
        const QString unit = Control()->GetConcentrationUnitText(true);
        return unit.isEmpty() ? QStringLiteral("Concentration") : QStringLiteral("Concentration (%1)").arg(unit);
    }

    // A data set's calculated twin: the concentration of a time run.
    static ZDataSet *Concentration(unsigned solution, unsigned run) {
        return dynamic_cast<ZDataSet *>(Control()->GetConcentrationCalculationInfo(solution, run));
    }
    // What the curve of a data set on the Time graph holds as drawn, as WritePoints writes.
    static bool WriteShown(ZDataSet *set, const QString &path) {
        ZTwoDimensionDataRender *curve = set ? TimeGraph()->GetRendererForDataSet(set->GetDataSetID()) : nullptr;
        ZData::IDataBundle2D *bundle = curve ? curve->GetDataBundle() : nullptr;
        if (!bundle)
            return false;
        QByteArray xs, ys;
        for (unsigned i = 0; i < bundle->GetAlignedDataSize(); ++i) {
            ZDataValue x, y;
            if (bundle->GetDataPoint(i, x, y) != ZData::DataError::NoError)
                return false;
            const double a = x.GetNumber(), b = y.GetNumber();
            xs.append(reinterpret_cast<const char *>(&a), 8);
            ys.append(reinterpret_cast<const char *>(&b), 8);
        }
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(xs + ys) == xs.size() + ys.size();
    }
    static bool IsTimeCurveComplete(ZDataSet *set) {
        ZTwoDimensionDataRender *curve = set ? TimeGraph()->GetRendererForDataSet(set->GetDataSetID()) : nullptr;
        return curve && curve->isVisible() && curve->GetDataBundle() &&
               curve->GetDataBundle()->GetAlignedDataSize() == set->GetDataSize() && set->GetDataSize() > 0 &&
               curve->IsDrawingComplete();
    }
    // A value of the set as the Y axis shows it through the quick calculation `type` (0 none).
    static double Shown(double value, int type) {
        return type == ZData::QuickCalcType::NaturalLog ? std::log(value) : type ? 1 / value : value;
    }
    // Whether the curve of `set` holds the set's values as they are now, through the quick
    // calculation `type`: every row, which a rewritten calculation reaches the curve with some
    // time after the set holds it.
    static bool CurveHoldsTheSet(ZDataSet *set, int type) {
        ZTwoDimensionDataRender *curve = set ? TimeGraph()->GetRendererForDataSet(set->GetDataSetID()) : nullptr;
        ZData::IDataBundle2D *bundle = curve ? curve->GetDataBundle() : nullptr;
        if (!bundle || set->GetDataSize() == 0 || bundle->GetAlignedDataSize() != set->GetDataSize())
            return false;
        for (unsigned i = 0; i < set->GetDataSize(); ++i) {
            ZDataValue x, y, raw;
            if (bundle->GetDataPoint(i, x, y) != ZData::DataError::NoError ||
                set->GetDataAtIndex(i, raw) != ZData::DataError::NoError ||
                !(std::abs(y.GetNumber() - Shown(raw.GetNumber(), type)) < 1e-9))
                return false;
        }
        return true;
    }
    // A screenshot of the Time graph with the curve of `set` checked where Python maps its points
    // through `transform` ("none", "ln", "inverse").
    void CheckDrawnCurve(const QString &name, ZDataSet *set, const char *transform) {
        ASSERT_TRUE(WaitFor([&] { return IsTimeCurveComplete(set); })) << qPrintable(name);
        EXPECT_EQ(DrawnCurveResult(name, set, transform), QByteArray("ok")) << qPrintable(name);
    }
    QByteArray DrawnCurveResult(const QString &name, ZDataSet *set, const char *transform) {
        const GraphGeometry g = Screenshot(name, TimeGraph());
        const QColor colour = TimeGraph()->GetRendererForDataSet(set->GetDataSetID())->GetBaseColor();
        const QString geometry = mLastScreenshot + QStringLiteral(".json");
        QFile json(geometry);
        if (!json.open(QIODevice::WriteOnly))
            return "no geometry file";
        // The live spectrum's inset covers part of the data area: the curve hides behind it.
        QRectF inset;
        if (SpectrometerLineGraph *live = TimeView()->GetLiveScanGraph(); live && live->isVisible()) {
            const QRectF scene = live->mapRectToScene(live->rect());
            inset = TimeView()->viewportTransform().mapRect(scene).translated(
                TimeView()->viewport()->mapTo(Window(), QPoint(0, 0)));
        }
        json.write(QStringLiteral("{%1,\"colour\":[%2,%3,%4],\"inset\":[%5,%6,%7,%8]}")
                       .arg(g.Json()).arg(colour.red()).arg(colour.green()).arg(colour.blue())
                       .arg(inset.x()).arg(inset.y()).arg(inset.width()).arg(inset.height()).toUtf8());
        json.close();
        const QString points = mEnvironment.File(name + QStringLiteral(".bin"));
        const QString shown = mEnvironment.File(name + QStringLiteral(".shown.bin"));
        if (!WritePoints(set, points) || !WriteShown(set, shown))
            return "no points";
        QByteArray out;
        if (!RunPython(QString::fromLatin1(TimeCurveCheck), &out, {mLastScreenshot, geometry, points, transform, shown}))
            return "python failed: " + out;
        std::printf("%s", out.constData());
        const QList<QByteArray> lines = out.trimmed().split('\n');
        return lines.isEmpty() ? QByteArray() : lines.last();
    }

    // "Scale to Fit" on the display tool bar, as a person clicks it; waits until the Y axis holds
    // every value of the set through the quick calculation `type` (0 none) and not much more.
    static void ScaleToFit(ZDataSet *set, int type) {
        Click(DisplayTools()->GetToolButton(SpectrometerTypes::ScaleToFitDisplayTool));
        ASSERT_GT(set->GetDataSize(), 1u);
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (unsigned i = 0; i < set->GetDataSize(); ++i) {
            ZDataValue value;
            ASSERT_EQ(set->GetDataAtIndex(i, value), ZData::DataError::NoError);
            const double shown = Shown(value.GetNumber(), type);
            ASSERT_TRUE(std::isfinite(shown)) << "row " << i << ": " << value.GetNumber();
            low = std::min(low, shown);
            high = std::max(high, shown);
        }
        ZLinearAxis *y = TimeGraph()->GetYAxis();
        EXPECT_TRUE(WaitFor([&] {
            return y->GetUnitMinimum() <= low && high <= y->GetUnitMaximum() &&
                   y->GetUnitMaximum() - y->GetUnitMinimum() < 3 * (high - low);
        })) << y->GetUnitMinimum() << ".." << y->GetUnitMaximum() << " for " << low << ".." << high;
    }
    // A drag with the left button as a person's: the pointer moves there, presses, moves in steps
    // with the button held and lets go.
    static void Drag(QGraphicsView *view, QPointF fromScene, QPointF toScene) {
        const QPoint from = view->mapFromScene(fromScene), to = view->mapFromScene(toScene);
        ASSERT_TRUE(view->viewport()->rect().contains(from) && view->viewport()->rect().contains(to));
        QWidget *port = view->viewport();
        QMouseEvent hover(QEvent::MouseMove, from, port->mapToGlobal(from), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(port, &hover);
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 10; ++i) {
            const QPoint at = from + (to - from) * i / 10;
            QMouseEvent move(QEvent::MouseMove, at, port->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(port, &move);
        }
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
    }
    // Types a number into one of the line tool's edits as a person does: a click, the text
    // selected, the digits, Enter.
    static void TypeLine(QWidget *edit, const QString &text) {
        Click(edit);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The Y title in the last screenshot against its text's length in its font (TitleCheck).
    QByteArray TitleResult(ZDataSelectorGraphicsItem *title, QGraphicsItem *button) {
        SpectrometerView *view = TimeView();
        const QPoint origin = view->viewport()->mapTo(Window(), QPoint(0, 0));
        const auto inWindow = [&](QGraphicsItem *item) {
            return view->viewportTransform().mapRect(item->sceneBoundingRect()).translated(origin);
        };
        const QRectF titleRect = inWindow(title), buttonRect = inWindow(button);
        const QRectF area = Geometry(TimeGraph()).dataArea;
        const QString geometry = mLastScreenshot + QStringLiteral(".title.json");
        QFile json(geometry);
        if (!json.open(QIODevice::WriteOnly))
            return "no geometry file";
        json.write(QStringLiteral("{\"columns\":[%1,%2],\"rows\":[%3,%4],\"button\":[%5,%6,%7,%8]}")
                       .arg(titleRect.left()).arg(titleRect.right()).arg(area.top() - 40).arg(area.bottom() + 40)
                       .arg(buttonRect.x()).arg(buttonRect.y()).arg(buttonRect.width()).arg(buttonRect.height())
                       .toUtf8());
        json.close();
        // The font file the X server's font configuration gives for the title's family.
        const QFontInfo font(title->font());
        QProcess match;
        match.start(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{file}"), font.family()});
        if (!match.waitForFinished(30000))
            return "no fc-match";
        const QString file = QString::fromLocal8Bit(match.readAllStandardOutput()).trimmed();
        return Python(TitleCheck, {mLastScreenshot, geometry, title->GetText(), file, QString::number(font.pixelSize())});
    }
    // A run replayed as experiment control replays one: the current settings set's playback run
    // and tool mode, played at the fastest speed until it pauses at the run's end, then left by
    // the tool mode again. The window has no control that starts a playback.
    static void ReplayRun(unsigned run, ZDataSet *set) {
        ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->GetCanPlayback());
        ExperimentControls::IExperimentSettings *settings = control->GetCurrentSettings();
        ASSERT_NE(settings, nullptr);
        settings->SetPlaybackRun(Namespaces::ZNumberedObjectID::FromValue(Namespaces::Namespace::Run, run));
        settings->SetToolMode(ExperimentControls::ToolMode::Playback);
        ASSERT_EQ(control->GetState(), ExperimentControls::State::Playback);
        // A run just recorded plays from its beginning.
        EXPECT_TRUE(control->PlaybackAtStart()) << control->PlaybackGetPosition();
        ZTwoDimensionDataRender *curve = TimeGraph()->GetRendererForDataSet(set->GetDataSetID());
        ASSERT_NE(curve, nullptr);
        ASSERT_TRUE(curve->GetDataBundle()->IsActivelyReplayingData());
        int slowest = 0, fastest = 0;
        control->PlaybackGetSpeedRange(slowest, fastest);
        settings->SetPlaybackSpeed(fastest);
        control->PlaybackPlay();
        ASSERT_TRUE(WaitFor([&] { return control->PlaybackAtEnd() && !control->PlaybackIsPlaying(); }))
            << "at " << control->PlaybackGetPosition() << " s, playing " << control->PlaybackIsPlaying();
        EXPECT_TRUE(WaitFor([&] { return curve->GetDataBundle()->GetAlignedDataSize() == set->GetDataSize(); }))
            << "the replay showed " << curve->GetDataBundle()->GetAlignedDataSize() << " of " << set->GetDataSize();
        settings->SetToolMode(ExperimentControls::ToolMode::Record);
        ASSERT_EQ(control->GetState(), ExperimentControls::State::Idle);
        EXPECT_FALSE(curve->GetDataBundle()->IsActivelyReplayingData());
    }
    // The run's concentrations against numpy's (A - b) / m; with `positive`, each above 0.
    void CheckConcentration(unsigned solution, unsigned run, double m, double b, bool positive = false) {
        const QString a = mEnvironment.File(QStringLiteral("a.bin")), c = mEnvironment.File(QStringLiteral("c.bin"));
        ASSERT_TRUE(WritePoints(TimeAbsorbance(run), a));
        ASSERT_TRUE(WritePoints(Concentration(solution, run), c));
        EXPECT_EQ(Python(ConcentrationCheck, {a, c, QString::number(m, 'g', 17), QString::number(b, 'g', 17),
                                              positive ? "positive" : "any"}),
                  QByteArray("ok"));
    }
    // Whether the run's concentrations are (A - b) / m of its absorbances, every row: a new line
    // reaches the calculation, whose rows are computed again some time after.
    static bool HoldsTheLine(unsigned solution, unsigned run, double m, double b) {
        ZDataSet *a = TimeAbsorbance(run), *c = Concentration(solution, run);
        if (!a || !c || a->GetDataSize() == 0 || c->GetDataSize() != a->GetDataSize())
            return false;
        for (unsigned i = 0; i < a->GetDataSize(); ++i) {
            ZDataValue absorbance, concentration;
            if (a->GetDataAtIndex(i, absorbance) != ZData::DataError::NoError ||
                c->GetDataAtIndex(i, concentration) != ZData::DataError::NoError)
                return false;
            const double expected = (absorbance.GetNumber() - b) / m;
            if (!(std::abs(concentration.GetNumber() - expected) <= 1e-9 * std::max(1.0, std::abs(expected))))
                return false;
        }
        return true;
    }
    // The band reading of the reaction at its end strength, as numpy computes it (EndLevel): what
    // the absorbance of a run tends to however long it records. NaN when numpy could not say.
    double EndLevelReading(unsigned solution) {
        // The pixels' calibration, as WriteHistory gives it, and the sample's absorbance at each
        // pixel's wavelength.
        const int pixels = Device<int>([](const SpectrometerSimulator::Device &d) { return d.pixels; });
        QStringList coefficients;
        for (double c : Coefficients)
            coefficients << QString::number(c, 'g', 17);
        const QString calibration = mEnvironment.File(QStringLiteral("calibration.json"));
        QFile json(calibration);
        if (!json.open(QIODevice::WriteOnly))
            return std::nan("");
        json.write(QStringLiteral("{\"pixels\":%1,\"coefficients\":[%2]}").arg(pixels).arg(coefficients.join(',')).toUtf8());
        json.close();
        QByteArray absorbance;
        for (int i = 0; i < pixels; ++i) {
            double nm = 0.0, power = 1.0;
            for (double c : Coefficients) {
                nm += c * power;
                power *= i;
            }
            const double a = SampleAbsorbance(nm);
            absorbance.append(reinterpret_cast<const char *>(&a), 8);
        }
        const QString path = mEnvironment.File(QStringLiteral("sample-absorbance.bin"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(absorbance) != absorbance.size())
            return std::nan("");
        file.close();
        bool ok = false;
        const double level =
            Python(WithBand(EndLevel), {calibration, path, QString::number(EndStrength, 'g', 17), "520", "1.0",
                                        QString::number(RunParameter(solution, Controller::SGSmoothing).toInt())})
                .toDouble(&ok);
        return ok ? level : std::nan("");
    }
};

TEST_F(TimeRoadEndToEnd, FollowReaction) {
    const unsigned solution = ReachRecordedSolution();
    ASSERT_NE(solution, 0u);

    // 2. The Time page; "Active Solution" chooses the solution run.
    ClickPage(3);
    const auto entries = ChooseSolution(QStringLiteral("Solution #1"));
    EXPECT_TRUE(entries.contains(qMakePair(QStringLiteral("Solution #1"), true))) << entries.size() << " entries";
    ASSERT_TRUE(WaitFor([&] { return DisplayTools()->GetRunPicker()->GetRun() == solution; }));
    EXPECT_EQ(DisplayTools()->GetRunPicker()->GetButton()->text(), QStringLiteral("Solution #1"));

    // Before any data the time axis runs 0 to 10 s.
    EXPECT_EQ(TimeGraph()->GetXAxis()->GetUnitMinimum(), 0.0);
    EXPECT_EQ(TimeGraph()->GetXAxis()->GetUnitMaximum(), 10.0);

    // The tools: the sample rate at 1 Hz, stepped by "+" and "-"; the bandwidth at 1.0 nm.
    SampleRateTool *rate = TimeTools()->GetSampleRateTool();
    ASSERT_NE(rate, nullptr);
    EXPECT_TRUE(rate->isVisible());
    EXPECT_EQ(rate->GetRateButton()->text(), QStringLiteral("1.00 Hz"));
    EXPECT_EQ(Hertz(rate->GetRate()), 1.0);
    Click(rate->GetIncrementButton());
    EXPECT_GT(Hertz(rate->GetRate()), 1.0) << qPrintable(rate->GetRateButton()->text());
    EXPECT_NE(rate->GetRateButton()->text(), QStringLiteral("1.00 Hz"));
    Click(rate->GetDecrementButton());
    EXPECT_EQ(Hertz(rate->GetRate()), 1.0);
    // Up to 10 Hz: a reaction of a few seconds gives dozens of points.
    while (Hertz(rate->GetRate()) < 10.0 && rate->GetIncrementButton()->isEnabled())
        Click(rate->GetIncrementButton());
    const double hertz = Hertz(rate->GetRate());
    EXPECT_EQ(hertz, 10.0) << qPrintable(rate->GetRateButton()->text());
    EXPECT_EQ(rate->GetRateButton()->text(), QStringLiteral("10.00 Hz"));

    BandwidthTool *bandwidth = TimeTools()->GetBandwidthTool();
    ASSERT_NE(bandwidth, nullptr);
    EXPECT_TRUE(bandwidth->isVisible());
    EXPECT_TRUE(bandwidth->GetSlider()->isEnabled());

    // The line tool: 1 and 0, typed, without a concentration fit.
    LineFitTool *line = TimeTools()->GetLineFitTool();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->GetTitle()->text(), QStringLiteral("Absorbance vs. Concentration"));
    EXPECT_DOUBLE_EQ(line->GetSlope(), 1.0);
    EXPECT_DOUBLE_EQ(line->GetIntercept(), 0.0);
    EXPECT_TRUE(line->GetSlopeEdit()->isEnabled());
    EXPECT_TRUE(line->GetInterceptEdit()->isEnabled());
    EXPECT_TRUE(line->GetHintLabel()->isVisible());
    EXPECT_EQ(line->GetHintLabel()->text(), QStringLiteral("Edit the values for the Concentration vs. Time graph."));
    EXPECT_FALSE(line->GetAnalysedLabel()->isVisible());

    // 3. A reaction recorded: "Run #1" at 10 Hz; rate and bandwidth cannot change meanwhile.
    StartReaction(hertz);
    const int first = HistorySize();
    ClickRecord();
    ASSERT_TRUE(IsRecording());
    const unsigned run = Control()->GetCurrentRunNumber();
    EXPECT_EQ(RunParameter(run, Controller::SpecRunType).toInt(), 0);
    EXPECT_EQ(RunParameter(run, Controller::SolnRunNum).toUInt(), solution);
    EXPECT_DOUBLE_EQ(RunParameter(run, Controller::Bandwidth).toDouble(), 1.0);
    QString name;
    Control()->GetRunName(run, SpectrometerTypes::MeasurementType(6), 0, name);
    EXPECT_EQ(name, QStringLiteral("Run #1"));
    EXPECT_FALSE(rate->GetIncrementButton()->isEnabled());
    EXPECT_FALSE(rate->GetDecrementButton()->isEnabled());
    EXPECT_FALSE(rate->GetRateButton()->isEnabled());
    EXPECT_FALSE(bandwidth->GetSlider()->isEnabled());
    // The scales follow the data: once the run has points, the time axis comes to hold the last
    // one of them (a moment's, not the newest's: those keep coming).
    ZDataSet *values = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        values = TimeAbsorbance(run);
        return values && values->GetDataSize() >= 10;
    })) << "ten points at 10 Hz";
    double seen = 0;
    {
        ZDataValue x;
        ASSERT_EQ(values->GetDataRead()->GetIndependentValueAtIndex(values->GetDataSize() - 1, x),
                  ZData::DataError::NoError);
        seen = x.GetNumber();
    }
    EXPECT_TRUE(WaitFor([&] { return TimeGraph()->GetXAxis()->GetUnitMaximum() >= seen; }))
        << TimeGraph()->GetXAxis()->GetUnitMaximum() << " for " << seen;
    // The recording as the window shows it, grabbed at once: its curve keeps drawing as points
    // come, and waiting for it to be whole would let the run go on as long as the machine is busy.
    EXPECT_TRUE(Window()->screen()->grabWindow(Window()->winId()).toImage().save(
        PrismTest::ScreenshotPath(QStringLiteral("time-road-recording.png"))));
    // Stopped once the run holds forty points, the click at once: how many came meanwhile depends
    // on the machine, and nothing below asks for a number.
    ASSERT_TRUE(WaitFor([&] { return values->GetDataSize() >= 40; })) << "forty points at 10 Hz";
    ClickRecord();
    ASSERT_FALSE(IsRecording());
    const int last = HistorySize();
    std::printf("the run holds %u points\n", values->GetDataSize());
    EXPECT_TRUE(rate->GetIncrementButton()->isEnabled() || rate->GetDecrementButton()->isEnabled());
    EXPECT_TRUE(bandwidth->GetSlider()->isEnabled());

    // numpy: the times and every value from the simulator's spectra.
    const QString history = WriteHistory(mEnvironment.File(QStringLiteral("history.json")));
    const QString points = mEnvironment.File(QStringLiteral("time-absorbance.bin"));
    ASSERT_TRUE(WritePoints(values, points));
    EXPECT_EQ(Python(WithBand(BandMeanCheck),
                     {history, points, QString::number(first), QString::number(last),
                      QString::number(RunParameter(solution, Controller::NumScansAvg).toInt()),
                      QString::number(RunParameter(solution, Controller::SmoothAmt).toInt()),
                      QString::number(RunParameter(solution, Controller::SGSmoothing).toInt()), "520", "1.0",
                      QString::number(hertz, 'g', 17)}),
              QByteArray("ok"));

    // After Stop the run is drawn whole in its own colour: the live head's fading orange tail goes
    // with the recording, also when the last points were drawn before the Stop.
    CheckDrawnCurve(QStringLiteral("time-road-absorbance.png"), values, "none");

    // The run replayed to its end and the replay left: the run is drawn whole in its colour again,
    // without the head that followed the replay.
    ReplayRun(run, values);
    CheckDrawnCurve(QStringLiteral("time-road-replayed.png"), values, "none");

    // 4. The Y title: "Absorbance", "Transmittance (%)", then the concentration, which warns that
    // its slope and intercept are the defaults and shows (A - 0) / 1.
    SpectrometerLineGraph *graph = TimeGraph();
    ZDataSelectorGraphicsItem *title = graph->GetYAxis()->GetMeasurementSelector();
    EXPECT_EQ(title->GetText(), QStringLiteral("Absorbance"));
    ClickGraphicsItem(TimeView(), title);
    EXPECT_EQ(title->GetText(), QStringLiteral("Transmittance (%)"));
    ZDataSet *transmittance = RunSet(Controller::WavelengthTransmittance, run);
    ASSERT_NE(transmittance, nullptr);
    EXPECT_TRUE(WaitFor([&] { return IsTimeCurveComplete(transmittance); }));
    const int questions = mQuestions.size();
    {
        ModalScript script({AnswerDialog("okButton")});
        ClickGraphicsItem(TimeView(), title);
        EXPECT_TRUE(WaitFor([&] { return script.Done(); })) << "the default line's warning";
        WindowManagerFocus();
    }
    ASSERT_EQ(mQuestions.size(), questions + 1);
    EXPECT_EQ(mQuestions.last(), Text(11128));
    EXPECT_TRUE(mQuestions.last().startsWith(QStringLiteral("The calculation used to derive the Concentration measurement "
                                                            "was given default values for the slope & intercept.")));
    ZDataSet *concentration = Concentration(solution, run);
    ASSERT_NE(concentration, nullptr);
    EXPECT_EQ(concentration->GetDataSource()->GetLongName(),
              QStringLiteral("ConcCalcForSoln%1Run%2").arg(solution).arg(1));
    EXPECT_EQ(graph->GetAxisDataToken(true).GetDataSourceID(), concentration->GetDataSource()->GetDataSourceID());
    // The title names the quantity, not the calculation.
    EXPECT_EQ(title->GetText(), ConcentrationTitle()) << qPrintable(title->GetText());
    EXPECT_TRUE(WaitFor([&] { return HoldsTheLine(solution, run, 1.0, 0.0); })) << "the concentrations of the default line";
    CheckConcentration(solution, run, 1.0, 0.0);

    // m and b typed: the calculation is rewritten and the curve follows. With b the end level of
    // the reaction's band absorbance, the concentration is A - Ainf, whose log is a line. The
    // level typed lies below every absorbance recorded however long the run went on: numpy's
    // reading of the reaction's end (which the run only tends to), a little lower still for the
    // readings' ripple, to the four decimals typed.
    const double end = EndLevelReading(solution);
    ASSERT_TRUE(std::isfinite(end));
    double lowest = std::numeric_limits<double>::infinity();
    for (unsigned i = 0; i < values->GetDataSize(); ++i) {
        ZDataValue a;
        ASSERT_EQ(values->GetDataAtIndex(i, a), ZData::DataError::NoError);
        lowest = std::min(lowest, a.GetNumber());
    }
    const QString bText = QString::number(std::floor((std::min(end, lowest) - 5e-4) * 1e4) / 1e4, 'f', 4);
    const double m = 2.5, b = bText.toDouble();
    std::printf("end level %.6f, lowest absorbance %.6f: b %s\n", end, lowest, qPrintable(bText));
    ASSERT_LT(b, lowest);
    TypeLine(line->GetSlopeEdit(), QStringLiteral("2.5"));
    TypeLine(line->GetInterceptEdit(), bText);
    double slope = 0, intercept = 0;
    int source = 0;
    ASSERT_TRUE(WaitFor([&] {
        return Control()->GetSolutionRunSlopeAndIntercept(solution, slope, intercept, source) && slope == m &&
               intercept == b;
    })) << slope << " " << intercept;
    EXPECT_EQ(Concentration(solution, run), concentration) << "the same calculation, rewritten";
    EXPECT_TRUE(WaitFor([&] { return HoldsTheLine(solution, run, m, b); }))
        << concentration->GetDataSize() << " concentrations after the rewrite";
    CheckConcentration(solution, run, m, b, true);
    EXPECT_EQ(title->GetText(), ConcentrationTitle()) << "after the rewrite: " << qPrintable(title->GetText());
    // The axis keeps its range when the values are recalculated: Scale to Fit once the curve
    // shows the new values, as a person sees them move before asking for the fit.
    EXPECT_TRUE(WaitFor([&] { return CurveHoldsTheSet(concentration, 0); })) << "the curve after the rewrite";
    ScaleToFit(concentration, 0);
    CheckDrawnCurve(QStringLiteral("time-road-concentration.png"), concentration, "none");

    // 5. The Y axis' quick calculation button: none, ln, 1/x, none.
    auto *yAxis = dynamic_cast<SpectrometerLinearAxis *>(graph->GetYAxis());
    ASSERT_NE(yAxis, nullptr);
    SpectrometerQuickCalcButtonWidget *quick = yAxis->GetQuickCalcButton();
    ASSERT_NE(quick, nullptr);
    ASSERT_TRUE(quick->isVisible());
    EXPECT_EQ(int(yAxis->GetQuickCalcType()), 0);
    const struct {
        int type;
        const char *transform;
    } cycle[] = {{ZData::QuickCalcType::NaturalLog, "ln"}, {ZData::QuickCalcType::Inverse, "inverse"}, {0, "none"}};
    for (const auto &step : cycle) {
        SCOPED_TRACE(step.transform);
        ClickGraphicsItem(TimeView(), quick);
        ASSERT_EQ(int(yAxis->GetQuickCalcType()), step.type);
        ASSERT_TRUE(WaitFor([&] { return CurveHoldsTheSet(concentration, step.type); }));
        ScaleToFit(concentration, step.type);
        // ln of a quantity has no unit; 1/x has the inverse one.
        const QString unit = Control()->GetConcentrationUnitText(true);
        EXPECT_EQ(title->GetText(), step.type == ZData::QuickCalcType::NaturalLog ? QStringLiteral("ln(Concentration)")
                                    : step.type ? QStringLiteral("1/Concentration (1/(%1))").arg(unit)
                                                : ConcentrationTitle());
        CheckDrawnCurve(QStringLiteral("time-road-%1.png").arg(step.transform), concentration, step.transform);
        EXPECT_EQ(TitleResult(title, quick), QByteArray("ok"));
    }

    // 6. ln on the axis again and "Show Linear Fit": the fit box's line is scipy's linregress of
    // ln(C) on t, and its slope the reaction's rate constant.
    ClickGraphicsItem(TimeView(), quick);
    ASSERT_EQ(int(yAxis->GetQuickCalcType()), int(ZData::QuickCalcType::NaturalLog));
    ASSERT_TRUE(WaitFor([&] { return CurveHoldsTheSet(concentration, ZData::QuickCalcType::NaturalLog); }));
    ScaleToFit(concentration, ZData::QuickCalcType::NaturalLog);
    Click(DisplayTools()->GetToolButton(SpectrometerTypes::LinearFitDisplayTool));
    ZCurveFitDisplayItem *fit = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        fit = graph->GetCurveFitForDataSet(concentration->GetDataSetID());
        return fit != nullptr;
    })) << "a linear fit on the concentration";
    auto *linear = dynamic_cast<SpecLinearCurveFit *>(fit);
    ASSERT_NE(linear, nullptr);
    // The fit runs on a worker: its line until then is the start guess.
    ASSERT_TRUE(WaitFor([&] {
        return !linear->GetFitInProgress() && fit->GetCurveFitSuccesful() && fit->GetCountOfParameters() == 2 &&
               fit->GetParameterValue(0) < 0 && fit->GetParameterValue(1) < 0;
    })) << "the fitted line: both ln(C) values and their slope are negative";
    // The box rebuilds its rows at each update of the fit: they are looked up each time.
    const auto rowsNow = [linear] { return linear->GetAnnotation()->GetContent()->GetParameterWidget(); };
    ASSERT_TRUE(WaitFor([&] {
        CurveFitParameterWidget *rows = rowsNow();
        return rows && rows->GetParameterRows().size() == 2 && rows->GetParameterRows()[0].value &&
               rows->GetParameterRows()[0].value->GetText().startsWith('-') &&
               rows->GetParameterRows()[1].value->GetText().startsWith('-');
    }));
    // The whole box stands inside the plot with its "r" row: it grows by the fit's rows where it
    // stands.
    {
        ZAttachableAnnotation *box = linear->GetAnnotation()->GetAnnotation();
        ASSERT_TRUE(box && box->GetMainBox() && box->GetMainBox()->parentItem());
        const auto inside = [&] {
            CurveFitParameterWidget *rows = rowsNow();
            if (!rows || rows->GetResultRows().size() != 1 || !rows->GetResultRows()[0].value)
                return false;
            const QRectF whole = box->GetMainBox()->sceneBoundingRect();
            const QRectF plot = box->GetMainBox()->parentItem()->sceneBoundingRect();
            const QRectF r = rows->GetResultRows()[0].name->sceneBoundingRect().united(
                rows->GetResultRows()[0].value->sceneBoundingRect());
            return rows->GetResultRows()[0].name->GetText() == QLatin1String("r") && plot.contains(whole) &&
                   whole.contains(r);
        };
        EXPECT_TRUE(WaitFor(inside)) << "the fit box or its r row reaches past the plot";
    }
    CurveFitParameterWidget *rows = rowsNow();
    QStringList names, texts;
    for (int i = 0; i < 2; ++i) {
        names << fit->GetParameterAbbreviation(i);
        texts << rows->GetParameterRows()[i].value->GetText();
    }
    std::printf("fit box: %s = %s, %s = %s\n", qPrintable(names[0]), qPrintable(texts[0]), qPrintable(names[1]),
                qPrintable(texts[1]));
    const int slopeIndex = names.indexOf(QStringLiteral("m"));
    ASSERT_GE(slopeIndex, 0) << qPrintable(names.join(','));
    {
        const QString points = mEnvironment.File(QStringLiteral("fit.bin"));
        ASSERT_TRUE(WritePoints(concentration, points));
        EXPECT_EQ(Python(FitCheck, {points, QString::number(fit->GetParameterValue(slopeIndex), 'g', 17),
                                    QString::number(fit->GetParameterValue(1 - slopeIndex), 'g', 17),
                                    texts[slopeIndex], texts[1 - slopeIndex], QString::number(RateConstant)}),
                  QByteArray("ok"));
    }
    // The fit's line lies over the curve: the screenshot is for the eye.
    Screenshot(QStringLiteral("time-road-ln-fit.png"), graph);

    // "Show Monitor Tool": the monitor reads the run's latest point, its time and ln(C), with 3
    // decimals.
    Click(DisplayTools()->GetToolButton(SpectrometerTypes::MonitorDisplayTool));
    SpecCoordinatesTool *monitor = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        monitor = graph->GetMonitorTool();
        return monitor && monitor->isVisible();
    })) << "the monitor tool";
    {
        const unsigned last = concentration->GetDataSize() - 1;
        ZDataValue t, c;
        ASSERT_EQ(concentration->GetDataRead()->GetIndependentValueAtIndex(last, t), ZData::DataError::NoError);
        ASSERT_EQ(concentration->GetDataAtIndex(last, c), ZData::DataError::NoError);
        const QStringList expected = {QStringLiteral("t: %1 s").arg(t.GetNumber(), 0, 'f', 3),
                                      QStringLiteral("ln(C): %1").arg(std::log(c.GetNumber()), 0, 'f', 3)};
        EXPECT_TRUE(WaitFor([&] {
            QStringList lines = monitor->GetReadoutLines();
            for (QString &line : lines)
                line = line.trimmed();
            return lines.mid(0, 2) == expected;
        })) << qPrintable(monitor->GetReadoutLines().join(" | ")) << " for " << qPrintable(expected.join(" | "));
    }

    // 7. Save, quit, start again, Open: the time run, its calculation with the typed line, the
    // line tool's values, the ln axis and the curve come back.
    const QString document = mEnvironment.File(QStringLiteral("time.pr"));
    const QString savedA = mEnvironment.File(QStringLiteral("saved-a.bin"));
    const QString savedC = mEnvironment.File(QStringLiteral("saved-c.bin"));
    ASSERT_TRUE(WritePoints(values, savedA));
    ASSERT_TRUE(WritePoints(concentration, savedC));
    Save(document);
    ASSERT_TRUE(QFileInfo::exists(document));
    EXPECT_EQ(Python(DocumentCheck, {document, QString::number(solution), QString::number(m, 'g', 17),
                                     QString::number(b, 'g', 17), QString::number(run)}),
              QByteArray("ok"));
    Restart();
    ASSERT_TRUE(WaitForConnection());
    Open(document);
    ClickPage(3);
    ZDataSet *reopenedA = TimeAbsorbance(run);
    ZDataSet *reopenedC = nullptr;
    ASSERT_NE(reopenedA, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        reopenedC = Concentration(solution, run);
        return reopenedC && reopenedC->GetDataSize() == reopenedA->GetDataSize();
    })) << "the calculation after Open";
    const auto same = [this](ZDataSet *set, const QString &saved) {
        const QString now = mEnvironment.File(QStringLiteral("now.bin"));
        QFile a(saved), c(now);
        return WritePoints(set, now) && a.open(QIODevice::ReadOnly) && c.open(QIODevice::ReadOnly) &&
               a.readAll() == c.readAll();
    };
    EXPECT_TRUE(same(reopenedA, savedA)) << "the time run's times and absorbances, bit for bit";
    EXPECT_TRUE(same(reopenedC, savedC)) << "the concentrations, bit for bit";
    EXPECT_EQ(reopenedC->GetDataSource()->GetLongName(), QStringLiteral("ConcCalcForSoln%1Run1").arg(solution));
    ASSERT_TRUE(Control()->GetSolutionRunSlopeAndIntercept(solution, slope, intercept, source));
    EXPECT_EQ(slope, m);
    EXPECT_EQ(intercept, b);
    EXPECT_EQ(DisplayTools()->GetRunPicker()->GetRun(), solution);
    // The Time page's rate comes back with the document, in the tool and in the settings it feeds.
    SampleRateTool *reopenedRate = TimeTools()->GetSampleRateTool();
    EXPECT_EQ(reopenedRate->GetRateButton()->text(), QStringLiteral("10.00 Hz"));
    EXPECT_EQ(Hertz(reopenedRate->GetRate()), hertz);
    ASSERT_NE(PageToolServices::TimeSettings(), nullptr);
    EXPECT_EQ(Hertz(PageToolServices::TimeSettings()->GetCommonSamplingRate()), hertz);
    LineFitTool *reopenedLine = TimeTools()->GetLineFitTool();
    EXPECT_EQ(reopenedLine->GetSlope(), m);
    EXPECT_EQ(reopenedLine->GetIntercept(), b);
    SpectrometerLineGraph *reopenedGraph = TimeGraph();
    EXPECT_EQ(reopenedGraph->GetAxisDataToken(true).GetDataSourceID(), reopenedC->GetDataSource()->GetDataSourceID());
    auto *reopenedAxis = dynamic_cast<SpectrometerLinearAxis *>(reopenedGraph->GetYAxis());
    ASSERT_NE(reopenedAxis, nullptr);
    EXPECT_EQ(int(reopenedAxis->GetQuickCalcType()), int(ZData::QuickCalcType::NaturalLog));
    EXPECT_TRUE(WaitFor([&] { return reopenedGraph->GetCurveFitForDataSet(reopenedC->GetDataSetID()) != nullptr; }))
        << "the linear fit";
    // The fit box shows the same line as before.
    auto *reopenedFit = dynamic_cast<SpecLinearCurveFit *>(reopenedGraph->GetCurveFitForDataSet(reopenedC->GetDataSetID()));
    ASSERT_NE(reopenedFit, nullptr);
    // The box rebuilds its rows at each update of the fit: they are looked up each time.
    const auto boxTexts = [reopenedFit] {
        QStringList out;
        CurveFitParameterWidget *rows = reopenedFit->GetAnnotation()->GetContent()->GetParameterWidget();
        for (int i = 0; rows && i < rows->GetParameterRows().size(); ++i)
            for (const CurveFitParameterWidget::ParameterRow &row : {rows->GetParameterRows()[i]})
            out << (row.abbreviation ? row.abbreviation->GetText() : QString()) + QLatin1Char('=') +
                       (row.value ? row.value->GetText() : QString());
        return out;
    };
    const QStringList before = {names[0] + QLatin1Char('=') + texts[0], names[1] + QLatin1Char('=') + texts[1]};
    EXPECT_TRUE(WaitFor([&] { return boxTexts() == before; }))
        << qPrintable(boxTexts().join(' ')) << " for " << qPrintable(before.join(' '));
    // The monitor tool comes back as it was saved: shown, reading the run's newest point, its
    // read-out box alone; the tool bar's button says it is shown. Python maps the point through the
    // screenshot's axes and finds no cursor box and no line around it (the reopened monitor stood
    // there with both, and the copy saved from it came back hidden).
    SpecCoordinatesTool *reopenedMonitor = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        reopenedMonitor = reopenedGraph->GetMonitorTool();
        return reopenedMonitor && reopenedMonitor->IsMonitorToolShown() && reopenedMonitor->GetReadoutBox() &&
               reopenedMonitor->GetReadoutBox()->isVisible();
    })) << "the monitor tool";
    EXPECT_FALSE(reopenedMonitor->GetCursorBox()->isVisible());
    EXPECT_FALSE(reopenedMonitor->GetAnnotation()->GetLine()->isVisible());
    EXPECT_TRUE(DisplayTools()->GetToolButton(SpectrometerTypes::MonitorDisplayTool)->isChecked());
    ZDataValue newestT, newestC;
    {
        const unsigned last = reopenedC->GetDataSize() - 1;
        ASSERT_EQ(reopenedC->GetDataRead()->GetIndependentValueAtIndex(last, newestT), ZData::DataError::NoError);
        ASSERT_EQ(reopenedC->GetDataAtIndex(last, newestC), ZData::DataError::NoError);
        const QStringList expected = {QStringLiteral("t: %1 s").arg(newestT.GetNumber(), 0, 'f', 3),
                                      QStringLiteral("ln(C): %1").arg(std::log(newestC.GetNumber()), 0, 'f', 3)};
        EXPECT_TRUE(WaitFor([&] {
            QStringList lines = reopenedMonitor->GetReadoutLines();
            for (QString &line : lines)
                line = line.trimmed();
            return lines.mid(0, 2) == expected;
        })) << qPrintable(reopenedMonitor->GetReadoutLines().join(" | ")) << " for " << qPrintable(expected.join(" | "));
    }
    {
        const GraphGeometry g = Screenshot(QStringLiteral("time-road-reopened.png"), reopenedGraph);
        ZSmartToolBox *readout = reopenedMonitor->GetReadoutBox();
        const QRectF box = TimeView()->viewportTransform()
                               .mapRect(readout->mapRectToScene(readout->rect()))
                               .translated(TimeView()->viewport()->mapTo(Window(), QPoint(0, 0)));
        const QString geometry = mLastScreenshot + QStringLiteral(".json");
        QFile json(geometry);
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(QStringLiteral("{%1,\"box\":[%2,%3,%4,%5]}")
                       .arg(g.Json()).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height()).toUtf8());
        json.close();
        const QString points = mEnvironment.File(QStringLiteral("reopened-c.bin"));
        ASSERT_TRUE(WritePoints(reopenedC, points));
        EXPECT_EQ(Python(MonitorAloneCheck, {mLastScreenshot, geometry, QString::number(newestT.GetNumber(), 'g', 17),
                                             QString::number(std::log(newestC.GetNumber()), 'g', 17), points,
                                             QString::number(reopenedFit->GetParameterValue(slopeIndex), 'g', 17),
                                             QString::number(reopenedFit->GetParameterValue(1 - slopeIndex), 'g', 17)}),
                  QByteArray("ok"));
    }

    // Saved again under another name, the reopened document keeps all it held and grows by nothing.
    const QString again = mEnvironment.File(QStringLiteral("time-again.pr"));
    DocumentMenu(3, again);  // Save As
    ASSERT_TRUE(QFileInfo::exists(again));
    const QByteArray kept = KeptDocument::Verdict(document, again);
    EXPECT_TRUE(kept.startsWith("ok")) << kept.constData();

    // "Show Selection Tool": its box dragged onto the curve at 1.5 s restricts the fit to the
    // points within the box, and the fit box shows linregress of those.
    Click(DisplayTools()->GetToolButton(SpectrometerTypes::SelectionDisplayTool));
    SpecSelectionTool *selection = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (ZGraphTool *tool : reopenedGraph->GetTools())
            if (auto *found = dynamic_cast<SpecSelectionTool *>(tool))
                selection = found;
        return selection && selection->GetAnnotation() && selection->GetAnnotation()->GetMainBox() &&
               selection->GetAnnotation()->GetMainBox()->isVisible();
    })) << "the selection box";
    {
        ZSmartToolBox *box = selection->GetAnnotation()->GetMainBox();
        ZDataValue middle;
        ASSERT_EQ(reopenedC->GetDataAtIndex(15, middle), ZData::DataError::NoError);
        const QPointF onCurve(reopenedGraph->GetXAxis()->ValueToPixel(1.5),
                              reopenedGraph->GetYAxis()->ValueToPixel(std::log(middle.GetNumber())));
        Drag(TimeView(), box->mapToScene(box->boundingRect().center()), box->parentItem()->mapToScene(onCurve));
        const double fullSlope = reopenedFit->GetParameterValue(slopeIndex);
        ASSERT_TRUE(WaitFor([&] {
            return selection->GetIndependentBegin() < 1.5 && 1.5 < selection->GetIndependentEnd() &&
                   !reopenedFit->GetFitInProgress() && reopenedFit->GetCurveFitSuccesful() &&
                   reopenedFit->GetParameterValue(slopeIndex) != fullSlope;
        })) << "the fit on the selection: t " << selection->GetIndependentBegin() << ".."
            << selection->GetIndependentEnd();
        const QString points = mEnvironment.File(QStringLiteral("selection.bin"));
        ASSERT_TRUE(WritePoints(reopenedC, points));
        const auto number = [](double v) { return QString::number(v, 'g', 17); };
        EXPECT_EQ(Python(SelectionFitCheck,
                         {points, number(selection->GetIndependentBegin()), number(selection->GetIndependentEnd()),
                          number(selection->GetDependentBegin()), number(selection->GetDependentEnd()),
                          number(reopenedFit->GetParameterValue(slopeIndex)),
                          number(reopenedFit->GetParameterValue(1 - slopeIndex))}),
                  QByteArray("ok"));
        // The box's rows show the selection's line to their digits.
        const auto shows = [&](int i) {
            const QString text = boxTexts().value(i).section(QLatin1Char('='), 1);
            const int decimals = text.contains(QLatin1Char('.')) ? text.size() - text.indexOf(QLatin1Char('.')) - 1 : 0;
            bool ok = false;
            const double shown = text.toDouble(&ok);
            return ok && std::abs(shown - reopenedFit->GetParameterValue(i)) <= std::pow(10.0, -decimals);
        };
        EXPECT_TRUE(WaitFor([&] { return shows(0) && shows(1); })) << qPrintable(boxTexts().join(' '));
        Screenshot(QStringLiteral("time-road-selection.png"), reopenedGraph);
    }

    // The Concentration page's fit reports its line as its fit observer does (source 0; the
    // concentration road drives that page): the Time page shows the line read-only with
    // "Concentration analyzed", also when the fit finds exactly the typed line, and the
    // concentrations follow it.
    const struct {
        const char *name;
        double m, b;
    } fits[] = {{"the typed line", m, b}, {"another line", 1.75, 0.0125}};
    for (const auto &fit : fits) {
        SCOPED_TRACE(fit.name);
        Control()->SetSolutionRunSlopeAndIntercept(solution, fit.m, fit.b, 0);
        EXPECT_TRUE(WaitFor([&] {
            return reopenedLine->GetSlope() == fit.m && reopenedLine->GetIntercept() == fit.b &&
                   !reopenedLine->GetSlopeEdit()->isEnabled() && !reopenedLine->GetInterceptEdit()->isEnabled() &&
                   reopenedLine->GetAnalysedLabel()->isVisible() && !reopenedLine->GetHintLabel()->isVisible();
        })) << reopenedLine->GetSlope() << " " << reopenedLine->GetIntercept() << " editable "
                   << reopenedLine->GetSlopeEdit()->isEnabled();
        EXPECT_EQ(reopenedLine->GetAnalysedLabel()->text(), QStringLiteral("Concentration analyzed"));
        ASSERT_TRUE(WaitFor([&] { return HoldsTheLine(solution, run, fit.m, fit.b); }))
            << "the concentrations after the fit's line";
        CheckConcentration(solution, run, fit.m, fit.b);
    }
}

} // namespace
