#pragma once

#include "data/core/ZDataDefs.h"

class ZDataValue;

// Converts values between two units of one unit group by the scales and offsets the unit manager
// gives each unit relative to its group's base unit. Set up once per unit change; a conversion is
// four arithmetic operations. A plain value object, used by one thread at a time.
class ZUnitConverter {
public:
    // Result codes of the set-up.
    enum Result { Ok = 0, MissingUnit = 1, DifferentGroups = 2 };

    ZUnitConverter() = default;

    // 0 when the unit is the current in unit (nothing changes); otherwise the result of the set-up.
    // A missing out unit takes the same unit.
    int SetInUnit(ZData::UnitType::Enum unit);
    int SetOutUnit(ZData::UnitType::Enum unit);
    int SetupConversionParameters();

    ZData::UnitType::Enum GetInUnit() const { return mInUnit; }
    ZData::UnitType::Enum GetOutUnit() const { return mOutUnit; }
    bool IsActive() const { return mActive == 1; }

    // In place; empty values and values of a non-numeric kind stay as they are.
    void ConvertDataValueOut(ZDataValue &value) const;
    void ConvertDataValueIn(ZDataValue &value) const;

private:
    bool Converts(const ZDataValue &value) const;

    int mActive = 0;
    ZData::UnitType::Enum mInUnit = ZData::UnitType::None;
    ZData::UnitType::Enum mOutUnit = ZData::UnitType::None;
    double mBaseOffsetFactor = 1.0;
    double mInScale = 1.0;
    double mInOffset = 0.0;
    double mOutScale = 1.0;
    double mOutOffset = 0.0;
};
