/*
 * Checks callables that bind a target to a handler, and the ZCallback holder that owns one.
 * Target's handlers leave visible traces, so each call made directly or through a clone can be
 * counted. Equality is tested on target and handler alone, and ownership through the live-instance
 * count of LoggedCallable. That count is static and shared, so a test must destroy its callables
 * before it expects zero.
 */
#include "base/threads/ZCallback.h"
#include "base/threads/LoggedCallable.h"
#include "base/threads/ZCallback0.h"
#include "base/threads/ZCallback1.h"
#include "base/threads/ZCallback1V.h"
#include "base/threads/ZCallbackWithOutput1.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

namespace {

class Target {
public:
    void Ping() { ++mPings; }
    // Has the same signature as Ping, so a callable bound to it differs from one bound to Ping in
    // the handler alone.
    void Pong() { --mPings; }
    void Take(QStringList list) {
        list << "taken"; // changes the handler's own copy only
        mLists << list;
    }
    void Bump(int &value) { ++value; }
    void Report(int value) { mPings += value; }

    int mPings = 0;
    QList<QStringList> mLists;
};

TEST(ZCallback, CallablesCallTheirTarget) {
    Target target;
    ZCallback0<Target, Target> ping(&target, &Target::Ping);
    ping.Invoke();
    ping.Invoke();
    EXPECT_EQ(target.mPings, 2);

    // The stored argument is copied for every call and never changed by the handler.
    ZCallback1V<Target, Target, QStringList> take(&target, &Target::Take, QStringList{"stored"});
    // The clone carries its own stored list, so each of the two calls appends to a fresh copy and
    // records the same pair of strings.
    std::unique_ptr<ICallback> takeCopy(take.Clone());
    take.Invoke();
    takeCopy->Invoke();
    EXPECT_EQ(target.mLists, QList<QStringList>({{"stored", "taken"}, {"stored", "taken"}}));

    // A by-reference argument is the caller's own object.
    int counter = 10;
    ZCallback1<Target, Target, int> bump(&target, &Target::Bump, counter);
    bump.Invoke();
    // The clone refers to the same counter as the original: 10 goes to 11 through bump and to 12
    // through the clone.
    std::unique_ptr<ICallback>(bump.Clone())->Invoke();
    EXPECT_EQ(counter, 12);

    ZCallbackWithOutput1<Target, Target, int> report(&target, &Target::Report);
    std::unique_ptr<ICallbackWithOutput<int>> reportCopy(report.Clone());
    reportCopy->Invoke(5);
    // The two earlier pings plus the 5 passed here.
    EXPECT_EQ(target.mPings, 7);
}

TEST(ZCallback, EqualityIsTargetAndHandler) {
    Target first;
    Target second;
    int value = 0;
    const ZCallback0<Target, Target> ping(&first, &Target::Ping);
    const ZCallback1V<Target, Target, int> reportOne(&first, &Target::Report, 1);

    struct Case {
        const char *name;
        std::shared_ptr<ICallback> other;
        bool equalToPing;
    };
    const Case cases[] = {
        {"same target and handler", std::make_shared<ZCallback0<Target, Target>>(&first, &Target::Ping),
         true},
        {"clone", std::shared_ptr<ICallback>(ping.Clone()), true},
        {"other target", std::make_shared<ZCallback0<Target, Target>>(&second, &Target::Ping), false},
        {"other handler", std::make_shared<ZCallback0<Target, Target>>(&first, &Target::Pong), false},
        {"other kind and handler",
         std::make_shared<ZCallback1<Target, Target, int>>(&first, &Target::Bump, value), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ping.Equals(*c.other), c.equalToPing);
        // Asked from the other side too, so the answer must not depend on which callable does the
        // comparing.
        EXPECT_EQ(c.other->Equals(ping), c.equalToPing);
    }

    // Stored arguments are not compared.
    const ZCallback1V<Target, Target, int> reportTwo(&first, &Target::Report, 2);
    EXPECT_TRUE(reportOne.Equals(reportTwo));
}

TEST(ZCallback, EveryCopyOwnsItsOwnCallable) {
    CallLog log;
    {
        auto original = std::make_unique<ZCallback>(new LoggedCallable(log, "work"));
        ZCallback copy(*original);
        // One instance belongs to the original and one to the copy, so destroying the original
        // leaves the copy's callable alive and usable.
        EXPECT_EQ(LoggedCallable::sLive, 2);
        original.reset();
        EXPECT_EQ(LoggedCallable::sLive, 1);
        copy.Invoke();
        EXPECT_FALSE(copy.IsEmpty());
    }
    EXPECT_EQ(LoggedCallable::sLive, 0);
    EXPECT_EQ(log.Labels(), QVector<QString>({"work"}));

    ZCallback empty;
    ZCallback emptyCopy(empty);
    // Invoking a holder without a callable must simply do nothing.
    emptyCopy.Invoke();
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(emptyCopy.IsEmpty());
}

} // namespace
