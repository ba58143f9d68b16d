/*
 * Turns a numbered id into a display name through its namespace's format, and keeps the
 * process-wide factory that holds the formats. The name operations that take a namespace alone
 * answer fixed texts here.
 */
#include "data/core/ZNamespaceFactory.h"

#include "data/core/ZNumberedObjectID.h"

namespace Namespaces {

std::unique_ptr<ZNamespaceFactory> ZNamespaceFactory::sInstance;

ZNamespaceFactory::~ZNamespaceFactory() = default;

ZNamespaceFactory *ZNamespaceFactory::Instance() {
    if (!sInstance)
        sInstance = std::make_unique<ZNamespaceFactory>();
    return sInstance.get();
}

// The numbers go, the formats stay.
void ZNamespaceFactory::Reset() {
    ZNumberedObjectID::Reset();
}

QString ZNamespaceFactory::GetDefaultName(ZNumberedObjectID id) const {
    const auto format = mDefaultNameFormats.constFind(id.GetNamespace());
    if (format == mDefaultNameFormats.constEnd())
        return QString();
    // The format "Run %1" and the number 3 give "Run 3"; replace works in place, so it gets a
    // copy.
    return QString(format.value()).replace(QStringLiteral("%1"), QString::number(id.GetValue()));
}

QString ZNamespaceFactory::GetDefaultName(QString) const {
    return QStringLiteral("Bad namespace type");
}

QString ZNamespaceFactory::GetNullObjectName(QString) const {
    return QStringLiteral("*");
}

QString ZNamespaceFactory::GetCommonObjectName(QString) const {
    return QStringLiteral("*");
}

} // namespace Namespaces
