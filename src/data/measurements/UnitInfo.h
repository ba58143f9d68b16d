#pragma once

#include "data/core/ZDataDefs.h"

#include <QString>

namespace ZData {

// One unit a data source may be shown in, with its display name: an entry of a unit menu.
struct UnitInfo {
    UnitInfo() = default; // no unit
    UnitInfo(UnitType::Enum unitType, const QString &name)
        : mUnitType(unitType)
        , mName(name) {}

    UnitType::Enum mUnitType = UnitType::None;
    QString mName;
};

} // namespace ZData
