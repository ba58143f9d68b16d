#pragma once

#include "base/events/ZHandlerKey.h"

#include <QString>

class ZEventHandlerHost;

// The part of every delegate that events compare: the listener and its handler. A subscription is
// identified by these two alone; the name is kept for diagnostics only.
class ZDelegateBase {
public:
    ZDelegateBase(ZEventHandlerHost *host, const ZHandlerKey &handlerKey, const QString &name);
    ZDelegateBase(const ZDelegateBase &other) = default;
    ZDelegateBase &operator=(const ZDelegateBase &) = delete;
    virtual ~ZDelegateBase();

    ZEventHandlerHost *GetHost() const { return mHost; }
    const ZHandlerKey &GetHandlerKey() const { return mHandlerKey; }
    const QString &GetName() const { return mName; }

    // Same listener and same handler member function.
    bool IsSameSubscription(const ZDelegateBase &other) const {
        return mHost == other.mHost && mHandlerKey == other.mHandlerKey;
    }

    static const QString sDefaultName;

private:
    ZEventHandlerHost *mHost;
    ZHandlerKey mHandlerKey;
    QString mName;
};
