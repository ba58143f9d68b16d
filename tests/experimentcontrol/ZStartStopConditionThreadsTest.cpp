// A start condition tested on the thread the data arrives on while the GUI thread starts and stops
// the testing and moves the threshold: the triggered event only on the GUI thread, at most once
// per testing.
#include "experimentcontrol/ZStartStopCondition.h"

#include "data/bundles/ConditionTesterAdapter.h"
#include "data/bundles/InputTestSupport.h"
#include "data/bundles/ZDataSetAdapter.h"
#include "data/storage/ZDataSet.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/support/EventLoopHelpers.h"
#include "support/PollUntil.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using namespace InputTest;

namespace {

class TriggerCounter : public ZEventHandlerHost {
public:
    explicit TriggerCounter(Conditions::ICondition &condition) {
        condition.TriggeredEvent.AddDelegate(
            ZTwoArgDelegate<TriggerCounter, TriggerCounter, Conditions::ICondition &,
                            Conditions::ZConditionTriggeredEventArgs &>(this, &TriggerCounter::OnTriggered));
    }
    void OnTriggered(Conditions::ICondition &, Conditions::ZConditionTriggeredEventArgs &) {
        ++mPerTesting[mTesting];
        mOnGuiThread = mOnGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    int mTesting = 0;
    std::map<int, int> mPerTesting;
    bool mOnGuiThread = true;
};

class ZStartStopConditionThreadsTest : public RepositoryInputTest {};

} // namespace

TEST_F(ZStartStopConditionThreadsTest, TriggeredOncePerTestingOnTheGuiThread) {
    // A saw tooth from 0 to 99 and back: every level below 100 is crossed again and again.
    QVector<double> ys;
    for (int i = 0; i < 2000; ++i)
        ys << double(i % 100);
    FillRun(ys);
    ZStartStopCondition condition;
    condition.SetBehavior(ZData::TriggerMode::Enum(2));
    TriggerCounter counter(condition);

    ZDataSetAdapter end(mSet);
    ConditionTesterAdapter tester(condition);
    std::atomic<bool> stop{false};
    std::atomic<int> batches{0};
    std::thread feeder([&] {
        // As the hardware layer's idle thread would: batches of new rows, one after the other.
        while (!stop) {
            for (quint32 begin = 0; begin + 10 <= 2000 && !stop; begin += 10) {
                ZData::ZDataChangedEventArgs appended(begin, begin + 9,
                                                      ZData::DataValueChangeAction::Appended);
                tester.OnDataValuesChanged(end, appended);
                ++batches;
            }
        }
    });

    int fired = 0;
    for (int testing = 1; testing <= 300; ++testing) {
        counter.mTesting = testing;
        condition.SetValueThreshold(ZPhysicalQuantity(double(testing % 90 + 5), ZData::UnitType::Unitless));
        condition.SetActive(true);
        condition.StartTesting();
        const int before = batches;
        // Some batches on this testing, the threshold moved once while they run.
        EXPECT_TRUE(ProcessEventsUntil([&] { return batches >= before + 3; }, GenerousWaitMs));
        condition.SetValueThreshold(ZPhysicalQuantity(double(testing % 70 + 10), ZData::UnitType::Unitless));
        QCoreApplication::processEvents();
        fired += counter.mPerTesting.count(testing) ? 1 : 0;
        condition.StopTesting();
        QCoreApplication::processEvents();
    }
    stop = true;
    feeder.join();
    QCoreApplication::processEvents();

    EXPECT_TRUE(counter.mOnGuiThread);
    for (const auto &[testing, count] : counter.mPerTesting)
        EXPECT_EQ(count, 1) << "testing " << testing;
    EXPECT_GT(fired, 0) << "the condition never fired: the test proves nothing";
    EXPECT_FALSE(condition.IsTesting());
}
