// The time road on a real X server, driven through the window as a person drives it: from a
// recorded solution at 520 nm (SolutionRoadSteps.h), the Time page's "Active Solution" menu, its
// sample rate, bandwidth and slope/intercept tools, and a reaction recorded while the simulator's
// sample decays by a first-order law; numpy recomputes every recorded value from the simulator's
// own spectra.
#include "app/application/SolutionRoadSteps.h"

#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerQuickCalcButtonWidget.h"
#include "app/pages/LineFitTool.h"
#include "app/pages/SampleRateTool.h"
#include "app/shell/SpectrometerRunItemPickerTool.h"
#include "data/storage/IDataRead.h"

using namespace SolutionRoad;

namespace {

// The reaction: the sample's absorbance times Strength(t), A(t) = A0 exp(-k t) + Ainf at every
// wavelength. Kept below 0.5 at the band, where the program's stray-light correction bends the
// absorbance little.
constexpr double RateConstant = 0.5; // 1/s
constexpr double StartStrength = 0.3, EndStrength = 0.06;
inline double Strength(double seconds) {
    return StartStrength * std::exp(-RateConstant * seconds) + EndStrength;
}

// numpy's time values and readings of a time run from the simulator's own spectra: the dark and
// the reference as the solution road takes them (the program's own last dark and reference
// reads before the run), each read of the run's sample thread turned into the stray-light
// corrected absorbance, smoothed by savgol_filter(A, span, 4), and averaged over the band: the
// pixel nearest the wavelength (ties to the upper) and the pixels either side within half the
// bandwidth. The stored times must be i / rate exactly, and the stored readings, in order, must
// each equal such a band mean of one read (or a mean of `scans` reads), later reads for later
// points, to 1e-9.
const char *const BandMeanCheck = R"(
import sys, json
import numpy as np
from scipy.signal import savgol_filter
info = json.load(open(sys.argv[1]))
data = np.fromfile(sys.argv[2], '<f8')
times, values = data[:len(data) // 2], data[len(data) // 2:]
first, last, scans, boxcar, span = (int(v) for v in sys.argv[3:8])
wavelength, bandwidth, rate = (float(v) for v in sys.argv[8:11])
reads, pixels = info['reads'], info['pixels']
def spectrum(i):
    v = np.frombuffer(bytes.fromhex(reads[i]['raw'])[:2 * pixels], '<u2').astype(np.float64) / 327.67
    if boxcar:
        v = v.copy()
        v[boxcar:pixels - boxcar] = np.convolve(v, np.ones(2 * boxcar + 1) / (2 * boxcar + 1), 'valid')
    return v
problems = []
run = [i for i in range(first, last) if not reads[i]['gui']]
gui = [i for i in range(run[0]) if reads[i]['gui']] if run else []
darks = [i for i in gui if not reads[i]['lit'] and reads[i]['us'] == 10]
refs = [i for i in gui if reads[i]['lit'] and not reads[i]['sample']]
if not run or not darks or not refs or len(values) < 3:
    print('bad: %d reads in the run, %d values, %d darks, %d references' % (len(run), len(values), len(darks), len(refs)))
    sys.exit()
p = np.arange(pixels, dtype=np.float64)
nm = np.zeros(pixels)
power = np.ones(pixels)
for c in info['coefficients']:
    nm += c * power
    power *= p
c = int(np.searchsorted(nm, wavelength))
if c > 0 and nm[c] - wavelength > wavelength - nm[c - 1]:
    c -= 1
h = 0
while nm[c + h + 1] - nm[c] <= bandwidth / 2 + 1e-4:
    h += 1
D, R = spectrum(darks[-1]), spectrum(refs[-1])
rr = R - D
rr[rr == 0] = 1
def band(S):
    T = np.clip(((S - D) / rr - 0.5) * 1.03 + 0.5, 0.001, 1)
    A = savgol_filter(-np.log10(T), span, 4)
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

    // The "Active Solution" menu as it shows; a click on the entry of that text.
    QStringList ChooseSolution(const QString &name) {
        QStringList entries;
        SpectrometerRunItemPickerTool *picker = DisplayTools()->GetRunPicker();
        EXPECT_TRUE(picker && picker->isVisible());
        if (!picker)
            return entries;
        ModalScript script({[&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return false;
            QAction *chosen = nullptr;
            for (QAction *action : menu->actions()) {
                if (action->isSeparator())
                    continue;
                entries << action->text();
                if (action->text() == name && action->isEnabled())
                    chosen = action;
            }
            if (chosen)
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(chosen).center());
            else
                menu->close();
            return true;
        }});
        Click(picker->GetButton());
        EXPECT_TRUE(WaitFor([&] { return script.Done(); }, 10000));
        return entries;
    }
    // The reaction starts now: the sample's absorbance follows Strength from this moment.
    void StartReaction() {
        mBus->Change(0, [](SpectrometerSimulator::Device &d) {
            d.optics.reaction = Strength;
            d.optics.reactionStart = std::chrono::steady_clock::now();
            d.optics.sampleIn = true;
        });
    }
    QByteArray Python(const char *script, const QStringList &arguments) {
        QByteArray out;
        EXPECT_TRUE(RunPython(QString::fromLatin1(script), &out, arguments)) << out.constData();
        std::printf("%s", out.constData());
        const QList<QByteArray> lines = out.trimmed().split('\n');
        return lines.isEmpty() ? QByteArray() : lines.last();
    }
    static ZDataSet *TimeAbsorbance(unsigned run) { return RunSet(Controller::WavelengthAbsorbance, run); }
};

TEST_F(TimeRoadEndToEnd, FollowReaction) {
    const unsigned solution = ReachRecordedSolution();
    ASSERT_NE(solution, 0u);

    // 2. The Time page; "Active Solution" chooses the solution run.
    ClickPage(3);
    const QStringList entries = ChooseSolution(QStringLiteral("Solution #1"));
    EXPECT_TRUE(entries.contains(QStringLiteral("Solution #1"))) << qPrintable(entries.join('|'));
    ASSERT_TRUE(WaitFor([&] { return DisplayTools()->GetRunPicker()->GetRun() == solution; }, 5000));
    EXPECT_EQ(DisplayTools()->GetRunPicker()->GetButton()->text(), QStringLiteral("Solution #1"));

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
    StartReaction();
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
    ZDataSet *values = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        values = TimeAbsorbance(run);
        return values && values->GetDataSize() >= 40;
    })) << "forty points at 10 Hz";
    // The scales follow the data: the time axis holds the points so far.
    const auto lastTime = [&] {
        ZDataValue x;
        values->GetDataRead()->GetIndependentValueAtIndex(values->GetDataSize() - 1, x);
        return x.GetNumber();
    };
    EXPECT_TRUE(WaitFor([&] { return TimeGraph()->GetXAxis()->GetUnitMaximum() >= lastTime(); }, 10000))
        << TimeGraph()->GetXAxis()->GetUnitMaximum() << " for " << lastTime();
    Screenshot(QStringLiteral("time-road-recording.png"), TimeGraph());
    ClickRecord();
    ASSERT_FALSE(IsRecording());
    const int last = HistorySize();
    EXPECT_TRUE(rate->GetIncrementButton()->isEnabled() || rate->GetDecrementButton()->isEnabled());
    EXPECT_TRUE(bandwidth->GetSlider()->isEnabled());

    // numpy: the times and every value from the simulator's spectra.
    const QString history = WriteHistory(mEnvironment.File(QStringLiteral("history.json")));
    const QString points = mEnvironment.File(QStringLiteral("time-absorbance.bin"));
    ASSERT_TRUE(WritePoints(values, points));
    EXPECT_EQ(Python(BandMeanCheck,
                     {history, points, QString::number(first), QString::number(last),
                      QString::number(RunParameter(solution, Controller::NumScansAvg).toInt()),
                      QString::number(RunParameter(solution, Controller::SmoothAmt).toInt()),
                      QString::number(RunParameter(solution, Controller::SGSmoothing).toInt()), "520", "1.0",
                      QString::number(hertz, 'g', 17)}),
              QByteArray("ok"));
}

} // namespace
