/*
 * Measures a round trip of recent run data through the repository's transport objects, beside Qt's
 * Base64 alone. Runs starts the repository, fills one run per measurement and records where the
 * newest points begin; the timed loop passes those starts to the read, copies each encoded block
 * into a second transport and synchronises that one back. The write side rebuilds the identifiers
 * from the same numbering that Runs used, so the two must change together.
 */
#include "BenchStaging.h"

#include "data/core/IMeasurementDataTransport.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZDataMeasurementInterface.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QMap>

#include <memory>
#include <vector>

namespace {

constexpr int kMeasurements = 10;
constexpr unsigned kNewest = 512;

// A sensor measurement of the repository holding one run.
class BenchMeasurement : public ZDataMeasurementInterface<ZDataMeasurement> {
public:
    using ZDataMeasurementInterface::ZDataMeasurementInterface;
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::SensorMeasurement; }
    int GetDataSourceKind() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Number; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool HasDataSets() const override { return true; }
    bool HasStoredData() const override { return true; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsCalculationDerived() const override { return false; }
    double GetResolution() const override { return 1e-6; }
    ZData::BufferStorageType::Enum GetBufferStorageType() override { return ZData::BufferStorageType::Numbers; }
};

// Only the first field varies, so n alone makes an identifier distinct. Measurements take 1 to 10
// and their runs 100 to 109; the two ranges stay apart only while kMeasurements is below 100.
ExperimentUID Id(uint n) {
    return ExperimentUID(n, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8);
}

std::unique_ptr<ZDataCache> Numbers(unsigned count) {
    auto cache = std::make_unique<ZDataCache>(false);
    cache->Initialize(count);
    return cache;
}

// A started repository with ten sensor measurements, each holding run 1 of `points` points.
class Runs {
public:
    explicit Runs(unsigned points) {
        PrepareStaging();
        ZData::StartRepository();
        ZDataRepository *repository = ZDataRepository::Instance();
        QVector<ZDataValue> xs, ys;
        for (unsigned i = 0; i < points; ++i) {
            xs << ZDataValue(i * 0.001);
            ys << ZDataValue(double(i));
        }
        for (int m = 0; m < kMeasurements; ++m) {
            auto *measurement = new BenchMeasurement(Id(uint(m + 1)));
            repository->_AddDataSource(measurement);
            auto *set = new ZDataSet(Id(uint(100 + m)), 1u, ZData::DataParameter::DataGroup::Enum(1), false,
                                     ZData::IndependentVariableType::Time, Numbers(points), Numbers(points),
                                     measurement);
            measurement->AddDataSetToList(set);
            set->AppendDataRange(xs, ys);
            // The subtraction is unsigned, so points must be at least kNewest or the start wraps
            // to a huge index. For 1000 points the start is 488, which leaves rows 488 to 999.
            mStarts.insert(measurement->GetDataSourceID(), points - kNewest);
        }
    }
    ~Runs() { ZData::StopRepository(); }
    QMap<ExperimentUID, unsigned> mStarts;
};

// The remote-run path: the newest 512 points of ten sensor measurements read into transports and
// written back into their runs, per call.
void BM_TransportNewest512(benchmark::State &state) {
    // Built outside the timed loop. The argument changes only the run's length, not the 512 points
    // moved, so the two results show what a longer run costs.
    Runs runs(unsigned(state.range(0)));
    ZDataRepository *repository = ZDataRepository::Instance();
    for (auto _ : state) {
        const std::unique_ptr<ZData::IMultiMeasurementDataTransport> read(
            repository->GetDataTransportForSensorMeasurementsAtIndex(1, false, runs.mStarts));
        const std::unique_ptr<ZData::IMultiMeasurementDataTransport> write(repository->ConstructDataTransportObject());
        for (int i = 0; i < read->NumContainedMeasurements(); ++i) {
            const ZData::IMeasurementDataTransport *one = read->GetMeasurementDataTransport(i);
            // Pairs block i with measurement i + 1 and run 100 + i, which relies on the read
            // transport listing the measurements in the order Runs created them.
            write->AddMeasurementDataTransportForWrite(Id(uint(i + 1)), Id(uint(100 + i)), one->GetStartingDataIndex(),
                                                       one->GetDataCount(), one->GetDataTransportType(),
                                                       one->GetEncodedDataForTransport(), 0.0);
        }
        benchmark::DoNotOptimize(repository->SynchronizeSensorMeasurementsViaDataTransport(1, write.get()));
    }
    state.SetItemsProcessed(state.iterations() * kMeasurements * kNewest);
}
BENCHMARK(BM_TransportNewest512)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// The reference: Qt's Base64 of the same bytes (times and values of 512 records each), both ways.
void BM_QtBase64Reference(benchmark::State &state) {
    // 12 bytes for each time and each value: 512 * 12 * 2 = 12288 bytes per measurement, which
    // Base64 turns into 16384 characters without padding.
    const QByteArray bytes(int(kNewest * 12 * 2), '\x01');
    for (auto _ : state) {
        for (int m = 0; m < kMeasurements; ++m) {
            const QByteArray text = bytes.toBase64();
            benchmark::DoNotOptimize(QByteArray::fromBase64(text));
        }
    }
    state.SetItemsProcessed(state.iterations() * kMeasurements * kNewest);
}
BENCHMARK(BM_QtBase64Reference)->Unit(benchmark::kMicrosecond);

} // namespace
