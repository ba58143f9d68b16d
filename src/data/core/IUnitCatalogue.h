#pragma once

#include "data/core/ZDataDefs.h"

#include <QString>

class QDomElement;

namespace ZData {

// What the data layer needs of the datasheet catalogue, which lives in a layer above it: units and
// localized names, sensor groups. The catalogue installs itself through ZUnitManager::SetUnitCatalogue when it is
// created and removes itself when it is destroyed. Read-only; callable from any thread.
class IUnitCatalogue {
public:
    virtual ~IUnitCatalogue() = default;

    // The "Units" section of the datasheet index; a null element when there is no index.
    virtual QDomElement GetUnitsSection() const = 0;
    // The default metric and US customary units of a sensor measurement; false when they cannot
    // both be found.
    virtual bool GetUnitFormatTypesFromSensorMeasurement(int sensorID, int measurementID,
                                                         UnitType::Enum &metricUnit,
                                                         UnitType::Enum &usCustomaryUnit) const = 0;
    // The unit's name in the current language.
    virtual QString GetLocalizedUnitName(UnitType::Enum unit) const = 0;
    // The generic measurement kind's name in the current language.
    virtual QString GetLocalizedGenericMeasurementName(GenericMeasurementType::Enum type) const = 0;
    // Whether the datasheets place the sensor in the sensor group (24: GPS sensors).
    virtual bool IsSensorInGroup(int sensorID, int group) = 0;
    // A measurement name or symbol tag of the datasheets in the current language.
    virtual QString GetLocalizedSensorMeasurementName(const QString &tag) const = 0;
    virtual QString GetLocalizedMeasurementSymbolName(const QString &tag) const = 0;
};

} // namespace ZData
