// The datasheet index as any bytes: it loads or is refused, the unit manager reads its units, and
// the unit queries of sensors and unit types answer.

#include "FuzzSupport.h"

#include "data/core/ZUnitManager.h"
#include "data/measurements/UnitInfo.h"
#include "hwresource/DatasheetManager.h"

#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const QTemporaryDir &staging = Fuzz::Staging();
    const QString folder = staging.path() + QStringLiteral("/datasheets/");
    QDir().mkpath(folder);
    if (!Fuzz::WriteFile(folder + QStringLiteral("datasheets.xml"), Fuzz::Bytes(data, size)))
        return 0;
    DatasheetManager::ReleaseInstance();
    DatasheetManager *manager = DatasheetManager::instance();
    manager->LoadIndex(folder);
    ZUnitManager::Initialize();

    const QDomElement root = manager->GetIndexDocument().documentElement();
    // The IDs the index names, and a few it may not.
    QList<int> sensors{0, 1, 2001};
    for (QDomElement sensor = root.firstChildElement(QStringLiteral("Sensors")).firstChildElement();
         !sensor.isNull() && sensors.size() < 16; sensor = sensor.nextSiblingElement())
        sensors << sensor.attribute(QStringLiteral("ID")).toInt();
    for (int sensor : std::as_const(sensors)) {
        for (int measurement = -1; measurement < 3; ++measurement) {
            ZData::UnitType::Enum metric{};
            ZData::UnitType::Enum us{};
            manager->GetUnitFormatTypesFromSensorMeasurement(sensor, measurement, metric, us);
        }
    }
    for (int type : {-1, 0, 1, 256, 257, 0x7FFFFFFF, static_cast<int>(0x80000000u), 0x8000}) {
        const auto unit = static_cast<ZData::UnitType::Enum>(type);
        manager->GetUnitTagFromUnitType(type);
        ZUnitManager::GetUnitInfo(unit);
        ZUnitManager::GetDefaultMetricUnit(unit);
        ZUnitManager::GetDefaultUSCustomaryUnit(unit);
        QList<ZData::UnitInfo> list;
        ZUnitManager::GetUnitInfoListForMeasurement(unit, list);
    }
    return 0;
}
