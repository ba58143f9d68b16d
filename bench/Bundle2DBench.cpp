// A two-dimensional bundle on the path a spectrum graph drives: a spectrum replaced again and
// again, each replacement delivered to the bundle, aligned and read back as points, beside a
// reference doing the same data work without a bundle: the set's own change and range reads.
#include "BenchCheck.h"
#include "BenchRepository.h"
#include "BenchRuns.h"

#include "data/bundles/ZDataBundle2D.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>

namespace {

constexpr int kPixels = 3648;

class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("bundle 2-D bench"); }
};

// Counts the bundle's data announcements, which end a delivery.
class Announcements : public ZEventHandlerHost {
public:
    void Watch(ZData::IDataBundle &bundle) {
        bundle.BundleDataChanged.AddDelegate(
            ZTwoArgDelegate<Announcements, Announcements, ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &>(
                this, &Announcements::On));
    }
    long long mCount = 0;

private:
    void On(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &) { ++mCount; }
};

// The application's setting: a Qt application, the GUI thread as message-queue thread, a running
// repository.
void Environment() { StartBenchRepository("Bundle2DBench"); }


// Delivered and aligned: the posted hand-overs run and the bundle aligns in the timer's passes
// until it announced the change and has nothing left.
void Deliver(ZDataBundle2D &pair, Announcements &announcements, long long before, unsigned rows = 0) {
    for (int round = 0; round < 100000; ++round) {
        QCoreApplication::processEvents();
        while (!pair.IsAlignmentComplete())
            pair.AlignData();
        if (announcements.mCount > before && pair.IsAlignmentComplete() && pair.GetAlignedDataSize() >= rows)
            return;
    }
}

// ---- (a) spectrum replacement ----

struct Spectrum {
    ZDataSet *set = nullptr;
    ZDataToken token;
    QVector<ZDataValue> wavelengths, first, second;
};

Spectrum &TheSpectrum() {
    static std::unique_ptr<Spectrum> made;
    if (made)
        return *made;
    Environment();
    made = std::make_unique<Spectrum>();
    made->token = AddBenchRun(ZData::IndependentVariableType::Wavelength, kPixels, made->set);
    for (int pixel = 0; pixel < kPixels; ++pixel) {
        const double p = pixel;
        made->wavelengths << ZDataValue(339.52 + 0.3712 * p - 1.625e-05 * p * p - 2.5e-10 * p * p * p);
        made->first << ZDataValue(900.0 + (pixel * 7919) % 61);
        made->second << ZDataValue(3000.0 + (pixel * 104729) % 61);
    }
    QVector<ZDataValue> xs = made->wavelengths, ys = made->first;
    made->set->AppendDataRange(xs, ys);
    return *made;
}

void BM_SpectrumReplacedThroughBundle(benchmark::State &state) {
    Spectrum &spectrum = TheSpectrum();
    Owner owner;
    ZDataBundle2D pair(&owner);
    Announcements announcements;
    announcements.Watch(pair);
    pair.ConnectInputToData(1, spectrum.token);
    const ZDataToken wavelength = ZDataRepository::Instance()->GetWavelengthDataToken();
    pair.ConnectInputToData(0, ZDataToken(wavelength.GetDataSourceID(), spectrum.token.GetDataSetID(),
                                          ZData::DataSourceType::Wavelength, ZData::UnitType::None));
    Deliver(pair, announcements, -1);
    QVector<ZDataValue> xs, ys;
    long long replaced = 0;
    unsigned lastCount = 0;
    for (auto _ : state) {
        QVector<ZDataValue> next = (replaced++ % 2) ? spectrum.first : spectrum.second;
        const long long before = announcements.mCount;
        spectrum.set->ModifyDependentDataRangeAtIndex(0, next);
        Deliver(pair, announcements, before);
        unsigned count = kPixels;
        pair.GetDataPointRangeAtIndex(0, count, xs, ys);
        lastCount = count;
        benchmark::DoNotOptimize(ys.constData());
    }
    if (lastCount != unsigned(kPixels) || ys.back().GetNumber() != ((replaced - 1) % 2 ? spectrum.first : spectrum.second).back().GetNumber())
        state.SkipWithError("the bundle did not read the last spectrum back");
    state.counters["spectra_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kPixels);
    pair.DisconnectInputFromData(0);
    pair.DisconnectInputFromData(1);
}

// Reference: the same replacement and the two range reads the bundle's inputs make, on the set.
void BM_SpectrumReplacedOnTheSet(benchmark::State &state) {
    Spectrum &spectrum = TheSpectrum();
    QVector<ZDataValue> xs, ys;
    long long replaced = 0;
    for (auto _ : state) {
        QVector<ZDataValue> next = (replaced++ % 2) ? spectrum.first : spectrum.second;
        spectrum.set->ModifyDependentDataRangeAtIndex(0, next);
        QCoreApplication::processEvents();
        unsigned count = kPixels;
        spectrum.set->GetIndependentDataRangeAtIndex(0, count, xs);
        count = kPixels;
        spectrum.set->GetDataRangeAtIndex(0, count, ys);
        benchmark::DoNotOptimize(ys.constData());
    }
    state.counters["spectra_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kPixels);
}

} // namespace

BENCHMARK(BM_SpectrumReplacedThroughBundle)->Iterations(BenchIterations(10000))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectrumReplacedOnTheSet)->Iterations(BenchIterations(10000))->Unit(benchmark::kMicrosecond);
