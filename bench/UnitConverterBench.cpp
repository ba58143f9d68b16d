/*
 * Times a million values converted out and back in place by ZUnitConverter, against the same
 * arithmetic on an array of doubles. Converter installs the catalogue in the unit manager before
 * it builds a converter, and both benchmarks draw their input from Values, so they start from the
 * same mix of records.
 */
#include "TemperatureUnits.h"

#include "data/bundles/ZUnitConverter.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZUnitManager.h"

#include <benchmark/benchmark.h>

#include <QDomDocument>
#include <QVector>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kValues = 1000000;

ZUnitConverter Converter() {
    static TemperatureUnits units;
    // The static initialiser runs the installation once, however often the benchmark function is
    // called; units is static as well because the manager is handed its address.
    static const bool installed = [] {
        ZUnitManager::SetUnitCatalogue(&units);
        ZUnitManager::Initialize();
        return true;
    }();
    (void)installed;
    ZUnitConverter converter;
    converter.SetOutUnit(ZData::UnitType::Enum(513));
    converter.SetInUnit(ZData::UnitType::Enum(512));
    if (!converter.IsActive())
        std::abort(); // the comparison would be meaningless
    return converter;
}

// Temperatures with an empty value every 97th and an imaginary one every 89th, as runs hold them.
QVector<ZDataValue> Values() {
    QVector<ZDataValue> values(kValues);
    for (int i = 0; i < kValues; ++i) {
        // Skipped entries keep the default-constructed value. This test comes first, so index 0
        // and index 8633 (97 * 89) stay empty rather than imaginary.
        if (i % 97 == 0)
            continue;
        values[i] = ZDataValue(-40.0 + (i % 1000) * 0.17);
        if (i % 89 == 0)
            values[i].SetFlags(ZData::DataValueKind::Imaginary);
    }
    return values;
}

void BM_ConvertOutAndIn(benchmark::State &state) {
    const ZUnitConverter converter = Converter();
    QVector<ZDataValue> values = Values();
    // Each pass undoes its own conversion, so the values return to their start apart from rounding
    // and need no reset between iterations.
    for (auto _ : state) {
        for (ZDataValue &v : values)
            converter.ConvertDataValueOut(v);
        for (ZDataValue &v : values)
            converter.ConvertDataValueIn(v);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * kValues * 2);
}

// The reference: the same four operations on the plain doubles, with the same guards.
void BM_PlainDoubleLoop(benchmark::State &state) {
    const QVector<ZDataValue> source = Values();
    std::vector<double> numbers(kValues);
    std::vector<unsigned> kinds(kValues);
    for (int i = 0; i < kValues; ++i) {
        numbers[i] = source[i].GetNumber();
        kinds[i] = source[i].GetKind();
    }
    // These mirror the catalogue's DegC and DegF entries: 25 becomes 25 * 1.8 + 32 = 77, and the
    // second loop takes 77 back to 25.
    const double inOffset = 0.0, inScale = 1.0, outScale = 1.8, outOffset = 32.0;
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            if (kinds[i] == ZData::DataValueKind::Number)
                numbers[i] = ((numbers[i] - inOffset) / inScale) * outScale + outOffset;
        for (int i = 0; i < kValues; ++i)
            if (kinds[i] == ZData::DataValueKind::Number)
                numbers[i] = ((numbers[i] - outOffset) / outScale) * inScale + inOffset;
        benchmark::DoNotOptimize(numbers.data());
    }
    state.SetItemsProcessed(state.iterations() * kValues * 2);
}

} // namespace

BENCHMARK(BM_ConvertOutAndIn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDoubleLoop)->Unit(benchmark::kMillisecond);
