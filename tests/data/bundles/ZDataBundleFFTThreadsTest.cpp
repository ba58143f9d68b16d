#include "data/bundles/ZDataBundleFFT.h"

#include "data/analysis/NearestPointTestSupport.h"
#include "data/bundles/BundleSeriesSupport.h"

#include <QCoreApplication>

#include <atomic>
#include <cmath>
#include <thread>

using namespace BundleSeries;

namespace {

class FftBundleThreads : public BundleSeriesTest {};

double Wave(int i) {
    return 2.0 * std::sin(2 * M_PI * 60.0 * i * 0.001) + 0.5 * std::sin(2 * M_PI * 211.0 * i * 0.001);
}

} // namespace

// A run grows at 1 kHz on a recording thread while the GUI thread realigns the spectrum's source
// (each change recomputes the spectrum) and the nearest-point thread searches the spectrum: every
// answer names a bin at its own frequency (1 kHz over N = 512: bins of 1.953125 Hz), and the sanitizer sees no race.
TEST_F(FftBundleThreads, NearestPointSearchWhileTheSpectrumIsRecomputed) {
    QVector<double> times, values;
    for (int i = 0; i < 600; ++i) {
        times << i * 0.001;
        values << Wave(i);
    }
    const ZDataToken token = AddSeries(times, values);
    ZDataSet *set = mSets.back();
    auto *fft = dynamic_cast<ZDataBundleFFT *>(mRepository->CreateDataBundleFFT(&mOwner));
    ASSERT_NE(fft, nullptr);
    mBundles.push_back(static_cast<ZDataBundle *>(mRepository->GetIBundleDetailInterface(fft->GetSourceBundle())));
    fft->ConnectInputToData(1, token);
    dynamic_cast<ZDataBundle2D *>(fft->GetSourceBundle())->CompleteAlignment();
    ASSERT_EQ(fft->GetAlignedDataSize(), 254u);

    std::atomic<bool> stop{false};
    std::atomic<int> appended{600};
    std::thread recorder([&] {
        while (!stop && appended < 3000) {
            QVector<ZDataValue> xs, ys;
            for (int k = 0; k < 10; ++k) {
                const int i = appended + k;
                xs << ZDataValue(i * 0.001);
                ys << ZDataValue(Wave(i));
            }
            set->AppendDataRange(xs, ys);
            appended += 10;
            // Paces the recording: the load, not a wait for a result.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    NearestListener nearest;
    nearest.Listen(*fft);
    int searches = 0;
    const double bin = 1000.0 / 512.0;
    while (appended < 3000 && searches < 400) {
        QCoreApplication::processEvents();
        dynamic_cast<ZDataBundle2D *>(fft->GetSourceBundle())->CompleteAlignment();
        fft->StartFindNearestDataPoint(60.0 + (searches % 7) * 20.0, 1.0, 1.0, 1.0, false);
        ++searches;
    }
    ProcessEventsUntil([&] { return !nearest.mAnswers.empty(); });
    stop = true;
    recorder.join();
    fft->StopFindNearestDataPoint();
    ASSERT_FALSE(nearest.mAnswers.empty());
    for (const NearestListener::Answer &answer : nearest.mAnswers) {
        if (!answer.found)
            continue;
        ASSERT_GE(answer.index, 0);
        ASSERT_LT(answer.index, 254);
        EXPECT_NEAR(answer.foundX, double(answer.index + 1) * bin - bin / 2.0, 1e-6) << answer.index;
        EXPECT_TRUE(std::isfinite(answer.foundY));
    }
    EXPECT_GT(fft->GetLastBuffPos(), 600u);
    EXPECT_FALSE(fft->IsWindowFilling());
}
