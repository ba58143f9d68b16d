#pragma once

#include "data/core/ZDataDefs.h"

#include <QDomDocument>
#include <QString>

class QDomElement;

// Process-wide catalogue of what the hardware side knows, read from the datasheet index file
// "datasheets.xml". It keeps the parsed index document, whose "Units" section the unit manager reads
// directly, and answers unit look-ups. Created on first use; loaded on the GUI thread at start-up and
// only read afterwards.
class DatasheetManager {
public:
    static DatasheetManager *instance(); // never null
    static void ReleaseInstance();

    // Reads "datasheets.xml" from the datasheet folder (given with its trailing separator) unless an
    // index is already loaded. A missing or unparsable file leaves the index empty and logs why.
    bool LoadIndex(const QString &datasheetFolder);
    QDomDocument GetIndexDocument() const { return mDocument; }
    QString GetDatasheetPath() const { return mDatasheetPath; }

    // The unit type of a unit of the index: its group's ID x 256 + its own ID. False, with a
    // warning, for IDs that name no unit type: unreadable or negative ones, a group ID past
    // 8,388,607 (the type would not fit) or a unit ID past 255 (it would fall into the next group).
    static bool UnitTypeOf(const QDomElement &group, const QDomElement &unit, int &type);
    // The tag of the unit (group = type >> 8, unit = low byte); empty when the index has none.
    QString GetUnitTagFromUnitType(int type) const;
    // The default metric and US customary units of a sensor measurement, from its "UnitType" and
    // "UnitGroup" and the unit group's defaults. False when they cannot both be found; the caller
    // then ignores both out-parameters.
    bool GetUnitFormatTypesFromSensorMeasurement(int sensorID, int measurementID,
                                                 ZData::UnitType::Enum &metricUnit,
                                                 ZData::UnitType::Enum &usCustomaryUnit) const;

private:
    DatasheetManager() = default;

    QDomElement Section(const QString &name) const;

    QString mLanguage = QStringLiteral("enu");
    QString mDatasheetPath;
    QDomDocument mDocument;

    static DatasheetManager *sInstance;
};
