// The hardware layer's data poll: 10 interfaces with 8 sensors each, every sensor holding 50 ms of
// 1 kHz 2-byte samples in its interface's byte queue, drained into the measurements' data streams.
// The reference moves the same bytes into the same streams directly, without the layer.
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OrvekInterface.h"
#include "hardware/sensors/OrvekMeasurement.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/io/CQueue.h"

#include "PointSink.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kInterfaces = 10;
constexpr int kSensors = 8;
constexpr int kSamples = 50; // 50 ms at 1 kHz
constexpr int kBytes = kSensors * kSamples * 2;

using Sink = PointSink;

// Decodes one block of interleaved samples (sensor after sensor, sample after sample) into each
// sensor's measurement stream: the work an interface's poll hands to its sensors.
void Deliver(const quint16 *samples, int count, std::vector<std::unique_ptr<OrvekMeasurement>> &streams,
             std::vector<ZPointEx<double>> &points, double time0) {
    for (int s = 0; s < kSensors; ++s) {
        points.clear();
        for (int i = s; i < count; i += kSensors)
            points.emplace_back(time0 + (i / kSensors) * 0.001, samples[i] * (10.0 / 65535.0));
        Quorv::ZNewDataEventArgs args(points.data(), qint32(points.size()));
        streams[std::size_t(s)]->NewData.Raise(*streams[std::size_t(s)], args);
    }
}

class BenchInterface : public OrvekInterface {
public:
    explicit BenchInterface(Sink *sink) : mQueue(1 << 16) {
        for (int s = 0; s < kSensors; ++s) {
            mStreams.push_back(std::make_unique<OrvekMeasurement>());
            sink->Listen(*mStreams.back());
        }
    }
    void Fill(const std::vector<quint16> &samples) {
        std::scoped_lock lock(mMutex);
        mQueue.Add(const_cast<quint16 *>(samples.data()), kBytes, nullptr);
    }
    bool IsConnectedToHardware() const override { return true; }
    void PollForData() override {
        long removed = 0;
        {
            std::scoped_lock lock(mMutex);
            mQueue.Remove(mBuffer.data(), kBytes, &removed, 2);
        }
        Deliver(mBuffer.data(), int(removed / 2), mStreams, mPoints, 0.0);
    }
    OrvekSensor *AddSensor(Quorv::IInterfaceChannel *, int, bool) override { return nullptr; }
    bool RemoveSensor(Quorv::IInterfaceChannel *, bool, bool, Quorv::IInterfaceChannel *) override { return false; }
    bool RemoveSensor(Quorv::IInterfaceChannel *, Quorv::ISensor *, bool) override { return false; }
    bool RestoreSensor(OrvekSensor *, const Quorv::InterfaceChannelCollection &) override { return false; }
    bool Open(QDomElement &) override { return false; }
    bool Save(QDomElement &) override { return false; }
    bool RemoveSensorAndClearAllChannels(Quorv::IInterfaceChannel *, bool) override { return false; }

private:
    std::mutex mMutex;
    CQueue mQueue;
    std::vector<quint16> mBuffer = std::vector<quint16>(kBytes / 2);
    std::vector<ZPointEx<double>> mPoints;
    std::vector<std::unique_ptr<OrvekMeasurement>> mStreams;
};

std::vector<quint16> Samples() {
    std::vector<quint16> samples(kBytes / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = quint16(i * 37);
    return samples;
}

void BM_PollForData(benchmark::State &state) {
    // Timer mode: the timers fire only in an event loop, which the benchmark does not run, so the
    // polls measured are the only ones.
    OrvekHardware::Start(true);
    OrvekHardware *hardware = OrvekHardware::Instance();
    Sink sink;
    std::vector<BenchInterface *> interfaces;
    for (int i = 0; i < kInterfaces; ++i) {
        interfaces.push_back(new BenchInterface(&sink));
        hardware->AddInterface(interfaces.back());
    }
    hardware->StartSampling(false);
    const std::vector<quint16> samples = Samples();
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (BenchInterface *interface : interfaces)
            interface->Fill(samples);
        state.ResumeTiming();
        // The poll holds the main mutex for its whole run: its duration is the longest hold.
        const auto start = std::chrono::steady_clock::now();
        hardware->PollForData();
        longest = std::max(longest, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    benchmark::DoNotOptimize(sink.mLast);
    state.counters["longest_hold_us"] = longest;
    state.SetItemsProcessed(state.iterations() * kInterfaces * kSensors * kSamples);
    OrvekHardware::Stop();
}

void BM_DirectDelivery(benchmark::State &state) {
    Sink sink;
    std::vector<std::vector<std::unique_ptr<OrvekMeasurement>>> streams(kInterfaces);
    for (auto &own : streams) {
        for (int s = 0; s < kSensors; ++s) {
            own.push_back(std::make_unique<OrvekMeasurement>());
            sink.Listen(*own.back());
        }
    }
    const std::vector<quint16> samples = Samples();
    std::vector<ZPointEx<double>> points;
    for (auto _ : state) {
        for (auto &own : streams)
            Deliver(samples.data(), int(samples.size()), own, points, 0.0);
    }
    benchmark::DoNotOptimize(sink.mLast);
    state.SetItemsProcessed(state.iterations() * kInterfaces * kSensors * kSamples);
}

BENCHMARK(BM_PollForData);
BENCHMARK(BM_DirectDelivery);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
