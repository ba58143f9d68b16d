/*
 * Checks the spectrum bundle ZDataBundleFFT from the outside, with numpy and Python's XML reader
 * as the independent reference. Most tests take one path: a series goes into input 1 of a bundle
 * made by the fixture, CompleteAlignment on its source bundle brings the rows in, and the spectrum
 * is read back as points. The connection has to come before the alignment, and the alignment
 * before any reading. Selections take effect only as events are processed, so those tests wait for
 * the change. The rest cover the choice of N, saved settings, events passed on from the source,
 * and snapshots.
 */
#include "data/bundles/ZDataBundleFFT.h"

#include "base/MessageCapture.h"
#include "data/bundles/BundleSeriesSupport.h"
#include "data/analysis/ZSelection.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/measurements/ZDataMeasurement.h"

#include <QDomDocument>

#include <cmath>
#include <utility>

using namespace BundleSeries;

namespace {

// Sums of sines plus a fixed pseudo-random noise, sampled every dt seconds from row from.
void SineRows(int count, double dt, QVector<double> &times, QVector<double> &values) {
    // With dt = 0.001 both sines stand at their own frequencies. With dt = 0.01 the sampling
    // frequency is 100, so the 50 Hz sine is sampled at its zeros and the 123 Hz one folds down to
    // 23 Hz.
    times.resize(count);
    values.resize(count);
    // The seed restarts on every call, so equal arguments give equal rows, and a longer run begins
    // with the rows of a shorter one at the same dt.
    unsigned state = 2024;
    for (int i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps round by definition, so the overflow here is harmless and the
        // sequence repeatable.
        state = state * 1664525u + 1013904223u;
        const double t = i * dt;
        times[i] = t;
        // The shift leaves 24 bits, so the quotient lies in [0, 1) and the noise in [-0.25, 0.25),
        // small beside the amplitudes 3.0 and 1.1.
        values[i] = 0.2 + 3.0 * std::sin(2 * M_PI * 50.0 * t) + 1.1 * std::sin(2 * M_PI * 123.0 * t + 0.3) +
                    0.5 * (double(state >> 8) / double(1u << 24) - 0.5);
    }
}

class FftBundle : public BundleSeriesTest {
protected:
    // A spectrum bundle of the repository over the series; its source joins the bundles the
    // fixture disconnects at the end, and the repository deletes both when it stops.
    ZDataBundleFFT *CreateFft() {
        ZData::IDataBundle *bundle = mRepository->CreateDataBundleFFT(&mOwner);
        auto *fft = dynamic_cast<ZDataBundleFFT *>(bundle);
        // A failed creation or cast leaves fft null and returns it, so that the calling test can
        // assert on it; only a bundle with a source is registered for disconnection.
        if (fft && fft->GetSourceBundle())
            mBundles.push_back(static_cast<ZDataBundle *>(mRepository->GetIBundleDetailInterface(fft->GetSourceBundle())));
        return fft;
    }
    // Keeps order and length, so index k of the result is point k of the spectrum; attributes of
    // the values are dropped.
    static QVector<double> Numbers(const QVector<ZDataValue> &values) {
        QVector<double> numbers;
        for (const ZDataValue &v : values)
            numbers.append(v.GetNumber());
        return numbers;
    }
    // The whole spectrum as two lists.
    static void ReadSpectrum(const ZDataBundleFFT &fft, QVector<double> &frequencies, QVector<double> &amplitudes) {
        // An ASSERT may only stand in a function returning void, hence the two output references.
        // When it fails, it leaves this helper alone and the caller runs on with its lists
        // unchanged.
        unsigned count = fft.GetAlignedDataSize();
        QVector<ZDataValue> fs, as;
        // An empty spectrum skips the read and still clears both output lists through the
        // assignments below.
        if (count > 0) {
            ASSERT_EQ(fft.GetDataPointRangeAtIndex(0, count, fs, as), ZData::DataError::NoError);
        }
        frequencies = Numbers(fs);
        amplitudes = Numbers(as);
    }
};

} // namespace

// Spectra of sums of sines plus noise for N from 16 to 8192, with the window full and still
// filling, against numpy: amplitudes 2|rfft(x)|/N at index j - 1 for j = 2 .. N/2 - 1 within 1e-9 of
// the peak, frequencies rfftfreq(N, dt)[j - 1] - fs/(2N) (half a bin below numpy's; the constant
// part and the two highest harmonics are not shown; no window function, no mean removed);
// normalised amplitudes are those over the peak.
TEST_F(FftBundle, SpectraMatchNumpy) {
    struct Case { unsigned n; int rows; };
    // Rows above N test that only the newest N count, {64, 64} the window exactly full, and rows
    // below N the zero padding: {16, 9} is 9 values and 7 zeros.
    const Case cases[] = {{16, 40}, {16, 9}, {64, 64}, {512, 700}, {512, 100}, {2048, 2100}, {2048, 1500},
                          {8192, 8300}, {8192, 5000}};
    const double dt = 0.001;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "N " << c.n << ", " << c.rows << " rows");
        QVector<double> times, values;
        SineRows(c.rows, dt, times, values);
        // Each case gets its own series and bundle, so no window or setting carries over from the
        // one before.
        const ZDataToken token = AddSeries(times, values);
        ZDataBundleFFT *fft = CreateFft();
        ASSERT_NE(fft, nullptr);
        // N is set before the source is connected, so the single alignment below already works at
        // the size under test.
        ASSERT_TRUE(fft->SetBinCount(c.n));
        ASSERT_EQ(fft->GetIdealSampleRequired(), c.n);
        ZDataValue low, high;
        bool invalid = false;
        ASSERT_EQ(fft->GetDataRangeForInput(0, low, high, invalid), ZData::DataError::NoError);
        EXPECT_TRUE(invalid) << "no source row seen yet";
        fft->ConnectInputToData(1, token);
        dynamic_cast<ZDataBundle2D *>(fft->GetSourceBundle())->CompleteAlignment();
        ASSERT_EQ(fft->GetSourceBundle()->GetAlignedDataSize(), unsigned(c.rows));
        // The position counts the source rows taken in, not the places in the window: 40 rows
        // under N = 16 give 40.
        EXPECT_EQ(fft->GetLastBuffPos(), unsigned(c.rows));
        QVector<double> frequencies, amplitudes;
        ReadSpectrum(*fft, frequencies, amplitudes);
        // j runs from 2 to N/2 - 1, which is N/2 - 2 points: 6 for N = 16 and 254 for N = 512.
        ASSERT_EQ(amplitudes.size(), int(c.n / 2 - 2));
        // Nothing is aligned between the two readings, so both show the same window and differ
        // only by the normalisation.
        fft->SetNormalization(true);
        QVector<double> normalisedFrequencies, normalised;
        ReadSpectrum(*fft, normalisedFrequencies, normalised);

        // The times go to Python too, because i * 0.001 is rounded and the last step is not
        // exactly 0.001; both sides must derive dt from the same two doubles.
        const QString path = WriteDoubles(QStringLiteral("fft.bin"), values);
        const QString timesPath = WriteDoubles(QStringLiteral("fft_t.bin"), times);
        QByteArray out;
        // The peak is taken over all harmonics before the shown ones are cut out, so it can belong
        // to a point that is not shown. The constant part is divided by n without the factor 2.
        // For n = 16 and dt = 0.001 a bin is 62.5 wide, and the first shown frequency is 62.5 -
        // 31.25 = 31.25.
        ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
import numpy as np
y = np.fromfile(sys.argv[1]); t = np.fromfile(sys.argv[2]); n = int(sys.argv[3])
x = y[-n:] if len(y) >= n else np.concatenate([y, np.zeros(n - len(y))])
dt = t[-1] - t[-2]; fs = 1.0 / dt
X = np.abs(np.fft.rfft(x))
a = 2 * X / n; a[0] = X[0] / n
peak = a.max()
j = np.arange(2, n // 2)
f = np.fft.rfftfreq(n, dt)[j - 1] - fs / (2 * n)
print(repr(peak)); print(','.join(repr(v) for v in a[j - 1])); print(','.join(repr(v) for v in f))
)"),
                              &out, {path, timesPath, QString::number(c.n)}))
            << out.constData();
        // The script prints the peak, the amplitudes and the frequencies, one line each; repr
        // keeps every double exact through the text.
        const QList<QByteArray> lines = out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 3);
        const double peak = lines[0].toDouble();
        const QList<QByteArray> expectedAmplitudes = lines[1].split(',');
        const QList<QByteArray> expectedFrequencies = lines[2].split(',');
        // Guards the loop below, which indexes the expected list by the bundle's own count.
        ASSERT_EQ(expectedAmplitudes.size(), amplitudes.size());
        EXPECT_NEAR(fft->GetPeakAmplitude(), peak, 1e-9 * peak);
        for (int k = 0; k < amplitudes.size(); ++k) {
            const double a = expectedAmplitudes[k].toDouble();
            const double f = expectedFrequencies[k].toDouble();
            ASSERT_NEAR(amplitudes[k], a, 1e-9 * peak) << "bin " << k;
            // The tolerance is relative above 1 Hz and absolute below it, so a frequency near zero
            // does not demand an impossible precision.
            ASSERT_NEAR(frequencies[k], f, 1e-9 * std::max(1.0, std::fabs(f))) << "bin " << k;
            ASSERT_NEAR(normalised[k], a / peak, 1e-9) << "bin " << k;
            // Compared exactly: normalising may change amplitudes only.
            ASSERT_EQ(normalisedFrequencies[k], frequencies[k]);
        }
        EXPECT_DOUBLE_EQ(fft->GetSamplingFrequency(), 1.0 / (times.last() - times[times.size() - 2]));
        // Frequencies up to half the sampling frequency; amplitudes up to 1 while normalised.
        ASSERT_EQ(fft->GetDataRangeForInput(0, low, high, invalid), ZData::DataError::NoError);
        EXPECT_FALSE(invalid);
        // The axis range runs from 0 to half the sampling frequency and is wider than the shown
        // points, which begin half a bin above 0.
        EXPECT_EQ(low.GetNumber(), 0.0);
        EXPECT_DOUBLE_EQ(high.GetNumber(), 0.5 / (times.last() - times[times.size() - 2]));
        ASSERT_EQ(fft->GetDataRangeForInput(1, low, high, invalid), ZData::DataError::NoError);
        // Normalisation is still on from the second reading, hence the fixed upper end of 1.
        EXPECT_EQ(high.GetNumber(), 1.0);
    }
}

// A new bundle's settings, choosing N from the visible frequency range, from a count, and by
// doubling and halving; 100 rows under N = 512 give 254 points.
TEST_F(FftBundle, SampleSizesFollowTheAxisAndTheCount) {
    ZDataBundleFFT *fft = CreateFft();
    ASSERT_NE(fft, nullptr);
    EXPECT_EQ(fft->GetIdealSampleRequired(), 512u);
    EXPECT_EQ(fft->GetCurrentSampleRequired(), 16u);
    EXPECT_EQ(fft->GetUpdateMode(), 3);
    // The ideal N of the axis cases below follows from this number: 220 * f / span, with the span
    // cut to f / 2. For f = 100 and span 50 that is 440; for f = 10 the span 50 becomes 5, and the
    // ideal is 440 again.
    EXPECT_EQ(fft->GetBinsPerAxisSpan(), 220.0);
    EXPECT_EQ(int(fft->GetCurrentUnitForInput(0)), 7936);
    EXPECT_EQ(fft->GetAxisMinimum(), 0.0);
    EXPECT_EQ(fft->GetAxisMaximum(), 100.0);
    EXPECT_EQ(fft->GetSourceTypeOfInput(0), ZData::DataSourceType::Frequency);
    EXPECT_EQ(fft->GetBundleOwnerDescription(), QStringLiteral("ZDataBundleFFT"));

    // operation, its arguments, the N before, the N after and the answer where there is one.
    enum Op { Axis, Count, Increase, Decrease, Maximum };
    // Axis uses a and b as the ends of the visible range and f as the sampling frequency; Count
    // and Maximum use a alone. The answer is compared only for Count, the one operation here whose
    // result is checked.
    struct Case { Op op; double a, b, f; unsigned before, after; bool answer; };
    // Axis cases end at the power of two nearest the ideal, 8192 at most. A count is rounded down
    // to a power of two, 5000 to 4096 and 31 to 16, but never below 16; a count above the maximum
    // is refused and leaves N alone. Doubling and halving stop at 8192 and 16.
    const Case cases[] = {
        {Axis, 0, 50, 100, 512, 512, true},    // span 50, ideal 440: halved to 256, back to 512
        {Axis, 0, 400, 1000, 512, 512, true},  // ideal 550: 1024, then back to 512
        {Axis, 0, 10, 100, 512, 2048, true},   // ideal 2200: 4096, then 2048
        {Axis, 0, 1, 100, 512, 8192, true},    // ideal 22000: the maximum
        {Axis, 0, 50, 10, 8192, 512, true},    // ideal 440 from above
        {Axis, 0, 5000, 100, 16, 512, true},   // the span is at most f / 2
        {Count, 5000, 0, 0, 512, 4096, true},
        {Count, 10000, 0, 0, 512, 512, false},
        {Count, 8192, 0, 0, 512, 8192, true},
        {Count, 3, 0, 0, 512, 16, true},
        {Count, 31, 0, 0, 512, 16, true},
        {Increase, 0, 0, 0, 8192, 8192, true},
        {Increase, 0, 0, 0, 4096, 8192, true},
        {Decrease, 0, 0, 0, 16, 16, true},
        {Decrease, 0, 0, 0, 32, 16, true},
        {Maximum, 1024, 0, 0, 4096, 1024, true},
        {Maximum, 1000, 0, 0, 4096, 4096, true}, // refused: not a power of two
        {Maximum, 16384, 0, 0, 4096, 4096, true}, // refused: beyond the buffer
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.op) << " " << c.a << " " << c.b << " " << c.f << " from " << c.before);
        // One bundle serves all cases, and the case that lowers the maximum to 1024 would
        // otherwise make the next case's starting N of 4096 impossible.
        fft->SetMaxPossibleNumberOfSamples(8192);
        ASSERT_TRUE(fft->SetBinCount(c.before));
        ASSERT_EQ(fft->GetIdealSampleRequired(), c.before);
        // Created after the preparation, so it holds only the messages of the operation under
        // test.
        MessageCapture capture;
        switch (c.op) {
        case Axis:
            fft->SetBinSizeBasedOnXAxis(c.a, c.b, ZDataValue(c.f), false);
            break;
        case Count:
            EXPECT_EQ(fft->SetBinCount(unsigned(c.a)), c.answer);
            break;
        case Increase:
            fft->IncreaseSampleSize();
            break;
        case Decrease:
            fft->DecreaseSampleSize();
            break;
        case Maximum:
            fft->SetMaxPossibleNumberOfSamples(int(c.a));
            // An accepted maximum is silent and here pulls N down from 4096 to 1024; a refused one
            // must leave a message and N as it was.
            EXPECT_EQ(capture.Texts().isEmpty(), c.after != c.before || c.a == 8192);
            break;
        }
        EXPECT_EQ(fft->GetIdealSampleRequired(), c.after);
    }

    // 100 rows of a run under N = 512: the window holds them followed by zeros, 254 points.
    ASSERT_TRUE(fft->SetBinCount(512));
    QVector<double> times, values;
    // A step of 0.01 gives a sampling frequency of about 100 and bins of 100 / 512, about 0.195,
    // on which the figures below rest.
    SineRows(100, 0.01, times, values);
    fft->ConnectInputToData(1, AddSeries(times, values));
    dynamic_cast<ZDataBundle2D *>(fft->GetSourceBundle())->CompleteAlignment();
    EXPECT_EQ(fft->GetAlignedDataSize(), 254u);
    EXPECT_DOUBLE_EQ(fft->GetBundleRegularInterval(), fft->GetSamplingFrequency() / 512.0);
    // 0x1F01 is 7937 and 0x1F00 is 7936, the unit a new bundle starts with. The same point is read
    // under both, and the starting unit is set again before the frequency checks that follow.
    ASSERT_EQ(fft->SetUnitForInput(0, ZData::UnitType::Enum(0x1F01)), ZData::DataError::NoError);
    ZDataValue f, a, kilo;
    ASSERT_EQ(fft->GetDataPoint(10, kilo, a), ZData::DataError::NoError);
    ASSERT_EQ(fft->SetUnitForInput(0, ZData::UnitType::Enum(0x1F00)), ZData::DataError::NoError);
    ASSERT_EQ(fft->GetDataPoint(10, f, a), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(kilo.GetNumber() * 1000.0, f.GetNumber());
    // The 254 points have indices 0 to 253, so 254 is the first one out of range.
    EXPECT_EQ(fft->GetDataPoint(254, f, a), ZData::DataError::InvalidIndex);
    EXPECT_EQ(fft->GetDataAtFrequency(-1.0, f, a), ZData::DataError::InvalidIndex);
    // The bin at index N f / fs, whose shown frequency lies half a bin above f's bin start.
    ASSERT_EQ(fft->GetDataAtFrequency(20.0, f, a), ZData::DataError::NoError);
    // With fs near 100 this is int(102.4) = 102, and the expected frequency is 103 * 0.1953 -
    // 0.0977, about 20.02.
    const int index = int(512 * 20.0 / fft->GetSamplingFrequency());
    EXPECT_DOUBLE_EQ(f.GetNumber(), (index + 1) * fft->GetBinWidth() - fft->GetBinWidth() / 2.0);
    // Calculated points can be neither evaluated between bins nor deleted; both calls must answer
    // with an error.
    EXPECT_EQ(fft->EvaluateAt(ZDataValue(1.0), a), ZData::DataError::InvalidOperation);
    EXPECT_EQ(fft->DeleteSelectedData(), ZData::DataError::InvalidOperation);
}

// A source whose rows are reset empties the spectrum and passes the change on; equal times (no
// sample interval) fail the load and keep the last spectrum.
TEST_F(FftBundle, ResetsAndUnusableTimes) {
    QVector<double> times, values;
    SineRows(200, 0.001, times, values);
    ZDataBundleFFT *fft = CreateFft();
    ASSERT_NE(fft, nullptr);
    fft->ConnectInputToData(1, AddSeries(times, values));
    dynamic_cast<ZDataBundle2D *>(fft->GetSourceBundle())->CompleteAlignment();
    ASSERT_EQ(fft->GetAlignedDataSize(), 254u);
    // Kept as the reference for the failed load below; 200 rows under the starting N of 512 are
    // padded with zeros to 254 points.
    QVector<double> before, amplitudesBefore;
    ReadSpectrum(*fft, before, amplitudesBefore);

    // Equal times: dt = 0 fails, the spectrum stays.
    Append(mSets.back(), {times.last(), times.last()}, {5.0, 6.0});
    dynamic_cast<ZDataBundle2D *>(fft->GetSourceBundle())->CompleteAlignment();
    QVector<double> after, amplitudesAfter;
    ReadSpectrum(*fft, after, amplitudesAfter);
    // Exact equality is right here, since a kept spectrum is not calculated anew.
    EXPECT_EQ(after, before);
    EXPECT_EQ(amplitudesAfter, amplitudesBefore);
    // The sampling frequency also stays at that of the last good load, 1 / 0.001.
    EXPECT_NEAR(fft->GetSamplingFrequency(), 1000.0, 1e-9);

    int heard = 0;
    // A local class cannot use the local variables of the function around it, so the counter is
    // reached through a pointer, which must be set before the first event arrives.
    struct Listener : ZEventHandlerHost {
        int *mHeard = nullptr;
        void OnChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &args) {
            if (args.GetRowChange() == ZData::DataValueChangeAction::Deleted)
                ++*mHeard;
        }
    } listener;
    listener.mHeard = &heard;
    fft->BundleDataChanged.AddDelegate(ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &,
                                                       ZData::ZBundleDataChangedEventArgs &>(&listener, &Listener::OnChanged));
    ZData::ZBundleDataChangedEventArgs reset(0, 199, 0, ZData::DataValueChangeAction::Deleted,
                                             ZData::BundleDataChangeAction::MeasurementDataChanged,
                                             ZData::DataValueChangeAction::Deleted, false);
    // The event is raised by hand on the source, so the spectrum is tested on its reaction to the
    // notice alone.
    fft->GetSourceBundle()->BundleDataChanged.Raise(*fft->GetSourceBundle(), reset);
    // Exactly one notice: the spectrum must pass the deletion on, and not twice.
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(fft->GetAlignedDataSize(), 0u);
    EXPECT_EQ(fft->GetLastBuffPos(), 0u);
    EXPECT_EQ(fft->GetBuffPosSize(), 0u);
}

// Saved settings as Python's xml.etree reads them, the round trip of fractional values, and
// documents whose sizes the buffer cannot hold or whose sampling frequency is unusable.
TEST_F(FftBundle, DocumentsRoundTripAndBadSizes) {
    QByteArray out;
    // Each call of doc changes one or two attributes of a valid document, and tostring writes it
    // without line breaks, so one printed line is one document.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import xml.etree.ElementTree as E
def doc(n='512', mx='8192', th='16', fs='2.5', lo='0', hi='1.25', unit='7937'):
    b = E.Element('Bundle')
    p = E.SubElement(b, 'BundleFFTProperties')
    for k, v in [('BundleFFTNormalization', '1'), ('BundleFFTIdealSampleRequired', n),
                 ('BundleFFTCurrentSampleRequired', th), ('BundleFFTBuffPosSize', '3'),
                 ('BundleFFTLastBuffPos', '7'), ('BundleFFTMinimumXAxis', lo), ('BundleFFTMaximumXAxis', hi),
                 ('BundleFFTSamplingFrequency', fs), ('BundleFFTMaximumSampleSize', mx),
                 ('BundleFFTIndependentAxisUnitType', unit)]:
        p.set(k, v)
    return E.tostring(b).decode()
for d in [doc(), doc(n='1000'), doc(n='16384'), doc(n='4096', mx='2048'), doc(mx='100000'), doc(th='1024'),
          doc(n='-8'), doc(fs='nan'), doc(fs='-5'), doc(fs='0'), doc(n='2048', th='64')]:
    print(d)
)"),
                          &out));
    const QList<QByteArray> documents = out.trimmed().split('\n');
    struct Case { unsigned n, maximum, threshold; double fs; bool warns; };
    // In the order of the Python list. One bad size puts all three sizes back to 512, 8192 and 16
    // and keeps the frequency 2.5: n = 4096 over mx = 2048 also loses its maximum. A threshold of
    // 1024 above n = 512 counts as bad too. A frequency that is not a number, negative or zero
    // becomes 10.
    const Case cases[] = {{512, 8192, 16, 2.5, false},  {512, 8192, 16, 2.5, true},   {512, 8192, 16, 2.5, true},
                          {512, 8192, 16, 2.5, true},   {512, 8192, 16, 2.5, true},   {512, 8192, 16, 2.5, true},
                          {512, 8192, 16, 2.5, true},   {512, 8192, 16, 10, true},    {512, 8192, 16, 10, true},
                          {512, 8192, 16, 10, true},    {2048, 8192, 64, 2.5, false}};
    ASSERT_EQ(documents.size(), int(std::size(cases)));
    for (int i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(documents[i].constData());
        // A new bundle for each document, so an accepted value cannot linger and pass for the next
        // one's result.
        ZDataBundleFFT *fft = CreateFft();
        ASSERT_NE(fft, nullptr);
        QDomDocument document;
        document.setContent(documents[i]);
        QDomElement root = document.documentElement();
        MessageCapture capture;
        fft->Open(root);
        EXPECT_EQ(fft->GetIdealSampleRequired(), cases[i].n);
        EXPECT_EQ(fft->GetMaximumSampleSize(), cases[i].maximum);
        EXPECT_EQ(fft->GetCurrentSampleRequired(), cases[i].threshold);
        EXPECT_EQ(fft->GetSamplingFrequency(), cases[i].fs);
        // The document says 3, but no samples have been loaded into this bundle, so the count
        // stays 0.
        EXPECT_EQ(fft->GetBuffPosSize(), 0u);
        EXPECT_TRUE(fft->GetNormalization());
        EXPECT_EQ(int(fft->GetFrequencyUnit()), 7937);
        bool warned = false;
        // Only messages with this prefix count, so one from elsewhere does not pass for the
        // expected warning.
        for (const QString &text : capture.Texts())
            warned = warned || text.startsWith(QLatin1String("ZDataBundleFFT::Open"));
        EXPECT_EQ(warned, cases[i].warns);
        if (i == 0) {
            // Saved again: the ten attributes (beside the source's own) Python reads back, 2.5 and
            // [0, 1.25] exactly.
            QDomDocument saved;
            QDomElement element = saved.createElement(QStringLiteral("Bundle"));
            saved.appendChild(element);
            fft->Save(element);
            // The names are tested as a subset, which allows further attributes on the element;
            // the two floats are compared as numbers, so their spelling does not matter.
            ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, xml.etree.ElementTree as E
p = E.fromstring(sys.argv[1]).find('BundleFFTProperties')
names = ['BundleFFTNormalization', 'BundleFFTIdealSampleRequired', 'BundleFFTCurrentSampleRequired',
         'BundleFFTBuffPosSize', 'BundleFFTLastBuffPos', 'BundleFFTMinimumXAxis', 'BundleFFTMaximumXAxis',
         'BundleFFTSamplingFrequency', 'BundleFFTMaximumSampleSize', 'BundleFFTIndependentAxisUnitType']
print(set(names) <= set(p.attrib), ' '.join(p.get(k) for k in names))
print(float(p.get('BundleFFTSamplingFrequency')) == 2.5, float(p.get('BundleFFTMaximumXAxis')) == 1.25)
)"),
                                  &out, {saved.toString(-1)}))
                << out.constData();
            // The values follow the order of names. The fourth is 0, not the 3 of the document,
            // while the last position 7 survives.
            EXPECT_EQ(out.trimmed().toStdString(), "True 1 512 16 0 7 0 1.25 2.5 8192 7937\nTrue True");
            ZDataBundleFFT *again = CreateFft();
            again->Open(element);
            EXPECT_EQ(again->GetSamplingFrequency(), 2.5);
            EXPECT_EQ(again->GetAxisMinimum(), 0.0);
            EXPECT_EQ(again->GetAxisMaximum(), 1.25);
        }
    }
}

// A selection on the source's rows makes the spectrum of the selected points alone (numpy's
// spectrum of those rows, zero-padded to N); deleting it brings back the newest window's.
TEST_F(FftBundle, SelectionSpectrum) {
    QVector<double> times, values;
    SineRows(600, 0.001, times, values);
    ZDataBundleFFT *fft = CreateFft();
    ASSERT_NE(fft, nullptr);
    ASSERT_TRUE(fft->SetBinCount(256));
    fft->ConnectInputToData(1, AddSeries(times, values));
    dynamic_cast<ZDataBundle2D *>(fft->GetSourceBundle())->CompleteAlignment();
    // 256 / 2 - 2 = 126 points.
    ASSERT_EQ(fft->GetAlignedDataSize(), 126u);
    QVector<double> frequencies, window;
    ReadSpectrum(*fft, frequencies, window);

    ZData::IDataBundle &bundle = *fft;
    bundle.SetSelectionScope(ExperimentUID(QUuid::createUuid()));
    // Both ends are included, so 200 rows are selected and 56 zeros fill up N = 256. The newest
    // window covers rows 344 to 599 and shares none with them, so the two spectra cannot be
    // mistaken for each other.
    const ZSelection selection = bundle.AddSelection(1, 100, 299);
    // The selection is worked on while events are processed, so the spectrum must not be read
    // before it reports the switch.
    ASSERT_TRUE(ProcessEventsUntil([&] { return fft->IsSelectionSpectrum(); }));
    QVector<double> selectedFrequencies, selected;
    ReadSpectrum(*fft, selectedFrequencies, selected);

    const QString path = WriteDoubles(QStringLiteral("selection.bin"), values);
    QByteArray out;
    // shown returns indices 1 to n/2 - 2, the same 126 harmonics the bundle shows; the constant
    // part is left out, so the factor 2 fits every value.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys
import numpy as np
y = np.fromfile(sys.argv[1]); n = 256
def shown(x):
    a = 2 * np.abs(np.fft.rfft(x)) / n
    return a[1:n // 2 - 1]
sel = np.concatenate([y[100:300], np.zeros(n - 200)])
print(','.join(repr(v) for v in shown(sel))); print(','.join(repr(v) for v in shown(y[-n:])))
)"),
                          &out, {path}))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QList<QByteArray> expectedSelected = lines[0].split(',');
    const QList<QByteArray> expectedWindow = lines[1].split(',');
    ASSERT_EQ(expectedSelected.size(), selected.size());
    ASSERT_EQ(expectedWindow.size(), window.size());
    // The selected rows have the same spacing and N, so only the amplitudes may differ.
    EXPECT_EQ(selectedFrequencies, frequencies);
    for (int k = 0; k < selected.size(); ++k) {
        ASSERT_NEAR(selected[k], expectedSelected[k].toDouble(), 1e-9) << "bin " << k;
        ASSERT_NEAR(window[k], expectedWindow[k].toDouble(), 1e-9) << "bin " << k;
    }

    bundle.DeleteSelection(1, selection.GetSelectionID());
    // Deletion also takes effect through events; the spectrum read after this must again be that
    // of the last 256 rows.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !fft->IsSelectionSpectrum(); }));
    QVector<double> again, restored;
    ReadSpectrum(*fft, again, restored);
    for (int k = 0; k < restored.size(); ++k)
        ASSERT_NEAR(restored[k], expectedWindow[k].toDouble(), 1e-9) << "bin " << k;
}

// The source's input events reach the spectrum's listeners as the spectrum's own, same arguments.
TEST_F(FftBundle, SourceInputEventsRaisedAgain) {
    QVector<double> times, values;
    SineRows(50, 0.01, times, values);
    ZDataBundleFFT *fft = CreateFft();
    ASSERT_NE(fft, nullptr);
    // The addresses of the arguments serve only as identities and are not followed later, when the
    // objects may be gone.
    struct Listener : ZEventHandlerHost {
        QList<const void *> sources, sets;
        void OnSource(ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &args) { sources << &args; }
        void OnSet(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &args) { sets << &args; }
    } ofSource, ofSpectrum;
    // One listener on the source and one on the spectrum, both attached before the first
    // connection so that they hear the same events.
    for (auto [bundle, listener] : {std::pair<ZData::IDataBundle *, Listener *>{fft->GetSourceBundle(), &ofSource},
                                    {fft, &ofSpectrum}}) {
        bundle->InputDataSourceChanged.AddDelegate(
            ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &>(
                listener, &Listener::OnSource));
        bundle->InputDataSetChanged.AddDelegate(
            ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &>(
                listener, &Listener::OnSet));
    }
    fft->ConnectInputToData(1, AddSeries(times, values));
    // Connecting a second series to the same input replaces the first, which gives the source a
    // change to report.
    fft->ConnectInputToData(1, AddSeries(times, values));
    // Without this, two listeners that heard nothing would compare equal and the test would prove
    // nothing.
    EXPECT_FALSE(ofSource.sources.isEmpty() && ofSource.sets.isEmpty());
    // Equal lists of addresses mean the same argument objects, as many and in the same order.
    EXPECT_EQ(ofSpectrum.sources, ofSource.sources);
    EXPECT_EQ(ofSpectrum.sets, ofSource.sets);
}

// A snapshot keeps the spectrum; while a fast monitor runs, or just after one stopped, it also keeps
// the newest samples behind it (at most the largest sample size) as a run of the measurement.
TEST_F(FftBundle, SnapshotKeepsTheMonitoredSamples) {
    QVector<double> times, values;
    SineRows(1500, 0.001, times, values);
    const ZDataToken token = AddSeries(times, values);
    // The samples are kept as a run of the measurement the series came from, so this is where the
    // test looks for them.
    auto *column = dynamic_cast<ZDataMeasurement *>(mRepository->GetDataSource(token.GetDataSourceID()));
    ASSERT_NE(column, nullptr);
    using Mode = ZData::RecordingMode::Enum;
    struct Case { Mode mode, previous; bool raw; };
    const Case cases[] = {{ZData::RecordingMode::Continuous, ZData::RecordingMode::None, false},
                          {ZData::RecordingMode::FastMonitor, ZData::RecordingMode::None, true},
                          {ZData::RecordingMode::None, ZData::RecordingMode::FastMonitor, true},
                          {ZData::RecordingMode::None, ZData::RecordingMode::Continuous, false}};
    // Raised before each use, so each case asks for a run number of its own and cannot find one
    // left in the shared measurement by an earlier case.
    unsigned number = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " after " << int(c.previous));
        ZDataBundleFFT *fft = CreateFft();
        ASSERT_NE(fft, nullptr);
        // N stays at 512, so a run of 1024 rows shows that the maximum, not N, limits the samples
        // kept.
        fft->SetMaxPossibleNumberOfSamples(1024);
        fft->ConnectInputToData(1, token);
        dynamic_cast<ZDataBundle2D *>(fft->GetSourceBundle())->CompleteAlignment();
        ZData::DataCollectionEventArgs args(c.mode, c.previous, 0.0, false, ExperimentUID(), false);
        // Recording that ends has the mode None and names what ran before; any other mode is
        // announced as a start. No data is collected: the events alone set the state that the
        // snapshot goes by.
        if (c.mode == ZData::RecordingMode::None)
            mRepository->DataCollectionStoppedEvent.Raise(*mRepository, args);
        else
            mRepository->DataCollectionStartedEvent.Raise(*mRepository, args);

        ++number;
        ExperimentUID id;
        ASSERT_EQ(fft->SnapshotData(id, number, QStringLiteral("Samples %1")), ZData::DataError::NoError);
        ZDataSet *raw = column->GetDataSet(ZData::DataParameter::DataGroup::Enum(8), number);
        // Checks both ways: no run may appear in the cases without a fast monitor.
        ASSERT_EQ(raw != nullptr, c.raw);
        if (!raw)
            continue;
        EXPECT_EQ(raw->GetDataSetID(), id);
        // The %1 of the name given is replaced by the run number, for example Samples 3 in the
        // second case.
        EXPECT_EQ(raw->GetName(), QStringLiteral("Samples %1").arg(number));
        ASSERT_EQ(raw->GetDataSize(), 1024u);
        // First, middle and last row of the newest 1024: they are rows 476, 987 and 1499 of the
        // 1500. The samples are copies, so they are compared exactly.
        for (unsigned row : {0u, 511u, 1023u}) {
            ZDataValue t, v;
            ASSERT_EQ(raw->GetIndependentValueAtIndex(row, t), ZData::DataError::NoError);
            ASSERT_EQ(raw->GetDataAtIndex(row, v), ZData::DataError::NoError);
            EXPECT_EQ(t.GetNumber(), times[int(row) + 1500 - 1024]);
            EXPECT_EQ(v.GetNumber(), values[int(row) + 1500 - 1024]);
        }
    }
}

// The pair of selections a graph's selection tool draws, given to the spectrum through the
// two-dimensional interface, lands on the source's points and makes the selection spectrum.
TEST_F(FftBundle, SelectionPairsGoToTheSource) {
    QVector<double> times, values;
    SineRows(600, 0.001, times, values);
    ZDataBundleFFT *fft = CreateFft();
    ASSERT_NE(fft, nullptr);
    ASSERT_TRUE(fft->SetBinCount(256));
    fft->ConnectInputToData(1, AddSeries(times, values));
    dynamic_cast<ZDataBundle2D *>(fft->GetSourceBundle())->CompleteAlignment();
    ZData::IDataBundle2D &pair = *fft;
    pair.SetSelectionScope(ExperimentUID(QUuid::createUuid()));

    // Input 0 holds the times and input 1 the values. The values stay within about 4.6 of zero, so
    // the limits of -100 and 100 let all of them in and the times alone decide.
    ZDataValue lowT(0.1), highT(0.3), lowV(-100.0), highV(100.0);
    ZSelection first, second;
    pair.AddSelections(0, lowT, highT, first, 1, lowV, highV, second);
    ASSERT_FALSE(first.IsEmpty());
    ASSERT_FALSE(second.IsEmpty());
    // Counted at the source, one selection for each input, since the spectrum hands the pair on.
    EXPECT_EQ(fft->GetSourceBundle()->GetNumberOfSelections(0), 1u);
    EXPECT_EQ(fft->GetSourceBundle()->GetNumberOfSelections(1), 1u);
    ASSERT_TRUE(ProcessEventsUntil([&] { return fft->IsSelectionSpectrum(); }));
    pair.UpdateSelections(0, first, 1, second, true);
    // The ID of the first selection is enough to remove it from the source's input 0.
    pair.DeleteSelections(ExperimentUID(), first.GetSelectionID());
    EXPECT_EQ(fft->GetSourceBundle()->GetNumberOfSelections(0), 0u);
}
