#include "../bundles/BundleSeriesSupport.h"

#include "data/bundles/ZDataBundle2D.h"
#include "data/bundles/ZDataBundleHistogram.h"

using namespace BundleSeries;

namespace {

// Bundles whose owners never hand them back, still connected to the measurements they read, as a
// program quitting with its graphs open leaves them: the repository's stop must take them down
// before those measurements.
class RepositoryShutdownThreads : public BundleSeriesTest {
protected:
    void TearDown() override {
        // Nothing let go here: the repository alone ends what is still out.
        mBundles.clear();
        StartedRepositoryTest::TearDown();
    }
};

QVector<double> Ramp(int n, double step) {
    QVector<double> values;
    for (int i = 0; i < n; ++i)
        values << i * step;
    return values;
}

} // namespace

// A histogram and a plain pair over one measurement's run, their statistics asked for and the
// binning under way, never released: stopping the repository deletes them before the run they read
// (AddressSanitizer and ThreadSanitizer watch the destructors and the workers).
TEST_F(RepositoryShutdownThreads, BundlesStillOutGoBeforeTheMeasurementsTheyRead) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round > 0)
            StartedRepositoryTest::SetUp();
        const ZDataToken values = AddSeries(Ramp(500, 1.0), Ramp(500, 0.25));
        auto *histogram = dynamic_cast<ZDataBundleHistogram *>(mRepository->CreateDataBundleHistogram(&mOwner));
        ASSERT_NE(histogram, nullptr);
        histogram->SetBinSize(2.0);
        histogram->ConnectInputToData(0, values);
        auto *pair = dynamic_cast<ZDataBundle2D *>(
            static_cast<ZDataBundle *>(mRepository->GetIBundleDetailInterface(mRepository->CreateDataBundle2D(&mOwner))));
        ASSERT_NE(pair, nullptr);
        pair->ConnectInputToData(0, mRepository->GetTimeDataToken());
        pair->ConnectInputToData(1, values);
        pair->RequestStatisticsEvent(1);
        histogram->RequestStatisticsEvent(1);
        // Some rounds stop at once, with the workers busy; others once the queue has run a while.
        if (round == 1)
            ProcessPostedEvents();
        ZData::StopRepository();
        EXPECT_EQ(ZData::Repository(), nullptr);
        mSets.clear();
    }
}
