#pragma once

#include "data/core/ZDataDefs.h"

#include <QList>
#include <QMap>

#include <atomic>

class QDomElement;

namespace ZData {
class IUnitCatalogue;
struct UnitInfo;
} // namespace ZData

// Which units exist, how they group into families that convert into each other, the scale and
// offset of each unit within its family and the default metric and US customary unit of each
// family. Read once from the "Units" section of the datasheet index when the repository starts;
// only read afterwards, from any thread, without a lock. Class-wide state only: no instance. The
// index is reached through the catalogue installed from the layer above; without one only custom
// units are known.
class ZUnitManager {
public:
    // A value in the unit equals the value in the group's reference unit x scale + offset.
    struct UnitConversionInfo {
        ZData::UnitType::Enum mUnitType = ZData::UnitType::None; // None: no record
        double mScale = 1.0;
        double mOffset = 0.0;
    };

    ZUnitManager() = delete;

    // Installs the catalogue the unit look-ups read (null removes it); not owned.
    static void SetUnitCatalogue(ZData::IUnitCatalogue *catalogue);
    static ZData::IUnitCatalogue *GetUnitCatalogue();

    static void Initialize();

    // The unit type of a "Unit" of the index's "UnitGroup": its group's ID x 256 + its own ID. False,
    // with a warning, for IDs that name no unit type: unreadable or negative ones, a group ID past
    // 8,388,607 (the type would not fit) or a unit ID past 255 (it would fall into the next group).
    static bool UnitTypeOf(const QDomElement &group, const QDomElement &unit, int &type);

    // u AND 0xFF00, or None for a custom unit.
    static ZData::UnitType::Enum GetUnitGroupBaseUnit(ZData::UnitType::Enum u);
    static UnitConversionInfo GetUnitInfo(ZData::UnitType::Enum u);
    // The units of u's group from index 0 up to the first missing index, at most 20.
    static void GetUnitInfoListForMeasurement(ZData::UnitType::Enum u, QList<ZData::UnitInfo> &list);
    static ZData::UnitType::Enum GetDefaultMetricUnit(ZData::UnitType::Enum u);
    static ZData::UnitType::Enum GetDefaultUSCustomaryUnit(ZData::UnitType::Enum u);
    static ZData::UnitType::Enum GetDefaultMetricSensorMeasurementUnit(int sensorID, int measurementID,
                                                                       ZData::UnitType::Enum u);
    static ZData::UnitType::Enum GetDefaultUSCustomarySensorMeasurementUnit(int sensorID, int measurementID,
                                                                            ZData::UnitType::Enum u);
    static bool UnitsAreInSameGroup(ZData::UnitType::Enum a, ZData::UnitType::Enum b);
    // Same group, or one a time and the other a frequency (periods and rates convert).
    static bool UnitsAreConvertable(ZData::UnitType::Enum a, ZData::UnitType::Enum b);

private:
    static std::atomic<ZData::IUnitCatalogue *> sCatalogue;
    static QMap<ZData::UnitType::Enum, UnitConversionInfo> mUnitInfoList;
    static QMap<ZData::UnitType::Enum, ZData::UnitType::Enum> mUnitMetricMap;
    static QMap<ZData::UnitType::Enum, ZData::UnitType::Enum> mUnitUSCustomaryMap;
};
