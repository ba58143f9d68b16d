/*
 * Times the mapping of a million values to pixels on a linear axis by three routes: the axis's own
 * type, its mapping interface, and the formula written out in a loop. Each benchmark builds its
 * own input and axis from the same two helpers, so the times differ by route and not by data. The
 * axes are made inside the benchmark bodies, which run only after main has created the
 * application.
 */
#include "gui/graph/ZLinearAxis.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <random>
#include <vector>

namespace {

std::vector<double> Values(std::size_t count) {
    std::vector<double> values(count);
    // The fixed seed gives each benchmark the same sequence of values.
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> spread(-20, 30); // some fall off the ruler
    for (double &v : values)
        v = spread(random);
    return values;
}

std::unique_ptr<ZLinearAxis> MakeAxis() {
    auto axis = std::make_unique<ZLinearAxis>(nullptr, nullptr, nullptr, true, true);
    axis->ConstructionCompleteInitialization();
    axis->resize(800, 30);
    axis->SetUnitMinimumAndMaximumValues(0, 10);
    return axis;
}

// As renderers call it: through the axis itself.
void BM_ValueToPixelAxis(benchmark::State &state) {
    const std::vector<double> values = Values(1000000);
    std::vector<double> pixels(values.size());
    auto axis = MakeAxis();
    const ZLinearAxis *mapping = axis.get();
    for (auto _ : state) {
        for (std::size_t i = 0; i < values.size(); ++i)
            pixels[i] = mapping->ValueToPixel(values[i]);
        // Lets the buffer's address escape, so the compiler cannot drop the writes as unused.
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

// Through the mapping interface: one virtual call per value.
void BM_ValueToPixelInterface(benchmark::State &state) {
    const std::vector<double> values = Values(1000000);
    std::vector<double> pixels(values.size());
    auto axis = MakeAxis();
    const INumericMapping &mapping = *axis;
    // Hides the object behind an optimiser barrier, making it harder for the compiler to deduce
    // the concrete type and bypass the virtual call.
    benchmark::DoNotOptimize(&mapping);
    for (auto _ : state) {
        for (std::size_t i = 0; i < values.size(); ++i)
            pixels[i] = mapping.ValueToPixel(values[i]);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

// The reference: the same formula and clamp in a plain loop.
void BM_ValueToPixelPlainLoop(benchmark::State &state) {
    const std::vector<double> values = Values(1000000);
    std::vector<double> pixels(values.size());
    auto axis = MakeAxis();
    // Read once up front, so the timed loop holds only arithmetic; nothing changes the axis
    // afterwards.
    const double minimum = axis->GetUnitMinimum(), scale = axis->GetScale(), x = axis->GetRulerRect().x();
    const double low = -3.4028234663852886e38, high = 3.4028234663852886e38;
    benchmark::DoNotOptimize(minimum);
    for (auto _ : state) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double p = (values[i] - minimum) * scale + x;
            // A NaN fails both comparisons and passes through unchanged.
            pixels[i] = p < low ? low : (p > high ? high : p);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

} // namespace

BENCHMARK(BM_ValueToPixelPlainLoop);
BENCHMARK(BM_ValueToPixelAxis);
BENCHMARK(BM_ValueToPixelInterface);

// Axes are widgets: the benchmark needs an application, on the offscreen platform.
int main(int argc, char **argv) {
    // Must precede the QApplication, which picks its platform on construction; a value already set
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
