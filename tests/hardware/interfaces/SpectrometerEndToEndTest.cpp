// Each spectrometer family from its simulated device through the running hardware layer into the
// running repository: the device is found, its interface made, sensor 3001 put on it and its
// measurements taken up by the repository; after dark, reference and a short run, the run's spectrum
// sets hold the last spectrum over the valid wavelengths and its time sets the values at the chosen
// wavelength at 0, p, 2p, ...
#include "hardware/interfaces/SpectrometerRig.h"
#include "hardware/support/HardwareFakes.h"
#include "support/SimulatedSpectrometerBus.h"

#include "base/PythonRunner.h"
#include "data/storage/DataSetTestSupport.h"

#include "data/core/ZDataRepository.h"
#include "data/measurements/ZDataMeasurement.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "support/PollUntil.h"

#include <QTemporaryFile>

namespace {

// One device to simulate and what the test expects of it. The product also picks the raw data
// conversion in the test's script, and the coefficients must be those of the simulated device, as
// the expected wavelengths come from them.
struct Variant {
    const char *name;
    int product;
    bool highSpeed;
    bool link;
    ZData::InterfaceType::Enum type;
    const char *coefficients; // the device's wavelength polynomial, c0 first
};

// The two 0x0020 entries differ in the link flag, which must show up as connection type 2 instead
// of 1. With their polynomial, pixel 100 lies at 340 + 20 - 0.15 + 0.001 = 359.851 nm.
const Variant kVariants[] = {
    {"USB4000", 0x1022, true, false, ZData::InterfaceType::OceanOptics, "339.52,0.3712,-1.625e-05,-2.5e-10"},
    {"USB2000", 0x1002, false, false, ZData::InterfaceType::OceanOptics, "339.52,0.3712,-1.625e-05,-2.5e-10"},
    {"OrvekUsb", 0x0020, false, false, ZData::InterfaceType::Spectrometer, "340,0.2,-1.5e-05,1e-09"},
    {"OrvekLink", 0x0020, false, true, ZData::InterfaceType::Spectrometer, "340,0.2,-1.5e-05,1e-09"},
    {"Brolight", 0x8866, false, false, ZData::InterfaceType::KelvoSpectrometer,
     "190.25,0.4375,-2.5e-05,1.5e-09"},
};

class SpectrometerEndToEnd : public DataSetTest, public testing::WithParamInterface<Variant> {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        OOInterface::SetCalibrationSettleTime(0);
        OOInterface::SetLampSettleTime(0);
        const Variant &v = GetParam();
        mBus = std::make_unique<SimulatedSpectrometerBus>(
            std::vector<SimulatedSpectrometerBus::Model>{{v.product, v.highSpeed, v.link}});
        mSimulator = &mBus->Simulator();
        mKey = mBus->Key(0);
        // The counts depend on pixel, read and scene: 60 to 120 in scene 0, 3000 to 3099 in scene
        // 1 and 900 to 1699 in scene 2. The wobble shifts from read to read, so a spectrum can be
        // traced back to its read: pixel 1 has 50 at read 0 and 42 at read 1. The history is
        // switched on before the layer starts, because the expected values are worked out from it.
        mBus->Change(0, [this](SpectrometerSimulator::Device &device) {
            device.keepHistory = true;
            device.counts = [this](int pixel, int, int read) {
                const int wobble = (pixel * 7919 + read * 104729) % 61;
                return mScene == 0   ? 60 + wobble
                       : mScene == 1 ? 3000 + wobble + pixel % 40
                                     : 900 + 5 * wobble + pixel % 500;
            };
        });
        // The simulated bus is set up by now, so the layer starts with the device in place. The
        // repository follows the layer, and TearDown stops them in the reverse order.
        OrvekHardware::Start(true);
        ZData::StartRepository();
        mHardware = OrvekHardware::Instance();
        ASSERT_NE(mHardware, nullptr);
        mErrors.Listen(*mHardware);
    }
    void TearDown() override {
        // These pointers belong to the repository and must not be kept past its stop. The bus goes
        // last, after the layer that uses it.
        mRunSets.clear();
        ZData::StopRepository();
        OrvekHardware::Stop();
        mBus.reset();
    }
    void SetScene(int scene) {
        // The change goes through the simulator for the sake of its lock, under which the counts
        // function reads mScene; the device itself stays as it is.
        mSimulator->Change(mKey, [this, scene](SpectrometerSimulator::Device &) { mScene = scene; });
    }

    ShippedCatalogue mCatalogue;
    CallLog mLog;
    // Takes the address of mLog, so it has to be declared after it.
    HardwareFixtureSeams mSeams{&mLog};
    std::unique_ptr<SimulatedSpectrometerBus> mBus;
    SpectrometerSimulator *mSimulator = nullptr; // owned by the bus manager
    quint32 mKey = 0;
    int mScene = 0; // read under the simulator's lock
    OrvekHardware *mHardware = nullptr;
    ErrorRecorder mErrors;
    std::vector<ZDataSet *> mRunSets; // the repository's
};

} // namespace

TEST_P(SpectrometerEndToEnd, DeviceToDataSets) {
    const Variant &v = GetParam();
    SimulatedSpectrometerBus::Poll();
    OOInterface *spectrometer = nullptr;
    for (Quorv::IInterface *interface : mHardware->GetInterfaces())
        if (auto *found = dynamic_cast<OOInterface *>(interface))
            spectrometer = found;
    ASSERT_NE(spectrometer, nullptr);
    EXPECT_EQ(spectrometer->GetInterfaceType(), v.type);
    EXPECT_EQ(spectrometer->GetConnectionType(), v.link ? 2 : 1);
    OrvekSensor *sensor = spectrometer->GetChannelList().first()->GetOrvekSensor();
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->GetID(), 3001);
    const OrvekMeasurementVector measurements = sensor->GetAllMeasurements();
    // Fatal, because the loops and the recorder's indices below rely on ten entries: 0 to 4 over
    // time, 5 to 9 the matching spectra.
    ASSERT_EQ(measurements.size(), 10);
    EXPECT_TRUE(spectrometer->KeepDisconnectedInterface());
    for (int m = 0; m < 10; ++m) {
        // Spectra come over wavelength; no measurement is sampled at a regular interval.
        EXPECT_EQ(measurements[m]->GetIndependentUnitType(),
                  m < 5 ? ZData::UnitType::Seconds : ZData::UnitType::nm)
            << m;
        EXPECT_FALSE(measurements[m]->GetMacro()->HasRegularTimeInterval()) << m;
    }
    // The running repository made a sensor measurement of each; a run gives each its data set.
    ZDataRepository *repository = ZDataRepository::Instance();
    ASSERT_NE(repository, nullptr);
    std::vector<ZDataMeasurement *> sources;
    // Filled in the order of the measurements, so index m means the same one in sources, mRunSets
    // and the recorder.
    for (OrvekMeasurement *measurement : measurements) {
        sources.push_back(dynamic_cast<ZDataMeasurement *>(repository->FindDataSource(measurement->GetEUID())));
        ASSERT_NE(sources.back(), nullptr) << measurement->GetID();
    }
    const auto kRun = ZData::DataParameter::DataGroup::Enum(1);
    repository->StartCollectingRunData(kRun, 1, QString(), ZData::RecordingMode::Continuous, 0.0, false,
                                       ZData::MaxTimeValue);
    DeliveryRecorder recorder;
    recorder.Listen(measurements);
    // The period is read back after it is set, and that value, not the 0.05 asked for, spaces the
    // expected times.
    sensor->SetSamplePeriod(0.05);
    const double period = sensor->GetSamplePeriod(true);

    Quorv::ISpectrometerSettings *settings = spectrometer->GetSpectrometerSettings();
    ASSERT_NE(settings, nullptr);
    // Dark, reference and run each need their own scene, as the transmittance is built from (run -
    // dark) / (reference - dark). Counts of 100, 3050 and 1500 give 1400 / 2950 = 0.4746, which
    // the script stretches about 0.5 by 1.03 to 0.4738, an absorbance of 0.324.
    ASSERT_TRUE(settings->SaveDark());
    SetScene(1);
    ASSERT_TRUE(settings->SaveReference());
    SetScene(2);
    ASSERT_TRUE(settings->SetTimeAcquisitionWavelength(600.0));
    ASSERT_TRUE(settings->SetTimeAcquisitionBandwidth(2.0));
    ASSERT_EQ(mHardware->StartSampling(false), Quorv::ErrorCode::Ok);
    // Not fatal, so that sampling and collecting are still stopped when the wait fails; the same
    // condition is asserted after that.
    EXPECT_TRUE(StepUntil([&] { mHardware->PollForData(); }, [&] { return recorder.mBursts[9] >= 3; }));
    mHardware->StopSampling(false, false);
    repository->StopCollectingRunData();
    for (ZDataMeasurement *source : sources) {
        ZDataSet *set = source->GetDataSet(kRun, 1);
        ASSERT_NE(set, nullptr);
        mRunSets.push_back(set);
    }
    ASSERT_GE(recorder.mBursts[9], 3);
    EXPECT_TRUE(mErrors.mCodes.empty());

    const QList<QByteArray> history = mSimulator->Read<QList<QByteArray>>(
        mKey, [](const SpectrometerSimulator::Device &d) { return d.history; });
    const OOInterface::Spectra spectra = spectrometer->GetSpectra();
    // The order must match sys.argv[1] to [8] in the script, with the file name as [9]. Seventeen
    // digits carry the period over without loss.
    QStringList arguments{QString::number(v.product),
                          QString::fromLatin1(v.coefficients),
                          QString::number(spectrometer->GetDriver().GetPixelCount()),
                          QString::number(spectrometer->GetDriver().GetMinimumWavelength()),
                          QString::number(spectrometer->GetDriver().GetMaximumWavelength()),
                          QString::number(spectrometer->GetTimeAcquisitionPixel()),
                          QString::number(spectrometer->GetTimeAcquisitionHalfWidth()),
                          QString::number(period, 'g', 17)};
    // The reads go through a file: a slow machine collects more of them than a command line holds.
    QTemporaryFile readFile;
    ASSERT_TRUE(readFile.open());
    for (const QByteArray &raw : history)
        readFile.write(raw.toHex() + '\n');
    // The script opens the file by name while it is still open here, so buffered lines must be
    // written out first.
    readFile.flush();
    arguments << readFile.fileName();
    // Works out the expected values independently from the raw reads. Products 0x1014 and 0x1002
    // send blocks of 64 low bytes and then 64 high bytes, the others little-endian 16-bit words;
    // low 0xD0 and high 0x07 make 2000, or 48.83 after division by 40.96. The valid range is
    // searched outwards from the middle pixel and starts no lower than pixel 6. Time values are
    // means over 2 * th + 1 pixels around tc.
    const QString script = QStringLiteral(R"(
import sys, numpy as np
product = int(sys.argv[1])
c = [float(x) for x in sys.argv[2].split(',')]
n, lo, hi, tc, th, p = int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7]), float(sys.argv[8])
def convert(raw):
    if product in (0x1014, 0x1002):
        b = np.frombuffer(raw[: (len(raw) // 128) * 128], np.uint8).reshape(-1, 128).astype(np.float64)
        return (b[:, 64:] * 256 + b[:, :64]).reshape(-1) / 40.96
    w = np.frombuffer(raw[: (len(raw) // 2) * 2], '<u2').astype(np.float64)[:n]
    return w / 40.95 if product in (0x0020, 0x8866) else w / 327.67
w = np.polyval(c[::-1], np.arange(n, dtype=np.float64))
first, last = 0, 0
if lo and hi:
    above = [q for q in range(n // 2, n) if w[q] > hi]
    last = above[0] if above else 0
    below = [q for q in range(n // 2, 0, -1) if w[q] < lo]
    first = below[0] if below else 0
if last == 0: last = n - 1
first = max(first, 6)
with np.errstate(over='ignore'):
    e = np.exp((14388.0 / (w / 1000.0 * 3100.0)).astype(np.float32)).astype(np.float64)
bb = 37405.0 / ((w / 1000.0) ** 5 * (e - 1.0)) / (1.288e-15 * 3100.0 ** 5)
raws = [convert(bytes.fromhex(x)) for x in open(sys.argv[9]).read().split()]
dark, ref, reads = raws[2], raws[5], raws[6:]
r = ref - dark
r[r == 0] = 1.0
print(','.join(repr(float(x)) for x in w[first:last + 1]))
band = lambda x: float(np.mean(x[tc - th:tc + th + 1]))
for k, cur in enumerate(reads):
    dc = cur - dark
    T = np.clip((dc / r - 0.5) * 1.03 + 0.5, 0.001, 1.0)
    A = -np.log10(T)
    rel = T * bb
    for y in (cur, dc, A, 100.0 * T, rel):
        print(','.join(repr(float(x)) for x in y[first:last + 1]))
    print(','.join(repr(x) for x in (k * p, band(cur), band(dc), band(A), band(100.0 * T), band(rel))))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, arguments)) << out.constData();
    QList<std::vector<double>> lines;
    for (const QByteArray &line : out.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        std::vector<double> numbers;
        for (const QByteArray &text : line.split(','))
            numbers.push_back(text.toDouble());
        lines << numbers;
    }
    // The first six reads belong to the calibration: the script takes the third as dark and the
    // sixth as reference.
    const int reads = history.size() - 6;
    ASSERT_EQ(lines.size(), 1 + 6 * reads);
    // The tolerance is relative above 1 and absolute below: at 1e-9, 1500 may be off by 1.5e-6 and
    // 0.2 by 1e-9.
    const auto close = [](const std::vector<double> &a, const std::vector<double> &b, double tolerance) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::fabs(a[i] - b[i]) > tolerance * std::max(1.0, std::fabs(b[i])))
                return false;
        return true;
    };

    // The spectrum sets' completed frame is the last spectrum delivered, over the valid wavelengths.
    const auto completed = [](const ZDataSet &set, bool x) {
        std::vector<double> values;
        for (unsigned i = 0; i < set.GetDataSizeCompletedBuffer(); ++i) {
            ZDataValue value;
            EXPECT_EQ(x ? set.GetIndependentValueAtIndexCompletedBuffer(i, value)
                        : set.GetDataAtIndexCompletedBuffer(i, value),
                      ZData::DataError::NoError);
            values.push_back(value.GetNumber());
        }
        return values;
    };
    const std::vector<double> intensity = completed(*mRunSets[5], false);
    int acquisition = -1;
    // The device may have been read again after the last delivery, so the matching read is
    // searched for from the end instead of being taken as the last.
    for (int k = reads - 1; k >= 0 && acquisition < 0; --k)
        if (close(intensity, lines[1 + 6 * k], 1e-9))
            acquisition = k;
    ASSERT_GE(acquisition, 0) << "the sets hold no spectrum of this run";
    std::vector<double> lastDelivered;
    for (const ZPointEx<double> &point : recorder.mBlocks[5].back())
        lastDelivered.push_back(point.y);
    // Compared exactly, since both sides should hold the same delivered doubles.
    EXPECT_EQ(intensity, lastDelivered);
    for (int m = 0; m < 5; ++m) {
        SCOPED_TRACE(testing::Message() << "measurement " << 5 + m);
        EXPECT_TRUE(close(completed(*mRunSets[size_t(5 + m)], true), lines[0], 1e-12));
        // Relative irradiance gets the wider tolerance, as its exponential is rounded to single
        // precision in the script.
        EXPECT_TRUE(close(completed(*mRunSets[size_t(5 + m)], false), lines[1 + 6 * acquisition + m],
                          m == 4 ? 1e-6 : 1e-9));
    }
    // The time sets: one point per acquisition delivered, at 0, p, 2p, ...
    for (int m = 0; m < 5; ++m) {
        SCOPED_TRACE(testing::Message() << "measurement " << m);
        const std::vector<double> xs = ReadXs(*mRunSets[size_t(m)]);
        const std::vector<double> ys = ReadYs(*mRunSets[size_t(m)]);
        // The time sets must reach at least the read found above. The upper bound also keeps the
        // line index below within range.
        ASSERT_GE(int(xs.size()), acquisition + 1);
        ASSERT_LE(int(xs.size()), reads);
        for (size_t k = 0; k < xs.size(); ++k) {
            // Entry 0 is the time, so measurement m is at 1 + m; m = 2 compares the mean
            // absorbance.
            const std::vector<double> &series = lines[1 + 6 * int(k) + 5];
            EXPECT_NEAR(xs[k], k * period, 1e-12);
            EXPECT_NEAR(ys[k], series[1 + size_t(m)],
                        (m == 4 ? 1e-6 : 1e-9) * std::max(1.0, std::fabs(series[1 + size_t(m)])));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, SpectrometerEndToEnd, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant> &info) {
                             // The name becomes the last part of the test's name, so it must be
                             // unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });
