#pragma once

#include "base/events/ZEventArgs.h"

#include <QString>

namespace ZData {

// The new name of a data set.
class ZDataSetNameChangedEventArgs : public ZEventArgs {
public:
    explicit ZDataSetNameChangedEventArgs(const QString &name)
        : mName(name) {}

    QString GetName() const { return mName; }

private:
    QString mName;
};

} // namespace ZData
