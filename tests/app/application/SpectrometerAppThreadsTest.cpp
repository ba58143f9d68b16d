#include "app/shell/SpectrometerApp.h"

#include "base/support/EventLoopHelpers.h"
#include "base/threads/CompletionOwner.h"
#include "base/threads/LoggedCallable.h"
#include "base/threads/ZCallback.h"
#include "base/threads/ZThreadMessenger.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Initialize binds the GUI thread to the message queue: four workers, started while the application
// is still starting, post work and completion results; everything runs on the GUI thread, in each
// worker's order.
TEST(SpectrometerAppThreads, WorkPostedWhileStartingRunsOnTheGuiThreadInOrder) {
    constexpr int kWorkers = 4;
    constexpr int kItems = 200;
    SpectrometerApp *app = SpectrometerApp::Instance();
    ASSERT_NE(app, nullptr);

    CompletionOwner owner;
    CallLog work;
    std::unique_ptr<CompletionOwner::Callback> callback;
    ZThreadMessenger *messenger = nullptr;
    std::vector<std::thread> workers;
    std::atomic<bool> go{false};
    SpectrometerApp::sStepHook = [&](const QString &step) {
        if (step == QLatin1String("AdoptGuiThread"))
            return true;
        if (step == QLatin1String("ReadLanguageSetting")) {
            // Made on the GUI thread once it has its queue; the workers start here, mid start-up.
            callback.reset(owner.MakeCallback());
            messenger = new ZThreadMessenger();
            for (int w = 0; w < kWorkers; ++w) {
                workers.emplace_back([&, w] {
                    while (!go.load())
                        std::this_thread::yield();
                    for (int i = 0; i < kItems; ++i) {
                        messenger->PostWork(ZCallback(new LoggedCallable(work, QStringLiteral("%1:%2").arg(w).arg(i))));
                        callback->Invoke(ResultArgs(w, i));
                    }
                });
            }
            go = true;
        }
        return false;  // every other service is a fake here
    };
    EXPECT_EQ(app->Initialize(), 0);
    const bool arrived = ProcessEventsUntil(
        [&] { return owner.ResultCount() == kWorkers * kItems && work.Count() == kWorkers * kItems; }, 30000);
    for (std::thread &worker : workers)
        worker.join();
    SpectrometerApp::sStepHook = nullptr;
    ASSERT_TRUE(arrived);

    QVector<int> nextResult(kWorkers, 0), nextWork(kWorkers, 0);
    for (const ResultArgs &result : owner.Results())
        EXPECT_EQ(result.mSequence, nextResult[result.mWorker]++) << "worker " << result.mWorker;
    for (const QString &label : work.Labels()) {
        const QStringList parts = label.split(QLatin1Char(':'));
        EXPECT_EQ(parts[1].toInt(), nextWork[parts[0].toInt()]++) << "worker " << parts[0].toStdString();
    }
    EXPECT_EQ(owner.Threads(), QVector<QThread *>(kWorkers * kItems, QThread::currentThread()));
    EXPECT_EQ(work.Threads(), QVector<QThread *>(kWorkers * kItems, QThread::currentThread()));
    messenger->CancelWork();
    callback.reset();
}
