// A two-dimensional bundle on the paths graphs drive, each beside a reference doing the same data
// work without a bundle (the set's own changes and range reads), in the same run: (a) a spectrum
// replaced again and again, each replacement delivered to the bundle, aligned and read back as
// points; (b) a time run growing in blocks of 1,000 rows to 10^6 while it is previewed before its
// start, each block delivered, aligned and its newest rows read back from the preview window, with
// the longest block.
#include "BenchCheck.h"
#include "BenchRepository.h"
#include "BenchRuns.h"

#include "data/bundles/ZDataBundle2D.h"
#include "data/bundles/ZDataInput.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cmath>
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

// ---- (b) a growing time run ----

constexpr int kBlock = 1000;
const int kBlocks = BenchPick(1000, 20);

double GrowingValue(int row) { return std::sin(row * 0.001) * 40.0 + ((row * 7919LL) % 13) * 0.5; }

// The block of rows from `rows` on: times in seconds at 1 kHz and their values.
void NextBlock(int rows, QVector<ZDataValue> &xs, QVector<ZDataValue> &ys) {
    xs.resize(kBlock);
    ys.resize(kBlock);
    for (int i = 0; i < kBlock; ++i) {
        xs[i] = ZDataValue((rows + i) * 0.001);
        ys[i] = ZDataValue(GrowingValue(rows + i));
    }
}

// The run is watched before its start as a graph shows it in a pre-start collection without a
// pre-trigger span: its rows arrive as preview rows, the value input shows them through a sliding
// window of the graph's preview length over the newest rows and the time input a fixed time of 0
// (the run's time has not begun). Nothing is kept before the start, so the window's kept count
// stays 0; a continuously recorded run gets no preview at all.
constexpr int kPreviewLength = 25; // a graph's preview length

void BM_TimeRunGrowingThroughBundle(benchmark::State &state) {
    Environment();
    ZDataSet *set = nullptr;
    const ZDataToken token = AddBenchRun(ZData::IndependentVariableType::Time, unsigned(kBlock * kBlocks), set);
    set->SetFirstCollectionFlag(true);
    Owner owner;
    ZDataBundle2D pair(&owner);
    // As a graph's curve has it.
    pair.SetUsePreviewAdapters(true);
    pair.SetPreviewLength(kPreviewLength);
    Announcements announcements;
    announcements.Watch(pair);
    pair.ConnectInputToData(1, token);
    pair.ConnectInputToData(0, ZDataToken(ZDataRepository::Instance()->GetTimeDataToken().GetDataSourceID(),
                                          token.GetDataSetID(), ZData::DataSourceType::Time, ZData::UnitType::None));
    Deliver(pair, announcements, -1);
    // The collection marks the run's sets as the ones it fills: the run's own and the time
    // source's for it.
    auto *times = dynamic_cast<ZDataSet *>(pair.GetInput(0)->GetDataSetInfo());
    if (!times) {
        state.SkipWithError("the time input has no set of the run");
        return;
    }
    times->SetFirstCollectionFlag(true);
    ZData::DataCollectionEventArgs started(ZData::RecordingMode::PreStart, ZData::RecordingMode::None, 0.0, false,
                                           token.GetDataSetID(), false);
    pair.OnRepositoryStartedRecordingData(*ZData::Repository(), started);
    if (pair.GetInput(1)->GetPreviewAdapterType() != ZData::DataAdapterType::PreviewSlidingWindow ||
        pair.GetInput(0)->GetPreviewAdapterType() != ZData::DataAdapterType::PreviewFixedValue) {
        state.SkipWithError("the pre-start collection gave the inputs no previews");
        return;
    }
    Deliver(pair, announcements, -1);
    QVector<ZDataValue> xs, ys, readXs, readYs;
    int rows = 0;
    double longestMs = 0;
    bool read = true;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        NextBlock(rows, xs, ys);
        for (int i = 0; i < kBlock; ++i) {
            xs[i].SetAttributes(ZData::DataValueAttribute::Preview);
            ys[i].SetAttributes(ZData::DataValueAttribute::Preview);
        }
        const long long before = announcements.mCount;
        set->AppendDataRange(xs, ys);
        rows += kBlock;
        const unsigned shown = unsigned(std::min(rows, kPreviewLength));
        Deliver(pair, announcements, before, shown);
        // The block's rows in view: the newest of the window.
        unsigned count = std::min(unsigned(kBlock), shown);
        pair.GetDataPointRangeAtIndex(shown - count, count, readXs, readYs);
        longestMs = std::max(longestMs, clock.nsecsElapsed() * 1e-6);
        read = read && count == std::min(unsigned(kBlock), shown) && readYs.size() == int(count) &&
               readYs.back().GetNumber() == GrowingValue(rows - 1) && readXs.back().GetNumber() == 0.0;
    }
    if (!read || pair.GetAlignedDataSize() != unsigned(std::min(rows, kPreviewLength)))
        state.SkipWithError("the bundle did not show each new block in its preview");
    state.counters["longest_block_ms"] = longestMs; // goal: at most 10
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * kBlock);
    ZData::DataCollectionEventArgs stopped(ZData::RecordingMode::None, ZData::RecordingMode::PreStart, 0.0, false,
                                           ZData::NullUniqueGroupID, false);
    pair.OnRepositoryStoppedRecordingData(*ZData::Repository(), stopped);
    set->SetFirstCollectionFlag(false);
    times->SetFirstCollectionFlag(false);
    pair.DisconnectInputFromData(0);
    pair.DisconnectInputFromData(1);
}

// Reference: the same blocks appended to a set of their own, the events run, and the new rows read
// back with the set's two range reads.
void BM_TimeRunGrowingOnTheSet(benchmark::State &state) {
    Environment();
    ZDataSet *set = nullptr;
    AddBenchRun(ZData::IndependentVariableType::Time, unsigned(kBlock * kBlocks), set);
    QVector<ZDataValue> xs, ys, readXs, readYs;
    int rows = 0;
    double longestMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        NextBlock(rows, xs, ys);
        set->AppendDataRange(xs, ys);
        QCoreApplication::processEvents();
        unsigned count = kBlock;
        set->GetIndependentDataRangeAtIndex(unsigned(rows), count, readXs);
        count = kBlock;
        set->GetDataRangeAtIndex(unsigned(rows), count, readYs);
        rows += kBlock;
        longestMs = std::max(longestMs, clock.nsecsElapsed() * 1e-6);
        benchmark::DoNotOptimize(readYs.constData());
    }
    if (readYs.size() != kBlock || readYs.back().GetNumber() != GrowingValue(rows - 1))
        state.SkipWithError("the set did not read each new block back");
    state.counters["longest_block_ms"] = longestMs;
    state.SetItemsProcessed(state.iterations() * kBlock);
}

} // namespace

BENCHMARK(BM_SpectrumReplacedThroughBundle)->Iterations(BenchIterations(10000))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectrumReplacedOnTheSet)->Iterations(BenchIterations(10000))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimeRunGrowingThroughBundle)->Iterations(kBlocks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimeRunGrowingOnTheSet)->Iterations(kBlocks)->Unit(benchmark::kMicrosecond);
