#include "experimentcontrol/ZExperimentControl.h"

#include "ExperimentControlTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using Seam = ZExperimentControlTestSeam;

namespace {

// A hardware layer that flushes its buffers on a thread of its own, as it does when it polls
// without timers. It notes the thread of every clean-up that asks whether it samples.
class FlushingHardware : public FakeQuorvBase {
public:
    ~FlushingHardware() override { StopFlushing(); }
    void StartFlushing() {
        mFlusher = std::thread([this] {
            while (!mStop.load()) {
                DataBuffersFlushed.Raise(*this, ZEventArgs::Empty);
                mFlushes.fetch_add(1);
                std::this_thread::yield();
            }
        });
    }
    void StopFlushing() {
        mStop = true;
        if (mFlusher.joinable())
            mFlusher.join();
    }
    bool IsSampling() const override {
        std::scoped_lock lock(mMutex);
        mAskedFrom.append(QThread::currentThread());
        return mSampling;
    }
    // The flush of a stop comes from the flushing thread too, never from the caller's.
    bool StopSampling(bool, bool) override {
        ++mStops;
        mSampling = false;
        return false;
    }
    QList<QThread *> AskedFrom() const {
        std::scoped_lock lock(mMutex);
        return mAskedFrom;
    }

    std::atomic<int> mFlushes{0};

private:
    mutable std::mutex mMutex;
    mutable QList<QThread *> mAskedFrom;
    std::atomic<bool> mStop{false};
    std::thread mFlusher;
};

} // namespace

TEST(ZExperimentControlThreadsTest, FlushesFromThePollingThreadArriveOnTheControllersThread) {
    Namespaces::ZNumberedObjectID::Reset();
    FlushingHardware hardware;
    hardware.Install();
    FakeRunControlBase runControl;
    runControl.Install();
    ZExperimentControl *control = ZExperimentControl::Instance();
    control->Startup(); // subscribes before the layer's thread runs, as at program start
    hardware.StartFlushing();

    for (int cycle = 0; cycle < 60; ++cycle) {
        Seam::AddCurrentSettings(*control, 1);
        Seam::SetState(*control, ExperimentControls::State::Recording);
        hardware.mSampling = true;
        EXPECT_TRUE(control->SetState(ExperimentControls::State::Idle));
        QCoreApplication::processEvents();
        if (cycle % 3 == 0) {
            control->Reset();
        } else if (cycle % 3 == 1) {
            control->Shutdown(); // flushes queued for it must never reach the next controller
            control = ZExperimentControl::Instance();
            control->Startup();
        }
        QCoreApplication::processEvents();
    }
    // Posted flushes do reach a started controller: one clean-up more than the requests made.
    const int asked = hardware.AskedFrom().size();
    QElapsedTimer clock;
    clock.start();
    while (hardware.AskedFrom().size() == asked && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GT(hardware.AskedFrom().size(), asked);

    control->Shutdown();
    hardware.StopFlushing();
    QCoreApplication::processEvents(); // whatever was still posted finds no controller
    EXPECT_GT(hardware.mFlushes.load(), 0);
    for (QThread *thread : hardware.AskedFrom())
        ASSERT_EQ(thread, QThread::currentThread());
    Namespaces::ZNumberedObjectID::Reset();
}
