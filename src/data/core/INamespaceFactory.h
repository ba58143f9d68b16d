#pragma once

#include "base/core/IMajorSubsystem.h"

#include <QString>

namespace Namespaces {

class ZNumberedObjectID;

// The default names of numbered objects ("Run #3") and of their namespaces.
class INamespaceFactory : public IMajorSubsystem {
public:
    ~INamespaceFactory() override = default;

    virtual QString GetDefaultName(ZNumberedObjectID id) const = 0;
    virtual QString GetDefaultName(QString nameSpace) const = 0;
    virtual QString GetNullObjectName(QString nameSpace) const = 0;
    virtual QString GetCommonObjectName(QString nameSpace) const = 0;
};

} // namespace Namespaces
