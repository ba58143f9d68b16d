/*
 * Keeps a converter's two units and derives the scales and offsets that the header's inline
 * conversions use. A changed unit is stored first and then triggers a full recomputation. When the
 * set-up fails, the unit stays stored but conversion is off.
 */
#include "data/bundles/ZUnitConverter.h"

#include "data/core/ZDataValue.h"
#include "data/core/ZUnitManager.h"

int ZUnitConverter::SetInUnit(ZData::UnitType::Enum unit) {
    if (unit == mInUnit)
        return Ok;
    mInUnit = unit;
    if (mOutUnit == ZData::UnitType::None)
        mOutUnit = unit;
    return SetupConversionParameters();
}

int ZUnitConverter::SetOutUnit(ZData::UnitType::Enum unit) {
    if (unit == mOutUnit)
        return Ok;
    mOutUnit = unit;
    if (mInUnit == ZData::UnitType::None)
        mInUnit = unit;
    return SetupConversionParameters();
}

int ZUnitConverter::SetupConversionParameters() {
    // Reset first, so each early return below leaves an inactive converter with neutral numbers.
    mActive = 0;
    mInScale = mOutScale = 1.0;
    mInOffset = mOutOffset = 0.0;
    if (mInUnit == ZData::UnitType::None || mOutUnit == ZData::UnitType::None)
        return MissingUnit;
    if (!ZUnitManager::UnitsAreInSameGroup(mInUnit, mOutUnit))
        return DifferentGroups;
    if (mInUnit == mOutUnit)
        return Ok;
    mActive = 1;
    const ZUnitManager::UnitConversionInfo base =
        ZUnitManager::GetUnitInfo(ZUnitManager::GetUnitGroupBaseUnit(mInUnit));
    const ZUnitManager::UnitConversionInfo in = ZUnitManager::GetUnitInfo(mInUnit);
    const ZUnitManager::UnitConversionInfo out = ZUnitManager::GetUnitInfo(mOutUnit);
    // With base scale 1 and offset 0, a unit of scale 1.8 and offset 32 keeps those numbers, so a
    // base value of 100 converts to 212.
    mInScale = in.mScale / base.mScale;
    mInOffset = in.mOffset - base.mOffset * mBaseOffsetFactor;
    mOutScale = out.mScale / base.mScale;
    mOutOffset = out.mOffset - base.mOffset * mBaseOffsetFactor;
    return Ok;
}
