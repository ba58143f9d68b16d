/*
 * Drives ZTimer through a real event loop and records what its subscribers see. A TimerListener
 * subscribes to the Elapsed event, notes the timer id and active state of each expiry, then runs
 * an optional action that may restart, stop or delete the timer. Tests wait first for the expected
 * expiries and then a little longer, so that a surplus one would show up too.
 */
#include "base/timers/ZTimer.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/support/EventLoopHelpers.h"
#include "base/timers/ZTimerElapsedEventArgs.h"

#include <gtest/gtest.h>

#include <QVector>

#include <functional>
#include <memory>

namespace {

// Deriving from ZEventHandlerHost gives the listener a count of its subscriptions, which the tests
// use to see that a destroyed timer has detached itself.
class TimerListener : public ZEventHandlerHost {
public:
    using Delegate = ZTwoArgDelegate<TimerListener, TimerListener, ZTimer &, ZTimerElapsedEventArgs &>;

    void Subscribe(ZTimer &timer) { timer.Elapsed.AddDelegate(Delegate(this, &TimerListener::OnElapsed)); }

    // Records first and acts last, because the action may destroy the timer; neither argument is
    // touched after it. The action therefore finds the current expiry already counted in mIds.
    void OnElapsed(ZTimer &timer, ZTimerElapsedEventArgs &args) {
        mIds << args.GetTimerId();
        mActiveInHandler << timer.IsActive();
        if (mAction)
            mAction(timer);
    }

    QVector<int> mIds;
    QVector<bool> mActiveInHandler;
    // May stay empty: the handler tests it first, since calling an empty std::function throws.
    std::function<void(ZTimer &)> mAction;
};

TEST(ZTimer, StaysStoppedUntilStarted) {
    TimerListener listener;
    ZTimer timer(TimerRepeat::Repeat);
    listener.Subscribe(timer);
    EXPECT_FALSE(timer.IsActive());
    EXPECT_EQ(timer.GetInterval(), 0);
    timer.SetInterval(5);
    EXPECT_EQ(timer.GetInterval(), 5);
    // The wait outlasts the 5 ms interval, so a timer set going by SetInterval alone would be
    // caught here.
    ASSERT_TRUE(ProcessEventsPastTimersDueIn(20));
    EXPECT_TRUE(listener.mIds.isEmpty());
}

TEST(ZTimer, SingleShotExpiresOncePerStartAndIsInactiveForItsSubscribers) {
    TimerListener listener;
    ZTimer timer(TimerRepeat::Once);
    listener.Subscribe(timer);
    timer.SetInterval(5);

    timer.Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return listener.mIds.size() == 1; }));
    // The wait above ends at the first expiry; this one gives a wrong second expiry time to
    // arrive.
    ASSERT_TRUE(ProcessEventsPastTimersDueIn(20));
    EXPECT_EQ(listener.mIds, QVector<int>({-1}));
    // Inactive already inside the handler, so the timer has to stop before it raises the event.
    // That is what makes a restart from a handler possible.
    EXPECT_EQ(listener.mActiveInHandler, QVector<bool>({false}));
    EXPECT_FALSE(timer.IsActive());

    timer.Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return listener.mIds.size() == 2; }));
    ASSERT_TRUE(ProcessEventsPastTimersDueIn(20));
    EXPECT_EQ(listener.mIds.size(), 2);
}

TEST(ZTimer, SubscriberMayRestartASingleShotTimer) {
    TimerListener listener;
    ZTimer timer(TimerRepeat::Once);
    listener.Subscribe(timer);
    listener.mAction = [&listener](ZTimer &t) {
        // Restarts at sizes 1 and 2 but not at 3, giving three expiries in all: one from the outer
        // Start and two from here.
        if (listener.mIds.size() < 3)
            t.Start();
    };
    timer.SetInterval(2);
    timer.Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return listener.mIds.size() == 3; }));
    ASSERT_TRUE(ProcessEventsPastTimersDueIn(10));
    EXPECT_EQ(listener.mIds, QVector<int>(3, -1));
}

TEST(ZTimer, RepeatingTimerStoppedFromItsHandlerRaisesNoMore) {
    TimerListener listener;
    ZTimer timer(TimerRepeat::Repeat);
    listener.Subscribe(timer);
    listener.mAction = [&listener](ZTimer &t) {
        if (listener.mIds.size() == 3)
            t.Stop();
    };
    timer.SetInterval(2);
    timer.Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return listener.mIds.size() == 3; }));
    ASSERT_TRUE(ProcessEventsPastTimersDueIn(10));
    ASSERT_EQ(listener.mIds.size(), 3);
    EXPECT_GT(listener.mIds.front(), 0);
    // A repeating timer keeps one positive id for the whole run, unlike the -1 of a single shot.
    EXPECT_EQ(listener.mIds, QVector<int>(3, listener.mIds.front()));
    EXPECT_EQ(listener.mActiveInHandler, QVector<bool>(3, true));
}

TEST(ZTimer, DestroyedTimerLeavesItsSubscribers) {
    TimerListener listener;
    auto timer = std::make_unique<ZTimer>(TimerRepeat::Repeat);
    listener.Subscribe(*timer);
    timer->SetInterval(2);
    timer->Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !listener.mIds.isEmpty(); }));

    timer.reset();
    EXPECT_EQ(listener.GetSubscribedEventCount(), 0);
    // Taken after the reset because the number of expiries before it depends on timing; only
    // growth from here on would be wrong.
    const int count = listener.mIds.size();
    ASSERT_TRUE(ProcessEventsPastTimersDueIn(10));
    EXPECT_EQ(listener.mIds.size(), count);
}

TEST(ZTimer, SubscriberMayDeleteTheTimer) {
    for (TimerRepeat::Enum repeat : {TimerRepeat::Once, TimerRepeat::Repeat}) {
        SCOPED_TRACE(repeat == TimerRepeat::Once ? "single shot" : "repeating");
        TimerListener deleter;
        TimerListener later;
        auto timer = std::make_unique<ZTimer>(repeat);
        deleter.Subscribe(*timer);
        later.Subscribe(*timer);
        // Destroys the timer while it is still raising Elapsed, so the raising code must not touch
        // the timer's members once this returns.
        deleter.mAction = [&timer](ZTimer &) { timer.reset(); };
        timer->SetInterval(2);
        timer->Start();

        ASSERT_TRUE(ProcessEventsUntil([&] { return timer == nullptr; }));
        ASSERT_TRUE(ProcessEventsPastTimersDueIn(10));
        ProcessPostedEvents(); // also frees what the timer left behind
        EXPECT_EQ(deleter.mIds.size(), 1);
        // This listener subscribed second, and the deletion in the first handler must keep the
        // event from reaching it.
        EXPECT_TRUE(later.mIds.isEmpty());
        EXPECT_EQ(later.GetSubscribedEventCount(), 0);
    }
}

} // namespace
