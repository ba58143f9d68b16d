// One second of a Quadrel interface streaming eight channels of 2-byte samples at 10 kHz each, in
// 4 KiB bulk reads: the driver's stream thread sorts the blocks into the channel queues, the poll
// loop takes them with GetSampleData and hands them to each sensor's ProcessData. The reference
// splits the same bytes into eight vectors in a plain loop and calls the same ProcessData. Both
// count the CPU time of the whole process (the stream thread included); the pipeline's waits
// between reads are not work. Sampling runs across the iterations, as a run does: each iteration
// is the next second of the same stream.
#include "BenchCheck.h"

#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"

#include "devicecomm/quadrel/QuadrelDriver.h"
#include "devicecomm/usb/UsbDriver.h"

#include "PointSink.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDomDocument>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kChannels = 8;
constexpr int kRate = 10000;          // samples a second on each channel
constexpr int kSamplesPerBlock = 100; // the device's blocks carry 10 ms of one channel

// One second of the stream: blocks of the channels in turn, each "C3 channel length-lo length-hi"
// then its samples.
QByteArray Stream() {
    QByteArray stream;
    for (int block = 0; block < kRate / kSamplesPerBlock; ++block) {
        for (int channel = 0; channel < kChannels; ++channel) {
            const int length = kSamplesPerBlock * 2;
            stream.append(char(0xC3)).append(char(channel)).append(char(length & 0xFF)).append(char(length >> 8));
            for (int i = 0; i < kSamplesPerBlock; ++i) {
                const quint16 sample = quint16(block * 977 + channel * 131 + i * 37);
                stream.append(char(sample & 0xFF)).append(char(sample >> 8));
            }
        }
    }
    return stream;
}

// The device: every read of the stream endpoint takes up to 4 KiB of the second in turn; requests
// succeed without reply.
class StreamDevice : public UsbDriver {
public:
    explicit StreamDevice(const QByteArray &stream) : mStream(stream) {}
    // The device has the next second ready.
    void Rewind() {
        std::scoped_lock lock(mMutex);
        mAt = 0;
    }
    bool VendorRequestIn(int, int, int, void *, int, int *transferred) override {
        if (transferred)
            *transferred = 0;
        return true;
    }
    bool VendorRequestOut(int, int, int, const void *, int) override { return true; }
    bool BulkReadRequest(int, void *buffer, int length, int *transferred) override {
        std::scoped_lock lock(mMutex);
        const int n = std::max(std::min(length, int(mStream.size()) - mAt), 0);
        if (n > 0)
            std::memcpy(buffer, mStream.constData() + mAt, size_t(n));
        mAt += n;
        *transferred = n;
        return true;
    }
    bool ClearEpStall(int) override { return true; }

private:
    const QByteArray mStream;
    std::mutex mMutex; // the stream thread reads while the poll loop rewinds
    int mAt = 0;       // under mMutex
};

std::unique_ptr<OrvekSensor> BuildSensor() {
    QDomDocument document;
    document.setContent(QStringLiteral("<Sensor ID=\"5008\" DefaultRate=\"10000Hz\">"
                                       "<Measurement ID=\"0\" Type=\"RawDigital\" DataSize=\"2\"/></Sensor>"));
    auto sensor = std::make_unique<OrvekSensor>();
    sensor->BuildFromDatasheet(document.documentElement());
    for (OrvekMeasurement *measurement : sensor->GetAllMeasurements())
        measurement->GetMacro()->SetDataQueueSize(65536, true);
    sensor->StartSampling();
    return sensor;
}

struct Sensors {
    Sensors() {
        for (int c = 0; c < kChannels; ++c) {
            sensors[size_t(c)] = BuildSensor();
            sinks[size_t(c)].Listen(*sensors[size_t(c)]->FindMeasurement(0));
        }
    }
    long Points() const {
        long points = 0;
        for (const PointSink &sink : sinks)
            points += sink.mPoints;
        return points;
    }
    std::array<std::unique_ptr<OrvekSensor>, kChannels> sensors;
    std::array<PointSink, kChannels> sinks;
};

void BM_DriverStreamIntoSensors(benchmark::State &state) {
    const QByteArray stream = Stream();
    const long payload = long(kChannels) * kRate * 2;
    StreamDevice device(stream);
    QuadrelDriver driver(true);
    driver.SetUsbDriver(&device);
    driver.CreateSampleQueues(kChannels);
    Sensors sensors;
    std::vector<quint8> buffer(4096);
    const std::vector<quint16> words(kChannels, 0);
    device.Rewind();
    if (!driver.StartSampling(words.data())) {
        state.SkipWithError("start failed");
        return;
    }
    bool first = true;
    for (auto _ : state) {
        if (!std::exchange(first, false))
            device.Rewind();
        long taken = 0;
        for (long total = 0; total < payload;) {
            long round = 0;
            for (int c = 0; c < kChannels; ++c) {
                if (!driver.GetSampleData(c, buffer.data(), long(buffer.size()), 2, &taken)) {
                    state.SkipWithError("stream error");
                    return;
                }
                if (taken > 0)
                    sensors.sensors[size_t(c)]->ProcessData(buffer.data(), int(taken), false);
                round += taken;
            }
            total += round;
            if (round == 0) // the layer polls for data every 50 ms; waiting is not work
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    driver.StopSampling(0, 0);
    driver.SetUsbDriver(nullptr);
    benchmark::DoNotOptimize(sensors.sinks[0].mLast);
    state.SetItemsProcessed(sensors.Points());
}

void BM_PlainSplitIntoSensors(benchmark::State &state) {
    const QByteArray stream = Stream();
    Sensors sensors;
    std::array<std::vector<quint8>, kChannels> split;
    for (auto _ : state) {
        const auto *bytes = reinterpret_cast<const quint8 *>(stream.constData());
        for (auto &channel : split)
            channel.clear();
        for (int at = 0; at + 4 <= stream.size();) {
            const int channel = bytes[at + 1];
            const int length = bytes[at + 2] | bytes[at + 3] << 8;
            split[size_t(channel)].insert(split[size_t(channel)].end(), bytes + at + 4, bytes + at + 4 + length);
            at += 4 + length;
        }
        for (int c = 0; c < kChannels; ++c) {
            const std::vector<quint8> &data = split[size_t(c)];
            for (size_t at = 0; at < data.size(); at += 4096)
                sensors.sensors[size_t(c)]->ProcessData(data.data() + at, int(std::min<size_t>(4096, data.size() - at)),
                                                        false);
        }
    }
    benchmark::DoNotOptimize(sensors.sinks[0].mLast);
    state.SetItemsProcessed(sensors.Points());
}

BENCHMARK(BM_DriverStreamIntoSensors)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(BenchIterations(100));
BENCHMARK(BM_PlainSplitIntoSensors)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(BenchIterations(100));

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
