/*
 * Checks ZEvent with small listeners that write their names into a shared QStringList, so that the
 * order and number of handler calls can be compared as plain lists. A test subscribes delegates
 * made from a host object and a member function, raises the event, then looks at the log, at the
 * event's delegate count and at the host's record of subscribed events. A handler can carry an
 * action that changes subscriptions, raises again, throws or destroys objects in the middle of a
 * raise. Later tests cover one-argument events, handlers named through base classes and
 * interfaces, and a CPU time bound for very many listeners.
 */
#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"

#include "base/ThreadCpuTime.h"

#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Declared ahead because ChangeEvent names Source & while Source itself holds a ChangeEvent by
// value.
class Source;

class ChangeArgs : public ZEventArgs {
public:
    explicit ChangeArgs(int value)
        : mValue(value) {}
    int mValue;
};

using ChangeEvent = ZEvent<Source &, ChangeArgs &>;

class Source {
public:
    ChangeEvent Changed;
    // The arguments live on this stack frame, so a handler may use the reference during the raise
    // but must not keep it.
    void RaiseChanged(int value) {
        ChangeArgs args(value);
        Changed.Raise(*this, args);
    }
};

// Records every call in a shared log; an optional action runs inside the first handler.
class Listener : public ZEventHandlerHost {
public:
    Listener(const QString &name, QStringList &log)
        : mName(name)
        , mLog(log) {}

    // The name is logged before the action runs, and no member is touched after it, because the
    // action may have destroyed this very listener.
    void OnChanged(Source &, ChangeArgs &) {
        mLog << mName;
        if (mAction)
            mAction();
    }
    // The apostrophe tells the two handlers of one listener apart in the log: "A" for the first,
    // "A'" for this one.
    void OnChangedAgain(Source &, ChangeArgs &) { mLog << mName + "'"; }

    using Delegate = ZTwoArgDelegate<Listener, Listener, Source &, ChangeArgs &>;
    // Builds a new delegate on each call. Removing with a second Main() therefore works only if
    // the event compares listener and handler rather than the delegate's address.
    Delegate Main() { return Delegate(this, &Listener::OnChanged); }
    Delegate Second() { return Delegate(this, &Listener::OnChangedAgain); }

    QString mName;
    QStringList &mLog;
    std::function<void()> mAction;
};

// Three listeners subscribed in the order A, B, C; B and C live on the heap so that handlers can
// destroy them.
class RaiseFixture : public ::testing::Test {
public:
    // Empties the log after copying it, so two raises in a row can be compared separately. If a
    // handler throws, the clearing is skipped and the entries stay in the log.
    QStringList RaiseAndTakeLog() {
        source.RaiseChanged(1);
        QStringList taken = log;
        log.clear();
        return taken;
    }

    // Member order matters here: destruction runs backwards, so the listeners go first while the
    // event and the log they refer to still exist.
    QStringList log;
    Source source;
    Listener a{"A", log};
    std::unique_ptr<Listener> b = std::make_unique<Listener>("B", log);
    std::unique_ptr<Listener> c = std::make_unique<Listener>("C", log);
    std::unique_ptr<Listener> d;

    // Also called by hand to restore the start state. It expects b and c to be set and the event
    // to be empty, since subscribing an existing delegate again would leave it at its old place in
    // the order.
    void SetUp() override {
        source.Changed.AddDelegate(a.Main());
        source.Changed.AddDelegate(b->Main());
        source.Changed.AddDelegate(c->Main());
    }
};

TEST_F(RaiseFixture, SubscribersRunInOrderOfSubscription) {
    EXPECT_EQ(RaiseAndTakeLog(), QStringList({"A", "B", "C"}));
}

// The cases pin down two rules for changes made inside a raise: a delegate removed before its turn
// is not called, and a delegate added during the raise waits for the next one. Each case raises
// twice, and A's action runs again in the second raise if A is still subscribed.
TEST_F(RaiseFixture, ChangesDuringRaise) {
    struct Case {
        const char *name;
        std::function<void(RaiseFixture &)> actionOfA;
        QStringList firstRaise;
        QStringList secondRaise;
    };
    const Case cases[] = {
        {"A removes a later delegate",
         [](RaiseFixture &f) { f.source.Changed.RemoveDelegate(f.c->Main()); },
         {"A", "B"},
         {"A", "B"}},
        {"A removes itself",
         [](RaiseFixture &f) { f.source.Changed.RemoveDelegate(f.a.Main()); },
         {"A", "B", "C"},
         {"B", "C"}},
        {"A subscribes a new listener",
         [](RaiseFixture &f) {
             // The action runs in both raises. On the second run d is kept and adding its delegate
             // again changes nothing, so D appears once in the second log.
             if (!f.d)
                 f.d = std::make_unique<Listener>("D", f.log);
             f.source.Changed.AddDelegate(f.d->Main());
         },
         {"A", "B", "C"},
         {"A", "B", "C", "D"}},
        // The new delegate of C may reuse the address of the removed one; it must still wait.
        {"A removes and subscribes C again",
         [](RaiseFixture &f) {
             // This pair also runs in both raises. C is newly subscribed each time its turn would
             // come, so it is missing from the second log as well as the first.
             f.source.Changed.RemoveDelegate(f.c->Main());
             f.source.Changed.AddDelegate(f.c->Main());
         },
         {"A", "B"},
         {"A", "B"}},
        {"A destroys another listener", [](RaiseFixture &f) { f.b.reset(); }, {"A", "C"}, {"A", "C"}},
        {"A removes every delegate",
         [](RaiseFixture &f) { f.source.Changed.RemoveAllDelegates(); },
         {"A"},
         {}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RaiseFixture &f = *this;
        // Capturing testCase by reference is enough because both raises happen within this loop
        // pass and the action is dropped before the pass ends.
        f.a.mAction = [&f, &testCase] { testCase.actionOfA(f); };
        EXPECT_EQ(RaiseAndTakeLog(), testCase.firstRaise);
        EXPECT_EQ(RaiseAndTakeLog(), testCase.secondRaise);
        // Back to A, B, C for the next case.
        a.mAction = nullptr;
        // Must come before SetUp. After the case where A removes itself the event holds B, C, and
        // adding the three again would give B, C, A instead of A, B, C.
        source.Changed.RemoveAllDelegates();
        d.reset();
        // Of the three starting listeners only b is destroyed by a case, so c needs no such check.
        if (!b)
            b = std::make_unique<Listener>("B", log);
        SetUp();
    }
}

// The listener dies while its own handler is running. The raise must still reach C, and the dead
// listener's delegate must be gone afterwards, which takes the count from 3 to 2.
TEST_F(RaiseFixture, HandlerDestroysItsOwnListener) {
    b->mAction = [this] { b.reset(); };
    EXPECT_EQ(RaiseAndTakeLog(), QStringList({"A", "B", "C"}));
    EXPECT_EQ(source.Changed.GetDelegateCount(), 2);
    EXPECT_EQ(RaiseAndTakeLog(), QStringList({"A", "C"}));
}

// The log reads as outer A, then nested A, B, C, then outer B, C. The nested raise starts again
// from the first subscriber and does not use up the turns of the outer one.
TEST_F(RaiseFixture, NestedRaiseRunsCompletelyBeforeTheOuterOneGoesOn) {
    bool nested = false;
    a.mAction = [this, &nested] {
        if (nested)
            return;
        // Set before raising, otherwise A's action would call itself without end.
        nested = true;
        source.RaiseChanged(2);
    };
    EXPECT_EQ(RaiseAndTakeLog(), QStringList({"A", "A", "B", "C", "B", "C"}));
}

// An exception from A passes through Raise to the caller, and B and C are not called. The last
// raise shows that the interrupted one left the subscriptions and their order intact.
TEST_F(RaiseFixture, ExceptionLeavesRaiseAndSkipsTheRest) {
    a.mAction = [] { throw std::runtime_error("handler failed"); };
    EXPECT_THROW(source.RaiseChanged(1), std::runtime_error);
    EXPECT_EQ(log, QStringList({"A"}));
    log.clear();
    a.mAction = nullptr;
    EXPECT_EQ(RaiseAndTakeLog(), QStringList({"A", "B", "C"}));
}

// A subscription is identified by the pair of listener and handler. The same pair counts once
// however often it is added, while another listener or another handler makes a separate entry.
TEST(ZEvent, SubscriptionIsListenerAndHandler) {
    QStringList log;
    Source source;
    Listener a("A", log);
    Listener b("B", log);

    source.Changed.AddDelegate(a.Main());
    source.Changed.AddDelegate(a.Main());
    EXPECT_EQ(source.Changed.GetDelegateCount(), 1);

    source.Changed.AddDelegate(b.Main());
    source.Changed.AddDelegate(a.Second());
    EXPECT_EQ(source.Changed.GetDelegateCount(), 3);
    source.RaiseChanged(1);
    EXPECT_EQ(log, QStringList({"A", "B", "A'"}));

    // Removing what was never subscribed changes nothing.
    Listener stranger("S", log);
    // The stranger matches on the handler alone, and b.Second() on the listener alone. Neither
    // half is enough to remove an entry.
    source.Changed.RemoveDelegate(stranger.Main());
    source.Changed.RemoveDelegate(b.Second());
    EXPECT_EQ(source.Changed.GetDelegateCount(), 3);

    source.Changed.RemoveDelegate(a.Main());
    source.Changed.RemoveDelegate(b.Main());
    source.Changed.RemoveDelegate(a.Second());
    EXPECT_EQ(source.Changed.GetDelegateCount(), 0);
    EXPECT_EQ(a.GetSubscribedEventCount(), 0);
    EXPECT_EQ(b.GetSubscribedEventCount(), 0);
}

// With two delegates on one event, removing the first must not make the listener forget the event.
// Otherwise its death would leave the second delegate behind, pointing at a destroyed object.
TEST(ZEvent, ListenerKeepsTheEventWhileOneOfItsDelegatesRemains) {
    QStringList log;
    Source source;
    auto listener = std::make_unique<Listener>("A", log);
    source.Changed.AddDelegate(listener->Main());
    source.Changed.AddDelegate(listener->Second());

    source.Changed.RemoveDelegate(listener->Main());
    EXPECT_TRUE(listener->IsSubscribedTo(source.Changed));

    listener.reset();
    EXPECT_EQ(source.Changed.GetDelegateCount(), 0);
    source.RaiseChanged(1);
    EXPECT_TRUE(log.isEmpty());
}

TEST(ZEvent, EventAndListenerMayDieInEitherOrder) {
    QStringList log;
    Listener listener("A", log);
    Source other;
    other.Changed.AddDelegate(listener.Main());
    {
        Source source;
        source.Changed.AddDelegate(listener.Main());
        // One listener is now tied to two events. When source dies at the end of this block, only
        // its own tie may vanish, so the count drops from 2 to 1.
        EXPECT_EQ(listener.GetSubscribedEventCount(), 2);
    }
    EXPECT_EQ(listener.GetSubscribedEventCount(), 1);
    EXPECT_TRUE(listener.IsSubscribedTo(other.Changed));

    // A copied listener has subscribed to nothing; destroying it leaves the original subscribed.
    {
        Listener copy(listener);
        EXPECT_EQ(copy.GetSubscribedEventCount(), 0);
    }
    other.RaiseChanged(1);
    EXPECT_EQ(log, QStringList({"A"}));
}

// Clearing the event has to update both sides: the event's list and the record kept in each
// listener. A listener whose record was cleared can subscribe again as if for the first time.
TEST(ZEvent, RemoveAllDelegatesLeavesAUsableEvent) {
    QStringList log;
    Source source;
    Listener a("A", log);
    Listener b("B", log);
    source.Changed.AddDelegate(a.Main());
    source.Changed.AddDelegate(b.Main());

    source.Changed.RemoveAllDelegates();
    EXPECT_EQ(a.GetSubscribedEventCount(), 0);
    EXPECT_EQ(b.GetSubscribedEventCount(), 0);
    source.RaiseChanged(1);
    EXPECT_TRUE(log.isEmpty());

    source.Changed.AddDelegate(b.Main());
    EXPECT_TRUE(b.IsSubscribedTo(source.Changed));
    source.RaiseChanged(1);
    EXPECT_EQ(log, QStringList({"B"}));
}

// A's action deletes the Source that owns the event being raised. Raise must then stop without
// calling B, and B must no longer count itself as subscribed.
TEST(ZEvent, HandlerMayDestroyTheRaisingEvent) {
    QStringList log;
    auto source = std::make_unique<Source>();
    Listener a("A", log);
    Listener b("B", log);
    source->Changed.AddDelegate(a.Main());
    source->Changed.AddDelegate(b.Main());
    a.mAction = [&source] { source.reset(); };

    ChangeArgs args(1);
    // Refers to a destroyed object once A's action has run, so the checks below look at the log
    // and at b instead.
    Source &sender = *source;
    sender.Changed.Raise(sender, args);
    EXPECT_EQ(log, QStringList({"A"}));
    EXPECT_EQ(b.GetSubscribedEventCount(), 0);
}

// A delegate with a null listener is stored and counted like others, and it also has an identity:
// the second add is ignored and a removal finds it. A raise passes over it.
TEST(ZEvent, DelegateWithoutListener) {
    QStringList log;
    Source source;
    const Listener::Delegate orphan(nullptr, &Listener::OnChanged);
    source.Changed.AddDelegate(orphan);
    source.Changed.AddDelegate(orphan);
    EXPECT_EQ(source.Changed.GetDelegateCount(), 1);
    source.RaiseChanged(1); // nobody to call
    source.Changed.RemoveDelegate(orphan);
    EXPECT_EQ(source.Changed.GetDelegateCount(), 0);
}

// One-argument events carry a single value of any type.
class ValueListener : public ZEventHandlerHost {
public:
    // The parameter is taken by value, so the append detaches this list from the caller's. The
    // test then expects {1, 2, 99} here and an unchanged {1, 2} at the caller.
    void OnList(QList<int> values) {
        values.append(99); // its own copy
        mLists << values;
    }
    void OnFlag(bool flag) { mFlags << flag; }
    // Keeps the address, not the content, so that the test can show that a reference argument
    // arrives as the very object passed to Raise.
    void OnPlain(const ZEventArgs &args) { mArgs << &args; }

    QList<QList<int>> mLists;
    QList<bool> mFlags;
    QList<const ZEventArgs *> mArgs;
};

TEST(ZEvent, OneArgumentEvents) {
    ValueListener listener;
    ZEvent<QList<int>, ZNullTypelist> listEvent;
    ZEvent<bool, ZNullTypelist> flagEvent;
    ZEvent<const ZEventArgs &, ZNullTypelist> plainEvent;
    listEvent.AddDelegate(
        ZOneArgDelegate<ValueListener, ValueListener, QList<int>>(&listener, &ValueListener::OnList));
    flagEvent.AddDelegate(
        ZOneArgDelegate<ValueListener, ValueListener, bool>(&listener, &ValueListener::OnFlag));
    plainEvent.AddDelegate(ZOneArgDelegate<ValueListener, ValueListener, const ZEventArgs &>(
        &listener, &ValueListener::OnPlain));
    EXPECT_EQ(listener.GetSubscribedEventCount(), 3);

    const QList<int> values{1, 2};
    listEvent.Raise(values);
    flagEvent.Raise(true);
    flagEvent.Raise(false);
    plainEvent.Raise(ZEventArgs::Empty);

    EXPECT_EQ(values, QList<int>({1, 2}));
    EXPECT_EQ(listener.mLists, QList<QList<int>>({{1, 2, 99}}));
    EXPECT_EQ(listener.mFlags, QList<bool>({true, false}));
    EXPECT_EQ(listener.mArgs, QList<const ZEventArgs *>({&ZEventArgs::Empty}));
}

// Handler identity across class hierarchies.
class BaseTool : public ZEventHandlerHost {
public:
    virtual void OnValue(int value) { mCalls << QString("base %1").arg(value); }
    void OnPlainValue(int value) { mCalls << QString("plain %1").arg(value); }
    QStringList mCalls;
};

// The override writes a different word from the base version, so the log shows which body a call
// through &BaseTool::OnValue reached.
class SpecialTool : public BaseTool {
public:
    void OnValue(int value) override { mCalls << QString("special %1").arg(value); }
};

class FirstInterface {
public:
    virtual ~FirstInterface() = default;
    virtual void OnFirst(int value) = 0;
};

class SecondInterface {
public:
    virtual ~SecondInterface() = default;
    virtual void OnSecond(int value) = 0;
};

// The host part sits after two interfaces, and each interface declares a handler at the same
// position of its own table.
class Repository : public FirstInterface, public SecondInterface, public ZEventHandlerHost {
public:
    void OnFirst(int value) override { mCalls << QString("first %1").arg(value); }
    void OnSecond(int value) override { mCalls << QString("second %1").arg(value); }
    QStringList mCalls;
};

TEST(ZEvent, HandlerIdentityAcrossClasses) {
    using ValueEvent = ZEvent<int, ZNullTypelist>;

    // The first template argument is the type of the listener object, the second the class through
    // which the handler is named. They differ when a handler is inherited.
    SpecialTool tool;
    ValueEvent event;
    // An override and the handler it overrides are one handler.
    event.AddDelegate(ZOneArgDelegate<SpecialTool, BaseTool, int>(&tool, &BaseTool::OnValue));
    event.AddDelegate(ZOneArgDelegate<SpecialTool, SpecialTool, int>(&tool, &SpecialTool::OnValue));
    // A non-virtual handler declared by the base.
    event.AddDelegate(ZOneArgDelegate<SpecialTool, BaseTool, int>(&tool, &BaseTool::OnPlainValue));
    EXPECT_EQ(event.GetDelegateCount(), 2);
    event.Raise(7);
    EXPECT_EQ(tool.mCalls, QStringList({"special 7", "plain 7"}));

    // The stored delegate was added through BaseTool. Removing it through SpecialTool works
    // because both names lead to the same override.
    event.RemoveDelegate(ZOneArgDelegate<SpecialTool, SpecialTool, int>(&tool, &SpecialTool::OnValue));
    EXPECT_EQ(event.GetDelegateCount(), 1);

    Repository repository;
    ValueEvent repositoryEvent;
    repositoryEvent.AddDelegate(
        ZOneArgDelegate<Repository, FirstInterface, int>(&repository, &FirstInterface::OnFirst));
    repositoryEvent.AddDelegate(
        ZOneArgDelegate<Repository, SecondInterface, int>(&repository, &SecondInterface::OnSecond));
    repositoryEvent.AddDelegate(
        ZOneArgDelegate<Repository, Repository, int>(&repository, &Repository::OnFirst));
    // Three adds give two entries: OnFirst named through the interface and through Repository is
    // one handler, while OnFirst and OnSecond must stay apart despite their equal table positions.
    EXPECT_EQ(repositoryEvent.GetDelegateCount(), 2);
    EXPECT_TRUE(repository.IsSubscribedTo(repositoryEvent));
    repositoryEvent.Raise(3);
    EXPECT_EQ(repository.mCalls, QStringList({"first 3", "second 3"}));
}

} // namespace

namespace {

// A document may hold many thousand listeners of one event: subscribing, raising, unsubscribing
// and listeners dying each stay linear (a quadratic list walk takes minutes at this size).
TEST(ZEvent, ManyListenersStayLinear) {
    // Each listener has two distinct delegates, so the event reaches 200000 entries and one raise
    // adds as many lines to the log.
    constexpr int kListeners = 100000;
    QStringList log;
    Source source;
    std::vector<std::unique_ptr<Listener>> listeners;
    listeners.reserve(kListeners);
    // CPU time of this thread is measured rather than elapsed time, so other processes running at
    // the same moment weigh less on the result.
    const double begin = ThreadCpuMilliseconds();
    for (int i = 0; i < kListeners; ++i) {
        listeners.push_back(std::make_unique<Listener>(QString(), log));
        source.Changed.AddDelegate(listeners.back()->Main());
        source.Changed.AddDelegate(listeners.back()->Second());
        source.Changed.AddDelegate(listeners.back()->Main()); // already there: nothing changes
    }
    ASSERT_EQ(source.Changed.GetDelegateCount(), 2 * kListeners);
    source.RaiseChanged(1);
    EXPECT_EQ(log.size(), 2 * kListeners);
    // Every second listener loses its first handler, which takes 50000 entries from the event and
    // leaves 150000 for the destructors below.
    for (int i = 0; i < kListeners; i += 2)
        source.Changed.RemoveDelegate(listeners[i]->Main());
    for (int i = 0; i < kListeners; i += 2)
        EXPECT_TRUE(listeners[i]->IsSubscribedTo(source.Changed)) << i; // its second handler stays
    // Destroys the listeners while the event is alive, so each one has to take its remaining
    // delegates out of the large list.
    listeners.clear();
    EXPECT_EQ(source.Changed.GetDelegateCount(), 0);
    EXPECT_LT(ThreadCpuMilliseconds() - begin, 20000.0);
}

} // namespace
