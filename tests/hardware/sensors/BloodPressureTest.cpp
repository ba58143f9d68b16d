/*
 * Runs a synthetic cuff deflation through a sensor built from a datasheet string and compares what
 * comes out with a Python transcription of the same analysis. The script prints named lines of
 * numbers; the first test feeds its input series to the sensor in blocks, then checks the
 * calculator's inner series, the points of the derived measurements and the state after a reset.
 * The last test drives the calculator directly with a pressure that does not fall and expects no
 * peaks. The order matters: reset, feed, compare, and reset again last, because that reset empties
 * the series being compared.
 */
#include "hardware/sensors/BPCalc.h"

#include "hardware/sensors/OrvekMacroCalc.h"
#include "hardware/sensors/OrvekMacroOperation.h"

#include "base/PythonRunner.h"
#include "hardware/sensors/SensorComputation.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>

namespace {

// A cuff deflating at 2 per second from 180, its pulse at 72 beats a minute with a Gaussian
// envelope (largest at 95, width 20); numpy's moving means of the input and of the oscillation; the
// analysis transcribed; and where the envelope peaks and falls to 0.65 and 0.6 of its peak.
const char *const sScript = R"py(
import numpy as np
n = 7500
t = np.arange(n) / 100.0
p = 180 - 2 * t
x = p + 0.8 * np.exp(-((p - 95) ** 2) / (2 * 20.0 ** 2)) * np.sin(2 * np.pi * 1.2 * t)
base = np.convolve(x, np.ones(50) / 50, 'valid')
osc = x[25:25 + len(base)] - base
smooth = np.convolve(osc, np.ones(20) / 20, 'valid')
def line(name, values):
    print(name + ' ' + ' '.join(repr(float(v)) for v in values))
line('x', x); line('base', base); line('osc', osc); line('smooth', smooth)

N1, N2 = 50, 20
off = (N1 + N2) * 0.01 * 0.5
ring1 = [0.0] * N1; ring2 = [0.0] * N2
raw, bl, os_, sm, peaks = [], [], [], [], []
st = dict(amp=0.0, ptime=0.0, inpulse=False, defl=False, fall=0, map=0.0, mapt=0.0, sys=0.0, syst=0.0, dia=0.0, diat=0.0, pulse=0.0)
def at(time):
    k = int((time - off) / 0.01)
    return bl[k] if 0 <= k < len(bl) else None
def analyse():
    st.update(map=0.0, sys=0.0, dia=0.0, pulse=0.0)
    if not peaks: return
    best, J = 0.0, 0
    for j in range(0, len(peaks) - 1, 2):
        if peaks[j + 1] > best: best, J = peaks[j + 1], j
    if J > 1 and J < len(peaks) - 2:
        Tm, Am = peaks[J], peaks[J + 1]
        st['pulse'] = 60 / (Tm - peaks[J - 2])
        v = at(Tm)
        if v is not None: st['map'], st['mapt'] = v, Tm
        for j in range(J - 2, -1, -2):
            if peaks[j + 1] < 0.65 * Am:
                v = at(peaks[j])
                if v is not None: st['sys'], st['syst'] = v, peaks[j]
                break
        for j in range(J + 2, len(peaks) - 1, 2):
            if peaks[j + 1] < 0.6 * Am:
                v = at(peaks[j])
                if v is not None: st['dia'], st['diat'] = v, peaks[j]
                break
    if st['sys'] == 0 or st['dia'] == 0: st['sys'] = st['dia'] = 0.0
for v in x:
    i = len(raw); raw.append(float(v)); ring1[i % N1] = float(v)
    if i < N1 - 1: continue
    b = sum(ring1) / N1; bl.append(b); f = len(bl) - 1
    o = ring1[(f + N1 // 2) % N1] - b; os_.append(o); ring2[f % N2] = o
    if f < N2 - 1: continue
    sm.append(sum(ring2) / N2)
    if f > 49:
        if bl[f] - bl[f - 50] >= 0: st['fall'] = 0
        else:
            st['fall'] += 1
            if st['fall'] >= 200: st['defl'] = True
    if not st['defl'] or len(sm) < 3: continue
    c = len(sm) - 1; w, bb, C = sm[c], sm[c - 1], c * 0.01
    if bb <= 0 and w > 0 and not st['inpulse']:
        st.update(inpulse=True, amp=w, ptime=C + off)
    elif st['inpulse']:
        if w < 0 and bb >= 0:
            earliest = 0.2 if len(peaks) < 2 else peaks[-2] + 0.2
            st['inpulse'] = False
            if 0.1 < st['amp'] < 1 and C > earliest: peaks.extend([st['ptime'], st['amp']])
        elif w > st['amp']:
            st.update(amp=w, ptime=C + off)
    if st['sys'] != 0 and st['dia'] != 0: continue
    if c % 100 == 0 and bl[-1] <= 70: analyse()
line('peaks', peaks)
line('results', [st[k] for k in ('map', 'mapt', 'sys', 'syst', 'dia', 'diat', 'pulse')])
line('envelope', [95, 95 + 20 * np.sqrt(-2 * np.log(0.65)), 95 - 20 * np.sqrt(-2 * np.log(0.6))])
)py";

std::vector<double> Numbers(const QByteArray &line) {
    std::vector<double> values;
    const QList<QByteArray> parts = line.split(' ');
    for (int i = 1; i < parts.size(); ++i)
        values.push_back(parts[i].toDouble());
    return values;
}

// The size check returns from this helper before the loop could index past the shorter vector. It
// does not stop the calling test, which goes on to its next comparison.
void ExpectSeries(const std::vector<double> &got, const std::vector<double> &expected, double tolerance) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], tolerance) << i;
}

} // namespace

TEST(BloodPressure, SyntheticDeflation) {
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromUtf8(sScript), &out)) << out.toStdString();
    std::map<QByteArray, std::vector<double>> lines;
    for (const QByteArray &line : out.trimmed().split('\n'))
        lines[line.left(line.indexOf(' '))] = Numbers(line);

    // Measurement 1 is the raw pressure, 10 runs the analysis on it, and 11 to 15 each read one
    // kind of result from 10. The test later looks the outputs up by these IDs.
    ComputedSensor sensor(QStringLiteral(
        "<Sensor ID=\"4300\" DefaultRate=\"100Hz\"><Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"8\"/>"
        "<Measurement ID=\"10\" Equation=\"bloodpressure([1])\"/><Measurement ID=\"11\" Equation=\"bpmap([10])\"/>"
        "<Measurement ID=\"12\" Equation=\"systolic([10])\"/><Measurement ID=\"13\" Equation=\"diastolic([10])\"/>"
        "<Measurement ID=\"14\" Equation=\"BPPulse([10])\"/><Measurement ID=\"15\" Equation=\"bppeak([10])\"/>"
        "</Sensor>"));
    sensor->GetMacroManager().Reset();
    const std::vector<double> &x = lines["x"];
    // In blocks, as a device delivers them.
    for (size_t i = 0; i < x.size(); i += 250)
        sensor.Compute(std::vector<double>(x.begin() + std::ptrdiff_t(i), x.begin() + std::ptrdiff_t(std::min(x.size(), i + 250))),
                       0.01, double(i) * 0.01);

    // The baseline, oscillation and peak list are not measurements, so the test reaches them
    // through the root operation of measurement 10's equation.
    const auto *analysis = dynamic_cast<const OrvekMacroOpBloodPressure *>(sensor.Macro(10)->GetCalc()->GetRoot());
    ASSERT_NE(analysis, nullptr);
    const BPCalc &calc = analysis->GetCalc();
    // With 7500 samples, a window of 50 leaves 7451 baseline values and the window of 20 over
    // those leaves 7432 smoothed ones. The tolerance allows for numpy adding the window's terms in
    // another order.
    ExpectSeries(calc.GetBaseline(), lines["base"], 1e-9);
    ExpectSeries(calc.GetOscillation(), lines["osc"], 1e-9);
    ExpectSeries(calc.GetSmoothed(), lines["smooth"], 1e-9);
    // The peaks are one flat list that alternates time and amplitude: entry 2i is the time of peak
    // i and entry 2i + 1 its height.
    ExpectSeries(calc.GetPeaks(), lines["peaks"], 1e-12);

    // The measurement shows the smoothed oscillation from the 69th sample, moved back 0.35 s.
    const StreamRecorder &shown = sensor.Of(10);
    ASSERT_EQ(shown.mPoints.size(), lines["smooth"].size());
    // The first smoothed value needs 50 + 20 - 1 = 69 samples, so it appears at index 68, time
    // 0.68. Half of the two windows together, 70 * 0.01 / 2 = 0.35, is taken off to put the value
    // at the middle of the data it averages.
    EXPECT_NEAR(shown.mPoints.front().x, 0.68 - 0.35, 1e-12);
    EXPECT_NEAR(shown.mPoints.back().y, lines["smooth"].back(), 1e-9);

    // Each result once, as the transcription has it, and where the envelope says.
    const std::vector<double> &r = lines["results"];
    // The Gaussian gives about 95 for the mean pressure, 113.6 for the systolic and 74.8 for the
    // diastolic, independently of the transcription.
    const std::vector<double> &envelope = lines["envelope"];
    // Peaks come once a beat, so the peak picked for a threshold can lie up to a beat, about 1.67
    // in pressure, away from where the smooth envelope crosses it.
    const double beat = 2.0 * 60 / 72; // the pressure the cuff loses in one beat
    struct Result {
        int id;
        double time, value, expected, tolerance;
    };
    // The results line runs map, its time, systolic, its time, diastolic, its time, pulse. The
    // pulse has no time of its own: it is taken at the largest peak, so it shares r[1] with the
    // mean pressure.
    for (const Result &result : {Result{11, r[1], r[0], envelope[0], beat}, Result{12, r[3], r[2], envelope[1], beat},
                                 Result{13, r[5], r[4], envelope[2], beat}, Result{14, r[1], r[6], 72, 2}}) {
        SCOPED_TRACE(result.id);
        // Must hold before element 0 is read. It also shows that the repeated analysis, tried once
        // per 100 smoothed values in the transcription, does not report a result again.
        ASSERT_EQ(sensor.Of(result.id).mPoints.size(), 1u);
        EXPECT_NEAR(sensor.Of(result.id).mPoints[0].x, result.time, 1e-12);
        EXPECT_NEAR(sensor.Of(result.id).mPoints[0].y, result.value, 1e-12);
        EXPECT_NEAR(result.value, result.expected, result.tolerance);
    }
    // Every peak once, in order.
    const std::vector<ZPointEx<double>> &peaks = sensor.Of(15).mPoints;
    ASSERT_EQ(peaks.size() * 2, calc.GetPeaks().size());
    for (size_t i = 0; i < peaks.size(); ++i)
        EXPECT_EQ(peaks[i], (ZPointEx<double>(calc.GetPeaks()[2 * i], calc.GetPeaks()[2 * i + 1])));

    // A new run starts over.
    sensor->GetMacroManager().Reset();
    // calc still refers to the object inside the macro, so this sees the reset clear the
    // calculator in place.
    EXPECT_TRUE(calc.GetRaw().empty());
    EXPECT_EQ(calc.GetSystolic(), 0.0);
}

// The pulse here is large enough to count: after both windows about 0.22 of its 0.5 remains,
// inside the transcription's range of 0.1 to 1. The baseline does swing with it, but a fall lasts
// about half of an 83-sample beat, well short of the 200 falling samples in a row that mark a
// deflation there.
TEST(BloodPressure, NoResultsWithoutDeflation) {
    BPCalc calc;
    // The same window lengths as N1 and N2 in the script.
    calc.Init(50, 20);
    for (int i = 0; i < 3000; ++i)
        calc.AddDataPoint(120 + 0.5 * std::sin(2 * M_PI * 1.2 * i * 0.01)); // a steady cuff
    EXPECT_FALSE(calc.IsDeflating());
    EXPECT_TRUE(calc.GetPeaks().empty());
    EXPECT_EQ(calc.GetMAP(), 0.0);
}
