/*
 * Times the conversion of an array of values to and from packed records in four forms: storing
 * objects, storing bare numbers, retrieving, and retrieving with the remaining length passed
 * along. Each benchmark initializes the value environment first, prepares its buffers outside the
 * timed loop, then walks the buffer by the size that each call returns. SetCounters turns the
 * iteration count into values and bytes per second.
 */
#include "BenchCheck.h"

#include "data/core/ZDataValue.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

// Storing and retrieving a run of ten million values through their 12-byte records, the path
// every data-set cache takes.
namespace {

// BenchPick chooses one of the two counts, which gives a record buffer of 120 MB or 1.2 MB.
const std::size_t sCount = BenchPick<std::size_t>(10'000'000, 100'000);
// Has to equal the size the store and retrieve calls return, since buffers hold sCount times this
// and the loops do not test for the end.
constexpr std::size_t sRecordSize = 12;

std::vector<ZDataValue> MakeValues() {
    std::vector<ZDataValue> values(sCount);
    // Indices divisible by 7 get 0x10000 as first argument and the rest 0, so index 7 becomes
    // 0x10000 with the number 0.007.
    for (std::size_t i = 0; i < sCount; ++i)
        values[i] = ZDataValue(i % 7 == 0 ? 0x10000u : 0u, 0.001 * static_cast<double>(i));
    return values;
}

// The records of MakeValues, as a cache file holds them.
std::vector<unsigned char> MakeRecords() {
    std::vector<unsigned char> buffer(sCount * sRecordSize);
    unsigned char *out = buffer.data();
    for (const ZDataValue &v : MakeValues())
        out += v.StoreValueInBuffer(out);
    return buffer;
}

void SetCounters(benchmark::State &state) {
    // Called after the timed loop, when the iteration count is final.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sCount));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sCount * sRecordSize));
}

void BM_StoreValues(benchmark::State &state) {
    ZDataValue::InitializeEnvironment();
    const std::vector<ZDataValue> values = MakeValues();
    std::vector<unsigned char> buffer(sCount * sRecordSize);
    for (auto _ : state) {
        unsigned char *out = buffer.data();
        for (const ZDataValue &v : values)
            out += v.StoreValueInBuffer(out);
        // Nothing reads the buffer afterwards, so without these two calls the compiler could drop
        // the stores being timed.
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_StoreValues)->Unit(benchmark::kMillisecond);

void BM_StoreNumbers(benchmark::State &state) {
    ZDataValue::InitializeEnvironment();
    std::vector<unsigned char> buffer(sCount * sRecordSize);
    for (auto _ : state) {
        unsigned char *out = buffer.data();
        // The number is worked out inside the loop, so its conversion and multiplication are part
        // of the measured time.
        for (std::size_t i = 0; i < sCount; ++i)
            out += ZDataValue::StoreValueInBuffer(out, 0.001 * static_cast<double>(i), 0x400u);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_StoreNumbers)->Unit(benchmark::kMillisecond);

void BM_RetrieveValues(benchmark::State &state) {
    ZDataValue::InitializeEnvironment();
    const std::vector<unsigned char> buffer = MakeRecords();
    // Allocated once and overwritten in each iteration, which keeps allocation out of the timing.
    std::vector<ZDataValue> values(sCount);
    for (auto _ : state) {
        const unsigned char *in = buffer.data();
        for (ZDataValue &v : values)
            in += v.RetrieveValueFromBuffer(in, 10.0);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_RetrieveValues)->Unit(benchmark::kMillisecond);

// Retrieval within a known buffer length, as storage reads a possibly short cache file.
void BM_RetrieveCheckedValues(benchmark::State &state) {
    ZDataValue::InitializeEnvironment();
    const std::vector<unsigned char> buffer = MakeRecords();
    std::vector<ZDataValue> values(sCount);
    for (auto _ : state) {
        std::size_t offset = 0;
        // The length passed shrinks as offset grows: with 12-byte records the first call sees the
        // whole buffer and the last one sees 12 bytes.
        for (ZDataValue &v : values)
            offset += v.RetrieveCheckedValueFromBuffer(buffer.data() + offset, buffer.size() - offset, 0.0);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_RetrieveCheckedValues)->Unit(benchmark::kMillisecond);

} // namespace
