#pragma once

#include <QMap>

class ZEventBase;

// Base of every listener. It remembers the events that hold one of its delegates, so that its
// destruction takes all of its subscriptions with it. Belongs to the thread of its events.
class ZEventHandlerHost {
public:
    ZEventHandlerHost();
    // A copy is a new listener: it has subscribed to nothing.
    ZEventHandlerHost(const ZEventHandlerHost &other);
    ZEventHandlerHost &operator=(const ZEventHandlerHost &other);
    virtual ~ZEventHandlerHost();

    // True while some event holds a delegate of this listener.
    bool IsSubscribedTo(const ZEventBase &event) const;
    int GetSubscribedEventCount() const { return mEventMap.size(); }

private:
    friend class ZEventBase;

    // Every event whose delegate list holds at least one delegate of this listener.
    QMap<ZEventBase *, ZEventBase *> mEventMap;
};
