/*
 * Drives a simulated USB spectrometer through OOInterface and compares the results with numpy,
 * scipy and Python's struct, which run as separate scripts. A test prepares the device through
 * SpectrometerRig, attaches it with SetUsbDriver, since attaching is what reads the coefficients,
 * and then changes settings or samples. Later changes to the device go through rig.Change. The
 * acquisition tests add a sensor, call PreStartSampling and StartSampling in that order, and poll
 * until a DeliveryRecorder has seen enough bursts. Locals that the device's count functions
 * capture by reference are declared before the rig, so they outlive it.
 */
#include "hardware/interfaces/SpectrometerRig.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "support/StagingEnvironment.h"

#include "base/core/IWorkspace.h"
#include "base/core/ProgressCancelException.h"
#include "base/core/ZProgressTask.h"
#include "base/module/ZModuleInstance.h"

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

namespace {

using Device = SpectrometerSimulator::Device;
constexpr auto kOcean = ZData::InterfaceType::OceanOptics;
constexpr auto kOrvek = ZData::InterfaceType::Spectrometer;
constexpr auto kKelvo = ZData::InterfaceType::KelvoSpectrometer;

// Seventeen significant digits bring a double back unchanged from text, so Python computes with
// exactly the values the interface used and the tight tolerances below make sense.
QString Join(const QVector<double> &values) {
    QStringList texts;
    for (double v : values)
        texts << QString::number(v, 'g', 17);
    return texts.join(QLatin1Char(','));
}

QVector<double> Numbers(const QByteArray &line) {
    QVector<double> values;
    for (const QByteArray &text : line.trimmed().split(','))
        if (!text.isEmpty())
            values << text.toDouble();
    return values;
}

// Runs a script whose output is lines of comma-separated numbers.
QList<QVector<double>> PythonLines(const QString &script, const QStringList &arguments) {
    // EXPECT is used because an ASSERT can't return from a function that gives a value. After a
    // failed script the list may be short or empty, which is why the callers check the number of
    // lines before they index it.
    QByteArray out;
    EXPECT_TRUE(RunPython(script, &out, arguments)) << out.constData();
    QList<QVector<double>> lines;
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            lines << Numbers(line);
    return lines;
}

// The tolerance is relative above 1 and absolute below it: with 1e-12, an expected 500 allows
// 5e-10 and an expected 0.5 allows 1e-12. The ASSERTs leave only this function, so the calling
// test goes on after a mismatch.
void ExpectNear(const QVector<double> &actual, const QVector<double> &expected, double tolerance,
                const char *what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (int i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], tolerance * std::max(1.0, std::fabs(expected[i])))
            << what << " at " << i;
}

} // namespace

// The three families' tables against numpy.polyval, with the maker's valid range (380-950 nm).
TEST(OOInterface, WavelengthTablesMatchNumpy) {
    struct Case {
        int product;
        ZData::InterfaceType::Enum type;
        QVector<double> coefficients; // c0, c1, ...
        std::function<void(Device &)> prepare;
    };
    // Kept apart from the table because it is used twice, as the block written into the device and
    // as the input to numpy. The two cases without a prepare function list the coefficients the
    // simulated device already has.
    const QVector<double> orvek = {300.0, 0.25, -1e-5, 1e-9};
    const Case cases[] = {
        {0x1022, kOcean, {339.52, 0.3712, -1.625e-05, -2.5e-10}, {}},
        {0x0020, kOrvek, orvek,
         [orvek](Device &d) {
             d.calibrationBlock =
                 SpectrometerSimulator::CalibrationBlock(std::vector<double>(orvek.cbegin(), orvek.cend()));
         }},
        {0x8866, kKelvo, {190.25, 0.4375, -2.5e-05, 1.5e-09}, {}},
    };
    // polyval wants the highest power first, hence the reversed list. The valid range is searched
    // outwards from the middle pixel, and each end is the first pixel beyond its limit, not the
    // last one inside. When no pixel passes the upper limit, the last pixel of the table is taken;
    // when none passes the lower one, pixel 0.
    const QString script = QStringLiteral(R"(
import sys, numpy as np
c = [float(x) for x in sys.argv[1].split(',')]
n = int(sys.argv[2]); lo = float(sys.argv[3]); hi = float(sys.argv[4])
w = np.polyval(c[::-1], np.arange(n, dtype=np.float64))
first, last = 0, 0
if lo and hi:
    above = [p for p in range(n // 2, n) if w[p] > hi]
    last = above[0] if above else 0
    below = [p for p in range(n // 2, 0, -1) if w[p] < lo]
    first = below[0] if below else 0
if last == 0: last = n - 1
print(','.join(repr(float(x)) for x in w))
print('%d,%d' % (first, last))
)");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.product);
        SpectrometerRig rig(c.product, c.type, false, false, c.prepare);
        ASSERT_TRUE(rig.spectrometer->SetUsbDriver(rig.usb));
        const OOInterface::Spectra spectra = rig.spectrometer->GetSpectra();
        const int n = rig.spectrometer->GetDriver().GetPixelCount();
        // The limits come from the driver instead of being written into the script, so both sides
        // search with the same range. The script prints the table on one line and the two pixels
        // on the next.
        const QList<QVector<double>> lines =
            PythonLines(script, {Join(c.coefficients), QString::number(n),
                                 QString::number(rig.spectrometer->GetDriver().GetMinimumWavelength()),
                                 QString::number(rig.spectrometer->GetDriver().GetMaximumWavelength())});
        ASSERT_EQ(lines.size(), 2);
        ExpectNear(spectra.mWavelengths, lines[0], 1e-12, "wavelengths");
        EXPECT_EQ(spectra.mFirstValidPixel, int(lines[1][0]));
        EXPECT_EQ(spectra.mLastValidPixel, int(lines[1][1]));
        // This cubic crosses both limits within the table, so the two end pixels must lie just
        // outside 380 and 950 nm. This checks the limits as plain numbers, independent of what the
        // driver reports.
        if (c.type == kOrvek) {
            EXPECT_LT(spectra.mWavelengths[spectra.mFirstValidPixel], 380.0);
            EXPECT_GT(spectra.mWavelengths[spectra.mLastValidPixel], 950.0);
        }
    }
}

// Damaged calibration blocks and coefficient texts attach nothing usable: no table, false.
TEST(OOInterface, DamagedCoefficientsFail) {
    using Block = SpectrometerSimulator;
    struct Case {
        const char *name;
        int product;
        ZData::InterfaceType::Enum type;
        std::function<void(Device &)> prepare;
        // When false, SetUsbDriver must return false and leave the wavelength table empty; when
        // true, both must be the other way round.
        bool attaches;
        // Compared only when it is not empty; the other failing cases check the result alone.
        QString message;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"four coefficients", 0x0020, kOrvek,
         [](Device &d) {
             // The last argument is the block's stated length in bytes. At 8 bytes a double, 32
             // means four coefficients and 16 means two, the smallest number accepted in this
             // table.
             d.calibrationBlock = Block::CalibrationBlock({340, 0.2, 0, 0}, 0x0CA1DA4A, 3, 32);
         },
         true, ""},
        {"two coefficients", 0x0020, kOrvek,
         [](Device &d) {
             d.calibrationBlock = Block::CalibrationBlock({340, 0.2}, 0x0CA1DA4A, 3, 16);
         },
         true, ""},
        {"length 15", 0x0020, kOrvek,
         [](Device &d) {
             // 15 bytes hold one whole double, 15 / 8 = 1, which is the cnt the message reports.
             // One coefficient is refused although the block really carries two.
             d.calibrationBlock = Block::CalibrationBlock({340, 0.2}, 0x0CA1DA4A, 3, 15);
         },
         false, "Invalid calibration coefficient data: sig=ca1da4a, type=3, cnt=1"},
        {"length 168", 0x0020, kOrvek,
         [](Device &d) {
             // 168 / 8 = 21 coefficients, refused because of the stated length, whatever values
             // the block carries.
             d.calibrationBlock = Block::CalibrationBlock({340, 0.2}, 0x0CA1DA4A, 3, 168);
         },
         false, "Invalid calibration coefficient data: sig=ca1da4a, type=3, cnt=21"},
        {"signature", 0x0020, kOrvek,
         [](Device &d) {
             d.calibrationBlock = Block::CalibrationBlock({340, 0.2}, 0xDEADBEEF);
         },
         false, "Invalid calibration coefficient data: sig=deadbeef, type=3, cnt=2"},
        {"not a number", 0x0020, kOrvek,
         [nan](Device &d) {
             // Signature and length are in order here, so the refusal has to come from the value
             // itself.
             d.calibrationBlock = Block::CalibrationBlock({340, nan});
         },
         false, ""},
        {"overflowing", 0x0020, kOrvek,
         [](Device &d) {
             // Each coefficient is finite, but the polynomial is not: at pixel 43 the square term
             // is 1849 x 1e305, above the largest double of about 1.8e308. Checking the
             // coefficients alone would let this table through.
             d.calibrationBlock = Block::CalibrationBlock({340, 1e300, 1e305});
         },
         false, ""},
        {"short block", 0x0020, kOrvek, [](Device &d) { d.calibrationBlock.truncate(200); }, false,
         "Failed to read back pixel-to-wavelength calibration coefficients: actual=200"},
        {"unreadable text", 0x1022, kOcean, [](Device &d) { d.info[2] = QStringLiteral("0.37x"); }, false,
         ""},
        {"infinite text", 0x1022, kOcean, [](Device &d) { d.info[3] = QStringLiteral("inf"); }, false, ""},
        {"packet text unreadable", 0x8866, kKelvo,
         [](Device &d) { d.info[0] = QStringLiteral("C0:abc\nC1:1\n"); }, false, ""},
        {"packet text of two", 0x8866, kKelvo,
         [](Device &d) { d.info[0] = QStringLiteral("C0:200\nC1:0.5\n"); }, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpectrometerRig rig(c.product, c.type, false, false, c.prepare);
        // Created before SetUsbDriver because the messages are issued while the device is being
        // attached.
        MessageCapture messages;
        EXPECT_EQ(rig.spectrometer->SetUsbDriver(rig.usb), c.attaches);
        EXPECT_EQ(rig.spectrometer->GetSpectra().mWavelengths.isEmpty(), !c.attaches);
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(messages.Texts().contains(c.message)) << messages.Texts().join('|').toStdString();
        }
    }
}

// Settings: ranges, refusals and the pixel and band choices on a table of 0.25 nm spacing.
TEST(OOInterface, SettingsAndTheirLimits) {
    // A straight line makes the pixel arithmetic exact: pixel p lies at 300 + p / 4 nm, and the
    // last of the 3694 pixels at 1223.25 nm.
    SpectrometerRig rig(0x0020, kOrvek, false, false, [](Device &d) {
        d.calibrationBlock = SpectrometerSimulator::CalibrationBlock({300.0, 0.25});
    });
    OOInterface &s = *rig.spectrometer;
    ASSERT_TRUE(s.SetUsbDriver(rig.usb));
    EXPECT_EQ(s.GetSpectrometerSettings(), static_cast<Quorv::ISpectrometerSettings *>(&s));
    EXPECT_TRUE(s.KeepDisconnectedInterface());

    // Averaging is clamped and not refused: 0 becomes 1 and 40 becomes 25.
    s.SetAveraging(0);
    EXPECT_EQ(s.GetAveraging(), 1);
    s.SetAveraging(40);
    EXPECT_EQ(s.GetAveraging(), 25);

    struct Refusal {
        const char *name;
        std::function<bool()> set;
        bool accepted;
    };
    // The rows run in order on one interface and the getters after the loop depend on that. A
    // refused value must leave the last accepted one, so span 1847 leaves 1846. A span s needs 2s
    // + 1 values, which has to stay below the pixel count. Integration times are in microseconds,
    // and 65535000 is the largest whose milliseconds fit in 16 bits.
    const Refusal refusals[] = {
        {"span -1", [&] { return s.SetSmoothingSpan(-1); }, false},
        {"span 1846", [&] { return s.SetSmoothingSpan(1846); }, true},  // 3693 < 3694
        {"span 1847", [&] { return s.SetSmoothingSpan(1847); }, false}, // 3695 >= 3694
        {"0 K", [&] { return s.SetColorTemperature(0.0); }, false},
        {"-5 K", [&] { return s.SetColorTemperature(-5.0); }, false},
        {"NaN K", [&] { return s.SetColorTemperature(std::nan("")); }, false},
        {"inf K", [&] { return s.SetColorTemperature(INFINITY); }, false},
        {"0 us", [&] { return s.SetIntegrationTime(0); }, false},
        {"-1 us now", [&] { return s.SetIntegrationTimeNow(-1); }, false},
        {"over 16-bit ms", [&] { return s.SetIntegrationTime(65535001); }, false},
        {"16-bit ms", [&] { return s.SetIntegrationTime(65535000); }, true},
        {"lamp 8", [&] { return s.SetLampState(8, true, false); }, false},
    };
    for (const Refusal &r : refusals)
        EXPECT_EQ(r.set(), r.accepted) << r.name;
    EXPECT_EQ(s.GetSmoothingSpan(), 1846);
    // No temperature in the table was accepted, so this is still the value the interface started
    // with.
    EXPECT_EQ(s.GetColorTemperature(), 3100.0);
    EXPECT_EQ(s.GetIntegrationTime(), 65535000);
    // The temperature is cut down to whole kelvins, not rounded: 2999.9 becomes 2999.
    EXPECT_TRUE(s.SetColorTemperature(2999.9));
    EXPECT_EQ(s.GetColorTemperature(), 2999.0);

    // Savitzky-Golay spans below 5 are stored and refused.
    EXPECT_FALSE(s.SetTimeAcquisitionSmoothingSpan(3));
    EXPECT_EQ(s.GetTimeAcquisitionSmoothingSpan(), 3);
    EXPECT_TRUE(s.SetTimeAcquisitionSmoothingSpan(7));

    // Pixels are 0.25 nm apart from 300 nm; the valid range starts at the last pixel below 380 nm.
    struct Pick {
        double nm;
        bool ok;
        int pixel;
    };
    // The nearest pixel is taken and a tie goes up: 500.125 nm is pixel 800.5 and gives 801, while
    // 500.1 is 800.4 and gives 800. The range starts at pixel 319, which is 379.75 nm, so 379.0 is
    // refused. Refused rows expect 801 because the pixel chosen before them must stay.
    const Pick picks[] = {{500.0, true, 800},  {500.125, true, 801}, {500.1, true, 800},
                          {500.2, true, 801},  {379.0, false, 801},  {std::nan(""), false, 801},
                          {1300.0, false, 801}};
    for (const Pick &p : picks) {
        EXPECT_EQ(s.SetTimeAcquisitionWavelength(p.nm), p.ok) << p.nm;
        EXPECT_EQ(s.GetTimeAcquisitionPixel(), p.pixel) << p.nm;
    }
    struct Band {
        double nm;
        int half;
    };
    // Half the bandwidth is divided by the pixel spacing and cut down: 0.6 nm gives 0.3 / 0.25 =
    // 1.2, so 1 pixel each side, and 0.4 nm gives 0.8, so 0. Zero and negative widths are accepted
    // and mean the chosen pixel alone.
    const Band bands[] = {{0.0, 0}, {-1.0, 0}, {0.5, 1}, {0.6, 1}, {1.0, 2}, {0.4, 0}};
    for (const Band &b : bands) {
        EXPECT_TRUE(s.SetTimeAcquisitionBandwidth(b.nm));
        EXPECT_EQ(s.GetTimeAcquisitionHalfWidth(), b.half) << b.nm;
    }

    // Lamps: stored for the next start, or switched at once through the device.
    EXPECT_TRUE(s.SetLampState(3, true, false));
    EXPECT_TRUE(s.GetLampState(3));
    // Asking for a lamp number that doesn't exist answers false. Lamps run from 0 to 7, so setting
    // lamp 8 was refused above.
    EXPECT_FALSE(s.GetLampState(9));
    // The third argument is what makes the switch immediate, so the device itself is asked here
    // and not the interface's stored state.
    EXPECT_TRUE(s.SetLampState(2, true, true));
    EXPECT_TRUE(rig.simulator->Read<bool>(rig.key, [](const Device &d) { return d.lamps[2]; }));
}

// The blackbody curve is Planck's law as numpy computes it (single-precision exponential),
// normalised to about 1, with its peak at Wien's 2897.77 / T um.
TEST(OOInterface, BlackbodyMatchesNumpyPlanck) {
    // The table runs from 200 to 1123.25 nm so that all three peaks fall inside it: about 935 nm
    // at 3100 K, 580 nm at 5000 K and 446 nm at 6500 K.
    SpectrometerRig rig(0x0020, kOrvek, false, false, [](Device &d) {
        d.calibrationBlock = SpectrometerSimulator::CalibrationBlock({200.0, 0.25});
    });
    ASSERT_TRUE(rig.spectrometer->SetUsbDriver(rig.usb));
    // The wavelengths are turned from nanometres into micrometres first. The exponential is
    // rounded to single precision and widened again, to follow the interface's own arithmetic.
    // Dividing by the fifth power of T is what holds the peak near 1 at each temperature, because
    // the wavelength of the peak times T is constant.
    const QString script = QStringLiteral(R"(
import sys, numpy as np
T = float(sys.argv[1])
lam = np.array([float(x) for x in sys.argv[2].split(',')]) / 1000.0
with np.errstate(over='ignore'):
    e = np.exp((14388.0 / (lam * T)).astype(np.float32)).astype(np.float64)
v = 37405.0 / (lam ** 5 * (e - 1.0)) / (1.288e-15 * T ** 5)
print(','.join(repr(float(x)) for x in v))
)");
    for (int kelvin : {3100, 5000, 6500}) {
        SCOPED_TRACE(kelvin);
        ASSERT_TRUE(rig.spectrometer->SetColorTemperature(kelvin));
        const OOInterface::Spectra spectra = rig.spectrometer->GetSpectra();
        const QList<QVector<double>> lines =
            PythonLines(script, {QString::number(kelvin), Join(spectra.mWavelengths)});
        ASSERT_EQ(lines.size(), 1);
        // numpy and the C library may round a single-precision exponential differently.
        ExpectNear(spectra.mBlackbody, lines[0], 1e-6, "blackbody");
        const int peak = int(std::max_element(spectra.mBlackbody.cbegin(), spectra.mBlackbody.cend()) -
                             spectra.mBlackbody.cbegin());
        // The peak is known only to the pixel grid, so the tolerance is two pixels of 0.25 nm.
        EXPECT_NEAR(spectra.mWavelengths[peak], 2897.77 / kelvin * 1000.0, 0.5);
        EXPECT_NEAR(spectra.mBlackbody[peak], 1.0, 0.01);
    }
}

// Acquisition end to end: averaging 4 over boxcar-smoothed reads (span 2), dark and reference, the
// five spectra and the five time series against numpy; time points at 0, p, 2p, ...
TEST(OOInterface, AcquisitionMatchesNumpy) {
    int scene = 0; // 0 dark, 1 reference, 2 sample; read under the simulator's lock
    // The history keeps the raw bytes of each read, so numpy starts from what the device really
    // sent and not from a second calculation of these counts.
    SpectrometerRig rig(0x0020, kOrvek, false, false, [&scene](Device &d) {
        d.keepHistory = true;
        d.counts = [&scene](int pixel, int, int read) {
            // A pattern of 0 to 96 that moves by 66 with each read at the same pixel, as 104729
            // leaves 66 when divided by 97. Neighbouring acquisitions therefore differ, which lets
            // the search below tell which one a spectrum came from.
            const int wobble = (pixel * 7919 + read * 104729) % 97;
            switch (scene) {
            case 0:
                return 100 + wobble;
            case 1:
                return 3000 + wobble + (pixel % 50);
            default:
                // The spikes stand at pixels 0, 1000, 2000 and 3000. They make the boxcar's width
                // visible, and the one at pixel 0 lies in the end zone that smoothing leaves as
                // read.
                return 1200 + 3 * wobble + (pixel % 300) + ((pixel * 13) % 1000 == 0 ? 5000 : 0);
            }
        };
    });
    OOInterface &s = *rig.spectrometer;
    ASSERT_TRUE(s.SetUsbDriver(rig.usb));
    OrvekSensor *sensor = rig.AddSensor();
    ASSERT_NE(sensor, nullptr);
    // Measurements 0 to 4 are the time series and 5 to 9 the spectra, both in the order current,
    // dark-corrected, absorbance, transmittance in percent and relative irradiance.
    ASSERT_GE(sensor->GetAllMeasurements().size(), 10);
    sensor->SetSamplePeriod(0.05);
    const double period = sensor->GetSamplePeriod(true);
    ASSERT_EQ(period, 0.05);
    DeliveryRecorder recorder;
    recorder.Listen(sensor->GetAllMeasurements());

    // Dark and reference are taken before averaging and smoothing are set. Each has its own scene,
    // and the change between them goes through rig.Change so that a read can't see half of it.
    ASSERT_TRUE(s.SaveDark());
    rig.Change([&scene](Device &) { scene = 1; });
    ASSERT_TRUE(s.SaveReference());
    rig.Change([&scene](Device &) { scene = 2; });
    s.SetAveraging(4);
    ASSERT_TRUE(s.SetSmoothingSpan(2));
    ASSERT_TRUE(s.SetTimeAcquisitionWavelength(600.0));
    ASSERT_TRUE(s.SetTimeAcquisitionBandwidth(3.0));
    ASSERT_TRUE(s.PreStartSampling());
    ASSERT_TRUE(s.StartSampling(0xFFFE));
    ASSERT_TRUE(rig.PollDataUntil([&] { return recorder.mBursts[5] >= 6; }));
    s.StopSampling();
    // The loop above stops as soon as the sixth spectrum is there, so acquisitions can still be
    // waiting. Without this poll the time series would be shorter than the history.
    s.PollForData(); // what the last acquisitions left

    const QList<QByteArray> history = rig.History();
    // Saving the dark and the reference takes three reads each, six in all, and the rest belong to
    // sampling.
    const int reads = history.size() - 6;
    ASSERT_GE(reads, 6);
    const OOInterface::Spectra spectra = s.GetSpectra();
    QStringList arguments{QString::number(s.GetTimeAcquisitionPixel()),
                          QString::number(s.GetTimeAcquisitionHalfWidth()), QString::number(period, 'g', 17),
                          Join(spectra.mBlackbody)};
    for (const QByteArray &raw : history)
        arguments << QString::fromLatin1(raw.toHex());
    // The third read of each save is the one kept, hence raws[2] and raws[5], and neither is
    // smoothed. Counts become percent of 4095. The boxcar leaves s values at each end as read, and
    // acquisition k averages reads k - 3 to k, fewer at the start. A zero reference difference is
    // replaced by 1 to avoid dividing by it. Transmittance is clipped to 0.001 to 1: a ratio of 0
    // gives -0.015, then 0.001, and an absorbance of 3.
    const QString script = QStringLiteral(R"(
import sys, numpy as np
c, h, p = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
bb = np.array([float(x) for x in sys.argv[4].split(',')])
raws = [np.frombuffer(bytes.fromhex(x), '<u2') / 40.95 for x in sys.argv[5:]]
dark, ref, reads = raws[2], raws[5], raws[6:]
def boxcar(x, s):
    y = x.copy()
    y[s:len(x) - s] = np.convolve(x, np.ones(2 * s + 1) / (2 * s + 1), 'valid')
    return y
smoothed = [boxcar(x, 2) for x in reads]
r = ref - dark
r[r == 0] = 1.0
band = lambda x: float(np.mean(x[c - h:c + h + 1]))
for k in range(len(reads)):
    cur = np.mean(smoothed[max(0, k - 3):k + 1], axis=0)
    dc = cur - dark
    T = np.clip((dc / r - 0.5) * 1.03 + 0.5, 0.001, 1.0)
    A = -np.log10(T)
    rel = T * bb
    for v in (cur, dc, A, 100.0 * T, rel):
        print(','.join(repr(float(x)) for x in v))
    print(','.join(repr(x) for x in (k * p, band(cur), band(dc), band(A), band(100.0 * T), band(rel))))
)");
    const QList<QVector<double>> lines = PythonLines(script, arguments);
    // Six lines for each acquisition: the five spectra at 6k to 6k + 4, then one line with the
    // time and the five band means at 6k + 5.
    ASSERT_EQ(lines.size(), 6 * reads);
    // The first six pixels are not delivered, even if the valid range were to begin before them.
    const int first = std::max(6, spectra.mFirstValidPixel);
    const int last = spectra.mLastValidPixel;
    const auto close = [](double a, double b) {
        return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
    };

    // Every delivered spectrum is one acquisition's, in order; the first ones average fewer reads.
    int acquisition = -1;
    const int bursts = recorder.mBursts[5];
    for (int b = 0; b < bursts; ++b) {
        SCOPED_TRACE(testing::Message() << "burst " << b);
        const std::vector<ZPointEx<double>> &current = recorder.mBlocks[5][size_t(b)];
        ASSERT_EQ(int(current.size()), last - first + 1);
        int found = -1;
        // A spectrum may skip acquisitions when several arrive between two polls, so its number
        // can't be taken from the burst index. It is found by comparing the current spectrum
        // alone, and the other four are then held to the same acquisition.
        for (int k = acquisition + 1; k < reads && found < 0; ++k) {
            bool all = true;
            for (size_t i = 0; i < current.size() && all; ++i)
                all = close(current[i].y, lines[6 * k][first + int(i)]);
            if (all)
                found = k;
        }
        ASSERT_GE(found, 0) << "no acquisition gives this spectrum";
        acquisition = found;
        for (int m = 0; m < 5; ++m) {
            const std::vector<ZPointEx<double>> &block = recorder.mBlocks[size_t(5 + m)][size_t(b)];
            ASSERT_EQ(int(block.size()), last - first + 1) << "measurement " << 5 + m;
            for (size_t i = 0; i < block.size(); ++i) {
                ASSERT_EQ(block[i].x, spectra.mWavelengths[first + int(i)]);
                ASSERT_TRUE(close(block[i].y, lines[6 * acquisition + m][first + int(i)]))
                    << "measurement " << 5 + m << " pixel " << first + int(i) << ": " << block[i].y;
            }
        }
    }
    // The last spectrum measurement must have come as often as the first, so the five are
    // delivered together.
    EXPECT_EQ(recorder.mBursts[9], bursts);
    // The time series hold every acquisition.
    for (int m = 0; m < 5; ++m) {
        const std::vector<ZPointEx<double>> points = recorder.AllPoints(m);
        ASSERT_EQ(int(points.size()), reads) << "series " << m;
        for (int k = 0; k < reads; ++k) {
            // The first value in this line is the time, so series m is found at 1 + m.
            const QVector<double> &series = lines[6 * k + 5];
            EXPECT_NEAR(points[size_t(k)].x, k * period, 1e-12);
            EXPECT_TRUE(close(points[size_t(k)].y, series[1 + m])) << "series " << m << " point " << k;
        }
    }
    EXPECT_TRUE(rig.errors.mCodes.empty());
}

// The band mean with a Savitzky-Golay span equals the mean of scipy's savgol_filter (order 4)
// over the band, for bands inside and at the ends of a spectrum.
TEST(OOInterface, BandMeanMatchesScipySavgol) {
    SpectrometerRig rig(0x0020, kOrvek, false, false, [](Device &d) {
        d.calibrationBlock = SpectrometerSimulator::CalibrationBlock({300.0, 0.25});
    });
    OOInterface &s = *rig.spectrometer;
    ASSERT_TRUE(s.SetUsbDriver(rig.usb));
    // A slow sine with a jagged pattern on top, so that smoothed and unsmoothed band means differ
    // clearly.
    QVector<double> spectrum(3694);
    for (int i = 0; i < spectrum.size(); ++i)
        spectrum[i] = 40.0 + 30.0 * std::sin(i / 37.0) + ((i * 7919) % 13) * 0.7;
    // The filter needs an odd window, and span | 1 makes an even one odd. Below 5 there is nothing
    // to fit an order 4 polynomial to, so the values are averaged as they are.
    const QString script = QStringLiteral(R"(
import sys, numpy as np
from scipy.signal import savgol_filter
x = np.array([float(v) for v in sys.argv[1].split(',')])
for arg in sys.argv[2:]:
    c, h, span = (int(v) for v in arg.split(':'))
    y = savgol_filter(x, span | 1, 4) if span >= 5 else x
    print(repr(float(np.mean(y[c - h:c + h + 1]))))
)");
    struct Case {
        double nm;
        double band;
        int span;
    };
    // At 0.25 nm a pixel from 300 nm, the first case is pixel 1200 with 10 pixels each side, 21
    // values in all. The second averages a single smoothed value and the third has smoothing off.
    const Case cases[] = {{600.0, 5.0, 11}, {600.0, 0.0, 7}, {500.0, 10.0, -1}, {900.0, 2.0, 21}};
    QStringList arguments{Join(spectrum)};
    QVector<double> ours;
    for (const Case &c : cases) {
        ASSERT_TRUE(s.SetTimeAcquisitionWavelength(c.nm));
        s.SetTimeAcquisitionBandwidth(c.band);
        // The result is not asserted because the span of -1 is stored but refused, and it is
        // wanted here.
        s.SetTimeAcquisitionSmoothingSpan(c.span);
        ours << s.GetAverageOfSmoothedData(spectrum);
        arguments << QStringLiteral("%1:%2:%3")
                         .arg(s.GetTimeAcquisitionPixel())
                         .arg(s.GetTimeAcquisitionHalfWidth())
                         .arg(c.span);
    }
    const QList<QVector<double>> lines = PythonLines(script, arguments);
    ASSERT_EQ(lines.size(), int(std::size(cases)));
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_NEAR(ours[i], lines[i][0], 1e-9) << i;
    // A band that does not fit the spectrum gives 0.
    EXPECT_EQ(s.GetAverageOfSmoothedData(QVector<double>(100, 5.0)), 0.0);
}

// Hostile devices while sampling: each failure ends sampling with exactly one error event 2;
// a shorter spectrum restarts averaging and comes out alone, never mixed with earlier ones.
TEST(OOInterface, HostileDevicesWhileSampling) {
    struct Case {
        const char *name;
        int product;
        ZData::InterfaceType::Enum type;
        std::function<void(Device &)> fault;
    };
    // The faults cover no answer at all, a lost device, and answers that are too short: a packet
    // under 8 bytes, a spectrum of one byte, which is less than one two-byte pixel, and a first
    // read cut to 100 bytes.
    const Case cases[] = {
        {"silence", 0x0020, kOrvek, [](Device &d) { d.silent = true; }},
        {"unplugged", 0x1022, kOcean, [](Device &d) { d.plugged = false; }},
        {"packet answer under 8", 0x8866, kKelvo, [](Device &d) { d.packetAnswerLength = 7; }},
        {"empty spectrum", 0x0020, kOrvek, [](Device &d) { d.spectrumBytes = 1; }},
        {"short high-speed first read", 0x1022, kOcean, [](Device &d) { d.firstReadBytes = 100; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpectrometerRig rig(c.product, c.type, true);
        ASSERT_TRUE(rig.spectrometer->SetUsbDriver(rig.usb));
        OrvekSensor *sensor = rig.AddSensor();
        ASSERT_NE(sensor, nullptr);
        sensor->SetSamplePeriod(0.05);
        DeliveryRecorder recorder;
        recorder.Listen(sensor->GetAllMeasurements());
        ASSERT_TRUE(rig.spectrometer->PreStartSampling());
        ASSERT_TRUE(rig.spectrometer->StartSampling(0xFFFE));
        // One good spectrum has to arrive first, so that the fault strikes a running acquisition
        // and not the start.
        ASSERT_TRUE(rig.PollDataUntil([&] { return recorder.mBursts[5] >= 1; }));
        rig.Change(c.fault);
        ASSERT_TRUE(rig.PollDataUntil([&] { return !rig.spectrometer->IsSampling(); }));
        const int delivered = recorder.mBursts[5];
        // Sampling is over by now, so these extra polls must neither repeat the error nor deliver
        // another spectrum.
        for (int i = 0; i < 5; ++i)
            rig.spectrometer->PollForData();
        EXPECT_EQ(rig.errors.mCodes, std::vector<int>{Quorv::ErrorCode::DataReadError});
        EXPECT_EQ(recorder.mBursts[5], delivered);
    }

    // A shorter spectrum: averaging starts over with it, and a smoothing span too wide for it
    // leaves it as read.
    bool shortSpectra = false;
    SpectrometerRig rig(0x1030, kOcean, false, false, [&shortSpectra](Device &d) {
        // The two levels lie 2000 counts apart, so even one old read left in the average would
        // show in the values.
        d.counts = [&shortSpectra](int pixel, int, int) { return (shortSpectra ? 3000 : 1000) + pixel; };
    });
    ASSERT_TRUE(rig.spectrometer->SetUsbDriver(rig.usb));
    OrvekSensor *sensor = rig.AddSensor();
    ASSERT_NE(sensor, nullptr);
    sensor->SetSamplePeriod(0.05);
    DeliveryRecorder recorder;
    recorder.Listen(sensor->GetAllMeasurements());
    rig.spectrometer->SetAveraging(4);
    ASSERT_TRUE(rig.spectrometer->SetSmoothingSpan(10));
    ASSERT_TRUE(rig.spectrometer->PreStartSampling());
    ASSERT_TRUE(rig.spectrometer->StartSampling(0xFFFE));
    ASSERT_TRUE(rig.PollDataUntil([&] { return recorder.mBursts[5] >= 2; }));
    // Level and length change in one step, so no long spectrum with the new level can be read in
    // between.
    rig.Change([&shortSpectra](Device &d) {
        shortSpectra = true;
        d.spectrumBytes = 2 * 15; // 15 pixels: 2 x 10 + 1 > 15
    });
    // Nine values remain because the first six of the 15 pixels are dropped. back() is valid here,
    // as two bursts have already been recorded.
    ASSERT_TRUE(rig.PollDataUntil([&] { return recorder.mBlocks[5].back().size() == 15 - 6; }));
    rig.spectrometer->StopSampling();
    const std::vector<ZPointEx<double>> &last = recorder.mBlocks[5].back();
    // Pixel 6 gives 3006 / 327.67, about 9.174 percent of a full scale of 32767. Mixed with one
    // earlier read it would be near 6.1.
    for (size_t i = 0; i < last.size(); ++i)
        EXPECT_NEAR(last[i].y, (3000 + 6 + int(i)) / 327.67, 1e-12) << i;
    EXPECT_TRUE(rig.errors.mCodes.empty());
}

// The calibration file, written and read against Python's struct; hostile "FileName" values are not
// followed and saving names a new file.
TEST(OOInterface, CalibrationFileBothWays) {
    StagingEnvironment environment;
    QTemporaryDir staging;
    // The folder has to be set and its sub-folders made before anything is saved, as the
    // calibration file goes into data/ below it.
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    ZModuleInstance::CreateStagingSubDirectories();
    SpectrometerRig rig(0x0020, kOrvek);
    OOInterface &s = *rig.spectrometer;
    ASSERT_TRUE(s.SetUsbDriver(rig.usb));

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Interface"));
    // A reference without a dark writes no file and no element.
    ASSERT_TRUE(s.SaveReference());
    ASSERT_TRUE(s.Save(element));
    EXPECT_TRUE(element.firstChildElement(QStringLiteral("SpectrometerCal")).isNull());
    EXPECT_EQ(element.attribute(QStringLiteral("SerialNumber")), QStringLiteral("SIM0001"));

    ASSERT_TRUE(s.SaveDark());
    // A new element, so nothing from the first save can be mistaken for the result of this one.
    element = document.createElement(QStringLiteral("Interface"));
    ASSERT_TRUE(s.Save(element));
    const QString name =
        element.firstChildElement(QStringLiteral("SpectrometerCal")).attribute(QStringLiteral("FileName"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^data/SpecCal_[0-9a-f]{8,}_[0-9]+\\.tmp$")).match(name).hasMatch())
        << name.toStdString();
    const QString path = staging.filePath(name);
    const OOInterface::Spectra spectra = s.GetSpectra();
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, n = struct.unpack_from('<II', data)
values = struct.unpack_from('<%dd' % (3 * n), data, 8)
print(hex(magic), n, len(data))
print(','.join(repr(v) for v in values))
)"),
                          &out, {path}))
        << out.constData();
    const QList<QByteArray> lines = out.split('\n');
    // 8 bytes of header and 3 x 3694 doubles of 8 bytes make 8 + 88656 = 88664.
    EXPECT_EQ(lines[0], "0x469ac327 3694 88664");
    // An exact comparison works because repr writes each double so that it reads back the same.
    // The order in the file is reference, dark, wavelengths.
    EXPECT_EQ(Numbers(lines[1]), spectra.mReference + spectra.mDark + spectra.mWavelengths);

    // Python writes files for a fresh interface to open.
    struct Case {
        const char *name;
        QString fileName;
        int n;
        int bytes; // -1: as many as n needs
        // Whether the values are taken over. Followed is weaker: the name is accepted and kept
        // even if the content is refused, as with a wrong count or a file cut short.
        bool restored;
        bool followed;
    };
    // The count must be 3694, so both fewer and more values are refused. The file cut short has
    // 88656 bytes, one double less than it needs. Only names directly in data/ are followed, with
    // either kind of slash, and an absolute path is refused even though it leads to the same file.
    const Case cases[] = {
        {"3694 values", "data/cal.tmp", 3694, -1, true, true},
        {"backslash", "data\\cal.tmp", 3694, -1, true, true},
        {"1000 values", "data/cal.tmp", 1000, -1, false, true},
        {"5000 values", "data/cal.tmp", 5000, -1, false, true},
        {"cut short", "data/cal.tmp", 3694, 24 * 3694, false, true},
        {"outside the staging folder", "../cal.tmp", 3694, -1, false, false},
        {"up and back", "data/../../cal.tmp", 3694, -1, false, false},
        {"absolute", "", 3694, -1, false, false},
        {"another folder", "images/cal.tmp", 3694, -1, false, false},
        {"sub-folder", "data/x/cal.tmp", 3694, -1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString fileName =
            c.fileName.isEmpty() ? staging.filePath(QStringLiteral("data/cal.tmp")) : c.fileName;
        // The file is really written for each case, outside the staging folder too, so a refusal
        // comes from the name and not from a missing file.
        const QString target = c.fileName.isEmpty()
                                   ? fileName
                                   : staging.path() + QLatin1Char('/') + QString(fileName).replace('\\', '/');
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(RunPython(QStringLiteral(R"(
import struct, sys
n, cut = int(sys.argv[2]), int(sys.argv[3])
data = struct.pack('<II', 0x469AC327, n) + struct.pack('<%dd' % (3 * n), *([0.5 + i for i in range(n)] + [0.25] * n + [400.0] * n))
open(sys.argv[1], 'wb').write(data[:cut] if cut >= 0 else data)
)"),
                              &out, {target, QString::number(c.n), QString::number(c.bytes)}))
            << out.constData();
        QDomElement saved = document.createElement(QStringLiteral("Interface"));
        saved.setAttribute(QStringLiteral("SerialNumber"), QStringLiteral("SIM0001"));
        QDomElement cal = document.createElement(QStringLiteral("SpectrometerCal"));
        cal.setAttribute(QStringLiteral("FileName"), fileName);
        saved.appendChild(cal);
        OOInterface opened(kOrvek);
        // Open succeeds in each case: a calibration that can't be used is dropped without failing
        // the document.
        EXPECT_TRUE(opened.Open(saved));
        EXPECT_EQ(opened.HasReference(), c.restored);
        EXPECT_EQ(opened.HasDark(), c.restored);
        // The reference was written as 0.5 + i, so value 10 is 10.5. Index 3693 is the last dark
        // value and shows that the whole array was read.
        if (c.restored) {
            const OOInterface::Spectra restored = opened.GetSpectra();
            EXPECT_EQ(restored.mReference.value(10), 10.5);
            EXPECT_EQ(restored.mDark.value(3693), 0.25);
            EXPECT_EQ(opened.GetSerialNumber(), QStringLiteral("SIM0001"));
            // Saved again with no device attached: the same element and the same bytes, the
            // wavelengths the calibration was taken with included.
            QFile written(target);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            const QByteArray bytes = written.readAll();
            written.close();
            // Removed first, so the bytes compared below can only come from the new save. The
            // wavelengths were all written as 400, which no real table would give, so equal bytes
            // prove that the stored ones were kept.
            ASSERT_TRUE(QFile::remove(target));
            QDomElement again = document.createElement(QStringLiteral("Interface"));
            ASSERT_TRUE(opened.Save(again));
            EXPECT_EQ(again.firstChildElement(QStringLiteral("SpectrometerCal")).attribute(QStringLiteral("FileName")),
                      c.fileName);
            QFile rewritten(target);
            ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
            EXPECT_TRUE(rewritten.readAll() == bytes);
        }
        EXPECT_EQ(opened.GetCalibrationFileName(), c.followed ? c.fileName : QString());
        if (!c.followed) {
            QDomElement again = document.createElement(QStringLiteral("Interface"));
            opened.Save(again);
            EXPECT_TRUE(opened.GetCalibrationFileName().startsWith(QStringLiteral("data/SpecCal_")));
        }
        // Clears the file for the next case and keeps those written outside the temporary folder
        // from staying behind.
        QFile::remove(target);
    }
}

// Attaching another spectrometer clears a stored calibration; the same serial number and pixel
// count keep it.
TEST(OOInterface, ReattachKeepsOrClearsCalibration) {
    struct Case {
        QByteArray serial;
        bool kept;
    };
    for (const Case &c : {Case{"SIM0001", true}, Case{"OTHER", false}}) {
        SCOPED_TRACE(c.serial.constData());
        SpectrometerRig rig(0x0020, kOrvek);
        ASSERT_TRUE(rig.spectrometer->SetUsbDriver(rig.usb));
        ASSERT_TRUE(rig.spectrometer->SaveDark());
        ASSERT_TRUE(rig.spectrometer->SaveReference());
        // Detaching alone must not clear anything, because the interface can't know yet which
        // device comes next. The decision falls at the following attach.
        ASSERT_TRUE(rig.spectrometer->SetUsbDriver(nullptr));
        EXPECT_FALSE(rig.spectrometer->IsConnectedToHardware());
        EXPECT_TRUE(rig.spectrometer->HasDark());
        // Product and pixel count stay as they were, so the serial number alone decides the
        // outcome.
        rig.Change([&c](Device &d) { d.serial = c.serial; });
        ASSERT_TRUE(rig.spectrometer->SetUsbDriver(rig.usb));
        EXPECT_EQ(rig.spectrometer->HasDark(), c.kept);
        EXPECT_EQ(rig.spectrometer->HasReference(), c.kept);
    }
}

// The automatic integration time halves the range ten times towards the time whose maximum stays
// within 3 points of the one-second maximum; a device that stops answering fails it and the next
// poll reports one error 2.
TEST(OOInterface, AutoSetIntegrationTime) {
    SpectrometerRig rig(0x0020, kOrvek);
    OOInterface &s = *rig.spectrometer;
    ASSERT_TRUE(s.SetUsbDriver(rig.usb));
    // The peak is 95 % of full scale per 100 ms, saturating at 100 %.
    rig.Change([](Device &d) {
        d.counts = [](int pixel, int us, int) {
            return pixel == 1000 ? std::min(4095, int(4095 * 0.95 * us / 100000.0)) : 10;
        };
    });
    // Empties the log of what attaching sent, so the count below covers the search alone.
    rig.simulator->TakeLog();
    ASSERT_TRUE(s.AutoSetIntegrationTime());
    // The same search worked out here, in microseconds. The one-second read saturates at 100, so a
    // time is too short while its maximum is below 97. The first middle, 505000, saturates and
    // becomes the upper end; 71875 gives about 68 and becomes the lower. Ten rounds end near 102
    // ms, where the peak reaches 97.
    int shortTime = 10000, longTime = 1000000, mid = 0;
    for (int round = 0; round < 10; ++round) {
        mid = (shortTime + longTime) / 2;
        const double v = std::min(4095, int(4095 * 0.95 * mid / 100000.0)) / 40.95;
        (100.0 > v + 3.0 ? shortTime : longTime) = mid;
    }
    EXPECT_EQ(s.GetIntegrationTime(), mid);
    // The device must hold the result too, not just the interface.
    EXPECT_EQ(rig.simulator->Read<int>(rig.key, [](const Device &d) { return d.integrationUs; }), mid);
    int spectra = 0;
    for (const std::string &entry : rig.simulator->TakeLog())
        spectra += entry.rfind("out 0x09", 0) == 0;
    // One read at one second for comparison and one for each of the ten rounds.
    EXPECT_EQ(spectra, 11);

    // A cancel from the progress display passes on to the caller and ends sampling with an error.
    struct CancellingWorkspace : IWorkspace {
        void TaskStarted(ZProgressTask *) override {}
        void TaskCompleted(ZProgressTask *) override {}
        void TaskUpdated(ZProgressTask *task) override {
            // Throws from inside the search once three steps are done, which is how a cancel
            // reaches code that only reports progress.
            if (task->GetStepsDone() >= 3)
                throw ProgressCancelException();
        }
        QWidget *GetProgressDialog(bool, QString &, QString &) override { return nullptr; }
        void RemoveProgressDialog() override {}
        void ResetForNewDocument() override {}
        void BeforeResetSubSystems() override {}
        void AfterResetSubSystems() override {}
        void Save(QDomElement &) override {}
        void Open(QDomElement &) override {}
    } workspace;
    IWorkspace::sInstance = &workspace;
    EXPECT_THROW(s.AutoSetIntegrationTime(), ProgressCancelException);
    // Reset before any other call, as the workspace is a local object and the static pointer would
    // outlive it. EXPECT_THROW doesn't leave the test, so this line is reached even if nothing is
    // thrown.
    IWorkspace::sInstance = nullptr;
    s.PollForData();
    EXPECT_EQ(rig.errors.mCodes, std::vector<int>{Quorv::ErrorCode::DataReadError});

    // A spectrum of 40 values or fewer has no maximum; a silent device fails the search.
    rig.Change([](Device &d) { d.spectrumBytes = 80; });
    EXPECT_EQ(s.GetMaxSpectrumValue(50000), 0.0);
    rig.Change([](Device &d) { d.spectrumBytes = 82; });
    EXPECT_GT(s.GetMaxSpectrumValue(50000), 0.0);
    rig.Change([](Device &d) { d.silent = true; });
    EXPECT_FALSE(s.AutoSetIntegrationTime());
    s.PollForData();
    s.PollForData();
    // Two in total: one from the cancelled search and one from the silent device. The second of
    // the two polls adds none.
    EXPECT_EQ(rig.errors.mCodes, std::vector<int>(2, Quorv::ErrorCode::DataReadError));
}

// Lamps: the stored states go on at the start of sampling and all go off at its end; over the
// Bluetooth link a connection poll reads information string 1 at most every two seconds.
TEST(OOInterface, LampsAndLinkKeepAlive) {
    SpectrometerRig rig(0x0020, kOrvek, false, true);
    OOInterface &s = *rig.spectrometer;
    ASSERT_TRUE(s.SetUsbDriver(rig.usb));
    EXPECT_EQ(s.GetConnectionType(), 2);
    EXPECT_EQ(s.GetSerialPortName(), QStringLiteral("Spectrometer-SIM"));
    rig.simulator->TakeLog();
    // The two polls follow each other well within two seconds, so the second must not read again.
    s.PollForConnections();
    s.PollForConnections();
    int infoReads = 0;
    for (const std::string &entry : rig.simulator->TakeLog())
        infoReads += entry == "in 0x05 v1 i0 128";
    EXPECT_EQ(infoReads, 1);

    EXPECT_TRUE(s.SetLampState(3, true, false));
    EXPECT_TRUE(s.SetLampState(5, true, false));
    ASSERT_TRUE(s.PreStartSampling());
    ASSERT_TRUE(s.StartSampling(0xFFFE));
    // The refused calls must not disturb the running sampling; the lamps checked below are still
    // on.
    EXPECT_FALSE(s.StartSampling(0xFFFE)); // already sampling
    EXPECT_FALSE(s.PreStartSampling());
    const auto lamps = [&rig] {
        return rig.simulator->Read<QString>(rig.key, [](const Device &d) {
            QString on;
            for (bool lamp : d.lamps)
                on += lamp ? '1' : '0';
            return on;
        });
    };
    // One digit for each lamp, lamp 0 first, so the ones stand at positions 3 and 5.
    EXPECT_EQ(lamps(), QStringLiteral("00010100"));
    s.StopSampling();
    EXPECT_EQ(lamps(), QStringLiteral("00000000"));
}
