#include "NearestPointTestSupport.h"
#include "StatsTestSupport.h"

#include "base/support/EventLoopHelpers.h"
#include "base/threads/ThreadWithMessageQueue.h"
#include "base/threads/_ThreadWithMessageQueueQT.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using namespace ZData::Statistic;

class ZDataStatsThreads : public ::testing::Test {
protected:
    void SetUp() override {
        mQueue = std::make_unique<ThreadWithMessageQueue>();
        (*mQueue)->AdoptThread(QThread::currentThread());
    }
    void TearDown() override { ProcessPostedEvents(); }

    std::unique_ptr<ThreadWithMessageQueue> mQueue;
};

QVector<ZDataValue> Block(int first, int count) {
    QVector<ZDataValue> values;
    for (int i = first; i < first + count; ++i)
        values << ZDataValue(double(i % 1000));
    return values;
}

} // namespace

// A data set grows on a recording thread while the GUI thread asks for full and incremental
// statistics, stops them, suppresses them and deletes them mid-pass. Every result arrives on the
// GUI thread, results that are not complete come only while the set grows, none comes after its
// statistics are gone, and the last result counts every point exactly once.
TEST_F(ZDataStatsThreads, GrowingDataSetWithRequestsStopsAndDestruction) {
    FakeStatsReader reader;
    FakeStatsBundle bundle;
    StatsListener listener;
    listener.Listen(reader);
    reader.SetLive(true);
    std::atomic<bool> writing{true};
    std::atomic<int> written{0};
    std::thread recorder([&] {
        for (int block = 0; block < 200; ++block) {
            reader.Append(Block(written.load(), 500));
            written += 500;
            // Paces the recording: the load, not a wait for a result.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        writing = false;
    });

    auto stats = std::make_unique<ZDataStats>();
    stats->SetInputs(&reader, 1, nullptr);
    stats->SetBundle(&bundle);
    int round = 0;
    while (writing.load()) {
        switch (round++ % 6) {
        case 0:
            stats->CalculateStatistics(1, QStringLiteral("stats"));
            break;
        case 1:
            reader.RaiseChanged(ZData::DataValueChangeAction::Appended, 0, 0);
            break;
        case 2:
            stats->StopCalculatingStatistics();
            break;
        case 3:
            stats->DoNotCalculateStats(true);
            stats->CalculateStatistics(1, QStringLiteral("stats"));
            stats->DoNotCalculateStats(false);
            break;
        case 4: {
            ZStatisticsInfo info;
            stats->ReportStatistics(info);
            EXPECT_EQ(info.mStatistics.size(), 9);
            break;
        }
        default:
            // Deleted mid-pass, as when an input goes.
            stats->CalculateStatistics(1, QStringLiteral("stats"));
            stats.reset();
            stats = std::make_unique<ZDataStats>();
            stats->SetInputs(&reader, 1, nullptr);
            stats->SetBundle(&bundle);
            break;
        }
        ProcessEventsFor(3); // a turn of the churn; nothing asserted on it
    }
    recorder.join();
    reader.SetLive(false);
    // A pass that began while the set grew may still report its progress: the full request below
    // makes such late reports stale, and they are dropped.
    ProcessPostedEvents();
    const std::size_t before = listener.mResults.size();
    stats->CalculateStatistics(1, QStringLiteral("stats"));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return stats->IsComplete() && stats->GetStatistics()[Examined].IsValid(); }));
    ProcessPostedEvents();
    const QList<ZPhysicalQuantity> list = stats->GetStatistics();
    EXPECT_EQ(list[Count].GetNumber(), double(written.load()));
    EXPECT_EQ(list[Examined].GetNumber(), double(written.load()));
    EXPECT_DOUBLE_EQ(list[Mean].GetNumber(), 499.5);
    for (std::size_t i = before; i < listener.mResults.size(); ++i)
        EXPECT_TRUE(listener.mResults[i].info.mComplete) << "a progress report after the set stopped growing";
    for (const StatsListener::Result &result : listener.mResults)
        ASSERT_EQ(result.thread, QThread::currentThread());

    // Destroyed with a pass running: nothing arrives afterwards.
    std::vector<double> many(300000, 1.0);
    reader.SetNumbers(many);
    stats->CalculateStatistics(1, QStringLiteral("stats"));
    stats.reset();
    const std::size_t afterDestruction = listener.mResults.size();
    // The worker thread has ended with its statistics: whatever it posted is queued here already.
    ProcessPostedEvents();
    EXPECT_EQ(listener.mResults.size(), afterDestruction);
}

// Bursts of nearest-point requests while another thread replaces the bundle's rows and the GUI
// thread announces replaced inputs; the bundle, and its search with it, deleted mid-pass. Answers
// come only on the GUI thread, and none after the search is gone.
TEST_F(ZDataStatsThreads, NearestPointBurstsWhileDataChanges) {
    for (int life = 0; life < 5; ++life) {
        auto bundle = std::make_unique<LockedBundle2D>();
        NearestListener listener;
        listener.Listen(*bundle);
        std::atomic<bool> changing{true};
        std::thread changer([&] {
            for (int k = 0; changing.load(); ++k) {
                std::vector<double> x, y;
                const int n = 20000 + (k % 3) * 5000;
                for (int i = 0; i < n; ++i) {
                    x.push_back(i + k);
                    y.push_back((i * 7 + k) % 100);
                }
                bundle->Replace(x, y);
                // Paces the replacements: the load, not a wait for a result.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        for (int burst = 0; burst < 20; ++burst) {
            for (int request = 0; request < 5; ++request)
                bundle->StartFindNearestDataPoint(burst * 1000 + request, 50, 1, 1, request == 4 && burst % 4 == 0);
            if (burst % 3 == 0) {
                ZData::ZBundleDataChangedEventArgs replaced(0, 0, 0, 4, ZData::BundleDataChangeAction::InputAddedRemoved,
                                                            ZData::DataValueChangeAction::Undefined, false);
                bundle->BundleDataChanged.Raise(*bundle, replaced);
            }
            ProcessEventsFor(5); // a turn of the bursts; nothing asserted on it
        }
        EXPECT_TRUE(ProcessEventsUntil([&] { return !listener.mAnswers.empty(); }));
        bundle->StartFindNearestDataPoint(5, 5, 1, 1, false);
        changing = false;
        changer.join();
        bundle.reset(); // mid-pass
        ProcessPostedEvents();
        EXPECT_FALSE(listener.mAnswers.empty());
        for (const NearestListener::Answer &answer : listener.mAnswers) {
            ASSERT_EQ(answer.thread, QThread::currentThread());
            if (answer.found) {
                EXPECT_EQ(answer.foundX, answer.x);
            }
        }
    }
}
