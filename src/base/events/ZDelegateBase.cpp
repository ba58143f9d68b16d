/*
 * Keeps a delegate's identity and name; the listener is only pointed to, not deleted here.
 */
#include "base/events/ZDelegateBase.h"

const QString ZDelegateBase::sDefaultName = QStringLiteral("Unnamed event");

ZDelegateBase::ZDelegateBase(ZEventHandlerHost *host, const ZHandlerKey &handlerKey, const QString &name)
    : mHost(host)
    , mHandlerKey(handlerKey)
    , mName(name) {}

ZDelegateBase::~ZDelegateBase() = default;
