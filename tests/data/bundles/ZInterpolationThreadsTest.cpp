#include "data/bundles/ZInterpolationController.h"

#include "BundleSeriesSupport.h"

#include "data/bundles/ZDataInput.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/ThreadCpuTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <iostream>

using namespace BundleSeries;

namespace {

// What the bundle raises, checked to arrive on the GUI thread only.
class Listener : public ZEventHandlerHost {
public:
    explicit Listener(ZData::IDataBundle &bundle)
        : mGui(QThread::currentThread()) {
        bundle.InterpolationCompleted.AddDelegate(
            ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZInterpolatedValuesResultArgs &>(
                this, &Listener::OnResult));
        bundle.BundleDeleted.AddDelegate(
            ZTwoArgDelegate<Listener, Listener, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>(
                this, &Listener::OnDeleted));
    }
    std::vector<ZData::ZInterpolatedValuesResultArgs> mResults;
    bool mDeleted = false;
    int mOffThread = 0;

private:
    void OnResult(ZData::IDataBundle &, ZData::ZInterpolatedValuesResultArgs &args) {
        if (QThread::currentThread() != mGui)
            ++mOffThread;
        if (mDeleted)
            ++mAfterDeletion;
        mResults.push_back(args);
    }
    void OnDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &) { mDeleted = true; }

public:
    QThread *mGui;
    int mAfterDeletion = 0;
};

class ZInterpolationThreadsTest : public BundleSeriesTest {
protected:
    static constexpr int N = 1000000;
    // The processor time a step that waits for at most one block of the scan may take.
    static constexpr double StepLimitMs = 2000;

    void SetUp() override {
        BundleSeriesTest::SetUp();
        // x rises and falls every 1000 rows (unsorted), y counts rows; both at one time base, so the
        // bundle aligns them by time while the worker reads them.
        QVector<double> t(N), x(N), y(N);
        for (int i = 0; i < N; ++i) {
            t[i] = i * 0.001;
            const int phase = i % 2000;
            x[i] = phase < 1000 ? phase : 2000 - phase;
            y[i] = i;
        }
        mBundle = CreateBundle(2);
        ASSERT_NE(mBundle, nullptr);
        mBundle->AddDataInput(AddSeries(t.mid(0, N / 2), x.mid(0, N / 2)));
        mBundle->AddDataInput(AddSeries(t.mid(0, N / 2), y.mid(0, N / 2)));
        mT = t;
        mX = x;
        mY = y;
        mBundle->SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
        mBundle->CompleteAlignment();
        mListener = std::make_unique<Listener>(mBundle->GetBundleInterface());
    }
    void Request(int method, double value) {
        mBundle->RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum(method), mBundle->GetInput(1),
                                                     mBundle->GetInput(0), ZDataValue(value));
    }
    // Asks, then waits without running the event loop until the worker has read a block of the job:
    // what comes next meets the scan under way, or its result on the way, however fast the scan is
    // (a round of the GUI thread's work can outlast a whole scan).
    void RequestAndWaitForTheScan(int method, double value) {
        const ZInterpolationWorker *worker = mBundle->GetInterpolationController()->GetWorker();
        const int before = worker->GetBlocksRead();
        Request(method, value);
        QElapsedTimer clock;
        clock.start();
        while (worker->GetBlocksRead() == before && clock.elapsed() < WaitCeilingMs)
            QThread::yieldCurrentThread();
        EXPECT_GT(worker->GetBlocksRead(), before) << "the worker never started the scan";
    }
    // The GUI thread's own work while the worker scans: appends to both inputs and alignment passes.
    void WorkFor(qint64 ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (mAppended < N) {
                const int n = std::min(5000, N - mAppended);
                Append(mSets[0], mT.mid(mAppended, n), mX.mid(mAppended, n));
                Append(mSets[1], mT.mid(mAppended, n), mY.mid(mAppended, n));
                mAppended += n;
            }
            mBundle->AlignData();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // Works until the listener has `count` results; the time it took.
    qint64 WorkUntilResults(size_t count, qint64 limitMs) {
        QElapsedTimer clock;
        clock.start();
        while (mListener->mResults.size() < count && clock.elapsed() < limitMs)
            WorkFor(5);
        return clock.elapsed();
    }

    ZDataBundle *mBundle = nullptr;
    std::unique_ptr<Listener> mListener;
    QVector<double> mT, mX, mY;
    int mAppended = N / 2;
};

} // namespace

TEST_F(ZInterpolationThreadsTest, OneWorkerReadsWhileTheGuiThreadAlignsAndAppends) {
    // A request answered while the GUI thread appends and aligns under the worker.
    Request(1, 500.5);
    const qint64 first = WorkUntilResults(1, WaitCeilingMs);
    ASSERT_EQ(mListener->mResults.size(), 1u);
    EXPECT_EQ(mListener->mResults[0].GetStatus(), ZData::DataError::NoError);
    EXPECT_TRUE(mListener->mResults[0].IsAsynchronous());
    EXPECT_GT(mListener->mResults[0].GetValues().size(), 400);
    std::cout << "first scan answered in " << first << " ms" << std::endl;

    // Superseded: only the second request's answer comes.
    Request(1, 100.25);
    Request(3, 700.5);
    const qint64 second = WorkUntilResults(2, WaitCeilingMs);
    WorkFor(300);  // a check that the superseded answer never follows: nothing would come to wait for
    ASSERT_EQ(mListener->mResults.size(), 2u);
    EXPECT_EQ(mListener->mResults[1].GetMethod(), ZData::InterpolationMethod::Earlier);
    std::cout << "superseded request answered in " << second << " ms" << std::endl;

    // Cancelled: nothing comes.
    RequestAndWaitForTheScan(1, 10.5);
    mBundle->CancelInterpolatedValuesRequest();
    WorkFor(500);  // a check that nothing comes: nothing would come after it to wait for
    EXPECT_EQ(mListener->mResults.size(), 2u);

    // The x input is disconnected mid-scan: its request is cancelled first, nothing comes.
    RequestAndWaitForTheScan(1, 10.5);
    mBundle->DisconnectInputFromData(0);
    WorkFor(500);  // the same
    EXPECT_EQ(mListener->mResults.size(), 2u);
    mBundle->ConnectInputToData(0, ZDataToken(mSets[0]->GetDataSource()->GetDataSourceID(), mSets[0]->GetDataSetID(),
                                              ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None));

    // The bundle goes while the worker scans: its destructor waits at most for one block.
    Request(2, 300.5);
    WorkFor(1);  // a turn of the GUI thread's work with the scan under way; nothing asserted on it
    ZData::IDataBundle &iface = mBundle->GetBundleInterface();
    mBundles.clear();
    for (unsigned input = 0; input < mBundle->GetNumberOfInputs(); ++input)
        mBundle->DisconnectInputFromData(input);
    mBundle = nullptr;
    // Measured in processor time, the worker's included: a loaded machine stretches the wall clock.
    const double begin = ProcessCpuMilliseconds();
    mRepository->ReleaseBundleInterface(&iface);
    ASSERT_TRUE(ProcessEventsUntil([&] { return mListener->mDeleted; }));
    const double destruction = ProcessCpuMilliseconds() - begin;
    std::cout << "bundle deleted after " << destruction << " ms of processor time" << std::endl;
    EXPECT_LT(destruction, StepLimitMs);
    ProcessEventsFor(300); // a check that nothing arrives after the deletion: nothing would come
    EXPECT_EQ(mListener->mAfterDeletion, 0);
    EXPECT_EQ(mListener->mOffThread, 0);
}

// Many requests in a row, cancels between them: the controller's destructor, run while jobs are
// queued and one is scanning, returns and no result follows.
TEST_F(ZInterpolationThreadsTest, ControllersGoWhileJobsAreQueued) {
    for (int round = 0; round < 5; ++round) {
        auto controller = std::make_unique<ZInterpolationController>();
        for (int k = 0; k < 6; ++k) {
            controller->RequestListOfInterpolatedValues(ZData::InterpolationMethod::Linear, mBundle->GetInput(1),
                                                        mBundle->GetInput(0), ZDataValue(100.5 + k));
            if (k % 2)
                controller->CancelInterpolation();
        }
        WorkFor(10 * round);
        const double begin = ProcessCpuMilliseconds();  // the worker's time too, not the wall clock
        controller.reset();
        EXPECT_LT(ProcessCpuMilliseconds() - begin, StepLimitMs);
        ProcessEventsFor(50); // a check that no result follows: nothing would come after it
    }
    EXPECT_EQ(mListener->mOffThread, 0);
}
