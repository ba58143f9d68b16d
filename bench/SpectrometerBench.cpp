// Spectra per second on one thread: a simulated 3,694-pixel spectrometer read through the driver,
// averaged, smoothed and turned into the five spectra and five time points by the interface's
// acquisition step, and handed to the ten measurements of sensor 3001 by PollForData; against a
// plain loop doing the same arithmetic on the same words into the same subscriber.
#include "support/SpectrometerSimulator.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"
#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OOInterface.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/TestPaths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kPixels = 3694;
constexpr int kReads = 16; // distinct spectra the device cycles through

// Repeatable counts from 600 to 3099 that differ between pixels and reads: pixel 0 of read 1 gives
// 600 + 104729 % 2500 = 2829. Both benchmarks draw on this function, so they process the same kind
// of data.
int Counts(int pixel, int read) {
    return 600 + (pixel * 7919 + read * 104729) % 2500;
}

// What a measurement's subscriber does with a block: it reads every point.
class Sink : public ZEventHandlerHost {
public:
    void OnNewData(Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &args) {
        Take(args.GetPoints(), args.GetCount());
    }
    // Both benchmarks end here, so the subscriber's cost is the same on each side. The sum makes
    // every point's y value count towards a result that is used after the loop.
    void Take(const ZPointEx<double> *points, int count) {
        for (int i = 0; i < count; ++i)
            mSum += points[i].y;
        mPoints += count;
    }
    double mSum = 0.0;
    long long mPoints = 0;
};

// Brings up the whole chain from datasheets to sampling and takes it down again. The constructor
// returns early with ok false if the driver, the sensor or its ten measurements are absent; no
// delegate is attached and sampling is not prepared then, so check ok before acquiring.
struct Pipeline {
    Pipeline(int averaging, int span) {
        OOInterface::SetLampSettleTime(0);
        OOInterface::SetCalibrationSettleTime(0);
        // Releasing first makes every Pipeline load its datasheets into a new instance. The sheets
        // are loaded and summarized before the hardware layer starts and builds its sensors.
        DatasheetManager::ReleaseInstance();
        const QString folder = PrismTest::SourcePath(QStringLiteral("/resources/Sensors/"));
        DatasheetManager::instance()->LoadIndex(folder);
        ZHWResourceInfo::Instance()->BuildStringMaps(folder + QStringLiteral("DatasheetStrings_enu.txt"));
        DatasheetManager::instance()->SummarizeSensors();
        // The running layer builds the interface's sensors, as in the program. It looks at no bus:
        // the benchmark hands the simulated device to the interface itself. Its timers fire only
        // in an event loop, which the benchmark does not run, so the polls measured are the only ones.
        UsbDriverMgrList::SetManagerFactory([](bool) { return std::vector<std::unique_ptr<UsbDriverMgr>>(); });
        OrvekHardware::Start(true);

        auto owned = std::make_unique<SpectrometerSimulator>();
        // Ownership moves to the driver manager below; this plain pointer is kept only to change
        // the device's counts later and must not be used once the manager is gone.
        simulator = owned.get();
        simulator->SetLogging(false);
        SpectrometerSimulator::Device &device = simulator->AddModel(0x0020);
        key = device.key;
        manager = std::make_unique<LibUsbDriverMgr>(std::move(owned));
        manager->SetRescanCounter(1);
        // Reports the simulated device to the catcher, whose driver pointer the interface needs
        // next, so this has to come before SetUsbDriver.
        manager->CheckDevices(&catcher);
        spectrometer = std::make_unique<OOInterface>(ZData::InterfaceType::Spectrometer);
        ok = catcher.mDriver && spectrometer->SetUsbDriver(catcher.mDriver);
        spectrometer->PollForConnections();
        OrvekSensor *sensor = spectrometer->GetChannelList().first()->GetOrvekSensor();
        // Ten measurements are the five spectra and the five time points that the plain loop also
        // hands over.
        ok = ok && sensor && sensor->GetAllMeasurements().size() >= 10;
        if (!ok)
            return;
        for (OrvekMeasurement *m : sensor->GetAllMeasurements())
            m->NewData.AddDelegate(
                ZTwoArgDelegate<Sink, Sink, Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &>(
                    &sink, &Sink::OnNewData));
        // The dark and the reference are taken from patterns 1 to 16; the sampled spectra then
        // cycle through patterns 0 to 15. The calibration must be saved before the second change.
        simulator->Change(key, [](SpectrometerSimulator::Device &d) {
            d.counts = [](int p, int, int r) { return Counts(p, 1 + r % kReads); };
        });
        spectrometer->SaveDark();
        spectrometer->SaveReference();
        simulator->Change(key, [](SpectrometerSimulator::Device &d) {
            d.counts = [](int p, int, int r) { return Counts(p, r % kReads); };
        });
        // Set after the calibration, so averaging and smoothing from the benchmark's arguments do
        // not apply to the saved dark and reference. PreStartSampling comes last, when all
        // settings are in place.
        spectrometer->SetAveraging(averaging);
        spectrometer->SetSmoothingSpan(span);
        spectrometer->SetTimeAcquisitionWavelength(600.0);
        spectrometer->SetTimeAcquisitionBandwidth(5.0);
        spectrometer->PreStartSampling();
    }
    // The order matters: the interface goes before the manager whose driver it was given, and the
    // hardware layer stops before the datasheets are released. Doing it in the body also keeps the
    // sink, a member destroyed later, alive while the measurements' delegates may still point to
    // it.
    ~Pipeline() {
        spectrometer.reset();
        manager.reset();
        OrvekHardware::Stop();
        UsbDriverMgrList::SetManagerFactory(nullptr);
        DatasheetManager::ReleaseInstance();
    }

    // Remembers the driver last added without owning it; any removal clears it, which is enough
    // for a single device.
    struct Catcher : UsbDriverEventHandler {
        void OnDeviceAdded(UsbDriver *driver) override { mDriver = driver; }
        void OnDeviceRemoved(UsbDriver *) override { mDriver = nullptr; }
        UsbDriver *mDriver = nullptr;
    };

    Catcher catcher;
    SpectrometerSimulator *simulator = nullptr;
    quint32 key = 0;
    std::unique_ptr<LibUsbDriverMgr> manager;
    std::unique_ptr<OOInterface> spectrometer;
    Sink sink;
    bool ok = false;
};

void BM_SpectrometerPipeline(benchmark::State &state) {
    Pipeline pipeline(int(state.range(0)), int(state.range(1)));
    if (!pipeline.ok) {
        state.SkipWithError("the simulated spectrometer did not come up");
        return;
    }
    for (auto _ : state) {
        // AcquireOnce computes the spectra and PollForData delivers them to the sink, so both
        // belong to the timed step. After SkipWithError the loop must be left at once.
        if (!pipeline.spectrometer->AcquireOnce()) {
            state.SkipWithError("read failed");
            break;
        }
        pipeline.spectrometer->PollForData();
    }
    benchmark::DoNotOptimize(pipeline.sink.mSum);
    state.counters["spectra/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same work by hand: decode the device's words, smooth, average, derive, take the band means
// and hand the valid points of the five spectra and the five time points to the same subscriber.
void BM_PlainLoop(benchmark::State &state) {
    const int averaging = int(state.range(0)), span = int(state.range(1));
    // Encoded before the timed loop, as little-endian 16-bit words, 7,388 bytes per spectrum, so
    // that only the decoding is measured.
    std::vector<QByteArray> raws(kReads);
    for (int r = 0; r < kReads; ++r) {
        raws[size_t(r)].resize(2 * kPixels);
        for (int i = 0; i < kPixels; ++i)
            qToLittleEndian<quint16>(quint16(Counts(i, r)),
                                     reinterpret_cast<uchar *>(raws[size_t(r)].data()) + 2 * i);
    }
    std::vector<double> dark(kPixels), reference(kPixels), blackbody(kPixels), wavelengths(kPixels);
    for (int i = 0; i < kPixels; ++i) {
        // Dividing by 40.95 maps the counts 600 to 3099 onto about 14.7 to 75.7. The same divisor
        // is applied to the samples in the loop, so that they can be subtracted and divided
        // consistently.
        dark[size_t(i)] = Counts(i, 1) / 40.95;
        reference[size_t(i)] = Counts(i, 2) / 40.95 + 10.0;
        wavelengths[size_t(i)] = 340.0 + 0.2 * i;
        blackbody[size_t(i)] = 0.5;
    }
    // Holds the last spectra for the mean, one slot each. With averaging 25, the 26th spectrum
    // overwrites slot 0; averaging must be at least 1 because it is also the divisor of the slot
    // index.
    std::vector<std::vector<double>> ring(static_cast<size_t>(averaging), std::vector<double>(kPixels));
    std::vector<double> copy(kPixels), sum(kPixels), current(kPixels), dc(kPixels), t(kPixels), a(kPixels),
        rel(kPixels);
    std::vector<ZPointEx<double>> points(kPixels);
    // Pixel c lies at 340 + 0.2 * 1300 = 600, the wavelength given to the interface, and h takes
    // 12 pixels to each side, 25 in all, for its bandwidth of 5.
    const int first = 206, last = kPixels - 1, c = 1300, h = 12;
    Sink sink;
    long long read = 0, count = 0;
    for (auto _ : state) {
        const auto *b = reinterpret_cast<const uchar *>(raws[size_t(read++ % kReads)].constData());
        std::vector<double> &target = ring[size_t(count % averaging)];
        for (int i = 0; i < kPixels; ++i)
            target[size_t(i)] = qFromLittleEndian<quint16>(b + 2 * i) / 40.95;
        // A running mean over 2 * span + 1 pixels, 101 for span 50. The first window is summed in
        // full and written to pixel 50; each step then adds the entering pixel and drops the
        // leaving one, up to pixel 3643. The 50 pixels at each end keep their unsmoothed values.
        // The copy is needed because target is overwritten while its old values are still being
        // read.
        if (span > 0) {
            copy = target;
            double s = 0.0;
            for (int k = 0; k <= 2 * span; ++k)
                s += copy[size_t(k)];
            target[size_t(span)] = s / (2 * span + 1);
            for (int k = 0; k <= kPixels - 2 * span - 2; ++k) {
                s += copy[size_t(k + 2 * span + 1)] - copy[size_t(k)];
                target[size_t(span + 1 + k)] = s / (2 * span + 1);
            }
        }
        // Until the ring is full, only the slots already written are averaged: 1 for the first
        // spectrum, 2 for the second, at most averaging.
        const int n = int(std::min<long long>(count + 1, averaging));
        std::fill(sum.begin(), sum.end(), 0.0);
        for (int e = 0; e < n; ++e)
            for (int i = 0; i < kPixels; ++i)
                sum[size_t(i)] += ring[size_t(e)][size_t(i)];
        for (int i = 0; i < kPixels; ++i) {
            current[size_t(i)] = sum[size_t(i)] / n;
            dc[size_t(i)] = current[size_t(i)] - dark[size_t(i)];
            double r = reference[size_t(i)] - dark[size_t(i)];
            // The reference can equal the dark at a pixel; a divisor of 1 avoids the division by
            // zero.
            if (r == 0.0)
                r = 1.0;
            // A ratio of 0.5 stays as it is, 1.0 becomes 1.015 and is clipped to 1, and 0 becomes
            // -0.015 and is raised to 0.001. The logarithm therefore gets a positive number, and
            // the absorbance stays between 0 and 3.
            const double tr = std::clamp((dc[size_t(i)] / r - 0.5) * 1.03 + 0.5, 0.001, 1.0);
            t[size_t(i)] = 100.0 * tr;
            a[size_t(i)] = -std::log10(tr);
            rel[size_t(i)] = tr * blackbody[size_t(i)];
        }
        // Raised only after the ring slot and n were derived from the old value; the first time
        // point therefore lies at 1.0.
        ++count;
        for (const std::vector<double> *spectrum : {&current, &dc, &a, &t, &rel}) {
            double band = 0.0;
            for (int i = c - h; i <= c + h; ++i)
                band += (*spectrum)[size_t(i)];
            ZPointEx<double> point(count * 1.0, band / (2 * h + 1));
            sink.Take(&point, 1);
        }
        // Pixels 206 to 3693 are handed over, 3,488 points per spectrum. With the five time points
        // the sink takes 17,445 points in each iteration.
        for (const std::vector<double> *spectrum : {&current, &dc, &a, &t, &rel}) {
            int m = 0;
            for (int k = std::max(6, first); k <= last; ++k)
                points[size_t(m++)] = ZPointEx<double>(wavelengths[size_t(k)], (*spectrum)[size_t(k)]);
            sink.Take(points.data(), m);
        }
    }
    benchmark::DoNotOptimize(sink.mSum);
    state.counters["spectra/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

// The pairs are averaging and smoothing span: first neither, then 25 spectra with a 101-pixel
// window. Keep them equal in both lines, or the results cannot be compared.
BENCHMARK(BM_SpectrometerPipeline)->Args({1, 0})->Args({25, 50})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoop)->Args({1, 0})->Args({25, 50})->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    // The hardware layer's objects belong to the application's thread.
    QCoreApplication app(argc, argv);
    // The benchmarks run inside main while app exists, so each Pipeline is built and destroyed
    // within the application's lifetime.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
