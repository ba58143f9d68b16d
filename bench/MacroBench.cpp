// A sensor's computation of raw blocks: 1,000 2-byte samples a block through the decoder, a
// two-point calibration and an equation, the sample queue and the measurement's NewData, into a
// counting subscriber or a run's data set (read by four threads meanwhile). The reference decodes
// the same bytes with the same calibration and equation in a plain loop into the same subscriber.
#include "BenchCheck.h"

#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"

#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include "BenchStaging.h"
#include "PointSink.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDomDocument>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int kBlock = 1000;
constexpr double kPeriod = 0.001;
// The calibration's points (0, -5) and (65535, 5), as the datasheet gives them.
constexpr double kSlope = 10.0 / 65535.0;
constexpr double kOffset = (-5.0 + 5.0 - 65535.0 * kSlope) * 0.5;

std::vector<quint16> Samples() {
    std::vector<quint16> samples(kBlock);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = quint16(i * 37);
    return samples;
}

std::unique_ptr<OrvekSensor> BuildSensor() {
    QDomDocument document;
    document.setContent(QStringLiteral(
        "<Sensor ID=\"4600\" DefaultRate=\"1000Hz\">"
        "<Measurement ID=\"1\" Type=\"RawDigital\" DataSize=\"2\" Internal=\"1\"/>"
        "<Measurement ID=\"2\" Type=\"UserCal\" Inputs=\"1\" Params=\"0,-5,65535,5\" Internal=\"1\"/>"
        "<Measurement ID=\"3\" Equation=\"[2]*2+1\"/></Sensor>"));
    auto sensor = std::make_unique<OrvekSensor>();
    sensor->BuildFromDatasheet(document.documentElement());
    for (OrvekMeasurement *measurement : sensor->GetAllMeasurements())
        measurement->GetMacro()->SetDataQueueSize(16384, true);
    sensor->StartSampling();
    return sensor;
}

std::unique_ptr<ZDataCache> Cache() {
    auto cache = std::make_unique<ZDataCache>(false);
    cache->Initialize(1000);
    cache->SetEpsilon(1e-9);
    return cache;
}

std::unique_ptr<ZDataSet> DataSet() {
    PrepareStaging();
    return std::make_unique<ZDataSet>(ExperimentUID(0x46464646, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u,
                                      ZData::DataParameter::DataGroup::Enum(12), false,
                                      ZData::IndependentVariableType::Time, Cache(), Cache(), nullptr);
}

// The plain loop: decode, calibrate, the equation, one block into the stream.
void PlainBlock(const std::vector<quint16> &samples, long first, std::vector<ZPointEx<double>> &points,
                OrvekMeasurement &stream) {
    points.resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        points[i] = ZPointEx<double>(double(first + long(i)) * kPeriod, (samples[i] * kSlope + kOffset) * 2 + 1);
    Quorv::ZNewDataEventArgs args(points.data(), qint32(points.size()));
    stream.NewData.Raise(stream, args);
}

void BM_MacrosIntoCounter(benchmark::State &state) {
    auto sensor = BuildSensor();
    PointSink counter;
    counter.Listen(*sensor->FindMeasurement(3));
    const std::vector<quint16> samples = Samples();
    for (auto _ : state)
        sensor->ProcessData(reinterpret_cast<const unsigned char *>(samples.data()), kBlock * 2, false);
    benchmark::DoNotOptimize(counter.mLast);
    state.SetItemsProcessed(counter.mPoints);
}

void BM_PlainIntoCounter(benchmark::State &state) {
    OrvekMeasurement stream;
    PointSink counter;
    counter.Listen(stream);
    const std::vector<quint16> samples = Samples();
    std::vector<ZPointEx<double>> points;
    long first = 0;
    for (auto _ : state) {
        PlainBlock(samples, first, points, stream);
        first += kBlock;
    }
    benchmark::DoNotOptimize(counter.mLast);
    state.SetItemsProcessed(counter.mPoints);
}

// Into a run's data set that four threads read at random meanwhile; the longest computation of a
// block bounds the longest hold of the set's write lock, the only lock on the way.
template <class Compute> void IntoDataSet(benchmark::State &state, Quorv::IDataStreamProvider *stream, Compute compute) {
    std::unique_ptr<ZDataSet> set = DataSet();
    set->ConnectToProvider(stream);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (unsigned r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            ZDataValue value;
            for (unsigned seed = r; !stop.load(); seed += 7919u) {
                const unsigned size = set->GetDataSize();
                if (size > 0)
                    set->GetDataAtIndex(seed % size, value);
            }
        });
    }
    double longest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        compute();
        longest = std::max(longest, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    state.counters["longest_block_us"] = longest;
    state.SetItemsProcessed(long(set->GetDataSize()));
    set->DisconnectFromProvider();
}

void BM_MacrosIntoDataSet(benchmark::State &state) {
    auto sensor = BuildSensor();
    const std::vector<quint16> samples = Samples();
    IntoDataSet(state, sensor->FindMeasurement(3), [&] {
        sensor->ProcessData(reinterpret_cast<const unsigned char *>(samples.data()), kBlock * 2, false);
    });
}

void BM_PlainIntoDataSet(benchmark::State &state) {
    OrvekMeasurement stream;
    const std::vector<quint16> samples = Samples();
    std::vector<ZPointEx<double>> points;
    long first = 0;
    IntoDataSet(state, &stream, [&] {
        PlainBlock(samples, first, points, stream);
        first += kBlock;
    });
}

BENCHMARK(BM_MacrosIntoCounter);
BENCHMARK(BM_PlainIntoCounter);
BENCHMARK(BM_MacrosIntoDataSet)->Iterations(BenchIterations(3000))->UseRealTime();
BENCHMARK(BM_PlainIntoDataSet)->Iterations(BenchIterations(3000))->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
