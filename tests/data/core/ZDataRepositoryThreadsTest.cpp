#include "data/core/ZDataRepository.h"

#include "FakeDataSource.h"
#include "RepositoryTestSupport.h"
#include "data/measurements/ZDataTimer.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/support/EventLoopHelpers.h"

#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class ErrorRecorder : public ZEventHandlerHost {
public:
    void On(ZData::IRepository &, ZData::RepositoryErrorEventArgs &args) {
        mErrors.push_back(args.GetError());
        mThreads.push_back(QThread::currentThread());
    }
    std::vector<int> mErrors;
    std::vector<QThread *> mThreads;
};

using ZDataRepositoryThreadsTest = StartedRepositoryTest;

} // namespace

// Storages overflow on the polling threads; the one error of the run is raised on the repository's.
TEST_F(ZDataRepositoryThreadsTest, OverflowsFromFourThreadsRaiseOneErrorOnTheGuiThread) {
    ErrorRecorder recorder;
    mRepository->RepositoryErrorEvent.AddDelegate(
        ZTwoArgDelegate<ErrorRecorder, ErrorRecorder, ZData::IRepository &, ZData::RepositoryErrorEventArgs &>(
            &recorder, &ErrorRecorder::On));
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, &finished] {
            for (int i = 0; i < 200; ++i)
                mRepository->NotifyDataStorageOverflow();
            ++finished;
        });
    ASSERT_TRUE(ProcessEventsUntil([&] { return finished == 4 && !recorder.mErrors.empty(); }));
    for (std::thread &thread : threads)
        thread.join();
    ProcessPostedEvents(); // the threads have ended: whatever they posted is queued here
    EXPECT_EQ(recorder.mErrors, std::vector<int>{1});
    EXPECT_EQ(recorder.mThreads, std::vector<QThread *>{QThread::currentThread()});
}

// Stop times arrive on the polling threads; the repository decides on its own thread.
TEST_F(ZDataRepositoryThreadsTest, StopTimesFromStreamThreadsAreDecidedOnTheGuiThread) {
    auto *source = new FakeDataSource(ExperimentUID(5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1),
                                      ZData::DataSourceType::SensorMeasurement);
    mRepository->_AddDataSource(source);
    mRepository->GetDataTimer()->SetOKToNotifyStopTime(false); // as a run with a stop time starts
    source->SetStopTimeState(true, true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, source] {
            for (int i = 0; i < 100; ++i)
                mRepository->NotifyReceivedStopTime(source);
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_FALSE(mRepository->GetDataTimer()->IsOKToNotifyStopTime()); // not from the stream threads
    EXPECT_TRUE(ProcessEventsUntil([this] { return mRepository->GetDataTimer()->IsOKToNotifyStopTime(); }));
}
