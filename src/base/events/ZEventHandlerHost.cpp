#include "base/events/ZEventHandlerHost.h"

#include "base/events/ZEventBase.h"

ZEventHandlerHost::ZEventHandlerHost() = default;

ZEventHandlerHost::ZEventHandlerHost(const ZEventHandlerHost &) {}

ZEventHandlerHost &ZEventHandlerHost::operator=(const ZEventHandlerHost &) {
    return *this;
}

ZEventHandlerHost::~ZEventHandlerHost() {
    // Work on a copy: the events do not touch the map of a dying host, but keep it that way.
    const QMap<ZEventBase *, ZEventBase *> events = mEventMap;
    for (ZEventBase *event : events)
        event->DetachHost(this);
}

bool ZEventHandlerHost::IsSubscribedTo(const ZEventBase &event) const {
    return mEventMap.contains(const_cast<ZEventBase *>(&event));
}
