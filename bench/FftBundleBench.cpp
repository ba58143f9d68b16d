// The spectrum bundle recomputing once per source change while its source grows by one row, beside
// a reference doing the transform's own work: copying the same N samples into a buffer and
// transforming them. And smoothed range reads through the smoothing adapter beside a plain
// convolution with the same weights.
#include "BenchRepository.h"
#include "BenchRuns.h"

#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/bundles/ZDataBundleFFT.h"
#include "data/bundles/ZDataSetAdapter.h"
#include "data/bundles/ZSmoothAdapter.h"
#include "data/bundles/ZSmoothOperator.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/numeric/FastFourierTransform.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Has to exceed the largest transform, 8192, since the row counters below move between N + 1 and
// 59,999.
constexpr int kRows = 60000;

// Supplies the description that an owner has to give. It has to outlive the bundle created with
// it, which is why the benchmark releases the bundle before returning.
class Owner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("spectrum bench"); }
};

void Environment() { StartBenchRepository("FftBundleBench"); }

// Two sines with a small sawtooth of 0 to 0.06. At 1 kHz the steps of 0.3141 and 0.77 radians per
// sample are about 50 Hz and 122.5 Hz.
double Sample(int i) {
    return 3.0 * std::sin(i * 0.3141) + 1.1 * std::sin(i * 0.77 + 0.3) + 0.01 * (i % 7);
}

// A time run of kRows rows at 1 kHz, made once; its token.
struct Run {
    ZDataSet *set = nullptr;
    ZDataToken token;
    std::vector<double> values;
};

Run &TheRun() {
    static std::unique_ptr<Run> made;
    if (made)
        return *made;
    // The repository has to be running before AddBenchRun is called. That call also fills in
    // made->set, through which the rows are appended below.
    Environment();
    made = std::make_unique<Run>();
    made->token = AddBenchRun(ZData::IndependentVariableType::Time, unsigned(kRows), made->set);
    QVector<ZDataValue> xs, ys;
    for (int i = 0; i < kRows; ++i) {
        // The plain copy serves BM_CopyAndTransform, which reads it without going through the data
        // set.
        made->values.push_back(Sample(i));
        xs << ZDataValue(i * 0.001);
        ys << ZDataValue(made->values.back());
    }
    made->set->AppendDataRange(xs, ys);
    return *made;
}

// Each iteration the source reports one more row; the bundle loads the newest N and transforms.
void BM_FftBundleRecompute(benchmark::State &state) {
    Run &run = TheRun();
    const auto n = unsigned(state.range(0));
    Owner owner;
    // The cast gives null if the repository returns no bundle or one of another type. A refused
    // bin count ends the benchmark the same way.
    auto *fft = dynamic_cast<ZDataBundleFFT *>(ZDataRepository::Instance()->CreateDataBundleFFT(&owner));
    if (!fft || !fft->SetBinCount(n)) {
        state.SkipWithError("no spectrum bundle");
        return;
    }
    fft->ConnectInputToData(1, run.token);
    ZData::IDataBundle2D *source = fft->GetSourceBundle();
    // Alignment is completed here so that it is done before the timed loop starts.
    dynamic_cast<ZDataBundle2D *>(source)->CompleteAlignment();
    unsigned row = n;
    for (auto _ : state) {
        // The run already holds all 60,000 rows; just the event reports growth. For N = 512 the
        // first event names index 512, and after index 59,998 the count starts over. The reported
        // row thus has at least N rows before it.
        if (++row >= unsigned(kRows))
            row = n + 1;
        ZData::ZBundleDataChangedEventArgs grown(row - 1, row - 1, row - 1, ZData::DataValueChangeAction::Appended,
                                                 ZData::BundleDataChangeAction::MeasurementDataChanged,
                                                 ZData::DataValueChangeAction::Appended, false);
        source->BundleDataChanged.Raise(*source, grown);
        // Reading the peak after each event makes use of the new spectrum.
        benchmark::DoNotOptimize(fft->GetPeakAmplitude());
    }
    // Guards against a bundle that ignored the events and so looked fast. The expected size is 254
    // for N = 512 and 4094 for N = 8192.
    if (fft->GetAlignedDataSize() != n / 2 - 2)
        state.SkipWithError("the bundle wrote no spectrum");
    state.SetItemsProcessed(state.iterations() * n);
    // Both inputs are disconnected before the release, while owner still exists.
    fft->DisconnectInputFromData(0);
    fft->DisconnectInputFromData(1);
    ZDataRepository::Instance()->ReleaseBundleInterface(fft);
}

// Reference: the same N newest samples copied into a buffer and transformed, nothing else.
void BM_CopyAndTransform(benchmark::State &state) {
    Run &run = TheRun();
    const auto n = unsigned(state.range(0));
    // The samples go in from element 1, leaving element 0 out of the copy, and take up N of the 2N
    // + 1 places.
    std::vector<double> buffer(2 * n + 1);
    unsigned row = n;
    for (auto _ : state) {
        if (++row >= unsigned(kRows))
            row = n + 1;
        // Copies rows row - N to row - 1, so the newest sample has the same index as the row
        // reported in BM_FftBundleRecompute. The first pass takes rows 1 to N.
        std::copy(run.values.begin() + (row - n), run.values.begin() + row, buffer.begin() + 1);
        FastFourierTransform::ComputeSpectrum(buffer.data(), n);
        benchmark::DoNotOptimize(buffer[0]);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// ---- smoothing ----

constexpr unsigned kSmoothRows = 1000000;
// Odd, so that a window has a centre row with 10 neighbours on each side.
constexpr unsigned kSpan = 21;

// Built once and directly, without the repository that TheRun uses. The staging folder is prepared
// before the caches are made.
ZDataSet &SmoothRun() {
    static std::unique_ptr<ZDataSet> set = [] {
        PrepareStaging();
        auto made = std::make_unique<ZDataSet>(ExperimentUID(0x5b, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 1u,
                                               ZData::DataParameter::DataGroup::Enum(1), false,
                                               ZData::IndependentVariableType::Time, BenchCache(unsigned(kSmoothRows)),
                                               BenchCache(unsigned(kSmoothRows)), nullptr);
        QVector<ZDataValue> xs, ys;
        for (unsigned i = 0; i < kSmoothRows; ++i) {
            xs << ZDataValue(i * 0.001);
            ys << ZDataValue(Sample(int(i)));
        }
        made->AppendDataRange(xs, ys);
        return made;
    }();
    return *set;
}

// A million smoothed values read in blocks of 10,000 through the adapter.
void BM_SmoothedRangeReads(benchmark::State &state) {
    // Declared before the smoothing adapter, so it is destroyed after the adapter that reads from
    // it.
    ZDataSetAdapter end(&SmoothRun());
    ZSmoothAdapter smooth(49);
    smooth.InsertAdapter(&end);
    smooth.SetSpan(kSpan);
    QVector<ZDataValue> values;
    double sum = 0.0;
    for (auto _ : state) {
        for (unsigned first = 0; first < kSmoothRows; first += 10000) {
            unsigned count = 10000;
            smooth.GetDataRangeAtIndex(first, count, values);
            // Takes the middle of the block, element 5000 when the full count is returned, which
            // is the element the reference sums too.
            sum += values[int(count / 2)].GetNumber();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kSmoothRows);
    // Breaks the link while the upstream adapter still exists.
    smooth.DisconnectFromUpstreamAdapter();
}

// Reference: the same blocks read from the set with their margins and convolved with the same
// centred weights.
void BM_PlainConvolution(benchmark::State &state) {
    ZDataSet &set = SmoothRun();
    ZSmoothOperator op;
    op.SetSmoothingSpanAlgorithm(kSpan, ZSmoothOperator::SavitzkyGolay);
    // The span and the data size are both given before the weights are fetched, so the weights
    // belong to this run.
    op.NotifyDataSize(kSmoothRows);
    const std::vector<double> weights = op.GetCentredWeights();
    const unsigned half = kSpan / 2;
    QVector<ZDataValue> block;
    std::vector<double> out(10000);
    double sum = 0.0;
    for (auto _ : state) {
        for (unsigned first = 0; first < kSmoothRows; first += 10000) {
            // Adds up to 10 rows of margin on each side, cut off at the ends of the run. The block
            // at 0 reads 10,010 rows from 0, the block at 10,000 reads 10,020 rows from 9,990, and
            // the last one reads 10,010 rows.
            const unsigned from = first > half ? first - half : 0;
            unsigned count = std::min(kSmoothRows, first + 10000 + half) - from;
            set.GetDataRangeAtIndex(from, count, block);
            for (unsigned k = 0; k < 10000; ++k) {
                const unsigned row = first + k;
                // The first and last 10 rows of the run have no full window and are taken
                // unsmoothed. That is 20 rows in a million, too few to affect the timing.
                if (row < half || row + half >= kSmoothRows) {
                    out[k] = block[int(row - from)].GetNumber();
                    continue;
                }
                // The window starts 10 rows before the current one, counted from the start of the
                // block: row 10,000 with from at 9,990 gives offset 0. constData avoids the detach
                // check of a non-const element access.
                const ZDataValue *window = block.constData() + (row - half - from);
                double s = 0.0;
                for (unsigned w = 0; w < kSpan; ++w)
                    s += window[w].GetNumber() * weights[w];
                out[k] = s;
            }
            sum += out[5000];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kSmoothRows);
}

} // namespace

// Uses the same three sizes as the reference below, so the results can be compared pair by pair.
BENCHMARK(BM_FftBundleRecompute)->Arg(512)->Arg(2048)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyAndTransform)->Arg(512)->Arg(2048)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmoothedRangeReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainConvolution)->Unit(benchmark::kMillisecond);
