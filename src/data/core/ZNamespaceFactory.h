#pragma once

#include "data/core/INamespaceFactory.h"

#include <QMap>
#include <QString>

#include <memory>

namespace Namespaces {

// The process-wide factory of default names. The library's own factory knows no namespace; the
// application installs a subclass in sInstance at start-up, before anything calls Instance(), that
// fills mDefaultNameFormats and may override the name operations. GUI thread only.
class ZNamespaceFactory : public INamespaceFactory {
public:
    ZNamespaceFactory() = default;
    ~ZNamespaceFactory() override;

    // The installed factory; the library's own when none was installed.
    static ZNamespaceFactory *Instance();

    void Startup() override {}
    void Reset() override; // forgets all numbering
    void Shutdown() override {}

    // The namespace's format with "%1" replaced by the number; empty without a format.
    QString GetDefaultName(ZNumberedObjectID id) const override;
    QString GetDefaultName(QString nameSpace) const override;      // "Bad namespace type"
    QString GetNullObjectName(QString nameSpace) const override;   // "*"
    QString GetCommonObjectName(QString nameSpace) const override; // "*"

    static std::unique_ptr<ZNamespaceFactory> sInstance;

protected:
    QMap<QString, QString> mDefaultNameFormats; // namespace -> format holding "%1"
};

} // namespace Namespaces
