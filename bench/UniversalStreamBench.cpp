// A universal interface streaming four analog sources (inputs A-D) in blocks of 16-bit frames
// (type 4) and of 32-bit sums (type 9), with digital words between them: 10^6 samples go through
// the driver's sample thread and the interface's PollForData into four voltage sensors. The
// reference computes the same volts in a plain loop and hands them to the same sensors. Both
// count the CPU time of the polling thread: the polls' decoding against the loop's; the waits
// between polls are not work.
// A second pair times one poll that decodes a full queue of the fastest stream.
#include "BenchCheck.h"

#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/interfaces/UX930Interface.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"

#include "devicecomm/universal/UX930Driver.h"
#include "devicecomm/usb/UsbDriver.h"
#include "devicecomm/usb/UsbDriverMgr.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"

#include "PointSink.h"
#include "support/TestPaths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// CPU time of the calling thread, in seconds.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

constexpr int kSources = 4;
const int kSamples = BenchPick(1000000, 64000);
const int kFrames = kSamples / kSources;
constexpr int kFramesPerBlock = 4000;

quint16 Raw(int frame, int source) {
    return quint16((frame * 37 + source * 4099) % 16384);
}

void Append32(QByteArray &bytes, quint32 value) {
    char b[4];
    qToLittleEndian<quint32>(value, b);
    bytes.append(b, 4);
}

// The stream: blocks of 4000 frames, type 4 and type 9 (sums of 8) in turn, each followed by a
// block of digital words on an empty input.
QByteArray Stream(int frames) {
    QByteArray stream;
    for (int first = 0, block = 0; first < frames; first += kFramesPerBlock, ++block) {
        const int n = std::min(kFramesPerBlock, frames - first);
        QByteArray payload;
        const bool sums = block % 2 == 1;
        if (sums)
            Append32(payload, 8);
        for (int f = first; f < first + n; ++f) {
            for (int s = 0; s < kSources; ++s) {
                if (sums) {
                    Append32(payload, quint32(Raw(f, s)) * 8 + 3);
                } else {
                    char b[2];
                    qToLittleEndian<quint16>(Raw(f, s), b);
                    payload.append(b, 2);
                }
            }
        }
        Append32(stream, 0xC3u | quint32(sums ? 9 : 4) << 8 | quint32(payload.size()) << 16);
        stream += payload;
        QByteArray words;
        for (int i = 0; i < 16; ++i)
            Append32(words, quint32(1) << 30 | quint32(3) << 26 | quint32(i * 100));
        Append32(stream, 0xC3u | 5u << 8 | quint32(words.size()) << 16);
        stream += words;
    }
    return stream;
}

// The device: each read of the stream endpoint takes up to 16 KiB of the stream in turn, no more
// than a device sending at the given rate has sent since the start (0: all of it at once); once it
// is used up it answers with empty reads, as the device does. While the host holds more than the
// backlog unread, the device keeps the rest in its own memory: a poll delayed by a loaded machine
// then slows the stream instead of overflowing the driver's queue and ending the run.
class StreamDevice : public UsbDriver {
public:
    explicit StreamDevice(const QByteArray &stream) : mStream(stream) {}
    void SetBacklog(std::function<long()> queued, long limit) {
        std::scoped_lock lock(mMutex);
        mQueued = std::move(queued);
        mBacklog = limit;
    }
    void Rewind(double bytesPerSecond) {
        std::scoped_lock lock(mMutex);
        mAt = 0;
        mRate = bytesPerSecond;
        mStart = std::chrono::steady_clock::now();
    }
    bool Done() {
        std::scoped_lock lock(mMutex);
        return mAt >= mStream.size();
    }
    bool VendorRequestIn(int, int, int, void *buffer, int length, int *transferred) override {
        if (buffer && length > 0)
            std::memset(buffer, 0, size_t(length));
        if (transferred)
            *transferred = length;
        return true;
    }
    bool VendorRequestOut(int, int, int, const void *, int) override { return true; }
    bool BulkReadRequest(int, void *buffer, int length, int *transferred) override {
        std::scoped_lock lock(mMutex);
        if (mQueued)
            length = int(std::clamp<long>(mBacklog - mQueued(), 0, length));
        int sent = int(mStream.size());
        if (mRate > 0) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - mStart;
            sent = int(std::min<double>(sent, elapsed.count() * mRate));
        }
        const int n = std::max(std::min(length, sent - mAt), 0);
        if (n > 0)
            std::memcpy(buffer, mStream.constData() + mAt, size_t(n));
        mAt += n;
        *transferred = n;
        return true;
    }
    bool ClearEpStall(int) override { return true; }

private:
    const QByteArray mStream;
    std::mutex mMutex;
    int mAt = 0;       // under mMutex
    double mRate = 0;  // under mMutex
    std::chrono::steady_clock::time_point mStart; // under mMutex
    std::function<long()> mQueued;                 // under mMutex: what the host holds unread
    long mBacklog = 0;                             // under mMutex
};

struct Rig {
    explicit Rig(const QByteArray &stream) : device(stream), interface(ZData::InterfaceType::UX930) {
        interface.SetUsbDriver(&device);
        for (int c = 0; c < kSources; ++c) {
            OrvekSensor *sensor = interface.AddSensor(interface.GetChannelList().at(4 + c), 6001, false);
            if (!sensor)
                return;
            sensor->SetSensorTurnedOn(true);
            sensor->SetSamplePeriod(0.001);
            sensors[size_t(c)] = sensor;
        }
        ok = interface.PreStartSampling();
        for (int c = 0; c < kSources; ++c) {
            for (OrvekMeasurement *measurement : sensors[size_t(c)]->GetAllMeasurements())
                measurement->GetMacro()->SetDataQueueSize(65536, true);
            sinks[size_t(c)].Listen(*sensors[size_t(c)]->FindMeasurement(0));
        }
    }
    ~Rig() { interface.SetUsbDriver(nullptr); }
    long Points() const {
        long points = 0;
        for (const PointSink &sink : sinks)
            points += sink.mPoints;
        return points;
    }
    StreamDevice device;
    UX930Interface interface;
    std::array<OrvekSensor *, kSources> sensors{};
    std::array<PointSink, kSources> sinks;
    bool ok = false;
};

bool LoadCatalogue() {
    static const bool loaded = [] {
        const QString folder = PrismTest::TestDataPath(QStringLiteral("/universal/"));
        ZHWResourceInfo::Instance()->BuildStringMaps(folder + QStringLiteral("DatasheetStrings_enu.txt"));
        // Sensors are found through the summary, as the program builds it at start-up.
        if (!DatasheetManager::instance()->LoadIndex(folder) || DatasheetManager::instance()->SummarizeSensors() == 0)
            return false;
        // The running layer builds the interface's sensors, as in the program. It looks at no bus:
        // the benchmark hands the simulated device to the interface itself, and polls it alone.
        UsbDriverMgrList::SetManagerFactory([](bool) { return std::vector<std::unique_ptr<UsbDriverMgr>>(); });
        OrvekHardware::Start(true);
        return OrvekHardware::Instance() != nullptr;
    }();
    return loaded;
}

void BM_PollForDataIntoSensors(benchmark::State &state) {
    if (!LoadCatalogue())
        return state.SkipWithError("no catalogue");
    Rig rig(Stream(kFrames));
    if (!rig.ok)
        return state.SkipWithError("configuration failed");
    // Half the driver's queue: room for the largest block (64 KB) and a read beside it.
    UX930Driver *driver = rig.interface.GetDriver();
    rig.device.SetBacklog([driver] { return driver->GetQueuedCount(); }, 131072);
    for (auto _ : state) {
        // 3 MB/s: a fast stream that a poll every 5 ms keeps well inside the driver's queue, even on
        // a loaded machine. A device without a rate would outrun any poll and overflow the queue.
        rig.device.Rewind(3e6);
        rig.interface.StartSampling(0xFFFE);
        const long target = rig.Points() + kSamples;
        double busy = 0;
        while (rig.Points() < target) {
            const double before = ThreadSeconds();
            rig.interface.PollForData();
            busy += ThreadSeconds() - before;
            if (!rig.interface.GetDriver()->IsSampling())
                return state.SkipWithError("the stream stopped");
            if (rig.Points() < target) // the layer polls every 50 ms; waiting is not work
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.SetIterationTime(busy);
        rig.interface.GetDriver()->StopSampling();
    }
    state.SetItemsProcessed(rig.Points());
}

void BM_PlainVoltsIntoSensors(benchmark::State &state) {
    if (!LoadCatalogue())
        return state.SkipWithError("no catalogue");
    Rig rig{QByteArray()};
    if (!rig.ok)
        return state.SkipWithError("configuration failed");
    const double clock = rig.interface.GetConverterClockPeriod(), period = rig.interface.GetAnalogSamplePeriod();
    const double offsets[2] = {rig.interface.GetConverterOffset(0), rig.interface.GetConverterOffset(1)};
    const QByteArray list = rig.interface.GetAnalogSourceList();
    std::vector<double> volts(kFramesPerBlock);
    double previous[kSources] = {};
    for (auto _ : state) {
        const double start = ThreadSeconds();
        bool first = true;
        for (int block = 0; block * kFramesPerBlock < kFrames; ++block) {
            const bool sums = block % 2 == 1;
            const int start = block * kFramesPerBlock, n = std::min(kFramesPerBlock, kFrames - start);
            for (int a = 0; a < kSources; ++a) {
                for (int f = 0; f < n; ++f) {
                    const double raw = sums ? double(quint32(Raw(start + f, a)) * 8 + 3) / 8 : double(Raw(start + f, a));
                    double v = 10.0 - raw * 20.0 / 16384.0 - offsets[a % 2];
                    if (a >= 2) {
                        const double m = first && f == 0 ? v : previous[a];
                        v = m + (v - m) * (1.0 - (a / 2) * clock / period);
                    }
                    previous[a] = v;
                    volts[size_t(f)] = 2 * v; // gain 1 on the inputs
                }
                rig.sensors[size_t(quint8(list[a]) - 4)]->ProcessData(
                    reinterpret_cast<const unsigned char *>(volts.data()), n * 8, false);
            }
            first = false;
        }
        state.SetIterationTime(ThreadSeconds() - start);
    }
    state.SetItemsProcessed(rig.Points());
}

// One poll's worth of the fastest stream: a full driver queue decoded by a single PollForData.
void BM_OnePollOfAFullQueue(benchmark::State &state) {
    if (!LoadCatalogue())
        return state.SkipWithError("no catalogue");
    const int frames = 16000; // 192 KB of frames and sums, most of the driver's 256 KB queue
    Rig rig(Stream(frames));
    if (!rig.ok)
        return state.SkipWithError("configuration failed");
    for (auto _ : state) {
        rig.device.Rewind(0);
        rig.interface.StartSampling(0xFFFE);
        while (!rig.device.Done())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QElapsedTimer timer;
        timer.start();
        rig.interface.PollForData();
        state.SetIterationTime(timer.nsecsElapsed() * 1e-9);
        if (!rig.interface.GetDriver()->IsSampling())
            return state.SkipWithError("the stream stopped");
        rig.interface.GetDriver()->StopSampling();
    }
    state.SetItemsProcessed(rig.Points());
}

BENCHMARK(BM_PollForDataIntoSensors)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(BenchIterations(10));
BENCHMARK(BM_PlainVoltsIntoSensors)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(BenchIterations(10));
BENCHMARK(BM_OnePollOfAFullQueue)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(BenchIterations(20));

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
