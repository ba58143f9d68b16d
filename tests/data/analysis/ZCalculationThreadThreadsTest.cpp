#include "CalculationThreadSupport.h"

#include "base/events/ZTwoArgDelegate.h"
#include "data/storage/ZDataChangedEventArgs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <random>
#include <thread>

namespace {

using Action = ZData::DataValueChangeAction::Enum;

// Notes the thread of every change of the target.
class WriteWatcher : public ZEventHandlerHost {
public:
    explicit WriteWatcher(ZDataSet &set) {
        set.DataValuesChanged.AddDelegate(
            ZTwoArgDelegate<WriteWatcher, WriteWatcher, ZDataSet &, ZData::ZDataChangedEventArgs &>(
                this, &WriteWatcher::OnChanged));
    }
    void OnChanged(ZDataSet &, ZData::ZDataChangedEventArgs &) {
        ++mWrites;
        if (QThread::currentThread() != mGui)
            ++mForeignWrites;
    }
    QThread *mGui = QThread::currentThread();
    std::atomic<int> mWrites{0};
    std::atomic<int> mForeignWrites{0};
};

class ZCalculationThreadThreads : public ZCalculationThreadTest {};

} // namespace

// A feeder appends to a live dependency while the GUI thread sends the new rows as orders (which
// merge while they wait), stops and restarts the thread, and destroys it in the middle of an
// order. Results are written on the GUI thread only, nothing arrives from a destroyed thread,
// and once the dependency is complete the target holds 2x + 1 for every row.
TEST_F(ZCalculationThreadThreads, FeederGuiOrdersStopsRestartsAndDestruction) {
    const unsigned total = 60000;
    mSource->SetFirstCollectionFlag(true);
    WriteWatcher watcher(*mTarget);
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        for (unsigned i = 0; i < total; i += 200) {
            QVector<ZDataValue> xs, ys;
            for (unsigned k = i; k < i + 200; ++k) {
                xs << ZDataValue(double(k));
                ys << ZDataValue(double(k % 977) * 0.5);
            }
            mSource->_ModifyDataRangeAtIndex(i, xs, ys, false, true);
            // Paces the feeder: the load, not a wait for a result.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        fed = true;
    });

    std::mt19937 random(121);
    std::vector<std::unique_ptr<RecordingOwner>> retiredOwners;
    std::vector<size_t> retiredCounts;
    auto owner = std::make_unique<RecordingOwner>();
    auto thread = std::make_unique<ZCalculationThread>(QStringLiteral("calc"), false, owner.get());
    unsigned sent = 0;
    int round = 0;
    int merged = 0;
    while (!fed || round < 300) {
        const unsigned size = mSource->GetDataSize();
        if (size > sent) {
            const int queued = thread->GetInbox().size();
            thread->OnNewWorkOrder(ZData::DataValueChangeAction::Appended, sent, size - 1, false, false);
            merged += thread->GetInbox().size() == queued && queued > 0;
            sent = size;
        }
        thread->StartWorkerThread(&mExpression, mBundle.get(), mTarget.get());
        ProcessEventsFor(1); // a turn of the churn, results written meanwhile; nothing asserted on it
        ++round;
        if (round % 61 == 0) {
            thread->StopWorkerThread(false);
            // What was dropped is computed again from the first row.
            thread->OnNewWorkOrder(ZData::DataValueChangeAction::Modified, 0, sent ? sent - 1 : 0, false, false);
        }
        if (round % 89 == 0) {
            thread->OnNewWorkOrder(ZData::DataValueChangeAction::Modified, 0, sent ? sent - 1 : 0, false, false);
            thread->StartWorkerThread(&mExpression, mBundle.get(), mTarget.get());
            // Destroyed at a random point of the order, maybe before it started: an interleaving, not a wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 3));
            thread.reset(); // mid-order
            retiredCounts.push_back(owner->Count());
            retiredOwners.push_back(std::move(owner));
            owner = std::make_unique<RecordingOwner>();
            thread = std::make_unique<ZCalculationThread>(QStringLiteral("calc"), false, owner.get());
            thread->OnNewWorkOrder(ZData::DataValueChangeAction::Modified, 0, sent ? sent - 1 : 0, false, false);
        }
    }
    feeder.join();
    const int writesWhileFed = watcher.mWrites.load();
    mSource->SetFirstCollectionFlag(false);
    const unsigned size = mSource->GetDataSize();
    ASSERT_EQ(size, total);
    thread->OnNewWorkOrder(ZData::DataValueChangeAction::Modified, 0, size - 1, false, false);
    thread->StartWorkerThread(&mExpression, mBundle.get(), mTarget.get());
    ASSERT_TRUE(ProcessEventsUntil([&] { return thread->isFinished() && thread->GetOutboxSize() == 0; }, 60000));
    // Every thread has finished: whatever one posted is queued here, and one pass delivers it.
    ProcessPostedEvents();
    std::cout << "writes while fed " << writesWhileFed << ", rounds " << round << ", merged orders " << merged
              << ", writes " << watcher.mWrites << ", retired " << retiredOwners.size() << std::endl;

    EXPECT_EQ(watcher.mForeignWrites.load(), 0);
    for (size_t i = 0; i < retiredOwners.size(); ++i)
        EXPECT_EQ(retiredOwners[i]->Count(), retiredCounts[i]) << "a destroyed thread wrote";
    for (const RecordingOwner::Call &call : owner->Calls())
        EXPECT_EQ(call.thread, QThread::currentThread());
    ASSERT_EQ(mTarget->GetDataSize(), size);
    unsigned wrong = 0;
    for (unsigned i = 0; i < size; ++i) {
        ZDataValue x, y;
        mSource->GetDataAtIndex(i, x);
        mTarget->GetDataAtIndex(i, y);
        if (y.IsEmpty() || y.GetNumber() != 2 * x.GetNumber() + 1)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(merged, 0) << "orders waiting together should have merged";
}

// An order queued just as the loop ends (its inputs complete, its inbox empty) is not stranded:
// starting the thread again always gets it written.
TEST_F(ZCalculationThreadThreads, OrderQueuedWhileTheLoopEndsIsWritten) {
    Grow(*mSource, 50);
    ZCalculationThread thread(QStringLiteral("calc"), false, &mOwner);
    std::mt19937 random(3);
    size_t expected = 0;
    for (int i = 0; i < 16; ++i) {
        thread.OnNewWorkOrder(ZData::DataValueChangeAction::Modified, 0, 49, false, false);
        ASSERT_TRUE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get()) || i > 0);
        ++expected;
        ASSERT_TRUE(WaitForWrites(mOwner, expected, 10000)) << "round " << i;
        // Land the next order around the moment the idle loop decides to end.
        // An interleaving, not a wait for a result: the writes are waited for above (in the loop).
        const int ms = ZCalculationThread::IdleSleepMs - 5 + int(random() % 20);
        ProcessEventsFor(ms);
    }
    EXPECT_EQ(mOwner.Count(), expected);
}

// The first order of a live set starts past the target's end (its input's rows before it were
// counted before the calculation heard of them): those rows are computed too, never padded with
// values nobody computed. A reader on another thread checks every row it meets while the set fills.
TEST_F(ZCalculationThreadThreads, RowsBeforeTheFirstOrderAreComputedNotPadded) {
    Grow(*mSource, 60, 0.5);
    mSource->SetFirstCollectionFlag(true); // live: the loop stays up while the rows arrive
    for (const unsigned first : {1u, 7u, 59u}) {
        SCOPED_TRACE(testing::Message() << "first order at row " << first);
        mTarget = NewSet();
        ZCalculationThread thread(QStringLiteral("calc"), false, &mOwner);
        std::atomic<bool> reading{true};
        std::atomic<int> badRow{-1};
        std::thread reader([&] {
            while (reading.load()) {
                for (unsigned i = 0, n = mTarget->GetDataSize(); i < n; ++i) {
                    ZDataValue value;
                    mTarget->GetDataAtIndex(i, value);
                    if (value.IsEmpty() || value.GetNumber() != 2.0 * (0.5 + i) + 1.0) {
                        int none = -1;
                        badRow.compare_exchange_strong(none, int(i));
                    }
                }
                std::this_thread::yield();
            }
        });
        thread.OnNewWorkOrder(ZData::DataValueChangeAction::Appended, first, 59, false, false);
        ASSERT_TRUE(thread.StartWorkerThread(&mExpression, mBundle.get(), mTarget.get()));
        const auto allComputed = [&] {
            if (mTarget->GetDataSize() != 60)
                return false;
            for (unsigned i = 0; i < 60; ++i) {
                ZDataValue value;
                if (mTarget->GetDataAtIndex(i, value) != ZData::DataError::NoError || value.IsEmpty() ||
                    value.GetNumber() != 2.0 * (0.5 + i) + 1.0)
                    return false;
            }
            return true;
        };
        const bool computed = ProcessEventsUntil(allComputed);
        reading = false;
        reader.join();
        EXPECT_TRUE(computed) << "size " << mTarget->GetDataSize();
        EXPECT_EQ(badRow.load(), -1);
        thread.StopWorkerThread();
    }
    mSource->SetFirstCollectionFlag(false);
}
